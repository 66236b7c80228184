/*
 * Builds small Word packages in memory and checks what the formatting readers make of them: fonts,
 * sizes, flags, colours, spacing, indents, outline levels and block order. In most tests a table
 * row's property, style and source strings pass through one_run, make and Sources, and the reader
 * then gets the run or paragraph and the source nodes. Many rows let two levels disagree, or leave
 * one silent or unreadable, so the expected value shows which level wins, roughly own properties,
 * sources, styles, document defaults. The fixture and the sources live to the end of each loop
 * pass, because the nodes come from trees they own. The last test has no expected values: it runs
 * the readers over whole documents and checks only ranges and the absence of exceptions.
 */
#include "engine/reading/word_utils_format.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "support/docx_builder.h"

namespace tessaly::word_utils {
// Readable failure output for the reader records.
void PrintTo(const SpacingPair& pair, std::ostream* os) {
  // An unset side prints as a word and a stated zero as 0.000000. The readers treat the two
  // differently, so a failure message has to keep them apart.
  auto side = [](const std::optional<double>& v) { return v ? std::to_string(*v) : std::string("<none>"); };
  *os << "(before " << side(pair.before) << ", after " << side(pair.after) << ")";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the records they print. Moved into the anonymous namespace below, they would no
// longer be picked up.
void PrintTo(const FontNames& names, std::ostream* os) {
  for (auto key : FontNames::KEYS) *os << key << "=" << names.at(key).value_or("<none>") << " ";
}
}  // namespace tessaly::word_utils

namespace tessaly {
namespace {

using testing::DocxBuilder;
using word_utils::FontNames;
using word_utils::SpacingPair;
using word_utils::StyleSources;

// Needed by Sources, whose fragments are parsed as documents of their own. Without this
// declaration on the root, the w: prefix would be unbound there.
constexpr const char* W_NS = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// ---- Fixtures ------------------------------------------------------------------------------

std::string style(const std::string& type, const std::string& id, const std::string& inner, const std::string& base = "",
                  bool is_default = false) {
  // The pieces are joined as raw text with no escaping, so id and base must be valid attribute
  // values and inner must be well-formed elements.
  std::string s = "<w:style w:type=\"" + type + "\"";
  // Marks the style that serves elements naming no style of this type. The tests use it for the
  // default character style, which is asked after the paragraph style, and for a default paragraph
  // style.
  if (is_default) s += " w:default=\"1\"";
  s += " w:styleId=\"" + id + "\">";
  // An empty base writes no w:basedOn, so the style chain ends here. The base is only a name: it
  // may be defined later in the same string, or point back to form a loop, as Loop1 and Loop2 do.
  if (!base.empty()) s += "<w:basedOn w:val=\"" + base + "\"/>";
  return s + inner + "</w:style>";
}
// The parameter order is id, inner, base. The last three are optional or plain strings, so a base
// passed in place of inner compiles and ends up as stray text in the style.
std::string pstyle(const std::string& id, const std::string& inner, const std::string& base = "", bool is_default = false) {
  return style("paragraph", id, inner, base, is_default);
}
std::string cstyle(const std::string& id, const std::string& inner, const std::string& base = "", bool is_default = false) {
  return style("character", id, inner, base, is_default);
}
// Both halves are written even when one is empty. A row with run defaults only therefore also has
// an empty w:pPr among its paragraph defaults, and that must count as stating nothing.
std::string defaults(const std::string& rpr, const std::string& ppr = "") {
  return "<w:docDefaults><w:rPrDefault><w:rPr>" + rpr + "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>" + ppr +
         "</w:pPr></w:pPrDefault></w:docDefaults>";
}

// The arguments are the children of a:majorFont and a:minorFont: a:latin, a:ea and a:cs entries,
// and a:font entries that name a typeface for one script.
std::string theme_part(const std::string& major, const std::string& minor) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
         "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
         "<a:fontScheme name=\"F\"><a:majorFont>" +
         major + "</a:majorFont><a:minorFont>" + minor + "</a:minorFont></a:fontScheme></a:themeElements></a:theme>";
}

// Owns the document that the paragraphs and runs below are taken from, so a test keeps the fixture
// in a variable for as long as it uses them.
struct Fixture {
  std::unique_ptr<docx::Document> doc;
  docx::Paragraph paragraph(std::size_t i = 0) const { return doc->paragraphs().at(i); }
  // Counts only the runs standing directly in the paragraph. A run inside a hyperlink is not among
  // them and has to be fetched through hyperlinks(), as the hyperlink tests do.
  docx::Run run(std::size_t p = 0, std::size_t r = 0) const { return doc->paragraphs().at(p).runs().at(r); }
};

// An empty styles_xml or theme leaves that part unset in the builder instead of adding an empty
// part. The theme tests rely on this to tell a package without a theme from one whose theme cannot
// be parsed.
Fixture make(const std::string& body, const std::string& styles_xml = "", const std::string& theme = "") {
  DocxBuilder builder;
  builder.body(body);
  if (!styles_xml.empty()) builder.styles(styles_xml);
  if (!theme.empty()) builder.related("rIdTheme", "theme", "word/theme/theme1.xml", theme);
  return {docx::Document::from_bytes(builder.bytes())};
}

// Table-style sources: property elements parsed from their own trees, as a resolver hands them
// over. An empty text stands for a missing element (a null node).
class Sources {
 public:
  // The root is rPr for run readers and pPr for paragraph readers, so each node handed over is the
  // property element itself and not a parent of it.
  Sources(const char* root, const std::vector<std::string>& inners) {
    for (const auto& inner : inners) {
      // The null node keeps its place in the list. Readers therefore meet it in the middle of a
      // search and must step over it to the next source, as in the rows whose first source text is
      // empty.
      if (inner.empty()) {
        nodes_.emplace_back();
        continue;
      }
      std::string xml = std::string("<w:") + root + " " + W_NS + ">" + inner + "</w:" + root + ">";
      // Each tree sits in its own heap allocation, so growth of docs_ moves only pointers and
      // never the xml::Document a node was taken from.
      docs_.push_back(std::make_unique<xml::Document>(xml::Document::parse(xml)));
      nodes_.push_back(docs_.back()->root());
    }
  }
  const StyleSources& nodes() const { return nodes_; }

