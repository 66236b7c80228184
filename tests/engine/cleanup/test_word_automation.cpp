// The clean-up's Word automation over LibreOffice: the splice of refreshed contents into the
// user's own document, the count of numbered headings, and the real refresh (skipped where
// soffice is not installed) with its errors.
#include "engine/cleanup/word_automation.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <set>
#include <thread>

#include "engine/app/app_errors.h"
#include "engine/base/errors.h"
#include "engine/base/xml.h"
#include "engine/base/text.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_service.h"
#include "engine/rules/rule_parser.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/office_instance.h"
#include "support/docx_builder.h"

namespace tessaly::cleanup_service {
namespace {

namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::paragraph;
using testing::TempDir;
namespace ca = cleanup_actions;

// Heads the complete XML parts built by hand here: the main part, the styles part, the numbering
// of the heading tests and the comments part of the cancel test. An XML declaration has to be the
// very first thing in a document, so it goes in front of the root element and must not be added to
// fragments.
const std::string DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// Wraps a body fragment into a parseable main part. The fragments below use the w: prefix without
// declaring it, so they cannot be parsed until this root supplies the namespaces. No section
// properties are added; a test that cares about page size or margins has to put its own w:sectPr
// at the end of the body.
std::string main_part(const std::string& body) {
  return DECL + "<w:document " + testing::OOXML_NAMESPACES + "><w:body>" + body + "</w:body></w:document>";
}

// Takes the bare w:style elements without a root, the same form that DocxBuilder's styles() is
// given. That lets one constant such as CONTENTS_STYLES serve both the splice tests, which pass
// XML strings, and the tests that write a whole package.
std::string styles_part(const std::string& inner) {
  return DECL + "<w:styles " + testing::OOXML_NAMESPACES + ">" + inner + "</w:styles>";
}

// The ids "10" and "20" deliberately say nothing about contents: a lookup that guessed an id such
// as TOC1 would find nothing here, and one that goes by w:name finds "toc 1" and "toc 2". The
// headings carry outline levels 0 and 1, which are the levels 1 and 2 of a contents field.
const std::string CONTENTS_STYLES =
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"10\"><w:name w:val=\"toc 1\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"20\"><w:name w:val=\"toc 2\"/></w:style>";

// A complex field is a row of marks spread over runs: begin, instruction, separate, result, end.
// Keeping each mark in a run of its own lets the tests put them in different paragraphs, for
// instance the end mark after the last entry. Every begin needs its own end, or a nested field
// would swallow the outer one's.
const std::string BEGIN = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
const std::string INSTRUCTION = "<w:r><w:instrText xml:space=\"preserve\"> TOC \\o \"1-3\" \\h \\z \\u </w:instrText></w:r>";
const std::string SEPARATE = "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
const std::string END = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";

// The formatting argument must be a complete w:rPr element, since it is pasted in front of the
// text, where the schema wants run properties. The text is not escaped, so a title with "&" or "<"
// would make the part unparseable.
std::string run(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + rpr + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
// Splits an entry over three runs, title, tab and page, all with the same formatting.
// entry_runs("旧条目", "9") therefore reads back as "旧条目\t9" from paragraph_texts, the form in which
// the tests compare entries.
std::string entry_runs(const std::string& title, const std::string& page, const std::string& rpr = "") {
  return run(title, rpr) + "<w:r>" + rpr + "<w:tab/></w:r>" + run(page, rpr);
}
// The content has to be whole paragraphs, as this is a block-level control. The gallery name
// "Table of Contents" is how Word marks the control that surrounds an automatic table of contents.
std::string sdt(const std::string& content) {
  return "<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/></w:docPartObj></w:sdtPr>"
         "<w:sdtContent>" +
         content + "</w:sdtContent></w:sdt>";
}

// What the office writes for an updated table of contents: its own styles, links to bookmarks of
// its own at the headings (some entries in one run: title, tab and page number), the end mark in
// the last entry; an entry whose link leads nowhere.
std::string refreshed_contents() {
  // The character style IndexLink belongs to the office and has no definition in CONTENTS_STYLES.
  // If the splice copied these run properties along with the text, the document would refer to a
  // style it lacks; the test below therefore looks for any w:rStyle left over.
  const std::string link_rpr = "<w:rPr><w:webHidden/><w:rStyle w:val=\"IndexLink\"/></w:rPr>";
  // The field opens in the first entry and closes in the third. After it come two headings holding
  // bookmarks __RefHeading___Toc12 and __RefHeading___Toc14, so the first two entries can be
  // traced to a heading by anchor. Nothing holds __RefHeading___Toc16, the target of the third.
  // The bookmark __RefHeading___Toc99 sits inside an entry, where a plain copy of the entry's
  // content would carry it along.
  return sdt("<w:p><w:pPr><w:pStyle w:val=\"Contents1\"/><w:tabs><w:tab w:val=\"right\" w:pos=\"8306\" "
             "w:leader=\"dot\"/></w:tabs></w:pPr>" +
             BEGIN + INSTRUCTION + SEPARATE + "<w:hyperlink w:anchor=\"__RefHeading___Toc12\"><w:r>" + link_rpr +
             "<w:t>第一章 总则</w:t><w:tab/><w:t>1</w:t></w:r></w:hyperlink></w:p>" +
             "<w:p><w:pPr><w:pStyle w:val=\"Contents1\"/></w:pPr><w:hyperlink w:anchor=\"__RefHeading___Toc14\">"
             "<w:bookmarkStart w:id=\"7\" w:name=\"__RefHeading___Toc99\"/>" +
             entry_runs("第二章 方案", "2", link_rpr) + "</w:hyperlink></w:p>" +
             "<w:p><w:pPr><w:pStyle w:val=\"Contents2\"/></w:pPr><w:hyperlink w:anchor=\"__RefHeading___Toc16\">" +
             entry_runs("1.1 细节", "2", link_rpr) + "</w:hyperlink>" + END + "</w:p>") +
         "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"__RefHeading___Toc12\"/><w:bookmarkEnd w:id=\"1\"/>" +
         run("第一章 总则") + "</w:p>" + "<w:p><w:bookmarkStart w:id=\"2\" w:name=\"__RefHeading___Toc14\"/>" +
         run("第二章 方案") + "<w:bookmarkEnd w:id=\"2\"/></w:p>";
}

// The texts of the main part's paragraphs (tabs as "\t").
std::vector<std::string> paragraph_texts(const std::string& document_xml) {
  // Reads w:t and leaves w:instrText alone, so field codes never show up in the texts: an entry
  // whose page is a PAGEREF field still reads as title, tab, number. Paragraphs without text give
  // an empty string and keep their place, which is why the tests can count paragraphs by the size
  // of the result.
  const auto doc = xml::Document::parse(document_xml);
  std::vector<std::string> texts;
  for (const xml::Node& p : doc.select("//w:p")) {
    std::string text;
    for (const xml::Node& e : p.descendant_elements()) {
      if (e.is("w:t")) text += e.text_content();
      // The same element name w:tab also defines a tab stop inside w:tabs in the paragraph
      // properties. Without the check on the parent, an entry style with one tab stop would gain a
      // tab in front of its title.
      if (e.is("w:tab") && e.parent().is("w:r")) text += "\t";
    }
    texts.push_back(text);
  }
  return texts;
}

// Turns whatever the XPath picks into strings: elements as their serialised XML, attributes and
// text nodes as their value. An expression ending in an element thus compares markup, and one
// ending in @name or text() compares plain values. Strings are returned because the parsed
// document ends with this function. No match gives an empty vector.
std::vector<std::string> selected(const std::string& document_xml, const std::string& xpath) {
  const auto doc = xml::Document::parse(document_xml);
  std::vector<std::string> values;
  for (const xml::Node& n : doc.select(xpath)) values.push_back(n.is_element() ? n.to_string() : n.text());
  return values;
}

// Runs one refreshed contents into two layouts of the user's field and expects the same result
// from both. What the document owns (instruction, styles, run formatting, heading bookmarks) has
// to survive, while titles and page numbers come from the refreshed part.
TEST(ContentsSplice, PutsTheUpdatedEntriesIntoTheDocumentsOwnField) {
  // The East Asian font appears nowhere but in the old entry, so finding it on a new run proves
  // that the formatting was taken from there and not from the refreshed part.
  const std::string own_rpr = "<w:rPr><w:rFonts w:eastAsia=\"宋体\"/></w:rPr>";
  struct Case {
    const char* name;
    std::string own_contents;
  };
  const Case cases[] = {
      {"a contents control, end mark in a paragraph of its own",
       sdt("<w:p><w:pPr><w:pStyle w:val=\"10\"/><w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"8296\"/>"
           "</w:tabs></w:pPr>" +
           BEGIN + INSTRUCTION + SEPARATE + entry_runs("旧条目", "9", own_rpr) + "</w:p><w:p>" + END + "</w:p>")},
      {"a bare field in one paragraph",
       "<w:p><w:pPr><w:pStyle w:val=\"10\"/></w:pPr>" + BEGIN + INSTRUCTION + SEPARATE +
           entry_runs("旧条目", "9", own_rpr) + END + "</w:p>"},
  };
  // The first heading has the bookmark a Word contents made for it, the second none.
  const std::string first_heading = "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"_Toc2\"/><w:bookmarkEnd w:id=\"1\"/>" +
                                    run("第一章 总则") + "</w:p>";
  // The second heading comes without a bookmark, so the splice has to match it to its entry by
  // other means than a shared name and then create a target for the link.
  const std::string after = first_heading + paragraph("第二章 方案");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Argument order matters: the user's own main part first, the refreshed one second, then the
    // user's styles part, in which the entry styles are looked up.
    const auto spliced =
        splice_contents_results(main_part(c.own_contents + after), main_part(refreshed_contents()), styles_part(CONTENTS_STYLES));
    EXPECT_EQ(spliced.fields, 1);
    const auto texts = paragraph_texts(spliced.document_xml);
    // Three entries and two headings. In the first case the own contents also had a paragraph with
    // nothing but the end mark; five paragraphs mean that it is gone and the field closes
    // elsewhere. The check is an ASSERT because the lines below index into the vector.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "第一章 总则\t1");
    EXPECT_EQ(texts[1], "第二章 方案\t2");
    EXPECT_EQ(texts[2], "1.1 细节\t2");
    EXPECT_EQ(texts[3], "第一章 总则");
    // The document's own instruction and contents styles; level 2 by the style named "toc 2".
    EXPECT_EQ(selected(spliced.document_xml, "//w:p[.//w:t]/w:pPr/w:pStyle/@w:val"),
              (std::vector<std::string>{"10", "10", "20"}));
    // Each entry whose heading is found links to the heading's own bookmark (made where it had
    // none) and has its page number as a page reference, as Word writes entries.
    EXPECT_EQ(selected(spliced.document_xml, "//w:hyperlink/@w:anchor"),
              (std::vector<std::string>{"_Toc2", "_Toc100000000"}));
    // The first code is the contents field's own, followed by one page reference for each linked
    // entry. The third entry, "1.1 细节", has none: its anchor leads to no bookmark in the refreshed
    // part, so its page number stays plain text.
    EXPECT_EQ(selected(spliced.document_xml, "//w:instrText/text()"),
              (std::vector<std::string>{" TOC \\o \"1-3\" \\h \\z \\u ", " PAGEREF _Toc2 \\h ",
                                        " PAGEREF _Toc100000000 \\h "}));
    // Nine marks: begin and separate of the contents, then begin, separate, end for each of two
    // page references, then the end of the contents. The nesting shows in the order; a contents
    // end before a page reference's end would cut the field short.
    EXPECT_EQ(selected(spliced.document_xml, "//w:fldChar/@w:fldCharType"),
              (std::vector<std::string>{"begin", "separate", "begin", "separate", "end", "begin", "separate", "end",
                                        "end"}));
    // The number the office wrote is the field's result.
    EXPECT_EQ(selected(spliced.document_xml,
                       "//w:hyperlink[@w:anchor='_Toc100000000']/w:r[preceding-sibling::w:r[w:fldChar/@w:fldCharType="
                       "'separate']][following-sibling::w:r[w:fldChar/@w:fldCharType='end']]/w:t/text()"),
              std::vector<std::string>{"2"});
    // The office's bookmarks and styles stay out; the second heading gets its bookmark.
    EXPECT_EQ(selected(spliced.document_xml, "//w:bookmarkStart/@w:name"),
              (std::vector<std::string>{"_Toc2", "_Toc100000000"}));
    // The new bookmark has to stand in the heading's paragraph. Were it put in the entry itself,
    // the link would lead back into the contents and the page reference would give the page of the
    // contents.
    EXPECT_EQ(selected(spliced.document_xml, "//w:p[w:bookmarkStart/@w:name='_Toc100000000']//w:t/text()"),
              std::vector<std::string>{"第二章 方案"});
    // The refreshed entries all carry w:rStyle IndexLink and the own document has no character
    // style at all, so a single hit here means that run properties of the office were copied.
    EXPECT_TRUE(selected(spliced.document_xml, "//w:rStyle").empty());
    // New runs wear the old entries' formatting.
    EXPECT_EQ(selected(spliced.document_xml, "//w:r[w:t='第二章 方案']/w:rPr/w:rFonts/@w:eastAsia"),
              std::vector<std::string>{"宋体"});
    // The heading that had its bookmark is untouched.
    EXPECT_EQ(selected(spliced.document_xml, "/w:document/w:body/w:p[w:bookmarkStart/@w:name='_Toc2']").at(0),
              selected(main_part(first_heading), "/w:document/w:body/w:p").at(0));
  }
}

// A contents field "\o 1-1" that starts in a title paragraph in a heading style (numbering
// switched off) in a document without contents styles: the entries take "toc 1", made for them,
// never the title's heading style, and the office's entries of a level the field does not select
// are dropped.
TEST(ContentsSplice, EntriesTakeContentsStylesOnlyForTheSelectedLevels) {
  // Holds no style named "toc 1" or "toc 2", which forces the splice to create what it needs and
  // to hand back a changed styles part.
  const std::string styles =
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
      "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>";
  // The range "1-1" selects level 1 alone. The level 2 entry "1.1 细节" in the refreshed part is
  // thus outside the field, whatever the office wrote.
  const std::string one_level = "<w:r><w:instrText xml:space=\"preserve\"> TOC \\o \"1-1\" \\h \\z \\u </w:instrText></w:r>";
  // A numId of 0 switches off numbering that a style would bring in. It is a direct property of
  // the title and the old entry, so it would travel into new entries if their paragraph properties
  // were copied whole; the w:numPr check further down guards against that.
  const std::string heading_ppr = "<w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"0\"/></w:numPr></w:pPr>";
  // The field opens in a paragraph with no text, the old entry has the second paragraph, and the
  // end mark a third. The two real headings follow in the same style as the contents paragraphs,
  // so style alone does not tell entries from headings here.
  const std::string own = "<w:p>" + heading_ppr + BEGIN + one_level + SEPARATE + "</w:p>" +
                          "<w:p>" + heading_ppr + entry_runs("旧条目", "9") + "</w:p><w:p>" + END + "</w:p>" +
                          paragraph("第一章 总则", "<w:pStyle w:val=\"Heading1\"/>") +
                          paragraph("第二章 方案", "<w:pStyle w:val=\"Heading1\"/>");
  // This time the entries have no links, so titles are what ties them to the headings. The
  // paragraph style Contents2 marks the middle entry as level 2, and the field's end mark sits in
  // the last entry, after the one to be dropped, so it must not be lost with it.
  const std::string refreshed =
      "<w:p><w:pPr><w:pStyle w:val=\"Contents1\"/></w:pPr>" + BEGIN + one_level + SEPARATE + entry_runs("第一章 总则", "1") +
      "</w:p><w:p><w:pPr><w:pStyle w:val=\"Contents2\"/></w:pPr>" + entry_runs("1.1 细节", "1") + "</w:p>" +
      "<w:p><w:pPr><w:pStyle w:val=\"Contents1\"/></w:pPr>" + entry_runs("第二章 方案", "2") + END + "</w:p>" +
      paragraph("第一章 总则") + paragraph("第二章 方案");
  const auto spliced = splice_contents_results(main_part(own), main_part(refreshed), styles_part(styles));
  EXPECT_EQ(spliced.fields, 1);
  const auto texts = paragraph_texts(spliced.document_xml);
  // Two entries and two headings: the level 2 entry is dropped, and neither the textless opening
  // paragraph nor the one with the end mark is left over as a line of its own.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "第一章 总则\t1");
  EXPECT_EQ(texts[1], "第二章 方案\t2");
  // Only the two headings outside the contents are in a heading style.
  EXPECT_EQ(selected(spliced.document_xml, "//w:p/w:pPr/w:pStyle/@w:val"),
            (std::vector<std::string>{"TOC1", "TOC1", "Heading1", "Heading1"}));
  EXPECT_TRUE(selected(spliced.document_xml, "//w:p[w:pPr/w:pStyle/@w:val='TOC1']/w:pPr/w:numPr").empty());
  // The splice reports a styles part only if it had to change it; an empty string stands for "keep
  // the present one". The ASSERT stops the test here, since the next checks parse this text as
  // XML.
  ASSERT_FALSE(spliced.styles_xml.empty());
  EXPECT_EQ(selected(spliced.styles_xml, "//w:style[@w:styleId='TOC1']/w:name/@w:val"), std::vector<std::string>{"toc 1"});
  EXPECT_EQ(selected(spliced.styles_xml, "//w:style[@w:styleId='TOC1']/w:basedOn/@w:val"), std::vector<std::string>{"Normal"});
  // Styles are made on demand. No entry of level 2 got through, so no style for that level may be
  // added to the user's document.
  EXPECT_TRUE(selected(spliced.styles_xml, "//w:style[@w:styleId='TOC2']").empty());

  // A document that has its contents styles gets no new one.
  const auto own_styles = splice_contents_results(main_part(own), main_part(refreshed), styles_part(CONTENTS_STYLES));
  // Same document and update, but with styles named "toc 1" and "toc 2" present: the entries take
  // id "10", found by name, and the empty text tells the caller that the styles part needs no
  // rewrite.
  EXPECT_TRUE(own_styles.styles_xml.empty());
  EXPECT_EQ(selected(own_styles.document_xml, "//w:p/w:pPr/w:pStyle/@w:val"),
            (std::vector<std::string>{"10", "10", "Heading1", "Heading1"}));
}

// The update leaves out an entry the old contents had (its heading chosen by the switches) and
// brings one that shows only a page number (an empty paragraph with an outline level): the old
// entry comes back in its place among the others, the bare number goes, and the counts say so.
TEST(ContentsSplice, OldEntriesTheSwitchesChooseStayAndBarePageNumbersGo) {
  // Builds a heading enclosed by its bookmark. The bookmark's numeric id is what follows the four
  // characters "_Toc", so "_Toc2" gets id 2 in both the start and the end mark, which have to
  // agree. A mark shorter than four characters would make substr throw.
  auto heading = [](const std::string& mark, const std::string& text) {
    return "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:bookmarkStart w:id=\"" + mark.substr(4) +
           "\" w:name=\"" + mark + "\"/>" + run(text) + "<w:bookmarkEnd w:id=\"" + mark.substr(4) + "\"/></w:p>";
  };
  // An entry as Word writes it: one link around title, tab and a PAGEREF field whose result is the
  // page number. The same mark names the link's anchor and the field's target, so an old entry can
  // be tied to its heading by either.
  auto linked = [](const std::string& mark, const std::string& title, const std::string& page) {
    return "<w:hyperlink w:anchor=\"" + mark + "\">" + run(title) + "<w:r><w:tab/></w:r>" + BEGIN +
           "<w:r><w:instrText xml:space=\"preserve\"> PAGEREF " + mark + " \\h </w:instrText></w:r>" + SEPARATE +
           run(page) + END + "</w:hyperlink>";
  };
  const std::string entry_ppr = "<w:pPr><w:pStyle w:val=\"10\"/></w:pPr>";
  const std::string headings = heading("_Toc1", "第一章 总则") + heading("_Toc2", "第二章 方案") +
                               heading("_Toc3", "第三章 保障") + "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:p>";
  // The old contents is complete, with pages 1, 2 and 3. Its end mark has a paragraph of its own,
  // whereas the update below closes its field in the entry that is to be thrown away.
  const std::string own = "<w:p>" + entry_ppr + BEGIN + INSTRUCTION + SEPARATE + linked("_Toc1", "第一章 总则", "1") +
                          "</w:p><w:p>" + entry_ppr + linked("_Toc2", "第二章 方案", "2") + "</w:p><w:p>" + entry_ppr +
                          linked("_Toc3", "第三章 保障", "3") + "</w:p><w:p>" + END + "</w:p>" + headings;
  // The update: the second chapter missing, a bare page number for the empty paragraph.
  const std::string update = "<w:p>" + entry_ppr + BEGIN + INSTRUCTION + SEPARATE + linked("_Toc1", "第一章 总则", "1") +
                             "</w:p><w:p>" + entry_ppr + linked("_Toc3", "第三章 保障", "4") + "</w:p><w:p>" + entry_ppr +
                             "<w:r><w:tab/></w:r>" + run("4") + END + "</w:p>" + headings;
  // Entries from two sources are merged here: the first and third chapters come from the update,
  // the second from the old contents, placed between them as before. Since all three headings
  // still exist in the document, the missing entry is an omission of the update and not a deleted
  // chapter.
  const auto spliced = splice_contents_results(main_part(own), main_part(update), styles_part(CONTENTS_STYLES));
  const auto texts = paragraph_texts(spliced.document_xml);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "第一章 总则\t1");
  // The restored entry keeps its old number 2, as the update has none to offer for it. The third
  // chapter shows 4, the update's number, and not the old 3.
  EXPECT_EQ(texts[1], "第二章 方案\t2");
  EXPECT_EQ(texts[2], "第三章 保障\t4");
  EXPECT_EQ(texts[3], "第一章 总则");
  // The counts add up: the update brought three entries, less one bare page number, plus one
  // restored, gives three after. Equal totals before and after would hide both changes, hence the
  // separate numbers for restored and dropped.
  EXPECT_EQ(spliced.entries_before, 3);
  EXPECT_EQ(spliced.entries_after, 3);
  EXPECT_EQ(spliced.entries_restored, 1);
  EXPECT_EQ(spliced.entries_dropped, 1);
  // The field ends in its last entry, with no empty paragraph left where the bare number was.
  EXPECT_EQ(selected(spliced.document_xml, "(//w:fldChar[@w:fldCharType='end'])[last()]/ancestor::w:p[1]//w:t/text()"),
            (std::vector<std::string>{"第三章 保障", "4"}));
}

// Covers the two ends of the range: a field in the document with no partner in the update is an
// error, and a document without any contents field passes through unchanged, whatever the other
// part holds.
TEST(ContentsSplice, RefusesUpdatesThatDoNotMatchAndLeavesDocumentsWithoutContents) {
  const std::string contents = "<w:p>" + BEGIN + INSTRUCTION + SEPARATE + run("旧") + END + "</w:p>";
  // The document has one contents field and the update none, so there is nothing to pair it with.
  // An exception is the right outcome, because a silent result could not be told from a refresh
  // that worked.
  EXPECT_THROW(splice_contents_results(main_part(contents), main_part(paragraph("甲")), ""), errors::ValueError);
  const std::string plain = main_part(paragraph("甲"));
  const auto spliced = splice_contents_results(plain, main_part(paragraph("乙")), "");
  EXPECT_EQ(spliced.fields, 0);
  // Compares the whole string, not the parsed content: a document without a contents field must
  // not even be serialised anew, as that could change its bytes.
  EXPECT_EQ(spliced.document_xml, plain);
  // A page reference field is no table of contents; a nested one inside the contents is not counted.
  const std::string pageref = "<w:p>" + BEGIN + "<w:r><w:instrText> PAGEREF _Toc1 \\h </w:instrText></w:r>" + SEPARATE +
                              run("3") + END + "</w:p>";
  // The instruction decides what a field is, not the marks: this one has the same begin, separate
  // and end as a contents field and still must not count.
  EXPECT_EQ(count_contents_fields(main_part(pageref)), 0);
  // The inner field opens after the outer separate and closes before the outer end, so two end
  // marks follow each other. Counting has to keep track of depth; taking the first end mark as the
  // end of the contents would leave the second one over.
  const std::string nested = "<w:p>" + BEGIN + INSTRUCTION + SEPARATE + BEGIN +
                             "<w:r><w:instrText> PAGEREF _Toc1 </w:instrText></w:r>" + SEPARATE + run("3") + END + END +
                             "</w:p>";
  EXPECT_EQ(count_contents_fields(main_part(nested)), 1);
}

// A paragraph counts when two things hold together: an outline level that is a heading's, and
// numbering that points to an existing list. Either may come from the paragraph itself, from its
// style or from a style further up the basedOn chain, and each case varies one of these.
TEST(NumberedHeadings, CountsParagraphsWithAnOutlineLevelAndListNumbering) {
  // Each style lacks something on purpose. H1 has numbering but no w:outlineLvl, so its level must
  // follow from the name "heading 1"; MyHeading has nothing but its basedOn; Plain2 has a level
  // without numbering; ListBody has numbering without a level.
  const std::string styles =
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading 1\"/><w:pPr><w:numPr><w:numId "
      "w:val=\"1\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"MyHeading\"><w:name w:val=\"my heading\"/><w:basedOn w:val=\"H1\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Plain2\"><w:name w:val=\"plain\"/><w:pPr><w:outlineLvl w:val=\"1\"/>"
      "</w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"ListBody\"><w:name w:val=\"list body\"/><w:pPr><w:numPr><w:numId "
      "w:val=\"1\"/></w:numPr></w:pPr></w:style>";
  // Defines the list with numId 1 and no other, so numId 5 in the last case leads nowhere. The
  // abstract list has no level definitions, which shows that the count asks whether the list
  // exists and not how its numbers look.
  const std::string numbering = DECL + "<w:numbering " + testing::OOXML_NAMESPACES +
                                "><w:abstractNum w:abstractNumId=\"0\"/><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
                                "</w:num></w:numbering>";
  // Direct numbering for paragraphs whose style has none. It sits beside w:pStyle or w:outlineLvl
  // in the paragraph properties and there takes precedence over the style's numbering.
  const std::string num1 = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
  struct Case {
    const char* name;
    std::string paragraph;
    long long count;
  };
  // The numId 0 case sets direct numbering against the style's: H1 brings list 1, the paragraph
  // says 0, and the paragraph wins. In the case of level 9 the numbering is in order and the level
  // is what fails: headings have 0 to 8, and 9 stands for body text.
  const Case cases[] = {
      {"direct level and numbering", paragraph("一", "<w:outlineLvl w:val=\"0\"/>" + num1), 1},
      {"both from the heading style by name", paragraph("二", "<w:pStyle w:val=\"H1\"/>"), 1},
      {"both inherited through basedOn", paragraph("三", "<w:pStyle w:val=\"MyHeading\"/>"), 1},
      {"a level from the style, numbering direct", paragraph("四", "<w:pStyle w:val=\"Plain2\"/>" + num1), 1},
      {"a heading without numbering", paragraph("五", "<w:pStyle w:val=\"Plain2\"/>"), 0},
      {"numbering switched off by numId 0", paragraph("六", "<w:pStyle w:val=\"H1\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr>"), 0},
      {"a list item of body text", paragraph("七", "<w:pStyle w:val=\"ListBody\"/>"), 0},
      {"a level of body text (9)", paragraph("八", "<w:outlineLvl w:val=\"9\"/>" + num1), 0},
      {"a list that does not exist", paragraph("九", "<w:outlineLvl w:val=\"0\"/><w:numPr><w:numId w:val=\"5\"/></w:numPr>"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is a document of one paragraph, so the count is 1 or 0 and a wrong result points
    // straight at the rule named in the trace.
    EXPECT_EQ(count_numbered_headings(main_part(c.paragraph), styles_part(styles), numbering), c.count);
  }
}

// Replaces the first occurrence and nothing more. A text that is not found marks the test as
// failed and returns the input unchanged, so an edit that no longer matches its fixture cannot
// pass for a real change. It uses EXPECT because ASSERT cannot be used in a function that returns
// a value.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A refresh made from an earlier state of the document may be used only if nothing that feeds the
// layout has changed since. The comparison is strict: it looks at the parts themselves, not at
// whether a difference would really move a line.
TEST(ContentsInputs, OnlyTheThumbnailMayDifferForTheOfficesRefreshToStand) {
  const std::string thumbnail_type = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";
  // Takes the builder by value and returns it, so each case gets a package of its own. The
  // thumbnail is a part plus a relationship of the package, and removing it therefore also changes
  // the relationships and the content types, which must not count as a difference either.
  auto with_thumbnail = [&](DocxBuilder builder) {
    builder.raw("docProps/thumbnail.jpeg", "jpeg").relationship("", "rIdThumb", thumbnail_type, "docProps/thumbnail.jpeg");
    return builder;
  };
  const std::string header =
      "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p><w:r><w:t>页眉</w:t></w:r></w:p></w:hdr>";
  // Gives a fresh builder on each call, so an edit in one case cannot leak into the next.
  auto base = [&] {
    DocxBuilder builder;
    builder.body(paragraph("正文")).styles(CONTENTS_STYLES).related("rIdH", "header", "word/header1.xml", header);
    return builder;
  };
  struct Case {
    const char* name;
    DocxBuilder after;
    bool same;
  };
  // Two of the cases change nothing visible: the character style X is used nowhere, and the image
  // has no relationship pointing to it. Both still have to give false, as deciding what is
  // harmless would require the layout that the check is meant to spare.
  const Case cases[] = {
      {"the same package", with_thumbnail(base()), true},
      {"the thumbnail, its relationship and its content type gone", base(), true},
      {"the main text changed", with_thumbnail(base().body(paragraph("正文。"))), false},
      {"a header changed", with_thumbnail(base().part("word/header1.xml", replaced(header, "页眉", "页眉二"))), false},
      {"a styles part changed", with_thumbnail(base().styles(CONTENTS_STYLES + "<w:style w:type=\"character\" w:styleId=\"X\"/>")), false},
      {"a part added", with_thumbnail(base().raw("word/media/image1.png", "png")), false},
      {"a header removed", with_thumbnail(base().remove("word/header1.xml")), false},
  };
  const auto before = zip_archive::ZipReader::from_bytes(with_thumbnail(base()).bytes());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_contents_inputs(before, zip_archive::ZipReader::from_bytes(c.after.bytes())), c.same);
  }
}

// ---- With LibreOffice ---------------------------------------------------------------------------

fs::path corpus_document(const std::string& name) {
  // Compares file names without folders and returns an empty path if the corpus does not have the
  // document. Callers have to test for that, since the corpus may not be there.
  for (const auto& path : testing::corpus_files())
    if (path.filename() == name) return path;
  return {};
}

// Opened in binary mode so that the comparison covers the exact bytes of the package. A file that
// cannot be opened gives an empty string rather than an error.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Shared ground for the tests that start a real office. Each test gets its own temporary folder,
// with the office's work folder, its profile and the refresh folder beneath it, so that one test's
// leftovers cannot affect another and "the refresh folder is empty" is a meaningful check.
class WordAutomationTest : public ::testing::Test {
 protected:
  // Must stay declared before the backend: members are initialised in order of declaration and
  // make_backend uses this folder. Destruction runs the other way round, so the fixture lets go of
  // its backend before the folder goes.
  TempDir dir;
  std::shared_ptr<layout::LibreOfficeBackend> backend = make_backend();

