// The check history store against real temporary databases.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/regex.h"
#include "engine/base/sqlite_db.h"
#include "engine/results/models.h"
#include "support/docx_builder.h"
#include "support/private_mounts.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/services/check_service.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using check_history_store::CheckHistoryError;
using check_history_store::CheckHistoryRecord;
using check_history_store::CheckHistoryStore;
using check_history_store::SaveArgs;

// Gives a test its own way into the file, past the store. A connection that changes the database
// lives in a block of its own, so it is gone before the store reads; the lock tests keep it alive
// on purpose, since the open transaction belongs to it.
sqlite_db::Connection raw(const fs::path& path) {
  return sqlite_db::Connection::open(path, std::chrono::milliseconds(1000));
}

// The text of the first column of the first row of a query.
std::string scalar(const fs::path& path, const std::string& sql) {
  auto connection = raw(path);
  auto statement = connection.prepare(sql);
  // No row gives a marker rather than an empty string, so a query that finds nothing cannot pass
  // for a column holding empty text.
  return statement.step() ? statement.column_text(0) : std::string("<no row>");
}

std::vector<std::string> column_names(const fs::path& path) {
  auto connection = raw(path);
  auto statement = connection.prepare("PRAGMA table_info(check_history)");
  std::vector<std::string> out;
  while (statement.step()) out.push_back(statement.column_text(1));
  return out;
}

// The message of the CheckHistoryError that `call` raises.
std::string history_error(const std::function<void()>& call) {
  // Other exception types pass through and fail the test. A call that raises nothing yields the
  // marker, which matches none of the expected messages.
  try {
    call();
  } catch (const CheckHistoryError& error) {
    return error.what();
  }
  return "<no CheckHistoryError>";
}

// A complete set of arguments for one save. The payload is the list `[{}]`, no result rows are
// given, and neither the document name nor the nonconforming count is set, so the store derives
// both: `run("y.docx")` is stored under the name y.docx.
SaveArgs run(const std::string& name) {
  return {.document_path = "/docs/" + name,
          .rule_id = 1,
          .rule_name = "默认规则",
          .raw_results = {json::Value::object()},
          .ui_rows = {},
          .duration_seconds = 1.5,
          .check_type = "规则检查"};
}

TEST(CheckHistoryStore, CreatesItsFolderAndAnOwnerOnlyEmptyTable) {
  testing::TempDir dir;
  // Neither "a" nor "b" exists yet, so the constructor has to make both levels before it can
  // create the database.
  const fs::path path = dir / "a" / "b" / "history.db";
  CheckHistoryStore store(path);
  EXPECT_EQ(store.path(), path);
  ASSERT_TRUE(fs::exists(path));
  // The comparison covers order as well as names: a column that is added, renamed or moved has to
  // be changed here too.
  EXPECT_EQ(column_names(path),
            (std::vector<std::string>{"history_id", "document_path", "document_name", "check_type", "rule_id",
                                      "rule_name", "raw_results_json", "ui_rows_json", "nonconforming_count",
                                      "duration_seconds", "created_at"}));
  EXPECT_TRUE(store.list().empty());
  EXPECT_TRUE(store.last_read_errors().empty());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: 0600 is read and write for the
  // owner and nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Only the last two parts of the default path are compared, because what stands before them
  // depends on the user's environment.
  EXPECT_EQ(check_history_store::default_history_path().filename(), "vlm_check_history.db");
  EXPECT_EQ(check_history_store::default_history_path().parent_path().filename(), "history");
}

