/*
 * Exercises the document checker from opening a package to the returned list of results, then the
 * helpers its phases build on. The run tests write a small .docx into a temporary directory, open
 * it with recording callbacks, often replace the step table with stubs, and compare the percents
 * reported, the results streamed and the list returned. Stubs go in between construction and
 * check(), because the constructor has by then opened the document and reported 8 percent.
 * Callbacks and stubs hold references to the recorder, so it must outlive the run. The later tests
 * call caches, finding builders, text helpers and value coercions directly.
 */
#include "engine/check/word_checker.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/layout/scripted_backend.h"
#include "engine/check/check_rule.h"
#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_settings.h"
#include "support/check_results.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using models::CheckResult;
using testing::DocxBuilder;
using testing::TempDir;
using testing::rule_keys;

// The engine's default page functions lay documents out with the scripted backend here.
class ScriptedLayout : public ::testing::Environment {
 public:
  // GoogleTest calls this once before the first test and TearDown once after the last, so the
  // backend is shared by the whole test program. A test that installed another default would
  // change the layout for the tests after it.
  void SetUp() override { layout::set_default_backend(std::make_shared<layout::ScriptedBackend>()); }
  void TearDown() override { layout::set_default_backend(nullptr); }
};
// The initializer runs during static initialization, which registers the environment before
// RUN_ALL_TESTS, as GoogleTest requires. GoogleTest takes ownership and deletes the object, hence
// the bare new without a matching delete. The variable is there only to make the call happen.
[[maybe_unused]] const auto* const scripted_layout = ::testing::AddGlobalTestEnvironment(new ScriptedLayout);

// The engine with its phase table and protected helpers opened for tests.
class OpenChecker : public DuroZozWordChecker {
 public:
  using DuroZozWordChecker::DuroZozWordChecker;
  using DuroZozWordChecker::auto_number_info_;
  using DuroZozWordChecker::check_cancelled;
  using DuroZozWordChecker::paragraph_style_fast;
  using DuroZozWordChecker::steps_;
  using DuroZozWordChecker::style_chain_fast;
  using DuroZozWordChecker::style_value;
  using DuroZozWordChecker::body_run_records;
  using DuroZozWordChecker::body_blocks;
  using DuroZozWordChecker::body_paragraphs;
  using DuroZozWordChecker::rule;
};

// The name doubles as rule key, so rule_keys() over a list of these results spells out which stub
// appended what and in which order. The other fields are fixed and play no part in the
// comparisons.
CheckResult named_result(const std::string& name) {
  return CheckResult::for_rule({.rule_key = name, .category = "测试", .item = name, .requirement = "无", .checked_count = 1});
}

// Records what the engine reports through its callbacks.
struct Recorder {
  // Filled in step with `messages`: entry i of both comes from the same progress call, so a
  // position found in one can be used in the other.
  std::vector<int> percents;
  std::vector<std::string> messages;
  std::vector<CheckResult> streamed;
  // Not fed by the callbacks below: only the stubs that record_phases installs, or a test's own
  // stub, write here. It gives the order in which phases ran, which differs from the order of the
  // returned results.
  std::vector<std::string> phases_run;

  // The lambdas capture `this`, so the recorder must stay at its address and alive for as long as
  // a checker holds these options. Page lookup is off by default, which also removes the 98
  // percent report from a run.
  CheckerOptions options(bool page_locator = false) {
    return {
        .progress_callback =
            [this](int percent, const std::string& message) {
              percents.push_back(percent);
              messages.push_back(message);
            },
        .result_callback = [this](const CheckResult& result) { streamed.push_back(result); },
        .use_page_locator = page_locator,
    };
  }
};

// Writing the same name twice in one directory would target the same file, so a test that needs
// two documents passes a second name. The file lives in `dir`, which must therefore outlive the
// checker's use of the path.
std::string simple_document(const TempDir& dir, const std::string& name = "doc.docx") {
  DocxBuilder builder;
  builder.body(testing::paragraph("第一章 总体说明") + testing::paragraph("本方案说明施工组织。"));
  return builder.write(dir / name).string();
}

// The real step table with every phase replaced by one that records its label and appends one
// result named after it.
void record_phases(OpenChecker& checker, Recorder& recorder) {
  for (auto& step : checker.steps_) {
    // A step without a label carries only a milestone. Giving it a stub would add an empty name to
    // the recorded phases and to the results.
    if (step.label.empty()) continue;
    // The label is copied into the closure, because the loop's `step` reference is gone by the
    // time the stub runs. The recorder is held by reference and has to outlive the run.
    step.run = [&recorder, label = step.label](DuroZozWordChecker& engine) {
      recorder.phases_run.push_back(label);
      engine.results.append(named_result(label));
    };
  }
}


// ---- Phase table and progress ---------------------------------------------------------------

TEST(WordCheckerSteps, FixedOrderOfPhasesAndMilestones) {
  std::vector<std::string> labels;
  std::vector<int> percents;
  for (const auto& step : DuroZozWordChecker::check_steps()) {
    if (!step.label.empty()) {
      labels.push_back(step.label);
      EXPECT_TRUE(static_cast<bool>(step.run)) << step.label;
    }
    // A percent of 0 marks a step that reports no progress of its own, so only the positive values
    // are milestones.
    if (step.percent > 0) percents.push_back(step.percent);
  }
  // The table order is also the order of the returned results, so moving a phase here changes what
  // callers see. The list has 24 labels; a new phase must be added at its exact place.
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "页面设置", "最终版面", "页眉、页脚和页码", "正文格式", "全文常规外观", "标题格式",
                        "编号连续性", "表格格式", "全文文字颜色", "文档属性", "敏感词", "身份信息",
                        "文字扫描完整性", "地名残留", "工程名称残留", "特殊符号", "超链接", "隐藏内容",
                        "图形对象", "图片残留", "图片人工复核", "图片格式", "图表允许范围", "原生对象格式"}));
  EXPECT_EQ(percents, (std::vector<int>{10, 14, 18, 24, 30, 36, 41, 46, 52}));
  // The two phases that read the final layout run after the others.
  std::vector<std::string> reading_layout;
  for (const auto& step : DuroZozWordChecker::check_steps())
    if (step.reads_layout) reading_layout.push_back(step.label);
  EXPECT_EQ(reading_layout, (std::vector<std::string>{"最终版面", "图表允许范围"}));
  // The table's last milestone, 52, has to stay below the start of the layout stage. Otherwise
  // progress could step backwards when the phases that read the layout begin after it.
  EXPECT_LT(percents.back(), LAYOUT_STAGE_START);
}

