// brevolt-find driven as from a shell: exact output on small trees, and every refusal.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "results/result_store.h"
#include "search/dir_cache.h"
#include "search/search_run.h"
#include "support/planted_cache.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::sortedLines;
using testing::TempTree;

// A sanitizer's allocator keeps freed blocks in quarantine and adds shadow memory, so a
// process's peak memory then measures the sanitizer, not the program.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Result of one brevolt-find run: status is the exit code, or -1 when the child did not exit
// normally (for example, when a signal killed it); out and err hold the whole captured standard
// output and standard error.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads a file whole, as bytes. An empty file, or one that cannot be opened, gives an empty
// string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/** Where brevolt-find runs: its working directory, and a file to take its output instead of the capture. */
struct Setting {
  // Empty: the child keeps the test's own working directory.
  std::string workingDirectory;
  // Empty: standard output goes to the capture file. Otherwise the path is opened write-only with
  // no create flag, so it must already exist (for example, /dev/full, to make writes fail).
  std::string output;
  std::vector<std::string> prefix;  // a program that runs brevolt-find, with its arguments
};

/** Runs brevolt-find with args (no shell), capturing both streams. */
Outcome runFind(const std::vector<std::string>& args, const Setting& setting = {}) {
  // Without the variable the test is marked failed but the run still goes ahead, with the bare
  // name as the program path.
  const char* program = std::getenv("BREVOLT_FIND");
  if (!program) ADD_FAILURE() << "BREVOLT_FIND is not set";
  // One capture directory serves every call in the process. Each run overwrites "out" and "err",
  // so runs must follow one another and be read back before the next one starts.
  static TempTree captures;
  const std::string outPath = captures.path("out");
  const std::string errPath = captures.path("err");
  // The child sets up its streams and working directory, then executes. The parent waits for it
  // and reads the two capture files back.
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = setting.output.empty() ? ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                           : ::open(setting.output.c_str(), O_WRONLY);
    // Exit code 126 marks a failure in the child's own setup, apart from 127 for a failed exec. A
    // test that expects 0, 1 or 2 therefore fails on either.
    if (::truncate(outPath.c_str(), 0) != 0) _exit(126);
    // The directory is changed only after both capture paths are resolved, so a relative root
    // given to brevolt-find is taken from workingDirectory.
    if (!setting.workingDirectory.empty() && ::chdir(setting.workingDirectory.c_str()) != 0) _exit(126);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The prefix comes first, so a wrapper such as env or setpriv is what is executed, and it gets
    // the brevolt-find path and args as its own arguments. execv does no PATH search, so argv[0]
    // must be a usable path.
    std::vector<char*> argv;
    for (const std::string& p : setting.prefix) argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(const_cast<char*>(program ? program : "brevolt-find"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails.
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WEXITSTATUS is meaningful only after a normal exit. A child stopped by a signal is reported as
  // -1, which no test expects.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = slurp(outPath);
  outcome.err = slurp(errPath);
  return outcome;
}

// Splits text at each separator, with no trailing empty part. For example, "a\n\nb\n" gives {"a",
// "", "b"}, and "" gives no parts at all. A count of output lines is then the number of rows.
std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    // Steps past the separator. When end is text.size() this ends the loop, which is why a final
    // separator leaves no empty part.
    start = end + 1;
  }
  return parts;
}

// Each test starts from a fresh tree. r holds seven files across three levels (sizes 5, 1, 10, 3,
// 100, 0 and 1 bytes), and s holds one more, as a second root.
class FindCli : public ::testing::Test {
 protected:
  // The sizes are chosen so that size windows, ties and sorts give distinct results. notes.log (3
  // bytes) is later tied by tie.txt, and delta.txt is empty so that a minimum of 1 leaves it out.
  void SetUp() override {
    tree.file("r/Beta.txt", "12345");
    tree.file("r/alpha.TXT", "1");
    tree.file("r/.hidden.txt", "1234567890");
    tree.file("r/notes.log", "abc");
    tree.file("r/sub/gamma.txt", std::string(100, 'x'));
    tree.file("r/sub/deep/delta.txt", "");
    tree.file("r/other/epsilon.md", "e");
    tree.file("s/zeta.txt", "z");
  }
  // Absolute path of a file under root r, in the form brevolt-find prints it.
  std::string r(const std::string& rel) { return tree.path("r/" + rel); }
  TempTree tree;
};

// The expected order shows that asc compares without regard to case, with '.' before letters:
// ".hidden.txt", "alpha.TXT", "Beta.txt".
TEST_F(FindCli, SortedOutputIsExactAndTheDefaultPatternListsEveryFile) {
  const Outcome all = runFind({"--sort", "asc", tree.path("r")});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.out, r(".hidden.txt") + "\n" + r("alpha.TXT") + "\n" + r("Beta.txt") + "\n" + r("notes.log") + "\n" +
                         r("other/epsilon.md") + "\n" + r("sub/deep/delta.txt") + "\n" + r("sub/gamma.txt") + "\n");

  // "*.txt" also matches alpha.TXT, so the pattern ignores case, while epsilon.md and notes.log
  // drop out. --sort=desc is the exact reverse of the asc order above.
  const Outcome desc = runFind({"-p", "*.txt", "--sort=desc", "--threads", "1", tree.path("r")});
  EXPECT_EQ(desc.out, r("sub/gamma.txt") + "\n" + r("sub/deep/delta.txt") + "\n" + r("Beta.txt") + "\n" +
                          r("alpha.TXT") + "\n" + r(".hidden.txt") + "\n");
}

TEST_F(FindCli, SortsBySizeOrTimeWithTiesInPathOrderAndPrintsTheFactsAsFormatted) {
  // Gives notes.log a same-sized partner, so the cases below show how size ties are ordered.
  tree.file("r/tie.txt", "abc");  // as large as notes.log
  tree.setTimes("r/Beta.txt", 1000000000);
  tree.setTimes("r/alpha.TXT", 1000000001);
  // Each case is a full argument list and the exact bytes expected on standard output.
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::string p = tree.path("r");
  // The cases cover several things. Size ties keep ascending path order even under --reverse (Beta
  // 5, then notes.log and tie.txt, both 3). desc with --reverse gives ascending path order. "%%"
  // prints one percent sign, and "\0" ends a record with a NUL byte. %T@ prints seconds with nine
  // digits of fraction.
  const std::vector<Case> cases = {
      {{"--sort", "size", "--print", "%s %p\\n", p},
       "0 " + r("sub/deep/delta.txt") + "\n1 " + r("alpha.TXT") + "\n1 " + r("other/epsilon.md") + "\n3 " + r("notes.log") +
           "\n3 " + r("tie.txt") + "\n5 " + r("Beta.txt") + "\n10 " + r(".hidden.txt") + "\n100 " + r("sub/gamma.txt") + "\n"},
      {{"--sort", "size", "--reverse", "-p", "*.log;tie.txt;Beta.txt", p},
       r("Beta.txt") + "\n" + r("notes.log") + "\n" + r("tie.txt") + "\n"},
      {{"--sort", "mtime", "-p", "Beta.txt;alpha.TXT", "--print", "%p\\t%T@\\n", p},
       r("Beta.txt") + "\t1000000000.000000000\n" + r("alpha.TXT") + "\t1000000001.000000000\n"},
      {{"--sort", "path", "--reverse", "-p", "*.log;tie.txt", p}, r("tie.txt") + "\n" + r("notes.log") + "\n"},
      {{"--sort", "desc", "--reverse", "-p", "*.log;tie.txt", p}, r("notes.log") + "\n" + r("tie.txt") + "\n"},
      {{"-p", "notes.log", "--print", "%%%p%%|%s\\0", p}, "%" + r("notes.log") + "%|3" + std::string(1, '\0')},
      // A size rule reads the facts in the walk; they are the same.
      {{"--size", "+2", "--sort", "size", "-p", "*.log;Beta.txt", "--print", "%s\\n", p}, "3\n5\n"},
  };
  // The messages show args[1] and args[2] (the sort key and the next word), which is enough to
  // tell the cases apart.
  for (const Case& c : cases) {
    const Outcome o = runFind(c.args);
    // A mismatch message names the sort key or option of the failing case, which tells the cases
    // apart.
    EXPECT_EQ(o.status, 0) << c.args[1];
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, c.expected) << c.args[1] << " " << c.args[2];
  }
  // %t is ISO 8601 in local time, with its offset.
  const Outcome iso = runFind({"-p", "Beta.txt", "--print", "%t", p}, Setting{{}, {}, {"/usr/bin/env", "TZ=UTC"}});
  // env sets TZ only for the child, so the local time printed equals UTC and the offset is
  // "+00:00". The expected text has no newline because the format holds none.
  EXPECT_EQ(iso.out, "2001-09-09T01:46:40+00:00");
}

