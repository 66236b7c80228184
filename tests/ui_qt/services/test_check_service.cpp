/*
 * Exercises the check service from outside: running a check on a document, cancelling it, logging
 * its outcome, and describing a document on its card. Most run tests replace the engine through a
 * factory, either with a scripted runner that never opens the document or with the real engine
 * whose labelled phases are swapped for recording stubs. The fixture gathers what the service
 * reports through its callbacks, then reads the log file back, so callback, return value and log
 * entry can be compared. The remaining tests build small DOCX files and compare sizes, page
 * counts, character counts and error texts with hand-worked values.
 */
#include "ui_qt/services/check_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"
#include "engine/results/models.h"
#include "engine/rules/rule_library.h"
#include "engine/rules/rule_parser.h"
#include "engine/check/word_checker.h"
#include "engine/reading/word_utils.h"
#include "support/docx_builder.h"
#include "support/private_mounts.h"
#include "support/rule_sets.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tessaly {
namespace {

namespace cs = check_service;
namespace fs = std::filesystem;
using models::CheckResult;
using rule_parser::DEFAULT_RULES;
using testing::DocxBuilder;
using testing::TempDir;

// The logged form is the type name, a full-width colon and the message. The exception's own what()
// holds just the part after the colon.
const std::string CANCELLED_TEXT = "CheckCancelled：检查已取消。";

// The item doubles as the rule key, so two calls with the same text give results that the service
// joins into one row. There are no structured details, which makes the result one with nothing to
// locate on a page.
CheckResult passing(const std::string& item) {
  return CheckResult::for_rule({.rule_key = item, .category = "测试", .item = item, .requirement = "无", .checked_count = 1});
}

// The log holds one JSON value per line. A log that does not exist gives an empty list, because
// the first getline fails at once, and callers then see a wrong entry count instead of an
// exception.
std::vector<json::Value> read_entries(const fs::path& log) {
  std::vector<json::Value> entries;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) entries.push_back(json::Value::parse(line));
  return entries;
}

// A runner driven by a script that gets the callbacks the service built it with.
using Script = std::function<std::vector<CheckResult>(const cs::CheckerCallbacks&)>;
// Hands the stored callbacks to the script when the service calls check(). Nothing is reported on
// the script's behalf: progress and results reach the service only if the script calls the
// callbacks itself.
class ScriptedRunner : public cs::CheckRunner {
 public:
  ScriptedRunner(Script script, cs::CheckerCallbacks callbacks)
      : script_(std::move(script)), callbacks_(std::move(callbacks)) {}
  std::vector<CheckResult> check() override { return script_(callbacks_); }

 private:
  Script script_;
  cs::CheckerCallbacks callbacks_;
};

// What a factory was built with.
struct FactoryCalls {
  // Counts builds since the last reset, so a test can prove the engine was never built. The other
  // fields are overwritten by each build and describe the latest one.
  int builds = 0;
  std::string path;
  json::Value rules;
  bool had_cancel_callback = false;
  bool use_page_locator = false;
};

// The factory keeps a reference to calls, so calls must outlive each run that uses it, while the
// script is copied into each runner. accepts_cancel is just declared to the service;
// had_cancel_callback records whether a callback was really handed over.
cs::CheckerFactory scripted_factory(Script script, FactoryCalls& calls, bool accepts_cancel = true) {
  return {.build =
              [script, &calls](const std::string& path, const json::Value& rules, const cs::CheckerCallbacks& callbacks) {
                ++calls.builds;
                calls.path = path;
                calls.rules = rules;
                calls.had_cancel_callback = static_cast<bool>(callbacks.cancel_callback);
                calls.use_page_locator = callbacks.use_page_locator;
                return std::make_unique<ScriptedRunner>(script, callbacks);
              },
          .accepts_cancel_callback = accepts_cancel};
}

// The real engine with its phases replaced: each phase records its label and may act through a
// hook (given the engine and the label).
using PhaseHook = std::function<void(word_checker::DuroZozWordChecker&, const std::string& label)>;
// Replacing the steps in the constructor works because the base class is fully constructed by then
// and has filled steps_. The engine's own loop, polling, progress reports and containment of
// failures stay in place, so those are what the staged tests really exercise.
class StagedChecker : public word_checker::DuroZozWordChecker {
 public:
  StagedChecker(const std::string& path, const json::Value& rules, word_checker::CheckerOptions options,
                std::vector<std::string>& ran, PhaseHook hook)
      : DuroZozWordChecker(path, rules, std::move(options)) {
    for (auto& step : steps_) {
      // Steps without a label keep their real work and do not show up in ran, so lengths of ran
      // count labelled phases only.
      if (step.label.empty()) continue;
      // ran is held by reference and must outlive the checker. The label is copied because the
      // stub would otherwise depend on the loop's step variable.
      step.run = [&ran, hook, label = step.label](DuroZozWordChecker& engine) {
        ran.push_back(label);
        // Called after the label is recorded, so a phase whose hook throws still appears in ran.
        // An empty hook turns the phase into one that does nothing.
        if (hook) hook(engine, label);
      };
    }
  }
};

// Adapts the staged engine to the service's runner interface. The four callback settings are
// passed straight through, so an empty cancel callback stays empty and the engine then has nothing
// to poll.
class StagedRunner : public cs::CheckRunner {
 public:
  StagedRunner(const std::string& path, const json::Value& rules, const cs::CheckerCallbacks& callbacks,
               std::vector<std::string>& ran, PhaseHook hook)
      : checker_(path, rules,
                 {.progress_callback = callbacks.progress_callback,
                  .result_callback = callbacks.result_callback,
                  .cancel_callback = callbacks.cancel_callback,
                  .use_page_locator = callbacks.use_page_locator},
                 ran, std::move(hook)) {}
  std::vector<CheckResult> check() override { return checker_.check(); }
  // Without this override the service could not learn of contained failures, since check() returns
  // normally after them. The engine's record is copied field by field into the service's own type,
  // keeping the order.
  std::vector<cs::CheckPhaseFailure> phase_failures() const override {
    std::vector<cs::CheckPhaseFailure> failures;
    for (const auto& failure : checker_.phase_failures()) failures.push_back({failure.phase, failure.error});
    return failures;
  }

