#include "platform/copy_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/descriptor.h"
#include "platform/dir_reader.h"
#include "platform/temporary_name.h"

namespace brevolt {
namespace {

using Status = TransferResult::Status;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRangeChunk = std::size_t{4} << 20;   // per copy_file_range call
constexpr std::size_t kBufferSize = std::size_t{1} << 20;   // read/write fallback
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

struct SplitPath {
  std::string folder;
  std::string name;
};

/** Folder and last name of a path; trailing "/" ignored ("/" itself has no name). */
SplitPath splitPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (path == "/") return {"/", ""};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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
 * A hidden name beside `name` that does not exist in dirFd now. A look that fails for
 * another reason (a stale network folder, an I/O error) ends the search too: the step
 * that uses the name then reports the real error, instead of this loop spinning for ever.
 */
std::string freeTemporaryName(int dirFd, const std::string& name, std::string_view purpose) {
  std::string candidate;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    candidate = temporaryNameFor(name, purpose);
    struct stat facts {};
    if (::fstatat(dirFd, candidate.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return candidate;
  }
  return candidate;
}

/** Access and modification times of facts, for futimens / utimensat. */
struct FileTimes {
  explicit FileTimes(const struct stat& facts) : times{facts.st_atim, facts.st_mtim} {}
  timespec times[2];
};

/** Identity of a copied source entry. */
struct CopiedKey {
  dev_t device;
  ino_t inode;
  bool operator==(const CopiedKey&) const = default;
};

struct CopiedKeyHash {
  std::size_t operator()(const CopiedKey& key) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.inode) * 1000003u ^ static_cast<std::uint64_t>(key.device));
  }
};

CopiedKey keyOf(const struct stat& facts) { return CopiedKey{facts.st_dev, facts.st_ino}; }

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

/**
 * What shows that a copied file changed before its removal. Size and modification time
 * can be set back (`touch -r`, `rsync --inplace -t`); the change time cannot.
 */
struct CopiedState {
  off_t size;
  timespec modified;
  timespec changed;
};

/** Whether an entry of the source may go after a move has copied it. */
enum class SinceCopied { NotCopied, Changed, Unchanged };

/**
 * One copy or move from start to end; owns its progress counters, its buffer and the
 * first failure. Lives on the calling thread only.
 */
class TransferRun {
 public:
  TransferRun(TransferKind kind, const TransferCallbacks& callbacks, bool forceCopy)
      : m_kind(kind), m_callbacks(callbacks), m_forceCopy(forceCopy) {}

  TransferResult run(const std::string& source, const std::string& targetFolder);

 private:
  /** One failure or leftover, as the result reports it. */
  struct Problem {
    TransferStep step = TransferStep::None;
    std::string what;
    std::string path;
    int errorNumber = 0;
    bool empty() const { return what.empty(); }
  };

  TransferResult finish(Status status);
  TransferResult fail(TransferStep step, std::string_view what, const std::string& path, int errorNumber);

  TransferResult copySource(int sourceDir, const std::string& sourcePath, const std::string& sourceName,
                            const struct stat& facts, int targetDir, const std::string& targetName, bool replacing,
                            bool merging);
  TransferResult copyLinkedFile(const std::string& source, int targetDir, const std::string& targetName,
                                bool replacing, bool merging);
  TransferResult moveLink(int sourceDir, const std::string& source, const std::string& name,
                          const struct stat& entry, const struct stat* led, int targetDir, bool replacing);
  TransferResult mergeMove(int sourceDir, const std::string& source, const std::string& name,
                           const struct stat& facts, int targetDir);

  int placeEntry(int fromDir, const std::string& fromName, int toDir, const std::string& toName, bool replacing);
  int swapIntoPlace(int fromDir, const std::string& fromName, int toDir, const std::string& toName);
  TransferResult copyThenPlace(int sourceDir, const std::string& sourcePath, const std::string& sourceName,
                               const struct stat& facts, int targetDir, const std::string& targetName,
                               bool replacing);
  TransferResult afterCopy(int sourceDir, const std::string& sourcePath, const std::string& sourceName);
  bool copyIntoPlace(int fromDir, const std::string& fromName, const struct stat& facts, int toDir,
                     const std::string& toName, bool replacing, const std::string& fromPath,
                     const std::string& toPath);
  void removeTemporary(int dirFd, const std::string& name, const std::string& path);
  bool mergeCopy(int fromParent, const char* fromName, int toParent, const char* toName,
                 const std::string& fromPath, const std::string& toPath);
  void mergeRename(int fromParent, const char* name, int toParent, const std::string& fromPath,
                   const std::string& toPath);
  void moveChildByCopy(int fromDir, const std::string& name, const struct stat& facts, int toDir, bool replacing,
                       const std::string& fromPath, const std::string& toPath);

