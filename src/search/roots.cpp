#include "search/roots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/file_facts.h"

namespace brevolt {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

/** Whether an entry is a real directory (a link to one is not); stats only when the type is unknown. */
bool isDirectoryEntry(DIR* dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return ::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

/** Appends the directories directly inside root (ending in "/") to workDirs. */
void gatherFirstLevel(const Text& root, const std::atomic<bool>& stopRequested,
                      const std::function<bool(std::string_view)>& mayEnter, std::vector<Text>& workDirs) {
  const DirHandle dir(::opendir(root.c_str()));
  if (!dir) return;
  while (!stopRequested.load()) {
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    if (isDotOrDotDot(entry->d_name) || !isDirectoryEntry(dir.get(), *entry)) continue;
    Text path = root + entry->d_name;
    if (mayEnter && !mayEnter(path)) continue;
    workDirs.push_back(std::move(path));
  }
}

}  // namespace

std::vector<Text> readSearchRoots(std::string_view rootsText) {
  std::vector<Text> roots;
  while (!rootsText.empty()) {
    const std::size_t semicolon = rootsText.find(';');
    if (semicolon == std::string_view::npos) {
      roots.emplace_back(rootsText);
      break;
    }
    roots.emplace_back(rootsText.substr(0, semicolon));
    rootsText.remove_prefix(semicolon + 1);
  }
  return roots;
}

Text withTrailingSeparator(std::string_view path) {
  Text result(path);
  if (result.empty() || result.back() != '/') result.push_back('/');
  return result;
}

Text expandHome(std::string_view root, std::string_view home) {
  const bool homeItself = root == "~";
  if (home.empty() || !(homeItself || root.starts_with("~/"))) return Text(root);
  // "/home/ann/" and "/home/ann" are the same home; "/" must stay "/".
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (homeItself) return Text(home);
  Text expanded(home == "/" ? std::string_view() : home);
  expanded.append(root.substr(1));
  return expanded;
}

Text normaliseRoot(std::string_view root) {
  const char* home = std::getenv("HOME");
  return withTrailingSeparator(expandHome(root, home != nullptr ? home : ""));
}

std::vector<Text> normalisedRoots(const std::vector<Text>& roots) {
  std::vector<Text> normalised;
  normalised.reserve(roots.size());
  for (const Text& root : roots) normalised.push_back(normaliseRoot(root));
  return normalised;
}

std::vector<Text> buildWorkDirs(const std::vector<Text>& roots, const std::atomic<bool>& stopRequested,
                                const std::function<bool(std::string_view directoryPath)>& mayEnter) {
  std::vector<Text> workDirs;
  for (const Text& root : roots) {
    if (stopRequested.load()) break;
    const Text directory = normaliseRoot(root);
    if (!isDirectory(directory)) continue;
    gatherFirstLevel(directory, stopRequested, mayEnter, workDirs);
  }
  return workDirs;
}

}  // namespace brevolt
