// The rule-set gate, the migration of stored sets and the stored text form of a rule set.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/rules/rule_library.h"
#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_templates.h"

namespace tessaly::rule_library {

namespace {

using json::Value;
using rule_parser::DEFAULT_RULES;

// The spelling that the gate writes for a missing mode key and for the shorter forms "磅" and
// "固定值". It has to stay equal to one of the allowed values in the first row of choice_rules, or
// the migrated value would be refused a few steps later.
constexpr std::string_view FIXED_POINTS = "固定（磅）";

// The nine line-spacing mode keys.
constexpr const char* LINE_SPACING_MODE_KEYS[] = {
    "body_line_spacing_mode",   "level1_line_spacing_mode", "level2_line_spacing_mode",
    "level3_line_spacing_mode", "level4_line_spacing_mode", "level5_line_spacing_mode",
    "level6_line_spacing_mode", "table_line_spacing_mode",  "textbox_line_spacing_mode",
};

// Used twice by the gate: first to turn stored booleans into texts, then as a row of choice_rules,
// which accepts the three texts only.
constexpr const char* BOLD_KEYS[] = {"level1_bold", "level2_bold", "level3_bold",
                                     "level4_bold", "level5_bold", "level6_bold"};

// The keys whose values must be non-negative numbers, in the order they are checked.
constexpr const char* NUMERIC_RULE_FIELDS[] = {
    "margin_top_cm",
    "margin_bottom_cm",
    "margin_left_cm",
    "margin_right_cm",
    "margin_min_cm",
    "margin_max_cm",
    "body_line_spacing_pt",
    "body_line_spacing_multiple",
    "body_first_indent_chars",
    "table_line_spacing_pt",
    "table_border_width_pt",
    "native_shape_line_width_pt",
    "table_left_indent_value",
    "table_first_indent_value",
    "picture_paragraph_left_indent_value",
    "picture_paragraph_right_indent_value",
    "picture_paragraph_first_indent_value",
    "textbox_line_spacing_pt",
    "textbox_first_indent_chars",
    "level1_line_spacing_pt",
    "level1_first_indent_chars",
    "level2_line_spacing_pt",
    "level2_first_indent_chars",
    "level3_line_spacing_pt",
    "level3_first_indent_chars",
    "level4_line_spacing_pt",
    "level4_first_indent_chars",
    "level5_line_spacing_pt",
    "level5_first_indent_chars",
    "level6_line_spacing_pt",
    "level6_first_indent_chars",
};

// With "范围" the rule reads its "_min" and "_max" keys; with the other three it reads "_value".
constexpr std::string_view PAGE_LAYOUT_COMPARE_OPTIONS[] = {"等于", "不少于", "不超过", "范围"};

// One row of the choice table: the keys, in the order they are checked, their allowed values
// and the message that follows the key when a value is refused.
struct ChoiceRule {
  // Holds pointers to string literals, so a row can be kept for the whole run without copying the
  // keys.
  std::vector<const char*> keys;
  std::vector<std::string_view> allowed;
  // Appended straight after the key with no separator, so it has to read as the rest of a sentence
  // that starts with the key.
  const char* message;
};

// Built on the first call and shared afterwards. The gate stops at the first refusal, so the order
// of rows and of keys within a row decides which error is reported.
const std::vector<ChoiceRule>& choice_rules() {
  static const std::vector<ChoiceRule> rules = {
      {{LINE_SPACING_MODE_KEYS, LINE_SPACING_MODE_KEYS + std::size(LINE_SPACING_MODE_KEYS)},
       {"倍", "固定（磅）", "最小（磅）"},
       "只能选择固定（磅）、最小（磅）或倍。"},
      {{"body_paragraph_before_unit", "body_paragraph_after_unit"}, {"行", "磅"}, "只能选择磅或行。"},
      {{"body_first_indent_unit", "table_left_indent_unit", "table_first_indent_unit",
        "picture_paragraph_left_indent_unit", "picture_paragraph_right_indent_unit",
        "picture_paragraph_first_indent_unit", "textbox_first_indent_unit"},
       {"cm", "字符"},
       "只能选择字符或cm。"},
      {{"table_alignment", "picture_paragraph_alignment", "textbox_object_alignment", "native_group_alignment"},
       {"居中", "右对齐", "左对齐"},
       "只能选择左对齐、居中或右对齐。"},
      {{"table_text_alignment", "textbox_alignment"},
       {"两端对齐", "分散对齐", "", "居中", "右对齐", "左对齐"},
       "包含不支持的水平对齐方式。"},
      {{"table_vertical_alignment", "textbox_vertical_alignment"},
       {"靠上", "靠下", "上下居中"},
       "只能选择靠上、上下居中或靠下。"},
      {{"textbox_object_alignment_reference", "native_group_alignment_reference"},
       {"页面", "页边距"},
       "只能选择页面或页边距。"},
      {{BOLD_KEYS, BOLD_KEYS + std::size(BOLD_KEYS)},
       {"禁止加粗", "允许加粗", "必须加粗"},
       "只能选择禁止加粗、允许加粗或必须加粗。"},
  };
  return rules;
}

// The one way the checks in this namespace refuse a set. Because it never returns, code after a
// call may rely on the tested condition, such as dereferencing an optional that was just found to
// be filled.
[[noreturn]] void fail(const std::string& message) { throw RulePayloadError(message); }

// The text form of a value; no value reads as the empty text.
std::string value_text(const Value& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return json::to_display_text(value);
}

// No value, false, 0, the empty text or a text of white space only.
bool is_blank(const Value& value) {
  // The number 0 counts as blank here, while the text "0" does not. Callers for which a numeric 0
  // is a real value must test is_number first, as the required-value loop of the gate does.
  if (!json::truthy(value)) return true;
  return value.is_string() && text::is_blank(value.get_ref<const std::string&>());
}

bool is_text(const Value& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

template <class Range>
bool is_one_of(const Value& value, const Range& allowed) {
  // A boolean, number or null is refused whatever its display text would be. The type test also
  // has to precede get_ref, which throws when the value is not a string.
  if (!value.is_string()) return false;
  const std::string& text_value = value.get_ref<const std::string&>();
  return std::any_of(std::begin(allowed), std::end(allowed),
                     [&](std::string_view option) { return text_value == option; });
}

// A switch of the set, read with the system's switch truth (so "否" and "false" are off here
// exactly as they are for the check engine). A missing key is off.
bool on(const Value& rules, const char* key) {
  const auto found = rules.find(key);
  return found != rules.end() && rule_parser::rule_switch_on(*found);
}

// The place white list: the project's region when it is given, else the allowed places.
bool place_white_list_blank(const Value& rules) {
  const auto region = rules.find("current_project_region");
  // A truthy region decides alone: if it holds only white space the list counts as blank, and
  // allowed_locations is not consulted.
  if (region != rules.end() && json::truthy(*region)) return is_blank(*region);
  const auto places = rules.find("allowed_locations");
  return places == rules.end() || is_blank(*places);
}

// A non-negative decimal as its ASCII digits, for exact comparisons.
struct Decimal {
  // Stripping the zeros gives each number one form, which the comparison relies on: "007" is kept
  // as "7", and any zero as an empty text.
  std::string whole;     // without leading zeros
  std::string fraction;  // without trailing zeros

  bool operator>(const Decimal& other) const {
    // Without leading zeros the longer whole part is the larger number, so 12 beats 9 although "1"
    // sorts before "9". Equal lengths can be compared as text. Fractions compare digit by digit
    // from the point, so .5 beats .25, and .25 beats .2 because a prefix sorts first.
    if (whole.size() != other.whole.size()) return whole.size() > other.whole.size();
    if (whole != other.whole) return whole > other.whole;
    return fraction > other.fraction;
  }
};

// Returns nullopt for a blank value and throws for anything that is not a plain non-negative
// number, so callers can tell "not filled in" from "wrong". For example "2.50 cm" becomes whole
// "2" and fraction "5", and "0.5" and ".5" both become an empty whole part and fraction "5".
std::optional<Decimal> validate_rule_number(const char* key, const Value& value) {
  if (is_blank(value)) return std::nullopt;
  std::string rest = text::strip(value_text(value));
  // Units are removed wherever they occur, in these exact spellings; "Cm" stays in the text and
  // makes the match below fail. The second strip is needed because "2.5 cm" leaves a space behind.
  for (std::string_view unit : {"厘米", "cm", "CM", "磅", "pt", "PT"}) rest = text::replace_all(rest, unit, "");
  rest = text::strip(rest);
  static const regex::Regex number(R"((?:\d+(?:\.\d+)?|\.\d+))");
  // The whole remaining text has to match. The pattern has no sign and no exponent, so "-1" and
  // "1e3" are both refused.
  if (!number.fullmatch(rest)) fail(std::string(key) + "必须填写非负数字，不能混入其他文字。");
  const std::string digits = text::ascii_digits(rest);
  const auto point = digits.find('.');
  // Without a point, substr(0, npos) takes the whole text and the fraction is empty.
  Decimal result{digits.substr(0, point), point == std::string::npos ? std::string() : digits.substr(point + 1)};
  // When the whole part consists of zeros only, find_first_not_of gives npos and the entire part
  // is erased.
  result.whole.erase(0, result.whole.find_first_not_of('0') == std::string::npos
                            ? result.whole.size()
                            : result.whole.find_first_not_of('0'));
  while (!result.fraction.empty() && result.fraction.back() == '0') result.fraction.pop_back();
  return result;
}

// A whole number greater than 0, as its ASCII digits (no leading zero).
std::optional<std::string> validate_positive_integer(const std::string& name, const Value& value) {
  // A blank value, including the number 0, is reported as not given; the caller decides whether
  // that is allowed.
  if (is_blank(value)) return std::nullopt;
  const std::u32string written = text::to_u32(text::strip(value_text(value)));
  // The first character must be an ASCII digit from 1 to 9, which refuses "0", "012" and "-3" at
  // once. Later characters need only be decimal digits, so "12.0" fails at the point. The number
  // stays text, so its length cannot cause an overflow.
  bool valid = !written.empty() && written[0] >= U'1' && written[0] <= U'9';
  for (std::size_t i = 1; valid && i < written.size(); ++i) valid = text::is_decimal(written[i]);
  if (!valid) fail(name + "必须填写大于0的整数。");
  return text::ascii_digits(text::from_u32(written));
}

// Both arguments must come from validate_positive_integer: comparing lengths first is right only
// without leading zeros. "100" is greater than "99" by length, "21" than "19" by text.
bool integer_greater(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return a > b;
}

// Expects the "_compare", "_min", "_max" and "_value" keys of the prefix to be present, which the
// completeness check of the gate ensures before this is called.
void validate_page_layout_rule(const Value& rules, const char* switch_key, const std::string& prefix,
                               const std::string& title) {
  // Checked even when the switch is off, so a stored set never carries an unknown comparison. The
  // numbers are looked at only when the switch is on.
  if (!is_one_of(rules[prefix + "_compare"], PAGE_LAYOUT_COMPARE_OPTIONS)) {
    fail(title + "比较方式只能选择不超过、不少于、等于或范围。");
  }
  if (!on(rules, switch_key)) return;
  if (is_text(rules[prefix + "_compare"], "范围")) {
    const auto minimum = validate_positive_integer(title + "最小值", rules[prefix + "_min"]);
    const auto maximum = validate_positive_integer(title + "最大值", rules[prefix + "_max"]);
    // Malformed numbers have already thrown above, so an empty optional here means a blank field.
    // Equal limits are accepted; 10 and 9 are refused.
    if (!minimum || !maximum) fail("启用" + title + "范围检查后，必须填写最小值和最大值。");
    if (integer_greater(*minimum, *maximum)) fail(title + "最小值不能大于最大值。");
    return;
  }
  if (!validate_positive_integer(title, rules[prefix + "_value"])) {
    fail("启用" + title + "检查后，必须填写大于0的整数。");
  }
}

// The first place in a value that the stored text form cannot hold (binary data, or text that
// is not UTF-8), described for the error message; nullopt when there is none.
std::optional<std::string> unwritable_part(const Value& value, const std::string& where) {
  // decode_next reports a bad sequence as the replacement character, but the text may also contain
  // that character itself. The genuine one takes exactly the three bytes EF BF BD, so only a
  // replacement result from other bytes counts as bad.
  const auto bad_text = [](const std::string& s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
      const std::size_t before = pos;
      if (text::decode_next(s, pos) == text::REPLACEMENT &&
          !(pos - before == 3 && s.compare(before, 3, "\xEF\xBF\xBD") == 0)) {
        return true;
      }
    }
    return false;
  };
  switch (value.type()) {
    case Value::value_t::binary:
    case Value::value_t::discarded: return "binary data under " + where + " is not JSON serializable";
    case Value::value_t::string:
      if (bad_text(value.get_ref<const std::string&>())) return "text under " + where + " is not valid UTF-8";
      return std::nullopt;
    case Value::value_t::array:
      for (std::size_t i = 0; i < value.size(); ++i) {
        // The path grows with each level, giving descriptions such as "rules.key[0]". The first
        // problem found ends the walk.
        if (auto found = unwritable_part(value[i], where + "[" + std::to_string(i) + "]")) return found;
      }
      return std::nullopt;
    case Value::value_t::object:
      for (auto it = value.begin(); it != value.end(); ++it) {
        // The key is tested before it is added to the path, so the error message itself contains
        // no invalid bytes from a key.
        if (bad_text(it.key())) return "a key under " + where + " is not valid UTF-8";
        if (auto found = unwritable_part(it.value(), where + "." + it.key())) return found;
      }
      return std::nullopt;
    // Null, booleans and numbers pass here; numbers that cannot be read back are left to the round
    // trip.
    default: return std::nullopt;
  }
}

// Proves that the set survives being stored: it is written, read back and compared by value. Text
// and binary problems are looked for first because they can be reported with their place, whereas
// a failed comparison gives only a general message.
void check_json_round_trip(const Value& ordered) {
  if (const auto problem = unwritable_part(ordered, "rules")) fail("规则内容无法保存为JSON：" + *problem);
  const std::string written = json::dumps_compact(ordered);
  const std::string round_trip_failed = "规则内容JSON往返校验失败，字段类型或值发生变化。";
  Value read_back;
  try {
    read_back = json::loads(written);
  } catch (const std::exception&) {
    // Not-a-number and infinite values are written but cannot be read back.
    fail(round_trip_failed);
  }
  // The size test and the loop below work together: keys in an object are unique, so the right
  // number of keys, all of them known, means exactly the keys of the default set.
  if (read_back != ordered || !read_back.is_object() || read_back.size() != DEFAULT_RULES.size()) {
    fail(round_trip_failed);
  }
  for (auto it = read_back.begin(); it != read_back.end(); ++it) {
    if (!DEFAULT_RULES.contains(it.key())) fail(round_trip_failed);
  }
}

// Makes the individual switches agree with the four strategy values. Strategy values must have
// been checked beforehand, since an unknown text matches no branch and would pass silently.
void apply_strategy_switches(Value& rules) {
  // This has to come first. A set with the strategy "不检查" but the switch on is read as forbidding
  // page numbers; if the block that copies the strategy into the switch ran earlier, it would turn
  // the switch off and that wish would be lost.
  if (is_text(rules["page_number_strategy"], "不检查") && on(rules, "no_page_number_enabled")) {
    rules["page_number_strategy"] = "不允许页码";
  }
  // Works in one direction only: "不检查" leaves both switches as they were stored.
  if (is_text(rules["header_footer_strategy"], "不允许页眉页脚")) {
    rules["no_header_enabled"] = true;
    rules["no_footer_enabled"] = true;
  }
  if (is_text(rules["page_number_strategy"], "不允许页码")) {
    rules["no_page_number_enabled"] = true;
  } else if (is_text(rules["page_number_strategy"], "不检查")) {
    rules["no_page_number_enabled"] = false;
  }
  // The strategy "不检查" matches no branch and leaves these switches alone. Only the first branch
  // touches native_shape_format_enabled.
  const Value& picture = rules["picture_graphic_strategy"];
  if (is_text(picture, "禁止图片与对象")) {
    rules["forbidden_objects_enabled"] = true;
    rules["picture_residual_enabled"] = true;
    rules["picture_review_enabled"] = false;
    rules["native_shape_format_enabled"] = false;
  } else if (is_text(picture, "允许但定位后人工复核")) {
    rules["forbidden_objects_enabled"] = false;
    rules["picture_residual_enabled"] = false;
    rules["picture_review_enabled"] = true;
  } else if (is_text(picture, "正文禁止图表，仅允许附表/附件")) {
    rules["forbidden_objects_enabled"] = false;
    rules["picture_residual_enabled"] = false;
    rules["picture_review_enabled"] = false;
  }
  if (is_text(rules["project_residual_policy"], "候选人工复核")) rules["project_residual_enabled"] = true;
}

// Rewrites combined switches as the separate ones and settles pairs that exclude each other. It
// runs after the strategies, so it also has the last word on switches they turned on.
void apply_couplings(Value& rules) {
  if (on(rules, "body_paragraph_spacing_zero_enabled")) {
    // The separate spacing checks win if either is already on, and their values stay untouched.
    // Otherwise both are switched on with "0" in "磅". The combined switch is cleared in both
    // cases, so passing the gate again changes nothing here.
    if (!on(rules, "body_paragraph_before_enabled") && !on(rules, "body_paragraph_after_enabled")) {
      rules["body_paragraph_before_enabled"] = true;
      rules["body_paragraph_after_enabled"] = true;
      rules["body_paragraph_before_unit"] = "磅";
      rules["body_paragraph_after_unit"] = "磅";
      rules["body_paragraph_before_pt"] = "0";
      rules["body_paragraph_after_pt"] = "0";
    }
    rules["body_paragraph_spacing_zero_enabled"] = false;
  }
  if (on(rules, "body_char_spacing_forbidden")) {
    rules["body_char_spacing_forbidden"] = false;
    rules["body_character_spacing_enabled"] = true;
    rules["body_character_scale_enabled"] = true;
    rules["body_character_position_enabled"] = true;
    const std::pair<const char*, const char*> defaults[] = {
        {"body_character_spacing_pt", "0"}, {"body_character_scale_percent", "100"}, {"body_character_position_pt", "0"}};
    // Only blank values get a fallback. The three checks were just switched on and the gate later
    // demands a value for each, so leaving them blank would refuse the set.
    for (const auto& [key, fallback] : defaults) {
      if (is_blank(rules[key])) rules[key] = fallback;
    }
  }
  if (on(rules, "picture_residual_enabled")) rules["picture_review_enabled"] = false;
  if (on(rules, "forbidden_objects_enabled")) rules["native_shape_format_enabled"] = false;
  // The two colour switches are folded into no_color_enabled before they are cleared; in the
  // opposite order their setting would be lost.
  if (on(rules, "body_color_black_enabled") || on(rules, "table_color_black_enabled")) rules["no_color_enabled"] = true;
  rules["body_color_black_enabled"] = false;
  rules["table_color_black_enabled"] = false;
}

// Runs after the strategies and couplings, because project_residual_enabled may have been switched
// on by the strategy "候选人工复核" and then needs a project name as well.
void check_white_lists(const Value& rules) {
  if (on(rules, "project_residual_enabled") && is_blank(rules["current_project_name"])) {
    fail("启用其他工程名称残留检查后，必须填写本工程名称（白名单）。");
  }
  if (on(rules, "location_enabled") && place_white_list_blank(rules)) {
    fail("启用其他地名残留检查后，必须填写允许出现的地名（白名单）。");
  }
  if (on(rules, "body_serial_enabled") && is_blank(rules["body_serial_allowed"])) {
    fail("启用正文序号检查后，必须填写不允许出现的正文序号格式。");
  }
  if (on(rules, "special_symbol_enabled") && is_blank(rules["forbidden_symbols"])) {
    fail("启用特殊符号检查后，必须填写不允许出现的特殊符号。");
  }
}

}  // namespace

// The gate for writing and reading: returns a complete set in canonical key order or throws
// RulePayloadError. It works on a copy, so the argument stays as it was. Older forms are converted
// first, then the keys are checked, then the values and their dependencies. Steps that change
// values come before the round-trip check, so what is proved storable is what is returned.
Value validate_complete_rule_payload(const Value& rules) {
  if (!rules.is_object()) fail("规则内容必须是JSON对象。");

  Value data = Value::object();
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    // Dropping retired keys here keeps them from being reported as unknown fields below.
    if (!rule_parser::is_retired_rule_field(it.key())) data[it.key()] = it.value();
  }

