#include "common/content_needle.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/canonical.h"
#include "common/wildcard.h"

namespace brevolt {
namespace {

constexpr std::uint32_t kInvalidByteBase = 0x110000;  // above every code point: a byte that is no character
constexpr std::uint32_t kContinues = 0x800000;        // flag: extends the character before it
constexpr std::uint32_t kNoCodePoint = 0xFFFFFFFF;

enum Reading : int { kUtf8 = 0, kGb18030 = 1, kUtf16Le = 2, kUtf16Be = 3 };

bool continues(std::uint32_t element) { return (element & kContinues) != 0; }

/** A byte at or above 0x80 that the reading makes no character of. */
bool invalidHighByte(std::uint32_t element) {
  return element >= kInvalidByteBase + 0x80 && element < kInvalidByteBase + 0x100;
}

// ---------------------------------------------------------------------------------------
// Characters as names are compared: NFD, bases folded, marks flagged and in canonical order.

/** Appends one code point of NFD; order keeps the runs of marks in canonical order. */
void appendDecomposed(std::uint32_t cp, std::vector<std::uint32_t>& out, MarkOrder& order) {
  const MarkInfo mark = markInfo(cp);
  order.beforeAppend(out, mark.extends ? mark.combiningClass : 0);
  if (!mark.extends) {
    const bool joins = !out.empty() && continuesHangulSyllable(out.back() & ~kContinues, cp);
    out.push_back(joins ? cp | kContinues : simpleCaseFold(cp));
    return;
  }
  out.push_back(cp | kContinues);
}

/** Appends the elements of cp; the last run of marks is ordered by order.finish. */
void appendElements(std::uint32_t cp, std::vector<std::uint32_t>& out, MarkOrder& order) {
  if (cp >= kInvalidByteBase) {
    order.beforeAppend(out, 0);
    out.push_back(cp);
    return;
  }
  std::uint32_t decomposed[kMaxDecomposition];
  const std::size_t count = decomposeCanonically(cp, decomposed);
  for (std::size_t k = 0; k < count; ++k) appendDecomposed(decomposed[k], out, order);
}

/** Strict UTF-8 at p (left > 0): overlong forms, surrogates and too-large values are no character. */
std::uint32_t decodeUtf8(const unsigned char* p, std::size_t left, std::size_t& length) {
  const unsigned char b0 = p[0];
  length = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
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
    if ((p[i] & 0xC0) != 0x80) return kInvalidByteBase + b0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  length = need + 1;
  return cp;
}

std::string encodeUtf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

std::string encodeUtf16(std::uint32_t cp, bool bigEndian) {
  std::uint16_t units[2];
  std::size_t count = 1;
  if (cp >= 0x10000) {
    units[0] = static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
    units[1] = static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<std::uint16_t>(cp);
  }
  std::string s;
  for (std::size_t i = 0; i < count; ++i) {
    const char hi = static_cast<char>(units[i] >> 8), lo = static_cast<char>(units[i] & 0xFF);
    s.push_back(bigEndian ? hi : lo);
    s.push_back(bigEndian ? lo : hi);
  }
  return s;
}

/** An iconv descriptor for one thread's use, closed with its owner. */
class Converter {
 public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  /** Converts in[0, size) whole into out (room outSize); the bytes written, or -1. */
  long convert(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t outSize) {
    if (!valid()) return -1;
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char* inp = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inLeft = size, outLeft = outSize;
    if (iconv(m_cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return -1;
    return static_cast<long>(outSize - outLeft);
  }

 private:
  iconv_t m_cd;
};

std::string encodeGb18030(Converter& to, std::uint32_t cp) {
  unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                         static_cast<unsigned char>(cp >> 16), 0};
  unsigned char out[8];
  const long n = to.convert(in, 4, out, sizeof out);
  return n > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)) : std::string();
}

/** Bytes in a GB18030 character led by p[0] (left > 0 bytes remain). */
std::size_t gbLength(const unsigned char* p, std::size_t left) {
  if (p[0] < 0x81 || p[0] == 0xFF || left < 2) return 1;
  if (p[1] >= 0x30 && p[1] <= 0x39) return left >= 4 ? 4 : 1;
  return 2;
}

/** A byte that no GB18030 character holds after its first byte: one always stands alone. */
bool standsAloneInGb(unsigned char b) { return b < 0x30 || (b >= 0x3A && b < 0x40); }

/**
 * True when data[lo, hi) holds a character of more than one byte and reads as UTF-8
 * throughout (a sequence cut by either end allowed): such bytes are UTF-8 text, and a
 * GB18030 reading of them (which nearly any pair of high bytes has) means nothing.
 */
bool readsAsUtf8(const unsigned char* data, std::size_t lo, std::size_t hi) {
  while (lo < hi && (data[lo] & 0xC0) == 0x80) ++lo;
  bool multibyte = false;
  for (std::size_t i = lo; i < hi;) {
    std::size_t length;
    if (decodeUtf8(data + i, hi - i, length) >= kInvalidByteBase) {
      if (hi - i < 4 && data[i] >= 0xC2) return multibyte;  // cut by the end
      return false;
    }
    multibyte = multibyte || length > 1;
    i += length;
  }
  return multibyte;
}

// ---------------------------------------------------------------------------------------
// The anchor's spellings.

/** A rough rank of how often a byte occurs in files (text of several languages, some binary). */
std::array<std::uint8_t, 256> makeByteFrequency() {
  std::array<std::uint8_t, 256> f{};
  for (int b = 0; b < 256; ++b) {
    std::uint8_t v = 10;
    if (b >= 0x80 && b <= 0xBF) v = 60;       // UTF-8 continuation, GB18030 second bytes
    if (b >= 0xC0) v = 45;                    // leads of both
    if (b >= 0xE4 && b <= 0xE9) v = 80;       // UTF-8 leads of CJK
    if (b >= '0' && b <= '9') v = 50;
    if (b >= 'A' && b <= 'Z') v = 40;
    if (b >= 'a' && b <= 'z') v = 90;
    if (std::strchr(".,;:-_=()/\"'<>{}[]#*", b) != nullptr && b != 0) v = 70;
    f[static_cast<std::size_t>(b)] = v;
  }
  for (const char c : std::string_view("etaoinsrhl")) f[static_cast<unsigned char>(c)] = 200;
  for (const char c : std::string_view("dcumfpgwyb")) f[static_cast<unsigned char>(c)] = 140;
  f[' '] = 255;
  f['\n'] = 120;
  f[0] = 250;  // NUL is the commonest byte of binary files and of UTF-16
  f[0xFF] = 30;
  return f;
}

const std::array<std::uint8_t, 256>& byteFrequency() {
  static const std::array<std::uint8_t, 256> table = makeByteFrequency();
  return table;
}

/** One code point whose decomposition begins with a base that folds to `folded`. */
struct Preimage {
  std::uint32_t folded;
  std::uint32_t cp;
  bool alone;  // decomposes to that base alone
  bool operator<(const Preimage& o) const { return folded < o.folded; }
};

/**
 * Every code point below U+30000 (nothing above decomposes or folds) by the folded base
 * its decomposition begins with. Built once, some milliseconds; read-only after.
 */
const std::vector<Preimage>& preimages() {
  static const std::vector<Preimage> table = [] {
    std::vector<Preimage> t;
    std::uint32_t d[kMaxDecomposition];
    for (std::uint32_t cp = 0; cp < 0x30000; ++cp) {
      if (cp >= 0xD800 && cp < 0xE000) continue;
      const std::size_t n = decomposeCanonically(cp, d);
      if (markInfo(d[0]).extends) continue;
      t.push_back({simpleCaseFold(d[0]), cp, n == 1});
    }
    std::stable_sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

/** The code points that spell element `folded` as a whole character (withMarks: or begin one). */
std::vector<std::uint32_t> spellingsOf(std::uint32_t folded, bool withMarks) {
  std::vector<std::uint32_t> cps;
  if (folded >= kInvalidByteBase) return {folded};
  const auto& table = preimages();
  const auto range = std::equal_range(table.begin(), table.end(), Preimage{folded, 0, false});
  for (auto it = range.first; it != range.second; ++it) {
    if (it->alone || withMarks) cps.push_back(it->cp);
  }
  if (folded >= 0x30000) cps.push_back(folded);
  return cps;
}

std::uint8_t rarestOffset(const std::string& bytes) {
  const auto& freq = byteFrequency();
  std::size_t best = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (freq[static_cast<unsigned char>(bytes[i])] < freq[static_cast<unsigned char>(bytes[best])]) best = i;
  }
  return static_cast<std::uint8_t>(best);
}

void addSpelling(std::vector<AnchorSpelling>& set, std::string bytes, bool utf8, bool gb) {
  if (bytes.empty()) return;
  for (AnchorSpelling& s : set) {
    if (s.bytes == bytes) {
      s.utf8 = s.utf8 || utf8;
      s.gb18030 = s.gb18030 || gb;
      return;
    }
  }
  const std::uint8_t key = rarestOffset(bytes);
  set.push_back({std::move(bytes), key, utf8, gb});
}

std::vector<unsigned char> keysOf(const std::vector<AnchorSpelling>& set) {
  std::vector<unsigned char> keys;
  for (const AnchorSpelling& s : set) keys.push_back(static_cast<unsigned char>(s.bytes[s.keyOffset]));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

unsigned costOf(const std::vector<unsigned char>& keys) {
  unsigned cost = 0;
  for (const unsigned char k : keys) cost += byteFrequency()[k];
  return cost;
}

/** The spellings of element j of a text in each of the three sets (by ContentEncoding). */
void spellAnchor(const std::vector<std::uint32_t>& elements, std::size_t j, Converter& toGb,
                 std::vector<AnchorSpelling> (&sets)[3]) {
  const bool withMarks = j + 1 < elements.size() && continues(elements[j + 1]);
  for (const std::uint32_t cp : spellingsOf(elements[j], withMarks)) {
    if (cp >= kInvalidByteBase) {
      addSpelling(sets[0], std::string(1, static_cast<char>(cp - kInvalidByteBase)), true, true);
      continue;
    }
    addSpelling(sets[0], encodeUtf8(cp), true, false);
    addSpelling(sets[0], encodeGb18030(toGb, cp), false, true);
    addSpelling(sets[1], encodeUtf16(cp, false), true, false);
    addSpelling(sets[2], encodeUtf16(cp, true), true, false);
  }
}

bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

/**
 * How often a byte of an ASCII text, in either case, occurs: by the byte table, letters of
 * one class of it ordered as in English text.
 */
unsigned pairCost(unsigned char folded) {
  const auto& freq = byteFrequency();
  if (!isAsciiLetter(folded)) return 32 * freq[folded];
  static constexpr std::string_view kCommonFirst = "etaoinsrhldcumfpgwybvkxjqz";
  const auto rank = static_cast<unsigned>(kCommonFirst.find(static_cast<char>(folded | 0x20)));
  return 32 * (freq[folded & ~0x20u] + freq[folded | 0x20u]) + 26 - rank;
}

/** True when the ASCII character `folded` has no spelling but its own byte(s) in either case. */
bool spelledByItsByteOnly(unsigned char folded) {
  for (const std::uint32_t cp : spellingsOf(folded, false)) {
    if (cp >= 0x80) return false;
  }
  return true;
}

/**
 * The two rarest bytes of one run of characters spelled only by their own bytes (so that
 * their distance is the same in every match), over the run with the rarest pair; a run of
 * one character stands alone where no run is longer. False when the text has no such
 * character.
 */
bool choosePair(const std::string& folded, std::size_t& first, std::size_t& second) {
  unsigned bestScore = ~0u;
  for (std::size_t a = 0; a < folded.size();) {
    if (!spelledByItsByteOnly(static_cast<unsigned char>(folded[a]))) {
      ++a;
      continue;
    }
    std::size_t b = a;
    while (b < folded.size() && spelledByItsByteOnly(static_cast<unsigned char>(folded[b]))) ++b;
    auto cost = [&](std::size_t i) { return pairCost(static_cast<unsigned char>(folded[i])); };
    std::size_t r1 = a;
    for (std::size_t i = a; i < b; ++i) r1 = cost(i) < cost(r1) ? i : r1;
    // The second: another byte where there is one, as the same byte twice filters less.
    std::size_t r2 = r1;
    for (std::size_t i = a; i < b; ++i) {
      if (i == r1) continue;
      const bool differs = folded[i] != folded[r1];
      const bool bestDiffers = r2 != r1 && folded[r2] != folded[r1];
      if (r2 == r1 || (differs && !bestDiffers) || (differs == bestDiffers && cost(i) < cost(r2))) r2 = i;
    }
    const unsigned score = r2 == r1 ? 2 * cost(r1) + 32 * 1024 : cost(r1) + cost(r2);
    if (score < bestScore) {
      bestScore = score;
      first = std::min(r1, r2);
      second = std::max(r1, r2);
    }
    a = b;
  }
  return bestScore != ~0u;
}

AsciiPair makePair(const std::string& folded, std::size_t first, std::size_t second) {
  AsciiPair pair;
  const std::size_t at[2] = {first, second};
  for (int k = 0; k < 2; ++k) {
    const auto c = static_cast<unsigned char>(folded[at[k]]);
    pair.caseBit[k] = isAsciiLetter(c) ? 0x20 : 0;
    pair.value[k] = static_cast<unsigned char>(c | pair.caseBit[k]);
  }
  pair.distance = static_cast<std::uint32_t>(second - first);
  return pair;
}

}  // namespace

std::shared_ptr<const ContentNeedle> ContentNeedle::compile(std::string_view text) {
  auto needle = std::make_shared<ContentNeedle>();
  needle->m_text = std::string(text);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  bool ascii = true;
  MarkOrder order(kContinues);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length;
    const std::uint32_t cp = decodeUtf8(bytes + i, text.size() - i, length);
    i += length;
    ascii = ascii && cp < 0x80;
    appendElements(cp, needle->m_elements, order);
  }
  order.finish(needle->m_elements);
  if (ascii) {
    for (const char c : text) {
      needle->m_asciiFolded.push_back(static_cast<char>(simpleCaseFold(static_cast<unsigned char>(c))));
    }
  }
  Converter toGb("GB18030", "UTF-32LE");
  const auto& elements = needle->m_elements;
  unsigned bestCost = ~0u;
  std::size_t bestAnchor = 0;
  for (std::size_t j = 0; j < elements.size(); ++j) {
    if (continues(elements[j])) continue;
    std::vector<AnchorSpelling> sets[3];
    spellAnchor(elements, j, toGb, sets);
    const unsigned cost = costOf(keysOf(sets[0]));
    if (cost >= bestCost) continue;
    bestCost = cost;
    bestAnchor = j;
  }
  needle->m_anchor[0] = needle->m_anchor[1] = needle->m_anchor[2] = bestAnchor;
  std::size_t first = 0, second = 0;
  if (!needle->m_asciiFolded.empty() && choosePair(needle->m_asciiFolded, first, second)) {
    // One ASCII byte is one element, so the pair's first byte can be the anchor.
    needle->m_pair = makePair(needle->m_asciiFolded, first, second);
    needle->m_hasPair = true;
    needle->m_anchor[0] = first;
  }
  // A text of marks alone has no anchor, and no spelling: nothing starts with a mark.
  for (int e = 0; e < 3 && bestCost != ~0u; ++e) {
    std::vector<AnchorSpelling> sets[3];
    spellAnchor(elements, needle->m_anchor[e], toGb, sets);
    needle->m_keys[e] = keysOf(sets[e]);
    needle->m_spellings[e] = std::move(sets[e]);
  }
  return needle;
}

// ---------------------------------------------------------------------------------------
// The scan.

/** One block as scan() was given it. */
struct ContentScan::Block {
  const unsigned char* data;
  std::size_t size;
  std::uint64_t offset;  // file offset of data[0]
  bool atEnd;
};

ContentScan::ContentScan() = default;

ContentScan::~ContentScan() {
  if (m_gbDecoder != nullptr) delete static_cast<Converter*>(m_gbDecoder);
}

void ContentScan::start(const ContentNeedle& needle) {
  m_needle = &needle;
  m_encoding = ContentEncoding::Utf8AndGb18030;
  m_nextAnchor = 0;
  m_keepFrom = 0;
  m_gbBoundary = 0;
}

bool ContentScan::scan(const unsigned char* data, std::size_t size, std::uint64_t offset, bool atEnd) {
  const ContentNeedle& needle = *m_needle;
  if (offset == 0) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) m_encoding = ContentEncoding::Utf16Le;
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) m_encoding = ContentEncoding::Utf16Be;
    if (m_encoding != ContentEncoding::Utf8AndGb18030) m_nextAnchor = 2;
  }
  if (needle.empty()) return true;
  const Block b{data, size, offset, atEnd};
  const std::size_t reach = needle.reachBytes();
  const std::uint64_t end = offset + size;
  const std::uint64_t limit = atEnd ? end : (end > reach ? std::max<std::uint64_t>(end - reach, offset) : offset);
  const std::size_t from = static_cast<std::size_t>(std::max(m_nextAnchor, offset) - offset);
  const std::size_t to = static_cast<std::size_t>(limit - offset);
  const bool byPair = m_encoding == ContentEncoding::Utf8AndGb18030 && needle.asciiPair() != nullptr;
  const bool found = byPair ? scanPairs(b, from, to) : scanKeys(b, from, to);
  m_nextAnchor = std::max(m_nextAnchor, limit);
  const std::uint64_t back = limit > reach ? limit - reach : 0;
  m_keepFrom = std::max(offset, back);
  if (!found && m_encoding == ContentEncoding::Utf8AndGb18030 && !atEnd) {
    // Carry a known character boundary into the kept bytes.
    gbBoundariesBefore(b, static_cast<std::size_t>(m_keepFrom - offset), static_cast<std::size_t>(m_keepFrom - offset));
  }
  return found;
}