  bool measureSource(int sourceDir, const std::string& sourcePath, const std::string& sourceName,
                     const struct stat& facts, int targetDir, const std::string& targetFolder);
  bool measure(int dirFd, const char* name, const struct stat& facts, const struct stat& into);
  bool copyEntry(int fromDir, const char* fromName, const struct stat& facts, int toDir, const char* toName,
                 const std::string& fromPath, const std::string& toPath);
  bool copyFile(int fromDir, const char* fromName, const struct stat& facts, int toDir, const char* toName,
                const std::string& fromPath, const std::string& toPath);
  bool copyData(int in, int out, const std::string& fromPath, const std::string& toPath);
  bool copyDirectory(int fromDir, const char* fromName, const struct stat& facts, int toDir, const char* toName,
                     const std::string& fromPath, const std::string& toPath);
  bool copyLink(int fromDir, const char* fromName, const struct stat& facts, int toDir, const char* toName,
                const std::string& fromPath, const std::string& toPath);
  bool readLink(int dirFd, const char* name, const struct stat& facts, std::string& text);
  bool copySpecial(const struct stat& facts, int toDir, const char* toName, const std::string& toPath);
  void keepOwnerAndMode(int fd, const struct stat& facts);
  bool removeTree(int dirFd, const char* name, const std::string& path);
  void removeCopied(int dirFd, const char* name, const std::string& path);
  void removeCopiedName(int dirFd, const char* name, const struct stat& facts, const std::string& path);
  void noteCopied(const struct stat& facts);
  SinceCopied sinceCopied(const struct stat& facts) const;

  bool readNames(int dirFd, std::vector<std::string>& names);
  bool reportProgress(bool force);
  bool setFailure(TransferStep step, std::string_view what, const std::string& path, int errorNumber);
  void clearFailure() { m_failure = {}; }
  void noteLeftOver(TransferStep step, std::string_view what, const std::string& path, int errorNumber,
                    std::uint64_t count = 1);

  TransferKind m_kind;
  const TransferCallbacks& m_callbacks;
  bool m_forceCopy;
  std::string m_folder;  // the folder as given
  std::string m_target;
  Problem m_failure;          // the first failure, or a note about a leftover of a done transfer
  Problem m_leftOverProblem;  // the first entry that did not go
  std::uint64_t m_leftOver = 0;
  int m_mergeDepth = 0;  // merges in progress: no entry in their way is ever swapped out
  bool m_cancelled = false;
  std::uint64_t m_done = 0;
  std::uint64_t m_total = 0;
  Clock::time_point m_lastReport{};
  std::unique_ptr<char[]> m_buffer;
  DirReader m_dirReader{64 * 1024};
  // Source entries a move has copied: only these may be removed afterwards.
  std::unordered_map<CopiedKey, CopiedState, CopiedKeyHash> m_copied;
  // Folders this run has made: a copy never enters one, even where a bind mount shows it
  // inside the source.
  std::unordered_set<CopiedKey, CopiedKeyHash> m_made;
};

std::string describe(std::string_view what, const std::string& path, int errorNumber) {
  if (errorNumber == 0) return std::string(what) + " " + path;
  return std::string(what) + " " + path + ": " + std::strerror(errorNumber);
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
  if (replacing && (!m_callbacks.askReplace || m_callbacks.askReplace(m_target) == ReplaceAnswer::Skip)) {
    return finish(Status::Skipped);
  }
  const bool merging = replacing && S_ISDIR(content.st_mode) && S_ISDIR(existing.st_mode);

  if (m_kind == TransferKind::Copy) {
    if (!copyLed) {
      return copySource(sourceDir.get(), source, split.name, entry, targetDir.get(), split.name, replacing, merging);
    }
    return copyLinkedFile(source, targetDir.get(), split.name, replacing, merging);
  }
  if (isLink) {
    return moveLink(sourceDir.get(), source, split.name, entry, leads ? &led : nullptr, targetDir.get(), replacing);
  }
  if (merging) return mergeMove(sourceDir.get(), source, split.name, entry, targetDir.get());
  if (!m_forceCopy) {
    const int renameError = placeEntry(sourceDir.get(), split.name, targetDir.get(), split.name, replacing);
    if (renameError == 0) return finish(Status::Done);
    if (renameError != EXDEV) return fail(TransferStep::Move, "cannot move " + source + " to", m_target, renameError);
  }
  return copyThenPlace(sourceDir.get(), source, split.name, entry, targetDir.get(), split.name, replacing);
}

