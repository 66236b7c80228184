#include <gtest/gtest.h>

#include "engine/results/models.h"
#include "engine/results/result_contract.h"

// Records are built with designated initializers; omitted members take their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tessaly {
namespace {

using models::CheckResult;
using models::FindingDetail;
using models::SourceAnchor;
namespace rc = result_contract;

FindingDetail finding(std::string kind, bool common = false, std::optional<long long> page = std::nullopt) {
  return FindingDetail({.actual = "有", .anchor = SourceAnchor({.kind = std::move(kind), .common = common}), .page = page});
}

TEST(ResultContract, MaskingTakesTheFirstRuleThatApplies) {
  struct Case {
    std::string value, kind, expected;
  };
  const Case cases[] = {
      {"13812345678", "", "138****5678"},
      {"联系 13812345678 或 13987654321", "", "联系 138****5678 或 139****4321"},
      {"13８12345678", "", "13８****5678"},  // any decimal digit after the prefix
      {"013812345678", "", "0138****5678"},
      {"abc", "phone", "abc"},
      // A mobile number decides: the address beside it stays as it is.
      {"13812345678 a@b.com", "", "138****5678 a@b.com"},
      // Telephone masking only by kind.
      {"01012345678", "", "01012345678"},
      {"01012345678", "telephone", "0101****678"},
      {"电话 0571-88886666", "telephone", "电话 0571-8888****666"},
      // E-mail: the domain stays readable.
      {"zhang.san@example.com", "", "z******@example.com"},
      {"邮箱：zhang.san@example.com；", "email", "邮箱：z******@example.com；"},
      {"foo", "email", "foo"},
      // Any "@" selects the e-mail rule, which then leaves a web address alone.
      {"a@b www.x.cn", "", "a@b www.x.cn"},
      {"见 https://x.cn/a 与 WWW.Y.COM", "", "见 网址已脱敏 与 网址已脱敏"},
      {"example.com", "url", "example.com"},
      {"example.com", "", "example.com"},
      {"某某公司", "sensitive", "某某公司"},
      {"  abc\u3000", "", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(rc::mask_excerpt(c.value, c.kind), c.expected) << c.value << " / " << c.kind;
}

TEST(ResultContract, FormattedExcerptIsCutInsideItsQuotes) {
  struct Case {
    std::string value;
    long long limit;
    std::string expected;
  };
  const std::string a21(21, 'a');
  const Case cases[] = {
      {"", 25, "—"},
      {" \n ", 25, "—"},
      {"a \n b", 25, "“a b”"},
      {std::string(23, 'x'), 25, "“" + std::string(23, 'x') + "”"},
      {std::string(24, 'x'), 25, "“" + std::string(22, 'x') + "…”"},
      {std::string(30, 'x'), 25, "“" + std::string(22, 'x') + "…”"},
      {"一二三四五六七八九十一二三四五六七八九十一二三四", 25, "“一二三四五六七八九十一二三四五六七八九十一二…”"},
      // Trailing white space before the cut is dropped.
      {a21 + " bbbbb", 25, "“" + a21 + "…”"},
      {"abcdef", 6, "“abc…”"},
      {"ab", 3, "“…”"},
      {"ab", 1, "“…”"},
      {"13812345678", 25, "“138****5678”"},
  };
  for (const auto& c : cases) EXPECT_EQ(rc::format_excerpt(c.value, "", c.limit), c.expected) << c.value;
  EXPECT_EQ(rc::format_excerpt("01012345678", "telephone"), "“0101****678”");
}

TEST(ResultContract, DisplayLocationRules) {
  struct Case {
    std::string kind;
    bool common;
    std::optional<long long> page;
    std::string expected;
  };
  const Case cases[] = {
      {"property", false, 3, "文档属性"},
      {"header", true, 2, "页眉"},
      {"footer", true, std::nullopt, "页脚"},
      {"page_number", true, 4, "页码"},
      {"header", false, 2, "第2页"},
      {"header", false, std::nullopt, "检查未完成"},
      {"footer", false, 0, "检查未完成"},
      {"page_number", false, std::nullopt, "检查未完成"},
      {"footnote", false, 7, "脚注"},
      {"endnote", true, std::nullopt, "尾注"},
      {"body", false, 12, "第12页"},
      {"body", false, 0, "检查未完成"},
      {"table", false, std::nullopt, "检查未完成"},
      {"hyperlink", false, std::nullopt, "检查未完成"},
      {"comment", false, std::nullopt, "检查未完成"},
      {"textbox", false, std::nullopt, "检查未完成"},
      {"shape", false, std::nullopt, "检查未完成"},
      {"document", false, 5, "第5页"},
      {"document", false, std::nullopt, "—"},
      {"global", false, std::nullopt, "—"},
      {"page", false, std::nullopt, "—"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rc::display_location(finding(c.kind, c.common, c.page)), c.expected) << c.kind << " " << c.common;
}

TEST(ResultContract, SubjectIsTheLabelElseTheMaskedExcerpt) {
  auto detail = [](std::string excerpt, std::string label, std::string kind) {
    return FindingDetail({.actual = "有",
                          .anchor = SourceAnchor({.kind = "body"}),
                          .excerpt = std::move(excerpt),
                          .object_label = std::move(label),
                          .sensitive_kind = std::move(kind)});
  };
  EXPECT_EQ(rc::display_subject(detail("13812345678", "图片3", "phone")), "图片3");
  EXPECT_EQ(rc::display_subject(detail("13812345678", "", "phone")), "“138****5678”");
  EXPECT_EQ(rc::display_subject(detail("01012345678", "", "telephone")), "“0101****678”");
  // The kind given by the caller replaces the finding's own.
  EXPECT_EQ(rc::display_subject(detail("01012345678", "", ""), "telephone"), "“0101****678”");
  EXPECT_EQ(rc::display_subject(detail("01012345678", "", "telephone"), ""), "“01012345678”");
  EXPECT_EQ(rc::display_subject(detail("", "", "")), "—");
}

TEST(ResultContract, PresentedStatusTable) {
  struct Case {
    std::string rule_key, status;
    long long fail_count;
    int finding;  // 0 none, 1 failure, 2 review, 3 compliant, 4 review without failure flag
    std::string expected;
  };
  const Case cases[] = {
      {"a", "全部满足", 0, 2, "需人工复核"},
      {"a", "不满足", 3, 4, "需人工复核"},
      {"a", "不满足", 3, 3, "符合"},
      {"native_group_alignment_enabled", "需人工确认", 0, 1, "不符合"},
      {"native_group_alignment_enabled:x", "需人工确认", 0, 1, "需人工复核"},
      {"a", "需人工确认", 0, 1, "需人工复核"},
      {"a", "需确认范围", 2, 1, "需人工复核"},
      {"a", "未检查/未识别", 0, 1, "需人工复核"},
      {"a", "需人工复核", 1, 1, "需人工复核"},
      {"a", "部分不满足", 1, 1, "不符合"},
      {"a", "不满足", 0, 1, "符合"},
      {"a", "全部满足", 0, 0, "符合"},
      {"a", "不满足", 2, 0, "不符合"},
      {"a", "未检查/未识别", 0, 0, "需人工复核"},
  };
  for (const auto& c : cases) {
    CheckResult result;
    result.rule_key = c.rule_key;
    result.status = c.status;
    result.fail_count = c.fail_count;
    std::optional<FindingDetail> detail;
    if (c.finding != 0)
      detail = FindingDetail({.actual = "有",
                              .anchor = SourceAnchor({.kind = "body"}),
                              .is_failure = c.finding == 1 || c.finding == 2,
                              .review_required = c.finding == 2 || c.finding == 4});
    EXPECT_EQ(rc::display_result_status(result, detail ? &*detail : nullptr), c.expected)
        << c.rule_key << " " << c.status << " " << c.finding;
  }
}

TEST(ResultContract, ItemLabelJoinsCategoryAndItem) {
  const std::array<std::array<std::string, 3>, 5> cases = {{
      {" 正文格式 ", "正文字体\u3000", "正文格式·正文字体"},
      {"页面设置", "", "页面设置"},
      {"  ", "总页数", "总页数"},
      {"", "", ""},
      {"敏感信息", "手机号", "敏感信息·手机号"},
  }};
  for (const auto& c : cases) {
    CheckResult result;
    result.category = c[0];
    result.item = c[1];
    EXPECT_EQ(rc::display_item(result), c[2]);
  }
}

}  // namespace
}  // namespace tessaly
