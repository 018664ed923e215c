#include "search/walker.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>

#include "platform/dir_reader.h"
#include "rules/judge.h"
#include "search/dir_cache.h"

namespace brevolt {
namespace {

/** Descriptors one worker keeps open for pending frames; beyond this the oldest close. */
constexpr std::size_t kOpenFramesPerWorker = 32;

/**
 * Levels below a path-only descriptor whose cached directories are stamped through it by a
 * relative path, before one of them gets a descriptor of its own: a short lookup in the
 * kernel's name cache is cheaper than an open and a close per directory.
 */
constexpr std::uint32_t kAnchorSpan = 6;

/** Sizes of the getdents64 buffer: large, so that most directories take one call. */
constexpr std::size_t kReadBufferBytes = 128 * 1024;

/**
 * A directory that has been read and whose subdirectories are pending. Owned by one
 * slot; the structure fields are guarded by that slot's mutex, the descriptor belongs to
 * the thread that runs the slot.
 */
struct Frame {
  Text prefix;        // the directory's path with a trailing "/"; empty: names are full paths
  std::string names;  // pending subdirectory names, each ended by '\0'; never changed once pushed
  std::size_t next = 0;  // offset of the next name to walk; guarded by Slot::mutex
  std::size_t end = 0;   // end of the names this frame still owns; guarded by Slot::mutex
  UniqueFd fd;           // the directory, or invalid (reopened by prefix); runner thread only
  // Runner thread only: a path-only descriptor of this directory or of an ancestor, shared
  // with the frames below it, for a directory listed from the cache without its own fd.
  // Names below are reached from it by prefix.substr(anchorLength).
  std::shared_ptr<const UniqueFd> anchor;
  std::uint32_t anchorLength = 0;  // bytes of prefix (with its "/") the anchor stands for
  std::uint32_t anchorDepth = 0;   // levels between the anchor's directory and this one

  /** True when the frame keeps a descriptor open (its own or a share of an anchor). */
  bool holdsDescriptor() const { return fd.valid() || anchor != nullptr; }

  /** Gives up both descriptors into the caller's hands, to be closed outside any lock. */
  void releaseDescriptors(UniqueFd& fdOut, std::shared_ptr<const UniqueFd>& anchorOut) {
    fdOut.reset(fd.release());
    anchorOut = std::move(anchor);
    anchor.reset();
  }
};

/** A subdirectory taken from the top frame, about to be walked. */
struct PendingDir {
  Frame* parent = nullptr;
  const char* name = nullptr;  // NUL-terminated, inside parent->names
  std::size_t nameLength = 0;
};

/**
 * The descriptor of the directory being listed. A directory read from disk has it open;
 * one listed from the cache is opened only when an entry needs it (a link to look
 * through, a file whose facts a rule reads), by its path.
 */
class DirHandle {
 public:
  /** An open directory, not owned. */
  explicit DirHandle(int openFd) : m_fd(openFd) {}
  /** A directory not opened yet: prefix is its path with a trailing "/". */
  explicit DirHandle(const Text& prefix) : m_prefix(&prefix) {}

  /** The descriptor, opened on the first call; -1 when it cannot be opened. */
  int get() {
    if (m_fd < 0 && m_prefix != nullptr && !m_tried) {
      m_tried = true;
      m_owned = openDirectoryPath(*m_prefix, LinkPolicy::DoNotFollow);
      m_fd = m_owned.get();
    }
    return m_fd;
  }

  /** The descriptor this handle opened itself, if any, for the frame to keep. */
  UniqueFd takeOwned() {
    m_fd = -1;
    return std::move(m_owned);
  }

