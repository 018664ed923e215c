// The cache file of brevolt-find: one header, then every listing as a fixed record head
// followed by its entries as they are held in memory (type byte, name, NUL). Native byte order; a file from a machine of the other
// order fails the version check and is discarded like any other foreign file.
//
// Nothing in it is believed on its header alone: the directory must be the user's and
// writable by no one else, and the file a regular file of the user with mode 0600, no
// larger than the memory bound, all checked through descriptors before a byte is read.
// The header names the user, groups and directory-reading capabilities it was written
// with; any other reader discards it.
//
// Growth is bounded twice: a save writes only what the memory bound holds (so the file
// never exceeds the bound a load accepts), and a listing that three saves in a row did
// not see, each by a run that saw some other directory of its device, is forgotten, so
// that the names of deleted directories do not stay.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/descriptor.h"
#include "platform/temporary_name.h"
#include "search/dir_cache.h"

namespace brevolt {
namespace {

constexpr char kMagic[8] = {'B', 'R', 'V', 'D', 'C', 'A', 'C', 'H'};
constexpr std::uint32_t kFormatVersion = 2;

// A fuzzer cannot forge checksums nor guess whose file it is: a fuzzing build takes any,
// so that its inputs reach the parser behind them. Never defined in a build that ships.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kCheckSumsAndOwner = false;
#else
constexpr bool kCheckSumsAndOwner = true;
#endif

/** The file's head. Every field is checked before anything of the body is believed. */
struct FileHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t userId;        // the effective user that wrote it
  std::uint64_t groupsHash;    // its effective group and supplementary groups
  std::uint64_t capabilities;  // its effective capabilities that bear on reading directories
  std::uint64_t recordCount;
  std::uint64_t bodyBytes;
  std::uint64_t bodyChecksum;
  std::uint64_t headerChecksum;  // of every field above
};
static_assert(sizeof(FileHeader) == 64);

/** The fixed part of one listing's record; its entries follow. */
struct RecordHead {
  std::uint64_t device;
  std::uint64_t inode;
  std::int64_t changeNs;
  std::int64_t modifyNs;
  std::uint64_t mountId;
  std::int64_t readNs;
  std::uint32_t entryCount;
  std::uint32_t entryBytes;
  std::uint32_t unseenRuns;
  std::uint32_t reserved;  // zero
};
static_assert(sizeof(RecordHead) == 64);

/** A 64-bit checksum over bytes, a word at a time: it catches damage, not forgery. */
std::uint64_t checksum(const char* data, std::size_t size) {
  std::uint64_t h = 0x243F6A8885A308D3ull ^ size;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    h = (h ^ word) * 0x100000001B3ull;
    h ^= h >> 32;
  }
  for (; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

/** Who the cache belongs to: a listing read under one set of permissions is not another's. */
std::uint64_t groupsHash() {
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))) + 1);
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
  std::sort(groups.begin(), groups.end());
  groups.push_back(::getegid());
  return checksum(reinterpret_cast<const char*>(groups.data()), groups.size() * sizeof(gid_t));
}

/**
 * CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH of the effective set: a listing read with
 * them may hold names that a reader without them may not see. All bits set when unknown.
 */
std::uint64_t directoryCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return ~std::uint64_t{0};
  const std::uint64_t effective = data[0].effective | (std::uint64_t{data[1].effective} << 32);
  return effective & ((std::uint64_t{1} << CAP_DAC_OVERRIDE) | (std::uint64_t{1} << CAP_DAC_READ_SEARCH));
}

std::uint64_t headerChecksum(const FileHeader& header) {
  return checksum(reinterpret_cast<const char*>(&header), offsetof(FileHeader, headerChecksum));
}

/**
 * The next `size` bytes of a file, read into memory; never more, whatever the file grows
 * to meanwhile. Read, not mapped: a file cut short meanwhile by someone else must not end
 * the process. The buffer is mapped populated in one call, instead of a page fault for
 * every page the read fills.
 */
