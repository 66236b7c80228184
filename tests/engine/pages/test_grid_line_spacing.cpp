// Line spacing on a document grid in the layout copy: which paragraphs are rewritten and to what
// (from their own properties, their style chain and the document defaults), and, in real
// LibreOffice, page counts that follow from the geometry as the word processor lays it out; the
// user's document stays as it was.
#include "engine/pages/grid_line_spacing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/xml.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"

namespace tessaly::page_locator {
namespace {

namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::TempDir;

const std::string A4 =
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" "
    "w:footer=\"992\" w:gutter=\"0\"/>";
std::string grid_section(const std::string& type = "lines", int pitch = 312) {
  return "<w:sectPr>" + A4 + "<w:cols w:space=\"425\"/><w:docGrid w:type=\"" + type + "\" w:linePitch=\"" +
         std::to_string(pitch) + "\"/></w:sectPr>";
}
std::string plain_section() { return "<w:sectPr>" + A4 + "</w:sectPr>"; }

std::string styles_xml(const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:styles ") +
         testing::OOXML_NAMESPACES + ">" + inner + "</w:styles>";
}

struct Written {
  std::string snap;     // w:snapToGrid w:val, "" when absent
  std::string line;     // w:spacing w:line
  std::string rule;     // w:spacing w:lineRule
};

Written written_of(const xml::Node& paragraph) {
  Written out;
  const xml::Node properties = paragraph.child("w:pPr");
  if (!properties) return out;
  if (auto snap = properties.child("w:snapToGrid")) out.snap = snap.attribute_or("w:val");
  if (auto spacing = properties.child("w:spacing")) {
    out.line = spacing.attribute_or("w:line");
    out.rule = spacing.attribute_or("w:lineRule");
  }
  return out;
}

TEST(GridLineSpacing, RewritesNonSingleSpacingOfGridSectionsOnly) {
  struct Case {
    const char* name;
    std::string ppr;          // the paragraph's own properties
    std::string style_ppr;    // the properties of its style "s1" (based on the default style)
    std::string default_ppr;  // the default paragraph style's properties
    std::string section;
    Written expected;         // empty: left alone
    bool changed;
  };
  const Case cases[] = {
      {"exact", "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", "", "", grid_section(), {"0", "400", "exact"}, true},
      {"at least below the pitch", "<w:spacing w:line=\"240\" w:lineRule=\"atLeast\"/>", "", "", grid_section(),
       {"0", "312", "atLeast"}, true},
      {"at least above the pitch", "<w:spacing w:line=\"480\" w:lineRule=\"atLeast\"/>", "", "", grid_section(),
       {"0", "480", "atLeast"}, true},
      {"one and a half lines", "<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>", "", "", grid_section(),
       {"0", "468", "atLeast"}, true},
      {"double, rule unstated", "<w:spacing w:line=\"480\"/>", "", "", grid_section(), {"0", "624", "atLeast"}, true},
      {"on a character grid", "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", "", "",
       grid_section("linesAndChars"), {"0", "400", "exact"}, true},
      {"single", "<w:spacing w:line=\"240\" w:lineRule=\"auto\"/>", "", "", grid_section(), {"", "240", "auto"}, false},
      {"below single", "<w:spacing w:line=\"200\" w:lineRule=\"auto\"/>", "", "", grid_section(), {"", "200", "auto"},
       false},
      {"no grid", "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", "", "", plain_section(), {"", "400", "exact"},
       false},
      {"character grid type only", "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", "", "",
       "<w:sectPr>" + A4 + "<w:docGrid w:type=\"snapToChars\" w:linePitch=\"312\"/></w:sectPr>", {"", "400", "exact"},
       false},
      {"off the grid already", "<w:snapToGrid w:val=\"0\"/><w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", "", "",
       grid_section(), {"0", "400", "exact"}, false},
      {"style's spacing", "<w:pStyle w:val=\"s1\"/>", "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", "",
       grid_section(), {"0", "400", "exact"}, true},
      {"default style's spacing", "", "", "<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>", grid_section(),
       {"0", "468", "atLeast"}, true},
      {"own spacing over the style's", "<w:pStyle w:val=\"s1\"/><w:spacing w:line=\"240\" w:lineRule=\"auto\"/>",
       "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", "", grid_section(), {"", "240", "auto"}, false},
      {"style off the grid", "<w:pStyle w:val=\"s1\"/><w:spacing w:line=\"400\" w:lineRule=\"exact\"/>",
       "<w:snapToGrid w:val=\"0\"/>", "", grid_section(), {"", "400", "exact"}, false},
  };
  for (const auto& c : cases) {
    const std::string styles = styles_xml(
        "<w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:after=\"0\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\"><w:name w:val=\"Normal\"/><w:pPr>" +
        c.default_ppr +
        "</w:pPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"s1\"><w:name w:val=\"Body\"/><w:basedOn "
        "w:val=\"a\"/><w:pPr>" +
        c.style_ppr + "</w:pPr></w:style>");
    const std::string ppr = c.ppr.empty() ? "" : "<w:pPr>" + c.ppr + "</w:pPr>";
    const auto main = xml::Document::parse(testing::wrap_document("<w:p>" + ppr + "<w:r><w:t>正文</w:t></w:r></w:p>" +
                                                                  "<w:tbl><w:tr><w:tc><w:p>" + ppr +
                                                                  "<w:r><w:t>格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>" +
                                                                  c.section));
    const auto style_part = xml::Document::parse(styles);
    const std::size_t changed = rewrite_grid_line_spacing(main, &style_part);
    EXPECT_EQ(changed, c.changed ? 2u : 0u) << c.name;
    for (const auto& paragraph : main.root().descendants("w:p")) {
      const Written got = written_of(paragraph);
      if (!c.changed) {
        EXPECT_EQ(got.snap, c.ppr.find("snapToGrid") != std::string::npos ? "0" : "") << c.name;
        continue;
      }
      EXPECT_EQ(got.snap, c.expected.snap) << c.name;
      EXPECT_EQ(got.line, c.expected.line) << c.name;
      EXPECT_EQ(got.rule, c.expected.rule) << c.name;
      // The properties stay in their schema order: the style first, the spacing after the snap.
      const std::string written = paragraph.child("w:pPr").to_string();
      if (c.ppr.find("pStyle") != std::string::npos) {
        EXPECT_LT(written.find("pStyle"), written.find("snapToGrid")) << c.name;
      }
      EXPECT_LT(written.find("snapToGrid"), written.find("w:spacing")) << c.name;
    }
  }
}

TEST(GridLineSpacing, EachSectionHasItsOwnGridAndTextBoxesAreLeftAlone) {
  const std::string exact = "<w:pPr><w:spacing w:line=\"400\" w:lineRule=\"exact\"/></w:pPr>";
  // Section 1 (no grid) ends with the paragraph that holds its properties; section 2 has a grid
  // and holds a text box whose paragraph is not on the page's grid.
  const std::string body =
      "<w:p>" + exact + "<w:r><w:t>一</w:t></w:r></w:p>" + "<w:p><w:pPr><w:spacing w:line=\"400\" w:lineRule=\"exact\"/>" +
      plain_section() + "</w:pPr></w:p>" + "<w:p>" + exact +
      "<w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p>" + exact +
      "<w:r><w:t>框</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>" + grid_section();
  const auto main = xml::Document::parse(testing::wrap_document(body));
  EXPECT_EQ(rewrite_grid_line_spacing(main, nullptr), 1u);
  const auto paragraphs = main.root().descendants("w:p");
  ASSERT_EQ(paragraphs.size(), 4u);
  EXPECT_EQ(written_of(paragraphs[0]).snap, "");
  EXPECT_EQ(written_of(paragraphs[1]).snap, "");
  EXPECT_EQ(written_of(paragraphs[2]).snap, "0");
  EXPECT_EQ(written_of(paragraphs[3]).snap, "");
}

TEST(GridLineSpacing, SingleLinesOfTextTooTallForOneRowTakeTheirWholeRows) {
  // A single line is 1.3 times its largest text, in whole rows of the pitch: 12 pt (15.6 pt) fits
  // one row of a 15.6 pt grid exactly, 14 pt (18.2 pt) and 22 pt (28.6 pt) take two, 26 pt
  // (33.8 pt) three. The size comes from the run, its character style, the paragraph's style
  // chain or the document defaults; a break's or a tab's run counts as text (a paragraph of
  // nothing but a 22 pt page break takes two rows), a paragraph without runs (its mark alone asks
  // for the size) stays as the layout program lays it. The rows are exact, as the word processor
  // gives them whatever the face's own height, unless a picture stands in the paragraph (at
  // least, so that the picture is never cut).
  struct Case {
    const char* name;
    std::string runs;         // the paragraph's runs
    std::string ppr;          // its own properties
    int pitch;
    std::string expected;     // w:spacing w:line, "" when left alone
    std::string rule = "exact";
  };
  const auto run = [](const std::string& rpr, const std::string& text = "标题") {
    return "<w:r><w:rPr>" + rpr + "</w:rPr><w:t>" + text + "</w:t></w:r>";
  };
  const Case cases[] = {
      {"12 pt fits one row", run("<w:sz w:val=\"24\"/>"), "", 312, ""},
      // One row where the substitute face (1.448 em) would take two: the word processor's 黑体
      // line is 1.3 em; 微软雅黑's and 等线's own lines (the theme's face is 等线) are taller.
      {"11 pt 黑体 in one row", run("<w:rFonts w:eastAsia=\"黑体\"/><w:sz w:val=\"22\"/>"), "", 312, "312"},
      {"11 pt in an unnamed face in one row", run("<w:sz w:val=\"22\"/>"), "", 312, "312"},
      {"11 pt 黑体 beside a picture", run("<w:rFonts w:eastAsia=\"黑体\"/><w:sz w:val=\"22\"/>") + "<w:r><w:drawing/></w:r>",
       "", 312, "312", "atLeast"},
      {"11 pt 微软雅黑", run("<w:rFonts w:eastAsia=\"微软雅黑\"/><w:sz w:val=\"22\"/>"), "", 312, ""},
      {"11 pt 等线 beside 黑体", run("<w:rFonts w:eastAsia=\"黑体\"/><w:sz w:val=\"22\"/>") +
                                    run("<w:rFonts w:eastAsia=\"等线\"/><w:sz w:val=\"22\"/>"), "", 312, ""},
      {"11 pt in the theme's face", run("<w:rFonts w:eastAsiaTheme=\"minorEastAsia\"/><w:sz w:val=\"22\"/>"), "",
       312, ""},
      {"11 pt 黑体 through a character style", run("<w:rStyle w:val=\"c2\"/>"), "", 312, "312"},
      {"10.5 pt, which the substitute's row holds", run("<w:rFonts w:eastAsia=\"黑体\"/>"), "", 312, ""},
      {"12 pt 黑体 at exactly the pitch", run("<w:rFonts w:eastAsia=\"黑体\"/><w:sz w:val=\"24\"/>"), "", 312, ""},
      {"14 pt", run("<w:sz w:val=\"28\"/>"), "", 312, "624"},
      {"22 pt", run("<w:sz w:val=\"44\"/>"), "", 312, "624"},
      {"26 pt", run("<w:sz w:val=\"52\"/>"), "", 312, "936"},
      {"14 pt on a 21.75 pt grid", run("<w:sz w:val=\"28\"/>"), "", 435, ""},
      {"the largest run counts", run("<w:sz w:val=\"21\"/>") + run("<w:sz w:val=\"32\"/>"), "", 312, "624"},
      {"an empty text run does not count",
       run("<w:sz w:val=\"21\"/>") + "<w:r><w:rPr><w:sz w:val=\"52\"/></w:rPr><w:t></w:t></w:r>", "", 312, ""},
      {"character style", run("<w:rStyle w:val=\"c1\"/>"), "", 312, "624"},
      {"paragraph style", run(""), "<w:pStyle w:val=\"s1\"/>", 312, "936"},
      {"run over style", run("<w:sz w:val=\"21\"/>"), "<w:pStyle w:val=\"s1\"/>", 312, ""},
      {"document defaults", run(""), "", 312, "624"},
      {"mark only", "", "<w:rPr><w:sz w:val=\"52\"/></w:rPr>", 312, ""},
      {"a page break of its own", "<w:r><w:rPr><w:sz w:val=\"44\"/></w:rPr><w:br w:type=\"page\"/></w:r>", "", 312, "624"},
      {"a tab", "<w:r><w:rPr><w:sz w:val=\"28\"/></w:rPr><w:tab/></w:r>", "", 312, "624"},
      {"a picture beside the text", run("<w:sz w:val=\"44\"/>") + "<w:r><w:drawing/></w:r>", "", 312, "624", "atLeast"},
      {"one and a half lines keep their rule", run("<w:sz w:val=\"28\"/>"),
       "<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>", 312, "468", "atLeast"},
  };
  for (const auto& c : cases) {
    // Defaults 14 pt for "document defaults"; 10.5 pt otherwise.
    const std::string default_size = std::string(c.name) == "document defaults" ? "28" : "21";
    const auto styles = xml::Document::parse(styles_xml(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"" + default_size +
        "\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"s0\"><w:name w:val=\"Big\"/><w:basedOn w:val=\"a\"/>"
        "<w:rPr><w:sz w:val=\"52\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"s1\"><w:name w:val=\"Bigger\"/><w:basedOn w:val=\"s0\"/></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"c1\"><w:name w:val=\"Large\"/><w:rPr><w:sz w:val=\"30\"/>"
        "</w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"c2\"><w:name w:val=\"Heiti\"/><w:rPr><w:rFonts "
        "w:eastAsia=\"黑体\"/><w:sz w:val=\"22\"/></w:rPr></w:style>"));
    const std::string ppr = c.ppr.empty() ? "" : "<w:pPr>" + c.ppr + "</w:pPr>";
    const auto main = xml::Document::parse(
        testing::wrap_document("<w:p>" + ppr + c.runs + "</w:p>" + grid_section("lines", c.pitch)));
    rewrite_grid_line_spacing(main, &styles);
    const Written got = written_of(main.root().descendants("w:p").front());
    if (c.expected.empty()) {
      EXPECT_EQ(got.snap, "") << c.name;
      continue;
    }
    EXPECT_EQ(got.snap, "0") << c.name;
    EXPECT_EQ(got.line, c.expected) << c.name;
    EXPECT_EQ(got.rule, c.rule) << c.name;
  }
}

TEST(GridLineSpacing, ChineseLinesWithoutAGridTakeTheWordProcessorsHeight) {
  // m x 1.3 x the face's own ascent and descent, of the tallest text, exact: 宋体 kind 1.3 em,
  // 等线 (and the theme's face) 1.355 em, 微软雅黑 1.716 em. Lines of a grid section, of Latin text
  // alone and of stated heights stay.
  struct Case {
    const char* name;
    std::string runs;
    std::string ppr;
    std::string section;
    std::string line;  // w:spacing w:line, "" when left alone
    std::string rule = "exact";
  };
  const auto run = [](const std::string& rpr, const std::string& text = "正文") {
    return "<w:r><w:rPr>" + rpr + "</w:rPr><w:t>" + text + "</w:t></w:r>";
  };
  const Case cases[] = {
      {"10.5 pt 宋体, single", run("<w:rFonts w:eastAsia=\"宋体\"/>"), "", plain_section(), "273"},
      {"11 pt 等线 at Word's 1.08 lines", run("<w:rFonts w:eastAsia=\"等线\"/><w:sz w:val=\"22\"/>"),
       "<w:spacing w:line=\"259\" w:lineRule=\"auto\"/>", plain_section(), "321"},
      {"10 pt 微软雅黑 at 1.25 lines", run("<w:rFonts w:eastAsia=\"微软雅黑\"/><w:sz w:val=\"20\"/>"),
       "<w:spacing w:line=\"300\" w:lineRule=\"auto\"/>", plain_section(), "428"},
      {"the theme's face", run("<w:rFonts w:eastAsiaTheme=\"minorEastAsia\"/><w:sz w:val=\"22\"/>"), "",
       plain_section(), "298"},
      {"微软雅黑's interface cut counts as 宋体", run("<w:rFonts w:eastAsia=\"Microsoft YaHei UI\"/>"), "",
       plain_section(), "273"},
      {"the tallest text counts", run("") + run("<w:rFonts w:eastAsia=\"黑体\"/><w:sz w:val=\"32\"/>", "标题"), "",
       plain_section(), "416"},
      {"a picture in the line", run("") + "<w:r><w:drawing/></w:r>", "", plain_section(), "273", "atLeast"},
      {"Latin text alone", run("", "Text"), "", plain_section(), ""},
      {"exact spacing stays", run(""), "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", plain_section(), "400"},
      {"at least stays", run(""), "<w:spacing w:line=\"400\" w:lineRule=\"atLeast\"/>", plain_section(), "400",
       "atLeast"},
  };
  for (const auto& c : cases) {
    const auto styles = xml::Document::parse(styles_xml(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\"><w:name w:val=\"Normal\"/></w:style>"));
    const std::string ppr = c.ppr.empty() ? "" : "<w:pPr>" + c.ppr + "</w:pPr>";
    const auto main = xml::Document::parse(testing::wrap_document("<w:p>" + ppr + c.runs + "</w:p>" + c.section));
    EXPECT_TRUE(has_section_without_line_grid(main)) << c.name;
    rewrite_free_line_heights(main, &styles);
    const Written got = written_of(main.root().descendants("w:p").front());
    EXPECT_EQ(got.snap, "") << c.name;  // no grid to leave
    EXPECT_EQ(got.line, c.line.empty() ? "" : c.line) << c.name;
    if (!c.line.empty()) {
      EXPECT_EQ(got.rule, c.rule) << c.name;
    }
  }
  // A grid section's lines are the grid's rewrite's.
  const auto gridded = xml::Document::parse(testing::wrap_document("<w:p><w:r><w:t>正文</w:t></w:r></w:p>" + grid_section()));
  EXPECT_FALSE(has_section_without_line_grid(gridded));
  EXPECT_EQ(rewrite_free_line_heights(gridded, nullptr), 0u);
}

TEST(GridLineSpacing, SectionsThatStateNoPageGetAnA4PageWithTheUsualMargins) {
  const std::string margins =
      "<w:pgMar w:top=\"720\" w:right=\"720\" w:bottom=\"720\" w:left=\"720\" w:header=\"0\" w:footer=\"0\" "
      "w:gutter=\"0\"/>";
  const std::string letter = "<w:pgSz w:w=\"12240\" w:h=\"15840\"/>";
  // Section 1 states nothing but its columns and grid, section 2 only its margins, section 3
  // only its size, section 4 both.
  const std::string body =
      "<w:p><w:pPr><w:sectPr><w:cols w:space=\"425\"/><w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr>"
      "</w:pPr></w:p><w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId9\"/>" +
      margins + "</w:sectPr></w:pPr></w:p><w:p><w:pPr><w:sectPr>" + letter + "</w:sectPr></w:pPr></w:p><w:sectPr>" +
      letter + margins + "</w:sectPr>";
  const auto main = xml::Document::parse(testing::wrap_document(body));
  EXPECT_TRUE(states_no_page(main));
  EXPECT_EQ(set_unstated_pages(main), 3u);
  const auto sections = main.root().descendants("w:sectPr");
  ASSERT_EQ(sections.size(), 4u);
  const auto names = [](const xml::Node& section) {
    std::string out;
    for (const auto& child : section.element_children()) {
      const std::string written = child.to_string();
      out += written.substr(0, written.find(' ')) + ">";
    }
    return out;
  };
  EXPECT_EQ(names(sections[0]), "<w:pgSz><w:pgMar><w:cols><w:docGrid>");
  EXPECT_EQ(sections[0].child("w:pgSz").attribute_or("w:w"), "11906");
  EXPECT_EQ(sections[0].child("w:pgSz").attribute_or("w:h"), "16838");
  EXPECT_EQ(sections[0].child("w:pgMar").attribute_or("w:left"), "1800");
  EXPECT_EQ(sections[0].child("w:pgMar").attribute_or("w:top"), "1440");
  EXPECT_EQ(names(sections[1]), "<w:headerReference><w:pgSz><w:pgMar>");
  EXPECT_EQ(sections[1].child("w:pgMar").attribute_or("w:left"), "720");
  EXPECT_EQ(sections[2].child("w:pgSz").attribute_or("w:w"), "12240");
  EXPECT_EQ(sections[2].child("w:pgMar").attribute_or("w:left"), "1800");
  EXPECT_EQ(sections[3].to_string().find("11906"), std::string::npos);
  EXPECT_FALSE(states_no_page(main));
}

// ---- In real LibreOffice -------------------------------------------------------------------

class GridPagesOnLibreOffice : public ::testing::Test {
 protected:
  static inline std::unique_ptr<TempDir> dir;
  static inline std::unique_ptr<layout::LibreOfficeBackend> backend;

  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    layout::LibreOfficeSettings settings;
    settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
    settings.work_folder = *dir / "work";
    settings.profile_folder = *dir / "profile";
    backend = std::make_unique<layout::LibreOfficeBackend>(settings);
  }
  static void TearDownTestSuite() {
    backend.reset();
    dir.reset();
  }
  void SetUp() override {
    if (!backend->available()) GTEST_SKIP() << "soffice is not installed";
  }
  static long long page_count(const std::string& path) {
    LocatorOptions options{backend.get(), *dir / "probes"};
    options.statistics_only = true;
    return page_layout_inspector::inspect_word_page_layout(path, options).total_pages;
  }
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST_F(GridPagesOnLibreOffice, PageCountsFollowTheGeometryOfGridLines) {
  // An A4 page with 1-inch top and bottom margins holds 697.9 pt of text; one-line paragraphs of
  // 10.5 pt 宋体 on a grid of 15.6 pt. The word processor gives each rule its own height:
  // single: one grid row (44 lines a page); exact 20 pt: 34 lines; at least 18 pt: 38 lines;
  // 1.5 lines: 1.5 x 15.6 = 23.4 pt, 29 lines. Each case's count of paragraphs lies where the
  // office's own grid heights would give one page fewer.
  const std::string styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\" "
      "w:hAnsi=\"Times New Roman\"/><w:kern w:val=\"2\"/><w:sz w:val=\"21\"/><w:lang w:val=\"en-US\" "
      "w:eastAsia=\"zh-CN\"/></w:rPr></w:rPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" "
      "w:styleId=\"a\"><w:name w:val=\"Normal\"/><w:pPr><w:widowControl w:val=\"0\"/><w:jc w:val=\"both\"/></w:pPr>"
      "</w:style>";
  struct Case {
    const char* name;
    std::string spacing;
    std::string grid;
    int paragraphs;
    long long pages;
  };
  const Case cases[] = {
      {"single", "", "lines", 85, 2},
      {"exact 20 pt", "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", "lines", 80, 3},
      {"exact 20 pt, character grid", "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", "linesAndChars", 80, 3},
      {"at least 18 pt", "<w:spacing w:line=\"360\" w:lineRule=\"atLeast\"/>", "lines", 85, 3},
      {"1.5 lines", "<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>", "lines", 60, 3},
  };
  for (const auto& c : cases) {
    std::string body;
    for (int i = 1; i <= c.paragraphs; ++i)
      body += testing::paragraph("第" + std::to_string(i) + "段", c.spacing.empty() ? "" : c.spacing);
    body += grid_section(c.grid);
    const std::string path =
        DocxBuilder().styles(styles).body(body).write(*dir / ("grid_" + std::to_string(&c - cases) + ".docx")).string();
    const std::string before = file_bytes(path);
    EXPECT_EQ(page_count(path), c.pages) << c.name;
    EXPECT_EQ(file_bytes(path), before) << c.name << ": the document itself was changed";
  }
}

TEST_F(GridPagesOnLibreOffice, LargeTextAndUnstatedPagesTakeTheWordProcessorsPlace) {
  // One-line paragraphs on a grid of 15.6 pt. 14 pt text takes two rows (31.2 pt), 22 lines on
  // the 697.9 pt of an A4 page: 23 of them run to a second page (the office's own grid height
  // for such a line of Han text, 1.5 rows, holds 29). A section that states no page, 10.5 pt text: an A4
  // page with 2.54 cm margins holds 44 rows, a US Letter page 41: 43 lines stay on one page.
  // 22 pt 黑体 takes two rows exactly (the office's face is 31.9 pt tall by itself): 22 lines
  // fill the page's 44 rows. A paragraph of nothing but a 22 pt page break, two rows of space
  // before it, after 20 such lines takes the last four rows, and the text after it starts page 2
  // (as the office lays the break by itself it goes to page 2 and the text to page 3).
  const std::string styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\" "
      "w:hAnsi=\"Times New Roman\"/><w:kern w:val=\"2\"/><w:sz w:val=\"21\"/><w:lang w:val=\"en-US\" "
      "w:eastAsia=\"zh-CN\"/></w:rPr></w:rPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" "
      "w:styleId=\"a\"><w:name w:val=\"Normal\"/><w:pPr><w:widowControl w:val=\"0\"/><w:jc w:val=\"both\"/></w:pPr>"
      "</w:style>";
  const std::string grid = "<w:cols w:space=\"425\"/><w:docGrid w:type=\"lines\" w:linePitch=\"312\"/>";
  struct Case {
    const char* name;
    std::string rpr;
    std::string section;
    int paragraphs;
    long long pages;
    std::string after = "";
  };
  const std::string heiti = "<w:rFonts w:eastAsia=\"黑体\"/><w:sz w:val=\"44\"/>";
  const std::string page_break = "<w:p><w:pPr><w:spacing w:beforeLines=\"200\" w:before=\"624\"/><w:rPr>" + heiti + "</w:rPr></w:pPr><w:r><w:rPr>" + heiti +
                                 "</w:rPr><w:br w:type=\"page\"/></w:r></w:p>" +
                                 testing::paragraph("第二页", "", heiti);
  const Case cases[] = {
      {"22 pt 黑体 text, one page", heiti, grid_section(), 22, 1},
      {"22 pt 黑体 text", heiti, grid_section(), 23, 2},
      {"a 22 pt page break on the last rows", heiti, grid_section(), 20, 2, page_break},
      {"14 pt text", "<w:sz w:val=\"28\"/>", grid_section(), 23, 2},
      {"14 pt text, one page", "<w:sz w:val=\"28\"/>", grid_section(), 22, 1},
      // 11 pt 黑体 takes one row in the word processor (1.3 em), two in the substitute face
      // (1.448 em): 130 lines are 3 pages of 44 rows, not 6 of 22; 微软雅黑's own line is taller and
      // takes two rows as the office gives them.
      {"11 pt 黑体, one row a line", "<w:rFonts w:eastAsia=\"黑体\"/><w:sz w:val=\"22\"/>", grid_section(), 130, 3},
      {"11 pt 微软雅黑, two rows a line", "<w:rFonts w:eastAsia=\"微软雅黑\"/><w:sz w:val=\"22\"/>", grid_section(), 130, 6},
      {"no page stated", "", "<w:sectPr>" + grid + "</w:sectPr>", 43, 1},
      // Without a grid: 11 pt 等线 lines of 14.9 pt (Word's 1.355 em), 46 on the 697.9 pt of a page;
      // the substitute's 15.9 pt hold 43. 10 pt 微软雅黑 at 1.25 lines: 21.45 pt, 32 a page; the
      // substitute's 18.1 pt hold 38.
      {"11 pt 等线 without a grid", "<w:rFonts w:eastAsia=\"等线\"/><w:sz w:val=\"22\"/>", plain_section(), 46, 1},
      {"11 pt 等线 without a grid, two pages", "<w:rFonts w:eastAsia=\"等线\"/><w:sz w:val=\"22\"/>",
       plain_section(), 47, 2},
      {"no page stated, two pages", "", "<w:sectPr>" + grid + "</w:sectPr>", 45, 2},
  };
  for (const auto& c : cases) {
    std::string body;
    // Han text alone: the office gives a line with Latin text in it two rows by itself.
    for (int i = 1; i <= c.paragraphs; ++i)
      body += testing::paragraph(c.rpr.empty() ? "第" + std::to_string(i) + "段" : "正文标题", "", c.rpr);
    body += c.after + c.section;
    const std::string path = DocxBuilder()
                                 .styles(styles)
                                 .body(body)
                                 .write(*dir / ("large_" + std::to_string(&c - cases) + ".docx"))
                                 .string();
    EXPECT_EQ(page_count(path), c.pages) << c.name;
  }
}

}  // namespace
}  // namespace tessaly::page_locator
