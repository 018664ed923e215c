#pragma once
/**
 * @file dir_cache.h
 * The directory cache under the walker: what each directory held when it was last read,
 * with the stamps that tell whether it may have changed since.
 *
 * A listing is reused only when the directory's device, inode, change time and
 * modification time (nanoseconds) and mount are all equal to those seen before the read,
 * and the read was not "racy": a directory whose stamps were not at least one second
 * older than the moment its read began is never stored, because a change in the same
 * clock tick as the read can leave coarse stamps unchanged. The clock is the coarse
 * real-time clock the kernel takes its stamps from, so a change after the read always
 * gets a stamp no older than the read's start minus the stamp granularity.
 *
 * Only file systems whose directory stamps the kernel keeps faithfully are trusted
 * (isTrustedFileSystem); everything else is always read.
 *
 * Listings are immutable once stored and shared by pointer, so a walker iterates one
 * without holding any lock. The map is split into shards, each with its own lock and its
 * own least-recently-used order (in its clock form); a memory bound evicts the least
 * recently used listings.
 */

#include <dirent.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brevolt {

class MountTable;

/** A directory's identity and change stamps, as one statx gives them. */
struct DirStamp {
  std::uint64_t device = 0;  ///< st_dev as makedev(major, minor)
  std::uint64_t inode = 0;
  std::int64_t changeNs = 0;  ///< ctime, nanoseconds since the epoch (held at the int64 ends beyond them)
  std::int64_t modifyNs = 0;  ///< mtime, nanoseconds since the epoch (held at the int64 ends beyond them)
  std::uint64_t mountId = 0;  ///< the mount it was reached through (0 where the kernel gives none)
  bool isDirectory = false;
  /**
   * The root of a mount, as the kernel says. Such a directory is always read afresh:
   * a mount's device and inode numbers can be those of an earlier, unmounted one.
   */
  bool isMountRoot = false;

  /** Same directory, unchanged: every field equal. */
  bool sameAs(const DirStamp& other) const {
    return device == other.device && inode == other.inode && changeNs == other.changeNs &&
           modifyNs == other.modifyNs && mountId == other.mountId && isDirectory == other.isDirectory;
  }
};

/**
 * What one read of a directory gave: its entries in enumeration order. Immutable once
 * built; shared between the cache and walkers by shared_ptr.
 */
struct DirListing {
  DirStamp stamp;          ///< taken before the read
  std::int64_t readNs = 0; ///< the clock when the read began, nanoseconds since the epoch
  std::uint32_t count = 0;        ///< entries
  std::uint32_t directories = 0;  ///< entries that are directories
  /**
   * Every entry in enumeration order: its type as one byte (DT_DIR, DT_LNK, or DT_REG for
   * anything else), its name bytes, then '\0'. One buffer: one allocation per directory.
   * Empty when the bytes are shared (see shared).
   */
  std::string entries;
  /**
   * Set for listings loaded from a file: the bytes lie inside the file's buffer, which
   * the listing's owner keeps alive, so loading copies nothing per directory.
   */
  std::string_view shared;
  /**
   * Saves in a row, each by a run that saw other directories on this device, that did not
   * see this one (kept in the file; see saveDirCache).
   */
  std::uint32_t unseenRuns = 0;

  /** The entries' bytes, wherever they lie. */
  std::string_view bytes() const { return shared.data() != nullptr ? shared : std::string_view(entries); }

  /** Appends one entry (name non-empty, without NUL). */
  void add(std::string_view name, unsigned char type) {
    entries.push_back(static_cast<char>(type));
    entries.append(name);
    entries.push_back('\0');
    ++count;
    if (type == DT_DIR) ++directories;
  }

  /** Calls visit(std::string_view name, const char* cname, unsigned char type) per entry; stops when it returns false. */
  template <typename Visit>
  bool forEach(Visit&& visit) const {
    const std::string_view all = bytes();
    const char* cursor = all.data();
    const char* const end = cursor + all.size();
    while (cursor < end) {
      const auto type = static_cast<unsigned char>(*cursor++);
      const std::string_view name(cursor);
      if (!visit(name, cursor, type)) return false;
      cursor += name.size() + 1;
    }
    return true;
  }

  /** Bytes this listing holds, as the memory bound counts them. */
  std::size_t footprint() const;
};

/** Ticks before a stamp counts as safely older than a read: one second. */
inline constexpr std::int64_t kRacyMarginNs = 1'000'000'000;

/**
 * True when stamp is too close to readNs for a change in the same tick to show; also when
 * a stamp lies at an end of the int64 range (a time before 1677 or after 2262, held
 * there, so one value stands for many) or readNs lies within the margin of its start.
 */
bool isRacy(const DirStamp& stamp, std::int64_t readNs);

