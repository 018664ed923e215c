/*
 * Reads numbers out of text by first turning its leading run of ASCII, full-width number
 * characters and U+3000 into plain ASCII. It then measures the longest decimal number there and
 * parses that span with std::from_chars. It also truncates doubles to int64 with saturation at the
 * bounds, formats integers and doubles as text, and trims spaces and U+3000 from both ends of a
 * text.
 */
#include "common/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace brevolt {
namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

/** Full-width forms of U+FF0B..U+FF19 are EF BC 8B..99; map the ones numbers use. */
char fullWidthToAscii(unsigned char third) {
  // A result of 0 means the character has no ASCII number form. For example, EF BC 95 (U+FF15)
  // gives '5'.
  switch (third) {
    case 0x8B: return '+';
    case 0x8D: return '-';
    case 0x8E: return '.';
    default:
      if (third >= 0x90 && third <= 0x99) return static_cast<char>('0' + (third - 0x90));
      return 0;
  }
}

/**
 * The ASCII form of the text's leading characters, as far as they can belong to a
 * number; stops at the first character that has no ASCII number form.
 */
std::string asciiNumberPrefix(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Every ASCII byte is copied, letters included; numberLength decides later how much of it
    // counts.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC &&
               fullWidthToAscii(static_cast<unsigned char>(text[i + 2])) != 0) {
      out.push_back(fullWidthToAscii(static_cast<unsigned char>(text[i + 2])));
      i += 3;
    } else if (text.substr(i, 3) == kIdeographicSpace) {
      out.push_back(' ');
      i += 3;
    } else {
      // Any other character ends the prefix, so text starting with, say, a CJK character yields 0.
      break;
    }
  }
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/** Length of the longest leading decimal number in s (0 when there is none). */
std::size_t numberLength(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  // Digits are counted across the integer part and the fraction, so "+" or "." alone gives 0 while
  // ".5" and "5." count.
  if (digits == 0) return 0;
  // An exponent is taken only when a digit follows it: "12e" has length 2, while "1e+5" has length
  // 4.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

}  // namespace

double textToNumber(std::string_view text) {
  std::string ascii = asciiNumberPrefix(text);
  std::string_view s = ascii;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  std::size_t len = numberLength(s);
  if (len == 0) return 0.0;
  bool negative = s.front() == '-';
  std::string_view digits = s.substr(0, len);
  // std::from_chars does not accept a leading '+', so the sign is dropped here and applied after
  // parsing.
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched; decide between overflow and underflow.
    bool hugeExponent = digits.find_first_of("eE") != std::string_view::npos &&
                        digits[digits.find_first_of("eE") + 1] != '-';
    value = hugeExponent || digits.find_first_of("eE") == std::string_view::npos
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  }
  return negative ? -value : value;
}

std::int64_t truncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or past it is out of range.
  constexpr double kLimit = 9223372036854775808.0;
  // For example, 1e19 gives INT64_MAX, and exactly -2^63 gives INT64_MIN, which is that same
  // value.
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::string numberToText(std::int64_t value) { return std::to_string(value); }

std::string numberToText(double value) {
  // Whole values below 1e15 print as integers with no exponent. Fractions and larger values use
  // %.13g, so 1e15 gives "1e+15" and 0.1 gives "0.1".
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.13g", value);
  return buf;
}

std::string_view trimBlanks(std::string_view text) {
  // The loop alternates the two kinds of blank, so a mix such as space, U+3000, space is removed
  // entirely; tabs are kept.
  for (;;) {
    if (!text.empty() && text.front() == ' ') {
      text.remove_prefix(1);
    } else if (text.substr(0, 3) == kIdeographicSpace) {
      text.remove_prefix(3);
    } else {
      break;
    }
  }
  for (;;) {
    if (!text.empty() && text.back() == ' ') {
      text.remove_suffix(1);
    } else if (text.size() >= 3 && text.substr(text.size() - 3) == kIdeographicSpace) {
      text.remove_suffix(3);
    } else {
      break;
    }
  }
  return text;
}

}  // namespace brevolt
