#pragma once
/**
 * @file print_format.h
 * brevolt-find's --print FORMAT, in the manner of find -printf: %p path, %s size in bytes,
 * %t modification time as ISO 8601 local time, %T@ the same as seconds since the epoch,
 * %% a percent sign; \n, \t, \0 and \\ escapes.
 */

#include <string>
#include <string_view>
#include <vector>

#include "results/row_facts.h"

namespace brevolt {

/** A parsed --print format. Pure data; any thread may use a const one. */
class PrintFormat {
 public:
  /**
   * Reads format. On a directive or escape it does not know, returns false and sets error
   * (one line, no newline).
   */
  bool parse(std::string_view format, std::string& error);

  /** True when a directive needs the file's facts (%s, %t, %T@): only then are they read. */
  bool needsFacts() const { return m_needsFacts; }

  /**
   * Appends one row as the format says. facts are those of path (unused unless
   * needsFacts()); a file that could not be read gives empty %s, %t and %T@.
   */
  void append(std::string& out, std::string_view path, const RowFacts& facts) const;

 private:
  enum class Piece { Literal, Path, Size, IsoTime, EpochTime };
  struct Part {
    Piece piece;
    std::string literal;
  };
  std::vector<Part> m_parts;
  bool m_needsFacts = false;
};

/** mtime as ISO 8601 local time with its UTC offset, "2023-11-14T23:13:20+01:00". Any thread. */
std::string isoLocalTime(std::int64_t mtimeNs);

/** mtime as seconds since the epoch with nine decimals, "1700000000.250000000". Any thread. */
std::string epochSecondsText(std::int64_t mtimeNs);

}  // namespace brevolt
