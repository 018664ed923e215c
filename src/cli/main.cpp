// brevolt-find: the search engine of the window program, from a shell.

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/find_options.h"
#include "cli/row_writer.h"
#include "platform/mounts.h"
#include "results/result_store.h"
#include "search/dir_cache.h"
#include "search/search_run.h"

namespace brevolt {
namespace {

/** How long the output thread sleeps between looks at the row queue. */
constexpr auto kDrainInterval = std::chrono::milliseconds(5);

/**
 * Rows that may wait for the output before the walkers wait too: with a slow or stalled
 * reader the search holds this much, not every row it finds. Far more than a fast
 * reader lets gather between two looks at the queue.
 */
constexpr std::size_t kMaxPendingRowBytes = 8 << 20;

/** One stderr line naming a root that cannot be searched. */
void reportRefusedRoot(const Text& root, int error) {
  const std::string shown = withControlCharactersEscaped(root);
  std::fprintf(stderr, "brevolt-find: cannot search \"%s\": %s\n", shown.c_str(), std::strerror(error));
}

/**
 * Names the directories a search could not read on stderr, the first few as they are
 * met and the others as a count at the end, as find and bfs do without flooding a
 * terminal with a tree that is all closed to the user. Called from the walkers.
 */
class SkippedDirectories {
 public:
  /** what: the plural the count at the end names ("directories", "files"). */
  explicit SkippedDirectories(const char* what = "directories") : m_what(what) {}

  /** Directories named one by one; the rest are counted. */
  static constexpr std::size_t kNamed = 5;

  /** One directory that could not be read. Any walker thread. */
  void add(std::string_view directory, int error) {
    std::lock_guard lock(m_mutex);
    if (++m_count > kNamed) return;
    const std::string shown = withControlCharactersEscaped(directory);
    std::fprintf(stderr, "brevolt-find: cannot read \"%s\": %s\n", shown.c_str(), std::strerror(error));
  }

  /** Writes the count of those not named; true when any was skipped. After the run. */
  bool finish() {
    std::lock_guard lock(m_mutex);
    if (m_count > kNamed) {
      std::fprintf(stderr, "brevolt-find: %zu more %s could not be read\n", m_count - kNamed, m_what);
    }
    return m_count > 0;
  }

 private:
  const char* const m_what;
  std::mutex m_mutex;
  std::size_t m_count = 0;  // guarded by m_mutex
};

/** Where rows go as they arrive: straight out, into a count, or into a sorted store. */
class RowSink {
 public:
  explicit RowSink(const FindOptions& o)
      : m_options(o), m_writer(STDOUT_FILENO, o.print0 ? '\0' : '\n') {
    // Only sorted output keeps rows: the store's threads are not started for the others.
    if (!o.countOnly && o.sort != SortMode::Unsorted) {
      m_store.emplace(o.sort);
      if (o.sortColumn != Column::Path) m_store->sortBy(SortKey{o.sortColumn, o.sortDescending});
    }
  }

  /** False once the output cannot be written. */
  bool take(const std::vector<RowBatch>& batches) {
    for (const RowBatch& batch : batches) {
      m_count += batch.size();
      if (m_options.countOnly) continue;
      if (m_store) {
        m_store->appendRows(batch);
        // Path order: sorted on a helper thread while the walk goes on. A fact order is one
        // radix sort at the end, cheaper than the merges, which would take a processor from the walk.
        if (m_options.sortColumn == Column::Path) m_store->advance(false);
        continue;
      }
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!write(batch.row(i), [&] { return batch.facts(i); })) return false;
      }
    }
    return true;
  }

  /** Writes what waited for the end (the count, or the sorted rows). False on a write error. */
  bool finish() {
    if (m_options.countOnly) {
      RowWriter countWriter(STDOUT_FILENO, '\n');  // a count is a line, also with -0
      countWriter.add(std::to_string(m_count));
      return countWriter.flush();
    }
    if (m_store) {
      m_store->settle();
      for (std::int64_t i = 0; i < m_store->rowCount(); ++i) {
        if (!write(m_store->placedRow(i), [&] { return m_store->placedFacts(i); })) return false;
      }
    }
    return m_writer.flush();
  }

 private:
  /** One row, as --print says or as its path; facts() gives what came with it (read here when unknown). */
  template <typename Facts>
  bool write(std::string_view path, Facts facts) {
    if (!m_options.printGiven) return m_writer.add(path);
    RowFacts known;
    if (m_options.print.needsFacts()) {
      known = facts();
      if (!known.known()) known = readRowFacts(path);
    }
    m_line.clear();
    m_options.print.append(m_line, path, known);
    return m_writer.addRaw(m_line);
  }

  const FindOptions& m_options;
  RowWriter m_writer;
  std::optional<ResultStore> m_store;  // sorted output only
  std::size_t m_count = 0;
  std::string m_line;  // one --print row
};

/**
 * Loads the cache of --cache-dir; a file that cannot be believed is only worth a note, the
 * search stays exact and a sound file replaces it. True when a sound file was loaded (it
 * need not be written again if unchanged).
 */
