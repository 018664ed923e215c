#include "results/row_sort.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "results/huge_pages.h"

namespace brevolt {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
// Parts this small are sorted by insertion, comparing texts from the part's depth.
constexpr std::size_t kSmallPart = 20;
// How many rows ahead a pass over texts asks for them to be loaded.
constexpr std::size_t kPrefetchAhead = 8;

inline unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/** Each byte of x, ASCII upper-case letters lowered; other bytes (0 too) unchanged. */
std::uint64_t foldWord(std::uint64_t x) {
  const std::uint64_t low7 = x & (0x7F * kOnes);
  const std::uint64_t aboveZ = low7 + (0x7F - 'Z') * kOnes;  // high bit: low 7 bits > 'Z'
  const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;   // high bit: low 7 bits >= 'A'
  const std::uint64_t upper = fromA & ~aboveZ & ~x & (0x80 * kOnes);
  return x | (upper >> 2);
}

/** Index of the first byte in memory order where two 8-byte words differ (they must differ). */
std::size_t firstDifferentByte(std::uint64_t x, std::uint64_t y) {
  const std::uint64_t diff = x ^ y;
  if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(diff)) / 8;
  return static_cast<std::size_t>(std::countl_zero(diff)) / 8;
}

/**
 * Folded bytes [from, from + 8) of a row as a big-endian number, zero past its end: keys
 * that differ order their rows as compareRowTexts does, given equal folded bytes before.
 */
std::uint64_t keyAt(const RowRef& r, std::size_t from) {
  std::uint64_t word = 0;
  if (from + 8 <= r.size) {
    std::memcpy(&word, r.data + from, 8);
  } else if (from < r.size) {
    std::memcpy(&word, r.data + from, r.size - from);
  }
  word = foldWord(word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

/** How many bytes from `from` on two rows share, letters folded; at most `limit`. */
std::size_t foldedCommonLength(const RowRef& a, const RowRef& b, std::size_t from, std::size_t limit = SIZE_MAX) {
  const std::size_t n = std::min({std::size_t{a.size}, std::size_t{b.size}, from + std::min(limit, SIZE_MAX - from)});
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data);
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data);
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = load64(pa + i);
    const std::uint64_t y = load64(pb + i);
    if (x == y) continue;
    const std::uint64_t fx = foldWord(x);
    const std::uint64_t fy = foldWord(y);
    if (fx != fy) return i + firstDifferentByte(fx, fy) - from;
  }
  while (i < n && foldAscii(pa[i]) == foldAscii(pb[i])) ++i;
  return i - from;
}

struct Keyed {
  std::uint64_t key;  // folded bytes of the row at its part's depth
  RowRef ref;
};

/** A part of the keyed rows that still needs sorting; every row of it is equal folded before depth. */
struct Part {
  std::size_t begin;
  std::size_t end;
  std::size_t depth;
};

class MultikeySort {
 public:
  MultikeySort(std::vector<Keyed, IndexAllocator<Keyed>>& rows, const std::atomic<bool>& giveUp)
      : m_rows(rows), m_giveUp(giveUp) {}

  bool run() {
    if (m_rows.size() > 1) m_parts.push_back(descend(0, m_rows.size(), 0));
    while (!m_parts.empty()) {
      const Part part = m_parts.back();
      m_parts.pop_back();
      if (part.end - part.begin <= kSmallPart) {
        insertionSort(part);
        continue;
      }
      partition(part);
      if (m_sinceLook >= kRowsBetweenGiveUpLooks) {
        m_sinceLook = 0;
        if (m_giveUp.load(std::memory_order_relaxed)) return false;
      }
    }
    return true;
  }

 private:
  /**
   * Keys of [begin, end) at depth, or past the common prefix when every key there is equal
   * (the rows of one root or one directory): one pass over the texts skips it all.
   */
  Part descend(std::size_t begin, std::size_t end, std::size_t depth) {
    m_sinceLook += end - begin;
    bool allEqual = true;
    for (std::size_t i = begin; i < end; ++i) {
      // The texts are scattered: ask for those a few rows ahead while this one is read.
      if (i + kPrefetchAhead < end) __builtin_prefetch(m_rows[i + kPrefetchAhead].ref.data + depth);
      m_rows[i].key = keyAt(m_rows[i].ref, depth);
      allEqual = allEqual && m_rows[i].key == m_rows[begin].key;
    }
    if (!allEqual || end - begin <= kSmallPart) return {begin, end, depth};
    std::size_t common = SIZE_MAX;
    for (std::size_t i = begin + 1; i < end && common >= 8; ++i) {
      if (i + kPrefetchAhead < end) __builtin_prefetch(m_rows[i + kPrefetchAhead].ref.data + depth);
      common = std::min(common, foldedCommonLength(m_rows[begin].ref, m_rows[i].ref, depth, common));
    }
    if (common < 8) return {begin, end, depth};
    depth += common;
    for (std::size_t i = begin; i < end; ++i) {
      if (i + kPrefetchAhead < end) __builtin_prefetch(m_rows[i + kPrefetchAhead].ref.data + depth);
      m_rows[i].key = keyAt(m_rows[i].ref, depth);
    }
    return {begin, end, depth};
  }

