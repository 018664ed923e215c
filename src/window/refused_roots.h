#pragma once
/**
 * @file refused_roots.h
 * The typed roots a search could not search, gathered while it runs and named to the user
 * once it has ended.
 */

#include <QString>

#include <mutex>
#include <vector>

#include "search/roots.h"

namespace brevolt {

/** The most roots one box names; the rest are summed up by "…". */
inline constexpr std::size_t kMaxNamedRoots = 5;

/** Roots refused by one search run, in the order they were reported. Any thread. */
class RefusedRootsLog {
 public:
  /** Records root (as typed) and why it cannot be searched (an errno value). */
  void add(const Text& root, int error);
  /** The roots recorded so far, which are then forgotten. */
  std::vector<RefusedRoot> take();

 private:
  std::mutex m_mutex;
  std::vector<RefusedRoot> m_roots;  // guarded by m_mutex
};

/**
 * The information box naming roots: one line per root with systemReason, at most
 * kMaxNamedRoots, then "…". Empty when roots is empty. Window thread (uses translations).
 */
QString refusedRootsMessage(const std::vector<RefusedRoot>& roots);

}  // namespace brevolt
