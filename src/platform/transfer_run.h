#pragma once
/**
 * @file transfer_run.h
 * The inside of transferInto (copy_move.h), shared by the files that carry it out:
 * copy_move.cpp (the run and placing entries), copy_tree.cpp (copying a tree),
 * merge_folders.cpp (a folder onto a folder) and remove_moved.cpp (removing what a move
 * copied). Nothing outside them includes it.
 */

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/copy_move.h"
#include "platform/dir_reader.h"

namespace brevolt::transfer {

/** folder + "/" + name, without doubling a trailing "/". */
std::string joinPath(const std::string& folder, const std::string& name);

/** A path cut before its last name. */
struct SplitPath {
  std::string folder;
  std::string name;
};

/** Folder and last name of a path; trailing "/" ignored ("/" itself has no name). */
SplitPath splitPath(std::string path);

/** True when a and b are one file (device and inode). */
inline bool sameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/** True when two stamps are equal to the nanosecond. */
inline bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

/**
 * A hidden name beside `name` that does not exist in dirFd now. A look that fails for
 * another reason (a stale network folder, an I/O error) ends the search too: the step
 * that uses the name then reports the real error, instead of this loop spinning for ever.
 */
std::string freeTemporaryName(int dirFd, std::string_view name, std::string_view purpose);

/** Access and modification times of facts, for futimens / utimensat. */
struct FileTimes {
  explicit FileTimes(const struct stat& facts) : times{facts.st_atim, facts.st_mtim} {}
  timespec times[2];
};

/**
 * An entry named in an open folder, with its full path for messages. A view: the folder
 * descriptor, the name and the path belong to the caller and outlive it.
 */
struct EntryAt {
  int dir;                  ///< the open folder that holds the entry
  const char* name;         ///< its name there, NUL-terminated
  const std::string& path;  ///< its full path, for messages only
};

/** Identity of a copied source entry. */
struct CopiedKey {
  dev_t device;
  ino_t inode;
  bool operator==(const CopiedKey&) const = default;
};

/** Hash of a CopiedKey for the run's sets and maps. */
struct CopiedKeyHash {
  std::size_t operator()(const CopiedKey& key) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.inode) * 1000003u ^ static_cast<std::uint64_t>(key.device));
  }
};

/** The identity of the entry that facts describe. */
inline CopiedKey keyOf(const struct stat& facts) { return CopiedKey{facts.st_dev, facts.st_ino}; }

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
  using Status = TransferResult::Status;

  TransferRun(TransferKind kind, const TransferCallbacks& callbacks, bool forceCopy)
      : m_kind(kind), m_callbacks(callbacks), m_forceCopy(forceCopy) {}

  TransferResult run(const std::string& source, const std::string& targetFolder);

 private:
  using Clock = std::chrono::steady_clock;

  /** One failure or leftover, as the result reports it. */
  struct Problem {
    TransferStep step = TransferStep::None;
    std::string what;
    std::string path;
    int errorNumber = 0;
    bool empty() const { return what.empty(); }
  };

  // copy_move.cpp: the run, placing entries, the outcome
  TransferResult finish(Status status);
  TransferResult fail(TransferStep step, std::string_view what, const std::string& path, int errorNumber);
  TransferResult copySource(const EntryAt& from, const struct stat& facts, const EntryAt& to, bool replacing,
                            bool merging);
  TransferResult copyLinkedFile(const std::string& source, const EntryAt& to, bool replacing, bool merging);
  TransferResult moveLink(const EntryAt& from, const struct stat& entry, const struct stat* led, int targetDir,
                          bool replacing);
  int placeEntry(int fromDir, const char* fromName, int toDir, const char* toName, bool replacing);
  int swapIntoPlace(int fromDir, const char* fromName, int toDir, const char* toName);
  TransferResult copyThenPlace(const EntryAt& from, const struct stat& facts, const EntryAt& to, bool replacing);
  bool copyIntoPlace(const EntryAt& from, const struct stat& facts, const EntryAt& to, bool replacing);
  void removeTemporary(const EntryAt& temporary);
  bool readNames(int dirFd, std::vector<std::string>& names);
  bool reportProgress(bool force);
  bool setFailure(TransferStep step, std::string_view what, const std::string& path, int errorNumber);
  void clearFailure() { m_failure = {}; }
  void noteLeftOver(TransferStep step, std::string_view what, const std::string& path, int errorNumber,
                    std::uint64_t count = 1);

  // merge_folders.cpp: a folder onto an existing folder of the same name
  TransferResult mergeMove(const EntryAt& from, const struct stat& facts, const EntryAt& to);
  bool mergeCopy(const EntryAt& from, const EntryAt& to);
  void mergeRename(const EntryAt& from, const EntryAt& to);
  void moveChildByCopy(const EntryAt& from, const struct stat& facts, const EntryAt& to, bool replacing);

  // copy_tree.cpp: measuring and copying a tree
  bool measureSource(const EntryAt& from, const struct stat& facts, int targetDir, const std::string& targetFolder);
  bool measure(int dirFd, const char* name, const struct stat& facts, const struct stat& into);
  bool copyEntry(const EntryAt& from, const struct stat& facts, const EntryAt& to);
  bool copyFile(const EntryAt& from, const struct stat& facts, const EntryAt& to);
  bool copyData(int in, int out, const std::string& fromPath, const std::string& toPath);
  bool copyDirectory(const EntryAt& from, const struct stat& facts, const EntryAt& to);
  bool copyLink(const EntryAt& from, const struct stat& facts, const EntryAt& to);
  bool readLink(int dirFd, const char* name, const struct stat& facts, std::string& text);
  bool copySpecial(const struct stat& facts, const EntryAt& to);
  void keepOwnerAndMode(int fd, const struct stat& facts);

  // remove_moved.cpp: what a move removes once its copy stands
  TransferResult afterCopy(const EntryAt& source);
  bool findMountPoint(const EntryAt& entry, std::string& mountPoint);
  bool removeTree(const EntryAt& entry);
  void keepMountPoint(const std::string& path, std::uint64_t count = 1);
  void removeCopied(const EntryAt& entry);
  void removeCopiedName(const EntryAt& entry, const struct stat& facts);
  void noteCopied(const struct stat& facts);
  SinceCopied sinceCopied(const struct stat& facts) const;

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

}  // namespace brevolt::transfer
