#include "common/wildcard.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "common/canonical.h"

namespace brevolt {
namespace {

// ---------------------------------------------------------------------------------------
// Case folding

/** A run of code points that fold by the same offset: first, first+stride, ... last. */
struct FoldRun {
  std::uint32_t first;
  std::uint32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};

// Unicode 14 simple case folding (status C and S) above U+007F, as runs.
constexpr FoldRun kFoldRuns[] = {
    {0x000B5, 0x000B5, 775, 1}, {0x000C0, 0x000D6, 32, 1}, {0x000D8, 0x000DE, 32, 1},
    {0x00100, 0x0012E, 1, 2}, {0x00132, 0x00136, 1, 2}, {0x00139, 0x00147, 1, 2},
    {0x0014A, 0x00176, 1, 2}, {0x00178, 0x00178, -121, 1}, {0x00179, 0x0017D, 1, 2},
    {0x0017F, 0x0017F, -268, 1}, {0x00181, 0x00181, 210, 1}, {0x00182, 0x00184, 1, 2},
    {0x00186, 0x00186, 206, 1}, {0x00187, 0x00187, 1, 1}, {0x00189, 0x0018A, 205, 1},
    {0x0018B, 0x0018B, 1, 1}, {0x0018E, 0x0018E, 79, 1}, {0x0018F, 0x0018F, 202, 1},
    {0x00190, 0x00190, 203, 1}, {0x00191, 0x00191, 1, 1}, {0x00193, 0x00193, 205, 1},
    {0x00194, 0x00194, 207, 1}, {0x00196, 0x00196, 211, 1}, {0x00197, 0x00197, 209, 1},
    {0x00198, 0x00198, 1, 1}, {0x0019C, 0x0019C, 211, 1}, {0x0019D, 0x0019D, 213, 1},
    {0x0019F, 0x0019F, 214, 1}, {0x001A0, 0x001A4, 1, 2}, {0x001A6, 0x001A6, 218, 1},
    {0x001A7, 0x001A7, 1, 1}, {0x001A9, 0x001A9, 218, 1}, {0x001AC, 0x001AC, 1, 1},
    {0x001AE, 0x001AE, 218, 1}, {0x001AF, 0x001AF, 1, 1}, {0x001B1, 0x001B2, 217, 1},
    {0x001B3, 0x001B5, 1, 2}, {0x001B7, 0x001B7, 219, 1}, {0x001B8, 0x001B8, 1, 1},
    {0x001BC, 0x001BC, 1, 1}, {0x001C4, 0x001C4, 2, 1}, {0x001C5, 0x001C5, 1, 1},
    {0x001C7, 0x001C7, 2, 1}, {0x001C8, 0x001C8, 1, 1}, {0x001CA, 0x001CA, 2, 1},
    {0x001CB, 0x001DB, 1, 2}, {0x001DE, 0x001EE, 1, 2}, {0x001F1, 0x001F1, 2, 1},
    {0x001F2, 0x001F4, 1, 2}, {0x001F6, 0x001F6, -97, 1}, {0x001F7, 0x001F7, -56, 1},
    {0x001F8, 0x0021E, 1, 2}, {0x00220, 0x00220, -130, 1}, {0x00222, 0x00232, 1, 2},
    {0x0023A, 0x0023A, 10795, 1}, {0x0023B, 0x0023B, 1, 1}, {0x0023D, 0x0023D, -163, 1},
    {0x0023E, 0x0023E, 10792, 1}, {0x00241, 0x00241, 1, 1}, {0x00243, 0x00243, -195, 1},
    {0x00244, 0x00244, 69, 1}, {0x00245, 0x00245, 71, 1}, {0x00246, 0x0024E, 1, 2},
    {0x00345, 0x00345, 116, 1}, {0x00370, 0x00372, 1, 2}, {0x00376, 0x00376, 1, 1},
    {0x0037F, 0x0037F, 116, 1}, {0x00386, 0x00386, 38, 1}, {0x00388, 0x0038A, 37, 1},
    {0x0038C, 0x0038C, 64, 1}, {0x0038E, 0x0038F, 63, 1}, {0x00391, 0x003A1, 32, 1},
    {0x003A3, 0x003AB, 32, 1}, {0x003C2, 0x003C2, 1, 1}, {0x003CF, 0x003CF, 8, 1},
    {0x003D0, 0x003D0, -30, 1}, {0x003D1, 0x003D1, -25, 1}, {0x003D5, 0x003D5, -15, 1},
    {0x003D6, 0x003D6, -22, 1}, {0x003D8, 0x003EE, 1, 2}, {0x003F0, 0x003F0, -54, 1},
    {0x003F1, 0x003F1, -48, 1}, {0x003F4, 0x003F4, -60, 1}, {0x003F5, 0x003F5, -64, 1},
    {0x003F7, 0x003F7, 1, 1}, {0x003F9, 0x003F9, -7, 1}, {0x003FA, 0x003FA, 1, 1},
    {0x003FD, 0x003FF, -130, 1}, {0x00400, 0x0040F, 80, 1}, {0x00410, 0x0042F, 32, 1},
    {0x00460, 0x00480, 1, 2}, {0x0048A, 0x004BE, 1, 2}, {0x004C0, 0x004C0, 15, 1},
    {0x004C1, 0x004CD, 1, 2}, {0x004D0, 0x0052E, 1, 2}, {0x00531, 0x00556, 48, 1},
    {0x010A0, 0x010C5, 7264, 1}, {0x010C7, 0x010C7, 7264, 1}, {0x010CD, 0x010CD, 7264, 1},
    {0x013F8, 0x013FD, -8, 1}, {0x01C80, 0x01C80, -6222, 1}, {0x01C81, 0x01C81, -6221, 1},
    {0x01C82, 0x01C82, -6212, 1}, {0x01C83, 0x01C84, -6210, 1}, {0x01C85, 0x01C85, -6211, 1},
    {0x01C86, 0x01C86, -6204, 1}, {0x01C87, 0x01C87, -6180, 1}, {0x01C88, 0x01C88, 35267, 1},
    {0x01C90, 0x01CBA, -3008, 1}, {0x01CBD, 0x01CBF, -3008, 1}, {0x01E00, 0x01E94, 1, 2},
    {0x01E9B, 0x01E9B, -58, 1}, {0x01E9E, 0x01E9E, -7615, 1}, {0x01EA0, 0x01EFE, 1, 2},
    {0x01F08, 0x01F0F, -8, 1}, {0x01F18, 0x01F1D, -8, 1}, {0x01F28, 0x01F2F, -8, 1},
    {0x01F38, 0x01F3F, -8, 1}, {0x01F48, 0x01F4D, -8, 1}, {0x01F59, 0x01F5F, -8, 2},
    {0x01F68, 0x01F6F, -8, 1}, {0x01F88, 0x01F8F, -8, 1}, {0x01F98, 0x01F9F, -8, 1},
    {0x01FA8, 0x01FAF, -8, 1}, {0x01FB8, 0x01FB9, -8, 1}, {0x01FBA, 0x01FBB, -74, 1},
    {0x01FBC, 0x01FBC, -9, 1}, {0x01FBE, 0x01FBE, -7173, 1}, {0x01FC8, 0x01FCB, -86, 1},
    {0x01FCC, 0x01FCC, -9, 1}, {0x01FD8, 0x01FD9, -8, 1}, {0x01FDA, 0x01FDB, -100, 1},
    {0x01FE8, 0x01FE9, -8, 1}, {0x01FEA, 0x01FEB, -112, 1}, {0x01FEC, 0x01FEC, -7, 1},
    {0x01FF8, 0x01FF9, -128, 1}, {0x01FFA, 0x01FFB, -126, 1}, {0x01FFC, 0x01FFC, -9, 1},
    {0x02126, 0x02126, -7517, 1}, {0x0212A, 0x0212A, -8383, 1}, {0x0212B, 0x0212B, -8262, 1},
    {0x02132, 0x02132, 28, 1}, {0x02160, 0x0216F, 16, 1}, {0x02183, 0x02183, 1, 1},
    {0x024B6, 0x024CF, 26, 1}, {0x02C00, 0x02C2F, 48, 1}, {0x02C60, 0x02C60, 1, 1},
    {0x02C62, 0x02C62, -10743, 1}, {0x02C63, 0x02C63, -3814, 1}, {0x02C64, 0x02C64, -10727, 1},
    {0x02C67, 0x02C6B, 1, 2}, {0x02C6D, 0x02C6D, -10780, 1}, {0x02C6E, 0x02C6E, -10749, 1},
    {0x02C6F, 0x02C6F, -10783, 1}, {0x02C70, 0x02C70, -10782, 1}, {0x02C72, 0x02C72, 1, 1},
    {0x02C75, 0x02C75, 1, 1}, {0x02C7E, 0x02C7F, -10815, 1}, {0x02C80, 0x02CE2, 1, 2},
    {0x02CEB, 0x02CED, 1, 2}, {0x02CF2, 0x02CF2, 1, 1}, {0x0A640, 0x0A66C, 1, 2},
    {0x0A680, 0x0A69A, 1, 2}, {0x0A722, 0x0A72E, 1, 2}, {0x0A732, 0x0A76E, 1, 2},
    {0x0A779, 0x0A77B, 1, 2}, {0x0A77D, 0x0A77D, -35332, 1}, {0x0A77E, 0x0A786, 1, 2},
    {0x0A78B, 0x0A78B, 1, 1}, {0x0A78D, 0x0A78D, -42280, 1}, {0x0A790, 0x0A792, 1, 2},
    {0x0A796, 0x0A7A8, 1, 2}, {0x0A7AA, 0x0A7AA, -42308, 1}, {0x0A7AB, 0x0A7AB, -42319, 1},
    {0x0A7AC, 0x0A7AC, -42315, 1}, {0x0A7AD, 0x0A7AD, -42305, 1}, {0x0A7AE, 0x0A7AE, -42308, 1},
    {0x0A7B0, 0x0A7B0, -42258, 1}, {0x0A7B1, 0x0A7B1, -42282, 1}, {0x0A7B2, 0x0A7B2, -42261, 1},
    {0x0A7B3, 0x0A7B3, 928, 1}, {0x0A7B4, 0x0A7C2, 1, 2}, {0x0A7C4, 0x0A7C4, -48, 1},
    {0x0A7C5, 0x0A7C5, -42307, 1}, {0x0A7C6, 0x0A7C6, -35384, 1}, {0x0A7C7, 0x0A7C9, 1, 2},
    {0x0A7D0, 0x0A7D0, 1, 1}, {0x0A7D6, 0x0A7D8, 1, 2}, {0x0A7F5, 0x0A7F5, 1, 1},
    {0x0AB70, 0x0ABBF, -38864, 1}, {0x0FF21, 0x0FF3A, 32, 1}, {0x10400, 0x10427, 40, 1},
    {0x104B0, 0x104D3, 40, 1}, {0x10570, 0x1057A, 39, 1}, {0x1057C, 0x1058A, 39, 1},
    {0x1058C, 0x10592, 39, 1}, {0x10594, 0x10595, 39, 1}, {0x10C80, 0x10CB2, 64, 1},
    {0x118A0, 0x118BF, 32, 1}, {0x16E40, 0x16E5F, 32, 1}, {0x1E900, 0x1E921, 34, 1},
};

constexpr std::array<unsigned char, 256> makeAsciiLower() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
  }
  return table;
}
constexpr std::array<unsigned char, 256> kAsciiLower = makeAsciiLower();

