/*
 * Builds small Word packages in a temporary folder, runs the metadata clean-up on them and reads
 * the written ZIP back to check what went and what stayed. Tests of the shared fixture mostly go
 * through its run method, which writes the source, calls clean_selected_metadata and passes the
 * output to a consistency check of relationships and content types. The small string builders at
 * the top and between the tests supply WordprocessingML, field, JPEG and PNG fragments. Other
 * tests call the clean-up directly, when they need the source path afterwards or expect an
 * exception, and a few exercise the name and instruction predicates without any package. The last
 * test runs all supported actions over the corpus and compares field marks with the source.
 */
#include "engine/cleanup/conservative_cleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_inventory.h"
#include "engine/docx/package.h"
#include "engine/layout/libreoffice_backend.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace cc = conservative_cleanup;
namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::TempDir;

// Goes on the root element that hdr_ftr writes. Both prefixes are needed: fragments use w: names
// throughout, and an r:id whose prefix is undeclared would make the part unparsable.
const std::string W_NS = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Wraps a fragment in a root element of the w namespace. Despite the name it also builds comments,
// people, settings, styles and footnotes parts, so root can be any local name. The inner text is
// pasted in unescaped and has to be well-formed XML already.
std::string hdr_ftr(const std::string& root, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:" + root + " " + W_NS + ">" + inner + "</w:" +
         root + ">";
}

// An absent entry reads as the text <missing>, which no XML parser accepts, so a test that parses
// the result fails when the part is gone. A test that checks that some text is absent passes in
// that case too.
std::string read_entry(const fs::path& package, const std::string& name) {
  zip_archive::ZipReader reader(package);
  return reader.read_if_present(name).value_or("<missing>");
}

// Opens the archive anew for the one lookup, so it sees what is on disk at that moment.
bool has_entry(const fs::path& package, const std::string& name) { return zip_archive::ZipReader(package).contains(name); }

// Every output the tests write must be a package Word opens: every internal relationship names
// an entry, every relationship attribute of a part names a relationship of that part, every
// content-type override names an entry. Returns what is wrong, empty when nothing is.
std::vector<std::string> dangling_references(const fs::path& package) {
  zip_archive::ZipReader reader(package);
  std::vector<std::string> problems;
  // Kept in a variable so that both iterators given to the set come from the same vector.
  const std::vector<std::string> listed = reader.names();
  std::set<std::string> names(listed.begin(), listed.end());
  for (const auto& entry : reader.entries()) {
    const std::string& name = entry.name;
    if (name.size() > 5 && name.ends_with(".rels")) {
      // Derives the part that owns the relationships, since targets are relative to it. For
      // word/_rels/document.xml.rels the marker is 5 and the name has 28 characters; 11 of them
      // are "_rels/" and ".rels", so 28 - 5 - 11 = 12 characters, document.xml, follow the prefix
      // word/. For _rels/.rels the result is empty, which stands for the package itself.
      auto marker = name.rfind("_rels/");
      std::string source = name.substr(0, marker) + name.substr(marker + 6, name.size() - marker - 11);
      auto doc = xml::Document::parse(reader.read(entry), name);
      for (const auto& rel : doc.root().element_children()) {
        // An external target is an address outside the archive, so there is no entry to look for.
        if (rel.attribute_or("TargetMode") == "External") continue;
        // Targets can climb out of the folder of their source: ../customXml/item1.xml named by
        // word/document.xml has to become customXml/item1.xml before it can be compared with entry
        // names.
        std::string target = docx::resolve_target(source, rel.attribute_or("Target"));
        if (!names.contains(target)) problems.push_back(name + " names missing " + target);
      }
    }
    if (name == "[Content_Types].xml") {
      auto doc = xml::Document::parse(reader.read(entry), name);
      for (const auto& child : doc.root().element_children()) {
        // Default elements go by file extension and have no PartName, so they are passed over. An
        // override writes its name with a leading slash, which entry names lack, hence the
        // substr(1).
        auto part = child.attribute("PartName");
        if (part && !names.contains(part->substr(1))) problems.push_back("override of missing " + *part);
      }
    }
    if (name.ends_with(".xml") && !name.ends_with(".rels")) {
      std::string rels_name = docx::relationships_part_name(name);
      // Stays empty when the part has no relationships part, so that any relationship attribute in
      // such a part is reported.
      std::set<std::string> ids;
      if (auto rels = reader.read_if_present(rels_name)) {
        auto rels_doc = xml::Document::parse(*rels, rels_name);
        for (const auto& rel : rels_doc.root().element_children()) ids.insert(rel.attribute_or("Id"));
      }
      // Declared outside the try block because the walk below needs it. A part that does not parse
      // is left out of the attribute check, whereas a relationships part or content-type list that
      // does not parse throws out of this function and fails the test.
      xml::Document doc;
      try {
        doc = xml::Document::parse(reader.read(entry), name);
      } catch (const xml::XmlError&) {
        continue;
      }
      for (const auto& element : doc.root().descendant_elements()) {
        for (const auto& attr : element.attributes()) {
          // Compares the namespace and not the prefix or the attribute name, so r:id and r:embed
          // are covered alike, whatever prefix a part binds to that namespace.
          if (attr.namespace_uri == xml::ns::R && !ids.contains(attr.value))
            problems.push_back(name + " " + element.local_name() + " names missing " + attr.value);
        }
      }
    }
  }
  return problems;
}

// GoogleTest makes a new fixture object for each test, so the folder and the counter below start
// afresh and tests cannot see one another's files.
class Cleanup : public ::testing::Test {
 protected:
  TempDir dir;
  // Numbers the file pairs within one test. The source name uses the value and the output name
  // then uses and raises it, so the first call gives source0.docx and clean0.docx and the second
  // gives source1.docx and clean1.docx. Without it, tests that call run in a loop would reuse the
  // same paths.
  int outputs = 0;

  // Runs the clean-up and checks that the output has no dangling reference.
  cc::MetadataCleanupResult run(const DocxBuilder& builder, const std::vector<std::string>& actions, fs::path* out) {
    fs::path source = builder.write(dir / ("source" + std::to_string(outputs) + ".docx"));
    *out = dir / "out" / ("clean" + std::to_string(outputs++) + ".docx");
    // Read before the clean-up so that the bytes can be compared afterwards, which catches any
    // write to the source.
    std::string before = testing::read_file(source);
    auto result = cc::clean_selected_metadata(source, *out, actions);
    EXPECT_EQ(testing::read_file(source), before) << "the source is never written";
    // Compared with an empty list instead of testing for emptiness, so that a failure prints the
    // problems found.
    EXPECT_EQ(dangling_references(*out), std::vector<std::string>{});
    return result;
  }
};