 private:
  int m_fd = -1;
  const Text* m_prefix = nullptr;
  bool m_tried = false;
  UniqueFd m_owned;
};

/** True when a file entry is to be listed: pattern already matched; the judge does the rest. */
bool acceptsFile(DirHandle& dir, const char* name, std::string_view fullPath, const WalkContext& context,
                 RowFacts& facts) {
  JudgeContext judging{context.snapshot, context.mirror};
  judging.stop = &context.stop;
  judging.onUnreadable = context.onUnreadable;
  if (!anyRuleOn(judging)) {
    // The verdict needs no descriptor: a cached listing's directory stays closed.
    FileProbe untouched(fullPath);
    if (!judge(untouched, judging)) return false;
    if (context.listFacts) {
      const int dirFd = dir.get();
      facts = dirFd >= 0 ? readRowFactsAt(dirFd, name) : readRowFacts(fullPath);
    }
    return true;
  }
  const int dirFd = dir.get();
  if (dirFd < 0) {
    // The directory went away under a cached listing: look the file up by its path.
    FileProbe byPath(fullPath);
    if (!judge(byPath, judging)) return false;
    if (context.listFacts) facts = readRowFacts(fullPath);
    return true;
  }
  FileProbe probe(dirFd, name, fullPath);
  if (!judge(probe, judging)) return false;
  if (probe.factsRead()) {
    const FileFacts& read = probe.facts(0);
    if (read.listSize >= 0) facts = RowFacts{read.listSize, read.modifiedNs};
  }
  if (context.listFacts && !facts.known()) facts = readRowFactsAt(dirFd, name);
  return true;
}

bool leadsToDirectory(DirHandle& dir, const char* name, const Text& fullPath) {
  const int dirFd = dir.get();
  return dirFd >= 0 ? linkLeadsToDirectory(dirFd, name) : linkLeadsToDirectory(AT_FDCWD, fullPath.c_str());
}

unsigned char cachedType(EntryKind kind) {
  switch (kind) {
    case EntryKind::Directory:
      return DT_DIR;
    case EntryKind::Link:
      return DT_LNK;
    default:
      return DT_REG;
  }
}

EntryKind kindOfCached(unsigned char type) {
  if (type == DT_DIR) return EntryKind::Directory;
  return type == DT_LNK ? EntryKind::Link : EntryKind::Other;
}

/** One pass over one directory's entries, whichever way they were had. */
struct DirPass {
  const WalkContext& context;
  const Text& prefix;          // the directory's path with a trailing "/"
  std::string* subdirectories;  // null: subdirectories are not wanted
  DirHandle& dir;
  Text& pathScratch;
  RowCollector& rows;
  std::shared_ptr<const WildcardPattern> pattern = context.mirror.filePattern();
  bool matchAll = pattern->matchesEverything();
  bool stopped = false;

