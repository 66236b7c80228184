/*
 * Builds small Word packages in memory or in a temporary directory, scans them and compares the
 * text items and warnings that come back. String helpers nest WordprocessingML fragments,
 * DocxBuilder or make_zip turns them into a package, and collect_readable_texts reads it as a
 * user's file would be read. The checks cover each item's text, location label, source type, part
 * and extra data, mostly in scan order, so many expectations depend on position. Header and footer
 * labels are also tested directly on a package held in memory. The last test runs the scan over a
 * corpus of files, if there is one, and checks only general rules.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/json.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/docx/document.h"
#include "engine/docx/package.h"
#include "engine/reading/docx_text_scanner.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

using docx_text_scanner::collect_readable_texts;
using docx_text_scanner::header_footer_usage_labels;
using docx_text_scanner::ReadableTextScan;
using docx_text_scanner::ScanTextItem;
using testing::DocxBuilder;
using testing::OOXML_NAMESPACES;
using testing::paragraph;
using testing::TempDir;

// Ends in a newline and comes first in each part built here. The document type case below cuts it
// off by its size, so a part must start with exactly this text.
const std::string XML_DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// root is the local name without its prefix, since "w:" is put before it in both tags. inner goes
// in as raw XML, so broken markup can be passed on purpose, as the unreadable header case does.
std::string part_xml(const std::string& root, const std::string& inner) {
  return XML_DECL + "<w:" + root + " " + OOXML_NAMESPACES + ">" + inner + "</w:" + root + ">";
}
std::string hdr(const std::string& inner) { return part_xml("hdr", inner); }
std::string ftr(const std::string& inner) { return part_xml("ftr", inner); }

// xml:space="preserve" keeps blanks at the ends of the text, which the white-space and offset
// tests depend on. The text is not escaped, so a caller must pass XML-ready characters. Without
// rpr no w:rPr is written, and the run then states no format of its own.
std::string run(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}
// These three nest freely: a table() given as the content of a cell() makes a nested table, and
// several cells or rows are passed joined into one string.
std::string cell(const std::string& inner) { return "<w:tc>" + inner + "</w:tc>"; }
std::string row(const std::string& cells) { return "<w:tr>" + cells + "</w:tr>"; }
std::string table(const std::string& rows) { return "<w:tbl>" + rows + "</w:tbl>"; }

// A DrawingML text box (as the content of a run), its drawing carrying this docPr.
std::string drawing_textbox(const std::string& content, const std::string& doc_pr = "<wp:docPr id=\"5\" name=\"文本框 5\"/>") {
  // The docPr sits on the anchor, outside the shape, so a reader must climb from the text box
  // content to its drawing to find the id.
  return "<w:drawing><wp:anchor>" + doc_pr +
         "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
         "<wps:wsp><wps:txbx><w:txbxContent>" +
         content + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>";
}
// A VML text box (as the content of a run).
std::string vml_textbox(const std::string& content, const std::string& shape_attributes = "id=\"vml_box\"") {
  // The attributes are written straight into the shape tag, so a test decides whether the shape
  // has an id, a name or both.
  return "<w:pict><v:shape " + shape_attributes + "><v:textbox><w:txbxContent>" + content +
         "</w:txbxContent></v:textbox></v:shape></w:pict>";
}
// The form in which one shape is stored twice, as a DrawingML choice and a VML fallback. A reader
// that lists both branches would report the same text box two times.
std::string alternate(const std::string& choice, const std::string& fallback) {
  return "<mc:AlternateContent><mc:Choice Requires=\"wps\">" + choice + "</mc:Choice><mc:Fallback>" + fallback +
         "</mc:Fallback></mc:AlternateContent>";
}
// The box sits in a second run of the same paragraph. With an empty host text the paragraph still
// gives a body item, because its text takes in the text of the box; that is why the format tests
// expect two items and look at the second.
std::string textbox_paragraph(const std::string& host_text, const std::string& run_content) {
  return "<w:p>" + run(host_text) + "<w:r>" + run_content + "</w:r></w:p>";
}

// Writes to the same file name unless told otherwise, so a test that scans several packages in one
// directory replaces the earlier file each time.
ReadableTextScan scan_of(const DocxBuilder& builder, const TempDir& dir, const std::string& name = "t.docx") {
  return collect_readable_texts(builder.write(dir / name));
}

// The extra of an item without the text-box format and the own-text offsets (tested on their
// own), as compact JSON.
std::string extra_text(const ScanTextItem& item) {
  // Works on a copy, so the item keeps both keys for later checks. Most items lack one or both of
  // them, and erasing an absent key must do nothing.
  json::Value extra = item.extra();
  extra.erase("text_format");
  extra.erase("own_offsets");
  return json::dumps_compact(extra);
}

// extra is compared as a string, not as parsed JSON, so the order of the keys is part of the
// expectation.
struct GoldenItem {
  std::string location, text, source_type, part_name, extra;
};

// A package with a body (paragraphs, a table with a nested table, an empty paragraph, a text box
// drawn twice through alternate content, a content control, a second table, two sections),
// referenced and unreferenced headers, a footer with a text box, footnotes with their separators,
// endnotes and comments.
DocxBuilder every_part_fixture() {
  DocxBuilder builder;
  // One string serves both the choice and the fallback. The host paragraph's text therefore holds
  // it twice, while the list of text boxes holds it once.
  const std::string box = "<w:p>" + run("框内文字") + "</w:p>";
  // Only paragraphs directly under the body are numbered: the first is 1, the empty one 2, the
  // text box host 3 and the last one 4. The paragraph in the content control takes no number.
  // Section 1 ends in the properties of paragraph 4, and the closing sectPr makes section 2, so
  // the header and footer labels speak of two sections.
  builder.body(
      paragraph("第一段 文字") +
      table(row(cell(paragraph("甲")) + cell(paragraph("乙") + table(row(cell(paragraph("丙")))))) +
            row(cell(paragraph("丁")) + cell("<w:p/>"))) +
      "<w:p/>" +
      textbox_paragraph("宿主", alternate(drawing_textbox(box), vml_textbox(box, "id=\"文本框 5\" o:spid=\"_x0000_s1026\""))) +
      "<w:sdt><w:sdtContent>" + textbox_paragraph("控件内", vml_textbox("<w:p>" + run("控件框") + "</w:p>", "id=\"ctl_shape\"")) +
      "</w:sdtContent></w:sdt>" + table(row(cell(paragraph("表二")))) +
      "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
      "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/></w:sectPr></w:pPr>" +
      run("末段") +
      "</w:p>"
      "<w:sectPr><w:headerReference w:type=\"first\" r:id=\"rIdH2\"/><w:footerReference r:id=\"rIdF1\"/>"
      "<w:titlePg/></w:sectPr>");
  // header1 and header2 are referenced by sections, header10 has a relationship but no section
  // uses it, and header.xml is added without a relationship. The expected results are a section
  // label for the first two, the plain label for header10 and no item for header.xml.
  builder.related("rIdH1", "header", "word/header1.xml", hdr(paragraph("页眉一") + table(row(cell(paragraph("格"))))));
  builder.related("rIdH2", "header", "word/header2.xml", hdr(paragraph("首页页眉")));
  builder.related("rIdH10", "header", "word/header10.xml", hdr(paragraph("十号页眉")));
  builder.part("word/header.xml", hdr(paragraph("不是页眉部件")));
  // The footer's text box tests a difference between parts: its paragraph is counted as the
  // footer's paragraph 2, whereas a box in the main document adds no numbered paragraph.
  builder.related("rIdF1", "footer", "word/footer1.xml",
                  ftr("<w:p>" + run("页码") + "<w:r>" +
                      drawing_textbox("<w:p>" + run("页脚框") + "</w:p>", "<wp:docPr id=\"7\" name=\"页脚框\"/>") +
                      "</w:r></w:p>"));
  // The two separator notes hold one paragraph each and no text. They give no items but are
  // counted, so the real footnote text stands in paragraph 3.
  builder.related("rIdFn", "footnotes", "word/footnotes.xml",
                  part_xml("footnotes",
                           "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                           "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/>"
                           "</w:r></w:p></w:footnote><w:footnote w:id=\"1\">" +
                               paragraph("脚注文字") + "</w:footnote>"));
  builder.related("rIdEn", "endnotes", "word/endnotes.xml",
                  part_xml("endnotes", "<w:endnote w:id=\"1\">" + paragraph("尾注文字") + "</w:endnote>"));
  builder.related("rIdCm", "comments", "word/comments.xml",
                  part_xml("comments", "<w:comment w:id=\"0\" w:author=\"x\">" + paragraph("批注文字") + "</w:comment>"));
  return builder;
}

// Fixes the order of the whole scan: the main document's blocks, then its text boxes, then
// headers, footers, footnotes, endnotes and comments. Header parts follow their names compared as
// strings, so header10.xml comes before header2.xml.
TEST(ReadableTextScan, EveryKindOfPartGivesItsItemsInScanOrder) {
  TempDir dir;
  auto scan = scan_of(every_part_fixture(), dir);
  const std::string doc = "word/document.xml";
  // Rows of a nested table are counted along with those of the outer one. The nested cell follows
  // its outer cell as row 2, so the second outer row is labelled row 3, although its element path
  // still says w:tr[2]. The outer cell's text includes the nested text, so "丙" appears in two
  // items. The cell with an empty paragraph gives none.
  const std::vector<GoldenItem> golden = {
      {"第1段", "第一段 文字", "body", doc, R"({"paragraph_index":1})"},
      // Cells of the main document carry their element path; text of several paragraphs its breaks.
      {"第1个表格 第1行第1列", "甲", "table", doc,
       R"({"table_index":1,"row_index":1,"cell_index":1,"grid_column":1,"grid_span":1,"xml_path":"/w:document/w:body/w:tbl[1]/w:tr[1]/w:tc[1]"})"},
      {"第1个表格 第1行第2列", "乙丙", "table", doc,
       R"({"table_index":1,"row_index":1,"cell_index":2,"grid_column":2,"grid_span":1,"xml_path":"/w:document/w:body/w:tbl[1]/w:tr[1]/w:tc[2]","paragraph_breaks":[1]})"},
      {"第1个表格 第2行第1列", "丙", "table", doc,
       R"({"table_index":1,"row_index":2,"cell_index":1,"grid_column":1,"grid_span":1,"xml_path":"/w:document/w:body/w:tbl[1]/w:tr[1]/w:tc[2]/w:tbl/w:tr/w:tc"})"},
      {"第1个表格 第3行第1列", "丁", "table", doc,
       R"({"table_index":1,"row_index":3,"cell_index":1,"grid_column":1,"grid_span":1,"xml_path":"/w:document/w:body/w:tbl[1]/w:tr[2]/w:tc[1]"})"},
      {"第3段", "宿主框内文字框内文字", "body", doc, R"({"paragraph_index":3,"paragraph_breaks":[2,6]})"},
      // A content control's paragraph: no body paragraph number, its element path instead.
      {"内容控件1 第1个段落", "控件内控件框", "body", doc,
       R"({"paragraph_index":null,"xml_path":"/w:document/w:body/w:sdt/w:sdtContent/w:p","paragraph_breaks":[3]})"},
      {"第2个表格 第1行第1列", "表二", "table", doc,
       R"({"table_index":2,"row_index":1,"cell_index":1,"grid_column":1,"grid_span":1,"xml_path":"/w:document/w:body/w:tbl[2]/w:tr/w:tc"})"},
      {"第4段", "末段", "body", doc, R"({"paragraph_index":4})"},
      {"Word原生文本框1", "框内文字", "textbox", doc, R"({"textbox_index":1,"object_id":"5","paragraph_index":3})"},
      {"Word原生文本框2", "控件框", "textbox", doc,
       R"({"textbox_index":2,"object_id":"ctl_shape","paragraph_index":null})"},
      {"第1节默认页眉 第1段", "页眉一", "header", "word/header1.xml", R"({"paragraph_index":1})"},
      {"第1节默认页眉 第2段", "格", "header", "word/header1.xml", R"({"paragraph_index":2})"},
      {"第1节默认页眉 第1个表格 第1行第1列", "格", "table", "word/header1.xml",
       R"({"table_index":1,"row_index":1,"cell_index":1,"grid_column":1,"grid_span":1})"},
      {"页眉 第1段", "十号页眉", "header", "word/header10.xml", R"({"paragraph_index":1})"},
      {"第2节首页页眉 第1段", "首页页眉", "header", "word/header2.xml", R"({"paragraph_index":1})"},
      {"第1节默认页脚 第1段", "页码页脚框", "footer", "word/footer1.xml", R"({"paragraph_index":1,"paragraph_breaks":[2]})"},
      {"第1节默认页脚 第2段", "页脚框", "footer", "word/footer1.xml", R"({"paragraph_index":2})"},
      {"第1节默认页脚 Word原生文本框1", "页脚框", "textbox", "word/footer1.xml",
       R"({"textbox_index":1,"object_id":"7","paragraph_index":null})"},
      {"脚注 第3段", "脚注文字", "footnote", "word/footnotes.xml", R"({"paragraph_index":3})"},
      {"尾注 第1段", "尾注文字", "endnote", "word/endnotes.xml", R"({"paragraph_index":1})"},
      {"批注 第1段", "批注文字", "comment", "word/comments.xml", R"({"paragraph_index":1})"},
  };
  EXPECT_TRUE(scan.warnings.empty());
  // Must stop the test on a mismatch, because the loop below indexes both lists with the same
  // number.
  ASSERT_EQ(scan.items.size(), golden.size());
  for (std::size_t i = 0; i < golden.size(); ++i) {
    SCOPED_TRACE(golden[i].location);
    const auto& item = scan.items[i];
    EXPECT_EQ(item.location(), golden[i].location);
    EXPECT_EQ(item.text(), golden[i].text);
    EXPECT_EQ(item.source_type(), golden[i].source_type);
    EXPECT_EQ(item.part_name(), golden[i].part_name);
    EXPECT_EQ(extra_text(item), golden[i].extra);
    // Checks both directions: a text box must have the format data, and an item of another kind
    // must not.
    EXPECT_EQ(item.extra().contains("text_format"), item.source_type() == "textbox");
  }
}

// The element path of every main-document cell and content-control paragraph is the one libxml2
// gives the element, so the page map and the marked copy find the element by it.
// Cells carry the grid columns they cover, as Word and WPS write merged forms: columns left out
// before a row's first cell, cells spanning columns, cells continuing a vertical merge.
TEST(ReadableTextScan, TableCellsCarryTheirGridColumns) {
  // Without properties no w:tcPr is written at all, which tests the default span of 1 and the
  // absence of a vertical merge.
  const auto tc = [](const std::string& text, const std::string& properties = "") {
    return cell((properties.empty() ? "" : "<w:tcPr>" + properties + "</w:tcPr>") + paragraph(text));
  };
  const std::string span2 = "<w:gridSpan w:val=\"2\"/>", restart = "<w:vMerge w:val=\"restart\"/>",
                    merged = "<w:vMerge/>";
  DocxBuilder builder;
  // Row 1 mixes wide and narrow cells and starts a vertical merge. Row 2 leaves out one column
  // before its first cell. Row 3 continues a merge with a bare w:vMerge and holds a span that is
  // no number. Row 4 continues a merge with the value spelled out.
  builder.body(table(row(tc("姓名", span2 + restart) + tc("张三") + tc("性别", span2) + tc("男")) +
                     "<w:tr><w:trPr><w:gridBefore w:val=\"1\"/></w:trPr>" + tc("续", "<w:gridSpan w:val=\"3\"/>") +
                     tc("尾") + "</w:tr>" + row(tc("上", span2 + merged) + tc("一") + tc("二", "<w:gridSpan w:val=\"x\"/>")) +
                     row(tc("并", "<w:vMerge w:val=\"continue\"/>"))) +
               "<w:p/>");
  TempDir dir;
  const auto scan = scan_of(builder, dir);
  struct Case {
    std::string text;
    long long cell_index, grid_column, grid_span;
    bool merged_above;
  };
  // A cell's grid column is 1 plus the columns left out before the row plus the spans of the cells
  // to its left. For "男" that is 1+2+1+2 = 6, though it is the fourth cell; for "尾" it is 1+1+3 =
  // 5. The unreadable span of "二" counts as 1. "姓名" starts a merge and so is not merged above,
  // while both ways of continuing one are.
  const std::vector<Case> cases = {
      {"姓名", 1, 1, 2, false}, {"张三", 2, 3, 1, false}, {"性别", 3, 4, 2, false}, {"男", 4, 6, 1, false},
      {"续", 1, 2, 3, false},   {"尾", 2, 5, 1, false},   {"上", 1, 1, 2, true},    {"一", 2, 3, 1, false},
      {"二", 3, 4, 1, false},   {"并", 1, 1, 1, true},
  };
  ASSERT_EQ(scan.items.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& item = scan.items[i];
    const auto& c = cases[i];
    SCOPED_TRACE(c.text);
    EXPECT_EQ(item.text(), c.text);
    EXPECT_EQ(item.extra().at("cell_index").get<long long>(), c.cell_index);
    EXPECT_EQ(item.extra().at("grid_column").get<long long>(), c.grid_column);
    EXPECT_EQ(item.extra().at("grid_span").get<long long>(), c.grid_span);
    // Only the presence of the key is tested, so cells that start a merge or have none must leave
    // it out rather than set it to false.
    EXPECT_EQ(item.extra().contains("merged_above"), c.merged_above);
  }
  // The location still counts the cells of the row.
  EXPECT_EQ(scan.items[3].location(), "第1个表格 第1行第4列");
}

TEST(ReadableTextScan, ElementPathsNameTheirElements) {
  TempDir dir;
  DocxBuilder builder;
  builder.body(paragraph("前") + table(row(cell(paragraph("A1")) + cell(paragraph("A2"))) + row(cell(paragraph("B1")))) +
               paragraph("中") + "<w:sdt><w:sdtPr/><w:sdtContent>" + paragraph("封面一") +
               table(row(cell(paragraph("控件格")))) + "<w:sdt><w:sdtContent>" + paragraph("封面二") +
               "</w:sdtContent></w:sdt></w:sdtContent></w:sdt>" +
               table(row(cell(paragraph("C1")) + cell(table(row(cell(paragraph("内")))) + paragraph("C2")))));
  const auto path = builder.write(dir / "paths.docx");
  const auto scan = collect_readable_texts(path);
  // The document is read and parsed a second time, apart from the scan, so the paths are tried
  // against a fresh tree and not against the scan's own nodes.
  const zip_archive::ZipReader archive(path);
  const auto document = xml::Document::parse(archive.read("word/document.xml"), "word/document.xml");
  std::vector<std::string> texts;
  for (const auto& item : scan.items) {
    // Numbered body paragraphs carry no element path, so "前" and "中" drop out here and are missing
    // from the expected list below.
    if (!item.extra().contains("xml_path")) continue;
    const std::string element_path = item.extra()["xml_path"].get<std::string>();
    SCOPED_TRACE(element_path);
    // A path must pick exactly one element. If an index were missing among siblings, the path
    // would match several and this would fail.
    const auto nodes = document.root().select(element_path);
    ASSERT_EQ(nodes.size(), 1u);
    // Also fixes the written form of the path, such as leaving out the index of an only child,
    // since a path that is right but spelled differently would not compare equal.
    EXPECT_EQ(nodes.front().element_path(), element_path);
    texts.push_back(item.location() + "=" + item.text());
  }
  // The nested content control stays part of control 1, so its paragraph is that control's second.
  // In the last table the nested table stands before "C2" in the cell, which gives the text "内C2",
  // and the nested cell follows as row 2.
  EXPECT_EQ(texts, (std::vector<std::string>{"第1个表格 第1行第1列=A1", "第1个表格 第1行第2列=A2", "第1个表格 第2行第1列=B1",
                                             "内容控件1 第1个段落=封面一", "内容控件1 表格1 第1行第1列=控件格",
                                             "内容控件1 第2个段落=封面二", "第2个表格 第1行第1列=C1",
                                             "第2个表格 第1行第2列=内C2", "第2个表格 第2行第1列=内"}));
}

// An item's text cut at its paragraph breaks; offsets count code points of the whole text.
TEST(ReadableTextScan, ParagraphPiecesCutAtTheBreaks) {
  TempDir dir;
  DocxBuilder builder;
  // The second paragraph holds one blank only. It must survive as a piece of its own, because its
  // blank is part of the item's text and the offsets after it depend on it.
  builder.body(table(row(cell(paragraph("编号201") + paragraph(" ") + paragraph("手机 138") + paragraph("末")))));
  const auto scan = collect_readable_texts(builder.write(dir / "pieces.docx"));
  ASSERT_EQ(scan.items.size(), 1u);
  const auto& item = scan.items.front();
  EXPECT_EQ(item.text(), "编号201 手机 138末");
  std::vector<std::pair<long long, std::string>> pieces;
  for (const auto& piece : docx_text_scanner::paragraph_pieces(item)) pieces.emplace_back(piece.offset, piece.text);
  // The pieces are 5, 1, 6 and 1 code points long, so they start at 0, 5, 6 and 12. Counted in
  // UTF-8 bytes the second would start at 9, as each of the two Chinese characters takes three
  // bytes.
  EXPECT_EQ(pieces, (std::vector<std::pair<long long, std::string>>{{0, "编号201"}, {5, " "}, {6, "手机 138"}, {12, "末"}}));
  // An item made by hand, without extra data and so without breaks: it must come back as one whole
  // piece.
  const ScanTextItem single({.location = "第1段", .text = "一段", .source_type = "body"});
  ASSERT_EQ(docx_text_scanner::paragraph_pieces(single).size(), 1u);
  EXPECT_EQ(docx_text_scanner::paragraph_pieces(single).front().text, "一段");
}

TEST(ReadableTextScan, ItemTextTakesFieldCodesAndDropsDeletedText) {
  TempDir dir;
  DocxBuilder builder;
  // Mixes a field instruction, a tracked deletion and several kinds of white space in one
  // paragraph. The tab, the ideographic space and the newline all count as white space: runs of
  // them shrink to one blank, and those at the ends go. The deleted run leaves nothing behind.
  builder.body(
      "<w:p><w:r><w:t>页码</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
      "<w:r><w:instrText xml:space=\"preserve\"> PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
      "<w:del w:id=\"1\" w:author=\"a\"><w:r><w:delText>删去</w:delText></w:r></w:del>"
      "<w:r><w:t xml:space=\"preserve\">\t甲 \u3000 乙\n</w:t></w:r></w:p>" +
      paragraph("   ") + paragraph("后"));
  auto scan = scan_of(builder, dir);
  ASSERT_EQ(scan.items.size(), 2u);
  EXPECT_EQ(scan.items[0].text(), "页码 PAGE 甲 乙");
  // A paragraph of white space only gives no item but is still counted.
  EXPECT_EQ(scan.items[1].location(), "第3段");
}

// A complex field: its instruction split over runs as writers split it, then its shown result.
std::string complex_field(const std::vector<std::string>& instruction_pieces, const std::string& result) {
  // The parts must come in the order begin, instruction, separate, result, end, since the
  // separator marks where the instruction stops and the shown text starts. Each piece gets a run
  // of its own, so a reader has to join them before it can split the instruction into words.
  std::string xml = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
  for (const auto& piece : instruction_pieces)
    xml += "<w:r><w:instrText xml:space=\"preserve\">" + piece + "</w:instrText></w:r>";
  xml += "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run(result) +
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  return xml;
}

TEST(ReadableTextScan, FieldInstructionsReadAsTheirSyntaxGivesThem) {
  struct Case {
    std::string name;
    std::vector<std::string> instruction;
    std::string expected;  // the paragraph's text: the field's words, then its result "结果"
  };
  // Each expectation is what remains of the instruction after switches, their arguments and
  // bookmark names are dropped, followed by the result. " REF _Ref52" and "3 \r \h " only make
  // sense joined, as the bookmark _Ref523; likewise a quote opened in one run may be closed in the
  // next. Inside quotes a doubled backslash reads as one, and a backslash before a quote gives the
  // quote itself.
  const std::vector<Case> cases = {
      // A table of contents' page reference: the bookmark and the switch are no text.
      {"page reference", {" PAGEREF _Toc11589124 \\h "}, "PAGEREF 结果"},
      {"reference split over runs", {" REF _Ref52", "3 \\r \\h ", " \\* MERGEFORMAT "}, "REF 结果"},
      // A hyperlink's target stays, without its quotes; its frame target and screen tip go.
      {"hyperlink", {" HYPERLINK \"http://www.example.com/a\" \\t \"_blank\" \\o \"提示\" "},
       "HYPERLINK http://www.example.com/a 结果"},
      {"hyperlink to a bookmark", {" HYPERLINK \\l \"_Toc123\" "}, "HYPERLINK 结果"},
      {"quote split from its text", {" HYPERLINK \"mailto:a@b.cn", "\" "}, "HYPERLINK mailto:a@b.cn 结果"},
      {"picture path", {" INCLUDEPICTURE  \"C:\\\\用户\\\\张三\\\\图.png\" \\* MERGEFORMATINET "},
       "INCLUDEPICTURE C:\\用户\\张三\\图.png 结果"},
      {"table of contents", {" TOC \\o \"1-3\" \\h \\z \\u "}, "TOC 结果"},
      {"escaped quote", {" QUOTE \"他说\\\"好\\\"\" "}, "QUOTE 他说\"好\" 结果"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DocxBuilder builder;
    builder.body("<w:p>" + complex_field(c.instruction, "结果") + "</w:p>");
    auto scan = scan_of(builder, dir);
    ASSERT_EQ(scan.items.size(), 1u);
    EXPECT_EQ(scan.items[0].text(), c.expected);
  }
}

TEST(ReadableTextScan, OwnOffsetsMapSpansIntoTheParagraphsOwnText) {
  TempDir dir;
  DocxBuilder builder;
  // Each part makes the two texts differ in another way: the item's text loses the leading blanks
  // and the tab, and gains the field instruction, which the own text lacks. The hyperlink's run
  // and the field's result are in both.
  builder.body("<w:p><w:r><w:t xml:space=\"preserve\">  甲</w:t><w:tab/></w:r><w:hyperlink r:id=\"x\"><w:r><w:t>乙 丙</w:t>"
               "</w:r></w:hyperlink>" + complex_field({" PAGE "}, "1") + "</w:p>" + paragraph("丁 戊"));
  auto scan = scan_of(builder, dir);
  ASSERT_EQ(scan.items.size(), 2u);
  // Own text "  甲\t乙 丙1"; the item's text "甲乙 丙 PAGE 1".
  const ScanTextItem& item = scan.items[0];
  EXPECT_EQ(item.text(), "甲乙 丙 PAGE 1");
  using Span = std::optional<std::pair<long long, long long>>;
  // Spans count code points and leave out their end. In the own text the two blanks take 0 and 1,
  // "甲" 2, the tab 3, "乙 丙" 4 to 6 and the field's result 7. So 1 to 4 in the item becomes 4 to 7,
  // shifted by the blanks and the tab, while 10 to 11 falls back to 7 to 8 because the instruction
  // is not there.
  EXPECT_EQ(own_text_span(item, 0, 1), (Span{{2, 3}}));
  EXPECT_EQ(own_text_span(item, 1, 4), (Span{{4, 7}}));
  EXPECT_EQ(own_text_span(item, 10, 11), (Span{{7, 8}}));
  EXPECT_EQ(own_text_span(item, 5, 9), Span{});  // the field's word stands in no own text
  // A paragraph that is its own text needs no map.
  EXPECT_FALSE(scan.items[1].extra().contains("own_offsets"));
  // Without a map the span must come back unchanged.
  EXPECT_EQ(own_text_span(scan.items[1], 1, 3), (Span{{1, 3}}));
}

TEST(ReadableTextScan, SymbolCharactersStandInTheText) {
  TempDir dir;
  DocxBuilder builder;
  // The codes starting with F0 lie in the private use area, so they mean a character only together
  // with their font: F0B4 in Symbol is the multiplication sign and F0AB in Wingdings a star. 2192
  // is the ordinary Unicode arrow and needs no font table.
  builder.body("<w:p>" + run("甲") + "<w:r><w:sym w:font=\"Symbol\" w:char=\"F0B4\"/></w:r>" + run("乙") +
               "<w:r><w:sym w:font=\"Wingdings\" w:char=\"F0AB\"/></w:r>"
               "<w:r><w:sym w:font=\"宋体\" w:char=\"2192\"/></w:r>"
               "<w:r><w:sym w:font=\"Webdings\" w:char=\"F021\"/></w:r></w:p>");
  auto scan = scan_of(builder, dir);
  ASSERT_EQ(scan.items.size(), 1u);
  // A code the scan cannot name a character for stands for nothing.
  EXPECT_EQ(scan.items[0].text(), "甲×乙★→");
}

TEST(ReadableTextScan, TextBoxesAndTheirObjectIds) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> object_ids;  // of the listed text boxes, in order
  };
  const std::string p = "<w:p>" + run("框") + "</w:p>";
  // The shape inside the group has no docPr of its own, so the id has to come from the drawing
  // around the whole group.
  const std::string group =
      "<w:drawing><wp:inline><wp:docPr id=\"30\" name=\"组合 30\"/><a:graphic><a:graphicData uri=\"g\"><wpg:wgp>"
      "<wps:wsp><wps:txbx><w:txbxContent>" +
      p + "</w:txbxContent></wps:txbx></wps:wsp></wpg:wgp></a:graphicData></a:graphic></wp:inline></w:drawing>";
  // The preference differs by kind: a DrawingML box takes the docPr's id before its name, a VML
  // box the shape's name before its id. With neither, the id is made of the part name and the
  // box's ordinal. A fallback is dropped only if it belongs to alternate content whose choice
  // really holds a text box; otherwise it is the sole copy and must stay. The last case is used
  // again after the loop, so a new case belongs before it.
  const std::vector<Case> cases = {
      {"drawing", textbox_paragraph("", drawing_textbox(p)), {"5"}},
      {"docPr without id takes its name", textbox_paragraph("", drawing_textbox(p, "<wp:docPr id=\"\" name=\"框名\"/>")),
       {"框名"}},
      {"drawing group takes the group's docPr", textbox_paragraph("", group), {"30"}},
      {"VML shape id", textbox_paragraph("", vml_textbox(p, "id=\"_x0000_s1030\"")), {"_x0000_s1030"}},
      {"VML shape name before id", textbox_paragraph("", vml_textbox(p, "id=\"a\" name=\"b\"")), {"b"}},
      {"nothing names it", textbox_paragraph("", "<w:pict><v:rect><v:textbox><w:txbxContent>" + p +
                                                    "</w:txbxContent></v:textbox></v:rect></w:pict>"),
       {"word/document.xml:textbox:1"}},
      {"fallback copy dropped", textbox_paragraph("", alternate(drawing_textbox(p), vml_textbox(p))), {"5"}},
      {"fallback kept when the choice holds no text box",
       textbox_paragraph("", alternate("<w:drawing/>", vml_textbox(p))), {"vml_box"}},
      {"fallback outside alternate content kept",
       textbox_paragraph("", "<mc:Fallback>" + vml_textbox(p) + "</mc:Fallback>"), {"vml_box"}},
      {"empty text box listed not, still numbered",
       textbox_paragraph("", vml_textbox("<w:p/>", "id=\"leer\"")) + textbox_paragraph("", vml_textbox(p, "id=\"zwei\"")),
       {"zwei"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocxBuilder builder;
    builder.body(c.body);
    auto scan = scan_of(builder, dir);
    std::vector<std::string> ids;
    // The host paragraphs give body items that repeat the box's text, so only items of the text
    // box kind are collected.
    for (const auto& item : scan.items)
      if (item.source_type() == "textbox") ids.push_back(item.extra()["object_id"].get<std::string>());
    EXPECT_EQ(ids, c.object_ids);
  }
  // The second text box of the last case keeps its ordinal 2 although the first gave no item.
  DocxBuilder builder;
  builder.body(cases.back().body);
  auto scan = scan_of(builder, dir);
  ASSERT_FALSE(scan.items.empty());
  EXPECT_EQ(scan.items.back().location(), "Word原生文本框2");
  // The box's host is the second body paragraph. The first one yields no item but is still
  // counted.
  EXPECT_EQ(scan.items.back().extra()["paragraph_index"], 2);
}

// Styles and theme for the text-box format: "Normal" names its fonts only through theme
// references, "Body" states an exact line spacing.
DocxBuilder format_fixture(const std::string& textbox_content) {
  DocxBuilder builder;
  builder.body(textbox_paragraph("", drawing_textbox(textbox_content)));
  // Normal is the default style and Body builds on it. Body adds an exact line spacing and a space
  // after, so a test can tell whether a value came from the named style, from the default one or
  // from the paragraph itself.
  builder.styles(
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Default Font\"/></w:rPr></w:rPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
      "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>"
      "<w:rPr><w:rFonts w:eastAsiaTheme=\"minorEastAsia\" w:asciiTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\"/>"
      "</w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Body\"><w:basedOn w:val=\"Normal\"/>"
      "<w:pPr><w:spacing w:line=\"400\" w:lineRule=\"exact\" w:after=\"120\"/></w:pPr></w:style>");
  // The minor font lists one typeface for each script. The expected East Asian font is the "Hans"
  // entry, although the "Jpan" entry stands before it.
  builder.related("rIdTheme", "theme", "word/theme/theme1.xml",
                  XML_DECL +
                      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"t\">"
                      "<a:themeElements><a:fontScheme name=\"f\">"
                      "<a:majorFont><a:latin typeface=\"Major Latin\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
                      "<a:minorFont><a:latin typeface=\"Minor Latin\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
                      "<a:font script=\"Jpan\" typeface=\"MS Mincho\"/><a:font script=\"Hans\" typeface=\"宋体\"/>"
                      "</a:minorFont></a:fontScheme></a:themeElements></a:theme>");
  return builder;
}

// The first paragraph states its font and size on the run and leaves its spacing to its style. The
// second states its spacing and alignment directly, puts a size on the paragraph mark and ends in
// a run that has a size but no text.
const std::string FORMAT_TEXTBOX =
    // Own fonts: ascii wins, the theme reference beside it does not count.
    "<w:p><w:pPr><w:pStyle w:val=\"Body\"/></w:pPr>" +
    run("甲", "<w:rFonts w:ascii=\"Arial\" w:eastAsiaTheme=\"minorEastAsia\"/><w:sz w:val=\"24\"/>") +
    "</w:p>"
    // No fonts of its own: "Normal" through the theme.
    "<w:p><w:pPr><w:jc w:val=\"center\"/><w:spacing w:before=\"240\" w:after=\"0\" w:beforeLines=\"50\"/>"
    "<w:ind w:firstLineChars=\"200\"/><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:pPr>" +
    run("乙") + "<w:r><w:rPr><w:sz w:val=\"30\"/></w:rPr><w:t></w:t></w:r></w:p>";

TEST(ReadableTextScan, TextBoxFormatFromRunsParagraphsStylesAndTheme) {
  TempDir dir;
  auto scan = scan_of(format_fixture(FORMAT_TEXTBOX), dir);
  ASSERT_EQ(scan.items.size(), 2u);
  const auto& item = scan.items[1];
  ASSERT_EQ(item.source_type(), "textbox");
  // Sizes are stored in half points, so 24, 21 and 30 become 12, 10.5 and 15. The sizes of the
  // paragraph mark and of the empty run count for the box, yet neither shows up under runs.
  // Spacing is in twentieths of a point (400 gives 20, 240 gives 12), and lines and characters are
  // in hundredths. Body's 20 points appear because no paragraph states a line spacing, whereas its
  // space after is not listed beside the direct 0.
  EXPECT_EQ(json::dumps_compact(item.extra()["text_format"]),
            R"({"fonts":["Arial","宋体","Minor Latin"],"sizes":[12.0,10.5,15.0],)"
            R"("runs":[{"text":"甲","fonts":["Arial"],"sizes":[12.0]},{"text":"乙","fonts":["宋体","Minor Latin"],"sizes":[]}],)"
            R"("alignments":["居中"],"line_values":[["磅",20.0]],"before_values":[12.0],"after_values":[0.0],)"
            R"("before_lines":[0.5],"after_lines":[],"indent_chars":[2.0]})");
}

TEST(ReadableTextScan, TextBoxFormatFallsBackThroughDefaultsAndWithoutObjectModel) {
  TempDir dir;
  // Paragraphs that state nothing: the default paragraph style gives the spacing, the document
  // defaults the font of a run whose styles name none.
  auto builder = format_fixture("<w:p>" + run("丙") + "</w:p>");
  // The expected values can come only from these styles. Plain names no font, so the run falls
  // back to the document defaults, past the style.
  builder.styles(
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Default Font\"/></w:rPr></w:rPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Plain\"><w:pPr><w:jc w:val=\"both\"/>"
      "<w:spacing w:line=\"300\" w:before=\"60\"/></w:pPr></w:style>");
  auto scan = scan_of(builder, dir);
  ASSERT_EQ(scan.items.size(), 2u);
  // A line value without a rule is a multiple counted in 240ths, so 300 gives 1.25; a space before
  // of 60 gives 3 points. Nothing states a size, so the lists of sizes stay empty.
  EXPECT_EQ(json::dumps_compact(scan.items[1].extra()["text_format"]),
            R"({"fonts":["Default Font"],"sizes":[],"runs":[{"text":"丙","fonts":["Default Font"],"sizes":[]}],)"
            R"("alignments":["两端对齐"],"line_values":[["倍",1.25]],"before_values":[3.0],"after_values":[],)"
            R"("before_lines":[],"after_lines":[],"indent_chars":[]})");

  // A package whose object model cannot be opened (its officeDocument relationship names a
  // broken part) is still scanned; only the style- and theme-based values are missing.
  auto broken = format_fixture(FORMAT_TEXTBOX);
  // The root relationship is pointed at a part that does not parse, while word/document.xml stays
  // intact. The scan must still find the text there and report no warning.
  broken.raw("word/broken.xml", "<w:document");
  broken.relationship("", "rId1", "officeDocument", "word/broken.xml");
  auto without = scan_of(broken, dir, "broken.docx");
  ASSERT_EQ(without.items.size(), 2u);
  EXPECT_TRUE(without.warnings.empty());
  const auto& format = without.items[1].extra()["text_format"];
  // What is left is what the XML states directly: Arial on the first run and the space after of 0.
  // The second run's fonts came from Normal and the line spacing from Body, so both are empty
  // here.
  EXPECT_EQ(json::dumps_compact(format["fonts"]), R"(["Arial"])");
  EXPECT_EQ(json::dumps_compact(format["runs"][1]["fonts"]), "[]");
  EXPECT_EQ(json::dumps_compact(format["line_values"]), "[]");
  EXPECT_EQ(json::dumps_compact(format["after_values"]), "[0.0]");
}

TEST(ReadableTextScan, UnreadablePartsBecomeWarnings) {
  struct ExpectedWarning {
    std::string location, message_start, part_name;
  };
  // Each case builds its package inside the loop, because the temporary directory does not exist
  // yet when the table is written. "@path" stands for the scanned file's path, which is known only
  // then.
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // gives the path to scan
    std::vector<ExpectedWarning> warnings;
    std::vector<std::string> locations;  // of the items still found
  };
  // Only the header varies. The valid footer after it shows that the scan goes on past a bad part
  // and that its section label is still worked out. The cases capture this lambda by reference, so
  // it has to outlive them.
  auto with_footer = [](const std::string& header_xml) {
    DocxBuilder builder;
    builder.body(paragraph("正文") +
                 "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
                 "<w:footerReference w:type=\"even\" r:id=\"rIdF1\"/></w:sectPr>");
    builder.related("rIdH1", "header", "word/header1.xml", header_xml);
    builder.related("rIdF1", "footer", "word/footer1.xml", ftr(paragraph("脚")));
    return builder;
  };
  const std::vector<Case> cases = {
      {"not a zip archive",
       [](const TempDir& d) {
         testing::write_file(d / "plain.docx", "这不是压缩包");
         return (d / "plain.docx").string();
       },
       {{"DOCX文件", "文件不是有效docx压缩包：", "@path"}},
       {}},
      {"missing file", [](const TempDir& d) { return (d / "missing.docx").string(); },
       {{"DOCX文件", "可读取文字扫描失败：", "@path"}},
       {}},
      {"header that does not parse",
       [&](const TempDir& d) { return with_footer(hdr("<w:p>")).write(d / "h.docx").string(); },
       {{"第1节默认页眉", "内容解析失败：", "word/header1.xml"}},
       {"第1段", "第1节偶数页页脚 第1段"}},
      {"header with a document type declaration",
       [&](const TempDir& d) {
         // An XML declaration may stand only at the very start, so the document type is placed
         // after it and the second declaration that hdr() brings is cut off. The part must yield a
         // warning and no item, rather than the expanded entity's text.
         return with_footer(XML_DECL + "<!DOCTYPE w:hdr [<!ENTITY x \"y\">]>" + hdr(paragraph("&x;")).substr(XML_DECL.size()))
             .write(d / "dtd.docx")
             .string();
       },
       {{"第1节默认页眉", "内容解析失败：", "word/header1.xml"}},
       {"第1段", "第1节偶数页页脚 第1段"}},
      {"main document that does not parse: plain labels for the rest",
       [&](const TempDir& d) {
         // Section labels are read from the main document. When it does not parse, the header and
         // footer are still scanned but are called just "页眉" and "页脚".
         auto builder = with_footer(hdr(paragraph("眉")));
         builder.raw("word/document.xml", "<w:document");
         return builder.write(d / "main.docx").string();
       },
       {{"正文", "内容解析失败：", "word/document.xml"}},
       {"页眉 第1段", "页脚 第1段"}},
      {"damaged entry",
       [](const TempDir& d) {
         std::string bytes = testing::make_zip(
             {{"word/document.xml", testing::wrap_document(paragraph("正文"))},
              {"word/footnotes.xml", part_xml("footnotes", "<w:footnote>" + paragraph("DAMAGEHERE") + "</w:footnote>")},
              {"word/comments.xml", part_xml("comments", "<w:comment>" + paragraph("批") + "</w:comment>")}},
             false);
         // The entries must be stored uncompressed for the marker to be found in the archive's
         // bytes. One byte replaces one byte, so sizes and offsets stay right and only the
         // checksum of the footnotes entry no longer matches. That makes reading the entry fail,
         // not opening the archive, and the comments part after it is still read.
         bytes.replace(bytes.find("DAMAGEHERE"), 1, "X");
         testing::write_file(d / "damaged.docx", bytes);
         return (d / "damaged.docx").string();
       },
       {{"脚注", "内容读取失败：", "word/footnotes.xml"}},
       {"第1段", "批注 第1段"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.make(dir);
    auto scan = collect_readable_texts(path);
    // Stops the case on a mismatch, since the loop indexes the scan's warnings by the expected
    // ones.
    ASSERT_EQ(scan.warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      const auto& warning = scan.warnings[i];
      EXPECT_EQ(warning.location(), c.warnings[i].location);
      // Only the fixed start of the message is compared. The rest is the underlying error's own
      // wording, which just has to be there.
      EXPECT_EQ(warning.message().rfind(c.warnings[i].message_start, 0), 0u) << warning.message();
      EXPECT_GT(warning.message().size(), c.warnings[i].message_start.size()) << "the error's own text follows";
      EXPECT_EQ(warning.part_name(), c.warnings[i].part_name == "@path" ? path : c.warnings[i].part_name);
      EXPECT_EQ(warning.source_type(), "warning");
    }
    std::vector<std::string> locations;
    for (const auto& item : scan.items) locations.push_back(item.location());
    EXPECT_EQ(locations, c.locations);
  }
}

TEST(HeaderFooterUsageLabels, SectionsNameTheirParts) {
  struct Case {
    const char* name;
    std::string rels;      // relationships part of the main document; empty: none
    std::string document;  // the main document
    std::map<std::string, std::string> labels;
  };
  // The relationship type is a dummy "t", so the labels must come from matching ids and targets,
  // not from the type.
  auto rels = [](const std::vector<std::pair<std::string, std::string>>& targets) {
    std::string out = XML_DECL + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, target] : targets)
      out += "<Relationship Id=\"" + id + "\" Type=\"t\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
  };
  auto sect = [](const std::string& refs) { return "<w:sectPr>" + refs + "</w:sectPr>"; };
  // A null type leaves the attribute out entirely, which is how the default kind without w:type is
  // tested.
  auto ref = [](const char* element, const char* type, const char* id) {
    std::string out = std::string("<w:") + element;
    if (type) out += std::string(" w:type=\"") + type + "\"";
    return out + " r:id=\"" + id + "\"/>";
  };
  const std::string standard_rels = rels({{"h1", "header1.xml"}, {"h2", "header2.xml"}, {"f1", "footer1.xml"}});
  // The type is matched without regard to case, and an absent one means the default kind. A part
  // used by two sections keeps the label of the first: header1.xml stays section 1's default
  // header. Targets are turned into part names under word/, whether they are written relative,
  // with a leading slash or with backslashes. If the relationships or the main document cannot be
  // used, the result is an empty map, not an error.
  const std::vector<Case> cases = {
      {"types, letter case and absent type", standard_rels,
       testing::wrap_document("<w:p><w:pPr>" + sect(ref("headerReference", "FIRST", "h1") + ref("footerReference", nullptr, "f1")) +
                              "</w:pPr></w:p>" + sect(ref("headerReference", "even", "h2"))),
       {{"word/header1.xml", "第1节首页页眉"}, {"word/footer1.xml", "第1节默认页脚"}, {"word/header2.xml", "第2节偶数页页眉"}}},
      {"a part keeps its first label; unknown ids skipped", standard_rels,
       testing::wrap_document("<w:p><w:pPr>" + sect(ref("headerReference", "default", "h1") + ref("headerReference", "first", "zz")) +
                              "</w:pPr></w:p>" + sect(ref("headerReference", "first", "h1"))),
       {{"word/header1.xml", "第1节默认页眉"}}},
      {"targets become part names",
       rels({{"a", "/word/header1.xml"}, {"b", "..\\word\\header2.xml"}, {"c", "../footer1.xml"}, {"d", ""}}),
       testing::wrap_document(sect(ref("headerReference", "default", "a") + ref("headerReference", "first", "b") +
                                   ref("footerReference", "default", "c") + ref("footerReference", "first", "d"))),
       {{"word/header1.xml", "第1节默认页眉"}, {"word/header2.xml", "第1节首页页眉"}, {"word/footer1.xml", "第1节默认页脚"}}},
      {"no relationships part", "", testing::wrap_document(sect(ref("headerReference", "default", "h1"))), {}},
      {"main document that does not parse", standard_rels, "<w:document", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No header or footer part is listed here, so the labels must be worked out from the
    // references and relationships alone, without opening the parts they name.
    std::vector<std::pair<std::string, std::string>> entries = {{"word/document.xml", c.document}};
    if (!c.rels.empty()) entries.emplace_back("word/_rels/document.xml.rels", c.rels);
    const std::string bytes = testing::make_zip(entries);
    EXPECT_EQ(header_footer_usage_labels(*docx::Package::from_bytes(bytes)), c.labels);
  }
}

TEST(ReadableTextScan, CorpusFilesScanWithoutEscapingErrors) {
  auto files = testing::corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    // Declared outside the macro so that the items can be checked afterwards. If the scan throws,
    // this stays empty and the loop has nothing to check.
    ReadableTextScan scan;
    EXPECT_NO_THROW(scan = collect_readable_texts(path));
    // Rules that hold for an item from whatever document: it has text, a location and a part name,
    // and collapsing its white space again changes nothing. Warnings are not checked, so a corpus
    // file may have unreadable parts.
    for (const auto& item : scan.items) {
      EXPECT_FALSE(item.text().empty());
      EXPECT_EQ(item.text(), text::collapse_whitespace(item.text()));
      EXPECT_FALSE(item.location().empty());
      EXPECT_TRUE(item.part_name().has_value());
    }
  }
}

}  // namespace
}  // namespace tessaly
