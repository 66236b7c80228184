#include "engine/results/result_contract.h"

#include <algorithm>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/results/models.h"

namespace tessaly::result_contract {

namespace {

constexpr std::string_view NATIVE_GROUP_RULE = "native_group_alignment_enabled";

const regex::Regex& mobile_pattern() {
  static const regex::Regex r("1[3-9]\\d{9}");
  return r;
}
const regex::Regex& telephone_pattern() {
  static const regex::Regex r("(\\d{2,4})\\d+(\\d{3,4})");
  return r;
}
const regex::Regex& any_at_pattern() {
  static const regex::Regex r("[^@\\s]+@[^@\\s]+");
  return r;
}
const regex::Regex& email_pattern() {
  static const regex::Regex r("([A-Za-z0-9._%+-]+)@([A-Za-z0-9.-]+\\.[A-Za-z]{2,})");
  return r;
}
const regex::Regex& url_start_pattern() {
  static const regex::Regex r("(?:https?://|www\\.)", regex::IGNORECASE);
  return r;
}
const regex::Regex& url_pattern() {
  static const regex::Regex r("(?:https?://|www\\.)\\S+", regex::IGNORECASE);
  return r;
}

bool is_location_kind(std::string_view kind) {
  return std::find(USER_LOCATION_KINDS.begin(), USER_LOCATION_KINDS.end(), kind) != USER_LOCATION_KINDS.end();
}

}  // namespace

std::string mask_excerpt(std::string_view value, std::string_view kind) {
  std::string text = text::strip(value);
  if (kind == "phone" || mobile_pattern().contains_match(text)) {
    return mobile_pattern().sub(
        [](const regex::Match& m) {
          std::string number = m.group();
          return text::left(number, 3) + "****" + text::right(number, 4);
        },
        text);
  }
  if (kind == "telephone") return telephone_pattern().sub("\\1****\\2", text);
  if (kind == "email" || any_at_pattern().contains_match(text)) {
    return email_pattern().sub(
        [](const regex::Match& m) { return text::left(m.group(1), 1) + "******@" + m.group(2); }, text);
  }
  if (kind == "url" || url_start_pattern().contains_match(text)) return url_pattern().sub("网址已脱敏", text);
  return text;
}

std::string format_excerpt(std::string_view value, std::string_view kind, long long limit) {
  std::string text = text::collapse_whitespace(mask_excerpt(value, kind));
  if (text.empty()) return "—";
  const long long inner = std::max<long long>(limit - 2, 1);
  if (static_cast<long long>(text::length(text)) > inner)
    text = text::rstrip(text::left(text, static_cast<std::size_t>(inner - 1))) + "…";
  return "“" + text + "”";
}

std::string display_location(const models::FindingDetail& detail) {
  const std::string& kind = detail.anchor().kind();
  const bool common = detail.anchor().common();
  if (kind == "property") return "文档属性";
  if (common) {
    if (kind == "header") return "页眉";
    if (kind == "footer") return "页脚";
    if (kind == "page_number") return "页码";
  }
  if (kind == "footnote") return "脚注";
  if (kind == "endnote") return "尾注";
  if (detail.page().has_value() && *detail.page() != 0) return "第" + std::to_string(*detail.page()) + "页";
  if (is_location_kind(kind) || kind == "header" || kind == "footer" || kind == "page_number")
    return std::string(PRESENTED_INCOMPLETE);
  return "—";
}

std::string display_subject(const models::FindingDetail& detail, std::optional<std::string_view> sensitive_kind) {
  if (!detail.object_label().empty()) return detail.object_label();
  return format_excerpt(detail.excerpt(), sensitive_kind ? *sensitive_kind : std::string_view(detail.sensitive_kind()));
}

std::string display_result_status(const models::CheckResult& result, const models::FindingDetail* detail) {
  if (detail != nullptr) {
    if (detail->review_required()) return std::string(PRESENTED_REVIEW);
    if (!detail->is_failure()) return std::string(PRESENTED_PASS);
    if (result.rule_key == NATIVE_GROUP_RULE) return std::string(PRESENTED_FAIL);
  }
  const std::string& status = result.status;
  if (status == "需人工确认" || status == "需确认范围" || status == "未检查/未识别" || status == "需人工复核")
    return std::string(PRESENTED_REVIEW);
  return std::string(result.fail_count == 0 ? PRESENTED_PASS : PRESENTED_FAIL);
}

std::string display_item(const models::CheckResult& result) {
  std::string category = text::strip(result.category);
  std::string item = text::strip(result.item);
  if (!category.empty() && !item.empty()) return category + "·" + item;
  return category.empty() ? item : category;
}

}  // namespace tessaly::result_contract
