#pragma once
// The reader of results stored by earlier versions of the program (the history keeps them): no
// check of this version writes such a result, so nothing here is dead code while old records
// can be reopened. Its output policies are in result_presenter_policies.cpp.
//
// Presentation of older stored results: results that carry neither a rule key nor findings, whose
// findings are written as location and detail texts with labelled fields. They become presented
// rows of the same form as the structured path (engine/result_presenter.h), worded through the
// output policies: a table keyed by category and item that says how each kind of older check shows
// its requirement and its actual text. A result whose key is not in the table gives no row.
//
// Nothing here raises for odd text: every parser falls through to its last rule.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::models {
struct CheckResult;
}  // namespace tessaly::models

namespace tessaly::result_presenter {

// Page values of older rows.
inline constexpr std::string_view PAGE_NOT_LOCATED = "未定位";
inline constexpr std::string_view PAGE_NOT_APPLICABLE = "-";
inline constexpr std::string_view PAGE_HEADER_FOOTER = "-";
// A fragment of what page location writes where no page could be found.
inline constexpr std::string_view PAGE_LOCATION_FAILURE_TEXT = "页码定位失败";
// What a location held while its page lookup was under way.
inline constexpr std::string_view PAGE_LOCATION_PENDING_TEXT = "正在定位页码";

// The columns of an older row; all but "seq" make its key for de-duplication.
inline constexpr std::array<std::string_view, 7> RESULT_COLUMNS = {"seq",    "item", "requirement", "actual",
                                                                   "status", "page", "subject"};

// Labels of document properties as older results name them ("作者=…").
inline constexpr std::array<std::string_view, 11> PROPERTY_LABELS = {
    "作者", "最后修改人", "标题", "主题", "关键词", "类别", "备注", "公司", "单位", "模板", "自定义属性"};

// ---------------------------------------------------------------------------------------------
// Output policies
// ---------------------------------------------------------------------------------------------

// How the requirement of a row is worded: a fixed text, or one of the rules.
enum class RequirementRule {
  Fixed,             // the policy's text
  Legacy,            // from the result's (or the detail's) requirement and the actual text
  BodySerial,        // body serial numbers: forbidden, or the allowed forms
  NumberContinuity,  // numbering continuity: complete, not repeated, or continuous
};

// How the actual text of a row is worded; `text` of the policy is the fixed text or the default.
enum class ActualRule {
  Fixed,             // the text ("无" stays "无")
  Measured,          // a short measured value is kept, anything else becomes the default
  Contact,           // the worded text as it is
  HeaderFooter,      // a picture mention is kept, else the default
  DocProperty,       // "检测到{label}：{value}" for a property statement
  NumberContinuity,  // repeated, broken or incomplete numbering
};

struct PolicyRequirement {
  RequirementRule rule;
  std::string_view text;  // Fixed only
};
struct PolicyActual {
  ActualRule rule;
  std::string_view text;  // fixed text or default; empty for the rules that need none
};
struct OutputPolicy {
  PolicyRequirement requirement;
  PolicyActual actual;
};
struct OutputPolicyEntry {
  std::string_view key;  // "{category}|{item}"
  OutputPolicy policy;
};

// Every kind of check that older versions stored, by key. Keys are unique.
extern const std::array<OutputPolicyEntry, 87> OUTPUT_POLICIES;

// "{category}|{item}", where an item that is wholly a level digit 1-6 followed by "级标题格式",
// "级标题编号" or "级标题大纲级别" is keyed with "N" in place of the digit.
std::string output_policy_key(const models::CheckResult& result);
// The policy of the result's key, or nullptr.
const OutputPolicy* resolve_output_policy(const models::CheckResult& result);

// The actual text of a row: a stable failure text when the source or the current text mentions a
// failure, else the policy's wording of the current text, cleaned and cut to 24 code points.
// Empty when the result has no policy.
std::string apply_output_policy_actual(const models::CheckResult& result, std::string_view source,
                                       std::string_view current);
// The requirement of a row from the detail's requirement (the result's own when empty) and the
// row's actual text, cleaned and cut to 20 code points. Empty when the result has no policy.
std::string user_requirement(const models::CheckResult& result, std::string_view parsed_requirement,
                             std::string_view actual);
// The problem text of an older finding worded for its item.
std::string user_actual(const models::CheckResult& result, std::string_view problem);
// A problem text reduced to a short statement of what was found ("无" when nothing is left).
std::string clean_error_detail(std::string_view text);
// The measured part of a problem text ("行距为18磅", "字体未设置", "字号混用：…"), else empty.
std::string simplify_measured_actual(std::string_view text);
// A requirement for a detail that gives none, from the item and the actual text; else empty.
std::string focused_requirement(const models::CheckResult& result, std::string_view actual);
// The expected value of a requirement after the field name ("字体应为宋体，字号…" → "宋体").
std::string strip_requirement_field(std::string_view requirement, std::string_view field);
// The leading number of a heading or serial ("1.2.", "（三）", "A."), else a short excerpt of 12.
std::string extract_number_prefix(std::string_view text);

// A property statement: "[检测到[文档存在]]{label}{=|:|：}{value}" or "检测到[文档存在]{label}".
struct PropertyStatement {
  std::string label;
  std::string value;
  bool has_value = false;
  bool operator==(const PropertyStatement&) const = default;
};
std::optional<PropertyStatement> property_label_detail(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Parsing older results
// ---------------------------------------------------------------------------------------------

// One detail text taken apart.
struct ParsedDetail {
  std::string location;
  std::string error_detail;   // the cleaned problem
  std::string excerpt;        // short: at most 20 code points, 18 when it is to be quoted
  std::string excerpt_full;   // empty only for the detail "无"
  std::string requirement;
  std::string quote_excerpt;  // "1" when the excerpt came from an excerpt field or the problem
  bool operator==(const ParsedDetail&) const = default;
};

// Results in display order: page setup and headers first, then headings, body, tables and
// objects, anonymity, the rest; stable within each bucket.
std::pair<int, std::size_t> result_sort_key(const models::CheckResult& result, std::size_t index);
std::vector<const models::CheckResult*> ordered_results(std::span<const models::CheckResult* const> results);

bool is_risk_result(const models::CheckResult& result);
bool is_pass_result(const models::CheckResult& result);

// The detail texts of a result: its details, else the pieces of its location text.
std::vector<std::string> detail_rows(const models::CheckResult& result);
// A location text cut into its locations at "；" and line breaks; a part that begins no location
// stays with the piece before it.
std::vector<std::string> split_location_text(std::string_view text);
// True for a piece that names nothing a user can find (a number, a part name, a style name).
bool is_internal_location(std::string_view text);

ParsedDetail split_detail(std::string_view detail);
// A location text that also holds the problem, taken apart: (location, problem).
std::pair<std::string, std::string> split_location_and_problem(std::string_view text);
// (page, location) of a parsed location: "第N页", "-", "未定位" or "正在定位页码".
std::pair<std::string, std::string> split_page_and_location(std::string_view location);

std::string user_status(const models::CheckResult& result, std::string_view page, std::string_view actual,
                        std::string_view location);
std::string user_subject(const models::CheckResult& result, std::string_view source, std::string_view actual,
                         bool quote);
// A subject without field codes, part names and bare numbers.
std::string sanitize_subject(std::string_view text);
// A short excerpt of the text that keeps the needle in view, with "…" where it was cut.
std::string short_excerpt_around(std::string_view text, std::string_view needle, long long limit = 20);

}  // namespace tessaly::result_presenter
