#include "results/result_store.h"

#include <algorithm>
#include <cstring>

namespace brevolt {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

inline unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

/**
 * std::merge(rows, pending) for a few pending rows into many: each pending row finds its
 * place by galloping from the previous one, so the cost is about log(rows / pending)
 * comparisons a pending row plus one block copy of the rows, not a comparison per row.
 */
template <typename Ref, typename Less>
void gallopMerge(const std::vector<Ref>& rows, const std::vector<Ref>& pending, Less less, std::vector<Ref>& merged) {
  merged.clear();
  merged.reserve(rows.size() + pending.size());
  auto from = rows.begin();
  for (const Ref& p : pending) {
    // First row that p orders strictly before (rows equal to p stay in front, as in std::merge).
    std::size_t step = 1;
    auto low = from;
    auto high = from;
    while (high != rows.end() && !less(p, *high)) {
      low = high;
      const auto left = static_cast<std::size_t>(rows.end() - high);
      high += static_cast<std::ptrdiff_t>(std::min(step, left));
      step *= 2;
    }
    const auto at = std::upper_bound(low, high, p, less);
    merged.insert(merged.end(), from, at);
    merged.push_back(p);
    from = at;
  }
  merged.insert(merged.end(), from, rows.end());
}

}  // namespace

int compareRowTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  for (std::size_t i = 0; i < n; ++i) {
    if (pa[i] == pb[i]) continue;
    const unsigned char fa = foldAscii(pa[i]);
    const unsigned char fb = foldAscii(pb[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal but for letter case: the bytes decide, so the order is total.
  const int raw = n == 0 ? 0 : std::memcmp(pa, pb, n);
  return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

ResultStore::ResultStore(SortMode mode) : m_mode(mode) {}

std::vector<ResultStore::Ref>& ResultStore::writableRows() const {
  if (m_index.use_count() > 1) m_index = std::make_shared<std::vector<Ref>>(*m_index);
  return *m_index;
}

ResultStore::Ref ResultStore::storeBytes(std::string_view text) {
  if (text.size() > m_chunkLeft) {
    const std::size_t size = std::max(kChunkBytes, text.size());
    std::shared_ptr<char[]> chunk(new char[size]);
    m_chunkFree = chunk.get();
    m_chunkLeft = size;
    m_chunks.emplace_back(std::move(chunk));
  }
  Ref ref{m_chunkFree, text.size()};
  if (!text.empty()) std::memcpy(m_chunkFree, text.data(), text.size());
  m_chunkFree += text.size();
  m_chunkLeft -= text.size();
  m_arenaBytes += text.size();
  return ref;
}

bool ResultStore::before(const Ref& a, const Ref& b) const {
  const int c = compareRowTexts({a.data, a.size}, {b.data, b.size});
  return m_mode == SortMode::Descending ? c > 0 : c < 0;
}

std::int64_t ResultStore::appendRow(std::string_view text) {
  const Ref ref = storeBytes(text);
  std::vector<Ref>& rows = writableRows();
  if (m_mode == SortMode::Unsorted) {
    rows.push_back(ref);
    return static_cast<std::int64_t>(rows.size() - 1);
  }
  mergePending(nullptr);
  std::vector<Ref>& sorted = writableRows();
  auto at = std::upper_bound(sorted.begin(), sorted.end(), ref,
                             [this](const Ref& x, const Ref& y) { return before(x, y); });
  at = sorted.insert(at, ref);
  return static_cast<std::int64_t>(at - sorted.begin());
}

void ResultStore::appendRows(const RowBatch& batch) {
  if (batch.empty()) return;
  auto& target = m_mode == SortMode::Unsorted ? writableRows() : m_pending;
  const std::size_t first = target.size();
  for (std::size_t i = 0; i < batch.size(); ++i) target.push_back(storeBytes(batch.row(i)));
  if (m_mode == SortMode::Unsorted) return;
  // Sorted modes: the batch is sorted while its bytes are still in cache, then merged
  // with equal-sized neighbours (like a binary counter), so a stream of batches costs
  // about one merge sort in all and every merge reads its runs front to back.
  auto less = [this](const Ref& x, const Ref& y) { return before(x, y); };
  std::sort(m_pending.begin() + static_cast<std::ptrdiff_t>(first), m_pending.end(), less);
  m_runStarts.push_back(first);
  while (m_runStarts.size() >= 2) {
    const std::size_t top = m_runStarts.back();
    const std::size_t below = m_runStarts[m_runStarts.size() - 2];
    if (top - below > m_pending.size() - top) break;
    std::inplace_merge(m_pending.begin() + static_cast<std::ptrdiff_t>(below),
                       m_pending.begin() + static_cast<std::ptrdiff_t>(top), m_pending.end(), less);
    m_runStarts.pop_back();
  }
}

void ResultStore::mergePending(std::vector<std::int64_t>* trackedRows) const {
  if (m_pending.empty()) return;
  auto less = [this](const Ref& x, const Ref& y) { return before(x, y); };
  while (m_runStarts.size() >= 2) {
    const std::size_t top = m_runStarts.back();
    std::inplace_merge(m_pending.begin() + static_cast<std::ptrdiff_t>(m_runStarts[m_runStarts.size() - 2]),
                       m_pending.begin() + static_cast<std::ptrdiff_t>(top), m_pending.end(), less);
    m_runStarts.pop_back();
  }
  m_runStarts.clear();
  if (trackedRows) {
    for (auto& row : *trackedRows) {
      if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) continue;
      // std::merge takes a pending row first only when it orders strictly before.
      row += std::lower_bound(m_pending.begin(), m_pending.end(), (*m_index)[row], less) - m_pending.begin();
    }
  }
  if (m_index->empty()) {
    writableRows().swap(m_pending);
  } else {
    // Merging into a kept buffer and swapping spares the page faults of fresh memory;
    // an index that a snapshot shares is left to it.
    gallopMerge(*m_index, m_pending, less, m_mergeBuffer);
    if (m_index.use_count() > 1) {
      m_index = std::make_shared<std::vector<Ref>>(std::move(m_mergeBuffer));
      m_mergeBuffer = {};
    } else {
      m_index->swap(m_mergeBuffer);
    }
  }
  m_pending.clear();
}

std::size_t ResultStore::settle(std::vector<std::int64_t>* trackedRows) {
  const std::size_t count = m_pending.size();
  mergePending(trackedRows);
  return count;
}

std::string_view ResultStore::rowView(std::int64_t row) const {
  mergePending(nullptr);
  if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) return {};
  return {(*m_index)[row].data, (*m_index)[row].size};
}

void ResultStore::deleteRow(std::int64_t row) {
  mergePending(nullptr);
  if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) return;
  std::vector<Ref>& rows = writableRows();
  rows.erase(rows.begin() + row);
}

void ResultStore::clearRows() {
  m_index = std::make_shared<std::vector<Ref>>();
  m_pending = {};
  m_mergeBuffer = {};
  m_runStarts.clear();
  m_chunks.clear();
  m_chunkFree = nullptr;
  m_chunkLeft = 0;
  m_arenaBytes = 0;
}

void ResultStore::setSortMode(SortMode mode) {
  clearRows();
  m_mode = mode;
}

RowSnapshot ResultStore::snapshot() const {
  mergePending(nullptr);
  RowSnapshot snap;
  snap.m_chunks = m_chunks;
  snap.m_rows = m_index;
  return snap;
}

std::size_t ResultStore::memoryUse() const {
  return m_arenaBytes + (m_index->capacity() + m_pending.capacity() + m_mergeBuffer.capacity()) * sizeof(Ref);
}

}  // namespace brevolt
