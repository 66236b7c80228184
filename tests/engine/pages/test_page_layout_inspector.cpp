#include "engine/pages/page_layout_inspector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/docx/document.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/scripted_backend.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"

namespace tessaly::page_layout_inspector {
namespace {

using testing::DocxBuilder;
using testing::paragraph;

// A4 with 72-point top and bottom margins: the body band runs from 72 to 769.89.
constexpr double PAGE_WIDTH = 595.3;
constexpr double PAGE_HEIGHT = 841.89;
const std::string SECT_A4 =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" "
    "w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";

std::unique_ptr<docx::Document> open(const std::string& body) {
  return docx::Document::from_bytes(DocxBuilder().body(body).bytes());
}

// One line of text as the layout draws it: a box of 10.5-point CJK text whose line starts at
// `line_top`.
TextBox text_at(double x, double line_top, double width = 100, double height = 13.65) {
  return {x, line_top + 2, x + width, line_top + 2 + height};
}

using layout::LaidOutPage;

LaidOutPage blank_page() {
  LaidOutPage page;
  page.width = PAGE_WIDTH;
  page.height = PAGE_HEIGHT;
  return page;
}

// A page with `lines` body lines of 15-point pitch from the top of the body.
LaidOutPage page_with_lines(int lines, double x = 90) {
  LaidOutPage page = blank_page();
  for (int i = 0; i < lines; ++i) page.words.push_back(text_at(x, 72 + 15.0 * i));
  return page;
}

std::vector<long long> line_counts(const PageLayoutSnapshot& snapshot) {
  std::vector<long long> out;
  for (const auto& page : snapshot.pages) out.push_back(page.line_count.value_or(-1));
  return out;
}

std::vector<std::string> excluded(const PageLayoutSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& page : snapshot.pages) out.push_back(page.excluded_reason);
  return out;
}

TEST(CountTextLines, GroupsBoxesByVerticalOverlap) {
  struct Case {
    const char* name;
    std::vector<TextBox> boxes;
    long long lines;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0},
      // CJK text and a Latin digit of another font on one line: their boxes differ slightly.
      {"mixed fonts", {{90.1, 81.23, 111, 94.88}, {113.2, 80.75, 118.8, 95.05}, {121.3, 81.23, 404.8, 94.88}}, 1},
      {"exact 24-point pitch", {text_at(90, 72), text_at(90, 96), text_at(300, 96)}, 2},
      // Exact line spacing tighter than the font: the glyph boxes of adjacent lines overlap a little.
      {"tight exact spacing", {text_at(90, 72), text_at(90, 82), text_at(90, 92)}, 3},
      {"superscript", {text_at(90, 72), {191, 71, 197, 80}}, 1},
      {"out of order", {text_at(90, 120), text_at(90, 72), text_at(200, 121), text_at(200, 73)}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(count_text_lines(c.boxes), c.lines) << c.name;
}

// A floating DrawingML drawing anchored in a paragraph.
std::string anchored_drawing_paragraph() {
  return "<w:p><w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" "
         "relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
         "<wp:simplePos x=\"0\" y=\"0\"/><wp:extent cx=\"100\" cy=\"100\"/><wp:docPr id=\"1\" name=\"图片 1\"/>"
         "</wp:anchor></w:drawing></w:r></w:p>";
}

TEST(PageLayoutSnapshot, MarksCoverBlankAndDrawingPages) {
  struct Case {
    const char* name;
    std::vector<int> lines;              // per page
    std::vector<int> drawing_on;         // page of each drawing host paragraph
    std::vector<std::string> excluded;   // per page
  };
  const std::vector<Case> cases = {
      {"cover whatever its lines", {30, 40}, {}, {"封面", ""}},
      {"empty cover with a drawing", {0, 40}, {1}, {"封面", ""}},
      {"blank even with a drawing", {1, 0, 40}, {2}, {"封面", "空白页", ""}},
      {"drawing with 2 lines", {1, 2, 40}, {2}, {"封面", "图形页", ""}},
      {"drawing with 3 lines", {1, 3, 40}, {2}, {"封面", "", ""}},
      {"2 lines without a drawing", {1, 2, 1}, {3}, {"封面", "", "图形页"}},
  };
  for (const auto& c : cases) {
    // Paragraph 1 on page 1, then one paragraph per drawing.
    std::string body = paragraph("封面");
    for (std::size_t i = 0; i < c.drawing_on.size(); ++i) body += anchored_drawing_paragraph();
    auto doc = open(body + SECT_A4);
    LayoutGeometry geometry;
    for (int n : c.lines) geometry.pages.push_back(page_with_lines(n));
    geometry.paragraph_starts[1] = {1, 90, 72};
    for (std::size_t i = 0; i < c.drawing_on.size(); ++i)
      geometry.paragraph_starts[static_cast<long long>(i + 2)] = {c.drawing_on[i], 90, 72};

    auto snapshot = snapshot_from_geometry(*doc, geometry);
    EXPECT_EQ(snapshot.total_pages, static_cast<long long>(c.lines.size())) << c.name;
    EXPECT_EQ(excluded(snapshot), c.excluded) << c.name;
    EXPECT_EQ(snapshot.review_reason, "") << c.name;
    for (std::size_t p = 0; p < snapshot.pages.size(); ++p) {
      EXPECT_EQ(snapshot.pages[p].page, static_cast<long long>(p + 1)) << c.name;
      EXPECT_EQ(snapshot.pages[p].line_count, c.lines[p]) << c.name;
    }
  }
}

TEST(PageLayoutSnapshot, OnlyFloatingDrawingsMakeDrawingPages) {
  const std::string inline_picture =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"100\" cy=\"100\"/><wp:docPr id=\"2\" name=\"图片 2\"/>"
      "</wp:inline></w:drawing></w:r></w:p>";
  const std::string vml_floating =
      "<w:p><w:r><w:pict><v:rect style=\"position: absolute;margin-left:10pt;width:50pt;height:50pt\"/>"
      "</w:pict></w:r></w:p>";
  const std::string vml_inline = "<w:p><w:r><w:pict><v:rect style=\"width:50pt;height:50pt\"/></w:pict></w:r></w:p>";
  auto doc = open(paragraph("封面") + inline_picture + vml_floating + vml_inline + SECT_A4);
  LayoutGeometry geometry;
  for (int i = 0; i < 4; ++i) geometry.pages.push_back(page_with_lines(i == 0 ? 5 : 1));
  for (int p = 1; p <= 4; ++p) geometry.paragraph_starts[p] = {p, 90, 72};

  auto snapshot = snapshot_from_geometry(*doc, geometry);
  EXPECT_EQ(excluded(snapshot), (std::vector<std::string>{"封面", "", "图形页", ""}));
}

TEST(PageLayoutSnapshot, UnplacedDrawingMarksEveryPageForReview) {
  // Drawings in paragraphs 2, 3 and 4; paragraph 3 was not placed by the layout.
  auto doc = open(paragraph("封面") + anchored_drawing_paragraph() + anchored_drawing_paragraph() +
                  anchored_drawing_paragraph() + SECT_A4);
  LayoutGeometry geometry;
  for (int i = 0; i < 4; ++i) geometry.pages.push_back(page_with_lines(1));
  geometry.paragraph_starts[1] = {1, 90, 72};
  geometry.paragraph_starts[2] = {2, 90, 72};
  geometry.paragraph_starts[4] = {4, 90, 72};

  auto snapshot = snapshot_from_geometry(*doc, geometry);
  EXPECT_EQ(snapshot.review_reason, "图形页识别失败");
  for (const auto& page : snapshot.pages) EXPECT_EQ(page.review_reason, "图形页识别失败");
  // The drawing found before the failure still counts; the one after it is not looked at.
  EXPECT_EQ(excluded(snapshot), (std::vector<std::string>{"封面", "图形页", "", ""}));
}

TEST(PageLayoutSnapshot, NoPageIsAnError) {
  auto doc = open(paragraph("正文") + SECT_A4);
  try {
    snapshot_from_geometry(*doc, LayoutGeometry{});
    FAIL() << "no error";
  } catch (const PageLayoutInspectionError& e) {
    EXPECT_STREQ(e.what(), "Word 未能生成有效页数。");
  }
}

TEST(PageLayoutSnapshot, LeavesOutHeaderAndFooterAreasOfEachSection) {
  // Section 1 (page 1 and 2) has 72-point margins, section 2 (from page 3) 144-point ones.
  const std::string sect_wide_margins =
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"2880\" w:right=\"1800\" "
      "w:bottom=\"2880\" w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";
  auto doc = open(paragraph("封面") + paragraph("第一节", SECT_A4) + paragraph("第二节") + sect_wide_margins);
  LayoutGeometry geometry;
  for (int i = 0; i < 4; ++i) {
    LaidOutPage page = blank_page();
    page.words = {text_at(90, 40), text_at(90, 100), text_at(90, 200), text_at(90, 720), text_at(90, 790)};
    geometry.pages.push_back(page);
  }
  geometry.paragraph_starts[1] = {1, 90, 72};
  geometry.paragraph_starts[2] = {2, 90, 72};
  geometry.paragraph_starts[3] = {3, 90, 144};

  auto snapshot = snapshot_from_geometry(*doc, geometry);
  EXPECT_EQ(line_counts(snapshot), (std::vector<long long>{3, 3, 1, 1}));
}

// Two 200-point grid columns at x 90; a cell's text starts 5.4 points inside it.
std::string cell(const std::string& text) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" + paragraph(text) + "</w:tc>";
}
std::string table(const std::string& rows) {
  return "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid>" + rows +
         "</w:tbl>";
}
constexpr double CELL_A = 95.4;
constexpr double CELL_B = 295.4;

void add_lines(LaidOutPage& page, double x, double first_top, int lines, double pitch = 15) {
  for (int i = 0; i < lines; ++i) page.words.push_back(text_at(x, first_top + pitch * i, 80));
}

TEST(PageLayoutSnapshot, TableRowCountsAsItsFullestCell) {
  // Paragraphs: 1 cover, 2-5 the cells of two rows, 6 after the table.
  auto doc = open(paragraph("封面") + table("<w:tr>" + cell("三行") + cell("五行") + "</w:tr><w:tr>" + cell("") +
                                            cell("") + "</w:tr>") +
                  paragraph("表后") + SECT_A4);
  LayoutGeometry geometry;
  geometry.pages = {page_with_lines(1), blank_page()};
  LaidOutPage& page = geometry.pages[1];
  add_lines(page, CELL_A, 100, 3);  // row 1: 3 lines on the left,
  add_lines(page, CELL_B, 100, 5);  // 5 on the right
  add_lines(page, 90, 200, 1);      // after the table; row 2 holds no text
  geometry.paragraph_starts = {{1, {1, 90, 72}},      {2, {2, CELL_A, 100}}, {3, {2, CELL_B, 100}},
                               {4, {2, CELL_A, 180}}, {5, {2, CELL_B, 180}}, {6, {2, 90, 200}}};

  auto snapshot = snapshot_from_geometry(*doc, geometry);
  EXPECT_EQ(line_counts(snapshot), (std::vector<long long>{1, 5 + 1 + 1}));
}

TEST(PageLayoutSnapshot, TableRunningOverTwoPagesCountsEachPagesPart) {
  // Paragraphs: 1 before, 2-3 row 1, 4-5 row 2 (split over the page break), 6-7 row 3, 8 after.
  auto doc = open(paragraph("表前") +
                  table("<w:tr>" + cell("1") + cell("1") + "</w:tr><w:tr>" + cell("2") + cell("2") +
                        "</w:tr><w:tr>" + cell("3") + cell("3") + "</w:tr>") +
                  paragraph("表后") + SECT_A4);
  LayoutGeometry geometry;
  geometry.pages = {page_with_lines(3), blank_page(), blank_page()};
  LaidOutPage& two = geometry.pages[1];
  LaidOutPage& three = geometry.pages[2];
  add_lines(two, 90, 650, 1);         // before the table
  add_lines(two, CELL_A, 700, 1);     // row 1
  add_lines(two, CELL_B, 700, 1);
  add_lines(two, CELL_A, 730, 1);     // row 2: one line left,
  add_lines(two, CELL_B, 730, 2);     // four lines right, two of them on page 3
  add_lines(three, CELL_B, 72, 2);
  add_lines(three, CELL_A, 110, 1);   // row 3
  add_lines(three, 90, 130, 1);       // after the table
  two.words.push_back(text_at(90, 790));    // page footer
  three.words.push_back(text_at(90, 45));   // page header
  geometry.paragraph_starts = {{1, {2, 90, 650}},     {2, {2, CELL_A, 700}}, {3, {2, CELL_B, 700}},
                               {4, {2, CELL_A, 730}}, {5, {2, CELL_B, 730}}, {6, {3, CELL_A, 110}},
                               {7, {3, CELL_B, 110}}, {8, {3, 90, 130}}};

  auto snapshot = snapshot_from_geometry(*doc, geometry);
  EXPECT_EQ(line_counts(snapshot), (std::vector<long long>{3, 1 + 1 + 2, 2 + 1 + 1}));
}

TEST(PageLayoutSnapshot, CentredCellTextStaysInItsColumn) {
  // The right cell is centred: its first line is short and starts far right of the cell's edge,
  // its later lines are wider and start left of the first. Counted with the left cell, whose
  // lines have a wider pitch, they would make it look fuller than either cell is.
  auto doc = open(paragraph("封面") + table("<w:tr>" + cell("左三行") + cell("居中三行") + "</w:tr>") +
                  paragraph("表后") + SECT_A4);
  LayoutGeometry geometry;
  geometry.pages = {page_with_lines(1), blank_page()};
  LaidOutPage& page = geometry.pages[1];
  page.words = {text_at(CELL_A, 100, 40), text_at(CELL_A, 124, 40), text_at(CELL_A, 148, 40),
                text_at(360, 100, 60),    text_at(310, 112, 160),   text_at(310, 124, 160),
                text_at(90, 180, 40)};
  geometry.paragraph_starts = {{1, {1, 90, 72}}, {2, {2, CELL_A, 100}}, {3, {2, 360, 100}}, {4, {2, 90, 180}}};

  auto snapshot = snapshot_from_geometry(*doc, geometry);
  EXPECT_EQ(line_counts(snapshot), (std::vector<long long>{1, 3 + 1}));
}

TEST(ParagraphsToLocate, NamesSectionStartsCellsTablesEndsAndDrawingHosts) {
  // Paragraphs: 1 body, 2 drawing host (its text box holds 3), 4 section end, 5 the left cell
  // (starting section 2; its nested table holds 6), 7 the right cell, 8 after the table.
  const std::string text_box_host =
      "<w:p><w:r><w:drawing><wp:anchor><wp:docPr id=\"1\" name=\"文本框 1\"/><a:graphic><a:graphicData>"
      "<wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>框内</w:t></w:r></w:p></w:txbxContent></wps:txbx>"
      "</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
  const std::string nested = table("<w:tr>" + cell("内") + "</w:tr>");
  auto doc = open(paragraph("正文") + text_box_host + paragraph("节末", SECT_A4) +
                  table("<w:tr><w:tc>" + paragraph("左") + nested + "</w:tc>" + cell("右") + "</w:tr>") +
                  paragraph("表后") + SECT_A4);
  EXPECT_EQ(paragraphs_to_locate(*doc), (std::set<long long>{1, 2, 5, 7, 8}));
}

TEST(ParagraphsToLocate, AVerticalMergeNamesItsFirstCellInEveryRow) {
  // Paragraphs: 1 starts a merge that row 2 continues (the continuation's own 3 is not read), 2
  // the right cell of row 1; the right cell of row 2 begins with a nested table holding 4, then 5;
  // 6 follows the table.
  const std::string merge_start = "<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>" + paragraph("甲") + "</w:tc>";
  const std::string merge_continues = "<w:tc><w:tcPr><w:vMerge/></w:tcPr>" + paragraph("续") + "</w:tc>";
  const std::string nested = table("<w:tr>" + cell("内") + "</w:tr>");
  auto doc = open(table("<w:tr>" + merge_start + cell("乙") + "</w:tr><w:tr>" + merge_continues + "<w:tc>" + nested +
                        paragraph("丙") + "</w:tc></w:tr>") +
                  paragraph("表后") + SECT_A4);
  EXPECT_EQ(paragraphs_to_locate(*doc), (std::set<long long>{1, 2, 4, 6}));
}

// ---- Over the layout backend ------------------------------------------------------------------

using testing::TempDir;

std::string inspection_error(const std::string& path, layout::LayoutBackend& backend, const TempDir& probes) {
  page_locator::LocatorOptions options;
  options.backend = &backend;
  options.probe_folder = probes.path();
  try {
    inspect_word_page_layout(path, options);
  } catch (const PageLayoutInspectionError& e) {
    return e.what();
  }
  return "no error";
}

TEST(InspectWordPageLayout, ReportsFailuresInItsOwnWords) {
  TempDir dir;
  const std::string good = DocxBuilder().body(paragraph("正文") + SECT_A4).write(dir / "good.docx").string();
  const std::string not_zip = (dir / "not_zip.docx").string();
  {
    std::ofstream(not_zip) << "plain text";
  }
  struct Case {
    const char* name;
    std::string path;
    std::function<void(layout::ScriptedBackend&)> script;
    std::string message;
    int runs;
  };
  const std::vector<Case> cases = {
      {"backend missing", good, [](auto& b) { b.set_available(false); }, "未安装或无法调用 Microsoft Word 自动化组件。", 0},
      {"layout fails", good, [](auto& b) { b.fail_with("排版进程退出"); }, "Word 版面统计失败：排版进程退出", 1},
      {"no page",
       good,
       [](auto& b) { b.answer_with([](const auto&, const auto&) { return layout::LayoutResult{}; }); },
       "Word 未能生成有效页数。",
       1},
      {"not a package", not_zip, [](auto&) {}, "", 0},
  };
  for (const auto& c : cases) {
    layout::ScriptedBackend backend;
    c.script(backend);
    TempDir probes;
    std::string message = inspection_error(c.path, backend, probes);
    if (c.message.empty()) {
      EXPECT_EQ(message.rfind("Word 版面统计失败：DOCX文件校验失败：", 0), 0u) << c.name << ": " << message;
    } else {
      EXPECT_EQ(message, c.message) << c.name;
    }
    EXPECT_EQ(backend.runs(), c.runs) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(probes.path())) << c.name;
  }
}