  for (const char* key : LINE_SPACING_MODE_KEYS) {
    // Filled in before the completeness check, so a set without the mode keys is accepted with
    // fixed points rather than refused.
    if (!data.contains(key)) data[key] = FIXED_POINTS;
    Value& mode = data[key];
    if (is_text(mode, "磅") || is_text(mode, "固定值")) {
      mode = FIXED_POINTS;
    } else if (is_text(mode, "最小值")) {
      mode = "最小（磅）";
    }
  }

  for (const char* key : BOLD_KEYS) {
    const auto found = data.find(key);
    // True becomes "必须加粗", but false becomes "允许加粗", not a ban. A missing key is left missing so
    // that the completeness check can report it.
    if (found != data.end() && found->is_boolean()) *found = found->get<bool>() ? "必须加粗" : "允许加粗";
  }

  if (!data.contains("body_paragraph_before_unit")) data["body_paragraph_before_unit"] = "磅";
  if (!data.contains("body_paragraph_after_unit")) data["body_paragraph_after_unit"] = "磅";
  if (!data.contains("body_first_indent_unit")) data["body_first_indent_unit"] = "字符";

  // Moves the separate multiple check into the general one: a multiple of "1.5" becomes mode "倍"
  // with "1.5" in body_line_spacing_pt. If the general check is already on, its own mode and value
  // are kept.
  if (on(data, "body_line_spacing_multiple_enabled") && !on(data, "body_line_spacing_enabled")) {
    data["body_line_spacing_enabled"] = true;
    data["body_line_spacing_mode"] = "倍";
    const auto multiple = data.find("body_line_spacing_multiple");
    data["body_line_spacing_pt"] = multiple == data.end() ? Value("") : *multiple;
  }

