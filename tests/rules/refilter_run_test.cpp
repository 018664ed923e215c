/*
 * Tests the parallel re-filter that re-judges the rows of a stored result list against the current
 * rules and queues the rows that pass. Helpers build a row snapshot from plain strings, run a
 * RefilterRun until its finish callback fires, and flatten the queue back into strings, so each
 * test compares lists of paths. The cases cover how rows are split among workers and the order of
 * the rule checks. They also cover output order with one worker, stops before and during a run,
 * rule changes read while workers run, a single finish call, and row facts carried through to the
 * output.
 */
#include "rules/refilter_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "results/result_store.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

using Rows = std::vector<std::string>;

// Builds the input in the given order: an unsorted store keeps rows as appended, so snapshot row i
// is rows[i], which the tests that stop or switch at a row index rely on.
RowSnapshot snapshotOf(const Rows& rows) {
  ResultStore store(SortMode::Unsorted);
  for (const auto& row : rows) store.appendRow(row);
  return store.snapshot();
}

// Flattens the queued batches in the order takeAll hands them out, row by row, so with one worker
// the result is the order in which rows were queued.
Rows drain(RowQueue& queue) {
  Rows rows;
  for (const RowBatch& batch : queue.takeAll()) {
    for (std::size_t i = 0; i < batch.size(); ++i) rows.emplace_back(batch.row(i));
  }
  return rows;
}

// Returns a sorted copy so that the output of several workers can be compared without regard to
// order.
Rows sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Mirrors the *.txt path rule when building expected lists: the last four characters are
// lower-cased, so "/a/B.TXT" counts and "/dir.txt/file" does not, and a path shorter than four
// characters never counts.
bool endsWithTxt(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".txt";
}

// Size and date windows wide enough for any file and an attribute word of zero, so only the rules
// switched on in the mirror decide.
RuleSnapshot openSnapshot() {
  RuleSnapshot snapshot;
  snapshot.minSize = 0;
  snapshot.maxSize = 9999999999;
  snapshot.attrMask = 0;
  snapshot.dateFrom = kEarliestDateTime;
  snapshot.dateTo = kLatestDay;
  return snapshot;
}

/** "/data/<i>.txt" or "/data/<i>.log", names out of sorted order. */
Rows numberedRows(std::size_t count, std::size_t txtEvery) {
  Rows rows;
  for (std::size_t i = 0; i < count; ++i) {
    // Scatters the names: with count 499, row 1 gets 7919 % 999 = 926 and becomes
    // "/data/926-1.log". The "-i" suffix keeps every row distinct even when two names collide.
    // Rows 0, txtEvery, 2·txtEvery and so on end in .txt, which gives (count + txtEvery - 1) /
    // txtEvery .txt rows.
    const std::size_t name = (i * 7919) % (count * 2 + 1);
    rows.push_back("/data/" + std::to_string(name) + "-" + std::to_string(i) + (i % txtEvery == 0 ? ".txt" : ".log"));
  }
  return rows;
}

struct Outcome {
  Rows rows;              // in the order they reached the queue
  // Rows the run returned unjudged because a stop came before they were examined, as
  // unexaminedPutBack reports.
  std::size_t putBack = 0;
  // How many times the finish callback ran; the tests expect exactly one.
  int finishedCalls = 0;
  // Rows already in the queue when the finish callback ran, which shows everything was queued
  // before the finish was signalled.
  std::size_t rowsQueuedAtFinish = 0;
};

/**
 * Runs a re-filter to its end. prepare may set a hook or stop the run before start;
 * beforeEnd runs once the run has finished, while it still exists.
 */