  // Each call makes a separate backend, but all of them point to the same work and profile folders
  // of this test. The test with two refreshes at once relies on that to make two offices compete
  // for one profile.
  std::shared_ptr<layout::LibreOfficeBackend> make_backend(const fs::path& soffice = {}) {
    layout::LibreOfficeSettings s;
    s.soffice = soffice;
    // Taken from the source tree through a path set at build time, so these tests need the sources
    // to be present where they run. The expected page numbers depend on the layout, and the layout
    // on the fonts.
    s.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
    s.work_folder = dir / "work";
    s.profile_folder = dir / "profile";
    return std::make_shared<layout::LibreOfficeBackend>(s);
  }
  // Returns a new object on each call, all sharing the fixture's backend. What an object remembers
  // about its last refresh is lost with it, so tests that ask for last_contents_change or
  // last_refresh_source keep the object in a variable.
  WordAutomation automation(std::chrono::milliseconds timeout = DEFAULT_REFRESH_TIMEOUT) {
    return WordAutomation({backend, timeout, dir / "refresh"});
  }

  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests of this fixture need no check
    // of their own.
    if (!backend->available()) GTEST_SKIP() << "soffice is not installed";
  }

  // A stale contents field, two headings on pages 1 and 2.
  fs::path stale_contents_document(const std::string& name) {
    // The old entry "旧条目" with page 9 matches no heading, so a refresh that did nothing is easy to
    // spot. The page break forces the second heading to page 2, and page size and margins are
    // stated so that the pages do not hang on a default.
    const std::string body =
        sdt("<w:p><w:pPr><w:pStyle w:val=\"10\"/></w:pPr>" + BEGIN + INSTRUCTION + SEPARATE + entry_runs("旧条目", "9") +
            "</w:p><w:p>" + END + "</w:p>") +
        paragraph("第一章 总则", "<w:pStyle w:val=\"Heading1\"/>") + paragraph("正文") +
        "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + paragraph("第二章 方案", "<w:pStyle w:val=\"Heading1\"/>") +
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
        "w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";
    return DocxBuilder().body(body).styles(CONTENTS_STYLES).write(dir / name);
  }
};

