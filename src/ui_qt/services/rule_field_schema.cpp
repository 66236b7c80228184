/*
 * Describes every rule setting for the editor and for key lookups. The table is built once, on
 * first use, by joining the rows of rule_settings with the default rule set, and is only read
 * afterwards. RuleFieldSchema::get hands out the records in the order of the settings, while
 * schema_by_name finds one through an index into the same vector. check_mode_for stands apart and
 * reads its own list of overrides.
 */
#include "ui_qt/services/rule_field_schema.h"

#include <algorithm>
#include <unordered_map>

#include "engine/base/errors.h"
#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_settings.h"

namespace tessaly::rule_field_schema {

namespace {

// Switches that the editor places among its advanced controls.
constexpr std::string_view ADVANCED_SWITCHES[] = {
    "no_color_enabled",
    "body_bold_forbidden",
    "body_no_tabs_enabled",
    "allow_textbox_objects",
    "body_italic_forbidden",
    "body_no_spaces_enabled",
    "special_symbol_enabled",
    "body_underline_forbidden",
    "forbidden_objects_enabled",
    "body_char_spacing_forbidden",
    "no_empty_paragraphs_enabled",
    "body_no_manual_breaks_enabled",
    "heading_style_forbidden_enabled",
    "heading_numbering_hierarchy_enabled",
    "heading_single_child_review_enabled",
    "heading_auto_numbering_required_enabled",
};

// A key of a heading level: "level", the level digit, "_" and the rest.
bool is_heading_level_key(std::string_view key) { return key.starts_with("level"); }

// The first match decides. The three hidden sets come first, so a hidden key ending in "_mode" is
// not presented as a combined control, and the endings come before the test for a boolean default.
std::string_view processing_type(std::string_view key, const json::Value& default_value) {
  if (in_field_set(INTERNAL_COMPATIBILITY_FIELDS, key)) return PROCESSING_INTERNAL_COMPATIBILITY;
  if (in_field_set(BACKEND_FIXED_FIELDS, key)) return PROCESSING_BACKEND_FIXED;
  if (in_field_set(UI_HIDDEN_DERIVED_FIELDS, key)) return PROCESSING_DERIVED;
  for (std::string_view ending : {"_font", "_size_pt", "_alignment", "_mode", "_outline_level"}) {
    if (key.ends_with(ending)) return PROCESSING_COMBINED_CONTROL;
  }
  if (!default_value.is_boolean()) return PROCESSING_ADVANCED;
  if (in_field_set(ADVANCED_SWITCHES, key)) return PROCESSING_ADVANCED;
  return PROCESSING_COMMON_VISIBLE;
}

std::string control_key(std::string_view key, std::string_view key_category, bool editable) {
  const std::string name(key);
  if (!editable) return "rule_state.rules[" + name + "]";
  if (is_heading_level_key(key)) {
    // Takes the one character after "level", so levels must have a single digit: "level2_font"
    // gives "rule_settings.heading.level2.level2_font". The category is not used for these keys.
    return "rule_settings.heading.level" + std::string(key.substr(5, 1)) + "." + name;
  }
  return "rule_settings." + std::string(key_category) + "." + name;
}

// The index keys are views into the names held by specs, so the records must not be renamed, moved
// or added to once the index exists.
struct BuiltSchema {
  std::vector<RuleFieldSpec> specs;
  std::unordered_map<std::string_view, std::size_t> index;
};

BuiltSchema build_schema() {
  BuiltSchema built;
  const json::Value& defaults = *rule_parser::DEFAULT_RULES;
  built.specs.reserve(defaults.size());
  for (const rule_settings::RuleSetting& row : rule_settings::all()) {
    const std::string key(row.key);
    // Throws if a setting has no default, so a new setting needs an entry in the default rules as
    // well.
    const json::Value& default_value = defaults.at(key);
    const bool editable = !in_field_set(INTERNAL_COMPATIBILITY_FIELDS, key) &&
                          !in_field_set(BACKEND_FIXED_FIELDS, key) &&
                          !in_field_set(UI_HIDDEN_DERIVED_FIELDS, key);
    const std::string_view key_category = row.category;
    RuleFieldSpec spec;
    spec.field_name = key;
    spec.chinese_meaning = std::string(row.label);
    spec.category = std::string(key_category);
    spec.engine_used = !in_field_set(ENGINE_DORMANT_FIELDS, key);
    spec.processing_type = std::string(processing_type(key, default_value));
    spec.control_key = control_key(key, key_category, editable);
    spec.default_value = default_value;
    spec.save_load = std::string(SAVE_LOAD_TEXT);
    // The two flags are opposites: a key the user can't edit is marked as one to carry through a
    // load and save unchanged.
    spec.user_editable = editable;
    spec.roundtrip_when_hidden = !editable;
    built.specs.push_back(std::move(spec));
  }
  // The map's keys view the records' own names, which the vector keeps in place from here on.
  for (std::size_t i = 0; i < built.specs.size(); ++i) {
    built.index.emplace(built.specs[i].field_name, i);
  }
  // Returning may move the struct, but a moved vector keeps its elements where they are, so the
  // views in the index stay valid.
  return built;
}

const BuiltSchema& built_schema() {
  // Initialised on the first call, and the language makes concurrent first calls wait for it.
  static const BuiltSchema built = build_schema();
  return built;
}

}  // namespace

bool in_field_set(std::span<const std::string_view> fields, std::string_view key) {
  return std::find(fields.begin(), fields.end(), key) != fields.end();
}

const std::vector<RuleFieldSpec>& RuleFieldSchema::get() const { return built_schema().specs; }

const RuleFieldSpec& schema_by_name(std::string_view key) {
  const BuiltSchema& built = built_schema();
  const auto found = built.index.find(key);
  // RuleController::set_field relies on this exception to refuse an unknown key before it writes.
  if (found == built.index.end()) throw errors::KeyError(std::string(key));
  return built.specs[found->second];
}

// The first matching override wins. A key without one gets the automatic mode, even if no such
// setting exists, as the key is not checked here.
std::string check_mode_for(std::string_view key) {
  for (const CheckModeOverride& entry : CHECK_MODE_OVERRIDES) {
    if (entry.key == key) return std::string(entry.mode);
  }
  return std::string(CHECK_MODE_AUTOMATIC);
}

}  // namespace tessaly::rule_field_schema