Outcome runToEnd(const Rows& rows, const RuleSnapshot& snapshot, const RuleMirror& mirror,
                 const std::function<void(RefilterRun&)>& prepare = {},
                 const std::function<void()>& beforeEnd = {}) {
  // The queue outlives the run, so rows can be drained after the run is destroyed at the end of
  // the inner block.
  RowQueue queue;
  std::atomic<int> calls{0};
  std::atomic<std::size_t> queuedAtFinish{0};
  std::promise<void> done;
  Rows collected;
  Outcome outcome;
  {
    // Values written by the finish callback are atomic so the test thread can read them once the
    // promise is ready.
    RefilterRun run(snapshotOf(rows), snapshot, mirror, queue, [&] {
      // Everything must be queued by now; count it without disturbing the order.
      std::size_t queued = 0;
      auto batches = queue.takeAll();
      for (const auto& batch : batches) queued += batch.size();
      queuedAtFinish = queued;
      for (auto& batch : batches) queue.push(std::move(batch));
      // Only the first call fulfils the promise, because a second set_value would throw; any later
      // call still shows up in calls.
      if (calls.fetch_add(1) == 0) done.set_value();
    });
    if (prepare) prepare(run);
    run.start();
    // Waits up to two minutes for the first finish call; if it times out, the failure is recorded
    // and leaving the block still destroys the run.
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
    outcome.putBack = run.unexaminedPutBack();
    EXPECT_TRUE(run.finished());
    if (beforeEnd) beforeEnd();
  }
  // Drained only after the run is destroyed, so rows queued during destruction are included too.
  outcome.rows = drain(queue);
  outcome.finishedCalls = calls.load();
  outcome.rowsQueuedAtFinish = queuedAtFinish.load();
  return outcome;
}

TEST(RefilterRanges, FollowsTheWorkerTable) {
  // Builds a table of ranges: workers − 1 ranges of share rows each, starting at share·i, then a
  // last range of lastCount rows.
  auto equalShares = [](std::size_t workers, std::size_t share, std::size_t lastCount) {
    std::vector<RefilterRange> ranges;
    for (std::size_t i = 0; i + 1 < workers; ++i) ranges.push_back({share * i, share});
    ranges.push_back({share * (workers - 1), lastCount});
    return ranges;
  };
  // Read from the cases: fewer than 500 rows use one worker, 500 to 4999 use five, 5003 and 9999
  // use ten, and 10000 or more use twenty. Each range but the last gets rows / workers, and the
  // last takes the remainder. So 523 rows give a share of 104 and a last range of 523 − 4·104 =
  // 107 starting at 416. Zero rows still give one empty range.
  const struct {
    std::size_t rows;
    std::vector<RefilterRange> expected;
  } cases[] = {
      {0, {{0, 0}}},
      {1, {{0, 1}}},
      {499, {{0, 499}}},
      {500, equalShares(5, 100, 100)},
      {523, equalShares(5, 104, 107)},
      {4999, equalShares(5, 999, 1003)},
      {5003, equalShares(10, 500, 503)},
      {9999, equalShares(10, 999, 1008)},
      {10000, equalShares(20, 500, 500)},
      {1000019, equalShares(20, 50000, 50019)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refilterRanges(c.rows), c.expected) << c.rows << " rows";
    // The worker count must equal the number of ranges.
    EXPECT_EQ(refilterWorkerCount(c.rows), c.expected.size()) << c.rows << " rows";
  }
  EXPECT_EQ(refilterRanges(523).back(), (RefilterRange{416, 107}));
  EXPECT_EQ(refilterRanges(5003).back(), (RefilterRange{4500, 503}));
}

