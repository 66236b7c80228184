/*
 * Exercises the check result table, its pagination bar and the detail panel beside it as real
 * widgets, fed with JSON rows and observed through getters, simulated clicks and keys. Helpers
 * build rows and findings with predictable texts, so an expected string can be worked out from a
 * number. Area wires the parts together: rows go into the paging object, which fills the table
 * with one page, and selecting a row hands its findings to the panel. Tests that depend on
 * geometry show the widgets and process pending events before measuring, because sizes settle only
 * then.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "engine/base/json.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/widgets/result_table.h"

namespace rt = tessaly::result_table;
using tessaly::json::Value;
using tessaly::testing::DocxBuilder;
using tessaly::testing::save_screenshot;
using tessaly::testing::TempDir;

namespace {

QString qs(const char* s) { return QString::fromUtf8(s); }

class ResultTableTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The style sheet is set on the application
  // object, so it reaches the widgets of each test here without further setup, and the sizes
  // measured below are taken with it applied.
  static void SetUpTestSuite() {
    tessaly::icons::set_resource_directory(tessaly::testing::source_resource_directory());
    qApp->setStyleSheet(tessaly::theme::application_stylesheet());
  }
};

// Shows the table with a viewport of exactly `width` px.
void set_viewport_width(rt::ResultTable& table, int width) {
  // The frame is the difference between the outer width and the viewport width, and it can be
  // relied on only after the table was shown and laid out. A hidden table is therefore shown at an
  // approximate size first and then corrected by the measured difference.
  if (!table.isVisible()) {
    table.resize(width, 400);
    table.show();
    QApplication::processEvents();
  }
  const int frame = table.width() - table.viewport()->width();
  table.resize(width + frame, 400);
  QApplication::processEvents();
  // A fatal assertion needs a void function and returns from this helper alone, so the calling
  // test carries on after a failure here.
  ASSERT_EQ(table.viewport()->width(), width);
}

std::vector<int> widths_of(const rt::ResultTable& table) {
  std::vector<int> out;
  for (int c = 0; c < table.columnCount(); ++c) out.push_back(table.columnWidth(c));
  return out;
}

// The page is derived from the number: finding 1 is on page 3, finding 2 on page 4, so the
// location alone tells which finding is on show. The excerpt goes in under both the plain and the
// underscore-prefixed key. Evidence defaults to an empty array, a finding without pictures.
Value finding(int n, const char* result, const char* excerpt, Value evidence = Value::array()) {
  return Value{{"序号", std::to_string(n)},
               {"检查项", "正文字体"},
               {"规则要求", "正文宋体小四"},
               {"检查结果", result},
               {"发现位置", "第" + std::to_string(n + 2) + "页"},
               {"不符合数量", "1"},
               {"文字摘录", excerpt},
               {"_完整摘录", excerpt},
               {"实际情况", "字体为黑体"},
               {"_image_evidence", std::move(evidence)}};
}

// The count field is taken from the number of details, so a row with three findings says 3 and a
// row without says 0.
Value row(int n, const char* item, const char* result, std::vector<Value> details = {}) {
  Value r{{"序号", std::to_string(n)}, {"检查项", item},        {"规则要求", "按规则检查" + std::string(item)},
          {"检查结果", result},        {"发现位置", "第1页"},   {"不符合数量", std::to_string(details.size())},
          {"文字摘录", "摘录" + std::to_string(n)}, {"实际情况", "实际" + std::to_string(n)}};
  // The key is set even for a row without findings, as an empty array; a test that needs the key
  // absent has to erase it afterwards.
  r["_details"] = Value::array();
  for (Value& d : details) r["_details"].push_back(std::move(d));
  return r;
}

std::vector<Value> numbered_rows(int n) {
  std::vector<Value> rows;
  // Numbering starts at 1, so the row at index 4 is named 检查项5. The temporary string behind
  // c_str() lives until the whole expression ends and is valid throughout the call of row().
  for (int i = 1; i <= n; ++i) rows.push_back(row(i, ("检查项" + std::to_string(i)).c_str(), "通过"));
  return rows;
}

QImage solid(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

std::string png_bytes(const QImage& image) {
  // QBuffer writes through the pointer into this array, so the array has to outlive the buffer,
  // which the declaration order ensures. The final conversion goes by length, so zero bytes inside
  // the PNG survive.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

QStringList texts_of(const std::vector<QPushButton*>& buttons) {
  QStringList out;
  for (QPushButton* b : buttons) out << b->text();
  return out;
}

// Paging as the check page hosts it.
struct Area {
  // Members are destroyed in reverse order: the paging object goes first, while the table and
  // panel it was given still exist, and the window last. The table and panel start without a
  // parent; the layouts make them children of the window, which then deletes them.
  QWidget window;
  rt::ResultTable* table = new rt::ResultTable;
  rt::DetailPanel* panel = new rt::DetailPanel;
  rt::ResultPaging paging{table, panel};

  Area() {
    auto* layout = new QHBoxLayout(&window);
    auto* left = new QWidget;
    left->setObjectName(QStringLiteral("checkResultCard"));
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(table, 1);
    left_layout->addWidget(paging.pagination_bar());
    layout->addWidget(left, 7);
    layout->addWidget(panel, 3);
    window.resize(1100, 720);
  }
  void show_rows(std::vector<Value> rows) {
    // The order matters: the rows come first because the page count depends on them, then the page
    // is set again against the new rows, and only then is the table filled. The table's row count
    // decides the last step, so an empty list leads to the empty detail state instead of a
    // selection of row 0.
    paging.set_rows(std::move(rows));
    paging.set_current_page(paging.current_page());
    paging.show_current_page();
    if (table->rowCount() > 0) paging.select_result_row(0);
    else paging.empty_detail();
  }
};

}  // namespace

TEST_F(ResultTableTest, ColumnWidthsFillTheViewport) {
  struct Case {
    int viewport;
    std::vector<int> widths;
  };
  // At 1000 and 700 the six widths add up to the viewport exactly. At 300 the first five keep
  // their values from 350, together 272 px, and the last column takes the remaining 28. At 200
  // nothing remains, so the last column stops at 1 px and the total of 273 exceeds the viewport.
  const Case cases[] = {
      {1000, {76, 148, 236, 142, 158, 240}},
      {700, {54, 102, 162, 104, 112, 166}},
      {350, {30, 50, 74, 58, 60, 78}},
      {300, {30, 50, 74, 58, 60, 28}},
      {200, {30, 50, 74, 58, 60, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::computed_column_widths(c.viewport), c.widths) << c.viewport;
  // Zero and negative widths give an empty list, so a caller has to expect a result without the
  // six entries.
  EXPECT_TRUE(rt::computed_column_widths(0).empty());
  EXPECT_TRUE(rt::computed_column_widths(-5).empty());

  // One table goes through the widths from wide to narrow, so each resize has to compute the
  // columns anew; a width left over from the case before would show up here.
  rt::ResultTable table(numbered_rows(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewport);
    set_viewport_width(table, c.viewport);
    EXPECT_EQ(widths_of(table), c.widths);
  }
  // A refit replaces a width the user dragged.
  set_viewport_width(table, 1000);
  table.horizontalHeader()->resizeSection(1, 100);
  table.replace_rows(numbered_rows(2));
  EXPECT_EQ(widths_of(table), (std::vector<int>{76, 148, 236, 142, 158, 240}));
}

TEST_F(ResultTableTest, FixedSettingsAndHeaders) {
  rt::ResultTable table;
  EXPECT_EQ(table.objectName(), qs("checkResultTable"));
  EXPECT_EQ(table.column_labels(), (QStringList{qs("序号"), qs("检查项"), qs("规则要求"), qs("检查结果"), qs("发现位置"), qs("文字摘录")}));
  // The visible header breaks the four-character labels after two characters, while
  // column_labels() keeps them whole. Code that needs the plain label must not read it from the
  // header item.
  QStringList headers;
  for (int c = 0; c < table.columnCount(); ++c) headers << table.horizontalHeaderItem(c)->text();
  EXPECT_EQ(headers, (QStringList{qs("序号"), qs("检查项"), qs("规则\n要求"), qs("检查\n结果"), qs("发现\n位置"), qs("文字\n摘录")}));
  EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(table.focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(table.showGrid());
  EXPECT_FALSE(table.verticalHeader()->isVisible());
  EXPECT_EQ(table.horizontalHeader()->height(), 46);
  EXPECT_TRUE(table.horizontalHeader()->stretchLastSection());
  // The section minimum of 1 is what lets the last column shrink to 1 px in a narrow viewport or
  // under a drag; with a larger minimum QHeaderView would not accept that width.
  EXPECT_EQ(table.horizontalHeader()->minimumSectionSize(), 1);
  // The minimums add up to 350, the viewport at which no surplus is left to share, and the weights
  // to 100, so a weight reads as a percentage. Changing one entry means balancing it in another.
  EXPECT_EQ(std::accumulate(rt::RESULT_COLUMN_MINIMUMS.begin(), rt::RESULT_COLUMN_MINIMUMS.end(), 0), 350);
  EXPECT_EQ(std::accumulate(rt::RESULT_COLUMN_WEIGHTS.begin(), rt::RESULT_COLUMN_WEIGHTS.end(), 0), 100);
}

TEST_F(ResultTableTest, ADragNeverPushesColumnsPastTheViewport) {
  rt::ResultTable table(numbered_rows(2));
  set_viewport_width(table, 1000);
  QHeaderView* header = table.horizontalHeader();
  // Column 1 asks for 548 px. Columns 0, 2, 3 and 4 hold 76 + 236 + 142 + 158 = 612 px, which
  // leaves 388. The last column keeps 1 px, so the dragged one gets 387 and the sum stays at 1000.
  header->resizeSection(1, 548);
  EXPECT_EQ(table.columnWidth(1), 387);
  EXPECT_EQ(table.columnWidth(5), 1);
  const std::vector<int> after = widths_of(table);
  EXPECT_EQ(std::accumulate(after.begin(), after.end(), 0), 1000);

  // A drag that fits stands.
  set_viewport_width(table, 999);
  // Going to 999 and back makes a real width change, which refits the columns and wipes out the
  // drag before. Resizing to the width the table already has would send no resize event.
  set_viewport_width(table, 1000);
  header->resizeSection(0, 60);
  EXPECT_EQ(table.columnWidth(0), 60);

  // Widening the last column has no effect.
  set_viewport_width(table, 999);
  set_viewport_width(table, 1000);
  header->resizeSection(5, 600);
  EXPECT_EQ(table.columnWidth(5), 240);
}

TEST_F(ResultTableTest, ReplacingRowsKeepsTheTableAndItsCurrentRowQuietly) {
  rt::ResultTable table(numbered_rows(5));
  set_viewport_width(table, 900);
  table.setCurrentCell(3, 0);
  // The spy is created after the first selection, so its count covers only the two replacements.
  // Listeners hear nothing, not even when the selection vanishes, so whoever replaces the rows has
  // to bring dependent views up to date.
  QSignalSpy spy(&table, &QTableWidget::currentCellChanged);
  table.replace_rows(numbered_rows(8));
  EXPECT_EQ(table.rowCount(), 8);
  EXPECT_EQ(table.currentRow(), 3);
  EXPECT_TRUE(table.selectionModel()->isRowSelected(3, {}));
  // Row 3 does not exist among two rows, so the current row is cleared rather than moved to a
  // neighbour.
  table.replace_rows(numbered_rows(2));
  EXPECT_EQ(table.currentRow(), -1);
  EXPECT_TRUE(table.selectedItems().isEmpty());
  EXPECT_EQ(spy.count(), 0);
  for (int r = 0; r < table.rowCount(); ++r) EXPECT_EQ(table.rowHeight(r), rt::RESULT_ROW_HEIGHT);
}

TEST_F(ResultTableTest, CellsShowTheirTextsAsPlainText) {
  Value markup = row(1, "<b>x</b>", "不符合");
  markup["序号"] = "<i>1</i>";
  markup["文字摘录"] = "<a href='x'>y</a>";
  markup.erase("发现位置");
  rt::ResultTable table({markup, row(2, "项", "检查未完成")});
  set_viewport_width(table, 1000);

  auto* item_label = qobject_cast<rt::TwoLineElidedLabel*>(table.cellWidget(0, 1));
  ASSERT_NE(item_label, nullptr);
  EXPECT_EQ(item_label->text(), qs("<b>x</b>"));
  EXPECT_EQ(item_label->textFormat(), Qt::PlainText);
  // Qt detects rich text in tooltips by itself, so a tooltip has to carry the markup escaped,
  // while the plain text label and the item hold the raw characters.
  EXPECT_TRUE(item_label->toolTip().contains(qs("&lt;b&gt;x&lt;/b&gt;")));
  EXPECT_EQ(table.item(0, 0)->text(), qs("<i>1</i>"));
  EXPECT_TRUE(table.item(0, 0)->toolTip().contains(qs("&lt;i&gt;")));
  EXPECT_EQ(table.item(0, 0)->textAlignment(), int(Qt::AlignCenter));
  EXPECT_EQ(table.item(0, 4)->text(), QString());  // a missing key reads as the empty text
  // The label covers its cell. Letting mouse events pass through means that a click on it reaches
  // the table and can select the row.
  EXPECT_TRUE(item_label->testAttribute(Qt::WA_TransparentForMouseEvents));

  struct BadgeCase {
    int row;
    const char* text;
  };
  for (const BadgeCase& c : {BadgeCase{0, "不符合"}, BadgeCase{1, "检查未完成"}}) {
    // The cell widget is a container with the badge as a label inside, hence the search. The badge
    // measures 58 by 24 for a result of three characters as well as for one of five.
    auto* badge = table.cellWidget(c.row, 3)->findChild<QLabel*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), qs(c.text));
    EXPECT_EQ(badge->size(), QSize(58, 24));
  }
  struct ColourCase {
    const char* result;
    const char* text;
    const char* background;
  };
  // An empty result falls back to the blue of an unfinished check. The detail panel follows
  // another rule and gives an unfinished check the colour of a needed confirmation.
  const ColourCase colours[] = {{"不符合", "#EF4444", "#FEECEC"},
                                {"需人工确认", "#F59E0B", "#FFF4DE"},
                                {"通过", "#16A36A", "#E8F8F1"},
                                {"检查未完成", "#1769E8", "#EAF2FF"},
                                {"", "#1769E8", "#EAF2FF"}};
  for (const ColourCase& c : colours) {
    EXPECT_STREQ(rt::badge_colours(c.result).text, c.text) << c.result;
    EXPECT_STREQ(rt::badge_colours(c.result).background, c.background) << c.result;
  }
}

TEST_F(ResultTableTest, TwoLineLabelsElideLongTexts) {
  QWidget host;
  host.resize(400, 100);
  host.show();
  const QString long_text = QString(qs("检查正文段落的字体字号与行距是否符合招标文件的格式要求")).repeated(4);
  struct Case {
    QString text;
    int width;
    QString shown;  // empty: check the shape only
    bool two_lines;
    bool ellipsis;
  };
  // In the second case both kinds of line break turn into one space each, so CRLF does not give
  // two. At width 1 not even a single character fits, yet the label still has to produce two lines
  // and an ellipsis.
  const Case cases[] = {
      {qs("短文本"), 200, qs("短文本"), false, false},
      {qs("第一行\n第二行\r\n第三行"), 300, qs("第一行 第二行 第三行"), false, false},
      {long_text, 160, {}, true, true},
      {long_text, 1, {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // The host owns the label but is already on screen, and Qt does not show a child added later
    // by itself, so it needs its own show().
    auto* label = new rt::TwoLineElidedLabel(c.text, &host);
    label->show();
    // The width in a case is the room for the text alone; the label is made 14 px wider than that.
    label->resize(c.width + 14, 40);
    QApplication::processEvents();
    EXPECT_EQ(label->toolTip().contains(qs("第二行")), c.text.contains(qs("第二行")));
    EXPECT_EQ(label->full_text(), c.text);
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(label->text(), c.shown);
    }
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), c.two_lines ? 2 : 1);
    EXPECT_EQ(lines.back().endsWith(qs("…")), c.ellipsis);
    // The fit is not measured at width 1, where one character is already wider than the line.
    if (c.two_lines && c.width > 40) {
      // Each line fits the width, counting every character at least the average width.
      const QFontMetrics metrics = label->fontMetrics();
      for (const QString& line : lines) {
        int measured = 0;
        for (QChar ch : line) measured += std::max(metrics.horizontalAdvance(ch), metrics.averageCharWidth());
        EXPECT_LE(measured, c.width) << line.toStdString();
      }
      EXPECT_TRUE(c.text.startsWith(lines.front()));
    }
  }
  // A measure or a Latin word goes whole to the second line; one wider than the line is split.
  {
    const QString text = qs("上边距为2.54cm");
    auto* label = new rt::TwoLineElidedLabel(text, &host);
    label->show();
    const QFontMetrics metrics = label->fontMetrics();
    // Room for the text up to "2.54c", not for the "m".
    const int width = metrics.horizontalAdvance(qs("上边距为2.54c")) + 1;
    // A break by width alone would fall between the c and the m. Instead 2.54cm moves down in one
    // piece, although the first line then has room to spare.
    label->resize(width + 14, 40);
    QApplication::processEvents();
    EXPECT_EQ(label->text(), qs("上边距为\n2.54cm"));
    // A number keeps the Chinese unit after it.
    auto* pages = new rt::TwoLineElidedLabel(qs("不超过120页"), &host);
    pages->show();
    pages->resize(metrics.horizontalAdvance(qs("不超过120")) + 1 + 14, 40);
    QApplication::processEvents();
    EXPECT_EQ(pages->text(), qs("不超过\n120页"));
    const QString word = qs("abcdefghijklmnopqrstuvwxyz");
    auto* long_word = new rt::TwoLineElidedLabel(word, &host);
    long_word->show();
    // Thirteen of the 26 letters fit by their own advances, but narrow letters may be counted at
    // the average width, so fewer can end up on the first line. The check therefore asks for six,
    // not thirteen.
    long_word->resize(metrics.horizontalAdvance(qs("abcdefghijklm")) + 1 + 14, 40);
    QApplication::processEvents();
    const QStringList parts = long_word->text().split(QLatin1Char('\n'));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_GE(parts.front().size(), 6);
    EXPECT_TRUE(word.startsWith(parts.front()));
  }
  // A check item that its two lines would cut gives up its category, so that two margin rows
  // can still be told apart; one that fits stays whole, and a label not asked to keeps its text.
  {
    const QFontMetrics metrics = host.fontMetrics();
    // There is room for four characters a line, so about eight in two lines. The full item has
    // eleven and would be cut; without 页面设置· six remain, which fit and keep the side in view.
    const int width = metrics.horizontalAdvance(qs("页边距（")) + 1;
    for (const char* side : {"上", "下"}) {
      const QString item = qs("页面设置·页边距（") + qs(side) + qs("）");
      auto* label = new rt::TwoLineElidedLabel(item, &host, true);
      label->show();
      label->resize(width + 14, 40);
      QApplication::processEvents();
      EXPECT_FALSE(label->text().contains(qs("…"))) << label->text().toStdString();
      EXPECT_TRUE(label->text().remove(QLatin1Char('\n')).endsWith(qs(side) + qs("）"))) << label->text().toStdString();
      EXPECT_EQ(label->full_text(), item);
      // The same text at the same width, without the third argument, loses its end, which is just
      // where the two items differ.
      auto* plain = new rt::TwoLineElidedLabel(item, &host);
      plain->show();
      plain->resize(width + 14, 40);
      QApplication::processEvents();
      EXPECT_TRUE(plain->text().endsWith(qs("…")));
    }
    auto* roomy = new rt::TwoLineElidedLabel(qs("页面设置·纸张"), &host, true);
    roomy->show();
    roomy->resize(400, 40);
    QApplication::processEvents();
    EXPECT_EQ(roomy->text(), qs("页面设置·纸张"));
  }
  // The multi-line text keeps its breaks in the tooltip.
  rt::TwoLineElidedLabel lines(qs("甲\n乙"), &host);
  EXPECT_TRUE(lines.toolTip().contains(QLatin1Char('\n')) || lines.toolTip().contains(qs("<br")));
}

TEST_F(ResultTableTest, PagingThroughTheRows) {
  Area area;
  area.window.show();
  struct Case {
    int rows;
    int pages;
    QStringList buttons;
  };
  // Ten rows fill a page, so 10 rows make one page, 11 make two and 35 make four. An empty list
  // still counts as one page and keeps its button 1. The button list holds the pages with an arrow
  // at either end, so index 1 is page 1.
  const Case cases[] = {
      {0, 1, {qs("‹"), qs("1"), qs("›")}},
      {10, 1, {qs("‹"), qs("1"), qs("›")}},
      {11, 2, {qs("‹"), qs("1"), qs("2"), qs("›")}},
      {35, 4, {qs("‹"), qs("1"), qs("2"), qs("3"), qs("4"), qs("›")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    area.show_rows(numbered_rows(c.rows));
    QApplication::processEvents();
    EXPECT_EQ(area.paging.page_count(), c.pages);
    EXPECT_EQ(area.paging.total_label()->text(), QStringLiteral("共 %1 条").arg(c.rows));
    const auto buttons = area.paging.page_buttons();
    EXPECT_EQ(texts_of(buttons), c.buttons);
    EXPECT_FALSE(buttons.front()->isEnabled());
    for (QPushButton* button : buttons) EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
    EXPECT_EQ(buttons.back()->isEnabled(), c.pages > 1);
    EXPECT_EQ(buttons[1]->objectName(), qs("pageButtonActive"));
    if (c.pages > 1) {
      EXPECT_EQ(buttons[2]->objectName(), qs("pageButton"));
    }
    EXPECT_EQ(area.table->rowCount(), std::min(c.rows, 10));
  }
  area.show_rows(numbered_rows(0));
  EXPECT_EQ(area.panel->value_text("检查项"), qs("请选择检查结果"));
  EXPECT_EQ(area.panel->position_text(), qs("—"));
  save_screenshot(&area.window, QStringLiteral("empty_result_area"));

  area.show_rows(numbered_rows(11));
  // A page past the end is clamped to the last one. Page 2 of 11 rows holds the eleventh row
  // alone, and arriving there selects it and fills the panel.
  area.paging.go_to_page(99);
  EXPECT_EQ(area.paging.current_page(), 2);
  EXPECT_EQ(area.table->rowCount(), 1);
  EXPECT_EQ(area.table->currentRow(), 0);
  EXPECT_EQ(area.panel->value_text("检查项"), qs("检查项11"));
  EXPECT_FALSE(area.paging.page_buttons().back()->isEnabled());
  EXPECT_TRUE(area.paging.page_buttons().front()->isEnabled());
  save_screenshot(&area.window, QStringLiteral("second_page"));

  // Zero is clamped upwards to page 1, where the selection starts again at the first row.
  area.paging.go_to_page(0);
  EXPECT_EQ(area.paging.current_page(), 1);
  EXPECT_EQ(area.table->rowCount(), 10);
  EXPECT_EQ(area.panel->value_text("检查项"), qs("检查项1"));

  // The same page again leaves the selection alone; a page button goes to its page.
  area.paging.select_result_row(4);
  area.paging.go_to_page(1);
  EXPECT_EQ(area.table->currentRow(), 4);
  EXPECT_EQ(area.paging.current_row_index(), 4);
  // The buttons are fetched again for each click, because a page change can replace them and a
  // kept pointer would go stale. Index 2 is the button of page 2.
  QTest::mouseClick(area.paging.page_buttons()[2], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(area.paging.current_page(), 2);
  QTest::mouseClick(area.paging.page_buttons().front(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(area.paging.current_page(), 1);
  EXPECT_EQ(area.paging.page_buttons().size(), 4u);
  // The page size is said, not offered as a button that does nothing.
  for (QPushButton* button : area.paging.pagination_bar()->findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(&area.window)) continue;  // a replaced page button on its way out
    const auto pages = area.paging.page_buttons();
    EXPECT_NE(std::find(pages.begin(), pages.end(), button), pages.end()) << button->text().toStdString();
  }
  QStringList bar_texts;
  for (QLabel* label : area.paging.pagination_bar()->findChildren<QLabel*>()) bar_texts << label->text();
  EXPECT_TRUE(bar_texts.contains(qs("10 条/页")));
}

// Paging with the keyboard or the mouse keeps the focus in the bar: on the same arrow while it
// can go on, else on the current page; it never jumps to the next control of the window.
TEST_F(ResultTableTest, PagingKeepsTheFocusInTheBar) {
  Area area;
  // A focusable control outside the bar gives the focus somewhere to go when the pressed button is
  // disabled or replaced, so a leak would be noticed.
  auto* after = new QPushButton(qs("帮助"), &area.window);
  area.window.layout()->addWidget(after);
  area.window.show();
  area.window.activateWindow();
  // The focus checks need an active window; without one focusWidget() gives null and each step
  // would fail.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&area.window));
  area.show_rows(numbered_rows(25));
  const auto in_bar = [&] {
    QWidget* focused = QApplication::focusWidget();
    // The cast relies on push buttons being what takes the focus within the bar. A focusable
    // widget of another type there would need its own branch.
    return focused && area.paging.pagination_bar()->isAncestorOf(focused) ? static_cast<QPushButton*>(focused)->text()
                                                                         : QStringLiteral("outside");
  };
  struct Step {
    const char* press;
    int page;
    const char* focused;
  };
  // 25 rows make three pages. The second press on the forward arrow reaches page 3 and disables
  // the arrow, so the focus passes to button 3; the last press on the back arrow ends on button 1
  // in the same way. Each step starts from the page reached before it, so the steps cannot be
  // reordered freely.
  const Step steps[] = {{"›", 2, "›"}, {"›", 3, "3"}, {"1", 1, "1"}, {"3", 3, "3"}, {"‹", 2, "‹"}, {"‹", 1, "1"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.press);
    QPushButton* pressed = nullptr;
    for (QPushButton* button : area.paging.page_buttons())
      if (button->text() == qs(step.press)) pressed = button;
    ASSERT_NE(pressed, nullptr);
    pressed->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), pressed);
    QTest::keyClick(pressed, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(area.paging.current_page(), step.page);
    EXPECT_EQ(in_bar(), qs(step.focused));
    EXPECT_FALSE(after->hasFocus());
  }
}

TEST_F(ResultTableTest, WalkingThroughTheFindingsOfARow) {
  Area area;
  area.window.show();
  std::vector<Value> rows{row(1, "无明细", "通过"),
                          row(2, "正文字体", "不符合",
                              {finding(1, "不符合", "第一处"), finding(2, "不符合", "第二处"), finding(3, "不符合", "第三处")})};
  // Takes out the key that row() sets, so this covers a row with no findings list at all rather
  // than an empty one.
  rows[0].erase("_details");
  area.show_rows(rows);

  // A row without findings is its own single finding.
  EXPECT_EQ(area.paging.findings().size(), 1u);
  EXPECT_EQ(area.panel->value_text("检查项"), qs("无明细"));
  EXPECT_EQ(area.panel->position_text(), qs("1/1"));
  EXPECT_FALSE(area.panel->previous_button()->isEnabled());
  EXPECT_FALSE(area.panel->next_button()->isEnabled());

  // A click on a row shows its details; the arrows wrap around.
  const QRect second = area.table->visualRect(area.table->model()->index(1, 0));
  // Item views receive mouse events on their viewport, and visualRect() is in viewport
  // coordinates, so the click goes there and not to the table itself.
  QTest::mouseClick(area.table->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(area.panel->position_text(), qs("1/3"));
  EXPECT_EQ(area.panel->value_text("文字摘录"), qs("第一处"));
  EXPECT_TRUE(area.panel->next_button()->isEnabled());
  struct Step {
    QPushButton* button;
    const char* position;
    const char* excerpt;
  };
  // From 1/3 one step back wraps to 3/3, and one step forward from there wraps to 1/3. The walk
  // ends on the first finding, on which the checks after the loop depend: its page is 1 + 2 = 3
  // and its excerpt is the one copied.
  const Step steps[] = {{area.panel->previous_button(), "3/3", "第三处"},
                        {area.panel->next_button(), "1/3", "第一处"},
                        {area.panel->next_button(), "2/3", "第二处"},
                        {area.panel->next_button(), "3/3", "第三处"},
                        {area.panel->next_button(), "1/3", "第一处"}};
  for (const Step& s : steps) {
    QTest::mouseClick(s.button, Qt::LeftButton);
    EXPECT_EQ(area.panel->position_text(), qs(s.position));
    EXPECT_EQ(area.panel->value_text("文字摘录"), qs(s.excerpt));
  }
  EXPECT_EQ(area.panel->value_text("发现位置"), qs("第3页"));
  EXPECT_EQ(area.panel->value_text("实际情况"), qs("字体为黑体"));

  // The copy button puts the excerpt on show on the clipboard.
  QTest::mouseClick(area.panel->copy_button(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), qs("第一处"));

  area.paging.empty_detail();
  EXPECT_TRUE(area.paging.findings().empty());
  QTest::mouseClick(area.panel->next_button(), Qt::LeftButton);  // disabled: nothing happens
  // The direct call bypasses the disabled button, so the paging object itself has to cope with an
  // empty list, where there is no count to wrap around.
  area.paging.show_next_finding();
  EXPECT_EQ(area.panel->position_text(), qs("—"));
}

TEST_F(ResultTableTest, DetailPanelFieldsExcerptAndThumbnails) {
  TempDir dir;
  const auto docx = DocxBuilder()
                        .raw("word/media/image1.png", png_bytes(solid(1000, 500, QColor(22, 62, 152))))
                        .raw("word/media/image2.png", png_bytes(solid(100, 50, QColor(239, 68, 68))))
                        .raw("word/media/broken.png", "\x89PNG broken")
                        .write(dir / "evidence.docx");
  // Six entries yield two thumbnails. The first counts although its path uses backslashes. A file
  // that does not decode, a value that is no object, a record without a package part and a part
  // that is no picture drop out without an error.
  const Value two_pictures = Value::array({Value{{"package_part", "word\\media\\image1.png"}, {"source_part", "word/document.xml"}},
                                           Value{{"package_part", "word/media/broken.png"}},
                                           Value("not a record"),
                                           Value{{"source_part", "word/document.xml"}},
                                           Value{{"package_part", "word/document.xml"}},
                                           Value{{"package_part", "word/media/image2.png"}}});
  rt::DetailPanel panel;
  panel.resize(380, 720);
  panel.show();

  struct Case {
    const char* name;
    Value record;
    bool excerpt_box;
    const char* title;
    int thumbnails;
  };
  // The title follows the presence of evidence, not the number of thumbnails: evidence given as a
  // plain string puts pictures in the title yet yields none. A dash counts as no excerpt, and so
  // does text made of blanks, including the ideographic space.
  Case cases[] = {
      {"text only", finding(1, "不符合", "正文摘录"), true, "文字摘要", 0},
      {"text and images", finding(1, "需人工确认", "正文摘录", two_pictures), true, "文字摘要 / 图片缩略图", 2},
      {"images only", finding(1, "通过", "—", two_pictures), false, "图片缩略图", 2},
      {"blank text", finding(1, "通过", " \u3000 "), false, "文字摘要", 0},
      {"evidence no list", finding(1, "通过", "", Value("word/media/image1.png")), false, "图片缩略图", 0},
  };
  panel.set_preview_source(docx);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel.set_record(c.record);
    QApplication::processEvents();
    EXPECT_EQ(!panel.excerpt_box()->isHidden(), c.excerpt_box);
    EXPECT_EQ(panel.excerpt_title(), qs(c.title));
    EXPECT_EQ(panel.thumbnail_count(), c.thumbnails);
    EXPECT_EQ(!panel.preview_section()->isHidden(), c.thumbnails > 0);
  }

  // Two thumbnails: the first at 220 x 110 shown within 124 x 74, and stepping wraps around.
  panel.set_record(finding(2, "不符合", "有图的摘录", two_pictures));
  EXPECT_EQ(panel.preview_meta()->text(), qs("图片缩略图 1 / 2"));
  // Both pictures are twice as wide as high, so the width limit of 124 decides and gives a height
  // of 62; filling the height of 74 would take 148 px of width. The second picture is only 100 by
  // 50 and is enlarged to the same size.
  EXPECT_EQ(panel.preview_label()->pixmap().size(), QSize(124, 62));
  EXPECT_TRUE(panel.preview_next_button()->isEnabled());
  save_screenshot(&panel, QStringLiteral("detail_with_thumbnails"));
  QTest::mouseClick(panel.preview_previous_button(), Qt::LeftButton);
  EXPECT_EQ(panel.preview_meta()->text(), qs("图片缩略图 2 / 2"));
  EXPECT_EQ(panel.preview_label()->pixmap().size(), QSize(124, 62));  // scaled to fit, both ways
  QTest::mouseClick(panel.preview_next_button(), Qt::LeftButton);
  EXPECT_EQ(panel.thumbnail_index(), 0);

  // One thumbnail: its buttons are off. Without a preview source nothing is read.
  panel.set_record(finding(1, "不符合", "x", Value::array({Value{{"package_part", "word/media/image2.png"}}})));
  EXPECT_EQ(panel.preview_meta()->text(), qs("图片缩略图 1 / 1"));
  EXPECT_FALSE(panel.preview_next_button()->isEnabled());
  // An empty path counts as no source. The same evidence then gives no thumbnails, while the title
  // still mentions pictures because the record names them.
  panel.set_preview_source(std::filesystem::path());
  EXPECT_FALSE(panel.preview_source().has_value());
  panel.set_record(finding(1, "不符合", "x", two_pictures));
  EXPECT_EQ(panel.thumbnail_count(), 0);
  EXPECT_TRUE(panel.preview_section()->isHidden());
  EXPECT_EQ(panel.excerpt_title(), qs("文字摘要 / 图片缩略图"));

  // Missing fields show "—", empty ones nothing; markup stays text; the result has its colour.
  Value sparse{{"检查项", "<b>x</b>"}, {"实际情况", ""}, {"检查结果", "通过"}};
  panel.set_record(sparse);
  EXPECT_EQ(panel.value_text("检查项"), qs("<b>x</b>"));
  EXPECT_EQ(panel.value_label("检查项")->textFormat(), Qt::PlainText);
  EXPECT_EQ(panel.value_text("规则要求"), qs("—"));
  EXPECT_EQ(panel.value_text("实际情况"), QString());
  EXPECT_EQ(panel.value_text("文字摘录"), qs("—"));
  EXPECT_TRUE(panel.excerpt_box()->isHidden());
  // The icon beside the result says what its colour says: no cross for a pass.
  struct ColourCase {
    const char* result;
    const char* colour;
    const char* icon;
  };
  for (const ColourCase& c : {ColourCase{"不符合", "#EF4444", "circle-xmark"}, ColourCase{"通过", "#16A36A", "circle-check"},
                              ColourCase{"需人工确认", "#F59E0B", "triangle-exclamation"},
                              ColourCase{"检查未完成", "#F59E0B", "triangle-exclamation"},
                              ColourCase{"不符合", "#EF4444", "circle-xmark"}}) {
    // The failure case stands first and last, so the final round shows that colour and icon change
    // back after other results.
    panel.set_record(Value{{"检查结果", c.result}});
    EXPECT_TRUE(panel.value_label("检查结果")->styleSheet().contains(qs(c.colour))) << c.result;
    EXPECT_EQ(panel.result_icon_name(), qs(c.icon)) << c.result;
    const QImage drawn = panel.result_icon()->pixmap().toImage();
    // Both images are brought to one pixel format first, since QImage treats images of different
    // formats as unequal.
    const QImage expected = tessaly::icons::icon(qs(c.icon), qs(c.colour)).pixmap(16, 16).toImage();
    EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32)) << c.result;
  }
  // A record without a result gets the colour of a needed confirmation but a question mark, which
  // keeps the two apart.
  panel.set_record(Value::object());
  EXPECT_TRUE(panel.value_label("检查结果")->styleSheet().contains(qs("#F59E0B")));
  EXPECT_EQ(panel.result_icon_name(), qs("circle-question"));

  // Navigation: the badge, and callbacks replaced by the next binding.
  int previous = 0, next = 0;
  panel.set_navigation(5, 1, [&] { ++previous; }, [&] { ++next; });
  EXPECT_EQ(panel.position_text(), qs("2/5"));
  // The index counts from zero, so index 1 of 5 reads 2/5. After this second binding one click on
  // each arrow has to give exactly 10; 11 would mean that the first callback is still connected.
  panel.set_navigation(5, 4, [&] { previous += 10; }, [&] { next += 10; });
  QTest::mouseClick(panel.previous_button(), Qt::LeftButton);
  QTest::mouseClick(panel.next_button(), Qt::LeftButton);
  EXPECT_EQ(previous, 10);
  EXPECT_EQ(next, 10);
  // A negative count shows the dash and turns the forward arrow off, and empty callbacks are
  // accepted with it.
  panel.set_navigation(-1, 0, {}, {});
  EXPECT_EQ(panel.position_text(), qs("—"));
  EXPECT_FALSE(panel.next_button()->isEnabled());
}

TEST_F(ResultTableTest, ScreenshotOfTheResultArea) {
  Area area;
  TempDir dir;
  QImage image(600, 300, QImage::Format_RGB32);
  image.fill(QColor(232, 240, 255));
  for (int y = 60; y < 240; ++y)
    for (int x = 100; x < 500; ++x) image.setPixelColor(x, y, QColor(22, 62, 152));
  const auto docx = DocxBuilder().raw("word/media/image1.png", png_bytes(image)).write(dir / "sample.docx");
  area.panel->set_preview_source(docx);
  const Value evidence = Value::array({Value{{"package_part", "word/media/image1.png"}}});

  std::vector<Value> rows{
      row(1, "页面设置", "通过"),
      row(2, "正文字体字号", "不符合",
          {finding(1, "不符合", "本项目拟投入的施工机械设备均为自有设备，并按进度计划分批进场。", evidence),
           finding(2, "不符合", "第二处摘录")}),
      row(3, "标识信息检查：公司名称、人名、地名与联系方式", "需人工确认"),
      row(4, "<b>x</b>", "检查未完成"),
  };
  // This replaces only the text of the table row. The findings keep their own excerpts, so the
  // table and the panel show different texts for the same row.
  rows[1]["文字摘录"] = "本项目拟投入的施工机械设备均为自有设备，并按进度计划分批进场，确保工程按期完成。另附设备清单。";
  rows[2]["规则要求"] = "技术标中不得出现投标人名称、人员姓名、\n联系电话等可识别投标人身份的信息";
  // Rows 5 to 12 bring the total to twelve and with it a second page. Numbers divisible by three,
  // here 6, 9 and 12, become failures.
  for (int i = 5; i <= 12; ++i) rows.push_back(row(i, ("检查项" + std::to_string(i)).c_str(), i % 3 ? "通过" : "不符合"));
  area.show_rows(rows);
  area.window.show();
  // Index 1 is the row with findings, and the first of them carries the picture, hence the one
  // thumbnail expected.
  area.paging.select_result_row(1);
  QApplication::processEvents();
  EXPECT_EQ(area.panel->thumbnail_count(), 1);
  save_screenshot(&area.window, QStringLiteral("result_area_sample_rows"));
}
