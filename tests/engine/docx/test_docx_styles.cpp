/*
 * Writes styles and formatting as short XML snippets, opens them through Document and checks the
 * values read back. The style tests follow w:basedOn links into chains, look for the first style
 * in a chain that states a property, and resolve the style of paragraphs, runs and tables, down to
 * the default of their type. The format tests check units, line spacing, indents, fonts and on/off
 * values, where an empty optional means that the markup states nothing usable. The helpers at the
 * top just build XML text or flatten a chain, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/docx/document.h"
#include "engine/docx/formats.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

using docx::Document;
using docx::StyleType;
using testing::DocxBuilder;

// Joins the pieces of a w:style element as plain text, without escaping, so ids and types must be
// free of markup characters and inner must be well-formed XML. An empty type leaves the w:type
// attribute out, which is how the untyped style is made.
std::string style(const std::string& type, const std::string& id, const std::string& inner, bool is_default = false) {
  std::string s = "<w:style";
  if (!type.empty()) s += " w:type=\"" + type + "\"";
  if (is_default) s += " w:default=\"1\"";
  return s + " w:styleId=\"" + id + "\">" + inner + "</w:style>";
}

// Gives the child element alone, to be passed to style() as inner or joined there with other
// properties.
std::string based_on(const std::string& id) { return "<w:basedOn w:val=\"" + id + "\"/>"; }

// Flattens a chain to its ids, starting with the style itself and ending with its farthest base,
// so that a whole chain can be compared and printed as one vector.
std::vector<std::string> chain_ids(const docx::Style& s) {
  std::vector<std::string> out;
  for (const auto& x : s.chain()) out.push_back(x.style_id());
  return out;
}

TEST(DocxStyles, BaseStyleChainsEndAtMissingBasesAndCycles) {
  auto doc = Document::from_bytes(DocxBuilder()
                                      .body("")
                                      .styles(style("paragraph", "A", based_on("B")) + style("paragraph", "B", based_on("C")) +
                                              style("paragraph", "C", "") + style("paragraph", "Loop1", based_on("Loop2")) +
                                              style("paragraph", "Loop2", based_on("Loop3")) +
                                              style("paragraph", "Loop3", based_on("Loop1")) +
                                              style("paragraph", "Self", based_on("Self")) +
                                              style("paragraph", "Dangling", based_on("Nowhere")) +
                                              style("character", "CharBase", "") +
                                              style("paragraph", "OnChar", based_on("CharBase")) +
                                              // Met after the loop and the chain it joins.
                                              style("paragraph", "Tail", based_on("Loop2")) +
                                              style("paragraph", "A2", based_on("B")) +
                                              // A base id held by two styles names the first.
                                              style("paragraph", "OnDup", based_on("Dup")) +
                                              style("paragraph", "Dup", based_on("C")) + style("paragraph", "Dup", ""))
                                      .bytes());
  const auto& styles = doc->styles();
  // chain is the expected order from the style outwards. For Tail, the walk goes Tail, Loop2,
  // Loop3, Loop1, and the next base would be Loop2 again, so it ends after four styles. Self ends
  // after one for the same reason.
  struct Case {
    const char* id;
    std::vector<std::string> chain;
  } cases[] = {
      {"A", {"A", "B", "C"}},
      {"C", {"C"}},
      {"Loop1", {"Loop1", "Loop2", "Loop3"}},
      {"Loop2", {"Loop2", "Loop3", "Loop1"}},
      {"Self", {"Self"}},
      {"Dangling", {"Dangling"}},
      {"OnChar", {"OnChar", "CharBase"}},  // w:basedOn names a style by id, whatever its type
      {"Tail", {"Tail", "Loop2", "Loop3", "Loop1"}},
      {"A2", {"A2", "B", "C"}},
      {"OnDup", {"OnDup", "Dup", "C"}},
  };
  for (const auto& c : cases) {
    auto s = styles.by_id(c.id);
    // The optional is dereferenced on the next line, so a missing id has to end the test here.
    ASSERT_TRUE(s) << c.id;
    EXPECT_EQ(chain_ids(*s), c.chain) << c.id;
  }
  EXPECT_EQ(styles.by_id("A")->base_style()->style_id(), "B");
  EXPECT_FALSE(styles.by_id("C")->base_style());
  // based_on() returns the id as written, even when no style has it, while base_style() looks it
  // up and is empty. Code that needs to know whether a base exists must ask base_style().
  EXPECT_EQ(styles.by_id("Dangling")->based_on(), "Nowhere");
  EXPECT_FALSE(styles.by_id("Dangling")->base_style());
}

// The first style of a chain that states a property is the first of chain() that does, for every
// style: chains into loops, loops stating at one member or none, tails joining a loop or a
// chain midway, a base id held by two styles; asked in any order and again from what is kept.
TEST(DocxStyles, FirstStatingStyleOfEachChain) {
  // The two properties sit on different styles, so one chain can give two answers: D states
  // alignment itself but finds bold two steps up, on B.
  const std::string bold = "<w:rPr><w:b/></w:rPr>";
  const std::string left = "<w:pPr><w:jc w:val=\"left\"/></w:pPr>";
  auto doc = Document::from_bytes(
      DocxBuilder()
          .body("")
          .styles(style("paragraph", "A", based_on("B")) + style("paragraph", "B", based_on("C") + bold) +
                  style("paragraph", "C", left) + style("paragraph", "D", based_on("A") + left) +
                  style("paragraph", "L1", based_on("L2")) + style("paragraph", "L2", based_on("L3") + bold) +
                  style("paragraph", "L3", based_on("L4") + left) + style("paragraph", "L4", based_on("L1")) +
                  style("paragraph", "Into", based_on("L4")) + style("paragraph", "Quiet1", based_on("Quiet2")) +
                  style("paragraph", "Quiet2", based_on("Quiet1")) + style("paragraph", "Self", based_on("Self") + bold) +
                  style("paragraph", "OnDup", based_on("Dup")) + style("paragraph", "Dup", based_on("C")) +
                  style("paragraph", "Dup", bold) + style("paragraph", "Alone", ""))
          .bytes());
  const auto& styles = doc->styles();
  // Each test asks whether the style's own properties hold the element, without looking at its
  // bases. Walking the bases is the job of first_in_chain().
  auto is_bold = [](const docx::Style& s) { return static_cast<bool>(s.rpr().child("w:b")); };
  auto is_left = [](const docx::Style& s) { return static_cast<bool>(s.ppr().child("w:jc")); };
  // The unary plus turns each lambda into a plain function pointer. Without it the two lambdas
  // would have different types, and the braced list could not be deduced.
  for (docx::Style::Predicate states : {+is_bold, +is_left}) {
    // The order of the questions decides which chains are answered before others that run into
    // them. Asking forwards and backwards makes sure that an answer does not depend on what was
    // asked earlier, above all inside loops.
    for (bool reversed : {false, true}) {
      auto all = styles.all();
      if (reversed) std::reverse(all.begin(), all.end());
      // The second round puts the same questions again, so answers kept from the first must agree
      // with the ones worked out fresh.
      for (int round = 0; round < 2; ++round)
        for (const auto& s : all) {
          SCOPED_TRACE(s.style_id());
          // The expected answer comes from a plain walk along chain(), independent of any kept
          // result. It stays empty when no style in the chain states the property, as in the Quiet
          // loop, and the comparison then needs an empty result too.
          std::optional<docx::Style> expected;
          for (const auto& link : s.chain())
            if (states(link)) {
              expected = link;
              break;
            }
          EXPECT_EQ(s.first_in_chain(states), expected);
        }
    }
  }
  // Traced by hand: Into leads to L4, L1 and then L2, the first with bold. L3 reaches L2 by way of
  // L4 and L1, so the walk has to run almost round the whole loop before it finds it.
  EXPECT_EQ(styles.by_id("Into")->first_in_chain(+is_bold)->style_id(), "L2");
  EXPECT_EQ(styles.by_id("L3")->first_in_chain(+is_bold)->style_id(), "L2");
  EXPECT_EQ(styles.by_id("D")->first_in_chain(+is_bold)->style_id(), "B");
  // Quiet2 and Quiet1 point at each other and neither states bold, so the search must end after
  // one turn and report nothing.
  EXPECT_FALSE(styles.by_id("Quiet2")->first_in_chain(+is_bold));
  EXPECT_FALSE(docx::Style().first_in_chain(+is_bold));  // a null style has no chain
}

TEST(DocxStyles, TypesIdsNamesAndDefaults) {
  auto doc = Document::from_bytes(
      DocxBuilder()
          .body("")
          .styles("<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault>"
                  "<w:pPrDefault><w:pPr><w:jc w:val=\"both\"/></w:pPr></w:pPrDefault></w:docDefaults>" +
                  style("", "NoType", "<w:name w:val=\"no type\"/>") + style("paragraph", "Normal", "", true) +
                  style("paragraph", "Second", "", true) +  // the last default of a type wins
                  style("character", "DefaultParagraphFont", "", false) +
                  "<w:style w:type=\"character\" w:default=\"ON\" w:styleId=\"CharDefault\"/>" +
                  style("table", "TableNormal", "<w:tblPr><w:jc w:val=\"center\"/></w:tblPr>", true) +
                  style("numbering", "NoList", "") + style("weird", "Odd", "") +
                  "<w:style w:type=\"paragraph\" w:default=\"false\" w:styleId=\"NotDefault\"/>" +
                  style("character", "Twin", "<w:name w:val=\"char twin\"/>") +
                  style("paragraph", "Twin", "<w:name w:val=\"para twin\"/>"))
          .bytes());
  const auto& styles = doc->styles();
  EXPECT_EQ(styles.part_name(), "word/styles.xml");
  // Both styles called Twin count, so a repeated id does not replace the earlier style. The
  // w:docDefaults block is not a style and is left out of the count.
  EXPECT_EQ(styles.size(), 11u);
  EXPECT_EQ(styles.all().front().style_id(), "NoType");
  // A style without w:type reads as a paragraph style, while a type that is not known, such as
  // "weird", reads as Unknown and does not fall back to paragraph.
  EXPECT_EQ(styles.by_id("NoType")->type(), StyleType::Paragraph);
  EXPECT_EQ(styles.by_id("NoType")->name(), "no type");
  EXPECT_EQ(styles.by_id("Odd")->type(), StyleType::Unknown);
  EXPECT_EQ(styles.by_id("NoList")->type(), StyleType::Numbering);
  // Normal and Second are both marked as default for paragraphs, and Second comes later. Normal
  // still answers true to is_default(), so that flag alone does not tell which style applies.
  EXPECT_EQ(styles.default_style(StyleType::Paragraph)->style_id(), "Second");
  // The upper-case "ON" counts as set here. DefaultParagraphFont is not marked, and its name gives
  // it no special standing.
  EXPECT_EQ(styles.default_style(StyleType::Character)->style_id(), "CharDefault");
  EXPECT_EQ(styles.default_style(StyleType::Table)->style_id(), "TableNormal");
  // NoList is a numbering style but is not marked as default, so the type has none. A sole style
  // of a type is not promoted.
  EXPECT_FALSE(styles.default_style(StyleType::Numbering));
  EXPECT_FALSE(styles.default_style(StyleType::Unknown));
  EXPECT_TRUE(styles.by_id("Normal")->is_default());
  EXPECT_FALSE(styles.by_id("NotDefault")->is_default());
  // Ids are matched by type where a type is asked for.
  EXPECT_EQ(styles.by_id("Twin")->name(), "char twin");
  EXPECT_EQ(styles.by_id("Twin", StyleType::Paragraph)->name(), "para twin");
  EXPECT_FALSE(styles.by_id("Normal", StyleType::Character));
  EXPECT_FALSE(styles.by_id("Missing"));
  EXPECT_EQ(styles.by_id("TableNormal")->tblpr().child("w:jc").attribute_or("w:val"), "center");
  // w:sz counts half-points, so 21 means 10.5 points, or 133350 EMU.
  EXPECT_EQ(docx::Font(styles.default_rpr()).size(), 21 * docx::EMU_PER_HALF_POINT);
  EXPECT_EQ(docx::ParagraphFormat(styles.default_ppr()).alignment(), "both");
}

TEST(DocxStyles, ParagraphRunAndTableStylesResolveToTheDefaultOfTheirType) {
  auto doc = Document::from_bytes(
      DocxBuilder()
          .body("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:rPr><w:rStyle w:val=\"Emph\"/></w:rPr>"
                "<w:t>a</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"Heading1\"/></w:rPr><w:t>b</w:t></w:r></w:p>"
                "<w:p><w:pPr><w:pStyle w:val=\"Emph\"/></w:pPr></w:p>"
                "<w:p><w:pPr><w:pStyle w:val=\"Unknown\"/></w:pPr></w:p>"
                "<w:p/>"
                "<w:tbl><w:tblPr><w:tblStyle w:val=\"Grid\"/></w:tblPr></w:tbl><w:tbl/>")
          .styles(style("paragraph", "Normal", "", true) + style("paragraph", "Heading1", based_on("Normal")) +
                  style("character", "DefaultFont", "", true) + style("character", "Emph", "") +
                  style("table", "Plain", "", true) + style("table", "Grid", based_on("Plain")))
          .bytes());
  auto paragraphs = doc->paragraphs();
  // Rows 2 and 3 reach Normal in different ways: one paragraph names an id that does not exist,
  // the other has no properties at all.
  struct Case {
    int index;
    const char* style;
  } cases[] = {{0, "Heading1"}, {1, "Normal"} /* names a character style */, {2, "Normal"}, {3, "Normal"}};
  for (const auto& c : cases) EXPECT_EQ(paragraphs[c.index].style()->style_id(), c.style) << c.index;
  // The first run names a character style and gets it. The second names Heading1, which exists but
  // has the wrong type for a run, so the lookup by id and type misses and the default character
  // style takes its place.
  auto runs = paragraphs[0].runs();
  EXPECT_EQ(runs[0].style()->style_id(), "Emph");
  EXPECT_EQ(runs[1].style()->style_id(), "DefaultFont");  // names a paragraph style
  auto tables = doc->tables();
  EXPECT_EQ(tables[0].style()->style_id(), "Grid");
  // This table has no w:tblPr, so there is no style id to look up and the default table style
  // applies.
  EXPECT_EQ(tables[1].style()->style_id(), "Plain");
}