/** Anchors in [from, to) found by their key bytes, one memchr per distinct key. */
bool ContentScan::scanKeys(const Block& b, std::size_t from, std::size_t to) {
  const std::vector<AnchorSpelling>& spellings = m_needle->spellings(m_encoding);
  const std::vector<unsigned char>& keys = m_needle->keys(m_encoding);
  // The next place of each key byte; refreshed only for the key that was consumed.
  std::size_t next[8];
  const std::size_t keyCount = std::min<std::size_t>(keys.size(), 8);
  const bool byTable = keys.size() > 8;
  auto find = [&](unsigned char key, std::size_t at) -> std::size_t {
    if (at >= to) return to;
    const void* hit = std::memchr(b.data + at, key, to - at);
    return hit != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - b.data) : to;
  };
  bool isKey[256] = {};
  for (const unsigned char k : keys) isKey[k] = true;
  if (!byTable) {
    for (std::size_t k = 0; k < keyCount; ++k) next[k] = find(keys[k], from);
  }
  bool found = false;
  while (!found) {
    std::size_t p = to;
    if (byTable) {
      for (p = from; p < to && !isKey[b.data[p]]; ++p) {
      }
    } else {
      for (std::size_t k = 0; k < keyCount; ++k) p = std::min(p, next[k]);
    }
    if (p >= to) break;
    for (const AnchorSpelling& s : spellings) {
      if (static_cast<unsigned char>(s.bytes[s.keyOffset]) != b.data[p] || p < s.keyOffset) continue;
      const std::size_t q = p - s.keyOffset;
      if (q + s.bytes.size() > b.size || std::memcmp(b.data + q, s.bytes.data(), s.bytes.size()) != 0) continue;
      if (tryAnchor(b, q, s)) {
        found = true;
        break;
      }
    }
    from = p + 1;
    if (!byTable) {
      for (std::size_t k = 0; k < keyCount; ++k) {
        if (next[k] == p) next[k] = find(keys[k], from);
      }
    }
  }
  return found;
}

