/*
 * Pins down the built-in rule set and the text-reading helpers of the rule parser. The first three
 * tests read DEFAULT_RULES: one walks it against a hand-written table of keys to fix their order,
 * the next fixes which values are booleans and which start on, and the third fixes the non-empty
 * text defaults. The remaining tests feed literal tables of inputs to the strategy, font size,
 * switch and outline level lookups. No test changes shared state, so they can run in any order,
 * but a new or removed rule usually has to be reflected in several of the totals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/rules/rule_parser.h"

namespace tessaly {
namespace {

using json::Value;
using rule_parser::DEFAULT_RULES;

// Collects the keys in the order the document itself iterates them, which is the order under test.
// A container that sorted its keys would fail at position 0: the table expects paper_enabled
// there, while allow_textbox_objects comes first alphabetically.
std::vector<std::string> key_order() {
  std::vector<std::string> keys;
  for (auto it = DEFAULT_RULES->begin(); it != DEFAULT_RULES->end(); ++it) keys.push_back(it.key());
  return keys;
}

// The families of the rule set in canonical order, each a run of consecutive keys.
struct Family {
  // Used only in failure messages, so its wording can change without affecting a result.
  const char* name;
  // Repeats by hand how many keys the string holds, so that a slip in the string shows up as a
  // mismatch instead of shifting the positions of later families.
  std::size_t count;
  const char* keys;  // separated by blanks
};

// Row order and key order both matter, since the test reads the rows as one continuous list.
// Adjacent literals are joined without a separator, so each piece has to end in a blank: without
// it, the last key of one line and the first of the next would fuse into a single unknown key. The
// counts add up to 280, and a key added here needs its row's count raised too.
const Family FAMILIES[] = {
      {"Paper and orientation", 4,
         "paper_enabled paper_size page_orientation_portrait_enabled "
         "page_orientation_mode "},
      {"Margins", 8,
         "margin_enabled margin_top_cm margin_bottom_cm margin_left_cm margin_right_cm "
         "margin_range_enabled margin_min_cm margin_max_cm "},
      {"Page count", 5,
         "page_count_enabled page_count_compare page_count_value page_count_min "
         "page_count_max "},
      {"Lines per page", 7,
         "page_line_count_enabled page_line_count_compare page_line_count_value "
         "page_line_count_min page_line_count_max page_line_scope_start "
         "page_line_scope_end "},
      {"Header, footer and page number switches", 3,
         "no_header_enabled no_footer_enabled no_page_number_enabled "},
      {"Body font and size", 4,
         "body_font_enabled body_font body_size_enabled body_size_pt "},
      {"Body line spacing", 5,
         "body_line_spacing_enabled body_line_spacing_mode body_line_spacing_pt "
         "body_line_spacing_multiple_enabled body_line_spacing_multiple "},
      {"Body character formatting", 10,
         "body_bold_forbidden body_italic_forbidden body_underline_forbidden "
         "body_char_spacing_forbidden body_character_spacing_enabled "
         "body_character_spacing_pt body_character_scale_enabled "
         "body_character_scale_percent body_character_position_enabled "
         "body_character_position_pt "},
      {"Body paragraph spacing", 7,
         "body_paragraph_spacing_zero_enabled body_paragraph_before_enabled "
         "body_paragraph_before_unit body_paragraph_before_pt "
         "body_paragraph_after_enabled body_paragraph_after_unit body_paragraph_after_pt "},
      {"Body colour, alignment and first-line indent", 6,
         "body_color_black_enabled body_alignment_enabled body_alignment "
         "body_first_indent_enabled body_first_indent_unit body_first_indent_chars "},
      {"Character standard", 8,
         "body_no_spaces_enabled body_no_tabs_enabled character_standard_enabled "
         "body_punctuation_enabled body_punctuation_mode body_fullwidth_halfwidth_enabled "
         "body_fullwidth_halfwidth_mode body_invisible_chars_enabled "},
      {"Body appearance and breaks", 5,
         "body_highlight_forbidden body_shading_forbidden body_emphasis_forbidden "
         "body_strike_forbidden body_no_manual_breaks_enabled "},
      {"Body serial numbers, empty paragraphs and outline level", 5,
         "body_serial_enabled body_serial_mode body_serial_allowed "
         "no_empty_paragraphs_enabled body_outline_body_level_enabled "},
      {"Heading checks", 5,
         "heading_numbering_hierarchy_enabled heading_single_child_review_enabled "
         "heading_style_forbidden_enabled heading_auto_numbering_required_enabled "
         "heading_normal_appearance_enabled "},
      {"Heading level 1", 14,
         "level1_enabled level1_number_pattern level1_font level1_size_pt "
         "level1_line_spacing_enabled level1_line_spacing_mode level1_line_spacing_pt "
         "level1_first_indent_enabled level1_first_indent_chars level1_bold "
         "level1_alignment level1_no_indent level1_outline_enabled level1_outline_level "},
      {"Heading levels 2 to 6", 65,
         "level2_enabled level2_pattern level2_font level2_size_pt "
         "level2_line_spacing_enabled level2_line_spacing_mode level2_line_spacing_pt "
         "level2_first_indent_enabled level2_first_indent_chars level2_bold "
         "level2_alignment level2_outline_enabled level2_outline_level level3_enabled "
         "level3_pattern level3_font level3_size_pt level3_line_spacing_enabled "
         "level3_line_spacing_mode level3_line_spacing_pt level3_first_indent_enabled "
         "level3_first_indent_chars level3_bold level3_alignment level3_outline_enabled "
         "level3_outline_level level4_enabled level4_pattern level4_font level4_size_pt "
         "level4_line_spacing_enabled level4_line_spacing_mode level4_line_spacing_pt "
         "level4_first_indent_enabled level4_first_indent_chars level4_bold "
         "level4_alignment level4_outline_enabled level4_outline_level level5_enabled "
         "level5_pattern level5_font level5_size_pt level5_line_spacing_enabled "
         "level5_line_spacing_mode level5_line_spacing_pt level5_first_indent_enabled "
         "level5_first_indent_chars level5_bold level5_alignment level5_outline_enabled "
         "level5_outline_level level6_enabled level6_pattern level6_font level6_size_pt "
         "level6_line_spacing_enabled level6_line_spacing_mode level6_line_spacing_pt "
         "level6_first_indent_enabled level6_first_indent_chars level6_bold "
         "level6_alignment level6_outline_enabled level6_outline_level "},
      {"Tables", 29,
         "table_font_enabled table_font table_size_enabled table_size_pt "
         "table_line_spacing_enabled table_line_spacing_mode table_line_spacing_pt "
         "table_paragraph_before_unit table_paragraph_before_pt "
         "table_paragraph_after_unit table_paragraph_after_pt table_color_black_enabled "
         "table_normal_appearance_enabled table_border_enabled table_border_width_pt "
         "table_border_color_black table_border_single table_alignment_enabled "
         "table_alignment table_left_indent_enabled table_left_indent_value "
         "table_left_indent_unit table_text_alignment_enabled table_text_alignment "
         "table_vertical_alignment_enabled table_vertical_alignment "
         "table_first_indent_enabled table_first_indent_value table_first_indent_unit "},
      {"Colour and special symbols", 3,
         "no_color_enabled special_symbol_enabled forbidden_symbols "},
      {"Pictures and native objects", 19,
         "forbidden_objects_enabled allow_textbox_objects picture_residual_enabled "
         "picture_review_enabled picture_color_black_enabled "
         "picture_paragraph_alignment_enabled picture_paragraph_alignment "
         "picture_paragraph_left_indent_enabled picture_paragraph_left_indent_value "
         "picture_paragraph_left_indent_unit picture_paragraph_right_indent_enabled "
         "picture_paragraph_right_indent_value picture_paragraph_right_indent_unit "
         "picture_paragraph_first_indent_enabled picture_paragraph_first_indent_value "
         "picture_paragraph_first_indent_unit native_shape_format_enabled "
         "native_shape_line_width_enabled native_shape_line_width_pt "},
      {"Text boxes and groups", 24,
         "textbox_font_enabled textbox_font textbox_size_enabled textbox_size_pt "
         "textbox_line_spacing_enabled textbox_line_spacing_mode textbox_line_spacing_pt "
         "textbox_paragraph_before_unit textbox_paragraph_before_pt "
         "textbox_paragraph_after_unit textbox_paragraph_after_pt "
         "textbox_first_indent_enabled textbox_first_indent_chars "
         "textbox_first_indent_unit textbox_alignment_enabled textbox_alignment "
         "textbox_object_alignment_enabled textbox_object_alignment "
         "textbox_object_alignment_reference native_group_alignment_enabled "
         "native_group_alignment native_group_alignment_reference "
         "textbox_vertical_alignment_enabled textbox_vertical_alignment "},
      {"Submission", 4,
         "hidden_content_enabled no_hyperlinks_enabled doc_properties_enabled "
         "comments_revisions_enabled "},
      {"Anonymity", 11,
         "sensitive_enabled sensitive_words location_enabled allowed_locations "
         "project_residual_enabled current_project_name allowed_project_names "
         "identity_risk_enabled custom_sensitive_terms current_section_name "
         "current_project_region "},
      {"Strategies and appendix range", 5,
         "project_residual_policy header_footer_strategy page_number_strategy "
         "picture_graphic_strategy appendix_page_range "},
      {"Heading paragraph spacing", 24,
         "level1_paragraph_before_unit level1_paragraph_before_pt "
         "level1_paragraph_after_unit level1_paragraph_after_pt "
         "level2_paragraph_before_unit level2_paragraph_before_pt "
         "level2_paragraph_after_unit level2_paragraph_after_pt "
         "level3_paragraph_before_unit level3_paragraph_before_pt "
         "level3_paragraph_after_unit level3_paragraph_after_pt "
         "level4_paragraph_before_unit level4_paragraph_before_pt "
         "level4_paragraph_after_unit level4_paragraph_after_pt "
         "level5_paragraph_before_unit level5_paragraph_before_pt "
         "level5_paragraph_after_unit level5_paragraph_after_pt "
         "level6_paragraph_before_unit level6_paragraph_before_pt "
         "level6_paragraph_after_unit level6_paragraph_after_pt "},
};

// One running position crosses the family borders, so a key moved from one family to another fails
// even if both families still hold the right names.
TEST(DefaultRules, FamiliesFollowEachOtherInCanonicalOrder) {
  const std::vector<std::string> keys = key_order();
  // The size reported by the wrapper and the number of keys reached by iteration are separate
  // answers and have to agree before positions mean anything.
  ASSERT_EQ(keys.size(), DEFAULT_RULES.size());
  std::size_t position = 0;
  for (const Family& family : FAMILIES) {
    const std::vector<std::string> expected = text::split_whitespace(family.keys);
    // Stops the test at the first wrong count, because every later position would be off and bury
    // the cause. If paper_size lost its trailing blank, for example, the first family would split
    // into 3 keys instead of 4.
    ASSERT_EQ(expected.size(), family.count) << family.name;
    for (const std::string& key : expected) {
      // Guards the index on the next line: when the rule set is shorter than the table, reading
      // past the end of the vector would be undefined behaviour.
      ASSERT_LT(position, keys.size()) << family.name;
      EXPECT_EQ(keys[position], key) << family.name << " at " << position;
      // Checks the lookup by name against the iteration order. A key that is not found yields an
      // empty result, which compares unequal to the position and is reported as an ordinary
      // failure.
      EXPECT_EQ(DEFAULT_RULES.index_of(key), position) << key;
      ++position;
    }
  }
  // Catches the opposite case to the check inside the loop: rules left over at the end that no
  // family lists.
  EXPECT_EQ(position, keys.size());
  EXPECT_EQ(keys.back(), "level6_paragraph_after_pt");
  // The paragraph spacing keys of the headings stand at the very end, apart from the other heading
  // keys, which start at index 82. With 256 keys before them, appendix_page_range has index 255
  // and level1_paragraph_before_unit has index 256.
  EXPECT_EQ(*DEFAULT_RULES.index_of("appendix_page_range") + 1, *DEFAULT_RULES.index_of("level1_paragraph_before_unit"));
}

TEST(DefaultRules, SwitchesAreBooleansAndSevenAreOn) {
  // Three of these names, the two table_border ones and allow_textbox_objects, lack the usual
  // switch suffixes, so the loop has to find the switches that are on by value type and not by
  // name.
  const std::set<std::string> on = {"table_border_color_black", "table_border_single",     "allow_textbox_objects",
                                    "doc_properties_enabled",   "comments_revisions_enabled", "sensitive_enabled",
                                    "identity_risk_enabled"};
  std::size_t switches = 0;
  std::set<std::string> found_on;
  for (auto it = DEFAULT_RULES->begin(); it != DEFAULT_RULES->end(); ++it) {
    const std::string& key = it.key();
    // The implication runs one way only: a name with one of these suffixes must hold a boolean,
    // but a boolean may have another name.
    const bool named_as_switch = key.ends_with("_enabled") || key.ends_with("_forbidden");
    if (named_as_switch) {
      EXPECT_TRUE(it->is_boolean()) << key;
    }
    if (it->is_boolean()) {
      ++switches;
      if (it->get<bool>()) found_on.insert(key);
    } else {
      // Leaves text as the only alternative to a boolean. Numeric defaults are therefore stored as
      // strings, such as "100" for body_character_scale_percent, and a bare number or null in the
      // rule set fails here.
      EXPECT_TRUE(it->is_string()) << key;
    }
  }
  // Made up of 108 keys with one of the two suffixes and the four listed below without one. With
  // 280 keys in total, 168 are left as text.
  EXPECT_EQ(switches, 112u);
  // Compares whole sets, so a switch newly turned on fails just as one turned off does.
  EXPECT_EQ(found_on, on);
  for (const char* key : {"table_border_color_black", "table_border_single", "allow_textbox_objects", "level1_no_indent"}) {
    EXPECT_TRUE(DEFAULT_RULES[key].is_boolean()) << key;
  }
  // The name reads like a switch, but the value is a choice in words, such as 允许加粗, and has to
  // stay text at all six levels.
  for (int level = 1; level <= 6; ++level) {
    EXPECT_TRUE(DEFAULT_RULES["level" + std::to_string(level) + "_bold"].is_string());
  }
}

TEST(DefaultRules, NonEmptyTextDefaultsAreExactlyTheDocumentedOnes) {
  // Holds the pairs that do not repeat across heading levels; the loop below adds the rest. Any
  // text default missing from the finished list is expected to be empty.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"paper_size", "A4"},
      {"page_orientation_mode", "纵横均可"},
      {"page_count_compare", "不超过"},
      {"page_line_count_compare", "等于"},
      {"body_line_spacing_mode", "固定（磅）"},
      {"body_character_spacing_pt", "0"},
      {"body_character_scale_percent", "100"},
      {"body_character_position_pt", "0"},
      {"body_paragraph_before_unit", "磅"},
      {"body_paragraph_after_unit", "磅"},
      {"body_alignment", "两端对齐"},
      {"body_first_indent_unit", "字符"},
      {"body_punctuation_mode", "中文标点优先"},
      {"body_fullwidth_halfwidth_mode", "禁止全角英文字母、数字、符号和空格"},
      {"body_serial_mode", "允许以下编号"},
      {"body_serial_allowed", "（1）、(1)、1）、1)、a、a.、a、①"},
      {"level1_number_pattern", "一、"},
      {"level2_pattern", "1、"},
      {"level3_pattern", "1.1"},
      {"level4_pattern", "1.1.1"},
      {"level5_pattern", "1.1.1.1"},
      {"level6_pattern", "1.1.1.1.1"},
      {"level1_alignment", "左对齐"},
      {"table_line_spacing_mode", "固定（磅）"},
      {"table_paragraph_before_unit", "磅"},
      {"table_paragraph_after_unit", "磅"},
      {"table_alignment", "居中"},
      {"table_left_indent_unit", "cm"},
      {"table_text_alignment", "左对齐"},
      {"table_vertical_alignment", "上下居中"},
      {"table_first_indent_unit", "字符"},
      {"forbidden_symbols", "×、★、→、■、●、№、△、◆、↑、※"},
      {"picture_paragraph_alignment", "居中"},
      {"picture_paragraph_left_indent_unit", "cm"},
      {"picture_paragraph_right_indent_unit", "cm"},
      {"picture_paragraph_first_indent_unit", "字符"},
      {"textbox_line_spacing_mode", "固定（磅）"},
      {"textbox_paragraph_before_unit", "磅"},
      {"textbox_paragraph_after_unit", "磅"},
      {"textbox_first_indent_unit", "字符"},
      {"textbox_object_alignment", "居中"},
      {"textbox_object_alignment_reference", "页边距"},
      {"native_group_alignment", "居中"},
      {"native_group_alignment_reference", "页边距"},
      {"textbox_vertical_alignment", "上下居中"},
      {"project_residual_policy", "不检查"},
      {"header_footer_strategy", "不检查"},
      {"page_number_strategy", "不检查"},
      {"picture_graphic_strategy", "不检查"},
  };
  // Adds the five defaults that all six heading levels share; for level 3 the outline pair is
  // level3_outline_level with "3". Alignment is not among them, because only level 1 has a
  // non-empty one, given in the list above.
  for (int level = 1; level <= 6; ++level) {
    const std::string prefix = "level" + std::to_string(level);
    expected.emplace_back(prefix + "_line_spacing_mode", "固定（磅）");
    expected.emplace_back(prefix + "_bold", "允许加粗");
    expected.emplace_back(prefix + "_outline_level", std::to_string(level));
    expected.emplace_back(prefix + "_paragraph_before_unit", "磅");
    expected.emplace_back(prefix + "_paragraph_after_unit", "磅");
  }
  // 49 literal pairs plus 6 levels times 5 pairs. The count is taken on the vector because the map
  // built later would silently drop a repeated key.
  ASSERT_EQ(expected.size(), 79u);

  std::map<std::string, std::string> actual;
  for (auto it = DEFAULT_RULES->begin(); it != DEFAULT_RULES->end(); ++it) {
    // Skips booleans and empty strings. Of the 168 text values, 79 remain and 89 are empty, so
    // filling in an empty default makes the comparison fail until it is listed above.
    if (it->is_string() && !it->get<std::string>().empty()) actual[it.key()] = it->get<std::string>();
  }
  // The extra parentheses are needed because the preprocessor would otherwise split the macro
  // argument at the comma between the template arguments.
  EXPECT_EQ(actual, (std::map<std::string, std::string>(expected.begin(), expected.end())));
  // Reading an unknown key has to throw; a null or a silently created entry would hide a misspelt
  // rule name.
  EXPECT_THROW(DEFAULT_RULES["toc_strategy"], std::exception);
}

TEST(RuleTables, StrategiesRetiredKeysAndSizeNames) {
  ASSERT_EQ(std::size(rule_parser::RULE_STRATEGY_OPTIONS), 4u);
  for (const auto& strategy : rule_parser::RULE_STRATEGY_OPTIONS) {
    ASSERT_TRUE(DEFAULT_RULES.contains(strategy.key));
    // The default of every strategy is one of its own values.
    const std::string fallback = DEFAULT_RULES[strategy.key].get<std::string>();
    // A default outside the option list would be a value that the strategy itself does not offer.
    EXPECT_NE(std::find(strategy.values.begin(), strategy.values.end(), fallback), strategy.values.end());
  }
  EXPECT_EQ(rule_parser::strategy_options("page_number_strategy").size(), 3u);
  // Fixes the order of the options as well as their text, since the value is picked by index.
  EXPECT_EQ(rule_parser::strategy_options("picture_graphic_strategy")[2], "正文禁止图表，仅允许附表/附件");
  // paper_size is a real rule without strategy options, so the lookup answers with an empty list
  // and does not throw.
  EXPECT_TRUE(rule_parser::strategy_options("paper_size").empty());

  ASSERT_EQ(std::size(rule_parser::RETIRED_RULE_FIELDS), 15u);
  for (std::string_view key : rule_parser::RETIRED_RULE_FIELDS) {
    // A retired key must not reappear among the defaults, or the same name would count as both
    // current and retired.
    EXPECT_FALSE(DEFAULT_RULES.contains(key)) << key;
    EXPECT_TRUE(rule_parser::is_retired_rule_field(key));
  }
  EXPECT_FALSE(rule_parser::is_retired_rule_field("paper_size"));

  // The reverse table mirrors the forward one entry for entry.
  ASSERT_EQ(std::size(rule_parser::FONT_SIZE_MAP), 16u);
  ASSERT_EQ(std::size(rule_parser::SIZE_NAME_BY_PT), 16u);
  // Two names sharing one point size would make the reverse lookup ambiguous, so the 16 entries
  // have to give 16 distinct sizes.
  std::set<double> points;
  for (const auto& size : rule_parser::FONT_SIZE_MAP) {
    EXPECT_EQ(rule_parser::size_name_by_pt(size.points), size.name);
    points.insert(size.points);
  }
  EXPECT_EQ(points.size(), 16u);
  // A size between the named ones gives no result and is not rounded to a neighbour.
  EXPECT_FALSE(rule_parser::size_name_by_pt(11).has_value());
}

TEST(RuleSwitch, TruthFollowsTextAndTruthiness) {
  // Text is compared without regard to case, so "False" and "FALSE" are both off, but it is not
  // trimmed: " no" with its leading blank counts as on. Numbers are off only at zero. An array
  // goes by whether it is empty, so one holding 否 is on although the bare text 否 is off.
  const struct {
    Value value;
    bool on;
  } cases[] = {
      {true, true},      {false, false},   {"False", false}, {"NO", false},  {"否", false},    {"0", false},
      {"FALSE", false},  {" no", true},    {"yes", true},    {2, true},      {0, false},       {0.0, false},
      {1.5, true},       {"", false},      {nullptr, false}, {"1", true},    {"是", true},     {Value::array(), false},
      {Value::array({"否"}), true},
  };
  // The dumped input is added to the message because the cases have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(rule_parser::rule_switch_on(c.value), c.on) << c.value.dump();
}

TEST(FontSize, ToPointsReadsNamesAndNumbers) {
  // A size name found anywhere in the text wins, as in 宋体三号; otherwise the first number is used,
  // without its sign, so "-9" gives "9". Full-width digits and the full-width point are read like
  // plain ones. The result is rounded to two decimals and loses trailing zeros: "7.123" becomes
  // "7.12" and "10.50pt" becomes "10.5". Zero is a real answer, "0", whereas null, a boolean or
  // text with neither name nor number gives an empty string.
  const struct {
    Value value;
    const char* points;
  } cases[] = {
      {"小四", "12"},
      {"宋体三号", "16"},
      {"小四号", "14"},  // holds 四号 and 小四; 四号 comes first in the table
      {"小初号", "42"},
      {"八号", "5"},
      {"12磅", "12"},
      {"10.50pt", "10.5"},
      {"10.5PT", "10.5"},
      {"约14", "14"},
      {"-9", "9"},
      {-9, "9"},
      {0, "0"},
      {"0", "0"},
      {10.5, "10.5"},
      {"12.004", "12"},
      {"11.995", "12"},
      {"6.25", "6.25"},
      {"7.123", "7.12"},
      {"１２", "12"},
      {"１０.５磅", "10.5"},
      {" 12 ", "12"},
      {"字号", ""},
      {"", ""},
      {"   ", ""},
      {nullptr, ""},
      {true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rule_parser::font_size_to_pt(c.value), c.points) << c.value.dump();
}

TEST(FontSize, LabelPrefersNamesThenNumbersThenText) {
  // Shows the order of the fallbacks. "10.504" rounds to 10.5 and so becomes 五号, while "13.25pt"
  // has no named size and stays a number. Text with neither name nor number is kept, minus blanks
  // and a trailing unit: 大号磅 becomes 大号 and " abc pt " becomes "abc". 小四号 resolves to 四号, in line
  // with the 14 points it gets in the conversion test.
  const struct {
    Value value;
    const char* label;
  } cases[] = {
      {12, "小四"},      {"12", "小四"},     {"12磅", "小四"},    {10.5, "五号"},   {"10.504", "五号"},
      {"11", "11"},      {13, "13"},         {"13.25pt", "13.25"}, {"小四号", "四号"}, {"宋体小二", "小二"},
      {"42", "初号"},    {"５", "八号"},     {"大号磅", "大号"},  {" abc pt ", "abc"}, {"", ""},
      {"  ", ""},        {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rule_parser::font_size_label(c.value), c.label) << c.value.dump();
}

TEST(OutlineLevel, ReadsDigitsThenChineseNumerals) {
  // Valid levels run from 1 to 9. Digits are read as a whole run, so "12" is out of range and not
  // level 1, and a run too long for an integer gives no level instead of throwing. Without digits,
  // a Chinese numeral is looked for, including the forms 两 and 壹. 十 does not count as one: alone
  // it gives nothing, and 十一 gives 1 from its second character.
  const struct {
    Value value;
    std::optional<int> level;
  } cases[] = {
      {"1", 1},          {6, 6},        {"第3级", 3},       {"三级", 3},        {"２", 2},
      {"两级", 2},       {"壹", 1},     {"九", 9},          {"十一", 1},        {"9", 9},
      {0, std::nullopt}, {"0", std::nullopt}, {10, std::nullopt}, {"12", std::nullopt}, {"十", std::nullopt},
      {"正文", std::nullopt}, {"", std::nullopt}, {false, std::nullopt}, {nullptr, std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  // Both sides are optionals, so a missing level is compared directly and cannot be confused with
  // a level of 0.
  for (const auto& c : cases) EXPECT_EQ(rule_parser::outline_level_to_int(c.value), c.level) << c.value.dump();
}

}  // namespace
}  // namespace tessaly
