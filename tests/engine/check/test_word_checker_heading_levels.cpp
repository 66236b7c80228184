/*
 * Checks how a Word checker turns list numbering, paragraph styles and outline levels into list
 * labels, heading levels and body text. For a document test, small helpers build WordprocessingML
 * strings, DocxBuilder packs them into a package, Fixture writes that to a temporary directory,
 * and an OpenChecker reads it back. Tests of plain text functions need no document and run over
 * tables of inputs and results. Expected results are keyed by paragraph index, which starts at 1
 * and counts blank body paragraphs but not those inside tables, so inserting a paragraph into a
 * test body shifts every expected index after it.
 */
#include <gtest/gtest.h>

#include <exception>
#include <map>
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

// The using-declarations republish members of the base class as public and inherit its
// constructors, so tests can look at intermediate results such as labels and the heading analysis
// instead of only at a finished check.
class OpenChecker : public DuroZozWordChecker {
 public:
  using DuroZozWordChecker::DuroZozWordChecker;
  using DuroZozWordChecker::auto_number_info_;
  using DuroZozWordChecker::body_blocks;
  using DuroZozWordChecker::body_paragraphs;
  using DuroZozWordChecker::heading_analysis;
  using DuroZozWordChecker::strict_heading_level_fast;
};

// ---- Fixture pieces -----------------------------------------------------------------------

std::string numbering_part(const std::string& inner) {
  // The namespace declarations must sit on the root element, because the pieces put inside use the
  // w: prefix without declaring it.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:numbering ") +
         testing::OOXML_NAMESPACES + ">" + inner + "</w:numbering>";
}

// The start is fixed at 1, so a test that needs another first number has to use an override on the
// instance. The text goes into the XML unescaped, and extra lands after w:lvlText, where the
// level's w:pPr and w:rPr belong.
std::string lvl(int ilvl, const std::string& fmt, const std::string& text, const std::string& extra = "") {
  return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + fmt +
         "\"/><w:lvlText w:val=\"" + text + "\"/>" + extra + "</w:lvl>";
}

// An empty levels string is allowed and gives a definition without any level, which several tests
// rely on.
std::string abstract_num(int id, const std::string& levels) {
  return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">" + levels + "</w:abstractNum>";
}

// Nothing checks that abstract_id exists; num(7, 99) uses this to make an instance that points at
// no definition.
std::string num(int id, int abstract_id, const std::string& overrides = "") {
  return "<w:num w:numId=\"" + std::to_string(id) + "\"><w:abstractNumId w:val=\"" + std::to_string(abstract_id) +
         "\"/>" + overrides + "</w:num>";
}

// Instance 0 is a special value here: it switches off numbering that a style would otherwise
// supply.
std::string num_pr(int num_id, int ilvl) {
  return "<w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" + std::to_string(num_id) +
         "\"/></w:numPr>";
}

// more_ppr is placed before the numbering reference because a paragraph style must come first
// within w:pPr.
std::string listed(const std::string& text, int num_id, int ilvl, const std::string& more_ppr = "") {
  return testing::paragraph(text, more_ppr + num_pr(num_id, ilvl));
}

// Wraps a paragraph in a one-cell table, which takes it out of the run of body paragraphs.
std::string table_with(const std::string& cell_paragraph) {
  return "<w:tbl><w:tr><w:tc>" + cell_paragraph + "</w:tc></w:tr></w:tbl>";
}

// Heading rules: each level's switch and sample (an empty sample leaves the level on through a
// font setting, so that it is not turned off for want of a value).
json::Value heading_rules(const std::map<int, std::string>& samples) {
  // Levels missing from the map get no keys at all, and the checker then treats them as off. Tests
  // use this to have headings at a level that is not switched on.
  json::Value rules = json::Value::object();
  for (const auto& [level, sample] : samples) {
    rules["level" + std::to_string(level) + "_enabled"] = true;
    // The key comes from the function under test because level 1 is named differently:
    // level1_number_pattern, against level4_pattern for level 4.
    rules[heading_pattern_key(level)] = sample;
    rules["level" + std::to_string(level) + "_font"] = "黑体";
  }
  return rules;
}

// Member order matters: dir is declared before path because members are initialised in declaration
// order, and path's initialiser writes the file into dir. Keep the Fixture in scope as long as its
// checker is used, since the temporary directory belongs to it.
struct Fixture {
  TempDir dir;
  std::string path;
  explicit Fixture(const DocxBuilder& builder) : path(builder.write(dir / "doc.docx").string()) {}
  // The checker is built directly in the caller's variable, as a returned temporary is not copied
  // or moved in C++17, so OpenChecker needs neither operation here.
  OpenChecker checker(const json::Value& rules = json::Value::object(), CheckerOptions options = {}) const {
    return OpenChecker(path, rules, std::move(options));
  }
};

// ---- List labels ----------------------------------------------------------------------------

