#pragma once
/**
 * @file import_controller.h
 * The long operation started by 按钮5 "导入结果".
 */

#include <QObject>

#include "window/long_operation.h"

namespace brevolt {

class MainWindow;

/** Runs the operation of 按钮5 "导入结果" for one window. Window thread only. */
class ImportController final : public QObject, public LongOperation {
  Q_OBJECT
 public:
  /** window must outlive the controller (it owns it). */
  explicit ImportController(MainWindow& window);
  ~ImportController() override;

  bool isRunning() const override { return m_running; }
  bool stopRequested() const override { return m_stopRequested; }

  /** `importResults`: handler of 按钮5 "导入结果". */
  void importResults();

 private:
  MainWindow& m_window;
  bool m_running = false;        // window thread only
  bool m_stopRequested = false;  // window thread only
};

}  // namespace brevolt
