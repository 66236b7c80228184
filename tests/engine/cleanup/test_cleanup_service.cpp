/*
 * Exercises the clean-up engine end to end on small Word packages built in temporary folders, then
 * checks a few of its helpers on their own. A run takes a request through validation, a backup, a
 * working copy, the selected actions in the engine's own order and a final check before the output
 * is published. Most tests build a Fixture, ask it for a service and a request, and judge the run
 * by its outcome, its progress events, the JSON log and what is left in the output folder.
 * Handlers passed as overrides stand in for real actions, so a test can fail, cancel or interfere
 * at a chosen moment. The killed-run test goes further: it forks a child that dies by SIGKILL
 * part-way, then runs again in the parent to check that the scratch files are swept.
 */
#include "engine/cleanup/cleanup_service.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>
#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/word_automation.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/office_instance.h"
#include "engine/rules/rule_parser.h"
#include "engine/reading/word_utils.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace ca = cleanup_actions;
namespace cs = cleanup_service;
namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::TempDir;

// The text goes into the XML unescaped, so callers must pass text without markup characters such
// as < or &.
std::string para(const std::string& t) { return "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>"; }
// One hidden run beside a visible one: removing the hidden text gives exactly one processed item
// and still leaves a paragraph with text in it.
const std::string HIDDEN = "<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:t>藏</w:t></w:r><w:r><w:t>见</w:t></w:r></w:p>";

// Copies its input unchanged, or runs a hook first.
ca::ActionHandler unchanged_handler(std::function<void()> hook = {}) {
  // The hook is captured by value, so the handler stays usable after the factory's argument is
  // gone. What the hook itself refers to must still outlive the run.
  return [hook](const fs::path& source, const fs::path& output, const json::Value&, ca::CleanupAutomation*) {
    if (hook) hook();
    // Without copy options copy_file throws when the target exists, so this handler relies on
    // being given an output path that is not there yet.
    fs::copy_file(source, output);
    return ca::ActionEffect({.changed = false});
  };
}

// One temporary folder with a source document, an output path and a log path. Tests that need
// other content either pass a body or overwrite the source file before running.
struct Fixture {
  TempDir dir;
  fs::path source;
  fs::path output;
  fs::path log;

  // The default body puts the hidden text in the second paragraph, which is why tests expect its
  // location to read 正文第2段.
  explicit Fixture(const std::string& body = para("正文") + HIDDEN) {
    source = DocxBuilder().body(body).write(dir / "标书.docx");
    // Only the path is set; the out folder is not created here. Tests use its absence to show that
    // a refused run wrote nothing.
    output = dir / "out" / "标书_整理后.docx";
    log = dir / "logs" / "cleanup.log";
  }
  // Starts from the default rules, copied into the request, so a test may switch rules on in its
  // own request without touching the shared defaults.
  cs::CleanupRequest request(std::vector<std::string> ids) const {
    return {.source_path = source, .output_path = output, .rules = *rule_parser::DEFAULT_RULES, .action_ids = std::move(ids)};
  }
  // Builds a new service on each call, yet every one writes to the same log file, so log_lines()
  // shows the runs of all services of one fixture in sequence. With no arguments there are no
  // overrides and no automation object.
  cs::CleanupService service(std::map<std::string, ca::ActionHandler, std::less<>> overrides = {},
                             std::shared_ptr<ca::CleanupAutomation> automation = {}) const {
    return cs::CleanupService({.log_path = log, .word_automation = std::move(automation), .action_overrides = std::move(overrides)});
  }
  // Every file left in the output's folder, by name.
  std::vector<std::string> output_folder() const {
    std::vector<std::string> names;
    // A missing folder gives an empty list rather than an exception, so the check also works for
    // runs that never got as far as creating it.
    if (fs::exists(output.parent_path()))
      for (const auto& e : fs::directory_iterator(output.parent_path())) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting makes the list comparable with a literal.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Looks for the prefix of the run's working files and in the output folder only. Backups and
  // published outputs do not start with it and are ignored.
  bool temporaries_gone() const {
    for (const auto& name : output_folder())
      if (name.starts_with(".~vlm_cleanup")) return false;
    return true;
  }
  // The log holds one JSON document per line, in the order written, so index n is the n-th logged
  // operation. If the log was never created the stream fails to open and the list is empty.
  std::vector<json::Value> log_lines() const {
    std::vector<json::Value> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(json::loads(line));
    return lines;
  }
};

// The code and message of a failed run, or empty texts when it did not fail so.
std::pair<std::string, std::string> failure_of(const std::function<void()>& run) {
  // Only an operation error is turned into texts. Any other exception type passes through and
  // fails the test, so an unmapped exception cannot be mistaken for an expected refusal.
  try {
    run();
  } catch (const app_errors::AppOperationError& error) {
    return {error.code(), error.user_message()};
  }
  return {};
}

// Each request is invalid in the way its name says, and some are invalid in two ways, which pins
// down the order of the checks. The source given as its own output also exists, for instance, yet
// must be reported as same_output and not output_exists.
TEST(CleanupService, RequestChecksInOrder) {
  Fixture f;
  // The content is a valid .docx package; only the extension differs, so this case is refused for
  // its name alone.
  const fs::path doc_named = f.dir / "旧格式.doc";
  fs::copy_file(f.source, doc_named);
  const fs::path encrypted = f.dir / "加密.docx";
  // The compound-file signature, though what follows is a valid zip: refused before any package check.
  testing::write_file(encrypted, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + testing::read_file(f.source));
  const fs::path broken = f.dir / "损坏.docx";
  testing::write_file(broken, "PK not a zip");
  fs::create_directories(f.output.parent_path());
  const fs::path taken = f.output.parent_path() / "已存在.docx";
  testing::write_file(taken, "x");

  struct Case {
    std::string name;
    cs::CleanupRequest request;
    std::string code;
    std::string message;
  };
  // The defaults describe a request with a supported action and complete rules, so each case below
  // spells out only what it makes wrong.
  auto req = [&](fs::path source, fs::path output, std::vector<std::string> ids = {"accept_revisions"},
                 json::Value rules = *rule_parser::DEFAULT_RULES) {
    return cs::CleanupRequest{.source_path = source, .output_path = output, .rules = rules, .action_ids = ids};
  };
  const Case cases[] = {
      {"missing source", req(f.dir / "无.docx", f.output), "missing_file", "未找到需要整理的Word文件。"},
      {"a folder is no file", req(f.dir.path(), f.output), "missing_file", "未找到需要整理的Word文件。"},
      {"the source itself, although it exists", req(f.source, f.dir / "." / "标书.docx"), "same_output",
       "整理后文件不能覆盖原文件。"},
      {"an existing output", req(f.source, taken), "output_exists", "指定的整理后文件已存在，请更换文件名。"},
      {"not .docx", req(doc_named, f.output), "unsupported_word", "当前整理引擎仅支持DOCX文件。"},
      {"encrypted", req(encrypted, f.output), "password_protected",
       "Word文件无效或已损坏：" + std::string(word_utils::COMPOUND_FILE_MESSAGE)},
      {"no package", req(broken, f.output), "invalid_word", ""},
      {"bad rules", req(f.source, f.output, {"accept_revisions"}, json::Value::object()), "invalid_rules", ""},
      {"no actions", req(f.source, f.output, {}), "no_actions", "请至少选择一项整理内容。"},
      {"unknown action", req(f.source, f.output, {"accept_revisions", "format_everything"}), "unsupported_action",
       "包含当前版本不支持的整理项目。"},
  };
  // One service handles all the cases in turn, so a refused request must not affect the next one.
  // It also means the log lines follow the order of the table.
  auto service = f.service();
  for (const auto& c : cases) {
    const auto [code, message] = failure_of([&] { service.run(c.request); });
    EXPECT_EQ(code, c.code) << c.name;
    // An empty expected message marks a case whose text ends in variable detail; its fixed
    // beginning is checked after the loop.
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << c.name;
    }
  }
  // These two calls repeat the cases at index 6 (no package) and 7 (bad rules). They add their log
  // lines at the end, so the indexes used below still match the table.
  EXPECT_TRUE(failure_of([&] { service.run(cases[6].request); }).second.starts_with("Word文件无效或已损坏："));
  EXPECT_TRUE(failure_of([&] { service.run(cases[7].request); }).second.starts_with("整理规则不完整："));
  // The failures were logged, the output's folder holds nothing new.
  const auto lines = f.log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["operation"], "cleanup_validate_failed");
  // With no source file found the log has an empty file name, while the fourth case, whose source
  // is good and whose output is taken, logs the source's base name.
  EXPECT_EQ(lines[0]["file"], "");
  EXPECT_EQ(lines[0]["details"]["code"], "missing_file");
  EXPECT_EQ(lines[3]["file"], "标书.docx");
  EXPECT_EQ(f.output_folder(), std::vector<std::string>{"已存在.docx"});
}