TEST(AutoNumberInfo, LabelsCountersDefinitionsAndReviewFlags) {
  // Instances 1, 2 and 3 share definition 10 but must count separately, and 3 starts at 5 through
  // its override. Instances 4 to 7 each lack something different, so that a label that cannot be
  // formed can be told from a definition that is missing.
  const std::string numbering = numbering_part(
      abstract_num(10, lvl(0, "chineseCounting", "%1、") + lvl(1, "decimal", "%1.%2")) +
      abstract_num(11, lvl(0, "decimal", "%2.")) +   // a placeholder to a level that is not defined
      abstract_num(12, lvl(0, "decimal", "%1%")) +   // a "%" is left over
      abstract_num(13, "") +                         // links a numbering style only: no levels
      num(1, 10) + num(2, 10) +
      num(3, 10, "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/></w:lvlOverride>") + num(4, 11) +
      num(5, 12) + num(6, 13) + num(7, 99));
  DocxBuilder builder;
  builder
      .styles("<w:style w:type=\"paragraph\" w:styleId=\"ListStyle\"><w:name w:val=\"List Style\"/>"
              "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>")
      .related("rIdNum", "numbering", "word/numbering.xml", numbering)
      .body(listed("总则", 1, 0) +                                    // 1
            listed("编制依据", 1, 1) +                                 // 2
            listed("编制原则", 1, 1) +                                 // 3
            listed("另一列表", 2, 0) +                                 // 4: its own counters
            listed("工程概况", 1, 0) +                                 // 5
            listed("工程特点", 1, 1) +                                 // 6: restarted by 5
            listed("起始五", 3, 0) + listed("其后六", 3, 0) +          // 7, 8
            table_with(listed("表内条目", 1, 0)) +                     // not counted
            listed("缺级别", 4, 0) +                                   // 9
            listed("残留百分号", 5, 0) +                               // 10
            listed("仅有样式链接", 6, 0) +                             // 11
            listed("无定义", 7, 2) +                                   // 12
            testing::paragraph("取消编号", "<w:pStyle w:val=\"ListStyle\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr>") +  // 13
            testing::paragraph("样式编号", "<w:pStyle w:val=\"ListStyle\"/>") +  // 14
            testing::paragraph("普通段落"));                                     // 15
  Fixture fixture(builder);
  auto checker = fixture.checker();

  struct Expected {
    std::string label;
    long long num_id;
    int ilvl;
    bool review_required;
    bool definition_missing;
  };
  // Paragraphs 13 and 15 are absent on purpose: instance 0 cancels the style's numbering, and
  // plain text has none. Paragraph 14 takes instance 1 from its style and becomes 三、, the third
  // level-0 item after paragraphs 1 and 5, which also shows that the item in the table did not
  // advance the counter.
  const std::map<long long, Expected> expected = {
      {1, {"一、", 1, 0, false, false}},  {2, {"一.1", 1, 1, false, false}},  {3, {"一.2", 1, 1, false, false}},
      {4, {"一、", 2, 0, false, false}},  {5, {"二、", 1, 0, false, false}},  {6, {"二.1", 1, 1, false, false}},
      {7, {"五、", 3, 0, false, false}},  {8, {"六、", 3, 0, false, false}},  {9, {"", 4, 0, true, false}},
      {10, {"", 5, 0, true, false}},      {11, {"", 6, 0, true, true}},       {12, {"", 7, 2, true, true}},
      {14, {"三、", 1, 0, false, false}},
  };
  // Copies the records into the local type so that each field can be compared by paragraph index.
  std::map<long long, Expected> actual;
  for (const auto& [index, record] : checker.auto_number_info_) {
    actual[index] = {record.label, record.num_id, record.ilvl, record.review_required, record.definition_missing};
    // A spec exists exactly when a definition was found. Paragraphs 9 and 10 therefore have a spec
    // but no label, while 11 and 12 have neither.
    EXPECT_EQ(record.spec.has_value(), !record.definition_missing) << index;
  }
  // Comparing sizes first catches surplus records, which the loop over the expected entries would
  // not notice.
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [index, want] : expected) {
    // This must stop the test before the lookup below, because operator[] on a map would insert an
    // empty record for a missing index.
    ASSERT_TRUE(actual.contains(index)) << index;
    const auto& got = actual[index];
    EXPECT_EQ(got.label, want.label) << index;
    EXPECT_EQ(got.num_id, want.num_id) << index;
    EXPECT_EQ(got.ilvl, want.ilvl) << index;
    EXPECT_EQ(got.review_required, want.review_required) << index;
    EXPECT_EQ(got.definition_missing, want.definition_missing) << index;
  }
}

// In the test above, an instance without levels still gets a record because other instances have
// some. Here no instance leads to any level, and then the whole map stays empty instead of filling
// with records flagged for review.
TEST(AutoNumberInfo, NoDefinitionsMeansNoRecords) {
  struct Case {
    const char* name;
    std::optional<std::string> numbering;
  };
  // In the last case instance 1 links a definition without levels and instance 2 links definition
  // 5, which does not exist.
  const std::vector<Case> cases = {
      {"no numbering part", std::nullopt},
      {"unreadable numbering part", std::string("<w:numbering")},
      {"instances without levels", numbering_part(abstract_num(1, "") + num(1, 1) + num(2, 5))},
  };
  for (const auto& c : cases) {
    DocxBuilder builder;
    // The first case adds no part at all, so its paragraphs refer to numbering that the package
    // does not contain.
    if (c.numbering) builder.related("rIdNum", "numbering", "word/numbering.xml", *c.numbering);
    builder.body(listed("条目", 1, 0) + listed("条目", 2, 0));
    Fixture fixture(builder);
    auto checker = fixture.checker();
    EXPECT_TRUE(checker.auto_number_info_.empty()) << c.name;
    // The text must come through bare: a missing or broken numbering part costs the labels but not
    // the body text.
    EXPECT_EQ(checker.body_blocks().front().text, "条目") << c.name;
  }
}

