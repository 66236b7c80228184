/*
 * Turns SQLite's C handles into owning objects and its failing result codes into SqliteError
 * exceptions. A Connection hands out Statements that share its raw handle for error messages; a
 * statement is bound, stepped, read by column, and reset before it is bound again. Transaction
 * only refers to its connection, so the connection object must outlive it and stay where it is.
 * The file helper at the end works on paths alone and touches no connection.
 */
#include "engine/base/sqlite_db.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tessaly::sqlite_db {

namespace {

// The connection's text says more than the generic one for the code, but it describes the latest
// call on that connection, so it has to be read before any other call is made there. A null handle
// falls back to the generic text.
std::string message_of(sqlite3* db, int code) {
  if (db != nullptr) {
    const char* text = sqlite3_errmsg(db);
    if (text != nullptr && *text != '\0') return text;
  }
  return sqlite3_errstr(code);
}

// The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and
// 517 & 0xff is 5, SQLITE_BUSY. is_locked and is_damage compare with primary codes and so rely on
// this mask.
[[noreturn]] void throw_error(sqlite3* db, int code) { throw SqliteError(code & 0xff, message_of(db, code)); }

// SQLite gives a null pointer for NULL and for a zero-length BLOB, and both become an empty
// string. The explicit size keeps zero bytes inside the value.
std::string as_bytes(const void* data, int size) {
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalised before its pointer is overwritten, or it would leak.
    // The self-assignment test keeps this from destroying the statement being moved.
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::fail(int code) const { throw_error(db_, code); }

// A statement that has been stepped must be reset first, or SQLite answers SQLITE_MISUSE; an index
// with no parameter gives SQLITE_RANGE.
Statement& Statement::bind(int index, std::int64_t value) {
  if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) fail(rc);
  return *this;
}

namespace {

// With SQLITE_TRANSIENT SQLite copies the text during the call; with SQLITE_STATIC it keeps the
// pointer, and the caller must keep the bytes alive.
void bind_text(sqlite3* db, sqlite3_stmt* stmt, int index, std::string_view text, sqlite3_destructor_type keep) {
  // A non-null pointer even for an empty text, so that it binds '' and not NULL.
  static const char empty[] = "";
  // The array is static because SQLite may hold this pointer after the function has returned.
  const char* data = text.empty() ? empty : text.data();
  if (int rc = sqlite3_bind_text64(stmt, index, data, text.size(), keep, SQLITE_UTF8); rc != SQLITE_OK)
    throw_error(db, rc);
}

}  // namespace

Statement& Statement::bind(int index, std::string_view text) {
  bind_text(db_, stmt_, index, text, SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind_unowned(int index, std::string_view text) {
  bind_text(db_, stmt_, index, text, SQLITE_STATIC);
  return *this;
}

Statement& Statement::bind_real(int index, double value) {
  if (int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) fail(rc);
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) fail(rc);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(rc);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // The result is ignored because sqlite3_reset repeats the error of the last step, which step has
  // already thrown.
  sqlite3_reset(stmt_);
  // A reset alone keeps the old values, so a parameter left unbound in the next run would silently
  // reuse one; cleared, it reads as NULL.
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const {
  // The text is fetched before its size: the first call may convert the value to UTF-8, and the
  // byte count must be that of the converted text.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  return as_bytes(text, sqlite3_column_bytes(stmt_, column));
}

std::string_view Statement::column_text_view(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (text == nullptr || size <= 0) return {};
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  // Tested before the text is fetched, since column_text gives an empty string for NULL as well
  // and a conversion can change the reported type.
  if (column_is_null(column)) return std::nullopt;
  return column_text(column);
}

CellValue Statement::column_value(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, column);
    case SQLITE_TEXT:
      return column_text(column);
    case SQLITE_BLOB: {
      const void* data = sqlite3_column_blob(stmt_, column);
      return Blob{as_bytes(data, sqlite3_column_bytes(stmt_, column))};
    }
    default:
      return std::monostate{};
  }
}

// ---------------------------------------------------------------------------------------------
// Connection

Connection Connection::open(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the message, so the text is copied
    // out before the handle is closed.
    std::string message = message_of(db, rc);
    sqlite3_close_v2(db);
    throw SqliteError(rc & 0xff, message);
  }
  // The object owns the handle from here on, so a failure to set the timeout closes it during
  // unwinding.
  Connection connection(db, busy_timeout);
  if (rc = sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count())); rc != SQLITE_OK) connection.fail(rc);
  return connection;
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), busy_timeout_(other.busy_timeout_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    busy_timeout_ = other.busy_timeout_;
  }
  return *this;
}