/**
 * Anchors in [from, to) of an ASCII text: places holding both bytes of its pair, found 16
 * at a time, then checked as any anchor is.
 */
bool ContentScan::scanPairs(const Block& b, std::size_t from, std::size_t to) {
  const AsciiPair& pair = *m_needle->asciiPair();
  const std::size_t distance = pair.distance;
  const unsigned char* data = b.data;
  // A match needs its second byte in the block (the limit leaves room for it unless at the end).
  const std::size_t end = std::min(to, b.size > distance ? b.size - distance : 0);
  const std::vector<AnchorSpelling>& spellings = m_needle->spellings(ContentEncoding::Utf8AndGb18030);
  auto tryAt = [&](std::size_t p) {
    for (const AnchorSpelling& s : spellings) {
      if (static_cast<unsigned char>(s.bytes[0]) == data[p]) return tryAnchor(b, p, s);
    }
    return false;
  };
  std::size_t p = from;
#if defined(__SSE2__)
  const __m128i case0 = _mm_set1_epi8(static_cast<char>(pair.caseBit[0]));
  const __m128i case1 = _mm_set1_epi8(static_cast<char>(pair.caseBit[1]));
  const __m128i want0 = _mm_set1_epi8(static_cast<char>(pair.value[0]));
  const __m128i want1 = _mm_set1_epi8(static_cast<char>(pair.value[1]));
  auto hits = [&](std::size_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + distance));
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, case0), want0), _mm_cmpeq_epi8(_mm_or_si128(y, case1), want1));
  };
  // Loads stay inside the block: bytes past its size may be unset.
  for (; p < end && p + distance + 16 <= b.size; p += 16) {
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits(p)));
    if (end - p < 16) mask &= (1u << (end - p)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      if (tryAt(p + static_cast<std::size_t>(__builtin_ctz(mask)))) return true;
    }
  }
