#include "window/row_drain.h"

#include <iterator>
#include <vector>

#include "window/result_list.h"

namespace brevolt {
namespace {

// About 10-20 ms of sorting and merging on a small machine.
constexpr std::size_t kRowsPerTurn = 8192;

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
  m_whenEmpty = nullptr;
}

void RowDrain::finishThen(std::function<void()> done) {
  m_whenEmpty = std::move(done);
  m_timer.start(0);
}

void RowDrain::turn() {
  moveRows(kRowsPerTurn);
  if (!m_backlog.empty()) {
    m_timer.start(0);  // let pending events in, then go on at once
  } else if (m_whenEmpty) {
    auto done = std::move(m_whenEmpty);
    stop();
    done();
  } else if (m_queue) {
    m_timer.start(m_intervalMs);
  }
}

std::size_t RowDrain::moveRows(std::size_t limit) {
  if (!m_queue) return 0;
  std::vector<RowBatch> fresh = m_queue->takeAll();
  std::move(fresh.begin(), fresh.end(), std::back_inserter(m_backlog));
  std::vector<RowBatch> slice;
  std::size_t moved = 0;
  while (!m_backlog.empty() && moved < limit) {
    moved += m_backlog.front().size();
    slice.push_back(std::move(m_backlog.front()));
    m_backlog.pop_front();
  }
  m_model.appendBatches(slice);
  if (moved) emit rowsAdded(moved);
  return moved;
}

}  // namespace brevolt
