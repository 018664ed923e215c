#pragma once
/**
 * @file search_run.h
 * One search run: gathering the work directories, dividing them over the workers,
 * the root-files pass, the walk, and the end of the run.
 */

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/text.h"
#include "results/row_queue.h"
#include "common/workers.h"
#include "rules/rule_mirror.h"
#include "rules/rules.h"

namespace brevolt {

class DirCache;

/** The most workers a run divides its work directories over. */
inline constexpr std::size_t kMaxSearchWorkers = kMaxWorkers;

/** What a search run needs besides the live rule controls. */
struct SearchSettings {
  /** The roots as split from the roots text (raw: "~" not expanded, no trailing "/" added). */
  std::vector<Text> roots;
  /** The roots are the mounted volumes: the walk stays on each volume (enters no other mount). */
  bool volumeSearch = false;
  /** Rule parameters fixed for this run. */
  RuleSnapshot snapshot;
  /** Workers over the work directories, 1..20 (other values are brought into that range). */
  int maxWorkers = static_cast<int>(kMaxSearchWorkers);
  /**
   * Nice value (0..19) for the run's threads. A window sets it so that twenty busy
   * walkers on a small machine cannot starve the thread that draws the window.
   */
  int threadNiceness = 0;
  /**
   * Told about each root that cannot be searched (missing, not a directory, unreadable),
   * with the root as given and an errno value; the other roots are searched all the
   * same. Called on the run's launcher thread before any worker starts; must not
   * throw; may be empty.
   */
  std::function<void(const Text& root, int error)> onRootRefused;
  /**
   * Told of each file whose content the "包含文字" rule could not read (its path and
   * errno). Called on walker threads, at once from several: must be thread-safe and must
   * not throw; may be empty.
   */
  std::function<void(std::string_view path, int error)> onUnreadableFile;
  /**
   * Told about each directory below the roots that could not be opened, with its path
   * and an errno value (WalkContext::onDirectorySkipped). Called on the run's worker
   * threads, possibly at once: must be thread-safe and must not throw. Empty: such
   * directories are skipped silently (the window).
   */
  std::function<void(std::string_view directoryPath, int error)> onDirectorySkipped;
  /**
   * The directory cache the walk reads through and fills, or null for none. Shared with
   * other runs (one at a time or at once); must outlive the run.
   */
  DirCache* cache = nullptr;
  /** Hand each row's size and modification time over with it (read on the workers). */
  bool listFacts = false;
};

/**
 * How count work directories are divided over at most maxWorkers workers: with count at
 * most maxWorkers one directory each; otherwise maxWorkers contiguous shares in index
 * order, the first (count mod maxWorkers) of them one directory larger
 * (chunkRemainder), the others count div maxWorkers (chunkSize).
 * @return one (first index, number of directories) pair per worker, 0-based; empty for 0.
 */
std::vector<std::pair<std::size_t, std::size_t>> partitionWorkDirs(std::size_t count,
                                                                   std::size_t maxWorkers = kMaxSearchWorkers);

/**
 * A search run. It owns its threads: one launcher, which resolves the roots (each
 * directory walked once, however many roots lead to it), gathers the work directories,
 * starts the workers and then lists the roots' own files (the root-files thread), and
 * up to 20 workers that walk the work directories and take over each other's pending
 * subdirectories. Accepted paths go to `out` in batches, through one RowCollector per
 * thread.
 *
 * A worker thread that cannot be started leaves its share pending in the pool: the
 * other workers take it over, and the root-files thread does too once its own pass is
 * done, so the run still walks everything and ends. If even the launcher cannot be
 * started, start() runs the end of the run (onFinished) on the caller's thread at once.
 *
 * Thread-safety: construct, start() and destroy on one thread (the window's);
 * requestStop(), isFinished() and stopRequested() from any thread.
 */
class SearchRun {
 public:
  /**
   * @param mirror the live rule controls, read at every directory and file; must outlive the run.
   * @param out receives the rows; must outlive the run.
   * @param onFinished called exactly once, on the last of the run's threads to end, after
   *        every row of the run has been pushed to out. It must not throw and must not
   *        destroy this run (post to the window thread instead).
   */
  SearchRun(SearchSettings settings, const RuleMirror& mirror, RowQueue& out, std::function<void()> onFinished);

  /** Requests a stop and joins every thread of the run (never call it from onFinished). */
  ~SearchRun();

  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  /**
   * Starts the run and returns at once; even the gathering of the work directories
   * happens on the run's threads. Call at most once.
   */
  void start();

  /**
   * Asks the run to end: every walk stops before its next directory entry, also while
   * the work directories are still being gathered. Any thread; idempotent.
   */
  void requestStop();

  /** True once a stop has been requested. Any thread. */
  bool stopRequested() const { return m_stop.load(); }

  /**
   * True once the run has ended: every thread has walked its last entry and pushed its
   * last row. Set just before onFinished is called. Any thread.
   */
  bool isFinished() const { return m_finished.load(); }

 private:
  void launcherBody();
  void workerBody(std::size_t slot);
  bool startWorker(std::size_t slot);
  void threadEnded();
  bool mayEnter(std::string_view directoryPath) const;
  bool mayEnterLocation(std::string_view location) const;
  std::vector<Text> rootsToWalk();
  static void lowerThisThreadsPriority(int niceness);

  struct Shared;
  SearchSettings m_settings;
  const RuleMirror& m_mirror;
  RowQueue& m_out;
  std::function<void()> m_onFinished;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_finished{false};
  std::atomic<int> m_liveThreads{0};  // threads of the run that have not ended yet
  std::unique_ptr<Shared> m_shared;   // the mount table, the roots' locations and the walk pool
  std::thread m_launcher;
  std::vector<std::thread> m_workers;  // written by the launcher; read after it is joined
};

}  // namespace brevolt
