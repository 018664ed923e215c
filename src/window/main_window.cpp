/*
 * Builds the main window as a fixed-geometry form of three tab pages, gives each control its form
 * name and accessible names, and wires the controls to the rule mirror and the sort selector. The
 * constructor's order matters: the form is built first, the mirror is then connected and filled
 * from it, and the controllers come last, since they connect to the form's controls. The
 * destructor deletes the controllers before any member goes. Page controls are placed by
 * tab-relative rectangles through placeOnPage, and applyPageOffset moves them all whenever the
 * page's offset inside the tab widget changes. Escape cancels at most one running operation per
 * press.
 */
#include "window/main_window.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>

#include "window/dialogs.h"
#include "window/export_controller.h"
#include "window/file_actions.h"
#include "window/form_texts.h"
#include "window/import_controller.h"
#include "window/refilter_controller.h"
#include "window/result_columns.h"
#include "window/search_controller.h"
#include "window/status_bar.h"

namespace brevolt {

const QString MainWindow::kAuthorAddress = QStringLiteral("https://brevolt.example.org/");

namespace {

// The form's size: the constructor resizes the window to it and centres this size on the screen.
constexpr int kFormWidth = 633;
constexpr int kFormHeight = 475;

/**
 * For controls whose text changes (captions that show a run's state, labels that show
 * values): no fixed accessible name, so screen readers read the current text.
 */
const QString kNameFromText;

/** Gives a control its form name, and the names screen readers and automation use. */
template <typename W>
W* named(W* widget, const char* formName, const QString& accessibleName) {
  // The accessible description always carries the form name, whatever accessibleName is, so
  // automation can find a control by it in any language.
  widget->setObjectName(QString::fromUtf8(formName));
  widget->setAccessibleName(accessibleName);
  widget->setAccessibleDescription(QString::fromUtf8(formName));
  return widget;
}

/**
 * The form's combo box is narrow for its items beside the arrow: rather than move or
 * widen it, its font shrinks (to 9 pixels at least) until the longest item fits.
 */
void fitItemsInto(QComboBox* combo) {
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.rect = QRect(QPoint(0, 0), combo->geometry().size());
  // room is the width of the edit field the style leaves beside the arrow, taken from the combo's
  // current geometry, so the combo must already be placed at its final size.
  const int room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
  QFont font = combo->font();
  auto widest = [combo](const QFont& f) {
    const QFontMetrics metrics(f);
    int width = 0;
    for (int i = 0; i < combo->count(); ++i) width = std::max(width, metrics.horizontalAdvance(combo->itemText(i)));
    return width;
  };
  // Shrinks one pixel at a time from the font's actual pixel size; if no size fits, the loop ends
  // at 9 pixels with the longest item still wider than the room, and if the items already fit the
  // font is set back unchanged.
  int pixels = QFontInfo(font).pixelSize();
  while (widest(font) > room && pixels > 9) {
    font.setPixelSize(--pixels);
  }
  combo->setFont(font);
}

/** A group box without a title; accessibleName says what its controls are for. */
QGroupBox* makeGroup(QWidget* parent, const char* formName, const QString& accessibleName) {
  auto* group = named(new QGroupBox(parent), formName, accessibleName);
  group->setFlat(false);
  return group;
}

/**
 * Refuses typed printable characters other than digits and "-"; pasting goes through
 * the shortcut, whose text is a control character, so pasted text passes unfiltered.
 */
class SizeKeyFilter final : public QObject {
 public:
  using QObject::QObject;
  // Returning true swallows the key press. Example: "a" and "+" are printable and refused; "7" and
  // "-" pass; Backspace and Ctrl+V carry control characters, which are not printable, so they
  // pass; keys with no text (arrows) return false and are handled normally.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const QString text = static_cast<QKeyEvent*>(event)->text();
    if (text.isEmpty()) return false;
    const QChar c = text.front();
    const bool printable = c.isPrint();
    return printable && !c.isDigit() && c != QLatin1Char('-');
  }
};

QIcon appIcon() {
  return QIcon(QStringLiteral(":/brevolt/brevolt-128.png"));
}

/** The sort selector's items in order: "不排序", "升序", "降序". */
constexpr SortMode kSelectorModes[] = {SortMode::Unsorted, SortMode::Ascending, SortMode::Descending};

}  // namespace