TEST(RefilterAccepts, SharedRulesComeFirstThenThePathRule) {
  testing::TempTree tree;
  const std::string tenBytes = tree.file("notes.txt", "0123456789");
  const std::string gone = tree.path("gone.txt");
  // The same name stored decomposed (as some systems write it) and composed.
  const std::string decomposed = tree.path("U\u0308ni\u0308c\u00F8de\u0301.txt");
  const std::string composed = tree.path("\u00DCn\u00EFc\u00F8d\u00E9.txt");
  RuleSnapshot snapshot = openSnapshot();
  RuleMirror mirror;
  mirror.setPathPattern("*.TXT");

  const struct {
    const std::string* path;
    bool sizeRule;
    std::int64_t minSize, maxSize;
    bool pathRule;
    const char* pattern;
    bool expected;
  } cases[] = {
      {&tenBytes, false, 0, 0, false, "*", true},          // nothing on: accepted
      {&gone, false, 0, 0, false, "*", true},              // not even looked at
      {&tenBytes, true, 10, 10, false, "*", true},         // bounds inclusive
      {&tenBytes, true, 11, 20, false, "*", false},
      {&gone, true, 0, 100, false, "*", false},            // size -1 fails the size rule
      {&tenBytes, true, 0, 100, true, "*.TXT", true},      // case ignored
      {&tenBytes, true, 0, 100, true, "*.log", false},     // path rule after a passing size
      {&tenBytes, true, 11, 20, true, "*.txt", false},     // size rejects before the path
      {&gone, false, 0, 0, true, "*/gone.txt", true},      // whole path; file not needed
      {&gone, false, 0, 0, true, "gone.txt", false},       // not just the name
      {&decomposed, false, 0, 0, true, "*/\u00DCn\u00EFc\u00F8d\u00E9.*", true},  // typed composed
      {&composed, false, 0, 0, true, "*/U\u0308ni\u0308*", true},  // typed decomposed
      {&decomposed, false, 0, 0, true, "*/U*", false},     // "U" is not "Ü"
  };
  // The snapshot and mirror are reused: each case overwrites both size bounds, both rule switches
  // and the pattern before judging.
  for (const auto& c : cases) {
    snapshot.minSize = c.minSize;
    snapshot.maxSize = c.maxSize;
    mirror.sizeRuleOn = c.sizeRule;
    mirror.pathRuleOn = c.pathRule;
    mirror.setPathPattern(c.pattern);
    EXPECT_EQ(refilterAccepts(*c.path, snapshot, mirror), c.expected)
        << *c.path << " size " << c.sizeRule << " [" << c.minSize << "," << c.maxSize << "] path " << c.pathRule
        << " " << c.pattern;
  }
}

TEST(RefilterRun, OneWorkerKeepsTheRowOrder) {
  // 499 rows stay below the 500-row threshold, so a single worker judges them; the output must be
  // the .txt rows in input order, with nothing put back.
  const Rows rows = numberedRows(499, 3);
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");

  Rows expected;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(expected), endsWithTxt);
  const Outcome outcome = runToEnd(rows, openSnapshot(), mirror);
  EXPECT_EQ(outcome.rows, expected);
  EXPECT_EQ(outcome.putBack, 0u);
}

TEST(RefilterRun, PathRuleKeepsTxtInAnyCaseAndInvertedTheOthers) {
  // Six of these ten end in .txt in some letter case: the first three, "/a/.txt", the one with a
  // space, and the last. "/a/txt", ".txt.bak", ".tx" and the folder named dir.txt do not.
  const Rows base = {"/a/b.txt", "/a/B.TXT", "/a/c.Txt", "/a/txt", "/a/b.txt.bak", "/a/d.tx",
                     "/dir.txt/file", "/a/.txt", "/a/x y.tXt", "/a/\xE4\xB8\xAD.TXT"};
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");

  // Once with one worker, once repeated so that five workers share the rows.
  for (const std::size_t copies : {std::size_t{1}, std::size_t{60}}) {
    Rows rows;
    for (std::size_t k = 0; k < copies; ++k) {
      // A distinct prefix per copy keeps every row's ending.
      for (const auto& row : base) rows.push_back("/" + std::to_string(k) + row);
    }
    Rows kept, others;
    for (const auto& row : rows) (endsWithTxt(row) ? kept : others).push_back(row);
    ASSERT_EQ(kept.size(), 6 * copies);

    for (const bool invert : {false, true}) {
      mirror.invert = invert;
      const Outcome outcome = runToEnd(rows, openSnapshot(), mirror);
      // Sorted because with 600 rows five workers share the work; inverting must yield exactly the
      // four non-matching rows of each copy.
      EXPECT_EQ(sorted(outcome.rows), sorted(invert ? others : kept)) << copies << " copies, invert " << invert;
    }
  }
}

