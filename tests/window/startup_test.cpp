/*
 * Checks what initWindow prepares and how the window behaves afterwards: tool tips, the enabled
 * states that follow the radio buttons and rule check boxes, a directory taken from command-line
 * arguments, the browse and clear buttons, and the geometry of controls at the minimum size and
 * after a resize. Each test calls start first, which shows the window and waits until it is
 * exposed before initWindow runs, then processes pending events so layout is applied before
 * geometry is read.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTableView>

#include "support/temp_tree.h"
#include "window/form_texts.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

class StartupTest : public WindowTest {
 protected:
  void start(const std::vector<std::string>& arguments = {}) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->initWindow(arguments);
    QCoreApplication::processEvents();
  }
  /** Rectangle of a control relative to the tab control (page controls) or its parent. */
  QRect tabRect(const char* name) {
    QWidget* w = control(name);
    // Maps the control's origin into the coordinates of 高级选择夹1, so controls on different pages can
    // be compared in one frame.
    return QRect(w->mapTo(control("高级选择夹1"), QPoint(0, 0)), w->size());
  }
  void resizeClient(int w, int h) {
    window->resize(w, h);
    QCoreApplication::processEvents();
  }
  TempTree tree;
};

TEST_F(StartupTest, InitWindowPreparesTheIdleWindow) {
  start();
  EXPECT_EQ(control("单选框1")->toolTip(), QStringLiteral("所有盘符，包括固定硬盘、可移动磁盘、光驱"));
  EXPECT_EQ(control("单选框2")->toolTip(), QStringLiteral("指定目录，多个目录用 ; 隔开"));
  EXPECT_EQ(control("选择框8")->toolTip().count(QLatin1Char('\n')), 1);
  EXPECT_EQ(control("按钮4")->toolTip(), QStringLiteral("重过滤：使用由用户设置的新规则对搜索结果进行过滤"));
  EXPECT_TRUE(control<QLabel>("标签1")->text().startsWith(QStringLiteral("/;")));
  for (const char* name : {"编辑框1", "按钮1", "分组框2", "分组框3", "分组框4", "分组框5", "按钮3"}) {
    EXPECT_FALSE(control(name)->isEnabled()) << name;
  }
  EXPECT_EQ(control<QLabel>("标签8")->text(), QStringLiteral("0 B - 9.3 GB "));
  EXPECT_EQ(window->size(), QSize(616, 438));
  EXPECT_TRUE(window->canCloseWindow());
}

TEST_F(StartupTest, CommandLineNamesAnExistingDirectoryOnlyWhenJoined) {
  const std::string spaced = tree.mkdir("My Files");
  const std::string file = tree.file("f.txt");
  const struct {
    std::vector<std::string> args;
    bool preselected;
  } cases[] = {
      {{spaced}, true},
      {{"  " + spaced + "\xE3\x80\x80"}, true},
      {{tree.path("My"), "Files"}, false},  // unquoted: joined as ".../MyFiles"
      {{file}, false},
      {{tree.root(), tree.root()}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    // Each case gets a new window, so each initWindow starts from an unprepared one.
    window = std::make_unique<MainWindow>(dialogs);
    start(c.args);
    EXPECT_EQ(control<QRadioButton>("单选框2")->isChecked(), c.preselected);
    EXPECT_EQ(control("编辑框1")->isEnabled(), c.preselected);
    EXPECT_EQ(control<QLineEdit>("编辑框1")->text(),
              c.preselected ? QString::fromStdString(spaced) + ";" : QString());
    EXPECT_FALSE(control<QLabel>("标签1")->text().isEmpty());
  }
}

TEST_F(StartupTest, HandlersKeepTheEnabledStates) {
  start();
  QTest::mouseClick(control("单选框2"), Qt::LeftButton);
  for (const char* name : {"编辑框1", "按钮1", "按钮3"}) EXPECT_TRUE(control(name)->isEnabled()) << name;
  control<QLineEdit>("编辑框1")->setText(QStringLiteral("/typed;"));
  // Switching back to 单选框1 disables the path controls but keeps the typed text.
  QTest::mouseClick(control("单选框1"), Qt::LeftButton);
  for (const char* name : {"编辑框1", "按钮1", "按钮3"}) EXPECT_FALSE(control(name)->isEnabled()) << name;
  EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QStringLiteral("/typed;"));

  const struct {
    const char* box;
    const char* group;
  } rules[] = {{"选择框1", "分组框2"}, {"选择框2", "分组框3"}, {"选择框3", "分组框4"}, {"选择框9", "分组框5"}};
  control<QTabWidget>("高级选择夹1")->setCurrentIndex(1);
  for (const auto& r : rules) {
    control<QCheckBox>(r.box)->click();
    EXPECT_TRUE(control(r.group)->isEnabled()) << r.group;
  }
  // After the four rule check boxes are switched on in turn, ending with 选择框9, 编辑框5 has the focus.
  EXPECT_TRUE(control("编辑框5")->hasFocus());
  for (const auto& r : rules) {
    control<QCheckBox>(r.box)->click();
    EXPECT_FALSE(control(r.group)->isEnabled()) << r.group;
  }
}

