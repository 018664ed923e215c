#include "window/result_list.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>

#include <algorithm>
#include <limits>
#include <span>

#include "platform/shell/shell_actions.h"
#include "window/form_texts.h"

namespace brevolt {
namespace {

int clampRows(std::int64_t n) {
  return static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
}

}  // namespace

QString displayText(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

int ResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shownRows; }

int ResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant ResultModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return displayText(m_store.rowView(index.row()));
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section == 0) return text::kColumnHeader.translated();
  return {};
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags base = QAbstractTableModel::flags(index);
  return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QStringList ResultModel::mimeTypes() const { return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")}; }

QMimeData* ResultModel::mimeData(const QModelIndexList& indexes) const {
  for (const QModelIndex& index : indexes) {
    if (index.isValid() && index.row() < m_store.rowCount()) return shell::fileDragData(m_store.rowView(index.row()));
  }
  return nullptr;
}

Qt::DropActions ResultModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

std::int64_t ResultModel::appendRow(std::string_view text) {
  const std::int64_t at = m_store.appendRow(text);
  // The store has placed the row already; tell the views where it went.
  beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
  m_shownRows = clampRows(m_store.rowCount());
  endInsertRows();
  return at;
}

void ResultModel::appendRows(const RowBatch& batch) {
  const RowBatch* one = &batch;
  appendBatches(std::span<const RowBatch>(one, 1));
}

void ResultModel::appendBatches(std::span<const RowBatch> batches) {
  const int before = m_shownRows;
  for (const RowBatch& batch : batches) m_store.appendRows(batch);
  if (m_store.rowCount() == before) return;
  if (m_store.sortMode() == SortMode::Unsorted) {
    beginInsertRows(QModelIndex(), before, clampRows(m_store.rowCount()) - 1);
    m_shownRows = clampRows(m_store.rowCount());
    endInsertRows();
    return;
  }
  // Sorted: merge first, noting where the selected and current rows go, then announce
  // the new rows at the end and move everything into its place in one layout change.
  const QModelIndexList persistent = persistentIndexList();
  std::vector<std::int64_t> tracked;
  tracked.reserve(persistent.size());
  for (const QModelIndex& idx : persistent) tracked.push_back(idx.row());
  m_store.settle(&tracked);
  beginInsertRows(QModelIndex(), before, clampRows(m_store.rowCount()) - 1);
  m_shownRows = clampRows(m_store.rowCount());
  endInsertRows();
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (qsizetype i = 0; i < persistent.size(); ++i) moved.push_back(index(static_cast<int>(tracked[i]), persistent[i].column()));
  changePersistentIndexList(persistent, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultModel::deleteRow(std::int64_t row) {
  if (row < 0 || row >= m_store.rowCount()) return;
  beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
  m_store.deleteRow(row);
  m_shownRows = clampRows(m_store.rowCount());
  endRemoveRows();
}

void ResultModel::clearRows() {
  beginResetModel();
  m_store.clearRows();
  m_shownRows = 0;
  endResetModel();
}

void ResultModel::setSortMode(SortMode mode) {
  beginResetModel();
  m_store.setSortMode(mode);
  m_shownRows = 0;
  endResetModel();
}

std::int64_t ResultList::selectedRow() const {
  const QModelIndexList rows = m_view->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void ResultList::selectRow(std::int64_t row) {
  if (row < 0 || row >= rowCount()) {
    m_view->selectionModel()->clearSelection();
    return;
  }
  const QModelIndex idx = m_model->index(static_cast<int>(row), 0);
  m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ResultList::setColumnWidth(int width) {
  if (width < -2) width = -2;
  const QFontMetrics metrics(m_view->font());
  const int padding = 2 * m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 8;
  if (width == -2) {
    width = metrics.horizontalAdvance(m_model->headerData(0, Qt::Horizontal).toString()) + padding;
  } else if (width == -1) {
    // Measuring millions of rows would freeze the window; the longest by bytes and the
    // rows on screen bound the width well enough.
    const ResultStore& store = m_model->store();
    std::int64_t longest = -1;
    std::size_t longestBytes = 0;
    for (std::int64_t i = 0; i < store.rowCount(); ++i) {
      if (store.rowView(i).size() > longestBytes) longestBytes = store.rowView(i).size(), longest = i;
    }
    width = longest < 0 ? 0 : metrics.horizontalAdvance(displayText(store.rowView(longest))) + padding;
    m_view->resizeColumnToContents(0);  // the rows on screen
    width = std::max(width, m_view->columnWidth(0));
  }
  m_view->setColumnWidth(0, width);
}

}  // namespace brevolt
