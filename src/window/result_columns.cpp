#include "window/result_columns.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTableView>

#include <algorithm>
#include <thread>

#include "common/workers.h"
#include "window/form_texts.h"
#include "window/main_window.h"
#include "window/status_bar.h"

namespace brevolt {
namespace {

constexpr int kDefaultSizeWidth = 80;
constexpr int kDefaultModifiedWidth = 120;
constexpr int kFillTickMs = 100;
// Below this many unknown facts the sort reads them itself: a few milliseconds.
constexpr std::size_t kFillOnWorkersFrom = 4096;
constexpr int kSortTickMs = 10;
// Below this many rows a sort takes a few tens of milliseconds: done at once.
constexpr std::int64_t kSortOnHelperFrom = std::int64_t{1} << 17;

const QString kSizeShownKey = QStringLiteral("list/sizeColumn");
const QString kModifiedShownKey = QStringLiteral("list/modifiedColumn");
const QString kSizeWidthKey = QStringLiteral("list/sizeWidth");
const QString kModifiedWidthKey = QStringLiteral("list/modifiedWidth");

/** The desktop's usual config place: ~/.config/brevolt/brevolt.conf. */
QSettings settings() { return QSettings(QStringLiteral("brevolt"), QStringLiteral("brevolt")); }

std::size_t unknownFacts(const RowSnapshot& rows) {
  std::size_t unknown = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) unknown += rows.facts(i).known() ? 0 : 1;
  return unknown;
}

}  // namespace

ResultColumns::ResultColumns(MainWindow& window)
    : QObject(&window), m_window(window), m_backgroundSortFrom(kSortOnHelperFrom) {
  QTableView* view = window.form().resultView;
  m_menu = new QMenu(view);
  // Not a control of the form: a name of its own, in the form names' manner for tests.
  m_menu->setObjectName(QStringLiteral("headerMenu"));
  auto addToggle = [this](const text::Text& caption, Column column) {
    QAction* action = m_menu->addAction(caption.translated());
    action->setObjectName(caption.sourceText());
    action->setCheckable(true);
    connect(action, &QAction::toggled, this, [this, column](bool on) { setColumnShown(column, on); });
    return action;
  };
  m_sizeAction = addToggle(text::kSizeColumn, Column::Size);
  m_modifiedAction = addToggle(text::kModifiedColumn, Column::Modified);

  QHeaderView* header = view->horizontalHeader();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QHeaderView::customContextMenuRequested, this,
          [this, header](const QPoint& at) { m_menu->popup(header->mapToGlobal(at)); });
  connect(header, &QHeaderView::sectionClicked, this, &ResultColumns::onHeaderClicked);
  connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    const Column column = m_window.results().model()->columnAt(section);
    if (column == Column::Size) m_sizeWidth = size;
    if (column == Column::Modified) m_modifiedWidth = size;
    if (column != Column::Path) saveWidths();
  });
  connect(window.results().model(), &ResultModel::sortKeyChanged, this, &ResultColumns::onSortKeyChanged);
  m_fillTimer.setInterval(kFillTickMs);
  connect(&m_fillTimer, &QTimer::timeout, this, &ResultColumns::onFillTick);
  m_sortTimer.setInterval(kSortTickMs);
  connect(&m_sortTimer, &QTimer::timeout, this, &ResultColumns::onSortTick);

  QSettings stored = settings();
  m_sizeWidth = std::max(stored.value(kSizeWidthKey, kDefaultSizeWidth).toInt(), 16);
  m_modifiedWidth = std::max(stored.value(kModifiedWidthKey, kDefaultModifiedWidth).toInt(), 16);
  // Set without signals: applying what was stored need not store it again.
  const QSignalBlocker sizeQuiet(m_sizeAction);
  const QSignalBlocker modifiedQuiet(m_modifiedAction);
  m_sizeAction->setChecked(stored.value(kSizeShownKey, false).toBool());
  m_modifiedAction->setChecked(stored.value(kModifiedShownKey, false).toBool());
  applyColumns(false);
}

ResultColumns::~ResultColumns() = default;

bool ResultColumns::columnShown(Column column) const {
  if (column == Column::Size) return m_sizeAction->isChecked();
  if (column == Column::Modified) return m_modifiedAction->isChecked();
  return true;
}

void ResultColumns::setColumnShown(Column column, bool shown) {
  QAction* action = column == Column::Size ? m_sizeAction : column == Column::Modified ? m_modifiedAction : nullptr;
  if (!action) return;
  {
    const QSignalBlocker quiet(action);
    action->setChecked(shown);
  }
  QSettings stored = settings();
  stored.setValue(column == Column::Size ? kSizeShownKey : kModifiedShownKey, shown);
  applyColumns(true);
}

