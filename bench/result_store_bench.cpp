// Appends generated paths (about 93 bytes each) to the result store in batches of 1,000,
// as a run's drain does (the store may start a merge after each batch), then places every
// row; for 1, 3.6 and 10 million rows, unsorted and ascending. Each measurement runs in a
// child process of its own, so that the resident memory it reports is its own.
//
//   result_store_bench [ROWS...]      (default: 1000000 3600000 10000000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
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

/** Seconds to make rowCount paths, append them in batches of 1,000 and place them all. */
Result measure(brevolt::SortMode mode, std::size_t rowCount) {
  const Resident before = resident();
  const auto start = Clock::now();
  brevolt::ResultStore store(mode);
  brevolt::bench::PathGenerator paths(42, 70);
  brevolt::RowBatch batch;
  for (std::size_t i = 0; i < rowCount; ++i) {
    batch.add(paths.next());
    if (batch.size() == 1000 || i + 1 == rowCount) {
      store.appendRows(batch);
      store.advance(false);
      batch.clear();
    }
  }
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
Result measureApart(brevolt::SortMode mode, std::size_t rowCount) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const Result r = measure(mode, rowCount);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1'000'000, 3'600'000, 10'000'000};
  std::printf("%10s %11s %11s %6s %9s %13s %13s %6s %12s\n", "rows", "unsorted s", "sorted s", "ratio", "cpu ratio",
              "unsorted B/row", "sorted B/row", "ratio", "sorted peak");
  double previousSorted = 0;
  std::size_t previousRows = 0;
  for (std::size_t rows : sizes) {
    const Result unsorted = measureApart(brevolt::SortMode::Unsorted, rows);
    const Result sorted = measureApart(brevolt::SortMode::Ascending, rows);
    std::printf("%10zu %11.3f %11.3f %6.2f %9.2f %13.0f %13.0f %6.2f %10.0f B", rows, unsorted.seconds, sorted.seconds,
                sorted.seconds / unsorted.seconds, sorted.cpuSeconds / unsorted.cpuSeconds, unsorted.bytesPerRow,
                sorted.bytesPerRow,
                sorted.bytesPerRow / unsorted.bytesPerRow, sorted.peakBytesPerRow);
    if (previousRows) std::printf("  sorted time %.2fx that of %zu rows", sorted.seconds / previousSorted, previousRows);
    std::printf("\n");
    previousSorted = sorted.seconds;
    previousRows = rows;
  }
  std::printf("targets: sorted within 1.5x of unsorted at every size; 10,000,000 rows within 3x the time of "
              "3,600,000; sorted resident bytes per row within 1.3x of unsorted\n");
  return 0;
}
