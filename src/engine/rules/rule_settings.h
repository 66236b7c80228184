#pragma once
// One row per rule setting: everything the program knows about a setting stands in its row (key,
// default, label, category and group of the rule page, whether it counts as a check, the values
// without which it cannot be checked, the controls it enables and the values shown beside it).
// The default rule set, the field schema, the check engine's value switches, the rule page's
// conditional controls and the rule form's value cells are all read from these rows; adding a
// setting is one row here and the rule that reads it.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::rule_settings {

// The categories of the rule page, in the order the page shows them.
inline constexpr std::string_view CATEGORY_PAGE = "页面与结构";
inline constexpr std::string_view CATEGORY_TEXT = "文字与段落";
inline constexpr std::string_view CATEGORY_HEADING = "标题与编号";
inline constexpr std::string_view CATEGORY_TABLE_GRAPHIC = "表格与图形";
inline constexpr std::string_view CATEGORY_CONTENT = "内容与匿名";
inline constexpr std::string_view CATEGORY_SUBMISSION = "文件与提交";
inline constexpr std::string_view RULE_CATEGORIES[] = {
    CATEGORY_PAGE, CATEGORY_TEXT, CATEGORY_HEADING, CATEGORY_TABLE_GRAPHIC, CATEGORY_CONTENT,
    CATEGORY_SUBMISSION,
};

// The default value of one setting: a switch (boolean) or a text.
enum SwitchDefault : unsigned char { OFF, ON };
struct DefaultValue {
  constexpr DefaultValue(SwitchDefault value) : is_switch(true), switch_on(value == ON) {}  // NOLINT
  constexpr DefaultValue(const char* value) : is_switch(false), switch_on(false), text(value) {}  // NOLINT
  bool is_switch;
  bool switch_on;
  std::string_view text{};
};

// One setting. The key lists (value_keys, dependents, beside) are keys separated by single blanks.
struct RuleSetting {
  std::string_view key;
  DefaultValue initial;
  std::string_view label;      // the setting's Chinese meaning
  std::string_view category;   // one of RULE_CATEGORIES
  std::string_view group;      // the group of the rule page within the category
  std::string_view subgroup{};  // the subgroup within the group ("表格与图形" only)
  bool counts_as_check = false;  // a switch the rule summary counts as a check
  // A switch the check cannot judge without one of these values: on with all of them blank, it
  // counts as off.
  std::string_view value_keys{};
  // A switch that enables the controls of these keys on the rule page.
  std::string_view dependents{};
  // A switch whose cell in the rule form shows these values beside it: both when both are offered,
  // else the first when it is.
  std::string_view beside{};
};

// Every setting in canonical order: the order of the default rule set and of its stored form.
std::span<const RuleSetting> all();
// The row of a key, or nullptr when the key is no setting.
const RuleSetting* find(std::string_view key);
// The keys of a blank-separated key list.
std::vector<std::string_view> keys_of(std::string_view list);

// The switches that count as checks, in canonical order.
const std::vector<std::string_view>& check_switches();

}  // namespace tessaly::rule_settings
