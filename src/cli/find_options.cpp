#include "cli/find_options.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>

#include "rules/rules.h"
#include "rules/typed_bounds.h"
#include "search/roots.h"

namespace brevolt {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/** Length of a run of digits at the start of text. */
std::size_t digitRun(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && isDigit(text[n])) ++n;
  return n;
}

int digitsValue(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

/** The upper end of an open size window: every size the kernel can report. */
constexpr double kNoUpperSize = 9223372036854775808.0;

bool isSign(std::string_view text) { return !text.empty() && (text[0] == '+' || text[0] == '-'); }

/**
 * A size as typed: a decimal number with an optional unit k, M, G or T (either case),
 * counted in 1024s as the size summary of the window counts them.
 */
bool readSizeAmount(std::string_view text, double& bytes) {
  double unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': unit = 1024.0; break;
      case 'm': case 'M': unit = 1024.0 * 1024; break;
      case 'g': case 'G': unit = 1024.0 * 1024 * 1024; break;
      case 't': case 'T': unit = 1024.0 * 1024 * 1024 * 1024; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  double value = 0;
  if (!readDecimal(text, value)) return false;
  bytes = value * unit;
  return true;
}

/** False when every item of a pattern text is empty once its leading blanks are dropped: it matches nothing. */
bool holdsAPattern(std::string_view text) {
  bool itemStart = true;
  for (const char c : text) {
    if (c == ';') {
      itemStart = true;
    } else if (!(itemStart && c == ' ')) {
      return true;
    }
  }
  return false;
}

/** "3d", "2w", "1y": that many days, weeks or calendar years before today (29 February gives 28). */
bool readAge(std::string_view text, DateTime today, DateTime& day) {
  if (text.size() < 2) return false;
  const std::string_view number = text.substr(0, text.size() - 1);
  // Five digits reach back past 0100-01-01 in every unit; longer is refused, not wrapped.
  if (digitRun(number) != number.size() || number.size() > 5) return false;
  const int count = digitsValue(number);
  switch (text.back()) {
    case 'd': day = today - count; break;
    case 'w': day = today - 7.0 * count; break;
    case 'y': {
      CivilTime civil = toCivilTime(today);
      civil.year -= count;
      if (civil.year < 100) return false;
      civil.day = std::min(civil.day, daysInMonth(civil.year, civil.month));
      day = toDateTime(civil);
      break;
    }
    default: return false;
  }
  return day >= kEarliestDateTime;
}

/** Edits (insert, delete, change, swap two neighbours) that turn a into b. */
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, change});
      const bool swapped = i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1];
      if (swapped) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

class Parser;

/** One option of the command line: how it is written, what --help says, who reads it. */
struct OptionRow {
  std::string_view name;       ///< "--pattern"
  std::string_view shortName;  ///< "-p", or empty
  std::string_view argument;   ///< what --help calls its value ("PAT"); empty: a flag
  std::string_view help;
  /** Reads the value (empty for a flag); name is the option as typed, for refusals. */
  void (Parser::*handler)(std::string_view name, std::string_view value);
};

const OptionRow* findRow(std::string_view name);
std::string_view closestOption(std::string_view typed);

/** Reads the command line one argument at a time, recording the first refusal. */
class Parser {
 public:
  Parser(const std::vector<std::string_view>& args, DateTime today) : m_args(args), m_today(today) {
    // "--attr h" on a command line means "has h": nearly every file also carries "a".
    m_result.options.rules.containmentMode = true;
  }

