#include "common/canonical.h"

#include <algorithm>
#include <iterator>

namespace brevolt {
namespace {

struct MarkRun {
  std::uint32_t first;
  std::uint32_t last;
  std::uint8_t combiningClass;
};

struct Decomposition {
  std::uint32_t codePoint;
  std::uint16_t first;
  std::uint8_t length;
};

#include "common/canonical_tables.inc"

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

}  // namespace

std::size_t decomposeCanonically(std::uint32_t cp, std::uint32_t* out) {
  if (cp - kSyllableBase < kSyllableCount) {
    const std::uint32_t index = cp - kSyllableBase;
    out[0] = kLeadBase + index / (kVowelCount * kTrailCount);
    out[1] = kVowelBase + index % (kVowelCount * kTrailCount) / kTrailCount;
    if (index % kTrailCount == 0) return 2;
    out[2] = kTrailBase + index % kTrailCount;
    return 3;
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
  if (cp < kMarkRuns[0].first) return {};
  const auto* end = std::end(kMarkRuns);
  const auto* run = std::upper_bound(std::begin(kMarkRuns), end, cp,
                                     [](std::uint32_t c, const MarkRun& r) { return c < r.first; });
  --run;
  if (cp > run->last) return {};
  return {true, run->combiningClass};
}

bool continuesHangulSyllable(std::uint32_t prev, std::uint32_t cur) {
  const Jamo before = jamoKind(prev);
  const Jamo kind = jamoKind(cur);
  if (kind == Jamo::None) return false;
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
