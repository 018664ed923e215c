// The window's "移至回收站" on N selected rows (default 10,000 files of one folder):
// rows listed, all selected with Ctrl+A, the question answered, until the rows have left
// the list; then `gio trash` of N fresh files of the same kind. Both trashes are made for
// the run on the same file system. Prints both times and their ratio (target <= 2.0).
//   QT_QPA_PLATFORM=offscreen window_trash_bench [N] [DIR]     (DIR default /tmp)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "window/dialogs.h"
#include "window/file_actions.h"
#include "window/main_window.h"
#include "window/result_list.h"

namespace {

/** OK to the question; any other box is a failure of the run. */
class BenchDialogs final : public brevolt::Dialogs {
 public:
  void error(const QString& t) override { fail(t); }
  void information(const QString& t) override { fail(t); }
  bool askOkCancel(const QString&) override { return true; }
  // fail exits the process, so the false after the comma operator is never returned; it only gives
  // the expression the return type.
  bool askYesNo(const QString& t) override { return fail(t), false; }
  QString saveFile(QWidget*, const QString& t) override { return fail(t), QString(); }
  QString openFile(QWidget*, const QString& t) override { return fail(t), QString(); }
  QString browseForFolder(QWidget*, const QString& t) override { return fail(t), QString(); }
  void fileProperties(QWidget*, const QString& t) override { fail(t); }

 private:
  // Exits with status 1, so a run that shows any box prints no times.
  static void fail(const QString& t) {
    std::fprintf(stderr, "unexpected box: %s\n", qPrintable(t));
    std::exit(1);
  }
};

// Creates folder with any missing parents, then count files named "file N.txt", each holding the 5
// bytes "data\n". Any open or short write exits 1. Returns the paths in creation order; a count of
// zero or less gives an empty vector.
std::vector<std::string> makeFiles(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(folder + "/file " + std::to_string(i) + ".txt");
    const int fd = ::open(paths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "data\n", 5) != 5) std::exit(1);
    ::close(fd);
  }
  return paths;
}

qint64 windowTrash(brevolt::MainWindow& window, const std::vector<std::string>& paths) {
  brevolt::ResultList& list = window.results();
  // Drops rows left from an earlier run, so Ctrl+A selects only this run's files.
  list.clearRows();
  for (const std::string& path : paths) list.appendRow(path);
  QTableView* view = window.form().resultView;
  // The view must have focus for the simulated Ctrl+A and Delete to reach it.
  view->setFocus();
  QElapsedTimer clock;
  clock.start();
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_Delete);
  // The time is read before the row check, so only the two key clicks and the work done during
  // them are counted.
  const qint64 ms = clock.elapsed();
  // Any row still listed means not every selected file left the list, and the run fails.
  if (list.rowCount() != 0) {
    std::fprintf(stderr, "%lld rows left\n", static_cast<long long>(list.rowCount()));
    std::exit(1);
  }
  return ms;
}

qint64 gioTrash(const std::vector<std::string>& paths) {
  QElapsedTimer clock;
  clock.start();
  for (std::size_t next = 0; next < paths.size();) {
    std::vector<char*> argv{const_cast<char*>("gio"), const_cast<char*>("trash")};
    // The size is checked before each path is added, so a batch can run past 1 MiB by one path.
    // For example, 10,000 paths of about 30 bytes each (path plus NUL) are about 310 KB, which
    // makes a single gio call.
    for (std::size_t bytes = 0; next < paths.size() && bytes < (1u << 20); ++next) {
      argv.push_back(const_cast<char*>(paths[next].c_str()));
      bytes += paths[next].size() + 1;
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execvp("gio", argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  }
  return clock.elapsed();
}

}  // namespace

int main(int argc, char* argv[]) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  std::string root = dir + "/brevolt-window-trash-XXXXXX";
  // mkdtemp replaces the X's in root's own buffer, so root names the new directory.
  if (::mkdtemp(root.data()) == nullptr) return 1;
  QApplication app(argc, argv);
  BenchDialogs dialogs;
  brevolt::MainWindow window(dialogs);
  window.show();
  window.initWindow({});
  window.results().setSortMode(brevolt::SortMode::Unsorted);
  qint64 ours = -1;
  qint64 gio = -1;
  // Each of the 3 runs uses fresh folders and trash locations tagged with the run number. Each
  // side keeps its fastest time.
  for (int run = 0; run < 3; ++run) {
    const std::string tag = std::to_string(run);
    ::setenv("XDG_DATA_HOME", (root + "/ours-data" + tag).c_str(), 1);
    const qint64 o = windowTrash(window, makeFiles(root + "/ours" + tag, files));
    ::setenv("XDG_DATA_HOME", (root + "/gio-data" + tag).c_str(), 1);
    const qint64 g = gioTrash(makeFiles(root + "/gio" + tag, files));
    // A value of -1 means no run has finished yet, so the first run's time is taken as it is.
    ours = ours < 0 ? o : std::min(ours, o);
    gio = gio < 0 ? g : std::min(gio, g);
  }
  std::printf("window: %d selected rows to the trash (Ctrl+A, Delete), best of 3\n", files);
  std::printf("  brevolt window  %6lld ms\n", static_cast<long long>(ours));
  std::printf("  gio trash       %6lld ms\n", static_cast<long long>(gio));
  // For example, 3000 ms against 1500 ms prints 2.00, exactly at the target.
  std::printf("  ratio           %6.2f (target <= 2.0)\n", double(ours) / double(gio));
  // Removes the files, both trash locations and root itself.
  std::filesystem::remove_all(root);
  return 0;
}
