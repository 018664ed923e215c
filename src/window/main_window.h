#pragma once
/**
 * @file main_window.h
 * The main window: its controls with their form names, places and initial states, and
 * the small handlers that belong to the form itself (sort selector, details button).
 */

#include <QHash>
#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

#include "rules/rule_mirror.h"
#include "rules/rule_settings.h"
#include "rules/rules.h"
#include "window/result_list.h"
#include "window/run_states.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;

namespace brevolt {

class Dialogs;
class ExportController;
class FileActions;
class ImportController;
class LongOperation;
class RefilterController;
class ResultColumns;
class SearchController;
class StatusBar;

/** The sort mode that item (0-based) of the sort selector "组合框1" stands for; Ascending for no item. */
SortMode sortModeOfItem(int item);
/** The sort selector's item for a mode. */
int sortSelectorItem(SortMode mode);

/** The controls of the window, by role; each widget's objectName is its form name. */
struct Form {
  QTabWidget* tabs = nullptr;            ///< 高级选择夹1
  QWidget* searchPage = nullptr;         ///< page 0 "搜索"
  QWidget* rulesPage = nullptr;          ///< page 1 "过滤"
  QWidget* aboutPage = nullptr;          ///< page 2 "关于"
  StatusBar* statusBar = nullptr;        ///< 状态条1

  // Page "搜索"
  QGroupBox* rootsGroup = nullptr;       ///< 分组框1
  QRadioButton* allVolumes = nullptr;    ///< 单选框1 "所有盘符"
  QLabel* volumesLabel = nullptr;        ///< 标签1
  QRadioButton* typedRoots = nullptr;    ///< 单选框2 "指定目录"
  QLineEdit* rootsEdit = nullptr;        ///< 编辑框1
  QPushButton* browseButton = nullptr;   ///< 按钮1 "浏览"
  QPushButton* clearButton = nullptr;    ///< 按钮3 "清空"
  QLabel* patternLabel = nullptr;        ///< 标签6 "文件名:"
  QLineEdit* patternEdit = nullptr;      ///< 编辑框4
  QPushButton* exportButton = nullptr;   ///< 按钮6 "导出结果"
  QPushButton* importButton = nullptr;   ///< 按钮5 "导入结果"
  QPushButton* detailsButton = nullptr;  ///< 按钮7 "详细信息"
  QComboBox* sortSelector = nullptr;     ///< 组合框1
  QPushButton* searchButton = nullptr;   ///< 按钮2 "搜索"
  QTableView* resultView = nullptr;       ///< 超级列表框1