TEST(RefilterRun, VanishedFileStaysUnderThePathRuleAlone) {
  testing::TempTree tree;
  const Rows rows = {tree.file("here.txt", "x"), tree.path("vanished.txt"), tree.path("vanished.log")};
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");
  // The path rule alone keeps vanished.txt by its name and drops vanished.log, so no file needs to
  // exist.
  EXPECT_EQ(runToEnd(rows, openSnapshot(), mirror).rows, (Rows{rows[0], rows[1]}));

  // The size rule does look at the file, and a vanished one has no size.
  mirror.sizeRuleOn = true;
  EXPECT_EQ(runToEnd(rows, openSnapshot(), mirror).rows, (Rows{rows[0]}));
}

TEST(RefilterRun, StopBeforeStartPutsEveryRowBackUnjudged) {
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  // A pattern nothing matches: any judged row would be rejected, so every row in the output must
  // have been put back.
  mirror.setPathPattern("*.nothing");
  for (const std::size_t count : {std::size_t{300}, std::size_t{12345}}) {
    const Rows rows = numberedRows(count, 2);
    const Outcome outcome = runToEnd(rows, openSnapshot(), mirror, [](RefilterRun& run) { run.requestStop(); });
    EXPECT_EQ(outcome.putBack, count);
    // 300 rows run on one worker and keep their order; 12345 rows are split among twenty workers,
    // so only the sets are compared.
    if (count < 500) {
      EXPECT_EQ(outcome.rows, rows);
    } else {
      EXPECT_EQ(sorted(outcome.rows), sorted(rows));
    }
  }
}

TEST(RefilterRun, StopHalfwayKeepsAcceptedRowsAndEveryUnexaminedRow) {
  const Rows rows = numberedRows(400, 2);
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");

  const Outcome outcome = runToEnd(rows, openSnapshot(), mirror, [](RefilterRun& run) {
    // The hook runs before row 250 is judged, so rows 0..249 are filtered, and the 150 rows from
    // 250 onward follow them unjudged and in order.
    run.setBeforeRowHook([&run](std::size_t row) {
      if (row == 250) run.requestStop();
    });
  });
  Rows expected;
  std::copy_if(rows.begin(), rows.begin() + 250, std::back_inserter(expected), endsWithTxt);
  expected.insert(expected.end(), rows.begin() + 250, rows.end());
  EXPECT_EQ(outcome.rows, expected);
  EXPECT_EQ(outcome.putBack, 150u);
}

TEST(RefilterRun, StopMidwayOnManyWorkersLosesAndRepeatsNoRow) {
  // Every row is judged or put back: with only rejected rows the output is exactly the
  // put-back part; with a mix, every accepted row is there as well.
  const std::size_t count = 60000;
  for (const std::size_t txtEvery : {count + 1, std::size_t{4}}) {
    const Rows rows = numberedRows(count, txtEvery);
    RuleMirror mirror;
    mirror.pathRuleOn = true;
    mirror.setPathPattern("*.txt");
    // Counts hook calls across all twenty workers; the call that finds 30000 earlier calls stops
    // the run, wherever each worker stands in its range.
    std::atomic<std::size_t> seen{0};
    const Outcome outcome = runToEnd(rows, openSnapshot(), mirror, [&](RefilterRun& run) {
      run.setBeforeRowHook([&run, &seen, count](std::size_t) {
        if (seen.fetch_add(1) == count / 2) run.requestStop();
      });
    });

    const std::set<std::string> distinct(outcome.rows.begin(), outcome.rows.end());
    EXPECT_EQ(distinct.size(), outcome.rows.size()) << "a row came back twice";
    const std::set<std::string> input(rows.begin(), rows.end());
    EXPECT_TRUE(std::includes(input.begin(), input.end(), distinct.begin(), distinct.end()));
    // The stop came at about half the rows: at least the stopping row, at most half plus
    // one row in flight per worker went back.
    EXPECT_GE(outcome.putBack, 1u);
    // With 60000 rows this bound is 60000 − 30000 + 20 = 30020.
    EXPECT_LE(outcome.putBack, count - count / 2 + 20);

    std::size_t txtTotal = 0, txtOut = 0;
    // Every .txt row must be in the output: a judged one was accepted, and one not yet reached was
    // put back.
    for (const auto& row : rows) txtTotal += endsWithTxt(row);
    for (const auto& row : outcome.rows) txtOut += endsWithTxt(row);
    EXPECT_EQ(txtOut, txtTotal) << "an accepted row is missing";
    const std::size_t logOut = outcome.rows.size() - txtOut;
    if (txtTotal == 0) {
      EXPECT_EQ(logOut, outcome.putBack) << "a put-back row is missing";
    } else {
      // A .log row reaches the output only by being put back, so logOut ≤ putBack; put-back rows
      // are either .log or .txt, so putBack ≤ logOut + txtTotal.
      EXPECT_LE(logOut, outcome.putBack);
      EXPECT_GE(logOut + txtTotal, outcome.putBack);
    }
  }
}

