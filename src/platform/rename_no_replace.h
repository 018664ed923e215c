#pragma once
/**
 * @file rename_no_replace.h
 * A rename that never takes a name from an entry standing there.
 */

namespace brevolt {

/**
 * Renames fromName (relative to fromDir) to toName (relative to toDir, AT_FDCWD for
 * either as with renameat) unless toName exists. Uses RENAME_NOREPLACE; on a file system
 * without it, looks first and then renames, leaving a window of one system call. Any
 * thread. @return 0, EEXIST where an entry stands under toName, or another errno.
 */
int renameNoReplace(int fromDir, const char* fromName, int toDir, const char* toName);

}  // namespace brevolt
