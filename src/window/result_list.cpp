#include "window/result_list.h"

#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <span>

#include "rules/size_text.h"
#include "window/form_texts.h"
#include "window/shell_actions.h"

namespace brevolt {
namespace {

// Views and screen readers look again after every notice: at most this often in a flood.
constexpr int kNoticeGapMs = 250;
// How often the model looks whether the store's helper has merged, so that it never idles
// long; what it merged is shown with the next notice.
constexpr int kPollMs = 10;
// The same once a run has ended and its last rows are awaited.
constexpr int kHurryPollMs = 5;
// While a repeated run may list the kept rows again, merges pause once this many rows are
// placed: the views have a screenful and more, and the rest may never need sorting.
constexpr std::int64_t kPlacedBeforeHold = std::int64_t{1} << 16;

int clampRows(std::int64_t n) {
  return static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
}

}  // namespace

QString displayText(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {
  m_noticeTimer.setSingleShot(true);
  connect(&m_noticeTimer, &QTimer::timeout, this, [this] { publish(false); });
  m_compareTimer.setSingleShot(true);
  connect(&m_compareTimer, &QTimer::timeout, this, [this] { checkComparison(); });
}

int ResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shownRows; }

int ResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Column column = columnAt(index.column());
  if (column != Column::Path) return factData(index.row(), column, role);
  if (role != Qt::DisplayRole) return {};
  return displayText(m_store.placedRow(index.row()));
}

