#include "results/result_store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>
#include <unordered_map>

#include "results/chunk_supply.h"
#include "results/freeing_thread.h"
#include "results/huge_pages.h"

namespace brevolt {
namespace {

// Chunks are huge pages where the system gives them: one page fault for 2 MiB of rows.
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
// Below this many placed rows a merge costs a few milliseconds: every batch is placed at once.
constexpr std::size_t kSmallIndex = std::size_t{1} << 16;
// Pending rows are placed after this long even when few beside a large index.
constexpr std::int64_t kLongestWaitMs = 1000;
// From this many pending rows on, a blocking read sorts them on two processors at once.
constexpr std::size_t kSortBesideMerge = std::size_t{1} << 14;

// Chunks kept mapped and touched ahead of need, between these bounds as demand goes: at
// most 64 MiB, the rows of a repeat over a cached tree for about a sixth of a second, to
// bridge a supplier held up that long behind the address-space lock.
constexpr std::size_t kLeastReadyChunks = 2;
constexpr std::size_t kMostReadyChunks = 32;

/**
 * Makes room for `count` rows now, if memory allows: room is only a head start, made
 * where mapping cannot hold up the window thread; without it appending grows the block.
 */
template <class Rows>
void reserveIfPossible(Rows& rows, std::size_t count) {
  try {
    rows.reserve(count);
  } catch (const std::bad_alloc&) {
  }
}

/**
 * Sorts rows that are about to be merged into the order: a fact order reads their facts
 * first (a merge runs off the owner's thread, so the reads cost the window nothing).
 */
template <class Rows>
bool sortIncoming(Rows& rows, const RowLess& order, const std::atomic<bool>& giveUp) {
  if (order.key.column == Column::Path) return sortRowRefs(rows.data(), rows.size(), order.key.descending, giveUp);
  return fillRowFacts(rows.data(), rows.size(), *order.facts, giveUp) &&
         sortRowsByFacts(rows.data(), rows.size(), order.key, *order.facts, false, giveUp);
}

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

/**
 * One merge of pending rows into the index, run on its own thread. The owner hands over
 * its inputs and reads the outputs only after `finished`; until then the helper thread
 * alone touches them.
 */
struct ResultStore::Merge {
  RowLess order;
  std::shared_ptr<const FactTable> facts;             // what order reads, kept if the store lets go
  std::shared_ptr<const Rows> base;                   // the index when the merge began
  Rows incoming;                                      // the pending rows, sorted by the helper
  std::size_t incomingCount = 0;                      // for the owner while the helper works
  std::vector<std::shared_ptr<const char[]>> chunks;  // their bytes, kept if the store lets go
  Rows merged;                                         // base and incoming in order
  Rows nextPending;  // empty, with room for the pending rows of the merges to come
  bool failed = false;                                // out of memory: the owner does the work
  std::int64_t startMs = 0;                           // steady clock
  std::atomic<bool> giveUp{false};
  std::atomic<bool> finished{false};
  std::jthread helper;  // last: joined before the rest goes

  void run() noexcept {
    try {
      if (sortIncoming(incoming, order, giveUp) && !base->empty()) {
        gallopMerge(*base, incoming, order, merged, giveUp);
      }
    } catch (...) {
      failed = true;
    }
    // Mapped here, so that the owner's thread need not map while rows pour in: room for
    // half the merged index (the next merge starts at a quarter, and more come while it
    // runs), or twice what this merge took. Only what is filled ever becomes memory.
    if (!giveUp.load(std::memory_order_relaxed)) {
      reserveIfPossible(nextPending, std::max({kSmallIndex, (base->size() + incoming.size()) / 2, 2 * incoming.size()}));
    }
    finished.store(true, std::memory_order_release);
  }
};

/**
 * One sort of the placed rows by a new key, run on its own thread. The owner reads the
 * outputs only after `finished`; until then the helper thread alone touches them.
 */
struct ResultStore::Resort {
  SortKey key;
  bool pathSorted = false;                            // base is in ascending path order
  std::shared_ptr<const FactTable> facts;             // kept if the store lets go
  std::shared_ptr<const Rows> base;                   // the placed rows when the sort began
  std::vector<std::shared_ptr<const char[]>> chunks;  // their bytes, kept if the store lets go
  std::uint32_t slotCount = 0;                        // slots that existed when it began
  std::uint64_t indexVersion = 0;                     // the store's, when it began
  Rows sorted;                                        // base in the new order
  std::vector<std::uint32_t> rowOfSlot;               // new row of each slot of base
  bool failed = false;                                // out of memory: the owner does the work
  std::atomic<bool> giveUp{false};
  std::atomic<bool> finished{false};
  std::jthread helper;  // last: joined before the rest goes

