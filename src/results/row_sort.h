#pragma once
/**
 * @file row_sort.h
 * Sorting of row references in the list's order, made for millions of paths that share
 * long prefixes (one root, the rows of one directory together).
 */

#include <atomic>
#include <cstddef>
#include <string_view>

namespace brevolt {

/** A row's bytes, owned elsewhere (the store's arena or an adopted batch). */
struct RowRef {
  const char* data;
  std::size_t size;
};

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

}  // namespace brevolt
