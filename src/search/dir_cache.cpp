#include "search/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <list>
#include <unordered_map>

#include "platform/dir_reader.h"
#include "platform/mounts.h"

namespace brevolt {
namespace {

/** Shards of the map: enough that twenty walkers rarely meet on one lock. */
constexpr std::size_t kShardCount = 64;

/** What a stored listing costs besides its bytes: map node, list node, control block. */
constexpr std::size_t kPerListingOverhead = 160;

struct CacheKey {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
  std::size_t operator()(const CacheKey& key) const {
    std::uint64_t h = key.inode * 0x9E3779B97F4A7C15ull;
    h ^= key.device + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

/**
 * Seconds and nanoseconds as nanoseconds since the epoch, held at the ends of the range
 * past 1677 and 2262; isRacy never trusts a stamp so held, as it stands for many times.
 */
std::int64_t saturatedNs(std::int64_t seconds, std::int64_t nanoseconds) {
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &ns) ||
      __builtin_add_overflow(ns, nanoseconds, &ns)) {
    return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return ns;
}

std::int64_t stampNs(const struct statx_timestamp& t) { return saturatedNs(t.tv_sec, t.tv_nsec); }

bool defaultFsMagic(int fd, const char* path, long& magic) {
  struct statfs sfs {};
  if ((fd >= 0 ? ::fstatfs(fd, &sfs) : ::statfs(path, &sfs)) != 0) return false;
  magic = static_cast<long>(sfs.f_type);
  return true;
}

}  // namespace

std::size_t DirListing::footprint() const {
  return sizeof(DirListing) + entries.capacity() + shared.size() + kPerListingOverhead;
}

bool isRacy(const DirStamp& stamp, std::int64_t readNs) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const auto outOfRange = [](std::int64_t ns) { return ns == kMin || ns == kMax; };
  if (outOfRange(stamp.changeNs) || outOfRange(stamp.modifyNs)) return true;
  // A read time from a file may be anything; one within the margin of the start is racy.
  std::int64_t safeBefore = 0;
  if (__builtin_sub_overflow(readNs, kRacyMarginNs, &safeBefore)) return true;
  return stamp.changeNs >= safeBefore || stamp.modifyNs >= safeBefore;
}

bool isTrustedFileSystem(long fsMagic) {
  switch (static_cast<unsigned long>(fsMagic) & 0xFFFFFFFFul) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

namespace {

// Kernels since 6.11 take a null name with AT_EMPTY_PATH and then copy no name from the
// caller; older ones answer EFAULT, after which "" is passed.
std::atomic<bool> g_nullNameRefused{false};

/** statx of dirFd itself, or of name relative to it. */
int statxAt(int dirFd, const char* name, int flags, unsigned mask, struct statx* sx) {
  if (name[0] != '\0') return ::statx(dirFd, name, flags, mask, sx);
  flags |= AT_EMPTY_PATH;
  if (!g_nullNameRefused.load(std::memory_order_relaxed)) {
    // The system call itself: the library's declaration forbids a null name.
    if (::syscall(SYS_statx, dirFd, nullptr, flags, mask, sx) == 0) return 0;
    if (errno != EFAULT) return -1;
    g_nullNameRefused.store(true, std::memory_order_relaxed);
  }
  return ::statx(dirFd, "", flags, mask, sx);
}

}  // namespace

bool statDirectoryStamp(int dirFd, const char* name, DirStamp& out) {
  struct statx sx {};
  constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_CTIME | STATX_MTIME | STATX_MNT_ID;
  // No sync with a server: only local file systems are trusted, and there it changes nothing.
  if (statxAt(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kWanted, &sx) != 0) return false;
  constexpr unsigned kNeeded = STATX_TYPE | STATX_INO | STATX_CTIME | STATX_MTIME;
  if ((sx.stx_mask & kNeeded) != kNeeded) return false;
  out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out.inode = sx.stx_ino;
  out.changeNs = stampNs(sx.stx_ctime);
  out.modifyNs = stampNs(sx.stx_mtime);
  out.mountId = (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0;
  out.isDirectory = S_ISDIR(sx.stx_mode);
  out.isMountRoot = (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return true;
}

std::int64_t coarseRealtimeNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return saturatedNs(ts.tv_sec, ts.tv_nsec);
}

struct DirCache::Shard {
  struct Node {
    DirStamp stamp;  // a copy, so that a look-up touches no listing
    std::shared_ptr<const DirListing> listing;
    std::list<CacheKey>::iterator age;
    bool used = false;  // looked up since it last passed the old end of the list
    bool seen = false;  // stored or looked up by this process (a save forgets the long unseen)
  };
  std::mutex mutex;
  std::unordered_map<CacheKey, Node, CacheKeyHash> map;  // guarded by mutex
  // Guarded by mutex; newest first. A look-up only marks its node, and the old end gives
  // marked nodes a second turn at the front (the clock form of least recently used), so
  // that the frequent look-ups write nothing but the mark.
  std::list<CacheKey> lru;
  std::size_t bytes = 0;                                 // guarded by mutex
  std::size_t entries = 0;                               // guarded by mutex

  void eraseLocked(std::unordered_map<CacheKey, Node, CacheKeyHash>::iterator it) {
    bytes -= it->second.listing->footprint();
    entries -= it->second.listing->count;
    lru.erase(it->second.age);
    map.erase(it);
  }
};

DirCache::DirCache(std::size_t budgetBytes, DirCacheHooks hooks)
    : m_hooks(std::move(hooks)), m_shardBudget(budgetBytes / kShardCount), m_shards(new Shard[kShardCount]) {
  if (!m_hooks.now) m_hooks.now = coarseRealtimeNs;
  if (!m_hooks.stat) m_hooks.stat = statDirectoryStamp;
  if (!m_hooks.fsMagic) m_hooks.fsMagic = defaultFsMagic;
}

DirCache::~DirCache() = default;

namespace {
std::size_t shardOf(std::uint64_t device, std::uint64_t inode) {
  return CacheKeyHash{}(CacheKey{device, inode}) % kShardCount;
}
}  // namespace

std::shared_ptr<const DirListing> DirCache::find(const DirStamp& current) const {
  Shard& shard = m_shards[shardOf(current.device, current.inode)];
  std::lock_guard lock(shard.mutex);
  const auto it = shard.map.find(CacheKey{current.device, current.inode});
  if (it == shard.map.end()) return nullptr;
  if (!it->second.stamp.sameAs(current)) return nullptr;
  it->second.used = true;
  it->second.seen = true;
  return it->second.listing;
}

void DirCache::store(std::shared_ptr<const DirListing> listing, bool seen) {
  if (!listing) return;
  const CacheKey key{listing->stamp.device, listing->stamp.inode};
  const bool keep = !isRacy(listing->stamp, listing->readNs) && listing->footprint() <= m_shardBudget;
  Shard& shard = m_shards[shardOf(key.device, key.inode)];
  m_generation.fetch_add(1);
  std::shared_ptr<const DirListing> released;  // freed after the lock is given back
  std::lock_guard lock(shard.mutex);
  const auto it = shard.map.find(key);
  if (it != shard.map.end()) {
    released = it->second.listing;
    shard.eraseLocked(it);
  }
  if (!keep) return;
  while (shard.bytes + listing->footprint() > m_shardBudget && !shard.lru.empty()) {
    const auto oldest = shard.map.find(shard.lru.back());
    if (oldest->second.used) {
      oldest->second.used = false;
      shard.lru.splice(shard.lru.begin(), shard.lru, oldest->second.age);
      continue;
    }
    shard.eraseLocked(oldest);
  }
  shard.lru.push_front(key);
  shard.bytes += listing->footprint();
  shard.entries += listing->count;
  const DirStamp stamp = listing->stamp;
  shard.map.emplace(key, Shard::Node{stamp, std::move(listing), shard.lru.begin(), false, seen});
}

void DirCache::forget(std::uint64_t device, std::uint64_t inode) {
  Shard& shard = m_shards[shardOf(device, inode)];
  m_generation.fetch_add(1);
  std::lock_guard lock(shard.mutex);
  const auto it = shard.map.find(CacheKey{device, inode});
  if (it != shard.map.end()) shard.eraseLocked(it);
}

void DirCache::clear() {
  m_generation.fetch_add(1);
  for (std::size_t i = 0; i < kShardCount; ++i) {
    std::lock_guard lock(m_shards[i].mutex);
    m_shards[i].map.clear();
    m_shards[i].lru.clear();
    m_shards[i].bytes = 0;
    m_shards[i].entries = 0;
  }
}

std::size_t DirCache::directoryCount() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < kShardCount; ++i) {
    std::lock_guard lock(m_shards[i].mutex);
    total += m_shards[i].map.size();
  }
  return total;
}

std::size_t DirCache::entryCount() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < kShardCount; ++i) {
    std::lock_guard lock(m_shards[i].mutex);
    total += m_shards[i].entries;
  }
  return total;
}