TEST(CheckHistoryStore, AnOlderTableGainsTheTypeColumn) {
  testing::TempDir dir;
  const fs::path path = dir / "old.db";
  {
    // Builds a table without check_type, holding one row whose rule_id is NULL and whose duration
    // is written as 2. The block closes the connection before the store opens the file.
    auto connection = raw(path);
    connection.exec(
        "CREATE TABLE check_history (history_id INTEGER PRIMARY KEY AUTOINCREMENT, document_path TEXT NOT NULL, "
        "document_name TEXT NOT NULL, rule_id INTEGER NULL, rule_name TEXT NOT NULL, raw_results_json TEXT NOT "
        "NULL, ui_rows_json TEXT NOT NULL, nonconforming_count INTEGER NOT NULL, duration_seconds REAL NOT NULL, "
        "created_at TEXT NOT NULL);"
        "INSERT INTO check_history (document_path, document_name, rule_id, rule_name, raw_results_json, "
        "ui_rows_json, nonconforming_count, duration_seconds, created_at) VALUES ('/d/旧.docx', '旧.docx', NULL, "
        "'规则', '[]', '[{\"检查结果\":\"不符合\"}]', 1, 2, '2024-01-02T03:04:05Z');");
  }
  CheckHistoryStore store(path);
  // "notnull" is quoted because it is also an SQL keyword. dflt_value is the default as SQL text,
  // so the expected string keeps its single quotes. SQLite accepts a new NOT NULL column on an
  // existing table only with a default that is not null, and that default is what the old row then
  // shows.
  EXPECT_EQ(scalar(path, "SELECT type || '|' || \"notnull\" || '|' || dflt_value FROM pragma_table_info("
                         "'check_history') WHERE name = 'check_type'"),
            "TEXT|1|'文档检查'");
  const std::vector<CheckHistoryRecord> records = store.list();
  ASSERT_EQ(records.size(), 1u);
  const CheckHistoryRecord& old = records[0];
  EXPECT_EQ(old.check_type(), "文档检查");
  EXPECT_EQ(old.document_name(), "旧.docx");
  EXPECT_EQ(old.rule_id(), std::nullopt);
  EXPECT_EQ(old.duration_seconds(), 2.0);
  EXPECT_EQ(old.ui_rows().at(0).at("检查结果"), "不符合");
  // Opening it again changes nothing, and new rows follow the old ones.
  CheckHistoryStore again(path);
  // The old row took id 1 from the AUTOINCREMENT key, so the first new one gets 2.
  EXPECT_EQ(again.save(run("新.docx")).history_id(), 2);
}

