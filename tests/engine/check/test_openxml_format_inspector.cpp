/*
 * Feeds small hand-built WordprocessingML documents to the format inspector and compares the
 * alignments, indents, sizes, ids and reasons it reports with values worked out by hand. String
 * helpers assemble fragments for styles, tables, text boxes and groups; DocxBuilder packs them,
 * and the resulting Document or Package goes to the function under test. Paragraph tests build a
 * StyleResolver from the same document's package first, while table, text box and group tests hand
 * over the document itself. Expected lengths are in points: twips divided by 20, EMU by 12700, and
 * w:sz values by 2. The last test checks general properties over a corpus instead of exact values.
 */
#include "engine/check/openxml_format_inspector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/xml.h"
#include "engine/docx/document.h"
#include "engine/docx/package.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace ofi = openxml_format_inspector;
using testing::DocxBuilder;
using testing::TempDir;
using testing::wrap_document;

// Neither w:default nor w:name is written. Tests in which a paragraph without w:pStyle takes
// Normal's values therefore depend on the styleId "Normal" alone to identify that style.
std::string pstyle(const std::string& id, const std::string& inner, const std::string& base = "") {
  std::string s = "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\">";
  if (!base.empty()) s += "<w:basedOn w:val=\"" + base + "\"/>";
  return s + inner + "</w:style>";
}

// Run defaults and paragraph defaults are separate elements, so a default size goes in rpr and a
// default indent in ppr. An empty argument still leaves its wrapper in place, just with nothing
// stated inside.
std::string doc_defaults(const std::string& rpr, const std::string& ppr = "") {
  return "<w:docDefaults><w:rPrDefault><w:rPr>" + rpr + "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>" + ppr +
         "</w:pPr></w:pPrDefault></w:docDefaults>";
}

// The caller owns the returned document. Tests that go on to read nodes from it keep it in a local
// variable, while a document passed on as a temporary is gone at the end of that statement.
std::unique_ptr<docx::Document> open(const DocxBuilder& builder) { return docx::Document::from_bytes(builder.bytes()); }

// The first direct body paragraph of a document.
xml::Node first_paragraph(const docx::Document& document) { return document.paragraphs().at(0).element(); }

// ---- Measurements ------------------------------------------------------------------------------

TEST(MeasurementToPoints, ConvertsCentimetresAndCharactersOnly) {
  struct Case {
    // size is the font size in points that one 字符 stands for: 2 at 14 pt gives 28, 1.5 at 10.5 pt
    // gives 15.75. Without it the unit cannot be converted, whereas cm needs no size: 2 × 72 /
    // 2.54 = 56.693.
    std::string value, unit;
    // An empty expected value means the pair is rejected. That covers unreadable or empty numbers,
    // 字符 without a size, and the unit 磅, which yields nothing even when a size is given.
    std::optional<double> size, expected;
  } cases[] = {
      {"2", "cm", std::nullopt, 56.69},
      {" 2 ", "cm", std::nullopt, 56.69},
      {"2", "字符", 14.0, 28.0},
      {"1.5", "字符", 10.5, 15.75},
      {"２", "cm", std::nullopt, 56.69},  // full-width digit
      {"2", "字符", std::nullopt, std::nullopt},
      {"abc", "cm", std::nullopt, std::nullopt},
      {"", "cm", std::nullopt, std::nullopt},
      {"2", "磅", 12.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " " + c.unit);
    auto points = ofi::measurement_to_points(c.value, c.unit, c.size);
    // Compares presence before value, so that c.expected is known to hold a number when it is
    // dereferenced below. A mismatch ends the whole test, not just this case.
    ASSERT_EQ(points.has_value(), c.expected.has_value());
    if (points) {
      EXPECT_NEAR(*points, *c.expected, 0.005);
    }
  }
  // The overload taking a number skips text parsing, and cm works there with the font size left
  // out.
  EXPECT_NEAR(ofi::measurement_to_points(2.0, "cm").value(), 56.69, 0.005);
}

// ---- Effective paragraph values and font size ------------------------------------------------

