// The phases of document properties, comments and revisions, special symbols, hyperlinks and
// hidden content, over small packages built here and over the real files of the corpus.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/check/word_checker.h"
#include "support/check_results.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using models::CheckResult;
using models::FindingDetail;
using testing::DocxBuilder;
using testing::TempDir;
using testing::result_of;
using testing::rule_keys;

// The using declarations lift the phases into the public interface so that each can be called
// without the rest of the checker. Comment and revision results have no call of their own here.
// They come out of one of these four phases, ahead of the special symbol result.
class PhaseChecker : public DuroZozWordChecker {
 public:
  using DuroZozWordChecker::DuroZozWordChecker;
  using DuroZozWordChecker::check_doc_properties;
  using DuroZozWordChecker::check_hidden_content;
  using DuroZozWordChecker::check_hyperlinks;
  using DuroZozWordChecker::check_special_symbols;
};

// The four phases of this area run in their order with the given rule settings.
std::vector<CheckResult> run_phases(const std::string& path, const json::Value& rules) {
  PhaseChecker checker(path, rules);
  // The call order matters to the tests: results are appended as the phases run, and the expected
  // rule key lists are compared as sequences. Swapping two calls would fail the switch test at the
  // end even if each result were right.
  checker.check_doc_properties();
  checker.check_special_symbols();
  checker.check_hyperlinks();
  checker.check_hidden_content();
  // Returned by value, so the results outlive the local checker.
  return checker.results.items();
}

// Builds the package on disk first, because the checker takes a path and not a stream. The inner
// overload has finished and handed back its own vector before the temporary directory goes out of
// scope, so the file exists for the whole check.
std::vector<CheckResult> run_phases(const DocxBuilder& builder, const json::Value& rules) {
  TempDir dir;
  return run_phases(builder.write(dir / "doc.docx").string(), rules);
}

// Keeps the order of the findings and keeps empty excerpts as empty strings. A finding without
// text therefore still takes a place: the unparsable custom part is expected as a list holding one
// "", which differs from no finding at all.
std::vector<std::string> excerpts(const CheckResult& result) {
  std::vector<std::string> out;
  for (const auto& finding : result.structured_details) out.push_back(finding.excerpt());
  return out;
}