TEST(CheckHistoryStore, SaveFillsItsDefaults) {
  testing::TempDir dir;
  CheckHistoryStore store(dir / "h.db");
  // Only the exact value 不符合 under the key 检查结果 counts. The first and last rows match; the one
  // with a trailing space and the one under another key do not, so the derived count is 2.
  const std::vector<json::Value> rows = {
      {{"检查结果", "不符合"}}, {{"检查结果", "需人工确认"}}, {{"检查结果", "通过"}},
      {{"检查结果", "不符合 "}}, {{"其他", "不符合"}},         {{"检查结果", "不符合"}}};
  struct Case {
    std::string label;
    // Changes one argument of an otherwise identical save, so each case shows the effect of that
    // argument alone.
    std::function<void(SaveArgs&)> edit;
    std::string name, type, rule_name;
    long long count;
  };
  // A given count of 0 must be kept, not taken for "not given" and replaced by 2. Blank type and
  // name fall back to the default and the file name, and U+3000, the ideographic space, counts as
  // blank. In the folder case the path ends in a slash, where `fs::path::filename()` is empty, yet
  // the name must be 卷一.
  const Case cases[] = {
      {"defaults", [](SaveArgs&) {}, "报告.docx", "文档检查", "规则A", 2},
      {"given count", [](SaveArgs& a) { a.nonconforming_count = 0; }, "报告.docx", "文档检查", "规则A", 0},
      {"empty rule name", [](SaveArgs& a) { a.rule_name = ""; }, "报告.docx", "文档检查", "未命名规则", 2},
      {"blank type", [](SaveArgs& a) { a.check_type = " \u3000"; }, "报告.docx", "文档检查", "规则A", 2},
      {"padded type", [](SaveArgs& a) { a.check_type = " 规则检查\n"; }, "报告.docx", "规则检查", "规则A", 2},
      {"blank name", [](SaveArgs& a) { a.document_name = "  "; }, "报告.docx", "文档检查", "规则A", 2},
      {"padded name", [](SaveArgs& a) { a.document_name = " 第一卷 "; }, "第一卷", "文档检查", "规则A", 2},
      {"folder path", [](SaveArgs& a) { a.document_path = "/投标/卷一/"; }, "卷一", "文档检查", "规则A", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew for each case so that no edit carries over. Unlike `run`, it leaves check_type
    // unset, which is why 文档检查 appears as the default.
    SaveArgs args{.document_path = "/投标/报告.docx", .rule_name = "规则A", .ui_rows = rows};
    c.edit(args);
    const CheckHistoryRecord saved = store.save(args);
    EXPECT_EQ(saved.document_name(), c.name);
    EXPECT_EQ(saved.check_type(), c.type);
    EXPECT_EQ(saved.rule_name(), c.rule_name);
    EXPECT_EQ(saved.nonconforming_count(), c.count);
    // The path is stored as it was given, trailing slash included, even where the document name
    // was derived from it.
    EXPECT_EQ(saved.document_path(), args.document_path.string());
  }
}

TEST(CheckHistoryStore, PayloadsAndColumnsRoundTrip) {
  testing::TempDir dir;
  const fs::path path = dir / "h.db";
  CheckHistoryStore store(path);
  json::Value result = json::Value::object();
  result["item"] = "正文字体";
  // 1 and 1.0 are equal as numbers and differ only in type. If the ratio were written as "1", it
  // would come back as an integer and the type checks below would fail.
  result["count"] = 1;
  result["ratio"] = 1.0;
  result["details"] = json::Value::array({"第3段", nullptr, true});
  SaveArgs args = run("卷.docx");
  args.raw_results = {result};
  args.ui_rows = {json::Value{{"序号", "1"}, {"检查结果", "通过"}}};
  args.rule_id = 42;
  args.duration_seconds = 3.0;
  const CheckHistoryRecord saved = store.save(args);

  // Compact, in insertion order, non-ASCII kept, integers apart from floats.
  EXPECT_EQ(scalar(path, "SELECT raw_results_json FROM check_history"),
            R"([{"item":"正文字体","count":1,"ratio":1.0,"details":["第3段",null,true]}])");
  EXPECT_EQ(scalar(path, "SELECT ui_rows_json FROM check_history"), R"([{"序号":"1","检查结果":"通过"}])");
  // Two type names run together: "real" for the duration, which stays a float although 3.0 is
  // whole, and "integer" for the rule id.
  EXPECT_EQ(scalar(path, "SELECT typeof(duration_seconds) || typeof(rule_id) FROM check_history"), "realinteger");
  EXPECT_EQ(saved.raw_results(), args.raw_results);
  EXPECT_TRUE(saved.raw_results()[0]["count"].is_number_integer());
  EXPECT_TRUE(saved.raw_results()[0]["ratio"].is_number_float());
  EXPECT_EQ(saved.ui_rows(), args.ui_rows);
  EXPECT_EQ(saved.rule_id(), 42);
  EXPECT_EQ(saved.duration_seconds(), 3.0);
  // Whole seconds with a closing Z, as in 2024-01-02T03:04:05Z; a fraction or a numeric offset
  // would not match.
  EXPECT_TRUE(regex::Regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)").contains_match(saved.created_at()))
      << saved.created_at();
  // The record returned by `save` and the one read back from the database must agree.
  EXPECT_EQ(store.get(saved.history_id()).raw_results(), saved.raw_results());
}

TEST(CheckHistoryStore, SavesInOneSecondShareTheTimeButNotTheId) {
  testing::TempDir dir;
  CheckHistoryStore store(dir / "h.db");
  // Two saves take well under a second; retry when they happen to straddle a second boundary.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const CheckHistoryRecord first = store.save(run("a.docx"));
    const CheckHistoryRecord second = store.save(run("b.docx"));
    EXPECT_NE(first.history_id(), second.history_id());
    // One pair with the same time is enough to pass. The ids are compared on each attempt, before
    // this return, so a repeated id fails even when the times differ.
    if (first.created_at() == second.created_at()) return;
  }
  FAIL() << "no two saves fell within one second";
}

