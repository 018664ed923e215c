#include "results/result_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace brevolt {
namespace {

// Chunks are huge pages where the system gives them: one page fault for 2 MiB of rows.
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
// Below this many placed rows a merge costs a few milliseconds: every batch is placed at once.
constexpr std::size_t kSmallIndex = std::size_t{1} << 16;
// Pending rows are placed after this long even when few beside a large index.
constexpr std::int64_t kLongestWaitMs = 1000;
// How many rows a merge places between two looks at its give-up flag.
constexpr std::size_t kRowsBetweenLooks = std::size_t{1} << 16;

inline unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Index blocks from this size on are worth huge pages.
constexpr std::size_t kHugeIndexBytes = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundToHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

/**
 * Maps bytes (rounded up to whole huge pages) aligned to a huge page and asks for huge
 * pages (a hint; small pages serve without them). Mapped memory goes back to the system
 * when unmapped, wherever the heap stands. Throws std::bad_alloc.
 */
void* mapHuge(std::size_t bytes) {
  const std::size_t size = roundToHugePages(bytes);
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  if (const std::size_t tail = start + size + kHugePage - (aligned + size)) munmap(reinterpret_cast<void*>(aligned + size), tail);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmapHuge(void* block, std::size_t bytes) noexcept { munmap(block, roundToHugePages(bytes)); }

/** A chunk of arena bytes; throws std::bad_alloc. */
std::shared_ptr<char[]> newChunk(std::size_t size) {
  if (size != kChunkBytes) return std::shared_ptr<char[]>(new char[size]);
  return std::shared_ptr<char[]>(static_cast<char*>(mapHuge(kChunkBytes)), [](char* p) { unmapHuge(p, kChunkBytes); });
}

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/** Index of the first byte where two 8-byte words differ (they must differ). */
std::size_t firstDifferentByte(std::uint64_t x, std::uint64_t y) {
  const std::uint64_t diff = x ^ y;
  if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(diff)) / 8;
  return static_cast<std::size_t>(std::countl_zero(diff)) / 8;
}

/**
 * 8 bytes of a text from offset `from`, ASCII letters folded, as a big-endian number
 * padded with zero bytes: when the keys of two texts from offset 0 differ, they order
 * the texts as compareRowTexts does; so do those from offset 8 when the first are equal.
 */
std::uint64_t foldedKey(const char* data, std::size_t size, std::size_t from) {
  std::uint64_t key = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    key <<= 8;
    if (i < size) key |= foldAscii(static_cast<unsigned char>(data[i]));
  }
  return key;
}

/**
 * std::merge(rows, pending) for a few pending rows into many: each pending row finds its
 * place by galloping from the previous one, so the cost is about log(rows / pending)
 * comparisons a pending row plus one block copy of the rows, not a comparison per row.
 * Returns false, leaving merged incomplete, once giveUp is set.
 */
template <typename Rows, typename Less>
bool gallopMerge(const Rows& rows, const Rows& pending, Less less, Rows& merged,
                 const std::atomic<bool>& giveUp) {
  merged.clear();
  merged.reserve(rows.size() + pending.size());
  auto from = rows.begin();
  std::size_t sinceLook = 0;
  for (const auto& p : pending) {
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
    sinceLook += static_cast<std::size_t>(at - from) + 1;
    merged.insert(merged.end(), from, at);
    merged.push_back(p);
    from = at;
    if (sinceLook >= kRowsBetweenLooks) {
      sinceLook = 0;
      if (giveUp.load(std::memory_order_relaxed)) return false;
    }
  }
  merged.insert(merged.end(), from, rows.end());
  return true;
}

}  // namespace

void* allocateIndexBytes(std::size_t bytes) {
  if (bytes < kHugeIndexBytes) return ::operator new(bytes);
  return mapHuge(bytes);
}

void freeIndexBytes(void* block, std::size_t bytes) noexcept {
  if (bytes < kHugeIndexBytes) {
    ::operator delete(block);
  } else {
    unmapHuge(block, bytes);
  }
}

int compareRowTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  std::size_t i = 0;
  while (i < n) {
    // Paths share long prefixes: equal bytes are skipped a word at a time.
    while (i + 8 <= n) {
      const std::uint64_t x = load64(pa + i);
      const std::uint64_t y = load64(pb + i);
      if (x != y) {
        i += firstDifferentByte(x, y);
        break;
      }
      i += 8;
    }
    while (i < n && pa[i] == pb[i]) ++i;
    if (i == n) break;
    const unsigned char fa = foldAscii(pa[i]);
    const unsigned char fb = foldAscii(pb[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
    ++i;  // the same letter in another case: the rest decides first
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal but for letter case: the bytes decide, so the order is total.
  const int raw = n == 0 ? 0 : std::memcmp(pa, pb, n);
  return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

namespace {

/** The order of a sorted mode over row references. */
struct RowOrder {
  bool descending;
  template <typename Ref>
  bool operator()(const Ref& a, const Ref& b) const {
    const int c = compareRowTexts({a.data, a.size}, {b.data, b.size});
    return descending ? c > 0 : c < 0;
  }
};

/**
 * Sorts rows by their folded first bytes first, held beside each reference, so that
 * most comparisons read no row text (which lies scattered over the arena).
 */
template <typename Rows>
void sortRows(Rows& rows, RowOrder order) {
  using Ref = typename Rows::value_type;
  struct Keyed {
    std::uint64_t head;  // folded bytes 0..7
    std::uint64_t next;  // folded bytes 8..15
    Ref ref;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  for (const Ref& r : rows) keyed.push_back({foldedKey(r.data, r.size, 0), foldedKey(r.data, r.size, 8), r});
  std::sort(keyed.begin(), keyed.end(), [order](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return order.descending ? a.head > b.head : a.head < b.head;
    if (a.next != b.next) return order.descending ? a.next > b.next : a.next < b.next;
    return order(a.ref, b.ref);
  });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].ref;
}

}  // namespace

/**
 * One merge of pending rows into the index, run on its own thread. The owner hands over
 * its inputs and reads the outputs only after `finished`; until then the helper thread
 * alone touches them.
 */
struct ResultStore::Merge {
  RowOrder order{false};
  std::shared_ptr<const Rows> base;                   // the index when the merge began
  Rows incoming;                                      // the pending rows, sorted by the helper
  std::size_t incomingCount = 0;                      // for the owner while the helper works
  std::vector<std::shared_ptr<const char[]>> chunks;  // their bytes, kept if the store lets go
  Rows merged;                                         // base and incoming in order
  bool failed = false;                                // out of memory: the owner does the work
  std::int64_t startMs = 0;                           // steady clock
  std::atomic<bool> giveUp{false};
  std::atomic<bool> finished{false};
  std::jthread helper;  // last: joined before the rest goes

  void run() noexcept {
    try {
      sortRows(incoming, order);
      if (!base->empty() && !giveUp.load(std::memory_order_relaxed)) gallopMerge(*base, incoming, order, merged, giveUp);
    } catch (...) {
      failed = true;
    }
    finished.store(true, std::memory_order_release);
  }
};

ResultStore::ResultStore(SortMode mode) : m_mode(mode) {}

ResultStore::~ResultStore() {
  abandonMerge();
  m_retired.reset();
}

/** One thread that frees what it was given, and says when it is done. */
struct ResultStore::Freeing {
  std::atomic<bool> done{false};
  std::jthread thread;  // last: joined before `done` goes
};

void ResultStore::freeLater(std::function<void()> garbage) {
  // Those that have ended are joined at once; none is waited for.
  std::erase_if(m_freeing, [](const std::unique_ptr<Freeing>& f) { return f->done.load(std::memory_order_acquire); });
  auto freeing = std::make_unique<Freeing>();
  Freeing* self = freeing.get();
  // The function owns what it frees; destroying it on the thread frees the memory there.
  freeing->thread = std::jthread([self, g = std::move(garbage)]() mutable {
    g = nullptr;
    self->done.store(true, std::memory_order_release);
  });
  m_freeing.push_back(std::move(freeing));
}

ResultStore::Rows& ResultStore::writableRows() {
  if (m_index.use_count() > 1) m_index = std::make_shared<Rows>(*m_index);
  return *m_index;
}

ResultStore::Ref ResultStore::storeBytes(std::string_view text) {
  if (text.size() > m_chunkLeft) {
    const std::size_t size = std::max(kChunkBytes, text.size());
    std::shared_ptr<char[]> chunk = newChunk(size);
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

std::size_t ResultStore::unplacedCount() const {
  return m_pending.size() + m_readyCount + (m_merge ? m_merge->incomingCount : 0);
}

std::int64_t ResultStore::appendRow(std::string_view text) {
  settle(nullptr);
  const Ref ref = storeBytes(text);
  Rows& rows = writableRows();
  if (m_mode == SortMode::Unsorted) {
    rows.push_back(ref);
    return static_cast<std::int64_t>(rows.size() - 1);
  }
  const auto at = rows.insert(std::upper_bound(rows.begin(), rows.end(), ref, RowOrder{m_mode == SortMode::Descending}), ref);
  return static_cast<std::int64_t>(at - rows.begin());
}

void ResultStore::appendRows(const RowBatch& batch) {
  if (batch.empty()) return;
  if (m_mode == SortMode::Unsorted) {
    Rows& rows = writableRows();
    for (std::size_t i = 0; i < batch.size(); ++i) rows.push_back(storeBytes(batch.row(i)));
    return;
  }
  if (m_pending.empty()) m_pendingSinceMs = steadyMs();
  for (std::size_t i = 0; i < batch.size(); ++i) m_pending.push_back(storeBytes(batch.row(i)));
}

const std::shared_ptr<ResultStore::Rows>& ResultStore::newestIndex() const { return m_ready ? m_ready : m_index; }

void ResultStore::adoptRows(RowBatch&& batch) {
  if (batch.empty()) return;
  auto holder = std::make_shared<const RowBatch>(std::move(batch));
  // Shares the batch's ownership; the pointer only has to be one of its bytes.
  m_chunks.emplace_back(holder, holder->row(0).data());
  m_arenaBytes += holder->byteSize();
  Rows& target = m_mode == SortMode::Unsorted ? writableRows() : m_pending;
  if (m_mode != SortMode::Unsorted && m_pending.empty()) m_pendingSinceMs = steadyMs();
  for (std::size_t i = 0; i < holder->size(); ++i) {
    const std::string_view row = holder->row(i);
    target.push_back(Ref{row.data(), row.size()});
  }
}

bool ResultStore::mergeDue() const {
  // Merging only when the pending rows are a good part of the index makes the index grow
  // geometrically, so all merges together cost about one sort.
  // Rows that trickle in are placed after a while, but the helper sorts at most a fifth
  // of the time for them.
  const std::size_t indexed = newestIndex()->size();
  return indexed < kSmallIndex || m_pending.size() * 4 >= indexed ||
         steadyMs() - m_pendingSinceMs >= std::max(kLongestWaitMs, 4 * m_lastMergeMs);
}

void ResultStore::startMerge() {
  auto merge = std::make_unique<Merge>();
  merge->order = RowOrder{m_mode == SortMode::Descending};
  merge->base = newestIndex();
  merge->incoming.swap(m_pending);
  merge->incomingCount = merge->incoming.size();
  merge->chunks = m_chunks;
  merge->startMs = steadyMs();
  Merge* job = merge.get();
  merge->helper = std::jthread([job] { job->run(); });
  m_merge = std::move(merge);
}

void ResultStore::finishMerge() {
  std::unique_ptr<Merge> merge = std::move(m_merge);
  merge->helper.join();
  const RowOrder order = merge->order;
  if (merge->failed) {
    // The helper ran out of memory; the owner tries once more and lets bad_alloc out.
    merge->merged.clear();
    sortRows(merge->incoming, order);
    if (!merge->base->empty()) gallopMerge(*merge->base, merge->incoming, order, merge->merged, merge->giveUp);
  }
  m_lastMergeMs = steadyMs() - merge->startMs;
  m_readyCount += merge->incoming.size();
  if (merge->base->empty()) {
    // Nothing is shown yet, so no shown row has to be followed through this merge.
    m_ready = std::make_shared<Rows>(std::move(merge->incoming));
  } else {
    m_ready = std::make_shared<Rows>(std::move(merge->merged));
    m_readyIncoming.push_back(std::move(merge->incoming));
  }
  // The merge still holds its base: an index nobody shows any more is freed with it.
  freeLater([merge = std::shared_ptr<Merge>(std::move(merge))] {});
}

std::size_t ResultStore::showReady(std::vector<std::int64_t>* trackedRows) {
  if (!m_ready) return 0;
  // Nothing changes the shown index while merges build on it: all that would, settles first.
  if (trackedRows) {
    const RowOrder order{m_mode == SortMode::Descending};
    for (auto& row : *trackedRows) {
      if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) continue;
      // Each merge put before a shown row the incoming rows that order strictly before it.
      const Ref& at = (*m_index)[static_cast<std::size_t>(row)];
      std::int64_t moved = 0;
      for (const Rows& incoming : m_readyIncoming) moved += std::lower_bound(incoming.begin(), incoming.end(), at, order) - incoming.begin();
      row += moved;
    }
  }
  const std::size_t placed = m_readyCount;
  freeLater([old = std::move(m_index), incoming = std::move(m_readyIncoming)] {});
  m_index = std::move(m_ready);
  m_ready.reset();
  m_readyIncoming.clear();
  m_readyCount = 0;
  return placed;
}

void ResultStore::abandonMerge() {
  if (!m_merge) return;
  m_merge->giveUp.store(true, std::memory_order_relaxed);
  // Nobody waits for a sort that no longer matters; it keeps its own bytes alive. An older
  // one, given up long before, has ended by now or soon will.
  m_retired = std::move(m_merge);
}

std::size_t ResultStore::advance(bool urgent, std::vector<std::int64_t>* trackedRows, bool show) {
  if (m_retired && m_retired->finished.load(std::memory_order_acquire)) m_retired.reset();
  if (m_merge && m_merge->finished.load(std::memory_order_acquire)) finishMerge();
  const std::size_t placed = show ? showReady(trackedRows) : 0;
  if (!m_merge && !m_pending.empty() && (urgent || mergeDue())) startMerge();
  return placed;
}

std::size_t ResultStore::settle(std::vector<std::int64_t>* trackedRows) {
  if (m_merge) finishMerge();
  if (!m_pending.empty()) {
    startMerge();
    finishMerge();
  }
  return showReady(trackedRows);
}

std::string_view ResultStore::placedRow(std::int64_t row) const {
  if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) return {};
  const Ref& ref = (*m_index)[static_cast<std::size_t>(row)];
  return {ref.data, ref.size};
}

std::string_view ResultStore::rowView(std::int64_t row) {
  settle(nullptr);
  return placedRow(row);
}

void ResultStore::deleteRow(std::int64_t row) {
  settle(nullptr);
  if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) return;
  Rows& rows = writableRows();
  rows.erase(rows.begin() + row);
}

void ResultStore::clearRows() {
  abandonMerge();
  freeLater([index = std::move(m_index), ready = std::move(m_ready), readyIncoming = std::move(m_readyIncoming),
             pending = std::move(m_pending), chunks = std::move(m_chunks)] {});
  m_index = std::make_shared<Rows>();
  m_ready.reset();
  m_readyIncoming.clear();
  m_readyCount = 0;
  m_pending = {};
  m_chunks.clear();
  m_chunkFree = nullptr;
  m_chunkLeft = 0;
  m_arenaBytes = 0;
}

void ResultStore::setSortMode(SortMode mode) {
  clearRows();
  m_mode = mode;
}

RowSnapshot ResultStore::snapshot() {
  settle(nullptr);
  RowSnapshot snap;
  snap.m_chunks = m_chunks;
  snap.m_rows = m_index;
  return snap;
}

std::size_t ResultStore::memoryUse() const {
  return m_arenaBytes + (m_index->capacity() + m_pending.capacity()) * sizeof(Ref);
}

}  // namespace brevolt
