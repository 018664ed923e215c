// Appends 1,000,000 generated paths (about 90 bytes each) to the result store in batches
// of 1,000, once per sort mode, and prints the time of each mode, its ratio to the
// unsorted mode, and the resident memory of the process per row.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "path_generator.h"
#include "results/result_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double residentMiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/**
 * Seconds to make rowCount paths, append them in batches of 1,000 and read the list once
 * (reading puts the sorted modes into order). A null store only makes the batches.
 */
double appendAll(brevolt::ResultStore* store, std::size_t rowCount) {
  const auto start = Clock::now();
  brevolt::bench::PathGenerator paths(42, 70);
  brevolt::RowBatch batch;
  for (std::size_t i = 0; i < rowCount; ++i) {
    batch.add(paths.next());
    if (batch.size() == 1000 || i + 1 == rowCount) {
      if (store) store->appendRows(batch);
      batch.clear();
    }
  }
  if (store) {
    volatile auto first = store->rowView(0).size();
    (void)first;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  constexpr std::size_t kRows = 1'000'000;
  const double baseline = residentMiB();
  const double making = appendAll(nullptr, kRows);
  std::printf("rows: %zu; making the paths and batches alone: %.3f s (included below)\n", kRows, making);

  const char* names[] = {"mode 0 (unsorted)", "mode 1 (ascending)", "mode 2 (descending)"};
  double unsortedSeconds = 0;
  for (int mode = 0; mode < 3; ++mode) {
    brevolt::ResultStore store(static_cast<brevolt::SortMode>(mode));
    const double seconds = appendAll(&store, kRows);
    if (mode == 0) unsortedSeconds = seconds;
    const double rss = residentMiB();
    std::printf("%-20s %7.3f s  ratio to mode 0: %4.2f  store: %6.1f MiB  process resident: %6.1f MiB (%.0f B/row)\n",
                names[mode], seconds, seconds / unsortedSeconds, store.memoryUse() / 1048576.0, rss,
                (rss - baseline) * 1048576.0 / kRows);
  }
  std::printf("targets: mode 1 within 3x of mode 0; the process holding 1,000,000 rows under 250 MB resident\n");
  return 0;
}
