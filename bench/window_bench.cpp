// Drives the window (offscreen) as a user would and measures how long each long
// operation takes and how long the window was kept from its events meanwhile (the
// largest lateness of a 10 ms timer on the window thread).
//
//   QT_QPA_PLATFORM=offscreen window_bench search ROOT   (then the same search again)
//       typed root, pattern "*", sorted list: time from the press to the final status.
//   QT_QPA_PLATFORM=offscreen window_bench transfer ROWS FILE
//       ROWS generated rows (about 90 bytes) exported to FILE, then imported back
//       (no existence filter), each timed next to `cat FILE > /dev/null`-style copy.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window/dialogs.h"
#include "window/form_texts.h"
#include "window/main_window.h"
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
      m_worst = std::max(m_worst, now - m_last - 10);
      m_last = now;
    });
  }
  void start() {
    m_clock.start();
    m_last = 0;
    m_worst = 0;
    m_timer.start();
  }
  qint64 worst() const { return m_worst; }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  qint64 m_worst = 0;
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

int runSearch(brevolt::MainWindow& window, const QString& root) {
  const brevolt::Form& f = window.form();
  f.typedRoots->click();
  f.rootsEdit->setText(root + ";");
  f.patternEdit->setText(QStringLiteral("*"));
  StallProbe probe;
  const qint64 total = pressAndWait(f.searchButton, brevolt::text::kSearch, probe);
  std::printf("window search: %lld ms, %lld rows, pane 3 \"%s\", largest timer lateness %lld ms\n",
              static_cast<long long>(total), static_cast<long long>(window.results().rowCount()),
              qPrintable(f.statusBar->paneText(3)), static_cast<long long>(probe.worst()));
  // The same search again in the same window: its directories come from the window's cache.
  StallProbe repeatProbe;
  const qint64 repeat = pressAndWait(f.searchButton, brevolt::text::kSearch, repeatProbe);
  std::printf("window repeat search: %lld ms, %lld rows, largest timer lateness %lld ms\n",
              static_cast<long long>(repeat), static_cast<long long>(window.results().rowCount()),
              static_cast<long long>(repeatProbe.worst()));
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

int main(int argc, char* argv[]) {
  const bool search = argc == 3 && std::strcmp(argv[1], "search") == 0;
  const bool transfer = argc == 4 && std::strcmp(argv[1], "transfer") == 0;
  if (!search && !transfer) {
    std::fprintf(stderr, "usage: window_bench search ROOT | window_bench transfer ROWS FILE\n");
    return 2;
  }
  QApplication app(argc, argv);
  BenchDialogs dialogs;
  brevolt::MainWindow window(dialogs);
  window.show();
  window.initWindow({});
  if (search) return runSearch(window, QString::fromLocal8Bit(argv[2]));
  return runTransfer(window, dialogs, std::atol(argv[2]), QString::fromLocal8Bit(argv[3]));
}