// Ids are requested out of order and one of them twice. The service must drop the duplicate and
// use its own order, and the progress must be computed from the three distinct actions rather than
// the four requested.
TEST(CleanupService, RunsEachActionOnceInExecutionOrderWithItsProgress) {
  Fixture f;
  std::vector<std::string> calls;
  // The id is captured by value because each handler outlives the call that made it, while calls
  // is shared by reference so that the three handlers append to one list.
  auto recording = [&](std::string id) {
    return unchanged_handler([&calls, id] { calls.push_back(id); });
  };
  auto service = f.service({{"accept_revisions", recording("accept_revisions")},
                            {"clear_comments", recording("clear_comments")},
                            {"clear_doc_properties", recording("clear_doc_properties")}});
  std::vector<cs::CleanupProgressEvent> events;
  const auto outcome = service.run(f.request({"clear_doc_properties", "clear_comments", "accept_revisions", "clear_comments"}),
                                   [&](const cs::CleanupProgressEvent& e) { events.push_back(e); });
  EXPECT_EQ(calls, (std::vector<std::string>{"accept_revisions", "clear_comments", "clear_doc_properties"}));
  std::vector<int> percents;
  std::vector<std::string> messages;
  for (const auto& e : events) {
    percents.push_back(e.percent());
    messages.push_back(e.message());
  }
  // The actions share the span from 15 to 87, which is 72 points. Three actions take 24 each,
  // giving 15, 39, 63 and 87; inner values appear twice because the end of one action and the
  // start of the next are separate events.
  EXPECT_EQ(percents, (std::vector<int>{5, 12, 15, 39, 39, 63, 63, 87, 90, 100}));
  EXPECT_EQ(messages[2], "正在执行：接受修订");
  EXPECT_EQ(messages[3], "无需处理：接受修订");
  EXPECT_EQ(messages.back(), "文档整理完成。");
  // Index 4 is the start event of the second action: 0 and 1 come before the actions, 2 and 3 are
  // the start and end of the first.
  EXPECT_EQ(events[4].fields().completed_count, 1);
  EXPECT_EQ(events[4].fields().pending_count, 1);  // one finished, one in hand, one waiting
  EXPECT_EQ(events[4].fields().current_action_id, "clear_comments");

  // Nothing changed: a byte-identical copy, flagged as such.
  EXPECT_TRUE(outcome.idempotent);
  // Compares the raw bytes, not just the parts: a run without changes must not repack the archive,
  // since that could alter it even with equal content.
  EXPECT_EQ(testing::read_file(f.output), testing::read_file(f.source));
  EXPECT_EQ(outcome.skipped_count(), 3);
  EXPECT_EQ(outcome.output.sha256, outcome.source.sha256);
  EXPECT_EQ(outcome.source.sha256.size(), 64u);
  // The backup path comes back resolved, so the expected folder is made canonical too; otherwise a
  // temporary directory reached through a symbolic link would compare unequal.
  EXPECT_EQ(outcome.backup.path.parent_path(), fs::canonical(f.output.parent_path()));
  EXPECT_TRUE(outcome.backup.path.filename().string().starts_with("标书_原始备份_"));
  EXPECT_TRUE(f.temporaries_gone());

  // With a single action the whole span belongs to it, so progress goes from 15 straight to 87.
  Fixture one;
  std::vector<int> single;
  one.service({{"accept_revisions", unchanged_handler()}})
      .run(one.request({"accept_revisions"}), [&](const cs::CleanupProgressEvent& e) { single.push_back(e.percent()); });
  EXPECT_EQ(single, (std::vector<int>{5, 12, 15, 87, 90, 100}));
}

