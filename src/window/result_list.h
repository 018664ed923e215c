#pragma once
/**
 * @file result_list.h
 * The result list "超级列表框1": a virtual Qt model over the result store, and the list
 * operations every other part of the window uses.
 */

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/fact_reader.h"
#include "results/result_store.h"
#include "results/row_fingerprint.h"
#include "results/same_rows.h"

class QTableView;

namespace brevolt {

/**
 * The list's model: the column "文件名" and, where turned on, "大小" and "修改时间", over
 * rows that live in a ResultStore. Facts not yet known are read for the cells asked for
 * (the rows in view). Data is produced on
 * demand, decoded for display only; the bytes stay as the file system gave them.
 *
 * The views see the rows the store has placed, told about at most every few hundred
 * milliseconds while rows pour in (each notice makes views and screen readers look
 * again); sorting runs on the store's helper thread meanwhile. Row numbers of the list
 * operations are those of the shown rows, so a selected row keeps naming what the user
 * sees. Window thread only.
 */
class ResultModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ResultModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  /** Rows can be dragged out (never dropped in). */
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  /** The dragged rows' paths as file URIs and as plain text, one a line (see shell::fileDragData); the caller owns it. */
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  /** The drop target chooses: a file manager copies or moves the file itself. */
  Qt::DropActions supportedDragActions() const override;

  /** The columns shown, in order; the first is always Column::Path. */
  const std::vector<Column>& columns() const { return m_columns; }
  /** Shows these columns (Path first and always; the others in the order given). */
  void setColumns(std::vector<Column> columns);
  /** The column of a section; Path for a section out of range. */
  Column columnAt(int section) const;
  /** The section that shows column, or -1. */
  int sectionOf(Column column) const;
  /**
   * Re-orders every row by key in place (see ResultStore::sortBy); the current row and
   * tracked rows follow their rows. Facts not known are read on this thread: fill them
   * first for a large list.
   */
  void sortBy(SortKey key);
  /**
   * As sortBy, but the sort runs off this thread (see ResultStore::beginSortBy); the
   * rows keep their order until takeSorted(). Facts should be known first.
   */
  void beginSortBy(SortKey key);
  /** The sort begun by beginSortBy (see ResultStore::pollSort). */
  ResultStore::SortProgress pollSort() { return m_store.pollSort(); }
  /** Applies a Ready sort as sortBy does: the current, selected and tracked rows follow. */
  void takeSorted();
  /** Ends the sort begun by beginSortBy; the order stays. */
  void cancelSort() { m_store.cancelSort(); }
  SortKey sortKey() const { return m_store.sortKey(); }

  /** The store behind the model, for reading; a snapshot places every row first. */
  const ResultStore& store() const { return m_store; }
  /** The rows as they stand, every pending row placed (waits for a sort in progress). */
  RowSnapshot snapshot();

  /** `appendRow`: adds one row; returns its index in the current order. */
  std::int64_t appendRow(std::string_view text);
  /** Adds a batch and shows it at once, placed (waits for the sort; tests, small lists). */
  void appendRows(const RowBatch& batch);
  /**
   * Adds batches without waiting: they are shown with the next notice, once placed.
   * For the long operations that pour rows in.
   */
  void appendBatches(std::span<const RowBatch> batches);
  /**
   * As appendBatches for one batch, copying its bytes or, where that would first have to
   * map memory, keeping the batch itself and leaving it empty (see
   * ResultStore::appendRowsOrKeep). For the drain of a run, whose window must not wait.
   */
  void appendBatch(RowBatch& batch);
  /** As appendBatches, taking the batches' bytes over instead of copying them. */
  void adoptBatches(std::vector<RowBatch>&& batches);
  /** Shows what is placed and places the rest as soon as possible (a run has ended). */
  void hurry();
  /** True when every row is placed and shown. */
  bool allShown() const;
  /** Number of rows the views show (placed and told about). */
  std::int64_t shownCount() const { return m_shownRows; }
  /** `rowText`: the shown row's text; empty for an index that names no shown row. */
  std::string rowText(std::int64_t row) const;
  /** `deleteRow`: no effect for an index that names no row. */
  void deleteRow(std::int64_t row);
  /**
   * Removes the shown rows that hold texts[i], looking first at rows[i] (tracked by
   * trackRows while rows moved) and else anywhere in the list: a row that another run
   * moved or removed meanwhile is never mistaken for another one. Adjacent rows go in
   * one step. rows and texts have equal sizes.
   */
  void deleteRowsHolding(std::vector<std::int64_t> rows, const std::vector<std::string>& texts);
  /**
   * Keeps the row numbers in `rows` naming the same rows while new ones are placed among
   * them, until untrackRows; a number whose row is gone becomes -1. rows must outlive
   * the tracking.
   */
  void trackRows(std::vector<std::int64_t>* rows);
  void untrackRows(std::vector<std::int64_t>* rows);
  /** `clearRows` */
  void clearRows();
  /**
   * clearRows for a run that may list the very rows it clears (a repeated search). In a
   * sorted mode, with every row placed, the cleared rows are kept aside; while the run's
   * rows come, only the first of them are sorted for the views. At endOfRows, if the
   * run's rows are exactly the kept ones (the same count and fingerprint, then compared
   * row by row off this thread, merges held meanwhile), the kept rows are shown in their
   * order and nothing is sorted again; otherwise the run's rows are sorted as usual. Any
   * change to the list meanwhile ends the comparison: the rows are then sorted.
   */
  void clearRowsForRepeat();
  /** No more rows come for the run that cleared the list (see clearRowsForRepeat). */
  void endOfRows();
  /**
   * Clears the list and fingerprints rows with hasher from now on (tests: a hasher that
   * makes different rows collide).
   */
  void setRowHasherForTests(RowHasher hasher);
  /** `setSortMode`: discards every row. */
  void setSortMode(SortMode mode);
  SortMode sortMode() const { return m_store.sortMode(); }
  /** Every row of the list, those still being sorted included. */
  std::int64_t count() const { return m_store.rowCount(); }

