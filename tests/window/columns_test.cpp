// The list's extra columns "大小" and "修改时间": off by default as the form draws the list,
// turned on from the header menu and remembered, their cells, and sorting by a header click.

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "window/form_texts.h"
#include "window/language.h"
#include "window/result_columns.h"
#include "window/status_bar.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

class ColumnsTest : public WindowTest {
 protected:
  void SetUp() override {
    QSettings(QStringLiteral("brevolt"), QStringLiteral("brevolt")).clear();
    WindowTest::SetUp();
    window->show();
    window->initWindow({});
  }
  void TearDown() override {
    WindowTest::TearDown();
    QSettings(QStringLiteral("brevolt"), QStringLiteral("brevolt")).clear();
  }

  QTableView* view() { return control<QTableView>("超级列表框1"); }
  QHeaderView* header() { return view()->horizontalHeader(); }
  QAction* menuItem(const char* formName) {
    QMenu* menu = control<QMenu>("headerMenu");
    return menu ? menu->findChild<QAction*>(QString::fromUtf8(formName)) : nullptr;
  }
  void clickHeader(int section) {
    const QPoint at(header()->sectionViewportPosition(section) + header()->sectionSize(section) / 2, header()->height() / 2);
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  QString cell(int row, int column, int role = Qt::DisplayRole) {
    return view()->model()->index(row, column).data(role).toString();
  }
  /** Rows as names relative to the tree. */
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < window->results().rowCount(); ++i) {
      out.push_back(window->results().rowText(i).substr(tree.root().size() + 1));
    }
    return out;
  }
  void addRows(const std::vector<std::string>& relative) {
    RowBatch batch;
    for (const std::string& r : relative) batch.add(tree.path(r));
    window->results().model()->appendRows(batch);
  }

  TempTree tree;
};

TEST_F(ColumnsTest, OffByDefaultTheListIsAsTheFormDrawsItAndItsHeaderClickDoesNothing) {
  tree.file("b", "xx");
  tree.file("a", "xxxx");
  addRows({"b", "a"});
  ASSERT_EQ(view()->model()->columnCount(), 1);
  EXPECT_EQ(view()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("文件名"));
  EXPECT_EQ(view()->columnWidth(0), view()->width() - 34);
  ASSERT_NE(menuItem("大小"), nullptr);
  ASSERT_NE(menuItem("修改时间"), nullptr);
  EXPECT_FALSE(menuItem("大小")->isChecked());
  EXPECT_FALSE(menuItem("修改时间")->isChecked());
  clickHeader(0);
  clickHeader(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(header()->isSortIndicatorShown());
}

TEST_F(ColumnsTest, CellsShowUnitsAndLocalTimeAGoneFileIsEmptyAndTheChoiceIsRemembered) {
  tree.file("a", std::string(1536, 'x'));
  tree.file("b", "");
  tree.file("c", std::string(3 * 1024 * 1024, 'x'));
  tree.setTimes("a", 1700000000);
  addRows({"a", "b", "c", "gone"});
  menuItem("大小")->trigger();
  menuItem("修改时间")->trigger();
  ASSERT_EQ(view()->model()->columnCount(), 3);
  EXPECT_EQ(view()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("大小"));
  EXPECT_EQ(view()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("修改时间"));
  EXPECT_EQ(view()->model()->headerData(2, Qt::Horizontal, Qt::AccessibleTextRole).toString(), QStringLiteral("修改时间"));
  // Facts are read off the window thread: the cells are empty until they come, then painted again.
  bool repainted = false;
  QObject::connect(view()->model(), &QAbstractItemModel::dataChanged, view(),
                   [&repainted](const QModelIndex& from, const QModelIndex& to) { repainted |= from.column() <= 1 && to.column() >= 1; });
  for (int row = 0; row < 4; ++row) cell(row, 1);
  ASSERT_TRUE(waitFor([&] { return repainted; }));
  ASSERT_TRUE(waitFor([&] { return cell(2, 1) == QStringLiteral("3 MB"); }));
  EXPECT_EQ(cell(0, 1), QStringLiteral("1.5 KB"));
  EXPECT_EQ(cell(0, 1, Qt::ToolTipRole), QStringLiteral("1536 字节"));
  EXPECT_EQ(view()->model()->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
  EXPECT_EQ(cell(1, 1), QStringLiteral("0 B"));
  EXPECT_EQ(cell(2, 1), QStringLiteral("3 MB"));
  EXPECT_EQ(cell(0, 2), QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  EXPECT_EQ(cell(3, 1), QString());  // gone: the row stays, its cells are empty
  EXPECT_EQ(cell(3, 2), QString());
  EXPECT_EQ(window->results().rowCount(), 4);
  // The path column leaves room for the others.
  const int extra = view()->columnWidth(1) + view()->columnWidth(2);
  EXPECT_EQ(view()->columnWidth(0), view()->width() - 34 - extra);
  view()->setColumnWidth(2, 150);

  // A new window (a new start) shows what was chosen, at the width it was left.
  window.reset();
  window = std::make_unique<MainWindow>(dialogs);
  window->show();
  window->initWindow({});
  ASSERT_EQ(view()->model()->columnCount(), 3);
  EXPECT_TRUE(menuItem("大小")->isChecked());
  EXPECT_EQ(view()->columnWidth(2), 150);
  menuItem("大小")->trigger();
  ASSERT_EQ(view()->model()->columnCount(), 2);
  EXPECT_EQ(view()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("修改时间"));
}

TEST_F(ColumnsTest, HeaderClicksSortInPlaceAscendingThenDescendingWithTiesInPathOrder) {
  tree.file("d", "xx");
  tree.file("a", "xxxx");
  tree.file("c", "xx");
  tree.file("b", "x");
  tree.setTimes("a", 1000000000);
  tree.setTimes("b", 1300000000);
  tree.setTimes("c", 1200000000);
  tree.setTimes("d", 1100000000);
  addRows({"d", "a", "c", "b"});
  menuItem("大小")->trigger();
  menuItem("修改时间")->trigger();
  QComboBox* selector = control<QComboBox>("组合框1");
  window->results().selectRow(1);  // "b"
  clickHeader(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "d", "a"}));
  EXPECT_EQ(window->results().selectedRow(), 0);  // the selected row followed its file
  EXPECT_TRUE(header()->isSortIndicatorShown());
  EXPECT_EQ(header()->sortIndicatorSection(), 1);
  EXPECT_EQ(header()->sortIndicatorOrder(), Qt::AscendingOrder);
  clickHeader(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "c", "d", "b"}));
  EXPECT_EQ(header()->sortIndicatorOrder(), Qt::DescendingOrder);
  clickHeader(2);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "d", "c", "b"}));
  clickHeader(2);
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "d", "a"}));
  // The path column sorts in place too while the others are shown.
  clickHeader(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
  clickHeader(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"d", "c", "b", "a"}));
  // Nothing was asked, no row lost, and the selector kept its mode for the next search.
  EXPECT_EQ(window->results().rowCount(), 4);
  EXPECT_EQ(selector->currentIndex(), 1);
  EXPECT_EQ(window->results().sortMode(), SortMode::Ascending);
  // A clear (as a new search makes) ends the column sort.
  window->results().clearRows();
  EXPECT_FALSE(header()->isSortIndicatorShown());
  addRows({"d", "a"});
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "d"}));
}