TEST(CheckHistoryStore, ListSkipsADamagedRowAndGetReportsIt) {
  // Records are listed without their payloads being made into values, yet every payload that
  // would not decode into a list keeps its record out of the list.
  struct Case {
    const char* column;
    const char* text;
  };
  // In turn: a list cut off midway, an object, a string that merely looks like a list, two values
  // in a row, no text, and a list whose string holds the byte 0xff, which never occurs in valid
  // UTF-8.
  for (const Case& c : {Case{"ui_rows_json", "[{\"a\":"}, Case{"raw_results_json", "{}"},
                        Case{"raw_results_json", "\"[]\""}, Case{"ui_rows_json", "[1] [2]"},
                        Case{"ui_rows_json", ""}, Case{"raw_results_json", "[\"\xff\"]"}}) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.text);
    testing::TempDir dir;
    const fs::path path = dir / "h.db";
    CheckHistoryStore store(path);
    store.save(run("1.docx"));
    store.save(run("2.docx"));
    store.save(run("3.docx"));
    {
      auto connection = raw(path);
      // A column name cannot be a bound parameter, so it is joined into the SQL from the fixed
      // cases above; the damaged text itself is bound and arrives unchanged.
      connection.prepare("UPDATE check_history SET " + std::string(c.column) + " = ? WHERE history_id = 2")
          .bind(1, std::string_view(c.text))
          .run();
    }

    std::vector<long long> ids;
    for (const CheckHistoryRecord& record : store.list()) ids.push_back(record.history_id());
    // Newest first: record 2 is left out and its neighbours on both sides are still listed.
    EXPECT_EQ(ids, (std::vector<long long>{3, 1}));
    ASSERT_EQ(store.last_read_errors().size(), 1u);
    EXPECT_TRUE(store.last_read_errors()[0].starts_with("检查记录 2 已损坏：")) << store.last_read_errors()[0];
    // The message has to be longer than its prefix, so a reason must follow the colon; its wording
    // is left open.
    EXPECT_GT(store.last_read_errors()[0].size(), std::string("检查记录 2 已损坏：").size());
    // `get` raises the very text that `list` collected, so the two ways of meeting a damaged
    // record read the same.
    EXPECT_EQ(history_error([&] { store.get(2); }), store.last_read_errors()[0]);

    // A list that reads cleanly clears the earlier errors.
    store.delete_(2);
    // Deleting does not need a readable payload: record 2 could be removed, and 3 and 1 remain.
    EXPECT_EQ(store.list().size(), 2u);
    EXPECT_TRUE(store.last_read_errors().empty());
  }
}

TEST(CheckHistoryStore, AFinishedRunIsStoredAsItsResultsAndRows) {
  // The window writes a run's payload result by result and finding by finding; what is stored
  // must be exactly the lists of the results' and rows' values.
  using models::FindingDetail;
  using models::SourceAnchor;
  // The paragraph number serves as the page as well, so the three findings stand on pages 1, 2 and
  // 3.
  auto finding = [](std::string actual, long long paragraph, std::string excerpt) {
    return FindingDetail({.actual = std::move(actual),
                          .anchor = SourceAnchor({.kind = "body", .part_name = "word/document.xml",
                                                  .paragraph_index = paragraph}),
                          .excerpt = std::move(excerpt),
                          .page = paragraph});
  };
  std::vector<models::CheckResult> results;
  // The second excerpt looks like the JSON of an empty findings list, and the third holds quotes
  // and a backslash. Both must stay escaped text inside their strings and not disturb the
  // structure of a payload written piece by piece.
  results.push_back(models::CheckResult::for_rule({.rule_key = "body_font_enabled",
                                                   .category = "正文格式",
                                                   .item = "正文字体",
                                                   .requirement = "宋体",
                                                   .checked_count = 3,
                                                   .structured_details = {finding("仿宋", 1, "第一段"),
                                                                          finding("黑体", 2, "\"structured_details\":[]"),
                                                                          finding("楷体", 3, "引号\"与\\反斜杠")}}));
  // A result without findings, followed by one of the legacy kind that has plain detail lines
  // instead of structured ones; the writer must handle all three shapes in a row.
  results.push_back(models::CheckResult::for_rule(
      {.rule_key = "body_size_enabled", .category = "正文格式", .item = "正文字号", .requirement = "四号", .checked_count = 2}));
  results.push_back(models::CheckResult{.category = "旧记录", .item = "旧项", .details = {"第1页"}, .legacy_result = true});
  const check_service::CheckRunResult outcome(results, check_service::build_ui_rows(results), 10.0, 12.5);

  SaveArgs args = run("卷.docx");
  // Removes the `[{}]` that `run` put in, as the payload now comes as finished JSON text from
  // `write_history_payload`.
  args.raw_results.clear();
  check_service::write_history_payload(outcome, args);
  json::Value stored_results = json::Value::array();
  for (const auto& result : results) stored_results.push_back(result.to_dict());
  // Fatal on failure, because the next lines dereference both optionals.
  ASSERT_TRUE(args.raw_results_json && args.ui_rows_json);
  // Compared as text, so key order, spacing and number format must match too, not just the decoded
  // values.
  EXPECT_EQ(*args.raw_results_json, json::dumps_compact(stored_results));
  EXPECT_EQ(*args.ui_rows_json, json::dumps_compact(json::Value(outcome.ui_rows())));
  // The count goes by result rows, not by findings: the font result has three findings and adds
  // only one.
  EXPECT_EQ(args.nonconforming_count, 1);

  testing::TempDir dir;
  CheckHistoryStore store(dir / "h.db");
  // `add` returns just the new id, where `save` returns the whole record; the record is fetched
  // separately here.
  const long long id = store.add(args);
  const CheckHistoryRecord record = store.get(id);
  EXPECT_EQ(json::Value(record.raw_results()), stored_results);
  EXPECT_EQ(record.ui_rows(), outcome.ui_rows());
  EXPECT_EQ(record.nonconforming_count(), 1);
  // Copies share what was made of the payload, whichever asks first.
  const CheckHistoryRecord copy = record;
  // Addresses are compared, not contents: both copies must hand out the same decoded object.
  EXPECT_EQ(&copy.ui_rows(), &record.ui_rows());

  // A listed record reads its payload from the store when asked; gone by then, it says so.
  std::vector<CheckHistoryRecord> listed = store.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].nonconforming_count(), 1);
  EXPECT_EQ(listed[0].ui_rows(), outcome.ui_rows());
  EXPECT_EQ(json::Value(listed[0].raw_results()), stored_results);
  // Listed again to get records whose payload has not been asked for yet. Once the row is deleted,
  // such a record has nothing left to read, and the request raises the same message as an unknown
  // id.
  listed = store.list();
  store.delete_(id);
  EXPECT_EQ(history_error([&] { (void)listed[0].raw_results(); }), "未找到检查记录ID：" + std::to_string(id) + "。");
}