// Runs the real phases, not stubs, with each switch turned off. Nothing may be found, yet each
// milestone must still be reported, so a phase with nothing to check cannot drop its progress
// step.
TEST(WordCheckerRun, EverySwitchOffRunsEndToEndWithAllMilestones) {
  TempDir dir;
  DocxBuilder builder;
  std::string body;
  for (int i = 1; i <= 40; ++i) {
    body += testing::paragraph("第" + std::to_string(i) + "段：本项目施工组织设计按照招标文件要求编制，内容完整。");
    // Puts a table after paragraphs 10, 20, 30 and 40, so the body mixes 40 paragraphs with four
    // tables and table code meets real input as well.
    if (i % 10 == 0)
      body += "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>序号</w:t></w:r></w:p></w:tc>"
              "<w:tc><w:p><w:r><w:t>内容</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  }
  builder.body(body + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>");
  auto path = builder.write(dir / "长文档.docx").string();

  // Works on a copy of the defaults and sets only the switches to false. The value settings keep
  // their default texts, so an empty result comes from the switches and not from missing values.
  json::Value rules = *rule_parser::DEFAULT_RULES;
  for (const auto& entry : rule_parser::default_rule_entries())
    if (entry.initial.is_switch) rules[std::string(entry.key)] = false;

  for (bool page_locator : {true, false}) {
    Recorder recorder;
    DuroZozWordChecker checker(path, rules, recorder.options(page_locator));
    auto results = checker.check();
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(recorder.streamed.empty());
    // 8 comes from the constructor, 10 to 52 from the step table, and 96, 98 and 100 from the end
    // of check(). Without a page locator no page numbers are fetched, so the erase below takes out
    // 98, the second entry from the end, and leaves 96 followed by 100.
    std::vector<int> expected = {8, 10, 14, 18, 24, 30, 36, 41, 46, 52, 96, 98, 100};
    if (!page_locator) expected.erase(expected.end() - 2);
    EXPECT_EQ(recorder.percents, expected);
    EXPECT_EQ(recorder.messages.front(), "正在读取 Word 文档...");
    EXPECT_EQ(recorder.messages.back(), "检查完成。");
    if (page_locator) {
      // Counting from the end, the last message belongs to 100, the one before it to 98 and the
      // third from last to 96. These positions hold only when the page locator is on.
      EXPECT_EQ(recorder.messages[recorder.messages.size() - 3], "正在整理检查结果...");
      EXPECT_EQ(recorder.messages[recorder.messages.size() - 2], "正在获取页码位置...");
    }
  }
}

// The package is validated before the first progress call, so a refused file leaves the recorder
// empty. The constructor throws, which means no checker object exists that could be run by
// mistake.
TEST(WordCheckerConstruction, RefusedPackageFailsBeforeAnyProgress) {
  TempDir dir;
  auto not_docx = dir / "报告.doc";
  testing::write_file(not_docx, "plain text, not a zip archive");
  struct Case {
    std::string path;
    std::string message;
  };
  // The first file has the wrong extension and is no zip archive, and both faults appear in one
  // message, joined by a full-width semicolon. The missing file gives a single fault that quotes
  // its path, so the expected text is built from the same path expression.
  const std::vector<Case> cases = {
      {not_docx.string(), "DOCX文件校验失败：当前只支持 .docx 文件，请先另存为 .docx。；文件不是有效的 docx 压缩包。"},
      {(dir / "missing.docx").string(), "DOCX文件校验失败：文件不存在：" + (dir / "missing.docx").string()},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    try {
      // Reached only if construction succeeds, ADD_FAILURE on the next line reports a wrongly
      // accepted file and lets the loop go on to the other case.
      DuroZozWordChecker checker(c.path, json::Value::object(), recorder.options());
      ADD_FAILURE() << "accepted " << c.path;
    } catch (const errors::ValueError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_TRUE(recorder.percents.empty());
  }
}

TEST(WordCheckerConstruction, KeepsCallerRulesAndNormalisesItsOwnCopy) {
  TempDir dir;
  // body_font is a single space, which counts as no value, so its switch is turned off in the
  // checker's copy. body_size_pt names a usable size, so that switch stays on. The caller's object
  // must still say true for the font afterwards.
  json::Value rules = {{"body_font_enabled", true}, {"body_font", " "}, {"body_size_enabled", true},
                       {"body_size_pt", "小四"}};
  DuroZozWordChecker checker(simple_document(dir), rules);
  EXPECT_EQ(checker.rules["body_font_enabled"], false);
  EXPECT_EQ(checker.rules["body_size_enabled"], true);
  EXPECT_EQ(rules["body_font_enabled"], true);
  // Null rules become an empty object. The second file name keeps this document apart from the one
  // the first checker opened.
  EXPECT_EQ(DuroZozWordChecker(simple_document(dir, "b.docx"), nullptr).rules, json::Value::object());
}

// ---- Failure containment and streaming ------------------------------------------------------

TEST(WordCheckerRun, FailingPhasesGiveOneReviewResultAndKeepWhatTheyAppended) {
  TempDir dir;
  Recorder recorder;
  OpenChecker checker(simple_document(dir), json::Value::object(), recorder.options(true));
  auto append_then_fail = [](DuroZozWordChecker& engine) {
    engine.results.append(named_result("first"));
    engine.results.append(named_result("second"));
    throw std::runtime_error("phase broke");
  };
  auto fail = [](DuroZozWordChecker&) { throw errors::KeyError("missing"); };
  // Fields are percent, message, label and run function. Only the first step has a percent, so the
  // run reports 12 and nothing for the other three; 8, 96, 98 and 100 come from outside the table.
  checker.steps_ = {
      {12, "a", "one", append_then_fail},
      {0, "", "two", fail},
      {0, "", "three", [](DuroZozWordChecker& engine) { engine.results.append(named_result("third")); }},
      {0, "", "four", [](DuroZozWordChecker&) { throw 42; }},  // not even an exception type
  };
  auto results = checker.check();

  // Two results from the first step, one from the third and a single closing result for the three
  // failures make four. One result per failure would give six.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(rule_keys(results), (std::vector<std::string>{"first", "second", "third", "readable_text_scan"}));
  EXPECT_EQ(recorder.streamed, results);
  EXPECT_EQ(recorder.percents, (std::vector<int>{8, 12, 96, 98, 100}));

  const auto& failure = results.back();
  EXPECT_EQ(failure.category, "基础扫描");
  EXPECT_EQ(failure.item, "可读取文字扫描完整性");
  EXPECT_EQ(failure.requirement, "检查完整");
  EXPECT_EQ(failure.checked_count, 1);
  EXPECT_EQ(failure.status, "需人工确认");
  EXPECT_EQ(failure.risk_level, "中");
  EXPECT_EQ(failure.suggestion, "请人工复核。");
  EXPECT_EQ(failure.locations, "无");
  ASSERT_EQ(failure.structured_details.size(), 1u);
  const auto& finding = failure.structured_details[0];
  EXPECT_EQ(finding.actual(), "检查未完成");
  // The finding is anchored to the document as a whole, since an interrupted phase leaves no place
  // to point at.
  EXPECT_EQ(finding.anchor(), models::SourceAnchor({.kind = "global"}));
  EXPECT_TRUE(finding.review_required());
  // What failed, for the log: each phase's label with its failure's text.
  const auto& failed = checker.phase_failures();
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0].phase, "one");
  EXPECT_NE(failed[0].error.find("phase broke"), std::string::npos) << failed[0].error;
  EXPECT_EQ(failed[1].phase, "two");
  EXPECT_NE(failed[1].error.find("missing"), std::string::npos) << failed[1].error;
  EXPECT_EQ(failed[2].phase, "four");
  // A thrown value that is not an exception has no text to quote, so a fixed phrase stands in for
  // it. The phase label is then the only clue to where it came from.
  EXPECT_EQ(failed[2].error, "unknown failure");
}

TEST(WordCheckerRun, StreamedResultsAreTheReturnedOnesInOrderAndEachRunStartsAfresh) {
  TempDir dir;
  Recorder recorder;
  OpenChecker checker(simple_document(dir), json::Value::object(), recorder.options(false));
  int runs = 0;
  checker.steps_ = {
      {12, "m", "a",
       [&](DuroZozWordChecker& engine) {
         // When a result is streamed, it is already in the list, and nothing after it.
         engine.results.append(named_result("a1"));
         // After the first append both sizes are 1, which shows that append calls the callback at
         // once and not at the end of the phase. A viewer may therefore rely on the streamed
         // result being the newest entry of the list.
         EXPECT_EQ(recorder.streamed.size(), engine.results.size());
         engine.results.append(named_result("a2"));
       }},
      {0, "", "b",
       [&](DuroZozWordChecker& engine) {
         engine.results.append(named_result("b1"));
         // `runs` lives outside the checker and counts across both check() calls. The first run
         // throws after appending b1; the second does not.
         if (++runs == 1) throw std::runtime_error("only the first time");
       }},
  };
  auto first = checker.check();
  EXPECT_EQ(rule_keys(first), (std::vector<std::string>{"a1", "a2", "b1", "readable_text_scan"}));
  EXPECT_EQ(recorder.streamed, first);

  // The recorder belongs to the test, so it has to be emptied by hand before the second run. The
  // checker clears its own results and failures: the second list has neither leftovers of the
  // first nor its readable_text_scan entry.
  recorder.streamed.clear();
  auto second = checker.check();
  EXPECT_EQ(rule_keys(second), (std::vector<std::string>{"a1", "a2", "b1"}));
  EXPECT_EQ(recorder.streamed, second);
}

// The callback runs inside append, so its exception unwinds through the phase that was appending.
// "bad" is already stored and stays, "never" is not reached, and phase y runs as usual before the
// closing failure result.
TEST(WordCheckerRun, ResultCallbackFailureCountsAsThatPhasesFailure) {
  TempDir dir;
  std::vector<std::string> streamed;
  CheckerOptions options{.result_callback = [&](const CheckResult& result) {
    // The key is recorded before the throw, so the list of streamed keys can match the returned
    // ones, "bad" included.
    streamed.push_back(result.rule_key);
    if (result.rule_key == "bad") throw std::runtime_error("viewer broke");
  }};
  OpenChecker checker(simple_document(dir), json::Value::object(), options);
  checker.steps_ = {
      {0, "", "x",
       [](DuroZozWordChecker& engine) {
         engine.results.append(named_result("bad"));
         engine.results.append(named_result("never"));
       }},
      {0, "", "y", [](DuroZozWordChecker& engine) { engine.results.append(named_result("after")); }},
  };
  auto results = checker.check();
  EXPECT_EQ(rule_keys(results), (std::vector<std::string>{"bad", "after", "readable_text_scan"}));
  EXPECT_EQ(streamed, rule_keys(results));
}

// The labels of the phases run before the step that reports `percent`: those that read only the
// package in their order, and after the last milestone of theirs the two that read the layout.
std::vector<std::string> phases_before(int percent) {
  std::vector<std::string> labels;
  std::vector<std::string> reading_layout;
  for (const auto& step : DuroZozWordChecker::check_steps()) {
    // A step reports its percent before its phase runs, so its own label is left out. Returning
    // early also drops the layout labels gathered so far, which is right because those phases come
    // after the table's last milestone. A percent that no step has, such as 96 or -1, falls
    // through to the full list.
    if (step.percent == percent) return labels;
    if (step.label.empty()) continue;
    (step.reads_layout ? reading_layout : labels).push_back(step.label);
  }
  labels.insert(labels.end(), reading_layout.begin(), reading_layout.end());
  return labels;
}

// The phases that read the layout run last, and their results still stand where their steps do.
TEST(WordCheckerRun, LayoutPhasesRunLastAndKeepTheirPlaceInTheResults) {
  TempDir dir;
  Recorder recorder;
  OpenChecker checker(simple_document(dir), json::Value::object(), recorder.options());
  record_phases(checker, recorder);
  std::vector<std::string> in_order;
  for (const auto& step : checker.steps_)
    if (!step.label.empty()) in_order.push_back(step.label);
  const auto results = checker.check();
  // The returned list follows the table, while the streamed one follows the run. So 最终版面 stands
  // second among 24 results but is streamed 23rd, just before 图表允许范围. Code that shows streamed
  // results live cannot take their arrival order for the final one.
  EXPECT_EQ(rule_keys(results), in_order);
  EXPECT_EQ(recorder.phases_run, phases_before(-1));
  EXPECT_EQ(rule_keys(recorder.streamed), recorder.phases_run);
  EXPECT_EQ(recorder.phases_run.back(), "图表允许范围");
}

// Unlike a phase or a result callback, the progress callback is not contained: its exception
// leaves check() as it is, with no closing failure result. Callers use the same path to cancel
// from a progress call.
TEST(WordCheckerRun, ProgressCallbackFailureLeavesTheRun) {
  TempDir dir;
  CheckerOptions options{.progress_callback = [](int percent, const std::string&) {
    if (percent == 30) throw std::runtime_error("progress bar broke");
  }};
  OpenChecker checker(simple_document(dir), json::Value::object(), options);
  EXPECT_THROW(checker.check(), std::runtime_error);
}

// ---- Cancellation ---------------------------------------------------------------------------

TEST(WordCheckerCancel, CancellationAtEachMilestoneStopsTheRunThere) {
  TempDir dir;
  auto path = simple_document(dir);
  // 8 is missing because the constructor reports it, before there is a run to stop; the test after
  // this one covers that case. Page lookup is switched on below so that 98 is reported at all.
  for (int milestone : {10, 14, 18, 24, 30, 36, 41, 46, 52, 96, 98}) {
    SCOPED_TRACE(milestone);
    Recorder recorder;
    auto options = recorder.options(true);
    // Replaces the recorder's own progress callback, so the percent must be pushed here as well,
    // and before the throw, or the last entry would be the milestone before.
    options.progress_callback = [&](int percent, const std::string&) {
      recorder.percents.push_back(percent);
      if (percent == milestone) throw CheckCancelled();
    };
    OpenChecker checker(path, json::Value::object(), options);
    record_phases(checker, recorder);
    // The first phase fails in each round, so the run owes a closing failure result. That makes it
    // visible at which milestone the result is added. Its label and result are recorded before the
    // throw, which keeps the lists equal to phases_before().
    checker.steps_.front().run = [&recorder](DuroZozWordChecker& engine) {
      recorder.phases_run.push_back("页面设置");
      engine.results.append(named_result("页面设置"));
      throw std::runtime_error("contained; its failure result comes only after the last phase");
    };
    EXPECT_THROW(checker.check(), CheckCancelled);
    EXPECT_EQ(recorder.percents.back(), milestone);
    EXPECT_EQ(recorder.phases_run, phases_before(milestone));
    auto expected = phases_before(milestone);
    // The closing result is streamed before 96 is reported, so a run stopped at 96 or 98 has
    // already delivered it. A run stopped at 52 or earlier has not, although its first phase
    // failed.
    if (milestone >= 96) expected.push_back("readable_text_scan");
    EXPECT_EQ(rule_keys(recorder.streamed), expected);
  }
}

TEST(WordCheckerCancel, CancellationWhileOpeningRaisesFromTheConstructor) {
  TempDir dir;
  CheckerOptions options{.progress_callback = [](int, const std::string&) { throw CheckCancelled(); }};
  EXPECT_THROW(DuroZozWordChecker(simple_document(dir), json::Value::object(), options), CheckCancelled);
}

TEST(WordCheckerCancel, PollBeforePhaseElevenKeepsTheTenEarlierResults) {
  TempDir dir;
  Recorder recorder;
  int polls = 0;
  auto options = recorder.options(true);
  options.cancel_callback = [&] {
    // The checker polls once before each phase, and the stubs do not poll. Polls 1 to 10 let ten
    // phases through, and poll 11 throws before the eleventh starts.
    if (++polls == 11) throw CheckCancelled();
  };
  OpenChecker checker(simple_document(dir), json::Value::object(), options);
  record_phases(checker, recorder);
  EXPECT_THROW(checker.check(), CheckCancelled);
  EXPECT_EQ(recorder.streamed.size(), 10u);
  // The final layout's phase runs after the others: the tenth phase run is the sensitive words'.
  EXPECT_EQ(recorder.phases_run.back(), "敏感词");
  EXPECT_EQ(recorder.percents.back(), 46);  // the milestone before phase 11; no 96, 98 or 100
}

TEST(WordCheckerCancel, CancellationRaisedInsideAPhaseIsLetThrough) {
  TempDir dir;
  Recorder recorder;
  bool cancelled = false;
  auto options = recorder.options();
  // Silent until a phase sets the flag, so the poll made before the phase passes and the
  // cancellation can only arise within the phase itself.
  options.cancel_callback = [&] {
    if (cancelled) throw CheckCancelled();
  };
  OpenChecker checker(simple_document(dir), json::Value::object(), options);
  bool later_phase_ran = false;
  checker.steps_ = {
      {0, "", "loop",
       [&](DuroZozWordChecker& engine) {
         cancelled = true;
         // The cast is valid because the engine handed to the step is the OpenChecker built above;
         // it gives access to the protected poll. CheckCancelled must pass through the containment
         // that turns other exceptions into a failure result, so the later phase does not run and
         // no 96 follows.
         static_cast<OpenChecker&>(engine).check_cancelled();
       }},
      {0, "", "later", [&](DuroZozWordChecker&) { later_phase_ran = true; }},
  };
  EXPECT_THROW(checker.check(), CheckCancelled);
  EXPECT_FALSE(later_phase_ran);
  EXPECT_EQ(recorder.percents, (std::vector<int>{8}));
}

// ---- Style caches ---------------------------------------------------------------------------

std::string style_xml(const std::string& id, const std::string& attrs = "", const std::string& inner = "") {
  return "<w:style" + attrs + " w:styleId=\"" + id + "\"><w:name w:val=\"" + id + "\"/>" + inner + "</w:style>";
}

TEST(WordCheckerStyles, ParagraphStyleMapDefaultsAndChains) {
  TempDir dir;
  DocxBuilder builder;
  // Body carries the default mark, written as "On" to show that this spelling is read as true. A
  // and B are based on each other, and C is based on a character style.
  builder.styles(style_xml("Normal", " w:type=\"paragraph\"") +
                 style_xml("Body", " w:type=\"paragraph\" w:default=\"On\"") +
                 style_xml("Char", " w:type=\"character\"") +
                 style_xml("Untyped", "", "<w:basedOn w:val=\"Body\"/>") +
                 style_xml("Odd", " w:type=\"mystery\"") +
                 style_xml("A", " w:type=\"paragraph\"", "<w:basedOn w:val=\"B\"/>") +
                 style_xml("B", " w:type=\"paragraph\"", "<w:basedOn w:val=\"A\"/>") +
                 style_xml("C", " w:type=\"paragraph\"", "<w:basedOn w:val=\"Char\"/>"));
  builder.body(testing::paragraph("甲", "<w:pStyle w:val=\"Untyped\"/>") +
               testing::paragraph("乙", "<w:pStyle w:val=\"Char\"/>") + testing::paragraph("丙") +
               testing::paragraph("丁", "<w:pStyle w:val=\"Odd\"/>") +
               testing::paragraph("戊", "<w:pStyle w:val=\"A\"/>") +
               testing::paragraph("己", "<w:pStyle w:val=\"C\"/>"));
  OpenChecker checker(builder.write(dir / "styles.docx").string(), json::Value::object());
  auto paragraphs = checker.doc->paragraphs();
  auto id_of = [&](std::size_t i) {
    // Yields an empty optional when no style applies, which the helper turns into a visible marker
    // so that a mismatch prints clearly.
    auto style = checker.paragraph_style_fast(paragraphs[i]);
    return style ? style->style_id() : std::string("<none>");
  };
  EXPECT_EQ(id_of(0), "Untyped");  // a style without a type is a paragraph style
  EXPECT_EQ(id_of(1), "Body");     // a character style is no paragraph style: the default
  EXPECT_EQ(id_of(2), "Body");     // marked default wins over "Normal"
  EXPECT_EQ(id_of(3), "Body");     // an unreadable type is skipped

  auto chain_ids = [&](std::size_t i) {
    std::vector<std::string> ids;
    for (const auto& style : checker.style_chain_fast(*checker.paragraph_style_fast(paragraphs[i])))
      ids.push_back(style.style_id());
    return ids;
  };
  EXPECT_EQ(chain_ids(4), (std::vector<std::string>{"A", "B"}));    // a basedOn cycle ends
  EXPECT_EQ(chain_ids(0), (std::vector<std::string>{"Untyped", "Body"}));
  EXPECT_EQ(chain_ids(5), (std::vector<std::string>{"C"}));         // a base among other types is unknown
}

TEST(WordCheckerStyles, NormalIsTheDefaultWhenNoneIsMarked) {
  TempDir dir;
  DocxBuilder builder;
  // Other comes first and neither style is marked, so the default cannot be simply the first
  // paragraph style. The paragraph names a style that does not exist and must end up with Normal
  // as well.
  builder.styles(style_xml("Other", " w:type=\"paragraph\"") + style_xml("Normal", " w:type=\"paragraph\""));
  builder.body(testing::paragraph("甲", "<w:pStyle w:val=\"Missing\"/>"));
  OpenChecker checker(builder.write(dir / "normal.docx").string(), json::Value::object());
  auto style = checker.paragraph_style_fast(checker.doc->paragraphs()[0]);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->style_id(), "Normal");
}