// Uses the real actions, one that finds something and one that does not. The document has hidden
// text but no comments, so the first result is completed, the second skipped, and the run as a
// whole counts as changed.
TEST(CleanupService, ChangedActionsAndTheirDetails) {
  Fixture f;
  std::vector<cs::CleanupProgressEvent> events;
  const auto outcome = f.service().run(f.request({"remove_hidden_text", "clear_comments"}),
                                       [&](const cs::CleanupProgressEvent& e) { events.push_back(e); });
  ASSERT_EQ(outcome.action_results.size(), 2u);
  const auto& hidden = outcome.action_results[0];
  EXPECT_EQ(hidden.status(), "已完成");
  EXPECT_TRUE(hidden.changed());
  EXPECT_EQ(hidden.processed_count(), 1);
  EXPECT_EQ(hidden.details()[0].fields().location, "正文第2段（未取得页码）");
  // With two actions, index 3 is the end event of the first one. It carries the location and count
  // of the finished action, which the start event before it could not know yet.
  EXPECT_EQ(events[3].message(), "已完成：删除隐藏文字");
  EXPECT_EQ(events[3].fields().current_location, "正文第2段（未取得页码）");
  EXPECT_EQ(events[3].fields().processed_count, 1);
  EXPECT_EQ(outcome.action_results[1].status(), "已跳过");
  EXPECT_FALSE(outcome.idempotent);
  EXPECT_EQ(outcome.fixed_problem_count(), 1);
  EXPECT_EQ(outcome.comparison_rows(), (std::vector<cs::ComparisonRow>{{"删除隐藏文字", "1处隐藏文字", "0处隐藏文字", "已处理"}}));
  zip_archive::ZipReader reader(f.output);
  EXPECT_FALSE(text::contains(reader.read("word/document.xml"), "藏"));
  // Reading the source again shows that the text was removed from the output only.
  EXPECT_TRUE(text::contains(zip_archive::ZipReader(f.source).read("word/document.xml"), "藏"));
  EXPECT_EQ(testing::read_file(outcome.backup.path), testing::read_file(f.source));

  const auto lines = f.log_lines();
  // Two action lines and one closing line. A skipped action is logged as well, so the summary sits
  // at index 2 here.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["operation"], "remove_hidden_text");
  EXPECT_EQ(lines[0]["module"], "cleanup");
  EXPECT_EQ(lines[0]["level"], "INFO");
  EXPECT_EQ(lines[0]["details"], (json::Value{{"changed", true}, {"processed_count", 1}, {"status", "已完成"}}));
  EXPECT_EQ(lines[2]["operation"], "cleanup_complete");
  EXPECT_EQ(lines[2]["details"]["output"], "标书_整理后.docx");  // base names only
  EXPECT_EQ(lines[2]["details"]["backup"], outcome.backup.path.filename().string());
  EXPECT_EQ(lines[2]["details"]["succeeded"], 1);
  EXPECT_EQ(lines[2]["details"]["skipped"], 1);
}

// The paragraphs that removals empty (a picture's, a page field's) go in the same run.
TEST(CleanupService, BlankParagraphsGoAfterTheRemovalsThatEmptyThem) {
  const std::string picture = "<w:p><w:r><w:drawing><wp:inline><wp:docPr w:id=\"1\" name=\"图\"/></wp:inline></w:drawing></w:r></w:p>";
  const std::string page_field = "<w:p><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>3</w:t></w:r></w:fldSimple></w:p>";
  // Four paragraphs go in. The picture's and the page field's become empty only after their own
  // removals, so the count of 2 at the end depends on the blank-paragraph action running last,
  // although it was requested first.
  Fixture f(para("甲") + picture + page_field + para("乙"));
  const auto outcome = f.service().run(f.request({"remove_empty_paragraphs", "delete_images", "clear_page_numbers"}));
  std::vector<std::string> order;
  for (const auto& r : outcome.action_results) order.push_back(r.action_id() + " " + r.status());
  EXPECT_EQ(order, (std::vector<std::string>{"clear_page_numbers 已完成", "delete_images 已完成", "remove_empty_paragraphs 已完成"}));
  const auto document = xml::Document::parse(zip_archive::ZipReader(f.output).read("word/document.xml"));
  EXPECT_EQ(document.select("//w:p").size(), 2u);
}

// Every location names the source's paragraph, however many paragraphs earlier actions removed.
TEST(CleanupService, LocationsNameTheSourcesParagraphs) {
  const std::string blank = "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>";
  const std::string cell = "<w:tbl><w:tr><w:tc>" + blank + para("格") + "</w:tc></w:tr></w:tbl>";
  // Source paragraphs: 1 甲, 2-4 blank, 5 乙, 6 blank, 7-8 the cell's.
  Fixture f(para("甲") + blank + blank + blank + para("乙") + blank + cell);
  auto request = f.request({"collapse_blank_lines", "remove_empty_paragraphs", "format_body_text", "format_table_text"});
  // Switches on the two font rules and names a font for each, so that the formatting actions have
  // something to change and therefore report details with locations.
  request.rules["body_font_enabled"] = true;
  request.rules["body_font"] = "宋体";
  request.rules["table_font_enabled"] = true;
  request.rules["table_font"] = "黑体";
  const auto outcome = f.service().run(request);
  auto locations = [&](std::size_t action) {
    std::vector<std::string> texts;
    for (const auto& d : outcome.action_results.at(action).details()) texts.push_back(d.fields().location);
    return texts;
  };
  // The collapse keeps the first blank line of a run: of paragraphs 2 to 4 it removes 3 and 4. The
  // single blank paragraph 6 is left for the next action.
  EXPECT_EQ(locations(0), (std::vector<std::string>{"正文第3段（未取得页码）", "正文第4段（未取得页码）"}));
  // A cell's blank paragraph reads as its place in the table, not as a body paragraph.
  EXPECT_EQ(locations(1), (std::vector<std::string>{"正文第2段（未取得页码）", "正文第6段（未取得页码）",
                                                    "表格1第1行第1列第1段（未取得页码）"}));
  EXPECT_EQ(locations(2), (std::vector<std::string>{"正文第1段（未取得页码）", "正文第5段（未取得页码）"}));
  // The cell's blank first paragraph is already gone at this point, so its text is the first one
  // in the working copy; the location still says second, as in the source.
  EXPECT_EQ(locations(3), (std::vector<std::string>{"表格1第1行第1列第2段（未取得页码）"}));
  // The anchors stay as each action counted them: the page pass maps those.
  EXPECT_EQ(outcome.action_results[2].details()[1].fields().anchor, "paragraph:2");
}

