// Drives the window (offscreen) as a user would and measures how long each long
// operation takes and how long the window was kept from its events meanwhile (the
// largest lateness of a 10 ms timer on the window thread).
//
//   QT_QPA_PLATFORM=offscreen window_bench search ROOT [--no-cache]   (then the same search again)
//       typed root, pattern "*", sorted list: time from the press until every row is
//       shown, processor time, and resident bytes per row at the end. --no-cache: the
//       window reads every directory afresh (no directory cache), for comparison.
//   QT_QPA_PLATFORM=offscreen window_bench import ROWS FILE
//       ROWS generated paths written to FILE and imported unsorted, then sorted: time until
//       every row is shown in its place, and the largest stall.
//   QT_QPA_PLATFORM=offscreen window_bench transfer ROWS FILE
//       ROWS generated rows (about 90 bytes) exported to FILE, then imported back
//       (no existence filter), each timed next to `cat FILE > /dev/null`-style copy.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "path_generator.h"
#include "platform/thread_heaps.h"
#include "window/dialogs.h"
#include "window/form_texts.h"
#include "window/main_window.h"
#include "window/result_columns.h"
#include "window/result_list.h"
#include "window/search_controller.h"
#include "window/status_bar.h"

namespace {

/**
 * Answers as the benchmark needs: OK to questions, No to the existence filter, the
 * benchmark's file in file dialogs, OK to information boxes; an error box is a failure.
 */
class BenchDialogs final : public brevolt::Dialogs {
 public:
  QString file;
  void error(const QString& t) override { fail(t); }
  void information(const QString&) override {}
  bool askOkCancel(const QString&) override { return true; }
  bool askYesNo(const QString&) override { return false; }
  QString saveFile(QWidget*, const QString&) override { return file; }
  QString openFile(QWidget*, const QString&) override { return file; }
  QString browseForFolder(QWidget*, const QString& t) override { return fail(t), QString(); }
  void fileProperties(QWidget*, const QString& t) override { fail(t); }

 private:
  static void fail(const QString& t) {
    std::fprintf(stderr, "unexpected box: %s\n", qPrintable(t));
    std::exit(1);
  }
};

}  // namespace

/** The largest lateness of a 10 ms timer on the window thread while it runs. */
class StallProbe {
 public:
  StallProbe() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.elapsed();
      if (now - m_last - 10 > m_worst) {
        m_worst = now - m_last - 10;
        m_worstAt = m_last;
      }
      m_last = now;
    });
  }
  void start() {
    m_clock.start();
    m_last = 0;
    m_worst = 0;
    m_worstAt = 0;
    m_timer.start();
  }
  qint64 worst() const { return m_worst; }
  /** When the largest stall began, in ms from start(). */
  qint64 worstAt() const { return m_worstAt; }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  qint64 m_worst = 0;
  qint64 m_worstAt = 0;
};

/** Presses button and runs the event loop until its caption reads idleCaption again. */
qint64 pressAndWait(QPushButton* button, const QString& idleCaption, StallProbe& probe) {
  QElapsedTimer clock;
  QTimer poll;
  poll.setInterval(1);
  QEventLoop loop;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (button->text() == idleCaption) loop.quit();
  });
  // A posted call rather than a timer: timers do not fire inside another timer's slot,
  // and export and import run their loop inside the click.
  QMetaObject::invokeMethod(
      &poll,
      [&] {
        clock.start();
        probe.start();
        poll.start();
        button->click();
      },
      Qt::QueuedConnection);
  loop.exec();
  return clock.elapsed();
}

qint64 catMilliseconds(const QString& file) {
  QElapsedTimer clock;
  clock.start();
  const QByteArray command = "cat '" + file.toLocal8Bit() + "' > '" + file.toLocal8Bit() + ".cat'";
  if (std::system(command.constData()) != 0) std::fprintf(stderr, "cat failed\n");
  const qint64 ms = clock.elapsed();
  QFile::remove(file + ".cat");
  return ms;
}

