#pragma once
/**
 * @file size_text.h
 * Readable units for the two size-bound fields and the summary label beside them.
 *
 * Pure functions of their arguments; any thread may call them.
 */

#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace brevolt {

/**
 * The bound a size field holds, in readable units: the field's number (textToNumber,
 * truncated toward zero to 64 bits; beyond the 64-bit range the nearest bound) below 1024
 * as whole bytes + " B ", otherwise divided by 2^30, 2^20 or 2^10 (the first it reaches),
 * rounded to one decimal with halves going up, + " GB ", " MB " or " KB ".
 * Examples: "0" -> "0 B ", "1536" -> "1.5 KB ", "9999999999" -> "9.3 GB ".
 */
Text sizeText(std::string_view fieldText);

/** A byte count in the units of sizeText, without the trailing blank ("1.5 KB"); negative counts give "". */
Text bytesText(std::int64_t bytes);

/**
 * The summary label for the two fields: sizeText(lower) + "- " + sizeText(upper), so the
 * dash stands between two blanks ("0 B - 9.3 GB ").
 */
Text sizeLabelText(std::string_view lowerText, std::string_view upperText);

/**
 * True when the field's number is below -1e-7, the only value a size field refuses
 * ("-" alone or "-1e-8" are not negative).
 */
bool sizeFieldIsNegative(std::string_view fieldText);

}  // namespace brevolt
