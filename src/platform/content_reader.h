#pragma once
/**
 * @file content_reader.h
 * Reading one file's content for the "包含文字" rule: safely (never a FIFO, a device or a
 * socket, never through a link, no access time changed where the file is the user's) and
 * in blocks through one bounded buffer, whatever the file's size.
 */

#include <atomic>
#include <cstddef>
#include <memory>

#include "common/content_needle.h"

namespace brevolt {

/** What one read of a file's content came to. */
enum class ContentVerdict {
  Match,       ///< the text was found; the read ended there
  NoMatch,     ///< read to its end (or to its first NUL) without the text
  NotRead,     ///< not a regular file (a link, FIFO, device, socket, directory): never opened for reading
  Unreadable,  ///< it could not be opened or read (the error says why)
  Stopped,     ///< a stop was seen between two blocks
};

/**
 * One worker's reader: a buffer of one block plus what a match split across two blocks
 * needs, allocated on first use and reused for every file. Belongs to one thread.
 */
class ContentReader {
 public:
  /** blockBytes: the size of one read (at least 4096). */
  explicit ContentReader(std::size_t blockBytes = kDefaultBlockBytes);

  /** Bytes one read asks for by default: large enough that most files take one call. */
  static constexpr std::size_t kDefaultBlockBytes = 256 * 1024;

  /**
   * Looks for needle in the file `name` relative to dirFd (AT_FDCWD with a full path):
   * opened with O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC and, where the kernel allows it (the
   * file is the user's, or we may act for its owner), O_NOATIME; checked with fstat to be
   * a regular file. Unless wholeBinary, only the bytes before the first NUL are searched
   * (a file starting with a UTF-16 byte-order mark is searched whole). stop is looked at
   * before every block (may be null). error gets errno for Unreadable, else 0.
   */
  ContentVerdict search(int dirFd, const char* name, const ContentNeedle& needle, bool wholeBinary,
                        const std::atomic<bool>* stop, int& error);

  /** Bytes the buffer holds now (0 before the first file): what the reader costs. */
  std::size_t bufferBytes() const { return m_capacity; }

 private:
  ContentVerdict readAll(int fd, std::uint64_t size, const ContentNeedle& needle, bool wholeBinary,
                         const std::atomic<bool>* stop, int& error);

  std::size_t m_blockBytes;
  std::unique_ptr<unsigned char[]> m_buffer;
  std::size_t m_capacity = 0;
  ContentScan m_scan;
};

}  // namespace brevolt