TEST(WordCheckerStyles, StyleValuesAreLoadedOncePerStyleAndName) {
  TempDir dir;
  DocxBuilder builder;
  builder.styles(style_xml("Normal", " w:type=\"paragraph\" w:default=\"1\""));
  builder.body(testing::paragraph("甲"));
  OpenChecker checker(builder.write(dir / "memo.docx").string(), json::Value::object());
  auto style = checker.paragraph_style_fast(checker.doc->paragraphs()[0]);
  int loads = 0;
  auto loader = [&](const docx::Style&) -> std::optional<double> {
    ++loads;
    return std::nullopt;  // a none value is cached like any other
  };
  // Three rounds ask for two names, six lookups in all, yet the loader runs twice. The call
  // without a style returns an empty value and does not reach the loader, or the count would be
  // higher.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(checker.style_value(style, StyleValueName<double>{"size"}, loader), std::nullopt);
    EXPECT_EQ(checker.style_value(style, StyleValueName<double>{"spacing"}, loader), std::nullopt);
    EXPECT_EQ(checker.style_value(std::nullopt, StyleValueName<double>{"size"}, loader), std::nullopt);
  }
  EXPECT_EQ(loads, 2);
  auto named = [](const docx::Style& s) -> std::optional<std::string> { return s.style_id(); };
  // Values of different types under one name are kept apart.
  EXPECT_EQ(checker.style_value(style, StyleValueName<std::string>{"size"}, named), "Normal");
  EXPECT_EQ(checker.style_value(style, StyleValueName<double>{"size"}, loader), std::nullopt);
  EXPECT_EQ(loads, 2);
}