std::size_t DirCache::budgetBytes() const { return m_shardBudget * kShardCount; }

std::size_t DirCache::memoryBytes() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < kShardCount; ++i) {
    std::lock_guard lock(m_shards[i].mutex);
    total += m_shards[i].bytes;
  }
  return total;
}

std::vector<std::shared_ptr<const DirListing>> DirCache::snapshot(std::vector<bool>* seen) const {
  std::vector<std::shared_ptr<const DirListing>> all;
  if (seen) seen->clear();
  for (std::size_t i = 0; i < kShardCount; ++i) {
    std::lock_guard lock(m_shards[i].mutex);
    for (const auto& [key, node] : m_shards[i].map) {
      all.push_back(node.listing);
      if (seen) seen->push_back(node.seen);
    }
  }
  return all;
}

DirCacheSession::DirCacheSession(DirCache& cache, const MountTable* mounts)
    : m_cache(cache), m_mounts(mounts), m_startedEmpty(cache.directoryCount() == 0) {}

bool DirCacheSession::isMountPoint(std::string_view dirPath) const {
  return m_mounts != nullptr && m_mounts->mountAt(dirPath) != nullptr;
}

bool DirCacheSession::trustsDevice(std::uint64_t device, int fd, const char* path, bool* decided) {
  if (decided) *decided = true;
  std::lock_guard lock(m_mutex);
  for (const auto& [known, trusted] : m_devices) {
    if (known == device) return trusted;
  }
  long magic = 0;
  // A failed look (a path too long for statfs, say) decides nothing for the device.
  if (!m_cache.fsMagic(fd, path, magic)) {
    if (decided) *decided = false;
    return false;
  }
  const bool trusted = isTrustedFileSystem(magic);
  m_devices.emplace_back(device, trusted);
  return trusted;
}

