#pragma once
/**
 * @file descriptor.h
 * Owned file descriptors, and the two calls around them that every writer repeats:
 * writing a whole buffer and closing with an honest error.
 */

#include <cstddef>

namespace brevolt {

/**
 * An owned file descriptor, closed when the object goes. Move-only. Not thread-safe:
 * one owner at a time.
 */
class UniqueFd {
 public:
  UniqueFd() = default;
  /** Takes ownership of fd (-1 for none). */
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  /** The descriptor, -1 when none is held. */
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  /** Closes the held descriptor (if any) and holds fd instead. */
  void reset(int fd = -1);
  /** Gives up ownership without closing. */
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd = -1;
};

/**
 * Writes all `size` bytes of data to fd, again after an interrupted or short write.
 * @return true when all were written; false with errno set otherwise (EIO when a write
 *         took nothing). Any thread; fd is borrowed.
 */
bool writeFully(int fd, const void* data, std::size_t size);

/**
 * Closes fd. An interrupted close has still released the descriptor on Linux, so EINTR
 * counts as closed.
 * @return 0, or the errno of a failed close (the descriptor is gone either way). Any thread.
 */
int closeDescriptor(int fd);

}  // namespace brevolt
