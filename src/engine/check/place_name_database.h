#pragma once
// The place-name data file: China's administrative divisions with their parents, chains,
// statuses and short names, read from "administrative_divisions_2025.json" (schema version 1).
// A database is immutable once read and may be shared by any thread.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::place_name_database {

inline constexpr std::string_view DATA_FILE_NAME = "administrative_divisions_2025.json";
inline constexpr std::string_view UNSUPPORTED_FORMAT_MESSAGE = "不支持的行政区划地名库格式。";
inline constexpr std::string_view ALIAS_CONFLICT_MESSAGE = "行政区划简称冲突：";
inline constexpr std::string_view STATUS_IN_USE = "在用";

// One administrative division.
class AdministrativeDivision {
 public:
  struct Fields {
    std::string code;
    std::string name;
    std::string level;
    std::string parent{};    // the parent division's name; empty when none
    std::string province{};  // the province's name; empty when none
    std::string full_chain;  // one text per distinct division
    std::string status;      // "在用", or anything else for a retired division
    std::optional<long long> start_year{};
    std::optional<long long> end_year{};
    std::vector<std::string> aliases{};
  };

  explicit AdministrativeDivision(Fields fields) : fields_(std::move(fields)) {}

  const std::string& code() const noexcept { return fields_.code; }
  const std::string& name() const noexcept { return fields_.name; }
  const std::string& level() const noexcept { return fields_.level; }
  const std::string& parent() const noexcept { return fields_.parent; }
  const std::string& province() const noexcept { return fields_.province; }
  const std::string& full_chain() const noexcept { return fields_.full_chain; }
  const std::string& status() const noexcept { return fields_.status; }
  const std::optional<long long>& start_year() const noexcept { return fields_.start_year; }
  const std::optional<long long>& end_year() const noexcept { return fields_.end_year; }
  const std::vector<std::string>& aliases() const noexcept { return fields_.aliases; }
  bool in_use() const noexcept { return fields_.status == STATUS_IN_USE; }

 private:
  Fields fields_;
};

class PlaceNameDatabase {
 public:
  struct Provenance {
    std::string version{};
    long long history_from_year = 0;
    std::string source{};
    std::string source_url{};
    std::string source_commit{};
    std::string source_sha256{};
  };

  // Indexes the records; throws errors::ValueError "行政区划简称冲突：" and the alias when two
  // names list one alias.
  PlaceNameDatabase(Provenance provenance, std::vector<AdministrativeDivision> records);

  const std::string& version() const noexcept { return provenance_.version; }
  long long history_from_year() const noexcept { return provenance_.history_from_year; }
  const std::string& source() const noexcept { return provenance_.source; }
  const std::string& source_url() const noexcept { return provenance_.source_url; }
  const std::string& source_commit() const noexcept { return provenance_.source_commit; }
  const std::string& source_sha256() const noexcept { return provenance_.source_sha256; }

  // Every division, in file order.
  const std::vector<AdministrativeDivision>& records() const noexcept { return records_; }
  // A name's records (indexes into records(), file order).
  const std::map<std::string, std::vector<std::size_t>, std::less<>>& records_by_name() const noexcept {
    return records_by_name_;
  }
  // An alias to the one name that lists it.
  const std::map<std::string, std::string, std::less<>>& alias_to_name() const noexcept { return alias_to_name_; }

  // The records of a name, in file order; empty for an unknown name.
  std::vector<const AdministrativeDivision*> records_named(std::string_view name) const;

 private:
  Provenance provenance_;
  std::vector<AdministrativeDivision> records_;
  std::map<std::string, std::vector<std::size_t>, std::less<>> records_by_name_;
  std::map<std::string, std::string, std::less<>> alias_to_name_;
};

// The installed data file: "data/administrative_divisions_2025.json" beside the executable. A
// program run from a build tree, whose test programs sit in folders below the one that holds the
// data folder, finds it in the nearest of up to three folders above.
struct DataPath {
  std::filesystem::path get() const;
  operator std::filesystem::path() const { return get(); }  // NOLINT: deliberate implicit view
};
inline constexpr DataPath DATA_PATH{};

// Reads the database from `path` (made absolute), or from DATA_PATH when none is given. The result
// of the most recent path is kept: asking again for the same path gives the same instance without
// reading the file again. Safe to call from several threads.
//
// Fails with errors::ValueError "不支持的行政区划地名库格式。" for a schema version other than 1,
// "行政区划简称冲突：" and the alias for an alias of two names, and a message of its own for a
// file that cannot be read, invalid JSON, a top level that is no object or a missing or wrong-typed
// value. A failed read is not kept.
std::shared_ptr<const PlaceNameDatabase> load_place_name_database(
    const std::optional<std::filesystem::path>& path = std::nullopt);

}  // namespace tessaly::place_name_database
