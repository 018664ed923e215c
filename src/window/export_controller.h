#pragma once
/**
 * @file export_controller.h
 * The export started by "按钮6": the rows as they stood at the start, written to a text
 * file on the window thread while the window keeps handling its events.
 */

#include <QObject>

#include <cstddef>
#include <functional>
#include <utility>

#include "window/long_operation.h"

namespace brevolt {

class MainWindow;

/** Runs the export of one window. Window thread only. */
class ExportController final : public QObject, public LongOperation {
  Q_OBJECT
 public:
  /** window must outlive the controller (it owns it). */
  explicit ExportController(MainWindow& window);
  ~ExportController() override;

  bool isRunning() const override { return m_running; }
  bool stopRequested() const override { return m_stopRequested; }

  /** `exportResults`: handler of "按钮6": start an export, or cancel the running one. */
  void exportResults();

  /**
   * Test seam: runs on the window thread before each row of a run is written (row: its
   * 0-based index in the rows taken at the start); it may process events.
   */
  void setBeforeRowHook(std::function<void(std::size_t row)> hook) { m_beforeRow = std::move(hook); }

 private:
  void cancel();
  void finishRun();

  MainWindow& m_window;
  std::function<void(std::size_t)> m_beforeRow;
  bool m_running = false;        // window thread only
  bool m_stopRequested = false;  // window thread only; this export's own stop flag
};

}  // namespace brevolt
