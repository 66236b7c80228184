/*
 * Drives a duplicate-check task with a scripted service and checks how the script's outcome comes
 * back as signals. The script is a function that may report progress, return a result or throw;
 * the fake factory wraps it in a service, and the task runs that. A Recorder, attached before the
 * start, logs the signals as strings, and run_to_stopped waits for the closing one. A return must
 * end in completed, DuplicateCancelled in cancelled and other exceptions in failed, with stopped
 * last each time.
 */
#include "ui_qt/tasks/duplicate_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "engine/base/errors.h"
#include "support/ui/ui_test_support.h"

namespace tessaly {
namespace {

namespace ds = duplicate_service;
using duplicate_models::DuplicateTaskResult;
using duplicate_task::DuplicateTask;

// The paths are not opened, because the scripted service reads no files. It just checks that both
// of them reached it.
ds::DuplicateRequest request() { return ds::DuplicateRequest({.document_paths = {"/tmp/a.docx", "/tmp/b.docx"}}); }

// The phase doubles as the message, so a test that knows the phase can also check that the message
// came through.
ds::DuplicateProgressEvent event(int percent, const std::string& phase) {
  return ds::DuplicateProgressEvent({.percent = percent, .phase = phase, .message = phase, .total_pairs = 1});
}

using Script = std::function<DuplicateTaskResult(const ds::ProgressCallback&, const ds::CancelEvent&)>;

// A service whose run follows a script instead of reading files.
class FakeService : public ds::DuplicateService {
 public:
  explicit FakeService(Script script) : script_(std::move(script)) {}
  // The script runs inside this call, so its exceptions pass straight up to the task. The cancel
  // event is dereferenced without a test and must not be null.
  DuplicateTaskResult run(const ds::DuplicateRequest& request, const ds::ProgressCallback& progress,
                          std::shared_ptr<const ds::CancelEvent> cancel) const override {
    EXPECT_EQ(request.document_paths().size(), 2u);
    return script_(progress, *cancel);
  }

 private:
  Script script_;
};

// Each service gets its own copy of the script. The counter is written through a pointer on each
// build, so it must live as long as the task may call the factory.
duplicate_task::ServiceFactory fake(Script script, int* builds = nullptr) {
  return [script, builds] {
    if (builds) ++*builds;
    return std::make_unique<FakeService>(script);
  };
}

// The connections hold this and have no context object, so the recorder must stay in place until
// the task has stopped.
struct Recorder {
  QStringList events;
  std::vector<bool> running_at_ending;
  std::optional<DuplicateTaskResult> result;
  // Keeps the whole events, since the strings carry just the percent and the phase.
  std::vector<ds::DuplicateProgressEvent> progress;
  QString failure;

