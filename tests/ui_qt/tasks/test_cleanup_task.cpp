/*
 * Runs cleanup tasks to their end and checks which signals arrive, in what order, and what is left
 * on disk. A Fixture writes a source document into a temporary folder and hands out requests and
 * service factories. A Recorder turns the task's signals into short strings, and run_to_stopped
 * starts the task and spins the event loop until it reports stopped. The recorder has to be
 * attached before the start, since it misses whatever was emitted earlier. Two tests swap the
 * action handler for a plain copy, one lets the factory throw, and the last runs the real action
 * with the page pass.
 */
#include "ui_qt/tasks/cleanup_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <filesystem>
#include <map>
#include <optional>

#include "engine/base/errors.h"
#include "engine/rules/rule_parser.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"

namespace tessaly {
namespace {

namespace ca = cleanup_actions;
namespace cs = cleanup_service;
namespace fs = std::filesystem;
using cleanup_task::CleanupTask;
using testing::DocxBuilder;
using testing::TempDir;

// The text goes into the XML unescaped, so it must not contain & or <.
std::string para(const std::string& t) { return "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>"; }

// The lambdas capture this and are connected without a context object, so a Recorder must not be
// moved and must outlive the last signal of its task.
struct Recorder {
  QStringList events;
  // Gets one entry per ending signal. Comparing it with a single true therefore proves two things:
  // exactly one ending came, and the task still counted as running while it was delivered.
  std::vector<bool> running_at_ending;
  std::optional<cs::CleanupOutcome> outcome;
  QString failure;

  explicit Recorder(CleanupTask& task) {
    QObject::connect(&task, &CleanupTask::progress, [this](const cs::CleanupProgressEvent& e) {
      events << QStringLiteral("progress %1 %2").arg(e.percent()).arg(QString::fromStdString(e.phase()));
    });
    QObject::connect(&task, &CleanupTask::completed, [this, &task](const cs::CleanupOutcome& o) {
      events << "completed";
      running_at_ending.push_back(task.is_running());
      outcome = o;
    });
    QObject::connect(&task, &CleanupTask::cancelled, [this, &task] {
      events << "cancelled";
      running_at_ending.push_back(task.is_running());
    });
    QObject::connect(&task, &CleanupTask::failed, [this, &task](const QString& text) {
      events << "failed";
      running_at_ending.push_back(task.is_running());
      failure = text;
    });
    QObject::connect(&task, &CleanupTask::stopped, [this] { events << "stopped"; });
  }
};

// The spy is set up before the start so that it is already listening. The result is false when no
// stopped signal arrives within the timeout, which tests assert on before they read the recorder.
bool run_to_stopped(CleanupTask& task, int timeout_ms = 30000) {
  QSignalSpy stopped(&task, &CleanupTask::stopped);
  task.start();
  return stopped.wait(timeout_ms);
}

// The default body is text, blank, text. The blank paragraph is thus the second of three, which
// the real cleanup run relies on for its anchor.
struct Fixture {
  TempDir dir;
  fs::path source;