TEST(CheckHistoryStore, DeleteOneManyAndAll) {
  testing::TempDir dir;
  const fs::path path = dir / "h.db";
  CheckHistoryStore store(path);
  for (int i = 1; i <= 5; ++i) store.save(run(std::to_string(i) + ".docx"));

  // An unknown id is an error for `delete_` as for `get`, and the five records stay untouched.
  EXPECT_EQ(history_error([&] { store.delete_(99); }), "未找到检查记录ID：99。");
  EXPECT_EQ(history_error([&] { store.get(99); }), "未找到检查记录ID：99。");
  EXPECT_EQ(store.list().size(), 5u);
  store.delete_(1);
  EXPECT_EQ(history_error([&] { store.get(1); }), "未找到检查记录ID：1。");
  EXPECT_EQ(history_error([&] { store.delete_(1); }), "未找到检查记录ID：1。");

  // The return value counts rows removed, not ids given: {3, 3, 4} removes two. Ids already gone
  // are passed over, so the next call returns 0 where `delete_` would raise an error.
  EXPECT_EQ(store.delete_many(std::vector<long long>{3, 3, 4}), 2);
  EXPECT_EQ(store.delete_many(std::vector<long long>{3, 4, 1}), 0);
  // Ids as text: a non-number is a value error and removes nothing.
  EXPECT_THROW(store.delete_many(std::vector<std::string>{"2", "x"}), errors::ValueError);
  // Records 2 and 5 are left. "2" was a valid id in the rejected list, and its record is still
  // there, so one bad id stops the whole call.
  EXPECT_EQ(store.list().size(), 2u);
  // Surrounding spaces and the full-width digit are both accepted. The two texts name the same
  // record, so one row is removed.
  EXPECT_EQ(store.delete_many(std::vector<std::string>{" 2 ", "２"}), 1);

  // No ids: 0, and the database is not even opened.
  fs::remove(path);
  EXPECT_EQ(store.delete_many(std::vector<long long>{}), 0);
  // Opening the store would have created the file again, so its absence shows that the empty list
  // returned early.
  EXPECT_FALSE(fs::exists(path));

  // A new file at the same path, where ids start from 1 again. The three saves use up 1 to 3, and
  // after `clear` the next id is 4.
  CheckHistoryStore fresh(path);
  for (int i = 0; i < 3; ++i) fresh.save(run("x.docx"));
  EXPECT_EQ(fresh.clear(), 3);
  EXPECT_EQ(fresh.clear(), 0);
  EXPECT_TRUE(fresh.list().empty());
  // Ids are never reused.
  EXPECT_EQ(fresh.save(run("y.docx")).history_id(), 4);
}

