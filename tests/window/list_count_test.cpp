// Pane 1 against the list after every change to it, and the roots a search could not
// search, named once it ends.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "window/form_texts.h"
#include "window/status_bar.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {


class ListCountTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window->initWindow({});
    QTest::mouseClick(control<QRadioButton>("单选框2"), Qt::LeftButton);
  }

  void search(const std::string& roots) {
    control<QLineEdit>("编辑框1")->setText(q(roots));
    QTest::mouseClick(control<QPushButton>("按钮2"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return control<QPushButton>("按钮2")->text() == text::kSearch; }));
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < window->results().rowCount(); ++i) out.push_back(window->results().rowText(i));
    return out;
  }
  QString pane1() { return control<StatusBar>("状态条1")->paneText(1); }

  TempTree tree;
};

TEST_F(ListCountTest, PaneOneIsTheRowCountAfterEveryChangeToTheList) {
  std::string eightPaths;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.md", "e.txt", "f.md", "g.txt", "h.txt"}) {
    eightPaths += tree.file(std::string("tree/") + name, "x") + "\n";
  }
  const std::string eight = tree.file("eight.txt", eightPaths);
  std::string many;
  for (int i = 0; i < 1000000; ++i) many += "/p/" + std::to_string(i) + "\n";
  const std::string big = tree.file("big.txt", many);
  const std::string target = tree.mkdir("moved");

  struct Step {
    const char* what;
    std::function<void()> change;
    std::int64_t rows;  ///< the rows the list then holds; -1: any number
  };
  const Step steps[] = {
      {"search", [&] { search(tree.path("tree")); }, 8},
      {"re-filter",
       [&] {
         control<QCheckBox>("选择框9")->click();
         control<QLineEdit>("编辑框5")->setText(QStringLiteral("*.md"));
         dialogs.answer(true);
         control<QPushButton>("按钮4")->click();
         ASSERT_TRUE(waitFor([this] { return control<QPushButton>("按钮4")->text() == text::kRefilter; }));
       },
       2},
      {"move",
       [&] {
         window->results().selectRow(0);
         dialogs.choose(q(target));
         for (QAction* action : window->form().fileMenu->actions()) {
           if (action->objectName() == text::kMoveTo.sourceText()) action->trigger();
         }
       },
       1},
      {"import",
       [&] {
         dialogs.answer(true);  // replace the rows
         dialogs.choose(q(eight));
         dialogs.answer(false);  // no existence check
         dialogs.acknowledge();
         control<QPushButton>("按钮5")->click();
       },
       8},
      {"sort change",
       [&] {
         auto* sort = control<QComboBox>("组合框1");
         dialogs.answer(true);
         sort->setCurrentIndex(0);
         emit sort->activated(0);
       },
       0},
      {"cancelled import",
       [&] {
         dialogs.choose(q(big));
         dialogs.answer(false);
         dialogs.acknowledge();
         QTimer::singleShot(0, window.get(), [this] { control<QPushButton>("按钮5")->click(); });
         control<QPushButton>("按钮5")->click();
         EXPECT_EQ(dialogs.texts().last(), text::kImportCancelled.translated());
       },
       -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    if (step.rows >= 0) {
      EXPECT_EQ(window->results().rowCount(), step.rows);
    }
    EXPECT_EQ(pane1(), QString::number(window->results().rowCount()));
  }
  EXPECT_LT(window->results().rowCount(), 1000000);
}

TEST_F(ListCountTest, ARootThatCannotBeSearchedIsNamedOnceTheSearchEnds) {
  const std::string good = tree.file("good/found.txt", "x");
  const std::string missing = tree.path("missnig");
  const std::string notFolder = tree.file("plain.txt", "x");
  dialogs.acknowledge();
  search(missing + ";" + tree.path("good") + ";" + notFolder + ";");
  EXPECT_EQ(rows(), std::vector<std::string>{good});
  EXPECT_EQ(control<StatusBar>("状态条1")->paneText(4), QStringLiteral("搜索完毕"));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::Information);
  EXPECT_EQ(dialogs.texts()[0], QStringLiteral("  以下目录无法搜索，已跳过 :\n") + q(missing) +
                                    QStringLiteral(" : 文件或文件夹不存在\n") + q(notFolder) +
                                    QStringLiteral(" : 不是文件夹  "));
  EXPECT_TRUE(control<QPushButton>("按钮2")->isEnabled());

  // Many refused roots: a few are named, the rest summed up.
  dialogs.clear();
  dialogs.acknowledge();
  std::string roots;
  for (int i = 0; i < 8; ++i) roots += tree.path("gone" + std::to_string(i)) + ";";
  search(roots);
  ASSERT_EQ(dialogs.texts().size(), 1);
  const QStringList lines = dialogs.texts()[0].split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 7);
  EXPECT_TRUE(lines[5].startsWith(q(tree.path("gone4")))) << lines[5].toStdString();
  EXPECT_EQ(lines[6], QStringLiteral("…  "));

  // Roots that are all fine, and an empty roots text, say nothing new.
  dialogs.clear();
  search(tree.path("good"));
  search("");
  EXPECT_TRUE(dialogs.shown().empty());
}

}  // namespace
}  // namespace brevolt::testing