// With no properties given, the rPr element is left out rather than written empty. run("") gives a
// bare run without text, which the tests use for insertions and hidden runs that must yield
// nothing. The arguments are joined in as raw XML, so inner is markup and not plain text.
std::string run(const std::string& inner, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + inner + "</w:r>";
}
// The preserve attribute keeps leading, trailing and blank-only text, which the whitespace
// paragraph of the symbol test and the offset counts rely on. The value isn't escaped, so a text
// holding & or < would break the part.
std::string t(const std::string& value) { return "<w:t xml:space=\"preserve\">" + value + "</w:t>"; }
std::string p(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
// One table of one row and one cell. The argument must be whole paragraphs, since a cell holds
// paragraphs and not bare runs.
std::string table_with(const std::string& cell_paragraphs) {
  return "<w:tbl><w:tr><w:tc>" + cell_paragraphs + "</w:tc></w:tr></w:tbl>";
}

// Holds two comments, ids 0 and 1, whatever the body marks. Tests that mark only id 0 thus also
// show that the second comment in the part doesn't bring a finding of its own.
const std::string COMMENTS_PART = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:comments ") +
                                  testing::OOXML_NAMESPACES +
                                  "><w:comment w:id=\"0\"><w:p><w:r><w:t>意见</w:t></w:r></w:p></w:comment>"
                                  "<w:comment w:id=\"1\"><w:p><w:r><w:t>意见</w:t></w:r></w:p></w:comment></w:comments>";

// The comments part is tied to the body through a relationship, and the range markers in the body
// refer to its ids, so a body passed here should use ids 0 and 1 only.
DocxBuilder with_comments(const std::string& body) {
  DocxBuilder builder;
  builder.body(body).related("rIdComments", "comments", "word/comments.xml", COMMENTS_PART);
  return builder;
}

// Switches on nothing else, so exactly two results are expected, one for comments and one for
// revisions.
const json::Value COMMENTS_ON = {{"comments_revisions_enabled", true}};

// ---- Document properties ----------------------------------------------------------------------

std::string core_xml(const std::string& inner) {
  // The root declares the cp, dc and dcterms prefixes, so the inner XML may use those and no
  // others without making the part unparsable.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">" +
         inner + "</cp:coreProperties>";
}

// A template and an application name come with every such part. They must give no finding: the
// case with a blank company and an empty manager expects none although both are present.
std::string app_xml(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
         "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<Template>Normal.dotm</Template><Application>Microsoft Office Word</Application>" +
         inner + "</Properties>";
}

// One string property. The checker is expected to report it as name and value joined by a
// full-width colon, so "公司名称" with "示例建设集团" becomes "公司名称：示例建设集团".
std::string custom_xml(const std::string& name, const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
         "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"" +
         name + "\"><vt:lpwstr>" + value + "</vt:lpwstr></property></Properties>";
}

// Each case builds one package and expects one result. In these cases the checked count equals the
// number of findings, with a floor of 1: three properties give 3, while an empty author gives 1
// and no findings.
TEST(DocProperties, CorePropertiesPackageScanAndFailure) {
  struct Case {
    std::string name;
    std::string core;          // inner XML of docProps/core.xml, none when empty
    std::string custom;        // docProps/custom.xml as stored, none when empty
    bool thumbnail;
    std::vector<std::string> expected_excerpts;
    std::string expected_status;
    long long expected_checked;
    // Last and with a default, so that the cases without extended properties can leave it out.
    std::string app = "";  // inner XML of docProps/app.xml (after its template and application)
  };
  // The second case stores the properties in a shuffled order and expects a fixed one: author,
  // last modifier, title, subject, keywords, category, description. Its revision number adds
  // nothing, hence 7 and not 8. The unparsable custom part gives one finding with an empty excerpt
  // and a status asking for manual confirmation, which is neither passed nor failed. A company
  // that repeats the author collapses into the author's finding, so the count stays 1.
  const std::vector<Case> cases = {
      {"author, title and a thumbnail", "<dc:creator>王工</dc:creator><dc:title>技术标</dc:title>", "", true,
       {"王工", "技术标", "存在文档缩略图"}, "不满足", 3},
      {"every core property, in the reading order",
       "<dc:description>备注文字</dc:description><cp:category>类别</cp:category><cp:keywords>关键</cp:keywords>"
       "<dc:subject>主题</dc:subject><dc:title>标题</dc:title><cp:lastModifiedBy>改稿人</cp:lastModifiedBy>"
       "<dc:creator>作者</dc:creator><cp:revision>3</cp:revision>",
       "", false, {"作者", "改稿人", "标题", "主题", "关键", "类别", "备注文字"}, "不满足", 7},
      {"a custom property", "", custom_xml("公司名称", "示例建设集团"), false, {"公司名称：示例建设集团"}, "不满足", 1},
      {"a custom part that does not parse", "", "<Properties><property", false, {""}, "需人工确认", 1},
      {"nothing to report", "<dc:creator></dc:creator>", "", false, {}, "全部满足", 1},
      {"company and manager of the extended properties, after the core ones",
       "<dc:creator>作者</dc:creator>", "", false, {"作者", "某某建设集团有限公司", "张经理"}, "不满足", 3,
       "<Manager>张经理</Manager><Company>某某建设集团有限公司</Company>"},
      {"a company equal to the author is one finding", "<dc:creator>某某公司</dc:creator>", "", false,
       {"某某公司"}, "不满足", 1, "<Company>某某公司</Company>"},
      {"empty company and manager", "", "", false, {}, "全部满足", 1, "<Company> </Company><Manager/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocxBuilder builder;
    builder.body(testing::paragraph("正文"));
    // An empty string means that the part isn't written at all, which differs from a part with
    // empty elements. The "nothing to report" case needs the latter, so it passes an empty creator
    // element.
    if (!c.core.empty()) builder.part("docProps/core.xml", core_xml(c.core));
    // Stored as given, without a wrapper, so that a case can supply broken XML.
    if (!c.custom.empty()) builder.raw("docProps/custom.xml", c.custom);
    // The bytes are no image on purpose: the finding must follow from the presence of the part,
    // not from reading the picture.
    if (c.thumbnail) builder.raw("docProps/thumbnail.jpeg", "not really a picture");
    if (!c.app.empty()) builder.part("docProps/app.xml", app_xml(c.app));
    auto results = run_phases(builder, {{"doc_properties_enabled", true}});
    // Fatal on mismatch, because the next line indexes the first result.
    ASSERT_EQ(rule_keys(results), std::vector<std::string>{"doc_properties_enabled"});
    const auto& result = results[0];
    EXPECT_EQ(result.category, "文档属性");
    EXPECT_EQ(result.item, "属性信息");
    EXPECT_EQ(result.requirement, "不允许");
    EXPECT_EQ(result.status, c.expected_status);
    EXPECT_EQ(result.checked_count, c.expected_checked);
    EXPECT_EQ(excerpts(result), c.expected_excerpts);
    // The value reported depends on the kind of finding: a property that was read says it is
    // present, and one that needs manual review says the properties can't be read.
    for (const auto& finding : result.structured_details) {
      EXPECT_EQ(finding.anchor().kind(), "property");
      EXPECT_EQ(finding.actual(), finding.review_required() ? "无法读取文档属性" : "有");
    }
  }
}

// ---- Comments and revisions -------------------------------------------------------------------

TEST(Comments, RangeWithinOneBodyParagraphGivesTheCommentedTextAndItsOffsets) {
  // Field codes count towards the offset, deleted text does not; a table before the paragraph
  // takes no paragraph number.
  const std::string field = run("<w:fldChar w:fldCharType=\"begin\"/>") + run("<w:instrText> PAGE </w:instrText>") +
                            run("<w:fldChar w:fldCharType=\"end\"/>");
  // Range 1 is nested in range 0. The paragraph's counted text is "前文" (2), " PAGE " (6), "被批注"
  // (3), "的文字" (3) and "后文", with the deleted run left out. Range 0 therefore covers 8 to 14 and
  // range 1 covers 11 to 14.
  const std::string commented =
      p(run(t("前文")) + field + run("<w:delText>删去</w:delText>") + "<w:commentRangeStart w:id=\"0\"/>" +
        run(t("被批注")) + "<w:commentRangeStart w:id=\"1\"/>" + run(t("的文字")) + "<w:commentRangeEnd w:id=\"1\"/>" +
        "<w:commentRangeEnd w:id=\"0\"/>" + run("<w:commentReference w:id=\"0\"/>") + run(t("后文")));
  // The table stands between the two paragraphs so that the commented one is the third child of
  // the body but paragraph 2. Counting all children would give 3 and fail the index check below.
  auto results = run_phases(with_comments(p(run(t("第一段"))) + table_with(p(run(t("表内")))) + commented), COMMENTS_ON);
  ASSERT_EQ(rule_keys(results),
            (std::vector<std::string>{"comments_revisions_enabled:comments", "comments_revisions_enabled:revisions"}));
  const auto& comments = results[0];
  EXPECT_EQ(comments.category, "文件提交");
  EXPECT_EQ(comments.item, "批注");
  EXPECT_EQ(comments.checked_count, 2);
  ASSERT_EQ(comments.structured_details.size(), 2u);
  // The inner range closes first.
  const FindingDetail& inner = comments.structured_details[0];
  // Findings appear in the order in which the ranges end, not start, so the range opened second
  // comes first.
  const FindingDetail& outer = comments.structured_details[1];
  EXPECT_EQ(inner.excerpt(), "的文字");
  EXPECT_EQ(outer.excerpt(), "被批注的文字");
  const long long before = 2 + 6;  // "前文" and " PAGE "
  // Offsets count characters and not UTF-8 bytes, in which these ideographs take three each. The
  // end is exclusive: start 8 plus six characters gives 14.
  EXPECT_EQ(outer.anchor().text_start(), before);
  EXPECT_EQ(outer.anchor().text_end(), before + 6);
  EXPECT_EQ(inner.anchor().text_start(), before + 3);
  EXPECT_EQ(inner.anchor().text_end(), before + 6);
  for (const auto& finding : comments.structured_details) {
    EXPECT_EQ(finding.actual(), "有");
    EXPECT_EQ(finding.anchor().kind(), "comment");
    EXPECT_EQ(finding.anchor().part_name(), "word/document.xml");
    EXPECT_EQ(finding.anchor().paragraph_index(), 2);
    EXPECT_TRUE(finding.counts_as_failure());
  }
  // The revisions result is delivered even with nothing found, and the deleted run above doesn't
  // count as a revision because it has no w:del element around it.
  EXPECT_EQ(results[1].status, "全部满足");
  EXPECT_TRUE(results[1].structured_details.empty());
}

// When no range can be placed with text inside a single paragraph of the body, the comments must
// still be reported. They then share one finding that points to no part and no paragraph.
TEST(Comments, CommentsWithoutARangeInOneBodyParagraphGiveOneSummaryFinding) {
  // Each case breaks one condition for a placed finding: start and end in the same paragraph, a
  // paragraph directly in the body and not in a table, some text between the markers, and a start
  // before the end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"spans two paragraphs", p("<w:commentRangeStart w:id=\"0\"/>" + run(t("上一段"))) +
                                   p(run(t("下一段")) + "<w:commentRangeEnd w:id=\"0\"/>")},
      {"only in a table cell",
       p(run(t("正文"))) + table_with(p("<w:commentRangeStart w:id=\"0\"/>" + run(t("表内")) + "<w:commentRangeEnd w:id=\"0\"/>"))},
      {"a range without text",
       p(run(t("正文")) + "<w:commentRangeStart w:id=\"0\"/><w:commentRangeEnd w:id=\"0\"/>")},
      {"an end without a start", p(run(t("正文")) + "<w:commentRangeEnd w:id=\"0\"/>")},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    auto comments = result_of(run_phases(with_comments(body), COMMENTS_ON), "comments_revisions_enabled:comments");
    ASSERT_TRUE(comments);
    ASSERT_EQ(comments->structured_details.size(), 1u);
    const auto& anchor = comments->structured_details[0].anchor();
    EXPECT_EQ(anchor.kind(), "comment");
    EXPECT_EQ(anchor.part_name(), "");
    EXPECT_EQ(anchor.paragraph_index(), std::nullopt);
    EXPECT_EQ(comments->structured_details[0].excerpt(), "");
    // The comments part holds two comments, so a count of 1 shows that the summary stands for all
    // of them and isn't repeated for each.
    EXPECT_EQ(comments->fail_count, 1);
  }
}