TEST(WordCheckerCaches, RunRecordsTakeWhatTheRunDoesNotStateFromTheParagraphStyle) {
  TempDir dir;
  DocxBuilder builder;
  builder.styles(style_xml("Normal", " w:type=\"paragraph\" w:default=\"1\"",
                           "<w:rPr><w:rFonts w:eastAsia=\"宋体\" w:ascii=\"Arial\"/><w:sz w:val=\"24\"/><w:b/></w:rPr>"));
  const std::string plain = "<w:r><w:t>甲</w:t></w:r>";
  // States its own East Asian font, size, bold and italic but no Latin font, so one run shows both
  // overriding and inheriting. Bold is written with the value 0, which must switch off the style's
  // bold and not count as unstated.
  const std::string own = "<w:r><w:rPr><w:rFonts w:eastAsia=\"黑体\"/><w:sz w:val=\"32\"/><w:b w:val=\"0\"/><w:i/>"
                          "<w:strike/></w:rPr><w:t>乙</w:t></w:r>";
  const std::string boxed = "<w:r><w:pict><w:txbxContent><w:p><w:r><w:t>框</w:t></w:r></w:p></w:txbxContent></w:pict></w:r>";
  builder.body("<w:p>" + plain + own + boxed + "<w:r><w:t></w:t></w:r></w:p>" + testing::paragraph("") +
               testing::paragraph("丙"));
  OpenChecker checker(builder.write(dir / "runs.docx").string(), json::Value::object());
  auto paragraphs = iter_body_paragraphs(*checker.doc);
  const auto& records = checker.body_run_records(1, paragraphs[0].paragraph);
  // Text-box runs and empty runs are not the paragraph's runs.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].font_names.east_asia, "宋体");
  EXPECT_EQ(records[0].font_names.ascii, "Arial");
  // w:sz counts half points: the style's 24 becomes 12.0 here, and the second run's own 32 becomes
  // 16.0 below.
  EXPECT_EQ(records[0].size_pt, 12.0);
  EXPECT_EQ(records[0].bold, true);
  EXPECT_FALSE(records[0].strike);
  EXPECT_EQ(records[1].font_names.east_asia, "黑体");
  EXPECT_EQ(records[1].font_names.ascii, "Arial");
  EXPECT_EQ(records[1].size_pt, 16.0);
  EXPECT_EQ(records[1].bold, false);
  EXPECT_EQ(records[1].italic, true);
  EXPECT_TRUE(records[1].strike);
  // Cached by paragraph number: the same list is handed out again.
  EXPECT_EQ(&checker.body_run_records(1, paragraphs[0].paragraph), &records);

  // Blocks leave out paragraphs without visible text; with no heading levels every block is a
  // body paragraph.
  const auto& blocks = checker.body_blocks();
  // Three paragraphs are in the body and the second is empty. It is left out but still counted, so
  // the indexes are 1 and 3; renumbering the blocks would make findings point at the wrong
  // paragraph.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].index, 1);
  EXPECT_EQ(blocks[0].text, "甲乙");
  EXPECT_EQ(blocks[1].index, 3);
  const auto& body = checker.body_paragraphs();
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[1].index, 3);
}