// The reports exported are counted apart from the records: deleting a record keeps the count,
// emptying the history starts it again.
TEST(CheckHistoryStore, CountsTheReportsExported) {
  testing::TempDir dir;
  CheckHistoryStore store(dir / "h.db");
  EXPECT_EQ(store.report_export_count(), 0);
  const long long id = store.save(run("a.docx")).history_id();
  // Neither report file exists: the count follows the calls, not what is on the disk.
  store.record_report_export(dir / "一.xlsx");
  store.record_report_export(dir / "二.xlsx");
  EXPECT_EQ(store.report_export_count(), 2);
  store.delete_(id);
  // Read through a second store on the same path, which shows that the count lives in the database
  // and not in the store object.
  EXPECT_EQ(CheckHistoryStore(dir / "h.db").report_export_count(), 2);
  store.save(run("b.docx"));
  store.clear();
  EXPECT_EQ(store.report_export_count(), 0);
}

TEST(CheckHistoryStore, EveryOperationNamesItsFailure) {
  testing::TempDir dir;
  // A folder that cannot be made: its parent is a file.
  std::ofstream(dir / "file") << "x";
  const fs::path blocked = dir / "file" / "h.db";
  // Here the constructor itself raises the error. Damaged, locked and read-only databases, tested
  // below, let the store open with a notice or without one.
  EXPECT_TRUE(history_error([&] { CheckHistoryStore store(blocked); })
                  .starts_with("检查记录库初始化失败：" + blocked.string() + "。详情："));

  // A duration that is not a number stores nothing.
  {
    CheckHistoryStore store(dir / "nan.db");
    SaveArgs args = run("a.docx");
    // SQLite turns a bound NaN into NULL, so such a duration could not be read back as a number;
    // the save has to fail and leave no row.
    args.duration_seconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(history_error([&] { store.save(args); }).starts_with("保存检查记录失败："));
    EXPECT_TRUE(store.list().empty());
  }

  // A file that is no database.
  const fs::path path = dir / "h.db";
  // Opened and used while the file is still sound. The content is replaced only afterwards, so the
  // damage meets the single operations and not the constructor.
  CheckHistoryStore store(path);
  store.save(run("a.docx"));
  std::ofstream(path, std::ios::trunc | std::ios::binary) << std::string(4096, 'z');
  // All six run against the same store and the same ruined file, so none of them may repair or
  // replace it. Each message is its own prefix followed by the shared reason, compared in full.
  const std::pair<std::string, std::function<void()>> operations[] = {
      {"保存检查记录失败：", [&] { store.save(run("b.docx")); }},
      {"读取检查记录失败：", [&] { store.list(); }},
      {"读取检查记录失败：", [&] { store.get(1); }},
      {"删除检查记录失败：", [&] { store.delete_(1); }},
      {"批量删除检查记录失败：", [&] { store.delete_many(std::vector<long long>{1}); }},
      {"清空检查记录失败：", [&] { store.clear(); }},
  };
  for (const auto& [prefix, call] : operations) {
    const std::string message = history_error(call);
    EXPECT_EQ(message, prefix + std::string(check_history_store::DAMAGED_REASON));
  }
}