  std::vector<std::string> missing;
  for (const auto& entry : rule_parser::default_rule_entries()) {
    if (!data.contains(entry.key)) missing.emplace_back(entry.key);
  }
  std::vector<std::string> unknown;
  for (auto it = data.begin(); it != data.end(); ++it) {
    if (!DEFAULT_RULES.contains(it.key())) unknown.push_back(it.key());
  }
  // Missing keys are already listed in canonical order; unknown ones are sorted so that the
  // message does not depend on the order of the input.
  std::sort(unknown.begin(), unknown.end());
  if (!missing.empty()) {
    fail("规则字段不完整，缺少" + std::to_string(missing.size()) + "个字段：" + text::join(missing, "、") + "。");
  }
  if (!unknown.empty()) {
    fail("规则包含" + std::to_string(unknown.size()) + "个未知字段：" + text::join(unknown, "、") + "。");
  }

  // Values are moved out, so data must not be read after this loop. Since no key is missing,
  // data[key] never creates an empty entry here.
  Value ordered = Value::object();
  for (const auto& entry : rule_parser::default_rule_entries()) {
    const std::string key(entry.key);
    ordered[key] = std::move(data[key]);
  }

  for (const auto& strategy : rule_parser::RULE_STRATEGY_OPTIONS) {
    const std::string key(strategy.key);
    if (!is_one_of(ordered[key], strategy.values)) fail(key + "包含不支持的策略值。");
  }

