#pragma once
/**
 * @file row_drain.h
 * Moves rows from a run's queue into the result list on a short timer, so that workers
 * never wait for the window and the window never waits for a worker.
 */

#include <QObject>
#include <QTimer>

#include <cstddef>

#include "results/row_queue.h"

namespace brevolt {

class ResultModel;

/**
 * Drains a RowQueue into a ResultModel every interval while started, and once more on
 * drainNow() (a run's finish calls it before writing the final count). Window thread.
 */
class RowDrain final : public QObject {
  Q_OBJECT
 public:
  /** model must outlive the drain; intervalMs is at most 100 by design. */
  RowDrain(ResultModel& model, int intervalMs, QObject* parent = nullptr);

  /** Starts draining queue (which must outlive the drain or stop()). */
  void start(RowQueue& queue);
  /** Stops the timer; rows still queued stay queued. */
  void stop();
  /** Moves everything queued now into the list; returns the number of rows moved. */
  std::size_t drainNow();

 signals:
  /** Rows reached the list (for progress counts). */
  void rowsAdded(std::size_t count);

 private:
  ResultModel& m_model;
  RowQueue* m_queue = nullptr;
  QTimer m_timer;
};

}  // namespace brevolt
