// Several rows at once: extended selection by mouse and keys, copying their paths,
// copying and moving them in one run, dragging them, and the trash with its question.

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "results/row_batch.h"
#include "support/temp_tree.h"
#include "window/file_actions.h"
#include "window/form_texts.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

namespace fs = std::filesystem;


/** Counts the progress dialogs that are shown. */
class ProgressWatcher final : public QObject {
 public:
  // Installed on the application object, the filter sees every widget's Show event, not only those
  // of this window; the destructor removes it, so a watcher declared inside a test stops counting
  // when that test ends.
  ProgressWatcher() { qApp->installEventFilter(this); }
  ~ProgressWatcher() override { qApp->removeEventFilter(this); }
  int shown = 0;
  QStringList labels;

 protected:
  // Only Show events whose receiver is a QProgressDialog are counted, and the label is read at the
  // moment of showing, so later label changes are not recorded. Returning false lets the event go
  // on, so the dialog still appears.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* dialog = qobject_cast<QProgressDialog*>(watched)) {
        ++shown;
        labels << dialog->labelText();
      }
    }
    return false;
  }
};

/** Sets an environment variable for the life of the object. */
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv, because the pointer getenv returned may
  // no longer be valid once the variable is set again. The name is kept as a pointer, so it must
  // outlive the object; the string literals used here do.
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Puts back the value found at construction, or removes the variable if there was none. Nested
  // objects on one name unwind in reverse: in the second trash test, blocked restores the data
  // folder first, then dataHome restores what was there before the test.
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  // Empty means the variable was unset, which is kept apart from a variable set to an empty
  // string.
  std::optional<std::string> m_old;
};

// The window is shown and waited on before initWindow, because the mouse clicks and key presses
// below need a view that is really on screen.
class ManyRowsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->initWindow({});
  }

  ResultList& list() { return window->results(); }
  QTableView* view() { return window->form().resultView; }
  // Snapshot of every row text in list order, compared whole after each file action to see which
  // rows stayed and in what order.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < list().rowCount(); ++i) out.push_back(list().rowText(i));
    return out;
  }
  /** The selected rows as "first-last" pieces. */
  std::vector<std::string> ranges() {
    std::vector<std::string> out;
    for (const auto& range : list().selectedRanges()) {
      out.push_back(std::to_string(range.first) + "-" + std::to_string(range.last));
    }
    return out;
  }
  // Scrolling first matters: for a row outside the viewport, visualRect would point past the
  // visible area and a click there would select nothing.
  QPoint rowCentre(int row) {
    const QModelIndex index = view()->model()->index(row, 0);
    view()->scrollTo(index);
    return view()->visualRect(index).center();
  }
  // The action is matched by objectName against the item's source text, so the lookup does not
  // depend on the translated label. It is triggered directly, without opening the menu; a missing
  // item fails the test but lets it run on.
  void trigger(const text::Text& item) {
    for (QAction* action : window->form().fileMenu->actions()) {
      if (action->objectName() == item.sourceText()) return action->trigger();
    }
    ADD_FAILURE() << "no menu item " << item.source;
  }
  /** Files a.txt, b.txt, ... in src/, listed in that order. */
  std::vector<std::string> listFiles(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(tree.file("src/" + std::string(1, static_cast<char>('a' + i)) + ".txt", std::to_string(i)));
      list().appendRow(paths.back());
    }
    return paths;
  }

  TempTree tree;
};

