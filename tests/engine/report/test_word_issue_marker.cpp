// Marked copies written from small built packages and read back through the zip and XML layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/base/xml.h"
#include "engine/base/text.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_actions.h"
#include "engine/docx/schema_order.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/scripted_backend.h"
#include "engine/pages/page_locator.h"
#include "engine/report/word_issue_marker.h"
#include "engine/results/models.h"
#include "engine/similarity/duplicate_models.h"
#include "support/docx_builder.h"
#include "support/office_profile.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tessaly {
namespace {

namespace wim = word_issue_marker;
namespace fs = std::filesystem;
using models::CheckResult;
using models::FindingDetail;
using models::SourceAnchor;
using testing::DocxBuilder;
using testing::TempDir;

// Builds one run. The text goes into the XML as it is, so a caller escapes markup characters
// itself. xml:space keeps blanks at the ends of the run; without it the blank and offset cases
// could count in a shorter paragraph than they expect. With no properties given the run has no
// w:rPr, so the marker has to create one for its highlight.
std::string run(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}
std::string para(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

// Anchors a finding in the main part by paragraph number. Numbers start at 1 and count the
// paragraphs directly under the body, not those in tables or content controls. Offsets are
// characters with an exclusive end: 2 and 3 in 甲乙甲丙 pick the second 甲. A path, when given, names a
// run or another element more exactly than the number does.
SourceAnchor body_anchor(long long paragraph, std::optional<long long> start = std::nullopt,
                         std::optional<long long> end = std::nullopt, const std::string& xml_path = "") {
  return SourceAnchor({.kind = "body", .part_name = "word/document.xml", .paragraph_index = paragraph,
                       .xml_path = xml_path, .text_start = start, .text_end = end});
}

// The page is needed for findings without a paragraph, such as those of kind page. Elsewhere the
// anchor and the excerpt say where the mark goes, and the actual value goes into the comment's
// last line.
FindingDetail finding(SourceAnchor anchor, const std::string& excerpt, const std::string& actual = "不符合",
                      std::optional<long long> page = std::nullopt) {
  return FindingDetail({.actual = actual, .anchor = std::move(anchor), .excerpt = excerpt, .page = page});
}

// The record is filled field by field, so mark_kind is derived from the rule key here. It decides
// whether the finding's text, its whole run or nothing is highlighted; a test that wants another
// kind overwrites it afterwards. The default item 检查项 is also the name that shows up among the
// skipped items.
CheckResult result(const std::string& rule_key, std::vector<FindingDetail> findings, const std::string& item = "检查项",
                   const std::string& requirement = "要求") {
  CheckResult r;
  r.item = item;
  r.requirement = requirement;
  r.rule_key = rule_key;
  r.mark_kind = models::default_mark_kind(rule_key);
  r.structured_details = std::move(findings);
  return r;
}

// Puts the exporter's own counts beside the parts read back from the written file, so that tests
// can hold one against the other. comments has no value when the copy has no comments part; path
// lets a test open further parts.
struct Copy {
  wim::MarkedCopy outcome;
  xml::Document document;
  std::optional<std::string> comments;
  fs::path path;
};

// An absent part and an empty one both read as an empty string.
std::string part_of(const fs::path& path, const std::string& name) {
  return zip_archive::ZipReader(path).read_if_present(name).value_or("");
}

// Runs one whole export: writes the built package, marks it, compares the source's bytes before
// and after, and reads the main part and the comments from the copy. The out folder does not exist
// yet, so the export has to create it. The source stays in dir as 技术标.docx, the name under which
// the layout tests find it again. options is for findings that are placed by page.
Copy mark(const TempDir& dir, const DocxBuilder& builder, const std::vector<CheckResult>& results,
          const page_locator::LocatorOptions* options = nullptr) {
  const fs::path source = builder.write(dir / "技术标.docx");
  const std::string before = testing::read_file(source);
  const fs::path output = dir / "out" / "copy.docx";
  Copy copy{wim::export_rule_issue_copy(source, results, output, options), {}, {}, output};
  EXPECT_EQ(testing::read_file(source), before) << "the source must stay byte-identical";
  const zip_archive::ZipReader reader(output);
  copy.document = xml::Document::parse(reader.read("word/document.xml"));
  copy.comments = reader.read_if_present("word/comments.xml");
  return copy;
}

// The texts of the highlighted runs, in document order.
std::vector<std::string> highlighted(const xml::Document& doc) {
  std::vector<std::string> out;
  // Selects the value yellow, so highlights the document has in other colours do not appear. A
  // highlighted run without text, such as one holding a tab or a drawing, gives an empty entry,
  // which some expectations below contain.
  for (const auto& r : doc.select("//w:r[w:rPr/w:highlight[@w:val='yellow']]")) out.push_back(r.text_content());
  return out;
}

// The texts inside each comment range of the body, by id order of appearance.
std::vector<std::string> commented_texts(const xml::Document& doc) {
  std::vector<std::string> out;
  for (const auto& start : doc.select("//w:commentRangeStart")) {
    const std::string id = start.attribute_or("w:id");
    std::string text;
    // Walks the siblings up to the end mark with the same id, so ranges that overlap stay apart.
    // When the end mark stands under another parent, the walk runs out at the last sibling and
    // gives the text from the start mark to there.
    for (xml::Node n = start.next_sibling(); n && !(n.is("w:commentRangeEnd") && n.attribute_or("w:id") == id);
         n = n.next_sibling()) {
      text += n.text_content();
    }
    out.push_back(text);
  }
  return out;
}

TEST(MarkedCopyTexts, OffsetsRunsAndMarkersSelectWhatIsHighlighted) {
  struct Case {
    std::string name;
    std::string body;
    FindingDetail finding;
    std::vector<std::string> highlighted;
    std::vector<std::string> commented;  // empty: the comment is skipped
  };
  // The rule key gives a result that marks the finding's text. Three rules show in the cases: a
  // highlight splits a run at the text's borders, a run with a break is marked whole or not at
  // all, and a comment is left out when its place is ambiguous or when its range would start
  // outside a hyperlink and end inside it. The skipped comment does not stop the highlight.
  const std::vector<Case> cases = {
      {"fitting offsets pick the second occurrence", para(run("甲乙甲丙")), finding(body_anchor(1, 2, 3), "甲"),
       {"甲"}, {"甲"}},
      {"offsets that do not fit mark both, comment skipped", para(run("甲乙甲丙")), finding(body_anchor(1, 0, 2), "甲"),
       {"甲", "甲"}, {}},
      {"text across two runs", para(run("AB") + run("CD")), finding(body_anchor(1), "BC"), {"B", "C"}, {"BC"}},
      {"range across a hyperlink boundary", para(run("AB") + "<w:hyperlink>" + run("CD") + "</w:hyperlink>"),
       finding(body_anchor(1), "BC"), {"B", "C"}, {}},
      {"a run with a break wanted in part stays unmarked",
       para("<w:r><w:t>甲乙</w:t><w:br/><w:t>丙</w:t></w:r>"), finding(body_anchor(1), "甲"), {}, {"甲乙丙"}},
      {"a run with a break wanted whole is marked", para("<w:r><w:t>甲乙</w:t><w:br/><w:t>丙</w:t></w:r>"),
       finding(body_anchor(1), "甲乙丙"), {"甲乙丙"}, {"甲乙丙"}},
      {"a blank marker with offsets marks one blank", para(run("甲 乙 丙")), finding(body_anchor(1, 3, 4), "[空格]"),
       {" "}, {" "}},
      {"excerpt shortened with dots", para(run("前文内容") + run("后文")), finding(body_anchor(1), "内容后...更多"),
       {"内容", "后"}, {"内容后"}},
      // A heading's number is followed by a tab in the text and by a space in the excerpt.
      {"a space in the excerpt where the text has a tab", para(run("第一章") + "<w:r><w:tab/></w:r>" + run("总则")),
       finding(body_anchor(1), "第一章 总则"), {"第一章", "总则"}, {"第一章总则"}},
      {"the same with the check's offsets", para(run("第一章") + "<w:r><w:tab/></w:r>" + run("总则")),
       finding(body_anchor(1, 0, 6), "第一章 总则"), {"第一章", "总则"}, {"第一章总则"}},
      {"a tab inside a run", para("<w:r><w:t>第一章</w:t><w:tab/><w:t>总则</w:t></w:r>"),
       finding(body_anchor(1, 0, 6), "第一章 总则"), {"第一章总则"}, {"第一章总则"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Copy copy = mark(dir, DocxBuilder().body(c.body), {result("sensitive_words", {c.finding})});
    EXPECT_EQ(highlighted(copy.document), c.highlighted);
    EXPECT_EQ(commented_texts(copy.document), c.commented);
    // The count of marked runs is the count of highlighted pieces, not of findings: BC across two
    // runs is one finding with two marked runs and one comment.
    EXPECT_EQ(copy.outcome.marked_runs, static_cast<long long>(c.highlighted.size()));
    EXPECT_EQ(copy.outcome.comment_count, c.commented.empty() ? 0 : 1);
    EXPECT_EQ(copy.outcome.skipped_comment_count, c.commented.empty() ? 1 : 0);
  }
}

TEST(MarkedCopyTexts, ContentControlParagraphIsNotTakenForTheBodyParagraph) {
  TempDir dir;
  // Both paragraphs contain the excerpt. If the control's paragraph were counted, number 1 would
  // mean that one, and the highlight would land in the control instead of the body paragraph after
  // it.
  const std::string body = "<w:sdt><w:sdtContent>" + para(run("控件段落")) + "</w:sdtContent></w:sdt>" +
                           para(run("正文段落"));
  const Copy copy = mark(dir, DocxBuilder().body(body), {result("sensitive_words", {finding(body_anchor(1), "段落")})});
  ASSERT_EQ(highlighted(copy.document), std::vector<std::string>{"段落"});
  EXPECT_EQ(copy.document.select("//w:sdt//w:highlight").size(), 0u);
}

// The comments of the copy: each one's three lines.
std::vector<std::vector<std::string>> comment_lines(const Copy& copy) {
  // Checks the fixed shape of each comment while collecting it, then splits the text at the
  // ideographic space that joins the item, the requirement and the actual situation. The list is
  // sorted, so expectations do not depend on the order in which the comments were written.
  std::vector<std::vector<std::string>> out;
  if (!copy.comments) return out;
  const auto comments = xml::Document::parse(*copy.comments);
  for (const auto& comment : comments.select("//w:comment")) {
    EXPECT_EQ(comment.attribute_or("w:author"), "Tessaly");
    // One paragraph of one run of one text: the item, the requirement and the actual situation.
    EXPECT_EQ(comment.select("w:p").size(), 1u);
    EXPECT_EQ(comment.select(".//w:r").size(), 1u);
    EXPECT_EQ(comment.select(".//w:t").size(), 1u);
    out.push_back(text::split(comment.text_content(), "\u3000"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MarkedCopyRuns, AlreadyYellowRunIsNotCountedAndEachItemKeepsItsComment) {
  TempDir dir;
  const std::string yellow = "<w:highlight w:val=\"yellow\"/>";
  const auto builder = DocxBuilder().body(para(run("标黄文字", yellow)) + para(run("联系电话13812345678")));
  // The three format findings name the second paragraph's run by its path and take it whole. The
  // number found inside the same run must then not split it again or count it a second time, while
  // its comment is still written.
  const std::string path = "/w:document/w:body/w:p[2]/w:r";
  const Copy copy =
      mark(dir, builder,
           {result("sensitive_words", {finding(body_anchor(1), "标黄文字")}),
            result("body_font_enabled", {finding(body_anchor(2, std::nullopt, std::nullopt, path), "联系电话13812345678", "宋体")},
                   "字体", "黑体"),
            result("body_size_enabled",
                   {finding(body_anchor(2, std::nullopt, std::nullopt, path), "联系电话13812345678", "小四"),
                    finding(body_anchor(2, std::nullopt, std::nullopt, path), "联系电话13812345678", "五号")},
                   "字号", "三号"),
            result("phone_number", {finding(body_anchor(2), "13812345678", "手机号码")}, "手机号", "不允许")});
  EXPECT_EQ(copy.outcome.marked_runs, 1);  // the second paragraph's run, highlighted whole once
  EXPECT_EQ(highlighted(copy.document), (std::vector<std::string>{"标黄文字", "联系电话13812345678"}));
  // Different items at one place keep their own comments; one item twice is written once.
  std::vector<std::vector<std::string>> expected = {{"检查项：字体", "规则要求：黑体", "实际情况：宋体"},
                                                    {"检查项：字号", "规则要求：三号", "实际情况：五号；小四"},
                                                    {"检查项：手机号", "规则要求：不允许", "实际情况：手机号码"},
                                                    {"检查项：检查项", "规则要求：要求", "实际情况：不符合"}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(comment_lines(copy), expected);
  EXPECT_EQ(copy.outcome.comment_count, 4);
  EXPECT_EQ(copy.outcome.skipped_comment_count, 0);
}

TEST(MarkedCopyRuns, CommentPlaceOfARunPathIsResolvedBeforeRunsAreSplit) {
  TempDir dir;
  // Highlighting 乙 splits the first run into 甲, 乙 and 丙, which moves 丁 from the second to the
  // fourth place. Looked up after that, the path w:r[2] would name the new 乙 run, and both
  // comments would stand on it.
  const auto builder = DocxBuilder().body(para(run("甲乙丙") + run("丁")));
  const Copy copy =
      mark(dir, builder,
           {result("sensitive_words", {finding(body_anchor(1), "乙")}),
            result("font_size", {finding(body_anchor(1, std::nullopt, std::nullopt, "/w:document/w:body/w:p/w:r[2]"),
                                         "丁", "五号")})});
  EXPECT_EQ(highlighted(copy.document), (std::vector<std::string>{"乙", "丁"}));
  auto texts = commented_texts(copy.document);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"丁", "乙"}));
}

TEST(MarkedCopyRuns, SizeRuleMarksItsRunWholeAndNumberRulesMarkTheNumber) {
  struct Case {
    std::string name;
    std::string rule_key;
    std::string body;
    FindingDetail finding;
    std::vector<std::string> highlighted;
  };
  // Three ways in which the marked text differs from the excerpt. The size finding quotes 第二 and
  // marks the run 第二句 that its path names. The number finding takes the 3 from its actual value
  // and looks for it within the excerpt. A label such as "1." that is generated by numbering is
  // not in the runs, so the quoted text is not found and the first run is marked.
  const std::vector<Case> cases = {
      {"size finding on a run path", "body_font_size", para(run("第一句") + run("第二句")),
       finding(body_anchor(1, std::nullopt, std::nullopt, "/w:document/w:body/w:p/w:r[2]"), "第二"), {"第二句"}},
      {"number finding marks the number", "heading_numbering", para(run("第3条规定")),
       finding(body_anchor(1), "第3条规定", "3"), {"3"}},
      {"a rendered label marks the first run", "body_serial_continuity", para(run("总则") + run("说明")),
       finding(body_anchor(1), "1. 总则说明", "编号不连续"), {"总则"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Copy copy = mark(dir, DocxBuilder().body(c.body), {result(c.rule_key, {c.finding})});
    EXPECT_EQ(highlighted(copy.document), c.highlighted);
    EXPECT_EQ(copy.outcome.comment_count, 1);
  }
}

// The document's own highlights stay in their colours, unsplit: a finding on such a run takes its
// comment there and no yellow, so that the bidder can tell the document's marks from the findings'.
TEST(MarkedCopyRuns, TheDocumentsOwnHighlightsKeepTheirColours) {
  TempDir dir;
  const std::string red = "<w:highlight w:val=\"red\"/>";
  const std::string green = "<w:highlight w:val=\"green\"/>";
  const std::string none = "<w:highlight w:val=\"none\"/>";
  const Copy copy = mark(dir, DocxBuilder().body(para(run("红色", red) + run("普通")) + para(run("绿色文字", green)) +
                                                 para(run("无色", none))),
                         {result("sensitive_words", {finding(body_anchor(1), "红色"), finding(body_anchor(1), "普通"),
                                                     finding(body_anchor(2), "绿色"), finding(body_anchor(3), "无色")})});
  // A highlight of none counts as no highlight, so 无色 turns yellow, while the red and the green
  // run keep theirs. The green finding quotes two of four characters; as its run stays unsplit,
  // the comment covers 绿色文字.
  EXPECT_EQ(highlighted(copy.document), (std::vector<std::string>{"普通", "无色"}));
  auto coloured = [&](const std::string& colour) {
    std::vector<std::string> out;
    for (const auto& r : copy.document.select("//w:r[w:rPr/w:highlight[@w:val='" + colour + "']]"))
      out.push_back(r.text_content());
    return out;
  };
  EXPECT_EQ(coloured("red"), (std::vector<std::string>{"红色"}));
  EXPECT_EQ(coloured("green"), (std::vector<std::string>{"绿色文字"}));
  EXPECT_EQ(copy.outcome.comment_count, 4);
  auto texts = commented_texts(copy.document);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"无色", "普通", "红色", "绿色文字"}));
}

// The result's mark kind decides how its findings are marked, whatever its rule key says.
TEST(MarkedCopyRuns, TheResultsMarkKindDecidesNotItsRuleKey) {
  struct Case {
    std::string name;
    std::string rule_key;
    models::MarkKind kind;
    std::vector<std::string> highlighted;
  };
  // The keys are paired with kinds that they would not get by default. All three cases use the
  // same finding, 第二 on the path of the run 第二句, so the kind alone explains the different
  // highlights, and each still gets its comment.
  const std::vector<Case> cases = {
      {"run span: the run whole", "sensitive_words", models::MarkKind::RunSpan, {"第二句"}},
      {"paragraph: the finding's text", "body_font_size", models::MarkKind::Paragraph, {"第二"}},
      {"comment only: nothing highlighted", "body_font_size", models::MarkKind::CommentOnly, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CheckResult marked = result(c.rule_key, {finding(body_anchor(1, std::nullopt, std::nullopt, "/w:document/w:body/w:p/w:r[2]"), "第二")});
    marked.mark_kind = c.kind;
    const Copy copy = mark(dir, DocxBuilder().body(para(run("第一句") + run("第二句"))), {marked});
    EXPECT_EQ(highlighted(copy.document), c.highlighted);
    EXPECT_EQ(copy.outcome.comment_count, 1);
  }
}

TEST(MarkedCopyComments, CommentsPartRelationshipAndIds) {
  TempDir dir;
  // The package's relationships use rId1 and rId3: the new one takes rId2.
  const auto fresh = DocxBuilder()
                         .body(para(run("甲")) + para(run("乙")))
                         .related("rId1", "styles", "word/styles.xml", "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>")
                         .related("rId3", "settings", "word/settings.xml", "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
  const std::vector<CheckResult> results = {
      result("sensitive_words", {finding(body_anchor(1), "甲"), finding(body_anchor(2), "乙")})};
  const Copy copy = mark(dir, fresh, results);
  ASSERT_TRUE(copy.comments);
  // Reads the ids from the comments part and sorts them as text, which equals number order as long
  // as they have one digit.
  auto ids = [](const std::string& part) {
    std::vector<std::string> out;
    const auto doc = xml::Document::parse(part);
    for (const auto& c : doc.select("/w:comments/w:comment")) out.push_back(c.attribute_or("w:id"));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(ids(*copy.comments), (std::vector<std::string>{"0", "1"}));
  const auto rels = xml::Document::parse(part_of(copy.path, "word/_rels/document.xml.rels"));
  const auto comment_rel = rels.select_one(
      "//rel:Relationship[@Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments']");
  ASSERT_TRUE(comment_rel);
  EXPECT_EQ(comment_rel.attribute_or("Id"), "rId2");
  EXPECT_EQ(comment_rel.attribute_or("Target"), "comments.xml");
  // A new part needs its content type declared as well as its relationship; with either one absent
  // the comments would not belong to a valid package.
  const auto types = xml::Document::parse(part_of(copy.path, "[Content_Types].xml"));
  EXPECT_TRUE(types.select_one("//ct:Override[@PartName='/word/comments.xml']"));
  // The comment reference runs carry the ids of the range around them.
  EXPECT_EQ(copy.document.select("//w:r[w:commentReference]/w:rPr/w:rStyle[@w:val='CommentReference']").size(), 2u);

  // A package that already has comments 0 to 4. The new comment must continue at 5 in the same
  // part, and the relationship that is already there must be used again, so exactly one points to
  // comments.xml afterwards.
  std::string existing = "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  for (int i = 0; i < 5; ++i) existing += "<w:comment w:id=\"" + std::to_string(i) + "\" w:author=\"x\"><w:p/></w:comment>";
  existing += "</w:comments>";
  TempDir other;
  const Copy continued = mark(other, DocxBuilder().body(para(run("甲"))).related("rId7", "comments", "word/comments.xml", existing),
                              {result("sensitive_words", {finding(body_anchor(1), "甲")})});
  ASSERT_TRUE(continued.comments);
  EXPECT_EQ(ids(*continued.comments), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
  const auto again = xml::Document::parse(part_of(continued.path, "word/_rels/document.xml.rels"));
  EXPECT_EQ(again.select("//rel:Relationship[@Target='comments.xml']").size(), 1u);
}

TEST(MarkedCopyPackage, StoredEntriesStayStoredOrderKeptNewPartsLast) {
  TempDir dir;
  const std::string types =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  const fs::path source = dir / "stored.docx";
  // Built by hand without compression and without relationships for the main part, so the export
  // has to create that part and can start its ids at rId1. The last argument of make_zip turns
  // compression off.
  testing::write_file(source, testing::make_zip({{"[Content_Types].xml", types},
                                                 {"_rels/.rels", rels},
                                                 {"word/document.xml", testing::wrap_document(para(run("甲乙")))},
                                                 {"docProps/app.xml", "<Properties/>"}},
                                                false));
  const auto outcome = wim::export_rule_issue_copy(source, {result("sensitive_words", {finding(body_anchor(1), "甲")})},
                                                   dir / "copy.docx");
  EXPECT_EQ(outcome.comment_count, 1);
  const zip_archive::ZipReader reader(dir / "copy.docx");
  std::vector<std::string> names;
  for (const auto& entry : reader.entries()) {
    names.push_back(entry.name);
    // One of the two entries is rewritten and the other copied, and both have to keep the method
    // they had in the source.
    if (entry.name == "docProps/app.xml" || entry.name == "word/document.xml") {
      EXPECT_EQ(entry.method, zip_archive::METHOD_STORE) << entry.name;
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                             "docProps/app.xml", "word/comments.xml", "word/_rels/document.xml.rels"}));
  const auto new_rels = xml::Document::parse(reader.read("word/_rels/document.xml.rels"));
  EXPECT_EQ(new_rels.select_one("//rel:Relationship").attribute_or("Id"), "rId1");
}

TEST(MarkedCopyTargets, PageFindingsHeadersAndNotes) {
  TempDir dir;
  const std::string header =
      "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + para(run("某公司页眉")) +
      "</w:hdr>";
  const auto builder = DocxBuilder()
                           .body(para(run("第一段")) + para(run("第二段")) +
                                 "<w:p><w:pPr><w:pageBreakBefore/></w:pPr>" + run("第三段") + "</w:p>")
                           .related("rId9", "header", "word/header1.xml", header);
  // The scripted backend supplies the layout without an office. The third paragraph breaks to a
  // new page, so a finding on page 2 puts its comment at 第三段, the first paragraph of that page. A
  // finding on the whole document goes to the first paragraph of the body.
  layout::ScriptedBackend backend;
  page_locator::LocatorOptions options{.backend = &backend, .probe_folder = dir.path()};
  const SourceAnchor header_anchor({.kind = "header", .part_name = "word/header1.xml", .paragraph_index = 1});
  const std::vector<CheckResult> results = {
      result("page_count_enabled", {finding(SourceAnchor({.kind = "document"}), "", "共3页")}),
      result("page_line_count_enabled", {finding(SourceAnchor({.kind = "page"}), "", "每页行数不符", 2)}),
      result("header_sensitive", {finding(header_anchor, "某公司")}),
  };
  const Copy copy = mark(dir, builder, results, &options);
  EXPECT_TRUE(highlighted(copy.document).empty());
  EXPECT_EQ(commented_texts(copy.document), (std::vector<std::string>{"第一段", "第三段"}));
  EXPECT_EQ(copy.outcome.comment_count, 2);
  // A comment cannot be anchored in a header, so the header finding keeps its highlight, checked
  // below in the header part, and its comment is counted as skipped.
  EXPECT_EQ(copy.outcome.skipped_comment_count, 1);  // the header's comment
  const auto header_copy = xml::Document::parse(part_of(copy.path, "word/header1.xml"));
  EXPECT_EQ(highlighted(header_copy), std::vector<std::string>{"某公司"});

  // Without a page map the page-line comment is skipped.
  TempDir failing;
  // The same backend now refuses to lay out the document. The export must still succeed: it writes
  // the copy, and the finding that needed a page number loses its comment and nothing else.
  backend.fail_with("layout refused");
  page_locator::LocatorOptions failing_options{.backend = &backend, .probe_folder = failing.path()};
  const Copy without = mark(failing, builder, {results[1]}, &failing_options);
  EXPECT_EQ(without.outcome.comment_count, 0);
  EXPECT_EQ(without.outcome.skipped_comment_count, 1);

  // Compliant findings are never marked; a note finding without a note id cannot be placed and
  // counts as a skipped comment.
  TempDir quiet;
  auto compliant = finding(body_anchor(1), "第一段").replaced([](auto& f) { f.is_failure = false; });
  const SourceAnchor note({.kind = "footnote", .part_name = "word/footnotes.xml", .paragraph_index = 1});
  const Copy none = mark(quiet, builder, {result("sensitive_words", {compliant, finding(note, "某公司")})});
  // The expected value reads: no marked runs, no comments, one skipped comment and the item it
  // belonged to. The compliant finding appears in none of these numbers, so the 1 comes from the
  // note alone.
  EXPECT_EQ(none.outcome, (wim::MarkedCopy{none.path, 0, 0, 1, {"检查项"}}));
}

TEST(MarkedCopyTargets, TableBorderKeys) {
  // Two rows of three cells with the texts a to f, so a key's row and column can be checked by the
  // letter: row 2, column 3 is f.
  const std::string table =
      "<w:tbl><w:tblPr/><w:tr><w:tc>" + para(run("a")) + "</w:tc><w:tc>" + para(run("b")) + "</w:tc><w:tc>" +
      para(run("c")) + "</w:tc></w:tr><w:tr><w:tc>" + para(run("d")) + "</w:tc><w:tc>" + para(run("e")) +
      "</w:tc><w:tc>" + para(run("f")) + "</w:tc></w:tr></w:tbl>";
  struct Case {
    std::string key;
    bool marked;
  };
  // A border key names its scope, row, column and edge. Row and column count from 1, and a whole
  // table uses 0 for both. The row scope and a key without an edge mark nothing, and the copy is
  // written all the same.
  for (const auto& c : std::vector<Case>{{"border:cell:2:3:bottom", true},
                                         {"border:table:0:0:top", true},
                                         {"border:row:2:3:bottom", false},
                                         {"border:cell:2:3", false}}) {
    SCOPED_TRACE(c.key);
    TempDir dir;
    const SourceAnchor anchor({.kind = "table", .part_name = "word/document.xml", .table_index = 1, .object_id = c.key});
    const Copy copy = mark(dir, DocxBuilder().body(table), {result("table_border_enabled:outer", {finding(anchor, "")})});
    EXPECT_EQ(copy.outcome.marked_runs, c.marked ? 1 : 0);
    if (c.key == "border:cell:2:3:bottom") {
      const auto edge = copy.document.select_one("//w:tr[2]/w:tc[3]/w:tcPr/w:tcBorders/w:bottom");
      ASSERT_TRUE(edge);
      EXPECT_EQ(edge.attribute_or("w:color"), "FFFF00");
      EXPECT_EQ(edge.attribute_or("w:val"), "single");
      EXPECT_EQ(commented_texts(copy.document), std::vector<std::string>{"f"});
    }
    if (c.key == "border:table:0:0:top") {
      EXPECT_TRUE(copy.document.select_one("//w:tbl/w:tblPr/w:tblBorders/w:top[@w:color='FFFF00']"));
    }
  }
}

TEST(MarkedCopyTargets, TextBoxFindingWhoseDrawingIsMissingSearchesEveryTextBox) {
  TempDir dir;
  auto textbox = [](const std::string& id, const std::string& text) {
    return "<w:r><w:drawing><wp:inline><wp:docPr id=\"" + id + "\" name=\"TB" + id +
           "\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" + para(run(text)) +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  };
  // The drawings have the ids 5 and 6 while the anchor asks for 1. The excerpt occurs in the
  // second text box alone, so finding it there shows that the search did not end at the first box.
  const auto builder = DocxBuilder().body(para(textbox("5", "第一框")) + para(textbox("6", "第二框联系人")));
  const SourceAnchor anchor({.kind = "textbox", .part_name = "word/document.xml", .paragraph_index = 1, .object_id = "1"});
  const Copy copy = mark(dir, builder, {result("textbox_sensitive", {finding(anchor, "联系人")})});
  EXPECT_EQ(highlighted(copy.document), std::vector<std::string>{"联系人"});
}

TEST(MarkedCopyFiles, RefusesTheSourceAsOutputAndABadSource) {
  TempDir dir;
  const fs::path source = DocxBuilder().body(para(run("甲"))).write(dir / "源.docx");
  const std::string before = testing::read_file(source);
  fs::create_symlink(source, dir / "link.docx");
  const fs::path previous = fs::current_path();
  // The relative outputs mean the source only when they are resolved against its folder, so the
  // working folder is changed for the loop. It belongs to the whole process and is put back
  // afterwards for the tests that follow. The link shows that the files are compared, not the
  // spelled paths.
  fs::current_path(dir.path());
  for (const fs::path& output : {fs::path("源.docx"), fs::path("./sub/../源.docx"), dir / "link.docx"}) {
    SCOPED_TRACE(output.string());
    try {
      wim::export_rule_issue_copy(source, {result("sensitive_words", {finding(body_anchor(1), "甲")})}, output);
      ADD_FAILURE() << "no refusal";
    } catch (const errors::ValueError& error) {
      EXPECT_STREQ(error.what(), "标注副本不能覆盖原 Word 文件。");
    }
  }
  fs::current_path(previous);
  EXPECT_EQ(testing::read_file(source), before);

  // A file that is no zip must be refused with the message for damaged documents, followed by the
  // cause, which is why the beginning of the text is compared. Neither the copy nor the marker's
  // temporary file may remain.
  testing::write_file(dir / "bad.docx", "not a zip");
  try {
    wim::export_rule_issue_copy(dir / "bad.docx", {}, dir / "bad_copy.docx");
    ADD_FAILURE() << "no refusal";
  } catch (const errors::ValueError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Word文件无效或已损坏：", 0), 0u) << error.what();
  }
  EXPECT_FALSE(fs::exists(dir / "bad_copy.docx"));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".~issue_marker_", 0), std::string::npos);
  }
}

TEST(MarkedCopyFiles, SuggestedNamesDoNotDoubleTheEndingAndCountUp) {
  TempDir dir;
  // tm_year counts from 1900 and tm_mon from 0. A fixed time makes the stamp in front of the names
  // predictable.
  std::tm when{};
  when.tm_year = 125;
  when.tm_mon = 0;
  when.tm_mday = 31;
  when.tm_hour = 9;
  when.tm_min = 5;
  // The stem already ends as a copy's name does, so nothing is appended to it. With the file of
  // that name in place, the next call counts up to _1. The second function completes the shorter
  // ending 问题标注 and keeps the upper-case extension.
  const fs::path source = dir / "技术标_问题标注副本.docx";
  const fs::path first = wim::default_rule_output_path(source, when);
  EXPECT_EQ(first, dir / "20250131_0905_技术标_问题标注副本.docx");
  testing::write_file(first, "x");
  EXPECT_EQ(wim::default_rule_output_path(source, when), dir / "20250131_0905_技术标_问题标注副本_1.docx");
  EXPECT_EQ(wim::default_duplicate_output_path(dir / "乙_问题标注.DOCX", dir / "out", when),
            dir / "out" / "20250131_0905_乙_问题标注副本.DOCX");

  // A name of 74 Chinese characters (222 bytes) would make a copy's name of 260 bytes: the stem
  // is shortened as far as the name's limit needs, a character at a time, the rest stays whole.
  std::string long_stem;
  // The stamp with its underscore takes 14 bytes, the ending 19 and the extension 5, together 38,
  // which leaves 217 of the 255 bytes. 72 characters of 3 bytes use 216 of them, so the name has
  // 254 bytes. Cutting by bytes instead would split a character.
  for (int i = 0; i < 74; ++i) long_stem += "标";
  const fs::path long_source = dir / (long_stem + ".docx");
  const fs::path fitted = wim::default_rule_output_path(long_source, when);
  const std::string name = fitted.filename().string();
  EXPECT_LE(name.size(), 255u);
  EXPECT_GT(name.size(), 252u);  // no more than a character shorter than the limit
  EXPECT_EQ(name.rfind("20250131_0905_标标", 0), 0u);
  EXPECT_TRUE(name.ends_with("标_问题标注副本.docx")) << name;
  testing::write_file(fitted, "x");
  // The fitted file exists now, so this name needs _1, two bytes more. With 71 characters it has
  // 213 + 40 = 253 bytes: the number is paid for by the stem and does not push the name over the
  // limit.
  const std::string second = wim::default_duplicate_output_path(long_source, dir.path(), when).filename().string();
  EXPECT_LE(second.size(), 255u);
  EXPECT_TRUE(second.ends_with("标_问题标注副本_1.docx")) << second;
  EXPECT_LT(second.size(), name.size() + 2);  // the number took the stem's room
  // The names above were worked out without the source being there. Here it is written and
  // exported, which shows that the file system accepts a name of this length and not just that the
  // arithmetic is right.
  DocxBuilder().body(para(run("正文"))).write(long_source);
  const wim::MarkedCopy written = wim::export_rule_issue_copy(
      long_source, {result("sensitive_words", {finding(body_anchor(1), "正文")})}, wim::default_rule_output_path(long_source, when));
  EXPECT_TRUE(fs::is_regular_file(written.path));
  EXPECT_EQ(written.comment_count, 1);
}

TEST(MarkedCopyFiles, MissingPartsSkipTheirCommentsAndCorpusCopiesStayReadable) {
  TempDir dir;
  const SourceAnchor missing({.kind = "footer", .part_name = "word/footer9.xml", .paragraph_index = 1});
  // The anchor names a footer that the package does not have. The export goes on without it and
  // reports the comment as skipped under the result's item.
  const Copy copy = mark(dir, DocxBuilder().body(para(run("甲"))), {result("footer_text", {finding(missing, "甲")})});
  EXPECT_EQ(copy.outcome, (wim::MarkedCopy{copy.path, 0, 0, 1, {"检查项"}}));

  // Documents written by other programs: the first paragraph's text and a page comment.
  for (const fs::path& source : testing::corpus_files()) {
    SCOPED_TRACE(source.string());
    TempDir out;
    const std::string before = testing::read_file(source);
    try {
      // Three ends are allowed for a document from elsewhere: a copy whose parts parse again, a
      // refusal with one of two known messages, or an XML error from a damaged part. In both
      // failing ends the output folder must be empty, and in every case the source must keep its
      // bytes.
      const auto outcome = wim::export_rule_issue_copy(
          source,
          {result("page_count_enabled", {finding(SourceAnchor({.kind = "document"}), "", "页数")}),
           result("sensitive_words", {finding(body_anchor(1), "的")})},
          out / "copy.docx");
      const zip_archive::ZipReader reader(outcome.path);
      xml::Document::parse(reader.read("word/document.xml"));
      if (outcome.comment_count > 0) xml::Document::parse(reader.read("word/comments.xml"));
    } catch (const errors::ValueError& refused) {
      const std::string message = refused.what();
      EXPECT_TRUE(message.rfind("Word文件无效或已损坏：", 0) == 0 || message == wim::MISSING_CONTENT_TYPES_MESSAGE)
          << message;
      EXPECT_TRUE(fs::is_empty(out.path()));
    } catch (const xml::XmlError&) {
      // A damaged part fails the copy and leaves nothing behind.
      EXPECT_TRUE(fs::is_empty(out.path()));
    }
    EXPECT_EQ(testing::read_file(source), before);
  }
}

// ---- fields, run properties, paragraph text, unmarked findings ---------------------------------

// Whether a comment range start, end or reference stands inside a complex field (between its
// begin and end) or inside a simple field.
bool comment_marks_inside_fields(const xml::Document& doc) {
  // Goes through the elements in document order and keeps the nesting depth of complex fields,
  // since their begin and end are separate runs and not one enclosing element. A simple field does
  // enclose its content, so for that the ancestors are asked.
  int depth = 0;
  for (const auto& element : doc.root().descendant_elements()) {
    if (element.is("w:fldChar")) {
      const std::string type = element.attribute_or("w:fldCharType");
      if (type == "begin") ++depth;
      if (type == "end") --depth;
    } else if (element.is("w:commentRangeStart") || element.is("w:commentRangeEnd") ||
               element.is("w:commentReference")) {
      if (depth > 0 || element.ancestor("w:fldSimple")) return true;
    }
  }
  return false;
}

// Writes a complex field: begin, instruction, separator, result runs and end. The instruction has
// a blank on either side, and text_content includes it, so expected texts start with a blank and
// contain the code. Passing another field as the result nests the two.
std::string field(const std::string& instruction, const std::string& result_runs) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + instruction +
         " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + result_runs +
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Builds a table of one row. Each string is the whole content of a cell, so it has to bring its
// own paragraph.
std::string table_of(const std::vector<std::string>& cells) {
  std::string row;
  for (const auto& cell : cells) row += "<w:tc>" + cell + "</w:tc>";
  return "<w:tbl><w:tblPr/><w:tr>" + row + "</w:tr></w:tbl>";
}

TEST(MarkedCopyFields, CommentsGoAroundFieldsNeverInsideThem) {
  struct Case {
    std::string name;
    std::string body;
    FindingDetail finding;
    std::string commented;  // the text inside the comment range
  };
  // Names the table and no cell, so the text has to be searched for in the table's cells.
  const SourceAnchor cell({.kind = "table", .part_name = "word/document.xml", .table_index = 1});
  // A range may start before a field's begin and end after its end, but not in between. In the
  // first case it takes the first of two fields in the cell and leaves the second out. In the
  // nested case the finding is in the inner field, yet the range has to go around the outer one.
  const std::vector<Case> cases = {
      {"a complex field's result in a table cell",
       table_of({para(run("月份")), para(field("DOCVARIABLE MonthStart \\@ MMMM", run("January")) + run(" ") +
                                         field("DOCVARIABLE MonthStart \\@ yyyy", run("2014")))}),
       finding(cell, "January"), " DOCVARIABLE MonthStart \\@ MMMM January"},
      {"a nested field",
       para(run("前") + field("IF 1 = 1 \"是\" \"否\"", field("DOCVARIABLE X", run("结果文字"))) + run("后")),
       finding(body_anchor(1), "结果"), " IF 1 = 1 \"是\" \"否\"  DOCVARIABLE X 结果文字"},
      {"a simple field", para(run("日期：") + "<w:fldSimple w:instr=\" DATE \">" + run("2024年1月") + "</w:fldSimple>"),
       finding(body_anchor(1), "2024"), "2024年1月"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Copy copy = mark(dir, DocxBuilder().body(c.body), {result("sensitive_words", {c.finding})});
    EXPECT_EQ(copy.outcome.comment_count, 1);
    EXPECT_FALSE(comment_marks_inside_fields(copy.document));
    // The range spans the whole field: its code, its result and everything between.
    const auto start = copy.document.select_one("//w:commentRangeStart");
    ASSERT_TRUE(start);
    std::string inside;
    for (xml::Node n = start.next_sibling(); n && !n.is("w:commentRangeEnd"); n = n.next_sibling()) {
      inside += n.text_content();
    }
    EXPECT_EQ(inside, c.commented);
    // Moving the range outside the field does not move the highlight, which stays on the result's
    // runs inside.
    EXPECT_FALSE(highlighted(copy.document).empty());
  }
}

TEST(MarkedCopyRunProperties, HighlightTakesItsSchemaPlace) {
  struct Case {
    std::string rpr;                    // the run's properties before marking
    std::vector<std::string> expected;  // the children's names after
  };
  // The schema fixes the order of a run's properties, and highlight belongs after sz and szCs and
  // before u, vertAlign and lang. Appending it at the end would be wrong in four of the five cases
  // with properties or leave a duplicate, as with the one switched off. An extension element such
  // as textOutline stays where it was, and rPrChange has to remain last.
  const std::vector<Case> cases = {
      {"", {"highlight"}},
      {"<w:rFonts w:eastAsia=\"宋体\"/><w:sz w:val=\"24\"/><w:lang w:val=\"en-US\" w:eastAsia=\"zh-CN\"/>",
       {"rFonts", "sz", "highlight", "lang"}},
      {"<w:b/><w:u w:val=\"single\"/><w:vertAlign w:val=\"superscript\"/>", {"b", "highlight", "u", "vertAlign"}},
      // A highlight switched off is the one set (the document's own colours stay, see above).
      {"<w:szCs w:val=\"24\"/><w:highlight w:val=\"none\"/><w:lang w:val=\"zh-CN\"/>", {"szCs", "highlight", "lang"}},
      {"<w:color w:val=\"FF0000\"/><w14:textOutline/><w:rPrChange w:id=\"1\"/>",
       {"color", "textOutline", "highlight", "rPrChange"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rpr);
    // The same place must come out on both ways to a highlight: on a run marked as it is, and on a
    // piece for which the run's properties were copied in a split.
    for (const std::string& excerpt : {std::string("甲乙丙"), std::string("乙")}) {  // whole run, then a split piece
      TempDir dir;
      const Copy copy = mark(dir, DocxBuilder().body(para(run("甲乙丙", c.rpr))),
                             {result("sensitive_words", {finding(body_anchor(1), excerpt)})});
      const auto marked = copy.document.select_one("//w:r[w:rPr/w:highlight[@w:val='yellow']]/w:rPr");
      ASSERT_TRUE(marked);
      std::vector<std::string> names;
      for (const auto& child : marked.element_children()) names.push_back(child.local_name());
      EXPECT_EQ(names, c.expected);
    }
  }
}

std::vector<std::string> child_names(const xml::Node& node) {
  std::vector<std::string> names;
  for (const auto& child : node.element_children()) names.push_back(child.local_name());
  return names;
}

TEST(MarkedCopyRunProperties, BordersAndOutlinesTakeTheirSchemaPlacesToo) {
  // Each parent gets a child that belongs between two it already has: tcBorders between tcW and
  // shd, tblBorders between tblW and tblLook, and ln between prstGeom and extLst. Adding at either
  // end would break the order.
  const std::string table =
      "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblLook w:val=\"04A0\"/></w:tblPr><w:tr><w:tc>"
      "<w:tcPr><w:tcW w:w=\"100\"/><w:shd w:val=\"clear\"/><w:vAlign w:val=\"bottom\"/></w:tcPr>" +
      para(run("格")) + "</w:tc></w:tr></w:tbl>";
  const std::string picture =
      "<w:r><w:drawing><wp:inline><wp:docPr id=\"3\" name=\"图片 3\"/><a:graphic><a:graphicData><pic:pic><pic:spPr>"
      "<a:xfrm/><a:prstGeom prst=\"rect\"/><a:extLst/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>"
      "</w:drawing></w:r>";
  auto border = [](const std::string& key) {
    return finding(SourceAnchor({.kind = "table", .part_name = "word/document.xml", .table_index = 1, .object_id = key}), "");
  };
  const SourceAnchor drawing({.kind = "body", .part_name = "word/document.xml", .paragraph_index = 1, .object_id = "3"});
  TempDir dir;
  const Copy copy = mark(dir, DocxBuilder().body(para(picture) + table),
                         {result("table_border_enabled:outer", {border("border:cell:1:1:bottom"),
                                                                border("border:cell:1:1:top"),
                                                                border("border:table:0:0:left")}),
                          result("picture_review_enabled", {finding(drawing, "")})});
  EXPECT_EQ(child_names(copy.document.select_one("//w:tcPr")),
            (std::vector<std::string>{"tcW", "tcBorders", "shd", "vAlign"}));
  EXPECT_EQ(child_names(copy.document.select_one("//w:tcBorders")), (std::vector<std::string>{"top", "bottom"}));
  EXPECT_EQ(child_names(copy.document.select_one("//w:tblPr")),
            (std::vector<std::string>{"tblW", "tblBorders", "tblLook"}));
  EXPECT_EQ(child_names(copy.document.select_one("//pic:spPr")),
            (std::vector<std::string>{"xfrm", "prstGeom", "ln", "extLst"}));
}

// The local names of the children of each w:rPr of a part that stand out of schema order.
std::set<std::string> run_properties_out_of_order(const xml::Document& doc, bool without_highlight) {
  // Collects the child names of badly ordered run properties as joined lists; equal lists collapse
  // into one entry. The order is judged with the highlight included, and the flag just drops it
  // from the name. A list the marker disturbed thus looks like the source's list, and is new to
  // the comparison if the source had that list in good order.
  std::set<std::string> out;
  for (const auto& rpr : doc.select("//w:rPr")) {
    if (docx::children_in_order(rpr, xml::ns::W, docx::RUN_PROPERTY_ORDER)) continue;
    std::string names;
    for (const auto& child : rpr.element_children()) {
      if (without_highlight && child.local_name() == "highlight") continue;
      names += child.local_name() + ",";
    }
    out.insert(names);
  }
  return out;
}

TEST(MarkedCopyRunProperties, CorpusCopiesKeepTheSchemaOrderOfTheirSources) {
  // The first characters of the first 40 body paragraphs (a split run) and each of their direct
  // runs whole (a format finding on its path), with comments, in each document written by other
  // programs.
  for (const fs::path& source : testing::corpus_files()) {
    // Kept outside the try block because the document is needed after it: for building the
    // findings and for comparing the order before and after.
    std::optional<xml::Document> original;
    try {
      original = xml::Document::parse(zip_archive::ZipReader(source).read("word/document.xml"));
    } catch (const std::exception&) {
      continue;  // packages the marker refuses are covered elsewhere
    }
    SCOPED_TRACE(source.string());
    std::vector<FindingDetail> texts, runs;
    long long index = 0;
    for (const auto& p : original->select("/w:document/w:body/w:p[position() <= 40]")) {
      // Counts along with the selection, which takes paragraphs directly under the body, so the
      // number is the one a body anchor expects. Paragraphs without text are counted too.
      ++index;
      const std::string content = p.eval_string("string(w:r[w:t][1]/w:t[1])");
      if (!content.empty()) texts.push_back(finding(body_anchor(index), text::left(text::strip(content), 2)));
      for (const auto& r : p.children("w:r")) {
        // The path of the run decides what is marked; the excerpt x is a filler that need not
        // occur in the run.
        if (r.child("w:t")) runs.push_back(finding(body_anchor(index, std::nullopt, std::nullopt, r.element_path()), "x"));
      }
    }
    TempDir out;
    try {
      const auto copy = wim::export_rule_issue_copy(
          source, {result("sensitive_words", texts), result("body_font_enabled", runs, "字体")}, out / "copy.docx");
      const auto marked = xml::Document::parse(zip_archive::ZipReader(copy.path).read("word/document.xml"));
      const auto before = run_properties_out_of_order(*original, true);
      // Documents from other programs may be out of order to begin with, so the copy is not asked
      // to be in order. It may not contain a list that the source did not have already.
      for (const auto& names : run_properties_out_of_order(marked, true)) {
        EXPECT_TRUE(before.count(names)) << "run properties out of order: " << names;
      }
      EXPECT_FALSE(comment_marks_inside_fields(marked));
    } catch (const errors::ValueError&) {
    } catch (const xml::XmlError&) {
    }
  }
}

TEST(MarkedCopyParagraphText, OffsetsCountInTheTextTheCheckReads) {
  // The check reads the paragraph's own runs and hyperlinks: "甲 乙 丙", blanks at 1 and 3; the
  // text box's "框 内" and the tracked insertion's text are not part of it.
  const std::string textbox =
      "<w:r><w:drawing><wp:anchor><wp:docPr id=\"7\" name=\"文本框 7\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx>"
      "<w:txbxContent>" + para(run("框 内")) + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic>"
      "</wp:anchor></w:drawing></w:r>";
  const std::string body = para(run("甲 ") + textbox + "<w:ins w:id=\"1\" w:author=\"a\">" + run("增 ") + "</w:ins>" +
                                run("乙") + "<w:r><w:tab/></w:r>" + "<w:hyperlink w:anchor=\"x\">" + run(" 丙") +
                                "</w:hyperlink>");
  // With the text box and the insertion left out, the positions are 甲 0, blank 1, 乙 2, tab 3,
  // blank 4 and 丙 5. The findings take 1, 4 and 3. If the text in the box or the inserted blank
  // were counted, each offset after the first 甲 would shift, and the marks would miss the blanks
  // and the tab.
  const std::vector<CheckResult> results = {
      result("body_no_spaces_enabled", {finding(body_anchor(1, 1, 2), "[空格]", "有"),
                                        finding(body_anchor(1, 4, 5), "[空格]", "有")}, "连续空格", "不允许"),
      result("body_no_tabs_enabled", {finding(body_anchor(1, 3, 4), "[制表符]", "有")}, "制表符", "不允许")};
  TempDir dir;
  const Copy copy = mark(dir, DocxBuilder().body(body), results);
  EXPECT_EQ(highlighted(copy.document), (std::vector<std::string>{" ", "", " "}));  // blank, tab, blank
  EXPECT_EQ(copy.document.select("//w:txbxContent//w:highlight").size(), 0u);
  EXPECT_EQ(copy.document.select("//w:ins//w:highlight").size(), 0u);
  EXPECT_EQ(copy.outcome.comment_count, 3);
  EXPECT_EQ(copy.outcome.skipped_comment_count, 0);
}

TEST(MarkedCopyUnmarked, EmptyParagraphsTablesAndWhatCannotBePlaced) {
  const std::string mark_rpr = "<w:pPr><w:rPr><w:sz w:val=\"8\"/></w:rPr></w:pPr>";
  const std::string body = para(run("第一段")) + "<w:p>" + mark_rpr + "</w:p>" + para(run("第三段")) +
                           table_of({"<w:p/>", para(run("乙"))}) + table_of({para(run("首格")), para(run("次格"))}) +
                           "<w:p><w:pPr><w:sectPr/></w:pPr>" + run("节末段") + "</w:p>";
  // Names the second table as a whole. Its comment goes to the table's first cell, 首格, while the
  // first table, whose opening cell is empty, must not be taken for it.
  const SourceAnchor first_table({.kind = "table", .part_name = "word/document.xml", .table_index = 2,
                                  .object_id = "table:2"});
  TempDir dir;
  // Four findings without text to highlight. Paragraph 4 is the one that ends the section, as the
  // paragraphs inside the two tables are not counted. The page margins belong to no paragraph, so
  // their comment is the one skipped.
  const Copy copy = mark(
      dir, DocxBuilder().body(body),
      {result("no_empty_paragraphs_enabled", {finding(body_anchor(2), "", "空段落")}, "空行/空段落", "不允许"),
       result("table_alignment", {finding(first_table, "", "左对齐")}, "表格对齐", "居中"),
       result("body_no_manual_breaks_enabled:section", {finding(body_anchor(4), "", "有")}, "分节符", "不允许"),
       result("margins", {finding(SourceAnchor({.kind = "global"}), "", "2.5cm")}, "页边距", "2cm")});
  // The empty paragraph stays as it is (a comment in it changes its height in LibreOffice); its
  // comment opens the next paragraph with text.
  EXPECT_EQ(copy.document.select_one("/w:document/w:body/w:p[2]").element_children().size(), 1u);  // w:pPr
  const auto next = copy.document.select_one("/w:document/w:body/w:p[3]");
  std::vector<std::string> names;
  for (const auto& child : next.element_children()) names.push_back(child.local_name());
  // The range in the next paragraph encloses just the run with the reference and ends before the
  // text, which is why the range reads as empty in the list of texts.
  EXPECT_EQ(names, (std::vector<std::string>{"commentRangeStart", "r", "commentRangeEnd", "r"}));
  EXPECT_TRUE(next.select_one("w:r[1]/w:commentReference"));
  auto texts = commented_texts(copy.document);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"", "节末段", "首格"}));
  EXPECT_TRUE(highlighted(copy.document).empty());
  EXPECT_EQ(copy.outcome.comment_count, 3);
  EXPECT_EQ(copy.outcome.skipped_comment_count, 1);  // the page margins have no place in the text
}

// Table findings stand in their cell: the element path names the cell paragraph (or the cell),
// the object id names the distinct cell; the excerpt, the cell's text, may occur in other cells
// or, joined from several paragraphs, in no single paragraph.
// Findings whose text other readers of the document give differently, or whose place has no
// paragraph of its own to hold the comment: each is commented once.
TEST(MarkedCopyComments, FindingsReadWithFieldCodesSymbolsAndCellsGetTheirComments) {
  const std::string toc_entry =
      "<w:p><w:hyperlink w:anchor=\"_Toc100\"><w:r><w:t>5.</w:t></w:r><w:r><w:t>系统的界限</w:t></w:r>"
      "<w:r><w:tab/></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> "
      "PAGEREF _Toc100 \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>12</w:t>"
      "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:hyperlink></w:p>";
  const std::string link_field =
      para(run("见") + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>HYPERLINK "
           "\"https://example.com/a?b=1\"</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
           run("链接") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
  const std::string symbol = para("<w:r><w:sym w:font=\"Wingdings\" w:char=\"F06C\"/></w:r>" + run("要点一"));
  const std::string two_tables = table_of({para(run("甲"))}) + "<w:p/>" + table_of({para(run("乙"))});
  const std::string cell_of_paragraphs =
      "<w:tbl><w:tr><w:tc><w:tcPr><w:vAlign w:val=\"top\"/></w:tcPr>" + para(run("第一行")) + para(run("第二行")) +
      "</w:tc></w:tr></w:tbl>" + para(run("后文"));
  const std::string ole_object =
      para(run("前文")) + "<w:p><w:r><w:object><v:shape id=\"_x0000_i1025\" style=\"width:100pt;height:50pt\">"
      "<v:imagedata r:id=\"rId9\"/></v:shape></w:object></w:r></w:p>" + para(run("后文"));
  const SourceAnchor link_anchor({.kind = "hyperlink", .part_name = "word/document.xml",
                                  .xml_path = "/w:document/w:body/w:p[1]/w:hyperlink"});
  // The path leads to the cell and not to a paragraph, and the excerpt joins the texts of both
  // paragraphs, so it is found in neither of them alone.
  const SourceAnchor cell({.kind = "table", .part_name = "word/document.xml", .table_index = 1,
                           .xml_path = "/w:document/w:body/w:tbl[1]/w:tr[1]/w:tc[1]"});
  struct Case {
    const char* name;
    std::string body;
    CheckResult result;
  };
  // In each case the excerpt or the place cannot be matched directly: the field code is part of
  // the quoted text, the address stands in the instruction and not in the result, the symbol is an
  // element and no character, and the empty paragraph is followed by a table. Skipping the comment
  // would be the easy outcome, so the counts demand exactly one.
  const std::vector<Case> cases = {
      {"a contents entry read with its field code", toc_entry,
       result("hyperlink_enabled", {finding(link_anchor, "5.系统的界限 PAGEREF _Toc100 \\h 12")}, "超链接")},
      {"an address that stands in a field's instruction", link_field,
       result("url_enabled", {finding(body_anchor(1), "https://example.com/a?b=1")}, "网址")},
      {"a text that starts with a symbol font's character", symbol,
       result("sensitive_words", {finding(body_anchor(1), "\uF06C要点一")})},
      {"an empty paragraph between two tables", two_tables,
       result("no_empty_paragraphs_enabled", {finding(body_anchor(1), "", "空段落")}, "空段落")},
      {"a cell of two paragraphs", cell_of_paragraphs,
       result("table_cell_vertical_alignment_enabled", {finding(cell, "第一行第二行", "顶端对齐")}, "表内垂直对齐")},
      {"an embedded object's picture", ole_object,
       result("picture_review_enabled", {finding(body_anchor(2), "")}, "图片")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Copy copy = mark(dir, DocxBuilder().body(c.body), {c.result});
    EXPECT_EQ(copy.outcome.comment_count, 1);
    EXPECT_EQ(copy.outcome.skipped_comment_count, 0);
    EXPECT_TRUE(copy.outcome.skipped_items.empty());
    // Placing the comment somewhere is not enough: the first two cases contain fields, and the
    // marks have to stay outside them.
    EXPECT_FALSE(comment_marks_inside_fields(copy.document));
  }
}

// A picture finding on a picture inside deleted content (the paragraph's whole content deleted, or
// the picture alone deleted among kept text, or moved away): the comment is written or counted
// and named as not written, never lost.
TEST(MarkedCopyRevisions, PicturesInsideDeletedContentAreCommentedOrCounted) {
  const std::string change = "w:author=\"作者\" w:date=\"2016-05-30T15:56:00Z\"";
  const std::string picture =
      "<w:r><w:drawing><wp:inline><wp:docPr id=\"5\" name=\"图片 5\"/><a:graphic><a:graphicData><pic:pic><pic:spPr>"
      "<a:ln><a:noFill/></a:ln></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  struct Case {
    const char* name;
    std::string paragraph;
  };
  // The last case has the same paragraph as the first. It differs in standing alone, where no
  // paragraph before or after could take over the comment.
  const Case cases[] = {
      {"the whole content deleted", "<w:p><w:del w:id=\"1\" " + change + ">" + picture + "</w:del></w:p>"},
      {"the picture deleted among kept text", "<w:p>" + run("保留") + "<w:del w:id=\"1\" " + change + ">" + picture +
                                                  "</w:del>" + run("文字") + "</w:p>"},
      {"the picture moved away", "<w:p><w:moveFrom w:id=\"1\" " + change + ">" + picture + "</w:moveFrom></w:p>"},
      {"alone in the body", "<w:p><w:del w:id=\"1\" " + change + ">" + picture + "</w:del></w:p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const bool alone = std::string(c.name) == "alone in the body";
    const std::string body = alone ? c.paragraph : para(run("前一段文字")) + c.paragraph + para(run("后一段文字"));
    // The paragraph before it is left out when the picture stands alone, so its number drops from
    // 2 to 1.
    const SourceAnchor drawing({.kind = "body", .part_name = "word/document.xml", .paragraph_index = alone ? 1 : 2,
                                .object_id = "5"});
    const Copy copy = mark(dir, DocxBuilder().body(body), {result("picture_review_enabled", {finding(drawing, "")}, "图片", "复核")});
    // Either outcome is accepted, but the two counts must add up to the one finding. A skipped
    // comment has to name its item, and a written one must have its range in the document.
    EXPECT_EQ(copy.outcome.comment_count + copy.outcome.skipped_comment_count, 1);
    EXPECT_EQ(copy.outcome.skipped_items.size(), static_cast<std::size_t>(copy.outcome.skipped_comment_count));
    for (const auto& item : copy.outcome.skipped_items) EXPECT_EQ(item, "图片");
    EXPECT_EQ(copy.document.select("//w:commentRangeStart").size(), static_cast<std::size_t>(copy.outcome.comment_count));
  }
}

TEST(MarkedCopyTables, CellFindingsMarkAndCommentTheirOwnCell) {
  const std::string merge_start = "<w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>";
  const std::string merge_continue = "<w:tcPr><w:vMerge/></w:tcPr>";
  // Row 1: 是 (merged down) | 否 | 甲 / 乙 (two paragraphs); row 2: (merged) | 是 | empty, 丙;
  // row 3: 是 | (empty cell) | 丁 + 戊 (two runs).
  const std::string table =
      "<w:tbl><w:tblPr/>"
      "<w:tr><w:tc>" + merge_start + para(run("是")) + "</w:tc><w:tc>" + para(run("否")) + "</w:tc><w:tc>" +
      para(run("甲")) + para(run("乙")) + "</w:tc></w:tr>"
      "<w:tr><w:tc>" + merge_continue + "<w:p/></w:tc><w:tc>" + para(run("是")) + "</w:tc><w:tc><w:p/>" +
      para(run("丙")) + "</w:tc></w:tr>"
      "<w:tr><w:tc>" + para(run("是")) + "</w:tc><w:tc><w:p/></w:tc><w:tc>" + para(run("丁") + run("戊")) +
      "</w:tc></w:tr></w:tbl>";
  const std::string body = para(run("表前")) + table;
  // The excerpt is the cell's text as the check gives it, joined from its paragraphs. An object
  // id, a path or both say which cell is meant; an empty string leaves that information out.
  auto cell_finding = [](const std::string& object_id, const std::string& path, const std::string& excerpt) {
    return finding(SourceAnchor({.kind = "table", .part_name = "word/document.xml", .table_index = 1,
                                 .xml_path = path, .object_id = object_id}),
                   excerpt, "两端对齐");
  };
  const std::string row = "/w:document/w:body/w:tbl/w:tr";
  struct Case {
    std::string name;
    std::string rule_key;
    FindingDetail finding;
    std::vector<std::string> highlighted;
    std::string commented;  // the text inside the one comment range
    std::string commented_paragraph;  // the element path of the paragraph that holds the range
  };
  // Cell ids count merged cells once. Row 1 has the cells 1 to 3; in row 2 the continued cell is
  // not counted, so 是 there is cell 4 and the one with 丙 is cell 5; row 3 has 6 to 8. An id for
  // table 2 on an anchor for table 1 is ignored, and the cell is found by its text.
  const std::vector<Case> cases = {
      {"a cell id picks the distinct cell (merged cells counted once)", "table_vertical_alignment_enabled",
       cell_finding("table:1:cell:4", "", "是"), {"是"}, "是", row + "[2]/w:tc[2]/w:p"},
      {"a cell id of another table is not taken", "table_vertical_alignment_enabled",
       cell_finding("table:2:cell:4", "", "否"), {"否"}, "否", row + "[1]/w:tc[2]/w:p"},
      {"a paragraph id picks the cell's paragraph", "table_text_alignment_enabled",
       cell_finding("table:1:cell:3:paragraph:2", "", "甲 乙"), {"乙"}, "乙", row + "[1]/w:tc[3]/w:p[2]"},
      {"a cell paragraph path and the cell's joined text", "table_text_alignment_enabled",
       cell_finding("table:1:cell:3:paragraph:1", row + "[1]/w:tc[3]/w:p[1]", "甲 乙"), {"甲"}, "甲",
       row + "[1]/w:tc[3]/w:p[1]"},
      {"a cell paragraph path with a text that occurs in other cells", "table_data_format",
       cell_finding("", row + "[3]/w:tc[1]/w:p", "是"), {"是"}, "是", row + "[3]/w:tc[1]/w:p"},
      {"a paragraph of two runs without excerpt: one comment over both", "table_cell_empty",
       cell_finding("", row + "[3]/w:tc[3]/w:p", ""), {"丁", "戊"}, "丁戊", row + "[3]/w:tc[3]/w:p"},
      {"an empty cell paragraph: the comment opens the cell's next paragraph", "table_cell_empty",
       cell_finding("", row + "[2]/w:tc[3]/w:p[1]", ""), {}, "", row + "[2]/w:tc[3]/w:p[2]"},
      {"an empty cell of one empty paragraph keeps the comment there", "table_cell_empty",
       cell_finding("", row + "[3]/w:tc[2]/w:p", ""), {}, "", row + "[3]/w:tc[2]/w:p"},
      {"an empty paragraph named by its id", "table_cell_empty",
       cell_finding("table:1:cell:5:paragraph:1", "", ""), {}, "", row + "[2]/w:tc[3]/w:p[2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Copy copy = mark(dir, DocxBuilder().body(body), {result(c.rule_key, {c.finding}, "表格", "居中")});
    EXPECT_EQ(highlighted(copy.document), c.highlighted);
    EXPECT_EQ(copy.outcome.comment_count, 1);
    EXPECT_EQ(copy.outcome.skipped_comment_count, 0);
    EXPECT_EQ(commented_texts(copy.document), std::vector<std::string>{c.commented});
    const auto start = copy.document.select_one("//w:commentRangeStart");
    ASSERT_TRUE(start);
    // Several cells hold the text 是, so equal texts would not prove the right cell; the path of
    // the range's paragraph does. The reference has to be in the same paragraph as its range.
    EXPECT_EQ(start.parent().element_path(), c.commented_paragraph);
    const auto reference = copy.document.select_one("//w:commentReference");
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference.ancestor("w:p"), start.parent());
  }
}

TEST(MarkedCopyProgress, ReportsItsStagesAndACancelWritesNothing) {
  TempDir dir;
  const fs::path source = DocxBuilder().body(para(run("甲乙"))).write(dir / "源.docx");
  const std::vector<CheckResult> results = {result("sensitive_words", {finding(body_anchor(1), "甲")})};
  std::vector<int> seen;
  // The first run records how many reports an export makes. The loop below relies on a second
  // export of the same source making the same ones.
  wim::export_rule_issue_copy(source, results, dir / "copy.docx", nullptr, [&](int percent) { seen.push_back(percent); });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

  // A cancel at any report, the last one (after the copy is written) included, leaves no file.
  struct Stop {};
  for (std::size_t at = 0; at < seen.size(); ++at) {
    SCOPED_TRACE(at);
    std::size_t reports = 0;
    EXPECT_THROW(wim::export_rule_issue_copy(source, results, dir / "cancelled.docx", nullptr,
                                             [&](int) {
                                               // Throws at the report with index at: with 0 before
                                               // anything is done, with the last index after the
                                               // file is in place. In that last case the export has
                                               // to take back a finished copy.
                                               if (reports++ == at) throw Stop{};
                                             }),
                 Stop);
    EXPECT_FALSE(fs::exists(dir / "cancelled.docx"));
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".~issue_marker_", 0), std::string::npos);
  }
}

// ---- similarity copies -------------------------------------------------------------------------

duplicate_models::DocumentPosition position(const std::string& anchor) {
  return duplicate_models::DocumentPosition({.source_part = "word/document.xml", .anchor = anchor, .label = "位置"});
}

duplicate_models::ExtractedDocument document(const std::string& id, const fs::path& path) {
  return duplicate_models::ExtractedDocument({.file_id = id, .path = path, .name = path.filename().string()});
}

TEST(MarkedCopySimilarity, TemplateMatchesMarkNothingImagesOutlineTheDrawing) {
  TempDir dir;
  const std::string picture =
      "<w:r><w:drawing><wp:inline><wp:docPr id=\"3\" name=\"图片 3\"/><a:graphic><a:graphicData><pic:pic>"
      "<pic:spPr><a:ln><a:noFill/></a:ln></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  const fs::path a = DocxBuilder().body(para(run("模板相同的文字内容"))).write(dir / "甲.docx");
  const fs::path b = DocxBuilder()
                         .body(para(run("其他段落")) +
                               para(picture + run("图片说明文字一二三四五六七八九十一二三四五六七八九十超出部分")))
                         .write(dir / "乙.docx");
  const std::string a_before = testing::read_file(a);
  // Text that both documents share with a template. It is a match in the data, yet it gives
  // neither document a mark.
  duplicate_models::TextMatch common({.match_type = "exact", .grade = "A", .a_block_id = "paragraph:1",
                                      .b_block_id = "paragraph:1", .a_position = position("paragraph:1"),
                                      .b_position = position("paragraph:1"), .a_text = "模板", .b_text = "模板",
                                      .similarity = 1.0, .matched_characters = 2, .template_common = true});
  // The image stands in A's paragraph 9, which does not exist, and in B's paragraph 2. One match
  // thus tests a target that cannot be found and one that can.
  duplicate_models::AssetMatch image({.asset_type = "image", .match_type = "exact", .grade = "A", .a_id = "i1",
                                      .b_id = "i2", .a_position = position("paragraph:9"),
                                      .b_position = position("paragraph:2"), .similarity = 1.0, .summary = "相同"});
  duplicate_models::PairComparison pair({.pair_id = "a__b", .a_id = "a", .b_id = "b", .a_name = "甲", .b_name = "乙",
                                         .metrics = duplicate_models::PairMetrics({}),
                                         .text_matches = {common},
                                         .image_matches = {image}});
  // Document A's image position lies beyond its paragraphs: nothing to mark there, but a copy is
  // still written for it because it has a target.
  const duplicate_models::DuplicateTaskResult only_b({.documents = {document("a", a), document("b", b)},
                                                      .pair_results = {pair}});
  const auto copies = wim::export_duplicate_issue_copies(only_b, dir / "copies");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].marked_runs, 0);
  // The drawing's run and the caption's run count as one each. The caption is cut after 25
  // characters, 6 for 图片说明文字 and 19 for the numerals, so 十超出部分 stays unmarked.
  EXPECT_EQ(copies[1].marked_runs, 2);  // the drawing and its 25 characters
  EXPECT_EQ(copies[1].comment_count, 0);
  const auto marked = xml::Document::parse(part_of(copies[1].path, "word/document.xml"));
  const auto texts = highlighted(marked);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "图片说明文字一二三四五六七八九十一二三四五六七八九");
  // A width of 25400 EMU is 2 points, as a point has 12700. The drawing came with an outline
  // switched off by noFill; that element has to go, because a line takes one kind of fill.
  EXPECT_TRUE(marked.select_one("//pic:spPr/a:ln[@w='25400']/a:solidFill/a:srgbClr[@val='FFFF00']"));
  EXPECT_FALSE(marked.select_one("//a:ln/a:noFill"));
  EXPECT_EQ(testing::read_file(a), a_before);