 private:
  StagedChecker checker_;
};

// ran is shared by reference between the test and the engine, and is not cleared here. A test that
// runs several cases needs a fresh vector for each.
cs::CheckerFactory staged_factory(std::vector<std::string>& ran, PhaseHook hook, bool accepts_cancel = true) {
  return {.build =
              [&ran, hook](const std::string& path, const json::Value& rules, const cs::CheckerCallbacks& callbacks) {
                return std::make_unique<StagedRunner>(path, rules, callbacks, ran, hook);
              },
          .accepts_cancel_callback = accepts_cancel};
}

// What reached the caller through its callbacks.
struct Seen {
  // percents and messages grow together, one element each per report, so equal indexes belong to
  // the same report.
  std::vector<int> percents;
  std::vector<std::string> messages;
  std::vector<CheckResult> results;
};

// Gives each test its own folder, document, log, cancel event and record of callbacks. dir has to
// stay declared before logger, because members are initialised in declaration order and logger's
// initialiser uses dir.
class CheckServiceRun : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path doc_path;
  fs::path log_path;
  // A placeholder until SetUp knows the real log path. Tests read log_path, not this file.
  app_logging::ApplicationLogger logger{dir / "unused.log"};
  std::shared_ptr<cs::CancelEvent> event = std::make_shared<cs::CancelEvent>();
  Seen seen;

  void SetUp() override {
    DocxBuilder builder;
    builder.body(testing::paragraph("第一章 总体说明") + testing::paragraph("本方案说明施工组织。"));
    doc_path = builder.write(dir / "标书.docx");
    log_path = dir / "logs" / "application.log";
    logger = app_logging::ApplicationLogger(log_path);
  }

  // An empty factory selects the real engine. The event is copied as a shared pointer at the time
  // of the call, so a test that replaces event must do so before calling this. The logger is
  // passed by address, so assigning a new one to the member later still takes effect.
  cs::RunCheckOptions options(cs::CheckerFactory factory = {}) {
    return {.progress_callback =
                [this](int percent, const std::string& message) {
                  seen.percents.push_back(percent);
                  seen.messages.push_back(message);
                },
            .result_callback = [this](const CheckResult& result) { seen.results.push_back(result); },
            .cancel_event = event,
            .checker_factory = std::move(factory),
            .logger = &logger};
  }

  // The one entry the run wrote.
  json::Value only_entry() {
    // EXPECT is used because ASSERT needs a function returning void. Hence the guard on the next
    // line: with no entry, a null value is returned instead of calling front() on an empty vector.
    auto entries = read_entries(log_path);
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? json::Value() : entries.front();
  }

  // A cancelled run counts as unsuccessful but is logged as a warning with no traceback, unlike a
  // failure, which is an ERROR with one. only_entry also demands that nothing else was logged, so
  // an earlier run's entry must be removed first.
  void expect_cancelled_entry() {
    const json::Value entry = only_entry();
    EXPECT_EQ(entry["level"], "WARNING");
    EXPECT_EQ(entry["success"], false);
    EXPECT_EQ(entry["error"], CANCELLED_TEXT);
    EXPECT_EQ(entry["traceback"], "");
    EXPECT_EQ(entry["module"], "check");
    EXPECT_EQ(entry["operation"], "run");
  }
};

// ---- The run's outcome ----------------------------------------------------------------------

TEST_F(CheckServiceRun, RealEngineRunStreamsResultsAndReturnsRowsOfThem) {
  // Seconds since the epoch as a double, to match started_at and finished_at. The two readings
  // bracket the run, so the times it reports must lie between them.
  const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const cs::CheckRunResult run = cs::run_check(doc_path, *DEFAULT_RULES, options());
  const double after = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

  ASSERT_FALSE(seen.percents.empty());
  EXPECT_EQ(seen.percents.front(), 8);
  EXPECT_EQ(seen.percents.back(), 100);
  EXPECT_EQ(seen.messages.back(), "检查完成。");
  // Equal neighbours pass: progress may repeat a percentage but must not go back.
  EXPECT_TRUE(std::is_sorted(seen.percents.begin(), seen.percents.end()));

  // Every result the engine returned was streamed first, in the same order.
  ASSERT_EQ(seen.results.size(), run.raw_results().size());
  // Compared as dictionaries, so a difference in any serialised field shows up, and the index in
  // the message tells which result differs.
  for (std::size_t i = 0; i < seen.results.size(); ++i) {
    EXPECT_EQ(seen.results[i].to_dict(), run.raw_results()[i].to_dict()) << i;
  }
  EXPECT_EQ(run.ui_rows(), cs::build_ui_rows(run.raw_results()));
  EXPECT_LE(before, run.started_at());
  EXPECT_LE(run.started_at(), run.finished_at());
  EXPECT_LE(run.finished_at(), after);

  const json::Value entry = only_entry();
  EXPECT_EQ(entry["level"], "INFO");
  EXPECT_EQ(entry["success"], true);
  EXPECT_EQ(entry["file"], "标书.docx");
  EXPECT_EQ(entry["details"]["result_count"], run.raw_results().size());
}

