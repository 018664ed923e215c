// A folder copied or moved onto an existing folder of the same name: entry by entry,
// by renames where one file system allows them, never deleting what is in the way.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/mounts.h"
#include "platform/transfer_run.h"

namespace brevolt::transfer {
namespace {

/** The mount through which the entry `name` in dirFd is reached; 0 where the kernel does not say. */
std::uint64_t mountOf(int dirFd, const char* name) {
  struct statx facts {};
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &facts) != 0) return 0;
  return (facts.stx_mask & STATX_MNT_ID) != 0 ? facts.stx_mnt_id : 0;
}

/** True when two open folders are one and the same (a bind mount shows one under two names). */
bool sameFolder(int a, int b) {
  struct stat factsA {};
  struct stat factsB {};
  return ::fstat(a, &factsA) == 0 && ::fstat(b, &factsB) == 0 && sameEntry(factsA, factsB);
}

/** Counts the merges in progress for as long as it lives. */
class MergeScope {
 public:
  explicit MergeScope(int& depth) : m_depth(depth) { ++m_depth; }
  ~MergeScope() { --m_depth; }
  MergeScope(const MergeScope&) = delete;
  MergeScope& operator=(const MergeScope&) = delete;

 private:
  int& m_depth;
};

/** One name of a folder being merged: where it stands in the source and where it goes. */
struct MergeChild {
  MergeChild(const std::string& name, int in, const EntryAt& fromFolder, int out, const EntryAt& toFolder)
      : fromPath(joinPath(fromFolder.path, name)),
        toPath(joinPath(toFolder.path, name)),
        from{in, name.c_str(), fromPath},
        to{out, name.c_str(), toPath} {}
  MergeChild(const MergeChild&) = delete;
  MergeChild& operator=(const MergeChild&) = delete;

  const std::string fromPath;
  const std::string toPath;
  const EntryAt from;  ///< refers to fromPath
  const EntryAt to;    ///< refers to toPath
};

}  // namespace

/**
 * Copies the folder `from` into the existing folder `to`: new entries are added, files
 * replace files, folders merge, and an entry of another kind in the way is left on both
 * sides. Stops at the first failure.
 */
