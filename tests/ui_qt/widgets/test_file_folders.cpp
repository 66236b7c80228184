#include "ui_qt/widgets/file_folders.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// The row of the list that shows `name`, or -1.
int row_of(QAbstractItemModel* model, const QModelIndex& root, const QString& name) {
  for (int row = 0; row < model->rowCount(root); ++row)
    if (model->index(row, 0, root).data().toString() == name) return row;
  return -1;
}

// The program's file dialog shows its columns whole and in Chinese whatever the system's locale
// (the type and date columns are the file list's own), and opens larger than Qt's default.
TEST(FileDialog, ColumnsAreWholeAndInChineseAndTheDialogIsRoomy) {
  testing::TempDir dir;
  fs::create_directories(dir / "投标文件夹");
  testing::DocxBuilder().body(testing::paragraph("正文")).write(dir / "技术标.docx");
  QWidget window;
  window.resize(680, 560);
  window.show();
  QFileDialog dialog(&window, QStringLiteral("选择Word文档"), QString::fromStdString(dir.path().string()),
                     QStringLiteral("Word文档 (*.docx)"));
  file_folders::prepare_file_dialog(dialog);
  dialog.show();
  auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(list, nullptr);
  QAbstractItemModel* model = list->model();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(list->rootIndex()) == 2; }, 10000));
  const int folder = row_of(model, list->rootIndex(), QStringLiteral("投标文件夹"));
  const int file = row_of(model, list->rootIndex(), QStringLiteral("技术标.docx"));
  ASSERT_GE(folder, 0);
  ASSERT_GE(file, 0);
  const auto cell = [&](int row, int column) { return model->index(row, column, list->rootIndex()).data().toString(); };
  EXPECT_EQ(cell(folder, 2), QStringLiteral("文件夹"));
  EXPECT_EQ(cell(file, 2), QStringLiteral("DOCX 文件"));
  EXPECT_EQ(cell(folder, 1), QString());
  static const QRegularExpression size(QStringLiteral("^\\d+(\\.\\d)? (字节|KB)$"));
  EXPECT_TRUE(size.match(cell(file, 1)).hasMatch()) << cell(file, 1).toStdString();
  static const QRegularExpression date(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}$"));
  EXPECT_TRUE(date.match(cell(file, 3)).hasMatch()) << cell(file, 3).toStdString();
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("类型"));
  EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));

  // Each column is as wide as its texts (with the cell's margins), the name column the widest.
  QApplication::processEvents();
  const QFontMetrics metrics(list->font());
  QHeaderView* header = list->header();
  for (int column = 1; column <= 3; ++column) {
    for (int row : {folder, file}) {
      EXPECT_GE(header->sectionSize(column), metrics.horizontalAdvance(cell(row, column)) + 12)
          << column << " " << cell(row, column).toStdString();
    }
  }
  EXPECT_GT(header->sectionSize(0), header->sectionSize(3));
  // Larger than Qt's own 603 x 436, up to what the screen gives.
  const QSize screen = dialog.screen()->availableGeometry().size();
  EXPECT_EQ(dialog.width(), std::min(860, screen.width()));
  EXPECT_EQ(dialog.height(), std::min(560, screen.height()));
  testing::save_screenshot(&dialog, QStringLiteral("file_dialog_over_680x560"));
  window.resize(1920, 1080);
  QFileDialog large(&window, QStringLiteral("选择Word文档"), QString::fromStdString(dir.path().string()),
                    QStringLiteral("Word文档 (*.docx)"));
  file_folders::prepare_file_dialog(large);
  EXPECT_EQ(large.width(), std::min(1200, screen.width()));
  dialog.reject();
}

}  // namespace
}  // namespace tessaly
