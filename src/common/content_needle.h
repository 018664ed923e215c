#pragma once
/**
 * @file content_needle.h
 * A text looked for in file content ("包含文字"), and the scan of a file's bytes for it.
 *
 * The text is a fixed string matched as names are: simple case folding, composed and
 * decomposed spellings alike, whole characters only. A file's bytes are read as UTF-8 and
 * as GB18030 (which holds GBK and GB2312) at once, or as UTF-16 alone where the file starts
 * with its byte-order mark.
 *
 * How it is fast: one character of the text is the anchor. Each of its spellings (its
 * case forms and one-code-point equivalents, in each encoding) has one rare byte, found
 * with memchr; only where such a byte lies is the text decoded and compared. An ASCII text
 * is looked for by two of its bytes at once, 16 places at a time, where its characters
 * have no spelling but their own bytes (so the two bytes' distance is fixed). A GB18030
 * hit counts only where it starts on a character boundary, which is worked out forward
 * from a byte that can only stand alone, so a byte pair straddling two characters never
 * matches. A UTF-8 hit counts only where the characters around it are valid UTF-8, so a
 * GB18030 text never matches through a UTF-8 reading of its bytes either.
 */

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevolt {

/** How one file's bytes are read. */
enum class ContentEncoding : std::uint8_t {
  Utf8AndGb18030,  ///< no byte-order mark of UTF-16: both readings at once
  Utf16Le,         ///< starts with FF FE
  Utf16Be,         ///< starts with FE FF
};

/** One byte string that spells the anchor character in some encoding. */
struct AnchorSpelling {
  std::string bytes;
  std::uint8_t keyOffset = 0;  ///< the rarest byte's offset in bytes
  bool utf8 = false;           ///< a spelling in UTF-8 (or UTF-16 in the UTF-16 sets)
  bool gb18030 = false;        ///< a spelling in GB18030
};

/**
 * Two bytes that every match of an ASCII text holds at a fixed distance, the first at the
 * anchor: a vector scan for both at once finds far fewer places to compare than a scan
 * for one. A byte matches where (byte | caseBit) == value, so a letter matches in either
 * case and other bytes exactly.
 */
struct AsciiPair {
  unsigned char value[2] = {0, 0};
  unsigned char caseBit[2] = {0, 0};
  std::uint32_t distance = 0;  ///< bytes from the anchor to the second byte; 0: the anchor alone
};

/**
 * A compiled text. Compile once per text; immutable after, so one instance may be shared
 * by any number of threads (each scans with its own ContentScan).
 */
class ContentNeedle {
 public:
  /** Compiles text (UTF-8; invalid bytes stand for themselves). Never fails. */
  static std::shared_ptr<const ContentNeedle> compile(std::string_view text);

  /** The text as given. */
  const std::string& text() const { return m_text; }
  /** True for an empty text, which every readable regular file holds. */
  bool empty() const { return m_elements.empty(); }
  /**
   * Bytes a scan keeps from one block for the next (before and after an anchor), so
   * that a match split across two blocks is still found.
   */
  std::size_t carryBytes() const { return 2 * reachBytes(); }
  /** Bytes a match can reach from its anchor, either way, with a character of context. */
  std::size_t reachBytes() const { return 4 * m_elements.size() + 16; }

  // What a ContentScan reads; not for other callers.
  const std::vector<std::uint32_t>& elements() const { return m_elements; }
  std::size_t anchorIndex(ContentEncoding e) const { return m_anchor[static_cast<int>(e)]; }
  const std::vector<AnchorSpelling>& spellings(ContentEncoding e) const { return m_spellings[static_cast<int>(e)]; }
  const std::vector<unsigned char>& keys(ContentEncoding e) const { return m_keys[static_cast<int>(e)]; }
  /** The text in ASCII lower case, when it is ASCII only (a byte compare suffices); else empty. */
  const std::string& asciiFolded() const { return m_asciiFolded; }
  /**
   * For an ASCII text with a character whose every spelling is its ASCII byte (not k, s,
   * ';' or '`', which the Kelvin sign, the long s and two Greek signs also spell): the
   * pair a UTF-8/GB18030 scan looks for. Null otherwise.
   */
  const AsciiPair* asciiPair() const { return m_hasPair ? &m_pair : nullptr; }

 private:
  std::string m_text;
  std::vector<std::uint32_t> m_elements;  // NFD, folded, marks flagged
  std::size_t m_anchor[3] = {0, 0, 0};    // index into m_elements, per ContentEncoding
  std::vector<AnchorSpelling> m_spellings[3];
  std::vector<unsigned char> m_keys[3];   // distinct key bytes per reading
  std::string m_asciiFolded;
  AsciiPair m_pair;
  bool m_hasPair = false;
};

/**
 * The scan of one file, block by block, for one needle. The caller owns the buffer: it
 * hands each block with the bytes kept from the one before in front of it (keepFrom()
 * says from which offset), in file order. Belongs to one thread; reusable for the next
 * file after start().
 */
class ContentScan {
 public:
  ContentScan();
  ~ContentScan();
  ContentScan(const ContentScan&) = delete;
  ContentScan& operator=(const ContentScan&) = delete;

  /** Begins a file; needle must outlive the scan of it. */
  void start(const ContentNeedle& needle);

  /**
   * Looks for the needle in data[0, size), which holds the file's bytes from offset
   * `offset` on; atEnd when no byte follows. True at the first match. The first call of
   * a file must have offset 0 (the byte-order mark is looked at there).
   */
  bool scan(const unsigned char* data, std::size_t size, std::uint64_t offset, bool atEnd);

  /** The file offset from which the bytes of the last block must be kept for the next. */
  std::uint64_t keepFrom() const { return m_keepFrom; }

  /** How the current file is read (known after the first scan). */
  ContentEncoding encoding() const { return m_encoding; }

 private:
  struct Block;
  bool scanKeys(const Block& b, std::size_t from, std::size_t to);
  bool scanPairs(const Block& b, std::size_t from, std::size_t to);
  bool tryAnchor(const Block& b, std::size_t q, const AnchorSpelling& spelling);
  bool tryUtf8(const Block& b, std::size_t q);
  bool tryGb18030(const Block& b, std::size_t q);
  bool tryUtf16(const Block& b, std::size_t q);
  bool verify(const Block& b, std::size_t s, int reading);
  bool gbBoundariesBefore(const Block& b, std::size_t q, std::size_t from);

  const ContentNeedle* m_needle = nullptr;
  ContentEncoding m_encoding = ContentEncoding::Utf8AndGb18030;
  std::uint64_t m_nextAnchor = 0;  // file offset: key bytes before it have been looked at
  std::uint64_t m_keepFrom = 0;
  std::uint64_t m_gbBoundary = 0;  // file offset of a known GB18030 character boundary
  std::vector<std::uint32_t> m_elements;  // scratch of verify
  std::vector<std::size_t> m_starts;      // scratch: GB18030 boundaries before an anchor
  void* m_gbDecoder = nullptr;            // iconv_t, opened on first use
};

}  // namespace brevolt