TEST(RefilterRun, InversionIsReadAtEveryRow) {
  const Rows rows = numberedRows(200, 2);
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");
  const Outcome outcome = runToEnd(rows, openSnapshot(), mirror, [&mirror](RefilterRun& run) {
    // The hook flips invert just before row 120 is judged; with 200 rows on one worker, rows
    // 0..119 keep .txt and rows 120..199 keep the others, in order.
    run.setBeforeRowHook([&mirror](std::size_t row) {
      if (row == 120) mirror.invert = true;
    });
  });
  Rows expected;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (endsWithTxt(rows[i]) == (i < 120)) expected.push_back(rows[i]);
  }
  EXPECT_EQ(outcome.rows, expected);
}

TEST(RefilterRun, PathPatternChangeReachesARunningWorker) {
  const Rows rows = numberedRows(450, 2);
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");
  const Outcome outcome = runToEnd(rows, openSnapshot(), mirror, [&mirror](RefilterRun& run) {
    // Switches the pattern before row 10; only the last 100 of the 450 rows are checked, by which
    // point the worker must be using *.log.
    run.setBeforeRowHook([&mirror](std::size_t row) {
      if (row == 10) mirror.setPathPattern("*.log");
    });
  });
  // Workers take a fresh copy of the pattern every few hundred rows, not once per run.
  const Rows tail(rows.end() - 100, rows.end());
  Rows tailOut, expectedTail;
  const std::set<std::string> tailRows(tail.begin(), tail.end());
  for (const auto& row : tail) {
    if (!endsWithTxt(row)) expectedTail.push_back(row);
  }
  // Collected in output order, so the comparison with the input-ordered expectation also checks
  // their order.
  for (const auto& row : outcome.rows) {
    if (tailRows.count(row)) tailOut.push_back(row);
  }
  EXPECT_EQ(tailOut, expectedTail);
}

TEST(RefilterRun, ReversedDateWindowKeepsNothingOrInvertedEverything) {
  testing::TempTree tree;
  tree.file("old.txt", "a");
  tree.setTimes("old.txt", 1000000000);  // 2001-09-09
  const Rows rows = {tree.path("old.txt"), tree.file("new.txt", "b"), tree.path("vanished.txt")};
  RuleSnapshot snapshot = openSnapshot();
  // From lies after to, so the window holds no day: every row is rejected, the vanished one
  // included, and inversion returns all three in input order.
  snapshot.dateFrom = toDateTime({2030, 1, 2});
  snapshot.dateTo = toDateTime({2000, 1, 1});
  RuleMirror mirror;
  mirror.timeRuleOn = true;
  mirror.timeKind = TimeKind::Modified;

  EXPECT_TRUE(runToEnd(rows, snapshot, mirror).rows.empty());
  mirror.invert = true;
  EXPECT_EQ(runToEnd(rows, snapshot, mirror).rows, rows);
  // The window the right way round keeps both files, which shows the rule really looks.
  std::swap(snapshot.dateFrom, snapshot.dateTo);
  mirror.invert = false;
  // The vanished row stays out even of the right-way window, since its date comes before the
  // window's first day.
  EXPECT_EQ(runToEnd(rows, snapshot, mirror).rows, (Rows{rows[0], rows[1]}));
}