// Insertions and deletions are reported one by one with their text and path. Moves are counted as
// well but give a single finding without a place.
TEST(Revisions, InsertionsAndDeletionsOfBodyParagraphsAndTheSummaryForMoves) {
  // The third element is an insertion around an empty run. It must give no finding, yet it still
  // matters for the paths: with two w:ins siblings the first is written w:ins[1], while the only
  // deletion stays plain w:del.
  const std::string ins_and_del = p(run(t("保留")) + "<w:ins w:id=\"1\" w:author=\"a\">" + run(t("新增文字")) + "</w:ins>" +
                                    "<w:del w:id=\"2\" w:author=\"a\">" + run("<w:delText>删除文字</w:delText>") + "</w:del>" +
                                    "<w:ins w:id=\"3\" w:author=\"a\">" + run("") + "</w:ins>");
  DocxBuilder builder;
  builder.body(p(run(t("首段"))) + ins_and_del);
  auto revisions = result_of(run_phases(builder, COMMENTS_ON), "comments_revisions_enabled:revisions");
  ASSERT_TRUE(revisions);
  EXPECT_EQ(revisions->item, "修订痕迹");
  EXPECT_EQ(excerpts(*revisions), (std::vector<std::string>{"新增文字", "删除文字"}));
  EXPECT_EQ(revisions->structured_details[0].anchor().xml_path(), "/w:document/w:body/w:p[2]/w:ins[1]");
  EXPECT_EQ(revisions->structured_details[1].anchor().xml_path(), "/w:document/w:body/w:p[2]/w:del");
  for (const auto& finding : revisions->structured_details) {
    EXPECT_EQ(finding.anchor().kind(), "body");
    EXPECT_EQ(finding.anchor().paragraph_index(), 2);
  }

  // A move consists of two elements, the source and the target, in two paragraphs. The expected
  // outcome is a checked count of 2 but one finding without a paragraph number.
  DocxBuilder moved;
  moved.body(p("<w:moveFrom w:id=\"1\" w:author=\"a\">" + run("<w:delText>移走</w:delText>") + "</w:moveFrom>") +
             p("<w:moveTo w:id=\"2\" w:author=\"a\">" + run(t("移走")) + "</w:moveTo>"));
  auto move_only = result_of(run_phases(moved, COMMENTS_ON), "comments_revisions_enabled:revisions");
  ASSERT_TRUE(move_only);
  ASSERT_EQ(move_only->structured_details.size(), 1u);
  EXPECT_EQ(move_only->structured_details[0].anchor().kind(), "body");
  EXPECT_EQ(move_only->structured_details[0].anchor().paragraph_index(), std::nullopt);
  EXPECT_EQ(move_only->checked_count, 2);
}

// ---- Special symbols --------------------------------------------------------------------------

