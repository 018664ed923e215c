#include "results/fact_fill.h"

#include <algorithm>
#include <system_error>

namespace brevolt {
namespace {

// Small enough that both processors finish together, large enough that taking one costs nothing.
constexpr std::size_t kChunkRows = 4096;

}  // namespace

FactFill::FactFill(RowSnapshot rows, std::size_t workers) : m_rows(std::move(rows)) {
  workers = std::max<std::size_t>(workers, 1);
  m_running.store(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      m_running.fetch_sub(workers - i);
      if (i == 0) {
        // No thread at all: the owner reads the facts itself.
        m_running.fetch_add(1);
        work();
      }
      break;
    }
  }
}

FactFill::~FactFill() {
  cancel();
  m_workers.clear();
}

void FactFill::work() noexcept {
  const RowRef* refs = m_rows.refs();
  const std::size_t total = m_rows.size();
  if (refs && m_rows.factTable()) {
    for (;;) {
      const std::size_t first = m_next.fetch_add(kChunkRows, std::memory_order_relaxed);
      if (first >= total) break;
      const std::size_t count = std::min(kChunkRows, total - first);
      if (!fillRowFacts(refs + first, count, *m_rows.factTable(), m_giveUp, &m_done)) break;
    }
  }
  m_running.fetch_sub(1, std::memory_order_release);
}

}  // namespace brevolt
