#pragma once
/**
 * @file file_size_limit.h
 * A file-size limit for one test: writes past it fail with EFBIG, as on a full disk,
 * also for root.
 */

#include <sys/resource.h>

#include <csignal>

namespace brevolt::testing {

/** Limits file sizes and ignores SIGXFSZ for the life of the object, then restores both. */
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    ::signal(SIGXFSZ, m_savedHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_saved{};
  sighandler_t m_savedHandler;
};

}  // namespace brevolt::testing