TEST(SpecialSymbols, SymbolsFromTheUsersListFoundInEveryScanItem) {
  // Four pieces of text, of which one is blank and one holds no symbol. The first has the symbol
  // twice, at offsets 1 and 3, and each occurrence must be a finding of its own.
  DocxBuilder builder;
  builder.body(p(run(t("甲★乙★"))) + p(run(t("   "))) + table_with(p(run(t("表※")))) + p(run(t("无符号"))));
  const json::Value defaults = {{"special_symbol_enabled", true},
                                {"forbidden_symbols", "×、★、→、■、●、№、△、◆、↑、※"}};
  auto results = run_phases(builder, defaults);
  ASSERT_EQ(rule_keys(results), std::vector<std::string>{"special_symbol_enabled"});
  const auto& result = results[0];
  EXPECT_EQ(result.category, "文字规范");
  // The requirement repeats the whole list, not just the symbols that were found.
  EXPECT_EQ(result.requirement, "不允许：×、★、→、■、●、№、△、◆、↑、※");
  EXPECT_EQ(result.checked_count, 3);  // the blank paragraph is not a checked item
  EXPECT_EQ(excerpts(result), (std::vector<std::string>{"★", "★", "※"}));
  EXPECT_EQ(result.structured_details[0].anchor().text_start(), 1);
  EXPECT_EQ(result.structured_details[0].anchor().text_end(), 2);
  EXPECT_EQ(result.structured_details[1].anchor().text_start(), 3);
  EXPECT_EQ(result.structured_details[0].anchor().kind(), "body");
  // Findings in the body come before those in tables, and the offset of a table finding starts
  // again at the cell's own text: "※" in "表※" is at 1.
  EXPECT_EQ(result.structured_details[2].anchor().kind(), "table");
  EXPECT_EQ(result.structured_details[2].anchor().text_start(), 1);
}

TEST(SpecialSymbols, ListSplitsAtEverySeparatorRun) {
  struct Case {
    std::string list;
    std::string text;
    std::optional<std::string> requirement;  // none: no result at all
    std::size_t findings;
  };
  // Separators are the enumeration comma, half-width and full-width commas and semicolons, tab,
  // space and the ideographic space. Runs of them yield no empty symbols, so a list made only of
  // separators equals an empty one and gives no result even with the rule on. The requirement is
  // rebuilt from the symbols joined by "、". In the last case "★★" matches at 0, the search goes on
  // at 2, and one star is left: one finding, where overlapping matches would give two.
  const std::vector<Case> cases = {
      {"、 ,；\t，;", "★", std::nullopt, 0},
      {"", "★", std::nullopt, 0},
      {" ★ ,, ※；；→\u3000◆ ", "★※→◆", "不允许：★、※、→、◆", 4},
      // Occurrences of a longer symbol do not overlap.
      {"★★", "★★★", "不允许：★★", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    DocxBuilder builder;
    builder.body(p(run(t(c.text))));
    auto results = run_phases(builder, {{"special_symbol_enabled", true}, {"forbidden_symbols", c.list}});
    auto result = result_of(results, "special_symbol_enabled");
    // Checks first that a result exists exactly when one is expected, and only then looks inside
    // it. An absent result is a correct outcome for the first two cases.
    ASSERT_EQ(result.has_value(), c.requirement.has_value());
    if (!result) continue;
    EXPECT_EQ(result->requirement, *c.requirement);
    EXPECT_EQ(result->structured_details.size(), c.findings);
  }
}

// ---- Hyperlinks -------------------------------------------------------------------------------

TEST(Hyperlinks, EveryHyperlinkElementOfTheBodyAndTheSummaryForOtherTargets) {
  // The first link points to a bookmark and has no text, so its excerpt is empty but it still
  // counts. The second sits in a content control inside its paragraph. The external relationship
  // belongs to that second link and mustn't add a third finding.
  DocxBuilder builder;
  builder
      .body(p(run(t("正文"))) + p("<w:hyperlink w:anchor=\"a\"/>") +
            p("<w:sdt><w:sdtContent><w:hyperlink r:id=\"rIdLink\">" + run(t("链接文字")) +
              "</w:hyperlink></w:sdtContent></w:sdt>"))
      .relationship("word/document.xml", "rIdLink", "hyperlink", "https://example.com/", true);
  auto links = result_of(run_phases(builder, {{"no_hyperlinks_enabled", true}}), "no_hyperlinks_enabled");
  ASSERT_TRUE(links);
  EXPECT_EQ(links->category, "文件提交");
  EXPECT_EQ(links->item, "超链接");
  EXPECT_EQ(links->checked_count, 3);
  EXPECT_EQ(excerpts(*links), (std::vector<std::string>{"", "链接文字"}));
  EXPECT_EQ(links->structured_details[0].anchor().kind(), "hyperlink");
  EXPECT_EQ(links->structured_details[0].anchor().paragraph_index(), 2);
  EXPECT_EQ(links->structured_details[0].anchor().xml_path(), "/w:document/w:body/w:p[2]/w:hyperlink");
  EXPECT_EQ(links->structured_details[1].anchor().paragraph_index(), 3);

  // A link that lives only in the header has no hyperlink element in the body. It is known through
  // the header's relationship, and it must surface as one summary finding without a part name.
  const std::string header = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:hdr ") + testing::OOXML_NAMESPACES +
                             "><w:p><w:hyperlink r:id=\"rIdH\"><w:r><w:t>页眉链接</w:t></w:r></w:hyperlink></w:p></w:hdr>";
  DocxBuilder header_only;
  header_only.body(p(run(t("正文"))))
      .related("rIdHeader", "header", "word/header1.xml", header)
      .relationship("word/header1.xml", "rIdH", "hyperlink", "https://example.com/", true);
  auto summary = result_of(run_phases(header_only, {{"no_hyperlinks_enabled", true}}), "no_hyperlinks_enabled");
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->structured_details.size(), 1u);
  EXPECT_EQ(summary->structured_details[0].anchor().kind(), "hyperlink");
  EXPECT_EQ(summary->structured_details[0].anchor().part_name(), "");

  DocxBuilder none;
  none.body(p(run(t("正文"))));
  auto clean = result_of(run_phases(none, {{"no_hyperlinks_enabled", true}}), "no_hyperlinks_enabled");
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->status, "全部满足");
}

