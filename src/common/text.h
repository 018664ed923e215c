#pragma once
/**
 * @file text.h
 * Byte texts and the number conversions the whole program shares.
 *
 * Every path is kept exactly as the file system gave it; nothing here re-encodes bytes.
 * All functions are pure and may be called from any thread.
 */

#include <cstdint>
#include <string>
#include <string_view>

namespace brevolt {

/** A path, caption or message: raw bytes, UTF-8 by convention but never required to be. */
using Text = std::string;

/**
 * The number a text holds, read like a typed field: leading blanks (ASCII space, tab,
 * U+3000) are skipped, full-width digits, signs and point count as their ASCII forms, and
 * the longest leading decimal floating-point number (sign, digits, point, fraction,
 * exponent) is the value. A text without such a number gives 0; a value too large for a
 * double gives +/- infinity.
 */
double textToNumber(std::string_view text);

/**
 * A double truncated toward zero to a 64-bit signed integer. Values beyond the 64-bit
 * range give the nearest bound (instead of undefined behaviour); NaN gives 0.
 */
std::int64_t truncateToInt64(double value);

/** Decimal digits of an integer, with "-" when negative. */
std::string numberToText(std::int64_t value);

/** Overload so that int arguments do not pick the double form. */
inline std::string numberToText(int value) { return numberToText(static_cast<std::int64_t>(value)); }

/**
 * A double with at most 13 significant digits, without trailing zeros and without a
 * decimal point when it is whole (1.0 gives "1", 9.25 gives "9.25").
 */
std::string numberToText(double value);

/** The text without leading and trailing ASCII blanks and U+3000 (ideographic space). */
std::string_view trimBlanks(std::string_view text);

}  // namespace brevolt
