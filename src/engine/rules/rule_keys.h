#pragma once
// Named keys of the rule settings that more than one module reads (the check, the clean-up's
// formatting, the rule form): a misspelt name is a compile error, where a misspelt text would read
// as null and switch its check off. Every key is a setting of DEFAULT_RULES (the test
// RuleKeysInUse reads this file with the rest of the sources).
#include <string_view>

namespace tessaly::rule_keys {

// Page setup.
inline constexpr std::string_view MARGIN_ENABLED = "margin_enabled";
inline constexpr std::string_view MARGIN_TOP_CM = "margin_top_cm";
inline constexpr std::string_view MARGIN_BOTTOM_CM = "margin_bottom_cm";
inline constexpr std::string_view MARGIN_LEFT_CM = "margin_left_cm";
inline constexpr std::string_view MARGIN_RIGHT_CM = "margin_right_cm";

// Body text.
inline constexpr std::string_view BODY_FONT_ENABLED = "body_font_enabled";
inline constexpr std::string_view BODY_FONT = "body_font";
inline constexpr std::string_view BODY_SIZE_ENABLED = "body_size_enabled";
inline constexpr std::string_view BODY_SIZE_PT = "body_size_pt";
inline constexpr std::string_view BODY_LINE_SPACING_ENABLED = "body_line_spacing_enabled";
inline constexpr std::string_view BODY_LINE_SPACING_PT = "body_line_spacing_pt";
inline constexpr std::string_view BODY_LINE_SPACING_MODE = "body_line_spacing_mode";
inline constexpr std::string_view BODY_LINE_SPACING_MULTIPLE_ENABLED = "body_line_spacing_multiple_enabled";
inline constexpr std::string_view BODY_LINE_SPACING_MULTIPLE = "body_line_spacing_multiple";
inline constexpr std::string_view BODY_ALIGNMENT_ENABLED = "body_alignment_enabled";
inline constexpr std::string_view BODY_ALIGNMENT = "body_alignment";
inline constexpr std::string_view BODY_FIRST_INDENT_ENABLED = "body_first_indent_enabled";
inline constexpr std::string_view BODY_FIRST_INDENT_CHARS = "body_first_indent_chars";
inline constexpr std::string_view BODY_FIRST_INDENT_UNIT = "body_first_indent_unit";

// Headings: the first level's numbering pattern has a name of its own; the other settings of a
// level are "level{N}_" and the rest.
inline constexpr std::string_view LEVEL1_NUMBER_PATTERN = "level1_number_pattern";

// Table text.
inline constexpr std::string_view TABLE_FONT_ENABLED = "table_font_enabled";
inline constexpr std::string_view TABLE_FONT = "table_font";
inline constexpr std::string_view TABLE_SIZE_ENABLED = "table_size_enabled";
inline constexpr std::string_view TABLE_SIZE_PT = "table_size_pt";
inline constexpr std::string_view TABLE_LINE_SPACING_ENABLED = "table_line_spacing_enabled";
inline constexpr std::string_view TABLE_LINE_SPACING_PT = "table_line_spacing_pt";
inline constexpr std::string_view TABLE_LINE_SPACING_MODE = "table_line_spacing_mode";

}  // namespace tessaly::rule_keys
