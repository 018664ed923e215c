#include "window/row_drain.h"

#include "window/result_list.h"

namespace brevolt {

RowDrain::RowDrain(ResultModel& model, int intervalMs, QObject* parent) : QObject(parent), m_model(model) {
  m_timer.setInterval(intervalMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { drainNow(); });
}

void RowDrain::start(RowQueue& queue) {
  m_queue = &queue;
  m_timer.start();
}

void RowDrain::stop() {
  m_timer.stop();
  m_queue = nullptr;
}

std::size_t RowDrain::drainNow() {
  if (!m_queue) return 0;
  const std::vector<RowBatch> batches = m_queue->takeAll();
  std::size_t moved = 0;
  for (const RowBatch& batch : batches) moved += batch.size();
  m_model.appendBatches(batches);
  if (moved) emit rowsAdded(moved);
  return moved;
}

}  // namespace brevolt