// Covers two ways to fail: a handler that reports success but writes something that is no package,
// and one that throws after writing half a file. Both outputs must be dropped and the change made
// by the hidden-text action before them must reach the published file.
TEST(CleanupService, AFailedActionKeepsEarlierChanges) {
  Fixture f;
  auto broken = [](const fs::path&, const fs::path& output, const json::Value&, ca::CleanupAutomation*) {
    testing::write_file(output, "not a package");
    // Claims a change on purpose, so the failure can come only from the service checking the
    // written file itself.
    return ca::ActionEffect({.changed = true});
  };
  // The return type must be written out: the body only throws, so it would be deduced as void and
  // the lambda would not convert to a handler.
  auto throwing = [](const fs::path&, const fs::path& output, const json::Value&, ca::CleanupAutomation*) -> ca::ActionEffect {
    testing::write_file(output, "half");
    throw errors::RuntimeError("坏了");
  };
  const auto outcome = f.service({{"clear_comments", broken}, {"clear_headers", throwing}})
                           .run(f.request({"clear_headers", "clear_comments", "remove_hidden_text"}));
  ASSERT_EQ(outcome.action_results.size(), 3u);
  // Results are in execution order, not request order: hidden text at 0, comments at 1, headers at
  // 2.
  const auto& invalid = outcome.action_results[1];
  EXPECT_EQ(invalid.status(), "处理失败");
  EXPECT_EQ(invalid.fields().note, "该项目处理失败，已继续执行其他项目。");
  EXPECT_TRUE(text::contains(invalid.fields().failure_reason, "动作输出无效："));
  EXPECT_EQ(outcome.action_results[2].fields().failure_reason, "坏了");
  EXPECT_EQ(outcome.action_results[0].status(), "已完成");
  EXPECT_EQ(outcome.failed_count(), 2);
  EXPECT_FALSE(text::contains(zip_archive::ZipReader(f.output).read("word/document.xml"), "藏"));
  EXPECT_TRUE(f.temporaries_gone());
  const auto lines = f.log_lines();
  EXPECT_EQ(lines[1]["operation"], "clear_comments");
  EXPECT_EQ(lines[1]["success"], false);
  EXPECT_TRUE(text::contains(lines[1]["error"].get<std::string>(), "动作输出无效"));
}

// Without an automation object a refresh action must fail with the message for an unavailable
// Word, as an ordinary failed action and not as an exception out of run(). With one injected, the
// action must call it.
TEST(CleanupService, RefreshesWithoutAutomationFailAsWordDoes) {
  Fixture f("<w:p><w:r><w:instrText> TOC \\o </w:instrText></w:r></w:p>" + para("第一章"));
  const auto outcome = f.service().run(f.request({"update_toc"}));
  EXPECT_EQ(outcome.action_results[0].fields().failure_reason, "当前电脑无法调用 Microsoft Word。");

  struct Counting : ca::CleanupAutomation {
    int calls = 0;
    // Returns a count of 1 without touching the file. The result is nevertheless skipped, so
    // whether something changed is not decided by the returned number alone.
    long long update_toc(const fs::path&) override { return ++calls; }
    long long update_heading_numbering(const fs::path&) override { return ++calls; }
  };
  Fixture g("<w:p><w:r><w:instrText> TOC \\o </w:instrText></w:r></w:p>" + para("第一章"));
  auto automation = std::make_shared<Counting>();
  const auto injected = g.service({}, automation).run(g.request({"update_toc"}));
  EXPECT_EQ(automation->calls, 1);
  EXPECT_EQ(injected.action_results[0].status(), "已跳过");  // the refresh changed nothing
}

// Interferes from inside an action, after validation has passed, so only the checks made again
// just before publishing can notice. In both cases the run stops and the other party's file or the
// altered source is left as it is.
TEST(CleanupService, ChangesAroundTheRunStopThePublish) {
  struct Case {
    std::string name;
    std::function<void(const Fixture&)> during;
    std::string code;
    std::string message;
    std::string operation;
  };
  const Case cases[] = {
      {"an output made meanwhile", [](const Fixture& f) { testing::write_file(f.output, "别人的文件"); }, "output_exists",
       "保存前检测到同名整理后文件，已停止以保护该文件。", "cleanup_output_failed"},
      {"a changed source",
       [](const Fixture& f) { std::ofstream(f.source, std::ios::app) << "x"; }, "source_changed",
       "检测到原文件发生变化，已停止输出。", "cleanup_output_failed"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The hook holds references to the case and the fixture; both live to the end of this loop
    // round, longer than the service.
    auto service = f.service({{"accept_revisions", unchanged_handler([&] { c.during(f); })}});
    try {
      service.run(f.request({"accept_revisions"}));
      // Reached only if the run did not throw, which would otherwise let the case pass without any
      // check.
      ADD_FAILURE() << c.name;
    } catch (const app_errors::AppOperationError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.user_message(), c.message) << c.name;
      if (c.code == "output_exists") {
        // The late conflict is reported with the input error type, so a caller can treat it like
        // an invalid request and ask for another name.
        EXPECT_NE(dynamic_cast<const cs::CleanupInputError*>(&error), nullptr);
        EXPECT_EQ(testing::read_file(f.output), "别人的文件");
      } else {
        EXPECT_FALSE(fs::exists(f.output));
      }
    }
    EXPECT_TRUE(f.temporaries_gone()) << c.name;
    const auto names = f.output_folder();
    // Unlike a cancelled run, a run stopped at this point keeps its backup, exactly one per run.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return text::contains(n, "_原始备份_"); }), 1)
        << c.name;
    EXPECT_EQ(f.log_lines().back()["operation"], c.operation) << c.name;
  }
}

// Cancelling is checked at progress reports and not inside actions. An action in progress
// finishes, its end is still reported, and only then does the run throw and clean up.
TEST(CleanupService, CancelTakesEffectAtTheNextReport) {
  Fixture f;
  std::atomic<bool> cancel{false};
  bool finished = false;
  auto long_action = [&](const fs::path& source, const fs::path& output, const json::Value&, ca::CleanupAutomation*) {
    cancel = true;  // asked for while the action runs: it still runs to its end
    fs::copy_file(source, output);
    finished = true;
    return ca::ActionEffect({.changed = false});
  };
  std::vector<int> percents;
  auto service = f.service({{"accept_revisions", long_action}, {"clear_comments", unchanged_handler()}});
  EXPECT_THROW(service.run(f.request({"accept_revisions", "clear_comments"}),
                           [&](const cs::CleanupProgressEvent& e) { percents.push_back(e.percent()); },
                           [&] { return cancel.load(); }),
               cs::CleanupCancelled);
  EXPECT_TRUE(finished);
  // With two actions the span of 72 splits into 36 each, so the first ends at 15 + 36 = 51. That
  // report is the last one; the second action never starts.
  EXPECT_EQ(percents, (std::vector<int>{5, 12, 15, 51}));
  EXPECT_FALSE(fs::exists(f.output));
  EXPECT_TRUE(f.temporaries_gone());
  EXPECT_TRUE(f.output_folder().empty()) << "a cancelled run leaves neither a working file nor its backup";
  EXPECT_TRUE(fs::exists(f.source));
  const auto last = f.log_lines().back();
  EXPECT_EQ(last["operation"], "cleanup_cancelled");
  EXPECT_EQ(last["error"], "CleanupCancelled：文档整理已取消。");

  // A cancel seen only once the output is published does not undo a completed run.
  Fixture g;
  bool late = false;
  const auto outcome = g.service({{"accept_revisions", unchanged_handler()}})
                           .run(g.request({"accept_revisions"}),
                                [&](const cs::CleanupProgressEvent& e) { late = late || e.percent() == 100; },
                                [&] { return late; });
  EXPECT_TRUE(fs::exists(outcome.output.path));
}