// Compares the package part by part around the refresh. The main part is the one place that may
// change; styles, relationships and all other parts have to keep their bytes, which would fail if
// the office's own saved file were put in the document's place.
TEST_F(WordAutomationTest, StaleContentsGetTheirEntriesAndPagesAndNothingElseChanges) {
  const auto path = stale_contents_document("stale.docx");
  const zip_archive::ZipReader before(path);
  std::map<std::string, std::string> parts_before;
  // The contents are read into memory now because the refresh writes to the same path.
  for (const auto& entry : before.entries()) parts_before[entry.name] = before.read(entry);

  EXPECT_EQ(automation().update_toc(path), 1);

  const zip_archive::ZipReader after(path);
  // Compares the names as a sequence, so parts may be neither added, nor removed, nor reordered.
  // It is an ASSERT because the loop below reads every old name from the new package.
  ASSERT_EQ(after.names(), before.names());
  for (const auto& [name, data] : parts_before) {
    if (name == "word/document.xml") continue;
    EXPECT_EQ(after.read(name), data) << name;
  }
  const auto texts = paragraph_texts(after.read("word/document.xml"));
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "第一章 总则\t1");
  EXPECT_EQ(texts[1], "第二章 方案\t2");
  // fs::is_empty throws if the folder does not exist, so this checks two things: the refresh made
  // its folder, and it removed the working files in it.
  EXPECT_TRUE(fs::is_empty(dir / "refresh"));
}

