/*
 * Exercises the result window's file menu (copy path, copy or move to a folder, open, locate,
 * properties) on real files in a temporary tree. Dialogs are answered in advance through the
 * fixture's scripted dialogs. File URLs that the program opens are caught by a UrlRecorder
 * installed as the desktop handler. OpenerOnPath narrows PATH to test how a missing or failing
 * xdg-open is reported. The mount tests use bind mounts and are skipped where mounting isn't
 * allowed. A second fixture runs its own dbus-daemon with a FakeFileManager, so the exact D-Bus
 * calls for locate and properties can be checked.
 */
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>
#include <QTableView>
#include <QUrl>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/descriptor_limit.h"
#include "support/mounted.h"
#include "support/temp_tree.h"
#include "window/file_actions.h"
#include "window/form_texts.h"
#include "window/shell_actions.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as raw bytes. A missing file yields an empty string, since inserting from an
// unopened buffer adds nothing.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}


/** Processes events until done() holds or timeoutMs pass; returns done(). */
bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

/**
 * Sets PATH to one folder, holding an xdg-open that fails or none at all, for the life of
 * the object; then puts the old PATH back.
 */
class OpenerOnPath {
 public:
  // The chosen folder becomes the whole PATH, so no other xdg-open on the system can be found.
  OpenerOnPath(const TempTree& tree, bool installed) : m_old(qgetenv("PATH")) {
    const std::string bin = tree.mkdir(installed ? "bin-with-opener" : "bin-without-opener");
    if (installed) {
      // The script exits with 1, so the opener is found but fails.
      const std::string opener = tree.file("bin-with-opener/xdg-open", "#!/bin/sh\nexit 1\n");
      ::chmod(opener.c_str(), 0755);
    }
    qputenv("PATH", QByteArray::fromStdString(bin));
  }
  ~OpenerOnPath() { qputenv("PATH", m_old); }
  // Copying is deleted so that the old PATH is put back only once.
  OpenerOnPath(const OpenerOnPath&) = delete;
  OpenerOnPath& operator=(const OpenerOnPath&) = delete;

 private:
  // PATH as it was before construction; the destructor restores it.
  QByteArray m_old;
};

/** Stands in for the desktop's opener: records every file URL the program opens. */
class UrlRecorder final : public QObject {
  Q_OBJECT
 public slots:
  // QDesktopServices calls this by method name once the recorder is set as the handler for file
  // URLs.
  void open(const QUrl& url) { urls << url; }

 public:
  QList<QUrl> urls;
};

class FileActionsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // From here on, each file URL the program opens reaches opened.open instead of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
  }
  void TearDown() override {
    // The handler is removed before the base teardown, so it never points at a recorder that has
    // gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    WindowTest::TearDown();
  }

  ResultList& list() { return window->results(); }
  // appendRow's result is used as the index of the row to select.
  void selectNewRow(const std::string& path) { list().selectRow(list().appendRow(path)); }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < list().rowCount(); ++i) out.push_back(list().rowText(i));
    return out;
  }
  /** Runs a menu item as a click on it would. */
  void trigger(const QString& caption) {
    // Matches the action's objectName, not its visible text, and fails the test if no action has
    // that name.
    for (QAction* action : window->form().fileMenu->actions()) {
      if (action->objectName() == caption) {
        action->trigger();
        return;
      }
    }
    ADD_FAILURE() << "no menu item " << caption.toStdString();
  }
  // Other platforms may bring a working desktop opener, so tests that need opening to fail run
  // only on offscreen.
  static bool offscreen() { return QGuiApplication::platformName() == QStringLiteral("offscreen"); }

  TempTree tree;
  UrlRecorder opened;
};

