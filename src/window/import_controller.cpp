#include "window/import_controller.h"

#include <QFile>
#include <QPushButton>

#include <span>

#include "platform/file_facts.h"
#include "results/result_file.h"
#include "window/dialogs.h"
#include "window/event_pump.h"
#include "window/form_texts.h"
#include "window/main_window.h"

namespace brevolt {
namespace {

constexpr std::size_t kRowsPerBatch = 4096;

}  // namespace

ImportController::ImportController(MainWindow& window) : QObject(&window), m_window(window) {
  connect(window.form().importButton, &QPushButton::clicked, this, &ImportController::importResults);
}

ImportController::~ImportController() = default;

void ImportController::importResults() {
  if (m_running) {
    if (!m_stopRequested) {
      m_stopRequested = true;
      // The idle state shows at once; the import still counts as running until its loop
      // has added its last rows, so no other run can start meanwhile.
      m_window.runStates().release(Run::Import);
    }
    return;
  }
  // Its button is held while another run puts rows into the list; other ways in end here.
  if (!m_window.runStates().mayStart(Run::Import)) return;
  Dialogs& dialogs = m_window.dialogs();
  ResultList& list = m_window.results();
  if (list.rowCount() != 0 && !dialogs.askOkCancel(text::kImportQuestion)) return;
  const QString path = dialogs.openFile(&m_window, m_window.lastResultFile());
  if (path.isEmpty()) return;
  m_window.lastResultFile() = path;
  // The list is cleared only once the file is open: a file that cannot be read costs
  // the user no rows.
  ResultFileReader reader;
  if (!reader.open(QFile::encodeName(path).toStdString())) {
    dialogs.error(text::kImportFailed);
    return;
  }
  list.clearRows();
  const bool onlyExisting = dialogs.askYesNo(text::kExistenceQuestion);
  m_running = true;
  m_stopRequested = false;
  m_window.runStates().begin(Run::Import);

  // Without the existence filter a line costs well under a microsecond; with it, each
  // line is a file-system look-up that may take long on a slow disk.
  EventPump events(10, onlyExisting ? 1 : 64);
  RowBatch batch;
  std::string line;
  // Sorting happens off this thread; the list shows the rows as they are placed.
  auto flush = [&] {
    list.model()->appendBatches(std::span<const RowBatch>(&batch, 1));
    batch.clear();
  };
  std::size_t lineNumber = 0;
  while (!m_stopRequested && reader.nextImportRow(line)) {
    if (m_beforeLine) m_beforeLine(lineNumber++);
    if (!onlyExisting || pathExists(line)) batch.add(line);
    if (batch.size() >= kRowsPerBatch) flush();
    events.pump();
  }
  flush();
  list.model()->hurry();
  m_window.showRowCount();
  m_running = false;
  m_window.runStates().end(Run::Import);
  if (m_stopRequested) {
    dialogs.information(text::kImportCancelled);
    return;
  }
  if (reader.failed()) {
    dialogs.error(text::kImportFailed);
    return;
  }
  dialogs.information(text::kImportDonePrefix + QString::number(list.rowCount()) + text::kFilesSuffix);
}

}  // namespace brevolt
