#include "platform/content_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/descriptor.h"

namespace brevolt {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

/**
 * Opens a regular file for reading. The type is looked at before the open, so that no
 * device is opened (an open alone may act: a tape rewinds, a watchdog starts), and again
 * on the descriptor, in case the name was replaced in between.
 */
UniqueFd openRegular(int dirFd, const char* name, ContentVerdict& verdict, int& error, std::uint64_t& size) {
  struct stat before {};
  if (::fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    verdict = ContentVerdict::Unreadable;
    return UniqueFd();
  }
  if (!S_ISREG(before.st_mode)) {
    verdict = ContentVerdict::NotRead;
    return UniqueFd();
  }
  // O_NOATIME only works for the file's owner (or with CAP_FOWNER): others get EPERM
  // and read it as anyone would, which updates the access time as the mount allows.
  UniqueFd fd(::openat(dirFd, name, kReadFlags | O_NOATIME));
  if (!fd.valid() && errno == EPERM) fd.reset(::openat(dirFd, name, kReadFlags));
  if (!fd.valid()) {
    error = errno;
    verdict = error == ELOOP ? ContentVerdict::NotRead : ContentVerdict::Unreadable;
    return UniqueFd();
  }
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0 || !S_ISREG(after.st_mode)) {
    verdict = ContentVerdict::NotRead;
    return UniqueFd();
  }
  size = static_cast<std::uint64_t>(after.st_size);
  return fd;
}

bool startsWithUtf16Mark(const unsigned char* data, std::size_t size) {
  return size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
}

}  // namespace

ContentReader::ContentReader(std::size_t blockBytes) : m_blockBytes(std::max<std::size_t>(blockBytes, 4096)) {}

ContentVerdict ContentReader::search(int dirFd, const char* name, const ContentNeedle& needle, bool wholeBinary,
                                     const std::atomic<bool>* stop, int& error) {
  error = 0;
  ContentVerdict verdict = ContentVerdict::NoMatch;
  std::uint64_t size = 0;
  const UniqueFd fd = openRegular(dirFd, name, verdict, error, size);
  if (!fd.valid()) return verdict;
  return readAll(fd.get(), size, needle, wholeBinary, stop, error);
}

ContentVerdict ContentReader::readAll(int fd, std::uint64_t size, const ContentNeedle& needle, bool wholeBinary,
                                      const std::atomic<bool>* stop, int& error) {
  const std::size_t capacity = m_blockBytes + needle.carryBytes();
  if (m_capacity < capacity) {
    m_buffer.reset(new unsigned char[capacity]);
    m_capacity = capacity;
  }
  unsigned char* buffer = m_buffer.get();
  m_scan.start(needle);
  std::uint64_t offset = 0;  // the file offset of buffer[0]
  std::size_t held = 0;      // bytes in the buffer
  bool sawFirst = false;
  for (;;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return ContentVerdict::Stopped;
    const ssize_t got = ::read(fd, buffer + held, std::min(m_blockBytes, capacity - held));
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return ContentVerdict::Unreadable;
    }
    std::size_t fresh = static_cast<std::size_t>(got);
    // A short read up to the size fstat gave is the end: most files take one read, not two.
    const std::size_t asked = std::min(m_blockBytes, capacity - held);
    bool atEnd = fresh == 0 || (fresh < asked && offset + held + fresh >= size);
    if (!sawFirst) {
      sawFirst = true;
      wholeBinary = wholeBinary || startsWithUtf16Mark(buffer, fresh);
    }
    if (!wholeBinary && fresh > 0) {
      // A binary file: only what comes before its first NUL counts.
      if (const void* nul = std::memchr(buffer + held, 0, fresh)) {
        fresh = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - (buffer + held));
        atEnd = true;
      }
    }
    held += fresh;
    if (m_scan.scan(buffer, held, offset, atEnd)) return ContentVerdict::Match;
    if (atEnd) return ContentVerdict::NoMatch;
    const std::size_t drop = static_cast<std::size_t>(m_scan.keepFrom() - offset);
    std::memmove(buffer, buffer + drop, held - drop);
    held -= drop;
    offset += drop;
  }
}

}  // namespace brevolt