TEST_F(CheckServiceRun, EngineGetsThePathAsGivenAndTheRuleSetThroughTheGate) {
  // Keys in reverse order: the gate puts them back in canonical order.
  json::Value reversed = json::Value::object();
  const json::Value& defaults = *DEFAULT_RULES;
  std::vector<std::pair<std::string, json::Value>> members;
  for (const auto& [key, value] : defaults.items()) members.emplace_back(key, value);
  for (auto it = members.rbegin(); it != members.rend(); ++it) reversed[it->first] = it->second;
  // Guards the test itself: if key order did not show in the dump, the comparisons below would
  // pass even without any reordering.
  ASSERT_NE(reversed.dump(), defaults.dump());

  FactoryCalls calls;
  auto opts = options(scripted_factory([](const cs::CheckerCallbacks&) { return std::vector<CheckResult>{}; }, calls));
  opts.use_page_locator = true;
  // The test creates no such file, and the scripted runner does not open one. The run must still
  // reach the factory with the text untouched, so making the path absolute or resolving it
  // beforehand would fail the test.
  cs::run_check("relative/标书.docx", reversed, opts);

  EXPECT_EQ(calls.builds, 1);
  EXPECT_EQ(calls.path, "relative/标书.docx");
  // Two checks in one: the factory receives what the validator returns, and that equals the
  // defaults in their own key order, not the reversed order passed in.
  EXPECT_EQ(calls.rules.dump(), rule_library::validate_complete_rule_payload(reversed).dump());
  EXPECT_EQ(calls.rules.dump(), defaults.dump());
  EXPECT_TRUE(calls.use_page_locator);
  EXPECT_TRUE(calls.had_cancel_callback);
}

TEST_F(CheckServiceRun, SuccessEntryCountsResultsAndRows) {
  // 57 results over 40 check items: the 17 repeated items join their first group.
  FactoryCalls calls;
  Script script = [](const cs::CheckerCallbacks& callbacks) {
    std::vector<CheckResult> results;
    for (int i = 0; i < 57; ++i) {
      results.push_back(passing("检查项" + std::to_string(i % 40)));
      // The script has to stream each result itself. Without this call seen.results would stay
      // empty although the run still returned its 57 results.
      callbacks.result_callback(results.back());
    }
    return results;
  };
  const cs::CheckRunResult run = cs::run_check(doc_path, *DEFAULT_RULES, options(scripted_factory(script, calls)));
  ASSERT_EQ(run.raw_results().size(), 57u);
  ASSERT_EQ(run.ui_rows().size(), 40u);
  EXPECT_EQ(seen.results.size(), 57u);

  const json::Value entry = only_entry();
  // Items 0 to 39 each open a group, and results 40 to 56 fall back on items 0 to 16, giving 57
  // results in 40 rows. Comparing the whole object also shows that a run without failures adds no
  // failed_phases key.
  EXPECT_EQ(entry["details"], json::Value::parse(R"({"result_count": 57, "ui_row_count": 40})"));
  EXPECT_EQ(entry["level"], "INFO");
  EXPECT_EQ(entry["success"], true);
  EXPECT_EQ(entry["module"], "check");
  EXPECT_EQ(entry["operation"], "run");
  EXPECT_EQ(entry["error"], "");
  EXPECT_EQ(entry["traceback"], "");
  EXPECT_TRUE(entry["duration_ms"].is_number_integer());
  EXPECT_GE(entry["duration_ms"].get<long long>(), 0);
}

// A phase that fails leaves the run going ("检查未完成" for the user) and its name and technical
// text in the run's log line.
TEST_F(CheckServiceRun, AFailedPhaseIsLoggedWithItsNameAndItsTechnicalText) {
  std::vector<std::string> ran;
  // One error is of the project's own type and one a standard exception, so containment is shown
  // for both. They are thrown from inside the replaced phase, where the engine's phase runner
  // catches them.
  auto hook = [](word_checker::DuroZozWordChecker&, const std::string& label) {
    if (label == "表格格式") throw errors::KeyError("cell_margin_twips");
    if (label == "超链接") throw std::runtime_error("relationship without a target");
  };
  const cs::CheckRunResult run = cs::run_check(doc_path, *DEFAULT_RULES, options(staged_factory(ran, hook)));
  EXPECT_NE(std::find(ran.begin(), ran.end(), "隐藏内容"), ran.end());  // the run went on
  ASSERT_FALSE(run.raw_results().empty());
  // The replaced phases emit nothing themselves, so a closing readable_text_scan result shows the
  // engine went on past both failures to the end of its results.
  EXPECT_EQ(run.raw_results().back().rule_key, "readable_text_scan");

  const json::Value entry = only_entry();
  EXPECT_EQ(entry["success"], true);
  // Success and level are separate: the run finished, so success stays true, while the contained
  // failures raise the level from INFO to WARNING.
  EXPECT_EQ(entry["level"], "WARNING");
  EXPECT_EQ(entry["details"]["failed_phases"], json::Value::parse(R"(["表格格式", "超链接"])"));
  const std::string trace = entry["traceback"].get<std::string>();
  EXPECT_NE(trace.find("check phase 表格格式 failed"), std::string::npos) << trace;
  EXPECT_NE(trace.find("cell_margin_twips"), std::string::npos) << trace;
  EXPECT_NE(trace.find("check phase 超链接 failed"), std::string::npos) << trace;
  EXPECT_NE(trace.find("relationship without a target"), std::string::npos) << trace;
  // find gives the first occurrence, so this requires the failures to be written in the order in
  // which the phases ran.
  EXPECT_LT(trace.find("表格格式"), trace.find("超链接"));
}

