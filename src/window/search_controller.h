#pragma once
/**
 * @file search_controller.h
 * The long operation started by 按钮2 "搜索".
 */

#include <QObject>

#include "window/long_operation.h"

namespace brevolt {

class MainWindow;

/** Runs the operation of 按钮2 "搜索" for one window. Window thread only. */
class SearchController final : public QObject, public LongOperation {
  Q_OBJECT
 public:
  /** window must outlive the controller (it owns it). */
  explicit SearchController(MainWindow& window);
  ~SearchController() override;

  bool isRunning() const override { return m_running; }
  bool stopRequested() const override { return m_stopRequested; }

  /** `onSearchPressed`: handler of 按钮2 "搜索". */
  void onSearchPressed();

 private:
  MainWindow& m_window;
  bool m_running = false;        // window thread only
  bool m_stopRequested = false;  // window thread only
};

}  // namespace brevolt
