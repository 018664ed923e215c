/*
 * Parses a --print format once into a list of parts, then builds each row by walking those parts.
 * Neighbouring literal characters and escapes share one part. Any directive other than %p marks
 * the format as needing file facts. Both time texts go through splitNs, so times before 1970 still
 * get a fraction from 0 to 999999999.
 */
#include "cli/print_format.h"

#include <time.h>

#include <cinttypes>
#include <cstdio>

namespace brevolt {
namespace {

/** Whole seconds and nanoseconds of a time, the nanoseconds 0..999999999 also before 1970. */
void splitNs(std::int64_t ns, std::int64_t& seconds, std::int64_t& fraction) {
  // Division truncates toward zero, so a negative time is corrected below: -1500000000 gives -1
  // and -500000000, then -2 and 500000000, which is -2 + 0.5 = -1.5 s.
  seconds = ns / 1000000000;
  fraction = ns % 1000000000;
  if (fraction < 0) {
    fraction += 1000000000;
    --seconds;
  }
}

}  // namespace

bool PrintFormat::parse(std::string_view format, std::string& error) {
  // Cleared first so that parsing a second format does not add to the parts of the previous one.
  m_parts.clear();
  m_needsFacts = false;
  auto literal = [this](char c) {
    // A new literal part starts only after a directive or at the start, so "a%pbc" gives the parts
    // "a", path and "bc".
    if (m_parts.empty() || m_parts.back().piece != Piece::Literal) m_parts.push_back({Piece::Literal, {}});
    m_parts.back().literal.push_back(c);
  };
  auto directive = [this](Piece piece) {
    m_parts.push_back({piece, {}});
    if (piece != Piece::Path) m_needsFacts = true;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const std::string_view rest = format.substr(i + 1);
    if (c == '\\') {
      // The comma operator sets error and then returns false.
      if (rest.empty()) return error = "a lone \\ ends the format", false;
      const char e = rest.front();
      if (e == 'n') literal('\n');
      else if (e == 't') literal('\t');
      else if (e == '0') literal('\0');
      else if (e == '\\') literal('\\');
      else return error = std::string("unknown escape \\") + e, false;
      // Skips the escape letter that was just consumed.
      ++i;
    } else if (c == '%') {
      if (rest.empty()) return error = "a lone % ends the format", false;
      if (rest.front() == '%') {
        literal('%');
        ++i;
      } else if (rest.front() == 'p') {
        directive(Piece::Path);
        ++i;
      } else if (rest.front() == 's') {
        directive(Piece::Size);
        ++i;
      } else if (rest.front() == 't') {
        directive(Piece::IsoTime);
        ++i;
      } else if (rest.starts_with("T@")) {
        directive(Piece::EpochTime);
        i += 2;
      } else {
        return error = std::string("unknown directive %") + rest.front() + " (known: %p %s %t %T@ %%)", false;
      }
    } else {
      literal(c);
    }
  }
  return true;
}

void PrintFormat::append(std::string& out, std::string_view path, const RowFacts& facts) const {
  // With unknown or gone facts, %s, %t and %T@ write nothing, but literals and the path are still
  // written.
  const bool readable = facts.known() && !facts.gone();
  for (const Part& part : m_parts) {
    switch (part.piece) {
      case Piece::Literal:
        out += part.literal;
        break;
      case Piece::Path:
        out += path;
        break;
      case Piece::Size:
        if (readable) out += std::to_string(facts.size);
        break;
      case Piece::IsoTime:
        if (readable) out += isoLocalTime(facts.mtimeNs);
        break;
      case Piece::EpochTime:
        if (readable) out += epochSecondsText(facts.mtimeNs);
        break;
    }
  }
}

std::string isoLocalTime(std::int64_t mtimeNs) {
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;
  splitNs(mtimeNs, seconds, fraction);
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return {};
  char text[64];
  // tm_gmtoff is in seconds east of UTC: -16200 gives absOffset 16200, so 4 hours and 1800/60 = 30
  // minutes, shown as "-04:30".
  const long offset = local.tm_gmtoff;
  const long absOffset = offset < 0 ? -offset : offset;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', absOffset / 3600,
                absOffset % 3600 / 60);
  return text;
}

std::string epochSecondsText(std::int64_t mtimeNs) {
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;
  splitNs(mtimeNs, seconds, fraction);
  char text[48];
  // The fraction is zero-padded to nine digits, so -1.5 s prints "-2.500000000".
  std::snprintf(text, sizeof text, "%" PRId64 ".%09" PRId64, seconds, fraction);
  return text;
}

}  // namespace brevolt