  std::uint64_t pivotOf(const Part& p) const {
    const std::size_t n = p.end - p.begin;
    auto median3 = [this](std::size_t a, std::size_t b, std::size_t c) {
      const std::uint64_t x = m_rows[a].key, y = m_rows[b].key, z = m_rows[c].key;
      return std::max(std::min(x, y), std::min(std::max(x, y), z));
    };
    const std::size_t mid = p.begin + n / 2;
    if (n < 512) return median3(p.begin, mid, p.end - 1);
    const std::size_t step = n / 8;
    const std::uint64_t a = median3(p.begin, p.begin + step, p.begin + 2 * step);
    const std::uint64_t b = median3(mid - step, mid, mid + step);
    const std::uint64_t c = median3(p.end - 1 - 2 * step, p.end - 1 - step, p.end - 1);
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
  }

  /** Splits a part by its keys into less, equal and greater; the equal rows go a word deeper. */
  void partition(const Part& p) {
    const std::uint64_t pivot = pivotOf(p);
    std::size_t lt = p.begin, i = p.begin, gt = p.end;
    while (i < gt) {
      const std::uint64_t k = m_rows[i].key;
      if (k < pivot) {
        std::swap(m_rows[lt++], m_rows[i++]);
      } else if (k > pivot) {
        std::swap(m_rows[i], m_rows[--gt]);
      } else {
        ++i;
      }
    }
    m_sinceLook += p.end - p.begin;
    if (lt - p.begin > 1) m_parts.push_back({p.begin, lt, p.depth});
    if (p.end - gt > 1) m_parts.push_back({gt, p.end, p.depth});
    // Rows that end within this word are folded prefixes of the others: they come first.
    const std::size_t next = p.depth + 8;
    const auto ended = std::partition(m_rows.begin() + static_cast<std::ptrdiff_t>(lt),
                                      m_rows.begin() + static_cast<std::ptrdiff_t>(gt),
                                      [next](const Keyed& k) { return k.ref.size <= next; });
    const auto endedEnd = static_cast<std::size_t>(ended - m_rows.begin());
    if (endedEnd - lt > 1) {
      std::sort(m_rows.begin() + static_cast<std::ptrdiff_t>(lt), ended, [next](const Keyed& a, const Keyed& b) {
        return compareRowTextsFrom({a.ref.data, a.ref.size}, {b.ref.data, b.ref.size}, next - 8) < 0;
      });
    }
    if (gt - endedEnd > 1) m_parts.push_back(descend(endedEnd, gt, next));
  }

  void insertionSort(const Part& p) {
    auto less = [depth = p.depth](const Keyed& a, const Keyed& b) {
      if (a.key != b.key) return a.key < b.key;
      return compareRowTextsFrom({a.ref.data, a.ref.size}, {b.ref.data, b.ref.size}, depth) < 0;
    };
    for (std::size_t i = p.begin + 1; i < p.end; ++i) {
      Keyed moving = m_rows[i];
      std::size_t j = i;
      for (; j > p.begin && less(moving, m_rows[j - 1]); --j) m_rows[j] = m_rows[j - 1];
      m_rows[j] = moving;
    }
  }

  std::vector<Keyed, IndexAllocator<Keyed>>& m_rows;
  const std::atomic<bool>& m_giveUp;
  std::vector<Part> m_parts;
  std::size_t m_sinceLook = 0;
};

}  // namespace

int compareRowTexts(std::string_view a, std::string_view b) { return compareRowTextsFrom(a, b, 0); }

int compareRowTextsFrom(std::string_view a, std::string_view b, std::size_t from) {
  const std::size_t n = std::min(a.size(), b.size());
  const RowRef ra{a.data(), static_cast<std::uint32_t>(a.size()), 0};
  const RowRef rb{b.data(), static_cast<std::uint32_t>(b.size()), 0};
  const std::size_t start = std::min(from, n);
  const std::size_t i = start + foldedCommonLength(ra, rb, start);
  if (i < n) {
    const unsigned char fa = foldAscii(static_cast<unsigned char>(a[i]));
    const unsigned char fb = foldAscii(static_cast<unsigned char>(b[i]));
    return fa < fb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal but for letter case: the bytes decide, so the order is total.
  const int raw = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

namespace {

/** Whether rows are in order already; stops at the first pair out of order. */
bool inOrder(const RowRef* rows, std::size_t count, bool descending) {
  for (std::size_t i = 1; i < count; ++i) {
    const int c = compareRowTextsFrom({rows[i - 1].data, rows[i - 1].size}, {rows[i].data, rows[i].size}, 0);
    if (descending ? c < 0 : c > 0) return false;
  }
  return true;
}

}  // namespace

bool sortRowRefs(RowRef* rows, std::size_t count, bool descending, const std::atomic<bool>& giveUp) {
  // Rows listed in order already (a search that repeats one in the same order) cost one pass.
  if (inOrder(rows, count, descending)) return true;
  std::vector<Keyed, IndexAllocator<Keyed>> keyed;
  keyed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) keyed.push_back({0, rows[i]});
  if (!MultikeySort(keyed, giveUp).run()) return false;
  for (std::size_t i = 0; i < count; ++i) rows[descending ? count - 1 - i : i] = keyed[i].ref;
  return true;
}

}  // namespace brevolt