TEST(EffectiveParagraphValues, TakesEachIndentFromTheFirstSourceThatStatesIt) {
  // Each source states something different: Normal the justification, Body the first-line and left
  // indents, the defaults a right indent of 100 twips. That 100 / 20 = 5 pt therefore turns up in
  // every case below, whichever style the paragraph uses.
  const std::string styles = pstyle("Normal", "<w:pPr><w:jc w:val=\"both\"/></w:pPr>") +
                             pstyle("Body", "<w:pPr><w:ind w:firstLine=\"480\" w:left=\"240\"/></w:pPr>", "Normal") +
                             doc_defaults("", "<w:ind w:right=\"100\"/>");
  struct Case {
    std::string name, ppr;
    // Field order is alignment, left, right, first-line indent in points, then first-line indent
    // in characters. Hanging indents are negative: w:hanging 420 gives -21, and w:hangingChars
    // 200, in hundredths of a character, gives -2.0. A first line is looked for in all sources
    // before a hanging one counts, so Body's 480 (24 pt) beats the paragraph's own hanging 420.
    ofi::ParagraphValues expected;
  } cases[] = {
      {"hanging alone", "<w:ind w:hanging=\"420\"/>", {"两端对齐", 0, 5, -21, std::nullopt}},
      {"hanging chars", "<w:ind w:hangingChars=\"200\"/>", {"两端对齐", 0, 5, 0, -2.0}},
      {"style first line beats direct hanging",
       "<w:pStyle w:val=\"Body\"/><w:ind w:hanging=\"420\"/>",
       {"两端对齐", 12, 5, 24, std::nullopt}},
      {"start stands for left, direct jc", "<w:jc w:val=\"center\"/><w:ind w:start=\"400\" w:firstLineChars=\"150\"/>",
       {"居中", 20, 5, 0, 1.5}},
      {"unknown jc reads left", "<w:jc w:val=\"start\"/>", {"左对齐", 0, 5, 0, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = open(DocxBuilder().styles(styles).body("<w:p><w:pPr>" + c.ppr + "</w:pPr><w:r><w:t>x</w:t></w:r></w:p>"));
    const auto package_resolver = ofi::StyleResolver(document->package());
    EXPECT_EQ(ofi::effective_paragraph_values(first_paragraph(*document), &package_resolver), c.expected);
  }
}

// With a null resolver neither Normal's centring nor its first line of 480 is seen. The direct
// hanging indent of 240 twips gives -12, and the alignment, stated nowhere on the paragraph, reads
// as left.
TEST(EffectiveParagraphValues, WithoutResolverReadsTheDirectPropertiesAlone) {
  auto document = open(DocxBuilder()
                           .styles(pstyle("Normal", "<w:pPr><w:jc w:val=\"center\"/><w:ind w:firstLine=\"480\"/></w:pPr>"))
                           .body("<w:p><w:pPr><w:ind w:hanging=\"240\"/></w:pPr></w:p>"));
  EXPECT_EQ(ofi::effective_paragraph_values(first_paragraph(*document), nullptr),
            (ofi::ParagraphValues{"左对齐", 0, 0, -12, std::nullopt}));
}

TEST(ParagraphFontSize, OneSizeInsideElseTheChainElseNone) {
  // Sizes are half-points, and each source has its own value so the result shows where it came
  // from: Normal 10.5, Big 18, defaults 10. Big states its size in the paragraph-mark properties
  // inside w:pPr. Plain is based on a style that does not exist, which ends its chain before
  // Normal and leaves the defaults to answer.
  const std::string styles = pstyle("Normal", "<w:rPr><w:sz w:val=\"21\"/></w:rPr>") +
                             pstyle("Big", "<w:pPr><w:rPr><w:sz w:val=\"36\"/></w:rPr></w:pPr>", "Normal") +
                             pstyle("Plain", "", "Missing") + doc_defaults("<w:sz w:val=\"20\"/>");
  // An empty sz still writes an empty w:rPr, so the run has properties but states no size. Those
  // cases make the lookup go on to the style chain.
  auto run = [](const std::string& sz) {
    return "<w:r><w:rPr>" + (sz.empty() ? std::string() : "<w:sz w:val=\"" + sz + "\"/>") + "</w:rPr><w:t>字</w:t></w:r>";
  };
  struct Case {
    std::string name, paragraph;
    // Empty when the sizes found in the paragraph disagree. The paragraph mark counts too: a mark
    // of 30 (15 pt) beside a run of 24 (12 pt) is a mix, although all the visible text has one
    // size.
    std::optional<double> size;
    std::string reason;
  } cases[] = {
      {"two sizes", "<w:p>" + run("24") + run("28") + "</w:p>", std::nullopt, "字符单位缺少统一字号"},
      {"one size twice", "<w:p>" + run("24") + run("24") + "</w:p>", 12.0, ""},
      {"paragraph mark differs", "<w:p><w:pPr><w:rPr><w:sz w:val=\"30\"/></w:rPr></w:pPr>" + run("24") + "</w:p>",
       std::nullopt, "字符单位缺少统一字号"},
      {"no size: Normal starts the chain", "<w:p>" + run("") + "</w:p>", 10.5, ""},
      {"no size: style's paragraph-mark size first",
       "<w:p><w:pPr><w:pStyle w:val=\"Big\"/></w:pPr>" + run("") + "</w:p>", 18.0, ""},
      {"no size in the chain: defaults", "<w:p><w:pPr><w:pStyle w:val=\"Plain\"/></w:pPr>" + run("") + "</w:p>", 10.0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = open(DocxBuilder().styles(styles).body(c.paragraph));
    const ofi::StyleResolver resolver(document->package());
    auto reading = ofi::paragraph_font_size(first_paragraph(*document), &resolver);
    EXPECT_EQ(reading.size_pt, c.size);
    EXPECT_EQ(reading.reason, c.reason);
  }
}

TEST(ParagraphFontSize, NothingStatedAnywhereGivesTheReason) {
  auto document = open(DocxBuilder().body("<w:p><w:r><w:t>x</w:t></w:r></w:p>"));
  const ofi::StyleResolver resolver(document->package());
  auto reading = ofi::paragraph_font_size(first_paragraph(*document), &resolver);
  EXPECT_FALSE(reading.size_pt);
  // The same reason serves for no size at all and for mixed sizes, so the text alone does not tell
  // a caller which of the two happened.
  EXPECT_EQ(reading.reason, "字符单位缺少统一字号");
}

TEST(StyleResolver, StyleChainStopsAtALoop) {
  // A and B are based on each other, so following w:basedOn without remembering visited styles
  // would never end. B has no w:pPr and there are no defaults, which leaves two sources: the
  // paragraph's own properties and A's, counted once.
  auto document = open(DocxBuilder()
                           .styles(pstyle("A", "<w:pPr><w:jc w:val=\"right\"/></w:pPr>", "B") + pstyle("B", "", "A"))
                           .body("<w:p><w:pPr><w:pStyle w:val=\"A\"/></w:pPr></w:p>"));
  const ofi::StyleResolver resolver(document->package());
  EXPECT_EQ(resolver.paragraph_property_sources(first_paragraph(*document)).size(), 2u);  // own pPr, A's pPr
  EXPECT_EQ(ofi::effective_paragraph_values(first_paragraph(*document), &resolver).alignment, "右对齐");
}

// ---- Paragraph numbers and relationships --------------------------------------------------------

TEST(TopParagraphIndices, BodyNumbersOnlyItsOwnParagraphsAndHeadersNumberAll) {
  // In a body, the paragraph inside the table cell gets no number and does not advance the count,
  // so the paragraph after the table is number 2.
  auto body = xml::Document::parse(wrap_document(
      "<w:p/><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/>"));
  auto numbers = ofi::top_paragraph_indices(body.root());
  EXPECT_EQ(numbers.size(), 2u);
  auto cell_paragraph = body.root().select_one("//w:tc/w:p");
  EXPECT_FALSE(ofi::paragraph_number(numbers, cell_paragraph));
  EXPECT_EQ(ofi::paragraph_number(numbers, body.root().select_one("/w:document/w:body/w:p[2]")), 2);

  // In a header the same markup counts in document order with cells included: the first paragraph
  // is 1, the cell paragraph 2 and the last one 3.
  auto header = xml::Document::parse(std::string("<w:hdr ") + testing::OOXML_NAMESPACES +
                                     "><w:p/><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/></w:hdr>");
  auto header_numbers = ofi::top_paragraph_indices(header.root());
  EXPECT_EQ(header_numbers.size(), 3u);
  EXPECT_EQ(ofi::paragraph_number(header_numbers, header.root().select_one("//w:tc/w:p")), 2);
}

TEST(RelationshipTargets, ResolvesInsideThePackageAndEmptiesWhatLeavesIt) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
  DocxBuilder builder;
  // Relative targets resolve against the folder of the source part, so media/a.png becomes
  // word/media/a.png, while a leading slash starts at the package root. A path climbing out of the
  // package and a relationship marked external both keep their id with an empty target.
  builder.relationship("word/document.xml", "rIn", rel, "media/a.png")
      .relationship("word/document.xml", "rAbs", rel, "/word/media/b.png")
      .relationship("word/document.xml", "rUp", rel, "../../../etc/passwd")
      .relationship("word/document.xml", "rExt", rel, "media/c.png", true)
      .relationship("word/document.xml", "rUrl", rel, "http://example.com/d.png");
  auto package = docx::Package::from_bytes(builder.bytes());
  auto targets = ofi::relationship_targets(*package, "word/document.xml");
  EXPECT_EQ(targets.at("rIn"), "word/media/a.png");
  EXPECT_EQ(targets.at("rAbs"), "word/media/b.png");
  EXPECT_EQ(targets.at("rUp"), "");
  EXPECT_EQ(targets.at("rExt"), "");
  // Unlike rUp and rExt, a target that is a full URL without the external mark has no entry at
  // all. Code reading the map must cope with a missing id as well as an empty target.
  EXPECT_FALSE(targets.count("rUrl"));
  EXPECT_TRUE(ofi::relationship_targets(*package, "word/header9.xml").empty());
}

TEST(RelationshipTargets, AnUnparsableRelationshipsPartFailsTheInspection) {
  DocxBuilder builder;
  builder.body("<w:p/>").raw("word/_rels/document.xml.rels", "<Relationships").keep_verbatim("word/_rels/document.xml.rels");
  auto package = docx::Package::from_bytes(builder.bytes());
  // A relationships part that exists but does not parse must raise an error. Returning an empty
  // map would make it look like a part that has no relationships, as word/header9.xml does above.
  EXPECT_THROW(ofi::relationship_targets(*package, "word/document.xml"), xml::XmlError);
}

TEST(StyleMap, TrimsAndLowerCases) {
  // Names and values are both trimmed and lower-cased, which lets later lookups use fixed
  // lower-case keys. The empty piece between the two semicolons and "bad", which has no colon, are
  // dropped, leaving three entries.
  auto map = ofi::style_map(" Position:Absolute ; MSO-Position-Horizontal : Center;;width:100PT;bad");
  EXPECT_EQ(map.at("position"), "absolute");
  EXPECT_EQ(map.at("mso-position-horizontal"), "center");
  EXPECT_EQ(map.at("width"), "100pt");
  EXPECT_EQ(map.size(), 3u);
}

// ---- Tables --------------------------------------------------------------------------------------

std::string table(const std::string& tblpr, const std::string& cells) {
  // The grid has two columns and the row takes whatever cells are passed. A single cell thus fills
  // one column unless its tcpr has a w:gridSpan of 2, as in the spanning case.
  return "<w:tbl><w:tblPr>" + tblpr + "</w:tblPr><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr>" + cells +
         "</w:tr></w:tbl><w:p/>";
}
std::string cell(const std::string& sz, const std::string& text = "文字", const std::string& tcpr = "") {
  // The size is set on the run itself in half-points, so 24 reads as 12 pt and 21 as 10.5 pt.
  return "<w:tc><w:tcPr>" + tcpr + "</w:tcPr><w:p><w:r><w:rPr><w:sz w:val=\"" + sz + "\"/></w:rPr><w:t>" + text +
         "</w:t></w:r></w:p></w:tc>";
}

TEST(InspectTableObjects, ReadsAlignmentIndentAndTheOneFontSize) {
  // The table style supplies a centred alignment and an indent of 360 twips, or 18 pt. A case
  // expecting 18 took the indent from the style.
  const std::string styles =
      "<w:style w:type=\"table\" w:styleId=\"Centred\"><w:tblPr><w:jc w:val=\"center\"/>"
      "<w:tblInd w:w=\"360\" w:type=\"dxa\"/></w:tblPr></w:style>";
  struct Case {
    // Alignment and indent are looked up separately: with its own w:jc of start and no w:tblInd, a
    // table reads left but keeps the style's 18. A w:jc of "both" is not a usable table value and
    // falls through to the style's centre. An own w:w of 200 gives 10 although its type is pct.
    std::string name, tblpr, cells, alignment;
    double indent;
    // One size shared by the non-blank runs of all cells, otherwise empty with a reason. A 28 run
    // holding two spaces is ignored beside a 24 run, so that table still reads 12 pt.
    std::optional<double> size;
    std::string reason;
  } cases[] = {
      {"style centres", "<w:tblStyle w:val=\"Centred\"/>", cell("24") + cell("24"), "居中", 18, 12.0, ""},
      {"own jc and indent win", "<w:tblStyle w:val=\"Centred\"/><w:jc w:val=\"right\"/><w:tblInd w:w=\"200\" w:type=\"pct\"/>",
       cell("24"), "右对齐", 10, 12.0, ""},
      {"start reads left", "<w:tblStyle w:val=\"Centred\"/><w:jc w:val=\"start\"/>", cell("24"), "左对齐", 18, 12.0, ""},
      {"end reads right", "<w:jc w:val=\"end\"/>", cell("24"), "右对齐", 0, 12.0, ""},
      {"other values fall to the style", "<w:tblStyle w:val=\"Centred\"/><w:jc w:val=\"both\"/>", cell("24"), "居中", 18,
       12.0, ""},
      {"nothing: left, 0", "", cell("24"), "左对齐", 0, 12.0, ""},
      {"mixed sizes", "", cell("24") + cell("28"), "左对齐", 0, std::nullopt, "字符单位缺少统一字号"},
      {"blank runs do not count", "", cell("24") + cell("28", "  "), "左对齐", 0, 12.0, ""},
      {"a cell spanning two columns counts once", "", cell("21", "文字", "<w:gridSpan w:val=\"2\"/>"), "左对齐", 0, 10.5,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = open(DocxBuilder().styles(styles).body(table(c.tblpr, c.cells)));
    auto tables = ofi::inspect_table_objects(*document);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].table_index(), 1);
    EXPECT_EQ(tables[0].alignment(), c.alignment);
    EXPECT_DOUBLE_EQ(tables[0].left_indent_pt(), c.indent);
    EXPECT_EQ(tables[0].font_size_pt(), c.size);
    EXPECT_EQ(tables[0].review_reason(), c.reason);
  }
}

TEST(InspectTableObjects, OnlyBodyTablesInOrderAndAnUnreadableDocumentFails) {
  // The inner table sits in a cell of the outer one and must not be reported or numbered, so the
  // table after it has index 2 and not 3.
  const std::string nested = "<w:tbl><w:tr><w:tc><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>";
  TempDir dir;
  auto path = DocxBuilder().body(nested + "<w:p/>" + table("<w:jc w:val=\"center\"/>", cell("24"))).write(dir / "t.docx");
  auto tables = ofi::inspect_table_objects(path);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[1].table_index(), 2);
  EXPECT_EQ(tables[1].alignment(), "居中");
  // The first table has no text runs. It has no size, but also no reason, which sets it apart from
  // a table whose sizes are mixed.
  EXPECT_FALSE(tables[0].font_size_pt());
  EXPECT_EQ(tables[0].review_reason(), "");

  testing::write_file(dir / "bad.docx", "not a zip");
  EXPECT_ANY_THROW(ofi::inspect_table_objects(dir / "bad.docx"));
}