// The time stamp is passed in, which makes the names predictable. The folder of the source is
// never created here: only its base name matters. The counter starts at 2 because the plain name
// counts as the first.
TEST(CleanupService, BackupNames) {
  TempDir dir;
  const fs::path source = dir / "a" / "报告.docx";
  EXPECT_EQ(cs::unique_backup_path(dir.path(), source, "20261215_101010"), dir / "报告_原始备份_20261215_101010.docx");
  testing::write_file(dir / "报告_原始备份_20261215_101010.docx", "");
  EXPECT_EQ(cs::unique_backup_path(dir.path(), source, "20261215_101010"), dir / "报告_原始备份_20261215_101010_2.docx");
  testing::write_file(dir / "报告_原始备份_20261215_101010_2.docx", "");
  EXPECT_EQ(cs::unique_backup_path(dir.path(), source, "20261215_101010"), dir / "报告_原始备份_20261215_101010_3.docx");
}

// A long Chinese name (74 characters, 222 bytes) is cleaned: the backup's and the default output's
// stems are shortened, at a character boundary, to fit a file name; short names are untouched.
TEST(CleanupService, LongFileNamesAreShortenedToFit) {
  std::string stem;
  // Each 标 takes three bytes in UTF-8, and file name limits count bytes, not characters: 74 × 3 =
  // 222.
  for (int i = 0; i < 74; ++i) stem += "标";
  ASSERT_EQ(stem.size(), 222u);
  EXPECT_EQ(cs::fit_file_name("报告", "_x.docx"), "报告_x.docx");
  // 222 bytes plus 5 for the extension make 227, which fits, so nothing is cut.
  EXPECT_EQ(cs::fit_file_name(stem, ".docx").size(), 227u);
  // This suffix is 34 bytes long, so uncut the name would have 256. The checks below ask for a
  // result within the limit but less than one character under it, with the suffix intact and only
  // the stem shortened.
  const std::string fitted = cs::fit_file_name(stem, "_原始备份_20261215_101010.docx");
  EXPECT_LE(fitted.size(), cs::FILE_NAME_LIMIT);
  EXPECT_GT(fitted.size(), cs::FILE_NAME_LIMIT - 3);  // only as much as needed
  EXPECT_TRUE(fitted.starts_with("标标"));
  EXPECT_EQ((fitted.size() - std::string("_原始备份_20261215_101010.docx").size()) % 3, 0u);  // whole characters
  EXPECT_TRUE(fitted.ends_with("_原始备份_20261215_101010.docx"));
  // Each character is 3 bytes. With a limit of 8, 甲尾 takes 6 and 甲乙尾 would take 9, so one
  // character is dropped; the 2 spare bytes are not filled with a piece of 乙. With a limit of 4
  // there is room for the suffix only.
  EXPECT_EQ(cs::fit_file_name("甲乙", "尾", 8), "甲尾");  // never a part of a character
  EXPECT_EQ(cs::fit_file_name("甲乙", "尾", 4), "尾");

  // The same name through a real run, since the file system also has to accept both the backup and
  // the output.
  TempDir dir;
  const fs::path source = DocxBuilder().body(para("正文") + HIDDEN).write(dir / (stem + ".docx"));
  const fs::path output = dir / "out" / cs::fit_file_name(stem, "_已整理_20261215_101010.docx");
  ASSERT_LE(output.filename().string().size(), cs::FILE_NAME_LIMIT);
  cs::CleanupService service({.log_path = dir / "cleanup.log"});
  const auto outcome = service.run({.source_path = source, .output_path = output, .rules = *rule_parser::DEFAULT_RULES,
                                    .action_ids = {"remove_hidden_text"}});
  EXPECT_TRUE(fs::exists(outcome.output.path));
  EXPECT_TRUE(fs::exists(outcome.backup.path));
  EXPECT_LE(outcome.backup.path.filename().string().size(), cs::FILE_NAME_LIMIT);
  // A second backup in the same second takes a counter, still within the limit.
  testing::write_file(outcome.backup.path.parent_path() / cs::fit_file_name(stem, "_原始备份_20261215_101010.docx"), "");
  // The planted file has the fixed stamp used here, not the stamp of the run above, so it is what
  // forces the counter. The longer suffix must come out of the stem again, not out of the limit.
  const fs::path second = cs::unique_backup_path(outcome.backup.path.parent_path(), source, "20261215_101010");
  EXPECT_TRUE(second.filename().string().ends_with("_20261215_101010_2.docx"));
  EXPECT_LE(second.filename().string().size(), cs::FILE_NAME_LIMIT);
}

// An entry whose name could leave the folder it is unpacked in never reaches the output, even
// when no action changes anything.
TEST(CleanupService, UnsafeEntryNamesNeverReachTheOutput) {
  const std::string good = DocxBuilder().body(para("正文")).bytes();
  const zip_archive::ZipReader base = zip_archive::ZipReader::from_bytes(good);
  std::vector<std::pair<std::string, std::string>> entries;
  // Repacks the entries of a good document by name and content, so that the two added names are
  // the only difference from a valid package.
  for (const auto& entry : base.entries()) entries.emplace_back(entry.name, base.read(entry));
  entries.emplace_back("../../evil.sh", "evil");
  // The C++ escape stands for a single backslash, so this entry is named with a backslash
  // separator rather than the forward slash ZIP uses.
  entries.emplace_back("word\\evil.xml", "evil");
  Fixture f;
  testing::write_file(f.source, testing::make_zip(entries));
  const auto outcome = f.service({{"accept_revisions", unchanged_handler()}}).run(f.request({"accept_revisions"}));
  const auto names = zip_archive::ZipReader(outcome.output.path).names();
  // The count equals the good document's entries, so the two extra ones are gone and nothing else
  // was lost with them.
  EXPECT_EQ(names.size(), base.entries().size());
  for (const auto& name : names) EXPECT_FALSE(text::contains(name, "evil")) << name;
  // Every action skipped, and yet the output differs from the source: the outcome names what it
  // left out.
  EXPECT_EQ(outcome.skipped_count(), 1);
  // The only action was skipped, which alone would make the run idempotent; the left-out entries
  // are what make it false.
  EXPECT_FALSE(outcome.idempotent);
  EXPECT_EQ(outcome.removed_entries, (std::vector<std::string>{"../../evil.sh", "word\\evil.xml"}));
  EXPECT_TRUE(f.temporaries_gone());
  // The source is never written.
  EXPECT_EQ(zip_archive::ZipReader(f.source).names().size(), entries.size());
}

