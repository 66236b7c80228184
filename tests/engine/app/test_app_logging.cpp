/*
 * Checks the log through the files it leaves on disk: entries go in through
 * ApplicationLogger::write, and the tests read the lines back and parse them as JSON. Tests of
 * single fields share write_one, which uses a new directory for its one entry, while the rotation
 * and concurrency tests look at whole files and their numbered backups. The time zone and
 * LOCALAPPDATA belong to the whole process, so the tests that change them put the earlier value
 * back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"
#include "support/docx_builder.h"

namespace tessaly {

namespace fs = std::filesystem;
using namespace app_logging;
using V = json::Value;  // its parser is strict: NaN and anything else that is not JSON fail

namespace {

// Binary mode keeps a '\r' that was written. A final newline adds no empty line, and a file that
// can't be opened gives an empty list.
std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The single entry of a fresh log with the given fields.
V write_one(const LogEntry& entry) {
  testing::TempDir dir;
  ApplicationLogger logger(dir / "application.log");
  logger.write(entry);
  auto lines = read_lines(logger.path());
  // ASSERT_EQ can't be used in a function that returns a value. If nothing was written, at(0)
  // below throws and ends the test.
  EXPECT_EQ(lines.size(), 1u);
  return V::parse(lines.at(0));
}

// Puts the same text in both fields, so one case checks the masking of the error and of the trace.
LogEntry entry_with_error(const std::string& error) {
  LogEntry entry{.module = "check", .operation = "run", .success = false};
  entry.error = error;
  entry.traceback_text = error;
  return entry;
}

// Restores TZ after a test that changes it.
class TimeZone {
 public:
  TimeZone() {
    const char* old = std::getenv("TZ");
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    if (old) saved_ = old;
    had_ = old != nullptr;
  }
  // A destructor also runs when the test is left early by an exception, so later tests don't
  // inherit the changed zone. An unset TZ and an empty one mean different things, hence had_.
  ~TimeZone() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    // localtime_r need not look at TZ again by itself; tzset makes the C library take up the
    // restored value.
    tzset();
  }
  void set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace

TEST(ApplicationLogger, WritesOneSortedJsonLinePerEntry) {
  testing::TempDir dir;
  const fs::path path = dir / "nested" / "logs" / "application.log";  // folders are created
  ApplicationLogger logger(path);
  logger.write({.module = "cleanup",
                .operation = "remove_comments",
                .file = fs::path("/home/张三/投标/技术标.docx"),  // a path or a text
                .duration_ms = 1234.99,
                .success = true,
                .error = "第一行\n第二行\t\"引号\"\x01",
                .traceback_text = "Traceback:\n  frame one\n  frame two",
                .details = V::parse(R"({"zeta": 1, "alpha": {"y": [2, {"b": 1, "a": "中文"}], "x": null}, "Beta": 1.5})"),
                .level = "warning"});
  logger.write({.module = "startup", .operation = "launch_failed", .success = false});

  const std::string content = testing::read_file(path);
  // Line ends are a bare "\n".
  EXPECT_EQ(content.find('\r'), std::string::npos);
  auto lines = read_lines(path);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(content.back(), '\n');

  // Everything but the time is fixed: keys sorted at every level, ", " and ": ", non-ASCII kept,
  // control characters escaped so that the entry stays on one line.
  const std::string time = V::parse(lines[0])["time"].get<std::string>();
  // Keys sort by byte value, so "Beta" comes before "alpha". The duration 1234.99 is cut to 1234,
  // "warning" is stored in upper case and the path shrinks to its last part. In these raw strings
  // \n is a backslash and an n, as in the file. The time is taken from the line itself, since it
  // can't be known beforehand.
  EXPECT_EQ(lines[0],
            R"({"details": {"Beta": 1.5, "alpha": {"x": null, "y": [2, {"a": "中文", "b": 1}]}, "zeta": 1}, )"
            R"("duration_ms": 1234, "error": "第一行\n第二行\t\"引号\"\u0001", "file": "技术标.docx", )"
            R"("level": "WARNING", "module": "cleanup", "operation": "remove_comments", "success": true, )"
            R"("time": ")" + time + R"(", "traceback": "Traceback:\n  frame one\n  frame two"})");
  const std::string time2 = V::parse(lines[1])["time"].get<std::string>();
  // Only three fields were set, so this line pins the defaults: the other keys are still written,
  // with empty texts, an empty object, 0 and INFO.
  EXPECT_EQ(lines[1], R"({"details": {}, "duration_ms": 0, "error": "", "file": "", "level": "INFO", )"
                      R"("module": "startup", "operation": "launch_failed", "success": false, "time": ")" +
                          time2 + R"(", "traceback": ""})");

  // Local time with milliseconds and a numeric offset: 2024-05-06T07:08:09.123+08:00.
  for (const std::string& t : {time, time2}) {
    // 29 is 10 for the date, 1 for the T, 12 for the time with milliseconds and 6 for the offset.
    ASSERT_EQ(t.size(), 29u) << t;
    EXPECT_EQ(t[10], 'T');
    EXPECT_EQ(t[19], '.');
    EXPECT_TRUE(t[23] == '+' || t[23] == '-') << t;
    EXPECT_EQ(t[26], ':');
  }
}

TEST(ApplicationLogger, TimeCarriesTheLocalOffsetNeverZ) {
  TimeZone zone;
  // POSIX zone strings count west of Greenwich as positive, so the signs are reversed: "CST-8" is
  // written as +08:00 and "NST+3:30" as -03:30.
  struct Case {
    const char* tz;
    const char* suffix;
  } cases[] = {{"UTC0", "+00:00"}, {"CST-8", "+08:00"}, {"NST+3:30", "-03:30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    zone.set(c.tz);
    const std::string before = local_timestamp();
    // The offset starts at index 23, after 10 characters of date, the T and 12 of time.
    EXPECT_EQ(before.substr(23), c.suffix);
    // The written hour is the local one: compare with the C library's view of now.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    // A second stamp is taken because midnight may pass between the calls; the date in the middle
    // must then match one of the two.
    const std::string after = local_timestamp();
    EXPECT_TRUE(before.substr(0, 10) == date || after.substr(0, 10) == date) << before << " " << date;
  }
}

// Letter case is ignored and an empty level means INFO, but nothing else is forgiven: "debug " is
// not trimmed and "WARN" is not taken for WARNING.
TEST(ApplicationLogger, LevelsAreUpperCasedAndUnknownOnesRejected) {
  struct Case {
    std::string given;
    std::string stored;  // empty: rejected
  } cases[] = {
      {"info", "INFO"},   {"", "INFO"},         {"Debug", "DEBUG"}, {"warning", "WARNING"},
      {"ERROR", "ERROR"}, {"critical", "CRITICAL"}, {"verbose", ""},  {"debug ", ""},
      {"WARN", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    testing::TempDir dir;
    ApplicationLogger logger(dir / "logs" / "application.log");
    LogEntry entry{.module = "check", .operation = "run", .success = true};
    entry.level = c.given;
    if (c.stored.empty()) {
      // Caught by hand instead of with EXPECT_THROW, because the message must also repeat the
      // level as it was given.
      try {
        logger.write(entry);
        ADD_FAILURE() << "accepted";
      } catch (const errors::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "无效日志等级：" + c.given);
      }
      // A refused level must leave no log behind, not even an empty one.
      EXPECT_FALSE(fs::exists(logger.path()));
    } else {
      logger.write(entry);
      EXPECT_EQ(V::parse(read_lines(logger.path()).at(0))["level"], c.stored);
    }
  }
}

// Keys match whatever their letter case and also inside longer names, as in "user_password_hash".
// The whole value is replaced, be it an object, a list, a number or null. Similar names such as
// "paragraphs" and "word_count" stay readable, and so does the text "password" as a list element,
// since only keys count. Details given as null are stored as an empty object.
TEST(ApplicationLogger, MasksDetailsUnderSecretAndTextKeys) {
  struct Case {
    std::string details;
    std::string stored;
  } cases[] = {
      {R"({"Password": "p", "access_token": "t", "user_password_hash": "h", "paragraph_text": "正文"})",
       R"({"Password": "[已脱敏]", "access_token": "[已脱敏]", "paragraph_text": "[已脱敏]", "user_password_hash": "[已脱敏]"})"},
      {R"({"API_Token": {"a": 1}, "Client_SECRET": [1, 2], "private_key_file": null, "body_text_preview": 3})",
       R"({"API_Token": "[已脱敏]", "Client_SECRET": "[已脱敏]", "body_text_preview": "[已脱敏]", "private_key_file": "[已脱敏]"})"},
      {R"({"document_text": "x", "WORD_TEXT": "y", "paragraphs": 3, "word_count": 10})",
       R"({"WORD_TEXT": "[已脱敏]", "document_text": "[已脱敏]", "paragraphs": 3, "word_count": 10})"},
      // Lists are kept; objects inside them are masked by their own keys.
      {R"({"actions": [{"id": "a", "token": "t"}, "password", [{"secret": 1}]]})",
       R"({"actions": [{"id": "a", "token": "[已脱敏]"}, "password", [{"secret": "[已脱敏]"}]]})"},
      {R"({"outer": {"inner": {"Password": "p", "size": 1}}})",
       R"({"outer": {"inner": {"Password": "[已脱敏]", "size": 1}}})"},
      // Details values are not path-masked; only error and trace texts are.
      {R"({"source": "C:\\Users\\bob\\a.docx", "pages": [1, 2], "ok": true})",
       R"({"ok": true, "pages": [1, 2], "source": "C:\\Users\\bob\\a.docx"})"},
      {"null", "{}"},
      {"{}", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.details);
    auto line = write_one({.module = "m", .operation = "o", .success = true, .details = V::parse(c.details)});
    EXPECT_EQ(line["details"], V::parse(c.stored));  // ordered: key order is compared too
  }
}

// A path may contain spaces, so the mask runs on to the end of the line or to a double quote and
// takes any words in between: "see ~/投标/a.docx now" becomes "see [本地路径]". A single quote or a
// closing bracket doesn't end it and is swallowed too. The line break itself, "\r\n" included, is
// kept.
TEST(ApplicationLogger, MasksLocalPathsInErrorAndTrace) {
  const std::string P = "[本地路径]";
  struct Case {
    std::string given;
    std::string stored;
  } cases[] = {
      {"无法打开 C:\\Users\\张三\\标书.docx 因为被占用\n下一行", "无法打开 " + P + "\n下一行"},
      {"copy failed: d:\\work\\a b.docx", "copy failed: " + P},
      {"share \\\\server\\bids\\x.docx\r\nend", "share " + P + "\r\nend"},
      {"C:/Users/bob/a.docx stays", "C:/Users/bob/a.docx stays"},
      {"C:\\", "C:\\"},  // a drive alone names no folder
      {"Traceback (most recent call last):\n  File \"C:\\app\\check.py\", line 3, in run\n"
       "  File \"/home/bob/app/x.py\", line 9, in f\nOSError: bad",
       "Traceback (most recent call last):\n  File \"" + P + "\", line 3, in run\n  File \"" + P +
           "\", line 9, in f\nOSError: bad"},
      // POSIX forms on this platform.
      {"无法打开/home/bob/投标/a.docx", "无法打开" + P},
      {"filesystem error: cannot create directories: Permission denied [/home/bob/x]",
       "filesystem error: cannot create directories: Permission denied [" + P},
      {"No such file: '/tmp/bob/a.docx'", "No such file: '" + P},
      {"see ~/投标/a.docx now", "see " + P},
      {"path=/srv/data/bob", "path=" + P},
      // Not paths: URLs, words, ratios, markup, relative paths.
      {"GET https://update.example.com/api/client/update failed",
       "GET https://update.example.com/api/client/update failed"},
      {"and/or 1/2 </w:p> ./rel/a ../b a / b", "and/or 1/2 </w:p> ./rel/a ../b a / b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto line = write_one(entry_with_error(c.given));
    EXPECT_EQ(line["error"], c.stored);
    EXPECT_EQ(line["traceback"], c.stored);
  }
}

// Both kinds of slash separate folders, outer spaces are dropped and a trailing slash is ignored,
// so "/home/bob/folder/" gives "folder". Durations are cut toward zero: -3.7 becomes -3, where
// rounding down would give -4.
TEST(ApplicationLogger, StoresBaseNameAndTruncatedDuration) {
  struct Case {
    std::optional<std::string> file;
    double duration_ms;
    std::string stored_file;
    long long stored_duration;
  } cases[] = {
      {"/home/bob/投标/技术标.docx", 12.9, "技术标.docx", 12},
      {"C:\\Users\\bob\\a.docx", -3.7, "a.docx", -3},
      {"  a.docx  ", 0.0, "a.docx", 0},
      {"/home/bob/folder/", 1e6, "folder", 1000000},
      {"   ", 5, "", 5},
      {"", 5, "", 5},
      {std::nullopt, 5, "", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("<none>"));
    auto line = write_one({.module = "m", .operation = "o", .file = c.file, .duration_ms = c.duration_ms,
                           .success = true});
    EXPECT_EQ(line["file"], c.stored_file);
    EXPECT_EQ(line["duration_ms"].get<long long>(), c.stored_duration);
    // The number must be stored as an integer, not as a float such as 12.0.
    EXPECT_TRUE(line["duration_ms"].is_number_integer());
  }
}

// Details must be an object, and JSON has no form for NaN or infinity at any depth. Such values in
// details raise TypeError, while an infinite duration raises ValueError.
TEST(ApplicationLogger, RejectsUnwritableValuesBeforeWriting) {
  struct Case {
    std::string name;
    LogEntry entry;
    std::string error_type;
  } cases[] = {
      {"details list", {.module = "m", .operation = "o", .success = true, .details = V::array({1})}, "TypeError"},
      {"details text", {.module = "m", .operation = "o", .success = true, .details = "x"}, "TypeError"},
      {"NaN in details",
       {.module = "m", .operation = "o", .success = true, .details = V{{"a", {{"b", std::nan("")}}}}},
       "TypeError"},
      {"infinite in a list", {.module = "m", .operation = "o", .success = true, .details = V{{"a", {HUGE_VAL}}}},
       "TypeError"},
      {"infinite duration", {.module = "m", .operation = "o", .duration_ms = HUGE_VAL, .success = true},
       "ValueError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ApplicationLogger logger(dir / "application.log");
    // Earlier content makes a truncated file or a half-written line visible in the comparison
    // below.
    testing::write_file(logger.path(), "kept\n");
    try {
      logger.write(c.entry);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(errors::type_name_of(e), c.error_type) << e.what();
    }
    EXPECT_EQ(testing::read_file(logger.path()), "kept\n");
    // Nothing is created either.
    EXPECT_ANY_THROW(ApplicationLogger(dir / "new" / "application.log").write(c.entry));
    EXPECT_FALSE(fs::exists(dir / "new"));
  }
}

// Limits out of range are raised to the smallest allowed value instead of being refused: 0 bytes
// becomes 1 and -3 backups becomes 0.
TEST(ApplicationLogger, ConstructorLimitsAndDefaultPath) {
  struct Case {
    LogRotation given;
    std::int64_t max_bytes;
    int backup_count;
  } cases[] = {
      {{}, 2097152, 5}, {{.max_bytes = 0, .backup_count = -3}, 1, 0}, {{.max_bytes = -5, .backup_count = 0}, 1, 0},
      {{.max_bytes = 100, .backup_count = 9}, 100, 9},
  };
  for (const auto& c : cases) {
    // Nothing is written through this logger, so the folder /x need not exist.
    ApplicationLogger logger(fs::path("/x/application.log"), c.given);
    EXPECT_EQ(logger.max_bytes(), c.max_bytes);
    EXPECT_EQ(logger.backup_count(), c.backup_count);
  }

  const char* old = std::getenv("LOCALAPPDATA");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("LOCALAPPDATA", "/loc", 1);
  EXPECT_EQ(default_log_path(), fs::path("/loc/Velmora/Ordwyn/logs/application.log"));
  EXPECT_EQ(ApplicationLogger().path(), default_log_path());
  // Puts back the earlier value, or removes the variable if there was none, so that later tests
  // see the same default path.
  if (saved)
    setenv("LOCALAPPDATA", saved->c_str(), 1);
  else
    unsetenv("LOCALAPPDATA");
}

// The new entry counts toward the limit: a log of limit - entry_bytes ends at exactly the limit
// and stays, while one byte more moves it to ".1" first. With a gap, as in {2, 3} and three
// backups, old 3 is dropped, 2 becomes 3 and the log becomes 1, leaving {1, 3}.
TEST(ApplicationLogger, RotatesBeforeAnEntryThatWouldPassTheLimit) {
  const LogEntry entry{.module = "check", .operation = "run", .file = "a.docx", .success = true};
  // Every entry with these fields has the same length (the time has a fixed width).
  std::uintmax_t entry_bytes = 0;
  {
    // Measures the length with a real write, so the boundary cases stay exact when the entry
    // format changes.
    testing::TempDir probe;
    ApplicationLogger(probe / "application.log").write(entry);
    entry_bytes = fs::file_size(probe / "application.log");
  }
  const std::int64_t limit = 2097152;

  struct Case {
    std::string name;
    std::int64_t max_bytes;
    int backup_count;
    std::optional<std::int64_t> log_size;  // nullopt: no log yet
    std::vector<int> existing;             // numbered files present before
    bool rotates;
    std::vector<int> expected;  // numbered files after; n holds what was n-1 (1 holds the old log)
  } cases[] = {
      {"exactly the limit", limit, 5, limit - static_cast<std::int64_t>(entry_bytes), {1, 2, 3, 4, 5}, false,
       {1, 2, 3, 4, 5}},
      {"one byte over", limit, 5, limit - static_cast<std::int64_t>(entry_bytes) + 1, {1, 2, 3, 4, 5}, true,
       {1, 2, 3, 4, 5}},
      {"first rotation", limit, 5, limit, {}, true, {1}},
      {"gap in the numbers", 1000, 3, 1000, {2, 3}, true, {1, 3}},
      {"no backups: the log starts anew", 1000, 0, 1000, {}, true, {}},
      {"an entry larger than the limit rotates and is written whole", 10, 2, 5, {1}, true, {1, 2}},
      {"an entry larger than the limit into no log", 10, 2, std::nullopt, {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path path = dir / "application.log";
    auto numbered = [&](int n) { return fs::path(path.string() + "." + std::to_string(n)); };
    // The text is log_size bytes long in all: one fewer 'x', then the newline.
    const std::string old_log = c.log_size ? std::string(static_cast<std::size_t>(*c.log_size - 1), 'x') + "\n" : "";
    if (c.log_size) testing::write_file(path, old_log);
    // Each backup names its original number in its content, so the checks below can tell where a
    // file was moved from.
    for (int n : c.existing) testing::write_file(numbered(n), "old" + std::to_string(n) + "\n");

    ApplicationLogger logger(path, {.max_bytes = c.max_bytes, .backup_count = c.backup_count});
    logger.write(entry);

    const std::string content = testing::read_file(path);
    // After a rotation the log holds the new entry alone; otherwise the entry is appended to the
    // old content.
    EXPECT_EQ(content.size(), c.rotates ? entry_bytes : old_log.size() + entry_bytes);
    EXPECT_EQ(content.substr(0, content.size() - entry_bytes), c.rotates ? "" : old_log);
    // Goes one past the largest backup count used here, 5, to catch a backup that should have been
    // dropped.
    for (int n = 1; n <= 6; ++n) {
      const bool expected = std::find(c.expected.begin(), c.expected.end(), n) != c.expected.end();
      EXPECT_EQ(fs::exists(numbered(n)), expected) << n;
      if (!expected) continue;
      std::string want;
      // Without a rotation the backups keep their own content. With one, ".1" is the former log
      // and ".n" the former ".n-1", so ".3" then holds "old2".
      if (!c.rotates)
        want = "old" + std::to_string(n) + "\n";
      else if (n == 1)
        want = old_log;
      else
        want = "old" + std::to_string(n - 1) + "\n";
      EXPECT_EQ(testing::read_file(numbered(n)), want) << n;
    }
  }
}

// An entry is longer than the 10 bytes allowed, so the second write moves the first to ".1" and
// both kinds of file exist.
TEST(ApplicationLogger, LogAndRotatedFilesAreOwnerOnly) {
  testing::TempDir dir;
  ApplicationLogger logger(dir / "application.log", {.max_bytes = 10, .backup_count = 2});
  logger.write({.module = "m", .operation = "o", .success = true});
  logger.write({.module = "m", .operation = "o", .success = true});
  for (const fs::path& file : {dir / "application.log", dir / "application.log.1"}) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    // st_mode also carries the file type; the mask leaves only the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
}

TEST(ApplicationLogger, ConcurrentWritersLoseNoLineAndRotateOnWholeLines) {
  testing::TempDir dir;
  const fs::path path = dir / "application.log";
  const int threads = 4;
  // 4 × 250 makes 1000 entries. The backup count below is also 1000, so even a rotation at every
  // entry would drop no file and each line can still be found.
  const int per_thread = 250;
  const std::int64_t max_bytes = 4096;

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The rest is
    // captured by reference and outlives the threads, which are joined below.
    workers.emplace_back([&, t] {
      // Separate instances on one path share the process-wide lock.
      ApplicationLogger logger(path, {.max_bytes = max_bytes, .backup_count = 1000});
      for (int i = 0; i < per_thread; ++i) {
        // The text length runs from 0 to 39, so lines differ in size and files fill up at
        // different points.
        logger.write({.module = "check",
                      .operation = "run",
                      .file = "/home/bob/文档" + std::to_string(t) + ".docx",
                      .duration_ms = static_cast<double>(i),
                      .success = i % 2 == 0,
                      .traceback_text = "line one\nline two",
                      .details = V{{"thread", t}, {"index", i}, {"text", std::string(static_cast<std::size_t>(i % 40), 'z')}}});
      }
    });
  }
  // The files are read only after the last writer has finished; before that, a rotation could
  // rename them during the listing.
  for (auto& worker : workers) worker.join();

  std::set<std::pair<int, int>> seen;
  for (const auto& file : fs::directory_iterator(dir.path())) {
    const std::string content = testing::read_file(file.path());
    ASSERT_FALSE(content.empty()) << file.path();
    EXPECT_EQ(content.back(), '\n') << file.path();
    // Holds because an entry here is far shorter than 4096 bytes; one longer than the limit would
    // be written whole and exceed it.
    EXPECT_LE(content.size(), static_cast<std::size_t>(max_bytes)) << file.path();
    for (const auto& line : read_lines(file.path())) {
      V entry;
      // Two writes mixed within one line would no longer parse as JSON.
      ASSERT_NO_THROW(entry = V::parse(line)) << line;
      auto key = std::make_pair(entry["details"]["thread"].get<int>(), entry["details"]["index"].get<int>());
      // insert reports false for a pair already seen, so a line that was written or copied twice
      // fails here.
      EXPECT_TRUE(seen.insert(key).second) << line;
    }
  }
  // With duplicates ruled out above, the full count means that no entry was lost.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * per_thread));
}

}  // namespace tessaly
