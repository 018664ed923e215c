#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTableView>

#include "window/form_texts.h"
#include "window/status_bar.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

using FormTest = WindowTest;

/** What assistive tools read of a control. */
QString accessible(QWidget* w, QAccessible::Text kind) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(kind) : QString();
}

TEST_F(FormTest, EveryControlHasItsFormNameAndAccessibleNames) {
  window->initWindow({});  // fills the labels that show values
  const char* names[] = {
      "高级选择夹1", "状态条1", "分组框1", "单选框1", "标签1", "单选框2", "编辑框1", "按钮1", "按钮3", "标签6",
      "编辑框4", "按钮6", "按钮5", "按钮7", "组合框1", "按钮2", "超级列表框1", "选择框1", "分组框2", "编辑框2",
      "标签3", "编辑框3", "标签4", "标签8", "选择框2", "分组框3", "选择框8", "选择框4", "选择框5", "选择框6",
      "选择框7", "选择框3", "分组框4", "单选框3", "单选框4", "单选框5", "日期框1", "标签2", "日期框2", "选择框9",
      "分组框5", "标签7", "标签9", "编辑框5", "选择框10", "按钮4", "标签5", "超级链接框1"};
  for (const char* name : names) {
    QWidget* w = control(name);
    if (!w) continue;
    EXPECT_EQ(w->accessibleDescription(), QString::fromUtf8(name));
    EXPECT_EQ(accessible(w, QAccessible::Description), QString::fromUtf8(name));
    EXPECT_FALSE(accessible(w, QAccessible::Name).isEmpty()) << name;
  }
  EXPECT_EQ(control<QLineEdit>("编辑框4")->accessibleName(), text::kPatternLabel);
}

// Screen readers read a button's caption as it stands ("停止" while a search runs, not the
// "搜索" of start-up) and a label's current text.
TEST_F(FormTest, AccessibleNamesFollowCaptionsAndLabelTexts) {
  window->initWindow({});
  for (const char* name : {"按钮2", "按钮4", "按钮5", "按钮6"}) {
    auto* button = control<QPushButton>(name);
    EXPECT_EQ(accessible(button, QAccessible::Name), button->text()) << name;
    button->setText(text::kCancel);
    EXPECT_EQ(accessible(button, QAccessible::Name), text::kCancel) << name;
    EXPECT_EQ(accessible(button, QAccessible::Description), QString::fromUtf8(name));
  }
  for (const char* name : {"标签1", "标签8", "标签5"}) {
    auto* label = control<QLabel>(name);
    EXPECT_FALSE(label->text().isEmpty()) << name;
    EXPECT_EQ(accessible(label, QAccessible::Name), label->text()) << name;
  }
  // The size summary follows the size fields.
  auto* summary = control<QLabel>("标签8");
  const QString before = summary->text();
  control<QLineEdit>("编辑框3")->setText(QStringLiteral("2048"));
  ASSERT_NE(summary->text(), before);
  EXPECT_EQ(accessible(summary, QAccessible::Name), summary->text());
}

// "正向排序" and the other items fit beside the arrow at the form's width; the control
// keeps its place and size.
TEST_F(FormTest, SortItemsAreNotClippedByTheArrow) {
  auto* combo = control<QComboBox>("组合框1");
  EXPECT_EQ(combo->size(), QSize(72, 20));
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.rect = combo->rect();
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
  const QFontMetrics metrics(combo->font());
  for (int i = 0; i < combo->count(); ++i) {
    EXPECT_LE(metrics.horizontalAdvance(combo->itemText(i)), field.width()) << combo->itemText(i).toStdString();
  }
}

// A rule box ticked by the program (as an assistive tool or the keyboard does), not clicked,
// still enables and disables its group.
TEST_F(FormTest, RuleBoxesEnableTheirGroupsByCheckedState) {
  window->initWindow({});
  const std::pair<const char*, const char*> rules[] = {
      {"选择框1", "分组框2"}, {"选择框2", "分组框3"}, {"选择框3", "分组框4"}, {"选择框9", "分组框5"}};
  for (const auto& [box, group] : rules) {
    ASSERT_FALSE(control(group)->isEnabled()) << group;
    control<QCheckBox>(box)->setChecked(true);
    EXPECT_TRUE(control(group)->isEnabled()) << group;
    control<QCheckBox>(box)->setChecked(false);
    EXPECT_FALSE(control(group)->isEnabled()) << group;
  }
}

