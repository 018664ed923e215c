#include "search/search_run.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/mounts.h"
#include "search/dir_cache.h"
#include "search/roots.h"
#include "search/walker.h"

namespace brevolt {
namespace {

/** Rows a thread gathers before it hands them over: large enough to make locking rare. */
constexpr std::size_t kRowsPerBatch = 128;

std::size_t clampWorkers(int requested) {
  return static_cast<std::size_t>(std::clamp<int>(requested, 1, static_cast<int>(kMaxSearchWorkers)));
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> partitionWorkDirs(std::size_t count, std::size_t maxWorkers) {
  std::vector<std::pair<std::size_t, std::size_t>> shares;
  if (maxWorkers == 0) maxWorkers = 1;
  if (count <= maxWorkers) {
    for (std::size_t k = 0; k < count; ++k) shares.emplace_back(k, 1);
    return shares;
  }
  const std::size_t chunkSize = count / maxWorkers;
  const std::size_t chunkRemainder = count % maxWorkers;
  for (std::size_t k = 0; k < maxWorkers; ++k) {
    if (k < chunkRemainder) {
      shares.emplace_back(k * (chunkSize + 1), chunkSize + 1);
    } else {
      shares.emplace_back(k * chunkSize + chunkRemainder, chunkSize);
    }
  }
  return shares;
}

/** What the run's threads share; built before the first thread starts. */
struct SearchRun::Shared {
  Shared(const SearchRun& run, std::size_t slots)
      : context{run.m_settings.snapshot, run.m_mirror, run.m_stop,
                [&run](std::string_view path) { return run.mayEnter(path); }},
        pool(context, slots) {
    context.onUnreadable = &run.m_settings.onUnreadableFile;
    context.onDirectorySkipped = run.m_settings.onDirectorySkipped;
    context.listFacts = run.m_settings.listFacts;
  }

  MountTable mounts;     // written by the launcher before it starts any worker, then read-only
  RootLocator locator;  // likewise
  WalkContext context;
  WalkPool pool;  // slots 0..workers-1 for the workers, the last one for the root-files thread
  std::unique_ptr<DirCacheSession> cacheSession;  // written by the launcher before it starts any worker
};

SearchRun::SearchRun(SearchSettings settings, const RuleMirror& mirror, RowQueue& out,
                     std::function<void()> onFinished)
    : m_settings(std::move(settings)), m_mirror(mirror), m_out(out), m_onFinished(std::move(onFinished)) {
  // Once per search, so that the time rule compares instants and no file needs a calendar.
  setDayInstants(m_settings.snapshot);
  m_shared = std::make_unique<Shared>(*this, clampWorkers(m_settings.maxWorkers) + 1);
}

SearchRun::~SearchRun() {
  requestStop();
  if (m_launcher.joinable()) m_launcher.join();
  for (std::thread& worker : m_workers) {
    if (worker.joinable()) worker.join();
  }
}

void SearchRun::start() {
  m_liveThreads.store(1);
  try {
    m_launcher = std::thread([this] { launcherBody(); });
  } catch (...) {
    // No thread at all: nothing was walked, but the run still ends once.
    threadEnded();
  }
}

void SearchRun::requestStop() {
  m_stop.store(true);
  m_shared->pool.wake();
}

void SearchRun::lowerThisThreadsPriority(int niceness) {
  // On Linux the nice value belongs to the thread, so this leaves the caller's alone.
  if (niceness > 0) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), niceness);
}

bool SearchRun::mayEnter(std::string_view directoryPath) const {
  // Asked where the directory lies, not how its root was spelled ("//", "a/../b", a link).
  Text scratch;
  return mayEnterLocation(m_shared->locator.locate(directoryPath, scratch));
}

bool SearchRun::mayEnterLocation(std::string_view location) const {
  const MountEntry* mount = m_shared->mounts.mountAt(location);
  if (mount == nullptr) return true;
  // A volume search lists each volume from its own root, so another mount is never entered.
  if (m_settings.volumeSearch) return false;
  return !isKernelFileSystem(mount->fsType);
}

void SearchRun::launcherBody() {
  lowerThisThreadsPriority(m_settings.threadNiceness);
  {
    RowCollector rows(m_out, kRowsPerBatch, 16 * 1024);
    try {
      m_shared->mounts = MountTable::current();
      if (m_settings.cache != nullptr) {
        m_shared->cacheSession = std::make_unique<DirCacheSession>(*m_settings.cache, &m_shared->mounts);
        m_shared->context.cache = m_shared->cacheSession.get();
      }
      const std::vector<Text> roots = rootsToWalk();
      const std::vector<Text> workDirs = buildWorkDirs(roots, m_stop, m_shared->context.mayEnter);
      const auto shares = partitionWorkDirs(workDirs.size(), clampWorkers(m_settings.maxWorkers));
      for (std::size_t k = 0; k < shares.size(); ++k) {
        const auto first = workDirs.begin() + static_cast<std::ptrdiff_t>(shares[k].first);
        m_shared->pool.seed(k, std::vector<Text>(first, first + static_cast<std::ptrdiff_t>(shares[k].second)));
      }
      // Workers beyond the shares start with empty stacks and take over from the first
      // moment, so that a root holding one directory is still walked by every worker.
      const std::size_t workers = shares.empty() ? 0 : clampWorkers(m_settings.maxWorkers);
      bool someWorkerMissing = false;
      for (std::size_t k = 0; k < workers && !m_stop.load(); ++k) {
        if (!startWorker(k)) someWorkerMissing = true;
      }

      listRootFiles(roots, m_shared->context, rows);
      // Shares of workers that never started are still pending: help walk them.
      if (someWorkerMissing) m_shared->pool.runSlot(m_shared->pool.slotCount() - 1, rows);
    } catch (...) {
      // Out of memory while gathering: the run ends with what it has.
    }
    rows.flush();
  }
  threadEnded();
}

std::vector<Text> SearchRun::rootsToWalk() {
  RootResolution resolution = resolveRoots(m_settings.roots);
  if (m_settings.onRootRefused) {
    for (const RefusedRoot& refused : resolution.refused) m_settings.onRootRefused(refused.given, refused.error);
  }
  // Each directory is walked once, however many roots lead to it.
  const std::vector<ResolvedRoot> distinct =
      withoutOverlaps(std::move(resolution.roots), [this](std::string_view location) { return mayEnterLocation(location); });
  m_shared->locator = RootLocator(distinct);
  std::vector<Text> paths;
  paths.reserve(distinct.size());
  for (const ResolvedRoot& root : distinct) paths.push_back(root.path);
  return paths;
}

bool SearchRun::startWorker(std::size_t slot) {
  m_liveThreads.fetch_add(1);
  try {
    m_workers.emplace_back([this, slot] { workerBody(slot); });
    return true;
  } catch (...) {
    // Cannot reach zero here: the launcher itself is still counted.
    m_liveThreads.fetch_sub(1);
    return false;
  }
}

void SearchRun::workerBody(std::size_t slot) {
  lowerThisThreadsPriority(m_settings.threadNiceness);
  {
    RowCollector rows(m_out, kRowsPerBatch, 16 * 1024);
    m_shared->pool.runSlot(slot, rows);
    try {
      rows.flush();
    } catch (...) {
    }
  }
  threadEnded();
}

void SearchRun::threadEnded() {
  if (m_liveThreads.fetch_sub(1) != 1) return;
  m_finished.store(true);
  if (!m_onFinished) return;
  try {
    m_onFinished();
  } catch (...) {
  }
}

}  // namespace brevolt
