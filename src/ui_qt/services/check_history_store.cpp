#include "ui_qt/services/check_history_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "engine/app/user_paths.h"
#include "engine/base/json_depth.h"
#include "engine/base/output_file.h"
#include "engine/base/sqlite_db.h"
#include "engine/base/text.h"

namespace tessaly::check_history_store {
namespace {

namespace fs = std::filesystem;
using sqlite_db::Connection;
using sqlite_db::SqliteError;
using sqlite_db::Statement;
using sqlite_db::Transaction;

constexpr std::chrono::milliseconds BUSY_TIMEOUT{5000};
// Ids per DELETE statement, below every SQLite build's parameter limit.
constexpr std::size_t IDS_PER_STATEMENT = 500;

constexpr std::string_view CREATE_TABLE = R"(CREATE TABLE IF NOT EXISTS check_history (
  history_id INTEGER PRIMARY KEY AUTOINCREMENT,
  document_path TEXT NOT NULL,
  document_name TEXT NOT NULL,
  check_type TEXT NOT NULL DEFAULT '文档检查',
  rule_id INTEGER NULL,
  rule_name TEXT NOT NULL,
  raw_results_json TEXT NOT NULL,
  ui_rows_json TEXT NOT NULL,
  nonconforming_count INTEGER NOT NULL,
  duration_seconds REAL NOT NULL,
  created_at TEXT NOT NULL
))";

// One row per check report written (from the check page or the history), so that the history
// can say how many were exported; deleting a record leaves its exports counted.
constexpr std::string_view CREATE_EXPORTS_TABLE = R"(CREATE TABLE IF NOT EXISTS report_exports (
  export_id INTEGER PRIMARY KEY AUTOINCREMENT,
  output_path TEXT NOT NULL,
  created_at TEXT NOT NULL
))";

constexpr std::string_view SELECT_COLUMNS =
    "SELECT history_id, document_path, document_name, check_type, rule_id, rule_name, raw_results_json, "
    "ui_rows_json, nonconforming_count, duration_seconds, created_at FROM check_history";

std::string not_found(long long history_id) {
  return "未找到检查记录ID：" + std::to_string(history_id) + "。";
}

// Creates the database file readable and writable by its owner only when it does not exist yet,
// then opens it. SQLite gives its journal files the database file's mode.
Connection open_connection(const fs::path& path, std::chrono::milliseconds busy_timeout = BUSY_TIMEOUT) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), path.string());
  }
  return Connection::open(path, busy_timeout);
}

constexpr std::chrono::milliseconds START_BUSY_TIMEOUT{300};

using sqlite_db::is_damage;
using sqlite_db::is_locked;