// An index outside the three items, such as -1 from a combo with no current item, maps to
// Ascending, the selector's initial item.
SortMode sortModeOfItem(int item) {
  return item >= 0 && item < static_cast<int>(std::size(kSelectorModes)) ? kSelectorModes[item] : SortMode::Ascending;
}

// Returns -1 for a mode not in the table; onSortModeChosen then compares a valid index with -1 and
// always goes on to change the mode.
int sortSelectorItem(SortMode mode) {
  for (int item = 0; item < static_cast<int>(std::size(kSelectorModes)); ++item) {
    if (kSelectorModes[item] == mode) return item;
  }
  return -1;
}

MainWindow::MainWindow(Dialogs& dialogs, QWidget* parent) : QWidget(parent), m_dialogs(dialogs) {
  setWindowTitle(text::kWindowTitle);
  setWindowIcon(appIcon());
  setObjectName(QStringLiteral("窗口"));
  buildForm();
  connectRuleMirror();
  syncRuleMirror();
  connectControlStates();
  // The controllers are made only after buildForm, because they connect to the form's controls as
  // they are constructed (ImportController to form().importButton).
  m_search = new SearchController(*this);
  m_refilter = new RefilterController(*this);
  m_export = new ExportController(*this);
  m_import = new ImportController(*this);
  m_actions = new FileActions(*this);
  m_columns = new ResultColumns(*this);
  resize(kFormWidth, kFormHeight);
  if (const QScreen* screen = this->screen()) {
    // Centres on the screen's full geometry. Example: on a 1920 by 1080 screen at the origin the
    // top-left lands at ((1920 - 633) / 2, (1080 - 475) / 2) = (643, 302); a screen smaller than
    // the form gives negative offsets.
    const QRect avail = screen->geometry();
    move(avail.x() + (avail.width() - kFormWidth) / 2, avail.y() + (avail.height() - kFormHeight) / 2);
  }
}

MainWindow::~MainWindow() {
  // Runs that were asked to stop may still be ending; their threads read the rule mirror
  // and the list, so they are stopped and joined before any member goes.
  delete m_columns;  // joins a read of facts for a sort
  delete m_search;
  delete m_refilter;
  delete m_export;
  delete m_import;
  delete m_actions;
}

void MainWindow::placeOnPage(QWidget* control, const QRect& tabRelative) {
  // The tab-relative rectangle is remembered so applyPageOffset can place the control again;
  // setGeometry wants page coordinates, hence the offset is subtracted. Example: with an offset of
  // (2, 21), a control at (8, 32) sits at (6, 11) on its page.
  m_pageRects.insert(control, tabRelative);
  control->setGeometry(tabRelative.translated(-m_pageOffset));
}

