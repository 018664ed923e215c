/*
 * Parses /proc/self/mountinfo into mount point and file-system type pairs. The parsed entries feed
 * two consumers: the list of volumes a user would search, and a table of mount points keyed by
 * path. mountedVolumes drops kernel and runtime file systems, system trees and duplicates. It
 * always puts "/" first, and volumesRootsText joins the result with ";". isMountPointAt and
 * isOpenedMountPoint compare what statx reports about an entry with what it reports about its
 * parent descriptor. In MountTable, the last mountinfo line for a given point wins.
 */
#include "platform/mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <unordered_set>

#include "platform/file_facts.h"

namespace brevolt {
namespace {

// Mounts of these types are left out of the volumes, and they make isKernelMountPoint true.
constexpr std::string_view kKernelFileSystems[] = {
    "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "pstore",
    "bpf", "debugfs", "tracefs", "mqueue", "hugetlbfs", "configfs", "fusectl", "binfmt_misc",
    "autofs", "rpc_pipefs", "nsfs", "efivarfs", "selinuxfs",
};

// These in-memory or runtime types are only left out of the volumes; isKernelMountPoint does not
// look at them.
constexpr std::string_view kRuntimeFileSystems[] = {
    "tmpfs", "ramfs", "squashfs", "fuse.portal", "fuse.gvfsd-fuse",
};

// Trees of the running system, not of files a user keeps.
constexpr std::string_view kSystemTrees[] = {"/proc", "/sys", "/dev", "/run"};

bool isOctal(char c) { return c >= '0' && c <= '7'; }

/** A mountinfo field with its \ooo escapes (space, tab, newline, backslash) decoded. */
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape needs a backslash and three octal digits. A backslash too close to the end is
    // copied as it is.
    const bool escape = field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
                        isOctal(field[i + 2]) && isOctal(field[i + 3]);
    if (escape) {
      // Worked case: "\040" gives 0*64 + 4*8 + 0 = 32, a space.
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

/** The fields of one line, split on single spaces. */
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    // A space at position 0 means an empty field from doubled spaces, and it is skipped.
    if (space != 0) fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return fields;
}

bool atOrBelow(std::string_view path, std::string_view tree) {
  // The character after the tree must be '/' or the end, so "/runner" is not below "/run".
  return path.starts_with(tree) && (path.size() == tree.size() || path[tree.size()] == '/');
}

bool inSystemTree(std::string_view path) {
  return std::any_of(std::begin(kSystemTrees), std::end(kSystemTrees),
                     [path](std::string_view tree) { return atOrBelow(path, tree); });
}

/** The whole of a file that reports no size (a /proc file); "" when it cannot be read. */
std::string readProcFile(const char* path) {
  // /proc files report size 0, so the file is read until EOF instead of by its size. EINTR is
  // retried, and any other error keeps the text read so far.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  std::array<char, 16384> buffer;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

/** What statx says of one entry about the mount it belongs to. */
struct MountFacts {
  // False when both statx and fstatat failed. Every other field then keeps its default.
  bool looked = false;
  bool rootKnown = false;  // the kernel reports STATX_ATTR_MOUNT_ROOT
  bool isRoot = false;
  bool idKnown = false;
  std::uint64_t mountId = 0;
  dev_t device = 0;
  bool isDirectory = false;
};

MountFacts mountFactsOf(int dirFd, const char* name, int flags) {
  MountFacts facts;
  struct statx sx {};
  // AT_NO_AUTOMOUNT keeps the lookup from triggering an automount, and the link itself is
  // examined, not its target.
  if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &sx) == 0) {
    facts.looked = true;
    facts.rootKnown = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    facts.isRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    facts.idKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
    facts.mountId = sx.stx_mnt_id;
    // The major and minor numbers are combined into the dev_t form that the fstatat fallback fills
    // in, so the two paths compare alike.
    facts.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    facts.isDirectory = S_ISDIR(sx.stx_mode);
    return facts;
  }
  // A kernel without statx: the device number is all there is.
  struct stat st {};
  // This fallback runs whenever statx fails, not only on kernels that lack it.
  if (::fstatat(dirFd, name, &st, flags | AT_SYMLINK_NOFOLLOW) != 0) return facts;
  facts.looked = true;
  facts.device = st.st_dev;
  facts.isDirectory = S_ISDIR(st.st_mode);
  return facts;
}

/**
 * The device number differs for the files of some file systems (overlayfs) that are no
 * mount points, so it only counts for directories; a file mounted over a file from
 * another device is one the kernel refuses to unlink anyway.
 */
bool isMountPoint(const MountFacts& entry, int dirFd) {
  if (!entry.looked) return false;
  // The checks run in order: the mount-root attribute decides when the kernel reports it, then
  // mount ids compared with the parent's, then device numbers (for directories only).
  if (entry.rootKnown) return entry.isRoot;
  // An empty name with AT_EMPTY_PATH examines dirFd itself, the folder that holds the entry.
  const MountFacts folder = mountFactsOf(dirFd, "", AT_EMPTY_PATH);
  if (!folder.looked) return false;
  if (entry.idKnown && folder.idKnown) return entry.mountId != folder.mountId;
  return entry.isDirectory && entry.device != folder.device;
}

std::string_view withoutTrailingSlash(std::string_view path) {
  // Only one slash is removed: "/mnt/" gives "/mnt", and "/" stays "/".
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::vector<std::string_view> fields = fieldsOf(text.substr(0, newline));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // id, parent, dev, root, mount point, options, optional fields..., "-", type, source, ...
    if (fields.size() < 7) continue;
    // The optional fields start at index 6, so the search for "-" begins there. The type follows
    // the separator.
    const auto separator = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (separator == fields.end() || separator + 1 == fields.end()) continue;
    MountEntry entry{unescape(fields[4]), unescape(*(separator + 1))};
    // Entries whose mount point is not an absolute path are dropped.
    if (entry.mountPoint.starts_with('/')) mounts.push_back(std::move(entry));
  }
  return mounts;
}