// ---- Text boxes ----------------------------------------------------------------------------------

std::string drawing_textbox(const std::string& placement, const std::string& position_h, const std::string& body_pr,
                            const std::string& paragraphs) {
  // An inline drawing has no position of its own, so position_h is dropped for it. placement also
  // serves as the element name in the opening and closing tags, so it has to be "inline" or
  // "anchor".
  const bool inline_box = placement == "inline";
  std::string s = "<w:p><w:r><w:drawing><wp:" + placement + ">";
  if (!inline_box) s += position_h + "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>";
  s += "<wp:extent cx=\"1270000\" cy=\"635000\"/><wp:docPr id=\"7\" name=\"文本框 7\"/>"
       "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
       paragraphs + "</w:txbxContent></wps:txbx>" + body_pr + "</wps:wsp></a:graphicData></a:graphic></wp:" +
       placement + "></w:drawing></w:r></w:p>";
  return s;
}

TEST(InspectTextboxes, ReadsPositionAndVerticalAlignment) {
  const std::string text = "<w:p><w:r><w:t>框内</w:t></w:r></w:p>";
  struct Case {
    std::string name, body;
    // alignment and reference place the box on the page, while vertical is the text's position
    // inside the box. A w:posOffset leaves alignment empty but keeps the reference. Several
    // reasons are joined with "；", as when an inline box also lacks its bodyPr. A bodyPr without
    // an anchor reads as top, while an unknown anchor value reads as empty and adds no reason.
    std::string alignment, reference, vertical, reason;
  } cases[] = {
      {"aligned to the margin",
       drawing_textbox("anchor", "<wp:positionH relativeFrom=\"margin\"><wp:align>center</wp:align></wp:positionH>",
                       "<wps:bodyPr anchor=\"ctr\"/>", text),
       "居中", "页边距", "上下居中", ""},
      {"placed by an offset",
       drawing_textbox("anchor", "<wp:positionH relativeFrom=\"page\"><wp:posOffset>914400</wp:posOffset></wp:positionH>",
                       "<wps:bodyPr/>", text),
       "", "页面", "靠上", "文本框使用绝对坐标或复杂定位"},
      {"inline", drawing_textbox("inline", "", "<wps:bodyPr anchor=\"b\"/>", text), "", "", "靠下",
       "嵌入式文本框没有稳定对象对齐属性"},
      {"no bodyPr", drawing_textbox("inline", "", "", text), "", "", "",
       "嵌入式文本框没有稳定对象对齐属性；无法读取框内垂直对齐"},
      {"unknown anchor value", drawing_textbox("inline", "", "<wps:bodyPr anchor=\"odd\"/>", text), "", "", "",
       "嵌入式文本框没有稳定对象对齐属性"},
      {"VML box",
       "<w:p><w:r><w:pict><v:shape id=\"_x0000_s1026\" style=\"position:absolute;mso-position-horizontal:right;"
       "mso-position-horizontal-relative:page\"><v:textbox style=\"v-text-anchor:bottom\"><w:txbxContent>" +
           text + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
       "右对齐", "页面", "靠下", ""},
      {"VML box placed by coordinates",
       "<w:p><w:r><w:pict><v:shape id=\"s2\" style=\"position:absolute;margin-left:20pt\"><v:textbox><w:txbxContent>" +
           text + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
       "", "", "靠上", "旧式文本框位置无法稳定计算"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The document is a temporary destroyed at the end of this statement, while the boxes are read
    // afterwards. The results must therefore own their strings and not refer back into the XML.
    auto boxes = ofi::inspect_textboxes(*open(DocxBuilder().body("<w:p/>" + c.body)));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].alignment(), c.alignment);
    EXPECT_EQ(boxes[0].alignment_reference(), c.reference);
    EXPECT_EQ(boxes[0].vertical_alignment(), c.vertical);
    EXPECT_EQ(boxes[0].review_reason(), c.reason);
    // The empty paragraph placed before each box makes its host number 2, which shows that the
    // index is counted and not a constant.
    EXPECT_EQ(boxes[0].paragraph_index(), 2);
  }
}

