// Fuzzes the wildcard matcher. The input is a pattern text, a NUL, then a name. Beside
// not crashing, the matcher must agree with itself where the rules say it must:
// - ASCII patterns and names against a slow table matcher;
// - its ASCII shortcuts against its general path (one non-ASCII letter appended to both);
// - a pattern of several items against each item alone;
// - a name without wildcards or ";" against itself, in upper case too.
// Long inputs (up to a megabyte: -max_len=1048576 -len_control=0 -timeout=1) look for a name
// that makes matching slow: the time must grow with the name's length, not its square.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/wildcard.h"
#include "fuzz_support.h"

namespace {

using brevolt::WildcardPattern;
using brevolt::fuzz::check;
using brevolt::fuzz::split;

bool matches(std::string_view pattern, std::string_view name) { return WildcardPattern::compile(pattern)->matches(name); }

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

/** The item as compile takes it: leading ASCII spaces dropped. */
std::string_view trimmed(std::string_view item) {
  item.remove_prefix(std::min(item.find_first_not_of(' '), item.size()));
  return item;
}

/** Whole-name match of one ASCII item by dynamic programming over both texts. */
bool tableMatch(std::string_view item, std::string_view name) {
  std::vector<char> row(name.size() + 1, 0);  // row[j]: item so far matches name[0, j)
  row[0] = 1;
  for (const char p : item) {
    std::vector<char> next(name.size() + 1, 0);
    if (p == '*') next[0] = row[0];
    for (std::size_t j = 1; j <= name.size(); ++j) {
      if (p == '*') {
        next[j] = row[j] || next[j - 1];
      } else {
        next[j] = row[j - 1] && (p == '?' || lower(p) == lower(name[j - 1]));
      }
    }
    row = std::move(next);
  }
  return row[name.size()] != 0;
}

/** One ASCII item by the rules: whole-name match, and "x.*" also as "x". */
bool slowItemMatch(std::string_view item, std::string_view name) {
  item = trimmed(item);
  if (item.empty()) return false;
  if (tableMatch(item, name)) return true;
  return item.size() > 2 && item.ends_with(".*") && tableMatch(item.substr(0, item.size() - 2), name);
}

}  // namespace

// A match may retry the last "*" at each character of the name, for as long as the rest
// of the pattern: its time is bounded by pattern times name, whatever the characters.
// Within the time limit that allows a long name or a long pattern, never both.
constexpr std::size_t kMostPatternTimesName = std::size_t{1} << 22;
constexpr std::size_t kLongName = std::size_t{64} << 10;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  std::string_view pattern = input.substr(0, nul);
  const std::string_view name = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  if (!name.empty()) pattern = pattern.substr(0, std::max<std::size_t>(kMostPatternTimesName / name.size(), 8));
  const auto compiled = WildcardPattern::compile(pattern);
  const bool matched = compiled->matches(name);
  if (compiled->matchesEverything()) check(matched);

  const std::vector<std::string_view> parts = split(pattern, ';');
  if (parts.size() > 1) {
    check(matched == std::any_of(parts.begin(), parts.end(), [&](std::string_view item) { return matches(item, name); }));
  }

  // The table costs pattern times name; keep it to what finds faults.
  if (isAscii(pattern) && isAscii(name) && pattern.size() <= 256 && name.size() <= 256) {
    check(matched ==
          std::any_of(parts.begin(), parts.end(), [&](std::string_view item) { return slowItemMatch(item, name); }));
  }

  // The checks below match the whole input four times more; on a long name the time limit
  // is for the matcher itself.
  if (name.size() > kLongName) return 0;

  if (parts.size() == 1 && !trimmed(pattern).empty() && !pattern.ends_with(".*")) {
    // One letter is one character whatever precedes it: appending it to both changes nothing.
    for (const std::string_view letter : {"\xC3\xA9", "x"}) {
      check(matches(std::string(pattern) + std::string(letter), std::string(name) + std::string(letter)) == matched);
    }
  }

  if (!name.empty() && name[0] != ' ' && name.find_first_of("*?;") == std::string_view::npos) {
    check(matches(name, name));
    std::string shouted(name);
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), upper);
    check(matches(shouted, name) && matches(name, shouted));
  }
  return 0;
}