/** The code points of the BMP that fold to another, so that most need no search. Built once. */
const std::bitset<0x10000>& bmpFolds() {
  static const std::bitset<0x10000> folds = [] {
    std::bitset<0x10000> f;
    for (const FoldRun& run : kFoldRuns) {
      for (std::uint32_t cp = run.first; cp <= run.last && cp < 0x10000; cp += run.stride) f.set(cp);
    }
    return f;
  }();
  return folds;
}

std::uint32_t foldCodePoint(std::uint32_t cp) {
  if (cp < 0x80) return kAsciiLower[cp];
  if (cp < 0x10000 && !bmpFolds()[cp]) return cp;
  const auto* end = std::end(kFoldRuns);
  const auto* run = std::upper_bound(std::begin(kFoldRuns), end, cp,
                                     [](std::uint32_t c, const FoldRun& r) { return c < r.first; });
  if (run == std::begin(kFoldRuns)) return cp;
  --run;
  if (cp > run->last || (cp - run->first) % run->stride != 0) return cp;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(cp) + run->delta);
}

// ---------------------------------------------------------------------------------------
// Characters. Names and patterns are compared in canonical decomposition (NFD), folded,
// so that a composed and a decomposed spelling of a name are the same name. The unit of
// "?" is one character as a reader sees it: a base with the marks that follow it.