TEST(InspectTextboxes, IdsParagraphsAndAlternateContentCopies) {
  // Three paragraphs cover the reading rules: the first is padded with spaces and has one size,
  // the second is empty, and the third mixes 12 and 14 pt with its second half in w:instrText.
  const std::string paragraphs =
      "<w:p><w:pPr><w:jc w:val=\"center\"/><w:ind w:firstLineChars=\"200\"/></w:pPr>"
      "<w:r><w:rPr><w:sz w:val=\"24\"/></w:rPr><w:t> 标题 </w:t></w:r></w:p>"
      "<w:p/>"
      "<w:p><w:r><w:rPr><w:sz w:val=\"24\"/></w:rPr><w:t>甲</w:t></w:r><w:r><w:rPr><w:sz w:val=\"28\"/></w:rPr>"
      "<w:instrText>乙</w:instrText></w:r></w:p>";
  // The built string opens with <w:p> (5 characters) and closes with </w:p> (6). Cutting from
  // offset 5 and keeping size - 11 characters leaves the bare run. Any change to the outermost
  // tags of drawing_textbox must be matched in that cut.
  const std::string choice = drawing_textbox(
      "anchor", "<wp:positionH relativeFrom=\"margin\"><wp:align>left</wp:align></wp:positionH>", "<wps:bodyPr/>",
      paragraphs);
  // The DrawingML copy's paragraph markup sits inside a run: take the run out of the built paragraph.
  const std::string choice_run = choice.substr(5, choice.size() - 11);
  // Choice and Fallback hold the same text in two notations. Both copies are reported, so two
  // boxes come back. The generated id of the second ends in 2 because the count includes the first
  // box, which has a name of its own.
  const std::string body =
      "<w:p><mc:AlternateContent><mc:Choice Requires=\"wps\">" + choice_run +
      "</mc:Choice><mc:Fallback><w:r><w:pict><v:shape style=\"\"><v:textbox><w:txbxContent>" + paragraphs +
      "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></mc:Fallback></mc:AlternateContent></w:p>";
  auto boxes = ofi::inspect_textboxes(*open(DocxBuilder().body(body)));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].object_id(), "文本框 7");
  EXPECT_EQ(boxes[1].object_id(), "word/document.xml:textbox:2");  // a VML shape without id
  const auto& ps = boxes[0].paragraphs();
  // The empty paragraph is left out, yet it keeps its place in the numbering: the two reported
  // paragraphs are 1 and 3, counted within the box.
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].paragraph_index(), 1);
  EXPECT_EQ(ps[0].text(), "标题");
  EXPECT_EQ(ps[0].alignment(), "居中");
  EXPECT_EQ(ps[0].first_indent_chars(), 2.0);
  EXPECT_EQ(ps[0].font_size_pt(), 12.0);
  EXPECT_EQ(ps[1].paragraph_index(), 3);
  EXPECT_EQ(ps[1].text(), "甲乙");
  EXPECT_FALSE(ps[1].font_size_pt());
  EXPECT_EQ(ps[1].review_reason(), "字符单位缺少统一字号");
  // Numbering restarts in each box and the notation makes no difference to what is read, so the
  // two lists match in every compared field.
  EXPECT_EQ(boxes[1].paragraphs(), boxes[0].paragraphs());
}

