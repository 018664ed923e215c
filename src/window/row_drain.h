#pragma once
/**
 * @file row_drain.h
 * Moves rows from a run's queue into the result list on a short timer, so that workers
 * never wait for the window and the window never waits for a worker.
 */

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <functional>

#include "results/row_queue.h"

namespace brevolt {

class ResultModel;

/**
 * Drains a RowQueue into a ResultModel while started. Each turn moves a bounded slice of
 * rows, so a flood of rows never keeps the window from its events for long; a backlog
 * is worked off in further turns right away. Window thread only.
 */
class RowDrain final : public QObject {
  Q_OBJECT
 public:
  /** model must outlive the drain; intervalMs (at most 100) is the pause between turns. */
  RowDrain(ResultModel& model, int intervalMs, QObject* parent = nullptr);

  /** Starts draining queue (which must outlive the drain or stop()). */
  void start(RowQueue& queue);
  /** Stops draining; rows not yet moved are dropped from the drain (not from the queue). */
  void stop();
  /**
   * For a run's end, once no more rows will be queued: keeps draining in slices and
   * calls done (once) when everything has reached the list, then stops.
   */
  void finishThen(std::function<void()> done);

 signals:
  /** Rows reached the list (for progress counts). */
  void rowsAdded(std::size_t count);

 private:
  void turn();
  std::size_t moveRows(std::size_t limit);

  ResultModel& m_model;
  RowQueue* m_queue = nullptr;
  std::deque<RowBatch> m_backlog;  // taken from the queue, not yet in the list
  std::function<void()> m_whenEmpty;
  int m_intervalMs;
  QTimer m_timer;
};

}  // namespace brevolt
