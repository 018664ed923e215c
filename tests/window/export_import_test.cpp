/*
 * Drives the result window's export and import buttons end to end. Rows are put straight into the
 * result list, and file dialogs and questions are answered ahead of each press through the
 * fixture's scripted dialogs. The tests then check the bytes written, the rows read back and the
 * last message shown. A long transfer is cancelled by a second press queued with a zero-delay
 * timer; that press runs only once the window handles events while the first transfer is still
 * going.
 */
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/file_size_limit.h"
#include "support/temp_tree.h"
#include "window/form_texts.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

class ExportImportTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Unsorted keeps rows in append order, so rows() can be compared with the order in which a
    // test added or imported them.
    window->results().setSortMode(SortMode::Unsorted);
  }
  void pressExport() { QTest::mouseClick(control<QPushButton>("按钮6"), Qt::LeftButton); }
  void pressImport() { QTest::mouseClick(control<QPushButton>("按钮5"), Qt::LeftButton); }
  // Collects each row's text by index, in the list's current order.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < window->results().rowCount(); ++i) out.push_back(window->results().rowText(i));
    return out;
  }
  TempTree tree;
};

TEST_F(ExportImportTest, ExportWritesEachRowWithCrLfAndImportReadsItBack) {
  // The raw 0xFF byte checks that export writes a path's bytes unchanged and that import gives the
  // same bytes back.
  const std::string odd = "/tmp/\xFF name";
  window->results().appendRow("/a b/c.txt");
  window->results().appendRow(odd);
  const std::string file = tree.path("out.txt");
  dialogs.choose(q(file));
  dialogs.acknowledge();
  pressExport();
  // Every row ends in CR LF, the last one included.
  EXPECT_EQ(readBytes(file), "/a b/c.txt\r\n" + odd + "\r\n");
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  导出搜索结果成功，共有 2 个文件 !  "));
  EXPECT_EQ(control<QPushButton>("按钮6")->text(), text::kExport);

  // Import asks whether to replace the current rows, then shows the file dialog, then asks about
  // keeping only existing paths. The answers are set up in that order.
  dialogs.answer(true);  // replace the rows
  dialogs.choose(q(file));
  dialogs.answer(false);  // no existence filter
  dialogs.acknowledge();
  pressImport();
  // shown()[3] is the import's file dialog. Entries 0 and 1 are the export's file dialog and its
  // success message, and entry 2 is the replace question.
  EXPECT_EQ(dialogs.shown()[3].text, q(file)) << "the dialog starts from the last file";
  EXPECT_EQ(rows(), (std::vector<std::string>{"/a b/c.txt", odd}));
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  共有 2 个文件 !  "));
}

TEST_F(ExportImportTest, ExportRefusalsAndFailures) {
  // With no rows, export only reports that there are no results.
  dialogs.acknowledge();
  pressExport();
  EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("  没有搜索结果 !  ")});

  window->results().appendRow("/x");
  // No acknowledgement is queued here, so after the cancelled file dialog this press must show no
  // message.
  dialogs.choose(QString());  // cancelled dialog: nothing happens
  pressExport();

  // A path under a regular file can't be created, so opening the output fails.
  const std::string underFile = tree.file("plain") + "/out.txt";
  dialogs.choose(q(underFile));
  dialogs.acknowledge();
  pressExport();
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  导出搜索结果失败 !  "));

  // /dev/full accepts the open but fails writes for lack of space, so this case reaches the write
  // error rather than the open error.
  dialogs.choose(QStringLiteral("/dev/full"));
  dialogs.acknowledge();
  pressExport();
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  导出搜索结果失败 !  "));
  // After a failed export, the import button and the second tab are enabled again.
  EXPECT_TRUE(control("按钮5")->isEnabled());
  EXPECT_TRUE(control<QTabWidget>("高级选择夹1")->isTabEnabled(1));
}

TEST_F(ExportImportTest, FailedOrCancelledExportOverAnExistingFileLeavesItWhole) {
  const std::string old = "/earlier/export\r\n";
  const std::string file = tree.file("out.txt", old);
  RowBatch batch;
  // At about 45 bytes per row, a million rows go far past the 64 KiB limit below.
  for (int i = 0; i < 1000000; ++i) batch.add("/some/longer/path/to/a/file/number/" + std::to_string(i) + ".txt");
  window->results().model()->appendRows(batch);

  dialogs.choose(q(file));
  dialogs.acknowledge();
  {
    FileSizeLimit limit(64 * 1024);  // the write past it fails as on a full disk
    pressExport();
  }
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  导出搜索结果失败 !  "));
  // The failed export leaves the earlier file's bytes as they were.
  EXPECT_EQ(readBytes(file), old);

  dialogs.choose(q(file));
  dialogs.acknowledge();  // "取消导出"
  // The queued press runs only once the export handles events, so it arrives as a cancel of the
  // running export.
  QTimer::singleShot(0, window.get(), [&] { pressExport(); });
  pressExport();
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  取消导出搜索结果 !  "));
  EXPECT_EQ(readBytes(file), old);
  std::vector<std::string> names;
  // Listing the tree's root catches any temporary file left beside out.txt.
  for (const auto& entry : std::filesystem::directory_iterator(tree.root())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"out.txt"}) << "no temporary file may stay behind";
}

