#include "search/roots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dir_reader.h"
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

/** The directory holding path (absolute, no trailing "/"); "/" for "/" and for "/a". */
std::string_view parentOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash);
}

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

/** The working directory, or "" with error set when the system cannot say (it was removed). */
Text workingDirectory(int& error) {
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) {
    error = errno;
    return Text();
  }
  Text result(cwd);
  std::free(cwd);
  return result;
}

/** Where path lies with every link, ".", ".." and "//" resolved, ending in "/"; path itself when that fails. */
Text locationOf(const Text& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  Text location = withTrailingSeparator(resolved);
  std::free(resolved);
  return location;
}

bool sameDirectory(const ResolvedRoot& a, const ResolvedRoot& b) {
  return a.device == b.device && a.inode == b.inode;
}

/**
 * Whether the walk of another root of roots, one not dropped, reaches roots[index] (see
 * withoutOverlaps). Dropped roots are left out so that no two roots can drop each other.
 */
bool liesInsideAnother(const std::vector<ResolvedRoot>& roots, const std::vector<bool>& dropped, std::size_t index,
                       const std::function<bool(std::string_view)>& walkEnters) {
  Text child(withoutTrailingSlashes(roots[index].location));
  while (child != "/") {
    if (walkEnters && !walkEnters(child)) return false;
    const Text parent(parentOf(child));
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) return false;
    for (std::size_t other = 0; other < roots.size(); ++other) {
      if (other == index || dropped[other]) continue;
      if (roots[other].device == st.st_dev && roots[other].inode == st.st_ino) return true;
    }
    // The walk lists every directory on the way down; one it cannot read hides the rest.
    if (::faccessat(AT_FDCWD, parent.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return false;
    child = parent;
  }
  return false;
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

Text absoluteRoot(std::string_view root, std::string_view home, std::string_view workingDirectory) {
  const Text expanded = expandHome(root, home);
  if (expanded.empty() || expanded.front() == '/') return withTrailingSeparator(expanded);
  // The working directory has no links in it, so steps up from it can be taken by name.
  Text base(withoutTrailingSlashes(workingDirectory));
  Text below;
  std::string_view rest = expanded;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (step.empty() || step == ".") continue;
    if (step == ".." && below.empty()) {
      base = Text(parentOf(base));
      continue;
    }
    below.append(step);
    below.push_back('/');
  }
  return withTrailingSeparator(base) + below;
}

RootResolution resolveRoots(const std::vector<Text>& roots) {
  const char* homeVariable = std::getenv("HOME");
  const std::string_view home = homeVariable != nullptr ? homeVariable : "";
  RootResolution resolution;
  Text cwd;
  int cwdError = 0;
  bool cwdAsked = false;
  for (const Text& given : roots) {
    const Text expanded = expandHome(given, home);
    const bool relative = !expanded.empty() && expanded.front() != '/';
    if (relative && !cwdAsked) {
      cwd = workingDirectory(cwdError);
      cwdAsked = true;
    }
    if (relative && cwd.empty()) {
      resolution.refused.push_back({given, cwdError});
      continue;
    }
    ResolvedRoot root;
    root.given = given;
    root.path = absoluteRoot(given, home, cwd);
    if (root.path.find('\0') != Text::npos) {
      // No name holds a NUL byte; the system would read only the part before it.
      resolution.refused.push_back({given, ENOENT});
      continue;
    }
    const UniqueFd fd = openDirectoryPath(root.path, LinkPolicy::Follow);
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
      resolution.refused.push_back({given, errno});
      continue;
    }
    root.device = st.st_dev;
    root.inode = st.st_ino;
    root.location = locationOf(root.path);
    resolution.roots.push_back(std::move(root));
  }
  return resolution;
}

std::vector<ResolvedRoot> withoutOverlaps(std::vector<ResolvedRoot> roots,
                                          const std::function<bool(std::string_view location)>& walkEnters) {
  std::vector<bool> dropped(roots.size(), false);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    for (std::size_t earlier = 0; earlier < i && !dropped[i]; ++earlier) {
      dropped[i] = !dropped[earlier] && sameDirectory(roots[i], roots[earlier]);
    }
    if (!dropped[i]) dropped[i] = liesInsideAnother(roots, dropped, i, walkEnters);
  }
  std::vector<ResolvedRoot> kept;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (!dropped[i]) kept.push_back(std::move(roots[i]));
  }
  return kept;
}

RootLocator::RootLocator(const std::vector<ResolvedRoot>& roots) {
  for (const ResolvedRoot& root : roots) {
    if (root.path != root.location) m_respelled.emplace_back(root.path, root.location);
  }
  // Longest first, so that a root below another spelled root is found as itself.
  std::stable_sort(m_respelled.begin(), m_respelled.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::string_view RootLocator::locate(std::string_view path, Text& scratch) const {
  for (const auto& [spelled, location] : m_respelled) {
    if (!path.starts_with(spelled)) continue;
    scratch.assign(location);
    scratch.append(path.substr(spelled.size()));
    return scratch;
  }
  return path;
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
