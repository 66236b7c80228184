#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/docx_builder.h"
#include "ui_qt/app/instance_test_env.h"
#include "ui_qt/app/single_instance.h"

using namespace tessaly::single_instance;

namespace {

using tessaly::testing::while_serving;

// The server is served by this thread's event loop; the blocking client runs on another thread
// while the loop spins.

QString ask(const QString& name, const QString& command, int timeout_ms = 1500) {
  return while_serving<QString>([=] { return send_command(name, command, timeout_ms); });
}

// Every test gets a private runtime folder, so no real instance and no other test is reached.
class SingleInstance : public tessaly::testing::InstanceTest {
 protected:
  const QString name_ = QStringLiteral("tessaly_test_instance");
};

}  // namespace

TEST_F(SingleInstance, NamesCarryTheUserAndLiveInTheRuntimeFolder) {
  EXPECT_TRUE(user_scoped_name(name_).startsWith(name_ + QLatin1Char('_')));
  EXPECT_NE(user_scoped_name(name_), name_ + QStringLiteral("_"));
  EXPECT_TRUE(socket_path(name_).startsWith(QString::fromStdString(temp_.path().string())));
}

TEST_F(SingleInstance, TheSecondAcquireTellsTheHolderAndAnEarlyActivationRunsOnceLater) {
  auto first = SingleInstanceCoordinator::acquire(name_);
  ASSERT_NE(first, nullptr);
  // The second start blocks on its connection: it must run while the holder serves.
  const bool second_got_lock =
      while_serving<bool>([this] { return SingleInstanceCoordinator::acquire(name_) != nullptr; });
  EXPECT_FALSE(second_got_lock);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->activation_pending(); }, 2000));
  int activations = 0;
  first->set_command_handlers([&] { ++activations; }, [] { return true; });
  EXPECT_EQ(activations, 0);  // not at binding time: after the loop has started
  QTest::qWait(20);
  EXPECT_EQ(activations, 1);
  EXPECT_FALSE(first->activation_pending());
  QTest::qWait(20);
  EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstance, CommandsAndAnswers) {
  auto server = SingleInstanceCoordinator::acquire(name_);
  ASSERT_NE(server, nullptr);
  int activations = 0;
  bool allow = false;
  EXPECT_EQ(ask(name_, QStringLiteral("shutdown_for_uninstall")), QStringLiteral("blocked"));  // no handler yet
  server->set_command_handlers([&] { ++activations; }, [&] { return allow; });
  struct Case {
    QString command;
    bool allow;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("activate"), false, "accepted"},
      {QStringLiteral(" \t activate\r\n"), false, "accepted"},
      {QStringLiteral("shutdown_for_uninstall"), false, "blocked"},
      {QStringLiteral("shutdown_for_uninstall"), true, "accepted"},
      {QStringLiteral("probe"), false, "invalid"},
      {QStringLiteral("Activate"), false, "invalid"},
      {QString(MAX_COMMAND_BYTES, QLatin1Char('a')), false, "invalid"},  // 64 bytes reach the server
      {QStringLiteral("激活"), false, "invalid"},
  };
  for (const Case& c : cases) {
    allow = c.allow;
    EXPECT_EQ(ask(name_, c.command), QString::fromLatin1(c.answer)) << c.command.toStdString();
  }
  EXPECT_EQ(activations, 2);
}

TEST_F(SingleInstance, ClientRefusesOverLongCommandsAndReportsAMissingServer) {
  // No server exists: an over-long or non-ASCII command never tries to connect.
  EXPECT_EQ(send_command(name_, QString(MAX_COMMAND_BYTES + 1, QLatin1Char('a'))), QStringLiteral("invalid"));
  EXPECT_EQ(send_command(name_, QStringLiteral("activé")), QStringLiteral("invalid"));
  EXPECT_EQ(send_command(name_, QStringLiteral("activate")), QStringLiteral("not_running"));
  EXPECT_TRUE(wait_for_server_stop(name_, 1000, 10));
}

TEST_F(SingleInstance, ConnectAndCloseIsAnActivation) {
  auto server = SingleInstanceCoordinator::acquire(name_);
  ASSERT_NE(server, nullptr);
  int activations = 0;
  server->set_activation_handler([&] { ++activations; });
  QLocalSocket socket;
  socket.connectToServer(socket_path(name_));
  ASSERT_TRUE(socket.waitForConnected(1000));
  QTest::qWait(20);
  socket.disconnectFromServer();
  EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 20000));
}

TEST_F(SingleInstance, WaitForServerStopSeesTheServerGo) {
  auto server = SingleInstanceCoordinator::acquire(name_);
  ASSERT_NE(server, nullptr);
  EXPECT_FALSE(while_serving<bool>([this] { return wait_for_server_stop(name_, 300, 50); }));
  QTimer::singleShot(150, [&] { server.reset(); });
  EXPECT_TRUE(while_serving<bool>([this] { return wait_for_server_stop(name_, 3000, 50); }));
  // The name is free again.
  EXPECT_NE(SingleInstanceCoordinator::acquire(name_), nullptr);
}