TEST(WordCheckerCaches, RuleSettingsByKey) {
  TempDir dir;
  OpenChecker checker(simple_document(dir), json::Value({{"body_font", "宋体"}, {"body_font_enabled", true}}));
  EXPECT_EQ(checker.rule("body_font"), "宋体");
  EXPECT_TRUE(checker.rule("no_such_setting").is_null());
}

// ---- Finding builders -----------------------------------------------------------------------

TEST(WordCheckerFindings, BodyTableAndGlobalFindings) {
  TempDir dir;
  DocxBuilder builder;
  builder.body("<w:p><w:r><w:t>甲</w:t></w:r><w:r><w:t>乙</w:t></w:r></w:p>");
  OpenChecker checker(builder.write(dir / "f.docx").string(), json::Value::object());
  auto run = paragraph_runs(checker.doc->paragraphs()[0])[1];

  // The paragraph index is taken as given, 3, although the document has one paragraph; only the
  // XML path comes from the run. That path ends in w:r[2] because the run is the second one,
  // counted from 1. An empty actual value is shown as 未设置.
  auto body = body_finding(3, "", "摘录", {.run = run, .text_start = 1, .text_end = 2, .review_required = true});
  EXPECT_EQ(body.actual(), "未设置");
  EXPECT_EQ(body.excerpt(), "摘录");
  EXPECT_TRUE(body.is_failure());
  EXPECT_TRUE(body.review_required());
  EXPECT_EQ(body.anchor(), models::SourceAnchor({.kind = "body",
                                                 .part_name = "word/document.xml",
                                                 .paragraph_index = 3,
                                                 .xml_path = "/w:document/w:body/w:p/w:r[2]",
                                                 .text_start = 1,
                                                 .text_end = 2}));
  EXPECT_EQ(body_finding(1, "宋体", "").anchor().xml_path(), "");

  // Here asking for a manual look turns the failure off, whereas the body finding above is a
  // failure and marked for a manual look at once. Code that counts failures has to expect both.
  auto review = table_finding(2, "边框", "", "表格2", {.object_id = "top", .review_required = true});
  EXPECT_FALSE(review.is_failure());
  EXPECT_TRUE(review.review_required());
  EXPECT_EQ(review.object_label(), "表格2");
  EXPECT_EQ(review.anchor(), models::SourceAnchor({.kind = "table",
                                                   .part_name = "word/document.xml",
                                                   .table_index = 2,
                                                   .object_id = "top"}));
  EXPECT_TRUE(table_finding(1, "x").is_failure());

  auto global = global_finding("", "文档");
  EXPECT_EQ(global.actual(), "未设置");
  EXPECT_EQ(global.object_label(), "文档");
  EXPECT_EQ(global.anchor(), models::SourceAnchor({.kind = "global"}));
}

