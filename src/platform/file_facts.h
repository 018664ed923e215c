#pragma once
/**
 * @file file_facts.h
 * What the match rules need to know about one file (size, attribute word, three times),
 * read with a single statx call, and the existence tests of a path.
 *
 * Paths are byte strings and may hold any byte but NUL; a path holding a NUL names no
 * file and gives the failure values. A symbolic link is followed: its facts are those of
 * its target, except that the link's own name decides "hidden". A link whose target is
 * missing (or loops, or runs through a file) has the link's own facts instead: the length
 * of its text as size, its own times, and "system" and "archive" (hidden by its name).
 * The failure values remain for a name that is gone or cannot be read. All functions are
 * reentrant and may be called from any thread; they never throw.
 */

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "common/datetime.h"

namespace brevolt {

/** Which facts a caller needs: the kernel is asked for those alone (bits, combined with |). */
namespace FactNeed {
inline constexpr unsigned kSize = 1;
inline constexpr unsigned kAttributes = 2;
inline constexpr unsigned kCreated = 4;
inline constexpr unsigned kModified = 8;
inline constexpr unsigned kAccessed = 16;
/** The wanted times also as local DateTime (a localtime_r each); without it only as instants. */
inline constexpr unsigned kLocalTimes = 32;
inline constexpr unsigned kAll = 63;
}  // namespace FactNeed

/** The instant of a time that could not be read. */
inline constexpr std::int64_t kNoInstant = INT64_MIN;

/** Which of a file's three times is meant (the time rule's radio buttons "创建时间", "修改时间", "访问时间"). */
enum class TimeKind : int { Created = 0, Modified = 1, Accessed = 2 };

/** Attribute bits of the attribute word (Windows values). */
enum AttributeBits : int {
  kReadOnly = 1,
  kHidden = 2,
  kSystem = 4,
  kDirectory = 16,
  kArchive = 32,
};

/** Mask of the attribute word: read-only, hidden, system, directory, archive. */
inline constexpr int kAttributeMask = 0x37;

/**
 * The facts of one file. Default-constructed it holds the failure values: size -1,
 * attribute word -1 (every bit set), every time 1 January 100.
 */
struct FileFacts {
  std::int64_t size = -1;  ///< bytes
  int attributes = -1;     ///< sum of the AttributeBits that apply, or -1
  DateTime created = kEarliestDateTime;   ///< birth time, or the modification time where none is kept
  DateTime modified = kEarliestDateTime;  ///< last modification
  DateTime accessed = kEarliestDateTime;  ///< last access
  std::int64_t createdAt = kNoInstant;   ///< the same three times as seconds since the epoch (UTC)
  std::int64_t modifiedAt = kNoInstant;
  /** Size and modification time (ns since the epoch) as the result list shows them: read by
   * every successful call, whatever the needs, since the same statx gives them at no cost. */
  std::int64_t listSize = -1;
  std::int64_t modifiedNs = kNoInstant;
  std::int64_t accessedAt = kNoInstant;

  /** The time the time rule reads for the given radio button. */
  DateTime time(TimeKind kind) const;
  /** The same time as seconds since the epoch; kNoInstant when it could not be read. */
  std::int64_t instant(TimeKind kind) const;
};

/**
 * Reads the facts of name relative to the directory descriptor dirFd (AT_FDCWD with a
 * full path as name) with one statx call, following symbolic links (a second one, not
 * following, for a link that leads nowhere). baseName is the
 * file's own name (its last path component); it decides the hidden bit. Times are local
 * time in whole seconds. needs (FactNeed bits) says which facts are wanted; the others
 * keep their failure values. On failure out is set to the failure values and false returned.
 */
bool readFileFacts(int dirFd, const char* name, std::string_view baseName, FileFacts& out,
                   unsigned needs = FactNeed::kAll);

/**
 * statx of name relative to dirFd, following links; a link that leads nowhere (its target
 * missing, a loop, a file used as a folder) answers with its own facts, as find judges a
 * link it cannot follow. syncFlag is AT_STATX_SYNC_AS_STAT or AT_STATX_DONT_SYNC. Any
 * thread. @return false, errno set, for a name that is gone or cannot be read.
 */
bool statxFollowingReachableLinks(int dirFd, const char* name, int syncFlag, unsigned mask, struct statx& sx);

/** The facts of a full path (one statx); the failure values when it cannot be read. */
FileFacts fileFactsOf(std::string_view path);

/** Size in bytes of the file at path, following links; -1 when it cannot be read. */
std::int64_t fileSize(std::string_view path);

/** Attribute word of path (mask 0x37); -1 when it cannot be read. */
int fileAttributes(std::string_view path);

/** The chosen time of path as a local DateTime; 1 January 100 when it cannot be read. */
DateTime fileTime(std::string_view path, TimeKind kind);

/** True when path names an existing directory, following links; false for "". */
bool isDirectory(std::string_view path);

/**
 * True when something exists at exactly this path, without following a final link (a
 * dangling link exists). "*" and "?" are ordinary characters here; "" gives false.
 */
bool pathExists(std::string_view path);

/** The last component of path, trailing "/" ignored ("/a/.b/" gives ".b"). */
std::string_view baseNameOf(std::string_view path);

}  // namespace brevolt