bool loadCache(const FindOptions& o, DirCache& cache) {
  const std::string path = o.cacheDir + "/" + std::string(kDirCacheFileName);
  const bool present = ::access(path.c_str(), F_OK) == 0;
  std::string problem;
  if (loadDirCache(cache, o.cacheDir, &problem)) return present;
  const std::string shown = withControlCharactersEscaped(path);
  std::fprintf(stderr, "brevolt-find: %s: not a usable cache (%s), discarded\n", shown.c_str(), problem.c_str());
  return false;
}

/**
 * Makes the directory of --cache-dir where missing and checks that only the user may
 * write there. False, with one line on stderr, when it is there but may hold forgeries;
 * usable says whether a cache may be loaded from it (it cannot when it could not be made).
 */
bool acceptCacheDirectory(const FindOptions& o, bool& usable) {
  std::string reason;
  const DirCacheDirectory verdict = prepareDirCacheDirectory(o.cacheDir, reason);
  usable = verdict == DirCacheDirectory::Usable;
  if (verdict != DirCacheDirectory::Refused) return true;
  const std::string shown = withControlCharactersEscaped(o.cacheDir);
  std::fprintf(stderr, "brevolt-find: --cache-dir: refusing \"%s\": %s\n", shown.c_str(), reason.c_str());
  return false;
}

bool saveCache(const FindOptions& o, const DirCache& cache) {
  std::string error;
  if (saveDirCache(cache, o.cacheDir, error)) return true;
  std::fprintf(stderr, "brevolt-find: cannot save the cache: %s\n", error.c_str());
  return false;
}

int runSearch(const FindOptions& o) {
  const bool useCache = !o.cacheDir.empty();
  bool directoryUsable = false;
  if (useCache && !acceptCacheDirectory(o, directoryUsable)) return 2;
  DirCache cache;
  // A directory that could not be made loads nothing; the save then says why.
  const bool soundFile = directoryUsable && loadCache(o, cache);
  const std::uint64_t loadedGeneration = cache.generation();
  RuleMirror mirror;
  SearchSettings settings;
  o.rules.applyTo(mirror);
  settings.snapshot = o.rules.snapshot();
  settings.volumeSearch = !o.rootsGiven;
  settings.roots = o.rootsGiven ? o.roots : currentMountedVolumes();
  settings.maxWorkers = o.threads;
  // Facts are read on the walk's workers, and only when the output shows or sorts by them.
  settings.listFacts = !o.countOnly && ((o.printGiven && o.print.needsFacts()) || o.sortColumn != Column::Path);
  std::atomic<bool> someRootRefused{false};
  // Only roots the user named; a volume that cannot be read is passed over as in the window.
  if (o.rootsGiven) {
    settings.onRootRefused = [&someRootRefused](const Text& root, int error) {
      someRootRefused.store(true);
      reportRefusedRoot(root, error);
    };
  }
  if (useCache) settings.cache = &cache;
  SkippedDirectories skipped;
  settings.onDirectorySkipped = [&skipped](std::string_view directory, int error) { skipped.add(directory, error); };
  SkippedDirectories unreadFiles("files");  // files whose content could not be read
  settings.onUnreadableFile = [&unreadFiles](std::string_view file, int error) { unreadFiles.add(file, error); };

  RowQueue queue(kMaxPendingRowBytes);
  RowSink sink(o);
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;  // guarded by mutex
  bool writeFailed = false;
  {
    SearchRun run(std::move(settings), mirror, queue, [&] {
      std::lock_guard lock(mutex);
      finished = true;
      ended.notify_one();
    });
    run.start();
    for (bool last = false; !last;) {
      {
        std::unique_lock lock(mutex);
        ended.wait_for(lock, kDrainInterval, [&] { return finished; });
        last = finished;
      }
      // Taken also after a failure: the walkers wait while the queue is full.
      std::vector<RowBatch> batches = queue.takeAll();
      if (!writeFailed && !sink.take(batches)) {
        writeFailed = true;
        run.requestStop();
      }
      for (RowBatch& batch : batches) queue.recycle(std::move(batch));
    }
  }
  const bool someDirectorySkipped = skipped.finish();
  const bool someFileUnread = unreadFiles.finish();
  if (writeFailed || !sink.finish()) {
    std::fprintf(stderr, "brevolt-find: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  // A repeat search over an unchanged tree leaves the file as it is.
  const bool unchanged = soundFile && cache.generation() == loadedGeneration && !dirCacheAgesListings(cache);
  if (useCache && !unchanged && !saveCache(o, cache)) return 1;
  return someRootRefused.load() || someDirectorySkipped || someFileUnread ? 1 : 0;
}

/** Prints text to stdout; 1 with a message when it cannot be written (a full disk, a closed pipe). */
int printText(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "brevolt-find: cannot write the output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace
}  // namespace brevolt

int main(int argc, char** argv) {
  // Rows are allocated on the walker threads and freed on this one. With an arena per
  // thread every walker's heap grows on its own and the freed batches are rarely reused;
  // one arena keeps the memory warm. The walkers allocate little else, so its lock is cheap.
  mallopt(M_ARENA_MAX, 1);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const brevolt::FindParse parse = brevolt::parseFindOptions(args);
  if (!parse.ok) {
    std::fprintf(stderr, "%s\n", parse.error.c_str());
    return 2;
  }
  if (parse.options.help) return brevolt::printText(brevolt::findUsage());
  if (parse.options.version) return brevolt::printText("brevolt-find " BREVOLT_VERSION "\n");
  return brevolt::runSearch(parse.options);
}