TEST(AutoNumberInfo, LevelSpecsReadFontsThemeSizesIndentsAndOverrides) {
  // The major and minor East Asian fonts differ so that a mix-up of the two shows. The
  // complex-script typefaces are empty, which gives a theme reference that leads to no font name.
  const std::string theme =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a:theme "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"t\"><a:themeElements>"
      "<a:fontScheme name=\"f\"><a:majorFont><a:latin typeface=\"Cambria\"/><a:ea typeface=\"黑体\"/>"
      "<a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"宋体\"/>"
      "<a:cs typeface=\"\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";
  // Indents are in twentieths of a point, the Chars variants in hundredths of a character and font
  // sizes in half-points. The odd values 421 and 31 show that fractions survive: 421 / 20 = 21.05
  // and 31 / 2 = 15.5.
  const std::string level0 =
      lvl(0, "chineseCounting", "%1、",
          "<w:pPr><w:ind w:left=\"420\" w:hanging=\"421\" w:leftChars=\"200\" w:hangingChars=\"125\"/></w:pPr>"
          "<w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:eastAsiaTheme=\"minorEastAsia\" "
          "w:hAnsiTheme=\"majorBidi\"/><w:sz w:val=\"31\"/><w:szCs w:val=\"20\"/></w:rPr>");
  // Gives both a first-line and a hanging indent, to settle which one decides the first line, and
  // a w:sz that is not a number.
  const std::string level1 = lvl(1, "decimal", "%1.%2",
                                 "<w:pPr><w:ind w:firstLine=\"240\" w:hanging=\"100\" w:right=\"30\"/></w:pPr>"
                                 "<w:rPr><w:sz w:val=\"big\"/><w:szCs w:val=\"28\"/></w:rPr>");
  const std::string level2 = lvl(2, "decimal", "%3)", "<w:rPr><w:szCs w:val=\"21\"/></w:rPr>");
  // Three kinds of override: level 0 has both a start override (3) and a level of its own with a
  // different start (7), level 4 does not exist in the definition, and level 2 has a start that
  // cannot be read.
  const std::string overrides =
      "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"3\"/>"
      "<w:lvl w:ilvl=\"0\"><w:start w:val=\"7\"/><w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1)\"/>"
      "<w:rPr><w:rFonts w:eastAsia=\"仿宋\"/></w:rPr></w:lvl></w:lvlOverride>"
      "<w:lvlOverride w:ilvl=\"4\"><w:lvl w:ilvl=\"4\"><w:pPr><w:ind w:left=\"100\"/></w:pPr></w:lvl></w:lvlOverride>"
      "<w:lvlOverride w:ilvl=\"2\"><w:startOverride w:val=\"many\"/></w:lvlOverride>";
  DocxBuilder builder;
  builder.related("rIdTheme", "theme", "word/theme/theme1.xml", theme)
      .related("rIdNum", "numbering", "word/numbering.xml",
               numbering_part(abstract_num(0, level0 + level1 + level2) + num(1, 0) + num(2, 0, overrides)))
      .body(listed("一级", 1, 0) + listed("二级", 1, 1) + listed("三级", 1, 2) + listed("覆盖一级", 2, 0) +
            listed("覆盖五级", 2, 4) + listed("覆盖三级", 2, 2));
  Fixture fixture(builder);
  auto checker = fixture.checker();
  const auto& info = checker.auto_number_info_;
  // Each of the six paragraphs needs its record, since the at() calls below would throw for a
  // missing one.
  ASSERT_EQ(info.size(), 6u);

  const LevelSpec& first = *info.at(1).spec;
  EXPECT_EQ(first.fmt, "chineseCounting");
  EXPECT_EQ(first.start, 1);
  // Stops the test here if there are no fonts, because the next lines read through the optional.
  ASSERT_TRUE(first.font_names);
  // minorEastAsia is looked up in the theme, where the minor font's East Asian typeface is 宋体.
  EXPECT_EQ(first.font_names->east_asia, "宋体");
  EXPECT_EQ(first.font_names->ascii, "Times New Roman");
  EXPECT_FALSE(first.font_names->h_ansi);  // the theme names no such font: none a check could compare
  EXPECT_EQ(first.font_size_pt, 15.5);                     // w:sz wins over w:szCs
  EXPECT_EQ(first.left_indent_pt, 21.0);
  EXPECT_EQ(first.hanging_indent_pt, 21.05);
  // A hanging indent is also reported as a negative first-line indent of the same size, so a check
  // can read either form; the character values below follow the same rule.
  EXPECT_EQ(first.first_line_indent_pt, -21.05);
  EXPECT_EQ(first.left_indent_chars, 2.0);
  EXPECT_EQ(first.hanging_indent_chars, 1.25);
  EXPECT_EQ(first.first_line_indent_chars, -1.25);

  const LevelSpec& second = *info.at(2).spec;
  EXPECT_FALSE(second.font_names);
  EXPECT_FALSE(second.font_size_pt);  // w:sz present but unreadable: w:szCs is not tried
  // The explicit first-line value wins: 240 / 20 = 12, not the -5 that the hanging indent of 100
  // would give. The hanging value is still reported on its own.
  EXPECT_EQ(second.first_line_indent_pt, 12.0);
  EXPECT_EQ(second.hanging_indent_pt, 5.0);
  EXPECT_EQ(second.right_indent_pt, 1.5);
  EXPECT_FALSE(second.first_line_indent_chars);

  // With no w:sz at all, w:szCs is used: 21 / 2 = 10.5. Level 1 differs because its w:sz is
  // present.
  EXPECT_EQ(info.at(3).spec->font_size_pt, 10.5);
  EXPECT_EQ(info.at(3).label, "1)");

  // The override adds fonts and sets the start; its format, start and level text are not read.
  const LevelSpec& overridden = *info.at(4).spec;
  // The number comes from the start override, 3, and the form from the definition's
  // chineseCounting and "%1、", hence 三、 rather than VII).
  EXPECT_EQ(info.at(4).label, "三、");
  EXPECT_EQ(overridden.start, 3);
  EXPECT_EQ(overridden.fmt, "chineseCounting");
  EXPECT_EQ(overridden.font_names->east_asia, "仿宋");
  // The override's fonts replace the level's set as a whole: Times New Roman from the definition
  // is not carried over. Size and indents, which the override does not mention, are kept.
  EXPECT_FALSE(overridden.font_names->ascii);
  EXPECT_EQ(overridden.font_size_pt, 15.5);
  EXPECT_EQ(overridden.left_indent_pt, 21.0);
  // A level only the override defines: decimal with the default level text.
  const LevelSpec& created = *info.at(5).spec;
  EXPECT_EQ(created.fmt, "decimal");
  // The default text uses the level's own placeholder, which counts from 1, so w:ilvl 4 becomes
  // %5.
  EXPECT_EQ(created.text, "%5、");
  EXPECT_EQ(created.left_indent_pt, 5.0);
  EXPECT_EQ(info.at(5).label, "1、");
  // An unreadable start override keeps the level's start.
  EXPECT_EQ(info.at(6).spec->start, 1);
  EXPECT_EQ(info.at(6).label, "1)");
}

