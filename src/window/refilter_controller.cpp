#include "window/refilter_controller.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <utility>

#include "rules/refilter_run.h"
#include "window/dialogs.h"
#include "window/form_texts.h"
#include "window/main_window.h"
#include "window/row_drain.h"
#include "window/status_bar.h"

namespace brevolt {
namespace {

constexpr int kDrainIntervalMs = 50;
constexpr int kSearchPage = 0;
constexpr int kAboutPage = 2;

}  // namespace

RefilterController::RefilterController(MainWindow& window)
    : QObject(&window), m_window(window), m_drain(new RowDrain(*window.results().model(), kDrainIntervalMs, this)) {
  connect(window.form().refilterButton, &QPushButton::clicked, this, &RefilterController::startRefilter);
}

RefilterController::~RefilterController() { stopAndJoin(); }

void RefilterController::stopAndJoin() {
  if (!m_run) return;
  m_run->requestStop();
  m_run.reset();  // joins the workers before the queue goes
}

void RefilterController::startRefilter() {
  if (m_running) {
    m_stopRequested = true;
    if (m_run) m_run->requestStop();
    return;
  }
  // Page "过滤" is held while another run puts rows into the list; other ways in end here.
  if (!m_window.runStates().mayStart(Run::Refilter)) return;
  if (!checksPass()) return;
  if (!m_window.dialogs().askOkCancel(text::kRefilterQuestion)) return;
  const RuleSnapshot snapshot = m_window.takeRuleSnapshot();
  m_startTick = MainWindow::tickCount();
  m_running = true;
  m_stopRequested = false;
  enterRunningState();
  startRun(snapshot);
}

bool RefilterController::checksPass() {
  const Form& f = m_window.form();
  Dialogs& dialogs = m_window.dialogs();
  if (m_window.results().rowCount() == 0) {
    dialogs.error(text::kNoResults);
    return false;
  }
  if (!f.sizeRule->isChecked() && !f.attributeRule->isChecked() && !f.timeRule->isChecked() &&
      !f.pathRule->isChecked()) {
    dialogs.error(text::kNoRuleChosen);
    return false;
  }
  if (m_window.sizeBoundsReversed()) {
    dialogs.error(text::kRefilterSizeError);
    m_window.resetSizeBounds();
    return false;
  }
  // Only the empty text is refused: blanks are a pattern like any other.
  if (f.pathRule->isChecked() && f.pathEdit->text().isEmpty()) {
    dialogs.error(text::kEmptyPathPattern);
    f.pathEdit->setFocus();
    return false;
  }
  return true;
}

void RefilterController::enterRunningState() {
  const Form& f = m_window.form();
  // The list's page goes out of reach, so no other operation can touch the rows meanwhile.
  f.tabs->setCurrentIndex(kAboutPage);
  m_window.runStates().begin(Run::Refilter);  // page "搜索", the rule boxes and groups held; "取消"
  f.statusBar->setPaneText(StatusPane::State, text::kRefiltering);
}

void RefilterController::startRun(const RuleSnapshot& snapshot) {
  ResultList& results = m_window.results();
  RowSnapshot rows = results.model()->snapshot();
  results.clearRows();
  m_queue = std::make_unique<RowQueue>();
  // Runs on the run's last worker (or inside start()); the finish belongs to this thread.
  m_run = std::make_unique<RefilterRun>(std::move(rows), snapshot, m_window.ruleMirror(), *m_queue, [this] {
    QMetaObject::invokeMethod(this, &RefilterController::finishRun, Qt::QueuedConnection);
  });
  if (m_beforeRow) m_run->setBeforeRowHook(m_beforeRow);
  m_drain->start(*m_queue);
  m_run->start();
}

void RefilterController::finishRun() {
  if (!m_running) return;
  // The rows still queued reach the list in slices before the count is written. A
  // cancelled run's unexamined rows all come back at once; their sorting may go on after.
  m_drain->finishThen([this] { writeFinalStatus(); },
                      m_stopRequested ? RowDrain::Ending::Prompt : RowDrain::Ending::Complete);
}

void RefilterController::writeFinalStatus() {
  // The last worker posted this as its final act, so the join returns at once; letting
  // the run go frees the bytes of the rows it was given.
  m_run.reset();
  m_queue.reset();

  const Form& f = m_window.form();
  m_window.showRunCountAndTime(m_startTick);
  // Enabled whatever their boxes show: a group stays usable until its box is clicked.
  m_window.runStates().makeRuleGroupsUsable();
  m_window.runStates().end(Run::Refilter);
  f.tabs->setCurrentIndex(kSearchPage);
  f.statusBar->setPaneText(StatusPane::State, text::kRefilterDone);
  m_running = false;
  m_stopRequested = false;
}

}  // namespace brevolt
