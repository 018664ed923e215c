// The run of a copy or move: checks before anything changes, then the way it goes
// (rename, copy then place, merge, a moved link), placing entries, and the outcome.

#include "platform/copy_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/rename_no_replace.h"
#include "platform/temporary_name.h"
#include "platform/transfer_run.h"

namespace brevolt {
namespace transfer {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

/** True when the directory dirFd is `entry` or lies somewhere below it. */
bool directoryIsAtOrBelow(int dirFd, const struct stat& entry) {
  UniqueFd current(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  struct stat here {};
  if (!current.valid() || ::fstat(current.get(), &here) != 0) return false;
  for (;;) {
    if (sameEntry(here, entry)) return true;
    UniqueFd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!parent.valid() || ::fstat(parent.get(), &above) != 0) return false;
    if (sameEntry(above, here)) return false;  // the root
    current = std::move(parent);
    here = above;
  }
}

/**
 * True while the entry under name in dir is still `seen`, by git's stamps: inode, kind,
 * size, ctime and mtime (a freed inode number is soon given to the next new file).
 */
bool stillStands(int dir, const char* name, const struct stat& seen) {
  struct stat now {};
  const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(now, seen) &&
         (now.st_mode & S_IFMT) == (seen.st_mode & S_IFMT) && now.st_size == seen.st_size &&
         same(now.st_ctim, seen.st_ctim) && same(now.st_mtim, seen.st_mtim);
}

std::string describe(std::string_view what, const std::string& path, int errorNumber) {
  if (errorNumber == 0) return std::string(what) + " " + path;
  return std::string(what) + " " + path + ": " + std::strerror(errorNumber);
}

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

SplitPath splitPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (path == "/") return {"/", ""};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string freeTemporaryName(int dirFd, std::string_view name, std::string_view purpose) {
  std::string candidate;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    candidate = temporaryNameFor(name, purpose);
    struct stat facts {};
    if (::fstatat(dirFd, candidate.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return candidate;
  }
  return candidate;
}

TransferResult TransferRun::finish(Status status) {
  const Problem& problem = status == Status::Incomplete ? m_leftOverProblem : m_failure;
  TransferResult result;
  result.status = status;
  result.target = m_target;
  if (!problem.empty()) {
    result.error = describe(problem.what, problem.path, problem.errorNumber);
    result.step = problem.step;
    result.problemPath = problem.path;
    result.errorNumber = problem.errorNumber;
  }
  result.leftOver = status == Status::Incomplete ? m_leftOver : 0;
  return result;
}

TransferResult TransferRun::fail(TransferStep step, std::string_view what, const std::string& path, int errorNumber) {
  setFailure(step, what, path, errorNumber);
  return finish(Status::Failed);
}

bool TransferRun::setFailure(TransferStep step, std::string_view what, const std::string& path, int errorNumber) {
  if (m_failure.empty()) m_failure = Problem{step, std::string(what), path, errorNumber};
  return false;
}

void TransferRun::noteLeftOver(TransferStep step, std::string_view what, const std::string& path, int errorNumber,
                               std::uint64_t count) {
  m_leftOver += count;
  if (m_leftOverProblem.empty()) m_leftOverProblem = Problem{step, std::string(what), path, errorNumber};
}

TransferResult TransferRun::run(const std::string& source, const std::string& targetFolder) {
  const SplitPath split = splitPath(source);
  if (split.name.empty() || split.name == "." || split.name == "..") {
    return fail(TransferStep::Find, "cannot transfer", source, EINVAL);
  }
  struct stat entry {};
  if (::lstat(source.c_str(), &entry) != 0) return fail(TransferStep::Find, "cannot find", source, errno);
  // A link stands for the file it leads to.
  struct stat led {};
  const bool isLink = S_ISLNK(entry.st_mode);
  const bool leads = isLink && ::stat(source.c_str(), &led) == 0;
  if (isLink && !leads && m_kind == TransferKind::Copy) {
    return fail(TransferStep::Find, "cannot find the file the link leads to:", source, errno);
  }
  UniqueFd targetDir(::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!targetDir.valid()) return fail(TransferStep::OpenFolder, "cannot open the folder", targetFolder, errno);
  m_folder = targetFolder;
  m_target = joinPath(targetFolder, split.name);

  struct stat existing {};
  const bool replacing = ::fstatat(targetDir.get(), split.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) return fail(TransferStep::Create, "cannot look at", m_target, errno);
  // The same entry seen through its own folder, another hard link, a bind mount, or the
  // file itself where the source is a link to it.
  if (replacing && (sameEntry(existing, entry) || (leads && sameEntry(existing, led)))) {
    return finish(Status::Unchanged);
  }
  const bool copyLed = isLink && m_kind == TransferKind::Copy;
  const struct stat& content = copyLed ? led : entry;
  if (S_ISDIR(content.st_mode) && directoryIsAtOrBelow(targetDir.get(), content)) {
    return fail(TransferStep::IntoItself, "cannot put the folder " + source + " into itself:", targetFolder, 0);
  }

  UniqueFd sourceDir(::open(split.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!sourceDir.valid()) return fail(TransferStep::OpenFolder, "cannot open the folder", split.folder, errno);
  if (replacing && S_ISDIR(existing.st_mode) && directoryIsAtOrBelow(sourceDir.get(), existing)) {
    return fail(TransferStep::HoldsSource, "cannot replace " + m_target + ": it holds", source, 0);
  }
  const bool merging = replacing && S_ISDIR(content.st_mode) && S_ISDIR(existing.st_mode);
  const EntryAt from{sourceDir.get(), split.name.c_str(), source};
  const EntryAt to{targetDir.get(), split.name.c_str(), m_target};
  // A replaced entry is deleted, and deleting what a mount shows would reach another
  // volume, or the source itself through a bind mount. A merge deletes nothing there.
  std::string mountPoint;
  if (replacing && !merging && findMountPoint(to, mountPoint)) {
    return fail(TransferStep::HoldsMount, "cannot replace " + m_target + ": it is or holds the mount point",
                mountPoint, 0);
  }
  if (replacing && (!m_callbacks.askReplace || m_callbacks.askReplace(m_target) == ReplaceAnswer::Skip)) {
    return finish(Status::Skipped);
  }
  // The answer may come minutes later, and it covers only the entry the question saw: one
  // put there meanwhile is looked at and asked about afresh.
  if (replacing && !stillStands(targetDir.get(), split.name.c_str(), existing)) return run(source, targetFolder);

  if (m_kind == TransferKind::Copy) {
    if (!copyLed) return copySource(from, entry, to, replacing, merging);
    return copyLinkedFile(source, to, replacing, merging);
  }
  if (isLink) return moveLink(from, entry, leads ? &led : nullptr, to.dir, replacing);
  if (merging) return mergeMove(from, entry, to);
  if (!m_forceCopy) {
    const int renameError = placeEntry(from.dir, from.name, to.dir, to.name, replacing);
    if (renameError == 0) return finish(m_leftOver > 0 ? Status::Incomplete : Status::Done);
    if (renameError != EXDEV) return fail(TransferStep::Move, "cannot move " + source + " to", m_target, renameError);
  }
  return copyThenPlace(from, entry, to, replacing);
}

/** Copies the file (or folder) that the link `source` leads to, read where it lies, under the link's name. */
TransferResult TransferRun::copyLinkedFile(const std::string& source, const EntryAt& to, bool replacing,
                                           bool merging) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(source.c_str(), nullptr), &std::free);
  if (!real) return fail(TransferStep::Find, "cannot find the file the link leads to:", source, errno);
  const std::string realPath(real.get());
  const SplitPath realSplit = splitPath(realPath);
  UniqueFd realDir(::open(realSplit.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat realFacts {};
  if (!realDir.valid() || ::fstatat(realDir.get(), realSplit.name.c_str(), &realFacts, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(TransferStep::Find, "cannot find", realPath, errno);
  }
  return copySource(EntryAt{realDir.get(), realSplit.name.c_str(), realPath}, realFacts, to, replacing, merging);
}

/**
 * Renames fromName to toName. Without `replacing` an entry that appeared meanwhile is
 * never overwritten. @return 0 or the errno of the failure.
 */
int TransferRun::placeEntry(int fromDir, const char* fromName, int toDir, const char* toName, bool replacing) {
  if (!replacing) return renameNoReplace(fromDir, fromName, toDir, toName);
  if (::renameat(fromDir, fromName, toDir, toName) == 0) return 0;
  const int error = errno;
  // rename() replaces only a file by a file or a directory by an empty directory.
  if (error != EISDIR && error != ENOTDIR && error != ENOTEMPTY && error != EEXIST) return error;
  // Inside a merge the entry in the way changed its kind since it was looked at: a merge
  // leaves such an entry alone rather than delete it.
  if (m_mergeDepth > 0) return error;
  return swapIntoPlace(fromDir, fromName, toDir, toName);
}

/**
 * Moves the old target aside, renames the new entry in, then deletes the old one. None of
 * the renames replaces an entry that appeared meanwhile under the name it goes to.
 */
int TransferRun::swapIntoPlace(int fromDir, const char* fromName, int toDir, const char* toName) {
  const std::string aside = freeTemporaryName(toDir, toName, "old");
  const int asideError = placeEntry(toDir, toName, toDir, aside.c_str(), false);
  if (asideError != 0) return asideError;
  const int error = placeEntry(fromDir, fromName, toDir, toName, false);
  if (error != 0) {
    placeEntry(toDir, aside.c_str(), toDir, toName, false);
    return error;
  }
  // The transfer has succeeded; a failure to delete the old entry is only a note, but
  // what a mount point keeps (one made since the check) is a leftover.
  const std::string asidePath = joinPath(splitPath(m_target).folder, aside);
  clearFailure();
  removeTree(EntryAt{toDir, aside.c_str(), asidePath});
  return 0;
}

TransferResult TransferRun::copySource(const EntryAt& from, const struct stat& facts, const EntryAt& to,
                                       bool replacing, bool merging) {
  if (!merging) return copyThenPlace(from, facts, to, replacing);
  if (!measureSource(from, facts, to.dir, m_folder)) return finish(Status::Failed);
  if (!reportProgress(true)) return finish(Status::Cancelled);
  if (!mergeCopy(from, to)) return finish(m_cancelled ? Status::Cancelled : Status::Failed);
  return afterCopy(from);
}

TransferResult TransferRun::copyThenPlace(const EntryAt& from, const struct stat& facts, const EntryAt& to,
                                          bool replacing) {
  if (!measureSource(from, facts, to.dir, m_folder)) return finish(Status::Failed);
  if (!reportProgress(true)) return finish(Status::Cancelled);
  if (!copyIntoPlace(from, facts, to, replacing)) return finish(m_cancelled ? Status::Cancelled : Status::Failed);
  const std::string targetFolder = splitPath(m_target).folder;
  if (::fsync(to.dir) != 0 && errno != EINVAL) {
    return fail(TransferStep::Write, "cannot flush the folder", targetFolder, errno);
  }
  return afterCopy(from);
}

/**
 * Copies one entry under a hidden temporary name in to.dir, then renames it to to.name:
 * a failure or cancel leaves no partial entry and an existing one untouched.
 */
bool TransferRun::copyIntoPlace(const EntryAt& from, const struct stat& facts, const EntryAt& to, bool replacing) {
  const std::string temporary = freeTemporaryName(to.dir, to.name, "partial");
  const std::string temporaryPath = joinPath(splitPath(to.path).folder, temporary);
  const EntryAt partial{to.dir, temporary.c_str(), temporaryPath};
  if (!copyEntry(from, facts, partial)) {
    removeTemporary(partial);
    return false;
  }
  const int placeError = placeEntry(to.dir, temporary.c_str(), to.dir, to.name, replacing);
  if (placeError != 0) {
    removeTemporary(partial);
    return setFailure(TransferStep::Create, "cannot put the copy in place as", to.path, placeError);
  }
  return true;
}

/**
 * Deletes a partial copy; the failure that caused it stays the one reported, and what a
 * mount point keeps of it counts as no entry of the source.
 */
void TransferRun::removeTemporary(const EntryAt& temporary) {
  const Problem cause = m_failure;
  const Problem leftOverProblem = m_leftOverProblem;
  const std::uint64_t leftOver = m_leftOver;
  removeTree(temporary);
  m_failure = cause;
  m_leftOverProblem = leftOverProblem;
  m_leftOver = leftOver;
}

/**
 * Moves a link itself. It must lead to the same file from its new folder: a relative
 * text that would not is replaced by the file's absolute path. A dangling link keeps its
 * text (it leads nowhere either way).
 */
TransferResult TransferRun::moveLink(const EntryAt& from, const struct stat& entry, const struct stat* led,
                                     int targetDir, bool replacing) {
  std::string text;
  if (!readLink(from.dir, from.name, entry, text)) {
    return fail(TransferStep::Read, "cannot read the link", from.path, errno);
  }
  std::string placed = text;
  if (led != nullptr && !text.empty() && text.front() != '/') {
    struct stat there {};
    if (::fstatat(targetDir, text.c_str(), &there, 0) != 0 || !sameEntry(there, *led)) {
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(from.path.c_str(), nullptr), &std::free);
      if (!real) return fail(TransferStep::Find, "cannot find the file the link leads to:", from.path, errno);
      placed = real.get();
    }
  }
  if (!m_forceCopy && placed == text) {
    const int renameError = placeEntry(from.dir, from.name, targetDir, from.name, replacing);
    if (renameError == 0) return finish(m_leftOver > 0 ? Status::Incomplete : Status::Done);
    if (renameError != EXDEV) return fail(TransferStep::Move, "cannot move " + from.path + " to", m_target, renameError);
  }
  // A new link in the folder first; the old one goes only when the new one stands.
  const std::string temporary = freeTemporaryName(targetDir, from.name, "partial");
  if (::symlinkat(placed.c_str(), targetDir, temporary.c_str()) != 0) {
    return fail(TransferStep::Create, "cannot create", m_target, errno);
  }
  // The owner is kept only where allowed (root); anyone else's copy is theirs.
  [[maybe_unused]] const int ownerKept =
      ::fchownat(targetDir, temporary.c_str(), entry.st_uid, entry.st_gid, AT_SYMLINK_NOFOLLOW);
  const FileTimes times(entry);
  ::utimensat(targetDir, temporary.c_str(), times.times, AT_SYMLINK_NOFOLLOW);
  struct stat reached {};
  if (led != nullptr && (::fstatat(targetDir, temporary.c_str(), &reached, 0) != 0 || !sameEntry(reached, *led))) {
    ::unlinkat(targetDir, temporary.c_str(), 0);
    return fail(TransferStep::Create, "the link would no longer lead to its file:", m_target, 0);
  }
  const int placeError = placeEntry(targetDir, temporary.c_str(), targetDir, from.name, replacing);
  if (placeError != 0) {
    ::unlinkat(targetDir, temporary.c_str(), 0);
    return fail(TransferStep::Create, "cannot put the link in place as", m_target, placeError);
  }
  ::fsync(targetDir);
  // Only the link that was read goes: a file saved under its name meanwhile stays.
  struct stat now {};
  if (::fstatat(from.dir, from.name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISLNK(now.st_mode) || !sameEntry(now, entry) || !sameTime(now.st_ctim, entry.st_ctim))) {
    noteLeftOver(TransferStep::Changed, "changed meanwhile, not removed:", from.path, 0);
    return finish(Status::Incomplete);
  }
  if (::unlinkat(from.dir, from.name, 0) != 0 && errno != ENOENT) {
    noteLeftOver(TransferStep::Remove, "cannot remove", from.path, errno);
  }
  return finish(m_leftOver > 0 ? Status::Incomplete : Status::Done);
}

bool TransferRun::readNames(int dirFd, std::vector<std::string>& names) {
  names.clear();
  return m_dirReader.forEach(dirFd, [&](const DirEntry& entry) {
    names.emplace_back(entry.name);
    return true;
  });
}

/** Calls the progress callback when due (or when forced). @return false on cancel. */
bool TransferRun::reportProgress(bool force) {
  if (m_cancelled) return false;
  if (!m_callbacks.progress) return true;
  const Clock::time_point now = Clock::now();
  if (!force && now - m_lastReport < kProgressInterval) return true;
  m_lastReport = now;
  m_total = std::max(m_total, m_done);
  if (m_callbacks.progress(m_done, m_total)) return true;
  m_cancelled = true;
  return false;
}

}  // namespace transfer

TransferResult transferInto(TransferKind kind, const std::string& source, const std::string& targetFolder,
                            const TransferCallbacks& callbacks, bool forceCopyThenRemove) {
  transfer::TransferRun run(kind, callbacks, forceCopyThenRemove);
  return run.run(source, targetFolder);
}

}  // namespace brevolt