 private:
  // Holds one tree per non-empty text, while nodes_ holds one entry per text, so the indexes
  // differ: for an empty text followed by a w:b, docs_ has 1 entry and nodes_ has 2. Declared
  // before nodes_, it is destroyed after it, and the trees outlast the nodes.
  std::vector<std::unique_ptr<xml::Document>> docs_;
  StyleSources nodes_;
};

// One paragraph with one run, the paragraph's own pPr and the run's own rPr as given.
std::string one_run(const std::string& ppr, const std::string& rpr, const std::string& text = "文字") {
  return testing::paragraph(text, ppr, rpr);
}

// Ties the test paragraph to the style with id P. Rows that define no style P still carry this
// reference, and their expected values then come from the own properties, the sources, the
// document defaults or nothing.
const std::string P_STYLE = "<w:pStyle w:val=\"P\"/>";

// The order is East Asian, ASCII, high ANSI. The three parameters share one type, so swapped
// arguments compile and only show up as a failed comparison.
FontNames names(std::optional<std::string> east_asia, std::optional<std::string> ascii,
                std::optional<std::string> h_ansi) {
  return FontNames{std::move(east_asia), std::move(ascii), std::move(h_ansi)};
}

// ---- Run readers ---------------------------------------------------------------------------

TEST(RunFontNames, LevelsFillTheKeysOneByOne) {
  // The typefaces all differ, so taking the major font for the minor one, or the wrong script,
  // shows in the result. minorHAnsi must give Calibri, majorAscii Cambria and majorBidi Arial. The
  // minor a:ea is empty on purpose, which sends minorEastAsia to the Hans entry.
  const std::string theme = theme_part("<a:latin typeface=\"Cambria\"/><a:ea typeface=\"黑体\"/><a:cs typeface=\"Arial\"/>",
                                       "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/>"
                                       "<a:font script=\"Hans\" typeface=\"宋体\"/>");
  // The search runs separately for each key, so one result can mix levels. In the character style
  // row C1 gives the East Asian name, its base C2 the ASCII name Calibri, and only then the
  // paragraph style the high ANSI name Verdana. In the default character style row P wins the East
  // Asian name, yet the default character style still fills high ANSI with Georgia.
  struct Case {
    const char* name;
    std::string styles;
    std::string ppr, rpr;
    std::vector<std::string> sources;
    FontNames expected;
    // Rows leave this out to pass the paragraph. The one row that sets it to false expects three
    // unset names, although the run does stand in a paragraph with style P.
    bool with_paragraph = true;
  } cases[] = {
      // As in Word, an ASCII name sets no other script: the keys it leaves out are inherited.
      {"an own ascii name leaves the east asian name to the styles",
       pstyle("P", "<w:rPr><w:rFonts w:eastAsia=\"宋体\"/></w:rPr>"), P_STYLE,
       "<w:rFonts w:ascii=\"Times New Roman\"/>", {}, names("宋体", "Times New Roman", std::nullopt)},
      {"own east asian name, the style's ascii for ascii alone",
       pstyle("P", "<w:rPr><w:rFonts w:ascii=\"Arial\"/></w:rPr>"), P_STYLE, "<w:rFonts w:eastAsia=\"宋体\"/>", {},
       names("宋体", "Arial", std::nullopt)},
      {"character style chain before the paragraph style",
       cstyle("C1", "<w:rPr><w:rFonts w:eastAsia=\"黑体\"/></w:rPr>", "C2") +
           cstyle("C2", "<w:rPr><w:rFonts w:ascii=\"Calibri\"/></w:rPr>") +
           pstyle("P", "<w:rPr><w:rFonts w:hAnsi=\"Verdana\"/></w:rPr>"),
       P_STYLE, "<w:rStyle w:val=\"C1\"/>", {}, names("黑体", "Calibri", "Verdana")},
      {"paragraph style before the default character style",
       cstyle("Plain", "") + cstyle("DefaultChar", "<w:rPr><w:rFonts w:eastAsia=\"楷体\" w:hAnsi=\"Georgia\"/></w:rPr>", "", true) +
           pstyle("P", "<w:rPr><w:rFonts w:eastAsia=\"宋体\"/></w:rPr>"),
       P_STYLE, "<w:rStyle w:val=\"Plain\"/>", {}, names("宋体", std::nullopt, "Georgia")},
      {"a w:rStyle naming a paragraph style falls back to the default character style",
       cstyle("DefaultChar", "<w:rPr><w:rFonts w:eastAsia=\"楷体\"/></w:rPr>", "", true) + pstyle("P", ""), "",
       "<w:rStyle w:val=\"P\"/>", {}, names("楷体", std::nullopt, std::nullopt)},
      {"without the paragraph its style chain drops out",
       pstyle("P", "<w:rPr><w:rFonts w:eastAsia=\"宋体\"/></w:rPr>"), P_STYLE, "", {},
       names(std::nullopt, std::nullopt, std::nullopt), false},
      {"the default paragraph style serves a paragraph without w:pStyle",
       pstyle("Normal", "<w:rPr><w:rFonts w:eastAsia=\"仿宋\"/></w:rPr>", "", true), "", "", {},
       names("仿宋", std::nullopt, std::nullopt)},
      {"document defaults fill what is left, without the ascii fill",
       defaults("<w:rFonts w:ascii=\"Cambria\" w:eastAsia=\"宋体\"/>"), "", "", {}, names("宋体", "Cambria", std::nullopt)},
      {"sources come before the styles and do not fill from their ascii",
       pstyle("P", "<w:rPr><w:rFonts w:eastAsia=\"宋体\" w:hAnsi=\"Verdana\"/></w:rPr>"), P_STYLE, "",
       {"", "<w:rFonts w:eastAsia=\"仿宋\"/>", "<w:rFonts w:ascii=\"Arial\"/>"}, names("仿宋", "Arial", "Verdana")},
      {"theme fonts resolve through the theme's font scheme", "", "",
       "<w:rFonts w:asciiTheme=\"minorHAnsi\" w:hAnsiTheme=\"majorAscii\" w:eastAsiaTheme=\"majorEastAsia\"/>", {},
       names("黑体", "Calibri", "Cambria")},
      // An empty a:ea: the entry of the East Asian script (Simplified Chinese without a setting).
      {"an empty typeface gives way to the script's entry", "", "",
       "<w:rFonts w:eastAsiaTheme=\"minorEastAsia\" w:ascii=\"Arial\"/>", {}, names("宋体", "Arial", std::nullopt)},
      {"complex-script theme fonts are entered as Bidi", "", "", "<w:rFonts w:eastAsiaTheme=\"majorBidi\"/>", {},
       names("Arial", std::nullopt, std::nullopt)},
      {"an empty explicit name gives way to the theme attribute", "", "",
       "<w:rFonts w:eastAsia=\"\" w:eastAsiaTheme=\"majorEastAsia\"/>", {}, names("黑体", std::nullopt, std::nullopt)},
      {"theme attributes in a style resolve too",
       pstyle("P", "<w:rPr><w:rFonts w:eastAsiaTheme=\"minorEastAsia\" w:hAnsiTheme=\"minorHAnsi\"/></w:rPr>"), P_STYLE,
       "", {}, names("宋体", std::nullopt, "Calibri")},
  };
  for (const auto& c : cases) {
    auto f = make(one_run(c.ppr, c.rpr), c.styles, theme);
    Sources sources("rPr", c.sources);
    // A default-constructed Paragraph stands for a caller that does not know the paragraph. The
    // font name reader then leaves the paragraph style out and does not look for the paragraph
    // itself.
    auto p = c.with_paragraph ? f.paragraph() : docx::Paragraph();
    auto got = word_utils::get_run_font_names(f.run(), p, sources.nodes());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(RunFontNames, TheSettingsThemeLanguageChoosesTheScriptEntry) {
  // Hans stands last among the script entries, so a reader that simply took the first entry would
  // return MS Mincho for zh-CN and fail. Both a:ea typefaces are empty, so the answer has to come
  // from the script entries.
  const std::string theme = theme_part("<a:latin typeface=\"Cambria\"/><a:ea typeface=\"\"/>",
                                       "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/>"
                                       "<a:font script=\"Jpan\" typeface=\"MS Mincho\"/>"
                                       "<a:font script=\"Hant\" typeface=\"新細明體\"/>"
                                       "<a:font script=\"Hans\" typeface=\"宋体\"/>");
  // An unset expectation means that the theme has no entry for the language's script. For ko-KR
  // none of Jpan, Hant and Hans fits, and the reader must keep the theme marker and not borrow
  // another script's font.
  const struct {
    std::string language;
    std::optional<std::string> expected;
  } cases[] = {{"", "宋体"}, {"zh-CN", "宋体"}, {"zh-TW", "新細明體"}, {"ja-JP", "MS Mincho"}, {"ko-KR", std::nullopt}};
  for (const auto& c : cases) {
    DocxBuilder builder;
    builder.body(one_run("", "<w:rFonts w:eastAsiaTheme=\"minorEastAsia\"/>"));
    builder.related("rIdTheme", "theme", "word/theme/theme1.xml", theme);
    // An empty language writes a settings part without w:themeFontLang, and the result is then the
    // same as for zh-CN. In the other rows w:val is en-US throughout, so only the w:eastAsia
    // attribute can account for the different answers.
    const std::string language = c.language.empty() ? "" : "<w:themeFontLang w:val=\"en-US\" w:eastAsia=\"" + c.language + "\"/>";
    builder.related("rIdSettings", "settings", "word/settings.xml",
                    std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:settings ") + testing::OOXML_NAMESPACES +
                        ">" + language + "</w:settings>");
    auto doc = docx::Document::from_bytes(builder.bytes());
    const auto paragraph = doc->paragraphs().at(0);
    EXPECT_EQ(word_utils::get_run_font_names(paragraph.runs().at(0), paragraph).east_asia,
              c.expected.value_or("THEME:minorEastAsia"))
        << c.language;
  }
}

TEST(RunFontNames, MissingOrBrokenThemeLeavesThemeNames) {
  const std::string rpr = "<w:rFonts w:eastAsiaTheme=\"minorEastAsia\" w:asciiTheme=\"minorHAnsi\"/>";
  // The empty string leaves the theme part out; the other one adds a part that is not well-formed
  // XML. In both cases the document must still open, and the names come back as THEME: plus the
  // attribute value, while high ANSI, which the run does not state, stays unset.
  for (const std::string& theme : {std::string(), std::string("<a:theme not xml")}) {
    auto f = make(one_run("", rpr), "", theme);
    EXPECT_EQ(word_utils::get_run_font_names(f.run(), f.paragraph()),
              names("THEME:minorEastAsia", "THEME:minorHAnsi", std::nullopt))
        << (theme.empty() ? "no theme" : "broken theme");
    EXPECT_TRUE(f.doc->theme_fonts().empty());
  }
}

TEST(RunFontNames, KeyAccess) {
  // Access goes by the w:rFonts attribute names. An unset key and a name that is no key, such as
  // cs, both give an empty optional, so a caller cannot tell the two apart and needs no handler
  // for unknown keys.
  auto n = names("宋体", "Arial", std::nullopt);
  EXPECT_EQ(n.at("eastAsia"), "宋体");
  EXPECT_EQ(n.at("ascii"), "Arial");
  EXPECT_FALSE(n.at("hAnsi"));
  EXPECT_FALSE(n.at("cs"));
}

// The fonts a text is set in, character by character as Word picks them.
TEST(RunFontSlots, ScriptsOfTheText) {
  using word_utils::FontSlots;
  // The flags stand for East Asian, ASCII and high ANSI, and hint for an East Asian w:hint. The
  // hint moves only characters that could belong to either side: in café the letters c, a and f
  // stay ASCII, while é goes from high ANSI to East Asian. White space, the ideographic space
  // included, sets no flag, so a blank text uses no font.
  struct Case {
    const char* text;
    bool hint;
    FontSlots expected;
  } cases[] = {
      {"施工方案", false, {true, false, false}},
      {"，。、（）：", false, {true, false, false}},  // CJK and full-width punctuation
      {"ひらがなカタカナ", false, {true, false, false}},
      {"２０２４", false, {true, false, false}},  // full-width digits
      {"2024", false, {false, true, false}},
      {"BIM 5D", false, {false, true, false}},
      {"第3章", false, {true, true, false}},
      {"“方案”", false, {true, false, true}},  // curly quotes: high ANSI without a hint
      {"“方案”", true, {true, false, false}},
      {"café", false, {false, true, true}},
      {"café", true, {true, true, false}},
      {" \t\u3000 ", false, {false, false, false}},
      {"مرحبا", false, {false, false, false}},  // complex script: the w:cs font
      {"", false, {false, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(word_utils::font_slots_of_text(c.text, c.hint), c.expected) << c.text;

  // The rows above pass the hint by hand; these two calls check that the run reader takes it from
  // the run's own w:rFonts. The text is the same both times, and only the hinted run moves the
  // curly quotes to the East Asian font.
  auto f = make(one_run("", "<w:rFonts w:hint=\"eastAsia\"/>", "“方案”"));
  EXPECT_EQ(word_utils::get_run_font_slots(f.run()), (FontSlots{true, false, false}));
  auto plain = make(one_run("", "", "“方案”"));
  EXPECT_EQ(word_utils::get_run_font_slots(plain.run()), (FontSlots{true, false, true}));
}

// Without the theme part a theme font is one Word picks by its own version and language: the
// text it sets is judged on no font, and the text of a named font still is.
TEST(RunFontSlots, AThemeFontNoThemeNamesSetsNoJudgedText) {
  using word_utils::FontSlots;
  const std::string theme =
      theme_part("<a:latin typeface=\"Cambria\"/><a:ea typeface=\"黑体\"/>", "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"宋体\"/>");
  // States theme fonts for East Asian and ASCII only. The text 方案A needs exactly these two slots,
  // so without a theme part both flags drop and with one both are set.
  const std::string themed = "<w:rFonts w:eastAsiaTheme=\"minorEastAsia\" w:asciiTheme=\"minorHAnsi\"/>";
  // Present in all the rows, but only those whose paragraph names P are affected by it. The last
  // row names no style and states no font, and still expects both slots: a font that is not stated
  // does not clear a flag, an unresolved theme font does.
  const std::string styles = pstyle("P", "<w:rPr>" + themed + "</w:rPr>");
  struct Case {
    const char* name;
    std::string body;
    std::string theme;
    FontSlots expected;
  };
  // The third row shows that slots are cleared one by one: the East Asian font is named outright,
  // so its flag stays, while the ASCII slot depends on a theme that is not there and is dropped.
  const std::vector<Case> cases = {
      {"own theme fonts, no theme", one_run("", themed, "方案A"), "", {false, false, false}},
      {"own theme fonts, with the theme", one_run("", themed, "方案A"), theme, {true, true, false}},
      {"a named East Asian font beside a theme font", one_run("", "<w:rFonts w:eastAsia=\"宋体\" w:asciiTheme=\"minorHAnsi\"/>", "方案A"),
       "", {true, false, false}},
      {"the paragraph style's theme fonts", one_run(P_STYLE, "", "方案A"), "", {false, false, false}},
      {"inside a hyperlink", "<w:p><w:pPr>" + P_STYLE + "</w:pPr><w:hyperlink w:anchor=\"a\"><w:r><w:t>方案A</w:t></w:r></w:hyperlink></w:p>",
       "", {false, false, false}},
      {"no theme font anywhere", one_run("", "", "方案A"), "", {true, true, false}},
  };
  for (const auto& c : cases) {
    auto f = make(c.body, styles, c.theme);
    const auto paragraph = f.paragraph();
    std::vector<docx::Run> runs = paragraph.runs();
    // One body holds its run inside a hyperlink, where runs() does not reach it, so the link's
    // runs are added to the direct ones and all rows can be checked in the same way.
    for (const auto& link : paragraph.hyperlinks())
      for (const auto& run : link.runs()) runs.push_back(run);
    // Has to be an ASSERT, since front() on an empty vector is undefined. A count of 2 would also
    // mean that runs() had started to include hyperlink runs.
    ASSERT_EQ(runs.size(), 1u) << c.name;
    // Called without a paragraph, this reader still has to take the paragraph style into account,
    // as the style and hyperlink rows show. The bold and font name readers differ: without the
    // paragraph they leave its style out.
    EXPECT_EQ(word_utils::get_run_font_slots(runs.front()), c.expected) << c.name;
    // The caller's view of the paragraph (which the body phase holds for all its runs) reads the same.
    EXPECT_EQ(word_utils::get_run_font_slots(runs.front(), paragraph), c.expected) << c.name;
  }
}

TEST(RunFontSize, ScriptsLevelsAndOddValues) {
  const std::string arabic = "مرحبا";
  // Sizes are stored in half-points, so 24 gives 12 pt and 21 gives 10.5 pt. The text decides
  // which element is read first: one complex-script character among Latin letters is enough for
  // w:szCs, as 30 giving 15 pt shows. A value with a unit is a measure and is not halved, so 12pt
  // stays 12.
  struct Case {
    const char* name;
    std::string styles, ppr, rpr, text;
    std::vector<std::string> sources;
    // Unset and 0.0 are different answers. A stated zero on the run ends the search even though
    // the style says 24, while an unreadable value lets it go on to the style.
    std::optional<double> expected;
  } cases[] = {
      {"arabic reads w:szCs first", "", "", "<w:sz w:val=\"24\"/><w:szCs w:val=\"28\"/>", arabic, {}, 14.0},
      {"latin reads w:sz", "", "", "<w:sz w:val=\"24\"/><w:szCs w:val=\"28\"/>", "Latin", {}, 12.0},
      {"hebrew without w:szCs reads w:sz", "", "", "<w:sz w:val=\"24\"/>", "שלום", {}, 12.0},
      {"presentation forms count as complex script", "", "", "<w:sz w:val=\"20\"/><w:szCs w:val=\"30\"/>", "x\uFEFCy",
       {}, 15.0},
      {"odd half-points", "", "", "<w:sz w:val=\"21\"/>", "x", {}, 10.5},
      {"a fractional half-point value is a number", "", "", "<w:sz w:val=\"24.5\"/>", "x", {}, 12.25},
      {"a stated zero is a size", pstyle("P", "<w:rPr><w:sz w:val=\"24\"/></w:rPr>"), P_STYLE, "<w:sz w:val=\"0\"/>", "x",
       {}, 0.0},
      {"a size with a unit is read as a measure", "", "", "<w:sz w:val=\"12pt\"/>", "x", {}, 12.0},
      {"an unreadable w:szCs ends the run's own reading; its w:sz is measured", "", "",
       "<w:sz w:val=\"24\"/><w:szCs w:val=\"big\"/>", arabic, {}, 12.0},
      {"an unreadable own size goes on to the styles", pstyle("P", "<w:rPr><w:sz w:val=\"30\"/></w:rPr>"), P_STYLE,
       "<w:sz w:val=\"big\"/>", "x", {}, 15.0},
      {"sources before the styles", pstyle("P", "<w:rPr><w:sz w:val=\"24\"/></w:rPr>"), P_STYLE, "", "x",
       {"<w:b/>", "<w:sz w:val=\"32\"/>"}, 16.0},
      {"a source's w:szCs serves complex script", "", "", "", arabic, {"<w:sz w:val=\"20\"/><w:szCs w:val=\"36\"/>"}, 18.0},
      {"character style before paragraph style",
       cstyle("C", "<w:rPr><w:sz w:val=\"28\"/></w:rPr>") + pstyle("P", "<w:rPr><w:sz w:val=\"24\"/></w:rPr>"), P_STYLE,
       "<w:rStyle w:val=\"C\"/>", "x", {}, 14.0},
      {"base style of the paragraph style",
       pstyle("P", "", "Base") + pstyle("Base", "<w:rPr><w:sz w:val=\"44\"/></w:rPr>"), P_STYLE, "", "x", {}, 22.0},
      {"document defaults", defaults("<w:sz w:val=\"21\"/>"), "", "", "x", {}, 10.5},
      {"nothing states a size", pstyle("P", ""), P_STYLE, "", "x", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = make(one_run(c.ppr, c.rpr, c.text), c.styles);
    // These nodes play the part of table-style properties. They are asked after the run's own rPr
    // and before the styles: with 24 in the paragraph style and 32 in the second source the answer
    // is 16 pt, and the first source, which states only bold, is passed over.
    Sources sources("rPr", c.sources);
    EXPECT_EQ(word_utils::get_run_font_size_pt(f.run(), f.paragraph(), sources.nodes()), c.expected) << c.name;
  }
}

TEST(RunFlags, OwnReadingThenPresenceReading) {
  enum Reader { Bold, Italic, Underline };
  // The same value can mean two things by level. On the run itself an unknown value such as maybe
  // states nothing and the search goes on; in a style or source the element counts as present
  // unless its value means off, so maybe reads as true. Underline follows the same split: a bare
  // w:u on the run is skipped, in a style it is true.
  struct Case {
    const char* name;
    Reader reader;
    std::string styles, rpr;
    std::vector<std::string> sources;
    // Unset means that no level states the flag, which differs from false: a w:b with value 0 on
    // the run ends the search and beats a bold style.
    std::optional<bool> expected;
  } cases[] = {
      {"own w:b", Bold, "", "<w:b/>", {}, true},
      {"own w:b off beats a bold style", Bold, pstyle("P", "<w:rPr><w:b/></w:rPr>"), "<w:b w:val=\"0\"/>", {}, false},
      {"an unknown own value is not stated", Bold, pstyle("P", "<w:rPr><w:b/></w:rPr>"), "<w:b w:val=\"maybe\"/>", {}, true},
      {"bold only through the paragraph style", Bold, pstyle("P", "<w:rPr><w:b/></w:rPr>"), "", {}, true},
      {"presence reading: off", Bold, pstyle("P", "<w:rPr><w:b w:val=\"OFF\"/></w:rPr>"), "", {}, false},
      {"presence reading: any other value", Bold, pstyle("P", "<w:rPr><w:b w:val=\"maybe\"/></w:rPr>"), "", {}, true},
      {"a source's nil beats the style", Bold, pstyle("P", "<w:rPr><w:b/></w:rPr>"), "", {"<w:b w:val=\"nil\"/>"}, false},
      {"document defaults", Bold, defaults("<w:b/>"), "", {}, true},
      {"nowhere", Bold, pstyle("P", ""), "", {}, std::nullopt},
      {"own italic true", Italic, "", "<w:i w:val=\"true\"/>", {}, true},
      {"italic from the base style", Italic, pstyle("P", "", "B") + pstyle("B", "<w:rPr><w:i/></w:rPr>"), "", {}, true},
      {"own underline none", Underline, pstyle("P", "<w:rPr><w:u w:val=\"single\"/></w:rPr>"), "<w:u w:val=\"none\"/>", {},
       false},
      {"own underline without w:val is not stated", Underline, pstyle("P", "<w:rPr><w:u w:val=\"double\"/></w:rPr>"),
       "<w:u/>", {}, true},
      {"own unknown underline is not stated", Underline, pstyle("P", "<w:rPr><w:u w:val=\"none\"/></w:rPr>"),
       "<w:u w:val=\"squiggle\"/>", {}, false},
      {"own wavy double", Underline, "", "<w:u w:val=\"wavyDouble\"/>", {}, true},
      {"style underline without w:val counts as present", Underline, pstyle("P", "<w:rPr><w:u/></w:rPr>"), "", {}, true},
  };
  for (const auto& c : cases) {
    auto f = make(one_run(P_STYLE, c.rpr), c.styles);
    Sources sources("rPr", c.sources);
    std::optional<bool> got;
    // Each row names its reader, so bold, italic and underline share one table. A new reader needs
    // an enum value and a case here; without the case, got stays unset and a row expecting unset
    // would pass without calling anything.
    switch (c.reader) {
      case Bold: got = word_utils::get_run_bold(f.run(), f.paragraph(), sources.nodes()); break;
      case Italic: got = word_utils::get_run_italic(f.run(), f.paragraph(), sources.nodes()); break;
      case Underline: got = word_utils::get_run_underline(f.run(), f.paragraph(), sources.nodes()); break;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(RunColour, OwnColourSourcesOwnThemeStylesDefaults) {
  // The run's own colour is asked at two points: its explicit w:val before the sources, its theme
  // colour after them and before the styles. So with own auto and accent1, a source's 00ff00 gives
  // 00FF00, while without sources the answer is THEME:accent1 although the style says 00FF00.
  struct Case {
    const char* name;
    std::string styles, rpr;
    std::vector<std::string> sources;
    // How a value is treated depends on its level. The run's own auto, or a word such as red that
    // is no hex colour, gives way to the next level; the same kind of value in a source or style
    // is the answer, in upper case, as AUTO and DARK show.
    std::optional<std::string> expected;
  } cases[] = {
      {"own hex colour in upper case", "", "<w:color w:val=\"ff0000\"/>", {}, "FF0000"},
      {"own auto gives way to the style", pstyle("P", "<w:rPr><w:color w:val=\"FF0000\"/></w:rPr>"),
       "<w:color w:val=\"auto\"/>", {}, "FF0000"},
      {"own auto and nothing else", pstyle("P", ""), "<w:color w:val=\"auto\"/>", {}, std::nullopt},
      {"own theme colour after own auto", pstyle("P", "<w:rPr><w:color w:val=\"00FF00\"/></w:rPr>"),
       "<w:color w:val=\"auto\" w:themeColor=\"accent1\"/>", {}, "THEME:accent1"},
      {"sources before the run's own theme colour", "", "<w:color w:val=\"auto\" w:themeColor=\"accent1\"/>",
       {"<w:color w:val=\"00ff00\"/>"}, "00FF00"},
      {"a source stating auto", "", "", {"<w:color w:val=\"auto\"/>"}, "AUTO"},
      {"own value that is no hex colour", pstyle("P", "<w:rPr><w:color w:val=\"0000FF\"/></w:rPr>"),
       "<w:color w:val=\"red\"/>", {}, "0000FF"},
      {"style colour as written, upper case", pstyle("P", "<w:rPr><w:color w:val=\"dark\"/></w:rPr>"), "", {}, "DARK"},
      {"style auto", pstyle("P", "<w:rPr><w:color w:val=\"Auto\"/></w:rPr>"), "", {}, "AUTO"},
      {"style theme colour", pstyle("P", "<w:rPr><w:color w:themeColor=\"text1\"/></w:rPr>"), "", {}, "THEME:text1"},
      {"document defaults", defaults("<w:color w:val=\"333333\"/>"), "", {}, "333333"},
  };
  for (const auto& c : cases) {
    auto f = make(one_run(P_STYLE, c.rpr), c.styles);
    Sources sources("rPr", c.sources);
    EXPECT_EQ(word_utils::get_run_color_hex(f.run(), f.paragraph(), sources.nodes()), c.expected) << c.name;
  }
}

TEST(RunEffects, FirstStatingLevelDecides) {
  // The result is a plain bool, so false covers two cases: a level switched the effect off, as
  // with own highlight none over a yellow style, or no level states it.
  struct Case {
    const char* name;
    // Names an effect and not an element: highlight, shading, emphasis and strike are read from
    // w:highlight, w:shd, w:em and w:strike. Other names must give false even if the run has a
    // matching element, as the bold row with its w:b checks.
    const char* effect;
    std::string styles, rpr;
    std::vector<std::string> sources;
    bool expected;
  } cases[] = {
      {"own highlight", "highlight", "", "<w:highlight w:val=\"yellow\"/>", {}, true},
      {"own highlight none beats the style", "highlight", pstyle("P", "<w:rPr><w:highlight w:val=\"yellow\"/></w:rPr>"),
       "<w:highlight w:val=\"none\"/>", {}, false},
      {"clear shading counts", "shading", "", "<w:shd w:val=\"clear\" w:fill=\"FFFF00\"/>", {}, true},
      {"emphasis from the paragraph style", "emphasis", pstyle("P", "<w:rPr><w:em w:val=\"dot\"/></w:rPr>"), "", {}, true},
      {"strike from a source", "strike", "", "", {"<w:strike/>"}, true},
      {"strike from the document defaults", "strike", defaults("<w:strike/>"), "", {}, true},
      {"own strike off beats the defaults", "strike", defaults("<w:strike/>"), "<w:strike w:val=\"0\"/>", {}, false},
      {"double strike is not read", "strike", "", "<w:dstrike/>", {}, false},
      {"nothing states it", "emphasis", pstyle("P", ""), "", {}, false},
      {"an unknown effect name", "bold", "", "<w:b/>", {}, false},
  };
  for (const auto& c : cases) {
    auto f = make(one_run(P_STYLE, c.rpr), c.styles);
    Sources sources("rPr", c.sources);
    EXPECT_EQ(word_utils::run_has_word_effect(f.run(), c.effect, f.paragraph(), sources.nodes()), c.expected) << c.name;
  }
}

TEST(RunReaders, RunsInsideHyperlinksUseTheirParagraph) {
  auto f = make(
      "<w:p><w:pPr><w:pStyle w:val=\"P\"/></w:pPr><w:hyperlink w:anchor=\"x\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>",
      pstyle("P", "<w:rPr><w:b/><w:sz w:val=\"30\"/></w:rPr>"));
  auto p = f.paragraph();
  // The run is reached through the hyperlink, so its direct parent is not the paragraph. The
  // readers must use the paragraph passed in to find style P, whose 30 half-points give 15 pt.
  auto run = p.hyperlinks().at(0).runs().at(0);
  EXPECT_EQ(word_utils::get_run_bold(run, p), true);
  EXPECT_EQ(word_utils::get_run_font_size_pt(run, p), 15.0);
  // Without the paragraph the style chain is out of reach, so the answer is unset and not false.
  EXPECT_EQ(word_utils::get_run_bold(run), std::nullopt);
}

// ---- Paragraph readers ---------------------------------------------------------------------

struct LineCase {
  const char* name;
  std::string styles, ppr;
  std::vector<std::string> sources;
  // The three results come from separate searches, so one row may take them from different levels.
  // In the first row the run of own 400 twentieths with an exact rule gives 20 pt, the style's 360
  // divided by 240 gives 1.5 lines, and the type follows the own rule.
  std::optional<double> pt, multiple;
  std::optional<std::string> type;
};

TEST(ParagraphLineSpacing, PointsMultipleAndTypeSearchTheirOwnKind) {
  // P itself is silent and its base states 560 twentieths exactly, which is 28 pt. Rows reuse this
  // where an own or source value must be passed over: an answer of 28 proves that the search went
  // on to the base style.
  const std::string base_exact = pstyle("P", "", "Base") + pstyle("Base", "<w:pPr><w:spacing w:line=\"560\" w:lineRule=\"exact\"/></w:pPr>");
  // Rounding depends on the level: an own multiple has 2 places, a source's has 3, so 250 divided
  // by 240 gives 1.04 and 1.042. Ties go to even, so 30 divided by 240, exactly 0.125, gives 0.12.
  // Among the styles the first readable line decides for points and multiple alike: with 360 in P
  // the exact 560 of its base yields no points, yet the type reader, which needs a rule, goes on
  // to the base.
  LineCase cases[] = {
      {"own exact spacing, style in lines", pstyle("P", "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>"),
       "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>", {}, 20.0, 1.5, "固定值"},
      {"only the style's 1.5 lines", pstyle("P", "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>"), "", {},
       std::nullopt, 1.5, "多倍"},
      {"a style spacing without a rule is a multiple but no type",
       pstyle("P", "<w:pPr><w:spacing w:line=\"360\"/></w:pPr>"), "", {}, std::nullopt, 1.5, std::nullopt},
      {"own at-least", "", "<w:spacing w:line=\"480\" w:lineRule=\"atLeast\"/>", {}, 24.0, std::nullopt, "最小值"},
      {"own multiple ties to even", "", "<w:spacing w:line=\"30\"/>", {}, std::nullopt, 0.12, std::nullopt},
      {"own multiple to 2 places", "", "<w:spacing w:line=\"250\" w:lineRule=\"auto\"/>", {}, std::nullopt, 1.04, "多倍"},
      {"a source multiple to 3 places", "", "", {"<w:spacing w:line=\"250\" w:lineRule=\"auto\"/>"}, std::nullopt, 1.042,
       "多倍"},
      {"a source without a rule: a multiple for the multiple reader only",
       pstyle("P", "<w:pPr><w:spacing w:line=\"300\" w:lineRule=\"exact\"/></w:pPr>"), "", {"<w:spacing w:line=\"360\"/>"},
       15.0, 1.5, "固定值"},
      {"a source exact spacing", pstyle("P", "<w:pPr><w:spacing w:line=\"360\"/></w:pPr>"), "",
       {"", "<w:spacing w:line=\"560\" w:lineRule=\"exact\"/>"}, 28.0, 1.5, "固定值"},
      {"a source line that is not plain digits is passed over", base_exact, "",
       {"<w:spacing w:line=\"-560\" w:lineRule=\"exact\"/>", "<w:spacing w:line=\"abc\"/>"}, 28.0, std::nullopt, "固定值"},
      {"own rule without a line still gives the type",
       pstyle("P", "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>"), "<w:spacing w:lineRule=\"exact\"/>",
       {}, std::nullopt, 1.5, "固定值"},
      {"own unknown rule states nothing", base_exact, "<w:spacing w:line=\"400\" w:lineRule=\"sometimes\"/>", {}, 28.0,
       std::nullopt, "固定值"},
      {"the base style's exact spacing", base_exact, "", {}, 28.0, std::nullopt, "固定值"},
      {"the first style that states a spacing decides",
       pstyle("P", "<w:pPr><w:spacing w:line=\"360\"/></w:pPr>", "Base") +
           pstyle("Base", "<w:pPr><w:spacing w:line=\"560\" w:lineRule=\"exact\"/></w:pPr>"),
       "", {}, std::nullopt, 1.5, "固定值"},
      {"an unreadable style line is passed over",
       pstyle("P", "<w:pPr><w:spacing w:line=\"wide\" w:lineRule=\"exact\"/></w:pPr>", "Base") +
           pstyle("Base", "<w:pPr><w:spacing w:line=\"240\"/></w:pPr>"),
       "", {}, std::nullopt, 1.0, "固定值"},
      {"document defaults in lines", defaults("", "<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>"), "", {}, std::nullopt,
       1.5, "多倍"},
      {"document defaults exact", defaults("", "<w:spacing w:line=\"560\" w:lineRule=\"exact\"/>"), "", {}, 28.0,
       std::nullopt, "固定值"},
      {"styles come before the document defaults",
       defaults("", "<w:spacing w:line=\"560\" w:lineRule=\"exact\"/>") +
           pstyle("P", "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>"),
       "", {}, std::nullopt, 1.5, "多倍"},
      {"nothing anywhere", pstyle("P", ""), "", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // P_STYLE goes first because the schema puts w:pStyle at the head of w:pPr. The row's own
    // elements follow it in the same w:pPr.
    auto f = make(one_run(P_STYLE + c.ppr, ""), c.styles);
    Sources sources("pPr", c.sources);
    auto p = f.paragraph();
    // All three readers see the same paragraph and sources, so a change that fixes one search and
    // disturbs another shows up in the same row.
    EXPECT_EQ(word_utils::get_paragraph_line_spacing_pt(p, sources.nodes()), c.pt) << c.name;
    EXPECT_EQ(word_utils::get_paragraph_line_spacing_multiple(p, sources.nodes()), c.multiple) << c.name;
    EXPECT_EQ(word_utils::get_paragraph_line_spacing_type(p, sources.nodes()), c.type) << c.name;
  }
}

TEST(ParagraphSpacing, BeforeAndAfterInPointsAndLines) {
  struct Case {
    const char* name;
    std::string styles, ppr;
    std::vector<std::string> sources;
    // Points are twentieths, so 240 gives 12; lines are hundredths, so 50 gives 0.5. In points
    // each side searches for itself. The lines come as a pair from one level: in the first row the
    // paragraph states only beforeLines, and the style's afterLines of 100 is not added. In the
    // sources row the second source's afterLines likewise leaves before unset, although the style
    // has beforeLines 20.
    SpacingPair pt, lines;
  } cases[] = {
      {"own before, style after; lines from own and style",
       pstyle("P", "<w:pPr><w:spacing w:after=\"120\" w:afterLines=\"100\"/></w:pPr>"),
       "<w:spacing w:before=\"240\" w:beforeLines=\"50\"/>", {}, {12.0, 6.0}, {0.5, std::nullopt}},
      {"lines only in the style", pstyle("P", "<w:pPr><w:spacing w:afterLines=\"100\"/></w:pPr>"), "", {},
       {std::nullopt, std::nullopt}, {std::nullopt, 1.0}},
      {"points only in the paragraph has no lines", pstyle("P", ""), "<w:spacing w:after=\"120\"/>", {},
       {std::nullopt, 6.0}, {std::nullopt, std::nullopt}},
      {"odd twentieths and hundredths", "", "<w:spacing w:before=\"15\" w:beforeLines=\"33\" w:afterLines=\"125\"/>", {},
       {0.75, std::nullopt}, {0.33, 1.25}},
      {"sources: whole numbers only, before the styles",
       pstyle("P", "<w:pPr><w:spacing w:before=\"100\" w:after=\"100\" w:beforeLines=\"20\"/></w:pPr>"), "",
       {"<w:spacing w:before=\"abc\" w:afterLines=\"x\"/>", "<w:spacing w:after=\"200\" w:afterLines=\"150\"/>"},
       {5.0, 10.0}, {std::nullopt, 1.5}},
      {"autospacing is not read", "", "<w:spacing w:beforeAutospacing=\"1\" w:afterAutospacing=\"1\"/>", {},
       {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}},
      {"document defaults after the styles",
       defaults("", "<w:spacing w:before=\"400\" w:after=\"160\" w:beforeLines=\"50\"/>") +
           pstyle("P", "<w:pPr><w:spacing w:before=\"0\"/></w:pPr>"),
       "", {}, {0.0, 8.0}, {0.5, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto f = make(one_run(P_STYLE + c.ppr, ""), c.styles);
    Sources sources("pPr", c.sources);
    auto p = f.paragraph();
    // Checks both readers on the same paragraph, which shows that neither converts for the other:
    // a spacing stated only in points leaves the lines unset, and one stated only in lines leaves
    // the points unset.
    EXPECT_EQ(word_utils::get_paragraph_spacing_before_after_pt(p, sources.nodes()), c.pt) << c.name;
    EXPECT_EQ(word_utils::get_paragraph_spacing_before_after_lines(p, sources.nodes()), c.lines) << c.name;
  }
}

TEST(ParagraphIndents, FirstLineInPointsAndCharactersAndLeft) {
  struct Case {
    const char* name;
    std::string styles, ppr;
    std::vector<std::string> sources;
    // A hanging indent comes back as a negative first line and wins over w:firstLine in the same
    // element: 420 twentieths give -21 pt, not 12. Characters are hundredths, so 200 gives 2. Each
    // value is searched for separately, which is why an own w:ind with only a left indent still
    // takes its first line from the style.
    std::optional<double> first_pt, first_chars, left;
  } cases[] = {
      {"own hanging indent is negative", "", "<w:ind w:hanging=\"420\" w:firstLine=\"240\" w:left=\"720\"/>", {}, -21.0,
       std::nullopt, 36.0},
      {"own first line and characters", "", "<w:ind w:firstLine=\"480\" w:firstLineChars=\"200\"/>", {}, 24.0, 2.0,
       std::nullopt},
      {"a stated zero in characters", pstyle("P", "<w:pPr><w:ind w:firstLineChars=\"200\"/></w:pPr>"),
       "<w:ind w:firstLineChars=\"0\"/>", {}, std::nullopt, 0.0, std::nullopt},
      {"an own w:ind with only a left indent gives way to the style",
       pstyle("P", "<w:pPr><w:ind w:firstLine=\"240\" w:firstLineChars=\"150\" w:left=\"100\"/></w:pPr>"),
       "<w:ind w:left=\"0\"/>", {}, 12.0, 1.5, 0.0},
      {"sources: first line only, hanging not read",
       pstyle("P", "<w:pPr><w:ind w:hanging=\"200\" w:left=\"360\"/></w:pPr>"), "",
       {"<w:ind w:hanging=\"100\" w:firstLineChars=\"x\"/>", "<w:ind w:firstLine=\"360\" w:firstLineChars=\"180\" w:left=\"9\"/>"},
       18.0, 1.8, 18.0},
      {"style hanging from the base style", pstyle("P", "", "Base") + pstyle("Base", "<w:pPr><w:ind w:hanging=\"240\"/></w:pPr>"),
       "", {}, -12.0, std::nullopt, std::nullopt},
      {"w:start, w:leftChars and w:hangingChars are not read", "",
       "<w:ind w:start=\"720\" w:leftChars=\"200\" w:hangingChars=\"200\"/>", {}, std::nullopt, std::nullopt,
       std::nullopt},
      {"document defaults", defaults("", "<w:ind w:firstLine=\"560\" w:firstLineChars=\"200\" w:left=\"20\"/>"), "", {},
       28.0, 2.0, 1.0},
  };
  for (const auto& c : cases) {
    auto f = make(one_run(P_STYLE + c.ppr, ""), c.styles);
    Sources sources("pPr", c.sources);
    auto p = f.paragraph();
    EXPECT_EQ(word_utils::get_first_line_indent_pt(p, sources.nodes()), c.first_pt) << c.name;
    EXPECT_EQ(word_utils::get_first_line_indent_chars(p, sources.nodes()), c.first_chars) << c.name;
    // This reader takes no sources. In the row where a source states a left indent of 9, the
    // expected 18 pt therefore comes from the style's 360.
    EXPECT_EQ(word_utils::get_left_indent_pt(p), c.left) << c.name;
  }
}

TEST(ParagraphAlignment, NamesAndLevels) {
  struct Case {
    const char* name;
    std::string styles, ppr;
    std::vector<std::string> sources;
    // The reader returns a display name and never an unset value: where nothing is stated it
    // answers 左对齐, left. A code without a name of its own gives 未设置 when it stands on the
    // paragraph or in a style, and this ends the search; in a source it is skipped and the style's
    // right alignment is used.
    std::string expected;
  } cases[] = {
      {"nothing stated", pstyle("P", ""), "", {}, "左对齐"},
      {"own center", "", "<w:jc w:val=\"center\"/>", {}, "居中"},
      {"own kashida is unset", pstyle("P", "<w:pPr><w:jc w:val=\"center\"/></w:pPr>"), "<w:jc w:val=\"mediumKashida\"/>",
       {}, "未设置"},
      {"a source's kashida is passed over", pstyle("P", "<w:pPr><w:jc w:val=\"right\"/></w:pPr>"), "",
       {"<w:jc w:val=\"mediumKashida\"/>"}, "右对齐"},
      {"a source's distribute", pstyle("P", "<w:pPr><w:jc w:val=\"right\"/></w:pPr>"), "", {"<w:jc w:val=\"distribute\"/>"},
       "分散对齐"},
      {"the base style's justify", pstyle("P", "", "Base") + pstyle("Base", "<w:pPr><w:jc w:val=\"both\"/></w:pPr>"), "",
       {}, "两端对齐"},
      {"a style's thai distribute is unset", pstyle("P", "<w:pPr><w:jc w:val=\"thaiDistribute\"/></w:pPr>"), "", {},
       "未设置"},
      {"own w:jc without w:val states nothing", pstyle("P", "<w:pPr><w:jc w:val=\"center\"/></w:pPr>"), "<w:jc/>", {},
       "居中"},
      {"document defaults", defaults("", "<w:jc w:val=\"both\"/>"), "", {}, "两端对齐"},
  };
  for (const auto& c : cases) {
    auto f = make(one_run(P_STYLE + c.ppr, ""), c.styles);
    Sources sources("pPr", c.sources);
    EXPECT_EQ(word_utils::get_alignment_name(f.paragraph(), sources.nodes()), c.expected) << c.name;
  }
}

TEST(ParagraphOutlineLevel, OwnLevelThenStyleLevelsAndNames) {
  // Puts w:name into the style, since the outline reader also gets levels from names such as
  // heading 3 or 标题 2. The id stays separate from the name, so a level cannot come from the id P.
  auto named = [](const std::string& id, const std::string& name, const std::string& inner = "", const std::string& base = "") {
    return pstyle(id, "<w:name w:val=\"" + name + "\"/>" + inner, base);
  };
  struct Case {
    const char* name;
    std::string styles, ppr;
    // Stored levels count from 0 and results from 1, so 0 gives 1 and 9 gives 10 without a cap. A
    // number in a style name is used as it stands, so full-width 12 gives 12. In one style the
    // level goes before the name: level 2 with the name heading 1 gives 3. The document defaults
    // come last, after the names.
    std::optional<int> expected;
  } cases[] = {
      {"own level 0", "", "<w:outlineLvl w:val=\"0\"/>", 1},
      {"own body-text level is not capped", named("P", "heading 1"), "<w:outlineLvl w:val=\"9\"/>", 10},
      {"style named 标题 2", named("P", "标题 2"), "", 2},
      {"built-in lower-case heading name", named("P", "heading 3"), "", 3},
      {"full-width digits in the name", named("P", "Heading１２"), "", 12},
      {"a name containing the word anywhere", named("P", "My Heading4 copy"), "", 4},
      {"the style's level comes before its name", named("P", "heading 1", "<w:pPr><w:outlineLvl w:val=\"2\"/></w:pPr>"), "",
       3},
      {"an unreadable own level is passed over", named("P", "标题3"), "<w:outlineLvl w:val=\"high\"/>", 3},
      {"the base style's name", named("P", "Custom", "", "H") + named("H", "heading 4"), "", 4},
      {"a style name without a number", named("P", "Heading"), "", std::nullopt},
      {"document defaults", defaults("", "<w:outlineLvl w:val=\"9\"/>") + named("P", "Body"), "", 10},
      {"nothing", named("P", "Normal"), "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = make(one_run(P_STYLE + c.ppr, ""), c.styles);
    EXPECT_EQ(word_utils::get_outline_level(f.paragraph()), c.expected) << c.name;
  }
}

// ---- Style readers -------------------------------------------------------------------------

TEST(StyleReaders, ChainValues) {
  // Loop1 and Loop2 are based on each other, so the readers below also prove that a chain walk
  // ends. Sized sits on top of the loop and inherits what it does not state; Bare states nothing
  // and shows where document defaults do and do not count.
  auto f = make(one_run("", ""),
                defaults("<w:sz w:val=\"21\"/><w:b/>", "<w:jc w:val=\"center\"/>") +
                    pstyle("Loop1", "<w:rPr><w:rFonts w:eastAsiaTheme=\"minorEastAsia\" w:hAnsi=\"Arial\"/></w:rPr>", "Loop2") +
                    pstyle("Loop2",
                           "<w:rPr><w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"宋体\"/><w:sz w:val=\"0\"/><w:b w:val=\"0\"/>"
                           "<w:u w:val=\"bogus\"/></w:rPr>"
                           "<w:pPr><w:jc w:val=\"lowKashida\"/><w:spacing w:line=\"360\" w:before=\"120\"/>"
                           "<w:ind w:hanging=\"420\" w:left=\"840\"/></w:pPr>",
                           "Loop1") +
                    pstyle("Sized", "<w:rPr><w:sz w:val=\"14pt\"/><w:u w:val=\"double\"/></w:rPr>"
                                    "<w:pPr><w:spacing w:line=\"300\" w:lineRule=\"exact\"/><w:jc w:val=\"start\"/></w:pPr>", "Loop1") +
                    pstyle("Bare", ""));
  const auto& styles = f.doc->styles();
  auto loop1 = styles.by_id("Loop1");
  auto sized = styles.by_id("Sized");
  auto bare = styles.by_id("Bare");
  // The optionals are dereferenced by the checks below, so a style that is not found has to stop
  // the test here.
  ASSERT_TRUE(loop1 && sized && bare);

  std::vector<std::string> ids;
  // From Sized the walk goes to Loop1, then Loop2, whose base is Loop1 again. It must stop there
  // and list each style once, nearest first.
  for (const auto& s : word_utils::iter_style_chain(sized)) ids.push_back(s.style_id());
  EXPECT_EQ(ids, (std::vector<std::string>{"Sized", "Loop1", "Loop2"}));
  EXPECT_TRUE(word_utils::iter_style_chain(std::nullopt).empty());

  // Theme attributes are not read; the first style's hAnsi, then the second's names.
  EXPECT_EQ(word_utils::get_style_rfonts(loop1), names("宋体", "Calibri", "Arial"));
  EXPECT_EQ(word_utils::get_style_rfonts(bare), names(std::nullopt, std::nullopt, std::nullopt));

  // A zero size is passed over; then the defaults of the style's own part.
  EXPECT_EQ(word_utils::get_style_font_size_pt(loop1), 10.5);
  EXPECT_EQ(word_utils::get_style_font_size_pt(sized), 14.0);
  EXPECT_EQ(word_utils::get_style_font_size_pt(std::nullopt), std::nullopt);

  // Loop2 switches bold off, and that beats the bold in the document defaults. An unset answer
  // here would mean that the walk had stopped at Loop1.
  EXPECT_EQ(word_utils::get_style_bool(loop1, "bold"), false);
  EXPECT_EQ(word_utils::get_style_bool(bare, "bold"), std::nullopt);  // document defaults are not a style level
  // Loop2's underline value is unknown and states nothing, so the answer is unset, neither true
  // nor false.
  EXPECT_EQ(word_utils::get_style_bool(loop1, "underline"), std::nullopt);
  EXPECT_EQ(word_utils::get_style_bool(sized, "underline"), true);
  EXPECT_EQ(word_utils::get_style_bool(sized, "strike"), std::nullopt);

  // Sized states only its line spacing, 300 twentieths or 15 pt. Its other lengths are inherited
  // from Loop2, two steps down the chain, which is why both columns agree: before 120 gives 6,
  // hanging 420 gives -21 and left 840 gives 42.
  struct LengthCase {
    const char* attribute;
    std::optional<double> loop1, sized;
  } lengths[] = {
      {"line_spacing", std::nullopt, 15.0},  // a multiple gives not set
      {"space_before", 6.0, 6.0},
      {"space_after", std::nullopt, std::nullopt},
      {"first_line_indent", -21.0, -21.0},
      {"left_indent", 42.0, 42.0},
      {"right_indent", std::nullopt, std::nullopt},
  };
  for (const auto& c : lengths) {
    EXPECT_EQ(word_utils::get_style_paragraph_length_pt(loop1, c.attribute), c.loop1) << c.attribute;
    EXPECT_EQ(word_utils::get_style_paragraph_length_pt(sized, c.attribute), c.sized) << c.attribute;
  }
  // A line spacing is either a multiple or a length. Loop2's 360 has no rule and is read as 360
  // divided by 240, or 1.5 lines, with length left unset, so callers have to check which of the
  // two is there.
  auto line = word_utils::get_style_paragraph_value(loop1, "line_spacing");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->multiple, 1.5);
  EXPECT_FALSE(line->length);
  auto exact = word_utils::get_style_paragraph_value(sized, "line_spacing");
  ASSERT_TRUE(exact && exact->length);
  // Lengths come back in EMU, not points: 300 twips at 635 EMU each are 190500. Comparing whole
  // numbers avoids any rounding.
  EXPECT_EQ(*exact->length, 300 * docx::EMU_PER_TWIP);
  EXPECT_EQ(word_utils::get_style_paragraph_value(loop1, "left_indent")->length, 840 * docx::EMU_PER_TWIP);
  EXPECT_FALSE(word_utils::get_style_paragraph_value(bare, "space_before"));

  // An alignment value outside the standard's codes is passed over.
  EXPECT_EQ(word_utils::get_style_alignment(sized), 8);
  // The document defaults centre the text, but this reader searches styles only, so a style
  // without w:jc stays unset.
  EXPECT_EQ(word_utils::get_style_alignment(bare), std::nullopt);
}

TEST(StyleReaders, AlignmentCodes) {
  // The numbers are not consecutive: 6 is not used, so a code cannot serve as an index into a list
  // of names. The value justify is no w:jc value, since the format writes justified text as both,
  // and it must give no code.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"left", 0},          {"center", 1},      {"right", 2},      {"both", 3},           {"distribute", 4},
      {"mediumKashida", 5}, {"highKashida", 7}, {"lowKashida", 8}, {"thaiDistribute", 9}, {"justify", std::nullopt},
  };
  for (const auto& [value, code] : cases) {
    auto f = make("", pstyle("S", std::string("<w:pPr><w:jc w:val=\"") + value + "\"/></w:pPr>"));
    EXPECT_EQ(word_utils::get_style_alignment(f.doc->styles().by_id("S")), code) << value;
  }
}

// ---- Conversions and structure -------------------------------------------------------------

TEST(Conversions, PointsAndCentimetres) {
  // One point is 12700 EMU and one centimetre 360000. Points are rounded to 2 places and
  // centimetres to 3, so an A4 width of 11906 twips, 7560310 EMU, gives 595.3 pt and 21.001 cm. An
  // unset length stays unset and does not become 0.
  struct Case {
    std::optional<docx::Length> emu;
    std::optional<double> pt, cm;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {0, 0.0, 0.0},
      {11906 * docx::EMU_PER_TWIP, 595.3, 21.001},  // A4 width
      {1440 * docx::EMU_PER_TWIP, 72.0, 2.54},       // one inch
      {22500, 1.77, 0.062},                          // 0.0625 cm ties to even
      {67500, 5.31, 0.188},                          // 0.1875 cm ties to even
      {-635, -0.05, -0.002},
  };
  for (const auto& c : cases) {
    // The fallback of -1 is only a label for the unset row in failure messages; no row has -1 as
    // its length.
    EXPECT_EQ(word_utils::pt_from_length(c.emu), c.pt) << c.emu.value_or(-1);
    EXPECT_EQ(word_utils::cm_from_emu(c.emu), c.cm) << c.emu.value_or(-1);
  }
}

TEST(DetectHeadingLevel, LeadingNumbers) {
  // Dotted numbers followed by text give one level more than they have parts, capped at 6: 1.1
  // gives 3, and both five and seven parts give 6. With no text after it, a dotted number behaves
  // as if its tail were the text: 3.14159 counts like 3.1 followed by 4159, hence 3. Other numbers
  // with nothing behind them, such as 一、 or 第一章, give no level.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"一、总则", 1},
      {"十一．概述", 1},
      {"三.范围", 1},
      {"（一）范围", 2},
      {"(二)x", 2},
      {"（十二） 要求", 2},
      {"1、目的", 2},
      {"1、 目的", 2},
      {"1.1 概述", 3},
      {"1.1.1目标", 4},
      {"1.2.3.4 细则", 5},
      {"1.2.3.4.5 细则", 6},
      {"1.2.3.4.5.6.7 细则", 6},
      {"1.1、概述", 3},
      {"1. 引言", 2},
      {"第一章 总则", 1},
      {"第十二章总则", 1},
      {"第一百章 附则", 1},
      {"  \t一、总则  ", 1},
      {"１.２ 全角数字", 3},
      {"1.1", 2},
      {"1.1.1", 3},
      {"3.14159", 3},
      {"1．引言", std::nullopt},
      {"第1章 总则", std::nullopt},
      {"2024", std::nullopt},
      {"一、", std::nullopt},
      {"（一）", std::nullopt},
      {"第一章", std::nullopt},
      {"1、", std::nullopt},
      {"总则", std::nullopt},
      {"", std::nullopt},
      {" \u3000 ", std::nullopt},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(word_utils::detect_heading_level(text), level) << text;
}

TEST(IterBlockItems, DirectParagraphsAndTablesInOrder) {
  // The cell holds a nested table and a content control, each with a paragraph inside. A walk that
  // went into either would report more than the expected paragraph, table, paragraph.
  const std::string cell_body = "<w:p><w:r><w:t>c1</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"
                                "<w:sdt><w:sdtContent><w:p/></w:sdtContent></w:sdt><w:p/>";
  auto f = make("<w:p><w:r><w:t>a</w:t></w:r></w:p><w:bookmarkStart w:id=\"0\" w:name=\"b\"/>"
                "<w:sdt><w:sdtContent><w:p><w:r><w:t>hidden</w:t></w:r></w:p></w:sdtContent></w:sdt>"
                "<w:tbl><w:tr><w:tc>" +
                cell_body +
                "</w:tc></w:tr></w:tbl><w:p><w:pPr><w:sectPr/></w:pPr></w:p><w:bookmarkEnd w:id=\"0\"/><w:sectPr/>");
  // Turns the item list into a short string, so count, order and kind are compared at once. A
  // question mark marks an item that is neither kind and fails the comparison.
  auto kinds = [](const std::vector<docx::BlockItem>& items) {
    std::string out;
    for (const auto& item : items) out += item.is_paragraph() ? "p" : item.is_table() ? "t" : "?";
    return out;
  };
  auto body_items = word_utils::iter_block_items(*f.doc);
  // The bookmarks, the content control with its hidden paragraph and the final w:sectPr give no
  // items. The paragraph that carries a section break in its w:pPr is still a paragraph, which
  // accounts for the last p.
  EXPECT_EQ(kinds(body_items), "ptp");
  EXPECT_EQ(body_items[0].paragraph().text(), "a");
  auto cell = body_items[1].table().rows().at(0).cells().at(0);
  auto cell_items = word_utils::iter_block_items(cell);
  EXPECT_EQ(kinds(cell_items), "ptp");
  EXPECT_EQ(cell_items[0].paragraph().text(), "c1");

  // The document root and its body are both accepted as parent and give the same items, and a
  // cell's element gives the same as the Cell overload.
  EXPECT_EQ(kinds(word_utils::iter_block_items(*f.doc, f.doc->element())), "ptp");
  EXPECT_EQ(kinds(word_utils::iter_block_items(*f.doc, f.doc->body())), "ptp");
  EXPECT_EQ(kinds(word_utils::iter_block_items(*f.doc, cell.element())), "ptp");

  // A paragraph, a table and a null node are no containers for blocks. The table matters most: a
  // caller has to go through its rows and cells, and passing the table itself raises an error and
  // does not give an empty list.
  for (const xml::Node& parent : {body_items[0].element(), body_items[1].element(), xml::Node()}) {
    // A plain try is used because the message is checked as well as the type. The failure line is
    // reached only when the call returns without throwing.
    try {
      word_utils::iter_block_items(*f.doc, parent);
      ADD_FAILURE() << "no error for " << parent.local_name();
    } catch (const errors::ValueError& e) {
      EXPECT_STREQ(e.what(), "Unsupported parent");
    }
  }
  EXPECT_THROW(word_utils::iter_block_items(docx::Cell()), errors::ValueError);
}

// ---- Robustness ----------------------------------------------------------------------------

// Every reader over every body and cell paragraph and run of real documents: no reader throws,
// the alignment reader always names an alignment and heading levels stay in range.
TEST(FormatReaders, CorpusDocumentsReadWithoutErrors) {
  // Holds the names the alignment reader may return, 未设置 for a value without a name included. A
  // new name in the reader has to be added here too.
  const std::vector<std::string> alignments = {"左对齐", "居中", "右对齐", "两端对齐", "分散对齐", "未设置"};
  std::size_t runs = 0;
  for (const auto& path : testing::corpus_files()) {
    std::unique_ptr<docx::Document> doc;
    try {
      doc = docx::Document::open(path);
    } catch (const std::exception&) {
      continue;  // packages the object model refuses are the gate's and the model's concern
    }
    std::vector<docx::Paragraph> paragraphs;
    // A work list in place of recursion: items found in table cells are pushed back, so nested
    // tables are reached at any depth. Taking from the end visits paragraphs out of document
    // order, which does no harm as each is checked alone.
    std::vector<docx::BlockItem> pending = word_utils::iter_block_items(*doc);
    while (!pending.empty()) {
      // The item is copied before pop_back, which destroys the element in the vector. A reference
      // would be left dangling, and the pushes below may move the storage as well.
      auto item = pending.back();
      pending.pop_back();
      if (item.is_paragraph()) {
        paragraphs.push_back(item.paragraph());
        continue;
      }
      for (const auto& row : item.table().rows())
        for (const auto& cell : row.own_cells())
          for (const auto& inner : word_utils::iter_block_items(cell)) pending.push_back(inner);
    }
    for (const auto& p : paragraphs) {
      // Adds the file name to failures raised in this pass, which otherwise would not tell which
      // document they come from.
      SCOPED_TRACE(path.filename().string());
      (void)word_utils::get_paragraph_line_spacing_pt(p);
      (void)word_utils::get_paragraph_line_spacing_multiple(p);
      (void)word_utils::get_paragraph_line_spacing_type(p);
      (void)word_utils::get_paragraph_spacing_before_after_pt(p);
      (void)word_utils::get_paragraph_spacing_before_after_lines(p);
      (void)word_utils::get_first_line_indent_pt(p);
      (void)word_utils::get_first_line_indent_chars(p);
      (void)word_utils::get_left_indent_pt(p);
      (void)word_utils::get_outline_level(p);
      auto alignment = word_utils::get_alignment_name(p);
      EXPECT_NE(std::find(alignments.begin(), alignments.end(), alignment), alignments.end()) << alignment;
      // No level is a valid outcome, as most checks on plain text have nothing to number; only a
      // level that is reported must lie between 1 and 6.
      if (auto level = word_utils::detect_heading_level(p.text())) {
        EXPECT_GE(*level, 1);
        EXPECT_LE(*level, 6);
      }
      for (const auto& run : p.runs()) {
        // Counts the runs that were read, so that the check after the loop can tell a real pass
        // from one in which nothing was tested.
        ++runs;
        (void)word_utils::get_run_font_names(run, p);
        (void)word_utils::get_run_font_size_pt(run, p);
        (void)word_utils::get_run_bold(run, p);
        (void)word_utils::get_run_italic(run, p);
        (void)word_utils::get_run_underline(run, p);
        (void)word_utils::get_run_color_hex(run, p);
        for (const char* effect : {"highlight", "shading", "emphasis", "strike"})
          (void)word_utils::run_has_word_effect(run, effect, p);
      }
    }
    // The conversion is called straight on the section's values, so a page size or margin that a
    // section does not state goes in unset and must pass through without an error.
    for (const auto& section : doc->sections()) {
      (void)word_utils::cm_from_emu(section.page_width());
      (void)word_utils::cm_from_emu(section.top_margin());
    }
  }
  // Has to stand before the count check, since without a corpus no run is read and the test would
  // fail instead of being skipped. If there are files but none opens or none has a run, the count
  // stays 0 and the test fails.
  if (testing::corpus_files().empty()) GTEST_SKIP() << "no corpus";
  EXPECT_GT(runs, 0u);
}

}  // namespace
}  // namespace tessaly
