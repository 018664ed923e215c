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

std::unique_ptr<QProgressDialog> makeProgressDialog(QWidget* owner, TransferKind kind, const std::string& source) {
  const bool copy = kind == TransferKind::Copy;
  auto dialog = std::make_unique<QProgressDialog>(owner);
  dialog->setWindowTitle(copy ? text::kCopyTo : text::kMoveTo);
  dialog->setLabelText((copy ? text::kCopying : text::kMoving) + shown(baseNameOf(source)));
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

int progressValue(const TransferWorker::Progress& progress) {
  if (progress.total == 0) return 0;
  const double share = static_cast<double>(progress.done) / static_cast<double>(progress.total);
  return static_cast<int>(std::min(share, 1.0) * kProgressSteps);
}

}  // namespace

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

void FileActions::openSelectedFile() {
  const std::optional<std::string> asked = selectedPath();
  if (!asked) return;
  if (!m_window.dialogs().askOkCancel(text::kOpenQuestionPrefix + shown(*asked) + text::kOpenQuestionSuffix)) return;
  // The question let the list change; the row selected now is the one opened.
  const std::optional<std::string> path = selectedPath();
  if (!path) return;
  if (!shell::openPath(*path)) m_window.dialogs().error(text::kOpenFailedPrefix + shown(*path) + text::kExclamationSuffix);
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
    m_window.dialogs().error(text::kCannotOpenFolderPrefix + shown(folder) + text::kExclamationSuffix);
  });
}

void FileActions::copySelectedPath() {
  const std::optional<std::string> path = selectedPath();
  if (!path) return;
  shell::copyPathToClipboard(*path, shown(*path));
}

void FileActions::copySelectedTo() { transferSelectedTo(TransferKind::Copy, text::kCopyTo); }

void FileActions::moveSelectedTo() { transferSelectedTo(TransferKind::Move, text::kMoveTo); }

bool FileActions::transferRunning() const { return m_window.runStates().inProgress(Run::Transfer); }

void FileActions::transferSelectedTo(TransferKind kind, const QString& title) {
  if (transferRunning()) return;
  const QString folder = m_window.dialogs().browseForFolder(&m_window, title);
  if (folder.isEmpty()) return;
  const std::optional<std::string> source = selectedPath();
  if (!source) return;
  const TransferResult result = runTransfer(kind, *source, QFile::encodeName(folder).toStdString());
  reportTransfer(kind, *source, result);
  if (kind == TransferKind::Move && result.status == TransferResult::Status::Done) removeMovedRow(*source);
}

/**
 * Runs the transfer on its worker while this thread keeps the window alive: user input
 * waits until the progress dialog (modal) is up, the replace question is asked here.
 */
TransferResult FileActions::runTransfer(TransferKind kind, const std::string& source, const std::string& folder) {
  RunScope running(m_window.runStates(), Run::Transfer);
  TransferWorker worker(kind, source, folder);
  std::unique_ptr<QProgressDialog> progress;
  QElapsedTimer sinceStart;
  sinceStart.start();
  while (!worker.finished()) {
    worker.waitForNews(kPollInterval);
    if (const std::optional<std::string> existing = worker.pendingQuestion()) {
      const bool replace = m_window.dialogs().askYesNo(text::kReplacePrefix + shown(*existing) + text::kReplaceSuffix);
      worker.answer(replace ? ReplaceAnswer::Replace : ReplaceAnswer::Skip);
      sinceStart.restart();
      continue;
    }
    if (!progress && sinceStart.elapsed() >= m_progressDelayMs) progress = makeProgressDialog(&m_window, kind, source);
    if (progress) {
      progress->setValue(progressValue(worker.progress()));
      if (progress->wasCanceled()) worker.cancel();
    }
    QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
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
