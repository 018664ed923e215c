/*
 * Renames only where the new name is free, and looks first only when the kernel refuses the
 * no-replace flag.
 */
#include "platform/rename_no_replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace brevolt {

int renameNoReplace(int fromDir, const char* fromName, int toDir, const char* toName) {
  if (::renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL and ENOSYS lead to the look-then-rename path; any other errno, EEXIST included, is
  // returned as it is.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat facts {};
  if (::fstatat(toDir, toName, &facts, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromDir, fromName, toDir, toName) == 0 ? 0 : errno;
}

}  // namespace brevolt