// Why the database at `database` cannot be written, as far as the file system tells: its disk
// is mounted read-only, or the file (or, before it exists, its folder) refuses writing; empty
// when nothing says so.
std::string write_refusal(const fs::path& database) {
  std::error_code ec;
  const fs::path probe = fs::exists(database, ec) ? database : database.parent_path();
  struct statvfs disk {};
  if (!probe.empty() && ::statvfs(probe.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0)
    return output_file::reason_of(EROFS);
  if (!probe.empty() && ::access(probe.c_str(), W_OK) != 0) return output_file::reason_of(errno);
  return {};
}

bool is_write_refusal(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS || error_number == ENOSPC ||
         error_number == EDQUOT;
}

// The Chinese reason for a failure; SQLite's and the system's own words are for the log only.
// With the database's path, a database that cannot be opened or written is told with what the
// file system says of it (a read-only disk, no permission).
std::string reason_of(const std::exception& error, const fs::path* database = nullptr) {
  if (const auto* sqlite = dynamic_cast<const SqliteError*>(&error)) {
    const int code = sqlite->code();
    if (is_locked(code)) return std::string(LOCKED_REASON);
    if (is_damage(code)) return std::string(DAMAGED_REASON);
    if (code == SQLITE_FULL) return "磁盘空间不足";
    if (code == SQLITE_READONLY || code == SQLITE_PERM || code == SQLITE_CANTOPEN || code == SQLITE_AUTH) {
      if (database)
        if (const std::string refusal = write_refusal(*database); !refusal.empty())
          return "检查记录库无法写入（" + refusal + "）";
      return "无法打开或写入检查记录库";
    }
    if (code == SQLITE_IOERR) return "磁盘读写错误";
    if (code == SQLITE_NOMEM) return "内存不足";
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    const int code = system->code().value();
    if (code == ENOSPC) return "磁盘空间不足";
    if (is_write_refusal(code)) return "检查记录库无法写入（" + output_file::reason_of(code) + "）";
    if (code == ENOTDIR || code == ENOENT || code == EEXIST) return "检查记录文件夹无法创建";
  }
  return error.what();
}

// Whether a failure at start means the database cannot be written here (the program then runs
// on without recording): a read-only disk or file, no permission, a full disk.
bool cannot_write(const std::exception& error) {
  if (const auto* sqlite = dynamic_cast<const SqliteError*>(&error)) {
    const int code = sqlite->code();
    return code == SQLITE_READONLY || code == SQLITE_PERM || code == SQLITE_CANTOPEN || code == SQLITE_FULL;
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return is_write_refusal(system->code().value());
  return false;
}

// The reason alone of a failure for which cannot_write holds ("磁盘为只读", "磁盘空间不足", ...).
std::string write_failure_reason(const std::exception& error, const fs::path& database) {
  if (const auto* sqlite = dynamic_cast<const SqliteError*>(&error); sqlite && sqlite->code() == SQLITE_FULL)
    return output_file::reason_of(ENOSPC);
  if (const auto* system = dynamic_cast<const std::system_error*>(&error))
    return output_file::reason_of(system->code().value());
  const std::string refusal = write_refusal(database);
  return refusal.empty() ? "无法打开或写入检查记录库" : refusal;
}

long long changes(Connection& connection) {
  Statement statement = connection.prepare("SELECT changes()");
  statement.step();
  return statement.column_int64(0);
}

std::string damaged(long long history_id, std::string_view why) {
  return "检查记录 " + std::to_string(history_id) + " 已损坏：" + std::string(why);
}

// A payload column parsed back into its list.
std::vector<json::Value> decode_list(std::string_view text, long long history_id) {
  json::Value value;
  try {
    value = json::loads(text);
  } catch (const std::exception& error) {
    throw CheckHistoryError(damaged(history_id, error.what()));
  }
  if (!value.is_array()) throw CheckHistoryError(damaged(history_id, "payload is not a list"));
  return std::vector<json::Value>(std::make_move_iterator(value.begin()), std::make_move_iterator(value.end()));
}

// Throws what decode_list would throw for the text, without building its values.
void check_list(std::string_view text, long long history_id) {
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  if (first != std::string_view::npos && text[first] == '[' && json::accept(text)) return;
  decode_list(text, history_id);  // throws the parser's own words
  throw CheckHistoryError(damaged(history_id, "payload is not a list"));
}

// The current row of a SELECT_COLUMNS statement. With a store, the record's payload is checked
// where SQLite holds it and read again from that store when it is first asked for (a listing
// keeps no payload); without one, the record keeps the payload's texts.
CheckHistoryRecord decode_row(const Statement& row, const fs::path* store = nullptr) {
  CheckHistoryRecord::Fields fields;
  fields.history_id = row.column_int64(0);
  fields.document_path = row.column_text(1);
  fields.document_name = row.column_text(2);
  fields.check_type = row.column_text(3);
  if (fields.check_type.empty()) fields.check_type = std::string(DEFAULT_CHECK_TYPE);
  if (!row.column_is_null(4)) fields.rule_id = row.column_int64(4);
  fields.rule_name = row.column_text(5);
  fields.nonconforming_count = row.column_int64(8);
  fields.duration_seconds = row.column_double(9);
  fields.created_at = row.column_text(10);
  if (store != nullptr) {
    check_list(row.column_text_view(6), fields.history_id);
    check_list(row.column_text_view(7), fields.history_id);
    return CheckHistoryRecord(std::move(fields), *store);
  }
  std::string raw_json = row.column_text(6);
  check_list(raw_json, fields.history_id);
  std::string rows_json = row.column_text(7);
  check_list(rows_json, fields.history_id);
  return CheckHistoryRecord(std::move(fields), std::move(raw_json), std::move(rows_json));
}

std::string utc_now_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

// The path's last component as Python's Path.name gives it (a trailing separator ignored).
std::string last_component(const fs::path& path) {
  fs::path name = path.filename();
  if (name.empty() && path.has_parent_path() && path.parent_path() != path) name = path.parent_path().filename();
  return name.string();
}

}  // namespace

long long count_nonconforming(std::span<const json::Value> ui_rows) {
  return std::count_if(ui_rows.begin(), ui_rows.end(), [](const json::Value& row) {
    if (!row.is_object()) return false;
    auto it = row.find("检查结果");
    return it != row.end() && it->is_string() && it->get_ref<const std::string&>() == "不符合";
  });
}

std::string unwritable_notice(const std::string& reason, const fs::path& path) {
  return text::replace_all(text::replace_all(std::string(UNWRITABLE_NOTICE), "{reason}", reason), "{path}", path.string());
}

fs::path default_history_path() {
  return user_paths::build_user_data_paths().check_records() / std::string(HISTORY_DB_NAME);
}

void CheckHistoryStore::initialise_in(Connection& connection) const {
  if (initialised_->load()) return;
  auto has_column = [&](bool& table) {
    bool has_type = false;
    Statement columns = connection.prepare("PRAGMA table_info(check_history)");
    while (columns.step()) {
      table = true;
      if (columns.column_text(1) == "check_type") has_type = true;
    }
    return has_type;
  };
  // The write lock is taken only when the table must be made or changed: a database in which
  // another program is writing can still be read.
  bool table = false;
  bool exports_table = false;
  {
    Statement exports = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'report_exports'");
    exports_table = exports.step();
  }
  if (!has_column(table) || !exports_table) {
    Transaction transaction(connection);
    connection.exec(CREATE_TABLE);
    connection.exec(CREATE_EXPORTS_TABLE);
    bool made = false;
    if (!has_column(made))
      connection.exec("ALTER TABLE check_history ADD COLUMN check_type TEXT NOT NULL DEFAULT '文档检查'");
    transaction.commit();
  }
  // Every page of the table is reached once, so that a file cut short is found here, at start.
  connection.prepare("SELECT count(*) FROM check_history").run();
  initialised_->store(true);
}

CheckHistoryStore::CheckHistoryStore(std::optional<fs::path> path)
    : path_(path ? std::move(*path) : default_history_path()) {
  auto initialise = [&](std::chrono::milliseconds busy_timeout) {
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path());
    Connection connection = open_connection(path_, busy_timeout);
    initialise_in(connection);
  };
  auto set_aside = [&] {
    kept_damaged_ = sqlite_db::set_aside_damaged(path_);
    initialise(BUSY_TIMEOUT);
    startup_notice_ = text::replace_all(std::string(DAMAGED_NOTICE), "{kept}", kept_damaged_->string());
  };
  try {
    // Something other than a file where the database belongs (a folder, a device) is no
    // database: it is kept aside as a damaged one would be.
    std::error_code ec;
    const fs::file_status status = fs::status(path_, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
      set_aside();
      return;
    }
    try {
      // At start a lock held elsewhere is not waited for long: the window is not up yet.
      initialise(START_BUSY_TIMEOUT);
    } catch (const SqliteError& error) {
      if (is_locked(error.code())) {
        startup_notice_ = std::string(LOCKED_NOTICE);
      } else if (is_damage(error.code())) {
        set_aside();
      } else if (cannot_write(error)) {
        startup_notice_ = unwritable_notice(write_failure_reason(error, path_), path_);
      unwritable_at_start_ = true;
        unwritable_at_start_ = true;
      } else {
        throw;
      }
    } catch (const std::system_error& error) {
      // A folder or file the store cannot write (a read-only disk, no permission, a full disk)
      // does not stop the program: it runs on, and says that nothing is recorded.
      if (!cannot_write(error)) throw;
      startup_notice_ = unwritable_notice(write_failure_reason(error, path_), path_);
      unwritable_at_start_ = true;
    }
  } catch (const std::exception& error) {
    throw CheckHistoryError("检查记录库初始化失败：" + path_.string() + "。详情：" + reason_of(error));
  }
}

