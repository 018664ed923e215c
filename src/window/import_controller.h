#pragma once
/**
 * @file import_controller.h
 * The import started by "按钮5": the lines of a text file become the rows of the list,
 * read on the window thread while the window keeps handling its events.
 */

#include <QObject>

#include "window/long_operation.h"

namespace brevolt {

class MainWindow;

/** Runs the import of one window. Window thread only. */
class ImportController final : public QObject, public LongOperation {
  Q_OBJECT
 public:
  /** window must outlive the controller (it owns it). */
  explicit ImportController(MainWindow& window);
  ~ImportController() override;

  bool isRunning() const override { return m_running; }
  bool stopRequested() const override { return m_stopRequested; }

  /** `importResults`: handler of "按钮5": start an import, or cancel the running one. */
  void importResults();

 private:
  void setRunningState(bool running);

  MainWindow& m_window;
  bool m_running = false;        // window thread only
  bool m_stopRequested = false;  // window thread only; this import's own stop flag
};

}  // namespace brevolt
