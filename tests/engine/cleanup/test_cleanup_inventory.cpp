/*
 * Exercises the clean-up change list from both ends: the dry scan that predicts what an action
 * would touch, and the page pass that later adds page numbers to the recorded details. Most tests
 * assemble a small Word package from XML strings, write it into a temporary folder, scan it or run
 * actions on it, and compare anchors, locations and before texts in order. Page tests chain
 * actions so that each reads the previous output, then hand the outcome, the source and a lookup
 * function to the page pass. Further tests ask a real LibreOffice or walk shared corpus documents,
 * and skip themselves when those are absent.
 */
#include "engine/cleanup/cleanup_inventory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_actions.h"
#include "engine/cleanup/cleanup_service.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/scripted_backend.h"
#include "engine/pages/page_locator.h"
#include "engine/rules/rule_parser.h"
#include "support/corpus_shards.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace ca = cleanup_actions;
namespace ci = cleanup_inventory;
namespace cs = cleanup_service;
namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::TempDir;

// Inserts the markup as it stands, without escaping, so callers pass whole runs or paragraph
// properties. Such a paragraph takes a number of its own in the anchors, also when nested in a
// cell or a text box.
std::string para(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
// Holds a run with a single preserved space rather than no run at all, so the blank tests also
// prove that white space counts as empty.
const std::string BLANK = "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>";
// Goes in as the second argument of testing::paragraph. A forced break fixes the page a paragraph
// starts on, so the expected pages don't hang on fonts or line heights.
const std::string PAGE_BREAK_BEFORE = "<w:pageBreakBefore/>";

// Returns the builder by value so that a test can go on adding notes, headers, relationships or
// pictures before it is written.
DocxBuilder with_body(const std::string& body) {
  DocxBuilder builder;
  builder.body(body);
  return builder;
}

// Keeps the order of the details, so comparing the result with a list checks the order of the rows
// as well as their number.
std::vector<std::string> anchors(const std::vector<ca::CleanupChangeDetail>& details) {
  std::vector<std::string> out;
  for (const auto& d : details) out.push_back(d.fields().anchor);
  return out;
}

// Reads the wording shown to the user. Before the page pass a paragraph's location ends in
// （未取得页码）; afterwards a located one starts with its page instead.
std::vector<std::string> locations(const std::vector<ca::CleanupChangeDetail>& details) {
  std::vector<std::string> out;
  for (const auto& d : details) out.push_back(d.fields().location);
  return out;
}

// Writes the builder to a fresh file and scans that. The static counter gives each call its own
// file name, s0.docx, s1.docx and so on, so several scans can share one folder without overwriting
// each other. The action's label is passed along, whereas the blank walk's loop below calls the
// scan without one.
std::vector<ca::CleanupChangeDetail> scan(const TempDir& dir, const DocxBuilder& builder, std::string_view action,
                                          const json::Value& rules = json::Value::object()) {
  static int count = 0;
  const fs::path path = builder.write(dir / ("s" + std::to_string(count++) + ".docx"));
  return ci::scan_cleanup_candidates(path, action, rules, ca::action_label(action));
}

// Runs each case twice, first through the scan and then through the real handler on the same
// source file, so a change to the blank rules in just one of them fails here.
TEST(CleanupInventory, BlankWalkListsWhatTheActionsRemove) {
  // The lambda is called on the spot with BLANK, giving a cell whose only paragraph is blank. That
  // paragraph must survive, since a table cell in WordprocessingML has to end with a paragraph.
  const std::string cell = [](const std::string& inner) { return "<w:tbl><w:tr><w:tc>" + inner + "</w:tc></w:tr></w:tbl>"; }(BLANK);
  const std::string cell_two = "<w:tbl><w:tr><w:tc>" + BLANK + BLANK + "</w:tc></w:tr></w:tbl>";
  struct Case {
    std::string name;
    std::string body;
    std::string action;
    std::vector<std::string> anchors;
  };
  // Numbers count each paragraph in document order, nested ones included. With text first and
  // three blanks after it, the blanks are 2, 3 and 4: collapsing keeps 2, removing takes the
  // three. In the text box case the outer paragraph is 1, so the blanks are 2 and 3, and 3 stays
  // as the last one. With a two-blank cell before two body blanks, the cell holds 1 and 2 and the
  // body 3 and 4; the body's are listed first, then the cell's 1.
  const Case cases[] = {
      {"collapsing keeps the first of three", testing::paragraph("甲") + BLANK + BLANK + BLANK, "collapse_blank_lines",
       {"paragraph:3", "paragraph:4"}},
      {"removing takes all three", testing::paragraph("甲") + BLANK + BLANK + BLANK, "remove_empty_paragraphs",
       {"paragraph:2", "paragraph:3", "paragraph:4"}},
      {"a cell's only paragraph stays", cell, "remove_empty_paragraphs", {}},
      {"a cell keeps its last of two", cell_two, "remove_empty_paragraphs", {"paragraph:1"}},
      {"a text box keeps its last of two",
       "<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + BLANK + BLANK +
           "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
       "remove_empty_paragraphs", {"paragraph:2"}},
      {"body before cells, numbered over every paragraph", cell_two + BLANK + BLANK, "remove_empty_paragraphs",
       {"paragraph:3", "paragraph:4", "paragraph:1"}},
      {"a bookmark between blanks ends the run", BLANK + "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/>" + BLANK,
       "collapse_blank_lines", {}},
  };
  // One handler table serves the whole loop; it is looked up by action id, the same id the scan
  // takes.
  auto handlers = ca::default_action_handlers();
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path source = with_body(c.body).write(dir / "in.docx");
    const auto details = ci::scan_cleanup_candidates(source, c.action, json::Value::object());
    EXPECT_EQ(anchors(details), c.anchors) << c.name;
    // The dry run lists exactly what the action removes.
    const auto effect = handlers.at(c.action)(source, dir / "out.docx", json::Value::object(), nullptr);
    // The count and the detail rows are checked apart, because an effect carries both and one
    // could drift from the other.
    EXPECT_EQ(effect.processed_count(), static_cast<long long>(c.anchors.size())) << c.name;
    EXPECT_EQ(effect.fields().details.size(), c.anchors.size()) << c.name;
  }
  TempDir dir;
  // One blank of the two is left out by the collapse, so exactly one detail remains, and its
  // fields are checked one by one.
  const auto details = scan(dir, with_body(testing::paragraph("甲") + BLANK + BLANK), "collapse_blank_lines");
  ASSERT_EQ(details.size(), 1u);
  const auto& f = details[0].fields();
  EXPECT_EQ(f.detail_id, "collapse_blank_lines:word_document.xml:paragraph:3");
  EXPECT_EQ(f.action_name, "删除连续空行");
  EXPECT_EQ(f.object_type, "空白段落");
  EXPECT_EQ(f.location, "正文第3段（未取得页码）");
  EXPECT_EQ(f.before, "安全空段");
  EXPECT_EQ(f.after, "已折叠");
  EXPECT_EQ(f.quantity, 1);
  EXPECT_EQ(f.unit, "处");
  // A scan never asks for a layout, so the page stays unset and the location says so until the
  // page pass fills it in.
  EXPECT_FALSE(f.page_number);
}