  // Only B matched (the template match is A's only text): one copy, for B.
  duplicate_models::PairComparison b_only({.pair_id = "a__b", .a_id = "a", .b_id = "b", .a_name = "甲", .b_name = "乙",
                                           .metrics = duplicate_models::PairMetrics({}), .text_matches = {common}});
  // A repetition inside B itself, without a partner in the other document. It makes B a target,
  // while A is left with the template match alone and gets no copy. The export also has to create
  // both levels of the output folder.
  duplicate_models::InternalDuplicateResult internal(
      {.file_id = "b", .file_name = "乙", .exact_groups = {duplicate_models::InternalDuplicateGroup(
                                               {.duplicate_type = "exact", .grade = "A",
                                                .positions = {position("paragraph:1")}})}});
  const duplicate_models::DuplicateTaskResult second({.documents = {document("a", a), document("b", b)},
                                                      .pair_results = {b_only},
                                                      .internal_results = {internal}});
  TempDir out;
  const auto one = wim::export_duplicate_issue_copies(second, out / "new" / "folder");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NE(one[0].path.filename().string().find("乙_问题标注副本"), std::string::npos);

  // Progress runs over both copies; a report that throws (a cancel) after the first copy is
  // written stops the export, and the copy already written goes again.
  std::vector<int> reports;
  // With two documents the first copy ends at 50 percent, so the callback throws when one file is
  // finished and the other is not begun. The last report being exactly 50 shows that nothing is
  // reported after the exception, and the empty folder shows that the finished copy was removed.
  TempDir stopped;
  EXPECT_THROW(wim::export_duplicate_issue_copies(only_b, stopped.path(),
                                                  [&](int percent) {
                                                    reports.push_back(percent);
                                                    if (percent >= 50) throw std::runtime_error("stopped");
                                                  }),
               std::runtime_error);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 50);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_TRUE(fs::is_empty(stopped.path()));
  // Stopped at the last report, when both copies are written, neither stays.
  TempDir stopped_last;
  EXPECT_THROW(wim::export_duplicate_issue_copies(only_b, stopped_last.path(),
                                                  [](int percent) {
                                                    if (percent == 100) throw std::runtime_error("stopped");
                                                  }),
               std::runtime_error);
  EXPECT_TRUE(fs::is_empty(stopped_last.path()));
  reports.clear();
  TempDir finished;
  EXPECT_EQ(wim::export_duplicate_issue_copies(only_b, finished.path(), [&](int percent) { reports.push_back(percent); }).size(), 2u);
  EXPECT_EQ(reports.back(), 100);
  // Comes back to the copy of B written earlier: its first paragraph is highlighted from the
  // internal group.
  EXPECT_EQ(highlighted(xml::Document::parse(part_of(one[0].path, "word/document.xml"))),
            std::vector<std::string>{"其他段落"});
}

