/*
 * Tests the word_utils scanners by running them on small .docx archives written to a temporary
 * directory and comparing the complete result, order included. Small string helpers build XML
 * fragments, part wrappers join them into parts, and the write functions or DocxBuilder turn the
 * parts into a file whose path goes to a scanner. Most tests are tables of cases run in a loop,
 * with SCOPED_TRACE naming the failing case. Damaged archives, plain text files and missing paths
 * check what a scanner returns when reading fails. The last test runs the scanners over a corpus
 * of real documents and is skipped when there is none.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/docx/package.h"
#include "engine/reading/word_utils_scan.h"
#include "support/docx_builder.h"

namespace tessaly::word_utils {
// Readable failure messages for picture records.
void PrintTo(const ImageEvidence& record, std::ostream* out) {
  *out << "{" << record.package_part << ", " << record.source_part << "}";
}
}  // namespace tessaly::word_utils

namespace tessaly {
namespace {

using testing::DocxBuilder;
using testing::OOXML_NAMESPACES;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Texts = std::vector<std::string>;

// Ends in a line break, so the root element starts on the second line. A part written without this
// prefix has no declaration at all, as in the hand-written footer3 case.
const std::string XML_DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Puts the namespace declarations on the root, which lets fragments use prefixes such as w:, wps:
// or v: without declaring them. `inner` is inserted as it stands: markup characters in it must
// already be escaped, and an unbalanced fragment makes the whole part fail to parse.
std::string root_part(const std::string& tag, const std::string& inner) {
  return XML_DECL + "<" + tag + " " + OOXML_NAMESPACES + ">" + inner + "</" + tag + ">";
}
std::string document(const std::string& body) { return testing::wrap_document(body); }
std::string header(const std::string& inner) { return root_part("w:hdr", inner); }
std::string footer(const std::string& inner) { return root_part("w:ftr", inner); }

// Runs of a complex field: begin, instruction, separate, result text, end.
std::string field(const std::string& instruction, const std::string& result = "1") {
  // The result text defaults to "1", which is where the 1 in the expected excerpts comes from:
  // excerpts are taken from the w:t runs, so the instruction text never shows up in them.
  // Instruction and result go in unescaped.
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
         "<w:r><w:instrText xml:space=\"preserve\">" + instruction + "</w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
         "<w:r><w:t>" + result + "</w:t></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}
// xml:space="preserve" marks leading and trailing blanks as significant, so the cases about
// collapsing blanks really hand them to the scanner.
std::string run(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
std::string p(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }

// A DrawingML text box anchored in a run.
std::string drawing_textbox(const std::string& paragraphs) {
  // The paragraphs end up nested inside the paragraph that holds the anchoring run. In document
  // order the outer w:p comes first and the inner one second, which is why a single text box gives
  // paragraph numbers 1 and 2.
  return "<w:drawing><wp:anchor><wp:docPr id=\"5\" name=\"Text Box 5\"/><a:graphic><a:graphicData>"
         "<wps:wsp><wps:txbx><w:txbxContent>" + paragraphs +
         "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>";
}
// The same text box with its VML fallback copy.
std::string alternate_textbox(const std::string& paragraphs) {
  // `paragraphs` is written twice, so one inner paragraph becomes two w:p elements. Together with
  // the anchoring paragraph that makes three, and the text of the outer one holds both copies: "1
  // 1" for a single PAGE field.
  return "<mc:AlternateContent><mc:Choice Requires=\"wps\">" + drawing_textbox(paragraphs) +
         "</mc:Choice><mc:Fallback><w:pict><v:shape id=\"s1\"><v:textbox><w:txbxContent>" + paragraphs +
         "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent>";
}

// Builds one row with one paragraph per cell. With a count of 3 the table takes paragraph numbers
// 1 to 3, so a paragraph placed right after it is number 4.
std::string table_of_paragraphs(int count) {
  std::string cells;
  for (int i = 0; i < count; ++i) cells += "<w:tc>" + p(run("格" + std::to_string(i + 1))) + "</w:tc>";
  return "<w:tbl><w:tr>" + cells + "</w:tr></w:tbl>";
}

// A package whose entries are exactly `entries`, in this order (stored, so tests can damage one).
std::filesystem::path write_zip(const testing::TempDir& dir, const Entries& entries, const std::string& name = "t.docx") {
  // The order of `entries` becomes the archive order, and several scanners are expected to report
  // in that order. Two archives in the same directory need different names, or the second replaces
  // the first.
  testing::write_file(dir / name, testing::make_zip(entries, false));
  return dir / name;
}

// A stored package in which the data of the entry holding `marker` is changed after its CRC was
// written, so reading that entry fails.
std::filesystem::path write_damaged_zip(const testing::TempDir& dir, const Entries& entries, const std::string& marker) {
  // The entries must be stored uncompressed, otherwise the marker would not appear literally in
  // the archive bytes.
  std::string bytes = testing::make_zip(entries, false);
  // Finds the first occurrence in the whole archive, so the marker must not appear in an entry
  // name or in an earlier entry.
  auto at = bytes.find(marker);
  EXPECT_NE(at, std::string::npos);
  // Flips one bit of the marker's first byte: 'D' (0x44) becomes 'd' (0x64). Length and offsets
  // stay the same and the XML remains well-formed, so the checksum is the only thing that no
  // longer fits.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  testing::write_file(dir / "damaged.docx", bytes);
  return dir / "damaged.docx";
}

// Uses a different file name from write_damaged_zip, so a test can keep both files in one
// directory.
std::filesystem::path write_not_a_zip(const testing::TempDir& dir) {
  testing::write_file(dir / "plain.docx", "this is not a zip archive");
  return dir / "plain.docx";
}

// ---- page-number fields ----------------------------------------------------------------------

TEST(PageFieldIssues, FindsFieldParagraphsNumberedOverTheWholePart) {
  // The field word must stand alone. "=PAGE-1" counts because "-" ends the word, while "PAGE页"
  // does not because a Chinese character continues it. Within one instruction NUMPAGES is named
  // before PAGE whatever their order, but across separate fields the labels keep the order in
  // which they are met, so PAGE, NUMPAGES, PAGE gives "PAGE/NUMPAGES".
  struct Case {
    const char* what;
    // These entries are the whole archive; nothing is added to them. A case with only a footer
    // therefore also shows that the scan does not need word/document.xml.
    Entries parts;
    // Counts texts over all parts together. With limit 2, one body paragraph and two footer
    // paragraphs, the body gives one text, the footer gives one more, and the second footer
    // paragraph is left out.
    std::size_t limit;
    // Text from separate runs is joined with a blank, so 第, 1 and 页 become "第 1 页". The excerpt
    // limit is in characters, not bytes: the long case has 33 Chinese characters and keeps 30,
    // which are 90 bytes in UTF-8. Paragraph numbers start again at 1 in each part, and the label
    // does not show which header or footer it was. Texts from a part searched as plain text have
    // neither a paragraph number nor an excerpt.
    Texts expected;
  } cases[] = {
      {"a footer paragraph anchoring a text box with a PAGE field: the anchor and the inner paragraph",
       {{"word/footer1.xml", footer(p("<w:r>" + drawing_textbox(p(run("第") + field(" PAGE ") + run("页"))) + "</w:r>"))}},
       80,
       {"页脚第1段 页码字段：PAGE | 摘录：第 1 页", "页脚第2段 页码字段：PAGE | 摘录：第 1 页"}},
      {"the same text box stored twice (drawing and fallback copy) gives a third paragraph",
       {{"word/footer1.xml", footer(p("<w:r>" + alternate_textbox(p(field("PAGE"))) + "</w:r>"))}},
       80,
       {"页脚第1段 页码字段：PAGE | 摘录：1 1", "页脚第2段 页码字段：PAGE | 摘录：1",
        "页脚第3段 页码字段：PAGE | 摘录：1"}},
      {"paragraphs of a leading table are counted",
       {{"word/document.xml", document(table_of_paragraphs(3) + p(field("PAGE")))}},
       80,
       {"正文第4段 页码字段：PAGE | 摘录：1"}},
      {"PAGEREF, SECTIONPAGES and PAGE glued to a Chinese character are no page fields; lower case is",
       {{"word/document.xml", document(p(field("PAGEREF _Toc1 \\h")) + p(field("SECTIONPAGES")) +
                                       p(field("PAGE页")) + p(field(" page \\* MERGEFORMAT ")) +
                                       p(field("=PAGE-1")))}},
       80,
       {"正文第4段 页码字段：PAGE | 摘录：1", "正文第5段 页码字段：PAGE | 摘录：1"}},
      {"labels in the order met, each once; one instruction with both words is NUMPAGES/PAGE",
       {{"word/header1.xml",
         header(p(field("PAGE") + run("/") + field("NUMPAGES", "9") + field("PAGE")) +
                p(field("IF { PAGE } = { NUMPAGES } \"末页\"")) +
                p("<w:fldSimple w:instr=\" NUMPAGES \\* Arabic \">" + run("3") + "</w:fldSimple>"))}},
       80,
       {"页眉第1段 页码字段：PAGE/NUMPAGES | 摘录：1 / 9 1", "页眉第2段 页码字段：NUMPAGES/PAGE | 摘录：1",
        "页眉第3段 页码字段：NUMPAGES | 摘录：3"}},
      {"the excerpt is collapsed and cut to 30 characters; a paragraph without text has none",
       {{"word/document.xml",
         document(p(run("  第一章\t 总体   说明  ") + "<w:r><w:instrText>PAGE</w:instrText></w:r>") +
                  p(run("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三") +
                    "<w:r><w:instrText>PAGE</w:instrText></w:r>") +
                  p("<w:r><w:instrText>PAGE</w:instrText></w:r>"))}},
       80,
       {"正文第1段 页码字段：PAGE | 摘录：第一章 总体 说明",
        "正文第2段 页码字段：PAGE | 摘录：一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
        "正文第3段 页码字段：PAGE"}},
      {"part labels, in archive order; parts outside the set are not read",
       {{"word/comments.xml", root_part("w:comments", "<w:comment w:id=\"0\">" + p(field("PAGE")) + "</w:comment>")},
        {"word/header.xml", header(p(field("PAGE")))},
        {"word/glossary/document.xml", document(p(field("PAGE")))},
        {"word/footnotes.xml", root_part("w:footnotes", "<w:footnote w:id=\"1\">" + p(field("PAGE")) + "</w:footnote>")},
        {"word/header12.xml", header(p(field("NUMPAGES")))},
        {"word/endnotes.xml", root_part("w:endnotes", "<w:endnote w:id=\"1\">" + p(field("PAGE")) + "</w:endnote>")},
        {"word/document.xml", document(p(field("PAGE")))}},
       80,
       {"批注第1段 页码字段：PAGE | 摘录：1", "脚注第1段 页码字段：PAGE | 摘录：1",
        "页眉第1段 页码字段：NUMPAGES | 摘录：1", "尾注第1段 页码字段：PAGE | 摘录：1",
        "正文第1段 页码字段：PAGE | 摘录：1"}},
      {"a field in another namespace's t and instrText elements still counts by local name",
       {{"word/document.xml",
         document(p("<w:r><x:instrText xmlns:x=\"urn:other\">PAGE</x:instrText><x:t xmlns:x=\"urn:other\">页</x:t></w:r>"))}},
       80,
       {"正文第1段 页码字段：PAGE | 摘录：页"}},
      {"a header that does not parse is searched as text: no paragraph number",
       {{"word/header2.xml",
         XML_DECL + "<w:hdr " + OOXML_NAMESPACES + "><w:p><w:r><w:instrText xml:space=\"preserve\">\n PAGE \n"
                    "</w:instrText></w:r><w:r><w:instrText>PAGEREF x</w:instrText></w:r>"
                    "<w:fldSimple w:instr=\"NUMPAGES\"/></w:p><w:p><unclosed></w:hdr>"}},
       80,
       {"页眉 页码字段：PAGE", "页眉 页码字段：NUMPAGES"}},
      {"the text search ignores letter case and removes markup inside an instruction",
       {{"word/footer3.xml",
         "<w:ftr><w:p><W:INSTRTEXT>NUM<w:x/>PAGES</W:INSTRTEXT><w:instrText/> PAGE </w:p>"}},
       80,
       {"页脚 页码字段：NUMPAGES"}},
      {"limit 1 stops after the first text",
       {{"word/document.xml", document(p(field("PAGE")) + p(field("NUMPAGES")))},
        {"word/footer1.xml", footer(p(field("PAGE")))}},
       1,
       {"正文第1段 页码字段：PAGE | 摘录：1"}},
      {"the limit holds across parts",
       {{"word/document.xml", document(p(field("PAGE")))},
        {"word/footer1.xml", footer(p(field("PAGE")) + p(field("PAGE")))}},
       2,
       {"正文第1段 页码字段：PAGE | 摘录：1", "页脚第1段 页码字段：PAGE | 摘录：1"}},
      {"limit 0 gives nothing", {{"word/document.xml", document(p(field("PAGE")))}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Created inside the loop because write_zip uses the same file name for all cases; a fresh
    // directory keeps them apart.
    testing::TempDir dir;
    const auto path = write_zip(dir, c.parts);
    auto result = word_utils::find_page_field_issues(path, c.limit);
    EXPECT_EQ(result.texts, c.expected);
    // The count is the number of texts returned, not the number of matches in the document. With
    // limit 1 and three matching paragraphs it must be 1.
    EXPECT_EQ(result.count, c.expected.size());
    // An open package gives the same texts from its parsed trees (a part that does not parse is
    // still searched as text).
    const auto package = docx::Package::open(path);
    EXPECT_EQ(word_utils::find_page_field_issues(*package, c.limit).texts, c.expected);
  }
}

// The result is all or nothing: a failure in one part also discards what earlier parts gave.
TEST(PageFieldIssues, AnUnreadableArchiveGivesNothing) {
  testing::TempDir dir;
  // The body comes first, is intact and holds a PAGE field. A scanner that kept its partial result
  // would return one text here, so the expected zero shows that the result is dropped.
  auto damaged = write_damaged_zip(dir,
                                   {{"word/document.xml", document(p(field("PAGE")))},
                                    {"word/footer1.xml", footer(p(field("PAGE")) + p(run("DAMAGE-HERE")))}},
                                   "DAMAGE-HERE");
  // missing.docx is never written, so this covers three different failures: an entry that cannot
  // be read, a file that is no archive, and no file at all.
  for (const auto& path : {damaged, write_not_a_zip(dir), dir / "missing.docx"}) {
    auto result = word_utils::find_page_field_issues(path);
    EXPECT_EQ(result.count, 0u) << path;
    EXPECT_TRUE(result.texts.empty()) << path;
  }
  // An open package whose footer cannot be read gives nothing either, not the texts before it.
  const auto package = docx::Package::open(damaged);
  EXPECT_EQ(word_utils::find_page_field_issues(*package).count, 0u);
}

// ---- document properties ---------------------------------------------------------------------

std::string custom_properties(const std::vector<std::pair<std::string, std::string>>& properties) {
  // Names and values are inserted unescaped, so they must not contain "<" or "&", and a name must
  // not contain a double quote. Repeated names are kept as separate properties, which the table of
  // the next test relies on.
  std::string inner;
  int pid = 2;
  for (const auto& [name, value] : properties) {
    inner += "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"" + std::to_string(pid++) +
             "\" name=\"" + name + "\"><vt:lpwstr>" + value + "</vt:lpwstr></property>";
  }
  return XML_DECL +
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" + inner +
         "</Properties>";
}

// A property is listed when a keyword stands in its name or value and the value says something.
// Several pairs of cases mark the exact borders of that second condition: "12.50" is dropped but
// "12." is listed, 12 hexadecimal digits are dropped but 11 are listed, and 81 letters are dropped
// but 80 are listed. Changing a threshold by one breaks one case of its pair.
TEST(DocPropertyIssues, ListsIdentifyingCustomPropertiesWithMeaningfulValues) {
  struct Case {
    std::string name, value;
    // Holds the complete text expected for this property, or nullopt when it must not be listed.
    std::optional<std::string> listed;
  } cases[] = {
      {"投标单位", "某某建设有限公司", "自定义属性=投标单位：某某建设有限公司"},
      {"投标单位", "12345", std::nullopt},
      {"项目编号", "12.50", std::nullopt},
      {"项目编号", "１２３", std::nullopt},                 // full-width digits are digits too
      {"项目编号", "12.", "自定义属性=项目编号：12."},  // not a plain decimal number
      {"模板", "{4A3F-11D0-9C6E}", std::nullopt},
      {"标题", "TRUE", std::nullopt},
      {"标题", "Normal", std::nullopt},
      {"标题", "Default  Paragraph Font", std::nullopt},  // collapsed before the test
      {"标题", "Normal 2", "自定义属性=标题：Normal 2"},
      {"模板", "0123456789ab", std::nullopt},            // twelve hexadecimal digits
      {"模板", "0123456789a", "自定义属性=模板：0123456789a"},
      {"模板", "a1b2-c3d4/e5f6_77", std::nullopt},
      {"模板", std::string(81, 'Z'), std::nullopt},      // an encoded blob
      {"模板", std::string(80, 'Z'), "自定义属性=模板：" + std::string(80, 'Z')},
      {"Owner", "某某公司", "自定义属性=Owner：某某公司"},  // the keyword may stand in the value
      {"Owner", "张三", std::nullopt},                           // no keyword anywhere
      {"  项目名称  ", "  城市\t 更新   工程 ", "自定义属性=项目名称：城市 更新 工程"},
      {"  ", "某某公司", std::nullopt},
      {"作者", "   ", std::nullopt},
      // A template service's save record: base64 of JSON; what names its user is listed, at any
      // depth, whatever the property's name.
      {"KSOTemplateDocerSaveRecord", "eyJzaGFwZUlkcyI6Il94MDAwMF9pMTAyNSIsInVzZXJJZCI6IjEyMzQ1Njc4OSIsImluZm8iOnsibmlja25hbWUiOiLlvKDkuIkiLCJkb2NJZCI6ImFiYyJ9fQ==",
       "自定义属性=KSOTemplateDocerSaveRecord：userId=123456789，nickname=张三"},
      {"KSOTemplateDocerSaveRecord", "eyJzaGFwZUlkcyI6Il94MDAwMF9pMTAyNSIsInRlbXBsYXRlSWQiOjQyfQ==", std::nullopt},
  };
  // All cases go into a single custom.xml instead of one file per case. The 22 properties must
  // give exactly 8 texts in the order of the table, so the one comparison at the end checks
  // selection, order and the handling of repeated names together.
  std::vector<std::pair<std::string, std::string>> properties;
  Texts expected;
  for (const auto& c : cases) {
    properties.emplace_back(c.name, c.value);
    if (c.listed) expected.push_back(*c.listed);
  }
  testing::TempDir dir;
  auto path = DocxBuilder().part("docProps/custom.xml", custom_properties(properties)).write(dir / "p.docx");
  EXPECT_EQ(word_utils::find_doc_property_issues(path), expected);
}

// Custom properties under another name are found through the package's relationship.
TEST(DocPropertyIssues, ReadsTheCustomPropertiesTheRelationshipNames) {
  testing::TempDir dir;
  const std::string property =
      "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"投标单位\">"
      "<vt:lpwstr>某某建设有限公司</vt:lpwstr></property>";
  const auto path = testing::odd_names_package(testing::paragraph("正文"), "", "", "", property).write(dir / "odd.docx");
  EXPECT_EQ(word_utils::find_doc_property_issues(path), Texts{"自定义属性=投标单位：某某建设有限公司"});
}

// The property sits inside an extra group element and its name attribute has a prefix, so it is
// found by local name at any depth. The vt:vector around the values holds only a blank as its own
// text and is passed over; the first vt:lpwstr gives 甲公司, and the second one is not added.
TEST(DocPropertyIssues, ValueIsTheFirstElementWithOwnTextAtAnyDepth) {
  const std::string custom =
      XML_DECL +
      "<op:Properties xmlns:op=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><group>"
      "<op:property op:name=\"单位\"><vt:vector> <vt:lpwstr>甲公司</vt:lpwstr><vt:lpwstr>乙公司</vt:lpwstr>"
      "</vt:vector></op:property></group>"
      "<op:property name=\"备注\">直接文字</op:property>"
      "</op:Properties>";
  testing::TempDir dir;
  auto path = DocxBuilder().part("docProps/custom.xml", custom).write(dir / "p.docx");
  // The property's own text does not count; the value comes from an element within it.
  EXPECT_EQ(word_utils::find_doc_property_issues(path), (Texts{"自定义属性=单位：甲公司"}));
}

// The thumbnail text and the property texts share one list and one limit. A custom.xml that cannot
// be parsed replaces the whole list with the failure text, even at limit 1 where the thumbnail
// alone would fill it, so the file has to be parsed before the limit can end the scan.
TEST(DocPropertyIssues, ThumbnailFailuresAndLimit) {
  // Three properties that are all listed when there is no limit. With the thumbnail that makes
  // four possible texts, of which a limit of 2 keeps the thumbnail and the first property.
  const std::string good = custom_properties({{"公司", "甲公司"}, {"姓名", "李四"}, {"标段", "第二标段"}});
  struct Case {
    const char* what;
    Entries extra;
    // nullopt means no limit, which is different from a limit of 0.
    std::optional<std::size_t> limit;
    Texts expected;
  } cases[] = {
      {"a thumbnail alone", {{"docProps/thumbnail.jpeg", "\xFF\xD8\xFF"}}, std::nullopt, {"存在文档缩略图"}},
      {"the thumbnail comes first",
       {{"docProps/custom.xml", good}, {"docProps/thumbnail.emf", "x"}},
       std::nullopt,
       {"存在文档缩略图", "自定义属性=公司：甲公司", "自定义属性=姓名：李四", "自定义属性=标段：第二标段"}},
      {"a limit counts the thumbnail",
       {{"docProps/custom.xml", good}, {"docProps/thumbnail.emf", "x"}},
       2,
       {"存在文档缩略图", "自定义属性=公司：甲公司"}},
      {"custom.xml that does not parse drops the thumbnail text",
       {{"docProps/thumbnail.jpeg", "x"}, {"docProps/custom.xml", "<Properties><property name=\"公司\">"}},
       std::nullopt,
       {"文档属性读取失败"}},
      {"custom.xml that does not parse counts even when the thumbnail fills the limit",
       {{"docProps/thumbnail.jpeg", "x"}, {"docProps/custom.xml", "<Properties>"}},
       1,
       {"文档属性读取失败"}},
      {"custom.xml with a DOCTYPE is refused like one that does not parse",
       {{"docProps/custom.xml", "<!DOCTYPE x [<!ENTITY e \"甲公司\">]><Properties><property name=\"公司\">"
                                "<v>&e;</v></property></Properties>"}},
       std::nullopt,
       {"文档属性读取失败"}},
      {"thumbnail names are matched by prefix only", {{"docProps/thumbnails/x.png", "x"}, {"word/thumbnail.png", "x"}},
       std::nullopt, {"存在文档缩略图"}},
      {"nothing to report", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    // The body entry gives this scan nothing to report, and it keeps the archive from being empty
    // in the case without extra entries.
    Entries entries = {{"word/document.xml", document("")}};
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(word_utils::find_doc_property_issues(write_zip(dir, entries), c.limit), c.expected);
  }
}

TEST(DocPropertyIssues, AnUnreadableArchiveGivesTheFailureText) {
  testing::TempDir dir;
  // The marker is a property value, so the XML still parses after the change. The failure text
  // must therefore come from the failed read and not from a parse error.
  auto damaged = write_damaged_zip(
      dir, {{"word/document.xml", document("")}, {"docProps/custom.xml", custom_properties({{"公司", "DAMAGE-HERE"}})}},
      "DAMAGE-HERE");
  // Unlike the page field scan, which returns nothing on failure, this one returns a single
  // failure text, so a caller can tell "could not be read" from "nothing found".
  for (const auto& path : {damaged, write_not_a_zip(dir), dir / "missing.docx"})
    EXPECT_EQ(word_utils::find_doc_property_issues(path), Texts{std::string(word_utils::DOC_PROPERTY_SCAN_FAILURE)})
        << path;
}

// ---- external relationship targets -----------------------------------------------------------

std::string relationships(const std::string& inner) {
  // `inner` is not checked or escaped. One case passes a Relationship tag that is never closed, to
  // make the entry fail to parse.
  return XML_DECL + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         inner + "</Relationships>";
}
// Has no TargetMode and is not a hyperlink, so a parsed scan must leave it out. It appears only
// when the entry is searched as text.
const std::string STYLES_REL =
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>";
// The "&amp;" in the target shows which way the entry was read: a parsed scan reports "&", while
// the text search reports "&amp;" as written.
const std::string HYPERLINK_REL =
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
    "Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\"/>";

// In a parsed entry a target is listed when the relationship type is a hyperlink or TargetMode is
// External, both without regard to letter case, and the target is not empty. "#_Toc1" is thus
// listed although it has no TargetMode. The text search looks at neither type nor mode, so
// styles.xml appears there as well, and it also accepts single quotes and an unclosed tag.
TEST(ExternalRelationshipTargets, ListsHyperlinksAndExternalTargets) {
  const std::string rels_name = "word/_rels/document.xml.rels";
  struct Case {
    const char* what;
    Entries parts;
    std::size_t limit;
    // Each text starts with the full entry name, so the same target found through two relationship
    // entries gives two texts.
    Texts expected;
  } cases[] = {
      {"an internal styles relationship is not listed, the hyperlink is",
       {{rels_name, relationships(STYLES_REL + HYPERLINK_REL)}},
       80,
       {rels_name + " 外部链接目标：https://example.com/a?b=1&c=2"}},
      {"the same entry in a form that does not parse lists every target as written",
       {{rels_name, relationships(STYLES_REL + HYPERLINK_REL + "<Relationship Target='x.png'")}},
       80,
       {rels_name + " 外部链接目标：styles.xml", rels_name + " 外部链接目标：https://example.com/a?b=1&amp;c=2",
        rels_name + " 外部链接目标：x.png"}},
      {"an external non-hyperlink target counts, a hyperlink type in any letter case counts, an empty target not",
       {{rels_name,
         relationships("<Relationship Id=\"a\" Type=\"http://x/image\" Target=\"file:///C:/logo.png\" TargetMode=\"EXTERNAL\"/>"
                       "<Relationship Id=\"b\" Type=\"http://x/HyperLink\" Target=\"#_Toc1\"/>"
                       "<Relationship Id=\"c\" Type=\"http://x/hyperlink\" Target=\"\" TargetMode=\"External\"/>"
                       "<Relationship Id=\"d\" Type=\"http://x/image\" Target=\"media/image1.png\" TargetMode=\"Internal\"/>")}},
       80,
       {rels_name + " 外部链接目标：file:///C:/logo.png", rels_name + " 外部链接目标：#_Toc1"}},
      {"every entry under word/_rels/ in archive order; other relationship entries are not read",
       {{"_rels/.rels", relationships(HYPERLINK_REL)},
        {"word/_rels/header1.xml.rels", relationships(HYPERLINK_REL)},
        {"word/glossary/_rels/document.xml.rels", relationships(HYPERLINK_REL)},
        {rels_name, relationships(HYPERLINK_REL)}},
       80,
       {"word/_rels/header1.xml.rels 外部链接目标：https://example.com/a?b=1&c=2",
        rels_name + " 外部链接目标：https://example.com/a?b=1&c=2"}},
      {"the limit stops the scan",
       {{"word/_rels/header1.xml.rels", relationships(HYPERLINK_REL)}, {rels_name, relationships(HYPERLINK_REL)}},
       1,
       {"word/_rels/header1.xml.rels 外部链接目标：https://example.com/a?b=1&c=2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    // None of the cases lists word/document.xml itself, so adding it here cannot create a
    // duplicate entry.
    Entries entries = {{"word/document.xml", document("")}};
    entries.insert(entries.end(), c.parts.begin(), c.parts.end());
    EXPECT_EQ(word_utils::find_external_relationship_targets(write_zip(dir, entries), c.limit), c.expected);
  }
}

TEST(ExternalRelationshipTargets, AnUnreadableArchiveGivesNothing) {
  testing::TempDir dir;
  // The first entry is intact and has a hyperlink, so an empty result shows that targets already
  // found are dropped. The marker sits in an XML comment, which leaves the relationships
  // themselves untouched.
  auto damaged = write_damaged_zip(dir,
                                   {{"word/_rels/document.xml.rels", relationships(HYPERLINK_REL)},
                                    {"word/_rels/footer1.xml.rels", relationships(HYPERLINK_REL + "<!--DAMAGE-HERE-->")}},
                                   "DAMAGE-HERE");
  for (const auto& path : {damaged, write_not_a_zip(dir)})
    EXPECT_TRUE(word_utils::find_external_relationship_targets(path).empty()) << path;
}

// ---- picture evidence ------------------------------------------------------------------------

std::string blip(const std::string& id) {
  // A DrawingML picture names its image through r:embed. The id has a meaning only in the
  // relationships of the part that holds the run, so a test must add a relationship with the same
  // id to that part.
  return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture\"/><a:graphic><a:graphicData><pic:pic>"
         "<pic:blipFill><a:blip r:embed=\"" + id + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
         "</wp:inline></w:drawing></w:r>";
}
// The older VML form, which refers to its image through r:id on v:imagedata. The scan has to
// follow both forms.
std::string vml_image(const std::string& id) {
  return "<w:r><w:pict><v:shape id=\"s\"><v:imagedata r:id=\"" + id + "\" o:title=\"\"/></v:shape></w:pict></w:r>";
}
// A plain C string, so joining it to a literal with + needs a std::string on one side, as in the
// test of parts that do not parse.
const char* const IMAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// A media entry is reported once, with one source part. The header is stored before the body and
// uses image 1 too, yet the body is expected as its source, so the body is searched before the
// headers whatever the archive order.
TEST(PictureEvidence, ListsEachMediaEntryOnceForTheFirstPartThatUsesIt) {
  using PictureEvidence = word_utils::ImageEvidence;
  testing::TempDir dir;
  // Image 1 is used three times from the body and once from a header that is stored first.
  DocxBuilder builder;
  // The target "./media/../media/image2.jpeg" is relative to word/, the folder of the source part,
  // and must be reduced to word/media/image2.jpeg before it can match an archive entry. The VML
  // run is the only use of image 2.
  builder.related("rIdH", "header", "word/header1.xml", header(p(blip("h1"))))
      .relationship("word/header1.xml", "h1", IMAGE, "media/image1.png")
      .remove("word/document.xml")  // stored again below, after the header
      .body(p(blip("rIdImg1") + blip("rIdImg1")) + p(vml_image("rIdImg1") + vml_image("rIdImg2")))
      .relationship("word/document.xml", "rIdImg1", IMAGE, "media/image1.png")
      .relationship("word/document.xml", "rIdImg2", IMAGE, "./media/../media/image2.jpeg")
      .raw("word/media/image1.png", "png")
      .raw("word/media/image2.jpeg", "jpeg");
  auto path = builder.write(dir / "pictures.docx");
  EXPECT_EQ(word_utils::find_picture_evidence(path),
            (std::vector<PictureEvidence>{{"word/media/image1.png", "word/document.xml"},
                                          {"word/media/image2.jpeg", "word/document.xml"}}));
  // The limit counts distinct images, not uses: image 1 is met several times but fills only one
  // place.
  EXPECT_EQ(word_utils::find_picture_evidence(path, 1),
            (std::vector<PictureEvidence>{{"word/media/image1.png", "word/document.xml"}}));
}

// The body always refers to rIdPic and the archive always holds word/media/image1.png, so only the
// relationship decides the outcome. A leading "/" makes a target start at the package root, while
// "../media/image1.png" leaves word/ and gives media/image1.png, which does not count.
TEST(PictureEvidence, RelationshipsThatDoNotNameAPackagedImageAreSkipped) {
  using PictureEvidence = word_utils::ImageEvidence;
  struct Case {
    const char* what;
    std::string type, target;
    bool external;
    std::vector<PictureEvidence> expected;
  } cases[] = {
      {"an internal image", IMAGE, "media/image1.png", false, {{"word/media/image1.png", "word/document.xml"}}},
      {"a package-absolute target", IMAGE, "/word/media/image1.png", false,
       {{"word/media/image1.png", "word/document.xml"}}},
      {"an image linked from outside", IMAGE, "file:///C:/image1.png", true, {}},
      {"a target outside word/media", IMAGE, "../media/image1.png", false, {}},
      {"a media entry that is not in the archive", IMAGE, "media/missing.png", false, {}},
      {"not an image relationship", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject",
       "media/image1.png", false, {}},
      {"an image type spelled with another case", "http://x/relationships/Image", "media/image1.png", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    auto path = DocxBuilder()
                    .body(p(blip("rIdPic")))
                    .relationship("word/document.xml", "rIdPic", c.type, c.target, c.external)
                    .raw("word/media/image1.png", "png")
                    .write(dir / "p.docx");
    EXPECT_EQ(word_utils::find_picture_evidence(path), c.expected);
  }
}

// A part is passed over when either its own XML or its relationship entry cannot be parsed, and
// the scan goes on with the next part.
TEST(PictureEvidence, PartsThatDoNotParseArePassedOver) {
  using PictureEvidence = word_utils::ImageEvidence;
  testing::TempDir dir;
  // The three parts all use the id "i", so one relationship text serves for all of them.
  const std::string good_rels = relationships(std::string("<Relationship Id=\"i\" Type=\"") + IMAGE +
                                              "\" Target=\"media/image1.png\"/>");
  // The body is cut after 200 bytes, and the footer's relationships lose their last five
  // characters, "hips>", so the closing tag is incomplete. Only the header has both halves intact,
  // and it must therefore be named as the source although it is stored last of the three.
  Entries entries = {
      {"word/document.xml", document(p(blip("i"))).substr(0, 200)},  // cut short
      {"word/_rels/document.xml.rels", good_rels},
      {"word/footer1.xml", footer(p(blip("i")))},
      {"word/_rels/footer1.xml.rels", good_rels.substr(0, good_rels.size() - 5)},  // cut short
      {"word/header1.xml", header(p(blip("i")))},
      {"word/_rels/header1.xml.rels", good_rels},
      {"word/media/image1.png", "png"},
  };
  EXPECT_EQ(word_utils::find_picture_evidence(write_zip(dir, entries)),
            (std::vector<PictureEvidence>{{"word/media/image1.png", "word/header1.xml"}}));
  // The relationships and the image are readable here, but the only part that uses the image fails
  // its checksum, so there is nothing to report.
  auto damaged = write_damaged_zip(dir,
                                   {{"word/document.xml", document(p(blip("i") + run("DAMAGE-HERE")))},
                                    {"word/_rels/document.xml.rels", good_rels},
                                    {"word/media/image1.png", "png"}},
                                   "DAMAGE-HERE");
  EXPECT_TRUE(word_utils::find_picture_evidence(damaged).empty());
  EXPECT_TRUE(word_utils::find_picture_evidence(write_not_a_zip(dir)).empty());
}

// ---- entry names, XML text and revisions -----------------------------------------------------

TEST(PackageText, XmlTextJoinsWordXmlEntriesInArchiveOrder) {
  testing::TempDir dir;
  // The literals are split after \xFF and \xB8 because b and c are hexadecimal digits and would
  // otherwise be read as part of the escape. E4 B8 are the first two bytes of 中 (E4 B8 AD): the
  // incomplete sequence is dropped, like the single FF, and the complete one is kept, giving
  // "abc中".
  auto path = write_zip(dir, {{"word/styles.xml", "<styles/>"},
                              {"docProps/core.xml", "<core/>"},
                              {"word/_rels/document.xml.rels", "<rels/>"},
                              {"word/document.xml", "<doc>a\xFF" "b\xE4\xB8" "c\xE4\xB8\xAD</doc>"},
                              {"word/Header1.XML", "<upper/>"},
                              {"word/theme/theme1.xml", "<theme/>"}});
  // Only names that start with word/ and end in lower-case .xml are read, which leaves out the
  // .rels entry and Header1.XML. A line break stands between entries and none follows the last.
  EXPECT_EQ(word_utils::docx_xml_text(path), "<styles/>\n<doc>abc中</doc>\n<theme/>");
  // An entry that cannot be read is left out together with its separator, and the entries after it
  // are still read. This differs from the page field scan, where one failed entry empties the
  // result.
  auto damaged = write_damaged_zip(
      dir, {{"word/a.xml", "<a/>"}, {"word/b.xml", "<b>DAMAGE-HERE</b>"}, {"word/c.xml", "<c/>"}}, "DAMAGE-HERE");
  EXPECT_EQ(word_utils::docx_xml_text(damaged), "<a/>\n<c/>");
  EXPECT_EQ(word_utils::docx_xml_text(write_not_a_zip(dir)), "");
}

// The name must end right after ins, del, moveFrom or moveTo. A blank, "/", ">" or the end of the
// text ends it, so "x<w:moveTo" counts, while w:delText and w:moveFromRangeStart run on and do
// not.
TEST(PackageText, RevisionsAreStartTagsWithThePrefixW) {
  struct Case {
    const char* what;
    Entries entries;
    bool expected;
  } cases[] = {
      {"an insertion", {{"word/document.xml", "<w:body><w:ins w:id=\"1\"><w:r/></w:ins></w:body>"}}, true},
      {"a deletion", {{"word/document.xml", "<w:del>"}}, true},
      {"an empty deletion mark", {{"word/document.xml", "<w:del/>"}}, true},
      {"a move from", {{"word/document.xml", "<w:moveFrom w:id=\"2\">"}}, true},
      {"a move to at the end of a part", {{"word/document.xml", "x<w:moveTo"}}, true},
      {"longer names do not count",
       {{"word/document.xml", "<w:delText>x</w:delText><w:insideH/><w:moveFromRangeStart/><w:insertion/>"}},
       false},
      {"another prefix or letter case does not count", {{"word/document.xml", "<x:ins/><W:INS/><w:Ins/>"}}, false},
      {"an end tag alone does not count", {{"word/document.xml", "</w:ins>"}}, false},
      {"a name glued to a Chinese character does not count", {{"word/document.xml", "<w:ins中"}}, false},
      {"a revision in a header counts", {{"word/document.xml", "<w:p/>"}, {"word/header3.xml", "<w:ins/>"}}, true},
      {"only word/ xml entries are read",
       {{"word/document.xml", "<w:p/>"}, {"docProps/app.xml", "<w:ins/>"}, {"word/_rels/document.xml.rels", "<w:ins/>"}},
       false},
      {"an undecodable byte is dropped before the search", {{"word/document.xml", "<w:\xFFins>"}}, true},
      {"a tag cannot span two entries", {{"word/a.xml", "<w:"}, {"word/b.xml", "ins>"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    EXPECT_EQ(word_utils::has_revisions(write_zip(dir, c.entries)), c.expected);
  }
  testing::TempDir dir;
  // The bytes of the tag itself are intact and stand before the changed one. False is expected all
  // the same, because nothing from an entry with a failed checksum is used.
  auto damaged = write_damaged_zip(dir, {{"word/document.xml", "<w:ins>DAMAGE-HERE"}}, "DAMAGE-HERE");
  EXPECT_FALSE(word_utils::has_revisions(damaged));
  EXPECT_FALSE(word_utils::has_revisions(write_not_a_zip(dir)));
}

// The search is a case-sensitive substring match on full entry names, so "word/doc" is found in
// word/document.xml. "comments.xml" is not found in word/commentsExtended.xml, because "Extended"
// stands between the two halves.
TEST(PackageText, ZipContainsMatchesSubstringsOfEntryNames) {
  testing::TempDir dir;
  auto path = write_zip(dir, {{"word/document.xml", document("")}, {"word/comments.xml", "<c/>"}});
  // Needs its own file name, since writing t.docx again in this directory would replace the
  // archive behind `path`.
  auto extended = write_zip(dir, {{"word/commentsExtended.xml", "<c/>"}}, "ext.docx");
  EXPECT_TRUE(word_utils::docx_zip_contains(path, "comments.xml"));
  EXPECT_TRUE(word_utils::docx_zip_contains(path, "word/doc"));
  EXPECT_FALSE(word_utils::docx_zip_contains(path, "Comments.xml"));
  EXPECT_FALSE(word_utils::docx_zip_contains(extended, "comments.xml"));
  EXPECT_FALSE(word_utils::docx_zip_contains(write_not_a_zip(dir), "comments.xml"));
  EXPECT_FALSE(word_utils::docx_zip_contains(dir / "missing.docx", ""));
}

// ---- real packages ---------------------------------------------------------------------------

TEST(PackageScanners, RunOverTheCorpusWithoutRaising) {
  const auto files = testing::corpus_files();
  // GTEST_SKIP leaves the test body, so the final check for at least one document with revisions
  // is not reached without a corpus.
  if (files.empty()) GTEST_SKIP() << "no corpus";
  std::size_t with_revisions = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    // The block is a macro argument, where only parentheses protect commas. A declaration such as
    // std::pair<A, B> written directly in it would be split into two arguments. The scanners are
    // called without a limit here, so the checks against 80 hold for their default limits.
    EXPECT_NO_THROW({
      word_utils::docx_zip_contains(path, "comments.xml");
      if (word_utils::has_revisions(path)) ++with_revisions;
      auto fields = word_utils::find_page_field_issues(path);
      EXPECT_EQ(fields.count, fields.texts.size());
      EXPECT_LE(fields.count, 80u);
      word_utils::find_doc_property_issues(path);
      EXPECT_LE(word_utils::find_external_relationship_targets(path).size(), 80u);
      for (const auto& record : word_utils::find_picture_evidence(path)) {
        // rfind with position 0 can match only at the start of the string, so a result of 0 means
        // that the name begins with the prefix.
        EXPECT_EQ(record.package_part.rfind("word/media/", 0), 0u);
        EXPECT_EQ(record.source_part.rfind("word/", 0), 0u);
      }
    });
  }
  // The corpus holds documents with tracked changes.
  EXPECT_GT(with_revisions, 0u);
}

}  // namespace
}  // namespace tessaly