  apply_strategy_switches(ordered);

  for (const ChoiceRule& choice : choice_rules()) {
    for (const char* key : choice.keys) {
      if (!is_one_of(ordered[key], choice.allowed)) fail(std::string(key) + choice.message);
    }
  }

  // The couplings can switch checks on and fill in values, so the white-list and required-value
  // tests have to follow them.
  apply_couplings(ordered);
  check_white_lists(ordered);

  validate_page_layout_rule(ordered, "page_count_enabled", "page_count", "总页数");
  validate_page_layout_rule(ordered, "page_line_count_enabled", "page_line_count", "每页行数");

  // These are checked even when page_line_count_enabled is off. Either end may be blank, and the
  // order is compared only when both are given.
  const auto scope_start = validate_positive_integer("每页行数起始页", ordered["page_line_scope_start"]);
  const auto scope_end = validate_positive_integer("每页行数结束页", ordered["page_line_scope_end"]);
  if (scope_start && scope_end && integer_greater(*scope_start, *scope_end)) fail("每页行数起始页不能大于结束页。");

  // Copies the general setting back to the multiple keys, so both forms tell the same story. As
  // the multiple switch is then on only together with the general one, the conversion near the top
  // does not fire again for a set that has passed.
  if (is_text(ordered["body_line_spacing_mode"], "倍")) {
    ordered["body_line_spacing_multiple_enabled"] = on(ordered, "body_line_spacing_enabled");
    ordered["body_line_spacing_multiple"] = ordered["body_line_spacing_pt"];
  } else {
    ordered["body_line_spacing_multiple_enabled"] = false;
  }