// A database SQLite cannot read does not stop the program: it is kept beside the new, empty one
// under a name of its own, and the notice says where.
TEST(CheckHistoryStore, ADamagedDatabaseIsKeptAndANewOneStarted) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  };
  // Content that is no database at all, a real database cut to a third of its length, and one cut
  // to 100 bytes, exactly the size of SQLite's file header.
  const Case cases[] = {
      {"random bytes", [](const fs::path& db) { testing::write_file(db, std::string(8192, '\x5a')); }},
      {"cut short", [](const fs::path& db) { fs::resize_file(db, fs::file_size(db) / 3); }},
      {"a header only", [](const fs::path& db) { fs::resize_file(db, 100); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path path = dir / "history" / "vlm_check_history.db";
    {
      CheckHistoryStore store(path);
      SaveArgs big = run("a.docx");
      // Five payloads of about 200 KB make a file of roughly 1 MB, so cutting it to a third takes
      // away pages that hold data.
      big.raw_results_json = "[\"" + std::string(200000, 'x') + "\"]";
      for (int i = 0; i < 5; ++i) store.add(big);
    }
    c.damage(path);
    // Read after the damage and before the store opens, to prove below that the file set aside is
    // the damaged one, byte for byte.
    const std::string damaged = testing::read_file(path);

    CheckHistoryStore store(path);
    ASSERT_TRUE(store.kept_damaged());
    const fs::path kept = *store.kept_damaged();
    EXPECT_EQ(kept.parent_path(), path.parent_path());
    // The name carries a UTC time to the second, such as
    // vlm_check_history.damaged-20240102T030405Z.db, and the file stays in the database's own
    // folder.
    EXPECT_TRUE(regex::Regex(R"(vlm_check_history\.damaged-\d{8}T\d{6}Z\.db)").fullmatch(kept.filename().string()))
        << kept;
    EXPECT_EQ(testing::read_file(kept), damaged);
    EXPECT_EQ(store.startup_notice(), "检查记录库已损坏，无法读取。原文件已保留为：" + kept.string() +
                                          "\n已新建空的检查记录库，之前的检查记录不再显示。");
    EXPECT_TRUE(store.list().empty());
    EXPECT_EQ(store.save(run("b.docx")).document_name(), "b.docx");
    // The next start finds a sound database and says nothing.
    CheckHistoryStore next(path);
    EXPECT_EQ(next.startup_notice(), "");
    EXPECT_EQ(next.list().size(), 1u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) names.push_back(entry.path().filename());
    // Exactly one file was set aside: the second start has not moved the new database away as
    // well.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("damaged") != std::string::npos; }), 1);
  }
}

// Something other than a file where the database belongs (here a folder with a file in it) is
// kept aside whole under the dated name, and a new history is started.
TEST(CheckHistoryStore, AFolderInThePlaceOfTheDatabaseIsKeptAsideAndANewOneStarted) {
  testing::TempDir dir;
  const fs::path path = dir / "history" / "vlm_check_history.db";
  // Makes the database path itself a folder. The note inside must turn up under the kept name,
  // which shows that the folder was moved with its contents.
  fs::create_directories(path);
  testing::write_file(path / "note.txt", "x");
  CheckHistoryStore store(path);
  ASSERT_TRUE(store.kept_damaged());
  EXPECT_TRUE(fs::is_regular_file(*store.kept_damaged() / "note.txt"));
  EXPECT_EQ(store.startup_notice(), "检查记录库已损坏，无法读取。原文件已保留为：" + store.kept_damaged()->string() +
                                        "\n已新建空的检查记录库，之前的检查记录不再显示。");
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(store.save(run("a.docx")).document_name(), "a.docx");
}

// A write transaction of another program under way: the store opens as usual and lists what is
// stored; a save says the run was not recorded.
TEST(CheckHistoryStore, AWriteUnderWayElsewhereLeavesReadingAlone) {
  testing::TempDir dir;
  const fs::path path = dir / "h.db";
  { CheckHistoryStore(path).save(run("a.docx")); }
  auto holder = raw(path);
  // IMMEDIATE takes the write lock at once but still admits readers. The deletion is not
  // committed, so the store goes on seeing the one record while its own write is turned away.
  holder.exec("BEGIN IMMEDIATE");
  holder.exec("DELETE FROM check_history");
  CheckHistoryStore store(path);
  EXPECT_EQ(store.startup_notice(), "");
  EXPECT_EQ(store.list().size(), 1u);
  EXPECT_EQ(history_error([&] { store.add(run("b.docx")); }),
            "保存检查记录失败：" + std::string(check_history_store::LOCKED_REASON));
  holder.exec("ROLLBACK");
}

// A database another program holds locked lets the program start at once; saving says that the
// run was not recorded, and once the lock is gone the history works again.
TEST(CheckHistoryStore, ALockedDatabaseLetsTheProgramRunAndSaysRunsAreNotRecorded) {
  testing::TempDir dir;
  const fs::path path = dir / "h.db";
  { CheckHistoryStore(path).save(run("a.docx")); }
  // The first round uses a history that already holds a record, the second a file that the other
  // connection is only just creating and in which the store's table does not exist yet.
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "a database made by the other program" : "an existing history");
    const fs::path db = fresh ? dir / "new.db" : path;
    auto holder = raw(db);
    // In SQLite's rollback journal mode, EXCLUSIVE shuts out readers too, so the store cannot even
    // look at the tables while it opens.
    holder.exec("BEGIN EXCLUSIVE");
    if (fresh) holder.exec("CREATE TABLE other (x)");
    CheckHistoryStore store(db);
    EXPECT_EQ(store.startup_notice(), std::string(check_history_store::LOCKED_NOTICE));
    // A locked file must not be taken for a damaged one: moving it aside would pull it from under
    // the program that is using it.
    EXPECT_FALSE(store.kept_damaged());
    EXPECT_EQ(history_error([&] { store.add(run("b.docx")); }),
              "保存检查记录失败：" + std::string(check_history_store::LOCKED_REASON));
    holder.exec("COMMIT");
    // The store object made during the lock is used again without being reopened. In the second
    // round this save also needs the table that could not be made at the start.
    store.add(run("c.docx"));
    EXPECT_EQ(store.list().front().document_name(), "c.docx");
    // The refused b.docx is not queued and saved later: the existing history holds a and c, the
    // new one only c.
    EXPECT_EQ(store.list().size(), fresh ? 1u : 2u);
  }
}

}  // namespace
}  // namespace tessaly

