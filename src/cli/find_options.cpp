#include "cli/find_options.h"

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

/** Reads the command line one argument at a time, recording the first refusal. */
class Parser {
 public:
  explicit Parser(const std::vector<std::string_view>& args) : m_args(args) {}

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

  void from(std::string_view name, std::string_view text) { day(name, text, m_result.options.rules.dateFrom); }
  void to(std::string_view name, std::string_view text) { day(name, text, m_result.options.rules.dateTo); }

  void pattern(std::string_view name, std::string_view text) {
    if (text.empty()) return refuse(name, "the pattern is empty");
    m_result.options.rules.filePattern = Text(text);
  }

  void size(std::string_view name, std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return refuse(name, "expected MIN:MAX, got \"" + std::string(text) + "\"");
    const std::string_view minText = text.substr(0, colon);
    const std::string_view maxText = text.substr(colon + 1);
    double minValue = 0;
    double maxValue = 0;
    if (!readDecimal(minText, minValue)) return refuse(name, "minimum \"" + std::string(minText) + "\" is not a number");
    if (!readDecimal(maxText, maxValue)) return refuse(name, "maximum \"" + std::string(maxText) + "\" is not a number");
    if (belowZero(minValue)) return refuse(name, "minimum is negative");
    if (belowZero(maxValue)) return refuse(name, "maximum is negative");
    if (boundsReversed(minValue, maxValue)) return refuse(name, "minimum is above maximum");
    RuleSettings& rules = m_result.options.rules;
    rules.sizeRuleOn = true;
    rules.minSize = sizeBound(minText);
    rules.maxSize = sizeBound(maxText);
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
    if (digits == 0 || digits != text.size() || digits > 2 || digitsValue(text) < 1 || digitsValue(text) > 20) {
      return refuse(name, "expected a whole number from 1 to 20, got \"" + std::string(text) + "\"");
    }
    m_result.options.threads = digitsValue(text);
  }

  void cacheDir(std::string_view name, std::string_view dir) {
    if (dir.empty()) return refuse(name, "the directory is empty");
    if (dir.find('\0') != std::string_view::npos) return refuse(name, "the directory holds a NUL byte");
    m_result.options.cacheDir = std::string(dir);
  }

  void sort(std::string_view name, std::string_view mode) {
    SortMode& target = m_result.options.sort;
    if (mode == "none") {
      target = SortMode::Unsorted;
    } else if (mode == "asc") {
      target = SortMode::Ascending;
    } else if (mode == "desc") {
      target = SortMode::Descending;
    } else {
      refuse(name, "expected none, asc or desc, got \"" + std::string(mode) + "\"");
    }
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
    if (!row) return refuse(name, "unknown option (see --help)");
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

  void checkCombinations() {
    if (m_attributeModeGiven && !m_result.options.rules.attributeRuleOn) return refuse("--attr-mode", "needs --attr");
    if (m_fromGiven != m_toGiven) return refuse(m_fromGiven ? "--from" : "--to", m_fromGiven ? "needs --to" : "needs --from");
    if (m_timeKindGiven && !m_fromGiven) return refuse("--time", "needs --from and --to");
    RuleSettings& rules = m_result.options.rules;
    if (m_fromGiven && boundsReversed(rules.dateFrom, rules.dateTo)) return refuse("--from", "the first day is later than --to");
    rules.timeRuleOn = m_fromGiven;
  }

  const std::vector<std::string_view>& m_args;
  std::size_t m_index = 0;
  FindParse m_result{true, {}, {}};
  bool m_attributeModeGiven = false;
  bool m_fromGiven = false;
  bool m_toGiven = false;
  bool m_timeKindGiven = false;
};

/**
 * Every option, in the order --help lists them. A row with no argument is a flag and
 * refuses "=VALUE"; the help may run over several lines ("\n").
 */
constexpr OptionRow kOptionTable[] = {
    {"--pattern", "-p", "PAT",
     "file-name pattern, \"*\" and \"?\", several separated by \";\",\ncase ignored (default \"*\")",
     &Parser::pattern},
    {"--size", "", "MIN:MAX", "size window in bytes, both ends included", &Parser::size},
    {"--attr", "", "LETTERS", "attribute rule: r read-only, h hidden, s system, a archive", &Parser::attributes},
    {"--attr-mode", "", "MODE", "exact (default: exactly these attributes) or contains", &Parser::attributeMode},
    {"--from", "", "DAY", "first day YYYY-MM-DD of the time window (with --to)", &Parser::from},
    {"--to", "", "DAY", "last day YYYY-MM-DD of the time window, both days included", &Parser::to},
    {"--time", "", "KIND", "modified (default), created or accessed", &Parser::timeKind},
    {"--invert", "", "", "list the files the rules reject instead", &Parser::invert},
    {"--threads", "", "N", "workers, 1 to 20 (default 20)", &Parser::threads},
    {"--print0", "-0", "", "end each path with NUL instead of a newline", &Parser::print0},
    {"--count", "", "", "print only the number of files found", &Parser::count},
    {"--sort", "", "MODE", "none (default: as found), asc or desc", &Parser::sort},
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
      "could not be searched (the others are) or the output or the cache could not be\n"
      "written, 2 when the command line or the directory of --cache-dir was refused.\n";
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

FindParse parseFindOptions(const std::vector<std::string_view>& args) { return Parser(args).run(); }

std::string_view findUsage() {
  static const std::string usage = makeUsage();
  return usage;
}

}  // namespace brevolt
