/*
 * Feeds hand-built comparison results to the duplicate result page and reads its widgets back.
 * Builders at the top make positions, matches, pairs and task results with fixed defaults, so a
 * test spells out mainly the values it turns on. Data enters through `set_result`, which orders
 * the pairs, selects the first row and opens a group that has evidence; clicks, `step`,
 * `select_group` and `show_tab` then move the view. Helpers for widths, names and markup are also
 * called directly. Later tests cover the page for repeats within one file, the low layout inside
 * the selection page and a real run of the similarity service.
 */
#include "ui_qt/pages/duplicate_result_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QSplitterHandle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include "engine/similarity/duplicate_service.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/duplicate_internal_page.h"
#include "ui_qt/pages/duplicate_progress_page.h"
#include "ui_qt/pages/duplicate_selection_page.h"

namespace tessaly {
namespace {

namespace dm = duplicate_models;
using duplicate_internal_page::DuplicateInternalPage;
using duplicate_result_page::DuplicateResultPage;

// `std::nullopt` for the page stands for a page number that was not obtained, which the page
// spells out after the label; the default is page 1.
dm::DocumentPosition position(const std::string& label, std::optional<long long> page = 1) {
  return dm::DocumentPosition({.source_part = "word/document.xml", .anchor = "paragraph:1", .label = label,
                               .page_number = page});
}

// The type decides the rest: `exact` gets grade A and similarity 1.0, anything else grade B and
// 0.9. The two sides have different paragraph labels, so a mix-up of A and B shows.
dm::TextMatch text_match(const std::string& a, const std::string& b, const std::string& type = "exact",
                         std::vector<dm::DifferenceSpan> spans = {}) {
  return dm::TextMatch({.match_type = type, .grade = type == "exact" ? "A" : "B", .a_position = position("正文第1段"),
                        .b_position = position("正文第2段"), .a_text = a, .b_text = b,
                        .similarity = type == "exact" ? 1.0 : 0.9, .matched_characters = 20,
                        .differences = std::move(spans)});
}

// `name` decides the evidence group and whether the value may be shown; `label` is only the
// wording.
dm::MetadataMatch property(const std::string& name, const std::string& label, const std::string& value) {
  return dm::MetadataMatch({.field_name = name, .field_label = label, .value = value});
}

// Side B has no page number, so asset tests also cover that wording. Empty image bytes leave the
// text preview to be shown.
dm::AssetMatch asset(const std::string& type, const std::string& a_preview, const std::string& b_preview,
                     dm::Bytes a_image = {}, dm::Bytes b_image = {}) {
  return dm::AssetMatch({.asset_type = type, .match_type = "exact", .grade = "A", .a_position = position("表格1"),
                         .b_position = position("表格2", std::nullopt), .similarity = 1.0, .a_preview = a_preview,
                         .b_preview = b_preview, .a_preview_image = std::move(a_image),
                         .b_preview_image = std::move(b_image)});
}

// Leaving `filtered` out means that no common template was taken into account. Image and table
// matches stay empty here; tests that need them add them with `replaced`.
dm::PairComparison pair(const std::string& a, const std::string& b, std::vector<dm::TextMatch> texts = {},
                        std::vector<dm::MetadataMatch> properties = {}, double similarity = 0.5,
                        std::optional<double> filtered = std::nullopt) {
  return dm::PairComparison({.pair_id = a + "|" + b, .a_name = a, .b_name = b,
                             .metrics = dm::PairMetrics({.content_similarity = similarity,
                                                         .template_filtered_similarity = filtered}),
                             .text_matches = std::move(texts), .metadata_matches = std::move(properties)});
}

dm::DuplicateTaskResult result(std::vector<dm::PairComparison> pairs, std::vector<dm::InternalDuplicateResult> internals = {}) {
  return dm::DuplicateTaskResult({.pair_results = std::move(pairs), .internal_results = std::move(internals)});
}

// Numbers the paragraphs from 0, so a test can tell from the text which item is on show.
std::vector<dm::TextMatch> texts(int count) {
  std::vector<dm::TextMatch> out;
  for (int i = 0; i < count; ++i) out.push_back(text_match("相同段落" + std::to_string(i), "相同段落" + std::to_string(i)));
  return out;
}

// Reads the first cell of the rows in the order shown, which makes the sorting visible.
QStringList names(const DuplicateResultPage& view) {
  QStringList out;
  for (const auto& row : view.pair_rows()) out << row[0];
  return out;
}

// A missing group gives an empty string, which fails against an expected text such as `段落 0`.
QString button_text(const DuplicateResultPage& view, int row, const std::string& group) {
  for (const auto& [button, key] : view.strip_buttons(row)) {
    if (key == group) return button->text();
  }
  return {};
}

// The page has to be shown, since a child's `isVisible()` is false as long as its window is
// hidden.
struct Shown {
  DuplicateResultPage view;
  Shown() {
    view.resize(1100, 700);
    view.show();
  }
};

// The pairs that need a look come first, whatever their evidence count: by review level, then by
// similarity (highest first), then by the names.
TEST(DuplicateResultPage, PairsAreListedByReviewLevelThenSimilarityThenNames) {
  Shown shown;
  // The pairs go in out of order. 丙 and 丁 have the most evidence, three paragraphs, yet come last
  // with 0.05. The two pairs at 0.2 tie on level and similarity, so the names decide and `a.docx`
  // precedes `b.docx`.
  shown.view.set_result(result({pair("丙.docx", "丁.docx", texts(3), {}, 0.05), pair("b.docx", "c.docx", {}, {}, 0.2),
                                pair("a.docx", "z.docx", texts(1), {}, 0.5), pair("a.docx", "c.docx", texts(1), {}, 0.8),
                                pair("a.docx", "b.docx", {}, {}, 0.2)}));
  EXPECT_EQ(names(shown.view), (QStringList{"a.docx — c.docx", "a.docx — z.docx", "a.docx — b.docx", "b.docx — c.docx",
                                            "丙.docx — 丁.docx"}));
  const auto rows = shown.view.pair_rows();
  const QStringList levels{rows[0][3], rows[1][3], rows[2][3], rows[3][3], rows[4][3]};
  EXPECT_EQ(levels, (QStringList{"需重点复核", "需重点复核", "建议复核", "建议复核", "未见明显重复"}));
  EXPECT_EQ(rows[0][1], QStringLiteral("80.0%"));
  EXPECT_EQ(shown.view.pair_table->horizontalHeaderItem(1)->text(), QStringLiteral("内容相似度"));
  EXPECT_EQ(shown.view.highest_label->text(), QStringLiteral("最高相似"));
  EXPECT_EQ(rows[0][2], QString());
  // The first row, the pair that matters most, is selected.
  EXPECT_EQ(shown.view.pair_table->currentRow(), 0);
  EXPECT_EQ(shown.view.evidence_title->text(), QStringLiteral("段落证据 1 / 1"));
  EXPECT_EQ(shown.view.empty_label->isVisible(), false);
  testing::save_screenshot(&shown.view, QStringLiteral("pairs_ordered"));
}

// With a common template the headline and the pairs' column show the one figure of the verdict,
// the one without the template's text, and say so; the plain figure is the cell's tip.
TEST(DuplicateResultPage, HeadlineAndColumnShowTheFigureWithoutTheTemplateAndSaySo) {
  Shown shown;
  // The plain similarity is 0.9 and the one without the template 0.4, far enough apart that a
  // mix-up can't go unnoticed.
  shown.view.set_result(result({pair("a.docx", "b.docx", texts(1), {}, 0.9, 0.4)}));
  EXPECT_EQ(shown.view.pair_rows()[0][1], QStringLiteral("40.0%"));
  EXPECT_EQ(shown.view.pair_table->item(0, 1)->toolTip(), QStringLiteral("未排除模板：90.0%"));
  EXPECT_EQ(shown.view.pair_table->horizontalHeaderItem(1)->text(), QStringLiteral("内容相似度（已排除模板）"));
  EXPECT_EQ(shown.view.highest_label->text(), QStringLiteral("最高相似（已排除模板）"));
  EXPECT_EQ(shown.view.highest_value->text(), QStringLiteral("40.0%"));
  // The expected count comes from an equal result's own method, so the test ties the label to the
  // model without fixing the threshold for an important pair.
  EXPECT_EQ(shown.view.important_value->text(), QStringLiteral("%1组").arg(result({pair("a.docx", "b.docx", texts(1), {}, 0.9, 0.4)}).important_review_count()));
}

TEST(DuplicateResultPage, PropertiesAndAuthorsFallInTheirGroups) {
  Shown shown;
  shown.view.set_result(result({pair("a.docx", "b.docx", {},
                                     {property("author", "作者", "张三"), property("company", "公司", "某某公司"),
                                      property("last_modified_by", "最后修改者", "李四")})}));
  // Three properties go in. Only `author` has a group of its own; the company and the last
  // modifier both count as metadata, which gives 2 and 1.
  EXPECT_EQ(button_text(shown.view, 0, "metadata"), QStringLiteral("属性 2"));
  EXPECT_EQ(button_text(shown.view, 0, "author"), QStringLiteral("作者 1"));
  EXPECT_EQ(button_text(shown.view, 0, "text"), QStringLiteral("段落 0"));
  // Without paragraph evidence the page opens a group that has some, and metadata goes before
  // author.
  EXPECT_EQ(shown.view.selected_group(), std::optional<std::string>("metadata"));
  EXPECT_EQ(shown.view.evidence_title->text(), QStringLiteral("属性证据 1 / 2"));
  // The author came first in the input but is left out of this group, so the company is its first
  // item.
  EXPECT_EQ(shown.view.position_labels[0]->text(), QStringLiteral("文档属性—公司"));
  EXPECT_EQ(shown.view.evidence_texts[1]->text(), QStringLiteral("某某公司"));
  for (const auto& [button, key] : shown.view.strip_buttons(0)) {
    // Groups without evidence stay in the strip with a count of 0 but can't be clicked.
    EXPECT_EQ(button->isEnabled(), key == "metadata" || key == "author") << key;
    EXPECT_EQ(button->property("selected").toBool(), key == "metadata") << key;
  }
  // A click on the author button shows the author and moves the selected look.
  QPushButton* author = nullptr;
  for (const auto& [button, key] : shown.view.strip_buttons(0)) {
    if (key == "author") author = button;
  }
  QTest::mouseClick(author, Qt::LeftButton);
  // Reads the same button object that was clicked, so choosing a group must restyle the strip and
  // not rebuild it.
  EXPECT_TRUE(author->property("selected").toBool());
  EXPECT_EQ(shown.view.evidence_title->text(), QStringLiteral("作者证据 1 / 1"));
  EXPECT_EQ(shown.view.evidence_texts[0]->text(), QStringLiteral("张三"));
  testing::save_screenshot(&shown.view, QStringLiteral("author_group"));
}

TEST(DuplicateResultPage, CustomPropertyNeverShowsItsValue) {
  Shown shown;
  // The `custom:` prefix marks a property whose value must stay out of the page: both the name
  // after the prefix and the value give way to general wording.
  shown.view.set_result(result({pair("a.docx", "b.docx", {}, {property("custom:投标编号", "投标编号", "SECRET-42")})}));
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(shown.view.position_labels[static_cast<std::size_t>(side)]->text(), QStringLiteral("文档属性—自定义文档属性"));
    EXPECT_EQ(shown.view.evidence_texts[static_cast<std::size_t>(side)]->text(), QStringLiteral("自定义文档属性值相同"));
  }
  // Goes through the page's labels and not just the two evidence texts, so the value can't turn up
  // in a heading or a position either.
  for (QLabel* label : shown.view.findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("SECRET")) << label->objectName().toStdString();
}

TEST(DuplicateResultPage, SteppingWrapsBothWays) {
  Shown shown;
  shown.view.set_result(result({pair("a.docx", "b.docx", texts(3))}));
  const auto title = [&] { return shown.view.evidence_title->text(); };
  EXPECT_EQ(title(), QStringLiteral("段落证据 1 / 3"));
  // Three steps over three items go 1, 2, 3 and back to 1; the step back from 1 then lands on 3.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(shown.view.next_button, Qt::LeftButton);
  EXPECT_EQ(title(), QStringLiteral("段落证据 1 / 3"));
  QTest::mouseClick(shown.view.previous_button, Qt::LeftButton);
  EXPECT_EQ(title(), QStringLiteral("段落证据 3 / 3"));
  // The third item carries the number 2, as the builder counts from 0.
  EXPECT_EQ(shown.view.evidence_texts[0]->text(), QStringLiteral("相同段落2"));
  // Without visible evidence the step buttons do nothing.
  shown.view.set_result(result({pair("a.docx", "b.docx")}));
  // With a total of 0 there is nothing to wrap around, so the click must leave the placeholders
  // alone.
  QTest::mouseClick(shown.view.next_button, Qt::LeftButton);
  EXPECT_EQ(title(), QStringLiteral("重复证据 0 / 0"));
  EXPECT_EQ(shown.view.evidence_texts[0]->text(), QStringLiteral("—"));
}

// Evidence shared with the common template stays listed and says so in its title.
TEST(DuplicateResultPage, TemplateEvidenceIsMarkedAsSuch) {
  Shown shown;
  // `replaced` hands the fields to the lambda and returns a changed value, which is how these
  // tests set what the builders don't offer.
  auto stock = text_match("模板中的固定表述", "模板中的固定表述", "rare_fragment")
                   .replaced([](dm::TextMatch::Fields& f) { f.template_common = true; });
  shown.view.set_result(result({pair("a.docx", "b.docx", {stock, text_match("自有段落", "自有段落")})}));
  const auto title = [&] { return shown.view.evidence_title->text(); };
  EXPECT_EQ(title(), QStringLiteral("段落证据 1 / 2（公共模板内容）"));
  testing::save_screenshot(&shown.view, QStringLiteral("template_evidence"));
  QTest::mouseClick(shown.view.next_button, Qt::LeftButton);
  // The note belongs to the item and not to the group, so it goes away on the step to the pair's
  // own paragraph.
  EXPECT_EQ(title(), QStringLiteral("段落证据 2 / 2"));
}

TEST(DuplicateResultPage, PositionDisplayOfSeveralPlaces) {
  // With several places the text begins with the side and the count, and each place has its own
  // page or the note that it has none.
  const auto several = duplicate_result_page::position_display({position("正文第3段", 2), position("正文第9段", std::nullopt)},
                                                              position("正文第3段", 2), 'A');
  EXPECT_EQ(several, QStringLiteral("本组A侧2处：第2页 · 正文第3段；正文第9段（未取得页码）"));
  // An empty list falls back to the single position, without side or count.
  EXPECT_EQ(duplicate_result_page::position_display({}, position("正文第3段", std::nullopt), 'B'),
            QStringLiteral("正文第3段（未取得页码）"));

  Shown shown;
  auto match = text_match("共同段落", "共同段落").replaced([](dm::TextMatchFields& f) {
    f.a_positions = {position("正文第3段", 2), position("正文第9段", 4)};
  });
  // Only side A was given a list, so side B still shows its single position in the short form.
  shown.view.set_result(result({pair("a.docx", "b.docx", {match})}));
  EXPECT_EQ(shown.view.position_labels[0]->text(), QStringLiteral("本组A侧2处：第2页 · 正文第3段；第4页 · 正文第9段"));
  EXPECT_EQ(shown.view.position_labels[1]->text(), QStringLiteral("第1页 · 正文第2段"));
}

TEST(DuplicateResultPage, DifferenceMarkup) {
  // The equal part holds each character that needs escaping plus a line break, so an error in the
  // escaping shows in the exact comparison below.
  const dm::DifferenceSpan equal({.operation = "equal", .a_text = "a<b & \"c\"\n", .b_text = "a<b & \"c\"\n"});
  const dm::DifferenceSpan changed({.operation = "replace", .a_text = "旧", .b_text = "新'"});
  const dm::DifferenceSpan inserted({.operation = "insert", .a_text = "", .b_text = "加"});
  const auto match = text_match("a<b & \"c\"\n旧", "a<b & \"c\"\n新'加", "near", {equal, changed, inserted});
  const QString yellow = QStringLiteral("<span style=\"background-color:#FFF1A8;color:#273246;\">");
  const QString red = QStringLiteral("<span style=\"background-color:#FFE1E1;color:#D83A3A;font-weight:600;\">");
  // Equal text is yellow and changed text red. Text is escaped before it is wrapped, and a line
  // break becomes `<br>`. The inserted span is empty on side A and leaves no span there, while
  // side B gets a red one for it.
  EXPECT_EQ(duplicate_result_page::difference_markup(match, 'A'),
            yellow + "a&lt;b &amp; &quot;c&quot;<br></span>" + red + "旧</span>");
  EXPECT_EQ(duplicate_result_page::difference_markup(match, 'B'),
            yellow + "a&lt;b &amp; &quot;c&quot;<br></span>" + red + "新&#x27;</span>" + red + "加</span>");

  Shown shown;
  shown.view.set_result(result({pair("a.docx", "b.docx", {match, text_match("x<y>", "x<y>", "near")})}));
  // Only the generated markup is shown as rich text.
  EXPECT_EQ(shown.view.evidence_texts[0]->textFormat(), Qt::RichText);
  testing::save_screenshot(&shown.view, QStringLiteral("near_markup"));
  // A near match without spans, with an angle bracket, shows its text literally.
  QTest::mouseClick(shown.view.next_button, Qt::LeftButton);
  EXPECT_EQ(shown.view.evidence_texts[0]->textFormat(), Qt::PlainText);
  EXPECT_EQ(shown.view.evidence_texts[0]->text(), QStringLiteral("x<y>"));
}

TEST(DuplicateResultPage, ObjectEvidenceShowsPreviewsAndFallbacks) {
  QImage picture(400, 100, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  // A real PNG made in memory for one side; the three bytes for the other can't be decoded as an
  // image.
  const dm::Bytes good(png.begin(), png.end());
  const dm::Bytes broken{'n', 'o', 't'};
  // Side B of the image has neither a readable picture nor a text preview, so only the last
  // fallback is left. The table holds tags in its preview to show that they stay literal.
  auto with_images = pair("a.docx", "b.docx").replaced([&](dm::PairComparisonFields& f) {
    f.image_matches = {asset("image", "图片1", "", good, broken)};
    f.table_matches = {asset("table", "<b>表</b>", "表")};
  });
  Shown shown;
  shown.view.set_result(result({with_images}));
  EXPECT_EQ(shown.view.selected_group(), std::optional<std::string>("image"));
  // `isVisibleTo` asks whether the label is hidden within the page, whatever the state of the
  // window itself.
  ASSERT_TRUE(shown.view.evidence_images[0]->isVisibleTo(&shown.view));
  const QSize shown_size = shown.view.evidence_images[0]->pixmap().size();
  // The 400 by 100 picture is scaled by 0.8 to the width of 320, keeping its proportions.
  EXPECT_EQ(shown_size, QSize(320, 80));
  EXPECT_FALSE(shown.view.evidence_images[1]->isVisibleTo(&shown.view));
  EXPECT_EQ(shown.view.evidence_texts[1]->text(), QStringLiteral("对象预览不可用"));
  EXPECT_EQ(shown.view.position_labels[1]->text(), QStringLiteral("表格2（未取得页码）"));
  testing::save_screenshot(&shown.view, QStringLiteral("image_evidence"));
  // Tables have no group of their own in the strip and are found under `other`.
  shown.view.select_group("other");
  EXPECT_EQ(shown.view.evidence_title->text(), QStringLiteral("其他证据 1 / 1"));
  EXPECT_EQ(shown.view.evidence_texts[0]->textFormat(), Qt::PlainText);
  EXPECT_EQ(shown.view.evidence_texts[0]->text(), QStringLiteral("<b>表</b>"));
  // The picture of the group shown before must not stay behind next to a text preview.
  EXPECT_FALSE(shown.view.evidence_images[0]->isVisibleTo(&shown.view));
}

TEST(DuplicateResultPage, ColumnWidthsFollowTheViewport) {
  struct Case {
    int viewport;
    duplicate_result_page::ColumnWidths widths;
  };
  // Above the minimums the widths add up to the room: 413 + 130 + 310 + 145 = 998 for a viewport
  // of 1000. At 732 the room of 730 is exactly the sum of the minimums 260, 110, 230 and 130. At
  // 300 the columns stop at their least widths, 430 in all, although only 298 is there.
  for (const Case& c : {Case{1000, {413, 130, 310, 145}}, Case{802, {296, 116, 254, 134}},
                        Case{732, {260, 110, 230, 130}},
                        // Below the minimums (a narrow window) the columns shrink towards their least widths.
                        Case{500, {137, 79, 183, 99}}, Case{300, {100, 70, 170, 90}}}) {
    // The viewport's width less 2 is the room that the columns share, as in the live table further
    // down.
    EXPECT_EQ(duplicate_result_page::fitted_widths(c.viewport - 2), c.widths) << c.viewport;
  }
  // After a user resize: free room goes to column 0 (column 2 when 0 was resized); an excess is
  // taken from the other columns first.
  using W = duplicate_result_page::ColumnWidths;
  // The first case sums to 985, so 15 goes to column 0. The second sums to 885 and column 0 was
  // the one resized, so 115 goes to column 2 and the user's width stays.
  EXPECT_EQ(duplicate_result_page::fitted_widths_after_resize(W{400, 130, 310, 145}, 1, 1000), (W{415, 130, 310, 145}));
  EXPECT_EQ(duplicate_result_page::fitted_widths_after_resize(W{300, 130, 310, 145}, 0, 1000), (W{300, 130, 425, 145}));
  // The sum of 1145 is 145 too much, just what the other columns can give down to their minimums:
  // 110, 20 and 15. With 700 the excess is 345, so the resized column itself has to give up the
  // remaining 200 and ends at 500 too.
  EXPECT_EQ(duplicate_result_page::fitted_widths_after_resize(W{370, 130, 500, 145}, 2, 1000), (W{260, 110, 500, 130}));
  EXPECT_EQ(duplicate_result_page::fitted_widths_after_resize(W{370, 130, 700, 145}, 2, 1000), (W{260, 110, 500, 130}));

  // The live table: its viewport's width decides, and a user's drag is answered at once.
  Shown shown;
  shown.view.set_result(result({pair("a.docx", "b.docx", texts(1))}));
  // The table fits its columns on the event loop, so it needs a moment before the widths are read.
  QTest::qWait(10);
  QTableWidget* table = shown.view.pair_table;
  const int room = table->viewport()->width() - 2;
  const auto expected = duplicate_result_page::fitted_widths(room);
  for (int column = 0; column < 4; ++column) EXPECT_EQ(table->columnWidth(column), expected[static_cast<std::size_t>(column)]);
  table->horizontalHeader()->resizeSection(3, 400);  // as a drag does: the signal is not blocked
  int total = 0;
  for (int column = 0; column < 4; ++column) total += table->columnWidth(column);
  // The columns fill the room exactly after the drag, which leaves neither a gap nor a horizontal
  // scroll.
  EXPECT_EQ(total, room);
  // The other three can shrink to 260, 110 and 230. Only what still exceeds the room is taken from
  // the dragged column: a room of 998 would leave it 398.
  EXPECT_EQ(table->columnWidth(3), 400 - std::max(0, 400 + 260 + 110 + 230 - room));
}

TEST(DuplicateResultPage, FailedPairAndHistoryResult) {
  Shown shown;
  // By name the failed pair would come first, so its place below shows that the review level and
  // the similarity count before the names.
  auto failed = pair("a.docx", "b.docx", {}, {}, 0.0).replaced([](dm::PairComparisonFields& f) { f.error = "读取失败"; });
  auto internal = dm::InternalDuplicateResult({.file_id = "1", .file_name = "a.docx"});
  shown.view.set_result(result({failed, pair("a.docx", "c.docx", {}, {}, 0.3)},
                               {internal, dm::InternalDuplicateResult({.file_id = "2", .file_name = "b.docx"})}));
  // The failed pair comes after the pair to review.
  EXPECT_EQ(shown.view.pair_rows()[0][3], QStringLiteral("建议复核"));
  EXPECT_EQ(shown.view.pair_rows()[1][3], QStringLiteral("处理失败"));
  // A failed pair still has a figure in its column; only the level tells that it was not compared.
  EXPECT_EQ(shown.view.pair_rows()[1][1], QStringLiteral("0.0%"));
  for (int row = 0; row < 2; ++row) {
    // Neither pair has evidence, so no group can be opened.
    for (const auto& [button, key] : shown.view.strip_buttons(row)) EXPECT_FALSE(button->isEnabled());
  }
  EXPECT_EQ(shown.view.evidence_title->text(), QStringLiteral("重复证据 0 / 0"));
  QTest::mouseClick(shown.view.internal_tab, Qt::LeftButton);
  EXPECT_EQ(shown.view.stack->currentIndex(), 1);
  // The active look hangs on the object name, which the switch swaps between the two tabs.
  EXPECT_EQ(shown.view.internal_tab->objectName(), QStringLiteral("duplicateActiveTab"));
  EXPECT_EQ(shown.view.pair_tab->objectName(), QStringLiteral("duplicateInactiveTab"));
  DuplicateInternalPage* inner = shown.view.internal_page;
  // Both files are empty of repeats; choosing each in turn shows that the message comes with
  // either one.
  for (int index = 0; index < 2; ++index) {
    inner->file_selector->setCurrentIndex(index);
    EXPECT_EQ(inner->summary_label->text(), QStringLiteral("0项"));
    EXPECT_EQ(inner->empty_label->text(), QStringLiteral("当前文件未发现达到固定阈值的内部重复。"));
    EXPECT_TRUE(inner->empty_label->isVisible());
    EXPECT_FALSE(inner->table->isVisible());
  }
  testing::save_screenshot(&shown.view, QStringLiteral("history_internal_tab"));
  // A new result keeps the tab; the pending look goes back to the pairs.
  shown.view.set_result(result({}));
  EXPECT_EQ(shown.view.stack->currentIndex(), 1);
  shown.view.show_tab(0);
  EXPECT_TRUE(shown.view.empty_label->isVisible());
  EXPECT_EQ(shown.view.empty_label->text(), QStringLiteral("未发现两两对比结果"));
  EXPECT_TRUE(shown.view.pair_rows().empty());
}

// The handle under the pair table is a short grip in its middle, not a bar across the page
// that reads as a scroll bar.
TEST(DuplicateResultPage, TheHandleUnderThePairsIsAGripNotABar) {
  Shown shown;
  shown.view.set_result(result({pair("a.docx", "b.docx", texts(2), {}, 0.95)}));
  // Lets the layout settle first, so that the handle has its final size when it is grabbed.
  QApplication::processEvents();
  // Handle 1 lies between the first two parts; a splitter's handle 0 is hidden.
  QSplitterHandle* handle = shown.view.splitter->handle(1);
  ASSERT_NE(handle, nullptr);
  const QImage drawn = handle->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const int middle = drawn.height() / 2;
  // A pixel counts as drawn when it is not transparent and differs from the one near the top left
  // corner, which stands for the background.
  const auto inked = [&](int x) { return qAlpha(drawn.pixel(x, middle)) > 0 && drawn.pixel(x, middle) != drawn.pixel(1, 0); };
  EXPECT_TRUE(inked(drawn.width() / 2));
  // The points at a tenth, a quarter and their mirror images must be bare, so the grip can't reach
  // beyond the middle half.
  for (int x : {drawn.width() / 10, drawn.width() / 4, drawn.width() * 3 / 4, drawn.width() * 9 / 10})
    EXPECT_FALSE(inked(x)) << x << " of " << drawn.width();
  for (const QSize size : {QSize(680, 560), QSize(1920, 1080)}) {
    shown.view.resize(size);
    QApplication::processEvents();
    testing::save_screenshot(&shown.view, QStringLiteral("pair_grip_%1x%2").arg(size.width()).arg(size.height()));
  }
}

TEST(DuplicateResultPage, PendingLook) {
  for (const bool checking : {false, true}) {
    Shown shown;
    // A full result is put in first, so the pending look has to clear real content and not just
    // leave an empty page empty.
    shown.view.set_result(result({pair("a.docx", "b.docx", texts(2), {}, 0.95)}));
    // Starting from the other tab shows that the pending look itself brings the pairs back to the
    // front.
    shown.view.show_tab(1);
    shown.view.show_pending_state(checking);
    EXPECT_TRUE(shown.view.pair_rows().empty());
    EXPECT_EQ(shown.view.pair_table->rowCount(), 0);
    EXPECT_EQ(shown.view.stack->currentIndex(), 0);
    EXPECT_EQ(shown.view.empty_label->text(), checking ? QStringLiteral("正在检查，完成后在此显示两两对比结果")
                                                       : QStringLiteral("尚未开始检查，完成后在此显示两两对比结果"));
    EXPECT_EQ(shown.view.evidence_title->text(), QStringLiteral("重复证据（等待检查）"));
    EXPECT_EQ(shown.view.position_labels[1]->text(), QStringLiteral("等待检查"));
    EXPECT_EQ(shown.view.evidence_texts[0]->text(), QStringLiteral("完成检查后在此显示对应证据内容"));
    // No run measured anything yet: the figures are not given as 0.
    EXPECT_EQ(shown.view.highest_value->text(), QStringLiteral("—"));
    EXPECT_EQ(shown.view.important_value->text(), QStringLiteral("—"));
    EXPECT_EQ(shown.view.internal_page->summary_label->text(), QStringLiteral("等待检查"));
    EXPECT_EQ(shown.view.internal_page->empty_label->text(),
              checking ? QStringLiteral("正在检查，完成后在此显示文内重复结果") : QStringLiteral("尚未开始检查，完成后在此显示文内重复结果"));
    // The files of the earlier result must go as well, or the user could pick one while nothing
    // has been checked.
    EXPECT_EQ(shown.view.internal_page->file_selector->count(), 0);
    if (!checking) testing::save_screenshot(&shown.view, QStringLiteral("pending"));
  }
}

// The second place has no page number, so the place column shows both wordings in one cell.
dm::InternalDuplicateGroup group(const std::string& type, double similarity, const std::string& text) {
  return dm::InternalDuplicateGroup({.duplicate_type = type, .grade = "A", .representative_text = text,
                                     .positions = {position("正文第1段"), position("正文第8段", std::nullopt)},
                                     .similarity = similarity});
}

TEST(DuplicateInternalPage, GroupsAreListedExactThenNearThenContinuous) {
  DuplicateInternalPage view;
  view.resize(900, 400);
  view.show();
  // The last group has a type that the page has no wording for; the near one holds a tag in its
  // text.
  const auto first = dm::InternalDuplicateResult({.file_id = "1", .file_name = "甲.docx",
                                                  .exact_groups = {group("exact", 1.0, "完全一样一"), group("exact", 1.0, "完全一样二")},
                                                  .near_groups = {group("near", 0.8751, "差不多<i>")},
                                                  .continuous_groups = {group("other", 0.5, "其他")}});
  const auto second = dm::InternalDuplicateResult({.file_id = "2", .file_name = "乙.docx"});
  // Filling the selector must not count as a choice by the user, so the spy has to stay at 0 while
  // the result is set.
  QSignalSpy changes(view.file_selector, &QComboBox::currentIndexChanged);
  view.set_result(result({}, {first, second}));
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(view.file_selector->count(), 2);
  const auto rows = view.duplicate_rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (QStringList{"完全重复", "100.0%", "第1页 · 正文第1段；正文第8段（未取得页码）", "完全一样一"}));
  // 0.8751 is shown with one decimal as 87.5%, and the tag in the text stays literal.
  EXPECT_EQ(rows[2], (QStringList{"近似文字", "87.5%", "第1页 · 正文第1段；正文第8段（未取得页码）", "差不多<i>"}));
  // A type without wording of its own is shown as it is, so the row isn't lost.
  EXPECT_EQ(rows[3][0], QStringLiteral("other"));
  // The table's first column is a running number from 1, which `duplicate_rows()` leaves out; the
  // type therefore sits in table column 1.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(view.table->item(row, 0)->text(), QString::number(row + 1));
  EXPECT_EQ(view.table->item(2, 1)->text(), QStringLiteral("近似文字"));
  EXPECT_EQ(view.summary_label->text(), QStringLiteral("4项"));
  EXPECT_TRUE(view.table->isVisible());
  EXPECT_FALSE(view.empty_label->isVisible());
  testing::save_screenshot(&view, QStringLiteral("internal_groups"));
  // The user's choice of another file shows it.
  view.file_selector->setCurrentIndex(1);
  EXPECT_TRUE(view.duplicate_rows().empty());
  EXPECT_EQ(view.summary_label->text(), QStringLiteral("0项"));
  EXPECT_FALSE(view.table->isVisible());
  // An index beyond the two files shows an empty list.
  view.show_file(7);
  EXPECT_TRUE(view.duplicate_rows().empty());
}

// The result as the similarity page holds it: below the page's low height the page closes up so
// that its first view holds three whole pair rows, and above it the full layout returns as it was.
TEST(DuplicateResultPage, ALowPageClosesUpAroundThreeRowsAndOpensAgain) {
  using duplicate_selection_page::DuplicateSelectionPage;
  using duplicate_selection_page::LOW_PAGE_HEIGHT;
  // The application's sheet stands above the page's own, as in the window.
  QWidget host;
  host.setStyleSheet(theme::application_stylesheet());
  auto* host_layout = new QVBoxLayout(&host);
  host_layout->setContentsMargins(0, 0, 0, 0);
  // The host is the parent and deletes the page with its children when the test ends.
  auto& page = *new DuplicateSelectionPage({}, &host);
  host_layout->addWidget(&page);
  auto* progress = new duplicate_progress_page::DuplicateProgressPage({}, &page);
  auto* view = new DuplicateResultPage({}, {}, {}, &page);
  // Both views have to be attached before the result state is asked for below.
  page.attach_workflow_pages(progress, view);
  std::vector<dm::PairComparison> pairs;
  for (int i = 0; i < 10; ++i) {
    // Ten pairs with similarities from 0.3 to 0.75 give the table far more than the three rows it
    // has to show.
    pairs.push_back(pair("投标文件" + std::to_string(i) + ".docx", "投标文件" + std::to_string(i + 1) + ".docx", texts(2),
                         {property("company", "单位", "某单位")}, 0.3 + 0.05 * i));
  }
  view->set_result(result(std::move(pairs)));
  progress->show_finished(5, 10, 3);
  page.show_result_state();
  host.show();

  // The page's nested layouts are set on posted requests, and the table fits its rows on a zero
  // timer.
  const auto settle = [] {
    // One layout request can cause another in a nested layout, so several rounds are run, each
    // with a short wait for timers.
    for (int i = 0; i < 4; ++i) {
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QTest::qWait(5);
    }
  };
  // What the full layout looks like: the heights of the header, a button, the progress card, the
  // tabs, the table header and a row.
  QTableWidget* table = view->pair_table;
  const auto full_look = [&] {
    return std::vector<int>{page.header->height(), page.start_button->height(), progress->height(),
                            view->pair_tab->height(), table->horizontalHeader()->height(), table->rowHeight(0)};
  };
  // The page's widths at the window's minimum and at a wide window; the heights from full to low
  // (the window's minimum leaves a page of 470 px) and back, across the threshold.
  for (const int width : {512, 1000}) {
    // Each width starts from the full height, so the look recorded next is not left over from the
    // low layout.
    host.resize(width, 760);
    settle();
    // Taken anew for each width, as the heights may differ between a narrow and a wide page.
    const std::vector<int> full = full_look();
    // The limit itself still gets the full layout, and one pixel less the low one. The last two
    // heights check the way back.
    for (const int height : {470, LOW_PAGE_HEIGHT - 1, LOW_PAGE_HEIGHT, 760}) {
      host.resize(width, height);
      settle();
      const std::string at = std::to_string(width) + "x" + std::to_string(height);
      const bool low = height < LOW_PAGE_HEIGHT;
      EXPECT_EQ(page.low_layout(), low) << at;
      EXPECT_EQ(view->low_layout(), low) << at;
      EXPECT_EQ(progress->low_layout(), low) << at;
      EXPECT_EQ(page.subtitle_label->isVisible(), !low) << at;
      if (!low) {
        // Compares six heights at once, so a part that stays squeezed after the low layout shows
        // up here.
        EXPECT_EQ(full_look(), full) << at;
        continue;
      }
      EXPECT_LT(page.start_button->height(), full[1]) << at;
      // The first view (the page scrolled to its top) holds the table header and three rows.
      ASSERT_EQ(page.scroll_area->verticalScrollBar()->value(), 0) << at;
      // The rows are measured one by one, since long names may make them differ in height.
      const int rows = table->rowHeight(0) + table->rowHeight(1) + table->rowHeight(2);
      EXPECT_GE(table->viewport()->height(), rows) << at;
      // Maps the lower edge of the third row into the visible part of the scroll area. The check
      // above would pass even if the table lay below the fold; this one would not.
      EXPECT_LE(table->viewport()->mapTo(page.scroll_area->viewport(), QPoint(0, rows)).y(),
                page.scroll_area->viewport()->height())
          << at;
      if (height == 470) testing::save_screenshot(&page, QStringLiteral("low_page_%1x%2").arg(width).arg(height));
    }
  }
}

// A real run of the similarity service over two small documents, shown as the user sees it.
TEST(DuplicateResultPage, RealTwoDocumentResult) {
  testing::TempDir dir;
  // The shared paragraph stands first in A and second in B, so it has to be found apart from its
  // place. The near pair differs only in who leads the group, and each document also has a
  // paragraph of its own.
  const std::string shared = "本项目施工组织设计遵循安全第一、预防为主的方针，确保工程质量达到合格标准并按期交付使用。";
  const std::string near_a = "项目部设立质量管理小组，由项目经理担任组长，每周组织一次质量检查并形成书面记录。";
  const std::string near_b = "项目部设立质量管理小组，由技术负责人担任组长，每周组织一次质量检查并形成书面记录。";
  // Minimal core properties with a creator. Both documents get the same one, so the pair also has
  // a property in common.
  const auto core = [](const std::string& creator) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>" + creator + "</dc:creator></cp:coreProperties>";
  };
  const auto write = [&](const std::string& name, const std::string& body) {
    testing::DocxBuilder builder;
    // The properties need the part, its content type and a relationship from the package root,
    // through which a reader finds them.
    builder.body(body)
        .part("docProps/core.xml", core("王工"), "application/vnd.openxmlformats-package.core-properties+xml")
        .relationship("", "rIdCore", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                      "docProps/core.xml");
    return builder.write(dir / name);
  };
  const auto a = write("投标文件A.docx", testing::paragraph(shared) + testing::paragraph(near_a) +
                                          testing::paragraph("甲单位独有的段落内容，用于说明本单位的人员配置与设备投入情况。"));
  const auto b = write("投标文件B.docx", testing::paragraph(near_b) + testing::paragraph(shared) +
                                          testing::paragraph("乙单位独立编写的章节，描述现场文明施工与环境保护的具体措施。"));
  const duplicate_service::DuplicateService service;
  const auto run = service.run(duplicate_service::DuplicateRequest({.document_paths = {a, b}}));
  ASSERT_EQ(run.pair_results().size(), 1u);
  DuplicateResultPage view;
  view.resize(1100, 720);
  view.show();
  view.set_result(run);
  QTest::qWait(20);
  EXPECT_EQ(view.pair_rows().size(), 1u);
  // The shared paragraph and the common creator both count as evidence, and paragraphs are opened
  // first.
  EXPECT_EQ(view.selected_group(), std::optional<std::string>("text"));
  // Only rules out the empty title, so the test doesn't hang on how many matches the service
  // reports.
  EXPECT_NE(view.evidence_title->text(), QStringLiteral("重复证据 0 / 0"));
  testing::save_screenshot(&view, QStringLiteral("real_two_documents"));
  view.step(1);
  testing::save_screenshot(&view, QStringLiteral("real_two_documents_second_item"));
}

