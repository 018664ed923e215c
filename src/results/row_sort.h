#pragma once
/**
 * @file row_sort.h
 * Sorting of row references in the list's order, made for millions of paths that share
 * long prefixes (one root, the rows of one directory together).
 */

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brevolt {

/** A row's bytes, owned elsewhere (the store's arena or an adopted batch). */
struct RowRef {
  const char* data;
  std::uint32_t size;  ///< bytes (a path is far shorter)
  std::uint32_t slot;  ///< the row's slot in its store's FactTable
};

/**
 * Order of two row texts in ascending mode: ASCII letters compared without case, then,
 * between texts equal that way, byte by byte. A total order that needs no locale. Any
 * thread.
 * @return negative, 0 or positive like memcmp.
 */
int compareRowTexts(std::string_view a, std::string_view b);

/** How many rows a sort or a merge handles between two looks at its give-up flag. */
inline constexpr std::size_t kRowsBetweenGiveUpLooks = std::size_t{1} << 16;

/**
 * compareRowTexts for two texts already known to be equal, ASCII letters folded, in their
 * first `from` bytes: reads only from there on (and the whole texts again only when they
 * are equal folded). With from 0 it is compareRowTexts itself. Any thread.
 */
int compareRowTextsFrom(std::string_view a, std::string_view b, std::size_t from);

/**
 * Sorts count rows into the order of compareRowTexts (reversed when descending). A
 * multikey quicksort on 8 folded bytes at a time, the 8 bytes of the current depth held
 * beside each reference, so that a partition reads no text; where every row of a part
 * shares the next bytes, the part skips its whole common prefix at once. So the shared
 * prefix of a part is read once per row, not once per comparison.
 *
 * Rows already in order cost one pass of comparisons. Rows equal as texts are
 * interchangeable, so the result is exactly that of a stable sort. Looks at giveUp now and then and returns false once it is set (the rows are then
 * all there in some order); otherwise true. Allocates count * 24 bytes while it runs
 * (throws std::bad_alloc). Any thread; the rows belong to the caller.
 */
bool sortRowRefs(RowRef* rows, std::size_t count, bool descending, const std::atomic<bool>& giveUp);

/** The order of a sorted mode over row references (anything with data and size). */
struct RowOrder {
  bool descending;
  template <typename Ref>
  bool operator()(const Ref& a, const Ref& b) const {
    const int c = compareRowTexts({a.data, a.size}, {b.data, b.size});
    return descending ? c > 0 : c < 0;
  }
};

/**
 * std::merge(rows, pending) for a few pending rows into many: each pending row finds its
 * place by galloping from the previous one, so the cost is about log(rows / pending)
 * comparisons a pending row plus one block copy of the rows, not a comparison per row.
 * Returns false, leaving merged incomplete, once giveUp is set. Allocates merged when it
 * has too little room (throws std::bad_alloc). Any thread; the rows belong to the caller.
 */
template <typename Rows, typename Less>
bool gallopMerge(const Rows& rows, const Rows& pending, Less less, Rows& merged,
                 const std::atomic<bool>& giveUp) {
  merged.clear();
  const std::size_t total = rows.size() + pending.size();
  // Room to spare costs address space only, and lets a later merge reuse this block.
  if (merged.capacity() < total) {
    merged = Rows();
    merged.reserve(2 * total);
  }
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
    if (sinceLook >= kRowsBetweenGiveUpLooks) {
      sinceLook = 0;
      if (giveUp.load(std::memory_order_relaxed)) return false;
    }
  }
  merged.insert(merged.end(), from, rows.end());
  return true;
}

}  // namespace brevolt
