#pragma once
/**
 * @file properties_text.h
 * The text of the program's own properties box, for desktops without a file manager
 * that shows one: path, size, the three times, the attributes as the rules see them,
 * owner and permissions.
 */

#include <QString>

#include <string_view>

namespace brevolt {

/** The facts of one file as lines of text, or why they could not be read. */
struct FileDescription {
  /** One "label：value" line per fact, joined by "\n"; empty when `failure` is set. */
  QString text;
  /** The system's reason ("No such file or directory") when the file could not be read. */
  QString failure;
  /** The errno behind `failure`, 0 when there is none. */
  int errorNumber = 0;
};

/**
 * Describes the file at path (bytes, following a symbolic link as the rules do). Times
 * are local, to the second. Reads the disk (two stat calls); any thread may call it.
 */
FileDescription describeFile(std::string_view path);

}  // namespace brevolt
