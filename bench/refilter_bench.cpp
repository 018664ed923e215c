// Re-filter speed on a million rows, next to grep over the same list in the same run.
//
//   refilter_bench [--rows N] [--root DIR] [--list FILE]
//
// The rows are the regular files under DIR (default /usr, listed with find), repeated until
// there are N of them (default 1000000); --list takes them from a file instead (one path a
// line). Two cases:
//   path rule alone, "*.txt"   against  grep -c -i '\.txt$'  (target: within 2x)
//   size rule alone, 1 statx a row, warm cache: wall time and CPU/wall (target: both cores),
//   next to a bare statx loop on one thread

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/datetime.h"
#include "results/result_store.h"
#include "results/row_queue.h"
#include "rules/refilter_run.h"
#include "rules/rule_mirror.h"
#include "rules/rules.h"

// Handed to posix_spawnp in timeCommand, so grep runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// When list is non-empty the rows come from that file and root is ignored.
struct Options {
  std::size_t rows = 1000000;
  std::string root = "/usr";
  std::string list;
};

// cpuMs is filled only by timeRefilter; count is the rows a run passed, or for grep the number it
// printed.
struct Timing {
  double wallMs = 0;
  double cpuMs = 0;
  std::size_t count = 0;
};

// User plus system CPU of the whole process, summed over all its threads, so with a wall time of
// 1000 ms a reading of 2000 ms means two cores were kept busy.
double cpuMsNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// getline reuses one buffer and returns -1 at end of input, which ends the loop. A single trailing
// newline is cut, so the line "\n" becomes an empty row.
std::vector<std::string> readLines(FILE* in) {
  std::vector<std::string> lines;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, in)) > 0) {
    if (line[length - 1] == '\n') --length;
    lines.emplace_back(line, static_cast<std::size_t>(length));
  }
  free(line);
  return lines;
}

// An unreadable list or a failed popen gives an empty vector, which main reports as "no files
// listed". find stays on one filesystem (-xdev) and its errors are discarded.
std::vector<std::string> listFiles(const Options& options) {
  if (!options.list.empty()) {
    FILE* in = std::fopen(options.list.c_str(), "r");
    if (!in) return {};
    auto lines = readLines(in);
    std::fclose(in);
    return lines;
  }
  const std::string command = "find '" + options.root + "' -xdev -type f 2>/dev/null";
  FILE* in = popen(command.c_str(), "r");
  if (!in) return {};
  auto lines = readLines(in);
  pclose(in);
  return lines;
}

/** Runs a program with its output read back; returns its wall time and the number it printed. */
Timing timeCommand(const std::vector<std::string>& argv) {
  // The child's stdout is the pipe's write end, and the child does not inherit the read end.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  // The clock started before the spawn, so the time includes starting the program.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end, otherwise read below never sees end of file and
  // blocks after the child exits.
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  // If the spawn failed, nothing is waited for, the output stays empty and count becomes 0.
  if (rc == 0) waitpid(pid, &status, 0);
  Timing timing;
  timing.wallMs = msSince(start);
  timing.count = std::strtoull(output.c_str(), nullptr, 10);
  return timing;
}

/** One re-filter from start to finish, rows drained as the window would. */
Timing timeRefilter(const brevolt::RowSnapshot& rows, const brevolt::RuleSnapshot& snapshot,
                    const brevolt::RuleMirror& mirror) {
  // The finish callback fulfils the promise; meanwhile this thread takes batches off the queue
  // every 20 ms.
  brevolt::RowQueue queue;
  std::promise<void> done;
  auto finished = done.get_future();
  // CPU and wall clocks start before the run is built, so its setup is counted.
  const double cpuStart = cpuMsNow();
  const auto start = Clock::now();
  brevolt::RefilterRun run(rows, snapshot, mirror, queue, [&done] { done.set_value(); });
  run.start();
  std::size_t count = 0;
  auto drain = [&] {
    for (const auto& batch : queue.takeAll()) count += batch.size();
  };
  while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) drain();
  // A last drain picks up batches queued before the callback fired.
  drain();
  Timing timing;
  timing.wallMs = msSince(start);
  timing.cpuMs = cpuMsNow() - cpuStart;
  timing.count = count;
  return timing;
}

/** The floor of the size case: one bare statx per row on this thread, no rules, no batches. */
Timing timeBareStatx(const brevolt::RowSnapshot& rows) {
  // Each row is copied into a std::string to get a NUL-terminated path. The bound 1 << 20 is the
  // same as snapshot.maxSize below.
  const auto start = Clock::now();
  Timing timing;
  std::string path;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    path.assign(rows.row(i));
    struct statx facts {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE, &facts) == 0 && facts.stx_size <= (1u << 20)) ++timing.count;
  }
  timing.wallMs = msSince(start);
  return timing;
}