void MainWindow::applyPageOffset() {
  // The page's top-left measured in the tab widget's coordinates, replacing the estimate made in
  // buildForm; it is read again on every show and resize.
  const QPoint offset = m_form.searchPage->mapTo(m_form.tabs, QPoint(0, 0));
  // An unchanged offset moves nothing, so ordinary resizes cost a single mapTo.
  if (offset == m_pageOffset) return;
  m_pageOffset = offset;
  for (auto it = m_pageRects.cbegin(); it != m_pageRects.cend(); ++it) {
    it.key()->setGeometry(it.value().translated(-m_pageOffset));
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The status bar is kept on the bottom edge at the window's full width on every resize.
  m_form.statusBar->setGeometry(0, height() - StatusBar::kHeight, width(), StatusBar::kHeight);
  applyPageOffset();
  if (m_initialised) layoutWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyPageOffset();
}

void MainWindow::buildForm() {
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);

  m_form.tabs = named(new QTabWidget(this), "高级选择夹1", kNameFromText);
  m_form.tabs->setGeometry(8, 8, 600, 400);
  // The form's font suits its own captions; translated ones take the desktop's UI font,
  // since the form's font is a Windows one that a fallback would only imitate.
  if (text::kSearchPage.translated() == text::kSearchPage.sourceText()) {
    // SimSun at 12 pixels; where it is not installed, Qt's font matching substitutes another
    // family.
    QFont tabFont(QStringLiteral("SimSun"));
    tabFont.setPixelSize(12);
    m_form.tabs->tabBar()->setFont(tabFont);
  }
  // The pages are made without a parent; addTab reparents each into the tab widget, which then
  // owns it.
  m_form.searchPage = new QWidget;
  m_form.rulesPage = new QWidget;
  m_form.aboutPage = new QWidget;
  // Without autoFillBackground the white Window colour of the palette would not be painted behind
  // the page.
  for (QWidget* page : {m_form.searchPage, m_form.rulesPage, m_form.aboutPage}) {
    page->setAutoFillBackground(true);
    page->setPalette(white);
  }
  m_form.tabs->addTab(m_form.searchPage, text::kSearchPage);
  m_form.tabs->addTab(m_form.rulesPage, text::kRulesPage);
  m_form.tabs->addTab(m_form.aboutPage, text::kAboutPage);
  m_form.searchPage->setObjectName(QStringLiteral("高级选择夹1_0"));
  m_form.rulesPage->setObjectName(QStringLiteral("高级选择夹1_1"));
  m_form.aboutPage->setObjectName(QStringLiteral("高级选择夹1_2"));
  m_form.tabs->setCurrentIndex(0);
  // Named after the page it shows, as its caption tells a sighted user.
  m_form.tabs->setAccessibleName(m_form.tabs->tabText(0));
  connect(m_form.tabs, &QTabWidget::currentChanged, this,
          [this](int index) { m_form.tabs->setAccessibleName(m_form.tabs->tabText(index)); });
  // The pages are laid out once so that placeOnPage knows their offset from the start.
  m_form.tabs->ensurePolished();
  m_form.tabs->resize(600, 400);
  // A first estimate of the page offset, the frame width across and the tab bar's height down,
  // used by the placeOnPage calls that follow until applyPageOffset measures the real one.
  m_pageOffset = QPoint(m_form.tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth),
                        m_form.tabs->tabBar()->sizeHint().height());

  m_form.statusBar = named(new StatusBar(this), "状态条1", text::kStatusBar);
  // A starting geometry only; resizeEvent moves the bar to the bottom edge.
  m_form.statusBar->setGeometry(0, 383, 627, StatusBar::kHeight);
  m_form.statusBar->setPaneText(StatusPane::FilesCaption, text::kPaneFiles);
  m_form.statusBar->setPaneText(StatusPane::TimeCaption, text::kPaneTime);
  m_form.statusBar->setPaneText(StatusPane::State, text::kSearchDone);

  buildSearchPage();
  buildRulesPage();
  buildAboutPage();
  buildFileMenu();
}