constexpr std::uint32_t kInvalidByteBase = 0x110000;  // above every code point
constexpr std::uint32_t kContinues = 0x800000;        // flag: extends the character before it
constexpr std::uint32_t kAnyOne = 0xFFFFFFFE;         // "?"
constexpr std::uint32_t kAnyRun = 0xFFFFFFFF;         // "*"

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

/** True for an element that belongs to the character before it (never "?" or "*"). */
bool continues(std::uint32_t element) { return element < kAnyOne && (element & kContinues) != 0; }

/**
 * The code point starting at p (left > 0 bytes remain); its length in bytes goes to
 * length. Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are not
 * characters, so each of their bytes stands alone (as kInvalidByteBase + byte).
 */
std::uint32_t decodeOne(const unsigned char* p, std::size_t left, std::size_t& length) {
  const unsigned char b0 = p[0];
  length = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  std::uint32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return kInvalidByteBase + b0;
  }
  if (left <= need || p[1] < low || p[1] > high) return kInvalidByteBase + b0;
  for (std::size_t i = 1; i <= need; ++i) {
    if (!isContinuation(p[i])) return kInvalidByteBase + b0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  length = need + 1;
  return cp;
}

/**
 * Counts work done on one text and looks at the caller's stop flag after every
 * kStopCheckEvery units (elements or bytes), so a stop is seen within a few milliseconds
 * even inside one very long text. No flag: never stops.
 */