// A text box stored as a drawing and as its VML copy (as Word and WPS write it): its link, hidden
// text and insertion are each one finding, from the drawing.
TEST(Hyperlinks, TheVmlCopyOfATextBoxAddsNoSecondFinding) {
  // The same content goes into both branches below, so anything that reads the two would find each
  // of the three items twice. It holds a link, a hidden run and an insertion, one for each rule
  // that is switched on.
  const std::string content = "<w:txbxContent>" +
                              p("<w:hyperlink w:anchor=\"a\">" + run(t("链接")) + "</w:hyperlink>" +
                                run(t("隐藏"), "<w:vanish/>") + "<w:ins w:id=\"1\" w:author=\"甲\">" + run(t("插入")) +
                                "</w:ins>") +
                              "</w:txbxContent>";
  DocxBuilder builder;
  builder.body(p(run("<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:docPr id=\"1\" "
                     "name=\"文本框 1\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx>" +
                     content +
                     "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
                     "<mc:Fallback><w:pict><v:rect><v:textbox>" +
                     content + "</v:textbox></v:rect></w:pict></mc:Fallback></mc:AlternateContent>")));
  const auto results = run_phases(builder, {{"no_hyperlinks_enabled", true},
                                            {"hidden_content_enabled", true},
                                            {"comments_revisions_enabled", true}});
  // The count shows that one copy was read, and the path shows which: it has to run through
  // mc:Choice, not mc:Fallback.
  for (const char* key : {"no_hyperlinks_enabled", "hidden_content_enabled:hidden", "comments_revisions_enabled:revisions"}) {
    auto result = result_of(results, key);
    ASSERT_TRUE(result) << key;
    ASSERT_EQ(result->structured_details.size(), 1u) << key;
    EXPECT_NE(result->structured_details[0].anchor().xml_path().find("mc:Choice"), std::string::npos) << key;
  }
}

// ---- Hidden content ---------------------------------------------------------------------------

TEST(HiddenContent, VanishOfTheRunsOwnPropertiesHidesUnlessItsValueIsFalse) {
  struct Case {
    std::string vanish;
    bool hidden;
  };
  // A bare element means true. Only false, 0 and off switch hiding off, and letter case doesn't
  // matter.
  const std::vector<Case> cases = {
      {"<w:vanish/>", true},
      {"<w:vanish w:val=\"true\"/>", true},
      {"<w:vanish w:val=\"1\"/>", true},
      {"<w:vanish w:val=\"on\"/>", true},
      {"<w:vanish w:val=\"false\"/>", false},
      {"<w:vanish w:val=\"0\"/>", false},
      {"<w:vanish w:val=\"off\"/>", false},
      {"<w:vanish w:val=\"FALSE\"/>", false},
  };
  std::string body;
  std::vector<std::string> expected;
  // The expected list follows from the table, so a new case needs no second edit. The index makes
  // each text distinct: 文字0 to 文字3 are hidden and 文字4 to 文字7 are shown. The first case has to stay
  // a hidden one, because the path check below expects the first finding in paragraph 1.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string text = "文字" + std::to_string(i);
    body += p(run(t(text), cases[i].vanish));
    if (cases[i].hidden) expected.push_back(text);
  }
  // Neither a paragraph mark's properties nor a hidden run without text give a finding.
  body += p("<w:pPr><w:rPr><w:vanish/></w:rPr></w:pPr>" + run(t("可见"))) + p(run("", "<w:vanish/>"));
  DocxBuilder builder;
  builder.body(body);
  auto results = run_phases(builder, {{"hidden_content_enabled", true}});
  ASSERT_EQ(rule_keys(results),
            (std::vector<std::string>{"hidden_content_enabled:hidden", "hidden_content_enabled:deleted",
                                      "hidden_content_enabled:footnote", "hidden_content_enabled:endnote"}));
  const auto& hidden = results[0];
  EXPECT_EQ(hidden.item, "隐藏文字");
  // Eight case paragraphs and the two extra ones give 10: paragraphs count as checked whether or
  // not they hold hidden text.
  EXPECT_EQ(hidden.checked_count, static_cast<long long>(cases.size()) + 2);
  EXPECT_EQ(excerpts(hidden), expected);
  EXPECT_EQ(hidden.structured_details[0].anchor().xml_path(), "/w:document/w:body/w:p[1]/w:r");
  EXPECT_EQ(hidden.structured_details[0].anchor().kind(), "body");
}

// Hidden text is one finding per hidden stretch, however many runs it is written in; shown text
// between two hidden runs makes two stretches.
TEST(HiddenContent, OneFindingPerHiddenStretch) {
  const std::string hidden = "<w:vanish/>";
  DocxBuilder builder;
  // Runs 2, 3 and 4 are hidden and merge into "隐藏的文字", although run 3 is also bold: only the
  // hidden state splits a stretch. Run 5 is shown and ends it, so run 6 starts another. The table
  // cell merges its two runs separately.
  builder.body(p(run(t("可见")) + run(t("隐藏"), hidden) + run(t("的"), hidden + "<w:b/>") + run(t("文字"), hidden) +
                 run(t("可见")) + run(t("另一处"), hidden)) +
               table_with(p(run(t("表内"), hidden) + run(t("隐藏"), hidden))));
  auto results = run_phases(builder, {{"hidden_content_enabled", true}});
  const auto result = result_of(results, "hidden_content_enabled:hidden");
  ASSERT_TRUE(result);
  EXPECT_EQ(excerpts(*result), (std::vector<std::string>{"隐藏的文字", "另一处", "表内隐藏"}));
  // A merged stretch is placed at its first run, here the second run of the paragraph.
  EXPECT_EQ(result->structured_details[0].anchor().xml_path(), "/w:document/w:body/w:p/w:r[2]");
}