QVariant ResultModel::factData(std::int64_t row, Column column, int role) const {
  if (role == Qt::TextAlignmentRole) {
    return column == Column::Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const RowFacts facts = m_store.placedFacts(row);
  if (!facts.known()) askFacts(row);
  if (!facts.known() || facts.gone()) return QString();
  if (column == Column::Size) {
    if (role == Qt::ToolTipRole) return text::kExactBytes.translated().arg(facts.size);
    return QString::fromStdString(bytesText(facts.size));
  }
  if (role == Qt::ToolTipRole) return {};
  return modifiedText(facts.mtimeNs);
}

void ResultModel::askFacts(std::int64_t row) const {
  if (!m_factsAsked.insert(m_store.placedSlot(row)).second) return;
  if (!m_factReader) {
    auto* self = const_cast<ResultModel*>(this);
    m_factReader = std::make_unique<FactReader>(
        [self] { QMetaObject::invokeMethod(self, [self] { self->onFactsRead(); }, Qt::QueuedConnection); });
  }
  m_factReader->request(m_store.factTable(), m_store.placedSlot(row), m_store.placedRow(row));
}

void ResultModel::onFactsRead() {
  m_factsAsked.clear();
  if (m_shownRows == 0 || m_columns.size() <= 1) return;
  // Only the cells in view are painted again; the others are read when they come into view.
  emit dataChanged(index(0, 1), index(m_shownRows - 1, static_cast<int>(m_columns.size()) - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

Column ResultModel::columnAt(int section) const {
  return section >= 0 && section < static_cast<int>(m_columns.size()) ? m_columns[static_cast<std::size_t>(section)] : Column::Path;
}

int ResultModel::sectionOf(Column column) const {
  const auto it = std::find(m_columns.begin(), m_columns.end(), column);
  return it == m_columns.end() ? -1 : static_cast<int>(it - m_columns.begin());
}

void ResultModel::setColumns(std::vector<Column> columns) {
  std::erase(columns, Column::Path);
  columns.insert(columns.begin(), Column::Path);
  if (columns == m_columns) return;
  // Few columns: a reset is cheap, and the rows' order does not change.
  beginResetModel();
  m_columns = std::move(columns);
  endResetModel();
}

void ResultModel::sortBy(SortKey key) {
  publish(true, nullptr);
  reorder([this, key](std::vector<std::int64_t>* rows) { m_store.sortBy(key, rows); });
}

void ResultModel::beginSortBy(SortKey key) {
  publish(true, nullptr);  // the rows placed first follow the selection
  m_store.beginSortBy(key);
}

void ResultModel::takeSorted() {
  reorder([this](std::vector<std::int64_t>* rows) { m_store.takeSorted(rows); });
  publish(false);  // rows that came during the sort are placed in its order
}

void ResultModel::reorder(const std::function<void(std::vector<std::int64_t>*)>& change) {
  const QModelIndexList persistent = persistentIndexList();
  std::vector<std::int64_t> rows;
  rows.reserve(persistent.size());
  for (const QModelIndex& idx : persistent) rows.push_back(idx.row());
  for (const std::vector<std::int64_t>* other : m_trackedRows) rows.insert(rows.end(), other->begin(), other->end());
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  change(&rows);
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (qsizetype i = 0; i < persistent.size(); ++i) {
    const std::int64_t row = rows[static_cast<std::size_t>(i)];
    moved.push_back(row < 0 ? QModelIndex() : index(static_cast<int>(row), persistent[i].column()));
  }
  changePersistentIndexList(persistent, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  auto next = rows.begin() + persistent.size();
  for (std::vector<std::int64_t>* other : m_trackedRows) {
    std::copy_n(next, other->size(), other->begin());
    next += static_cast<std::ptrdiff_t>(other->size());
  }
  emit sortKeyChanged();
}

std::string ResultModel::rowText(std::int64_t row) const {
  if (row < 0 || row >= m_shownRows) return {};
  return std::string(m_store.placedRow(row));
}

RowSnapshot ResultModel::snapshot() {
  publish(true);
  return m_store.snapshot();
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_columns.size())) return {};
  if (role == Qt::TextAlignmentRole && columnAt(section) == Column::Size) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  return columnTitle(columnAt(section));
}

QString columnTitle(Column column) {
  switch (column) {
    case Column::Size:
      return text::kSizeColumn.translated();
    case Column::Modified:
      return text::kModifiedColumn.translated();
    case Column::Path:
      break;
  }
  return text::kColumnHeader.translated();
}

QString modifiedText(std::int64_t mtimeNs) {
  // Floor to whole seconds, also before 1970.
  std::int64_t seconds = mtimeNs / 1000000000;
  if (mtimeNs % 1000000000 < 0) --seconds;
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags base = QAbstractTableModel::flags(index);
  return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QStringList ResultModel::mimeTypes() const { return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")}; }

QMimeData* ResultModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(indexes.size()));
  for (const QModelIndex& index : indexes) {
    if (index.isValid() && index.row() < m_shownRows) rows.push_back(index.row());
  }
  if (rows.empty()) return nullptr;
  // One index a cell: each row once, in list order.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<std::string_view> paths;
  paths.reserve(rows.size());
  for (const int row : rows) paths.push_back(m_store.placedRow(row));
  return shell::fileDragData(paths);
}

Qt::DropActions ResultModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

std::int64_t ResultModel::appendRow(std::string_view text) {
  publish(true);
  m_fingerprint.add(text);
  const std::int64_t at = m_store.appendRow(text);
  // The store has placed the row already; tell the views where it went.
  beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
  m_shownRows = clampRows(m_store.placedCount());
  endInsertRows();
  return at;
}

void ResultModel::appendRows(const RowBatch& batch) {
  stopComparing();
  addToFingerprint(batch);
  m_store.appendRows(batch);
  publish(true);
}

void ResultModel::appendBatches(std::span<const RowBatch> batches) {
  stopComparing();
  for (const RowBatch& batch : batches) {
    addToFingerprint(batch);
    m_store.appendRows(batch);
  }
  publishLater();
}

void ResultModel::appendBatch(RowBatch& batch) {
  stopComparing();
  addToFingerprint(batch);
  m_store.appendRowsOrKeep(batch);
  publishLater();
}

void ResultModel::adoptBatches(std::vector<RowBatch>&& batches) {
  stopComparing();
  for (RowBatch& batch : batches) {
    addToFingerprint(batch);
    m_store.adoptRows(std::move(batch));
  }
  batches.clear();
  publishLater();
}

void ResultModel::hurry() {
  m_hurry = true;
  publish(false);
}

bool ResultModel::allShown() const {
  // While the kept rows are compared, the run's rows may yet give way to them.
  if (m_kept && m_kept->comparing) return false;
  return m_store.settled() && m_shownRows == clampRows(m_store.placedCount());
}

void ResultModel::addToFingerprint(const RowBatch& batch) {
  for (std::size_t i = 0; i < batch.size(); ++i) m_fingerprint.add(batch.row(i));
  // More rows than were kept: they cannot be the same, so sorting goes on as usual.
  if (m_kept && m_fingerprint.count() > m_kept->fingerprint.count()) dropKept();
}

bool ResultModel::holdingMerges() const {
  return m_kept && (m_kept->comparing || (!m_hurry && m_store.placedCount() >= kPlacedBeforeHold));
}

void ResultModel::publishLater() {
  if (m_noticeTimer.isActive() || allShown() || holdingMerges()) return;
  m_noticeTimer.start(m_hurry ? kHurryPollMs : kPollMs);
}

void ResultModel::publish(bool wait, std::vector<std::int64_t>* tracked) {
  m_noticeTimer.stop();
  if (wait) stopComparing();
  if (!wait && holdingMerges()) return;
  const bool noticeDue = wait || m_hurry || !m_sinceNotice.isValid() || m_sinceNotice.elapsed() >= kNoticeGapMs;
  if (!noticeDue) {
    m_store.advance(false, nullptr, false);  // keeps the helper busy; shown later
    publishLater();
    return;
  }
  const QModelIndexList persistent = persistentIndexList();
  std::vector<std::int64_t> rows;
  rows.reserve(persistent.size() + (tracked ? tracked->size() : 0));
  for (const QModelIndex& idx : persistent) rows.push_back(idx.row());
  if (tracked) rows.insert(rows.end(), tracked->begin(), tracked->end());
  for (const std::vector<std::int64_t>* other : m_trackedRows) rows.insert(rows.end(), other->begin(), other->end());
  const std::size_t placed = wait ? m_store.settle(&rows) : m_store.advance(m_hurry, &rows);
  const int before = m_shownRows;
  const int now = clampRows(m_store.placedCount());
  if (now > before || placed > 0) m_sinceNotice.start();
  if (now > before) {
    beginInsertRows(QModelIndex(), before, now - 1);
    m_shownRows = now;
    endInsertRows();
  }
  if (placed > 0 && m_store.ordered() && before > 0) {
    // The new rows were announced at the end; one layout change moves everything into
    // its place, the selected and current rows with it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (qsizetype i = 0; i < persistent.size(); ++i) moved.push_back(index(static_cast<int>(rows[i]), persistent[i].column()));
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }
  auto next = rows.begin() + persistent.size();
  if (tracked) {
    std::copy_n(next, tracked->size(), tracked->begin());
    next += static_cast<std::ptrdiff_t>(tracked->size());
  }
  for (std::vector<std::int64_t>* other : m_trackedRows) {
    std::copy_n(next, other->size(), other->begin());
    next += static_cast<std::ptrdiff_t>(other->size());
  }
  if (allShown()) {
    if (m_hurry) {
      m_hurry = false;
      emit allRowsShown();
    }
  } else {
    publishLater();
  }
}

void ResultModel::deleteRow(std::int64_t row) {
  if (row < 0 || row >= m_shownRows) return;
  // Placing the pending rows moves the row; it is followed to its new place.
  std::vector<std::int64_t> tracked{row};
  publish(true, &tracked);
  row = tracked.front();
  m_fingerprint.remove(m_store.placedRow(row));
  beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
  m_store.deleteRow(row);
  m_shownRows = clampRows(m_store.placedCount());
  endRemoveRows();
  for (std::vector<std::int64_t>* tracked : m_trackedRows) {
    for (std::int64_t& other : *tracked) other = other == row ? -1 : other > row ? other - 1 : other;
  }
}

void ResultModel::deleteRowsHolding(std::vector<std::int64_t> rows, const std::vector<std::string>& texts) {
  publish(true, &rows);
  std::vector<std::int64_t> doomed;
  doomed.reserve(rows.size());
  std::unordered_map<std::string_view, std::size_t> astray;  // text -> how many rows to find
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] >= 0 && rows[i] < m_shownRows && m_store.placedRow(rows[i]) == texts[i]) {
      doomed.push_back(rows[i]);
    } else {
      ++astray[texts[i]];
    }
  }
  if (!astray.empty()) {
    std::sort(doomed.begin(), doomed.end());
    for (std::int64_t row = 0; row < m_shownRows && !astray.empty(); ++row) {
      const auto it = astray.find(m_store.placedRow(row));
      if (it == astray.end() || std::binary_search(doomed.begin(), doomed.end(), row)) continue;
      doomed.push_back(row);
      if (--it->second == 0) astray.erase(it);
    }
  }
  std::sort(doomed.begin(), doomed.end());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  // From the end, each run of adjacent rows in one step, so no row number moves before its turn.
  for (std::size_t end = doomed.size(); end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 && doomed[begin - 1] + 1 == doomed[begin]) --begin;
    const std::int64_t first = doomed[begin];
    const std::int64_t last = doomed[end - 1];
    for (std::int64_t row = first; row <= last; ++row) m_fingerprint.remove(m_store.placedRow(row));
    beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
    m_store.deleteRows(first, last - first + 1);
    m_shownRows = clampRows(m_store.placedCount());
    endRemoveRows();
    end = begin;
  }
  if (!m_trackedRows.empty() && !doomed.empty()) {
    for (std::vector<std::int64_t>* tracked : m_trackedRows) {
      for (std::int64_t& other : *tracked) {
        if (other < 0) continue;
        const auto below = std::lower_bound(doomed.begin(), doomed.end(), other);
        other = (below != doomed.end() && *below == other) ? -1 : other - (below - doomed.begin());
      }
    }
  }
}

