/*
 * Checks how findings turn into a rule's result and how that result survives being stored. Small
 * helpers build failing, review and compliant findings, which CheckResult::for_rule reduces to
 * counts, status, risk and suggestion; the status rule and the duplicate filter behind those
 * numbers are also tested on their own. The stored form is then tested by passing results through
 * to_dict, JSON text and from_dict, where equality and identical text are expected. The last tests
 * hand from_dict payloads of the wrong shape and compare the exact error text. The helpers build
 * new values at every call, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/results/models.h"

namespace tessaly::models {
namespace {

using json::Value;

// Sets just three members, so two anchors from here differ by paragraph alone and the other
// members keep their defaults.
SourceAnchor body_anchor(long long paragraph) {
  return SourceAnchor({.kind = "body", .part_name = "word/document.xml", .paragraph_index = paragraph});
}

// Leaves is_failure unset and relies on its default of true. Calling it twice with the same
// paragraph gives equal findings, which the duplicate cases depend on.
FindingDetail failing(long long paragraph) { return FindingDetail({.actual = "有", .anchor = body_anchor(paragraph)}); }

// Also keeps the default is_failure of true, so a finding made here carries both flags. The tables
// below show that review_required decides: it is counted as a review and not as a failure.
FindingDetail review(long long paragraph) {
  return FindingDetail({.actual = "检查未完成", .anchor = body_anchor(paragraph), .review_required = true});
}

// A finding that records a met requirement. It is kept in the result but adds nothing to the
// failure or review counts.
FindingDetail compliant(long long paragraph) {
  return FindingDetail({.actual = "符合", .anchor = body_anchor(paragraph), .is_failure = false});
}

// ---- status rule ----

TEST(StatusFromCounts, FollowsTheTestsInOrder) {
  // The members follow the parameter order of status_from_counts; unknown stands for a check that
  // could not be settled.
  struct Case {
    long long checked, failed;
    bool unknown;
    const char* expected;
  };
  // The rows pin down the order of the tests: zero checked first, then no failures (split by
  // unknown), then failed equal to checked, and anything else is partial. The comparison is
  // equality, so 4 checked with 5 failed falls through to partial and not to the status where all
  // fail.
  const Case cases[] = {
      {0, 0, false, "未检查/未识别"}, {0, 3, true, "未检查/未识别"},  // nothing checked wins over everything
      {0, 2, false, "未检查/未识别"}, {3, 0, false, "全部满足"},
      {3, 0, true, "需人工确认"},     {3, 3, false, "不满足"},
      {3, 3, true, "不满足"},  // a failure outranks the review
      {5, 2, false, "部分不满足"},    {5, 2, true, "部分不满足"},
      {4, 5, false, "部分不满足"},  // more failures than checks
      {1, 1, false, "不满足"},
  };
  for (const auto& c : cases) {
    // The three inputs are printed on a mismatch because the rows have no names.
    EXPECT_EQ(status_from_counts(c.checked, c.failed, c.unknown), c.expected)
        << c.checked << "/" << c.failed << "/" << c.unknown;
  }
}

// ---- for_rule ----

TEST(ForRule, CountsStatusRiskAndSuggestion) {
  // The first members are the input to for_rule, and those from checked onward are the values
  // expected back.
  struct Case {
    const char* name;
    // The count the caller reports. It may be lower than the number of findings, or negative, and
    // then differs from the expected checked below.
    long long checked_count;
    std::vector<FindingDetail> findings;
    // The flag for the whole rule, separate from the flag of the same name on a single finding.
    bool review_required;
    long long checked, pass, fail;
    const char* status;
    const char* risk;
    const char* suggestion;
    // Number of findings left after duplicates are dropped; compliant ones are included although
    // they count as nothing.
    std::size_t kept;
  };
  // Rows with an empty list test the counts alone, and the later ones show how findings change
  // them. A caller's count is raised to the number of failures and reviews when it is lower, so 0
  // with two failures becomes 2, while three compliant findings leave it at 0. A negative count
  // ends up as 0.
  const std::vector<Case> cases = {
      {"nothing", 0, {}, false, 0, 0, 0, "未检查/未识别", "低", "无需处理。", 0},
      {"nothing, review asked", 0, {}, true, 0, 0, 0, "未检查/未识别", "低", "请人工复核。", 0},
      {"one checked, review asked", 1, {}, true, 1, 1, 0, "需人工确认", "低", "请人工复核。", 0},
      {"all pass", 4, {}, false, 4, 4, 0, "全部满足", "低", "无需处理。", 0},
      {"failures raise the count", 0, {failing(1), failing(2)}, false, 2, 0, 2, "不满足", "中", "请按规则处理。", 2},
      {"failure outranks review",
       5,
       {failing(1), failing(2), review(3)},
       false,
       5,
       2,
       2,
       "部分不满足",
       "中",
       "请按规则处理。",
       3},
      {"one review", 3, {review(1)}, false, 3, 2, 0, "需人工确认", "中", "请人工复核。", 1},
      {"compliant findings count as nothing",
       0,
       {compliant(1), compliant(2), compliant(3)},
       false,
       0,
       0,
       0,
       "未检查/未识别",
       "低",
       "无需处理。",
       3},
      {"compliant beside a failure",
       2,
       {compliant(1), failing(2)},
       false,
       2,
       1,
       1,
       "部分不满足",
       "中",
       "请按规则处理。",
       2},
      {"review flag turns failures into reviews",
       2,
       {failing(1), failing(2)},
       true,
       2,
       0,
       0,
       "需人工确认",
       "中",
       "请人工复核。",
       2},
      {"review flag makes compliant findings reviews",
       1,
       {compliant(1)},
       true,
       1,
       0,
       0,
       "需人工确认",
       "中",
       "请人工复核。",
       1},
      {"repeats are dropped before counting",
       1,
       {failing(1), failing(1)},
       false,
       1,
       0,
       1,
       "不满足",
       "中",
       "请按规则处理。",
       1},
      {"negative count", -3, {}, false, 0, 0, 0, "未检查/未识别", "低", "无需处理。", 0},
      {"review that is not a failure",
       2,
       {FindingDetail({.actual = "x", .anchor = body_anchor(1), .is_failure = false, .review_required = true})},
       false,
       2,
       1,
       0,
       "需人工确认",
       "中",
       "请人工复核。",
       1},
  };
  for (const auto& c : cases) {
    // Adds the row's name to every failure message in this pass of the loop, since the
    // expectations below are the same lines for all rows.
    SCOPED_TRACE(c.name);
    const CheckResult r = CheckResult::for_rule({.rule_key = "page_count_enabled",
                                                 .category = "页面设置",
                                                 .item = "总页数",
                                                 .requirement = "不允许",
                                                 .checked_count = c.checked_count,
                                                 .structured_details = c.findings,
                                                 .review_required = c.review_required});
    EXPECT_EQ(r.checked_count, c.checked);
    // Passes are what remains after failures and reviews are taken from the checked count. In
    // "failure outranks review" that is 5 - 2 - 1 = 2, so a review is counted neither as passed
    // nor as failed.
    EXPECT_EQ(r.pass_count, c.pass);
    EXPECT_EQ(r.fail_count, c.fail);
    // A review counts as unknown here whether it comes from a finding or from the rule's flag. One
    // checked item with the flag and no findings therefore needs confirmation although its pass
    // count is 1.
    EXPECT_EQ(r.status, c.status);
    // The risk is raised only by a finding that counts as a failure or a review. The rule's flag
    // without findings leaves it low, even though it changes the suggestion.
    EXPECT_EQ(r.risk_level, c.risk);
    // A failure decides the suggestion first, then a review from either source, and otherwise
    // nothing is to be done. With zero checked and the flag set, the status stays unchecked but
    // the suggestion still asks for a manual look.
    EXPECT_EQ(r.suggestion, c.suggestion);
    EXPECT_EQ(r.structured_details.size(), c.kept);
    // Locations hold this fixed text even when findings carry anchors; the positions stay in the
    // structured findings.
    EXPECT_EQ(r.locations, "无");
    EXPECT_EQ(r.category, "页面设置");
    EXPECT_EQ(r.item, "总页数");
    EXPECT_EQ(r.requirement, "不允许");
    EXPECT_EQ(r.rule_key, "page_count_enabled");
    EXPECT_TRUE(r.details.empty());
    EXPECT_TRUE(r.image_evidence.empty());
    EXPECT_FALSE(r.legacy_result);
    EXPECT_TRUE(r.is_structured());
    // The rule's flag is passed down to every kept finding, compliant ones included. That is why
    // one compliant finding under the flag gives 0 passes out of 1 checked.
    if (c.review_required) {
      for (const auto& f : r.structured_details) EXPECT_TRUE(f.review_required());
    }
  }
}

// Shows that marking comes before the duplicate filter. Once plain is marked it equals already, so
// three findings become two; filtering first would have found three different values and kept them
// all.
TEST(ForRule, MarkingForReviewKeepsIsFailureAndCollapsesWithAnExistingReview) {
  const FindingDetail plain = failing(7);
  // The edit works on the fields of a new finding, so plain keeps its own flag, as the last
  // expectation confirms.
  const FindingDetail already = plain.replaced([](FindingDetail::Fields& f) { f.review_required = true; });
  const FindingDetail other = compliant(8);
  const CheckResult r = CheckResult::for_rule({.rule_key = "k",
                                               .category = "c",
                                               .item = "i",
                                               .requirement = "q",
                                               .checked_count = 0,
                                               .structured_details = {plain, other, already},
                                               .review_required = true});
  ASSERT_EQ(r.structured_details.size(), 2u);
  EXPECT_EQ(r.structured_details[0], already);  // is_failure stays true
  EXPECT_TRUE(r.structured_details[0].is_failure());
  EXPECT_FALSE(r.structured_details[1].is_failure());
  EXPECT_TRUE(r.structured_details[1].review_required());
  // The caller reported 0, and the two findings that remain are both reviews, which raises the
  // count to 2.
  EXPECT_EQ(r.checked_count, 2);
  // The first finding still has is_failure set, but its review flag takes it out of the failure
  // count.
  EXPECT_EQ(r.fail_count, 0);
  EXPECT_EQ(r.status, "需人工确认");
  // The caller's findings are not touched.
  EXPECT_FALSE(plain.review_required());
}

// ---- duplicate filter ----

TEST(DeduplicateFindingDetails, AnyOneOfTheSeventeenValuesKeepsBoth) {
  // The optional numbers are set to 0, not left empty, so that the rows which reset them prove
  // that null and 0 are told apart. A comparison that reads an empty optional as 0 would merge
  // those pairs.
  const FindingDetail base({.actual = "有",
                            .anchor = SourceAnchor({.kind = "body",
                                                    .part_name = "word/document.xml",
                                                    .paragraph_index = 0,
                                                    .table_index = 0,
                                                    .xml_path = "/w:document/w:body/w:p[1]",
                                                    .object_id = "7",
                                                    .common = false,
                                                    .text_start = 0,
                                                    .text_end = 0}),
                            .excerpt = "甲公司",
                            .object_label = "图片1",
                            .page = 0,
                            .page_state = "resolved",
                            .sensitive_kind = "phone"});
  using AnchorEdit = std::function<void(SourceAnchor::Fields&)>;
  using FindingEdit = std::function<void(FindingDetail::Fields&)>;
  // Lifts an edit of the anchor to an edit of the finding, so one table can hold both kinds. The
  // returned function captures edit by value because it is called after this parameter is gone.
  auto anchor_edit = [&](AnchorEdit edit) -> FindingEdit {
    return [edit](FindingDetail::Fields& f) { f.anchor = f.anchor.replaced(edit); };
  };
  // Each row changes a single value and leaves the rest equal to base. There are 18 rows for 17
  // values because page is tried both as null and as another number. A new field that takes part
  // in equality needs a row here.
  const std::vector<std::pair<const char*, FindingEdit>> edits = {
      {"actual", [](auto& f) { f.actual = "无"; }},
      {"kind", anchor_edit([](auto& a) { a.kind = "table"; })},
      {"part_name", anchor_edit([](auto& a) { a.part_name = "word/header1.xml"; })},
      {"paragraph_index null vs 0", anchor_edit([](auto& a) { a.paragraph_index.reset(); })},
      {"table_index null vs 0", anchor_edit([](auto& a) { a.table_index.reset(); })},
      {"xml_path", anchor_edit([](auto& a) { a.xml_path = "/w:document/w:body/w:p[2]"; })},
      {"object_id", anchor_edit([](auto& a) { a.object_id = ""; })},
      {"common", anchor_edit([](auto& a) { a.common = true; })},
      {"text_start null vs 0", anchor_edit([](auto& a) { a.text_start.reset(); })},
      {"text_end null vs 0", anchor_edit([](auto& a) { a.text_end.reset(); })},
      {"excerpt", [](auto& f) { f.excerpt = "乙公司"; }},
      {"object_label", [](auto& f) { f.object_label = ""; }},
      {"page null vs 0", [](auto& f) { f.page.reset(); }},
      {"page 3", [](auto& f) { f.page = 3; }},
      {"page_state", [](auto& f) { f.page_state = "unresolved"; }},
      {"sensitive_kind", [](auto& f) { f.sensitive_kind = "email"; }},
      {"is_failure", [](auto& f) { f.is_failure = false; }},
      {"review_required", [](auto& f) { f.review_required = true; }},
  };
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    const FindingDetail changed = base.replaced(edit);
    const auto kept = deduplicate_finding_details({base, changed});
    // An assertion that stops the test, because the next lines index both elements.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], base);
    EXPECT_EQ(kept[1], changed);
  }
  // An edit that does nothing yields an equal finding, which must collapse to one. Without this
  // check a filter that keeps everything would pass the loop above.
  EXPECT_EQ(deduplicate_finding_details({base, base.replaced([](auto&) {})}).size(), 1u);
}

TEST(DeduplicateFindingDetails, KeepsFirstOccurrencesInOrder) {
  // a and c share paragraph 1 but differ in their text and review flag, so position alone must not
  // make them duplicates.
  const auto a = failing(1), b = failing(2), c = review(1);
  // The repeats are not adjacent, so a filter that compares only neighbours would keep all seven.
  // The order of first appearance gives a, b, c.
  const auto kept = deduplicate_finding_details({a, b, a, c, b, c, a});
  EXPECT_EQ(kept, (std::vector<FindingDetail>{a, b, c}));
  EXPECT_TRUE(deduplicate_finding_details({}).empty());
}

// ---- stored form ----

CheckResult sample_result() {
  // One failure and one review out of 12 checked give 10 passes and a partial status, the numbers
  // the expected text below relies on. The second finding uses extreme offsets: -1, and
  // 9007199254740993, which is 2^53 + 1 and would be rounded if it passed through a double.
  CheckResult r =
      CheckResult::for_rule({.rule_key = "sensitive_enabled:phone",
                             .category = "敏感信息",
                             .item = "手机号",
                             .requirement = "不允许",
                             .checked_count = 12,
                             .structured_details = {
                                 FindingDetail({.actual = "有",
                                                .anchor = SourceAnchor({.kind = "body",
                                                                        .part_name = "word/document.xml",
                                                                        .paragraph_index = 3,
                                                                        .xml_path = "/w:document/w:body/w:p[3]/w:r[2]",
                                                                        .text_start = 4,
                                                                        .text_end = 15}),
                                                .excerpt = "联系电话：13800138000\t\"引号\"",
                                                .page = 2,
                                                .page_state = "resolved",
                                                .sensitive_kind = "phone"}),
                                 FindingDetail({.actual = "检查未完成",
                                                .anchor = SourceAnchor({.kind = "header",
                                                                        .part_name = "word/header1.xml",
                                                                        .paragraph_index = 1,
                                                                        .object_id = "page-layout:2",
                                                                        .common = true,
                                                                        .text_start = -1,
                                                                        .text_end = 9007199254740993LL}),
                                                .object_label = "图片1",
                                                .page_state = "unresolved",
                                                .review_required = true}),
                             }});
  // Set after the call because for_rule leaves both lists empty; filling them lets the stored form
  // be tested with nested records and plain strings.
  r.image_evidence = {{"word/media/image1.png", "word/document.xml"}, {"word/media/image2.jpeg", "word/header1.xml"}};
  r.details = {"正文第3段", "页眉（首页）"};
  return r;
}

TEST(StoredForm, WritesEveryFieldInFieldOrder) {
  // The comparison is on exact text, so member order, the space after each comma and colon, and
  // explicit nulls and empty strings all matter. Inside the raw strings \t and \" are two
  // characters each: the escapes that the writer must produce for the tab and the quotes in the
  // excerpt.
  const std::string expected =
      R"({"category": "敏感信息", "item": "手机号", "requirement": "不允许", "checked_count": 12, )"
      R"("pass_count": 10, "fail_count": 1, "status": "部分不满足", "risk_level": "中", "locations": "无", )"
      R"("suggestion": "请按规则处理。", "details": ["正文第3段", "页眉（首页）"], )"
      R"("image_evidence": [{"package_part": "word/media/image1.png", "source_part": "word/document.xml"}, )"
      R"({"package_part": "word/media/image2.jpeg", "source_part": "word/header1.xml"}], )"
      R"("rule_key": "sensitive_enabled:phone", "structured_details": [)"
      R"({"actual": "有", "anchor": {"kind": "body", "part_name": "word/document.xml", "paragraph_index": 3, )"
      R"("table_index": null, "xml_path": "/w:document/w:body/w:p[3]/w:r[2]", "object_id": "", "common": false, )"
      R"("text_start": 4, "text_end": 15}, "excerpt": "联系电话：13800138000\t\"引号\"", "object_label": "", )"
      R"("page": 2, "page_state": "resolved", "sensitive_kind": "phone", "is_failure": true, "review_required": false}, )"
      R"({"actual": "检查未完成", "anchor": {"kind": "header", "part_name": "word/header1.xml", "paragraph_index": 1, )"
      R"("table_index": null, "xml_path": "", "object_id": "page-layout:2", "common": true, "text_start": -1, )"
      R"("text_end": 9007199254740993}, "excerpt": "", "object_label": "图片1", "page": null, )"
      R"("page_state": "unresolved", "sensitive_kind": "", "is_failure": true, "review_required": true}], )"
      R"("legacy_result": false})";
  EXPECT_EQ(json::dumps(sample_result().to_dict()), expected);
}

// Runs a structured result and a hand-filled legacy one through the full trip. Both the value and
// the text are compared, as equal values alone would not show a change in how they are written.
TEST(StoredForm, WriteReadWriteIsByteIdentical) {
  CheckResult legacy;
  legacy.category = "基础扫描";
  legacy.item = "页眉";
  legacy.requirement = "检查完整";
  legacy.checked_count = 1;
  legacy.status = "全部满足";
  legacy.risk_level = "";
  legacy.locations = "页眉第1段";
  legacy.suggestion = "无需处理。";
  legacy.legacy_result = true;
  for (const CheckResult& original : {sample_result(), legacy}) {
    const std::string first = json::dumps(original.to_dict());
    const CheckResult read = CheckResult::from_dict(json::loads(first));
    EXPECT_EQ(read, original);
    EXPECT_EQ(json::dumps(read.to_dict()), first);
    // Repeats the comparison with non-ASCII characters escaped, so the Chinese text is compared in
    // that form as well.
    EXPECT_EQ(json::dumps(read.to_dict(), {.ensure_ascii = true}),
              json::dumps(original.to_dict(), {.ensure_ascii = true}));
  }
}

// A result's mark kind is read back: the kind of its rule key's family is not written (records
// keep their form), another kind a rule set is.
TEST(StoredForm, MarkKindsReadBackAsTheyWereSet) {
  // No mark kind is given, so it has to come from the rule key.
  const CheckResult drawing = CheckResult::for_rule({.rule_key = "picture_review_enabled", .item = "图片"});
  const CheckResult named = CheckResult::for_rule({.rule_key = "sensitive_words", .item = "敏感词",
                                                   .mark_kind = models::MarkKind::CommentOnly});
  EXPECT_EQ(drawing.mark_kind, models::MarkKind::Drawing);
  // Left out because the reader can work it out again from the rule key; the round trip at the end
  // depends on that.
  EXPECT_FALSE(drawing.to_dict().contains("mark_kind"));
  // This kind differs from the one its rule key would give, so it has to be written or it would be
  // lost on reading.
  EXPECT_EQ(named.to_dict()["mark_kind"], "comment_only");
  for (const CheckResult& original : {drawing, named}) EXPECT_EQ(CheckResult::from_dict(original.to_dict()), original);
}

TEST(StoredForm, IgnoresUnknownMembersAtEveryLevel) {
  const CheckResult original = sample_result();
  // Adds one foreign member to the result, a finding, an anchor and an image record in turn. All
  // of them must be skipped without an error and must not reappear when the result is written
  // again.
  Value stored = original.to_dict();
  stored["extra"] = Value::array({1, 2});
  stored["structured_details"][0]["zz_unknown"] = "x";
  stored["structured_details"][1]["anchor"]["page"] = 99;  // a finding's field name, unknown to anchors
  stored["image_evidence"][0]["width"] = 300;
  const CheckResult read = CheckResult::from_dict(stored);
  EXPECT_EQ(read, original);
  EXPECT_EQ(json::dumps(read.to_dict()), json::dumps(original.to_dict()));
}

// A record without rule_key and structured_details must still load, and is_structured is what
// tells it apart from newer ones. The absent lists come back empty and the legacy flag stays
// false, so age alone does not mark a result as legacy.
TEST(StoredForm, OlderRecordsReadBackUnstructuredWithDefaults) {
  const CheckResult r = CheckResult::from_dict(json::loads(
      R"({"category": "页面设置", "item": "纸张", "requirement": "A4", "checked_count": 1, "pass_count": 1,
          "fail_count": 0, "status": "全部满足", "risk_level": "低", "locations": "无", "suggestion": "无需处理。"})"));
  EXPECT_FALSE(r.is_structured());
  EXPECT_TRUE(r.rule_key.empty());
  EXPECT_TRUE(r.structured_details.empty());
  EXPECT_TRUE(r.details.empty());
  EXPECT_TRUE(r.image_evidence.empty());
  EXPECT_FALSE(r.legacy_result);

  // Missing finding and anchor members take their defaults.
  const FindingDetail f = FindingDetail::from_dict(json::loads(R"({"actual": "有", "anchor": {"kind": "global"}})"));
  // Compared with a finding built from the same two values, so defaults used by the reader and by
  // the constructor have to agree.
  EXPECT_EQ(f, FindingDetail({.actual = "有", .anchor = SourceAnchor({.kind = "global"})}));
  EXPECT_TRUE(f.is_failure());
  EXPECT_FALSE(f.anchor().paragraph_index().has_value());
}

TEST(StoredForm, RefusesBadPayloadsWithTypeErrors) {
  // A run of members without the outer braces, enough for a readable result. Rows wrap it in
  // braces and append one bad member, so that member is the sole reason for the refusal.
  const std::string head =
      R"("category": "c", "item": "i", "requirement": "q", "checked_count": 1, "pass_count": 0,
         "fail_count": 1, "status": "不满足", "risk_level": "中", "locations": "无", "suggestion": "s")";
  struct Case {
    const char* name;
    std::string payload;
    std::string message;
  };
  // Several rows have more than one fault and so fix the order of the checks. The type of
  // structured_details comes first, then the required members in field order, each tested for
  // presence and type before the next: a text checked_count is reported although pass_count is
  // absent. In a finding, the anchor is read before actual. Null is not the same as absent, so a
  // null rule_key is refused while an absent one takes its default. Integers must be written as
  // integers: 1.0 and true are refused, and so is 18446744073709551615, which exceeds the signed
  // 64-bit range.
  const std::vector<Case> cases = {
      {"array payload", "[]", "CheckResult payload must be a dictionary."},
      {"null payload", "null", "CheckResult payload must be a dictionary."},
      {"findings as object", "{" + head + R"(, "structured_details": {}})",
       "CheckResult structured_details must be a list."},
      {"findings as null", "{" + head + R"(, "structured_details": null})",
       "CheckResult structured_details must be a list."},
      {"findings checked before required members", R"({"structured_details": {"a": 1}})",
       "CheckResult structured_details must be a list."},
      {"finding not an object", "{" + head + R"(, "structured_details": ["有"]})",
       "FindingDetail payload must be a dictionary."},
      {"finding without anchor", "{" + head + R"(, "structured_details": [{"actual": "有"}]})",
       "SourceAnchor payload must be a dictionary."},
      {"anchor checked before actual", "{" + head + R"(, "structured_details": [{"anchor": []}]})",
       "SourceAnchor payload must be a dictionary."},
      {"anchor without kind", "{" + head + R"(, "structured_details": [{"actual": "有", "anchor": {}}]})",
       "SourceAnchor payload is missing the required field 'kind'."},
      {"finding without actual", "{" + head + R"(, "structured_details": [{"anchor": {"kind": "body"}}]})",
       "FindingDetail payload is missing the required field 'actual'."},
      {"result without suggestion", R"({"category": "c", "item": "i", "requirement": "q", "checked_count": 1,
           "pass_count": 0, "fail_count": 1, "status": "s", "risk_level": "r", "locations": "l"})",
       "CheckResult payload is missing the required field 'suggestion'."},
      {"first missing field named", R"({"item": "i"})",
       "CheckResult payload is missing the required field 'category'."},
      // Wrong-typed members.
      {"count as text", R"({"category": "c", "item": "i", "requirement": "q", "checked_count": "1"})",
       "CheckResult field checked_count must be an integer."},
      {"count as float", R"({"category": "c", "item": "i", "requirement": "q", "checked_count": 1.0})",
       "CheckResult field checked_count must be an integer."},
      {"count as boolean", R"({"category": "c", "item": "i", "requirement": "q", "checked_count": true})",
       "CheckResult field checked_count must be an integer."},
      {"count beyond 64 bits",
       R"({"category": "c", "item": "i", "requirement": "q", "checked_count": 18446744073709551615})",
       "CheckResult field checked_count must be an integer."},
      {"required text null", R"({"category": null})", "CheckResult field category must be a string."},
      {"rule key null", "{" + head + R"(, "rule_key": null})", "CheckResult field rule_key must be a string."},
      {"legacy flag as integer", "{" + head + R"(, "legacy_result": 0})",
       "CheckResult field legacy_result must be a boolean."},
      {"details not a list", "{" + head + R"(, "details": "正文第1段"})", "CheckResult field details must be a list."},
      {"details with a number", "{" + head + R"(, "details": ["a", 2]})",
       "CheckResult field details must be a list of strings."},
      {"image evidence item not an object", "{" + head + R"(, "image_evidence": ["word/media/a.png"]})",
       "CheckResult field image_evidence must be a list of dictionaries."},
      {"image evidence member not text", "{" + head + R"(, "image_evidence": [{"package_part": 1}]})",
       "CheckResult image_evidence field package_part must be a string."},
      {"page as text",
       "{" + head + R"(, "structured_details": [{"actual": "有", "page": "2", "anchor": {"kind": "body"}}]})",
       "FindingDetail field page must be an integer or null."},
      {"failure flag as integer",
       "{" + head + R"(, "structured_details": [{"actual": "有", "is_failure": 1, "anchor": {"kind": "b"}}]})",
       "FindingDetail field is_failure must be a boolean."},
      {"paragraph index as float",
       "{" + head + R"(, "structured_details": [{"actual": "有", "anchor": {"kind": "b", "paragraph_index": 2.5}}]})",
       "SourceAnchor field paragraph_index must be an integer or null."},
      {"common as null",
       "{" + head + R"(, "structured_details": [{"actual": "有", "anchor": {"kind": "b", "common": null}}]})",
       "SourceAnchor field common must be a boolean."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed outside the try block, so an error from the parser is not mistaken for the refusal
    // being tested.
    const Value payload = json::loads(c.payload);
    try {
      (void)CheckResult::from_dict(payload);
      // Reached only if the reader accepts the payload; without it such a row would pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const errors::TypeError& e) {
      // Callers may see this text, so a reworded message or a changed order of checks shows up
      // here.
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.type_name(), "TypeError");
    }
  }
}

// Calls the two nested readers directly with an array, a string, a number, null and a boolean, so
// their own check is tested without a surrounding result.
TEST(StoredForm, RecordReadersRefuseNonObjects) {
  for (const char* text : {"[]", "\"x\"", "3", "null", "true"}) {
    const Value payload = json::loads(text);
    // The inner catch compares the message and then throws again, because EXPECT_THROW has to see
    // the exception leave the block. Without the second throw it would report that nothing was
    // thrown.
    EXPECT_THROW(
        {
          try {
            (void)FindingDetail::from_dict(payload);
          } catch (const errors::TypeError& e) {
            EXPECT_EQ(e.message(), "FindingDetail payload must be a dictionary.");
            throw;
          }
        },
        errors::TypeError);
    EXPECT_THROW(
        {
          try {
            (void)SourceAnchor::from_dict(payload);
          } catch (const errors::TypeError& e) {
            EXPECT_EQ(e.message(), "SourceAnchor payload must be a dictionary.");
            throw;
          }
        },
        errors::TypeError);
  }
}

}  // namespace
}  // namespace tessaly::models