void MainWindow::buildSearchPage() {
  QWidget* page = m_form.searchPage;
  Form& f = m_form;
  // Controls inside a group are placed with setGeometry relative to the group and are not recorded
  // in m_pageRects; only the group itself follows the page offset.
  f.rootsGroup = makeGroup(page, "分组框1", text::kRootsGroup);
  placeOnPage(f.rootsGroup, {8, 32, 584, 80});
  // allVolumes and typedRoots are sibling radio buttons in one group box, so Qt's auto-exclusivity
  // lets only one be checked; all volumes is the default.
  f.allVolumes = named(new QRadioButton(text::kAllVolumes, f.rootsGroup), "单选框1", text::kAllVolumes);
  f.allVolumes->setGeometry(8, 16, 72, 20);
  f.allVolumes->setChecked(true);
  f.volumesLabel = named(new QLabel(f.rootsGroup), "标签1", kNameFromText);
  f.volumesLabel->setGeometry(88, 16, 344, 20);
  f.typedRoots = named(new QRadioButton(text::kTypedRoots, f.rootsGroup), "单选框2", text::kTypedRoots);
  f.typedRoots->setGeometry(8, 48, 72, 20);
  f.rootsEdit = named(new QLineEdit(f.rootsGroup), "编辑框1", text::kTypedRoots);
  f.rootsEdit->setGeometry(88, 48, 344, 20);
  f.rootsEdit->setMaxLength(32767 * 32);  // "no length limit" within what a line edit can hold
  f.browseButton = named(new QPushButton(text::kBrowse, f.rootsGroup), "按钮1", text::kBrowse);
  f.browseButton->setGeometry(448, 48, 56, 20);
  f.clearButton = named(new QPushButton(text::kClear, f.rootsGroup), "按钮3", text::kClear);
  f.clearButton->setGeometry(520, 48, 56, 20);

  f.patternLabel = named(new QLabel(text::kPatternLabel, page), "标签6", text::kPatternLabel);
  placeOnPage(f.patternLabel, {16, 118, 48, 20});
  f.patternEdit = named(new QLineEdit(QStringLiteral("*"), page), "编辑框4", text::kPatternLabel);
  placeOnPage(f.patternEdit, {72, 118, 120, 20});
  f.exportButton = named(new QPushButton(text::kExport, page), "按钮6", kNameFromText);
  placeOnPage(f.exportButton, {200, 118, 64, 20});
  // The import controller connects this button's clicked signal to its own handler; nothing here
  // connects it.
  f.importButton = named(new QPushButton(text::kImport, page), "按钮5", kNameFromText);
  placeOnPage(f.importButton, {272, 118, 64, 20});
  f.detailsButton = named(new QPushButton(text::kDetails, page), "按钮7", text::kDetails);
  placeOnPage(f.detailsButton, {344, 118, 64, 20});
  f.sortSelector = named(new QComboBox(page), "组合框1", text::kSortSelector);
  // The items must stay in the order of kSelectorModes: sortModeOfItem and sortSelectorItem
  // translate between item index and mode by position.
  f.sortSelector->addItems({text::kUnsorted, text::kAscending, text::kDescending});
  f.sortSelector->setCurrentIndex(sortSelectorItem(SortMode::Ascending));
  placeOnPage(f.sortSelector, {416, 118, 72, 20});
  // Called after placeOnPage, so the geometry that fitItemsInto measures is the final one.
  fitItemsInto(f.sortSelector);
  f.searchButton = named(new QPushButton(text::kSearch, page), "按钮2", kNameFromText);
  placeOnPage(f.searchButton, {520, 118, 64, 20});

  f.resultView = named(new QTableView(page), "超级列表框1", text::kColumnHeader);
  // The model's parent is the window, not the view.
  m_model = new ResultModel(this);
  f.resultView->setModel(m_model);
  // Fixed row heights and no row header: the view then costs nothing per row, however
  // many millions the list holds.
  f.resultView->verticalHeader()->hide();
  f.resultView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Every row is one font line plus 4 pixels high.
  f.resultView->verticalHeader()->setDefaultSectionSize(f.resultView->fontMetrics().height() + 4);
  f.resultView->setShowGrid(true);
  f.resultView->setWordWrap(false);
  f.resultView->setCornerButtonEnabled(false);
  f.resultView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  f.resultView->setSelectionBehavior(QAbstractItemView::SelectRows);
  f.resultView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  f.resultView->setContextMenuPolicy(Qt::CustomContextMenu);
  // Selected rows can be dragged out as copies; the list accepts no drops.
  f.resultView->setDragEnabled(true);
  f.resultView->setDragDropMode(QAbstractItemView::DragOnly);
  f.resultView->setDefaultDropAction(Qt::CopyAction);
  f.resultView->horizontalHeader()->setSectionsClickable(true);
  f.resultView->horizontalHeader()->setStretchLastSection(false);
  f.resultView->horizontalHeader()->setHighlightSections(false);
  f.resultView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The highlight shows only while the list has the focus.
  QPalette listPalette = f.resultView->palette();
  // Done by giving the inactive group's highlight colours the active base and text colours, so
  // selected rows look unselected while the view lacks focus.
  listPalette.setColor(QPalette::Inactive, QPalette::Highlight, listPalette.color(QPalette::Active, QPalette::Base));
  listPalette.setColor(QPalette::Inactive, QPalette::HighlightedText, listPalette.color(QPalette::Active, QPalette::Text));
  f.resultView->setPalette(listPalette);
  placeOnPage(f.resultView, {8, 144, 584, 248});
  // m_results is assigned only once both the view and the model exist; the controllers made later
  // in the constructor reach the list through it.
  m_results = ResultList(f.resultView, m_model);
  m_results.setColumnWidth(550);

  connect(f.sortSelector, &QComboBox::activated, this, &MainWindow::onSortModeChosen);
  connect(f.detailsButton, &QPushButton::clicked, this, &MainWindow::showListDetails);
}

