/*
 * Runs the document clean-up actions on small .docx packages and checks both the rewritten XML and
 * the effect that reports the change. Most tests compose a body from string helpers, pass it with
 * a handler to run(), and then query the returned pair: the effect for counts and wording, the
 * parsed main part for what is left. Refreshing contents needs a layout engine, so a fake that
 * edits the package on disk takes its place. Other tests check the constructors' rules for change
 * records, and the tables that tie actions to capabilities. The cases use temporary folders of
 * their own and mostly literal expected counts, so a new action or capability means changing those
 * numbers too.
 */
#include "engine/cleanup/cleanup_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_catalog.h"
#include "engine/cleanup/conservative_cleanup.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace ca = cleanup_actions;
namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::TempDir;

// The text goes into the XML unescaped, so callers must pass text without markup characters.
// xml:space="preserve" keeps leading and trailing spaces, which matters for runs made of
// whitespace alone.
std::string run_text(const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; }
// Takes finished markup rather than plain text, so a caller can put runs, revision wrappers,
// bookmarks or drawings in one paragraph.
std::string para(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
// Blank by its content and not by its structure: it has a run and a text element, but the text is
// two spaces. The tests that remove it therefore also show that whitespace counts as blank.
const std::string BLANK = "<w:p><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>";

// What a handler returned, next to what it really wrote. Tests compare the two, since an effect
// can claim a change that the XML doesn't show, or the reverse.
struct Ran {
  ca::ActionEffect effect;
  xml::Document document;
};

// Writes the built package, lets the handler produce a second file from it, and parses that file's
// main part. Along the way it checks that the source's bytes are the same after the call. A
// handler that writes no output, or an incomplete package, makes the reading below fail even when
// the effect says that nothing changed.
Ran run(const TempDir& dir, const ca::ActionHandler& handler, const DocxBuilder& builder,
        const json::Value& rules = json::Value::object(), ca::CleanupAutomation* automation = nullptr) {
  // Static, so the number goes on rising over all calls in the program, and several calls can
  // share one folder without overwriting each other's files. Source and output get the same
  // number, because it is raised only when the output's name is formed: a0.docx goes with
  // a0_out.docx.
  static int count = 0;
  fs::path source = builder.write(dir / ("a" + std::to_string(count) + ".docx"));
  fs::path output = dir / ("a" + std::to_string(count++) + "_out.docx");
  const std::string before = testing::read_file(source);
  ca::ActionEffect effect = handler(source, output, rules, automation);
  // EXPECT and not ASSERT: an ASSERT_* macro returns without a value and would not compile in a
  // function that returns Ran.
  EXPECT_EQ(testing::read_file(source), before);
  zip_archive::ZipReader reader(output);  // always a complete package
  return {std::move(effect), xml::Document::parse(reader.read("word/document.xml"))};
}

// Gives back the builder and not a written file, so a test can still add related parts such as
// footnotes or diagrams before the package is written.
DocxBuilder with_body(const std::string& body) {
  DocxBuilder builder;
  builder.body(body);
  return builder;
}

// Joins w:t only. Deleted text stands in w:delText and doesn't show here, so the tests on
// revisions also look for leftover revision elements. Paragraph borders leave no trace: "留" and
// "下" in two paragraphs read as "留下".
std::string texts(const xml::Document& doc) {
  std::string joined;
  for (const auto& t : doc.select("//w:t")) joined += t.text_content();
  return joined;
}

// The checks have an order, and the table depends on it: a record that breaks two rules must
// report the first one.
TEST(CleanupRecords, InvariantsFailWithTheirMessagesInOrder) {
  // Builds a record that is valid except for the three fields under test, so a thrown message can
  // only come from quantity, location or page.
  auto detail = [](long long quantity, std::string location, std::optional<long long> page) {
    return ca::CleanupChangeDetail({.detail_id = "x",
                                    .action_id = "remove_empty_paragraphs",
                                    .action_name = "删除空段落",
                                    .object_type = "段落",
                                    .source_part = "word/document.xml",
                                    .anchor = "paragraph:1",
                                    .location = std::move(location),
                                    .page_number = page,
                                    .quantity = quantity});
  };
  struct Case {
    long long quantity;
    std::string location;
    std::optional<long long> page;
    std::string message;
  };
  // Row one breaks two rules, quantity 0 and a blank location, and expects the message about the
  // quantity. Row two adds an ideographic space (U+3000), which must count as blank too. In row
  // three the location does name a page, so only the page number 0 is at fault. Row four gives
  // page 3 to a location that says no page was obtained.
  const Case cases[] = {
      {0, " ", std::nullopt, "变更明细数量必须大于0"},
      {1, " \u3000", std::nullopt, "变更明细必须包含真实位置"},
      {1, "第3页 第2段", 0, "页码必须大于0"},
      {1, "第2段（未取得页码）", 3, "页码只能与真实页码位置同时填写"},
  };
  for (const auto& c : cases) {
    try {
      detail(c.quantity, c.location, c.page);
      // Reached only when the constructor accepted the bad record. Without it, a dropped check
      // would let the case pass silently.
      ADD_FAILURE() << c.message;
    } catch (const errors::ValueError& e) {
      EXPECT_EQ(std::string(e.what()).find(c.message) != std::string::npos, true) << e.what();
    }
  }
  // The matching valid record: page 3 together with a location that names page 3, and a quantity
  // above 1.
  EXPECT_NO_THROW(detail(2, "第3页 第2段", 3));

  // Turns the constructor's outcome into a string: the message when it throws ValueError, an empty
  // string when it accepts the fields. An empty result therefore means valid.
  auto effect_message = [&](ca::ActionEffect::Fields fields) -> std::string {
    try {
      ca::ActionEffect effect(std::move(fields));
      return "";
    } catch (const errors::ValueError& e) {
      return e.what();
    }
  };
  EXPECT_TRUE(text::contains(effect_message({.changed = true, .processed_count = -1}), "处理数量不能为负数"));
  // One detail with quantity 2 against a processed count of 1. The count has to equal the sum of
  // the details' quantities; if it were compared with the number of details, 1 would match and
  // nothing would be thrown.
  EXPECT_TRUE(text::contains(effect_message({.changed = true, .processed_count = 1, .details = {detail(2, "第1段", {})}}),
                             "处理数量必须等于逐条变更明细数量"));
  EXPECT_TRUE(text::contains(effect_message({.changed = false, .processed_count = 1}), "未发生变化时不能生成处理数量或变更明细"));
  // A change without a count and without details is allowed: 0 equals the sum over no details.
  EXPECT_EQ(effect_message({.changed = true, .processed_count = 0}), "");
}

// Gives each registered handler a document with one plain paragraph and no rules. run() parses the
// output, so a handler that returns early without copying the source fails here.
TEST(CleanupActions, UnchangedEffectsStillWriteACompletePackage) {
  TempDir dir;
  auto builder = with_body(para(run_text("正文")));
  for (const auto& [id, handler] : ca::default_action_handlers()) {
    auto ran = run(dir, handler, builder);
    EXPECT_FALSE(ran.effect.changed()) << id;
    EXPECT_EQ(ran.effect.processed_count(), 0) << id;
    EXPECT_EQ(texts(ran.document), "正文") << id;
  }
  // Guards the loop above, which would pass without checking anything if the table were empty. The
  // number has to follow when an action is added or dropped.
  EXPECT_EQ(ca::default_action_handlers().size(), 21u);
}

// Two actions share these cases. Collapsing leaves one blank of a group, removal takes the group,
// and both must leave a paragraph that carries something or that its container needs.
TEST(CleanupActions, BlankParagraphs) {
  // Used in two places: between two paragraphs, where it splits a group of blanks, and inside a
  // paragraph, where it makes an otherwise empty paragraph worth keeping.
  const std::string bookmark = "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/>";
  const std::string numbered = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"5\"/></w:numPr></w:pPr></w:p>";
  struct Case {
    std::string name;
    std::string body;
    std::string action;
    // Counts each w:p in the main part, also those in cells and text boxes. The text box cases
    // expect 2 for that reason: the paragraph that holds the shape and the one blank kept inside.
    std::size_t paragraphs_left;
  };
  const std::string cell_two = "<w:tbl><w:tr><w:tc>" + BLANK + BLANK + "</w:tc></w:tr></w:tbl>";
  const std::string cell_one = "<w:tbl><w:tr><w:tc>" + BLANK + "</w:tc></w:tr></w:tbl>";
  // A text box's content needs one paragraph as a cell does (its anchor paragraph is not blank).
  const std::string text_box = "<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + BLANK + BLANK +
                               "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>";
  // The counts follow from the bodies. "甲" and three blanks are four paragraphs: collapsing leaves
  // 1 + 1 = 2, removal leaves 1. Blanks on either side of a body bookmark are two groups of one,
  // so collapsing leaves both. The last row uses numId 0, which switches numbering off, so that
  // paragraph is an ordinary blank and goes.
  const Case cases[] = {
      {"three adjacent blanks collapse to one", para(run_text("甲")) + BLANK + BLANK + BLANK, "collapse_blank_lines", 2},
      {"removal takes all", para(run_text("甲")) + BLANK + BLANK + BLANK, "remove_empty_paragraphs", 1},
      {"a body bookmark separates blanks", BLANK + bookmark + BLANK, "collapse_blank_lines", 2},
      {"a cell with two keeps one (collapse)", cell_two, "collapse_blank_lines", 1},
      {"a cell with two keeps one (remove)", cell_two, "remove_empty_paragraphs", 1},
      {"a cell with one keeps it", cell_one, "remove_empty_paragraphs", 1},
      {"a text box keeps one of two (remove)", text_box, "remove_empty_paragraphs", 2},
      {"a text box keeps one of two (collapse)", text_box, "collapse_blank_lines", 2},
      {"a page break stays", "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>", "remove_empty_paragraphs", 1},
      {"a section break stays", "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>", "remove_empty_paragraphs", 1},
      {"a bookmark stays", "<w:p>" + bookmark + "</w:p>", "remove_empty_paragraphs", 1},
      {"a field stays", "<w:p><w:fldSimple w:instr=\"PAGE\"/></w:p>", "remove_empty_paragraphs", 1},
      // An empty list item shows its number: removing it would renumber the list.
      {"empty list items stay (remove)", para(run_text("甲")) + numbered + numbered, "remove_empty_paragraphs", 3},
      {"empty list items stay (collapse)", para(run_text("甲")) + numbered + numbered, "collapse_blank_lines", 3},
      {"numbering switched off is no list item",
       para(run_text("甲")) + "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"0\"/></w:numPr></w:pPr></w:p>",
       "remove_empty_paragraphs", 1},
  };
  auto handlers = ca::default_action_handlers();
  for (const auto& c : cases) {
    TempDir dir;
    auto ran = run(dir, handlers.at(c.action), with_body(c.body));
    EXPECT_EQ(ran.document.select("//w:p").size(), c.paragraphs_left) << c.name;
  }
  TempDir dir;
  auto collapsed = run(dir, handlers.at("collapse_blank_lines"), with_body(para(run_text("甲")) + BLANK + BLANK + BLANK));
  EXPECT_TRUE(collapsed.effect.changed());
  // The effect counts what was taken away and not the size of the group: three blanks less the one
  // kept gives 2.
  EXPECT_EQ(collapsed.effect.fields().before, "2个连续空段");
  EXPECT_EQ(collapsed.effect.fields().after, "每组最多保留1个");
}

TEST(CleanupActions, HiddenTextAndRevisions) {
  TempDir dir;
  // The first run has w:vanish with the value 0, which turns the property off. A search for the
  // element alone would delete visible text.
  auto hidden = run(dir, ca::remove_hidden_text,
                    with_body(para("<w:r><w:rPr><w:vanish w:val=\"0\"/></w:rPr><w:t>可见</w:t></w:r>"
                                   "<w:r><w:rPr><w:vanish/></w:rPr><w:t>隐藏</w:t></w:r>"
                                   "<w:r><w:rPr><w:webHidden w:val=\"true\"/></w:rPr><w:t>网页</w:t></w:r>" +
                                   run_text("后"))));
  // Text hidden only in web view (a contents entry's page number) prints and stays.
  EXPECT_EQ(texts(hidden.document), "可见网页后");
  // One and not three: neither the switched-off w:vanish nor the run with w:webHidden is counted.
  EXPECT_EQ(hidden.effect.fields().before, "1处隐藏文字");

  // Three marks of different kinds: an insertion, a property change within it, and a deletion.
  // Accepting unwraps the first, drops the second and removes the third with its content, which
  // leaves "插入原文" and a count of 3.
  auto revised = run(dir, ca::accept_revisions,
                     with_body(para("<w:ins w:id=\"1\" w:author=\"甲\"><w:r><w:rPr><w:b/><w:rPrChange w:id=\"3\"><w:rPr/></w:rPrChange>"
                                    "</w:rPr><w:t>插入</w:t></w:r></w:ins><w:del w:id=\"2\"><w:r><w:delText>删除</w:delText></w:r></w:del>" +
                                    run_text("原文"))));
  EXPECT_EQ(texts(revised.document), "插入原文");
  EXPECT_TRUE(revised.document.select("//w:ins | //w:del | //w:rPrChange").empty());
  EXPECT_EQ(revised.effect.fields().before, "3处修订（删除内容中的修订随之删除，不另计）");
  EXPECT_EQ(revised.effect.fields().after, "0处待处理修订");
  // A deletion that goes with the marks inside it: they are not counted apart.
  auto nested = run(dir, ca::accept_revisions,
                    with_body(para("<w:del w:id=\"4\" w:author=\"甲\"><w:r><w:rPr><w:rPrChange w:id=\"5\"><w:rPr/>"
                                   "</w:rPrChange></w:rPr><w:delText>删除</w:delText></w:r><w:ins w:id=\"6\"><w:r>"
                                   "<w:t>嵌套</w:t></w:r></w:ins></w:del>" + run_text("原文"))));
  EXPECT_EQ(texts(nested.document), "原文");
  // Three marks stand in the source, but the property change and the insertion lie inside the
  // deletion and go with it, so the count is 1. The inserted "嵌套" must not survive its deleted
  // parent.
  EXPECT_EQ(nested.effect.fields().before, "1处修订（删除内容中的修订随之删除，不另计）");
}

// Every revision kind, nested ones included, is accepted: nothing of a revision is left, deleted
// text does not come back, deleted rows and cells go, and the effect counts what is left.
TEST(CleanupActions, AcceptRevisionsLeavesNoRevisionOfAnyKind) {
  // XPath 1.0 has no ends-with(), so the last six characters are cut out: for "rPrChange", of
  // length 9, the substring from position 4 is "Change". local-name() ignores namespaces, so this
  // expression suits only bodies without drawings, where a:clrChange would match as well.
  const std::string revision_xpath =
      "//w:ins | //w:del | //w:moveFrom | //w:moveTo | //w:cellIns | //w:cellDel | //w:cellMerge |"
      " //*[substring(local-name(), string-length(local-name()) - 5) = 'Change'] |"
      " //*[contains(local-name(), 'RangeStart') and (starts-with(local-name(), 'move') or starts-with(local-name(), 'customXml'))] |"
      " //*[contains(local-name(), 'RangeEnd') and (starts-with(local-name(), 'move') or starts-with(local-name(), 'customXml'))]";
  // Puts the given properties in w:tcPr and the text in a paragraph, so each cell starts out
  // valid, ending with the paragraph that is checked after the action.
  auto cell = [](const std::string& tc_pr, const std::string& text) {
    return "<w:tc><w:tcPr>" + tc_pr + "</w:tcPr>" + para(run_text(text)) + "</w:tc>";
  };
  // As a child of w:trPr this mark stands for the row itself and encloses no content. Accepting it
  // has to remove the whole w:tr around it.
  const std::string deleted_row_mark = "<w:trPr><w:del w:id=\"9\" w:author=\"甲\"/></w:trPr>";
  struct Case {
    std::string name;
    std::string body;
    std::string text;  // what stays
    std::size_t rows;  // rows left
    std::size_t cells; // cells left
  };
  // Rows and cells are counted over nested tables too. In the nested case the inner table's only
  // row is deleted: the outer row and its two cells stay, giving 1 and 2, and the second cell, now
  // without its table, needs a new paragraph. In the case of deleted cells, the second row loses
  // its only cell and goes with it, leaving 1 and 1.
  const Case cases[] = {
      {"deleted text inside moved-in content goes",
       "<w:p><w:moveToRangeStart w:id=\"1\" w:name=\"m\"/><w:moveTo w:id=\"2\">" + run_text("移入") +
           "<w:del w:id=\"3\"><w:r><w:delText>旧词</w:delText></w:r></w:del></w:moveTo><w:moveToRangeEnd w:id=\"1\"/></w:p>"
           "<w:p><w:moveFromRangeStart w:id=\"4\" w:name=\"m\"/><w:moveFrom w:id=\"5\">" + run_text("移出") +
           "</w:moveFrom><w:moveFromRangeEnd w:id=\"4\"/></w:p>",
       "移入", 0, 0},
      {"insertions nested in insertions",
       para("<w:ins w:id=\"1\"><w:ins w:id=\"2\">" + run_text("甲") + "</w:ins><w:r><w:rPr><w:rPrChange w:id=\"3\"><w:rPr><w:i/></w:rPr></w:rPrChange></w:rPr><w:t>乙</w:t></w:r></w:ins>"),
       "甲乙", 0, 0},
      {"former properties of every kind",
       "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/><w:ins w:id=\"1\"/></w:numPr>"
       "<w:rPr><w:ins w:id=\"2\"/></w:rPr><w:pPrChange w:id=\"3\"><w:pPr/></w:pPrChange></w:pPr>"
       "<w:r><w:rPr><w:numberingChange w:id=\"4\" w:original=\"%1.\"/></w:rPr><w:t>丙</w:t></w:r></w:p>"
       "<w:tbl><w:tblPr><w:tblW w:w=\"0\"/><w:tblPrChange w:id=\"5\"><w:tblPr/></w:tblPrChange></w:tblPr>"
       "<w:tblGrid><w:gridCol w:w=\"100\"/><w:tblGridChange w:id=\"6\"><w:tblGrid/></w:tblGridChange></w:tblGrid>"
       "<w:tblPrEx><w:tblPrExChange w:id=\"7\"><w:tblPrEx/></w:tblPrExChange></w:tblPrEx>"
       "<w:tr><w:trPr><w:ins w:id=\"8\"/><w:trPrChange w:id=\"9\"><w:trPr/></w:trPrChange></w:trPr>" +
           cell("<w:cellIns w:id=\"10\"/><w:tcPrChange w:id=\"11\"><w:tcPr/></w:tcPrChange>", "丁") +
           "</w:tr></w:tbl><w:p><w:pPr><w:sectPr><w:pgSz w:w=\"100\"/><w:sectPrChange w:id=\"12\"><w:sectPr/></w:sectPrChange></w:sectPr></w:pPr></w:p>",
       "丙丁", 1, 1},
      {"deleted rows go, an inserted row stays",
       "<w:tbl><w:tr>" + deleted_row_mark + cell("", "删行") + "</w:tr><w:tr><w:trPr><w:ins w:id=\"1\"/></w:trPr>" +
           cell("", "新行") + "</w:tr><w:tr>" + cell("", "原行") + "</w:tr></w:tbl>",
       "新行原行", 2, 2},
      {"a table whose rows are all deleted goes; its cell keeps a paragraph",
       "<w:tbl><w:tr>" + cell("", "外") + "<w:tc><w:tbl><w:tr>" + deleted_row_mark + cell("", "内") +
           "</w:tr></w:tbl></w:tc></w:tr></w:tbl>",
       "外", 1, 2},
      {"a deleted cell goes, a row left without cells goes",
       "<w:tbl><w:tr>" + cell("<w:cellDel w:id=\"1\"/>", "删格") + cell("", "留格") + "</w:tr><w:tr>" +
           cell("<w:cellDel w:id=\"2\"/>", "整行") + "</w:tr></w:tbl>",
       "留格", 1, 1},
      {"custom XML revision ranges",
       "<w:p><w:customXmlInsRangeStart w:id=\"1\"/><w:customXmlInsRangeEnd w:id=\"1\"/>"
       "<w:customXmlDelRangeStart w:id=\"2\"/><w:customXmlDelRangeEnd w:id=\"2\"/>" + run_text("戊") + "</w:p>",
       "戊", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto ran = run(dir, ca::accept_revisions, with_body(c.body));
    EXPECT_TRUE(ran.effect.changed());
    // Checked apart from the text, since a mark without text, such as a range marker or a former
    // property, could stay behind and leave the text as expected.
    EXPECT_EQ(ran.document.select(revision_xpath).size(), 0u);
    EXPECT_EQ(texts(ran.document), c.text);
    EXPECT_EQ(ran.document.select("//w:tr").size(), c.rows);
    EXPECT_EQ(ran.document.select("//w:tc").size(), c.cells);
    // A w:tc has to end with a paragraph or Word treats the file as damaged. Removing a nested
    // table or a cell's content can break this.
    for (const auto& tc : ran.document.select("//w:tc"))  // every cell still ends with a paragraph
      EXPECT_EQ(tc.element_children().back().local_name(), "p");
    EXPECT_EQ(ran.effect.fields().after, "0处待处理修订");
    EXPECT_GT(ran.effect.processed_count(), 0);
  }

  // A proposed vertical merge becomes the cell's merge.
  TempDir dir;
  // Two cells one above the other, with merge revisions that start and continue a vertical merge.
  // Accepting has to turn them into real merges; merely dropping the marks would lose the layout
  // they propose.
  auto merged = run(dir, ca::accept_revisions,
                    with_body("<w:tbl><w:tr>" + cell("<w:tcW w:w=\"10\"/><w:cellMerge w:id=\"1\" w:vMerge=\"rest\"/>", "上") +
                              "</w:tr><w:tr>" + cell("<w:tcW w:w=\"10\"/><w:cellMerge w:id=\"2\" w:vMerge=\"cont\"/>", "") +
                              "</w:tr></w:tbl>"));
  const auto merges = merged.document.select("//w:tcPr/w:vMerge");
  // ASSERT, because the lines below index both entries.
  ASSERT_EQ(merges.size(), 2u);
  // The revision's own values differ from those of w:vMerge: "rest" becomes "restart", and "cont"
  // becomes an element without a value, which means that the merge continues.
  EXPECT_EQ(merges[0].attribute_or("w:val"), "restart");
  EXPECT_FALSE(merges[1].has_attribute("w:val"));
  // The place counts as well as the value: the children of w:tcPr have a fixed order, in which the
  // merge comes after the width.
  EXPECT_EQ(merges[0].previous_element_sibling().local_name(), "tcW");

  // A paragraph whose deleted mark and content leave nothing joins the next one as nothing; one
  // with text left stays.
  auto joined = run(dir, ca::accept_revisions,
                    with_body("<w:p><w:pPr><w:rPr><w:del w:id=\"1\"/></w:rPr></w:pPr><w:del w:id=\"2\"><w:r><w:delText>去</w:delText></w:r></w:del></w:p>"
                              "<w:p><w:pPr><w:rPr><w:del w:id=\"3\"/></w:rPr></w:pPr>" + run_text("留") + "</w:p>" + para(run_text("下"))));
  // Three paragraphs go in. The first has a deleted mark and only deleted content, so it goes; the
  // second has a deleted mark too but keeps "留".
  EXPECT_EQ(joined.document.select("//w:p").size(), 2u);
  EXPECT_EQ(texts(joined.document), "留下");
}

// DrawingML shares local names with revision marks and paragraphs (a:moveTo, a path command;
// a:clrChange, a picture's transparent colour; a:p, a drawing's text). The own rewrites touch
// WordprocessingML only: every drawing, in the main part or a part of its own, stays as it was
// written, and no drawing element is counted or listed as a change.
TEST(CleanupActions, OwnRewritesLeaveDrawingsAsTheyAre) {
  const std::string a_ns = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  // A path with a:moveTo, which has the same local name as the revision w:moveTo. It is used both
  // in the main part's shape and in the diagram's own drawing part.
  const std::string path = "<a:custGeom><a:pathLst><a:path w=\"100\" h=\"100\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>"
                           "<a:lnTo><a:pt x=\"100\" y=\"100\"/></a:lnTo></a:path></a:pathLst></a:custGeom>";
  // Mixes both vocabularies in one drawing. The text box holds a blank w:p, a real
  // WordprocessingML paragraph that must stay because it is the box's only one. The table beside
  // it holds empty a:p elements, which are no paragraphs to these actions.
  const std::string line_shape =
      "<wpg:wgp><wpg:cNvGrpSpPr/><wpg:grpSpPr/><wps:wsp><wps:cNvSpPr/><wps:spPr>" + path +
      "<a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></wps:spPr>"
      "<wps:txbx><w:txbxContent>" + BLANK + "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>"
      "<wpg:graphicFrame><wpg:cNvPr id=\"3\" name=\"表\"/><wpg:cNvFrPr/><wpg:xfrm/><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tr h=\"10\"><a:tc><a:txBody><a:bodyPr/>"
      "<a:p><a:endParaRPr/></a:p><a:p><a:r><a:rPr/><a:t> </a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc></a:tr></a:tbl>"
      "</a:graphicData></a:graphic></wpg:graphicFrame></wpg:wgp>";
  const std::string drawing = [&] {
    std::string d = "<w:r><w:drawing><wp:inline><wp:extent cx=\"9525\" cy=\"9525\"/><wp:docPr id=\"1\" name=\"线\"/><a:graphic>"
                    "<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\">" + line_shape +
                    "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    // A picture with a:clrChange. Its name ends in "Change", as the names of property revisions
    // do.
    d += "<w:r><w:drawing><wp:inline><wp:extent cx=\"9525\" cy=\"9525\"/><wp:docPr id=\"2\" name=\"标志\"/><a:graphic>"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
         "<pic:cNvPr id=\"2\" name=\"标志\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip><a:clrChange><a:clrFrom>"
         "<a:srgbClr val=\"FFFFFF\"/></a:clrFrom><a:clrTo><a:srgbClr val=\"FFFFFF\"><a:alpha val=\"0\"/></a:srgbClr></a:clrTo>"
         "</a:clrChange></a:blip></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    return d;
  }();
  // What each action has to do beside the drawings, so that the main part is written anew.
  const std::string work = para("<w:ins w:id=\"1\" w:author=\"甲\">" + run_text("插入") + "</w:ins>") + BLANK + BLANK +
                           para("<w:r><w:rPr><w:vanish/></w:rPr><w:t>隐藏</w:t></w:r>" + run_text("见"));
  // A SmartArt-like diagram: its data with empty text points, its drawing with a path and empty paragraphs.
  const std::string data = "<dgm:dataModel xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" " + a_ns +
                           "><dgm:ptLst><dgm:pt modelId=\"1\"><dgm:t><a:bodyPr/><a:p><a:endParaRPr/></a:p></dgm:t></dgm:pt>"
                           "<dgm:pt modelId=\"2\"><dgm:t><a:bodyPr/><a:p><a:r><a:t>流程</a:t></a:r></a:p><a:p/></dgm:t></dgm:pt>"
                           "</dgm:ptLst><dgm:cxnLst/></dgm:dataModel>";
  const std::string diagram = "<dsp:drawing xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" " + a_ns +
                              "><dsp:spTree><dsp:nvGrpSpPr/><dsp:grpSpPr/><dsp:sp modelId=\"1\"><dsp:spPr>" + path +
                              "</dsp:spPr><dsp:txBody><a:bodyPr/><a:p><a:endParaRPr/></a:p><a:p><a:r><a:rPr/><a:t> </a:t>"
                              "</a:r></a:p></dsp:txBody></dsp:sp></dsp:spTree></dsp:drawing>";
  const std::string chart = "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" " + a_ns +
                            "><c:chart/><c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:endParaRPr/></a:p></c:txPr></c:chartSpace>";
  // The drawings get a paragraph of their own, ahead of the content that gives each action
  // something to do.
  DocxBuilder builder = with_body(para(drawing) + work);
  builder.related("rIdD1", "diagramData", "word/diagrams/data1.xml", data)
      .related("rIdD2", "diagramDrawing", "word/diagrams/drawing1.xml", diagram)
      .related("rIdC1", "chart", "word/charts/chart1.xml", chart);
  const std::vector<std::string> parts{"word/diagrams/data1.xml", "word/diagrams/drawing1.xml", "word/charts/chart1.xml"};
  // Serialises each drawing so that whole subtrees can be compared as strings. Both sides of the
  // comparison are parsed and written out by the same code, so a difference comes from the drawing
  // and not from the way it is printed.
  auto drawings_of = [](const xml::Document& doc) {
    std::vector<std::string> found;
    for (const auto& d : doc.select("//w:drawing")) found.push_back(d.to_string());
    return found;
  };
  const auto drawings_before = drawings_of(xml::Document::parse(testing::wrap_document(para(drawing) + work)));
  // Without this, an expression that matches nothing would make the later comparison one of two
  // empty lists.
  ASSERT_EQ(drawings_before.size(), 2u);

  TempDir dir;
  const auto handlers = ca::default_action_handlers();
  // Written once and used as the source of each action, so the counts below all refer to the same
  // content.
  const fs::path source = builder.write(dir / "drawings.docx");
  struct Case {
    std::string action;
    std::string before;  // the effect's count: the WordprocessingML objects alone
  };
  // The counts come from the added content alone: one w:ins, one vanished run, and two adjacent
  // blanks, of which removal takes 2 and collapsing 1. A higher number would mean that something
  // in a drawing was counted.
  for (const Case& c : std::vector<Case>{{"accept_revisions", "1处修订（删除内容中的修订随之删除，不另计）"},
                                         {"remove_hidden_text", "1处隐藏文字"},
                                         {"remove_empty_paragraphs", "2个安全空段"},
                                         {"collapse_blank_lines", "1个连续空段"}}) {
    SCOPED_TRACE(c.action);
    const fs::path output = dir / (c.action + ".docx");
    const ca::ActionEffect effect = handlers.at(c.action)(source, output, json::Value::object(), nullptr);
    EXPECT_TRUE(effect.changed());
    EXPECT_EQ(effect.fields().before, c.before);
    // The notes are searched for DrawingML names because a wrong match could appear in the list of
    // changes even if the drawing itself were left alone.
    for (const auto& detail : effect.fields().details) {
      EXPECT_EQ(detail.fields().note.find("moveTo"), std::string::npos) << detail.fields().note;
      EXPECT_EQ(detail.fields().note.find("clrChange"), std::string::npos) << detail.fields().note;
    }
    zip_archive::ZipReader in(source), out(output);
    // Compared as stored content and not as parsed XML: parsing and writing these parts again,
    // even without a change in meaning, would fail here.
    for (const auto& name : parts) EXPECT_EQ(out.read(name), in.read(name)) << name;
    EXPECT_EQ(drawings_of(xml::Document::parse(out.read("word/document.xml"))), drawings_before);
  }
}

// Word marks each contents entry's leader tab, page reference and page number as hidden in web
// view only: on real documents every such run and field stays, with the entries' page numbers.
TEST(CleanupActions, CorpusContentsKeepTheirPageNumbersWhenHiddenTextGoes) {
  // Counts the documents really tested, so that a missing corpus can be told from an incomplete
  // one at the end.
  int documents = 0;
  for (const auto& path : testing::corpus_files()) {
    const std::string name = path.filename().string();
    if (name != "HC031-Complicated-Document.docx" && !name.starts_with("dirty_with_nsid")) continue;
    SCOPED_TRACE(name);
    ++documents;
    TempDir dir;
    const auto before = xml::Document::parse(zip_archive::ZipReader(path).read("word/document.xml"));
    ca::remove_hidden_text(path, dir / "out.docx", json::Value::object(), nullptr);
    const auto after = xml::Document::parse(zip_archive::ZipReader(dir / "out.docx").read("word/document.xml"));
    const auto count = [](const xml::Document& doc, const char* xpath) { return doc.select(xpath).size(); };
    // Makes sure the document has page references before the action runs; otherwise the equal
    // counts below could be 0 and 0.
    EXPECT_GT(count(before, "//w:instrText[contains(., 'PAGEREF')]"), 0u);
    // The last expression counts all w:t elements, so the test also demands that these documents
    // lose no text element of any kind.
    for (const char* xpath : {"//w:instrText[contains(., 'PAGEREF')]", "//w:r[w:rPr/w:webHidden]", "//w:t"})
      EXPECT_EQ(count(after, xpath), count(before, xpath)) << xpath;
  }
  // No match at all skips the test. One match, or a third file with the same prefix, fails on the
  // count of 2 below.
  if (documents == 0) GTEST_SKIP() << "no corpus";
  EXPECT_EQ(documents, 2);
}

// A refresh by the layout engine, faked.
class FakeAutomation : public ca::CleanupAutomation {
 public:
  // The edit stands for what the layout engine does to the file. The count is what it claims to
  // have refreshed, and is kept apart from the edit so that a test can make the two disagree.
  explicit FakeAutomation(std::function<void(const fs::path&)> edit, long long count = 2)
      : edit_(std::move(edit)), count_(count) {}
  long long update_toc(const fs::path& path) override { return refresh(path); }
  long long update_heading_numbering(const fs::path& path) override { return refresh(path); }
  std::optional<ContentsChange> last_contents_change() const override { return change; }
  // Lets a test tell "refreshed, but nothing changed" from "not called at all"; the effect is
  // unchanged in both.
  int calls = 0;
  // Empty until a test sets it, which means that the refresh has nothing to say about entries or
  // pages.
  std::optional<ContentsChange> change;

 private:
  // Both kinds of refresh end here. The edit works on the given path in place, so the caller finds
  // the result in that same file.
  long long refresh(const fs::path& path) {
    ++calls;
    edit_(path);
    return count_;
  }
  std::function<void(const fs::path&)> edit_;
  long long count_;
};

// Rewrites word/document.xml of a package in place.
void edit_document(const fs::path& path, const std::function<std::string(std::string)>& change) {
  zip_archive::ZipReader reader(path);
  zip_archive::PackageChanges changes;
  changes.replace.emplace("word/document.xml", change(reader.read("word/document.xml")));
  fs::path temp = path.string() + ".new";
  zip_archive::rewrite_package(reader, temp, changes);
  fs::rename(temp, path);
}

TEST(CleanupActions, ContentsRefresh) {
  const std::string toc = "<w:p w:rsidR=\"00A1\" w14:paraId=\"1A2B\"><w:r><w:instrText> TOC \\o \"1-3\" </w:instrText></w:r></w:p>" +
                          para(run_text("第一章"));
  TempDir dir;
  // Only volatile ids change: no change, and the output equals the source byte for byte.
  FakeAutomation ids_only([](const fs::path& p) {
    // Changes the value of w:rsidR, an id of an editing session that says nothing about the
    // content. The file does differ after the refresh, so the action has to compare more than
    // bytes.
    edit_document(p, [](std::string xml) { return text::replace_all(xml, "00A1", "00B2"); });
  });
  fs::path source = with_body(toc).write(dir / "toc.docx");
  auto effect = ca::update_toc(source, dir / "toc_out.docx", json::Value::object(), &ids_only);
  // Shows that the unchanged effect comes from comparing the result and not from skipping the
  // refresh.
  EXPECT_EQ(ids_only.calls, 1);
  EXPECT_FALSE(effect.changed());
  // The output has to be the source itself, not the refreshed file with its new ids.
  EXPECT_EQ(testing::read_file(dir / "toc_out.docx"), testing::read_file(source));

  // A refresh that fills the contents.
  FakeAutomation fills([](const fs::path& p) {
    edit_document(p, [](std::string xml) { return text::replace_all(xml, "第一章", "第一章……1"); });
  }, 0);
  auto filled = ca::update_toc(source, dir / "toc_out2.docx", json::Value::object(), &fills);
  // ASSERT here and on the next line, because the detail is then read by index and the reference
  // is used below.
  ASSERT_TRUE(filled.changed());
  ASSERT_EQ(filled.fields().details.size(), 1u);
  const auto& d = filled.fields().details[0].fields();
  EXPECT_EQ(d.detail_id, "update_toc:word_document_xml:toc");
  EXPECT_EQ(d.location, "目录域（未取得页码）");
  EXPECT_EQ(d.before, "1个目录域");
  EXPECT_EQ(d.quantity, 1);  // the refresh said 0: the XML count stands
  EXPECT_EQ(filled.processed_count(), 1);

  // What the refresh says it changed: the entries before and after, the page count when it
  // changed, the drawings it kept.
  struct Said {
    const char* name;
    ca::CleanupAutomation::ContentsChange change;
    const char* before;
    const char* after;
    const char* note;
  };
  // Page counts appear only when they differ: 19 and 18 are named, 2 and 2 are not, and the first
  // row gives none. The note follows the same rule for entries, so 3 and 3 add nothing to it,
  // while the entries' number still stands in the before and after texts.
  const Said said[] = {
      {"entries only", {.entries_before = 3, .entries_after = 3}, "1个目录域（3条目录项）", "目录已更新（3条目录项）",
       "更新目录字段和页码"},
      {"entries and pages", {.entries_before = 32, .entries_after = 30, .objects_kept = 1, .pages_before = 19, .pages_after = 18},
       "1个目录域（32条目录项，共19页）", "目录已更新（30条目录项，共18页）",
       "更新目录字段和页码；目录项由32条变为30条；页数由19页变为18页；目录中的1个图形对象保留原位"},
      {"entries changed, pages not", {.entries_before = 5, .entries_after = 4, .pages_before = 2, .pages_after = 2},
       "1个目录域（5条目录项）", "目录已更新（4条目录项）", "更新目录字段和页码；目录项由5条变为4条"},
  };
  int n = 0;
  for (const auto& c : said) {
    SCOPED_TRACE(c.name);
    // The same fake serves all rows, so its report is replaced before each call; only the report
    // differs between rows, not the edit.
    fills.change = c.change;
    auto told = ca::update_toc(source, dir / ("toc_said" + std::to_string(n++) + ".docx"), json::Value::object(), &fills);
    ASSERT_TRUE(told.changed());
    EXPECT_EQ(told.fields().before, c.before);
    EXPECT_EQ(told.fields().after, c.after);
    EXPECT_EQ(told.fields().note, c.note);
    EXPECT_EQ(told.fields().details.at(0).fields().before, c.before);
  }

  // Nothing to refresh, or no automation: no call, no change.
  FakeAutomation unused([](const fs::path&) {});
  // The document has no contents field. The action should find this out for itself, before it
  // starts a costly layout engine.
  auto none = ca::update_toc(with_body(para(run_text("正文"))).write(dir / "plain.docx"), dir / "plain_out.docx",
                             json::Value::object(), &unused);
  EXPECT_FALSE(none.changed());
  EXPECT_EQ(none.fields().before, "无目录");
  EXPECT_EQ(unused.calls, 0);
  // A null automation is a valid argument: the action reports no change although the document has
  // a contents field.
  EXPECT_FALSE(ca::update_toc(source, dir / "toc_out3.docx", json::Value::object(), nullptr).changed());
  // The source has a contents field but nothing that calls for a refresh of heading numbers, so
  // the one action's trigger must not set off the other.
  EXPECT_FALSE(ca::update_heading_numbering(source, dir / "num_out.docx", json::Value::object(), &unused).changed());
  EXPECT_EQ(unused.calls, 0);
}

TEST(CleanupActions, DelegatedActionWithoutInventoryDetailsReportsTheFallback) {
  // Installs an inventory that finds nothing, which leaves the action to describe its change by
  // itself. The inventory is shared by the whole program; the destructor also runs when an
  // ASSERT_* returns early, so the empty one doesn't stay on for later tests.
  struct NoInventory {
    NoInventory() {
      ca::set_change_inventory([](const fs::path&, std::string_view, const json::Value&) { return std::vector<ca::CleanupChangeDetail>{}; },
                               {});
    }
    ~NoInventory() { ca::set_change_inventory({}, {}); }
  } no_inventory;
  TempDir dir;
  const json::Value rules = {{"margin_enabled", true}, {"margin_top_cm", "2.54"}, {"margin_bottom_cm", "2.54"},
                             {"margin_left_cm", "3.17"}, {"margin_right_cm", "3.17"}};
  // The section has a page size but no margins, so the action has to add w:pgMar and not only
  // change its attributes.
  auto ran = run(dir, ca::default_action_handlers().at("set_page_margins"),
                 with_body(para(run_text("正文")) + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>"), rules);
  ASSERT_TRUE(ran.effect.changed());
  ASSERT_EQ(ran.effect.fields().details.size(), 1u);
  const auto& d = ran.effect.fields().details[0].fields();
  // The fallback names the document and a setting instead of a place, since there is no inventory
  // entry to take a location from.
  EXPECT_EQ(d.detail_id, "set_page_margins:document:setting");
  EXPECT_EQ(d.action_name, "设置明确页边距");
  EXPECT_EQ(d.unit, "项");
  EXPECT_EQ(ran.effect.processed_count(), 1);
  EXPECT_EQ(ran.effect.fields().before, "1处待处理内容");
  // Word stores margins in twips, 1440 to the inch: 3.17 / 2.54 × 1440 = 1797.2, kept as 1797.
  EXPECT_EQ(ran.document.eval_string("string(//w:pgMar/@w:left)"), "1797");
}

// What a removal removes is reported as that removal, never as a format setting.
TEST(CleanupActions, RemovalsAreReportedAsRemovals) {
  // The notes part holds only the two separator entries and no note of the text. Clearing it is
  // still a change and needs a detail, though there is no note to name.
  DocxBuilder separators = with_body(para(run_text("正文")));
  separators.related("rIdF", "footnotes", "word/footnotes.xml",
                     "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                     "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:footnote>"
                     "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p/></w:footnote></w:footnotes>");
  const std::string chart = para("<w:r><w:drawing><wp:inline><wp:docPr w:id=\"1\" name=\"图表 1\"/><a:graphic><a:graphicData>"
                                 "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rIdC\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
  const std::string watermark = para("<w:r><w:pict><v:shape><v:textpath string=\"样稿\"/></v:shape></w:pict></w:r>");
  // Has w:anchor and no relationship id, which makes it a link within the document.
  const std::string internal_link = para("<w:hyperlink w:anchor=\"_Toc1\">" + run_text("第一章") + "</w:hyperlink>");
  struct Case {
    std::string name;
    DocxBuilder builder;
    std::string action;
    std::string object_type, location, before;
  };
  // Each row's location and former value come from its body: the chart stands in the first
  // paragraph and is named by its docPr, the watermark stands in the second and is named by the
  // string of its text path.
  const Case cases[] = {
      {"notes part of separators only", separators, "clear_footnotes", "脚注", "脚注部件", "仅含分隔符的脚注部件"},
      {"a chart", with_body(chart), "delete_images", "图表", "正文第1段（未取得页码）", "图表 1"},
      {"a watermark", with_body(para(run_text("正文")) + watermark), "delete_images", "水印", "正文第2段（未取得页码）", "样稿"},
  };
  auto handlers = ca::default_action_handlers();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto ran = run(dir, handlers.at(c.action), c.builder);
    ASSERT_TRUE(ran.effect.changed());
    ASSERT_EQ(ran.effect.fields().details.size(), 1u);
    const auto& d = ran.effect.fields().details[0].fields();
    EXPECT_EQ(d.object_type, c.object_type);
    EXPECT_EQ(d.location, c.location);
    EXPECT_EQ(d.before, c.before);
    // This is the wording for a format setting. A removal that falls back to it would tell the
    // reader that something was set when it was taken away.
    EXPECT_NE(d.after, "已按当前明确规则设置");
  }
  // A link to a bookmark of the document is no external link: nothing to remove.
  TempDir dir;
  auto kept = run(dir, handlers.at("clear_hyperlinks"), with_body(internal_link));
  EXPECT_FALSE(kept.effect.changed());
  // The link element itself must stay, not only its text, or the contents entry would lose its
  // jump.
  EXPECT_EQ(kept.document.select("//w:hyperlink[@w:anchor='_Toc1']").size(), 1u);
}

TEST(CleanupCatalog, CapabilitiesAndTheirExpansion) {
  const auto& all = cleanup_catalog::cleanup_capabilities();
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& c) { return c.group == "advanced"; }), 3);
  EXPECT_TRUE(cleanup_catalog::capability_by_id("page_text_format").high_risk());
  EXPECT_TRUE(cleanup_catalog::capability_by_id("toc_numbering").requires_word);
  // The ids expand in the order given, and the repeated "blank_paragraphs" adds nothing: two
  // capabilities with two actions each give four ids and not six.
  EXPECT_EQ(cleanup_catalog::expand_capability_ids({"blank_paragraphs", "comments_revisions", "blank_paragraphs"}),
            (std::vector<std::string>{"collapse_blank_lines", "remove_empty_paragraphs", "clear_comments", "accept_revisions"}));
  try {
    // The known id comes first, so the error also shows that an unknown one isn't skipped once
    // something has been expanded.
    cleanup_catalog::expand_capability_ids({"blank_paragraphs", "nope"});
    ADD_FAILURE();
  } catch (const errors::KeyError& e) {
    EXPECT_TRUE(text::contains(e.what(), "未知整理能力：nope"));
  }
  // Every action belongs to exactly one capability and has a label.
  std::vector<std::string> offered;
  // Joined without removing duplicates, so that an action offered by two capabilities shows up as
  // a count of 2 below.
  for (const auto& c : all) offered.insert(offered.end(), c.action_ids.begin(), c.action_ids.end());
  EXPECT_EQ(offered.size(), 21u);
  for (auto id : ca::ACTION_EXECUTION_ORDER) {
    EXPECT_EQ(std::count(offered.begin(), offered.end(), std::string(id)), 1) << id;
    EXPECT_FALSE(ca::action_label(id).empty()) << id;
  }
}

// The action table is the one place an action's facts stand: a row that cannot work fails here.
TEST(CleanupActionTable, EveryRowCanWorkAndEveryCapabilityOffersItsActionsInPlaces) {
  // Collects the ids in table order. The comparison further down is between vectors, so the
  // surgery's own list must have the same order as well as the same ids.
  std::vector<std::string> surgery;
  // Iterates by reference because find_action is expected to return the address of the table's
  // row; the address of a copy would differ.
  for (const ca::ActionDescriptor& action : ca::CLEANUP_ACTIONS) {
    // An action of its own kind has its own handler; the surgery's generic one serves the rest.
    if (action.kind != ca::ActionKind::PACKAGE_SURGERY) {
      EXPECT_NE(action.handler, nullptr) << action.id;
    } else {
      surgery.emplace_back(action.id);
    }
    // Details derived from the output are the action's only ones.
    if (action.derives_format_changes) {
      // Such an action takes its details from comparing the output. A scan beside that would be a
      // second source for the same changes.
      EXPECT_EQ(action.scan, nullptr) << action.id;
    }
    EXPECT_EQ(ca::find_action(action.id), &action);
  }
  // An unknown id gives a null pointer, so callers have to test the result before using it.
  EXPECT_EQ(ca::find_action("no_such_action"), nullptr);
  // The package surgery carries out exactly the surgery rows.
  EXPECT_EQ(surgery, std::vector<std::string>(conservative_cleanup::SUPPORTED_ACTIONS.begin(),
                                              conservative_cleanup::SUPPORTED_ACTIONS.end()));
  // A capability offers its actions at places 1 to n, and only the catalogue's capabilities offer.
  std::map<std::string, std::vector<int>> places;
  for (const ca::ActionDescriptor& action : ca::CLEANUP_ACTIONS)
    places[std::string(action.offer.capability)].push_back(action.offer.place);
  // After sorting, the number at index i must be i + 1. Places 1, 2, 2 fail at index 2, where 3 is
  // expected; a gap, or a start at 0, fails in the same way.
  for (auto& [capability, numbers] : places) {
    EXPECT_NO_THROW(cleanup_catalog::capability_by_id(capability)) << capability;
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i) + 1) << capability;
  }
  // The loop has shown that each capability named by an action exists in the catalogue. Equal
  // sizes add the other direction: no capability is without an action.
  EXPECT_EQ(places.size(), cleanup_catalog::cleanup_capabilities().size());
}

}  // namespace
}  // namespace tessaly
