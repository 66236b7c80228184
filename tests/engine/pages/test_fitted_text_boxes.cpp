// Header and footer text boxes that fit their shape to their text: the layout copy keeps them at
// their stated size, so that the office finishes laying the document out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/base/zip_archive.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"
#include "support/office_profile.h"

namespace tessaly::page_locator {
namespace {

namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::TempDir;

const std::string A4_GRID_SECTION =
    "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter\"/>"
    "<w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/>"
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
    "w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/><w:cols w:space=\"425\"/>"
    "<w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr>";

// A footer as WPS writes its page number: a VML text box of 144 pt, centred on the margin, whose
// text box fits the shape to its text; `textbox_style` is the v:textbox's style.
std::string footer_with_box(const std::string& textbox_style) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:ftr ") +
         testing::OOXML_NAMESPACES +
         "><w:p><w:pPr><w:pStyle w:val=\"footer\"/></w:pPr><w:r><w:pict><v:shape id=\"_x0000_s4097\" "
         "o:spid=\"_x0000_s4097\" o:spt=\"202\" type=\"#_x0000_t202\" style=\"position:absolute;left:0pt;"
         "margin-top:0pt;height:144pt;width:144pt;mso-position-horizontal:center;mso-position-horizontal-relative:"
         "margin;mso-wrap-style:none;z-index:251659264;mso-width-relative:page;mso-height-relative:page;\" "
         "filled=\"f\" stroked=\"f\" coordsize=\"21600,21600\"><v:path/><v:fill on=\"f\" focussize=\"0,0\"/>"
         "<v:stroke on=\"f\"/><v:imagedata o:title=\"\"/><o:lock v:ext=\"edit\" aspectratio=\"f\"/>"
         "<v:textbox inset=\"0mm,0mm,0mm,0mm\" style=\"" +
         textbox_style +
         "\"><w:txbxContent><w:p><w:pPr><w:pStyle w:val=\"footer\"/></w:pPr><w:r><w:fldChar "
         "w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE  \\* MERGEFORMAT "
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r>"
         "<w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>"
         "</w:p></w:ftr>";
}

std::string header_with_box(const std::string& textbox_style) {
  std::string xml = footer_with_box(textbox_style);
  xml.replace(xml.find("<w:ftr "), 7, "<w:hdr ");
  xml.replace(xml.rfind("</w:ftr>"), 8, "</w:hdr>");
  return xml;
}

// `paragraphs` one-line paragraphs of Han text (44 to a page) with the footer and header given.
fs::path write_document(const fs::path& path, int paragraphs, const std::string& footer, const std::string& header) {
  std::string body;
  for (int i = 1; i <= paragraphs; ++i) body += testing::paragraph("第" + std::to_string(i) + "段正文");
  return DocxBuilder()
      .body(body + A4_GRID_SECTION)
      .related("rIdFooter", "footer", "word/footer1.xml", footer)
      .related("rIdHeader", "header", "word/header1.xml", header)
      .write(path);
}

std::string part_of(const fs::path& docx, const std::string& name) {
  return zip_archive::ZipReader(docx).read(name);
}

TEST(FittedTextBoxes, TheLayoutCopyKeepsHeaderAndFooterBoxesAtTheirSize) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string style;     // the v:textbox's style in the document
    std::string expected;  // in the layout copy
  };
  const Case cases[] = {
      {"the property alone", "mso-fit-shape-to-text:t;", ""},
      {"among others", "layout-flow:horizontal; mso-fit-shape-to-text: t ;v-text-anchor:middle",
       "layout-flow:horizontal;v-text-anchor:middle"},
      {"spelt out, upper case", "MSO-FIT-SHAPE-TO-TEXT:true", ""},
      {"already off", "mso-fit-shape-to-text:f;", "mso-fit-shape-to-text:f;"},
  };
  for (const auto& c : cases) {
    const fs::path source = write_document(dir / "source.docx", 3, footer_with_box(c.style), header_with_box(c.style));
    const std::string before = testing::read_file(source);
    const fs::path copy = dir / "copy.docx";
    write_layout_copy(source.string(), copy);
    EXPECT_EQ(testing::read_file(source), before) << c.name << ": the document itself was changed";
    for (const std::string part : {"word/footer1.xml", "word/header1.xml"}) {
      const std::string xml = part_of(copy, part);
      const std::string attribute = c.expected.empty() ? "" : "style=\"" + c.expected + "\"";
      const auto box = xml.find("<v:textbox");
      ASSERT_NE(box, std::string::npos) << c.name << ", " << part;
      const std::string tag = xml.substr(box, xml.find('>', box) - box);
      if (c.expected.empty())
        EXPECT_EQ(tag.find("style="), std::string::npos) << c.name << ", " << part << ": " << tag;
      else
        EXPECT_NE(tag.find(attribute), std::string::npos) << c.name << ", " << part << ": " << tag;
      // The box keeps its stated size and its text.
      EXPECT_NE(xml.find("height:144pt;width:144pt"), std::string::npos) << c.name << ", " << part;
      EXPECT_NE(xml.find("PAGE  \\* MERGEFORMAT"), std::string::npos) << c.name << ", " << part;
    }
  }
  // A part without such a box goes into the copy as it was.
  const fs::path plain = write_document(dir / "plain.docx", 3, footer_with_box("mso-fit-shape-to-text:t;"),
                                        header_with_box("v-text-anchor:top"));
  write_layout_copy(plain.string(), dir / "plain_copy.docx");
  EXPECT_EQ(part_of(dir / "plain_copy.docx", "word/header1.xml"), part_of(plain, "word/header1.xml"));
}

TEST(FittedTextBoxes, ThePageNumbersBoxNoLongerHangsTheOffice) {
  // Three pages of text under a WPS footer whose page number stands in a box that fits its text:
  // LibreOffice 7.4 lays the document out as it is forever; the program's copy lays out in the
  // document's three pages.
  TempDir dir;
  const layout::LibreOfficeSettings settings = testing::office_settings_in(dir.path());
  auto backend = std::make_unique<layout::LibreOfficeBackend>(settings);
  if (!backend->available()) GTEST_SKIP() << "soffice is not installed";
  const fs::path path =
      write_document(dir / "footer_box.docx", 120, footer_with_box("mso-fit-shape-to-text:t;"), header_with_box(""));

  LocatorOptions options{backend.get(), dir / "probes"};
  options.statistics_only = true;
  EXPECT_EQ(page_layout_inspector::inspect_word_page_layout(path.string(), options).total_pages, 3);

  // The document as it is never finishes: a run of its own is ended at its limit, which a
  // three-page document never comes near otherwise.
  layout::LibreOfficeSettings cold = settings;
  cold.warm = false;
  cold.timeout = std::chrono::seconds(30);
  cold.work_folder = dir / "cold";
  layout::LibreOfficeBackend plain(cold);
  EXPECT_THROW(plain.lay_out(path), layout::LayoutError);
}

}  // namespace
}  // namespace tessaly::page_locator
