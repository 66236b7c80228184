/*
 * Loads a JSON file of administrative divisions into a read-only database that finds records by
 * name, and keeps the last one loaded for later calls. A load settles the path, parses and checks
 * the whole file, then builds the name and alias indexes in the constructor. Content that breaks
 * the format ends in a ValueError and a file that cannot be read in an OSError, so a caller gets a
 * complete database or none.
 */
#include "engine/check/place_name_database.h"

#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "engine/app/runtime_environment.h"
#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/base/text.h"

namespace tessaly::place_name_database {

namespace fs = std::filesystem;

namespace {

const std::string DAMAGED = "行政区划地名库文件已损坏：";

// Since this never returns, callers use the checked value straight after the call, with no else
// branch.
[[noreturn]] void damaged(const std::string& what) { throw errors::ValueError(DAMAGED + what); }

// A value kept as text: a string as it stands, null as empty, anything else as its JSON text.
std::string as_text(const json::Value& value) {
  if (value.is_null()) return "";
  return json::to_display_text(value);
}

// Only absence is an error: a key holding null passes, and as_text then makes it an empty string.
// The reference points into the object, which must outlive it.
const json::Value& required(const json::Value& object, const char* key, const std::string& where) {
  auto found = object.find(key);
  if (found == object.end()) damaged(where + "缺少“" + key + "”");
  return *found;
}

std::string optional_text(const json::Value& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? std::string() : as_text(*found);
}

// An integer from a number or a text of digits.
std::optional<long long> integer_of(const json::Value& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    double number = value.get<double>();
    // The bound sits just under 2^63 (about 9.22e18), past which the cast would be undefined. The
    // fraction is dropped, so 1949.9 gives 1949.
    if (std::isfinite(number) && std::fabs(number) < 9.0e18) return static_cast<long long>(number);
    return std::nullopt;
  }
  if (value.is_string()) return text::parse_int(text::strip(value.get<std::string>()));
  return std::nullopt;
}

// A missing or null year is a valid "no year", while a value that cannot be read as an integer
// rejects the whole file.
std::optional<long long> optional_year(const json::Value& record, const char* key, const std::string& where) {
  auto found = record.find(key);
  if (found == record.end() || found->is_null()) return std::nullopt;
  auto year = integer_of(*found);
  if (!year) damaged(where + "的“" + key + "”不是整数");
  return year;
}

AdministrativeDivision read_division(const json::Value& record, std::size_t index) {
  // Messages count from one, so index 0 is reported as 第1条记录.
  const std::string where = "第" + std::to_string(index + 1) + "条记录";
  if (!record.is_object()) damaged(where + "不是对象");
  AdministrativeDivision::Fields fields{
      .code = as_text(required(record, "code", where)),
      .name = as_text(required(record, "name", where)),
      .level = as_text(required(record, "level", where)),
      .parent = optional_text(record, "parent"),
      .province = optional_text(record, "province"),
      .full_chain = as_text(required(record, "full_chain", where)),
      .status = as_text(required(record, "status", where)),
      .start_year = optional_year(record, "start_year", where),
      .end_year = optional_year(record, "end_year", where),
  };
  if (fields.name.empty()) damaged(where + "的“name”为空");
  if (auto aliases = record.find("aliases"); aliases != record.end() && !aliases->is_null()) {
    if (!aliases->is_array()) damaged(where + "的“aliases”不是列表");
    for (const auto& alias : *aliases) {
      std::string value = as_text(alias);
      // An empty alias names nothing.
      if (!value.empty()) fields.aliases.push_back(std::move(value));
    }
  }
  return AdministrativeDivision(std::move(fields));
}

std::shared_ptr<const PlaceNameDatabase> read_database(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw errors::OSError("无法读取行政区划地名库文件：" + path.filename().string() + "（" +
                          std::error_code(errno, std::generic_category()).message() + "）");
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw errors::OSError("无法读取行政区划地名库文件：" + path.filename().string());

  json::Value payload;
  try {
    payload = json::loads(buffer.str());
  } catch (const errors::ValueError& error) {
    damaged(std::string("不是有效的JSON（") + error.what() + "）");
  }
  if (!payload.is_object()) damaged("顶层不是对象");
  auto schema = payload.find("schema_version");
  // The type is tested before the value is taken: 1 and 1.0 pass, while the text "1" or the number
  // 2 is refused as an unsupported format.
  if (schema == payload.end() || !schema->is_number() || schema->get<double>() != 1.0)
    throw errors::ValueError(std::string(UNSUPPORTED_FORMAT_MESSAGE));

  PlaceNameDatabase::Provenance provenance{
      .version = optional_text(payload, "version"),
      .source = optional_text(payload, "source"),
      .source_url = optional_text(payload, "source_url"),
      .source_commit = optional_text(payload, "source_commit"),
      .source_sha256 = optional_text(payload, "source_sha256"),
  };
  if (auto history = payload.find("history_from_year"); history != payload.end() && !history->is_null()) {
    auto year = integer_of(*history);
    if (!year) damaged("“history_from_year”不是整数");
    provenance.history_from_year = *year;
  }

  const json::Value& records = required(payload, "records", "文件");
  if (!records.is_array()) damaged("“records”不是列表");
  std::vector<AdministrativeDivision> divisions;
  divisions.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) divisions.push_back(read_division(records[i], i));
  return std::make_shared<const PlaceNameDatabase>(std::move(provenance), std::move(divisions));
}

}  // namespace

