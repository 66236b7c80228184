// The main of every UI test program: one QApplication for all its tests, on the offscreen
// platform unless QT_QPA_PLATFORM chose another (the Xvfb runner sets xcb).
#include <gtest/gtest.h>

#include <QApplication>

#include "support/ui/ui_test_support.h"
#include "ui_qt/app/icons.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  tessaly::icons::set_resource_directory(tessaly::testing::source_resource_directory());
  return RUN_ALL_TESTS();
}
