#pragma once
/**
 * @file result_store.h
 * The result list's rows: millions of paths in a byte arena with an index, in the
 * list's sort order.
 */

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "results/huge_pages.h"
#include "results/row_batch.h"
#include "results/row_facts.h"
#include "results/row_sort.h"

namespace brevolt {

class ChunkSupply;
class FreeingThread;

/** Order of the result list by path (the window maps its sort selector's items to these). */
enum class SortMode : int { Unsorted = 0, Ascending = 1, Descending = 2 };

/**
 * The rows as they stood at one moment, independent of later changes to the store
 * (appends, deletes, clears, sort changes). Cheap to take: it shares the store's
 * immutable byte chunks and copies only the index. Safe to read from any thread once
 * taken.
 */
class RowSnapshot {
 public:
  std::size_t size() const { return m_rows ? m_rows->size() : 0; }
  std::string_view row(std::size_t i) const { return {(*m_rows)[i].data, (*m_rows)[i].size}; }
  /** The facts of row i as known when read (unknown ones are not read here). */
  RowFacts facts(std::size_t i) const { return m_facts ? m_facts->get((*m_rows)[i].slot) : RowFacts{}; }
  /** The rows' references, for the fact fill (valid while the snapshot lives). */
  const RowRef* refs() const { return m_rows ? m_rows->data() : nullptr; }
  /** The table the rows' facts live in (shared with the store; slots may be filled from any thread). */
  const std::shared_ptr<const FactTable>& factTable() const { return m_facts; }

 private:
  friend class ResultStore;
  using Ref = RowRef;
  std::vector<std::shared_ptr<const char[]>> m_chunks;
  using Rows = std::vector<Ref, IndexAllocator<Ref>>;
  std::shared_ptr<const Rows> m_rows;  // shared with the store until it changes
  std::shared_ptr<const FactTable> m_facts;  // the store's, when taken
  std::size_t m_arenaBytes = 0;        // bytes of the rows, as the store counted them
};

/**
 * Store of the result rows. Rows are kept as raw bytes in append-only chunks; the index
 * holds them in the current order. In the sorted modes appended rows wait as pending
 * rows; a helper thread sorts them and merges them with the index into a new index,
 * which the owner swaps in with advance(). The index is never changed in place while a
 * merge reads it, so what has been placed stays readable (placedRow) at every moment.
 * The blocking reads (rowView, snapshot, deleteRow...) place every pending row first.
 *
 * Not thread-safe: one owner thread (the window's). Row numbers are 0-based; -1 is no
 * row. The helper thread touches nothing but the merge it was given; clearRows and
 * setSortMode tell a running one to give up and never wait for it (it ends on a thread
 * of its own); the destructor joins it.
 */
class ResultStore {
 public:
  explicit ResultStore(SortMode mode = SortMode::Ascending);
  /** Waits for a merge in progress (it is told to give up first). */
  ~ResultStore();
  ResultStore(const ResultStore&) = delete;
  ResultStore& operator=(const ResultStore&) = delete;

  /**
   * Adds one row. In the unsorted mode it goes to the end; in the sorted modes to its
   * place in the order, after rows that compare equal (pending rows are placed first).
   * @return the index of the new row.
   */
  std::int64_t appendRow(std::string_view text);

  /**
   * Adds every row of a batch (unsorted: in batch order at the end, placed at once;
   * sorted: pending until a merge places them). Copies the bytes; the batch may be reused.
   */
  void appendRows(const RowBatch& batch);

  /**
   * Adds every row of a batch without copying its bytes: the store keeps the batch (its
   * unused capacity too) as long as one of its rows is held. For a large backlog that
   * must reach the list at once; otherwise as appendRows.
   */
  void adoptRows(RowBatch&& batch);

  /**
   * As appendRows, except when the batch needs a fresh chunk and none is ready: making
   * one would map memory on this thread, which can wait long for the address-space lock
   * while workers run. The batch itself is then kept as by adoptRows and left empty.
   * @return true when the batch was kept.
   */
  bool appendRowsOrKeep(RowBatch& batch);

  /**
   * Makes room now for `rows` rows to come, so that appending them maps no memory while
   * the workers that find them run (a repeated run expects as many as it cleared). Out of
   * memory, nothing happens.
   */
  void expectRows(std::size_t rows);

  /**
   * Without blocking: takes in a finished merge and starts the next one when it is due
   * (always when urgent, otherwise when the pending rows are many beside the index or
   * have waited long). show: the merged rows become the placed ones; otherwise they wait
   * (readable by nobody) while the next merge builds on them, so the helper need not
   * wait for the owner to show its work. Every entry of trackedRows (a placed row index,
   * or -1) is replaced by that row's index after the merged rows were shown.
   * @return the number of rows newly placed (0 when the placed rows did not change).
   */
  std::size_t advance(bool urgent, std::vector<std::int64_t>* trackedRows = nullptr, bool show = true);

  /** True when every row is placed: nothing pending, no merge running, nothing unshown. */
  bool settled() const { return m_pending.empty() && !m_merge && !m_ready; }