  check_json_round_trip(ordered);

  // Only the refusal matters here; the parsed numbers are discarded. Blank fields pass, and the
  // switches play no part.
  for (const char* key : NUMERIC_RULE_FIELDS) validate_rule_number(key, ordered[key]);

  // A switched-on check that compares every paragraph with a number needs the number: without it
  // each paragraph would fail against nothing.
  static constexpr struct {
    const char* switch_key;
    const char* value_key;
    const char* name;
  } REQUIRED_VALUES[] = {
      {"body_paragraph_before_enabled", "body_paragraph_before_pt", "段前间距"},
      {"body_paragraph_after_enabled", "body_paragraph_after_pt", "段后间距"},
      {"body_character_spacing_enabled", "body_character_spacing_pt", "字符间距"},
      {"body_character_scale_enabled", "body_character_scale_percent", "字符缩放"},
      {"body_character_position_enabled", "body_character_position_pt", "字符位置"},
  };
  for (const auto& required : REQUIRED_VALUES) {
    if (!on(ordered, required.switch_key)) continue;
    const Value& value = ordered[required.value_key];
    if (value.is_number()) continue;  // 0 is a value here
    // Null, booleans and lists count as not filled in, as does blank text.
    if (!value.is_string() || text::is_blank(value.get_ref<const std::string&>()))
      fail(std::string("启用") + required.name + "检查后，必须填写" + required.name + "数值。");
    // The validator names the raw key in its message, so its error is replaced by one with the
    // readable name. Text with a unit, such as "5磅", is accepted.
    try {
      validate_rule_number(required.value_key, value);
    } catch (const RulePayloadError&) {
      fail(std::string(required.name) + "必须填写非负数字，不能混入其他文字。");
    }
  }