TEST(DocxStyles, MissingOrBrokenStylesPartGivesNoStyles) {
  auto missing = Document::from_bytes(DocxBuilder().body(testing::paragraph("x", "<w:pStyle w:val=\"Normal\"/>")).bytes());
  EXPECT_TRUE(missing->styles().empty());
  // The paragraph names Normal, but with no styles part there is neither a match nor a default, so
  // the style is empty. Code that reads a style has to allow for this.
  EXPECT_FALSE(missing->paragraphs()[0].style());
  EXPECT_FALSE(missing->paragraphs()[0].runs()[0].style());
  EXPECT_FALSE(missing->styles().default_rpr());

  // styles("") comes first to set the part up, and the later part() call puts the cut-off markup
  // in its place. The problem expected below shows that the broken text was the one read.
  auto broken = Document::from_bytes(DocxBuilder()
                                         .body(testing::paragraph("x"))
                                         .styles("")
                                         .part("word/styles.xml", "<w:styles><w:style")
                                         .bytes());
  EXPECT_TRUE(broken->styles().empty());
  EXPECT_FALSE(broken->package().problems().empty());
  EXPECT_EQ(broken->paragraphs()[0].text(), "x");
}

TEST(DocxFormats, TwipsAndHalfPointMeasures) {
  // The twips field holds the expected result in EMU, not in twips. One twip is 635 EMU, so "1440"
  // gives 914400, one inch, and "-240" gives -152400. The rows with units write that same inch in
  // other measures, apart from "-0.5in".
  struct Case {
    const char* text;
    std::optional<docx::Length> twips;
  } cases[] = {
      {"1440", 914400},   {"-240", -152400},  {"0", 0},          {"2.54cm", 914400}, {"25.4mm", 914400},
      {"1in", 914400},    {"72pt", 914400},   {"6pc", 914400},   {"6pi", 914400},    {"-0.5in", -457200},
      {"", std::nullopt}, {"12.5", std::nullopt}, {"1 in", std::nullopt}, {"1px", std::nullopt},
      {"abc", std::nullopt}, {"+5", std::nullopt}, {"1e3", std::nullopt}, {".5in", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  // A bare number must be whole, so "12.5" is refused, while a number with a unit may have
  // decimals, as in "2.54cm". A plus sign, a space before the unit, an exponent, a leading dot or
  // an unknown unit such as px gives nothing, and so does a number too large for 64 bits.
  for (const auto& c : cases) EXPECT_EQ(docx::parse_twips(c.text), c.twips) << c.text;
  EXPECT_EQ(docx::parse_half_points("24"), 12 * docx::EMU_PER_POINT);
  // A unit overrides the half-point reading: "10.5pt" is 10.5 times 12700, or 133350 EMU, whereas
  // the bare "24" above is halved to 12 points.
  EXPECT_EQ(docx::parse_half_points("10.5pt"), 133350);
  EXPECT_EQ(docx::parse_half_points("x"), std::nullopt);
}

TEST(DocxFormats, ParagraphFormatReadsItsOwnProperties) {
  auto doc = Document::from_bytes(
      DocxBuilder()
          .body(testing::paragraph("exact", "<w:spacing w:line=\"400\" w:lineRule=\"exact\" w:before=\"120\" w:after=\"0\"/>"
                                            "<w:ind w:left=\"420\" w:right=\"-210\" w:firstLine=\"480\"/><w:jc w:val=\"both\"/>"
                                            "<w:outlineLvl w:val=\"1\"/>") +
                testing::paragraph("auto", "<w:spacing w:line=\"360\"/><w:ind w:firstLine=\"480\" w:hanging=\"240\"/>") +
                testing::paragraph("atLeast", "<w:spacing w:line=\"300\" w:lineRule=\"atLeast\"/><w:ind w:left=\"x\"/>"
                                              "<w:outlineLvl w:val=\"nine\"/>") +
                testing::paragraph("bare") +
                testing::paragraph("bad", "<w:spacing w:line=\"1.5\" w:lineRule=\"auto\"/><w:ind w:hanging=\"?\" w:firstLine=\"480\"/>"))
          .bytes());
  auto ps = doc->paragraphs();
  auto f0 = ps[0].paragraph_format();
  // With the rule "exact" the line value is a distance in twips: 400 times 635 is 254000 EMU.
  // length and multiple exclude each other, so the multiple must stay empty.
  EXPECT_EQ(f0.line_spacing().length, 400 * 635);
  EXPECT_FALSE(f0.line_spacing().multiple);
  EXPECT_EQ(f0.line_spacing_rule(), "exact");
  EXPECT_EQ(f0.space_before(), 120 * 635);
  // Zero is a stated value and must not be mixed up with an empty optional, which a missing
  // attribute gives.
  EXPECT_EQ(f0.space_after(), 0);
  EXPECT_EQ(f0.left_indent(), 420 * 635);
  EXPECT_EQ(f0.right_indent(), -210 * 635);
  EXPECT_EQ(f0.first_line_indent(), 480 * 635);
  EXPECT_EQ(f0.alignment(), "both");
  EXPECT_EQ(f0.outline_level(), 1);
  auto f1 = ps[1].paragraph_format();
  // Without w:lineRule the value counts in 240ths of a line, so 360 gives 1.5. The rule itself is
  // still reported as not stated below, because the reader does not fill in the one it assumed.
  EXPECT_EQ(f1.line_spacing().multiple, 1.5);
  EXPECT_FALSE(f1.line_spacing().length);
  EXPECT_EQ(f1.line_spacing_rule(), std::nullopt);
  EXPECT_EQ(f1.first_line_indent(), -240 * 635);  // hanging wins and is negative
  auto f2 = ps[2].paragraph_format();
  // "atLeast" is read as a distance too, so callers need line_spacing_rule() to tell a minimum
  // height from a fixed one.
  EXPECT_EQ(f2.line_spacing().length, 300 * 635);
  // An unreadable number counts as not stated instead of zero or an error, and it does not disturb
  // the other values of the paragraph. The outline level "nine" is treated the same way.
  EXPECT_EQ(f2.left_indent(), std::nullopt);
  EXPECT_EQ(f2.outline_level(), std::nullopt);
  auto f3 = ps[3].paragraph_format();
  EXPECT_FALSE(f3.line_spacing().stated());
  EXPECT_EQ(f3.alignment(), std::nullopt);
  EXPECT_EQ(f3.first_line_indent(), std::nullopt);
  auto f4 = ps[4].paragraph_format();
  // The line value has to be a whole number even under the rule "auto", so "1.5" is not taken as
  // one and a half lines but ignored.
  EXPECT_FALSE(f4.line_spacing().stated());
  EXPECT_EQ(f4.first_line_indent(), std::nullopt);  // an unreadable hanging indent states nothing
}

TEST(DocxFormats, FontReadsRunProperties) {
  auto doc = Document::from_bytes(
      DocxBuilder()
          .body("<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\" w:hAnsi=\"\"/>"
                "<w:b/><w:i w:val=\"0\"/><w:strike w:val=\"maybe\"/><w:u w:val=\"double\"/><w:color w:val=\"FF0000\" "
                "w:themeColor=\"accent1\"/><w:sz w:val=\"28\"/><w:szCs w:val=\"bad\"/><w:highlight w:val=\"yellow\"/>"
                "</w:rPr><w:t>x</w:t></w:r><w:r><w:t>y</w:t></w:r></w:p>")
          .bytes());
  auto runs = doc->paragraphs()[0].runs();
  auto f = runs[0].font();
  EXPECT_EQ(f.name(), "Times New Roman");
  EXPECT_EQ(f.east_asia(), "宋体");
  EXPECT_EQ(f.h_ansi(), std::nullopt);  // empty counts as not stated
  EXPECT_EQ(f.bold(), true);
  EXPECT_EQ(f.italic(), false);
  // "maybe" is no on/off value, so strike is neither on nor off but unstated. The italic check
  // above shows the other case, where "0" clearly states off.
  EXPECT_EQ(f.strike(), std::nullopt);
  EXPECT_EQ(f.underline(), "double");
  // The plain colour and the theme colour are read separately, and neither hides the other. Which
  // one to use is left to the caller.
  EXPECT_EQ(f.color(), "FF0000");
  EXPECT_EQ(f.theme_color(), "accent1");
  // 28 half-points are 14 points. The unreadable w:szCs next to it leaves just the complex-script
  // size empty.
  EXPECT_EQ(f.size(), 14 * docx::EMU_PER_POINT);
  EXPECT_EQ(f.complex_script_size(), std::nullopt);
  EXPECT_EQ(f.highlight(), "yellow");
  // A run without w:rPr still hands out a usable font object whose values are unstated. Nothing is
  // filled in from styles or document defaults at this level.
  auto plain = runs[1].font();
  EXPECT_EQ(plain.name(), std::nullopt);
  EXPECT_EQ(plain.bold(), std::nullopt);
  EXPECT_EQ(plain.size(), std::nullopt);
}

TEST(DocxFormats, OnOffReading) {
  // There are three outcomes: on, off and not stated. An element without w:val means on, while an
  // absent element states nothing. The accepted words are matched by case, so "TRUE" falls into
  // the third group.
  struct Case {
    const char* xml;
    std::optional<bool> expected;
  } cases[] = {
      {"<w:b/>", true},
      {"<w:b w:val=\"1\"/>", true},
      {"<w:b w:val=\"true\"/>", true},
      {"<w:b w:val=\"on\"/>", true},
      {"<w:b w:val=\"0\"/>", false},
      {"<w:b w:val=\"false\"/>", false},
      {"<w:b w:val=\"off\"/>", false},
      {"<w:b w:val=\"TRUE\"/>", std::nullopt},
      {"<w:b w:val=\"\"/>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each row goes into the properties of a single run, so the value passes through the same path
    // as in a real document. The row without an element leaves w:rPr empty.
    auto doc = Document::from_bytes(
        DocxBuilder().body(std::string("<w:p><w:r><w:rPr>") + c.xml + "</w:rPr></w:r></w:p>").bytes());
    EXPECT_EQ(doc->paragraphs()[0].runs()[0].font().bold(), c.expected) << c.xml;
  }
}

}  // namespace
}  // namespace tessaly
