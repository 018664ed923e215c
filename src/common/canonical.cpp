/*
 * Answers two questions that canonical equivalence needs: what one code point decomposes into
 * canonically, and whether it extends the character before it (and with what combining class).
 * Hangul syllables are split arithmetically. Other code points are looked up in the generated
 * tables. BmpTable is built lazily from those same tables, and decomposeCanonically and markInfo
 * use it to answer most Basic Multilingual Plane code points without a binary search.
 * MarkOrder::sortRun reads classes through markInfo, and continuesHangulSyllable keeps decomposed
 * jamo together as one character.
 */
#include "common/canonical.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <iterator>

namespace brevolt {
namespace {

// An inclusive range of code points sharing one class; the upper_bound in markInfo needs the runs
// sorted by first and not overlapping.
struct MarkRun {
  std::uint32_t first;
  std::uint32_t last;
  std::uint8_t combiningClass;
};

// Names length entries of kDecompositionPool starting at first; lower_bound needs the entries
// sorted by codePoint.
struct Decomposition {
  std::uint32_t codePoint;
  std::uint16_t first;
  std::uint8_t length;
};

#include "common/canonical_tables.inc"

// Worked example: U+AC01 gives index 1, so lead 0x1100, vowel 0x1161 + (1 % 588) / 28 = 0x1161,
// and trail 0x11A7 + 1 = 0x11A8, which is three jamo.
constexpr std::uint32_t kSyllableBase = 0xAC00;
constexpr std::uint32_t kSyllableCount = 11172;
constexpr std::uint32_t kLeadBase = 0x1100;
constexpr std::uint32_t kVowelBase = 0x1161;
constexpr std::uint32_t kTrailBase = 0x11A7;
constexpr std::uint32_t kVowelCount = 21;
constexpr std::uint32_t kTrailCount = 28;

enum class Jamo { None, Lead, Vowel, Trail };

Jamo jamoKind(std::uint32_t cp) {
  if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0xA960 && cp <= 0xA97C)) return Jamo::Lead;
  if ((cp >= 0x1160 && cp <= 0x11A7) || (cp >= 0xD7B0 && cp <= 0xD7C6)) return Jamo::Vowel;
  if ((cp >= 0x11A8 && cp <= 0x11FF) || (cp >= 0xD7CB && cp <= 0xD7FB)) return Jamo::Trail;
  return Jamo::None;
}

/**
 * Every code point of the Basic Multilingual Plane at a glance: its combining class + 1
 * when it extends the character before it (0 when not), and whether it decomposes. A
 * long row of marks is then read at a table look-up a code point instead of two binary
 * searches. Built once, on first use (72 KiB).
 */
struct BmpTable {
  std::array<std::uint8_t, 0x10000> markClassPlusOne{};
  std::bitset<0x10000> decomposes;
};

