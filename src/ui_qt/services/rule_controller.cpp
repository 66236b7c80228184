/*
 * Edits one complete rule set in memory and exchanges it with the rule library. An edit enters
 * through set_field, which checks the key, stores the value, lets apply_linked_rules adjust the
 * dependent keys and then compares the whole set with the baseline. load, save and save_as all end
 * in take_record, which replaces working copy, baseline and identity together before it calls the
 * observer; reset does the same from the defaults. summary derives its counts from the working
 * copy on each call, so nothing has to be kept in step with edits.
 */
#include "ui_qt/services/rule_controller.h"

#include <algorithm>
#include <set>

#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_settings.h"
#include "ui_qt/services/rule_field_schema.h"

namespace tessaly::rule_controller {

namespace rl = rule_library;
using json::Value;

namespace {

constexpr std::string_view ORIENTATION_ANY = "纵横均可";
constexpr std::string_view ORIENTATION_PORTRAIT = "纵向";
constexpr std::string_view ORIENTATION_LANDSCAPE = "横向";
constexpr std::string_view FULLWIDTH_MODE_ALL = "禁止全角英文字母、数字、符号和空格";
constexpr std::string_view SERIAL_MODE_FORBIDDEN = "不允许以下编号";
constexpr std::string_view STRATEGY_NONE = "不检查";
constexpr std::string_view RESIDUAL_REVIEW = "候选人工复核";
constexpr std::string_view HEADER_FOOTER_FORBIDDEN = "不允许页眉页脚";
constexpr std::string_view PAGE_NUMBER_FORBIDDEN = "不允许页码";
constexpr std::string_view PICTURES_FORBIDDEN = "禁止图片与对象";
constexpr std::string_view PICTURES_REVIEW = "允许但定位后人工复核";
constexpr std::string_view UNUSABLE_RECORD_MESSAGE = "规则内容不可用。";

// Switches count as numbers here, so that true and 1 reach the numeric comparison of values_equal
// instead of failing its type test.
bool is_number_like(const Value& v) { return v.is_number() || v.is_boolean(); }

// A switch or number as a long double, which holds every 64-bit whole number and every double
// exactly, so mixed comparisons are exact as well.
long double number_value(const Value& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0L : 0.0L;
  // Unsigned is tested first because the library's integer test also accepts unsigned values; read
  // as signed, 18446744073709551615 would become -1.
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  return static_cast<long double>(v.get<double>());
}

// The text a linked key receives from a value: a text as it is, no value as the empty text,
// anything else as its display text.
std::string value_as_text(const Value& value) {
  if (value.is_null()) return {};
  return json::to_display_text(value);
}

bool text_is(const Value& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

Value text_value(std::string_view text) { return Value(std::string(text)); }

}  // namespace

// A key without a setting gives false instead of an error, so summary can ask about any key of the
// working copy.
bool is_check_switch(std::string_view key) {
  const rule_settings::RuleSetting* row = rule_settings::find(key);
  return row != nullptr && row->counts_as_check;
}

bool values_equal(const Value& a, const Value& b) {
  // This must precede the type test: 12 and 12.0 are stored as different types but have to compare
  // equal.
  if (is_number_like(a) && is_number_like(b)) return number_value(a) == number_value(b);
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Keys are unique within an object, so equal sizes and every key of a found in b prove the
    // same key set; no pass in the other direction is needed.
    for (const auto& [key, value] : a.items()) {
      const auto found = b.find(key);
      if (found == b.end() || !values_equal(value, *found)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!values_equal(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

bool is_truthy(const Value& value) { return json::truthy(value); }

bool is_exactly_true(const Value& value) { return value.is_boolean() && value.get<bool>(); }

// ---------------------------------------------------------------------------------------------

RuleController::RuleController(std::optional<std::filesystem::path> db_path)
    : db_path_(std::move(db_path)), rules_(*rule_parser::DEFAULT_RULES), baseline_(rules_) {}

std::vector<rl::RuleSummary> RuleController::list_rules() const { return rl::list_rules(db_path_); }

void RuleController::set_field(std::string_view key, const Value& value) {
  // Called for its exception alone. It has to run before the write below, which would otherwise
  // add the unknown key to the rule set.
  rule_field_schema::schema_by_name(key);  // a key outside the rule set fails here
  const std::string name(key);
  const auto held = rules_.find(name);
  // An equal value also skips the linked rules, and the held form stays: setting 1 over true
  // leaves true.
  if (held != rules_.end() && values_equal(*held, value)) return;
  rules_[name] = value;
  apply_linked_rules(key, value);
  // Comparing the whole set takes linked writes into account and clears the flag when an edit is
  // undone by hand and the linked keys are back at their old values too.
  dirty_ = !values_equal(rules_, baseline_);
}

// Each rule looks only at the key being set and its value; its writes trigger no further rule.
void RuleController::apply_linked_rules(std::string_view key, const Value& value) {
  Value& r = rules_;
  const bool truthy = is_truthy(value);

  if (key == "page_orientation_mode") {
    // Every mode other than 纵横均可 turns the switch on, 横向 included.
    r["page_orientation_portrait_enabled"] = !text_is(value, ORIENTATION_ANY);
  } else if (key == "page_orientation_portrait_enabled") {
    // Switching on changes the mode only if it is 纵横均可, so a chosen 横向 survives; switching off
    // discards the chosen direction.
    if (!truthy) {
      r["page_orientation_mode"] = text_value(ORIENTATION_ANY);
    } else if (text_is(r["page_orientation_mode"], ORIENTATION_ANY)) {
      r["page_orientation_mode"] = text_value(ORIENTATION_PORTRAIT);
    }
  } else if (key == "character_standard_enabled") {
    for (const char* linked : {"body_punctuation_enabled", "body_fullwidth_halfwidth_enabled",
                               "body_invisible_chars_enabled", "body_no_spaces_enabled",
                               "body_no_tabs_enabled"}) {
      r[linked] = truthy;
    }
    // The mode is forced on switching on; switching off leaves it as it was. The five switches
    // above follow in both directions.
    if (truthy) r["body_fullwidth_halfwidth_mode"] = text_value(FULLWIDTH_MODE_ALL);
  } else if (key == "body_serial_enabled") {
    if (truthy) r["body_serial_mode"] = text_value(SERIAL_MODE_FORBIDDEN);
  } else if (key == "identity_risk_enabled") {
    r["sensitive_enabled"] = truthy;
  } else if (key == "sensitive_enabled") {
    r["identity_risk_enabled"] = truthy;
  } else if (key == "custom_sensitive_terms") {
    r["sensitive_words"] = value_as_text(value);
  } else if (key == "sensitive_words") {
    r["custom_sensitive_terms"] = value_as_text(value);
  } else if (key == "current_project_region") {
    r["allowed_locations"] = value_as_text(value);
  } else if (key == "allowed_locations") {
    // The link is uneven: the region overwrites the locations, but locations only fill an empty
    // region. With region "A" held, setting locations to "B" leaves "A".
    if (!is_truthy(r["current_project_region"])) r["current_project_region"] = value_as_text(value);
  } else if (key == "project_residual_policy") {
    r["project_residual_enabled"] = text_is(value, RESIDUAL_REVIEW);
  } else if (key == "project_residual_enabled") {
    r["project_residual_policy"] = text_value(truthy ? RESIDUAL_REVIEW : STRATEGY_NONE);
  } else if (key == "header_footer_strategy") {
    // A strategy that is neither of these two texts leaves both switches as they are.
    if (text_is(value, HEADER_FOOTER_FORBIDDEN)) {
      r["no_header_enabled"] = true;
      r["no_footer_enabled"] = true;
    } else if (text_is(value, STRATEGY_NONE)) {
      r["no_header_enabled"] = false;
      r["no_footer_enabled"] = false;
    }
  } else if (key == "no_header_enabled" || key == "no_footer_enabled") {
    // set_field has already stored the new value, so this reads the changed switch and its partner
    // in their current state. With the header switch on and the footer switch off the strategy
    // becomes 不检查, yet the header switch stays on, because this write does not run the strategy's
    // own rule.
    const bool both = is_truthy(r["no_header_enabled"]) && is_truthy(r["no_footer_enabled"]);
    r["header_footer_strategy"] = text_value(both ? HEADER_FOOTER_FORBIDDEN : STRATEGY_NONE);
  } else if (key == "page_number_strategy") {
    if (text_is(value, PAGE_NUMBER_FORBIDDEN)) {
      r["no_page_number_enabled"] = true;
    } else if (text_is(value, STRATEGY_NONE)) {
      r["no_page_number_enabled"] = false;
    }
  } else if (key == "no_page_number_enabled") {
    r["page_number_strategy"] = text_value(truthy ? PAGE_NUMBER_FORBIDDEN : STRATEGY_NONE);
  } else if (key == "picture_graphic_strategy") {
    // Forbidding pictures also turns the native shape check off; the two other branches leave that
    // switch alone.
    if (text_is(value, PICTURES_FORBIDDEN)) {
      r["forbidden_objects_enabled"] = true;
      r["picture_residual_enabled"] = true;
      r["picture_review_enabled"] = false;
      r["native_shape_format_enabled"] = false;
    } else if (text_is(value, PICTURES_REVIEW)) {
      r["forbidden_objects_enabled"] = false;
      r["picture_residual_enabled"] = false;
      r["picture_review_enabled"] = true;
    } else {
      // Any remaining value, 不检查 among them, clears the three picture and object switches.
      r["forbidden_objects_enabled"] = false;
      r["picture_residual_enabled"] = false;
      r["picture_review_enabled"] = false;
    }
  } else if (key == "picture_residual_enabled") {
    // Here and in the three branches below only the boolean true acts; the number 1 or switching
    // off changes no other key. Switching one on clears its opposite and resets the strategy,
    // which no longer describes the switches.
    if (is_exactly_true(value)) {
      r["picture_review_enabled"] = false;
      r["picture_graphic_strategy"] = text_value(STRATEGY_NONE);
    }
  } else if (key == "picture_review_enabled") {
    if (is_exactly_true(value)) {
      r["picture_residual_enabled"] = false;
      r["picture_graphic_strategy"] = text_value(STRATEGY_NONE);
    }
  } else if (key == "forbidden_objects_enabled") {
    if (is_exactly_true(value)) {
      // Forbidden objects and the native shape check exclude each other, so the one switched on
      // last wins.
      r["native_shape_format_enabled"] = false;
      r["picture_graphic_strategy"] = text_value(STRATEGY_NONE);
    }
  } else if (key == "native_shape_format_enabled") {
    if (is_exactly_true(value)) {
      r["forbidden_objects_enabled"] = false;
      r["picture_graphic_strategy"] = text_value(STRATEGY_NONE);
    }
  }
}

std::pair<rl::RuleRecord, bool> RuleController::ensure_experience_rule() const {
  const std::vector<rl::RuleSummary> stored = rl::list_rules(db_path_);
  // The flag false tells the caller that the set was already stored.
  if (!stored.empty()) return {rl::get_rule(stored.front().rule_id(), db_path_), false};
  Value rules = *rule_parser::DEFAULT_RULES;
  for (auto& [key, value] : rules.items()) {
    // Only switches are cleared. Fonts, sizes, modes and other values keep their defaults, so the
    // set stays complete. The loop writes through a reference into rules.
    if (value.is_boolean()) value = false;
  }
  return {rl::create_rule(std::string(EXPERIENCE_RULE_NAME), rules, db_path_), true};
}

rl::RuleRecord RuleController::load(std::int64_t rule_id) {
  return take_record(rl::mark_rule_used(rule_id, db_path_));
}

rl::RuleRecord RuleController::save(const std::optional<std::string>& name) {
  // Validation comes before the library call, so if it throws, nothing is stored and the working
  // copy stays as edited. What gets stored is the validated result, not rules_ itself.
  const Value checked = rl::validate_complete_rule_payload(rules_);
  rl::RuleRecord record = rule_id_ ? rl::update_rule(*rule_id_, name, checked, db_path_)
                                   : rl::create_rule(name, checked, db_path_);
  return take_record(std::move(record));
}

rl::RuleRecord RuleController::save_as(const std::optional<std::string>& name) {
  const Value checked = rl::validate_complete_rule_payload(rules_);
  // The held id is not consulted, so this creates a set even if the working copy already belongs
  // to one; take_record then switches to the new id.
  return take_record(rl::create_rule(name, checked, db_path_));
}

// Makes a record's rule set the working copy and its identity the controller's. A record without
// a rule set changes nothing.
rl::RuleRecord RuleController::take_record(rl::RuleRecord record) {
  // Tested before any member is written, so a record without rules leaves the current edit, its
  // identity and the dirty flag as they were.
  if (!record.rules()) {
    throw rl::RulePayloadError(record.error_message().empty() ? std::string(UNUSABLE_RECORD_MESSAGE)
                                                              : record.error_message());
  }
  Value rules = *record.rules();
  // Both copies are made before the first member changes and then moved in, so a copy that fails
  // can't leave the working copy and its baseline out of step.
  Value baseline = rules;
  rules_ = std::move(rules);
  baseline_ = std::move(baseline);
  rule_id_ = record.rule_id();
  rule_name_ = record.rule_name();
  created_at_ = record.created_at();
  updated_at_ = record.updated_at();
  dirty_ = false;
  // Called last, so that an observer reading the controller sees the new identity and a cleared
  // dirty flag. The test is needed because calling an empty std::function throws.
  if (identity_observer_) identity_observer_();
  return record;
}

void RuleController::reset() {
  rules_ = *rule_parser::DEFAULT_RULES;
  baseline_ = rules_;
  // Without an id the next save creates a new set instead of updating the one held before.
  rule_id_.reset();
  rule_name_.clear();
  created_at_.reset();
  updated_at_.reset();
  dirty_ = false;
  if (identity_observer_) identity_observer_();
}

RuleSummaryStats RuleController::summary() const {
  RuleSummaryStatsFields fields;
  fields.rule_name = rule_name_.empty() ? std::string(UNNAMED_RULE_NAME) : rule_name_;
  // Unsaved edits take precedence over the id: a set never stored shows 未保存 only until its first
  // change, then 有未保存修改.
  fields.save_state = std::string(dirty_ ? SAVE_STATE_MODIFIED
                                         : (rule_id_ ? SAVE_STATE_SAVED : SAVE_STATE_UNSAVED));
  std::set<std::string> categories;
  for (std::string_view key : rule_settings::check_switches()) {
    const auto found = rules_.find(std::string(key));
    if (found == rules_.end() || !is_exactly_true(*found)) continue;
    ++fields.enabled_check_count;
    // The set keeps each category once: three enabled switches in two categories count as 2.
    categories.insert(rule_field_schema::schema_by_name(key).category);
  }
  fields.category_count = static_cast<int>(categories.size());
  int configured_options = 0;
  for (const auto& [key, value] : rules_.items()) {
    // Check switches are left out because the enabled ones are already counted. The test for a
    // default must come before the schema lookup, which throws on an unknown key, and before the
    // comparison, which needs that default.
    if (is_check_switch(key) || !rule_parser::DEFAULT_RULES.contains(key)) continue;
    if (!rule_field_schema::schema_by_name(key).user_editable) continue;
    if (!values_equal(value, rule_parser::DEFAULT_RULES[key])) ++configured_options;
  }
  // Four enabled checks and two changed options give 6. A check switched off against its default
  // adds nothing.
  fields.configured_subitem_count = fields.enabled_check_count + configured_options;
  fields.created_at = created_at_;
  fields.updated_at = updated_at_;
  return RuleSummaryStats(std::move(fields));
}

}  // namespace tessaly::rule_controller
