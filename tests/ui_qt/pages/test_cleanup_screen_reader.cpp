// A screen reader on the clean-up result: run on a real X server with the desktop's
// accessibility bridge switched on, so that the widgets send the events a screen reader follows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/ui/ui_test_support.h"
#include "ui_qt/pages/document_cleanup_complete_page.h"

// Before the program's QApplication is made: the bridge is active without a screen reader.
static const bool ACCESSIBILITY_ON = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

namespace tessaly {
namespace {

namespace ca = cleanup_actions;
namespace cs = cleanup_service;
using document_cleanup_complete_page::DocumentCleanupCompletePage;

ca::CleanupChangeDetail detail(const std::string& action, int paragraph) {
  return ca::CleanupChangeDetail({.detail_id = action + ":" + std::to_string(paragraph),
                                  .action_id = action,
                                  .action_name = std::string(ca::action_label(action)),
                                  .object_type = "正文格式",
                                  .source_part = "word/document.xml",
                                  .anchor = "paragraph:" + std::to_string(paragraph),
                                  .location = "第1页 · 正文第" + std::to_string(paragraph) + "段",
                                  .before = "字体：宋体；字号：小四（12磅）",
                                  .after = "字体：仿宋；字号：三号（16磅）",
                                  .note = ""});
}

cs::CleanupOutcome outcome_of(int details) {
  std::vector<ca::CleanupChangeDetail> changes;
  for (int i = 1; i <= details; ++i) changes.push_back(detail("format_body_text", i));
  cs::CleanupOutcome outcome;
  outcome.source = {"/docs/标书.docx", 2048, std::string(64, 'a')};
  outcome.output = {"/docs/标书_整理后.docx", 1572864, std::string(64, 'b')};
  outcome.backup = {"/docs/标书_原始备份_20261215_101010.docx", 2048, std::string(64, 'a')};
  outcome.action_results = {cs::CleanupActionResult({.action_id = "format_body_text",
                                                     .name = std::string(ca::action_label("format_body_text")),
                                                     .status = "已完成",
                                                     .processed_count = details,
                                                     .note = "",
                                                     .changed = true,
                                                     .before = "前",
                                                     .after = "后",
                                                     .details = std::move(changes)})};
  return outcome;
}

QPushButton* button(QWidget& root, const QString& text) {
  for (QPushButton* b : root.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// What a screen reader does with the page: it keeps every object an accessibility event named
// (by its id, as the AT-SPI bridge does) and reads each again later, and it walks the whole
// tree, tables cell by cell. No read may reach an object that is gone (the sanitizer build
// reports one).
class ScreenReader {
 public:
  ScreenReader() {
    active_ = this;
    previous_ = QAccessible::installUpdateHandler(&ScreenReader::notified);
    QAccessible::setActive(true);
  }
  ~ScreenReader() {
    QAccessible::installUpdateHandler(previous_);
    active_ = nullptr;
  }
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Reads every object an event named that still exists, then the tree under `root`; returns the
  // number of objects read.
  int read_everything(QWidget* root) {
    int read = 0;
    for (QAccessible::Id id : std::vector<QAccessible::Id>(named_.begin(), named_.end()))
      if (QAccessibleInterface* object = QAccessible::accessibleInterface(id)) read += read_one(object, 0);
    read += read_one(QAccessible::queryAccessibleInterface(root), 12);
    return read;
  }
  std::size_t named_count() const { return named_.size(); }

 private:
  static void notified(QAccessibleEvent* event) {
    if (!active_) return;
    if (QAccessibleInterface* object = event->accessibleInterface()) active_->named_.insert(QAccessible::uniqueId(object));
  }

  static int read_one(QAccessibleInterface* object, int depth) {
    if (!object || !object->isValid()) return 0;
    int read = 1;
    (void)object->role();
    (void)object->state();
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value}) (void)object->text(kind);
    (void)object->rect();
    (void)object->parent();
    (void)object->focusChild();
    if (QAccessibleTextInterface* text = object->textInterface()) {
      const int count = text->characterCount();
      (void)text->text(0, count);
      (void)text->cursorPosition();
    }
    if (QAccessibleTableCellInterface* cell = object->tableCellInterface()) {
      (void)cell->rowIndex();
      (void)cell->columnIndex();
      (void)cell->isSelected();
      (void)cell->table();
    }
    // The desktop bridge takes these without a check: a child under the count and a table's
    // focus child (its current cell) must be there.
    for (int i = 0; i < object->childCount(); ++i) {
      EXPECT_NE(object->child(i), nullptr) << "child " << i;
    }
    if (QAccessibleTableInterface* table = object->tableInterface(); table && table->rowCount() > 0) {
      EXPECT_NE(object->focusChild(), nullptr) << "a table of " << table->rowCount() << " rows without a current cell";
    }
    if (QAccessibleTableInterface* table = object->tableInterface()) {
      for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column) read += read_one(table->cellAt(row, column), 0);
      for (QAccessibleInterface* selected : table->selectedCells()) read += read_one(selected, 0);
    }
    if (depth > 0)
      for (int i = 0; i < object->childCount(); ++i) read += read_one(object->child(i), depth - 1);
    return read;
  }

  static inline ScreenReader* active_ = nullptr;
  QAccessible::UpdateHandler previous_ = nullptr;
  std::set<QAccessible::Id> named_;
};

// Stepping through the results while a screen reader reads the table and the detail fields,
// at once after each step and after the events have run, then replacing the outcome and going
// back to a new run: every object it reads is still there.
TEST(CleanupCompletePage, AScreenReaderReadsOnlyLiveObjectsWhileSteppingThrough) {
  ScreenReader reader;
  DocumentCleanupCompletePage view([] {}, [] {}, [] {});
  view.resize(1280, 860);
  view.show();
  view.begin(QStringLiteral("标书.docx"), QStringLiteral("2.0 KB"), QStringLiteral("12 页"));
  view.set_outcome(outcome_of(5));
  QApplication::processEvents();
  QPushButton* next = button(view, QStringLiteral("下一条"));
  QPushButton* previous = button(view, QStringLiteral("上一条"));
  next->setFocus();
  for (int round = 0; round < 3; ++round) {
    for (QPushButton* step : {next, next, next, previous, previous, next}) {
      QTest::keyClick(step, Qt::Key_Space);
      EXPECT_GT(reader.read_everything(&view), 0);
      QApplication::processEvents();
      EXPECT_GT(reader.read_everything(&view), 0);
    }
    // A new outcome rebuilds the rows; the ones read before are gone, and so is what named them.
    view.set_outcome(outcome_of(round == 1 ? 1 : 5));
    EXPECT_GT(reader.read_everything(&view), 0);
    QApplication::processEvents();
    EXPECT_GT(reader.read_everything(&view), 0);
  }
  view.begin(QStringLiteral("另一份.docx"), QStringLiteral("1.0 KB"), QStringLiteral("3 页"));
  EXPECT_GT(reader.read_everything(&view), 0);
  QApplication::processEvents();
  EXPECT_GT(reader.read_everything(&view), 0);
  // Without a session bus the desktop bridge stays off and no event names an object; the walk of
  // the tree above still reads every row and field.
  if (reader.named_count() == 0) std::fprintf(stderr, "no accessibility events: no session bus\n");
}

}  // namespace
}  // namespace tessaly
