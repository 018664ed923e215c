#pragma once
/**
 * @file wildcard.h
 * The wildcard matcher shared by the search's file-name pattern and the re-filter's
 * path rule.
 *
 * "*" matches any run of characters (also empty, also "/"), "?" exactly one character
 * (a base code point with the marks that follow it, a Hangul syllable, or one byte that is
 * not part of valid UTF-8); everything else matches itself, ignoring case (Unicode simple
 * case folding; invalid bytes match only themselves) and the difference between composed
 * and decomposed spellings (both sides are compared in canonical decomposition, NFD). A
 * literal matches whole characters only: "e" does not match the "e" of "e" + U+0301. A pattern text may hold several patterns separated by ";"; ASCII spaces at
 * the start of each are dropped; empty items never match. An item ending in ".*" also
 * matches the name without that part ("*.*" matches every name, "readme.*" matches
 * "readme").
 */

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevolt {

/**
 * The Unicode simple case folding of one code point, as names are matched (ASCII
 * included; a code point without a folding is returned as itself). Pure; any thread.
 */
std::uint32_t simpleCaseFold(std::uint32_t cp);

/**
 * A compiled pattern text. Compile once per text, then match many names; immutable after
 * compile, so one instance may be shared by any number of threads.
 */
class WildcardPattern {
 public:
  /** Compiles a pattern text (any bytes; never fails). */
  static std::shared_ptr<const WildcardPattern> compile(std::string_view patternText);

  /**
   * True when any item of the pattern matches the whole of text. With stop, the flag is
   * looked at every few dozen KB of work inside the text: once it is set, false comes
   * within milliseconds, whatever the text's length (the caller must not take that false
   * for a judgement). Time O(n log n) or better in the text's length for a given pattern.
   */
  bool matches(std::string_view text, const std::atomic<bool>* stop = nullptr) const;

  /** The pattern text as given. */
  const std::string& text() const { return m_text; }

  /** True when every name matches (an item that is "*" or "*.*"): callers may skip matching. */
  bool matchesEverything() const { return m_matchesEverything; }

  struct Item;  // one compiled ";" item; defined in wildcard.cpp
  WildcardPattern();
  ~WildcardPattern();

 private:
  std::string m_text;
  std::vector<Item> m_items;
  bool m_matchesEverything = false;
};

}  // namespace brevolt
