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

#include <atomic>
#include <functional>
#include <string_view>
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
