#include "rules/size_text.h"

#include <array>
#include <cstdint>

#include "rules/typed_bounds.h"

namespace brevolt {
namespace {

struct SizeUnit {
  std::int64_t divisor;
  const char* text;
};

// Tested from the top: the first unit a value reaches is the one shown.
constexpr std::array<SizeUnit, 3> kUnits{{
    {1073741824, " GB "},
    {1048576, " MB "},
    {1024, " KB "},
}};

/** x to one decimal, halves going up; the 1e-12 keeps 1.45-like values from falling short. */
double roundToOneDecimal(double x) {
  const double y = 10.0 * x + 1e-12;
  double whole = static_cast<double>(truncateToInt64(y));
  if (y - whole >= 0.5) whole += 1.0;
  return whole / 10.0;
}

/** bytes in the first unit it reaches, with the trailing blank of the size label. */
Text unitsText(std::int64_t bytes) {
  for (const SizeUnit& unit : kUnits) {
    if (bytes >= unit.divisor) {
      const double scaled = static_cast<double>(bytes) / static_cast<double>(unit.divisor);
      return numberToText(roundToOneDecimal(scaled)) + unit.text;
    }
  }
  return numberToText(bytes) + " B ";
}

}  // namespace

Text sizeText(std::string_view fieldText) { return unitsText(truncateToInt64(textToNumber(fieldText))); }

Text bytesText(std::int64_t bytes) {
  if (bytes < 0) return {};
  Text text = unitsText(bytes);
  text.pop_back();
  return text;
}

Text sizeLabelText(std::string_view lowerText, std::string_view upperText) {
  return sizeText(lowerText) + "- " + sizeText(upperText);
}

bool sizeFieldIsNegative(std::string_view fieldText) { return belowZero(textToNumber(fieldText)); }

}  // namespace brevolt