// A layout of the probe: the paragraphs that carry a start bookmark are laid out one line each,
// `per_page` to a page, and give their bookmarks' positions; every paragraph draws one line.
layout::LayoutResult lay_out_lines(const std::filesystem::path& probe, int per_page) {
  zip_archive::ZipReader archive(probe);
  xml::Document document = xml::Document::parse(archive.read("word/document.xml"), "word/document.xml");
  layout::LayoutResult result;
  int index = 0;
  for (const auto& p : document.root().descendants("w:p")) {
    const int page = index / per_page + 1;
    const double top = 72 + 15.0 * (index % per_page);
    if (result.pages.size() < static_cast<std::size_t>(page)) {
      LaidOutPage laid_out = blank_page();
      laid_out.number = page;
      result.pages.push_back(laid_out);
    }
    result.pages.back().words.push_back(text_at(90, top));
    for (const auto& mark : p.children("w:bookmarkStart")) {
      std::string name = mark.attribute_or("w:name");
      result.bookmark_pages[name] = page;
      result.bookmark_positions[name] = {page, 90, top};
    }
    ++index;
  }
  result.page_count = static_cast<int>(result.pages.size());
  return result;
}

TEST(InspectWordPageLayout, ReadsThePagesOfItsProbeLayout) {
  // Four paragraphs to a page: page 1 the cover, page 2 a drawing host with three more lines,
  // page 3 a drawing host and one more line (a drawing page).
  TempDir dir;
  std::string body = paragraph("封面");
  for (int i = 0; i < 3; ++i) body += paragraph("封面续");
  body += anchored_drawing_paragraph() + paragraph("一") + paragraph("二") + paragraph("三");
  body += anchored_drawing_paragraph() + paragraph("图注");
  const std::string path = DocxBuilder().body(body + SECT_A4).write(dir / "doc.docx").string();
  layout::ScriptedBackend backend;
  backend.answer_with([](const auto& probe, const auto& options) {
    EXPECT_TRUE(options.read_words);
    return lay_out_lines(probe, 4);
  });
  page_locator::LocatorOptions options;
  options.backend = &backend;
  options.probe_folder = dir / "probes";

  auto snapshot = inspect_word_page_layout(path, options);
  EXPECT_EQ(snapshot.total_pages, 3);
  EXPECT_EQ(line_counts(snapshot), (std::vector<long long>{4, 4, 2}));
  EXPECT_EQ(excluded(snapshot), (std::vector<std::string>{"封面", "", "图形页"}));
  EXPECT_EQ(snapshot.review_reason, "");
  EXPECT_EQ(backend.runs(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "probes"));
}