// ---- Groups --------------------------------------------------------------------------------------

// A4 width 11906 twips (595.3 pt), margins 1800 twips (90 pt): the margin area spans 90 to 505.3,
// its centre at 297.65 pt.
const std::string SECTION =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
    "w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";

// cx is the group's width in EMU, so 1270000 is 100 pt. inner goes inside the group element, which
// is where nested groups are placed.
std::string drawing_group(const std::string& position_h, long long cx, const std::string& inner = "") {
  return "<w:p><w:r><w:drawing><wp:anchor>" + position_h + "<wp:extent cx=\"" + std::to_string(cx) +
         "\" cy=\"100000\"/><wp:docPr id=\"3\" name=\"组合 3\"/><a:graphic><a:graphicData><wpg:wgp><wpg:cNvGrpSpPr/>" +
         inner + "</wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
}

std::string offset_h(const std::string& from, long long emu) {
  return "<wp:positionH relativeFrom=\"" + from + "\"><wp:posOffset>" + std::to_string(emu) +
         "</wp:posOffset></wp:positionH>";
}

TEST(InspectNativeShapeGroups, PositionsFromAlignmentOrGeometry) {
  // A group 100 pt wide (1270000 EMU) whose left edge relative to the margin gives centre offsets.
  auto centred_offset = [](double centre_off_pt) {
    // The margin area is 415.3 pt wide and half the group is 50 pt, so 207.65 - 50 = 157.65
    // centres it exactly. With 0.5 added the left edge is at 158.15 pt, or 2008505 EMU.
    const double left_pt = 415.3 / 2 - 50 + centre_off_pt;
    // w:posOffset takes whole EMU. Rounding keeps a floating-point product that falls just under
    // an integer from losing a whole unit.
    return static_cast<long long>(std::llround(left_pt * 12700));
  };
  struct Case {
    // The two centre cases bracket the tolerance: 0.5 pt off still counts as centred, 0.7 pt does
    // not. Flush right is 415.3 - 100 = 315.3 pt, or 4004310 EMU. The VML group at 247.65 pt has
    // its centre at 297.65, half the page width. A stated alignment needs no geometry, so a width
    // of 1 EMU does no harm there.
    std::string name, body, alignment, reference, reason;
  } cases[] = {
      {"centre 0.5 pt off", drawing_group(offset_h("margin", centred_offset(0.5)), 1270000), "居中", "页边距", ""},
      {"centre 0.7 pt off", drawing_group(offset_h("margin", centred_offset(0.7)), 1270000), "非标准位置", "页边距", ""},
      {"flush left with the page", drawing_group(offset_h("page", 0), 1270000), "左对齐", "页面", ""},
      {"flush right with the margin", drawing_group(offset_h("margin", (415300 - 100000) * 127 / 10), 1270000),
       "右对齐", "页边距", ""},
      {"aligned attribute", drawing_group("<wp:positionH relativeFrom=\"page\"><wp:align>right</wp:align></wp:positionH>", 1),
       "右对齐", "页面", ""},
      {"relative to a column", drawing_group(offset_h("column", 0), 1270000), "", "",
       "组合图形使用绝对坐标，整体位置无法稳定计算"},
      {"no positionH", drawing_group("", 1270000), "", "", "组合图形缺少水平定位属性"},
      {"zero width", drawing_group(offset_h("margin", 0), 0), "", "页边距", "组合图形外接宽度无效"},
      {"VML aligned",
       "<w:p><w:r><w:pict><v:group id=\"g1\" style=\"position:absolute;mso-position-horizontal:center;"
       "mso-position-horizontal-relative:margin;width:100pt\"/></w:pict></w:r></w:p>",
       "居中", "页边距", ""},
      {"VML by coordinates",
       "<w:p><w:r><w:pict><v:group id=\"g1\" style=\"position:absolute;margin-left:247.65pt;width:100pt;"
       "mso-position-horizontal-relative:page\"/></w:pict></w:r></w:p>",
       "居中", "页面", ""},
      {"VML unreadable width",
       "<w:p><w:r><w:pict><v:group id=\"g1\" style=\"left:0;width:100;mso-position-horizontal-relative:page\"/>"
       "</w:pict></w:r></w:p>",
       "", "页面", "旧式组合图形位置无法稳定计算"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SECTION goes after the body because a final w:sectPr describes the last section. It supplies
    // the page width and margins that the offsets are measured against.
    auto groups = ofi::inspect_native_shape_groups(*open(DocxBuilder().body(c.body + SECTION)));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].alignment(), c.alignment);
    EXPECT_EQ(groups[0].alignment_reference(), c.reference);
    EXPECT_EQ(groups[0].review_reason(), c.reason);
    EXPECT_EQ(groups[0].paragraph_index(), 1);
  }
}

