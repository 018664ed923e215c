/*
 * Tracks which long runs are in progress and which still hold controls, as two bitmasks with one
 * bit per Run, and derives every locked control's enabled state and the run buttons' captions from
 * them. begin(), release() and end() only change the masks and then call apply(), which recomputes
 * every control from scratch against the fixed per-control holder masks below. mayStart() reads
 * the in-progress mask, so a released run still blocks the other row writers. The rule groups add
 * a usable flag of their own, which applyRuleControls() combines with the re-filter's hold.
 */
#include "window/run_states.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <initializer_list>

#include "window/form_texts.h"
#include "window/main_window.h"

namespace brevolt {
namespace {

// Tab indices passed to setTabEnabled; page 0 holds the result list, page 1 the rule groups.
constexpr int kSearchPage = 0;
constexpr int kRulesPage = 1;

// One bit per run at the enum value's position. Search is 0 and Import is 3, so {Search, Import}
// gives 0b1001 = 9; kRowWriters below is 1 | 2 | 8 = 11. Transfer is in no mask here, so beginning
// it disables nothing.
std::uint8_t maskOf(std::initializer_list<Run> runs) {
  std::uint8_t mask = 0;
  for (Run run : runs) mask |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(run));
  return mask;
}

/** The runs that put rows into the result list; no two of them may overlap. */
const std::uint8_t kRowWriters = maskOf({Run::Search, Run::Refilter, Run::Import});

// Which runs hold each control disabled. A search also holds the import button: an
// import would mix its lines with the search's rows. The re-filter reaches the other
// starters through page "搜索", and export and import through their buttons.
const std::uint8_t kHoldRulesPage = maskOf({Run::Search, Run::Export, Run::Import});
// Only a re-filter disables the search page; a search leaves its own page usable so its stop
// button stays reachable.
const std::uint8_t kHoldSearchPage = maskOf({Run::Refilter});
const std::uint8_t kHoldRootsGroup = maskOf({Run::Search, Run::Export, Run::Import});
const std::uint8_t kHoldPatternAndSearch = maskOf({Run::Export, Run::Import});
const std::uint8_t kHoldImportButton = maskOf({Run::Search, Run::Export});
const std::uint8_t kHoldExportButton = maskOf({Run::Import});
const std::uint8_t kHoldDetailsButton = maskOf({Run::Export, Run::Import});
// The rule check boxes and content controls are held only by a re-filter; the other runs lock them
// by disabling the rules page as a whole.
const std::uint8_t kHoldRuleControls = maskOf({Run::Refilter});

}  // namespace

// Both masks gain the bit. OR-ing makes a repeated begin() harmless.
void RunStates::begin(Run run) {
  m_inProgress |= bit(run);
  m_holding |= bit(run);
  apply();
}

// Only the hold is cleared. The bit stays in m_inProgress, so mayStart() keeps refusing this run
// and the other row writers until end().
void RunStates::release(Run run) {
  m_holding &= static_cast<std::uint8_t>(~bit(run));
  apply();
}

// Clears both bits. Clearing an absent bit changes nothing, which is why end() after release(), or
// twice, is harmless.
void RunStates::end(Run run) {
  m_inProgress &= static_cast<std::uint8_t>(~bit(run));
  m_holding &= static_cast<std::uint8_t>(~bit(run));
  apply();
}

// With a re-filter in progress (m_inProgress = 2), a search is refused: 11 & 1 is nonzero and 2 &
// 11 is nonzero. An export passes the second test, because 11 & 4 is 0, and is refused only while
// an export is itself in progress.
bool RunStates::mayStart(Run run) const {
  if (inProgress(run)) return false;
  return (kRowWriters & bit(run)) == 0 || (m_inProgress & kRowWriters) == 0;
}

// The groups array lists the groups in the same order as m_ruleGroupUsable's indices. A pointer
// that matches none of them changes no flag, but the states are still reapplied.
void RunStates::setRuleGroupUsable(const QGroupBox* group, bool usable) {
  const Form& f = m_form;
  const QGroupBox* groups[] = {f.sizeGroup, f.attributeGroup, f.timeGroup, f.pathGroup};
  for (std::size_t i = 0; i < m_ruleGroupUsable.size(); ++i) {
    if (groups[i] == group) m_ruleGroupUsable[i] = usable;
  }
  applyRuleControls();
}

void RunStates::makeRuleGroupsUsable() {
  m_ruleGroupUsable.fill(true);
  applyRuleControls();
}

// A control is enabled only when none of its holder runs is in m_holding. Each call recomputes
// every control, so ending one run re-enables only the controls that no remaining holder still
// covers.
void RunStates::apply() const {
  const Form& f = m_form;
  auto unheld = [this](std::uint8_t holders) { return (m_holding & holders) == 0; };
  applyCaptions();
  f.tabs->setTabEnabled(kSearchPage, unheld(kHoldSearchPage));
  f.tabs->setTabEnabled(kRulesPage, unheld(kHoldRulesPage));
  f.rootsGroup->setEnabled(unheld(kHoldRootsGroup));
  f.patternEdit->setEnabled(unheld(kHoldPatternAndSearch));
  f.searchButton->setEnabled(unheld(kHoldPatternAndSearch));
  f.importButton->setEnabled(unheld(kHoldImportButton));
  f.exportButton->setEnabled(unheld(kHoldExportButton));
  f.detailsButton->setEnabled(unheld(kHoldDetailsButton));
  applyRuleControls();
}

// Captions follow the hold rather than the in-progress mask, so release() shows the idle caption
// at once, while the run's loop is still ending.
void RunStates::applyCaptions() const {
  const Form& f = m_form;
  f.searchButton->setText(holds(Run::Search) ? text::kStop : text::kSearch);
  f.refilterButton->setText(holds(Run::Refilter) ? text::kCancel : text::kRefilter);
  f.exportButton->setText(holds(Run::Export) ? text::kCancel : text::kExport);
  f.importButton->setText(holds(Run::Import) ? text::kCancel : text::kImport);
}

void RunStates::applyRuleControls() const {
  const Form& f = m_form;
  const bool unheld = (m_holding & kHoldRuleControls) == 0;
  for (QWidget* box : std::initializer_list<QWidget*>{f.sizeRule, f.attributeRule, f.timeRule, f.pathRule,
                                                      f.contentRule, f.contentEdit, f.wholeBinary}) {
    box->setEnabled(unheld);
  }
  QGroupBox* groups[] = {f.sizeGroup, f.attributeGroup, f.timeGroup, f.pathGroup};
  // A group is enabled only when no re-filter holds it and its own check box has made it usable.
  for (std::size_t i = 0; i < m_ruleGroupUsable.size(); ++i) groups[i]->setEnabled(unheld && m_ruleGroupUsable[i]);
}

}  // namespace brevolt
