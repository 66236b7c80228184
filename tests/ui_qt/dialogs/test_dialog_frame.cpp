// Frameless dialogs on a real X server (Xvfb, which runs no compositing manager): what the user
// sees on the screen has no black band or corners, and a compositor starting brings the
// translucent shadow back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "support/ui/ui_test_support.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/widgets/window_compositing.h"

using namespace tessaly;

namespace {

xcb_connection_t* x_connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Stands in for a compositing manager: owns the screen's _NET_WM_CM_S0 selection while it lives.
class FakeCompositor {
 public:
  FakeCompositor() : connection_(x_connection()) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window_checked(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 13, "_NET_WM_CM_S0"), nullptr);
    selection_ = atom->atom;
    std::free(atom);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_set_selection_owner_checked(connection_, window_, selection_, XCB_CURRENT_TIME));
    EXPECT_EQ(error, nullptr) << (error ? int(error->error_code) : 0);
    std::free(error);
  }
  ~FakeCompositor() {
    xcb_set_selection_owner(connection_, XCB_NONE, selection_, XCB_CURRENT_TIME);
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
};

// The number of pixels of the rectangle's outline (one pixel in from each edge) that are black.
int black_outline_pixels(const QImage& image) {
  int black = 0;
  auto check = [&](int x, int y) {
    const QColor c = image.pixelColor(x, y);
    black += c.red() < 24 && c.green() < 24 && c.blue() < 24;
  };
  for (int x = 1; x < image.width() - 1; ++x) {
    check(x, 1);
    check(x, image.height() - 2);
  }
  for (int y = 1; y < image.height() - 1; ++y) {
    check(1, y);
    check(image.width() - 2, y);
  }
  return black;
}

class DialogFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server (xvfb-run)";
    window_ = std::make_unique<QMainWindow>();
    window_->setStyleSheet(theme::application_stylesheet());
    window_->setGeometry(40, 40, 900, 640);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // What the screen shows where the dialog's window stands, saved as a screenshot.
  QImage on_screen(QWidget* dialog, const QString& name) {
    QTest::qWait(200);  // the server paints the mapped window
    QApplication::processEvents();
    const QRect frame = dialog->frameGeometry();
    const QPixmap shot = dialog->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString path = QDir(tessaly::testing::screenshot_directory()).filePath(name + QStringLiteral(".png"));
    QDir().mkpath(tessaly::testing::screenshot_directory());
    EXPECT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", path.toStdString().c_str());
    return shot.toImage();
  }

  std::unique_ptr<QMainWindow> window_;
};

TEST_F(DialogFrame, WithoutACompositorTheDialogIsOpaqueAndHasNoBlackFrame) {
  ASSERT_FALSE(window_compositing::translucent_windows_supported());
  dialogs::CheckCancelDialog dialog(window_.get());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_FALSE(dialog.testAttribute(Qt::WA_TranslucentBackground));
  auto* panel = dialog.findChild<QWidget*>(QStringLiteral("unifiedDialogPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->geometry(), dialog.rect());  // no shadow band around the panel
  const QImage shown = on_screen(&dialog, QStringLiteral("dialog_without_compositor"));
  EXPECT_EQ(black_outline_pixels(shown), 0);
}

TEST_F(DialogFrame, WithACompositorTheDialogKeepsItsShadow) {
  FakeCompositor compositor;
  ASSERT_TRUE(window_compositing::translucent_windows_supported());
  dialogs::CheckCancelDialog dialog(window_.get());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
  auto* panel = dialog.findChild<QWidget*>(QStringLiteral("unifiedDialogPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(dialog.width() - panel->width(), 28);
  // No real compositor draws it here: the translucent band shows as the black frame that the
  // opaque form avoids.
  EXPECT_GT(black_outline_pixels(on_screen(&dialog, QStringLiteral("dialog_translucent_without_real_compositor"))), 0);
}

}  // namespace
