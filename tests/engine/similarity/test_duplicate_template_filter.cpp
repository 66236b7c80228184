/*
 * Builds a document and a template from generated paragraphs and checks which document blocks the
 * template accounts for. Each test hands both to build_template_exclusion and reads two results
 * side by side: the matches with their types, and the ids of the blocks to leave out. The two can
 * differ: a fragment match may touch a block without excluding it, and headers are excluded
 * without any match. Ids such as paragraph:2 count from 1 within one kind of block.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/similarity/duplicate_template_filter.h"
#include "similarity_fixtures.h"

namespace tessaly {
namespace {

using duplicate_template_filter::build_template_exclusion;
using testing::anchors;
using testing::distinct_text;
using testing::make_document;
using testing::paragraphs;
using testing::pool_text;

TEST(TemplateExclusion, MarksEveryMatchAndExcludesWhatTheyCover) {
  // The document copies one template paragraph, edits another slightly, and carries a 70-character
  // template passage over three of its own paragraphs: 20 of x1's 45 characters, all of x2 and
  // 25 of x3's 50. Only x2 is mostly template text.
  const std::string copied = pool_text(1, 1, 40);
  const std::string edited_source = distinct_text(2, 1, 60);
  std::u32string edited = text::to_u32(edited_source);
  // The index counts characters, not bytes, hence the detour through u32. One change leaves a
  // ratio of 2 * 59 / 120, about 0.98, so this pair is near and no longer exact.
  edited[30] = U'乙';
  const std::string passage = pool_text(3, 1, 70);
  const std::u32string u = text::to_u32(passage);
  const std::string x1 = pool_text(4, 1, 25) + text::from_u32(u.substr(0, 20));
  const std::string x2 = text::from_u32(u.substr(20, 25));
  const std::string x3 = text::from_u32(u.substr(45)) + pool_text(4, 2, 25);

  const auto document =
      make_document("doc", paragraphs({copied, pool_text(5, 1, 30), text::from_u32(edited), x1, x2, x3}));
  const auto template_document = make_document(
      "tpl", paragraphs({edited_source, pool_text(6, 1, 30) + passage + pool_text(6, 2, 30), copied}));

  const auto exclusion = build_template_exclusion(document, template_document);
  EXPECT_EQ(exclusion.file_id(), "doc");
  // paragraph:6 has 25 of its 50 characters covered and stays, so half is not enough to exclude a
  // block. The next test excludes one with 45 of 70.
  EXPECT_EQ(exclusion.block_ids(), (std::set<std::string>{"paragraph:1", "paragraph:3", "paragraph:5"}));
  ASSERT_EQ(exclusion.matches().size(), 3u);
  std::vector<std::string> types;
  for (const auto& m : exclusion.matches()) {
    types.push_back(m.match_type());
    EXPECT_TRUE(m.template_common());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"exact", "near", "rare_fragment"}));
  // The fragment names the blocks it touches, 4 and 6 included, although only 5 is excluded
  // through it.
  EXPECT_EQ(anchors(exclusion.matches()[2].a_positions()),
            (std::vector<std::string>{"paragraph:4", "paragraph:5", "paragraph:6"}));
}

TEST(TemplateExclusion, ExcludesTheBoilerplateAndNotTheParagraphBefore) {
  // Every paragraph closes with "。", so the run shared with the template starts one character
  // early, in the document's own paragraph before the boilerplate.
  const std::string boilerplate = pool_text(3, 2, 60);
  const std::u32string b = text::to_u32(boilerplate);
  const std::string own = pool_text(1, 2, 30) + "。";
  const std::string template_own = pool_text(2, 2, 30) + "。";
  struct Case {
    std::string name;
    std::string second;  // the document's paragraph after its own one
    std::string type;
  };
  for (const auto& c : std::vector<Case>{
           {"copied boilerplate", boilerplate, "exact"},
           {"45 boilerplate characters and 25 of its own", text::from_u32(b.substr(0, 45)) + pool_text(4, 2, 25),
            "rare_fragment"}}) {
    SCOPED_TRACE(c.name);
    // In the second case the shared run is the full stop and 45 characters. It covers 1 of the 31
    // characters of paragraph 1, which must stay, and 45 of the 70 of paragraph 2, which goes.
    const auto exclusion = build_template_exclusion(make_document("doc", paragraphs({own, c.second})),
                                                    make_document("tpl", paragraphs({template_own, boilerplate})));
    EXPECT_EQ(exclusion.block_ids(), std::set<std::string>{"paragraph:2"});
    ASSERT_EQ(exclusion.matches().size(), 1u);
    EXPECT_EQ(exclusion.matches()[0].match_type(), c.type);
  }
}

TEST(TemplateExclusion, HeadersAndFootersTakenFromTheTemplate) {
  // Equal or similar (ratio 0.9 or more) to a template header or footer of the same kind.
  const auto doc = make_document("doc", {testing::make_block("技术标", 1, "header"),
                                         testing::make_block("某某工程施工投标文件技术部份", 2, "header"),
                                         testing::make_block("某某公司", 3, "header"),
                                         testing::make_block("技术标", 1, "footer")});
  const auto tpl = make_document("tpl", {testing::make_block("技 术 标", 1, "header"),
                                         testing::make_block("某某工程施工投标文件技术部分", 2, "header"),
                                         testing::make_block("第1页", 1, "footer")});
  const auto exclusion = build_template_exclusion(doc, tpl);
  EXPECT_EQ(exclusion.block_ids(), (std::set<std::string>{"header:1", "header:2"}));
  EXPECT_TRUE(exclusion.matches().empty());
  EXPECT_EQ(build_template_exclusion(doc, tpl, {.region_threshold = 0.95}).block_ids(),
            std::set<std::string>{"header:1"});
}

TEST(TemplateExclusion, ThresholdsReachTheComparison) {
  const std::string x = distinct_text(0, 2, 100);
  std::u32string y = text::to_u32(x);
  // Positions 5, 14 and so on up to 86. No untouched stretch is longer than 13 characters, so the
  // pair cannot come back as a fragment once the near match is refused.
  for (std::size_t k = 0; k < 10; ++k) y[5 + k * 9] = U'甲' + static_cast<char32_t>(k) + 3000;  // ratio 0.9
  const auto document = make_document("doc", paragraphs({x}));
  const auto template_document = make_document("tpl", paragraphs({text::from_u32(y)}));
  EXPECT_EQ(build_template_exclusion(document, template_document).matches().size(), 1u);
  EXPECT_TRUE(build_template_exclusion(document, template_document, {.near_threshold = 0.95}).matches().empty());
  // One more than the 100 characters of each paragraph, so neither takes part.
  EXPECT_TRUE(build_template_exclusion(document, template_document, {.minimum_characters = 101}).matches().empty());
  EXPECT_THROW(build_template_exclusion(document, template_document, {.minimum_characters = 0}), errors::ValueError);
}

}  // namespace
}  // namespace tessaly
