#include "window/search_controller.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "search/dir_cache.h"
#include "search/roots.h"
#include "search/search_run.h"
#include "window/dialogs.h"
#include "window/form_texts.h"
#include "window/main_window.h"
#include "window/refused_roots.h"
#include "window/result_columns.h"
#include "window/row_drain.h"
#include "window/status_bar.h"

namespace brevolt {
namespace {

constexpr int kDrainIntervalMs = 50;
constexpr int kWorkerNiceness = 19;

}  // namespace

SearchController::SearchController(MainWindow& window)
    : QObject(&window), m_window(window), m_drain(new RowDrain(*window.results().model(), kDrainIntervalMs, this)) {
  connect(window.form().searchButton, &QPushButton::clicked, this, &SearchController::onSearchPressed);
  connect(m_drain, &RowDrain::rowsAdded, this, &SearchController::showProgress);
}

SearchController::~SearchController() {
  if (m_run) m_run->requestStop();
  m_run.reset();  // joins the run's threads before the queue goes
}

bool SearchController::stopRequested() const { return m_run && m_run->stopRequested(); }

void SearchController::onSearchPressed() {
  // Its button is held while another run puts rows into the list; other ways in end here.
  if (!m_running && !m_window.runStates().mayStart(Run::Search)) return;
  if (!checkSizeBounds()) return;
  const Form& f = m_window.form();
  if (f.searchButton->text() != text::kSearch) {
    if (m_window.dialogs().askOkCancel(text::kStopSearchQuestion) && m_run) {
      m_window.resultColumns().cancelFill();
      m_run->requestStop();
      m_drain->endPromptly();  // the walk may be over while rows still wait for the list
    }
    return;
  }
  if (f.patternEdit->text().isEmpty()) {
    m_window.dialogs().error(text::kEmptyPattern);
    return;
  }
  enterRunningState();
  startRun();
}

bool SearchController::checkSizeBounds() {
  if (!m_window.sizeBoundsReversed()) return true;
  m_window.dialogs().error(text::kSearchSizeError);
  m_window.resetSizeBounds();
  m_window.form().tabs->setCurrentIndex(1);
  m_window.form().minSizeEdit->setFocus();
  return false;
}

void SearchController::enterRunningState() {
  m_window.runStates().begin(Run::Search);  // "停止", page "过滤" and 分组框1 held
  // A repeated search often lists the same rows: they need not be sorted again.
  m_window.results().model()->clearRowsForRepeat();
  m_running = true;
  m_window.form().statusBar->setPaneText(StatusPane::State, text::kSearching);
  m_startTick = MainWindow::tickCount();
}

void SearchController::startRun() {
  const Form& f = m_window.form();
  SearchSettings settings;
  settings.snapshot = m_window.takeRuleSnapshot();
  settings.volumeSearch = f.allVolumes->isChecked();
  settings.threadNiceness = kWorkerNiceness;
  const QString rootsText = settings.volumeSearch ? f.volumesLabel->text() : f.rootsEdit->text();
  settings.roots = readSearchRoots(QFile::encodeName(rootsText).toStdString());
  // Only roots the user typed are named; a volume that cannot be read is passed over.
  m_refusedRoots = std::make_shared<RefusedRootsLog>();
  if (!settings.volumeSearch) {
    settings.onRootRefused = [log = m_refusedRoots](const Text& root, int error) { log->add(root, error); };
  }
  if (!m_cache && m_cacheEnabled) m_cache = std::make_unique<DirCache>();
  settings.cache = m_cacheEnabled ? m_cache.get() : nullptr;

  // The previous run ended long ago (its finish ran); its threads are done.
  m_run.reset();
  m_queue = std::make_unique<RowQueue>();
  // Called on the run's last thread; the destructor joins the run before this goes away.
  m_run = std::make_unique<SearchRun>(std::move(settings), m_window.ruleMirror(), *m_queue, [this] {
    QMetaObject::invokeMethod(this, &SearchController::finishRun, Qt::QueuedConnection);
  });
  m_drain->start(*m_queue);
  m_run->start();
}

void SearchController::showProgress() {
  m_window.form().statusBar->setPaneText(StatusPane::FileCount, QString::number(m_window.results().rowCount()));
}

void SearchController::holdFinish(bool held) {
  m_finishHeld = held;
  if (held || !m_finishDue) return;
  m_finishDue = false;
  QMetaObject::invokeMethod(this, &SearchController::finishRun, Qt::QueuedConnection);
}

void SearchController::setDirCacheEnabled(bool enabled) {
  m_cacheEnabled = enabled;
}

void SearchController::finishRun() {
  if (!m_running) return;
  if (m_finishHeld) {
    m_finishDue = true;
    return;
  }
  // The rows still queued reach the list in slices before the count is written.
  // After a stop the window is idle at once: the queued rows join the list in one go and
  // are sorted off this thread; pane 1 counts every row the list holds.
  m_drain->finishThen([this] { writeFinalStatus(); },
                      stopRequested() ? RowDrain::Ending::Prompt : RowDrain::Ending::Complete);
}

void SearchController::writeFinalStatus() {
  const Form& f = m_window.form();
  m_window.showRunCountAndTime(m_startTick);
  m_window.runStates().end(Run::Search);
  f.statusBar->setPaneText(StatusPane::State, text::kSearchDone);
  m_running = false;
  // Told once the window is idle again, so the box does not hold up the run's texts.
  const QString refused = m_refusedRoots ? refusedRootsMessage(m_refusedRoots->take()) : QString();
  if (!refused.isEmpty()) m_window.dialogs().information(refused);
}

}  // namespace brevolt