// An office of its own that runs once for each layout. The warm office lays out a copy of a
// document without its comment anchors, so a marked copy's anchors are laid out only this way.
layout::LibreOfficeSettings cold_office_settings(const fs::path& folder) {
  // Takes the shared test settings and turns off the warm mode, so a layout test sees the effect
  // of comment anchors on the lines.
  layout::LibreOfficeSettings settings = testing::office_settings_in(folder);
  settings.warm = false;
  return settings;
}

// Where LibreOffice puts every text line: page, top (to a tenth of a point) and text.
std::vector<std::tuple<int, long long, std::string>> line_positions(layout::LayoutBackend& backend, const fs::path& docx) {
  std::vector<std::tuple<int, long long, std::string>> out;
  for (const auto& page : backend.lay_out(docx, {.read_lines = true}).pages) {
    // Rounding to whole tenths turns the positions into integers, so two layouts compare with
    // plain equality and tiny differences between floating-point values do not matter. The text is
    // part of the tuple, so a line that breaks elsewhere shows up even at the same height.
    for (const auto& line : page.lines) out.emplace_back(page.number, std::llround(line.top * 10), line.text);
  }
  return out;
}

TEST(MarkedCopyLayout, TheCopyKeepsEveryLineWhereItWas) {
  TempDir office;
  layout::LibreOfficeBackend backend(cold_office_settings(office.path()));
  if (!backend.available()) GTEST_SKIP() << "LibreOffice is not installed";
  // Paragraphs whose last line is full up to a comma or a blank that hangs past the margin, each
  // marked at its last character and on its run; empty paragraphs whose mark is smaller than the
  // text, with findings; a table cell whose text is a field's result.
  std::string body;
  std::vector<FindingDetail> last_characters, runs, empties;
  long long index = 0;
  // Fifteen lengths with three endings give 45 paragraphs, and the lengths divisible by 3 add an
  // empty one after each ending, 15 more. The range of lengths lets the end of the text fall on
  // either side of the margin, where an extra anchor could push a character to the next line.
  for (int n = 26; n <= 40; ++n) {
    for (const std::string tail : {"，", " ", "。"}) {
      std::string text;
      for (int i = 0; i < n; ++i) text += "测";
      body += para(run(text + tail, "<w:rFonts w:eastAsia=\"宋体\"/><w:sz w:val=\"28\"/>"));
      // Has to move with every paragraph put into the body, the empty ones below included, because
      // both the anchors and the w:p[n] paths are made from it.
      ++index;
      // The text has n characters, so offsets n and n + 1 select the ending. A blank is quoted by
      // its marker, as the check does, since a bare blank would not be readable in a comment.
      last_characters.push_back(finding(body_anchor(index, n, n + 1), tail == " " ? "[空格]" : tail));
      runs.push_back(finding(body_anchor(index, std::nullopt, std::nullopt,
                                         "/w:document/w:body/w:p[" + std::to_string(index) + "]/w:r"),
                             text, "宋体"));
      if (n % 3 == 0) {
        body += "<w:p><w:pPr><w:rPr><w:sz w:val=\"8\"/></w:rPr></w:pPr></w:p>";
        empties.push_back(finding(body_anchor(++index), "", "空段落"));
      }
    }
  }
  body += table_of({para(run("月份")), para(field("DOCVARIABLE MonthStart", run("January")))});
  const SourceAnchor cell({.kind = "table", .part_name = "word/document.xml", .table_index = 1});
  TempDir dir;
  const Copy copy = mark(dir, DocxBuilder().body(body),
                         {result("body_punctuation_enabled", last_characters, "中英文标点", "仅允许中文标点"),
                          result("body_font_enabled", runs, "字体", "黑体"),
                          result("no_empty_paragraphs_enabled", empties, "空行/空段落", "不允许"),
                          result("sensitive_words", {finding(cell, "January")})});
  EXPECT_EQ(copy.outcome.skipped_comment_count, 0);
  // Compares the copy with the source that mark() wrote under this name, laid out by the same
  // backend.
  EXPECT_EQ(line_positions(backend, copy.path), line_positions(backend, dir / "技术标.docx"));
}