  /**
   * Places every pending row, waiting for a merge in progress. Tracked rows as in
   * advance(). @return the number of rows that were newly placed.
   */
  std::size_t settle(std::vector<std::int64_t>* trackedRows = nullptr);

  /** Number of rows, pending ones and those being merged included. */
  std::int64_t rowCount() const { return static_cast<std::int64_t>(m_index->size() + unplacedCount()); }

  /** Number of rows in their places (readable without waiting). */
  std::int64_t placedCount() const { return static_cast<std::int64_t>(m_index->size()); }

  /** Text of a placed row, without placing pending ones; empty for an index out of range. */
  std::string_view placedRow(std::int64_t row) const;

  /** Text of a row (places pending rows first); empty for an index that names no row. */
  std::string_view rowView(std::int64_t row);
  std::string rowText(std::int64_t row) { return std::string(rowView(row)); }

  /** Removes one row (places pending rows first); later rows move up. No effect out of range. */
  void deleteRow(std::int64_t row);

  /**
   * Removes the rows first .. first + count - 1 in one move of the later ones (places
   * pending rows first). The part of the range out of bounds is ignored.
   */
  void deleteRows(std::int64_t first, std::int64_t count);

  /** Removes every row and frees their bytes (unless a snapshot still holds them). */
  void clearRows();

  /** The current mode. */
  SortMode sortMode() const { return m_mode; }

  /** Changes the mode; this discards every row and ends a column sort. */
  void setSortMode(SortMode mode);

  /**
   * The order of the rows: the mode's (path ascending or descending) until sortBy
   * chose another. Unsorted mode without sortBy keeps arrival order (ordered() false).
   */
  SortKey sortKey() const { return m_key; }
  /** True when rows are kept in the order of sortKey(), false in arrival order. */
  bool ordered() const { return m_ordered; }
  /** True when the rows are in the mode's own order (no column sort since the last clear). */
  bool inModeOrder() const { return m_mode != SortMode::Unsorted && m_key == modeKey(m_mode); }
  /** The key a sorted mode orders by (path, its direction). */
  static SortKey modeKey(SortMode mode) { return {Column::Path, mode == SortMode::Descending}; }

  /**
   * Re-orders every row by key in place (pending rows placed first) and keeps that
   * order for rows that come later, until the next clear. Facts still unknown are read
   * here, on this thread: fill them first (FactFill) for a large list. Rows of equal
   * value stay in ascending path order. Every entry of trackedRows (a row index, or -1)
   * is replaced by that row's index after the sort.
   */
  void sortBy(SortKey key, std::vector<std::int64_t>* trackedRows = nullptr);

  /**
   * As sortBy, but the sort runs on a helper thread: pending rows are placed first (as
   * settle), then the placed rows keep their order and stay readable until takeSorted()
   * swaps the sorted ones in. Rows that come meanwhile wait unplaced and are then placed
   * in the new order. A running sort is replaced; clearRows, setSortMode, restoreRows
   * and sortBy end it without waiting.
   */
  void beginSortBy(SortKey key);
  /** The state of the sort begun by beginSortBy. */
  enum class SortProgress { None, Running, Ready };
  /**
   * Without blocking. Ready: takeSorted() applies the sort now. A sort that finished over
   * placed rows that changed since (deleted, or pending rows placed in the old order by
   * a blocking read) starts again over the rows as they stand, and stays Running.
   */
  SortProgress pollSort();
  /**
   * Makes a Ready sort's order the placed one without copying rows (waits for it when
   * still running; redoes it here when the helper ran out of memory). Tracked rows as in
   * sortBy, at a cost of their number alone. No effect without a sort.
   */
  void takeSorted(std::vector<std::int64_t>* trackedRows = nullptr);
  /** Ends the sort begun by beginSortBy, without waiting: the order stays as it is. */
  void cancelSort();

  /** The facts of a placed row as known now (unknown ones are not read). */
  RowFacts placedFacts(std::int64_t row) const;
  /** The fact slot of a placed row (its place in factTable()); 0 for an index out of range. */
  std::uint32_t placedSlot(std::int64_t row) const;
  /** The facts of a placed row, read from the disk where unknown. Kept for later reads. */
  RowFacts fillPlacedFacts(std::int64_t row) const;
  /** The table of facts of the rows (for a fill on other threads; shared, never moves). */
  std::shared_ptr<const FactTable> factTable() const { return m_facts; }

  /** The rows as they stand now, pending ones placed first; see RowSnapshot. */
  RowSnapshot snapshot();

  /** Bytes held by rows and index (for benchmarks and diagnostics). */
  std::size_t memoryUse() const;

  /**
   * Replaces every row by those of `rows`, in their order, sharing their bytes and index:
   * nothing is copied or sorted (rows listed again that equal rows kept from before).
   * `rows` must be a snapshot of a store in this sort mode. What is replaced goes as in
   * clearRows.
   */
  void restoreRows(RowSnapshot rows);

  /** Takes in a merge in progress, waiting for it; starts none and shows nothing. */
  void awaitMerge();

  /** True while the helper thread is still merging (awaitMerge would wait). */
  bool merging() const;

