/*
 * Checks the update controller's signals, its refusal of a second check and its shutdown, using a
 * client that answers from a function and can be held back. Fixture joins that client to a real
 * UpdateService, and a Recorder logs what the controller emits. Holding the client keeps a check
 * in flight for as long as a test needs, so busy states can be examined without racing the answer.
 * A test sets the answer, and the hold if it wants one, before it calls check_async.
 */
#include "ui_qt/tasks/update_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/base/errors.h"
#include "support/ui/ui_test_support.h"

namespace tessaly {
namespace {

using update_controller::UpdateController;
using update_service::UpdateCheckResult;
using update_service::UpdateService;

// Answers with a manifest, throws, or blocks until released.
class FakeClient : public update_service::UpdateClient {
 public:
  // Called after the lock is released, so assign it before a check starts and leave it alone while
  // one runs.
  std::function<json::Value()> answer;
  json::Value check_for_updates() override {
    {
      std::unique_lock lock(mutex_);
      // Counted before the wait, so calls() shows that a check has entered the client even while
      // it is held there.
      ++calls_;
      // Waiting gives up the mutex, which is what lets calls() and release() get in while a check
      // is blocked.
      blocked_.wait(lock, [this] { return !hold_; });
    }
    return answer();
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      // Changed under the lock so that a check cannot read the old value and then fall asleep just
      // after the notification, which would leave it blocked.
      hold_ = false;
    }
    blocked_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable blocked_;
  bool hold_ = false;
  int calls_ = 0;
};

// The product code and the download host match what Fixture gives the service. Changing the code,
// as one case does, turns the answer into a failure.
json::Value manifest(const std::string& latest) {
  return json::Value{{"product_code", "TESSALY"},
                     {"latest_version", latest},
                     {"release_notes", "修复若干问题"},
                     {"download_url", "https://downloads.example.com/tessaly.exe"}};
}

// The client is kept under its own type so tests can steer it after the service shares it. It must
// be declared before the service, whose initialiser uses it.
struct Fixture {
  std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
  std::shared_ptr<const UpdateService> service =
      std::make_shared<UpdateService>(client, "TESSALY", std::vector<std::string>{"downloads.example.com"});
};

// What the page receives, in order.
struct Recorder {
  QStringList events;
  std::optional<UpdateCheckResult> result;
  explicit Recorder(UpdateController& controller) {
    QObject::connect(&controller, &UpdateController::completed, [this](const UpdateCheckResult& r) {
      events << QStringLiteral("completed");
      result = r;
    });
    QObject::connect(&controller, &UpdateController::failed,
                     [this](const QString& text) { events << QStringLiteral("failed ") + text; });
    QObject::connect(&controller, &UpdateController::busy_changed,
                     [this](bool busy) { events << (busy ? QStringLiteral("busy") : QStringLiteral("idle")); });
  }
};

// Looks at changes made after the call, so call it while a check is still busy. If the controller
// had already gone idle, the spy would stay empty and the wait would fail after 20 seconds.
bool until_idle(UpdateController& controller) {
  QSignalSpy busy(&controller, &UpdateController::busy_changed);
  return QTest::qWaitFor([&] { return !busy.isEmpty() && !busy.last().first().toBool(); }, 20000);
}

TEST(UpdateController, TheResultOrFailureArrivesBeforeIdle) {
  struct Case {
    const char* label;
    std::function<json::Value()> answer;
    // Left empty where the exact message is not fixed; such a case is checked by the ValueError
    // prefix and for being a single line.
    QStringList events;
  };
  const Case cases[] = {
      {"newer", [] { return manifest("1.2.0"); }, {"busy", "completed", "idle"}},
      {"connection", []() -> json::Value { throw errors::OSError("连接失败"); }, {"busy", "failed OSError: 连接失败", "idle"}},
      {"wrong product",
       [] {
         json::Value m = manifest("1.2.0");
         m["product_code"] = "OTHER";
         return m;
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture fixture;
    fixture.client->answer = c.answer;
    UpdateController controller(fixture.service, "1.0.0");
    Recorder recorder(controller);
    ASSERT_TRUE(controller.check_async());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.events.size() >= 3; }, 20000));
    if (!c.events.isEmpty()) {
      EXPECT_EQ(recorder.events, c.events);
    } else {
      ASSERT_EQ(recorder.events.size(), 3);
      EXPECT_EQ(recorder.events[0], QStringLiteral("busy"));
      EXPECT_TRUE(recorder.events[1].startsWith(QStringLiteral("failed ValueError: "))) << recorder.events[1].toStdString();
      EXPECT_FALSE(recorder.events[1].contains(u'\n'));
      EXPECT_EQ(recorder.events[2], QStringLiteral("idle"));
    }
    // Just the first case yields a result: 1.2.0 offered against a current 1.0.0, so an update is
    // available.
    if (recorder.result) {
      EXPECT_TRUE(recorder.result->update_available());
      EXPECT_EQ(recorder.result->latest_version(), "1.2.0");
      EXPECT_EQ(recorder.result->current_version(), "1.0.0");
    }
    EXPECT_FALSE(controller.is_busy());
    // A wait of zero does not block, so it succeeds only if the check's thread is already
    // finished.
    EXPECT_TRUE(controller.wait(0));
  }
}

TEST(UpdateController, OneCheckAtATime) {
  Fixture fixture;
  fixture.client->answer = [] { return manifest("1.0.0"); };
  // Held before the start, so the first check cannot finish before the second attempt is made.
  fixture.client->hold();
  UpdateController controller(fixture.service, "1.0.0");
  Recorder recorder(controller);
  ASSERT_TRUE(controller.check_async());
  EXPECT_TRUE(controller.is_busy());
  EXPECT_FALSE(controller.check_async());
  EXPECT_EQ(recorder.events, QStringList({"busy"}));  // the refused start emitted nothing
  // The check is still blocked in the client, so the wait must time out and say so.
  EXPECT_FALSE(controller.wait(20));
  fixture.client->release();
  ASSERT_TRUE(until_idle(controller));
  EXPECT_EQ(recorder.events, QStringList({"busy", "completed", "idle"}));
  ASSERT_TRUE(recorder.result.has_value());
  EXPECT_FALSE(recorder.result->update_available());

  // A new check runs on a new thread and worker.
  ASSERT_TRUE(controller.check_async());
  ASSERT_TRUE(until_idle(controller));
  // Two calls for three attempts: the refused one did not reach the client. The two accepted
  // checks emit three events each, which makes six.
  EXPECT_EQ(fixture.client->calls(), 2);
  EXPECT_EQ(recorder.events.size(), 6);
}

TEST(UpdateController, ShutdownWhenIdleAndWhenACheckIsBlocked) {
  Fixture fixture;
  fixture.client->answer = [] { return manifest("2.0"); };
  {
    UpdateController idle(fixture.service, "1.0");
    EXPECT_TRUE(idle.shutdown());
    EXPECT_TRUE(idle.wait());
  }

  fixture.client->hold();
  auto owner = std::make_unique<QObject>();
  // The controller is a child of owner, so resetting owner deletes it.
  auto* controller = new UpdateController(fixture.service, "1.0", owner.get());
  ASSERT_TRUE(controller->check_async());
  // Shutdown is tried once the check is inside the client, so that it meets a blocked thread and
  // not one that is still starting.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.client->calls() == 1; }, 20000));
  // The held client cannot finish in 50 milliseconds, so shutdown gives up, returns false and
  // leaves the controller busy.
  EXPECT_FALSE(controller->shutdown(50));
  EXPECT_TRUE(controller->is_busy());
  // The exit goes on: the owner and its controller go while the thread still runs.
  owner.reset();
  fixture.client->release();
  // The thread ends on its own and deletes itself and its worker; nothing reaches the gone
  // controller and nothing aborts.
  QTest::qWait(200);
  // Carries out the pending deferred deletes now, so that a wrong one would show inside this test
  // and not in a later one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::qWait(50);
}

}  // namespace
}  // namespace tessaly
