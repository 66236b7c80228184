#pragma once
// The check history: one record per finished check, clean-up and similarity run, kept in the
// SQLite database "vlm_check_history.db" until the user deletes it.
//
// The store knows a record only by its columns; the two payload lists are stored as compact JSON
// (separators "," and ":", keys in insertion order, non-ASCII kept). Every operation opens its own
// connection and closes it before returning, and every write runs in one transaction, so no
// connection is shared between calls or threads. The database file is created readable and
// writable by its owner only: records hold document excerpts and full paths.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/json.h"

namespace tessaly::sqlite_db {
class Connection;
}

namespace tessaly::check_history_store {

inline constexpr std::string_view HISTORY_DB_NAME = "vlm_check_history.db";
// The type of records saved without one, and of rows from before the type column existed.
inline constexpr std::string_view DEFAULT_CHECK_TYPE = "文档检查";
inline constexpr std::string_view DEFAULT_RULE_NAME = "未命名规则";

// Told at start when the database could not be read and was set aside ({kept} its new name).
inline constexpr std::string_view DAMAGED_NOTICE =
    "检查记录库已损坏，无法读取。原文件已保留为：{kept}\n已新建空的检查记录库，之前的检查记录不再显示。";
// Told at start when another program holds the database.
inline constexpr std::string_view LOCKED_NOTICE =
    "检查记录库正被其他程序占用。检查可以照常进行，但在它释放之前，运行结果不会记入历史记录。";
// Told at start when the database cannot be written here ({reason}: a read-only disk, no
// permission, a full disk; {path}: the database).
inline constexpr std::string_view UNWRITABLE_NOTICE =
    "检查记录库无法写入：{reason}。\n位置：{path}\n检查可以照常进行，但在问题解决之前，运行结果不会记入历史记录。";
std::string unwritable_notice(const std::string& reason, const std::filesystem::path& path);
// The reasons in failure texts for a database another program holds, and one that is damaged.
inline constexpr std::string_view LOCKED_REASON = "检查记录库正被其他程序占用，本次结果未记入历史记录";
inline constexpr std::string_view DAMAGED_REASON = "检查记录库已损坏";

// The store's one error; its message is Chinese and names the operation that failed.
class CheckHistoryError : public errors::RuntimeError {
 public:
  explicit CheckHistoryError(const std::string& message) : RuntimeError("CheckHistoryError", message) {}
};

// One stored run, as read back. Immutable. Its two payload lists are made into values only when
// one is first asked for: a record read by get keeps their stored JSON texts, a listed record
// keeps nothing and reads them from its store then (so listing the history never holds the
// findings of a run, which for a long document are hundreds of thousands). Both were checked to
// decode when the record was read. Copies share the payload; any thread may ask for it; asking
// for the payload of a listed record deleted since throws CheckHistoryError.
class CheckHistoryRecord {
 public:
  struct Fields {
    long long history_id = 0;
    std::string document_path{};
    std::string document_name{};
    std::string check_type{};
    std::optional<long long> rule_id{};
    std::string rule_name{};
    std::vector<json::Value> raw_results{};
    std::vector<json::Value> ui_rows{};
    long long nonconforming_count = 0;
    double duration_seconds = 0;
    std::string created_at{};  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  };

  explicit CheckHistoryRecord(Fields fields);
  // `fields` without its two lists, and the lists' JSON texts, each already known to parse into a
  // list.
  CheckHistoryRecord(Fields fields, std::string raw_results_json, std::string ui_rows_json);
  // `fields` without its two lists, which are read from the store at `store` when asked for.
  CheckHistoryRecord(Fields fields, const std::filesystem::path& store);

  long long history_id() const noexcept { return fields_.history_id; }
  const std::string& document_path() const noexcept { return fields_.document_path; }
  const std::string& document_name() const noexcept { return fields_.document_name; }
  const std::string& check_type() const noexcept { return fields_.check_type; }
  const std::optional<long long>& rule_id() const noexcept { return fields_.rule_id; }
  const std::string& rule_name() const noexcept { return fields_.rule_name; }
  const std::vector<json::Value>& raw_results() const;
  const std::vector<json::Value>& ui_rows() const;
  long long nonconforming_count() const noexcept { return fields_.nonconforming_count; }
  double duration_seconds() const noexcept { return fields_.duration_seconds; }
  const std::string& created_at() const noexcept { return fields_.created_at; }

 private:
  struct Payload;
  const Payload& payload() const;

