/*
 * Drives the clean-up page as a user and a running job would, and checks the texts, visibility and
 * geometry of its widgets. Small builders make action results and join them into an outcome; a
 * test hands that to set_outcome, then finds widgets by object name or button text and reads them
 * back. Progress tests call begin before sending events, while a result may be set on a page that
 * never began. The tests need a running QApplication, and they pump its events after showing or
 * resizing so that layout has settled before anything is measured.
 */
#include "ui_qt/pages/document_cleanup_complete_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QVariant>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/theme.h"

namespace tessaly {
namespace {

namespace ca = cleanup_actions;
namespace cs = cleanup_service;
namespace page = document_cleanup_complete_page;
using page::DocumentCleanupCompletePage;

ca::CleanupChangeDetail detail(const std::string& action, const std::string& location, const std::string& before,
                               const std::string& after, const std::string& note = "") {
  // The id joins action and location, so two details of one action stay distinct only if their
  // locations differ.
  return ca::CleanupChangeDetail({.detail_id = action + ":" + location,
                                  .action_id = action,
                                  .action_name = std::string(ca::action_label(action)),
                                  .object_type = "正文格式",
                                  .source_part = "word/document.xml",
                                  .anchor = "paragraph:1",
                                  .location = location,
                                  .before = before,
                                  .after = after,
                                  .note = note});
}

cs::CleanupActionResult changed(const std::string& action, std::vector<ca::CleanupChangeDetail> details) {
  // Members are initialised in written order, so processed_count reads the size of details before
  // the last member moves the vector away. Two details thus give a count of 2.
  return cs::CleanupActionResult({.action_id = action,
                                  .name = std::string(ca::action_label(action)),
                                  .status = "已完成",
                                  .processed_count = static_cast<long long>(details.size()),
                                  .note = "",
                                  .changed = true,
                                  .before = "前",
                                  .after = "后",
                                  .details = std::move(details)});
}

cs::CleanupActionResult skipped(const std::string& action) {
  return cs::CleanupActionResult(
      {.action_id = action, .name = std::string(ca::action_label(action)), .status = "已跳过", .processed_count = 0, .note = ""});
}

// Carries both a general note and a specific failure_reason; the page's failure strip is expected
// to show the reason, not the note.
cs::CleanupActionResult failed(const std::string& action, const std::string& reason) {
  return cs::CleanupActionResult({.action_id = action,
                                  .name = std::string(ca::action_label(action)),
                                  .status = "处理失败",
                                  .processed_count = 0,
                                  .note = "该项目处理失败，已继续执行其他项目。",
                                  .failure_reason = reason});
}

cs::CleanupOutcome outcome_with(std::vector<cs::CleanupActionResult> results) {
  cs::CleanupOutcome outcome;
  // Source and backup share size and digest, as a true copy would, while the output differs in
  // both. The output's 1572864 bytes are 1.5 × 1048576, which the page shows as "1.50 MB".
  outcome.source = {"/docs/标书.docx", 2048, std::string(64, 'a')};
  outcome.output = {"/docs/标书_整理后.docx", 1572864, std::string(64, 'b')};
  outcome.backup = {"/docs/标书_原始备份_20261215_101010.docx", 2048, std::string(64, 'a')};
  outcome.action_results = std::move(results);
  return outcome;
}

// 35 letters plus five repeats of a seven-character phrase make 70 characters, ten over the 60
// that the display text keeps whole.
const std::string NOTE_70 = std::string(35, 'a') + "第一章总则说明第一章总则说明第一章总则说明第一章总则说明第一章总则说明";

// Mixes the three kinds of result: two changed actions with 2 + 1 details, one skipped and one
// failed. The tests rely on the resulting three rows and on their order.
cs::CleanupOutcome full_outcome() {
  return outcome_with({
      changed("remove_empty_paragraphs", {detail("remove_empty_paragraphs", "第1页 · 正文第3段", "安全空段", "已删除"),
                                          detail("remove_empty_paragraphs", "第2页 · 正文第9段", "安全空段", "已删除")}),
      skipped("clear_comments"),
      failed("update_toc", "WordAutomationError：当前电脑无法调用 Microsoft Word。"),
      changed("format_body_text",
              {detail("format_body_text", "第3页 · 正文第12段", "字体=宋体,Times New Roman；字号=12pt；对齐=both；行距值=360",
                      "font=宋体；size_pt=12.0；line_spacing_pt=28.0；first_indent_chars=2.0", NOTE_70)}),
  });
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns a pointer. A missing widget is reported by name, but the caller still receives null, and
// most callers dereference the result at once.
template <class T>
T* named(QWidget& root, const char* name) {
  T* widget = root.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Searches by the visible text, hidden buttons included, so a test can also check that a button is
// not shown. A button whose caption changes has to be looked up under its new text.
QPushButton* button(QWidget& root, const QString& text) {
  for (QPushButton* b : root.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << text.toStdString();
  return nullptr;
}

// Returns the detail labels in findChildren order, so tests depend on position: index 2 is the
// location, 3 the text before, 4 the text after and 5 the note.
std::vector<QString> detail_values(QWidget& root) {
  std::vector<QString> values;
  for (QLabel* label : root.findChildren<QLabel*>(QStringLiteral("cleanupDetailValue"))) values.push_back(label->text());
  return values;
}

// Screenshots show the page as the program does: under the application's style sheet, laid out.
void screenshot(QWidget& view, const char* name) {
  // The style sheet is set on the whole application and stays in force for tests that run later in
  // the same process.
  qApp->setStyleSheet(theme::application_stylesheet());
  QApplication::processEvents();
  testing::save_screenshot(&view, QString::fromLatin1(name));
}

// Holds a page that is already on screen. isVisible is false for every child of an unshown window,
// so visibility checks mean something only after show.
struct Shown {
  DocumentCleanupCompletePage view;
  Shown() {
    view.resize(1280, 860);
    view.show();
    QApplication::processEvents();
  }
};

TEST(CleanupTexts, Humanised) {
  // Known keys become labels and known sizes gain their Chinese name: size_pt=15.0 turns into
  // "小三（15磅）", while 10.5 has no name here and keeps only its points. A comma between values
  // becomes "；", also inside brackets. Unknown keys such as outline_level pass through unchanged,
  // and text that is blank after trimming becomes a dash.
  const std::pair<const char*, const char*> cases[] = {
      {"字体=宋体；字号=12pt；对齐=both", "字体：宋体；字号：小四（12磅）；对齐方式：两端对齐"},
      {"font=宋体；size_pt=12.0；line_spacing_pt=28.0；first_indent_chars=2.0",
       "字体：宋体；字号：小四（12磅）；固定行距：28磅；首行缩进：2字符"},
      {"size_pt=15.0", "字号：小三（15磅）"},
      {"size_pt=10.5", "字号：10.5磅"},
      {"alignment=居中", "对齐方式：居中"},
      {"字体=继承样式；字号=继承样式", "字体：沿用原文样式；字号：沿用原文样式"},
      {"line_spacing_min_pt=20.0；first_indent_cm=0.74", "最小行距：20磅；首行缩进：0.74cm"},
      {"字体=宋体,Times New Roman；行距值=360", "字体：宋体；Times New Roman；行距值：360"},
      {"1级标题(font=黑体,size_pt=16.0,alignment=center,outline_level=1)",
       "1级标题(字体：黑体；字号：三号（16磅）；对齐方式：居中对齐；outline_level=1)"},
      {"line_spacing_multiple=1.5", "line_spacing_multiple=1.5"},
      {"  安全\n 空段 ", "安全 空段"},
      {"", "—"},
      {" \t ", "—"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(page::humanize_cleanup_text(QString::fromUtf8(input)).toStdString(), expected) << input;

  EXPECT_EQ(page::compact_display_text(QStringLiteral(" a \n\t b ")), QStringLiteral("a b"));
  const QString long_note = QString::fromStdString(NOTE_70);
  // The next checks need a text longer than the limit, so the length is asserted first. 70
  // characters are cut to 59 plus the ellipsis, 60 in total; a text of exactly 60 is left alone.
  ASSERT_EQ(long_note.size(), 70);
  EXPECT_EQ(page::compact_display_text(long_note), long_note.left(59) + QStringLiteral("…"));
  EXPECT_EQ(page::compact_display_text(long_note.left(60)), long_note.left(60));
}

TEST(CleanupCompletePage, ProgressState) {
  int cancels = 0;
  // The fourth constructor argument is the cancel callback; the other three are left empty because
  // this test presses none of their buttons.
  DocumentCleanupCompletePage view({}, {}, {}, [&] { ++cancels; });
  // Before any run the page already counts as a finished result at 100 percent; begin is what
  // moves it to progress.
  EXPECT_EQ(view.workflow_state(), "result");
  EXPECT_EQ(view.progress_percent(), 100);
  view.resize(1280, 860);
  view.show();
  view.begin(QStringLiteral("标书.docx"), QStringLiteral("2.0 KB"), QStringLiteral("12 页"));
  EXPECT_EQ(view.workflow_state(), "progress");
  // During a run this label joins the size and page count given to begin; once there is an outcome
  // it shows the size of the output file.
  EXPECT_EQ(named<QLabel>(view, "cleanupOutputSize")->text(), QStringLiteral("2.0 KB · 12 页"));
  EXPECT_EQ(view.progress_message(), QStringLiteral("准备开始整理"));
  EXPECT_FALSE(named<QSplitter>(view, "cleanupResultSplitter")->isVisible());
  EXPECT_FALSE(button(view, QStringLiteral("打开整理后文档"))->isVisible());
  ASSERT_TRUE(button(view, QStringLiteral("取消整理"))->isVisible());

  view.update_progress(cs::CleanupProgressEvent({.percent = 39, .phase = "action", .message = "正在执行：删除空段落"}));
  // The same event is accepted wrapped in a QVariant. The later of the two events must win, so 39
  // gives way to 63 in bar, label and message.
  view.update_progress(QVariant::fromValue(cs::CleanupProgressEvent({.percent = 63, .phase = "action", .message = "已完成：删除空段落"})));
  EXPECT_EQ(named<QProgressBar>(view, "")->value(), 63);
  EXPECT_EQ(named<QLabel>(view, "cleanupProgressPercent")->text(), QStringLiteral("63%"));
  EXPECT_EQ(named<QLabel>(view, "cleanupProgressMessage")->text(), QStringLiteral("已完成：删除空段落"));
  screenshot(view, "progress");

  // A variant holding anything but a progress event must throw, even a plain 63 that could pass
  // for a percentage. The ADD_FAILURE is reached only when nothing was thrown.
  for (const QVariant& other : {QVariant(63), QVariant(QStringLiteral("63")), QVariant()}) {
    try {
      view.update_progress(other);
      ADD_FAILURE() << "accepted " << other.typeName();
    } catch (const errors::TypeError& error) {
      EXPECT_STREQ(error.what(), "文档整理状态页只接受CleanupProgressEvent");
    }
  }
  // Rejected input must leave the last good value in place.
  EXPECT_EQ(view.progress_percent(), 63);

  QTest::mouseClick(button(view, QStringLiteral("取消整理")), Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
  // Cancelling is only a request: the button is disabled and renamed so it cannot be pressed
  // twice, and the percentage stays at 63 while the current step finishes.
  view.show_cancelling();
  QPushButton* cancel = button(view, QStringLiteral("正在取消…"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(view.progress_percent(), 63);
  EXPECT_EQ(view.progress_message(), QStringLiteral("正在取消整理，请等待当前 Word 操作结束…"));
  screenshot(view, "cancelling");

  // A new run starts afresh.
  view.begin(QStringLiteral("二.docx"), QStringLiteral("1.0 KB"), QStringLiteral("页数未记录"));
  // begin must undo the cancelling state too, giving the button back its caption and its enabled
  // state.
  EXPECT_EQ(view.progress_percent(), 0);
  EXPECT_TRUE(button(view, QStringLiteral("取消整理"))->isEnabled());
}

TEST(CleanupCompletePage, ResultWithoutChanges) {
  Shown shown;
  auto& view = shown.view;
  view.begin(QStringLiteral("标书.docx"), QStringLiteral("2.0 KB"), QStringLiteral("12 页"));
  // Skipped actions carry no details, so there is nothing to list: the empty-state label replaces
  // the table, the counter reads "0 / 0" and all six detail fields fall back to a dash.
  view.set_outcome(outcome_with({skipped("clear_comments"), skipped("accept_revisions")}));
  QApplication::processEvents();
  EXPECT_EQ(view.workflow_state(), "result");
  EXPECT_TRUE(named<QLabel>(view, "cleanupEmptyState")->isVisible());
  EXPECT_FALSE(named<QWidget>(view, "cleanupResultsTable")->isVisible());
  EXPECT_FALSE(named<QLabel>(view, "cleanupResultHint")->isVisible());
  EXPECT_FALSE(named<QWidget>(view, "cleanupFailureStrip")->isVisible());
  EXPECT_EQ(named<QLabel>(view, "cleanupDetailCounter")->text(), QStringLiteral("0 / 0"));
  EXPECT_FALSE(button(view, QStringLiteral("上一条"))->isEnabled());
  EXPECT_FALSE(button(view, QStringLiteral("下一条"))->isEnabled());
  EXPECT_EQ(detail_values(view), std::vector<QString>(6, QStringLiteral("—")));
  EXPECT_EQ(view.progress_message(), QStringLiteral("整理完成"));
  EXPECT_EQ(named<QLabel>(view, "cleanupOutputName")->text(), QStringLiteral("标书_整理后.docx"));
  EXPECT_EQ(named<QLabel>(view, "cleanupOutputSize")->text(), QStringLiteral("1.50 MB"));
  EXPECT_EQ(named<QLabel>(view, "cleanupBackupText")->text(),
            QStringLiteral("原文件保持不变；备份文件：标书_原始备份_20261215_101010.docx"));
  EXPECT_FALSE(button(view, QStringLiteral("取消整理"))->isVisible());
  screenshot(view, "result_empty");

  // Every action skipped, and entries of unsafe names left out of the output: the result names them.
  auto removed = outcome_with({skipped("clear_comments")});
  // The second entry holds a single backslash, escaped in the source. Both names must appear
  // exactly as given, joined by "、" and placed before the backup file name.
  removed.removed_entries = {"../../evil.sh", "word\\evil.xml"};
  view.set_outcome(removed);
  QApplication::processEvents();
  EXPECT_EQ(named<QLabel>(view, "cleanupBackupText")->text(),
            QStringLiteral("原文件保持不变；整理后文件未写入不安全的压缩包条目：../../evil.sh、word\\evil.xml；备份文件："
                           "标书_原始备份_20261215_101010.docx"));
  screenshot(view, "result_empty_removed_entries");
}

TEST(CleanupCompletePage, ResultWithChangesAndAFailure) {
  int opened = 0, folders = 0, returns = 0;
  DocumentCleanupCompletePage view([&] { ++opened; }, [&] { ++folders; }, [&] { ++returns; });
  view.resize(1280, 860);
  view.show();
  view.begin(QStringLiteral("标书.docx"), QStringLiteral("2.0 KB"), QStringLiteral("12 页"));
  view.set_outcome(full_outcome());
  QApplication::processEvents();

  // A failed action does not hold the percentage back; the failure shows in the message, the
  // subtitle and the strip.
  EXPECT_EQ(view.progress_percent(), 100);
  EXPECT_EQ(view.progress_message(), QStringLiteral("整理完成，部分项目未处理"));
  ASSERT_TRUE(named<QWidget>(view, "cleanupFailureStrip")->isVisible());
  EXPECT_EQ(named<QLabel>(view, "cleanupFailureText")->text(),
            QStringLiteral("更新目录：WordAutomationError：当前电脑无法调用 Microsoft Word。（该项未修改）"));
  EXPECT_EQ(named<QLabel>(view, "cleanupCompleteSubtitle")->text(),
            QStringLiteral("已生成安全输出文件，但存在未完成项目，请先查看下方失败原因。"));

  // Rows: the two changed actions' details only; the skipped and the failed action have none.
  auto* table = named<QTableWidget>(view, "cleanupResultsTable");
  // Asserted rather than expected, because the loop below dereferences an item in each of the
  // three rows.
  ASSERT_EQ(table->rowCount(), 3);
  std::vector<QString> names;
  for (int row = 0; row < 3; ++row) names.push_back(table->item(row, 1)->text());
  EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("删除空段落"), QStringLiteral("删除空段落"), QStringLiteral("统一正文格式")}));
  // The count belongs to the row, not to the action: the first action has two details, yet each of
  // its rows says one place.
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("1 处"));
  EXPECT_EQ(named<QLabel>(view, "cleanupResultHint")->text(), QStringLiteral("共 3 条处理记录，选择左侧记录可在右侧查看详细内容。"));
  EXPECT_EQ(view.current_detail_index(), 0);
  EXPECT_EQ(named<QLabel>(view, "cleanupDetailCounter")->text(), QStringLiteral("1 / 3"));
  // This detail was built without a note, so the page shows a stock sentence in its place.
  EXPECT_EQ(detail_values(view)[5], QStringLiteral("已按所选整理项目处理"));

  // Stepping stays inside the list at both ends.
  QPushButton* previous = button(view, QStringLiteral("上一条"));
  QPushButton* next = button(view, QStringLiteral("下一条"));
  EXPECT_FALSE(previous->isEnabled());
  // QPushButton::click does nothing on a disabled button, so the index must still be 0.
  previous->click();
  EXPECT_EQ(view.current_detail_index(), 0);
  next->click();
  next->click();
  EXPECT_EQ(view.current_detail_index(), 2);
  EXPECT_FALSE(next->isEnabled());
  next->click();
  EXPECT_EQ(view.current_detail_index(), 2);
  // The table selection follows the step buttons, just as the index follows a click in the table
  // further down.
  EXPECT_EQ(table->currentRow(), 2);
  EXPECT_EQ(named<QLabel>(view, "cleanupDetailCounter")->text(), QStringLiteral("3 / 3"));
  const auto values = detail_values(view);
  EXPECT_EQ(values[2], QStringLiteral("第3页 · 正文第12段"));
  // Shows the humanised text reaching the page: the comma in the font list becomes "；", "both"
  // becomes "两端对齐", and the bare 360 gets a colon but no unit.
  EXPECT_EQ(values[3], QStringLiteral("字体：宋体；Times New Roman；字号：小四（12磅）；对齐方式：两端对齐；行距值：360"));
  EXPECT_EQ(values[4], QStringLiteral("字体：宋体；字号：小四（12磅）；固定行距：28磅；首行缩进：2字符"));
  EXPECT_EQ(values[5], QString::fromStdString(NOTE_70).left(59) + QStringLiteral("…"));
  screenshot(view, "result_details");

  // Choosing a row shows its detail.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1, 1)).center());
  EXPECT_EQ(view.current_detail_index(), 1);
  EXPECT_EQ(detail_values(view)[2], QStringLiteral("第2页 · 正文第9段"));

  for (const auto& text : {QStringLiteral("打开整理后文档"), QStringLiteral("打开所在文件夹"), QStringLiteral("返回文档整理")})
    QTest::mouseClick(button(view, text), Qt::LeftButton);
  EXPECT_EQ(std::vector<int>({opened, folders, returns}), std::vector<int>({1, 1, 1}));

  // A new outcome replaces the old one completely.
  view.set_outcome(outcome_with({changed("remove_hidden_text", {detail("remove_hidden_text", "正文第1段（未取得页码）", "藏", "已删除")})}));
  // The table pointer taken earlier is still used here, so the page has to refill the same widget
  // rather than build a new one.
  EXPECT_EQ(table->rowCount(), 1);
  EXPECT_FALSE(named<QWidget>(view, "cleanupFailureStrip")->isVisible());
  EXPECT_EQ(view.progress_message(), QStringLiteral("整理完成"));
}

TEST(CleanupCompletePage, ResultColumnsFitTheViewport) {
  page::CleanupResultTable table;
  table.setRowCount(2);
  table.show();
  auto widths = [&] { return std::vector<int>{table.columnWidth(0), table.columnWidth(1), table.columnWidth(2)}; };
  // The outer columns have bounded widths and the middle one takes the rest: 300 − 50 − 72 = 178,
  // and 900 − 56 − 108 = 736.
  for (const auto& [viewport, expected] : {std::pair{300, std::vector<int>{50, 178, 72}}, std::pair{900, std::vector<int>{56, 736, 108}}}) {
    // Adds whatever the table needs around its viewport, so that the viewport, not the widget,
    // gets the exact width; the assertion below confirms it.
    table.resize(viewport + (table.width() - table.viewport()->width()), 300);
    QApplication::processEvents();
    ASSERT_EQ(table.viewport()->width(), viewport);
    EXPECT_EQ(widths(), expected) << viewport;
  }
  // Left as dragged, the columns would fill only 56 + 300 + 108 = 464 of 900 pixels, so the table
  // has to restore its own widths.
  table.horizontalHeader()->resizeSection(1, 300);  // a drag
  EXPECT_EQ(widths(), (std::vector<int>{56, 736, 108}));
  EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// The result in a scroll area as the clean-up page holds it: narrow, the buttons go under the
// title (each as wide as its text) and the details under the table; low, the cards close up.
// Nothing is wider than the view, at any of the sizes.
TEST(CleanupCompletePage, TheResultFollowsTheWidthAndHeightOfItsView) {
  struct Case {
    QSize view;
    bool narrow;
    bool low;
  };
  // Covers all four combinations, so width and height must act independently. One page goes
  // through them in turn, which also checks that a narrow or low layout is undone when room
  // returns.
  const Case cases[] = {{{512, 470}, true, true}, {{600, 900}, true, false}, {{1100, 600}, false, true}, {{1280, 860}, false, false}};
  QScrollArea frame;
  frame.setWidgetResizable(true);
  // Without a horizontal bar, content that is too wide would be cut off with no way to reach it,
  // hence the width checks below.
  frame.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* view = new DocumentCleanupCompletePage;
  // The scroll area takes ownership of the page, which is why it is created with new and never
  // deleted here.
  frame.setWidget(view);
  qApp->setStyleSheet(theme::application_stylesheet());
  frame.show();
  view->set_outcome(full_outcome());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.view.width()) + "x" + std::to_string(c.view.height()));
    frame.resize(c.view);
    // Changing the layout can post further layout requests, so one pass through the events may not
    // be enough before measuring.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(view->buttons_below_title(), c.narrow);
    EXPECT_EQ(view->low_layout(), c.low);
    EXPECT_LE(view->minimumSizeHint().width(), frame.viewport()->width());
    EXPECT_EQ(named<QSplitter>(*view, "cleanupResultSplitter")->orientation(), c.narrow ? Qt::Vertical : Qt::Horizontal);
    QWidget* header = view->findChild<QWidget*>(QStringLiteral("cleanupCompleteHeader"));
    ASSERT_NE(header, nullptr);
    for (const QString& text : {QStringLiteral("打开整理后文档"), QStringLiteral("打开所在文件夹"), QStringLiteral("返回文档整理")}) {
      QPushButton* b = button(*view, text);
      ASSERT_NE(b, nullptr);
      // Room for the whole caption, the icon and 20 pixels of padding, measured with the button's
      // own font so that the check follows the style sheet.
      EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(text) + b->iconSize().width() + 20) << text.toStdString();
      // The button may sit inside nested containers, so its position is mapped into the header
      // before the two rectangles are compared.
      const QRect in_header(b->mapTo(header, QPoint(0, 0)), b->size());
      EXPECT_TRUE(header->rect().contains(in_header)) << text.toStdString();
      EXPECT_LE(b->mapTo(&frame, QPoint(b->width(), 0)).x(), frame.viewport()->width()) << text.toStdString();
    }
    testing::save_screenshot(&frame, QStringLiteral("result_%1x%2").arg(c.view.width()).arg(c.view.height()));
  }
}

}  // namespace
}  // namespace tessaly

