#pragma once
// A small RAII layer over SQLite's C API: connections, prepared statements with bound
// parameters, transactions that roll back unless committed, and the online backup.
//
// Every failure is an SqliteError carrying SQLite's own message (as sqlite3_errmsg gives it, for
// example "database is locked" or "file is not a database") and its result code.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tessaly::sqlite_db {

class SqliteError : public errors::Error {
 public:
  SqliteError(int code, const std::string& message) : Error("SqliteError", message), code_(code) {}
  // SQLite's primary result code (SQLITE_BUSY, SQLITE_NOTADB, ...).
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// The bytes of a BLOB value, kept apart from text so that the two never compare equal.
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};

// One column value as SQLite stores it: NULL, INTEGER, REAL, TEXT or BLOB.
using CellValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// A prepared statement; finalised when destroyed. Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  // The text is not copied: it must stay unchanged until the statement is run or reset (for
  // payloads of hundreds of megabytes).
  Statement& bind_unowned(int index, std::string_view text);
  // A REAL value (its own name, so that integer arguments never pick it by conversion).
  Statement& bind_real(int index, double value);
  Statement& bind_optional(int index, const std::optional<std::string>& text);  // nullopt binds NULL
  Statement& bind_null(int index);

  // Runs to the next row: true when a row is ready, false when the statement is done.
  bool step();
  // Steps to the end, ignoring rows.
  void run();
  void reset();

  int column_count() const;
  bool column_is_null(int column) const;
  std::int64_t column_int64(int column) const;
  // The column as a REAL (SQLite's conversion for integers and text; 0.0 for NULL).
  double column_double(int column) const;
  // The column as text (SQLite's conversion for numbers; empty for NULL).
  std::string column_text(int column) const;
  // column_text without a copy: valid until the statement steps, resets or is finalised.
  std::string_view column_text_view(int column) const;
  // The column as text, or nullopt for NULL.
  std::optional<std::string> column_optional_text(int column) const;
  // The column with its storage class.
  CellValue column_value(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  [[noreturn]] void fail(int code) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// One connection; closed when destroyed.
class Connection {
 public:
  // Opens (and, if missing, creates) the database file for reading and writing. A lock held
  // elsewhere is waited for up to busy_timeout, then the statement fails with SQLITE_BUSY.
  static Connection open(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs SQL text of one or more statements that take no parameters.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);

  // SQLite's user_version of the main database.
  std::int64_t user_version();
  void set_user_version(std::int64_t version);
  // The first row of PRAGMA quick_check, or nullopt when it gives no row.
  std::optional<std::string> quick_check();

  std::int64_t last_insert_rowid() const;
  // Copies the whole main database into the file at target (created or overwritten) with the
  // online backup, waiting for locks like this connection.
  void backup_to(const std::filesystem::path& target);

  sqlite3* handle() const noexcept { return db_; }

 private:
  Connection(sqlite3* db, std::chrono::milliseconds busy_timeout) : db_(db), busy_timeout_(busy_timeout) {}
  [[noreturn]] void fail(int code) const;

  sqlite3* db_;
  std::chrono::milliseconds busy_timeout_;
};

// A transaction on one connection. It begins in the constructor; unless commit() succeeded, the
// destructor rolls it back (errors of that rollback are swallowed: the transaction is gone either
// way once the connection closes).
class Transaction {
 public:
  enum class Mode { deferred, immediate };
  explicit Transaction(Connection& connection, Mode mode = Mode::immediate);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();
  void rollback();

 private:
  Connection& connection_;
  bool active_ = true;
};

// Whether a failure is another connection's lock (SQLITE_BUSY, SQLITE_LOCKED), and whether it is a
// file SQLite cannot read as a database (SQLITE_CORRUPT, SQLITE_NOTADB).
bool is_locked(int code) noexcept;
bool is_damage(int code) noexcept;

// Moves a damaged database (a file SQLite cannot read, or anything else that stands at its path,
// such as a folder) and the journal files SQLite keeps beside it (which must not be applied to a
// new database) to a dated name of its own beside it: "{stem}.damaged-{UTC time}[-n]{extension}".
// Nothing is deleted. Returns the database's new name; throws std::filesystem::filesystem_error
// when it cannot be moved.
std::filesystem::path set_aside_damaged(const std::filesystem::path& path);

}  // namespace tessaly::sqlite_db