TEST_F(FileActionsTest, MenuOnlyOverASelectedRowBesideThePointer) {
  QMenu* menu = window->form().fileMenu;
  QTableView* view = window->form().resultView;
  QStringList captions;
  for (QAction* action : menu->actions()) captions << action->text();
  EXPECT_EQ(captions, text::fileMenuItems());

  list().appendRow("/a");
  list().selectRow(-1);
  // Emitting the view's signal stands for a right click at (5, 5) in the viewport.
  emit view->customContextMenuRequested(QPoint(5, 5));
  EXPECT_FALSE(menu->isVisible());
  // showFileMenu returns false while no row is selected.
  EXPECT_FALSE(window->fileActions().showFileMenu(QPoint(40, 40)));

  list().selectRow(0);
  emit view->customContextMenuRequested(QPoint(5, 5));
  ASSERT_TRUE(menu->isVisible());
  // The menu opens 3 pixels right of and below the pointer: a click at viewport (5, 5) puts it at
  // that point's global position plus (3, 3).
  EXPECT_EQ(menu->pos(), view->viewport()->mapToGlobal(QPoint(5, 5)) + QPoint(3, 3));
  menu->close();
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(FileActionsTest, CopyPathPutsTheRowOnTheClipboardAndNothingWithoutARow) {
  const std::string path = tree.file("目录 a/文件,1.txt", "x");
  selectNewRow(path);
  trigger(text::kCopyPath);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(path.c_str()));

  // A name that is not UTF-8: the plain text holds its bytes, the text shows it.
  const std::string odd = tree.path("caf\xE9 \xFF.txt");
  list().clearRows();
  selectNewRow(odd);
  trigger(text::kCopyPath);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // text/plain holds the path's bytes unchanged, while text() holds displayText's form meant for
  // showing.
  EXPECT_EQ(data->data(QStringLiteral("text/plain")), QByteArray::fromStdString(odd));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), displayText(odd));

  // With no row selected, copy path must leave this clipboard text in place.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  list().selectRow(-1);
  trigger(text::kCopyPath);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(FileActionsTest, CopyKeepsTheNameTheSourceAndTheRow) {
  const std::string file = tree.file("src/a.txt", "data");
  const std::string folder = tree.file("src/d/x/y.txt", "y");
  const std::string target = tree.mkdir("dst");

  selectNewRow(file);
  dialogs.choose(q(target));
  trigger(text::kCopyTo);
  EXPECT_EQ(contentOf(target + "/a.txt"), "data");
  EXPECT_EQ(contentOf(file), "data");
  // A copy keeps the source, so its row stays.
  EXPECT_EQ(rows(), std::vector<std::string>{file});
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::Folder);
  // The folder dialog is titled with the menu caption.
  EXPECT_EQ(dialogs.shown()[0].text, text::kCopyTo);

  // A folder goes whole.
  selectNewRow(tree.path("src/d"));
  dialogs.choose(q(target));
  trigger(text::kCopyTo);
  EXPECT_EQ(contentOf(target + "/d/x/y.txt"), "y");
  EXPECT_EQ(contentOf(folder), "y");

  // A cancelled folder browser does nothing.
  dialogs.choose(QString());
  trigger(text::kCopyTo);
  dialogs.choose(QString());
  trigger(text::kMoveTo);
  EXPECT_EQ(namesIn(target), (std::vector<std::string>{"a.txt", "d"}));
  // The two cancelled dialogs bring the count from 2 to 4 while the target stays as it was.
  EXPECT_EQ(dialogs.shown().size(), 4u);
}