// A part the run must read and cannot is refused before anything is written: the actions would
// pass over it and report success.
TEST(CleanupService, UnreadablePartsAreRefusedBeforeAnythingIsWritten) {
  const std::string ns = testing::OOXML_NAMESPACES;
  const std::string good_document = testing::wrap_document(para("正文"));
  // A package of stored entries whose picture has one byte changed: its CRC no longer matches.
  auto with_bad_crc = [&] {
    const std::string picture(64, 'P');
    std::string bytes = DocxBuilder().body(para("正文")).raw("word/media/image1.png", picture).bytes();
    zip_archive::ZipReader reader = zip_archive::ZipReader::from_bytes(bytes);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : reader.entries()) entries.emplace_back(entry.name, reader.read(entry));
    std::string stored = testing::make_zip(entries, false);
    // The entries are stored uncompressed, so the picture's 64 bytes appear literally in the
    // archive and can be found by searching. Changing one of them leaves the recorded checksum as
    // it was.
    stored[stored.find(picture) + 10] = 'Q';
    return stored;
  };
  struct Case {
    std::string name;
    std::string package;
    std::vector<std::string> actions;
    std::string part;
  };
  // The main part and the archive's data are checked even for an action that needs neither:
  // clear_thumbnail is refused for a cut main part and for a damaged picture. A header, in
  // contrast, matters only when a selected action reads it.
  const std::vector<Case> cases = {
      {"a main part cut short", DocxBuilder().raw("word/document.xml", "<w:document xmlns:w=\"x\"><w:body>").bytes(),
       {"clear_thumbnail"}, std::string(xml::PART_MALFORMED) + "word/document.xml"},
      {"a main part with a document type",
       DocxBuilder().raw("word/document.xml", "<!DOCTYPE w:document>" + good_document).bytes(), {"remove_hidden_text"},
       std::string(xml::PART_HAS_DOCTYPE) + "word/document.xml"},
      {"a header the hidden-text removal must read",
       DocxBuilder().body(para("正文")).raw("word/header1.xml", "<w:hdr " + ns + "><w:p>").bytes(), {"remove_hidden_text"},
       std::string(xml::PART_MALFORMED) + "word/header1.xml"},
      {"an entry whose data is damaged", with_bad_crc(), {"clear_thumbnail"},
       std::string(zip_archive::ENTRY_DAMAGED) + "word/media/image1.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    testing::write_file(f.source, c.package);
    // Going through failure_of gives both texts at once; had the run succeeded, both would be
    // empty and the code check would fail.
    const auto [code, message] = failure_of([&] { f.service().run(f.request(c.actions)); });
    EXPECT_EQ(code, "unreadable_part");
    EXPECT_TRUE(message.starts_with("Word文件部件无法读取，未进行整理：")) << message;
    EXPECT_TRUE(text::contains(message, c.part)) << message;
    EXPECT_FALSE(fs::exists(f.output.parent_path()));  // no backup, no working copy
    // The technical text is the log's.
    const auto lines = f.log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["operation"], "cleanup_validate_failed");
    EXPECT_FALSE(lines[0]["details"]["technical"].get<std::string>().empty());
  }
  // A part no selected action reads may be broken; the run goes on.
  Fixture f;
  // The same kind of broken header as in the table, now with an action that does not read headers.
  testing::write_file(f.source, DocxBuilder().body(para("正文")).raw("word/header1.xml", "<w:hdr><w:p>").bytes());
  EXPECT_EQ(f.service().run(f.request({"clear_thumbnail"})).failed_count(), 0);
  // The corpus document whose main part is no XML at all.
  for (const auto& path : testing::corpus_files()) {
    if (path.filename() != "embedded_corrupted.docx") continue;
    Fixture corrupted;
    // The fixture has already written its own source file, so overwriting must be asked for
    // explicitly or copy_file would throw.
    fs::copy_file(path, corrupted.source, fs::copy_options::overwrite_existing);
    EXPECT_EQ(failure_of([&] { corrupted.service().run(corrupted.request({"remove_hidden_text", "clear_comments"})); }).first,
              "unreadable_part");
  }
}

// Archive and XML failures of an action read in Chinese in its result; their own English texts
// and an operation error's technical message are the log's.
TEST(CleanupService, FailureReasonsAreChineseAndTheTechnicalTextIsLogged) {
  Fixture f;
  // Wraps a prepared exception in a handler. Rethrowing through the exception pointer keeps the
  // original type, on which the choice of the user's text depends.
  auto failing = [](std::exception_ptr failure) {
    return [failure](const fs::path&, const fs::path&, const json::Value&, ca::CleanupAutomation*) -> ca::ActionEffect {
      std::rethrow_exception(failure);
    };
  };
  const auto outcome =
      f.service({{"accept_revisions", failing(std::make_exception_ptr(zip_archive::BadZipFile("Bad CRC-32 for file 'word/x.xml'")))},
                 {"remove_hidden_text", failing(std::make_exception_ptr(xml::XmlError("Start tag expected, '<' not found, line 1")))},
                 {"update_toc", failing(std::make_exception_ptr(app_errors::WordAutomationError(
                                    "word_com_error", "LibreOffice 自动整理失败。", "LibreOffice 更新目录失败：office died")))}})
          .run(f.request({"accept_revisions", "remove_hidden_text", "update_toc"}));
  ASSERT_EQ(outcome.action_results.size(), 3u);
  // The user reads the Chinese reason alone; the log's error keeps the type name.
  EXPECT_EQ(outcome.action_results[0].fields().failure_reason, "文档压缩数据已损坏，无法读取。");
  EXPECT_EQ(outcome.action_results[1].fields().failure_reason, "文档部件不是有效的XML，无法解析。");
  EXPECT_EQ(outcome.action_results[2].fields().failure_reason, "LibreOffice 自动整理失败。");
  const auto lines = f.log_lines();
  ASSERT_GE(lines.size(), 3u);
  // The logged error is the type name, a full-width colon and the same Chinese reason; the English
  // original is kept in the traceback field.
  EXPECT_EQ(lines[0]["error"], "BadZipFile：文档压缩数据已损坏，无法读取。");
  EXPECT_TRUE(text::contains(lines[0]["traceback"].get<std::string>(), "Bad CRC-32")) << lines[0]["traceback"];
  EXPECT_TRUE(text::contains(lines[1]["traceback"].get<std::string>(), "Start tag expected"));
  EXPECT_TRUE(text::contains(lines[2]["traceback"].get<std::string>(), "office died"));
}

