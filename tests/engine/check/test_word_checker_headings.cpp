// The heading format and numbering continuity phases, and the body serial styles, over small
// packages built here.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/check/word_checker.h"
#include "support/check_results.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using models::CheckResult;
using testing::DocxBuilder;
using testing::result_of;
using testing::rule_keys;
using testing::TempDir;

// The using-declarations make the two phases and the inherited constructors callable from a test,
// so one phase can run without the rest of the check. A phase adds what it finds to the checker's
// results, which the tests read afterwards.
class PhaseChecker : public DuroZozWordChecker {
 public:
  using DuroZozWordChecker::check_headings;
  using DuroZozWordChecker::check_numbering_continuity;
  using DuroZozWordChecker::DuroZozWordChecker;
};

// ---- Fixture pieces -----------------------------------------------------------------------

std::string r(const std::string& text, const std::string& rpr = "") {
  // The text and the run properties go into the XML as they are, so a fixture text must not hold a
  // bare & or <. xml:space keeps leading and trailing blanks, which XML readers of Word files may
  // otherwise drop. Without properties no w:rPr is written at all, so the run takes its formatting
  // from styles and defaults.
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}

// Takes runs that are already XML, so several differently formatted runs, or field characters, can
// share one paragraph. Plain text has to go through r or text_p first.
std::string p(const std::string& runs, const std::string& ppr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
}

// A paragraph of one run.
std::string text_p(const std::string& text, const std::string& ppr = "") { return p(r(text), ppr); }

// The ascii and hAnsi fonts are set to the same name, so a Latin letter has one font whichever of
// the two slots it is read from, and a finding about western text has one possible name.
std::string fonts(const std::string& east_asia, const std::string& western) {
  return "<w:rFonts w:eastAsia=\"" + east_asia + "\" w:ascii=\"" + western + "\" w:hAnsi=\"" + western + "\"/>";
}

// The attribute counts from 0: outline(0) makes a level-1 heading and outline(2) a level-3 one.
std::string outline(int value) { return "<w:outlineLvl w:val=\"" + std::to_string(value) + "\"/>"; }

// A heading of the level (its own outline level) with one run.
std::string heading(int level, const std::string& text, const std::string& ppr = "") {
  // The level here counts from 1, so heading(2, ...) writes the value 1. Further paragraph
  // properties follow the outline level within the same w:pPr.
  return text_p(text, outline(level - 1) + ppr);
}

// The list level counts from 0. The num_id must be 1 to reach the list that numbering defines; the
// tests pass 7 on purpose to refer to a list instance that does not exist.
std::string num_pr(int num_id, int ilvl) {
  return "<w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" + std::to_string(num_id) +
         "\"/></w:numPr>";
}

// One abstract list of the given levels (inner XML of each w:lvl after its text) and instance 1.
std::string numbering(const std::vector<std::string>& levels) {
  // The abstract list has to stand before the w:num that points at it, as the schema orders them,
  // and the id 0 ties the two together. Paragraphs refer to the instance, number 1, and not to the
  // abstract list.
  std::string inner = "<w:abstractNum w:abstractNumId=\"0\">";
  for (const auto& level : levels) inner += level;
  inner += "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:numbering ") +
         testing::OOXML_NAMESPACES + ">" + inner + "</w:numbering>";
}

// In the label text, %1 stands for the counter of list level 0 and %2 for that of level 1, so
// "%1、" with chineseCounting gives 一、 for the first item. The extra XML comes last because
// paragraph and run properties of the label follow w:lvlText; a paragraph-property block must
// stand before a run-property block in it.
std::string lvl(int ilvl, const std::string& fmt, const std::string& text, const std::string& extra = "") {
  return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + fmt +
         "\"/><w:lvlText w:val=\"" + text + "\"/>" + extra + "</w:lvl>";
}

// The parts a test may vary. An empty numbering or styles string means that run_phases does not
// hand that part to the builder, so a test of direct formatting needs to name the body alone.
struct Document {
  std::string body;
  std::string numbering{};
  std::string styles{};
};

// Writes the package, opens it and runs both phases on the same checker, headings first. Tests
// that compare the whole list of rule keys depend on that order. The results are returned by value
// since the checker and the temporary directory end with this function; the checker is declared
// after the directory and so is destroyed before it.
std::vector<CheckResult> run_phases(const Document& document, const json::Value& rules) {
  DocxBuilder builder;
  if (!document.styles.empty()) builder.styles(document.styles);
  if (!document.numbering.empty()) builder.related("rIdNum", "numbering", "word/numbering.xml", document.numbering);
  builder.body(document.body);
  TempDir dir;
  PhaseChecker checker(builder.write(dir / "doc.docx").string(), rules);
  checker.check_headings();
  checker.check_numbering_continuity();
  return checker.results.items();
}

// Returns the first result with the key, as a reference into the caller's vector, which therefore
// has to outlive it. A missing key records a failure but does not stop the test, and the static
// empty result gives the reference something to refer to.
const CheckResult& must(const std::vector<CheckResult>& results, const std::string& key) {
  for (const auto& result : results)
    if (result.rule_key == key) return result;
  static const CheckResult none{};
  ADD_FAILURE() << "no result " << key;
  return none;
}

// Keeps the order of the findings, so a comparison with a list of texts checks their order and
// number as well as their wording.
std::vector<std::string> actuals(const CheckResult& result) {
  std::vector<std::string> texts;
  for (const auto& finding : result.structured_details) texts.push_back(finding.actual());
  return texts;
}

// The texts the findings quote, in the same order as actuals, so that position i in both lists
// belongs to one finding.
std::vector<std::string> excerpts(const CheckResult& result) {
  std::vector<std::string> texts;
  for (const auto& finding : result.structured_details) texts.push_back(finding.excerpt());
  return texts;
}

using Texts = std::vector<std::string>;

// ---- Body serial styles -----------------------------------------------------------------

