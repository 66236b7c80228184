#pragma once
// Lookups over the results of a check run, shared by the phase tests.
#include <optional>
#include <string>
#include <vector>

#include "engine/results/models.h"

namespace tessaly::testing {

// The first result with this rule key, or nothing.
inline std::optional<models::CheckResult> result_of(const std::vector<models::CheckResult>& results,
                                                    const std::string& key) {
  for (const auto& result : results)
    if (result.rule_key == key) return result;
  return std::nullopt;
}

// The rule keys of the results, in order.
inline std::vector<std::string> rule_keys(const std::vector<models::CheckResult>& results) {
  std::vector<std::string> keys;
  for (const auto& result : results) keys.push_back(result.rule_key);
  return keys;
}

}  // namespace tessaly::testing