// The engine is freed beside the building of the rows, on a thread of its own, and always before
// the run returns or fails (a run cancelled after the engine finished included).
TEST_F(CheckServiceRun, EngineIsFreedBesideTheRowsBeforeTheRunEnds) {
  // Plain fields without a lock or atomic. Reading them after the run is correct only because the
  // service waits for the freeing thread to finish; without that wait the test would race with the
  // destructor.
  struct Freed {
    bool done = false;
    std::thread::id on;
  };
  class FreedRunner : public ScriptedRunner {
   public:
    FreedRunner(Script script, cs::CheckerCallbacks callbacks, Freed& freed)
        : ScriptedRunner(std::move(script), std::move(callbacks)), freed_(freed) {}
    ~FreedRunner() override {
      // Makes the destructor slow enough that a run which returned without waiting for it would
      // most likely find done still false.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      freed_.on = std::this_thread::get_id();
      freed_.done = true;
    }

   private:
    Freed& freed_;
  };
  for (const bool cancel_after : {false, true}) {
    SCOPED_TRACE(cancel_after ? "cancelled after the engine finished" : "finished");
    Freed freed;
    // The references to freed, cancel_after and the fixture stay valid because the runner is
    // destroyed before run_check ends, inside the same loop pass.
    auto opts = options({.build = [&](const std::string&, const json::Value&, const cs::CheckerCallbacks& callbacks) {
      return std::make_unique<FreedRunner>(
          [&](const cs::CheckerCallbacks&) {
            // Set as the last act before the results are returned, so no callback is left to
            // notice it. The cancellation has to come from the service's own test after check().
            if (cancel_after) event->set();
            return std::vector<CheckResult>{passing("检查项")};
          },
          callbacks, freed);
    }});
    if (cancel_after) {
      EXPECT_THROW(cs::run_check(doc_path, *DEFAULT_RULES, opts), cs::CheckCancelled);
    } else {
      EXPECT_EQ(cs::run_check(doc_path, *DEFAULT_RULES, opts).ui_rows().size(), 1u);
    }
    EXPECT_TRUE(freed.done);
    // This thread is still running, so its id cannot have been reused by the freeing thread; a
    // match could only mean the engine was freed here.
    EXPECT_NE(freed.on, std::this_thread::get_id());
  }
}

TEST(CheckRunResult, DurationNeverBelowZero) {
  EXPECT_DOUBLE_EQ(cs::CheckRunResult({}, {}, 100.0, 102.5).duration_seconds(), 2.5);
  EXPECT_DOUBLE_EQ(cs::CheckRunResult({}, {}, 100.0, 99.0).duration_seconds(), 0.0);
}

// ---- Cancellation ---------------------------------------------------------------------------

TEST_F(CheckServiceRun, EventSetBeforeTheCallStopsBeforeTheEngineIsBuilt) {
  event->set();
  FactoryCalls calls;
  auto factory = scripted_factory([](const cs::CheckerCallbacks&) { return std::vector<CheckResult>{passing("x")}; }, calls);

  // The gate still runs first: a refused rule set fails as refused, not as cancelled.
  EXPECT_THROW(cs::run_check(doc_path, json::Value::array(), options(factory)), rule_library::RulePayloadError);
  // The refused run has already written its own entry. Removing it lets the check at the end see
  // exactly the one entry of the cancelled run.
  fs::remove(log_path);

  try {
    cs::run_check(doc_path, *DEFAULT_RULES, options(factory));
    FAIL() << "no cancellation";
  } catch (const cs::CheckCancelled& cancelled) {
    EXPECT_STREQ(cancelled.what(), "检查已取消。");
  }
  // Covers both calls above: neither the refused rule set nor the cancelled run got as far as the
  // factory. The empty percents show that not even the opening progress report was sent.
  EXPECT_EQ(calls.builds, 0);
  EXPECT_TRUE(seen.percents.empty());
  expect_cancelled_entry();
}

