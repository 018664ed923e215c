#pragma once
/**
 * @file mounted.h
 * A mount for one test (a tmpfs, a bind mount), detached again when the object goes.
 * Needs the right to mount; tests skip where mounted() is false.
 */

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brevolt::testing {

/** Mounts `what` on `folder` (mount(2) arguments) for the life of the object. */
class Mounted {
 public:
  Mounted(const std::string& what, std::string folder, const char* type, unsigned long flags, const char* options)
      : m_folder(std::move(folder)), m_mounted(::mount(what.c_str(), m_folder.c_str(), type, flags, options) == 0),
        m_error(m_mounted ? 0 : errno) {}
  ~Mounted() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  bool mounted() const { return m_mounted; }
  /** Why it could not be mounted. */
  const char* reason() const { return std::strerror(m_error); }

 private:
  std::string m_folder;
  bool m_mounted;
  int m_error;
};

}  // namespace brevolt::testing
