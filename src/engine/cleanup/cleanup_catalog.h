#pragma once
// What the user chooses from on the clean-up selection page: nine capabilities, each a named
// group of clean-up actions, in display order (the default group first, then the advanced one).
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::cleanup_catalog {

struct CleanupCapability {
  std::string capability_id;
  std::string title;
  std::string description;
  std::vector<std::string> action_ids{};  // the action table's, in their places
  std::string group;  // "default" or "advanced"
  std::string risk_level = "normal";
  std::string risk_note{};
  bool requires_word = false;
  bool available = true;
  std::string unavailable_reason{};

  bool high_risk() const { return risk_level == "high"; }
};

// The nine capabilities in display order.
const std::vector<CleanupCapability>& cleanup_capabilities();
// Throws errors::KeyError "未知整理能力：{capability_id}" for an id outside the catalogue.
const CleanupCapability& capability_by_id(std::string_view capability_id);
// The action ids of the capabilities (repeated capabilities and actions dropped, first kept), in
// capability order; not the execution order.
std::vector<std::string> expand_capability_ids(const std::vector<std::string>& capability_ids);

}  // namespace tessaly::cleanup_catalog
