#pragma once
/**
 * @file search_controller.h
 * The search started by "按钮2": checks, running state, the run on its own threads, rows
 * drained into the list, and the final status.
 */

#include <QObject>

#include <cstdint>
#include <memory>

#include "results/row_queue.h"
#include "window/long_operation.h"

namespace brevolt {

class MainWindow;
class RowDrain;
class SearchRun;
class DirCache;
class RefusedRootsLog;

/** Runs the search of one window. Window thread only. */
class SearchController final : public QObject, public LongOperation {
  Q_OBJECT
 public:
  /** window must outlive the controller (it owns it). */
  explicit SearchController(MainWindow& window);
  /** Asks a running search to stop and joins its threads. */
  ~SearchController() override;

  bool isRunning() const override { return m_running; }
  bool stopRequested() const override;

  /** Handler of "按钮2": start a search, or ask to stop the running one. */
  void onSearchPressed();

  /**
   * Test seam: while held, a run whose threads have ended waits before its finish (it
   * still counts as running, and its rows keep reaching the list); letting go posts the
   * finish of such a run to the event loop.
   */
  void holdFinish(bool held);

  /**
   * Benchmark and test seam: without the cache every directory is read afresh and
   * nothing is kept (a cache held so far stays unused). Takes effect at the next start.
   */
  void setDirCacheEnabled(bool enabled);

 private:
  bool checkSizeBounds();
  void enterRunningState();
  void startRun();
  void finishRun();
  void writeFinalStatus();
  void showProgress();

  MainWindow& m_window;
  RowDrain* m_drain = nullptr;        // child of this
  std::unique_ptr<DirCache> m_cache;  // directories read by this window's searches, in memory only; outlives m_run
  std::unique_ptr<RowQueue> m_queue;  // outlives m_run (declared before it)
  std::unique_ptr<SearchRun> m_run;   // kept until the next start or the end
  std::shared_ptr<RefusedRootsLog> m_refusedRoots;  // filled by the run's launcher thread
  std::int64_t m_startTick = 0;
  bool m_running = false;  // window thread only
  bool m_finishHeld = false;  // window thread only
  bool m_finishDue = false;   // window thread only: the run ended while its finish was held
  bool m_cacheEnabled = true;  // window thread only
};

}  // namespace brevolt