// ---- Visible text and body blocks -----------------------------------------------------------

TEST(BodyBlocks, VisibleTextPutsTheLabelBeforeTypedTextWithoutANumber) {
  // Paragraph 3 would be labelled 1.2, but its typed 1、 is kept instead. Paragraph 4 is in the
  // list yet has no text, and a label alone makes no block. Blocks keep their paragraph index, so
  // 正文 is 6 although it is only the fourth block.
  DocxBuilder builder;
  builder
      .related("rIdNum", "numbering", "word/numbering.xml",
               numbering_part(abstract_num(0, lvl(0, "decimal", "%1.") + lvl(1, "decimal", "%1.%2")) + num(1, 0)))
      .body(listed("总体说明", 1, 0) + listed("概述", 1, 1) + listed("  1、项目概况 ", 1, 1) +
            listed("", 1, 1) + testing::paragraph("   ") + testing::paragraph(" 正文 "));
  Fixture fixture(builder);
  auto checker = fixture.checker();
  std::vector<std::pair<long long, std::string>> blocks;
  for (const auto& block : checker.body_blocks()) blocks.emplace_back(block.index, block.text);
  EXPECT_EQ(blocks, (std::vector<std::pair<long long, std::string>>{
                        {1, "1.总体说明"}, {2, "1.1概述"}, {3, "1、项目概况"}, {6, "正文"}}));
}

// An ASCII stop counts as a number's end only when a blank follows. So "1. 范围" keeps its own
// number, while "1.范围" is taken as plain text and gets the label 3 in front, giving 31.范围. Blank
// text stays empty even with a label.
TEST(VisibleNumberedText, LabelOnlyWhenTheTextHasNoLeadingNumber) {
  struct Case {
    const char* text;
    const char* label;
    const char* visible;
  };
  const Case cases[] = {
      {" 概述 ", "1.1", "1.1概述"},   {"1、项目概况", "1.1", "1、项目概况"}, {"一、总则", "1", "一、总则"},
      {"1.2 范围", "3", "1.2 范围"},  {"1. 范围", "3", "1. 范围"},          {"1.范围", "3", "31.范围"},
      {"  ", "3", ""},                {"概述", "", "概述"},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_numbered_text(c.text, c.label), c.visible) << c.text;
}

// ---- Numerals and number tokens -------------------------------------------------------------

TEST(ChineseNumerals, ReadAndWrittenFromOneToNinetyNine) {
  // Two digits side by side without a ten, such as 一二, have no value, and neither do 零, 百 or ASCII
  // digits. Blanks around the numeral are ignored.
  const std::vector<std::pair<std::string, std::optional<long long>>> read = {
      {"二十三", 23}, {"十五", 15}, {"三十", 30}, {"一二", std::nullopt}, {"十", 10},  {" 九 ", 9},
      {"", std::nullopt}, {"零", std::nullopt}, {"百", std::nullopt},   {"九十九", 99}, {"十十", 10},
      {"二十十", 0}, {"3", std::nullopt},
  };
  for (const auto& [text, value] : read) EXPECT_EQ(chinese_number_to_int(text), value) << text;

  // Chinese numerals are written only from 1 to 99; 100, 0 and negative values come back as
  // ordinary digits. Ten is 十 without a leading 一, as in 十一 for 11.
  const std::vector<std::pair<long long, std::string>> written = {
      {1, "一"}, {9, "九"}, {10, "十"}, {11, "十一"}, {19, "十九"}, {20, "二十"}, {23, "二十三"}, {99, "九十九"},
      {100, "100"}, {0, "0"}, {-3, "-3"},
  };
  for (const auto& [value, text] : written) EXPECT_EQ(int_to_chinese_number(value), text) << value;

  // Formats are matched without regard to the case of the first letter, and the Thousand variant
  // is treated like chineseCounting. Roman and full-width formats are not rendered and give plain
  // digits.
  EXPECT_EQ(number_format(12, "chineseCounting"), "十二");
  EXPECT_EQ(number_format(12, "ChineseCountingThousand"), "十二");
  EXPECT_EQ(number_format(12, "upperRoman"), "12");
  EXPECT_EQ(number_format(12, "decimalFullWidth"), "12");
}