TEST(InspectNativeShapeGroups, NestedGroupsIdsInlineGroupsAndSections) {
  // Both groups inside the outer one, one DrawingML and one VML, must be skipped. Otherwise the
  // count of five and the number in the generated id below would change.
  const std::string nested = drawing_group(offset_h("page", 0), 1270000, "<wpg:grpSp><wpg:cNvGrpSpPr/></wpg:grpSp>"
                                                                          "<v:group id=\"inner\"/>");
  // An inline group has no position, so its paragraph's w:jc decides the alignment and the margin
  // is the reference. Its docPr has no name, which makes the id fall back to "9".
  const std::string inline_group =
      "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"1\"/>"
      "<wp:docPr id=\"9\"/><a:graphic><a:graphicData><wpg:wgp/></a:graphicData></a:graphic></wp:inline></w:drawing>"
      "</w:r></w:p>";
  // With neither an id nor any positioning style, this group gets an id built from the part name
  // and its place among the reported groups, along with the reason for a position that cannot be
  // computed.
  const std::string vml_unnamed = "<w:p><w:r><w:pict><v:group style=\"\"/></w:pict></w:r></w:p>";
  // A first section 300 pt wide with no margins: the second group's page-relative offset is
  // measured against it only when it stands in that section.
  const std::string first_section =
      "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"6000\" w:h=\"16838\"/><w:pgMar w:left=\"0\" w:right=\"0\" w:top=\"0\" "
      "w:bottom=\"0\"/></w:sectPr></w:pPr></w:p>";
  // The group spans 200 to 300 pt. On the 300 pt page (6000 twips) its right edge is flush. On the
  // 595.3 pt page its centre is at 250 and not 297.65, and neither edge touches, so the same
  // markup reads as non-standard.
  const std::string right_in_first = drawing_group(offset_h("page", 200 * 12700), 100 * 12700);
  // A w:sectPr inside a paragraph closes the section that ends there. The copy before
  // first_section therefore belongs to the narrow page and the copy after it to SECTION; swapping
  // them would swap the last two results.
  auto groups = ofi::inspect_native_shape_groups(
      *open(DocxBuilder().body(nested + inline_group + vml_unnamed + right_in_first + first_section + right_in_first +
                               SECTION)));
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0].object_id(), "组合 3");
  EXPECT_EQ(groups[1].object_id(), "9");
  EXPECT_EQ(groups[1].alignment(), "居中");
  EXPECT_EQ(groups[1].alignment_reference(), "页边距");
  EXPECT_EQ(groups[2].object_id(), "word/document.xml:group:3");
  EXPECT_EQ(groups[2].review_reason(), "旧式组合图形位置无法稳定计算");
  EXPECT_EQ(groups[3].alignment(), "右对齐");
  EXPECT_EQ(groups[4].alignment(), "非标准位置");
}

