// Appends generated paths to the result store in batches of 1,000, as a run's drain does
// (the store may start a merge after each batch), then places every row; unsorted and
// ascending, for three sources: made-up paths (about 93 bytes each), and a tree under one
// root (about 95 bytes, a directory's files together) in walk order and already sorted.
// Each measurement runs in a child process of its own, so that the resident memory it
// reports is its own; the median of --runs runs is shown.
//
//   result_store_bench [--runs N] [ROWS...]      (default: 3 runs of 2000000 10000000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "path_generator.h"
#include "results/result_store.h"

namespace {

using Clock = std::chrono::steady_clock;

/** Resident and peak resident bytes of this process. */
struct Resident {
  double now = 0;
  double peak = 0;
};

Resident resident() {
  Resident r;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    double kib = 0;
    if (key == "VmRSS:" && status >> kib) r.now = kib * 1024;
    if (key == "VmHWM:" && status >> kib) r.peak = kib * 1024;
  }
  return r;
}

struct Result {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of every thread
  double bytesPerRow = 0;
  double peakBytesPerRow = 0;
};

/** Where the rows come from: made-up paths, or a tree under one root in walk or sorted order. */
enum class Source { Random, TreeWalk, TreeSorted };

/** Appends one row to a batch and hands every 1,000 to the store, as a drain does. */
struct Feeder {
  brevolt::ResultStore& store;
  brevolt::RowBatch batch;
  void add(std::string_view row) {
    batch.add(row);
    if (batch.size() == 1000) flush();
  }
  void flush() {
    store.appendRows(batch);
    store.advance(false);
    batch.clear();
  }
};

/** Seconds to make rowCount paths, append them in batches of 1,000 and place them all. */
Result measure(brevolt::SortMode mode, Source source, std::size_t rowCount) {
  const brevolt::bench::TreePaths tree(42, source == Source::Random ? 0 : rowCount);
  if (source != Source::Random) rowCount = tree.rows();
  const Resident before = resident();
  const auto start = Clock::now();
  brevolt::ResultStore store(mode);
  Feeder feeder{store, {}};
  if (source == Source::Random) {
    brevolt::bench::PathGenerator paths(42, 70);
    for (std::size_t i = 0; i < rowCount; ++i) feeder.add(paths.next());
  } else {
    tree.forEach(source == Source::TreeSorted, [&feeder](std::string_view row) { feeder.add(row); });
  }
  feeder.flush();
  store.settle();
  volatile auto first = store.rowView(0).size();
  (void)first;
  Result result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Replaced indexes are freed on threads of their own: let them end before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Resident after = resident();
  result.bytesPerRow = (after.now - before.now) / static_cast<double>(rowCount);
  result.peakBytesPerRow = (after.peak - before.now) / static_cast<double>(rowCount);
  return result;
}

/** Runs measure() in a child process and reads its result back through a pipe. */
Result measureApart(brevolt::SortMode mode, Source source, std::size_t rowCount) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const Result r = measure(mode, source, rowCount);
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result r;
  if (read(fds[0], &r, sizeof r) != sizeof r) std::fprintf(stderr, "child failed\n");
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return r;
}

/** The run of median wall time among `runs` runs (processor time: the median of its own). */
Result median(brevolt::SortMode mode, Source source, std::size_t rowCount, int runs) {
  std::vector<Result> all;
  for (int i = 0; i < runs; ++i) all.push_back(measureApart(mode, source, rowCount));
  std::sort(all.begin(), all.end(), [](const Result& a, const Result& b) { return a.cpuSeconds < b.cpuSeconds; });
  const double cpu = all[all.size() / 2].cpuSeconds;
  std::sort(all.begin(), all.end(), [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
  Result middle = all[all.size() / 2];
  middle.cpuSeconds = cpu;
  return middle;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {2'000'000, 10'000'000};
  std::printf("median of %d runs; ratio: ascending against unsorted (--sort none) of the same rows\n", runs);
  std::printf("%10s %-12s %11s %11s %6s %8s %8s %9s %13s %13s %6s %12s\n", "rows", "source", "unsorted s", "sorted s",
              "ratio", "cpu s", "cpu s", "cpu ratio", "unsorted B/row", "sorted B/row", "ratio", "sorted peak");
  const struct {
    Source source;
    const char* name;
  } sources[] = {{Source::Random, "random"}, {Source::TreeWalk, "tree walk"}, {Source::TreeSorted, "tree sorted"}};
  for (std::size_t requested : sizes) {
    const std::size_t treeRows = brevolt::bench::TreePaths(42, requested).rows();
    for (const auto& s : sources) {
      const std::size_t rows = s.source == Source::Random ? requested : treeRows;
      const Result unsorted = median(brevolt::SortMode::Unsorted, s.source, rows, runs);
      const Result sorted = median(brevolt::SortMode::Ascending, s.source, rows, runs);
      std::printf("%10zu %-12s %11.3f %11.3f %6.2f %8.3f %8.3f %9.2f %13.0f %13.0f %6.2f %10.0f B\n", rows, s.name,
                  unsorted.seconds, sorted.seconds, sorted.seconds / unsorted.seconds, unsorted.cpuSeconds,
                  sorted.cpuSeconds, sorted.cpuSeconds / unsorted.cpuSeconds,
                  unsorted.bytesPerRow, sorted.bytesPerRow, sorted.bytesPerRow / unsorted.bytesPerRow,
                  sorted.peakBytesPerRow);
    }
  }
  std::printf("targets: sorted within 1.2x of unsorted at 2 and 10 million rows; sorted resident bytes per row "
              "within 1.3x of unsorted\n");
  return 0;
}