TEST(RefilterRun, FinishesExactlyOnceAfterEveryRowIsQueued) {
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{499}, std::size_t{20011}}) {
    for (const bool stopFirst : {false, true}) {
      const Rows rows = numberedRows(count, 3);
      const Outcome outcome = runToEnd(rows, openSnapshot(), mirror, [stopFirst](RefilterRun& run) {
        if (stopFirst) run.requestStop();
      });
      // Stopped first, every row comes back unjudged; otherwise only the .txt rows pass, (count +
      // 2) / 3 of them. So 20011 rows give 6671, and 0 rows give none but still one finish call.
      const std::size_t expected = stopFirst ? count : (count + 2) / 3;
      EXPECT_EQ(outcome.finishedCalls, 1) << count << " rows";
      EXPECT_EQ(outcome.rowsQueuedAtFinish, expected) << count << " rows, stop first " << stopFirst;
      EXPECT_EQ(outcome.rows.size(), expected);
    }
  }
}

TEST(RefilterRun, DestroyingAStartedRunStopsItWithoutLosingRows) {
  const Rows rows = numberedRows(50000, 5);
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");
  RowQueue queue;
  std::atomic<int> calls{0};
  {
    // The callback only counts, so nothing waits for the finish; leaving the block destroys the
    // run right after start.
    RefilterRun run(snapshotOf(rows), openSnapshot(), mirror, queue, [&calls] { calls.fetch_add(1); });
    run.start();
  }
  // Must already be 1 when the destructor returns: destruction stops the workers and still signals
  // the finish once.
  EXPECT_EQ(calls.load(), 1);
  const Rows out = drain(queue);
  EXPECT_EQ(std::set<std::string>(out.begin(), out.end()).size(), out.size());
  // Every fifth of the 50000 rows is .txt. All 10000 appear, whether accepted or put back, while
  // .log rows appear only if put back.
  EXPECT_EQ(std::count_if(out.begin(), out.end(), endsWithTxt), 10000);
}

TEST(RefilterRun, ContentRuleOnImportedRowsWithSizeAndInversion) {
  testing::TempTree tree;
  // Rows as an imported list holds them: files of the disk, and what is gone or no file.
  const std::string gbOrder = tree.file("gb.txt", "\xB6\xA9\xB5\xA5 4711");  // "订单 4711" in GB18030
  const std::string utf8Order = tree.file("u8.log", "订单 4711, shipped");
  const std::string bigOrder = tree.file("big.txt", std::string(5000, '-') + "订单");
  const std::string other = tree.file("other.txt", "nothing here");
  const std::string binary = tree.file("bin.dat", std::string("\x7F" "ELF\0订单", 11));
  const std::string gone = tree.path("gone.txt");
  // The folder root is a row too; it and the missing file never match the content rule.
  const Rows rows = {gbOrder, utf8Order, bigOrder, other, binary, gone, tree.root()};
  RuleSnapshot snapshot = openSnapshot();
  snapshot.maxSize = 1000;
  RuleMirror mirror;
  mirror.contentRuleOn = true;
  mirror.setContentText("订单");
  // other.txt lacks the text, and bin.dat is not matched while wholeBinary is off.
  EXPECT_EQ(sorted(runToEnd(rows, snapshot, mirror).rows), sorted({gbOrder, utf8Order, bigOrder}));
  mirror.sizeRuleOn = true;  // the size rule and the content rule both apply
  // big.txt holds over 5000 bytes, above maxSize 1000, so only the two small matches remain.
  EXPECT_EQ(sorted(runToEnd(rows, snapshot, mirror).rows), sorted({gbOrder, utf8Order}));
  mirror.invert = true;
  // Inversion keeps exactly the five rows the previous run rejected.
  EXPECT_EQ(sorted(runToEnd(rows, snapshot, mirror).rows), sorted({bigOrder, other, binary, gone, tree.root()}));
  mirror.invert = false;
  mirror.sizeRuleOn = false;
  mirror.wholeBinary = true;
  // With wholeBinary on, bin.dat matches as well; the size rule is off again, so big.txt is back.
  EXPECT_EQ(sorted(runToEnd(rows, snapshot, mirror).rows), sorted({gbOrder, utf8Order, bigOrder, binary}));
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");
  // Adding the path rule drops u8.log and bin.dat.
  EXPECT_EQ(sorted(runToEnd(rows, snapshot, mirror).rows), sorted({gbOrder, bigOrder}));
}