TEST_F(ManyRowsTest, ClicksWithCtrlAndShiftShiftArrowsAndCtrlASelectRanges) {
  for (int i = 0; i < 10; ++i) list().appendRow("/rows/" + std::to_string(i));
  QWidget* viewport = view()->viewport();
  view()->setFocus();
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowCentre(1));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"1-1"}));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(3));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"1-1", "3-3"}));
  // A Ctrl-click next to an already picked row joins it: 3-3 and row 4 become one range, 3-4.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(4));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"1-1", "3-4"}));
  EXPECT_EQ(list().selectedRow(), 4) << "the focused row";
  // Shift extends from the row last clicked with Ctrl, keeping what Ctrl picked before.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, rowCentre(6));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"1-1", "3-6"}));
  QTest::keyClick(view(), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"1-1", "3-7"}));
  // Two Shift+Up from row 7 move the focus to row 5 and shrink the range to 3-5; with row 1 that
  // makes the four selected rows checked next.
  QTest::keyClick(view(), Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(view(), Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"1-1", "3-5"}));
  EXPECT_EQ(list().selectedCount(), 4);
  EXPECT_EQ(list().selectedRow(), 5) << "the focused row";
  QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"0-9"}));
  EXPECT_EQ(list().selectedCount(), 10);
  // A plain click drops every range and selects only the clicked row.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowCentre(2));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"2-2"}));
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ManyRowsTest, CopyPathOfSeveralRowsIsOnePathALineAndDragCarriesThemAll) {
  const std::string odd = std::string("/tmp/b\xE9.txt");  // Latin-1: not UTF-8
  for (const std::string& path : {std::string("/tmp/a b"), odd, std::string("/tmp/c"), std::string("/tmp/d")}) {
    list().appendRow(path);
  }
  list().selectRow(0);
  // Rows 0, 2 and 3 leave out row 1, so Ctrl+C's clipboard text can be compared as a QString
  // without the non-UTF-8 byte.
  list().addToSelection(2, 3);
  view()->setFocus();
  QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/tmp/a b\n/tmp/c\n/tmp/d"));
  // With row 1 added, the raw text/plain bytes are read instead of text(), so the Latin-1 byte is
  // checked byte for byte after the menu's copy-path action.
  list().addToSelection(1, 1);
  trigger(text::kCopyPath);
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->data(QStringLiteral("text/plain")), QByteArray::fromStdString("/tmp/a b\n" + odd + "\n/tmp/c\n/tmp/d"));

  // The drag data comes from the selection model's indexes. In the expected uri-list each path is
  // one line ending in CRLF, with the space as %20 and the byte E9 as %E9.
  const std::unique_ptr<QMimeData> dragged(view()->model()->mimeData(view()->selectionModel()->selectedIndexes()));
  ASSERT_NE(dragged, nullptr);
  EXPECT_EQ(dragged->data(QStringLiteral("text/uri-list")),
            QByteArray("file:///tmp/a%20b\r\nfile:///tmp/b%E9.txt\r\nfile:///tmp/c\r\nfile:///tmp/d\r\n"));
  EXPECT_EQ(dragged->urls().size(), 4);
}

TEST_F(ManyRowsTest, MoveOfSeveralRowsIsOneRunWithOneProgressAndOneReport) {
  const std::vector<std::string> sources = listFiles(5);  // a..e
  const std::string target = tree.mkdir("dst");
  // Gives b.txt a name clash in the target with different content, so the replace question comes
  // up.
  tree.file("dst/b.txt", "theirs");
  fs::remove(sources[3]);  // d.txt vanishes after the search
  list().selectRow(0);
  list().addToSelection(1, 4);
  // With no delay, the progress dialog is expected to show even for this short run, which is what
  // the watcher counts.
  window->fileActions().setProgressDelay(0);
  ProgressWatcher progress;
  // The scripted answers are used in order: the folder chooser returns dst, the replace question
  // for b.txt gets No, and the closing report is acknowledged.
  dialogs.choose(q(target));
  dialogs.answer(false);  // b.txt: do not replace theirs
  dialogs.acknowledge();
  trigger(text::kMoveTo);

  EXPECT_EQ(progress.shown, 1);
  ASSERT_FALSE(progress.labels.isEmpty());
  EXPECT_EQ(progress.labels.front(), QStringLiteral("正在移动 a.txt  (1/5)"));
  // Three boxes in all: the chooser, one replace question, one report. A dialog per file would
  // break the count.
  ASSERT_EQ(dialogs.shown().size(), 3u) << dialogs.texts().join(QStringLiteral("|")).toStdString();
  EXPECT_EQ(dialogs.shown()[0].text, text::kMoveTo.translated());
  EXPECT_EQ(dialogs.shown()[1].text, QStringLiteral("  目标文件夹中已有 ") + q(tree.path("dst/b.txt")) +
                                         QStringLiteral(" ，是否替换 ?  "));
  // Of five selected, three moved (a, c, e) and two are listed: b, because replacing was declined,
  // and d, which no longer exists.
  EXPECT_EQ(dialogs.shown()[2].text,
            QStringLiteral("  已移动 3 项，以下 2 项未移动或需要注意 :  \n") + q(sources[1]) +
                QStringLiteral(" : 目标文件夹中已有同名项，未替换\n") + q(sources[3]) +
                QStringLiteral(" : 无法访问 ") + q(sources[3]) + QStringLiteral(" : 文件或文件夹不存在  "));
  // What went left the list; what stayed kept its row and its data.
  EXPECT_EQ(rows(), (std::vector<std::string>{sources[1], sources[3]}));
  // Declining kept the target's content and left the source b.txt with its own "1".
  EXPECT_EQ(testing::readBytes(tree.path("dst/b.txt")), "theirs");
  EXPECT_EQ(testing::readBytes(sources[1]), "1");
  for (const char* moved : {"a.txt", "c.txt", "e.txt"}) {
    EXPECT_TRUE(exists(tree.path("dst/") + moved)) << moved;
    EXPECT_FALSE(exists(tree.path("src/") + moved)) << moved;
  }
  EXPECT_EQ(list().selectedCount(), 2) << "what stayed stays selected, ready for another try";
}