/** Copies the file (or folder) that the link `source` leads to, read where it lies, under the link's name. */
TransferResult TransferRun::copyLinkedFile(const std::string& source, int targetDir, const std::string& targetName,
                                           bool replacing, bool merging) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(source.c_str(), nullptr), &std::free);
  if (!real) return fail(TransferStep::Find, "cannot find the file the link leads to:", source, errno);
  const SplitPath realSplit = splitPath(real.get());
  UniqueFd realDir(::open(realSplit.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat realFacts {};
  if (!realDir.valid() || ::fstatat(realDir.get(), realSplit.name.c_str(), &realFacts, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(TransferStep::Find, "cannot find", real.get(), errno);
  }
  return copySource(realDir.get(), real.get(), realSplit.name, realFacts, targetDir, targetName, replacing, merging);
}

/**
 * Renames fromName to toName. Without `replacing` an entry that appeared meanwhile is
 * never overwritten. @return 0 or the errno of the failure.
 */
int TransferRun::placeEntry(int fromDir, const std::string& fromName, int toDir, const std::string& toName,
                            bool replacing) {
  if (!replacing) {
    if (::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: check, then rename (a small window remains).
    struct stat facts {};
    if (::fstatat(toDir, toName.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0 ? 0 : errno;
  }
  if (::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0) return 0;
  const int error = errno;
  // rename() replaces only a file by a file or a directory by an empty directory.
  if (error != EISDIR && error != ENOTDIR && error != ENOTEMPTY && error != EEXIST) return error;
  // Inside a merge the entry in the way changed its kind since it was looked at: a merge
  // leaves such an entry alone rather than delete it.
  if (m_mergeDepth > 0) return error;
  return swapIntoPlace(fromDir, fromName, toDir, toName);
}

/** Moves the old target aside, renames the new entry in, then deletes the old one. */
int TransferRun::swapIntoPlace(int fromDir, const std::string& fromName, int toDir, const std::string& toName) {
  const std::string aside = freeTemporaryName(toDir, toName, "old");
  if (::renameat(toDir, toName.c_str(), toDir, aside.c_str()) != 0) return errno;
  if (::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) != 0) {
    const int error = errno;
    ::renameat(toDir, aside.c_str(), toDir, toName.c_str());
    return error;
  }
  // The transfer has succeeded; a failure to delete the old entry is only a note.
  const std::string asidePath = joinPath(splitPath(m_target).folder, aside);
  clearFailure();
  removeTree(toDir, aside.c_str(), asidePath);  // what it cannot remove stays as a note
  return 0;
}


TransferResult TransferRun::copySource(int sourceDir, const std::string& sourcePath, const std::string& sourceName,
                                       const struct stat& facts, int targetDir, const std::string& targetName,
                                       bool replacing, bool merging) {
  if (!merging) return copyThenPlace(sourceDir, sourcePath, sourceName, facts, targetDir, targetName, replacing);
  if (!measureSource(sourceDir, sourcePath, sourceName, facts, targetDir, m_folder)) return finish(Status::Failed);
  if (!reportProgress(true)) return finish(Status::Cancelled);
  if (!mergeCopy(sourceDir, sourceName.c_str(), targetDir, targetName.c_str(), sourcePath, m_target)) {
    return finish(m_cancelled ? Status::Cancelled : Status::Failed);
  }
  return afterCopy(sourceDir, sourcePath, sourceName);
}

TransferResult TransferRun::copyThenPlace(int sourceDir, const std::string& sourcePath, const std::string& sourceName,
                                          const struct stat& facts, int targetDir, const std::string& targetName,
                                          bool replacing) {
  if (!measureSource(sourceDir, sourcePath, sourceName, facts, targetDir, m_folder)) return finish(Status::Failed);
  if (!reportProgress(true)) return finish(Status::Cancelled);
  if (!copyIntoPlace(sourceDir, sourceName, facts, targetDir, targetName, replacing, sourcePath, m_target)) {
    return finish(m_cancelled ? Status::Cancelled : Status::Failed);
  }
  const std::string targetFolder = splitPath(m_target).folder;
  if (::fsync(targetDir) != 0 && errno != EINVAL) {
    return fail(TransferStep::Write, "cannot flush the folder", targetFolder, errno);
  }
  return afterCopy(sourceDir, sourcePath, sourceName);
}

/** The copy stands, complete and flushed: a move now removes what it copied. */
TransferResult TransferRun::afterCopy(int sourceDir, const std::string& sourcePath, const std::string& sourceName) {
  m_done = std::max(m_done, m_total);
  reportProgress(true);  // a late cancel changes nothing any more
  if (m_kind == TransferKind::Move) removeCopied(sourceDir, sourceName.c_str(), sourcePath);
  return finish(m_leftOver > 0 ? Status::Incomplete : Status::Done);
}

/**
 * Copies one entry under a hidden temporary name in toDir, then renames it to toName:
 * a failure or cancel leaves no partial entry and an existing one untouched.
 */
bool TransferRun::copyIntoPlace(int fromDir, const std::string& fromName, const struct stat& facts, int toDir,
                                const std::string& toName, bool replacing, const std::string& fromPath,
                                const std::string& toPath) {
  const std::string temporary = freeTemporaryName(toDir, toName, "partial");
  const std::string temporaryPath = joinPath(splitPath(toPath).folder, temporary);
  if (!copyEntry(fromDir, fromName.c_str(), facts, toDir, temporary.c_str(), fromPath, temporaryPath)) {
    removeTemporary(toDir, temporary, temporaryPath);
    return false;
  }
  const int placeError = placeEntry(toDir, temporary, toDir, toName, replacing);
  if (placeError != 0) {
    removeTemporary(toDir, temporary, temporaryPath);
    return setFailure(TransferStep::Create, "cannot put the copy in place as", toPath, placeError);
  }
  return true;
}

/** Deletes a partial copy; the failure that caused it stays the one reported. */
void TransferRun::removeTemporary(int dirFd, const std::string& name, const std::string& path) {
  const Problem cause = m_failure;
  removeTree(dirFd, name.c_str(), path);
  m_failure = cause;
}

/**
 * Copies the folder fromName of fromParent into the existing folder toName of
 * toParent: new entries are added, files replace files, folders merge, and an entry of
 * another kind in the way is left on both sides. Stops at the first failure.
 */
bool TransferRun::mergeCopy(int fromParent, const char* fromName, int toParent, const char* toName,
                            const std::string& fromPath, const std::string& toPath) {
  UniqueFd in(::openat(fromParent, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return setFailure(TransferStep::Open, "cannot open", fromPath, errno);
  UniqueFd out(::openat(toParent, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.valid()) return setFailure(TransferStep::Open, "cannot open", toPath, errno);
  struct stat folderFacts {};
  std::vector<std::string> names;
  if (::fstat(in.get(), &folderFacts) != 0 || !readNames(in.get(), names)) {
    return setFailure(TransferStep::Read, "cannot read", fromPath, errno);
  }
  // The same folder on both sides (a bind mount below): everything is there already, and
  // nothing of it may count as copied, or a move would remove the only copy.
  if (sameFolder(in.get(), out.get())) return true;
  const MergeScope merging(m_mergeDepth);
  for (const std::string& child : names) {
    const std::string childFrom = joinPath(fromPath, child);
    const std::string childTo = joinPath(toPath, child);
    struct stat facts {};
    if (::fstatat(in.get(), child.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
      return setFailure(TransferStep::Find, "cannot find", childFrom, errno);
    }
    struct stat there {};
    const bool exists = ::fstatat(out.get(), child.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return setFailure(TransferStep::Create, "cannot look at", childTo, errno);
    const bool sourceIsDir = S_ISDIR(facts.st_mode);
    bool ok = true;
    if (!exists) {
      ok = copyIntoPlace(in.get(), child, facts, out.get(), child, false, childFrom, childTo);
    } else if (!sourceIsDir && sameEntry(there, facts)) {
      noteCopied(facts);  // already there: another name of the same file
    } else if (sourceIsDir && S_ISDIR(there.st_mode)) {
      ok = mergeCopy(in.get(), child.c_str(), out.get(), child.c_str(), childFrom, childTo);
    } else if (!sourceIsDir && !S_ISDIR(there.st_mode)) {
      ok = copyIntoPlace(in.get(), child, facts, out.get(), child, true, childFrom, childTo);
    } else {
      // A move counts it when it stays in the source.
      noteLeftOver(TransferStep::Create, "cannot replace an entry of another kind:", childTo, EEXIST,
                   m_kind == TransferKind::Copy ? 1 : 0);
    }
    if (!ok || !reportProgress(false)) return false;
  }
  if (::fsync(out.get()) != 0 && errno != EINVAL) return setFailure(TransferStep::Write, "cannot write", toPath, errno);
  noteCopied(folderFacts);  // every entry has been dealt with
  return true;
}

/** A folder onto a folder of the same name: entry by entry, by renames where possible. */
TransferResult TransferRun::mergeMove(int sourceDir, const std::string& source, const std::string& name,
                                      const struct stat& facts, int targetDir) {
  struct stat folderFacts {};
  // Renames cross no mount, not even a bind mount of the same file system.
  const bool oneMount = !m_forceCopy && ::fstat(targetDir, &folderFacts) == 0 && folderFacts.st_dev == facts.st_dev &&
                        mountOf(sourceDir, name.c_str()) == mountOf(targetDir, name.c_str());
  if (!oneMount) return copySource(sourceDir, source, name, facts, targetDir, name, true, true);
  mergeRename(sourceDir, name.c_str(), targetDir, source, m_target);
  return finish(m_leftOver > 0 ? Status::Incomplete : Status::Done);
}

/**
 * Moves the entries of the folder `name` in fromParent into the existing folder of the
 * same name in toParent, then removes the emptied source folder. Nothing is lost on
 * the way: what cannot go stays in the source and is counted.
 */
void TransferRun::mergeRename(int fromParent, const char* name, int toParent, const std::string& fromPath,
                              const std::string& toPath) {
  UniqueFd in(::openat(fromParent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return noteLeftOver(TransferStep::Open, "cannot open", fromPath, errno);
  UniqueFd out(::openat(toParent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.valid()) return noteLeftOver(TransferStep::Open, "cannot open", toPath, errno);
  // The same folder on both sides (a bind mount below): its files are where they belong,
  // and removing the "source" names would remove them.
  if (sameFolder(in.get(), out.get())) return;
  const MergeScope merging(m_mergeDepth);
  std::vector<std::string> names;
  if (!readNames(in.get(), names)) return noteLeftOver(TransferStep::Read, "cannot read", fromPath, errno);
  const std::uint64_t leftBefore = m_leftOver;
  for (const std::string& child : names) {
    const std::string childFrom = joinPath(fromPath, child);
    const std::string childTo = joinPath(toPath, child);
    struct stat facts {};
    if (::fstatat(in.get(), child.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) noteLeftOver(TransferStep::Find, "cannot find", childFrom, errno);
      continue;  // gone meanwhile: nothing left to move
    }
    struct stat there {};
    const bool exists = ::fstatat(out.get(), child.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    const bool sourceIsDir = S_ISDIR(facts.st_mode);
    if (exists && sourceIsDir && S_ISDIR(there.st_mode)) {
      mergeRename(in.get(), child.c_str(), out.get(), childFrom, childTo);
    } else if (exists && !sourceIsDir && sameEntry(there, facts)) {
      if (::unlinkat(in.get(), child.c_str(), 0) != 0 && errno != ENOENT) {
        noteLeftOver(TransferStep::Remove, "cannot remove", childFrom, errno);
      }
    } else if (exists && sourceIsDir != S_ISDIR(there.st_mode)) {
      noteLeftOver(TransferStep::Create, "cannot replace an entry of another kind:", childTo, EEXIST);
    } else {
      const int error = placeEntry(in.get(), child, out.get(), child, exists);
      if (error == EXDEV) {
        moveChildByCopy(in.get(), child, facts, out.get(), exists, childFrom, childTo);
      } else if (error != 0) {
        noteLeftOver(TransferStep::Move, "cannot move " + childFrom + " to", childTo, error);
      }
    }
  }
  ::fsync(out.get());
  if (m_leftOver != leftBefore) return;  // the source folder keeps what stays
  if (::unlinkat(fromParent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    noteLeftOver(TransferStep::Remove, "cannot remove", fromPath, errno);
  }
}

/** One entry of a merge that a rename cannot move (another file system below): copy, flush, remove. */
void TransferRun::moveChildByCopy(int fromDir, const std::string& name, const struct stat& facts, int toDir,
                                  bool replacing, const std::string& fromPath, const std::string& toPath) {
  if (!measureSource(fromDir, fromPath, name, facts, toDir, splitPath(toPath).folder) ||
      !copyIntoPlace(fromDir, name, facts, toDir, name, replacing, fromPath, toPath)) {
    const Problem cause = m_failure;
    m_failure = {};
    noteLeftOver(cause.step, cause.what, cause.path, cause.errorNumber);
    return;
  }
  if (::fsync(toDir) != 0 && errno != EINVAL) return noteLeftOver(TransferStep::Write, "cannot write", toPath, errno);
  removeCopied(fromDir, name.c_str(), fromPath);
}

/**
 * Moves a link itself. It must lead to the same file from its new folder: a relative
 * text that would not is replaced by the file's absolute path. A dangling link keeps its
 * text (it leads nowhere either way).
 */
TransferResult TransferRun::moveLink(int sourceDir, const std::string& source, const std::string& name,
                                     const struct stat& entry, const struct stat* led, int targetDir, bool replacing) {
  std::string text;
  if (!readLink(sourceDir, name.c_str(), entry, text)) {
    return fail(TransferStep::Read, "cannot read the link", source, errno);
  }
  std::string placed = text;
  if (led != nullptr && !text.empty() && text.front() != '/') {
    struct stat there {};
    if (::fstatat(targetDir, text.c_str(), &there, 0) != 0 || !sameEntry(there, *led)) {
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(source.c_str(), nullptr), &std::free);
      if (!real) return fail(TransferStep::Find, "cannot find the file the link leads to:", source, errno);
      placed = real.get();
    }
  }
  if (!m_forceCopy && placed == text) {
    const int renameError = placeEntry(sourceDir, name, targetDir, name, replacing);
    if (renameError == 0) return finish(Status::Done);
    if (renameError != EXDEV) return fail(TransferStep::Move, "cannot move " + source + " to", m_target, renameError);
  }
  // A new link in the folder first; the old one goes only when the new one stands.
  const std::string temporary = freeTemporaryName(targetDir, name, "partial");
  if (::symlinkat(placed.c_str(), targetDir, temporary.c_str()) != 0) {
    return fail(TransferStep::Create, "cannot create", m_target, errno);
  }
  ::fchownat(targetDir, temporary.c_str(), entry.st_uid, entry.st_gid, AT_SYMLINK_NOFOLLOW);
  const FileTimes times(entry);
  ::utimensat(targetDir, temporary.c_str(), times.times, AT_SYMLINK_NOFOLLOW);
  struct stat reached {};
  if (led != nullptr && (::fstatat(targetDir, temporary.c_str(), &reached, 0) != 0 || !sameEntry(reached, *led))) {
    ::unlinkat(targetDir, temporary.c_str(), 0);
    return fail(TransferStep::Create, "the link would no longer lead to its file:", m_target, 0);
  }
  const int placeError = placeEntry(targetDir, temporary, targetDir, name, replacing);
  if (placeError != 0) {
    ::unlinkat(targetDir, temporary.c_str(), 0);
    return fail(TransferStep::Create, "cannot put the link in place as", m_target, placeError);
  }
  ::fsync(targetDir);
  // Only the link that was read goes: a file saved under its name meanwhile stays.
  struct stat now {};
  if (::fstatat(sourceDir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISLNK(now.st_mode) || !sameEntry(now, entry) || !sameTime(now.st_ctim, entry.st_ctim))) {
    noteLeftOver(TransferStep::Changed, "changed meanwhile, not removed:", source, 0);
    return finish(Status::Incomplete);
  }
  if (::unlinkat(sourceDir, name.c_str(), 0) != 0 && errno != ENOENT) {
    noteLeftOver(TransferStep::Remove, "cannot remove", source, errno);
    return finish(Status::Incomplete);
  }
  return finish(Status::Done);
}

/**
 * Adds the source's bytes to the progress total before anything is made. Fails (as
 * IntoItself) when the folder that receives the copy lies inside the source, as a bind
 * mount can show it where the walk up from the folder cannot see it: the copy would then
 * copy itself until descriptors or the disk run out.
 */
bool TransferRun::measureSource(int sourceDir, const std::string& sourcePath, const std::string& sourceName,
                                const struct stat& facts, int targetDir, const std::string& targetFolder) {
  struct stat into {};
  if (::fstat(targetDir, &into) != 0) return setFailure(TransferStep::OpenFolder, "cannot open the folder", targetFolder, errno);
  if (measure(sourceDir, sourceName.c_str(), facts, into)) return true;
  return setFailure(TransferStep::IntoItself, "cannot put the folder " + sourcePath + " into itself:", targetFolder, 0);
}

/**
 * Adds the bytes of file data below an entry to m_total; unreadable parts count as 0.
 * @return false when the folder `into` is the entry or lies below it.
 */
bool TransferRun::measure(int dirFd, const char* name, const struct stat& facts, const struct stat& into) {
  if (S_ISREG(facts.st_mode)) m_total += static_cast<std::uint64_t>(facts.st_size);
  if (!S_ISDIR(facts.st_mode)) return true;
  if (sameEntry(facts, into)) return false;
  UniqueFd dir(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> names;
  if (!dir.valid() || !readNames(dir.get(), names)) return true;
  for (const std::string& child : names) {
    struct stat childFacts {};
    if (::fstatat(dir.get(), child.c_str(), &childFacts, AT_SYMLINK_NOFOLLOW) == 0 &&
        !measure(dir.get(), child.c_str(), childFacts, into)) {
      return false;
    }
  }
  return true;
}

bool TransferRun::copyEntry(int fromDir, const char* fromName, const struct stat& facts, int toDir,
                            const char* toName, const std::string& fromPath, const std::string& toPath) {
  bool copied = false;
  if (S_ISREG(facts.st_mode)) copied = copyFile(fromDir, fromName, facts, toDir, toName, fromPath, toPath);
  else if (S_ISDIR(facts.st_mode)) copied = copyDirectory(fromDir, fromName, facts, toDir, toName, fromPath, toPath);
  else if (S_ISLNK(facts.st_mode)) copied = copyLink(fromDir, fromName, facts, toDir, toName, fromPath, toPath);
  else copied = copySpecial(facts, toDir, toName, toPath);
  if (copied) noteCopied(facts);
  return copied;
}

bool TransferRun::copyFile(int fromDir, const char* fromName, const struct stat& facts, int toDir,
                           const char* toName, const std::string& fromPath, const std::string& toPath) {
  UniqueFd in(::openat(fromDir, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return setFailure(TransferStep::Open, "cannot open", fromPath, errno);
  UniqueFd out(::openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return setFailure(TransferStep::Create, "cannot create", toPath, errno);
  if (!copyData(in.get(), out.get(), fromPath, toPath)) return false;
  keepOwnerAndMode(out.get(), facts);
  const FileTimes times(facts);
  ::futimens(out.get(), times.times);
  // Flushed before it may replace a target or its source may go.
  if (::fdatasync(out.get()) != 0) return setFailure(TransferStep::Write, "cannot write", toPath, errno);
  const int closeError = closeDescriptor(out.release());
  if (closeError != 0) return setFailure(TransferStep::Write, "cannot write", toPath, closeError);
  return true;
}

bool isRangeCopyUnsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP;
}

bool TransferRun::copyData(int in, int out, const std::string& fromPath, const std::string& toPath) {
  bool useRange = true;
  for (;;) {
    ssize_t copied = 0;
    if (useRange) {
      copied = ::copy_file_range(in, nullptr, out, nullptr, kRangeChunk, 0);
      if (copied < 0 && errno == EINTR) continue;
      if (copied < 0 && isRangeCopyUnsupported(errno)) {
        useRange = false;
        continue;
      }
      if (copied < 0) return setFailure(TransferStep::Write, "cannot copy " + fromPath + " to", toPath, errno);
      // 0 is the end, or a file (like those in /proc) whose size says nothing: read on.
      if (copied == 0) useRange = false;
    } else {
      if (!m_buffer) m_buffer = std::make_unique<char[]>(kBufferSize);
      copied = ::read(in, m_buffer.get(), kBufferSize);
      if (copied < 0 && errno == EINTR) continue;
      if (copied < 0) return setFailure(TransferStep::Read, "cannot read", fromPath, errno);
      if (copied == 0) return true;
      if (!writeFully(out, m_buffer.get(), static_cast<std::size_t>(copied))) {
        return setFailure(TransferStep::Write, "cannot write", toPath, errno);
      }
    }
    m_done += static_cast<std::uint64_t>(copied);
    if (!reportProgress(false)) return false;
  }
}

bool TransferRun::copyDirectory(int fromDir, const char* fromName, const struct stat& facts, int toDir,
                                const char* toName, const std::string& fromPath, const std::string& toPath) {
  // A copy's own folder seen inside its source (as cp guards against it).
  if (m_made.count(keyOf(facts)) != 0) {
    return setFailure(TransferStep::IntoItself, "cannot put the folder " + fromPath + " into itself:",
                      splitPath(toPath).folder, 0);
  }
  UniqueFd in(::openat(fromDir, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return setFailure(TransferStep::Open, "cannot open", fromPath, errno);
  // Owner-only until filled, so a read-only source folder can still be filled here.
  if (::mkdirat(toDir, toName, 0700) != 0) return setFailure(TransferStep::Create, "cannot create", toPath, errno);
  UniqueFd out(::openat(toDir, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat made {};
  if (!out.valid() || ::fstat(out.get(), &made) != 0) return setFailure(TransferStep::Open, "cannot open", toPath, errno);
  m_made.insert(keyOf(made));
  std::vector<std::string> names;
  if (!readNames(in.get(), names)) return setFailure(TransferStep::Read, "cannot read", fromPath, errno);
  for (const std::string& name : names) {
    struct stat childFacts {};
    const std::string childFrom = joinPath(fromPath, name);
    if (::fstatat(in.get(), name.c_str(), &childFacts, AT_SYMLINK_NOFOLLOW) != 0) {
      return setFailure(TransferStep::Find, "cannot find", childFrom, errno);
    }
    if (!copyEntry(in.get(), name.c_str(), childFacts, out.get(), name.c_str(), childFrom, joinPath(toPath, name))) {
      return false;
    }
    if (!reportProgress(false)) return false;
  }
  keepOwnerAndMode(out.get(), facts);
  const FileTimes times(facts);
  ::futimens(out.get(), times.times);  // last: filling it changed its times
  if (::fsync(out.get()) != 0 && errno != EINVAL) return setFailure(TransferStep::Write, "cannot write", toPath, errno);
  return true;
}

/** The text of the link `name` in dirFd. */
bool TransferRun::readLink(int dirFd, const char* name, const struct stat& facts, std::string& text) {
  text.assign(static_cast<std::size_t>(std::max<off_t>(facts.st_size, 0)) + 1, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(dirFd, name, text.data(), text.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return true;
    }
    text.resize(text.size() * 2);  // the link changed meanwhile
  }
}

bool TransferRun::copyLink(int fromDir, const char* fromName, const struct stat& facts, int toDir,
                           const char* toName, const std::string& fromPath, const std::string& toPath) {
  std::string target;
  if (!readLink(fromDir, fromName, facts, target)) {
    return setFailure(TransferStep::Read, "cannot read the link", fromPath, errno);
  }
  if (::symlinkat(target.c_str(), toDir, toName) != 0) return setFailure(TransferStep::Create, "cannot create", toPath, errno);
  if (m_kind == TransferKind::Move) ::fchownat(toDir, toName, facts.st_uid, facts.st_gid, AT_SYMLINK_NOFOLLOW);
  const FileTimes times(facts);
  ::utimensat(toDir, toName, times.times, AT_SYMLINK_NOFOLLOW);
  return true;
}

bool TransferRun::copySpecial(const struct stat& facts, int toDir, const char* toName, const std::string& toPath) {
  if (::mknodat(toDir, toName, facts.st_mode & (S_IFMT | 0777), facts.st_rdev) != 0) {
    return setFailure(TransferStep::Create, "cannot create", toPath, errno);
  }
  if (m_kind == TransferKind::Move) ::fchownat(toDir, toName, facts.st_uid, facts.st_gid, AT_SYMLINK_NOFOLLOW);
  const FileTimes times(facts);
  ::utimensat(toDir, toName, times.times, AT_SYMLINK_NOFOLLOW);
  return true;
}

/** Permission bits; a move also keeps the owner, and set-id bits only with the owner. */
void TransferRun::keepOwnerAndMode(int fd, const struct stat& facts) {
  const bool ownerKept = m_kind == TransferKind::Move && ::fchown(fd, facts.st_uid, facts.st_gid) == 0;
  ::fchmod(fd, facts.st_mode & (ownerKept ? 07777 : 0777));
}

/** Deletes an entry and, for a directory, everything below it. */
bool TransferRun::removeTree(int dirFd, const char* name, const std::string& path) {
  struct stat facts {};
  if (::fstatat(dirFd, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) return setFailure(TransferStep::Remove, "cannot remove", path, errno);
  if (S_ISDIR(facts.st_mode)) {
    UniqueFd dir(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (!dir.valid() || !readNames(dir.get(), names)) return setFailure(TransferStep::Remove, "cannot remove", path, errno);
    bool allRemoved = true;
    for (const std::string& child : names) {
      allRemoved = removeTree(dir.get(), child.c_str(), joinPath(path, child)) && allRemoved;
    }
    if (!allRemoved) return false;
  }
  if (::unlinkat(dirFd, name, S_ISDIR(facts.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    return setFailure(TransferStep::Remove, "cannot remove", path, errno);
  }
  return true;
}


/**
 * Removes what a move has copied, below and including `name`: an entry that was not
 * copied or has changed since stays (and keeps its folders); a vanished one counts as
 * removed. What stays is counted.
 */
void TransferRun::removeCopied(int dirFd, const char* name, const std::string& path) {
  struct stat facts {};
  if (::fstatat(dirFd, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) noteLeftOver(TransferStep::Remove, "cannot remove", path, errno);
    return;
  }
  switch (sinceCopied(facts)) {
    case SinceCopied::NotCopied: return noteLeftOver(TransferStep::Changed, "not copied, so kept:", path, 0);
    case SinceCopied::Changed: return noteLeftOver(TransferStep::Changed, "changed after it was copied, so kept:", path, 0);
    case SinceCopied::Unchanged: break;
  }
  if (!S_ISDIR(facts.st_mode)) return removeCopiedName(dirFd, name, facts, path);
  UniqueFd dir(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> names;
  if (!dir.valid() || !readNames(dir.get(), names)) {
    return noteLeftOver(TransferStep::Remove, "cannot remove", path, errno);
  }
  const std::uint64_t leftBefore = m_leftOver;
  for (const std::string& child : names) removeCopied(dir.get(), child.c_str(), joinPath(path, child));
  if (m_leftOver != leftBefore) return;  // the folder keeps what stays
  if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    noteLeftOver(TransferStep::Remove, "cannot remove", path, errno);
  }
}

/**
 * Removes one copied name that is not a folder. Removing a name moves the change time
 * of the file's other hard links: where nothing else changed, their noted state follows,
 * since they were copied too and may still go.
 */
void TransferRun::removeCopiedName(int dirFd, const char* name, const struct stat& facts, const std::string& path) {
  UniqueFd held;
  if (facts.st_nlink > 1) held.reset(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (::unlinkat(dirFd, name, 0) != 0) {
    if (errno != ENOENT) noteLeftOver(TransferStep::Remove, "cannot remove", path, errno);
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

}  // namespace

TransferResult transferInto(TransferKind kind, const std::string& source, const std::string& targetFolder,
                            const TransferCallbacks& callbacks, bool forceCopyThenRemove) {
  TransferRun run(kind, callbacks, forceCopyThenRemove);
  return run.run(source, targetFolder);
}

}  // namespace brevolt
