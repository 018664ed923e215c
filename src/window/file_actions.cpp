#include "window/file_actions.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/file_facts.h"
#include "platform/transfer_worker.h"
#include "platform/trash.h"
#include "window/dialogs.h"
#include "window/form_texts.h"
#include "window/main_window.h"
#include "window/properties_text.h"
#include "window/shell_actions.h"
#include "window/system_reason.h"

namespace brevolt {
namespace {


constexpr int kProgressSteps = 1000;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

QString shown(std::string_view bytes) { return displayText(bytes); }

/** The message of a failed open, with the reason where the desktop's opener is missing. */
QString withOpenerReason(const QString& message) {
  return shell::openerInstalled() ? message : message + text::kNoOpenerReason;
}

QString stepText(TransferStep step) {
  switch (step) {
    case TransferStep::Find: return text::kStepFind;
    case TransferStep::OpenFolder: return text::kStepOpenFolder;
    case TransferStep::Open: return text::kStepOpen;
    case TransferStep::Create: return text::kStepCreate;
    case TransferStep::Read: return text::kStepRead;
    case TransferStep::Write: return text::kStepWrite;
    case TransferStep::Move: return text::kStepMove;
    case TransferStep::Remove: return text::kStepRemove;
    case TransferStep::Changed: return text::kStepChanged;
    case TransferStep::IntoItself: return text::kStepIntoItself;
    case TransferStep::HoldsSource: return text::kStepHoldsSource;
    case TransferStep::HoldsMount: return text::kStepHoldsMount;
    case TransferStep::Mount: return text::kStepMount;
    case TransferStep::None: break;
  }
  static const QString none;
  return none;
}

/** What went wrong, in the window's words: the step, the path, and the system's reason. */
QString problemText(const TransferResult& result) {
  if (result.step == TransferStep::None) return shown(result.error);  // the worker's own failure
  QString text = stepText(result.step) + shown(result.problemPath);
  if (result.errorNumber != 0) text += text::kReasonSeparator + systemReason(result.errorNumber);
  return text;
}

/** Keeps row numbers naming their rows while a run lets new rows arrive (see ResultModel::trackRows). */
class TrackedRows {
 public:
  TrackedRows(ResultList& list, std::vector<std::int64_t>& rows) : m_model(list.model()), m_rows(rows) {
    m_model->trackRows(&m_rows);
  }
  ~TrackedRows() { m_model->untrackRows(&m_rows); }
  TrackedRows(const TrackedRows&) = delete;
  TrackedRows& operator=(const TrackedRows&) = delete;

 private:
  ResultModel* m_model;
  std::vector<std::int64_t>& m_rows;
};

// Lines a report names one by one; the rest are counted.
constexpr int kReportLines = 20;
// How often a run of many quick items lets the window draw and take a cancel.
constexpr int kEventGapMs = 30;

std::unique_ptr<QProgressDialog> makeProgressDialog(QWidget* owner, const QString& title, const QString& label) {
  auto dialog = std::make_unique<QProgressDialog>(owner);
  dialog->setWindowTitle(title);
  dialog->setLabelText(label);
  dialog->setCancelButtonText(text::kCancel);
  dialog->setRange(0, kProgressSteps);
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  dialog->setMinimumDuration(0);
  // Modal for the whole program: nothing else may act on the list while data moves.
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  return dialog;
}

double shareOf(const TransferWorker::Progress& progress) {
  if (progress.total == 0) return 0;
  return std::min(static_cast<double>(progress.done) / static_cast<double>(progress.total), 1.0);
}

/** "path : reason" for a report line. */
QString reportLine(std::string_view path, const QString& reason) {
  return QStringLiteral("\n") + shown(path) + text::kReasonSeparator + reason;
}

/** A report's box: the header, then at most kReportLines lines and the count of the rest. */
QString reportText(const QString& header, const QStringList& lines) {
  QString out = header;
  for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), kReportLines); ++i) out += lines[i];
  if (lines.size() > kReportLines) {
    out += QStringLiteral("\n") + text::kBatchMore.translated().arg(lines.size() - kReportLines);
  }
  return out + text::kTrailingBlanks;
}

