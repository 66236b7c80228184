#include "engine/rules/rule_parser.h"

#include <cmath>
#include <unordered_map>

#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"

namespace tessaly::rule_parser {

namespace {

// Every setting in canonical order. Families 1 to 23 come first; the heading paragraph-spacing
// keys (four per level) close the set, after appendix_page_range.
constexpr RuleDefault RULE_DEFAULTS[] = {
    {"paper_enabled", OFF},
    {"paper_size", "A4"},
    {"page_orientation_portrait_enabled", OFF},
    {"page_orientation_mode", "纵横均可"},
    {"margin_enabled", OFF},
    {"margin_top_cm", ""},
    {"margin_bottom_cm", ""},
    {"margin_left_cm", ""},
    {"margin_right_cm", ""},
    {"margin_range_enabled", OFF},
    {"margin_min_cm", ""},
    {"margin_max_cm", ""},
    {"page_count_enabled", OFF},
    {"page_count_compare", "不超过"},
    {"page_count_value", ""},
    {"page_count_min", ""},
    {"page_count_max", ""},
    {"page_line_count_enabled", OFF},
    {"page_line_count_compare", "等于"},
    {"page_line_count_value", ""},
    {"page_line_count_min", ""},
    {"page_line_count_max", ""},
    {"page_line_scope_start", ""},
    {"page_line_scope_end", ""},
    {"no_header_enabled", OFF},
    {"no_footer_enabled", OFF},
    {"no_page_number_enabled", OFF},
    {"body_font_enabled", OFF},
    {"body_font", ""},
    {"body_size_enabled", OFF},
    {"body_size_pt", ""},
    {"body_line_spacing_enabled", OFF},
    {"body_line_spacing_mode", "固定（磅）"},
    {"body_line_spacing_pt", ""},
    {"body_line_spacing_multiple_enabled", OFF},
    {"body_line_spacing_multiple", ""},
    {"body_bold_forbidden", OFF},
    {"body_italic_forbidden", OFF},
    {"body_underline_forbidden", OFF},
    {"body_char_spacing_forbidden", OFF},
    {"body_character_spacing_enabled", OFF},
    {"body_character_spacing_pt", "0"},
    {"body_character_scale_enabled", OFF},
    {"body_character_scale_percent", "100"},
    {"body_character_position_enabled", OFF},
    {"body_character_position_pt", "0"},
    {"body_paragraph_spacing_zero_enabled", OFF},
    {"body_paragraph_before_enabled", OFF},
    {"body_paragraph_before_unit", "磅"},
    {"body_paragraph_before_pt", ""},
    {"body_paragraph_after_enabled", OFF},
    {"body_paragraph_after_unit", "磅"},
    {"body_paragraph_after_pt", ""},
    {"body_color_black_enabled", OFF},
    {"body_alignment_enabled", OFF},
    {"body_alignment", "两端对齐"},
    {"body_first_indent_enabled", OFF},
    {"body_first_indent_unit", "字符"},
    {"body_first_indent_chars", ""},
    {"body_no_spaces_enabled", OFF},
    {"body_no_tabs_enabled", OFF},
    {"character_standard_enabled", OFF},
    {"body_punctuation_enabled", OFF},
    {"body_punctuation_mode", "中文标点优先"},
    {"body_fullwidth_halfwidth_enabled", OFF},
    {"body_fullwidth_halfwidth_mode", "禁止全角英文字母、数字、符号和空格"},
    {"body_invisible_chars_enabled", OFF},
    {"body_highlight_forbidden", OFF},
    {"body_shading_forbidden", OFF},
    {"body_emphasis_forbidden", OFF},
    {"body_strike_forbidden", OFF},
    {"body_no_manual_breaks_enabled", OFF},
    {"body_serial_enabled", OFF},
    {"body_serial_mode", "允许以下编号"},
    {"body_serial_allowed", "（1）、(1)、1）、1)、a、a.、a、①"},
    {"no_empty_paragraphs_enabled", OFF},
    {"body_outline_body_level_enabled", OFF},
    {"heading_numbering_hierarchy_enabled", OFF},
    {"heading_single_child_review_enabled", OFF},
    {"heading_style_forbidden_enabled", OFF},
    {"heading_auto_numbering_required_enabled", OFF},
    {"heading_normal_appearance_enabled", OFF},
    {"level1_enabled", OFF},
    {"level1_number_pattern", "一、"},
    {"level1_font", ""},
    {"level1_size_pt", ""},
    {"level1_line_spacing_enabled", OFF},
    {"level1_line_spacing_mode", "固定（磅）"},
    {"level1_line_spacing_pt", ""},
    {"level1_first_indent_enabled", OFF},
    {"level1_first_indent_chars", ""},
    {"level1_bold", "允许加粗"},
    {"level1_alignment", "左对齐"},
    {"level1_no_indent", OFF},
    {"level1_outline_enabled", OFF},
    {"level1_outline_level", "1"},
    {"level2_enabled", OFF},
    {"level2_pattern", "1、"},
    {"level2_font", ""},
    {"level2_size_pt", ""},
    {"level2_line_spacing_enabled", OFF},
    {"level2_line_spacing_mode", "固定（磅）"},
    {"level2_line_spacing_pt", ""},
    {"level2_first_indent_enabled", OFF},
    {"level2_first_indent_chars", ""},
    {"level2_bold", "允许加粗"},
    {"level2_alignment", ""},
    {"level2_outline_enabled", OFF},
    {"level2_outline_level", "2"},
    {"level3_enabled", OFF},
    {"level3_pattern", "1.1"},
    {"level3_font", ""},
    {"level3_size_pt", ""},
    {"level3_line_spacing_enabled", OFF},
    {"level3_line_spacing_mode", "固定（磅）"},
    {"level3_line_spacing_pt", ""},
    {"level3_first_indent_enabled", OFF},
    {"level3_first_indent_chars", ""},
    {"level3_bold", "允许加粗"},
    {"level3_alignment", ""},
    {"level3_outline_enabled", OFF},
    {"level3_outline_level", "3"},
    {"level4_enabled", OFF},
    {"level4_pattern", "1.1.1"},
    {"level4_font", ""},
    {"level4_size_pt", ""},
    {"level4_line_spacing_enabled", OFF},
    {"level4_line_spacing_mode", "固定（磅）"},
    {"level4_line_spacing_pt", ""},
    {"level4_first_indent_enabled", OFF},
    {"level4_first_indent_chars", ""},
    {"level4_bold", "允许加粗"},
    {"level4_alignment", ""},
    {"level4_outline_enabled", OFF},
    {"level4_outline_level", "4"},
    {"level5_enabled", OFF},
    {"level5_pattern", "1.1.1.1"},
    {"level5_font", ""},
    {"level5_size_pt", ""},
    {"level5_line_spacing_enabled", OFF},
    {"level5_line_spacing_mode", "固定（磅）"},
    {"level5_line_spacing_pt", ""},
    {"level5_first_indent_enabled", OFF},
    {"level5_first_indent_chars", ""},
    {"level5_bold", "允许加粗"},
    {"level5_alignment", ""},
    {"level5_outline_enabled", OFF},
    {"level5_outline_level", "5"},
    {"level6_enabled", OFF},
    {"level6_pattern", "1.1.1.1.1"},
    {"level6_font", ""},
    {"level6_size_pt", ""},
    {"level6_line_spacing_enabled", OFF},
    {"level6_line_spacing_mode", "固定（磅）"},
    {"level6_line_spacing_pt", ""},
    {"level6_first_indent_enabled", OFF},
    {"level6_first_indent_chars", ""},
    {"level6_bold", "允许加粗"},
    {"level6_alignment", ""},
    {"level6_outline_enabled", OFF},
    {"level6_outline_level", "6"},
    {"table_font_enabled", OFF},
    {"table_font", ""},
    {"table_size_enabled", OFF},
    {"table_size_pt", ""},
    {"table_line_spacing_enabled", OFF},
    {"table_line_spacing_mode", "固定（磅）"},
    {"table_line_spacing_pt", ""},
    {"table_paragraph_before_unit", "磅"},
    {"table_paragraph_before_pt", ""},
    {"table_paragraph_after_unit", "磅"},
    {"table_paragraph_after_pt", ""},
    {"table_color_black_enabled", OFF},
    {"table_normal_appearance_enabled", OFF},
    {"table_border_enabled", OFF},
    {"table_border_width_pt", ""},
    {"table_border_color_black", ON},
    {"table_border_single", ON},
    {"table_alignment_enabled", OFF},
    {"table_alignment", "居中"},
    {"table_left_indent_enabled", OFF},
    {"table_left_indent_value", ""},
    {"table_left_indent_unit", "cm"},
    {"table_text_alignment_enabled", OFF},
    {"table_text_alignment", "左对齐"},
    {"table_vertical_alignment_enabled", OFF},
    {"table_vertical_alignment", "上下居中"},
    {"table_first_indent_enabled", OFF},
    {"table_first_indent_value", ""},
    {"table_first_indent_unit", "字符"},
    {"no_color_enabled", OFF},
    {"special_symbol_enabled", OFF},
    {"forbidden_symbols", "×、★、→、■、●、№、△、◆、↑、※"},
    {"forbidden_objects_enabled", OFF},
    {"allow_textbox_objects", ON},
    {"picture_residual_enabled", OFF},
    {"picture_review_enabled", OFF},
    {"picture_color_black_enabled", OFF},
    {"picture_paragraph_alignment_enabled", OFF},
    {"picture_paragraph_alignment", "居中"},
    {"picture_paragraph_left_indent_enabled", OFF},
    {"picture_paragraph_left_indent_value", ""},
    {"picture_paragraph_left_indent_unit", "cm"},
    {"picture_paragraph_right_indent_enabled", OFF},
    {"picture_paragraph_right_indent_value", ""},
    {"picture_paragraph_right_indent_unit", "cm"},
    {"picture_paragraph_first_indent_enabled", OFF},
    {"picture_paragraph_first_indent_value", ""},
    {"picture_paragraph_first_indent_unit", "字符"},
    {"native_shape_format_enabled", OFF},
    {"native_shape_line_width_enabled", OFF},
    {"native_shape_line_width_pt", ""},
    {"textbox_font_enabled", OFF},
    {"textbox_font", ""},
    {"textbox_size_enabled", OFF},
    {"textbox_size_pt", ""},
    {"textbox_line_spacing_enabled", OFF},
    {"textbox_line_spacing_mode", "固定（磅）"},
    {"textbox_line_spacing_pt", ""},
    {"textbox_paragraph_before_unit", "磅"},
    {"textbox_paragraph_before_pt", ""},
    {"textbox_paragraph_after_unit", "磅"},
    {"textbox_paragraph_after_pt", ""},
    {"textbox_first_indent_enabled", OFF},
    {"textbox_first_indent_chars", ""},
    {"textbox_first_indent_unit", "字符"},
    {"textbox_alignment_enabled", OFF},
    {"textbox_alignment", ""},
    {"textbox_object_alignment_enabled", OFF},
    {"textbox_object_alignment", "居中"},
    {"textbox_object_alignment_reference", "页边距"},
    {"native_group_alignment_enabled", OFF},
    {"native_group_alignment", "居中"},
    {"native_group_alignment_reference", "页边距"},
    {"textbox_vertical_alignment_enabled", OFF},
    {"textbox_vertical_alignment", "上下居中"},
    {"hidden_content_enabled", OFF},
    {"no_hyperlinks_enabled", OFF},
    {"doc_properties_enabled", ON},
    {"comments_revisions_enabled", ON},
    {"sensitive_enabled", ON},
    {"sensitive_words", ""},
    {"location_enabled", OFF},
    {"allowed_locations", ""},
    {"project_residual_enabled", OFF},
    {"current_project_name", ""},
    {"allowed_project_names", ""},
    {"identity_risk_enabled", ON},
    {"custom_sensitive_terms", ""},
    {"current_section_name", ""},
    {"current_project_region", ""},
    {"project_residual_policy", "不检查"},
    {"header_footer_strategy", "不检查"},
    {"page_number_strategy", "不检查"},
    {"picture_graphic_strategy", "不检查"},
    {"appendix_page_range", ""},
    {"level1_paragraph_before_unit", "磅"},
    {"level1_paragraph_before_pt", ""},
    {"level1_paragraph_after_unit", "磅"},
    {"level1_paragraph_after_pt", ""},
    {"level2_paragraph_before_unit", "磅"},
    {"level2_paragraph_before_pt", ""},
    {"level2_paragraph_after_unit", "磅"},
    {"level2_paragraph_after_pt", ""},
    {"level3_paragraph_before_unit", "磅"},
    {"level3_paragraph_before_pt", ""},
    {"level3_paragraph_after_unit", "磅"},
    {"level3_paragraph_after_pt", ""},
    {"level4_paragraph_before_unit", "磅"},
    {"level4_paragraph_before_pt", ""},
    {"level4_paragraph_after_unit", "磅"},
    {"level4_paragraph_after_pt", ""},
    {"level5_paragraph_before_unit", "磅"},
    {"level5_paragraph_before_pt", ""},
    {"level5_paragraph_after_unit", "磅"},
    {"level5_paragraph_after_pt", ""},
    {"level6_paragraph_before_unit", "磅"},
    {"level6_paragraph_before_pt", ""},
    {"level6_paragraph_after_unit", "磅"},
    {"level6_paragraph_after_pt", ""},
};

static_assert(std::size(RULE_DEFAULTS) == 280);

struct BuiltDefaults {
  json::Value rules = json::Value::object();
  std::unordered_map<std::string_view, std::size_t> index;
};

const BuiltDefaults& built_defaults() {
  static const BuiltDefaults built = [] {
    BuiltDefaults b;
    std::size_t position = 0;
    for (const RuleDefault& entry : RULE_DEFAULTS) {
      const std::string key(entry.key);
      if (entry.is_switch) {
        b.rules[key] = entry.switch_on;
      } else {
        b.rules[key] = std::string(entry.text);
      }
      b.index.emplace(entry.key, position++);
    }
    return b;
  }();
  return built;
}

// The text form of a value: a string as it is, no value as the empty text, anything else as
// its display text.
std::string value_text(const json::Value& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return json::to_display_text(value);
}

std::string remove_point_units(std::string_view text) {
  std::string rest(text);
  for (std::string_view unit : {"磅", "pt", "PT"}) rest = text::replace_all(rest, unit, "");
  return rest;
}

// The first run of decimal digits, optionally followed by a point and more digits.
std::optional<double> first_number(std::string_view text) {
  static const regex::Regex number(R"(\d+(?:\.\d+)?)");
  const auto match = number.search(text);
  if (!match) return std::nullopt;
  const auto parsed = text::parse_float(match->group(0));
  if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
  return parsed;
}

std::string compact_number(double value) {
  const double whole = numbers::round_half_even(value, 0);
  if (std::fabs(value - whole) < 0.01) {
    if (whole == 0) return "0";
    return numbers::format_fixed(whole, 0);
  }
  std::string written = numbers::format_fixed(value, 2);
  if (written.find('.') != std::string::npos) {
    while (!written.empty() && written.back() == '0') written.pop_back();
    if (!written.empty() && written.back() == '.') written.pop_back();
  }
  return written;
}

// The first size name, in table order, that occurs anywhere in the text.
const FontSizeName* size_name_in(std::string_view text) {
  for (const FontSizeName& size : FONT_SIZE_MAP) {
    if (text::contains(text, size.name)) return &size;
  }
  return nullptr;
}

}  // namespace

std::span<const RuleDefault> default_rule_entries() { return RULE_DEFAULTS; }

const json::Value& DefaultRules::get() const { return built_defaults().rules; }

const json::Value& DefaultRules::operator[](std::string_view key) const {
  return built_defaults().rules.at(std::string(key));
}

bool DefaultRules::contains(std::string_view key) const {
  return built_defaults().index.count(key) != 0;
}

std::size_t DefaultRules::size() const { return std::size(RULE_DEFAULTS); }

std::optional<std::size_t> DefaultRules::index_of(std::string_view key) const {
  const auto& index = built_defaults().index;
  const auto found = index.find(key);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

std::span<const std::string_view> strategy_options(std::string_view key) {
  for (const StrategyOptions& options : RULE_STRATEGY_OPTIONS) {
    if (options.key == key) return options.values;
  }
  return {};
}

bool is_retired_rule_field(std::string_view key) {
  for (std::string_view retired : RETIRED_RULE_FIELDS) {
    if (retired == key) return true;
  }
  return false;
}

std::optional<std::string_view> size_name_by_pt(double points) {
  for (const SizeNameByPoints& entry : SIZE_NAME_BY_PT) {
    if (entry.points == points) return entry.name;
  }
  return std::nullopt;
}

bool rule_switch_on(const json::Value& value) {
  if (!json::truthy(value)) return false;
  const std::string lowered = text::lower(value_text(value));
  return lowered != "否" && lowered != "0" && lowered != "no" && lowered != "false";
}

std::string font_size_to_pt(const json::Value& value) {
  if (value.is_null()) return {};
  const std::string written = text::strip(value_text(value));
  if (written.empty()) return {};
  if (const FontSizeName* size = size_name_in(written)) return compact_number(size->points);
  const auto number = first_number(remove_point_units(written));
  if (!number) return {};
  return compact_number(*number);
}

std::string font_size_label(const json::Value& value) {
  if (value.is_null()) return {};
  const std::string written = text::strip(value_text(value));
  if (written.empty()) return {};
  if (const FontSizeName* size = size_name_in(written)) return std::string(size->name);
  const std::string points = font_size_to_pt(value);
  if (!points.empty()) {
    if (const auto number = text::parse_float(points)) {
      for (const FontSizeName& size : FONT_SIZE_MAP) {
        if (std::fabs(size.points - *number) < 0.01) return std::string(size.name);
      }
    }
    return points;
  }
  return text::strip(remove_point_units(written));
}

std::optional<int> outline_level_to_int(const json::Value& value) {
  if (!json::truthy(value)) return std::nullopt;
  const std::string written = text::strip(value_text(value));
  if (written.empty()) return std::nullopt;
  static const regex::Regex digits(R"(\d+)");
  if (const auto match = digits.search(written)) {
    const auto number = text::parse_int(match->group(0));
    if (number && *number >= 1 && *number <= 9) return static_cast<int>(*number);
    return std::nullopt;
  }
  for (const ChineseNumeral& numeral : CHINESE_NUM_MAP) {
    if (text::contains(written, numeral.numeral)) {
      if (numeral.value >= 1 && numeral.value <= 9) return numeral.value;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tessaly::rule_parser
