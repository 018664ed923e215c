/*
 * Drives the main window's search end to end: each test builds a small tree in a temporary
 * directory, names it as the only root in 编辑框1, presses 按钮2 and then processes events until the
 * button's text returns to text::kSearch before comparing the result rows and status panes. Checks
 * made right after press see the running state instead: the button reads text::kStop and tab 1 of
 * 高级选择夹1 and 分组框1 are disabled. Every box the window shows is answered from the fixture's scripted
 * dialogs, so each answer is queued before the action that shows it, and the fixture fails a test
 * that leaves one unused.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/scoped_process_state.h"
#include "support/temp_tree.h"
#include "window/form_texts.h"
#include "window/status_bar.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

class SearchTest : public WindowTest {
 protected:
  // The five files have sizes 1 to 4 bytes for the size rule, one non-.txt file to be filtered out
  // and one upper-case extension to show that "*.txt" matches regardless of case.
  void SetUp() override {
    WindowTest::SetUp();
    tree.file("top.txt", "1");
    tree.file("a/one.txt", "12");
    tree.file("a/b/two.TXT", "123");
    tree.file("a/skip.md", "x");
    tree.file("c/three.txt", "1234");
    window->initWindow({});
    // Clicking 单选框2 enables 编辑框1; the root gets a trailing ";" just as the browse button appends
    // it.
    QTest::mouseClick(control<QRadioButton>("单选框2"), Qt::LeftButton);
    control<QLineEdit>("编辑框1")->setText(QString::fromStdString(tree.root()) + ";");
  }

  void press() { QTest::mouseClick(control<QPushButton>("按钮2"), Qt::LeftButton); }
  bool waitForIdle() {
    // The search counts as finished once the button's text is text::kSearch again; this returns
    // false if that takes longer than waitFor's 20000 ms.
    return waitFor([this] { return control<QPushButton>("按钮2")->text() == text::kSearch; });
  }
  // Rows are read in display order, so comparing against an ordered list checks the sorting as
  // well as the set.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < window->results().rowCount(); ++i) out.push_back(window->results().rowText(i));
    return out;
  }
  StatusBar* status() { return control<StatusBar>("状态条1"); }

  TempTree tree;
};

TEST_F(SearchTest, FindsMatchingFilesSortedAndWritesTheFinalStatus) {
  control<QLineEdit>("编辑框4")->setText(QStringLiteral("*.txt"));
  press();
  EXPECT_EQ(control<QPushButton>("按钮2")->text(), text::kStop);
  EXPECT_FALSE(control<QTabWidget>("高级选择夹1")->isTabEnabled(1));
  EXPECT_FALSE(control("分组框1")->isEnabled());
  ASSERT_TRUE(waitForIdle());
  const std::string r = tree.root();
  // Sorted by full path: "/a/b/two.TXT" precedes "/a/one.txt" because 'b' sorts before 'o' after
  // the common "/a/"; skip.md is missing because it fails the pattern.
  EXPECT_EQ(rows(), (std::vector<std::string>{r + "/a/b/two.TXT", r + "/a/one.txt", r + "/c/three.txt", r + "/top.txt"}));
  // Pane 1 holds the row count, pane 3 the elapsed time in 毫秒 and pane 4 the final state text.
  EXPECT_EQ(status()->paneText(1), QStringLiteral("4"));
  EXPECT_TRUE(status()->paneText(3).endsWith(QStringLiteral(" 毫秒")));
  EXPECT_EQ(status()->paneText(4), QStringLiteral("搜索完毕"));
  EXPECT_TRUE(control<QTabWidget>("高级选择夹1")->isTabEnabled(1));
  EXPECT_TRUE(control("分组框1")->isEnabled());
}

TEST_F(SearchTest, RepeatSearchesInOneWindowListWhatIsThereNow) {
  // Directories a second older than their read are kept by the window's cache: the second
  // search lists them from it, the third must still see what changed in between.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  control<QLineEdit>("编辑框4")->setText(QStringLiteral("*.txt"));
  const std::string r = tree.root();
  const std::vector<std::string> before{r + "/a/b/two.TXT", r + "/a/one.txt", r + "/c/three.txt", r + "/top.txt"};
  // Two identical rounds: the second must list the same rows although, by the comment above, its
  // directories come from the cache.
  for (int round = 0; round < 2; ++round) {
    press();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(rows(), before) << "round " << round;
  }
  // One file is added under a/b and one is removed from c, so the count stays 4 while both changed
  // directories have to be read again.
  tree.file("a/b/new.txt", "n");
  std::filesystem::remove(tree.path("c/three.txt"));
  press();
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(rows(), (std::vector<std::string>{r + "/a/b/new.txt", r + "/a/b/two.TXT", r + "/a/one.txt", r + "/top.txt"}));
  EXPECT_EQ(status()->paneText(1), QStringLiteral("4"));
}

// Each repeat lists exactly what a fresh walk of the tree finds now; a repeat with nothing
// changed shows the previous rows themselves, in their order.
TEST_F(SearchTest, ARepeatListsWhatAFreshWalkFindsAndReusesUnchangedRows) {
  // "*" matches every file, skip.md included, so the window's rows can be compared with an
  // unfiltered walk.
  control<QLineEdit>("编辑框4")->setText(QStringLiteral("*"));
  // Lists every non-directory below the root and sorts it with compareRowTexts, the comparison the
  // first ASSERT requires the window's rows to agree with.
  const auto freshWalk = [this] {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
      if (!entry.is_directory()) out.push_back(entry.path().string());
    }
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return compareRowTexts(a, b) < 0; });
    return out;
  };
  // The address of the first placed row's bytes in the store; the same address after a repeat
  // means the row storage was reused rather than rebuilt.
  const auto firstRowBytes = [this] { return window->results().model()->store().placedRow(0).data(); };
  press();
  ASSERT_TRUE(waitForIdle());
  ASSERT_EQ(rows(), freshWalk());
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Step> steps{
      {"nothing changed", [] {}},
      {"a file added", [this] { tree.file("a/b/added.txt", "n"); }},
      {"a file renamed", [this] { std::filesystem::rename(tree.path("a/one.txt"), tree.path("a/ONE.txt")); }},
      {"a file renamed into another directory", [this] { std::filesystem::rename(tree.path("top.txt"), tree.path("c/top.txt")); }},
      {"a file removed", [this] { std::filesystem::remove(tree.path("c/three.txt")); }},
      {"nothing changed again", [] {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::vector<std::string> before = rows();
    const char* keptBytes = firstRowBytes();
    step.change();
    // The expectation is taken after the change but before the press, so it is exactly what is on
    // disk when the search starts.
    const std::vector<std::string> expected = freshWalk();
    press();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(status()->paneText(1), QString::number(expected.size()));
    // Reuse must happen exactly when the fresh walk equals the previous rows: both steps with no
    // change expect the same address, every other step expects a new one.
    EXPECT_EQ(firstRowBytes() == keptBytes, expected == before);
  }
}

// With sizes top=1, one=2, two=3 and three=4 and bounds 2 to 3, one.txt and two.TXT pass the size
// rule; inverted by 选择框10, three.txt and the root's own top.txt remain.
TEST_F(SearchTest, InversionAppliesToTheRootsOwnFilesToo) {
  control<QCheckBox>("选择框1")->click();
  control<QLineEdit>("编辑框2")->setText(QStringLiteral("2"));
  control<QLineEdit>("编辑框3")->setText(QStringLiteral("3"));
  control<QCheckBox>("选择框10")->click();
  control<QLineEdit>("编辑框4")->setText(QStringLiteral("*.txt"));
  press();
  ASSERT_TRUE(waitForIdle());
  const std::string r = tree.root();
  // Sizes 2 and 3 pass the rule, so inverted only the others are listed, the root's own
  // file among them.
  EXPECT_EQ(rows(), (std::vector<std::string>{r + "/c/three.txt", r + "/top.txt"}));
}

TEST_F(SearchTest, RefusalsChangeNothing) {
  // A row added by hand shows that a refused search leaves the earlier results untouched.
  window->results().appendRow("/kept");
  control<QLineEdit>("编辑框4")->clear();
  // The refusal box is answered from the queue while press runs, so its acknowledgement is queued
  // beforehand.
  dialogs.acknowledge();
  press();
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  请输入要搜索的文件类型 !  "));
  EXPECT_EQ(window->results().rowCount(), 1);

  control<QCheckBox>("选择框1")->click();
  // A lower bound above the upper one is refused; both fields are reset to "0" and tab 1 is made
  // current.
  control<QLineEdit>("编辑框2")->setText(QStringLiteral("101"));
  control<QLineEdit>("编辑框3")->setText(QStringLiteral("100"));
  dialogs.acknowledge();
  press();
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  过滤 - 文件大小填写出错 !  "));
  EXPECT_EQ(control<QLineEdit>("编辑框2")->text(), QStringLiteral("0"));
  EXPECT_EQ(control<QLineEdit>("编辑框3")->text(), QStringLiteral("0"));
  EXPECT_EQ(control<QTabWidget>("高级选择夹1")->currentIndex(), 1);
  EXPECT_EQ(window->results().rowCount(), 1);
  EXPECT_EQ(control<QPushButton>("按钮2")->text(), text::kSearch);
}

TEST_F(SearchTest, StopAsksFirstAndTheCloseGuardFollowsTheState) {
  // Three hundred directories keep the search running long enough for the ASSERT below to see
  // text::kStop.
  for (int i = 0; i < 300; ++i) tree.file("deep/d" + std::to_string(i) + "/f.txt");
  press();
  ASSERT_EQ(control<QPushButton>("按钮2")->text(), text::kStop);
  dialogs.acknowledge();
  // While the search runs, closing is refused and explained in a box.
  EXPECT_FALSE(window->canCloseWindow());
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  请先停止搜索后再退出 !  "));
  // Answering no to the stop question leaves the search running; the next press asks again and is
  // answered yes.
  dialogs.answer(false);
  press();
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  确定停止搜索 ?  "));
  dialogs.answer(true);
  press();
  // The stop may not have finished when press returns; if the button still reads text::kStop,
  // closing is already allowed at that point.
  if (control<QPushButton>("按钮2")->text() == text::kStop) {
    EXPECT_TRUE(window->canCloseWindow());
  }
  ASSERT_TRUE(waitForIdle());
  // A stopped search ends with the same final status text as one that ran to completion.
  EXPECT_EQ(status()->paneText(4), QStringLiteral("搜索完毕"));
  EXPECT_TRUE(window->canCloseWindow());
}

TEST_F(SearchTest, AFolderBrowsedTwiceIsSearchedOnceAndRelativeRootsGiveFullPaths) {
  control<QLineEdit>("编辑框1")->clear();
  // The same folder is chosen twice, so 编辑框1 lists it twice; the rows below must still hold each
  // file once.
  dialogs.choose(QString::fromStdString(tree.root()));
  dialogs.choose(QString::fromStdString(tree.root()));
  QTest::mouseClick(control<QPushButton>("按钮1"), Qt::LeftButton);
  QTest::mouseClick(control<QPushButton>("按钮1"), Qt::LeftButton);
  control<QLineEdit>("编辑框4")->setText(QStringLiteral("*.txt"));
  press();
  ASSERT_TRUE(waitForIdle());
  std::vector<std::string> found = rows();
  // Only the set of rows is compared here, so they are sorted before the comparison.
  std::sort(found.begin(), found.end());
  const std::string r = tree.root();
  EXPECT_EQ(found, (std::vector<std::string>{r + "/a/b/two.TXT", r + "/a/one.txt", r + "/c/three.txt", r + "/top.txt"}));

  // Relative to the working directory; a missing root is passed over, and named at the end.
  control<QLineEdit>("编辑框1")->setText(QStringLiteral("c;./c/;missing;"));
  dialogs.acknowledge();
  {
    // The working directory is changed only for the press and the wait, and is restored when this
    // scope ends.
    const WorkingDirectoryIs cwd(r);
    ASSERT_TRUE(cwd.changed());
    press();
    ASSERT_TRUE(waitForIdle());
  }
  // The rows hold full paths built from the resolved working directory, so the root is resolved
  // with realpath before comparing.
  char* real = ::realpath(r.c_str(), nullptr);
  EXPECT_EQ(rows(), std::vector<std::string>{std::string(real) + "/c/three.txt"});
  std::free(real);
  ASSERT_EQ(dialogs.shown().size(), 3u);  // the two folder browsers, then the missing root
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  以下目录无法搜索，已跳过 :\nmissing : 文件或文件夹不存在  "));
}

TEST_F(SearchTest, EmptyRootsTextEndsAtOnceWithNoRows) {
  // With no roots, no box is shown (an unqueued box would fail the test); the search ends with no
  // rows and a count of "0".
  control<QLineEdit>("编辑框1")->clear();
  press();
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(window->results().rowCount(), 0);
  EXPECT_EQ(status()->paneText(1), QStringLiteral("0"));
}

TEST_F(SearchTest, ContentRuleThroughItsControlsFindsTheTextInAnyEncodingAndInverts) {
  tree.file("a/budget-gb.txt", "\xCF\xEE\xC4\xBF\xD4\xA4\xCB\xE3");  // "项目预算" in GB18030
  tree.file("c/budget.txt", "2026 项目预算");
  // The 13 bytes are a NUL byte followed by the 12 UTF-8 bytes of the searched text.
  tree.file("c/binary.txt", std::string("\0项目预算", 13));
  control<QLineEdit>("编辑框4")->setText(QStringLiteral("*.txt"));
  control<QTabWidget>("高级选择夹1")->setCurrentIndex(1);
  auto* rule = control<QCheckBox>("选择框11");
  auto* text = control<QLineEdit>("编辑框6");
  auto* whole = control<QCheckBox>("选择框12");
  EXPECT_EQ(rule->accessibleName(), text::kContentRule.translated());
  QTest::mouseClick(rule, Qt::LeftButton);
  ASSERT_TRUE(rule->isChecked());
  text->setText(QStringLiteral("预算"));  // QTest types ASCII only
  press();
  ASSERT_TRUE(waitForIdle());
  const std::string r = tree.root();
  // The text is found in both encodings, while the file that begins with a NUL byte is not listed.
  EXPECT_EQ(rows(), (std::vector<std::string>{r + "/a/budget-gb.txt", r + "/c/budget.txt"}));
  QTest::mouseClick(whole, Qt::LeftButton);
  press();
  ASSERT_TRUE(waitForIdle());
  // Once 选择框12 is clicked, the file beginning with a NUL byte is listed as well.
  EXPECT_EQ(rows(), (std::vector<std::string>{r + "/a/budget-gb.txt", r + "/c/binary.txt", r + "/c/budget.txt"}));
  QTest::mouseClick(control<QCheckBox>("选择框10"), Qt::LeftButton);
  press();
  ASSERT_TRUE(waitForIdle());
  // Inverted by 选择框10, only the four .txt files from SetUp that lack the text remain.
  EXPECT_EQ(rows(), (std::vector<std::string>{r + "/a/b/two.TXT", r + "/a/one.txt", r + "/c/three.txt", r + "/top.txt"}));
}

}  // namespace
}  // namespace brevolt::testing
