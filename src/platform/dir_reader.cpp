#include "platform/dir_reader.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace brevolt {

UniqueFd openDirectoryAt(int parentFd, const char* name, LinkPolicy links) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
  if (links == LinkPolicy::DoNotFollow) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::openat(parentFd, name, flags);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

namespace {

/** path without trailing "/" (but "/" stays "/"). */
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

/**
 * Where to cut a long path so that the first piece is shorter than PATH_MAX: just after
 * the last "/" that fits. Returns 0 when no "/" fits (a single name too long to open).
 */
std::size_t cutBefore(std::string_view path, std::size_t limit) {
  const std::size_t slash = path.substr(0, limit).rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

UniqueFd openDirectoryPath(std::string_view path, LinkPolicy links) {
  path = withoutTrailingSlashes(path);
  constexpr std::size_t kPieceLimit = PATH_MAX - 1;
  UniqueFd base;  // invalid: start from AT_FDCWD
  std::string piece;
  while (path.size() > kPieceLimit) {
    const std::size_t cut = cutBefore(path, kPieceLimit);
    if (cut == 0) {
      errno = ENAMETOOLONG;
      return UniqueFd();
    }
    // Earlier pieces end in a directory we pass through, so links there are followed.
    piece.assign(path.substr(0, cut));
    UniqueFd next = openDirectoryAt(base.valid() ? base.get() : AT_FDCWD, piece.c_str(), LinkPolicy::Follow);
    if (!next.valid()) return next;
    base = std::move(next);
    path.remove_prefix(cut);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  if (path.empty()) return base;
  piece.assign(path);
  return openDirectoryAt(base.valid() ? base.get() : AT_FDCWD, piece.c_str(), links);
}

EntryKind classifyEntry(int dirFd, const DirEntry& entry) {
  switch (entry.type) {
    case DT_DIR: return EntryKind::Directory;
    case DT_LNK: return EntryKind::Link;
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
  }
  struct stat st;
  if (::fstatat(dirFd, entry.cname, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Vanished;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

bool linkLeadsToDirectory(int dirFd, const char* name) {
  struct stat st;
  return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

DirReader::DirReader(std::size_t bufferBytes)
    : m_buffer(new char[std::max<std::size_t>(bufferBytes, 4096)]),
      m_capacity(std::max<std::size_t>(bufferBytes, 4096)) {}

long DirReader::fill(int fd) {
  long bytes;
  do {
    bytes = ::syscall(SYS_getdents64, fd, m_buffer.get(), m_capacity);
  } while (bytes < 0 && errno == EINTR);
  return bytes;
}

}  // namespace brevolt