// ---- Properties -----------------------------------------------------------------------------

TEST_F(Cleanup, DocumentPropertiesAreEmptiedAndTheRestStays) {
  // Mixes properties that name people or content with a revision number and a creation date, which
  // have to survive. The subject is already empty, so the part holds both values to clear and one
  // with nothing to clear.
  const std::string core =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>投标文件</dc:title><dc:creator>张三</dc:creator>"
      "<dc:subject/><cp:lastModifiedBy>李四</cp:lastModifiedBy><cp:revision>7</cp:revision>"
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-01-02T03:04:05Z</dcterms:created></cp:coreProperties>";
  const std::string app =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"><Pages>3</Pages>"
      "<Company>某某路桥有限公司</Company><Manager>王五</Manager></Properties>";
  DocxBuilder builder;
  // The custom properties differ from the other two parts: they are expected to disappear as a
  // whole, with their relationship and override, while core.xml and app.xml stay with some values
  // emptied.
  builder.body(testing::paragraph("正文"))
      .part("docProps/core.xml", core, "application/vnd.openxmlformats-package.core-properties+xml")
      .part("docProps/app.xml", app, "application/vnd.openxmlformats-officedocument.extended-properties+xml")
      .part("docProps/custom.xml", "<?xml version=\"1.0\"?><Properties/>",
            "application/vnd.openxmlformats-officedocument.custom-properties+xml")
      .relationship("", "rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                    "docProps/core.xml")
      .relationship("", "rId3", "extended-properties", "docProps/app.xml")
      .relationship("", "rId4", "custom-properties", "docProps/custom.xml");
  fs::path out;
  // The action is given twice on purpose; the result has to list it once.
  auto result = run(builder, {"clear_doc_properties", "clear_doc_properties"}, &out);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.executed_actions, std::vector<std::string>{"clear_doc_properties"});
  EXPECT_TRUE(result.skipped_actions.empty());

  auto cleaned = xml::Document::parse(read_entry(out, "docProps/core.xml"));
  EXPECT_EQ(cleaned.eval_string("string(//dc:title)"), "");
  EXPECT_TRUE(cleaned.select_one("//dc:title"));  // the element stays, empty
  EXPECT_EQ(cleaned.eval_string("string(//cp:lastModifiedBy)"), "");
  EXPECT_EQ(cleaned.eval_string("string(//cp:revision)"), "7");
  EXPECT_EQ(cleaned.eval_string("string(//dcterms:created)"), "2024-01-02T03:04:05Z");
  // The source declaration carried standalone="yes" and this one does not, which shows that a
  // changed part is serialized again with a new declaration.
  EXPECT_TRUE(read_entry(out, "docProps/core.xml").starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

  auto app_out = xml::Document::parse(read_entry(out, "docProps/app.xml"));
  // The part declares this namespace as its default and binds no ep prefix, so the prefix comes
  // from the XPath evaluation. An unprefixed //Company would look for an element in no namespace
  // and find nothing.
  EXPECT_EQ(app_out.eval_string("string(//ep:Company)"), "");
  EXPECT_EQ(app_out.eval_string("string(//ep:Manager)"), "");
  EXPECT_EQ(app_out.eval_string("string(//ep:Pages)"), "3");
  EXPECT_FALSE(has_entry(out, "docProps/custom.xml"));
}

TEST_F(Cleanup, PropertiesWithoutTextLeaveThePartByteEqual) {
  // The line break after the declaration and the title written as a start and an end tag are
  // details that serializing the part again could alter, so the byte comparison below also shows
  // whether it was rewritten.
  const std::string core =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title></dc:title><cp:revision>2</cp:revision></cp:coreProperties>";
  DocxBuilder builder;
  builder.body(testing::paragraph("正文"))
      .part("docProps/core.xml", core)
      .relationship("", "rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                    "docProps/core.xml");
  fs::path out;
  auto result = run(builder, {"clear_doc_properties"}, &out);
  // An action that is supported and requested but finds nothing to clear must not report a change.
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(read_entry(out, "docProps/core.xml"), core);
}

TEST_F(Cleanup, ThumbnailGoesWithItsOverrideAndRelationship) {
  DocxBuilder builder;
  builder.body(testing::paragraph("正文"))
      .part("docProps/thumbnail.jpeg", "jpegbytes", "image/jpeg")
      .relationship("", "rId9", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
                    "docProps/thumbnail.jpeg");
  fs::path out;
  auto result = run(builder, {"clear_thumbnail"}, &out);
  EXPECT_TRUE(result.changed);
  EXPECT_FALSE(has_entry(out, "docProps/thumbnail.jpeg"));
  // Looks for the bare word, so an override that still carried the part name would be caught.
  EXPECT_FALSE(text::contains(read_entry(out, "[Content_Types].xml"), "thumbnail"));
  const std::string rels = read_entry(out, "_rels/.rels");
  EXPECT_FALSE(text::contains(rels, "thumbnail"));
  // The main document hangs on the same root relationships part, so removing the thumbnail must
  // edit that part and not drop it.
  EXPECT_TRUE(text::contains(rels, "word/document.xml"));
}

// ---- Headers, footers and page numbers ----------------------------------------------------------

DocxBuilder header_footer_document(const std::string& footer_inner) {
  // Gives a document with one header and one footer, each referred to from the section properties.
  // The caller supplies the footer paragraph, while the header text is fixed, so that a later test
  // can look for it in the laid-out page.
  DocxBuilder builder;
  builder.body(testing::paragraph("正文") +
               "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
               "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>");
  builder.related("rIdH", "header", "word/header1.xml", hdr_ftr("hdr", testing::paragraph("某某公司")));
  builder.related("rIdF", "footer", "word/footer1.xml", hdr_ftr("ftr", footer_inner));
  // Gives the header a relationships part of its own. Removing the header then has to take that
  // part along, or it would be left describing relationships of an entry that no longer exists.
  builder.relationship("word/header1.xml", "rIdImg", "image", "media/image1.png");
  builder.raw("word/media/image1.png", "png");
  return builder;
}

TEST_F(Cleanup, HeadersAloneLeaveFootersAlone) {
  fs::path out;
  // The footer shows a page number as plain text, so nothing in it resembles a header and it
  // serves as the control for what has to stay.
  auto result = run(header_footer_document(testing::paragraph("第1页")), {"clear_headers"}, &out);
  EXPECT_TRUE(result.changed);
  EXPECT_FALSE(has_entry(out, "word/header1.xml"));
  EXPECT_FALSE(has_entry(out, "word/_rels/header1.xml.rels"));
  EXPECT_TRUE(has_entry(out, "word/footer1.xml"));
  // The reference in the section properties and the relationship it names have to go together: a
  // reference left alone would point at a missing id.
  const std::string document = read_entry(out, "word/document.xml");
  EXPECT_FALSE(text::contains(document, "headerReference"));
  EXPECT_TRUE(text::contains(document, "footerReference"));
  const std::string rels = read_entry(out, "word/_rels/document.xml.rels");
  EXPECT_FALSE(text::contains(rels, "header1.xml"));
  EXPECT_TRUE(text::contains(rels, "footer1.xml"));
}

// Writes a field in its long form as five runs: begin mark, instruction, separate mark, shown
// result, end mark. The result is the text a reader sees, so removing the field has to remove that
// run as well, not just the marks and the instruction.
std::string complex_field(const std::string& instruction, const std::string& shown) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instruction +
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + shown +
         "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}
std::string run_text(const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; }
// Writes a single mark, which lets a test put one field inside another field's instruction or
// result; complex_field can only write a whole field.
std::string field_mark(const std::string& type) { return "<w:r><w:fldChar w:fldCharType=\"" + type + "\"/></w:r>"; }
std::string instruction(const std::string& code) {
  return "<w:r><w:instrText xml:space=\"preserve\">" + code + "</w:instrText></w:r>";
}

TEST_F(Cleanup, PageNumberFieldsGoByTheirKeywordAndTheTextAroundThemStays) {
  // The expected text is all the w:t text of the footer joined in document order. The flag tells
  // whether an instruction in either form is left, so nested cases set it to true for the outer
  // field that stays.
  struct Case {
    std::string name;
    std::string paragraph;
    std::string expected_text;
    bool field_kept;
  };
  // In the first case the runs show 第, 3, 页 共, 9 and 页; dropping the two field results 3 and 9
  // leaves 第页 共页. PAGEREF starts with the letters PAGE but is another keyword, so its 5 stays. In
  // the formula case the inner field goes with its 1, while the outer result 2 and the text after
  // it give 2页.
  const Case cases[] = {
      {"PAGE and NUMPAGES around text",
       "<w:p>" + run_text("第") + complex_field(" PAGE ", "3") + run_text("页 共") +
           "<w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:t>9</w:t></w:r></w:fldSimple>" + run_text("页") + "</w:p>",
       "第页 共页", false},
      {"NUMPAGES with a format switch", "<w:p><w:fldSimple w:instr=\"NUMPAGES \\* MERGEFORMAT\"><w:r><w:t>9</w:t></w:r></w:fldSimple></w:p>",
       "", false},
      {"a page reference stays", "<w:p><w:fldSimple w:instr=\"PAGEREF _Toc1 \\h\"><w:r><w:t>5</w:t></w:r></w:fldSimple></w:p>",
       "5", true},
      {"a link whose address holds page stays", "<w:p>" + complex_field(" HYPERLINK \"http://x/page\" ", "链接") + "</w:p>",
       "链接", true},
      {"lower-case page", "<w:p>" + complex_field("page", "4") + run_text("尾") + "</w:p>", "尾", false},
      // A page field nested in another field's instruction goes; the outer field keeps its marks.
      {"a formula over a page field",
       "<w:p>" + field_mark("begin") + instruction(" = ") + complex_field(" PAGE ", "1") + instruction(" + 1 ") +
           field_mark("separate") + run_text("2") + field_mark("end") + run_text("页") + "</w:p>",
       "2页", true},
      // A page field in another field's result goes; the outer field and its other text stay.
      {"a link showing a page field",
       "<w:p>" + field_mark("begin") + instruction(" HYPERLINK \\l \"_Toc1\" ") + field_mark("separate") +
           run_text("见第") + complex_field(" PAGE ", "3") + run_text("页") + field_mark("end") + "</w:p>",
       "见第页", true},
      // Inside an element of the paragraph (a link, a content control), the field goes alone.
      {"inside a link", "<w:p><w:hyperlink w:anchor=\"_Toc1\">" + run_text("第") + complex_field("PAGE", "5") +
                            run_text("页") + "</w:hyperlink></w:p>",
       "第页", false},
  };
  for (const auto& c : cases) {
    fs::path out;
    // The footer differs per case while header and body stay the same. Each pass writes a new
    // numbered pair of files, and the consistency check of the fixture runs on every output.
    run(header_footer_document(c.paragraph), {"clear_page_numbers"}, &out);
    auto footer = xml::Document::parse(read_entry(out, "word/footer1.xml"));
    std::string shown;
    for (const auto& t : footer.select("//w:t")) shown += t.text_content();
    EXPECT_EQ(shown, c.expected_text) << c.name;
    // A field can be stored as instrText between marks or as one fldSimple element, so both forms
    // have to be gone before a field counts as removed.
    EXPECT_EQ(!footer.select("//w:instrText").empty() || !footer.select("//w:fldSimple").empty(), c.field_kept)
        << c.name;
    // Every mark left has its partners: as many begins as ends, one separate at most for each.
    const auto marks = [&](const std::string& type) {
      return footer.select("//w:fldChar[@w:fldCharType='" + type + "']").size();
    };
    EXPECT_EQ(marks("begin"), marks("end")) << c.name;
    // A field may lack a separate mark when it has no stored result, so this count is bounded and
    // not required to be equal.
    EXPECT_LE(marks("separate"), marks("begin")) << c.name;
  }
}

// ---- Comments, hyperlinks, notes --------------------------------------------------------------

TEST_F(Cleanup, CommentsGoWithTheirMarkersAndTheCommentedTextStays) {
  DocxBuilder builder;
  // A comment leaves three traces in the text: a start and an end around the commented range, and
  // a reference in a run of its own. The range covers real text, so the markers have to be taken
  // out singly without the runs between them.
  builder.body("<w:p><w:commentRangeStart w:id=\"0\"/>" + run_text("被批注文字") +
               "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>" + run_text("后文") + "</w:p>");
  builder.related("rIdC", "comments", "word/comments.xml", hdr_ftr("comments", "<w:comment w:id=\"0\" w:author=\"张三\"/>"));
  // The people part has no marker in the body, so it can only be found by its name or its
  // relationship.
  builder.related("rIdP", "http://schemas.microsoft.com/office/2011/relationships/people", "word/people.xml",
                  hdr_ftr("people", ""));
  fs::path out;
  run(builder, {"clear_comments"}, &out);
  EXPECT_FALSE(has_entry(out, "word/comments.xml"));
  EXPECT_FALSE(has_entry(out, "word/people.xml"));
  const std::string document = read_entry(out, "word/document.xml");
  // The one word covers all three markers, since commentRangeStart, commentRangeEnd and
  // commentReference begin with it.
  EXPECT_FALSE(text::contains(document, "comment"));
  EXPECT_TRUE(text::contains(document, "被批注文字"));
  EXPECT_TRUE(text::contains(document, "后文"));
}

TEST_F(Cleanup, ExternalHyperlinksAreUnwrappedAndInternalOnesStay) {
  DocxBuilder builder;
  // The three links differ in what they point to: the first has an external relationship, the
  // second only a bookmark, and the third both an external relationship and an anchor. The third
  // has to be unwrapped as well, so the presence of w:anchor alone does not make a link internal.
  builder.body("<w:p>" + run_text("见") + "<w:hyperlink r:id=\"rIdL\"><w:r><w:t>网站</w:t></w:r></w:hyperlink>" +
               "<w:hyperlink w:anchor=\"_Toc1\"><w:r><w:t>目录</w:t></w:r></w:hyperlink>" +
               "<w:hyperlink r:id=\"rIdF\" w:anchor=\"part2\"><w:r><w:t>外文档</w:t></w:r></w:hyperlink></w:p>" +
               "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"_Toc1\"/>" + run_text("标题") + "<w:bookmarkEnd w:id=\"0\"/></w:p>");
  builder.relationship("word/document.xml", "rIdL", "hyperlink", "http://example.com/", true);
  builder.relationship("word/document.xml", "rIdF", "hyperlink", "file:///D:/other.docx", true);
  builder.part("word/settings.xml", hdr_ftr("settings", "<w:attachedTemplate r:id=\"rIdT\"/>"));
  builder.relationship("word/document.xml", "rIdS", "settings", "settings.xml");
  // The relationship belongs to the settings part and not to the main document, so the clean-up
  // has to visit the relationships of other parts too.
  builder.relationship("word/settings.xml", "rIdT", "attachedTemplate", "file:///C:/模板.dotx", true);
  fs::path out;
  auto result = run(builder, {"clear_hyperlinks"}, &out);
  EXPECT_TRUE(result.changed);
  auto document = xml::Document::parse(read_entry(out, "word/document.xml"));
  // A link to a bookmark of the document (a contents entry) is no external link.
  const auto links = document.select("//w:hyperlink");
  // Stops the test on a wrong count, because the lines below index the first link.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].attribute_or("w:anchor"), "_Toc1");
  EXPECT_EQ(links[0].text_content(), "目录");
  std::string shown;
  for (const auto& t : document.select("//w:t")) shown += t.text_content();
  // Unwrapping keeps the runs in place: 见, 网站, 目录, 外文档 and then 标题 from the second paragraph, in
  // the original order.
  EXPECT_EQ(shown, "见网站目录外文档标题");
  EXPECT_FALSE(text::contains(read_entry(out, "word/_rels/document.xml.rels"), "example.com"));
  // The attached template's relationship was external: the setting that needs it goes too.
  EXPECT_FALSE(text::contains(read_entry(out, "word/settings.xml"), "attachedTemplate"));
}

TEST_F(Cleanup, AChartLinkedToAWorkbookOutsideLosesTheLinkWhole) {
  DocxBuilder builder;
  builder.body("<w:p>" + run_text("图表") + "</w:p>");
  // The external data element has a child, so taking out just the attribute or the empty element
  // would not be enough; the whole subtree has to go.
  const std::string chart =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart/>"
      "<c:externalData r:id=\"rIdX\"><c:autoUpdate val=\"0\"/></c:externalData></c:chartSpace>";
  builder.part("word/charts/chart1.xml", chart, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
  builder.relationship("word/document.xml", "rIdC", "chart", "charts/chart1.xml");
  builder.relationship("word/charts/chart1.xml", "rIdX", "oleObject", "file:///D:/数据.xlsx", true);
  fs::path out;
  auto result = run(builder, {"clear_hyperlinks"}, &out);
  EXPECT_TRUE(result.changed);
  // c:externalData cannot stand without its r:id: it goes, the chart stays.
  const std::string written = read_entry(out, "word/charts/chart1.xml");
  EXPECT_FALSE(text::contains(written, "externalData")) << written;
  // The slash matters: without it the text would also match the root element c:chartSpace and the
  // check would pass with the chart gone.
  EXPECT_TRUE(text::contains(written, "c:chart/")) << written;
  // Holds whether the relationships part was rewritten without the link or dropped because nothing
  // is left in it.
  EXPECT_FALSE(text::contains(read_entry(out, "word/charts/_rels/chart1.xml.rels"), "数据.xlsx"));
}

TEST_F(Cleanup, FootnotesGoWithTheirReferences) {
  DocxBuilder builder;
  builder.body("<w:p>" + run_text("正文") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>");
  builder.related("rIdFN", "footnotes", "word/footnotes.xml",
                  hdr_ftr("footnotes", "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r>" + run_text("注") +
                                           "</w:p></w:footnote>"));
  fs::path out;
  // The document has no endnotes, so the second action also checks that a request with nothing to
  // do neither throws nor disturbs the first.
  run(builder, {"clear_footnotes", "clear_endnotes"}, &out);
  EXPECT_FALSE(has_entry(out, "word/footnotes.xml"));
  EXPECT_FALSE(text::contains(read_entry(out, "word/document.xml"), "footnoteReference"));
  EXPECT_FALSE(text::contains(read_entry(out, "[Content_Types].xml"), "footnotes"));
}

// ---- Pictures -------------------------------------------------------------------------------

TEST_F(Cleanup, DeletingImagesKeepsTextBoxesWithText) {
  // A DrawingML picture that refers to its image by r:embed. Deleting it has to remove the
  // drawing, the relationship and the image entry together.
  const std::string picture =
      "<w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
      "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData><a:blip r:embed=\"rIdI\"/>"
      "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  // A VML shape in w:pict, an element that can hold a picture as well as a text box. The clean-up
  // therefore cannot drop every w:pict and has to look at what is inside.
  const std::string text_box =
      "<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\"><v:textbox><w:txbxContent><w:p>" +
      run_text("框中文字") + "</w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
  DocxBuilder builder;
  builder.body("<w:p>" + run_text("前") + picture + text_box + run_text("后") + "</w:p>");
  builder.relationship("word/document.xml", "rIdI", "image", "media/image1.png");
  builder.raw("word/media/image1.png", "\x89PNG");
  fs::path out;
  auto result = run(builder, {"delete_images"}, &out);
  EXPECT_TRUE(result.changed);
  // Nothing else in this package refers to the image, so its bytes have to leave the archive too
  // and not just the place where it was shown.
  EXPECT_FALSE(has_entry(out, "word/media/image1.png"));
  auto document = xml::Document::parse(read_entry(out, "word/document.xml"));
  EXPECT_TRUE(document.select("//w:drawing").empty());
  EXPECT_EQ(document.select("//w:pict").size(), 1u);
  EXPECT_EQ(document.eval_string("string(//w:txbxContent)"), "框中文字");
  EXPECT_FALSE(text::contains(read_entry(out, "word/_rels/document.xml.rels"), "image1"));
}

// Writes one JPEG marker segment: the byte FF, the marker, a two-byte length with the high byte
// first, then the body. The length counts its own two bytes but not the marker, so the four bytes
// of JFIF give 6, written as 00 06.
std::string segment(unsigned char marker, const std::string& body) {
  std::string s = {'\xFF', static_cast<char>(marker)};
  std::size_t length = body.size() + 2;
  s += static_cast<char>(length >> 8);
  s += static_cast<char>(length & 0xFF);
  return s + body;
}

// Writes one PNG chunk: a four-byte length with the high byte first, the type, the body and four
// bytes in the checksum's place. The length counts the body alone, so the 13 bytes of the header
// chunk below give 00 00 00 0D. The checksum bytes are fixed text, so the expected results hold
// only while chunks are walked by length without verifying them.
std::string chunk(const std::string& type, const std::string& body) {
  std::string s;
  for (int shift : {24, 16, 8, 0}) s += static_cast<char>((body.size() >> shift) & 0xFF);
  return s + type + body + "CRC!";
}

TEST(ImageMetadata, JpegAndPngLoseTheirMetadataSegments) {
  const std::string soi = "\xFF\xD8";
  // The length argument 4 is needed because the literal begins with a zero byte, at which the
  // usual string constructor would stop. The segment length 00 04 covers its own two bytes and the
  // two dots; the pixel bytes after it belong to no segment.
  const std::string scan = "\xFF\xDA" + std::string("\x00\x04..", 4) + "pixels\xFF\xD9";
  // Four segments of which two are to be dropped: APP1, which holds the Exif data, and the
  // comment. APP0 and the colour profile in APP2 stay, because they tell a decoder how to read and
  // show the pixels.
  const std::string app0 = segment(0xE0, "JFIF"), app1 = segment(0xE1, "Exif..."), app2 = segment(0xE2, "ICC"),
                    com = segment(0xFE, "made by 某某");
  // The length 00 40 announces 64 bytes, 62 of them body, but only 3 follow. Skipping by that
  // length would run past the end of the data.
  const std::string truncated = std::string("\xFF\xE1\x00\x40", 4) + "abc";  // longer than what is left
  const std::string png_sig("\x89PNG\r\n\x1a\n", 8);
  const std::string ihdr = chunk("IHDR", "0123456789abc"), idat = chunk("IDAT", "zz"), iend = chunk("IEND", "");
  struct Case {
    std::string name, entry, data, expected;
    bool changed;
  };
  // The truncated case has a complete APP1 before the cut-off one: the first is removed, so the
  // result counts as changed, and the rest is copied as it stands. The last PNG case announces 00
  // 00 10 00, that is 4096 bytes, with none present, and stays whole. Bytes after IEND are kept.
  // The .emf case holds JPEG bytes, which shows that the entry name decides the format.
  const Case cases[] = {
      {"jpeg", "word/media/a.jpg", soi + app0 + app1 + app2 + com + scan, soi + app0 + app2 + scan, true},
      {"jpeg without metadata", "word/media/a.JPEG", soi + app0 + scan, soi + app0 + scan, false},
      {"truncated jpeg", "word/media/a.jpg", soi + app1 + truncated, soi + truncated, true},
      {"not a jpeg", "word/media/a.jpg", "GIF89a", "GIF89a", false},
      {"png", "word/media/b.png",
       png_sig + ihdr + chunk("tEXt", "Author") + chunk("iTXt", "x") + idat + iend + "trailing",
       png_sig + ihdr + idat + iend + "trailing", true},
      {"png chunk past the end", "word/media/b.png", png_sig + ihdr + std::string("\x00\x00\x10\x00tEXt", 8),
       png_sig + ihdr + std::string("\x00\x00\x10\x00tEXt", 8), false},
      {"other format", "word/media/c.emf", soi + app1, soi + app1, false},
  };
  for (const auto& c : cases) {
    auto out = cc::strip_image_metadata(c.entry, c.data);
    EXPECT_EQ(out.data, c.expected) << c.name;
    EXPECT_EQ(out.changed, c.changed) << c.name;
  }
}

TEST_F(Cleanup, ImageMetadataIsStrippedInsideThePackage) {
  // The smallest sequence that tests the path through the package: start marker, one Exif segment,
  // end marker. Without the segment just the two markers remain, four bytes in all.
  const std::string jpeg = "\xFF\xD8" + segment(0xE1, "Exif GPS") + "\xFF\xD9";
  DocxBuilder builder;
  builder.body(testing::paragraph("正文")).raw("word/media/photo.jpeg", jpeg);
  fs::path out;
  auto result = run(builder, {"clear_image_metadata"}, &out);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(read_entry(out, "word/media/photo.jpeg"), "\xFF\xD8\xFF\xD9");
}

// ---- The rewrite as a whole -----------------------------------------------------------------

TEST_F(Cleanup, UntouchedEntriesKeepTheirBytesAndRecords) {
  DocxBuilder builder = header_footer_document(testing::paragraph("页脚"));
  builder.part("word/styles.xml", hdr_ftr("styles", ""));
  fs::path source = builder.write(dir / "records.docx");
  fs::path out = dir / "records_out.docx";
  // Called directly and not through run, because the source path is needed below to compare the
  // two archives record by record.
  auto result = cc::clean_selected_metadata(source, out, {"clear_headers"});
  EXPECT_TRUE(result.changed);
  zip_archive::ZipReader before(source), after(out);
  std::vector<std::string> kept;
  for (const auto& entry : before.entries()) {
    const auto* copied = after.find(entry.name);
    // The header and its relationships part are expected to be missing from the output. The names
    // that remain are collected in the order of the source, which the last check compares with the
    // output.
    if (copied == nullptr) continue;
    kept.push_back(entry.name);
    EXPECT_EQ(copied->method, entry.method) << entry.name;
    EXPECT_EQ(copied->mtime, entry.mtime) << entry.name;
    // Removing a header touches neither of these parts, so checksum and compressed size must
    // match. The main document, its relationships and the content types are rewritten by this
    // action, so their sizes and checksums may differ.
    if (entry.name == "word/styles.xml" || entry.name == "word/footer1.xml") {
      EXPECT_EQ(copied->crc, entry.crc) << entry.name;
      EXPECT_EQ(copied->compressed_size, entry.compressed_size) << entry.name;
    }
  }
  EXPECT_EQ(after.names(), kept);  // the order is kept and nothing is added
}

TEST_F(Cleanup, OnlyUnsupportedActionsCopyTheFile) {
  DocxBuilder builder;
  builder.body(testing::paragraph("正文"));
  fs::path source = builder.write(dir / "plain.docx");
  // Neither folder exists yet, so the plain copy also has to create the folders above its target.
  fs::path out = dir / "new" / "folder" / "copy.docx";
  auto result = cc::clean_selected_metadata(source, out, {"accept_revisions", "accept_revisions", "remove_hidden"});
  EXPECT_FALSE(result.changed);
  EXPECT_TRUE(result.executed_actions.empty());
  // Unsupported actions are reported once each, in the order of their first appearance, and they
  // do not raise an error.
  EXPECT_EQ(result.skipped_actions, (std::vector<std::string>{"accept_revisions", "remove_hidden"}));
  EXPECT_EQ(testing::read_file(out), testing::read_file(source));
  // The copy takes over the modification time as well as the bytes.
  EXPECT_EQ(fs::last_write_time(out), fs::last_write_time(source));
}

TEST_F(Cleanup, RefusesToWriteOverTheSourceAndFailsOnDamagedPackages) {
  DocxBuilder builder;
  builder.body(testing::paragraph("正文"));
  fs::path source = builder.write(dir / "same.docx");
  const std::string before = testing::read_file(source);
  // The same file spelled with a dot folder in its path, so comparing the two path strings as
  // given would not notice that they are one file.
  EXPECT_THROW(cc::clean_selected_metadata(source, dir / "." / "same.docx", {"clear_comments"}), errors::ValueError);
  // The action is unsupported and would lead to a plain copy, so the refusal has to come before
  // the choice between copying and rewriting.
  EXPECT_THROW(cc::clean_selected_metadata(source, source, {"accept_revisions"}), errors::ValueError);
  EXPECT_EQ(testing::read_file(source), before);

  testing::write_file(dir / "broken.docx", "not a zip");
  EXPECT_THROW(cc::clean_selected_metadata(dir / "broken.docx", dir / "broken_out.docx", {"clear_comments"}),
               zip_archive::BadZipFile);
  // The failure must leave no output behind, which a caller could take for a finished document.
  EXPECT_FALSE(fs::exists(dir / "broken_out.docx"));
}

TEST_F(Cleanup, EveryActionAtOnceGivesAPackageThatLaysOut) {
  DocxBuilder builder = header_footer_document("<w:p>" + run_text("第") + complex_field("PAGE", "1") + "</w:p>");
  // The section properties are written again with the new body, so that the header and footer
  // relationships made by the helper keep their references and those actions have something to
  // remove.
  builder.body("<w:p>" + run_text("正文") + "<w:hyperlink r:id=\"rIdL\"><w:r><w:t>链接</w:t></w:r></w:hyperlink></w:p>" +
               "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
               "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>");
  builder.relationship("word/document.xml", "rIdL", "hyperlink", "http://example.com/", true);
  std::vector<std::string> every(cc::SUPPORTED_ACTIONS.begin(), cc::SUPPORTED_ACTIONS.end());
  fs::path out;
  auto result = run(builder, every, &out);
  // The executed list has to match in order as well as in content, which also requires that the
  // supported list itself holds no duplicate, since repeated actions are reported once.
  EXPECT_EQ(result.executed_actions, every);

  layout::LibreOfficeSettings settings;
  settings.fonts_conf = testing::source_dir() / "src/engine/data/fonts.conf";
  // The work and profile folders lie in the temporary folder of the test, apart from any
  // LibreOffice profile of the user.
  settings.work_folder = dir / "work";
  settings.profile_folder = dir / "profile";
  layout::LibreOfficeBackend backend(settings);
  // Comes after the package checks, so those have already run on a machine without LibreOffice and
  // only the layout part is skipped.
  if (!backend.available()) GTEST_SKIP() << "soffice is not installed";
  auto laid_out = backend.lay_out(out, {.read_lines = true});
  // Stops the test on any other count, because the first page is indexed below.
  ASSERT_EQ(laid_out.page_count, 1);
  std::string shown;
  for (const auto& line : laid_out.pages[0].lines) shown += line.text;
  // The link text has to follow the body text directly, which shows that unwrapping left the run
  // where it was. The header text below must not be laid out at all.
  EXPECT_TRUE(text::contains(shown, "正文链接")) << shown;
  EXPECT_FALSE(text::contains(shown, "某某公司")) << shown;
}

// ---- Content the document does not show ----------------------------------------------------

// Custom XML, macros, ActiveX controls, embedded OLE objects, parts no relationship reaches and
// fields that bring in files from the author's disk all go with the document properties; what
// the document shows stays, and each removal is listed as its own.
TEST_F(Cleanup, HiddenContentGoesWithTheDocumentProperties) {
  const std::string field_begin = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
  // Each kind of hidden content comes with something visible: the two include fields with a
  // result, the custom XML element with a run inside it, the embedded object with a preview
  // picture. The picture in the first field's result is an external link to the author's disk, so
  // it has to go, while the preview picture is an entry of the package and stays.
  const std::string body =
      "<w:p>" + field_begin +
      "<w:r><w:instrText xml:space=\"preserve\"> INCLUDEPICTURE \"file:///C:/Users/张三/图.png\" \\d </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run_text("图片结果") +
      "<w:r><w:pict><v:shape><v:imagedata r:id=\"rIdE\"/></v:shape></w:pict></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:p><w:fldSimple w:instr=\" INCLUDETEXT &quot;\\\\server\\张三\\a.docx&quot; \">" + run_text("包含文字") + "</w:fldSimple></w:p>"
      "<w:p><w:customXml w:element=\"customer\"><w:customXmlPr><w:attr w:name=\"id\" w:val=\"张三\"/></w:customXmlPr>" +
      run_text("客户数据") + "</w:customXml></w:p>"
      "<w:p><w:r><w:object><v:shape><v:imagedata r:id=\"rIdImg\"/></v:shape>"
      "<o:OLEObject Type=\"Embed\" ProgID=\"Excel.Sheet.12\" r:id=\"rIdO\"/></w:object></w:r>"
      "<w:r><w:object><w:control r:id=\"rIdX\" w:name=\"CheckBox1\"/></w:object></w:r>" + run_text("正文") + "</w:p>";
  const std::string custom_item = "<?xml version=\"1.0\"?><b:Sources xmlns:b=\"urn:x\"><b:Company>某某路桥有限公司</b:Company><b:Person>张三</b:Person></b:Sources>";
  DocxBuilder builder;
  // The main part is added with its macro-enabled content type, which no longer fits once the
  // macro project is removed. The custom XML properties are reached only through the relationships
  // of item1.xml, so they have to go along with it. No relationship names word/notes.xml at all.
  builder.part("word/document.xml", testing::wrap_document(body), "application/vnd.ms-word.document.macroEnabled.main+xml")
      .part("customXml/item1.xml", custom_item, "application/xml")
      .part("customXml/itemProps1.xml", "<?xml version=\"1.0\"?><ds:datastoreItem ds:itemID=\"{1}\" xmlns:ds=\"urn:ds\"/>",
            "application/vnd.openxmlformats-officedocument.customXmlProperties+xml")
      .relationship("customXml/item1.xml", "rId1", "customXmlProps", "itemProps1.xml")
      .relationship("word/document.xml", "rIdC", "customXml", "../customXml/item1.xml")
      .raw("word/vbaProject.bin", "VBA macro bytes")
      .relationship("word/document.xml", "rIdV", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                    "vbaProject.bin")
      .raw("word/embeddings/oleObject1.bin", "OLE bytes of 张三")
      .relationship("word/document.xml", "rIdO", "oleObject", "embeddings/oleObject1.bin")
      .part("word/activeX/activeX1.xml", "<?xml version=\"1.0\"?><ax:ocx xmlns:ax=\"urn:ax\"/>", "application/vnd.ms-office.activeX+xml")
      .relationship("word/document.xml", "rIdX", "control", "activeX/activeX1.xml")
      .raw("word/media/image1.png", "PNG")
      .relationship("word/document.xml", "rIdImg", "image", "media/image1.png")
      .relationship("word/document.xml", "rIdE", "image", "file:///C:/Users/张三/图.png", true)
      .part("word/notes.xml", "<?xml version=\"1.0\"?><notes>电话 13800000000 张三</notes>", "application/xml");
  fs::path out;
  // Written a second time under its own name because run keeps the path of its source to itself
  // and the scan further down needs a package that still holds everything.
  const fs::path source = builder.write(dir / "hidden.docx");
  auto result = run(builder, {"clear_doc_properties"}, &out);
  EXPECT_TRUE(result.changed);
  zip_archive::ZipReader reader(out);
  for (const char* gone : {"customXml/item1.xml", "customXml/itemProps1.xml", "customXml/_rels/item1.xml.rels",
                           "word/vbaProject.bin", "word/embeddings/oleObject1.bin", "word/activeX/activeX1.xml",
                           "word/notes.xml"})
    EXPECT_FALSE(reader.contains(gone)) << gone;
  EXPECT_TRUE(reader.contains("word/media/image1.png"));
  // The same name was planted in field instructions, attributes, relationship targets, binary
  // bytes and the unreferenced part, so one search through the contents of the remaining entries
  // finds whatever was overlooked.
  for (const auto& entry : reader.entries())
    EXPECT_FALSE(text::contains(reader.read(entry), "张三")) << entry.name;
  EXPECT_FALSE(text::contains(read_entry(out, "[Content_Types].xml"), "macroEnabled"));
  const auto document = xml::Document::parse(read_entry(out, "word/document.xml"));
  std::string shown;
  for (const auto& t : document.select("//w:t")) shown += t.text_content();
  // The visible text in order: the result of the picture field, the result of the text field, the
  // run inside the custom XML element and the plain run. Only the wrappers around them are gone.
  EXPECT_EQ(shown, "图片结果包含文字客户数据正文");
  EXPECT_TRUE(document.select("//w:instrText | //w:fldChar | //w:fldSimple | //w:customXml | //*[local-name()='OLEObject'] | //w:control").empty());
  EXPECT_EQ(document.select("//*[local-name()='imagedata'][@r:id='rIdImg']").size(), 1u);  // the object's picture stays

  // The change list names each removal as what it is.
  const auto details = cleanup_inventory::scan_cleanup_candidates(source, "clear_doc_properties", json::Value::object(),
                                                                  "删除文档属性");
  // A multiset keeps one item per finding, so that the number of findings of a kind can be checked
  // and not just its presence.
  std::multiset<std::string> kinds;
  for (const auto& d : details) kinds.insert(d.fields().object_type);
  for (const char* kind : {"自定义XML", "宏", "ActiveX控件", "OLE对象", "未引用部件"}) EXPECT_GE(kinds.count(kind), 1u) << kind;
  // One for the INCLUDEPICTURE field written with marks and one for the INCLUDETEXT field written
  // as fldSimple.
  EXPECT_EQ(kinds.count("外部域"), 2u);
}

// No rewrite writes an entry whose name could leave the folder it is unpacked in.
TEST_F(Cleanup, UnsafeEntryNamesAreNeverWritten) {
  const std::string good = DocxBuilder().body(testing::paragraph("正文")).bytes();
  const zip_archive::ZipReader base = zip_archive::ZipReader::from_bytes(good);
  // Holds the entries of an ordinary package followed by the extra names, so the archive would be
  // a normal document without them.
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : base.entries()) entries.emplace_back(entry.name, base.read(entry));
  // Covers the forms a name can take: a parent folder at the start and in the middle, an absolute
  // path, a backslash, a drive letter, an empty segment and a single dot.
  const std::vector<std::string> unsafe = {"../evil.xml", "/etc/evil.xml", "word\\evil.xml", "C:/evil.xml",
                                           "word/../../evil.xml", "word//evil.xml", "./evil.xml"};
  for (const auto& name : unsafe) entries.emplace_back(name, "evil");
  const fs::path source = dir / "unsafe.docx";
  testing::write_file(source, testing::make_zip(entries));
  for (const auto& name : unsafe) EXPECT_FALSE(cc::is_safe_entry_name(name)) << name;
  for (const char* name : {"word/document.xml", "[Content_Types].xml", "_rels/.rels", "word/media/"})
    EXPECT_TRUE(cc::is_safe_entry_name(name)) << name;

  // The function returns the names it left out, in archive order, which here is the order of the
  // list.
  EXPECT_EQ(cc::copy_without_unsafe_entries(source, dir / "copy.docx"), unsafe);
  // The package has no thumbnail, so the action itself finds nothing; the listed names still have
  // to be left out of the output.
  cc::clean_selected_metadata(source, dir / "cleaned.docx", {"clear_thumbnail"});
  for (const fs::path& written : {dir / "copy.docx", dir / "cleaned.docx"}) {
    const auto names = zip_archive::ZipReader(written).names();
    // Equal counts show that the ordinary entries were all kept and that just the added ones were
    // dropped.
    EXPECT_EQ(names.size(), base.entries().size()) << written;
    for (const auto& name : names) EXPECT_TRUE(cc::is_safe_entry_name(name)) << name;
  }
  // With nothing to leave out the function returns an empty list and writes no file, so a caller
  // must go on with the original path in that case.
  EXPECT_TRUE(cc::copy_without_unsafe_entries(dir / "copy.docx", dir / "again.docx").empty());
  EXPECT_FALSE(fs::exists(dir / "again.docx"));
}

TEST(CleanupPredicates, PartsRelationshipsAndPageInstructions) {
  EXPECT_TRUE(cc::is_header_part("word/header12.xml"));
  // The relationships part of a header counts as a header part, so that both are removed by the
  // same test.
  EXPECT_TRUE(cc::is_header_part("word/_rels/header3.xml.rels"));
  // At least one digit is required after the word.
  EXPECT_FALSE(cc::is_header_part("word/header.xml"));
  EXPECT_FALSE(cc::is_header_part("word/footer1.xml"));
  EXPECT_TRUE(cc::is_footer_part("word/footer1.xml"));
  EXPECT_TRUE(cc::is_comment_part("word/_rels/comments.xml.rels"));
  EXPECT_TRUE(cc::is_thumbnail_part("docProps/thumbnail.wmf"));
  // A relationship can be recognised by its target's file name even if its type says nothing, or
  // by its type, compared without regard to case, even if the file name says nothing. A leading
  // ../ is accepted but another subfolder is not.
  EXPECT_TRUE(cc::is_header_relationship("x", "../header2.xml"));
  EXPECT_TRUE(cc::is_header_relationship("http://x/HEADER", "h.xml"));
  EXPECT_FALSE(cc::is_header_relationship("x", "sub/header2.xml"));
  EXPECT_TRUE(cc::is_comment_relationship("x", "../word/commentsExtended.xml"));
  EXPECT_TRUE(cc::is_footnote_relationship("x", "footnotes.xml"));
  // The first word alone decides, without regard to case or leading spaces, and switches after it
  // are ignored. SECTIONPAGES contains PAGES but is a different field, and an empty instruction is
  // none.
  for (std::string_view yes : {"PAGE", " page \\* Arabic", "NUMPAGES \\* MERGEFORMAT"}) EXPECT_TRUE(cc::is_page_number_instruction(yes)) << yes;
  for (std::string_view no : {"PAGEREF _Toc1", "SECTIONPAGES", "HYPERLINK \"page\"", ""}) EXPECT_FALSE(cc::is_page_number_instruction(no)) << no;
}

TEST(CleanupCorpus, EveryCorpusFileCleansToAConsistentPackage) {
  TempDir dir;
  std::vector<std::string> every(cc::SUPPORTED_ACTIONS.begin(), cc::SUPPORTED_ACTIONS.end());
  int index = 0;
  for (const auto& file : testing::corpus_files()) {
    // Numbered and not named after the corpus file, so that files of the same name in different
    // folders do not overwrite one another.
    fs::path out = dir / ("corpus" + std::to_string(index++) + ".docx");
    try {
      cc::clean_selected_metadata(file, out, every);
    } catch (const zip_archive::BadZipFile&) {
      continue;  // a damaged archive fails the action, as it should
    } catch (const zip_archive::ArchiveOpenError&) {
      continue;
    }
    zip_archive::ZipReader reader(out);
    EXPECT_FALSE(reader.contains("docProps/custom.xml")) << file;
    for (const auto& name : reader.names()) EXPECT_FALSE(name.starts_with("word/media/")) << file << " " << name;
    // The field walks take whole fields or their marks in pairs: each part keeps its balance of
    // begin and end marks (a source's own imbalance included).
    zip_archive::ZipReader source(file);
    // Gives begin marks minus end marks. Removing a whole field lowers both counts by one, so 3
    // and 3 become 2 and 2 and the balance stays 0; a source with a stray begin, 3 and 2, has to
    // keep its 1.
    auto balance = [](const std::string& xml) {
      auto count = [&](std::string_view needle) {
        // Signed, because the difference is negative when a part has more end marks than begin
        // marks.
        long long n = 0;
        for (auto at = xml.find(needle); at != std::string::npos; at = xml.find(needle, at + needle.size())) ++n;
        return n;
      };
      return count("w:fldCharType=\"begin\"") - count("w:fldCharType=\"end\"");
    };
    for (const auto& name : reader.names()) {
      // Limited to XML parts under word/ that both archives hold; a part that was removed has
      // nothing left to compare.
      if (!name.starts_with("word/") || !name.ends_with(".xml") || !source.contains(name)) continue;
      EXPECT_EQ(balance(reader.read(name)), balance(source.read(name))) << file << " " << name;
    }
  }
}

}  // namespace
}  // namespace tessaly