TEST(RefilterRun, AStopInsideAHugeFilePutsItsRowBack) {
  testing::TempTree tree;
  // A file of 64 << 30 bytes that never contains the text keeps the worker reading until the stop
  // arrives.
  const std::string huge = tree.sparseFile("huge", std::int64_t{64} << 30);
  RuleMirror mirror;
  mirror.contentRuleOn = true;
  mirror.wholeBinary = true;
  mirror.setContentText("never there");
  // The stopper is joined while the run still exists: it must never outlive it.
  std::thread stopper;
  const Outcome outcome = runToEnd(
      {huge}, openSnapshot(), mirror,
      [&stopper](RefilterRun& run) {
        stopper = std::thread([&run] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          run.requestStop();
        });
      },
      [&stopper] { stopper.join(); });
  // The row was being read when the stop came: it stays in the list, unjudged.
  EXPECT_EQ(outcome.rows, Rows{huge});
  EXPECT_EQ(outcome.putBack, 1u);
}

}  // namespace
}  // namespace brevolt

namespace brevolt {
namespace {

TEST(RefilterRun, KeptRowsCarryTheFactsTheListKnew) {
  ResultStore store(SortMode::Unsorted);
  RowBatch batch;
  for (int i = 0; i < 1000; ++i) {
    const std::string row = "/data/" + std::to_string(i) + (i % 2 == 0 ? ".txt" : ".log");
    // Only some rows' facts are known; the others stay unknown on the way out.
    if (i % 4 == 0) {
      // Row i, for every fourth row, carries size i and modification time i·1000 ns.
      batch.add(row, RowFacts{i, std::int64_t{i} * 1000});
    } else {
      batch.add(row);
    }
  }
  store.appendRows(batch);
  RuleMirror mirror;
  mirror.pathRuleOn = true;
  mirror.setPathPattern("*.txt");
  RowQueue queue;
  std::promise<void> done;
  {
    // The callback sets the promise directly, so a second finish call would throw here.
    RefilterRun run(store.snapshot(), openSnapshot(), mirror, queue, [&done] { done.set_value(); });
    run.start();
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
  }
  std::size_t rows = 0;
  for (const RowBatch& out : queue.takeAll()) {
    for (std::size_t i = 0; i < out.size(); ++i, ++rows) {
      const std::string row(out.row(i));
      // Skips the six characters of "/data/"; stoi stops at the dot, so "/data/12.txt" gives 12.
      const int n = std::stoi(row.substr(6));
      ASSERT_EQ(n % 2, 0) << row;
      // Only even rows are kept; those divisible by four carry the facts stored with them, and the
      // rest report unknown facts.
      if (n % 4 == 0) {
        EXPECT_EQ(out.facts(i).size, n) << row;
        EXPECT_EQ(out.facts(i).mtimeNs, std::int64_t{n} * 1000) << row;
      } else {
        EXPECT_FALSE(out.facts(i).known()) << row;
      }
    }
  }
  // Half of the 1000 rows end in .txt.
  EXPECT_EQ(rows, 500u);
}

}  // namespace
}  // namespace brevolt
