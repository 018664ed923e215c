#pragma once
/**
 * @file mounts.h
 * Mounted volumes, the Linux stand-in for drive letters, read from /proc/self/mountinfo.
 *
 * The parsing functions take the mountinfo text as input, so they work on any text (a
 * fixture, another process's table); only current() and currentMountedVolumes() read the
 * running system. All functions may be called from any thread; none throws.
 */

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevolt {

/** One line of mountinfo: where a file system is mounted and its type. */
struct MountEntry {
  std::string mountPoint;  ///< absolute path, escapes such as \040 decoded
  std::string fsType;      ///< e.g. "ext4", "tmpfs", "fuse.sshfs"
};

/** The mounts of a mountinfo text in file order; malformed lines are passed over. */
std::vector<MountEntry> parseMountInfo(std::string_view mountinfoText);

/** True for the kernel's own file systems (proc, sysfs, cgroup2, ...): never searched into. */
bool isKernelFileSystem(std::string_view fsType);

/** True for memory and image file systems (tmpfs, squashfs, ...): not listed as volumes. */
bool isRuntimeFileSystem(std::string_view fsType);

/**
 * The volumes of a mountinfo text: "/" first, then every other mount point in file order,
 * once each, leaving out kernel and runtime file systems, anything at or below /proc,
 * /sys, /dev and /run, any path holding ";", and, when isDirectory is given, any mount
 * point it rejects (a file bind-mounted over a file).
 */
std::vector<std::string> mountedVolumes(std::string_view mountinfoText,
                                        const std::function<bool(const std::string&)>& isDirectory = {});

/** The volumes of the running system (its /proc/self/mountinfo, directories only). */
std::vector<std::string> currentMountedVolumes();

/** The roots text of volumes: each followed by ";" ("/;/boot;/home;"); "" for none. */
std::string volumesRootsText(const std::vector<std::string>& volumes);

/**
 * Whether the entry `name` of the open folder dirFd is a mount point: the root of a mount
 * other than the folder's, a bind mount of the same file system included (it has the
 * same device number, so that number alone cannot tell). Asked with statx: the entry's
 * STATX_ATTR_MOUNT_ROOT, else its mount id against the folder's; only where the kernel
 * gives neither, a directory whose device differs from the folder's. Links are not
 * followed and no automount is triggered. False when the entry cannot be looked at (the
 * caller's own look then fails too). dirFd is borrowed. Any thread.
 */
bool isMountPointAt(int dirFd, const char* name);

/**
 * The same question for an entry already opened from the folder dirFd as entryFd (a
 * directory about to be entered), so that a mount made between a look and the open is
 * still seen. Both descriptors are borrowed. Any thread.
 */
bool isOpenedMountPoint(int dirFd, int entryFd);

/**
 * Which directories are mount points, for the walker to ask before it enters one.
 * Immutable once built, so one table may be shared by every thread of a run.
 */
class MountTable {
 public:
  /** An empty table: no directory is a mount point. */
  MountTable() = default;

  /** The table of a mountinfo text. Where several mounts share a point the last one wins. */
  explicit MountTable(std::string_view mountinfoText);

  /** The table of the running system; empty when /proc/self/mountinfo cannot be read. */
  static MountTable current();

  /**
   * The mount whose mount point is exactly dirPath (one trailing "/" is ignored), or null.
   * A hash look-up: cheap enough for every directory of a walk. The pointer lives as long
   * as the table.
   */
  const MountEntry* mountAt(std::string_view dirPath) const;

  /** True when dirPath is the mount point of a kernel file system. */
  bool isKernelMountPoint(std::string_view dirPath) const;

  /**
   * Whether a walk may enter the directory dirPath (not one of its roots). A volume search
   * stays on its volume, so it enters no mount point at all; a search over typed roots
   * enters other mounts but no kernel file system.
   */
  bool mayEnter(std::string_view dirPath, bool volumeSearch) const {
    return volumeSearch ? mountAt(dirPath) == nullptr : !isKernelMountPoint(dirPath);
  }

  /** Number of distinct mount points. */
  std::size_t size() const { return m_byPoint.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, MountEntry, Hash, std::equal_to<>> m_byPoint;
};

}  // namespace brevolt