TEST_F(ExportImportTest, RowsWithLineBreaksAreLeftOutAndCounted) {
  window->results().appendRow("/ok");
  window->results().appendRow("/two\nlines");
  const std::string file = tree.path("out.txt");
  dialogs.choose(q(file));
  dialogs.acknowledge();
  pressExport();
  EXPECT_EQ(readBytes(file), "/ok\r\n");
  // The message counts the one row that was skipped.
  EXPECT_TRUE(dialogs.texts().last().contains(QStringLiteral(" 1 个路径含换行符")));
}

TEST_F(ExportImportTest, ImportTakesLinesOfOtherToolsAndStopsAtAnEmptyLine) {
  const std::string existing = tree.file("real.txt");
  // The list holds a plain line, a missing path, an indented path and then an empty line. /after
  // follows the empty line and must never be read.
  const std::string file = tree.file("list.txt", existing + "\n/gone/file\n  " + existing + "\n\n/after\n");
  dialogs.choose(q(file));
  dialogs.answer(false);
  dialogs.acknowledge();
  pressImport();
  // Leading spaces are kept, so the indented line is a different path from the real file.
  EXPECT_EQ(rows(), (std::vector<std::string>{existing, "/gone/file", "  " + existing}));

  dialogs.answer(true);
  dialogs.choose(q(file));
  dialogs.answer(true);  // only existing paths
  dialogs.acknowledge();
  pressImport();
  // With the filter on, /gone/file and the indented line (no such path) drop out, which leaves one
  // row.
  EXPECT_EQ(rows(), (std::vector<std::string>{existing}));
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  共有 1 个文件 !  "));
}

TEST_F(ExportImportTest, ImportThatCannotOpenItsFileKeepsTheList) {
  window->results().appendRow("/keep");
  dialogs.answer(false);  // cancel on the first question
  pressImport();
  dialogs.answer(true);
  dialogs.choose(QString());  // cancel in the dialog
  pressImport();
  dialogs.answer(true);
  dialogs.choose(q(tree.path("missing.txt")));
  dialogs.acknowledge();
  pressImport();
  // Only the missing file produces a message. The two cancels before it show nothing, and all
  // three attempts keep /keep.
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  导入搜索结果失败 !  "));
  EXPECT_EQ(rows(), (std::vector<std::string>{"/keep"}));
}

TEST_F(ExportImportTest, CancelDuringExportDeletesTheFileAndTheCloseGuardRefusesMeanwhile) {
  RowBatch batch;
  // Enough rows that the export is still writing when the window first handles events.
  for (int i = 0; i < 2000000; ++i) batch.add("/some/longer/path/to/a/file/number/" + std::to_string(i) + ".txt");
  window->results().model()->appendRows(batch);
  const std::string file = tree.path("big.txt");
  dialogs.choose(q(file));
  dialogs.acknowledge();  // the close guard's message
  dialogs.acknowledge();  // "取消导出"
  // Set inside the timer callback, which runs while the export is still writing.
  bool guardRefused = false;
  QTimer::singleShot(0, window.get(), [&] {
    guardRefused = !window->canCloseWindow();
    pressExport();  // the cancelling press
    EXPECT_EQ(control<QPushButton>("按钮6")->text(), text::kExport);
  });
  pressExport();
  EXPECT_TRUE(guardRefused);
  // texts() entry 0 is the file dialog, so at(1) is the message that canCloseWindow showed while
  // the export ran.
  EXPECT_EQ(dialogs.texts().at(1), QStringLiteral("  请先取消导出搜索结果后再退出 !  "));
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  取消导出搜索结果 !  "));
  // The cancelled export removes its output, so big.txt can't be opened.
  EXPECT_FALSE(std::ifstream(file).good());
  // Once the export has stopped, the guard allows closing again.
  EXPECT_TRUE(window->canCloseWindow());
}

TEST_F(ExportImportTest, CancelDuringImportKeepsTheRowsReadSoFar) {
  std::string content;
  // A million short lines, so the import is still reading when the queued press cancels it.
  for (int i = 0; i < 1000000; ++i) content += "/p/" + std::to_string(i) + "\n";
  const std::string file = tree.file("big.txt", content);
  dialogs.choose(q(file));
  dialogs.answer(false);
  dialogs.acknowledge();
  QTimer::singleShot(0, window.get(), [&] { pressImport(); });
  pressImport();
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  取消导入搜索结果 !  "));
  // Rows read before the cancel stay, so the count is below the million lines in the file.
  EXPECT_LT(window->results().rowCount(), 1000000);
  EXPECT_EQ(control<QPushButton>("按钮5")->text(), text::kImport);
  EXPECT_TRUE(control("按钮6")->isEnabled());
}

}  // namespace
}  // namespace brevolt::testing