  // Page "过滤"
  QCheckBox* sizeRule = nullptr;         ///< 选择框1 "文件大小"
  QGroupBox* sizeGroup = nullptr;        ///< 分组框2
  QLineEdit* minSizeEdit = nullptr;      ///< 编辑框2
  QLabel* sizeToLabel = nullptr;         ///< 标签3 "字节 到"
  QLineEdit* maxSizeEdit = nullptr;      ///< 编辑框3
  QLabel* bytesLabel = nullptr;          ///< 标签4 "字节"
  QLabel* sizeSummary = nullptr;         ///< 标签8
  QCheckBox* attributeRule = nullptr;    ///< 选择框2 "文件属性"
  QGroupBox* attributeGroup = nullptr;   ///< 分组框3
  QPushButton* containmentMode = nullptr;  ///< 选择框8 "匹配属性" (a check box drawn as a toggle button)
  QCheckBox* readOnlyBox = nullptr;      ///< 选择框4 "只读文件"
  QCheckBox* hiddenBox = nullptr;        ///< 选择框5 "隐藏文件"
  QCheckBox* systemBox = nullptr;        ///< 选择框6 "系统文件"
  QCheckBox* archiveBox = nullptr;       ///< 选择框7 "存档文件"
  QCheckBox* timeRule = nullptr;         ///< 选择框3 "文件时间"
  QGroupBox* timeGroup = nullptr;        ///< 分组框4
  QRadioButton* createdTime = nullptr;   ///< 单选框3 "创建时间"
  QRadioButton* modifiedTime = nullptr;  ///< 单选框4 "修改时间"
  QRadioButton* accessedTime = nullptr;  ///< 单选框5 "访问时间"
  QDateEdit* dateFrom = nullptr;         ///< 日期框1
  QLabel* dateToLabel = nullptr;         ///< 标签2 "至"
  QDateEdit* dateTo = nullptr;           ///< 日期框2
  QCheckBox* pathRule = nullptr;         ///< 选择框9 "路径匹配"
  QGroupBox* pathGroup = nullptr;        ///< 分组框5
  QLabel* pathHint = nullptr;            ///< 标签7
  QLabel* pathNote = nullptr;            ///< 标签9 (blue)
  QLineEdit* pathEdit = nullptr;         ///< 编辑框5
  QCheckBox* invertRules = nullptr;      ///< 选择框10 "规则相反"
  QCheckBox* contentRule = nullptr;      ///< 选择框11 "包含文字"
  QLineEdit* contentEdit = nullptr;      ///< 编辑框6, the text looked for
  QCheckBox* wholeBinary = nullptr;      ///< 选择框12 "含二进制"
  QPushButton* refilterButton = nullptr; ///< 按钮4 "重过滤"

  // Page "关于"
  QLabel* aboutText = nullptr;           ///< 标签5
  QLabel* authorLink = nullptr;          ///< 超级链接框1 "作者博客"

  QMenu* fileMenu = nullptr;             ///< 菜单 (the result list's context menu)
};

/**
 * The main window. Builds the form, keeps the rule mirror in step with the rule
 * controls, and owns the result list. Long operations live in their own controllers,
 * which reach the controls through form(). Window thread only.
 */
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  /** The web address of the About page and its link. */
  static const QString kAuthorAddress;

  /** dialogs: the seam for every box and dialog; must outlive the window. */
  explicit MainWindow(Dialogs& dialogs, QWidget* parent = nullptr);
  ~MainWindow() override;

  const Form& form() const { return m_form; }
  ResultList& results() { return m_results; }
  const RuleMirror& ruleMirror() const { return m_mirror; }
  Dialogs& dialogs() { return m_dialogs; }

  /**
   * Places a control of a tab page by its rectangle relative to the tab control's
   * top-left corner (as the form gives it); the page's own offset is taken off.
   */
  void placeOnPage(QWidget* control, const QRect& tabRelative);
  /** The tab-relative rectangle last given to placeOnPage for a control. */
  QRect pageRect(QWidget* control) const { return m_pageRects.value(control); }

  /** The result file chosen last in the export or import dialog (both start from it). */
  QString& lastResultFile() { return m_lastResultFile; }

  SearchController& searchController() { return *m_search; }
  RefilterController& refilterController() { return *m_refilter; }
  ExportController& exportController() { return *m_export; }
  ImportController& importController() { return *m_import; }
  FileActions& fileActions() { return *m_actions; }
  /** The list's extra columns and column sorts. */
  ResultColumns& resultColumns() { return *m_columns; }
  /** The runs in progress; the only writer of the controls they lock and of the run buttons' captions. */
  RunStates& runStates() { return m_runStates; }