// Hidden runs outside the body's paragraphs: a body table, a header with a text box (its fallback
// copy read once), a footer, a footnote and a comment, each placed by its part and the run's path.
TEST(HiddenContent, HiddenRunsInEveryPartThatHoldsText) {
  // Wraps the inner XML in a full part whose root carries the OOXML namespaces, which the drawing
  // and VML prefixes of the text box need.
  auto part_xml = [](const std::string& root, const std::string& inner) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:") + root + " " + testing::OOXML_NAMESPACES +
           ">" + inner + "</w:" + root + ">";
  };
  const std::string hidden = "<w:vanish/>";
  // One run used in both the drawing and the fallback of the header's text box. It is expected
  // once in the list below, so reading both copies would raise the number found to seven.
  const std::string textbox_run = run(t("某某大学"), hidden);
  const std::string header_box =
      "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:docPr id=\"3\" name=\"框\"/>"
      "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent><w:p>" +
      textbox_run +
      "</w:p></w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
      "<mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent><w:p>" +
      textbox_run + "</w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
  DocxBuilder builder;
  builder.body(p(run(t("正文"))) + table_with(p(run(t("表内隐藏"), hidden))))
      .related("rIdH", "header", "word/header1.xml", part_xml("hdr", p(run(t("页眉隐藏"), hidden)) + p(header_box)))
      .related("rIdF", "footer", "word/footer1.xml", part_xml("ftr", p(run(t("页脚隐藏"), hidden))))
      .related("rIdN", "footnotes", "word/footnotes.xml",
               part_xml("footnotes", "<w:footnote w:id=\"1\">" + p(run(t("脚注隐藏"), hidden)) + "</w:footnote>"))
      .related("rIdC", "comments", "word/comments.xml",
               part_xml("comments", "<w:comment w:id=\"0\">" + p(run(t("批注隐藏"), hidden)) + "</w:comment>"));
  auto result = result_of(run_phases(builder, {{"hidden_content_enabled", true}}), "hidden_content_enabled:hidden");
  ASSERT_TRUE(result);
  // Just the fields that say where a finding sits, with a default equality so that whole entries
  // can be searched for.
  struct Found {
    std::string excerpt, kind, part;
    bool common;
    bool operator==(const Found&) const = default;
  };
  std::vector<Found> found;
  for (const auto& finding : result->structured_details)
    found.push_back({finding.excerpt(), finding.anchor().kind(), finding.anchor().part_name(), finding.anchor().common()});
  // Header and footer findings are marked common, while those of the table, the footnote and the
  // comment are not.
  const std::vector<Found> expected = {
      {"表内隐藏", "table", "word/document.xml", false}, {"页眉隐藏", "header", "word/header1.xml", true},
      {"某某大学", "header", "word/header1.xml", true},  {"页脚隐藏", "footer", "word/footer1.xml", true},
      {"脚注隐藏", "footnote", "word/footnotes.xml", false}, {"批注隐藏", "comment", "word/comments.xml", false},
  };
  // Equal sizes plus a search for each distinct expected entry prove the same set without fixing
  // the order between parts. Only the first place is relied on, by the table index check below,
  // which counts from 1.
  EXPECT_EQ(found.size(), expected.size());
  for (const auto& want : expected) EXPECT_NE(std::find(found.begin(), found.end(), want), found.end()) << want.excerpt;
  EXPECT_EQ(result->structured_details[0].anchor().table_index(), 1);
  EXPECT_EQ(result->status, "不满足");
}

// A deletion is reported here by the hidden content rule. With the revisions rule on as well, the
// same element is also a revision, as the content control test shows.
TEST(HiddenContent, DeletedTextIsReportedUnderItsOwnItem) {
  DocxBuilder builder;
  builder.body(p(run(t("保留"))) + p("<w:del w:id=\"1\" w:author=\"a\">" + run("<w:delText>删掉的话</w:delText>") + "</w:del>"));
  auto deleted = result_of(run_phases(builder, {{"hidden_content_enabled", true}}), "hidden_content_enabled:deleted");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->item, "删除内容");
  EXPECT_EQ(excerpts(*deleted), std::vector<std::string>{"删掉的话"});
  EXPECT_EQ(deleted->structured_details[0].anchor().paragraph_index(), 2);
  EXPECT_EQ(deleted->structured_details[0].anchor().xml_path(), "/w:document/w:body/w:p[2]/w:del");
}

// A cover page built from content controls: its paragraphs have no body paragraph number, so each
// finding carries its element path, which page location follows.
TEST(ContentControls, SubmissionChecksLookInsideTheBodysContentControls) {
  // Four paragraphs in one content control, each with one item for one rule. The deletion serves
  // two rules, so five results are checked.
  const std::string cover =
      "<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Cover Pages\"/></w:docPartObj></w:sdtPr>"
      "<w:sdtContent>" +
      p(run(t("某某公司"), "<w:vanish/>")) +
      p("<w:del w:id=\"7\" w:author=\"a\">" + run("<w:delText>旧名称</w:delText>") + "</w:del>") +
      p("<w:commentRangeStart w:id=\"0\"/>" + run(t("投标人")) + "<w:commentRangeEnd w:id=\"0\"/>" +
        run("<w:commentReference w:id=\"0\"/>")) +
      p("<w:hyperlink w:anchor=\"x\">" + run(t("链接")) + "</w:hyperlink>") + "</w:sdtContent></w:sdt>";
  // A plain paragraph precedes the control, so that a paragraph number wrongly given to the cover
  // would be possible and the check for its absence means something.
  auto builder = with_comments(p(run(t("正文"))) + cover);
  auto results = run_phases(builder, {{"hidden_content_enabled", true},
                                      {"comments_revisions_enabled", true},
                                      {"no_hyperlinks_enabled", true}});
  struct Case {
    const char* key;
    const char* excerpt;
    const char* path;
  };
  // Paragraphs are numbered afresh within the control's content, so the hidden one is p[1]
  // although body text comes before it. A comment is placed at its paragraph, while the other
  // findings are placed at the run, deletion or hyperlink itself.
  const std::vector<Case> cases = {
      {"hidden_content_enabled:hidden", "某某公司", "/w:document/w:body/w:sdt/w:sdtContent/w:p[1]/w:r"},
      {"hidden_content_enabled:deleted", "旧名称", "/w:document/w:body/w:sdt/w:sdtContent/w:p[2]/w:del"},
      {"comments_revisions_enabled:comments", "投标人", "/w:document/w:body/w:sdt/w:sdtContent/w:p[3]"},
      {"comments_revisions_enabled:revisions", "旧名称", "/w:document/w:body/w:sdt/w:sdtContent/w:p[2]/w:del"},
      {"no_hyperlinks_enabled", "链接", "/w:document/w:body/w:sdt/w:sdtContent/w:p[4]/w:hyperlink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto result = result_of(results, c.key);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->structured_details.size(), 1u);
    const auto& finding = result->structured_details[0];
    EXPECT_EQ(finding.excerpt(), c.excerpt);
    EXPECT_FALSE(finding.anchor().paragraph_index());
    EXPECT_EQ(finding.anchor().xml_path(), c.path);
  }
}

// The root is the plural of the kind, so "footnote" gives w:footnotes. The notes passed in must
// use the same kind.
std::string notes_part(const std::string& kind, const std::string& notes) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:") + kind + "s " + testing::OOXML_NAMESPACES + ">" +
         notes + "</w:" + kind + "s>";
}
// The id is written exactly as given, which lets the tests store ids with blanks around them or
// ids that are no number.
std::string note(const std::string& kind, const std::string& id, const std::string& text) {
  return "<w:" + kind + " w:id=\"" + id + "\"><w:p>" + run(t(text)) + "</w:p></w:" + kind + ">";
}

