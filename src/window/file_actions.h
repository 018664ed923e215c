#pragma once
/**
 * @file file_actions.h
 * The result list's context menu and its actions on the selected rows.
 */

#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "platform/copy_move.h"

class QKeyEvent;

namespace brevolt {

class MainWindow;

/**
 * Shows the menu "菜单" over the result list and runs its items. Every handler reads the
 * selected rows itself when it runs and does nothing when no row is selected. With one
 * row selected each acts as it always has; with several, "执行", "文件属性" and "定位文件"
 * act on the focused row, the others on all of them. Boxes and
 * dialogs go through the window's Dialogs. The list's own gestures reach the same
 * handlers: a double-click or Enter opens the row ("执行"), Ctrl+C copies its path
 * ("复制路径"), the menu key and Shift+F10 show the menu at the selected row.
 * Window thread only.
 */
class FileActions final : public QObject {
  Q_OBJECT
 public:
  /** window must outlive the object (it owns it). Connects the list and the menu. */
  explicit FileActions(MainWindow& window);
  ~FileActions() override;

  /**
   * `showFileMenu`: pops the menu up 3 pixels right of and below globalPos (screen
   * coordinates of the mouse pointer) when a row is selected; does not wait for a choice.
   * @return true when the menu was shown.
   */
  bool showFileMenu(const QPoint& globalPos);
  /**
   * The menu for the keyboard: scrolls the selected row into view and shows the menu
   * below its left end, as showFileMenu does. @return true when the menu was shown.
   */
  bool showFileMenuAtSelectedRow();

  /** "执行": asks, then opens the row selected after the question with its default application. */
  void openSelectedFile();
  /** "文件属性": the file manager's properties; the program's own box where none answers. */
  void showSelectedProperties();
  /** "定位文件": the file manager shows the file selected; else its folder is opened. */
  void locateSelectedFile();
  /** "复制路径": the path onto the clipboard, as its exact bytes and as the text shown; one a line for several rows. */
  void copySelectedPath();
  /**
   * "复制到..": copies the file (or folder; for a link, the file it leads to) into a
   * chosen folder under its own name; a folder merges into one of the same name. A copy
   * onto the file itself is refused with a box, so that nobody takes it for a backup.
   */
  void copySelectedTo();
  /**
   * "移动到..": moves it into a chosen folder; its row goes only when the move succeeded
   * whole (what stays behind keeps the row, and a box says what stays where).
   */
  void moveSelectedTo();
  /**
   * "移至回收站" and the Delete key: every selected row's file into the desktop's trash
   * (platform/trash.h), after one question when several rows are selected. Rows whose
   * file went leave the list; one box names each file that stayed and why. Nothing is
   * ever deleted for good.
   */
  void moveSelectedToTrash();

  /** Milliseconds a copy or move runs before its progress dialog appears (1000). */
  void setProgressDelay(int milliseconds) { m_progressDelayMs = milliseconds; }
  /** True while a copy or move runs; other actions are refused meanwhile. */
  bool transferRunning() const;

 protected:
  /** The list's keys: Enter, Ctrl+C, Delete, the menu key and Shift+F10. */
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void connectMenu();
  void connectListGestures();
  bool handleListKey(const QKeyEvent& key);
  /** The selected rows, in list order, with their numbers (to remove them afterwards). */
  struct SelectedRows {
    std::vector<std::int64_t> rows;
    std::vector<std::string> paths;
  };
  std::optional<std::string> selectedPath() const;
  SelectedRows selectedRows() const;
  void showOwnProperties(const std::string& path);
  void transferSelectedTo(TransferKind kind, const QString& title);
  void transferSeveral(TransferKind kind, const std::string& folder, SelectedRows selected);
  struct Progress;
  TransferResult runTransfer(TransferKind kind, const std::string& source, const std::string& folder,
                             Progress& progress);
  void reportTransfer(TransferKind kind, const std::string& source, const TransferResult& result);
  QString batchLine(TransferKind kind, const TransferResult& result) const;
  void updateProgress(Progress& progress, const std::string& source, double shareOfRow, bool force);
  void removeMovedRow(const std::string& source);

  MainWindow& m_window;
  int m_progressDelayMs = 1000;
};

}  // namespace brevolt