  /** Handles one entry; false once a stop is seen. */
  bool take(std::string_view name, const char* cname, EntryKind kind) {
    if (context.stop.load(std::memory_order_relaxed)) {
      stopped = true;
      return false;
    }
    if (kind == EntryKind::Directory) {
      if (subdirectories) {
        subdirectories->append(name);
        subdirectories->push_back('\0');
      }
      return true;
    }
    if (kind == EntryKind::Vanished) return true;
    if (!matchAll && !pattern->matches(name, &context.stop)) return true;
    pathScratch.resize(prefix.size());
    pathScratch.append(name);
    if (kind == EntryKind::Link && leadsToDirectory(dir, cname, pathScratch)) return true;
    RowFacts facts;
    if (!acceptsFile(dir, cname, pathScratch, context, facts)) return true;
    if (facts.known()) {
      rows.add(pathScratch, facts);
    } else {
      rows.add(pathScratch);
    }
    return true;
  }
};

/**
 * Reads the open directory dirFd once: lists its accepted files (path = prefix + name)
 * and, when subdirectories is not null, appends the names of its subdirectories to it.
 * With record, every entry also goes into it in order (what a cache keeps).
 * @return false when a stop ended the pass; complete is false when the read failed.
 */
bool scanDirectory(int dirFd, const Text& prefix, std::string* subdirectories, const WalkContext& context,
                   DirReader& reader, Text& pathScratch, RowCollector& rows, DirListing* record = nullptr,
                   bool* complete = nullptr) {
  DirHandle dir(dirFd);
  DirPass pass{context, prefix, subdirectories, dir, pathScratch, rows};
  pathScratch.assign(prefix);
  const bool reachedEnd = reader.forEach(dirFd, [&](const DirEntry& entry) {
    const EntryKind kind = classifyEntry(dirFd, entry);
    if (record && kind != EntryKind::Vanished) record->add(entry.name, cachedType(kind));
    return pass.take(entry.name, entry.cname, kind);
  });
  if (complete) *complete = reachedEnd;
  return !pass.stopped;
}

/** The same pass over a cached listing; dir is opened only if an entry needs it. */
bool scanListing(const DirListing& listing, DirHandle& dir, const Text& prefix, std::string* subdirectories,
                 const WalkContext& context, Text& pathScratch, RowCollector& rows) {
  DirPass pass{context, prefix, subdirectories, dir, pathScratch, rows};
  pathScratch.assign(prefix);
  return listing.forEach([&](std::string_view name, const char* cname, unsigned char type) {
    return pass.take(name, cname, kindOfCached(type));
  });
}

bool outOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

/** Where a directory is reached from: name relative to base (AT_FDCWD: name is the whole path). */
struct DirPlace {
  int base = AT_FDCWD;
  const char* name = nullptr;
};

/**
 * The cheapest way to reach a pending directory whose whole path is path: the parent's
 * own fd, else its anchor by a relative path (built in relative), else the whole path.
 */
DirPlace placeOf(const Frame& parent, const PendingDir& pending, const Text& path, std::string& relative) {
  if (parent.fd.valid()) return {parent.fd.get(), pending.name};
  if (!parent.anchor) return {AT_FDCWD, path.c_str()};
  relative.assign(parent.prefix, parent.anchorLength);
  relative.append(pending.name, pending.nameLength);
  return {parent.anchor->get(), relative.c_str()};
}

}  // namespace

void listRootFiles(const std::vector<Text>& roots, const WalkContext& context, RowCollector& rows) {
  DirReader reader(kReadBufferBytes);
  Text scratch;
  for (const Text& root : roots) {
    if (context.stop.load(std::memory_order_relaxed)) return;
    const UniqueFd fd = openDirectoryPath(root, LinkPolicy::Follow);
    if (!fd.valid()) continue;
    if (!scanDirectory(fd.get(), root, nullptr, context, reader, scratch, rows)) return;
  }
}

/** One worker's tools, reused between its directories and never shared. */
struct WorkerTools {
  explicit WorkerTools(DirCacheSession* session) {
    if (session != nullptr) cache.emplace(*session);
  }
  DirReader reader{kReadBufferBytes};
  Text scratch;
  std::string relative;  // a path below a frame's anchor, built here to spare an allocation
  std::optional<DirCacheVisitor> cache;
};

/** One worker's stack. Aligned so that workers do not share cache lines. */
struct alignas(64) Slot {
  std::mutex mutex;
  std::deque<Frame> frames;  // guarded by mutex (pushes, pops, next, end); deque: frames never move
  std::atomic<std::size_t> pendingBytes{0};  // bytes of names still pending in frames; written under mutex
  // Runner thread only:
  std::size_t openFrames = 0;   // frames holding a descriptor (holdsDescriptor)
  std::size_t lowestMaybeOpen = 0;  // frames below this index hold no fd
};

struct WalkPool::Impl {
  Impl(const WalkContext& context, std::size_t slotCount) : context(context), slots(slotCount ? slotCount : 1) {}

  const WalkContext& context;
  std::vector<Slot> slots;
  std::atomic<std::size_t> busySlots{0};   // slots walking or holding pending frames of their own
  std::atomic<std::size_t> idleSlots{0};   // slots waiting for work
  std::atomic<unsigned> wakeEpoch{0};      // bumped (and waiters notified) when waiting may end

  // --- runner-side operations --------------------------------------------------------

  void runSlot(std::size_t self, RowCollector& rows);
  bool takeOwn(Slot& slot, PendingDir& out, UniqueFd& toClose, std::shared_ptr<const UniqueFd>& toDrop);
  void walkOne(Slot& slot, const PendingDir& pending, WorkerTools& tools, RowCollector& rows);
  void listCached(Slot& slot, Frame& parent, Frame&& child, const DirListing& listing, int base, const char* name,
                  Text& scratch, RowCollector& rows);
  void pushChild(Slot& slot, Frame&& child, UniqueFd fd);
  UniqueFd openChild(Slot& slot, Frame& parent, const PendingDir& pending, const Text& childPath);
  void reportSkipped(const Text& directoryPath, int error) const;
  void releaseParentIfDone(Slot& slot, Frame& parent);
  void pushFrame(Slot& slot, Frame&& frame);
  void enforceDescriptorBound(Slot& slot);
  void closeAllFrameDescriptors(Slot& slot);
  void abandon(Slot& slot);

  // --- taking over ------------------------------------------------------------------

