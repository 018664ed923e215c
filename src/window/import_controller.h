#pragma once
/**
 * @file import_controller.h
 * The import started by "按钮5": the lines of a text file become the rows of the list,
 * read on the window thread while the window keeps handling its events.
 */

#include <QObject>

#include <cstddef>
#include <functional>
#include <utility>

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

  /**
   * Test seam: runs on the window thread for each line read, before it is added
   * (line: 0-based count of the lines read); it may process events.
   */
  void setBeforeLineHook(std::function<void(std::size_t line)> hook) { m_beforeLine = std::move(hook); }

 private:
  MainWindow& m_window;
  std::function<void(std::size_t)> m_beforeLine;
  bool m_running = false;        // window thread only
  bool m_stopRequested = false;  // window thread only; this import's own stop flag
};

}  // namespace brevolt