TEST_F(StartupTest, BrowseAppendsWithoutAnyTestOfTheFolderAndClearEmpties) {
  start();
  QTest::mouseClick(control("单选框2"), Qt::LeftButton);
  dialogs.choose(QStringLiteral("/A"));
  dialogs.choose(QStringLiteral("/B"));
  // The empty path is a cancelled browse, so the third click appends nothing.
  dialogs.choose(QString());
  for (int i = 0; i < 3; ++i) QTest::mouseClick(control("按钮1"), Qt::LeftButton);
  EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QStringLiteral("/A;/B;"));
  EXPECT_EQ(dialogs.shown().front().text, QStringLiteral("请选择要搜索的目录:"));
  // A folder is added again when listed already; a typed text not ending in ";" gets one
  // first, so the chosen folder is never glued onto the last typed name.
  const struct {
    const char* typed;
    const char* chosen;
    const char* after;
  } appends[] = {
      {"", "/etc", "/etc;"},
      {"/A;", "/A", "/A;/A;"},
      {"/X", "/B", "/X;/B;"},
      {"/nonexistent;/tmp/x", "/etc", "/nonexistent;/tmp/x;/etc;"},
      {"/a;;", "/b", "/a;;/b;"},
  };
  for (const auto& a : appends) {
    control<QLineEdit>("编辑框1")->setText(QString::fromUtf8(a.typed));
    dialogs.choose(QString::fromUtf8(a.chosen));
    QTest::mouseClick(control("按钮1"), Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QString::fromUtf8(a.after)) << a.typed;
  }
  // 按钮3 empties the directory field.
  QTest::mouseClick(control("按钮3"), Qt::LeftButton);
  EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QString());
}

TEST_F(StartupTest, LayoutKeepsTheMarginsAtEverySize) {
  start();
  const struct {
    const char* name;
    QRect atMinimum;
  } table[] = {
      {"超级列表框1", {8, 144, 584, 248}}, {"分组框1", {8, 32, 584, 80}},  {"按钮2", {520, 118, 64, 20}},
      {"分组框2", {96, 32, 488, 48}},      {"分组框5", {96, 272, 488, 72}}, {"按钮4", {528, 368, 56, 20}},
      {"标签5", {24, 40, 554, 304}},        {"超级链接框1", {504, 368, 80, 20}},
  };
  for (const auto& row : table) EXPECT_EQ(tabRect(row.name), row.atMinimum) << row.name;
  EXPECT_EQ(control("编辑框1")->geometry(), QRect(88, 48, 344, 20));
  EXPECT_EQ(control("按钮3")->geometry(), QRect(520, 48, 56, 20));
  EXPECT_EQ(control("编辑框5")->geometry(), QRect(8, 40, 464, 20));
  EXPECT_EQ(control("标签9")->geometry(), QRect(240, 16, 240, 20));
  // Column 0 is the list's width minus 34 pixels.
  EXPECT_EQ(control<QTableView>("超级列表框1")->columnWidth(0), 584 - 34);

  // The client grows by 100 in each direction, and the tab control grows by the same amount to 700
  // by 500.
  resizeClient(716, 538);
  EXPECT_EQ(control("高级选择夹1")->size(), QSize(700, 500));
  // Growth is shared out per control: the list and 标签5 grow both ways, group boxes widen, 按钮2
  // moves right, and 按钮4 and 超级链接框1 move right and down.
  for (const auto& row : table) {
    QRect expected = row.atMinimum;
    const QString name = QString::fromUtf8(row.name);
    if (name == "超级列表框1") expected.setSize(expected.size() + QSize(100, 100));
    if (name == "分组框1" || name.startsWith("分组框")) expected.setWidth(expected.width() + 100);
    if (name == "标签5") expected.setSize(expected.size() + QSize(100, 100));
    if (name == "按钮2") expected.translate(100, 0);
    if (name == "按钮4" || name == "超级链接框1") expected.translate(100, 100);
    EXPECT_EQ(tabRect(row.name), expected) << row.name;
  }
  EXPECT_EQ(control("编辑框1")->geometry(), QRect(88, 48, 444, 20));
  EXPECT_EQ(control("按钮1")->geometry().left(), 548);
  EXPECT_EQ(control("编辑框5")->width(), 564);
  EXPECT_EQ(control("标签9")->x(), 340);

  // Below the minimum size, the window and its layout return to their sizes at the minimum.
  resizeClient(300, 200);  // smaller than the minimum snaps back
  EXPECT_EQ(window->size(), QSize(616, 438));
  EXPECT_EQ(tabRect("按钮2"), QRect(520, 118, 64, 20));
}

}  // namespace
}  // namespace brevolt::testing