  FindParse run() {
    bool optionsEnded = false;
    for (m_index = 0; m_index < m_args.size() && m_result.ok; ++m_index) {
      const std::string_view arg = m_args[m_index];
      if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
        addRoots(arg);
      } else if (arg == "--") {
        optionsEnded = true;
      } else {
        option(arg);
      }
    }
    if (m_result.ok) checkCombinations();
    if (!m_result.ok) m_result.options = FindOptions();
    return m_result;
  }

  // The handlers named in kOptionTable: each reads one option, refusing what is wrong.

  void help(std::string_view, std::string_view) { m_result.options.help = true; }
  void version(std::string_view, std::string_view) { m_result.options.version = true; }
  void invert(std::string_view, std::string_view) { m_result.options.rules.invert = true; }
  void print0(std::string_view, std::string_view) { m_result.options.print0 = true; }
  void count(std::string_view, std::string_view) { m_result.options.countOnly = true; }
  void noCache(std::string_view, std::string_view) { m_result.options.cacheDir.clear(); }
  void wholeBinary(std::string_view, std::string_view) { m_result.options.rules.wholeBinary = true; }

  /** --contains TEXT: the content rule; an empty text would list every regular file. */
  void contains(std::string_view name, std::string_view text) {
    if (text.empty()) return refuse(name, "the text is empty");
    m_result.options.rules.contentRuleOn = true;
    m_result.options.rules.contentText = Text(text);
  }

  void from(std::string_view name, std::string_view text) { day(name, text, m_result.options.rules.dateFrom); }
  void to(std::string_view name, std::string_view text) { day(name, text, m_result.options.rules.dateTo); }

  /** --newer AGE|DAY: from that day on, the day included. */
  void newer(std::string_view name, std::string_view text) {
    if (readAgeOrDay(name, text, m_newerDay)) m_newerGiven = true;
  }

  /** --older AGE|DAY: up to the day before it. */
  void older(std::string_view name, std::string_view text) {
    if (readAgeOrDay(name, text, m_olderDay)) m_olderGiven = true;
  }

  void pattern(std::string_view name, std::string_view text) {
    if (text.empty()) return refuse(name, "the pattern is empty");
    // Either would search the whole tree and list nothing, with no word of why.
    if (text.find('/') != std::string_view::npos) {
      return refuse(name, "\"" + std::string(text) + "\" holds \"/\": a pattern matches file names, not paths");
    }
    if (!holdsAPattern(text)) {
      return refuse(name, "\"" + std::string(text) + "\" holds no pattern; patterns are separated by \";\"");
    }
    m_result.options.rules.filePattern = Text(text);
  }

  /** MIN:MAX, +MIN (no upper end) or -MAX (from 0); each a decimal number with an optional unit. */
  void size(std::string_view name, std::string_view text) {
    const std::size_t colon = text.find(':');
    std::string_view minText = text;
    std::string_view maxText = text;
    if (colon != std::string_view::npos) {
      minText = text.substr(0, colon);
      maxText = text.substr(colon + 1);
    } else if (text.starts_with('+')) {
      maxText = {};
      minText.remove_prefix(1);
    } else if (text.starts_with('-')) {
      minText = {};
      maxText.remove_prefix(1);
    } else {
      return refuse(name, "expected MIN:MAX, +MIN or -MAX, got \"" + std::string(text) + "\"");
    }
    // An open end has no sign of its own: "+-5" and "--5" are typing errors.
    const bool openEnd = colon == std::string_view::npos;
    const bool hasMin = !openEnd || text.starts_with('+');
    const bool hasMax = !openEnd || text.starts_with('-');
    double minValue = 0;
    double maxValue = kNoUpperSize;
    if (hasMin && ((openEnd && isSign(minText)) || !readSizeAmount(minText, minValue))) {
      return refuse(name, "minimum \"" + std::string(minText) + "\" is not a number");
    }
    if (hasMax && ((openEnd && isSign(maxText)) || !readSizeAmount(maxText, maxValue))) {
      return refuse(name, "maximum \"" + std::string(maxText) + "\" is not a number");
    }
    if (belowZero(minValue)) return refuse(name, "minimum is negative");
    if (belowZero(maxValue)) return refuse(name, "maximum is negative");
    if (boundsReversed(minValue, maxValue)) return refuse(name, "minimum is above maximum");
    RuleSettings& rules = m_result.options.rules;
    rules.sizeRuleOn = true;
    rules.minSize = truncateToInt64(minValue);
    rules.maxSize = truncateToInt64(maxValue);
  }

  void attributes(std::string_view name, std::string_view letters) {
    int mask = 0;
    for (char c : letters) {
      switch (c) {
        case 'r': mask |= kReadOnly; break;
        case 'h': mask |= kHidden; break;
        case 's': mask |= kSystem; break;
        case 'a': mask |= kArchive; break;
        default: return refuse(name, "letters must be from r, h, s, a; got \"" + std::string(letters) + "\"");
      }
    }
    m_result.options.rules.attributeRuleOn = true;
    m_result.options.rules.attributeMask = mask;
  }

  void attributeMode(std::string_view name, std::string_view mode) {
    if (mode == "contains") {
      m_result.options.rules.containmentMode = true;
    } else if (mode == "exact") {
      m_result.options.rules.containmentMode = false;
    } else {
      return refuse(name, "expected contains or exact, got \"" + std::string(mode) + "\"");
    }
    m_attributeModeGiven = true;
  }

  void timeKind(std::string_view name, std::string_view kind) {
    TimeKind& target = m_result.options.rules.timeKind;
    if (kind == "created") {
      target = TimeKind::Created;
    } else if (kind == "modified") {
      target = TimeKind::Modified;
    } else if (kind == "accessed") {
      target = TimeKind::Accessed;
    } else {
      return refuse(name, "expected created, modified or accessed, got \"" + std::string(kind) + "\"");
    }
    m_timeKindGiven = true;
  }

  void threads(std::string_view name, std::string_view text) {
    const std::size_t digits = digitRun(text);
    const auto most = static_cast<int>(kMaxWorkers);
    if (digits == 0 || digits != text.size() || digits > 2 || digitsValue(text) < 1 || digitsValue(text) > most) {
      return refuse(name, "expected a whole number from 1 to " + std::to_string(most) + ", got \"" + std::string(text) + "\"");
    }
    m_result.options.threads = digitsValue(text);
  }

  void cacheDir(std::string_view name, std::string_view dir) {
    if (dir.empty()) return refuse(name, "the directory is empty");
    if (dir.find('\0') != std::string_view::npos) return refuse(name, "the directory holds a NUL byte");
    m_result.options.cacheDir = std::string(dir);
  }

  void sort(std::string_view name, std::string_view mode) {
    FindOptions& o = m_result.options;
    o.sortColumn = Column::Path;
    if (mode == "none") {
      o.sort = SortMode::Unsorted;
    } else if (mode == "asc" || mode == "path") {
      o.sort = SortMode::Ascending;
    } else if (mode == "desc") {
      o.sort = SortMode::Descending;
    } else if (mode == "size" || mode == "mtime") {
      o.sort = SortMode::Ascending;
      o.sortColumn = mode == "size" ? Column::Size : Column::Modified;
    } else {
      refuse(name, "expected none, asc, desc, path, size or mtime, got \"" + std::string(mode) + "\"");
    }
  }

  void reverse(std::string_view, std::string_view) { m_reverse = true; }

  void print(std::string_view name, std::string_view format) {
    std::string error;
    if (!m_result.options.print.parse(format, error)) return refuse(name, error);
    m_result.options.printGiven = true;
  }

 private:
  void refuse(std::string_view option, std::string_view what) {
    if (!m_result.ok) return;
    m_result.ok = false;
    // The argument is repeated as typed; a newline in it must not break the one line.
    m_result.error = withControlCharactersEscaped("brevolt-find: " + std::string(option) + ": " + std::string(what));
  }

  void addRoots(std::string_view text) {
    FindOptions& o = m_result.options;
    o.rootsGiven = true;
    for (Text& root : readSearchRoots(text)) o.roots.push_back(std::move(root));
  }

  /** The value of an option: after "=" in the same argument, else the next argument. */
  std::optional<std::string_view> value(std::string_view name, std::optional<std::string_view> inlineValue) {
    if (inlineValue) return inlineValue;
    if (m_index + 1 >= m_args.size()) {
      refuse(name, "a value is missing");
      return std::nullopt;
    }
    return m_args[++m_index];
  }

  /** One argument that starts with "-": its name, its value where it takes one, its handler. */
  void option(std::string_view arg) {
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    const OptionRow* row = findRow(name);
    if (!row) return unknownOption(name);
    if (row->argument.empty()) {
      if (inlineValue) return refuse(name, "takes no value");
      return (this->*row->handler)(name, {});
    }
    if (auto v = value(name, inlineValue)) (this->*row->handler)(name, *v);
  }

  void day(std::string_view name, std::string_view text, DateTime& target) {
    if (!readDay(text, target)) {
      return refuse(name, "expected a date YYYY-MM-DD from 0100-01-01 to 9999-12-31, got \"" + std::string(text) + "\"");
    }
    (&target == &m_result.options.rules.dateFrom ? m_fromGiven : m_toGiven) = true;
  }

  void unknownOption(std::string_view name) {
    const std::string_view near = closestOption(name);
    if (near.empty()) return refuse(name, "unknown option (see --help)");
    refuse(name, "unknown option; did you mean " + std::string(near) + "?");
  }

  /** A whole number of days (d), weeks (w) or years (y) before today, or a day YYYY-MM-DD. */
  bool readAgeOrDay(std::string_view name, std::string_view text, DateTime& day) {
    if (readDay(text, day) || readAge(text, m_today, day)) return true;
    refuse(name, "expected an age such as 3d, 2w or 1y, or a date YYYY-MM-DD, got \"" + std::string(text) + "\"");
    return false;
  }

  void checkCombinations() {
    FindOptions& o = m_result.options;
    if (m_reverse) {
      if (o.sort == SortMode::Unsorted) return refuse("--reverse", "needs --sort");
      if (o.sortColumn == Column::Path) {
        o.sort = o.sort == SortMode::Ascending ? SortMode::Descending : SortMode::Ascending;
      } else {
        o.sortDescending = true;
      }
    }
    if (o.printGiven && o.print0) return refuse("--print", "cannot go with --print0 (end the format with \\0)");
    if (m_attributeModeGiven && !m_result.options.rules.attributeRuleOn) return refuse("--attr-mode", "needs --attr");
    if (m_newerGiven || m_olderGiven) return useAges();
    if (m_fromGiven != m_toGiven) return refuse(m_fromGiven ? "--from" : "--to", m_fromGiven ? "needs --to" : "needs --from");
    if (m_timeKindGiven && !m_fromGiven) return refuse("--time", "needs --from and --to, --newer or --older");
    RuleSettings& rules = m_result.options.rules;
    if (m_fromGiven && boundsReversed(rules.dateFrom, rules.dateTo)) return refuse("--from", "the first day is later than --to");
    rules.timeRuleOn = m_fromGiven;
  }

  /** The time window of --newer and --older; the other end stays open. */
  void useAges() {
    const std::string_view name = m_newerGiven ? "--newer" : "--older";
    if (m_fromGiven || m_toGiven) return refuse(name, "cannot be combined with --from and --to");
    RuleSettings& rules = m_result.options.rules;
    rules.dateFrom = m_newerGiven ? m_newerDay : kEarliestDateTime;
    rules.dateTo = m_olderGiven ? m_olderDay - 1 : kLatestDay;
    if (boundsReversed(rules.dateFrom, rules.dateTo)) {
      return refuse(name, m_newerGiven && m_olderGiven ? "the day of --newer is not before the day of --older"
                                                       : "no day lies before 0100-01-01");
    }
    rules.timeRuleOn = true;
  }

  const std::vector<std::string_view>& m_args;
  std::size_t m_index = 0;
  FindParse m_result{true, {}, {}};
  bool m_attributeModeGiven = false;
  bool m_fromGiven = false;
  bool m_toGiven = false;
  bool m_timeKindGiven = false;
  DateTime m_today;  // the local day that --newer and --older count back from
  bool m_newerGiven = false;
  bool m_olderGiven = false;
  bool m_reverse = false;
  DateTime m_newerDay = 0;
  DateTime m_olderDay = 0;
};

