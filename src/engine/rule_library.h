#pragma once
// The rule library: the local store of complete, validated rule sets, and the single gate every
// rule set passes before it is stored or used.
#include <string>
#include <string_view>

#include "engine/base/errors.h"
#include "engine/base/json.h"

namespace tessaly::rule_library {

// ---------------------------------------------------------------------------------------------
// Errors. Each carries a message that users see unchanged.

// Base of the family; also the SQLite access failures of single operations.
class RuleLibraryError : public errors::Error {
 public:
  explicit RuleLibraryError(const std::string& message) : Error("RuleLibraryError", message) {}

 protected:
  RuleLibraryError(std::string type_name, const std::string& message)
      : Error(std::move(type_name), message) {}
};

// The database cannot be opened, is damaged, is newer than the program, or cannot be upgraded.
class RuleLibraryUnavailableError : public RuleLibraryError {
 public:
  explicit RuleLibraryUnavailableError(const std::string& message)
      : RuleLibraryError("RuleLibraryUnavailableError", message) {}
};

// No row has the given rule id.
class RuleNotFoundError : public RuleLibraryError {
 public:
  explicit RuleNotFoundError(const std::string& message) : RuleLibraryError("RuleNotFoundError", message) {}
};

// A rule set is invalid or a stored set is unusable.
class RulePayloadError : public RuleLibraryError {
 public:
  explicit RulePayloadError(const std::string& message) : RuleLibraryError("RulePayloadError", message) {}
};

// ---------------------------------------------------------------------------------------------
// The rule-set gate and the stored text form (rule_library_payload.cpp).

// Completes, migrates, checks and orders a rule set: the result has exactly the keys of
// DEFAULT_RULES in canonical order. Values the gate sets are booleans for switches and texts for
// the others; every other value passes through as it came. The input is never changed, and the
// output passes the gate again unchanged. Throws RulePayloadError with the user's message.
json::Value validate_complete_rule_payload(const json::Value& rules);

// A copy of a stored mapping in which the location check is off when it was on with no place
// white list to compare against; any other value unchanged.
json::Value migrate_stored_location_switch(const json::Value& value);
// The location-switch migration, then rule_templates::normalize_rules.
json::Value normalize_stored_rules(const json::Value& value);

// The stored text form (the `rules_json` column): the gate, then compact JSON in canonical
// order with non-ASCII characters kept. Throws RulePayloadError.
std::string encode_rules(const json::Value& rules);
// Parses a stored text form, migrates it and passes it through the gate. A stored value that is
// not a JSON object decodes to the default rule set. Throws RulePayloadError
// ("规则内容已损坏，..." with the reason).
json::Value decode_rules(std::string_view stored_text);

}  // namespace tessaly::rule_library