TEST_F(FileActionsTest, ExistingTargetIsReplacedOnlyAfterYes) {
  // Runs the same checks for copy and move, each in a fresh tree.
  for (const QString& caption : QStringList{text::kCopyTo, text::kMoveTo}) {
    SCOPED_TRACE(caption.toStdString());
    TempTree t;
    const std::string source = t.file("src/a.txt", "new");
    const std::string existing = t.file("dst/a.txt", "old");
    const std::string target = t.path("dst");
    list().clearRows();
    selectNewRow(source);

    dialogs.choose(q(target));
    // Answering no to the replace question must leave both files and the row untouched.
    dialogs.answer(false);
    trigger(caption);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].kind, ScriptedDialogs::Kind::YesNo);
    // The question names the file already in the target.
    EXPECT_EQ(dialogs.shown()[1].text, QStringLiteral("  目标文件夹中已有 ") + q(existing) + QStringLiteral(" ，是否替换 ?  "));
    EXPECT_EQ(contentOf(existing), "old");
    EXPECT_EQ(contentOf(source), "new");
    EXPECT_EQ(rows(), std::vector<std::string>{source});

    dialogs.choose(q(target));
    dialogs.answer(true);
    trigger(caption);
    EXPECT_EQ(contentOf(existing), "new");
    EXPECT_EQ(namesIn(target), std::vector<std::string>{"a.txt"});
    const bool move = caption == text::kMoveTo;
    // After yes, a move removes the source and its row; a copy keeps both.
    EXPECT_EQ(fs::exists(source), !move);
    EXPECT_EQ(rows(), move ? std::vector<std::string>{} : std::vector<std::string>{source});
    // Each pass shows four dialogs: chooser and question for the no, then the same two for the
    // yes.
    EXPECT_EQ(dialogs.shown().size(), 4u);
    // Cleared so that the next caption's counts start at zero.
    dialogs.clear();
  }
}

TEST_F(FileActionsTest, MoveRemovesOnlyItsOwnRow) {
  const std::string source = tree.file("src/a.txt", "data");
  const std::string target = tree.mkdir("dst");
  list().appendRow("/zz/other");
  list().appendRow("/aa/other");
  selectNewRow(source);
  dialogs.choose(q(target));
  trigger(text::kMoveTo);
  EXPECT_EQ(contentOf(target + "/a.txt"), "data");
  EXPECT_FALSE(fs::exists(source));
  // The remaining rows come back in path order, /aa before /zz, although they were appended the
  // other way round.
  EXPECT_EQ(rows(), (std::vector<std::string>{"/aa/other", "/zz/other"}));
}

TEST_F(FileActionsTest, IntoItsOwnFolderChangesNothingAndKeepsTheRow) {
  const std::string source = tree.file("src/a.txt", "data");
  for (const QString& caption : QStringList{text::kMoveTo, text::kCopyTo}) {
    // Three spellings of the source's own folder, all of which must be treated as the same place.
    for (const std::string& folder : {tree.path("src"), tree.path("src/"), tree.path("src/../src")}) {
      SCOPED_TRACE(caption.toStdString() + " " + folder);
      const bool copy = caption == text::kCopyTo;
      list().clearRows();
      selectNewRow(source);
      dialogs.choose(q(folder));
      // Only a copy reports an error here, so only a copy needs an acknowledgement.
      if (copy) dialogs.acknowledge();
      trigger(caption);
      EXPECT_EQ(contentOf(source), "data");
      EXPECT_EQ(namesIn(tree.path("src")), std::vector<std::string>{"a.txt"});
      EXPECT_EQ(rows(), std::vector<std::string>{source});
      // A copy says that no second copy came about; a move that changes nothing is silent.
      ASSERT_EQ(dialogs.shown().size(), copy ? 2u : 1u);
      if (copy) {
        EXPECT_EQ(dialogs.shown()[1].kind, ScriptedDialogs::Kind::Error);
        EXPECT_EQ(dialogs.shown()[1].text, QStringLiteral("  源文件和目标文件相同 : ") + q(source) + QStringLiteral("  "));
      }
      dialogs.clear();
    }
  }
}