// ---- Killed runs -------------------------------------------------------------------------------

// Kills this process `delay` after an entry whose name `fits` appears in `folder`.
void kill_when_created(const fs::path& folder, std::function<bool(const std::string&)> fits,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  // The watch is set before the thread starts, so an entry created right after this function
  // returns is not missed. The folder must already exist. Exit code 3 ends the child without the
  // signal, so a failed setup shows up as a failed death test.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) ::_exit(3);
  std::thread([watch, fits = std::move(fits), delay] {
    // inotify delivers records of variable length one after another, so the buffer must be aligned
    // for the record header, and each step has to advance by the header plus the length of the
    // name that follows.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(watch, buffer, sizeof buffer);
      // Also retries when a signal interrupts the read; the thread ends only with the process.
      if (got <= 0) continue;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // A length of zero means the event has no name, as with one about the folder itself, so
        // the name must not be read.
        if (event->len > 0 && fits(event->name)) {
          std::this_thread::sleep_for(delay);
          ::raise(SIGKILL);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }).detach();
}

// The common beginning of the names for clean-up working files and refresh copies, for example
// .~vlm_cleanup_copy_ and .~vlm_refresh_.
bool scratch_name(const std::string& name) { return name.starts_with(".~vlm_"); }

// Every entry below `folder` whose name is a scratch name of the program.
std::vector<std::string> scratch_left(const fs::path& folder) {
  std::vector<std::string> left;
  std::error_code ec;
  // Errors go to ec instead of being thrown: a folder that does not exist counts as empty, and a
  // failure while stepping on ends the walk with what was found so far.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (scratch_name(it->path().filename().string())) left.push_back(it->path().string());
  return left;
}

// A clean-up killed at each of its stages leaves nothing behind once a clean-up runs again: its
// working copies beside the output, its refresh copy and the office's scratch.
TEST(CleanupService, AKilledRunLeavesNothingOnceAnotherRuns) {
  // The fast style forks the child at this very point, so it inherits the built document, the
  // folders and the backend. The other style would start the test again from its beginning in a
  // new process.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  const fs::path scratch = dir / "scratch";
  const fs::path refresh = dir / "refresh";
  const fs::path out = dir / "out";
  // A document large enough that copying it takes a while, with hidden text and a contents field.
  std::string bulk(16 << 20, '\0');
  // Random bytes hardly compress, so the 16 MiB stay 16 MiB whenever the package is written, which
  // gives the watcher time to hit a copy in progress. The fixed seed gives the same document on
  // each run.
  std::mt19937 random(7);
  for (char& c : bulk) c = static_cast<char>(random());
  const std::string body = "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC \\o \"1-3\" \\h "
                           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
                           std::string("<w:r><w:t>旧</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>") +
                           HIDDEN + para("正文");
  const auto built = zip_archive::ZipReader::from_bytes(DocxBuilder().body(body).raw("word/media/bulk.bin", bulk).bytes());
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : built.entries()) entries.emplace_back(entry.name, built.read(entry));
  const fs::path source = dir / "标书.docx";
  testing::write_file(source, testing::make_zip(entries, false));

  layout::LibreOfficeSettings office;
  office.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  office.work_folder = dir / "layout";
  office.profile_folder = dir / "profile";
  const auto backend = std::make_shared<layout::LibreOfficeBackend>(office);
  // A new service per run, as after a restart of the program, but all share the backend and the
  // same scratch and refresh folders. The sweep therefore has to work from what is on disk.
  auto service = [&] {
    return cs::CleanupService({.log_path = dir / "logs" / "cleanup.log",
                               .word_automation = std::make_shared<cs::WordAutomation>(
                                   cs::WordAutomationSettings{backend, cs::DEFAULT_REFRESH_TIMEOUT, refresh}),
                               .scratch_folder = scratch});
  };
  auto cleanup = [&](const std::string& name, std::vector<std::string> actions, const cs::ProgressCallback& progress) {
    service().run({.source_path = source, .output_path = out / name, .rules = *rule_parser::DEFAULT_RULES,
                   .action_ids = std::move(actions)},
                  progress);
  };
  // Kills from within the progress callback, so the process dies exactly at that report and no
  // later code of the run gets to clean up.
  auto at_percent = [](int percent) {
    return [percent](const cs::CleanupProgressEvent& e) {
      if (e.percent() == percent) ::raise(SIGKILL);
    };
  };
  // With exact set, names of backup copies and action candidates are excluded although they share
  // the prefix. This leaves the working copy itself as the match for .~vlm_cleanup_.
  auto named = [](std::string prefix, bool exact = false) {
    return [prefix, exact](const std::string& name) {
      return name.starts_with(prefix) && (!exact || (!name.starts_with(".~vlm_cleanup_action_") &&
                                                      !name.starts_with(".~vlm_cleanup_copy_")));
    };
  };
  // A stage is triggered either by arm, which watches a folder, or by progress, which kills at a
  // chosen report.
  struct Stage {
    std::string name;
    std::function<void()> arm;  // in the child, before the run
    cs::ProgressCallback progress;
    bool leaves_scratch = true;  // the kill leaves scratch files to sweep
    bool refresh = false;
  };
  const std::vector<Stage> stages = {
      {"after the checks", {}, at_percent(5), false},
      {"while the backup is copied", [&] { kill_when_created(out, named(".~vlm_cleanup_copy_")); }, {}},
      {"while the working copy is made", [&] { kill_when_created(out, named(".~vlm_cleanup_", true)); }, {}},
      {"while an action writes its candidate", [&] { kill_when_created(out, named(".~vlm_cleanup_action_")); }, {}},
      {"after an action changed the working copy", {},
       [](const cs::CleanupProgressEvent& e) {
         if (e.message() == "已完成：删除隐藏文字") ::raise(SIGKILL);
       }},
      {"while the office refreshes the contents",
       // Soon after the folder appears: with a warm, seeded office the whole refresh can end within
       // a second.
       [&] { kill_when_created(refresh, named(".~vlm_refresh_"), std::chrono::milliseconds(150)); }, {}, true, true},
      {"while the output is checked", {}, at_percent(90)},
      {"right after publishing", {}, at_percent(100)},
  };
  int run = 0;
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    // Without an installed office the refresh stage cannot run and is passed over; the others do
    // not use the office.
    if (stage.refresh && !backend->available()) continue;
    // Gives each stage its own output names. Outputs published by earlier stages stay in the
    // folder, and using a name again would be refused as output_exists.
    ++run;
    // The folders must exist before the child starts, because it puts its watches on them.
    fs::create_directories(out);
    fs::create_directories(refresh);
    const std::vector<std::string> actions =
        stage.refresh ? std::vector<std::string>{"remove_hidden_text", "update_toc"} : std::vector<std::string>{"remove_hidden_text"};
    // The child must die by SIGKILL. If the trigger never fires, the run completes and the exit
    // with 0 makes the expectation fail, so a stage that missed its moment cannot pass.
    EXPECT_EXIT(
        {
          if (stage.arm) stage.arm();
          cleanup("first_" + std::to_string(run) + ".docx", actions, stage.progress);
          ::_exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // The kill left something of the run (of the stage, or on a loaded machine of a moment later).
    if (stage.leaves_scratch) {
      std::vector<std::string> names;
      for (const fs::path& folder : {out, refresh, scratch})
        for (const auto& path : scratch_left(folder)) names.push_back(fs::path(path).filename().string());
      EXPECT_FALSE(names.empty()) << "the kill left nothing to sweep";
    }
    // The killed program's office ends a moment after it (its guard lets the profile go).
    if (stage.refresh) {
      const int lock = ::open((dir / "profile" / "tessaly.lock").c_str(), O_RDONLY | O_CLOEXEC);
      // Polls for the profile's lock for up to 100 × 50 ms, about 5 seconds, and stops as soon as
      // it is obtained. If the lock file does not exist, the loop is skipped. Closing the
      // descriptor releases the lock for the run that follows.
      for (int i = 0; lock >= 0 && i < 100 && ::flock(lock, LOCK_EX | LOCK_NB) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (lock >= 0) ::close(lock);
    }
    // The run again: nothing of the killed one is left, in any folder it wrote to (once this
    // process's own office, which keeps its scratch while it runs, has ended).
    cleanup("again_" + std::to_string(run) + ".docx", actions, {});
    if (stage.refresh) backend->office()->shut_down();
    EXPECT_EQ(scratch_left(out), std::vector<std::string>{});
    EXPECT_EQ(scratch_left(scratch), std::vector<std::string>{});
    EXPECT_EQ(scratch_left(refresh), std::vector<std::string>{});
    EXPECT_EQ(scratch_left(dir / "profile"), std::vector<std::string>{});
    EXPECT_EQ(scratch_left(dir / "layout"), std::vector<std::string>{});
  }
}

// The same I/O error maps to different codes depending on the phase, while permission and
// disk-full errors are recognised by their error number first: disk full during output is
// disk_full, not save_failed.
TEST(CleanupService, FailureMapping) {
  auto os = [](int code) { return std::make_exception_ptr(fs::filesystem_error("x", std::error_code(code, std::generic_category()))); };
  struct Case {
    std::string name;
    std::exception_ptr failure;
    std::string phase;
    std::string code;
  };
  const Case cases[] = {
      {"operation error unchanged", std::make_exception_ptr(cs::CleanupInputError("output_exists", "m")), "output", "output_exists"},
      {"permission", os(EACCES), "backup", "permission_denied"},
      {"disk full", os(ENOSPC), "output", "disk_full"},
      {"temporary", os(EIO), "temporary", "temporary_file_error"},
      {"output", os(EIO), "output", "save_failed"},
      {"save", os(EIO), "save", "save_failed"},
      {"os error elsewhere", os(EIO), "backup", "cleanup_failed"},
      {"damaged zip", std::make_exception_ptr(zip_archive::BadZipFile("bad")), "action", "invalid_word"},
      {"anything else", std::make_exception_ptr(std::runtime_error("boom")), "", "cleanup_failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(cs::classify_cleanup_exception(c.failure, c.phase).code(), c.code) << c.name;
  // An error that is already an operation error must come back with its own type, not only with
  // its code. The phase may be left out.
  const auto kept = cs::classify_cleanup_exception(cases[0].failure);
  EXPECT_EQ(kept.type_name(), "CleanupInputError");
  const auto other = cs::classify_cleanup_exception(std::make_exception_ptr(errors::ValueError("boom")));
  EXPECT_EQ(other.user_message(), "文档整理发生异常，未修改原文件。");
  // The user gets a general text; the original type and message are kept for the technical side
  // only.
  EXPECT_EQ(other.technical_message(), "ValueError: boom");
}

// The record types check themselves on construction and throw, so an inconsistent event or result
// can never be passed on. The helper returns an empty text when nothing is thrown, which then
// differs from the expected message.
TEST(CleanupService, RecordInvariants) {
  auto message = [](const std::function<void()>& build) {
    try {
      build();
    } catch (const errors::ValueError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message([] { cs::CleanupProgressEvent({.percent = 101, .phase = "action", .message = ""}); }),
            "整理进度必须在0到100之间");
  EXPECT_EQ(message([] { cs::CleanupProgressEvent({.percent = 5, .phase = "action", .message = "", .pending_count = -1}); }),
            "整理进度计数不能为负数");
  const ca::CleanupChangeDetail detail({.detail_id = "a", .action_id = "a", .action_name = "a", .object_type = "o",
                                        .source_part = "word/document.xml", .anchor = "x", .location = "正文第1段"});
  EXPECT_EQ(message([&] {
              // Two processed items with a single detail: the count has to match the number of
              // details.
              cs::CleanupActionResult({.action_id = "a", .name = "a", .status = "已完成", .processed_count = 2, .note = "",
                                       .changed = true, .details = {detail}});
            }),
            "整理结果数量必须等于逐条明细数量");
  EXPECT_EQ(message([&] {
              // The changed flag is left at its default and the count is 0, so the one detail is
              // what breaks the rule here.
              cs::CleanupActionResult({.action_id = "a", .name = "a", .status = "已跳过", .processed_count = 0, .note = "",
                                       .details = {detail}});
            }),
            "未修改项目不能包含处理数量或明细");
}

}  // namespace
}  // namespace tessaly
