// Sorting the result store by a fact column with every row's facts known: the rows of a
// made-up tree (walk order) placed in ascending path order, then sorted by size,
// by modification time and back, each timed. Next to it, in the same run, std::stable_sort
// of the same (size, row) pairs, the plain library way to get the same order. Also the
// bytes a row costs in the store with and without its facts.
//
//   column_sort_bench [ROWS] [--runs N]      (default: 2000000 rows, 3 runs; medians)
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "path_generator.h"
#include "results/result_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/** Sizes as a disk has them: many empty and small files, some large; times over 2012..2025. */
brevolt::RowFacts factsFor(std::mt19937_64& rng) {
  const std::uint64_t r = rng();
  std::int64_t size = 0;
  if (r % 10 != 0) size = static_cast<std::int64_t>((rng() % 4096) << (rng() % 20));
  const std::int64_t seconds = 1325376000 + static_cast<std::int64_t>(rng() % 441504000);
  return {size, seconds * 1000000000 + static_cast<std::int64_t>(rng() % 1000000000)};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = 2'000'000;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      rows = std::strtoull(argv[i], nullptr, 10);
    }
  }
  const brevolt::bench::TreePaths tree(42, rows);
  std::vector<double> bySize, byTimeDesc, bySizeAgain, offThread, ownerPart, peer;
  double bytesWithFacts = 0;
  double bytesOfFacts = 0;
  for (int run = 0; run < runs; ++run) {
    brevolt::ResultStore store(brevolt::SortMode::Ascending);
    std::mt19937_64 rng(7);
    brevolt::RowBatch batch;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
    std::uint32_t n = 0;
    tree.forEach(false, [&](std::string_view path) {
      const brevolt::RowFacts facts = factsFor(rng);
      batch.add(path, facts);
      pairs.emplace_back(static_cast<std::uint64_t>(facts.size), n++);
      if (batch.size() == 1000) {
        store.appendRows(batch);
        store.advance(false);
        batch.clear();
      }
    });
    store.appendRows(batch);
    store.settle();
    const double count = static_cast<double>(store.rowCount());
    bytesWithFacts = static_cast<double>(store.memoryUse()) / count;
    bytesOfFacts = static_cast<double>(store.factTable()->count()) * sizeof(brevolt::RowFacts) / count;

    auto start = Clock::now();
    store.sortBy({brevolt::Column::Size, false});
    bySize.push_back(secondsSince(start));
    start = Clock::now();
    store.sortBy({brevolt::Column::Modified, true});
    byTimeDesc.push_back(secondsSince(start));
    store.sortBy({brevolt::Column::Path, false});
    start = Clock::now();
    store.sortBy({brevolt::Column::Size, true});
    bySizeAgain.push_back(secondsSince(start));

    // The same sort as the window runs it: on the store's helper, the owner taking it in.
    store.sortBy({brevolt::Column::Path, false});
    start = Clock::now();
    store.beginSortBy({brevolt::Column::Size, true});
    double ownerSeconds = secondsSince(start);
    while (store.pollSort() == brevolt::ResultStore::SortProgress::Running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto takeStart = Clock::now();
    store.takeSorted();
    ownerSeconds += secondsSince(takeStart);
    offThread.push_back(secondsSince(start));
    ownerPart.push_back(ownerSeconds);

    start = Clock::now();
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    peer.push_back(secondsSince(start));
  }
  const double p = median(peer);
  std::printf("%zu rows, median of %d runs, facts known\n", tree.rows(), runs);
  std::printf("sort by size, from path order:            %7.3f s  ratio to std::stable_sort %.2f (target <= 0.3 s)\n",
              median(bySize), median(bySize) / p);
  std::printf("sort by size descending, from path order: %7.3f s  ratio %.2f\n", median(bySizeAgain), median(bySizeAgain) / p);
  std::printf("sort by time descending, from size order: %7.3f s  ratio %.2f (equal times put in path order run by run)\n",
              median(byTimeDesc), median(byTimeDesc) / p);
  std::printf("sort by size descending off the owner's thread: %7.3f s, of it on the owner's thread %.3f s\n",
              median(offThread), median(ownerPart));
  std::printf("std::stable_sort of (size, row) pairs:    %7.3f s\n", p);
  std::printf("store bytes per row: %.1f, of which facts %.1f (target: facts <= 24)\n", bytesWithFacts, bytesOfFacts);
  return 0;
}
