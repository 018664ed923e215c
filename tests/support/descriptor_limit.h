#pragma once
/**
 * @file descriptor_limit.h
 * A lower limit on open descriptors for one test, so that a run-away recursion fails
 * soon instead of exhausting the machine.
 */

#include <sys/resource.h>

#include <algorithm>

namespace brevolt::testing {

/** Lowers the soft limit on open descriptors for the life of the object, then restores it. */
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t count) {
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit limit = m_saved;
    limit.rlim_cur = std::min(count, m_saved.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit m_saved{};
};

}  // namespace brevolt::testing
