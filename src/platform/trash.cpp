#include "platform/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/rename_no_replace.h"
#include "platform/temporary_name.h"

namespace brevolt {

/** One trash folder, opened: its root, files/ and info/. */
struct Trasher::TrashDir {
  std::string root;
  UniqueFd rootFd;
  UniqueFd filesFd;
  UniqueFd infoFd;
  /** Empty for the home trash (absolute `Path=`); else the mount's top folder. */
  std::string topdir;
};

/** A looked-up parent folder: where it really is and which mount holds it. */
struct Trasher::Parent {
  std::string folder;     // as given
  std::string canonical;  // realpath of it
  std::uint64_t mount = 0;
  std::string topdir;  // the highest folder of the same mount above it
};

namespace {

constexpr std::uint64_t kDeviceKeyBit = std::uint64_t{1} << 63;
// Leaves room for ".trashinfo" and a number within NAME_MAX.
constexpr std::size_t kLongestTrashName = 200;

/**
 * A key for the mount that holds a file: the mount id, which tells bind mounts apart (a
 * rename between them fails like one between devices), else the device.
 */
bool mountKeyOf(int dirFd, const char* path, std::uint64_t& key, int flags = 0) {
  struct statx sx {};
  if (::statx(dirFd, path, flags | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0) return false;
  if (sx.stx_mask & STATX_MNT_ID) {
    key = sx.stx_mnt_id;
  } else {
    key = kDeviceKeyBit | (std::uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
  }
  return true;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

/** mkdir -p with mode 0700 for every folder it makes. */
bool makeFolders(const std::string& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) == 0) {
    if (S_ISDIR(facts.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  const std::string parent = parentOf(path);
  if (parent != path && !makeFolders(parent)) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

/** A folder inside a trash: made 0700 where missing, opened without following a link. */
UniqueFd openTrashChild(int rootFd, const char* name) {
  if (::mkdirat(rootFd, name, 0700) != 0 && errno != EEXIST) return UniqueFd();
  return UniqueFd(::openat(rootFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

/** A folder on another mount that must be ours: a real folder, not a link, owned by uid. */
bool isOwnFolder(const std::string& path, uid_t uid) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) && facts.st_uid == uid;
}

std::string deletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

/** The start of a name cut to at most `limit` bytes, never inside a UTF-8 sequence. */
std::string shortened(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return std::string(name);
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

/** Disk space of a tree in bytes, as `du -B1` counts it; links are not followed. */
std::uint64_t diskUsage(int dirFd, const char* name) {
  struct stat facts {};
  if (::fstatat(dirFd, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  std::uint64_t total = static_cast<std::uint64_t>(facts.st_blocks) * 512;
  if (!S_ISDIR(facts.st_mode)) return total;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return total;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return total;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    total += diskUsage(::dirfd(dir), entry->d_name);
  }
  ::closedir(dir);
  return total;
}

bool readAll(int fd, std::string& out) {
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

/**
 * Adds "size mtime name" to the trash's directorysizes: the old lines and the new one
 * written to a temporary file that replaces the old by rename, so that readers and other
 * writers never see half a file. A failure only costs the entry (file managers then
 * measure the folder themselves).
 */
void noteFolderSize(int rootFd, int infoFd, int filesFd, const std::string& trashName) {
  struct stat info {};
  if (::fstatat(infoFd, (trashName + ".trashinfo").c_str(), &info, 0) != 0) return;
  const std::uint64_t size = diskUsage(filesFd, trashName.c_str());
  std::string content;
  if (const int old = ::openat(rootFd, "directorysizes", O_RDONLY | O_CLOEXEC | O_NOFOLLOW); old >= 0) {
    const bool read = readAll(old, content);
    ::close(old);
    if (!read) return;
  }
  if (!content.empty() && content.back() != '\n') content.push_back('\n');
  content += std::to_string(size) + " " + std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + " " +
             trashEncodePath(trashName) + "\n";
  const std::string temporary = temporaryNameFor("directorysizes", "sizes");
  UniqueFd out(::openat(rootFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.valid()) return;
  const bool written = writeFully(out.get(), content.data(), content.size());
  if (closeDescriptor(out.release()) != 0 || !written ||
      ::renameat(rootFd, temporary.c_str(), rootFd, "directorysizes") != 0) {
    ::unlinkat(rootFd, temporary.c_str(), 0);
  }
}

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string trashEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string trashDecodePath(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
        hexValue(encoded[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2])));
      i += 2;
    } else {
      out.push_back(encoded[i]);
    }
  }
  return out;
}

TrashOwner TrashOwner::current() {
  TrashOwner owner;
  owner.uid = ::getuid();
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // The base-directory rules ignore a relative XDG_DATA_HOME.
  if (dataHome != nullptr && dataHome[0] == '/') {
    owner.homeTrash = joined(dataHome, "Trash");
  } else if (home != nullptr && home[0] == '/') {
    owner.homeTrash = joined(home, ".local/share/Trash");
  }
  return owner;
}

Trasher::Trasher(TrashOwner owner) : m_owner(std::move(owner)) {}

Trasher::~Trasher() = default;

const Trasher::Parent* Trasher::lookUpParent(const std::string& folder, TrashResult& result) {
  if (m_lastParent && m_lastParent->folder == folder) return m_lastParent.get();
  auto parent = std::make_unique<Parent>();
  parent->folder = folder;
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    result.step = TrashStep::Find;
    result.errorNumber = errno;
    return nullptr;
  }
  parent->canonical = real;
  std::free(real);
  if (!mountKeyOf(AT_FDCWD, parent->canonical.c_str(), parent->mount)) {
    result.step = TrashStep::Find;
    result.errorNumber = errno;
    return nullptr;
  }
  // The top folder: climb while the folder above is on the same mount.
  std::string top = parent->canonical;
  while (top != "/") {
    const std::string up = parentOf(top);
    std::uint64_t upMount = 0;
    if (!mountKeyOf(AT_FDCWD, up.c_str(), upMount) || upMount != parent->mount) break;
    top = up;
  }
  parent->topdir = top;
  m_lastParent = std::move(parent);
  return m_lastParent.get();
}

Trasher::TrashDir* Trasher::trashFor(const Parent& parent, TrashResult& result) {
  if (const auto known = m_trashes.find(parent.mount); known != m_trashes.end()) {
    if (!known->second) {
      const TrashResult& refusal = m_refusals[parent.mount];
      result.step = TrashStep::NoTrash;
      result.errorNumber = refusal.errorNumber;
      result.detail = refusal.detail;
    }
    return known->second.get();
  }
  if (!m_homeMountKnown && !m_owner.homeTrash.empty()) {
    // The home trash may not exist yet: the nearest folder above it that does tells its mount.
    std::string probe = m_owner.homeTrash;
    while (!mountKeyOf(AT_FDCWD, probe.c_str(), m_homeMount) && probe != "/") probe = parentOf(probe);
    m_homeMountKnown = true;
  }
  std::unique_ptr<TrashDir> dir = (m_homeMountKnown && parent.mount == m_homeMount)
                                      ? openHomeTrash(result)
                                      : openTopdirTrash(parent.topdir, result);
  std::uint64_t filesMount = 0;
  if (dir && (!mountKeyOf(dir->filesFd.get(), "", filesMount, AT_EMPTY_PATH) || filesMount != parent.mount)) {
    // A trash on another mount (a linked Trash folder) could only be reached by copying.
    result.errorNumber = EXDEV;
    result.detail = dir->root;
    dir.reset();
  }
  if (!dir) {
    result.step = TrashStep::NoTrash;
    m_refusals[parent.mount] = result;
  }
  auto& slot = m_trashes[parent.mount];
  slot = std::move(dir);
  return slot.get();
}

std::unique_ptr<Trasher::TrashDir> Trasher::openHomeTrash(TrashResult& result) {
  auto dir = std::make_unique<TrashDir>();
  dir->root = m_owner.homeTrash;
  result.detail = dir->root;
  if (!makeFolders(dir->root)) {
    result.errorNumber = errno;
    return nullptr;
  }
  dir->rootFd.reset(::open(dir->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir->rootFd.valid()) {
    result.errorNumber = errno;
    return {};
  }
  dir->filesFd = openTrashChild(dir->rootFd.get(), "files");
  if (dir->filesFd.valid()) dir->infoFd = openTrashChild(dir->rootFd.get(), "info");
  if (!dir->infoFd.valid()) {
    result.errorNumber = errno;
    return nullptr;
  }
  result.detail.clear();
  return dir;
}

std::unique_ptr<Trasher::TrashDir> Trasher::openTopdirTrash(const std::string& topdir, TrashResult& result) {
  const std::string uid = std::to_string(m_owner.uid);
  std::string root;
  // Method 1: a shared .Trash the administrator made sticky, with a folder per user.
  const std::string shared = joined(topdir, ".Trash");
  struct stat facts {};
  if (::lstat(shared.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) && (facts.st_mode & S_ISVTX)) {
    const std::string own = joined(shared, uid);
    if ((::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && isOwnFolder(own, m_owner.uid)) root = own;
  }
  // Method 2: the user's own .Trash-$uid at the top folder.
  if (root.empty()) {
    const std::string own = joined(topdir, ".Trash-" + uid);
    result.detail = own;
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
      result.errorNumber = errno;
      return nullptr;
    }
    if (!isOwnFolder(own, m_owner.uid)) {
      result.errorNumber = 0;  // someone else's, or a link: refused, whatever the system says
      return nullptr;
    }
    root = own;
  }
  auto dir = std::make_unique<TrashDir>();
  dir->root = root;
  dir->topdir = topdir;
  result.detail = root;
  dir->rootFd.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir->rootFd.valid()) {
    result.errorNumber = errno;
    return {};
  }
  dir->filesFd = openTrashChild(dir->rootFd.get(), "files");
  if (dir->filesFd.valid()) dir->infoFd = openTrashChild(dir->rootFd.get(), "info");
  if (!dir->infoFd.valid()) {
    result.errorNumber = errno;
    return nullptr;
  }
  result.detail.clear();
  return dir;
}

TrashResult Trasher::moveToTrash(const std::string& path) {
  TrashResult result;
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || slash == std::string::npos) {
    result.step = TrashStep::Find;
    result.errorNumber = EINVAL;
    return result;
  }
  struct stat facts {};
  if (::lstat(trimmed.c_str(), &facts) != 0) {
    result.step = TrashStep::Find;
    result.errorNumber = errno;
    return result;
  }
  const Parent* parent = lookUpParent(slash == 0 ? std::string("/") : trimmed.substr(0, slash), result);
  if (parent == nullptr) return result;
  TrashDir* trash = trashFor(*parent, result);
  if (trash == nullptr) return result;

  const std::string where = joined(parent->canonical, name);
  std::string recorded = where;
  if (!trash->topdir.empty()) {
    recorded = trash->topdir == "/" ? where.substr(1) : where.substr(trash->topdir.size() + 1);
  }
  const std::string info = "[Trash Info]\nPath=" + trashEncodePath(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

  const std::string base = shortened(name, kLongestTrashName);
  for (unsigned number = 1;; ++number) {
    const std::string trashName = number == 1 ? base : base + "." + std::to_string(number);
    const std::string infoName = trashName + ".trashinfo";
    UniqueFd out(::openat(trash->infoFd.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600));
    if (!out.valid()) {
      if (errno == EEXIST && number < UINT_MAX) continue;
      result.step = TrashStep::Info;
      result.errorNumber = errno;
      return result;
    }
    const bool written = writeFully(out.get(), info.data(), info.size());
    const int writeError = written ? 0 : errno;
    const int closeError = closeDescriptor(out.release());
    if (!written || closeError != 0) {
      ::unlinkat(trash->infoFd.get(), infoName.c_str(), 0);
      result.step = TrashStep::Info;
      result.errorNumber = written ? closeError : writeError;
      return result;
    }
    const int renameError = renameNoReplace(AT_FDCWD, trimmed.c_str(), trash->filesFd.get(), trashName.c_str());
    if (renameError != 0) {
      ::unlinkat(trash->infoFd.get(), infoName.c_str(), 0);
      // An entry in files/ without its .trashinfo: leave it, take the next number.
      if (renameError == EEXIST) continue;
      result.step = TrashStep::Move;
      result.errorNumber = renameError;
      return result;
    }
    if (S_ISDIR(facts.st_mode)) noteFolderSize(trash->rootFd.get(), trash->infoFd.get(), trash->filesFd.get(), trashName);
    result.trashed = true;
    result.trashedAs = joined(joined(trash->root, "files"), trashName);
    result.infoPath = joined(joined(trash->root, "info"), infoName);
    return result;
  }
}

}  // namespace brevolt