PlaceNameDatabase::PlaceNameDatabase(Provenance provenance, std::vector<AdministrativeDivision> records)
    : provenance_(std::move(provenance)), records_(std::move(records)) {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const auto& record = records_[i];
    // Positions are stored in file order, so several divisions sharing one name are all kept under
    // it.
    records_by_name_[record.name()].push_back(i);
    for (const auto& alias : record.aliases()) {
      // emplace leaves an earlier entry in place. An alias repeated under the same name is
      // accepted, but one that leads to two different names would be ambiguous and stops the load.
      auto [found, inserted] = alias_to_name_.emplace(alias, record.name());
      if (!inserted && found->second != record.name())
        throw errors::ValueError(std::string(ALIAS_CONFLICT_MESSAGE) + alias);
    }
  }
}

// Matches official names only, not aliases; an unknown name gives an empty list. The pointers lead
// into records_, so the database must outlive them.
std::vector<const AdministrativeDivision*> PlaceNameDatabase::records_named(std::string_view name) const {
  std::vector<const AdministrativeDivision*> out;
  auto found = records_by_name_.find(name);
  if (found == records_by_name_.end()) return out;
  out.reserve(found->second.size());
  for (std::size_t index : found->second) out.push_back(&records_[index]);
  return out;
}

fs::path DataPath::get() const {
  const fs::path relative = fs::path("data") / std::string(DATA_FILE_NAME);
  fs::path folder = runtime_environment::program_directory();
  if (folder.empty()) return relative;
  const fs::path beside = folder / relative;
  std::error_code error;
  // Tries the program directory and up to three parents: from /a/b/c/d the last folder tried is
  // /a. If none has the file, the path beside the program is returned and opening it reports the
  // failure.
  for (int up = 0; up < 4 && !folder.empty(); ++up) {
    const fs::path candidate = folder / relative;
    if (fs::is_regular_file(candidate, error)) return candidate;
    // A root folder is its own parent, so climbing further would only repeat the same test.
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return beside;
}

std::shared_ptr<const PlaceNameDatabase> load_place_name_database(const std::optional<fs::path>& path) {
  static std::mutex mutex;
  static fs::path kept_path;
  static std::shared_ptr<const PlaceNameDatabase> kept;

  std::error_code error;
  fs::path wanted = path ? *path : DATA_PATH.get();
  fs::path absolute = fs::absolute(wanted, error);
  if (!error) wanted = absolute;

  // Held during the read as well, so threads asking for the same file at once load it only once.
  std::lock_guard lock(mutex);
  // Only the path is compared, so a file changed on disk is not read again while its path stays
  // the kept one.
  if (kept && kept_path == wanted) return kept;
  // If this throws, the kept path and database stay as they were. Replacing them later does not
  // disturb holders of the old database, who share its ownership.
  auto database = read_database(wanted);
  kept_path = wanted;
  kept = database;
  return database;
}

}  // namespace tessaly::place_name_database