// A copy with no clash and no failure shows only the chooser, with no report, and the source rows
// stay since their files are still there.
TEST_F(ManyRowsTest, CopyOfSeveralRowsThatAllGoSaysNothingAndKeepsTheRows) {
  const std::vector<std::string> sources = listFiles(3);
  const std::string target = tree.mkdir("dst");
  list().selectRow(0);
  // The range 0-2 overlaps the row already selected, and three rows, not four, are counted.
  list().addToSelection(0, 2);
  dialogs.choose(q(target));
  trigger(text::kCopyTo);
  EXPECT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(rows(), sources);
  EXPECT_EQ(testing::readBytes(tree.path("dst/c.txt")), "2");
  EXPECT_EQ(list().selectedCount(), 3);
}

TEST_F(ManyRowsTest, RowsToRemoveAreFollowedWhileNewRowsArriveAndNeverMistaken) {
  for (const char* path : {"/r/b", "/r/d", "/r/f", "/r/h"}) list().appendRow(path);
  std::vector<std::int64_t> rows{0, 2, 3};
  const std::vector<std::string> texts{"/r/b", "/r/f", "/r/h"};
  // Rows 0, 2 and 3 hold /r/b, /r/f and /r/h. Tracking lets the model update these numbers as rows
  // are inserted.
  list().model()->trackRows(&rows);
  RowBatch batch;
  for (const char* path : {"/r/a", "/r/c", "/r/e", "/r/g"}) batch.add(path);
  list().model()->appendBatches(std::span<const RowBatch>(&batch, 1));
  ASSERT_TRUE(waitFor([&] { return list().model()->allShown(); }));
  // Sorted, the list becomes a b c d e f g h, so b, f and h now sit at rows 1, 5 and 7.
  EXPECT_EQ(rows, (std::vector<std::int64_t>{1, 5, 7})) << "placed among them, the rows moved down";
  list().model()->untrackRows(&rows);

  // A number that went stale (here: made wrong on purpose) is never trusted over the text.
  rows[1] = 4;
  list().deleteRowsHolding(rows, texts);
  EXPECT_EQ(this->rows(), (std::vector<std::string>{"/r/a", "/r/c", "/r/d", "/r/e", "/r/g"}));
  // Texts no row holds any longer remove nothing.
  list().deleteRowsHolding({0}, {"/r/gone"});
  EXPECT_EQ(list().rowCount(), 5);
}