TEST_F(FileActionsTest, FolderOntoSameNamedFolderMergesAndSaysWhatStays) {
  // The source d holds a.txt and a file x. The target d holds a.txt, only.txt and a folder x, so x
  // is the one entry that can't be placed.
  tree.file("src/d/a.txt", "new a");
  tree.file("src/d/x", "a file where the target has a folder");
  tree.file("dst/d/a.txt", "old a");
  tree.file("dst/d/only.txt", "only");
  tree.file("dst/d/x/inner.txt", "inner");
  for (const QString& caption : QStringList{text::kCopyTo, text::kMoveTo}) {
    SCOPED_TRACE(caption.toStdString());
    const bool copy = caption == text::kCopyTo;
    list().clearRows();
    selectNewRow(tree.path("src/d"));
    dialogs.choose(q(tree.path("dst")));
    // Yes to merging; the report of what stayed is acknowledged next.
    dialogs.answer(true);  // replace
    dialogs.acknowledge();
    trigger(caption);
    EXPECT_EQ(contentOf(tree.path("dst/d/a.txt")), "new a");
    EXPECT_EQ(contentOf(tree.path("dst/d/only.txt")), "only");
    EXPECT_EQ(contentOf(tree.path("dst/d/x/inner.txt")), "inner");
    // Three dialogs: folder chooser, replace question and report.
    ASSERT_EQ(dialogs.shown().size(), 3u);
    const QString what = QStringLiteral("1 项") + (copy ? QStringLiteral("未复制") : QStringLiteral("仍留在原处")) +
                         QStringLiteral("，例如 无法创建 ") + q(tree.path("dst/d/x")) + QStringLiteral(" : 文件已存在");
    EXPECT_EQ(dialogs.shown()[2].text, (copy ? QStringLiteral("  复制未完成，") + what + QStringLiteral("  ")
                                             : QStringLiteral("  移动未完成，") + what + QStringLiteral(" ；其余已移到 ") +
                                                   q(tree.path("dst/d")) + QStringLiteral("  ")));
    // What stays in the source keeps its row.
    EXPECT_EQ(rows(), std::vector<std::string>{tree.path("src/d")});
    dialogs.clear();
  }
  // After the move pass only x is left in the source folder, because a.txt has moved.
  EXPECT_EQ(namesIn(tree.path("src/d")), std::vector<std::string>{"x"});
}

TEST_F(FileActionsTest, FolderIntoABindMountOfItsOwnSubfolderIsRefusedNamingTheFolder) {
  const DescriptorLimit limit(512);  // a regression ends soon instead of copying for ever
  tree.file("d/sub/f.txt", "f");
  const std::string view = tree.mkdir("view");
  // d/sub is mounted onto view, so putting d into view would put it inside itself.
  const Mounted bind(tree.path("d/sub"), view, nullptr, MS_BIND, nullptr);
  // Mounting needs privileges; without them the test is skipped.
  if (!bind.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << bind.reason();
  for (const QString& caption : QStringList{text::kCopyTo, text::kMoveTo}) {
    SCOPED_TRACE(caption.toStdString());
    list().clearRows();
    selectNewRow(tree.path("d"));
    dialogs.choose(q(view));
    // Only an acknowledgement is queued, since the refusal comes before any replace question.
    dialogs.acknowledge();
    trigger(caption);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].kind, ScriptedDialogs::Kind::Error);
    EXPECT_EQ(dialogs.shown()[1].text, (caption == text::kCopyTo ? QStringLiteral("  复制失败 : ")
                                                                  : QStringLiteral("  移动失败 : ")) +
                                           QStringLiteral("不能把文件夹放进它自己里面 ") + q(view) + QStringLiteral("  "));
    EXPECT_EQ(rows(), std::vector<std::string>{tree.path("d")});
    // view still shows only d/sub's content, so nothing was copied into it.
    EXPECT_EQ(namesIn(view), std::vector<std::string>{"f.txt"});
    dialogs.clear();
  }
}