// Paragraphs that start with a page or column break (or a text run ending in one), with the
// findings that put comments around and after the break; the first of them a numbered heading,
// whose number shows where LibreOffice lays out what stands before its break.
struct BreakFixture {
  // The body and the findings that belong to it travel together, because the findings name
  // paragraphs and runs by position. Two tests use them, one for the marks in the XML and one for
  // the pages in the layout.
  std::string body;
  std::vector<CheckResult> results;
  DocxBuilder builder() const {
    return DocxBuilder().body(body).related(
        "rIdNumbering", "numbering", "word/numbering.xml",
        std::string("<w:numbering ") + testing::OOXML_NAMESPACES +
            "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
            "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
            "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>");
  }
};

BreakFixture break_fixture() {
  const std::string page_break = "<w:r><w:br w:type=\"page\"/></w:r>";
  BreakFixture fixture;
  // Paragraph 2 opens with a break run, so its text is run 2. In paragraph 3 the break ends the
  // first text run, and the text after it is again run 2. Paragraph 4 uses a column break, which
  // in a page of one column also starts a new page. Paragraph 5 has its break in the properties,
  // and paragraph 6 holds nothing else.
  fixture.body = para(run("第一页正文")) +                                                        // 1
                 "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" +
                 page_break + run("第二页开头") + "</w:p>" +                                          // 2
                 "<w:p>" + "<w:r><w:t>第二页末</w:t><w:br w:type=\"page\"/></w:r>" + run("第三页开头") + "</w:p>" +  // 3
                 "<w:p><w:r><w:br w:type=\"column\"/></w:r>" + run("第四页开头") + "</w:p>" +      // 4
                 "<w:p><w:pPr><w:pageBreakBefore/></w:pPr>" + run("第五页开头") + "</w:p>" +        // 5
                 "<w:p>" + page_break + "</w:p>" + para(run("第六页开头"));                          // 6, 7
  auto path = [](int paragraph, int run_number) {
    return "/w:document/w:body/w:p[" + std::to_string(paragraph) + "]/w:r[" + std::to_string(run_number) + "]";
  };
  // Seven findings: two on the text after a break, three on break runs themselves and two found by
  // their text. The tests below expect a comment for each of them.
  fixture.results = {
      result("body_font_enabled",
             {finding(body_anchor(2, std::nullopt, std::nullopt, path(2, 2)), "第二页开头", "宋体"),
              finding(body_anchor(3, std::nullopt, std::nullopt, path(3, 2)), "第三页开头", "宋体")},
             "字体", "黑体"),
      result("body_no_manual_breaks_enabled:page",
             {finding(body_anchor(2, std::nullopt, std::nullopt, path(2, 1)), "", "有"),
              finding(body_anchor(4, std::nullopt, std::nullopt, path(4, 1)), "", "有"),
              finding(body_anchor(6, std::nullopt, std::nullopt, path(6, 1)), "", "有")},
             "分页符", "不允许"),
      result("sensitive_words", {finding(body_anchor(4), "第四页开头"), finding(body_anchor(5), "第五页开头")})};
  return fixture;
}

