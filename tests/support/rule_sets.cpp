#include "support/rule_sets.h"

#include <string>

#include "engine/rules/rule_parser.h"

namespace tessaly::testing {

json::Value all_checks_on_rules() {
  json::Value rules = *rule_parser::DEFAULT_RULES;
  for (const auto& entry : rule_parser::default_rule_entries())
    if (entry.initial.is_switch) rules[std::string(entry.key)] = true;
  // Checks that compare against a white list refuse to run without one.
  rules["current_project_name"] = "智慧园区建设工程";
  rules["allowed_locations"] = "北京；上海";
  rules["page_count_value"] = "300";
  rules["page_line_count_value"] = "40";
  rules["margin_min_cm"] = "2";
  rules["margin_max_cm"] = "3";
  // Checks that compare every paragraph with a number refuse to run without it.
  rules["body_paragraph_before_pt"] = "0";
  rules["body_paragraph_after_pt"] = "0";
  return rules;
}

}  // namespace tessaly::testing
