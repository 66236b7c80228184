#pragma once
// Building the Qt application and its main window, in start-up order: the per-user folders, the
// application with its icon and style sheet, the single-instance lock, the window-state file,
// the main window, the tray controller and the channel's commands.
#include <QString>
#include <memory>

class QApplication;
class QCoreApplication;
class QSettings;

namespace tessaly::main_window {
class MainWindow;
}
namespace tessaly::single_instance {
class SingleInstanceCoordinator;
}
namespace tessaly::tray_controller {
class TrayController;
}

namespace tessaly::app {

inline constexpr char SINGLE_INSTANCE_SERVER_NAME[] = "tessaly_single_instance_v1";

// Makes Chinese (China) the default locale and installs Qt's own Chinese translations (the file
// dialogs' and standard buttons' texts) from Qt's translations folder, once per application.
// Returns whether the translations were found and installed.
bool install_qt_translations(QCoreApplication& application);

// What a start made. Members go in reverse order: the tray, the window, its settings, the lock,
// and last the application when the start created it.
struct StartedApplication {
  StartedApplication();
  ~StartedApplication();
  StartedApplication(const StartedApplication&) = delete;
  StartedApplication& operator=(const StartedApplication&) = delete;

  int argc = 0;  // QApplication keeps a reference to it
  std::unique_ptr<QApplication> owned_application;
  QApplication* application = nullptr;
  std::unique_ptr<single_instance::SingleInstanceCoordinator> coordinator;
  std::unique_ptr<QSettings> window_settings;
  // None when another instance holds the lock (it was told to come forward).
  std::unique_ptr<main_window::MainWindow> window;
  std::unique_ptr<tray_controller::TrayController> tray_controller;
};

// Takes the existing Qt application or creates one from argc/argv; does not show the window.
// server_name is the lock's name (SINGLE_INSTANCE_SERVER_NAME in the program).
std::unique_ptr<StartedApplication> create_application(int argc, char** argv, bool enforce_single_instance = false,
                                                       const QString& server_name = QString::fromLatin1(SINGLE_INSTANCE_SERVER_NAME));

}  // namespace tessaly::app