TEST(WordCheckerFindings, ScanItemAnchors) {
  struct Case {
    std::string name;
    ScanTextItem::Fields item;
    models::SourceAnchor::Fields expected;
  };
  // A text box takes the kind of its part when that is a numbered header or footer, and stays a
  // text box elsewhere. In these cases `common` is true where the location text says 默认 and false
  // for 首页 or 偶数页. Numeric object ids become text, a null paragraph index counts as unset, and an
  // unknown or empty source type falls back to the body.
  const std::vector<Case> cases = {
      {"body table cell",
       {"第2个表格 第1行第1列", "甲", "table", "word/document.xml", {{"table_index", 2}, {"row_index", 1}}},
       {.kind = "table", .part_name = "word/document.xml", .table_index = 2}},
      {"first-page header text box",
       {"第1节首页页眉 Word原生文本框1", "甲", "textbox", "word/header2.xml",
        {{"textbox_index", 1}, {"object_id", 7}, {"paragraph_index", nullptr}}},
       {.kind = "header", .part_name = "word/header2.xml", .object_id = "7", .common = false}},
      {"default footer text box",
       {"第1节默认页脚 Word原生文本框1", "甲", "textbox", "word/footer1.xml", {{"object_id", "9"}}},
       {.kind = "footer", .part_name = "word/footer1.xml", .object_id = "9", .common = true}},
      {"body text box",
       {"Word原生文本框1", "甲", "textbox", "word/document.xml", {{"object_id", "3"}, {"paragraph_index", 5}}},
       {.kind = "textbox", .part_name = "word/document.xml", .paragraph_index = 5, .object_id = "3"}},
      {"text box of a part that only looks like a header",
       {"x Word原生文本框1", "甲", "textbox", "word/header.xml", {{"object_id", "4"}}},
       {.kind = "textbox", .part_name = "word/header.xml", .object_id = "4"}},
      {"even-page footer paragraph",
       {"第2节偶数页页脚 第1段", "甲", "footer", "word/footer3.xml", {{"paragraph_index", 1}}},
       {.kind = "footer", .part_name = "word/footer3.xml", .paragraph_index = 1, .common = false}},
      {"default header paragraph",
       {"第1节默认页眉 第2段", "甲", "header", "word/header1.xml", {{"paragraph_index", 2}}},
       {.kind = "header", .part_name = "word/header1.xml", .paragraph_index = 2, .common = true}},
      {"comment",
       {"批注 第1段", "甲", "comment", "word/comments.xml", {{"paragraph_index", 1}}},
       {.kind = "comment", .part_name = "word/comments.xml", .paragraph_index = 1}},
      {"unknown source type",
       {"x", "甲", "weird", std::nullopt, {{"paragraph_index", 4}}},
       {.kind = "body", .paragraph_index = 4}},
      {"empty source type", {"第1段", "甲", "", "word/document.xml", {}}, {.kind = "body", .part_name = "word/document.xml"}},
  };
  for (const auto& c : cases) {
    auto expected = c.expected;
    // The text range is set the same way for each case, so the table lists only what differs
    // between sources.
    expected.text_start = 2;
    expected.text_end = 5;
    EXPECT_EQ(scan_item_anchor(ScanTextItem(c.item), 2, 5).fields(), expected) << c.name;
  }
}

