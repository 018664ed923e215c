#pragma once
/**
 * @file canonical.h
 * Unicode canonical equivalence for the matcher: canonical decomposition (NFD) of one
 * code point, and which code points extend the character before them (combining marks
 * and the like), with their combining class for the canonical order. Tables are
 * generated from the Unicode data (scripts/canonical_tables.py); pure functions, any thread.
 */

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevolt {

/** The most code points one code point decomposes into. */
inline constexpr std::size_t kMaxDecomposition = 4;

/**
 * Writes the full canonical decomposition of cp to out (room for kMaxDecomposition),
 * marks in canonical order, Hangul syllables into their jamo; a code point without one
 * is written as itself. Returns the number written (1..kMaxDecomposition).
 */
std::size_t decomposeCanonically(std::uint32_t cp, std::uint32_t* out);

/** How a code point stands to the character before it. */
struct MarkInfo {
  bool extends = false;             ///< part of the preceding character (a mark, ZWJ, an emoji modifier)
  std::uint8_t combiningClass = 0;  ///< canonical combining class; 0 for code points that block reordering
};

/** MarkInfo of cp; a code point above U+10FFFF begins a character. */
MarkInfo markInfo(std::uint32_t cp);

/**
 * Keeps the marks appended to a sequence of elements in canonical order. Each run of
 * marks with a nonzero combining class is sorted stably by class once it ends (at the next
 * element of class 0, or at finish), in time linear in its length: inserting each mark
 * at its place would take time quadratic in the length of a run. An element is a mark's
 * code point with the bits of `flags` set. One sequence; not thread-safe.
 */
class MarkOrder {
 public:
  explicit MarkOrder(std::uint32_t flags) : m_flags(flags) {}

  /** Call before appending to out an element of combiningClass (0 for a base). */
  void beforeAppend(std::vector<std::uint32_t>& out, std::uint8_t combiningClass) {
    if (combiningClass == 0) {
      finish(out);
      return;
    }
    if (m_lastClass == 0) {
      m_runStart = out.size();
    } else if (combiningClass < m_lastClass) {
      m_unordered = true;
    }
    m_lastClass = combiningClass;
  }

  /** Orders the run of marks at the end of out, if any: call once the last element is in. */
  void finish(std::vector<std::uint32_t>& out) {
    if (m_unordered) sortRun(out);
    m_unordered = false;
    m_lastClass = 0;
  }

 private:
  void sortRun(std::vector<std::uint32_t>& out) const;

  std::uint32_t m_flags;
  std::size_t m_runStart = 0;      // first element of the open run of marks
  std::uint8_t m_lastClass = 0;    // class of the last element appended; 0: no run open
  bool m_unordered = false;        // the open run has a mark after one of a higher class
};

/**
 * True when Hangul jamo cur continues the syllable that jamo prev is part of (leading
 * consonants, then vowels, then trailing consonants), so that a decomposed syllable stays
 * one character.
 */
bool continuesHangulSyllable(std::uint32_t prev, std::uint32_t cur);

}  // namespace brevolt