std::shared_ptr<const DirListing> DirCacheVisitor::begin(std::string_view dirPath, int base, const char* name) {
  DirCache& cache = m_session.cache();
  // Taken before any stamp: a change after it gets a stamp no older than this minus a tick.
  m_readNs = cache.now();
  // Mounts are kept out twice. The stamp's mount-root flag sees mounts made after the
  // search read its mount table, but only kernels since 5.8 give it; the table covers
  // the older ones. Either way what is at a mount point is read afresh.
  m_mayUse = !m_session.isMountPoint(dirPath);
  // An empty cache can give nothing: spare the stamp until the directory is open.
  if (!m_mayUse || m_session.startedEmpty()) return nullptr;
  DirStamp stamp;
  if (!cache.stat(base, name, stamp) || !stamp.isDirectory || stamp.isMountRoot) return nullptr;
  if (!trusts(stamp.device, -1, dirPath)) return nullptr;
  return cache.find(stamp);
}

DirListing* DirCacheVisitor::record(int fd) {
  if (!m_mayUse) return nullptr;
  m_gathered.entries.clear();
  m_gathered.count = 0;
  m_gathered.directories = 0;
  // The stamp of what was opened, not of the path: the two differ if it was replaced meanwhile.
  DirStamp& stamp = m_gathered.stamp;
  if (!m_session.cache().stat(fd, "", stamp) || !stamp.isDirectory || stamp.isMountRoot) return nullptr;
  return trusts(stamp.device, fd, {}) ? &m_gathered : nullptr;
}

void DirCacheVisitor::keep() {
  m_gathered.readNs = m_readNs;
  m_session.cache().store(std::make_shared<DirListing>(m_gathered));
}

bool DirCacheVisitor::trusts(std::uint64_t device, int fd, std::string_view path) {
  if (m_deviceKnown && device == m_lastDevice) return m_lastTrusted;
  bool decided = false;
  const std::string pathText(path);  // once per device: the session wants it NUL-ended
  const bool trusted = m_session.trustsDevice(device, fd, fd >= 0 ? nullptr : pathText.c_str(), &decided);
  if (decided) {
    m_lastTrusted = trusted;
    m_lastDevice = device;
    m_deviceKnown = true;
  }
  return trusted;
}

}  // namespace brevolt
