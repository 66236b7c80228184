/*
 * Runs CheckTask with small scripted checkers in place of the real ones and looks at what a
 * listener receives from start to end. A typical test wraps a script in a factory, creates the
 * task, attaches a Recorder and only then starts the run, since earlier signals would be lost. The
 * script reports through callbacks, and the list it returns arrives with completed. The recorded
 * runs end with one of completed, cancelled or failed, followed by stopped.
 */
#include "ui_qt/tasks/check_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/base/errors.h"
#include "engine/results/models.h"
#include "engine/rules/rule_parser.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"

namespace tessaly {
namespace {

namespace cs = check_service;
using check_task::CheckTask;
using models::CheckResult;

CheckResult passing(const std::string& item) {
  return CheckResult::for_rule({.rule_key = item, .category = "测试", .item = item, .requirement = "无", .checked_count = 1});
}

// The run's log entries go to a private folder, not the user's.
class CheckTaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folders_ = new testing::TempDir;
    // Without the final 1, setenv would leave an existing value alone and the run would use the
    // folder already configured.
    setenv("APPDATA", (folders_->path() / "roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (folders_->path() / "local").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete folders_;
    folders_ = nullptr;
  }
  static inline testing::TempDir* folders_ = nullptr;
};

using Script = std::function<std::vector<CheckResult>(const cs::CheckerCallbacks&)>;

// Stands in for a real checker: check hands the stored callbacks to the script. It keeps its own
// copies of both, as check runs after the build call has returned. Whatever the script throws
// passes out of check, which the failure test relies on.
class ScriptedRunner : public cs::CheckRunner {
 public:
  ScriptedRunner(Script script, cs::CheckerCallbacks callbacks) : script_(std::move(script)), callbacks_(std::move(callbacks)) {}
  std::vector<CheckResult> check() override { return script_(callbacks_); }

 private:
  Script script_;
  cs::CheckerCallbacks callbacks_;
};

struct Builds {
  std::atomic<int> count{0};
  std::atomic<bool> use_page_locator{false};
};

// The factory and the test share the counters, so these stay valid whichever is destroyed first.
// Each build copies the script and adds one to count, which therefore shows how many runners were
// made.
cs::CheckerFactory scripted(Script script, std::shared_ptr<Builds> builds) {
  return {.build = [script, builds](const std::string&, const json::Value&, const cs::CheckerCallbacks& callbacks) {
    ++builds->count;
    builds->use_page_locator = callbacks.use_page_locator;
    return std::make_unique<ScriptedRunner>(script, callbacks);
  }};
}

// Everything the GUI thread receives from a task, in order, with is_running at the endings.
struct Recorder {
  QStringList events;
  std::vector<bool> running_at_ending;
  // Starts as true so that a false seen by a test can come only from the stopped handler.
  bool running_at_stopped = true;
  std::vector<CheckResult> results;
  std::optional<cs::CheckRunResult> outcome;
  QString failure;

