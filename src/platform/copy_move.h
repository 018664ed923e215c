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

/** The step a failure or a leftover concerns, so that a caller can word it. */
enum class TransferStep {
  None,
  Find,         ///< the source (or the file its link leads to) cannot be found or read
  OpenFolder,   ///< a folder cannot be opened
  Open,         ///< an entry of the source cannot be opened
  Create,       ///< an entry cannot be made in the target (or one of another kind is in the way)
  Read,         ///< reading the source failed
  Write,        ///< writing or flushing the copy failed
  Move,         ///< renaming the source into the folder failed
  Remove,       ///< removing (part of) a moved source failed, or a replaced entry stays
  Changed,      ///< an entry of a moved source appeared or changed after it was copied: kept
  IntoItself,   ///< a folder would go into itself or one of its subfolders
  HoldsSource,  ///< the entry to replace holds the source
  HoldsMount,   ///< the entry to replace is or holds a mount point (the path names it)
  Mount,        ///< kept because of a mount point (the path names it): no removal enters one
};

/** How a transfer ended. */
struct TransferResult {
  enum class Status {
    Done,        ///< the entry now stands under `target` (a moved source is gone)
    Unchanged,   ///< source and target are the same file (its own folder, a hard link, a
                 ///< bind mount, or a link that leads to the target): nothing was done
    Skipped,     ///< the user declined to replace the existing target; nothing changed
    Cancelled,   ///< the progress callback said stop; nothing changed, except that the
                 ///< entries a merge of folders had already placed stay placed
    Failed,      ///< see `error`; the source is whole and the target as it was, except
                 ///< the entries a merge of folders had already placed
    Incomplete,  ///< everything that could go went, but `leftOver` entries did not: a
                 ///< move left them in the source (both places hold data), a merge did not
                 ///< copy them (an entry of another kind stands in the way), or a removal
                 ///< stopped short of a mount point (step Mount); `step` and `problemPath`
                 ///< name the first of them
  };
  Status status = Status::Failed;
  /** Where the entry goes: the folder joined with the source's name. */
  std::string target;
  /**
   * For Failed and Incomplete: what failed, naming the path and the system's reason
   * ("cannot open /a/b: No such file or directory"). For Done: empty, or a note about a
   * leftover that could not be cleaned up. Otherwise empty.
   */
  std::string error;
  /** The step that `error` describes (None when `error` is empty). */
  TransferStep step = TransferStep::None;
  /** The path that `error` concerns. */
  std::string problemPath;
  /** The errno behind `error`; 0 when the system gave none (an entry not copied). */
  int errorNumber = 0;
  /** For Incomplete: how many entries of the source did not go. */
  std::uint64_t leftOver = 0;
};

/**
 * Copies or moves `source` (a file, a symbolic link, a special file or a whole
 * directory) into the folder `targetFolder`, under the source's own name.
 *
 * - A move is a rename when source and folder are on one file system; otherwise (or
 *   with forceCopyThenRemove) a copy that is complete and flushed to disk, after which
 *   the source is removed: only the entries that were copied and have not changed since
 *   (same device, inode, size, modification and change time; a vanished entry counts as
 *   removed); the rest stays beside its copy and is reported (Incomplete, step Changed).
 * - A copy is built under a hidden temporary name in the folder and renamed into place
 *   only when complete, so a cancel or error leaves no partial entry and the existing
 *   target (if any) intact; replacing happens by that final rename.
 * - A folder onto an existing folder of the same name (after askReplace said Replace)
 *   merges: each source file replaces the target's file of that name, new entries are
 *   added, and everything else in the target stays; an entry of another kind in the way
 *   (a folder where the source has a file, or the reverse) is left alone on both sides.
 * - A symbolic link given as `source` stands for the file it leads to: a copy copies
 *   that file (or folder) under the link's name. A move moves the link itself, which
 *   must still lead to the same file afterwards: a relative link whose text would not,
 *   from the folder, is written there with the file's absolute path.
 * - Directories go whole, recursively; links inside them are copied as links; permission
 *   bits (set-id bits only for moves), modification and access times are kept; owners
 *   are kept on moves where the system allows it. Hard links inside a copied tree become
 *   separate files; extended attributes are not copied.
 * - A directory cannot go into itself or one of its subdirectories, also where a bind
 *   mount shows the folder outside it (Failed, step IntoItself, before anything is made),
 *   and an existing target that holds the source cannot be replaced (step HoldsSource).
 * - No removal enters a mount point (a bind mount of the same file system included), as
 *   `rm --one-file-system` leaves them: a target that is or holds one is not replaced (Failed,
 *   step HoldsMount, naming it, before anything changes; a merge deletes nothing of the
 *   target and may fill a mounted folder); a moved source keeps its mount points, and a
 *   file whose other name in a merge is a mount point is no second hard link of it
 *   (Incomplete, step Mount, naming the mount point).
 *
 * Blocking; runs entirely on the calling thread, which may be any thread. Uses no
 * state outside its arguments.
 */
TransferResult transferInto(TransferKind kind, const std::string& source, const std::string& targetFolder,
                            const TransferCallbacks& callbacks, bool forceCopyThenRemove = false);

}  // namespace brevolt
