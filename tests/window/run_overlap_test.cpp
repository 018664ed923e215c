// Runs that overlap: the end of one gives back only what no other still holds, and no two
// runs that put rows into the list ever go at once.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_tree.h"
#include "window/export_controller.h"
#include "window/file_actions.h"
#include "window/form_texts.h"
#include "window/import_controller.h"
#include "window/refilter_controller.h"
#include "window/run_states.h"
#include "window/search_controller.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

/** Control name (or "page 搜索", "按钮2 caption") to "on", "off" or the caption. */
using States = std::map<std::string, std::string>;
using Overlay = std::vector<std::pair<std::string, std::string>>;

const std::string kOff = "off";

// What each run holds while it runs. A search also holds the import button: an import
// would mix its lines into the search's rows.
const Overlay kSearching = {{"按钮2 caption", "停止"}, {"page 过滤", kOff}, {"分组框1", kOff}, {"按钮5", kOff}};
// An export holds more than a search: also 编辑框4, the search button 按钮2 and the details button 按钮7,
// and its own button shows a cancel caption.
const Overlay kExporting = {{"按钮6 caption", "取消"}, {"page 过滤", kOff}, {"分组框1", kOff}, {"编辑框4", kOff},
                            {"按钮2", kOff},           {"按钮5", kOff},     {"按钮7", kOff}};

// Takes the states by value and overwrites each key the overlay names, so idle() + kSearching +
// kExporting is the union of what both runs hold.
States operator+(States states, const Overlay& overlay) {
  for (const auto& [key, value] : overlay) states[key] = value;
  return states;
}

/** Answers like ScriptedDialogs, but lets a test act while a Yes/No question is up. */
class QuestionHookDialogs final : public Dialogs {
 public:
  // Keeps a reference to the fixture's ScriptedDialogs, which must outlive this object. Every
  // answer and recorded text still comes from that script.
  explicit QuestionHookDialogs(ScriptedDialogs& script) : m_script(script) {}
  // One-shot hook: askYesNo clears it before calling it, so a question asked inside the hook, or
  // any later question, does not run it again.
  std::function<void()> whileAsking;

  void error(const QString& text) override { m_script.error(text); }
  void information(const QString& text) override { m_script.information(text); }
  bool askOkCancel(const QString& text) override { return m_script.askOkCancel(text); }
  bool askYesNo(const QString& text) override {
    // std::exchange stores null first and returns the old hook, which then runs before the
    // scripted answer is taken.
    if (whileAsking) std::exchange(whileAsking, nullptr)();
    return m_script.askYesNo(text);
  }
  QString saveFile(QWidget* parent, const QString& initial) override { return m_script.saveFile(parent, initial); }
  QString openFile(QWidget* parent, const QString& initial) override { return m_script.openFile(parent, initial); }
  QString browseForFolder(QWidget* parent, const QString& title) override {
    return m_script.browseForFolder(parent, title);
  }
  void fileProperties(QWidget* parent, const QString& text) override { m_script.fileProperties(parent, text); }

 private:
  ScriptedDialogs& m_script;
};

class RunOverlapTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The window is rebuilt on the hooked dialogs so question hooks apply. Queued answers still
    // reach the same script.
    window = std::make_unique<MainWindow>(hooked);
    window->initWindow({});
    // The search sees only "s"; files the tests write go beside it.
    tree.file("s/a/one.txt", "1");
    tree.file("s/b/two.txt", "2");
    tree.file("s/top.txt", "3");
    QTest::mouseClick(control<QRadioButton>("单选框2"), Qt::LeftButton);
    control<QLineEdit>("编辑框1")->setText(QString::fromStdString(tree.path("s")) + ";");
  }
  void TearDown() override {
    gate = true;  // a failed check must not leave re-filter workers waiting
    // Releases a held search so the wait below can end. The gate is opened first so that blocked
    // re-filter workers cannot keep the re-filter running.
    window->searchController().holdFinish(false);
    EXPECT_TRUE(waitFor([this] { return !window->searchController().isRunning(); }));
    EXPECT_TRUE(waitFor([this] { return !window->refilterController().isRunning(); }));
    WindowTest::TearDown();
  }

  /** Every control that a run locks, by its own state (a page's state is listed apart). */
  States controlStates() {
    // WA_ForceDisabled is set only on a widget disabled itself, so a control counts as off by its
    // own state and not because a disabled parent greys it.
    auto onOff = [](bool on) { return on ? std::string("on") : kOff; };
    const QTabWidget* tabs = control<QTabWidget>("高级选择夹1");
    // Pages are read from the tab widget, because a tab page is disabled through isTabEnabled and
    // not through the widget attribute.
    States s{{"page 搜索", onOff(tabs->isTabEnabled(0))}, {"page 过滤", onOff(tabs->isTabEnabled(1))}};
    for (const char* name : {"分组框1", "编辑框4", "按钮2", "按钮4", "按钮5", "按钮6", "按钮7", "选择框1", "选择框2",
                             "选择框3", "选择框9", "分组框2", "分组框3", "分组框4", "分组框5"}) {
      s[name] = onOff(!control(name)->testAttribute(Qt::WA_ForceDisabled));
    }
    for (const char* name : {"按钮2", "按钮4", "按钮5", "按钮6"}) {
      s[std::string(name) + " caption"] = control<QPushButton>(name)->text().toStdString();
    }
    return s;
  }
  /** The states after initWindow with every rule box clear. */
  static States idle() {
    States s{{"page 搜索", "on"},      {"page 过滤", "on"},       {"按钮2 caption", "搜索"},
             {"按钮4 caption", "重过滤"}, {"按钮5 caption", "导入结果"}, {"按钮6 caption", "导出结果"}};
    for (const char* name : {"分组框1", "编辑框4", "按钮2", "按钮4", "按钮5", "按钮6", "按钮7", "选择框1", "选择框2",
                             "选择框3", "选择框9"}) {
      s[name] = "on";
    }
    // 分组框2 to 分组框5 start off while their rule boxes are clear.
    for (const char* name : {"分组框2", "分组框3", "分组框4", "分组框5"}) s[name] = kOff;
    return s;
  }

  /** Waits until the view shows every row the list holds (sorted rows are placed apart). */
  bool allRowsShown() {
    const QAbstractItemModel* model = control<QTableView>("超级列表框1")->model();
    // The view's model may lag behind the list while sorted rows are still being placed, so the
    // two counts are compared until they agree.
    return waitFor([&] { return model->rowCount() == window->results().rowCount(); });
  }
  std::vector<std::string> rows() {
    EXPECT_TRUE(allRowsShown());
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < window->results().rowCount(); ++i) out.push_back(window->results().rowText(i));
    return out;
  }
  std::vector<std::string> treeFiles() const {
    return {tree.path("s/a/one.txt"), tree.path("s/b/two.txt"), tree.path("s/top.txt")};
  }
  SearchController& search() { return window->searchController(); }

  /** A search over the tree whose rows are all in the list but whose finish waits. */
  void startHeldSearch() {
    // The hold is set before the click so that the search cannot finish before the test acts. The
    // tree under "s" has three files, hence three rows.
    search().holdFinish(true);
    QTest::mouseClick(control<QPushButton>("按钮2"), Qt::LeftButton);
    ASSERT_TRUE(search().isRunning());
    ASSERT_TRUE(waitFor([this] { return window->results().rowCount() == 3; }));
    ASSERT_TRUE(allRowsShown());
  }
  void letSearchEnd() {
    search().holdFinish(false);
    ASSERT_TRUE(waitFor([this] { return !search().isRunning(); }));
  }
  void pressExport() { QTest::mouseClick(control<QPushButton>("按钮6"), Qt::LeftButton); }
  void triggerCopy() {
    // Every file-menu action whose object name matches kCopyTo is triggered.
    for (QAction* action : window->form().fileMenu->actions()) {
      if (action->objectName() == text::kCopyTo) action->trigger();
    }
  }

  QuestionHookDialogs hooked{dialogs};
  TempTree tree;
  // Atomic, because the re-filter workers read and count on threads other than the test's.
  std::atomic<bool> gate{false};  // re-filter workers wait until it opens
  std::atomic<int> waiting{0};    // re-filter workers that reached the gate
};

