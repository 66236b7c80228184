// The behaviour of the rule settings page: binding, the edit chain, enabling, states, the
// current-rule card and the four actions with their dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/rules/rule_library.h"
#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_settings.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/rule_settings_page.h"
#include "ui_qt/services/rule_controller.h"
#include "ui_qt/services/stored_time.h"

namespace tessaly::rule_settings_page {

namespace {

using rule_controller::is_exactly_true;

// The size goes along explicitly, so the view needs no terminating zero and may be a slice of a
// longer text.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// These texts are both what the badge shows and what the code tests: refresh_card compares the
// displayed state with SAVING to lock the save buttons.
constexpr char SAVING[] = "保存中";
constexpr char SAVE_FAILED[] = "保存失败";

std::string level_prefix(int level) { return "level" + std::to_string(level) + "_"; }

// heading level of "level<N>_enabled" (N in 1..6), else 0.
int switch_level(std::string_view field) {
  // "level" (5), one digit and "_enabled" (8) make 14 characters, so "level3_enabled" gives 3
  // while a longer name such as "level3_bold_enabled" gives 0. The length is tested first, which
  // also keeps field[5] within the view.
  if (field.size() == 14 && field.starts_with("level") && field.ends_with("_enabled") && field[5] >= '1' &&
      field[5] <= '6')
    return field[5] - '0';
  return 0;
}

// Switch -> the fields whose controls it enables (the rows' dependents).
std::map<std::string, std::vector<std::string>> dependents_by_switch() {
  std::map<std::string, std::vector<std::string>> table;
  for (const rule_settings::RuleSetting& row : rule_settings::all()) {
    // Rows without dependents get no entry, so each key in the table is a switch that governs
    // something.
    if (row.dependents.empty()) continue;
    auto& fields = table[std::string(row.key)];
    for (std::string_view field : rule_settings::keys_of(row.dependents)) fields.emplace_back(field);
  }
  return table;
}

// Marks a scope in which the page writes controls itself.
class Refreshing {
 public:
  // The earlier value is kept and restored instead of plain false, so an inner guard ending inside
  // an outer one leaves the flag set.
  explicit Refreshing(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~Refreshing() { flag_ = previous_; }
  Refreshing(const Refreshing&) = delete;
  Refreshing& operator=(const Refreshing&) = delete;

 private:
  bool& flag_;
  bool previous_;
};

// A warning with a message, the reason in a notice and one "我知道了".
dialogs::UnifiedDialog* warning_dialog(const QString& title, const QString& message, const QString& reason_title,
                                       const QString& reason, QWidget* parent) {
  auto* dialog = new dialogs::UnifiedDialog(title, QStringLiteral("triangle-exclamation"), QStringLiteral("#C26A10"),
                                            QStringLiteral("#FFF7ED"), QSize(440, 250), parent);
  dialog->add_message(message);
  dialog->add_notice(reason_title, reason, QStringLiteral("warning"));
  dialog->add_actions({{QStringLiteral("我知道了"), QStringLiteral("primary")}});
  return dialog;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Binding and the edit chain

void RuleSettingsPage::bind(const std::string& field, QWidget* control) {
  // A field has one control at most. controls_ serves the lookup by name, while bound_ keeps the
  // binding order for the loops that write controls.
  if (controls_.count(field)) throw errors::ValueError("规则字段重复绑定：" + field);
  controls_.emplace(field, control);
  bound_.emplace_back(field, control);
  rule_form::connect_control(control, [this, field, control] { on_edit(field, control); });
}

// Runs once per user change. The controller stores the value first and may alter further fields;
// comparing the rules before and after shows which other controls have to be rewritten. Writes
// made by the page itself come back here through the connected signals and stop at refreshing_.
void RuleSettingsPage::on_edit(const std::string& field, QWidget* control) {
  if (refreshing_) return;
  // A copy, not a reference: set_field changes the controller's rules, and the comparison below
  // needs their former state.
  const json::Value before = controller_->rules();
  const json::Value value = rule_form::read_control_value(control);
  controller_->set_field(field, value);
  const int level = switch_level(field);
  // Level 1 has no level above it to take a format from. This runs before the comparison, so
  // inherited values are part of the difference too.
  if (level >= 2 && is_exactly_true(value)) inherit_heading(level);
  const json::Value& rules = controller_->rules();
  {
    const Refreshing guard(refreshing_);
    for (const auto& [other, other_control] : bound_) {
      // The edited control is left alone, since it already holds what the user entered.
      if (other == field || !rules.contains(other)) continue;
      if (!before.contains(other) || !rule_controller::values_equal(before.at(other), rules.at(other)))
        rule_form::write_control_value(other_control, rules.at(other));
    }
  }
  // Levels 3 to 6 belong to the expandable part, so switching one on opens it. The stored value
  // decides here, not the one read from the control.
  if (level >= 3 && is_exactly_true(rules.at(field))) set_more_headings_expanded(true);
  // A "保存失败" left by an earlier attempt ends with the next edit; the badge then follows the
  // controller's summary again.
  save_state_override_.reset();
  refresh_enabling();
  refresh_states();
  refresh_card();
}

// Copies the format of the nearest enabled level above into a newly enabled one, at most once per
// level until the rules are replaced. Switching the level off and on again therefore keeps what
// the user has set since.
void RuleSettingsPage::inherit_heading(int level) {
  if (handled_levels_.count(level)) return;
  const json::Value& rules = controller_->rules();
  const std::string prefix = level_prefix(level);
  for (std::string_view suffix : HEADING_INHERITED_SUFFIXES) {
    const std::string field = prefix + std::string(suffix);
    // One value that differs from the default means the level has a format of its own. It is
    // marked as handled and nothing is overwritten.
    if (!rule_controller::values_equal(rules.at(field), rule_parser::DEFAULT_RULES[field])) {
      handled_levels_.insert(level);
      return;
    }
  }
  // Searches upward and stops at the first hit: for level 4 with level 3 off and level 2 on,
  // source becomes 2. If none is on it stays 0.
  int source = 0;
  for (int candidate = level - 1; candidate >= 1 && source == 0; --candidate)
    if (is_exactly_true(rules.at(level_prefix(candidate) + "enabled"))) source = candidate;
  // The level is not marked as handled here, so it can still inherit when it is enabled again
  // after a higher level has been switched on.
  if (source == 0) return;
  const Refreshing guard(refreshing_);
  const std::string from = level_prefix(source);
  for (std::string_view suffix : HEADING_INHERITED_SUFFIXES) {
    const std::string field = prefix + std::string(suffix);
    // Held by value, because the set_field call below modifies the rule set it is read from.
    const json::Value value = controller_->rules().at(from + std::string(suffix));
    controller_->set_field(field, value);
    if (QWidget* control = bound_control(field)) rule_form::write_control_value(control, controller_->rules().at(field));
  }
  handled_levels_.insert(level);
}

// ---------------------------------------------------------------------------------------------
// Refreshing

void RuleSettingsPage::refresh_from_controller() {
  {
    // The guard covers just the writing of controls. Without it each write that signals a change
    // would run the edit chain and store values back while the other controls still show old ones.
    const Refreshing guard(refreshing_);
    const json::Value& rules = controller_->rules();
    for (const auto& [field, control] : bound_)
      if (rules.contains(field)) rule_form::write_control_value(control, rules.at(field));
  }
  refresh_enabling();
  refresh_states();
  refresh_card();
}

void RuleSettingsPage::refresh_enabling() {
  // Built on the first call and then reused, so the controls must be bound before that; a
  // dependent bound later would not be picked up. The switch table is turned round: A -> {x, y}
  // and B -> {x} become x -> {A, B}, and x is enabled only while A and B are both on.
  if (conditional_.empty()) {
    std::map<std::string, std::vector<std::string>> switches_of;
    for (const auto& [switch_field, dependents] : dependents_by_switch())
      for (const std::string& dependent : dependents) switches_of[dependent].push_back(switch_field);
    for (const auto& [field, control] : bound_)
      if (const auto found = switches_of.find(field); found != switches_of.end())
        conditional_.emplace_back(control, found->second);
  }
  const json::Value& rules = controller_->rules();
  // A switch missing from the rule set counts as off.
  auto on = [&](std::string_view field) { return rules.contains(field) && is_exactly_true(rules.at(field)); };
  for (const auto& [control, switches] : conditional_)
    control->setEnabled(std::all_of(switches.begin(), switches.end(), on));

  // The left indent also depends on a value, not only on switches: it applies when the alignment
  // check is on and set to "左对齐". This must follow the loop above, because it overrides what the
  // loop decided for these three controls.
  const bool left_aligned = on("table_alignment_enabled") && rules.contains("table_alignment") &&
                            rules.at("table_alignment").is_string() &&
                            rules.at("table_alignment").get<std::string>() == "左对齐";
  if (QWidget* control = bound_control("table_left_indent_enabled")) control->setEnabled(left_aligned);
  for (const char* field : {"table_left_indent_value", "table_left_indent_unit"})
    if (QWidget* control = bound_control(field)) control->setEnabled(left_aligned && on("table_left_indent_enabled"));
}

// Runs after refresh_enabling in both callers, as the panels derive their state from the enabling
// done there.
void RuleSettingsPage::refresh_states() {
  const json::Value& rules = controller_->rules();
  const std::set<std::string> check_switches(rule_settings::check_switches().begin(),
                                             rule_settings::check_switches().end());
  // Re-derives the page-layout cells' enabling, then the group badges.
  for (const auto& [title, panel] : generated_panels_) panel->refresh_enabled_states(rules, check_switches);
  // The switch is read with at() and no contains() test, so the rule set must hold
  // "level<N>_enabled" for each heading row.
  for (HeadingRuleRow* row : heading_rows_)
    row->set_enabled_state(is_exactly_true(rules.at(level_prefix(row->level()) + "enabled")));
  for (CategoryCard* card : category_cards_) {
    // A category without recorded switches gets an empty set here, for which any_of is false: its
    // card shows as not configured.
    const std::set<std::string>& switches = category_switches_[card->title()];
    card->set_configured(std::any_of(switches.begin(), switches.end(), [&](const std::string& field) {
      return rules.contains(field) && is_exactly_true(rules.at(field));
    }));
  }
}

// The override carries the passing states of a save, running or failed, and wins over the
// controller's own state until it is reset.
QString RuleSettingsPage::displayed_state() const {
  if (save_state_override_) return *save_state_override_;
  return QString::fromStdString(controller_->summary().save_state());
}

void RuleSettingsPage::refresh_card() {
  const rule_controller::RuleSummaryStats summary = controller_->summary();
  const QString state = displayed_state();
  rule_name_->setText(QString::fromStdString(summary.rule_name()));
  saved_badge_->setText(state);
  // The state is also set as a style property, so the style sheet can colour the badge by it.
  theme::set_style_property(saved_badge_, "state", state);
  const std::optional<std::string>& updated = summary.updated_at();
  time_label_->setText(QStringLiteral("更新时间：") +
                       (updated && !updated->empty() ? stored_time::display_time(*updated) : QStringLiteral("--")));
  metrics_[0]->setText(QString::number(summary.category_count()));
  metrics_[1]->setText(QString::number(summary.enabled_check_count()));
  metrics_[2]->setText(QString::number(summary.configured_subitem_count()));
  const bool stored = controller_->rule_id().has_value();
  const bool saving = state == QString::fromUtf8(SAVING);
  save_button_->setText(stored ? QStringLiteral("保存修改") : QStringLiteral("保存规则"));
  // Saving needs unsaved edits. Saving as needs a stored rule but no edits, and both are locked
  // while a save is running.
  const bool can_save = controller_->dirty() && !saving;
  const bool can_save_as = stored && !saving;
  // A focused button that goes disabled hands the focus on to the next control, and the page's
  // scroll area then scrolls to that control: the form jumps under the user's eyes after a save.
  // The page keeps the focus instead.
  // (The window's focus widget counts, also while the window is not the active one.)
  const auto focused = [](QWidget* widget) { return widget->window()->focusWidget() == widget; };
  // Has to come before the setEnabled calls: disabling a focused button makes Qt move the focus at
  // once.
  if ((!can_save && focused(save_button_)) || (!can_save_as && focused(save_as_button_))) setFocus(Qt::OtherFocusReason);
  save_button_->setEnabled(can_save);
  save_as_button_->setVisible(stored);
  save_as_button_->setEnabled(can_save_as);
  // A button shown or hidden changes the rows the header's actions take.
  apply_header_layout();
}

// ---------------------------------------------------------------------------------------------
// Dialogs and actions

template <typename Dialog>
Dialog* RuleSettingsPage::open_dialog(Dialog* dialog) {
  // The slot holds the page's current dialog, and the actions ask it whether one is visible before
  // they start another.
  dialog_.reset(dialog);
  dialog->open();
  return dialog;
}

// Returns true whenever there are unsaved edits. If a dialog is already open, no second one
// appears and this continuation is dropped.
bool RuleSettingsPage::request_close_with_unsaved_resolution(std::function<void()> continuation) {
  if (!controller_->dirty()) return false;
  if (!dialog_.is_visible()) resolve_unsaved(std::move(continuation));
  return true;
}

void RuleSettingsPage::resolve_unsaved(std::function<void()> continuation) {
  auto* dialog = new dialogs::UnsavedRuleChangesDialog(window());
  // Listens to finished, so that a dismissed dialog arrives here too; with neither choice made the
  // continuation does not run. "discard" does not touch the rules itself: the edits stay in the
  // controller until the continuation replaces them.
  connect(dialog, &QDialog::finished, this, [this, dialog, continuation = std::move(continuation)] {
    if (dialog->choice() == QLatin1String("discard"))
      continuation();
    else if (dialog->choice() == QLatin1String("save"))
      save_then(continuation);
  });
  open_dialog(dialog);
}

// Checks the rule set before anything is stored or a name is asked for. The error's text is
// searched for a known fragment to find the control to point at.
bool RuleSettingsPage::validate_for_save() {
  try {
    (void)rule_library::validate_complete_rule_payload(controller_->rules());
    return true;
  } catch (const rule_library::RulePayloadError& error) {
    const std::string message = error.what();
    show_save_error(QString::fromStdString(message), error_field_for(message));
    return false;
  }
}

// Returns true only after a successful save, which is what lets save_then run its continuation. On
// failure the edits stay in place and the reason is shown.
bool RuleSettingsPage::store(bool as_new, const std::optional<std::string>& name) {
  save_state_override_ = QString::fromUtf8(SAVING);
  refresh_card();
  try {
    if (as_new)
      controller_->save_as(name);
    else
      controller_->save(name);
  } catch (const std::exception& error) {
    save_state_override_ = QString::fromUtf8(SAVE_FAILED);
    refresh_card();
    const QString message = QString::fromStdString(error.what());
    show_save_error(message.isEmpty() ? (as_new ? QStringLiteral("另存规则时发生未知错误。")
                                                : QStringLiteral("保存规则时发生未知错误。"))
                                      : message);
    return false;
  }
  // Must be cleared before the refresh, otherwise the badge would remain at "保存中" and the save
  // buttons locked.
  save_state_override_.reset();
  refresh_from_controller();
  return true;
}

// The callback runs only when the dialog is accepted; a missing or empty name reaches it as
// nullopt.
void RuleSettingsPage::open_naming_dialog(std::function<void(const std::optional<std::string>&)> accepted) {
  auto* dialog = new dialogs::SaveRuleDialog(QString(), window());
  connect(dialog, &QDialog::accepted, this, [dialog, accepted = std::move(accepted)] {
    const std::optional<QString>& name = dialog->saved_name();
    accepted(name && !name->isEmpty() ? std::optional<std::string>(name->toStdString()) : std::nullopt);
  });
  open_dialog(dialog);
}

// A rule that already has an id is saved straight away, a new one asks for its name first. The
// continuation is dropped if validation fails, naming is cancelled or storing fails, so a pending
// load, reset or close does not go ahead. It may be empty, as from save_rule.
void RuleSettingsPage::save_then(std::function<void()> continuation) {
  if (!validate_for_save()) return;
  if (controller_->rule_id()) {
    if (store(false, std::string()) && continuation) continuation();
    return;
  }
  open_naming_dialog([this, continuation = std::move(continuation)](const std::optional<std::string>& name) {
    if (store(false, name) && continuation) continuation();
  });
}

void RuleSettingsPage::save_rule() {
  if (dialog_.is_visible()) return;
  save_then({});
}

void RuleSettingsPage::save_rule_as() {
  // The visibility test comes first, because a failed validation opens a warning that would take
  // the place of the dialog already open.
  if (dialog_.is_visible() || !validate_for_save()) return;
  open_naming_dialog([this](const std::optional<std::string>& name) { store(true, name); });
}

void RuleSettingsPage::load_rule() {
  if (dialog_.is_visible()) return;
  if (controller_->dirty())
    resolve_unsaved([this] { open_load_dialog(); });
  else
    open_load_dialog();
}

// Does not test for an open dialog as load_rule does, since it also runs as a continuation from
// the unsaved-changes dialog.
void RuleSettingsPage::open_load_dialog() {
  std::vector<rule_library::RuleSummary> rules;
  try {
    rules = controller_->list_rules();
  } catch (const std::exception& error) {
    show_library_failure(QString::fromStdString(error.what()));
    return;
  }
  auto* dialog = new dialogs::RuleLibraryLoadDialog(rules, controller_->rule_id(), window());
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    // No chosen id means the dialog was closed without a selection, and the current rules stay.
    const std::optional<std::int64_t> chosen = dialog->selected_rule_id();
    if (!chosen) return;
    try {
      controller_->load(*chosen);
    } catch (const std::exception& error) {
      show_library_failure(QString::fromStdString(error.what()));
      return;
    }
    after_replacing_rules();
    const json::Value& loaded = controller_->rules();
    // One enabled level from 3 to 6 is enough to open the expandable part. If none is enabled, its
    // present state is kept.
    for (int level = 3; level <= 6; ++level)
      if (is_exactly_true(loaded.at(level_prefix(level) + "enabled"))) {
        set_more_headings_expanded(true);
        break;
      }
  });
  open_dialog(dialog);
}

void RuleSettingsPage::clear_rules() {
  if (dialog_.is_visible()) return;
  if (controller_->dirty())
    resolve_unsaved([this] { open_reset_dialog(); });
  else
    open_reset_dialog();
}

void RuleSettingsPage::open_reset_dialog() {
  auto* dialog = new dialogs::ResetRuleDialog(window());
  connect(dialog, &QDialog::accepted, this, [this] {
    // Nothing is reset before the user confirms. Afterwards the further heading levels are folded
    // away again.
    controller_->reset();
    after_replacing_rules();
    set_more_headings_expanded(false);
  });
  open_dialog(dialog);
}

void RuleSettingsPage::after_replacing_rules() {
  // The inheritance marks belong to the former rule set; clearing them lets levels of the new one
  // inherit afresh.
  handled_levels_.clear();
  save_state_override_.reset();
  refresh_from_controller();
}

// Marks the save as failed, leads the user to the control at fault if one is known, and opens the
// warning. Without a field, or with one that has no control, only the badge and the warning
// remain.
void RuleSettingsPage::show_save_error(const QString& message, const std::optional<std::string>& field) {
  save_state_override_ = QString::fromUtf8(SAVE_FAILED);
  refresh_card();
  if (QWidget* control = field ? bound_control(*field) : nullptr) {
    const QString category = page_category_of(*field);
    // The category has to be shown before its control can take the focus and be scrolled to.
    select_category(category);
    QScrollArea* scroll = category == qs(HEADING_CATEGORY) ? heading_scroll_
                          : category_panel(category)    ? category_panel(category)->rule_scroll()
                                                        : nullptr;
    // Focused now, so that the dialog gives the focus back to it when it closes.
    control->setFocus(Qt::OtherFocusReason);
    // Guarded pointers, because the control or its scroll area may be gone by the time the timer
    // fires.
    QPointer<QWidget> target = control;
    QPointer<QScrollArea> area = scroll;
    // A zero timer runs once control is back in the event loop, after the warning below has been
    // opened and the category switched.
    QTimer::singleShot(0, this, [target, area] {
      if (!target) return;
      auto* row = qobject_cast<QWidget*>(rule_form::object_attribute(target, rule_form::RULE_ROW));
      // Scrolls to the whole row where one is recorded on the control, so its label is visible
      // too, with a margin of 16 px.
      if (area) area->ensureWidgetVisible(row ? row : target.data(), 16, 16);
      target->setFocus(Qt::OtherFocusReason);
    });
  }
  open_dialog(warning_dialog(QStringLiteral("规则无法保存"), QStringLiteral("请根据下方原因修改规则后再保存。"),
                             QStringLiteral("保存失败原因"), message, window()));
}

// Serves failures of both listing and loading. The save state is left untouched, as no save was
// attempted.
void RuleSettingsPage::show_library_failure(const QString& message) {
  open_dialog(warning_dialog(QStringLiteral("规则无法加载"), QStringLiteral("规则库暂时无法读取，当前规则保持不变。"),
                             QStringLiteral("加载失败原因"), message, window()));
}

}  // namespace tessaly::rule_settings_page
