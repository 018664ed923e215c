#pragma once
/**
 * @file copy_move.h
 * Copying and moving one file or directory into a folder, keeping its name, so that no
 * outcome (cancel, error, full disk, vanished source) loses or damages data.
 */

#include <cstdint>
#include <functional>
#include <string>

namespace brevolt {

/** Which file action runs. */
enum class TransferKind { Copy, Move };

/** The user's answer to "an entry of that name exists in the folder: replace it?". */
enum class ReplaceAnswer { Replace, Skip };

/**
 * How a transfer talks to its caller. Both are called on the thread that runs
 * transferInto(); either may be empty.
 */
struct TransferCallbacks {
  /**
   * Asked once, before anything changes, when the folder already holds a different entry
   * of the same name (argument: its path). Empty: Skip (nothing is replaced unasked).
   */
  std::function<ReplaceAnswer(const std::string& existingTarget)> askReplace;

  /**
   * Progress in bytes of file data copied (done) of the total measured beforehand
   * (total grows if files grow meanwhile; both 0 for an empty file). Called once with
   * done 0 before the first byte, then about every 100 ms while data is copied (when
   * 100 ms have passed, at the end of the running chunk of at most 4 MiB, or of the
   * running directory entry), and once at the end with done == total. Not called at all
   * for a move that is a rename. Return false to cancel; a cancel at the final call
   * comes too late and changes nothing.
   */
  std::function<bool(std::uint64_t done, std::uint64_t total)> progress;
};

/** How a transfer ended. */
struct TransferResult {
  enum class Status {
    Done,       ///< the entry now stands under `target` (a moved source is gone)
    Unchanged,  ///< source and target are the same entry (its own folder, a hard link or
                ///< a bind mount of it): nothing was done; a moved row stays
    Skipped,    ///< the user declined to replace the existing target; nothing changed
    Cancelled,  ///< the progress callback said stop; nothing changed
    Failed,     ///< see `error`; the existing target and the source are as they were,
                ///< except when `error` says the source could not be removed after a
                ///< complete copy (then both exist)
  };
  Status status = Status::Failed;
  /** Where the entry goes: the folder joined with the source's name. */
  std::string target;
  /**
   * For Failed: what failed, naming the path and the system's reason ("cannot open
   * /a/b: No such file or directory"). For Done: empty, or a note about a leftover
   * that could not be cleaned up. Otherwise empty.
   */
  std::string error;
};

/**
 * Copies or moves `source` (a file, a symbolic link, a special file or a whole
 * directory) into the folder `targetFolder`, under the source's own name.
 *
 * - A move is a rename when source and folder are on one file system; otherwise (or
 *   with forceCopyThenRemove) a copy that is complete and flushed to disk, after which
 *   the source is removed.
 * - A copy is built under a hidden temporary name in the folder and renamed into place
 *   only when complete, so a cancel or error leaves no partial entry and the existing
 *   target (if any) intact; replacing happens by that final rename.
 * - Directories go whole, recursively; symbolic links are copied as links; permission
 *   bits (set-id bits only for moves), modification and access times are kept; owners
 *   are kept on moves where the system allows it. Hard links inside a copied tree become
 *   separate files; extended attributes are not copied.
 * - A directory cannot go into itself or one of its subdirectories, and an existing
 *   target that holds the source cannot be replaced (both Failed with EINVAL).
 *
 * Blocking; runs entirely on the calling thread, which may be any thread. Uses no
 * state outside its arguments.
 */
TransferResult transferInto(TransferKind kind, const std::string& source, const std::string& targetFolder,
                            const TransferCallbacks& callbacks, bool forceCopyThenRemove = false);

}  // namespace brevolt
