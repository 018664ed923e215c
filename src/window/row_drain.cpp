#include "window/row_drain.h"

#include <iterator>
#include <vector>

#include "window/result_list.h"

namespace brevolt {
namespace {

// Copying rows costs tens of nanoseconds each: a turn moves many thousands.
constexpr qint64 kTurnBudgetMs = 15;

}  // namespace

RowDrain::RowDrain(ResultModel& model, int intervalMs, QObject* parent)
    : QObject(parent), m_model(model), m_intervalMs(intervalMs) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &RowDrain::turn);
}

void RowDrain::start(RowQueue& queue) {
  m_queue = &queue;
  m_backlog.clear();
  m_whenEmpty = nullptr;
  m_timer.start(m_intervalMs);
}

void RowDrain::stop() {
  m_timer.stop();
  m_queue = nullptr;
  m_backlog.clear();
  m_taken.clear();
  m_spent.clear();
  m_whenEmpty = nullptr;
}

void RowDrain::finishThen(std::function<void()> done, Ending ending) {
  m_whenEmpty = std::move(done);
  m_ending = ending;
  m_timer.start(0);
}

void RowDrain::endPromptly() {
  if (!m_whenEmpty || m_ending == Ending::Prompt) return;
  m_ending = Ending::Prompt;
  m_timer.start(0);
}

void RowDrain::turn() {
  if (m_whenEmpty && m_ending == Ending::Prompt) {
    // However large the backlog, it reaches the list in one go: references only.
    adoptBacklog();
    m_model.endOfRows();
    m_model.hurry();
    complete();
    return;
  }
  moveRows(kTurnBudgetMs);
  if (!m_backlog.empty()) {
    m_timer.start(0);  // let pending events in, then go on at once
  } else if (m_whenEmpty) {
    m_model.endOfRows();
    if (!m_model.allShown()) {
      m_model.hurry();
      m_timer.start(5);  // the last rows are being sorted off this thread
      return;
    }
    complete();
  } else if (m_queue) {
    m_timer.start(m_intervalMs);
  }
}

void RowDrain::complete() {
  auto done = std::move(m_whenEmpty);
  // Every producer has ended: their memory can go without waiting for anyone.
  if (m_queue) m_queue->dropSpares();
  stop();
  done();
}

void RowDrain::takeQueued() {
  if (!m_queue) return;
  if (m_whenEmpty) {
    // The producers have ended: nobody holds the lock for long, and nothing may stay behind.
    m_taken = m_queue->takeAll();
  } else if (!m_queue->tryTakeAll(m_taken)) {
    return;  // a producer holds the queue this instant: the next turn takes it
  }
  std::move(m_taken.begin(), m_taken.end(), std::back_inserter(m_backlog));
  m_taken.clear();
}

void RowDrain::adoptBacklog() {
  takeQueued();
  std::size_t count = 0;
  std::vector<RowBatch> batches;
  batches.reserve(m_backlog.size());
  for (RowBatch& batch : m_backlog) {
    count += batch.size();
    batches.push_back(std::move(batch));
  }
  m_backlog.clear();
  m_model.adoptBatches(std::move(batches));
  if (count) emit rowsAdded(count);
}

std::size_t RowDrain::moveRows(qint64 budgetMs) {
  takeQueued();
  QElapsedTimer clock;
  clock.start();
  std::size_t moved = 0;
  // Whole batches only: a batch is in the list entirely or not at all.
  do {
    if (m_backlog.empty()) break;
    RowBatch batch = std::move(m_backlog.front());
    m_backlog.pop_front();
    moved += batch.size();
    m_model.appendBatch(batch);  // kept by the list, it comes back empty
    m_spent.push_back(std::move(batch));
  } while (clock.elapsed() < budgetMs);
  // Spent batches go back to the workers, never freed here while they run (see tryRecycle).
  if (m_queue && !m_spent.empty()) m_queue->tryRecycle(m_spent);
  if (moved) emit rowsAdded(moved);
  return moved;
}

}  // namespace brevolt
