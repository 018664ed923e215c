/*
 * Implements the descriptor helpers: UniqueFd closes its held descriptor before taking another,
 * writeFully loops until every byte is written, and closeDescriptor turns close's result into an
 * errno.
 */
#include "platform/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace brevolt {

void UniqueFd::reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

bool writeFully(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      // Without this, a write that takes nothing would loop forever; setting errno gives the
      // caller a reason to report.
      errno = EIO;
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

int closeDescriptor(int fd) {
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace brevolt
