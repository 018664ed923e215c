#pragma once
/**
 * @file result_file.h
 * The result file: one row per line, each row's bytes as they are followed by CR LF (the
 * last line included), no header, no byte-order mark.
 *
 * Reading accepts LF alone as a line end too and stops at a NUL or SUB byte, so files made
 * by other tools load as well. Neither class is thread-safe: one thread owns an object.
 */

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct stat;

namespace brevolt {

/**
 * True when the row reads back from the file exactly as it was written: it holds no LF,
 * NUL or SUB byte and does not end in CR (a CR just before the line end is taken as part
 * of it). An empty row fits (it is written as an empty line), but note that an import
 * stops at the first empty line.
 */
bool rowFitsOneLine(std::string_view row);

/**
 * Writes a result file. Rows are gathered in a large buffer and written in blocks; every
 * failure of the file system (no space, I/O error, quota) is reported by the return value
 * of the call that meets it, and every later call then fails too.
 *
 * An object that is destroyed after create() without finish() or discard() discards its
 * file: a partly written export is never left behind.
 */
class ResultFileWriter {
 public:
  ResultFileWriter();
  ~ResultFileWriter();
  ResultFileWriter(const ResultFileWriter&) = delete;
  ResultFileWriter& operator=(const ResultFileWriter&) = delete;

  /**
   * Starts writing the file at path. A regular file (new, or replacing one that exists,
   * also through a symbolic link) is written under a hidden temporary name in the same
   * folder and takes the name only in finish(), when complete and on disk: until then an
   * existing file stays as it was, and a failure or discard() leaves it untouched. The
   * new file has the old one's permission bits, or mode 0666 less the umask. Anything
   * else that exists under the name (a device such as /dev/full, a FIFO) is written to
   * directly. A directory is refused (EISDIR).
   * @return false when it cannot be opened for writing; errorText() says why.
   */
  bool create(const std::string& path);

  /**
   * Appends the row's bytes and CR LF. The caller decides what to do with rows for which
   * rowFitsOneLine() is false; they are written as given.
   * @return false on a write error (then the file is incomplete: discard() it).
   */
  bool writeRow(std::string_view row);

  /**
   * Writes what is buffered and closes the file; a temporary file is then flushed to the
   * device and renamed over the target, and the folder flushed. With syncToDisk a file
   * written directly is flushed to the device too. Close, flush and rename errors count
   * as failures (the temporary file then stays until discard() or destruction); once
   * the rename has succeeded the export has.
   * @return true when every row reached the file under its name.
   */
  bool finish(bool syncToDisk = false);

  /**
   * Closes and deletes the partly written temporary file, if it still stands under its
   * name as the file this writer made; a device such as /dev/full, written directly,
   * stays, and so does a file that existed before create(). No effect when nothing is
   * open.
   */
  void discard();

  /** errno of the first failure, 0 when there was none. */
  int errorNumber() const { return m_errorNumber; }

  /** The first failure as "what: path: reason", empty when there was none. */
  const std::string& errorText() const { return m_errorText; }

  /** Bytes handed to the file so far (buffered ones included). */
  std::uint64_t bytesWritten() const { return m_bytesWritten; }

 private:
  bool flushBuffer();
  bool writeAll(const char* data, std::size_t size);
  bool fail(const char* what);
  bool openReplacement(const struct stat* existing);
  bool placeReplacement();
  void closeFile();

  int m_fd = -1;
  std::string m_path;         // the name the user chose; empty once nothing is ours
  std::string m_writePath;    // where the bytes go: a temporary name, or m_path itself
  std::string m_finalPath;    // the regular file the temporary one replaces (a link resolved)
  bool m_nameWasFree = false; // nothing stood under the name when the export began
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_buffered = 0;
  std::uint64_t m_bytesWritten = 0;
  int m_errorNumber = 0;
  std::string m_errorText;
};

/**
 * Reads the lines of a result file (or of any list of paths made by another tool).
 *
 * A line is the bytes up to the next LF, without that LF and without one CR directly
 * before it; CR alone is no line end. The end of the file ends the last line. A NUL or
 * SUB byte ends the data: the bytes before it on its line are the last line, and every
 * later read gives end of data. There is no limit on the length of a line.
 */
class ResultFileReader {
 public:
  ResultFileReader();
  ~ResultFileReader();
  ResultFileReader(const ResultFileReader&) = delete;
  ResultFileReader& operator=(const ResultFileReader&) = delete;

  /**
   * Opens the file for reading (a directory is refused).
   * @return false when it cannot be opened; errorText() says why.
   */
  bool open(const std::string& path);

  /**
   * The next line into `line` (its capacity is reused). An empty line is returned as
   * such (true with an empty `line`).
   * @return false at the end of the data, and also on a read error (see failed()).
   */
  bool nextLine(std::string& line);

  /**
   * The next row for an import: like nextLine(), but the first empty line ends the
   * rows as well, and no row is read after it.
   * @return false at the end of the rows (or on a read error, see failed()).
   */
  bool nextImportRow(std::string& row);

  /** True when reading stopped on an error of the file system instead of the end. */
  bool failed() const { return m_errorNumber != 0; }

  /** errno of the failure, 0 when there was none. */
  int errorNumber() const { return m_errorNumber; }

  /** The failure as "what: path: reason", empty when there was none. */
  const std::string& errorText() const { return m_errorText; }

 private:
  bool refill();
  void findDataEnd();
  bool fail(const char* what);
  void closeFile();

  int m_fd = -1;
  std::string m_path;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_begin = 0;    // first unread byte in m_buffer
  std::size_t m_end = 0;      // end of the bytes read into m_buffer
  std::size_t m_dataEnd = 0;  // first NUL or SUB in [m_begin, m_end), else m_end
  bool m_endOfFile = false;   // read() gave 0, or a NUL/SUB was met
  bool m_finished = true;     // no more lines will be given (nothing open yet)
  int m_errorNumber = 0;
  std::string m_errorText;
};

}  // namespace brevolt
