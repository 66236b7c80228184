#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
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

namespace {

// The uid a test can hand files to when it runs as root (nobody), or none.
std::optional<uid_t> other_uid() {
  if (::geteuid() != 0) return std::nullopt;
  return static_cast<uid_t>(65534);
}

std::filesystem::path own_run_folder(const tessaly::testing::TempDir& temp) {
  return temp / "LOCALAPPDATA" / "Velmora" / "Ordwyn" / "run";
}

}  // namespace

// A runtime folder that is not this user's alone (another user's, here with a stale lock of that
// user in it, or one open to everybody) is never used: the lock and the channel go to the owner-
// only "run" folder in the per-user local folder, and the start works. With no XDG_RUNTIME_DIR
// the same folder is used (never a shared one such as /tmp).
TEST_F(SingleInstance, ARuntimeFolderNotPrivateToTheUserIsNeverUsed) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<std::optional<fs::path>()> runtime;  // the XDG_RUNTIME_DIR, none: unset
  };
  const fs::path shared = temp_ / "shared-runtime";
  const Case cases[] = {
      {"unset", [] { return std::nullopt; }},
      {"open to everybody",
       [&] {
         fs::create_directories(shared);
         fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
         return shared;
       }},
      {"another user's, with a stale lock",
       [&]() -> std::optional<fs::path> {
         const auto other = other_uid();
         if (!other) return std::nullopt;
         fs::create_directories(shared);
         const fs::path lock = shared / (user_scoped_name(name_).toStdString() + ".lock");
         tessaly::testing::write_file(lock, "999999\ntessaly\nelsewhere\n");
         for (const fs::path& p : {shared, lock}) EXPECT_EQ(::chown(p.c_str(), *other, *other), 0);
         fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
         return shared;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<fs::path> runtime = c.runtime();
    if (runtime)
      qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime->string()));
    else
      qunsetenv("XDG_RUNTIME_DIR");
    const fs::path path = socket_path(name_).toStdString();
    EXPECT_EQ(path.parent_path(), own_run_folder(temp_));
    struct stat status {};
    ASSERT_EQ(::lstat(path.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    auto first = SingleInstanceCoordinator::acquire(name_);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ask(name_, QStringLiteral("probe")), QStringLiteral("invalid"));
    first.reset();
    EXPECT_EQ(ask(name_, QStringLiteral("probe")), QStringLiteral("not_running"));
  }
}

// The owner-only folder of the lock: made owner-only when this user's own is too open; refused,
// with a Chinese message naming it, when another user made it first (then no client reaches any
// instance there either).
TEST_F(SingleInstance, TheLockFolderMustBeTheUsersAlone) {
  namespace fs = std::filesystem;
  qunsetenv("XDG_RUNTIME_DIR");
  const fs::path folder = own_run_folder(temp_);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  EXPECT_NE(SingleInstanceCoordinator::acquire(name_), nullptr);
  struct stat status {};
  ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  const auto other = other_uid();
  if (!other) GTEST_SKIP() << "another user's folder needs root to make";
  ASSERT_EQ(::chown(folder.c_str(), *other, *other), 0);
  try {
    SingleInstanceCoordinator::acquire(name_);
    ADD_FAILURE() << "a folder of another user was taken";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "无法建立程序重复启动监听：文件夹 " + folder.string() +
                                             " 不属于当前用户，或其他用户也能进入，程序不在其中放置启动锁。");
  }
  EXPECT_EQ(send_command(name_, QStringLiteral("activate"), 200), QStringLiteral("not_running"));
  ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
}