  explicit Recorder(DuplicateTask& task) {
    QObject::connect(&task, &DuplicateTask::progress, [this](const ds::DuplicateProgressEvent& e) {
      events << QStringLiteral("progress %1 %2").arg(e.percent()).arg(QString::fromStdString(e.phase()));
      progress.push_back(e);
    });
    QObject::connect(&task, &DuplicateTask::completed, [this, &task](const DuplicateTaskResult& r) {
      events << "completed";
      running_at_ending.push_back(task.is_running());
      result = r;
    });
    QObject::connect(&task, &DuplicateTask::cancelled, [this, &task] {
      events << "cancelled";
      running_at_ending.push_back(task.is_running());
    });
    QObject::connect(&task, &DuplicateTask::failed, [this, &task](const QString& text) {
      events << "failed";
      running_at_ending.push_back(task.is_running());
      failure = text;
    });
    QObject::connect(&task, &DuplicateTask::stopped, [this] { events << "stopped"; });
  }
};

// Returns false if the task has not stopped within 20 seconds.
bool run_to_stopped(DuplicateTask& task) {
  QSignalSpy stopped(&task, &DuplicateTask::stopped);
  task.start();
  return stopped.wait(20000);
}

TEST(DuplicateTask, ProgressEventsThenCompletedThenStopped) {
  int builds = 0;
  DuplicateTask task(request(), fake([](const ds::ProgressCallback& progress, const ds::CancelEvent&) {
                       progress(event(2, "validate"));
                       progress(event(100, "complete"));
                       // The value 33 serves as a mark: finding it in the recorded result shows
                       // that the script's own result was delivered, not a default one.
                       return DuplicateTaskResult({.minimum_characters = 33});
                     }, &builds));
  Recorder recorder(task);
  ASSERT_TRUE(run_to_stopped(task));
  EXPECT_EQ(recorder.events, QStringList({"progress 2 validate", "progress 100 complete", "completed", "stopped"}));
  EXPECT_EQ(recorder.running_at_ending, std::vector<bool>{true});
  ASSERT_TRUE(recorder.result.has_value());
  EXPECT_EQ(recorder.result->minimum_characters(), 33);
  EXPECT_EQ(recorder.progress[1].message(), "complete");
  EXPECT_EQ(builds, 1);
  EXPECT_FALSE(task.is_running());
  // One run per task.
  task.start();
  // The second start must leave nothing to wait for, and the unchanged build count shows that it
  // did not run the service again.
  EXPECT_TRUE(task.wait(2000));
  EXPECT_EQ(builds, 1);
}

TEST(DuplicateTask, FailuresCarryTheTypeNameAndATrace) {
  struct Case {
    const char* label;
    std::function<void()> raise;
    // Expected as both the first and the last line of the failure text, with the trace between
    // them.
    std::string first_line;
  };
  // The cases cover a service error, a general engine error and a thrown int. The int carries
  // neither type name nor message, so it is reported under the fixed text "RuntimeError：unknown
  // failure".
  const Case cases[] = {
      {"input", [] { throw ds::DuplicateInputError("待比对文件不能重复选择。"); }, "DuplicateInputError：待比对文件不能重复选择。"},
      {"changed", [] { throw errors::RuntimeError("检测到原文件发生变化：a.docx"); }, "RuntimeError：检测到原文件发生变化：a.docx"},
      {"unknown", [] { throw 7; }, "RuntimeError：unknown failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DuplicateTask task(request(), fake([raise = c.raise](const ds::ProgressCallback&, const ds::CancelEvent&) -> DuplicateTaskResult {
      raise();
      // Each raise function throws, so this is not reached; it is there to give the lambda a value
      // to return.
      return DuplicateTaskResult({});
    }));
    Recorder recorder(task);
    ASSERT_TRUE(run_to_stopped(task));
    EXPECT_EQ(recorder.events, QStringList({"failed", "stopped"}));
    const QStringList lines = recorder.failure.split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front().toStdString(), c.first_line);
    EXPECT_EQ(lines.back().toStdString(), c.first_line);
  }
}

TEST(DuplicateTask, CancelReachesTheRunAndEndsCancelled) {
  // The script needs the task it is passed to, so it captures this pointer by reference. The
  // pointer must be set before the start.
  DuplicateTask* pointer = nullptr;
  DuplicateTask task(request(), fake([&pointer](const ds::ProgressCallback& progress, const ds::CancelEvent& cancel) -> DuplicateTaskResult {
    progress(event(3, "extract"));
    pointer->cancel();  // as the GUI would, while the run goes on
    // Cancelling is cooperative: the task raises the flag, and the run has to notice it and throw.
    // If the flag did not arrive, the script would return a result and the events would end in
    // completed, failing the test.
    if (cancel.is_set()) throw ds::DuplicateCancelled();
    return DuplicateTaskResult({});
  }));
  pointer = &task;
  Recorder recorder(task);
  ASSERT_TRUE(run_to_stopped(task));
  EXPECT_EQ(recorder.events, QStringList({"progress 3 extract", "cancelled", "stopped"}));
  EXPECT_EQ(recorder.running_at_ending, std::vector<bool>{true});
}

}  // namespace
}  // namespace tessaly
