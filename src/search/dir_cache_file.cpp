// The cache file of brevolt-find: one header, then every listing as a fixed record head
// followed by its entries as they are held in memory (type byte, name, NUL). Native byte order; a file from a machine of the other
// order fails the version check and is discarded like any other foreign file.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dir_reader.h"
#include "search/dir_cache.h"

namespace brevolt {
namespace {

constexpr char kMagic[8] = {'B', 'R', 'V', 'D', 'C', 'A', 'C', 'H'};
constexpr std::uint32_t kFormatVersion = 1;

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
  std::uint64_t recordCount;
  std::uint64_t bodyBytes;
  std::uint64_t bodyChecksum;
  std::uint64_t headerChecksum;  // of every field above
};
static_assert(sizeof(FileHeader) == 56);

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
};
static_assert(sizeof(RecordHead) == 56);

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

std::uint64_t headerChecksum(const FileHeader& header) {
  return checksum(reinterpret_cast<const char*>(&header), offsetof(FileHeader, headerChecksum));
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

/**
 * The whole of a regular file, read into memory. Read, not mapped: a file cut short
 * meanwhile by someone else must not end the process. The buffer is mapped populated in
 * one call, instead of a page fault for every page the read fills.
 */
class WholeFile {
 public:
  explicit WholeFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    const auto size = static_cast<std::size_t>(st.st_size);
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
  ~WholeFile() {
    if (m_data != nullptr) ::munmap(m_data, m_capacity);
  }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  /** What could be read; shorter than the file when it shrank meanwhile. */
  std::string_view bytes() const { return {m_data, m_size}; }

 private:
  char* m_data = nullptr;
  std::size_t m_capacity = 0;
  std::size_t m_size = 0;
};

std::string encodeBody(const std::vector<std::shared_ptr<const DirListing>>& listings) {
  std::size_t total = 0;
  for (const auto& listing : listings) total += sizeof(RecordHead) + listing->bytes().size();
  std::string body;
  body.reserve(total);
  for (const auto& listing : listings) {
    const RecordHead head{listing->stamp.device,  listing->stamp.inode,
                          listing->stamp.changeNs, listing->stamp.modifyNs,
                          listing->stamp.mountId,  listing->readNs,
                          listing->count,          static_cast<std::uint32_t>(listing->bytes().size())};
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

/** A loaded file and its listings, all in one block: one allocation, not one per directory. */
struct LoadedFile {
  explicit LoadedFile(int fd) : file(fd) {}
  WholeFile file;
  std::vector<DirListing> listings;  // their bytes lie in file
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
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = directory + ": not a directory";
    return false;
  }
  return true;
}

}  // namespace

bool saveDirCache(const DirCache& cache, const std::string& directory, std::string& error) {
  if (directory.empty()) {
    error = "empty cache directory";
    return false;
  }
  if (!makeDirectory(directory, error)) return false;
  const auto listings = cache.snapshot();
  const std::string body = encodeBody(listings);
  FileHeader header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = kFormatVersion;
  header.userId = static_cast<std::uint32_t>(::geteuid());
  header.groupsHash = groupsHash();
  header.recordCount = listings.size();
  header.bodyBytes = body.size();
  header.bodyChecksum = checksum(body.data(), body.size());
  header.headerChecksum = headerChecksum(header);

  std::string temporary = directory + "/." + std::string(kDirCacheFileName) + ".XXXXXX";
  const UniqueFd fd(::mkstemp(temporary.data()));
  if (!fd.valid()) {
    error = temporary + ": " + std::strerror(errno);
    return false;
  }
  // No fsync: a file torn by a crash fails its checksum and is discarded, which is all a
  // cache needs; the rename alone keeps concurrent readers from seeing half a file.
  const bool written = ::fchmod(fd.get(), 0600) == 0 &&
                       writeAll(fd.get(), reinterpret_cast<const char*>(&header), sizeof header) &&
                       writeAll(fd.get(), body.data(), body.size());
  const std::string finalPath = directory + "/" + std::string(kDirCacheFileName);
  if (!written || ::rename(temporary.c_str(), finalPath.c_str()) != 0) {
    error = finalPath + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool loadDirCache(DirCache& cache, const std::string& directory) {
  const std::string path = directory + "/" + std::string(kDirCacheFileName);
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return errno == ENOENT;
  const auto loaded = std::make_shared<LoadedFile>(fd.get());
  const std::string_view content = loaded->file.bytes();
  if (content.size() < sizeof(FileHeader)) return false;
  FileHeader header;
  std::memcpy(&header, content.data(), sizeof header);
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kFormatVersion ||
      header.bodyBytes != content.size() - sizeof header) {
    return false;
  }
  const std::string_view body(content.data() + sizeof header, header.bodyBytes);
  if (kCheckSumsAndOwner &&
      (header.headerChecksum != headerChecksum(header) || header.userId != ::geteuid() ||
       header.groupsHash != groupsHash() || checksum(body.data(), body.size()) != header.bodyChecksum)) {
    return false;
  }
  if (!decodeBody(body, header.recordCount, loaded->listings)) return false;
  // Each listing shares the block's ownership: the file's bytes live as long as any of them.
  for (const DirListing& listing : loaded->listings) cache.store(std::shared_ptr<const DirListing>(loaded, &listing));
  return true;
}

}  // namespace brevolt
