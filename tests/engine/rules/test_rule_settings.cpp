// The rows of the rule settings hold together: every key list names settings, the lists sit on
// the switches they belong to, and the default rule set and the check switches are read from
// the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_settings.h"

namespace tessaly {
namespace {

using rule_settings::RuleSetting;

TEST(RuleSettings, RowsAreUniqueAndTheirListsNameSettings) {
  std::set<std::string_view> keys;
  for (const RuleSetting& row : rule_settings::all()) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_TRUE(keys.insert(row.key).second);
    EXPECT_EQ(rule_settings::find(row.key), &row);
    EXPECT_FALSE(row.label.empty());
    EXPECT_NE(std::find(std::begin(rule_settings::RULE_CATEGORIES), std::end(rule_settings::RULE_CATEGORIES),
                        row.category),
              std::end(rule_settings::RULE_CATEGORIES));
    EXPECT_FALSE(row.group.empty());
    EXPECT_TRUE(row.subgroup.empty() || row.category == rule_settings::CATEGORY_TABLE_GRAPHIC);
    // Only a switch counts as a check, needs values, enables controls or shows values beside it.
    if (!row.initial.is_switch) {
      EXPECT_FALSE(row.counts_as_check);
      EXPECT_TRUE(row.value_keys.empty());
      EXPECT_TRUE(row.dependents.empty());
      EXPECT_TRUE(row.beside.empty());
    }
    EXPECT_LE(rule_settings::keys_of(row.beside).size(), 2u);
    for (std::string_view list : {row.value_keys, row.dependents, row.beside}) {
      for (std::string_view key : rule_settings::keys_of(list)) {
        ASSERT_NE(rule_settings::find(key), nullptr) << key;
        EXPECT_NE(key, row.key);
      }
    }
    // A value the check needs is a text setting.
    for (std::string_view key : rule_settings::keys_of(row.value_keys))
      EXPECT_FALSE(rule_settings::find(key)->initial.is_switch) << key;
  }
  EXPECT_EQ(rule_settings::find("no_such_setting"), nullptr);
}

TEST(RuleSettings, HeadingLevelKeysAreLabelledWithTheirLevel) {
  for (const RuleSetting& row : rule_settings::all()) {
    if (!row.key.starts_with("level")) continue;
    EXPECT_TRUE(row.label.starts_with(std::string(row.key.substr(5, 1)) + "级标题")) << row.key;
    EXPECT_EQ(row.category, rule_settings::CATEGORY_HEADING) << row.key;
  }
}

TEST(RuleSettings, KeyListsSplitOnSingleBlanks) {
  EXPECT_TRUE(rule_settings::keys_of("").empty());
  const auto keys = rule_settings::keys_of("a_pt b_unit");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], "a_pt");
  EXPECT_EQ(keys[1], "b_unit");
}

TEST(RuleSettings, DefaultRulesAndCheckSwitchesFollowTheRows) {
  const auto rows = rule_settings::all();
  ASSERT_EQ(rule_parser::DEFAULT_RULES.size(), rows.size());
  std::size_t position = 0;
  for (const auto& [key, value] : rule_parser::DEFAULT_RULES->items()) {
    const RuleSetting& row = rows[position++];
    EXPECT_EQ(key, row.key);
    if (row.initial.is_switch) {
      EXPECT_EQ(value, json::Value(row.initial.switch_on)) << key;
    } else {
      EXPECT_EQ(value, json::Value(std::string(row.initial.text))) << key;
    }
  }
  std::vector<std::string_view> checks;
  for (const RuleSetting& row : rows)
    if (row.counts_as_check) checks.push_back(row.key);
  EXPECT_EQ(rule_settings::check_switches(), checks);
}

}  // namespace
}  // namespace tessaly
