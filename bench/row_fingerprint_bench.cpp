// The repeat search's check that its rows are the kept ones, per row: the keyed
// fingerprint (SipHash-2-4, 128 bits) next to the unkeyed 64-bit multiply hash it
// replaced, measured in the same run over the same rows, and the row-by-row comparison
// of a store with a snapshot (SameRowsCheck) next to the sort it spares.
//
//   row_fingerprint_bench [ROWS]   (default 2,000,000)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "path_generator.h"
#include "results/result_store.h"
#include "results/row_fingerprint.h"
#include "results/same_rows.h"

namespace {

using Clock = std::chrono::steady_clock;

/** The unkeyed hash the fingerprint used before, kept here as the yardstick. */
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  __extension__ typedef unsigned __int128 Wide;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}
std::uint64_t unkeyedHash(std::string_view row) {
  constexpr std::uint64_t kStep = 0xe7037ed1a0b428dbULL;
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (row.size() * 0xa0761d6478bd642fULL);
  const char* p = row.data();
  std::size_t left = row.size();
  while (left >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = fold(h ^ word, kStep);
    p += 8;
    left -= 8;
  }
  std::uint64_t tail = 0;
  if (left) std::memcpy(&tail, p, left);
  return fold(fold(h ^ tail, kStep), 0x8ebc6af09c88c6e3ULL);
}

double nsPerRow(Clock::duration d, std::size_t rows) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / static_cast<double>(rows);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2'000'000;
  brevolt::bench::PathGenerator paths(7, 40);
  brevolt::RowBatch batch;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string p = paths.next();
    bytes += p.size();
    batch.add(p);
  }
  std::printf("%zu rows, %.1f bytes a row on average\n", rows, static_cast<double>(bytes) / static_cast<double>(rows));

  // Best of three of each, alternating, so that neither gets the warmer cache.
  double before = 1e9, after = 1e9;
  std::uint64_t sink = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    std::uint64_t sum = 0, mixed = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const std::uint64_t h = unkeyedHash(batch.row(i));
      sum += h;
      mixed += mix(h);
    }
    before = std::min(before, nsPerRow(Clock::now() - start, rows));
    sink += sum ^ mixed;
    start = Clock::now();
    brevolt::RowFingerprint f;
    for (std::size_t i = 0; i < rows; ++i) f.add(batch.row(i));
    after = std::min(after, nsPerRow(Clock::now() - start, rows));
    sink += f.count();
  }
  std::printf("fingerprint, unkeyed 64-bit hash (before): %.1f ns a row\n", before);
  std::printf("fingerprint, keyed SipHash-2-4-128 (now):  %.1f ns a row  now/before %.2f\n", after, after / before);
  std::printf("  on the rows above: +%.0f ms\n", (after - before) * static_cast<double>(rows) / 1e6);

  brevolt::ResultStore kept(brevolt::SortMode::Ascending);
  kept.appendRows(batch);
  const brevolt::RowSnapshot snapshot = kept.snapshot();
  brevolt::ResultStore again(brevolt::SortMode::Ascending);
  again.appendRows(batch);  // pending, unsorted, as the repeat's rows wait
  auto start = Clock::now();
  const bool same = brevolt::holdsSameRows(snapshot, again);
  const double compare = nsPerRow(Clock::now() - start, rows);
  std::printf("row-by-row comparison, kept rows hashed and the rows looked up: %.1f ns a row (%.0f ms), %s\n",
              compare, compare * static_cast<double>(rows) / 1e6, same ? "equal" : "NOT EQUAL");
  // In the window the kept rows are hashed while the repeat's rows come; what is left
  // after the last row is the look-ups. The table is given time enough to be ready first.
  brevolt::SameRowsCheck check(snapshot);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(compare * static_cast<double>(rows) / 1e6) + 2000));
  start = Clock::now();
  check.compareWith(again);
  const bool sameAgain = check.waitForAnswer();
  const double lookups = nsPerRow(Clock::now() - start, rows);
  std::printf("  of which the look-ups after the last row: %.1f ns a row (%.0f ms), %s\n", lookups,
              lookups * static_cast<double>(rows) / 1e6, sameAgain ? "equal" : "NOT EQUAL");
  start = Clock::now();
  again.settle();
  const double sorting = nsPerRow(Clock::now() - start, rows) * static_cast<double>(rows) / 1e6;
  std::printf("for scale, sorting those rows as a repeat without reuse does: %.0f ms  look-ups/sorting %.2f\n", sorting,
              lookups * static_cast<double>(rows) / 1e6 / sorting);
  return (same && sameAgain && sink != 1) ? 0 : 1;
}
