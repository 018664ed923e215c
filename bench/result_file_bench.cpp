// Export and import of 1,000,000 rows (about 90 bytes each) through the result file,
// each timed next to `cat` copying the same file in the same run (best of 5 for all).
//   export: ResultStore snapshot -> rowFitsOneLine -> ResultFileWriter -> file
//   import: file -> ResultFileReader::nextImportRow -> RowBatch -> ResultStore (unsorted, sorted)
// Targets: export within 3x, import within 5x of cat.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "path_generator.h"
#include "results/result_file.h"
#include "results/result_store.h"

// Handed to posix_spawnp, so cat runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kRows = 1'000'000;
constexpr int kRounds = 5;

// Wall time of one call of work, in seconds.
double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The smallest of kRounds timings. The starting 1e9 s is larger than any run.
double bestOf(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) best = std::min(best, secondsOf(work));
  return best;
}

/** `cat from > to`, as a shell would run it. */
void catFile(const std::string& from, const std::string& to) {
  // The child's stdout is opened on the target file, created or truncated. Waiting for the child
  // makes the timing cover the whole copy, and a failed spawn ends the benchmark.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(from.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) {
    std::perror("cat");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Rows that fail rowFitsOneLine are skipped. The first failed writeRow stops the loop, and finish
// is then not called. Any failure ends the program.
void exportRows(brevolt::ResultStore& store, const std::string& path) {
  const brevolt::RowSnapshot rows = store.snapshot();
  brevolt::ResultFileWriter writer;
  bool ok = writer.create(path);
  for (std::size_t i = 0; ok && i < rows.size(); ++i) {
    if (brevolt::rowFitsOneLine(rows.row(i))) ok = writer.writeRow(rows.row(i));
  }
  if (!ok || !writer.finish()) {
    std::fprintf(stderr, "export failed: %s\n", writer.errorText().c_str());
    std::exit(1);
  }
}

// With a null store, rows are only counted, which times the reader alone.
std::size_t importRows(brevolt::ResultStore* store, const std::string& path) {
  brevolt::ResultFileReader reader;
  if (!reader.open(path)) {
    std::fprintf(stderr, "import failed: %s\n", reader.errorText().c_str());
    std::exit(1);
  }
  // Rows go to the store in batches: one by one, the sorted modes would insert each.
  std::string row;
  std::size_t count = 0;
  brevolt::RowBatch batch;
  while (reader.nextImportRow(row)) {
    ++count;
    if (!store) continue;
    batch.add(row);
    if (batch.size() == 4096) {
      store->appendRows(batch);
      batch.clear();
    }
  }
  // The partial last batch is appended. Reading row 0 through a volatile puts the sorted store
  // into order, so that work falls inside the timing.
  if (store) {
    store->appendRows(batch);
    volatile auto first = store->rowView(0).size();  // puts the sorted mode into order
    (void)first;
  }
  return count;
}

void printLine(const char* name, double seconds, double catSeconds, double target) {
  const double ratio = seconds / catSeconds;
  std::printf("%-44s %8.3f s   %5.2fx cat", name, seconds, ratio);
  if (target > 0) std::printf("   (target %.0fx: %s)", target, ratio <= target ? "met" : "MISSED");
  std::printf("\n");
}

}  // namespace

int main() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used when it is set and non-empty, otherwise /tmp.
  std::string folder = std::string(base && *base ? base : "/tmp") + "/brevolt-result-file-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in place in folder's buffer.
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string exported = folder + "/exported.txt";
  const std::string copied = folder + "/copied.txt";

  brevolt::ResultStore source(brevolt::SortMode::Unsorted);
  // Seed 7 makes the paths the same on every run. The directory part grows to at least 60 bytes,
  // then a "/file_N.txt" name follows.
  brevolt::bench::PathGenerator paths(7, 60);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string path = paths.next();
    // Two bytes per row are added here and subtracted again in the average printed below.
    bytes += path.size() + 2;
    source.appendRow(path);
  }
  // This untimed export creates the file that cat and every import read.
  exportRows(source, exported);
  std::printf("rows: %zu, file: %.1f MB, average row %.1f bytes\n", kRows, static_cast<double>(bytes) / 1e6,
              static_cast<double>(bytes) / kRows - 2);

  const double catSeconds = bestOf([&] { catFile(exported, copied); });
  const double exportSeconds = bestOf([&] { exportRows(source, exported); });
  std::size_t imported = 0;
  // Each round overwrites imported; the count is checked against kRows below.
  const double readSeconds = bestOf([&] { imported = importRows(nullptr, exported); });
  const double importSeconds = bestOf([&] {
    brevolt::ResultStore store(brevolt::SortMode::Unsorted);
    importRows(&store, exported);
  });
  const double sortedSeconds = bestOf([&] {
    brevolt::ResultStore store(brevolt::SortMode::Ascending);
    importRows(&store, exported);
  });
  if (imported != kRows) {
    std::fprintf(stderr, "imported %zu rows instead of %zu\n", imported, kRows);
    return 1;
  }

  // A target of 0 prints only the time and its ratio to cat.
  printLine("cat file > copy (peer)", catSeconds, catSeconds, 0);
  printLine("export: store -> ResultFileWriter", exportSeconds, catSeconds, 3);
  printLine("import: ResultFileReader alone", readSeconds, catSeconds, 0);
  printLine("import: ResultFileReader -> store (mode 0)", importSeconds, catSeconds, 5);
  printLine("import: ResultFileReader -> store (mode 1)", sortedSeconds, catSeconds, 0);

  ::unlink(exported.c_str());
  ::unlink(copied.c_str());
  ::rmdir(folder.c_str());
  return 0;
}