  if (on(ordered, "margin_range_enabled")) {
    const auto minimum = validate_rule_number("margin_min_cm", ordered["margin_min_cm"]);
    const auto maximum = validate_rule_number("margin_max_cm", ordered["margin_max_cm"]);
    if (!minimum && !maximum) fail("启用页边距范围后，至少要填写最小页边距或最大页边距。");
    // The comparison is on exact digits: 2.50 and 2.5 are equal and pass, while a minimum of 2.54
    // with a maximum of 2.5 is refused. One limit alone is enough.
    if (minimum && maximum && *minimum > *maximum) fail("最小页边距不能大于最大页边距。");
  }
  return ordered;
}

// The gate refuses a set whose place check is on with a blank white list. Turning the switch off
// here lets such a stored set still be loaded. Only the reading path does this; encode_rules
// refuses it.
Value migrate_stored_location_switch(const Value& value) {
  if (!value.is_object()) return value;
  Value migrated = value;
  if (on(migrated, "location_enabled") && place_white_list_blank(migrated)) migrated["location_enabled"] = false;
  return migrated;
}

Value normalize_stored_rules(const Value& value) {
  return rule_templates::normalize_rules(migrate_stored_location_switch(value));
}

// Writes the set returned by the gate, not the argument, so the text holds the converted values in
// canonical order. Nothing is written when the gate throws.
std::string encode_rules(const Value& rules) { return json::dumps_compact(validate_complete_rule_payload(rules)); }

// Parsing and validation are caught separately so that the message tells unreadable text from
// readable text with unacceptable rules. The gate runs after normalisation, so a loaded set meets
// the same conditions as one about to be saved.
Value decode_rules(std::string_view stored_text) {
  Value parsed;
  try {
    parsed = json::loads(stored_text);
  } catch (const std::exception& error) {
    fail(std::string("规则内容已损坏，无法解析JSON：") + error.what());
  }
  try {
    return validate_complete_rule_payload(normalize_stored_rules(parsed));
  } catch (const RulePayloadError& error) {
    fail(std::string("规则内容已损坏：") + error.what());
  }
}

}  // namespace tessaly::rule_library