TEST_F(FileActionsTest, AMountPointIsNamedWhereItStopsAReplaceOrKeepsAnEntry) {
  // t/x holds a bind mount of the source's own folder: replacing t/x is refused unasked.
  tree.file("data/x", "source");
  tree.file("data/other", "other");
  const std::string inTarget = tree.mkdir("t/x/m");
  // data is mounted at t/x/m, so the t/x that would be replaced holds a mount of the source's own
  // folder.
  const Mounted folder(tree.path("data"), inTarget, nullptr, MS_BIND, nullptr);
  if (!folder.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << folder.reason();
  for (const QString& caption : QStringList{text::kCopyTo, text::kMoveTo}) {
    SCOPED_TRACE(caption.toStdString());
    list().clearRows();
    selectNewRow(tree.path("data/x"));
    dialogs.choose(q(tree.path("t")));
    dialogs.acknowledge();
    trigger(caption);
    // Two dialogs, chooser and error: no replace question is asked.
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].text, (caption == text::kCopyTo ? QStringLiteral("  复制失败 : ")
                                                                  : QStringLiteral("  移动失败 : ")) +
                                           QStringLiteral("要替换的项目是或含有挂载点 ") + q(inTarget) +
                                           QStringLiteral("  "));
    EXPECT_EQ(rows(), std::vector<std::string>{tree.path("data/x")});
    dialogs.clear();
  }
  // Neither pass touched the source folder.
  EXPECT_EQ(namesIn(tree.path("data")), (std::vector<std::string>{"other", "x"}));

  // A file mounted over its own name in the target is no second name of it: it stays.
  tree.file("a/X/f", "f");
  tree.file("a/X/g", "g");
  tree.file("b/X/f");
  // b/X/f now shows a/X/f itself, so merging a/X into b must leave f where it is.
  const Mounted file(tree.path("a/X/f"), tree.path("b/X/f"), nullptr, MS_BIND, nullptr);
  // Bind mounts already worked above, so here a failed mount fails the test instead of skipping
  // it.
  ASSERT_TRUE(file.mounted()) << file.reason();
  list().clearRows();
  selectNewRow(tree.path("a/X"));
  dialogs.choose(q(tree.path("b")));
  dialogs.answer(true);  // merge
  dialogs.acknowledge();
  trigger(text::kMoveTo);
  // Chooser, merge question and report.
  ASSERT_EQ(dialogs.shown().size(), 3u);
  EXPECT_EQ(dialogs.shown()[2].text, QStringLiteral("  移动未完成，1 项仍留在原处，例如 因挂载点而保留 ") +
                                         q(tree.path("b/X/f")) + QStringLiteral(" ；其余已移到 ") +
                                         q(tree.path("b/X")) + QStringLiteral("  "));
  EXPECT_EQ(rows(), std::vector<std::string>{tree.path("a/X")});
  // g has moved; only f stays in the source.
  EXPECT_EQ(namesIn(tree.path("a/X")), std::vector<std::string>{"f"});
}

TEST_F(FileActionsTest, VanishedSourceIsAnErrorNamingItAndTheRowStays) {
  const std::string gone = tree.path("gone.txt");
  const std::string target = tree.mkdir("dst");
  for (const QString& caption : QStringList{text::kCopyTo, text::kMoveTo}) {
    SCOPED_TRACE(caption.toStdString());
    list().clearRows();
    selectNewRow(gone);
    dialogs.choose(q(target));
    dialogs.acknowledge();
    trigger(caption);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    // The error starts with the action's failure prefix, names the missing path with its reason
    // and ends in two spaces.
    const ScriptedDialogs::Shown& box = dialogs.shown()[1];
    EXPECT_EQ(box.kind, ScriptedDialogs::Kind::Error);
    EXPECT_TRUE(box.text.startsWith(caption == text::kCopyTo ? QStringLiteral("  复制失败 : ")
                                                              : QStringLiteral("  移动失败 : ")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(q(gone) + QStringLiteral(" : 文件或文件夹不存在"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("  ")));
    EXPECT_EQ(rows(), std::vector<std::string>{gone});
    // Nothing was created in the target.
    EXPECT_TRUE(namesIn(target).empty());
    dialogs.clear();
  }
}

TEST_F(FileActionsTest, CancelInTheProgressDialogLeavesNoPartialCopy) {
  // Large enough that the copy is still running when the cancel arrives; sparse, so
  // the source costs no disk.
  const std::string source = tree.sparseFile("src/big.bin", std::int64_t{8} << 30);
  const std::string target = tree.mkdir("dst");
  selectNewRow(source);
  // With zero delay the progress dialog shows at once, so the canceller finds it early.
  window->fileActions().setProgressDelay(0);

  QString label;
  QTimer canceller;
  canceller.setInterval(5);
  // Every 5 ms, looks for a visible progress dialog not yet cancelled, records its label, checks
  // that a transfer is running and cancels it. The wasCanceled check keeps this to one cancel per
  // dialog.
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<QProgressDialog*>(widget);
      if (progress == nullptr || !progress->isVisible() || progress->wasCanceled()) continue;
      label = progress->labelText();
      EXPECT_TRUE(window->fileActions().transferRunning());
      progress->cancel();
    }
  });
  canceller.start();
  dialogs.choose(q(target));
  // trigger returns only after the transfer has ended, which is why the canceller can be stopped
  // right after it.
  trigger(text::kCopyTo);
  canceller.stop();

  // The label names only the file's base name.
  EXPECT_EQ(label, QStringLiteral("正在复制 big.bin"));
  EXPECT_FALSE(window->fileActions().transferRunning());
  EXPECT_TRUE(namesIn(target).empty());
  EXPECT_EQ(fs::file_size(source), std::uintmax_t{8} << 30);
  EXPECT_EQ(rows(), std::vector<std::string>{source});
  // A cancel shows no message, so the folder chooser is the only dialog shown.
  EXPECT_EQ(dialogs.shown().size(), 1u);
}

