#include "search/walker.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

#include "platform/dir_reader.h"

namespace brevolt {
namespace {

/** Descriptors one worker keeps open for pending frames; beyond this the oldest close. */
constexpr std::size_t kOpenFramesPerWorker = 32;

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
};

/** A subdirectory taken from the top frame, about to be walked. */
struct PendingDir {
  Frame* parent = nullptr;
  const char* name = nullptr;  // NUL-terminated, inside parent->names
  std::size_t nameLength = 0;
};

/** True when a file entry is to be listed: pattern already matched; rules and inversion. */
bool acceptsFile(int dirFd, const char* name, std::string_view fullPath, const WalkContext& context) {
  const bool invert = context.mirror.invert.load(std::memory_order_relaxed);
  if (!context.mirror.anySharedRuleOn()) return !invert;
  FileProbe probe(dirFd, name, fullPath);
  return searchAccepts(probe, context.snapshot, context.mirror) != invert;
}

/**
 * Reads the open directory dirFd once: lists its accepted files (path = prefix + name)
 * and, when subdirectories is not null, appends the names of its subdirectories to it.
 * @return false when a stop ended the pass.
 */
bool scanDirectory(int dirFd, const Text& prefix, std::string* subdirectories, const WalkContext& context,
                   DirReader& reader, Text& pathScratch, RowCollector& rows) {
  const auto pattern = context.mirror.filePattern();
  const bool matchAll = pattern->matchesEverything();
  bool stopped = false;
  pathScratch.assign(prefix);
  reader.forEach(dirFd, [&](const DirEntry& entry) {
    if (context.stop.load(std::memory_order_relaxed)) {
      stopped = true;
      return false;
    }
    const EntryKind kind = classifyEntry(dirFd, entry);
    if (kind == EntryKind::Directory) {
      if (subdirectories) {
        subdirectories->append(entry.name);
        subdirectories->push_back('\0');
      }
      return true;
    }
    if (kind == EntryKind::Vanished) return true;
    if (!matchAll && !pattern->matches(entry.name)) return true;
    if (kind == EntryKind::Link && linkLeadsToDirectory(dirFd, entry.cname)) return true;
    pathScratch.resize(prefix.size());
    pathScratch.append(entry.name);
    if (acceptsFile(dirFd, entry.cname, pathScratch, context)) rows.add(pathScratch);
    return true;
  });
  return !stopped;
}

bool outOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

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

/** One worker's stack. Aligned so that workers do not share cache lines. */
struct alignas(64) Slot {
  std::mutex mutex;
  std::deque<Frame> frames;  // guarded by mutex (pushes, pops, next, end); deque: frames never move
  std::atomic<std::size_t> pendingBytes{0};  // bytes of names still pending in frames; written under mutex
  // Runner thread only:
  std::size_t openFrames = 0;   // frames holding a valid fd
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
  bool takeOwn(Slot& slot, PendingDir& out, UniqueFd& toClose);
  void walkOne(Slot& slot, const PendingDir& pending, DirReader& reader, Text& scratch, RowCollector& rows);
  UniqueFd openChild(Slot& slot, Frame& parent, const PendingDir& pending, const Text& childPath);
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
    DirReader reader(kReadBufferBytes);
    Text scratch;
    for (;;) {
      if (context.stop.load(std::memory_order_relaxed)) break;
      PendingDir pending;
      UniqueFd toClose;
      if (takeOwn(slot, pending, toClose)) {
        walkOne(slot, pending, reader, scratch, rows);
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

bool WalkPool::Impl::takeOwn(Slot& slot, PendingDir& out, UniqueFd& toClose) {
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
    if (top.fd.valid()) {
      --slot.openFrames;
      toClose.reset(top.fd.release());  // closed after the lock is given back
    }
    slot.frames.pop_back();
    if (slot.lowestMaybeOpen > slot.frames.size()) slot.lowestMaybeOpen = slot.frames.size();
  }
  return false;
}

void WalkPool::Impl::walkOne(Slot& slot, const PendingDir& pending, DirReader& reader, Text& scratch,
                             RowCollector& rows) {
  Frame& parent = *pending.parent;
  Frame child;
  child.prefix.reserve(parent.prefix.size() + pending.nameLength + 1);
  child.prefix.assign(parent.prefix);
  child.prefix.append(pending.name, pending.nameLength);  // the directory's path, for now
  if (context.mayEnter && !context.mayEnter(child.prefix)) {
    releaseParentIfDone(slot, parent);
    return;
  }
  UniqueFd fd = openChild(slot, parent, pending, child.prefix);
  releaseParentIfDone(slot, parent);
  if (!fd.valid()) return;  // unreadable or vanished: skipped silently
  child.prefix.push_back('/');
  if (!scanDirectory(fd.get(), child.prefix, &child.names, context, reader, scratch, rows)) return;
  if (child.names.empty()) return;
  child.end = child.names.size();
  child.fd = std::move(fd);
  pushFrame(slot, std::move(child));
}

UniqueFd WalkPool::Impl::openChild(Slot& slot, Frame& parent, const PendingDir& pending, const Text& childPath) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!parent.fd.valid() && !parent.prefix.empty()) {
      // A stolen frame, or one closed to bound descriptors: reopen it once for all its children.
      parent.fd = openDirectoryPath(parent.prefix, LinkPolicy::DoNotFollow);
      if (parent.fd.valid()) {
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
  std::lock_guard lock(slot.mutex);
  if (slot.frames.empty() || &slot.frames.back() != &parent || parent.next < parent.end) return;
  if (parent.fd.valid()) {
    --slot.openFrames;
    toClose.reset(parent.fd.release());
  }
  slot.frames.pop_back();
  if (slot.lowestMaybeOpen > slot.frames.size()) slot.lowestMaybeOpen = slot.frames.size();
}

void WalkPool::Impl::pushFrame(Slot& slot, Frame&& frame) {
  const std::size_t bytes = frame.end - frame.next;
  const bool holdsFd = frame.fd.valid();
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
    if (frame.fd.valid()) {
      frame.fd.reset();
      --slot.openFrames;
    }
    ++slot.lowestMaybeOpen;
  }
}

void WalkPool::Impl::closeAllFrameDescriptors(Slot& slot) {
  for (Frame& frame : slot.frames) frame.fd.reset();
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
