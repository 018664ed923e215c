#pragma once
/**
 * @file scoped_process_state.h
 * Process-wide settings changed for one test and put back after: $HOME and the working
 * directory. Both belong to the whole process, so only for tests that run one at a time.
 */

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace brevolt::testing {

/** Sets $HOME for the life of the object, then puts the old value (or its absence) back. */
class HomeIs {
 public:
  explicit HomeIs(const std::string& home) {
    if (const char* old = std::getenv("HOME")) {
      m_old = old;
      m_had = true;
    }
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeIs() {
    if (m_had) {
      ::setenv("HOME", m_old.c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  HomeIs(const HomeIs&) = delete;
  HomeIs& operator=(const HomeIs&) = delete;

 private:
  std::string m_old;
  bool m_had = false;
};

/** Changes the working directory for the life of the object, then goes back. */
class WorkingDirectoryIs {
 public:
  /** changed() tells whether dir could be entered. */
  explicit WorkingDirectoryIs(const std::string& dir) : m_old(::getcwd(nullptr, 0)) {
    m_changed = ::chdir(dir.c_str()) == 0;
  }
  ~WorkingDirectoryIs() {
    if (m_old != nullptr && ::chdir(m_old) != 0) std::abort();  // later tests would run elsewhere
    std::free(m_old);
  }
  WorkingDirectoryIs(const WorkingDirectoryIs&) = delete;
  WorkingDirectoryIs& operator=(const WorkingDirectoryIs&) = delete;

  bool changed() const { return m_changed; }

 private:
  char* m_old;
  bool m_changed = false;
};

}  // namespace brevolt::testing
