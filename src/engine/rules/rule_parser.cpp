/*
 * Builds the default rule set from the settings table and answers questions about its keys, and
 * reads switches, font sizes and outline levels from loosely typed values. The defaults and their
 * key index are built together on first use and shared by the DefaultRules methods. The readers
 * turn a value into text first, so numbers and strings take the same path. Font sizes are looked
 * up by name before a number is searched for, and text that holds neither yields an empty result
 * or is shown as written.
 */
#include "engine/rules/rule_parser.h"

#include <cmath>
#include <unordered_map>

#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"

namespace tessaly::rule_parser {

namespace {

// The index holds views of the keys in the settings table, not copies, so that table has to
// outlive it. Its numbers are the row positions, which index_of returns as the canonical order.
struct BuiltDefaults {
  json::Value rules = json::Value::object();
  std::unordered_map<std::string_view, std::size_t> index;
};

const BuiltDefaults& built_defaults() {
  // A function-local static is initialised on first use, so static objects in other modules can
  // ask for the defaults whatever the initialisation order.
  static const BuiltDefaults built = [] {
    BuiltDefaults b;
    std::size_t position = 0;
    for (const rule_settings::RuleSetting& entry : rule_settings::all()) {
      const std::string key(entry.key);
      // Defaults are either booleans or texts; numeric settings start out as text too.
      if (entry.initial.is_switch) {
        b.rules[key] = entry.initial.switch_on;
      } else {
        b.rules[key] = std::string(entry.initial.text);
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
  // Searches rather than matching the whole text, so surrounding words are ignored: "约12.5左右"
  // gives 12.5.
  static const regex::Regex number(R"(\d+(?:\.\d+)?)");
  const auto match = number.search(text);
  if (!match) return std::nullopt;
  const auto parsed = text::parse_float(match->group(0));
  // A very long run of digits can exceed the range of a double; a result that is not finite counts
  // as no number.
  if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
  return parsed;
}

// Values within 0.01 of a whole number are written as that number: 12.004 gives "12". Others get
// at most two decimals, so 10.5 is first "10.50" and then "10.5".
std::string compact_number(double value) {
  const double whole = numbers::round_half_even(value, 0);
  if (std::fabs(value - whole) < 0.01) {
    // Also catches negative zero, which would otherwise be written with a sign.
    if (whole == 0) return "0";
    return numbers::format_fixed(whole, 0);
  }
  std::string written = numbers::format_fixed(value, 2);
  // Zeros are trimmed only behind a point; without this test "10" would become "1".
  if (written.find('.') != std::string::npos) {
    while (!written.empty() && written.back() == '0') written.pop_back();
    if (!written.empty() && written.back() == '.') written.pop_back();
  }
  return written;
}

// The first size name, in table order, that occurs anywhere in the text.
const FontSizeName* size_name_in(std::string_view text) {
  // Position in the text does not matter: "小四 三号" gives 三号, which stands earlier in the table.
  for (const FontSizeName& size : FONT_SIZE_MAP) {
    if (text::contains(text, size.name)) return &size;
  }
  return nullptr;
}

}  // namespace

std::span<const rule_settings::RuleSetting> default_rule_entries() { return rule_settings::all(); }

const json::Value& DefaultRules::get() const { return built_defaults().rules; }

const json::Value& DefaultRules::operator[](std::string_view key) const {
  return built_defaults().rules.at(std::string(key));
}

bool DefaultRules::contains(std::string_view key) const {
  return built_defaults().index.count(key) != 0;
}

// Counts table rows, not entries of the built object. The two agree only while each key occurs
// once, and the round-trip check in the rule library compares a set's size with this number.
std::size_t DefaultRules::size() const { return rule_settings::all().size(); }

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
    // Exact comparison works because the sizes in the table are whole or half points, which a
    // double holds exactly. A value that is slightly off finds no name.
    if (entry.points == points) return entry.name;
  }
  return std::nullopt;
}

bool rule_switch_on(const json::Value& value) {
  // Removes null, false and the number 0; the texts below are truthy and need their own test. "No"
  // is off through the lower-casing, while a word not listed, such as "off", is on.
  if (!json::truthy(value)) return false;
  const std::string lowered = text::lower(value_text(value));
  return lowered != "否" && lowered != "0" && lowered != "no" && lowered != "false";
}

std::string font_size_to_pt(const json::Value& value) {
  if (value.is_null()) return {};
  const std::string written = text::strip(value_text(value));
  if (written.empty()) return {};
  // A size name wins over any number beside it: "小四 14" gives "12".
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
        // The tolerance lets a number that went through rounding still find its name: "12" gives
        // 小四, while "13" has no name and is returned as "13".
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
  // Digits take precedence, and the first run decides: "10" is out of range and gives nullopt
  // without trying the numerals.
  if (const auto match = digits.search(written)) {
    const auto number = text::parse_int(match->group(0));
    if (number && *number >= 1 && *number <= 9) return static_cast<int>(*number);
    return std::nullopt;
  }
  for (const ChineseNumeral& numeral : CHINESE_NUM_MAP) {
    if (text::contains(written, numeral.numeral)) {
      // The numeral table also contains 十 with the value 10, so a text with that numeral alone
      // ends here without a level.
      if (numeral.value >= 1 && numeral.value <= 9) return numeral.value;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tessaly::rule_parser
