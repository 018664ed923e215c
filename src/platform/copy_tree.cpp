// Copying a tree for a copy or move: measuring it first, then every kind of entry, with
// the data of files, permissions and times.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/transfer_run.h"

namespace brevolt::transfer {
namespace {

constexpr std::size_t kRangeChunk = std::size_t{4} << 20;   // per copy_file_range call
constexpr std::size_t kBufferSize = std::size_t{1} << 20;   // read/write fallback

bool isRangeCopyUnsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP;
}

/** Gives a moved link or special file its old owner where allowed (root); else it stays ours. */
void keepOwner(const EntryAt& to, const struct stat& facts) {
  [[maybe_unused]] const int ownerKept = ::fchownat(to.dir, to.name, facts.st_uid, facts.st_gid, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

/**
 * Adds the source's bytes to the progress total before anything is made. Fails (as
 * IntoItself) when the folder that receives the copy lies inside the source, as a bind
 * mount can show it where the walk up from the folder cannot see it: the copy would then
 * copy itself until descriptors or the disk run out.
 */
bool TransferRun::measureSource(const EntryAt& from, const struct stat& facts, int targetDir,
                                const std::string& targetFolder) {
  struct stat into {};
  if (::fstat(targetDir, &into) != 0) return setFailure(TransferStep::OpenFolder, "cannot open the folder", targetFolder, errno);
  if (measure(from.dir, from.name, facts, into)) return true;
  return setFailure(TransferStep::IntoItself, "cannot put the folder " + from.path + " into itself:", targetFolder, 0);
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

bool TransferRun::copyEntry(const EntryAt& from, const struct stat& facts, const EntryAt& to) {
  bool copied = false;
  if (S_ISREG(facts.st_mode)) copied = copyFile(from, facts, to);
  else if (S_ISDIR(facts.st_mode)) copied = copyDirectory(from, facts, to);
  else if (S_ISLNK(facts.st_mode)) copied = copyLink(from, facts, to);
  else copied = copySpecial(facts, to);
  if (copied) noteCopied(facts);
  return copied;
}

bool TransferRun::copyFile(const EntryAt& from, const struct stat& facts, const EntryAt& to) {
  UniqueFd in(::openat(from.dir, from.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return setFailure(TransferStep::Open, "cannot open", from.path, errno);
  UniqueFd out(::openat(to.dir, to.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return setFailure(TransferStep::Create, "cannot create", to.path, errno);
  if (!copyData(in.get(), out.get(), from.path, to.path)) return false;
  keepOwnerAndMode(out.get(), facts);
  const FileTimes times(facts);
  ::futimens(out.get(), times.times);
  // Flushed before it may replace a target or its source may go.
  if (::fdatasync(out.get()) != 0) return setFailure(TransferStep::Write, "cannot write", to.path, errno);
  const int closeError = closeDescriptor(out.release());
  if (closeError != 0) return setFailure(TransferStep::Write, "cannot write", to.path, closeError);
  return true;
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

bool TransferRun::copyDirectory(const EntryAt& from, const struct stat& facts, const EntryAt& to) {
  // A copy's own folder seen inside its source (as cp guards against it).
  if (m_made.count(keyOf(facts)) != 0) {
    return setFailure(TransferStep::IntoItself, "cannot put the folder " + from.path + " into itself:",
                      splitPath(to.path).folder, 0);
  }
  UniqueFd in(::openat(from.dir, from.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return setFailure(TransferStep::Open, "cannot open", from.path, errno);
  // Owner-only until filled, so a read-only source folder can still be filled here.
  if (::mkdirat(to.dir, to.name, 0700) != 0) return setFailure(TransferStep::Create, "cannot create", to.path, errno);
  UniqueFd out(::openat(to.dir, to.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat made {};
  if (!out.valid() || ::fstat(out.get(), &made) != 0) return setFailure(TransferStep::Open, "cannot open", to.path, errno);
  m_made.insert(keyOf(made));
  std::vector<std::string> names;
  if (!readNames(in.get(), names)) return setFailure(TransferStep::Read, "cannot read", from.path, errno);
  for (const std::string& name : names) {
    struct stat childFacts {};
    const std::string childFrom = joinPath(from.path, name);
    if (::fstatat(in.get(), name.c_str(), &childFacts, AT_SYMLINK_NOFOLLOW) != 0) {
      return setFailure(TransferStep::Find, "cannot find", childFrom, errno);
    }
    const std::string childTo = joinPath(to.path, name);
    if (!copyEntry(EntryAt{in.get(), name.c_str(), childFrom}, childFacts, EntryAt{out.get(), name.c_str(), childTo})) {
      return false;
    }
    if (!reportProgress(false)) return false;
  }
  keepOwnerAndMode(out.get(), facts);
  const FileTimes times(facts);
  ::futimens(out.get(), times.times);  // last: filling it changed its times
  if (::fsync(out.get()) != 0 && errno != EINVAL) return setFailure(TransferStep::Write, "cannot write", to.path, errno);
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

bool TransferRun::copyLink(const EntryAt& from, const struct stat& facts, const EntryAt& to) {
  std::string target;
  if (!readLink(from.dir, from.name, facts, target)) {
    return setFailure(TransferStep::Read, "cannot read the link", from.path, errno);
  }
  if (::symlinkat(target.c_str(), to.dir, to.name) != 0) return setFailure(TransferStep::Create, "cannot create", to.path, errno);
  if (m_kind == TransferKind::Move) keepOwner(to, facts);
  const FileTimes times(facts);
  ::utimensat(to.dir, to.name, times.times, AT_SYMLINK_NOFOLLOW);
  return true;
}

bool TransferRun::copySpecial(const struct stat& facts, const EntryAt& to) {
  if (::mknodat(to.dir, to.name, facts.st_mode & (S_IFMT | 0777), facts.st_rdev) != 0) {
    return setFailure(TransferStep::Create, "cannot create", to.path, errno);
  }
  if (m_kind == TransferKind::Move) keepOwner(to, facts);
  const FileTimes times(facts);
  ::utimensat(to.dir, to.name, times.times, AT_SYMLINK_NOFOLLOW);
  return true;
}

/** Permission bits; a move also keeps the owner, and set-id bits only with the owner. */
void TransferRun::keepOwnerAndMode(int fd, const struct stat& facts) {
  const bool ownerKept = m_kind == TransferKind::Move && ::fchown(fd, facts.st_uid, facts.st_gid) == 0;
  ::fchmod(fd, facts.st_mode & (ownerKept ? 07777 : 0777));
}

}  // namespace brevolt::transfer
