#include "ui_qt/services/rule_field_schema.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

#include "engine/base/errors.h"
#include "engine/rules/rule_parser.h"

namespace tessaly::rule_field_schema {

namespace {

struct KeyMeaning {
  std::string_view key;
  std::string_view meaning;
};

// Meaning of the rest of a heading-level key (the key after "levelN_"), shown after "N级标题".
constexpr KeyMeaning HEADING_REST_MEANINGS[] = {
    {"enabled", "启用"},
    {"number_pattern", "编号格式"},
    {"pattern", "编号格式"},
    {"font", "字体"},
    {"size_pt", "字号"},
    {"line_spacing_enabled", "行距兼容开关"},
    {"line_spacing_mode", "行距模式"},
    {"line_spacing_pt", "行距数值"},
    {"first_indent_enabled", "首行缩进兼容开关"},
    {"first_indent_chars", "首行缩进（字符）"},
    {"bold", "加粗"},
    {"alignment", "对齐方式"},
    {"no_indent", "不缩进兼容值"},
    {"outline_enabled", "大纲级别兼容开关"},
    {"outline_level", "Word大纲级别"},
    {"paragraph_before_unit", "段前单位"},
    {"paragraph_before_pt", "段前间距"},
    {"paragraph_after_unit", "段后单位"},
    {"paragraph_after_pt", "段后间距"},
};

// Meaning of every key that does not belong to a heading level, in canonical order.
constexpr KeyMeaning FIELD_MEANINGS[] = {
    {"paper_enabled", "检查纸张大小"},
    {"paper_size", "纸张大小"},
    {"page_orientation_portrait_enabled", "检查纸张方向"},
    {"page_orientation_mode", "纸张方向"},
    {"margin_enabled", "检查四边页边距"},
    {"margin_top_cm", "上边距（cm）"},
    {"margin_bottom_cm", "下边距（cm）"},
    {"margin_left_cm", "左边距（cm）"},
    {"margin_right_cm", "右边距（cm）"},
    {"margin_range_enabled", "检查页边距范围"},
    {"margin_min_cm", "页边距最小值（cm）"},
    {"margin_max_cm", "页边距最大值（cm）"},
    {"page_count_enabled", "检查总页数"},
    {"page_count_compare", "总页数比较方式"},
    {"page_count_value", "总页数目标值"},
    {"page_count_min", "总页数最小值"},
    {"page_count_max", "总页数最大值"},
    {"page_line_count_enabled", "每页行数"},
    {"page_line_count_compare", "每页行数比较方式"},
    {"page_line_count_value", "每页行数目标值"},
    {"page_line_count_min", "每页行数最小值"},
    {"page_line_count_max", "每页行数最大值"},
    {"page_line_scope_start", "每页行数起始页"},
    {"page_line_scope_end", "每页行数结束页"},
    {"no_header_enabled", "不允许页眉"},
    {"no_footer_enabled", "不允许页脚"},
    {"no_page_number_enabled", "不允许页码"},
    {"body_font_enabled", "检查正文字体"},
    {"body_font", "正文字体"},
    {"body_size_enabled", "检查正文字号"},
    {"body_size_pt", "正文字号"},
    {"body_line_spacing_enabled", "检查正文行距"},
    {"body_line_spacing_mode", "正文行距方式"},
    {"body_line_spacing_pt", "正文行距数值"},
    {"body_line_spacing_multiple_enabled", "检查正文倍数行距"},
    {"body_line_spacing_multiple", "正文倍数行距数值"},
    {"body_bold_forbidden", "正文禁止加粗"},
    {"body_italic_forbidden", "正文禁止倾斜"},
    {"body_underline_forbidden", "正文禁止下划线"},
    {"body_char_spacing_forbidden", "字符间距必须为标准"},
    {"body_character_spacing_enabled", "字符间距必须为标准"},
    {"body_character_spacing_pt", "正文字符间距（pt）"},
    {"body_character_scale_enabled", "字符缩放必须为100%"},
    {"body_character_scale_percent", "正文字符缩放（%）"},
    {"body_character_position_enabled", "字符位置必须为标准"},
    {"body_character_position_pt", "正文字符位置（pt）"},
    {"body_paragraph_spacing_zero_enabled", "正文段前段后为0"},
    {"body_paragraph_before_enabled", "检查正文段前间距"},
    {"body_paragraph_before_unit", "正文段前单位"},
    {"body_paragraph_before_pt", "正文段前间距（pt）"},
    {"body_paragraph_after_enabled", "检查正文段后间距"},
    {"body_paragraph_after_unit", "正文段后单位"},
    {"body_paragraph_after_pt", "正文段后间距（pt）"},
    {"body_color_black_enabled", "正文仅允许黑色文字"},
    {"body_alignment_enabled", "检查正文对齐方式"},
    {"body_alignment", "正文对齐方式"},
    {"body_first_indent_enabled", "检查正文首行缩进"},
    {"body_first_indent_unit", "正文缩进单位"},
    {"body_first_indent_chars", "正文首行缩进（字符）"},
    {"body_no_spaces_enabled", "检查连续空格"},
    {"body_no_tabs_enabled", "检查制表符"},
    {"character_standard_enabled", "字符规范"},
    {"body_punctuation_enabled", "仅允许中文标点"},
    {"body_punctuation_mode", "标点检查模式"},
    {"body_fullwidth_halfwidth_enabled", "检查全角与半角字符"},
    {"body_fullwidth_halfwidth_mode", "全角/半角检查模式"},
    {"body_invisible_chars_enabled", "检查不可见字符与异常空白"},
    {"body_highlight_forbidden", "正文禁止突出显示"},
    {"body_shading_forbidden", "正文禁止底纹"},
    {"body_emphasis_forbidden", "正文禁止着重号"},
    {"body_strike_forbidden", "正文禁止删除线"},
    {"body_no_manual_breaks_enabled", "检查手动换行、分页符和分节符"},
    {"body_serial_enabled", "检查正文序号"},
    {"body_serial_mode", "正文序号模式"},
    {"body_serial_allowed", "不允许出现的正文序号格式"},
    {"no_empty_paragraphs_enabled", "检查多余空行和空段落"},
    {"body_outline_body_level_enabled", "正文大纲级别兼容值"},
    {"heading_numbering_hierarchy_enabled", "检查标题编号与层级"},
    {"heading_single_child_review_enabled", "仅有一个子标题时提醒"},
    {"heading_style_forbidden_enabled", "禁止Word内置标题样式"},
    {"heading_auto_numbering_required_enabled", "标题必须使用Word自动编号"},
    {"heading_normal_appearance_enabled", "检查全文异常文字样式"},
    {"table_font_enabled", "检查表格字体"},
    {"table_font", "表格字体"},
    {"table_size_enabled", "检查表格字号"},
    {"table_size_pt", "表格字号"},
    {"table_line_spacing_enabled", "检查表格行距"},
    {"table_line_spacing_mode", "表格行距模式"},
    {"table_line_spacing_pt", "表格行距数值"},
    {"table_paragraph_before_unit", "表格段前单位"},
    {"table_paragraph_before_pt", "表格段前间距"},
    {"table_paragraph_after_unit", "表格段后单位"},
    {"table_paragraph_after_pt", "表格段后间距"},
    {"table_color_black_enabled", "表格文字仅允许黑色"},
    {"table_normal_appearance_enabled", "表格文字常规外观"},
    {"table_border_enabled", "检查表格边框"},
    {"table_border_width_pt", "表格边框线宽（pt）"},
    {"table_border_color_black", "表格边框黑色固定值"},
    {"table_border_single", "表格边框单实线固定值"},
    {"table_alignment_enabled", "检查表格整体水平对齐"},
    {"table_alignment", "表格整体水平对齐"},
    {"table_left_indent_enabled", "检查表格整体左缩进"},
    {"table_left_indent_value", "表格整体左缩进数值"},
    {"table_left_indent_unit", "表格整体左缩进单位"},
    {"table_text_alignment_enabled", "检查表内文字水平对齐"},
    {"table_text_alignment", "表内文字水平对齐"},
    {"table_vertical_alignment_enabled", "检查表内文字垂直对齐"},
    {"table_vertical_alignment", "表内文字垂直对齐"},
    {"table_first_indent_enabled", "检查表内文字首行缩进"},
    {"table_first_indent_value", "表内文字首行缩进数值"},
    {"table_first_indent_unit", "表内文字首行缩进单位"},
    {"no_color_enabled", "检查全文非黑色内容"},
    {"special_symbol_enabled", "检查禁止特殊符号"},
    {"forbidden_symbols", "禁止特殊符号列表"},
    {"forbidden_objects_enabled", "Word原生图形不得出现"},
    {"allow_textbox_objects", "允许文本框对象"},
    {"picture_residual_enabled", "图片不得出现"},
    {"picture_review_enabled", "允许图片并定位人工复核"},
    {"picture_color_black_enabled", "检查图片颜色"},
    {"picture_paragraph_alignment_enabled", "检查图片段落水平对齐"},
    {"picture_paragraph_alignment", "图片段落水平对齐"},
    {"picture_paragraph_left_indent_enabled", "检查图片段落左缩进"},
    {"picture_paragraph_left_indent_value", "图片段落左缩进数值"},
    {"picture_paragraph_left_indent_unit", "图片段落左缩进单位"},
    {"picture_paragraph_right_indent_enabled", "检查图片段落右缩进"},
    {"picture_paragraph_right_indent_value", "图片段落右缩进数值"},
    {"picture_paragraph_right_indent_unit", "图片段落右缩进单位"},
    {"picture_paragraph_first_indent_enabled", "检查图片段落首行缩进"},
    {"picture_paragraph_first_indent_value", "图片段落首行缩进数值"},
    {"picture_paragraph_first_indent_unit", "图片段落首行缩进单位"},
    {"native_shape_format_enabled", "检查Word原生对象格式"},
    {"native_shape_line_width_enabled", "检查Word原生对象线宽"},
    {"native_shape_line_width_pt", "Word原生对象线宽（pt）"},
    {"textbox_font_enabled", "检查对象文字字体"},
    {"textbox_font", "对象文字字体"},
    {"textbox_size_enabled", "检查对象文字字号"},
    {"textbox_size_pt", "对象文字字号"},
    {"textbox_line_spacing_enabled", "检查对象文字行距"},
    {"textbox_line_spacing_mode", "对象文字行距模式"},
    {"textbox_line_spacing_pt", "对象文字行距数值"},
    {"textbox_paragraph_before_unit", "对象文字段前单位"},
    {"textbox_paragraph_before_pt", "对象文字段前间距"},
    {"textbox_paragraph_after_unit", "对象文字段后单位"},
    {"textbox_paragraph_after_pt", "对象文字段后间距"},
    {"textbox_first_indent_enabled", "检查对象文字首行缩进"},
    {"textbox_first_indent_chars", "对象文字首行缩进（字符）"},
    {"textbox_first_indent_unit", "对象文字首行缩进单位"},
    {"textbox_alignment_enabled", "检查对象文字对齐方式"},
    {"textbox_alignment", "对象文字对齐方式"},
    {"textbox_object_alignment_enabled", "检查文本框对象水平对齐"},
    {"textbox_object_alignment", "文本框对象水平对齐"},
    {"textbox_object_alignment_reference", "文本框对象对齐参照"},
    {"native_group_alignment_enabled", "检查组合图形整体水平位置"},
    {"native_group_alignment", "组合图形整体水平位置"},
    {"native_group_alignment_reference", "组合图形整体对齐参照"},
    {"textbox_vertical_alignment_enabled", "检查框内文字垂直对齐"},
    {"textbox_vertical_alignment", "框内文字垂直对齐"},
    {"hidden_content_enabled", "隐藏内容"},
    {"no_hyperlinks_enabled", "超链接"},
    {"doc_properties_enabled", "文档属性与作者信息"},
    {"comments_revisions_enabled", "批注与修订痕迹"},
    {"sensitive_enabled", "检查身份信息与联系方式"},
    {"sensitive_words", "自定义敏感词（兼容）"},
    {"location_enabled", "检查项目地区以外的地名（兼容）"},
    {"allowed_locations", "项目地区（兼容）"},
    {"project_residual_enabled", "检查工程名称与地名残留"},
    {"current_project_name", "本工程名称（白名单）"},
    {"allowed_project_names", "工程名称白名单（兼容）"},
    {"identity_risk_enabled", "身份信息风险总开关"},
    {"custom_sensitive_terms", "其他敏感词（可选补充）"},
    {"current_section_name", "本标段名称"},
    {"current_project_region", "允许出现的地名（白名单）"},
    {"project_residual_policy", "项目与地域残留策略"},
    {"header_footer_strategy", "页眉页脚策略"},
    {"page_number_strategy", "页码策略"},
    {"picture_graphic_strategy", "图片与图形策略"},
    {"appendix_page_range", "附表或附件页码范围"},
};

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

bool starts_with_any(std::string_view key, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [key](std::string_view prefix) { return key.starts_with(prefix); });
}

bool is_one_of(std::string_view key, std::initializer_list<std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A key of a heading level: "level", the level digit, "_" and the rest.
bool is_heading_level_key(std::string_view key) { return key.starts_with("level"); }

std::string_view lookup_meaning(std::span<const KeyMeaning> table, std::string_view key) {
  for (const KeyMeaning& entry : table) {
    if (entry.key == key) return entry.meaning;
  }
  throw errors::KeyError("no meaning for rule key " + std::string(key));
}

std::string meaning(std::string_view key) {
  if (is_heading_level_key(key)) {
    return std::string(key.substr(5, 1)) + "级标题" +
           std::string(lookup_meaning(HEADING_REST_MEANINGS, key.substr(7)));
  }
  return std::string(lookup_meaning(FIELD_MEANINGS, key));
}

std::string_view category(std::string_view key) {
  if (key == "heading_normal_appearance_enabled") return CATEGORY_TEXT;
  if (starts_with_any(key, {"level", "heading_"})) return CATEGORY_HEADING;
  if (is_one_of(key, {"no_header_enabled", "no_footer_enabled", "no_page_number_enabled",
                      "header_footer_strategy", "page_number_strategy"}) ||
      starts_with_any(key, {"table_", "page_count", "page_line"})) {
    return key.starts_with("table_") ? CATEGORY_TABLE_GRAPHIC : CATEGORY_PAGE;
  }
  if (starts_with_any(key, {"picture_", "native_shape_", "native_group_", "textbox_"}) ||
      is_one_of(key, {"appendix_page_range", "allow_textbox_objects", "picture_graphic_strategy",
                      "forbidden_objects_enabled"})) {
    return CATEGORY_TABLE_GRAPHIC;
  }
  if (is_one_of(key, {"no_color_enabled", "forbidden_symbols", "special_symbol_enabled"})) {
    return CATEGORY_TEXT;
  }
  if (is_one_of(key, {"no_hyperlinks_enabled", "doc_properties_enabled", "hidden_content_enabled",
                      "comments_revisions_enabled"})) {
    return CATEGORY_SUBMISSION;
  }
  if (is_one_of(key, {"sensitive_words", "location_enabled", "allowed_locations",
                      "sensitive_enabled", "current_project_name", "current_section_name",
                      "allowed_project_names", "identity_risk_enabled", "current_project_region",
                      "custom_sensitive_terms", "project_residual_policy",
                      "project_residual_enabled"})) {
    return CATEGORY_CONTENT;
  }
  if (starts_with_any(key, {"paper_", "page_orientation", "margin_"})) return CATEGORY_PAGE;
  return CATEGORY_TEXT;
}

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
    return "rule_settings.heading.level" + std::string(key.substr(5, 1)) + "." + name;
  }
  return "rule_settings." + std::string(key_category) + "." + name;
}

