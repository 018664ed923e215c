#pragma once
/**
 * @file row_writer.h
 * Fast output of result rows: raw bytes into a large buffer, written out in big blocks.
 */

#include <cstddef>
#include <string>
#include <string_view>

namespace brevolt {

/**
 * Writes rows to a file descriptor, each followed by a terminator byte ("\n" or NUL),
 * exactly as given (no re-encoding). Not thread-safe: one writer thread.
 */
class RowWriter {
 public:
  /** fd is borrowed, not closed. bufferBytes: how much gathers before a write. */
  RowWriter(int fd, char terminator, std::size_t bufferBytes = 1 << 20);
  /** Flushes what is left; an error then is lost (call flush() to learn it). */
  ~RowWriter();
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  /** Adds one row. False once any write has failed. */
  bool add(std::string_view row);

  /** Adds bytes as they are, no terminator (a --print row). False once any write has failed. */
  bool addRaw(std::string_view bytes);

  /** Writes everything gathered. False when this or an earlier write failed. */
  bool flush();

 private:
  int m_fd;
  char m_terminator;
  std::size_t m_limit;
  std::string m_buffer;
  bool m_failed = false;
};

}  // namespace brevolt
