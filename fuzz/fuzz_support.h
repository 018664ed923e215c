#pragma once
// Small helpers the harnesses share.

#include <cstdlib>
#include <string_view>
#include <vector>

namespace brevolt::fuzz {

/** Ends the run as a finding when condition is false; libFuzzer keeps the input. */
inline void check(bool condition) {
  if (!condition) std::abort();
}

/** The parts of text between separators, empty ones included: n separators give n + 1 parts. */
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace brevolt::fuzz