class StopCheck {
 public:
  explicit StopCheck(const std::atomic<bool>* stop) : m_stop(stop) {}

  /** Counts units of work; true once a stop was requested (and then always). */
  bool tick(std::size_t units = 1) {
    if (m_stop == nullptr) return false;
    if (units < m_left) {
      m_left -= units;
      return false;
    }
    m_left = kStopCheckEvery;
    m_stopped = m_stopped || m_stop->load(std::memory_order_relaxed);
    return m_stopped;
  }
  bool stopped() const { return m_stopped; }

 private:
  static constexpr std::size_t kStopCheckEvery = std::size_t{1} << 16;
  const std::atomic<bool>* m_stop;
  std::size_t m_left = kStopCheckEvery;
  bool m_stopped = false;
};

/**
 * Appends one code point of NFD to out: a base folded, a mark flagged; order puts each
 * run of marks in canonical order. Marks are not folded: only U+0345 would change, and it
 * would stop being a mark.
 */
void appendDecomposed(std::uint32_t cp, std::vector<std::uint32_t>& out, MarkOrder& order) {
  const MarkInfo mark = markInfo(cp);
  order.beforeAppend(out, mark.extends ? mark.combiningClass : 0);
  if (!mark.extends) {
    const bool joins = !out.empty() && continuesHangulSyllable(out.back() & ~kContinues, cp);
    out.push_back(joins ? cp | kContinues : foldCodePoint(cp));
    return;
  }
  out.push_back(cp | kContinues);
}

/**
 * Appends text (no "*" or "?" meant) as characters: NFD, folded, flagged. False when
 * stop ended it early (out then holds part of the text).
 */
bool appendCharacters(std::string_view text, std::vector<std::uint32_t>& out, StopCheck& stop) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::uint32_t decomposed[kMaxDecomposition];
  MarkOrder order(kContinues);
  for (std::size_t i = 0; i < text.size();) {
    if (stop.tick()) return false;
    std::size_t length;
    const std::uint32_t cp = decodeOne(bytes + i, text.size() - i, length);
    i += length;
    if (cp < 0xC0 || (cp >= 0x3400 && cp < 0xA000) || cp >= kInvalidByteBase) {
      // Nothing here decomposes or marks (the common CJK block included).
      order.beforeAppend(out, 0);
      out.push_back(cp < 0x80 ? kAsciiLower[cp] : cp < kInvalidByteBase ? foldCodePoint(cp) : cp);
      continue;
    }
    const std::size_t count = decomposeCanonically(cp, decomposed);
    for (std::size_t k = 0; k < count; ++k) appendDecomposed(decomposed[k], out, order);
  }
  order.finish(out);
  return true;
}

bool appendCharacters(std::string_view text, std::vector<std::uint32_t>& out) {
  StopCheck never(nullptr);
  return appendCharacters(text, out, never);
}

