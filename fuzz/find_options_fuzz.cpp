// Fuzzes brevolt-find's command line. The input is its arguments separated by NUL bytes,
// as a shell hands them over. Beside not crashing:
// - a refusal is one printable line and leaves the defaults;
// - accepted options stay in their ranges;
// - the size and date readers agree with the C library's strtod and a date printed back;
// - each argument alone as a --size bound or a --from/--to day goes the way its reader says.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/find_options.h"
#include "fuzz_support.h"

namespace {

using brevolt::DateTime;
using brevolt::FindOptions;
using brevolt::FindParse;
using brevolt::fuzz::check;
using brevolt::fuzz::split;

void checkParse(const FindParse& parse) {
  if (!parse.ok) {
    check(parse.error.starts_with("brevolt-find: "));
    for (const char c : parse.error) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    check(parse.options.rules.filePattern == FindOptions().rules.filePattern && !parse.options.rootsGiven);
    return;
  }
  const FindOptions& o = parse.options;
  check(!o.rules.filePattern.empty());
  check(o.threads >= 1 && o.threads <= 20);
  check(o.rules.minSize >= 0 && o.rules.maxSize >= 0);
  if (o.rules.timeRuleOn) {
    for (const DateTime day : {o.rules.dateFrom, o.rules.dateTo}) {
      check(day >= brevolt::kEarliestDateTime && day <= brevolt::kLatestDay && day == std::trunc(day));
    }
  }
  check(o.rootsGiven || o.roots.empty());
}

/** A decimal the reader takes is the number strtod reads, wherever strtod is exact. */
void checkDecimal(std::string_view text) {
  double value = 0;
  if (!brevolt::readDecimal(text, value)) return;
  const std::string copy(text);
  char* end = nullptr;
  const double reference = std::strtod(copy.c_str(), &end);
  check(end == copy.c_str() + copy.size());
  if (std::isnormal(reference) || reference == 0) check(value == reference);
  if (std::isinf(value)) check(std::fabs(reference) >= 1.7976931348623157e308);
}

/** A day the reader takes prints back as the same text. */
void checkDay(std::string_view text) {
  DateTime day = 0;
  if (!brevolt::readDay(text, day)) return;
  const brevolt::CivilTime civil = brevolt::toCivilTime(day);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%04d-%02d-%02d", civil.year, civil.month, civil.day);
  check(text == printed);
  check(civil.hour == 0 && civil.minute == 0 && civil.second == 0);
}

/** The whole parser on one bound or day gives the reader's answer. */
void checkThroughParser(std::string_view text) {
  double value = 0;
  const std::string bound(text);
  const FindParse sized = brevolt::parseFindOptions({"--size", bound + ":" + bound});
  const bool nonNegative = brevolt::readDecimal(text, value) && !(value < -1e-7);
  check(sized.ok == nonNegative);
  if (sized.ok) check(sized.options.rules.minSize == sized.options.rules.maxSize);

  DateTime day = 0;
  const FindParse dated = brevolt::parseFindOptions({"--from", bound, "--to=" + bound});
  check(dated.ok == brevolt::readDay(text, day));
  if (dated.ok) check(dated.options.rules.timeRuleOn && dated.options.rules.dateFrom == day && dated.options.rules.dateTo == day);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> args = split(input, '\0');
  checkParse(brevolt::parseFindOptions(args));
  for (const std::string_view arg : args) {
    checkDecimal(arg);
    checkDay(arg);
    if (arg.size() <= 64) checkThroughParser(arg);
  }
  return 0;
}