#endif
  for (; p < end; ++p) {
    if ((data[p] | pair.caseBit[0]) == pair.value[0] && (data[p + distance] | pair.caseBit[1]) == pair.value[1] &&
        tryAt(p)) {
      return true;
    }
  }
  return false;
}

/** What a byte compare of an ASCII text at s says: a match, none, or ask the decoders. */
enum class AsciiVerdict { Match, NoMatch, Undecided };

AsciiVerdict compareAscii(const unsigned char* d, std::size_t size, std::size_t s, const std::string& folded,
                          bool atEnd) {
  if (s + folded.size() > size) return AsciiVerdict::Undecided;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const unsigned char c = d[s + i];
    // A byte above 0x7F may be a Kelvin sign or a long s, or shift what lies before it.
    if (c >= 0x80) return AsciiVerdict::Undecided;
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != static_cast<unsigned char>(folded[i])) return AsciiVerdict::NoMatch;
  }
  const std::size_t end = s + folded.size();
  const bool before = s == 0 || d[s - 1] < 0x80;
  const bool after = end < size ? d[end] < 0x80 : atEnd;
  return before && after ? AsciiVerdict::Match : AsciiVerdict::Undecided;
}

bool ContentScan::tryAnchor(const Block& b, std::size_t q, const AnchorSpelling& spelling) {
  if (m_encoding != ContentEncoding::Utf8AndGb18030) return spelling.utf8 && tryUtf16(b, q);
  const std::size_t j = m_needle->anchorIndex(m_encoding);
  const std::string& ascii = m_needle->asciiFolded();
  if (!ascii.empty() && q >= j) {
    // ASCII bytes read the same in both readings (a GB18030 trail byte only takes a match away).
    const AsciiVerdict verdict = compareAscii(b.data, b.size, q - j, ascii, b.atEnd);
    if (verdict != AsciiVerdict::Undecided) return verdict == AsciiVerdict::Match;
  }
  if (spelling.utf8 && tryUtf8(b, q)) return true;
  if (!spelling.gb18030) return false;
  const std::size_t reach = m_needle->reachBytes();
  const std::size_t lo = q > reach ? q - reach : 0, hi = std::min(b.size, q + reach);
  if (readsAsUtf8(b.data, lo, hi)) return false;
  return tryGb18030(b, q);
}