QString trashReason(const TrashResult& result) {
  QString reason;
  switch (result.step) {
    case TrashStep::NoTrash:
      reason = text::kTrashNoTrash;
      if (!result.detail.empty()) reason += text::kReasonSeparator + shown(result.detail);
      break;
    case TrashStep::Find: reason = text::kTrashFindFailed; break;
    case TrashStep::Info: reason = text::kTrashInfoFailed; break;
    case TrashStep::Move:
    case TrashStep::None: reason = text::kTrashMoveFailed; break;
  }
  if (result.errorNumber != 0) reason += text::kReasonSeparator + systemReason(result.errorNumber);
  return reason;
}

}  // namespace

/**
 * One progress dialog for a whole run of one or many rows; it appears once the run has
 * taken the window's progress delay.
 */
struct FileActions::Progress {
  QString title;
  QString verb;    // put before the name of the row in work
  int index = 0;   // the row in work, from 0
  int count = 1;   // rows in the run
  QElapsedTimer sinceStart;
  QElapsedTimer sinceEvents;  // invalid until the first update, which always goes through
  std::unique_ptr<QProgressDialog> dialog;
  bool cancelled = false;

  Progress(QString runTitle, QString runVerb, int rows) : title(std::move(runTitle)), verb(std::move(runVerb)), count(rows) {
    sinceStart.start();
  }
  QString label(const std::string& source) const {
    QString label = verb + shown(baseNameOf(source));
    if (count > 1) label += QStringLiteral("  (%1/%2)").arg(index + 1).arg(count);
    return label;
  }
  int value(double shareOfRow) const { return static_cast<int>((index + shareOfRow) / count * kProgressSteps); }
};

/** Shows the run's progress once due, takes a cancel, and lets the window draw. */
void FileActions::updateProgress(Progress& progress, const std::string& source, double shareOfRow, bool force) {
  // A modal progress dialog takes events at every new value: not for every quick row.
  if (!force && progress.sinceEvents.isValid() && progress.sinceEvents.elapsed() < kEventGapMs) return;
  progress.sinceEvents.start();
  if (!progress.dialog && progress.sinceStart.elapsed() >= m_progressDelayMs) {
    progress.dialog = makeProgressDialog(&m_window, progress.title, progress.label(source));
  }
  if (progress.dialog) {
    progress.dialog->setLabelText(progress.label(source));
    progress.dialog->setValue(progress.value(shareOfRow));
    if (progress.dialog->wasCanceled()) progress.cancelled = true;
  }
  QCoreApplication::processEvents(progress.dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

FileActions::FileActions(MainWindow& window) : QObject(&window), m_window(window) {
  connectMenu();
  connectListGestures();
}

FileActions::~FileActions() = default;

void FileActions::connectMenu() {
  const Form& form = m_window.form();
  QTableView* view = form.resultView;
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](const QPoint& pos) { showFileMenu(view->viewport()->mapToGlobal(pos)); });
  const struct {
    text::Text caption;
    void (FileActions::*handler)();
  } items[] = {
      {text::kOpen, &FileActions::openSelectedFile},     {text::kProperties, &FileActions::showSelectedProperties},
      {text::kLocate, &FileActions::locateSelectedFile}, {text::kCopyPath, &FileActions::copySelectedPath},
      {text::kCopyTo, &FileActions::copySelectedTo},     {text::kMoveTo, &FileActions::moveSelectedTo},
      {text::kMoveToTrash, &FileActions::moveSelectedToTrash},
  };
  for (const auto& item : items) {
    for (QAction* action : form.fileMenu->actions()) {
      if (action->objectName() == item.caption.sourceText()) connect(action, &QAction::triggered, this, item.handler);
    }
  }
}

void FileActions::connectListGestures() {
  QTableView* view = m_window.form().resultView;
  // The press before the double-click has selected the row; the handler reads it.
  connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { openSelectedFile(); });
  view->installEventFilter(this);
}

bool FileActions::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_window.form().resultView) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) return handleListKey(*static_cast<QKeyEvent*>(event));
  // A context-menu event the platform derives from a key belongs at the row, not the pointer.
  if (event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    showFileMenuAtSelectedRow();
    return true;
  }
  return false;
}

