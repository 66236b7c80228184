#pragma once
// The field schema of the rule set for the rule editor: one record per rule key with its Chinese
// label, the category of the rule page it belongs to, whether the user may edit it, whether the
// check engine reads it, how the editor treats it and where its control sits. Plain data built
// once from the rows of rule_settings; no widgets.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/json.h"
#include "engine/rules/rule_settings.h"

namespace tessaly::rule_field_schema {

// ---------------------------------------------------------------------------------------------
// Categories of the rule page, in the order the page shows them.

using rule_settings::CATEGORY_CONTENT;
using rule_settings::CATEGORY_HEADING;
using rule_settings::CATEGORY_PAGE;
using rule_settings::CATEGORY_SUBMISSION;
using rule_settings::CATEGORY_TABLE_GRAPHIC;
using rule_settings::CATEGORY_TEXT;
using rule_settings::RULE_CATEGORIES;

// How the editor treats a key.
inline constexpr std::string_view PROCESSING_INTERNAL_COMPATIBILITY = "内部兼容字段";
inline constexpr std::string_view PROCESSING_BACKEND_FIXED = "后台默认能力";
inline constexpr std::string_view PROCESSING_DERIVED = "派生字段";
inline constexpr std::string_view PROCESSING_COMBINED_CONTROL = "组合控件的一部分";
inline constexpr std::string_view PROCESSING_ADVANCED = "高级或条件控件";
inline constexpr std::string_view PROCESSING_COMMON_VISIBLE = "常用可见控件";

// How every key is read and stored.
inline constexpr std::string_view SAVE_LOAD_TEXT = "按完整规则字段读取并原值写入SQLite rules_json";

// ---------------------------------------------------------------------------------------------
// Field sets

// Keys kept only so that older rule sets still read; the editor hides them.
inline constexpr std::string_view INTERNAL_COMPATIBILITY_FIELDS[] = {
    "sensitive_words",
    "level1_no_indent",
    "location_enabled",
    "allowed_locations",
    "allowed_project_names",
    "body_punctuation_mode",
    "level1_outline_enabled",
    "level2_outline_enabled",
    "level3_outline_enabled",
    "level4_outline_enabled",
    "level5_outline_enabled",
    "level6_outline_enabled",
    "body_line_spacing_multiple",
    "level1_first_indent_enabled",
    "level1_line_spacing_enabled",
    "level2_first_indent_enabled",
    "level2_line_spacing_enabled",
    "level3_first_indent_enabled",
    "level3_line_spacing_enabled",
    "level4_first_indent_enabled",
    "level4_line_spacing_enabled",
    "level5_first_indent_enabled",
    "level5_line_spacing_enabled",
    "level6_first_indent_enabled",
    "level6_line_spacing_enabled",
    "body_fullwidth_halfwidth_mode",
    "body_outline_body_level_enabled",
    "body_line_spacing_multiple_enabled",
    "body_paragraph_spacing_zero_enabled",
};

// Keys the check engine does not read.
inline constexpr std::string_view ENGINE_DORMANT_FIELDS[] = {
    "body_outline_body_level_enabled",
    "level1_line_spacing_enabled", "level1_first_indent_enabled", "level1_outline_enabled",
    "level2_line_spacing_enabled", "level2_first_indent_enabled", "level2_outline_enabled",
    "level3_line_spacing_enabled", "level3_first_indent_enabled", "level3_outline_enabled",
    "level4_line_spacing_enabled", "level4_first_indent_enabled", "level4_outline_enabled",
    "level5_line_spacing_enabled", "level5_first_indent_enabled", "level5_outline_enabled",
    "level6_line_spacing_enabled", "level6_first_indent_enabled", "level6_outline_enabled",
};

// Capabilities that are always on and not offered to the user.
inline constexpr std::string_view BACKEND_FIXED_FIELDS[] = {
    "table_border_color_black",
    "table_border_single",
};

// Keys derived from other settings (strategies, compatibility twins); the editor hides them.
inline constexpr std::string_view UI_HIDDEN_DERIVED_FIELDS[] = {
    "margin_max_cm",
    "margin_min_cm",
    "margin_range_enabled",
    "sensitive_words",
    "body_serial_mode",
    "allowed_locations",
    "appendix_page_range",
    "current_section_name",
    "page_number_strategy",
    "allow_textbox_objects",
    "allowed_project_names",
    "identity_risk_enabled",
    "header_footer_strategy",
    "project_residual_policy",
    "picture_graphic_strategy",
    "body_character_spacing_pt",
    "body_character_position_pt",
    "character_standard_enabled",
    "body_char_spacing_forbidden",
    "body_character_scale_percent",
};

// Whether `key` is one of `fields`.
bool in_field_set(std::span<const std::string_view> fields, std::string_view key);

// ---------------------------------------------------------------------------------------------
// Check modes: the certainty shown beside a setting.

inline constexpr std::string_view CHECK_MODE_AUTOMATIC = "自动检查";
inline constexpr std::string_view CHECK_MODE_CONDITIONAL = "条件自动";
inline constexpr std::string_view CHECK_MODE_MANUAL = "人工确认";

struct CheckModeOverride {
  std::string_view key;
  std::string_view mode;
};
inline constexpr CheckModeOverride CHECK_MODE_OVERRIDES[] = {
    {"header_footer_strategy", CHECK_MODE_CONDITIONAL},
    {"page_number_strategy", CHECK_MODE_CONDITIONAL},
    {"picture_graphic_strategy", CHECK_MODE_CONDITIONAL},
    {"appendix_page_range", CHECK_MODE_CONDITIONAL},
    {"forbidden_objects_enabled", CHECK_MODE_CONDITIONAL},
    {"native_shape_format_enabled", CHECK_MODE_CONDITIONAL},
    {"picture_review_enabled", CHECK_MODE_MANUAL},
};

// ---------------------------------------------------------------------------------------------
// The schema

// One rule key as the editor sees it. Records are handed out only as constant references.
struct RuleFieldSpec {
  std::string field_name;
  std::string chinese_meaning;
  std::string category;
  bool engine_used = true;
  std::string processing_type;
  std::string control_key;
  json::Value default_value;  // a boolean (a switch) or a text
  std::string save_load;
  bool user_editable = true;
  bool roundtrip_when_hidden = false;  // a hidden key is still kept and stored with its value
};

// One record per key of DEFAULT_RULES in canonical order, built once on first use.
struct RuleFieldSchema {
  const std::vector<RuleFieldSpec>& get() const;
  const std::vector<RuleFieldSpec>& operator*() const { return get(); }
  const std::vector<RuleFieldSpec>* operator->() const { return &get(); }
  std::vector<RuleFieldSpec>::const_iterator begin() const { return get().begin(); }
  std::vector<RuleFieldSpec>::const_iterator end() const { return get().end(); }
  std::size_t size() const { return get().size(); }
  const RuleFieldSpec& operator[](std::size_t index) const { return get()[index]; }
};
inline constexpr RuleFieldSchema RULE_FIELD_SCHEMA{};

// The record of a rule key; throws errors::KeyError for any other key.
const RuleFieldSpec& schema_by_name(std::string_view key);

// The check mode of a key: its override, else "自动检查".
std::string check_mode_for(std::string_view key);

}  // namespace tessaly::rule_field_schema