TEST(NumberTokens, LeadingTokenFamilies) {
  struct Case {
    const char* text;
    std::optional<LeadingNumberToken> token;
  };
  // A token holds its family, the groups before the last one, the last number and the token text.
  // 1.2.3 gives {1, 2} and 3. The text ends in 、 whatever separator was typed, so "3. 概况" and
  // "3、概况" compare equal. 一二、 keeps its family and text without a value, and a number with nothing
  // after it is no token.
  const std::vector<Case> cases = {
      {"三、施工部署", LeadingNumberToken{"chinese", {}, 3, "三、"}},
      {" 十二．质量 ", LeadingNumberToken{"chinese", {}, 12, "十二、"}},
      {"一二、标题", LeadingNumberToken{"chinese", {}, std::nullopt, "一二、"}},
      {"1.2.3 范围", LeadingNumberToken{"decimal", {1, 2}, 3, "1.2.3、"}},
      {"1.2、范围", LeadingNumberToken{"decimal", {1}, 2, "1.2、"}},
      {"１.２范围", LeadingNumberToken{"decimal", {1}, 2, "１.２、"}},
      {"3、概况", LeadingNumberToken{"arabic", {}, 3, "3、"}},
      {"3. 概况", LeadingNumberToken{"arabic", {}, 3, "3、"}},
      {"3.概况", std::nullopt},
      {"1．2 概况", std::nullopt},  // groups of a decimal number are joined by the ASCII stop
      {"（一）依据", std::nullopt},
      {"三、", std::nullopt},
      {"3 概况", std::nullopt},
      {"概况", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_number_token(c.text), c.token) << c.text;
}

// Runs three readers over the same texts because they accept different things, and a change to one
// should not silently move the others.
TEST(NumberTokens, NumberTextsAndValues) {
  struct Case {
    const char* text;
    const char* extracted;     // extract_number_text
    const char* manual;        // manual_heading_token
    std::vector<long long> values;  // heading_values_from_text
  };
  // 1.2.3 without a closing separator is extracted and has values but is no manual token. For （一）
  // it is the reverse: both texts are found, but no values are read. A chapter number is valued
  // only when its numeral is Chinese, so 第十二章 gives 12 and 第3章 gives none.
  const std::vector<Case> cases = {
      {"第三章 总则", "第三章", "第三章", {3}},
      {"第3章。总则", "第3章。", "", {}},
      {"第十二章、总则", "第十二章、", "第十二章", {12}},
      {"一、总则", "一、", "一、", {1}},
      {"1.2.3 范围", "1.2.3", "", {1, 2, 3}},
      {"1.2. 范围", "1.2.", "1.2.", {1, 2}},
      {"1.2、范围", "1.2、", "1.2、", {1, 2}},
      {"1．范围", "1．", "1．", {1}},
      {"（一）依据", "（一）", "（一）", {}},
      {"(2)依据", "(2)", "(2)", {}},
      {"A. 附录", "A.", "", {}},
      {"十 施工", "十", "", {10}},
      {"十", "十", "", {10}},
      // A numeral or a letter that starts a word is no number.
      {"八大模块上方显示", "", "", {}},
      {"一是加强管理", "", "", {}},
      {"BIM模型应用", "", "", {}},
      {"B 附录", "B", "", {}},
      {"概述", "", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_number_text(c.text), c.extracted) << c.text;
    EXPECT_EQ(manual_heading_token(c.text), c.manual) << c.text;
    EXPECT_EQ(heading_values_from_text(c.text), c.values) << c.text;
  }
  // Stray blanks and punctuation around a token are skipped, and the full-width stop separates
  // groups here, unlike in leading_number_token. 第一百章 gives nothing because the numeral reader
  // does not know 百.
  const std::vector<std::pair<std::string, std::vector<long long>>> token_values = {
      {" 1.2、", {1, 2}}, {"1．2", {1, 2}}, {"。三、", {3}}, {"第五章", {5}}, {"第一百章", {}},
      {"（3）", {}},      {"第3章", {}},     {"A", {}},      {"", {}},
  };
  for (const auto& [token, values] : token_values) EXPECT_EQ(number_values_from_token(token), values) << token;
}

// ---- Styles and numbering references ------------------------------------------------------

TEST(ParagraphStyleFacts, WordHeadingStylesAndNumberingReferences) {
  struct Case {
    std::string ppr;
    bool heading_style;
    bool has_numbering;
  };
  // The two facts travel differently along a style chain. Listed is based on Cn2 and inherits its
  // numbering, but it is no heading style, because the name of the paragraph's own style decides
  // that. A name such as Heading without a level number does not count either.
  const std::vector<Case> cases = {
      {"", false, false},
      {"<w:pStyle w:val=\"H1\"/>", true, false},
      {"<w:pStyle w:val=\"Cn2\"/>", true, true},
      {"<w:pStyle w:val=\"Listed\"/>", false, true},
      {"<w:pStyle w:val=\"Unlisted\"/>", false, false},  // the nearest w:numPr has instance 0
      {"<w:pStyle w:val=\"Listed\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr>", false, false},
      {"<w:numPr><w:ilvl w:val=\"1\"/></w:numPr>", false, true},  // no instance id still counts
      {"<w:pStyle w:val=\"Headingless\"/>", false, false},
  };
  // One paragraph per case, in the same order, so paragraph i belongs to case i.
  std::string body;
  for (const auto& c : cases) body += testing::paragraph("文字", c.ppr);
  DocxBuilder builder;
  builder.body(body).styles(
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading 1\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Cn2\"><w:name w:val=\"标题 2\"/>"
      "<w:pPr><w:numPr><w:numId w:val=\"4\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Listed\"><w:name w:val=\"List\"/><w:basedOn w:val=\"Cn2\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Unlisted\"><w:name w:val=\"Unlisted\"/><w:basedOn w:val=\"Cn2\"/>"
      "<w:pPr><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Headingless\"><w:name w:val=\"Heading\"/></w:style>");
  // Opens the package from memory and asks the paragraph functions directly, with no checker
  // involved.
  auto doc = docx::Document::from_bytes(builder.bytes());
  auto paragraphs = doc->paragraphs();
  // Guards the loop below, which indexes both lists with the same counter.
  ASSERT_EQ(paragraphs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(uses_word_heading_style(paragraphs[i]), cases[i].heading_style) << cases[i].ppr;
    EXPECT_EQ(paragraph_has_numbering(paragraphs[i]), cases[i].has_numbering) << cases[i].ppr;
  }
}

TEST(HeadingRules, PatternKeysValuesAndConfiguredNumbering) {
  EXPECT_EQ(heading_pattern_key(1), "level1_number_pattern");
  EXPECT_EQ(heading_pattern_key(4), "level4_pattern");
  // Level 1 has a sample but is off, and level 2 is on, through the text value 是, but has no
  // sample. Neither is enough by itself: a level counts only with both.
  json::Value rules = {{"level1_enabled", false}, {"level1_number_pattern", " 一、 "}, {"level2_enabled", "是"},
                       {"level2_pattern", ""}};
  // The blanks around the sample are trimmed. A level without a key, like 3 below, reads as an
  // empty string.
  EXPECT_EQ(heading_pattern_value(rules, 1), "一、");
  EXPECT_EQ(heading_pattern_value(rules, 3), "");
  EXPECT_FALSE(has_configured_heading_numbering(rules));  // level 1 is off, level 2 has no sample
  rules["level2_pattern"] = "1.1";
  EXPECT_TRUE(has_configured_heading_numbering(rules));
  // Rules that are null are accepted and count as nothing configured.
  EXPECT_FALSE(has_configured_heading_numbering(json::Value()));
}

// ---- Heading levels ------------------------------------------------------------------------

std::string outline(int value) { return "<w:outlineLvl w:val=\"" + std::to_string(value) + "\"/>"; }

// Several styles hold conflicting signs on purpose. OutlinedHeading2 is named level 2 but has
// outline value 3, which is level 4. Child has an unreadable outline value, so its base style has
// to decide. Caption has outline value 0 and would be a level-1 heading if captions were not
// excluded.
std::string heading_styles() {
  return "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Cn2\"><w:name w:val=\"标题2\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"OutlinedHeading2\"><w:name w:val=\"Heading 2\"/>"
         "<w:pPr><w:outlineLvl w:val=\"3\"/></w:pPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Child\"><w:name w:val=\"Body Child\"/>"
         "<w:basedOn w:val=\"Heading3\"/><w:pPr><w:outlineLvl w:val=\"x\"/></w:pPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"TOC1\"><w:name w:val=\"toc 1\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"20\"><w:name w:val=\"目录 2\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Caption\"><w:name w:val=\"caption\"/>"
         "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>";
}

// A heading is what the document declares: typed numbers, whatever the samples say, make none.
TEST(StrictHeadingLevel, TheDocumentsOwnLevelWhoseSwitchIsOn) {
  struct Case {
    std::string text;
    std::string ppr;
    std::optional<int> level;  // levels 1 to 5 on, 6 off
  };
  // w:outlineLvl counts from 0 and heading levels from 1, so outline(2) is expected as level 3 and
  // outline(5) as level 6.
  const std::vector<Case> cases = {
      {"一、总体", "", std::nullopt},  // fits the level-1 sample, but nothing makes it a heading
      {"1、概述", "", std::nullopt},
      {"164.管理员签收申请", "", std::nullopt},
      {"1.1 概述", "", std::nullopt},
      {"1.1 概述", outline(2), 3},
      {"1.2 开发方式", "<w:pStyle w:val=\"Heading3\"/>", 3},  // the style's level, not the number's
      {"项目概况", outline(0), 1},
      {"项目概况", outline(9), std::nullopt},  // Word's body text
      {"项目概况", outline(5), std::nullopt},  // level 6 is off
      {"项目概况", "<w:pStyle w:val=\"Cn2\"/>", 2},
      {"项目概况", "<w:pStyle w:val=\"OutlinedHeading2\"/>", 4},  // its outline before its name
      {"项目概况", "<w:pStyle w:val=\"Child\"/>", 3},             // from the base style's name
      {"项目概况", "", std::nullopt},
  };
  std::string body;
  for (const auto& c : cases) body += testing::paragraph(c.text, c.ppr);
  DocxBuilder builder;
  builder.body(body).styles(heading_styles());
  Fixture fixture(builder);
  // Level 4 has no sample and stays on through its font; without that, the OutlinedHeading2 case
  // would give no level.
  auto checker = fixture.checker(heading_rules({{1, "一、"}, {2, "1、"}, {3, "1.1"}, {4, ""}, {5, "1.1.1.1"}}));
  const auto& blocks = checker.body_blocks();
  // Holds only while no case has blank text, since blank paragraphs give no block. Once it holds,
  // block i is case i.
  ASSERT_EQ(blocks.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(checker.strict_heading_level_fast(blocks[i].paragraph), cases[i].level)
        << i << " " << cases[i].text << " " << cases[i].ppr;
  const auto& analysis = checker.heading_analysis();
  // Every block has an entry here, including those without a level.
  EXPECT_EQ(analysis.strict_levels.size(), cases.size());
  // Level 6 is off, yet the paragraph is the document's heading all the same.
  EXPECT_EQ(analysis.heading_levels.at(9), 6);
  // heading_levels records what the document declares, and level_map only the levels whose rules
  // are on. Paragraph 9 is in the first and not in the second.
  EXPECT_FALSE(analysis.level_map.contains(9));
}

// A numbered paragraph in a body style is a heading when its list level is one: the level states
// an outline level, or it is linked to a heading style. Other lists are list items.
TEST(StrictHeadingLevel, ListLevelsLinkedToHeadings) {
  // Definition 1 shows both links: level 0 names the style Heading1, and level 1 has outline value
  // 1, which means heading level 2. Definition 2 has neither and is an ordinary list.
  const std::string numbering = numbering_part(
      abstract_num(1, lvl(0, "chineseCounting", "%1、", "<w:pStyle w:val=\"Heading1\"/>") +
                          lvl(1, "decimal", "%1.%2", "<w:pPr>" + outline(1) + "</w:pPr>")) +
      abstract_num(2, lvl(0, "decimal", "%1.")) + num(1, 1) + num(2, 2));
  DocxBuilder builder;
  builder.styles(heading_styles())
      .related("rIdNum", "numbering", "word/numbering.xml", numbering)
      .body(listed("项目概述", 1, 0) + listed("开发方式", 1, 1) + listed("管理员签收申请", 2, 0) +
            listed("可以导出", 2, 0));
  Fixture fixture(builder);
  auto checker = fixture.checker(heading_rules({{1, "一、"}, {2, "1.1"}}));
  // The paragraphs themselves have no style or outline level, so these levels can only come from
  // the list. Both items of instance 2 stay in the body text below.
  EXPECT_EQ(checker.heading_analysis().level_map, (std::map<long long, int>{{1, 1}, {2, 2}}));
  std::vector<long long> body;
  for (const auto& p : checker.body_paragraphs()) body.push_back(p.index);
  EXPECT_EQ(body, (std::vector<long long>{3, 4}));
}

// The contents: styled entries, and whatever stands in a TOC field's result, are never headings,
// even with an outline level; captions neither.
TEST(ContentsParagraphs, TocFieldsAndStyledEntries) {
  // A complex field is spread over runs: begin, instruction, separate, result, end. Its parts may
  // lie in different paragraphs, as the contents field below does.
  const std::string begin = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
  const std::string separate = "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
  const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  auto instr = [](const std::string& text) {
    return "<w:r><w:instrText xml:space=\"preserve\">" + text + "</w:instrText></w:r>";
  };
  auto run = [](const std::string& text) { return "<w:r><w:t>" + text + "</w:t></w:r>"; };
  auto p = [](const std::string& ppr, const std::string& content) {
    return "<w:p><w:pPr>" + ppr + "</w:pPr>" + content + "</w:p>";
  };
  // A field nested inside the contents entries. Its end must close only itself: if it closed the
  // surrounding TOC field, paragraph 2, which has an outline level, would be taken for a heading.
  const std::string page_ref = begin + instr(" PAGEREF _Toc101 \\h ") + separate + run("3") + end;
  // The TOC field opens in paragraph 1 and closes in paragraph 3, which has no text of its own but
  // still belongs to it. Paragraph 7 counts through its style name alone, 8 through a simple
  // field, and 9 shows that other kinds of field are not contents.
  const std::string body =
      p("<w:pStyle w:val=\"TOC1\"/>", begin + instr(" TOC \\o \"1-3\" \\h \\z \\u ") + separate +
                                          "<w:hyperlink w:anchor=\"_Toc101\">" + run("一、项目概述") + page_ref +
                                          "</w:hyperlink>") +                                    // 1
      p(outline(1), "<w:hyperlink w:anchor=\"_Toc102\">" + run("1.1 开发方式") + page_ref + "</w:hyperlink>") +  // 2
      p("", end) +                                                                                  // 3
      p("<w:pStyle w:val=\"Heading1\"/>", run("一、项目概述")) +                                    // 4
      p("<w:pStyle w:val=\"Heading2\"/>", run("1.1 开发方式")) +                                    // 5
      p("<w:pStyle w:val=\"Caption\"/>", run("图1 总体架构")) +                                     // 6
      p("<w:pStyle w:val=\"20\"/>" + outline(0), run("二、其他")) +                                 // 7
      p(outline(0), "<w:fldSimple w:instr=\" TOC \\o \">" + run("三、附录") + "</w:fldSimple>") +  // 8
      p("", begin + instr(" HYPERLINK \\l \"_Toc9\" ") + separate + run("链接") + end) +           // 9
      p("<w:pStyle w:val=\"Heading1\"/>", begin + instr(" TOC ") + separate + run("一、未闭合"));  // 10
  DocxBuilder builder;
  builder.styles(heading_styles()).body(body);
  Fixture fixture(builder);
  auto checker = fixture.checker(heading_rules({{1, "一、"}, {2, "1.1"}}));
  const auto& analysis = checker.heading_analysis();
  // A field that is never closed marks nothing by itself.
  EXPECT_EQ(analysis.contents, (std::set<long long>{1, 2, 3, 7, 8}));
  // Paragraph 10 remains a heading through its style although a TOC field opens in it. Caption
  // paragraph 6 is missing despite the outline value of its style.
  EXPECT_EQ(analysis.heading_levels, (std::map<long long, int>{{4, 1}, {5, 2}, {10, 1}}));
  // Nor are contents entries body text; a caption is.
  std::vector<long long> body_indexes;
  for (const auto& paragraph : checker.body_paragraphs()) body_indexes.push_back(paragraph.index);
  EXPECT_EQ(body_indexes, (std::vector<long long>{6, 9}));
}

TEST(BodyParagraphs, HeadingsLeaveTypedListItemsAndPlainTextStay) {
  DocxBuilder builder;
  // Paragraphs 3, 5 and 7 begin with typed numbers but declare no level, so they stay in the body
  // text. Paragraph 6 is blank and appears in neither result.
  builder.styles(heading_styles())
      .body(testing::paragraph("一、总体", "<w:pStyle w:val=\"Heading1\"/>") + testing::paragraph("本工程位于市区。") +
            testing::paragraph("1、施工准备") + testing::paragraph("二、工程概况", outline(0)) +
            testing::paragraph("三 施工部署") + testing::paragraph("  ") + testing::paragraph("2. 材料进场") +
            testing::paragraph("项目说明", "<w:pStyle w:val=\"Heading3\"/>"));
  Fixture fixture(builder);
  // Level 3 is off: its heading is still no body text.
  auto checker = fixture.checker(heading_rules({{1, "一、"}, {2, "无编号"}}));
  std::vector<long long> indexes;
  for (const auto& p : checker.body_paragraphs()) indexes.push_back(p.index);
  // Paragraph 8 is missing here and also from level_map below: a heading at a level that is off is
  // neither checked as a heading nor counted as body text.
  EXPECT_EQ(indexes, (std::vector<long long>{2, 3, 5, 7}));
  EXPECT_EQ(checker.heading_analysis().level_map, (std::map<long long, int>{{1, 1}, {4, 1}}));
}

TEST(BodyParagraphs, CancellationWhileBuildingPassesThrough) {
  DocxBuilder builder;
  builder.body(testing::paragraph("一、总体", outline(0)) + testing::paragraph("正文"));
  Fixture fixture(builder);
  // The callback captures this flag by reference, so it must be declared before the checker and
  // outlive its use.
  bool cancel = false;
  CheckerOptions options;
  options.cancel_callback = [&cancel] {
    if (cancel) throw CheckCancelled();
  };
  auto checker = fixture.checker(heading_rules({{1, "一、"}}), options);
  // Set only after the checker exists, so that the exception comes from building the body
  // paragraphs and not from the constructor.
  cancel = true;
  EXPECT_THROW(checker.body_paragraphs(), CheckCancelled);
  cancel = false;
  // The second call must give the full result, so a cancelled build may not leave a partial list
  // behind for later calls. One paragraph remains because the other is a heading.
  EXPECT_EQ(checker.body_paragraphs().size(), 1u);
}

// Documents written by other programs: numbering, labels and heading levels are read without
// failing, and every record names a level that a body paragraph really refers to.
TEST(HeadingLevelsCorpus, RealDocumentsGiveConsistentFacts) {
  const json::Value rules = heading_rules({{1, "一、"}, {2, "1.1"}, {3, "1.1.1"}, {4, ""}});
  // With no corpus files the loop does nothing and the test passes.
  for (const auto& file : testing::corpus_files()) {
    // Held by pointer so that only the construction lies inside the try block, while the checks
    // after it can still use the object. An exception thrown by a later step then fails the test
    // instead of skipping the file.
    std::unique_ptr<OpenChecker> checker;
    try {
      checker = std::make_unique<OpenChecker>(file.string(), rules);
    } catch (const std::exception&) {
      continue;  // refused by the package gate or not openable: not this module's concern
    }
    const auto& blocks = checker->body_blocks();
    const auto& analysis = checker->heading_analysis();
    // A mismatch ends the whole test, so the remaining files are not looked at.
    ASSERT_EQ(analysis.strict_levels.size(), blocks.size()) << file;
    for (const auto& [index, record] : checker->auto_number_info_) {
      // Review is asked for exactly when no label could be formed, and this must hold in both
      // directions.
      EXPECT_EQ(record.review_required, record.label.empty()) << file << " " << index;
      if (record.definition_missing) {
        EXPECT_FALSE(record.spec) << file << " " << index;
      }
    }
    // Only the range is checked, since the right levels for these documents are not known here.
    for (const auto& [index, level] : analysis.level_map) {
      EXPECT_GE(level, 1) << file;
      EXPECT_LE(level, 6) << file;
    }
    // Body paragraphs are what remains of the blocks once headings and contents are taken out, so
    // there can never be more of them.
    EXPECT_LE(checker->body_paragraphs().size(), blocks.size()) << file;
  }
}

}  // namespace
}  // namespace tessaly::word_checker