bool ContentScan::tryUtf8(const Block& b, std::size_t q) {
  const std::size_t j = m_needle->anchorIndex(m_encoding);
  const std::size_t lo = q > 4 * j + 4 ? q - 4 * j - 4 : 0;
  for (std::size_t s = j == 0 ? q : lo; s <= q; ++s) {
    if ((b.data[s] & 0xC0) == 0x80) continue;
    if (verify(b, s, kUtf8)) return true;
  }
  return false;
}

bool ContentScan::gbBoundariesBefore(const Block& b, std::size_t q, std::size_t from) {
  // From a known boundary, or from just after a byte that stands alone, forward to q.
  std::size_t at = m_gbBoundary >= b.offset ? static_cast<std::size_t>(m_gbBoundary - b.offset) : 0;
  for (std::size_t k = from; k > at && k + 64 > from; --k) {
    if (standsAloneInGb(b.data[k - 1])) {
      at = k;
      break;
    }
  }
  m_starts.clear();
  while (at < q) {
    if (at >= from) m_starts.push_back(at);
    at += gbLength(b.data + at, b.size - at);
  }
  if (at == q) m_starts.push_back(q);
  // Remember a boundary, so that the next anchor parses from here and not from afar.
  std::size_t keep = at;
  if (!m_starts.empty()) keep = m_starts.front();
  m_gbBoundary = b.offset + std::min(keep, at);
  return at == q;
}

