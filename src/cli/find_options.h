#pragma once
/**
 * @file find_options.h
 * The command line of brevolt-find: options, their checks, and the roots arguments.
 */

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "cli/print_format.h"
#include "common/text.h"
#include "common/workers.h"
#include "results/result_store.h"
#include "rules/rule_settings.h"

namespace brevolt {

/** Everything a brevolt-find command line asks for. */
struct FindOptions {
  /**
   * -p, --size, --attr, --attr-mode, --from, --to, --newer, --older, --time, --invert. The
   * pattern is never empty; the days are 00:00 of theirs. The attribute rule is in contains
   * mode unless --attr-mode says exact. The path rule stays off.
   */
  RuleSettings rules;

  int threads = static_cast<int>(kMaxWorkers);  ///< 1..kMaxWorkers
  bool print0 = false;
  bool countOnly = false;
  /** Path order (--sort asc|desc|path, --reverse flips it) or none; the order when sortColumn is Path. */
  SortMode sort = SortMode::Unsorted;
  /** --sort size|mtime: by that fact, ascending unless sortDescending (--reverse). */
  Column sortColumn = Column::Path;
  bool sortDescending = false;
  /** --print FORMAT, parsed; empty unless given. */
  PrintFormat print;
  bool printGiven = false;
  bool help = false;
  bool version = false;  ///< --version: print the name and version, search nothing
  /** Where the directory cache is loaded from and saved to; empty: no cache (the default). */
  std::string cacheDir;

  /** False: no ROOTS argument was given, so the mounted volumes are searched. */
  bool rootsGiven = false;
  /** The roots of every ROOTS argument in turn, each argument split on ";". */
  std::vector<Text> roots;
};

/** The outcome of reading a command line: the options, or why it was refused. */
struct FindParse {
  bool ok = false;
  std::string error;  ///< one line naming the option and what is wrong (no newline)
  FindOptions options;
};

/**
 * Reads the arguments after the program name. Options and ROOTS may be mixed; "--" ends
 * the options. today (00:00 of the local day) is what --newer and --older count back
 * from. Pure; any thread.
 */
FindParse parseFindOptions(const std::vector<std::string_view>& args, DateTime today);

/** parseFindOptions with today's local date. Any thread. */
FindParse parseFindOptions(const std::vector<std::string_view>& args);

/** 00:00 of the current local day; 0 where the clock cannot be read. Any thread. */
DateTime localToday();

/**
 * text with every control byte (below 0x20, and 0x7F) written as an escape: "\n", "\t",
 * "\r", else "\x" and two hex digits; other bytes unchanged. Keeps an argument or a
 * path quoted in a message on one line. Pure; any thread.
 */
std::string withControlCharactersEscaped(std::string_view text);

/** The usage text printed by --help. */
std::string_view findUsage();

/**
 * A size bound as typed: a decimal number (sign, digits, point, fraction, exponent) and
 * nothing else. Sets value (not yet truncated) and returns true, or returns false.
 */
bool readDecimal(std::string_view text, double& value);

/**
 * A calendar day written YYYY-MM-DD between 0100-01-01 and 9999-12-31 that exists
 * (2023-02-29 does not). Sets day to its 00:00 and returns true, or returns false.
 */
bool readDay(std::string_view text, DateTime& day);

}  // namespace brevolt
