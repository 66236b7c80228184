/*
 * Checks how the program starts, hands over to an instance that already runs, and ends: the
 * uninstall codes, the startup failure message, the tray's hide, restore and exit, and starts
 * beside a running or killed first program. Some tests call the launcher or build a window and
 * tray controller in this process; others start the real program and are skipped when it is not
 * built. When this process plays the first instance, its event loop has to run while the other
 * side waits, or the request is not answered. Tests that build an enabled tray controller put
 * quitOnLastWindowClosed back, because the application object is shared by the whole test program.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <QFile>
#include <QSettings>
#include <fstream>
#include <future>
#include <sstream>

#include "engine/base/sqlite_db.h"
#include "support/docx_builder.h"
#include "ui_qt/app/instance_test_env.h"
#include "ui_qt/app/app.h"
#include "ui_qt/app/launcher.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/single_instance.h"
#include "ui_qt/app/tray_controller.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/services/rule_controller.h"

namespace launcher = tessaly::launcher;
namespace single_instance = tessaly::single_instance;
using tessaly::main_window::MainWindow;
using tessaly::tray_controller::TrayController;

namespace {

using tessaly::testing::while_serving;

QString text_of(const char* utf8) { return QString::fromUtf8(utf8); }


// Reads in binary mode, so a stray line end would show up in the comparison. A file that cannot be
// opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts what the user can see: a notice that was closed but still exists as a child of the window
// is left out.
int visible_notices(QWidget* window) {
  int count = 0;
  for (auto* dialog : window->findChildren<tessaly::dialogs::UnifiedDialog*>()) {
    if (dialog->isVisible() && dialog->windowTitle() == text_of("程序已在运行")) ++count;
  }
  return count;
}

// Private per-user folders and runtime folder for every test (also for the programs it starts).
class Launcher : public tessaly::testing::InstanceTest {
 protected:
  // The program beside the test programs' folder; empty when this build has not made it.
  static QString program() {
    // The path contains "..", which canonicalFilePath resolves; it gives an empty string for a
    // missing file, so existence is tested first.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tessaly"));
    return QFileInfo::exists(path) ? QFileInfo(path).canonicalFilePath() : QString();
  }
  const QString name_ = QStringLiteral("tessaly_test_launcher");
};

std::unique_ptr<MainWindow> make_window() { return std::make_unique<MainWindow>(); }

}  // namespace

// The switch is handled before anything of the normal start happens: 3 arguments give code 3, and
// the same array passed with a count of 2 hides the document and gives code 2.
TEST_F(Launcher, WordVisibleWorkerSwitchBuildsNothing) {
  char program[] = "tessaly";
  char worker[] = "--word-visible-worker";
  char document[] = "a.docx";
  char* argv[] = {program, worker, document, nullptr};
  EXPECT_EQ(launcher::main(3, argv), 3);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "APPDATA"));  // not even the per-user folders
  EXPECT_EQ(launcher::main(2, argv), 2);  // the document is missing
}

// Walks through the return codes in order: 0 when nobody runs or the instance went away in time, 2
// when it refuses, 3 when it agrees but is still there after the wait, 4 when the answer is not
// understood.
TEST_F(Launcher, UninstallCodes) {
  EXPECT_EQ(launcher::run_uninstall_request(name_), 0);  // no instance

  auto server = single_instance::SingleInstanceCoordinator::acquire(name_);
  ASSERT_NE(server, nullptr);
  bool allow = false;
  // The handler reads allow by reference, so changing the variable below changes the answer
  // without setting the handlers again.
  server->set_command_handlers([] {}, [&] { return allow; });
  EXPECT_EQ(while_serving<int>([this] { return launcher::run_uninstall_request(name_, 300); }), 2);
  allow = true;
  EXPECT_EQ(while_serving<int>([this] { return launcher::run_uninstall_request(name_, 300); }), 3);  // still there
  server->set_command_handlers([] {}, [&] {
    // The coordinator goes 100 ms after the answer, well inside the 3000 ms the request waits,
    // which turns code 3 into 0. Resetting it directly would destroy it while it is still calling
    // this handler.
    QTimer::singleShot(100, [&] { server.reset(); });
    return true;
  });
  EXPECT_EQ(while_serving<int>([this] { return launcher::run_uninstall_request(name_, 3000); }), 0);

  // A server that answers nonsense gives 4.
  QLocalServer odd;
  // The coordinator was reset by the timer above, so its socket path is free for this plain
  // server.
  ASSERT_TRUE(odd.listen(single_instance::socket_path(name_)));
  QObject::connect(&odd, &QLocalServer::newConnection, [&] {
    QLocalSocket* socket = odd.nextPendingConnection();
    QObject::connect(socket, &QLocalSocket::readyRead, [socket] {
      socket->readAll();
      socket->write("maybe");
      // Pushes the answer out before the disconnect, so the client has text to judge and not just
      // a closed connection.
      socket->flush();
      socket->disconnectFromServer();
    });
  });
  EXPECT_EQ(while_serving<int>([this] { return launcher::run_uninstall_request(name_, 300); }), 4);
}

TEST_F(Launcher, ResultFileIsOneDigitWithoutALineEnd) {
  const auto path = temp_ / "result.txt";
  {
    // The old text is longer than the new one, so a write that did not truncate would leave its
    // tail behind the digit.
    std::ofstream old(path);
    old << "old content that is longer\n";
  }
  ASSERT_TRUE(launcher::write_result_file(path, 3));
  EXPECT_EQ(read_file(path), "3");
  // The parent folder does not exist, and the write reports false instead of creating it.
  EXPECT_FALSE(launcher::write_result_file(temp_ / "missing" / "result.txt", 2));

  // Through the switch, against the program's own name (no instance in this runtime folder).
  char program[] = "tessaly";
  char uninstall[] = "--shutdown-for-uninstall";
  // main takes mutable char pointers, so the path lives in a string that outlasts the call.
  std::string target = path.string();
  char* argv[] = {program, uninstall, target.data(), nullptr};
  EXPECT_EQ(launcher::main(3, argv), 0);
  EXPECT_EQ(read_file(path), "0");
  std::string unwritable = (temp_ / "missing" / "r.txt").string();
  char* argv_unwritable[] = {program, uninstall, unwritable.data(), nullptr};
  EXPECT_EQ(launcher::main(3, argv_unwritable), 0);  // the code stays; the failure goes to stderr
}

TEST_F(Launcher, StartupFailureWritesTheLogLineAndNamesTheLog) {
  const auto log = temp_ / "logs" / "application.log";
  // The returned text is the message for the box, and the log line is written by the same call;
  // both are checked against one exception.
  const QString text = launcher::startup_failure_text(std::runtime_error("规则库无法打开"), log);
  EXPECT_EQ(text, text_of("启动失败：规则库无法打开\n\n错误日志：") + QString::fromStdString(log.string()));
  const std::string line = read_file(log);
  for (const char* part : {"\"startup\"", "\"launch_failed\"", "V1.1.0", "ERROR", "程序启动失败"}) {
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  }
  // A log that cannot be written: the box still comes, without the path.
  std::filesystem::create_directories(temp_ / "a_folder");
  EXPECT_EQ(launcher::startup_failure_text(std::runtime_error("x"), temp_ / "a_folder"), text_of("启动失败：x"));
}

TEST_F(Launcher, StartupFailureBoxIsShownWithoutOwner) {
  QString seen_title;
  QString seen_text;
  // The box is modal and blocks the call below, so the timer is set first and fires inside the
  // box's own event loop. Without the close the test would not get past that call.
  QTimer::singleShot(50, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      seen_title = box->windowTitle();
      if (auto* message = qobject_cast<QMessageBox*>(box)) seen_text = message->text();
      box->close();
    }
  });
  launcher::show_startup_failure(text_of("启动失败：x"));
  EXPECT_EQ(seen_title, text_of("Velmora · Tessaly"));
  EXPECT_EQ(seen_text, text_of("启动失败：x"));
}

TEST_F(Launcher, WithoutATrayTheCloseEndsTheProgram) {
  auto window = make_window();
  int quits = 0;
  // The first option says whether there is a tray, the second is what the controller calls to
  // quit. With false it leaves Qt's quit on the last closed window in place, so its own quit
  // callback stays unused.
  TrayController tray(qApp, window.get(), {false, [&] { ++quits; }});
  EXPECT_FALSE(tray.enabled());
  EXPECT_TRUE(qApp->quitOnLastWindowClosed());
  window->show();
  QSignalSpy accepted(window.get(), &MainWindow::application_exit_accepted);
  window->close_window_button->click();
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(quits, 0);  // Qt ends the program as its last window closed
  EXPECT_FALSE(tray.tray_icon()->isVisible());
}

TEST_F(Launcher, TrayHidesRestoresAndExits) {
  auto window = make_window();
  int quits = 0;
  TrayController tray(qApp, window.get(), {true, [&] { ++quits; }});
  EXPECT_TRUE(tray.enabled());
  // With a tray, hiding the last window must not end the program, so the controller switches this
  // application-wide flag off.
  EXPECT_FALSE(qApp->quitOnLastWindowClosed());
  EXPECT_EQ(tray.tray_icon()->toolTip(), QStringLiteral("Tessaly"));
  ASSERT_EQ(tray.menu()->objectName(), QStringLiteral("trayContextMenu"));
  ASSERT_EQ(tray.menu()->actions().size(), 1);
  EXPECT_EQ(tray.menu()->actions().front()->text(), text_of("退出"));

  window->show();
  window->close_window_button->click();
  EXPECT_FALSE(window->isVisible());  // hidden, not ended
  // The signal is emitted by hand in place of a click on the icon, so no desktop tray is needed.
  Q_EMIT tray.tray_icon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window->isVisible());
  window->showMaximized();
  window->hide();
  // A repeat launch brings back a window that was hidden while maximised at its normal size, and
  // also shows the notice.
  tray.restore_window_for_repeat_launch();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMaximized());
  EXPECT_EQ(visible_notices(window.get()), 1);
  // Closes the notice, so the uninstall steps below start without an open dialog.
  window->last_dialog->reject();

  // Uninstall: refused with unsaved rules (the window comes forward), accepted once idle.
  window->rule_controller().set_field("forbidden_objects_enabled", true);
  window->hide();
  EXPECT_FALSE(tray.exit_for_uninstall());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(quits, 0);
  // The reset drops the unsaved change. Without it the exit below would stop at the unsaved-rules
  // question and quits would stay 0.
  window->rule_controller().reset();
  ASSERT_FALSE(window->rule_controller().dirty());
  tray.menu()->actions().front()->trigger();  // "退出"
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(window->isVisible());
  qApp->setQuitOnLastWindowClosed(true);
}

TEST_F(Launcher, QuittingFromTheTrayWhileMaximisedKeepsTheNormalGeometry) {
  // The process number in the name keeps test programs that run at the same time from sharing one
  // settings file.
  const QString file = QDir(QString::fromStdString(std::filesystem::temp_directory_path().string()))
                           .filePath(QStringLiteral("tessaly_tray_state_%1.ini").arg(QCoreApplication::applicationPid()));
  QFile::remove(file);
  QRect normal;
  {
    // The settings are declared before the window and so outlive it; leaving the block writes them
    // to the file, which the second block reads afresh like a new start.
    QSettings settings(file, QSettings::IniFormat);
    tessaly::main_window::MainWindowOptions options;
    options.window_settings = &settings;
    MainWindow window(std::move(options));
    int quits = 0;
    TrayController tray(qApp, &window, {true, [&] { ++quits; }});
    // Lifts the window's own minimum so that it does not clamp the geometry set below.
    window.setMinimumSize(0, 0);
    window.show();
    window.setGeometry(50, 40, 700, 560);
    QTest::qWait(20);
    // Read back instead of assumed, because the layout may grant another size than the 700 x 560
    // asked for.
    normal = window.geometry();
    window.showMaximized();
    QTest::qWait(20);
    ASSERT_TRUE(window.isMaximized());
    window.close_window_button->click();  // hidden to the tray, still maximised
    tray.menu()->actions().front()->trigger();  // "退出"
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(settings.value(QStringLiteral("main_window/maximized")).toBool());
  }
  {
    QSettings settings(file, QSettings::IniFormat);
    tessaly::main_window::MainWindowOptions options;
    options.window_settings = &settings;
    MainWindow restored(std::move(options));
    EXPECT_TRUE(restored.restore_maximized());
    // Un-maximised, the window comes back at its normal size, not the maximised one.
    EXPECT_EQ(restored.normalGeometry().size(), normal.size());
  }
  QFile::remove(file);
  qApp->setQuitOnLastWindowClosed(true);
}

TEST_F(Launcher, UninstallAcceptedByAnIdleInstance) {
  auto window = make_window();
  int quits = 0;
  TrayController tray(qApp, window.get(), {true, [&] { ++quits; }});
  window->show();
  EXPECT_TRUE(tray.exit_for_uninstall());
  EXPECT_EQ(quits, 1);
  qApp->setQuitOnLastWindowClosed(true);
}

TEST_F(Launcher, SecondProgramBringsTheFirstForwardAndExits) {
  const QString exe = program();
  if (exe.isEmpty()) GTEST_SKIP() << "the tessaly program is not built";
  char name[] = "test_launcher";
  char* argv[] = {name, nullptr};
  // This process becomes the first instance under the program's real name, so the child started
  // below finds it.
  auto started = tessaly::app::create_application(1, argv, true);
  ASSERT_NE(started->window, nullptr);
  ASSERT_NE(started->coordinator, nullptr);
  started->window->show();
  started->window->hide();  // as if it sat in the tray
  // Two runs, because the second launch meets a notice that is already open and must not add
  // another.
  for (int run = 1; run <= 2; ++run) {
    QProcess second;
    second.setProgram(exe);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start();
    ASSERT_TRUE(second.waitForStarted(5000));
    // qWaitFor keeps this process's event loop turning, which the child needs to get its answer. A
    // blocking waitForFinished would leave both sides waiting for each other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000)) << run;
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started->window->isVisible(); }, 3000)) << run;
    EXPECT_TRUE(QTest::qWaitFor([&] { return visible_notices(started->window.get()) == 1; }, 3000)) << run;
  }
  EXPECT_EQ(visible_notices(started->window.get()), 1);  // the second launch raised the same notice
  // The style sheet sits on the application object, which outlives this test, so it is emptied for
  // the tests that follow.
  qApp->setStyleSheet(QString());
}

TEST_F(Launcher, AKilledFirstProgramDoesNotBlockTheNextStart) {
  const QString exe = program();
  if (exe.isEmpty()) GTEST_SKIP() << "the tessaly program is not built";
  QProcess first;
  first.setProgram(exe);
  first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  first.start();
  ASSERT_TRUE(first.waitForStarted(5000));
  const QString app_name = QString::fromLatin1(tessaly::app::SINGLE_INSTANCE_SERVER_NAME);
  // The word is no known command, and the answer "invalid" proves that the program is listening.
  // Each try waits up to 200 ms, repeated for up to 30 s.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return single_instance::send_command(app_name, QStringLiteral("probe"), 200) == QLatin1String("invalid"); },
      30000));
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  // SIGKILL cannot be caught, so the program had no chance to tidy up; acquire has to succeed in
  // spite of whatever it left.
  ASSERT_TRUE(first.waitForFinished(5000));
  auto next = single_instance::SingleInstanceCoordinator::acquire(app_name);
  EXPECT_NE(next, nullptr);
}

// The program under the states another user or program can leave: a runtime folder open to
// everybody with a stale lock in it, a check history another program holds locked, and a rule
// library of random bytes. It starts (its channel answers), keeps the damaged library beside
// under a dated name, and ends with 0 when asked to.
TEST_F(Launcher, TheProgramStartsAndEndsUnderHostileFolderAndStoreStates) {
  namespace fs = std::filesystem;
  const QString exe = program();
  if (exe.isEmpty()) GTEST_SKIP() << "the tessaly program is not built";
  const fs::path shared = temp_ / "shared-runtime";
  fs::create_directories(shared);
  const QString app_name = QString::fromLatin1(tessaly::app::SINGLE_INSTANCE_SERVER_NAME);
  // The lock has the per-user name the program itself will use. The unnamed stream closes at the
  // end of the statement, so the content is on disk before the program starts.
  std::ofstream(shared / (single_instance::user_scoped_name(app_name).toStdString() + ".lock")) << "999999\nx\ny\n";
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // Must be set before the child starts, since it copies the environment at that moment.
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(shared.string()));

  const fs::path roaming = temp_ / "APPDATA" / "Velmora" / "Ordwyn";
  const fs::path rules = roaming / "rules" / "vlm_rules.db";
  fs::create_directories(rules.parent_path());
  // 8192 equal bytes lack the header every SQLite file begins with, so the library cannot be read
  // as a database.
  std::ofstream(rules, std::ios::binary) << std::string(8192, '\x5a');
  const fs::path history = roaming / "history" / "vlm_check_history.db";
  fs::create_directories(history.parent_path());
  {
    // Opening the store once creates the database file, and leaving the block closes it, so that
    // the lock below falls on a valid history.
    tessaly::check_history_store::CheckHistoryStore store(history);
  }
  auto holder = tessaly::sqlite_db::Connection::open(history, std::chrono::milliseconds(100));
  holder.exec("BEGIN EXCLUSIVE");

  QProcess first;
  first.setProgram(exe);
  first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  first.start();
  ASSERT_TRUE(first.waitForStarted(5000));
  // Until its window is built the program does not answer (the request is served once it does);
  // then it ends.
  int code = 4;
  // The code starts at 4 so that the loop is entered, and another 4 means asking again: up to 30 s
  // for one request, with no new one begun after 90 s.
  const QDeadlineTimer deadline(90000);
  while (code == 4 && !deadline.hasExpired()) code = launcher::run_uninstall_request(app_name, 30000);
  EXPECT_EQ(code, 0);
  // A program that hangs is killed, which shows as a crash exit in the next check instead of
  // holding up the test run.
  if (!first.waitForFinished(30000)) first.kill();
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  // Released after the program has ended, so the history was locked for its whole life.
  holder.exec("ROLLBACK");
  int kept = 0;
  // Exactly one copy must be set aside: 0 would mean the damaged library was lost, 2 that it was
  // moved more than once.
  for (const auto& entry : fs::directory_iterator(rules.parent_path()))
    if (entry.path().filename().string().starts_with("vlm_rules.damaged-")) ++kept;
  EXPECT_EQ(kept, 1);
  EXPECT_FALSE(fs::exists(shared / (single_instance::user_scoped_name(app_name).toStdString() + ".sock")));
}
