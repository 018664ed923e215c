#pragma once
/**
 * @file temp_tree.h
 * A temporary directory tree for tests, removed again when the object goes.
 */

#include <cstdint>
#include <string>
#include <vector>

namespace brevolt::testing {

/** A fresh directory under $TMPDIR (or /tmp); removed recursively by the destructor. */
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  /** The directory's absolute path, without a trailing "/". */
  const std::string& root() const { return m_root; }

  /** root() + "/" + relative. */
  std::string path(const std::string& relative) const;

  /** Creates a directory (and its parents); returns its full path. */
  std::string mkdir(const std::string& relative) const;

  /** Creates a file (and its parent directories) holding content; returns its full path. */
  std::string file(const std::string& relative, const std::string& content = "") const;

  /** Creates a sparse file of the given size; returns its full path. */
  std::string sparseFile(const std::string& relative, std::int64_t size) const;

  /** Creates a symbolic link at relative pointing to target; returns its full path. */
  std::string symlink(const std::string& relative, const std::string& target) const;

  /** Sets the modification and access times (seconds since the epoch, UTC). */
  void setTimes(const std::string& relative, std::int64_t epochSeconds) const;

 private:
  std::string m_root;
};

/** The whole content of a file, as bytes (empty when it cannot be read). */
std::string readBytes(const std::string& path);

/** True when an entry of that name exists (lstat: a dangling link counts). */
bool exists(const std::string& path);

/** Names directly in a folder, hidden ones included, sorted; none when it is gone. */
std::vector<std::string> namesIn(const std::string& folder);

/** The lines of a text split on "\n" (a final empty piece dropped), sorted. */
std::vector<std::string> sortedLines(const std::string& text);

}  // namespace brevolt::testing