  explicit Fixture(const std::string& body = para("第一段") + "<w:p/>" + para("第二段")) {
    source = DocxBuilder().body(body).write(dir / "标书.docx");
  }
  // The paths are the same on each call, so tests also call request({}) just to learn where the
  // output would be.
  cs::CleanupRequest request(std::vector<std::string> ids) const {
    return {.source_path = source,
            .output_path = dir / "标书_已整理.docx",
            .rules = *rule_parser::DEFAULT_RULES,
            .action_ids = std::move(ids)};
  }
  // The engine's service, logging into the fixture's folder; handlers may be replaced.
  cleanup_task::ServiceFactory service(std::map<std::string, ca::ActionHandler, std::less<>> overrides = {},
                                       int* builds = nullptr) const {
    // The path and the overrides are captured by value, so the factory does not refer back to the
    // fixture. The builds counter is a plain pointer and must outlive the task's run.
    const fs::path log = dir / "logs" / "cleanup.log";
    return [log, overrides, builds] {
      if (builds) ++*builds;
      return std::make_unique<cs::CleanupService>(cs::CleanupServiceOptions{.log_path = log, .action_overrides = overrides});
    };
  }
};

// Copies its input unchanged and reports no detail, so the page pass has nothing to look up.
ca::ActionHandler unchanged_handler(std::function<void()> hook = {}) {
  return [hook](const fs::path& in, const fs::path& out, const json::Value&, ca::CleanupAutomation*) {
    // The hook runs before the copy, so whatever it does takes effect while the action is still
    // under way.
    if (hook) hook();
    fs::copy_file(in, out);
    return ca::ActionEffect({.changed = false});
  };
}

TEST(CleanupTask, EndingsOfTheServiceRun) {
  struct Case {
    const char* label;
    bool cancel_before_start;
    std::vector<std::string> action_ids;
    QStringList events;
  };
  const Case cases[] = {
      // The service still validates and reports its first step before it sees the cancel.
      {"cancel before start", true, {"clear_comments"}, {"progress 5 validate", "cancelled", "stopped"}},
      // A request that fails validation fails, cancelled or not.
      {"invalid request", false, {"no_such_action"}, {"failed", "stopped"}},
      {"invalid request, cancelled", true, {"no_such_action"}, {"failed", "stopped"}},
      {"nothing selected", false, {}, {"failed", "stopped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture fixture;
    // The count must end at one in each case: a cancel made before the start does not keep the
    // service from being built.
    int builds = 0;
    CleanupTask task(fixture.request(c.action_ids), fixture.service({{"clear_comments", unchanged_handler()}}, &builds));
    Recorder recorder(task);
    if (c.cancel_before_start) task.cancel();
    ASSERT_TRUE(run_to_stopped(task));
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(recorder.running_at_ending, std::vector<bool>{true});
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(fs::exists(fixture.request({}).output_path));
    // The failure text opens with the type name and message, and its last line repeats the first.
    // At least three lines means that something, such as the trace, stands between them.
    if (recorder.events.contains("failed")) {
      const QStringList lines = recorder.failure.split(u'\n');
      ASSERT_GE(lines.size(), 3);
      EXPECT_TRUE(lines.front().startsWith("CleanupInputError：")) << lines.front().toStdString();
      EXPECT_EQ(lines.back(), lines.front());
    }
  }
}

TEST(CleanupTask, CancelDuringARunEndsCancelledAndPublishesNothing) {
  Fixture fixture;
  // The handler has to be built before the task exists, so the hook captures this pointer by
  // reference and reads it during the run. It must be set before the start.
  CleanupTask* pointer = nullptr;
  CleanupTask task(fixture.request({"clear_comments"}),
                   fixture.service({{"clear_comments", unchanged_handler([&pointer] { pointer->cancel(); })}}));
  pointer = &task;
  Recorder recorder(task);
  ASSERT_TRUE(run_to_stopped(task));
  // Just the last two events are compared, because progress events come before the cancel and
  // their number is not what this test is about.
  EXPECT_EQ(recorder.events.mid(recorder.events.size() - 2), QStringList({"cancelled", "stopped"}));
  EXPECT_FALSE(fs::exists(fixture.request({}).output_path));
}

TEST(CleanupTask, ServiceFactoryFailureEndsFailed) {
  Fixture fixture;
  // The lambda only throws, so its return type must be spelled out; it would otherwise be deduced
  // as void and not fit the factory type. No service exists to report a step, hence the events
  // hold no progress at all.
  CleanupTask task(fixture.request({"clear_comments"}),
                   []() -> std::unique_ptr<cs::CleanupService> { throw errors::RuntimeError("无法创建整理服务"); });
  Recorder recorder(task);
  ASSERT_TRUE(run_to_stopped(task));
  EXPECT_EQ(recorder.events, QStringList({"failed", "stopped"}));
  EXPECT_TRUE(recorder.failure.startsWith("RuntimeError：无法创建整理服务"));
}

// The whole run on a real package: the service removes the blank paragraph, then the page pass
// lays the source out and puts the page on the removed paragraph's detail.
TEST(CleanupTask, RealCleanupWithThePagePass) {
  Fixture fixture;
  CleanupTask task(fixture.request({"remove_empty_paragraphs"}), fixture.service());
  Recorder recorder(task);
  // Laying out the document takes real work, so the limit is 240 seconds in place of the default
  // 30.
  ASSERT_TRUE(run_to_stopped(task, 240000));
  ASSERT_EQ(recorder.events.mid(recorder.events.size() - 2), QStringList({"completed", "stopped"}))
      << recorder.failure.toStdString();
  EXPECT_EQ(recorder.events.front(), "progress 5 validate");
  // The page pass reports itself, and the run reads complete only once the pass is done.
  const auto pages = recorder.events.indexOf("progress 95 pages");
  ASSERT_GE(pages, 0);
  // Comparing everything from the pages event on, not just looking for each string, also rules out
  // any extra event in between.
  EXPECT_EQ(recorder.events.mid(pages), QStringList({"progress 95 pages", "progress 100 complete", "completed", "stopped"}));
  ASSERT_TRUE(recorder.outcome.has_value());
  EXPECT_TRUE(fs::exists(recorder.outcome->output.path));
  ASSERT_EQ(recorder.outcome->action_results.size(), 1u);
  const auto& details = recorder.outcome->action_results[0].details();
  // The fixture body has one blank paragraph, so one removal is reported. Its anchor counts
  // paragraphs from 1 in the source, which gives paragraph:2.
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0].fields().anchor, "paragraph:2");
  EXPECT_EQ(details[0].fields().page_number, 1);
  EXPECT_TRUE(details[0].fields().location.starts_with("第1页")) << details[0].fields().location;
}

}  // namespace
}  // namespace tessaly