// The whole Timing of the fastest wall-time run is kept, so its count and cpuMs belong to that
// same run.
template <typename Run>
Timing bestOf(int rounds, Run run) {
  Timing best = run();
  for (int i = 1; i < rounds; ++i) {
    const Timing next = run();
    if (next.wallMs < best.wallMs) best = next;
  }
  return best;
}

// Every option takes a value, so an option given as the last argument fails, and so does --rows 0.
bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "--rows") options.rows = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--root") options.root = argv[++i];
    else if (arg == "--list") options.list = argv[++i];
    else return false;
  }
  return options.rows > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::cerr << "usage: refilter_bench [--rows N] [--root DIR] [--list FILE]\n";
    return 2;
  }
  const std::vector<std::string> files = listFiles(options);
  if (files.empty()) {
    std::cerr << "no files listed\n";
    return 1;
  }

  // Rows cycle through the listed files: with 3 files and 7 rows the order is a, b, c, a, b, c, a.
  brevolt::ResultStore store(brevolt::SortMode::Unsorted);
  char listPath[] = "/tmp/brevolt-refilter-bench-XXXXXX";
  // The same rows go to a temporary file, one per line, so grep reads exactly what the store
  // holds.
  const int listFd = mkstemp(listPath);
  if (listFd < 0) return 1;
  {
    std::string text;
    for (std::size_t i = 0; i < options.rows; ++i) {
      const std::string& path = files[i % files.size()];
      store.appendRow(path);
      text += path;
      text += '\n';
    }
    if (write(listFd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    close(listFd);
  }
  // One snapshot serves every re-filter and the statx loop.
  const brevolt::RowSnapshot rows = store.snapshot();
  std::printf("%zu rows (%zu distinct files), %u cores\n", rows.size(), files.size(),
              std::thread::hardware_concurrency());

  brevolt::RuleSnapshot snapshot{};
  snapshot.minSize = 0;
  snapshot.maxSize = 1 << 20;
  snapshot.attrMask = 0;
  snapshot.dateFrom = brevolt::kEarliestDateTime;
  snapshot.dateTo = brevolt::kLatestDay;

  const std::vector<std::string> grep = {"grep", "-c", "-i", "\\.txt$", listPath};
  // This untimed run loads the list file into the page cache before grep is timed.
  timeCommand(grep);  // page cache
  const Timing grepTime = bestOf(3, [&] { return timeCommand(grep); });

  brevolt::RuleMirror pathMirror;
  pathMirror.pathRuleOn = true;
  pathMirror.setPathPattern("*.txt");
  const Timing pathTime = bestOf(3, [&] { return timeRefilter(rows, snapshot, pathMirror); });

  brevolt::RuleMirror sizeMirror;
  sizeMirror.sizeRuleOn = true;
  // This untimed run fills the inode cache, so the timed runs measure a warm cache.
  timeRefilter(rows, snapshot, sizeMirror);  // inode cache
  const Timing sizeTime = bestOf(3, [&] { return timeRefilter(rows, snapshot, sizeMirror); });
  const Timing statxTime = bestOf(3, [&] { return timeBareStatx(rows); });
  unlink(listPath);

  std::printf("grep -c -i '\\.txt$'       %8.1f ms  %zu rows\n", grepTime.wallMs, grepTime.count);
  std::printf("re-filter path \"*.txt\"   %8.1f ms  %zu rows  ratio to grep %.2f  cpu/wall %.2f\n",
              pathTime.wallMs, pathTime.count, pathTime.wallMs / grepTime.wallMs, pathTime.cpuMs / pathTime.wallMs);
  std::printf("re-filter size <= 1 MiB  %8.1f ms  %zu rows  ratio to grep %.2f  cpu/wall %.2f\n",
              sizeTime.wallMs, sizeTime.count, sizeTime.wallMs / grepTime.wallMs, sizeTime.cpuMs / sizeTime.wallMs);
  std::printf("bare statx loop, 1 thread %8.1f ms  %zu rows  (the size case's floor on one core)\n",
              statxTime.wallMs, statxTime.count);
  // grep matches '\.txt$' without case, and the path rule uses the pattern "*.txt".
  if (pathTime.count != grepTime.count) std::printf("note: grep and the path rule counted differently\n");
  return 0;
}