void MainWindow::buildRulesPage() {
  QWidget* page = m_form.rulesPage;
  Form& f = m_form;
  // One filter object, a child of the window, serves both size edits.
  auto* sizeKeys = new SizeKeyFilter(this);

  f.sizeRule = named(new QCheckBox(text::kSizeRule, page), "选择框1", text::kSizeRule);
  placeOnPage(f.sizeRule, {16, 48, 72, 20});
  f.sizeGroup = makeGroup(page, "分组框2", text::kSizeRule);
  placeOnPage(f.sizeGroup, {96, 32, 488, 48});
  f.minSizeEdit = named(new QLineEdit(QStringLiteral("0"), f.sizeGroup), "编辑框2", text::kSizeRule);
  f.minSizeEdit->setGeometry(32, 16, 96, 20);
  f.sizeToLabel = named(new QLabel(text::kBytesTo, f.sizeGroup), "标签3", text::kBytesTo);
  f.sizeToLabel->setGeometry(136, 16, 48, 20);
  // The defaults span 0 to 9999999999 bytes; the maximum length of 15 limits typed and pasted text
  // alike.
  f.maxSizeEdit = named(new QLineEdit(QStringLiteral("9999999999"), f.sizeGroup), "编辑框3", text::kBytesTo);
  f.maxSizeEdit->setGeometry(184, 16, 96, 20);
  for (QLineEdit* edit : {f.minSizeEdit, f.maxSizeEdit}) {
    edit->setMaxLength(15);
    edit->installEventFilter(sizeKeys);
  }
  f.bytesLabel = named(new QLabel(text::kBytes, f.sizeGroup), "标签4", text::kBytes);
  f.bytesLabel->setGeometry(288, 16, 32, 20);
  f.sizeSummary = named(new QLabel(f.sizeGroup), "标签8", kNameFromText);
  f.sizeSummary->setGeometry(328, 16, 152, 20);

  f.attributeRule = named(new QCheckBox(text::kAttributeRule, page), "选择框2", text::kAttributeRule);
  placeOnPage(f.attributeRule, {16, 112, 72, 20});
  f.attributeGroup = makeGroup(page, "分组框3", text::kAttributeRule);
  placeOnPage(f.attributeGroup, {96, 96, 488, 48});
  // A checkable push button, not a check box; its toggled signal feeds the rule mirror the same
  // way the boxes do.
  f.containmentMode = named(new QPushButton(text::kContainment, f.attributeGroup), "选择框8", text::kContainment);
  f.containmentMode->setCheckable(true);
  f.containmentMode->setGeometry(16, 16, 72, 20);
  f.readOnlyBox = named(new QCheckBox(text::kReadOnly, f.attributeGroup), "选择框4", text::kReadOnly);
  f.readOnlyBox->setGeometry(104, 16, 80, 20);
  f.hiddenBox = named(new QCheckBox(text::kHidden, f.attributeGroup), "选择框5", text::kHidden);
  f.hiddenBox->setGeometry(200, 16, 80, 20);
  f.systemBox = named(new QCheckBox(text::kSystem, f.attributeGroup), "选择框6", text::kSystem);
  f.systemBox->setGeometry(296, 16, 80, 20);
  f.archiveBox = named(new QCheckBox(text::kArchive, f.attributeGroup), "选择框7", text::kArchive);
  f.archiveBox->setGeometry(392, 16, 80, 20);

  f.timeRule = named(new QCheckBox(text::kTimeRule, page), "选择框3", text::kTimeRule);
  placeOnPage(f.timeRule, {16, 184, 72, 20});
  f.timeGroup = makeGroup(page, "分组框4", text::kTimeRule);
  placeOnPage(f.timeGroup, {96, 160, 488, 96});
  f.createdTime = named(new QRadioButton(text::kCreated, f.timeGroup), "单选框3", text::kCreated);
  f.createdTime->setGeometry(16, 24, 72, 20);
  // The three time radio buttons share the group box as parent and so form one exclusive choice;
  // created time is the default.
  f.createdTime->setChecked(true);
  f.modifiedTime = named(new QRadioButton(text::kModified, f.timeGroup), "单选框4", text::kModified);
  f.modifiedTime->setGeometry(104, 24, 72, 20);
  f.accessedTime = named(new QRadioButton(text::kAccessed, f.timeGroup), "单选框5", text::kAccessed);
  f.accessedTime->setGeometry(192, 24, 72, 20);
  // Both ends of the date range start at today's date.
  const QDate today = QDate::currentDate();
  f.dateFrom = named(new QDateEdit(today, f.timeGroup), "日期框1", text::kTimeRule);
  f.dateFrom->setGeometry(16, 56, 136, 24);
  f.dateToLabel = named(new QLabel(text::kTo, f.timeGroup), "标签2", text::kTo);
  f.dateToLabel->setGeometry(168, 56, 16, 20);
  f.dateTo = named(new QDateEdit(today, f.timeGroup), "日期框2", text::kTo);
  f.dateTo->setGeometry(200, 56, 136, 24);
  for (QDateEdit* edit : {f.dateFrom, f.dateTo}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(text::kDateFormat);
    // Dates from year 100 to 9999 can be chosen, in the calendar popup or by typing in
    // kDateFormat.
    edit->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
  }

  f.pathRule = named(new QCheckBox(text::kPathRule, page), "选择框9", text::kPathRule);
  placeOnPage(f.pathRule, {16, 288, 72, 20});
  f.pathGroup = makeGroup(page, "分组框5", text::kPathRule);
  placeOnPage(f.pathGroup, {96, 272, 488, 72});
  f.pathHint = named(new QLabel(text::kPathHint, f.pathGroup), "标签7", text::kPathHint);
  f.pathHint->setGeometry(8, 16, 248, 20);
  f.pathNote = named(new QLabel(text::kPathNote, f.pathGroup), "标签9", text::kPathNote);
  f.pathNote->setGeometry(240, 16, 240, 20);
  QPalette blue = f.pathNote->palette();
  // The note is drawn blue through its palette's WindowText colour.
  blue.setColor(QPalette::WindowText, Qt::blue);
  f.pathNote->setPalette(blue);
  f.pathEdit = named(new QLineEdit(QStringLiteral("*"), f.pathGroup), "编辑框5", text::kPathHint);
  f.pathEdit->setGeometry(8, 40, 464, 20);

  f.invertRules = named(new QCheckBox(text::kInvert, page), "选择框10", text::kInvert);
  placeOnPage(f.invertRules, {16, 328, 72, 20});
  // The content rule has the page's one free row, beside the button.
  f.contentRule = named(new QCheckBox(text::kContentRule, page), "选择框11", text::kContentRule);
  placeOnPage(f.contentRule, {16, 368, 104, 20});
  f.contentEdit = named(new QLineEdit(page), "编辑框6", text::kContentRule);
  placeOnPage(f.contentEdit, {128, 368, 288, 20});
  f.wholeBinary = named(new QCheckBox(text::kWholeBinary, page), "选择框12", text::kWholeBinary);
  placeOnPage(f.wholeBinary, {424, 368, 96, 20});
  f.refilterButton = named(new QPushButton(text::kRefilter, page), "按钮4", kNameFromText);
  placeOnPage(f.refilterButton, {528, 368, 56, 20});
}

