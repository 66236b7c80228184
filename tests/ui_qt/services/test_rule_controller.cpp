/*
 * Exercises a controller that holds a working copy of a rule set, spreads an edit to linked keys,
 * tracks unsaved changes and stores sets in a SQLite library. The value helpers come first, since
 * their ideas of equality and exact truth decide what counts as a change, a link trigger or an
 * enabled check. Link, dirty and summary tests drive set_field on fresh controllers, whose clean
 * baseline is DEFAULT_RULES. Library tests share a database in a temporary folder, where save,
 * save_as, load and reset change which stored row the working copy belongs to, so call order
 * matters there.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/rules/rule_library.h"
#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_settings.h"
#include "support/docx_builder.h"
#include "ui_qt/services/rule_controller.h"
#include "ui_qt/services/rule_field_schema.h"

namespace tessaly {
namespace {

using json::Value;
using rule_controller::RuleController;
using rule_parser::DEFAULT_RULES;
namespace rl = rule_library;

// ---------------------------------------------------------------------------------------------
// Value tests

TEST(RuleControllerValues, Equality) {
  struct Case {
    Value a;
    Value b;
    bool equal;
  };
  // Switches and numbers compare by numeric value, also inside objects, where member order is
  // ignored: {"a":1,"b":"x"} equals {"b":"x","a":true}. Array order does count, and an empty text
  // differs from null.
  const Case cases[] = {
      {true, true, true},
      {true, 1, true},  // a switch equals the number it stands for
      {false, 0.0, true},
      {true, 2, false},
      {true, "true", false},  // a text is never a switch
      {"1", 1, false},
      {1, 1.0, true},
      {"", nullptr, false},
      {nullptr, nullptr, true},
      {"纵向", "纵向", true},
      {"纵向", "纵向 ", false},
      {Value::parse(R"({"a":1,"b":"x"})"), Value::parse(R"({"b":"x","a":true})"), true},
      {Value::parse(R"({"a":1})"), Value::parse(R"({"a":1,"b":2})"), false},
      {Value::parse("[1,2]"), Value::parse("[1,2]"), true},
      {Value::parse("[1,2]"), Value::parse("[2,1]"), false},
  };
  for (const Case& c : cases) {
    // Both argument orders are checked, because a comparison that converts only its left operand
    // could pass one way and fail the other.
    EXPECT_EQ(rule_controller::values_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    EXPECT_EQ(rule_controller::values_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
  }
}

// Two levels of truth are kept apart. The number 1 and the text "false" are truthy, the latter
// because it is a non-empty text, yet neither is exactly true. Links 18 to 21 and the summary
// count depend on the stricter form.
TEST(RuleControllerValues, TruthAndExactTruth) {
  struct Case {
    Value value;
    bool truthy;
    bool exactly_true;
  };
  const Case cases[] = {
      {true, true, true},   {false, false, false}, {1, true, false},     {0, false, false},
      {0.5, true, false},   {"true", true, false}, {"false", true, false}, {"", false, false},
      {nullptr, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule_controller::is_truthy(c.value), c.truthy) << c.value.dump();
    EXPECT_EQ(rule_controller::is_exactly_true(c.value), c.exactly_true) << c.value.dump();
  }
}

TEST(RuleControllerValues, CheckSwitchesAreSwitchesInCanonicalOrder) {
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(rule_settings::check_switches().empty());
  std::size_t last = 0;
  // The flag is needed because 0 is a valid index: a first switch at position 0 would fail the
  // strict comparison with the initial value of last.
  bool first = true;
  for (std::string_view key : rule_settings::check_switches()) {
    const auto index = DEFAULT_RULES.index_of(key);
    // The assertion must come before *index is read further down, since an unknown key yields an
    // empty optional.
    ASSERT_TRUE(index.has_value()) << key;
    EXPECT_TRUE(DEFAULT_RULES[key].is_boolean()) << key;
    EXPECT_TRUE(rule_controller::is_check_switch(key)) << key;
    if (!first) {
      // Strictly greater rules out a repeated switch as well as one out of order, because a
      // duplicate would have the same index as its predecessor.
      EXPECT_GT(*index, last) << key;
    }
    last = *index;
    first = false;
  }
}

// Every switch the rule editor offers is a check the summary counts; the switches it hides
// (compatibility twins, fixed capabilities, derived switches) count only where their row says so.
TEST(RuleControllerValues, EveryOfferedSwitchCountsAsACheck) {
  for (const rule_field_schema::RuleFieldSpec& spec : rule_field_schema::RULE_FIELD_SCHEMA) {
    // Hidden fields and fields without a boolean default are skipped, as this loop makes no claim
    // about them. A new editable switch in the schema is therefore covered without touching the
    // test.
    if (!spec.user_editable || !spec.default_value.is_boolean()) continue;
    EXPECT_TRUE(rule_controller::is_check_switch(spec.field_name)) << spec.field_name;
  }
  for (std::string_view fixed : rule_field_schema::BACKEND_FIXED_FIELDS)
    EXPECT_FALSE(rule_controller::is_check_switch(fixed)) << fixed;
  // This key is a switch in the rule set but not a counted check. Its linked partner
  // sensitive_enabled carries the count, so the pair is not counted twice.
  EXPECT_FALSE(rule_controller::is_check_switch("identity_risk_enabled"));
  // An unknown name gives false instead of an error, unlike set_field, which throws for such a
  // key.
  EXPECT_FALSE(rule_controller::is_check_switch("no_such_switch"));
}

// ---------------------------------------------------------------------------------------------
// Linked rules of set_field

using Edits = std::vector<std::pair<std::string, Value>>;

// One link scenario: bring a fresh controller into a starting state, make a single edit, and list
// the complete difference. A key that a link writes without altering its value must not appear in
// changed.
struct LinkCase {
  const char* name;
  // These edits trigger links too, so the starting state can hold more changes than are listed
  // here. Their order matters where a later edit would undo an earlier one.
  Edits setup;  // applied through set_field first
  std::string key;
  Value value;
  std::map<std::string, Value> changed;  // every key whose value changes, with its new value
};

// Keys whose values differ between two complete rule sets.
std::map<std::string, Value> changed_keys(const Value& before, const Value& after) {
  // The walk covers the keys of the later set only, so a key that vanished would go unreported.
  // Both arguments must therefore be complete rule sets; the key order test below checks that
  // completeness.
  std::map<std::string, Value> changed;
  for (const auto& [key, value] : after.items()) {
    if (!(before.at(key) == value)) changed[key] = value;
  }
  return changed;
}

// The numbers in the table group cases by link. For "second header switch sets the forbidding
// strategy", the setup turns no_header_enabled on, which alone leaves the strategy as it is.
// Turning no_footer_enabled on then also moves header_footer_strategy. The expected difference
// holds those last two keys and not no_header_enabled, which was already true when the snapshot
// was taken.
std::vector<LinkCase> link_cases() {
  // Rows whose name speaks of clearing several switches list just those that were on. In the
  // appendix-only case picture_review_enabled is the one that changes, while
  // native_shape_format_enabled stays true and so is absent as well. When adding a row, work out
  // the state after the setup first, then list what differs from it.
  return {
      {"unlinked key changes alone", {}, "body_font", "宋体", {{"body_font", "宋体"}}},
      // 1
      {"orientation mode portrait turns the check on",
       {},
       "page_orientation_mode",
       "纵向",
       {{"page_orientation_mode", "纵向"}, {"page_orientation_portrait_enabled", true}}},
      {"orientation mode any turns the check off",
       {{"page_orientation_mode", "横向"}},
       "page_orientation_mode",
       "纵横均可",
       {{"page_orientation_mode", "纵横均可"}, {"page_orientation_portrait_enabled", false}}},
      // 2
      {"orientation check on picks portrait",
       {},
       "page_orientation_portrait_enabled",
       true,
       {{"page_orientation_portrait_enabled", true}, {"page_orientation_mode", "纵向"}}},
      {"orientation check on keeps a chosen landscape",
       {{"page_orientation_mode", "横向"}},
       "page_orientation_portrait_enabled",
       "yes",
       {{"page_orientation_portrait_enabled", "yes"}}},
      {"orientation check off allows both",
       {{"page_orientation_mode", "横向"}},
       "page_orientation_portrait_enabled",
       false,
       {{"page_orientation_portrait_enabled", false}, {"page_orientation_mode", "纵横均可"}}},
      // 3
      {"character standard on sets its five checks and the wide mode",
       {{"body_fullwidth_halfwidth_mode", "禁止全角英文字母和数字"}},
       "character_standard_enabled",
       true,
       {{"character_standard_enabled", true},
        {"body_punctuation_enabled", true},
        {"body_fullwidth_halfwidth_enabled", true},
        {"body_invisible_chars_enabled", true},
        {"body_no_spaces_enabled", true},
        {"body_no_tabs_enabled", true},
        {"body_fullwidth_halfwidth_mode", "禁止全角英文字母、数字、符号和空格"}}},
      {"character standard off clears its five checks and keeps the mode",
       {{"character_standard_enabled", true},
        {"body_fullwidth_halfwidth_mode", "禁止全角英文字母和数字"}},
       "character_standard_enabled",
       false,
       {{"character_standard_enabled", false},
        {"body_punctuation_enabled", false},
        {"body_fullwidth_halfwidth_enabled", false},
        {"body_invisible_chars_enabled", false},
        {"body_no_spaces_enabled", false},
        {"body_no_tabs_enabled", false}}},
      // 4
      {"serial check on forbids the listed styles",
       {},
       "body_serial_enabled",
       true,
       {{"body_serial_enabled", true}, {"body_serial_mode", "不允许以下编号"}}},
      {"serial check off leaves the mode",
       {{"body_serial_enabled", true}},
       "body_serial_enabled",
       false,
       {{"body_serial_enabled", false}}},
      // 5, 6
      {"identity risk off turns the identity check off",
       {},
       "identity_risk_enabled",
       false,
       {{"identity_risk_enabled", false}, {"sensitive_enabled", false}}},
      {"identity check off turns the identity risk off",
       {},
       "sensitive_enabled",
       false,
       {{"sensitive_enabled", false}, {"identity_risk_enabled", false}}},
      // 7, 8
      {"other terms fill the compatibility twin",
       {},
       "custom_sensitive_terms",
       "甲公司",
       {{"custom_sensitive_terms", "甲公司"}, {"sensitive_words", "甲公司"}}},
      {"other terms of no value empty the twin",
       {{"custom_sensitive_terms", "甲公司"}},
       "custom_sensitive_terms",
       nullptr,
       {{"custom_sensitive_terms", nullptr}, {"sensitive_words", ""}}},
      {"compatibility words fill the other terms",
       {},
       "sensitive_words",
       "乙公司",
       {{"sensitive_words", "乙公司"}, {"custom_sensitive_terms", "乙公司"}}},
      // 9, 10
      {"region always overwrites the allowed places",
       {{"allowed_locations", "杭州"}},
       "current_project_region",
       "北京",
       {{"current_project_region", "北京"}, {"allowed_locations", "北京"}}},
      {"allowed places fill an empty region",
       {},
       "allowed_locations",
       "杭州",
       {{"allowed_locations", "杭州"}, {"current_project_region", "杭州"}}},
      {"allowed places leave a filled region",
       {{"current_project_region", "北京"}},
       "allowed_locations",
       "杭州",
       {{"allowed_locations", "杭州"}}},
      // 11, 12
      {"residual policy review turns the residual check on",
       {},
       "project_residual_policy",
       "候选人工复核",
       {{"project_residual_policy", "候选人工复核"}, {"project_residual_enabled", true}}},
      {"residual policy none turns the residual check off",
       {{"project_residual_enabled", true}},
       "project_residual_policy",
       "不检查",
       {{"project_residual_policy", "不检查"}, {"project_residual_enabled", false}}},
      {"residual check on sets the review policy",
       {},
       "project_residual_enabled",
       true,
       {{"project_residual_enabled", true}, {"project_residual_policy", "候选人工复核"}}},
      {"residual check off sets no policy",
       {{"project_residual_enabled", true}},
       "project_residual_enabled",
       false,
       {{"project_residual_enabled", false}, {"project_residual_policy", "不检查"}}},
      // 13
      {"header-footer strategy forbids both",
       {},
       "header_footer_strategy",
       "不允许页眉页脚",
       {{"header_footer_strategy", "不允许页眉页脚"},
        {"no_header_enabled", true},
        {"no_footer_enabled", true}}},
      {"header-footer strategy none clears both",
       {{"header_footer_strategy", "不允许页眉页脚"}},
       "header_footer_strategy",
       "不检查",
       {{"header_footer_strategy", "不检查"}, {"no_header_enabled", false}, {"no_footer_enabled", false}}},
      {"header-footer strategy of another value leaves the switches",
       {{"no_header_enabled", true}},
       "header_footer_strategy",
       "其他",
       {{"header_footer_strategy", "其他"}}},
      // 14
      {"one header switch keeps no strategy",
       {},
       "no_header_enabled",
       true,
       {{"no_header_enabled", true}}},
      {"second header switch sets the forbidding strategy",
       {{"no_header_enabled", true}},
       "no_footer_enabled",
       true,
       {{"no_footer_enabled", true}, {"header_footer_strategy", "不允许页眉页脚"}}},
      {"header switch off drops the forbidding strategy",
       {{"header_footer_strategy", "不允许页眉页脚"}},
       "no_header_enabled",
       false,
       {{"no_header_enabled", false}, {"header_footer_strategy", "不检查"}}},
      // 15
      {"page-number strategy forbids page numbers",
       {},
       "page_number_strategy",
       "不允许页码",
       {{"page_number_strategy", "不允许页码"}, {"no_page_number_enabled", true}}},
      {"page-number strategy none clears the switch",
       {{"no_page_number_enabled", true}},
       "page_number_strategy",
       "不检查",
       {{"page_number_strategy", "不检查"}, {"no_page_number_enabled", false}}},
      {"page-number strategy with format check keeps the switch",
       {{"no_page_number_enabled", true}},
       "page_number_strategy",
       "允许页码并检查格式",
       {{"page_number_strategy", "允许页码并检查格式"}}},
      // 16
      {"page-number switch on sets the forbidding strategy",
       {},
       "no_page_number_enabled",
       true,
       {{"no_page_number_enabled", true}, {"page_number_strategy", "不允许页码"}}},
      {"page-number switch off drops the format strategy too",
       {{"no_page_number_enabled", true}, {"page_number_strategy", "允许页码并检查格式"}},
       "no_page_number_enabled",
       false,
       {{"no_page_number_enabled", false}, {"page_number_strategy", "不检查"}}},
      // 17: the strategy's own writes set switches to exactly true, yet rules 18 to 21 do not
      // follow: the strategy stays as set.
      {"picture strategy forbids pictures and objects",
       {{"native_shape_format_enabled", true}},
       "picture_graphic_strategy",
       "禁止图片与对象",
       {{"picture_graphic_strategy", "禁止图片与对象"},
        {"forbidden_objects_enabled", true},
        {"picture_residual_enabled", true},
        {"native_shape_format_enabled", false}}},
      {"picture strategy review keeps the object format check",
       {{"native_shape_format_enabled", true}, {"picture_residual_enabled", true}},
       "picture_graphic_strategy",
       "允许但定位后人工复核",
       {{"picture_graphic_strategy", "允许但定位后人工复核"},
        {"picture_residual_enabled", false},
        {"picture_review_enabled", true}}},
      {"picture strategy appendix-only clears the three switches",
       {{"native_shape_format_enabled", true}, {"picture_review_enabled", true}},
       "picture_graphic_strategy",
       "正文禁止图表，仅允许附表/附件",
       {{"picture_graphic_strategy", "正文禁止图表，仅允许附表/附件"}, {"picture_review_enabled", false}}},
      {"picture strategy none clears the three switches",
       {{"picture_graphic_strategy", "禁止图片与对象"}},
       "picture_graphic_strategy",
       "不检查",
       {{"picture_graphic_strategy", "不检查"},
        {"forbidden_objects_enabled", false},
        {"picture_residual_enabled", false}}},
      // 18 to 21
      {"picture ban excludes the picture review",
       {{"picture_graphic_strategy", "允许但定位后人工复核"}},
       "picture_residual_enabled",
       true,
       {{"picture_residual_enabled", true},
        {"picture_review_enabled", false},
        {"picture_graphic_strategy", "不检查"}}},
      {"picture ban given as the text true links nothing",
       {{"picture_graphic_strategy", "允许但定位后人工复核"}},
       "picture_residual_enabled",
       "true",
       {{"picture_residual_enabled", "true"}}},
      {"picture ban off links nothing",
       {{"picture_graphic_strategy", "禁止图片与对象"}},
       "picture_residual_enabled",
       false,
       {{"picture_residual_enabled", false}}},
      {"picture review excludes the picture ban",
       {{"picture_graphic_strategy", "禁止图片与对象"}},
       "picture_review_enabled",
       true,
       {{"picture_review_enabled", true},
        {"picture_residual_enabled", false},
        {"picture_graphic_strategy", "不检查"}}},
      {"picture review given as the number 1 links nothing",
       {{"picture_residual_enabled", true}},
       "picture_review_enabled",
       1,
       {{"picture_review_enabled", 1}}},
      {"object ban excludes the object format check",
       {{"native_shape_format_enabled", true}, {"picture_graphic_strategy", "允许但定位后人工复核"}},
       "forbidden_objects_enabled",
       true,
       {{"forbidden_objects_enabled", true},
        {"native_shape_format_enabled", false},
        {"picture_graphic_strategy", "不检查"}}},
      {"object format check excludes the object ban",
       {{"picture_graphic_strategy", "禁止图片与对象"}},
       "native_shape_format_enabled",
       true,
       {{"native_shape_format_enabled", true},
        {"forbidden_objects_enabled", false},
        {"picture_graphic_strategy", "不检查"}}},
      {"object format check off links nothing",
       {{"native_shape_format_enabled", true}},
       "native_shape_format_enabled",
       false,
       {{"native_shape_format_enabled", false}}},
  };
}

TEST(RuleControllerLinks, EachLinkedRuleChangesExactlyItsKeys) {
  for (const LinkCase& c : link_cases()) {
    SCOPED_TRACE(c.name);
    // A new controller for each case keeps the edits of one row from reaching the next.
    RuleController controller;
    for (const auto& [key, value] : c.setup) controller.set_field(key, value);
    // The snapshot is held by value and taken after the setup, so the comparison shows the effect
    // of the one edit under test.
    const Value before = controller.rules();
    controller.set_field(c.key, c.value);
    // Map equality makes the check work both ways: a link that fails to fire and a link that
    // touches an extra key both fail.
    EXPECT_EQ(changed_keys(before, controller.rules()), c.changed);
    // Nothing has been saved, so the baseline is still the default set. In "serial check off
    // leaves the mode" the switch returns to false but body_serial_mode keeps its new value, hence
    // the copy stays dirty. Where the edit leads back to all defaults, dirty must be false.
    EXPECT_EQ(controller.dirty(), controller.rules() != *DEFAULT_RULES);
  }
}

// Links have to overwrite existing keys in place. Both edits here write several linked keys, one
// of them through the compatibility twin, so an erase followed by an insert would show up as a
// moved key.
TEST(RuleControllerLinks, LinksKeepKeyOrderAndTheSetComplete) {
  RuleController controller;
  controller.set_field("picture_graphic_strategy", "禁止图片与对象");
  controller.set_field("sensitive_words", "甲");
  // Vectors are compared because they keep the iteration order; a map or set would hide a changed
  // position.
  std::vector<std::string> keys;
  for (const auto& [key, value] : controller.rules().items()) keys.push_back(key);
  std::vector<std::string> canonical;
  for (const auto& [key, value] : DEFAULT_RULES->items()) canonical.push_back(key);
  EXPECT_EQ(keys, canonical);
}

TEST(RuleControllerLinks, PictureSwitchesStayExclusive) {
  RuleController controller;
  controller.set_field("picture_residual_enabled", true);
  // The review and the ban exclude each other, so this edit clears the switch set just before it.
  // The strategy stays at 不检查, because neither switch alone selects one.
  controller.set_field("picture_review_enabled", true);
  EXPECT_EQ(controller.rules()["picture_residual_enabled"], false);
  EXPECT_EQ(controller.rules()["picture_graphic_strategy"], "不检查");
  // Turning the review off does not bring the ban back: a link keeps no memory of the value it
  // replaced.
  controller.set_field("picture_review_enabled", false);
  EXPECT_EQ(controller.rules()["picture_residual_enabled"], false);
}

// ---------------------------------------------------------------------------------------------
// Dirty tracking

TEST(RuleControllerDirty, SettingAValueBackMakesTheCopyCleanAgain) {
  // The original value must equal the default of the key, since the test expects the whole rule
  // set to match the defaults after the second edit.
  struct Case {
    const char* name;
    std::string key;
    Value changed;
    Value original;
  };
  const Case cases[] = {
      {"plain key", "body_font", "黑体", ""},
      {"linked pair", "sensitive_enabled", false, true},
      {"strategy and its switch", "page_orientation_mode", "纵向", "纵横均可"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleController controller;
    controller.set_field(c.key, c.changed);
    EXPECT_TRUE(controller.dirty());
    // The way back relies on links as well. Setting sensitive_enabled to false also turns
    // identity_risk_enabled off, so setting it to true again has to restore both keys, or the copy
    // would remain dirty.
    controller.set_field(c.key, c.original);
    EXPECT_FALSE(controller.dirty());
    // The full comparison goes further than the flag: it would expose a leftover linked key even
    // if dirty were tracked only for the edited one.
    EXPECT_EQ(controller.rules(), *DEFAULT_RULES);
  }
}

TEST(RuleControllerDirty, AnEqualValueChangesNothing) {
  RuleController controller;
  // The default is already true, so this call is an edit without effect.
  controller.set_field("sensitive_enabled", true);
  EXPECT_FALSE(controller.dirty());
  // A switch set to the number it stands for counts as the value already held.
  controller.set_field("sensitive_enabled", 1);
  EXPECT_FALSE(controller.dirty());
  // The stored value must still be the boolean. Replacing it by the number 1 would keep it truthy
  // but no longer exactly true, and the summary would stop counting the check.
  EXPECT_EQ(controller.rules()["sensitive_enabled"], true);

  // An equal value does not apply the links again: the strategy set after the two switches stays.
  controller.set_field("no_header_enabled", true);
  // With both switches on, the link sets the strategy to 不允许页眉页脚. The next line replaces that with
  // a value that leaves the switches alone, giving a state that a repeated link would visibly
  // undo.
  controller.set_field("no_footer_enabled", true);
  controller.set_field("header_footer_strategy", "其他");
  const Value before = controller.rules();
  // The switch already holds true, so the call has to return before the links. If they ran, both
  // switches being on would push the strategy from 其他 back to the forbidding value.
  controller.set_field("no_header_enabled", true);
  EXPECT_EQ(controller.rules(), before);
  EXPECT_EQ(controller.rules()["header_footer_strategy"], "其他");
  // Dirty describes the distance from the baseline, not the last call, so an edit without effect
  // does not reset it.
  EXPECT_TRUE(controller.dirty());
}

TEST(RuleControllerDirty, KeyOutsideTheRuleSetFailsAndChangesNothing) {
  RuleController controller;
  // The empty key and a plausible but absent name must fail like any other unknown key. Accepting
  // one would add it to the set and break the fixed key list that the order test relies on.
  for (const char* key : {"toc_strategy", "", "unknown_enabled"}) {
    EXPECT_THROW(controller.set_field(key, true), errors::KeyError) << key;
  }
  EXPECT_FALSE(controller.dirty());
  EXPECT_EQ(controller.rules(), *DEFAULT_RULES);
}

// ---------------------------------------------------------------------------------------------
// Summary

TEST(RuleControllerSummary, FreshController) {
  // The controller is a temporary that is gone after this statement, so the returned statistics
  // must not refer back into it.
  const rule_controller::RuleSummaryStats stats = RuleController().summary();
  EXPECT_EQ(stats.rule_name(), "未命名规则");
  EXPECT_EQ(stats.save_state(), "未保存");
  // The default set has three enabled checks in two categories. These figures are the starting
  // point for the rows of the next test, and changing a default switch moves them all.
  EXPECT_EQ(stats.enabled_check_count(), 3);
  EXPECT_EQ(stats.category_count(), 2);
  EXPECT_EQ(stats.configured_subitem_count(), 3);
  EXPECT_EQ(stats.created_at(), std::nullopt);
  EXPECT_EQ(stats.updated_at(), std::nullopt);
}

// A check adds to the count only when it holds the boolean true; the text "true" and the number 1
// leave all three figures unchanged. In these rows the configured count equals the enabled checks
// plus the editable options that differ from their defaults, so body_font gives 3 + 1 = 4.
TEST(RuleControllerSummary, CountsOnlyExactSwitchesAndEditableChanges) {
  struct Case {
    const char* name;
    Edits edits;
    int enabled;
    int categories;
    int configured;
  };
  // character_standard_enabled is not counted itself, but its link turns on five checks: 3 + 5 =
  // 8, in one further category. Turning identity_risk_enabled off takes sensitive_enabled with it,
  // which leaves two checks in a single category.
  const Case cases[] = {
      {"check switch in a new category", {{"paper_enabled", true}}, 4, 3, 4},
      {"check switch holding the text true", {{"paper_enabled", "true"}}, 3, 2, 3},
      {"check switch holding the number 1", {{"paper_enabled", 1}}, 3, 2, 3},
      {"editable option", {{"body_font", "宋体"}}, 3, 2, 4},
      {"option changed and changed back", {{"body_font", "宋体"}, {"body_font", ""}}, 3, 2, 3},
      {"hidden option", {{"current_section_name", "一标段"}}, 3, 2, 3},
      {"non-check switch", {{"character_standard_enabled", true}}, 8, 3, 8},
      {"identity checks off", {{"identity_risk_enabled", false}}, 2, 1, 2},
      // The hidden twin is not counted, the editable one is.
      {"twin terms", {{"sensitive_words", "甲"}}, 3, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleController controller;
    // Edits go through set_field, so the figures include what the links add or remove.
    for (const auto& [key, value] : c.edits) controller.set_field(key, value);
    const rule_controller::RuleSummaryStats stats = controller.summary();
    EXPECT_EQ(stats.enabled_check_count(), c.enabled);
    EXPECT_EQ(stats.category_count(), c.categories);
    EXPECT_EQ(stats.configured_subitem_count(), c.configured);
  }
}

// ---------------------------------------------------------------------------------------------
// Against a real rule library in a temporary folder

class RuleControllerLibrary : public ::testing::Test {
 protected:
  std::filesystem::path db() const { return dir_.path() / "rules" / "vlm_rules.db"; }
  // Each call gives a new controller on the same file. Two of them share stored sets through the
  // database, but not their working copies.
  RuleController controller() const { return RuleController(db()); }

  // Overwrites a stored column of one row, as a damaged or foreign database would hold it.
  void damage_row(std::int64_t rule_id, const std::string& stored_text) const {
    sqlite3* conn = nullptr;
    // A fatal assertion leaves only this helper, and it can be used here because the function
    // returns void. The calling test goes on running afterwards.
    ASSERT_EQ(sqlite3_open(db().string().c_str(), &conn), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn, "UPDATE rules SET rules_json = ? WHERE rule_id = ?", -1, &stmt,
                                 nullptr),
              SQLITE_OK);
    // Parameter numbers start at 1. The length -1 makes SQLite read up to the terminating zero,
    // and SQLITE_TRANSIENT makes it take its own copy of the text.
    sqlite3_bind_text(stmt, 1, stored_text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, rule_id);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    // The statement has to be finalized before the connection is closed; otherwise sqlite3_close
    // reports busy and leaves the database open.
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
  }

  // The test framework builds a new fixture object for each test, so every library test begins
  // with its own folder.
  testing::TempDir dir_;
};

// Everything a failed operation must leave as it was.
struct ControllerState {
  Value rules;
  std::optional<std::int64_t> rule_id;
  std::string rule_name;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  bool dirty;
  // The defaulted comparison covers all members, so a field added to the struct is compared
  // automatically once state_of fills it.
  bool operator==(const ControllerState&) const = default;
};

ControllerState state_of(const RuleController& c) {
  // Values are matched to the fields by position. The two timestamps have the same type, so
  // swapping them would still compile.
  return {c.rules(), c.rule_id(), c.rule_name(), c.created_at(), c.updated_at(), c.dirty()};
}

TEST_F(RuleControllerLibrary, ExperienceRuleOnAnEmptyLibraryHasEverySwitchOff) {
  RuleController c = controller();
  const auto [record, created] = c.ensure_experience_rule();
  EXPECT_TRUE(created);
  EXPECT_EQ(record.rule_name(), "默认暗标规则");
  // The record holds its rules as an optional, and the loop below dereferences it, so a missing
  // set has to stop the test here.
  ASSERT_TRUE(record.rules().has_value());
  int switches = 0;
  for (const auto& [key, value] : record.rules()->items()) {
    // Only the switches are turned off. Texts and other options keep their defaults, and whether a
    // key is a switch is decided by its default value, not by the stored one.
    if (!DEFAULT_RULES[key].is_boolean()) {
      EXPECT_EQ(value, DEFAULT_RULES[key]) << key;
      continue;
    }
    ++switches;
    EXPECT_EQ(value, false) << key;
  }
  // The total covers all boolean keys, not just those counted as checks. Adding or removing a
  // switch in the default set requires a new number here.
  EXPECT_EQ(switches, 112);
  // The controller itself is untouched; loading the record is the caller's choice.
  EXPECT_EQ(c.rule_id(), std::nullopt);
  EXPECT_EQ(c.rules(), *DEFAULT_RULES);

  // Loading is what ties the controller to the stored set; the enabled count then falls from the
  // default three to zero.
  c.load(record.rule_id());
  EXPECT_EQ(c.summary().enabled_check_count(), 0);
  EXPECT_EQ(c.summary().save_state(), "已保存");
  EXPECT_EQ(c.summary().rule_name(), "默认暗标规则");

  // A second start finds it and creates nothing.
  const auto [again, created_again] = c.ensure_experience_rule();
  EXPECT_FALSE(created_again);
  EXPECT_EQ(again.rule_id(), record.rule_id());
  EXPECT_EQ(c.list_rules().size(), 1u);
}

TEST_F(RuleControllerLibrary, ExperienceRuleIsTheFirstStoredSetInListOrder) {
  RuleController c = controller();
  const std::int64_t older = c.save("甲").rule_id();
  // Without the reset the next save would update the first row under a new name, and there would
  // be only one set to order.
  c.reset();
  const std::int64_t newer = c.save("乙").rule_id();
  // Neither set has been loaded yet, so the newer one leads the list. It is returned although its
  // name is not the default one: any stored set is enough to prevent a new one from being created.
  EXPECT_EQ(c.ensure_experience_rule().first.rule_id(), newer);
  c.load(older);  // a use brings the older set to the front
  const auto [record, created] = c.ensure_experience_rule();
  EXPECT_FALSE(created);
  EXPECT_EQ(record.rule_id(), older);
  EXPECT_EQ(c.list_rules().size(), 2u);
}

TEST_F(RuleControllerLibrary, SaveStoresANewSetThenUpdatesItsOwn) {
  RuleController c = controller();
  c.set_field("body_font", "宋体");
  const rl::RuleRecord first = c.save("投标规则");
  // The optional id is dereferenced on the next line, so the test has to stop if the save did not
  // set it.
  ASSERT_TRUE(c.rule_id().has_value());
  EXPECT_EQ(*c.rule_id(), first.rule_id());
  EXPECT_EQ(c.rule_name(), "投标规则");
  EXPECT_EQ(c.created_at(), first.created_at());
  EXPECT_EQ(c.updated_at(), first.updated_at());
  EXPECT_FALSE(c.dirty());
  EXPECT_EQ(c.summary().save_state(), "已保存");

  // An edit after a save gives the third state: the copy belongs to a stored row but differs from
  // it.
  c.set_field("body_size_pt", "12");
  EXPECT_EQ(c.summary().save_state(), "有未保存修改");
  const rl::RuleRecord second = c.save();  // no name: the stored name stays
  EXPECT_EQ(second.rule_id(), first.rule_id());
  EXPECT_EQ(second.rule_name(), "投标规则");
  EXPECT_EQ(second.created_at(), first.created_at());
  EXPECT_FALSE(c.dirty());
  EXPECT_EQ(c.list_rules().size(), 1u);
  // Reading through the library instead of the controller shows that the edit reached the database
  // and not just the working copy.
  EXPECT_EQ(rl::get_rule(first.rule_id(), db()).rules()->at("body_size_pt"), "12");

  // A name given for a set that is already stored renames its row, even with no edit pending, and
  // adds no second one.
  c.save("改名");
  EXPECT_EQ(c.rule_name(), "改名");
  EXPECT_EQ(c.list_rules().size(), 1u);
}

TEST_F(RuleControllerLibrary, SaveWithoutANameGetsTheDefaultName) {
  RuleController c = controller();
  // A name of blanks is treated like no name at all.
  const rl::RuleRecord record = c.save("  ");
  // Only the fixed beginning and the closing number are compared; what stands between them is left
  // open.
  EXPECT_TRUE(record.rule_name().starts_with("未命名规则 ")) << record.rule_name();
  EXPECT_TRUE(record.rule_name().ends_with(" 01")) << record.rule_name();
  EXPECT_EQ(c.rule_name(), record.rule_name());
}

TEST_F(RuleControllerLibrary, SaveShowsTheGatesDerivedValuesInTheWorkingCopy) {
  RuleController c = controller();
  c.set_field("body_color_black_enabled", true);
  // The save passes the set through a gate that rewrites coupled values: the black colour switch
  // goes from true to false and no_color_enabled takes its place.
  c.save("颜色");
  EXPECT_EQ(c.rules()["body_color_black_enabled"], false);
  EXPECT_EQ(c.rules()["no_color_enabled"], true);
  // The baseline has to be the set as stored after the gate. Comparing against the values before
  // it would make a copy that was just saved look edited.
  EXPECT_FALSE(c.dirty());
}

TEST_F(RuleControllerLibrary, RefusedSaveKeepsEverything) {
  RuleController c = controller();
  // A successful save comes first, so that there is an id, a name and timestamps which a refused
  // save could wrongly alter.
  const std::int64_t id = c.save("原规则").rule_id();
  c.set_field("project_residual_enabled", true);  // no project name given
  c.set_field("body_color_black_enabled", true);  // a coupling the gate would apply
  const ControllerState before = state_of(c);
  // The first pass uses save and the second save_as. Both start from the same snapshot, so a trace
  // left by the first would also fail the second.
  for (int as_new = 0; as_new < 2; ++as_new) {
    try {
      if (as_new) {
        c.save_as("副本");
      } else {
        c.save();
      }
      // Recording the failure does not throw, so the handler below is reached only by a real
      // refusal.
      ADD_FAILURE() << "the save was accepted";
    } catch (const rl::RulePayloadError& error) {
      EXPECT_STREQ(error.what(), "启用其他工程名称残留检查后，必须填写本工程名称（白名单）。");
    }
    // The comparison includes body_color_black_enabled, which must still be true. If the gate
    // worked on the live copy, its change to no_color_enabled would remain after the refusal.
    EXPECT_EQ(state_of(c), before);
    EXPECT_TRUE(c.dirty());
  }
  EXPECT_EQ(c.list_rules().size(), 1u);
  // The stored row must keep its old value as well, which shows that the refusal came before any
  // lasting write.
  EXPECT_EQ(rl::get_rule(id, db()).rules()->at("project_residual_enabled"), false);
}

TEST_F(RuleControllerLibrary, SaveAsStoresACopyThatTheWorkingCopyThenBelongsTo) {
  RuleController c = controller();
  const rl::RuleRecord original = c.save("原规则");
  // The edit is made after the original was stored and is never saved to it, so it must show up in
  // the copy alone.
  c.set_field("paper_enabled", true);
  const rl::RuleRecord copy = c.save_as("副本");
  EXPECT_NE(copy.rule_id(), original.rule_id());
  EXPECT_EQ(*c.rule_id(), copy.rule_id());
  EXPECT_EQ(c.rule_name(), "副本");
  EXPECT_FALSE(c.dirty());
  EXPECT_EQ(c.list_rules().size(), 2u);
  EXPECT_EQ(rl::get_rule(original.rule_id(), db()).rules()->at("paper_enabled"), false);
  EXPECT_EQ(rl::get_rule(copy.rule_id(), db()).rules()->at("paper_enabled"), true);

  // A later save goes over the copy, not the original.
  c.set_field("margin_enabled", true);
  // The returned id tells which row was written; save_as has moved the working copy over to the
  // new one.
  EXPECT_EQ(c.save().rule_id(), copy.rule_id());
  EXPECT_EQ(rl::get_rule(original.rule_id(), db()).rules()->at("margin_enabled"), false);
}

TEST_F(RuleControllerLibrary, LoadMakesAStoredSetTheWorkingCopyAndCountsAUse) {
  // A separate controller does the writing, so whatever the second one shows must have come from
  // the database.
  RuleController writer = controller();
  writer.set_field("body_font", "仿宋");
  const rl::RuleRecord stored = writer.save("仿宋规则");

  RuleController c = controller();
  // This unsaved edit has to disappear: a load replaces the whole working copy and does not merge
  // the stored set into it.
  c.set_field("paper_enabled", true);
  const rl::RuleRecord loaded = c.load(stored.rule_id());
  // Saving does not count as a use, so the first load brings the counter from 0 to 1, and the
  // returned record already includes it.
  EXPECT_EQ(loaded.use_count(), 1);
  EXPECT_EQ(c.rules(), *stored.rules());
  EXPECT_EQ(*c.rule_id(), stored.rule_id());
  EXPECT_EQ(c.rule_name(), "仿宋规则");
  EXPECT_EQ(c.created_at(), stored.created_at());
  EXPECT_FALSE(c.dirty());

  // The baseline is the loaded set: an edit and its undo return to clean.
  c.set_field("body_font", "宋体");
  EXPECT_TRUE(c.dirty());
  c.set_field("body_font", "仿宋");
  EXPECT_FALSE(c.dirty());
}

TEST_F(RuleControllerLibrary, FailedLoadKeepsEverything) {
  RuleController c = controller();
  const std::int64_t id = c.save("可用").rule_id();
  // The reset separates the two sets, so the damage below hits one row and the other stays
  // loadable.
  c.reset();
  const std::int64_t damaged = c.save("损坏").rule_id();
  damage_row(damaged, "not json");
  // Loading a good set and then editing it gives the snapshot an id, a name and a pending change,
  // so a partly applied load would be noticed in any of them.
  c.load(id);
  c.set_field("paper_enabled", true);
  const ControllerState before = state_of(c);

  // The library holds just two rows, so an id this far beyond the first matches none of them.
  EXPECT_THROW(c.load(id + 1000), rl::RuleNotFoundError);
  EXPECT_EQ(state_of(c), before);

  try {
    c.load(damaged);
    ADD_FAILURE() << "a damaged set was loaded";
  } catch (const rl::RulePayloadError& error) {
    // Only the beginning of the message is compared, since the parser's own detail follows the
    // colon.
    EXPECT_TRUE(std::string(error.what()).starts_with("规则内容已损坏，无法解析JSON：")) << error.what();
  }
  EXPECT_EQ(state_of(c), before);
  // The use must not be counted before the content has been parsed, or a failed load would move
  // the damaged set forward in the list. Reading the record through get_rule still works despite
  // the damaged text.
  EXPECT_EQ(rl::get_rule(damaged, db()).use_count(), 0);
}

TEST_F(RuleControllerLibrary, ResetReturnsToUnsavedDefaultsAndLeavesTheLibrary) {
  RuleController c = controller();
  c.set_field("body_font", "宋体");
  const rl::RuleRecord stored = c.save("规则");
  c.set_field("paper_enabled", true);
  // The reset discards the pending edit and the tie to the stored row together. Keeping the id
  // would make the later save overwrite 规则 with a default set.
  c.reset();
  EXPECT_EQ(c.rules(), *DEFAULT_RULES);
  EXPECT_EQ(c.rule_id(), std::nullopt);
  EXPECT_EQ(c.rule_name(), "");
  EXPECT_EQ(c.created_at(), std::nullopt);
  EXPECT_EQ(c.updated_at(), std::nullopt);
  EXPECT_FALSE(c.dirty());
  EXPECT_EQ(c.summary().save_state(), "未保存");
  // The row still holds the saved font, so the reset worked on the controller alone.
  EXPECT_EQ(rl::get_rule(stored.rule_id(), db()).rules()->at("body_font"), "宋体");
  // The next save stores a new set.
  EXPECT_NE(c.save("新规则").rule_id(), stored.rule_id());
}

TEST_F(RuleControllerLibrary, UnavailableLibraryFailsEveryOperationAndKeepsTheState) {
  std::filesystem::create_directories(db().parent_path());
  // SQLite reads the file header on first access, not when opening, so the error appears once an
  // operation runs a statement. Creating the controller on the next line must accordingly succeed.
  testing::write_file(db(), std::string(4096, 'x'));  // not a database
  RuleController c = controller();
  c.set_field("paper_enabled", true);
  const ControllerState before = state_of(c);
  EXPECT_THROW(c.ensure_experience_rule(), rl::RuleLibraryUnavailableError);
  EXPECT_THROW(c.list_rules(), rl::RuleLibraryUnavailableError);
  EXPECT_THROW(c.save("规则"), rl::RuleLibraryUnavailableError);
  EXPECT_THROW(c.save_as("规则"), rl::RuleLibraryUnavailableError);
  // The unreadable library has to be reported as such and not as a missing rule, although no row
  // with this id can be found either.
  EXPECT_THROW(c.load(1), rl::RuleLibraryUnavailableError);
  // One comparison after all five calls is enough, because a change made by any of them would
  // still be visible here unless a later one happened to undo it.
  EXPECT_EQ(state_of(c), before);
}

}  // namespace
}  // namespace tessaly