TEST(WordCheckerFindings, PartAnchorKinds) {
  // The whole part name has to match: a header without a number and a name with something after
  // .xml both fall back to "body", as does an empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"word/header1.xml", "header"},   {"word/footer12.xml", "footer"}, {"word/footnotes.xml", "footnote"},
      {"word/endnotes.xml", "endnote"}, {"word/comments.xml", "comment"}, {"word/document.xml", "body"},
      {"word/header.xml", "body"},      {"word/header1.xml.bak", "body"}, {"", "body"},
  };
  for (const auto& [part, kind] : cases) EXPECT_EQ(part_anchor_kind(part), kind) << part;
}

// ---- Text helpers ---------------------------------------------------------------------------

TEST(WordCheckerText, ShortText) {
  const std::string forty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  const std::string thirty_six = text::left(forty, 36);
  // The default limit is 36 characters. Text over the limit keeps one character less than it and
  // gains three dots, so 40 characters become 35 + 3 = 38, which is longer than the limit itself.
  // With a limit of 4, "abcdef" likewise becomes "abc...".
  EXPECT_EQ(short_text(forty), text::left(forty, 35) + "...");
  EXPECT_EQ(text::length(short_text(forty)), 38u);
  EXPECT_EQ(short_text(thirty_six), thirty_six);
  // Each run of blanks, line breaks and ideographic spaces becomes one plain space, and both ends
  // are trimmed.
  EXPECT_EQ(short_text("  项目  \n 名称\u3000甲 "), "项目 名称 甲");
  EXPECT_EQ(short_text("abcdef", 4), "abc...");
}

TEST(WordCheckerText, RunsVisibleTextAndBodyNumbering) {
  TempDir dir;
  DocxBuilder builder;
  const std::string textbox_only =
      "<w:p><w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>"
      "<w:p><w:r><w:t>框内文字</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp></a:graphicData>"
      "</a:graphic></wp:anchor></w:drawing></w:r></w:p>";
  builder.body(
      "<w:p><w:r><w:t>甲</w:t></w:r><w:hyperlink r:id=\"rId9\"><w:r><w:t>乙</w:t></w:r></w:hyperlink>"
      "<w:ins><w:r><w:t>丙</w:t></w:r></w:ins><w:r><w:t></w:t></w:r><w:del><w:r><w:delText>删</w:delText></w:r></w:del>"
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表</w:t></w:r></w:p></w:tc></w:tr></w:tbl>" +
      textbox_only + testing::paragraph("丁"));
  OpenChecker checker(builder.write(dir / "runs.docx").string(), json::Value::object());

  auto numbered = iter_body_paragraphs(*checker.doc);
  // The table cell's paragraph gets no number, and neither does the one inside the text box, but
  // the paragraph holding the text box does. So 丁 is number 3.
  ASSERT_EQ(numbered.size(), 3u);
  EXPECT_EQ(numbered[2].index, 3);
  EXPECT_EQ(numbered[2].paragraph.text(), "丁");

  const auto& first = numbered[0].paragraph;
  // Counts the plain run, the one in the hyperlink and the inserted one. The empty run, the
  // deleted one and the two field runs are left out. xml_node_text below has no such filter and
  // returns the deleted text and the field code too.
  EXPECT_EQ(paragraph_runs(first).size(), 3u);
  EXPECT_EQ(paragraph_visible_text(first), "甲乙丙");
  EXPECT_EQ(xml_node_text(first.element()), "甲乙丙删 PAGE ");

  const auto& boxed = numbered[1].paragraph;
  EXPECT_TRUE(paragraph_runs(boxed).empty());
  EXPECT_EQ(paragraph_visible_text(boxed), "");
  auto inner_run = boxed.element().descendants("w:txbxContent")[0].descendants("w:r")[0];
  EXPECT_TRUE(run_is_inside_textbox(inner_run));
  EXPECT_FALSE(run_is_inside_textbox(first.element().descendants("w:r")[0]));

  EXPECT_EQ(run_excerpt(paragraph_runs(first)[0]), "甲");
  // Index 3 in document order is the empty run, after 甲, 乙 and 丙. With no text of its own it takes
  // the fallback, which is trimmed.
  EXPECT_EQ(run_excerpt(docx::Run(checker.doc.get(), first.element().descendants("w:r")[3]), " 备用 "), "备用");
  auto hyperlink = first.element().child("w:hyperlink");
  EXPECT_EQ(xml_attr_by_local_name(hyperlink, "id"), "rId9");
  EXPECT_EQ(xml_attr_by_local_name(hyperlink, "missing"), "");
}

TEST(WordCheckerText, XmlNames) {
  EXPECT_EQ(w_tag("p"), "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}p");
  // Both spellings of a qualified name are understood, the braces form that w_tag builds and the
  // prefix form with a colon. A name with neither comes back unchanged.
  EXPECT_EQ(xml_local_name(w_tag("rPr")), "rPr");
  EXPECT_EQ(xml_local_name("w:t"), "t");
  EXPECT_EQ(xml_local_name("plain"), "plain");
}

// ---- Value coercions ------------------------------------------------------------------------