// The notes part comes first. The references in the body are used only when that part is absent or
// holds nothing but separators, and a part that can't be read gives a review finding instead of
// falling back to them.
TEST(HiddenContent, FootnotesAndEndnotesFromTheNotesPartOrTheBodyReferences) {
  for (const std::string kind : {"footnote", "endnote"}) {
    SCOPED_TRACE(kind);
    const std::string key = "hidden_content_enabled:" + kind;
    const std::string part = "word/" + kind + "s.xml";
    const std::string reference = run("<w:" + kind + "Reference w:id=\"1\"/>");
    // Three runs refer to the same note 1: one in the first paragraph and two in the second. Three
    // fallback findings thus prove that they are counted by run and not by note id.
    const std::string body = p(run(t("正文")) + reference) + p(run(t("再引")) + reference + reference);
    // No value leaves the notes part out of the package. The check inside is non-fatal because a
    // fatal one can't be used in a lambda that returns a value. An empty result is handed back
    // instead, and the checks of the caller then fail.
    auto notes_result = [&](const std::optional<std::string>& notes_xml) {
      DocxBuilder builder;
      builder.body(body);
      if (notes_xml) builder.related("rIdNotes", kind + "s", part, *notes_xml);
      auto result = result_of(run_phases(builder, {{"hidden_content_enabled", true}}), key);
      EXPECT_TRUE(result);
      return result.value_or(CheckResult{});
    };

    // Two real notes beside the two separator notes.
    auto notes = notes_result(notes_part(kind, note(kind, "-1", "") + note(kind, "0", "") + note(kind, "1", "第一条注") +
                                                   note(kind, " 2 ", "第二条注")));
    EXPECT_EQ(notes.item, kind == "footnote" ? "脚注" : "尾注");
    // Notes -1 and 0 are dropped, and the three references in the body add nothing once real notes
    // are found: 2 findings, not 5.
    ASSERT_EQ(notes.structured_details.size(), 2u);
    EXPECT_EQ(notes.structured_details[0].anchor().object_id(), "1");
    // Blanks don't stop the id from being read as a number, but the anchor keeps it as it is
    // written in the part.
    EXPECT_EQ(notes.structured_details[1].anchor().object_id(), " 2 ");
    EXPECT_EQ(excerpts(notes), (std::vector<std::string>{"第一条注", "第二条注"}));
    EXPECT_EQ(notes.structured_details[0].anchor().kind(), kind);
    EXPECT_EQ(notes.structured_details[0].anchor().part_name(), part);

    // Separator notes known by their type, numbered 0 and 1 as some writers do: no note at all, so
    // the body references stand.
    const std::string typed = "<w:" + kind + " w:type=\"separator\" w:id=\"0\"><w:p>" +
                              run("<w:separator/>") + "</w:p></w:" + kind + "><w:" + kind +
                              " w:type=\"continuationSeparator\" w:id=\"1\"><w:p>" +
                              run("<w:continuationSeparator/>") + "</w:p></w:" + kind + ">";
    // Going by the number alone, id 1 would be a real note, as it is in the first call above. The
    // type has to win, which leaves no note and brings back the three references.
    auto separators_only = notes_result(notes_part(kind, typed));
    EXPECT_EQ(separators_only.structured_details.size(), 3u);
    for (const auto& finding : separators_only.structured_details) EXPECT_EQ(finding.anchor().kind(), "body");
    // Beside typed separators, one real note is enough to keep the references in the body out.
    auto after_typed = notes_result(notes_part(kind, typed + note(kind, "2", "真注")));
    EXPECT_EQ(excerpts(after_typed), (std::vector<std::string>{"真注"}));

    // An id that is no number: the one review finding, whatever was found before it.
    auto bad_id = notes_result(notes_part(kind, note(kind, "1", "注") + note(kind, "x1", "坏")));
    // Note 1 was readable, but its finding is given up: a list that stops halfway could pass for a
    // full one.
    ASSERT_EQ(bad_id.structured_details.size(), 1u);
    const auto& failure = bad_id.structured_details[0];
    EXPECT_EQ(failure.actual(), "扫描失败");
    EXPECT_EQ(failure.excerpt(), kind + "编号无法识别：x1");
    EXPECT_TRUE(failure.review_required());
    EXPECT_TRUE(failure.anchor().common());
    EXPECT_EQ(failure.anchor().part_name(), part);
    EXPECT_EQ(bad_id.status, "需人工确认");

    // A notes part that does not parse.
    auto broken = notes_result(std::string("<w:") + kind + "s><w:" + kind);
    ASSERT_EQ(broken.structured_details.size(), 1u);
    // Only the start of the message is compared, since what follows depends on the parser. A
    // search from the right limited to position 0 is a prefix test.
    EXPECT_EQ(broken.structured_details[0].excerpt().rfind(kind + " XML解析失败：", 0), 0u)
        << broken.structured_details[0].excerpt();

    // No notes part, or only separator notes: one finding per referencing run.
    for (const auto& notes_xml : {std::optional<std::string>{}, std::optional<std::string>{notes_part(kind, note(kind, "0", ""))}}) {
      // Both ways into the fallback must give the same findings: no part at all, and a part with
      // only note 0.
      auto references = notes_result(notes_xml);
      ASSERT_EQ(references.structured_details.size(), 3u);
      EXPECT_EQ(references.structured_details[0].anchor().paragraph_index(), 1);
      // The path names the run that holds the reference, here the second of its paragraph, after
      // the text run.
      EXPECT_EQ(references.structured_details[0].anchor().xml_path(), "/w:document/w:body/w:p[1]/w:r[2]");
      EXPECT_EQ(references.structured_details[2].anchor().xml_path(), "/w:document/w:body/w:p[2]/w:r[3]");
      EXPECT_EQ(references.structured_details[2].excerpt(), "");
    }
  }
}

