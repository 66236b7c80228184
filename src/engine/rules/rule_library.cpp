// The rule library's SQLite store: opening (create, check, refuse, upgrade), the operation frame
// and the five operations. The gate and the stored text form live in rule_library_payload.cpp.
#include "engine/rules/rule_library.h"
#include "engine/rules/rule_library_start.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "engine/base/text.h"
#include "engine/base/sqlite_db.h"
#include "engine/app/user_paths.h"

namespace tessaly::rule_library {

namespace fs = std::filesystem;
using sqlite_db::CellValue;
using sqlite_db::Connection;
using sqlite_db::SqliteError;
using sqlite_db::Statement;
using sqlite_db::Transaction;

namespace {

// Waiting time for a lock held elsewhere. with_library and the check of an upgrade's backup use it
// directly, and run_open_sequence takes it as its default; the opening at program start passes a
// shorter one.
constexpr std::chrono::milliseconds BUSY_TIMEOUT{5000};

// ---------------------------------------------------------------------------------------------
// Layout

constexpr std::string_view CREATE_RULES_TABLE =
    "CREATE TABLE IF NOT EXISTS rules ("
    "rule_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "rule_name TEXT NOT NULL, "
    "rules_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "last_used_at TEXT NULL, "
    "use_count INTEGER NOT NULL DEFAULT 0 CHECK (use_count >= 0), "
    "schema_version INTEGER NOT NULL)";
// One row per local date, holding the highest number next_default_name has stored for that date.
// The row is independent of `rules`, so removing a rule does not free its number.
constexpr std::string_view CREATE_COUNTERS_TABLE =
    "CREATE TABLE IF NOT EXISTS rule_name_counters ("
    "rule_date TEXT PRIMARY KEY, "
    "last_sequence INTEGER NOT NULL CHECK (last_sequence >= 0))";
// IF NOT EXISTS makes this and the other CREATE statements repeatable. An upgrade depends on that,
// because it runs create_missing_objects first and then the single steps over the same objects.
constexpr std::string_view CREATE_UPDATED_AT_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_rules_updated_at ON rules(updated_at DESC)";
constexpr std::string_view CREATE_LAST_USED_AT_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_rules_last_used_at ON rules(last_used_at DESC)";

// The column order here must match the Column enum below, because rows are read by position. A
// column added to one and not the other would silently shift every value after it.
constexpr std::string_view SELECT_RULE_COLUMNS =
    "SELECT rule_id, rule_name, rules_json, created_at, updated_at, last_used_at, use_count, schema_version "
    "FROM rules";
// Counts from zero like SQLite's result columns, so RULES_JSON is 2. upgrade also uses it to index
// the rows of a Snapshot, which is read with the same column list.
enum Column { RULE_ID, RULE_NAME, RULES_JSON, CREATED_AT, UPDATED_AT, LAST_USED_AT, USE_COUNT, ROW_SCHEMA_VERSION };

// ---------------------------------------------------------------------------------------------
// Messages

constexpr std::string_view INTEGRITY_FAILED = "规则库完整性检查未通过，已停止升级且未修改原数据库。详情：";
// Stands in for the detail when quick_check yields no row at all.
constexpr std::string_view UNKNOWN_ERROR = "未知错误";
constexpr std::string_view UPGRADE_CHANGED_ROWS = "规则库升级校验失败：规则记录发生了非预期变化。";
constexpr std::string_view GENERIC_UNAVAILABLE = "本地规则库无法打开或可能已损坏，主程序仍可继续使用当前规则。详情：";
constexpr std::string_view NEWER_RULE_VERSION = "规则版本高于当前软件支持版本。";
constexpr std::string_view RULE_UNUSABLE = "规则内容不可用，无法使用。";
constexpr std::string_view DEFAULT_NAME_PREFIX = "未命名规则 ";

std::string newer_database_message(std::int64_t version) {
  // With a database at version 4 and SCHEMA_VERSION 3, the text names 4 as the library's version
  // and 3 as the supported one.
  return "规则库版本" + std::to_string(version) + "高于当前软件支持版本" + std::to_string(SCHEMA_VERSION) +
         "，为防止数据损坏，已停止打开且未修改原数据库。";
}

std::string unsupported_upgrade_message(std::int64_t version) {
  return "不支持从规则库版本" + std::to_string(version) + "升级。";
}

std::string not_found_message(std::int64_t rule_id) { return "未找到规则ID：" + std::to_string(rule_id) + "。"; }

// ---------------------------------------------------------------------------------------------
// Clock

using Microseconds = std::chrono::sys_time<std::chrono::microseconds>;

// The system clock may tick finer than a microsecond; the cast drops what six digits cannot show.
Microseconds now_utc() { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); }

// "2025-03-01T08:09:10.123456Z", or without separators "20250301T080910123456Z".
std::string utc_stamp(Microseconds moment, bool compact) {
  // Rounds down instead of towards zero, so the remainder stays within 0 to 999999 even for a
  // moment before 1970. 1.25 seconds after the epoch gives second 1 and 250000 microseconds.
  auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
  auto micros = (moment - seconds).count();
  std::time_t time = std::chrono::system_clock::to_time_t(seconds);
  std::tm parts{};
  // The reentrant form fills the caller's buffer, so threads do not share a static result.
  gmtime_r(&time, &parts);
  char text[40];
  std::strftime(text, sizeof text, compact ? "%Y%m%dT%H%M%S" : "%Y-%m-%dT%H:%M:%S", &parts);
  char fraction[16];
  // Zero padding keeps the width fixed: 42 microseconds become "000042". Without it, text
  // comparison of two stamps, which list_rules uses for sorting, would not follow time.
  std::snprintf(fraction, sizeof fraction, compact ? "%06lldZ" : ".%06lldZ", static_cast<long long>(micros));
  return std::string(text) + fraction;
}

std::string timestamp_now() { return utc_stamp(now_utc(), false); }

// Today's local calendar date, "2025-03-01".
std::string local_date_today() {
  // This is local time while the row stamps are UTC, so the two dates can differ. At 20:00 UTC on
  // 2025-03-01, a machine at UTC+8 names the rule with 2025-03-02.
  std::time_t time = std::time(nullptr);
  std::tm parts{};
  localtime_r(&time, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Stored sets

// Decodes a stored rules_json value; a value that is not text cannot be parsed.
json::Value decode_stored(const CellValue& value) {
  // SQLite lets a TEXT column hold other types, so the stored type is examined first. Text and
  // blob bytes go through the same decoder; a null or a number falls through to the throw.
  if (const auto* text = std::get_if<std::string>(&value)) return decode_rules(*text);
  if (const auto* blob = std::get_if<sqlite_db::Blob>(&value)) return decode_rules(blob->bytes);
  throw RulePayloadError("规则内容已损坏，无法解析JSON：the stored value is not text");
}

// Turns a row into a record without failing on a bad set: a RulePayloadError is caught and becomes
// the record's error message, while is_usable keeps its default of false and rules stays empty.
// One damaged row therefore does not stop list_rules. SQLite errors are not caught here and reach
// with_library.
RuleRecord record_from_row(const Statement& row) {
  RuleRecordFields fields;
  fields.rule_id = row.column_int64(RULE_ID);
  fields.rule_name = row.column_text(RULE_NAME);
  fields.created_at = row.column_text(CREATED_AT);
  fields.updated_at = row.column_text(UPDATED_AT);
  fields.last_used_at = row.column_optional_text(LAST_USED_AT);
  fields.use_count = row.column_int64(USE_COUNT);
  fields.schema_version = row.column_int64(ROW_SCHEMA_VERSION);
  try {
    // Decoding comes before the version test, so a row that is both newer and unreadable reports
    // the decoding reason rather than the version message.
    json::Value rules = decode_stored(row.column_value(RULES_JSON));
    // A row with schema_version 4 is refused even if its set decodes, since its meaning may differ
    // from what version 3 expects. Versions up to SCHEMA_VERSION are accepted.
    if (fields.schema_version <= SCHEMA_VERSION) {
      fields.rules = std::move(rules);
      fields.is_usable = true;
    } else {
      fields.error_message = NEWER_RULE_VERSION;
    }
  } catch (const RulePayloadError& error) {
    fields.error_message = error.what();
  }
  return RuleRecord(std::move(fields));
}

std::optional<RuleRecord> find_record(Connection& connection, std::int64_t rule_id) {
  // rule_id is the primary key, so at most one row matches and a single step is enough.
  Statement statement = connection.prepare(std::string(SELECT_RULE_COLUMNS) + " WHERE rule_id = ?");
  statement.bind(1, rule_id);
  if (!statement.step()) return std::nullopt;
  return record_from_row(statement);
}

RuleRecord require_record(Connection& connection, std::int64_t rule_id) {
  std::optional<RuleRecord> record = find_record(connection, rule_id);
  // Inside write_and_read_back's transaction this throw also undoes the pending write.
  if (!record) throw RuleNotFoundError(not_found_message(rule_id));
  return std::move(*record);
}

// ---------------------------------------------------------------------------------------------
// Opening

void create_missing_objects(Connection& connection) {
  connection.exec(CREATE_RULES_TABLE);
  connection.exec(CREATE_COUNTERS_TABLE);
  connection.exec(CREATE_UPDATED_AT_INDEX);
  connection.exec(CREATE_LAST_USED_AT_INDEX);
}

// Tables of the database's own; SQLite's internal tables ("sqlite_...") do not count.
bool has_own_tables(Connection& connection) {
  // The AUTOINCREMENT key makes SQLite add its own sqlite_sequence table, which must not count.
  // substr compares the seven characters literally, whereas "_" in a LIKE pattern would match any
  // character.
  Statement statement = connection.prepare(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_' LIMIT 1");
  return statement.step();
}

bool table_exists(Connection& connection, std::string_view name) {
  Statement statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  statement.bind(1, name);
  return statement.step();
}

// A library whose integrity check failed: a damaged one.
class IntegrityError : public RuleLibraryUnavailableError {
 public:
  using RuleLibraryUnavailableError::RuleLibraryUnavailableError;
};

// Passes when the first row is "ok" in any letter case; otherwise that row becomes the detail of
// the message. The separate error type lets open_rule_library_at_start tell damage from a newer or
// unsupported version, while other callers can treat it as plain unavailability.
void check_integrity(Connection& connection) {
  std::optional<std::string> first_row = connection.quick_check();
  if (first_row && text::lower(*first_row) == "ok") return;
  throw IntegrityError(std::string(INTEGRITY_FAILED) + (first_row ? *first_row : std::string(UNKNOWN_ERROR)));
}

// Every value of every row of `rules`, in rule_id order; empty when there is no such table.
using Snapshot = std::vector<std::vector<CellValue>>;

// A missing table and an empty one both give an empty snapshot, so an upgrade that has to create
// `rules` still compares equal. The fixed row order is what makes comparing two snapshots by
// position meaningful.
Snapshot snapshot_rules(Connection& connection) {
  Snapshot rows;
  if (!table_exists(connection, "rules")) return rows;
  Statement statement = connection.prepare(std::string(SELECT_RULE_COLUMNS) + " ORDER BY rule_id");
  while (statement.step()) {
    std::vector<CellValue> row;
    for (int column = 0; column < statement.column_count(); ++column) row.push_back(statement.column_value(column));
    rows.push_back(std::move(row));
  }
  return rows;
}

fs::path backup_path_for(const fs::path& db_path, std::int64_t version) {
  // For vlm_rules.db at version 2 the name is like
  // "vlm_rules.db.pre_v2_20250301T080910123456Z.bak", next to the database. The microseconds keep
  // repeated attempts apart.
  std::string name = db_path.filename().string() + ".pre_v" + std::to_string(version) + "_" +
                     utc_stamp(now_utc(), true) + ".bak";
  return db_path.parent_path() / name;
}

// Brings a database of an older layout up to SCHEMA_VERSION. The copy aside stays whatever the
// outcome; the upgrade itself is one immediate transaction that verifies every row survived
// unchanged and every stored set still decodes, and is rolled back otherwise.
void upgrade(Connection& connection, const fs::path& db_path, std::int64_t version) {
  // The copy is made and checked before anything in the database changes. If either fails, the
  // exception leaves here with the old layout still in place.
  fs::path backup = backup_path_for(db_path, version);
  connection.backup_to(backup);
  {
    // Opened in a scope of its own so that the connection to the copy is closed before the upgrade
    // starts.
    Connection copy = Connection::open(backup, BUSY_TIMEOUT);
    check_integrity(copy);
  }

  const Snapshot before = snapshot_rules(connection);
  Transaction transaction(connection, Transaction::Mode::immediate);
  // Puts every table and index in place first, so a later step can rely on the `rules` table even
  // if the old file had lost it.
  create_missing_objects(connection);
  // Each step lifts the layout by one version. A database at version 1 runs cases 1 and 2 and is
  // marked 2, then 3.
  for (std::int64_t step = version; step < SCHEMA_VERSION; ++step) {
    switch (step) {
      // Zero is SQLite's initial user_version, so this is a database that has tables but was never
      // marked with a version.
      case 0:
        create_missing_objects(connection);
        break;
      case 1:
        connection.exec(CREATE_UPDATED_AT_INDEX);
        break;
      case 2:
        connection.exec(CREATE_LAST_USED_AT_INDEX);
        break;
      // Reached with a negative user_version. Raising SCHEMA_VERSION also needs a new case above,
      // or every upgrade to it would end here.
      default:
        throw RuleLibraryUnavailableError(unsupported_upgrade_message(step));
    }
    // user_version is part of the database and follows the transaction, so a rollback restores the
    // old number together with the old layout.
    connection.set_user_version(step + 1);
  }
  const Snapshot after = snapshot_rules(connection);
  if (after != before) throw RuleLibraryUnavailableError(std::string(UPGRADE_CHANGED_ROWS));
  // The decoded sets are discarded; only the possible throw matters. One undecodable row stops the
  // whole upgrade, and its RulePayloadError reaches initialize_rule_library's last handler, which
  // adds the general message.
  for (const auto& row : after) decode_stored(row[RULES_JSON]);
  connection.set_user_version(SCHEMA_VERSION);
  transaction.commit();
}

// Chooses between creating, upgrading and merely completing a database. It reports failure by
// throwing, and the connection closes on every way out, which matters to callers that then move
// the file.
void run_open_sequence(const fs::path& db_path, std::chrono::milliseconds busy_timeout = BUSY_TIMEOUT) {
  // A bare file name has an empty parent path, so there is no folder to create.
  if (db_path.has_parent_path()) fs::create_directories(db_path.parent_path());
  Connection connection = Connection::open(db_path, busy_timeout);

  // Must come before the version test: a new, empty file also has user_version 0 and would
  // otherwise be taken for an old library, backed up and upgraded.
  if (!has_own_tables(connection)) {
    Transaction transaction(connection, Transaction::Mode::immediate);
    create_missing_objects(connection);
    connection.set_user_version(SCHEMA_VERSION);
    transaction.commit();
    return;
  }

  check_integrity(connection);
  const std::int64_t version = connection.user_version();
  // Tested before any write, so a library from a newer program is left as it was.
  if (version > SCHEMA_VERSION) throw RuleLibraryUnavailableError(newer_database_message(version));
  if (version < SCHEMA_VERSION) {
    upgrade(connection, db_path, version);
    return;
  }
  // A current database still gets back any missing table or index; existing ones are untouched. As
  // an immediate transaction takes the write lock at once, every operation, even a pure read, may
  // wait here for another writer.
  Transaction transaction(connection, Transaction::Mode::immediate);
  create_missing_objects(connection);
  transaction.commit();
}

// ---------------------------------------------------------------------------------------------
// Operation frame

// Opens the library for one operation: the open sequence, then a connection of the operation's
// own. SQLite failures of the work become RuleLibraryError with the operation's word; library
// errors pass unchanged.
template <class Work>
auto with_library(const std::optional<fs::path>& db_path, std::string_view action, Work&& work) {
  // This uses a connection of its own that is closed again on return. Its failures arrive as a
  // status and are turned into an exception here.
  RuleLibraryStatus status = initialize_rule_library(db_path);
  if (!status.available()) throw RuleLibraryUnavailableError(status.message());
  const fs::path& path = status.db_path();

  std::optional<Connection> connection;
  try {
    // Opening has its own try block so that a failure means the library is unavailable, while a
    // failure of the work below is reported as that one action failing.
    connection.emplace(Connection::open(path, BUSY_TIMEOUT));
  } catch (const SqliteError& error) {
    throw RuleLibraryUnavailableError("本地规则库无法打开：" + path.string() + "。详情：" + error.what());
  }
  try {
    // The connection closes as this returns, so the work must hand back values that own their
    // data, not statements or references into the connection.
    return std::forward<Work>(work)(*connection);
  } catch (const SqliteError& error) {
    throw RuleLibraryError(std::string(action) + "失败：无法访问本地规则库 " + path.string() + "。详情：" +
                           error.what());
  }
}

// A writing operation: `write` runs inside one immediate transaction and returns the id of the
// row it wrote; after the commit that row is read back. Any error rolls the transaction back.
template <class Write>
RuleRecord write_and_read_back(const std::optional<fs::path>& db_path, std::string_view action, Write&& write) {
  // The inner scope ends the transaction before the read-back, so the returned record shows
  // committed data decoded afresh. An error in the read-back no longer undoes the write.
  return with_library(db_path, action, [&](Connection& connection) {
    std::int64_t rule_id = 0;
    {
      Transaction transaction(connection, Transaction::Mode::immediate);
      // An exception from the write skips the commit, and leaving the scope then rolls back.
      rule_id = write(connection);
      transaction.commit();
    }
    return require_record(connection, rule_id);
  });
}

// ---------------------------------------------------------------------------------------------
// Default names

std::string sequence_text(std::int64_t number) {
  // Pads to at least two digits: 7 gives "07", 12 stays "12" and 100 stays "100".
  std::string digits = std::to_string(number);
  return number < 10 ? "0" + digits : digits;
}

// The table does not force names to be unique, so two rules may share a typed name. Only the
// choice of default names consults this.
bool name_in_use(Connection& connection, const std::string& name) {
  Statement statement = connection.prepare("SELECT 1 FROM rules WHERE rule_name = ? LIMIT 1");
  statement.bind(1, name);
  return statement.step();
}

// The date's next default name, counted in the caller's transaction: numbers are never reused on
// one date, and a name already taken (even typed by hand) is skipped.
std::string next_default_name(Connection& connection, const std::string& date) {
  // Stays empty when the date has no counter row yet, which later decides between INSERT and
  // UPDATE.
  std::optional<std::int64_t> last_sequence;
  {
    Statement statement = connection.prepare("SELECT last_sequence FROM rule_name_counters WHERE rule_date = ?");
    statement.bind(1, date);
    if (statement.step()) last_sequence = statement.column_int64(0);
  }
  // With 4 stored, the search starts at 5. If the name ending in "05" is taken, it moves to 6, and
  // 6 is what gets stored.
  std::int64_t number = last_sequence ? *last_sequence + 1 : 1;
  std::string candidate;
  while (true) {
    candidate = std::string(DEFAULT_NAME_PREFIX) + date + " " + sequence_text(number);
    if (!name_in_use(connection, candidate)) break;
    ++number;
  }
  // Both statements take the number first and the date second, so one chain of binds serves
  // either.
  Statement store = connection.prepare(
      last_sequence ? "UPDATE rule_name_counters SET last_sequence = ? WHERE rule_date = ?"
                    : "INSERT INTO rule_name_counters (last_sequence, rule_date) VALUES (?, ?)");
  // Written in the caller's transaction: if the rule's insert fails, the counter goes back too.
  // The immediate lock keeps another process from drawing the same number meanwhile.
  store.bind(1, number).bind(2, date).run();
  return candidate;
}

// No name and a blank one both become an empty string, which create_rule and update_rule read as
// "none given".
std::string trimmed_name(const std::optional<std::string>& name) { return text::strip(name.value_or("")); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

RuleSummary RuleRecord::summary() const {
  // Carries over everything but the rule set. A field added to RuleSummaryFields must be added
  // here as well, in declaration order, or it would keep its default value.
  return RuleSummary({
      .rule_id = fields_.rule_id,
      .rule_name = fields_.rule_name,
      .created_at = fields_.created_at,
      .updated_at = fields_.updated_at,
      .last_used_at = fields_.last_used_at,
      .use_count = fields_.use_count,
      .schema_version = fields_.schema_version,
      .is_usable = fields_.is_usable,
      .error_message = fields_.error_message,
  });
}

// ---------------------------------------------------------------------------------------------
// Operations

fs::path get_rule_library_path() { return user_paths::build_user_data_paths().rules() / DATABASE_FILENAME; }

// The path is declared outside the try block so that a failed status can still name it; it is
// empty if finding the default path itself failed. The handlers run from specific to general, so
// messages already written for users pass unchanged.
RuleLibraryStatus initialize_rule_library(const std::optional<fs::path>& db_path) {
  fs::path path;
  try {
    path = db_path ? *db_path : get_rule_library_path();
    run_open_sequence(path);
    return RuleLibraryStatus(true, path);
  } catch (const RuleLibraryUnavailableError& error) {
    return RuleLibraryStatus(false, path, error.what());
  } catch (const SqliteError& error) {
    // A lock says nothing about the state of the file, so it gets its own message instead of the
    // one that mentions possible damage.
    if (sqlite_db::is_locked(error.code())) return RuleLibraryStatus(false, path, std::string(LOCKED_MESSAGE));
    return RuleLibraryStatus(false, path, std::string(GENERIC_UNAVAILABLE) + error.what());
  } catch (const std::exception& error) {
    // File-system and SQLite failures and any other library error (a damaged set met while
    // upgrading) leave the library unavailable with the general message.
    return RuleLibraryStatus(false, path, std::string(GENERIC_UNAVAILABLE) + error.what());
  }
}

// Unlike initialize_rule_library, this moves a damaged database aside and starts a new one. After
// a normal open the result is returned with its default values; each other path fills in a notice.
RuleLibraryStartup open_rule_library_at_start(const std::optional<fs::path>& db_path) {
  // At start a lock held elsewhere is not waited for long: the window is not up yet.
  constexpr std::chrono::milliseconds START_BUSY_TIMEOUT{300};
  RuleLibraryStartup startup;
  fs::path path;
  // Moves the damaged file away, names its new place in the notice and creates an empty library at
  // the old path. If that fails too, the reason is added as a second line. The new opening uses
  // the normal lock timeout, not the short one.
  auto set_aside = [&] {
    startup.kept_damaged = sqlite_db::set_aside_damaged(path);
    startup.notice = text::replace_all(std::string(DAMAGED_AT_START_NOTICE), "{kept}", startup.kept_damaged->string());
    const RuleLibraryStatus fresh = initialize_rule_library(path);
    startup.available = fresh.available();
    if (!fresh.available()) startup.notice += "\n" + fresh.message();
  };
  try {
    path = db_path ? *db_path : get_rule_library_path();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Something other than a file, such as a folder, cannot be opened as a database and is moved
    // aside directly. A missing path or a failed status query goes on to the normal opening.
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
      set_aside();
      return startup;
    }
    try {
      run_open_sequence(path, START_BUSY_TIMEOUT);
    } catch (const IntegrityError&) {
      // The failed opening's connection is already closed when this handler runs, so the file can
      // be moved. An exception thrown while moving it reaches the outer handlers.
      set_aside();
    } catch (const SqliteError& error) {
      // A locked library stays where it is: another process is using it, and moving it aside would
      // take it away from that process.
      if (sqlite_db::is_locked(error.code())) {
        startup.available = false;
        startup.notice = LOCKED_AT_START_NOTICE;
      } else if (sqlite_db::is_damage(error.code())) {
        set_aside();
      } else {
        // Neither a lock nor damage, so the file is left in place and the outer handlers report
        // the failure.
        throw;
      }
    }
  } catch (const RuleLibraryUnavailableError& error) {
    startup.available = false;
    startup.notice = error.what();
  } catch (const std::exception& error) {
    startup.available = false;
    startup.notice = std::string(GENERIC_UNAVAILABLE) + error.what();
  }
  return startup;
}

std::vector<RuleSummary> list_rules(const std::optional<fs::path>& db_path) {
  // A rule updated at 10:00 and used at 12:00 sorts by 12:00, ahead of one updated at 11:00 and
  // not yet used. The comparison works on the stored text, which relies on the fixed-width stamps.
  return with_library(db_path, "列出规则", [](Connection& connection) {
    // Newest activity first: the last use when it is later than the update, else the update.
    Statement statement = connection.prepare(
        std::string(SELECT_RULE_COLUMNS) +
        " ORDER BY CASE WHEN last_used_at IS NULL THEN updated_at"
        " WHEN last_used_at > updated_at THEN last_used_at ELSE updated_at END DESC, rule_id DESC");
    // Each row is fully decoded to learn whether it is usable, then the set itself is dropped, so
    // the cost grows with the size of the stored sets.
    std::vector<RuleSummary> summaries;
    while (statement.step()) summaries.push_back(record_from_row(statement).summary());
    return summaries;
  });
}

RuleRecord get_rule(std::int64_t rule_id, const std::optional<fs::path>& db_path) {
  // A damaged set does not raise an error here; the caller gets a record and has to check
  // is_usable before reading its rules.
  return with_library(db_path, "读取规则",
                      [rule_id](Connection& connection) { return require_record(connection, rule_id); });
}

RuleRecord create_rule(const std::optional<std::string>& name, const json::Value& rules,
                       const std::optional<fs::path>& db_path) {
  const json::Value validated = validate_complete_rule_payload(rules);
  const std::string wanted_name = trimmed_name(name);
  return write_and_read_back(db_path, "新建规则", [&](Connection& connection) {
    // The default name is drawn inside the transaction, so the counter and the new row are
    // committed together or not at all.
    const std::string rule_name = wanted_name.empty() ? next_default_name(connection, local_date_today()) : wanted_name;
    const std::string stored = encode_rules(validated);
    // One stamp serves both columns, so a new row starts with equal creation and update times.
    const std::string now = timestamp_now();
    Statement insert = connection.prepare(
        "INSERT INTO rules (rule_name, rules_json, created_at, updated_at, last_used_at, use_count, schema_version) "
        "VALUES (?, ?, ?, ?, NULL, 0, ?)");
    insert.bind(1, rule_name).bind(2, stored).bind(3, now).bind(4, now).bind(5, SCHEMA_VERSION).run();
    // rule_id is an INTEGER PRIMARY KEY and thus SQLite's rowid. This must directly follow the
    // rule's insert, because inserting a counter row also changes the last rowid.
    return connection.last_insert_rowid();
  });
}

RuleRecord update_rule(std::int64_t rule_id, const std::optional<std::string>& name, const json::Value& rules,
                       const std::optional<fs::path>& db_path) {
  const json::Value validated = validate_complete_rule_payload(rules);
  const std::string wanted_name = trimmed_name(name);
  return write_and_read_back(db_path, "更新规则", [&](Connection& connection) {
    std::string rule_name = wanted_name;
    {
      // An UPDATE that matches no row is not an error in SQLite, so the id is looked up first. The
      // same read supplies the stored name when none was given.
      Statement current = connection.prepare("SELECT rule_name FROM rules WHERE rule_id = ?");
      current.bind(1, rule_id);
      if (!current.step()) throw RuleNotFoundError(not_found_message(rule_id));
      if (rule_name.empty()) rule_name = current.column_text(0);
    }
    const std::string stored = encode_rules(validated);
    Statement update = connection.prepare(
        "UPDATE rules SET rule_name = ?, rules_json = ?, updated_at = ?, schema_version = ? WHERE rule_id = ?");
    // The old set is replaced without being decoded, so an update can make an unusable row usable
    // again. The row is also marked with the current version, whatever it had before.
    update.bind(1, rule_name).bind(2, stored).bind(3, timestamp_now()).bind(4, SCHEMA_VERSION).bind(5, rule_id).run();
    return rule_id;
  });
}

RuleRecord mark_rule_used(std::int64_t rule_id, const std::optional<fs::path>& db_path) {
  return write_and_read_back(db_path, "更新规则使用记录", [&](Connection& connection) {
    // Read inside the write transaction, so no other writer can change the set between this check
    // and the count.
    const RuleRecord record = require_record(connection, rule_id);
    if (!record.is_usable())
      throw RulePayloadError(record.error_message().empty() ? std::string(RULE_UNUSABLE) : record.error_message());
    // The increment happens in SQL on the stored value. updated_at is left alone; the rule moves
    // up in list_rules through last_used_at.
    Statement update =
        connection.prepare("UPDATE rules SET use_count = use_count + 1, last_used_at = ? WHERE rule_id = ?");
    update.bind(1, timestamp_now()).bind(2, rule_id).run();
    return rule_id;
  });
}

}  // namespace tessaly::rule_library