class FileBytes {
 public:
  FileBytes(int fd, std::size_t size) {
    if (size == 0) return;
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (data == MAP_FAILED) return;
    m_data = static_cast<char*>(data);
    m_capacity = size;
    while (m_size < size) {
      const ssize_t got = ::read(fd, m_data + m_size, size - m_size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      m_size += static_cast<std::size_t>(got);
    }
  }
  ~FileBytes() {
    if (m_data != nullptr) ::munmap(m_data, m_capacity);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  /** What could be read; shorter than asked when the file shrank meanwhile. */
  std::string_view bytes() const { return {m_data, m_size}; }

 private:
  char* m_data = nullptr;
  std::size_t m_capacity = 0;
  std::size_t m_size = 0;
};

/** A listing to save, with its count of unseen runs as it will be written. */
struct KeptListing {
  std::shared_ptr<const DirListing> listing;
  std::uint32_t unseenRuns;
};

/**
 * The listings a save keeps: a seen one starts again from zero; an unseen one counts a run
 * when this process saw another listing of its device, and goes at the limit.
 * aged: whether any count moved (back to zero included, or a run that skips the save
 * would leave the old count in the file) or any listing went.
 */
std::vector<KeptListing> listingsToKeep(const DirCache& cache, bool& aged) {
  std::vector<bool> seen;
  const auto listings = cache.snapshot(&seen);
  std::unordered_set<std::uint64_t> coveredDevices;
  for (std::size_t i = 0; i < listings.size(); ++i) {
    if (seen[i]) coveredDevices.insert(listings[i]->stamp.device);
  }
  aged = false;
  std::vector<KeptListing> kept;
  kept.reserve(listings.size());
  for (std::size_t i = 0; i < listings.size(); ++i) {
    const DirListing& listing = *listings[i];
    std::uint32_t runs = 0;
    if (seen[i] && listing.unseenRuns != 0) aged = true;
    if (!seen[i]) {
      runs = listing.unseenRuns;
      if (coveredDevices.count(listing.stamp.device) != 0) {
        aged = true;
        ++runs;
      }
      if (runs >= kDirCacheForgetAfterRuns) continue;
    }
    kept.push_back({listings[i], runs});
  }
  return kept;
}

std::string encodeBody(const std::vector<KeptListing>& kept) {
  std::size_t total = 0;
  for (const auto& [listing, runs] : kept) total += sizeof(RecordHead) + listing->bytes().size();
  std::string body;
  body.reserve(total);
  for (const auto& [listing, runs] : kept) {
    const RecordHead head{listing->stamp.device,  listing->stamp.inode,
                          listing->stamp.changeNs, listing->stamp.modifyNs,
                          listing->stamp.mountId,  listing->readNs,
                          listing->count,          static_cast<std::uint32_t>(listing->bytes().size()),
                          runs,                    0};
    body.append(reinterpret_cast<const char*>(&head), sizeof head);
    body.append(listing->bytes());
  }
  return body;
}

bool validType(unsigned char type) { return type == DT_DIR || type == DT_LNK || type == DT_REG; }

/**
 * True when entries holds exactly count entries, each a known type byte and a name that
 * is not empty, holds no "/" and is neither "." nor "..", ended by NUL.
 */
bool validEntries(std::string_view entries, std::size_t count, std::uint32_t& directories) {
  std::size_t seen = 0;
  directories = 0;
  while (!entries.empty()) {
    if (!validType(static_cast<unsigned char>(entries[0]))) return false;
    if (static_cast<unsigned char>(entries[0]) == DT_DIR) ++directories;
    entries.remove_prefix(1);
    const std::size_t end = entries.find('\0');
    if (end == std::string_view::npos || end == 0) return false;
    const std::string_view name = entries.substr(0, end);
    if (name.find('/') != std::string_view::npos || name == "." || name == "..") return false;
    ++seen;
    entries.remove_prefix(end + 1);
  }
  return seen == count;
}

/** A loaded body and its listings, all in one block: one allocation, not one per directory. */
struct LoadedFile {
  LoadedFile(int fd, std::size_t size) : body(fd, size) {}
  FileBytes body;
  std::vector<DirListing> listings;  // their bytes lie in body
};

/** Parses the body into listings; false at the first record that does not hold together. */
bool decodeBody(std::string_view body, std::uint64_t recordCount, std::vector<DirListing>& out) {
  if (recordCount > body.size() / sizeof(RecordHead)) return false;
  out.reserve(static_cast<std::size_t>(recordCount));
  for (std::uint64_t r = 0; r < recordCount; ++r) {
    RecordHead head;
    if (body.size() < sizeof head) return false;
    std::memcpy(&head, body.data(), sizeof head);
    body.remove_prefix(sizeof head);
    if (body.size() < head.entryBytes) return false;
    if (head.reserved != 0) return false;
    const std::string_view entries = body.substr(0, head.entryBytes);
    body.remove_prefix(head.entryBytes);
    std::uint32_t directories = 0;
    if (!validEntries(entries, head.entryCount, directories)) return false;
    DirListing& listing = out.emplace_back();
    listing.stamp = DirStamp{head.device, head.inode, head.changeNs, head.modifyNs, head.mountId, true};
    listing.readNs = head.readNs;
    listing.count = head.entryCount;
    listing.directories = directories;
    listing.shared = entries;
    listing.unseenRuns = head.unseenRuns;
  }
  return body.empty();
}

/** Makes directory and its missing parents, each new one with mode 0700. */
bool makeDirectory(const std::string& directory, std::string& error) {
  for (std::size_t slash = 1; slash <= directory.size(); ++slash) {
    if (slash != directory.size() && directory[slash] != '/') continue;
    const std::string part = directory.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

/** Why a directory may hold forged listings; empty when it may not. */
std::string untrustedDirectoryReason(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (st.st_uid != ::geteuid()) {
    return "owned by uid " + std::to_string(st.st_uid) + ", not by uid " + std::to_string(::geteuid());
  }
  if ((st.st_mode & S_IWOTH) != 0) return "writable by others (mode " + octalMode(st.st_mode) + ")";
  if ((st.st_mode & S_IWGRP) != 0) return "writable by its group (mode " + octalMode(st.st_mode) + ")";
  return {};
}

/**
 * Why a folder above the cache directory lets someone else swap the directory for one of
 * their choosing (a link to a folder the user may write, say /etc for root, where the
 * save would then write); empty when it does not. As OpenSSH's StrictModes: owned by the
 * user or root, and writable by neither group nor others unless sticky.
 */
std::string untrustedParentReason(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return "owned by uid " + std::to_string(st.st_uid) + ", neither by uid " + std::to_string(::geteuid()) +
           " nor by root";
  }
  if ((st.st_mode & S_ISVTX) != 0) return {};
  if ((st.st_mode & S_IWOTH) != 0) return "writable by others (mode " + octalMode(st.st_mode) + ")";
  if ((st.st_mode & S_IWGRP) != 0) return "writable by its group (mode " + octalMode(st.st_mode) + ")";
  return {};
}

/** Where an open folder lies, for a message: control characters shown as "?". */
std::string shownPathOf(int fd) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0) return "(unknown)";
  std::string path(buffer, static_cast<std::size_t>(length));
  for (char& c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return path;
}

/**
 * Why one of the folders above the open directory dirFd, up to the root, makes it
 * untrusted; empty when none does. Walked through "..", so that the folders checked are
 * those above the directory in use, whatever links its path took.
 */
std::string untrustedParentsReason(int dirFd) {
  UniqueFd current(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  struct stat here {};
  if (!current.valid() || ::fstat(current.get(), &here) != 0) return std::strerror(errno);
  for (;;) {
    // O_PATH: a folder the user may pass through but not list is still checked.
    UniqueFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!parent.valid() || ::fstat(parent.get(), &above) != 0) {
      return std::string("its parent folders cannot be checked: ") + std::strerror(errno);
    }
    if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return {};  // the root
    const std::string reason = untrustedParentReason(above);
    if (!reason.empty()) return "its parent folder " + shownPathOf(parent.get()) + " is " + reason;
    current = std::move(parent);
    here = above;
  }
}

/** Why the cache file may not be believed, looked at through its descriptor; empty when it may. */
std::string untrustedFileReason(const struct stat& st, std::size_t budgetBytes) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) {
    return "owned by uid " + std::to_string(st.st_uid) + ", not by uid " + std::to_string(::geteuid());
  }
  if ((st.st_mode & 07777) != 0600) return "mode " + octalMode(st.st_mode) + ", not 0600";
  if (static_cast<std::uint64_t>(st.st_size) > budgetBytes) {
    return "larger than the memory bound of " + std::to_string(budgetBytes) + " bytes";
  }
  return {};
}