class TrashRowsTest : public ManyRowsTest {
 protected:
  std::string trashFiles() { return tree.path("data/Trash/files"); }
  // Returns an empty set when the trash folder has not been made yet, so it can be called before
  // anything was trashed.
  std::set<std::string> trashed() {
    std::set<std::string> names;
    if (!fs::exists(trashFiles())) return names;
    for (const auto& entry : fs::directory_iterator(trashFiles())) names.insert(entry.path().filename().string());
    return names;
  }
};

TEST_F(TrashRowsTest, SeveralRowsGoAfterOneQuestionOneRowAtTheDeleteKeyWithout) {
  // Points the trash at a folder of this tree before anything is deleted; the old value comes back
  // when the test ends.
  const ScopedEnv dataHome("XDG_DATA_HOME", tree.mkdir("data"));
  const std::vector<std::string> sources = listFiles(4);  // a..d
  EXPECT_TRUE(text::fileMenuItems().contains(text::kMoveToTrash.translated()));
  list().selectRow(0);
  list().addToSelection(2, 3);

  // With No, no file moves and the rows are unchanged.
  dialogs.answer(false);
  trigger(text::kMoveToTrash);
  EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("  确定将选中的 3 个文件移至回收站 ?  ")});
  EXPECT_EQ(rows(), sources);
  EXPECT_TRUE(trashed().empty());

  dialogs.clear();
  dialogs.answer(true);
  trigger(text::kMoveToTrash);
  EXPECT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(rows(), std::vector<std::string>{sources[1]});
  EXPECT_EQ(trashed(), (std::set<std::string>{"a.txt", "c.txt", "d.txt"}));
  for (const int i : {0, 2, 3}) EXPECT_FALSE(exists(sources[i]));

  dialogs.clear();
  list().selectRow(0);
  view()->setFocus();
  // The Delete key on a single row trashes it with no question, and the file gets its own
  // .trashinfo entry under info.
  QTest::keyClick(view(), Qt::Key_Delete);
  EXPECT_TRUE(dialogs.shown().empty()) << "one row needs no question";
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(trashed().count("b.txt"), 1u);
  EXPECT_TRUE(exists(tree.path("data/Trash/info/b.txt.trashinfo")));
}

TEST_F(TrashRowsTest, FilesThatCannotGoStayWithTheirRowsAndOneBoxSaysWhy) {
  const ScopedEnv dataHome("XDG_DATA_HOME", tree.mkdir("data"));
  const std::vector<std::string> sources = listFiles(3);
  // b.txt vanishes, but its row stays selected with the other two.
  fs::remove(sources[1]);
  list().selectRow(0);
  list().addToSelection(0, 2);
  dialogs.answer(true);
  dialogs.acknowledge();
  trigger(text::kMoveToTrash);
  // One question and one report; the report lists only b, and a and c went without a word.
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(dialogs.shown()[1].text, QStringLiteral("  以下 1 项未能移至回收站，仍在原处 :  \n") + q(sources[1]) +
                                         QStringLiteral(" : 无法访问 : 文件或文件夹不存在  "));
  EXPECT_EQ(rows(), std::vector<std::string>{sources[1]});

  // No trash can be made for the home file system: the file stays, and the box says so.
  dialogs.clear();
  // The data home is now a regular file, so no Trash folder can be made under it and the file has
  // to stay.
  const ScopedEnv blocked("XDG_DATA_HOME", tree.file("blocked", "a file, not a folder"));
  const std::string kept = tree.file("src/kept.txt", "k");
  list().selectRow(list().appendRow(kept));
  dialogs.acknowledge();
  view()->setFocus();
  QTest::keyClick(view(), Qt::Key_Delete);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("  以下 1 项未能移至回收站，仍在原处 :  \n") + q(kept) +
                                         QStringLiteral(" : 此处没有可用的回收站 : ") + q(tree.path("blocked/Trash")) +
                                         QStringLiteral(" : 不是文件夹  "));
  EXPECT_EQ(testing::readBytes(kept), "k");
  // Both rows are left: b from the first half and the kept file.
  EXPECT_EQ(rows().size(), 2u);
}

}  // namespace
}  // namespace brevolt::testing