bool isKernelFileSystem(std::string_view fsType) {
  return std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems), fsType) !=
         std::end(kKernelFileSystems);
}

bool isRuntimeFileSystem(std::string_view fsType) {
  return std::find(std::begin(kRuntimeFileSystems), std::end(kRuntimeFileSystems), fsType) !=
         std::end(kRuntimeFileSystems);
}

std::vector<std::string> mountedVolumes(std::string_view mountinfoText,
                                        const std::function<bool(const std::string&)>& isDirectory) {
  // "/" is listed and marked as seen up front, so a mountinfo line for the root adds no second
  // copy.
  std::vector<std::string> volumes{"/"};
  std::unordered_set<std::string> seen{"/"};
  for (MountEntry& mount : parseMountInfo(mountinfoText)) {
    if (isKernelFileSystem(mount.fsType) || isRuntimeFileSystem(mount.fsType)) continue;
    if (inSystemTree(mount.mountPoint)) continue;
    // A root holding ";" could not be split back out of the roots text.
    if (mount.mountPoint.find(';') != std::string::npos) continue;
    if (seen.count(mount.mountPoint) != 0) continue;
    // An empty function object skips the directory check.
    if (isDirectory && !isDirectory(mount.mountPoint)) continue;
    seen.insert(mount.mountPoint);
    volumes.push_back(std::move(mount.mountPoint));
  }
  return volumes;
}

std::vector<std::string> currentMountedVolumes() {
  return mountedVolumes(readProcFile("/proc/self/mountinfo"),
                        [](const std::string& path) { return brevolt::isDirectory(path); });
}

std::string volumesRootsText(const std::vector<std::string>& volumes) {
  std::string text;
  // Every volume is followed by ";", the last one included: {"/", "/mnt"} gives "/;/mnt;".
  for (const std::string& volume : volumes) text.append(volume).push_back(';');
  return text;
}

bool isMountPointAt(int dirFd, const char* name) {
  return isMountPoint(mountFactsOf(dirFd, name, 0), dirFd);
}

bool isOpenedMountPoint(int dirFd, int entryFd) {
  // entryFd itself is examined through AT_EMPTY_PATH and compared with the folder dirFd.
  return isMountPoint(mountFactsOf(entryFd, "", AT_EMPTY_PATH), dirFd);
}

MountTable::MountTable(std::string_view mountinfoText) {
  for (MountEntry& mount : parseMountInfo(mountinfoText)) {
    std::string key = mount.mountPoint;
    // Later lines replace earlier ones for the same point, so the last mount listed there is the
    // one kept.
    m_byPoint.insert_or_assign(std::move(key), std::move(mount));
  }
}

MountTable MountTable::current() { return MountTable(readProcFile("/proc/self/mountinfo")); }

const MountEntry* MountTable::mountAt(std::string_view dirPath) const {
  if (m_byPoint.empty()) return nullptr;
  // Only one trailing slash is ignored in the lookup, so "/mnt/" finds "/mnt".
  const auto found = m_byPoint.find(withoutTrailingSlash(dirPath));
  return found == m_byPoint.end() ? nullptr : &found->second;
}

bool MountTable::isKernelMountPoint(std::string_view dirPath) const {
  const MountEntry* mount = mountAt(dirPath);
  // A path with no mount in the table gives false.
  return mount != nullptr && isKernelFileSystem(mount->fsType);
}

}  // namespace brevolt
