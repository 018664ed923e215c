#pragma once
/**
 * @file row_drain.h
 * Moves rows from a run's queue into the result list on a short timer, so that workers
 * never wait for the window and the window never waits for a worker.
 */

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <functional>

#include "results/row_queue.h"

namespace brevolt {

class ResultModel;

/**
 * Drains a RowQueue into a ResultModel while started. Each turn moves whole batches for
 * a bounded time, so a flood of rows never keeps the window from its events for long; a
 * backlog is worked off in further turns right away. Rows only change hands here (their
 * bytes are copied into the list, or taken over at a stop); sorting happens on the
 * list's helper thread. Window thread only.
 */
class RowDrain final : public QObject {
  Q_OBJECT
 public:
  /** How a run's end treats the rows that have not reached the list. */
  enum class Ending {
    /** Every row reaches the list and is shown in its place before done runs. */
    Complete,
    /**
     * A stop or cancel: every waiting batch reaches the list at once, taken over without
     * copying its bytes, and done runs without waiting for the sorting, which goes on
     * off the window thread.
     */
    Prompt,
  };

  /** model must outlive the drain; intervalMs (at most 100) is the pause between turns. */
  RowDrain(ResultModel& model, int intervalMs, QObject* parent = nullptr);

  /** Starts draining queue (which must outlive the drain or stop()). */
  void start(RowQueue& queue);
  /** Stops draining; rows not yet moved are dropped from the drain (not from the queue). */
  void stop();
  /**
   * For a run's end, once no more rows will be queued: keeps draining in turns as ending
   * says and calls done (once), then stops. Once every queued row is in the list, the
   * model hears that no more come (ResultModel::endOfRows).
   */
  void finishThen(std::function<void()> done, Ending ending = Ending::Complete);

  /**
   * A stop confirmed while the run ends or has ended in another way: from now on the
   * ending is Prompt. No effect before finishThen.
   */
  void endPromptly();

 signals:
  /** Rows reached the list (for progress counts). */
  void rowsAdded(std::size_t count);

 private:
  void turn();
  std::size_t moveRows(qint64 budgetMs);
  void takeQueued();
  void adoptBacklog();
  void complete();

  ResultModel& m_model;
  RowQueue* m_queue = nullptr;
  std::deque<RowBatch> m_backlog;  // taken from the queue, not yet in the list
  std::vector<RowBatch> m_taken;   // empty between turns; its buffer is swapped with the queue's
  std::vector<RowBatch> m_spent;   // in the list, not yet given back to the queue
  std::function<void()> m_whenEmpty;
  Ending m_ending = Ending::Complete;
  int m_intervalMs;
  QTimer m_timer;
};

}  // namespace brevolt
