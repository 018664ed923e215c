#pragma once
/**
 * @file mounted.h
 * A mount for one test (a tmpfs, a bind mount), detached again when the object goes.
 * Needs the right to mount; tests skip where mounted() is false.
 */

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brevolt::testing {

/**
 * Mounts `what` on `folder` (mount(2) arguments) for the life of the object. The mount is
 * held by a descriptor of its root and detached through it, so that it goes even where the
 * code under test has renamed a folder above it, and a failed test leaves no mount behind.
 */
class Mounted {
 public:
  Mounted(const std::string& what, std::string folder, const char* type, unsigned long flags, const char* options)
      : m_folder(std::move(folder)), m_mounted(::mount(what.c_str(), m_folder.c_str(), type, flags, options) == 0),
        m_error(m_mounted ? 0 : errno),
        m_root(m_mounted ? ::open(m_folder.c_str(), O_PATH | O_CLOEXEC) : -1) {}
  ~Mounted() { unmount(); }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  bool mounted() const { return m_mounted; }
  /** Why it could not be mounted. */
  const char* reason() const { return std::strerror(m_error); }

  /** Detaches the mount now (wherever it stands by then); nothing when it is gone. */
  void unmount() {
    if (!m_mounted) return;
    m_mounted = false;
    const std::string held = "/proc/self/fd/" + std::to_string(m_root);
    if (m_root < 0 || ::umount2(held.c_str(), MNT_DETACH) != 0) ::umount2(m_folder.c_str(), MNT_DETACH);
    if (m_root >= 0) ::close(m_root);
  }

 private:
  std::string m_folder;
  bool m_mounted;
  int m_error;
  int m_root;  // O_PATH descriptor of the mount's root, -1 when none
};

}  // namespace brevolt::testing