  bool waitForWork(std::size_t self);
  bool stealInto(std::size_t self);
  bool anyPending() const;
  void wake() {
    wakeEpoch.fetch_add(1);
    wakeEpoch.notify_all();
  }
};

WalkPool::WalkPool(const WalkContext& context, std::size_t slotCount)
    : m_impl(std::make_unique<Impl>(context, slotCount)) {}

WalkPool::~WalkPool() = default;

std::size_t WalkPool::slotCount() const { return m_impl->slots.size(); }

void WalkPool::seed(std::size_t slot, const std::vector<Text>& directories) {
  if (directories.empty()) return;
  Frame frame;
  for (const Text& dir : directories) {
    frame.names.append(dir);
    frame.names.push_back('\0');
  }
  frame.end = frame.names.size();
  Slot& s = m_impl->slots.at(slot);
  std::lock_guard lock(s.mutex);
  s.pendingBytes.fetch_add(frame.end);
  s.frames.push_back(std::move(frame));
}

void WalkPool::runSlot(std::size_t slot, RowCollector& rows) noexcept { m_impl->runSlot(slot, rows); }

void WalkPool::wake() { m_impl->wake(); }

void WalkPool::Impl::runSlot(std::size_t self, RowCollector& rows) {
  Slot& slot = slots.at(self);
  // Counted busy from the start: its own seed is work that no other slot may declare done.
  bool busy = true;
  busySlots.fetch_add(1);
  try {
    WorkerTools tools(context.cache);
    for (;;) {
      if (context.stop.load(std::memory_order_relaxed)) break;
      PendingDir pending;
      UniqueFd toClose;
      std::shared_ptr<const UniqueFd> toDrop;
      if (takeOwn(slot, pending, toClose, toDrop)) {
        walkOne(slot, pending, tools, rows);
        continue;
      }
      busy = false;
      if (busySlots.fetch_sub(1) == 1) wake();
      if (!waitForWork(self)) break;  // on success busySlots counts this slot again
      busy = true;
    }
  } catch (...) {
    // Out of memory or similar: give up this slot's frames; the accounting below still runs.
  }
  try {
    abandon(slot);
  } catch (...) {
  }
  if (busy && busySlots.fetch_sub(1) == 1) wake();
}

bool WalkPool::Impl::takeOwn(Slot& slot, PendingDir& out, UniqueFd& toClose,
                             std::shared_ptr<const UniqueFd>& toDrop) {
  std::lock_guard lock(slot.mutex);
  while (!slot.frames.empty()) {
    Frame& top = slot.frames.back();
    if (top.next < top.end) {
      out.parent = &top;
      out.name = top.names.data() + top.next;
      out.nameLength = std::strlen(out.name);
      top.next += out.nameLength + 1;
      slot.pendingBytes.fetch_sub(out.nameLength + 1);
      return true;
    }
    if (top.holdsDescriptor()) {
      --slot.openFrames;
      top.releaseDescriptors(toClose, toDrop);  // closed after the lock is given back
    }
    slot.frames.pop_back();
    if (slot.lowestMaybeOpen > slot.frames.size()) slot.lowestMaybeOpen = slot.frames.size();
  }
  return false;
}

void WalkPool::Impl::walkOne(Slot& slot, const PendingDir& pending, WorkerTools& tools, RowCollector& rows) {
  Frame& parent = *pending.parent;
  Frame child;
  child.prefix.reserve(parent.prefix.size() + pending.nameLength + 1);
  child.prefix.assign(parent.prefix);
  child.prefix.append(pending.name, pending.nameLength);  // the directory's path, for now
  if (context.mayEnter && !context.mayEnter(child.prefix)) {
    releaseParentIfDone(slot, parent);
    return;
  }
  if (tools.cache) {
    const DirPlace place = placeOf(parent, pending, child.prefix, tools.relative);
    if (const auto listing = tools.cache->begin(child.prefix, place.base, place.name)) {
      listCached(slot, parent, std::move(child), *listing, place.base, place.name, tools.scratch, rows);
      return;
    }
  }
  UniqueFd fd = openChild(slot, parent, pending, child.prefix);
  const int openError = errno;
  releaseParentIfDone(slot, parent);
  if (!fd.valid()) return reportSkipped(child.prefix, openError);
  child.prefix.push_back('/');
  DirListing* record = tools.cache ? tools.cache->record(fd.get()) : nullptr;
  bool complete = false;
  if (!scanDirectory(fd.get(), child.prefix, &child.names, context, tools.reader, tools.scratch, rows, record,
                     &complete)) {
    return;  // stopped: an incomplete listing is never kept
  }
  if (record != nullptr && complete) tools.cache->keep();
  pushChild(slot, std::move(child), std::move(fd));
}

void WalkPool::Impl::reportSkipped(const Text& directoryPath, int error) const {
  // Gone or replaced since its parent was read: nothing was left unsearched.
  if (error == ENOENT || error == ENOTDIR || error == ELOOP) return;
  if (context.onDirectorySkipped) context.onDirectorySkipped(directoryPath, error);
}

void WalkPool::Impl::listCached(Slot& slot, Frame& parent, Frame&& child, const DirListing& listing, int base,
                                const char* name, Text& scratch, RowCollector& rows) {
  // Files judged by a rule are looked up relative to the directory itself.
  const bool filesNeedFd = listing.count > 0 && anyRuleOn(JudgeContext{context.snapshot, context.mirror});
  // base is the parent's anchor exactly when the parent has no fd of its own.
  const bool shareAnchor = !filesNeedFd && listing.directories > 0 && !parent.fd.valid() && parent.anchor &&
                           parent.anchorDepth + 1 < kAnchorSpan;
  UniqueFd pathOnly;
  if (shareAnchor) {
    // Its subdirectories are stamped through the parent's anchor: no descriptor of its own.
    child.anchor = parent.anchor;
    child.anchorLength = parent.anchorLength;
    child.anchorDepth = parent.anchorDepth + 1;
  } else if (filesNeedFd || listing.directories > 0) {
    // One cheap open here instead of a lookup of the whole path for each entry below it.
    constexpr int kPathOnly = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    pathOnly.reset(::openat(base, name, kPathOnly));
  }
  releaseParentIfDone(slot, parent);
  child.prefix.push_back('/');
  int dirFd = pathOnly.get();
  if (pathOnly.valid() && !filesNeedFd) {
    child.anchor = std::make_shared<const UniqueFd>(std::move(pathOnly));
    child.anchorLength = static_cast<std::uint32_t>(child.prefix.size());
    child.anchorDepth = 0;
  }
  DirHandle dir = dirFd >= 0 ? DirHandle(dirFd) : DirHandle(child.prefix);
  if (!scanListing(listing, dir, child.prefix, &child.names, context, scratch, rows)) return;
  pushChild(slot, std::move(child), pathOnly.valid() ? std::move(pathOnly) : dir.takeOwned());
}

void WalkPool::Impl::pushChild(Slot& slot, Frame&& child, UniqueFd fd) {
  if (child.names.empty()) return;
  child.end = child.names.size();
  child.fd = std::move(fd);
  pushFrame(slot, std::move(child));
}

UniqueFd WalkPool::Impl::openChild(Slot& slot, Frame& parent, const PendingDir& pending, const Text& childPath) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!parent.fd.valid() && !parent.prefix.empty()) {
      // A stolen frame, or one closed to bound descriptors: reopen it once for all its children.
      const bool counted = parent.holdsDescriptor();
      parent.fd = openDirectoryPath(parent.prefix, LinkPolicy::DoNotFollow);
      if (parent.fd.valid() && !counted) {
        ++slot.openFrames;
        const std::size_t index = slot.frames.size() - 1;  // the parent is always the top frame
        if (slot.lowestMaybeOpen > index) slot.lowestMaybeOpen = index;
      }
    }
    UniqueFd fd = parent.fd.valid() ? openDirectoryAt(parent.fd.get(), pending.name, LinkPolicy::DoNotFollow)
                                    : openDirectoryPath(childPath, LinkPolicy::DoNotFollow);
    if (fd.valid() || !outOfDescriptors() || attempt > 0) return fd;
    // Out of descriptors: give back every frame's descriptor and try once more.
    closeAllFrameDescriptors(slot);
  }
  return UniqueFd();
}