/**
 * True for file systems (statfs f_type) whose directory ctime and mtime change with every
 * change of the directory's entries and are kept by the local kernel: ext2/3/4, xfs,
 * btrfs, f2fs and tmpfs. Network file systems take stamps from a server clock and cache
 * attributes, FUSE reports whatever its daemon says, the FAT family keeps two-second
 * times and no ctime, overlayfs's directory stamps do not follow changes in its lower
 * layers, and anything unknown is not trusted.
 */
bool isTrustedFileSystem(long fsMagic);

/** The seams a test replaces: the clock and the stat of a directory. Any thread. */
struct DirCacheHooks {
  /** Now, nanoseconds since the epoch; default: CLOCK_REALTIME_COARSE. */
  std::function<std::int64_t()> now;
  /**
   * The stamp of name relative to dirFd (AT_FDCWD with a full path), links not followed;
   * false when it cannot be had. Default: one statx.
   */
  std::function<bool(int dirFd, const char* name, DirStamp& out)> stat;
  /**
   * The statfs f_type of the open directory fd, or of path when fd is -1; false when
   * unknown. Default: fstatfs or statfs.
   */
  std::function<bool(int fd, const char* path, long& fsMagic)> fsMagic;
};

/** The default stat of the cache: one statx, links not followed. Any thread. */
bool statDirectoryStamp(int dirFd, const char* name, DirStamp& out);

/** The default clock of the cache: CLOCK_REALTIME_COARSE in nanoseconds. Any thread. */
std::int64_t coarseRealtimeNs();

/**
 * The cache itself. One object may be shared by every thread of every search that is
 * given it; it must outlive them.
 *
 * Thread-safety: every member may be called from any thread concurrently.
 */
class DirCache {
 public:
  /** Default memory bound: 256 MiB of listings. */
  static constexpr std::size_t kDefaultBudgetBytes = std::size_t{256} << 20;

  /** An empty cache holding at most budgetBytes of listings; hooks left empty take the defaults. */
  explicit DirCache(std::size_t budgetBytes = kDefaultBudgetBytes, DirCacheHooks hooks = {});
  ~DirCache();
  DirCache(const DirCache&) = delete;
  DirCache& operator=(const DirCache&) = delete;

  /**
   * The stored listing of the directory whose current stamp is `current`, when it was
   * read with exactly these stamps; null otherwise. Marks it recently used.
   */
  std::shared_ptr<const DirListing> find(const DirStamp& current) const;

  /**
   * Stores a complete listing, replacing any older one of the same directory. A racy
   * listing is not stored (the older one is dropped instead). Evicts least recently used
   * listings to stay within the bound; a listing larger than a shard's share is not kept.
   * seen: false for a listing loaded from a file, until a look-up finds it.
   */
  void store(std::shared_ptr<const DirListing> listing, bool seen = true);

  /** Drops what is stored for a directory (device, inode). */
  void forget(std::uint64_t device, std::uint64_t inode);

  /** Drops everything. */
  void clear();

  /** Listings held. */
  std::size_t directoryCount() const;
  /** Entries over every listing held. */
  std::size_t entryCount() const;
  /** Bytes held, as the bound counts them. */
  std::size_t memoryBytes() const;

  /**
   * Every listing held, in no particular order (for saving); with seen, whether each was
   * stored or found since this object was made, at the same index.
   */
  std::vector<std::shared_ptr<const DirListing>> snapshot(std::vector<bool>* seen = nullptr) const;

  /** The memory bound given at construction, in bytes. */
  std::size_t budgetBytes() const;

  /** Counts every store and forget: equal counts mean nothing changed in between. */
  std::uint64_t generation() const { return m_generation.load(); }

 private:
  friend class DirCacheSession;
  friend class DirCacheVisitor;

  std::int64_t now() const { return m_hooks.now(); }
  bool stat(int dirFd, const char* name, DirStamp& out) const { return m_hooks.stat(dirFd, name, out); }
  bool fsMagic(int fd, const char* path, long& magic) const { return m_hooks.fsMagic(fd, path, magic); }

  struct Shard;
  DirCacheHooks m_hooks;
  std::atomic<std::uint64_t> m_generation{0};
  std::size_t m_shardBudget;
  std::unique_ptr<Shard[]> m_shards;
};

/**
 * One search's view of a cache: the mount table of that search and which devices are
 * trusted (decided once per device per search, since a device number may come back with
 * another file system after an unmount). Built by the run before its walkers start.
 *
 * Thread-safety: any member from any thread; the cache and the mount table must outlive it.
 */
class DirCacheSession {
 public:
  /** mounts: the search's mount table (null: none is known, nothing counts as a mount point). */
  DirCacheSession(DirCache& cache, const MountTable* mounts);

  DirCache& cache() const { return m_cache; }

 private:
  friend class DirCacheVisitor;

  /** True when dirPath (no trailing "/") is a mount point: always read afresh. */
  bool isMountPoint(std::string_view dirPath) const;