namespace tessaly {

// A database that cannot be written here does not stop the store: at the start it says so with
// the reason, and each save fails with that reason in Chinese.
TEST(CheckHistoryStore, ADatabaseThatCannotBeWrittenIsToldWithItsReason) {
  // The cases mount and fill disks, which is done only within private mounts. Anywhere else the
  // test is handed to the helper and this run goes no further.
  if (!testing::in_private_mounts()) return testing::expect_passes_in_private_mounts();
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& folder)> make;  // the database's path
    // Whether the constructor already knows that nothing can be written, or the first save is what
    // finds out.
    bool told_at_start;
    const char* reason;
  };
  // With no database yet, the store must create one and meets the read-only disk at once. In the
  // other two cases the database is there and opens normally, so the start is silent and only the
  // save fails.
  const std::vector<Case> cases = {
      {"a read-only disk, no database yet",
       [](const fs::path& folder) {
         fs::create_directories(folder);
         // The folder has to exist before this call; afterwards nothing can be created in it.
         testing::make_read_only(folder);
         return folder / "vlm_check_history.db";
       },
       true, "磁盘为只读"},
      {"a read-only disk under a database",
       [](const fs::path& folder) {
         check_history_store::CheckHistoryStore{folder / "vlm_check_history.db"};
         testing::make_read_only(folder);
         return folder / "vlm_check_history.db";
       },
       false, "磁盘为只读"},
      {"a full disk under a database",
       [](const fs::path& folder) {
         // The order matters: the database is created while the small disk still has room, and the
         // rest is filled only then.
         testing::mount_small_disk(folder, 256);
         check_history_store::CheckHistoryStore{folder / "vlm_check_history.db"};
         testing::fill_disk(folder);
         return folder / "vlm_check_history.db";
       },
       false, "磁盘空间不足"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, 记录1 to 记录3, so that the mount of one does not cover that
    // of another.
    const fs::path database = c.make(dir / ("记录" + std::to_string(++n)));
    check_history_store::CheckHistoryStore store(database);
    EXPECT_EQ(store.unwritable_at_start(), c.told_at_start);
    if (c.told_at_start) {
      EXPECT_NE(store.startup_notice().find(c.reason), std::string::npos) << store.startup_notice();
      EXPECT_NE(store.startup_notice().find("不会记入历史记录"), std::string::npos) << store.startup_notice();
    } else {
      EXPECT_EQ(store.startup_notice(), "");
    }
    check_history_store::SaveArgs args;
    args.document_path = dir / "标书.docx";
    // With 4096 characters the row is larger than one page of SQLite's default size, so the save
    // needs additional space, which the full disk cannot give.
    args.ui_rows = {json::Value{{"检查结果", std::string(4096, 'x')}}};
    try {
      store.add(args);
      ADD_FAILURE() << "saved";
    } catch (const check_history_store::CheckHistoryError& error) {
      // The message must name both the operation that failed and the reason, so the user learns
      // that the run was not recorded and why.
      EXPECT_NE(std::string(error.what()).find(std::string("保存检查记录失败：")), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

}  // namespace tessaly