TEST(WordCheckerValues, FloatReadsNumbersUnitsAndSizeNames) {
  // Units are dropped, not converted: 2.5厘米 gives 2.5, so the caller must know which unit its
  // setting uses. Size names give points. Units match in all lower or all upper case, so "3CM" is
  // read but "12Pt" is not. ".5" is a number while "1." is not, and a JSON true is refused rather
  // than read as 1.
  const std::vector<std::pair<json::Value, std::optional<double>>> cases = {
      {"10.5磅", 10.5},  {"2.5厘米", 2.5},  {" -1 ", -1.0},  {".5", 0.5},     {"小四", 12.0},
      {"五号", 10.5},    {"+3CM", 3.0},     {"12 pt", 12.0}, {"１２", 12.0},  {12, 12.0},
      {2.25, 2.25},      {"10,5", {}},      {"1e3", {}},     {"abc", {}},     {"12Pt", {}},
      {"2.5Cm", {}},     {"", {}},          {nullptr, {}},   {"  ", {}},      {"1.", {}},
      {"- 1", {}},       {true, {}},        {"磅", {}},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(to_float(value), expected) << value.dump();
}

TEST(WordCheckerValues, BoolReadsSwitchTruth) {
  // Text is compared without trimming, so " 否" with a leading space is not recognised as a no and
  // counts as true. "No" and "FALSE" show that false words are read in more than one letter case.
  const std::vector<std::pair<json::Value, bool>> cases = {
      {true, true},    {"是", true},     {"1", true},       {"TRUE", true},  {"True", true},
      {" 否", true},   {1, true},        {false, false},    {"", false},     {0, false},
      {"否", false},   {"0", false},     {"No", false},     {"FALSE", false}, {nullptr, false},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(to_bool(value), expected) << value.dump();
}

TEST(WordCheckerValues, PositiveInteger) {
  // Surrounding blanks and full-width digits are accepted, but a sign, a leading zero or a
  // fraction is not. The JSON number 2.0 is refused even though it is whole, while the integer 7
  // passes.
  const std::vector<std::pair<json::Value, std::optional<long long>>> cases = {
      {"12", 12}, {" 7 ", 7}, {7, 7},    {"1２", 12}, {"0", {}},    {"07", {}},
      {"1.5", {}}, {"", {}},  {"-3", {}}, {"+3", {}},  {nullptr, {}}, {2.0, {}},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(positive_integer(value), expected) << value.dump();
}

TEST(WordCheckerValues, SwitchesWithoutValuesAreTurnedOff) {
  struct Case {
    std::string name;
    json::Value rules;
    std::string key;
    json::Value expected;
  };
  // A switch that is on turns false only when all its value settings are missing, null or blank
  // text. Zero, false and even an empty list count as values and keep it on, and so does text that
  // cannot be parsed. A switch that is off keeps its own spelling, so "否" is not rewritten as
  // false.
  const std::vector<Case> cases = {
      {"blank font", {{"body_font_enabled", true}, {"body_font", " \u3000"}}, "body_font_enabled", false},
      {"absent font", {{"body_font_enabled", "是"}}, "body_font_enabled", false},
      {"invalid value kept", {{"body_size_enabled", true}, {"body_size_pt", "abc"}}, "body_size_enabled", true},
      {"switch off untouched", {{"body_font_enabled", "否"}}, "body_font_enabled", "否"},
      {"level 3 without values",
       {{"level3_enabled", true}, {"level3_font", ""}, {"level3_pattern", "  "}},
       "level3_enabled",
       false},
      {"level 3 with only its outline level",
       {{"level3_enabled", true}, {"level3_outline_level", "3"}},
       "level3_enabled",
       true},
      {"level 1 reads its own pattern key",
       {{"level1_enabled", true}, {"level1_number_pattern", "一、"}},
       "level1_enabled",
       true},
      {"a numeric value counts", {{"margin_range_enabled", true}, {"margin_max_cm", 2.5}}, "margin_range_enabled", true},
      {"a zero value counts", {{"margin_range_enabled", true}, {"margin_min_cm", 0}}, "margin_range_enabled", true},
      {"a false value counts", {{"body_font_enabled", true}, {"body_font", false}}, "body_font_enabled", true},
      {"a null value does not", {{"margin_range_enabled", true}, {"margin_min_cm", nullptr}}, "margin_range_enabled", false},
      {"an empty list is blank text",
       {{"margin_range_enabled", true}, {"margin_min_cm", json::Value::array()}},
       "margin_range_enabled",
       true},
      {"rows are independent",
       {{"level2_line_spacing_enabled", true}, {"level2_font", "黑体"}},
       "level2_line_spacing_enabled",
       false},
  };
  for (const auto& c : cases) {
    auto normalized = normalize_empty_value_rules(c.rules);
    EXPECT_EQ(normalized[c.key], c.expected) << c.name;
  }
  // Null means no rules and gives an empty object, but any other non-object such as an array is an
  // error of the caller and is thrown.
  EXPECT_EQ(normalize_empty_value_rules(nullptr), json::Value::object());
  EXPECT_THROW(normalize_empty_value_rules(json::Value::array()), errors::TypeError);
}

TEST(WordCheckerValues, ValueRuleRowsAreSwitchesOverTextSettings) {
  std::vector<std::string_view> from_rows;
  // Rows without value settings are plain switches with nothing to be empty, so they are left out.
  // The remaining keys must match the derived rows in order as well as in content.
  for (const auto& row : rule_settings::all())
    if (!row.value_keys.empty()) from_rows.push_back(row.key);
  ASSERT_FALSE(from_rows.empty());
  std::vector<std::string_view> derived;
  for (const auto& row : value_rule_enables()) derived.push_back(row.switch_key);
  EXPECT_EQ(derived, from_rows);
  std::set<std::string_view> switches;
  for (const auto& row : value_rule_enables()) {
    // insert() reports whether the key was new, so a switch listed in two rows fails here. Its
    // default must be a boolean and the defaults of its values strings, the types that the blank
    // test for values is built around.
    EXPECT_TRUE(switches.insert(row.switch_key).second) << row.switch_key;
    ASSERT_TRUE(rule_parser::DEFAULT_RULES.contains(row.switch_key)) << row.switch_key;
    EXPECT_TRUE(rule_parser::DEFAULT_RULES[row.switch_key].is_boolean()) << row.switch_key;
    EXPECT_FALSE(row.value_keys.empty()) << row.switch_key;
    for (auto key : row.value_keys) {
      ASSERT_TRUE(rule_parser::DEFAULT_RULES.contains(key)) << key;
      EXPECT_TRUE(rule_parser::DEFAULT_RULES[key].is_string()) << row.switch_key << " " << key;
    }
  }
}

// A rule list's line names the setting that governs its rule; a name without a row is refused.
TEST(WordCheckerValues, ARuleListLineMustNameASetting) {
  EXPECT_NO_THROW(require_rule_setting("table_border_enabled"));
  // The placeholder form is accepted when the setting exists for each level. The empty name passes
  // too, for a line that no setting governs, while a name that is one letter short is refused.
  EXPECT_NO_THROW(require_rule_setting("level{n}_outline_level"));
  EXPECT_NO_THROW(require_rule_setting(""));
  EXPECT_THROW(require_rule_setting("table_border_enable"), errors::KeyError);
  // The first level's sample has a name of its own, so "level{n}_pattern" is not a setting of
  // every level.
  EXPECT_THROW(require_rule_setting("level{n}_pattern"), errors::KeyError);
}

}  // namespace
}  // namespace tessaly::word_checker
