#pragma once
/**
 * @file file_actions.h
 * The result list's context menu and its six actions on the selected row.
 */

#include <QObject>

namespace brevolt {

class MainWindow;

/** Shows the menu "菜单" over the result list and runs its items. Window thread only. */
class FileActions final : public QObject {
  Q_OBJECT
 public:
  /** window must outlive the object (it owns it). */
  explicit FileActions(MainWindow& window);
  ~FileActions() override;

 private:
  MainWindow& m_window;
};

}  // namespace brevolt
