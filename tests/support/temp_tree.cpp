/*
 * Makes a private scratch directory for one test, and helpers that create folders, files, sparse
 * files, links and times inside it, plus free functions that read results back. The constructor
 * fixes m_root once, and every member resolves names through path(), so callers pass names
 * relative to the root and get absolute paths back. Where a creation helper checks a call, a
 * failure throws; the destructor and the readers use error codes and never throw.
 */
#include "support/temp_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brevolt::testing {
namespace fs = std::filesystem;

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X in place, which is why
  // templ must be a writable buffer.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/brevolt-test-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  m_root = templ;
}

TempTree::~TempTree() {
  std::error_code ec;
  // Tests make directories unreadable; give access back so that everything goes.
  for (auto it = fs::recursive_directory_iterator(m_root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Owner rights are added before the iterator steps into the directory, so a folder a test made
    // unreadable can still be entered and its children reached. Links are skipped because
    // is_directory follows them, and following one would change a folder outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_root, ec);
}

std::string TempTree::path(const std::string& relative) const { return m_root + "/" + relative; }

std::string TempTree::mkdir(const std::string& relative) const {
  fs::create_directories(path(relative));
  return path(relative);
}

std::string TempTree::file(const std::string& relative, const std::string& content) const {
  const std::string full = path(relative);
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string TempTree::sparseFile(const std::string& relative, std::int64_t size) const {
  const std::string full = file(relative);
  // truncate grows the empty file without writing data, so a large size takes no data blocks on
  // file systems that keep holes.
  if (::truncate(full.c_str(), size) != 0) throw std::runtime_error("truncate failed");
  return full;
}

std::string TempTree::symlink(const std::string& relative, const std::string& target) const {
  const std::string full = path(relative);
  fs::create_directories(fs::path(full).parent_path());
  if (::symlink(target.c_str(), full.c_str()) != 0) throw std::runtime_error("symlink failed");
  return full;
}

void TempTree::setTimes(const std::string& relative, std::int64_t epochSeconds) const {
  timespec times[2] = {{static_cast<time_t>(epochSeconds), 0}, {static_cast<time_t>(epochSeconds), 0}};
  if (::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed");
  }
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool exists(const std::string& path) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // For "b\na\n", the pieces are "b" and "a", and then start equals the size, so a final newline
  // adds no empty line. For "a\n\nb", the empty middle line is kept.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace brevolt::testing
