/*
 * Checks what Escape does on the main window while a long job runs. A refilter is stopped without
 * a question, a search is stopped only after a yes, an import or export is cancelled at once, and
 * nothing happens when no job runs. Each test queues its dialog answers on the scripted dialogs
 * before the action that asks, then waits on button captions to see the job end. A last test
 * checks that an author link no opener can handle is reported in an error box.
 */
#include <QCheckBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/temp_tree.h"
#include "window/form_texts.h"
#include "window/main_window.h"
#include "window/refilter_controller.h"
#include "window/search_controller.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

class EscapeTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window->initWindow({});
  }
  /** Escape where the user's focus usually is: on a control of the window. */
  void escape(const char* focusedControl = "按钮7") { QTest::keyClick(control(focusedControl), Qt::Key_Escape); }
  TempTree tree;
};

TEST_F(EscapeTest, CancelsARunningRefilterWithoutAQuestion) {
  std::atomic<bool> open{false};
  std::atomic<int> waiting{0};
  // The hook holds row 0 until open is set, so Escape surely arrives while the refilter is still
  // running; waiting tells the test that the hold has begun.
  window->refilterController().setBeforeRowHook([&](std::size_t row) {
    if (row != 0) return;
    ++waiting;
    while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  for (const char* row : {"/a.txt", "/b.md", "/c.txt"}) window->results().appendRow(row);
  control<QCheckBox>("选择框9")->click();
  control<QLineEdit>("编辑框5")->setText(QStringLiteral("*.txt"));
  dialogs.answer(true);
  control<QPushButton>("按钮4")->click();
  ASSERT_TRUE(waitFor([&] { return waiting.load() == 1; }));
  escape("超级链接框1");  // the forced "关于" page
  EXPECT_TRUE(window->refilterController().stopRequested());
  open = true;
  ASSERT_TRUE(waitFor([this] { return control<QPushButton>("按钮4")->text() == text::kRefilter; }));
  // The row held at its check was put back unjudged with the others not examined.
  EXPECT_EQ(window->results().rowCount(), 3);
}

TEST_F(EscapeTest, AsksBeforeStoppingASearchAndOnlyAYesStopsIt) {
  for (int i = 0; i < 300; ++i) tree.file("deep/d" + std::to_string(i) + "/f.txt");
  QTest::mouseClick(control<QRadioButton>("单选框2"), Qt::LeftButton);
  control<QLineEdit>("编辑框1")->setText(q(tree.root()) + ";");
  control<QPushButton>("按钮2")->click();
  ASSERT_EQ(control<QPushButton>("按钮2")->text(), text::kStop);
  dialogs.answer(false);
  escape("编辑框4");
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  确定停止搜索 ?  "));
  EXPECT_FALSE(window->searchController().stopRequested());
  // The search may have finished on its own by now. Only while its button still reads Stop is a
  // second Escape, answered yes, expected to request the stop.
  if (control<QPushButton>("按钮2")->text() == text::kStop) {
    dialogs.answer(true);
    escape();
    EXPECT_TRUE(window->searchController().stopRequested());
  }
  ASSERT_TRUE(waitFor([this] { return control<QPushButton>("按钮2")->text() == text::kSearch; }));
}

TEST_F(EscapeTest, CancelsARunningImportAndExport) {
  window->results().setSortMode(SortMode::Unsorted);
  RowBatch batch;
  for (int i = 0; i < 1000000; ++i) batch.add("/some/path/number/" + std::to_string(i) + ".txt");
  window->results().model()->appendRows(batch);
  const std::string file = tree.path("big.txt");
  dialogs.choose(q(file));
  dialogs.acknowledge();  // "取消导出"
  // The click does not return until the export ends, so Escape is queued to be delivered from the
  // event loop while the export is under way.
  QTimer::singleShot(0, window.get(), [this] { escape(); });
  control<QPushButton>("按钮6")->click();
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  取消导出搜索结果 !  "));
  EXPECT_EQ(control<QPushButton>("按钮6")->text(), text::kExport);

  std::string content;
  for (int i = 0; i < 1000000; ++i) content += "/p/" + std::to_string(i) + "\n";
  const std::string input = tree.file("in.txt", content);
  dialogs.answer(true);  // the list is not empty
  dialogs.choose(q(input));
  dialogs.answer(false);  // no existence filter
  dialogs.acknowledge();  // "取消导入"
  QTimer::singleShot(0, window.get(), [this] { escape(); });
  control<QPushButton>("按钮5")->click();
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  取消导入搜索结果 !  "));
  // Fewer rows than lines in the file show that the import stopped before reading them all.
  EXPECT_LT(window->results().rowCount(), 1000000);
  EXPECT_EQ(control<QPushButton>("按钮5")->text(), text::kImport);
}

TEST_F(EscapeTest, DoesNothingWhenNothingRuns) {
  escape();
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST(AuthorLink, AnAddressNoBrowserCanOpenIsShownInABox) {
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) GTEST_SKIP() << "needs a platform without opener";
  ScriptedDialogs dialogs;
  MainWindow window(dialogs);
  // With no https handler on the offscreen platform, the link cannot be opened, so the window must
  // fall back to the error box that acknowledge answers.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  auto* link = window.findChild<QLabel*>(QStringLiteral("超级链接框1"));
  ASSERT_NE(link, nullptr);
  dialogs.acknowledge();
  emit link->linkActivated(MainWindow::kAuthorAddress);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::Error);
  EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("  无法打开网址 ") + MainWindow::kAuthorAddress + QStringLiteral(" !  "));
}

}  // namespace
}  // namespace brevolt::testing
