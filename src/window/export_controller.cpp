#include "window/export_controller.h"

#include <QFile>
#include <QPushButton>

#include "results/result_file.h"
#include "window/dialogs.h"
#include "window/event_pump.h"
#include "window/form_texts.h"
#include "window/main_window.h"

namespace brevolt {

ExportController::ExportController(MainWindow& window) : QObject(&window), m_window(window) {
  connect(window.form().exportButton, &QPushButton::clicked, this, &ExportController::exportResults);
}

ExportController::~ExportController() = default;

void ExportController::cancel() {
  m_stopRequested = true;
  // The idle state shows at once; the loop ends at its next row.
  m_window.runStates().release(Run::Export);
}

void ExportController::finishRun() {
  m_running = false;
  m_window.runStates().end(Run::Export);
}

void ExportController::exportResults() {
  // A press while running always cancels, even when the list has been emptied since.
  if (m_running) {
    if (!m_stopRequested) cancel();
    return;
  }
  Dialogs& dialogs = m_window.dialogs();
  if (m_window.results().rowCount() == 0) {
    dialogs.error(text::kNoResults);
    return;
  }
  const QString path = dialogs.saveFile(&m_window, m_window.lastResultFile());
  if (path.isEmpty()) return;
  m_window.lastResultFile() = path;
  ResultFileWriter writer;
  if (!writer.create(QFile::encodeName(path).toStdString())) {
    dialogs.error(text::kExportFailed);
    return;
  }
  // The rows as they stand now: a running search, a move or a sort change cannot shift,
  // repeat or blank the lines being written.
  const RowSnapshot rows = m_window.results().model()->snapshot();
  m_running = true;
  m_stopRequested = false;
  m_window.runStates().begin(Run::Export);

  EventPump events(10, 64);  // a row costs well under a microsecond
  std::size_t written = 0;
  std::size_t leftOut = 0;
  bool ok = true;
  for (std::size_t i = 0; i < rows.size() && ok; ++i) {
    if (m_beforeRow) m_beforeRow(i);
    if (m_stopRequested) break;
    if (!rowFitsOneLine(rows.row(i))) {
      ++leftOut;  // a line break in a name would import as two wrong paths
    } else {
      ok = writer.writeRow(rows.row(i));
      ++written;
    }
    events.pump();
  }
  if (m_stopRequested) {
    writer.discard();
    finishRun();
    dialogs.information(text::kExportCancelled);
    return;
  }
  if (!ok || !writer.finish()) {
    writer.discard();
    finishRun();
    dialogs.error(text::kExportFailed);
    return;
  }
  finishRun();
  QString message = text::kExportDonePrefix + QString::number(written);
  if (leftOut) message += text::kExportLeftOutMiddle + QString::number(leftOut) + text::kExportLeftOutSuffix;
  else message += text::kFilesSuffix;
  dialogs.information(message);
}

}  // namespace brevolt
