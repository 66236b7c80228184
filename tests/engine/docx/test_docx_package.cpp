/*
 * Builds small DOCX archives, mostly in memory through DocxBuilder, opens them as a Package or a
 * Document and checks what can be read back. A package turns relationship targets into part names,
 * parses parts on request, and notes unreadable ones as problems. A document sits on top of it:
 * the package-level relationship, or failing that the usual name, leads to the main part, whose
 * body gives paragraphs. A broken side part must not stop a document from opening, while a missing
 * or malformed main part must. The tests share no state, so each can run alone and in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/docx/body_workload.h"
#include "engine/docx/document.h"
#include "engine/docx/package.h"
#include "engine/layout/scripted_backend.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

using docx::Document;
using docx::Package;
using testing::DocxBuilder;

TEST(DocxPackage, ResolvesTargetsAgainstTheSourceFolder) {
  // source is the part that owns the relationship, and its folder is where a relative target
  // starts. An empty source stands for the package itself, so its targets start at the root. For
  // "word/document.xml" and "../customXml/item1.xml", ".." takes away "word" and leaves
  // "customXml/item1.xml".
  struct Case {
    const char* source;
    const char* target;
    const char* expected;
  } cases[] = {
      {"word/document.xml", "styles.xml", "word/styles.xml"},
      {"word/document.xml", "media/image1.png", "word/media/image1.png"},
      {"word/document.xml", "./media/../media/image1.png", "word/media/image1.png"},
      {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"},
      {"word/document.xml", "/word/theme/theme1.xml", "word/theme/theme1.xml"},
      {"word/document.xml", "/media/x.png", "media/x.png"},  // an absolute target replaces the folder
      {"word/document.xml", "../../../x.xml", "x.xml"},      // ".." stops at the package root
      {"word/document.xml", "sub//double.xml", "word/sub/double.xml"},
      {"", "word/document.xml", "word/document.xml"},
      {"", "/docProps/core.xml", "docProps/core.xml"},
      {"word/glossary/document.xml", "../media/a.png", "word/media/a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(docx::resolve_target(c.source, c.target), c.expected) << c.source << " + " << c.target;
}

// The name is the source's folder, then "_rels/", then its file name with ".rels" added. A source
// at the root such as "top.xml" has no folder, so the result must not gain a leading slash, and
// the empty source leaves just ".rels" as the file name.
TEST(DocxPackage, NamesRelationshipsParts) {
  EXPECT_EQ(docx::relationships_part_name(""), "_rels/.rels");
  EXPECT_EQ(docx::relationships_part_name("word/document.xml"), "word/_rels/document.xml.rels");
  EXPECT_EQ(docx::relationships_part_name("word/glossary/document.xml"), "word/glossary/_rels/document.xml.rels");
  EXPECT_EQ(docx::relationships_part_name("top.xml"), "_rels/top.xml.rels");
}

TEST(DocxPackage, ReadsRelationshipsWithExternalTargetsKeptAsText) {
  // Three target forms are set side by side: an external address, a path from the package root and
  // a path relative to word/. The styles relationship checked further down is not spelled out
  // here, so it has to come from the styles() call.
  auto bytes = DocxBuilder()
                   .body(testing::paragraph("x"))
                   .styles("")
                   .relationship("word/document.xml", "rIdLink", "hyperlink", "https://example.com/a?b=1&c=2", true)
                   .relationship("word/document.xml", "rIdAbs", "image", "/word/media/pic.png")
                   .relationship("word/document.xml", "rIdUp", "image", "../media/up.png")
                   .bytes();
  auto package = Package::from_bytes(bytes);
  const auto& rels = package->relationships("word/document.xml");
  const auto* link = rels.by_id("rIdLink");
  // Stops the test here if the lookup fails, since the next lines dereference the pointer.
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->external);
  EXPECT_EQ(link->target, "https://example.com/a?b=1&c=2");
  // An external target names nothing inside the archive, so target_part stays empty while target
  // keeps the address, query string included. Code that looks for a part has to use target_part,
  // not target.
  EXPECT_EQ(link->target_part, "");
  EXPECT_EQ(link->kind(), "hyperlink");
  EXPECT_EQ(rels.by_id("rIdAbs")->target_part, "word/media/pic.png");
  EXPECT_EQ(rels.by_id("rIdUp")->target_part, "media/up.png");
  // External relationships never count as related parts of a kind.
  EXPECT_EQ(rels.first_of_kind("hyperlink"), nullptr);
  EXPECT_EQ(rels.of_kind("image").size(), 2u);
  EXPECT_EQ(rels.first_of_kind("styles")->target_part, "word/styles.xml");
  EXPECT_EQ(rels.by_id("nope"), nullptr);
  // A part without relationships has an empty list.
  EXPECT_TRUE(package->relationships("word/styles.xml").empty());
}

TEST(DocxPackage, UnreadableRelationshipsGiveAnEmptyListAndAProblem) {
  // The test depends on the cut-off markup reaching the package exactly as written. The main part
  // is still found, because it is looked up through the package's own relationships or its usual
  // name and not through this part.
  auto bytes = DocxBuilder()
                   .body(testing::paragraph("x"))
                   .raw("word/_rels/document.xml.rels", "<Relationships><unclosed")
                   .keep_verbatim("word/_rels/document.xml.rels")
                   .bytes();
  auto doc = Document::from_bytes(bytes);
  EXPECT_TRUE(doc->package().relationships("word/document.xml").empty());
  EXPECT_TRUE(doc->styles().empty());
  ASSERT_FALSE(doc->package().problems().empty());
  EXPECT_EQ(doc->package().problems().front().part, "word/_rels/document.xml.rels");
  EXPECT_EQ(doc->package().problems().front().message,
            std::string(xml::PART_MALFORMED) + "word/_rels/document.xml.rels（第 1 行）");
  EXPECT_EQ(doc->paragraphs().at(0).text(), "x");
}

TEST(DocxPackage, ContentTypesUseOverridesThenDefaultsIgnoringCase) {
  // The case of the extension "XML" and of the override "/WORD/Document.xml" differs on purpose
  // from the names asked for below, so an exact comparison would miss both.
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"XML\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Override PartName=\"/WORD/Document.xml\" ContentType=\"main+xml\"/>"
      "</Types>";
  auto package = Package::from_bytes(
      DocxBuilder().body("").part("[Content_Types].xml", types).keep_verbatim("[Content_Types].xml").bytes());
  // Both entries fit this part: the override gives "main+xml" and the xml default gives
  // "application/xml". The override has to be tried first. The next line shows that a leading
  // slash in the question makes no difference.
  EXPECT_EQ(package->content_type("word/document.xml"), "main+xml");
  EXPECT_EQ(package->content_type("/word/document.xml"), "main+xml");
  EXPECT_EQ(package->content_type("word/styles.xml"), "application/xml");
  EXPECT_EQ(package->content_type("word/media/a.PNG"), "image/png");
  EXPECT_EQ(package->content_type("word/media/noextension"), "");
  // The dot here belongs to the folder and not to the file name, so the part has no extension and
  // no default applies.
  EXPECT_EQ(package->content_type("word.d/noextension"), "");
}

TEST(DocxPackage, MissingOrBrokenContentTypesLeaveTypesEmpty) {
  // One round leaves the part without hand-written content, the other cuts its root tag short. In
  // both, the body must still read and the package must hold a problem, so content types are not
  // needed to open a document.
  for (const char* broken : {"", "<Types"}) {
    DocxBuilder builder;
    builder.body(testing::paragraph("x")).keep_verbatim("[Content_Types].xml");
    if (*broken) builder.raw("[Content_Types].xml", broken);
    auto doc = Document::from_bytes(builder.bytes());
    EXPECT_EQ(doc->package().content_type("word/document.xml"), "");
    EXPECT_FALSE(doc->package().problems().empty());
    EXPECT_EQ(doc->paragraphs().size(), 1u);
  }
}

TEST(DocxPackage, ParsesPartsOnceAndKnowsWhichPartHoldsANode) {
  auto package = Package::from_bytes(DocxBuilder().body(testing::paragraph("x")).styles("").bytes());
  const xml::Document& a = package->xml("word/document.xml");
  const xml::Document& b = package->xml("word/document.xml");
  // Compares addresses and not content: the second call has to return the very same tree. With a
  // fresh parse per call, nodes taken from one call would belong to a different document than
  // nodes from the next.
  EXPECT_EQ(&a, &b);
  auto p = a.select_one("//w:p");
  EXPECT_EQ(package->part_name_of(p), "word/document.xml");
  EXPECT_EQ(package->part_name_of(package->xml("word/styles.xml").root()), "word/styles.xml");
  EXPECT_EQ(package->part_name_of(xml::Node()), "");
  // A node from a document that the package did not parse belongs to none of its parts. Like the
  // null node above, it gives an empty name instead of throwing.
  auto other = xml::Document::parse("<a/>");
  EXPECT_EQ(package->part_name_of(other.root()), "");
}

TEST(DocxPackage, BrokenAndMissingPartsFailClearlyOrGiveNull) {
  auto package = Package::from_bytes(DocxBuilder()
                                         .body("")
                                         .raw("word/broken.xml", "<w:p>")
                                         .raw("word/doctype.xml", "<!DOCTYPE x [<!ENTITY e \"e\">]><x>&e;</x>")
                                         .bytes());
  EXPECT_THROW(package->xml("word/broken.xml"), xml::XmlError);
  EXPECT_THROW(package->xml("word/broken.xml"), xml::XmlError);  // the failure is kept
  // try_xml turns the same kept failure into null, and also gives null for a missing part below.
  // Callers that must tell the two apart need xml(), which throws XmlError for one and KeyError
  // for the other.
  EXPECT_EQ(package->try_xml("word/broken.xml"), nullptr);
  // Refused for its DOCTYPE alone, since the markup is well formed. That is why its problem
  // carries a different prefix from the one for malformed parts.
  EXPECT_THROW(package->xml("word/doctype.xml"), xml::XmlError);
  EXPECT_THROW(package->xml("word/missing.xml"), errors::KeyError);
  EXPECT_THROW(package->read("word/missing.xml"), errors::KeyError);
  EXPECT_EQ(package->try_xml("word/missing.xml"), nullptr);
  // Each unreadable part is noted once; a missing part is not a reading problem.
  ASSERT_EQ(package->problems().size(), 2u);
  // Problems stand in the order in which parts first failed, so the indexes here follow the calls
  // above: broken.xml was tried three times before doctype.xml but counts once. Swapping those
  // calls would swap the two entries.
  EXPECT_EQ(package->problems()[0].part, "word/broken.xml");
  // Just the start is compared because a malformed part's message goes on with the error's
  // position. The DOCTYPE message ends at the part name, so that problem can be compared whole.
  EXPECT_TRUE(package->problems()[0].message.starts_with(std::string(xml::PART_MALFORMED) + "word/broken.xml"));
  EXPECT_EQ(package->problems()[1],
            (Package::Problem{"word/doctype.xml", std::string(xml::PART_HAS_DOCTYPE) + "word/doctype.xml"}));
}

TEST(DocxPackage, ListsPartsInArchiveOrderWithoutFolders) {
  // The archive holds a folder entry and two files, with no content types or relationships part,
  // and must open all the same.
  auto bytes = testing::make_zip({{"word/", ""}, {"word/document.xml", testing::wrap_document("")}, {"b.bin", "x"}});
  auto package = Package::from_bytes(bytes);
  EXPECT_EQ(package->part_names(), (std::vector<std::string>{"word/document.xml", "b.bin"}));
  EXPECT_FALSE(package->has_part("word/"));
  EXPECT_TRUE(package->has_part("b.bin"));
  // Part names are matched with their case, unlike the lookup of content types, which ignores it.
  EXPECT_FALSE(package->has_part("B.bin"));
}

// Parts are handed out by their role: through the relationships when the package names them
// otherwise, else under their usual names, and not at all when the package has none.
TEST(DocxPackage, HandsPartsOutByRole) {
  auto odd = Package::from_bytes(testing::odd_names_package(testing::paragraph("正文"), "<w:docDefaults/>",
                                                            "<w:p/>", "<Pages>3</Pages>", "<property/>")
                                     .bytes());
  EXPECT_EQ(odd->main_document_part(), "word/main.xml");
  EXPECT_EQ(odd->part_for(Package::Role::styles), "word/look.xml");
  EXPECT_EQ(odd->part_for(Package::Role::app_properties), "docProps/stats.xml");
  EXPECT_EQ(odd->part_for(Package::Role::custom_properties), "docProps/extra.xml");
  // Neither a relationship nor a part under the usual name exists for numbering here, so both
  // steps of the lookup come up empty. An empty string, not an exception, tells the caller so.
  EXPECT_EQ(odd->part_for(Package::Role::numbering), "");
  EXPECT_EQ(odd->main_related_parts("header"), std::vector<std::string>{"word/top.xml"});
  EXPECT_TRUE(odd->main_related_parts("footer").empty());
  EXPECT_EQ(odd->read_if_present("docProps/stats.xml").value_or("").find("<Pages>3</Pages>") != std::string::npos, true);
  // The package keeps its main part as word/main.xml, so the usual name is absent. read_if_present
  // answers with an empty optional where read() would throw KeyError.
  EXPECT_FALSE(odd->read_if_present("word/document.xml").has_value());

  // Word's own names, with or without a relationship.
  DocxBuilder usual;
  usual.styles("").part("word/numbering.xml", "<w:numbering/>").part("docProps/app.xml", "<Properties/>");
  auto package = Package::from_bytes(usual.bytes());
  EXPECT_EQ(package->part_for(Package::Role::styles), "word/styles.xml");
  EXPECT_EQ(package->part_for(Package::Role::numbering), "word/numbering.xml");
  EXPECT_EQ(package->part_for(Package::Role::app_properties), "docProps/app.xml");
  EXPECT_EQ(package->part_for(Package::Role::comments), "");
  // A relationship to a part the package lacks falls back to the usual name.
  DocxBuilder dangling;
  // "gone.xml" is resolved against word/ and gives "word/gone.xml", which is not in the archive.
  // The lookup must check that the part exists before it trusts the relationship, and then goes on
  // to the usual name.
  dangling.part("word/settings.xml", "<w:settings/>").relationship("word/document.xml", "rIdS", "settings", "gone.xml");
  EXPECT_EQ(Package::from_bytes(dangling.bytes())->part_for(Package::Role::settings), "word/settings.xml");
}

TEST(DocxBodyWorkload, ReadsTheMainDocumentTheRelationshipNames) {
  testing::TempDir dir;
  // The main part is word/main.xml and there is no word/document.xml, so a reader with the usual
  // name built in would not reach the two paragraphs.
  const auto path =
      testing::odd_names_package(testing::paragraph("一") + testing::paragraph("二")).write(dir / "odd.docx");
  const auto workload = docx::read_body_workload(path);
  ASSERT_TRUE(workload.has_value());
  EXPECT_EQ(workload->paragraphs, 2u);
}

TEST(ScriptedLayout, PagesTheMainDocumentTheRelationshipNames) {
  testing::TempDir dir;
  const auto path = testing::odd_names_package(testing::paragraph("主文档")).write(dir / "odd.docx");
  layout::ScriptedBackend backend;
  backend.lay_out(path);
  // The index below needs one recorded document, so the test stops here if the backend has kept
  // none.
  ASSERT_EQ(backend.documents().size(), 1u);
  EXPECT_NE(backend.documents()[0].find("主文档"), std::string::npos);
}

TEST(DocxDocumentOpen, FindsTheMainDocumentThroughThePackageRelationship) {
  DocxBuilder builder;
  // The usual main part is taken out so that the fallback name cannot hide a relationship that was
  // not followed.
  builder.remove("word/document.xml")
      .part("word/main.xml", testing::wrap_document(testing::paragraph("主文档")))
      .relationship("", "rId1", "officeDocument", "/word/main.xml");
  auto doc = Document::from_bytes(builder.bytes());
  EXPECT_EQ(doc->part_name(), "word/main.xml");
  EXPECT_EQ(doc->paragraphs().at(0).text(), "主文档");
}

TEST(DocxDocumentOpen, FallsBackToTheUsualNameWhenThePackageRelationshipIsMissingOrDangling) {
  for (const char* target : {"", "word/nowhere.xml"}) {
    DocxBuilder builder;
    builder.body(testing::paragraph("a"));
    // One round points the relationship at a part that does not exist, the other replaces the
    // package relationships with an empty list. Both must end at word/document.xml.
    if (*target)
      builder.relationship("", "rId1", "officeDocument", target);
    else
      builder.raw("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>")
          .keep_verbatim("_rels/.rels");
    auto doc = Document::from_bytes(builder.bytes());
    EXPECT_EQ(doc->part_name(), "word/document.xml");
    EXPECT_EQ(doc->paragraphs().size(), 1u);
  }
}

TEST(DocxDocumentOpen, FailsClearlyOnBadPackages) {
  testing::TempDir dir;
  auto not_zip = dir / "plain.docx";
  testing::write_file(not_zip, "this is not a zip archive");
  EXPECT_THROW(Document::open(not_zip), zip_archive::BadZipFile);
  EXPECT_THROW(Document::open(dir / "missing.docx"), zip_archive::ArchiveOpenError);
  // A missing main part gives KeyError and a malformed one XmlError. Neither is softened into a
  // noted problem, as happens with broken styles or relationships, because without the main part
  // there is no document to show.
  EXPECT_THROW(Document::from_bytes(DocxBuilder().remove("word/document.xml").bytes()), errors::KeyError);
  EXPECT_THROW(Document::from_bytes(DocxBuilder().raw("word/document.xml", "<w:document><w:body>").bytes()),
               xml::XmlError);
  // The checks above already prove that this call throws. This block looks at the message, which
  // has to name the part that was expected.
  try {
    Document::from_bytes(DocxBuilder().remove("word/document.xml").bytes());
  } catch (const errors::Error& e) {
    EXPECT_NE(std::string(e.what()).find("word/document.xml"), std::string::npos);
  }
}

TEST(DocxDocumentOpen, OpensFromAFileAndKeepsItsPath) {
  testing::TempDir dir;
  auto path = DocxBuilder().body(testing::paragraph("文件")).write(dir / "a.docx");
  auto doc = Document::open(path);
  EXPECT_EQ(doc->package().path(), path);
  EXPECT_EQ(doc->paragraphs().at(0).text(), "文件");
}

TEST(DocxDocumentOpen, ADocumentWithoutBodyIsEmpty) {
  auto doc = Document::from_bytes(
      DocxBuilder()
          .part("word/document.xml",
                "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>")
          .bytes());
  EXPECT_FALSE(doc->body());
  EXPECT_TRUE(doc->block_items().empty());
  EXPECT_TRUE(doc->sections().empty());
  // The root is w:body itself, without a w:document around it. The body is not recognised there,
  // so its paragraph is not listed although the markup holds one.
  auto other_root = Document::from_bytes(
      DocxBuilder()
          .part("word/document.xml",
                "<w:body xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p/></w:body>")
          .bytes());
  EXPECT_FALSE(other_root->body());
  EXPECT_TRUE(other_root->paragraphs().empty());
}

}  // namespace
}  // namespace tessaly
