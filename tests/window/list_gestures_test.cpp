// The desktop's habits on the result list and the edit boxes: double-click, Enter,
// Ctrl+C, the menu key and Shift+F10, Enter as the default button, and dragging a row out.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>

#include "support/temp_tree.h"
#include "window/form_texts.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

/** Stands in for the desktop's opener: records every file URL the program opens. */
class OpenedUrls final : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) { urls << url; }

 public:
  QList<QUrl> urls;
};

class ListGesturesTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->initWindow({});
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    WindowTest::TearDown();
  }

  ResultList& list() { return window->results(); }
  QTableView* view() { return window->form().resultView; }
  QMenu* menu() { return window->form().fileMenu; }
  /** Where a row sits in the view's viewport, scrolled into sight first. */
  QRect rowRect(std::int64_t row) {
    const QModelIndex index = view()->model()->index(static_cast<int>(row), 0);
    view()->scrollTo(index);
    return view()->visualRect(index);
  }

  TempTree tree;
  OpenedUrls opened;
};

TEST_F(ListGesturesTest, DoubleClickAndEnterAskLikeOpenThenOpenTheRow) {
  const std::string path = tree.file("dir a/file 1.txt", "x");
  const QString question = text::kOpenQuestionPrefix + QString::fromStdString(path) + text::kOpenQuestionSuffix;
  const struct {
    const char* gesture;
    std::function<void()> perform;
  } gestures[] = {
      {"double-click",
       [this] {
         // The first click of the pair, then the second, which the view reports as a double-click.
         const QPoint at = rowRect(0).center();
         QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
         QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, at);
       }},
      {"Return", [this] { QTest::keyClick(view(), Qt::Key_Return); }},
      {"keypad Enter", [this] { QTest::keyClick(view(), Qt::Key_Enter, Qt::KeypadModifier); }},
  };
  for (const auto& g : gestures) {
    SCOPED_TRACE(g.gesture);
    list().clearRows();
    list().selectRow(list().appendRow(path));
    view()->setFocus();
    dialogs.clear();
    opened.urls.clear();

    dialogs.answer(false);  // Cancel: nothing opens
    g.perform();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::OkCancel);
    EXPECT_EQ(dialogs.shown()[0].text, question);
    EXPECT_TRUE(opened.urls.isEmpty());

    dialogs.answer(true);
    g.perform();
    ASSERT_TRUE(waitFor([this] { return !opened.urls.isEmpty(); }, 5000));
    EXPECT_EQ(opened.urls.constFirst().toLocalFile(), QString::fromStdString(path));
  }
  // Enter with no row selected asks nothing.
  dialogs.clear();
  list().selectRow(-1);
  QTest::keyClick(view(), Qt::Key_Return);
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ListGesturesTest, CtrlCCopiesTheSelectedRowsPathAndNothingWithoutOne) {
  const std::string path = tree.file("目录/名 字.txt", "x");
  list().appendRow("/other");
  list().selectRow(list().appendRow(path));
  view()->setFocus();
  QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(path.c_str()));

  // The current cell stays after the selection is cleared; "复制路径" copies nothing then.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  list().selectRow(-1);
  ASSERT_TRUE(view()->currentIndex().isValid());
  QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ListGesturesTest, MenuKeyAndShiftF10OpenTheMenuAtTheSelectedRow) {
  for (int i = 0; i < 60; ++i) list().appendRow("/rows/" + std::to_string(100 + i));
  const struct {
    const char* key;
    std::function<void()> press;
  } keys[] = {
      {"menu key", [this] { QTest::keyClick(view(), Qt::Key_Menu); }},
      {"Shift+F10", [this] { QTest::keyClick(view(), Qt::Key_F10, Qt::ShiftModifier); }},
      {"keyboard context-menu event",
       [this] {
         QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), view()->mapToGlobal(QPoint(0, 0)));
         QApplication::sendEvent(view(), &event);
       }},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    list().selectRow(-1);
    view()->scrollToTop();
    k.press();
    EXPECT_FALSE(menu()->isVisible());

    list().selectRow(45);  // below the visible rows at first
    view()->scrollToTop();
    k.press();
    ASSERT_TRUE(menu()->isVisible());
    const QRect rect = view()->visualRect(view()->model()->index(45, 0));
    EXPECT_TRUE(view()->viewport()->rect().contains(rect.center())) << "row not scrolled into sight";
    EXPECT_EQ(menu()->pos(), view()->viewport()->mapToGlobal(rect.bottomLeft()) + QPoint(3, 3));
    menu()->close();
  }
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ListGesturesTest, EnterInTheEditBoxesPressesThatPagesButton) {
  tree.file("a/one.txt", "1");
  tree.file("b/two.txt", "2");
  auto* pattern = control<QLineEdit>("编辑框4");
  auto* roots = control<QLineEdit>("编辑框1");
  auto* search = control<QPushButton>("按钮2");
  QTest::mouseClick(control<QRadioButton>("单选框2"), Qt::LeftButton);
  roots->setText(QString::fromStdString(tree.root()) + ";");

  // The search button's own check comes first.
  pattern->clear();
  dialogs.acknowledge();
  QTest::keyClick(pattern, Qt::Key_Return);
  EXPECT_EQ(dialogs.texts(), QStringList{text::kEmptyPattern});

  // From the roots box a search starts and ends as from the button.
  pattern->setText(QStringLiteral("*.txt"));
  QTest::keyClick(roots, Qt::Key_Return);
  EXPECT_EQ(search->text(), text::kStop);
  ASSERT_TRUE(waitFor([&] { return search->text() == text::kSearch; }));
  EXPECT_EQ(list().rowCount(), 2);

  // Page "过滤": its button's checks, in their order.
  dialogs.clear();
  list().clearRows();
  QTest::mouseClick(control<QCheckBox>("选择框9"), Qt::LeftButton);
  dialogs.acknowledge();
  QTest::keyClick(control<QLineEdit>("编辑框5"), Qt::Key_Return);
  EXPECT_EQ(dialogs.texts(), QStringList{text::kNoResults});

  // A disabled button ignores Enter, as it ignores a click.
  dialogs.clear();
  search->setEnabled(false);
  QTest::keyClick(pattern, Qt::Key_Return);
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_EQ(search->text(), text::kSearch);
}

TEST_F(ListGesturesTest, DraggedRowCarriesTheExactBytesAsUriAndPlainText) {
  EXPECT_TRUE(view()->dragEnabled());
  EXPECT_EQ(view()->dragDropMode(), QAbstractItemView::DragOnly);
  const std::string name = std::string("/tmp/d/caf\xE9 50%#?\x01.txt");  // Latin-1 "é": not UTF-8
  list().appendRow("/tmp/a");
  const std::int64_t row = list().appendRow(name);
  QAbstractItemModel* model = view()->model();
  const QModelIndex index = model->index(static_cast<int>(row), 0);
  EXPECT_TRUE(model->flags(index) & Qt::ItemIsDragEnabled);
  EXPECT_EQ(model->supportedDragActions(), Qt::CopyAction | Qt::MoveAction);

  const std::unique_ptr<QMimeData> data(model->mimeData({index}));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), QByteArray("file:///tmp/d/caf%E9%2050%25%23%3F%01.txt\r\n"));
  EXPECT_EQ(data->data(QStringLiteral("text/plain")), QByteArray::fromStdString(name));
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls().constFirst().toEncoded(), QByteArray("file:///tmp/d/caf%E9%2050%25%23%3F%01.txt"));
}

}  // namespace
}  // namespace brevolt::testing

#include "list_gestures_test.moc"
