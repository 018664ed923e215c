#pragma once
/**
 * @file status_bar.h
 * The status bar "状态条1": five panes of fixed width along the bottom edge.
 */

#include <QString>
#include <QWidget>

#include <array>

class QLabel;

namespace brevolt {

/** The panes of the status bar, by what they show. */
enum class StatusPane : int {
  FilesCaption = 0,  ///< "文件数"
  FileCount = 1,     ///< the list's row count
  TimeCaption = 2,   ///< "用时"
  Elapsed = 3,       ///< the last run's milliseconds
  State = 4,         ///< what runs ("正在搜索..."), or that it ended
};

/**
 * Five panes numbered from 0 whose right edges lie at 50, 200, 265, 415 and 495 px; the
 * bar right of 495 belongs to no pane. Window thread only.
 */
class StatusBar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPaneCount = 5;
  static constexpr int kHeight = 20;

  explicit StatusBar(QWidget* parent);

  /** Sets the text of pane (0..4); other numbers are ignored. */
  void setPaneText(int pane, const QString& text);
  void setPaneText(StatusPane pane, const QString& text) { setPaneText(static_cast<int>(pane), text); }
  /** The text of pane (0..4); empty for other numbers. */
  QString paneText(int pane) const;
  QString paneText(StatusPane pane) const { return paneText(static_cast<int>(pane)); }
  /** The label of one pane (for tests and geometry checks). */
  QLabel* pane(int pane) const { return m_panes.at(pane); }

 private:
  std::array<QLabel*, kPaneCount> m_panes{};
};

}  // namespace brevolt
