#pragma once
/**
 * @file refilter_controller.h
 * The long operation started by 按钮4 "重过滤".
 */

#include <QObject>

#include "window/long_operation.h"

namespace brevolt {

class MainWindow;

/** Runs the operation of 按钮4 "重过滤" for one window. Window thread only. */
class RefilterController final : public QObject, public LongOperation {
  Q_OBJECT
 public:
  /** window must outlive the controller (it owns it). */
  explicit RefilterController(MainWindow& window);
  ~RefilterController() override;

  bool isRunning() const override { return m_running; }
  bool stopRequested() const override { return m_stopRequested; }

  /** `startRefilter`: handler of 按钮4 "重过滤". */
  void startRefilter();

 private:
  MainWindow& m_window;
  bool m_running = false;        // window thread only
  bool m_stopRequested = false;  // window thread only
};

}  // namespace brevolt
