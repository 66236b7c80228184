/*
 * Pins what docx::Document reports for small packages built in memory: paragraph text, runs and
 * links, block order, merged table cells, sections with their headers and footers, and parts
 * reached through relationships. The tests write raw WordprocessingML, let DocxBuilder pack it
 * into bytes and open those with Document, so package reading and XML parsing are exercised along
 * with the model. Bodies that stand alone go through open_body(); tests that need relationships or
 * further parts chain the builder themselves. Much of the coverage is about damaged or absent
 * input, where the expected answer is an empty value and not an exception.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/docx/document.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

using docx::Document;
using docx::HeaderFooterType;
using testing::DocxBuilder;

// Takes body content as raw markup, so a caller supplies well-formed elements with their w:
// prefixes. A body that refers to a header or a link target needs the builder directly, since no
// relationship can be added here.
std::unique_ptr<Document> open_body(const std::string& body) {
  return Document::from_bytes(DocxBuilder().body(body).bytes());
}

// Wraps any run content, not just text: the cases below also pass tabs, breaks and field
// characters through it.
std::string r(const std::string& inner) { return "<w:r>" + inner + "</w:r>"; }
// xml:space="preserve" marks blanks as significant, which the "plain runs" case relies on for the
// trailing space in its expected text.
std::string t(const std::string& text) { return "<w:t xml:space=\"preserve\">" + text + "</w:t>"; }

// Text is joined from the paragraph's own runs and the runs of its hyperlinks, in document order.
// Tabs of both kinds give \t, while a carriage return and a break that is untyped or textWrapping
// give \n. Page and column breaks add nothing, so "a", page break, "b" reads "ab".
TEST(DocxParagraph, TextFollowsDirectRunsAndHyperlinkRuns) {
  struct Case {
    const char* name;
    std::string inner;
    std::string expected;
  } cases[] = {
      {"plain runs", r(t("甲")) + r(t("乙 ")), "甲乙 "},
      {"tab and ptab", r(t("a") + "<w:tab/>" + t("b") + "<w:ptab w:alignment=\"left\"/>"), "a\tb\t"},
      {"line break", r(t("a") + "<w:br/>" + t("b")), "a\nb"},
      {"text wrapping break", r(t("a") + "<w:br w:type=\"textWrapping\"/>" + t("b")), "a\nb"},
      {"page break", r(t("a") + "<w:br w:type=\"page\"/>" + t("b")), "ab"},
      {"column break", r(t("a") + "<w:br w:type=\"column\"/>" + t("b")), "ab"},
      {"carriage return", r(t("a") + "<w:cr/>" + t("b")), "a\nb"},
      {"no-break hyphen", r(t("a") + "<w:noBreakHyphen/>" + t("b")), "a-b"},
      {"hyperlink runs", r(t("见")) + "<w:hyperlink r:id=\"rId9\">" + r(t("链接")) + r(t("文字")) + "</w:hyperlink>" +
                             r(t("。")),
       "见链接文字。"},
      {"field code and deleted text left out",
       r("<w:fldChar w:fldCharType=\"begin\"/>") + r("<w:instrText> PAGE </w:instrText>") +
           r("<w:fldChar w:fldCharType=\"separate\"/>") + r(t("3")) + r("<w:fldChar w:fldCharType=\"end\"/>") +
           r("<w:delText>旧</w:delText>"),
       "3"},
      // Runs inside insertions, smart tags, content controls and simple fields are not direct runs.
      {"nested runs left out",
       r(t("a")) + "<w:ins w:id=\"1\">" + r(t("b")) + "</w:ins><w:sdt><w:sdtContent>" + r(t("c")) +
           "</w:sdtContent></w:sdt><w:fldSimple w:instr=\"PAGE\">" + r(t("d")) + "</w:fldSimple>",
       "a"},
      {"text box text left out",
       r(t("host") + "<w:drawing><wp:inline><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent><w:p>" +
         r(t("inside")) + "</w:p></w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing>"),
       "host"},
      {"empty paragraph", "<w:pPr><w:jc w:val=\"center\"/></w:pPr>", ""},
  };
  for (const auto& c : cases) {
    auto doc = open_body("<w:p>" + c.inner + "</w:p>");
    // The text box case holds a second w:p inside its drawing, so a count of 1 also shows that
    // paragraphs() does not descend into drawings. Stopping here keeps the index below in range.
    ASSERT_EQ(doc->paragraphs().size(), 1u) << c.name;
    EXPECT_EQ(doc->paragraphs()[0].text(), c.expected) << c.name;
  }
}

TEST(DocxParagraph, RunsHyperlinksAndProperties) {
  // The three pieces of text sit in a plain run, a hyperlink and a formatted run, so each accessor
  // has exactly one right answer. The link carries both a relationship id and an anchor, which
  // must be reported separately.
  auto bytes = DocxBuilder()
                   .body("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"center\"/></w:pPr>" + r(t("一")) +
                         "<w:hyperlink r:id=\"rIdLink\" w:anchor=\"top\">" + r(t("二")) + "</w:hyperlink>" +
                         "<w:r><w:rPr><w:rStyle w:val=\"Strong\"/><w:b/></w:rPr>" + t("三") + "</w:r></w:p>")
                   .relationship("word/document.xml", "rIdLink", "hyperlink", "http://example.com/x", true)
                   .bytes();
  auto doc = Document::from_bytes(bytes);
  auto p = doc->paragraphs().at(0);
  EXPECT_EQ(p.style_id(), "Heading1");
  EXPECT_EQ(p.paragraph_format().alignment(), "center");
  auto runs = p.runs();
  ASSERT_EQ(runs.size(), 2u);  // the hyperlink's run is not a direct run
  EXPECT_EQ(runs[0].text(), "一");
  EXPECT_EQ(runs[1].text(), "三");
  EXPECT_EQ(runs[1].style_id(), "Strong");
  // A w:b element without w:val means on.
  EXPECT_EQ(runs[1].font().bold(), true);
  // A run without w:rPr answers with an empty style id and a false properties view, so callers can
  // ask without checking first.
  EXPECT_EQ(runs[0].style_id(), "");
  EXPECT_FALSE(runs[0].rpr());
  auto links = p.hyperlinks();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].relationship_id(), "rIdLink");
  EXPECT_EQ(links[0].address(), "http://example.com/x");
  EXPECT_EQ(links[0].anchor(), "top");
  EXPECT_EQ(links[0].text(), "二");
  EXPECT_EQ(links[0].runs().size(), 1u);
  // Views are identities of their elements.
  EXPECT_EQ(doc->paragraphs()[0], p);
  // Asking the document for its paragraphs again gives a view with the same id, so ids can be
  // compared across separate calls.
  EXPECT_EQ(doc->paragraphs()[0].id(), p.id());
  EXPECT_FALSE(runs[0] == runs[1]);
}

// Body and header both use rId1 but with different targets. Relationship ids are scoped to the
// part that contains them, so resolving the header's link through the main document would return
// the body's address and still look plausible.
TEST(DocxParagraph, HyperlinkAddressComesFromTheRelationshipsOfItsOwnPart) {
  auto header = std::string("<?xml version=\"1.0\"?><w:hdr ") + testing::OOXML_NAMESPACES + "><w:p>" +
                "<w:hyperlink r:id=\"rId1\">" + r(t("页眉链接")) + "</w:hyperlink></w:p></w:hdr>";
  auto bytes = DocxBuilder()
                   .body("<w:p><w:hyperlink r:id=\"rId1\">" + r(t("正文")) + "</w:hyperlink></w:p>" +
                         "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>")
                   .relationship("word/document.xml", "rId1", "hyperlink", "https://body.example", true)
                   .related("rIdH", "header", "word/header1.xml", header)
                   .relationship("word/header1.xml", "rId1", "hyperlink", "https://header.example", true)
                   .bytes();
  auto doc = Document::from_bytes(bytes);
  EXPECT_EQ(doc->paragraphs()[0].hyperlinks()[0].address(), "https://body.example");
  auto h = doc->sections().at(0).header();
  // A header view can be false, so it is tested before its paragraphs are read.
  ASSERT_TRUE(h);
  EXPECT_EQ(h.paragraphs().at(0).hyperlinks().at(0).address(), "https://header.example");
  EXPECT_EQ(h.paragraphs().at(0).text(), "页眉链接");
}

TEST(DocxBlocks, BodyBlocksInOrderPassingOverContentControlsAndSectionProperties) {
  auto doc = open_body(testing::paragraph("一") + "<w:tbl><w:tr><w:tc>" + testing::paragraph("格") +
                       "</w:tc></w:tr></w:tbl>" + "<w:sdt><w:sdtContent>" + testing::paragraph("控件内") +
                       "</w:sdtContent></w:sdt>" + "<w:bookmarkStart w:id=\"0\" w:name=\"b\"/>" +
                       testing::paragraph("二") + "<w:sectPr/>");
  auto blocks = doc->block_items();
  // The body has six children: paragraph, table, content control, bookmark, paragraph and section
  // properties. Only the two paragraphs and the table become blocks, and the paragraph inside the
  // content control is not lifted out to take its place.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_TRUE(blocks[0].is_paragraph());
  EXPECT_EQ(blocks[0].paragraph().text(), "一");
  // Asking a block for the kind it is not gives a false view instead of throwing, which lets
  // callers probe either way.
  EXPECT_FALSE(blocks[0].table());
  EXPECT_TRUE(blocks[1].is_table());
  EXPECT_FALSE(blocks[1].paragraph());
  EXPECT_EQ(blocks[1].table().rows().at(0).cells().at(0).text(), "格");
  EXPECT_EQ(blocks[2].paragraph().text(), "二");
  // Counts 一 and 二 only; the paragraphs in the table cell and in the content control belong to
  // their containers.
  EXPECT_EQ(doc->paragraphs().size(), 2u);
  EXPECT_EQ(doc->tables().size(), 1u);
}

// A 3 x 3 grid: row 1 has a cell spanning two columns; column 3 is merged vertically over rows
// 1 to 3; row 3 column 1 holds a nested table.
const char* const MERGED_TABLE =
    "<w:tbl><w:tblPr><w:tblStyle w:val=\"Grid\"/></w:tblPr><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
    "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr><w:p><w:r><w:t>C</w:t></w:r></w:p></w:tc></w:tr>"
    "<w:tr><w:tc><w:p><w:r><w:t>D</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>E</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc></w:tr>"
    "<w:tr><w:tc><w:tbl><w:tr><w:tc><w:p><w:r><w:t>N1</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>N2</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:t>G</w:t></w:r></w:p>"
    "<w:p><w:r><w:t>G2</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>H</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:tcPr><w:vMerge w:val=\"continue\"/></w:tcPr><w:p/></w:tc></w:tr>"
    "</w:tbl>";

// cells() lays a row out by grid position, while own_cells() returns what the row stores. A
// spanning cell is repeated across its columns, and a vertical continuation is replaced by the
// cell that started the merge.
TEST(DocxTable, RowCellsRepeatMergedCellsAtEveryGridPosition) {
  auto doc = open_body(MERGED_TABLE);
  auto table = doc->tables().at(0);
  EXPECT_EQ(table.style_id(), "Grid");
  EXPECT_EQ(table.grid_column_count(), 3u);
  auto rows = table.rows();
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::vector<std::string>> texts;
  for (const auto& row : rows) {
    std::vector<std::string> line;
    for (const auto& cell : row.cells()) line.push_back(cell.text());
    texts.push_back(line);
  }
  // Row 1 stores two cells but lists three positions, with A at columns 1 and 2. The third cells
  // of rows 2 and 3 are stored empty and show C because they continue the merge. The two
  // paragraphs of the first cell in row 3 are joined by a newline.
  EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{{"A", "A", "C"}, {"D", "E", "C"}, {"G\nG2", "H", "C"}}));
  // The repeated positions are the same cell (its w:tc), so distinct cells can be counted.
  auto row1 = rows[0].cells();
  EXPECT_EQ(row1[0], row1[1]);
  EXPECT_EQ(row1[0].grid_span(), 2);
  EXPECT_EQ(rows[1].cells()[2], row1[2]);
  EXPECT_EQ(rows[2].cells()[2].id(), row1[2].id());
  EXPECT_EQ(row1[2].vertical_merge(), "restart");
  // The stored continuation is visible only through own_cells(), as cells() has already swapped in
  // the starting cell. A w:vMerge with no value reads as "continue", and a cell without the
  // element gives nullopt, so "not merged" stays distinct from both merge states.
  EXPECT_EQ(rows[1].own_cells()[2].vertical_merge(), "continue");
  EXPECT_EQ(rows[1].own_cells()[0].vertical_merge(), std::nullopt);
  std::set<const void*> distinct;
  for (const auto& row : rows)
    for (const auto& cell : row.cells()) distinct.insert(cell.id());
  // Nine grid positions collapse to A, C, D, E, G and H: A fills two positions and C three.
  EXPECT_EQ(distinct.size(), 6u);
  // Own cells are the stored w:tc, each once.
  EXPECT_EQ(rows[0].own_cells().size(), 2u);
}

TEST(DocxTable, NestedTablesAreBlocksOfTheirCell) {
  auto doc = open_body(MERGED_TABLE);
  auto cell = doc->tables().at(0).rows().at(2).cells().at(0);
  auto blocks = cell.block_items();
  // The nested table comes first in the cell, followed by the paragraphs G and G2, so stored order
  // is kept between the two kinds of block.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_TRUE(blocks[0].is_table());
  EXPECT_TRUE(blocks[1].is_paragraph());
  ASSERT_EQ(cell.tables().size(), 1u);
  // The nested table has no w:tblGrid, so listing a row's cells must work from the cells
  // themselves.
  auto nested = cell.tables()[0].rows().at(0).cells();
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[1].text(), "N2");
  // Cell text is its own paragraphs; the nested table's text is not part of it.
  EXPECT_EQ(cell.text(), "G\nG2");
  // The body holds one table: nested tables are not body tables.
  EXPECT_EQ(doc->tables().size(), 1u);
}

TEST(DocxTable, VerticalMergeEdgeCases) {
  // A continuation in the first row, and one below a row whose grid positions do not line up,
  // stand for themselves. w:gridBefore shifts the grid offsets used to line cells up.
  auto doc = open_body(
      "<w:tbl>"
      "<w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p><w:r><w:t>top</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t>wide</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p><w:r><w:t>orphan</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:trPr><w:gridBefore w:val=\"1\"/></w:trPr>"
      "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p><w:r><w:t>shifted</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"bad\"/></w:tcPr><w:p/></w:tc></w:tr>"
      "</w:tbl>");
  auto rows = doc->tables().at(0).rows();
  // There is no row above to continue from, so the cell keeps its own text.
  EXPECT_EQ(rows[0].cells()[0].text(), "top");
  // This cell starts at offset 1, but the row above has a single cell starting at 0 and spanning
  // 2. Nothing starts at offset 1 there, so the merge has no partner.
  EXPECT_EQ(rows[2].cells()[1].text(), "orphan");
  ASSERT_EQ(rows[3].cells().size(), 1u);  // the gridBefore position is not listed
  // w:gridBefore moves this row's only cell to offset 1, directly under the orphan cell, so it
  // shows that text and not its own "shifted". Without the shift it would be lined up with "x" at
  // offset 0.
  EXPECT_EQ(rows[3].cells()[0].text(), "orphan");
  EXPECT_EQ(rows[4].cells().size(), 1u);  // an unreadable span counts as 1
}

TEST(DocxTable, LongVerticalMergesResolveToTheirFirstCell) {
  std::string body = "<w:tbl><w:tr><w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>" + testing::paragraph("start") +
                     "</w:tc></w:tr>";
  // Makes 401 rows in total, so the last one reaches its starting cell through 400 continuations.
  // Resolving a merge by one nested call per row would go that deep.
  for (int i = 0; i < 400; ++i) body += "<w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc></w:tr>";
  body += "</w:tbl>";
  auto doc = open_body(body);
  auto rows = doc->tables().at(0).rows();
  EXPECT_EQ(rows.back().cells().at(0).text(), "start");
  // Compares identity as well as text, since a copy of the first cell would pass the check above.
  EXPECT_EQ(rows.back().cells().at(0), rows.front().cells().at(0));
}

TEST(DocxTable, WideRowsOfContinuationsLineUpByGridOffset) {
  // Every cell below the first row continues a merge; a row whose spans shift the grid breaks the
  // merges it no longer lines up with, and the rows below continue from it.
  std::string first, continued;
  // The two rows get 40 cells each. Starting cells carry their column number as text and
  // continuations are empty, so the text shown at a position tells which column it was resolved
  // to.
  for (int c = 0; c < 40; ++c) {
    first += "<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>" + testing::paragraph("c" + std::to_string(c)) + "</w:tc>";
    continued += "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc>";
  }
  // The text "wide" is never expected in the results: if it shows up, the spanning cell was taken
  // as itself and not as a continuation of column 0.
  std::string shifted = "<w:tc><w:tcPr><w:gridSpan w:val=\"3\"/><w:vMerge/></w:tcPr>" + testing::paragraph("wide") + "</w:tc>";
  // Starts at 3 because the spanning cell already covers offsets 0 to 2; 3 + 37 cells keep the row
  // at 40 positions and the later columns aligned.
  for (int c = 3; c < 40; ++c) shifted += "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc>";
  auto doc = open_body("<w:tbl><w:tr>" + first + "</w:tr><w:tr>" + continued + "</w:tr><w:tr>" + shifted +
                       "</w:tr><w:tr>" + continued + "</w:tr></w:tbl>");
  auto rows = doc->tables().at(0).rows();
  ASSERT_EQ(rows.size(), 4u);
  auto second = rows[1].cells(), third = rows[2].cells(), fourth = rows[3].cells();
  ASSERT_EQ(second.size(), 40u);
  ASSERT_EQ(third.size(), 40u);
  ASSERT_EQ(fourth.size(), 40u);
  for (int c = 0; c < 40; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(second[c].text(), "c" + std::to_string(c));
    // The spanning cell starts at offset 0 and continues column 0; offsets 1 and 2 have no cell
    // of their own in that row, so the fourth row's cells there stand for themselves.
    EXPECT_EQ(third[c].text(), c < 3 ? "c0" : "c" + std::to_string(c));
    EXPECT_EQ(fourth[c].text(), c == 1 || c == 2 ? "" : c == 0 ? "c0" : "c" + std::to_string(c));
  }
}

// A part is a complete XML document, unlike a body fragment, so it declares the namespaces itself.
// The root is given with its prefix, as in "w:ftr", and is used for both the opening and the
// closing tag.
std::string header_part(const char* root, const std::string& text) {
  return std::string("<?xml version=\"1.0\"?><") + root + " " + testing::OOXML_NAMESPACES + ">" +
         testing::paragraph(text) + "</" + root + ">";
}

// Plain numbers in the markup are twips, 1440 to the inch, and results are EMU, 914400 to the
// inch, hence the factor 635. The first page width is 11906 * 635 = 7560310. Values with a unit,
// such as cm or in, are converted directly.
TEST(DocxSection, PageSetupInEmu) {
  auto doc = open_body(
      "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
      "<w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"-1440\" w:left=\"1800\" w:header=\"851\" w:footer=\"992\" "
      "w:gutter=\"0\"/><w:titlePg/><w:type w:val=\"oddPage\"/></w:sectPr></w:pPr></w:p>" +
      testing::paragraph("x") +
      "<w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"
      "<w:pgMar w:top=\"2.54cm\" w:left=\"1in\" w:right=\"abc\" w:bottom=\"720.5\"/><w:titlePg w:val=\"0\"/></w:sectPr>");
  auto sections = doc->sections();
  // One section comes from the properties inside the first paragraph, the other from the w:sectPr
  // that ends the body. The references below point into this vector, so it has to stay alive while
  // they are used.
  ASSERT_EQ(sections.size(), 2u);
  const auto& s1 = sections[0];
  EXPECT_EQ(s1.index(), 0u);
  EXPECT_EQ(s1.page_width(), 11906 * 635);
  EXPECT_EQ(s1.page_height(), 16838 * 635);
  // Without w:orient the answer is portrait, not an empty value, unlike the margins, which give
  // nullopt when missing.
  EXPECT_EQ(s1.orientation(), docx::Orientation::Portrait);
  EXPECT_EQ(s1.top_margin(), 914400);
  // A negative margin is valid input and keeps its sign.
  EXPECT_EQ(s1.bottom_margin(), -914400);
  EXPECT_EQ(s1.left_margin(), 1800 * 635);
  EXPECT_EQ(s1.header_distance(), 851 * 635);
  EXPECT_EQ(s1.footer_distance(), 992 * 635);
  EXPECT_EQ(s1.gutter(), 0);
  // An on/off element counts as on when it has no value; the second section's w:val="0" turns it
  // off.
  EXPECT_TRUE(s1.different_first_page());
  EXPECT_EQ(s1.start_type(), "oddPage");
  const auto& s2 = sections[1];
  EXPECT_EQ(s2.index(), 1u);
  EXPECT_EQ(s2.orientation(), docx::Orientation::Landscape);
  EXPECT_EQ(s2.top_margin(), 914400);   // 2.54cm
  EXPECT_EQ(s2.left_margin(), 914400);  // 1in
  // A margin that cannot be read gives the same nullopt as one that is absent, so bad input does
  // not pass for a margin of 0.
  EXPECT_EQ(s2.right_margin(), std::nullopt);
  EXPECT_EQ(s2.bottom_margin(), std::nullopt);  // twips must be whole
  EXPECT_EQ(s2.header_distance(), std::nullopt);
  EXPECT_FALSE(s2.different_first_page());
  EXPECT_EQ(s2.start_type(), std::nullopt);
  // Only the paragraph that holds a w:sectPr reports a break. The section properties at the end of
  // the body do not mark the last paragraph.
  EXPECT_TRUE(doc->paragraphs()[0].has_section_break());
  EXPECT_FALSE(doc->paragraphs()[1].has_section_break());
}

// All three w:sectPr elements here sit in paragraphs, but those in the table cell and the content
// control do not divide the body, leaving one section.
TEST(DocxSection, OnlyDirectBodyParagraphsAndTheBodyCarrySections) {
  auto doc = open_body("<w:tbl><w:tr><w:tc><w:p><w:pPr><w:sectPr/></w:pPr></w:p></w:tc></w:tr></w:tbl>"
                       "<w:sdt><w:sdtContent><w:p><w:pPr><w:sectPr/></w:pPr></w:p></w:sdtContent></w:sdt>"
                       "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>");
  EXPECT_EQ(doc->sections().size(), 1u);  // and no final w:sectPr in this body
  // A body with no w:sectPr gives an empty list, not a default section, so code that takes front()
  // or back() must check first.
  EXPECT_TRUE(open_body(testing::paragraph("x"))->sections().empty());
}

TEST(DocxSection, EachDocumentKeepsItsOwnSections) {
  // Documents opened one after another (often at the same address) never see another's sections.
  for (std::size_t n : {3u, 1u, 0u, 2u}) {
    // Each document is destroyed at the end of its pass, which makes reuse of its address likely.
    // The sizes 3, 1, 0, 2 shrink, vanish and grow again, so section data left from a previous
    // document would show as a wrong count.
    std::string body;
    for (std::size_t i = 0; i < n; ++i) body += "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>";
    auto doc = open_body(body + testing::paragraph("x"));
    ASSERT_EQ(doc->sections().size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(doc->sections()[i].index(), i);
    // The n > 0 test has to come first, as back() on an empty vector is undefined. For the other
    // sizes, no section refers to a header and none is found earlier.
    EXPECT_FALSE(n > 0 && doc->sections().back().header());
  }
}

TEST(DocxSection, HeadersAndFootersByTypeFollowLinksToEarlierSections) {
  // Section 1 sets default and first headers and a default footer, section 2 only an even header.
  // Section 3 has a default header whose relationship does not exist and a footer whose part does
  // not parse.
  auto bytes =
      DocxBuilder()
          .body("<w:p><w:pPr><w:sectPr>"
                "<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
                "<w:headerReference w:type=\"first\" r:id=\"rIdH2\"/>"
                "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/>"
                "</w:sectPr></w:pPr></w:p>"
                "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"EVEN\" r:id=\"rIdH3\"/></w:sectPr></w:pPr></w:p>"
                "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdMissing\"/>"
                "<w:footerReference r:id=\"rIdF2\"/></w:sectPr>")
          .related("rIdH1", "header", "word/header1.xml", header_part("w:hdr", "默认页眉"))
          .related("rIdH2", "header", "word/header2.xml", header_part("w:hdr", "首页页眉"))
          .related("rIdH3", "header", "word/header3.xml", header_part("w:hdr", "偶数页眉"))
          .related("rIdF1", "footer", "word/footer1.xml", header_part("w:ftr", "页脚一"))
          .related("rIdF2", "footer", "word/footer2.xml", "<w:ftr")  // does not parse
          .bytes();
  auto doc = Document::from_bytes(bytes);
  auto sections = doc->sections();
  ASSERT_EQ(sections.size(), 3u);
  auto text_of = [](const docx::HeaderFooter& part) {
    return part ? part.paragraphs().at(0).text() : std::string("<none>");
  };
  EXPECT_EQ(text_of(sections[0].header()), "默认页眉");
  EXPECT_EQ(sections[0].header().part_name(), "word/header1.xml");
  EXPECT_EQ(text_of(sections[0].header(HeaderFooterType::First)), "首页页眉");
  // The first section has no earlier one to fall back on, so a type it does not define stays
  // absent.
  EXPECT_EQ(text_of(sections[0].header(HeaderFooterType::Even)), "<none>");
  EXPECT_EQ(text_of(sections[0].footer()), "页脚一");
  // Section 2 has only an even header (type compared without letter case) and links the rest.
  EXPECT_TRUE(sections[1].header_is_linked_to_previous());
  // Linking is decided per type: the same section links its default header and owns its even one.
  EXPECT_FALSE(sections[1].header_is_linked_to_previous(HeaderFooterType::Even));
  EXPECT_EQ(text_of(sections[1].header()), "默认页眉");
  EXPECT_EQ(text_of(sections[1].header(HeaderFooterType::Even)), "偶数页眉");
  EXPECT_EQ(text_of(sections[1].header(HeaderFooterType::First)), "首页页眉");
  EXPECT_EQ(text_of(sections[1].footer()), "页脚一");
  // Section 3's own references win even when their parts cannot be read.
  EXPECT_FALSE(sections[2].header_is_linked_to_previous());
  EXPECT_EQ(text_of(sections[2].header()), "<none>");
  EXPECT_EQ(text_of(sections[2].footer()), "<none>");
  // The search for each type is independent, so the failed default header does not stop the even
  // header from being found in section 2.
  EXPECT_EQ(text_of(sections[2].header(HeaderFooterType::Even)), "偶数页眉");
  auto refs = sections[0].header_references();
  ASSERT_EQ(refs.size(), 2u);
  // References keep their stored order, default before first.
  EXPECT_EQ(refs[1].type, HeaderFooterType::First);
  EXPECT_EQ(refs[1].relationship_id, "rIdH2");
  EXPECT_EQ(refs[1].part_name, "word/header2.xml");
  // The reference is still listed when its relationship is missing; only the part name is left
  // empty.
  EXPECT_EQ(sections[2].header_references().at(0).part_name, "");
  EXPECT_EQ(sections[2].footer_references().at(0).type, HeaderFooterType::Default);  // no type: default
}

TEST(DocxHeaderFooter, BlocksOfAHeaderPart) {
  auto header = std::string("<?xml version=\"1.0\"?><w:hdr ") + testing::OOXML_NAMESPACES + ">" +
                testing::paragraph("页眉") + "<w:tbl><w:tr><w:tc>" + testing::paragraph("表") + "</w:tc></w:tr></w:tbl></w:hdr>";
  auto doc = Document::from_bytes(DocxBuilder()
                                      .body("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>")
                                      .related("rIdH", "header", "word/header1.xml", header)
                                      .bytes());
  auto h = doc->sections().at(0).header();
  ASSERT_TRUE(h);
  EXPECT_EQ(h.block_items().size(), 2u);
  EXPECT_EQ(h.tables().at(0).rows().at(0).cells().at(0).text(), "表");
  // The package can name the owning part from an element alone, so a header's content can be
  // traced back to its file.
  EXPECT_EQ(doc->package().part_name_of(h.element()), "word/header1.xml");
}

TEST(DocxDocument, CorePropertiesAndMissingCoreProperties) {
  const std::string core =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
      "<dc:title>标题</dc:title><dc:subject>主题</dc:subject><dc:creator>张三</dc:creator>"
      "<cp:keywords>投标</cp:keywords><dc:description>备注</dc:description><cp:lastModifiedBy>李四</cp:lastModifiedBy>"
      "<cp:category>类别</cp:category><cp:revision>3</cp:revision><dcterms:created>2024-05-01T08:00:00Z</dcterms:created>"
      "</cp:coreProperties>";
  // The part has an unusual name and hangs from the package root, the empty source name, so it can
  // be found only through its relationship.
  auto with_rel = DocxBuilder()
                      .body("")
                      .part("props/core1.xml", core, "application/vnd.openxmlformats-package.core-properties+xml")
                      .relationship("", "rIdCore",
                                    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                                    "props/core1.xml")
                      .bytes();
  auto doc = Document::from_bytes(with_rel);
  const auto& props = doc->core_properties();
  EXPECT_TRUE(props.present);
  EXPECT_EQ(props.title, "标题");
  EXPECT_EQ(props.subject, "主题");
  // Author is read from dc:creator and comments from dc:description, so these two names differ
  // from the XML.
  EXPECT_EQ(props.author, "张三");
  EXPECT_EQ(props.keywords, "投标");
  EXPECT_EQ(props.comments, "备注");
  EXPECT_EQ(props.last_modified_by, "李四");
  EXPECT_EQ(props.category, "类别");
  // Revision and creation time are returned as stored text, neither parsed nor normalised.
  EXPECT_EQ(props.revision, "3");
  EXPECT_EQ(props.created, "2024-05-01T08:00:00Z");
  // An element missing from an existing part gives an empty string while present stays true, so
  // the flag is what separates a blank property from a missing part.
  EXPECT_EQ(props.content_status, "");
  // Without a relationship the usual part name is read.
  auto usual = Document::from_bytes(DocxBuilder().body("").part("docProps/core.xml", core).bytes());
  EXPECT_EQ(usual->core_properties().author, "张三");
  auto none = Document::from_bytes(DocxBuilder().body("").bytes());
  EXPECT_FALSE(none->core_properties().present);
  EXPECT_EQ(none->core_properties().title, "");
  // The document must still open when this part does not parse, and the part then counts as
  // absent.
  auto broken = Document::from_bytes(DocxBuilder().body("").part("docProps/core.xml", "<cp:coreProperties").bytes());
  EXPECT_FALSE(broken->core_properties().present);
}

TEST(DocxDocument, RelatedPartsNumberingAndTheme) {
  const std::string numbering = std::string("<?xml version=\"1.0\"?><w:numbering ") + testing::OOXML_NAMESPACES +
                                "><w:num w:numId=\"1\"/></w:numbering>";
  const std::string theme =
      "<?xml version=\"1.0\"?><a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"/>";
  // The theme is stored with different letter case from the name used further down, which checks
  // that the lookup ignores case while the reported name keeps the stored spelling.
  auto doc = Document::from_bytes(DocxBuilder()
                                      .body("")
                                      .styles("")
                                      .related("rIdNum", "numbering", "word/numbering.xml", numbering)
                                      .related("rIdTheme", "theme", "word/Theme/THEME1.xml", theme)
                                      .relationship("word/document.xml", "rIdX", "hyperlink", "http://x", true)
                                      .bytes());
  EXPECT_EQ(doc->numbering_part_name(), "word/numbering.xml");
  ASSERT_TRUE(doc->numbering());
  EXPECT_EQ(doc->numbering().local_name(), "numbering");
  EXPECT_EQ(doc->theme_part_name(), "word/Theme/THEME1.xml");
  ASSERT_TRUE(doc->theme());
  EXPECT_EQ(doc->theme().attribute_or("name"), "T");
  // The names follow the order in which the parts were related. The hyperlink is left out, since
  // its target is an address and not a part of the package.
  EXPECT_EQ(doc->related_part_names(),
            (std::vector<std::string>{"word/styles.xml", "word/numbering.xml", "word/Theme/THEME1.xml"}));
  EXPECT_TRUE(doc->related_part("word/numbering.xml"));
  // A name that is not related gives a false result, not an exception.
  EXPECT_FALSE(doc->related_part("word/footnotes.xml"));

  // No numbering part; a theme under another name is not the document's theme.
  auto bare = Document::from_bytes(
      DocxBuilder().body("").related("rIdTheme", "theme", "word/theme/theme2.xml", theme).bytes());
  EXPECT_FALSE(bare->numbering());
  EXPECT_EQ(bare->numbering_part_name(), "");
  EXPECT_FALSE(bare->theme());
  // A theme that does not parse gives none.
  auto broken = Document::from_bytes(
      DocxBuilder().body("").related("rIdTheme", "theme", "word/theme/theme1.xml", "<a:theme").bytes());
  // The name comes from the relationship and does not depend on the content, so a nonempty
  // theme_part_name() is no proof that theme() is usable.
  EXPECT_EQ(broken->theme_part_name(), "word/theme/theme1.xml");
  EXPECT_FALSE(broken->theme());
}

}  // namespace
}  // namespace tessaly
