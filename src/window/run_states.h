#pragma once
/**
 * @file run_states.h
 * The set of long operations in progress, and the one place that turns it into the
 * enabled states and running captions of the controls those operations lock.
 */

#include <array>
#include <cstdint>

class QGroupBox;

namespace brevolt {

struct Form;

/** A long operation of the window; each is in progress at most once at a time. */
enum class Run : std::uint8_t {
  Search,    ///< 按钮2
  Refilter,  ///< 按钮4
  Export,    ///< 按钮6
  Import,    ///< 按钮5
  Transfer,  ///< "复制到.." / "移动到.." / "移至回收站" (its progress dialog is modal; it locks nothing)
};

/**
 * Owns the enabled state of every control a run locks, and the captions of the four run
 * buttons. Each control is disabled exactly while some run in progress holds it, so the
 * end of one run gives back only what no other run still holds. Runs that put rows into
 * the result list (search, re-filter, import) exclude each other: while one is in
 * progress the controls that start the others are held, and mayStart() refuses them.
 *
 * The rule groups (分组框2..5) have a usable state of their own, set by their check boxes;
 * a group is enabled when it is usable and no run holds it.
 *
 * Controls are only written by begin(), release(), end() and the rule-group setters, so
 * a window that never runs anything keeps the states its form gave. Window thread only.
 */
class RunStates {
 public:
  /** form: the window's controls, read when states are applied; must outlive this. */
  explicit RunStates(const Form& form) : m_form(form) {}

  /** The run is now in progress and holds its controls; its button shows its running caption. */
  void begin(Run run);
  /**
   * A cancel that shows the idle state at once while the run's own loop is still ending:
   * the run gives back its controls and caption but stays in progress until end().
   */
  void release(Run run);
  /** The run is over: nothing of it holds any control any longer. Idempotent. */
  void end(Run run);

  /** True from begin() until end(). */
  bool inProgress(Run run) const { return (m_inProgress & bit(run)) != 0; }
  /**
   * False while the run itself is in progress, and for a search, re-filter or import
   * while any of these three is in progress (also one that was released).
   */
  bool mayStart(Run run) const;

  /** The state a rule check box gives its group (nullptr or another group: ignored). */
  void setRuleGroupUsable(const QGroupBox* group, bool usable);
  /** Every rule group usable, whatever its box shows (the end of a re-filter does this). */
  void makeRuleGroupsUsable();

 private:
  static constexpr std::uint8_t bit(Run run) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(run)); }
  bool holds(Run run) const { return (m_holding & bit(run)) != 0; }
  void apply() const;
  void applyCaptions() const;
  void applyRuleControls() const;

  const Form& m_form;
  std::uint8_t m_inProgress = 0;  // bit(run) set from begin() to end()
  std::uint8_t m_holding = 0;     // bit(run) set from begin() to release() or end()
  std::array<bool, 4> m_ruleGroupUsable{true, true, true, true};  // 分组框2..5, as the form builds them
};

/** Marks a run in progress for the lifetime of a scope (begin, then end on every way out). */
class RunScope {
 public:
  RunScope(RunStates& states, Run run) : m_states(states), m_run(run) { m_states.begin(m_run); }
  ~RunScope() { m_states.end(m_run); }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  RunStates& m_states;
  Run m_run;
};

}  // namespace brevolt