TEST_F(FileActionsTest, OpenAsksWithThePathThenOpensIt) {
  const std::string path = tree.file("a b/报告 1.txt", "x");
  selectNewRow(path);
  // The cancelled try and the accepted try must both ask this same question.
  const QString question = QStringLiteral("  确定执行 ") + q(path) + QStringLiteral(" ?  ");

  dialogs.answer(false);
  trigger(text::kOpen);
  EXPECT_TRUE(opened.urls.isEmpty());

  dialogs.answer(true);
  trigger(text::kOpen);
  ASSERT_EQ(opened.urls.size(), 1);
  EXPECT_EQ(opened.urls[0].toLocalFile(), q(path));
  EXPECT_EQ(dialogs.texts(), (QStringList{question, question}));
  // The question is an OK/Cancel box.
  EXPECT_EQ(dialogs.shown()[1].kind, ScriptedDialogs::Kind::OkCancel);
}

TEST_F(FileActionsTest, OpenFailureIsReportedNamingThePath) {
  if (!offscreen()) GTEST_SKIP() << "only the offscreen platform is sure to have no opener";
  // With the recorder removed, the program's own opener is used.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  const std::string path = tree.file("a.txt", "x");
  const QString failed = QStringLiteral("  无法执行 ") + q(path) + QStringLiteral(" !  ");
  // Where xdg-open is missing the message says so, below the usual text.
  const struct {
    bool installed;
    QString message;
  } cases[] = {
      {true, failed},
      {false, failed + QStringLiteral("\n  找不到 xdg-open：请安装 xdg-utils 软件包。  ")},
  };
  for (const auto& c : cases) {
    // Each case narrows PATH for its own pass only; the destructor restores it before the next
    // case.
    const OpenerOnPath opener(tree, c.installed);
    selectNewRow(path);
    dialogs.answer(true);
    dialogs.acknowledge();
    trigger(text::kOpen);
    // Two dialogs: the question and the error.
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].kind, ScriptedDialogs::Kind::Error);
    EXPECT_EQ(dialogs.shown()[1].text, c.message);
    dialogs.clear();
  }
}

TEST_F(FileActionsTest, LocateWithoutFileManagerOpensTheFolder) {
  // With a session bus the program may hand locate to a file manager, so the fallback is only
  // certain without one.
  if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "a session bus may have a file manager";
  const std::string path = tree.file("a,b/c.txt", "x");
  selectNewRow(path);
  trigger(text::kLocate);
  ASSERT_EQ(opened.urls.size(), 1);
  // Locate opens the folder that holds the file, not the file itself.
  EXPECT_EQ(opened.urls[0].toLocalFile(), q(tree.path("a,b")));
  EXPECT_TRUE(dialogs.shown().empty());

  // The real opener is only certain to fail on offscreen.
  if (!offscreen()) return;
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  const QString failed = QStringLiteral("  无法打开文件夹 ") + q(tree.path("a,b")) + QStringLiteral(" !  ");
  for (const bool installed : {true, false}) {
    const OpenerOnPath opener(tree, installed);
    dialogs.acknowledge();
    trigger(text::kLocate);
    // Locate asks nothing first, so the error is the only dialog.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text,
              installed ? failed : failed + QStringLiteral("\n  找不到 xdg-open：请安装 xdg-utils 软件包。  "));
    dialogs.clear();
  }
}