// Table-driven check of the scans that read runs, revisions, notes, headers, links and media. Each
// case pairs a package with an action and three lists of equal length: anchors, locations and
// before texts.
TEST(CleanupInventory, PartScans) {
  // Shared by the run inside the text box and by the plain runs, so both are hidden by the same
  // property.
  const std::string hidden_rpr = "<w:rPr><w:vanish/></w:rPr>";
  const std::string textbox =
      "<w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r>" + hidden_rpr +
      "<w:t>框内</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
  // The same text box with visible text. It appears in the drawing case, where a box holding text
  // must not be listed for deletion, and it is kept apart from the hidden variant so that each
  // case tests one thing.
  const std::string textbox_with_text =
      "<w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>框内</w:t></w:r></w:p></w:txbxContent>"
      "</v:textbox></v:shape></w:pict></w:r>";
  struct Case {
    std::string name;
    DocxBuilder builder;
    std::string action;
    std::vector<std::string> anchors;
    std::vector<std::string> locations;
    std::vector<std::string> befores;
  };
  // Both notes are separators that carry a type and no user text. The expected outcome is a single
  // row for the whole part, footnote:part, instead of one row per note.
  DocxBuilder notes = with_body(testing::paragraph("正文"));
  notes.related("rIdF", "footnotes", "word/footnotes.xml",
                "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:footnote>"
                "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p/></w:footnote></w:footnotes>");
  // Three notes with the ids 0 and 1 and none. Note 0 is not expected in the list, note 1 keeps
  // its id, and the one without an id appears as 2. The blanks around 注释 are trimmed, and the note
  // without text gets a general wording.
  DocxBuilder one_note = with_body(testing::paragraph("正文"));
  one_note.related("rIdF", "footnotes", "word/footnotes.xml",
                   "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                   "<w:footnote w:id=\"0\"><w:p/></w:footnote><w:footnote w:id=\"1\"><w:p><w:r><w:t> 注释 </w:t></w:r></w:p>"
                   "</w:footnote><w:footnote><w:p/></w:footnote></w:footnotes>");
  // The first comment is named by its id 3. The second has neither id nor text, so its position,
  // 2, stands in for the id and a general wording for the text.
  DocxBuilder comments = with_body(testing::paragraph("正文"));
  comments.related("rIdC", "comments", "word/comments.xml",
                   "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                   "<w:comment w:id=\"3\"><w:p><w:r><w:t>意见</w:t></w:r></w:p></w:comment><w:comment/></w:comments>");
  // The part number decides both the name and the order: header2 comes before header10, which a
  // plain sort by name would reverse. headerx has no number and is not expected in the list.
  DocxBuilder headers = with_body(testing::paragraph("正文"));
  headers.related("rIdH", "header", "word/header2.xml",
                  "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p><w:r><w:t>公司</w:t>"
                  "</w:r></w:p></w:hdr>");
  headers.related("rIdH2", "header", "word/header10.xml",
                  "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p/></w:hdr>");
  headers.part("word/headerx.xml", "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
  DocxBuilder links = with_body(testing::paragraph("正文"));
  links.relationship("word/document.xml", "rIdL", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink",
                     "https://example.com/a", true);
  // Two outside targets that are not hyperlinks. The picture hangs on the main part, but the
  // template hangs on word/settings.xml, so the scan has to read the relationships of that part
  // too. The anchor is the relationship id in both cases.
  DocxBuilder linked = with_body(testing::paragraph("正文"));
  linked.relationship("word/document.xml", "rIdP", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
                      "file:///C:/图片.png", true);
  linked.part("word/settings.xml", "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                   "<w:attachedTemplate r:id=\"rIdT\"/></w:settings>");
  linked.relationship("word/document.xml", "rIdS", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings",
                      "settings.xml");
  linked.relationship("word/settings.xml", "rIdT",
                      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/attachedTemplate",
                      "file:///C:/模板.dotx", true);
  // The signature is 8 bytes and "rest" adds 4, which gives the 12字节 in the expected text. The
  // thumbnail lies outside word/media, so it belongs to the thumbnail action and not to the
  // picture one.
  DocxBuilder media = with_body(testing::paragraph("正文"));
  media.raw("word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  media.raw("docProps/thumbnail.jpeg", "jpeg");

  // A revision's number is its element's place in the whole document. With w:document 1, w:body 2,
  // w:tbl 3 and w:tblPr 4, the table mark is 5; later w:p is 9, w:ins 10, w:rPrChange 13 and w:del
  // 15. A deleted row is named by the row element itself, 4, and swallows the marks inside it.
  // Runs and fields count the unlisted ones too: the web-hidden run is 1, so the hidden one after
  // it is 2, and PAGEREF is field 1, so PAGE is 2 and NUMPAGES 3.
  const Case cases[] = {
      {"hidden runs: numbered in their paragraph, a text box's run once under the paragraph holding it, web-only "
       "hiding not listed",
       with_body(para("<w:r><w:t>见</w:t></w:r><w:r>" + hidden_rpr + "<w:t>藏</w:t></w:r>" + textbox) +
                 para("<w:r><w:rPr><w:webHidden/></w:rPr><w:t>网页</w:t></w:r><w:r>" + hidden_rpr + "<w:t>藏</w:t></w:r>")),
       "remove_hidden_text", {"paragraph:1/run:2", "paragraph:2/run:1", "paragraph:3/run:2"},
       {"正文第1段（未取得页码）", "正文第1段（未取得页码）", "正文第2段（未取得页码）"}, {"藏", "框内", "藏"}},
      {"revisions: element numbers, a mark outside paragraphs, marks inside an insertion on their own",
       with_body("<w:tbl><w:tblPr><w:tblPrChange w:id=\"9\"><w:tblPr/></w:tblPrChange></w:tblPr><w:tr><w:tc>" +
                 para("<w:ins w:id=\"1\"><w:r><w:rPr><w:rPrChange w:id=\"2\"/></w:rPr><w:t>加</w:t></w:r></w:ins>"
                      "<w:del w:id=\"3\"><w:r><w:delText/></w:r></w:del>") +
                 "</w:tc></w:tr></w:tbl>"),
       "accept_revisions", {"revision:5", "paragraph:1/revision:10", "paragraph:1/revision:13", "paragraph:1/revision:15"},
       {"正文修订（未取得页码）", "表格1第1行第1列第1段（未取得页码）", "表格1第1行第1列第1段（未取得页码）",
        "表格1第1行第1列第1段（未取得页码）"},
       {"tblPrChange修订标记", "加", "rPrChange修订标记", "del修订标记"}},
      {"a deleted row is one change, whatever it holds",
       with_body("<w:tbl><w:tr><w:trPr><w:del w:id=\"1\"/></w:trPr><w:tc>" +
                 para("<w:del w:id=\"2\"><w:r><w:delText>旧行</w:delText></w:r></w:del>") + "</w:tc></w:tr></w:tbl>"),
       "accept_revisions", {"paragraph:1/revision:4"}, {"表格1第1行第1列第1段（未取得页码）"}, {"旧行"}},
      {"footnote separators only: the part's deletion", notes, "clear_footnotes", {"footnote:part"}, {"脚注部件"},
       {"仅含分隔符的脚注部件"}},
      {"a footnote with its id, one without", one_note, "clear_footnotes", {"footnote:1", "footnote:2"},
       {"脚注ID 1（未取得页码）", "脚注ID 2（未取得页码）"}, {"注释", "存在脚注"}},
      {"comments by id, else number", comments, "clear_comments", {"comment:3", "comment:2"},
       {"批注ID 3（未取得页码）", "批注ID 2（未取得页码）"}, {"意见", "存在批注"}},
      {"numbered header parts only", headers, "clear_headers", {"part:2", "part:10"}, {"第2节页眉", "第10节页眉"},
       {"公司", "存在页眉"}},
      {"page fields: instructions then simple fields; not PAGEREF",
       with_body(para("<w:r><w:instrText> PAGEREF a </w:instrText></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
                      "<w:fldSimple w:instr=\" NUMPAGES \\* MERGEFORMAT\"/>")),
       "clear_page_numbers", {"paragraph:1/field:2", "paragraph:1/field:3"},
       {"正文第1段（未取得页码）", "正文第1段（未取得页码）"}, {"PAGE", "NUMPAGES \\* MERGEFORMAT"}},
      {"external links", links, "clear_hyperlinks", {"rIdL"}, {"外部链接关系—rIdL"}, {"https://example.com/a"}},
      {"a picture and the template read from outside are listed as what they are", linked, "clear_hyperlinks",
       {"rIdP", "rIdT"}, {"外部图片链接关系—rIdP", "附加模板关系—rIdT"}, {"file:///C:/图片.png", "file:///C:/模板.dotx"}},
      {"pictures", media, "delete_images", {"image1.png"}, {"图片对象—image1.png（未取得页码）"}, {"标准图片（12字节）"}},
      {"a picture without metadata", media, "clear_image_metadata", {}, {}, {}},
      {"drawing objects besides pictures: a chart, a watermark, a shape; a text box with text stays",
       with_body(para("<w:r><w:drawing><wp:inline><wp:docPr w:id=\"1\" name=\"图表 1\"/><a:graphic><a:graphicData>"
                      "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rIdC\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"
                      "<w:r><w:drawing><wp:inline><wp:docPr w:id=\"2\" name=\"图片 2\"/><a:graphic><a:graphicData>"
                      "<pic:pic><pic:blipFill><a:blip r:embed=\"rIdP\"/></pic:blipFill></pic:pic></a:graphicData>"
                      "</a:graphic></wp:inline></w:drawing></w:r>") +
                 para("<w:r><w:pict><v:shape><v:textpath string=\"机密\"/></v:shape></w:pict></w:r>"
                      "<w:r><w:pict><v:rect/></w:pict></w:r>" + textbox_with_text)),
       "delete_images", {"paragraph:1/object:1", "paragraph:2/object:1", "paragraph:2/object:2"},
       {"正文第1段（未取得页码）", "正文第2段（未取得页码）", "正文第2段（未取得页码）"}, {"图表 1", "机密", "图形对象"}},
      {"a shape written as a drawing and as its VML fallback is one object",
       with_body(para("<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:docPr w:id=\"3\" "
                      "name=\"直线 3\"/><a:graphic><a:graphicData><wps:wsp><wps:spPr/><wps:bodyPr/></wps:wsp></a:graphicData>"
                      "</a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:line/></w:pict></mc:Fallback>"
                      "</mc:AlternateContent></w:r>")),
       "delete_images", {"paragraph:1/object:1"}, {"正文第1段（未取得页码）"}, {"直线 3"}},
      {"thumbnails", media, "clear_thumbnail", {"thumbnail.jpeg"}, {"文档缩略图"}, {"存在缩略图"}},
      {"an action without a scan", media, "update_toc", {}, {}, {}},
  };
  // The name of the case goes into each message, since the loop goes on after a failed comparison
  // and the lists alone wouldn't tell which case broke.
  for (const auto& c : cases) {
    TempDir dir;
    const auto details = scan(dir, c.builder, c.action);
    EXPECT_EQ(anchors(details), c.anchors) << c.name;
    EXPECT_EQ(locations(details), c.locations) << c.name;
    std::vector<std::string> befores;
    for (const auto& d : details) befores.push_back(d.fields().before);
    EXPECT_EQ(befores, c.befores) << c.name;
  }
  // Detail ids must stay unique and free of slashes. The slash between paragraph and run turns
  // into an underscore as well, so paragraph:1/run:1 ends the id as paragraph:1_run:1, although
  // the anchor itself keeps its slash.
  TempDir dir;
  const auto details = scan(dir, comments, "clear_comments");
  EXPECT_EQ(details[0].fields().detail_id, "clear_comments:word_comments.xml:comment:3");
  EXPECT_EQ(details[0].fields().source_part, "word/comments.xml");
  const auto hidden = scan(dir, with_body(para("<w:r>" + hidden_rpr + "<w:t>藏</w:t></w:r>")), "remove_hidden_text");
  EXPECT_EQ(hidden[0].fields().detail_id, "remove_hidden_text:word_document.xml:paragraph:1_run:1");
}

// The change list names a paragraph as the check does: the body's direct paragraphs counted on
// their own, whatever tables, content controls and text boxes stand between; the anchors keep the
// every-paragraph numbers that the page map is asked with.
TEST(CleanupInventory, ParagraphsAreNamedAsTheCheckCountsThem) {
  // The same hidden run is placed in the body, a cell, a content control and a text box, so the
  // four rows differ only by where they stand.
  const std::string hidden = "<w:r><w:rPr><w:vanish/></w:rPr><w:t>藏</w:t></w:r>";
  // The number at the end of a line is the every-paragraph number. Of the eight, only 1, 6 and 8
  // are direct children of the body, and these are named 第1段, 第2段 and 第3段.
  const std::string body =
      para("<w:r><w:t>一</w:t></w:r>" + hidden) +                                                        // 1
      "<w:tbl><w:tr><w:tc>" + para("<w:r><w:t>表头</w:t></w:r>") + "</w:tc></w:tr><w:tr><w:tc>" +      // 2
      para(hidden) + "</w:tc></w:tr></w:tbl>" +                                                         // 3
      "<w:sdt><w:sdtContent>" + para("<w:r><w:t>控件</w:t></w:r>") + para(hidden) + "</w:sdtContent></w:sdt>" +  // 4, 5
      para("<w:r><w:t>二</w:t></w:r><w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + para(hidden) +     // 6, 7
           "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>") +
      para("<w:ins w:id=\"1\"><w:r><w:t>加</w:t></w:r></w:ins>");                                           // 8
  TempDir dir;
  const DocxBuilder builder = with_body(body);
  const auto hidden_details = scan(dir, builder, "remove_hidden_text");
  EXPECT_EQ(anchors(hidden_details),
            (std::vector<std::string>{"paragraph:1/run:2", "paragraph:3/run:1", "paragraph:5/run:1", "paragraph:7/run:1"}));
  // The run in paragraph 7 sits in a text box, so it takes the name of the body paragraph holding
  // the box. That is number 6 by the full count and 正文第2段 by the body's own. Paragraph 5 is the
  // second one inside the first content control.
  EXPECT_EQ(locations(hidden_details),
            (std::vector<std::string>{"正文第1段（未取得页码）", "表格1第2行第1列第1段（未取得页码）",
                                      "内容控件1 第2个段落（未取得页码）", "正文第2段（未取得页码）"}));
  const auto revisions = scan(dir, builder, "accept_revisions");
  ASSERT_EQ(revisions.size(), 1u);
  // Only the start of the anchor is compared. The revision number counts elements, so spelling it
  // out would break the test with each change to the markup above.
  EXPECT_TRUE(revisions[0].fields().anchor.starts_with("paragraph:8/revision:")) << revisions[0].fields().anchor;
  EXPECT_EQ(revisions[0].fields().location, "正文第3段（未取得页码）");
}

TEST(CleanupInventory, DocumentProperties) {
  // The opening tag alone, with the namespaces the properties need; each case adds its own
  // properties and the closing tag.
  const std::string core_open =
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  struct Case {
    std::string name;
    std::string core;
    std::string app;
    std::vector<std::string> locations;
    std::vector<std::string> befores;
  };
  // A property is listed when it has text or at least an attribute, so dc:subject with a bare
  // xsi:type appears with the general value 属性值. Elements holding only blanks give nothing, and
  // cp:revision and Application are not among the listed properties even with a value.
  const Case cases[] = {
      {"blank listed properties give nothing", core_open + "<dc:title> </dc:title><dc:creator/><cp:revision>3</cp:revision></cp:coreProperties>",
       "", {}, {}},
      {"an attribute alone is listed", core_open + "<dc:subject xsi:type=\"x\"/><dc:creator>张三</dc:creator></cp:coreProperties>", "",
       {"文档属性—主题", "文档属性—作者"}, {"属性值", "张三"}},
      {"company and manager of the application part",
       core_open + "</cp:coreProperties>",
       "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
       "<Company>某某公司</Company><Manager> </Manager><Application>x</Application></Properties>",
       {"文档属性—公司"}, {"某某公司"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    DocxBuilder builder = with_body(testing::paragraph("正文"));
    builder.part("docProps/core.xml", c.core);
    // The application part is added only where a case supplies it, so the first two cases also
    // show that the scan copes with a package lacking one.
    if (!c.app.empty()) builder.part("docProps/app.xml", c.app);
    const auto details = scan(dir, builder, "clear_doc_properties");
    EXPECT_EQ(locations(details), c.locations) << c.name;
    std::vector<std::string> befores;
    for (const auto& d : details) befores.push_back(d.fields().before);
    EXPECT_EQ(befores, c.befores) << c.name;
  }
  TempDir dir;
  DocxBuilder builder = with_body(testing::paragraph("正文"));
  builder.part("docProps/core.xml", core_open + "<dc:creator>张三</dc:creator></cp:coreProperties>");
  // Two custom properties, the first with a slash in its name and the second with no name and no
  // value, to test how ids and fallback names are built.
  builder.part("docProps/custom.xml",
               "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
               "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
               "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"项目/编号\"><vt:lpwstr>A1</vt:lpwstr>"
               "</property><property/></Properties>");
  const auto details = scan(dir, builder, "clear_doc_properties");
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(details[0].fields().anchor, "author");
  // The slash in the name is replaced in the id, giving 项目_编号, but the location shown to the user
  // keeps 项目/编号. The nameless property is called by its position, 自定义属性2.
  EXPECT_EQ(details[1].fields().detail_id, "clear_doc_properties:docProps_custom.xml:custom:项目_编号");
  EXPECT_EQ(details[1].fields().object_type, "自定义文档属性");
  EXPECT_EQ(details[1].fields().location, "文档属性—项目/编号");
  EXPECT_EQ(details[2].fields().location, "文档属性—自定义属性2");
}

// Compares the margins of each section with the rules and lists only the sections that differ,
// showing the old values as stored and the new ones in centimetres.
TEST(CleanupInventory, MarginScan) {
  const json::Value rules = {{"margin_enabled", true}, {"margin_top_cm", "2.54"}, {"margin_bottom_cm", "2.54"},
                             {"margin_left_cm", "2.8"}, {"margin_right_cm", "3"}};
  // Word stores margins in twentieths of a point, 1440 to the inch of 2.54 cm. So 2.8 cm is 1587.4
  // and 3 cm is 1700.8, stored as 1587 and 1701. A section with these rounded values already meets
  // the rules and must not be listed.
  const std::string equal = "<w:pgMar w:top=\"1440\" w:bottom=\"1440\" w:left=\"1587\" w:right=\"1701\"/>";
  // Three sections: the first equals the rules, the second has no margins at all, and the third
  // has a wrong left margin and no right one. The last w:sectPr is a direct child of the body, as
  // the final section of a document is.
  const std::string body = para("<w:pPr><w:sectPr>" + equal + "</w:sectPr></w:pPr>") +
                           para("<w:pPr><w:sectPr/></w:pPr>") +
                           "<w:sectPr><w:pgMar w:top=\"1440\" w:bottom=\"1440\" w:left=\"1800\"/></w:sectPr>";
  TempDir dir;
  const auto details = scan(dir, with_body(body), "set_page_margins", rules);
  ASSERT_EQ(anchors(details), (std::vector<std::string>{"section:2", "section:3"}));
  EXPECT_EQ(details[0].fields().location, "第2节页面设置");
  EXPECT_EQ(details[0].fields().before, "top未设置、bottom未设置、left未设置、right未设置");
  EXPECT_EQ(details[1].fields().before, "top1440、bottom1440、left1800、right未设置");
  // The rule "3" is printed as 3.0cm, so the target is shown as a number and not as the text that
  // was entered.
  EXPECT_EQ(details[1].fields().after, "top2.54cm、bottom2.54cm、left2.8cm、right3.0cm");
  // The same body without margin_enabled gives no rows, whatever its sections hold.
  EXPECT_TRUE(scan(dir, with_body(body), "set_page_margins", json::Value::object()).empty());
}

// Used by the format test and by the removal chain below. Sizes are given as text in points, and
// each setting has its own switch beside it.
const json::Value BODY_RULES = {{"body_font_enabled", true}, {"body_font", "宋体"}, {"body_size_enabled", true},
                                {"body_size_pt", "12"}, {"body_alignment_enabled", true}, {"body_alignment", "两端对齐"}};

// The format actions have no dry run here: the details are derived by comparing the file before
// the action with the file after it. The action therefore has to run first and both files have to
// stay in place.
TEST(CleanupInventory, FormatChangeDetails) {
  // w:sz counts half points, so 24 reads as 12pt here and 21 in the next line as 10.5pt.
  const std::string rpr = "<w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\"/><w:sz w:val=\"24\"/></w:rPr>";
  const std::string rpr_latin = "<w:rPr><w:rFonts w:hAnsi=\"Times New Roman\"/><w:sz w:val=\"21\"/></w:rPr>";
  // Paragraph 1 has two runs of different format, paragraph 2 has a hundred characters and no
  // format of its own, and paragraphs 3 and 4 are in the table. Formatting the body must list the
  // first two only.
  const std::string body =
      "<w:p><w:pPr><w:jc w:val=\"both\"/><w:spacing w:line=\"360\"/></w:pPr><w:r>" + rpr + "<w:t>第一段</w:t></w:r><w:r>" +
      rpr_latin + "<w:t>text</w:t></w:r></w:p>" + testing::paragraph(std::string(100, 'x')) +
      "<w:tbl><w:tr><w:tc>" + testing::paragraph("表头") + "</w:tc></w:tr><w:tr><w:tc>" + testing::paragraph("表内") +
      "</w:tc></w:tr></w:tbl>";
  TempDir dir;
  const fs::path before = with_body(body).write(dir / "before.docx");
  const fs::path after = dir / "after.docx";
  ca::metadata_cleanup_action("format_body_text", before, after, BODY_RULES);
  const auto details = ci::derive_format_change_details(before, after, "format_body_text", BODY_RULES, "统一正文格式");
  ASSERT_EQ(anchors(details), (std::vector<std::string>{"paragraph:1", "paragraph:2"}));
  const auto& first = details[0].fields();
  EXPECT_EQ(first.object_type, "正文格式");
  // Different values from the runs are gathered into one entry, each shown once: Times New Roman
  // occurs in both runs but is written a single time. A value of the paragraph, such as the line
  // value 360, is shown as stored.
  EXPECT_EQ(first.before, "字体=宋体,Times New Roman；字号=12pt,10.5pt；对齐=both；行距值=360");
  EXPECT_EQ(first.after, "font=宋体；size_pt=12.0；alignment=两端对齐");
  EXPECT_EQ(first.note, "第一段text");
  EXPECT_EQ(details[1].fields().before, "字体=继承样式；字号=继承样式");
  // The note quotes the paragraph's text but stops at 80 characters, so 100 letters come back as
  // 80.
  EXPECT_EQ(text::length(details[1].fields().note), 80u);

  // Only the font is switched on, so the target text of the cells names the font and nothing else.
  const json::Value table_rules = {{"table_font_enabled", true}, {"table_font", "仿宋"}};
  const fs::path table_after = dir / "table_after.docx";
  ca::metadata_cleanup_action("format_table_text", before, table_after, table_rules);
  const auto cells = ci::derive_format_change_details(before, table_after, "format_table_text", table_rules);
  ASSERT_EQ(locations(cells), (std::vector<std::string>{"表格1第1行第1列第1段（未取得页码）", "表格1第2行第1列第1段（未取得页码）"}));
  // The second table row is 表格1第2行 to the user but paragraph 4 in the anchor, because the two body
  // paragraphs and the first cell count before it.
  EXPECT_EQ(cells[1].fields().anchor, "paragraph:4");
  EXPECT_EQ(cells[1].fields().object_type, "表格文字格式");
  // No label was passed to this call, so the action's id takes the place of the name.
  EXPECT_EQ(cells[1].fields().action_name, "format_table_text");
  EXPECT_EQ(cells[1].fields().after, "font=仿宋");

  // Equal files give no details, and neither does an action that isn't a formatting one, even when
  // the two files differ.
  EXPECT_TRUE(ci::derive_format_change_details(before, before, "format_body_text", BODY_RULES).empty());
  EXPECT_TRUE(ci::derive_format_change_details(before, after, "set_page_margins", BODY_RULES).empty());
  // Level 1 has a numbering sample that fits 一、总则 and a font to apply. Level 2 has a sample but no
  // format, so it has nothing to show in the summary.
  const json::Value heading_rules = {{"level1_enabled", true}, {"level1_number_pattern", "一、"}, {"level1_font", "黑体"},
                                     {"level2_enabled", true}, {"level2_pattern", "（一）"}};
  // The target summary of headings leaves out levels with only a sample.
  DocxBuilder heading = with_body("<w:p><w:r><w:t>一、总则</w:t></w:r></w:p>");
  const fs::path heading_before = heading.write(dir / "heading.docx");
  ca::metadata_cleanup_action("format_heading_text", heading_before, dir / "heading_after.docx", heading_rules);
  const auto headings =
      ci::derive_format_change_details(heading_before, dir / "heading_after.docx", "format_heading_text", heading_rules);
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_EQ(headings[0].fields().object_type, "标题格式");
  EXPECT_EQ(headings[0].fields().after, "1级标题(font=黑体)");
}

// ---- Page pass ---------------------------------------------------------------------------------------

cs::CleanupActionResult result_of(std::string_view action_id, const ca::ActionEffect& effect) {
  // Turns a handler's effect into the result that the page pass reads. The duration is a fixed
  // number, which keeps results comparable, and the details are copied over with the numbers they
  // had when the action ran.
  const auto& f = effect.fields();
  return cs::CleanupActionResult({.action_id = std::string(action_id),
                                  .name = std::string(ca::action_label(action_id)),
                                  .status = effect.changed() ? "已完成" : "已跳过",
                                  .processed_count = effect.processed_count(),
                                  .note = f.note,
                                  .duration_seconds = 0.1,
                                  .changed = effect.changed(),
                                  .before = f.before,
                                  .after = f.after,
                                  .details = f.details});
}

// Runs the actions one after another as a run does, each on the previous one's output.
cs::CleanupOutcome run_actions(const TempDir& dir, const fs::path& source, const std::vector<std::string>& ids,
                               const json::Value& rules) {
  auto handlers = ca::default_action_handlers();
  cs::CleanupOutcome outcome;
  fs::path current = source;
  // Each step writes its own file, and the source is never overwritten. This matters because the
  // page pass needs the source later to map the numbers back.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const fs::path next = dir / ("step" + std::to_string(i) + ".docx");
    outcome.action_results.push_back(result_of(ids[i], handlers.at(ids[i])(current, next, rules, nullptr)));
    // The next action reads this output even if nothing was changed, so a handler has to leave a
    // file at the given path in both cases. From here on, paragraph numbers refer to this working
    // copy.
    current = next;
  }
  return outcome;
}

// Uses a lookup with fixed answers, so that only the handover is tested: which path and numbers
// are asked for, and what becomes of the pages returned.
TEST(CleanupPagePass, TableCellDetailGetsItsPage) {
  TempDir dir;
  // The two body paragraphs are 1 and 2 and the cells are 3 and 4. Only the cells are changed by
  // the action, so only 3 and 4 should be asked for.
  const std::string body = testing::paragraph("第一页") + testing::paragraph("第二页", PAGE_BREAK_BEFORE) +
                           "<w:tbl><w:tr><w:tc>" + testing::paragraph("表头") + "</w:tc></w:tr><w:tr><w:tc>" +
                           testing::paragraph("表内") + "</w:tc></w:tr></w:tbl>";
  const fs::path source = with_body(body).write(dir / "source.docx");
  const json::Value rules = {{"table_font_enabled", true}, {"table_font", "仿宋"}};
  const cs::CleanupOutcome outcome = run_actions(dir, source, {"format_table_text"}, rules);
  std::vector<long long> asked;
  const auto located = ci::apply_cleanup_page_locations_to_outcome(
      outcome, source, [&](const std::string& path, const std::vector<long long>& numbers) {
        // The lookup must be given the source document and not the cleaned copy, as the pages
        // shown are those of the file the user handed in.
        EXPECT_EQ(path, source.string());
        asked = numbers;
        return std::map<long long, long long>{{3, 2}, {4, 0}};
      });
  EXPECT_EQ(asked, (std::vector<long long>{3, 4}));
  const auto& details = located.action_results[0].details();
  // A found page goes in front and the note about the missing page disappears. The rest of the
  // location stays word for word.
  EXPECT_EQ(details[0].fields().location, "第2页 · 表格1第1行第1列第1段");
  EXPECT_EQ(details[0].fields().page_number, 2);
  EXPECT_EQ(details[1].fields().location, "表格1第2行第1列第1段（未取得页码）");  // page 0 counts as none
  EXPECT_EQ(located.action_results[0].processed_count(), outcome.action_results[0].processed_count());
}

// A table before a tracked insertion and a comment on later pages: the change list gives both the
// page they stand on and the paragraph number the check gives.
struct RevisionAndComment {
  // Declared first, so it is destroyed last. The source has to outlive the constructor because the
  // page pass opens it again in each call of located_with.
  TempDir dir;
  fs::path source;
  cs::CleanupOutcome outcome;

  RevisionAndComment() {
    std::string rows;
    for (const char* cell : {"甲", "乙", "丙"})
      rows += "<w:tr><w:tc>" + testing::paragraph(cell) + "</w:tc></w:tr>";
    // Paragraph 1 opens the document and the three cells are 2, 3 and 4. The insertion therefore
    // stands in 5 and the comment's mark in 7. Page breaks before 5 and 7 put them on pages 2 and
    // 3. By the body's own count, paragraph 5 is only the second.
    const std::string body =
        testing::paragraph("第一页") + "<w:tbl>" + rows + "</w:tbl>" +
        "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>第二页</w:t></w:r>"
        "<w:ins w:id=\"1\" w:author=\"甲\"><w:r><w:t>新增内容</w:t></w:r></w:ins></w:p>" +
        testing::paragraph("第二页续") +
        "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:commentRangeStart w:id=\"7\"/><w:r><w:t>第三页批注处</w:t></w:r>"
        "<w:commentRangeEnd w:id=\"7\"/><w:r><w:commentReference w:id=\"7\"/></w:r></w:p>" +
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
    DocxBuilder builder = with_body(body);
    builder.related("rIdC", "comments", "word/comments.xml",
                    "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                    "<w:comment w:id=\"7\" w:author=\"乙\"><w:p><w:r><w:t>意见</w:t></w:r></w:p></w:comment></w:comments>");
    source = builder.write(dir / "source.docx");
    // Neither action removes a paragraph here, so the numbers recorded by both still hold for the
    // source.
    outcome = run_actions(dir, source, {"accept_revisions", "clear_comments"}, json::Value::object());
  }

  // Works on the stored outcome without altering it, so one fixture can be located several times
  // with different lookups. The locations of both actions are joined into one list in the order
  // they ran.
  std::vector<std::string> located_with(const ci::ParagraphPageMapBuilder& builder) const {
    std::vector<std::string> out;
    for (const auto& result : ci::apply_cleanup_page_locations_to_outcome(outcome, source, builder).action_results)
      for (const auto& location : locations(result.details())) out.push_back(location);
    return out;
  }
};

// Shared by the scripted and the real layout, which must agree. The comment keeps its id as its
// name; its page comes from the paragraph where its mark stands in the source.
const std::vector<std::string> REVISION_AND_COMMENT_PAGES = {"第2页 · 正文第2段", "第3页 · 批注ID 7"};

// Follows the whole path without an office program: the outcome goes to the page pass, which asks
// the paragraph locator, which in turn uses the scripted backend.
TEST(CleanupPagePass, RevisionsAndCommentsGetTheirPages) {
  RevisionAndComment run;
  layout::ScriptedBackend backend;
  page_locator::LocatorOptions options;
  options.backend = &backend;
  options.probe_folder = run.dir.path();
  std::vector<long long> asked;
  const auto pages = run.located_with([&](const std::string& path, const std::vector<long long>& numbers) {
    asked = numbers;
    return page_locator::build_word_xml_paragraph_page_map(path, numbers, false, options);
  });
  EXPECT_EQ(asked, (std::vector<long long>{5, 7}));  // every-paragraph numbers: the table's cells count there
  EXPECT_EQ(pages, REVISION_AND_COMMENT_PAGES);
  // Both actions are served by one layout run. Running the backend once per action or per
  // paragraph would give the same pages but fail here.
  EXPECT_EQ(backend.runs(), 1);
  // A source without the comment's mark leaves the comment unplaced.
  const auto unplaced = ci::apply_cleanup_page_locations_to_outcome(
      run.outcome, with_body(testing::paragraph("别的")).write(run.dir / "other.docx"),
      [](const std::string&, const std::vector<long long>& numbers) {
        // Answers page 1 for whatever is asked, so a missing page cannot be blamed on the lookup.
        // The comment stays unplaced because the other document has no mark with id 7 to tie it to
        // a paragraph.
        std::map<long long, long long> all;
        for (long long n : numbers) all[n] = 1;
        return all;
      });
  EXPECT_EQ(unplaced.action_results[1].details()[0].fields().location, "批注ID 7（未取得页码）");
}

// Repeats the previous test with LibreOffice doing the layout, and skips when it isn't installed.
// The breaks are forced and the text is short, so the expected pages don't depend on exact font
// widths.
TEST(CleanupPagePass, RevisionsAndCommentsOnARealLayout) {
  RevisionAndComment run;
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  settings.work_folder = run.dir / "work";
  layout::LibreOfficeBackend backend(settings);
  if (!backend.available()) GTEST_SKIP() << "soffice is not installed";
  page_locator::LocatorOptions options;
  options.backend = &backend;
  options.probe_folder = run.dir.path();
  EXPECT_EQ(run.located_with([&](const std::string& path, const std::vector<long long>& numbers) {
    return page_locator::build_word_xml_paragraph_page_map(path, numbers, false, options);
  }), REVISION_AND_COMMENT_PAGES);
}

// Page numbers are an extra: if they can't be had, the outcome must come back equal to the one
// passed in, and the error must not reach the caller.
TEST(CleanupPagePass, LeavesTheOutcomeAloneWithoutPages) {
  TempDir dir;
  const fs::path source = with_body(testing::paragraph("甲") + BLANK + BLANK).write(dir / "source.docx");
  const cs::CleanupOutcome outcome = run_actions(dir, source, {"remove_empty_paragraphs"}, json::Value::object());
  int calls = 0;
  struct Case {
    std::string name;
    ci::ParagraphPageMapBuilder builder;
  };
  const Case cases[] = {
      {"the lookup throws", [&](const std::string&, const std::vector<long long>&) -> std::map<long long, long long> {
         // The lambda states its return type because its body only throws; without that the type
         // would be deduced as void and would not fit the lookup's signature.
         ++calls;
         throw std::runtime_error("排版失败");
       }},
      {"the lookup finds nothing", [&](const std::string&, const std::vector<long long>&) {
         ++calls;
         return std::map<long long, long long>{};
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(ci::apply_cleanup_page_locations_to_outcome(outcome, source, c.builder), outcome) << c.name;
  // One call for each of the two cases. The counter is checked again at the end to show that the
  // remaining calls never reached the lookup.
  EXPECT_EQ(calls, 2);
  // No results, or no paragraph anchors: no lookup at all.
  EXPECT_EQ(ci::apply_cleanup_page_locations_to_outcome(cs::CleanupOutcome{}, source, cases[0].builder), cs::CleanupOutcome{});
  // The page size action leaves a detail anchored to section:1. With no paragraph or comment to
  // look up, the outcome must return unchanged, and the throwing lookup passed in would have
  // raised the counter.
  const cs::CleanupOutcome margins = run_actions(
      dir, with_body(testing::paragraph("甲") + "<w:sectPr/>").write(dir / "m.docx"), {"set_page_margins"},
      {{"margin_enabled", true}, {"margin_top_cm", "2"}, {"margin_bottom_cm", "2"}, {"margin_left_cm", "2"}, {"margin_right_cm", "2"}});
  ASSERT_EQ(anchors(margins.action_results[0].details()), std::vector<std::string>{"section:1"});
  EXPECT_EQ(ci::apply_cleanup_page_locations_to_outcome(margins, source, cases[0].builder), margins);
  EXPECT_EQ(calls, 2);
}

// Six paragraphs over three pages; two blanks go before the formatted ones are located.
struct RemovalThenFormat {
  // As in the fixture above, the folder comes first so that it outlives the paths and results that
  // refer to files in it.
  TempDir dir;
  fs::path source;
  cs::CleanupOutcome outcome;

  // The paragraphs in order are text, blank, blank, text, blank, text, with page breaks before 4
  // and 6. So 1 to 3 lie on page 1, 4 and 5 on page 2, and 6 on page 3.
  RemovalThenFormat() {
    const std::string body = testing::paragraph("一页") + BLANK + BLANK + testing::paragraph("二页", PAGE_BREAK_BEFORE) +
                             BLANK + testing::paragraph("三页", PAGE_BREAK_BEFORE) +
                             "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
    source = DocxBuilder()
                 .part("word/document.xml", testing::wrap_document(body),
                       "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
                 .write(dir / "source.docx");
    // The order is part of the test. Collapsing drops source paragraph 3, which leaves 1, 2, 4, 5
    // and 6 renumbered from 1 to 5. Removing then takes working numbers 2 and 4, which are 2 and 5
    // in the source. Formatting sees just three paragraphs.
    outcome = run_actions(dir, source, {"collapse_blank_lines", "remove_empty_paragraphs", "format_body_text"}, BODY_RULES);
  }

  // Pages of every detail, action by action.
  std::vector<std::vector<std::string>> located_with(const ci::ParagraphPageMapBuilder& builder) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& result : ci::apply_cleanup_page_locations_to_outcome(outcome, source, builder).action_results)
      out.push_back(locations(result.details()));
    return out;
  }
};

// Only the page is looked up through the source; the paragraph in the name keeps its working
// number. 正文第4段 in the second row is source paragraph 5, on page 2, and the last row's 1, 2 and 3
// are source paragraphs 1, 4 and 6.
const std::vector<std::vector<std::string>> REMOVAL_THEN_FORMAT_PAGES = {
    {"第1页 · 正文第3段"},
    {"第1页 · 正文第2段", "第2页 · 正文第4段"},
    {"第1页 · 正文第1段", "第2页 · 正文第2段", "第3页 · 正文第3段"},
};

TEST(CleanupPagePass, NumbersOfLaterActionsAreMappedBackToTheSource) {
  RemovalThenFormat run;
  // The working copy lost paragraphs 3, then 2 and 5: the formatted 1, 2, 3 are the source's 1, 4, 6.
  ASSERT_EQ(anchors(run.outcome.action_results[2].details()),
            (std::vector<std::string>{"paragraph:1", "paragraph:2", "paragraph:3"}));
  layout::ScriptedBackend backend;
  page_locator::LocatorOptions options;
  options.backend = &backend;
  options.probe_folder = run.dir.path();
  const auto pages = run.located_with([&](const std::string& path, const std::vector<long long>& numbers) {
    // The numbers of the three actions are mapped back and merged into one sorted request: 3 from
    // collapsing, 2 and 5 from removing, 1, 4 and 6 from formatting. Without the mapping, only 1
    // to 4 would be asked for.
    EXPECT_EQ(numbers, (std::vector<long long>{1, 2, 3, 4, 5, 6}));
    return page_locator::build_word_xml_paragraph_page_map(path, numbers, false, options);
  });
  EXPECT_EQ(pages, REMOVAL_THEN_FORMAT_PAGES);
  EXPECT_EQ(backend.runs(), 1);
}

// Checks the same mapping against LibreOffice's own layout. Work files and the user profile are
// kept in the fixture's folder, so they go away with it.
TEST(CleanupPagePass, NumbersOfLaterActionsOnARealLayout) {
  RemovalThenFormat run;
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  settings.work_folder = run.dir / "work";
  settings.profile_folder = run.dir / "profile";
  layout::LibreOfficeBackend backend(settings);
  if (!backend.available()) GTEST_SKIP() << "soffice is not installed";
  page_locator::LocatorOptions options;
  options.backend = &backend;
  options.probe_folder = run.dir.path();
  const auto pages = run.located_with([&](const std::string& path, const std::vector<long long>& numbers) {
    return page_locator::build_word_xml_paragraph_page_map(path, numbers, false, options);
  });
  EXPECT_EQ(pages, REMOVAL_THEN_FORMAT_PAGES);
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// The leading count of an effect's before text ("3处隐藏文字" -> 3).
long long leading_count(const std::string& before) {
  // Only ASCII digits are taken, so the first byte of a Chinese character ends the number.
  std::size_t digits = 0;
  while (digits < before.size() && before[digits] >= '0' && before[digits] <= '9') ++digits;
  // A text without a leading number gives -1, which no real count can equal, so a changed effect
  // with a different wording fails the comparison instead of passing as zero.
  return digits == 0 ? -1 : std::stoll(before.substr(0, digits));
}

// On real documents the inventory lists exactly what the own rewrites change, and no scan fails.
constexpr int CORPUS_SHARDS = 4;
// The parameter is the shard's index. Splitting the corpus into separate cases lets the test
// runner work on them side by side.
class CleanupInventoryCorpus : public ::testing::TestWithParam<int> {};

TEST_P(CleanupInventoryCorpus, CorpusDetailsMatchTheRewrites) {
  const auto files = testing::corpus_shard(GetParam(), CORPUS_SHARDS);
  if (files.empty()) GTEST_SKIP() << "no corpus";
  auto handlers = ca::default_action_handlers();
  // These four are compared because the before text of a changed effect opens with a count that
  // can be read back.
  const char* const COUNTED[] = {"remove_hidden_text", "accept_revisions", "collapse_blank_lines", "remove_empty_paragraphs"};
  int documents = 0;
  for (const auto& path : files) {
    try {
      zip_archive::ZipReader probe(path);
      // A package without a main part is skipped and not counted as a document, as is a file that
      // cannot be opened at all.
      if (!probe.read_if_present("word/document.xml")) continue;
    } catch (const std::exception&) {
      continue;  // not a package: the handlers refuse it too
    }
    ++documents;
    for (const char* id : COUNTED) {
      TempDir dir;
      ca::ActionEffect effect = handlers.at(id)(path, dir / "out.docx", json::Value::object(), nullptr);
      // An effect that changed nothing may carry another wording, so its expected count is set to
      // 0 and the text isn't read.
      const long long rewritten = effect.changed() ? leading_count(effect.fields().before) : 0;
      EXPECT_EQ(effect.processed_count(), rewritten) << id << " " << path;
    }
    // Every action in the execution order is scanned, including those for which the scan has
    // nothing to list. Using the default rules, the only demand is that no real document makes a
    // scan throw.
    for (std::string_view id : ca::ACTION_EXECUTION_ORDER)
      EXPECT_NO_THROW(ci::scan_cleanup_candidates(path, id, *rule_parser::DEFAULT_RULES)) << id << " " << path;
  }
  // Fails when the shard had files but each of them was skipped, since the loop would then have
  // checked nothing.
  EXPECT_GT(documents, 0);
}

// The upper end of Range is left out, so the indices run from 0 to 3 and match the four shards.
// The name function gives each shard a readable test name.
INSTANTIATE_TEST_SUITE_P(CleanupInventory, CleanupInventoryCorpus, ::testing::Range(0, CORPUS_SHARDS), testing::shard_name);

}  // namespace
}  // namespace tessaly
