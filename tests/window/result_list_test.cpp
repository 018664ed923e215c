/*
 * Tests drive the window's result list through its sort box 组合框1, its 按钮7 button and the list's
 * own calls, while the fixture's scripted dialogs give the queued answers and record each text
 * shown. A sort change on a non-empty list asks first and clears the rows only on yes. A batch
 * keeps the selection on its row and is decoded as UTF-8. A column width of -2 or -1 fits the
 * header or the contents.
 */
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTableView>

#include "window/form_texts.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

using ResultListTest = WindowTest;

// setCurrentIndex alone does not emit activated, which in Qt comes only from the user, so the
// signal is sent by hand to reach the window's handler.
void chooseSortItem(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}

TEST_F(ResultListTest, SortChangeAsksAndNoKeepsTheRows) {
  ResultList& list = window->results();
  list.appendRow("/b");
  list.appendRow("/a");
  auto* sort = control<QComboBox>("组合框1");

  dialogs.answer(false);
  chooseSortItem(sort, 0);
  EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("  修改排序方式会清空列表，是否继续 ?  ")});
  // A "no" puts the box back on index 1, the item matching the Ascending mode the list keeps.
  EXPECT_EQ(sort->currentIndex(), 1);
  EXPECT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.sortMode(), SortMode::Ascending);

  dialogs.answer(true);
  chooseSortItem(sort, 0);
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(list.sortMode(), SortMode::Unsorted);
  EXPECT_EQ(sort->currentIndex(), 0);
}

// Choosing the current item, or any item while the list is empty, changes the mode without asking.
TEST_F(ResultListTest, SameItemOrEmptyListAsksNothing) {
  ResultList& list = window->results();
  list.appendRow("/x");
  auto* sort = control<QComboBox>("组合框1");
  chooseSortItem(sort, 1);  // already current
  EXPECT_EQ(list.rowCount(), 1);
  list.clearRows();
  chooseSortItem(sort, 2);
  EXPECT_EQ(list.sortMode(), SortMode::Descending);
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ResultListTest, DetailsButtonCountsTheRows) {
  dialogs.acknowledge();
  QTest::mouseClick(control<QPushButton>("按钮7"), Qt::LeftButton);
  for (int i = 0; i < 12; ++i) window->results().appendRow("/r" + std::to_string(i));
  dialogs.acknowledge();
  QTest::mouseClick(control<QPushButton>("按钮7"), Qt::LeftButton);
  EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("  列表中共有 0 个文件 !  "),
                                          QStringLiteral("  列表中共有 12 个文件 !  ")}));
  EXPECT_EQ(dialogs.shown().back().kind, ScriptedDialogs::Kind::Information);
}

// "/p" sits between the sorted new rows, so the selection must follow its row rather than stay at
// index 1. "/中" sorts last, at row 5.
TEST_F(ResultListTest, BatchesKeepTheSelectionOnItsRowAndShowDecodedText) {
  ResultList& list = window->results();
  list.appendRow("/m");
  list.appendRow("/p");
  list.selectRow(1);  // "/p"
  RowBatch batch;
  for (const char* r : {"/a", "/n", "/z", "/\xE4\xB8\xAD"}) batch.add(r);
  list.model()->appendRows(batch);
  EXPECT_EQ(list.rowCount(), 6);
  EXPECT_EQ(list.rowText(list.selectedRow()), "/p");
  EXPECT_EQ(list.model()->data(list.model()->index(5, 0)).toString(), QStringLiteral("/中"));
  // Rows outside 0..rowCount-1 read as empty text.
  EXPECT_EQ(list.rowText(-1), "");
  EXPECT_EQ(list.rowText(6), "");
}

TEST_F(ResultListTest, ColumnWidthFollowsTheSpecialValues) {
  ResultList& list = window->results();
  list.appendRow("/a/very/long/path/that/is/wider/than/the/header/text/of/the/column");
  list.setColumnWidth(120);
  EXPECT_EQ(list.view()->columnWidth(0), 120);
  list.setColumnWidth(-2);
  const int headerWidth = list.view()->columnWidth(0);
  // -50 leaves the width set by -2 unchanged.
  list.setColumnWidth(-50);
  EXPECT_EQ(list.view()->columnWidth(0), headerWidth);
  list.setColumnWidth(-1);
  // -1 fits the contents, here a path wider than the header text.
  EXPECT_GT(list.view()->columnWidth(0), headerWidth);
}

}  // namespace
}  // namespace brevolt::testing