void ResultModel::setRowHasherForTests(RowHasher hasher) {
  clearRows();
  m_fingerprint = RowFingerprint(hasher);
}

void ResultModel::trackRows(std::vector<std::int64_t>* rows) { m_trackedRows.push_back(rows); }

void ResultModel::untrackRows(std::vector<std::int64_t>* rows) { std::erase(m_trackedRows, rows); }

void ResultModel::forgetTracked() {
  for (std::vector<std::int64_t>* tracked : m_trackedRows) std::fill(tracked->begin(), tracked->end(), -1);
}

void ResultModel::clearRows() {
  dropKept();
  m_fingerprint.clear();
  m_noticeTimer.stop();
  m_sinceNotice.invalidate();  // the first rows of what comes next show at once
  m_hurry = false;
  forgetTracked();
  beginResetModel();
  m_store.clearRows();
  m_shownRows = 0;
  endResetModel();
  emit sortKeyChanged();
}

void ResultModel::setSortMode(SortMode mode) {
  dropKept();
  m_fingerprint.clear();
  m_noticeTimer.stop();
  m_sinceNotice.invalidate();
  m_hurry = false;
  forgetTracked();
  beginResetModel();
  m_store.setSortMode(mode);
  m_shownRows = 0;
  endResetModel();
  emit sortKeyChanged();
}

