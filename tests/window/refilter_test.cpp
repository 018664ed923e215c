/*
 * Tests the refilter button, which checks the rules on the advanced page and then judges each
 * result row in worker threads, keeping or dropping it. A test adds rows, ticks boxes and fills
 * fields found by their control names, presses the button, and answers the scripted question; the
 * run is over when the caption returns to kRefilter. A before-row hook parks workers at chosen
 * rows behind a shared gate, so cancelling, closing and ticking inversion can happen at a known
 * point in the run. TearDown opens the gate and waits for the run to end before the window is
 * destroyed. Tests with several cases build a fresh MainWindow for each case.
 */
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"
#include "window/form_texts.h"
#include "window/refilter_controller.h"
#include "window/status_bar.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

// The run disables these controls, and its end enables them again whether their boxes are ticked
// or not. formState records their enabled flags in this order; 选择框10 is left out because it stays
// usable during a run.
const char* const kLockedControls[] = {"选择框1", "选择框2", "选择框3", "选择框9",
                                       "分组框2", "分组框3", "分组框4", "分组框5"};

/** Holds workers at chosen rows until the test opens it. */
struct WorkerGate {
  // Atomic because workers poll open and raise waiting on their own threads while the test thread
  // reads and writes them.
  std::atomic<bool> open{false};
  // Raised once each time a worker reaches its hold row, so with one hold row per worker it equals
  // the number of parked workers.
  std::atomic<int> waiting{0};
};

class RefilterTest : public WindowTest {
 protected:
  // The window is not shown here: these tests press buttons with click() and need no exposed
  // window.
  void SetUp() override {
    WindowTest::SetUp();
    window->initWindow({});
  }
  void TearDown() override {
    // A failed check must not leave workers behind the window's back.
    gate.open = true;
    EXPECT_TRUE(waitFor([this] { return !window->refilterController().isRunning(); }));
    WindowTest::TearDown();
  }

  QPushButton* button() { return control<QPushButton>("按钮4"); }
  void press() { button()->click(); }
  // While a run lasts the caption reads kCancel, so its return to kRefilter marks the end.
  bool waitForFinish() { return waitFor([this] { return button()->text() == text::kRefilter; }); }
  StatusBar* status() { return control<StatusBar>("状态条1"); }
  QTabWidget* tabs() { return control<QTabWidget>("高级选择夹1"); }

  // click() toggles, so ticking a box that is already ticked would clear it; the check stops the
  // test there.
  void tick(const char* box) {
    control<QCheckBox>(box)->click();
    ASSERT_TRUE(control<QCheckBox>(box)->isChecked()) << box;
  }
  void usePathRule(const QString& pattern) {
    tick("选择框9");
    control<QLineEdit>("编辑框5")->setText(pattern);
  }