/**
 * Opens the cache directory (making it first when make) and checks it through the
 * descriptor, so that what is checked is what is used. Missing only without make.
 */
enum class DirectoryOpen { Opened, Missing, Refused, Failed };
DirectoryOpen openCacheDirectory(const std::string& directory, bool make, UniqueFd& out, std::string& reason) {
  if (directory.empty()) {
    reason = "empty cache directory";
    return DirectoryOpen::Failed;
  }
  if (make && !makeDirectory(directory, reason)) return DirectoryOpen::Failed;
  out.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out.valid()) {
    if (errno == ENOENT && !make) return DirectoryOpen::Missing;
    const bool notDirectory = errno == ENOTDIR;
    reason = notDirectory ? "not a directory" : std::strerror(errno);
    return notDirectory ? DirectoryOpen::Refused : DirectoryOpen::Failed;
  }
  struct stat st {};
  if (::fstat(out.get(), &st) != 0) {
    reason = std::strerror(errno);
    return DirectoryOpen::Failed;
  }
  reason = untrustedDirectoryReason(st);
  if (reason.empty()) reason = untrustedParentsReason(out.get());
  return reason.empty() ? DirectoryOpen::Opened : DirectoryOpen::Refused;
}

/** Reads and believes the file behind fd into cache; false with the reason otherwise. */
bool loadFile(DirCache& cache, int fd, std::string& reason) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  reason = untrustedFileReason(st, cache.budgetBytes());
  if (!reason.empty()) return false;
  reason = "damaged";
  const auto size = static_cast<std::size_t>(st.st_size);
  FileHeader header;
  if (size < sizeof header) return false;
  {
    const FileBytes head(fd, sizeof header);
    if (head.bytes().size() != sizeof header) return false;
    std::memcpy(&header, head.bytes().data(), sizeof header);
  }
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kFormatVersion ||
      (kCheckSumsAndOwner && header.headerChecksum != headerChecksum(header)) ||
      header.bodyBytes != size - sizeof header) {
    return false;
  }
  if (kCheckSumsAndOwner && (header.userId != ::geteuid() || header.groupsHash != groupsHash())) {
    reason = "written by another user or with other groups";
    return false;
  }
  if (kCheckSumsAndOwner && header.capabilities != directoryCapabilities()) {
    reason = "written with other capabilities to read directories";
    return false;
  }
  reason = "damaged";
  const auto loaded = std::make_shared<LoadedFile>(fd, static_cast<std::size_t>(header.bodyBytes));
  const std::string_view body = loaded->body.bytes();
  if (body.size() != header.bodyBytes ||
      (kCheckSumsAndOwner && checksum(body.data(), body.size()) != header.bodyChecksum)) {
    return false;
  }
  if (!decodeBody(body, header.recordCount, loaded->listings)) return false;
  // Each listing shares the block's ownership: the file's bytes live as long as any of them.
  for (const DirListing& listing : loaded->listings) {
    cache.store(std::shared_ptr<const DirListing>(loaded, &listing), false);
  }
  reason.clear();
  return true;
}

}  // namespace