// Whether the element before `node` (comment marks looked through) is a run that ends in a page
// or column break.
bool right_after_break(xml::Node node) {
  // The nearest element that is not a range mark decides. A w:br without a type is a line break
  // and does not count, and neither does a break that has text after it in its run.
  for (xml::Node before = node.previous_element_sibling(); before; before = before.previous_element_sibling()) {
    if (before.is("w:commentRangeStart") || before.is("w:commentRangeEnd")) continue;
    if (!before.is("w:r")) return false;
    const auto children = before.element_children();
    if (children.empty() || !children.back().is("w:br")) return false;
    const std::string type = children.back().attribute_or("w:type");
    return type == "page" || type == "column";
  }
  return false;
}

TEST(MarkedCopyBreaks, NoCommentReferenceDirectlyFollowsABreak) {
  TempDir dir;
  const BreakFixture fixture = break_fixture();
  const Copy copy = mark(dir, fixture.builder(), fixture.results);
  EXPECT_EQ(copy.outcome.comment_count, 7);
  EXPECT_EQ(copy.outcome.skipped_comment_count, 0);
  // Counting the reference runs first makes sure that the loop checks all seven comments; over an
  // empty selection it would pass without testing anything.
  const auto references = copy.document.select("//w:r[w:commentReference]");
  ASSERT_EQ(references.size(), 7u);
  for (const auto& reference : references) {
    SCOPED_TRACE(reference.element_path());
    EXPECT_FALSE(right_after_break(reference));
  }
  // The break runs keep their places: first in their paragraphs, with nothing before them but
  // range marks (no reference either: LibreOffice would split the paragraph there).
  for (const int paragraph : {2, 4, 6}) {
    const auto first_run = copy.document.select_one("/w:document/w:body/w:p[" + std::to_string(paragraph) + "]/w:r[w:br]");
    ASSERT_TRUE(first_run);
    // Reference runs are w:r elements as well, so this also rules out a reference before the
    // break.
    EXPECT_FALSE(first_run.select_one("preceding-sibling::w:r")) << paragraph;
  }
}