TEST_F(ColumnsTest, RowsArrivingDuringAColumnSortArePlacedInItsOrder) {
  std::vector<std::string> all;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "f" + std::to_string((i * 7919) % 400);
    tree.file(name, std::string(static_cast<std::size_t>((i * 37) % 23), 'x'));
    all.push_back(name);
  }
  menuItem("大小")->trigger();
  ResultModel* model = window->results().model();
  auto batchOf = [&](std::size_t first, std::size_t count) {
    RowBatch batch;
    for (std::size_t i = first; i < first + count; ++i) batch.add(tree.path(all[i]));
    return batch;
  };
  // The first rows are there; the rest come in batches, as a search's drain hands them over.
  std::vector<RowBatch> first{batchOf(0, 40)};
  model->appendBatches(first);
  ASSERT_TRUE(waitFor([&] { return model->allShown(); }));
  clickHeader(1);
  clickHeader(1);  // descending
  std::size_t next = 40;
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    if (next >= all.size()) return feeder.stop();
    std::vector<RowBatch> batches{batchOf(next, 40)};
    next += 40;
    model->appendBatches(batches);
  });
  feeder.start(5);
  ASSERT_TRUE(waitFor([&] { return next >= all.size() && model->allShown(); }));
  ASSERT_EQ(window->results().rowCount(), 400);
  const ResultStore& store = model->store();
  for (std::int64_t row = 1; row < 400; ++row) {
    const std::int64_t before = store.placedFacts(row - 1).size;
    const std::int64_t now = store.placedFacts(row).size;
    ASSERT_GE(before, now) << row;
    if (before == now) {
      ASSERT_LT(compareRowTexts(store.placedRow(row - 1), store.placedRow(row)), 0) << row;
    }
  }
  EXPECT_EQ(header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(ColumnsTest, ManyUnknownFactsAreReadOnWorkersWithProgressAndAClearOrEscapeEndsTheRead) {
  tree.file("small", "x");
  tree.file("large", "xxxxxxxx");
  RowBatch batch;
  for (int i = 0; i < 20000; ++i) batch.add(tree.path("gone" + std::to_string(i)));
  batch.add(tree.path("small"));
  batch.add(tree.path("large"));
  window->results().model()->appendRows(batch);
  menuItem("大小")->trigger();
  ResultColumns& columns = window->resultColumns();
  StatusBar* status = control<StatusBar>("状态条1");
  const QString stateBefore = status->paneText(StatusPane::State);

  columns.sortBy({Column::Size, true});
  ASSERT_TRUE(columns.filling());
  EXPECT_TRUE(status->paneText(StatusPane::State).startsWith(QStringLiteral("读取文件信息")));
  ASSERT_TRUE(waitFor([&] { return !columns.filling(); }));
  EXPECT_EQ(status->paneText(StatusPane::State), stateBefore);
  EXPECT_EQ(window->results().rowText(0), tree.path("large"));
  EXPECT_EQ(window->results().rowText(1), tree.path("small"));
  EXPECT_EQ(window->results().rowCount(), 20002);

  // Escape ends a read at once and leaves the order; so does a clear.
  window->results().clearRows();
  window->results().model()->appendRows(batch);
  columns.sortBy({Column::Modified, false});
  ASSERT_TRUE(columns.filling());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &escape);
  EXPECT_FALSE(columns.filling());
  EXPECT_EQ(status->paneText(StatusPane::State), stateBefore);
  EXPECT_FALSE(columns.columnSort().has_value());
  columns.sortBy({Column::Modified, false});
  ASSERT_TRUE(columns.filling());
  window->results().clearRows();
  EXPECT_FALSE(columns.filling());
  // A state written meanwhile by a run that ended stays when the read ends.
  window->results().model()->appendRows(batch);
  columns.sortBy({Column::Size, false});
  ASSERT_TRUE(columns.filling());
  status->setPaneText(StatusPane::State, QStringLiteral("搜索完毕"));
  columns.cancelFill();
  EXPECT_EQ(status->paneText(StatusPane::State), QStringLiteral("搜索完毕"));
}

