/*
 * Reads what the match rules need about a file (size, attribute word, three times) with one statx
 * call and maps the result into FileFacts. The path helpers make a NUL-terminated copy of the path
 * and pass it to readFileFacts relative to AT_FDCWD. statxFollowingReachableLinks first follows
 * links, and only after an error that a broken link can cause does it look at the name itself.
 * readFileFacts resets its output first, so every fact that `needs` leaves out keeps its failure
 * value.
 */
#include "platform/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

namespace brevolt {
namespace {

/** A NUL-terminated copy of path, or nothing when path itself holds a NUL. */
std::optional<std::string> terminated(std::string_view path) {
  // A C call would stop at an embedded NUL and name a different, shorter path, so such a path gets
  // no copy and the callers return the failure values.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

DateTime localDateTime(const struct statx_timestamp& stamp) {
  const std::time_t seconds = static_cast<std::time_t>(stamp.tv_sec);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return kEarliestDateTime;
  // tm_year counts years from 1900 and tm_mon counts months from 0, hence the +1900 and +1.
  return toDateTime(CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec});
}

int attributeWord(const struct statx& sx, std::string_view baseName) {
  const bool isDir = S_ISDIR(sx.stx_mode);
  const bool isRegular = S_ISREG(sx.stx_mode);
  int word = 0;
  if ((sx.stx_mode & S_IWUSR) == 0 || (sx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0) word |= kReadOnly;
  if (baseName.starts_with('.')) word |= kHidden;
  // Everything that is neither a directory nor a regular file gets "system": links (a dangling
  // link reaches this point with its own mode), FIFOs, sockets and devices.
  if (!isDir && !isRegular) word |= kSystem;
  if (isDir) word |= kDirectory;
  // Windows sets the archive bit on nearly every file; "no dump" is the Linux opt-out.
  if (!isDir && (sx.stx_attributes & STATX_ATTR_NODUMP) == 0) word |= kArchive;
  // Worked case: a writable regular file named ".x" without the no-dump attribute gets hidden 2
  // plus archive 32, which makes 34.
  return word & kAttributeMask;
}

}  // namespace

// Modified, and any value outside the three enumerators, falls out of the switch and returns the
// modification instant.
std::int64_t FileFacts::instant(TimeKind kind) const {
  switch (kind) {
    case TimeKind::Created:
      return createdAt;
    case TimeKind::Accessed:
      return accessedAt;
    case TimeKind::Modified:
      break;
  }
  return modifiedAt;
}

DateTime FileFacts::time(TimeKind kind) const {
  switch (kind) {
    case TimeKind::Created:
      return created;
    case TimeKind::Accessed:
      return accessed;
    case TimeKind::Modified:
      break;
  }
  return modified;
}

namespace {

unsigned statxMaskFor(unsigned needs) {
  unsigned mask = 0;
  if (needs & FactNeed::kSize) mask |= STATX_SIZE;
  if (needs & FactNeed::kAttributes) mask |= STATX_TYPE | STATX_MODE;
  // Created needs mtime as well, because the creation time falls back to mtime on file systems
  // that keep no birth time.
  if (needs & (FactNeed::kModified | FactNeed::kCreated)) mask |= STATX_MTIME;  // mtime stands in for btime
  if (needs & FactNeed::kCreated) mask |= STATX_BTIME;
  if (needs & FactNeed::kAccessed) mask |= STATX_ATIME;
  return mask;
}

/** True when a failed follow may be a link whose target cannot be reached (missing, a loop, a file as folder). */
bool mayBeDanglingLink(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

}  // namespace

bool statxFollowingReachableLinks(int dirFd, const char* name, int syncFlag, unsigned mask, struct statx& sx) {
  if (statx(dirFd, name, syncFlag, mask, &sx) == 0) return true;
  // Only ENOENT, ENOTDIR and ELOOP can come from an unreachable link target. Any other error ends
  // the lookup.
  if (!mayBeDanglingLink(errno)) return false;
  // The second call succeeds for any name that still exists. It counts only when that name is
  // itself a link; otherwise the first failure was the real answer.
  return statx(dirFd, name, syncFlag | AT_SYMLINK_NOFOLLOW, mask | STATX_TYPE, &sx) == 0 && S_ISLNK(sx.stx_mode);
}

bool readFileFacts(int dirFd, const char* name, std::string_view baseName, FileFacts& out, unsigned needs) {
  struct statx sx {};
  // Resetting first means both the early return and every unrequested fact leave the failure
  // values.
  out = FileFacts{};
  // The type is asked for always: it tells a dangling link from a file that vanished.
  // Size and mtime for the list ride along in the same call.
  if (!statxFollowingReachableLinks(dirFd, name, AT_STATX_SYNC_AS_STAT,
                                    statxMaskFor(needs) | STATX_TYPE | STATX_SIZE | STATX_MTIME, sx)) {
    return false;
  }
  if (needs & FactNeed::kSize) out.size = static_cast<std::int64_t>(sx.stx_size);
  if (needs & FactNeed::kAttributes) out.attributes = attributeWord(sx, baseName);
  if (needs & (FactNeed::kModified | FactNeed::kCreated)) out.modifiedAt = sx.stx_mtime.tv_sec;
  // The list columns are filled only when the kernel confirms both fields in stx_mask.
  if ((sx.stx_mask & (STATX_SIZE | STATX_MTIME)) == (STATX_SIZE | STATX_MTIME)) {
    out.listSize = static_cast<std::int64_t>(sx.stx_size);
    // Worked case: tv_sec 10 and tv_nsec 5 give 10000000005.
    out.modifiedNs = static_cast<std::int64_t>(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
  }
  if (needs & FactNeed::kAccessed) out.accessedAt = sx.stx_atime.tv_sec;
  if (needs & FactNeed::kCreated) {
    out.createdAt = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  }
  if (needs & FactNeed::kLocalTimes) {
    if (needs & (FactNeed::kModified | FactNeed::kCreated)) out.modified = localDateTime(sx.stx_mtime);
    if (needs & FactNeed::kAccessed) out.accessed = localDateTime(sx.stx_atime);
    if (needs & FactNeed::kCreated) {
      // out.modified was already set just above, because kCreated always enters the
      // kModified|kCreated branch.
      out.created = (sx.stx_mask & STATX_BTIME) != 0 ? localDateTime(sx.stx_btime) : out.modified;
    }
  }
  return true;
}

FileFacts fileFactsOf(std::string_view path) {
  FileFacts facts;
  const auto cPath = terminated(path);
  // The boolean result is not needed: a failed read has already reset facts to the failure values.
  if (cPath) readFileFacts(AT_FDCWD, cPath->c_str(), baseNameOf(path), facts);
  return facts;
}

// Each of these wrappers asks for every fact (kAll), local times included.
std::int64_t fileSize(std::string_view path) { return fileFactsOf(path).size; }

int fileAttributes(std::string_view path) { return fileFactsOf(path).attributes; }

DateTime fileTime(std::string_view path, TimeKind kind) { return fileFactsOf(path).time(kind); }

bool isDirectory(std::string_view path) {
  const auto cPath = terminated(path);
  struct stat st {};
  // stat follows links, so a link to a directory counts as one.
  return cPath && !cPath->empty() && ::stat(cPath->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(std::string_view path) {
  const auto cPath = terminated(path);
  struct stat st {};
  // lstat leaves a final link unfollowed, so a dangling link still exists.
  return cPath && !cPath->empty() && ::lstat(cPath->c_str(), &st) == 0;
}

std::string_view baseNameOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace brevolt
