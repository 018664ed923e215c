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
 * True when Hangul jamo cur continues the syllable that jamo prev is part of (leading
 * consonants, then vowels, then trailing consonants), so that a decomposed syllable stays
 * one character.
 */
bool continuesHangulSyllable(std::uint32_t prev, std::uint32_t cur);

}  // namespace brevolt