TEST(BodySerialStyles, TheFirstStyleThatOpensTheTextWithItsSerial) {
  struct Case {
    std::string text;
    std::optional<BodySerialMatch> match;
  };
  // Each expected match names the style and the exact serial, closing mark included but leading
  // blanks left out: "  2、概述" gives 「2、」. A letter alone counts when white space follows, so 「d 项」
  // matches while 「ab 项」 does not. The circled numbers end at ⑳; ㉑ lies in a different Unicode
  // block and is no match.
  const std::vector<Case> cases = {
      {"（12）措施", BodySerialMatch{"full_parentheses", "（12）"}},
      {"（٣）措施", BodySerialMatch{"full_parentheses", "（٣）"}},  // any decimal digit
      {"(3)说明", BodySerialMatch{"ascii_parentheses", "(3)"}},
      {"  2、概述", BodySerialMatch{"digit_zh_comma", "2、"}},
      {"3. 安排", BodySerialMatch{"digit_dot", "3."}},
      {"3.5米", std::nullopt},  // no white space after the full stop
      {"4）步骤", BodySerialMatch{"digit_full_paren", "4）"}},
      {"5)步骤", BodySerialMatch{"digit_ascii_paren", "5)"}},
      {"b、方案", BodySerialMatch{"letter_zh", "b、"}},
      {"C.方案", BodySerialMatch{"letter_dot", "C."}},
      {"d 项", BodySerialMatch{"letter_alone", "d"}},
      {"ab 项", std::nullopt},
      {"⑳末项", BodySerialMatch{"circled", "⑳"}},
      {"㉑", std::nullopt},
      {"普通正文", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing the optionals covers both outcomes in one line: an empty one must be matched by an
  // empty one, and a present one must agree in style and serial.
  for (const auto& c : cases) EXPECT_EQ(body_serial_match(c.text), c.match) << c.text;
}

TEST(BodySerialStyles, AllowedTextsNameStylesAndEachStyleHasASample) {
  struct Case {
    std::string allowed;
    std::set<std::string> styles;
  };
  // A sample has to stand by itself to name a style. 「1.1」 and 「11.」 do not name digit_dot, and
  // the a within "data" does not name letter_alone. In the long list 、 follows each a that has no
  // full stop, so those read as 「a、」 and give letter_zh without letter_alone, while the ； in
  // 「A；a.」 leaves the A alone.
  const std::vector<Case> cases = {
      {"（1）", {"full_parentheses"}},  // 「1）」 after an opening parenthesis is not digit_full_paren
      {"(1)", {"ascii_parentheses"}},
      {"1、", {"digit_zh_comma"}},
      {"1.", {"digit_dot"}},
      {"1.1", {}},
      {"11.", {}},
      {"1） 1)", {"digit_full_paren", "digit_ascii_paren"}},
      {"a、", {"letter_zh"}},
      {"A.", {"letter_dot"}},
      {"a", {"letter_alone"}},
      {"A；a.", {"letter_alone", "letter_dot"}},
      {"data", {}},
      {"圈", {"circled"}},
      {"③", {"circled"}},
      {"（1）、(1)、1）、1)、a、a.、a、①",
       {"full_parentheses", "ascii_parentheses", "digit_full_paren", "digit_ascii_paren", "letter_zh", "letter_dot",
        "circled"}},
      {"随意", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_serial_styles(c.allowed), c.styles) << c.allowed;

  // The last two entries are style names the function does not know, among them the empty name;
  // they give an empty sample instead of an error.
  const std::vector<std::pair<std::string, std::string>> samples = {
      {"full_parentheses", "（1）"}, {"ascii_parentheses", "(1)"}, {"digit_zh_comma", "1、"},
      {"digit_dot", "1."},          {"digit_full_paren", "1）"},  {"digit_ascii_paren", "1)"},
      {"letter_zh", "a、"},          {"letter_dot", "a."},         {"letter_alone", "a"},
      {"circled", "①"},             {"roman", ""},                {"", ""},
  };
  for (const auto& [style, sample] : samples) EXPECT_EQ(body_serial_sample(style), sample) << style;
  // Every style's own sample names it in an allowed text.
  for (const auto& [style, sample] : samples) {
    // An empty sample cannot name a style in an allowed text, so the unknown names are left out of
    // the round trip.
    if (sample.empty()) continue;
    EXPECT_TRUE(allowed_serial_styles(sample).contains(style)) << style;
  }
}

// ---- "标题格式" ----------------------------------------------------------------------------

TEST(HeadingFormat, DocumentWideRulesLookAtEveryBlock) {
  // Four paragraphs, each a different situation: a built-in heading style with a typed number, an
  // outline level with a typed number, a list item numbered by Word, and body text that merely
  // begins with a number.
  const Document document{
      .body = text_p("一、总则", "<w:pStyle w:val=\"Heading1\"/>") + heading(2, "1、概述") +
              text_p("工程概况", num_pr(1, 0)) + text_p("2、普通正文"),
      .numbering = numbering({lvl(0, "chineseCounting", "%1、")}),
      .styles = "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>",
  };
  const auto results =
      run_phases(document, {{"heading_style_forbidden_enabled", true}, {"heading_auto_numbering_required_enabled", true}});
  // Both results are taken by position below, so the list must have exactly these two entries
  // before it is indexed; the assertion ends the test otherwise.
  ASSERT_EQ(rule_keys(results), (Texts{"heading_style_forbidden_enabled", "heading_auto_numbering_required_enabled"}));

  const auto& style = results[0];
  EXPECT_EQ(style.item, "Word内置标题样式");
  EXPECT_EQ(style.requirement, "不允许");
  // The style rule counts each of the four paragraphs, headings or not, although just one of them
  // uses a built-in heading style.
  EXPECT_EQ(style.checked_count, 4);
  EXPECT_EQ(actuals(style), (Texts{"使用"}));
  // Paragraph indexes in anchors count from 1, so this is the first paragraph of the body.
  EXPECT_EQ(style.structured_details[0].anchor().paragraph_index(), 1);

  const auto& automatic = results[1];
  EXPECT_EQ(automatic.category, "标题编号");
  EXPECT_EQ(automatic.requirement, "必须使用");
  // The Word-numbered item passes; a typed number in body text is no heading.
  EXPECT_EQ(excerpts(automatic), (Texts{"一、总则", "1、概述"}));
  EXPECT_EQ(actuals(automatic), (Texts{"未使用", "未使用"}));
  for (const auto& finding : automatic.structured_details) EXPECT_TRUE(finding.review_required());
  // The findings all ask for review, and the status of the result then asks for a person to
  // confirm it.
  EXPECT_EQ(automatic.status, "需人工确认");
}

TEST(HeadingFormat, NumberCheckAgainstTheLevelSample) {
  // The third paragraph refers to a list instance that has no definition.
  const Document document{
      .body = heading(1, "一、总则") + text_p("第二章 概况", outline(0)) + text_p("项目概况", outline(0) + num_pr(7, 0)) +
              text_p("工程说明", outline(0)),
      .numbering = numbering({lvl(0, "chineseCounting", "%1、")}),
  };
  // One body is checked against different samples; the case holds the sample and what has to come
  // out for it.
  struct Case {
    std::string sample;
    std::string requirement;
    Texts actuals;
  };
  // With an empty sample there is nothing to compare a number with, so neither 「第二章」 nor the
  // heading without a number is reported. The list label that cannot be read is reported either
  // way. With 「一、」 as the sample, all but the first heading have a finding.
  const std::vector<Case> cases = {
      {"", "已配置编号格式", {"自动编号格式无法读取"}},
      {"一、", "编号样例一、", {"第二章", "自动编号格式无法读取", "未识别"}},
  };
  for (const auto& c : cases) {
    const auto results = run_phases(document, {{"level1_enabled", true}, {"level1_number_pattern", c.sample},
                                               {"level1_font", "黑体"}});
    const auto& number = must(results, "level1_enabled:number");
    EXPECT_EQ(number.item, "一级编号") << c.sample;
    EXPECT_EQ(number.category, "标题编号") << c.sample;
    EXPECT_EQ(number.requirement, c.requirement) << c.sample;
    // The count covers the four headings, including the one whose label cannot be read and the one
    // without a number.
    EXPECT_EQ(number.checked_count, 4) << c.sample;
    EXPECT_EQ(actuals(number), c.actuals) << c.sample;
    // The flag is compared with the text in both directions: an unreadable label must ask for
    // review, and a wrong or missing number must not.
    for (const auto& finding : number.structured_details)
      EXPECT_EQ(finding.review_required(), finding.actual() == "自动编号格式无法读取") << c.sample;
  }
}

TEST(HeadingFormat, FontsStopAtTheFirstWrongRunAndCheckTheListLabel) {
  // The first heading has two wrong runs and a list label with a wrong font of its own, the second
  // is right throughout, and the third is wrong only in its Latin letters. 仿宋 and Times New Roman
  // of the second run must not show up, because the search in a heading ends at the first wrong
  // run.
  const Document document{
      .body = p(r("总", fonts("宋体", "Arial")) + r("则", fonts("仿宋", "Times New Roman")), outline(0) + num_pr(1, 0)) +
              p(r("二、概况", fonts("黑体", "黑体")), outline(0)) + p(r("三、BIM", fonts("黑体", "Arial")), outline(0)),
      .numbering = numbering({lvl(0, "chineseCounting", "%1、", "<w:rPr>" + fonts("宋体", "Arial") + "</w:rPr>")}),
  };
  const auto results =
      run_phases(document, {{"level1_enabled", true}, {"level1_number_pattern", "一、"}, {"level1_font", "黑体"}});
  const auto& font = must(results, "level1_enabled:font");
  EXPECT_EQ(font.item, "一级标题字体");
  EXPECT_EQ(font.category, "标题格式");
  EXPECT_EQ(font.requirement, "黑体");
  // Only the fonts of the scripts a run holds: the Chinese of 「总」 and of the label 「一、」, the
  // Latin letters of 「BIM」 beside the Chinese numeral.
  EXPECT_EQ(actuals(font), (Texts{"中文宋体", "中文宋体", "西文Arial"}));
  // A run's finding quotes the run, 「总」, while the label's finding quotes the heading with its
  // label in front, 「一、总则」, although the label is not in the paragraph's own text.
  EXPECT_EQ(excerpts(font), (Texts{"总", "一、总则", "三、BIM"}));
  // The details are indexed from here on, so their number is asserted first. A finding on a run
  // has an XML path to the run; one on the label has none and can be placed by its paragraph
  // alone.
  ASSERT_EQ(font.structured_details.size(), 3u);
  EXPECT_FALSE(font.structured_details[0].anchor().xml_path().empty());  // the run
  EXPECT_TRUE(font.structured_details[1].anchor().xml_path().empty());   // the label
  for (int i = 0; i < 2; ++i) EXPECT_EQ(font.structured_details[i].anchor().paragraph_index(), 1);
  // The first heading's first run and its label, then the other headings' runs.
  EXPECT_EQ(font.checked_count, 4);
}

// A package without its theme part: its theme fonts are fonts Word picks by its own version and
// language, so neither a run nor a list label is judged on them; named fonts still are.
TEST(HeadingFormat, ThemeFontsWithoutATheme) {
  // The same theme references are used for the runs and for the list label, so both ways of
  // finding a font meet a theme that is not there.
  const std::string themed = "<w:rFonts w:eastAsiaTheme=\"minorEastAsia\" w:asciiTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\"/>";
  const Document document{
      .body = p(r("总则", themed), outline(0) + num_pr(1, 0)) + p(r("二、概况BIM", themed), outline(0)) +
              p(r("三、方案", fonts("宋体", "Arial")), outline(0)),
      .numbering = numbering({lvl(0, "chineseCounting", "%1、", "<w:rPr>" + themed + "</w:rPr>")}),
  };
  const auto results =
      run_phases(document, {{"level1_enabled", true}, {"level1_number_pattern", "一、"}, {"level1_font", "黑体"}});
  const auto& font = must(results, "level1_enabled:font");
  // Only the named 宋体 of the third heading is judged. Its Arial is not reported, since 「三、方案」
  // holds no Latin letters, and the themed 「BIM」 in the second heading gives no finding.
  EXPECT_EQ(actuals(font), (Texts{"中文宋体"}));
  EXPECT_EQ(excerpts(font), (Texts{"三、方案"}));
}

TEST(HeadingFormat, BoldModesFollowTheRunsStyleChains) {
  // The second heading is bold through its paragraph style, the first one's second run nowhere.
  const Document declared{
      .body = p(r("一、", "<w:b/>") + r("总则"), outline(0)) + p(r("二、样式粗"), "<w:pStyle w:val=\"Strong\"/>" + outline(0)),
      .styles = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
                "<w:style w:type=\"paragraph\" w:styleId=\"Strong\"><w:name w:val=\"Strong Heading\"/>"
                "<w:basedOn w:val=\"Normal\"/><w:rPr><w:b/></w:rPr></w:style>",
  };
  // The mode is a JSON value because the setting may be a boolean, a text or null, and each kind
  // is tried.
  struct Case {
    json::Value mode;
    std::optional<std::string> requirement;  // no result without one
    Texts actuals;
    Texts excerpts;
  };
  // True means the same as 「必须加粗」. False, an empty text and null switch the check off, which shows
  // as a missing result and not as one without findings. Under 「禁止加粗」 both the directly bold run
  // and the one bold by its style are wrong; under 「必须加粗」 just 「总则」 is.
  const std::vector<Case> cases = {
      {true, "必须加粗", {"未加粗"}, {"总则"}},
      {"必须加粗", "必须加粗", {"未加粗"}, {"总则"}},
      {"禁止加粗", "禁止加粗", {"已加粗", "已加粗"}, {"一、", "二、样式粗"}},
      {false, std::nullopt, {}, {}},
      {"", std::nullopt, {}, {}},
      {nullptr, std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    const auto results = run_phases(declared, {{"level1_enabled", true}, {"level1_number_pattern", "一、"},
                                               {"level1_bold", c.mode}});
    const auto bold = result_of(results, "level1_bold");
    // Stops the test if the presence differs, which also makes the use of c.requirement below
    // valid: once the result is there, the expected text is there too.
    ASSERT_EQ(bold.has_value(), c.requirement.has_value()) << c.mode.dump();
    if (!bold) continue;
    EXPECT_EQ(bold->item, "一级标题加粗");
    EXPECT_EQ(bold->requirement, *c.requirement);
    // Three runs in two headings: the count goes by run and does not depend on the mode.
    EXPECT_EQ(bold->checked_count, 3) << c.mode.dump();
    EXPECT_EQ(actuals(*bold), c.actuals) << c.mode.dump();
    EXPECT_EQ(excerpts(*bold), c.excerpts) << c.mode.dump();
  }
}

TEST(HeadingFormat, SizeAlignmentAndIndentOfLevelOne) {
  // The label differs from its paragraph in two ways: it is 14 pt (28 half-points), and its level
  // sets an indent that the paragraph does not repeat. Findings on either can therefore come only
  // from the list level.
  const std::string label_level =
      lvl(0, "chineseCounting", "%1、", "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:rPr><w:sz w:val=\"28\"/></w:rPr>");
  // Sizes are in half-points: 32 is the 16 pt of 三号, 30 is 15 pt or 小三, 20 is 10 pt and 33 is 16.5
  // pt. The second heading sets no alignment, and only the third has a paragraph indent of its
  // own.
  const Document document{
      .body = p(r("总", "<w:sz w:val=\"32\"/>") + r("则", "<w:sz w:val=\"30\"/>") + r("篇", "<w:sz w:val=\"20\"/>"),
                outline(0) + num_pr(1, 0) + "<w:jc w:val=\"center\"/>") +
              p(r("二、概况", "<w:sz w:val=\"32\"/>"), outline(0)) +
              p(r("三、结论", "<w:sz w:val=\"33\"/>"), outline(0) + "<w:ind w:firstLine=\"480\"/><w:jc w:val=\"center\"/>"),
      .numbering = numbering({label_level}),
  };
  const auto results = run_phases(document, {{"level1_enabled", true},
                                             {"level1_number_pattern", "一、"},
                                             {"level1_size_pt", "三号"},
                                             {"level1_alignment", "居中"},
                                             {"level1_no_indent", true}});
  // Unlike the font check, this one goes on counting after the first wrong run: three runs and a
  // label in the first heading and one run in each of the others make 6. The 10 pt run 「篇」 is
  // counted but not reported, because 「则」 before it was already wrong.
  const auto& size = must(results, "level1_enabled:size");
  EXPECT_EQ(size.item, "一级标题字号");
  EXPECT_EQ(size.requirement, "三号");
  EXPECT_EQ(actuals(size), (Texts{"小三", "四号"}));  // the first wrong run only, then the label; 16.5 is within
  EXPECT_EQ(excerpts(size), (Texts{"则", "一、总则篇"}));
  EXPECT_EQ(size.checked_count, 6);  // every run, and the label

  const auto& alignment = must(results, "level1_enabled:alignment");
  EXPECT_EQ(alignment.item, "一级标题对齐方式");
  // A paragraph without w:jc is read as left-aligned, so the second heading fails although it
  // states nothing about its alignment.
  EXPECT_EQ(actuals(alignment), (Texts{"左对齐"}));
  EXPECT_EQ(alignment.structured_details[0].anchor().paragraph_index(), 2);

  const auto& indent = must(results, "level1_no_indent");
  EXPECT_EQ(indent.requirement, "无缩进");
  EXPECT_EQ(excerpts(indent), (Texts{"一、总则篇", "三、结论"}));  // the label's indent, then the paragraph's
  EXPECT_EQ(actuals(indent), (Texts{"有缩进", "有缩进"}));
}

TEST(HeadingFormat, UnreadableListLabelsAskForReviewInEveryLabelCheck) {
  // The paragraph refers to instance 7 while the numbering part defines only instance 1, so Word
  // numbering is asked for but its label has no readable format.
  const Document document{
      .body = text_p("项目概况", outline(0) + num_pr(7, 0)),
      .numbering = numbering({lvl(0, "chineseCounting", "%1、")}),
  };
  // Each setting that looks at a label is switched on. The two indent rules share one wording for
  // an unreadable label but report it under separate keys.
  const auto results = run_phases(document, {{"level1_enabled", true},
                                             {"level1_number_pattern", ""},
                                             {"level1_font", "黑体"},
                                             {"level1_size_pt", "三号"},
                                             {"level1_no_indent", true},
                                             {"level1_first_indent_enabled", true},
                                             {"level1_first_indent_chars", "0"}});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"level1_enabled:font", "自动编号字体无法读取"},
      {"level1_enabled:size", "自动编号字号无法读取"},
      {"level1_no_indent", "自动编号缩进无法读取"},
      {"level1_first_indent_enabled", "自动编号缩进无法读取"},
  };
  for (const auto& [key, actual] : expected) {
    const auto& result = must(results, key);
    // Guards the calls of back() below, which need at least one finding.
    ASSERT_FALSE(result.structured_details.empty()) << key;
    // The label is judged after the runs of its heading, so its finding is the last one. Findings
    // on the run itself, which names neither font nor size, may stand before it and are not looked
    // at here.
    EXPECT_EQ(result.structured_details.back().actual(), actual) << key;
    EXPECT_TRUE(result.structured_details.back().review_required()) << key;
  }
}

// Level-2 headings 「1、概述」 with the paragraph properties given, under level-2 settings.
std::vector<CheckResult> level_two(const std::string& ppr, json::Value settings) {
  // The settings are a copy, so the two entries that switch the level on can be added to them
  // without touching the caller's value.
  settings["level2_enabled"] = true;
  // The sample key of level 2 has another form than that of level 1, which is
  // level1_number_pattern.
  settings["level2_pattern"] = "1、";
  return run_phases({.body = heading(2, "1、概述", ppr)}, settings);
}

// The unit of the value depends on the rule: twentieths of a point for exact and atLeast, so 400
// is 20 pt, but 240ths of a line for auto, so 360 is 1.5 lines.
std::string line(int value, const std::string& rule) {
  return "<w:spacing w:line=\"" + std::to_string(value) + "\" w:lineRule=\"" + rule + "\"/>";
}

TEST(HeadingFormat, LineSpacingInPointsOrMultiples) {
  struct Case {
    std::string mode;
    std::string value;
    std::string ppr;
    std::string requirement;
    Texts actuals;
  };
  // The tolerance in points is tried from both sides: 412 / 20 = 20.6 passes and 414 / 20 = 20.7
  // fails. Kind and value are judged together, so 20 pt as a minimum fails against a fixed 20 pt.
  // A spacing in lines against a setting in points, or the reverse, is reported as 「未设置」 and is
  // not converted.
  const std::vector<Case> cases = {
      {"固定（磅）", "20", line(400, "exact"), "固定值20磅", {}},
      {"固定（磅）", "20", line(412, "exact"), "固定值20磅", {}},  // 20.6 is within 0.6
      {"固定（磅）", "20", line(414, "exact"), "固定值20磅", {"20.7pt"}},
      {"固定（磅）", "20", line(400, "atLeast"), "固定值20磅", {"20pt"}},  // not the required kind
      {"最小值", "20", line(400, "atLeast"), "最小值20磅", {}},
      {"固定（磅）", "20", line(360, "auto"), "固定值20磅", {"未设置"}},
      {"倍", "1.5", line(360, "auto"), "1.5倍", {}},
      {"倍", "1.5", line(240, "auto"), "1.5倍", {"1倍"}},
      {"倍", "1.5", line(400, "exact"), "1.5倍", {"未设置"}},
  };
  for (const auto& c : cases) {
    // The value goes under the key ending in _pt in every mode, also when it is a multiple such as
    // 1.5.
    const auto results = level_two(c.ppr, {{"level2_line_spacing_enabled", true},
                                           {"level2_line_spacing_mode", c.mode},
                                           {"level2_line_spacing_pt", c.value}});
    const auto& spacing = must(results, "level2_line_spacing_enabled");
    EXPECT_EQ(spacing.item, "二级标题行距");
    EXPECT_EQ(spacing.requirement, c.requirement) << c.mode << " " << c.ppr;
    EXPECT_EQ(actuals(spacing), c.actuals) << c.mode << " " << c.ppr;
    EXPECT_EQ(spacing.checked_count, 1);
  }
}

TEST(HeadingFormat, FirstLineIndentInCharactersOfTheLevelSize) {
  struct Case {
    std::string ppr;
    json::Value size;
    Texts actuals;
  };
  // firstLineChars is in hundredths of a character, so 230 is 2.3 and lies 0.3 away from the
  // required 2. firstLine is in twentieths of a point and is divided by the size set for the
  // level: 480 / 20 = 24 pt, over the 12 pt of 小四, gives 2 characters. A paragraph without an
  // indent counts as 0 characters and fails.
  const std::vector<Case> cases = {
      {"<w:ind w:firstLineChars=\"200\"/>", "小四", {}},
      {"<w:ind w:firstLineChars=\"220\"/>", "小四", {}},  // within 0.2
      {"<w:ind w:firstLineChars=\"230\"/>", "小四", {"2.3字符"}},
      {"<w:ind w:firstLine=\"480\"/>", "小四", {}},     // 24 pt over 12 pt
      {"<w:ind w:firstLine=\"240\"/>", "小四", {"1字符"}},
      {"<w:ind w:firstLine=\"560\"/>", "", {}},         // 28 pt over 14 pt without a size
      {"", "小四", {"0字符"}},
  };
  for (const auto& c : cases) {
    const auto results = level_two(c.ppr, {{"level2_first_indent_enabled", true},
                                           {"level2_first_indent_chars", "2"},
                                           {"level2_size_pt", c.size}});
    const auto& indent = must(results, "level2_first_indent_enabled");
    EXPECT_EQ(indent.item, "二级标题首行缩进");
    EXPECT_EQ(indent.requirement, "2字符");
    EXPECT_EQ(actuals(indent), c.actuals) << c.ppr;
  }
}

TEST(HeadingFormat, SpacingBeforeAndAfterInPointsOrLines) {
  struct Case {
    std::string unit;
    std::string value;
    std::string ppr;
    std::string requirement;
    Texts before;
  };
  // w:before is in twentieths of a point, so 120 is 6 pt; w:beforeLines is in hundredths of a
  // line, so 50 is half a line. An empty unit means points. When lines are required, a spacing
  // given only in points is not converted and reads as 0 lines.
  const std::vector<Case> cases = {
      {"", "6", "<w:spacing w:before=\"120\"/>", "6磅", {}},
      {"磅", "6", "<w:spacing w:before=\"240\"/>", "6磅", {"12磅"}},
      {"磅", "6", "", "6磅", {"0磅"}},
      {"行", "0.5", "<w:spacing w:beforeLines=\"50\"/>", "0.5行", {}},
      {"行", "0.5", "<w:spacing w:before=\"120\"/>", "0.5行", {"0行"}},
  };
  for (const auto& c : cases) {
    // The required 0 for the spacing after is a value like any other: it gives a result of its
    // own, which passes here because no paragraph sets a spacing after.
    const auto results = level_two(c.ppr, {{"level2_paragraph_before_unit", c.unit},
                                           {"level2_paragraph_before_pt", c.value},
                                           {"level2_paragraph_after_pt", "0"}});
    const auto& before = must(results, "level2_paragraph_before_pt");
    EXPECT_EQ(before.item, "二级标题段前间距");
    EXPECT_EQ(before.requirement, c.requirement) << c.unit << c.ppr;
    EXPECT_EQ(actuals(before), c.before) << c.unit << c.ppr;
    const auto& after = must(results, "level2_paragraph_after_pt");
    EXPECT_EQ(after.item, "二级标题段后间距");
    EXPECT_TRUE(after.structured_details.empty()) << c.unit << c.ppr;
  }
}

TEST(HeadingFormat, OutlineLevelsAgainstTheExpectedLevel) {
  struct Case {
    json::Value value;
    std::string ppr;
    std::optional<std::string> requirement;  // no result without one
    Texts actuals;
  };
  // The heading has outline level 2 in each case, and only the setting changes. A level may be
  // given as 「二级」 or as a digit, and 「正文」 asks for body text, which a heading cannot meet. A text
  // that names no level falls back to the heading's own, whereas an empty one switches the check
  // off.
  const std::vector<Case> cases = {
      {"正文", "", "正文级别", {"2级"}},
      {"二级", "", "大纲2级", {}},
      {"3", "", "大纲3级", {"2级"}},
      {"任意", "", "大纲2级", {}},  // no level named: the heading's own
      {"", "", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto results = level_two(c.ppr, {{"level2_outline_level", c.value}});
    // The result's key ends in _enabled although the setting that turns it on is
    // level2_outline_level; no setting of the result's name is given.
    const auto result = result_of(results, "level2_outline_enabled");
    ASSERT_EQ(result.has_value(), c.requirement.has_value()) << c.value.dump() << c.ppr;
    if (!result) continue;
    EXPECT_EQ(result->item, "二级标题大纲级别");
    EXPECT_EQ(result->requirement, *c.requirement) << c.value.dump() << c.ppr;
    EXPECT_EQ(actuals(*result), c.actuals) << c.value.dump() << c.ppr;
  }
}

TEST(HeadingFormat, ResultsFollowTheLevelOrderAndSwitchedOffLevelsReportTheirValues) {
  // Level 3 is switched off but has a pattern, a spacing and an outline level set, to show which
  // of them still gives a result.
  const json::Value rules = {
      {"level2_enabled", true},
      {"level2_pattern", "1、"},
      {"level2_font", "黑体"},
      {"level2_size_pt", "四号"},
      {"level2_bold", "必须加粗"},
      {"level2_alignment", "左对齐"},
      {"level2_line_spacing_enabled", true},
      {"level2_line_spacing_pt", "20"},
      {"level2_first_indent_enabled", true},
      {"level2_first_indent_chars", "0"},
      {"level2_paragraph_before_pt", "6"},
      {"level2_paragraph_after_pt", "6"},
      {"level2_outline_level", "2"},
      {"level3_enabled", false},
      {"level3_pattern", "1.1"},
      {"level3_paragraph_before_pt", "6"},
      {"level3_outline_level", "3"},
  };
  const auto results = run_phases({.body = heading(2, "1、概述") + text_p("正文说明")}, rules);
  // This fixes the order within a level from the number to the outline level, and the order of the
  // levels. Of level 3 only the spacing before appears; its number and outline level do not. The
  // continuity phase ran as well but adds nothing, because neither of its switches is set.
  EXPECT_EQ(rule_keys(results),
            (Texts{"level2_enabled:number", "level2_enabled:font", "level2_enabled:size", "level2_bold",
                   "level2_enabled:alignment", "level2_line_spacing_enabled", "level2_first_indent_enabled",
                   "level2_paragraph_before_pt", "level2_paragraph_after_pt", "level2_outline_enabled",
                   "level3_paragraph_before_pt"}));
  const auto& off = must(results, "level3_paragraph_before_pt");
  EXPECT_EQ(off.item, "三级标题段前间距");
  // Nothing was looked at for the level that is off: its result has a count of 0 and no findings.
  EXPECT_EQ(off.checked_count, 0);
  EXPECT_TRUE(off.structured_details.empty());
}

// ---- "编号连续性" --------------------------------------------------------------------------

const json::Value HEADING_SEQUENCE = {{"heading_numbering_hierarchy_enabled", true},
                                      {"level1_enabled", true},
                                      {"level1_number_pattern", "一、"},
                                      {"level2_enabled", true},
                                      {"level2_pattern", "1、"}};

// The rules are taken by value, so the shared HEADING_SEQUENCE is not changed. An entry in the
// second argument replaces one with the same key, which is how tests switch off something that the
// base rules switch on.
json::Value with(json::Value rules, const json::Value& more) {
  for (const auto& [key, value] : more.items()) rules[key] = value;
  return rules;
}

// Continuity of body serials needs the mode that allows serials; the test below changes the mode
// to forbid them and then expects no result.
json::Value body_sequence(const std::string& allowed) {
  return {{"body_serial_enabled", true}, {"body_serial_mode", "允许以下编号"}, {"body_serial_allowed", allowed}};
}

TEST(NumberingContinuity, ResultOnlyWithNumberedItems) {
  struct Case {
    const char* name;
    std::string body;
    json::Value rules;
    bool result;
  };
  // The texts 一 and 三, or （1） and （3）, have a gap on purpose: if a sequence were followed where it
  // should not be, a result would appear. The faultless headings show the opposite, that numbered
  // items give a result even when nothing is wrong with them.
  const std::vector<Case> cases = {
      {"no numbered item", text_p("普通正文") + text_p("其他说明"), HEADING_SEQUENCE, false},
      {"neither sequence on", text_p("一、总则") + text_p("三、概况"),
       with(HEADING_SEQUENCE, {{"heading_numbering_hierarchy_enabled", false}}), false},
      {"body serials forbidden", text_p("（1）措施") + text_p("（3）措施"),
       with(body_sequence("（1）"), {{"body_serial_mode", "不允许以下编号"}}), false},
      {"faultless headings", heading(1, "一、总则") + heading(1, "二、概况"), HEADING_SEQUENCE, true},
      {"typed numbers in body text", text_p("一、总则") + text_p("三、概况"), HEADING_SEQUENCE, false},
  };
  for (const auto& c : cases) {
    const auto results = run_phases({.body = c.body}, c.rules);
    const auto continuity = result_of(results, "heading_numbering_hierarchy_enabled");
    const auto body = result_of(results, "body_serial_enabled:continuity");
    // Either of the two keys counts as a result, because the cases switch on heading continuity,
    // body continuity or neither.
    EXPECT_EQ(continuity.has_value() || body.has_value(), c.result) << c.name;
    if (!continuity) continue;
    EXPECT_EQ(continuity->item, "编号连续性");
    EXPECT_EQ(continuity->category, "标题编号");
    EXPECT_EQ(continuity->requirement, "连续");
    EXPECT_EQ(continuity->checked_count, 2);
    EXPECT_TRUE(continuity->structured_details.empty()) << c.name;
  }
}

// Each finding stands at the item it quotes: a repeated number at the repeat, not at the item it
// repeats, so its paragraph and page are the excerpt's.
TEST(NumberingContinuity, ARepeatedNumberPointsAtTheRepeat) {
  const auto results = run_phases(
      {.body = heading(1, "一、总则") + heading(2, "1、概述") + heading(2, "2、范围") + heading(2, "2、依据") +
               heading(2, "3、要求")},
      HEADING_SEQUENCE);
  // The items are 一、 then 1、 2、 2、 3、. The sequence goes on from the repeated 2、, so the following
  // 3、 is in order and the repeat is the single finding.
  const auto& continuity = must(results, "heading_numbering_hierarchy_enabled");
  ASSERT_EQ(continuity.structured_details.size(), 1u);
  const auto& finding = continuity.structured_details[0];
  EXPECT_EQ(finding.actual(), "2、");
  EXPECT_EQ(finding.excerpt(), "2、依据");
  EXPECT_EQ(finding.anchor().kind(), "body");
  EXPECT_EQ(finding.anchor().paragraph_index(), 4);
  EXPECT_EQ(continuity.checked_count, 5);
}

// A heading without a number still stands between its neighbours: no level jump over it.
TEST(NumberingContinuity, AnUnnumberedHeadingBridgesTheLevels) {
  const json::Value rules = with(HEADING_SEQUENCE, {{"level3_enabled", true}, {"level3_pattern", "1.1"}});
  struct Case {
    const char* name;
    std::string body;
    Texts actuals;
    std::vector<long long> paragraphs;
  };
  // A jump is measured from the nearest heading before, numbered or not. The unnumbered level-2
  // heading fills the step from 1 to 3, while an unnumbered level-1 heading does not, and the jump
  // is then reported at paragraph 3. In the unit-like case 「1.1日」 must be read as the number 1.1
  // and 「2024年」 must not be read as a number that leaps from 1.
  const std::vector<Case> cases = {
      {"bridged", heading(1, "一、总则") + text_p("概述", outline(1)) + text_p("1.1 范围", outline(2)), {}, {}},
      {"a real jump", heading(1, "一、总则") + text_p("1.1 范围", outline(2)), {"从1级跳到3级"}, {2}},
      {"a jump after a lower unnumbered heading",
       heading(1, "一、总则") + text_p("说明", outline(0)) + text_p("1.1 范围", outline(2)), {"从1级跳到3级"}, {3}},
      // An unnumbered heading opens a section: the numbers under it start again.
      {"numbers under an unnumbered heading",
       heading(1, "一、总则") + heading(2, "1、概述") + heading(2, "2、范围") + heading(1, "附录") +
           heading(2, "1、图纸") + heading(2, "2、表格"),
       {}, {}},
      // A heading's number stands before words that begin like units (日志, 项目); a year stays a
      // year.
      {"numbers before unit-like words",
       heading(1, "一、总则") + heading(2, "1、概述") + text_p("1.1日志功能", outline(2)) +
           text_p("1.2项目权限", outline(2)) + heading(2, "2024年计划"),
       {}, {}},
      // The document's levels decide, not the numbers: 「1.1」 fits the level-3 sample, but its
      // style makes it a level-2 heading.
      {"levels by the styles",
       text_p("一、项目概述", "<w:pStyle w:val=\"Heading1\"/>") + text_p("1.1 建设内容", "<w:pStyle w:val=\"Heading2\"/>") +
           text_p("1.1.1 开发方式", "<w:pStyle w:val=\"Heading3\"/>"),
       {}, {}},
  };
  const std::string styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/></w:style>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The styles part goes into every case, but only the last case refers to its styles; the
    // others set their levels by outline.
    const auto results = run_phases({.body = c.body, .styles = styles}, rules);
    const auto& continuity = must(results, "heading_numbering_hierarchy_enabled");
    EXPECT_EQ(actuals(continuity), c.actuals);
    std::vector<long long> paragraphs;
    // A finding without a paragraph would turn into 0, which no real index equals as they count
    // from 1, so it would show up as a mismatch.
    for (const auto& finding : continuity.structured_details)
      paragraphs.push_back(finding.anchor().paragraph_index().value_or(0));
    EXPECT_EQ(paragraphs, c.paragraphs);
  }
}

// Outline levels flatter than the numbers: the finding names the number's depth and the level
// the document gives the heading, and the level's own numbers stay a faultless sequence.
TEST(NumberingContinuity, ANumberDeeperThanItsOutlineLevelIsSaidToBeSo) {
  // Heading2 also states its outline level, 1 for level 2, in the style itself, while Heading1
  // relies on its name alone.
  const std::string styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
      "<w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>";
  const std::string h1 = "<w:pStyle w:val=\"Heading1\"/>";
  const std::string h2 = "<w:pStyle w:val=\"Heading2\"/>";
  struct Case {
    const char* name;
    std::string body;
    Texts actuals;
    std::vector<long long> paragraphs;
  };
  // The depth of a number comes from its form: 1.1.1 has three parts and is of depth 3, and 「1)」
  // counts as depth 2. Numbers deeper than their level are reported as such and then left out of
  // the level's sequence, so 1.2 still follows 1.1 and 二、 still follows 一、. Where depth and level
  // agree, the gap from 1.1 to 1.3 is reported as usual.
  const std::vector<Case> cases = {
      {"sub-sections styled as sections",
       text_p("第1章 系统设计", h1) + text_p("1.1 总体架构", h2) + text_p("1.1.1 数据层", h2) +
           text_p("1.1.2 服务层", h2) + text_p("1.2 接口设计", h2),
       {"编号1.1.1为3级，大纲级别为2级", "编号1.1.2为3级，大纲级别为2级"},
       {3, 4}},
      {"list items at the level of the chapters",
       heading(1, "一、合同范围") + heading(1, "1)供货内容") + heading(1, "2)安装调试") + heading(1, "二、合同价款"),
       {"编号1)为2级，大纲级别为1级", "编号2)为2级，大纲级别为1级"},
       {2, 3}},
      {"consistent levels keep the jump",
       text_p("第1章 系统设计", h1) + text_p("1.1 总体架构", h2) + text_p("1.3 接口设计", h2),
       {"1.3"},
       {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = run_phases({.body = c.body, .styles = styles}, HEADING_SEQUENCE);
    const auto& continuity = must(results, "heading_numbering_hierarchy_enabled");
    EXPECT_EQ(actuals(continuity), c.actuals);
    std::vector<long long> paragraphs;
    for (const auto& finding : continuity.structured_details)
      paragraphs.push_back(finding.anchor().paragraph_index().value_or(0));
    EXPECT_EQ(paragraphs, c.paragraphs);
  }
}

// A heading that opens with a word beginning with a Chinese numeral (八大, 一是) carries no number:
// no continuity item, and the number check finds no number in it.
TEST(NumberingContinuity, ANumeralThatStartsAWordIsNoNumber) {
  // If the 八 of 「八大」 were read as 8, the level would run 一, 八, 二 and have faults. The heading in
  // Latin letters has no number under any reading.
  const auto results = run_phases(
      {.body = heading(1, "一、系统概述") + heading(1, "八大模块上方显示导航菜单") + heading(1, "二、功能说明") +
               heading(1, "BIM模型应用")},
      HEADING_SEQUENCE);
  const auto& continuity = must(results, "heading_numbering_hierarchy_enabled");
  EXPECT_EQ(continuity.checked_count, 2);
  // The streamed text is evaluated only when the expectation fails, that is, when there is at
  // least one finding. That makes front() valid here; the same call outside the message would need
  // a check for an empty list.
  EXPECT_TRUE(continuity.structured_details.empty()) << actuals(continuity).front();
  // The two headings without a number are still held against the level's sample, so each is
  // reported there while continuity passes over them.
  EXPECT_EQ(actuals(must(results, "level1_enabled:number")), (Texts{"未识别", "未识别"}));
}

TEST(NumberingContinuity, ANumberOffTheSampleIsLeftToTheNumberCheck) {
  // The sample ends in a full stop and the heading's 「1.2」 does not, so the number is off the
  // sample.
  const json::Value rules = with(HEADING_SEQUENCE, {{"level3_enabled", true}, {"level3_pattern", "1.1."}});
  const auto results =
      run_phases({.body = heading(1, "一、总则") + heading(2, "1、概述") + text_p("1.2 施工准备", outline(2))}, rules);
  const auto& number = must(results, "level3_enabled:number");
  EXPECT_EQ(actuals(number), (Texts{"1.2"}));
  const auto& continuity = must(results, "heading_numbering_hierarchy_enabled");
  // No 1.1 stands before 1.2, yet continuity reports nothing, since the number check already
  // covers this heading. It is counted all the same, which makes 3.
  EXPECT_EQ(continuity.checked_count, 3);
  EXPECT_TRUE(continuity.structured_details.empty()) << actuals(continuity).front();
}

// Numbers typed in body text make no headings, samples or not: a numbered list in the body style
// is a list of body serials, judged under its own rule.
TEST(NumberingContinuity, TypedNumbersInBodyTextAreBodySerials) {
  const Document document{.body = text_p("1、概述") + text_p("3、范围") + text_p("普通正文")};
  // The first round has no samples and no levels switched on, the second has both; the outcome has
  // to be the same.
  for (const json::Value& samples : {json::Value::object(), HEADING_SEQUENCE}) {
    const auto headings = run_phases(document, with(samples, {{"heading_numbering_hierarchy_enabled", true}}));
    EXPECT_FALSE(result_of(headings, "heading_numbering_hierarchy_enabled").has_value()) << samples.dump();
    // Heading continuity is switched off here because HEADING_SEQUENCE switches it on, so what is
    // read below comes from the body sequence alone.
    const auto body = run_phases(
        document, with(with(samples, body_sequence("1、")), {{"heading_numbering_hierarchy_enabled", false}}));
    const auto& continuity = must(body, "body_serial_enabled:continuity");
    EXPECT_EQ(continuity.category, "正文格式");
    // 3、 follows 1、 without a 2、 between them. The ordinary paragraph is no item, so the count is
    // 2.
    EXPECT_EQ(actuals(continuity), (Texts{"3、"})) << samples.dump();
    EXPECT_EQ(continuity.checked_count, 2);
  }
  // Nor does the level number check see them.
  const auto numbers = run_phases(document, HEADING_SEQUENCE);
  // The result exists because the level is switched on, but with no heading in the document there
  // was nothing to count.
  EXPECT_EQ(must(numbers, "level2_enabled:number").checked_count, 0);
}

// The contents repeat the headings' numbers: no sequence runs through them, and no finding stands
// on them.
TEST(NumberingContinuity, ContentsEntriesAreNoItems) {
  // A Word field runs from its begin mark to its end mark, with the instruction before the
  // separate mark and the shown text after it. The marks may lie in different paragraphs.
  const std::string begin = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
  const std::string separate = "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
  const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const std::string toc_styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"TOC1\"><w:name w:val=\"toc 1\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"TOC2\"><w:name w:val=\"toc 2\"/></w:style>";
  // The contents field opens in the first paragraph and closes in the third, so the second holds
  // no field mark of its own. That one also has an outline level and the number 1.3, which would
  // make it a heading with a gap if the contents were not recognised. The real headings are
  // paragraphs 4 to 7.
  const Document document{
      .body = p(begin + "<w:r><w:instrText xml:space=\"preserve\"> TOC \\o \"1-3\" \\h </w:instrText></w:r>" +
                    separate + r("一、项目概述\t1"),
                "<w:pStyle w:val=\"TOC1\"/>") +
              p(r("1.3 开发方式\t2"), "<w:pStyle w:val=\"TOC2\"/>" + outline(1)) +
              p(r("三、实施计划\t3") + end, "<w:pStyle w:val=\"TOC1\"/>") + heading(1, "一、项目概述") +
              heading(2, "1、建设内容") + heading(2, "2、开发方式") + heading(1, "二、实施计划"),
      .styles = toc_styles,
  };
  // The rule for automatic numbering is added so that the typed headings do give findings; without
  // it the loop at the end would have few or none to look at.
  const auto results =
      run_phases(document, with(HEADING_SEQUENCE, {{"heading_auto_numbering_required_enabled", true}}));
  const auto& continuity = must(results, "heading_numbering_hierarchy_enabled");
  EXPECT_EQ(continuity.checked_count, 4);
  EXPECT_TRUE(continuity.structured_details.empty()) << actuals(continuity).front();
  // Only 一、 and 二、 of the real headings are of level 1; the contents lines with the same numbers
  // are not counted.
  EXPECT_EQ(must(results, "level1_enabled:number").checked_count, 2);
  // A finding without a paragraph index passes through the default of 99; the loop is about those
  // that do have one, which must lie after the three contents lines.
  for (const auto& result : results)
    for (const auto& finding : result.structured_details)
      EXPECT_GT(finding.anchor().paragraph_index().value_or(99), 3) << result.rule_key << " " << finding.excerpt();
}

TEST(NumberingContinuity, BodyListsEndAtOrdinaryParagraphsUnlessWordNumbersThem) {
  const std::string numbered_list = numbering({lvl(0, "decimal", "%1)")});
  struct Case {
    const char* name;
    Document document;
    std::string allowed;
    Texts actuals;
    long long checked;
  };
  // A typed list has only its neighbours to show where it ends, so an ordinary paragraph lets （1）
  // start again, and without one the second （1） is a fault. Items that share a Word list are
  // numbered 1) 2) 3) across the paragraph. The last case shows that the allowed styles do not
  // limit the sequence: 「(3)」 after 「(1)」 is a gap although only 「（1）」 is allowed.
  const std::vector<Case> cases = {
      {"typed lists on both sides of a paragraph",
       {.body = text_p("（1）措施") + text_p("（2）措施") + text_p("普通段落") + text_p("（1）步骤") + text_p("（2）步骤")},
       "（1）",
       {},
       4},
      {"one typed list restarting",
       {.body = text_p("（1）措施") + text_p("（2）措施") + text_p("（1）步骤") + text_p("（2）步骤")},
       "（1）",
       {"（1）"},
       4},
      {"a Word list goes on across a paragraph",
       {.body = text_p("措施", num_pr(1, 0)) + text_p("措施", num_pr(1, 0)) + text_p("普通段落") +
                text_p("步骤", num_pr(1, 0)),
        .numbering = numbered_list},
       "1)",
       {},
       3},
      {"a style outside the allowed ones still counts",
       {.body = text_p("(1)措施") + text_p("(3)措施")},
       "（1）",
       {"(3)"},
       2},
  };
  for (const auto& c : cases) {
    const auto results = run_phases(c.document, body_sequence(c.allowed));
    const auto continuity = result_of(results, "body_serial_enabled:continuity");
    ASSERT_TRUE(continuity.has_value()) << c.name;
    EXPECT_EQ(continuity->category, "正文格式");
    EXPECT_EQ(continuity->item, "编号连续性");
    EXPECT_EQ(actuals(*continuity), c.actuals) << c.name;
    EXPECT_EQ(continuity->checked_count, c.checked) << c.name;
  }
}

TEST(NumberingContinuity, LoneSubItemsOnlyUnderTheirOwnSwitch) {
  // The list paragraph stands on the second list level, so it is a sub-item without a sibling,
  // just as 「1、概述」 is the one heading under 「一、总则」.
  const Document document{
      .body = heading(1, "一、总则") + heading(2, "1、概述") + text_p("措施", num_pr(1, 1)),
      .numbering = numbering({lvl(0, "decimal", "%1."), lvl(1, "decimal", "%2)")}),
  };
  const json::Value rules = with(HEADING_SEQUENCE, body_sequence("1)"));

  // Without its own switch the lone sub-items give no result at all, and the continuity result
  // does not mention them either.
  const auto off = run_phases(document, rules);
  EXPECT_FALSE(result_of(off, "heading_single_child_review_enabled").has_value());
  EXPECT_TRUE(must(off, "heading_numbering_hierarchy_enabled").structured_details.empty());

  const auto on = run_phases(document, with(rules, {{"heading_single_child_review_enabled", true}}));
  EXPECT_TRUE(must(on, "heading_numbering_hierarchy_enabled").structured_details.empty());
  const auto& lone = must(on, "heading_single_child_review_enabled");
  EXPECT_EQ(lone.item, "单一子标题");
  EXPECT_EQ(lone.requirement, "至少2个子标题");
  // All three numbered items are counted, but 「一、总则」 gives no finding: it is alone at the top
  // level and not a child of another item.
  EXPECT_EQ(lone.checked_count, 3);
  EXPECT_EQ(actuals(lone), (Texts{"仅有1个子标题", "仅有1个子标题"}));
  EXPECT_EQ(excerpts(lone), (Texts{"1、概述", "措施"}));
  for (const auto& finding : lone.structured_details) EXPECT_TRUE(finding.review_required());
  EXPECT_EQ(lone.status, "需人工确认");
}

TEST(NumberingContinuity, TableColumnsAreListsWithoutAParagraph) {
  // One cell to a row, so the three rows form a single column whose items follow each other
  // downwards.
  auto cell_row = [](const std::string& text) { return "<w:tr><w:tc>" + text_p(text) + "</w:tc></w:tr>"; };
  const Document document{.body = text_p("说明") + "<w:tbl>" + cell_row("(1)甲") + cell_row("(2)乙") +
                                  cell_row("(4)丙") + "</w:tbl>"};
  const auto results = run_phases(document, body_sequence("(1)"));
  const auto& continuity = must(results, "body_serial_enabled:continuity");
  // The sequence runs (1), (2), (4) down the column, so the last cell is the one fault. The size
  // is asserted before the finding is taken by index.
  ASSERT_EQ(continuity.structured_details.size(), 1u);
  const auto& finding = continuity.structured_details[0];
  EXPECT_EQ(finding.actual(), "(4)");
  EXPECT_EQ(finding.excerpt(), "(4)丙");
  EXPECT_EQ(finding.anchor().kind(), "body");
  EXPECT_EQ(finding.anchor().part_name(), "word/document.xml");
  // Text in a table cell is in the main document part but has no body paragraph index, so a reader
  // of findings must allow for an anchor without one.
  EXPECT_FALSE(finding.anchor().paragraph_index().has_value());
  EXPECT_EQ(continuity.checked_count, 3);
}

// ---- Real documents ------------------------------------------------------------------------

TEST(HeadingPhasesCorpus, RealFilesGiveWellFormedResults) {
  // These rules switch on nearly everything both phases can check, so real files meet as many
  // paths as possible. The expectations below concern the shape of the results, not what is found.
  json::Value rules = with(HEADING_SEQUENCE, body_sequence("（1）、(1)、1）、1)、a、a.、①"));
  const char* samples[] = {"一、", "1、", "1.1", "1.1.1", "（1）", "①"};
  for (int level = 1; level <= 6; ++level) {
    const std::string n = std::to_string(level);
    rules["level" + n + "_enabled"] = true;
    // The key comes from a function because level 1 uses level1_number_pattern and level 2
    // level2_pattern. The sample array counts from 0, hence the level less one.
    rules[heading_pattern_key(level)] = samples[level - 1];
    rules["level" + n + "_font"] = "黑体";
    rules["level" + n + "_size_pt"] = "四号";
    rules["level" + n + "_bold"] = "必须加粗";
    rules["level" + n + "_alignment"] = "左对齐";
    rules["level" + n + "_line_spacing_enabled"] = true;
    rules["level" + n + "_line_spacing_pt"] = "28";
    rules["level" + n + "_first_indent_enabled"] = true;
    rules["level" + n + "_first_indent_chars"] = "0";
    // Only the spacing before is set, not the one after; adding the other here would change the
    // number of results expected for each level below.
    rules["level" + n + "_paragraph_before_pt"] = "6";
    rules["level" + n + "_outline_level"] = n;
  }
  rules["level1_no_indent"] = true;
  rules["heading_style_forbidden_enabled"] = true;
  rules["heading_auto_numbering_required_enabled"] = true;
  rules["heading_single_child_review_enabled"] = true;
  std::size_t opened = 0;
  for (const auto& file : testing::corpus_files()) {
    // The pointer is declared outside the try block so that the checker can be used after it,
    // while just the opening of the file is covered by the catch. An exception from one of the
    // phases is not caught and fails the test.
    std::unique_ptr<PhaseChecker> checker;
    try {
      checker = std::make_unique<PhaseChecker>(file.string(), rules);
    } catch (const std::exception&) {
      continue;  // a package the gate refuses is not this test's concern
    }
    ++opened;
    checker->check_headings();
    // Taken between the phases, so the continuity results are not part of it. The nine results of
    // a level are number, font, size, bold, alignment, line spacing, first-line indent, spacing
    // before and outline level, which gives 2 + 54 + 1 = 57 for each file, whatever it contains.
    const std::size_t heading_results = checker->results.size();
    checker->check_numbering_continuity();
    // Two document-wide rules, nine per level (no spacing after) and level 1's indent.
    EXPECT_EQ(heading_results, 2u + 6u * 9u + 1u) << file;
    // The number of body paragraphs is the upper limit for an index that counts from 1, so both
    // ends of the range are checked below.
    const auto paragraphs = static_cast<long long>(iter_body_paragraphs(*checker->doc).size());
    for (const auto& result : checker->results.items()) {
      // An item can fail only if it was counted, so a result with more failures than checked items
      // would mean that a check forgot to count something.
      EXPECT_GE(result.checked_count, result.fail_count) << file << " " << result.rule_key;
      for (const auto& finding : result.structured_details) {
        const auto& index = finding.anchor().paragraph_index();
        // Findings without a paragraph index, such as those in table cells, have no range to be
        // held to.
        if (index) {
          EXPECT_GE(*index, 1) << file << " " << result.rule_key;
          EXPECT_LE(*index, paragraphs) << file << " " << result.rule_key;
        }
      }
    }
  }
  // With no corpus files the test passes without checking anything. When there are some, at least
  // one must open; otherwise a fault that makes each file refuse to open would go unnoticed, as
  // the loop skips them.
  if (!testing::corpus_files().empty()) {
    EXPECT_GT(opened, 0u);
  }
}

}  // namespace
}  // namespace tessaly::word_checker
