/*
 * Checks the table that describes the rule settings against the engine's default rules, so a
 * change to one without the other fails here. Early tests walk the whole table and compare its
 * order, default values, categories and flags, including the complete lists of keys that are not
 * editable or not read by the engine. Hand-written rows then pin label, category, treatment and
 * control path for selected keys. The last tests cover heading labels, lookup of unknown keys and
 * the check mode of a key.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/rules/rule_parser.h"
#include "ui_qt/services/rule_field_schema.h"

namespace tessaly {
namespace {

using rule_field_schema::RULE_FIELD_SCHEMA;
using rule_field_schema::RuleFieldSpec;
using rule_field_schema::schema_by_name;
using rule_parser::DEFAULT_RULES;

// Splits on the blank character alone and drops empty words, so a run of blanks or one at either
// end adds nothing: "a  b " gives a and b.
std::vector<std::string> split_blanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

TEST(RuleFieldSchema, OneRecordPerDefaultKeyInCanonicalOrder) {
  // Must stop the test rather than carry on: the loop takes its length from the defaults, and a
  // shorter table would be read past its end.
  ASSERT_EQ(RULE_FIELD_SCHEMA.size(), DEFAULT_RULES.size());
  std::size_t i = 0;
  for (const auto& [key, value] : DEFAULT_RULES->items()) {
    const RuleFieldSpec& spec = RULE_FIELD_SCHEMA[i++];
    EXPECT_EQ(spec.field_name, key);
    EXPECT_EQ(spec.default_value, value) << key;
    EXPECT_EQ(spec.save_load, "按完整规则字段读取并原值写入SQLite rules_json") << key;
    // The two flags are exact opposites: a record with both set or both clear fails.
    EXPECT_EQ(spec.roundtrip_when_hidden, !spec.user_editable) << key;
    EXPECT_FALSE(spec.chinese_meaning.empty()) << key;
    // Compares addresses, not contents: lookup must hand back the record inside the table itself,
    // and an equal copy would fail.
    EXPECT_EQ(&schema_by_name(key), &spec) << key;
  }
}

TEST(RuleFieldSchema, EveryRecordHasAKnownCategoryAndTreatment) {
  const std::set<std::string> categories(std::begin(rule_field_schema::RULE_CATEGORIES),
                                         std::end(rule_field_schema::RULE_CATEGORIES));
  const std::set<std::string> treatments = {"内部兼容字段",   "后台默认能力",   "派生字段",
                                            "组合控件的一部分", "高级或条件控件", "常用可见控件"};
  // Gathers the categories met in the table, so the final comparison also fails for a known
  // category without a single record.
  std::set<std::string> used;
  for (const RuleFieldSpec& spec : RULE_FIELD_SCHEMA) {
    EXPECT_EQ(categories.count(spec.category), 1u) << spec.field_name;
    EXPECT_EQ(treatments.count(spec.processing_type), 1u) << spec.field_name;
    used.insert(spec.category);
  }
  // Every category of the rule page has settings to show.
  EXPECT_EQ(used, categories);
}

TEST(RuleFieldSchema, NotEditableKeysInCanonicalOrder) {
  // The adjacent literals join into one text, so each line but the last needs its closing blank;
  // without it two names would merge into one word. Vectors compare element by element, so a right
  // name in the wrong place fails too.
  const std::vector<std::string> expected = split_blanks(
      "margin_range_enabled margin_min_cm margin_max_cm body_line_spacing_multiple_enabled "
      "body_line_spacing_multiple body_char_spacing_forbidden body_character_spacing_pt "
      "body_character_scale_percent body_character_position_pt "
      "body_paragraph_spacing_zero_enabled character_standard_enabled body_punctuation_mode "
      "body_fullwidth_halfwidth_mode body_serial_mode body_outline_body_level_enabled "
      "level1_line_spacing_enabled level1_first_indent_enabled level1_no_indent "
      "level1_outline_enabled level2_line_spacing_enabled level2_first_indent_enabled "
      "level2_outline_enabled level3_line_spacing_enabled level3_first_indent_enabled "
      "level3_outline_enabled level4_line_spacing_enabled level4_first_indent_enabled "
      "level4_outline_enabled level5_line_spacing_enabled level5_first_indent_enabled "
      "level5_outline_enabled level6_line_spacing_enabled level6_first_indent_enabled "
      "level6_outline_enabled table_border_color_black table_border_single "
      "allow_textbox_objects sensitive_words location_enabled allowed_locations "
      "allowed_project_names identity_risk_enabled current_section_name "
      "project_residual_policy header_footer_strategy page_number_strategy "
      "picture_graphic_strategy appendix_page_range");
  std::vector<std::string> hidden;
  for (const RuleFieldSpec& spec : RULE_FIELD_SCHEMA) {
    if (!spec.user_editable) hidden.push_back(spec.field_name);
  }
  EXPECT_EQ(hidden, expected);
}

// Looks at the engine_used flag only; the engine itself is not run. The list holds
// body_outline_body_level_enabled plus three switches for each of six heading levels, 1 + 6 * 3 =
// 19 keys. All are also in the not-editable list above, but level1_no_indent is there and not
// here, so hidden does not imply dormant.
TEST(RuleFieldSchema, EngineReadsEveryKeyButTheDormantOnes) {
  std::vector<std::string> dormant;
  for (const RuleFieldSpec& spec : RULE_FIELD_SCHEMA) {
    if (!spec.engine_used) dormant.push_back(spec.field_name);
  }
  const std::vector<std::string> expected = split_blanks(
      "body_outline_body_level_enabled "
      "level1_line_spacing_enabled level1_first_indent_enabled level1_outline_enabled "
      "level2_line_spacing_enabled level2_first_indent_enabled level2_outline_enabled "
      "level3_line_spacing_enabled level3_first_indent_enabled level3_outline_enabled "
      "level4_line_spacing_enabled level4_first_indent_enabled level4_outline_enabled "
      "level5_line_spacing_enabled level5_first_indent_enabled level5_outline_enabled "
      "level6_line_spacing_enabled level6_first_indent_enabled level6_outline_enabled");
  EXPECT_EQ(dormant, expected);
}

struct FieldCase {
  const char* key;
  // Not unique: body_character_spacing_enabled and body_char_spacing_forbidden carry the same
  // text, so a label cannot serve as a key.
  const char* meaning;
  const char* category;
  const char* processing_type;
  // Has three forms: rule_settings, category and key for an editable setting;
  // rule_settings.heading, level and key for an editable heading setting, as in
  // rule_settings.heading.level3.level3_size_pt; and rule_state.rules[key] for a setting that is
  // not editable.
  const char* control_key;
};

// Keys whose treatment is easy to get wrong: prefix rules with exceptions, heading meanings, shared
// labels, hidden compatibility keys and the two sample-key spellings of the heading levels.
const FieldCase FIELD_CASES[] = {
    {"heading_normal_appearance_enabled", "检查全文异常文字样式", "文字与段落", "常用可见控件",
     "rule_settings.文字与段落.heading_normal_appearance_enabled"},
    {"heading_style_forbidden_enabled", "禁止Word内置标题样式", "标题与编号", "高级或条件控件",
     "rule_settings.标题与编号.heading_style_forbidden_enabled"},
    {"table_paragraph_before_pt", "表格段前间距", "表格与图形", "高级或条件控件",
     "rule_settings.表格与图形.table_paragraph_before_pt"},
    {"table_font", "表格字体", "表格与图形", "组合控件的一部分",
     "rule_settings.表格与图形.table_font"},
    {"page_line_scope_start", "每页行数起始页", "页面与结构", "高级或条件控件",
     "rule_settings.页面与结构.page_line_scope_start"},
    {"no_page_number_enabled", "不允许页码", "页面与结构", "常用可见控件",
     "rule_settings.页面与结构.no_page_number_enabled"},
    {"custom_sensitive_terms", "其他敏感词（可选补充）", "内容与匿名", "高级或条件控件",
     "rule_settings.内容与匿名.custom_sensitive_terms"},
    {"body_character_spacing_enabled", "字符间距必须为标准", "文字与段落", "常用可见控件",
     "rule_settings.文字与段落.body_character_spacing_enabled"},
    {"body_char_spacing_forbidden", "字符间距必须为标准", "文字与段落", "派生字段",
     "rule_state.rules[body_char_spacing_forbidden]"},
    {"location_enabled", "检查项目地区以外的地名（兼容）", "内容与匿名", "内部兼容字段",
     "rule_state.rules[location_enabled]"},
    {"sensitive_words", "自定义敏感词（兼容）", "内容与匿名", "内部兼容字段",
     "rule_state.rules[sensitive_words]"},
    {"table_border_single", "表格边框单实线固定值", "表格与图形", "后台默认能力",
     "rule_state.rules[table_border_single]"},
    {"header_footer_strategy", "页眉页脚策略", "页面与结构", "派生字段",
     "rule_state.rules[header_footer_strategy]"},
    {"appendix_page_range", "附表或附件页码范围", "表格与图形", "派生字段",
     "rule_state.rules[appendix_page_range]"},
    {"forbidden_symbols", "禁止特殊符号列表", "文字与段落", "高级或条件控件",
     "rule_settings.文字与段落.forbidden_symbols"},
    {"hidden_content_enabled", "隐藏内容", "文件与提交", "常用可见控件",
     "rule_settings.文件与提交.hidden_content_enabled"},
    {"paper_size", "纸张大小", "页面与结构", "高级或条件控件",
     "rule_settings.页面与结构.paper_size"},
    {"page_orientation_mode", "纸张方向", "页面与结构", "组合控件的一部分",
     "rule_settings.页面与结构.page_orientation_mode"},
    {"textbox_vertical_alignment", "框内文字垂直对齐", "表格与图形", "组合控件的一部分",
     "rule_settings.表格与图形.textbox_vertical_alignment"},
    {"level1_number_pattern", "1级标题编号格式", "标题与编号", "高级或条件控件",
     "rule_settings.heading.level1.level1_number_pattern"},
    {"level4_pattern", "4级标题编号格式", "标题与编号", "高级或条件控件",
     "rule_settings.heading.level4.level4_pattern"},
    {"level3_size_pt", "3级标题字号", "标题与编号", "组合控件的一部分",
     "rule_settings.heading.level3.level3_size_pt"},
    {"level2_enabled", "2级标题启用", "标题与编号", "常用可见控件",
     "rule_settings.heading.level2.level2_enabled"},
    {"level5_outline_level", "5级标题Word大纲级别", "标题与编号", "组合控件的一部分",
     "rule_settings.heading.level5.level5_outline_level"},
    {"level1_no_indent", "1级标题不缩进兼容值", "标题与编号", "内部兼容字段",
     "rule_state.rules[level1_no_indent]"},
    {"level6_first_indent_chars", "6级标题首行缩进（字符）", "标题与编号", "高级或条件控件",
     "rule_settings.heading.level6.level6_first_indent_chars"},
    {"level6_paragraph_after_pt", "6级标题段后间距", "标题与编号", "高级或条件控件",
     "rule_settings.heading.level6.level6_paragraph_after_pt"},
};

TEST(RuleFieldSchema, FieldTreatment) {
  for (const FieldCase& c : FIELD_CASES) {
    SCOPED_TRACE(c.key);
    const RuleFieldSpec& spec = schema_by_name(c.key);
    EXPECT_EQ(spec.chinese_meaning, c.meaning);
    EXPECT_EQ(spec.category, c.category);
    EXPECT_EQ(spec.processing_type, c.processing_type);
    EXPECT_EQ(spec.control_key, c.control_key);
    // Editability has no column of its own and follows from the path: table_font starts with
    // rule_settings. and must be editable, sensitive_words starts with rule_state. and must not
    // be.
    EXPECT_EQ(spec.user_editable, std::string(c.control_key).starts_with("rule_settings."));
  }
}

TEST(RuleFieldSchema, EveryHeadingLevelKeyIsLabelledWithItsLevel) {
  int headings = 0;
  for (const RuleFieldSpec& spec : RULE_FIELD_SCHEMA) {
    if (!spec.field_name.starts_with("level")) continue;
    ++headings;
    // The level digit is the character at index 5, right after the five letters of "level":
    // level3_size_pt gives 3, so its label must start with 3级标题.
    EXPECT_TRUE(spec.chinese_meaning.starts_with(spec.field_name.substr(5, 1) + "级标题"))
        << spec.field_name;
    EXPECT_EQ(spec.category, "标题与编号") << spec.field_name;
  }
  // Without a fixed count the loop would pass on a table with no level keys at all. Adding or
  // removing such a key means changing this number too.
  EXPECT_EQ(headings, 103);
}

TEST(RuleFieldSchema, LookupOfAKeyOutsideTheRuleSetFails) {
  // Lookup is exact, with no trimming or case folding: a capital letter or a trailing blank makes
  // an unknown key. The empty string and a seventh heading level also throw instead of giving a
  // fallback record.
  for (const char* key : {"toc_strategy", "", "Paper_enabled", "paper_enabled ", "level7_enabled"}) {
    EXPECT_THROW(schema_by_name(key), errors::KeyError) << key;
  }
}

TEST(RuleFieldSchema, CheckModes) {
  // Neither prefix nor suffix decides the mode: the three picture_ keys give three different
  // modes, and toc_strategy differs from the other _strategy keys. toc_strategy has no record in
  // the schema, as the lookup test shows, yet it gets 自动检查 here and not an error.
  const std::map<std::string, std::string> cases = {
      {"header_footer_strategy", "条件自动"},   {"page_number_strategy", "条件自动"},
      {"picture_graphic_strategy", "条件自动"}, {"appendix_page_range", "条件自动"},
      {"forbidden_objects_enabled", "条件自动"}, {"native_shape_format_enabled", "条件自动"},
      {"picture_review_enabled", "人工确认"},   {"picture_residual_enabled", "自动检查"},
      {"paper_enabled", "自动检查"},            {"toc_strategy", "自动检查"},
  };
  for (const auto& [key, mode] : cases) EXPECT_EQ(rule_field_schema::check_mode_for(key), mode) << key;
}

}  // namespace
}  // namespace tessaly