/** Runs the event loop until every row of the list is sorted and shown. */
void waitUntilShown(brevolt::MainWindow& window) {
  brevolt::ResultModel* model = window.results().model();
  while (!model->allShown()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

/** Presses a button, waits for its idle caption and until every row is shown; milliseconds. */
qint64 timedPress(brevolt::MainWindow& window, QPushButton* button, const QString& idleCaption, StallProbe& probe) {
  QElapsedTimer clock;
  clock.start();
  pressAndWait(button, idleCaption, probe);
  waitUntilShown(window);
  return clock.elapsed();
}

/** Processor time of the whole process (every thread), milliseconds. */
qint64 cpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return static_cast<qint64>(t.tv_sec) * 1000 + t.tv_usec / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

/** Resident bytes of the process now. */
long long residentBytes() {
  long long pages = 0;
  long long resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

/** Presses "搜索" and waits until every row is shown; prints the time and the largest stall. */
void timedSearch(brevolt::MainWindow& window, const char* label) {
  const brevolt::Form& f = window.form();
  StallProbe probe;
  const qint64 cpuBefore = cpuMilliseconds();
  const qint64 total = timedPress(window, f.searchButton, brevolt::text::kSearch, probe);
  std::printf("%s: %lld ms, %lld rows, pane 3 \"%s\", largest timer lateness %lld ms (at %lld ms), cpu %lld ms\n",
              label, static_cast<long long>(total), static_cast<long long>(window.results().rowCount()),
              qPrintable(f.statusBar->paneText(3)), static_cast<long long>(probe.worst()),
              static_cast<long long>(probe.worstAt()), static_cast<long long>(cpuMilliseconds() - cpuBefore));
  std::fflush(stdout);
}

int runSearch(brevolt::MainWindow& window, const QString& root, bool cache) {
  const brevolt::Form& f = window.form();
  window.searchController().setDirCacheEnabled(cache);
  f.typedRoots->click();
  f.rootsEdit->setText(root + ";");
  f.patternEdit->setText(QStringLiteral("*"));
  const long long baseline = residentBytes();
  timedSearch(window, "window search");
  // The same search again in the same window: its directories come from the window's cache.
  timedSearch(window, "window repeat search");
  // Replaced indexes are freed on the store's freeing thread, and the chunk supply lets its
  // surplus go once idle: give them a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  QCoreApplication::processEvents();
  const long long resident = residentBytes();
  const long long rows = std::max<long long>(1, window.results().rowCount());
  std::printf("resident: %lld bytes, %lld bytes per row (%lld per row above the idle window's %lld bytes), cache %s\n",
              resident, resident / rows, (resident - baseline) / rows, baseline, cache ? "on" : "off");
  return 0;
}

/** Applies a column sort and waits for it: the facts read on workers first where unknown. */
qint64 timedColumnSort(brevolt::MainWindow& window, brevolt::SortKey key, StallProbe& probe) {
  brevolt::ResultColumns& columns = window.resultColumns();
  bool done = false;
  const QMetaObject::Connection c = QObject::connect(&columns, &brevolt::ResultColumns::sorted, [&done] { done = true; });
  QElapsedTimer clock;
  probe.start();
  clock.start();
  columns.sortBy(key);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  const qint64 ms = clock.elapsed();
  QObject::disconnect(c);
  return ms;
}

/**
 * The list of ROOT searched (pattern "*", sorted by path) and the Size column shown, then
 * a sort by size as a header click makes it: the facts not read yet, then again with them
 * known (the sort alone), each with the largest stall of the window meanwhile.
 */
int runColumnSort(brevolt::MainWindow& window, const QString& root) {
  const brevolt::Form& f = window.form();
  f.typedRoots->click();
  f.rootsEdit->setText(root + ";");
  f.patternEdit->setText(QStringLiteral("*"));
  timedSearch(window, "window search");
  window.resultColumns().setColumnShown(brevolt::Column::Size, true);
  StallProbe probe;
  {
    // A scroll to the middle, the sizes not read yet: how long until the row in view shows its size.
    QTableView* view = f.resultView;
    const QModelIndex middle = view->model()->index(view->model()->rowCount() / 2, 1);
    QElapsedTimer clock;
    probe.start();
    clock.start();
    view->scrollTo(middle, QAbstractItemView::PositionAtTop);
    while (middle.data().toString().isEmpty() && clock.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    std::printf("scroll to the middle, size in view after: %lld ms, largest timer lateness %lld ms\n",
                static_cast<long long>(clock.elapsed()), static_cast<long long>(probe.worst()));
  }
  const qint64 unknown = timedColumnSort(window, {brevolt::Column::Size, false}, probe);
  std::printf("sort by size, facts not read: %lld ms, largest timer lateness %lld ms, %lld rows\n",
              static_cast<long long>(unknown), static_cast<long long>(probe.worst()),
              static_cast<long long>(window.results().rowCount()));
  // Back to path order first, waited for: a large list sorts off the window thread.
  timedColumnSort(window, {brevolt::Column::Path, false}, probe);
  const qint64 known = timedColumnSort(window, {brevolt::Column::Size, true}, probe);
  std::printf("sort by size, facts known: %lld ms, largest timer lateness %lld ms\n", static_cast<long long>(known),
              static_cast<long long>(probe.worst()));
  window.resultColumns().setColumnShown(brevolt::Column::Size, false);  // leave the settings as found
  return 0;
}

/** The window's search of ROOT for every file that holds TEXT ("包含文字" on), warm cache. */
int runContains(brevolt::MainWindow& window, const QString& root, const QString& text) {
  const brevolt::Form& f = window.form();
  f.typedRoots->click();
  f.rootsEdit->setText(root + ";");
  f.patternEdit->setText(QStringLiteral("*"));
  f.contentRule->setChecked(true);
  f.contentEdit->setText(text);
  timedSearch(window, "window contains search");
  return 0;
}

int runTransfer(brevolt::MainWindow& window, BenchDialogs& dialogs, long rows, const QString& file) {
  window.results().setSortMode(brevolt::SortMode::Unsorted);
  brevolt::RowBatch batch;
  for (long i = 0; i < rows; ++i) {
    batch.add("/home/user/Documents/projects/brevolt/benchmark/data/folder" + std::to_string(i % 977) +
              "/file_" + std::to_string(i) + ".txt");
    if (batch.size() == 4096 || i + 1 == rows) {
      window.results().model()->appendRows(batch);
      batch.clear();
    }
  }
  dialogs.file = file;
  const brevolt::Form& f = window.form();
  StallProbe probe;
  const qint64 exportMs = pressAndWait(f.exportButton, brevolt::text::kExport, probe);
  const qint64 exportStall = probe.worst();
  const qint64 catMs = std::max<qint64>(1, catMilliseconds(file));
  const qint64 importMs = pressAndWait(f.importButton, brevolt::text::kImport, probe);
  std::printf("rows: %ld, file: %lld bytes\n", rows, static_cast<long long>(QFileInfo(file).size()));
  std::printf("cat of the file:  %6lld ms\n", static_cast<long long>(catMs));
  std::printf("window export:    %6lld ms  ratio to cat %5.2f (target <= 3)  largest stall %lld ms\n",
              static_cast<long long>(exportMs), double(exportMs) / catMs, static_cast<long long>(exportStall));
  std::printf("window import:    %6lld ms  ratio to cat %5.2f (target <= 5)  largest stall %lld ms, %lld rows back\n",
              static_cast<long long>(importMs), double(importMs) / catMs, static_cast<long long>(probe.worst()),
              static_cast<long long>(window.results().rowCount()));
  QFile::remove(file);
  return 0;
}

/**
 * ROWS generated paths (about 93 bytes) written to FILE, then imported unsorted and
 * sorted ascending in turn: the time from the press until every row is shown in its
 * place, and the largest stall of the window meanwhile.
 */
int runImport(brevolt::MainWindow& window, BenchDialogs& dialogs, long rows, const QString& file) {
  {
    std::FILE* out = std::fopen(QFile::encodeName(file).constData(), "wb");
    if (!out) return std::fprintf(stderr, "cannot write %s\n", qPrintable(file)), 1;
    brevolt::bench::PathGenerator paths(42, 70);
    for (long i = 0; i < rows; ++i) {
      const std::string p = paths.next();
      std::fwrite(p.data(), 1, p.size(), out);
      std::fputs("\r\n", out);
    }
    std::fclose(out);
  }
  dialogs.file = file;
  const brevolt::Form& f = window.form();
  qint64 unsortedMs = 0;
  for (brevolt::SortMode mode : {brevolt::SortMode::Unsorted, brevolt::SortMode::Ascending}) {
    window.results().setSortMode(mode);
    StallProbe probe;
    const qint64 ms = timedPress(window, f.importButton, brevolt::text::kImport, probe);
    if (mode == brevolt::SortMode::Unsorted) unsortedMs = std::max<qint64>(ms, 1);
    std::printf("import of %ld rows, %-9s: %6lld ms  ratio to unsorted %4.2f  largest stall %lld ms at %lld ms  (%lld rows)\n",
                rows, mode == brevolt::SortMode::Unsorted ? "unsorted" : "ascending", static_cast<long long>(ms),
                double(ms) / unsortedMs, static_cast<long long>(probe.worst()), static_cast<long long>(probe.worstAt()),
                static_cast<long long>(window.results().model()->shownCount()));
    std::fflush(stdout);
  }
  QFile::remove(file);
  return 0;
}

int main(int argc, char* argv[]) {
  brevolt::giveThreadsTheirOwnHeaps();  // as the window program does
  const bool noCache = argc == 4 && std::strcmp(argv[3], "--no-cache") == 0;
  const bool search = (argc == 3 || noCache) && std::strcmp(argv[1], "search") == 0;
  const bool transfer = argc == 4 && std::strcmp(argv[1], "transfer") == 0;
  const bool import = argc == 4 && std::strcmp(argv[1], "import") == 0;
  const bool contains = argc == 4 && std::strcmp(argv[1], "contains") == 0;
  const bool columnSort = argc == 3 && std::strcmp(argv[1], "sortsize") == 0;
  if (!search && !transfer && !import && !contains && !columnSort) {
    std::fprintf(stderr,
                 "usage: window_bench search ROOT [--no-cache] | window_bench transfer ROWS FILE | window_bench import "
                 "ROWS FILE | window_bench contains ROOT TEXT | window_bench sortsize ROOT\n");
    return 2;
  }
  QApplication app(argc, argv);
  BenchDialogs dialogs;
  brevolt::MainWindow window(dialogs);
  window.show();
  window.initWindow({});
  if (search) return runSearch(window, QString::fromLocal8Bit(argv[2]), !noCache);
  if (contains) return runContains(window, QString::fromLocal8Bit(argv[2]), QString::fromUtf8(argv[3]));
  if (columnSort) return runColumnSort(window, QString::fromLocal8Bit(argv[2]));
  if (import) return runImport(window, dialogs, std::atol(argv[2]), QString::fromLocal8Bit(argv[3]));
  return runTransfer(window, dialogs, std::atol(argv[2]), QString::fromLocal8Bit(argv[3]));
}
