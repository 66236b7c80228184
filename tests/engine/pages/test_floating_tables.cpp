// Floating tables anchored in the text: the layout copy lays them out in the text's flow, so that
// they break over pages as the word processor breaks them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/floating_tables.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"
#include "support/office_profile.h"

namespace tessaly::page_locator {
namespace {

namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::TempDir;

const std::string GRID_SECTION =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
    "w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/><w:cols w:space=\"425\"/>"
    "<w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr>";

std::string text_anchored(const std::string& extra = "") {
  return "<w:tblpPr w:leftFromText=\"180\" w:rightFromText=\"180\" w:vertAnchor=\"text\" w:horzAnchor=\"page\" "
         "w:tblpX=\"1785\" w:tblpY=\"309\"" + extra + "/>";
}
const std::string PAGE_ANCHORED =
    "<w:tblpPr w:leftFromText=\"187\" w:rightFromText=\"187\" w:vertAnchor=\"page\" w:horzAnchor=\"margin\" "
    "w:tblpXSpec=\"right\" w:tblpY=\"6346\"/>";

// A form of `rows` rows of two cells, as Word writes a floating one: w:tblpPr and w:tblOverlap.
std::string form(int rows, const std::string& position) {
  std::string xml = "<w:tbl><w:tblPr><w:tblStyle w:val=\"a3\"/>" + position +
                    "<w:tblOverlap w:val=\"never\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"
                    "<w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"6000\"/></w:tblGrid>";
  for (int row = 1; row <= rows; ++row)
    xml += "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" +
           testing::paragraph("第" + std::to_string(row) + "项") + "</w:tc><w:tc><w:tcPr><w:tcW w:w=\"6000\" "
           "w:type=\"dxa\"/></w:tcPr>" + testing::paragraph("内容" + std::to_string(row)) + "</w:tc></w:tr>";
  return xml + "</w:tbl>";
}

TEST(FloatingTables, TablesAnchoredInTheTextJoinTheFlowOthersKeepTheirPlace) {
  const auto main = xml::Document::parse(testing::wrap_document(
      form(2, text_anchored()) + testing::paragraph("锚") + form(2, PAGE_ANCHORED) + testing::paragraph("页") +
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tr><w:tc>" + form(1, text_anchored()) +
      testing::paragraph("") + "</w:tc></w:tr></w:tbl>" + GRID_SECTION));
  EXPECT_TRUE(has_floating_tables(main));
  EXPECT_EQ(place_floating_tables_in_flow(main), 2u);  // the first form and the one in a cell
  EXPECT_FALSE(has_floating_tables(main));
  const auto positions = main.root().descendants("w:tblpPr");
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].attribute_or("w:vertAnchor"), "page");
  // The page-anchored table keeps its overlap setting; the others lose theirs with their position.
  EXPECT_EQ(main.root().descendants("w:tblOverlap").size(), 1u);
  // Every table keeps its rows and properties otherwise.
  EXPECT_EQ(main.root().descendants("w:tblStyle").size(), 3u);
  EXPECT_EQ(main.root().descendants("w:tr").size(), 6u);
}

TEST(FloatingTables, AFormAnchoredInTheTextBreaksOverPagesOnLibreOffice) {
  // 30 lines of text, then a floating form of 30 rows anchored in the text and a closing line:
  // the word processor breaks the form at the foot of page 1 (44 rows of 15.6 pt a page) and ends
  // it on page 2. The office, given the floating table, sets it in a frame that never spans a
  // page: it moves whole to page 2 and its paragraphs get no page at all.
  TempDir dir;
  const layout::LibreOfficeSettings settings = testing::office_settings_in(dir.path());
  layout::LibreOfficeBackend backend(settings);
  if (!backend.available()) GTEST_SKIP() << "soffice is not installed";
  std::string body;
  for (int i = 1; i <= 30; ++i) body += testing::paragraph("第" + std::to_string(i) + "段正文");
  body += form(30, text_anchored()) + testing::paragraph("表后正文") + GRID_SECTION;
  const fs::path path = DocxBuilder().body(body).write(dir / "form.docx");
  const std::string before = testing::read_file(path);

  LocatorOptions options{&backend, dir / "probes"};
  PageLocationTargets targets;
  const std::string table = "/w:document/w:body/w:tbl";
  targets.element_paths = {table + "/w:tr[1]/w:tc[2]/w:p", table + "/w:tr[30]/w:tc[2]/w:p",
                           "/w:document/w:body/w:p[31]"};
  const auto map = build_word_page_map(path.string(), &targets, options);
  const auto page_of = [&](const std::string& element_path) -> long long {
    const auto found = map.element_path_pages.find(element_path);
    return found == map.element_path_pages.end() ? 0 : found->second;
  };
  EXPECT_EQ(page_of(table + "/w:tr[1]/w:tc[2]/w:p"), 1);
  EXPECT_EQ(page_of(table + "/w:tr[30]/w:tc[2]/w:p"), 2);
  EXPECT_EQ(page_of("/w:document/w:body/w:p[31]"), 2);
  options.statistics_only = true;
  EXPECT_EQ(page_layout_inspector::inspect_word_page_layout(path.string(), options).total_pages, 2);
  EXPECT_EQ(testing::read_file(path), before) << "the document itself was changed";
}

}  // namespace
}  // namespace tessaly::page_locator