void MainWindow::buildAboutPage() {
  QWidget* page = m_form.aboutPage;
  m_form.aboutText = named(new QLabel(text::aboutText(kAuthorAddress), page), "标签5", kNameFromText);
  m_form.aboutText->setWordWrap(true);
  m_form.aboutText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  placeOnPage(m_form.aboutText, {24, 40, 544, 304});

  m_form.authorLink = named(new QLabel(page), "超级链接框1", text::kAuthorLink);
  // Rich text: kAuthorAddress becomes the href and the translated link caption the visible text;
  // linkActivated hands the href to openAuthorAddress.
  m_form.authorLink->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(kAuthorAddress, text::kAuthorLink.translated()));
  QFont linkFont = m_form.authorLink->font();
  linkFont.setPixelSize(14);
  linkFont.setUnderline(true);
  m_form.authorLink->setFont(linkFont);
  // Only the link is interactive, by mouse or keyboard; the rest of the label cannot be selected.
  m_form.authorLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  placeOnPage(m_form.authorLink, {504, 368, 80, 20});
  connect(m_form.authorLink, &QLabel::linkActivated, this, &MainWindow::openAuthorAddress);
}

void MainWindow::openAuthorAddress(const QString& address) {
  // When the desktop cannot open it, the error names the address that failed.
  if (!QDesktopServices::openUrl(QUrl(address))) m_dialogs.error(text::kCannotOpenAddressPrefix + address + text::kExclamationSuffix);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Escape with any modifier, or when nothing was running to cancel, goes on to QWidget's own
  // handling.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && cancelRunningOperation()) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool MainWindow::cancelRunningOperation() {
  // Those that stop without a question first; the search asks as its button does.
  if (m_columns->filling()) {
    m_columns->cancelFill();
  } else if (m_refilter->isRunning() && !m_refilter->stopRequested()) {
    m_refilter->startRefilter();
  } else if (m_import->isRunning() && !m_import->stopRequested()) {
    // Called while the import runs, importResults sets its stop flag and releases its run state;
    // the reading loop ends before its next line.
    m_import->importResults();
  } else if (m_export->isRunning() && !m_export->stopRequested()) {
    m_export->exportResults();
  } else if (m_search->isRunning() && !m_search->stopRequested()) {
    m_search->onSearchPressed();
  } else {
    return false;
  }
  return true;
}

