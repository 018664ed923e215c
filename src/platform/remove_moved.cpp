// What a move removes once its copy stands, complete and flushed: only the entries it
// copied that have not changed since; and whole trees, for partial copies and replaced
// entries. No removal enters a mount point: below one lies another volume, or, through a
// bind mount, the very data being moved.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/mounts.h"
#include "platform/transfer_run.h"

namespace brevolt::transfer {

/** The copy stands, complete and flushed: a move now removes what it copied. */
TransferResult TransferRun::afterCopy(const EntryAt& source) {
  m_done = std::max(m_done, m_total);
  reportProgress(true);  // a late cancel changes nothing any more
  if (m_kind == TransferKind::Move) removeCopied(source);
  return finish(m_leftOver > 0 ? Status::Incomplete : Status::Done);
}

/**
 * The first mount point at or below an entry, found without entering one. Unreadable
 * folders are passed over: a removal cannot enter them either.
 */
bool TransferRun::findMountPoint(const EntryAt& entry, std::string& mountPoint) {
  if (isMountPointAt(entry.dir, entry.name)) {
    mountPoint = entry.path;
    return true;
  }
  struct stat facts {};
  if (::fstatat(entry.dir, entry.name, &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(facts.st_mode)) return false;
  UniqueFd dir(::openat(entry.dir, entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.valid() && isOpenedMountPoint(entry.dir, dir.get())) {
    mountPoint = entry.path;
    return true;
  }
  std::vector<std::string> names;
  if (!dir.valid() || !readNames(dir.get(), names)) return false;
  for (const std::string& child : names) {
    const std::string childPath = joinPath(entry.path, child);
    if (findMountPoint(EntryAt{dir.get(), child.c_str(), childPath}, mountPoint)) return true;
  }
  return false;
}

/** Counts what a mount point keeps in place: the mount point itself, or the entry that must stay for it. */
void TransferRun::keepMountPoint(const std::string& path, std::uint64_t count) {
  noteLeftOver(TransferStep::Mount, "kept because of the mount point", path, 0, count);
}

/**
 * Deletes an entry and, for a directory, everything below it, except mount points: those
 * stay (counted as left over), and so do the folders that hold them.
 */
bool TransferRun::removeTree(const EntryAt& entry) {
  struct stat facts {};
  if (::fstatat(entry.dir, entry.name, &facts, AT_SYMLINK_NOFOLLOW) != 0) {
    return setFailure(TransferStep::Remove, "cannot remove", entry.path, errno);
  }
  if (isMountPointAt(entry.dir, entry.name)) {
    keepMountPoint(entry.path);
    return false;
  }
  if (S_ISDIR(facts.st_mode)) {
    UniqueFd dir(::openat(entry.dir, entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.valid() && isOpenedMountPoint(entry.dir, dir.get())) {  // mounted since the look
      keepMountPoint(entry.path);
      return false;
    }
    std::vector<std::string> names;
    if (!dir.valid() || !readNames(dir.get(), names)) return setFailure(TransferStep::Remove, "cannot remove", entry.path, errno);
    bool allRemoved = true;
    for (const std::string& child : names) {
      const std::string childPath = joinPath(entry.path, child);
      allRemoved = removeTree(EntryAt{dir.get(), child.c_str(), childPath}) && allRemoved;
    }
    if (!allRemoved) return false;
  }
  if (::unlinkat(entry.dir, entry.name, S_ISDIR(facts.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    return setFailure(TransferStep::Remove, "cannot remove", entry.path, errno);
  }
  return true;
}

/**
 * Removes what a move has copied, below and including `entry`: an entry that was not
 * copied or has changed since stays (and keeps its folders); a vanished one counts as
 * removed. What stays is counted.
 */
void TransferRun::removeCopied(const EntryAt& entry) {
  struct stat facts {};
  if (::fstatat(entry.dir, entry.name, &facts, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) noteLeftOver(TransferStep::Remove, "cannot remove", entry.path, errno);
    return;
  }
  if (isMountPointAt(entry.dir, entry.name)) return keepMountPoint(entry.path);
  switch (sinceCopied(facts)) {
    case SinceCopied::NotCopied: return noteLeftOver(TransferStep::Changed, "not copied, so kept:", entry.path, 0);
    case SinceCopied::Changed: return noteLeftOver(TransferStep::Changed, "changed after it was copied, so kept:", entry.path, 0);
    case SinceCopied::Unchanged: break;
  }
  if (!S_ISDIR(facts.st_mode)) return removeCopiedName(entry, facts);
  UniqueFd dir(::openat(entry.dir, entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.valid() && isOpenedMountPoint(entry.dir, dir.get())) return keepMountPoint(entry.path);
  std::vector<std::string> names;
  if (!dir.valid() || !readNames(dir.get(), names)) {
    return noteLeftOver(TransferStep::Remove, "cannot remove", entry.path, errno);
  }
  const std::uint64_t leftBefore = m_leftOver;
  for (const std::string& child : names) {
    const std::string childPath = joinPath(entry.path, child);
    removeCopied(EntryAt{dir.get(), child.c_str(), childPath});
  }
  if (m_leftOver != leftBefore) return;  // the folder keeps what stays
  if (::unlinkat(entry.dir, entry.name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    noteLeftOver(TransferStep::Remove, "cannot remove", entry.path, errno);
  }
}

/**
 * Removes one copied name that is not a folder. Removing a name moves the change time
 * of the file's other hard links: where nothing else changed, their noted state follows,
 * since they were copied too and may still go.
 */
void TransferRun::removeCopiedName(const EntryAt& entry, const struct stat& facts) {
  UniqueFd held;
  if (facts.st_nlink > 1) held.reset(::openat(entry.dir, entry.name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (::unlinkat(entry.dir, entry.name, 0) != 0) {
    if (errno != ENOENT) noteLeftOver(TransferStep::Remove, "cannot remove", entry.path, errno);
    return;
  }
  struct stat after {};
  if (held.valid() && ::fstat(held.get(), &after) == 0 && sameEntry(after, facts) &&
      after.st_nlink + 1 == facts.st_nlink && after.st_size == facts.st_size &&
      sameTime(after.st_mtim, facts.st_mtim)) {
    m_copied[keyOf(after)].changed = after.st_ctim;
  }
}

void TransferRun::noteCopied(const struct stat& facts) {
  if (m_kind != TransferKind::Move) return;
  m_copied[keyOf(facts)] = CopiedState{facts.st_size, facts.st_mtim, facts.st_ctim};
}

SinceCopied TransferRun::sinceCopied(const struct stat& facts) const {
  const auto found = m_copied.find(keyOf(facts));
  if (found == m_copied.end()) return SinceCopied::NotCopied;
  if (S_ISDIR(facts.st_mode)) return SinceCopied::Unchanged;  // its entries are judged one by one
  const CopiedState& then = found->second;
  const bool same = then.size == facts.st_size && sameTime(then.modified, facts.st_mtim) &&
                    sameTime(then.changed, facts.st_ctim);
  return same ? SinceCopied::Unchanged : SinceCopied::Changed;
}

}  // namespace brevolt::transfer