// The event is set inside the first phase of the real engine; what follows depends on whether the
// engine polls a cancel callback and on what the phase does next.
TEST_F(CheckServiceRun, EventSetDuringAPhaseStopsAtTheNextTestAndReportsNothingMore) {
  const struct {
    const char* name;
    bool accepts_cancel;
    bool append_after_set;
    std::vector<std::string> phases_run;
  } cases[] = {
      // The poll before the next phase stops the run.
      {"polled", true, false, {"页面设置"}},
      // Without a cancel callback the next progress report stops the run: the phase between (the
      // final layout's) waits for the layout, after the package phases.
      {"no cancel callback", false, false, {"页面设置"}},
      // A result emitted after the event was set stops the run inside the phase, and the phase
      // runner lets the cancellation through instead of containing it.
      {"emitted result", true, true, {"页面设置"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A set event would cancel the next case before its engine was built, so each case gets a new
    // one. The results seen and the log are cleared for the same reason, to leave one case's
    // evidence only.
    event = std::make_shared<cs::CancelEvent>();
    seen = {};
    fs::remove(log_path);
    std::vector<std::string> ran;
    auto hook = [this, &c](word_checker::DuroZozWordChecker& engine, const std::string& label) {
      if (label != "页面设置") return;
      // Emitted while the event is still clear, so this result must reach the caller. It separates
      // stopping at the next test from discarding what came earlier.
      engine.results.append(passing("before"));
      event->set();
      // The append reaches the service's result callback, which throws the cancellation from
      // within the phase. The caller must not see this result.
      if (c.append_after_set) engine.results.append(passing("after"));
    };
    EXPECT_THROW(cs::run_check(doc_path, *DEFAULT_RULES, options(staged_factory(ran, hook, c.accepts_cancel))),
                 cs::CheckCancelled);
    EXPECT_EQ(ran, c.phases_run);
    // Both reports came before the event was set. A third value would mean progress was passed on
    // after the cancellation.
    EXPECT_EQ(seen.percents, (std::vector<int>{8, 10}));
    ASSERT_EQ(seen.results.size(), 1u);
    EXPECT_EQ(seen.results[0].item, "before");
    expect_cancelled_entry();
  }
}

// Cancels from inside the caller's own handler for the final report. The engine has nothing left
// to poll at that point, so the run can only end as cancelled if the service tests the event once
// more afterwards.
TEST_F(CheckServiceRun, EventSetAfterTheEngineFinishedStillCancels) {
  std::vector<std::string> ran;
  auto opts = options(staged_factory(ran, nullptr));
  opts.progress_callback = [this](int percent, const std::string&) {
    seen.percents.push_back(percent);
    if (percent == 100) event->set();
  };
  EXPECT_THROW(cs::run_check(doc_path, *DEFAULT_RULES, opts), cs::CheckCancelled);
  EXPECT_EQ(seen.percents.back(), 100);
  // The number of labelled phases in the engine. It has to be changed when a labelled phase is
  // added or removed.
  EXPECT_EQ(ran.size(), 24u);  // the engine ran to its end
  expect_cancelled_entry();
}

// With accepts_cancel false the service must leave the cancel callback empty, and the progress
// callback becomes the place where a cancellation is noticed. The event is tested before the
// report is forwarded: 10 arrives, 20 does not.
TEST_F(CheckServiceRun, FactoryWithoutCancelCallbackIsStoppedByProgressReports) {
  FactoryCalls calls;
  int reports_after_set = 0;
  Script script = [this, &reports_after_set](const cs::CheckerCallbacks& callbacks) {
    EXPECT_FALSE(callbacks.cancel_callback);
    callbacks.progress_callback(10, "第一步");
    event->set();
    callbacks.progress_callback(20, "第二步");
    // Not reached, because the second report throws. The counter stays 0, which proves the
    // exception left the script at that call and not later.
    ++reports_after_set;
    return std::vector<CheckResult>{};
  };
  EXPECT_THROW(cs::run_check(doc_path, *DEFAULT_RULES, options(scripted_factory(script, calls, false))),
               cs::CheckCancelled);
  EXPECT_FALSE(calls.had_cancel_callback);
  EXPECT_EQ(reports_after_set, 0);
  EXPECT_EQ(seen.percents, (std::vector<int>{10}));
  EXPECT_EQ(seen.messages, (std::vector<std::string>{"第一步"}));
}

// ---- Failures -------------------------------------------------------------------------------

TEST_F(CheckServiceRun, FailuresAreLoggedAsErrorsAndRaisedUnchanged) {
  const fs::path not_a_package = dir / "坏.docx";
  testing::write_file(not_a_package, "not a zip archive");
  FactoryCalls calls;
  // Three stages of failure: the rule set before any engine exists, the real engine refusing a
  // file that is no package, and an engine that throws while checking. The empty factory in the
  // second case is what selects the real engine.
  const struct {
    const char* name;
    fs::path path;
    json::Value rules;
    cs::CheckerFactory factory;
    std::string type_name;
    std::string message_prefix;
  } cases[] = {
      {"rule set refused", doc_path, json::Value::array({1}),
       scripted_factory([](const cs::CheckerCallbacks&) { return std::vector<CheckResult>{}; }, calls), "RulePayloadError",
       "规则内容必须是JSON对象。"},
      {"package refused by the engine", not_a_package, *DEFAULT_RULES, {}, "ValueError", "DOCX文件校验失败："},
      {"engine failure", doc_path, *DEFAULT_RULES,
       scripted_factory(
           [](const cs::CheckerCallbacks&) -> std::vector<CheckResult> { throw std::runtime_error("页码映射失败"); },
           calls),
       "RuntimeError", "页码映射失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_path);
    // Reset in place, since the factories in the table hold a reference to this same object.
    calls = {};
    std::string raised;
    try {
      cs::run_check(c.path, c.rules, options(c.factory));
      ADD_FAILURE() << "no failure";
    } catch (const cs::CheckCancelled&) {
      ADD_FAILURE() << "cancelled";
    } catch (const std::exception& error) {
      raised = errors::describe(error);
    }
    // rfind with position 0 is a test for a prefix. For the broken file the text must begin with
    // "ValueError：DOCX文件校验失败：", and whatever detail follows is left open.
    EXPECT_EQ(raised.rfind(c.type_name + "：" + c.message_prefix, 0), 0u) << raised;
    const json::Value entry = only_entry();
    EXPECT_EQ(entry["level"], "ERROR");
    EXPECT_EQ(entry["success"], false);
    // The log must carry the same description as the exception that reached the caller, which ties
    // the two together without spelling out the full text here.
    EXPECT_EQ(entry["error"], raised);
    EXPECT_NE(entry["traceback"], "");
    if (std::string(c.name) == "rule set refused") {
      EXPECT_EQ(calls.builds, 0);
    }
  }
}

// Covers the three ways a run can end: results, refusal and cancellation. In each, the error from
// the log must be swallowed so that it neither replaces the run's own exception nor turns a
// finished run into a failed one.
TEST_F(CheckServiceRun, FailedLogWriteLeavesTheRunsOwnOutcome) {
  // The log's folder is a regular file, so every write fails.
  testing::write_file(dir / "blocked", "");
  logger = app_logging::ApplicationLogger(dir / "blocked" / "application.log");
  // Confirms that writing really fails in this setup. If the logger could write here, the
  // expectations below would prove nothing.
  ASSERT_ANY_THROW(logger.write({.module = "probe"}));

  FactoryCalls calls;
  Script script = [](const cs::CheckerCallbacks&) { return std::vector<CheckResult>{passing("a"), passing("b")}; };
  EXPECT_EQ(cs::run_check(doc_path, *DEFAULT_RULES, options(scripted_factory(script, calls))).raw_results().size(), 2u);
  EXPECT_THROW(cs::run_check(doc_path, json::Value::array(), options()), rule_library::RulePayloadError);
  // Set last on purpose, as the event stays set and would cancel the successful run above.
  event->set();
  EXPECT_THROW(cs::run_check(doc_path, *DEFAULT_RULES, options()), cs::CheckCancelled);
}

// ---- Document cards -------------------------------------------------------------------------

TEST(HumanSize, Thresholds) {
  // The unit is chosen from the byte count before rounding, so 1048575 bytes is still shown as
  // "1024.0 KB", and one byte more becomes "1.00 MB". The pair 1587 and 1588 sits on a rounding
  // edge: divided by 1024 they give about 1.5498 and 1.5508, hence 1.5 and 1.6.
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},           {1023, "1023 B"},     {1024, "1.0 KB"},     {1536, "1.5 KB"},
      {1587, "1.5 KB"},     {1588, "1.6 KB"},     {1048575, "1024.0 KB"}, {1048576, "1.00 MB"},
      {5242880, "5.00 MB"}, {1572864, "1.50 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(cs::human_size(c.bytes), c.text) << c.bytes;
}

// inner is inserted as it stands, without escaping, so callers pass ready XML elements. That also
// lets a test put in repeated elements or broken bytes.
std::string app_part(const std::string& inner) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)" +
         inner + "</Properties>";
}

// The card's page field after a run that laid the document out: the laid-out count, and the
// saved one beside it where they differ, marked where it is no evidence of Word's layout.
TEST(CardPageCount, TheLaidOutCountWithTheSavedOneBesideIt) {
  TempDir dir;
  // Ten characters of text; Word's own statistics say ten as well.
  const std::string text = "投标文件正文内容十字";
  auto written = [&](const std::string& name, const std::string& app) {
    DocxBuilder builder;
    builder.body(testing::paragraph(text));
    // An empty string leaves the part out of the package entirely, which is a different case from
    // a part without a Pages element.
    if (!app.empty()) builder.raw("docProps/app.xml", app_part(app));
    return builder.write(dir / name);
  };
  // The saved character count of 10 agrees with the text above, so the page count saved beside it
  // is believed. The last case claims 900 characters for the same text and its page count is
  // marked as not credible.
  const std::string word = "<Application>Microsoft Office Word</Application><Characters>10</Characters>";
  struct Case {
    const char* name;
    std::string app;
    std::optional<long long> laid_out;
    const char* card;
  };
  // A saved count equal to the laid-out one gives an empty text, as does a missing layout, since
  // neither adds anything to the card. 53 against 45 is shown as a plain difference, but 1 against
  // 46 is marked as not credible even though the characters agree.
  const std::vector<Case> cases = {
      {"nothing laid out", word + "<Pages>12</Pages>", std::nullopt, ""},
      {"the same count", word + "<Pages>12</Pages>", 12, ""},
      {"no saved count", "", 46, "46页（版面计算）"},
      {"Word saved another", word + "<Pages>53</Pages>", 45, "45页（版面计算）/ 53页（文档记录）"},
      {"one page for a long layout", word + "<Pages>1</Pages>", 46, "46页（版面计算）/ 1页（文档记录，不可信）"},
      {"not saved by a word processor", "<Application>python-docx</Application><Pages>3</Pages>", 5,
       "5页（版面计算）/ 3页（文档记录，不可信）"},
      {"statistics that do not fit the text", "<Application>Microsoft Office Word</Application>"
                                              "<Characters>900</Characters><Pages>3</Pages>",
       5, "5页（版面计算）/ 3页（文档记录，不可信）"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = written("d" + std::to_string(++n) + ".docx", c.app);
    EXPECT_EQ(cs::card_page_count_text(path, c.laid_out), c.card);
  }
}

// A run hands on the count its engine laid out, as the card shows it.
TEST(CardPageCount, ARunCarriesItsEnginesCount) {
  // Returns no results and just claims 46 laid-out pages, which shows that the count travels from
  // the runner to the run's result by itself.
  class LaidOut : public cs::CheckRunner {
   public:
    std::vector<CheckResult> check() override { return {}; }
    std::optional<long long> laid_out_page_count() const override { return 46; }
  };
  TempDir dir;
  DocxBuilder builder;
  builder.body(testing::paragraph("正文")).raw("docProps/app.xml", app_part("<Pages>1</Pages>"));
  const fs::path path = builder.write(dir / "长文档.docx");
  // Callbacks, cancel event and logger stay at their defaults, so this also shows that a run works
  // when the caller supplies none of them.
  cs::RunCheckOptions options;
  options.checker_factory.build = [](const std::string&, const json::Value&, const cs::CheckerCallbacks&) {
    return std::make_unique<LaidOut>();
  };
  const cs::CheckRunResult run = cs::run_check(path, *DEFAULT_RULES, options);
  EXPECT_EQ(run.card_page_count(), "46页（版面计算）/ 1页（文档记录，不可信）");
}

TEST(StoredPageCount, ReadsThePagesElementOfTheAppPart) {
  TempDir dir;
  // The table separates a missing count from an unreadable one, though both end as no value. In
  // the last row the literal is split after \xFF because a hex escape takes in as many hex digits
  // as follow, and an unsplit "\xFF2" would swallow the 2.
  const struct {
    const char* name;
    std::optional<std::string> app_xml;  // none: no app part
    std::optional<std::int64_t> pages;
  } cases[] = {
      {"no app part", std::nullopt, std::nullopt},
      {"stored count", app_part("<Template>Normal.dotm</Template><Pages>12</Pages><Words>3</Words>"), 12},
      {"first match wins", app_part("<Pages>3</Pages><Pages>9</Pages>"), 3},
      {"no Pages element", app_part("<Words>3</Words>"), std::nullopt},
      {"not a number", app_part("<Pages>十二</Pages>"), std::nullopt},
      {"full-width digits", app_part("<Pages>\xEF\xBC\x91\xEF\xBC\x92</Pages>"), 12},
      {"undecodable bytes are dropped", app_part("<Pages>1\xFF" "2</Pages>"), 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocxBuilder builder;
    builder.body(testing::paragraph("正文"));
    if (c.app_xml) builder.raw("docProps/app.xml", *c.app_xml);
    // Each case overwrites the same file, so the count has to be read afresh from the package
    // every time.
    EXPECT_EQ(cs::stored_page_count(builder.write(dir / "doc.docx")), c.pages);
  }
  // Properties under another name, found through the package's relationship.
  EXPECT_EQ(cs::stored_page_count(testing::odd_names_package(testing::paragraph("正文"), "", "", "<Pages>7</Pages>")
                                      .write(dir / "odd.docx")),
            7);
  // A file that is no package and a file that does not exist both give no value instead of an
  // exception, so a caller can ask for the count without checking the file first.
  testing::write_file(dir / "plain.docx", "plain text");
  EXPECT_EQ(cs::stored_page_count(dir / "plain.docx"), std::nullopt);
  EXPECT_EQ(cs::stored_page_count(dir / "missing.docx"), std::nullopt);
}

TEST(ReadDocumentInfo, CardOfADocument) {
  TempDir dir;
  // Three characters separated by a blank and a line break, one in a table cell, and a cell
  // spanning two grid columns, which the object model lists (and counts) once per column.
  const std::string body =
      R"(<w:p><w:r><w:t>中</w:t></w:r><w:r><w:t xml:space="preserve"> 文</w:t><w:br/><w:t>字</w:t></w:r></w:p>)"
      R"(<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>)"
      R"(<w:tr><w:tc><w:p><w:r><w:t>表</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>)"
      R"(<w:tr><w:tc><w:tcPr><w:gridSpan w:val="2"/></w:tcPr><w:p><w:r><w:t>合 并</w:t></w:r></w:p></w:tc></w:tr>)"
      R"(</w:tbl>)";
  DocxBuilder builder;
  builder.body(body).raw("docProps/app.xml", app_part("<Pages>12</Pages>"));
  const fs::path written = builder.write(dir / "方案.docx");

  const cs::DocumentInfo info = cs::read_document_info(written);
  // Compared with the canonical path because the temporary folder may itself be reached through a
  // link.
  EXPECT_EQ(info.path(), fs::canonical(written));
  EXPECT_EQ(info.name(), "方案.docx");
  EXPECT_EQ(info.size_bytes(), static_cast<std::int64_t>(fs::file_size(written)));
  EXPECT_EQ(info.size_text(), cs::human_size(info.size_bytes()));
  EXPECT_EQ(info.pages(), 12);
  // Blanks and line breaks do not count: 中, 文 and 字 give 3, 表 gives 1, and the two characters of
  // the spanning cell count once for each of its two columns, giving 4. The total is 8.
  EXPECT_EQ(info.word_count(), 3 + 1 + 2 * 2);

  // Without an app part there is no stored page count.
  DocxBuilder plain;
  plain.body(testing::paragraph("正文"));
  EXPECT_EQ(cs::read_document_info(plain.write(dir / "plain.docx")).pages(), std::nullopt);
}

// A vertical merge is listed, and counted, in every row it covers, as the merge's first cell; a
// continuation cell's own text is not.
TEST(ReadDocumentInfo, AVerticalMergeCountsInEveryRowItCovers) {
  TempDir dir;
  // merge is the attribute text with its leading blank. An empty one leaves a bare vMerge element,
  // which means the same as "continue", so the second and third rows use the two spellings of a
  // continuation.
  auto row = [](const std::string& merge, const std::string& first, const std::string& second) {
    return "<w:tr><w:tc><w:tcPr><w:vMerge" + merge + "/></w:tcPr><w:p><w:r><w:t>" + first +
           "</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>" + second + "</w:t></w:r></w:p></w:tc></w:tr>";
  };
  const std::string body = "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>" +
                           row(R"( w:val="restart")", "甲 乙", "一") + row("", "丢", "二") +
                           row(R"( w:val="continue")", "", "三") + "</w:tbl>";
  const auto path = DocxBuilder().body(body).write(dir / "合并.docx");
  // The merged cell's two characters count in three rows, giving 6, and the second column adds 3,
  // so 9 in all. Counting the continuation cell's own 丢 would give 10.
  EXPECT_EQ(cs::read_document_info(path).word_count(), 3 * 2 + 3);
}

TEST(ReadDocumentInfo, PathIsExpandedMadeAbsoluteAndResolved) {
  TempDir dir;
  DocxBuilder builder;
  builder.body(testing::paragraph("正文"));
  // The upper-case extension is deliberate: the later calls succeed only if the extension is
  // compared without regard to case.
  const fs::path real = builder.write(dir / "REAL.DOCX");
  fs::create_symlink(real, dir / "link.docx");

  // Links are resolved: the card names the target.
  const cs::DocumentInfo linked = cs::read_document_info(dir / "link.docx");
  EXPECT_EQ(linked.path(), fs::canonical(real));
  EXPECT_EQ(linked.name(), "REAL.DOCX");

  const char* old_home = std::getenv("HOME");
  // Copied before setenv, since the pointer from getenv may no longer be valid once the variable
  // changes. After that old_home serves only to tell whether HOME was set at all.
  const std::string saved = old_home ? old_home : "";
  setenv("HOME", dir.path().c_str(), 1);
  const cs::DocumentInfo from_home = cs::read_document_info("~/REAL.DOCX");
  // A variable that was unset is removed again and not left as an empty string, because later
  // tests in this process share the environment.
  if (old_home) {
    setenv("HOME", saved.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  EXPECT_EQ(from_home.path(), fs::canonical(real));
  EXPECT_TRUE(from_home.path().is_absolute());
}

TEST(ReadDocumentInfo, RefusedDocuments) {
  TempDir dir;
  DocxBuilder builder;
  builder.body(testing::paragraph("正文"));
  // The content is a proper package, so the extension alone is the reason for refusing it.
  builder.write(dir / "word.doc");
  fs::create_directory(dir / "folder.docx");
  testing::write_file(dir / "broken.docx", "plain text");

  const struct {
    const char* name;
    fs::path path;
    std::string message_prefix;
    bool issues_follow;
  } cases[] = {
      {"other extension", dir / "word.doc", "请选择可读取的 DOCX 文件。", false},
      {"folder", dir / "folder.docx", "请选择可读取的 DOCX 文件。", false},
      {"missing", dir / "missing.docx", "请选择可读取的 DOCX 文件。", false},
      {"not a package", dir / "broken.docx", "Word文件无效或已损坏：", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only ValueError is caught, so an exception of another type escaping from the reader fails
    // the test too.
    try {
      cs::read_document_info(c.path);
      ADD_FAILURE() << "accepted";
    } catch (const errors::ValueError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(c.message_prefix, 0), 0u) << message;
      // For a damaged package the details must follow the prefix. In the other cases the message
      // has to match exactly, with nothing appended.
      if (c.issues_follow) {
        EXPECT_GT(message.size(), c.message_prefix.size());
      } else {
        EXPECT_EQ(message, c.message_prefix);
      }
    }
  }
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// A result of one finding with the given page state and actual text.
CheckResult with_finding(const std::string& page_state, const std::string& actual = "不符合") {
  // The finding is a failure anchored to a body paragraph, so it is one that wants a page number.
  // The tests vary just the page state and the actual text, which the layout diagnosis reads.
  models::FindingDetail finding({.actual = actual,
                                 .anchor = models::SourceAnchor({.kind = "body", .part_name = "word/document.xml",
                                                                 .paragraph_index = 1}),
                                 .page_state = page_state,
                                 .is_failure = true});
  return CheckResult::for_rule({.rule_key = "body_font_enabled", .category = "测试", .item = "正文字体",
                                .requirement = "宋体", .checked_count = 1, .structured_details = {finding}});
}

}  // namespace

// Pages that could not be laid out are named with their cause; pages that were laid out, or a
// run that needed none, name nothing.
TEST(PageLayoutProblem, NamesTheCauseOnlyWhenTheLayoutFailed) {
  TempDir dir;
  const fs::path blocked = dir / "占位文件";
  // The unnamed stream is closed at the end of this statement, so the file is on disk before the
  // cases use it. Being a regular file, it cannot hold the folder "work" below it.
  std::ofstream(blocked) << "x";
  struct Case {
    const char* name;
    std::vector<CheckResult> results;
    bool available;
    fs::path work_folder;
    std::string expected;
  };
  // The rows show the order of precedence. Results that need no page, or that include a located
  // one with the program available, name nothing. Otherwise a missing program is named first, then
  // a folder that cannot be written, and a failed layout is what remains. An unread page count
  // shows in the finding's actual text even where its page state is empty.
  const std::vector<Case> cases = {
      {"nothing to locate", {passing("甲")}, false, dir / "work", ""},
      {"located", {with_finding("resolved"), with_finding("unresolved")}, true, dir / "work", ""},
      {"not located yet (no page location asked for)", {with_finding("")}, false, dir / "work", ""},
      {"no layout program", {with_finding("unresolved")}, false, dir / "work", "未安装 LibreOffice"},
      {"the page count unread", {with_finding("resolved"), with_finding("", "未能读取最终页数")}, false, dir / "work",
       "未安装 LibreOffice"},
      {"a work folder that cannot be made", {with_finding("unresolved")}, true, blocked / "work",
       "临时文件夹无法写入（保存文件夹不存在）"},
      {"the layout itself failed", {with_finding("unresolved")}, true, dir / "work",
       "LibreOffice 排版失败（详情已记入日志）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cs::page_layout_problem(c.results, c.available, c.work_folder), c.expected);
  }
  // The probe leaves nothing behind.
  EXPECT_TRUE(fs::is_empty(dir / "work"));
}

// A document the check refuses is told by the gate's reason; any other failure by none.
TEST(RefusalReason, TheGatesReasonWithoutItsPrefix) {
  TempDir dir;
  std::string body;
  // The bound is inclusive, so the document has one paragraph more than the limit: 50001 with the
  // 50000 that the message names.
  for (std::uint64_t i = 0; i <= word_utils::MAX_CHECK_PARAGRAPHS; ++i) body += "<w:p/>";
  const fs::path path = DocxBuilder().body(body).write(dir / "长文档.docx");
  app_logging::ApplicationLogger logger(dir / "application.log");
  cs::RunCheckOptions options;
  options.logger = &logger;
  std::string failure;
  try {
    cs::run_check(path, testing::all_checks_on_rules(), options);
  } catch (const std::exception& error) {
    // Rebuilds the failure text in layers: the description on the first line, then a traceback
    // heading and the technical text. The reason has to be cut out of this without the type name
    // before it or the lines after it. Had the run not thrown, failure would stay empty and the
    // assertion below would report it.
    failure = errors::describe(error) + "\nTraceback (C++ keeps no stack; the failed call):\n  run\n" +
              errors::technical_text(error);
  }
  const std::optional<std::string> reason = cs::refusal_reason(failure);
  ASSERT_TRUE(reason.has_value()) << failure;
  // The expected text is taken from the gate itself, so a change of its wording does not break
  // this line. The literal limit is checked separately below.
  EXPECT_EQ(*reason, word_utils::check_workload_refusal(path)->message);
  EXPECT_NE(reason->find("上限50000段"), std::string::npos) << *reason;
  // Neither an engine error, nor a parser error, nor an empty text may be mistaken for a refusal
  // by the gate.
  for (const char* other : {"RuntimeError：engine broke\nTraceback", "XmlError：Excessive depth", ""}) {
    EXPECT_EQ(cs::refusal_reason(other), std::nullopt) << other;
  }
}

}  // namespace tessaly

namespace tessaly {

// A full disk under the layout's temporary folder is named as the cause.
TEST(PageLayoutProblem, AFullDiskUnderTheTemporaryFolderIsTheCause) {
  // Mounting a disk needs a private set of mounts. Outside one, the test hands over to the helper
  // and returns, so the lines below do not touch the machine's own mounts.
  if (!testing::in_private_mounts()) return testing::expect_passes_in_private_mounts();
  TempDir dir;
  const fs::path work = dir / "临时";
  // The mount has to come before the filling. In the other order the data would go to the file
  // system that holds the temporary folder.
  testing::mount_small_disk(work, 64);
  testing::fill_disk(work);
  // The program is reported as available, so the full disk must be found by probing the folder and
  // must win over the general message about a failed layout.
  EXPECT_EQ(cs::page_layout_problem({with_finding("unresolved")}, true, work), "临时文件夹无法写入（磁盘空间不足）");
}

}  // namespace tessaly