/**
 * Every option, in the order --help lists them. A row with no argument is a flag and
 * refuses "=VALUE"; the help may run over several lines ("\n").
 */
constexpr OptionRow kOptionTable[] = {
    {"--pattern", "-p", "PAT",
     "file-name pattern, \"*\" and \"?\", several separated by \";\",\ncase ignored (default \"*\")",
     &Parser::pattern},
    {"--size", "", "RANGE",
     "size window, both ends included: MIN:MAX, +MIN (at least)\n"
     "or -MAX (at most); bytes, or with a unit k, M, G or T\n"
     "counted in 1024s (+10M, -1k, 100k:2G)",
     &Parser::size},
    {"--attr", "", "LETTERS", "attribute rule: r read-only, h hidden, s system, a archive", &Parser::attributes},
    {"--attr-mode", "", "MODE", "contains (default: at least these attributes) or exact", &Parser::attributeMode},
    {"--from", "", "DAY", "first day YYYY-MM-DD of the time window (with --to)", &Parser::from},
    {"--to", "", "DAY", "last day YYYY-MM-DD of the time window, both days included", &Parser::to},
    {"--newer", "", "AGE",
     "time (of --time) on or after a day: AGE is 3d, 2w, 1y\n"
     "(days, weeks, years before today) or YYYY-MM-DD",
     &Parser::newer},
    {"--older", "", "AGE", "time (of --time) before a day, as --newer reads it", &Parser::older},
    {"--time", "", "KIND", "the time the window reads: modified (default), created\nor accessed", &Parser::timeKind},
    {"--contains", "", "TEXT",
     "files whose content holds TEXT, case ignored, in UTF-8,\nGB18030 or UTF-16 with a byte-order mark; no archive or\n"
     "document format (zip, docx, pdf) is unpacked",
     &Parser::contains},
    {"--binary", "", "", "with --contains, search binary files whole, not only\nup to their first NUL byte",
     &Parser::wholeBinary},
    {"--invert", "", "", "list the files the rules reject instead", &Parser::invert},
    {"--threads", "", "N", "workers, 1 to 20 (default 20)", &Parser::threads},  // 20: kMaxWorkers
    {"--print0", "-0", "", "end each path with NUL instead of a newline", &Parser::print0},
    {"--count", "", "", "print only the number of files found", &Parser::count},
    {"--sort", "", "MODE",
     "none (default: as found), asc or path (by path), desc,\nsize or mtime (by size or modification time, then path)",
     &Parser::sort},
    {"--reverse", "", "", "with --sort, the opposite order", &Parser::reverse},
    {"--print", "", "FORMAT",
     "print each file as FORMAT says, not as its path and a\nnewline: %p path, %s size in bytes, %t modification\n"
     "time (ISO 8601, local), %T@ the same in seconds since\nthe epoch, %% a percent sign; \\n, \\t, \\0 and \\\\ escapes",
     &Parser::print},
    {"--cache-dir", "", "DIR",
     "keep a cache of the directories read in DIR (made with\nmode 0700; it must be yours and writable by you alone):\n"
     "a later search reads again only the directories that\nchanged, and lists the same files",
     &Parser::cacheDir},
    {"--no-cache", "", "", "read every directory, keep nothing (the default)", &Parser::noCache},
    {"--help", "-h", "", "show this text", &Parser::help},
    {"--version", "", "", "show the program's name and version", &Parser::version},
};