DirCacheDirectory prepareDirCacheDirectory(const std::string& directory, std::string& reason) {
  UniqueFd fd;
  switch (openCacheDirectory(directory, true, fd, reason)) {
    case DirectoryOpen::Opened:
      return DirCacheDirectory::Usable;
    case DirectoryOpen::Refused:
      return DirCacheDirectory::Refused;
    default:
      return DirCacheDirectory::Failed;
  }
}

bool dirCacheAgesListings(const DirCache& cache) {
  bool aged = false;
  listingsToKeep(cache, aged);
  return aged;
}

bool saveDirCache(const DirCache& cache, const std::string& directory, std::string& error) {
  UniqueFd dir;
  std::string reason;
  if (openCacheDirectory(directory, true, dir, reason) != DirectoryOpen::Opened) {
    error = directory + ": " + reason;
    return false;
  }
  bool aged = false;
  const auto kept = listingsToKeep(cache, aged);
  const std::string body = encodeBody(kept);
  FileHeader header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = kFormatVersion;
  header.userId = static_cast<std::uint32_t>(::geteuid());
  header.groupsHash = groupsHash();
  header.capabilities = directoryCapabilities();
  header.recordCount = kept.size();
  header.bodyBytes = body.size();
  header.bodyChecksum = checksum(body.data(), body.size());
  header.headerChecksum = headerChecksum(header);

  const std::string finalName(kDirCacheFileName);
  std::string temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
    temporary = temporaryNameFor(finalName, "cache");
    fd.reset(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) {
    error = directory + "/" + temporary + ": " + std::strerror(errno);
    return false;
  }
  // No fsync: a file torn by a crash fails its checksum and is discarded, which is all a
  // cache needs; the rename alone keeps concurrent readers from seeing half a file.
  const bool written = ::fchmod(fd.get(), 0600) == 0 &&
                       writeFully(fd.get(), &header, sizeof header) &&
                       writeFully(fd.get(), body.data(), body.size());
  if (!written || ::renameat(dir.get(), temporary.c_str(), dir.get(), finalName.c_str()) != 0) {
    error = directory + "/" + finalName + ": " + std::strerror(errno);
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return false;
  }
  return true;
}

bool loadDirCache(DirCache& cache, const std::string& directory, std::string* problem) {
  std::string reason;
  UniqueFd dir;
  switch (openCacheDirectory(directory, false, dir, reason)) {
    case DirectoryOpen::Opened:
      break;
    case DirectoryOpen::Missing:
      return true;
    default:
      if (problem) *problem = reason;
      return false;
  }
  // Non-blocking: a FIFO planted in its place must not hang the open.
  const UniqueFd fd(::openat(dir.get(), std::string(kDirCacheFileName).c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return true;
    if (problem) *problem = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return false;
  }
  if (loadFile(cache, fd.get(), reason)) return true;
  if (problem) *problem = reason;
  return false;
}

}  // namespace brevolt
