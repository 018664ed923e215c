#pragma once
/**
 * @file walker.h
 * The directory walk of a search: the files of a directory first (in enumeration order,
 * each matched against the file-name pattern and judged by the rules and the
 * inversion), then each subdirectory completely, in enumeration order.
 *
 * Several workers walk at once. Each keeps its own stack of directories that have been
 * read but whose subdirectories are still to be walked; a worker that has run out of
 * work takes over the oldest pending subdirectories of a busy one, so a lopsided tree
 * keeps every worker busy. Within what one worker walks, a directory's files still come
 * before anything below it.
 *
 * Every directory is opened relative to its parent's descriptor and read once with
 * getdents64; no call is made per file unless a rule needs the file's facts, or the
 * entry is a symbolic link (to learn whether it leads to a directory), or the kernel did
 * not report its type. Links to directories are neither listed nor entered. The stack
 * lives on the heap, so trees thousands of levels deep cost no thread stack, and the
 * number of descriptors a worker keeps open is bounded (frames beyond the bound are
 * closed and reopened by path when their turn comes).
 */

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "results/row_queue.h"
#include "rules/rule_mirror.h"
#include "rules/rules.h"

namespace brevolt {

class DirCacheSession;

/**
 * What every walker of one run reads. The referenced objects must outlive the walk; the
 * snapshot is immutable, the mirror and the stop flag are read at every entry.
 */
struct WalkContext {
  const RuleSnapshot& snapshot;
  const RuleMirror& mirror;
  const std::atomic<bool>& stop;  ///< set: every walk ends before its next directory entry
  /**
   * Asked before a directory is entered, with its path (no trailing "/"); false keeps
   * the walk out of it (other mounts). Empty: every directory may be entered. Called on
   * walker threads, so it must be thread-safe.
   */
  std::function<bool(std::string_view directoryPath)> mayEnter;
  /**
   * The directory cache of this search, or null: every directory is read. With a cache a
   * directory below a work directory whose stamps are unchanged is listed from the cache
   * without being opened; rows and their order are the same. Must outlive the walk.
   */
  DirCacheSession* cache = nullptr;
  /** Every accepted file's size and mtime go with its row (read here if no rule read them). */
  bool listFacts = false;
  /** Told of each file whose content a rule could not read (walker threads); may be null. */
  const std::function<void(std::string_view path, int error)>* onUnreadable = nullptr;
  /**
   * Told about each directory below a work directory's root that could not be opened
   * (unreadable, or the kernel's error), with its path (no trailing "/") and the errno
   * value; the walk goes on without it. A directory that vanished or was replaced by a
   * file meanwhile is not reported. Called on walker threads, possibly at once, so it
   * must be thread-safe and must not throw. Empty: skipped silently.
   */
  std::function<void(std::string_view directoryPath, int error)> onDirectorySkipped{};
};

/**
 * Lists the accepted files that lie directly in the roots (the root-files pass): each
 * root is opened following a link (the user named it), its non-directory entries are
 * matched, judged and, with the inversion applied, added to rows. A root that is no
 * directory is passed over. The pattern is read afresh for every root. Ends at once on
 * a stop. Runs on the calling thread.
 * @param roots directory paths, each ending in "/" (as withTrailingSeparator gives them).
 */
void listRootFiles(const std::vector<Text>& roots, const WalkContext& context, RowCollector& rows);

/**
 * The workers of one walk and their stacks. Slots are numbered 0..slotCount-1; each is
 * run by at most one thread at a time. Any slot may take over pending directories of
 * any other, so a slot that was seeded but never run (its thread could not be started)
 * is still walked by the others.
 *
 * Thread-safety: seed() before any runSlot(); runSlot() concurrently on distinct slots;
 * wake() from any thread.
 */
class WalkPool {
 public:
  /** A pool of slotCount slots (at least 1), every stack empty. */
  WalkPool(const WalkContext& context, std::size_t slotCount);
  ~WalkPool();
  WalkPool(const WalkPool&) = delete;
  WalkPool& operator=(const WalkPool&) = delete;

  std::size_t slotCount() const;

  /**
   * Gives slot the directories to walk, in this order: full paths, no trailing "/".
   * Each is entered without following a link. Only before any slot runs.
   */
  void seed(std::size_t slot, const std::vector<Text>& directories);

  /**
   * Walks slot's share, then takes over pending directories of the other slots until
   * no directory is pending anywhere and no slot is busy, or a stop is seen. Rows go to
   * rows. Never throws: a failure inside (memory) abandons this slot's remaining stack
   * and still ends properly, so the other slots never wait for it.
   */
  void runSlot(std::size_t slot, RowCollector& rows) noexcept;

  /** Wakes slots that wait for work, so that they see a stop. Any thread. */
  void wake();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

/**
 * Walks one directory tree on the calling thread: walkDirectory of the form as one
 * call. directory is a full path without trailing "/", entered without following a link.
 */
void walkDirectory(const Text& directory, const WalkContext& context, RowCollector& rows);

}  // namespace brevolt
