/*
 * Pins down how a rule set is checked, brought up to date and stored, mostly by exact refusal
 * texts and output values. Nearly every gate case starts from a copy of the default set and
 * changes a few keys, so whatever a case does not name keeps its default. The gate is tested for
 * its refusals, their order, the values it completes or couples, and for giving the same result
 * when run on its own output. Later cases cover the normalising of older sets, the migration of
 * one stored switch, and the text form, where decoding shows the effect of these steps together.
 * No state passes between the tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/rules/rule_library.h"
#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_templates.h"

namespace tessaly {
namespace {

using json::Value;
using rule_library::decode_rules;
using rule_library::encode_rules;
using rule_library::RulePayloadError;
using rule_library::validate_complete_rule_payload;
using rule_parser::DEFAULT_RULES;

// The default set with some values replaced (or added) and some keys removed.
Value rules_with(const Value& changes, const std::vector<std::string>& removed = {}) {
  // Works on a copy, because the default set itself serves as the expected value in many tests and
  // must stay as it is.
  Value rules = *DEFAULT_RULES;
  // Assignment by key replaces a default value or adds a new key, which is how the unknown and
  // retired keys get into a set.
  for (auto it = changes.begin(); it != changes.end(); ++it) rules[it.key()] = it.value();
  // Removal runs last, so a key named in both arguments ends up missing.
  for (const std::string& key : removed) rules.erase(key);
  return rules;
}

// The message of the gate's refusal, or "" when the set passes.
std::string gate_message(const Value& rules) {
  // Only the payload error is turned into text. Any other exception leaves the helper and fails
  // the calling test, so a wrong error type cannot pass as a refusal.
  try {
    validate_complete_rule_payload(rules);
  } catch (const RulePayloadError& error) {
    return error.what();
  }
  // The empty text stands for "passed", so the accepted cases compare against "".
  return {};
}

// Collects the keys in iteration order, so comparing two results checks the order of the keys as
// well as their names.
std::vector<std::string> keys_of(const Value& rules) {
  std::vector<std::string> keys;
  for (auto it = rules.begin(); it != rules.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Switches off only values that are real booleans. Modes, units and numbers keep their defaults,
// so the set remains complete.
Value all_switches_off() {
  Value rules = *DEFAULT_RULES;
  // The binding refers to the stored element, so assigning to value changes the set itself.
  for (auto& [key, value] : rules.items()) {
    if (value.is_boolean()) value = false;
  }
  return rules;
}

TEST(RuleGate, DefaultAndAllSwitchesOffPassUnchanged) {
  // The output must equal the input: the defaults are already in the gate's final form, with
  // nothing left to complete or convert.
  EXPECT_EQ(validate_complete_rule_payload(*DEFAULT_RULES), *DEFAULT_RULES);
  EXPECT_EQ(validate_complete_rule_payload(all_switches_off()), all_switches_off());
}

// Ranges are compared as numbers, not as text: 10 to 9 and 12 to 9 are refused, though "10" and
// "12" sort before "9" as text. The margin pair 2.50000000000000001 and 2.5cm goes further: as
// doubles both are 2.5 and would count as equal, so the refusal needs an exact decimal comparison.
TEST(RuleGate, EveryRefusalHasItsMessage) {
  // The key rows fix how names are listed. The three missing keys come out with paper_size first
  // although margin_top_cm was removed first, so the list does not follow the caller's order. Five
  // keys are added in the unknown row but only four are reported, since toc_strategy is tolerated
  // as a retired key; the four are sorted by character code, giving Z, a_key, b_key, 中文键.
  const struct {
    const char* what;
    // Comparison modes and scope pages are checked even while their check is off, whereas a
    // missing count matters only once the check is on. In a range, the form of a given bound is
    // judged before the absence of the other: minimum "3" alone asks for both bounds, but "03"
    // alone is refused as a number because of its leading zero.
    Value rules;
    // The whole message is compared, so changing one punctuation mark in the gate's text breaks a
    // row here.
    std::string message;
  } cases[] = {
      {"not a mapping", Value::array({1}), "规则内容必须是JSON对象。"},
      {"text", "{}", "规则内容必须是JSON对象。"},
      {"missing keys", rules_with({{"zz_unknown", 1}}, {"margin_top_cm", "paper_size", "level6_paragraph_after_pt"}),
       "规则字段不完整，缺少3个字段：paper_size、margin_top_cm、level6_paragraph_after_pt。"},
      {"unknown keys", rules_with({{"b_key", 1}, {"中文键", 1}, {"a_key", 1}, {"Z", 1}, {"toc_strategy", "x"}}),
       "规则包含4个未知字段：Z、a_key、b_key、中文键。"},
      {"strategy", rules_with({{"picture_graphic_strategy", "随意"}}), "picture_graphic_strategy包含不支持的策略值。"},
      {"strategy not text", rules_with({{"header_footer_strategy", 1}}), "header_footer_strategy包含不支持的策略值。"},
      {"line-spacing mode", rules_with({{"textbox_line_spacing_mode", "固定"}}),
       "textbox_line_spacing_mode只能选择固定（磅）、最小（磅）或倍。"},
      {"body spacing unit", rules_with({{"body_paragraph_after_unit", "厘米"}}), "body_paragraph_after_unit只能选择磅或行。"},
      {"indent unit", rules_with({{"textbox_first_indent_unit", "mm"}}), "textbox_first_indent_unit只能选择字符或cm。"},
      {"object alignment", rules_with({{"native_group_alignment", "两端对齐"}}),
       "native_group_alignment只能选择左对齐、居中或右对齐。"},
      {"object alignment no value", rules_with({{"table_alignment", nullptr}}), "table_alignment只能选择左对齐、居中或右对齐。"},
      {"text alignment", rules_with({{"textbox_alignment", "顶端"}}), "textbox_alignment包含不支持的水平对齐方式。"},
      {"vertical alignment", rules_with({{"textbox_vertical_alignment", "居中"}}),
       "textbox_vertical_alignment只能选择靠上、上下居中或靠下。"},
      {"alignment reference", rules_with({{"native_group_alignment_reference", "纸张"}}),
       "native_group_alignment_reference只能选择页面或页边距。"},
      {"bold", rules_with({{"level3_bold", "加粗"}}), "level3_bold只能选择禁止加粗、允许加粗或必须加粗。"},
      {"bold number", rules_with({{"level6_bold", 1}}), "level6_bold只能选择禁止加粗、允许加粗或必须加粗。"},
      {"project name", rules_with({{"project_residual_enabled", true}, {"current_project_name", "  "}}),
       "启用其他工程名称残留检查后，必须填写本工程名称（白名单）。"},
      {"places", rules_with({{"location_enabled", true}}), "启用其他地名残留检查后，必须填写允许出现的地名（白名单）。"},
      {"region of blanks hides places",
       rules_with({{"location_enabled", true}, {"current_project_region", "  "}, {"allowed_locations", "北京"}}),
       "启用其他地名残留检查后，必须填写允许出现的地名（白名单）。"},
      {"serial styles", rules_with({{"body_serial_enabled", true}, {"body_serial_allowed", ""}}),
       "启用正文序号检查后，必须填写不允许出现的正文序号格式。"},
      {"symbols", rules_with({{"special_symbol_enabled", true}, {"forbidden_symbols", "\u3000"}}),
       "启用特殊符号检查后，必须填写不允许出现的特殊符号。"},
      {"page count comparison, check off", rules_with({{"page_count_compare", "大约"}}),
       "总页数比较方式只能选择不超过、不少于、等于或范围。"},
      {"line count comparison, check off", rules_with({{"page_line_count_compare", 3}}),
       "每页行数比较方式只能选择不超过、不少于、等于或范围。"},
      {"page count value", rules_with({{"page_count_enabled", true}}), "启用总页数检查后，必须填写大于0的整数。"},
      {"page count value zero", rules_with({{"page_count_enabled", true}, {"page_count_value", "0"}}),
       "总页数必须填写大于0的整数。"},
      {"line count value", rules_with({{"page_line_count_enabled", true}, {"page_line_count_value", "1.5"}}),
       "每页行数必须填写大于0的整数。"},
      {"range without maximum",
       rules_with({{"page_count_enabled", true}, {"page_count_compare", "范围"}, {"page_count_min", "3"}}),
       "启用总页数范围检查后，必须填写最小值和最大值。"},
      {"range minimum",
       rules_with({{"page_count_enabled", true}, {"page_count_compare", "范围"}, {"page_count_min", "03"}}),
       "总页数最小值必须填写大于0的整数。"},
      {"range maximum",
       rules_with({{"page_line_count_enabled", true}, {"page_line_count_compare", "范围"}, {"page_line_count_max", "x"}}),
       "每页行数最大值必须填写大于0的整数。"},
      {"range order",
       rules_with({{"page_count_enabled", true},
                   {"page_count_compare", "范围"},
                   {"page_count_min", "10"},
                   {"page_count_max", "9"}}),
       "总页数最小值不能大于最大值。"},
      {"scope start, check off", rules_with({{"page_line_scope_start", "0"}}), "每页行数起始页必须填写大于0的整数。"},
      {"scope end", rules_with({{"page_line_scope_end", "第3页"}}), "每页行数结束页必须填写大于0的整数。"},
      {"scope order", rules_with({{"page_line_scope_start", "12"}, {"page_line_scope_end", "9"}}),
       "每页行数起始页不能大于结束页。"},
      {"not a number value", rules_with({{"sensitive_words", std::numeric_limits<double>::quiet_NaN()}}),
       "规则内容JSON往返校验失败，字段类型或值发生变化。"},
      {"infinite value", rules_with({{"appendix_page_range", std::numeric_limits<double>::infinity()}}),
       "规则内容JSON往返校验失败，字段类型或值发生变化。"},
      {"negative number", rules_with({{"margin_top_cm", "-1"}}), "margin_top_cm必须填写非负数字，不能混入其他文字。"},
      {"trailing point", rules_with({{"margin_left_cm", "5."}}), "margin_left_cm必须填写非负数字，不能混入其他文字。"},
      {"exponent", rules_with({{"table_border_width_pt", "1e3"}}), "table_border_width_pt必须填写非负数字，不能混入其他文字。"},
      {"other unit", rules_with({{"margin_right_cm", "2.5 mm"}}), "margin_right_cm必须填写非负数字，不能混入其他文字。"},
      {"unit in other case", rules_with({{"level6_first_indent_chars", "2Cm"}}),
       "level6_first_indent_chars必须填写非负数字，不能混入其他文字。"},
      {"boolean number", rules_with({{"textbox_line_spacing_pt", true}}),
       "textbox_line_spacing_pt必须填写非负数字，不能混入其他文字。"},
      // A switched-on spacing or character check without its number would fail every paragraph.
      {"space before without value", rules_with({{"body_paragraph_before_enabled", true}}),
       "启用段前间距检查后，必须填写段前间距数值。"},
      {"space after of blanks", rules_with({{"body_paragraph_after_enabled", true}, {"body_paragraph_after_pt", "  "}}),
       "启用段后间距检查后，必须填写段后间距数值。"},
      {"character scale as words", rules_with({{"body_character_scale_enabled", true}, {"body_character_scale_percent", "很多"}}),
       "字符缩放必须填写非负数字，不能混入其他文字。"},
      {"character position without value", rules_with({{"body_character_position_enabled", true}, {"body_character_position_pt", Value()}}),
       "启用字符位置检查后，必须填写字符位置数值。"},
      {"margin range empty", rules_with({{"margin_range_enabled", true}}),
       "启用页边距范围后，至少要填写最小页边距或最大页边距。"},
      {"margin range order", rules_with({{"margin_range_enabled", true}, {"margin_min_cm", "10"}, {"margin_max_cm", "9.5"}}),
       "最小页边距不能大于最大页边距。"},
      {"margin range order, close", rules_with({{"margin_range_enabled", true}, {"margin_min_cm", "2.50000000000000001"},
                                                {"margin_max_cm", "2.5cm"}}),
       "最小页边距不能大于最大页边距。"},
  };
  // EXPECT_EQ lets the loop continue, so one run reports every failing row, and the label tells
  // which one it was.
  for (const auto& c : cases) EXPECT_EQ(gate_message(c.rules), c.message) << c.what;
}

// Values that cannot be written as JSON at all get a different message from NaN and infinity,
// which only fail the later comparison after writing and reading back.
TEST(RuleGate, UnwritableValuesFailBeforeTheRoundTrip) {
  // Covers binary data, a string that is not valid UTF-8, and a broken string two levels down in
  // an object inside an array, so looking at the top-level values alone would not be enough.
  const Value cases[] = {
      rules_with({{"sensitive_words", Value::binary({1, 2, 3})}}),
      rules_with({{"allowed_locations", "\xff\xfe"}}),
      rules_with({{"appendix_page_range", Value::array({Value::object({{"k", "\xc3"}})})}}),
  };
  for (const Value& rules : cases) {
    const std::string message = gate_message(rules);
    // A search limited to position 0 acts as a prefix test. Only the fixed opening is compared,
    // because the detail after it is not pinned.
    EXPECT_EQ(message.rfind("规则内容无法保存为JSON：", 0), 0u) << message;
    // Some detail must follow the prefix; the bare opening would not tell the user what went
    // wrong.
    EXPECT_GT(message.size(), std::string("规则内容无法保存为JSON：").size());
  }
}

// Marks the edges of what passes: a leading point as in ".5", full-width digits, a space before
// the unit, plain JSON numbers and blanks around or instead of a number. Tightening the number
// pattern would refuse sets that are valid today.
TEST(RuleGate, AcceptedValues) {
  const struct {
    const char* what;
    // Several rows depend on a switch. Margins 3 to 2 pass because the range check is off, and a
    // paragraph spacing of "x" passes because its check is off. With the check on, a spacing of 0
    // passes, so zero has to count as a filled-in value and not as a blank.
    Value rules;
  } cases[] = {
      {"numbers with units", rules_with({{"margin_top_cm", "2.5cm"}, {"margin_bottom_cm", ".5"}, {"margin_left_cm", "3 厘米"},
                                         {"margin_right_cm", " 2CM "}, {"table_border_width_pt", "0.5磅"},
                                         {"native_shape_line_width_pt", "1PT"}, {"level1_line_spacing_pt", "２８"},
                                         {"level2_line_spacing_pt", 28.5}, {"level3_line_spacing_pt", "  "}})},
      {"margin order without the range switch", rules_with({{"margin_min_cm", "3"}, {"margin_max_cm", "2"}})},
      {"equal margins", rules_with({{"margin_range_enabled", true}, {"margin_min_cm", "2.50"}, {"margin_max_cm", "2.5"}})},
      {"only a maximum margin", rules_with({{"margin_range_enabled", true}, {"margin_max_cm", "3"}})},
      {"places instead of a region", rules_with({{"location_enabled", true}, {"allowed_locations", "北京"}})},
      {"page range", rules_with({{"page_count_enabled", true}, {"page_count_compare", "范围"}, {"page_count_min", "9"},
                                 {"page_count_max", "10"}})},
      {"unicode digits in a count", rules_with({{"page_line_count_enabled", true}, {"page_line_count_value", "4５"}})},
      {"number as count", rules_with({{"page_count_enabled", true}, {"page_count_value", 30}})},
      {"scope with one end", rules_with({{"page_line_scope_end", "3"}})},
      {"empty text alignment", rules_with({{"table_text_alignment", ""}})},
      {"retired keys", rules_with({{"toc_strategy", "x"}, {"cover_font", "宋体"}})},
      {"spacing of 0", rules_with({{"body_paragraph_before_enabled", true}, {"body_paragraph_before_pt", 0},
                                   {"body_paragraph_after_enabled", true}, {"body_paragraph_after_pt", "0.5磅"}})},
      {"spacing value of a check that is off", rules_with({{"body_paragraph_before_pt", "x"}})},
  };
  // Tests acceptance only; what the gate returns for such values is checked in the tests on
  // completion and coupling.
  for (const auto& c : cases) EXPECT_EQ(gate_message(c.rules), "") << c.what;
}

// Each row holds at least two faults, and the expected message shows which check runs first. Read
// together the rows give the order: missing keys, unknown keys, strategies, the choice fields,
// whitelists and forbidden lists, page counts, line counts, the JSON round trip, single numbers,
// then the margin range. Moving a check in the gate changes the message users see and breaks a row
// here.
TEST(RuleGate, FirstFaultInCheckOrderDecidesTheMessage) {
  const struct {
    // The last row switches the margin range on without bounds and also spoils an indent. The
    // indent is reported, so every single number is judged before the range asks for its bounds.
    Value rules;
    std::string message;
  } cases[] = {
      {rules_with({{"extra", 1}, {"picture_graphic_strategy", "x"}}, {"paper_size"}), "规则字段不完整，缺少1个字段：paper_size。"},
      {rules_with({{"extra", 1}, {"picture_graphic_strategy", "x"}}), "规则包含1个未知字段：extra。"},
      {rules_with({{"project_residual_policy", "x"}, {"picture_graphic_strategy", "x"}}),
       "project_residual_policy包含不支持的策略值。"},
      {rules_with({{"picture_graphic_strategy", "x"}, {"textbox_alignment", "x"}}), "picture_graphic_strategy包含不支持的策略值。"},
      {rules_with({{"level1_bold", "x"}, {"textbox_line_spacing_mode", "x"}}),
       "textbox_line_spacing_mode只能选择固定（磅）、最小（磅）或倍。"},
      {rules_with({{"body_first_indent_unit", "x"}, {"textbox_first_indent_unit", "y"}}), "body_first_indent_unit只能选择字符或cm。"},
      {rules_with({{"level1_bold", "x"}, {"location_enabled", true}}), "level1_bold只能选择禁止加粗、允许加粗或必须加粗。"},
      {rules_with({{"special_symbol_enabled", true}, {"forbidden_symbols", ""}, {"location_enabled", true}}),
       "启用其他地名残留检查后，必须填写允许出现的地名（白名单）。"},
      {rules_with({{"location_enabled", true}, {"page_count_compare", "x"}}), "启用其他地名残留检查后，必须填写允许出现的地名（白名单）。"},
      {rules_with({{"page_count_compare", "x"}, {"page_line_count_compare", "x"}}), "总页数比较方式只能选择不超过、不少于、等于或范围。"},
      {rules_with({{"page_line_count_enabled", true}, {"page_line_scope_start", "x"}}), "启用每页行数检查后，必须填写大于0的整数。"},
      {rules_with({{"page_line_scope_start", "x"}, {"sensitive_words", std::numeric_limits<double>::quiet_NaN()}}),
       "每页行数起始页必须填写大于0的整数。"},
      {rules_with({{"margin_top_cm", "x"}, {"sensitive_words", std::numeric_limits<double>::quiet_NaN()}}),
       "规则内容JSON往返校验失败，字段类型或值发生变化。"},
      {rules_with({{"margin_max_cm", "x"}, {"margin_top_cm", "y"}}), "margin_top_cm必须填写非负数字，不能混入其他文字。"},
      {rules_with({{"margin_range_enabled", true}, {"level6_first_indent_chars", "x"}}),
       "level6_first_indent_chars必须填写非负数字，不能混入其他文字。"},
  };
  // These rows have no label, so the changed set itself is printed to identify a failure.
  for (const auto& c : cases) EXPECT_EQ(gate_message(c.rules), c.message) << c.rules.dump();
}

// Five keys are removed and the set still passes, so the gate has to fill these in before it looks
// for missing keys.
TEST(RuleGate, CompletesLegacyValuesAndOrdersKeys) {
  // The changed values are older spellings: 磅 and 固定值 both stand for the fixed mode, 最小值 for the
  // minimum mode, and a boolean for the bold choice.
  Value rules = rules_with({{"level2_line_spacing_mode", "磅"},
                            {"table_line_spacing_mode", "固定值"},
                            {"textbox_line_spacing_mode", "最小值"},
                            {"level1_bold", true},
                            {"level2_bold", false}},
                           {"body_line_spacing_mode", "level6_line_spacing_mode", "body_paragraph_before_unit",
                            "body_paragraph_after_unit", "body_first_indent_unit"});
  // A set in another key order comes back in canonical order.
  Value reversed = Value::object();
  // Inserting the keys from last to first gives the opposite of the canonical order, so a gate
  // that kept the caller's order would fail the key comparison below.
  const auto keys = keys_of(rules);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) reversed[*it] = rules[*it];
  // Snapshot taken before the call, to show that the conversions happen on the gate's own copy.
  const Value before = reversed;

  const Value out = validate_complete_rule_payload(reversed);
  EXPECT_EQ(reversed, before);  // the input is not changed
  // The five completed keys must also stand in their canonical places, not at the end where a
  // plain insertion would put them.
  EXPECT_EQ(keys_of(out), keys_of(*DEFAULT_RULES));
  // A missing mode becomes the fixed one. The next line shows the same for a heading level, so the
  // default is not special to body text.
  EXPECT_EQ(out["body_line_spacing_mode"], "固定（磅）");
  EXPECT_EQ(out["level6_line_spacing_mode"], "固定（磅）");
  EXPECT_EQ(out["level2_line_spacing_mode"], "固定（磅）");
  EXPECT_EQ(out["table_line_spacing_mode"], "固定（磅）");
  EXPECT_EQ(out["textbox_line_spacing_mode"], "最小（磅）");
  EXPECT_EQ(out["level1_bold"], "必须加粗");
  // False becomes "allowed", not "forbidden": the old switch could only demand bold, so off meant
  // no demand.
  EXPECT_EQ(out["level2_bold"], "允许加粗");
  EXPECT_EQ(out["body_paragraph_before_unit"], "磅");
  EXPECT_EQ(out["body_paragraph_after_unit"], "磅");
  EXPECT_EQ(out["body_first_indent_unit"], "字符");

  // Values the gate does not set pass through as they came.
  const Value kept = validate_complete_rule_payload(
      rules_with({{"margin_top_cm", " 2.5cm "}, {"paper_enabled", "否"}, {"paper_size", 5}, {"body_font", nullptr}}));
  // The number check accepts the surrounding blanks and the unit, but the stored text is not
  // trimmed or converted.
  EXPECT_EQ(kept["margin_top_cm"], " 2.5cm ");
  // An off text stays text here. Only switches that a coupling or strategy step writes become real
  // booleans.
  EXPECT_EQ(kept["paper_enabled"], "否");
  EXPECT_EQ(kept["paper_size"], 5);
  EXPECT_TRUE(kept["body_font"].is_null());
}

TEST(RuleGate, LegacyMultipleLineSpacingAndItsMirror) {
  // The older form had a separate switch and value for multiple spacing. When that switch is on,
  // its value takes over the common field: the given 28 points are replaced by 1.5 and the mode
  // becomes 倍.
  const Value legacy = validate_complete_rule_payload(rules_with(
      {{"body_line_spacing_multiple_enabled", true}, {"body_line_spacing_multiple", "1.5"}, {"body_line_spacing_pt", "28"}}));
  EXPECT_EQ(legacy["body_line_spacing_enabled"], true);
  EXPECT_EQ(legacy["body_line_spacing_mode"], "倍");
  EXPECT_EQ(legacy["body_line_spacing_pt"], "1.5");
  // The two older keys stay in the set as a mirror of the new fields, since they still belong to
  // the full list of keys.
  EXPECT_EQ(legacy["body_line_spacing_multiple_enabled"], true);
  EXPECT_EQ(legacy["body_line_spacing_multiple"], "1.5");

  // The multiple is a key of the set: without it the legacy step completes the spacing, and the
  // completeness check still reports the missing key.
  EXPECT_EQ(gate_message(rules_with({{"body_line_spacing_multiple_enabled", true}}, {"body_line_spacing_multiple"})),
            "规则字段不完整，缺少1个字段：body_line_spacing_multiple。");

  // The mirror also works the other way: with mode 倍 and the spacing check on, the older switch
  // and value are filled from the new fields. The switch becomes a real true even though the
  // source says 是.
  const Value mirrored = validate_complete_rule_payload(
      rules_with({{"body_line_spacing_mode", "倍"}, {"body_line_spacing_enabled", "是"}, {"body_line_spacing_pt", "2"}}));
  EXPECT_EQ(mirrored["body_line_spacing_multiple_enabled"], true);
  EXPECT_EQ(mirrored["body_line_spacing_multiple"], "2");

  // The text "false" must be read as off. Treating any non-empty text as on would turn this set
  // into multiple spacing.
  const Value fixed = validate_complete_rule_payload(rules_with({{"body_line_spacing_multiple_enabled", "false"}}));
  EXPECT_EQ(fixed["body_line_spacing_multiple_enabled"], false);
  EXPECT_EQ(fixed["body_line_spacing_enabled"], false);
  EXPECT_EQ(fixed["body_line_spacing_mode"], "固定（磅）");
}

// A strategy is one choice that controls several older switches. These cases check which switches
// it overwrites and which it leaves alone.
TEST(RuleGate, StrategiesSetTheirSwitches) {
  struct Case {
    const char* what;
    // Laid over the defaults, so a strategy that a row does not mention has its default value, as
    // in the row with only the two header switches.
    Value changes;
    Value expected;  // values of the output
  };
  // For page numbers the influence runs both ways: 不检查 with the switch on becomes 不允许页码, and with
  // the switch off the switch is written as false. The header strategy has no such return path, so
  // it stays at 不检查 beside a switch that is on. With format checking chosen the page number switch
  // is not touched at all, and even "x" survives.
  const Case cases[] = {
      {"page numbers off by switch", {{"page_number_strategy", "不检查"}, {"no_page_number_enabled", true}},
       {{"page_number_strategy", "不允许页码"}, {"no_page_number_enabled", true}}},
      {"page numbers not checked", {{"page_number_strategy", "不检查"}, {"no_page_number_enabled", "否"}},
       {{"page_number_strategy", "不检查"}, {"no_page_number_enabled", false}}},
      {"page numbers forbidden", {{"page_number_strategy", "不允许页码"}}, {{"no_page_number_enabled", true}}},
      {"page numbers checked keeps the switch", {{"page_number_strategy", "允许页码并检查格式"}, {"no_page_number_enabled", "x"}},
       {{"no_page_number_enabled", "x"}}},
      {"headers forbidden", {{"header_footer_strategy", "不允许页眉页脚"}},
       {{"no_header_enabled", true}, {"no_footer_enabled", true}}},
      {"headers not checked keeps switches", {{"no_header_enabled", true}, {"no_footer_enabled", "no"}},
       {{"header_footer_strategy", "不检查"}, {"no_header_enabled", true}, {"no_footer_enabled", "no"}}},
      {"pictures forbidden",
       {{"picture_graphic_strategy", "禁止图片与对象"}, {"picture_review_enabled", true}, {"native_shape_format_enabled", true}},
       {{"forbidden_objects_enabled", true},
        {"picture_residual_enabled", true},
        {"picture_review_enabled", false},
        {"native_shape_format_enabled", false}}},
      {"pictures reviewed",
       {{"picture_graphic_strategy", "允许但定位后人工复核"}, {"forbidden_objects_enabled", true}, {"native_shape_format_enabled", true}},
       {{"forbidden_objects_enabled", false},
        {"picture_residual_enabled", false},
        {"picture_review_enabled", true},
        {"native_shape_format_enabled", true}}},
      {"pictures only in appendices",
       {{"picture_graphic_strategy", "正文禁止图表，仅允许附表/附件"}, {"picture_review_enabled", true},
        {"native_shape_format_enabled", true}},
       {{"forbidden_objects_enabled", false},
        {"picture_residual_enabled", false},
        {"picture_review_enabled", false},
        {"native_shape_format_enabled", true}}},
      {"pictures not checked", {{"picture_review_enabled", true}}, {{"picture_review_enabled", true}}},
      {"project names reviewed", {{"project_residual_policy", "候选人工复核"}, {"current_project_name", "甲工程"}},
       {{"project_residual_enabled", true}}},
  };
  for (const Case& c : cases) {
    // A refused set would throw here and end the test, so each row has to be valid as a whole.
    // That is why the project row also supplies a project name.
    const Value out = validate_complete_rule_payload(rules_with(c.changes));
    // Only the keys listed as expected are compared; other changes in the output go unnoticed by
    // this loop.
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
      EXPECT_EQ(out[it.key()], it.value()) << c.what << ": " << it.key();
    }
  }
  // The policy alone switches the residue check on, and the check then demands its whitelist. The
  // strategy step must therefore run before the whitelist check, or this set would pass without a
  // project name.
  EXPECT_EQ(gate_message(rules_with({{"project_residual_policy", "候选人工复核"}})),
            "启用其他工程名称残留检查后，必须填写本工程名称（白名单）。");
}

// Some switches are shorthand for several settings, and others exclude each other. The gate
// spreads the shorthand out and then clears it, so that it does not act again on the next pass.
TEST(RuleGate, CouplingsBetweenRelatedSettings) {
  struct Case {
    const char* what;
    Value changes;
    Value expected;
  };
  // Existing settings can win over the shorthand. Zero spacing turns 1 行 into 0 磅 while both
  // spacing checks are off, but with the after check already on, 0.5 行 stays and the before check
  // is not switched on. Standard character spacing fills blanks only: a scale of " " becomes 100
  // and an empty position 0, while the given spacing of 1 is kept. Either colour switch, even as
  // the number 1, becomes no_color_enabled.
  const Case cases[] = {
      {"zero spacing",
       {{"body_paragraph_spacing_zero_enabled", true}, {"body_paragraph_before_unit", "行"}, {"body_paragraph_before_pt", "1"}},
       {{"body_paragraph_spacing_zero_enabled", false},
        {"body_paragraph_before_enabled", true},
        {"body_paragraph_after_enabled", true},
        {"body_paragraph_before_unit", "磅"},
        {"body_paragraph_after_unit", "磅"},
        {"body_paragraph_before_pt", "0"},
        {"body_paragraph_after_pt", "0"}}},
      {"zero spacing beside a given spacing",
       {{"body_paragraph_spacing_zero_enabled", true}, {"body_paragraph_after_enabled", true},
        {"body_paragraph_after_unit", "行"}, {"body_paragraph_after_pt", "0.5"}},
       {{"body_paragraph_spacing_zero_enabled", false},
        {"body_paragraph_before_enabled", false},
        {"body_paragraph_after_unit", "行"},
        {"body_paragraph_after_pt", "0.5"},
        {"body_paragraph_before_pt", ""}}},
      {"standard character spacing",
       {{"body_char_spacing_forbidden", true}, {"body_character_scale_percent", " "}, {"body_character_spacing_pt", "1"},
        {"body_character_position_pt", ""}},
       {{"body_char_spacing_forbidden", false},
        {"body_character_spacing_enabled", true},
        {"body_character_scale_enabled", true},
        {"body_character_position_enabled", true},
        {"body_character_spacing_pt", "1"},
        {"body_character_scale_percent", "100"},
        {"body_character_position_pt", "0"}}},
      {"residual pictures are not reviewed", {{"picture_residual_enabled", true}, {"picture_review_enabled", true}},
       {{"picture_review_enabled", false}}},
      {"forbidden objects have no format check", {{"forbidden_objects_enabled", true}, {"native_shape_format_enabled", true}},
       {{"native_shape_format_enabled", false}}},
      {"black body text", {{"body_color_black_enabled", true}},
       {{"body_color_black_enabled", false}, {"table_color_black_enabled", false}, {"no_color_enabled", true}}},
      {"black table text", {{"table_color_black_enabled", 1}},
       {{"body_color_black_enabled", false}, {"table_color_black_enabled", false}, {"no_color_enabled", true}}},
      {"colour switches written off", {{"body_color_black_enabled", "否"}},
       {{"body_color_black_enabled", false}, {"no_color_enabled", false}}},
  };
  for (const Case& c : cases) {
    const Value out = validate_complete_rule_payload(rules_with(c.changes));
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
      // The label and the key are printed together, because one row can check up to seven keys.
      EXPECT_EQ(out[it.key()], it.value()) << c.what << ": " << it.key();
    }
  }
}

TEST(RuleGate, SwitchesWrittenAsOffTextsAreOff) {
  // The check engine reads these as off, so the gate must not demand what an enabled check needs.
  for (const char* off : {"否", "false", "FALSE", "no", "0"}) {
    // Each switch here would cause a refusal or a change if it counted as on: the blank lists, the
    // missing counts and the missing margin bounds would all be refused, and the picture residue
    // switch would turn the picture review off.
    const Value rules = rules_with({{"location_enabled", off},
                                    {"project_residual_enabled", off},
                                    {"body_serial_enabled", off},
                                    {"body_serial_allowed", ""},
                                    {"special_symbol_enabled", off},
                                    {"forbidden_symbols", ""},
                                    {"page_count_enabled", off},
                                    {"margin_range_enabled", off},
                                    {"body_paragraph_spacing_zero_enabled", off},
                                    {"picture_residual_enabled", off},
                                    {"picture_review_enabled", true}});
    const std::string message = gate_message(rules);
    EXPECT_EQ(message, "") << off;
    // After a refusal the second call would throw and end the test, leaving the remaining off
    // texts untried.
    if (!message.empty()) continue;
    const Value out = validate_complete_rule_payload(rules);
    // The off text is returned as written and not turned into false, so readers of this switch
    // must understand the texts as well.
    EXPECT_EQ(out["location_enabled"], off);
    EXPECT_EQ(out["picture_review_enabled"], true);
    // Shows that an off text in the zero-spacing shorthand does not trigger it; otherwise this
    // check would have been switched on.
    EXPECT_EQ(out["body_paragraph_before_enabled"], false);
  }
  // A blank before the word is not an off text.
  EXPECT_EQ(gate_message(rules_with({{"location_enabled", " no"}})), "启用其他地名残留检查后，必须填写允许出现的地名（白名单）。");
}

// Sets pass the gate again whenever they are encoded after being decoded, so a second pass must
// find nothing left to change. A coupling that reacts to its own output would alter a stored set
// step by step.
TEST(RuleGate, IsIdempotent) {
  // The samples are chosen to set off the rewriting steps, alone and combined: legacy values, the
  // spacing mirror in both directions, strategies, the clearing shorthands, and texts that pass
  // through untouched.
  const Value sets[] = {
      *DEFAULT_RULES,
      all_switches_off(),
      rules_with({{"level1_bold", true}, {"level4_line_spacing_mode", "最小值"}, {"toc_strategy", "x"}},
                 {"body_first_indent_unit", "textbox_line_spacing_mode"}),
      rules_with({{"body_line_spacing_multiple_enabled", true}, {"body_line_spacing_multiple", "1.25"}}),
      rules_with({{"body_line_spacing_mode", "倍"}, {"body_line_spacing_enabled", "否"}, {"body_line_spacing_pt", "2"}}),
      rules_with({{"page_number_strategy", "不检查"}, {"no_page_number_enabled", true},
                  {"header_footer_strategy", "不允许页眉页脚"}, {"picture_graphic_strategy", "禁止图片与对象"},
                  {"project_residual_policy", "候选人工复核"}, {"current_project_name", "甲工程"}}),
      rules_with({{"picture_graphic_strategy", "允许但定位后人工复核"}, {"picture_residual_enabled", true}}),
      rules_with({{"body_paragraph_spacing_zero_enabled", true}, {"body_char_spacing_forbidden", "是"},
                  {"body_color_black_enabled", true}, {"table_color_black_enabled", true}}),
      rules_with({{"location_enabled", "否"}, {"paper_enabled", "no"}, {"margin_top_cm", " 3cm "},
                  {"margin_range_enabled", true}, {"margin_min_cm", "1"}, {"sensitive_words", Value::array({"甲", 1})}}),
  };
  for (const Value& rules : sets) {
    const Value once = validate_complete_rule_payload(rules);
    const Value twice = validate_complete_rule_payload(once);
    EXPECT_EQ(twice, once) << rules.dump();
    // Key order is tested separately from the values, so a pass that only reorders keys is noticed
    // too.
    EXPECT_EQ(keys_of(twice), keys_of(*DEFAULT_RULES));
  }
}

TEST(RuleTemplates, NormalizeOlderSets) {
  // Normalising falls back to the defaults for anything that is not an object, where the gate
  // refuses the same input.
  EXPECT_EQ(rule_templates::normalize_rules(Value::array({1})), *DEFAULT_RULES);
  EXPECT_EQ(rule_templates::normalize_rules("text"), *DEFAULT_RULES);

  // An old, partial set: retired and unknown keys, lists where a single value is now expected, and
  // switches in several spellings. None of the keys for strategies, policy, region or custom terms
  // is present, so those have to be derived.
  const Value raw = {
      {"cover_font", "宋体"},
      {"unknown_key", 1},
      {"level1_number_pattern", "一、二、三、"},
      {"level3_pattern", " 1.1、1.2、"},
      {"level1_bold", true},
      {"level2_bold", nullptr},
      {"level3_bold", ""},
      {"level4_bold", 1},
      {"level5_bold", "必须加粗"},
      {"sensitive_words", "  甲公司、乙公司 "},
      {"allowed_project_names", "；\n甲工程，乙工程"},
      {"allowed_locations", "北京、上海"},
      {"sensitive_enabled", "否"},
      {"project_residual_enabled", "是"},
      {"no_footer_enabled", 1},
      {"no_page_number_enabled", "false"},
      {"picture_review_enabled", true},
  };
  const Value out = rule_templates::normalize_rules(raw);
  EXPECT_EQ(keys_of(out), keys_of(*DEFAULT_RULES));
  // A pattern written as a list of examples is cut down to its first entry, so 一、二、三、 becomes 一、.
  // The third level shows the same with a leading blank trimmed off.
  EXPECT_EQ(out["level1_number_pattern"], "一、");
  EXPECT_EQ(out["level2_pattern"], "1、");
  EXPECT_EQ(out["level3_pattern"], "1.1、");
  EXPECT_EQ(out["level1_bold"], "必须加粗");
  EXPECT_EQ(out["level2_bold"], "允许加粗");
  EXPECT_EQ(out["level3_bold"], "允许加粗");
  // Only a real true means "must be bold". The number 1 is merely turned into text, not read as a
  // switch.
  EXPECT_EQ(out["level4_bold"], "1");
  EXPECT_EQ(out["level5_bold"], "必须加粗");
  EXPECT_EQ(out["level6_bold"], "允许加粗");
  // The list of words moves over as one text, trimmed at the ends but not split or reordered.
  EXPECT_EQ(out["custom_sensitive_terms"], "甲公司、乙公司");
  // The first non-empty name in the list is taken. The leading separator and line break yield
  // empty pieces, which must be skipped to reach 甲工程.
  EXPECT_EQ(out["current_project_name"], "甲工程");
  // With two places there is no telling which one is the project's region, so it stays blank; a
  // single place would be taken over.
  EXPECT_EQ(out["current_project_region"], "");
  EXPECT_EQ(out["identity_risk_enabled"], false);
  EXPECT_EQ(out["heading_numbering_hierarchy_enabled"], true);
  EXPECT_EQ(out["heading_single_child_review_enabled"], true);
  EXPECT_EQ(out["project_residual_policy"], "候选人工复核");
  // One of the two switches is enough: only the footer was forbidden, yet the strategy covers
  // headers and footers.
  EXPECT_EQ(out["header_footer_strategy"], "不允许页眉页脚");
  EXPECT_EQ(out["page_number_strategy"], "不检查");
  EXPECT_EQ(out["picture_graphic_strategy"], "允许但定位后人工复核");
  EXPECT_EQ(out["project_residual_enabled"], "是");  // raw values are taken as they are

  // Settings that a current set carries are kept; the project name is still derived when blank.
  const Value current = rule_templates::normalize_rules(rules_with({{"heading_numbering_hierarchy_enabled", false},
                                                                    {"custom_sensitive_terms", "丙"},
                                                                    {"current_project_name", " "},
                                                                    {"allowed_project_names", "丁工程"},
                                                                    {"current_project_region", ""},
                                                                    {"allowed_locations", "北京"}}));
  // A current set already has this key, so its false must survive. The older set above lacked the
  // key and received true.
  EXPECT_EQ(current["heading_numbering_hierarchy_enabled"], false);
  EXPECT_EQ(current["custom_sensitive_terms"], "丙");
  EXPECT_EQ(current["current_project_name"], "丁工程");
  // Differs from the project name on purpose: the region key is present, so the blank is kept
  // although the list holds the single place 北京.
  EXPECT_EQ(current["current_project_region"], "");

  // Where several picture switches are on, the strictest wins: forbidden objects beside a review
  // gives 禁止图片与对象. A residue switch alone has the same effect, and a format check alone leads to
  // the review strategy.
  const struct {
    Value raw;
    const char* region;
    const char* picture;
  } derived[] = {
      {{{"allowed_locations", " 北京 \n"}}, "北京", "不检查"},
      {{{"allowed_locations", "北京,上海"}}, "", "不检查"},
      {{{"forbidden_objects_enabled", true}, {"picture_review_enabled", true}}, "", "禁止图片与对象"},
      {{{"picture_residual_enabled", "yes"}}, "", "禁止图片与对象"},
      {{{"native_shape_format_enabled", true}}, "", "允许但定位后人工复核"},
      {{{"picture_review_enabled", "否"}}, "", "不检查"},
  };
  for (const auto& c : derived) {
    const Value result = rule_templates::normalize_rules(c.raw);
    EXPECT_EQ(result["current_project_region"], c.region) << c.raw.dump();
    EXPECT_EQ(result["picture_graphic_strategy"], c.picture) << c.raw.dump();
  }
}

// An old set could have the location check on with nothing to compare against, which the gate
// refuses. The migration switches the check off in that case so that the set can still be loaded.
TEST(StoredRules, LocationSwitchMigration) {
  // In the second row the region is a single blank and the check goes off although 北京 is listed: a
  // region that is not empty takes the place of the list, just as in the gate. An off text is
  // returned unchanged.
  const struct {
    Value raw;
    Value location;
  } cases[] = {
      {{{"location_enabled", true}}, false},
      {{{"location_enabled", true}, {"current_project_region", " "}, {"allowed_locations", "北京"}}, false},
      {{{"location_enabled", true}, {"allowed_locations", "北京"}}, true},
      {{{"location_enabled", true}, {"current_project_region", "上海"}}, true},
      {{{"location_enabled", "否"}}, "否"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule_library::migrate_stored_location_switch(c.raw)["location_enabled"], c.location) << c.raw.dump();
  }
  // Input that is not an object comes back as it is; deciding what to do with it is left to the
  // later steps.
  EXPECT_EQ(rule_library::migrate_stored_location_switch(Value::array({1})), Value::array({1}));
}

TEST(StoredRules, TextFormRoundTrips) {
  const Value rules = rules_with({{"current_project_name", "甲工程\"引号\""},
                                  {"project_residual_enabled", true},
                                  {"margin_top_cm", "2.5"},
                                  {"sensitive_words", Value::array({"a", 1.5, nullptr})},
                                  {"level1_bold", true}});
  // Encoding runs the gate first, so the text contains the completed set: the true given for
  // level1_bold is stored as 必须加粗.
  const std::string text = encode_rules(rules);
  // The fixed opening proves three things at once: canonical key order, no spacing between the
  // parts, and Chinese text written directly instead of as escapes.
  EXPECT_EQ(text.rfind(R"({"paper_enabled":false,"paper_size":"A4","page_orientation_portrait_enabled":false,)"
                       R"("page_orientation_mode":"纵横均可",)",
                       0),
            0u);
  EXPECT_NE(text.find(R"("current_project_name":"甲工程\"引号\"")"), std::string::npos);
  EXPECT_NE(text.find(R"("sensitive_words":["a",1.5,null])"), std::string::npos);
  // Searches the whole text, values included, so it holds only while neither the defaults nor the
  // values set above contain a space.
  EXPECT_EQ(text.find(' '), std::string::npos);
  const Value decoded = decode_rules(text);
  // Reading back must give exactly what the gate returns for the original set, so nothing gets
  // lost or altered on the way through the text.
  EXPECT_EQ(decoded, validate_complete_rule_payload(rules));
  EXPECT_EQ(decoded["level1_bold"], "必须加粗");
  EXPECT_EQ(keys_of(decoded), keys_of(*DEFAULT_RULES));
  // Writing the decoded set again gives the same text character for character, so stored texts can
  // be compared directly.
  EXPECT_EQ(encode_rules(decoded), text);

  // A set that the gate refuses is never turned into text; the error reaches the caller instead.
  EXPECT_THROW(encode_rules(rules_with({{"level1_bold", "加粗"}})), RulePayloadError);
}

TEST(StoredRules, DecodingDamagedText) {
  // Works like gate_message, but for stored text: "" means that the text could be decoded.
  const auto decode_message = [](std::string_view text) -> std::string {
    try {
      decode_rules(text);
    } catch (const RulePayloadError& error) {
      return error.what();
    }
    return {};
  };
  // Covers empty input, a cut-off object, plain words and a missing value. All of them must end in
  // the payload error and not in the parser's own exception.
  for (std::string_view bad : {"", "{", "not json", "{\"a\":}"}) {
    const std::string message = decode_message(bad);
    EXPECT_EQ(message.rfind("规则内容已损坏，无法解析JSON：", 0), 0u) << bad;
    EXPECT_GT(message.size(), std::string("规则内容已损坏，无法解析JSON：").size()) << bad;
  }
  // Well-formed JSON that is not an object does not count as damage: it loads as the default set.
  EXPECT_EQ(decode_rules("[1,2]"), *DEFAULT_RULES);
  EXPECT_EQ(decode_rules("null"), *DEFAULT_RULES);
  // A refusal by the gate gets the short damage prefix, while text that cannot be parsed has a
  // longer one of its own, so the two causes can be told apart.
  EXPECT_EQ(decode_message(R"({"textbox_alignment":"顶端"})"), "规则内容已损坏：textbox_alignment包含不支持的水平对齐方式。");
  // This text holds two keys only, yet the complaint is about the symbols and not about missing
  // fields, so decoding fills in the defaults before the gate runs.
  EXPECT_EQ(decode_message(R"({"special_symbol_enabled":true,"forbidden_symbols":""})"),
            "规则内容已损坏：启用特殊符号检查后，必须填写不允许出现的特殊符号。");

  // An older set that had the location check on with nothing to compare loads with it off.
  const Value loaded = decode_rules(R"({"location_enabled":true,"allowed_locations":"","toc_strategy":"x"})");
  // The migration has to come before the gate, which would otherwise refuse a location check with
  // no places.
  EXPECT_EQ(loaded["location_enabled"], false);
  // Here the check has a place to compare with, and decoding also derives the region from the
  // single entry.
  EXPECT_EQ(decode_rules(R"({"location_enabled":true,"allowed_locations":"北京"})")["current_project_region"], "北京");
}

TEST(RuleLibraryErrors, PayloadErrorBelongsToTheLibraryFamily) {
  // Catches by the base class, so callers that handle only the library's general error also
  // receive payload refusals.
  try {
    // The null pointer becomes a JSON null, which is not an object and so triggers the very first
    // check.
    validate_complete_rule_payload(nullptr);
    // Without this line the test would pass silently if the gate stopped throwing.
    FAIL() << "no refusal";
  } catch (const rule_library::RuleLibraryError& error) {
    EXPECT_EQ(error.type_name(), "RulePayloadError");
    // The display text joins the type name and the message with a full-width colon. The type name
    // must be that of the derived class even when read through the base reference.
    EXPECT_EQ(error.display(), "RulePayloadError：规则内容必须是JSON对象。");
  }
  // The sibling errors must report their own names too, not the name of the base class.
  EXPECT_EQ(rule_library::RuleNotFoundError("x").type_name(), "RuleNotFoundError");
  EXPECT_EQ(rule_library::RuleLibraryUnavailableError("x").type_name(), "RuleLibraryUnavailableError");
}

}  // namespace
}  // namespace tessaly
