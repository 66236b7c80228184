/*
 * Checks the body phase of the word checker by writing small Word documents to disk, running
 * check_body_format on them and comparing the findings with expected texts. The helpers at the top
 * assemble WordprocessingML strings, body_results turns them into a package and a checker, and the
 * tests read item, requirement, checked_count and the structured details from the results. Tests
 * with several rules address results by position, so they also pin the order in which the checker
 * reports. Two tests build the checker themselves, one to inject a cancel callback and one to open
 * corpus files. The last three tests call the shared comparison functions directly, without a
 * document.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/check/word_checker.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using testing::DocxBuilder;
using testing::TempDir;

// Lifts the constructor, the phase method and the paragraph list into public scope with using
// declarations, so a test can run the body phase alone and call the base class code unchanged.
class OpenChecker : public DuroZozWordChecker {
 public:
  using DuroZozWordChecker::body_paragraphs;
  using DuroZozWordChecker::check_body_format;
  using DuroZozWordChecker::DuroZozWordChecker;
};

// Text and properties go into the XML unescaped, so an ampersand or an angle bracket in a case
// would break the document. The preserve attribute keeps leading and trailing blanks, which the
// run of three spaces in the test without body paragraphs depends on.
std::string run(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}

// The properties must come before the runs, since w:pPr is the first child of w:p. With an empty
// ppr the element is left out, so "nothing stated" differs from an empty property block.
std::string para(const std::string& runs, const std::string& ppr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
}

// All three attributes are written even for an empty argument: an empty name gives w:eastAsia=""
// and not a missing attribute. Cases that need a slot to be absent spell out w:rFonts themselves.
std::string fonts(const std::string& east_asia, const std::string& ascii, const std::string& h_ansi) {
  return "<w:rFonts w:eastAsia=\"" + east_asia + "\" w:ascii=\"" + ascii + "\" w:hAnsi=\"" + h_ansi + "\"/>";
}

// Holds raw XML fragments, not whole parts. The default initialisers let a test name the body
// alone, as in {.body = body}, and an empty styles or numbering string makes body_results skip
// that part.
struct Document {
  std::string body;
  std::string styles{};
  std::string numbering{};
};

// The results of the body phase on a document built from the pieces, under the rule set.
std::vector<models::CheckResult> body_results(const Document& document, const json::Value& rules) {
  DocxBuilder builder;
  if (!document.styles.empty()) builder.styles(document.styles);
  // The fragment holds only the w:abstractNum and w:num elements, so the XML declaration, the root
  // element and its namespaces are added here.
  if (!document.numbering.empty())
    builder.related("rIdNum", "numbering", "word/numbering.xml",
                    std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:numbering ") +
                        testing::OOXML_NAMESPACES + ">" + document.numbering + "</w:numbering>");
  builder.body(document.body);
  // Declared before the checker and so destroyed after it: the directory object outlives the
  // checker that opened a file inside it.
  TempDir dir;
  OpenChecker checker(builder.write(dir / "doc.docx").string(), rules);
  checker.check_body_format();
  // The results are returned by value because the checker ends with this function.
  return checker.results.items();
}

// The one result of a rule set that switches on one rule.
models::CheckResult one_result(const Document& document, const json::Value& rules) {
  const auto results = body_results(document, rules);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. On an empty list the caller gets a default result, so its own expectations
  // fail instead of front() reading an empty vector.
  EXPECT_EQ(results.size(), 1u);
  return results.empty() ? models::CheckResult{} : results.front();
}

// Keeps the order of the findings, so a comparison with an Actuals list checks order and number as
// well as the texts.
std::vector<std::string> actuals(const models::CheckResult& result) {
  std::vector<std::string> texts;
  for (const auto& finding : result.structured_details) texts.push_back(finding.actual());
  return texts;
}

using Actuals = std::vector<std::string>;

// ---- Fonts and sizes ----------------------------------------------------------------------

TEST(BodyFormat, FontProblemsOfRunsAgainstTheRequiredFont) {
  // An empty expected list means the run passes. An empty rpr gives the run no w:rPr, and an empty
  // style_fonts gives the document no styles at all.
  struct Case {
    std::string text;
    std::string required;
    std::string rpr;
    std::string style_fonts;  // fonts of the default paragraph style
    Actuals expected;
  };
  const std::string tnr = "Times New Roman";
  // Each actual text names only the part that fails. In "BIM—5D" the letters and digits take the
  // ASCII font and the dash the high-ANSI one: Arial meets the requirement, so Calibri is named as
  // wrong and the mixture of the two is reported besides.
  const Case cases[] = {
      {"正文内容BIM", "黑体", fonts("宋体", tnr, tnr), "", {"中文宋体、西文Times New Roman"}},
      {"正文内容BIM", "宋体", fonts("宋体", tnr, tnr), "", {"西文Times New Roman"}},
      {"BIM—5D", "Arial", fonts("Arial", "Arial", "Calibri"), "", {"西文Calibri、西文字体混用Arial/Calibri"}},
      {"正文内容BIM", "黑体", "", "", {"中文未设置、西文字体未设置"}},
      // The names missing on the run come from the paragraph style; "宋体-简" contains "宋体".
      {"正文内容", "宋体", "<w:rFonts w:eastAsia=\"宋体-简\"/>", fonts("", "宋体", "宋体"), {}},
      {"正文内容BIM", "宋体", "", fonts("宋体", "Arial", "Arial"), {"西文Arial"}},
      // A run is judged on the fonts of the scripts it holds: Chinese alone has no western font
      // problem, digits alone no Chinese one.
      {"正文内容", "宋体", fonts("宋体", tnr, tnr), "", {}},
      {"正文内容", "黑体", fonts("宋体", tnr, tnr), "", {"中文宋体"}},
      {"2024", "宋体", fonts("黑体", "宋体", "宋体"), "", {}},
      {"2024", "黑体", fonts("黑体", "宋体", "宋体"), "", {"西文宋体"}},
      // An ASCII name on the run leaves the Chinese text to the style's East Asian font.
      {"正文内容", "宋体", "<w:rFonts w:ascii=\"Times New Roman\"/>", fonts("宋体", "宋体", "宋体"), {}},
      // Curly quotes take the high-ANSI font, or with w:hint="eastAsia" the East Asian one.
      {"“正文”", "宋体", fonts("宋体", tnr, tnr), "", {"西文Times New Roman"}},
      {"“正文”", "宋体", "<w:rFonts w:eastAsia=\"宋体\" w:ascii=\"" + tnr + "\" w:hAnsi=\"" + tnr + "\" w:hint=\"eastAsia\"/>",
       "", {}},
      // A font's English and Chinese names are one font.
      {"正文内容BIM", "宋体", fonts("SimSun", "SimSun", "SimSun"), "", {}},
      {"正文内容", "仿宋_GB2312", fonts("FangSong_GB2312", tnr, tnr), "", {}},
      {"正文内容", "微软雅黑", fonts("Microsoft YaHei", tnr, tnr), "", {}},
      {"正文内容", "宋体", fonts("SimHei", tnr, tnr), "", {"中文SimHei"}},
  };
  for (const auto& c : cases) {
    Document document{.body = para(run(c.text, c.rpr))};
    // The style is marked as default, so the paragraph inherits from it without a w:pStyle.
    if (!c.style_fonts.empty())
      document.styles = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                        "<w:rPr>" + c.style_fonts + "</w:rPr></w:style>";
    const auto result = one_result(document, {{"body_font_enabled", true}, {"body_font", c.required}});
    EXPECT_EQ(actuals(result), c.expected) << c.text << " " << c.required << " " << c.rpr;
    EXPECT_EQ(result.requirement, c.required);
    // Counts the run whether it passes or fails, so a case with no findings still proves that the
    // run was looked at.
    EXPECT_EQ(result.checked_count, 1) << c.text;
    for (const auto& finding : result.structured_details) {
      EXPECT_FALSE(finding.anchor().xml_path().empty());
      // Paragraph indexes start at 1.
      EXPECT_EQ(finding.anchor().paragraph_index(), 1);
      EXPECT_EQ(finding.excerpt(), c.text);
    }
  }
}

// The run itself meets both rules: Song font, and 24 half-points are 12 points, 小四. The list level
// fails both with 黑体 and 32 half-points, 16 points or 三号, so any finding must come from the label.
TEST(BodyFormat, ListLevelFontAndSizeAreOneMoreUnitWithTheLabelAsExcerpt) {
  const Document document{
      .body = para(run("施工方案", fonts("宋体", "宋体", "宋体") + "<w:sz w:val=\"24\"/>"),
                   "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"),
      .numbering = "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                   "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1、\"/><w:rPr>" +
                   fonts("黑体", "黑体", "黑体") +
                   "<w:sz w:val=\"32\"/></w:rPr></w:lvl></w:abstractNum>"
                   "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>",
  };
  const auto results = body_results(document, {{"body_font_enabled", true},
                                               {"body_font", "宋体"},
                                               {"body_size_enabled", true},
                                               {"body_size_pt", "小四"}});
  // ASSERT stops the test here, because the loop below indexes two results.
  ASSERT_EQ(results.size(), 2u);
  const Actuals expected[] = {{"中文黑体、西文黑体"}, {"三号"}};
  for (int i = 0; i < 2; ++i) {
    const auto& result = results[i];
    // Two units are the one run and the one list label.
    EXPECT_EQ(result.checked_count, 2) << result.item;
    EXPECT_EQ(actuals(result), expected[i]);
    ASSERT_EQ(result.structured_details.size(), 1u);
    const auto& finding = result.structured_details.front();
    // The label is generated from the numbering definition and stands in no run, so its finding
    // has no XML path.
    EXPECT_TRUE(finding.anchor().xml_path().empty());
    // rfind with position 0 is a prefix test. The level starts at 1 in decimal with the pattern
    // "%1、", so the excerpt must begin with "1、".
    EXPECT_EQ(finding.excerpt().rfind("1、", 0), 0u) << finding.excerpt();
  }
}

TEST(BodyFormat, RunSizesAgainstXiaoSi) {
  // A bare w:sz counts half-points, while a value with the suffix pt is read as points. Against 12
  // points, 12.5 passes and 12.7 fails, which fits match_pt accepting 12.6 further down. A size
  // without a name, such as 11, is shown in points.
  const std::string body = para(run("甲", "<w:sz w:val=\"25\"/>")) +       // 12.5 points: passes
                           para(run("乙", "<w:sz w:val=\"12.7pt\"/>")) +    // 12.7 points
                           para(run("丙", "<w:sz w:val=\"22\"/>")) +         // 11 points: 五号 is 10.5
                           para(run("丁"));                                   // no size anywhere
  const auto result = one_result({.body = body}, {{"body_size_enabled", true}, {"body_size_pt", "小四"}});
  EXPECT_EQ(result.requirement, "小四");
  EXPECT_EQ(result.checked_count, 4);
  // The run without a size is counted and reported as not set; it does not pass silently.
  EXPECT_EQ(actuals(result), (Actuals{"12.7磅", "11磅", "未设置"}));
}

// ---- Line spacing -------------------------------------------------------------------------

TEST(BodyFormat, LineSpacingAgainstPointAndMultipleModes) {
  // Mode and value are the rule's settings as texts, and the spacing string is the paragraph's
  // side. The expected text describes what the paragraph has, in the unit of its own rule and not
  // of the required mode.
  struct Case {
    std::string mode;
    std::string value;
    std::string spacing;        // attributes of the paragraph's w:spacing
    std::string expected;       // empty: passes
  };
  // With exact and atLeast, w:line counts twentieths of a point: 570 is 28.5 and passes against
  // 28, 578 is 28.9 and fails. With auto, or no rule stated, it counts 240ths of a line: 370 is
  // 1.54 and passes against 1.5, 374 is 1.56 and fails. The kind of rule must match too, so
  // atLeast 560 fails a fixed 28 although the value is equal.
  const Case cases[] = {
      {"固定（磅）", "28", R"(w:line="570" w:lineRule="exact")", ""},
      {"固定（磅）", "28", R"(w:line="578" w:lineRule="exact")", "固定值28.9磅"},
      {"固定（磅）", "28", R"(w:line="560" w:lineRule="atLeast")", "最小值28磅"},
      {"固定（磅）", "28", R"(w:line="360" w:lineRule="auto")", "1.5倍行距"},
      {"最小（磅）", "28", R"(w:line="560" w:lineRule="exact")", "固定值28磅"},
      {"倍", "1.5", R"(w:line="370")", ""},                 // 1.54
      {"倍", "1.5", R"(w:line="374" w:lineRule="auto")", "1.56倍行距"},
      {"倍", "1.5", R"(w:line="240" w:lineRule="auto")", "单倍行距"},
      {"倍", "1.5", R"(w:line="400" w:lineRule="exact")", "固定值20磅"},
      {"倍", "1.5", "", "未设置"},
  };
  for (const auto& c : cases) {
    // Without attributes no w:spacing is written, which is the case reported as not set.
    const std::string ppr = c.spacing.empty() ? "" : "<w:spacing " + c.spacing + "/>";
    const auto result = one_result({.body = para(run("正文"), ppr)}, {{"body_line_spacing_enabled", true},
                                                                      {"body_line_spacing_mode", c.mode},
                                                                      {"body_line_spacing_pt", c.value}});
    EXPECT_EQ(result.checked_count, 1);
    EXPECT_EQ(actuals(result), c.expected.empty() ? Actuals{} : Actuals{c.expected}) << c.mode << " " << c.spacing;
  }
}

TEST(BodyFormat, LineSpacingRuleAndValueComeFromTheStyleChainThenTheDocumentDefaults) {
  // Base states line and lineRule but no w:after, so the styled paragraph takes the first two from
  // the chain and the space after from the defaults. This shows that inheritance works attribute
  // by attribute and not by whole w:spacing elements.
  const std::string styles =
      "<w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"360\" w:lineRule=\"auto\"/>"
      "<w:jc w:val=\"center\"/></w:pPr></w:pPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:name w:val=\"Base\"/>"
      "<w:pPr><w:spacing w:line=\"560\" w:lineRule=\"exact\"/><w:jc w:val=\"both\"/></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Body\"><w:name w:val=\"Body\"/><w:basedOn w:val=\"Base\"/></w:style>";
  // The first paragraph reaches Base through Body and gets exact 560, 28 points, and justified
  // text, so it passes. The second names no style and no default style exists, so it falls to the
  // document defaults: 360/240 gives 1.5 lines, and centred.
  const std::string body = para(run("样式"), "<w:pStyle w:val=\"Body\"/>") + para(run("默认"));
  const Document document{.body = body, .styles = styles};
  const auto results = body_results(document, {{"body_line_spacing_enabled", true},
                                               {"body_line_spacing_mode", "固定（磅）"},
                                               {"body_line_spacing_pt", "28"},
                                               {"body_alignment_enabled", true},
                                               {"body_alignment", "两端对齐"},
                                               {"body_paragraph_after_enabled", true},
                                               {"body_paragraph_after_pt", "6"}});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].requirement, "固定值28磅");
  EXPECT_EQ(actuals(results[0]), (Actuals{"1.5倍行距"}));
  // The finding must belong to the second paragraph, the one without a style.
  EXPECT_EQ(results[0].structured_details.front().anchor().paragraph_index(), 2);
  EXPECT_EQ(actuals(results[1]), (Actuals{"居中"}));
  // Both paragraphs inherit 6 points after from the defaults.
  EXPECT_EQ(actuals(results[2]), Actuals{});
}

// ---- Forbidden run properties -------------------------------------------------------------

TEST(BodyFormat, ForbiddenRunPropertiesCountEveryRunAndIgnoreUndeterminedValues) {
  const std::string styles = "<w:style w:type=\"paragraph\" w:styleId=\"Strong\"><w:name w:val=\"Strong\"/>"
                             "<w:rPr><w:b/></w:rPr></w:style>";
  // Four runs in three paragraphs: bold from the style, nothing stated anywhere, italic with
  // highlight, and the remaining four properties. The second run is the undetermined one, which is
  // counted but must not be reported.
  const std::string body = para(run("样式加粗"), "<w:pStyle w:val=\"Strong\"/>") +
                           para(run("未定") + run("倾斜", "<w:i/><w:highlight w:val=\"yellow\"/>")) +
                           para(run("删除", "<w:strike/><w:u w:val=\"single\"/><w:em w:val=\"dot\"/><w:shd w:fill=\"FF0000\"/>"));
  const auto results = body_results({.body = body, .styles = styles},
                                    {{"body_bold_forbidden", true},
                                     {"body_italic_forbidden", true},
                                     {"body_underline_forbidden", true},
                                     {"body_strike_forbidden", true},
                                     {"body_highlight_forbidden", true},
                                     {"body_shading_forbidden", true},
                                     {"body_emphasis_forbidden", true}});
  ASSERT_EQ(results.size(), 7u);
  // The pairs stand in the order in which the checker reports its rules. The strings on the right
  // are the excerpts of the offending runs, which here are the full run texts.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"加粗", {"样式加粗"}}, {"倾斜", {"倾斜"}},     {"下划线", {"删除"}}, {"删除线", {"删除"}},
      {"突出显示", {"倾斜"}}, {"底纹", {"删除"}}, {"着重号", {"删除"}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& result = results[i];
    EXPECT_EQ(result.item, expected[i].first);
    EXPECT_EQ(result.requirement, "不允许");
    // The count is the same for every rule, because a run is examined whether or not it states the
    // property.
    EXPECT_EQ(result.checked_count, 4) << result.item;
    std::vector<std::string> excerpts;
    for (const auto& finding : result.structured_details) {
      EXPECT_EQ(finding.actual(), "有");
      EXPECT_FALSE(finding.anchor().xml_path().empty());
      excerpts.push_back(finding.excerpt());
    }
    EXPECT_EQ(excerpts, expected[i].second) << result.item;
  }
}

// ---- Character spacing, scale and position ------------------------------------------------

TEST(BodyFormat, CharacterSpacingScaleAndPositionReadTheRunsOwnProperties) {
  // The default style scales text to 50 percent. No finding may mention it, which proves that the
  // scale is read from the run and not inherited.
  const std::string styles = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                             "<w:name w:val=\"Normal\"/><w:rPr><w:w w:val=\"50\"/></w:rPr></w:style>";
  // Spacing 20 differs from the required 0 and is reported as non-standard, without a figure.
  // Position 6 raises the text and -4 lowers it. The scale "abc" cannot be read and gives no
  // finding, so it passes as 100 percent.
  const std::string body = para(run("标准")) +
                           para(run("变化", "<w:spacing w:val=\"20\"/><w:w w:val=\"90\"/><w:position w:val=\"6\"/>")) +
                           para(run("下沉", "<w:position w:val=\"-4\"/><w:w w:val=\"abc\"/>"));
  const auto results = body_results({.body = body, .styles = styles},
                                    {{"body_character_spacing_enabled", true},
                                     {"body_character_spacing_pt", "0"},
                                     {"body_character_scale_enabled", true},
                                     {"body_character_scale_percent", "100"},
                                     {"body_character_position_enabled", true},
                                     {"body_character_position_pt", "0"}});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(actuals(results[0]), (Actuals{"非标准"}));
  EXPECT_EQ(actuals(results[1]), (Actuals{"90%"}));
  EXPECT_EQ(results[1].requirement, "100%");
  EXPECT_EQ(actuals(results[2]), (Actuals{"上移", "下移"}));
  for (const auto& result : results) EXPECT_EQ(result.checked_count, 3);
}

// A rule value that is no number must not switch the rule off. The requirement text asks for a
// valid number, and each run fails although its actual scale is the normal 100 percent.
TEST(BodyFormat, UnreadableCharacterRuleValueFailsEveryRun) {
  const auto result = one_result({.body = para(run("甲")) + para(run("乙"))},
                                 {{"body_character_scale_enabled", true}, {"body_character_scale_percent", "很多"}});
  EXPECT_EQ(result.requirement, "有效数值");
  EXPECT_EQ(actuals(result), (Actuals{"100%", "100%"}));
}

// ---- Alignment, first-line indent, paragraph spacing --------------------------------------

TEST(BodyFormat, AlignmentWithNothingStatedIsLeft) {
  // The three paragraphs separate the cases: no w:jc counts as left aligned, "both" meets the
  // rule, and an unknown value is reported as not set instead of as left.
  const std::string body = para(run("无")) + para(run("两端"), "<w:jc w:val=\"both\"/>") +
                           para(run("怪"), "<w:jc w:val=\"weird\"/>");
  const auto result = one_result({.body = body}, {{"body_alignment_enabled", true}, {"body_alignment", "两端对齐"}});
  EXPECT_EQ(result.checked_count, 3);
  EXPECT_EQ(actuals(result), (Actuals{"左对齐", "未设置"}));
  EXPECT_TRUE(result.structured_details.front().anchor().xml_path().empty());
}

// An empty expected text means the indent passes. The unit may be empty, in which case the rule
// reads its value in characters.
TEST(BodyFormat, FirstLineIndentInCharactersAndCentimetres) {
  struct Case {
    std::string value;
    std::string unit;
    std::string ind;  // attributes of w:ind
    std::string expected;
  };
  // w:firstLine counts twentieths of a point: 360 is 18 points, at 12 points a character 1.5.
  // w:firstLineChars counts hundredths and wins over w:firstLine: 180 gives 1.8 and fails although
  // 480 alone would pass. A hanging indent is negative. In centimetres 440 is 22 points and passes
  // here, while measurement_matches rejects 22 points against 0.74 cm in its own test, so the two
  // tolerances must not be taken for one.
  const Case cases[] = {
      {"2", "字符", R"(w:firstLineChars="200")", ""},
      {"2", "字符", R"(w:firstLine="480")", ""},
      {"2", "字符", R"(w:firstLine="400")", ""},  // 20 points, within 4.2 of 24
      {"2", "字符", R"(w:firstLine="360")", "1.5字符"},
      {"2", "字符", R"(w:firstLineChars="180" w:firstLine="480")", "1.8字符"},
      {"2", "", R"(w:hanging="240")", "-1字符"},
      {"0.74", "cm", R"(w:firstLine="440")", ""},
      {"0.74", "cm", R"(w:firstLine="460")", "0.811389cm"},
  };
  for (const auto& c : cases) {
    // body_size_pt is given without switching on the size rule. It supplies the width of a
    // character, because the run states no size.
    const auto result = one_result({.body = para(run("正文"), "<w:ind " + c.ind + "/>")},
                                   {{"body_first_indent_enabled", true},
                                    {"body_first_indent_chars", c.value},
                                    {"body_first_indent_unit", c.unit},
                                    {"body_size_pt", "12"}});
    EXPECT_EQ(actuals(result), c.expected.empty() ? Actuals{} : Actuals{c.expected}) << c.ind << " " << c.unit;
    EXPECT_EQ(result.requirement, c.value + (c.unit.empty() ? "字符" : c.unit));
  }
}

TEST(BodyFormat, ListLevelIndentAddsToTheParagraphs) {
  // The level and the paragraph each state 420 twentieths, 21 points. The sum is expected, so the
  // paragraph's own indent does not replace the level's as it would under plain inheritance.
  const Document document{
      .body = para(run("条目"), "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"
                                "<w:ind w:firstLine=\"420\"/>"),
      .numbering = "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                   "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1、\"/><w:pPr><w:ind w:firstLine=\"420\"/>"
                   "</w:pPr></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>",
  };
  // 42 points at 14 points a character.
  const auto result = one_result(document, {{"body_first_indent_enabled", true},
                                            {"body_first_indent_chars", "2"},
                                            {"body_first_indent_unit", "字符"}});
  EXPECT_EQ(actuals(result), (Actuals{"3字符"}));
}

TEST(BodyFormat, SpaceBeforeAndAfterInLinesAndPoints) {
  // w:afterLines counts hundredths of a line, so 50 is the required 0.5 and passes. The second
  // paragraph states its space after in points only, and the rule in lines reports that as 0 lines
  // without converting it. Its 240 twentieths before are 12 points against a required 0.
  const std::string body = para(run("行"), R"(<w:spacing w:afterLines="50" w:after="120"/>)") +
                           para(run("磅"), R"(<w:spacing w:after="120" w:before="240"/>)");
  // The rules name the space after first, yet the result for the space before comes first: the
  // order belongs to the checker, not to the rule set.
  const auto results = body_results({.body = body}, {{"body_paragraph_after_enabled", true},
                                                     {"body_paragraph_after_pt", "0.5"},
                                                     {"body_paragraph_after_unit", "行"},
                                                     {"body_paragraph_before_enabled", true},
                                                     {"body_paragraph_before_pt", "0"},
                                                     {"body_paragraph_before_unit", "磅"}});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].item, "段前间距");
  EXPECT_EQ(actuals(results[0]), (Actuals{"12磅"}));
  EXPECT_EQ(results[1].requirement, "0.5行");
  EXPECT_EQ(actuals(results[1]), (Actuals{"0行"}));
}

// ---- Documents without body paragraphs ----------------------------------------------------

TEST(BodyFormat, NoBodyParagraphsMeansNothingChecked) {
  // Four kinds of content that yield no body paragraph: an empty paragraph, blanks alone, a tab
  // alone, and text inside a table.
  const std::string body = "<w:p/>" + para(run("   ")) + para("<w:r><w:tab/></w:r>") +
                           "<w:tbl><w:tr><w:tc>" + para(run("表格内文字")) + "</w:tc></w:tr></w:tbl>";
  const auto results = body_results({.body = body}, {{"body_alignment_enabled", true},
                                                     {"body_alignment", "两端对齐"},
                                                     {"body_bold_forbidden", true},
                                                     {"body_font_enabled", true},
                                                     {"body_font", "宋体"}});
  // Each enabled rule still gives a result, with a count of 0 and a status of its own, so a
  // document without body text is not mistaken for one that passed.
  ASSERT_EQ(results.size(), 3u);
  for (const auto& result : results) {
    EXPECT_EQ(result.checked_count, 0) << result.item;
    EXPECT_EQ(result.status, "未检查/未识别") << result.item;
    EXPECT_EQ(result.category, "正文格式");
  }
}

// ---- Cancellation and real documents ------------------------------------------------------

TEST(BodyFormat, CancellationDuringTheRunPropertyRulesEndsThePhase) {
  DocxBuilder builder;
  builder.body(para(run("甲") + run("乙")) + para(run("丙")));
  TempDir dir;
  int polls = 0;
  OpenChecker checker(builder.write(dir / "doc.docx").string(), {{"body_bold_forbidden", true}},
                      {.cancel_callback = [&] {
                        // The first two polls pass and the third throws, so the phase has begun
                        // before it is stopped. The phase must poll at least three times on this
                        // document for the test to hold.
                        if (++polls > 2) throw CheckCancelled();
                      }});
  EXPECT_THROW(checker.check_body_format(), CheckCancelled);
  // The exception leaves no partial result behind, not even for the runs already examined.
  EXPECT_TRUE(checker.results.empty());
}

// Switches on seventeen rules, one for each name in the items list of the corpus test; a rule
// added here needs its name there, at the position where the checker reports it. The units are
// left out, so the checker's defaults apply.
json::Value every_body_rule() {
  return {{"body_font_enabled", true},
          {"body_font", "宋体"},
          {"body_size_enabled", true},
          {"body_size_pt", "小四"},
          {"body_line_spacing_enabled", true},
          {"body_line_spacing_mode", "固定（磅）"},
          {"body_line_spacing_pt", "28"},
          {"body_bold_forbidden", true},
          {"body_italic_forbidden", true},
          {"body_underline_forbidden", true},
          {"body_strike_forbidden", true},
          {"body_character_spacing_enabled", true},
          {"body_character_spacing_pt", "0"},
          {"body_character_scale_enabled", true},
          {"body_character_scale_percent", "100"},
          {"body_character_position_enabled", true},
          {"body_character_position_pt", "0"},
          {"body_alignment_enabled", true},
          {"body_alignment", "两端对齐"},
          {"body_first_indent_enabled", true},
          {"body_first_indent_chars", "2"},
          {"body_paragraph_before_enabled", true},
          {"body_paragraph_before_pt", "0"},
          {"body_paragraph_after_enabled", true},
          {"body_paragraph_after_pt", "0"},
          {"body_highlight_forbidden", true},
          {"body_shading_forbidden", true},
          {"body_emphasis_forbidden", true}};
}

// Documents written by other programs: every rule gives its result, in order, and every finding
// points at a body paragraph.
TEST(BodyFormatCorpus, RealDocumentsGiveOneResultPerRuleOnBodyParagraphs) {
  const std::vector<std::string> items = {"字体",     "字号",     "行距",     "加粗",     "倾斜",   "下划线",
                                          "删除线",   "字符间距", "字符缩放", "字符位置", "对齐方式", "首行缩进",
                                          "段前间距", "段后间距", "突出显示", "底纹",     "着重号"};
  for (const auto& file : testing::corpus_files()) {
    std::unique_ptr<OpenChecker> checker;
    // Only opening the file is allowed to fail. The phase itself runs outside the try block, so an
    // exception from it fails the test.
    try {
      checker = std::make_unique<OpenChecker>(file.string(), every_body_rule());
    } catch (const std::exception&) {
      continue;  // refused by the package gate or not openable
    }
    checker->check_body_format();
    // Taken from the checker's own numbering, so the findings are compared with the same indexes
    // the phase works on.
    std::set<long long> body_indexes;
    for (const auto& numbered : checker->body_paragraphs()) body_indexes.insert(numbered.index);
    // A wrong count ends the whole test, the remaining files included, because the loop below
    // indexes the results by position.
    ASSERT_EQ(checker->results.size(), items.size()) << file;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto& result = checker->results[i];
      EXPECT_EQ(result.item, items[i]) << file;
      for (const auto& finding : result.structured_details) {
        // A finding without an index becomes 0, which lies outside a numbering that starts at 1,
        // so it fails as well.
        EXPECT_TRUE(body_indexes.contains(finding.anchor().paragraph_index().value_or(0))) << file << " " << items[i];
        EXPECT_FALSE(finding.actual().empty()) << file << " " << items[i];
      }
    }
    // Result 2 is line spacing, a rule judged once per paragraph. Its count must therefore equal
    // the number of body paragraphs, where the run rules count runs.
    EXPECT_EQ(checker->results[2].checked_count, static_cast<long long>(body_indexes.size())) << file;
  }
}

// ---- Shared comparison functions ----------------------------------------------------------

TEST(FormatComparisons, MeasurementMatchesKeepsUndecidedApart) {
  // An absent expected value stands for a rule value that cannot be read. size is the points per
  // character, chars an indent already stated in characters. An absent matches means that no
  // decision is possible, which callers must keep apart from false.
  struct Case {
    double actual_pt;
    std::optional<double> expected;
    std::string unit;
    std::optional<double> size;
    std::optional<double> chars;
    std::optional<bool> matches;
    std::string actual_text;
  };
  // A stated character count wins over the points: 1.9 passes against 2 even with 0 points, 1.8
  // fails. With neither count nor size the conversion is impossible and the answer stays open,
  // except for a required 0, which needs no character width. An unreadable requirement in
  // centimetres is false, not undecided, and an unknown unit such as mm is undecided.
  const Case cases[] = {
      {21.0, 0.74, "cm", std::nullopt, std::nullopt, true, "0.740833cm"},
      {22.0, 0.74, "cm", std::nullopt, std::nullopt, false, "0.776111cm"},  // 0.8 points at most
      {24.0, std::nullopt, "cm", std::nullopt, std::nullopt, false, "0.846667cm"},
      {20.0, 2.0, "字符", 10.5, std::nullopt, true, "1.90476字符"},   // within max(1.2, 2.1) of 21
      {18.0, 2.0, "字符", 10.5, std::nullopt, false, "1.71429字符"},
      {0.0, 2.0, "字符", 12.0, 1.9, true, "1.9字符"},
      {24.0, 2.0, "字符", std::nullopt, 1.8, false, "1.8字符"},
      {24.0, 2.0, "字符", std::nullopt, std::nullopt, std::nullopt, "字符单位无法换算"},
      {0.05, 0.0, "字符", std::nullopt, std::nullopt, true, "字符单位无法换算"},
      {10.0, 1.0, "mm", std::nullopt, std::nullopt, std::nullopt, "字符单位无法换算"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(measurement_matches(c.actual_pt, c.expected, c.unit, c.size, c.chars), c.matches)
        << c.actual_pt << c.unit;
    EXPECT_EQ(measurement_actual(c.actual_pt, c.unit, c.size, c.chars), c.actual_text) << c.actual_pt << c.unit;
  }
  EXPECT_EQ(measurement_requirement(0.74, "cm"), "0.74cm");
  EXPECT_EQ(measurement_requirement(std::nullopt, "cm"), "有效数值");
}

TEST(FormatComparisons, TextsOfSizesAndLineSpacing) {
  // A size with a Chinese name is shown by that name, others in points. For line spacing, an empty
  // mode means a fixed value, blanks around the mode are ignored, and the bare unit 磅 gives no
  // prefix.
  EXPECT_EQ(font_size_actual_label(12.0), "小四");
  EXPECT_EQ(font_size_actual_label(10.75), "10.75磅");
  EXPECT_EQ(font_size_actual_label(std::nullopt), "未设置");
  EXPECT_EQ(line_spacing_requirement(28.0, ""), "固定值28磅");
  EXPECT_EQ(line_spacing_requirement(20.0, " 最小（磅） "), "最小值20磅");
  EXPECT_EQ(line_spacing_requirement(20.0, "磅"), "20磅");
  EXPECT_EQ(line_spacing_requirement(std::nullopt, "倍"), "有效倍数");
  EXPECT_EQ(line_spacing_requirement(std::nullopt, "固定值"), "有效磅值");
  EXPECT_EQ(multiple_line_spacing_actual(1.0), "单倍行距");
  EXPECT_EQ(multiple_line_spacing_actual(std::nullopt), "未设置");
  // Points without a line rule are described as a fixed value.
  EXPECT_EQ(point_line_spacing_actual(30.0, std::nullopt), "固定值30磅");
  // Part of a name is enough and case does not matter, so "times" finds Times New Roman. An
  // unresolved theme reference or an empty name matches nothing.
  EXPECT_TRUE(match_font("Times New Roman", "times"));
  EXPECT_FALSE(match_font("THEME:minorEastAsia", "宋体"));
  EXPECT_FALSE(match_font("", "宋体"));
  // Two absent values agree, while an absent actual value against a required size does not.
  EXPECT_TRUE(match_pt(std::nullopt, std::nullopt));
  EXPECT_FALSE(match_pt(std::nullopt, 12.0));
  EXPECT_TRUE(match_pt(12.6, 12.0));
}

TEST(FormatComparisons, ListLevelIndentsAndSizes) {
  LevelSpec spec;
  EXPECT_FALSE(numbering_has_indent(&spec));
  EXPECT_FALSE(numbering_has_indent(nullptr));
  // A negative value is still a stated indent: the test is whether a field is set, not whether it
  // is positive.
  spec.hanging_indent_chars = -1.6;
  EXPECT_TRUE(numbering_has_indent(&spec));
  EXPECT_EQ(numbering_size(nullptr), std::nullopt);
  EXPECT_EQ(numbering_font_problem(&spec, "宋体"), "");  // names no font
  // The East Asian name meets the requirement and the absent high-ANSI name is no fault, so only
  // Arial is reported. With an empty requirement there is nothing to compare and the answer is
  // empty.
  spec.font_names = word_utils::FontNames{.east_asia = "宋体", .ascii = "Arial", .h_ansi = std::nullopt};
  EXPECT_EQ(numbering_font_problem(&spec, "宋体"), "西文字体实际Arial");
  EXPECT_EQ(numbering_font_problem(&spec, ""), "");
  // The level's fonts format its label: an unnamed slot is the paragraph's, a bullet's glyph font
  // is no text font.
  spec.font_names = word_utils::FontNames{.east_asia = std::nullopt, .ascii = "宋体", .h_ansi = "宋体"};
  EXPECT_EQ(numbering_font_problem(&spec, "宋体"), "");
  spec.font_names = word_utils::FontNames{.east_asia = std::nullopt, .ascii = "Symbol", .h_ansi = "Symbol"};
  spec.fmt = "bullet";
  EXPECT_EQ(numbering_font_problem(&spec, "宋体"), "");
}

}  // namespace
}  // namespace tessaly::word_checker