// Formats seconds since the epoch as local year-month-day hour:minute:second; localtime_r makes
// the result follow the test's time zone.
QString localTimeText(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return QString::fromLatin1(text);
}

TEST_F(FileActionsTest, PropertiesWithoutFileManagerShowTheProgramsOwnBox) {
  if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "a session bus may have a file manager";
  // 1536 bytes of content, and 1536 / 1024 = 1.5 gives the KB figure expected below.
  const std::string path = tree.file("p/.notes.txt", std::string(1536, 'n'));
  // The modify and access times below are both expected to show this second.
  tree.setTimes("p/.notes.txt", 1700000000);
  // Mode 0444 has no write bit for anyone, which gives -r--r--r-- below.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  selectNewRow(path);
  dialogs.acknowledge();
  trigger(text::kProperties);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::Properties);
  const QStringList lines = dialogs.shown()[0].text.split(QLatin1Char('\n'));
  const passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(lines.value(0), QStringLiteral("路径：") + q(path));
  EXPECT_EQ(lines.value(1), QStringLiteral("大小：1536 字节 (1.5 KB)"));
  // The test can't set the creation time, so only the start of that line is checked.
  EXPECT_TRUE(lines.value(2).startsWith(QStringLiteral("创建时间：20")));
  EXPECT_EQ(lines.value(3), QStringLiteral("修改时间：") + localTimeText(1700000000));
  EXPECT_EQ(lines.value(4), QStringLiteral("访问时间：") + localTimeText(1700000000));
  EXPECT_EQ(lines.value(5), QStringLiteral("属性：只读 隐藏 存档"));
  // The owner line shows the effective user's name with the uid in brackets.
  EXPECT_EQ(lines.value(6), QStringLiteral("所有者：%1 (%2)").arg(QString::fromLocal8Bit(me->pw_name)).arg(::geteuid()));
  EXPECT_TRUE(lines.value(7).startsWith(QStringLiteral("所属组：")));
  EXPECT_EQ(lines.value(8), QStringLiteral("权限：-r--r--r-- (0444)"));

  // A folder, then a path that has gone.
  dialogs.clear();
  list().clearRows();
  selectNewRow(tree.path("p"));
  dialogs.acknowledge();
  trigger(text::kProperties);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  // For a folder, only the directory attribute and the leading d of the mode are checked.
  EXPECT_TRUE(dialogs.shown()[0].text.contains(QStringLiteral("\n属性：目录\n")));
  EXPECT_TRUE(dialogs.shown()[0].text.contains(QStringLiteral("\n权限：drwx")));

  dialogs.clear();
  list().clearRows();
  selectNewRow(tree.path("gone"));
  dialogs.acknowledge();
  trigger(text::kProperties);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  // A path that has gone gives an error box naming it in place of the properties box.
  EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::Error);
  EXPECT_EQ(dialogs.shown()[0].text,
            QStringLiteral("  无法读取 ") + q(tree.path("gone")) + QStringLiteral(" 的属性 : 文件或文件夹不存在  "));
}

TEST_F(FileActionsTest, NoRowNoAction) {
  list().appendRow(tree.file("a.txt", "x"));
  list().selectRow(-1);
  for (const QString& caption : text::fileMenuItems()) {
    // A folder is queued for copy and move, so either one would have a place to put the file if it
    // acted.
    if (caption == text::kCopyTo || caption == text::kMoveTo) dialogs.choose(q(tree.mkdir("dst")));
    trigger(caption);
  }
  EXPECT_TRUE(opened.urls.isEmpty());
  EXPECT_EQ(contentOf(tree.path("a.txt")), "x");
  // dst stays empty, so neither copy nor move ran.
  EXPECT_TRUE(namesIn(tree.path("dst")).empty());
}

