#pragma once
/**
 * @file result_store.h
 * The result list's rows: millions of paths in a byte arena with an index, in the
 * list's sort order.
 */

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "results/row_batch.h"

namespace brevolt {

/** Order of the result list; the values are the items of the sort selector. */
enum class SortMode : int { Unsorted = 0, Ascending = 1, Descending = 2 };

/**
 * Order of two row texts in ascending mode: ASCII letters compared without case, then,
 * between texts equal that way, byte by byte. A total order that needs no locale.
 * @return negative, 0 or positive like memcmp.
 */
int compareRowTexts(std::string_view a, std::string_view b);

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

 private:
  friend class ResultStore;
  struct Ref {
    const char* data;
    std::size_t size;
  };
  std::vector<std::shared_ptr<const char[]>> m_chunks;
  std::shared_ptr<const std::vector<Ref>> m_rows;  // shared with the store until it changes
};

/**
 * Store of the result rows. Rows are kept as raw bytes in append-only chunks; the index
 * holds them in the current order. In the sorted modes appended batches are sorted and
 * merged lazily (on the next read), so a stream of batches costs about one sort in all.
 *
 * Not thread-safe: the window thread owns it. Row numbers are 0-based; -1 is no row.
 */
class ResultStore {
 public:
  explicit ResultStore(SortMode mode = SortMode::Ascending);

  /**
   * Adds one row. In the unsorted mode it goes to the end; in the sorted modes to its
   * place in the order, after rows that compare equal.
   * @return the index of the new row.
   */
  std::int64_t appendRow(std::string_view text);

  /** Adds every row of a batch (unsorted: in batch order at the end). */
  void appendRows(const RowBatch& batch);

  /**
   * Puts rows appended since the last read into their places. Reads do this
   * themselves; call it explicitly to learn where rows moved: every entry of
   * trackedRows (a row index before, or -1) is replaced by that row's index after.
   * @return the number of rows that were merged in.
   */
  std::size_t settle(std::vector<std::int64_t>* trackedRows = nullptr);

  /** Number of rows, pending ones included. */
  std::int64_t rowCount() const { return static_cast<std::int64_t>(m_index->size() + m_pending.size()); }

  /** Text of a row; empty for an index that names no row (-1 and rowCount() included). */
  std::string_view rowView(std::int64_t row) const;
  std::string rowText(std::int64_t row) const { return std::string(rowView(row)); }

  /** Removes one row; the later rows move up. No effect for an index that names no row. */
  void deleteRow(std::int64_t row);

  /** Removes every row and frees their bytes (unless a snapshot still holds them). */
  void clearRows();

  /** The current mode. */
  SortMode sortMode() const { return m_mode; }

  /** Changes the mode; this discards every row. */
  void setSortMode(SortMode mode);

  /** The rows as they stand now; see RowSnapshot. */
  RowSnapshot snapshot() const;

  /** Bytes held by rows and index (for benchmarks and diagnostics). */
  std::size_t memoryUse() const;

 private:
  using Ref = RowSnapshot::Ref;

  Ref storeBytes(std::string_view text);
  bool before(const Ref& a, const Ref& b) const;
  void mergePending(std::vector<std::int64_t>* trackedRows) const;

  SortMode m_mode;
  std::vector<std::shared_ptr<const char[]>> m_chunks;
  char* m_chunkFree = nullptr;     // next free byte of the newest chunk
  std::size_t m_chunkLeft = 0;     // bytes left in it
  std::size_t m_arenaBytes = 0;
  /** The index, copied first if a snapshot still shares it. */
  std::vector<Ref>& writableRows() const;

  // Reads merge pending rows in; the store stays logically const while they do.
  // The index is shared with snapshots and copied on the first change after one.
  mutable std::shared_ptr<std::vector<Ref>> m_index = std::make_shared<std::vector<Ref>>();
  mutable std::vector<Ref> m_pending;
  mutable std::vector<std::size_t> m_runStarts;  // sorted runs within m_pending
  mutable std::vector<Ref> m_mergeBuffer;        // the previous index, reused by the next merge
};

}  // namespace brevolt
