#pragma once
// The system-tray icon: closing the window hides it there, a click brings it back, and the
// menu's "退出" asks the window for a real exit. Without a system tray none of this is set up and
// closing the window ends the program the ordinary way.
#include <QObject>
#include <functional>
#include <optional>

class QApplication;
class QMenu;
class QSystemTrayIcon;

namespace tessaly::main_window {
class MainWindow;
}

namespace tessaly::tray_controller {

class TrayController : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // Whether a system tray exists; none: ask the desktop once.
    std::optional<bool> tray_available{};
    // Ends the application once the window accepted its exit; none: QCoreApplication::quit.
    std::function<void()> quit{};
  };

  TrayController(QApplication* application, main_window::MainWindow* window, Options options);
  TrayController(QApplication* application, main_window::MainWindow* window);
  ~TrayController() override;

  bool enabled() const { return enabled_; }
  QSystemTrayIcon* tray_icon() const { return tray_icon_; }
  QMenu* menu() const { return menu_; }

  void hide_window();
  // Shows the window in its normal state, raises and activates it.
  void restore_window();
  void restore_window_for_repeat_launch();
  // The menu's "退出": restores the window, then asks it for a real exit.
  void exit_application();
  // Refused while the window may not exit (it is brought forward); else asks for a real exit.
  bool exit_for_uninstall();

 private:
  void finish_exit();

  QApplication* application_;
  main_window::MainWindow* window_;
  bool enabled_;
  std::function<void()> quit_;
  QSystemTrayIcon* tray_icon_;
  QMenu* menu_;
};

}  // namespace tessaly::tray_controller