  /**
   * `initWindow`: tooltips, volumes, disabled controls, size summary, minimum size, then
   * the command line. Call once, after the window has been shown.
   * @param arguments the command-line arguments after the program name, as bytes.
   */
  void initWindow(const std::vector<std::string>& arguments);
  /** `applyCommandLine`: the joined, trimmed arguments preselect an existing directory. */
  void applyCommandLine(const std::vector<std::string>& arguments);
  /** `fillDriveRoots`: the mounted volumes into "标签1" ("/;/home;" form). */
  void fillDriveRoots();
  /** `chooseAllDrives`, handler of "所有盘符". */
  void chooseAllDrives();
  /** `chooseDirectories`, handler of "指定目录". */
  void chooseDirectories();
  /** `toggleSizeRule` and its siblings: a rule group follows its check box. */
  void toggleSizeRule();
  void toggleAttributeRule();
  void toggleTimeRule();
  void togglePathRule();
  /** `clearRoots`, handler of "清空". */
  void clearRoots();
  /** `browseRoot`, handler of "浏览": appends the chosen folder and ";". */
  void browseRoot();
  /**
   * `canCloseWindow`: true while no long operation runs un-asked to stop; otherwise shows
   * the message of the first running one (export, import, re-filter, search) and refuses.
   */
  bool canCloseWindow();
  /** Every rule control as it stands: patterns, switches, both size bounds, the ticked attributes, the days. */
  RuleSettings ruleSettings() const;
  /**
   * `takeRuleSnapshot` from the rule controls: both size bounds, the ticked attributes,
   * and the days shown by the two date pickers.
   */
  RuleSnapshot takeRuleSnapshot() const;
  /**
   * True when the size rule is ticked and the lower bound exceeds the upper one by more
   * than 1e-7 (the numbers as typed, not truncated).
   */
  bool sizeBoundsReversed() const;
  /** Both size fields back to "0" and the focus on the lower one, after a bounds error. */
  void resetSizeBounds();
  /**
   * The list's row count into pane 1, so that the pane never contradicts the list: after
   * a run, an import, a sort change that empties the list, a move that removes a row.
   */
  void showRowCount();
  /** The end of a search or re-filter: the row count into pane 1, the time since startTick into pane 3. */
  void showRunCountAndTime(std::int64_t startTick);
  /** Milliseconds of a steady clock, for elapsed times. */
  static std::int64_t tickCount();

  /** `updateSizeLabel`: both size bounds in readable units into "标签8". */
  void updateSizeLabel();
  /** `layoutWindow`: keeps the minimum size and lays the controls out for the size. */
  void layoutWindow();
  int minWindowWidth() const { return m_minWindowWidth; }
  int minWindowHeight() const { return m_minWindowHeight; }

  /** `onSortModeChosen`: handler of the sort selector (also when the current item is chosen). */
  void onSortModeChosen(int index);
  /** `showListDetails`: handler of "详细信息". */
  void showListDetails();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  /** Escape cancels the running re-filter, import or export, or asks to stop the search. */
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildForm();
  /** What Escape does: the press of the running operation's button; false when none runs. */
  bool cancelRunningOperation();
  /** "作者博客": opens the address; where nothing can, shows it in a box instead. */
  void openAuthorAddress(const QString& address);
  void buildSearchPage();
  void buildRulesPage();
  void buildAboutPage();
  void buildFileMenu();
  void connectRuleMirror();
  void syncRuleMirror();
  void applyPageOffset();
  void connectControlStates();
  void attachTooltips();
  void setClientSize(int width, int height);
  void onSizeFieldChanged(QLineEdit* field);
  void adjustPageRect(QWidget* control, int left, int top, int width, int height);

  Dialogs& m_dialogs;
  Form m_form;
  RunStates m_runStates{m_form};
  ResultModel* m_model = nullptr;
  ResultList m_results{nullptr, nullptr};
  RuleMirror m_mirror;
  QHash<QWidget*, QRect> m_pageRects;
  QPoint m_pageOffset;
  QString m_lastResultFile;
  int m_minWindowWidth = 0;
  int m_minWindowHeight = 0;
  bool m_initialised = false;
  bool m_layingOut = false;
  SearchController* m_search = nullptr;      // children of the window
  RefilterController* m_refilter = nullptr;
  ExportController* m_export = nullptr;
  ImportController* m_import = nullptr;
  FileActions* m_actions = nullptr;
  ResultColumns* m_columns = nullptr;
};

}  // namespace brevolt