const BmpTable& bmpTable() {
  static const BmpTable table = [] {
    BmpTable t;
    for (const MarkRun& run : kMarkRuns) {
      // Parts of runs above U+FFFF are left to the binary search in markInfo.
      for (std::uint32_t cp = run.first; cp <= run.last && cp < 0x10000; ++cp) {
        // The +1 lets 0 mean "no mark" while a mark of class 0 still reads as extending.
        t.markClassPlusOne[cp] = static_cast<std::uint8_t>(run.combiningClass + 1);
      }
    }
    for (const Decomposition& d : kDecompositions) {
      if (d.codePoint < 0x10000) t.decomposes.set(d.codePoint);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::size_t decomposeCanonically(std::uint32_t cp, std::uint32_t* out) {
  // The unsigned subtraction wraps for cp below kSyllableBase, so one compare tests both ends of
  // the syllable block.
  if (cp - kSyllableBase < kSyllableCount) {
    const std::uint32_t index = cp - kSyllableBase;
    out[0] = kLeadBase + index / (kVowelCount * kTrailCount);
    out[1] = kVowelBase + index % (kVowelCount * kTrailCount) / kTrailCount;
    if (index % kTrailCount == 0) return 2;
    out[2] = kTrailBase + index % kTrailCount;
    return 3;
  }
  // A code point with no bit set here cannot be in kDecompositions, so it skips the search.
  if (cp < 0x10000 && !bmpTable().decomposes[cp]) {
    out[0] = cp;
    return 1;
  }
  const auto* end = std::end(kDecompositions);
  const auto* found = std::lower_bound(std::begin(kDecompositions), end, cp,
                                       [](const Decomposition& d, std::uint32_t c) { return d.codePoint < c; });
  if (found == end || found->codePoint != cp) {
    out[0] = cp;
    return 1;
  }
  std::copy_n(kDecompositionPool + found->first, found->length, out);
  return found->length;
}

MarkInfo markInfo(std::uint32_t cp) {
  // This also makes sure upper_bound below never returns the first run, so the decrement at --run
  // stays in range.
  if (cp < kMarkRuns[0].first) return {};
  if (cp < 0x10000) {
    const std::uint8_t classPlusOne = bmpTable().markClassPlusOne[cp];
    if (classPlusOne == 0) return {};
    return {true, static_cast<std::uint8_t>(classPlusOne - 1)};
  }
  const auto* end = std::end(kMarkRuns);
  const auto* run = std::upper_bound(std::begin(kMarkRuns), end, cp,
                                     [](std::uint32_t c, const MarkRun& r) { return c < r.first; });
  // upper_bound found the first run starting after cp; only the run before it can hold cp.
  --run;
  if (cp > run->last) return {};
  return {true, run->combiningClass};
}

void MarkOrder::sortRun(std::vector<std::uint32_t>& out) const {
  const std::size_t count = out.size() - m_runStart;
  std::uint32_t* run = out.data() + m_runStart;
  constexpr std::size_t kShortRun = 32;
  if (count <= kShortRun) {
    // The usual run, a mark or a few: sorted in place by insertion, stable as well.
    std::array<std::uint8_t, kShortRun> classes;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t element = run[i];
      // m_flags is masked off the element to recover the code point.
      const std::uint8_t cls = markInfo(element & ~m_flags).combiningClass;
      std::size_t at = i;
      // The strict > leaves equal classes in arrival order, which keeps the sort stable.
      for (; at > 0 && classes[at - 1] > cls; --at) {
        run[at] = run[at - 1];
        classes[at] = classes[at - 1];
      }
      run[at] = element;
      classes[at] = cls;
    }
    return;
  }
  // A long run: a counting sort by class, stable, one lookup of each mark's class.
  std::vector<std::uint8_t> classes(count);
  // next[c + 1] counts class c; after the prefix sum, next[c] is where class c begins. Example:
  // classes 230, 220, 230 end up ordered 220, 230, 230, keeping the two 230s in their order.
  std::array<std::size_t, 257> next{};
  for (std::size_t i = 0; i < count; ++i) {
    classes[i] = markInfo(run[i] & ~m_flags).combiningClass;
    ++next[classes[i] + 1];
  }
  for (std::size_t c = 1; c < next.size(); ++c) next[c] += next[c - 1];
  std::vector<std::uint32_t> sorted(count);
  for (std::size_t i = 0; i < count; ++i) sorted[next[classes[i]]++] = run[i];
  std::copy(sorted.begin(), sorted.end(), run);
}

bool continuesHangulSyllable(std::uint32_t prev, std::uint32_t cur) {
  const Jamo before = jamoKind(prev);
  const Jamo kind = jamoKind(cur);
  if (kind == Jamo::None) return false;
  // Allowed sequences are lead to lead or vowel, vowel to vowel or trail, and trail to trail only.
  switch (before) {
    case Jamo::Lead:
      return kind == Jamo::Lead || kind == Jamo::Vowel;
    case Jamo::Vowel:
      return kind == Jamo::Vowel || kind == Jamo::Trail;
    case Jamo::Trail:
      return kind == Jamo::Trail;
    case Jamo::None:
      break;
  }
  return false;
}

}  // namespace brevolt