void ResultModel::clearRowsForRepeat() {
  std::optional<KeptRows> kept;
  // A list still being sorted is not waited for: its run is simply not reused.
  if (m_store.inModeOrder() && m_store.settled() && m_store.rowCount() > 0) {
    // The kept rows are hashed for the comparison while the run's rows come.
    kept = KeptRows{std::make_unique<SameRowsCheck>(m_store.snapshot()), m_fingerprint};
  }
  clearRows();
  // Merges pause while the kept rows may come again, so the pending rows grow to them all.
  if (kept) m_store.expectRows(static_cast<std::size_t>(kept->fingerprint.count()));
  m_kept = std::move(kept);
}

void ResultModel::endOfRows() {
  if (!m_kept || m_kept->comparing) return;
  // The fingerprint turns other rows away at no cost. Equal, the rows are still compared
  // one by one, so that the kept list is never shown for rows it does not hold, whatever
  // the hash; the check reads the store off this thread while merges are held.
  if (!(m_kept->fingerprint == m_fingerprint)) {
    dropKept();
    publishLater();
    return;
  }
  m_noticeTimer.stop();
  m_kept->comparing = true;
  m_compareTimer.start(0);  // begun and answered on the timer: never decided here at once
}

void ResultModel::checkComparison() {
  if (!m_kept || !m_kept->comparing) return;
  if (!m_kept->compared) {
    // A merge begun before the hold may still run: waited for here, it would stall the window.
    if (m_store.merging()) {
      m_compareTimer.start(kHurryPollMs);
      return;
    }
    m_store.awaitMerge();
    m_kept->check->compareWith(m_store);
    m_kept->compared = true;
  }
  if (!m_kept->check->finished()) {
    m_compareTimer.start(m_hurry ? kHurryPollMs : kPollMs);
    return;
  }
  const bool same = m_kept->check->same();
  RowSnapshot kept = m_kept->check->takeRows();
  m_kept.reset();
  if (same) {
    showKept(std::move(kept));
  } else {
    m_store.releaseLater(std::move(kept));
  }
  publish(false);  // sorts the run's rows, or tells that every row is shown
}