void WalkPool::Impl::releaseParentIfDone(Slot& slot, Frame& parent) {
  UniqueFd toClose;
  std::shared_ptr<const UniqueFd> toDrop;
  std::lock_guard lock(slot.mutex);
  if (slot.frames.empty() || &slot.frames.back() != &parent || parent.next < parent.end) return;
  if (parent.holdsDescriptor()) {
    --slot.openFrames;
    parent.releaseDescriptors(toClose, toDrop);
  }
  slot.frames.pop_back();
  if (slot.lowestMaybeOpen > slot.frames.size()) slot.lowestMaybeOpen = slot.frames.size();
}

void WalkPool::Impl::pushFrame(Slot& slot, Frame&& frame) {
  const std::size_t bytes = frame.end - frame.next;
  const bool holdsFd = frame.holdsDescriptor();
  std::size_t before;
  {
    std::lock_guard lock(slot.mutex);
    slot.frames.push_back(std::move(frame));
    before = slot.pendingBytes.fetch_add(bytes);
  }
  if (holdsFd) {
    ++slot.openFrames;
    enforceDescriptorBound(slot);
  }
  // Waiters sleep only after seeing nothing pending anywhere; a slot going from nothing
  // to something is the news they wait for.
  if (before == 0 && idleSlots.load() != 0) wake();
}