// ---- Real LibreOffice runs ------------------------------------------------------------------

class RealLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    layout::LibreOfficeSettings settings;
    settings.fonts_conf = std::filesystem::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
    settings.work_folder = work_.path();
    settings.profile_folder = work_.path() / "profile";
    backend_ = std::make_unique<layout::LibreOfficeBackend>(settings);
    if (!backend_->available()) GTEST_SKIP() << "soffice is not installed";
  }

  PageLayoutSnapshot inspect(const std::string& body) {
    // The main part's content type tells the layout program that this is a Word document.
    const auto path = DocxBuilder()
                          .part("word/document.xml", testing::wrap_document(body),
                                "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
                          .write(work_ / "fixture.docx");
    page_locator::LocatorOptions options;
    options.backend = backend_.get();
    options.probe_folder = work_.path();
    return inspect_word_page_layout(path.string(), options);
  }

  TempDir work_;
  std::unique_ptr<layout::LibreOfficeBackend> backend_;
};

const std::string SONG_10_5 = "<w:rFonts w:ascii=\"宋体\" w:eastAsia=\"宋体\" w:hAnsi=\"宋体\"/><w:sz w:val=\"21\"/>";

std::string numbered_lines(int count, const std::string& ppr) {
  std::string body;
  for (int i = 1; i <= count; ++i) body += paragraph("第" + std::to_string(i) + "行 文字内容", ppr, SONG_10_5);
  return body;
}