struct CheckHistoryRecord::Payload {
  std::once_flag decoded;
  std::string raw_results_json, ui_rows_json;  // emptied once decoded
  std::optional<fs::path> store;               // given: the texts are read from it when asked for
  std::vector<json::Value> raw_results, ui_rows;
};

CheckHistoryRecord::CheckHistoryRecord(Fields fields) : payload_(std::make_shared<Payload>()) {
  std::call_once(payload_->decoded, [&] {
    payload_->raw_results = std::move(fields.raw_results);
    payload_->ui_rows = std::move(fields.ui_rows);
  });
  fields.raw_results.clear();
  fields.ui_rows.clear();
  fields_ = std::move(fields);
}

CheckHistoryRecord::CheckHistoryRecord(Fields fields, std::string raw_results_json, std::string ui_rows_json)
    : fields_(std::move(fields)), payload_(std::make_shared<Payload>()) {
  fields_.raw_results.clear();
  fields_.ui_rows.clear();
  payload_->raw_results_json = std::move(raw_results_json);
  payload_->ui_rows_json = std::move(ui_rows_json);
}

CheckHistoryRecord::CheckHistoryRecord(Fields fields, const std::filesystem::path& store)
    : CheckHistoryRecord(std::move(fields), std::string(), std::string()) {
  payload_->store = store;
}