TEST(InspectNativeShapeGroups, HeaderGroupsAndMissingPageMetrics) {
  const std::string header = std::string("<?xml version=\"1.0\"?><w:hdr ") + testing::OOXML_NAMESPACES + "><w:p/>" +
                             drawing_group(offset_h("margin", 0), 1270000) + "</w:hdr>";
  DocxBuilder builder;
  // SECTION has no w:headerReference, so the header is reached through its relationship. The page
  // size and margins still come from the body, since the header part has none.
  builder.body("<w:p/>" + SECTION)
      .related("rIdH", "header", "word/header1.xml", header);
  auto groups = ofi::inspect_native_shape_groups(*open(builder));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].part_name(), "word/header1.xml");
  // The index counts paragraphs of the header part, where one empty paragraph comes before the
  // group. It is not an index into the body.
  EXPECT_EQ(groups[0].paragraph_index(), 2);
  EXPECT_EQ(groups[0].alignment(), "左对齐");

  // Without a page size the geometric test has nothing to measure against.
  auto no_metrics = ofi::inspect_native_shape_groups(
      *open(DocxBuilder().body(drawing_group(offset_h("margin", 0), 1270000))));
  ASSERT_EQ(no_metrics.size(), 1u);
  EXPECT_EQ(no_metrics[0].review_reason(), "组合图形使用绝对坐标，整体位置无法稳定计算");
  // The reference comes from the w:positionH attribute and needs no page size, so it is still
  // filled in when the alignment cannot be worked out.
  EXPECT_EQ(no_metrics[0].alignment_reference(), "页边距");
}