TEST_F(FindCli, UnsortedOutputListsADirectorysFilesBeforeItsSubdirectories) {
  // The trailing ";" splits into r/sub and an empty root, and the empty root is passed over.
  const Outcome one = runFind({"--threads", "1", tree.path("r/sub") + ";"});
  // The root's own file comes from the root-files thread; below the work directory the order is fixed.
  EXPECT_EQ(sortedLines(one.out), (std::vector<std::string>{r("sub/deep/delta.txt"), r("sub/gamma.txt")}));
  // Rooted at r, the checked order lies below sub: gamma.txt (a file of sub) must come before
  // delta.txt (a file of sub/deep).
  const Outcome rooted = runFind({"--threads", "1", tree.path("r")});
  const std::vector<std::string> lines = splitOn(rooted.out, '\n');
  // Index of a line, or lines.size() when it is absent, which would make the EXPECT_LT below fail.
  const auto at = [&](const std::string& p) { return std::find(lines.begin(), lines.end(), p) - lines.begin(); };
  EXPECT_LT(at(r("sub/gamma.txt")), at(r("sub/deep/delta.txt")));
  // All seven files of r appear, each once.
  EXPECT_EQ(lines.size(), 7u);
}

TEST_F(FindCli, RootsArgumentsAreSplitAndListedInTurn) {
  // "?eta.txt" takes exactly one character before "eta", so zeta.txt matches. Beta.txt would match
  // too, but it lies in r, not below the roots given here.
  const std::vector<std::string> expected{r("sub/gamma.txt"), tree.path("s/zeta.txt")};
  // Roots given as separate arguments and roots joined by ";" must give the same rows.
  EXPECT_EQ(sortedLines(runFind({"-p", "?eta.txt;gam*", tree.path("r/sub"), tree.path("s")}).out), expected);
  EXPECT_EQ(sortedLines(runFind({"-p", "?eta.txt;gam*", tree.path("r/sub") + ";" + tree.path("s")}).out), expected);
  // Not glued: "a" and "b" stay two roots, and a missing root is passed over.
  EXPECT_EQ(sortedLines(runFind({"-p", "zeta*", tree.path("s"), "", tree.path("missing")}).out),
            std::vector<std::string>{tree.path("s/zeta.txt")});
  // An empty root is no error: status 0 and nothing listed.
  const Outcome empty = runFind({""});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  // --count still prints a count when no root yields files.
  EXPECT_EQ(runFind({"--count", ""}).out, "0\n");
}

// Each root that cannot be searched gets one line on standard error, in argument order, with the
// system's error text. Any such root makes the status 1, while the valid roots are still listed.
TEST_F(FindCli, RootsThatCannotBeSearchedAreNamedAndTheOthersAreStillSearched) {
  tree.mkdir("locked");
  ::chmod(tree.path("locked").c_str(), 0);
  // Root can read a mode-0 directory, so the locked case is added only when the mode actually
  // stops this process.
  const bool lockedBinds = ::access(tree.path("locked").c_str(), R_OK) != 0;  // not as root
  // The second argument splits into a plain file (refused as "Not a directory") and s, which is
  // searched. The third shows that control characters in a root are printed escaped as \n and \t.
  std::vector<std::string> args{tree.path("missing"), r("Beta.txt") + ";" + tree.path("s"), "gone\nand\tback"};
  if (lockedBinds) args.push_back(tree.path("locked"));
  const Outcome o = runFind(args);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, tree.path("s/zeta.txt") + "\n");
  std::string expected = "brevolt-find: cannot search \"" + tree.path("missing") + "\": No such file or directory\n" +
                         "brevolt-find: cannot search \"" + r("Beta.txt") + "\": Not a directory\n" +
                         "brevolt-find: cannot search \"gone\\nand\\tback\": No such file or directory\n";
  if (lockedBinds) expected += "brevolt-find: cannot search \"" + tree.path("locked") + "\": Permission denied\n";
  EXPECT_EQ(o.err, expected);
  // Counting and sorting report the same way.
  const Outcome counted = runFind({"--count", "--sort", "asc", tree.path("s"), tree.path("missing")});
  EXPECT_EQ(counted.status, 1);
  EXPECT_EQ(counted.out, "1\n");
}

TEST_F(FindCli, APatternFindsNamesStoredComposedOrDecomposed) {
  // The same letters are stored in two Unicode forms: combining marks after base letters in one
  // name, precomposed letters in the other.
  const std::string decomposed = tree.file("u/U\u0308ni\u0308c\u00F8de\u0301.txt", "");
  const std::string composed = tree.file("u/sub/\u00DCn\u00EFc\u00F8d\u00E9.log", "");
  const std::vector<std::string> both = {decomposed, composed};  // "U" sorts before "s"
  // A pattern written in either form matches both names, so names and patterns are compared in one
  // common form.
  EXPECT_EQ(sortedLines(runFind({"-p", "*\u00FCn\u00EF*", tree.path("u")}).out), both);
  EXPECT_EQ(sortedLines(runFind({"-p", "*u\u0308ni\u0308*", tree.path("u")}).out), both);
  // Each "?" covers a base letter together with its combining mark, so the decomposed name matches
  // as if composed. The composed name is a .log and drops out.
  EXPECT_EQ(runFind({"-p", "?n?c?d?.txt", tree.path("u")}).out, decomposed + "\n");
}

