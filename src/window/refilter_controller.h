#pragma once
/**
 * @file refilter_controller.h
 * The re-filter started by 按钮4 "重过滤": checks, confirmation, running state, the run
 * on its own threads, rows drained back into the list, and the final status.
 */

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "results/row_queue.h"
#include "window/long_operation.h"

namespace brevolt {

class MainWindow;
class RefilterRun;
class RowDrain;
struct RuleSnapshot;

/**
 * Runs the re-filter of one window: the rows of the result list are taken out, judged by
 * the current rules on worker threads, and the passing ones come back through a queue
 * that the window drains on a timer. The run has its own stop flag, so the end of a
 * search, export or import never stops it. Window thread only.
 */
class RefilterController final : public QObject, public LongOperation {
  Q_OBJECT
 public:
  /** window must outlive the controller (it owns it). Connects 按钮4 to startRefilter. */
  explicit RefilterController(MainWindow& window);
  /**
   * Asks a running re-filter to stop and joins its threads (they end at their next row);
   * the only place where the window thread waits for them.
   */
  ~RefilterController() override;

  /** True from the press that started a run until its finish has run. */
  bool isRunning() const override { return m_running; }
  /** True once "取消" was pressed during the current run. */
  bool stopRequested() const override { return m_running && m_stopRequested; }

  /**
   * `startRefilter`, handler of 按钮4: while a run goes on, a stop request (no question);
   * otherwise the checks, the confirmation, and the start of a run. Refusals show an
   * error box and change nothing but the size fields after a size error.
   */
  void startRefilter();

  /**
   * Test seam: handed to every run started afterwards (RefilterRun::setBeforeRowHook); it
   * runs on the workers just before each row's stop check and must be thread-safe.
   */
  void setBeforeRowHook(std::function<void(std::size_t row)> hook) { m_beforeRow = std::move(hook); }

 private:
  bool checksPass();
  void enterRunningState();
  void startRun(const RuleSnapshot& snapshot);
  void finishRun();
  void writeFinalStatus();
  void stopAndJoin();

  MainWindow& m_window;
  RowDrain* m_drain = nullptr;         // child of this
  std::unique_ptr<RowQueue> m_queue;   // outlives m_run (declared before it)
  std::unique_ptr<RefilterRun> m_run;  // from the start of a run until its finish
  std::function<void(std::size_t)> m_beforeRow;
  std::int64_t m_startTick = 0;
  bool m_running = false;        // window thread only
  bool m_stopRequested = false;  // window thread only
};

}  // namespace brevolt