TEST_F(RunOverlapTest, SearchAndExportEndedInEitherOrder) {
  enum class End { ExportFirst, ExportCancelledFirst, SearchFirst };
  const struct {
    const char* name;
    End end;
    QString lastBox;
  } cases[] = {
      {"export ends first", End::ExportFirst, QStringLiteral("  导出搜索结果成功，共有 3 个文件 !  ")},
      {"export cancelled first", End::ExportCancelledFirst, QStringLiteral("  取消导出搜索结果 !  ")},
      {"search ends first", End::SearchFirst, QStringLiteral("  导出搜索结果成功，共有 3 个文件 !  ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startHeldSearch();
    EXPECT_EQ(controlStates(), idle() + kSearching);

    const std::string file = tree.path(std::string("out ") + c.name + ".txt");
    dialogs.choose(QString::fromStdString(file));
    dialogs.acknowledge();
    // The hook runs before each exported row and acts only at row 0, while both runs are in
    // progress.
    window->exportController().setBeforeRowHook([&](std::size_t row) {
      if (row != 0) return;
      EXPECT_EQ(controlStates(), idle() + kSearching + kExporting);
      if (c.end == End::ExportCancelledFirst) {
        pressExport();
        // After a cancel the export's overlay is gone at once, though the search still holds its
        // own controls.
        EXPECT_EQ(controlStates(), idle() + kSearching) << "the cancel shows the search's state at once";
      }
      if (c.end == End::SearchFirst) {
        letSearchEnd();
        EXPECT_EQ(controlStates(), idle() + kExporting);
        EXPECT_EQ(rows(), treeFiles());
      }
    });
    pressExport();
    EXPECT_EQ(dialogs.texts().last(), c.lastBox);
    // Unless the search was ended inside the hook, it still runs and holds its controls after the
    // export's last box.
    if (c.end != End::SearchFirst) {
      ASSERT_TRUE(search().isRunning());
      EXPECT_EQ(controlStates(), idle() + kSearching);
      letSearchEnd();
    }
    EXPECT_EQ(controlStates(), idle());
    EXPECT_EQ(rows(), treeFiles());
    if (c.end != End::ExportCancelledFirst) {
      const std::vector<std::string> lines = treeFiles();
      // The file holds each row in list order, each followed by CRLF.
      EXPECT_EQ(readBytes(file), lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
    }
    window->exportController().setBeforeRowHook(nullptr);
  }
}

TEST_F(RunOverlapTest, CopyDuringASearchOrAnExportLocksNothingAndGivesNothingBack) {
  enum class Over { SearchEndsAfter, SearchEndsDuring, Export };
  const struct {
    const char* name;
    Over over;
  } cases[] = {{"copy ends first", Over::SearchEndsAfter},
               {"search ends during the copy", Over::SearchEndsDuring},
               {"copy during an export", Over::Export}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = tree.mkdir(std::string("copies ") + c.name);
    tree.file(std::string("copies ") + c.name + "/top.txt", "old");  // so the copy asks, and the test acts meanwhile
    startHeldSearch();
    States during = idle() + kSearching;
    if (c.over == Over::Export) {
      // For the export case the search ends first, so the copy overlaps the export alone.
      letSearchEnd();
      during = idle() + kExporting;
    }
    auto queueCopyAnswers = [&] {
      dialogs.choose(QString::fromStdString(target));
      dialogs.answer(true);  // replace
    };
    auto copyTopFile = [&] {
      window->results().selectRow(2);
      // Runs when the copy asks whether to replace the existing top.txt, while the transfer is
      // still in progress.
      hooked.whileAsking = [&] {
        EXPECT_TRUE(window->fileActions().transferRunning());
        EXPECT_EQ(controlStates(), during);
        if (c.over == Over::SearchEndsDuring) {
          letSearchEnd();
          during = idle();
          EXPECT_EQ(controlStates(), during);
        }
      };
      triggerCopy();
      // The copy has finished by the time triggerCopy returns. Row 2 is s/top.txt, whose text is
      // "3".
      EXPECT_FALSE(window->fileActions().transferRunning());
      EXPECT_EQ(readBytes(target + "/top.txt"), "3");
      EXPECT_EQ(controlStates(), during);
    };
    if (c.over == Over::Export) {
      // Answers are queued in the order they are asked for: the export's file, the copy's folder
      // and its replace answer, then the export's closing box.
      dialogs.choose(QString::fromStdString(tree.path("during copy.txt")));
      queueCopyAnswers();
      dialogs.acknowledge();
      window->exportController().setBeforeRowHook([&](std::size_t row) {
        // The copy runs just before the export writes row 1, so the export is still in progress
        // throughout.
        if (row == 1) copyTopFile();
      });
      pressExport();
      window->exportController().setBeforeRowHook(nullptr);
    } else {
      queueCopyAnswers();
      copyTopFile();
    }
    hooked.whileAsking = nullptr;  // unused only when the copy asked nothing
    // The copy cases may still hold a running search that must end before the idle state can be
    // checked.
    if (search().isRunning()) letSearchEnd();
    EXPECT_EQ(controlStates(), idle());
    EXPECT_EQ(rows(), treeFiles());
  }
}

TEST_F(RunOverlapTest, NoRunThatWritesRowsStartsWhileAnotherDoes) {
  // Each other row writer's start is out of reach, and its start path refuses silently:
  // no box, no row and no control changes.
  auto tryOthers = [this](brevolt::Run running) {
    const struct {
      brevolt::Run run;
      const char* button;
      std::function<void()> start;
    } starters[] = {{brevolt::Run::Search, "按钮2", [this] { search().onSearchPressed(); }},
                    {brevolt::Run::Refilter, "按钮4", [this] { window->refilterController().startRefilter(); }},
                    {brevolt::Run::Import, "按钮5", [this] { window->importController().importResults(); }}};
    const States before = controlStates();
    const std::vector<std::string> rowsBefore = rows();
    const std::size_t boxesBefore = dialogs.shown().size();
    for (const auto& s : starters) {
      if (s.run == running) continue;
      SCOPED_TRACE(s.button);
      // The button is disabled, and its start path is then called directly to show that the path
      // itself refuses.
      EXPECT_FALSE(control(s.button)->isEnabled());
      s.start();
      EXPECT_EQ(dialogs.shown().size(), boxesBefore);
      EXPECT_EQ(controlStates(), before);
      EXPECT_EQ(rows(), rowsBefore);
    }
  };

  {
    SCOPED_TRACE("search");
    startHeldSearch();
    tryOthers(brevolt::Run::Search);
    letSearchEnd();
    EXPECT_EQ(rows(), treeFiles());
  }
  {
    SCOPED_TRACE("import");
    const std::string list = tree.file("list.txt", "/i/1\n/i/2\n/i/3\n");
    // The first yes lets the import replace the search's rows. The no takes every line, whether or
    // not the file exists, and acknowledge closes the final count box.
    dialogs.answer(true);  // replace the search's rows
    dialogs.choose(QString::fromStdString(list));
    dialogs.answer(false);  // every line, existing or not
    dialogs.acknowledge();
    window->importController().setBeforeLineHook([&](std::size_t line) {
      if (line == 1) tryOthers(brevolt::Run::Import);
    });
    QTest::mouseClick(control<QPushButton>("按钮5"), Qt::LeftButton);
    window->importController().setBeforeLineHook(nullptr);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  共有 3 个文件 !  "));
    EXPECT_EQ(rows(), (std::vector<std::string>{"/i/1", "/i/2", "/i/3"}));
  }
  {
    SCOPED_TRACE("re-filter");
    // Enables 选择框9 and sets the pattern *2, so that of /i/1 to /i/3 only /i/2 is kept.
    control<QCheckBox>("选择框9")->click();
    control<QLineEdit>("编辑框5")->setText(QStringLiteral("*2"));
    // Each worker counts itself and then blocks until the gate opens, so the re-filter stays
    // running while the other starters are tried.
    window->refilterController().setBeforeRowHook([this](std::size_t) {
      ++waiting;
      while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    dialogs.answer(true);
    control<QPushButton>("按钮4")->click();
    // At least one worker must be blocked before the others are tried, or the re-filter could end
    // first.
    ASSERT_TRUE(waitFor([&] { return waiting > 0; }));
    tryOthers(brevolt::Run::Refilter);
    gate = true;
    ASSERT_TRUE(waitFor([this] { return !window->refilterController().isRunning(); }));
    window->refilterController().setBeforeRowHook(nullptr);
    EXPECT_EQ(rows(), std::vector<std::string>{"/i/2"});
  }
  // Every run has ended, so the search button is back to its idle caption.
  EXPECT_EQ(controlStates()["按钮2 caption"], "搜索");
}

TEST_F(RunOverlapTest, CancelledImportKeepsASearchOutUntilItsLastRowsAreIn) {
  const std::string list = tree.file("list.txt", "/i/1\n/i/2\n/i/3\n");
  dialogs.choose(QString::fromStdString(list));
  dialogs.answer(false);
  dialogs.acknowledge();  // "取消导入"
  window->importController().setBeforeLineHook([&](std::size_t line) {
    if (line != 0) return;
    // A second press of 按钮5 during the import cancels it. The controls return to idle before the
    // import loop has stopped.
    QTest::mouseClick(control<QPushButton>("按钮5"), Qt::LeftButton);
    EXPECT_EQ(controlStates(), idle()) << "the cancel shows the idle state at once";
    // A press of "搜索" handled before the import's loop has seen the cancel.
    search().onSearchPressed();
    // The search is refused even though every control looks idle, because the import has not yet
    // put in its last rows.
    EXPECT_FALSE(search().isRunning());
  });
  QTest::mouseClick(control<QPushButton>("按钮5"), Qt::LeftButton);
  EXPECT_EQ(dialogs.texts().last(), QStringLiteral("  取消导入搜索结果 !  "));
  EXPECT_EQ(rows(), std::vector<std::string>{"/i/1"});
  EXPECT_EQ(controlStates(), idle());

  // Once the import has ended, a search is allowed again, and its rows replace the imported one.
  QTest::mouseClick(control<QPushButton>("按钮2"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([this] { return !search().isRunning(); }));
  EXPECT_EQ(rows(), treeFiles());
}

}  // namespace
}  // namespace brevolt::testing