// A pair's names that do not fit two lines of the cell stand one a line, cut in the middle, so
// that names that differ only at their end stay apart; names that fit are left whole.
TEST(DuplicateResultPage, PairNamesThatDoNotFitKeepWhatTellsThemApart) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  // The names share this long beginning and differ in one character near the end, which a cut at
  // the right would remove.
  const QString base = QStringLiteral("投标文件技术暗标");
  const QString a = base + QStringLiteral("（丙）.docx");
  const QString b = base + QStringLiteral("（丁）.docx");
  const QString c = base + QStringLiteral("（乙）.docx");
  // About the room of the column in a window at its minimum width.
  const int narrow = metrics.horizontalAdvance(QStringLiteral("投标文件技术"));
  // The room is six characters of the beginning, less than any of the names, so each one has to be
  // cut.
  const QString ab = duplicate_result_page::pair_name_text(base + QStringLiteral(".docx"), b, metrics, narrow);
  const QString ac = duplicate_result_page::pair_name_text(base + QStringLiteral(".docx"), c, metrics, narrow);
  EXPECT_NE(ab, ac);
  for (const QString& text : {ab, ac}) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    // Each line is measured by itself, with the ellipsis included, as it has to fit the cell
    // alone.
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), narrow) << line.toStdString();
  }
  // Both pairs have the same first name, so the second line must keep the character that differs.
  EXPECT_TRUE(ab.split(QLatin1Char('\n'))[1].contains(QStringLiteral("丁"))) << ab.toStdString();
  EXPECT_TRUE(ac.split(QLatin1Char('\n'))[1].contains(QStringLiteral("乙"))) << ac.toStdString();
  // The width of the joined text plus 10 pixels to spare, so nothing has to be cut and the pair
  // stays on one line with its dash.
  const int wide = metrics.horizontalAdvance(a + QStringLiteral(" — ") + b) + 10;
  EXPECT_EQ(duplicate_result_page::pair_name_text(a, b, metrics, wide), a + QStringLiteral(" — ") + b);
}

}  // namespace
}  // namespace tessaly