TEST(MarkedCopyLayout, CommentsNextToPageBreaksKeepThePages) {
  TempDir office;
  layout::LibreOfficeBackend backend(cold_office_settings(office.path()));
  if (!backend.available()) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  const BreakFixture fixture = break_fixture();
  const Copy copy = mark(dir, fixture.builder(), fixture.results);
  ASSERT_EQ(copy.outcome.comment_count, 7);
  const auto source_lines = line_positions(backend, dir / "技术标.docx");
  ASSERT_FALSE(source_lines.empty());
  // The comparison below means something only if the breaks work in the source. Six pages show
  // that each of the five breaks started one.
  EXPECT_EQ(std::get<0>(source_lines.back()), 6);  // every break starts its page in the source
  EXPECT_EQ(line_positions(backend, copy.path), source_lines);
}

// Paragraphs of 1.5 lines laid out without their tracked changes (as Word's "no markup" view
// shows them): a paragraph of nothing but a picture under a caption, a paragraph whose content
// and mark are deleted and one whose content alone is deleted (each a picture, deleted blanks and
// a deleted number), a kept paragraph with a deleted word, and a paragraph where Chinese meets
// Latin letters right after a finding; a finding on the picture, on each deleted text and on the
// Chinese words.
struct RevisionFixture {
  DocxBuilder builder;
  std::vector<CheckResult> results;
};