  /**
   * Calls visit with every row, pending ones included, in no set order, until it returns
   * false. Needs no merge in progress (awaitMerge). Changes nothing, so another thread
   * may call it while the owner only reads the store (placedRow, counts) and starts no
   * merge (advance, settle).
   * @return false when visit stopped the walk.
   */
  bool forEachRow(const std::function<bool(std::string_view row)>& visit) const;

  /** Lets go of a snapshot on a freeing thread: unmapping its blocks may take long. */
  void releaseLater(RowSnapshot rows);

 private:
  using Ref = RowSnapshot::Ref;
  using Rows = RowSnapshot::Rows;
  struct Merge;
  struct Resort;

  Ref storeBytes(std::string_view text);
  /** Starts the helper of beginSortBy over the placed rows as they stand. */
  void startResort(SortKey key);
  /** The order merges and searches place rows in now. */
  RowLess order() const { return RowLess{m_key, m_facts.get()}; }
  /** A new row's slot, with the batch's facts where it carries them. */
  std::uint32_t newSlot(const RowBatch& batch, std::size_t i);
  std::size_t unplacedCount() const;
  bool mergeDue() const;
  void startMerge();
  /**
   * Before a blocking read waits for merges: sorts the pending rows on the owner's thread
   * while the helper finishes its merge, or else on two threads at once, so that two
   * processors share the wait. Sorted already, they cost their merge one pass.
   */
  void sortPendingBesideMerge();
  /** Waits for the running merge (if it has not ended) and keeps its result ready. */
  void finishMerge();
  /** Makes the ready rows the placed ones, following trackedRows. @return rows newly placed. */
  std::size_t showReady(std::vector<std::int64_t>* trackedRows);
  /** The index the next merge builds on: the ready one, or else the placed one. */
  const std::shared_ptr<Rows>& newestIndex() const;
  /**
   * Keeps the block of rows that the store alone holds as `spare` for a later merge (the
   * larger of the two; the other is freed): a block reused needs no fresh pages, which
   * the system must first zero.
   */
  void keepSpare(Rows& spare, Rows&& rows);
  /** Frees the spare blocks (once every row is placed, nothing needs them). */
  void dropSpares();
  /** Moves the pending rows into `room` when it is the larger block (a merge made it off this thread). */
  void takePendingRoom(Rows& room);
  /** Tells a running merge to give up and lets it end on a freeing thread: nobody waits for it. */
  void abandonMerge();
  /**
   * Frees what `garbage` holds on the store's freeing thread: unmapping gigabytes takes long, and
   * a given-up merge is joined there.
   */
  void freeLater(std::function<void()> garbage);
  /**
   * The index, copied first unless the store alone has held it since it was made. Judged
   * from what the store handed out, not from a reference count, which another thread
   * may drop without ordering its last reads before the owner's writes.
   */
  Rows& writableRows();

  SortMode m_mode;
  SortKey m_key;          // the order of the placed rows (see sortKey)
  bool m_ordered = true;  // false: rows in arrival order (Unsorted without a column sort)
  std::shared_ptr<FactTable> m_facts = std::make_shared<FactTable>();  // by slot; shared with snapshots and merges
  std::unique_ptr<ChunkSupply> m_chunkSupply;  // the arena's fresh chunks
  std::vector<std::shared_ptr<const char[]>> m_chunks;
  std::shared_ptr<char[]> m_nextChunk;  // a ready chunk taken for the next row that does not fit
  char* m_chunkFree = nullptr;  // next free byte of the newest chunk
  std::size_t m_chunkLeft = 0;  // bytes left in it
  std::size_t m_arenaBytes = 0;

  // The placed rows; shared with snapshots and a running merge, so never changed in place
  // once handed out (copied first).
  std::shared_ptr<Rows> m_index = std::make_shared<Rows>();
  bool m_indexPrivate = true;  // m_index was made by the owner and never handed out since
  bool m_indexSnapshotted = false;  // m_index was handed to a snapshot or a sort's helper
  Rows m_pending;  // sorted modes: appended, not yet given to a merge
  std::shared_ptr<Rows> m_ready;      // merged but not yet shown; the next merge builds on it
  std::vector<Rows> m_readyIncoming;  // the sorted incoming rows of each merge since the shown index
  std::size_t m_readyCount = 0;       // rows in m_ready that the shown index lacks
  Rows m_spareIndex;     // empty, with room: the block of an index nobody holds, for the next merge
  Rows m_spareIncoming;  // empty, with room: the block of merged pending rows, for the next pending ones
  std::int64_t m_pendingSinceMs = 0;  // steady clock, when the oldest pending row came
  std::int64_t m_lastMergeMs = 0;     // how long the last merge took, start to take-in
  std::unique_ptr<Merge> m_merge;     // the merge running on the helper thread, if any
  std::unique_ptr<Resort> m_resort;   // the sort begun by beginSortBy, if any
  std::uint64_t m_indexVersion = 0;   // counts changes to the placed rows (a sort taken in must match)
  std::unique_ptr<FreeingThread> m_freeing;  // frees cleared rows and replaced indexes; last: it goes first
};

}  // namespace brevolt
