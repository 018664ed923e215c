#include "platform/copy_move.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/dir_reader.h"

namespace brevolt {
namespace {

using Status = TransferResult::Status;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRangeChunk = std::size_t{4} << 20;   // per copy_file_range call
constexpr std::size_t kBufferSize = std::size_t{1} << 20;   // read/write fallback
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr std::size_t kTempNameKeep = 160;  // bytes of the name kept in a temporary name

std::string describe(std::string_view what, const std::string& path, int errorNumber) {
  return std::string(what) + " " + path + ": " + std::strerror(errorNumber);
}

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

std::string randomSuffix() {
  std::uint32_t value = 0;
  if (::getrandom(&value, sizeof value, 0) != sizeof value) {
    value = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count()) ^
            static_cast<std::uint32_t>(::getpid());
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

/** A hidden name beside `name` that does not exist in dirFd now. */
std::string freeTemporaryName(int dirFd, const std::string& name, std::string_view purpose) {
  for (;;) {
    std::string candidate = "." + name.substr(0, kTempNameKeep) + ".brevolt-" + std::string(purpose) + "-" +
                            randomSuffix();
    struct stat facts {};
    if (::fstatat(dirFd, candidate.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return candidate;
  }
}

/** Access and modification times of facts, for futimens / utimensat. */
struct FileTimes {
  explicit FileTimes(const struct stat& facts) : times{facts.st_atim, facts.st_mtim} {}
  timespec times[2];
};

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
  TransferResult finish(Status status);
  TransferResult fail(std::string_view what, const std::string& path, int errorNumber);

  int placeEntry(int fromDir, const std::string& fromName, int toDir, const std::string& toName, bool replacing);
  int swapIntoPlace(int fromDir, const std::string& fromName, int toDir, const std::string& toName);
  TransferResult copyThenPlace(int sourceDir, const std::string& sourcePath, const std::string& name,
                               const struct stat& facts, int targetDir, bool replacing);

  std::uint64_t measure(int dirFd, const char* name, const struct stat& facts);
  bool copyEntry(int fromDir, const char* fromName, const struct stat& facts, int toDir, const char* toName,
                 const std::string& fromPath, const std::string& toPath);
  bool copyFile(int fromDir, const char* fromName, const struct stat& facts, int toDir, const char* toName,
                const std::string& fromPath, const std::string& toPath);
  bool copyData(int in, int out, const std::string& fromPath, const std::string& toPath);
  bool copyDirectory(int fromDir, const char* fromName, const struct stat& facts, int toDir, const char* toName,
                     const std::string& fromPath, const std::string& toPath);
  bool copyLink(int fromDir, const char* fromName, const struct stat& facts, int toDir, const char* toName,
                const std::string& fromPath, const std::string& toPath);
  bool copySpecial(const struct stat& facts, int toDir, const char* toName, const std::string& toPath);
  void keepOwnerAndMode(int fd, const struct stat& facts);
  bool removeTree(int dirFd, const char* name, const std::string& path);

  bool readNames(int dirFd, std::vector<std::string>& names);
  bool reportProgress(bool force);
  bool setFailure(std::string_view what, const std::string& path, int errorNumber);

  TransferKind m_kind;
  const TransferCallbacks& m_callbacks;
  bool m_forceCopy;
  std::string m_target;
  std::string m_error;
  bool m_cancelled = false;
  std::uint64_t m_done = 0;
  std::uint64_t m_total = 0;
  Clock::time_point m_lastReport{};
  std::unique_ptr<char[]> m_buffer;
  DirReader m_dirReader{64 * 1024};
};

TransferResult TransferRun::finish(Status status) {
  TransferResult result;
  result.status = status;
  result.target = m_target;
  result.error = m_error;
  return result;
}

TransferResult TransferRun::fail(std::string_view what, const std::string& path, int errorNumber) {
  setFailure(what, path, errorNumber);
  return finish(Status::Failed);
}

bool TransferRun::setFailure(std::string_view what, const std::string& path, int errorNumber) {
  if (m_error.empty()) m_error = describe(what, path, errorNumber);
  return false;
}

TransferResult TransferRun::run(const std::string& source, const std::string& targetFolder) {
  const SplitPath split = splitPath(source);
  if (split.name.empty() || split.name == "." || split.name == "..") return fail("cannot transfer", source, EINVAL);
  struct stat sourceFacts {};
  if (::lstat(source.c_str(), &sourceFacts) != 0) return fail("cannot find", source, errno);
  UniqueFd targetDir(::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!targetDir.valid()) return fail("cannot open the folder", targetFolder, errno);
  m_target = joinPath(targetFolder, split.name);

  struct stat existing {};
  const bool replacing = ::fstatat(targetDir.get(), split.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) return fail("cannot look at", m_target, errno);
  // The same entry seen through its own folder, another hard link or a bind mount.
  if (replacing && sameEntry(existing, sourceFacts)) return finish(Status::Unchanged);
  if (S_ISDIR(sourceFacts.st_mode) && directoryIsAtOrBelow(targetDir.get(), sourceFacts)) {
    m_error = "cannot put the folder " + source + " into itself (" + targetFolder + ")";
    return finish(Status::Failed);
  }

  UniqueFd sourceDir(::open(split.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!sourceDir.valid()) return fail("cannot open the folder", split.folder, errno);
  if (replacing && S_ISDIR(existing.st_mode) && directoryIsAtOrBelow(sourceDir.get(), existing)) {
    m_error = "cannot replace " + m_target + ": it holds " + source;
    return finish(Status::Failed);
  }
  if (replacing && (!m_callbacks.askReplace || m_callbacks.askReplace(m_target) == ReplaceAnswer::Skip)) {
    return finish(Status::Skipped);
  }

  if (m_kind == TransferKind::Move && !m_forceCopy) {
    const int renameError = placeEntry(sourceDir.get(), split.name, targetDir.get(), split.name, replacing);
    if (renameError == 0) return finish(Status::Done);
    if (renameError != EXDEV) return fail("cannot move " + source + " to", m_target, renameError);
  }
  return copyThenPlace(sourceDir.get(), source, split.name, sourceFacts, targetDir.get(), replacing);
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
  m_error.clear();
  if (!removeTree(toDir, aside.c_str(), asidePath)) m_error = "the replaced entry is left as " + asidePath + " (" + m_error + ")";
  return 0;
}

TransferResult TransferRun::copyThenPlace(int sourceDir, const std::string& sourcePath, const std::string& name,
                                          const struct stat& facts, int targetDir, bool replacing) {
  const std::string targetFolder = splitPath(m_target).folder;
  m_total = measure(sourceDir, name.c_str(), facts);
  if (!reportProgress(true)) return finish(Status::Cancelled);

  const std::string temporary = freeTemporaryName(targetDir, name, "partial");
  const std::string temporaryPath = joinPath(targetFolder, temporary);
  const std::string& fromPath = sourcePath;
  if (!copyEntry(sourceDir, name.c_str(), facts, targetDir, temporary.c_str(), fromPath, temporaryPath)) {
    const std::string error = m_error;
    removeTree(targetDir, temporary.c_str(), temporaryPath);
    m_error = error;
    return finish(m_cancelled ? Status::Cancelled : Status::Failed);
  }
  const int placeError = placeEntry(targetDir, temporary, targetDir, name, replacing);
  if (placeError != 0) {
    removeTree(targetDir, temporary.c_str(), temporaryPath);
    return fail("cannot put the copy in place as", m_target, placeError);
  }
  if (::fsync(targetDir) != 0 && errno != EINVAL) return fail("cannot flush the folder", targetFolder, errno);
  m_done = std::max(m_done, m_total);
  reportProgress(true);  // the copy stands; a late cancel changes nothing any more
  if (m_kind == TransferKind::Move) {
    const std::string note = m_error;
    m_error.clear();
    if (!removeTree(sourceDir, name.c_str(), fromPath)) {
      m_error = "copied to " + m_target + ", but " + m_error;
      return finish(Status::Failed);
    }
    m_error = note;
  }
  return finish(Status::Done);
}

/** Bytes of file data below an entry; unreadable parts count as 0. */
std::uint64_t TransferRun::measure(int dirFd, const char* name, const struct stat& facts) {
  if (S_ISREG(facts.st_mode)) return static_cast<std::uint64_t>(facts.st_size);
  if (!S_ISDIR(facts.st_mode)) return 0;
  UniqueFd dir(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> names;
  if (!dir.valid() || !readNames(dir.get(), names)) return 0;
  std::uint64_t total = 0;
  for (const std::string& child : names) {
    struct stat childFacts {};
    if (::fstatat(dir.get(), child.c_str(), &childFacts, AT_SYMLINK_NOFOLLOW) == 0) {
      total += measure(dir.get(), child.c_str(), childFacts);
    }
  }
  return total;
}

bool TransferRun::copyEntry(int fromDir, const char* fromName, const struct stat& facts, int toDir,
                            const char* toName, const std::string& fromPath, const std::string& toPath) {
  if (S_ISREG(facts.st_mode)) return copyFile(fromDir, fromName, facts, toDir, toName, fromPath, toPath);
  if (S_ISDIR(facts.st_mode)) return copyDirectory(fromDir, fromName, facts, toDir, toName, fromPath, toPath);
  if (S_ISLNK(facts.st_mode)) return copyLink(fromDir, fromName, facts, toDir, toName, fromPath, toPath);
  return copySpecial(facts, toDir, toName, toPath);
}

bool TransferRun::copyFile(int fromDir, const char* fromName, const struct stat& facts, int toDir,
                           const char* toName, const std::string& fromPath, const std::string& toPath) {
  UniqueFd in(::openat(fromDir, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return setFailure("cannot open", fromPath, errno);
  UniqueFd out(::openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return setFailure("cannot create", toPath, errno);
  if (!copyData(in.get(), out.get(), fromPath, toPath)) return false;
  keepOwnerAndMode(out.get(), facts);
  const FileTimes times(facts);
  ::futimens(out.get(), times.times);
  // Flushed before it may replace a target or its source may go.
  if (::fdatasync(out.get()) != 0) return setFailure("cannot write", toPath, errno);
  const int fd = out.release();
  if (::close(fd) != 0 && errno != EINTR) return setFailure("cannot write", toPath, errno);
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
      if (copied < 0) return setFailure("cannot copy " + fromPath + " to", toPath, errno);
      // 0 is the end, or a file (like those in /proc) whose size says nothing: read on.
      if (copied == 0) useRange = false;
    } else {
      if (!m_buffer) m_buffer = std::make_unique<char[]>(kBufferSize);
      copied = ::read(in, m_buffer.get(), kBufferSize);
      if (copied < 0 && errno == EINTR) continue;
      if (copied < 0) return setFailure("cannot read", fromPath, errno);
      if (copied == 0) return true;
      for (ssize_t written = 0; written < copied;) {
        const ssize_t step = ::write(out, m_buffer.get() + written, static_cast<std::size_t>(copied - written));
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return setFailure("cannot write", toPath, step < 0 ? errno : EIO);
        written += step;
      }
    }
    m_done += static_cast<std::uint64_t>(copied);
    if (!reportProgress(false)) return false;
  }
}

bool TransferRun::copyDirectory(int fromDir, const char* fromName, const struct stat& facts, int toDir,
                                const char* toName, const std::string& fromPath, const std::string& toPath) {
  UniqueFd in(::openat(fromDir, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return setFailure("cannot open", fromPath, errno);
  // Owner-only until filled, so a read-only source folder can still be filled here.
  if (::mkdirat(toDir, toName, 0700) != 0) return setFailure("cannot create", toPath, errno);
  UniqueFd out(::openat(toDir, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.valid()) return setFailure("cannot open", toPath, errno);
  std::vector<std::string> names;
  if (!readNames(in.get(), names)) return setFailure("cannot read", fromPath, errno);
  for (const std::string& name : names) {
    struct stat childFacts {};
    const std::string childFrom = joinPath(fromPath, name);
    if (::fstatat(in.get(), name.c_str(), &childFacts, AT_SYMLINK_NOFOLLOW) != 0) {
      return setFailure("cannot find", childFrom, errno);
    }
    if (!copyEntry(in.get(), name.c_str(), childFacts, out.get(), name.c_str(), childFrom, joinPath(toPath, name))) {
      return false;
    }
    if (!reportProgress(false)) return false;
  }
  keepOwnerAndMode(out.get(), facts);
  const FileTimes times(facts);
  ::futimens(out.get(), times.times);  // last: filling it changed its times
  if (::fsync(out.get()) != 0 && errno != EINVAL) return setFailure("cannot write", toPath, errno);
  return true;
}

bool TransferRun::copyLink(int fromDir, const char* fromName, const struct stat& facts, int toDir,
                           const char* toName, const std::string& fromPath, const std::string& toPath) {
  std::string target(static_cast<std::size_t>(std::max<off_t>(facts.st_size, 0)) + 1, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(fromDir, fromName, target.data(), target.size());
    if (length < 0) return setFailure("cannot read the link", fromPath, errno);
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);  // the link changed meanwhile
  }
  if (::symlinkat(target.c_str(), toDir, toName) != 0) return setFailure("cannot create", toPath, errno);
  if (m_kind == TransferKind::Move) ::fchownat(toDir, toName, facts.st_uid, facts.st_gid, AT_SYMLINK_NOFOLLOW);
  const FileTimes times(facts);
  ::utimensat(toDir, toName, times.times, AT_SYMLINK_NOFOLLOW);
  return true;
}

bool TransferRun::copySpecial(const struct stat& facts, int toDir, const char* toName, const std::string& toPath) {
  if (::mknodat(toDir, toName, facts.st_mode & (S_IFMT | 0777), facts.st_rdev) != 0) {
    return setFailure("cannot create", toPath, errno);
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
  if (::fstatat(dirFd, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) return setFailure("cannot remove", path, errno);
  if (S_ISDIR(facts.st_mode)) {
    UniqueFd dir(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (!dir.valid() || !readNames(dir.get(), names)) return setFailure("cannot remove", path, errno);
    bool allRemoved = true;
    for (const std::string& child : names) {
      allRemoved = removeTree(dir.get(), child.c_str(), joinPath(path, child)) && allRemoved;
    }
    if (!allRemoved) return false;
  }
  if (::unlinkat(dirFd, name, S_ISDIR(facts.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    return setFailure("cannot remove", path, errno);
  }
  return true;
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