const CheckHistoryRecord::Payload& CheckHistoryRecord::payload() const {
  std::call_once(payload_->decoded, [this] {
    if (payload_->store) {
      try {
        Connection connection = open_connection(*payload_->store);
        Statement row =
            connection.prepare("SELECT raw_results_json, ui_rows_json FROM check_history WHERE history_id = ?");
        row.bind(1, static_cast<std::int64_t>(fields_.history_id));
        if (!row.step()) throw CheckHistoryError(not_found(fields_.history_id));
        payload_->raw_results = decode_list(row.column_text_view(0), fields_.history_id);
        payload_->ui_rows = decode_list(row.column_text_view(1), fields_.history_id);
      } catch (const CheckHistoryError&) {
        throw;
      } catch (const std::exception& error) {
        throw CheckHistoryError("读取检查记录失败：" + reason_of(error));
      }
      return;
    }
    payload_->raw_results = decode_list(payload_->raw_results_json, fields_.history_id);
    payload_->ui_rows = decode_list(payload_->ui_rows_json, fields_.history_id);
    std::string().swap(payload_->raw_results_json);
    std::string().swap(payload_->ui_rows_json);
  });
  return *payload_;
}

const std::vector<json::Value>& CheckHistoryRecord::raw_results() const { return payload().raw_results; }
const std::vector<json::Value>& CheckHistoryRecord::ui_rows() const { return payload().ui_rows; }

std::string encode_list(std::span<const json::Value> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += json::dumps_compact(items[i]);
  }
  out += ']';
  return out;
}

CheckHistoryRecord CheckHistoryStore::save(const SaveArgs& args) { return get(add(args)); }

