#pragma once
/**
 * @file roots.h
 * The roots of a search: splitting the roots text, normalising a root, and gathering the
 * work directories (the first-level directories of the roots) that the workers share.
 *
 * Roots are byte texts used as given: no blanks are trimmed, and whether a root is a
 * directory is for the file system alone to say. All functions may be called from any
 * thread; none throws.
 */

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"

namespace brevolt {

/**
 * The roots of a roots text, in order. Every ";" ends one root, also an empty one (";;"
 * gives an empty root between, a leading ";" an empty first root); the text after the
 * last ";" is a root only when not empty. "" gives none.
 */
std::vector<Text> readSearchRoots(std::string_view rootsText);

/** path ending in "/": unchanged when it already does, else with "/" appended; "" gives "/". */
Text withTrailingSeparator(std::string_view path);

/**
 * root with a leading "~" standing for home: "~" gives home, "~/x" gives home + "/x".
 * Anything else ("~user", "a~"), and any root when home is empty, is returned unchanged.
 */
Text expandHome(std::string_view root, std::string_view home);

/** A root as the walk uses it: "~" expanded with $HOME, then withTrailingSeparator. */
Text normaliseRoot(std::string_view root);

/** normaliseRoot of every root, in order; nothing is dropped (directories are checked later). */
std::vector<Text> normalisedRoots(const std::vector<Text>& roots);

/**
 * A root as written with "~" expanded and, when relative, joined to workingDirectory (an
 * absolute path without links, as getcwd gives it), ending in "/". Leading "." and ".."
 * steps of a relative root are taken against the working directory and its other "."
 * steps and doubled "/" dropped, so "./a//b" in /home/ann gives "/home/ann/a/b/"; a ".."
 * after a name stays, as that name may be a link. An absolute root is kept as written.
 */
Text absoluteRoot(std::string_view root, std::string_view home, std::string_view workingDirectory);

/** A root that a run walks, resolved once at the run's start. */
struct ResolvedRoot {
  Text given;     ///< as taken from the roots text, for messages
  Text path;      ///< absoluteRoot of given: the prefix of the root's rows, ends in "/"
  Text location;  ///< where path really lies (links, ".", ".." and "//" resolved), ends in "/"
  dev_t device = 0;
  ino_t inode = 0;
};

/** A root that cannot be searched, and why (an errno value: ENOENT, ENOTDIR, EACCES, ...). */
struct RefusedRoot {
  Text given;
  int error = 0;
};

/** The roots of a run that can be searched, in order, and those that cannot. */
struct RootResolution {
  std::vector<ResolvedRoot> roots;
  std::vector<RefusedRoot> refused;
};

/**
 * Resolves every root against $HOME and the working directory: a root that can be opened
 * as a directory for reading (following a link: the user named it) is kept with its
 * device and inode; any other is refused with the reason. Nothing is dropped for
 * repeating another root (see withoutOverlaps). Any thread; a few calls per root.
 */
RootResolution resolveRoots(const std::vector<Text>& roots);

/**
 * roots without those whose files a walk of another root of the list already lists, so
 * that every file is found once: a root that is the same directory (device and inode) as
 * an earlier one, and a root lying inside another root, are dropped; the others keep
 * their order. Inside means that the walk from the other root reaches it: every
 * directory between them can be read and walkEnters (asked with locations, no trailing
 * "/") lets the walk into the root and each directory between. Any thread.
 */
std::vector<ResolvedRoot> withoutOverlaps(std::vector<ResolvedRoot> roots,
                                          const std::function<bool(std::string_view location)>& walkEnters);

/**
 * Turns the path of a directory found below a root (the root's path followed by names)
 * into its location, so that questions about the directory, such as which file system
 * it is on, do not depend on how its root was spelled. Immutable once built: any thread.
 */
class RootLocator {
 public:
  RootLocator() = default;
  /** A locator for these roots (their path and location are copied). */
  explicit RootLocator(const std::vector<ResolvedRoot>& roots);

  /**
   * The location of path: path itself when its root is spelled as it lies (no copy),
   * else the root's location followed by the rest of path, built in scratch. A path
   * below none of the roots is returned unchanged.
   */
  std::string_view locate(std::string_view path, Text& scratch) const;

 private:
  std::vector<std::pair<Text, Text>> m_respelled;  // (path, location) of roots that differ, longest path first
};

/**
 * The work directories of roots: for each root that, normalised, is a directory
 * (following a link: the user named it), every directory directly inside it, as the
 * normalised root followed by the entry's name, in the order the system lists them.
 * Hidden directories count; "." and ".." do not, nor links to directories, nor a
 * directory that mayEnter (when given) refuses. A root is gathered once per mention, so
 * two mentions give its directories twice. Unreadable roots give nothing, silently.
 * Returns early, with what it has, once stopRequested is set. Runs on the caller's
 * thread (a run's own, since a slow disk can take long).
 */
std::vector<Text> buildWorkDirs(const std::vector<Text>& roots, const std::atomic<bool>& stopRequested,
                                const std::function<bool(std::string_view directoryPath)>& mayEnter = {});

}  // namespace brevolt
