#include "support/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

namespace tessaly::testing {

QString screenshot_directory() {
  QString root = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
  if (root.isEmpty()) root = QStringLiteral(TESSALY_TEST_ARTIFACTS_DIR "/screenshots");
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return QDir(root).filePath(program);
}

std::vector<std::string> clipped_labels(QWidget* widget) {
  std::vector<std::string> clipped;
  for (QLabel* label : widget->findChildren<QLabel*>()) {
    if (label->isVisible() && label->wordWrap() && label->height() < label->heightForWidth(label->width())) {
      clipped.push_back(label->text().toStdString());
    }
  }
  return clipped;
}

QString save_screenshot(QWidget* widget, const QString& name) {
  if (!widget) {
    ADD_FAILURE() << "save_screenshot: no widget";
    return {};
  }
  widget->ensurePolished();
  // Nested widgets lay themselves out on posted requests, which a test without an event loop
  // never delivers; deliver them so the picture shows what a user would see.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (widget->layout()) widget->layout()->activate();
  const QString folder = screenshot_directory();
  if (!QDir().mkpath(folder)) {
    ADD_FAILURE() << "save_screenshot: cannot create " << folder.toStdString();
    return {};
  }
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  const QPixmap shot = widget->grab();
  if (shot.isNull() || !shot.save(path, "PNG")) {
    ADD_FAILURE() << "save_screenshot: cannot write " << path.toStdString();
    return {};
  }
  std::printf("screenshot: %s\n", QDir::toNativeSeparators(path).toLocal8Bit().constData());
  std::fflush(stdout);
  return path;
}

QString save_screenshot_over(QWidget* window, QWidget* dialog, const QString& name) {
  QPixmap shot = window->grab();
  {
    QPainter painter(&shot);
    painter.drawPixmap(dialog->geometry().topLeft() - window->geometry().topLeft(), dialog->grab());
  }
  QLabel composed;
  composed.setPixmap(shot);
  composed.resize(shot.size());
  return save_screenshot(&composed, name);
}

QString source_resource_directory() { return QStringLiteral(TESSALY_SOURCE_DIR "/src/ui_qt/resources"); }

}  // namespace tessaly::testing