  void addRows(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) window->results().appendRow(t);
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < window->results().rowCount(); ++i) out.push_back(window->results().rowText(i));
    return out;
  }

  /** Every worker waits at the row `position` of each block of `blockRows` rows. */
  void holdWorkersAt(std::size_t blockRows, std::size_t position) {
    // The hook gets each row's number before it is judged. With blockRows 1000 and position 100 it
    // holds at rows 100, 1100, 2100 and so on, and each waiting worker polls the gate once a
    // millisecond.
    window->refilterController().setBeforeRowHook([g = &gate, blockRows, position](std::size_t row) {
      if (row % blockRows != position) return;
      ++g->waiting;
      while (!g->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }

  /** What a refused or cancelled start must leave as it was, in readable form. */
  std::string formState() {
    // One string so that a failed comparison prints every difference: rows, caption, the page and
    // whether page 0 is enabled, status pane 4, and the locked controls' enabled flags.
    std::string s = "rows:";
    for (const std::string& r : rows()) s += " " + r;
    s += "\ncaption: " + button()->text().toStdString();
    s += "\npage: " + std::to_string(tabs()->currentIndex()) + (tabs()->isTabEnabled(0) ? " search-on" : " search-off");
    s += "\npane4: " + status()->paneText(4).toStdString();
    s += "\nenabled:";
    for (const char* name : kLockedControls) s += control(name)->isEnabled() ? " 1" : " 0";
    return s;
  }

  WorkerGate gate;  // outlives the window's runs: TearDown opens it before the window goes
};

TEST_F(RefilterTest, RefusalsShowTheirMessageInOrderAndChangeNothing) {
  struct Case {
    const char* name;
    bool withRows;
    std::function<void()> setUp;
    QString message;
  };
  // The order of the cases follows the order of the checks: with no rows, kNoResults appears even
  // though no rule is ticked either.
  const Case cases[] = {
      // No rows is reported before the missing rule.
      {"no rows", false, [] {}, text::kNoResults},
      {"no rule ticked", true, [] {}, text::kNoRuleChosen},
      {"path rule without text", true, [this] { usePathRule(QString()); }, text::kEmptyPathPattern},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tabs()->setCurrentIndex(1);
    if (c.withRows) addRows({"/b/one.txt", "/a/two.md"});
    c.setUp();
    const std::string before = formState();
    dialogs.acknowledge();
    press();
    EXPECT_EQ(dialogs.texts(), QStringList{c.message});
    EXPECT_EQ(formState(), before);
    EXPECT_FALSE(window->refilterController().isRunning());
    dialogs.clear();
    // A fresh window per case keeps one case's rows and ticked boxes out of the next; the dialogs
    // are reused after clear().
    window = std::make_unique<MainWindow>(dialogs);
    window->initWindow({});
  }
}

TEST_F(RefilterTest, ReversedSizeBoundsResetTheFieldsBeforeThePathCheck) {
  addRows({"/a/one.txt"});
  tick("选择框1");
  // Bounds 10 and 9.5 are reversed, so the size error comes first, both fields are reset to "0",
  // and the empty path text is never reached.
  control<QLineEdit>("编辑框2")->setText(QStringLiteral("10"));
  control<QLineEdit>("编辑框3")->setText(QStringLiteral("9.5"));
  usePathRule(QString());
  dialogs.acknowledge();
  press();
  EXPECT_EQ(dialogs.texts(), QStringList{text::kRefilterSizeError});
  EXPECT_EQ(control<QLineEdit>("编辑框2")->text(), QStringLiteral("0"));
  EXPECT_EQ(control<QLineEdit>("编辑框3")->text(), QStringLiteral("0"));
  EXPECT_EQ(window->focusWidget(), control("编辑框2"));
  EXPECT_EQ(rows(), std::vector<std::string>{"/a/one.txt"});
  EXPECT_EQ(button()->text(), text::kRefilter);
}

TEST_F(RefilterTest, EmptyPathTextTakesTheFocusToItsBox) {
  addRows({"/a/one.txt"});
  usePathRule(QString());
  button()->setFocus();
  dialogs.acknowledge();
  press();
  EXPECT_EQ(dialogs.texts(), QStringList{text::kEmptyPathPattern});
  EXPECT_EQ(window->focusWidget(), control("编辑框5"));
}

TEST_F(RefilterTest, CancelledConfirmationChangesNothing) {
  addRows({"/b/one.txt", "/a/two.md"});
  // Two blanks are a text, so the checks pass, the question comes, and No leaves the form as
  // formState recorded it.
  usePathRule(QStringLiteral("  "));  // blanks are a text, so the question comes
  tabs()->setCurrentIndex(1);
  const std::string before = formState();
  dialogs.answer(false);
  press();
  EXPECT_EQ(dialogs.texts(), QStringList{text::kRefilterQuestion});
  EXPECT_EQ(formState(), before);
  EXPECT_FALSE(window->refilterController().isRunning());
}

TEST_F(RefilterTest, PathRuleKeepsMatchingRowsInTheirOrderOrInvertedTheOthers) {
  // With *.txt, Notes.TXT matches though its case differs, while txt/readme and b.txt.bak do not,
  // because neither ends in .txt.
  const std::vector<std::string> all = {"/data/Notes.TXT", "/data/a.md",     "/nowhere/x.txt",
                                        "/data/txt/readme", "/data/b.txt.bak", "/data/c.txt"};
  struct Case {
    bool invert;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {false, {"/data/Notes.TXT", "/nowhere/x.txt", "/data/c.txt"}},
      {true, {"/data/a.md", "/data/txt/readme", "/data/b.txt.bak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.invert ? "inverted" : "plain");
    // Unsorted keeps the rows in the order they were added, so the kept rows can be compared in
    // that order.
    window->results().setSortMode(SortMode::Unsorted);
    addRows(all);
    usePathRule(QStringLiteral("*.txt"));
    if (c.invert) tick("选择框10");
    dialogs.answer(true);
    press();
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(rows(), c.kept);
    // Status pane 1 shows how many rows are left after the run.
    EXPECT_EQ(status()->paneText(1), QString::number(c.kept.size()));
    window = std::make_unique<MainWindow>(dialogs);
    window->initWindow({});
  }
}

TEST_F(RefilterTest, RunningStateThenFinishRestoresEveryControlAndRunsAgain) {
  addRows({"/d/one.txt", "/d/two.md", "/d/three.txt"});
  usePathRule(QStringLiteral("*.txt"));
  tabs()->setCurrentIndex(1);
  dialogs.answer(true);
  press();

  EXPECT_EQ(button()->text(), text::kCancel);
  // During a run the tabs switch to page 2 and page 0 is disabled, and they return to page 0 at
  // the end.
  EXPECT_EQ(tabs()->currentIndex(), 2);
  EXPECT_FALSE(tabs()->isTabEnabled(0));
  for (const char* name : kLockedControls) EXPECT_FALSE(control(name)->isEnabled()) << name;
  EXPECT_TRUE(control("选择框10")->isEnabled());
  EXPECT_EQ(status()->paneText(4), text::kRefiltering);
  EXPECT_TRUE(window->refilterController().isRunning());

  ASSERT_TRUE(waitForFinish());
  EXPECT_EQ(tabs()->currentIndex(), 0);
  EXPECT_TRUE(tabs()->isTabEnabled(0));
  EXPECT_EQ(status()->paneText(4), text::kRefilterDone);
  EXPECT_EQ(status()->paneText(1), QStringLiteral("2"));
  const QString elapsed = status()->paneText(3);
  ASSERT_TRUE(elapsed.endsWith(text::kMilliseconds)) << elapsed.toStdString();
  bool numeric = false;
  // Pane 3 ends with the millisecond unit; removing the unit's translated length must leave a
  // whole number.
  elapsed.chopped(text::kMilliseconds.translated().size()).toLongLong(&numeric);
  EXPECT_TRUE(numeric) << elapsed.toStdString();
  // Enabled even where the box is clear (size, attributes, time).
  for (const char* name : kLockedControls) EXPECT_TRUE(control(name)->isEnabled()) << name;
  EXPECT_FALSE(window->refilterController().isRunning());

  // The second run judges only the two rows left by the first, and *three* keeps one.
  control<QLineEdit>("编辑框5")->setText(QStringLiteral("*three*"));
  dialogs.answer(true);
  press();
  ASSERT_TRUE(waitForFinish());
  EXPECT_EQ(rows(), std::vector<std::string>{"/d/three.txt"});
  EXPECT_EQ(status()->paneText(1), QStringLiteral("1"));
}

TEST_F(RefilterTest, CancelKeepsUnexaminedRowsAndTheCloseGuardFollowsTheStopRequest) {
  // 20,000 rows: twenty workers of 1,000 rows each, held after judging 100 rows apiece.
  constexpr std::size_t kRows = 20000, kPerWorker = 1000, kJudged = 100;
  window->results().setSortMode(SortMode::Unsorted);
  std::vector<std::string> all;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kRows; ++i) {
    all.push_back("/big/f" + std::to_string(i) + (i % 2 == 0 ? ".txt" : ".dat"));
    // In each block of 1,000 rows, rows 0 to 99 are judged and only the even .txt ones stay; rows
    // 100 to 999 are never judged and come back. That is 20 × 50 + 20 × 900 = 19,000.
    if (i % kPerWorker >= kJudged || i % 2 == 0) expected.push_back(all.back());
  }
  addRows(all);
  usePathRule(QStringLiteral("*.txt"));
  holdWorkersAt(kPerWorker, kJudged);
  dialogs.answer(true);
  press();
  // All twenty workers are parked before any cancel, so the split between judged and unjudged rows
  // is exact.
  ASSERT_TRUE(waitFor([this] { return gate.waiting.load() == 20; }));

  dialogs.acknowledge();
  // With a run going and no stop asked, closing is refused and a message says why.
  EXPECT_FALSE(window->canCloseWindow());
  EXPECT_EQ(dialogs.texts().back(), text::kCloseDuringRefilter);

  press();  // "取消": no question
  EXPECT_TRUE(window->refilterController().stopRequested());
  // Once a stop is requested the window may close, even though the workers have not ended yet.
  EXPECT_TRUE(window->canCloseWindow());
  EXPECT_EQ(button()->text(), text::kCancel);  // still ending

  gate.open = true;
  ASSERT_TRUE(waitForFinish());
  EXPECT_EQ(status()->paneText(4), text::kRefilterDone);
  EXPECT_EQ(status()->paneText(1), QString::number(expected.size()));
  std::vector<std::string> got = rows();
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);  // 1,000 accepted + 18,000 put back
  // The stop request is cleared at the end, so the next run does not start already stopped.
  EXPECT_FALSE(window->refilterController().stopRequested());
}

TEST_F(RefilterTest, CancelWithAMillionRowsToPutBackIsPromptAndLosesNone) {
  // A sorted list of 1,000,000 rows; the workers are held after 100 rows each, so nearly
  // every row comes back through the queue when the run is cancelled.
  constexpr std::size_t kRows = 1000000, kPerWorker = kRows / 20, kJudged = 100;
  RowBatch batch;
  // The remainder by 977 spreads the rows over 977 folders, so sorted order differs from the order
  // they were added.
  for (std::size_t i = 0; i < kRows; ++i) batch.add("/big/d" + std::to_string(i % 977) + "/f" + std::to_string(i) + ".dat");
  window->results().model()->appendRows(batch);
  usePathRule(QStringLiteral("*.txt"));
  holdWorkersAt(kPerWorker, kJudged);
  dialogs.answer(true);
  press();
  ASSERT_TRUE(waitFor([this] { return gate.waiting.load() == 20; }));

  QElapsedTimer clock;
  clock.start();
  press();  // "取消"
  gate.open = true;
  ASSERT_TRUE(waitForFinish());
  // Generous for a loaded machine: placing the rows one sorted slice at a time took seconds.
  EXPECT_LT(clock.elapsed(), 1500);
  EXPECT_EQ(status()->paneText(1), QString::number(kRows - 20 * kJudged));
  EXPECT_EQ(window->results().rowCount(), static_cast<std::int64_t>(kRows - 20 * kJudged));
  EXPECT_TRUE(tabs()->isTabEnabled(0));
  // The list finishes its sorting off the window thread and shows every row in order.
  ResultModel* model = window->results().model();
  ASSERT_TRUE(waitFor([model] { return model->allShown(); }));
  ASSERT_EQ(model->shownCount(), static_cast<std::int64_t>(kRows - 20 * kJudged));
  // Every 997th neighbouring pair is checked, not all 998,000, to keep the check short.
  for (std::int64_t i = 1; i < model->shownCount(); i += 997) {
    ASSERT_LE(compareRowTexts(model->rowText(i - 1), model->rowText(i)), 0) << i;
  }
}

TEST_F(RefilterTest, InversionTickedDuringTheRunAppliesFromTheNextRow) {
  constexpr std::size_t kRows = 200, kBefore = 100;
  window->results().setSortMode(SortMode::Unsorted);
  std::vector<std::string> all;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kRows; ++i) {
    const bool txt = i % 3 == 0;
    all.push_back("/inv/f" + std::to_string(i) + (txt ? ".txt" : ".dat"));
    // Rows 0 to 99 are judged plainly and keep .txt; from row 100 on the judgment is inverted. Row
    // 0 (.txt) stays, row 101 (.dat) stays, row 102 (.txt) goes.
    if (txt == (i < kBefore)) expected.push_back(all.back());
  }
  addRows(all);
  usePathRule(QStringLiteral("*.txt"));
  // With blockRows equal to the row count, only row 100 matches, so a single worker is held once.
  holdWorkersAt(kRows, kBefore);
  dialogs.answer(true);
  press();
  ASSERT_TRUE(waitFor([this] { return gate.waiting.load() == 1; }));
  auto* invert = control<QCheckBox>("选择框10");
  ASSERT_TRUE(invert->isEnabled());
  // Clicked while the worker is parked before row 100, so the change takes effect exactly from
  // that row.
  invert->click();
  gate.open = true;
  ASSERT_TRUE(waitForFinish());
  EXPECT_EQ(rows(), expected);
}

TEST_F(RefilterTest, SizeRuleJudgesFilesOnDiskAndVanishedOnesFail) {
  TempTree tree;
  const std::string small = tree.file("small.bin", "x");
  const std::string middle = tree.file("middle.bin", "12345");
  // Sizes are 1, 5 and 100 bytes against bounds 2 and 50, so only the 5-byte file is within them.
  const std::string large = tree.file("large.bin", std::string(100, 'z'));
  // Never created: a row for a missing file fails the size rule, so it goes when plain and stays
  // when inverted.
  const std::string gone = tree.path("gone.bin");
  struct Case {
    bool invert;
    std::vector<std::string> kept;
  };
  const Case cases[] = {{false, {middle}}, {true, {small, large, gone}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.invert ? "inverted" : "plain");
    window->results().setSortMode(SortMode::Unsorted);
    addRows({small, middle, large, gone});
    tick("选择框1");
    control<QLineEdit>("编辑框2")->setText(QStringLiteral("2"));
    control<QLineEdit>("编辑框3")->setText(QStringLiteral("50"));
    if (c.invert) tick("选择框10");
    dialogs.answer(true);
    press();
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(rows(), c.kept);
    window = std::make_unique<MainWindow>(dialogs);
    window->initWindow({});
  }
}

}  // namespace
}  // namespace brevolt::testing