// ---- Switches ---------------------------------------------------------------------------------

TEST(PropertyPhases, SwitchedOnResultsAreAppendedWhenNothingIsFound) {
  DocxBuilder builder;
  builder.body(p(run(t("干净的正文"))));
  // Switches accept words as well as booleans, so "是" turns a rule on. The symbol list has to be
  // given too, since the symbol rule yields no result without one.
  const json::Value all_on = {{"doc_properties_enabled", true}, {"comments_revisions_enabled", "是"},
                              {"special_symbol_enabled", true}, {"forbidden_symbols", "★"},
                              {"no_hyperlinks_enabled", true},  {"hidden_content_enabled", true}};
  auto results = run_phases(builder, all_on);
  EXPECT_EQ(rule_keys(results),
            (std::vector<std::string>{"doc_properties_enabled", "comments_revisions_enabled:comments",
                                      "comments_revisions_enabled:revisions", "special_symbol_enabled",
                                      "no_hyperlinks_enabled", "hidden_content_enabled:hidden",
                                      "hidden_content_enabled:deleted", "hidden_content_enabled:footnote",
                                      "hidden_content_enabled:endnote"}));
  // With one paragraph in the body and nothing found, each result reports one checked item.
  for (const auto& result : results) {
    EXPECT_EQ(result.status, "全部满足") << result.rule_key;
    EXPECT_EQ(result.checked_count, 1) << result.rule_key;
  }

  // Each switch is off in another form: "否", "false", 0, false and "no". The symbol list stays
  // filled, so its result can be missing only because of the switch.
  const json::Value all_off = {{"doc_properties_enabled", "否"}, {"comments_revisions_enabled", "false"},
                               {"special_symbol_enabled", 0},    {"forbidden_symbols", "★"},
                               {"no_hyperlinks_enabled", false}, {"hidden_content_enabled", "no"}};
  EXPECT_TRUE(run_phases(builder, all_off).empty());
}

// ---- Real files -------------------------------------------------------------------------------

std::string corpus_file(const std::string& name) {
  // Matches the file name together with its folder, so a file of the same name elsewhere in the
  // corpus isn't picked up. An empty string means that it wasn't found.
  for (const auto& file : testing::corpus_files())
    if (file.filename() == name && file.parent_path().filename() == "mat2") return file.string();
  return "";
}

// Runs the rules over files that weren't built here, to check that the behaviour shown on small
// packages also holds for real documents.
TEST(PropertyPhasesCorpus, ReportWhatTheFilesHold) {
  const json::Value all_on = {{"doc_properties_enabled", true}, {"comments_revisions_enabled", true},
                              {"special_symbol_enabled", true}, {"forbidden_symbols", "★"},
                              {"no_hyperlinks_enabled", true},  {"hidden_content_enabled", true}};
  // A missing file is recorded as a failure by name and gives no results, so it can't pass
  // unnoticed as a document without findings.
  auto phases_of = [&](const std::string& name) {
    const std::string path = corpus_file(name);
    if (path.empty()) ADD_FAILURE() << "corpus file missing: " << name;
    return path.empty() ? std::vector<CheckResult>{} : run_phases(path, all_on);
  };

  auto comment = phases_of("comment.docx");
  auto comments = result_of(comment, "comments_revisions_enabled:comments");
  ASSERT_TRUE(comments);
  ASSERT_EQ(comments->structured_details.size(), 1u);
  EXPECT_EQ(comments->structured_details[0].excerpt(), "This is a document.");
  EXPECT_EQ(comments->structured_details[0].anchor().text_start(), 0);
  // The comment covers the whole sentence of 19 characters from offset 0, and the end is
  // exclusive.
  EXPECT_EQ(comments->structured_details[0].anchor().text_end(), 19);
  EXPECT_EQ(result_of(comment, "comments_revisions_enabled:revisions")->status, "全部满足");
  // Author and last modified by hold the same name: equal findings are kept once.
  EXPECT_EQ(result_of(comment, "doc_properties_enabled")->structured_details.size(), 1u);

  auto revision = phases_of("revision.docx");
  auto revisions = result_of(revision, "comments_revisions_enabled:revisions");
  ASSERT_TRUE(revisions);
  // Eight changes in document order, insertions and deletions mixed. A change that is only a blank
  // is kept, so an excerpt needs some character but not a visible one. The third is the sole
  // deletion, and the next check finds the same text under the hidden content rule.
  EXPECT_EQ(excerpts(*revisions),
            (std::vector<std::string>{"This is a ", "modified text. You should only see this one and nothing else.",
                                      "I'm a text document : please love me.", "This is an other ", "text", " ",
                                      "that", " we should keep."}));
  EXPECT_EQ(excerpts(*result_of(revision, "hidden_content_enabled:deleted")),
            std::vector<std::string>{"I'm a text document : please love me."});
  EXPECT_EQ(result_of(revision, "comments_revisions_enabled:comments")->status, "全部满足");

  // As with the built package, moves alone end in one finding without a paragraph.
  auto moved = result_of(phases_of("revision_move.docx"), "comments_revisions_enabled:revisions");
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->structured_details.size(), 1u);
  EXPECT_EQ(moved->structured_details[0].anchor().paragraph_index(), std::nullopt);

  auto dirty = phases_of("dirty.docx");
  EXPECT_EQ(result_of(dirty, "doc_properties_enabled")->structured_details.size(), 2u);
  // Leaves out the rules this test makes no statement about for this file, such as endnotes and
  // special symbols.
  for (const auto& key : {"comments_revisions_enabled:comments", "comments_revisions_enabled:revisions",
                          "no_hyperlinks_enabled", "hidden_content_enabled:hidden", "hidden_content_enabled:footnote"})
    EXPECT_EQ(result_of(dirty, key)->status, "全部满足") << key;
}

}  // namespace
}  // namespace tessaly::word_checker
