/*
 * Pins down the value records that hold a duplicate check's results: what their constructors
 * refuse, and what they derive from their fields. Small helpers build valid field sets; a test
 * then spoils or sets single fields and constructs the record, so a failure points at one rule.
 * Records are changed through replaced(), which edits a copy of the fields and builds a new,
 * checked record. The later tests follow the figures upward, from text blocks and pair metrics to
 * a pair's review level and the totals of a run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/similarity/duplicate_models.h"

namespace tessaly::duplicate_models {
namespace {

// Index and anchor move together, so two positions built from the same index and page compare
// equal; the equality checks below depend on that. Without a page the field stays unset, which is
// different from page 0, a refused value.
DocumentPosition position(long long index, std::optional<long long> page = std::nullopt) {
  return DocumentPosition({.source_part = "word/document.xml",
                           .anchor = "paragraph:" + std::to_string(index),
                           .label = "正文第" + std::to_string(index) + "段",
                           .page_number = page});
}

// A set of fields that passes the checks as it stands, so a case can spoil one value and know
// which rule refused it. The count of 11 is the length of the shared sentence in characters.
TextMatch::Fields text_match_fields() {
  return {.match_type = "exact",
          .grade = "A",
          .a_block_id = "paragraph:1",
          .b_block_id = "paragraph:4",
          .a_position = position(1),
          .b_position = position(4),
          .a_text = "投标人应当具备相应资质",
          .b_text = "投标人应当具备相应资质",
          .similarity = 1.0,
          .matched_characters = 11};
}

// Sets the three raw ratios and leaves the filtered ones unset, so the review figures fall back to
// the raw values unless a test fills them in.
PairMetrics::Fields metric_fields(double a_to_b = 0.0, double b_to_a = 0.0, double content = 0.0) {
  return {.a_to_b_coverage = a_to_b, .b_to_a_coverage = b_to_a, .content_similarity = content};
}

// The grade drives the rest: "A" gives an exact match at 1.0, and anything else, even an unknown
// grade, gives a similar one at 0.9. The type and grade are passed through as given.
AssetMatch asset(const std::string& type, const std::string& grade) {
  return AssetMatch({.asset_type = type,
                     .match_type = grade == "A" ? "exact" : "similar",
                     .grade = grade,
                     .a_id = "a1",
                     .b_id = "b1",
                     .a_position = position(2),
                     .b_position = position(3),
                     .similarity = grade == "A" ? 1.0 : 0.9,
                     .summary = "相同"});
}

PairComparison::Fields pair_fields(PairMetrics metrics) {
  return {
      .pair_id = "f1__f2", .a_id = "f1", .b_id = "f2", .a_name = "甲.docx", .b_name = "乙.docx", .metrics = metrics};
}

// The defaults must themselves pass the checks, since the run totals test builds a result straight
// from them.
DuplicateTaskResult::Fields task_fields() { return {}; }

// Every refusal with its message, in the order each record checks its values.
TEST(DuplicateModelChecks, RefuseBadValuesWithTheirMessages) {
  // NaN compares false with everything, so a range check written as "below 0 or above 1" would let
  // it through. The NaN cases hold the checks to refusing it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // Construction is wrapped in a function so that the exception is thrown inside the loop's try
    // block and not while the table is being built.
    std::function<void()> build;
    const char* message;
  };
  const std::vector<Case> cases = {
      // DocumentPosition
      {"empty source part",
       [] { DocumentPosition({.source_part = "", .anchor = "paragraph:1", .label = "正文第1段"}); },
       "文档位置必须包含来源部件、锚点和可读位置"},
      {"empty anchor", [] { DocumentPosition({.source_part = "word/document.xml", .anchor = "", .label = "x"}); },
       "文档位置必须包含来源部件、锚点和可读位置"},
      {"empty label",
       [] { DocumentPosition({.source_part = "word/document.xml", .anchor = "paragraph:1", .label = ""}); },
       "文档位置必须包含来源部件、锚点和可读位置"},
      {"label of spaces", [] { DocumentPosition({.source_part = "p", .anchor = "a", .label = "   "}); },
       "文档位置必须包含来源部件、锚点和可读位置"},
      {"label of ideographic space and tab",
       [] { DocumentPosition({.source_part = "p", .anchor = "a", .label = "\u3000\t"}); },
       "文档位置必须包含来源部件、锚点和可读位置"},
      {"page 0", [] { position(1, 0); }, "真实页码必须大于0"},
      {"page -2", [] { position(1, -2); }, "真实页码必须大于0"},
      {"missing parts before page",
       [] { DocumentPosition({.source_part = "", .anchor = "a", .label = "x", .page_number = 0}); },
       "文档位置必须包含来源部件、锚点和可读位置"},
      // TextMatch
      {"unknown match type",
       [] {
         auto f = text_match_fields();
         f.match_type = "fuzzy";
         TextMatch{f};
       },
       "未知文字匹配类型"},
      {"match type before grade",
       [] {
         auto f = text_match_fields();
         // Two values are bad here, and the expected message belongs to the match type, which
         // proves it is checked first. The other "before" cases use the same trick to fix the
         // order of checks.
         f.match_type = "Exact";
         f.grade = "C";
         TextMatch{f};
       },
       "未知文字匹配类型"},
      {"grade C",
       [] {
         auto f = text_match_fields();
         f.grade = "C";
         TextMatch{f};
       },
       "文字证据等级只能是A或B"},
      {"grade lower-case",
       [] {
         auto f = text_match_fields();
         // Grades are compared exactly, so a lower-case "a" is not taken as "A".
         f.grade = "a";
         TextMatch{f};
       },
       "文字证据等级只能是A或B"},
      {"grade before similarity",
       [] {
         auto f = text_match_fields();
         // An empty grade is refused like an unknown one, and ahead of the similarity of 2.
         f.grade = "";
         f.similarity = 2;
         TextMatch{f};
       },
       "文字证据等级只能是A或B"},
      {"similarity 1.2",
       [] {
         auto f = text_match_fields();
         f.similarity = 1.2;
         TextMatch{f};
       },
       "文字相似度必须在0到1之间"},
      {"similarity below 0",
       [] {
         auto f = text_match_fields();
         f.similarity = -0.01;
         TextMatch{f};
       },
       "文字相似度必须在0到1之间"},
      {"similarity NaN",
       [nan] {
         auto f = text_match_fields();
         f.similarity = nan;
         TextMatch{f};
       },
       "文字相似度必须在0到1之间"},
      {"similarity before count",
       [] {
         auto f = text_match_fields();
         f.similarity = 1.5;
         // The negative count would be refused by itself, as the next case shows, but the
         // similarity is reported first.
         f.matched_characters = -1;
         TextMatch{f};
       },
       "文字相似度必须在0到1之间"},
      {"negative count",
       [] {
         auto f = text_match_fields();
         f.matched_characters = -1;
         TextMatch{f};
       },
       "匹配字符数不能为负数"},
      // PairMetrics
      {"a_to_b", [] { PairMetrics(metric_fields(1.01)); }, "a_to_b_coverage必须在0到1之间"},
      {"b_to_a", [] { PairMetrics(metric_fields(0, -1)); }, "b_to_a_coverage必须在0到1之间"},
      {"content", [] { PairMetrics(metric_fields(0, 0, 7)); }, "content_similarity必须在0到1之间"},
      {"a_to_b before b_to_a", [] { PairMetrics(metric_fields(2, 2, 2)); }, "a_to_b_coverage必须在0到1之间"},
      {"filtered a_to_b",
       [] {
         auto f = metric_fields();
         // Filtered ratios are optional, but once set they must obey the same 0 to 1 range as the
         // raw ones, and the message names the field at fault.
         f.template_filtered_a_to_b = 1.5;
         PairMetrics{f};
       },
       "template_filtered_a_to_b必须在0到1之间"},
      {"filtered b_to_a",
       [] {
         auto f = metric_fields();
         f.template_filtered_b_to_a = -0.5;
         PairMetrics{f};
       },
       "template_filtered_b_to_a必须在0到1之间"},
      {"filtered similarity",
       [nan] {
         auto f = metric_fields();
         f.template_filtered_similarity = nan;
         PairMetrics{f};
       },
       "template_filtered_similarity必须在0到1之间"},
      {"raw ratios before filtered",
       [] {
         auto f = metric_fields(0, 0, 3);
         // The raw content similarity is the last of the raw ratios, yet its message still comes
         // before that of the first filtered one.
         f.template_filtered_a_to_b = 3;
         PairMetrics{f};
       },
       "content_similarity必须在0到1之间"},
      {"filtered before counts",
       [] {
         auto f = metric_fields();
         f.template_filtered_similarity = 3;
         // Counts are checked after the ratios, so the bad filtered similarity hides the bad
         // count.
         f.exact_paragraph_count = -1;
         PairMetrics{f};
       },
       "template_filtered_similarity必须在0到1之间"},
      {"negative exact count",
       [] {
         auto f = metric_fields();
         // The four counts share one message, so each gets its own case; otherwise a missing check
         // on one of them would go unnoticed.
         f.exact_paragraph_count = -1;
         PairMetrics{f};
       },
       "重复性统计数量不能为负数"},
      {"negative near count",
       [] {
         auto f = metric_fields();
         f.near_paragraph_count = -3;
         PairMetrics{f};
       },
       "重复性统计数量不能为负数"},
      {"negative a characters",
       [] {
         auto f = metric_fields();
         f.a_effective_characters = -1;
         PairMetrics{f};
       },
       "重复性统计数量不能为负数"},
      {"negative b characters",
       [] {
         auto f = metric_fields();
         f.b_effective_characters = -1;
         PairMetrics{f};
       },
       "重复性统计数量不能为负数"},
      // AssetMatch
      {"object similarity", [] { asset("table", "A").replaced([](auto& f) { f.similarity = 1.0000001; }); },
       "对象相似度必须在0到1之间"},
      // DuplicateTaskResult
      {"minimum characters 0",
       [] {
         auto f = task_fields();
         f.minimum_characters = 0;
         DuplicateTaskResult{f};
       },
       "有效段落字符阈值必须大于0"},
      {"minimum characters negative",
       [] {
         auto f = task_fields();
         f.minimum_characters = -5;
         DuplicateTaskResult{f};
       },
       "有效段落字符阈值必须大于0"},
      {"minimum before threshold",
       [] {
         auto f = task_fields();
         f.minimum_characters = 0;
         // Both settings are bad, and the character minimum is reported before the threshold.
         f.near_threshold = 2;
         DuplicateTaskResult{f};
       },
       "有效段落字符阈值必须大于0"},
      {"near threshold",
       [] {
         auto f = task_fields();
         f.near_threshold = 1.5;
         DuplicateTaskResult{f};
       },
       "近似段落阈值必须在0到1之间"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.build();
      // Reached only when construction succeeded, which is a failure for a case in this table. The
      // loop carries on, and the trace above names the case.
      ADD_FAILURE() << "built";
    } catch (const errors::ValueError& e) {
      // The full message is compared because several rules throw the same exception type; the type
      // alone would not show which check fired.
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(DuplicateModelChecks, AcceptBoundaryValues) {
  EXPECT_NO_THROW(position(1, 1));
  // A label needs some visible character but may have blanks around it, unlike the label of spaces
  // refused above.
  EXPECT_NO_THROW(DocumentPosition({.source_part = "p", .anchor = "a", .label = " x "}));
  // Both ends of the range are allowed for ratios and thresholds. A character count may be 0,
  // whereas the minimum paragraph length starts at 1.
  for (double ratio : {0.0, 1.0}) {
    auto t = text_match_fields();
    t.similarity = ratio;
    t.matched_characters = 0;
    EXPECT_NO_THROW(TextMatch{t});
    auto m = metric_fields(ratio, ratio, ratio);
    m.template_filtered_a_to_b = m.template_filtered_b_to_a = m.template_filtered_similarity = ratio;
    EXPECT_NO_THROW(PairMetrics{m});
    auto d = task_fields();
    d.near_threshold = ratio;
    d.minimum_characters = 1;
    EXPECT_NO_THROW(DuplicateTaskResult{d});
  }
  for (const char* type : {"exact", "near", "rare_fragment"}) {
    auto t = text_match_fields();
    t.match_type = type;
    // Match type and grade are checked separately, so even an "exact" match may carry grade "B".
    t.grade = "B";
    EXPECT_NO_THROW(TextMatch{t});
  }
  // Unchecked values stay unchecked.
  EXPECT_NO_THROW(InternalDuplicateGroup({.duplicate_type = "exact", .similarity = 5.0}));
  // AssetMatch accepts unknown types and grades; of its values, the similarity is the one shown to
  // be refused. The review level test relies on this to build objects with odd grades.
  EXPECT_NO_THROW(asset("whatever", "Z"));
}

TEST(DuplicateModelCopies, ChangedCopiesAreCheckedAgainAndLeaveTheOriginal) {
  const DocumentPosition original = position(5);
  const DocumentPosition paged = original.replaced([](auto& f) { f.page_number = 3; });
  EXPECT_EQ(paged.page_number(), 3);
  EXPECT_FALSE(original.page_number().has_value());
  EXPECT_NE(paged, original);
  EXPECT_EQ(original, position(5));
  // A refused change throws while the new record is being built, so no bad copy comes into being.
  EXPECT_THROW(original.replaced([](auto& f) { f.page_number = 0; }), errors::ValueError);
  EXPECT_THROW(original.replaced([](auto& f) { f.label = "\u3000"; }), errors::ValueError);

  const TextMatch match(text_match_fields());
  EXPECT_TRUE(match.replaced([](auto& f) { f.template_common = true; }).template_common());
  EXPECT_THROW(match.replaced([](auto& f) { f.grade = "C"; }), errors::ValueError);

  const PairMetrics metrics(metric_fields(0.2, 0.3, 0.4));
  // The copy gains a filtered similarity, and its review figure moves from the raw 0.4 to 0.1.
  EXPECT_EQ(metrics.replaced([](auto& f) { f.template_filtered_similarity = 0.1; }).review_content_similarity(), 0.1);
  EXPECT_THROW(metrics.replaced([](auto& f) { f.template_filtered_b_to_a = 1.1; }), errors::ValueError);

  const DuplicateTaskResult task(task_fields());
  EXPECT_THROW(task.replaced([](auto& f) { f.near_threshold = -0.1; }), errors::ValueError);
  // The lower bound for objects is tested here, and the upper one in the table of refusals.
  EXPECT_THROW(asset("image", "A").replaced([](auto& f) { f.similarity = -1; }), errors::ValueError);
}

TEST(InternalDuplicateGroups, RangesOfASharedTableGiveTheSameGroupAsCopies) {
  // One table holds the positions and texts of five blocks, and a group can point into it with
  // ranges instead of holding its own copies. Both vectors are filled in step because a range
  // indexes them alike.
  auto table = std::make_shared<duplicate_models::BlockTable>();
  for (int k = 1; k <= 5; ++k) {
    table->positions.push_back(position(k));
    table->texts.push_back("段落" + std::to_string(k));
  }
  // A range is a zero-based start and a length: {0, 2} covers blocks 1 and 2, and {3, 2} covers
  // blocks 4 and 5. With no text given, the representative text is that of the first range, joined
  // by a newline.
  const InternalDuplicateGroup ranged({.duplicate_type = "continuous",
                                       .grade = "A",
                                       .table = table,
                                       .ranges = {{0, 2}, {3, 2}}});
  EXPECT_EQ(ranged.position_count(), 4u);
  EXPECT_EQ(ranged.positions(), (std::vector<DocumentPosition>{position(1), position(2), position(4), position(5)}));
  EXPECT_EQ(ranged.representative_text(), "段落1\n段落2");
  const InternalDuplicateGroup copied({.duplicate_type = "continuous",
                                       .grade = "A",
                                       .representative_text = "段落1\n段落2",
                                       .positions = {position(1), position(2), position(4), position(5)}});
  // Equality looks at the resolved positions and text, not at how they are stored, so a ranged
  // group equals one with its own copies.
  EXPECT_EQ(ranged, copied);
  // Moving the second range to {2, 2} gives blocks 3 and 4. The first range and the text stay the
  // same, so the positions alone must make the groups differ.
  EXPECT_NE(ranged, ranged.replaced([](auto& f) { f.ranges = {{0, 2}, {2, 2}}; }));
  // A text set explicitly wins over the one derived from the ranges.
  EXPECT_EQ(ranged.replaced([](auto& f) { f.representative_text = "代表"; }).representative_text(), "代表");

  // Ranges mean nothing without a table, so this is refused at construction and not on first
  // access.
  EXPECT_THROW(InternalDuplicateGroup({.ranges = {{0, 1}}}), errors::ValueError);
  // With five blocks the last index is 4, so start 4 with length 2 runs one past the end.
  EXPECT_THROW(ranged.replaced([](auto& f) { f.ranges = {{4, 2}}; }), errors::ValueError);
  // An empty range still needs a start within the table or exactly at its end: 6 is refused and 5
  // is accepted.
  EXPECT_THROW(ranged.replaced([](auto& f) { f.ranges = {{6, 0}}; }), errors::ValueError);
  EXPECT_NO_THROW(ranged.replaced([](auto& f) { f.ranges = {{5, 0}}; }));
}

TEST(DocumentPositionDisplay, WithAndWithoutPage) {
  // With a page, the page comes first and the label second; without one, the label is followed by
  // a note that no page was obtained.
  EXPECT_EQ(position(5, 3).display(), "第3页 · 正文第5段");
  EXPECT_EQ(position(5).display(), "正文第5段（未取得页码）");
  EXPECT_EQ(position(5, 120).display(), "第120页 · 正文第5段");
}

TEST(EffectiveCharacters, CountCodePointsOfParagraphBlocks) {
  // The original text is made longer than the normalised one, so counting the wrong field would
  // give a wrong total.
  auto block = [](const std::string& kind, const std::string& normalized) {
    return TextBlock({.block_id = kind + ":1",
                      .kind = kind,
                      .original_text = "原文 " + normalized,
                      .normalized_text = normalized,
                      .position = position(1)});
  };
  // Three Chinese characters, two letters and one emoji make 6 code points; counting UTF-8 bytes
  // would give 15.
  EXPECT_EQ(block("paragraph", "投标人ab😀").effective_characters(), 6);
  EXPECT_EQ(block("paragraph", "").effective_characters(), 0);
  const ExtractedDocument document({.file_id = "f1",
                                    .path = "/tmp/甲.docx",
                                    .name = "甲.docx",
                                    .sha256 = "",
                                    .text_blocks = {block("paragraph", "一二三"), block("header", "页眉文字很长"),
                                                    block("paragraph", "四五"), block("textbox", "框")}});
  // Only the paragraph blocks add up, 3 + 2 = 5; the header and text box are left out.
  EXPECT_EQ(document.effective_text_characters(), 5);
}

TEST(PairMetricsReview, FilteredValueWinsWhenPresentEvenAtZero) {
  auto f = metric_fields(0.6, 0.5, 0.4);
  const PairMetrics raw(f);
  EXPECT_EQ(raw.review_a_to_b_coverage(), 0.6);
  EXPECT_EQ(raw.review_b_to_a_coverage(), 0.5);
  EXPECT_EQ(raw.review_content_similarity(), 0.4);
  // A filtered 0.0 must replace the raw 0.6, so the choice depends on whether a value is present,
  // not on whether it is nonzero. The direction left unset keeps its raw 0.5.
  f.template_filtered_a_to_b = 0.0;
  f.template_filtered_similarity = 0.25;
  const PairMetrics filtered(f);
  EXPECT_EQ(filtered.review_a_to_b_coverage(), 0.0);
  EXPECT_EQ(filtered.review_b_to_a_coverage(), 0.5);
  EXPECT_EQ(filtered.review_content_similarity(), 0.25);
}

// The expected level follows from the largest review ratio (0.35 and 0.1 as limits), exact
// paragraphs (10 and 1), grade A objects (2 and 1), grade B objects and an identical file hash.
// Cases sit on and just below the limits, and each starts from a pair with no evidence, so the
// changed fields alone decide.
TEST(ReviewLevel, Boundaries) {
  struct Case {
    const char* name;
    std::function<void(PairComparison::Fields&)> setup;
    const char* expected;
  };
  // Turns an edit of the metrics into an edit of the pair. The metrics record is rebuilt through
  // replaced(), so its range checks still apply to the figures in the table.
  auto with_metrics = [](std::function<void(PairMetrics::Fields&)> edit) {
    return [edit](PairComparison::Fields& p) { p.metrics = p.metrics.replaced(edit); };
  };
  const std::vector<Case> cases = {
      {"nothing", [](auto&) {}, "未见明显重复"},
      {"review value exactly 0.35", with_metrics([](auto& m) { m.content_similarity = 0.35; }), "需重点复核"},
      {"just below 0.35", with_metrics([](auto& m) { m.content_similarity = 0.3499999; }), "建议复核"},
      {"largest of the three counts", with_metrics([](auto& m) { m.b_to_a_coverage = 0.35; }), "需重点复核"},
      {"a_to_b alone", with_metrics([](auto& m) { m.a_to_b_coverage = 0.5; }), "需重点复核"},
      {"exactly 0.1", with_metrics([](auto& m) { m.a_to_b_coverage = 0.1; }), "建议复核"},
      {"just below 0.1", with_metrics([](auto& m) { m.a_to_b_coverage = 0.0999999; }), "未见明显重复"},
      {"10 exact paragraphs", with_metrics([](auto& m) { m.exact_paragraph_count = 10; }), "需重点复核"},
      {"9 exact paragraphs", with_metrics([](auto& m) { m.exact_paragraph_count = 9; }), "建议复核"},
      {"1 exact paragraph", with_metrics([](auto& m) { m.exact_paragraph_count = 1; }), "建议复核"},
      {"near paragraphs do not count", with_metrics([](auto& m) { m.near_paragraph_count = 50; }), "未见明显重复"},
      {"filtered figures replace raw ones", with_metrics([](auto& m) {
         m.a_to_b_coverage = m.b_to_a_coverage = m.content_similarity = 0.6;
         m.template_filtered_a_to_b = m.template_filtered_b_to_a = m.template_filtered_similarity = 0.0;
       }),
       "未见明显重复"},
      {"one raw figure left unfiltered", with_metrics([](auto& m) {
         // The filtered value from b to a is left unset, so that direction falls back to its raw
         // 0.6, which is above 0.35 and enough by itself.
         m.a_to_b_coverage = m.b_to_a_coverage = m.content_similarity = 0.6;
         m.template_filtered_a_to_b = m.template_filtered_similarity = 0.0;
       }),
       "需重点复核"},
      {"one exact image", [](auto& p) { p.image_matches = {asset("image", "A")}; }, "建议复核"},
      {"two exact images",
       [](auto& p) {
         p.image_matches = {asset("image", "A"), asset("image", "A")};
       },
       "需重点复核"},
      {"exact objects of different kinds add up",
       [](auto& p) {
         // Exact objects are summed across the lists: one table and one header make two, the same
         // as two images.
         p.table_matches = {asset("table", "A")};
         p.header_footer_matches = {asset("header", "A")};
       },
       "需重点复核"},
      {"one similar table", [](auto& p) { p.table_matches = {asset("table", "B")}; }, "建议复核"},
      {"similar objects never make it important",
       [](auto& p) {
         // Three similar tables would pass the limit of two if they were counted like exact ones,
         // but grade B stops at the middle level.
         p.table_matches = {asset("table", "B"), asset("table", "B"), asset("table", "B")};
       },
       "建议复核"},
      {"one exact and one similar",
       [](auto& p) {
         p.image_matches = {asset("image", "A"), asset("image", "B")};
       },
       "建议复核"},
      {"other grades count for nothing",
       [](auto& p) {
         p.header_footer_matches = {asset("footer", "C"), asset("header", "")};
       },
       "未见明显重复"},
      {"headers and footers from the common template are no evidence",
       [](auto& p) {
         // Two of these are grade A, enough for the top level if counted, so the result shows that
         // template_common removes them from both the exact and the similar tally.
         const auto common = [](AssetMatch::Fields& f) { f.template_common = true; };
         p.header_footer_matches = {asset("header", "A").replaced(common), asset("footer", "A").replaced(common),
                                    asset("footer", "B").replaced(common)};
       },
       "未见明显重复"},
      {"one own header beside a template one",
       [](auto& p) {
         // The template header is skipped and the other still counts, leaving one exact object and
         // the middle level.
         p.header_footer_matches = {asset("header", "A").replaced([](AssetMatch::Fields& f) { f.template_common = true; }),
                                    asset("header", "A")};
       },
       "建议复核"},
      {"equal properties only",
       [](auto& p) {
         p.metadata_matches = {MetadataMatch({.field_name = "author", .field_label = "作者", .value = "张三"})};
       },
       "未见明显重复"},
      {"identical files with zero figures", [](auto& p) { p.file_hash_identical = true; }, "需重点复核"},
      {"error does not change the rule",
       [](auto& p) {
         // The error text is ignored by the rule; the similar table alone sets the level.
         p.error = "比较失败";
         p.table_matches = {asset("table", "B")};
       },
       "建议复核"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fields for each case keep one setup from leaking into the next.
    auto fields = pair_fields(PairMetrics(metric_fields()));
    c.setup(fields);
    EXPECT_EQ(PairComparison(fields).review_level(), c.expected);
  }
}

TEST(RunTotals, CountPairsHighestSimilarityAndImportantReviews) {
  const DuplicateTaskResult empty(task_fields());
  // A run without pairs must give zeros, including a highest similarity of 0.0 instead of a
  // failure on the empty list.
  EXPECT_EQ(empty.pair_count(), 0);
  EXPECT_EQ(empty.highest_content_similarity(), 0.0);
  EXPECT_EQ(empty.important_review_count(), 0);

  // Leaves both coverages at 0, so the level of such a pair depends on its content similarity,
  // filtered if given.
  auto metrics_pair = [](double content, std::optional<double> filtered) {
    auto m = metric_fields(0, 0, content);
    m.template_filtered_similarity = filtered;
    return PairComparison(pair_fields(PairMetrics(m)));
  };
  auto f = task_fields();
  f.pair_results = {
      metrics_pair(0.9, 0.05),          // filtered: suggested at most
      metrics_pair(0.4, std::nullopt),  // important
      metrics_pair(0.2, std::nullopt),  // suggested
      PairComparison(pair_fields(PairMetrics(metric_fields()))).replaced([](auto& p) {
        // The figures are all zero here, so the identical hash alone makes this pair important.
        p.file_hash_identical = true;
      }),  // important
  };
  const DuplicateTaskResult run(f);
  EXPECT_EQ(run.pair_count(), 4);
  // The highest value is taken from the review figures: the first pair counts as 0.05 and not as
  // its raw 0.9, which leaves 0.4.
  EXPECT_EQ(run.highest_content_similarity(), 0.4);
  // The two are the pair at 0.4, which reaches 0.35, and the one with identical files.
  EXPECT_EQ(run.important_review_count(), 2);
}

}  // namespace
}  // namespace tessaly::duplicate_models