void ResultColumns::applyColumns(bool relayout) {
  std::vector<Column> columns{Column::Path};
  if (m_sizeAction->isChecked()) columns.push_back(Column::Size);
  if (m_modifiedAction->isChecked()) columns.push_back(Column::Modified);
  ResultModel* model = m_window.results().model();
  QTableView* view = m_window.form().resultView;
  // The widths come from the settings here, not from the resizes this causes.
  const int sizeWidth = m_sizeWidth;
  const int modifiedWidth = m_modifiedWidth;
  model->setColumns(columns);
  m_sizeWidth = sizeWidth;
  m_modifiedWidth = modifiedWidth;
  if (const int s = model->sectionOf(Column::Size); s >= 0) view->setColumnWidth(s, m_sizeWidth);
  if (const int s = model->sectionOf(Column::Modified); s >= 0) view->setColumnWidth(s, m_modifiedWidth);
  if (columns.size() == 1) m_columnSort.reset();
  updateIndicator();
  if (relayout) m_window.layoutWindow();
}

int ResultColumns::extraWidth() const {
  return (m_sizeAction->isChecked() ? m_sizeWidth : 0) + (m_modifiedAction->isChecked() ? m_modifiedWidth : 0);
}

void ResultColumns::saveWidths() {
  QSettings stored = settings();
  stored.setValue(kSizeWidthKey, m_sizeWidth);
  stored.setValue(kModifiedWidthKey, m_modifiedWidth);
}

void ResultColumns::onHeaderClicked(int section) {
  ResultModel* model = m_window.results().model();
  if (model->columns().size() <= 1 || section < 0 || section >= static_cast<int>(model->columns().size())) return;
  const Column column = model->columnAt(section);
  const SortKey current = filling() ? m_fillKey : m_columnSort.value_or(SortKey{Column::Path, true});
  const bool descending = current.column == column && !current.descending;
  sortBy(SortKey{column, descending});
}

void ResultColumns::sortBy(SortKey key) {
  cancelFill();
  ResultModel* model = m_window.results().model();
  if (key.column != Column::Path) {
    const RowSnapshot rows = model->snapshot();
    if (unknownFacts(rows) >= kFillOnWorkersFrom) {
      const std::size_t workers = std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 2, kMaxWorkers);
      m_fillKey = key;
      m_fill = std::make_unique<FactFill>(rows, workers);
      m_paneBefore = m_window.form().statusBar->paneText(StatusPane::State);
      showProgress(0);
      m_fillTimer.start();
      return;
    }
  }
  if (model->rowCount() >= m_backgroundSortFrom) {
    m_fillKey = key;
    m_sorting = true;
    model->beginSortBy(key);
    m_sortTimer.start();
    return;
  }
  m_columnSort = key;
  model->sortBy(key);
  updateIndicator();
  emit sorted();
}

void ResultColumns::onSortTick() {
  ResultModel* model = m_window.results().model();
  const ResultStore::SortProgress progress = model->pollSort();
  if (progress == ResultStore::SortProgress::Running) return;
  m_sortTimer.stop();
  m_sorting = false;
  if (progress == ResultStore::SortProgress::None) return;  // ended by a clear
  m_columnSort = m_fillKey;
  model->takeSorted();
  updateIndicator();
  emit sorted();
}

void ResultColumns::onFillTick() {
  if (!m_fill) return;
  if (!m_fill->finished()) {
    const std::size_t total = std::max<std::size_t>(m_fill->total(), 1);
    showProgress(static_cast<int>(std::min<std::size_t>(99, m_fill->done() * 100 / total)));
    return;
  }
  const SortKey key = m_fillKey;
  cancelFill();
  // Rows that came during the read are read as well (by workers again when many).
  sortBy(key);
}

void ResultColumns::cancelFill() {
  if (m_sorting) {
    m_sortTimer.stop();
    m_sorting = false;
    m_window.results().model()->cancelSort();
  }
  if (!m_fill) return;
  m_fillTimer.stop();
  m_fill.reset();  // tells the workers to stop and waits for their current row
  // A run that ended meanwhile wrote its own state: that one stays.
  StatusBar* status = m_window.form().statusBar;
  if (status->paneText(StatusPane::State) == m_progressText) status->setPaneText(StatusPane::State, m_paneBefore);
}

void ResultColumns::showProgress(int percent) {
  m_progressText = text::kReadingFacts.translated().arg(percent);
  m_window.form().statusBar->setPaneText(StatusPane::State, m_progressText);
}

void ResultColumns::onSortKeyChanged() {
  const ResultStore& store = m_window.results().model()->store();
  // A clear or a sort mode change ends a column sort and the read for one.
  if (m_columnSort && (!store.ordered() || store.sortKey() != *m_columnSort)) {
    m_columnSort.reset();
    cancelFill();
  } else if (!m_columnSort && store.rowCount() == 0) {
    cancelFill();
  }
  updateIndicator();
}

void ResultColumns::updateIndicator() {
  QHeaderView* header = m_window.form().resultView->horizontalHeader();
  ResultModel* model = m_window.results().model();
  const bool shown = m_columnSort && model->columns().size() > 1;
  header->setSortIndicatorShown(shown);
  if (shown) {
    header->setSortIndicator(model->sectionOf(m_columnSort->column),
                             m_columnSort->descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
}

}  // namespace brevolt