TEST_F(FindCli, RelativeAndRepeatedRootsGiveFullPathsOnce) {
  // The tree's own path may pass through a symbolic link. brevolt-find prints paths built from the
  // resolved working directory, so the expected text uses realpath.
  char* real = ::realpath(tree.path("r").c_str(), nullptr);
  const std::string here(real);
  std::free(real);
  // Only the two files below sub are expected, sorted, each on its own line.
  const std::string expected = here + "/sub/deep/delta.txt\n" + here + "/sub/gamma.txt\n";
  const Outcome relative = runFind({"--sort", "asc", "sub"}, {here, "", {}});
  EXPECT_EQ(relative.status, 0);
  EXPECT_EQ(relative.out, expected);
  // "./sub/deep" lies inside "sub", and "sub/" and the absolute path name the same directory
  // again. Each file must still appear exactly once.
  const Outcome repeated = runFind({"--sort", "asc", "sub", "./sub/deep;sub/", here + "/sub"}, {here, "", {}});
  EXPECT_EQ(repeated.status, 0);
  EXPECT_EQ(repeated.out, expected);
}

TEST_F(FindCli, RulesCountInversionAndNulTerminatedOutput) {
  // Both bounds of a size window are inclusive: 5:10 takes Beta.txt (5) and .hidden.txt (10).
  EXPECT_EQ(sortedLines(runFind({"--size", "5:10", tree.path("r")}).out),
            (std::vector<std::string>{r(".hidden.txt"), r("Beta.txt")}));
  // Fractional bounds are accepted; 4.9:5.9 holds only the 5-byte file.
  EXPECT_EQ(sortedLines(runFind({"--size", "4.9:5.9", tree.path("r")}).out), std::vector<std::string>{r("Beta.txt")});
  // An upper bound far beyond any real size still counts all seven files of r.
  EXPECT_EQ(runFind({"--size", "0:1e30", "--count", tree.path("r")}).out, "7\n");
  // Inversion covers the root's own files as well as those below.
  EXPECT_EQ(sortedLines(runFind({"--size", "0:9", "--invert", tree.path("r")}).out),
            (std::vector<std::string>{r(".hidden.txt"), r("sub/gamma.txt")}));
  // Hidden: contains (the default here) wants at least hidden; exact wants exactly hidden + archive.
  EXPECT_EQ(sortedLines(runFind({"--attr", "h", tree.path("r")}).out), std::vector<std::string>{r(".hidden.txt")});
  // The expected rows show that the leading-dot file carries both the hidden and the archive
  // attribute. So "ha" exact matches it, while "h" exact matches nothing.
  EXPECT_EQ(sortedLines(runFind({"--attr", "ha", "--attr-mode", "exact", tree.path("r")}).out),
            std::vector<std::string>{r(".hidden.txt")});
  EXPECT_EQ(runFind({"--attr", "h", "--attr-mode", "exact", tree.path("r")}).out, "");
  EXPECT_EQ(sortedLines(runFind({"--attr", "h", "--attr-mode", "contains", tree.path("r")}).out),
            std::vector<std::string>{r(".hidden.txt")});

  tree.setTimes("r/notes.log", 1262347200);  // 2010-01-01 12:00 UTC
  // The day window is inclusive of both named days, so a file stamped between them is found.
  EXPECT_EQ(sortedLines(runFind({"--from", "2009-12-31", "--to", "2010-01-02", tree.path("r")}).out),
            std::vector<std::string>{r("notes.log")});
  // A reversed day window is refused, as a reversed size window is.
  const Outcome reversed = runFind({"--from", "2010-01-03", "--to", "2010-01-01", tree.path("r")});
  EXPECT_EQ(reversed.status, 2);
  EXPECT_EQ(reversed.out, "");
  // A refusal exits 2 and prints no rows, even though r is a valid root.
  EXPECT_EQ(reversed.err, "brevolt-find: --from: the first day is later than --to\n");

  // A name holding a newline cannot be told apart in newline-ended output; -0 ends each path with
  // a NUL instead.
  tree.file("odd/new\nline", "");
  // A raw byte in the name must come through unchanged in the output.
  tree.file("odd/bad\xff", "");
  const Outcome nul = runFind({"-0", tree.path("odd")});
  // The NUL-separated parts, sorted, must be exactly the two full paths.
  std::vector<std::string> names = splitOn(nul.out, '\0');
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{tree.path("odd/bad\xff"), tree.path("odd/new\nline")}));
}

// The engine and the command line must agree on the same search. For "*.txt" with sizes 1 to 100
// over r and s, that is Beta (5), alpha (1), .hidden (10), gamma (100) and zeta (1): five rows.
// delta.txt (0 bytes) falls below the minimum.
TEST_F(FindCli, GivesTheSameRowsAsTheEngine) {
  RuleMirror mirror;
  mirror.setFilePattern("*.txt");
  mirror.sizeRuleOn = true;
  SearchSettings settings;
  settings.roots = {tree.path("r"), tree.path("s")};
  // The size bounds are set in the snapshot, and the mirror's flag switches the size rule on.
  settings.snapshot.minSize = 1;
  settings.snapshot.maxSize = 100;
  RowQueue queue;
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  {
    // The callback runs when the search ends. It sets the flag under the mutex, so the wait below
    // cannot miss the signal.
    SearchRun run(settings, mirror, queue, [&] {
      std::lock_guard lock(mutex);
      finished = true;
      ended.notify_all();
    });
    run.start();
    std::unique_lock lock(mutex);
    // Waits at most 60 seconds. The run object is destroyed at the end of this block, before the
    // queue is read.
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }));
  }
  std::vector<std::string> engine;
  // Every row from all batches is collected, then sorted, for comparison with the command's sorted
  // lines.
  for (const RowBatch& batch : queue.takeAll()) {
    for (std::size_t i = 0; i < batch.size(); ++i) engine.emplace_back(batch.row(i));
  }
  std::sort(engine.begin(), engine.end());
  EXPECT_EQ(sortedLines(runFind({"-p", "*.txt", "--size", "1:100", tree.path("r") + ";" + tree.path("s")}).out), engine);
  EXPECT_EQ(engine.size(), 5u);
}