  /**
   * Whether listings of this device may be used and stored; the first ask for a device
   * looks at its file system through the open directory fd, or by path when fd is -1.
   * Takes a lock: callers keep the answer for the device they saw last, when decided
   * (if given) says it was decided; a failed look decides nothing and is tried again.
   */
  bool trustsDevice(std::uint64_t device, int fd, const char* path, bool* decided = nullptr);

  /** True when the cache held nothing as this search began: stamps are then taken after opening. */
  bool startedEmpty() const { return m_startedEmpty; }

  DirCache& m_cache;
  const MountTable* m_mounts;
  const bool m_startedEmpty;
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::uint64_t, bool>> m_devices;  // guarded by m_mutex
};

/**
 * One walker's dealings with a search's cache, one directory at a time: whether a stored
 * listing may stand for reading the directory, and what the read gave. Every decision
 * about the cache lies here and in DirCacheSession (mount points and roots, trusted
 * devices, stamps, the racy rule); the walker only reads.
 *
 * For each directory: begin(); when it gives no listing, the walker opens the directory,
 * asks record() where its entries go while it reads, and calls keep() once the read saw
 * every entry. Owned by one walker thread and reused between its directories; the
 * session must outlive it.
 */
class DirCacheVisitor {
 public:
  explicit DirCacheVisitor(DirCacheSession& session) : m_session(session) {}

  /**
   * Begins the directory at dirPath (no trailing "/"), reached as name relative to base
   * (AT_FDCWD with the whole path). Returns the listing to use instead of reading it, or
   * null: then the directory must be read.
   */
  std::shared_ptr<const DirListing> begin(std::string_view dirPath, int base, const char* name);

  /**
   * The directory begun last was opened as fd: the listing to add its entries to while
   * it is read, or null when this read may not be kept. Valid until the next begin().
   */
  DirListing* record(int fd);

  /** The read of the directory begun last saw every entry: stores what record() gathered. */
  void keep();

 private:
  /** The session's trust of device, looked at through fd, or by path when fd is -1. */
  bool trusts(std::uint64_t device, int fd, std::string_view path);

  DirCacheSession& m_session;
  bool m_mayUse = false;     // the directory begun last is no mount point
  std::int64_t m_readNs = 0;  // the cache's clock as the directory begun last was begun
  DirListing m_gathered;      // the read being recorded; copied out at its exact size
  // The trust of the device met last, so that the session's lock is rarely taken.
  std::uint64_t m_lastDevice = 0;
  bool m_lastTrusted = false;
  bool m_deviceKnown = false;
};

/** What prepareDirCacheDirectory found. */
enum class DirCacheDirectory {
  Usable,   ///< a directory owned by the effective user and writable by no one else,
            ///< below folders no one else may change
  Refused,  ///< there, but not such a directory: it is not used at all
  Failed,   ///< it could not be made or opened
};

/**
 * Makes DIR (and its missing parents) with mode 0700 where missing, then checks it
 * through an open descriptor: a directory owned by the effective user that neither its
 * group nor others may write, since whoever may write there may forge listings; and,
 * as OpenSSH's StrictModes checks the folders above a key, every folder above it up to
 * the root (walked through "..", links resolved) owned by the user or root and writable
 * by neither group nor others unless sticky, since whoever may write there may swap the
 * directory for another. reason says why when not Usable. Any thread.
 */
DirCacheDirectory prepareDirCacheDirectory(const std::string& directory, std::string& reason);

/** Saves in a row that may miss a listing before the file forgets it. */
inline constexpr std::uint32_t kDirCacheForgetAfterRuns = 3;

/**
 * Writes the listings of cache to DIR/dircache, in a directory that passes
 * prepareDirCacheDirectory (made where missing): to a temporary name with mode 0600, then
 * renamed, so a concurrent reader sees the old or the new file whole. A listing not
 * seen by this process counts one more unseen run when the process saw another listing
 * of its device (that run covered it), and is left out once it has kDirCacheForgetAfterRuns.
 * Errors go to `error`. @return true when the file was replaced. Any thread.
 */
bool saveDirCache(const DirCache& cache, const std::string& directory, std::string& error);

/**
 * True when a save would change a listing's count of unseen runs (up, or back to zero for
 * one seen again) or forget one, so the file must be written even if nothing else
 * changed. Any thread.
 */
bool dirCacheAgesListings(const DirCache& cache);

/**
 * Loads DIR/dircache into cache. A missing file loads nothing and returns true.
 * Discarded whole, false returned and `problem` (if given) saying why: a directory that
 * fails prepareDirCacheDirectory's check; a file that is not a regular file of the
 * effective user with mode 0600 (looked at through the descriptor, links not followed,
 * before a byte is read), is larger than the cache's memory bound, is torn, truncated,
 * of another version, of another user, groups or directory-reading capabilities, or
 * otherwise damaged. Listings whose stamps are racy are passed over. Any thread.
 */
bool loadDirCache(DirCache& cache, const std::string& directory, std::string* problem = nullptr);

/** The file name inside a cache directory. */
inline constexpr std::string_view kDirCacheFileName = "dircache";

}  // namespace brevolt
