/*
 * Exercises the rule library against real SQLite files in temporary folders: opening and
 * upgrading, recovery at start, stored records, default names and failures inside an operation.
 * Raw connections go round the library to lay down old layouts, odd rows, locks and triggers; the
 * library is then called and its answer compared with what the file holds. Such set-up and the
 * "before" dump have to come ahead of the first library call, because that call may already
 * create, index or upgrade the file. dump and backups_beside show what changed on disk, and
 * error_of pins both the type and the text of a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "engine/base/regex.h"
#include "engine/rules/rule_library.h"
#include "engine/rules/rule_library_start.h"
#include "engine/rules/rule_parser.h"
#include "engine/base/sqlite_db.h"
#include "engine/app/user_paths.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using json::Value;
using rule_parser::DEFAULT_RULES;
using sqlite_db::Connection;
using sqlite_db::Statement;
using namespace rule_library;

// Both prefixes end where the detail begins, so a test appends the exact SQLite or parser text to
// compare the full message, or checks only the start when the detail's wording is not pinned.
const std::string GENERIC = "本地规则库无法打开或可能已损坏，主程序仍可继续使用当前规则。详情：";
const std::string INTEGRITY = "规则库完整性检查未通过，已停止升级且未修改原数据库。详情：";

// The layout of the current version, as older programs also wrote it (they lacked indexes).
const std::string RULES_TABLE =
    "CREATE TABLE rules (rule_id INTEGER PRIMARY KEY AUTOINCREMENT, rule_name TEXT NOT NULL, "
    "rules_json TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_used_at TEXT NULL, "
    "use_count INTEGER NOT NULL DEFAULT 0 CHECK (use_count >= 0), schema_version INTEGER NOT NULL)";
// Holds one row per date with the last number given out. The version 0 layout below leaves this
// table out, so the upgrade has to create it.
const std::string COUNTERS_TABLE =
    "CREATE TABLE rule_name_counters (rule_date TEXT PRIMARY KEY, "
    "last_sequence INTEGER NOT NULL CHECK (last_sequence >= 0))";
// The version 2 layout is built with this index but without the next one, which makes the upgrade
// add the one that is missing.
const std::string UPDATED_INDEX = "CREATE INDEX idx_rules_updated_at ON rules(updated_at DESC)";
const std::string LAST_USED_INDEX = "CREATE INDEX idx_rules_last_used_at ON rules(last_used_at DESC)";

// What objects_of must give for a complete library. SQLite's own objects are filtered out there,
// so sqlite_sequence does not belong in this set.
const std::set<std::string> ALL_OBJECTS = {"rules", "rule_name_counters", "idx_rules_updated_at",
                                           "idx_rules_last_used_at"};

// Opens the file without the library, so no check, upgrade or index repair runs. That is what lets
// the tests see and plant states the library itself would refuse or change.
Connection raw(const fs::path& db) { return Connection::open(db, std::chrono::milliseconds(1000)); }

// Builds a database the way another program version left it.
void build_database(const fs::path& db, std::int64_t version, const std::vector<std::string>& statements) {
  // SQLite does not create missing folders, and the fixture's path lies in folders that nothing
  // has made yet.
  fs::create_directories(db.parent_path());
  Connection connection = raw(db);
  for (const std::string& sql : statements) connection.exec(sql);
  // The library picks its upgrade path by this number, so it must match the layout given above.
  // Version 3 is current; lower ones are upgraded and 4 is refused.
  connection.set_user_version(version);
}

// A healthy row of the current version by default, so a case names only the fields it wants
// different. Designated initializers must follow the declaration order: a field moved here breaks
// the cases that list them in the old order.
struct RawRow {
  std::string name;
  std::string rules_json;
  std::string created_at = "2025-03-01T08:00:00.000000Z";
  std::string updated_at = "2025-03-01T08:00:00.000000Z";
  // Empty means the rule was never used, and its place in the list then rests on updated_at alone.
  std::optional<std::string> last_used_at{};
  std::int64_t use_count = 0;
  std::int64_t schema_version = 3;
};

// Stores the row as given, without the gate, which is how broken JSON, refused values and a higher
// schema_version get into a file. The rules table must exist already. The result is the rule_id,
// since an INTEGER PRIMARY KEY column is SQLite's rowid.
std::int64_t insert_row(const fs::path& db, const RawRow& row) {
  Connection connection = raw(db);
  Statement insert = connection.prepare(
      "INSERT INTO rules (rule_name, rules_json, created_at, updated_at, last_used_at, use_count, schema_version) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, row.name).bind(2, row.rules_json).bind(3, row.created_at).bind(4, row.updated_at);
  insert.bind_optional(5, row.last_used_at).bind(6, row.use_count).bind(7, row.schema_version).run();
  // SQLite keeps this value per connection, so it has to be asked of the connection that ran the
  // insert.
  return connection.last_insert_rowid();
}

std::int64_t user_version_of(const fs::path& db) { return raw(db).user_version(); }

std::set<std::string> objects_of(const fs::path& db) {
  Connection connection = raw(db);
  // The name filter drops sqlite_sequence, which AUTOINCREMENT brings along, and the automatic
  // index behind the text primary key of rule_name_counters. Only objects created by name are left
  // to compare.
  Statement statement =
      connection.prepare("SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite%'");
  std::set<std::string> names;
  while (statement.step()) names.insert(statement.column_text(0));
  return names;
}

// Prefixes each value that is not null with its storage type, so that a change of type alone shows
// in a dump: the integer 1 gives "i:1", the text "1" gives "t:1", and a null gives "NULL" where
// the text of that name gives "t:NULL".
std::string cell_text(const sqlite_db::CellValue& value) {
  // std::visit needs an overload for every alternative of the variant, so a new cell type has to
  // be added here before this compiles.
  struct {
    std::string operator()(std::monostate) const { return "NULL"; }
    std::string operator()(std::int64_t v) const { return "i:" + std::to_string(v); }
    std::string operator()(double v) const { return "f:" + std::to_string(v); }
    std::string operator()(const std::string& v) const { return "t:" + v; }
    std::string operator()(const sqlite_db::Blob& v) const { return "b:" + v.bytes; }
  } visitor;
  return std::visit(visitor, value);
}

// Everything a database holds: its version, its layout and every row of every table (SQLite's
// own sequence table included), so that two dumps differ whenever anything was written.
std::string dump(const fs::path& db) {
  Connection connection = raw(db);
  std::ostringstream out;
  out << "user_version " << connection.user_version() << "\n";
  std::vector<std::string> tables;
  {
    // Ordering by name keeps two dumps of equal databases equal whatever order their objects were
    // created in. The SQL text is part of the output, so a changed definition shows even when the
    // names stay the same.
    Statement schema = connection.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    while (schema.step()) {
      out << schema.column_text(0) << " " << schema.column_text(1) << ": " << schema.column_text(2) << "\n";
      if (schema.column_text(0) == "table") tables.push_back(schema.column_text(1));
    }
  }
  for (const std::string& table : tables) {
    // A fixed row order is needed for comparing dumps as text. Sorting by rowid works for these
    // tables because none is declared WITHOUT ROWID.
    Statement rows = connection.prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
    while (rows.step()) {
      out << table << ":";
      for (int column = 0; column < rows.column_count(); ++column) out << " " << cell_text(rows.column_value(column));
      out << "\n";
    }
  }
  return out.str();
}

// Finds the copies by the start of their name, "vlm_rules.db.pre_v" for a library called
// vlm_rules.db, and leaves the rest of the name to the caller. The folder must exist, as
// directory_iterator throws on a missing one.
std::vector<fs::path> backups_beside(const fs::path& db) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(db.parent_path())) {
    if (entry.path().filename().string().starts_with(db.filename().string() + ".pre_v")) found.push_back(entry.path());
  }
  return found;
}

// The local date the library names default rules by.
std::string local_today() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // The date takes ten characters and the terminator one, so 16 is enough for a four-digit year.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

// Puts the date into a case's text: with 2025-03-01, "未命名规则 {today} 01" becomes "未命名规则 2025-03-01
// 01". The search restarts from the front after each replacement, so it ends only because a date
// does not contain the marker.
std::string replace_today(std::string text, const std::string& today) {
  const std::string marker = "{today}";
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) text.replace(at, marker.size(), today);
  return text;
}

// Starts from the complete default set and overwrites or adds the given keys without checking
// them. A key the library does not know, such as "zz_extra", therefore ends up in the result, as
// the refusal tests need.
Value rules_with(const Value& changes) {
  Value rules = *DEFAULT_RULES;
  for (auto it = changes.begin(); it != changes.end(); ++it) rules[it.key()] = it.value();
  return rules;
}

// The stored text of a set as the library writes it, but with raw changes the gate would refuse.
std::string stored_with(const Value& changes) { return json::dumps_compact(rules_with(changes)); }

// Accepts only the fixed-width form with six decimals and a closing Z, like
// 2025-03-01T08:00:00.000000Z. With equal widths the text order is the time order, which is why
// the tests may compare stamps as strings.
bool is_stamp(const std::string& text) {
  static const regex::Regex pattern(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
  return pattern.fullmatch(text).has_value();
}

// Runs an operation and gives the message of the error it raises: "" when none, and a text
// naming the error when it is not exactly of the expected type.
template <class Expected>
std::string error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::exception& error) {
    // On a reference to a polymorphic type typeid gives the type actually thrown, so an error of a
    // class derived from Expected is reported as unexpected too. A plain catch of Expected would
    // let it pass.
    if (typeid(error) != typeid(Expected)) return "unexpected error: " + errors::describe(error);
    return error.what();
  }
  return {};
}

// GoogleTest builds a new fixture object for each test, so every test that uses db begins without
// a library.
class RuleLibraryTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Initialized from dir, which must therefore stay declared above it. The folders "profile" and
  // "rules" are only named here, not made, so the first use has to create them.
  fs::path db = dir.path() / "profile" / "rules" / "vlm_rules.db";
};

// ---------------------------------------------------------------------------------------------
// Opening

TEST_F(RuleLibraryTest, FirstUseCreatesTheFolderAndAnEmptyLibrary) {
  RuleLibraryStatus status = initialize_rule_library(db);
  EXPECT_TRUE(status.available());
  EXPECT_EQ(status.db_path(), db);
  EXPECT_EQ(status.message(), "");
  ASSERT_TRUE(fs::is_regular_file(db));
  EXPECT_EQ(user_version_of(db), 3);
  EXPECT_EQ(objects_of(db), ALL_OBJECTS);
  EXPECT_TRUE(list_rules(db).empty());
  // Making a library from nothing is no upgrade, so there is nothing to copy aside.
  EXPECT_TRUE(backups_beside(db).empty());

  // The columns with their declared types, null rule and defaults.
  Connection connection = raw(db);
  // Quoted because NOTNULL is also an SQL keyword. Each row becomes name, type, not-null flag,
  // default and key flag; a missing default is empty text and leaves two spaces, so "rule_id
  // INTEGER 0  1" reads as nullable by declaration, no default, primary key.
  Statement columns = connection.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('rules')");
  std::vector<std::string> described;
  while (columns.step()) {
    described.push_back(columns.column_text(0) + " " + columns.column_text(1) + " " + columns.column_text(2) + " " +
                        columns.column_text(3) + " " + columns.column_text(4));
  }
  EXPECT_EQ(described, (std::vector<std::string>{
                           "rule_id INTEGER 0  1", "rule_name TEXT 1  0", "rules_json TEXT 1  0",
                           "created_at TEXT 1  0", "updated_at TEXT 1  0", "last_used_at TEXT 0  0",
                           "use_count INTEGER 1 0 0", "schema_version INTEGER 1  0"}));
  // Every required column has a value here, so the negative use_count is the only thing left to
  // refuse, and the exception shows the CHECK is in force.
  EXPECT_THROW(connection.exec("INSERT INTO rules (rule_name, rules_json, created_at, updated_at, use_count, "
                               "schema_version) VALUES ('a', '{}', 'x', 'x', -1, 3)"),
               sqlite_db::SqliteError);
}

TEST_F(RuleLibraryTest, ACurrentLibraryGetsMissingIndexesBack) {
  // The version is already 3, so no upgrade runs and no copy is made. The indexes come back as
  // part of opening, here through list_rules.
  build_database(db, 3, {RULES_TABLE, COUNTERS_TABLE});
  EXPECT_TRUE(list_rules(db).empty());
  EXPECT_EQ(objects_of(db), ALL_OBJECTS);
  EXPECT_EQ(user_version_of(db), 3);
  EXPECT_TRUE(backups_beside(db).empty());
}

TEST(RuleLibraryDefaultPath, OperationsWithoutAPathUseTheRulesFolder) {
  testing::TempDir dir;
  const char* old = std::getenv("APPDATA");
  // Copied into a string before setenv, because changing the environment may invalidate the
  // pointer getenv returned. An unset variable is kept apart from an empty one so that it can be
  // unset again.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("APPDATA", dir.path().c_str(), 1);

  // Worked out after APPDATA was changed, so that the expected path lies in the temporary folder;
  // the check on its start confirms it.
  const fs::path expected = user_paths::build_user_data_paths().rules() / "vlm_rules.db";
  EXPECT_EQ(get_rule_library_path(), expected);
  EXPECT_TRUE(expected.string().starts_with(dir.path().string()));
  RuleRecord created = create_rule("默认位置", *DEFAULT_RULES);
  EXPECT_TRUE(fs::is_regular_file(expected));
  // Reading back through the explicit path shows that the call without a path wrote to this very
  // file.
  EXPECT_EQ(get_rule(created.rule_id(), expected).rule_name(), "默认位置");
  EXPECT_EQ(initialize_rule_library().db_path(), expected);

  // The environment belongs to the whole process, so tests running later would otherwise inherit a
  // path into a folder that is gone.
  if (saved)
    setenv("APPDATA", saved->c_str(), 1);
  else
    unsetenv("APPDATA");
}

TEST_F(RuleLibraryTest, OlderVersionsAreCopiedAsideAndUpgraded) {
  const struct {
    std::int64_t version;
    std::vector<std::string> layout;
  } cases[] = {
      {2, {RULES_TABLE, COUNTERS_TABLE, UPDATED_INDEX}},
      {1, {RULES_TABLE, COUNTERS_TABLE}},
      {0, {RULES_TABLE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A folder of its own per case lets the count of copies start from zero each time.
    testing::TempDir folder;
    const fs::path path = folder.path() / "vlm_rules.db";
    build_database(path, c.version, c.layout);
    insert_row(path, {.name = "旧规则", .rules_json = json::dumps_compact(*DEFAULT_RULES)});
    insert_row(path, {.name = "用过的规则",
                      .rules_json = stored_with({{"page_count_enabled", false}}),
                      .last_used_at = "2025-03-02T08:00:00.000000Z",
                      .use_count = 4});
    // Has to be taken before list_rules, since that call already performs the upgrade.
    const std::string before = dump(path);

    std::vector<RuleSummary> listed = list_rules(path);

    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].is_usable() && listed[1].is_usable());
    EXPECT_EQ(user_version_of(path), 3);
    EXPECT_EQ(objects_of(path), ALL_OBJECTS);

    std::vector<fs::path> backups = backups_beside(path);
    ASSERT_EQ(backups.size(), 1u);
    const regex::Regex name(R"(vlm_rules\.db\.pre_v)" + std::to_string(c.version) + R"(_\d{8}T\d{12}Z\.bak)");
    EXPECT_TRUE(name.fullmatch(backups[0].filename().string())) << backups[0];
    // The copy is the database exactly as it was before the upgrade.
    EXPECT_EQ(dump(backups[0]), before);

    // Every row survived unchanged; only the version and the layout moved.
    Connection connection = raw(path);
    // The rows are read on their own because full dumps would differ in version and layout by
    // design. They are written in the same form as in dump, so they can be compared with its
    // lines.
    Statement rows = connection.prepare("SELECT * FROM rules ORDER BY rule_id");
    std::ostringstream after_rows, before_rows;
    while (rows.step()) {
      after_rows << "rules:";
      for (int column = 0; column < rows.column_count(); ++column) after_rows << " " << cell_text(rows.column_value(column));
      after_rows << "\n";
    }
    std::istringstream lines(before);
    // Only row lines of the rules table begin with "rules:"; its schema line begins with "table
    // rules:", and counter rows with "rule_name_counters:". The dump orders by rowid, which is
    // rule_id here, so both texts list the rows alike.
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("rules:")) before_rows << line << "\n";
    EXPECT_EQ(after_rows.str(), before_rows.str());

    // A second operation finds the current version and copies nothing more.
    list_rules(path);
    EXPECT_EQ(backups_beside(path).size(), 1u);
  }
}

TEST_F(RuleLibraryTest, AFailedUpgradeKeepsTheOldDatabaseAndTriesAgainNextTime) {
  // The first two cases fail on the content of a stored row, the last on the version number alone,
  // as its rows are sound. Only the JSON case compares the start of the message, because the
  // parser's own detail follows.
  const struct {
    const char* label;
    std::int64_t version;
    std::string rules_json;
    std::string message;
    bool message_is_prefix;
  } cases[] = {
      {"damaged stored set", 2, "{kaputt", GENERIC + "规则内容已损坏，无法解析JSON：", true},
      {"stored set refused by the gate", 1, stored_with({{"page_count_compare", "大约"}}),
       GENERIC + "规则内容已损坏：总页数比较方式只能选择不超过、不少于、等于或范围。", false},
      {"version without an upgrade step", -1, json::dumps_compact(*DEFAULT_RULES), "不支持从规则库版本-1升级。", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir folder;
    const fs::path path = folder.path() / "vlm_rules.db";
    build_database(path, c.version, {RULES_TABLE});
    // A sound row stands before the bad one, so an upgrade that handles rows in turn meets the
    // failure after it has begun. The unchanged dump then shows that nothing of it stayed.
    insert_row(path, {.name = "完好", .rules_json = json::dumps_compact(*DEFAULT_RULES)});
    insert_row(path, {.name = "有问题", .rules_json = c.rules_json});
    const std::string before = dump(path);

    RuleLibraryStatus status = initialize_rule_library(path);
    EXPECT_FALSE(status.available());
    if (c.message_is_prefix)
      EXPECT_TRUE(status.message().starts_with(c.message)) << status.message();
    else
      EXPECT_EQ(status.message(), c.message);
    EXPECT_EQ(dump(path), before);
    // The copy stays although the upgrade failed. As the database keeps its old version, the next
    // operation tries again and adds a second copy, which is the count expected below.
    EXPECT_EQ(backups_beside(path).size(), 1u);

    // Every operation reports the same message, and each attempt leaves one more copy.
    EXPECT_EQ(error_of<RuleLibraryUnavailableError>([&] { list_rules(path); }), status.message());
    EXPECT_EQ(dump(path), before);
    EXPECT_EQ(backups_beside(path).size(), 2u);
  }
}

TEST_F(RuleLibraryTest, RefusedDatabasesAreNeverModified) {
  // Filled on purpose: SQLite takes an empty file for a new database, whereas 4096 bytes without
  // its header are reported as no database.
  const std::string not_a_database(4096, 'x');
  const struct {
    const char* label;
    std::function<void(const fs::path&)> build;
    std::function<void(const std::string&)> check_message;
  } cases[] = {
      {"newer version",
       [](const fs::path& path) {
         build_database(path, 4, {RULES_TABLE, COUNTERS_TABLE, UPDATED_INDEX, LAST_USED_INDEX});
         insert_row(path, {.name = "新版本", .rules_json = json::dumps_compact(*DEFAULT_RULES)});
       },
       [](const std::string& message) {
         EXPECT_EQ(message, "规则库版本4高于当前软件支持版本3，为防止数据损坏，已停止打开且未修改原数据库。");
       }},
      {"not a database", [&](const fs::path& path) { testing::write_file(path, not_a_database); },
       [](const std::string& message) { EXPECT_EQ(message, GENERIC + "file is not a database"); }},
      {"damaged pages",
       [](const fs::path& path) {
         build_database(path, 3, {RULES_TABLE, COUNTERS_TABLE, UPDATED_INDEX, LAST_USED_INDEX});
         insert_row(path, {.name = "坏页", .rules_json = json::dumps_compact(*DEFAULT_RULES)});
         // A free-page count in the header that the file does not have.
         std::string bytes = testing::read_file(path);
         // The length is passed to the string because the literal starts with zero bytes and would
         // otherwise be cut to nothing. The header keeps this number with the highest byte first,
         // so the field now claims 9 pages.
         bytes.replace(36, 4, std::string("\x00\x00\x00\x09", 4));
         testing::write_file(path, bytes);
       },
       [](const std::string& message) {
         EXPECT_TRUE(message.starts_with(INTEGRITY)) << message;
         EXPECT_NE(message.find("freelist"), std::string::npos) << message;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir folder;
    const fs::path path = folder.path() / "vlm_rules.db";
    c.build(path);
    // Raw bytes serve as the reference here instead of a dump, since one of these files cannot be
    // read through SQLite at all. They also reveal a write that would leave the rows alike.
    const std::string bytes = testing::read_file(path);

    RuleLibraryStatus status = initialize_rule_library(path);
    EXPECT_FALSE(status.available());
    c.check_message(status.message());

    // Reads and writes alike must stop at opening, with the message the status gave. Rule 1 does
    // not exist in every case, which does not matter because the refusal comes before any lookup.
    const std::function<void()> operations[] = {
        [&] { list_rules(path); },
        [&] { get_rule(1, path); },
        [&] { create_rule("新规则", *DEFAULT_RULES, path); },
        [&] { update_rule(1, "新名字", *DEFAULT_RULES, path); },
        [&] { mark_rule_used(1, path); },
    };
    for (const auto& operation : operations) {
      EXPECT_EQ(error_of<RuleLibraryUnavailableError>(operation), status.message());
    }
    EXPECT_EQ(testing::read_file(path), bytes);
    EXPECT_TRUE(backups_beside(path).empty());
  }
}

// At start a damaged library (random bytes, cut short, damaged pages, a folder in its place) is
// kept beside under a dated name with its bytes, a new one is made, and the notice says where the
// old one went; the next start says nothing. A newer library is still left alone.
TEST_F(RuleLibraryTest, AtStartADamagedLibraryIsKeptAsideAndANewOneMade) {
  // Writes 21 rules, which spreads the file over enough pages that a third of it still holds the
  // SQLite header but has lost pages the header counts.
  const auto sound = [](const fs::path& path) {
    ASSERT_TRUE(create_rule("旧规则", *DEFAULT_RULES, path).rule_id() > 0);
    for (int i = 0; i < 20; ++i) create_rule("旧规则" + std::to_string(i), *DEFAULT_RULES, path);
  };
  const struct {
    const char* label;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"random bytes", [](const fs::path& path) { testing::write_file(path, std::string(8192, '\x5a')); }},
      {"cut short", [&](const fs::path& path) { sound(path); fs::resize_file(path, fs::file_size(path) / 3); }},
      {"damaged pages",
       [&](const fs::path& path) {
         sound(path);
         std::string bytes = testing::read_file(path);
         bytes.replace(36, 4, std::string("\x00\x00\x00\x09", 4));
         testing::write_file(path, bytes);
       }},
      {"a folder in its place", [](const fs::path& path) { fs::create_directories(path / "inside"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir folder;
    const fs::path path = folder.path() / "rules" / "vlm_rules.db";
    fs::create_directories(path.parent_path());
    c.damage(path);
    // Looked up before the start, because the start moves whatever stands at this path and puts a
    // new file there.
    const bool is_file = fs::is_regular_file(path);
    const std::string bytes = is_file ? testing::read_file(path) : std::string();

    const RuleLibraryStartup startup = open_rule_library_at_start(path);
    EXPECT_TRUE(startup.available);
    // Asserted and not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(startup.kept_damaged);
    const fs::path kept = *startup.kept_damaged;
    EXPECT_EQ(kept.parent_path(), path.parent_path());
    EXPECT_TRUE(regex::Regex(R"(vlm_rules\.damaged-\d{8}T\d{6}Z\.db)").fullmatch(kept.filename().string())) << kept;
    if (is_file) {
      EXPECT_EQ(testing::read_file(kept), bytes);
    }
    // For the folder case the content must have moved along with it, which shows the folder was
    // set aside whole and not emptied.
    EXPECT_TRUE(fs::exists(kept / "inside") || is_file);
    EXPECT_EQ(startup.notice, "本地规则库已损坏，无法读取。原文件已保留为：" + kept.string() +
                                  "\n已新建空的规则库，之前保存的规则不再显示。");
    EXPECT_TRUE(list_rules(path).empty());
    // One rule is saved between the two starts. The second start must leave it in place, so a
    // count of 1 shows that the new library was not taken for damaged and replaced again.
    create_rule("新规则", *DEFAULT_RULES, path);
    const RuleLibraryStartup next = open_rule_library_at_start(path);
    EXPECT_TRUE(next.available);
    EXPECT_EQ(next.notice, "");
    EXPECT_EQ(list_rules(path).size(), 1u);
  }
  // A library of a higher version is refused but not damaged, so setting it aside would hide rules
  // a newer program can still read. Hence no kept file, and unchanged bytes.
  testing::TempDir folder;
  const fs::path newer = folder.path() / "vlm_rules.db";
  build_database(newer, 4, {RULES_TABLE, COUNTERS_TABLE, UPDATED_INDEX, LAST_USED_INDEX});
  const std::string bytes = testing::read_file(newer);
  const RuleLibraryStartup startup = open_rule_library_at_start(newer);
  EXPECT_FALSE(startup.available);
  EXPECT_FALSE(startup.kept_damaged);
  EXPECT_EQ(startup.notice, "规则库版本4高于当前软件支持版本3，为防止数据损坏，已停止打开且未修改原数据库。");
  EXPECT_EQ(testing::read_file(newer), bytes);
}

// A library another program holds (an exclusive lock, or a write transaction under way) lets the
// start go on at once: unavailable, with the notice that rules are not saved until it is free, and
// untouched; operations meanwhile say so in Chinese; once free, everything works again.
TEST_F(RuleLibraryTest, AtStartALockedLibraryIsLeftAloneAndSaidOnce) {
  // BEGIN EXCLUSIVE takes the strongest lock at once, while BEGIN IMMEDIATE reserves only the
  // right to write. Both have to be recognised as held elsewhere and not as damage.
  for (const char* lock : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE"}) {
    SCOPED_TRACE(lock);
    testing::TempDir folder;
    const fs::path path = folder.path() / "vlm_rules.db";
    create_rule("已有", *DEFAULT_RULES, path);
    Connection other = raw(path);
    other.exec(lock);
    // Makes the other side's transaction one with a pending change. The ROLLBACK below discards
    // it, so the library ends up with just the one rule created before.
    other.exec("INSERT INTO rule_name_counters (rule_date, last_sequence) VALUES ('x', 1)");
    const RuleLibraryStartup startup = open_rule_library_at_start(path);
    EXPECT_FALSE(startup.available);
    EXPECT_FALSE(startup.kept_damaged);
    EXPECT_EQ(startup.notice, std::string(LOCKED_AT_START_NOTICE));
    if (std::string(lock) == "BEGIN EXCLUSIVE") {  // (waits the operations' five seconds once)
      EXPECT_EQ(error_of<RuleLibraryUnavailableError>([&] { create_rule("新规则", *DEFAULT_RULES, path); }),
                std::string(LOCKED_MESSAGE));
    }
    other.exec("ROLLBACK");
    EXPECT_TRUE(open_rule_library_at_start(path).available);
    EXPECT_EQ(list_rules(path).size(), 1u);
  }
}

TEST_F(RuleLibraryTest, AWriterWaitsForALockHeldElsewhere) {
  // The library is made before the lock is taken, so the writer has only its own insert to wait
  // for and not the creation of the file.
  ASSERT_TRUE(initialize_rule_library(db).available());
  Connection other = raw(db);
  other.exec("BEGIN IMMEDIATE");
  std::optional<RuleRecord> created;
  std::string failure;
  // The thread stores its outcome in the two variables, which are read only after join, so no
  // further locking is needed. Exceptions are caught inside because one leaving a thread function
  // ends the process.
  std::thread writer([&] {
    try {
      created = create_rule("等锁", *DEFAULT_RULES, db);
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  // Holds the lock for 300 ms, far below the five seconds an operation waits, so the commit comes
  // before the writer gives up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  other.exec("COMMIT");
  writer.join();
  EXPECT_EQ(failure, "");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->rule_name(), "等锁");
}

// ---------------------------------------------------------------------------------------------
// Records

TEST_F(RuleLibraryTest, CreateStoresTheCheckedSetAndReadsItBack) {
  Value legacy = *DEFAULT_RULES;
  legacy.erase("body_paragraph_before_unit");  // completed by the gate
  // The name is trimmed at both ends, of ordinary blanks and of the ideographic space U+3000 as
  // well.
  RuleRecord created = create_rule(" \t标书规则一\u3000", legacy, db);

  EXPECT_EQ(created.rule_id(), 1);
  EXPECT_EQ(created.rule_name(), "标书规则一");
  ASSERT_TRUE(created.rules());
  EXPECT_EQ(*created.rules(), *DEFAULT_RULES);
  EXPECT_TRUE(is_stamp(created.created_at())) << created.created_at();
  // A new rule counts as updated when it was created, so both stamps must be the same text and not
  // two readings of the clock.
  EXPECT_EQ(created.updated_at(), created.created_at());
  EXPECT_EQ(created.last_used_at(), std::nullopt);
  EXPECT_EQ(created.use_count(), 0);
  EXPECT_EQ(created.schema_version(), 3);
  EXPECT_TRUE(created.is_usable());
  EXPECT_EQ(created.error_message(), "");
  EXPECT_EQ(get_rule(1, db), created);

  {
    Connection connection = raw(db);
    Statement stored = connection.prepare("SELECT rules_json FROM rules WHERE rule_id = 1");
    ASSERT_TRUE(stored.step());
    // The stored text is that of the completed set, not of the set handed in: the key erased above
    // must be in the file and not merely filled in on reading.
    EXPECT_EQ(stored.column_text(0), encode_rules(*DEFAULT_RULES));
  }

  RuleRecord second = create_rule("第二", *DEFAULT_RULES, db);
  EXPECT_EQ(second.rule_id(), 2);
  EXPECT_GE(second.created_at(), created.created_at());
  std::vector<RuleSummary> listed = list_rules(db);
  ASSERT_EQ(listed.size(), 2u);
  // The newer rule comes first. Should both carry the same stamp, the higher id decides, so the
  // expectation holds on a coarse clock too.
  EXPECT_EQ(listed[0], second.summary());
}

TEST_F(RuleLibraryTest, InvalidSetsAreRefusedBeforeTheDatabaseIsOpened) {
  const struct {
    const char* label;
    Value rules;
    std::string message;
  } cases[] = {
      {"not a mapping", Value::array({1, 2}), "规则内容必须是JSON对象。"},
      {"unknown key", rules_with({{"zz_extra", true}}), "规则包含1个未知字段：zz_extra。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir folder;
    const fs::path path = folder.path() / "rules" / "vlm_rules.db";
    EXPECT_EQ(error_of<RulePayloadError>([&] { create_rule("名字", c.rules, path); }), c.message);
    // Opening would have created the folder, so its absence shows the set was checked first.
    EXPECT_FALSE(fs::exists(path.parent_path()));

    create_rule("原样", *DEFAULT_RULES, path);
    const std::string before = dump(path);
    // Rule 1 exists and the name is usable, which leaves the set as the only reason to refuse.
    EXPECT_EQ(error_of<RulePayloadError>([&] { update_rule(1, "名字", c.rules, path); }), c.message);
    EXPECT_EQ(dump(path), before);
  }
}

TEST_F(RuleLibraryTest, UnusableStoredSetsAreListedWithTheirReason) {
  const struct {
    const char* label;
    RawRow row;
    std::string message;
    bool message_is_prefix;
  } cases[] = {
      {"not JSON", {.name = "坏JSON", .rules_json = "{\"a\": "}, "规则内容已损坏，无法解析JSON：", true},
      {"refused by the gate",
       {.name = "坏值", .rules_json = stored_with({{"page_count_compare", "大约"}})},
       "规则内容已损坏：总页数比较方式只能选择不超过、不少于、等于或范围。", false},
      {"written by a newer program",
       {.name = "新版", .rules_json = json::dumps_compact(*DEFAULT_RULES), .schema_version = 4},
       "规则版本高于当前软件支持版本。", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir folder;
    const fs::path path = folder.path() / "vlm_rules.db";
    // The library is brought to version 3 before the bad row goes in. With an older version the
    // same row would stop the upgrade and make the whole library unavailable; here it costs only
    // that one rule.
    ASSERT_TRUE(initialize_rule_library(path).available());
    const std::int64_t good = create_rule("完好", *DEFAULT_RULES, path).rule_id();
    const std::int64_t bad = insert_row(path, c.row);

    std::vector<RuleSummary> listed = list_rules(path);
    ASSERT_EQ(listed.size(), 2u);
    // Picked by id because the position depends on the stamps: the sound rule carries the present
    // time, the planted row a fixed date.
    const RuleSummary& summary = listed[0].rule_id() == bad ? listed[0] : listed[1];
    EXPECT_FALSE(summary.is_usable());
    EXPECT_EQ(summary.rule_name(), c.row.name);
    if (c.message_is_prefix)
      EXPECT_TRUE(summary.error_message().starts_with(c.message)) << summary.error_message();
    else
      EXPECT_EQ(summary.error_message(), c.message);

    RuleRecord record = get_rule(bad, path);
    EXPECT_FALSE(record.is_usable());
    // The stored content is withheld altogether, so a caller has to look at is_usable before using
    // rules().
    EXPECT_EQ(record.rules(), std::nullopt);
    EXPECT_EQ(record.error_message(), summary.error_message());
    EXPECT_EQ(record.summary(), summary);
    EXPECT_TRUE(get_rule(good, path).is_usable());

    // Loading it fails with that reason and counts no use.
    const std::string before = dump(path);
    EXPECT_EQ(error_of<RulePayloadError>([&] { mark_rule_used(bad, path); }), summary.error_message());
    EXPECT_EQ(dump(path), before);
  }
}

TEST_F(RuleLibraryTest, UpdateReplacesContentAndKeepsCreationAndUse) {
  const std::int64_t id = create_rule("原名", *DEFAULT_RULES, db).rule_id();
  const RuleRecord used = mark_rule_used(id, db);
  {
    Connection connection = raw(db);
    // The content stays valid; the higher number alone makes the rule unusable, which the
    // assertion below confirms before the update is tried.
    connection.exec("UPDATE rules SET schema_version = 4");  // a newer program touched it last
  }
  ASSERT_FALSE(get_rule(id, db).is_usable());

  const Value changed = rules_with({{"page_count_enabled", false}, {"page_count_value", "80"}});
  // A blank name means "keep the stored one", and so does a missing name further down. Saving also
  // writes the current schema_version, which is how the rule becomes usable again.
  RuleRecord updated = update_rule(id, "  ", changed, db);
  EXPECT_EQ(updated.rule_name(), "原名");
  ASSERT_TRUE(updated.rules());
  EXPECT_EQ(*updated.rules(), validate_complete_rule_payload(changed));
  EXPECT_EQ(updated.created_at(), used.created_at());
  EXPECT_EQ(updated.last_used_at(), used.last_used_at());
  EXPECT_EQ(updated.use_count(), 1);
  EXPECT_EQ(updated.schema_version(), 3);
  EXPECT_TRUE(updated.is_usable());
  EXPECT_TRUE(is_stamp(updated.updated_at()));
  EXPECT_GE(updated.updated_at(), used.updated_at());

  EXPECT_EQ(update_rule(id, std::nullopt, changed, db).rule_name(), "原名");
  EXPECT_EQ(update_rule(id, " 新名 ", changed, db).rule_name(), "新名");
}

TEST_F(RuleLibraryTest, MarkUsedCountsAUseAndLeavesTheUpdateTime) {
  const RuleRecord created = create_rule("常用", *DEFAULT_RULES, db);
  RuleRecord once = mark_rule_used(created.rule_id(), db);
  RuleRecord twice = mark_rule_used(created.rule_id(), db);
  EXPECT_EQ(once.use_count(), 1);
  EXPECT_EQ(twice.use_count(), 2);
  // Use and update are separate times: counting a use must not make the rule look edited.
  EXPECT_EQ(twice.updated_at(), created.updated_at());
  ASSERT_TRUE(once.last_used_at() && twice.last_used_at());
  EXPECT_TRUE(is_stamp(*twice.last_used_at()));
  EXPECT_GE(*once.last_used_at(), created.updated_at());
  EXPECT_GE(*twice.last_used_at(), *once.last_used_at());
  EXPECT_EQ(twice.rules(), created.rules());
}

TEST_F(RuleLibraryTest, UnknownIdsAreNotFoundAndChangeNothing) {
  create_rule("唯一", *DEFAULT_RULES, db);
  // The dump includes SQLite's sequence table, so a row inserted and deleted again would show as
  // well.
  const std::string before = dump(db);
  const std::function<void()> operations[] = {
      [&] { get_rule(99, db); },
      [&] { update_rule(99, "改名", *DEFAULT_RULES, db); },
      [&] { mark_rule_used(99, db); },
  };
  for (const auto& operation : operations) {
    EXPECT_EQ(error_of<RuleNotFoundError>(operation), "未找到规则ID：99。");
    EXPECT_EQ(dump(db), before);
  }
}

TEST_F(RuleLibraryTest, ListShowsNewestActivityFirst) {
  ASSERT_TRUE(initialize_rule_library(db).available());
  const std::string set = json::dumps_compact(*DEFAULT_RULES);
  // 1: updated last week, used yesterday; 2: updated the day before yesterday, never used;
  // 3: updated today after an earlier use; 4 and 5: the same key, so the higher id comes first.
  const std::int64_t used_yesterday = insert_row(db, {.name = "a", .rules_json = set,
                                                      .updated_at = "2025-02-22T09:00:00.000000Z",
                                                      .last_used_at = "2025-02-28T09:00:00.000000Z"});
  const std::int64_t updated_before = insert_row(db, {.name = "b", .rules_json = set,
                                                      .updated_at = "2025-02-27T09:00:00.000000Z"});
  const std::int64_t updated_today = insert_row(db, {.name = "c", .rules_json = set,
                                                     .updated_at = "2025-03-01T09:00:00.000000Z",
                                                     .last_used_at = "2025-02-20T09:00:00.000000Z"});
  const std::int64_t equal_first = insert_row(db, {.name = "d", .rules_json = set,
                                                   .updated_at = "2025-02-25T09:00:00.000000Z"});
  // Its set is not even JSON, yet it takes its place by the same key as the others: an unusable
  // rule is listed in order, not dropped or moved to the end.
  const std::int64_t equal_second = insert_row(db, {.name = "e", .rules_json = "not json",
                                                    .updated_at = "2025-02-20T09:00:00.000000Z",
                                                    .last_used_at = "2025-02-25T09:00:00.000000Z"});
  // Each rule counts by the later of its two stamps: March 1 for 3, February 28 for 1, February 27
  // for 2 and February 25 for both 4 and 5. The tie goes to the higher id, giving 3, 1, 2, 5, 4.
  std::vector<std::int64_t> order;
  for (const RuleSummary& summary : list_rules(db)) order.push_back(summary.rule_id());
  EXPECT_EQ(order, (std::vector<std::int64_t>{updated_today, used_yesterday, updated_before, equal_second,
                                              equal_first}));
}

// ---------------------------------------------------------------------------------------------
// Default names

TEST_F(RuleLibraryTest, DefaultNamesCountPerDateAndSkipNamesInUse) {
  // The next number is the counter plus one, raised further while that name is taken, and the
  // number finally used is stored. With the counter at 1 and the names 02 and 03 in use the result
  // is 04 and the counter becomes 4. Two digits are a minimum width, so 99 is followed by 100.
  const struct {
    const char* label;
    std::vector<std::string> existing_names;
    std::vector<std::pair<std::string, std::int64_t>> counters;
    std::vector<std::string> expected;
    std::int64_t expected_counter;
  } cases[] = {
      {"first two of the day", {}, {}, {"未命名规则 {today} 01", "未命名规则 {today} 02"}, 2},
      {"a hand-typed first name is skipped", {"未命名规则 {today} 01"}, {}, {"未命名规则 {today} 02"}, 2},
      {"the counter continues", {}, {{"{today}", 9}}, {"未命名规则 {today} 10"}, 10},
      {"three digits after 99", {}, {{"{today}", 99}}, {"未命名规则 {today} 100"}, 100},
      {"names in use after the counter are skipped",
       {"未命名规则 {today} 02", "未命名规则 {today} 03"}, {{"{today}", 1}}, {"未命名规则 {today} 04"}, 4},
      {"another date's counter is its own", {"未命名规则 2000-01-01 01"}, {{"2000-01-01", 7}},
       {"未命名规则 {today} 01"}, 1},
  };
  const std::optional<std::string> blank_names[] = {std::nullopt, "", " \t\u3000"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string today = local_today();
    testing::TempDir folder;
    const fs::path path = folder.path() / "vlm_rules.db";
    ASSERT_TRUE(initialize_rule_library(path).available());
    // These names are typed ones and leave the counter alone. Otherwise the insert below would
    // meet an existing row for today and fail on the primary key in the case that has both.
    for (const std::string& name : c.existing_names) create_rule(replace_today(name, today), *DEFAULT_RULES, path);
    {
      Connection connection = raw(path);
      for (const auto& [date, sequence] : c.counters) {
        connection.prepare("INSERT INTO rule_name_counters (rule_date, last_sequence) VALUES (?, ?)")
            .bind(1, replace_today(date, today))
            .bind(2, sequence)
            .run();
      }
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      names.push_back(create_rule(blank_names[i % 3], *DEFAULT_RULES, path).rule_name());
    // Past midnight the library would name rules by a date other than the one prepared, so the
    // outcome would say nothing about the numbering.
    if (local_today() != today) GTEST_SKIP() << "the local date changed during the test";

    std::vector<std::string> expected;
    for (const std::string& name : c.expected) expected.push_back(replace_today(name, today));
    EXPECT_EQ(names, expected);

    Connection connection = raw(path);
    Statement counters = connection.prepare("SELECT rule_date, last_sequence FROM rule_name_counters ORDER BY rule_date");
    std::vector<std::pair<std::string, std::int64_t>> stored, wanted;
    while (counters.step()) stored.emplace_back(counters.column_text(0), counters.column_int64(1));
    // Today's starting value is left out because the operations replace it; the final one is added
    // below. Rows of other dates must still be there with their old number.
    for (const auto& [date, sequence] : c.counters)
      if (date != "{today}") wanted.emplace_back(date, sequence);
    wanted.emplace_back(today, c.expected_counter);
    // Matches the ORDER BY rule_date of the query, as a row for 2000-01-01 sorts before today's
    // whatever order they were added in.
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(stored, wanted);
  }
}

TEST_F(RuleLibraryTest, DefaultNumbersAreNeverReusedOnOneDate) {
  const std::string today = local_today();
  create_rule("", *DEFAULT_RULES, db);
  const std::int64_t second = create_rule("", *DEFAULT_RULES, db).rule_id();
  // Frees the name ending in 02. The next default name must still end in 03, which shows the
  // number comes from the stored counter and not from a search for the first free name.
  update_rule(second, "改过名", *DEFAULT_RULES, db);
  const std::string third = create_rule("", *DEFAULT_RULES, db).rule_name();
  if (local_today() != today) GTEST_SKIP() << "the local date changed during the test";
  EXPECT_EQ(third, "未命名规则 " + today + " 03");
}

// ---------------------------------------------------------------------------------------------
// SQLite failures inside an operation

TEST_F(RuleLibraryTest, AWriteStoppedByAnErrorLeavesTheDatabaseAsBefore) {
  // The action is the wording the library puts at the front of its message, so each case also
  // checks that the error names the operation that failed.
  const struct {
    const char* label;
    const char* trigger_event;
    std::string action;
    std::function<void(const fs::path&)> operation;
  } cases[] = {
      {"create with a default name", "INSERT", "新建规则",
       [](const fs::path& path) { create_rule(std::nullopt, *DEFAULT_RULES, path); }},
      {"update", "UPDATE", "更新规则",
       [](const fs::path& path) { update_rule(1, "", rules_with({{"page_count_value", "9"}}), path); }},
      {"mark used", "UPDATE", "更新规则使用记录", [](const fs::path& path) { mark_rule_used(1, path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir folder;
    const fs::path path = folder.path() / "vlm_rules.db";
    create_rule(std::nullopt, *DEFAULT_RULES, path);  // a counter row and a sequence row exist
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves an open transaction
    // standing. Creating with a default name also moves the counter, so the library has to roll
    // back the whole operation for the dump to match.
    raw(path).exec(std::string("CREATE TRIGGER refuse BEFORE ") + c.trigger_event +
                   " ON rules BEGIN SELECT RAISE(ABORT, '写入被拒绝'); END");
    // Taken after the trigger was created, since the trigger is part of the schema and would
    // otherwise appear as a difference.
    const std::string before = dump(path);

    std::string message = error_of<RuleLibraryError>([&] { c.operation(path); });
    EXPECT_EQ(message, c.action + "失败：无法访问本地规则库 " + path.string() + "。详情：写入被拒绝");
    EXPECT_EQ(dump(path), before);
  }
}

TEST_F(RuleLibraryTest, AReadFailureNamesTheOperation) {
  // A rules table from which the stored sets have gone: opening succeeds, reading fails.
  build_database(db, 3,
                 {"CREATE TABLE rules (rule_id INTEGER PRIMARY KEY, rule_name TEXT, updated_at TEXT, last_used_at TEXT)",
                  COUNTERS_TABLE});
  // The table keeps the two time columns because opening restores the indexes on them. Only the
  // read of rules_json then fails, and it fails when the statement is prepared, so it does not
  // matter that the table is empty and rule 1 does not exist.
  const struct {
    std::string action;
    std::function<void()> operation;
  } cases[] = {
      {"列出规则", [&] { list_rules(db); }},
      {"读取规则", [&] { get_rule(1, db); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    std::string message = error_of<RuleLibraryError>(c.operation);
    EXPECT_EQ(message, c.action + "失败：无法访问本地规则库 " + db.string() + "。详情：no such column: rules_json");
  }
}

}  // namespace
}  // namespace tessaly