/** A value of /proc/PID/status in KiB ("VmHWM"), or -1. */
long statusKib(pid_t pid, const std::string& key) {
  // The result is -1 when the file cannot be opened (the process is gone) or no line starts with
  // the key.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // rfind with start 0 tests whether the line starts with "key:". atol skips the spaces after
    // the colon and stops at " kB", so "VmHWM:   1234 kB" gives 1234.
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

/** User and system clock ticks the process has used so far. */
long cpuTicks(pid_t pid) {
  // The whole stat line is read at once, since it is a single line.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces or ')', so the fields are taken after the last
  // ')'. The +2 skips ") ", which leaves field 3 (state) first.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  // Skips fields 3 to 13, eleven in all, so the next two reads are utime (field 14) and stime
  // (field 15).
  for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return user + system;
}

/** Starts brevolt-find with its standard output into a pipe; returns the pid and the read end. */
std::pair<pid_t, int> startFindIntoPipe(const std::vector<std::string>& args) {
  int fds[2];
  // {-1, -1} tells the caller no process was started. The test checks the pid.
  if (::pipe(fds) != 0) return {-1, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    // argv[0] is the program path, with no prefix and no fallback name. The caller skips when the
    // variable is unset.
    std::vector<char*> argv{std::getenv("BREVOLT_FIND")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(fds[1]);
  // The parent keeps only the read end. With its own write end closed, read returns 0 once the
  // child exits.
  return {pid, fds[0]};
}

// The output pipe is left unread until brevolt-find goes idle, and then its peak resident memory
// is checked. A search that buffered every row while the reader stalled would hold far more than
// half the output.
TEST(FindCliMemory, AStalledReaderKeepsTheSearchSmall) {
  if (!std::getenv("BREVOLT_FIND")) GTEST_SKIP() << "BREVOLT_FIND is not set";
  // Long paths, so that the rows weigh far more than the program: 30,000 rows of about 2 KB.
  TempTree tree;
  std::string dir = "d";
  // Eight path components of 240 characters each, so every file's path is close to 2,000 bytes.
  for (char c = 'a'; c < 'i'; ++c) dir += "/" + std::string(240, c);
  tree.mkdir(dir);
  std::size_t outputBytes = 0;
  for (int i = 0; i < 30000; ++i) {
    const std::string path = tree.path(dir + "/" + std::to_string(i) + std::string(40, 'x'));
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
    // Counts the bytes the run should print: each path plus its newline.
    outputBytes += path.size() + 1;
  }
  // A plain count first confirms that all 30,000 files are visible, before the stalled run is
  // measured.
  const Outcome counted = runFind({"--count", tree.root()});
  ASSERT_EQ(counted.out, "30000\n");

  // Four walking threads, so rows can pile up faster than one thread would make them.
  const auto [pid, readEnd] = startFindIntoPipe({"--threads", "4", tree.root()});
  ASSERT_GT(pid, 0);
  // Nothing is read until the program has stopped using the processor: the walk has
  // ended or waits for the reader.
  long ticks = -1;
  int quietLooks = 0;
  // Idle means five looks in a row, 100 ms apart, with no change in CPU ticks. The loop gives up
  // after 600 looks (60 seconds) and measures anyway.
  for (int look = 0; look < 600 && quietLooks < 5; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long now = cpuTicks(pid);
    quietLooks = now == ticks ? quietLooks + 1 : 0;
    ticks = now;
  }
  // VmHWM is the peak resident set so far, so it covers the whole stalled stretch, not just this
  // moment.
  const long stalledKib = statusKib(pid, "VmHWM");
  std::string out;
  char buffer[65536];
  // Drains the pipe to end of file, letting the search finish. Every row must then arrive, byte
  // for byte.
  for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(readEnd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out.size(), outputBytes);

  if (kSanitized) {
    GTEST_SKIP() << "memory limit not checked under a sanitizer (its quarantine keeps freed blocks): held "
                 << stalledKib << " KiB while stalled";
  }
  // The program alone takes a few MiB; all the rows would take 57 MiB more.
  EXPECT_LT(stalledKib, static_cast<long>(outputBytes / 1024 / 2)) << "held " << stalledKib << " KiB while stalled";
}

TEST_F(FindCli, CacheDirKeepsThePrivateCacheAndTheRowsOfAFreshWalk) {
  TempTree store;
  const std::string cacheDir = store.path("cache");
  // Rows of a run with no cache, the reference for every cached run below.
  const std::vector<std::string> fresh = sortedLines(runFind({tree.path("r")}).out);
  ASSERT_EQ(fresh.size(), 7u);
  // Each cached run must succeed; a failure shows its standard error.
  const auto cachedRun = [&] {
    const Outcome o = runFind({"--cache-dir", cacheDir, tree.path("r")});
    EXPECT_EQ(o.status, 0) << o.err;
    return o;
  };
  // The first run, with no cache file yet, must list the same rows and create the directory and
  // file with private modes.
  EXPECT_EQ(sortedLines(cachedRun().out), fresh);
  struct stat st {};
  ASSERT_EQ(::stat(cacheDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((cacheDir + "/dircache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Listings are kept only once their directories are a second older than the read.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(sortedLines(cachedRun().out), fresh);
  DirCache saved;
  // Loading must succeed after the second run, which is the first run whose listings are old
  // enough to keep.
  ASSERT_TRUE(loadDirCache(saved, cacheDir));
  EXPECT_EQ(saved.directoryCount(), 3u);  // sub, sub/deep, other; the root is read by its own pass

  // A change is seen at once, and the unchanged rest still comes from the cache.
  tree.file("r/sub/deep/new.txt", "n");
  std::vector<std::string> withNew = fresh;
  withNew.push_back(r("sub/deep/new.txt"));
  std::sort(withNew.begin(), withNew.end());
  EXPECT_EQ(sortedLines(cachedRun().out), withNew);

  // A damaged file is discarded with a note; the rows stay exact and a sound file replaces it.
  std::ofstream(cacheDir + "/dircache", std::ios::binary | std::ios::trunc) << "damaged";
  const Outcome damaged = cachedRun();
  EXPECT_EQ(sortedLines(damaged.out), withNew);
  EXPECT_NE(damaged.err.find("discarded"), std::string::npos);
  DirCache again;
  // The damaged run must also save a valid file in place of the damaged one.
  EXPECT_TRUE(loadDirCache(again, cacheDir));

  // --no-cache after --cache-dir keeps nothing; a cache that cannot be saved fails the run.
  const std::string other = store.path("other");
  EXPECT_EQ(sortedLines(runFind({"--cache-dir", other, "--no-cache", tree.path("r")}).out), withNew);
  // With --no-cache last, the cache directory is never even created.
  EXPECT_NE(::access(other.c_str(), F_OK), 0);
  // A path below a regular file cannot become a directory, so the cache cannot be saved. The run
  // still lists every row but exits 1.
  const std::string blocked = store.file("plain") + "/cache";
  const Outcome unsaved = runFind({"--cache-dir", blocked, tree.path("r")});
  EXPECT_EQ(unsaved.status, 1);
  EXPECT_EQ(sortedLines(unsaved.out), withNew);
  EXPECT_NE(unsaved.err.find("cannot save the cache"), std::string::npos);
}

// Directory stamps beyond the 64-bit nanosecond range must not make a cached run lose or invent
// rows.
TEST_F(FindCli, DirectoriesStampedPast2262AreListedExactlyWithTheCache) {
  TempTree store;
  const std::string cacheDir = store.path("cache");
  // 2300-01-01: past what 64 bits of nanoseconds since 1970 hold.
  const struct timespec future[2] = {{10'413'792'000, 0}, {10'413'792'000, 0}};
  // Both directories below the root get the far-future time, as access and modification time.
  ASSERT_EQ(::utimensat(AT_FDCWD, r("sub").c_str(), future, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, r("sub/deep").c_str(), future, 0), 0);
  const std::vector<std::string> fresh = sortedLines(runFind({tree.path("r")}).out);
  ASSERT_EQ(fresh.size(), 7u);
  // Two runs: the first starts with no cache, and the second with whatever the first saved. Both
  // must equal the uncached rows.
  for (int run = 0; run < 2; ++run) {
    const Outcome o = runFind({"--cache-dir", cacheDir, tree.path("r")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(sortedLines(o.out), fresh) << "run " << run;
  }
}

/** Ownership another user's: root gives the entry to nobody; false where that cannot be done. */
bool giveToNobody(const std::string& path) {
  // The common uid and gid of the unprivileged "nobody" account.
  constexpr uid_t kNobody = 65534;
  // lchown changes the entry itself, even when it is a symbolic link. A process not running as
  // root gets false without trying.
  return ::geteuid() == 0 && ::lchown(path.c_str(), kNobody, kNobody) == 0;
}

/**
 * A cache file as a forger writes it: the real stamps of dir, with a listing that shows
 * "ghost.txt" and hides everything dir holds.
 */
std::string forgedCacheFile(const std::string& dir) {
  DirCache forged;
  auto listing = std::make_shared<DirListing>();
  EXPECT_TRUE(statDirectoryStamp(AT_FDCWD, dir.c_str(), listing->stamp));
  // The read time is ten seconds ahead, so the directory's real stamp lies well over a second
  // before it and the listing counts as old enough to keep.
  listing->readNs = coarseRealtimeNs() + 10'000'000'000;
  listing->add("ghost.txt", DT_REG);
  // Exactly one directory is stored, with a single regular-file entry.
  forged.store(listing);
  EXPECT_EQ(forged.directoryCount(), 1u);
  TempTree place;
  std::string error;
  // Saved through the real writer in a separate directory, so the forgery is a well-formed cache
  // file whose only lie is its contents.
  EXPECT_TRUE(saveDirCache(forged, place.path("c"), error)) << error;
  return testing::readBytes(place.path("c/dircache"));
}

TEST_F(FindCli, CacheDirRefusesDirectoriesOthersMayWriteAndIgnoresFilesTheyMayHavePlanted) {
  // Rows of an uncached walk, which every ignored or replaced cache must reproduce.
  const std::vector<std::string> fresh = sortedLines(runFind({tree.path("r")}).out);
  ASSERT_EQ(fresh.size(), 7u);
  const std::string forgery = forgedCacheFile(r("sub"));
  TempTree store;
  // Writes the forged bytes and sets the mode. A failed chmod makes the case unplantable.
  const auto plantFile = [&](const std::string& file, mode_t mode) {
    std::ofstream(file, std::ios::binary) << forgery;
    return ::chmod(file.c_str(), mode) == 0;
  };

  // The forgery works when believed: a sound private file shows the ghost and hides the rest.
  const std::string believed = store.mkdir("believed");
  ::chmod(believed.c_str(), 0700);
  ASSERT_TRUE(plantFile(believed + "/dircache", 0600));
  const std::vector<std::string> fooled = sortedLines(runFind({"--cache-dir", believed, tree.path("r")}).out);
  // Proves the forgery would change the output, so a case that shows the fresh rows really did
  // reject it.
  ASSERT_NE(std::find(fooled.begin(), fooled.end(), r("sub/ghost.txt")), fooled.end());

  // One way another user could have placed or altered a cache.
  struct Planted {
    std::string what;
    std::string reason;     // named on stderr
    bool directoryRefused;  // else the file is ignored
    std::function<bool(const std::string& dir, const std::string& file)> plant;  // false: cannot here
  };
  // Three cases make the directory unsafe, and the run refuses to start. Five make only the file
  // unsafe, and the run ignores and replaces it. The sparse file has a large apparent size without
  // taking disk space.
  const std::vector<Planted> cases = {
      {"group-writable directory", "writable by its group (mode 0770)", true,
       [&](const std::string& dir, const std::string& file) { return plantFile(file, 0600) && ::chmod(dir.c_str(), 0770) == 0; }},
      {"world-writable sticky directory", "writable by others (mode 1777)", true,
       [&](const std::string& dir, const std::string& file) { return plantFile(file, 0600) && ::chmod(dir.c_str(), 01777) == 0; }},
      {"directory of another user", "owned by uid 65534", true,
       [&](const std::string& dir, const std::string& file) { return plantFile(file, 0600) && giveToNobody(dir); }},
      {"file of mode 0644", "mode 0644, not 0600", false,
       [&](const std::string&, const std::string& file) { return plantFile(file, 0644); }},
      {"file of another user", "owned by uid 65534", false,
       [&](const std::string&, const std::string& file) { return plantFile(file, 0600) && giveToNobody(file); }},
      {"symbolic link to a sound file", "a symbolic link", false,
       [&](const std::string&, const std::string& file) { return ::symlink((believed + "/dircache").c_str(), file.c_str()) == 0; }},
      {"FIFO", "not a regular file", false,
       [&](const std::string&, const std::string& file) { return ::mkfifo(file.c_str(), 0600) == 0; }},
      {"sparse file of 2 GiB", "larger than the memory bound", false,
       [&](const std::string&, const std::string& file) {
         // std::int64_t{2} << 30 is 2,147,483,648 bytes. truncate extends the file to that length
         // without writing data.
         return plantFile(file, 0600) && ::truncate(file.c_str(), std::int64_t{2} << 30) == 0;
       }},
  };
  testing::forEachPlantedCache(store, cases, [&](const Planted& c, const std::string& dir, const std::string& file) {
    const Outcome o = runFind({"--cache-dir", dir, tree.path("r")});
    // The reason is named on standard error in every case.
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    if (c.directoryRefused) {
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out, "");
      // A refused directory gives a single line of standard error (the only newline is the last
      // byte), names the directory in quotes, produces no rows, and leaves the planted file
      // untouched.
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
      EXPECT_NE(o.err.find("\"" + dir + "\""), std::string::npos) << o.err;
      EXPECT_EQ(testing::readBytes(file), forgery);  // left alone
      return;
    }
    // An ignored file still gives status 0 and exactly the fresh rows, plus a note that it was
    // discarded.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(sortedLines(o.out), fresh);
    EXPECT_NE(o.err.find("discarded"), std::string::npos) << o.err;
    // Replaced by a sound private file, which the next run believes without a note.
    testing::expectPrivateCacheFile(file);
    // After replacement the next run is silent, so the new file passed every check the old one
    // failed.
    const Outcome again = runFind({"--cache-dir", dir, tree.path("r")});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(sortedLines(again.out), fresh);
  });

  // A missing directory is made private, parents too.
  const std::string made = store.path("new/cache");
  // Neither the directory nor its parent exists beforehand.
  const Outcome o = runFind({"--cache-dir", made, tree.path("r")});
  EXPECT_EQ(o.status, 0) << o.err;
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  // The mask 07777 also rules out setuid, setgid and sticky bits on the new directory.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(FindCli, ACacheFilledWithDirectoryCapabilitiesIsNotUsedWithout) {
  // Only root can fill a cache with a directory that the same account cannot read once its
  // capabilities are dropped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read a directory of another user through capabilities";
  // Drops the inheritable capabilities and removes both directory-override capabilities from the
  // bounding set, so the child reads directories by their modes alone.
  const std::vector<std::string> withoutCaps = {"/usr/bin/setpriv", "--inh-caps=-all",
                                                "--bounding-set=-dac_override,-dac_read_search"};
  // Probes the same setpriv options on a harmless command before relying on them.
  if (std::system("/usr/bin/setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setpriv cannot drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH here";
  }
  const std::string locked = tree.mkdir("r/locked");
  tree.file("r/locked/secret.txt", "s");
  // Owned by nobody with mode 0700, the directory is readable only through the dropped
  // capabilities.
  ASSERT_TRUE(giveToNobody(locked));
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
  TempTree store;
  const std::string cacheDir = store.path("cache");
  const Setting dropped{"", "", withoutCaps};
  // Without the capabilities, the locked directory is named with "Permission denied" and status 1,
  // while the other seven files are listed.
  const Outcome freshRun = runFind({tree.path("r")}, dropped);
  ASSERT_EQ(freshRun.status, 1) << "the locked directory is named";
  ASSERT_EQ(freshRun.err, "brevolt-find: cannot read \"" + locked + "\": Permission denied\n");
  const std::vector<std::string> freshWithout = sortedLines(freshRun.out);
  ASSERT_EQ(freshWithout.size(), 7u);
  ASSERT_EQ(std::find(freshWithout.begin(), freshWithout.end(), r("locked/secret.txt")), freshWithout.end());

  // Filled by root with every capability, once the directories are old enough to keep.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Two runs with full privileges: the listings are written and then read, and each run must show
  // the secret file.
  for (int run = 0; run < 2; ++run) {
    const Outcome o = runFind({"--cache-dir", cacheDir, tree.path("r")});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_NE(o.out.find(r("locked/secret.txt")), std::string::npos);
  }
  DirCache filled;
  ASSERT_TRUE(loadDirCache(filled, cacheDir));
  // At least four stored directories, including the locked one, so the cache does hold what the
  // restricted run must not see.
  ASSERT_GE(filled.directoryCount(), 4u);  // sub, sub/deep, other, locked

  // The same cache used without the capabilities must not reveal the secret. The run names the
  // locked directory again, as a fresh restricted walk does, and notes the capabilities on
  // standard error.
  const Outcome o = runFind({"--cache-dir", cacheDir, tree.path("r")}, dropped);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(sortedLines(o.out), freshWithout);
  EXPECT_NE(o.err.find("capabilities"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("cannot read \"" + locked + "\""), std::string::npos) << o.err;
}

TEST_F(FindCli, ListingsOfDeletedDirectoriesLeaveTheCacheFileAfterAFewRuns) {
  // Fifty directories, each with one uniquely named file, whose names can later be searched for in
  // the raw cache bytes.
  for (int d = 0; d < 50; ++d) tree.file("r/many/gone" + std::to_string(d) + "/inside-" + std::to_string(d) + ".txt", "");
  TempTree store;
  const std::string cacheDir = store.path("cache");
  const std::string cacheFile = cacheDir + "/dircache";
  // Waits so the new directories are over a second old and their listings are kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(runFind({"--cache-dir", cacheDir, tree.path("r")}).status, 0);
  // The raw bytes must contain one of the stored file names before the deletion.
  ASSERT_NE(testing::readBytes(cacheFile).find("inside-17.txt"), std::string::npos);

  std::filesystem::remove_all(tree.path("r/many"));
  const std::vector<std::string> fresh = sortedLines(runFind({tree.path("r")}).out);
  // Each run after the deletion must list exactly the fresh rows, although the cache still holds
  // the old listings.
  for (std::uint32_t run = 1; run <= kDirCacheForgetAfterRuns; ++run) {
    const Outcome o = runFind({"--cache-dir", cacheDir, tree.path("r")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(sortedLines(o.out), fresh) << run;
  }
  const std::string bytes = testing::readBytes(cacheFile);
  // After kDirCacheForgetAfterRuns runs, none of the fifty names may be left in the file.
  for (int d = 0; d < 50; ++d) {
    EXPECT_EQ(bytes.find("inside-" + std::to_string(d) + ".txt"), std::string::npos) << d;
  }
  // What is still there stays.
  DirCache kept;
  ASSERT_TRUE(loadDirCache(kept, cacheDir));
  EXPECT_GE(kept.directoryCount(), 3u);  // sub, sub/deep, other
}

// Each bad argument list is checked with a missing root put first. Because a missing root alone
// gives status 1, the status 2 shows the refusal happens before any search. Examples: --reverse
// without a real sort, a leading zero in --threads, --threads above 20, and --from without --to.
TEST(FindCliRefusals, EveryRefusalExitsTwoWithOneLineAndNoOutput) {
  const std::vector<std::vector<std::string>> refused = {
      {"--print", "%q"},
      {"--print", "50%"},
      {"--print", "a\\x"},
      {"--print", "%p", "-0"},
      {"--reverse"},
      {"--sort", "none", "--reverse"},
      {"--sort", "bytes"},
      {"-p", ""},
      {"--pattern="},
      {"-p"},
      {"--size", "5"},
      {"--size", "a:5"},
      {"--size", "5x:6"},
      {"--size", ":5"},
      {"--size", "5:"},
      {"--size", "-1:5"},
      {"--size", "0:-0.5"},
      {"--size", "101:100"},
      {"--size", "100.9:100.5"},
      {"--size", "0x10:20"},
      {"--size", "inf:inf"},
      {"--attr", "x"},
      {"--attr", "R"},
      {"--attr-mode", "exact"},
      {"--attr", "r", "--attr-mode", "maybe"},
      {"--from", "2020-01-01"},
      {"--to", "2020-01-01"},
      {"--from", "2021-02-29", "--to", "2021-03-01"},
      {"--from", "0099-12-31", "--to", "2020-01-01"},
      {"--from", "2020-1-01", "--to", "2020-01-02"},
      {"--to", "2020-01-01", "--from", "2020-01-02"},
      {"--from", "9999-12-31", "--to", "0100-01-01", "--time", "created"},
      {"--time", "created"},
      {"--from", "2020-01-01", "--to", "2020-01-02", "--time", "changed"},
      {"--threads", "0"},
      {"--threads", "21"},
      {"--threads", "x"},
      {"--threads", "020"},
      {"--sort", "up"},
      {"--invert=yes"},
      {"--cache-dir", ""},
      {"--cache-dir"},
      {"--no-cache=yes"},
      {"--version=1"},
      {"--bogus"},
      {"--bo\ngus"},
      {"--size", "1\n:2"},
      {"--sort", "\r\x1b[2J"},
      {"-p", "apt/*.list"},
      {"-p", "*.txt;etc/"},
      {"-p", ";"},
      {"-p", " "},
      {"-p", "  ; ;"},
      {"--size", "+-5"},
      {"--size", "--5"},
      {"--size", "+"},
      {"--size", "-"},
      {"--size", "10q:20"},
      {"--size", "1k:1023"},
      {"--size", "+10MB"},
      {"--newer", "3x"},
      {"--newer", "d"},
      {"--newer", "-3d"},
      {"--newer", "123456d"},
      {"--older", "2023-02-29"},
      {"--newer", "1d", "--older", "3d"},
      {"--newer", "2024-01-02", "--older", "2024-01-02"},
      {"--newer", "3d", "--from", "2020-01-01", "--to", "2020-01-02"},
      {"--older", "0100-01-01"},
      {"--newer", "9999y"},
  };
  for (const std::vector<std::string>& args : refused) {
    std::vector<std::string> withRoot = args;
    // The root is inserted at the front, so the options come after a root.
    withRoot.insert(withRoot.begin(), "/nonexistent-brevolt-root");
    const Outcome o = runFind(withRoot);
    // Names the failing argument list in each message.
    const std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.out, "") << shown;
    ASSERT_FALSE(o.err.empty()) << shown;
    // Exactly one line of standard error: the first newline is the last byte.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << shown << ": " << o.err;
  }
}

TEST(FindCliRefusals, ArgumentsAreRepeatedWithTheirControlCharactersEscaped) {
  // The bad part of an argument is repeated in quotes, with control characters written as escapes
  // such as \n, \t, \x1b and \x7f.
  EXPECT_EQ(runFind({"--size", "1\n:2"}).err, "brevolt-find: --size: minimum \"1\\n\" is not a number\n");
  EXPECT_EQ(runFind({"--sort", "\x1b[2J\t\x7f"}).err,
            "brevolt-find: --sort: expected none, asc, desc, path, size or mtime, got \"\\x1b[2J\\t\\x7f\"\n");
  // An unknown option is escaped the same way, and points to --help.
  EXPECT_EQ(runFind({"--bo\r"}).err, "brevolt-find: --bo\\r: unknown option (see --help)\n");
}

TEST(FindCliRefusals, PatternsThatCanMatchNoNameSayWhy) {
  // A pattern holding "/" is refused with the reason, since patterns match file names, not paths.
  const Outcome path = runFind({"-p", "apt/*.list", "/etc"});
  EXPECT_EQ(path.err, "brevolt-find: -p: \"apt/*.list\" holds \"/\": a pattern matches file names, not paths\n");
  // " ;" splits into parts that hold only spaces, so the argument holds no pattern at all.
  const Outcome empty = runFind({"--pattern= ;", "/etc"});
  EXPECT_EQ(empty.err, "brevolt-find: --pattern: \" ;\" holds no pattern; patterns are separated by \";\"\n");
}

TEST(FindCliRefusals, AMistypedOptionCloseToOneIsNamed) {
  // Each misspelling is one small edit from exactly one option. A single-dash long form is also
  // pointed to its double-dash name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--patern", "--pattern"}, {"-pattern", "--pattern"}, {"--versoin", "--version"},
      {"--atr=h", "--attr"},     {"--nocache", "--no-cache"}, {"--treads", "--threads"},
      {"--invret", "--invert"},  {"--cachedir", "--cache-dir"}, {"--olderr", "--older"},
  };
  for (const auto& [typed, meant] : cases) {
    // The message repeats only the option's name, without any "=value" part.
    const std::string name = typed.substr(0, typed.find('='));
    EXPECT_EQ(runFind({typed}).err, "brevolt-find: " + name + ": unknown option; did you mean " + meant + "?\n");
  }
  // Nothing close, or two options as close: no guess.
  for (const std::string typed : {"--bogus", "--colour", "--x"}) {
    EXPECT_EQ(runFind({typed}).err, "brevolt-find: " + typed + ": unknown option (see --help)\n");
  }
}

TEST(FindCliRefusals, HelpThatCannotBeWrittenFails) {
  // /dev/full accepts the open but fails every write with ENOSPC. A failed write of the help text
  // gives status 1 and the system's error text.
  const Outcome full = runFind({"--help"}, {"", "/dev/full", {}});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "brevolt-find: cannot write the output: No space left on device\n");
  const Outcome fine = runFind({"--help"});
  EXPECT_EQ(fine.status, 0);
  // Help goes to standard output and starts with "Usage:".
  EXPECT_EQ(fine.out.substr(0, 6), "Usage:");
}

TEST(FindCliRefusals, VersionNamesTheProgramAndTheProjectsVersion) {
  const TempTree empty;
  // With other options and a root present, --version still prints only its own line.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--version", "-p", "*.txt", empty.root()}}) {
    const Outcome o = runFind(args);
    EXPECT_EQ(o.status, 0);
    // BREVOLT_VERSION is a string macro joined to the literal at compile time.
    EXPECT_EQ(o.out, "brevolt-find " BREVOLT_VERSION "\n");
    EXPECT_EQ(o.err, "");
  }
  // A failed write of the version line fails the run, as it does for help.
  EXPECT_EQ(runFind({"--version"}, {"", "/dev/full", {}}).status, 1);
  EXPECT_NE(runFind({"--help"}).out.find("--version"), std::string::npos);
}

TEST(FindCliRefusals, BoundaryValuesThatAreAccepted) {
  // Each list must pass parsing with no message. Examples: --threads at its limit of 20, the
  // inclusive unit sizes, and an empty --attr. The root is an empty tree, so nothing is listed.
  const std::vector<std::vector<std::string>> accepted = {
      {"--size", "100.00000005:100"},  // above by less than the tolerance
      {"--size", "-1e-8:0"},           // negative only below the tolerance
      {"--size", "1e30:1e31"},         // beyond 64 bits: the nearest bound
      {"--size=+7:7.9"},
      {"--attr", ""},
      {"--attr", "rhsa", "--attr-mode=contains"},
      {"--from", "0100-01-01", "--to", "9999-12-31", "--time", "accessed"},
      {"--from", "2024-02-29", "--to", "2024-02-29", "--time=created"},
      {"--threads", "20", "--sort", "none", "-0", "--count", "--invert"},
      {"--cache-dir", "/nonexistent-brevolt-root/never-made", "--no-cache"},
      {"-h"},
      {"--size", "+10M"},
      {"--size", "-1k"},
      {"--size", "100k:2G"},
      {"--size=1.5k:1t"},
      {"--newer", "1y"},
      {"--newer", "0d", "--time", "accessed"},
      {"--older", "2024-01-01", "--time", "created"},
      {"--newer", "2000-01-01", "--older", "3w"},
      {"-p", "*.txt; ;"},
  };
  const TempTree empty;
  for (const std::vector<std::string>& args : accepted) {
    std::vector<std::string> withRoot = args;
    // The root goes last here, after the options.
    withRoot.push_back(empty.root());
    const Outcome o = runFind(withRoot);
    EXPECT_EQ(o.status, 0) << ::testing::PrintToString(args) << ": " << o.err;
    EXPECT_EQ(o.err, "");
  }
}

TEST(FindCliWords, SizesWithUnitsAndOpenEnds) {
  TempTree tree;
  // Sparse files have exact sizes without taking disk space. Each is named by its size in bytes.
  for (const std::int64_t size : {0, 1023, 1024, 1025, 2048, 1536 * 1024, 10 * 1024 * 1024}) {
    tree.sparseFile("d/" + std::to_string(size), size);
  }
  // Keeps only the last path component of each row and sorts numerically, so "1023" comes before
  // "1024".
  const auto found = [&](const std::string& range) {
    std::vector<std::string> names;
    for (const std::string& path : sortedLines(runFind({"--size", range, tree.path("d")}).out)) {
      names.push_back(path.substr(path.rfind('/') + 1));
    }
    const auto bySize = [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); };
    std::sort(names.begin(), names.end(), bySize);
    return names;
  };
  using Names = std::vector<std::string>;
  // "-1k" means at most 1,024 bytes and "+1k" at least 1,024, both inclusive.
  EXPECT_EQ(found("-1k"), (Names{"0", "1023", "1024"}));
  EXPECT_EQ(found("+1k"), (Names{"1024", "1025", "2048", "1572864", "10485760"}));
  // Unit letters ignore case. 1k:2K takes 1,024 to 2,048 bytes inclusive.
  EXPECT_EQ(found("1k:2K"), (Names{"1024", "1025", "2048"}));
  // 1.5m is 1.5 × 1,048,576 = 1,572,864 bytes, exactly the size of one of the files.
  EXPECT_EQ(found("1.5m:10M"), (Names{"1572864", "10485760"}));
  EXPECT_EQ(found("+10M"), (Names{"10485760"}));
  EXPECT_EQ(found("+1G"), Names{});
  // A plain number is bytes: 1025:2047 takes only the 1,025-byte file.
  EXPECT_EQ(found("1025:2047"), (Names{"1025"}));  // bytes, as before
}

TEST(FindCliWords, NewerAndOlderCountBackFromToday) {
  TempTree tree;
  // Ages count back from the real current time, so the first three stamps below are set relative
  // to now.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
  constexpr std::int64_t kDay = 86400;
  tree.file("d/today", "");
  tree.file("d/ten-days", "");
  tree.file("d/two-years", "");
  tree.file("d/new-year-2024", "");
  tree.file("d/eve-2023", "");
  tree.setTimes("d/ten-days", now - 10 * kDay);
  tree.setTimes("d/two-years", now - 800 * kDay);
  tree.setTimes("d/new-year-2024", 1704110400);  // 2024-01-01 12:00 UTC
  tree.setTimes("d/eve-2023", 1703980800);       // 2023-12-31 00:00 UTC
  // Runs with the given arguments on the d tree and returns the sorted file names.
  const auto found = [&](std::vector<std::string> args) {
    args.push_back(tree.path("d"));
    const Outcome o = runFind(args);
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> names;
    for (const std::string& path : sortedLines(o.out)) names.push_back(path.substr(path.rfind('/') + 1));
    return names;
  };
  using Names = std::vector<std::string>;
  // Three days back leaves out the ten-day file.
  EXPECT_EQ(found({"--newer", "3d"}), Names{"today"});
  EXPECT_EQ(found({"--newer", "2w"}), (Names{"ten-days", "today"}));
  // A year back takes in the ten-day file, but not the one 800 days old.
  EXPECT_EQ(found({"--newer", "1y"}), (Names{"ten-days", "today"}));
  EXPECT_EQ(found({"--older", "1y"}), (Names{"eve-2023", "new-year-2024", "two-years"}));
  // A day: --newer takes it in, --older stops before it.
  EXPECT_EQ(found({"--newer", "2024-01-01", "--older", "2024-01-02"}), Names{"new-year-2024"});
  // --older with a day takes only files stamped before that day begins.
  EXPECT_EQ(found({"--older", "2024-01-01"}), Names{"eve-2023"});
  // --invert returns every file outside the three-day window.
  EXPECT_EQ(found({"--newer", "3d", "--invert"}), (Names{"eve-2023", "new-year-2024", "ten-days", "two-years"}));
}

TEST(FindCliUnreadable, UnreadableDirectoriesAreNamedCountedAndTheRestListed) {
  std::vector<std::string> prefix;
  // Root reads every directory regardless of mode, so the run is wrapped in setpriv without the
  // override capabilities, after a probe of the same options.
  if (::geteuid() == 0) {
    // Root reads every directory; without these capabilities the modes bind it too.
    prefix = {"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search"};
    const char* probe = "/usr/bin/setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search true";
    if (std::system((std::string(probe) + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << "setpriv cannot drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH here";
    }
  }
  TempTree tree;
  tree.file("r/top.txt", "");
  tree.file("r/open/inside.txt", "");
  std::vector<std::string> locked;
  // Opened again on every way out, so that the tree can be removed also by a user.
  struct Reopen {
    std::vector<std::string>& dirs;
    ~Reopen() {
      for (const std::string& dir : dirs) ::chmod(dir.c_str(), 0700);
    }
  } reopen{locked};
  for (int k = 0; k < 7; ++k) {
    // Makes the file so its directory exists, then cuts the path back to that directory.
    locked.push_back(tree.file("r/open/locked" + std::to_string(k) + "/hidden.txt", ""));
    locked.back().resize(locked.back().rfind('/'));
    // Mode 0 makes the directory unreadable to this process.
    ASSERT_EQ(::chmod(locked.back().c_str(), 0), 0);
  }
  const Outcome o = runFind({"--sort", "asc", tree.path("r")}, {"", "", prefix});
  EXPECT_EQ(o.status, 1);
  // Only the two readable files are listed, and the run exits 1.
  EXPECT_EQ(o.out, tree.path("r/open/inside.txt") + "\n" + tree.path("r/top.txt") + "\n");
  const std::vector<std::string> lines = splitOn(o.err, '\n');
  // Seven unreadable directories give six lines: five named ones, and then a count of the rest (7
  // − 5 = 2).
  ASSERT_EQ(lines.size(), 6u) << o.err;
  for (std::size_t k = 0; k < 5; ++k) {
    // Each named line carries the quoted path and the system's error text. The order among the
    // locked directories is not checked.
    EXPECT_TRUE(lines[k].starts_with("brevolt-find: cannot read \"" + tree.path("r/open/locked")) &&
                lines[k].ends_with("\": Permission denied"))
        << lines[k];
  }
  EXPECT_EQ(lines[5], "brevolt-find: 2 more directories could not be read");
  // A work directory itself (first level below a root) is reported the same way.
  const Outcome first = runFind({"--count", tree.path("r/open")}, {"", "", prefix});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.out, "1\n");
}

TEST_F(FindCli, ContainsFindsTheTextInEachEncodingAndBinaryFilesOnlyWithBinary) {
  tree.file("c/utf8.txt", "2026 项目预算 final");
  tree.file("c/gb.txt", "\xCF\xEE\xC4\xBF\xD4\xA4\xCB\xE3");  // GB18030
  // The explicit lengths keep every byte of these literals, including the zero byte in bin.dat,
  // which would otherwise end the string.
  tree.file("c/utf16.txt", std::string("\xFF\xFE\x79\x98\xEE\x76\x84\x98\x97\x7B", 10));  // UTF-16 LE
  tree.file("c/bin.dat", std::string("\x01\x02\0项目预算", 15));
  tree.file("c/other.txt", "nothing");
  // Searching contents must pass over a FIFO without opening it, or the run would block waiting
  // for a writer.
  ASSERT_EQ(::mkfifo(tree.path("c/fifo").c_str(), 0600), 0);  // never opened: no writer would come
  const std::string c = tree.path("c");
  // The same text is found in files of three encodings. The file with control and zero bytes is
  // left out, since binary files are searched only with --binary.
  EXPECT_EQ(sortedLines(runFind({"--contains", "预算", c}).out),
            (std::vector<std::string>{c + "/gb.txt", c + "/utf16.txt", c + "/utf8.txt"}));
  EXPECT_EQ(sortedLines(runFind({"--contains", "预算", "--binary", c}).out),
            (std::vector<std::string>{c + "/bin.dat", c + "/gb.txt", c + "/utf16.txt", c + "/utf8.txt"}));
  // With --invert and "*.txt", only the .txt file not holding the text is listed.
  EXPECT_EQ(runFind({"--contains", "预算", "--invert", "-p", "*.txt", c}).out, c + "/other.txt\n");
  // An empty search text is refused with status 2, and the message names --contains.
  const Outcome empty = runFind({"--contains", "", c});
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("--contains"), std::string::npos) << empty.err;
  // Devices and /proc are walked without a read that blocks.
  EXPECT_EQ(runFind({"--contains", "\x01never\x02", "/dev", "/proc/self"}).out, "");
  // Root can open a mode-0 file, so this case runs only when the mode actually stops the read.
  if (::geteuid() != 0) {
    const std::string closed = tree.file("c/closed.txt", "预算");
    ::chmod(closed.c_str(), 0);
    const Outcome o = runFind({"--contains", "预算", c});
    // An unreadable file is named on standard error and makes the status 1.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("closed.txt"), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace brevolt