// Compares the file and not just its parts: with no field to update the package must not be
// written again, since a rewrite could change its bytes even with equal parts.
TEST_F(WordAutomationTest, DocumentWithoutContentsStaysByteEqual) {
  const auto path = DocxBuilder().body(paragraph("甲", "<w:pStyle w:val=\"Heading1\"/>")).styles(CONTENTS_STYLES).write(dir / "plain.docx");
  const std::string bytes = file_bytes(path);
  EXPECT_EQ(automation().update_toc(path), 0);
  EXPECT_EQ(file_bytes(path), bytes);
}

// Three different ways to fail must look alike to the caller: one error type, one code, one
// message for the user, and an untouched document. What went wrong differs in the technical
// message alone.
TEST_F(WordAutomationTest, FailuresAreWordAutomationErrorsAndWriteNothing) {
  struct Case {
    const char* name;
    fs::path path;
    std::chrono::milliseconds timeout;
    const char* technical_part;
  };
  // The main part stops in the middle, with two elements left open, so it fails as XML although
  // the zip package around it can be read.
  const auto broken = DocxBuilder().body(paragraph("甲")).raw("word/document.xml", "<w:document><w:body>").write(dir / "broken.docx");
  // A corpus document with contents that LibreOffice cannot open at all.
  const fs::path unopenable = corpus_document("dirty_with_nsid.docx");
  if (!unopenable.empty()) {
    // The copy may inherit a read-only mode from the corpus file. Write permission is added so
    // that the bytes staying equal shows the refresh's restraint and not the file system's
    // refusal.
    fs::copy_file(unopenable, dir / "unopenable.docx");
    fs::permissions(dir / "unopenable.docx", fs::perms::owner_write, fs::perm_options::add);
  }
  // The limit of 200 milliseconds is far too short for an office to start and lay out a document,
  // so the second case times out without needing a slow document.
  const Case cases[] = {
      {"a broken main part", broken, DEFAULT_REFRESH_TIMEOUT, ""},
      {"an office past its time-out", stale_contents_document("slow.docx"), std::chrono::milliseconds(200), "超时"},
      {"a document the office cannot open", dir / "unopenable.docx", DEFAULT_REFRESH_TIMEOUT, "无法打开"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // If the corpus is missing, the third document was never copied; its case is passed over while
    // the others still run.
    if (!fs::exists(c.path)) continue;
    const std::string bytes = file_bytes(c.path);
    try {
      // Returning normally is the failure here, so the next line reports it. An exception of any
      // other type is not caught and fails the test as well.
      automation(c.timeout).update_toc(c.path);
      ADD_FAILURE() << "no error";
    } catch (const app_errors::WordAutomationError& error) {
      EXPECT_EQ(error.code(), "word_com_error");
      EXPECT_EQ(error.user_message(), "LibreOffice 自动整理失败。");
      EXPECT_NE(error.technical_message().find(c.technical_part), std::string::npos) << error.technical_message();
    }
    EXPECT_EQ(file_bytes(c.path), bytes);
  }
  EXPECT_TRUE(fs::is_empty(dir / "refresh"));
}

// A floating rectangle anchored in its paragraph.
std::string floating_shape(int id) {
  // The shape is anchored to its paragraph but wraps nothing, so it does not push text around and
  // cannot change the page numbers. The id goes into wp:docPr, where the test later finds the
  // drawing again by id and name.
  return "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" "
         "relativeHeight=\"251659264\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
         "<wp:simplePos x=\"0\" y=\"0\"/>"
         "<wp:positionH relativeFrom=\"column\"><wp:posOffset>3600000</wp:posOffset></wp:positionH>"
         "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
         "<wp:extent cx=\"600000\" cy=\"300000\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/>"
         "<wp:docPr id=\"" + std::to_string(id) + "\" name=\"印章框\"/><wp:cNvGraphicFramePr/>"
         "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
         "<wps:wsp><wps:cNvSpPr/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"600000\" cy=\"300000\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></wps:spPr><wps:bodyPr/></wps:wsp>"
         "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

// A contents field that begins in its centred title paragraph ("目录" before the field), an old
// entry holding a floating drawing, headings on pages 1 and 2, and beside them paragraphs that an
// update by the office would take in but the word processor leaves out: an empty paragraph with
// an outline level of its own, and (for a field without \u) a body sentence with one. The
// refreshed document keeps the title as it was, the drawing, and only the headings' entries, and
// says how many entries it had before and after.
TEST_F(WordAutomationTest, TheRefreshKeepsTitleAndDrawingsAndTakesTheEntriesTheSwitchesChoose) {
  // Both cases use the same document and differ in the instruction alone, so the difference in the
  // number of entries comes from the switch.
  struct Case {
    const char* name;
    std::string instruction;
    long long entries_after;
  };
  const Case cases[] = {
      {"outline levels switched on (\\u)", " TOC \\o \"1-3\" \\h \\z \\u ", 3},
      {"heading styles only", " TOC \\o \"1-3\" \\h \\z ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title_ppr = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
    const std::string body =
        "<w:p>" + title_ppr + run("目录") + BEGIN + "<w:r><w:instrText xml:space=\"preserve\">" + c.instruction +
        "</w:instrText></w:r>" + SEPARATE + "</w:p>" +
        "<w:p><w:pPr><w:pStyle w:val=\"10\"/></w:pPr>" + entry_runs("旧条目", "9") + floating_shape(7) + "</w:p>" +
        "<w:p>" + END + "</w:p>" +
        paragraph("第一章 总则", "<w:pStyle w:val=\"Heading1\"/>") +
        "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:p>" +
        paragraph("这一句正文带有大纲级别。", "<w:outlineLvl w:val=\"1\"/>") + paragraph("正文") +
        "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + paragraph("第二章 方案", "<w:pStyle w:val=\"Heading1\"/>") +
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
        "w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";
    const auto path = DocxBuilder().body(body).styles(CONTENTS_STYLES).write(dir / "titled.docx");
    // Kept in a variable because the counts of the refresh are read from the same object further
    // down.
    auto refresher = automation();
    try {
      EXPECT_EQ(refresher.update_toc(path), 1);
    } catch (const app_errors::WordAutomationError& error) {
      FAIL() << error.technical_message();
    }
    const std::string document = zip_archive::ZipReader(path).read("word/document.xml");
    const auto texts = paragraph_texts(document);
    ASSERT_GE(texts.size(), 4u);
    // The title paragraph is as it was: its text, its centring, the field's first marks.
    EXPECT_EQ(texts[0], "目录");
    EXPECT_EQ(selected(document, "/w:document/w:body/w:p[1]/w:pPr/w:jc/@w:val"), std::vector<std::string>{"center"});
    // The title paragraph holds begin and separate but no end: the field still opens after the
    // word "目录" and closes in a later paragraph.
    EXPECT_EQ(selected(document, "/w:document/w:body/w:p[1]/w:r/w:fldChar/@w:fldCharType"),
              (std::vector<std::string>{"begin", "separate"}));
    // Picks entries by their tab, which neither the title nor the headings nor the body text
    // contain. This way the check does not depend on which paragraph holds the end mark.
    std::vector<std::string> entries;
    for (const std::string& t : texts)
      if (t.find('\t') != std::string::npos) entries.push_back(t);
    std::vector<std::string> expected = {"第一章 总则\t1"};
    // The sentence stands before the page break, so it is on page 1, and between the two headings,
    // so its entry goes between theirs.
    if (c.entries_after == 3) expected.push_back("这一句正文带有大纲级别。\t1");
    expected.push_back("第二章 方案\t2");
    EXPECT_EQ(entries, expected);
    // The drawing stays, once, in the first entry.
    EXPECT_EQ(selected(document, "//wp:docPr/@name"), std::vector<std::string>{"印章框"});
    // Being there once is not enough. The old entry's text is replaced, and the drawing it held
    // has to move to the entry that takes its place, the paragraph right after the title.
    EXPECT_EQ(selected(document, "/w:document/w:body/w:p[2]//wp:docPr/@id"), std::vector<std::string>{"7"});
    const auto change = refresher.last_contents_change();
    ASSERT_TRUE(change.has_value());
    // The single old entry "旧条目" is what was there before. The page counts are equal because a
    // contents of two or three lines still fits on the first page.
    EXPECT_EQ(change->entries_before, 1);
    EXPECT_EQ(change->entries_after, c.entries_after);
    EXPECT_EQ(change->objects_kept, 1);
    EXPECT_EQ(change->pages_before, 2);
    EXPECT_EQ(change->pages_after, 2);
    // Both cases write to the same file name, so the first document is cleared away before the
    // next round.
    fs::remove(path);
  }
}

// The bookmark names of a main part's page references, and of its bookmarks.
std::set<std::string> page_reference_targets(const std::string& document_xml) {
  // Splits each field code at white space: " PAGEREF _Toc2 \h " gives PAGEREF, _Toc2 and \h, and
  // the second word is the bookmark. Upper case is applied because field names may be written in
  // any case. A contents code starts with TOC and is passed over. Each w:instrText is read by
  // itself, so a code has to stand whole in one run.
  std::set<std::string> targets;
  for (const std::string& code : selected(document_xml, "//w:instrText/text()")) {
    const auto words = text::split_whitespace(code);
    if (words.size() >= 2 && text::upper(words[0]) == "PAGEREF") targets.insert(words[1]);
  }
  return targets;
}
std::set<std::string> bookmark_names(const std::string& document_xml) {
  const auto names = selected(document_xml, "//w:bookmarkStart/@w:name");
  return {names.begin(), names.end()};
}

// A Word contents with links and page references, in a document with comments (which bring
// LibreOffice 7.4 down when loaded hidden through its API): refreshed, with every entry linked
// to its heading and its page a page reference, and every old target still referenced.
TEST_F(WordAutomationTest, CorpusContentsKeepTheirLinksAndPageReferences) {
  const fs::path corpus = corpus_document("HC031-Complicated-Document.docx");
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  const fs::path path = dir / "hc031.docx";
  fs::copy_file(corpus, path);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  const std::string before = zip_archive::ZipReader(path).read("word/document.xml");
  // Guards the loops below: with no page references in the source they would run over nothing and
  // the test would pass without checking a thing.
  ASSERT_EQ(page_reference_targets(before).size(), 4u);

  EXPECT_EQ(automation().update_toc(path), 1);

  const std::string after = zip_archive::ZipReader(path).read("word/document.xml");
  const auto targets = page_reference_targets(after);
  // Old targets must not be renamed, since other places in the document may point to the same
  // bookmarks. New targets are allowed, as the refresh may find headings the old contents did not
  // have.
  for (const auto& old_target : page_reference_targets(before)) EXPECT_TRUE(targets.count(old_target)) << old_target;
  const auto bookmarks = bookmark_names(after);
  // A page reference to a bookmark that does not exist shows an error in Word once fields are
  // updated, so every target, old or new, has to be present in the document.
  for (const auto& target : targets) EXPECT_TRUE(bookmarks.count(target)) << target;
  // Selects links that hold a field code directly in one of their runs, which are the entries with
  // a page reference. As many links as distinct targets, and every link's anchor among the
  // targets, means that no entry points one way and counts pages another.
  const auto links = selected(after, "//w:hyperlink[w:r/w:instrText]/@w:anchor");
  EXPECT_EQ(links.size(), targets.size());
  for (const auto& link : links) EXPECT_TRUE(targets.count(link)) << link;
  // The comments are the document's still.
  EXPECT_EQ(zip_archive::ZipReader(path).read("word/comments.xml"), zip_archive::ZipReader(corpus).read("word/comments.xml"));
  EXPECT_TRUE(fs::is_empty(dir / "refresh"));
}

// Every action of a clean-up on the same document: the page references of its contents survive.
TEST_F(WordAutomationTest, CorpusCleanupWithEveryActionKeepsEveryPageReference) {
  const fs::path corpus = corpus_document("HC031-Complicated-Document.docx");
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  // The service is given the fixture's backend through an automation of its own, and the corpus
  // file itself as the source: unlike update_toc, which works in place, a clean-up writes to a
  // separate output path.
  CleanupService service({.log_path = dir / "logs" / "cleanup.log",
                          .word_automation = std::make_shared<WordAutomation>(
                              WordAutomationSettings{backend, DEFAULT_REFRESH_TIMEOUT, dir / "refresh"}),
                          .scratch_folder = dir / "scratch"});
  // Taken from the service's own list of actions, so a newly added action is included here without
  // a change to the test.
  std::vector<std::string> every(cleanup_actions::ACTION_EXECUTION_ORDER.begin(),
                                 cleanup_actions::ACTION_EXECUTION_ORDER.end());
  const auto outcome = service.run({.source_path = corpus,
                                    .output_path = dir / "out" / "hc031_整理后.docx",
                                    .rules = *rule_parser::DEFAULT_RULES,
                                    .action_ids = every});
  EXPECT_EQ(outcome.failed_count(), 0);
  const std::string before = zip_archive::ZipReader(corpus).read("word/document.xml");
  const std::string after = zip_archive::ZipReader(outcome.output.path).read("word/document.xml");
  // Other actions run on the document besides the refresh, and any of them could remove a bookmark
  // that a page reference needs. Checking the final output covers the whole chain.
  const auto targets = page_reference_targets(after);
  for (const auto& old_target : page_reference_targets(before)) EXPECT_TRUE(targets.count(old_target)) << old_target;
  const auto bookmarks = bookmark_names(after);
  for (const auto& target : targets) EXPECT_TRUE(bookmarks.count(target)) << target;
}

// Two clean-ups at once, each with an office of its own program on the same profile (as two
// instances of the program would have): the one that cannot have the profile refreshes with an
// office of its own, and both documents get their contents.
TEST_F(WordAutomationTest, TwoRefreshesAtOnceBothSucceed) {
  const fs::path first = stale_contents_document("first.docx");
  const fs::path second = stale_contents_document("second.docx");
  // A second backend object with the same profile folder. LibreOffice locks a profile for one
  // running instance, so two offices cannot both use it.
  const auto other_backend = make_backend();
  WordAutomation one({backend, DEFAULT_REFRESH_TIMEOUT, dir / "refresh"});
  WordAutomation two({other_backend, DEFAULT_REFRESH_TIMEOUT, dir / "refresh"});
  // Starts at -1 so that a thread which failed can be told from one that finished and found no
  // field, which would give 0.
  long long counts[2] = {-1, -1};
  std::string failures[2];
  // Catches the error inside the thread, because an exception leaving a std::thread's function
  // ends the whole program. Each thread writes to its own slot and the slots are read after both
  // joins, so no lock is needed.
  auto refresh = [&](WordAutomation& automation, const fs::path& path, int slot) {
    try {
      counts[slot] = automation.update_toc(path);
    } catch (const app_errors::WordAutomationError& error) {
      failures[slot] = error.technical_message();
    }
  };
  // std::thread copies its arguments, so the automation is passed through std::ref to make the
  // thread work on the object itself.
  std::thread a(refresh, std::ref(one), first, 0);
  std::thread b(refresh, std::ref(two), second, 1);
  a.join();
  b.join();
  EXPECT_EQ(counts[0], 1) << failures[0];
  EXPECT_EQ(counts[1], 1) << failures[1];
  for (const auto& path : {first, second}) {
    const auto texts = paragraph_texts(zip_archive::ZipReader(path).read("word/document.xml"));
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "第一章 总则\t1");
  }
  // Both automations share this folder, so the check also shows that neither left its working
  // files there.
  EXPECT_TRUE(fs::is_empty(dir / "refresh"));
}

// A refresh that fails is the action's failure with the fixed message; why it failed is in the log.
TEST_F(WordAutomationTest, AFailedRefreshLeavesItsTechnicalTextInTheLog) {
  const fs::path source = stale_contents_document("slow.docx");
  // The time-out of 200 milliseconds makes the refresh fail while the clean-up as a whole goes on.
  // The automation is handed over as a shared pointer, as the service is the one to use it.
  CleanupService service({.log_path = dir / "logs" / "cleanup.log",
                          .word_automation = std::make_shared<WordAutomation>(automation(std::chrono::milliseconds(200))),
                          .scratch_folder = dir / "scratch"});
  const auto outcome = service.run({.source_path = source,
                                    .output_path = dir / "out" / "slow_整理后.docx",
                                    .rules = *rule_parser::DEFAULT_RULES,
                                    .action_ids = {"update_toc"}});
  // One action was asked for, so there must be one result. The failure is reported in that result
  // and run() does not throw: an output document is still written, with the contents as they were.
  ASSERT_EQ(outcome.action_results.size(), 1u);
  EXPECT_EQ(outcome.action_results[0].fields().failure_reason, "LibreOffice 自动整理失败。");
  EXPECT_EQ(outcome.action_results[0].fields().note, "目录未能更新，已保持原目录不变，已继续执行其他项目。");
  // The contents are the source's.
  EXPECT_EQ(zip_archive::ZipReader(outcome.output.path).read("word/document.xml"),
            zip_archive::ZipReader(source).read("word/document.xml"));
  const std::string log = file_bytes(dir / "logs" / "cleanup.log");
  EXPECT_NE(log.find("超时"), std::string::npos) << log;
}

// ---- The refresh beside the actions ------------------------------------------------------------

// An action under the name `id` that rewrites word/document.xml or word/styles.xml of its source
// with `edit` (none: it changes nothing), and runs `meanwhile` first.
ca::ActionHandler editing(std::string part, std::function<std::string(std::string)> edit,
                          std::function<void()> meanwhile = {}) {
  // The captures are copies, since the handler is kept by the service and called after this
  // function has returned. A hook that refers to local variables of a test must therefore not
  // outlive them.
  return [part, edit, meanwhile](const fs::path& source, const fs::path& output, const json::Value&,
                                 ca::CleanupAutomation*) {
    if (meanwhile) meanwhile();
    // Reports "no change" without writing the output file; the service has to go on with the
    // source in that case.
    if (!edit) return ca::ActionEffect({.changed = false});
    const zip_archive::ZipReader reader(source);
    zip_archive::PackageChanges changes;
    // Only the named part is replaced in the new package. The edit gets the part's whole text and
    // has to return the whole text, not a fragment.
    changes.replace.emplace(part, edit(reader.read(part)));
    zip_archive::rewrite_package(reader, output, changes);
    return ca::ActionEffect({.changed = true});
  };
}

// The contents lines of a cleaned document (the paragraphs before the first heading's own).
std::vector<std::string> contents_lines(const fs::path& docx) {
  // Stops at the first paragraph without a tab, be it the first heading or a paragraph with
  // nothing but the end mark. It relies on the contents coming first: a title paragraph above it
  // would give an empty list.
  const auto texts = paragraph_texts(zip_archive::ZipReader(docx).read("word/document.xml"));
  std::vector<std::string> lines;
  for (const std::string& text : texts) {
    if (text.find('\t') == std::string::npos) break;
    lines.push_back(text);
  }
  return lines;
}

// The office may start on the refresh while other actions still run, reading the source document.
// Its result counts only if those actions left alone what it read; otherwise the refresh is made
// from the document they produced. Each case checks which of the two happened and that the
// contents are right either way.
TEST_F(WordAutomationTest, TheRefreshBesideTheActionsIsTakenOnlyForTheDocumentItRead) {
  const std::string page_break = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  struct Case {
    const char* name;
    std::vector<std::string> actions;
    std::map<std::string, ca::ActionHandler, std::less<>> overrides;
    WordAutomation::RefreshSource source;
    std::vector<std::string> lines;
  };
  // The id clear_comments serves as a slot for a test edit: its handler is overridden with one
  // that changes a heading, a style or the page flow. The colour case keeps the same lines and
  // pages, so the contents alone would not show which refresh was used; last_refresh_source does.
  const std::vector<Case> cases = {
      {"the thumbnail removed before the refresh: nothing the office lays out changed",
       {"clear_thumbnail", "update_toc"}, {}, WordAutomation::RefreshSource::beside_actions,
       {"第一章 总则\t1", "第二章 方案\t2"}},
      {"the refresh alone", {"update_toc"}, {}, WordAutomation::RefreshSource::beside_actions,
       {"第一章 总则\t1", "第二章 方案\t2"}},
      {"a heading's text changed",
       {"clear_comments", "update_toc"},
       {{"clear_comments", editing("word/document.xml", [](std::string xml) {
           return replaced(xml, "第二章 方案", "第二章 技术方案");
         })}},
       WordAutomation::RefreshSource::as_given,
       {"第一章 总则\t1", "第二章 技术方案\t2"}},
      {"a part that lays the text out changed (a heading's colour), pages as they were",
       {"clear_comments", "update_toc"},
       {{"clear_comments", editing("word/styles.xml", [](std::string xml) {
           return replaced(xml, "<w:outlineLvl w:val=\"0\"/></w:pPr>",
                           "<w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:color w:val=\"FF0000\"/></w:rPr>");
         })}},
       WordAutomation::RefreshSource::as_given,
       {"第一章 总则\t1", "第二章 方案\t2"}},
      {"both headings' pages changed",
       {"clear_comments", "update_toc"},
       {{"clear_comments", editing("word/document.xml", [page_break](std::string xml) {
           // Inserts a page break in front of the first heading, found by its exact markup. The
           // contents stays on page 1, the first heading moves to 2 and the second, behind the
           // break already there, to 3. A refresh of the source would still give 1 and 2.
           const std::size_t heading = xml.find("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/>");
           EXPECT_NE(heading, std::string::npos);
           return xml.insert(heading, page_break);
         })}},
       WordAutomation::RefreshSource::as_given,
       {"第一章 总则\t2", "第二章 方案\t3"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocxBuilder builder;
    const std::string body =
        sdt("<w:p><w:pPr><w:pStyle w:val=\"10\"/></w:pPr>" + BEGIN + INSTRUCTION + SEPARATE + entry_runs("旧条目", "9") +
            "</w:p><w:p>" + END + "</w:p>") +
        paragraph("第一章 总则", "<w:pStyle w:val=\"Heading1\"/>") + paragraph("正文") + page_break +
        paragraph("第二章 方案", "<w:pStyle w:val=\"Heading1\"/>");
    builder.body(body).styles(CONTENTS_STYLES).raw("docProps/thumbnail.jpeg", "jpeg");
    builder.relationship("", "rIdThumb", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
                         "docProps/thumbnail.jpeg");
    // The counter goes into the file names, so the cases do not overwrite each other in the shared
    // folder of the test.
    const fs::path source = builder.write(dir / ("beside" + std::to_string(++n) + ".docx"));
    // Shared with the service and kept here as well, since the test asks it afterwards which
    // refresh was used.
    const auto refresher = std::make_shared<WordAutomation>(automation());
    CleanupService service({.log_path = dir / "logs" / "cleanup.log",
                            .word_automation = refresher,
                            .action_overrides = c.overrides,
                            .scratch_folder = dir / "scratch"});
    const auto outcome = service.run({.source_path = source,
                                      .output_path = dir / "out" / ("beside" + std::to_string(n) + ".docx"),
                                      .rules = *rule_parser::DEFAULT_RULES,
                                      .action_ids = c.actions});
    EXPECT_EQ(outcome.failed_count(), 0);
    EXPECT_EQ(refresher->last_refresh_source(), c.source);
    EXPECT_EQ(contents_lines(outcome.output.path), c.lines);
    // No copy of the office's work is left.
    EXPECT_TRUE(!fs::exists(dir / "refresh") || fs::is_empty(dir / "refresh"));
  }
}

// Whether a job of `office` holds the office: its copy of the document without comment anchors
// stands in the office's scratch folder (in the profile) while the job runs.
bool job_copy_exists(const fs::path& profile) {
  // Uses the error_code form so that a profile folder that does not exist yet gives an empty range
  // instead of an exception; the caller polls this while the office may still be setting itself
  // up.
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(profile, ec)) {
    // rfind with position 0 can match at the very start and nowhere else, which makes it a test
    // for a prefix. The folder name and then the file name are checked this way.
    if (folder.path().filename().string().rfind(".~vlm_office_", 0) != 0) continue;
    for (const auto& file : fs::directory_iterator(folder.path(), ec))
      if (file.path().filename().string().rfind("source_", 0) == 0) return true;
  }
  return false;
}

// Proves that a cancel cuts off office work at once in both places where the service may be
// waiting for it: beside a running action, and in the refresh after the actions. The proof rests
// on an office that cannot answer, so a run that merely waited would take until the time-out.
TEST_F(WordAutomationTest, CancelEndsTheOfficeWorkBesideTheActionsAndTheRefreshAtOnce) {
  // A comment anchor makes the office's job work on a copy without it, made once the job holds
  // the office. The office is stopped (SIGSTOP), so a job would wait for its time-out, far beyond
  // the run's end.
  constexpr auto TIMEOUT = std::chrono::seconds(300);
  struct Case {
    const char* name;
    const char* blocking_action;  // runs until a job holds the office
    WordAutomation::RefreshSource source;
  };
  const Case cases[] = {
      // Nothing looks like changing the document: the refresh starts beside the action.
      {"while the office refreshes beside an action", "clear_thumbnail", WordAutomation::RefreshSource::none},
      // Blank paragraphs may change: the refresh waits for the actions; the office is started beside them.
      {"while the office refreshes the document the actions made", "collapse_blank_lines",
       WordAutomation::RefreshSource::none},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The comment's range marks are what makes the job write its own copy of the document, and
    // that copy is the signal job_copy_exists looks for. Without the anchor the cancelling thread
    // would have nothing to see.
    const std::string comment = "<w:p><w:commentRangeStart w:id=\"1\"/><w:r><w:t>注</w:t></w:r><w:commentRangeEnd "
                                "w:id=\"1\"/><w:r><w:commentReference w:id=\"1\"/></w:r></w:p>";
    DocxBuilder builder;
    builder
        .body(sdt("<w:p><w:pPr><w:pStyle w:val=\"10\"/></w:pPr>" + BEGIN + INSTRUCTION + SEPARATE +
                  entry_runs("旧条目", "9") + "</w:p><w:p>" + END + "</w:p>") +
              paragraph("第一章 总则", "<w:pStyle w:val=\"Heading1\"/>") + comment)
        .styles(CONTENTS_STYLES)
        .related("rIdC", "comments", "word/comments.xml",
                 DECL + "<w:comments " + testing::OOXML_NAMESPACES +
                     "><w:comment w:id=\"1\" w:author=\"甲\"><w:p><w:r><w:t>意见</w:t></w:r></w:p></w:comment></w:comments>");
    const fs::path source = builder.write(dir / ("cancel" + std::to_string(++n) + ".docx"));
    // The office runs before the clean-up, and is stopped.
    auto* office = backend->office();
    ASSERT_NE(office, nullptr);
    office->start_office(std::chrono::seconds(120));
    const int group = office->process_group();
    // Necessary before the kill below: that call negates the number to reach a whole process
    // group, and with 0 it would stop the test's own group.
    ASSERT_GT(group, 0);
    ::kill(-group, SIGSTOP);
    // Written by the cancelling thread and read by the run's cancel check and by the blocking
    // action, hence atomic.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
      while (!job_copy_exists(dir / "profile")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cancel = true;
    });
    // In the first case the action holds on until the cancel, so the refresh can only be running
    // beside it. In the second the action returns at once, so the run moves on to the refresh
    // itself and is cancelled there.
    const bool wait_in_action = std::string(c.blocking_action) == "clear_thumbnail";
    const auto refresher = std::make_shared<WordAutomation>(automation(TIMEOUT));
    CleanupService service(
        {.log_path = dir / "logs" / "cleanup.log",
         .word_automation = refresher,
         .action_overrides = {{c.blocking_action, editing("", {}, [&, wait_in_action] {
                                 while (wait_in_action && !cancel) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               })}},
         .scratch_folder = dir / "scratch"});
    // The steady clock is used because a change of the system time must not affect the measured
    // duration.
    const auto started = std::chrono::steady_clock::now();
    // The last argument is asked by the service during the run and turns true as soon as a job
    // holds the office. The run then has to end with CleanupCancelled and not with a failed action
    // result.
    EXPECT_THROW(service.run({.source_path = source,
                              .output_path = dir / "out" / ("cancel" + std::to_string(n) + ".docx"),
                              .rules = *rule_parser::DEFAULT_RULES,
                              .action_ids = {c.blocking_action, "update_toc"}},
                             {}, [&] { return cancel.load(); }),
                 CleanupCancelled);
    // Joined before the checks and before the end of the round, because the thread refers to the
    // flag declared in this loop.
    canceller.join();
    // The office was ended, not waited for (its time-out is far away).
    EXPECT_LT(std::chrono::steady_clock::now() - started, TIMEOUT / 4);
    // No process group left means that the office is really gone. A stopped process does not act
    // on a polite request to end, so waiting for one would show here or in the time above.
    EXPECT_EQ(office->process_group(), 0);
    // A cancelled run must not leave a document behind that looks like a finished one, nor report
    // a refresh: the expected source is "none" in both cases.
    EXPECT_FALSE(fs::exists(dir / "out" / ("cancel" + std::to_string(n) + ".docx")));
    EXPECT_EQ(refresher->last_refresh_source(), c.source);
  }
}

// Does not use the fixture, whose SetUp would skip it on a machine without soffice, the very
// situation under test. Pointing to a program that does not exist gives the same state everywhere.
TEST(WordAutomationMissing, WithoutLibreOfficeNothingIsWritten) {
  TempDir dir;
  layout::LibreOfficeSettings s;
  s.soffice = dir / "no-such-soffice";
  WordAutomation missing({std::make_shared<layout::LibreOfficeBackend>(s), DEFAULT_REFRESH_TIMEOUT, dir / "refresh"});
  const auto path = DocxBuilder().body(paragraph("甲")).write(dir / "doc.docx");
  const std::string bytes = file_bytes(path);
  // Both entry points are tried, as each of them has to notice the missing office before it
  // touches the file.
  for (bool toc : {true, false}) {
    try {
      toc ? missing.update_toc(path) : missing.update_heading_numbering(path);
      ADD_FAILURE() << "no error";
    } catch (const app_errors::WordAutomationError& error) {
      // A different code from the "word_com_error" of a refresh that was tried and failed, so the
      // caller can tell an office that is not there from one that did not succeed.
      EXPECT_EQ(error.code(), "com_unavailable");
      EXPECT_EQ(error.user_message(), "当前电脑无法调用 Microsoft Word。");
    }
  }
  EXPECT_EQ(file_bytes(path), bytes);
  // Stricter than in the other tests, where the folder exists and is empty: without an office the
  // attempt has to end before the working folder is even made.
  EXPECT_FALSE(fs::exists(dir / "refresh"));
}

}  // namespace
}  // namespace tessaly::cleanup_service
