// What Qt itself draws speaks Chinese, and the keyboard focus can be seen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "support/ui/window_dialogs.h"
#include "ui_qt/app/app.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/widgets/focus_ring.h"

using namespace tessaly;

namespace {

// One ideograph from U+4E00 to U+9FFF is enough: "Word文档" counts as Chinese, an empty text or
// "Open" does not.
bool has_cjk(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

}  // namespace

TEST(PlatformTexts, QtsOwnFileDialogSpeaksChinese) {
  // Acts on the application object that the whole test program shares, and the test does not undo
  // it afterwards.
  ASSERT_TRUE(app::install_qt_translations(*QCoreApplication::instance()))
      << "Qt's Chinese translations are missing (scripts/install-deps installs qt6-translations-l10n)";
  EXPECT_TRUE(app::install_qt_translations(*QCoreApplication::instance()));  // once is enough
  EXPECT_EQ(QLocale().language(), QLocale::Chinese);
  // The program's file dialogs are Qt's own (a native one follows LANG and stays English under
  // LANG=C.UTF-8).
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));

  QFileDialog dialog(nullptr, QStringLiteral("选择Word文档"), QString(), QStringLiteral("Word文档 (*.docx)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Untranslated texts are gathered rather than failed one by one, so a single message names them
  // together.
  QStringList english;
  // Object names from inside Qt's own dialog; the labels are looked up by them, and a missing one
  // ends the test before its text is read.
  for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
    auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_NE(label, nullptr) << name;
    if (!has_cjk(label->text())) english << label->text();
  }
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton* button : buttons->buttons()) {
    if (!has_cjk(button->text())) english << button->text();
  }
  EXPECT_TRUE(english.isEmpty()) << english.join(QStringLiteral(" | ")).toStdString();
  tessaly::testing::save_screenshot(&dialog, QStringLiteral("file_dialog_chinese"));
}

TEST(PlatformTexts, TabShowsARingAroundTheFocusAndAClickHidesIt) {
  tessaly::testing::TempDir temp;
  tessaly::testing::use_user_folders_below(temp.path());
  focus_ring::FocusRing* ring = focus_ring::FocusRing::install();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(focus_ring::FocusRing::install(), ring);
  // Declared before the window, and so destroyed after it: the window is handed only a pointer to
  // these settings, whose file lies in the temporary folder.
  QSettings settings(QString::fromStdString((temp / "window_state.ini").string()), QSettings::IniFormat);
  main_window::MainWindowOptions options;
  options.window_settings = &settings;
  main_window::MainWindow window(std::move(options));
  window.setStyleSheet(theme::application_stylesheet());
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The focus is read anew before each key because Tab moves it; while no widget has it, the key
  // goes to the window.
  for (int i = 0; i < 6; ++i) {
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  // Compares with whichever widget holds the focus after the last Tab, so the test does not depend
  // on the window's exact tab order.
  ASSERT_EQ(ring->target(), focused);
  ASSERT_NE(ring->ring(), nullptr);
  EXPECT_TRUE(ring->ring()->isVisible());
  const QRect around = ring->ring()->geometry();
  EXPECT_TRUE(around.contains(focused->geometry())) << focused->metaObject()->className();
  tessaly::testing::save_screenshot(&window, QStringLiteral("keyboard_focus_ring"));
  // A click hides it.
  QTest::mouseClick(focused, Qt::LeftButton, {}, QPoint(2, 2));
  // A ring widget that no longer exists counts as hidden, just like one that is invisible.
  EXPECT_FALSE(ring->ring() && ring->ring()->isVisible());
}
