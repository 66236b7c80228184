/*
 * Checks how check results become the short rows of a report, working from single texts up to
 * whole lists. The first tests feed strings to the cleaning helpers, the middle ones pass
 * hand-built rows through validation and finalizing, and the later ones build results with small
 * factories and read the rows the presenter returns for them. Expected texts are compared
 * character for character, so a change of wording or of a length limit in the presenter shows up
 * here. The tests share constants and factories but no changing state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include "engine/results/models.h"
#include "engine/results/result_presenter.h"

// Records are built with designated initializers; omitted members take their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tessaly {
namespace {

using models::CheckResult;
using models::FindingDetail;
using models::SourceAnchor;
using result_presenter::PresentedPair;
using result_presenter::PresentedRow;
namespace rp = result_presenter;

// Expected both for texts that report a technical failure and for an actual value that cannot be
// shown, so it has to match the presenter's wording exactly.
const std::string INCOMPLETE = "检查未完成，请人工复核";

TEST(ResultPresenter, RequirementCleaningAndConciseForm) {
  // The leading space does not hide the label: 要求 goes together with its full-width colon, and the
  // line break in the rest becomes one space.
  EXPECT_EQ(rp::clean_requirement(" 要求：  字体应为\n宋体 "), "字体应为 宋体");
  EXPECT_EQ(rp::clean_requirement("要求:四号"), "四号");
  // The label counts at the start of the text only. Here 不 stands before it, so the text stays
  // whole; cutting the label out would leave 不x.
  EXPECT_EQ(rp::clean_requirement("不要求：x"), "不要求：x");

  struct Case {
    std::string item, requirement, expected;
  };
  // The wording in front of the value is cut away. For the item 行距 the search skips past 字号应为四号
  // and yields 1.5倍. Of four leading 需为, three passes remove three, so 需为b remains. A lone 为 is
  // not removed, hence 为两端对齐, and 不超过30页 keeps the words that make it an upper limit.
  const Case cases[] = {
      {"正文格式·正文字体", "字体应为宋体", "宋体"},
      {"正文格式·正文字体", "中文字体必须为宋体", "宋体"},
      // Only the first field named by the item is looked for.
      {"行距", "字号应为四号，行距应为1.5倍", "1.5倍"},
      {"正文字号", "正文字号应为四号", "四号"},
      {"标题1行距", "要求: 行距应为固定值20磅", "固定值20磅"},
      {"首行缩进", "首行缩进应为2字符", "2字符"},
      {"对齐方式", "对齐方式为两端对齐", "为两端对齐"},
      // The item itself and the separators after it.
      {"页面设置·纸张", "页面设置·纸张：A4", "A4"},
      {"纸张", "应为应为A4", "A4"},
      // At most three passes of the leading wording.
      {"a", "需为需为需为需为b", "需为b"},
      {"总页数", "不超过30页", "不超过30页"},
      // Nothing left: the collapsed requirement, or "—".
      {"字体", "字体应为", "字体应为"},
      {"", "", "—"},
      {"x", "  ", "—"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rp::concise_requirement(c.item, c.requirement), c.expected) << c.item << " / " << c.requirement;
}

TEST(ResultPresenter, ShortExcerpt) {
  struct Case {
    std::string text;
    long long limit;
    std::string expected;
  };
  // The limit counts characters, not bytes, and includes the ellipsis: six Chinese characters with
  // limit 5 become four plus "…", while five stay as they are. With limit 1 there is no room for
  // both, so the bare first character is returned, and limit 0 gives an empty text. Collapsing
  // treats the ideographic space, the no-break space, the line separator and the control character
  // 0x1f as whitespace too.
  const Case cases[] = {
      {"  a\n\nb ", 20, "a b"},
      {"a\u3000b", 20, "a b"},
      {"a  b ", 20, "a b"},
      {"\u00a0ab\x1f", 20, "ab"},
      {"中 文\u2028", 20, "中 文"},
      {"中 文", 20, "中 文"},
      {"一二三四五", 5, "一二三四五"},
      {"一二三四五六", 5, "一二三四…"},
      {"abc", 1, "a"},
      {"abc", 0, ""},
      {"abc", 2, "a…"},
  };
  for (const auto& c : cases) EXPECT_EQ(rp::short_excerpt(c.text, c.limit), c.expected) << c.text;
  // Without a limit argument 20 characters apply, so 21 letters are cut to 19 plus the ellipsis.
  EXPECT_EQ(rp::short_excerpt(std::string(21, 'x')), std::string(19, 'x') + "…");
}

TEST(ResultPresenter, StableFailureTexts) {
  const std::string page = "页码无法获取，请人工复核";
  // An empty optional means the text is no failure message and can be shown after normal cleaning.
  // Letter case is ignored, as docx.Xml and FAIL show. A single word is not always enough: COM
  // alone and page 3 pass, whereas COM followed by unavailable is a page failure, even with two
  // spaces between them.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"页码定位失败：COM", page},  // the page failure wins over the error words
      {"正在定位页码", page},
      {"page map lookup failed", page},
      {"Page Locator: FAIL", page},
      {"COM  unavailable", page},
      {"读取 XML 失败", INCOMPLETE},
      {"docx.Xml", INCOMPLETE},
      {"BadZipFile", INCOMPLETE},
      {"Traceback (most recent call last)", INCOMPLETE},
      {"无法解析", INCOMPLETE},
      {"宋体", std::nullopt},
      {"COM", std::nullopt},
      {"page 3", std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(rp::stable_failure_text(value), expected) << value;
}

TEST(ResultPresenter, SanitizingStepsInOrder) {
  struct Case {
    std::string text;
    // An empty limit selects the default of 20 characters, as the case with thirty characters
    // shows.
    std::optional<long long> limit;
    std::string expected;
  };
  // Thirty characters of three UTF-8 bytes each, so substr with a multiple of 3 cuts between
  // characters and never inside one.
  const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  // An empty text reads 无, both when it arrives empty and when trimming separators leaves nothing.
  // Failure texts are recognized before technical names are removed: docProps/core.xml becomes the
  // incomplete message because of its xml, while docProps/app is merely cut out, up to the
  // full-width comma. Removing word/x from "my word/x y" leaves one space, so spaces are collapsed
  // after the removal as well. A bare w: has no name behind it and stays.
  const Case cases[] = {
      {"", std::nullopt, "无"},
      {"  \n ", std::nullopt, "无"},
      {"  a \t b  ", std::nullopt, "a b"},
      {"读取 XML 失败", std::nullopt, INCOMPLETE},
      {"docProps/core.xml", std::nullopt, INCOMPLETE},
      // The stable text is returned whole, whatever the limit.
      {"页码定位失败", 5, "页码无法获取，请人工复核"},
      {"字体<w:rFonts w:ascii=\"x\"/>宋体", std::nullopt, "字体宋体"},
      {"w:rFonts 宋体", std::nullopt, "宋体"},
      {"页脚 PAGE 字段", std::nullopt, "页脚 页码 字段"},
      {"PAGE/NUMPAGES", std::nullopt, "页码/页码"},
      {"Page 3", std::nullopt, "页码 3"},
      {"PAGE页", std::nullopt, "PAGE页"},  // no word boundary before a Chinese character
      {"见 docProps/app，其余", std::nullopt, "见 ，其余"},
      {"word/styles 宋体", std::nullopt, "宋体"},
      {"my word/x y", std::nullopt, "my y"},
      {"；，宋体，；", std::nullopt, "宋体"},
      {" ; 无 ,", std::nullopt, "无"},
      {"；", std::nullopt, "无"},
      {"w:", std::nullopt, "w:"},
      {thirty, std::nullopt, thirty.substr(0, 19 * 3) + "…"},
      {thirty, 24, thirty.substr(0, 23 * 3) + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(rp::sanitize_report_text(c.text, c.limit), c.expected) << c.text;
}

TEST(ResultPresenter, ForbiddenOutput) {
  // Technical words count as whole words, so header is refused but header1 and pagex are not. An
  // equals sign directly between name and value is refused, while the same sign with spaces around
  // it is ordinary text. The phrase 应符合规则 is refused although it is not technical.
  const std::pair<std::string, bool> cases[] = {
      // "com" after a dot ends a domain (a finding's address), it is no COM error.
      {"example.com", false},
      {"z******@example.com", false},
      {"“k******@163.com”", false},
      {"COM 公司", true},
      {"调用 COM 失败", true},
      {"COM公司", false},  // a Chinese character is a word character
      {"header", true},
      {"Header 区", true},
      {"header1", false},
      {"footer页", false},
      {"customxml", true},
      {"w:b", true},
      {"<w:p>", true},
      {"Page", true},
      {"pagex", false},
      {"ValueError", true},
      {"应符合规则", true},
      {"作者=张", true},
      {"作者 = 张", false},
      {"宋体", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(rp::contains_forbidden_output(text), expected) << text;
}

// Builds a row with the four entries that validation looks at. Page, location and full subject are
// left out on purpose of the later tests, which rely on their being missing, and the default
// status is a failing one.
PresentedRow row_of(std::string requirement, std::string actual, std::string subject, std::string status = "不符合") {
  return PresentedRow{{"requirement", std::move(requirement)},
                      {"actual", std::move(actual)},
                      {"subject", std::move(subject)},
                      {"status", std::move(status)}};
}

TEST(ResultPresenter, ValidationOfPresentedRows) {
  struct Case {
    PresentedRow row;
    bool valid;
  };
  // The longest texts allowed are 28 characters for the requirement, 24 for the actual text and 20
  // for the subject; the second case sits exactly on all three limits and the next three exceed
  // one of them by a single character. An empty requirement or a row without subject and status
  // entries is refused as well.
  const Case cases[] = {
      {row_of("宋体", "仿宋", "“正文”"), true},
      {row_of(std::string(28, 'r'), std::string(24, 'a'), std::string(20, 's')), true},
      {row_of(std::string(29, 'r'), "a", "s"), false},
      {row_of("r", std::string(25, 'a'), "s"), false},
      {row_of("r", "a", std::string(21, 's')), false},
      {row_of("", "a", "s"), false},
      {PresentedRow{{"requirement", "r"}, {"actual", "a"}}, false},
      {row_of("宋体，四号", "a", "s"), false},
      {row_of("宋体；四号", "a", "s"), false},
      {row_of("宋体,四号;", "a", "s"), true},  // only the full-width separators are refused
      {row_of("宋体", "仿宋", "example.com"), true},  // a domain's "com" is no technical word
      {row_of("宋体", "仿宋", "调用 COM 失败"), false},
      {row_of("宋体", "w:b", "s"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(rp::validate_presented_row(c.row), c.valid) << c.row.get("requirement");
}

TEST(ResultPresenter, FinalizingRows) {
  // Cleaning with the three limits; a missing subject takes the actual text.
  auto row = rp::finalize_presented_row(row_of("要求 宋体", std::string(30, 'a'), ""));
  // The result is optional, so it is asserted before it is dereferenced; otherwise a dropped row
  // would end in undefined behaviour instead of a failed test.
  ASSERT_TRUE(row);
  EXPECT_EQ(row->get("requirement"), "要求 宋体");
  // The thirty letters are cut separately for each column: 23 plus the ellipsis fill the 24 of the
  // actual text, and 19 plus the ellipsis the 20 of the subject.
  EXPECT_EQ(row->get("actual"), std::string(23, 'a') + "…");
  EXPECT_EQ(row->get("subject"), std::string(19, 'a') + "…");

  // A failing row without an actual text is shown as incomplete.
  for (std::string actual : {"—", "", "无"}) {
    auto incomplete = rp::finalize_presented_row(row_of("宋体", actual, "“正文”"));
    ASSERT_TRUE(incomplete) << actual;
    EXPECT_EQ(incomplete->get("actual"), INCOMPLETE);
    // The status changes together with the text: without an actual value the row no longer claims
    // that the rule was broken.
    EXPECT_EQ(incomplete->get("status"), "检查未完成");
  }
  // The same dash under a review status is kept, so the replacement depends on the status and not
  // just on the missing text.
  auto review = rp::finalize_presented_row(row_of("宋体", "—", "“正文”", "需人工复核"));
  EXPECT_EQ(review->get("actual"), "—");
  EXPECT_EQ(review->get("status"), "需人工复核");

  // A pass row that cannot be shown is left out; a row of a problem keeps its status and only
  // loses the values that cannot be shown.
  EXPECT_FALSE(rp::finalize_presented_row(row_of("见 header 区", "—", "—", "符合")));
  // One value that cannot be shown is enough to drop a pass row, here the subject and in the case
  // above the requirement.
  EXPECT_FALSE(rp::finalize_presented_row(row_of("宋体", "—", "COM 组件", "符合")));
  // Holds the three texts expected after finalizing; the expected status is not listed because it
  // has to equal that of the input row.
  struct Case {
    PresentedRow row;
    std::string requirement, actual, subject;
  };
  // The replacements pass validation themselves: a requirement falls back to "按规则检查", an
  // actual to the stable failure text, a subject to "—".
  const Case cases[] = {
      {row_of("宋体", "仿宋", "“z******@abc.com”"), "宋体", "仿宋", "“z******@abc.com”"},
      {row_of("宋体", "仿宋", "“COM 组件”"), "宋体", "仿宋", "—"},
      {row_of("宋体", "见 header 区", "“正文”", "需人工复核"), "宋体", INCOMPLETE, "“正文”"},
      {row_of("页码定位失败", "仿宋", "“正文”"), "按规则检查", "仿宋", "“正文”"},
      {row_of("字体应为宋体，字号应为四号", "仿宋", "“正文”"), "按规则检查", "仿宋", "“正文”"},
      {row_of("应符合规则", "应符合规则", "应符合规则", "需确认范围"), "按规则检查", INCOMPLETE, "—"},
  };
  // A requirement with two clauses is replaced as a whole here, since this function does not cut
  // at the full-width comma; finalize_structured_row, tested further down, keeps the first clause
  // instead.
  for (const auto& c : cases) {
    auto kept = rp::finalize_presented_row(c.row);
    ASSERT_TRUE(kept) << c.row.get("subject");
    EXPECT_EQ(kept->get("requirement"), c.requirement);
    EXPECT_EQ(kept->get("actual"), c.actual);
    EXPECT_EQ(kept->get("subject"), c.subject);
    EXPECT_EQ(kept->get("status"), c.row.get("status"));
    // Finalizing must not produce a row that validation would refuse. The incomplete message
    // contains a full-width comma and still passes as an actual text, so the separator rule
    // concerns the requirement and not this column.
    EXPECT_TRUE(rp::validate_presented_row(*kept)) << c.row.get("subject");
  }
}

TEST(ResultPresenter, FinalizingStructuredRows) {
  // Carries the full set of entries in display order. The full subject contains PAGE, which shows
  // that this longer text is cleaned too.
  PresentedRow row{{"seq", ""},
                   {"item", "正文格式·正文字体"},
                   {"requirement", "要求：字体应为宋体，字号应为四号"},
                   {"actual", "仿宋"},
                   {"page", "第3页"},
                   {"location", "第3页"},
                   {"quantity", "1"},
                   {"subject", "“正文”"},
                   {"subject_full", "“正文 PAGE 内容”"},
                   {"status", "不符合"}};
  auto out = rp::finalize_structured_row(row);
  ASSERT_TRUE(out);
  // The label goes and the text ends at the first comma, which leaves one clause without
  // separators that validation accepts.
  EXPECT_EQ(out->get("requirement"), "字体应为宋体");
  EXPECT_EQ(out->get("page"), "第3页");
  EXPECT_EQ(out->get("subject_full"), "“正文 页码 内容”");
  std::vector<std::string> keys;
  for (const auto& entry : out->entries()) keys.push_back(entry.first);
  // The order of the keys is compared as well as their presence: finalizing replaces values in
  // place and neither moves nor adds an entry when all are given.
  EXPECT_EQ(keys, (std::vector<std::string>{"seq", "item", "requirement", "actual", "page", "location", "quantity",
                                            "subject", "subject_full", "status"}));

  // ASCII and full-width separators both end the clause, but the dot in 1.5 does not. If the text
  // starts with a separator, the first clause is empty and the general wording 按规则检查 takes its
  // place, as it does for an empty requirement.
  const std::pair<std::string, std::string> requirements[] = {
      {"行距1.5倍;其余", "行距1.5倍"}, {"a,b；c", "a"}, {"；后面", "按规则检查"}, {"", "按规则检查"}};
  for (const auto& [given, expected] : requirements) {
    auto cut = rp::finalize_structured_row(row_of(given, "仿宋", "“正文”"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->get("requirement"), expected) << given;
    // Missing page and location read "—"; a missing full subject is the subject.
    EXPECT_EQ(cut->get("page"), "—");
    EXPECT_EQ(cut->get("location"), "—");
    EXPECT_EQ(cut->get("subject_full"), "“正文”");
  }
}

// Builds a finding in the document body that counts as a failure by default. The paragraph index
// is part of the finding's identity, so tests vary it to keep findings with equal texts apart.
FindingDetail body_finding(std::string actual, std::optional<long long> page = std::nullopt, std::string excerpt = "",
                           long long paragraph = 1) {
  return FindingDetail({.actual = std::move(actual),
                        .anchor = SourceAnchor({.kind = "body", .part_name = "word/document.xml", .paragraph_index = paragraph}),
                        .excerpt = std::move(excerpt),
                        .page = page});
}

// Builds a result whose requirement has a label and two clauses, so its rows show 字体应为宋体. Without
// findings, a checked count of 1 normally yields a pass row; a count of 0 serves the case where
// nothing was there to check.
CheckResult result_of(std::string rule_key, std::vector<FindingDetail> findings, long long checked = 1) {
  return CheckResult::for_rule({.rule_key = std::move(rule_key),
                                .category = "正文格式",
                                .item = "正文字体",
                                .requirement = "要求：字体应为宋体，字号应为四号",
                                .checked_count = checked,
                                .structured_details = std::move(findings)});
}

TEST(ResultPresenter, FindingIdentityHasSixteenTextsWithoutPage) {
  CheckResult result = result_of("font_enabled", {});
  FindingDetail detail({.actual = "仿宋",
                        .anchor = SourceAnchor({.kind = "table",
                                                .part_name = "word/document.xml",
                                                .table_index = 2,
                                                .xml_path = "/w:document/w:body/w:tbl[2]",
                                                .object_id = "top",
                                                .common = true,
                                                .text_start = 0,
                                                .text_end = 4}),
                        .excerpt = "表格内容",
                        .object_label = "表格",
                        .page = 5,
                        .page_state = "resolved",
                        .sensitive_kind = "sensitive",
                        .is_failure = false,
                        .review_required = true});
  // Absent values become empty texts, numbers their decimal form and booleans 1 or 0. The missing
  // paragraph index is therefore "", which keeps it distinct from the start offset 0, written "0".
  const std::array<std::string, 16> expected = {"font_enabled", "仿宋", "table", "word/document.xml", "", "2",
                                                "/w:document/w:body/w:tbl[2]", "top", "1", "0", "4", "表格内容",
                                                "表格", "sensitive", "0", "1"};
  EXPECT_EQ(rp::structured_detail_identity(result, detail), expected);
  // Changes a copy in two fields and leaves the original as it was.
  auto moved = detail.replaced([](FindingDetail::Fields& f) {
    f.page = 9;
    f.page_state = "unresolved";
  });
  // Page and page state stay out of the identity, so a finding remains the same one when its page
  // is determined differently.
  EXPECT_EQ(rp::structured_detail_identity(result, moved), expected);
}

TEST(ResultPresenter, StructuredRowsPerFindingOrPass) {
  std::vector<CheckResult> results;
  // The third finding is neither a failure nor up for review, so it gives no row even when
  // findings are expanded.
  results.push_back(result_of("font_enabled", {body_finding("仿宋", 3, "正文第一段"), body_finding("黑体", 4, "", 2),
                                               FindingDetail({.actual = "宋体",
                                                              .anchor = SourceAnchor({.kind = "body"}),
                                                              .is_failure = false})}));
  results.push_back(result_of("size_enabled", {}));
  CheckResult older;  // no rule key, no findings
  older.category = "正文格式";
  older.item = "旧结果";
  older.fail_count = 1;
  results.push_back(older);

  auto rows = rp::iter_structured_presented_rows(results, true);
  ASSERT_EQ(rows.size(), 3u);
  // Each row points to the caller's own result and not to a copy, so the vector must outlive the
  // rows and must not reallocate while they are in use.
  EXPECT_EQ(rows[0].result, &results[0]);
  EXPECT_EQ(rows[1].result, &results[0]);
  EXPECT_EQ(rows[2].result, &results[1]);
  const PresentedRow& first = rows[0].row;
  EXPECT_EQ(first.get("seq"), "1");
  EXPECT_EQ(first.get("item"), "正文格式·正文字体");
  EXPECT_EQ(first.get("requirement"), "字体应为宋体");
  EXPECT_EQ(first.get("actual"), "仿宋");
  EXPECT_EQ(first.get("page"), "第3页");
  EXPECT_EQ(first.get("location"), "第3页");
  EXPECT_EQ(first.get("quantity"), "1");
  EXPECT_EQ(first.get("subject"), "“正文第一段”");
  EXPECT_EQ(first.get("subject_full"), "“正文第一段”");
  EXPECT_EQ(first.get("status"), "不符合");
  EXPECT_EQ(rows[1].row.get("subject"), "—");  // neither label nor excerpt
  const PresentedRow& pass = rows[2].row;
  // Numbers run on across results: two finding rows come first, so the pass row of the second
  // result is number 3.
  EXPECT_EQ(pass.get("seq"), "3");
  EXPECT_EQ(pass.get("actual"), "—");
  EXPECT_EQ(pass.get("quantity"), "0");
  EXPECT_EQ(pass.get("subject"), "—");
  EXPECT_EQ(pass.get("page"), "—");
  EXPECT_EQ(pass.get("status"), "符合");

  // Without expansion only the first failing or review finding of a result is shown.
  auto first_only = rp::iter_structured_presented_rows(results);
  // One row for the first result and one for the pass; the older result gives none in either mode.
  // The numbering closes up, so the pass is now number 2.
  ASSERT_EQ(first_only.size(), 2u);
  EXPECT_EQ(first_only[0].row.get("actual"), "仿宋");
  EXPECT_EQ(first_only[1].row.get("seq"), "2");
}

TEST(ResultPresenter, NativeGroupAlignmentRows) {
  std::vector<CheckResult> results;
  // For this rule, nothing checked and nothing found does not count as a pass: the row says that
  // no grouped shape was found and carries the incomplete status with quantity 1.
  results.push_back(result_of("native_group_alignment_enabled", {}, 0));
  FindingDetail shape({.actual = "未居中", .anchor = SourceAnchor({.kind = "shape", .object_id = "7"})});
  results.push_back(result_of("native_group_alignment_enabled", {shape}));
  results.push_back(result_of("other_enabled", {shape}));
  auto rows = rp::iter_structured_presented_rows(results, true);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].row.get("actual"), "未发现组合图形");
  EXPECT_EQ(rows[0].row.get("quantity"), "1");
  EXPECT_EQ(rows[0].row.get("status"), "检查未完成");
  EXPECT_EQ(rows[1].row.get("page"), "未定位");
  EXPECT_EQ(rows[1].row.get("location"), "未定位");
  // The same finding without a page reads differently under another rule key: 未定位 is particular to
  // the group alignment rule, and others show 检查未完成.
  EXPECT_EQ(rows[2].row.get("page"), "检查未完成");
}

TEST(ResultPresenter, RepeatsAcrossResultsAreDroppedWithoutGaps) {
  std::vector<CheckResult> results;
  results.push_back(result_of("font_enabled", {body_finding("仿宋", 3)}));
  results.push_back(result_of("font_enabled", {body_finding("仿宋", 3)}));      // same texts and identity
  results.push_back(result_of("font_enabled", {body_finding("仿宋", 3, "", 2)}));  // another paragraph
  results.push_back(result_of("font_enabled", {}));
  results.push_back(result_of("font_enabled", {}));  // a second identical pass row
  // The texts equal those of the first row, but the rule key belongs to the identity, so this row
  // stays.
  results.push_back(result_of("size_enabled", {body_finding("仿宋", 3)}));
  auto rows = rp::iter_structured_presented_rows(results, true);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].result, &results[0]);
  EXPECT_EQ(rows[1].result, &results[2]);
  EXPECT_EQ(rows[2].result, &results[3]);
  EXPECT_EQ(rows[3].result, &results[5]);
  // Numbers are given after repeats are dropped; otherwise the second row, which comes from the
  // third result, would show a gap.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].row.get("seq"), std::to_string(i + 1));
}

TEST(ResultPresenter, RepeatsAreFoundAmongThousandsOfRows) {
  // Enough rows that the filed rows are filed again several times; then every one of them again,
  // and a few new ones among them.
  std::vector<FindingDetail> findings;
  // Forty findings share a page, so the pages run from 1 to 75, while the paragraph differs for
  // each finding and keeps the list free of repeats.
  for (long long i = 0; i < 3000; ++i) findings.push_back(body_finding("仿宋", i / 40 + 1, "", i + 1));
  std::vector<CheckResult> results;
  results.push_back(result_of("font_enabled", findings));
  results.push_back(result_of("font_enabled", findings));
  // The first finding has a new paragraph. The second has the identity of the very first finding,
  // but page 2 instead of 1; since the page is not in the identity, it is the differing row text
  // that keeps it.
  results.push_back(result_of("font_enabled", {body_finding("仿宋", 1, "", 5000), body_finding("仿宋", 2, "", 1)}));
  const auto rows = rp::iter_structured_presented_rows(results, true);
  ASSERT_EQ(rows.size(), 3002u);
  // The first occurrence wins, so these rows belong to the first result and the second contributes
  // none. Asserting stops at the first mismatch instead of reporting thousands.
  for (std::size_t i = 0; i < 3000; ++i) ASSERT_EQ(rows[i].result, &results[0]) << i;
  EXPECT_EQ(rows[3000].result, &results[2]);
  EXPECT_EQ(rows[3001].result, &results[2]);
  EXPECT_EQ(rows.back().row.get("seq"), "3002");
}

TEST(ResultPresenter, RowsPresentedTogetherReadAsEachFindingPresentedAlone) {
  // Presenting a list remembers the last requirement and actual text it cleaned: consecutive
  // findings with the same, other, empty and technical texts, and results whose requirements
  // differ, must read as each finding does on its own.
  auto with_requirement = [](CheckResult result, std::string requirement) {
    result.requirement = std::move(requirement);
    return result;
  };
  std::vector<CheckResult> results;
  results.push_back(result_of("font_enabled", {body_finding("仿宋", 1, "甲", 1), body_finding("仿宋", 1, "乙", 2),
                                               body_finding("黑体", 2, "丙", 3), body_finding("", 2, "丁", 4),
                                               body_finding("仿宋 w:rFonts", 3, "戊", 5), body_finding("仿宋", 3, "", 6)}));
  // Consecutive findings on one page and with one excerpt, then ones that differ only in their
  // page or their excerpt, a technical excerpt, one with spaces to collapse and none at all.
  results.push_back(result_of("spacing_enabled",
                              {body_finding("单倍", 4, "同一段文字", 9), body_finding("单倍", 4, "同一段文字", 10),
                               body_finding("单倍", 5, "同一段文字", 11), body_finding("单倍", 5, "另一段", 12),
                               body_finding("单倍", 5, "见 word/document.xml", 13),
                               body_finding("单倍", 5, "  两个   空格 ", 14), body_finding("单倍", std::nullopt, "", 15),
                               body_finding("单倍", std::nullopt, "同一段文字", 16)}));
  results.push_back(with_requirement(result_of("size_enabled", {body_finding("仿宋", 1, "己", 7)}), "字号应为四号"));
  // Its first clause is 字号应为四号, the same as the whole requirement before it, so two different
  // source texts have to end in the same shown text.
  results.push_back(with_requirement(result_of("size_enabled", {body_finding("仿宋", 1, "庚", 8)}),
                                     "要求：字号应为四号；行距应为固定值28磅，这一条要求写得很长很长很长很长很长"));
  results.push_back(result_of("font_enabled", {}));
  const auto together = rp::iter_structured_presented_rows(results, true);

  std::vector<rp::PresentedRow> alone;
  for (const auto& result : results) {
    // Splits a result into copies with one finding each, so that nothing remembered from a
    // neighbouring finding can affect the row. A result without findings is taken as it is, for
    // its pass row.
    std::vector<CheckResult> single;
    if (result.structured_details.empty()) {
      single.push_back(result);
    } else {
      for (const auto& detail : result.structured_details) {
        single.push_back(result);
        single.back().structured_details = {detail};
      }
    }
    for (const auto& one : single)
      for (auto& pair : rp::iter_structured_presented_rows(std::vector<CheckResult>{one}, true)) {
        // Each separate call starts numbering at 1, so the number is blanked on both sides before
        // the rows are compared.
        pair.row.set("seq", "");
        alone.push_back(pair.row);
      }
  }
  // Paragraphs and rule keys differ throughout, so no row is dropped as a repeat and both sides
  // hold 17. Asserting the sizes first keeps the index into the second list in range.
  ASSERT_EQ(together.size(), alone.size());
  for (std::size_t i = 0; i < together.size(); ++i) {
    rp::PresentedRow row = together[i].row;
    row.set("seq", "");
    EXPECT_EQ(row, alone[i]) << "row " << i << ": " << alone[i].get("subject");
  }
}

TEST(ResultPresenter, AnEmailFindingShowsItsMaskedAddress) {
  // The masked address keeps its domain; "com" after the dot is no technical wording, so the
  // finding shows its text.
  FindingDetail email({.actual = "有",
                       .anchor = SourceAnchor({.kind = "body", .part_name = "word/document.xml", .paragraph_index = 4}),
                       .excerpt = "zs@abc.com",
                       .page = 2,
                       .sensitive_kind = "email"});
  CheckResult result = CheckResult::for_rule({.rule_key = "sensitive_enabled:email",
                                              .category = "敏感信息",
                                              .item = "电子邮箱",
                                              .requirement = "不允许",
                                              .checked_count = 1,
                                              .structured_details = {email}});
  // The vector is a temporary, so the test reads the row texts and leaves the result pointer
  // alone.
  auto rows = rp::iter_structured_presented_rows(std::vector<CheckResult>{result}, true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].row.get("status"), "不符合");
  EXPECT_EQ(rows[0].row.get("page"), "第2页");
  // The mask keeps the first character and puts six asterisks before the @, although just one
  // character was hidden, so the length of the name does not show. With its quotes the text has 17
  // characters and fits the subject limit of 20.
  EXPECT_EQ(rows[0].row.get("subject"), "“z******@abc.com”");
  EXPECT_EQ(rows[0].row.get("subject_full"), "“z******@abc.com”");
  EXPECT_EQ(rows[0].row.get("actual"), "有");
  EXPECT_EQ(rows[0].row.get("requirement"), "不允许");
}

TEST(ResultPresenter, OlderResultsGiveNoStructuredRows) {
  CheckResult older;
  older.status = "不满足";
  older.fail_count = 1;
  older.locations = "第3页 正文中";
  // The presenter also accepts a sequence of pointers, which lets a caller pass selected results
  // without copying them.
  const CheckResult* one[] = {&older};
  // A failure count, a status and a location text are not enough for a row: with neither rule key
  // nor findings the result is passed over, and the list is empty.
  EXPECT_TRUE(rp::iter_structured_presented_rows(one, true).empty());
}

}  // namespace
}  // namespace tessaly
