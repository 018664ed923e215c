#pragma once
/**
 * @file trash.h
 * Moving files into the desktop's trash as the freedesktop.org Trash specification
 * lays it out, so that any file manager lists them and can put them back: the home
 * trash for the home file system, `$topdir/.Trash/$uid` or `$topdir/.Trash-$uid` on
 * other mounts. A file is only ever renamed: never copied across file systems, never
 * deleted. Where no trash can take it, it stays where it is and the result says so.
 */

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/descriptor.h"

namespace brevolt {

/** Who trashes and where the home trash lies. */
struct TrashOwner {
  /** The home trash folder: $XDG_DATA_HOME/Trash, or $HOME/.local/share/Trash. */
  std::string homeTrash;
  /** The user the trash folders on other mounts are named after and must belong to. */
  uid_t uid = 0;

  /** The running user's, from the environment; homeTrash is empty when neither variable is set. */
  static TrashOwner current();
};

/** The step a trash of one file failed at, so that a caller can word it. */
enum class TrashStep {
  None,
  Find,     ///< the file cannot be looked at (lstat failed)
  NoTrash,  ///< no trash folder may be used for its file system; `detail` names the one refused
  Info,     ///< its .trashinfo cannot be written
  Move,     ///< the rename into the trash failed (the .trashinfo is removed again)
};

/** How the trash of one file ended. */
struct TrashResult {
  /** True when the file now lies in a trash's files/ folder and its .trashinfo stands. */
  bool trashed = false;
  TrashStep step = TrashStep::None;
  /** The errno behind a failure; 0 where the system gave none. */
  int errorNumber = 0;
  /** For NoTrash: the trash folder that was refused or could not be made. */
  std::string detail;
  /** Where the file went (its path in files/); empty unless trashed. */
  std::string trashedAs;
  /** Its .trashinfo; empty unless trashed. */
  std::string infoPath;
};

/**
 * `Path=` percent-encoded as the Trash specification asks (RFC 2396 escaping): every byte
 * but the unreserved ASCII set and "/" becomes %XX, so the line is ASCII and keeps the
 * exact bytes of any name. Any thread.
 */
std::string trashEncodePath(std::string_view path);

/** The inverse of trashEncodePath: %XX back to its byte; a "%" without two hex digits stays as it is. Any thread. */
std::string trashDecodePath(std::string_view encoded);

/**
 * Moves files into the trash, one call a file. Keeps the trash folders it has opened
 * and the mount of the last parent folder it has looked up, so that many files of one
 * folder cost little more than a rename each. One thread at a time (any thread); no
 * exceptions leave it except std::bad_alloc.
 */
class Trasher {
 public:
  explicit Trasher(TrashOwner owner = TrashOwner::current());
  ~Trasher();
  Trasher(const Trasher&) = delete;
  Trasher& operator=(const Trasher&) = delete;

  /**
   * Moves `path` (absolute; a file, folder, link, dangling link or special file; the
   * link itself, never what it leads to) into the trash of its file system:
   * 1. the .trashinfo is created with O_EXCL under the file's name, or a numbered one
   *    ("name.2", "name.3", ...) where that is taken in info/ or files/;
   * 2. it holds `Path=` (absolute for the home trash, relative to the mount's top folder
   *    elsewhere) and `DeletionDate=` in local time;
   * 3. the file is renamed into files/; if that fails the .trashinfo goes again;
   * 4. for a folder, a line is added to the trash's `directorysizes`.
   * Blocking; never copies, never deletes the file.
   */
  TrashResult moveToTrash(const std::string& path);

 private:
  struct TrashDir;
  struct Parent;
  const Parent* lookUpParent(const std::string& folder, TrashResult& result);
  TrashDir* trashFor(const Parent& parent, TrashResult& result);
  std::unique_ptr<TrashDir> openHomeTrash(TrashResult& result);
  std::unique_ptr<TrashDir> openTopdirTrash(const std::string& topdir, TrashResult& result);

  TrashOwner m_owner;
  std::uint64_t m_homeMount = 0;
  bool m_homeMountKnown = false;
  // Trash folders by the mount they serve; null where none may be used.
  std::unordered_map<std::uint64_t, std::unique_ptr<TrashDir>> m_trashes;
  // Why no trash may be used there, for the mounts whose entry above is null.
  std::unordered_map<std::uint64_t, TrashResult> m_refusals;
  std::unique_ptr<Parent> m_lastParent;
};

}  // namespace brevolt
