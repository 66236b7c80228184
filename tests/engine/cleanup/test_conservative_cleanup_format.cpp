/*
 * Checks the formatting actions of the cleanup engine, from the values in a rule set to the markup
 * in the saved document. Two tests look at unit conversion and payload building alone. The others
 * pass a small body fragment to a shared helper, which builds a document, runs one action on it
 * and opens the output both as a document object and as raw XML. The object view shows that the
 * engine's own readers understand what was written, while the XML view pins attributes, child
 * order and elements that must stay absent. Each test has its own temporary directory, so no files
 * carry over between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/conservative_cleanup.h"
#include "engine/docx/document.h"
#include "engine/reading/word_utils_format.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace cc = conservative_cleanup;
namespace fs = std::filesystem;
namespace wu = word_utils;
using json::Value;
using testing::DocxBuilder;
using testing::TempDir;

// The text goes into the markup unescaped, so callers must pass text without characters such as &
// or <. The preserve attribute keeps a run of only spaces as real text, which the blank paragraph
// in the scope test depends on.
std::string run_text(const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; }

// Runs one formatting action with the payload the rule set gives and opens the result.
struct Formatted {
  cc::MetadataCleanupResult result;
  std::unique_ptr<docx::Document> doc;
  // Parsed separately from the saved package, so it shows the written markup without passing
  // through doc.
  xml::Document xml;
};

Formatted format(const TempDir& dir, const std::string& body, const std::string& action, const Value& rules) {
  // Shared by all calls, so several calls with one TempDir get different file names and a later
  // run does not overwrite an earlier one.
  static int count = 0;
  DocxBuilder builder;
  builder.body(body);
  fs::path source = builder.write(dir / ("f" + std::to_string(count) + ".docx"));
  // The increment comes here, after the source name was built, so both files of a run share a
  // number: f0.docx and f0_out.docx.
  fs::path out = dir / ("f" + std::to_string(count++) + "_out.docx");
  Value payloads = Value::object();
  // The payload comes from the real builder instead of being written by hand, so these tests also
  // cover the step from rules to payload.
  payloads[action] = cc::build_cleanup_action_payload(action, rules);
  // Braced initialisers are evaluated left to right, so the cleanup has written the output before
  // open reads it. Keep the members in this order.
  Formatted f{cc::clean_selected_metadata(source, out, {action}, payloads), docx::Document::open(out), {}};
  f.xml = xml::Document::parse(zip_archive::ZipReader(out).read("word/document.xml"));
  return f;
}

TEST(CleanupFormat, MarginsInTwips) {
  // A centimetre is 1440 / 2.54 twips, rounded to the nearest whole number: 2.8 cm gives 1587.4
  // and so 1587, while 0.74 cm gives 419.5 and so 420.
  const std::pair<double, long long> cases[] = {{2.54, 1440}, {3.17, 1797}, {2.8, 1587}, {3.0, 1701}, {0.74, 420}};
  for (const auto& [cm, twips] : cases) EXPECT_EQ(cc::cm_to_twips(cm), twips) << cm;
}

TEST(CleanupFormat, PayloadsTakeOnlyUsableValuesUnderTheirSwitches) {
  struct Case {
    std::string name;
    std::string action;
    Value rules;
    Value expected;
  };
  // Mixes numeric strings with a plain number, since the builder has to accept both forms.
  const Value margins = {{"margin_enabled", true}, {"margin_top_cm", "2.54"}, {"margin_bottom_cm", "2.54"},
                         {"margin_left_cm", "3.17"}, {"margin_right_cm", 3}};
  // Margins are all or nothing: one blank side empties the whole payload instead of leaving the
  // other three.
  Value one_blank = margins;
  one_blank["margin_left_cm"] = " ";
  Value switched_off = margins;
  switched_off["margin_enabled"] = "";
  // Expected payloads hold numbers even where the rules hold strings. The line spacing mode
  // selects the key: fixed gives line_spacing_pt, at least gives line_spacing_min_pt and a
  // multiple gives line_spacing_multiple. Text that is not purely a number, such as a value with
  // its unit attached, drops that key, and a heading level with only a sample pattern yields no
  // level.
  const Case cases[] = {
      {"four margins", "set_page_margins", margins,
       {{"top_cm", 2.54}, {"bottom_cm", 2.54}, {"left_cm", 3.17}, {"right_cm", 3}}},
      {"one side blank", "set_page_margins", one_blank, Value::object()},
      {"margin switch off", "set_page_margins", switched_off, Value::object()},
      {"body values", "format_body_text",
       {{"body_font_enabled", "是"}, {"body_font", " 宋体 "}, {"body_size_enabled", true}, {"body_size_pt", "12"},
        {"body_line_spacing_enabled", true}, {"body_line_spacing_pt", "28"}, {"body_line_spacing_mode", "固定（磅）"},
        {"body_alignment_enabled", true}, {"body_alignment", "两端对齐"}, {"body_first_indent_enabled", true},
        {"body_first_indent_chars", "2"}},
       {{"font", "宋体"}, {"size_pt", 12.0}, {"line_spacing_pt", 28.0}, {"alignment", "两端对齐"}, {"first_indent_chars", 2.0}}},
      {"a size name or a unit is no number", "format_body_text",
       {{"body_size_enabled", true}, {"body_size_pt", "小四"}, {"body_line_spacing_enabled", true},
        {"body_line_spacing_pt", "28磅"}},
       Value::object()},
      {"multiple alone", "format_body_text",
       {{"body_line_spacing_multiple_enabled", true}, {"body_line_spacing_multiple", "1.5"}},
       {{"line_spacing_multiple", 1.5}}},
      {"at least", "format_body_text",
       {{"body_line_spacing_enabled", true}, {"body_line_spacing_pt", "20"}, {"body_line_spacing_mode", "最小（磅）"}},
       {{"line_spacing_min_pt", 20.0}}},
      {"indent in centimetres", "format_body_text",
       {{"body_first_indent_enabled", true}, {"body_first_indent_chars", "0.74"}, {"body_first_indent_unit", "cm"}},
       {{"first_indent_cm", 0.74}}},
      {"a level with only a sample", "format_heading_text", {{"level2_enabled", true}, {"level2_pattern", "（一）"}},
       Value::object()},
      {"a level with a font and an outline level", "format_heading_text",
       {{"level1_enabled", true}, {"level1_number_pattern", "一、"}, {"level1_font", "黑体"}, {"level1_outline_enabled", true},
        {"level1_outline_level", "1级"}},
       {{"levels", {{"1", {{"number_pattern", "一、"}, {"font", "黑体"}, {"outline_level", 1}}}}}}},
      {"table", "format_table_text",
       {{"table_font_enabled", true}, {"table_font", "仿宋"}, {"table_line_spacing_enabled", true},
        {"table_line_spacing_pt", "1.25"}, {"table_line_spacing_mode", "倍"}},
       {{"font", "仿宋"}, {"line_spacing_multiple", 1.25}}},
      {"another action", "clear_comments", margins, Value::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(cc::build_cleanup_action_payload(c.action, c.rules), c.expected) << c.name;
}

TEST(CleanupFormat, MarginsGoIntoEverySectionInSchemaOrder) {
  TempDir dir;
  const Value rules = {{"margin_enabled", true}, {"margin_top_cm", "2.54"}, {"margin_bottom_cm", "2.8"},
                       {"margin_left_cm", "3.17"}, {"margin_right_cm", "3"}};
  // The first section sits in a paragraph's properties and already has margins; the second is the
  // body's own and has none. Together they cover updating an element and creating one.
  auto f = format(dir,
                  "<w:p><w:pPr><w:sectPr><w:pgMar w:top=\"1\" w:bottom=\"1\" w:left=\"1\" w:right=\"1\" w:header=\"851\"/>"
                  "</w:sectPr></w:pPr>" + run_text("甲") + "</w:p>"
                  "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:cols w:space=\"425\"/></w:sectPr>",
                  "set_page_margins", rules);
  EXPECT_TRUE(f.result.changed);
  auto margins = f.xml.select("//w:pgMar");
  ASSERT_EQ(margins.size(), 2u);
  // The existing element is edited, not replaced, so an attribute the action does not set
  // survives.
  EXPECT_EQ(margins[0].attribute("w:header"), "851");
  for (const auto& m : margins) {
    EXPECT_EQ(m.attribute("w:top"), "1440");
    EXPECT_EQ(m.attribute("w:bottom"), "1587");
    EXPECT_EQ(m.attribute("w:left"), "1797");
    EXPECT_EQ(m.attribute("w:right"), "1701");
  }
  // A newly created element carries just the four sides, with no invented header or footer
  // distance.
  EXPECT_EQ(margins[1].attributes().size(), 4u);
  EXPECT_EQ(margins[1].previous_element_sibling().local_name(), "pgSz");
  EXPECT_EQ(margins[1].next_element_sibling().local_name(), "cols");
  auto sections = f.doc->sections();
  ASSERT_EQ(sections.size(), 2u);
  // Reads the created margin back through the document object: 1440 twips are 914400 EMU, which is
  // 2.54 cm.
  EXPECT_EQ(wu::cm_from_emu(sections[1].top_margin()), 2.54);
}

TEST(CleanupFormat, ParagraphAndRunValuesAreWrittenAndReadBack) {
  struct Case {
    std::string name;
    Value rules;
    // An empty optional means the value is not checked for that case, except size_pt, which is
    // compared every time.
    std::optional<double> line_pt, line_multiple, size_pt, indent_chars;
    std::string spacing_rule;
  };
  // Every case sets a font size, 10.5 unless extra overrides it, so the run property check below
  // holds for all of them.
  auto body = [](Value extra) {
    Value rules = {{"body_size_enabled", true}, {"body_size_pt", "10.5"}};
    rules.update(extra);
    return rules;
  };
  // Sizes are stored in half-points, and the odd values pin how ties round: 12.25 pt is 24.5
  // half-points and reads back as 12, while 14.75 pt is 29.5 and reads back as 15, so ties go to
  // the even number. Likewise 20.025 pt is 400.5 twentieths of a point and reads back as 20.
  const Case cases[] = {
      {"exact 20.025", body({{"body_line_spacing_enabled", true}, {"body_line_spacing_pt", "20.025"}}), 20.0, {}, 10.5, {}, "exact"},
      {"exact 28", body({{"body_line_spacing_enabled", true}, {"body_line_spacing_pt", "28"}, {"body_size_pt", "12.25"}}), 28.0,
       {}, 12.0, {}, "exact"},
      {"multiple 1.5", body({{"body_line_spacing_multiple_enabled", true}, {"body_line_spacing_multiple", "1.5"},
                             {"body_size_pt", "14.75"}}),
       {}, 1.5, 15.0, {}, "auto"},
      {"multiple 1.25", body({{"body_line_spacing_enabled", true}, {"body_line_spacing_pt", "1.25"}, {"body_line_spacing_mode", "倍"}}),
       {}, 1.25, 10.5, {}, "auto"},
      {"at least", body({{"body_line_spacing_enabled", true}, {"body_line_spacing_pt", "20"}, {"body_line_spacing_mode", "最小（磅）"}}),
       20.0, {}, 10.5, {}, "atLeast"},
      {"two characters", body({{"body_first_indent_enabled", true}, {"body_first_indent_chars", "2"}}), {}, {}, 10.5, 2.0, ""},
  };
  // The existing indent, paragraph mark properties and run properties give the new elements
  // neighbours, so a child appended in the wrong place shows up.
  const std::string paragraph =
      "<w:p><w:pPr><w:ind w:firstLine=\"480\"/><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr>"
      "<w:t>本方案说明施工组织</w:t></w:r></w:p>";
  for (const auto& c : cases) {
    TempDir dir;
    auto f = format(dir, paragraph, "format_body_text", c.rules);
    EXPECT_TRUE(f.result.changed) << c.name;
    auto p = f.doc->paragraphs()[0];
    auto run = p.runs()[0];
    EXPECT_EQ(wu::get_run_font_size_pt(run, p), c.size_pt) << c.name;
    if (c.line_pt) {
      EXPECT_EQ(wu::get_paragraph_line_spacing_pt(p), c.line_pt) << c.name;
    }
    if (c.line_multiple) {
      EXPECT_EQ(wu::get_paragraph_line_spacing_multiple(p), c.line_multiple) << c.name;
    }
    if (!c.spacing_rule.empty()) {
      EXPECT_EQ(f.xml.eval_string("string(//w:spacing/@w:lineRule)"), c.spacing_rule) << c.name;
    }
    if (c.indent_chars) {
      EXPECT_EQ(wu::get_first_line_indent_chars(p), c.indent_chars) << c.name;
      EXPECT_EQ(f.xml.eval_string("string(//w:ind/@w:firstLine)"), "480") << c.name;  // left in place
    }
    // Created children stand where the schema puts them.
    auto ppr = f.xml.select_one("//w:pPr");
    std::vector<std::string> order;
    for (const auto& child : ppr.element_children()) order.push_back(child.local_name());
    // The schema puts rPr after spacing, ind and jc, so a spacing element simply appended to the
    // paragraph properties would fail here.
    EXPECT_EQ(order.back(), "rPr") << c.name;
    auto rpr = f.xml.select_one("//w:r/w:rPr");
    std::vector<std::string> run_order;
    for (const auto& child : rpr.element_children()) run_order.push_back(child.local_name());
    // Bold and colour must survive, with the two size elements following them in schema order.
    EXPECT_EQ(run_order, (std::vector<std::string>{"b", "color", "sz", "szCs"})) << c.name;
  }
}

TEST(CleanupFormat, IndentInCentimetresReplacesCharacters) {
  TempDir dir;
  auto f = format(dir,
                  "<w:p><w:pPr><w:ind w:firstLineChars=\"200\" w:firstLine=\"480\"/></w:pPr>" + run_text("正文内容") + "</w:p>",
                  "format_body_text",
                  {{"body_first_indent_enabled", true}, {"body_first_indent_chars", "0.74"}, {"body_first_indent_unit", "cm"}});
  auto p = f.doc->paragraphs()[0];
  // Word prefers firstLineChars over firstLine when both are present, so a leftover character
  // count would hide the new centimetre value.
  EXPECT_EQ(wu::get_first_line_indent_chars(p), std::nullopt);
  EXPECT_EQ(wu::get_first_line_indent_pt(p), 21.0);  // 420 twips
}

TEST(CleanupFormat, EachParagraphGetsTheFormatOfItsScope) {
  const std::string body =
      "<w:p>" + run_text("一、总体概述") + "</w:p>"                       // looks like a heading
      "<w:p>" + run_text("本工程位于城区") + "</w:p>"                     // body text
      "<w:p>" + run_text("   ") + "</w:p>"                                 // blank
      "<w:p><w:r><w:drawing/></w:r></w:p>"                                 // picture only
      "<w:tbl><w:tr><w:tc><w:p>" + run_text("表中正文") + "</w:p></w:tc></w:tr></w:tbl>"
      "<w:p><w:r><w:pict><w:txbxContent><w:p>" + run_text("框中正文") + "</w:p></w:txbxContent></w:pict></w:r></w:p>";
  // Returns one entry per paragraph in document order: heading, body text, blank, picture, table
  // cell, text box anchor. The text box paragraph is not selected itself, but the anchor's search
  // reaches into it, so its font appears as the sixth entry.
  auto fonts = [](const xml::Document& doc) {
    std::vector<std::string> out;
    for (const auto& p : doc.select("/w:document/w:body/w:p | //w:tc/w:p"))
      out.push_back(p.eval_string("string((.//w:rFonts/@w:eastAsia)[1])"));
    return out;
  };
  TempDir dir;
  auto as_body = format(dir, body, "format_body_text", {{"body_font_enabled", true}, {"body_font", "宋体"}});
  EXPECT_EQ(fonts(as_body.xml), (std::vector<std::string>{"", "宋体", "", "", "", "宋体"}));
  EXPECT_EQ(as_body.xml.eval_string("string(//w:txbxContent//w:rFonts/@w:eastAsia)"), "宋体");  // after its anchor
  // The table cell is table text: never the body font, even when it reads like body text.
  auto cell = as_body.xml.select_one("//w:tc/w:p");
  EXPECT_EQ(cell.eval_string("string(.//w:rFonts/@w:eastAsia)"), "");
  // Only the picture paragraph has no text element at all, and it must not even gain empty
  // properties.
  EXPECT_TRUE(as_body.xml.select("//w:p[not(.//w:t)]/w:pPr").empty());

  auto as_heading = format(dir, body, "format_heading_text",
                           {{"level1_enabled", true}, {"level1_number_pattern", "一、"}, {"level1_font", "黑体"}});
  EXPECT_EQ(fonts(as_heading.xml), (std::vector<std::string>{"黑体", "", "", "", "", ""}));

  auto as_table = format(dir, body, "format_table_text", {{"table_font_enabled", true}, {"table_font", "仿宋"}});
  EXPECT_EQ(as_table.xml.eval_string("string(//w:tc//w:rFonts/@w:eastAsia)"), "仿宋");
  // The cell holds the single run that counts as table text, so one font element in the whole
  // document proves nothing outside the table was touched.
  EXPECT_EQ(as_table.xml.select("//w:rFonts").size(), 1u);

  // Nothing to apply: no change.
  auto nothing = format(dir, body, "format_heading_text", {{"level2_enabled", true}, {"level2_pattern", "（一）"}});
  EXPECT_FALSE(nothing.result.changed);
}

// An alignment value that maps to no justification still leaves an empty pPr behind, and the run
// is reported as a change. This pins that behaviour, so skipping the paragraph early would break
// the test.
TEST(CleanupFormat, UnknownAlignmentWritesNoJustificationButStillAddsProperties) {
  TempDir dir;
  auto f = format(dir, "<w:p>" + run_text("正文") + "</w:p>", "format_body_text",
                  {{"body_alignment_enabled", true}, {"body_alignment", "靠左"}});
  EXPECT_TRUE(f.result.changed);
  EXPECT_TRUE(f.xml.select("//w:jc").empty());
  EXPECT_EQ(f.xml.select("//w:p/w:pPr").size(), 1u);
}

}  // namespace
}  // namespace tessaly
