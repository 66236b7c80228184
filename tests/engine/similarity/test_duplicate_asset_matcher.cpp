/*
 * Checks how match_assets pairs the tables, pictures and header or footer blocks of two documents,
 * and how table_comparison and image_similarity score one pair. Small builders make the model
 * objects in memory, so no Word file is read and a test sets each signature and hash itself. The
 * objects go through document() into match_assets, and briefs() then reduces the matches to their
 * type and two ids in the order returned. One comparison therefore checks which pairs were chosen
 * and how they are sorted, while summaries, previews and positions are checked on single matches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/similarity/duplicate_asset_matcher.h"
#include "engine/similarity/duplicate_normalizer.h"
#include "similarity_fixtures.h"

namespace tessaly {
namespace {

using duplicate_asset_matcher::image_similarity;
using duplicate_asset_matcher::match_assets;
using duplicate_asset_matcher::table_comparison;
using duplicate_models::AssetMatch;
using duplicate_models::DocumentPosition;
using duplicate_models::ExtractedDocument;
using duplicate_models::ImageData;
using duplicate_models::TableData;
using duplicate_models::TextBlock;
using testing::anchors;

DocumentPosition at(const std::string& anchor) {
  return DocumentPosition({.source_part = "word/document.xml", .anchor = anchor, .label = anchor});
}

// A table of `rows` rows of `columns` cells; its signature stands for its shape and cells.
TableData table(int index, long long rows, long long columns, const std::vector<std::string>& cells) {
  std::vector<std::string> normalized;
  for (const auto& c : cells) normalized.push_back(duplicate_normalizer::normalize_text(c));
  const std::string id = "table:" + std::to_string(index);
  // The id stays out of the signature, so equal tables at different places sign alike. The shape
  // goes in: the same twelve cells sign as "3x4|1|2|..." or "4x3|1|2|...", which keeps reshaped
  // tables from being exact matches.
  return TableData({.table_id = id,
                    .rows = rows,
                    .columns = columns,
                    .cells = cells,
                    .normalized_cells = normalized,
                    .position = at(id),
                    .sha256 = std::to_string(rows) + "x" + std::to_string(columns) + "|" + text::join(normalized, "|")});
}

// The part name is made from sha, so two pictures with one sha look like one stored file used
// twice. An empty hash stands for a picture that could not be decoded.
ImageData image(int index, const std::string& sha, const std::string& hash) {
  const std::string id = "image:" + std::to_string(index);
  return ImageData({.image_id = id,
                    .package_part = "word/media/" + sha + ".png",
                    .sha256 = sha,
                    .size_bytes = 10,
                    .position = at("paragraph:" + std::to_string(index)),
                    .perceptual_hash = hash,
                    .preview_png = {1, 2, 3}});
}

// The block id and the anchor differ on purpose: serial 2 of a header has the id header:2 but the
// anchor header:1:2, with the part number in between.
TextBlock region(const std::string& kind, int serial, const std::string& text) {
  const std::string id = kind + ":" + std::to_string(serial);
  return TextBlock({.block_id = id,
                    .kind = kind,
                    .original_text = text,
                    .normalized_text = duplicate_normalizer::normalize_text(text),
                    .position = DocumentPosition({.source_part = "word/" + kind + "1.xml",
                                                  .anchor = kind + ":1:" + std::to_string(serial),
                                                  .label = kind})});
}

ExtractedDocument document(const std::string& id, std::vector<TableData> tables, std::vector<ImageData> images = {},
                           std::vector<TextBlock> blocks = {}) {
  return ExtractedDocument({.file_id = id,
                            .path = id + ".docx",
                            .name = id + ".docx",
                            .text_blocks = std::move(blocks),
                            .tables = std::move(tables),
                            .images = std::move(images)});
}

struct Brief {
  std::string type, a, b;
  bool operator==(const Brief&) const = default;
};
// GoogleTest prints a failed comparison through this operator, so a wrong pair reads as "similar
// table:1/table:2" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Brief& b) { return os << b.type << " " << b.a << "/" << b.b; }

// The order of the matches is kept, because the expectations below also fix how match_assets sorts
// them.
std::vector<Brief> briefs(const std::vector<AssetMatch>& matches) {
  std::vector<Brief> out;
  for (const auto& m : matches) out.push_back({m.match_type(), m.a_id(), m.b_id()});
  return out;
}

// ---- tables ----

TEST(TableMatching, OneIdenticalGroupCarriesEveryPositionAndShowsTheFirstIdAsText) {
  // Tables 2 and 10 of A equal table 5 of B in shape and cells and form one match, not two. Ids
  // compare as text, where "table:10" comes before "table:2" because '1' is less than '2', so
  // table:10 gives its id and position to the match and also leads the position list.
  const std::vector<std::string> cells = {"项目", "数量", "甲", "12"};
  const auto a = document("A", {table(2, 2, 2, cells), table(3, 1, 1, {"别的"}), table(10, 2, 2, cells)});
  const auto b = document("B", {table(5, 2, 2, cells)});
  const auto tables = match_assets(a, b).tables;
  ASSERT_EQ(tables.size(), 1u);
  const auto& m = tables[0];
  EXPECT_EQ(briefs(tables), (std::vector<Brief>{{"exact", "table:10", "table:5"}}));
  EXPECT_EQ(m.grade(), "A");
  EXPECT_EQ(m.asset_type(), "table");
  EXPECT_EQ(m.similarity(), 1.0);
  EXPECT_EQ(m.summary(), "表格内容与结构完全相同（2行×2列）");
  EXPECT_EQ(m.a_preview(), "项目｜数量｜甲｜12");
  EXPECT_EQ(m.a_position().anchor(), "table:10");
  EXPECT_EQ(anchors(m.a_positions()), (std::vector<std::string>{"table:10", "table:2"}));
  EXPECT_EQ(anchors(m.b_positions()), (std::vector<std::string>{"table:5"}));
}

TEST(TableMatching, SimilarTablesByScoreWithTheirSummaries) {
  std::vector<std::string> twelve;
  for (int k = 1; k <= 12; ++k) twelve.push_back(std::to_string(k));
  // Content ratio 0.9 (36 of 40 characters) and 0.88 (44 of 50) against structure 4/6.
  const std::vector<std::string> small = {"甲乙丙丁", "戊己庚辛", "壬癸子丑", "寅卯辰"};
  // The ratios count one separator between cells. The small table has 15 + 3 = 18 characters
  // against 17 + 5 = 22, which gives 2 * 18 / 40 = 0.9. This one has 19 + 3 = 22 against 23 + 5 =
  // 28, which gives 44 / 50 = 0.88.
  const std::vector<std::string> small22 = {"甲乙丙丁", "戊己庚辛", "壬癸子丑", "寅卯辰巳午未申"};
  struct Case {
    std::string name;
    TableData left, right;
    std::vector<Brief> expected;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {"3x4 against 4x3", table(1, 3, 4, twelve), table(1, 4, 3, twelve), {{"similar", "table:1", "table:1"}},
       "表格近似内容：文字100.0%，数字12/12，结构一致（3×4 对 4×3）"},
      {"content 0.9", table(1, 2, 2, small), table(1, 2, 3, {"甲乙丙丁", "戊己庚辛", "壬癸子丑", "寅卯辰", "A", "B"}),
       {{"similar", "table:1", "table:1"}}, "表格近似内容：文字90.0%，数字0/0，结构66.7%（2×2 对 2×3）"},
      {"content 0.88", table(1, 2, 2, small22),
       table(1, 2, 3, {"甲乙丙丁", "戊己庚辛", "壬癸子丑", "寅卯辰巳午未申", "AB", "CD"}), {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tables = match_assets(document("A", {c.left}), document("B", {c.right})).tables;
    EXPECT_EQ(briefs(tables), c.expected);
    // The last case expects no match, so there is no first element to look at.
    if (tables.empty()) continue;
    EXPECT_EQ(tables[0].summary(), c.summary);
    EXPECT_EQ(tables[0].grade(), "B");
    EXPECT_TRUE(tables[0].a_positions().empty());
  }
  const auto point_nine = table_comparison(cases[1].left, cases[1].right);
  // The score weighs content by 0.8 and structure by 0.2. Here that is 0.72 + 0.133 = 0.853, which
  // passes the default threshold; the next pair reaches 0.704 + 0.133 = 0.837, which fails it but
  // passes 0.8. These two cases enclose the default, so changing it may move one of them.
  EXPECT_NEAR(point_nine.similarity, 0.8 * 0.9 + 0.2 * 4.0 / 6.0, 1e-12);
  EXPECT_NEAR(table_comparison(cases[2].left, cases[2].right).similarity, 0.8 * 0.88 + 0.2 * 4.0 / 6.0, 1e-12);
  EXPECT_EQ(match_assets(document("A", {cases[2].left}), document("B", {cases[2].right}), {.table_threshold = 0.8}).tables.size(), 1u);
}

TEST(TableMatching, NumbersAsMultisetsAndEmptyTables) {
  // A comma splits a number, while sign, decimal point and percent sign stay with it. The
  // Arabic-Indic digit does not equal 3, and the second 3 on the left finds no partner, so 1, 200
  // and one 3 are common.
  const auto left = table(1, 1, 3, {"1,200", "-3.5%", "٣ 3 3"});
  const auto right = table(1, 1, 3, {"1", "200", "3"});
  const auto c = table_comparison(left, right);
  // left: 1, 200, -3.5%, ٣, 3, 3; right: 1, 200, 3.
  EXPECT_EQ(c.common_numbers, 3);
  EXPECT_EQ(c.total_numbers, 6);
  const auto none = table(1, 0, 0, {});
  // Two tables without cells count as fully alike, with ratios of 1 and no numbers, although there
  // is nothing to divide by.
  EXPECT_EQ(table_comparison(none, none), (duplicate_asset_matcher::TableComparison{1.0, 1.0, 1.0, 0, 0}));
}

TEST(TableMatching, GreedyAssignmentTakesTheBestPairFirst) {
  const std::string base = "甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉";
  // A table is used in one similar pair at most. Taking A's tables in document order would give
  // B's table to table:1 and leave the better table:2 without a partner.
  const auto a = document("A", {table(1, 1, 1, {base + "一"}), table(2, 1, 1, {base})});
  const auto b = document("B", {table(1, 1, 1, {base + "二"})});
  // Both A tables resemble B's; table:2 scores higher (40 of 41 characters against 40 of 42).
  EXPECT_EQ(briefs(match_assets(a, b).tables), (std::vector<Brief>{{"similar", "table:2", "table:1"}}));
}

// ---- pictures ----

TEST(ImageMatching, IdenticalBytesEvenUndecodableAndSimilarHashesByDistance) {
  // Pictures 1 and 3 of A share their bytes with picture 1 of B, so they match without a hash.
  // Hash 1ff differs from zero in 9 bits and is close enough; 3ff differs in 10 and is not.
  // Picture 4 is as near to t2 as picture 2 is, but t2 is already taken. The empty hashes of s5
  // and t4 do not make them alike.
  const auto a = document("A", {}, {image(1, "s1", ""), image(2, "s2", "0000000000000000"), image(3, "s1", ""),
                                    image(4, "s4", "0000000000000000"), image(5, "s5", "")});
  const auto b = document("B", {}, {image(1, "s1", ""), image(2, "t2", "00000000000001ff"),
                                    image(3, "t3", "00000000000003ff"), image(4, "t4", "")});
  const auto images = match_assets(a, b).images;
  EXPECT_EQ(briefs(images), (std::vector<Brief>{{"exact", "image:1", "image:1"}, {"similar", "image:2", "image:2"}}));
  const auto& exact = images[0];
  EXPECT_EQ(exact.summary(), "图片二进制内容完全相同");
  EXPECT_EQ(exact.a_preview(), "word/media/s1.png\nSHA-256：s1");
  EXPECT_EQ(exact.a_preview_image(), (duplicate_models::Bytes{1, 2, 3}));
  EXPECT_EQ(anchors(exact.a_positions()), (std::vector<std::string>{"paragraph:1", "paragraph:3"}));
  EXPECT_EQ(anchors(exact.b_positions()), (std::vector<std::string>{"paragraph:1"}));
  const auto& similar = images[1];
  EXPECT_EQ(similar.grade(), "B");
  EXPECT_DOUBLE_EQ(similar.similarity(), 1.0 - 9.0 / 64.0);
  EXPECT_EQ(similar.summary(), "图片或嵌入图形近似");
  EXPECT_EQ(similar.b_preview(), "word/media/t2.png\n感知哈希：00000000000001ff");
}

TEST(ImageMatching, HashSimilarity) {
  struct Case {
    std::string left, right;
    double expected;
  };
  // Empty hashes, unequal lengths and characters outside hexadecimal score 0 instead of failing,
  // and letter case does not count. The last row shows that the divisor follows the length: "0f"
  // and "00" have 8 bits, 4 of them differ, so the score is 0.5.
  for (const auto& c : std::vector<Case>{{"", "0000000000000000", 0.0},
                                         {"0000000000000000", "000000000000000", 0.0},
                                         {"000000000000000g", "0000000000000000", 0.0},
                                         {"00000000000003FF", "00000000000003ff", 1.0},
                                         {"0000000000000000", "00000000000003ff", 1.0 - 10.0 / 64.0},
                                         {"0000000000000000", "ffffffffffffffff", 0.0},
                                         {"0f", "00", 0.5}}) {
    SCOPED_TRACE(c.left + " " + c.right);
    EXPECT_DOUBLE_EQ(image_similarity(c.left, c.right), c.expected);
  }
}

// ---- headers and footers ----

TEST(RegionMatching, IdenticalThroughNormalisationSimilarAtTheThresholdFootersFirst) {
  // Character width and the kind of blank do not separate equal texts, and the header of blanks
  // alone finds no partner. The two ten-character headers share nine characters, so they score 2 *
  // 9 / 20 = 0.9, which the default threshold still accepts.
  const auto a = document("A", {}, {},
                          {region("header", 1, "某某 公司"), region("header", 2, "甲乙丙丁戊己庚辛壬癸"),
                           region("header", 3, "   "), region("footer", 1, "ＡＢＣ 第页")});
  const auto b = document("B", {}, {},
                          {region("header", 1, "甲乙丙丁戊己庚辛壬子"), region("header", 2, "某某　公司"),
                           region("footer", 1, "ABC第页")});
  const auto matches = match_assets(a, b).header_footer;
  EXPECT_EQ(briefs(matches), (std::vector<Brief>{{"exact", "footer:1", "footer:1"},
                                                 {"exact", "header:1", "header:2"},
                                                 {"similar", "header:2", "header:1"}}));
  EXPECT_EQ(matches[0].summary(), "页脚文字完全相同");
  // The preview shows the text as written, with its wide letters, not the normalised form that was
  // compared.
  EXPECT_EQ(matches[0].a_preview(), "ＡＢＣ 第页");
  EXPECT_EQ(matches[1].asset_type(), "header");
  EXPECT_EQ(matches[2].summary(), "页眉文字近似");
  EXPECT_DOUBLE_EQ(matches[2].similarity(), 0.9);
  // Raising the threshold just above 0.9 drops the similar pair; the two exact ones stay.
  EXPECT_EQ(match_assets(a, b, {.region_threshold = 0.91}).header_footer.size(), 2u);
}

}  // namespace
}  // namespace tessaly