void MainWindow::buildFileMenu() {
  // The menu is made and filled here but not shown.
  m_form.fileMenu = new QMenu(this);
  m_form.fileMenu->setObjectName(QStringLiteral("菜单"));
  // The items keep their Chinese form names in every language.
  for (const text::Text& item : text::kFileMenu) {
    QAction* action = m_form.fileMenu->addAction(item.translated());
    action->setObjectName(item.sourceText());
  }
}

void MainWindow::connectRuleMirror() {
  const Form& f = m_form;
  // Any toggle re-reads every rule setting into the mirror, rather than copying only the button
  // that changed.
  auto sync = [this] { syncRuleMirror(); };
  for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{
           f.sizeRule, f.attributeRule, f.containmentMode, f.readOnlyBox, f.hiddenBox, f.systemBox, f.archiveBox,
           f.timeRule, f.createdTime, f.modifiedTime, f.accessedTime, f.invertRules, f.pathRule, f.contentRule,
           f.wholeBinary}) {
    connect(box, &QAbstractButton::toggled, this, sync);
  }
  // The text fields update only their own part of the mirror: both patterns in the file-name
  // encoding QFile uses, the content text as UTF-8.
  connect(f.patternEdit, &QLineEdit::textChanged, this,
          [this](const QString& t) { m_mirror.setFilePattern(QFile::encodeName(t).toStdString()); });
  connect(f.pathEdit, &QLineEdit::textChanged, this,
          [this](const QString& t) { m_mirror.setPathPattern(QFile::encodeName(t).toStdString()); });
  connect(f.contentEdit, &QLineEdit::textChanged, this,
          [this](const QString& t) { m_mirror.setContentText(t.toUtf8().toStdString()); });
}

// ruleSettings reads the form's controls; the constructor calls this once right after
// connectRuleMirror, so the mirror starts equal to the form.
void MainWindow::syncRuleMirror() { ruleSettings().applyTo(m_mirror); }

void MainWindow::onSortModeChosen(int index) {
  // current is -1 only when the list's mode is not in the table, in which case any choice goes
  // ahead.
  const int current = sortSelectorItem(m_results.sortMode());
  if (index == current) return;
  // Changing the mode of a list with rows asks first; an empty list changes without a question.
  if (m_results.rowCount() != 0 && !m_dialogs.askYesNo(text::kSortChangeQuestion)) {
    // Setting the item from here raises no "activated", so this cannot loop.
    m_form.sortSelector->setCurrentIndex(current);
    return;
  }
  m_results.setSortMode(sortModeOfItem(index));
  showRowCount();
}

void MainWindow::showListDetails() {
  m_dialogs.information(text::kDetailsPrefix + QString::number(m_results.rowCount()) + text::kDetailsSuffix);
}

}  // namespace brevolt
