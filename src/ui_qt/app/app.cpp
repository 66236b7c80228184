/*
 * Assembles the running program into one StartedApplication. The parts refer to each other by raw
 * pointer: the window uses the settings, and the tray controller uses the application and the
 * window, so both creation and destruction follow that order. When another instance holds the
 * lock, create_application returns early and the caller recognises this by the null window.
 * Commands from later launches reach the tray controller through the coordinator's handlers.
 */
#include "ui_qt/app/app.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include "engine/app/user_paths.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/single_instance.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/app/tray_controller.h"
#include "ui_qt/widgets/focus_ring.h"

namespace tessaly::app {

// The property on the application records a successful installation, so a second call returns at
// once. A failed load leaves it unset and a later call tries again; the default locale has changed
// by then all the same.
bool install_qt_translations(QCoreApplication& application) {
  constexpr const char* INSTALLED = "tessaly_qt_translations";
  if (application.property(INSTALLED).toBool()) return true;
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  auto* translator = new QTranslator(&application);
  // Qt builds the file name from these parts and the locale, for example qtbase_zh_CN.
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  // The file dialogs are Qt's own, which these translations reach whatever the system's locale
  // (a desktop's native dialog follows LANG, and under LANG=C it is English).
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
  application.setProperty(INSTALLED, true);
  return true;
}

StartedApplication::StartedApplication() = default;

// The window and the tray controller must be gone before the QApplication is. An application that
// existed before the start is not in owned_application and stays alive.
StartedApplication::~StartedApplication() {
  tray_controller.reset();
  window.reset();
  window_settings.reset();
  coordinator.reset();
  owned_application.reset();
}

std::unique_ptr<StartedApplication> create_application(int argc, char** argv, bool enforce_single_instance,
                                                       const QString& server_name) {
  auto started = std::make_unique<StartedApplication>();
  const user_paths::UserDataPaths folders = user_paths::ensure_user_data_directories();

  started->application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!started->application) {
    // The reference must be to this member, because the parameter ends with the call. The argv
    // array is not copied, so the caller keeps it alive as long as the application.
    started->argc = argc;
    started->owned_application = std::make_unique<QApplication>(started->argc, argv);
    started->application = started->owned_application.get();
  }
  install_qt_translations(*started->application);  // without them the dialogs Qt draws stay English
  focus_ring::FocusRing::install();
  started->application->setWindowIcon(icons::application_icon());
  started->application->setStyleSheet(theme::application_stylesheet());

  if (enforce_single_instance) {
    started->coordinator = single_instance::SingleInstanceCoordinator::acquire(server_name);
    // Returning here leaves the window-state file unopened by the second launch.
    if (!started->coordinator) return started;
  }

  const QString settings_file = QDir(QString::fromStdString(folders.settings().string())).filePath(QStringLiteral("window_state.ini"));
  started->window_settings = std::make_unique<QSettings>(settings_file, QSettings::IniFormat);

  main_window::MainWindowOptions options;
  options.window_settings = started->window_settings.get();
  started->window = std::make_unique<main_window::MainWindow>(std::move(options));
  started->tray_controller = std::make_unique<tray_controller::TrayController>(started->application, started->window.get());

  // The handlers come last because both call the tray controller. Without enforcement there is no
  // coordinator to give them to.
  if (started->coordinator) {
    tray_controller::TrayController* tray = started->tray_controller.get();
    started->coordinator->set_command_handlers([tray] { tray->restore_window_for_repeat_launch(); },
                                               [tray] { return tray->exit_for_uninstall(); });
  }
  return started;
}

}  // namespace tessaly::app