// sqlite3_close_v2 puts off the real close until the last statement on the handle is finalised, so
// a Statement may outlive its Connection.
Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::fail(int code) const { throw_error(db_, code); }

void Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view need not have.
  std::string text(sql);
  char* error = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // SQLite allocated the error text, so it is copied and then freed before the throw.
    std::string message = error != nullptr ? error : message_of(db_, rc);
    sqlite3_free(error);
    throw SqliteError(rc & 0xff, message);
  }
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    fail(rc);
  }
  return Statement(db_, stmt);
}

std::int64_t Connection::user_version() {
  Statement statement = prepare("PRAGMA user_version");
  return statement.step() ? statement.column_int64(0) : 0;
}

void Connection::set_user_version(std::int64_t version) {
  // PRAGMA takes no bound parameters; the value is a number of ours, written as digits.
  exec("PRAGMA user_version = " + std::to_string(version));
}

// A sound database yields the row "ok", so a returned value is not in itself a sign of damage.
std::optional<std::string> Connection::quick_check() {
  Statement statement = prepare("PRAGMA quick_check");
  if (!statement.step()) return std::nullopt;
  return statement.column_text(0);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

void Connection::backup_to(const std::filesystem::path& target) {
  Connection destination = open(target, busy_timeout_);
  sqlite3_backup* backup = sqlite3_backup_init(destination.db_, "main", db_, "main");
  // SQLite records backup errors on the destination connection, which is why the failures here are
  // reported through it.
  if (backup == nullptr) destination.fail(sqlite3_errcode(destination.db_));
  // One step copies every page; a lock that the busy handler could not wait out fails the copy.
  int rc = sqlite3_backup_step(backup, -1);
  int finish = sqlite3_backup_finish(backup);  // leaves the step's error on the destination
  // A step stopped by a lock does not make the finish fail, so the step's own code is used when
  // finish is SQLITE_OK.
  if (rc != SQLITE_DONE) destination.fail(finish != SQLITE_OK ? finish : rc);
  if (finish != SQLITE_OK) destination.fail(finish);
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
  // BEGIN IMMEDIATE takes the write lock now, so a competing writer shows up here and not at the
  // first write. If this throws, the destructor does not run and nothing is rolled back.
  connection_.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (active_) {
    try {
      rollback();
    } catch (...) {  // NOLINT(bugprone-empty-catch): see the class comment
    }
  }
}

void Transaction::commit() {
  connection_.exec("COMMIT");
  // Cleared only after COMMIT succeeds: one refused with SQLITE_BUSY leaves the transaction open,
  // and the destructor then rolls it back.
  active_ = false;
}

void Transaction::rollback() {
  // Cleared first, so that the destructor does not repeat a rollback that threw.
  active_ = false;
  // After some errors SQLite has already rolled the transaction back itself.
  if (sqlite3_get_autocommit(connection_.handle()) == 0) connection_.exec("ROLLBACK");
}

bool is_locked(int code) noexcept { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }
bool is_damage(int code) noexcept { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

std::filesystem::path set_aside_damaged(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  const std::string base = path.stem().string() + ".damaged-" + stamp;
  // For notes.db the first try is notes.damaged-{time}.db, then notes.damaged-{time}-1.db, and so
  // on up to -99.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path kept =
        path.parent_path() / (base + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + path.extension().string());
    bool taken = false;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      std::error_code ec;
      // symlink_status does not follow links, so a dangling link also makes the name taken.
      if (fs::exists(fs::symlink_status(kept.string() + suffix, ec))) taken = true;
    }
    if (taken) continue;
    // The main file moves first and throws on failure, which leaves its journal files beside it
    // untouched.
    fs::rename(path, kept);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(path.string() + suffix, ec))) fs::rename(path.string() + suffix, kept.string() + suffix, ec);
    }
    return kept;
  }
  throw fs::filesystem_error("no free name beside the database", path, std::make_error_code(std::errc::file_exists));
}

}  // namespace tessaly::sqlite_db
