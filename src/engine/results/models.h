#pragma once
// The record family in which every check reports what it found: CheckResult (one rule check),
// FindingDetail (one finding in it) and SourceAnchor (where in the package the finding lies),
// with the status rule, the duplicate filter for findings and the stored form the check history
// keeps.
//
// How the fields map:
//   text                 -> std::string (UTF-8)
//   integer              -> long long
//   integer or null      -> std::optional<long long> (null = std::nullopt)
//   flag                 -> bool
//   list of texts        -> std::vector<std::string>
//   list of findings     -> std::vector<FindingDetail>
//   list of image maps   -> std::vector<ImageEvidence>
//
// SourceAnchor and FindingDetail are immutable: build them from their Fields aggregate
// (designated initializers, omitted members take their defaults), read them through the accessors,
// and make a changed copy with `replaced`. CheckResult is the one mutable record: plain public
// members in field order.
//
// Stored form (to_dict / from_dict): an ordered JSON object with every field under its own name in
// field order, defaults included, absent integers as null. Reading ignores members it does not
// know, fills missing optional members with their defaults and fails with errors::TypeError when
// the payload is not an object, a required member is missing, or a member that is present does
// not have its field's JSON type: strings for texts, integers (not booleans, not floats) that fit
// in 64 bits for integers, null as well where the field allows it, booleans for flags, arrays of
// the right items for lists. Values are not converted and not range-checked.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/json.h"
#include "engine/reading/image_evidence.h"

namespace tessaly::models {

// Status words, the complete set that status_from_counts gives.
inline constexpr std::string_view STATUS_NOT_CHECKED = "未检查/未识别";
inline constexpr std::string_view STATUS_ALL_PASS = "全部满足";
inline constexpr std::string_view STATUS_NEEDS_REVIEW = "需人工确认";
inline constexpr std::string_view STATUS_ALL_FAIL = "不满足";
inline constexpr std::string_view STATUS_PARTLY_FAIL = "部分不满足";

// Risk levels and suggestions that for_rule sets.
inline constexpr std::string_view RISK_LOW = "低";
inline constexpr std::string_view RISK_MEDIUM = "中";
inline constexpr std::string_view SUGGESTION_FIX = "请按规则处理。";
inline constexpr std::string_view SUGGESTION_REVIEW = "请人工复核。";
inline constexpr std::string_view SUGGESTION_NONE = "无需处理。";

// Page states of a finding (empty: not located yet).
inline constexpr std::string_view PAGE_STATE_RESOLVED = "resolved";
inline constexpr std::string_view PAGE_STATE_UNRESOLVED = "unresolved";
inline constexpr std::string_view PAGE_STATE_KNOWN = "known";

// The internal place of a finding in the package ("body", "table", "textbox", "shape", "header",
// "footer", "footnote", "endnote", "comment", "hyperlink", "property", "page", "page_number",
// "document", "global"). Never shown to users as it stands.
class SourceAnchor {
 public:
  struct Fields {
    std::string kind{};                          // required
    std::string part_name{};                     // e.g. "word/document.xml"; empty when none
    std::optional<long long> paragraph_index{};  // 1-based
    std::optional<long long> table_index{};      // 1-based
    std::string xml_path{};                      // libxml2 node path, or "native-group"
    std::string object_id{};                     // drawing id, border key or marker
    bool common = false;                         // ordinary (not first-page/even) header/footer
    std::optional<long long> text_start{};       // 0-based code-point offset
    std::optional<long long> text_end{};         // one past the last code point
    bool operator==(const Fields&) const = default;
  };

  explicit SourceAnchor(Fields fields) : fields_(std::move(fields)) {}

  const std::string& kind() const noexcept { return fields_.kind; }
  const std::string& part_name() const noexcept { return fields_.part_name; }
  const std::optional<long long>& paragraph_index() const noexcept { return fields_.paragraph_index; }
  const std::optional<long long>& table_index() const noexcept { return fields_.table_index; }
  const std::string& xml_path() const noexcept { return fields_.xml_path; }
  const std::string& object_id() const noexcept { return fields_.object_id; }
  bool common() const noexcept { return fields_.common; }
  const std::optional<long long>& text_start() const noexcept { return fields_.text_start; }
  const std::optional<long long>& text_end() const noexcept { return fields_.text_end; }
  const Fields& fields() const noexcept { return fields_; }

  // A copy with the fields that `edit` (called with a Fields&) changes.
  template <class Edit>
  SourceAnchor replaced(Edit&& edit) const {
    Fields copy = fields_;
    std::forward<Edit>(edit)(copy);
    return SourceAnchor(std::move(copy));
  }

  json::Value to_dict() const;
  // Throws TypeError "SourceAnchor payload must be a dictionary." for a non-object payload.
  static SourceAnchor from_dict(const json::Value& payload);

  bool operator==(const SourceAnchor&) const = default;