const OptionRow* findRow(std::string_view name) {
  for (const OptionRow& row : kOptionTable) {
    if (name == row.name || (!row.shortName.empty() && name == row.shortName)) return &row;
  }
  return nullptr;
}

/** The one option a mistyped name is close to, or "" where none is or two are. */
std::string_view closestOption(std::string_view typed) {
  const std::string_view bare = typed.substr(std::min(typed.find_first_not_of('-'), typed.size()));
  std::string_view best;
  std::size_t bestDistance = SIZE_MAX;
  bool tie = false;
  for (const OptionRow& row : kOptionTable) {
    const std::string_view candidate = row.name.substr(2);
    const std::size_t distance = editDistance(bare, candidate);
    if (distance < bestDistance) {
      best = row.name;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance) {
      tie = true;
    }
  }
  // Two edits turn "to" into nearly anything short; short names allow one.
  const std::size_t allowed = bare.size() <= 4 ? 1 : 2;
  return bestDistance <= allowed && !tie ? best : std::string_view();
}

/** Where the help of an option starts; a longer name and argument put it on the next line. */
constexpr std::size_t kHelpColumn = 24;

/** The lines of one row in --help: "  -p, --pattern PAT     help". */
std::string usageLines(const OptionRow& row) {
  std::string line = row.shortName.empty() ? "      " : "  " + std::string(row.shortName) + ", ";
  line += row.name;
  if (!row.argument.empty()) line += " " + std::string(row.argument);
  // At least two blanks between the argument and the help.
  const bool ownLine = line.size() + 2 > kHelpColumn;
  line += ownLine ? "\n" + std::string(kHelpColumn, ' ') : std::string(kHelpColumn - line.size(), ' ');
  for (const char c : row.help) {
    line.push_back(c);
    if (c == '\n') line += std::string(kHelpColumn, ' ');
  }
  return line + "\n";
}

