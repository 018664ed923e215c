// dir_cache_bench: what the directory cache costs and gives on one tree, in one process.
//
//   dir_cache_bench [--rounds N] [--pattern PAT] [--size MIN:MAX] [--repeat-only] ROOT
//
// Each round times, one after the other: a search without a cache, a first search into an
// empty cache, and a repeat search through the cache the first one filled. Medians are
// printed with the ratios to the uncached search, then the cache's memory and file size
// per directory and per entry. Rows of every search are counted and must agree.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "search/dir_cache.h"
#include "search/search_run.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int rounds = 7;
  std::string pattern = "*";
  bool sizeRule = false;
  std::int64_t minSize = 0, maxSize = 0;
  bool repeatOnly = false;  // time only repeat searches (for a profiler)
  std::string root;
};

/** One search to its end; returns the rows it found and sets seconds. */
std::size_t search(const Options& o, brevolt::DirCache* cache, double& seconds) {
  brevolt::RuleMirror mirror;
  mirror.setFilePattern(o.pattern);
  mirror.sizeRuleOn = o.sizeRule;
  brevolt::SearchSettings settings;
  settings.roots = {o.root};
  settings.snapshot.minSize = o.minSize;
  settings.snapshot.maxSize = o.maxSize;
  settings.cache = cache;
  brevolt::RowQueue queue;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::size_t rows = 0;
  const auto start = Clock::now();
  {
    brevolt::SearchRun run(std::move(settings), mirror, queue, [&] {
      std::lock_guard lock(mutex);
      finished = true;
      done.notify_all();
    });
    run.start();
    for (bool last = false; !last;) {
      {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::milliseconds(5), [&] { return finished; });
        last = finished;
      }
      for (const brevolt::RowBatch& batch : queue.takeAll()) rows += batch.size();
    }
  }
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return rows;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--pattern" && i + 1 < argc) {
      o.pattern = argv[++i];
    } else if (arg == "--size" && i + 1 < argc) {
      o.sizeRule = std::sscanf(argv[++i], "%ld:%ld", &o.minSize, &o.maxSize) == 2;
      if (!o.sizeRule) return false;
    } else if (arg == "--repeat-only") {
      o.repeatOnly = true;
    } else if (o.root.empty() && !arg.starts_with("--")) {
      o.root = arg;
    } else {
      return false;
    }
  }
  return !o.root.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: dir_cache_bench [--rounds N] [--pattern PAT] [--size MIN:MAX] [--repeat-only] ROOT\n");
    return 2;
  }
  std::vector<double> uncached, first, repeat;
  std::size_t expected = 0;
  brevolt::DirCache kept;  // filled once, then every repeat goes through it
  double ignored = 0;
  search(o, &kept, ignored);
  for (int round = 0; round < o.rounds; ++round) {
    double t = 0;
    if (o.repeatOnly) {
      search(o, &kept, t);
      repeat.push_back(t);
      continue;
    }
    const std::size_t rows = search(o, nullptr, t);
    uncached.push_back(t);
    if (round == 0) expected = rows;
    brevolt::DirCache empty;
    if (search(o, &empty, t) != expected) std::fprintf(stderr, "first search with a cache: rows differ\n");
    first.push_back(t);
    if (search(o, &kept, t) != expected) std::fprintf(stderr, "repeat search: rows differ\n");
    repeat.push_back(t);
  }
  if (o.repeatOnly) {
    std::printf("repeat, through the cache: median %.1f ms of %d rounds\n", median(repeat) * 1000, o.rounds);
    return 0;
  }
  const double base = median(uncached);
  std::printf("%s, pattern \"%s\"%s, %zu rows, median of %d rounds\n", o.root.c_str(), o.pattern.c_str(),
              o.sizeRule ? ", size rule" : "", expected, o.rounds);
  std::printf("  %-28s %10s %8s\n", "search", "median ms", "ratio");
  std::printf("  %-28s %10.1f %8.2f\n", "without a cache", base * 1000, 1.0);
  std::printf("  %-28s %10.1f %8.2f\n", "first, into an empty cache", median(first) * 1000, median(first) / base);
  std::printf("  %-28s %10.1f %8.2f\n", "repeat, through the cache", median(repeat) * 1000, median(repeat) / base);

  char dir[] = "/tmp/dir_cache_bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  std::string error;
  std::size_t fileBytes = 0;
  const auto saveStart = Clock::now();
  if (brevolt::saveDirCache(kept, dir, error)) {
    struct stat st {};
    if (::stat((std::string(dir) + "/dircache").c_str(), &st) == 0) fileBytes = static_cast<std::size_t>(st.st_size);
  }
  const double saveMs = std::chrono::duration<double, std::milli>(Clock::now() - saveStart).count();
  brevolt::DirCache loaded;
  const auto loadStart = Clock::now();
  const bool loadedOk = brevolt::loadDirCache(loaded, dir);
  const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count();
  std::remove((std::string(dir) + "/dircache").c_str());
  ::rmdir(dir);

  const double dirs = static_cast<double>(kept.directoryCount());
  const double entries = static_cast<double>(kept.entryCount());
  std::printf("cache: %zu directories, %zu entries, %.1f MiB in memory (%.0f bytes per directory + entries, "
              "%.1f bytes per entry overall)\n",
              kept.directoryCount(), kept.entryCount(), kept.memoryBytes() / 1048576.0, kept.memoryBytes() / dirs,
              kept.memoryBytes() / entries);
  std::printf("file: %.1f MiB (%.1f bytes per entry), saved in %.1f ms, loaded in %.1f ms%s\n", fileBytes / 1048576.0,
              fileBytes / entries, saveMs, loadMs, loadedOk ? "" : " (LOAD FAILED)");
  return 0;
}