  Fields fields_;  // without its lists: they are in the payload
  std::shared_ptr<Payload> payload_;
};

// The arguments of CheckHistoryStore::save, with its defaults.
struct SaveArgs {
  std::filesystem::path document_path{};
  std::optional<long long> rule_id{};
  std::string rule_name{};  // empty: "未命名规则"
  std::vector<json::Value> raw_results{};
  std::vector<json::Value> ui_rows{};
  double duration_seconds = 0;
  std::string check_type = std::string(DEFAULT_CHECK_TYPE);  // blank: "文档检查"
  // None: the last component of the path; a blank name also gives that component.
  std::optional<std::string> document_name{};
  // None: the number of ui_rows whose "检查结果" is exactly "不符合" (give it with ui_rows_json).
  std::optional<long long> nonconforming_count{};
  // The payloads already written as JSON lists, each stored instead of its list when given: a run
  // of hundreds of thousands of findings is then never held twice as JSON values.
  std::optional<std::string> raw_results_json{};
  std::optional<std::string> ui_rows_json{};
};

// A list written as json::dumps_compact writes the list value, without first copying its items
// into one.
std::string encode_list(std::span<const json::Value> items);
// The number of rows whose "检查结果" is exactly "不符合".
long long count_nonconforming(std::span<const json::Value> ui_rows);

// "vlm_check_history.db" in the check-records folder of the per-user folders.
std::filesystem::path default_history_path();

class CheckHistoryStore {
 public:
  // Opens (and initialises at once) the database at `path`, default_history_path() when none is
  // given: creates its folder and the table, and adds the type column to an older table. A
  // damaged or locked database does not stop it (see startup_notice). Other failures throw
  // CheckHistoryError "检查记录库初始化失败：{path}。详情：{error}".
  explicit CheckHistoryStore(std::optional<std::filesystem::path> path = std::nullopt);

  const std::filesystem::path& path() const noexcept { return path_; }
  // What the user is to be told once, at start, about the database, empty when it opened as it
  // should: a damaged database (one SQLite cannot read) is kept under a new name beside it
  // (kept_damaged()) and a new, empty one is started; a database that another program holds
  // locked leaves the store without its table for now, so the program runs on and each run's
  // saving fails with a message saying so (the table is made by the first write that gets in).
  const std::string& startup_notice() const noexcept { return startup_notice_; }
  const std::optional<std::filesystem::path>& kept_damaged() const noexcept { return kept_damaged_; }
  // Whether the start found that the database cannot be written here (UNWRITABLE_NOTICE): the
  // program runs on and its runs' saving fails.
  bool unwritable_at_start() const noexcept { return unwritable_at_start_; }
  // The texts of the records that the last list() skipped because they could not be decoded.
  const std::vector<std::string>& last_read_errors() const noexcept { return last_read_errors_; }

  // Stores one run at the current UTC time (whole seconds) and returns it as read back.
  CheckHistoryRecord save(const SaveArgs& args);
  // save without reading the run back: its history id.
  long long add(const SaveArgs& args);
  // Every record that can be decoded, newest first; the others go to last_read_errors().
  std::vector<CheckHistoryRecord> list();
  CheckHistoryRecord get(long long history_id) const;
  // Removes one record; a missing id raises "未找到检查记录ID：{id}。" and changes nothing.
  // (Named with a trailing underscore: `delete` is a C++ keyword.)
  void delete_(long long history_id);
  // Removes the records with these ids (repeats count once) and returns how many were removed;
  // no ids returns 0 without opening the database.
  long long delete_many(const std::vector<long long>& history_ids);
  // As above, for ids given as text; a text that is not an integer raises errors::ValueError
  // before anything is removed.
  long long delete_many(const std::vector<std::string>& history_ids);
  // Removes every record (and the count of exported reports) and returns how many records were
  // removed.
  long long clear();
  // Counts one check report written to `output_path`; raises CheckHistoryError when it cannot.
  void record_report_export(const std::filesystem::path& output_path);
  // The number of check reports written, whatever records were deleted since.
  long long report_export_count() const;

 private:
  std::filesystem::path path_;
  std::vector<std::string> last_read_errors_;
  std::string startup_notice_;
  std::optional<std::filesystem::path> kept_damaged_;
  bool unwritable_at_start_ = false;
  std::shared_ptr<std::atomic<bool>> initialised_ = std::make_shared<std::atomic<bool>>(false);
  void initialise_in(sqlite_db::Connection& connection) const;
};

}  // namespace tessaly::check_history_store