bool ContentScan::tryGb18030(const Block& b, std::size_t q) {
  const std::size_t j = m_needle->anchorIndex(m_encoding);
  const std::size_t lo = q > 4 * j + 4 ? q - 4 * j - 4 : 0;
  if (!gbBoundariesBefore(b, q, j == 0 ? q : lo)) return false;  // the anchor straddles two characters
  const std::vector<std::size_t> starts = m_starts;
  for (const std::size_t s : starts) {
    if (verify(b, s, kGb18030)) return true;
  }
  return false;
}

bool ContentScan::tryUtf16(const Block& b, std::size_t q) {
  if ((b.offset + q) % 2 != 0) return false;
  const std::size_t j = m_needle->anchorIndex(m_encoding);
  const std::size_t lo = q > 4 * j + 4 ? q - 4 * j - 4 : 0;
  const int reading = m_encoding == ContentEncoding::Utf16Le ? kUtf16Le : kUtf16Be;
  for (std::size_t s = j == 0 ? q : lo + (b.offset + lo) % 2; s <= q; s += 2) {
    if (b.offset + s >= 2 && verify(b, s, reading)) return true;
  }
  return false;
}

bool ContentScan::verify(const Block& b, std::size_t s, int reading) {
  const std::vector<std::uint32_t>& wanted = m_needle->elements();
  const unsigned char* d = b.data;
  if (reading == kUtf8 && s > 0) {
    // The character before must be whole UTF-8 (a GB18030 text read as UTF-8 seldom is).
    std::size_t lead = s - 1;
    while (lead > 0 && s - lead < 4 && (d[lead] & 0xC0) == 0x80) --lead;
    std::size_t length;
    if (d[s - 1] >= 0x80 && (decodeUtf8(d + lead, b.size - lead, length) >= kInvalidByteBase || lead + length != s)) {
      if (lead > 0 || b.offset == 0) return false;
    }
  }
  m_elements.clear();
  MarkOrder order(kContinues);
  std::size_t checked = 0;
  std::size_t at = s;
  const std::size_t stopAt = std::min(b.size, s + m_needle->reachBytes());
  for (;;) {
    std::uint32_t cp = kNoCodePoint;
    std::size_t length = 1;
    if (at < stopAt) {
      const std::size_t left = b.size - at;
      switch (reading) {
        case kUtf8:
          cp = decodeUtf8(d + at, left, length);
          break;
        case kGb18030: {
          length = gbLength(d + at, left);
          if (length == 1) {
            cp = d[at] < 0x80 ? d[at] : kInvalidByteBase + d[at];
            break;
          }
          if (m_gbDecoder == nullptr) m_gbDecoder = new Converter("UTF-32LE", "GB18030");
          unsigned char out[8];
          const long n = static_cast<Converter*>(m_gbDecoder)->convert(d + at, length, out, sizeof out);
          if (n == 4) {
            cp = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::uint32_t>(out[3]) << 24);
          } else {
            cp = kInvalidByteBase + d[at];
            length = 1;
          }
          break;
        }
        default: {
          const bool be = reading == kUtf16Be;
          length = 2;
          if (left < 2) {
            cp = kInvalidByteBase + d[at];
            length = 1;
            break;
          }
          const std::uint32_t u = be ? (d[at] << 8 | d[at + 1]) : (d[at + 1] << 8 | d[at]);
          cp = u;
          if (u >= 0xD800 && u < 0xDC00 && left >= 4) {
            const std::uint32_t v = be ? (d[at + 2] << 8 | d[at + 3]) : (d[at + 3] << 8 | d[at + 2]);
            if (v >= 0xDC00 && v < 0xE000) {
              cp = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
              length = 4;
            }
          }
        }
      }
    } else if (at < b.size || !b.atEnd) {
      return false;  // the match would reach further than any match can
    }
    if (cp != kNoCodePoint) {
      appendElements(cp, m_elements, order);
    } else {
      order.finish(m_elements);  // every element is settled at the end
    }
    // Elements before the last base are settled: no later mark can move in front of them.
    std::size_t settled = m_elements.size();
    if (cp != kNoCodePoint) {
      while (settled > 0 && continues(m_elements[settled - 1])) --settled;
      if (settled > 0) --settled;
    }
    for (; checked < std::min(settled, wanted.size()); ++checked) {
      if (m_elements[checked] != wanted[checked]) return false;
    }
    if (settled > wanted.size() || (settled == wanted.size() && checked == wanted.size())) {
      if (settled == wanted.size()) {
        if (cp == kNoCodePoint) return true;  // the end of the file
        // A byte no reading makes a character of right after the text: not a UTF-8 text.
        return !(reading == kUtf8 && invalidHighByte(m_elements[settled]));
      }
      const std::uint32_t after = m_elements[wanted.size()];
      if (continues(after)) return false;
      return !(reading == kUtf8 && invalidHighByte(after));
    }
    if (cp == kNoCodePoint) return false;
    at += length;
  }
}

}  // namespace brevolt