  // The lambdas hold this and, given no context object, run directly in the thread that emits. The
  // lists have no lock, so the task must emit from one thread, and the Recorder must stay in place
  // until the last signal has been handled.
  explicit Recorder(CheckTask& task) {
    QObject::connect(&task, &CheckTask::progress, [this](int percent, const QString& message) {
      events << QStringLiteral("progress %1 %2").arg(percent).arg(message);
    });
    QObject::connect(&task, &CheckTask::result_found, [this](const check_task::SharedCheckResult& result) {
      events << QStringLiteral("result ") + QString::fromStdString(result->item);
      results.push_back(*result);
    });
    QObject::connect(&task, &CheckTask::completed, [this, &task](const cs::CheckRunResult& run) {
      events << QStringLiteral("completed");
      // Read inside the handler because the value changes between the two last signals: still true
      // at the ending, false at stopped.
      running_at_ending.push_back(task.is_running());
      outcome = run;
    });
    QObject::connect(&task, &CheckTask::cancelled, [this, &task] {
      events << QStringLiteral("cancelled");
      running_at_ending.push_back(task.is_running());
    });
    QObject::connect(&task, &CheckTask::failed, [this, &task](const QString& text) {
      events << QStringLiteral("failed");
      running_at_ending.push_back(task.is_running());
      failure = text;
    });
    QObject::connect(&task, &CheckTask::stopped, [this, &task] {
      events << QStringLiteral("stopped");
      running_at_stopped = task.is_running();
    });
  }
};

// The spy is made before start so that it cannot miss the signal. wait runs the event loop for up
// to 20 seconds and counts only signals that arrive during the wait, so a stopped emitted inside
// start itself would give false, just like a timeout.
bool run_to_stopped(CheckTask& task) {
  QSignalSpy stopped(&task, &CheckTask::stopped);
  task.start();
  return stopped.wait(20000);
}

TEST_F(CheckTaskTest, ReportsInOrderThenExactlyOneEndingThenStopped) {
  auto builds = std::make_shared<Builds>();
  Script script = [](const cs::CheckerCallbacks& callbacks) {
    std::vector<CheckResult> results;
    for (int i = 1; i <= 3; ++i) {
      callbacks.progress_callback(i * 30, "步骤" + std::to_string(i));
      results.push_back(passing("项目" + std::to_string(i)));
      callbacks.result_callback(results.back());
    }
    return results;
  };
  CheckTask task("doc.docx", *rule_parser::DEFAULT_RULES, scripted(script, builds), true);
  Recorder recorder(task);
  EXPECT_FALSE(task.is_running());
  ASSERT_TRUE(run_to_stopped(task));

  EXPECT_EQ(recorder.events, QStringList({"progress 30 步骤1", "result 项目1", "progress 60 步骤2", "result 项目2",
                                          "progress 90 步骤3", "result 项目3", "completed", "stopped"}));
  EXPECT_EQ(recorder.running_at_ending, std::vector<bool>{true});
  EXPECT_FALSE(recorder.running_at_stopped);
  ASSERT_TRUE(recorder.outcome.has_value());
  ASSERT_EQ(recorder.outcome->raw_results().size(), 3u);
  EXPECT_EQ(recorder.outcome->raw_results()[2].item, "项目3");
  EXPECT_EQ(builds->count, 1);
  EXPECT_TRUE(builds->use_page_locator);
  // Once stopped, the thread has finished: wait answers at once.
  EXPECT_TRUE(task.wait(0) || task.wait(1000));
  EXPECT_TRUE(task.wait());
}

TEST_F(CheckTaskTest, AFailureEndsWithItsTextAndTrace) {
  struct Case {
    const char* label;
    std::function<void()> raise;
    std::string first_line;
  };
  // Three kinds of throw: the project's own error keeps its type name, a standard exception is
  // reported as RuntimeError with its text, and a thrown int, which carries no text, becomes
  // "unknown failure".
  const Case cases[] = {
      {"typed", [] { throw errors::ValueError("规则无效"); }, "ValueError：规则无效"},
      {"standard", [] { throw std::runtime_error("disk gone"); }, "RuntimeError：disk gone"},
      {"unknown", [] { throw 42; }, "RuntimeError：unknown failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto builds = std::make_shared<Builds>();
    Script script = [raise = c.raise](const cs::CheckerCallbacks& callbacks) -> std::vector<CheckResult> {
      callbacks.progress_callback(5, "开始");
      raise();
      return {};
    };
    CheckTask task("/tmp/某文档.docx", *rule_parser::DEFAULT_RULES, scripted(script, builds));
    Recorder recorder(task);
    ASSERT_TRUE(run_to_stopped(task));
    EXPECT_EQ(recorder.events, QStringList({"progress 5 开始", "failed", "stopped"}));
    EXPECT_EQ(recorder.running_at_ending, std::vector<bool>{true});
    const QStringList lines = recorder.failure.split(u'\n');
    // The first line, at least one trace line and a last line that repeats the first make three or
    // more.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front().toStdString(), c.first_line);
    // The trace lines name the call that failed and end with the error.
    EXPECT_TRUE(recorder.failure.contains(QStringLiteral("check_service::run_check(\"/tmp/某文档.docx\")")));
    EXPECT_EQ(lines.back().toStdString(), c.first_line);
  }
}

TEST_F(CheckTaskTest, CancelBeforeStartEndsCancelledWithoutProgress) {
  auto builds = std::make_shared<Builds>();
  Script script = [](const cs::CheckerCallbacks& callbacks) {
    callbacks.progress_callback(10, "不应出现");
    return std::vector<CheckResult>{};
  };
  CheckTask task("doc.docx", *rule_parser::DEFAULT_RULES, scripted(script, builds));
  Recorder recorder(task);
  // A cancel ahead of start does not suppress the endings: start still leads to cancelled and
  // stopped through the event loop, while the build count of 0 shows that no checker was created.
  task.cancel();
  ASSERT_TRUE(run_to_stopped(task));
  EXPECT_EQ(recorder.events, QStringList({"cancelled", "stopped"}));
  EXPECT_EQ(builds->count, 0);
  task.cancel();  // after the end: harmless
}

TEST_F(CheckTaskTest, CancelDuringTheRunStopsAtTheNextReport) {
  auto builds = std::make_shared<Builds>();
  CheckTask* task_pointer = nullptr;
  // Captures the pointer variable by reference, since the script is written before the task
  // exists; the variable must be set before start.
  Script script = [&task_pointer](const cs::CheckerCallbacks& callbacks) {
    callbacks.progress_callback(10, "一");
    callbacks.result_callback(passing("甲"));
    task_pointer->cancel();  // from the worker thread: the event is thread-safe
    // From here on nothing the script reports reaches the listener: the record goes from 甲
    // straight to cancelled, without 二 or 乙.
    callbacks.progress_callback(20, "二");
    callbacks.result_callback(passing("乙"));
    return std::vector<CheckResult>{};
  };
  CheckTask task("doc.docx", *rule_parser::DEFAULT_RULES, scripted(script, builds));
  task_pointer = &task;
  Recorder recorder(task);
  ASSERT_TRUE(run_to_stopped(task));
  EXPECT_EQ(recorder.events, QStringList({"progress 10 一", "result 甲", "cancelled", "stopped"}));
}

// Fixes the point after which a cancel is too late: completed has been sent, so cancelled may not
// follow it.
TEST_F(CheckTaskTest, CancelAfterTheRunReturnedStillCompletes) {
  auto builds = std::make_shared<Builds>();
  Script script = [](const cs::CheckerCallbacks& callbacks) {
    callbacks.result_callback(passing("甲"));
    return std::vector<CheckResult>{passing("甲")};
  };
  CheckTask task("doc.docx", *rule_parser::DEFAULT_RULES, scripted(script, builds));
  Recorder recorder(task);
  // completed is emitted once the run has returned: a cancel from its listener changes nothing.
  QObject::connect(&task, &CheckTask::completed, &task, [&task] { task.cancel(); });
  ASSERT_TRUE(run_to_stopped(task));
  EXPECT_EQ(recorder.events, QStringList({"result 甲", "completed", "stopped"}));
}

TEST_F(CheckTaskTest, StartTwiceRunsOnce) {
  auto builds = std::make_shared<Builds>();
  std::atomic<bool> release{false};
  Script script = [&release](const cs::CheckerCallbacks&) {
    while (!release) QThread::msleep(2);
    return std::vector<CheckResult>{};
  };
  CheckTask task("doc.docx", *rule_parser::DEFAULT_RULES, scripted(script, builds));
  Recorder recorder(task);
  QSignalSpy stopped(&task, &CheckTask::stopped);
  task.start();
  ASSERT_TRUE(task.is_running());
  task.start();
  EXPECT_FALSE(task.wait(30));  // a wait that runs out of time says so and leaves it running
  EXPECT_TRUE(task.is_running());
  // The script loops until this is set, so the wait for stopped below would time out without it.
  release = true;
  ASSERT_TRUE(stopped.wait(20000));
  task.start();  // after the end: a task serves one run
  // Handles events for a moment, so that a second run, if one had begun, would have time to show
  // up in the checks below.
  QTest::qWait(50);
  EXPECT_EQ(builds->count, 1);
  EXPECT_EQ(recorder.events, QStringList({"completed", "stopped"}));
  EXPECT_FALSE(task.is_running());
}

TEST_F(CheckTaskTest, TheWorkerKeepsItsOwnCopyOfTheRules) {
  json::Value rules = *rule_parser::DEFAULT_RULES;
  auto seen = std::make_shared<json::Value>();
  cs::CheckerFactory factory{.build = [seen](const std::string&, const json::Value& validated, const cs::CheckerCallbacks& callbacks) {
    *seen = validated;
    return std::make_unique<ScriptedRunner>([](const cs::CheckerCallbacks&) { return std::vector<CheckResult>{}; },
                                            callbacks);
  }};
  CheckTask task("doc.docx", rules, factory);
  const json::Value before = rules;
  // Emptied after construction but before start: had the task kept only a reference, the checker
  // would be given an empty object. The copy in before keeps the old size for the last check,
  // which compares the number of keys and not their values.
  rules.clear();
  ASSERT_TRUE(run_to_stopped(task));
  ASSERT_TRUE(seen->is_object());
  EXPECT_EQ(seen->size(), before.size());
}

}  // namespace
}  // namespace tessaly
