#pragma once
/**
 * @file dir_reader.h
 * Directory enumeration for the walker: opening relative to a parent descriptor, and one
 * getdents64 pass over a directory through a large buffer.
 *
 * Nothing here allocates per entry or calls stat per entry; the d_type that the kernel
 * reports decides what an entry is, and only DT_UNKNOWN costs an fstatat.
 */

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/descriptor.h"

namespace brevolt {

/** How a name is followed when its last component is a symbolic link. */
enum class LinkPolicy { DoNotFollow, Follow };

/**
 * Opens the directory `name` relative to the open directory parentFd (AT_FDCWD for a
 * path relative to the working directory or an absolute one) with
 * O_DIRECTORY|O_CLOEXEC, plus O_NOFOLLOW unless links are to be followed.
 * @return the descriptor; invalid on failure with errno set (ENOTDIR, ELOOP for a link,
 *         EACCES, ENOENT, EMFILE, ...). Any thread.
 */
UniqueFd openDirectoryAt(int parentFd, const char* name, LinkPolicy links);

/**
 * Opens a directory by an absolute or relative path of any length: a path of PATH_MAX
 * bytes or more is opened piece by piece, each piece relative to the previous one.
 * Only the last component obeys `links`; earlier ones are always followed, as a path
 * lookup does. A trailing "/" is ignored (except for "/" itself).
 * @return the descriptor; invalid on failure with errno set. Any thread.
 */
UniqueFd openDirectoryPath(std::string_view path, LinkPolicy links);

/** What an entry is, as far as the walker cares. */
enum class EntryKind : unsigned char {
  Directory,  ///< a real directory (never a link)
  Link,       ///< a symbolic link; whether it leads to a directory is a separate question
  Other,      ///< regular file, FIFO, socket, device
  Vanished,   ///< DT_UNKNOWN and gone before it could be looked at
};

/** One entry of a directory, valid until the reader reads again. */
struct DirEntry {
  std::string_view name;  ///< the raw name bytes, never "." or ".."
  const char* cname;      ///< the same name, NUL-terminated (for openat / fstatat)
  unsigned char type;     ///< d_type as the kernel reported it (DT_UNKNOWN possible)
};

/**
 * The kind of an entry: d_type decides; DT_UNKNOWN costs one fstatat (links not
 * followed) relative to dirFd. Any thread.
 */
EntryKind classifyEntry(int dirFd, const DirEntry& entry);

/**
 * True when the symbolic link `name` in dirFd leads (through any number of links) to a
 * directory. A dangling or looping link is not one. One fstatat. Any thread.
 */
bool linkLeadsToDirectory(int dirFd, const char* name);

/**
 * Reads directories with getdents64 through one large buffer that is reused for every
 * directory. Not thread-safe: one reader per thread.
 */
class DirReader {
 public:
  /** bufferBytes: size of the getdents64 buffer (at least 4 KiB is used). */
  explicit DirReader(std::size_t bufferBytes = 256 * 1024);

  /**
   * Calls visit(const DirEntry&) for every entry of the open directory fd except "."
   * and "..", in the kernel's enumeration order. visit returns false to end the pass
   * early. The directory is read from its current offset to its end.
   * @return true when the end was reached; false when visit ended the pass or a read
   *         failed (the entries seen until then have been visited).
   */
  template <typename Visit>
  bool forEach(int fd, Visit&& visit);

 private:
  /** One getdents64 call; returns the bytes read (0 at the end, -1 on error). */
  long fill(int fd);

  std::unique_ptr<char[]> m_buffer;
  std::size_t m_capacity;
};

namespace detail {
/** The fixed head of linux_dirent64 (the kernel's record); the name follows d_type. */
struct KernelDirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};
inline const char* direntName(const KernelDirent64* record) {
  return reinterpret_cast<const char*>(record) + offsetof(KernelDirent64, d_type) + 1;
}
inline bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
}  // namespace detail

template <typename Visit>
bool DirReader::forEach(int fd, Visit&& visit) {
  for (;;) {
    const long bytes = fill(fd);
    if (bytes == 0) return true;
    if (bytes < 0) return false;
    for (long offset = 0; offset < bytes;) {
      const auto* record = reinterpret_cast<const detail::KernelDirent64*>(m_buffer.get() + offset);
      offset += record->d_reclen;
      const char* name = detail::direntName(record);
      if (detail::isDotOrDotDot(name)) continue;
      const DirEntry entry{std::string_view(name), name, record->d_type};
      if (!visit(entry)) return false;
    }
  }
}

}  // namespace brevolt
