/*
 * Builds a complete rule set by layering: a copy of the defaults, then the raw set's known keys
 * over it, then rewritten legacy forms, then settings derived from older ones. Most derivations
 * ask the raw set, not the result, whether a key was given, because the result already holds a
 * default for it. The overlay has to come first, since the heading samples are rewritten in place.
 */
#include "engine/rules/rule_templates.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/rules/heading_numbering.h"
#include "engine/rules/rule_parser.h"

namespace tessaly::rule_templates {

namespace {

using json::Value;
using rule_parser::rule_switch_on;

// The text form of a value; no value reads as the empty text.
std::string value_text(const Value& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return json::to_display_text(value);
}

bool is_blank(const Value& value) {
  if (!json::truthy(value)) return true;
  return value.is_string() && text::is_blank(value.get_ref<const std::string&>());
}

// The terms of a term list: the trimmed, non-empty pieces between runs of line breaks and the
// separators "," "，" ";" "；" "、".
std::vector<std::string> split_terms(const Value& value) {
  static const regex::Regex separators(R"([\r\n,，;；、]+)");
  std::vector<std::string> terms;
  for (const std::string& piece : separators.split(value_text(value))) {
    std::string term = text::strip(piece);
    if (!term.empty()) terms.push_back(std::move(term));
  }
  return terms;
}

// The raw value of a key, or null when the raw set lacks it.
const Value& raw_value(const Value& raw, const char* key) {
  // Static, so the reference returned for an absent key outlives the call.
  static const Value missing;
  const auto found = raw.find(key);
  return found == raw.end() ? missing : *found;
}

bool raw_on(const Value& raw, const char* key) { return rule_switch_on(raw_value(raw, key)); }

}  // namespace

Value normalize_rules(const Value& raw) {
  Value rules = *rule_parser::DEFAULT_RULES;
  if (!raw.is_object()) return rules;

  // Writing only keys the defaults contain is what drops unknown ones.
  for (auto it = raw.begin(); it != raw.end(); ++it) {
    if (rule_parser::DEFAULT_RULES.contains(it.key())) rules[it.key()] = it.value();
  }

  for (const auto& level : heading_numbering::HEADING_PATTERN_KEYS) {
    const std::string key(level.key);
    rules[key] = heading_numbering::simplify_legacy_heading_sample(rules[key]);
  }

  // Bold was once a boolean and is now a text: true becomes "必须加粗"; false, null and "" become
  // "允许加粗"; another text stays and a number becomes its text form.
  for (int level = 1; level <= 6; ++level) {
    const std::string key = "level" + std::to_string(level) + "_bold";
    const Value& value = raw.contains(key) ? raw[key] : rule_parser::DEFAULT_RULES[key];
    if (value.is_boolean() && value.get<bool>()) {
      rules[key] = "必须加粗";
    } else if (value.is_null() || value.is_boolean() || (value.is_string() && value.get_ref<const std::string&>().empty())) {
      rules[key] = "允许加粗";
    } else {
      rules[key] = value_text(value);
    }
  }

  if (!raw.contains("custom_sensitive_terms")) {
    rules["custom_sensitive_terms"] = text::strip(value_text(raw_value(raw, "sensitive_words")));
  }

  // Tests the result, not the presence of the raw key, so a name given as blank is also filled,
  // from the first allowed project name.
  if (is_blank(rules["current_project_name"])) {
    const auto names = split_terms(raw_value(raw, "allowed_project_names"));
    rules["current_project_name"] = names.empty() ? std::string() : names.front();
  }

  // A region is taken over only when the old list holds exactly one place: "北京" gives "北京", while
  // "北京、上海" gives an empty text, as nothing tells which of the two is meant.
  if (!raw.contains("current_project_region")) {
    const auto places = split_terms(raw_value(raw, "allowed_locations"));
    rules["current_project_region"] = places.size() == 1 ? places.front() : std::string();
  }

  if (!raw.contains("identity_risk_enabled")) {
    rules["identity_risk_enabled"] = raw_on(raw, "sensitive_enabled");
  }
  if (!raw.contains("heading_numbering_hierarchy_enabled")) rules["heading_numbering_hierarchy_enabled"] = true;
  if (!raw.contains("heading_single_child_review_enabled")) rules["heading_single_child_review_enabled"] = true;

  if (!raw.contains("project_residual_policy")) {
    rules["project_residual_policy"] = raw_on(raw, "project_residual_enabled") ? "候选人工复核" : "不检查";
  }
  // One strategy replaces two switches, so either of them being on forbids headers and footers
  // together.
  if (!raw.contains("header_footer_strategy")) {
    const bool off = raw_on(raw, "no_header_enabled") || raw_on(raw, "no_footer_enabled");
    rules["header_footer_strategy"] = off ? "不允许页眉页脚" : "不检查";
  }
  if (!raw.contains("page_number_strategy")) {
    rules["page_number_strategy"] = raw_on(raw, "no_page_number_enabled") ? "不允许页码" : "不检查";
  }
  // The forbidding switches are asked first and win: with forbidden_objects_enabled and
  // picture_review_enabled both on, the result is "禁止图片与对象".
  if (!raw.contains("picture_graphic_strategy")) {
    std::string strategy = "不检查";
    if (raw_on(raw, "forbidden_objects_enabled") || raw_on(raw, "picture_residual_enabled")) {
      strategy = "禁止图片与对象";
    } else if (raw_on(raw, "picture_review_enabled") || raw_on(raw, "native_shape_format_enabled")) {
      strategy = "允许但定位后人工复核";
    }
    rules["picture_graphic_strategy"] = strategy;
  }
  return rules;
}

}  // namespace tessaly::rule_templates
