#pragma once
// Presented rows: the cleaned text mappings from which result rows and the XLSX report are built.
//
// The structured path turns each failing or review finding of a structured result (or a pass row
// for a structured result without such findings) into one presented row, cleaned, cut to fixed
// lengths, checked against technical wording and de-duplicated. The cleaning and checking steps
// below are shared with the presentation of older stored results (`iter_presented_rows`).
//
// A row that reports a problem (any status but "符合") is never dropped for its wording: when its
// requirement, actual or subject fails validation, each failing value is shown as
// "检查未完成，请人工复核" and the row keeps its status and page, so that a finding whose text
// merely looks technical (an e-mail address ending in ".com", the word "header") still reaches
// the user. Pass rows that fail validation, and rows that repeat an earlier row, are dropped.
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::models {
class FindingDetail;
struct CheckResult;
}  // namespace tessaly::models

namespace tessaly::result_presenter {

// Row limits, in code points.
inline constexpr std::size_t MAX_REQUIREMENT_LEN = 28;
inline constexpr std::size_t MAX_ACTUAL_LEN = 24;
inline constexpr std::size_t MAX_SUBJECT_LEN = 20;

// The stable texts that replace any mention of a failed page lookup or of an internal reading
// failure.
inline constexpr std::string_view PAGE_LOCATION_FAILURE_STABLE_TEXT = "页码无法获取，请人工复核";
inline constexpr std::string_view INTERNAL_FAILURE_STABLE_TEXT = "检查未完成，请人工复核";

// A presented row: text keys to text values, in the order they were first set. The structured
// path writes seq, item, requirement, actual, page, location, quantity, subject, subject_full,
// status; rows of older results may lack some keys, and a missing key differs from an empty one.
class PresentedRow {
 public:
  using Entry = std::pair<std::string, std::string>;

  PresentedRow() = default;
  PresentedRow(std::initializer_list<Entry> entries);

  // The value under `key`, or nullptr when the key is missing.
  const std::string* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value under `key`, or `fallback` when the key is missing.
  std::string get(std::string_view key, std::string_view fallback = "") const;
  // Replaces the value in place, or appends the key at the end.
  void set(std::string_view key, std::string value);

  const std::vector<Entry>& entries() const noexcept { return entries_; }
  bool operator==(const PresentedRow&) const = default;

 private:
  std::vector<Entry> entries_;
};

// A presented row with the result it was presented from (the object itself, not a copy).
struct PresentedPair {
  const models::CheckResult* result = nullptr;
  PresentedRow row;
};

// The requirement with white space collapsed and a leading "要求：" removed.
std::string clean_requirement(std::string_view text);
// The requirement without the field name and wording that the check item already says
// ("字体应为宋体" under "正文字体" reads "宋体"); the collapsed requirement, or "—", when nothing
// is left.
std::string concise_requirement(std::string_view item, std::string_view requirement);
// White space collapsed and cut to `limit` code points, the last of them "…" when cut.
std::string short_excerpt(std::string_view text, long long limit = 20);

// The stable failure text for a value that mentions a failed page lookup or an internal reading
// failure (any "xml", in any case, counts as the latter), else nothing.
std::optional<std::string> stable_failure_text(std::string_view value);
// A value cleaned for output: white space collapsed ("无" when empty), failure mentions replaced
// by their stable text, OpenXML tags and names, part names and field codes removed or reworded,
// separators trimmed, cut to `limit` (20 when not given).
std::string sanitize_report_text(std::string_view text, std::optional<long long> limit = std::nullopt);
// True when the text holds technical wording that must never be shown.
bool contains_forbidden_output(std::string_view text);

// Requirement, actual and subject are present, within their limits and free of technical
// wording, and the requirement holds no full-width "；" or "，".
bool validate_presented_row(const PresentedRow& row);
// Cleans requirement, actual and subject of a copy of the row, shows a failing finding without an
// actual text as incomplete, and validates it. No row for a pass row that fails validation.
std::optional<PresentedRow> finalize_presented_row(const PresentedRow& row);
// As finalize_presented_row, with the requirement first cut to its first clause and the page,
// location and full subject cleaned as well.
std::optional<PresentedRow> finalize_structured_row(const PresentedRow& row);

// What tells two findings of results apart for de-duplication: rule key, actual, the anchor's
// nine fields, excerpt, object label, kind of sensitive information and the two flags (absent
// numbers as "", flags as "1"/"0"). Page and page state are not part of it.
std::array<std::string, 16> structured_detail_identity(const models::CheckResult& result,
                                                      const models::FindingDetail& detail);

// One presented row per failing or review finding of each structured result (only the first per
// result without expansion), or one pass row for a structured result without such findings;
// numbered from 1 in order, repeats dropped. Results that are not structured are skipped.
std::vector<PresentedPair> iter_structured_presented_rows(std::span<const models::CheckResult* const> results,
                                                          bool expand_details = false);
std::vector<PresentedPair> iter_structured_presented_rows(const std::vector<models::CheckResult>& results,
                                                          bool expand_details = false);

// The same one row at a time: present() hands `take` each row of the result, in the order and
// with the numbering iter_structured_presented_rows gives the results given to present() in turn
// (repeats are dropped across the calls), so that a caller can use each row and let it go before
// the next is made. A result must stay alive and unchanged while the presenter lives.
class StructuredRowPresenter {
 public:
  explicit StructuredRowPresenter(bool expand_details = false);
  ~StructuredRowPresenter();
  StructuredRowPresenter(const StructuredRowPresenter&) = delete;
  StructuredRowPresenter& operator=(const StructuredRowPresenter&) = delete;

  // No rows for a null or non-structured result.
  void present(const models::CheckResult* result, const std::function<void(PresentedRow&&)>& take);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Presented rows of older stored results (no rule key, no findings), read from their location and
// detail texts.
std::vector<PresentedPair> iter_presented_rows(std::span<const models::CheckResult* const> results,
                                               bool only_risks = false, bool expand_details = false);

}  // namespace tessaly::result_presenter
