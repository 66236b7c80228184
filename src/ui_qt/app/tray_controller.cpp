/*
 * Keeps the program alive behind a tray icon while its window is hidden, and ends it in two steps.
 * exit_application and exit_for_uninstall just ask the window to exit; when the window emits
 * application_exit_accepted, finish_exit hides the icon and runs the quit callback. Without a tray
 * the icon and menu objects still exist, but the icon is not shown and the window's close handling
 * is left alone.
 */
#include "ui_qt/app/tray_controller.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include "ui_qt/app/icons.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/widgets/window_compositing.h"

namespace tessaly::tray_controller {

namespace {

const char* const MENU_SHEET = R"QSS(
QMenu#trayContextMenu { background: #FFFFFF; border: 1px solid #C9D8EA; border-radius: 4px; padding: 3px; }
QMenu#trayContextMenu::item {
  color: #25364F; min-height: 26px; padding: 0 28px; margin: 0; border-radius: 3px; font-size: 12px;
}
QMenu#trayContextMenu::item:selected { color: #163E98; background: #E7F0FC; font-weight: 600; }
QMenu#trayContextMenu::separator { height: 1px; background: #E5ECF5; margin: 6px 8px; }
)QSS";

}  // namespace

TrayController::TrayController(QApplication* application, main_window::MainWindow* window)
    : TrayController(application, window, Options{}) {}

// The application and window are borrowed and must outlive their use here. The controller has no
// parent, so its creator owns it.
TrayController::TrayController(QApplication* application, main_window::MainWindow* window, Options options)
    : QObject(nullptr),
      application_(application),
      window_(window),
      enabled_(options.tray_available.value_or(QSystemTrayIcon::isSystemTrayAvailable())),
      quit_(options.quit ? std::move(options.quit) : [] { QCoreApplication::quit(); }),
      tray_icon_(new QSystemTrayIcon(icons::application_icon(), this)),
      menu_(new QMenu) {
  tray_icon_->setToolTip(QStringLiteral("Tessaly"));
  menu_->setObjectName(QStringLiteral("trayContextMenu"));
  menu_->setWindowFlags(menu_->windowFlags() | Qt::FramelessWindowHint);
  // Without a compositor the menu's transparent corners would come out black.
  if (window_compositing::translucent_windows_supported()) menu_->setAttribute(Qt::WA_TranslucentBackground);
  menu_->setStyleSheet(QString::fromUtf8(MENU_SHEET));
  QAction* quit_action = menu_->addAction(QStringLiteral("退出"));
  connect(quit_action, &QAction::triggered, this, &TrayController::exit_application);
  // The menu is opened by hand at the cursor; it is not handed to the icon as its context menu.
  connect(tray_icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Context:
        menu_->popup(QCursor::pos());
        break;
      case QSystemTrayIcon::Trigger:
      case QSystemTrayIcon::DoubleClick:
        restore_window();
        break;
      default:
        break;
    }
  });
  if (enabled_) {
    // Otherwise Qt could end the program when another window closes while the main one is hidden.
    application_->setQuitOnLastWindowClosed(false);
    window_->set_close_to_tray_handler([this] { hide_window(); });
    connect(window_, &main_window::MainWindow::application_exit_accepted, this, &TrayController::finish_exit);
    tray_icon_->show();
  }
}

// The menu has no parent and must be deleted here; the icon is a child of this object and goes
// with it.
TrayController::~TrayController() { delete menu_; }

void TrayController::hide_window() { window_->hide(); }

void TrayController::restore_window() {
  window_->showNormal();
  window_->raise();
  window_->activateWindow();
}

void TrayController::restore_window_for_repeat_launch() {
  restore_window();
  window_->show_already_running_notice();
}

void TrayController::exit_application() {
  // The window comes forward as it was (a maximised one stays maximised), so that the state
  // saved at the exit is the user's: the normal geometry and the maximised flag.
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
  window_->request_application_exit();
}

// True means that the exit was requested, not that it is complete: the quit callback runs from
// finish_exit, once the window accepts.
bool TrayController::exit_for_uninstall() {
  if (!window_->can_exit_for_uninstall().first) {
    restore_window();
    return false;
  }
  window_->request_application_exit();
  return true;
}

void TrayController::finish_exit() {
  // Hidden before quitting so that no dead icon lingers in the tray.
  tray_icon_->hide();
  quit_();
}

}  // namespace tessaly::tray_controller