 signals:
  /** Every row is placed and shown (after a notice that completed the list). */
  void allRowsShown();
  /** The rows' order changed (a column sort, or a clear that ended one). */
  void sortKeyChanged();

 private:
  /**
   * Takes in placed rows and tells the views, moving persistent indexes (selection,
   * current row) and the rows in tracked with them. wait: places every row first.
   */
  void publish(bool wait, std::vector<std::int64_t>* tracked = nullptr);
  void publishLater();
  /** Asks the reader for the facts of a placed row whose facts are unknown. */
  void askFacts(std::int64_t row) const;
  /** A round of facts was read: the fact cells are painted again. */
  void onFactsRead();
  /** Runs change (a re-order of the placed rows that follows the rows it is given) with the view told. */
  void reorder(const std::function<void(std::vector<std::int64_t>*)>& change);
  /** Rows of a run come while kept rows wait: merges pause once the views have something. */
  bool holdingMerges() const;
  /** Lets go of the kept rows (off this thread). */
  void dropKept();
  /** Shows kept rows, equal to the rows held, instead of them; the selection stays on its text. */
  void showKept(RowSnapshot kept);
  /** The first placed row whose text orders at or after text. */
  std::int64_t placedLowerBound(std::string_view text) const;
  void addToFingerprint(const RowBatch& batch);
  void forgetTracked();

  /** The text of a fact cell; the facts are read where unknown. */
  QVariant factData(std::int64_t row, Column column, int role) const;

  ResultStore m_store{SortMode::Ascending};
  // Facts of rows in view are read on m_factReader; their cells show empty meanwhile.
  mutable std::unordered_set<std::uint32_t> m_factsAsked;  // slots asked for since the last round read
  mutable std::unique_ptr<FactReader> m_factReader;       // made at the first unknown cell
  std::vector<Column> m_columns{Column::Path};
  int m_shownRows = 0;  // rows the views have been told about
  bool m_hurry = false;  // a run has ended: place the rest without delay
  QTimer m_noticeTimer;
  QElapsedTimer m_sinceNotice;  // since the views were last told of new rows
  RowFingerprint m_fingerprint;  // of every row the store holds
  /** Ends a comparison of the kept rows in progress (not reused) before the store changes. */
  void stopComparing();
  /** Shows the kept rows or sorts the run's, once the comparison has its answer. */
  void checkComparison();

  struct KeptRows {
    std::unique_ptr<SameRowsCheck> check;  // holds the kept rows
    RowFingerprint fingerprint;
    bool comparing = false;  // the check reads the store (or will): it must not change
    bool compared = false;   // the check was given the store
  };
  std::optional<KeptRows> m_kept;  // from clearRowsForRepeat until the comparison's answer
  QTimer m_compareTimer;  // looks for that answer
  std::vector<std::vector<std::int64_t>*> m_trackedRows;  // see trackRows
};

/** Decodes row bytes for display; bytes that are not UTF-8 never break the text. */
QString displayText(std::string_view bytes);

/** The header text of a column in the window's language. */
QString columnTitle(Column column);

/** A modification time as the list shows it: local time, "yyyy-MM-dd HH:mm". */
QString modifiedText(std::int64_t mtimeNs);

/**
 * The list operations on the view and its model together: selection and column width
 * belong to the view, rows to the model. Window thread only.
 */
class ResultList {
 public:
  ResultList(QTableView* view, ResultModel* model) : m_view(view), m_model(model) {}

  std::int64_t appendRow(std::string_view text) { return m_model->appendRow(text); }
  std::int64_t rowCount() const { return m_model->count(); }
  std::string rowText(std::int64_t row) const { return m_model->rowText(row); }
  void deleteRow(std::int64_t row) { m_model->deleteRow(row); }
  /** See ResultModel::deleteRowsHolding. */
  void deleteRowsHolding(std::vector<std::int64_t> rows, const std::vector<std::string>& texts) {
    m_model->deleteRowsHolding(std::move(rows), texts);
  }
  void clearRows() { m_model->clearRows(); }
  void setSortMode(SortMode mode) { m_model->setSortMode(mode); }
  SortMode sortMode() const { return m_model->sortMode(); }

  /** Rows first .. last (inclusive). */
  struct RowRange {
    std::int64_t first;
    std::int64_t last;
  };
  /**
   * The selected rows as sorted, disjoint ranges. Walks the selection's ranges, never
   * its rows, so a million selected rows cost as little as one.
   */
  std::vector<RowRange> selectedRanges() const;
  /** How many rows are selected. */
  std::int64_t selectedCount() const;
  /**
   * `selectedRow`: the selected row, -1 when none. With several selected, the focused
   * one where it is selected, else the first.
   */
  std::int64_t selectedRow() const;
  /** Selects one row (tests and keyboard use); -1 clears the selection. */
  void selectRow(std::int64_t row);
  /** Adds rows first .. last to the selection (tests); the focus stays. */
  void addToSelection(std::int64_t first, std::int64_t last);

  /**
   * `setColumnWidth`: width in pixels; -1 sizes the column to its longest row, -2 to its
   * header text; anything below -2 acts as -2.
   */
  void setColumnWidth(int width);

  ResultModel* model() const { return m_model; }
  QTableView* view() const { return m_view; }

 private:
  QTableView* m_view;
  ResultModel* m_model;
};

}  // namespace brevolt
