// Start-up of the main window, the enabled states its radio buttons and check boxes
// govern, the roots buttons, the size summary and the close guard.

#include <QCheckBox>
#include <QDateEdit>

#include <chrono>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "common/datetime.h"
#include "common/text.h"
#include "platform/file_facts.h"
#include "platform/mounts.h"
#include "rules/rule_settings.h"
#include "rules/size_text.h"
#include "rules/typed_bounds.h"
#include "window/dialogs.h"
#include "window/export_controller.h"
#include "window/file_actions.h"
#include "window/form_texts.h"
#include "window/import_controller.h"
#include "window/main_window.h"
#include "window/refilter_controller.h"
#include "window/search_controller.h"
#include "window/status_bar.h"

namespace brevolt {
namespace {

QString fieldText(const QLineEdit* edit) { return edit->text(); }
// Converts text with QFile::encodeName, the same byte conversion used for paths, so size fields
// and patterns reach the rule code in the file system's encoding.
std::string bytesOf(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace

void MainWindow::connectControlStates() {
  const Form& f = m_form;
  connect(f.allVolumes, &QRadioButton::clicked, this, &MainWindow::chooseAllDrives);
  connect(f.typedRoots, &QRadioButton::clicked, this, &MainWindow::chooseDirectories);
  // The checked state, not the click: keyboard, mouse and assistive tools act alike.
  connect(f.sizeRule, &QCheckBox::toggled, this, &MainWindow::toggleSizeRule);
  connect(f.attributeRule, &QCheckBox::toggled, this, &MainWindow::toggleAttributeRule);
  connect(f.timeRule, &QCheckBox::toggled, this, &MainWindow::toggleTimeRule);
  connect(f.pathRule, &QCheckBox::toggled, this, &MainWindow::togglePathRule);
  connect(f.clearButton, &QPushButton::clicked, this, &MainWindow::clearRoots);
  connect(f.browseButton, &QPushButton::clicked, this, &MainWindow::browseRoot);
  for (QLineEdit* edit : {f.minSizeEdit, f.maxSizeEdit}) {
    // One handler serves both size fields; the lambda passes along which edit changed.
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { onSizeFieldChanged(edit); });
  }
  // Enter acts as the page's default button would: a click, so a disabled button ignores
  // it and a running search asks to stop.
  connect(f.patternEdit, &QLineEdit::returnPressed, f.searchButton, &QPushButton::click);
  connect(f.rootsEdit, &QLineEdit::returnPressed, f.searchButton, &QPushButton::click);
  connect(f.pathEdit, &QLineEdit::returnPressed, f.refilterButton, &QPushButton::click);
}

// A negative value shows an error and sets the field to "0". The size label is not updated on that
// path: setText emits textChanged, which runs this handler again with the new text.
void MainWindow::onSizeFieldChanged(QLineEdit* field) {
  if (!sizeFieldIsNegative(bytesOf(fieldText(field)))) {
    updateSizeLabel();
    return;
  }
  m_dialogs.error(text::kNegativeSize);
  field->setText(QStringLiteral("0"));
}

void MainWindow::updateSizeLabel() {
  m_form.sizeSummary->setText(QString::fromStdString(
      sizeLabelText(bytesOf(fieldText(m_form.minSizeEdit)), bytesOf(fieldText(m_form.maxSizeEdit)))));
}

void MainWindow::attachTooltips() {
  m_form.allVolumes->setToolTip(text::kAllVolumesTip);
  m_form.typedRoots->setToolTip(text::kTypedRootsTip);
  // The tip's line breaks are stored as CR LF and shown as LF.
  m_form.containmentMode->setToolTip(QString(text::kContainmentTip).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  m_form.refilterButton->setToolTip(text::kRefilterTip);
}

// The typed-roots controls and all four rule groups start unusable, the same state
// chooseAllDrives() and unchecked rule boxes give. The command line is applied last, so it can
// switch to typed roots after these defaults are set.
void MainWindow::initWindow(const std::vector<std::string>& arguments) {
  attachTooltips();
  fillDriveRoots();
  for (QWidget* w : std::initializer_list<QWidget*>{m_form.rootsEdit, m_form.browseButton, m_form.clearButton}) {
    w->setEnabled(false);
  }
  for (const QGroupBox* group : {m_form.sizeGroup, m_form.attributeGroup, m_form.timeGroup, m_form.pathGroup}) {
    m_runStates.setRuleGroupUsable(group, false);
  }
  updateSizeLabel();
  // The outer size at which the client area is 16 px wider and 38 px higher than the tab
  // control; frame sizes come from the window system, so they are read, not assumed.
  const QSize outer = frameGeometry().size();
  const QSize client = size();
  // Suppose the outer width is 820, the client width 800 and the tab control 770 wide. The minimum
  // outer width is then 820 + 770 + 16 - 800 = 806. With a 20 px frame, the minimum client width
  // becomes 786, exactly the tab width plus 16.
  m_minWindowWidth = outer.width() + m_form.tabs->width() + 16 - client.width();
  m_minWindowHeight = outer.height() + m_form.tabs->height() + 38 - client.height();
  const QSize frame = outer - client;
  setMinimumSize(m_minWindowWidth - frame.width(), m_minWindowHeight - frame.height());
  // Set before the resizes below.
  m_initialised = true;
  // Width first, keeping the current height; the second call then sets the height, using the width
  // the first call produced.
  setClientSize(m_minWindowWidth - frame.width(), height());
  setClientSize(width(), m_minWindowHeight - frame.height());
  layoutWindow();
  applyCommandLine(arguments);
}

void MainWindow::setClientSize(int width, int height) {
  // Negative sizes are clamped to 0 before resize().
  resize(std::max(width, 0), std::max(height, 0));
}

void MainWindow::applyCommandLine(const std::vector<std::string>& arguments) {
  std::string joined;
  // Arguments are concatenated with no separator: {"/home/a", " b"} becomes "/home/a b" before
  // blanks are trimmed.
  for (const auto& argument : arguments) joined += argument;
  const std::string path(trimBlanks(joined));
  // An empty result or a path that is not a directory leaves the form as initWindow() set it.
  if (path.empty() || !isDirectory(path)) return;
  m_form.typedRoots->setChecked(true);
  for (QWidget* w : std::initializer_list<QWidget*>{m_form.rootsEdit, m_form.browseButton, m_form.clearButton}) {
    w->setEnabled(true);
  }
  // The trailing ";" ends the entry in the same way browseRoot() ends each folder it adds.
  m_form.rootsEdit->setText(QFile::decodeName(QByteArray::fromStdString(path)) + QStringLiteral(";"));
}

void MainWindow::fillDriveRoots() {
  // Re-reads the mounted volumes at each call, so choosing all drives again picks up volumes
  // mounted since.
  m_form.volumesLabel->setText(QFile::decodeName(QByteArray::fromStdString(volumesRootsText(currentMountedVolumes()))));
}

void MainWindow::chooseAllDrives() {
  fillDriveRoots();
  for (QWidget* w : std::initializer_list<QWidget*>{m_form.rootsEdit, m_form.browseButton, m_form.clearButton}) {
    w->setEnabled(false);
  }
}

void MainWindow::chooseDirectories() {
  for (QWidget* w : std::initializer_list<QWidget*>{m_form.rootsEdit, m_form.browseButton, m_form.clearButton}) {
    w->setEnabled(true);
  }
}

void MainWindow::toggleSizeRule() { m_runStates.setRuleGroupUsable(m_form.sizeGroup, m_form.sizeRule->isChecked()); }
void MainWindow::toggleAttributeRule() {
  m_runStates.setRuleGroupUsable(m_form.attributeGroup, m_form.attributeRule->isChecked());
}
void MainWindow::toggleTimeRule() { m_runStates.setRuleGroupUsable(m_form.timeGroup, m_form.timeRule->isChecked()); }

void MainWindow::togglePathRule() {
  m_runStates.setRuleGroupUsable(m_form.pathGroup, m_form.pathRule->isChecked());
  if (m_form.pathRule->isChecked()) m_form.pathEdit->setFocus();
}

void MainWindow::clearRoots() { m_form.rootsEdit->clear(); }

void MainWindow::browseRoot() {
  const QString folder = m_dialogs.browseForFolder(this, text::kBrowseRootTitle);
  // An empty result leaves the roots unchanged.
  if (folder.isEmpty()) return;
  QString roots = m_form.rootsEdit->text();
  // Appended straight after a typed folder, the two names would make one wrong folder.
  if (!roots.isEmpty() && !roots.endsWith(QLatin1Char(';'))) roots += QLatin1Char(';');
  // With "/a" already typed, choosing "/b" gives "/a;/b;".
  m_form.rootsEdit->setText(roots + folder + QStringLiteral(";"));
}

bool MainWindow::canCloseWindow() {
  const struct {
    const LongOperation* operation;
    text::Text message;
  } guards[] = {{m_export, text::kCloseDuringExport},
                {m_import, text::kCloseDuringImport},
                {m_refilter, text::kCloseDuringRefilter},
                {m_search, text::kCloseDuringSearch}};
  // Guards are checked in the order export, import, re-filter, search; only the first operation
  // that runs without a stop request shows its message. An operation already asked to stop never
  // blocks the close.
  for (const auto& guard : guards) {
    if (guard.operation->isRunning() && !guard.operation->stopRequested()) {
      m_dialogs.error(guard.message);
      return false;
    }
  }
  // A copy or move in progress ends on its own; the window waits for it, silently.
  return !m_actions->transferRunning();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (canCloseWindow()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace brevolt

namespace brevolt {

// Every control is read whether or not its rule is switched on; the on flags travel alongside the
// values.
RuleSettings MainWindow::ruleSettings() const {
  const Form& f = m_form;
  auto dayOf = [](const QDateEdit* edit) {
    const QDate d = edit->date();
    // Each date edit gives midnight of its chosen day.
    return toDateTime(CivilTime{d.year(), d.month(), d.day(), 0, 0, 0});
  };
  RuleSettings s;
  s.filePattern = bytesOf(f.patternEdit->text());
  s.sizeRuleOn = f.sizeRule->isChecked();
  s.minSize = sizeBound(bytesOf(f.minSizeEdit->text()));
  s.maxSize = sizeBound(bytesOf(f.maxSizeEdit->text()));
  s.attributeRuleOn = f.attributeRule->isChecked();
  s.containmentMode = f.containmentMode->isChecked();
  s.attributeMask = readAttrMask(f.readOnlyBox->isChecked(), f.hiddenBox->isChecked(), f.systemBox->isChecked(),
                                 f.archiveBox->isChecked());
  s.timeRuleOn = f.timeRule->isChecked();
  // Created applies when neither the modified nor the accessed button is checked.
  s.timeKind = f.modifiedTime->isChecked()   ? TimeKind::Modified
               : f.accessedTime->isChecked() ? TimeKind::Accessed
                                             : TimeKind::Created;
  s.dateFrom = dayOf(f.dateFrom);
  s.dateTo = dayOf(f.dateTo);
  s.invert = f.invertRules->isChecked();
  s.pathRuleOn = f.pathRule->isChecked();
  s.pathPattern = bytesOf(f.pathEdit->text());
  s.contentRuleOn = f.contentRule->isChecked();
  // The content text is taken as UTF-8, unlike the two patterns, which use the file-name encoding.
  s.contentText = f.contentEdit->text().toUtf8().toStdString();
  s.wholeBinary = f.wholeBinary->isChecked();
  return s;
}

RuleSnapshot MainWindow::takeRuleSnapshot() const { return ruleSettings().snapshot(); }

bool MainWindow::sizeBoundsReversed() const {
  // With the size rule off, the bounds never block a search, whatever the fields hold.
  if (!m_form.sizeRule->isChecked()) return false;
  return boundsReversed(textToNumber(bytesOf(m_form.minSizeEdit->text())), textToNumber(bytesOf(m_form.maxSizeEdit->text())));
}

// Each setText fires onSizeFieldChanged, which also refreshes the size label.
void MainWindow::resetSizeBounds() {
  m_form.minSizeEdit->setText(QStringLiteral("0"));
  m_form.maxSizeEdit->setText(QStringLiteral("0"));
  m_form.minSizeEdit->setFocus();
}

void MainWindow::showRowCount() { m_form.statusBar->setPaneText(StatusPane::FileCount, QString::number(m_results.rowCount())); }

void MainWindow::showRunCountAndTime(std::int64_t startTick) {
  showRowCount();
  // Elapsed milliseconds are now minus startTick, followed by the kMilliseconds suffix.
  m_form.statusBar->setPaneText(StatusPane::Elapsed, QString::number(tickCount() - startTick) + text::kMilliseconds);
}

std::int64_t MainWindow::tickCount() {
  // A steady clock, so changes to the wall clock cannot distort the elapsed time shown.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace brevolt