  void run() noexcept {
    try {
      sorted.assign(base->begin(), base->end());
      bool done = false;
      if (key.column == Column::Path) {
        done = sortRowRefs(sorted.data(), sorted.size(), key.descending, giveUp);
      } else {
        done = fillRowFacts(sorted.data(), sorted.size(), *facts, giveUp) &&
               sortRowsByFacts(sorted.data(), sorted.size(), key, *facts, pathSorted, giveUp);
      }
      if (done) {
        // The owner follows tracked rows through this table, at no cost per row.
        rowOfSlot.assign(slotCount, 0);
        for (std::size_t at = 0; at < sorted.size(); ++at) rowOfSlot[sorted[at].slot] = static_cast<std::uint32_t>(at);
      }
    } catch (...) {
      failed = true;
    }
    finished.store(true, std::memory_order_release);
  }
};

ResultStore::ResultStore(SortMode mode)
    : m_mode(mode),
      m_key(modeKey(mode)),
      m_ordered(mode != SortMode::Unsorted),
      m_chunkSupply(std::make_unique<ChunkSupply>(kChunkBytes, kLeastReadyChunks, kMostReadyChunks)),
      m_freeing(std::make_unique<FreeingThread>()) {
  reserveIfPossible(m_pending, kSmallIndex);  // room for a few batches before any worker runs
}

ResultStore::~ResultStore() {
  cancelSort();
  abandonMerge();
}

void ResultStore::freeLater(std::function<void()> garbage) { m_freeing->give(std::move(garbage)); }

ResultStore::Rows& ResultStore::writableRows() {
  ++m_indexVersion;
  if (!m_indexPrivate) {
    m_index = std::make_shared<Rows>(*m_index);
    m_indexPrivate = true;
    m_indexSnapshotted = false;
  }
  return *m_index;
}

ResultStore::Ref ResultStore::storeBytes(std::string_view text) {
  if (text.size() > m_chunkLeft) {
    const std::size_t size = std::max(kChunkBytes, text.size());
    std::shared_ptr<char[]> chunk;
    if (size > kChunkBytes) {
      chunk.reset(new char[size]);
    } else {
      chunk = m_nextChunk ? std::move(m_nextChunk) : m_chunkSupply->take();
    }
    m_chunkFree = chunk.get();
    m_chunkLeft = size;
    m_chunks.emplace_back(std::move(chunk));
  }
  Ref ref{m_chunkFree, static_cast<std::uint32_t>(text.size()), m_facts->add()};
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
  if (!m_ordered) {
    rows.push_back(ref);
    return static_cast<std::int64_t>(rows.size() - 1);
  }
  if (m_key.column != Column::Path) m_facts->fill(ref.slot, text);
  const auto at = rows.insert(std::upper_bound(rows.begin(), rows.end(), ref, order()), ref);
  return static_cast<std::int64_t>(at - rows.begin());
}

void ResultStore::appendRows(const RowBatch& batch) {
  if (batch.empty()) return;
  // While a sort runs, new rows wait for its order.
  const bool pend = m_ordered || m_resort;
  Rows& target = pend ? m_pending : writableRows();
  if (pend && m_pending.empty()) m_pendingSinceMs = steadyMs();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    Ref ref = storeBytes(batch.row(i));
    const RowFacts facts = batch.facts(i);
    if (facts.known()) m_facts->set(ref.slot, facts);
    target.push_back(ref);
  }
}

bool ResultStore::appendRowsOrKeep(RowBatch& batch) {
  if (batch.byteSize() > m_chunkLeft && batch.byteSize() <= kChunkBytes && !m_nextChunk) {
    m_nextChunk = m_chunkSupply->tryTake();
    if (!m_nextChunk) {
      adoptRows(std::move(batch));
      batch = RowBatch();
      return true;
    }
  }
  appendRows(batch);
  return false;
}

const std::shared_ptr<ResultStore::Rows>& ResultStore::newestIndex() const { return m_ready ? m_ready : m_index; }

void ResultStore::adoptRows(RowBatch&& batch) {
  if (batch.empty()) return;
  auto holder = std::make_shared<const RowBatch>(std::move(batch));
  // Shares the batch's ownership; the pointer only has to be one of its bytes.
  m_chunks.emplace_back(holder, holder->row(0).data());
  m_arenaBytes += holder->byteSize();
  const bool pend = m_ordered || m_resort;
  Rows& target = pend ? m_pending : writableRows();
  if (pend && m_pending.empty()) m_pendingSinceMs = steadyMs();
  for (std::size_t i = 0; i < holder->size(); ++i) {
    const std::string_view row = holder->row(i);
    const Ref ref{row.data(), static_cast<std::uint32_t>(row.size()), m_facts->add()};
    const RowFacts facts = holder->facts(i);
    if (facts.known()) m_facts->set(ref.slot, facts);
    target.push_back(ref);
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
  merge->order = order();
  merge->facts = m_facts;
  merge->base = newestIndex();
  if (!m_ready) m_indexPrivate = false;
  merge->incoming.swap(m_pending);
  m_pending.swap(m_spareIncoming);
  merge->merged.swap(m_spareIndex);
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
  const RowLess order = merge->order;
  if (merge->failed) {
    // The helper ran out of memory; the owner tries once more and lets bad_alloc out.
    merge->merged.clear();
    const std::atomic<bool> never{false};
    sortIncoming(merge->incoming, order, never);
    if (!merge->base->empty()) gallopMerge(*merge->base, merge->incoming, order, merge->merged, merge->giveUp);
  }
  m_lastMergeMs = steadyMs() - merge->startMs;
  m_readyCount += merge->incoming.size();
  takePendingRoom(merge->nextPending);
  std::shared_ptr<Rows> replaced = std::move(m_ready);
  if (merge->base->empty()) {
    // Nothing is shown yet, so no shown row has to be followed through this merge.
    m_ready = std::make_shared<Rows>(std::move(merge->incoming));
  } else {
    m_ready = std::make_shared<Rows>(std::move(merge->merged));
    m_readyIncoming.push_back(std::move(merge->incoming));
  }
  // The merge built on the replaced ready rows, which nobody else ever saw.
  merge->base.reset();
  if (replaced) keepSpare(m_spareIndex, std::move(*replaced));
  freeLater([merge = std::shared_ptr<Merge>(std::move(merge)), replaced = std::move(replaced)] {});
}

void ResultStore::keepSpare(Rows& spare, Rows&& rows) {
  if (rows.capacity() == 0) return;
  if (rows.capacity() <= spare.capacity()) {
    freeLater([rows = std::move(rows)] {});
    return;
  }
  rows.clear();
  std::swap(spare, rows);
  freeLater([rows = std::move(rows)] {});
}

void ResultStore::dropSpares() {
  if (m_spareIndex.capacity() == 0 && m_spareIncoming.capacity() == 0) return;
  freeLater([index = std::move(m_spareIndex), incoming = std::move(m_spareIncoming)] {});
  m_spareIndex = Rows();
  m_spareIncoming = Rows();
}

void ResultStore::expectRows(std::size_t rows) {
  reserveIfPossible(m_ordered || m_resort ? m_pending : writableRows(), rows);
}

void ResultStore::takePendingRoom(Rows& room) {
  if (room.capacity() <= m_pending.capacity()) return;
  room.assign(m_pending.begin(), m_pending.end());
  std::swap(room, m_pending);
  keepSpare(m_spareIncoming, std::move(room));
}

std::size_t ResultStore::showReady(std::vector<std::int64_t>* trackedRows) {
  if (!m_ready) return 0;
  // Nothing changes the shown index while merges build on it: all that would, settles first.
  if (trackedRows) {
    const RowLess order = this->order();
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
  // The finished merges have let go of the shown index: unless a snapshot holds it, the
  // store alone does, and its block can take the next merge.
  if (!m_indexSnapshotted) keepSpare(m_spareIndex, std::move(*m_index));
  for (Rows& incoming : m_readyIncoming) keepSpare(m_spareIncoming, std::move(incoming));
  freeLater([old = std::move(m_index)] {});
  ++m_indexVersion;
  m_index = std::move(m_ready);
  m_indexPrivate = false;  // a merge may have built on it
  m_indexSnapshotted = false;
  m_ready.reset();
  m_readyIncoming.clear();
  m_readyCount = 0;
  return placed;
}

void ResultStore::abandonMerge() {
  if (!m_merge) return;
  m_merge->giveUp.store(true, std::memory_order_relaxed);
  // Nobody waits for a sort that no longer matters; it keeps its own bytes alive.
  freeLater([merge = std::shared_ptr<Merge>(std::move(m_merge))] {});
}

std::size_t ResultStore::advance(bool urgent, std::vector<std::int64_t>* trackedRows, bool show) {
  if (m_merge && m_merge->finished.load(std::memory_order_acquire)) finishMerge();
  const std::size_t placed = show ? showReady(trackedRows) : 0;
  // Rows in arrival order wait only for a sort; one given up leaves them for the end, since
  // a merge would put them in path order among rows that are in none.
  if (!m_ordered && !m_resort && !m_pending.empty()) return show ? placed + settle(trackedRows) : placed;
  // While a sort runs, merging in the old order would only make it start again.
  if (!m_merge && !m_resort && !m_pending.empty() && (urgent || mergeDue())) startMerge();
  if (settled()) dropSpares();
  return placed;
}

void ResultStore::sortPendingBesideMerge() {
  // A fact order reads facts while it sorts: its merge does that off this thread.
  if (m_pending.size() < kSortBesideMerge || m_key.column != Column::Path) return;
  const bool descending = m_key.descending;
  const std::atomic<bool> never{false};
  try {
    if (m_merge) {
      sortRowRefs(m_pending.data(), m_pending.size(), descending, never);
      return;
    }
    // No merge to wait for: a thread of its own sorts half the rows while the owner sorts
    // the other half. A merge of the halves costs less than a second merge with the index.
    const std::size_t half = m_pending.size() / 2;
    bool frontSorted = false;
    {
      Ref* front = m_pending.data();
      std::jthread frontSorter([front, half, &frontSorted, descending, &never] {
        try {
          frontSorted = sortRowRefs(front, half, descending, never);
        } catch (const std::bad_alloc&) {
          // Left unsorted: the merge sorts the rows.
        }
      });
      sortRowRefs(m_pending.data() + half, m_pending.size() - half, descending, never);
    }
    if (!frontSorted) return;
    // Into the spare block where it has room: fresh pages cost more than the merge.
    Rows sorted;
    sorted.swap(m_spareIncoming);
    sorted.clear();
    sorted.reserve(m_pending.size());
    const auto middle = m_pending.begin() + static_cast<std::ptrdiff_t>(half);
    std::merge(m_pending.begin(), middle, middle, m_pending.end(), std::back_inserter(sorted), order());
    m_pending.swap(sorted);
    keepSpare(m_spareIncoming, std::move(sorted));
  } catch (const std::exception&) {
    // Out of memory or threads: the rows stay as they were, and their merge sorts them.
  }
}

std::size_t ResultStore::settle(std::vector<std::int64_t>* trackedRows) {
  if (!m_ordered) {
    // Rows in arrival order wait only while a sort runs: they go to the end.
    const std::size_t placed = m_pending.size();
    if (placed > 0) {
      Rows& rows = writableRows();
      rows.insert(rows.end(), m_pending.begin(), m_pending.end());
      m_pending.clear();
    }
    return placed;
  }
  // Sorted already, the pending rows cost their merge one pass of comparisons.
  sortPendingBesideMerge();
  if (m_merge) finishMerge();
  if (!m_pending.empty()) {
    startMerge();
    finishMerge();
  }
  const std::size_t placed = showReady(trackedRows);
  dropSpares();
  return placed;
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

void ResultStore::deleteRows(std::int64_t first, std::int64_t count) {
  settle(nullptr);
  const auto size = static_cast<std::int64_t>(m_index->size());
  const std::int64_t begin = std::max<std::int64_t>(first, 0);
  const std::int64_t end = std::min(size, first + std::max<std::int64_t>(count, 0));
  if (begin >= end) return;
  Rows& rows = writableRows();
  rows.erase(rows.begin() + begin, rows.begin() + end);
}

void ResultStore::clearRows() {
  cancelSort();
  abandonMerge();
  freeLater([index = std::move(m_index), ready = std::move(m_ready), readyIncoming = std::move(m_readyIncoming),
             pending = std::move(m_pending), chunks = std::move(m_chunks), facts = std::move(m_facts)] {});
  m_index = std::make_shared<Rows>();
  m_indexPrivate = true;
  m_indexSnapshotted = false;
  dropSpares();
  m_ready.reset();
  m_readyIncoming.clear();
  m_readyCount = 0;
  m_pending = {};
  reserveIfPossible(m_pending, kSmallIndex);  // room for a few batches before any worker runs
  m_chunks.clear();
  m_chunkFree = nullptr;
  m_chunkLeft = 0;
  m_arenaBytes = 0;
  m_facts = std::make_shared<FactTable>();
  m_key = modeKey(m_mode);
  m_ordered = m_mode != SortMode::Unsorted;
}

void ResultStore::setSortMode(SortMode mode) {
  m_mode = mode;
  clearRows();
}

void ResultStore::sortBy(SortKey key, std::vector<std::int64_t>* trackedRows) {
  cancelSort();
  settle(trackedRows);
  Rows& rows = writableRows();
  // Rows are followed by their slots, which a sort carries along.
  std::unordered_map<std::uint32_t, std::int64_t> trackedSlots;  // slot -> its row after the sort
  std::vector<std::int64_t> slotOfTracked;                        // per tracked entry, or -1
  if (trackedRows) {
    for (const std::int64_t row : *trackedRows) {
      const bool valid = row >= 0 && row < static_cast<std::int64_t>(rows.size());
      const std::uint32_t slot = valid ? rows[static_cast<std::size_t>(row)].slot : 0;
      slotOfTracked.push_back(valid ? std::int64_t{slot} : -1);
      if (valid) trackedSlots.emplace(slot, -1);
    }
  }
  const std::atomic<bool> never{false};
  if (key.column == Column::Path) {
    sortRowRefs(rows.data(), rows.size(), key.descending, never);
  } else {
    fillRowFacts(rows.data(), rows.size(), *m_facts, never);
    const bool pathSorted = m_ordered && m_key == SortKey{Column::Path, false};
    sortRowsByFacts(rows.data(), rows.size(), key, *m_facts, pathSorted, never);
  }
  m_key = key;
  m_ordered = true;
  if (trackedSlots.empty()) return;
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const auto it = trackedSlots.find(rows[at].slot);
    if (it != trackedSlots.end()) it->second = static_cast<std::int64_t>(at);
  }
  for (std::size_t i = 0; i < trackedRows->size(); ++i) {
    (*trackedRows)[i] = slotOfTracked[i] < 0 ? -1 : trackedSlots[static_cast<std::uint32_t>(slotOfTracked[i])];
  }
}

void ResultStore::beginSortBy(SortKey key) {
  cancelSort();
  settle(nullptr);
  startResort(key);
}

void ResultStore::startResort(SortKey key) {
  auto job = std::make_unique<Resort>();
  job->key = key;
  job->pathSorted = m_ordered && m_key == SortKey{Column::Path, false};
  job->facts = m_facts;
  job->base = m_index;
  // The helper reads it: later changes copy it first, and it is never recycled as a spare.
  m_indexPrivate = false;
  m_indexSnapshotted = true;
  job->chunks = m_chunks;
  job->slotCount = m_facts->count();
  job->indexVersion = m_indexVersion;
  Resort* run = job.get();
  job->helper = std::jthread([run] { run->run(); });
  m_resort = std::move(job);
}

ResultStore::SortProgress ResultStore::pollSort() {
  if (!m_resort) return SortProgress::None;
  if (!m_resort->finished.load(std::memory_order_acquire)) return SortProgress::Running;
  if (!m_resort->failed && m_resort->indexVersion != m_indexVersion) {
    // Rows pending now stay so: they are placed in the new order once it is taken in.
    const SortKey key = m_resort->key;
    cancelSort();
    startResort(key);
    return SortProgress::Running;
  }
  return SortProgress::Ready;
}

void ResultStore::takeSorted(std::vector<std::int64_t>* trackedRows) {
  if (!m_resort) return;
  std::unique_ptr<Resort> job = std::move(m_resort);
  job->helper.join();
  if (job->failed || job->indexVersion != m_indexVersion) {
    // Out of memory, or the rows changed: sorted here, bad_alloc let out as sortBy does.
    sortBy(job->key, trackedRows);
    freeLater([job = std::shared_ptr<Resort>(std::move(job))] {});
    return;
  }
  if (trackedRows) {
    for (std::int64_t& row : *trackedRows) {
      if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) continue;
      row = job->rowOfSlot[(*m_index)[static_cast<std::size_t>(row)].slot];
    }
  }
  freeLater([old = std::move(m_index)] {});
  m_index = std::make_shared<Rows>(std::move(job->sorted));
  m_indexPrivate = true;
  m_indexSnapshotted = false;
  ++m_indexVersion;
  m_key = job->key;
  m_ordered = true;
  freeLater([job = std::shared_ptr<Resort>(std::move(job))] {});
}

void ResultStore::cancelSort() {
  if (!m_resort) return;
  m_resort->giveUp.store(true, std::memory_order_relaxed);
  // Nobody waits for a sort that no longer matters; it keeps its own bytes alive.
  freeLater([job = std::shared_ptr<Resort>(std::move(m_resort))] {});
}

RowFacts ResultStore::placedFacts(std::int64_t row) const {
  if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) return {};
  return m_facts->get((*m_index)[static_cast<std::size_t>(row)].slot);
}

std::uint32_t ResultStore::placedSlot(std::int64_t row) const {
  if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) return 0;
  return (*m_index)[static_cast<std::size_t>(row)].slot;
}

