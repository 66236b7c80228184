#pragma once
// The rule set being edited: a working copy of a complete rule set, the identity of the stored set
// it belongs to, the copy as last loaded, saved or reset, and whether the two differ. Every change
// goes through set_field, which keeps linked settings consistent (a strategy and its switches, a
// setting and its compatibility twin, mutually exclusive picture and object switches). Loading,
// saving and the first-run rule set go through the rule library. No widgets, no signals; used on
// the GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/json.h"
#include "engine/rules/rule_library.h"

namespace tessaly::rule_controller {

// Whether a key is a switch that counts as a check in the summary: the settings marked so in
// rule_settings (rule_settings::check_switches(), in canonical order). The other switches
// (compatibility and fixed switches, character_standard_enabled, allow_textbox_objects,
// identity_risk_enabled) never count.
bool is_check_switch(std::string_view key);

// The name shown for a working copy that has none.
inline constexpr std::string_view UNNAMED_RULE_NAME = "未命名规则";
// The name of the rule set created on a first start with an empty library.
inline constexpr std::string_view EXPERIENCE_RULE_NAME = "默认暗标规则";

inline constexpr std::string_view SAVE_STATE_MODIFIED = "有未保存修改";
inline constexpr std::string_view SAVE_STATE_SAVED = "已保存";
inline constexpr std::string_view SAVE_STATE_UNSAVED = "未保存";

// ---------------------------------------------------------------------------------------------
// Value tests of the controller, named so that each rule is visible where it is applied.

// Equality of two values as the rule set compares them: numbers by value, with a switch equal to
// the number it stands for (true == 1, false == 0.0); texts by their bytes (the text "true" is not
// the switch true); lists item by item; mappings by their keys and values, whatever their order.
bool values_equal(const json::Value& a, const json::Value& b);

// Truth of a value in the linked rules of set_field: true, a non-zero number or a non-empty text
// (also a non-empty list or mapping); null, false, 0 and "" are not truthy.
bool is_truthy(const json::Value& value);

// Whether a value is exactly the boolean true: the text "true" and the number 1 are not.
bool is_exactly_true(const json::Value& value);

// ---------------------------------------------------------------------------------------------

// The summary of the working copy for the rule page and the desktop shell. Immutable.
struct RuleSummaryStatsFields {
  std::string rule_name{};
  std::string save_state{};
  int category_count = 0;
  int enabled_check_count = 0;
  int configured_subitem_count = 0;
  std::optional<std::string> created_at{};
  std::optional<std::string> updated_at{};
  bool operator==(const RuleSummaryStatsFields&) const = default;
};

class RuleSummaryStats {
 public:
  explicit RuleSummaryStats(RuleSummaryStatsFields fields) : fields_(std::move(fields)) {}
  const RuleSummaryStatsFields& fields() const noexcept { return fields_; }
  // The stored name, or "未命名规则".
  const std::string& rule_name() const noexcept { return fields_.rule_name; }
  // "有未保存修改", "已保存" or "未保存".
  const std::string& save_state() const noexcept { return fields_.save_state; }
  // Distinct schema categories among the enabled checks.
  int category_count() const noexcept { return fields_.category_count; }
  // Check switches holding exactly true.
  int enabled_check_count() const noexcept { return fields_.enabled_check_count; }
  // Enabled checks plus editable non-check keys whose value differs from the default.
  int configured_subitem_count() const noexcept { return fields_.configured_subitem_count; }
  const std::optional<std::string>& created_at() const noexcept { return fields_.created_at; }
  const std::optional<std::string>& updated_at() const noexcept { return fields_.updated_at; }
  bool operator==(const RuleSummaryStats&) const = default;

 private:
  RuleSummaryStatsFields fields_;
};

class RuleController {
 public:
  // No database path means the library's default path. Touches no database.
  explicit RuleController(std::optional<std::filesystem::path> db_path = std::nullopt);

  const std::optional<std::filesystem::path>& db_path() const noexcept { return db_path_; }
  // The working copy. Runs take a plain copy of it when they start; changes go through set_field.
  const json::Value& rules() const noexcept { return rules_; }
  const std::optional<std::int64_t>& rule_id() const noexcept { return rule_id_; }
  const std::string& rule_name() const noexcept { return rule_name_; }
  const std::optional<std::string>& created_at() const noexcept { return created_at_; }
  const std::optional<std::string>& updated_at() const noexcept { return updated_at_; }
  // True exactly when the working copy differs from the copy last loaded, saved or reset.
  bool dirty() const noexcept { return dirty_; }

  // The library's rule sets, for the load dialog.
  std::vector<rule_library::RuleSummary> list_rules() const;

  // Changes one key and its linked keys. A key outside the rule set throws errors::KeyError and
  // nothing changes; a value equal to the one held changes nothing.
  void set_field(std::string_view key, const json::Value& value);

  // Makes sure the library holds a rule set: the first one in list order (and false), or a new
  // "默认暗标规则" with every switch off (and true). The controller's own state does not change.
  std::pair<rule_library::RuleRecord, bool> ensure_experience_rule() const;

  // Makes a stored set the working copy, counting one use of it.
  rule_library::RuleRecord load(std::int64_t rule_id);
  // Stores the working copy: as a new set when it has none, else over its own set. An empty name
  // gets the library's default name (new set) or keeps the stored name (own set).
  rule_library::RuleRecord save(const std::optional<std::string>& name = std::nullopt);
  // Stores the working copy as a new set, which it then belongs to.
  rule_library::RuleRecord save_as(const std::optional<std::string>& name);
  // Back to an unnamed, unsaved copy of the defaults. The library is not touched.
  void reset();

  RuleSummaryStats summary() const;

  // Called after every change of identity (load, save, save as, reset), so that the shell can keep
  // the id of the set the user last chose with the window state.
  void set_identity_observer(std::function<void()> observer) { identity_observer_ = std::move(observer); }

 private:
  void apply_linked_rules(std::string_view key, const json::Value& value);
  rule_library::RuleRecord take_record(rule_library::RuleRecord record);

  std::optional<std::filesystem::path> db_path_;
  json::Value rules_;
  std::optional<std::int64_t> rule_id_;
  std::string rule_name_;
  std::optional<std::string> created_at_;
  std::optional<std::string> updated_at_;
  json::Value baseline_;
  bool dirty_ = false;
  std::function<void()> identity_observer_;
};

}  // namespace tessaly::rule_controller
