#pragma once
/**
 * @file export_controller.h
 * The long operation started by 按钮6 "导出结果".
 */

#include <QObject>

#include "window/long_operation.h"

namespace brevolt {

class MainWindow;

/** Runs the operation of 按钮6 "导出结果" for one window. Window thread only. */
class ExportController final : public QObject, public LongOperation {
  Q_OBJECT
 public:
  /** window must outlive the controller (it owns it). */
  explicit ExportController(MainWindow& window);
  ~ExportController() override;

  bool isRunning() const override { return m_running; }
  bool stopRequested() const override { return m_stopRequested; }

  /** `exportResults`: handler of 按钮6 "导出结果". */
  void exportResults();

 private:
  MainWindow& m_window;
  bool m_running = false;        // window thread only
  bool m_stopRequested = false;  // window thread only
};

}  // namespace brevolt