TEST_F(ColumnsTest, ASortOffTheWindowThreadTakesNewRowsAndTheSelectionAndEndsWithAClear) {
  tree.file("a", std::string(30, 'x'));
  tree.file("b", std::string(20, 'x'));
  tree.file("c", std::string(10, 'x'));
  tree.file("d", std::string(5, 'x'));
  ResultModel* model = window->results().model();
  addRows({"a", "b", "c"});
  ASSERT_TRUE(waitFor([&] { return model->allShown(); }));
  menuItem("大小")->trigger();
  ResultColumns& columns = window->resultColumns();
  columns.setBackgroundSortFrom(1);  // every sort runs as a large list's does
  int sorts = 0;
  QObject::connect(&columns, &ResultColumns::sorted, [&sorts] { ++sorts; });
  window->results().selectRow(1);  // "b"

  clickHeader(1);
  ASSERT_TRUE(columns.filling());
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));  // the old order until the sort is in
  addRows({"d"});  // comes while the sort runs
  ASSERT_TRUE(waitFor([&] { return sorts == 1 && model->allShown() && window->results().rowCount() == 4; }));
  EXPECT_FALSE(columns.filling());
  EXPECT_EQ(names(), (std::vector<std::string>{"d", "c", "b", "a"}));
  EXPECT_EQ(window->results().selectedRow(), 2);  // the selected row followed its file
  EXPECT_EQ(header()->sortIndicatorSection(), 1);
  EXPECT_EQ(header()->sortIndicatorOrder(), Qt::AscendingOrder);
  // A second click while a sort runs turns the running one around.
  clickHeader(1);
  ASSERT_TRUE(columns.filling());
  clickHeader(1);
  ASSERT_TRUE(waitFor([&] { return sorts == 2; }));
  EXPECT_EQ(names(), (std::vector<std::string>{"d", "c", "b", "a"}));
  EXPECT_EQ(header()->sortIndicatorOrder(), Qt::AscendingOrder);

  // A sort that a clear (a new search) ends never reorders the rows that come after it,
  // even when it had finished unseen.
  clickHeader(1);
  ASSERT_TRUE(columns.filling());
  QTest::qSleep(50);  // the helper is done by now; its result waits for the window's timer
  window->results().clearRows();
  EXPECT_FALSE(columns.filling());
  addRows({"c", "a", "b"});
  ASSERT_TRUE(waitFor([&] { return model->allShown() && window->results().rowCount() == 3; }));
  QTest::qWait(100);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(sorts, 2);
  EXPECT_FALSE(columns.columnSort().has_value());
  EXPECT_FALSE(header()->isSortIndicatorShown());

  // Escape ends one as well, and the order stays.
  clickHeader(1);
  ASSERT_TRUE(columns.filling());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &escape);
  EXPECT_FALSE(columns.filling());
  QTest::qWait(100);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(sorts, 2);
}

TEST_F(ColumnsTest, ColumnTitlesAreInTheChosenLanguage) {
  const InstalledLanguage english(UiLanguage::English);
  EXPECT_EQ(columnTitle(Column::Size), QStringLiteral("Size"));
  EXPECT_EQ(columnTitle(Column::Modified), QStringLiteral("Modified"));
  EXPECT_EQ(columnTitle(Column::Path), text::kColumnHeader.translated());
  EXPECT_EQ(text::kExactBytes.translated().arg(12), QStringLiteral("12 bytes"));
}

}  // namespace
}  // namespace brevolt::testing
