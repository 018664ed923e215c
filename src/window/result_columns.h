#pragma once
/**
 * @file result_columns.h
 * The list's extra columns "大小" and "修改时间": turning them on and off from the
 * header's context menu, remembering that and their widths, and sorting by a header click.
 */

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

#include "results/fact_fill.h"
#include "results/row_facts.h"

class QAction;
class QMenu;

namespace brevolt {

class MainWindow;

/**
 * Owns the header menu and the column sorts of the result list. A sort by a fact whose
 * facts are not all known first reads them on worker threads (progress in the status
 * bar's state pane); a clear of the list (a new search), a sort mode change, Stop or
 * Escape end that read at once, leaving the order as it was. Window thread only.
 */
class ResultColumns final : public QObject {
  Q_OBJECT
 public:
  /** Builds the header menu and applies the remembered columns; window must outlive it. */
  explicit ResultColumns(MainWindow& window);
  ~ResultColumns() override;

  /** Shows or hides a fact column (Size or Modified) and remembers the choice. */
  void setColumnShown(Column column, bool shown);
  bool columnShown(Column column) const;
  /** Width of the shown fact columns together (the path column leaves room for them). */
  int extraWidth() const;
  /** The header's context menu (object name headerMenu); its items toggle the columns. */
  QMenu* headerMenu() const { return m_menu; }

  /**
   * Handler of a header click: with a fact column shown, sorts by the clicked column,
   * ascending, then descending on the next click; with none shown, does nothing.
   */
  void onHeaderClicked(int section);
  /** Sorts by key, reading the missing facts first (on workers when many). */
  void sortBy(SortKey key);
  /** The key of the last column sort still in force, if any (shown by the header's arrow). */
  std::optional<SortKey> columnSort() const { return m_columnSort; }
  /** True while the facts for a sort are being read, or a large list is sorted off this thread. */
  bool filling() const { return m_fill != nullptr || m_sorting; }
  /** Ends the read for a sort, or the sort itself; the order stays as it was. */
  void cancelFill();
  /** From this many rows on, a sort runs off the window thread (tests lower it). */
  void setBackgroundSortFrom(std::int64_t rows) { m_backgroundSortFrom = rows; }

 signals:
  /** A column sort has been applied (tests wait for it). */
  void sorted();

 private:
  void onFillTick();
  /** Takes in the sort running off this thread once it is done. */
  void onSortTick();
  /** The read's progress into the status bar's state pane. */
  void showProgress(int percent);
  void onSortKeyChanged();
  void updateIndicator();
  /** Shows the chosen columns at their widths; relayout: the path column makes room now. */
  void applyColumns(bool relayout);
  void saveWidths();

  MainWindow& m_window;
  QMenu* m_menu = nullptr;
  QAction* m_sizeAction = nullptr;
  QAction* m_modifiedAction = nullptr;
  std::optional<SortKey> m_columnSort;  // the order the user chose by a click, while it holds
  std::unique_ptr<FactFill> m_fill;     // reading facts for m_fillKey
  SortKey m_fillKey;
  QString m_paneBefore;    // the state pane's text before the read's progress
  QString m_progressText;  // what the read last wrote there
  QTimer m_fillTimer;
  bool m_sorting = false;  // the store sorts by m_fillKey off this thread
  QTimer m_sortTimer;
  std::int64_t m_backgroundSortFrom;
  int m_sizeWidth = 0;
  int m_modifiedWidth = 0;
};

}  // namespace brevolt
