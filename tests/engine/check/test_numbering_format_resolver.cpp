#include "engine/check/numbering_format_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/docx/document.h"
#include "support/docx_builder.h"

namespace tessaly::numbering_format_resolver {
namespace {

LevelSpec level(std::string fmt, std::string text, long long start = 1) {
  LevelSpec spec;
  spec.fmt = std::move(fmt);
  spec.text = std::move(text);
  spec.start = start;
  return spec;
}

// Formats visibly, so a test sees which level's format was used for each placeholder.
std::string tagged(long long value, std::string_view format) {
  return std::string(format.substr(0, 1)) + std::to_string(value);
}

TEST(RenderNumberingLabel, PlaceholdersTakeEachLevelsCounterAndFormat) {
  const NumberingSpecs specs = {
      {{1, 0}, level("chineseCounting", "%1、")},
      {{1, 1}, level("decimal", "%1.%2")},
      {{1, 2}, level("upperLetter", "", 5)},           // empty text: "%3、"
      {{1, 3}, level("decimal", "%1.%2.%4", 0)},        // level 1 not counted yet: start (0 counts as 1)
      {{1, 4}, level("decimal", "%9、")},               // level 8 has no spec
      {{1, 5}, level("decimal", "%0、")},               // below level 0
      {{1, 6}, level("decimal", "100%")},               // a "%" is left over
      {{1, 7}, level("decimal", "第%8章")},
      {{2, 0}, level("decimal", "%1)")},
  };
  struct Case {
    NumberingCounters counters;
    long long num_id;
    int ilvl;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {{{{1, 0}, 3}}, 1, 0, "c3、"},
      {{{{1, 0}, 2}, {{1, 1}, 4}}, 1, 1, "c2.d4"},
      {{{{1, 2}, 7}}, 1, 2, "u7、"},
      {{{{1, 0}, 2}, {{1, 3}, 9}}, 1, 3, "c2.d1.d9"},
      {{{{1, 4}, 1}}, 1, 4, std::nullopt},
      {{{{1, 5}, 1}}, 1, 5, std::nullopt},
      {{{{1, 6}, 1}}, 1, 6, std::nullopt},
      {{{{1, 7}, 12}}, 1, 7, "第d12章"},
      // Counters of another instance are not this instance's.
      {{{{1, 0}, 5}, {{2, 0}, 2}}, 2, 0, "d2)"},
      {{}, 3, 0, std::nullopt},  // no spec at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_numbering_label(specs, c.counters, c.num_id, c.ilvl, tagged), c.label)
        << c.num_id << "/" << c.ilvl;
  }
}

TEST(RenderNumberingLabel, DefaultLevelTextFollowsTheLevel) {
  EXPECT_EQ(default_level_text(0), "%1、");
  EXPECT_EQ(default_level_text(3), "%4、");
}

// Paragraph numbering from a paragraph's own w:numPr and along its style chain.
TEST(ResolveParagraphNumbering, OwnPropertiesThenTheStyleChain) {
  auto num_pr = [](const std::string& num_id, const std::string& ilvl) {
    std::string inner;
    if (!ilvl.empty()) inner += "<w:ilvl w:val=\"" + ilvl + "\"/>";
    if (!num_id.empty()) inner += "<w:numId w:val=\"" + num_id + "\"/>";
    return "<w:numPr>" + inner + "</w:numPr>";
  };
  auto styled = [](const std::string& style, const std::string& ppr = "") {
    return "<w:pStyle w:val=\"" + style + "\"/>" + ppr;
  };
  struct Case {
    std::string ppr;
    std::optional<LevelKey> expected;
  };
  const std::vector<Case> cases = {
      {num_pr("3", "2"), LevelKey{3, 2}},
      {num_pr("3", ""), LevelKey{3, 0}},
      {num_pr("3", "-4"), LevelKey{3, 0}},
      {num_pr("3", "x"), LevelKey{3, 0}},
      {num_pr("４", "１"), LevelKey{4, 1}},  // any decimal digit
      {"", LevelKey{9, 0}},                  // the default paragraph style's numbering
      {styled("Plain"), std::nullopt},
      // The nearest style with an instance id decides; the paragraph's own level wins.
      {styled("Child"), LevelKey{7, 1}},
      {styled("Child", num_pr("", "3")), LevelKey{7, 3}},
      {styled("Child", num_pr("-1", "")), LevelKey{7, 1}},
      // An instance id of 0 removes the numbering, on the paragraph or on a nearer style.
      {styled("Child", num_pr("0", "1")), std::nullopt},
      {styled("Stopper"), std::nullopt},
      // A style with w:numPr but no instance id does not decide.
      {styled("NoId"), LevelKey{7, 1}},
      {styled("LoopA"), std::nullopt},
  };
  std::string body;
  for (const auto& c : cases) body += testing::paragraph("条目", c.ppr);
  testing::DocxBuilder builder;
  builder.body(body).styles(
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
      "<w:pPr><w:numPr><w:numId w:val=\"9\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Plain\"><w:name w:val=\"Plain\"/>"
      "<w:pPr><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:name w:val=\"Base\"/>"
      "<w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"7\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Child\"><w:name w:val=\"Child\"/><w:basedOn w:val=\"Base\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Stopper\"><w:name w:val=\"Stopper\"/><w:basedOn w:val=\"Base\"/>"
      "<w:pPr><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"NoId\"><w:name w:val=\"NoId\"/><w:basedOn w:val=\"Base\"/>"
      "<w:pPr><w:numPr><w:ilvl w:val=\"5\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"LoopA\"><w:name w:val=\"LoopA\"/><w:basedOn w:val=\"LoopB\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"LoopB\"><w:name w:val=\"LoopB\"/><w:basedOn w:val=\"LoopA\"/></w:style>");
  auto doc = docx::Document::from_bytes(builder.bytes());
  auto paragraphs = doc->paragraphs();
  ASSERT_EQ(paragraphs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(resolve_paragraph_numbering(paragraphs[i]), cases[i].expected) << i << ": " << cases[i].ppr;
  }
  EXPECT_EQ(resolve_paragraph_numbering(docx::Paragraph()), std::nullopt);
}

}  // namespace
}  // namespace tessaly::numbering_format_resolver