RevisionFixture revision_fixture() {
  // The explicit length keeps the zero bytes in the image data; taken as a plain C string, the
  // text would end at the first of them.
  const std::string png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
                        "\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\xf8"
                        "\xcf\x50\x0f\x00\x03\x86\x01\x80\x5a\x34\x7d\x6b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60"
                        "\x82",
                        70);
  // The id goes into wp:docPr, which is what an anchor's object id refers to. The drawings share
  // one image relationship, which is added to the package once below.
  auto picture = [](const std::string& id) {
    return "<w:r><w:rPr><w:noProof/></w:rPr><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
           "<wp:extent cx=\"2400000\" cy=\"1440000\"/><wp:docPr id=\"" + id + "\" name=\"图片 " + id + "\"/>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
           "<pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
           "<a:blip r:embed=\"rIdImage\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
           "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"2400000\" cy=\"1440000\"/></a:xfrm><a:prstGeom prst=\"rect\">"
           "<a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  };
  const std::string change = "w:author=\"作者\" w:date=\"2016-05-30T15:56:00Z\"";
  auto deleted = [&](const std::string& id, const std::string& runs) {
    return "<w:del w:id=\"" + id + "\" " + change + ">" + runs + "</w:del>";
  };
  // Deleted text is held in w:delText and not in w:t, so a reader that collects w:t does not see
  // it as part of the paragraph.
  auto deleted_text = [](const std::string& text) {
    return "<w:r><w:rPr><w:sz w:val=\"24\"/></w:rPr><w:delText xml:space=\"preserve\">" + text + "</w:delText></w:r>";
  };
  const std::string spacing = "<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>";
  auto paragraph_of = [&](const std::string& content, const std::string& more_ppr = "") {
    return "<w:p><w:pPr>" + spacing + more_ppr + "</w:pPr>" + content + "</w:p>";
  };
  auto text = [](const std::string& words) { return run(words, "<w:sz w:val=\"24\"/>"); };
  const std::string line = "投标文件技术部分的正文内容，用来占满一整行的文字。";
  // Three runs: the picture, the blanks and the number. The findings on the number therefore use
  // w:r[3] inside the deletion.
  const std::string deleted_content = picture("2") + deleted_text("      ") + deleted_text("（4.1）");
  // Paragraphs 4 and 6 have the same deleted content. In 4 the paragraph mark is deleted too, so
  // accepting the changes joins it with the next paragraph, while in 6 an empty paragraph remains.
  std::string body = paragraph_of(text(line + line)) +                                                   // 1
                     paragraph_of(picture("1"), "<w:jc w:val=\"center\"/>") +                            // 2
                     paragraph_of(text("图1 系统结构示意图"), "<w:jc w:val=\"center\"/>") +             // 3
                     paragraph_of(deleted("11", deleted_content),                                        // 4
                                  "<w:rPr><w:del w:id=\"10\" " + change + "/></w:rPr>") +
                     paragraph_of(text(line + line)) +                                                   // 5
                     paragraph_of(deleted("12", deleted_content)) +                                      // 6
                     paragraph_of(text("保留的文字") + deleted("13", deleted_text("删去的文字")) + text("其后的文字")) +  // 7
                     paragraph_of(text("首先，客户在PC机Web端或手机app端填写订单，内容包括货物清单与个数和客户地址"));  // 8
  for (int i = 0; i < 6; ++i) body += paragraph_of(text(line + line));
  RevisionFixture fixture{DocxBuilder().body(body), {}};
  fixture.builder.raw("word/media/image1.png", png)
      .relationship("word/document.xml", "rIdImage", "image", "media/image1.png")
      .related("rIdSettings", "settings", "word/settings.xml",
               std::string("<w:settings ") + testing::OOXML_NAMESPACES + "><w:revisionView w:markup=\"0\"/></w:settings>");
  auto run_path = [](int paragraph, const std::string& inside) {
    return body_anchor(paragraph, std::nullopt, std::nullopt,
                       "/w:document/w:body/w:p[" + std::to_string(paragraph) + "]/" + inside);
  };
  const SourceAnchor drawing({.kind = "body", .part_name = "word/document.xml", .paragraph_index = 2, .object_id = "1"});
  fixture.results = {result("picture_review_enabled", {finding(drawing, "")}, "图片", "复核"),
                     result("body_font_enabled",
                            {finding(run_path(4, "w:del/w:r[3]"), "（4.1）", "宋体"),
                             finding(run_path(6, "w:del/w:r[3]"), "（4.1）", "宋体"),
                             finding(run_path(7, "w:del/w:r"), "删去的文字", "宋体")},
                            "字体", "黑体"),
                     result("sensitive_words", {finding(body_anchor(8, 3, 6), "客户在")})};
  return fixture;
}

TEST(MarkedCopyRevisions, ReferencesStayInKeptTextAndAcceptingTheChangesKeepsEveryComment) {
  TempDir dir;
  const RevisionFixture fixture = revision_fixture();
  const Copy copy = mark(dir, fixture.builder, fixture.results);
  ASSERT_EQ(copy.outcome.comment_count, 5);
  EXPECT_EQ(copy.outcome.skipped_comment_count, 0);
  // References belong to the content they stand in, so one inside a deletion would vanish when the
  // change is accepted and would leave a comment that nothing refers to.
  EXPECT_TRUE(copy.document.select("//w:del//w:commentReference|//w:moveFrom//w:commentReference").empty());
  auto paragraph = [&](int n) { return copy.document.select_one("/w:document/w:body/w:p[" + std::to_string(n) + "]"); };
  auto names = [](const xml::Node& p) {
    std::vector<std::string> out;
    for (const auto& child : p.element_children()) {
      if (!child.is("w:pPr")) out.push_back(child.local_name());
    }
    return out;
  };
  // The picture's paragraph and the deleted ones take no reference: each comment ends, with its
  // reference, at the start of the next paragraph with kept text.
  for (const int n : {2, 4, 6}) EXPECT_FALSE(paragraph(n).select_one(".//w:commentReference")) << n;
  EXPECT_TRUE(paragraph(2).select_one("w:commentRangeStart/following-sibling::w:r/w:drawing"));
  EXPECT_TRUE(paragraph(4).select_one("w:del/w:commentRangeStart"));
  for (const int n : {3, 5}) {
    // These are the paragraphs after the picture and after the first deletion. Each opens with the
    // end of a range that began in the paragraph before, then the run with the reference, then its
    // own text.
    EXPECT_EQ(names(paragraph(n)), (std::vector<std::string>{"commentRangeEnd", "r", "r"})) << n;
    EXPECT_TRUE(paragraph(n).select_one("w:r[1]/w:commentReference")) << n;
  }
  // The deleted word of a kept paragraph: the range goes around the whole deletion, the
  // reference after it, where kept text follows.
  EXPECT_EQ(names(paragraph(7)), (std::vector<std::string>{"commentRangeEnd", "r", "r", "commentRangeStart", "del",
                                                           "commentRangeEnd", "r", "r"}));
  EXPECT_TRUE(paragraph(7).select_one("w:del/following-sibling::w:r[1]/w:commentReference"));
  // No reference between "在" and "PC": it opens the range instead.
  EXPECT_EQ(names(paragraph(8)), (std::vector<std::string>{"r", "commentRangeStart", "r", "r", "commentRangeEnd", "r"}));
  EXPECT_TRUE(paragraph(8).select_one("w:commentRangeStart/following-sibling::w:r[1]/w:commentReference"));
  // Accepting every change keeps every comment with its reference.
  cleanup_actions::accept_revisions(copy.path, dir / "accepted.docx", json::Value::object(), nullptr);
  const auto accepted = xml::Document::parse(part_of(dir / "accepted.docx", "word/document.xml"));
  const auto comments = xml::Document::parse(part_of(dir / "accepted.docx", "word/comments.xml"));
  std::set<std::string> referenced, written;
  for (const auto& reference : accepted.select("//w:commentReference")) referenced.insert(reference.attribute_or("w:id"));
  for (const auto& comment : comments.select("//w:comment")) written.insert(comment.attribute_or("w:id"));
  EXPECT_EQ(written.size(), 5u);
  EXPECT_EQ(referenced, written);
}

TEST(MarkedCopyRevisions, APictureLastInTheBodyTakesItsCommentFromThePrecedingParagraph) {
  const std::string picture =
      "<w:r><w:drawing><wp:inline><wp:docPr id=\"5\" name=\"图片 5\"/><a:graphic><a:graphicData><pic:pic><pic:spPr>"
      "<a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  const SourceAnchor drawing({.kind = "body", .part_name = "word/document.xml", .paragraph_index = 2, .object_id = "5"});
  TempDir dir;
  // No paragraph follows the picture, so the reference cannot move forward as it does in the test
  // before and has to go back to the one before it.
  const Copy copy = mark(dir, DocxBuilder().body(para(run("前一段文字")) + para(picture)),
                         {result("picture_review_enabled", {finding(drawing, "")}, "图片", "复核")});
  ASSERT_EQ(copy.outcome.comment_count, 1);
  // The range opens with the reference at the start of the paragraph before and ends after the
  // picture; the picture's paragraph holds no reference.
  const auto first = copy.document.select_one("/w:document/w:body/w:p[1]");
  ASSERT_TRUE(first.first_element_child().is("w:commentRangeStart"));
  // The condition on the first following sibling demands that the reference is directly behind the
  // start mark, not just somewhere after it.
  EXPECT_TRUE(first.select_one("w:commentRangeStart/following-sibling::*[1][self::w:r]/w:commentReference"));
  const auto second = copy.document.select_one("/w:document/w:body/w:p[2]");
  EXPECT_FALSE(second.select_one(".//w:commentReference"));
  EXPECT_TRUE(second.select_one("w:r[w:drawing]/following-sibling::*[1][self::w:commentRangeEnd]"));
}

TEST(MarkedCopyLayout, CommentsOnPicturesAndDeletedContentKeepTheLines) {
  TempDir office;
  layout::LibreOfficeBackend backend(cold_office_settings(office.path()));
  if (!backend.available()) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  const RevisionFixture fixture = revision_fixture();
  const Copy copy = mark(dir, fixture.builder, fixture.results);
  ASSERT_EQ(copy.outcome.comment_count, 5);
  const auto source_lines = line_positions(backend, dir / "技术标.docx");
  ASSERT_FALSE(source_lines.empty());
  // The deleted pictures and numbers are not drawn in the source.
  for (const auto& [page, top, text] : source_lines) EXPECT_EQ(text.find("4.1"), std::string::npos) << text;
  EXPECT_EQ(line_positions(backend, copy.path), source_lines);
}

// Places where LibreOffice feels a comment reference: paragraphs with the automatic space before
// of web paragraphs (their own, or their style's), a narrow table cell whose text is a word too
// long for a line, after Chinese or a blank, and indented code lines too long for their line; each
// with a finding on the word before the long one, or on the code (on the last line, also on one
// of its opening blanks).
struct ReferenceFixture {
  // Builder and findings again come as a pair, since the findings point into the body by number,
  // path and offset. One test looks at where the references stand, the other at the lines that
  // result.
  DocxBuilder builder;
  std::vector<CheckResult> results;
};

ReferenceFixture reference_fixture() {
  // The automatic spacing replaces the given distances. It is used twice, directly in the
  // paragraphs and through the style Web, because the marker has to notice it in either place.
  const std::string auto_space = "<w:spacing w:before=\"100\" w:beforeAutospacing=\"1\" w:after=\"100\" w:afterAutospacing=\"1\"/>";
  auto web = [&](const std::string& text) { return "<w:p><w:pPr>" + auto_space + "</w:pPr>" + run(text) + "</w:p>"; };
  auto styled = [](const std::string& text) { return "<w:p><w:pPr><w:pStyle w:val=\"Web\"/></w:pPr>" + run(text) + "</w:p>"; };
  const std::string word = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The left cell is 1400 twips wide, 70 points, and takes a word that does not fit on one line.
  // The right cell is ordinary and gives the row a second, roomier cell.
  auto narrow_row = [](const std::string& cell) {
    return "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"1400\" w:type=\"dxa\"/></w:tcPr>" + para(cell) +
           "</w:tc><w:tc><w:tcPr><w:tcW w:w=\"5000\" w:type=\"dxa\"/></w:tcPr>" + para(run("右侧")) + "</w:tc></w:tr>";
  };
  const std::string table = "<w:tbl><w:tblPr><w:tblW w:w=\"6400\" w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/></w:tblPr>"
                            "<w:tblGrid><w:gridCol w:w=\"1400\"/><w:gridCol w:w=\"5000\"/></w:tblGrid>" +
                            narrow_row(run("编号") + run(word)) + narrow_row(run("地址 ") + run("http://www.example.com/abcdefghij")) +
                            narrow_row(run("型号") + run(word + "0123")) + "</w:tbl>";
  const std::string code = "    return_value_of_the_function_call_with_a_long_name_that_cannot_break_anywhere_at_all;";
  const std::string code_word = "Console.WriteLine_of_a_statement_whose_name_runs_on_past_the_right_margin_of_the_page;";
  // The numbers at the line ends include the table. Anchors and paths count the body's own
  // paragraphs alone, so the three after the table are 8, 9 and 10 for the findings below and for
  // the test.
  const std::string body = para(run("首段文字")) +                               // 1
                           web("第二段正文内容，用于查看段前间距。") +            // 2
                           web("第三段正文内容，含有敏感词语。") +                // 3
                           web("第四段正文内容，用于查看段前间距。") +            // 4
                           para(run("第五段没有自动间距。")) +                    // 5
                           styled("第六段的样式带有自动段前间距，含有敏感词语。") +  // 6
                           para(run("第七段没有自动间距。")) +                    // 7
                           table +                                              // table 1
                           para(run(code)) +                                    // 9
                           para(run("末段文字")) +                              // 10
                           para(run("        " + code_word));                   // 11
  ReferenceFixture fixture{DocxBuilder().body(body).styles(
                               "<w:style w:type=\"paragraph\" w:styleId=\"Web\"><w:name w:val=\"Normal (Web)\"/><w:pPr>" +
                               auto_space + "</w:pPr></w:style>"),
                           {}};
  auto cell_run = [](int row) {
    return SourceAnchor({.kind = "table", .part_name = "word/document.xml", .table_index = 1,
                         .xml_path = "/w:document/w:body/w:tbl[1]/w:tr[" + std::to_string(row) + "]/w:tc[1]/w:p/w:r[1]"});
  };
  fixture.results = {
      result("sensitive_words", {finding(body_anchor(3, 10, 14), "敏感词语"), finding(body_anchor(6, 17, 21), "敏感词语")}),
      result("body_font_enabled",
             {finding(cell_run(1), "编号", "宋体"), finding(cell_run(2), "地址 ", "宋体"), finding(cell_run(3), "型号", "宋体"),
              finding(body_anchor(8, std::nullopt, std::nullopt, "/w:document/w:body/w:p[8]/w:r"), code, "宋体")},
             "字体", "黑体"),
      // On the indented code line: one of its opening blanks, and its word, whose comment would
      // open the paragraph.
      result("continuous_spaces", {finding(body_anchor(10, 0, 1), "[空格]")}, "连续空格"),
      result("body_font_enabled", {finding(body_anchor(10, 8, 8 + static_cast<long long>(code_word.size())), code_word, "宋体")},
             "字体", "黑体")};
  return fixture;
}

