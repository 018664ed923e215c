#pragma once
/**
 * @file result_list.h
 * The result list "超级列表框1": a virtual Qt model over the result store, and the list
 * operations every other part of the window uses.
 */

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "results/result_store.h"

class QTableView;

namespace brevolt {

/**
 * One-column model ("文件名") whose rows live in a ResultStore. Data is produced on
 * demand, decoded for display only; the bytes stay as the file system gave them.
 * Window thread only.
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
  /** The first row's path as a file URI and as plain text (see shell::fileDragData); the caller owns it. */
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  /** The drop target chooses: a file manager copies or moves the file itself. */
  Qt::DropActions supportedDragActions() const override;

  /** The store behind the model, for reading (snapshots, texts). */
  const ResultStore& store() const { return m_store; }

  /** `appendRow`: adds one row; returns its index in the current order. */
  std::int64_t appendRow(std::string_view text);
  /** Adds a batch with one insertion notice; in sorted modes merged into the order. */
  void appendRows(const RowBatch& batch);
  /** Adds several batches with one insertion notice (and one merge in sorted modes). */
  void appendBatches(std::span<const RowBatch> batches);
  /** `rowText`: empty for an index that names no row. */
  std::string rowText(std::int64_t row) const { return m_store.rowText(row); }
  /** `deleteRow`: no effect for an index that names no row. */
  void deleteRow(std::int64_t row);
  /** `clearRows` */
  void clearRows();
  /** `setSortMode`: discards every row. */
  void setSortMode(SortMode mode);
  SortMode sortMode() const { return m_store.sortMode(); }
  std::int64_t count() const { return m_store.rowCount(); }

 private:
  ResultStore m_store{SortMode::Ascending};
  int m_shownRows = 0;  // rows the views have been told about
};

/** Decodes row bytes for display; bytes that are not UTF-8 never break the text. */
QString displayText(std::string_view bytes);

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
  void clearRows() { m_model->clearRows(); }
  void setSortMode(SortMode mode) { m_model->setSortMode(mode); }
  SortMode sortMode() const { return m_model->sortMode(); }

  /** `selectedRow`: the selected row, -1 when none. */
  std::int64_t selectedRow() const;
  /** Selects one row (tests and keyboard use); -1 clears the selection. */
  void selectRow(std::int64_t row);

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