void WalkPool::Impl::enforceDescriptorBound(Slot& slot) {
  // Only this thread changes descriptors or pushes and pops frames of its slot, so the
  // deque can be read without the lock here.
  while (slot.openFrames > kOpenFramesPerWorker && slot.lowestMaybeOpen < slot.frames.size()) {
    Frame& frame = slot.frames[slot.lowestMaybeOpen];
    if (frame.holdsDescriptor()) {
      frame.fd.reset();
      frame.anchor.reset();
      --slot.openFrames;
    }
    ++slot.lowestMaybeOpen;
  }
}

void WalkPool::Impl::closeAllFrameDescriptors(Slot& slot) {
  for (Frame& frame : slot.frames) {
    frame.fd.reset();
    frame.anchor.reset();
  }
  slot.openFrames = 0;
  slot.lowestMaybeOpen = slot.frames.size();
}

void WalkPool::Impl::abandon(Slot& slot) {
  std::deque<Frame> dropped;
  {
    std::lock_guard lock(slot.mutex);
    dropped.swap(slot.frames);
    slot.pendingBytes.store(0);
  }
  slot.openFrames = 0;
  slot.lowestMaybeOpen = 0;
}

bool WalkPool::Impl::anyPending() const {
  for (const Slot& slot : slots) {
    if (slot.pendingBytes.load() != 0) return true;
  }
  return false;
}

bool WalkPool::Impl::waitForWork(std::size_t self) {
  for (;;) {
    if (context.stop.load()) return false;
    const unsigned epoch = wakeEpoch.load();
    if (stealInto(self)) return true;
    if (busySlots.load() == 0 && !anyPending()) return false;
    idleSlots.fetch_add(1);
    if (!context.stop.load() && busySlots.load() != 0 && !anyPending()) wakeEpoch.wait(epoch);
    idleSlots.fetch_sub(1);
  }
}

bool WalkPool::Impl::stealInto(std::size_t self) {
  const std::size_t count = slots.size();
  for (std::size_t step = 1; step < count + 1; ++step) {
    const std::size_t victimIndex = (self + step) % count;
    if (victimIndex == self) continue;
    Slot& victim = slots[victimIndex];
    if (victim.pendingBytes.load() == 0) continue;
    Frame taken;
    {
      std::lock_guard lock(victim.mutex);
      Frame* oldest = nullptr;
      for (Frame& frame : victim.frames) {
        if (frame.next < frame.end) {
          oldest = &frame;
          break;
        }
      }
      if (!oldest) continue;
      // Take the later half of its pending names (whole names), or all when only one is left.
      std::size_t split = oldest->next + (oldest->end - oldest->next) / 2;
      if (split > oldest->next && oldest->names[split - 1] != '\0') split = oldest->names.find('\0', split) + 1;
      if (split >= oldest->end) split = oldest->next;
      taken.prefix = oldest->prefix;
      taken.names.assign(oldest->names, split, oldest->end - split);
      taken.end = taken.names.size();
      victim.pendingBytes.fetch_sub(oldest->end - split);
      oldest->end = split;
      // Counted busy before the victim's lock is given back: the work is never unaccounted.
      busySlots.fetch_add(1);
    }
    pushFrame(slots[self], std::move(taken));
    return true;
  }
  return false;
}

void walkDirectory(const Text& directory, const WalkContext& context, RowCollector& rows) {
  WalkPool pool(context, 1);
  pool.seed(0, {directory});
  pool.runSlot(0, rows);
}

}  // namespace brevolt
