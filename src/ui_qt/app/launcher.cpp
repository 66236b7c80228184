#include "ui_qt/app/launcher.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/app/app_logging.h"
#include "engine/app/product_info.h"
#include "engine/app/runtime_environment.h"
#include "engine/app/temp_sweep.h"
#include "engine/app/user_paths.h"
#include "engine/base/child_process.h"
#include "engine/base/errors.h"
#include "engine/check/word_visible_worker.h"
#include "engine/cleanup/cleanup_service.h"
#include "engine/cleanup/word_automation.h"
#include "engine/layout/layout_backend.h"
#include "ui_qt/app/app.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/single_instance.h"
#include "ui_qt/tasks/worker_task.h"

namespace tessaly::launcher {

namespace {

QString from_view(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Whether a Qt application could open a window here: a platform was named, or a display exists.
bool display_available() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int start_window(int argc, char** argv) {
  auto started = app::create_application(argc, argv, true);
  if (!started->window) return 0;
  started->window->show();
  // The first check finds the office running: it starts beside the window, on a thread of its own.
  layout::default_backend()->warm_up();
  return started->application->exec();
}

// Copies of documents that a killed run left in the per-user temporary folder go first.
void sweep_temporary_folder() {
  try {
    temp_sweep::sweep_stale_run_files(user_paths::build_user_data_paths().temp());
  } catch (const std::exception&) {
    // The next layout run sweeps again.
  }
}

int start_up_failure(const std::exception& error) {
  show_startup_failure(startup_failure_text(error));
  return 1;
}

}  // namespace

int run_uninstall_request(const QString& server_name, int stop_timeout_ms) {
  const QString answer = single_instance::send_command(server_name, QStringLiteral("shutdown_for_uninstall"));
  if (answer == QLatin1String("not_running")) return 0;
  if (answer == QLatin1String("blocked")) return 2;
  if (answer != QLatin1String("accepted")) return 4;
  return single_instance::wait_for_server_stop(server_name, stop_timeout_ms) ? 0 : 3;
}

bool write_result_file(const std::filesystem::path& path, int code) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << code;
  out.close();
  return static_cast<bool>(out);
}

QString startup_failure_text(const std::exception& error, const std::optional<std::filesystem::path>& log_path) {
  QString detail;
  try {
    const app_logging::ApplicationLogger logger(log_path);
    app_logging::LogEntry entry;
    entry.module = "startup";
    entry.operation = "launch_failed";
    entry.success = false;
    entry.level = "ERROR";
    entry.error = "程序启动失败";
    entry.traceback_text = worker_task::failure_text(error, "launcher::main");
    entry.details = json::Value{{"version", std::string(product_info::PRODUCT_VERSION_LABEL)}};
    logger.write(entry);
    detail = QStringLiteral("\n\n错误日志：") + QString::fromStdString(logger.path().string());
  } catch (...) {
    detail.clear();  // the box still comes, without the log's path
  }
  return QStringLiteral("启动失败：") + QString::fromUtf8(error.what()) + detail;
}

void show_startup_failure(const QString& text) {
  if (!QCoreApplication::instance() && !display_available()) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    return;
  }
  std::unique_ptr<QApplication> own;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (QCoreApplication::instance()) {
      std::fprintf(stderr, "%s\n", text.toUtf8().constData());
      return;
    }
    static int argc = 1;
    static char name[] = "tessaly";
    static char* argv[] = {name, nullptr};
    own = std::make_unique<QApplication>(argc, argv);
  }
  QMessageBox::critical(nullptr, from_view(product_info::PRODUCT_NAME), text);
}

int main(int argc, char** argv) {
  // Before anything reads a per-user folder: the installed program's configuration names the
  // data namespace.
  user_paths::set_runtime_config_path_provider([] { return runtime_environment::installed_runtime_config_path(); });
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  if (!arguments.empty() && arguments[0] == "--word-visible-worker")
    return word_visible_worker::main({arguments.begin() + 1, arguments.end()}, std::cout);
  // The check engine starts this program as its visible-text worker.
  word_visible_worker::WorkerSettings worker;
  worker.executable = child_process::current_executable();
  word_visible_worker::set_worker_settings(std::move(worker));
  if (!arguments.empty() && arguments[0] == "--shutdown-for-uninstall") {
    const int code = run_uninstall_request(QString::fromLatin1(app::SINGLE_INSTANCE_SERVER_NAME));
    if (arguments.size() > 1 && !write_result_file(arguments[1], code)) {
      std::fprintf(stderr, "cannot write the result file %s\n", arguments[1].c_str());
    }
    return code;
  }
  sweep_temporary_folder();
  // The clean-up's contents refresh goes through LibreOffice, the program's stand-in for Word.
  cleanup_service::set_default_automation_factory([] { return std::make_shared<cleanup_service::WordAutomation>(); });
  try {
    return start_window(argc, argv);
  } catch (const std::exception& error) {
    return start_up_failure(error);
  } catch (...) {
    return start_up_failure(std::runtime_error("unknown failure"));
  }
}

}  // namespace tessaly::launcher
