#include "ui_qt/widgets/file_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tessaly::file_folders {
namespace {

QString& last_folder() {
  static QString folder;
  return folder;
}

}  // namespace

QString start_folder() {
  if (!last_folder().isEmpty() && QFileInfo(last_folder()).isDir()) return last_folder();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

QString start_folder_path(const QString& file_name) {
  if (QFileInfo(file_name).isAbsolute()) return file_name;
  return QDir(start_folder()).filePath(file_name);
}

void remember_folder_of(const QString& chosen_path, bool is_folder) {
  if (chosen_path.isEmpty()) return;
  const QFileInfo info(chosen_path);
  last_folder() = is_folder ? info.absoluteFilePath() : info.absolutePath();
}

void forget_last_folder() { last_folder().clear(); }

}  // namespace tessaly::file_folders