/** Scratch for a name's characters, one per thread, so matching allocates only while it grows. */
std::vector<std::uint32_t>& nameScratch() {
  thread_local std::vector<std::uint32_t> scratch;
  return scratch;
}

bool isAscii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* p = text.data();
  const std::size_t size = text.size();
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(p[i]) & 0x80) return false;
    }
    return true;
  }
  std::uint64_t word;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (word & kHighBits) return false;
  }
  std::memcpy(&word, p + size - 8, 8);  // the tail, overlapping what was read
  return (word & kHighBits) == 0;
}

// ---------------------------------------------------------------------------------------
// Matching. Both matchers are the classic iterative one: on a mismatch only the last "*"
// is retried one character further, which is enough since it can absorb whatever an
// earlier "*" would have; no recursion, no allocation.

/** pattern: folded ASCII bytes with "*" and "?"; name: ASCII bytes. False when stopped. */
bool matchAsciiBytes(std::string_view pattern, std::string_view name, StopCheck& stop) {
  const std::size_t plen = pattern.size(), nlen = name.size();
  std::size_t pi = 0, ni = 0;
  std::size_t starPi = std::string_view::npos, starNi = 0;
  while (ni < nlen) {
    if (stop.tick()) return false;
    if (pi < plen) {
      const char pc = pattern[pi];
      if (pc == '*') {
        starPi = ++pi;
        starNi = ni;
        continue;
      }
      if (pc == '?' || pc == static_cast<char>(kAsciiLower[static_cast<unsigned char>(name[ni])])) {
        ++pi, ++ni;
        continue;
      }
    }
    if (starPi == std::string_view::npos) return false;
    pi = starPi;
    ni = ++starNi;
  }
  while (pi < plen && pattern[pi] == '*') ++pi;
  return pi == plen;
}

/** Elements of the character that starts at i of s (i < n): i and all that continue it. */
std::size_t characterLength(const std::uint32_t* s, std::size_t i, std::size_t n) {
  std::size_t j = i + 1;
  while (j < n && continues(s[j])) ++j;
  return j - i;
}

/**
 * tokens: characters as appendCharacters gives them, kAnyOne and kAnyRun; name: the
 * name's characters. A literal matches a whole character of the name, never a part.
 * False when stopped.
 */
bool matchCharacters(const std::vector<std::uint32_t>& tokens, const std::vector<std::uint32_t>& name,
                     StopCheck& stop) {
  const std::uint32_t* t = tokens.data();
  const std::uint32_t* n = name.data();
  const std::size_t tlen = tokens.size(), nlen = name.size();
  std::size_t ti = 0, ni = 0;
  std::size_t starTi = std::string_view::npos, starNi = 0;
  while (ni < nlen) {
    const std::size_t nameLength = characterLength(n, ni, nlen);
    if (stop.tick(nameLength)) return false;
    if (ti < tlen) {
      if (t[ti] == kAnyRun) {
        starTi = ++ti;
        starNi = ni;
        continue;
      }
      if (t[ti] == kAnyOne) {
        ++ti, ni += nameLength;
        continue;
      }
      const std::size_t length = characterLength(t, ti, tlen);
      if (length == nameLength && std::equal(t + ti, t + ti + length, n + ni)) {
        ti += length, ni += nameLength;
        continue;
      }
    }
    if (starTi == std::string_view::npos) return false;
    ti = starTi;
    ni = starNi += characterLength(n, starNi, nlen);
  }
  while (ti < tlen && t[ti] == kAnyRun) ++ti;
  return ti == tlen;
}

