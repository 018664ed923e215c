#pragma once
/**
 * @file row_facts.h
 * What the list shows beside a row's path (its size and modification time), kept apart
 * from the path bytes so that everything that reads paths alone stays as fast, and the
 * list's columns and sort keys over them.
 */

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "results/row_sort.h"

namespace brevolt {

/** The list's columns, in their order on screen. */
enum class Column : int { Path = 0, Size = 1, Modified = 2 };

/** Number of columns the list can show. */
inline constexpr int kColumnCount = 3;

/** An order of the list: by one column, ascending unless descending. */
struct SortKey {
  Column column = Column::Path;
  bool descending = false;
  bool operator==(const SortKey&) const = default;
};

/**
 * A file's size and modification time as read at one moment. size kUnknownSize: not read
 * yet; kGoneSize: the file could not be read (gone or unreadable), shown as an empty cell.
 */
struct RowFacts {
  static constexpr std::int64_t kUnknownSize = -1;
  static constexpr std::int64_t kGoneSize = -2;
  std::int64_t size = kUnknownSize;  ///< bytes
  std::int64_t mtimeNs = 0;          ///< nanoseconds since the epoch (UTC)
  bool known() const { return size != kUnknownSize; }
  bool gone() const { return size == kGoneSize; }
};

/**
 * Reads the size and modification time of a full path with one statx (size and mtime
 * only, without syncing with a remote server), following symbolic links; a link that
 * leads nowhere gives its own facts (as the rules judge it). A path that is gone, cannot
 * be read, or holds a NUL gives facts with kGoneSize. Any thread; never throws.
 */
RowFacts readRowFacts(std::string_view path);

/** readRowFacts of name (NUL-terminated) relative to the open directory dirFd. Any thread. */
RowFacts readRowFactsAt(int dirFd, const char* name);

/**
 * The facts of every row a store ever held, by the row's fact slot (given when the row
 * came, in arrival order, never moved): a row keeps its slot through sorts, merges,
 * deletes and snapshots, so its facts follow it at no cost. Slots live in fixed blocks
 * that never move, so reading and filling slots is safe from any thread while the owner
 * adds more. Adding slots is for one thread at a time (the store's owner).
 */
class FactTable {
 public:
  FactTable();
  ~FactTable();
  FactTable(const FactTable&) = delete;
  FactTable& operator=(const FactTable&) = delete;

  /** Adds one slot of unknown facts. @return its number. Owner thread; throws std::bad_alloc. */
  std::uint32_t add();
  /** Number of slots (owner thread, or after the owner handed the table over). */
  std::uint32_t count() const { return m_count; }

  /** The facts of a slot (any thread). */
  RowFacts get(std::uint32_t slot) const;
  /** Sets the facts of an existing slot (any thread). */
  void set(std::uint32_t slot, const RowFacts& facts) const;
  /** The facts of a slot, read from the disk first where unknown (any thread). */
  RowFacts fill(std::uint32_t slot, std::string_view path) const;

 private:
  struct Slot {
    std::atomic<std::int64_t> size{RowFacts::kUnknownSize};
    std::atomic<std::int64_t> mtimeNs{0};
  };
  static constexpr unsigned kBlockBits = 16;
  static constexpr std::uint32_t kBlockSlots = std::uint32_t{1} << kBlockBits;
  static constexpr std::size_t kBlocks = std::size_t{1} << (32 - kBlockBits);
  Slot& slot(std::uint32_t n) const;

  // Published with release before a slot of theirs is handed out; never freed before the table.
  std::unique_ptr<std::atomic<Slot*>[]> m_blocks;
  std::uint32_t m_count = 0;  // owner thread
};

/** Value that orders rows by a fact column ascending (unknown and gone first). */
std::uint64_t factOrderValue(const RowFacts& facts, Column column);

/**
 * Reads the unknown facts of count rows into facts, stopping early once giveUp is set.
 * done, when given, counts the rows looked at (relaxed). Any thread.
 * @return false when it gave up.
 */
bool fillRowFacts(const RowRef* rows, std::size_t count, const FactTable& facts, const std::atomic<bool>& giveUp,
                  std::atomic<std::size_t>* done = nullptr);

/**
 * Sorts rows by a fact column (key.column is Size or Modified), rows of equal value in
 * ascending path order. Facts must be known (unknown ones order as unreadable). A stable
 * radix sort on the facts' order values, then a path sort of each run of equal values
 * (skipped when pathSorted says the rows came in ascending path order: the radix sort
 * kept it). Allocates count * 48 bytes (throws std::bad_alloc). @return false once giveUp is set
 * (the rows are then all there in some order). Any thread; the rows belong to the caller.
 */
bool sortRowsByFacts(RowRef* rows, std::size_t count, SortKey key, const FactTable& facts, bool pathSorted,
                     const std::atomic<bool>& giveUp);

/**
 * The order of rows under a sort key, for merges and searches: a fact column compares
 * order values, then ascending path; the path column compares as the sorted modes do.
 * The facts of compared rows must be known. Any thread.
 */
struct RowLess {
  SortKey key;
  const FactTable* facts = nullptr;
  bool operator()(const RowRef& a, const RowRef& b) const {
    if (key.column == Column::Path) {
      const int c = compareRowTexts({a.data, a.size}, {b.data, b.size});
      return key.descending ? c > 0 : c < 0;
    }
    const std::uint64_t va = factOrderValue(facts->get(a.slot), key.column);
    const std::uint64_t vb = factOrderValue(facts->get(b.slot), key.column);
    if (va != vb) return key.descending ? va > vb : va < vb;
    return compareRowTexts({a.data, a.size}, {b.data, b.size}) < 0;
  }
};

}  // namespace brevolt
