// The page maps over the scripted layout backend, which pages a document by its explicit breaks:
// numbering modes, start and end pages, the shape walk, header and footer pages, the probe copy
// and the failures.
#include "engine/pages/page_locator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>

#include "engine/app/app_logging.h"
#include "engine/base/json.h"
#include "engine/base/regex.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/scripted_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "support/docx_builder.h"

namespace tessaly::page_locator {
namespace {

namespace fs = std::filesystem;
using layout::ScriptedBackend;
using testing::DocxBuilder;
using testing::paragraph;
using testing::TempDir;
using xml::Node;

// The break sits in a paragraph of its own, and that paragraph takes a number like any other body
// paragraph. In the first test below it is body paragraph 4, so the text after it is paragraph 5.
const std::string PAGE_BREAK = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";

std::string cell(const std::string& inner) { return "<w:tc>" + inner + "</w:tc>"; }
std::string row(const std::string& inner) { return "<w:tr>" + inner + "</w:tr>"; }
// These tables carry no w:tblGrid, so they say nothing about column widths. The test that compares
// columns writes its own table with a grid.
std::string table(const std::string& rows) { return "<w:tbl><w:tblPr/>" + rows + "</w:tbl>"; }

// A floating DrawingML text box (text may be empty: a shape without text).
std::string anchored_textbox(int id, const std::string& name, const std::string& text) {
  // Empty text drops the whole wps:txbx element rather than leaving an empty box, so the result is
  // a shape without a text body.
  std::string content = text.empty() ? "" : "<wps:txbx><w:txbxContent>" + paragraph(text) + "</w:txbxContent></wps:txbx>";
  // The same id and name go on both wp:docPr and wps:cNvPr, so the shape has one identity
  // whichever of the two elements is read.
  return "<w:r><w:drawing><wp:anchor><wp:docPr id=\"" + std::to_string(id) + "\" name=\"" + name +
         "\"/><a:graphic><a:graphicData><wps:wsp><wps:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name +
         "\"/>" + content + "</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

// A floating group of two text boxes.
std::string anchored_group(int id) {
  // A member carries its id and name on wps:cNvPr alone, because wp:docPr belongs to the group as
  // a whole. For anchored_group(10) the group is 10 and the members are 11 and 12, named "Member
  // 11" and "Member 12", so a document's other shapes must keep clear of id + 1 and id + 2.
  auto member = [](int mid, const std::string& text) {
    return "<wps:wsp><wps:cNvPr id=\"" + std::to_string(mid) + "\" name=\"Member " + std::to_string(mid) +
           "\"/><wps:txbx><w:txbxContent>" + paragraph(text) + "</w:txbxContent></wps:txbx></wps:wsp>";
  };
  return "<w:r><w:drawing><wp:anchor><wp:docPr id=\"" + std::to_string(id) +
         "\" name=\"Group 1\"/><a:graphic><a:graphicData><wpg:wgp>" + member(id + 1, "甲") + member(id + 2, "乙") +
         "</wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

// An anchored picture counts as a shape but holds no text, so it takes a shape number and no text
// box number.
std::string anchored_picture(int id) {
  return "<w:r><w:drawing><wp:anchor><wp:docPr id=\"" + std::to_string(id) +
         "\" name=\"Picture\"/><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:anchor>"
         "</w:drawing></w:r>";
}

// This differs from the anchored picture in wp:inline and the name. An inline object flows with
// the text and must not take a shape number.
std::string inline_picture(int id) {
  return "<w:r><w:drawing><wp:inline><wp:docPr id=\"" + std::to_string(id) +
         "\" name=\"Inline\"/><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:inline>"
         "</w:drawing></w:r>";
}

// GoogleTest builds a new fixture for each test, so run counts start at zero and the probe folder
// does not exist yet. Tests that compare backend.runs() with a fixed number rely on that.
class PageLocatorTest : public ::testing::Test {
 protected:
  // Must be declared before probes, whose initializer uses it; members are initialized in order of
  // declaration.
  TempDir dir;
  ScriptedBackend backend;
  // This is just a path: the fixture does not create the folder, which lets the failure test check
  // that nothing was written at all.
  fs::path probes = dir / "probes";

  // The options hold the address of the fixture's backend, so a test can script it before the call
  // and read its runs and documents afterwards.
  LocatorOptions options() { return LocatorOptions{&backend, probes}; }

  // With the default name a second call in the same test writes to the same path. The
  // changed-document test uses this to replace a file under a layout that already exists.
  std::string write(const DocxBuilder& builder, const std::string& name = "doc.docx") {
    return builder.write(dir / name).string();
  }

  // A folder that does not exist counts as zero files, so a result of zero means no probe was left
  // behind, not that the folder was never made.
  std::size_t files_in_probe_folder() const {
    std::error_code ec;
    if (!fs::exists(probes, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(probes), fs::directory_iterator()));
  }

  // The main document of the last probe, parsed.
  xml::Document last_probe() const { return xml::Document::parse(backend.documents().back()); }
};

// ---- numbering modes, start and end pages ----------------------------------------------

TEST_F(PageLocatorTest, TargetedParagraphsUseDirectBodyNumbersAndStartPages) {
  // Body paragraphs: 1 on page 1; 2 starts on page 1 and runs on to page 2; a table (its cell
  // paragraphs are not body paragraphs); 3 on page 2; 4 on page 3.
  auto path = write(DocxBuilder().body(
      paragraph("一") +
      "<w:p><w:r><w:t>二上</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r><w:r><w:t>二下</w:t></w:r></w:p>" +
      table(row(cell(paragraph("格一")) + cell(paragraph("格二")))) + paragraph("三") + PAGE_BREAK +
      paragraph("五")));
  PageLocationTargets targets;
  // 6 is past the last body paragraph, and 0 and -1 are below the first number. All three must
  // drop out without an error and without an entry in the map.
  targets.paragraphs = {1, 2, 3, 5, 6, 0, -1};
  auto map = build_word_page_map(path, &targets, options());
  // Paragraph 2 runs from page 1 to page 2 and is reported on page 1, because a targeted lookup
  // takes start pages. The full map in the next test gives the same kind of paragraph its end
  // page, 2.
  EXPECT_EQ(map.paragraph_pages, (std::map<long long, long long>{{1, 1}, {2, 1}, {3, 2}, {5, 3}}));
  // One layout run has to answer all the numbers asked for together.
  EXPECT_EQ(backend.runs(), 1);
}

TEST_F(PageLocatorTest, FullMapCountsTableParagraphsAndTakesEndPages) {
  // Main-text paragraphs: 1 (page 1), 2 runs over to page 2, 3 and 4 are table-cell paragraphs
  // (page 2), 5 runs over to page 3 and holds a text box whose own paragraph is not main text.
  auto path = write(DocxBuilder().body(
      paragraph("一") +
      "<w:p><w:r><w:t>二上</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r><w:r><w:t>二下</w:t></w:r></w:p>" +
      table(row(cell(paragraph("格一")) + cell(paragraph("格二")))) +
      "<w:p><w:r><w:br w:type=\"page\"/></w:r>" + anchored_textbox(1, "Box", "框内") + "</w:p>"));
  // Null targets ask for the full map, which changes both rules of the targeted one: table-cell
  // paragraphs are numbered, and pages are end pages.
  auto map = build_word_page_map(path, nullptr, options());
  // Paragraph 5 opens with the page break, so it starts on page 2 and ends on page 3. Had the text
  // box's paragraph been counted, there would be a sixth entry.
  EXPECT_EQ(map.paragraph_pages, (std::map<long long, long long>{{1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}}));
  EXPECT_EQ(map.table_pages, (std::map<long long, long long>{{1, 2}}));
  EXPECT_TRUE(map.header_footer_part_pages.empty());
}

TEST_F(PageLocatorTest, ProbeBookmarksGoAfterParagraphPropertiesAndHaveSafeUniqueNames) {
  auto path = write(DocxBuilder().body(
      "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:bookmarkStart w:id=\"7\" w:name=\"_Toc_1\"/>"
      "<w:bookmarkEnd w:id=\"7\"/><w:r><w:t>甲</w:t></w:r></w:p>" +
      paragraph("乙")));
  PageLocationTargets targets;
  targets.paragraphs = {1, 2};
  build_word_page_map(path, &targets, options());
  // The backend keeps the main document it was handed, so the probe's content can still be
  // examined after the call.
  auto probe = last_probe();
  auto paragraphs = probe.select("/w:document/w:body/w:p");
  ASSERT_EQ(paragraphs.size(), 2u);
  // In WordprocessingML w:pPr has to be the first child of its paragraph, so a mark can go in no
  // earlier than directly after it. The second paragraph has no properties, and there the mark
  // comes first.
  auto first_children = paragraphs[0].element_children();
  ASSERT_GE(first_children.size(), 3u);
  EXPECT_TRUE(first_children[0].is("w:pPr"));
  EXPECT_TRUE(first_children[1].is("w:bookmarkStart"));
  EXPECT_TRUE(first_children[2].is("w:bookmarkEnd"));
  EXPECT_TRUE(paragraphs[1].first_element_child().is("w:bookmarkStart"));

  const regex::Regex safe("[A-Za-z0-9]+");
  // A set drops repeats, so its size shows whether ids collide. The document's own bookmark has id
  // 7 and the two marked paragraphs add one each, which gives 3; a probe mark that reused 7 would
  // give 2.
  std::set<std::string> ids;
  for (const auto& mark : probe.select("//w:bookmarkStart")) {
    ids.insert(mark.attribute_or("w:id"));
    // The document's own bookmark stays in the probe, and its underscores would fail the
    // letters-and-digits pattern meant for the probe's names.
    if (mark.attribute_or("w:name") == "_Toc_1") continue;
    EXPECT_TRUE(safe.fullmatch(mark.attribute_or("w:name"))) << mark.attribute_or("w:name");
  }
  EXPECT_EQ(ids.size(), 3u) << "probe bookmark ids must not repeat the document's own";
}

TEST_F(PageLocatorTest, TablesAreTopLevelAndTakeThePagesTheyBeginAndEndOn) {
  // Table 1 runs from page 1 to page 2; table 2 (a table nested in its only cell) is on page 3.
  const std::string split_rows =
      row(cell(paragraph("上"))) + row(cell("<w:p><w:r><w:br w:type=\"page\"/></w:r><w:r><w:t>下</w:t></w:r></w:p>"));
  // The inner table stands before the paragraph 外 in the outer table's only cell. Only the outer
  // one gets a number; if nested tables counted, the inner one would be table 3.
  const std::string nested = table(row(cell(table(row(cell(paragraph("内")))) + paragraph("外"))));
  auto path = write(DocxBuilder().body(table(split_rows) + PAGE_BREAK + nested));
  // The ends are compared with table_pages and the beginnings with table_first_pages, so a table
  // that crosses a page shows two different numbers.
  struct Case {
    std::set<long long> tables;
    std::map<long long, long long> ends;
    std::map<long long, long long> beginnings;
  };
  // Table 1 begins on page 1 and ends on page 2, while table 2 does both on page 3. The last case
  // asks for 3 and 0, which name no top-level table, and expects both maps empty.
  for (const auto& c : std::vector<Case>{
           {{1, 2}, {{1, 2}, {2, 3}}, {{1, 1}, {2, 3}}}, {{2}, {{2, 3}}, {{2, 3}}}, {{3, 0}, {}, {}}}) {
    PageLocationTargets targets;
    targets.tables = c.tables;
    const auto map = build_word_page_map(path, &targets, options());
    EXPECT_EQ(map.table_pages, c.ends);
    EXPECT_EQ(map.table_first_pages, c.beginnings);
  }
  // The full map must agree with the targeted one here: tables keep both their first and their
  // last page in either mode.
  const auto full = build_word_page_map(path, nullptr, options());
  EXPECT_EQ(full.table_pages, (std::map<long long, long long>{{1, 2}, {2, 3}}));
  EXPECT_EQ(full.table_first_pages, (std::map<long long, long long>{{1, 1}, {2, 3}}));
}

// A place named by its element path takes the first page of its paragraph (the cell's own page,
// not the page on which the table ends), or of the first paragraph inside it.
TEST_F(PageLocatorTest, ElementPathsTakeThePageOfTheirParagraph) {
  auto path = write(DocxBuilder().body(table(row(cell(paragraph("上"))) + row(cell(PAGE_BREAK)) + row(cell(paragraph("下")))) +
                                       PAGE_BREAK + "<w:sdt><w:sdtPr/><w:sdtContent>" + paragraph("封面") +
                                       "</w:sdtContent></w:sdt>" + paragraph("末")));
  // Asking for table 1 by number and by path in one call shows the difference: the number yields
  // its end page, 2, and the path yields the page of its first paragraph, 1.
  PageLocationTargets targets;
  targets.tables = {1};
  // The last three paths match no place that can be given a page: the table has three rows, the
  // body has two paragraphs of its own, and "w:body" is not a path from the root. They are left
  // out of the result and the others are still answered.
  targets.element_paths = {"/w:document/w:body/w:tbl/w:tr[3]/w:tc",
                           "/w:document/w:body/w:tbl/w:tr[1]/w:tc/w:p/w:r",
                           "/w:document/w:body/w:sdt/w:sdtContent/w:p",
                           "/w:document/w:body/w:tbl",
                           "/w:document/w:body/w:tbl/w:tr[7]",
                           "/w:document/w:body/w:p[9]",
                           "w:body"};
  const auto map = build_word_page_map(path, &targets, options());
  EXPECT_EQ(map.element_path_pages, (std::map<std::string, long long>{
                                        {"/w:document/w:body/w:sdt/w:sdtContent/w:p", 3},
                                        {"/w:document/w:body/w:tbl", 1},
                                        {"/w:document/w:body/w:tbl/w:tr[1]/w:tc/w:p/w:r", 1},
                                        {"/w:document/w:body/w:tbl/w:tr[3]/w:tc", 2},
                                    }));
  EXPECT_EQ(map.table_pages, (std::map<long long, long long>{{1, 2}}));
  // Paths and table numbers share a single layout run.
  EXPECT_EQ(backend.runs(), 1);
}

TEST_F(PageLocatorTest, TableOutOfRangeStartsNoLayoutRun) {
  auto path = write(DocxBuilder().body(table(row(cell(paragraph("格"))))));
  PageLocationTargets targets;
  // The document has one table, so after the number is checked there is nothing left to mark. The
  // call must return before it writes a probe or starts a layout.
  targets.tables = {2};
  EXPECT_TRUE(build_word_page_map(path, &targets, options()).table_pages.empty());
  EXPECT_EQ(backend.runs(), 0);
  EXPECT_EQ(files_in_probe_folder(), 0u);
}

// ---- end pages from the laid-out text ---------------------------------------------------

// A layout given by the test: where each marked paragraph begins (in probe order) and the word
// boxes of each page.
struct Drawn {
  // The entries go to the probe's marks in document order, each as page, left and top in points.
  // The expected layout therefore depends on which paragraphs get marked, nested ones included.
  std::vector<layout::BookmarkPosition> starts;
  std::vector<std::vector<layout::TextBox>> pages;
};

// Stands in for a layout run. The mark names are made up by the locator, so they have to be read
// out of the probe before the positions chosen by the test can be attached to them.
layout::LayoutResult draw(const fs::path& probe, const Drawn& drawn) {
  zip_archive::ZipReader archive(probe);
  auto document = xml::Document::parse(archive.read("word/document.xml"));
  layout::LayoutResult result;
  std::size_t i = 0;
  for (const auto& mark : document.root().descendants("w:bookmarkStart")) {
    const std::string name = mark.attribute_or("w:name");
    // rfind with position 0 tests for a prefix, which skips bookmarks belonging to the document.
    // Marks beyond the given starts get no page, just as if the layout had lost them.
    if (name.rfind("VLMP", 0) != 0 || i >= drawn.starts.size()) continue;
    result.bookmark_pages[name] = drawn.starts[i].page;
    // The index moves on here, in the second of the two assignments, so that the page and the
    // position of one mark come from the same entry.
    result.bookmark_positions[name] = drawn.starts[i++];
  }
  for (std::size_t p = 0; p < drawn.pages.size(); ++p) {
    layout::LaidOutPage page;
    // Page numbers start at 1, while the vector is indexed from 0. The size set next is A4 in
    // points.
    page.number = static_cast<int>(p + 1);
    page.width = 595.3;
    page.height = 841.9;
    page.words = drawn.pages[p];
    result.pages.push_back(page);
  }
  result.page_count = static_cast<int>(drawn.pages.size());
  return result;
}

// The box is 12 points high, given as left, top, right, bottom. The default left edge of 90
// matches the starts given to body paragraphs, so such a line belongs to the body column.
layout::TextBox line_at(double top, double left = 90, double right = 505) { return {left, top, right, top + 12}; }

TEST_F(PageLocatorTest, FullMapEndPagesFollowFromTheTextBeforeTheNextStart) {
  // Every case has two body paragraphs; the first begins on page 1.
  const std::string two = paragraph("甲") + paragraph("乙");
  // The header spans 40 to 52 points, above the top margin at 72. The footer spans 800 to 812,
  // below the bottom margin at 841.9 - 72 = 769.9. Neither may count as text of a paragraph.
  const layout::TextBox header = line_at(40), footer = line_at(800);  // outside the 72-point margins
  struct Case {
    const char* name;
    Drawn drawn;
    long long first_end;
  };
  // First case: the second paragraph starts at 100 on page 2, so the line at 72 above it still
  // belongs to the first, which ends on page 2. Second: only a header stands above the next start,
  // so the first ends on page 1. Third: the next start is on page 4, page 3 has just a footer, and
  // the last body line before it is on page 2.
  const std::vector<Case> cases = {
      {"runs on above the next start", {{{1, 90, 72}, {2, 90, 100}}, {{line_at(72)}, {line_at(72), line_at(100)}}}, 2},
      {"next starts a new page", {{{1, 90, 72}, {2, 90, 72}}, {{line_at(72)}, {header, line_at(72)}}}, 1},
      {"fills a page, blank page between", {{{1, 90, 72}, {4, 90, 72}}, {{line_at(72)}, {line_at(72)}, {footer}, {line_at(72)}}}, 2},
  };
  for (const auto& c : cases) {
    auto path = write(DocxBuilder().body(two), std::string("ends.docx"));
    // The script captures c by reference. It is called within this pass of the loop and replaced
    // in the next one, and the cases outlive both.
    backend.answer_with([&](const fs::path& probe, const layout::LayoutOptions& o) {
      EXPECT_TRUE(o.read_words) << "the full map reads the word boxes";
      return draw(probe, c.drawn);
    });
    auto map = build_word_page_map(path, nullptr, options());
    // Indexing a std::map adds a missing key with the value 0. No case expects 0, so a paragraph
    // without a page shows up as a failed comparison and not as an exception.
    EXPECT_EQ(map.paragraph_pages[1], c.first_end) << c.name;
    // No start follows the last paragraph, so it takes the last page of the layout: 2, 2 and 4 in
    // the three cases.
    EXPECT_EQ(map.paragraph_pages[2], static_cast<long long>(c.drawn.pages.size())) << c.name << ": the last ends the layout";
  }
}

TEST_F(PageLocatorTest, CellsOfASplitRowEndWhereTheirOwnColumnEnds) {
  // One row of two cells (grid 2000 + 6000 twips: 100 + 300 points), then a body paragraph. The
  // left cell holds one line on page 1; the right cell runs on to page 2, where the paragraph
  // after the table begins.
  const std::string tbl =
      "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"6000\"/></w:tblGrid><w:tr><w:tc>" +
      paragraph("左") + "</w:tc><w:tc>" + paragraph("右") + "</w:tc></w:tr></w:tbl>";
  auto path = write(DocxBuilder().body(tbl + paragraph("后")));
  const double left = 95.4, right = 195.4 + 5.4;  // text of each cell, 5.4 points inside it
  // The left text spans 95.4 to 175.4 and the right text 200.8 to 450.8, so no box of the row lies
  // in both columns. On page 2 the line at 72 stands in the right column alone, which must extend
  // the right cell to page 2 and leave the left cell on page 1.
  Drawn drawn{{{1, left, 700}, {1, right, 700}, {2, 90, 120}},
              {{line_at(700, left, left + 80), line_at(700, right, right + 250)},
               {line_at(72, right, right + 250), line_at(120)}}};
  backend.answer_with([&](const fs::path& probe, const layout::LayoutOptions&) { return draw(probe, drawn); });
  auto map = build_word_page_map(path, nullptr, options());
  EXPECT_EQ(map.paragraph_pages, (std::map<long long, long long>{{1, 1}, {2, 2}, {3, 2}}));
  // The table ends with its last paragraph, the one in the right cell, on page 2, even though its
  // other cell ended a page earlier.
  EXPECT_EQ(map.table_pages, (std::map<long long, long long>{{1, 2}}));
}

TEST_F(PageLocatorTest, ACellParagraphEndsBeforeWhatFollowsItsRowOrItsTable) {
  // Row 1 holds one cell of two paragraphs; row 2 holds a nested table of two rows whose
  // paragraphs the layout lost; the body paragraph after the table begins on page 3. The last
  // paragraph of row 1 ends where text of it last stands before that paragraph: page 2.
  const std::string nested = table(row(cell(paragraph("内一"))) + row(cell(paragraph("内二"))));
  auto path = write(DocxBuilder().body(table(row(cell(paragraph("甲一") + paragraph("甲二"))) + row(cell(nested))) +
                                       paragraph("后")));
  // Main-text numbers run through the nested table: 1 and 2 in row 1, 3 and 4 inside the nested
  // cells, 5 after the table. All five get a position here, and the script below takes 3 and 4
  // away again.
  Drawn drawn{{{1, 90, 700}, {1, 90, 716}, {1, 90, 732}, {1, 90, 748}, {3, 90, 72}},
              {{line_at(700), line_at(716)}, {line_at(72)}, {line_at(72)}}};
  backend.answer_with([&](const fs::path& probe, const layout::LayoutOptions&) {
    auto result = draw(probe, drawn);
    for (auto it = result.bookmark_pages.begin(); it != result.bookmark_pages.end();) {
      // A mark's name ends in S and the paragraph's main-text number. With five paragraphs, "S3"
      // and "S4" cannot match a longer number such as 13.
      const bool lost = it->first.ends_with("S3") || it->first.ends_with("S4");
      // The position has to go first: the next line erases the entry that owns this key, and the
      // iterator to it is invalid afterwards.
      if (lost) result.bookmark_positions.erase(it->first);
      it = lost ? result.bookmark_pages.erase(it) : std::next(it);
    }
    return result;
  });
  auto map = build_word_page_map(path, nullptr, options());
  // With 3 and 4 lost, the next known start after paragraph 2 is paragraph 5 on page 3. The last
  // text before it is the line on page 2, so 2 ends there. Paragraph 1 ends on page 1, where 2
  // begins, and the lost paragraphs get no entry instead of a guess.
  EXPECT_EQ(map.paragraph_pages, (std::map<long long, long long>{{1, 1}, {2, 2}, {5, 3}}));
  // The table's last paragraph has no page, so neither has the table.
  EXPECT_TRUE(map.table_pages.empty());
}

TEST_F(PageLocatorTest, ProbeMarksOnlyParagraphStarts) {
  // A mark after a paragraph's last character would change how its last line breaks.
  auto path = write(DocxBuilder().body(paragraph("一。") + table(row(cell(paragraph("格。")))) + paragraph("尾。")));
  build_word_page_map(path, nullptr, options());
  auto probe = last_probe();
  // The walk covers cell paragraphs as well as body ones, so the rule holds for marks inside
  // tables too.
  for (const auto& p : probe.root().descendants("w:p")) {
    // A default Node tests false, so a paragraph without any element child stops the test at the
    // assertion below.
    Node last;
    for (Node c = p.first_element_child(); c; c = c.next_element_sibling()) last = c;
    ASSERT_TRUE(last);
    EXPECT_TRUE(last.is("w:r")) << "a paragraph ends with its own last run";
  }
  // One start mark for each of the three paragraphs, the one in the cell included.
  EXPECT_EQ(probe.select("//w:bookmarkStart").size(), 3u);
}

// ---- the shape walk --------------------------------------------------------------------

class ShapeWalkTest : public PageLocatorTest {
 protected:
  // Shapes in walk order: 1 a group of two text boxes (page 1); 2 a picture (page 2; an inline
  // picture before it is no shape); 3 a text box drawn twice through alternate content (page 3);
  // 4 an absolutely positioned VML text box (page 3; an inline VML shape is none).
  std::string path = write(DocxBuilder().body(
      "<w:p>" + anchored_group(10) + "</w:p>" + PAGE_BREAK + "<w:p>" + inline_picture(20) + anchored_picture(21) +
      "</w:p>" + PAGE_BREAK +
      "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
      "<wp:docPr id=\"30\" name=\"Text Box 30\"/><a:graphic><a:graphicData><wps:wsp>"
      "<wps:txbx><w:txbxContent>" +
      paragraph("丙") +
      "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
      "<mc:Fallback><w:pict><v:shape id=\"Fallback 30\" style=\"position:absolute\"><v:textbox><w:txbxContent>" +
      paragraph("丙") +
      "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>"
      "<w:r><w:pict><v:shape id=\"Inline VML\" style=\"width:10pt\"/></w:pict></w:r>"
      "<w:r><w:pict><v:shape id=\"Text Box 40\" o:spid=\"_x0000_s1040\" style=\"position: absolute;width:20pt\">"
      "<v:textbox><w:txbxContent>" +
      paragraph("丁") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>"));
};

TEST_F(ShapeWalkTest, FullMapWalksGroupsAndRecordsEveryIdentity) {
  auto map = build_word_page_map(path, nullptr, options());
  // The group is a single shape; its members do not take shape numbers of their own, or the
  // picture would be 4 and not 2. The alternate content is also one shape, although its choice and
  // its fallback each draw it.
  EXPECT_EQ(map.native_shape_pages, (std::map<long long, long long>{{1, 1}, {2, 2}, {3, 3}, {4, 3}}));
  EXPECT_EQ(map.textbox_pages, (std::map<long long, long long>{{1, 1}, {2, 1}, {3, 3}, {4, 3}}))
      << "the group has no text of its own; its members are text boxes 1 and 2";
  // Numbers and identities follow different rules: group members have no shape number but are
  // recorded here by id and name. VML shapes are known by id and o:spid. "Fallback 30" and "Inline
  // VML" must be absent, since the first repeats shape 30 and the second is not floating.
  EXPECT_EQ(map.native_shape_object_pages,
            (std::map<std::string, long long>{{"10", 1}, {"Group 1", 1}, {"11", 1}, {"Member 11", 1},
                                              {"12", 1}, {"Member 12", 1}, {"21", 2}, {"Picture", 2},
                                              {"30", 3}, {"Text Box 30", 3}, {"Text Box 40", 3},
                                              {"_x0000_s1040", 3}}));
  // These are the shape identities without those of the group and the picture, which have no text
  // of their own: 12 entries less 4 leaves 8.
  EXPECT_EQ(map.textbox_object_pages,
            (std::map<std::string, long long>{{"11", 1}, {"Member 11", 1}, {"12", 1}, {"Member 12", 1},
                                              {"30", 3}, {"Text Box 30", 3}, {"Text Box 40", 3},
                                              {"_x0000_s1040", 3}}));
}

TEST_F(ShapeWalkTest, TargetedWalkRecordsOnlyWhatIsAsked) {
  struct Case {
    const char* name;
    PageLocationTargets targets;
    std::map<long long, long long> shapes, textboxes;
    std::size_t object_pages;  // entries in the two identity maps together
  };
  // Builds targets from the shape fields alone. The other fields stay empty, so nothing but the
  // shape walk can add to the result.
  auto with = [](std::set<long long> shapes, std::set<long long> boxes, std::set<std::string> box_ids = {}) {
    PageLocationTargets t;
    t.native_shapes = std::move(shapes);
    t.textboxes = std::move(boxes);
    t.textbox_object_ids = std::move(box_ids);
    return t;
  };
  // A lookup by number records just the numbers asked for and no identities. Any identity value
  // switches to the full walk, even one that matches nothing: both number maps come back whole,
  // with 12 shape and 8 text box identities, 20 together.
  const std::vector<Case> cases = {
      {"textbox ordinal 2 only", with({}, {2}), {}, {{2, 1}}, 0},
      {"shape 2 and textbox 4", with({2}, {4}), {{2, 2}}, {{4, 3}}, 0},
      {"out of range", with({9}, {9}), {}, {}, 0},
      {"an identity value scans everything", with({}, {}, {"nothing"}),
       {{1, 1}, {2, 2}, {3, 3}, {4, 3}}, {{1, 1}, {2, 1}, {3, 3}, {4, 3}}, 20},
  };
  for (const auto& c : cases) {
    auto map = build_word_page_map(path, &c.targets, options());
    EXPECT_EQ(map.native_shape_pages, c.shapes) << c.name;
    EXPECT_EQ(map.textbox_pages, c.textboxes) << c.name;
    EXPECT_EQ(map.native_shape_object_pages.size() + map.textbox_object_pages.size(), c.object_pages) << c.name;
  }
}

// ---- header and footer pages -----------------------------------------------------------

TEST_F(PageLocatorTest, FirstAndEvenPagePartsFollowTheirSectionStart) {
  const std::string header_xml = std::string("<?xml version=\"1.0\"?><w:hdr ") + testing::OOXML_NAMESPACES +
                                 ">" + paragraph("页眉") + "</w:hdr>";
  const std::string footer_xml = std::string("<?xml version=\"1.0\"?><w:ftr ") + testing::OOXML_NAMESPACES +
                                 ">" + paragraph("页脚") + "</w:ftr>";
  struct Case {
    // The start page decides the parity. From page 7 the first even page is 8, so the even header
    // and the first-page footer differ; from page 6 both fall on 6.
    int section_two_start;  // page on which section 2 starts
    std::map<std::string, long long> expected;
  };
  const std::vector<Case> cases = {
      {7, {{"word/footer1.xml", 7}, {"word/header2.xml", 8}}},
      {6, {{"word/footer1.xml", 6}, {"word/header2.xml", 6}}},
  };
  for (const auto& c : cases) {
    std::string body = paragraph("第一节");
    // Each break opens one more page, so section 1 ends on the page before the wanted one. For 7
    // the loop adds five breaks, section 1 ends on page 6 and section 2 opens on 7.
    for (int page = 2; page < c.section_two_start; ++page) body += PAGE_BREAK;
    // The w:sectPr in a paragraph describes the section which that paragraph ends. Its continuous
    // type therefore says how section 1 starts and must not be taken as the way section 2 starts.
    body += "<w:p><w:pPr><w:sectPr><w:type w:val=\"continuous\"/></w:sectPr></w:pPr></w:p>";
    // Section 2 starts on a new page (its w:type is the default, next page).
    body += paragraph("第二节") +
            "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
            "<w:headerReference w:type=\"even\" r:id=\"rIdH2\"/><w:footerReference w:type=\"first\" r:id=\"rIdF1\"/>"
            "<w:titlePg/></w:sectPr>";
    DocxBuilder builder;
    builder.body(body)
        .related("rIdH1", "header", "word/header1.xml", header_xml)
        .related("rIdH2", "header", "word/header2.xml", header_xml)
        .related("rIdF1", "footer", "word/footer1.xml", footer_xml);
    auto path = write(builder, "sections" + std::to_string(c.section_two_start) + ".docx");
    PageLocationTargets targets;
    // The default header and the part word/footer9.xml, which no section refers to, are asked for
    // as well and must get no entry.
    targets.header_footer_parts = {"word/header1.xml", "word/header2.xml", "word/footer1.xml", "word/footer9.xml"};
    auto map = build_word_page_map(path, &targets, options());
    EXPECT_EQ(map.header_footer_part_pages, c.expected) << "section 2 on page " << c.section_two_start;
  }
}

// ---- the office's parity pages ---------------------------------------------------------

// Pages as the scripted backend does, then an empty page before every page from `from` on, as
// LibreOffice inserts one before a section that restarts numbering at the parity of the page
// before it.
ScriptedBackend::Script insert_empty_page_before(int from) {
  // The number is captured by value because the returned script is called after this function has
  // ended.
  return [from](const fs::path& docx, const layout::LayoutOptions& options) {
    zip_archive::ZipReader archive(docx);
    auto result = ScriptedBackend::page_by_breaks(archive.read("word/document.xml"), options);
    // Pages from the insertion point on move up by one. With from = 2, pages 1, 2, 3 become 1, 3,
    // 4. The page map and the positions must both be shifted, or the two would contradict each
    // other.
    for (auto& [name, page] : result.bookmark_pages)
      if (page >= from) ++page;
    for (auto& [name, position] : result.bookmark_positions)
      if (position.page >= from) ++position.page;
    // The page list can be empty when the run did not ask for it, and its first page is needed as
    // the model for the size of the empty one.
    if (!result.pages.empty()) {
      layout::LaidOutPage empty;
      empty.width = result.pages.front().width;
      empty.height = result.pages.front().height;
      result.pages.insert(result.pages.begin() + (from - 1), empty);
      // Inserting the page leaves the later numbers one too low and the new page without a proper
      // one, so the whole list is numbered again.
      for (std::size_t i = 0; i < result.pages.size(); ++i) result.pages[i].number = static_cast<int>(i + 1);
    }
    ++result.page_count;
    return result;
  };
}

TEST_F(PageLocatorTest, PagesTheOfficeInsertsForNumberingParityAreNotCounted) {
  // Section 1 and section 2 both restart numbering at 1: the office lays section 2 out on page 3
  // after an empty page 2; the word processor puts it on page 2.
  const std::string restart = "<w:pgNumType w:start=\"1\"/>";
  const auto path = write(DocxBuilder().body(paragraph("封面", "<w:sectPr>" + restart + "</w:sectPr>") +
                                             paragraph("正文") + paragraph("末页", "<w:pageBreakBefore/>") +
                                             "<w:sectPr>" + restart + "</w:sectPr>"));
  // The paragraphs would be paged 1, 2, 3 and the script turns that into 1, 3, 4. The locator has
  // to take the inserted page out again to reach the expected numbers.
  backend.answer_with(insert_empty_page_before(2));
  PageLocationTargets targets;
  targets.paragraphs = {1, 2, 3};
  const std::map<long long, long long> pages{{1, 1}, {2, 2}, {3, 3}};
  EXPECT_EQ(build_word_page_map(path, &targets, options()).paragraph_pages, pages);
  EXPECT_EQ(build_word_page_map(path, nullptr, options()).paragraph_pages, pages);
  // The paragraph map and the shared layout reach their pages by other calls than the page map, so
  // each is checked for the same correction.
  EXPECT_EQ(build_word_xml_paragraph_page_map(path, {2, 3}, true, options()),
            (std::map<long long, long long>{{2, 2}, {3, 3}}));
  SharedPageLayout shared(path, options());
  EXPECT_EQ(shared.page_map(&targets).paragraph_pages, pages);
  const auto snapshot = page_layout_inspector::inspect_word_page_layout(shared);
  // The layout has four pages, and the inserted one is left out of the total. Page 2 of the
  // snapshot must then be the page with the body text and not the empty one.
  EXPECT_EQ(snapshot.total_pages, 3);
  ASSERT_EQ(snapshot.pages.size(), 3u);
  EXPECT_NE(snapshot.pages[1].excluded_reason, page_layout_inspector::EXCLUDED_BLANK) << "page 2 holds the body";

  // Without the restart the same empty page is the document's own and stays.
  const auto plain = write(DocxBuilder().body(paragraph("封面", "<w:sectPr/>") + paragraph("正文") + "<w:sectPr/>"),
                           "plain.docx");
  EXPECT_EQ(build_word_page_map(plain, &targets, options()).paragraph_pages,
            (std::map<long long, long long>{{1, 1}, {2, 3}}));
}

// ---- the paragraph map -----------------------------------------------------------------

TEST_F(PageLocatorTest, ParagraphMapNumbersEveryParagraphOrTheBodysOwn) {
  // Every w:p in document order: 1 body, 2 cell, 3 body holding a text box, 4 the text box's own
  // paragraph, 5 body on page 2.
  auto path = write(DocxBuilder().body(paragraph("一") + table(row(cell(paragraph("格")))) + "<w:p>" +
                                       anchored_textbox(1, "Box", "框") + "</w:p>" + PAGE_BREAK + paragraph("尾")));
  // The page break paragraph is number 5, so the last text is 6, on page 2. Number 7 does not
  // exist and is left out.
  EXPECT_EQ(build_word_xml_paragraph_page_map(path, {2, 4, 6, 7}, false, options()),
            (std::map<long long, long long>{{2, 1}, {4, 1}, {6, 2}}));
  // With true, just the paragraphs directly in the body are numbered: 1, then 2 with the text box,
  // 3 the break, and 4 the last text. The same number 4 now means a paragraph on page 2.
  EXPECT_EQ(build_word_xml_paragraph_page_map(path, {2, 4}, true, options()),
            (std::map<long long, long long>{{2, 1}, {4, 2}}));
}

TEST_F(PageLocatorTest, ParagraphMapWithNothingToMarkStartsNothing) {
  auto path = write(DocxBuilder().body(paragraph("一") + paragraph("二") + paragraph("三")));
  // A call that needs a layout raises an error when the backend is missing, so an empty result
  // here shows that the numbers were rejected earlier.
  backend.set_available(false);
  EXPECT_TRUE(build_word_xml_paragraph_page_map(path, {0, -3}, false, options()).empty())
      << "no valid number: not even the backend is asked";
  backend.set_available(true);
  // 5 is a valid number but beyond the three paragraphs. That is known only once the document has
  // been read, so this call runs with the backend available again.
  EXPECT_TRUE(build_word_xml_paragraph_page_map(path, {5}, true, options()).empty());
  EXPECT_EQ(backend.runs(), 0);
  EXPECT_EQ(files_in_probe_folder(), 0u);
}

// ---- the probe copy and failures -------------------------------------------------------

TEST_F(PageLocatorTest, ProbeIsPrivateAndRemovedAndAddsNoSettingsPart) {
  // A settings part added to a package without one changes the layout program's defaults.
  auto path = write(DocxBuilder().body(paragraph("一")));
  const std::string source_bytes = testing::read_file(path);
  // The probe is gone once the call returns, so the callback copies what it sees into these
  // variables. Their first values would fail the checks below if the callback were never called.
  std::string seen_name;
  unsigned seen_mode = 0;
  bool has_settings = true;
  std::string types;
  // The callback runs while the probe still exists on disk. ASSERT_EQ may be used in it because
  // the lambda returns void; a failure leaves the lambda and not the test.
  backend.watch([&](const fs::path& probe) {
    seen_name = probe.filename().string();
    EXPECT_EQ(probe.parent_path(), probes);
    struct stat st {};
    ASSERT_EQ(::stat(probe.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. The expected 0600 lets the owner
    // read and write and gives nobody else access.
    seen_mode = st.st_mode & 0777;
    zip_archive::ZipReader archive(probe);
    has_settings = archive.contains("word/settings.xml");
    types = archive.read("[Content_Types].xml");
  });
  PageLocationTargets targets;
  targets.paragraphs = {1};
  EXPECT_EQ(build_word_page_map(path, &targets, options()).paragraph_pages.at(1), 1);
  // The name starts with a dot and carries 32 hexadecimal digits, which keeps probes of different
  // calls apart in a shared folder.
  EXPECT_TRUE(regex::Regex("\\.~vlm_page_probe_[0-9a-f]{32}\\.docx").fullmatch(seen_name)) << seen_name;
  EXPECT_EQ(seen_mode, 0600u);
  EXPECT_FALSE(has_settings);
  EXPECT_EQ(types.find("/word/settings.xml"), std::string::npos);
  EXPECT_EQ(files_in_probe_folder(), 0u);
  EXPECT_EQ(testing::read_file(path), source_bytes);
}

TEST_F(PageLocatorTest, ProbeDropsDeletedRunsButKeepsDeletionMarksOfParagraphs) {
  const std::string date = " w:id=\"1\" w:author=\"a\" w:date=\"2024-01-01T00:00:00Z\"";
  auto path = write(DocxBuilder().body(
      "<w:p><w:pPr><w:rPr><w:del" + date + "/></w:rPr></w:pPr><w:del" + date +
      "><w:r><w:br w:type=\"page\"/><w:delText>删</w:delText></w:r></w:del><w:moveFrom" + date +
      "><w:r><w:br w:type=\"page\"/></w:r></w:moveFrom><w:ins" + date + "><w:r><w:t>增</w:t></w:r></w:ins></w:p>" +
      paragraph("后")));
  // The deleted run and the moved-away run each hold a page break. If both were laid out,
  // paragraph 2 would land on page 3; without them it stays on page 1.
  EXPECT_EQ(build_word_xml_paragraph_page_map(path, {2}, true, options()), (std::map<long long, long long>{{2, 1}}));
  auto probe = last_probe();
  // The one that stays is the mark in the run properties of the paragraph itself, which wraps no
  // text. The w:del around the deleted run is gone together with its content.
  EXPECT_EQ(probe.select("//w:del").size(), 1u);
  EXPECT_TRUE(probe.select_one("//w:pPr/w:rPr/w:del"));
  EXPECT_TRUE(probe.select("//w:moveFrom").empty());
  // Inserted text belongs to the current state of the document, so it stays in the probe.
  EXPECT_EQ(probe.select_one("//w:ins").text_content(), "增");
}

TEST_F(PageLocatorTest, ExistingSettingsGetTheirRevisionViewReplaced) {
  DocxBuilder builder;
  builder.body(paragraph("一"))
      .related("rIdS", "settings", "word/settings.xml",
               std::string("<?xml version=\"1.0\"?><w:settings ") + testing::OOXML_NAMESPACES +
                   "><w:revisionView w:markup=\"0\"/><w:trackRevisions/><w:defaultTabStop w:val=\"420\"/></w:settings>",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
  auto path = write(builder);
  build_word_xml_paragraph_page_map(path, {1}, true, options());
  auto settings = xml::Document::parse(backend.settings().back());
  auto views = settings.select("/w:settings/w:revisionView");
  // The old element has to be replaced, not joined by a second one. The new one sets w:insDel and
  // must not inherit w:markup from the old, while the rest of the settings, such as the tab stop,
  // stays.
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].attribute_or("w:insDel"), "0");
  EXPECT_FALSE(views[0].attribute("w:markup"));
  EXPECT_TRUE(settings.select_one("/w:settings/w:defaultTabStop"));
}

// The probe never points the layout program at anything outside it: linked pictures (on a server
// or a local file), an attached template and a linked object lose their relationships; hyperlinks
// and internal relationships stay; a relationships part that does not parse is left out.
TEST_F(PageLocatorTest, ProbeDropsExternalTargetsButKeepsHyperlinksAndInternalParts) {
  const std::string linked_picture =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"1828800\" cy=\"1828800\"/><wp:docPr id=\"1\" name=\"P\"/>"
      "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
      "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"P\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
      "<a:blip r:link=\"rIdWeb\"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline>"
      "</w:drawing></w:r></w:p>";
  DocxBuilder builder;
  // The main document gets four outside targets, of which only the hyperlink may remain. The
  // attached template hangs on the settings part, so the relationships of other parts must be
  // filtered too. The custom XML relationships are left unclosed and written verbatim, so they
  // cannot be parsed.
  builder.body(linked_picture + paragraph("一"))
      .relationship("word/document.xml", "rIdWeb", "image", "http://127.0.0.1:9/bid.png", true)
      .relationship("word/document.xml", "rIdDisk", "image", "file:///etc/hostname", true)
      .relationship("word/document.xml", "rIdObject", "oleObject", "file:///tmp/sheet.xlsx", true)
      .relationship("word/document.xml", "rIdLink", "hyperlink", "http://example.invalid/", true)
      .related("rIdS", "settings", "word/settings.xml",
               std::string("<?xml version=\"1.0\"?><w:settings ") + testing::OOXML_NAMESPACES +
                   "><w:attachedTemplate r:id=\"rIdT\"/></w:settings>")
      .relationship("word/settings.xml", "rIdT", "attachedTemplate", "http://127.0.0.1:9/t.dotx", true)
      .part("customXml/item1.xml", "<r/>")
      .part("customXml/_rels/item1.xml.rels", "<Relationships><Relationship Target=\"file:///etc/passwd\">")
      .keep_verbatim("customXml/_rels/item1.xml.rels");
  auto path = write(builder);
  const std::string source_bytes = testing::read_file(path);
  std::map<std::string, std::string> rels;
  std::vector<std::string> names;
  backend.watch([&](const fs::path& probe) {
    zip_archive::ZipReader archive(probe);
    names = archive.names();
    for (const auto& name : names)
      if (name.ends_with(".rels")) rels[name] = archive.read(name);
  });
  build_word_xml_paragraph_page_map(path, {2}, true, options());
  // Lists the relationship ids of one part. The call to at() throws if the part is absent, so the
  // check of the settings relationships below needs the part to be present with no entries left.
  auto ids = [&](const std::string& part) {
    std::vector<std::string> found;
    const auto parsed = xml::Document::parse(rels.at(part));
    for (const auto& r : parsed.root().element_children()) found.push_back(r.attribute_or("Id"));
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto document_ids = ids("word/_rels/document.xml.rels");
  EXPECT_EQ(std::count(document_ids.begin(), document_ids.end(), "rIdLink"), 1);
  EXPECT_EQ(std::count(document_ids.begin(), document_ids.end(), "rIdS"), 1);
  for (const char* dropped : {"rIdWeb", "rIdDisk", "rIdObject"})
    EXPECT_EQ(std::count(document_ids.begin(), document_ids.end(), dropped), 0) << dropped;
  EXPECT_TRUE(ids("word/_rels/settings.xml.rels").empty());
  // The unreadable relationships part is dropped alone; the custom XML part it belonged to stays
  // in the package.
  EXPECT_EQ(std::count(names.begin(), names.end(), "customXml/_rels/item1.xml.rels"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "customXml/item1.xml"), 1);
  // The picture itself stays in the laid-out text, with its extent.
  EXPECT_TRUE(last_probe().select_one("//wp:inline/wp:extent"));
  EXPECT_EQ(testing::read_file(path), source_bytes);
}

TEST_F(PageLocatorTest, FailuresRaisePageLocationErrorAndLeaveNoProbe) {
  auto good = write(DocxBuilder().body(paragraph("一")));
  const auto not_zip = dir / "plain.docx";
  testing::write_file(not_zip, "这不是压缩包");
  PageLocationTargets targets;
  targets.paragraphs = {1};

  struct Case {
    const char* name;
    std::string path;
    bool available;
    std::string failure;
    std::string message_start;
  };
  // A missing backend and a refused file write nothing at all, so those cases come first.
  const std::vector<Case> cases = {
      {"backend missing", good, false, "", std::string(LAYOUT_NOT_INSTALLED)},
      {"not a package", not_zip.string(), true, "", "DOCX文件校验失败："},
      {"backend fails", good, true, "LibreOffice 排版失败（退出码 1）", "LibreOffice 排版失败"},
  };
  for (const auto& c : cases) {
    backend.set_available(c.available);
    backend.fail_with(c.failure);
    // Both entry points run through each case, first the page map and then the paragraph map,
    // since they must fail in the same way.
    for (int builder = 0; builder < 2; ++builder) {
      try {
        if (builder == 0) build_word_page_map(c.path, &targets, options());
        else build_word_xml_paragraph_page_map(c.path, {1}, false, options());
        // Reached only when no error was thrown. It records the failure without leaving the test,
        // so the remaining cases still run.
        ADD_FAILURE() << c.name << ": no error";
      } catch (const PageLocationError& error) {
        // Only the start of the message is compared, because the text after it may carry details
        // of the cause.
        EXPECT_EQ(error.message().rfind(c.message_start, 0), 0u) << c.name << ": " << error.message();
      }
      EXPECT_EQ(files_in_probe_folder(), 0u) << c.name;
      if (c.failure.empty()) {
        EXPECT_FALSE(fs::exists(probes)) << c.name << ": nothing may be written";
      }
    }
  }
}

TEST_F(PageLocatorTest, LostBookmarksLeaveTheirTargetsWithoutPage) {
  auto path = write(DocxBuilder().body(paragraph("一") + paragraph("二")));
  // The probe names its start marks with an S before the number, so this filter removes all of
  // them from the layout result. The lookups must then return empty maps and not raise an error.
  backend.drop_bookmarks_with("S");  // every start bookmark is lost
  PageLocationTargets targets;
  targets.paragraphs = {1, 2};
  EXPECT_TRUE(build_word_page_map(path, &targets, options()).paragraph_pages.empty());
  EXPECT_TRUE(build_word_page_map(path, nullptr, options()).paragraph_pages.empty())
      << "end pages follow from the starts too";
}

// ---- the log line ----------------------------------------------------------------------

// ---- the shared layout ---------------------------------------------------------------

TEST_F(PageLocatorTest, SharedLayoutAnswersTheSameWhetherItKeepsItsProbeOrReadsItAgain) {
  // Body paragraphs over three pages, a table and a text box: what the maps read of the probe.
  auto path = write(DocxBuilder().body(
      paragraph("一") +
      "<w:p><w:r><w:t>二上</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r><w:r><w:t>二下</w:t></w:r></w:p>" +
      table(row(cell(paragraph("格一")) + cell(paragraph("格二")))) + PAGE_BREAK +
      "<w:p>" + anchored_textbox(1, "Box", "框内") + "</w:p>" + paragraph("五")));
  PageLocationTargets targets;
  targets.paragraphs = {1, 2, 4, 5};
  targets.tables = {1};
  targets.textboxes = {1};
  // Answers the same questions with and without a kept probe and returns them as one comparable
  // tuple. The shared layout is local, so it is destroyed at the end of each call.
  auto answers = [&](bool keep_probe) {
    // The backend is shared by both calls and its count goes on, so the runs are measured as a
    // difference.
    const int runs_before = backend.runs();
    SharedPageLayout shared(path, options(), keep_probe);
    std::map<long long, std::tuple<int, double, double>> starts;
    // The positions are copied into tuples, which compare by value, so that the two answers can be
    // checked with a single equality.
    for (const auto& [number, at] : shared.paragraph_starts().starts) starts[number] = {at.page, at.left, at.top};
    const auto targeted = shared.page_map(&targets);
    const auto full = shared.page_map(nullptr);
    EXPECT_EQ(backend.runs() - runs_before, 1) << "keep_probe " << keep_probe << ": one layout run";
    EXPECT_TRUE(shared.paragraph_starts().layout.bookmark_pages.empty()) << "the probe's own bookmarks are not kept";
    return std::make_tuple(starts, targeted.paragraph_pages, targeted.table_pages, targeted.textbox_pages,
                           full.paragraph_pages, full.table_pages, full.textbox_pages);
  };
  const auto kept = answers(true);
  // The comparison below would also pass if both answers were wrong in the same way, so one of
  // them is first held against known pages. The break inside paragraph 2 and the break paragraph 3
  // put paragraphs 4 and 5 on page 3.
  EXPECT_EQ(std::get<1>(kept), (std::map<long long, long long>{{1, 1}, {2, 1}, {4, 3}, {5, 3}}));
  EXPECT_FALSE(std::get<0>(kept).empty());
  EXPECT_EQ(answers(false), kept);
  EXPECT_EQ(files_in_probe_folder(), 0u);
}

TEST_F(PageLocatorTest, SharedLayoutWithoutItsProbeLaysAChangedDocumentOutAfresh) {
  auto path = write(DocxBuilder().body(paragraph("一") + PAGE_BREAK + paragraph("二")));
  SharedPageLayout shared(path, options(), false);
  // The first layout must be finished before the file is replaced below; otherwise it might read
  // the new document and there would be no change to notice.
  shared.wait();
  EXPECT_EQ(backend.runs(), 1);
  // Written again with a paragraph more before the break: the kept starts no longer fit.
  write(DocxBuilder().body(paragraph("一") + paragraph("新") + PAGE_BREAK + paragraph("二")));
  PageLocationTargets targets;
  // The old document had three body paragraphs, so number 4 exists only in the new one. It is the
  // text after the break, on page 2, and the second run shows that the document was laid out
  // again.
  targets.paragraphs = {4};
  EXPECT_EQ(shared.page_map(&targets).paragraph_pages, (std::map<long long, long long>{{4, 2}}));
  EXPECT_EQ(backend.runs(), 2);
}

TEST_F(PageLocatorTest, TimingLineCarriesTargetSizesAndLevel) {
  app_logging::ApplicationLogger logger(dir / "logs" / "application.log");
  PageLocationTargets targets;
  targets.paragraphs = {1, 2, 3};
  targets.tables = {1};
  targets.header_footer_parts = {"word/header1.xml"};
  // The duration of 12.7 is logged as 12, cut off and not rounded, and a call without success is
  // logged as a warning. Only the file name goes into the line, not its folder.
  record_page_location_timing((dir / "投标文件.docx").string(), &targets, 12.7, false, "排版失败", &logger);
  record_page_location_timing("/x/y.docx", nullptr, 3, true, "", &logger);
  std::ifstream in(logger.path());
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  auto a = json::loads(first);
  EXPECT_EQ(a["module"], "page_locator");
  EXPECT_EQ(a["operation"], "resolve_pages");
  EXPECT_EQ(a["file"], "投标文件.docx");
  EXPECT_EQ(a["duration_ms"], 12);
  EXPECT_EQ(a["success"], false);
  EXPECT_EQ(a["error"], "排版失败");
  EXPECT_EQ(a["level"], "WARNING");
  // The whole object is compared, so a further key would fail the test. The one header part asked
  // for above is therefore not counted in the details.
  EXPECT_EQ(a["details"], (json::Value{{"native_shape_targets", 0}, {"paragraph_targets", 3},
                                       {"table_targets", 1}, {"textbox_targets", 0}}));
  auto b = json::loads(second);
  EXPECT_EQ(b["level"], "INFO");
  // Null targets, which ask for the full map, are logged with a count of 0.
  EXPECT_EQ(b["details"]["paragraph_targets"], 0);

  // A log that cannot be written is no failure of the lookup.
  testing::write_file(dir / "blocked", "");
  // "blocked" is an ordinary file, so no log file can be created beneath it. The write has to
  // fail, and recording the timing must not pass that failure on to its caller.
  app_logging::ApplicationLogger blocked(dir / "blocked" / "application.log");
  EXPECT_NO_THROW(record_page_location_timing("/x/y.docx", nullptr, 1, true, "", &blocked));
}

}  // namespace
}  // namespace tessaly::page_locator
