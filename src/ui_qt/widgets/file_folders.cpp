/*
 * Asks the user for files and folders in Qt's own dialog, with Chinese columns and a size fitted
 * to the window. The questions for opening go through ask, which picks the start folder, applies
 * the mode, readies the dialog and blocks until it closes; choose_save_file builds its dialog
 * itself. The last folder is shared by the whole process: start_folder reads it, and only
 * remember_folder_of and forget_last_folder change it, so a caller that wants a choice remembered
 * must pass it on.
 */
#include "ui_qt/widgets/file_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QTreeView>
#include <algorithm>

namespace tessaly::file_folders {
namespace {

QString& last_folder() {
  static QString folder;
  return folder;
}

}  // namespace

QString start_folder() {
  // Checked again on each call, because the folder may have been deleted or its drive removed
  // since it was remembered.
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
  // For a chosen file C:/data/report.docx this stores C:/data; with is_folder the path is stored
  // whole. Both are absolute, so a later change of the working folder does not matter.
  last_folder() = is_folder ? info.absoluteFilePath() : info.absolutePath();
}

void forget_last_folder() { last_folder().clear(); }

namespace {

// The columns of the dialog's file list as QFileSystemModel gives them.
constexpr int SIZE_COLUMN = 1;
constexpr int TYPE_COLUMN = 2;
constexpr int DATE_COLUMN = 3;

// Each limit is a power of 1024, and dividing by a floating-point value keeps the fraction: 1536
// bytes give 1536 / 1024.0 = 1.5, shown as "1.5 KB".
QString size_text(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 字节").arg(bytes);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  if (bytes < 1024 * 1024) return chinese.toString(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
  if (bytes < 1024LL * 1024 * 1024) return chinese.toString(bytes / (1024.0 * 1024), 'f', 1) + QStringLiteral(" MB");
  return chinese.toString(bytes / (1024.0 * 1024 * 1024), 'f', 1) + QStringLiteral(" GB");
}

// The file list's size, type and date texts in Chinese, whatever the system's locale.
class ChineseColumns final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    // Only the display text of these three columns is replaced. Names, icons and other roles, and
    // a source that is not a QFileSystemModel, keep what the base class returns.
    if (!files || role != Qt::DisplayRole || index.column() < SIZE_COLUMN || index.column() > DATE_COLUMN)
      return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const bool folder = files->isDir(source);
    switch (index.column()) {
      case SIZE_COLUMN:
        return folder ? QString() : size_text(files->size(source));
      case TYPE_COLUMN: {
        if (folder) return QStringLiteral("文件夹");
        // The name is the first column's text.
        const QString suffix = QFileInfo(files->fileName(source.siblingAtColumn(0))).suffix().toUpper();
        // Only the part after the last dot counts: "a.tar.gz" gives "GZ 文件", and a name without a
        // dot gives plain "文件".
        return suffix.isEmpty() ? QStringLiteral("文件") : suffix + QStringLiteral(" 文件");
      }
      default: {
        const QDateTime when = files->lastModified(source);
        return when.isValid() ? when.toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QString();
      }
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
      switch (section) {
        case 0: return QStringLiteral("名称");
        case SIZE_COLUMN: return QStringLiteral("大小");
        case TYPE_COLUMN: return QStringLiteral("类型");
        case DATE_COLUMN: return QStringLiteral("修改日期");
        default: break;
      }
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
  }
};

constexpr QSize LEAST_DIALOG_SIZE(860, 560);

}  // namespace

void prepare_file_dialog(QFileDialog& dialog) {
  // The steps below depend on this: the proxy model and the tree view looked up by name belong to
  // Qt's own dialog, not to the system's.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setProxyModel(new ChineseColumns(&dialog));
  // As large as the window it opens over allows, never below the least size the screen holds.
  QSize size = LEAST_DIALOG_SIZE;
  // A window of 1400 x 900 gives 1050 x 675; one of 2000 x 1200 gives 1500 x 900, cut to 1200 x
  // 800; one of 1000 x 700 gives 750 x 525, raised to 860 x 560. The screen limit comes last, so
  // on a small screen it wins over the least size.
  if (QWidget* parent = dialog.parentWidget()) {
    const QSize window = parent->window()->size();
    size = size.expandedTo(QSize(window.width() * 3 / 4, window.height() * 3 / 4)).boundedTo(QSize(1200, 800));
  }
  if (QScreen* screen = dialog.screen()) size = size.boundedTo(screen->availableGeometry().size());
  dialog.resize(size);
  // The size, type and date columns take what their texts need; the name column the rest.
  if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = list->header();
    const QFontMetrics metrics(list->font());
    const int padding = 24;
    const int widths[] = {metrics.horizontalAdvance(QStringLiteral("1023.9 MB")) + padding,
                          metrics.horizontalAdvance(QStringLiteral("DOCX 文件")) + padding,
                          metrics.horizontalAdvance(QStringLiteral("2026/12/18 09:05")) + padding};
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = SIZE_COLUMN; column <= DATE_COLUMN; ++column) {
      header->setSectionResizeMode(column, QHeaderView::Interactive);
      // A column that is already wider keeps its width. The widths array begins with the size
      // column, hence the shifted index.
      header->resizeSection(column, std::max(header->sectionSize(column), widths[column - SIZE_COLUMN]));
    }
  }
}

namespace {

QStringList ask(QWidget* parent, const QString& title, const QString& filter, const QString& start,
                QFileDialog::FileMode mode) {
  QFileDialog dialog(parent, title, start.isEmpty() ? start_folder() : start, filter);
  dialog.setFileMode(mode);
  if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly, true);
  prepare_file_dialog(dialog);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace

QString choose_open_file(QWidget* parent, const QString& title, const QString& filter, const QString& start) {
  const QStringList chosen = ask(parent, title, filter, start, QFileDialog::ExistingFile);
  return chosen.isEmpty() ? QString() : chosen.constFirst();
}

QStringList choose_open_files(QWidget* parent, const QString& title, const QString& filter, const QString& start) {
  return ask(parent, title, filter, start, QFileDialog::ExistingFiles);
}

QString choose_folder(QWidget* parent, const QString& title, const QString& start) {
  const QStringList chosen = ask(parent, title, QString(), start, QFileDialog::Directory);
  return chosen.isEmpty() ? QString() : chosen.constFirst();
}

QString choose_save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                         const QString& suffix) {
  // The dialog starts from `suggested` alone and, unlike ask, does not fall back to
  // start_folder(); a caller can build a full path with start_folder_path first.
  QFileDialog dialog(parent, title, suggested, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(suffix);
  dialog.selectFile(suggested);
  prepare_file_dialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace tessaly::file_folders
