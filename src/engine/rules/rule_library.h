#pragma once
// The rule library: the local store of complete, validated rule sets, and the single gate every
// rule set passes before it is stored or used.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------------------------------------
// The store (rule_library.cpp): the SQLite database of rule sets in the per-user rules folder.
//
// Every operation opens the database afresh (checking, creating or upgrading it first), uses
// connections of its own that wait up to 5 seconds for a lock held elsewhere, writes only inside
// one immediate transaction that is rolled back on any error, and closes everything before it
// returns. Stored sets are read back through the gate on every read, so a damaged set shows up as
// an unusable record with its reason. Time stamps are UTC text with six digits of microseconds
// and a closing "Z" (2025-03-01T08:09:10.123456Z), so they compare correctly as text.

inline constexpr std::string_view DATABASE_FILENAME = "vlm_rules.db";
// The version of the database layout, kept in SQLite's user_version, and of the rows written.
inline constexpr std::int64_t SCHEMA_VERSION = 3;

// One row of the list. Immutable.
struct RuleSummaryFields {
  std::int64_t rule_id = 0;
  std::string rule_name{};
  std::string created_at{};
  std::string updated_at{};
  std::optional<std::string> last_used_at{};
  std::int64_t use_count = 0;
  std::int64_t schema_version = 0;
  bool is_usable = false;
  std::string error_message{};
  bool operator==(const RuleSummaryFields&) const = default;
};

class RuleSummary {
 public:
  explicit RuleSummary(RuleSummaryFields fields) : fields_(std::move(fields)) {}
  const RuleSummaryFields& fields() const noexcept { return fields_; }
  std::int64_t rule_id() const noexcept { return fields_.rule_id; }
  const std::string& rule_name() const noexcept { return fields_.rule_name; }
  const std::string& created_at() const noexcept { return fields_.created_at; }
  const std::string& updated_at() const noexcept { return fields_.updated_at; }
  const std::optional<std::string>& last_used_at() const noexcept { return fields_.last_used_at; }
  std::int64_t use_count() const noexcept { return fields_.use_count; }
  std::int64_t schema_version() const noexcept { return fields_.schema_version; }
  bool is_usable() const noexcept { return fields_.is_usable; }
  const std::string& error_message() const noexcept { return fields_.error_message; }
  bool operator==(const RuleSummary&) const = default;

 private:
  RuleSummaryFields fields_;
};

// One stored rule set. Immutable. An unusable record has no rule set and says why.
struct RuleRecordFields {
  std::int64_t rule_id = 0;
  std::string rule_name{};
  std::optional<json::Value> rules{};  // the validated rule set; nullopt when unusable
  std::string created_at{};
  std::string updated_at{};
  std::optional<std::string> last_used_at{};
  std::int64_t use_count = 0;
  std::int64_t schema_version = 0;
  bool is_usable = false;
  std::string error_message{};
  bool operator==(const RuleRecordFields&) const = default;
};

class RuleRecord {
 public:
  explicit RuleRecord(RuleRecordFields fields) : fields_(std::move(fields)) {}
  const RuleRecordFields& fields() const noexcept { return fields_; }
  std::int64_t rule_id() const noexcept { return fields_.rule_id; }
  const std::string& rule_name() const noexcept { return fields_.rule_name; }
  const std::optional<json::Value>& rules() const noexcept { return fields_.rules; }
  const std::string& created_at() const noexcept { return fields_.created_at; }
  const std::string& updated_at() const noexcept { return fields_.updated_at; }
  const std::optional<std::string>& last_used_at() const noexcept { return fields_.last_used_at; }
  std::int64_t use_count() const noexcept { return fields_.use_count; }
  std::int64_t schema_version() const noexcept { return fields_.schema_version; }
  bool is_usable() const noexcept { return fields_.is_usable; }
  const std::string& error_message() const noexcept { return fields_.error_message; }
  // The list row of this record.
  RuleSummary summary() const;
  bool operator==(const RuleRecord&) const = default;

 private:
  RuleRecordFields fields_;
};

// The outcome of opening the library. Immutable.
class RuleLibraryStatus {
 public:
  RuleLibraryStatus(bool available, std::filesystem::path db_path, std::string message = "")
      : available_(available), db_path_(std::move(db_path)), message_(std::move(message)) {}
  bool available() const noexcept { return available_; }
  const std::filesystem::path& db_path() const noexcept { return db_path_; }
  const std::string& message() const noexcept { return message_; }
  bool operator==(const RuleLibraryStatus&) const = default;

 private:
  bool available_;
  std::filesystem::path db_path_;
  std::string message_;
};

// Every operation below takes the database path last; nullopt means get_rule_library_path().

// The rules folder of the per-user folders joined with DATABASE_FILENAME.
std::filesystem::path get_rule_library_path();

// Creates the database when there is none, checks its integrity, refuses a newer one and
// upgrades an older one (after copying it aside as <file>.pre_v<version>_<stamp>.bak).
// Never throws: a failure is an unavailable status with the user's message.
RuleLibraryStatus initialize_rule_library(const std::optional<std::filesystem::path>& db_path = std::nullopt);

// All rows, usable or not, newest activity first (the later of last use and update, then the
// higher id). Every stored set is decoded and checked.
std::vector<RuleSummary> list_rules(const std::optional<std::filesystem::path>& db_path = std::nullopt);

// Throws RuleNotFoundError for an unknown id.
RuleRecord get_rule(std::int64_t rule_id, const std::optional<std::filesystem::path>& db_path = std::nullopt);

// Stores a new rule set. A blank name (or none) becomes the day's next default name
// "未命名规则 <local date> <NN>". The set passes the gate before the database is touched.
RuleRecord create_rule(const std::optional<std::string>& name, const json::Value& rules,
                       const std::optional<std::filesystem::path>& db_path = std::nullopt);

// Replaces a stored set and its name (a blank name keeps the stored one); creation time, last use
// and use count stay.
RuleRecord update_rule(std::int64_t rule_id, const std::optional<std::string>& name, const json::Value& rules,
                       const std::optional<std::filesystem::path>& db_path = std::nullopt);

// Counts one use of a usable rule set; an unusable one raises RulePayloadError with its reason.
RuleRecord mark_rule_used(std::int64_t rule_id, const std::optional<std::filesystem::path>& db_path = std::nullopt);

}  // namespace tessaly::rule_library