long long CheckHistoryStore::add(const SaveArgs& args) {
  const long long count = args.nonconforming_count ? *args.nonconforming_count : count_nonconforming(args.ui_rows);
  std::string check_type = text::strip(args.check_type);
  if (check_type.empty()) check_type = std::string(DEFAULT_CHECK_TYPE);
  const std::string component = last_component(args.document_path);
  std::string name = text::strip(args.document_name ? *args.document_name : component);
  if (name.empty()) name = component;
  const std::string rule_name = args.rule_name.empty() ? std::string(DEFAULT_RULE_NAME) : args.rule_name;

  long long history_id = 0;
  try {
    std::string raw_written, rows_written;
    const std::string& raw_json =
        args.raw_results_json ? *args.raw_results_json : (raw_written = encode_list(args.raw_results));
    const std::string& rows_json = args.ui_rows_json ? *args.ui_rows_json : (rows_written = encode_list(args.ui_rows));
    Connection connection = open_connection(path_);
    initialise_in(connection);
    Transaction transaction(connection);
    Statement insert = connection.prepare(
        "INSERT INTO check_history (document_path, document_name, check_type, rule_id, rule_name, "
        "raw_results_json, ui_rows_json, nonconforming_count, duration_seconds, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, args.document_path.string()).bind(2, name).bind(3, check_type);
    if (args.rule_id)
      insert.bind(4, static_cast<std::int64_t>(*args.rule_id));
    else
      insert.bind_null(4);
    insert.bind(5, rule_name).bind_unowned(6, raw_json).bind_unowned(7, rows_json);
    insert.bind(8, static_cast<std::int64_t>(count));
    insert.bind_real(9, args.duration_seconds).bind(10, utc_now_text());
    insert.run();
    history_id = connection.last_insert_rowid();
    transaction.commit();
  } catch (const std::exception& error) {
    throw CheckHistoryError("保存检查记录失败：" + reason_of(error, &path_));
  }
  return history_id;
}

void CheckHistoryStore::record_report_export(const fs::path& output_path) {
  try {
    Connection connection = open_connection(path_);
    initialise_in(connection);
    Statement insert = connection.prepare("INSERT INTO report_exports (output_path, created_at) VALUES (?, ?)");
    insert.bind(1, output_path.string()).bind(2, utc_now_text());
    insert.run();
  } catch (const std::exception& error) {
    throw CheckHistoryError("保存导出记录失败：" + reason_of(error));
  }
}

long long CheckHistoryStore::report_export_count() const {
  try {
    Connection connection = open_connection(path_);
    initialise_in(connection);
    Statement count = connection.prepare("SELECT count(*) FROM report_exports");
    return count.step() ? static_cast<long long>(count.column_int64(0)) : 0;
  } catch (const std::exception& error) {
    throw CheckHistoryError("读取检查记录失败：" + reason_of(error));
  }
}

std::vector<CheckHistoryRecord> CheckHistoryStore::list() {
  last_read_errors_.clear();
  std::vector<CheckHistoryRecord> out;
  try {
    // While the database another program held at start has not been reached yet, a listing does
    // not wait for it long: the page asks on the window's thread.
    Connection connection = open_connection(path_, initialised_->load() ? BUSY_TIMEOUT : START_BUSY_TIMEOUT);
    initialise_in(connection);
    Statement rows = connection.prepare(std::string(SELECT_COLUMNS) + " ORDER BY history_id DESC");
    while (rows.step()) {
      try {
        out.push_back(decode_row(rows, &path_));
      } catch (const CheckHistoryError& error) {
        last_read_errors_.push_back(error.what());
      }
    }
  } catch (const CheckHistoryError&) {
    throw;
  } catch (const std::exception& error) {
    throw CheckHistoryError("读取检查记录失败：" + reason_of(error));
  }
  return out;
}

CheckHistoryRecord CheckHistoryStore::get(long long history_id) const {
  try {
    Connection connection = open_connection(path_);
    initialise_in(connection);
    Statement row = connection.prepare(std::string(SELECT_COLUMNS) + " WHERE history_id = ?");
    row.bind(1, static_cast<std::int64_t>(history_id));
    if (!row.step()) throw CheckHistoryError(not_found(history_id));
    return decode_row(row);
  } catch (const CheckHistoryError&) {
    throw;
  } catch (const std::exception& error) {
    throw CheckHistoryError("读取检查记录失败：" + reason_of(error));
  }
}

void CheckHistoryStore::delete_(long long history_id) {
  try {
    Connection connection = open_connection(path_);
    initialise_in(connection);
    Transaction transaction(connection);
    connection.prepare("DELETE FROM check_history WHERE history_id = ?")
        .bind(1, static_cast<std::int64_t>(history_id))
        .run();
    if (changes(connection) != 1) throw CheckHistoryError(not_found(history_id));
    transaction.commit();
  } catch (const CheckHistoryError&) {
    throw;
  } catch (const std::exception& error) {
    throw CheckHistoryError("删除检查记录失败：" + reason_of(error));
  }
}

long long CheckHistoryStore::delete_many(const std::vector<long long>& history_ids) {
  std::vector<long long> ids;
  std::unordered_set<long long> seen;
  for (long long id : history_ids)
    if (seen.insert(id).second) ids.push_back(id);
  if (ids.empty()) return 0;
  try {
    Connection connection = open_connection(path_);
    initialise_in(connection);
    Transaction transaction(connection);
    long long removed = 0;
    for (std::size_t start = 0; start < ids.size(); start += IDS_PER_STATEMENT) {
      const std::size_t count = std::min(IDS_PER_STATEMENT, ids.size() - start);
      std::string sql = "DELETE FROM check_history WHERE history_id IN (";
      for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
      sql += ")";
      Statement statement = connection.prepare(sql);
      for (std::size_t i = 0; i < count; ++i)
        statement.bind(static_cast<int>(i + 1), static_cast<std::int64_t>(ids[start + i]));
      statement.run();
      removed += changes(connection);
    }
    transaction.commit();
    return removed;
  } catch (const std::exception& error) {
    throw CheckHistoryError("批量删除检查记录失败：" + reason_of(error));
  }
}

long long CheckHistoryStore::delete_many(const std::vector<std::string>& history_ids) {
  std::vector<long long> ids;
  ids.reserve(history_ids.size());
  for (const std::string& id : history_ids) {
    std::optional<long long> value = text::parse_int(id);
    if (!value) throw errors::ValueError("invalid literal for int() with base 10: '" + id + "'");
    ids.push_back(*value);
  }
  return delete_many(ids);
}

long long CheckHistoryStore::clear() {
  try {
    Connection connection = open_connection(path_);
    initialise_in(connection);
    Transaction transaction(connection);
    connection.exec("DELETE FROM check_history");
    const long long removed = changes(connection);
    // An emptied history starts its count of exported reports again too.
    connection.exec("DELETE FROM report_exports");
    transaction.commit();
    return removed;
  } catch (const std::exception& error) {
    throw CheckHistoryError("清空检查记录失败：" + reason_of(error));
  }
}

}  // namespace tessaly::check_history_store