bool equalsFolded(std::string_view foldedPattern, std::string_view name) {
  if (foldedPattern.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (foldedPattern[i] != static_cast<char>(kAsciiLower[static_cast<unsigned char>(name[i])])) {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Items

/** One alternative of the pattern: a ";" item, or such an item without its final ".*". */
struct WildcardPattern::Item {
  /** How an ASCII item meets an ASCII name; the fixed part is folded minus its "*". */
  enum class Shape { General, Literal, Suffix, Prefix };

  bool ascii = false;                  // the item holds only ASCII bytes
  bool needsNonAscii = false;          // a literal that no ASCII character folds to
  Shape shape = Shape::General;        // only used when ascii
  std::string folded;                  // when ascii: lowercased, runs of "*" collapsed
  std::vector<std::uint32_t> tokens;   // characters (see appendCharacters), kAnyOne and kAnyRun

  explicit Item(std::string_view text);
  /** An ASCII item against an ASCII name, byte by byte. */
  bool matchesAscii(std::string_view name, StopCheck& stop) const;
  bool onlyStars() const {
    return std::all_of(tokens.begin(), tokens.end(), [](std::uint32_t t) { return t == kAnyRun; });
  }
};

WildcardPattern::Item::Item(std::string_view text) : ascii(isAscii(text)) {
  std::size_t literalStart = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '*' && text[i] != '?') continue;
    appendCharacters(text.substr(literalStart, i - literalStart), tokens);
    literalStart = i + 1;
    if (i == text.size()) break;
    const std::uint32_t token = text[i] == '*' ? kAnyRun : kAnyOne;
    if (token == kAnyRun && !tokens.empty() && tokens.back() == kAnyRun) continue;
    tokens.push_back(token);
  }
  for (const std::uint32_t token : tokens) {
    if (token >= 0x80 && token != kAnyOne && token != kAnyRun) needsNonAscii = true;
    if (ascii) folded.push_back(token == kAnyRun ? '*' : token == kAnyOne ? '?' : static_cast<char>(token));
  }
  if (!ascii || folded.find('?') != std::string::npos) return;
  const std::size_t stars = static_cast<std::size_t>(std::count(folded.begin(), folded.end(), '*'));
  if (stars == 0) {
    shape = Shape::Literal;
  } else if (stars == 1 && folded.front() == '*' && folded.size() > 1) {
    shape = Shape::Suffix;
    folded.erase(0, 1);
  } else if (stars == 1 && folded.back() == '*' && folded.size() > 1) {
    shape = Shape::Prefix;
    folded.pop_back();
  }
}

bool WildcardPattern::Item::matchesAscii(std::string_view name, StopCheck& stop) const {
  switch (shape) {
    case Shape::Literal:
      return equalsFolded(folded, name);
    case Shape::Suffix:
      return name.size() >= folded.size() && equalsFolded(folded, name.substr(name.size() - folded.size()));
    case Shape::Prefix:
      return name.size() >= folded.size() && equalsFolded(folded, name.substr(0, folded.size()));
    case Shape::General:
      break;
  }
  return matchAsciiBytes(folded, name, stop);
}

// ---------------------------------------------------------------------------------------
// The pattern

WildcardPattern::WildcardPattern() = default;
WildcardPattern::~WildcardPattern() = default;

std::shared_ptr<const WildcardPattern> WildcardPattern::compile(std::string_view patternText) {
  auto pattern = std::make_shared<WildcardPattern>();
  pattern->m_text = std::string(patternText);
  std::string_view rest = patternText;
  while (true) {
    const std::size_t semicolon = rest.find(';');
    std::string_view item = rest.substr(0, semicolon);
    item.remove_prefix(std::min(item.find_first_not_of(' '), item.size()));
    if (!item.empty()) {
      pattern->m_items.emplace_back(item);
      // "name.*" also stands for "name" without an extension.
      if (item.size() > 2 && item.ends_with(".*")) pattern->m_items.emplace_back(item.substr(0, item.size() - 2));
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  pattern->m_matchesEverything =
      std::any_of(pattern->m_items.begin(), pattern->m_items.end(), [](const Item& i) { return i.onlyStars(); });
  return pattern;
}

bool WildcardPattern::matches(std::string_view text, const std::atomic<bool>* stop) const {
  if (m_matchesEverything) return true;
  StopCheck stopCheck(stop);
  const bool textIsAscii = isAscii(text);
  std::vector<std::uint32_t>* characters = nullptr;  // the name's, made when an item needs them
  for (const Item& item : m_items) {
    if (textIsAscii && item.ascii) {
      if (item.matchesAscii(text, stopCheck)) return true;
      if (stopCheck.stopped()) return false;
      continue;
    }
    if (textIsAscii && item.needsNonAscii) continue;
    if (characters == nullptr) {
      characters = &nameScratch();
      characters->clear();
      if (!appendCharacters(text, *characters, stopCheck)) return false;
    }
    if (matchCharacters(item.tokens, *characters, stopCheck)) return true;
    if (stopCheck.stopped()) return false;
  }
  return false;
}

std::uint32_t simpleCaseFold(std::uint32_t cp) { return foldCodePoint(cp); }

}  // namespace brevolt