struct BuiltSchema {
  std::vector<RuleFieldSpec> specs;
  std::unordered_map<std::string_view, std::size_t> index;
};

BuiltSchema build_schema() {
  BuiltSchema built;
  const json::Value& defaults = *rule_parser::DEFAULT_RULES;
  built.specs.reserve(defaults.size());
  for (const auto& [key, default_value] : defaults.items()) {
    const bool editable = !in_field_set(INTERNAL_COMPATIBILITY_FIELDS, key) &&
                          !in_field_set(BACKEND_FIXED_FIELDS, key) &&
                          !in_field_set(UI_HIDDEN_DERIVED_FIELDS, key);
    const std::string_view key_category = category(key);
    RuleFieldSpec spec;
    spec.field_name = key;
    spec.chinese_meaning = meaning(key);
    spec.category = std::string(key_category);
    spec.engine_used = !in_field_set(ENGINE_DORMANT_FIELDS, key);
    spec.processing_type = std::string(processing_type(key, default_value));
    spec.control_key = control_key(key, key_category, editable);
    spec.default_value = default_value;
    spec.save_load = std::string(SAVE_LOAD_TEXT);
    spec.user_editable = editable;
    spec.roundtrip_when_hidden = !editable;
    built.specs.push_back(std::move(spec));
  }
  // The map's keys view the records' own names, which the vector keeps in place from here on.
  for (std::size_t i = 0; i < built.specs.size(); ++i) {
    built.index.emplace(built.specs[i].field_name, i);
  }
  return built;
}

const BuiltSchema& built_schema() {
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
  if (found == built.index.end()) throw errors::KeyError(std::string(key));
  return built.specs[found->second];
}

std::string check_mode_for(std::string_view key) {
  for (const CheckModeOverride& entry : CHECK_MODE_OVERRIDES) {
    if (entry.key == key) return std::string(entry.mode);
  }
  return std::string(CHECK_MODE_AUTOMATIC);
}

}  // namespace tessaly::rule_field_schema