TEST_F(RealLayout, CountsLinesOfExactSpacingAndOfA44LineGrid) {
  // Exact 20-point lines on a 697.89-point text area: 34 to a page. A document grid of 44 lines
  // (a pitch of 317 twips) on the same area: 44 to a page.
  const std::string grid_44 =
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" "
      "w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/>"
      "<w:docGrid w:type=\"lines\" w:linePitch=\"317\"/></w:sectPr>";
  struct Case {
    const char* name;
    std::string body;
    std::vector<long long> lines;
  };
  const std::vector<Case> cases = {
      {"exact 20 points", numbered_lines(120, "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>") + SECT_A4,
       {34, 34, 34, 18}},
      {"grid of 44 lines", numbered_lines(120, "") + grid_44, {44, 44, 32}},
  };
  for (const auto& c : cases) {
    auto snapshot = inspect(c.body);
    EXPECT_EQ(snapshot.total_pages, static_cast<long long>(c.lines.size())) << c.name;
    EXPECT_EQ(line_counts(snapshot), c.lines) << c.name;
    EXPECT_EQ(excluded(snapshot).front(), "封面") << c.name;
  }
}

TEST_F(RealLayout, CountsATableRunningOverTwoPagesByItsFullestCells) {
  // 30 rows of a vertically centred one-line cell beside a two-line cell, exact 20-point lines:
  // 2 lines a row, however the centred line sits between the other cell's lines.
  const std::string ppr = "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>";
  std::string rows;
  for (int r = 1; r <= 30; ++r) {
    rows += "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:vAlign w:val=\"center\"/></w:tcPr>" +
            paragraph("序号" + std::to_string(r), ppr, SONG_10_5) + "</w:tc>" +
            "<w:tc><w:tcPr><w:tcW w:w=\"6000\" w:type=\"dxa\"/></w:tcPr>" + paragraph("内容甲", ppr, SONG_10_5) +
            paragraph("内容乙", ppr, SONG_10_5) + "</w:tc></w:tr>";
  }
  const std::string table =
      "<w:tbl><w:tblPr><w:tblW w:w=\"8000\" w:type=\"dxa\"/><w:tblBorders>"
      "<w:top w:val=\"single\" w:sz=\"4\"/><w:bottom w:val=\"single\" w:sz=\"4\"/>"
      "<w:insideH w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/></w:tblBorders></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"6000\"/></w:tblGrid>" + rows + "</w:tbl>";
  auto snapshot = inspect(paragraph("表前", ppr, SONG_10_5) + table + paragraph("表后", ppr, SONG_10_5) + SECT_A4);

  ASSERT_EQ(snapshot.total_pages, 2);
  auto lines = line_counts(snapshot);
  EXPECT_EQ(lines[0] + lines[1], 1 + 30 * 2 + 1);
  for (long long count : lines) EXPECT_LE(count, 34);
}

}  // namespace
}  // namespace tessaly::page_layout_inspector