/** A FileManager1 that records its calls and answers each with an empty reply. */
class FakeFileManager final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    calls << message;
    // An empty reply gives the caller its answer, so the caller's no-answer callback doesn't run.
    connection.send(message.createReply());
    // Returning true marks the message as handled.
    return true;
  }
  QList<QDBusMessage> calls;
};

/** A private bus of the test's own, so the calls can be watched. */
class FileActionsBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With --print-address the daemon writes its bus address as the first line of output, which is
    // read below.
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address")});
    // Without a runnable daemon the test is skipped.
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) GTEST_SKIP() << "no dbus-daemon to run";
    address = QString::fromUtf8(daemon.readLine().trimmed());
    // A named connection, so TearDown can close it by that name.
    client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("fa-client")));
    ASSERT_TRUE(client->isConnected());
  }
  void TearDown() override {
    // The client is dropped before the named connections are closed and the daemon is killed.
    client.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fa-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fa-service"));
    if (daemon.state() != QProcess::NotRunning) {
      daemon.kill();
      daemon.waitForFinished(5000);
    }
  }
  /** Puts a fake file manager on the bus. */
  void offerFileManager() {
    // A second connection owns the file manager's service name, so the client has a real owner to
    // call.
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fa-service"));
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  }

  QProcess daemon;
  QString address;
  std::unique_ptr<QDBusConnection> client;
  // Stays registered until TearDown disconnects fa-service.
  FakeFileManager manager;
  // Passed to the shell calls as their context object.
  QObject context;
};

TEST_F(FileActionsBusTest, FileManagerGetsTheExactUriAndAnEmptyStartupId) {
  offerFileManager();
  const std::string path = "/tmp/a b/\xFF\xE4\xB8\xAD,1.txt";  // not UTF-8 at one byte
  int unanswered = 0;
  // Each callback counts a call that got no answer. Since the fake replies to every call, the
  // count must stay 0.
  shell::revealPath(path, &context, [&] { ++unanswered; }, *client);
  shell::showProperties(path, &context, [&] { ++unanswered; }, *client);
  ASSERT_TRUE(pumpUntil([&] { return manager.calls.size() == 2; }, 10000));
  // The URI percent-encodes the space as %20, the comma as %2C and each raw byte of the name as
  // its own escape.
  const QStringList uris{QStringLiteral("file:///tmp/a%20b/%FF%E4%B8%AD%2C1.txt")};
  EXPECT_EQ(manager.calls[0].member(), QStringLiteral("ShowItems"));
  EXPECT_EQ(manager.calls[1].member(), QStringLiteral("ShowItemProperties"));
  for (const QDBusMessage& call : manager.calls) {
    EXPECT_EQ(call.interface(), QStringLiteral("org.freedesktop.FileManager1"));
    ASSERT_EQ(call.arguments().size(), 2);
    EXPECT_EQ(call.arguments()[0].toStringList(), uris);
    // The second argument, a startup id, is empty.
    EXPECT_EQ(call.arguments()[1].toString(), QString());
  }
  // Waits a fixed 200 ms so that a late no-answer callback would still be counted.
  pumpUntil([] { return false; }, 200);  // let the replies arrive
  EXPECT_EQ(unanswered, 0);
}

TEST_F(FileActionsBusTest, BusWithoutFileManagerFallsBackAtOnce) {
  bool unanswered = false;
  // No service owns the file manager name, so the fallback must run well within 2 s.
  shell::showProperties("/tmp/x", &context, [&] { unanswered = true; }, *client);
  EXPECT_TRUE(pumpUntil([&] { return unanswered; }, 2000));
}

}  // namespace
}  // namespace brevolt::testing

#include "file_actions_test.moc"