RowFacts ResultStore::fillPlacedFacts(std::int64_t row) const {
  if (row < 0 || row >= static_cast<std::int64_t>(m_index->size())) return {};
  const Ref& ref = (*m_index)[static_cast<std::size_t>(row)];
  return m_facts->fill(ref.slot, {ref.data, ref.size});
}

RowSnapshot ResultStore::snapshot() {
  settle(nullptr);
  RowSnapshot snap;
  snap.m_chunks = m_chunks;
  snap.m_rows = m_index;
  snap.m_facts = m_facts;
  snap.m_arenaBytes = m_arenaBytes;
  m_indexPrivate = false;
  m_indexSnapshotted = true;
  return snap;
}

std::size_t ResultStore::memoryUse() const {
  return m_arenaBytes + (m_index->capacity() + m_pending.capacity()) * sizeof(Ref) +
         std::size_t{m_facts->count()} * sizeof(RowFacts);
}

void ResultStore::restoreRows(RowSnapshot rows) {
  clearRows();
  m_chunks = std::move(rows.m_chunks);
  m_arenaBytes = rows.m_arenaBytes;
  // The slots of the restored rows live there; later rows take fresh slots after them.
  if (rows.m_facts) m_facts = std::const_pointer_cast<FactTable>(std::move(rows.m_facts));
  if (rows.m_rows) {
    m_index = std::const_pointer_cast<Rows>(std::move(rows.m_rows));
    // Other snapshots may share this index: never changed in place, never reused as a spare.
    m_indexPrivate = false;
    m_indexSnapshotted = true;
  }
}

void ResultStore::awaitMerge() {
  if (m_merge) finishMerge();
}

bool ResultStore::merging() const { return m_merge && !m_merge->finished.load(std::memory_order_acquire); }

bool ResultStore::forEachRow(const std::function<bool(std::string_view row)>& visit) const {
  // With no merge running, the newest index and the pending rows hold every row.
  for (const Rows* rows : {static_cast<const Rows*>(newestIndex().get()), &m_pending}) {
    for (const Ref& ref : *rows) {
      if (!visit({ref.data, ref.size})) return false;
    }
  }
  return true;
}

void ResultStore::releaseLater(RowSnapshot rows) {
  freeLater([rows = std::move(rows)] {});
}

}  // namespace brevolt