bool FileActions::handleListKey(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
    openSelectedFile();
    return true;
  }
  // Before the view's own copy, which would take the current cell even with no row selected.
  if (key.matches(QKeySequence::Copy)) {
    copySelectedPath();
    return true;
  }
  if (key.key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
    moveSelectedToTrash();
    return true;
  }
  if ((key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
      (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
    showFileMenuAtSelectedRow();
    return true;
  }
  return false;
}

bool FileActions::showFileMenuAtSelectedRow() {
  const std::int64_t row = m_window.results().selectedRow();
  if (row < 0) return false;
  QTableView* view = m_window.form().resultView;
  const QModelIndex index = view->model()->index(static_cast<int>(row), 0);
  view->scrollTo(index);
  const QRect rect = view->visualRect(index);
  return showFileMenu(view->viewport()->mapToGlobal(QPoint(rect.left(), rect.bottom())));
}

bool FileActions::showFileMenu(const QPoint& globalPos) {
  if (transferRunning() || m_window.results().selectedRow() == -1) return false;
  m_window.form().fileMenu->popup(globalPos + QPoint(3, 3));
  return true;
}

std::optional<std::string> FileActions::selectedPath() const {
  if (transferRunning()) return std::nullopt;
  const std::int64_t row = m_window.results().selectedRow();
  if (row < 0) return std::nullopt;
  return m_window.results().rowText(row);
}

FileActions::SelectedRows FileActions::selectedRows() const {
  SelectedRows selected;
  if (transferRunning()) return selected;
  const ResultList& list = m_window.results();
  for (const ResultList::RowRange& range : list.selectedRanges()) {
    for (std::int64_t row = range.first; row <= range.last; ++row) {
      selected.rows.push_back(row);
      selected.paths.push_back(list.rowText(row));
    }
  }
  return selected;
}

void FileActions::openSelectedFile() {
  const std::optional<std::string> asked = selectedPath();
  if (!asked) return;
  if (!m_window.dialogs().askOkCancel(text::kOpenQuestionPrefix + shown(*asked) + text::kOpenQuestionSuffix)) return;
  // The question let the list change; the row selected now is the one opened.
  const std::optional<std::string> path = selectedPath();
  if (!path) return;
  if (!shell::openPath(*path)) {
    m_window.dialogs().error(withOpenerReason(text::kOpenFailedPrefix + shown(*path) + text::kExclamationSuffix));
  }
}

void FileActions::showSelectedProperties() {
  const std::optional<std::string> path = selectedPath();
  if (!path) return;
  shell::showProperties(*path, this, [this, p = *path] { showOwnProperties(p); });
}

void FileActions::showOwnProperties(const std::string& path) {
  const FileDescription description = describeFile(path);
  if (!description.failure.isEmpty()) {
    m_window.dialogs().error(text::kPropertiesFailedPrefix + shown(path) + text::kPropertiesFailedMiddle +
                             systemReason(description.errorNumber) + text::kTrailingBlanks);
    return;
  }
  m_window.dialogs().fileProperties(&m_window, description.text);
}

void FileActions::locateSelectedFile() {
  const std::optional<std::string> path = selectedPath();
  if (!path) return;
  shell::revealPath(*path, this, [this, folder = shell::containingFolder(*path)] {
    m_window.dialogs().error(withOpenerReason(text::kCannotOpenFolderPrefix + shown(folder) + text::kExclamationSuffix));
  });
}

void FileActions::copySelectedPath() {
  if (m_window.results().selectedCount() <= 1) {
    const std::optional<std::string> path = selectedPath();
    if (!path) return;
    shell::copyPathToClipboard(*path, shown(*path));
    return;
  }
  const SelectedRows selected = selectedRows();
  std::string bytes;
  QString displayed;
  for (const std::string& path : selected.paths) {
    if (!bytes.empty()) bytes.push_back('\n'), displayed += QLatin1Char('\n');
    bytes += path;
    displayed += shown(path);
  }
  shell::copyPathToClipboard(bytes, displayed);
}

void FileActions::copySelectedTo() { transferSelectedTo(TransferKind::Copy, text::kCopyTo); }

void FileActions::moveSelectedTo() { transferSelectedTo(TransferKind::Move, text::kMoveTo); }

bool FileActions::transferRunning() const { return m_window.runStates().inProgress(Run::Transfer); }

void FileActions::transferSelectedTo(TransferKind kind, const QString& title) {
  if (transferRunning()) return;
  const QString folder = m_window.dialogs().browseForFolder(&m_window, title);
  if (folder.isEmpty()) return;
  const std::string target = QFile::encodeName(folder).toStdString();
  if (m_window.results().selectedCount() > 1) {
    transferSeveral(kind, target, selectedRows());
    return;
  }
  const std::optional<std::string> source = selectedPath();
  if (!source) return;
  TransferResult result;
  {
    RunScope running(m_window.runStates(), Run::Transfer);
    Progress progress(title, kind == TransferKind::Copy ? text::kCopying : text::kMoving, 1);
    result = runTransfer(kind, *source, target, progress);
  }
  reportTransfer(kind, *source, result);
  if (kind == TransferKind::Move && result.status == TransferResult::Status::Done) removeMovedRow(*source);
}

/**
 * Every selected row into one folder, one after the other, each with the guarantees of a
 * single transfer; a cancel ends the run after the row in work. Moved rows leave the
 * list at the end; one box names each row that was kept, failed or left something.
 */
void FileActions::transferSeveral(TransferKind kind, const std::string& folder, SelectedRows selected) {
  if (selected.paths.empty()) return;
  const bool copy = kind == TransferKind::Copy;
  QStringList lines;
  std::size_t done = 0;
  std::vector<std::int64_t> movedRows;
  std::vector<std::string> movedPaths;
  {
    RunScope running(m_window.runStates(), Run::Transfer);
    TrackedRows tracked(m_window.results(), selected.rows);
    Progress progress(copy ? text::kCopyTo : text::kMoveTo, copy ? text::kCopying : text::kMoving,
                      static_cast<int>(selected.paths.size()));
    for (std::size_t i = 0; i < selected.paths.size(); ++i) {
      const std::string& source = selected.paths[i];
      if (progress.cancelled) {
        lines << reportLine(source, text::kBatchCancelled);
        continue;
      }
      progress.index = static_cast<int>(i);
      const TransferResult result = runTransfer(kind, source, folder, progress);
      updateProgress(progress, source, 1.0, false);
      if (result.status == TransferResult::Status::Done) {
        ++done;
        if (!copy) movedRows.push_back(selected.rows[i]), movedPaths.push_back(source);
      }
      const QString line = batchLine(kind, result);
      if (!line.isEmpty()) lines << reportLine(source, line);
    }
  }
  if (!movedPaths.empty()) {
    m_window.results().deleteRowsHolding(std::move(movedRows), movedPaths);
    m_window.showRowCount();
  }
  if (lines.isEmpty()) return;
  const text::Text header = copy ? text::kBatchCopyReport : text::kBatchMoveReport;
  m_window.dialogs().error(reportText(header.translated().arg(done).arg(lines.size()), lines));
}

/** What a row of a run of several says in the report; empty where it simply went. */
QString FileActions::batchLine(TransferKind kind, const TransferResult& result) const {
  switch (result.status) {
    case TransferResult::Status::Done:
      return result.error.empty() ? QString() : text::kBatchDoneBut + problemText(result);
    case TransferResult::Status::Failed: return problemText(result);
    case TransferResult::Status::Incomplete:
      return text::kBatchIncomplete.translated().arg(result.leftOver) + problemText(result);
    case TransferResult::Status::Unchanged:
      // As for one row: a move that changes nothing needs no word, a copy onto itself does.
      return kind == TransferKind::Copy ? text::kBatchSameFile.translated() : QString();
    case TransferResult::Status::Skipped: return text::kBatchSkipped;
    case TransferResult::Status::Cancelled: return text::kBatchCancelled;
  }
  return {};
}

/**
 * Runs the transfer on its worker while this thread keeps the window alive: user input
 * waits until the progress dialog (modal) is up, the replace question is asked here.
 */
TransferResult FileActions::runTransfer(TransferKind kind, const std::string& source, const std::string& folder,
                                        Progress& progress) {
  TransferWorker worker(kind, source, folder);
  while (!worker.finished()) {
    worker.waitForNews(kPollInterval);
    if (const std::optional<std::string> existing = worker.pendingQuestion()) {
      const bool replace = m_window.dialogs().askYesNo(text::kReplacePrefix + shown(*existing) + text::kReplaceSuffix);
      worker.answer(replace ? ReplaceAnswer::Replace : ReplaceAnswer::Skip);
      progress.sinceStart.restart();
      continue;
    }
    updateProgress(progress, source, shareOf(worker.progress()), true);
    if (progress.cancelled) worker.cancel();
  }
  return worker.result();
}

void FileActions::reportTransfer(TransferKind kind, const std::string& source, const TransferResult& result) {
  const bool copy = kind == TransferKind::Copy;
  Dialogs& dialogs = m_window.dialogs();
  switch (result.status) {
    case TransferResult::Status::Failed:
      dialogs.error((copy ? text::kCopyFailed : text::kMoveFailed) + problemText(result) + text::kTrailingBlanks);
      return;
    case TransferResult::Status::Done:
      // Done with a note: the data stands, but something was left to clean up.
      if (!result.error.empty()) {
        dialogs.error((copy ? text::kCopyDoneBut : text::kMoveDoneBut) + problemText(result) + text::kTrailingBlanks);
      }
      return;
    case TransferResult::Status::Incomplete:
      if (copy && result.step == TransferStep::Mount) {
        // The copy stands; a mount point kept part of the entry it replaced.
        dialogs.error(text::kCopyDoneBut + problemText(result) + text::kTrailingBlanks);
      } else if (copy) {
        dialogs.error(text::kCopyIncompletePrefix + QString::number(result.leftOver) + text::kCopyIncompleteMiddle +
                      problemText(result) + text::kTrailingBlanks);
      } else {
        dialogs.error(text::kMoveIncompletePrefix + QString::number(result.leftOver) + text::kMoveIncompleteMiddle +
                      problemText(result) + text::kMoveIncompleteRest + shown(result.target) + text::kTrailingBlanks);
      }
      return;
    case TransferResult::Status::Unchanged:
      // Nobody may believe a second copy exists; a move that changes nothing needs no word.
      if (copy) dialogs.error(text::kSameFilePrefix + shown(source) + text::kTrailingBlanks);
      return;
    case TransferResult::Status::Skipped:
    case TransferResult::Status::Cancelled:
      return;
  }
}

void FileActions::moveSelectedToTrash() {
  if (transferRunning()) return;
  SelectedRows selected = selectedRows();
  if (selected.paths.empty()) return;
  if (selected.paths.size() > 1) {
    if (!m_window.dialogs().askOkCancel(text::kTrashQuestion.translated().arg(selected.paths.size()))) return;
    // The question let the list change; the rows selected now are the ones that go.
    selected = selectedRows();
    if (selected.paths.empty()) return;
  }
  QStringList lines;
  std::vector<std::int64_t> trashedRows;
  std::vector<std::string> trashedPaths;
  {
    RunScope running(m_window.runStates(), Run::Transfer);
    TrackedRows tracked(m_window.results(), selected.rows);
    Progress progress(text::kMoveToTrash, text::kTrashing, static_cast<int>(selected.paths.size()));
    Trasher trasher;
    for (std::size_t i = 0; i < selected.paths.size() && !progress.cancelled; ++i) {
      progress.index = static_cast<int>(i);
      const TrashResult result = trasher.moveToTrash(selected.paths[i]);
      if (result.trashed) {
        trashedRows.push_back(selected.rows[i]);
        trashedPaths.push_back(selected.paths[i]);
      } else {
        lines << reportLine(selected.paths[i], trashReason(result));
      }
      updateProgress(progress, selected.paths[i], 1.0, false);
    }
  }
  if (!trashedPaths.empty()) {
    m_window.results().deleteRowsHolding(std::move(trashedRows), trashedPaths);
    m_window.showRowCount();
  }
  // A cancelled run's untouched rows simply stay: nothing happened to them.
  if (!lines.isEmpty()) m_window.dialogs().error(reportText(text::kTrashReport.translated().arg(lines.size()), lines));
}

/**
 * Removes the moved path's row: the selected one as a rule, or wherever another
 * operation (a re-filter) has put it meanwhile; never a row holding another path.
 */
void FileActions::removeMovedRow(const std::string& source) {
  ResultList& list = m_window.results();
  const std::int64_t selected = list.selectedRow();
  if (selected >= 0 && list.rowText(selected) == source) {
    list.deleteRow(selected);
    m_window.showRowCount();
    return;
  }
  const std::int64_t count = list.rowCount();
  for (std::int64_t row = 0; row < count; ++row) {
    if (list.rowText(row) == source) {
      list.deleteRow(row);
      m_window.showRowCount();
      return;
    }
  }
}

}  // namespace brevolt