void ResultModel::stopComparing() {
  if (m_kept && m_kept->comparing) dropKept();
}

void ResultModel::dropKept() {
  if (!m_kept) return;
  m_compareTimer.stop();
  m_store.releaseLater(m_kept->check->takeRows());
  m_kept.reset();
}

std::int64_t ResultModel::placedLowerBound(std::string_view text) const {
  const bool descending = m_store.sortMode() == SortMode::Descending;
  std::int64_t low = 0;
  std::int64_t high = m_store.placedCount();
  while (low < high) {
    const std::int64_t mid = low + (high - low) / 2;
    const int c = compareRowTexts(m_store.placedRow(mid), text);
    if (descending ? c > 0 : c < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

void ResultModel::showKept(RowSnapshot kept) {
  m_noticeTimer.stop();
  const QModelIndexList persistent = persistentIndexList();
  std::vector<std::string> texts;
  texts.reserve(persistent.size());
  for (const QModelIndex& idx : persistent) texts.emplace_back(m_store.placedRow(idx.row()));
  std::vector<std::string> trackedTexts;
  for (const std::vector<std::int64_t>* tracked : m_trackedRows) {
    for (const std::int64_t row : *tracked) trackedTexts.emplace_back(row < 0 ? std::string_view() : m_store.placedRow(row));
  }
  m_store.restoreRows(std::move(kept));
  auto trackedText = trackedTexts.begin();
  for (std::vector<std::int64_t>* tracked : m_trackedRows) {
    for (std::int64_t& row : *tracked) {
      // The kept rows hold every shown one; a row that is not there any more stays lost.
      if (row >= 0) row = placedLowerBound(*trackedText);
      ++trackedText;
    }
  }
  const int before = m_shownRows;
  const int now = clampRows(m_store.placedCount());
  m_sinceNotice.start();
  if (now < before) {
    // Cannot happen (the shown rows are some of the kept ones), but never show a stale count.
    beginResetModel();
    m_shownRows = now;
    endResetModel();
    return;
  }
  if (now > before) {
    beginInsertRows(QModelIndex(), before, now - 1);
    m_shownRows = now;
    endInsertRows();
  }
  if (before == 0) return;
  // As after a merge: the rows shown so far move to their places among the kept ones.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (qsizetype i = 0; i < persistent.size(); ++i) {
    moved.push_back(index(clampRows(placedLowerBound(texts[static_cast<std::size_t>(i)])), persistent[i].column()));
  }
  changePersistentIndexList(persistent, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<ResultList::RowRange> ResultList::selectedRanges() const {
  std::vector<RowRange> ranges;
  for (const QItemSelectionRange& range : m_view->selectionModel()->selection()) {
    if (range.isValid()) ranges.push_back({range.top(), range.bottom()});
  }
  // Ranges of the same rows (one a column) or overlapping ones become one.
  std::sort(ranges.begin(), ranges.end(), [](const RowRange& a, const RowRange& b) { return a.first < b.first; });
  std::vector<RowRange> merged;
  for (const RowRange& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, range.last);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

std::int64_t ResultList::selectedCount() const {
  std::int64_t count = 0;
  for (const RowRange& range : selectedRanges()) count += range.last - range.first + 1;
  return count;
}

std::int64_t ResultList::selectedRow() const {
  const std::vector<RowRange> ranges = selectedRanges();
  if (ranges.empty()) return -1;
  const QModelIndex current = m_view->selectionModel()->currentIndex();
  if (current.isValid()) {
    for (const RowRange& range : ranges) {
      if (current.row() >= range.first && current.row() <= range.last) return current.row();
    }
  }
  return ranges.front().first;
}

void ResultList::addToSelection(std::int64_t first, std::int64_t last) {
  const QItemSelection rows(m_model->index(static_cast<int>(first), 0), m_model->index(static_cast<int>(last), 0));
  m_view->selectionModel()->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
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
    for (std::int64_t i = 0; i < m_model->shownCount(); ++i) {
      if (store.placedRow(i).size() > longestBytes) longestBytes = store.placedRow(i).size(), longest = i;
    }
    width = longest < 0 ? 0 : metrics.horizontalAdvance(displayText(store.placedRow(longest))) + padding;
    m_view->resizeColumnToContents(0);  // the rows on screen
    width = std::max(width, m_view->columnWidth(0));
  }
  m_view->setColumnWidth(0, width);
}

}  // namespace brevolt