std::string makeUsage() {
  std::string text =
      "Usage: brevolt-find [OPTIONS] [ROOTS...]\n"
      "Lists the files below the roots whose names match a pattern and that pass the rules.\n"
      "\n"
      "ROOTS   each argument is a roots text as typed in the window: directories\n"
      "        separated by \";\" (\"dir1;dir2\"); \"~\" stands for the home directory.\n"
      "        Without any, every mounted volume is searched, each staying on its volume.\n"
      "\n";
  for (const OptionRow& row : kOptionTable) text += usageLines(row);
  text +=
      "\n"
      "Exit status: 0 when the search ran (also when it found nothing), 1 when a root\n"
      "or a directory below one could not be read (the others are searched, and each\n"
      "is named on stderr) or the output or the cache could not be written, 2 when the\n"
      "command line or the directory of --cache-dir was refused.\n";
  return text;
}

}  // namespace

bool readDecimal(std::string_view text, double& value) {
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
  std::size_t mantissaDigits = digitRun(rest);
  rest.remove_prefix(mantissaDigits);
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    const std::size_t fraction = digitRun(rest);
    mantissaDigits += fraction;
    rest.remove_prefix(fraction);
  }
  if (mantissaDigits == 0) return false;
  if (!rest.empty() && (rest[0] == 'e' || rest[0] == 'E')) {
    rest.remove_prefix(1);
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    const std::size_t exponent = digitRun(rest);
    if (exponent == 0) return false;
    rest.remove_prefix(exponent);
  }
  if (!rest.empty()) return false;
  value = textToNumber(text);
  return true;
}

bool readDay(std::string_view text, DateTime& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (digitRun(text.substr(0, 4)) != 4 || digitRun(text.substr(5, 2)) != 2 || digitRun(text.substr(8, 2)) != 2) {
    return false;
  }
  CivilTime civil;
  civil.year = digitsValue(text.substr(0, 4));
  civil.month = digitsValue(text.substr(5, 2));
  civil.day = digitsValue(text.substr(8, 2));
  if (!isCalendarDay(civil.year, civil.month, civil.day)) return false;
  day = toDateTime(civil);
  return true;
}

std::string withControlCharactersEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c == '\r') {
      out.append("\\r");
    } else {
      out.append("\\x");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

FindParse parseFindOptions(const std::vector<std::string_view>& args, DateTime today) {
  return Parser(args, today).run();
}

FindParse parseFindOptions(const std::vector<std::string_view>& args) { return parseFindOptions(args, localToday()); }

DateTime localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return toDateTime(CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0});
}

std::string_view findUsage() {
  static const std::string usage = makeUsage();
  return usage;
}

}  // namespace brevolt