// ---- Over every corpus file ------------------------------------------------------------------------

TEST(OpenXmlFormatInspector, RunsOverTheCorpus) {
  const auto files = testing::corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  // Counts the files that opened. Without it the test would pass unnoticed if every corpus file
  // ended up in the catch branch below.
  std::size_t opened = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    std::unique_ptr<docx::Document> document;
    try {
      document = docx::Document::open(path);
    } catch (const std::exception&) {
      // Not a readable document: the path overloads fail the same way the object model does.
      EXPECT_ANY_THROW(ofi::inspect_table_objects(path));
      continue;
    }
    ++opened;
    // An XmlError from any of the four calls skips the remaining checks for that file and is
    // accepted. Other exception types are not caught here and fail the test.
    try {
      auto tables = ofi::inspect_table_objects(*document);
      auto pictures = ofi::inspect_pictures(*document);
      auto boxes = ofi::inspect_textboxes(*document);
      auto groups = ofi::inspect_native_shape_groups(*document);
      for (const auto& p : pictures) {
        EXPECT_TRUE(p.color_state() == "pass" || p.color_state() == "fail" || p.color_state() == "review");
        EXPECT_FALSE(p.object_id().empty());
      }
      // A table's alignment falls back to left when nothing states it, so it is never empty. Text
      // boxes get no such check because an empty alignment is a valid result for them; here they
      // just have to be read without an error.
      for (const auto& t : tables) EXPECT_FALSE(t.alignment().empty());
      for (const auto& g : groups) EXPECT_FALSE(g.object_id().empty());
      (void)boxes;
    } catch (const xml::XmlError&) {
      // A part that does not parse fails the call, as documented.
    }
  }
  EXPECT_GT(opened, 0u);
}

}  // namespace
}  // namespace tessaly
