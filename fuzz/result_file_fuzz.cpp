// Fuzzes the result file reader against the reading rules of result_file.h, worked out
// here the slow way. An odd first byte puts the input behind lines of filler, so that it
// straddles the reader's 1 MiB block boundary where the byte says.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "results/result_file.h"

namespace {

constexpr std::size_t kReaderBlock = std::size_t{1} << 20;

using Lines = std::vector<std::string>;

/** The lines the rules give: data ends at NUL or SUB; LF ends a line, one CR before it dropped. */
Lines expectedLines(std::string_view content) {
  content = content.substr(0, content.find_first_of(std::string_view("\0\x1A", 2)));
  Lines lines;
  while (!content.empty()) {
    const std::size_t lineFeed = content.find('\n');
    if (lineFeed == std::string_view::npos) {
      lines.emplace_back(content);
      break;
    }
    std::string_view line = content.substr(0, lineFeed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    content.remove_prefix(lineFeed + 1);
  }
  return lines;
}

/** Filler lines as long as this, line end included. */
constexpr std::size_t kFillerLine = 4096;

/** Whole filler lines that always come before an input put behind them. */
constexpr std::size_t kFixedFillerLines = kReaderBlock / kFillerLine - 1;

/** A file with no name on disk, reached through /proc, kept for the whole run. */
class MemoryFile {
 public:
  MemoryFile() : m_fd(::memfd_create("result-file", MFD_CLOEXEC)) {
    if (m_fd < 0) std::abort();
  }

  /** Writes bytes at offset and cuts the file after them. */
  void writeEnd(std::size_t offset, std::string_view bytes) {
    if (::pwrite(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size()) ||
        ::ftruncate(m_fd, static_cast<off_t>(offset + bytes.size())) != 0) {
      std::abort();
    }
  }

  std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

 private:
  int m_fd;
};

/** The file holding an input alone. */
const std::string& holdAlone(std::string_view content) {
  static MemoryFile file;
  static const std::string path = file.path();
  file.writeEnd(0, content);
  return path;
}

/**
 * The file holding lines of filler, then content from shift (below kFillerLine) bytes
 * before the block's end. The fixed lines are written once.
 */
const std::string& holdBehindFiller(std::string_view content, std::size_t shift) {
  static MemoryFile file;
  static const std::string path = file.path();
  static const std::string fixed = [] {
    std::string line(kFillerLine - 1, 'f');
    line.push_back('\n');
    std::string lines;
    for (std::size_t i = 0; i < kFixedFillerLines; ++i) lines.append(line);
    file.writeEnd(0, lines);
    return lines;
  }();
  file.writeEnd(fixed.size(), std::string(kFillerLine - shift - 1, 'f') + '\n' + std::string(content));
  return path;
}

/** The lines an input must give: filler lines (if behind them), then its own. */
struct Expected {
  std::size_t fillerLines = 0;  // all of kFillerLine - 1 bytes but the last
  std::size_t lastFiller = 0;   // bytes of the last filler line
  Lines own;

  std::size_t size() const { return fillerLines + own.size(); }

  std::string_view at(std::size_t i) const {
    static const std::string filler(kFillerLine, 'f');
    if (i + 1 < fillerLines) return std::string_view(filler).substr(0, kFillerLine - 1);
    if (i < fillerLines) return std::string_view(filler).substr(0, lastFiller);
    return own[i - fillerLines];
  }

  /** Lines before the first empty one: the rows an import gives. */
  std::size_t rows() const {
    std::size_t i = 0;
    while (i < size() && !at(i).empty()) ++i;
    return i;
  }
};

/** Reads every line by next, one reader for the run as imports one after another reuse it. */
template <typename Next>
void expectLines(const std::string& path, Next next, const Expected& expected, std::size_t count) {
  static brevolt::ResultFileReader reader;
  if (!reader.open(path)) std::abort();
  std::string line;
  std::size_t i = 0;
  for (; (reader.*next)(line); ++i) {
    if (i >= count || line != expected.at(i)) std::abort();
  }
  if (i != count || reader.failed() || (reader.*next)(line) || !line.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  Expected expected;
  expected.own = expectedLines(content);
  const std::string* path = nullptr;
  if (data[0] % 2 == 1) {
    const std::size_t shift = data[0] / 2;  // 0 to 127
    expected.fillerLines = kFixedFillerLines + 1;
    expected.lastFiller = kFillerLine - shift - 1;
    path = &holdBehindFiller(content, shift);
  } else {
    path = &holdAlone(content);
  }
  expectLines(*path, &brevolt::ResultFileReader::nextLine, expected, expected.size());
  expectLines(*path, &brevolt::ResultFileReader::nextImportRow, expected, expected.rows());
  return 0;
}