 private:
  Fields fields_;
};

// One independent finding of a check.
class FindingDetail {
 public:
  struct Fields {
    std::string actual{};             // required: the actual situation in a few words
    SourceAnchor anchor;              // required
    std::string excerpt{};            // the document text concerned, as found
    std::string object_label{};       // short object name shown instead of the excerpt
    std::optional<long long> page{};  // 1-based page in the final layout
    std::string page_state{};         // "", "resolved", "unresolved" or "known"
    std::string sensitive_kind{};     // "phone", "telephone", "email", "url", "sensitive"
    bool is_failure = true;
    bool review_required = false;
    bool operator==(const Fields&) const = default;
  };

  explicit FindingDetail(Fields fields) : fields_(std::move(fields)) {}

  const std::string& actual() const noexcept { return fields_.actual; }
  const SourceAnchor& anchor() const noexcept { return fields_.anchor; }
  const std::string& excerpt() const noexcept { return fields_.excerpt; }
  const std::string& object_label() const noexcept { return fields_.object_label; }
  const std::optional<long long>& page() const noexcept { return fields_.page; }
  const std::string& page_state() const noexcept { return fields_.page_state; }
  const std::string& sensitive_kind() const noexcept { return fields_.sensitive_kind; }
  bool is_failure() const noexcept { return fields_.is_failure; }
  bool review_required() const noexcept { return fields_.review_required; }
  const Fields& fields() const noexcept { return fields_; }

  // A failure breaks the rule and needs no review; a review item needs a person whatever
  // is_failure says; a finding that is neither is a compliant observation.
  bool counts_as_failure() const noexcept { return fields_.is_failure && !fields_.review_required; }
  bool counts_as_review() const noexcept { return fields_.review_required; }

  template <class Edit>
  FindingDetail replaced(Edit&& edit) const {
    Fields copy = fields_;
    std::forward<Edit>(edit)(copy);
    return FindingDetail(std::move(copy));
  }

  json::Value to_dict() const;
  // Throws TypeError "FindingDetail payload must be a dictionary." for a non-object payload, and
  // "SourceAnchor payload must be a dictionary." when `anchor` is missing or not an object.
  static FindingDetail from_dict(const json::Value& payload);

  bool operator==(const FindingDetail&) const = default;

 private:
  Fields fields_;
};

// An image that supports a result: the media part and the part that refers to it, as the
// package scanner finds it.
using ImageEvidence = word_utils::ImageEvidence;

// How the marked copy marks a result's findings: the text of the finding in its paragraph (or
// text box); the runs of a format finding (its node, else the start of its text); the cell or table
// edge of a border finding; the drawing object; or a comment alone (at the first paragraph of the
// finding's page, else of the document).
enum class MarkKind { Paragraph, RunSpan, TableBorder, Drawing, CommentOnly };
// The kind of a rule's findings when the rule names none: the kind its rule key's family takes
// (page totals comment only, table borders, pictures and shapes as drawings, format settings as
// run spans, everything else in its paragraph). Records read back take it the same way.
MarkKind default_mark_kind(std::string_view rule_key);

// The named arguments of CheckResult::for_rule.
struct ForRuleArgs {
  std::string rule_key{};
  std::string category{};
  std::string item{};
  std::string requirement{};
  long long checked_count = 0;
  std::vector<FindingDetail> structured_details{};  // none given: empty
  bool review_required = false;
  std::optional<MarkKind> mark_kind{};  // none given: default_mark_kind(rule_key)
};

// The outcome of one rule check; the one mutable result record.
struct CheckResult {
  std::string category{};
  std::string item{};
  std::string requirement{};
  long long checked_count = 0;
  long long pass_count = 0;
  long long fail_count = 0;
  std::string status{};
  std::string risk_level{};
  std::string locations{};
  std::string suggestion{};
  std::vector<std::string> details{};
  std::vector<ImageEvidence> image_evidence{};
  std::string rule_key{};
  std::vector<FindingDetail> structured_details{};
  bool legacy_result = false;
  MarkKind mark_kind = MarkKind::Paragraph;

  // The only way the engine builds results: counts, status, risk and suggestion follow from the
  // findings (marked for review when args.review_required), which lose their repeats.
  static CheckResult for_rule(ForRuleArgs args);

  // Structured results carry a rule key or findings; the others are older stored records.
  bool is_structured() const noexcept { return !rule_key.empty() || !structured_details.empty(); }

  json::Value to_dict() const;
  // to_dict with "structured_details" an empty list (its findings are written one at a time).
  json::Value to_dict_without_findings() const;
  // Throws TypeError "CheckResult payload must be a dictionary." for a non-object payload and
  // "CheckResult structured_details must be a list." when that member is not an array.
  static CheckResult from_dict(const json::Value& payload);

  bool operator==(const CheckResult&) const = default;
};

// The status word for the checked and failed counts; `unknown` means something needs review.
std::string status_from_counts(long long checked, long long failed, bool unknown = false);

// The findings without repeats (equal in every field), first occurrence kept, order kept.
std::vector<FindingDetail> deduplicate_finding_details(const std::vector<FindingDetail>& details);

}  // namespace tessaly::models