bool TransferRun::mergeCopy(const EntryAt& from, const EntryAt& to) {
  UniqueFd in(::openat(from.dir, from.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return setFailure(TransferStep::Open, "cannot open", from.path, errno);
  UniqueFd out(::openat(to.dir, to.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.valid()) return setFailure(TransferStep::Open, "cannot open", to.path, errno);
  struct stat folderFacts {};
  std::vector<std::string> names;
  if (::fstat(in.get(), &folderFacts) != 0 || !readNames(in.get(), names)) {
    return setFailure(TransferStep::Read, "cannot read", from.path, errno);
  }
  // The same folder on both sides (a bind mount below): everything is there already, and
  // nothing of it may count as copied, or a move would remove the only copy.
  if (sameFolder(in.get(), out.get())) return true;
  const MergeScope merging(m_mergeDepth);
  for (const std::string& name : names) {
    const MergeChild child(name, in.get(), from, out.get(), to);
    struct stat facts {};
    if (::fstatat(in.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
      return setFailure(TransferStep::Find, "cannot find", child.fromPath, errno);
    }
    struct stat there {};
    const bool exists = ::fstatat(out.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return setFailure(TransferStep::Create, "cannot look at", child.toPath, errno);
    const bool sourceIsDir = S_ISDIR(facts.st_mode);
    bool ok = true;
    if (!exists) {
      ok = copyIntoPlace(child.from, facts, child.to, false);
    } else if (!sourceIsDir && sameEntry(there, facts) && isMountPointAt(out.get(), name.c_str())) {
      // The file itself, mounted over the target's name: no second name, so a move keeps
      // it (counted when it stays in the source).
      if (m_kind == TransferKind::Move) keepMountPoint(child.toPath, 0);
    } else if (!sourceIsDir && sameEntry(there, facts)) {
      noteCopied(facts);  // already there: another name of the same file
    } else if (sourceIsDir && S_ISDIR(there.st_mode)) {
      ok = mergeCopy(child.from, child.to);
    } else if (!sourceIsDir && !S_ISDIR(there.st_mode)) {
      ok = copyIntoPlace(child.from, facts, child.to, true);
    } else {
      // A move counts it when it stays in the source.
      noteLeftOver(TransferStep::Create, "cannot replace an entry of another kind:", child.toPath, EEXIST,
                   m_kind == TransferKind::Copy ? 1 : 0);
    }
    if (!ok || !reportProgress(false)) return false;
  }
  if (::fsync(out.get()) != 0 && errno != EINVAL) return setFailure(TransferStep::Write, "cannot write", to.path, errno);
  noteCopied(folderFacts);  // every entry has been dealt with
  return true;
}

/** A folder onto a folder of the same name: entry by entry, by renames where possible. */
TransferResult TransferRun::mergeMove(const EntryAt& from, const struct stat& facts, const EntryAt& to) {
  struct stat folderFacts {};
  // Renames cross no mount, not even a bind mount of the same file system.
  const bool oneMount = !m_forceCopy && ::fstat(to.dir, &folderFacts) == 0 && folderFacts.st_dev == facts.st_dev &&
                        mountOf(from.dir, from.name) == mountOf(to.dir, from.name);
  if (!oneMount) return copySource(from, facts, to, true, true);
  mergeRename(from, to);
  return finish(m_leftOver > 0 ? Status::Incomplete : Status::Done);
}

/**
 * Moves the entries of the folder `from` into the existing folder `to` of the same
 * name, then removes the emptied source folder. Nothing is lost on the way: what cannot
 * go stays in the source and is counted.
 */
void TransferRun::mergeRename(const EntryAt& from, const EntryAt& to) {
  UniqueFd in(::openat(from.dir, from.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return noteLeftOver(TransferStep::Open, "cannot open", from.path, errno);
  UniqueFd out(::openat(to.dir, to.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.valid()) return noteLeftOver(TransferStep::Open, "cannot open", to.path, errno);
  // The same folder on both sides (a bind mount below): its files are where they belong,
  // and removing the "source" names would remove them.
  if (sameFolder(in.get(), out.get())) return;
  const MergeScope merging(m_mergeDepth);
  std::vector<std::string> names;
  if (!readNames(in.get(), names)) return noteLeftOver(TransferStep::Read, "cannot read", from.path, errno);
  const std::uint64_t leftBefore = m_leftOver;
  for (const std::string& name : names) {
    const MergeChild child(name, in.get(), from, out.get(), to);
    struct stat facts {};
    if (::fstatat(in.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) noteLeftOver(TransferStep::Find, "cannot find", child.fromPath, errno);
      continue;  // gone meanwhile: nothing left to move
    }
    if (isMountPointAt(in.get(), name.c_str())) {
      keepMountPoint(child.fromPath);  // moving what it shows would empty another volume
      continue;
    }
    struct stat there {};
    const bool exists = ::fstatat(out.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    const bool sourceIsDir = S_ISDIR(facts.st_mode);
    if (exists && sourceIsDir && S_ISDIR(there.st_mode)) {
      mergeRename(child.from, child.to);
    } else if (exists && isMountPointAt(out.get(), name.c_str())) {
      // The source file itself mounted there is no second name of it, and no rename
      // replaces a mount point.
      keepMountPoint(child.toPath);
    } else if (exists && !sourceIsDir && sameEntry(there, facts)) {
      if (::unlinkat(in.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        noteLeftOver(TransferStep::Remove, "cannot remove", child.fromPath, errno);
      }
    } else if (exists && sourceIsDir != S_ISDIR(there.st_mode)) {
      noteLeftOver(TransferStep::Create, "cannot replace an entry of another kind:", child.toPath, EEXIST);
    } else {
      const int error = placeEntry(in.get(), name.c_str(), out.get(), name.c_str(), exists);
      if (error == EXDEV) {
        moveChildByCopy(child.from, facts, child.to, exists);
      } else if (error != 0) {
        noteLeftOver(TransferStep::Move, "cannot move " + child.fromPath + " to", child.toPath, error);
      }
    }
  }
  ::fsync(out.get());
  if (m_leftOver != leftBefore) return;  // the source folder keeps what stays
  if (::unlinkat(from.dir, from.name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    noteLeftOver(TransferStep::Remove, "cannot remove", from.path, errno);
  }
}

/** One entry of a merge that a rename cannot move (another file system below): copy, flush, remove. */
void TransferRun::moveChildByCopy(const EntryAt& from, const struct stat& facts, const EntryAt& to, bool replacing) {
  if (!measureSource(from, facts, to.dir, splitPath(to.path).folder) || !copyIntoPlace(from, facts, to, replacing)) {
    const Problem cause = m_failure;
    m_failure = {};
    noteLeftOver(cause.step, cause.what, cause.path, cause.errorNumber);
    return;
  }
  if (::fsync(to.dir) != 0 && errno != EINVAL) return noteLeftOver(TransferStep::Write, "cannot write", to.path, errno);
  removeCopied(from);
}

}  // namespace brevolt::transfer