TEST_F(FormTest, StartsInTheFormsInitialState) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Brevolt V3.0 by Tamrel"));
  auto* tabs = control<QTabWidget>("高级选择夹1");
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("搜索"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("过滤"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("关于"));
  auto* status = control<StatusBar>("状态条1");
  EXPECT_EQ(status->paneText(0), QStringLiteral("文件数:"));
  EXPECT_EQ(status->paneText(1), QString());
  EXPECT_EQ(status->paneText(2), QStringLiteral("所用时间:"));
  EXPECT_EQ(status->paneText(4), QStringLiteral("搜索完毕"));
  const int rightEdges[] = {50, 200, 265, 415, 495};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(status->pane(i)->geometry().right() + 1, rightEdges[i]);

  EXPECT_TRUE(control<QRadioButton>("单选框1")->isChecked());
  EXPECT_FALSE(control<QRadioButton>("单选框2")->isChecked());
  EXPECT_TRUE(control<QRadioButton>("单选框3")->isChecked());
  auto* sort = control<QComboBox>("组合框1");
  EXPECT_EQ(sort->currentText(), QStringLiteral("正向排序"));
  EXPECT_EQ(sort->count(), 3);
  for (QCheckBox* box : window->findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  EXPECT_FALSE(control<QPushButton>("选择框8")->isChecked());
  EXPECT_EQ(control<QLineEdit>("编辑框4")->text(), QStringLiteral("*"));
  EXPECT_EQ(control<QLineEdit>("编辑框2")->text(), QStringLiteral("0"));
  EXPECT_EQ(control<QLineEdit>("编辑框3")->text(), QStringLiteral("9999999999"));
  EXPECT_EQ(control<QLineEdit>("编辑框5")->text(), QStringLiteral("*"));
  EXPECT_EQ(control<QDateEdit>("日期框1")->date(), QDate::currentDate());
  EXPECT_EQ(control<QDateEdit>("日期框2")->date(), QDate::currentDate());
  EXPECT_TRUE(control<QLabel>("标签5")->text().contains(MainWindow::kAuthorAddress));
  EXPECT_EQ(window->form().fileMenu->actions().size(), 7);
  EXPECT_EQ(window->form().fileMenu->actions().at(5)->text(), QStringLiteral("移动到.."));
  EXPECT_EQ(window->form().fileMenu->actions().at(6)->text(), QStringLiteral("移至回收站"));
}

TEST_F(FormTest, WindowCarriesTheProgramIcon) {
  // The icon is compiled into the window library; a null icon means it never got linked in.
  const QIcon icon = window->windowIcon();
  EXPECT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(QSize(32, 32)).isNull());
}

TEST_F(FormTest, PageControlsSitAtTheirTabRelativePlaces) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* tabs = control<QTabWidget>("高级选择夹1");
  const struct {
    const char* name;
    QRect rect;
  } places[] = {{"分组框1", {8, 32, 584, 80}}, {"编辑框4", {72, 118, 120, 20}}, {"按钮2", {520, 118, 64, 20}},
                {"超级列表框1", {8, 144, 584, 248}}};
  for (const auto& p : places) {
    QWidget* w = control(p.name);
    const QPoint topLeft = w->mapTo(tabs, QPoint(0, 0));
    EXPECT_EQ(QRect(topLeft, w->size()), p.rect) << p.name;
  }
  EXPECT_EQ(control("按钮1")->geometry(), QRect(448, 48, 56, 20));  // relative to its group
}

TEST_F(FormTest, SizeFieldsRefuseTypedLettersButKeepPastedOnes) {
  auto* edit = control<QLineEdit>("编辑框2");
  window->show();
  edit->setFocus();
  edit->clear();
  QTest::keyClicks(edit, "12a-3");
  EXPECT_EQ(edit->text(), QStringLiteral("12-3"));
  edit->clear();
  QApplication::clipboard()->setText(QStringLiteral("7x"));
  edit->paste();
  EXPECT_EQ(edit->text(), QStringLiteral("7x"));
  edit->setText(QStringLiteral("123456789012345"));
  QTest::keyClicks(edit, "6");
  EXPECT_EQ(edit->text().size(), 15);
}

}  // namespace
}  // namespace brevolt::testing