TEST(MarkedCopyReferences, ReferencesKeepOutOfAutoSpacedParagraphsAndLongWords) {
  TempDir dir;
  const ReferenceFixture fixture = reference_fixture();
  const Copy copy = mark(dir, fixture.builder, fixture.results);
  ASSERT_EQ(copy.outcome.comment_count, 8);
  EXPECT_EQ(copy.outcome.skipped_comment_count, 0);
  auto paragraph = [&](int n) { return copy.document.select_one("/w:document/w:body/w:p[" + std::to_string(n) + "]"); };
  // The ranges stay on their words; the references of paragraphs 3 and 6 go to the nearest
  // paragraph without the automatic space.
  EXPECT_EQ(commented_texts(copy.document).size(), 8u);
  // Paragraphs 2 and 4 have no finding of their own. They are listed because they are the nearest
  // neighbours of paragraph 3 and have the same spacing, so its reference must pass them by and
  // ends up in 5.
  for (const int n : {2, 3, 4, 6}) EXPECT_FALSE(paragraph(n).select_one(".//w:commentReference")) << n;
  EXPECT_TRUE(paragraph(3).select_one("w:commentRangeStart"));
  EXPECT_TRUE(paragraph(5).select_one("w:r/w:commentReference"));
  EXPECT_TRUE(paragraph(7).select_one("w:r/w:commentReference"));
  // The opening blanks of the code line keep no highlight of their own: the word's highlight
  // (its first 25 characters, as local format findings mark) takes them in, and the blank's
  // comment stands on them.
  const auto code_runs = paragraph(10).select("w:r[w:t]");
  ASSERT_FALSE(code_runs.empty());
  // The eight blanks plus the 25 characters up to Console.WriteLine_of_a_st form one highlighted
  // run. The finding on the first blank would otherwise have split it off.
  EXPECT_EQ(code_runs[0].child("w:t").text_content(), "        Console.WriteLine_of_a_st");
  EXPECT_TRUE(code_runs[0].select_one("w:rPr/w:highlight"));
  // No reference stands right before a Western character or after nothing but blanks, nor before
  // the blanks that open a paragraph. On the last code line no place fits: its references keep
  // their place at the highlight's border inside the word, where LibreOffice already breaks.
  for (const auto& reference : copy.document.select("//w:r[w:commentReference]")) {
    SCOPED_TRACE(reference.element_path());
    // For each reference the paragraph's text is divided into what stands before it and what
    // follows. Other references in the same paragraph are passed over, so several comments at one
    // place are judged by the same neighbouring text.
    std::string before, after;
    bool passed = false;
    for (const auto& t : reference.ancestor("w:p").select(".//w:t|.//w:commentReference")) {
      if (t.is("w:commentReference")) {
        passed = passed || t.parent() == reference;
        continue;
      }
      (passed ? after : before) += t.text_content();
    }
    if (reference.ancestor("w:p") == paragraph(10)) continue;
    if (!after.empty()) {
      // Looks at a single byte, which is enough to recognise ASCII letters and punctuation. The
      // cast matters: the bytes of a Chinese character are negative as plain char on many
      // platforms, and the character functions are not defined for such values.
      const auto first = static_cast<unsigned char>(after[0]);
      EXPECT_FALSE(std::isalnum(first) || std::ispunct(first)) << after;
    }
    if (!before.empty()) {
      // A reference has either text that is not blank before it or opens the paragraph. In the
      // second case the text after it may not start with a blank, except in paragraph 8, whose
      // finding covers the whole run with its opening blanks.
      EXPECT_FALSE(text::is_blank(before)) << "[" << before << "]";
    } else if (!after.empty() && reference.ancestor("w:p") != paragraph(8)) {
      EXPECT_FALSE(text::is_space(static_cast<unsigned char>(after[0]))) << "[" << after << "]";
    }
  }
}

TEST(MarkedCopyLayout, ReferencesOutOfAutoSpacedParagraphsAndLongWordsKeepTheLines) {
  TempDir office;
  layout::LibreOfficeBackend backend(cold_office_settings(office.path()));
  if (!backend.available()) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  const ReferenceFixture fixture = reference_fixture();
  const Copy copy = mark(dir, fixture.builder, fixture.results);
  ASSERT_EQ(copy.outcome.comment_count, 8);
  // Eight comments in places that react to anchors, and not one line may move, break differently
  // or change its page.
  EXPECT_EQ(line_positions(backend, copy.path), line_positions(backend, dir / "技术标.docx"));
}

// A table whose unit column is narrower than one character (the word processor sets one a
// line): findings on each cell of a row, three of them on the unit cell as the cell-format items
// give. The unit cell's references go to a wider cell of its row, where they take no line of
// their own, and their ranges stay out of it: a range mark before the character in such a cell
// is a place LibreOffice breaks the line at, and the character goes to a line of its own.
TEST(MarkedCopyLayout, ACellNarrowerThanACharacterTakesNoReference) {
  TempDir office;
  layout::LibreOfficeBackend backend(cold_office_settings(office.path()));
  if (!backend.available()) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  // The margins take 80 twips on each side. In the unit column that leaves 291 - 160 = 131 twips,
  // about 6.5 points, for the text.
  auto cell = [](int width, const std::string& text) {
    return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/><w:tcMar><w:left w:w=\"80\" w:type=\"dxa\"/>"
           "<w:right w:w=\"80\" w:type=\"dxa\"/></w:tcMar></w:tcPr>" + para(run(text)) + "</w:tc>";
  };
  const std::string table = "<w:tbl><w:tblPr><w:tblW w:w=\"4291\" w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/></w:tblPr>"
                            "<w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"291\"/><w:gridCol w:w=\"1000\"/></w:tblGrid>"
                            "<w:tr>" + cell(3000, "纸质书目与电子资源") + cell(291, "单位") + cell(1000, "数量") + "</w:tr>"
                            "<w:tr>" + cell(3000, "纸质书目") + cell(291, "本") + cell(1000, "15") + "</w:tr></w:tbl>";
  const auto builder = DocxBuilder().body(para(run("经费预算明细如下。")) + table + para(run("以上合计。")));
  // Points to the first run of a cell by path, so the finding is tied to its cell whatever the
  // excerpt is.
  auto cell_anchor = [](int row, int column) {
    return SourceAnchor({.kind = "table", .part_name = "word/document.xml", .table_index = 1,
                         .xml_path = "/w:document/w:body/w:tbl[1]/w:tr[" + std::to_string(row) + "]/w:tc[" +
                                     std::to_string(column) + "]/w:p/w:r[1]"});
  };
  const Copy copy = mark(dir, builder,
                         {result("table_font", {finding(cell_anchor(1, 2), "单位", "宋体"), finding(cell_anchor(2, 2), "本", "宋体"),
                                                finding(cell_anchor(2, 1), "纸质书目", "宋体")},
                                 "表格字体", "黑体"),
                          result("table_alignment", {finding(cell_anchor(2, 2), "本", "两端对齐")}, "表内水平对齐", "左对齐"),
                          result("table_indent", {finding(cell_anchor(2, 2), "本", "0字符")}, "表内首行缩进", "有效数值")});
  ASSERT_EQ(copy.outcome.comment_count, 5);
  // The references stay in the table, next to what they are about. The loop then shows that none
  // of them, and no range mark either, stands in the narrow column, which is recognised by its
  // width.
  EXPECT_EQ(copy.document.select("//w:tbl//w:r[w:commentReference]").size(), 5u);
  for (const auto& mark : copy.document.select("//w:tbl//w:r[w:commentReference]|//w:tbl//w:commentRangeStart|//w:tbl//w:commentRangeEnd"))
    EXPECT_FALSE(mark.ancestor("w:tc").select_one("w:tcPr/w:tcW[@w:w='291']")) << mark.element_path();
  // The unit cell's text is still highlighted.
  EXPECT_TRUE(copy.document.select_one("//w:tc[w:tcPr/w:tcW/@w:w='291']//w:r[w:rPr/w:highlight][w:t='本']"));
  EXPECT_EQ(line_positions(backend, copy.path), line_positions(backend, dir / "技术标.docx"));
}

// A block-level content control (a form's filled-in field, a template's placeholder): in the
// first paragraph it holds, in the body or in a cell, LibreOffice draws none of the text before
// a comment reference. The reference stands at that paragraph's start, the range and highlight
// stay on the finding's words; in the control's later paragraphs the reference keeps its place.
TEST(MarkedCopyLayout, ContentControlsKeepTheTextBeforeTheirComments) {
  TempDir office;
  layout::LibreOfficeBackend backend(cold_office_settings(office.path()));
  if (!backend.available()) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  // Wraps whole paragraphs in a block-level control. The same helper serves the body and the table
  // cell, where the control is the cell's only content.
  auto control = [](const std::string& paragraphs) {
    return "<w:sdt><w:sdtPr><w:id w:val=\"7\"/><w:text/></w:sdtPr><w:sdtContent>" + paragraphs + "</w:sdtContent></w:sdt>";
  };
  const std::string table = "<w:tbl><w:tblPr><w:tblW w:w=\"6000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"6000\"/></w:tblGrid>"
                            "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"6000\" w:type=\"dxa\"/></w:tcPr>" +
                            control(para(run("&lt;Content ") + run("Select") + run("=\"./test\"&gt;"))) + "</w:tc></w:tr></w:tbl>";
  const auto builder = DocxBuilder().body(para(run("投标文件封面说明")) +
                                          control(para(run("投标人：") + run("某某科技有限公司") + run("（盖章）")) +
                                                  para(run("项目负责人：") + run("张伟"))) +
                                          table + para(run("正文。")));
  // Findings in a control's paragraphs carry the paragraph's path, as the check gives them.
  auto control_anchor = [](int paragraph, long long start, long long end) {
    return SourceAnchor({.kind = "body", .part_name = "word/document.xml",
                         .xml_path = "/w:document/w:body/w:sdt/w:sdtContent/w:p[" + std::to_string(paragraph) + "]",
                         .text_start = start, .text_end = end});
  };
  const Copy copy = mark(dir, builder,
                         {result("identity_risk", {finding(control_anchor(1, 4, 12), "某某科技有限公司"), finding(control_anchor(2, 6, 8), "张伟")}),
                          result("table_font",
                                 {finding(SourceAnchor({.kind = "table", .part_name = "word/document.xml", .table_index = 1,
                                                        .xml_path = "/w:document/w:body/w:tbl[1]/w:tr[1]/w:tc[1]/w:sdt/w:sdtContent/w:p/w:r[2]"}),
                                          "Select", "宋体")},
                                 "表格字体", "黑体")});
  ASSERT_EQ(copy.outcome.comment_count, 3);
  const auto controls = copy.document.select("//w:sdtContent");
  ASSERT_EQ(controls.size(), 2u);
  // The first paragraph of either control must open with the reference, although the finding's
  // words come later in it. The range is checked separately below, by its text.
  for (const auto& opening : {controls[0].select_one("w:p[1]"), controls[1].select_one("w:p[1]")}) {
    const auto first_run = opening.select_one("w:r[1]");
    ASSERT_TRUE(first_run);
    EXPECT_TRUE(first_run.select_one("w:commentReference")) << opening.text_content();
  }
  // In the second paragraph of the first control the reference is expected to stay with the
  // finding, so it exists but is not the first run.
  EXPECT_FALSE(controls[0].select_one("w:p[2]/w:r[1]/w:commentReference"));
  EXPECT_TRUE(controls[0].select_one("w:p[2]/w:r/w:commentReference"));
  const auto texts = commented_texts(copy.document);
  for (const std::string wanted : {"某某科技有限公司", "张伟", "Select"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
  EXPECT_EQ(line_positions(backend, copy.path), line_positions(backend, dir / "技术标.docx"));
}

TEST(MarkedCopyLayout, LibreOfficeOpensTheMarkedCopy) {
  TempDir office;
  layout::LibreOfficeBackend backend(cold_office_settings(office.path()));
  if (!backend.available()) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  const auto builder = DocxBuilder().body(para(run("投标文件正文内容")) + para(run("第二段")));
  const Copy copy = mark(dir, builder, {result("sensitive_words", {finding(body_anchor(1), "正文")})});
  ASSERT_EQ(copy.outcome.comment_count, 1);
  const auto laid_out = backend.lay_out(copy.path, {.read_lines = true});
  ASSERT_GE(laid_out.page_count, 1);
  // The lines are joined before the search, so the sentence is found even if the layout breaks it.
  // It also spans the highlighted piece, so the text has to come through the split runs whole.
  std::string all;
  for (const auto& page : laid_out.pages) {
    for (const auto& line : page.lines) all += line.text;
  }
  EXPECT_NE(all.find("投标文件正文内容"), std::string::npos) << all;
}

}  // namespace
}  // namespace tessaly
