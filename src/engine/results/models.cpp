/*
 * Builds, counts and stores the outcome of a document check. for_rule takes a rule's findings,
 * drops repeats, and derives counts, status, risk level and suggestion from what is left. to_dict
 * and from_dict carry anchors, findings and results to JSON objects and back, nesting an anchor in
 * its finding and the findings in their result. Reading goes through MemberReader, which throws
 * errors::TypeError for a missing required member or a wrong JSON type. from_dict takes counts and
 * status as stored and neither recomputes them nor removes repeats.
 */
#include "engine/results/models.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_set>

#include "engine/base/errors.h"

namespace tessaly::models {

namespace {

using json::Value;

// Writes an absent value as JSON null, so that absent stays distinct from 0 when
// MemberReader::optional_integer reads it back.
Value optional_integer(const std::optional<long long>& value) { return value ? Value(*value) : Value(nullptr); }

// Reads the members of one stored record. Unknown members are never looked at; a member that is
// present must have its field's JSON type.
class MemberReader {
 public:
  // Keeps a reference to the payload and the bare record pointer, not copies, so both must outlive
  // the reader. Callers check first that the payload is an object, which gives a clearer error
  // than a missing field.
  MemberReader(const char* record, const Value& payload) : record_(record), payload_(payload) {}

  // Returns null for an absent member; a member holding JSON null gives a non-null pointer. Only
  // optional_integer treats the two alike, so a null text, flag or list is a type error.
  const Value* find(const char* key) const {
    auto it = payload_.find(key);
    return it == payload_.end() ? nullptr : &*it;
  }

  const Value& require(const char* key) const {
    const Value* value = find(key);
    if (!value) {
      throw errors::TypeError(std::string(record_) + " payload is missing the required field '" + key + "'.");
    }
    return *value;
  }

  // Never returns, which lets integer() end in this call without a return value.
  [[noreturn]] void wrong_type(const char* key, const char* expected) const {
    throw errors::TypeError(std::string(record_) + " field " + key + " must be " + expected + ".");
  }

  std::string text(const Value& value, const char* key) const {
    if (!value.is_string()) wrong_type(key, "a string");
    return value.get<std::string>();
  }
  std::string text(const char* key, std::string fallback = {}) const {
    const Value* value = find(key);
    return value ? text(*value, key) : fallback;
  }
  std::string required_text(const char* key) const { return text(require(key), key); }

  // Accepts whole numbers that fit long long. The JSON library keeps signed and unsigned integers
  // apart, so the unsigned ones are range-checked before the cast: 9223372036854775807 passes,
  // 9223372036854775808 is a type error. A number stored as floating point, such as 3.0, is
  // refused too.
  long long integer(const Value& value, const char* key, const char* expected = "an integer") const {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
      const auto raw = value.get<std::uint64_t>();
      if (raw <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
        return static_cast<long long>(raw);
      }
    }
    wrong_type(key, expected);
  }
  long long required_integer(const char* key) const { return integer(require(key), key); }

  std::optional<long long> optional_integer(const char* key) const {
    const Value* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    return integer(*value, key, "an integer or null");
  }

  bool flag(const char* key, bool fallback) const {
    const Value* value = find(key);
    if (!value) return fallback;
    if (!value->is_boolean()) wrong_type(key, "a boolean");
    return value->get<bool>();
  }

  // A null result means the member is absent, and callers then leave their list empty; a present
  // member that is not a list throws.
  const Value* array(const char* key) const {
    const Value* value = find(key);
    if (value && !value->is_array()) wrong_type(key, "a list");
    return value;
  }

 private:
  const char* record_;
  const Value& payload_;
};

// Mixes the shifted seed into each step, so the order of calls counts: start 3 with end 5
// generally hashes differently from start 5 with end 3.
void hash_combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// An absent value gets a fixed hash of its own instead of that of 0. A chance collision does no
// harm, since FindingEqual has the last word.
std::size_t hash_optional(const std::optional<long long>& value) {
  return value ? std::hash<long long>{}(*value) : 0x51ed270b27a3e4c1ULL;
}

// Hash over all seventeen values that decide whether two findings repeat each other.
struct FindingHash {
  // Hashes the pointed-to finding, not the pointer, so that separate but equal objects meet in the
  // same bucket. Equal findings must hash equally: a field that operator== ignores must not be
  // mixed in here, or repeats would slip through.
  std::size_t operator()(const FindingDetail* detail) const {
    const auto& f = detail->fields();
    const auto& a = f.anchor.fields();
    std::hash<std::string> text;
    std::size_t seed = text(f.actual);
    hash_combine(seed, text(a.kind));
    hash_combine(seed, text(a.part_name));
    hash_combine(seed, hash_optional(a.paragraph_index));
    hash_combine(seed, hash_optional(a.table_index));
    hash_combine(seed, text(a.xml_path));
    hash_combine(seed, text(a.object_id));
    hash_combine(seed, a.common ? 1 : 2);
    hash_combine(seed, hash_optional(a.text_start));
    hash_combine(seed, hash_optional(a.text_end));
    hash_combine(seed, text(f.excerpt));
    hash_combine(seed, text(f.object_label));
    hash_combine(seed, hash_optional(f.page));
    hash_combine(seed, text(f.page_state));
    hash_combine(seed, text(f.sensitive_kind));
    hash_combine(seed, f.is_failure ? 3 : 4);
    hash_combine(seed, f.review_required ? 5 : 6);
    return seed;
  }
};

struct FindingEqual {
  bool operator()(const FindingDetail* a, const FindingDetail* b) const { return *a == *b; }
};

}  // namespace

// The order of the tests matters. Zero checked wins over everything, even unknown, and unknown
// counts only when nothing failed. With 5 checked, 0 failed gives all-pass, or needs-review if
// unknown; 5 failed gives all-fail; 2 failed gives partly-fail whatever unknown says.
std::string status_from_counts(long long checked, long long failed, bool unknown) {
  if (checked == 0) return std::string(STATUS_NOT_CHECKED);
  if (failed == 0) return std::string(unknown ? STATUS_NEEDS_REVIEW : STATUS_ALL_PASS);
  if (failed == checked) return std::string(STATUS_ALL_FAIL);
  return std::string(STATUS_PARTLY_FAIL);
}

// Keeps the first of each group of equal findings, in input order. The set holds pointers into the
// input list, which is not changed during the loop, so they stay valid while kept grows.
std::vector<FindingDetail> deduplicate_finding_details(const std::vector<FindingDetail>& details) {
  std::vector<FindingDetail> kept;
  kept.reserve(details.size());
  std::unordered_set<const FindingDetail*, FindingHash, FindingEqual> seen;
  seen.reserve(details.size());
  for (const auto& detail : details) {
    if (seen.insert(&detail).second) kept.push_back(detail);
  }
  return kept;
}

// ---- SourceAnchor ----

Value SourceAnchor::to_dict() const {
  Value out = Value::object();
  out["kind"] = fields_.kind;
  out["part_name"] = fields_.part_name;
  out["paragraph_index"] = optional_integer(fields_.paragraph_index);
  out["table_index"] = optional_integer(fields_.table_index);
  out["xml_path"] = fields_.xml_path;
  out["object_id"] = fields_.object_id;
  out["common"] = fields_.common;
  out["text_start"] = optional_integer(fields_.text_start);
  out["text_end"] = optional_integer(fields_.text_end);
  return out;
}

// Only kind is required. Other absent texts become empty, absent integers stay unset and common
// becomes false, so a short record still loads.
SourceAnchor SourceAnchor::from_dict(const Value& payload) {
  if (!payload.is_object()) throw errors::TypeError("SourceAnchor payload must be a dictionary.");
  const MemberReader read("SourceAnchor", payload);
  Fields f;
  f.kind = read.required_text("kind");
  f.part_name = read.text("part_name");
  f.paragraph_index = read.optional_integer("paragraph_index");
  f.table_index = read.optional_integer("table_index");
  f.xml_path = read.text("xml_path");
  f.object_id = read.text("object_id");
  f.common = read.flag("common", false);
  f.text_start = read.optional_integer("text_start");
  f.text_end = read.optional_integer("text_end");
  return SourceAnchor(std::move(f));
}

// ---- FindingDetail ----

Value FindingDetail::to_dict() const {
  Value out = Value::object();
  out["actual"] = fields_.actual;
  out["anchor"] = fields_.anchor.to_dict();
  out["excerpt"] = fields_.excerpt;
  out["object_label"] = fields_.object_label;
  out["page"] = optional_integer(fields_.page);
  out["page_state"] = fields_.page_state;
  out["sensitive_kind"] = fields_.sensitive_kind;
  out["is_failure"] = fields_.is_failure;
  out["review_required"] = fields_.review_required;
  return out;
}

// Besides the anchor, only actual is required. A record without is_failure is read as a failure,
// and one without review_required as needing no review.
FindingDetail FindingDetail::from_dict(const Value& payload) {
  if (!payload.is_object()) throw errors::TypeError("FindingDetail payload must be a dictionary.");
  const MemberReader read("FindingDetail", payload);
  // The anchor is rebuilt first: a missing anchor reads as a non-object anchor payload.
  const Value* anchor = read.find("anchor");
  SourceAnchor rebuilt = SourceAnchor::from_dict(anchor ? *anchor : Value(nullptr));
  return FindingDetail(Fields{
      .actual = read.required_text("actual"),
      .anchor = std::move(rebuilt),
      .excerpt = read.text("excerpt"),
      .object_label = read.text("object_label"),
      .page = read.optional_integer("page"),
      .page_state = read.text("page_state"),
      .sensitive_kind = read.text("sensitive_kind"),
      .is_failure = read.flag("is_failure", true),
      .review_required = read.flag("review_required", false),
  });
}

// ---- CheckResult ----

namespace {

// Serves both directions, writing and reading. Each MarkKind needs a row here: a kind without one
// would be stored as "paragraph" and come back as Paragraph.
constexpr std::pair<MarkKind, std::string_view> MARK_KIND_NAMES[] = {
    {MarkKind::Paragraph, "paragraph"},      {MarkKind::RunSpan, "run_span"}, {MarkKind::TableBorder, "table_border"},
    {MarkKind::Drawing, "drawing"},          {MarkKind::CommentOnly, "comment_only"}};

std::string_view mark_kind_name(MarkKind kind) {
  for (const auto& [k, name] : MARK_KIND_NAMES)
    if (k == kind) return name;
  return "paragraph";
}

std::optional<MarkKind> mark_kind_named(std::string_view name) {
  for (const auto& [k, n] : MARK_KIND_NAMES)
    if (n == name) return k;
  return std::nullopt;
}

}  // namespace

// Picks the kind from the rule key by the first test that matches, so narrow tests must stay ahead
// of broad ones.
MarkKind default_mark_kind(std::string_view key) {
  static constexpr std::string_view DRAWING_RULES[] = {"forbidden_objects_enabled", "textbox_object_alignment_enabled",
                                                       "textbox_vertical_alignment_enabled"};
  static constexpr std::string_view FORMAT_WORDS[] = {"font",        "size", "line_spacing", "alignment", "first_indent",
                                                      "bold",        "italic", "underline",  "color",     "char_spacing"};
  if (key == "page_count_enabled" || key == "page_line_count_enabled") return MarkKind::CommentOnly;
  // The colon is part of the prefix: "table_border_enabled" alone does not match here and ends as
  // Paragraph.
  if (key.starts_with("table_border_enabled:")) return MarkKind::TableBorder;
  // Must precede the textbox and format-word test: "textbox_object_alignment_enabled" starts with
  // "textbox_" and contains "alignment", so it would otherwise become RunSpan instead of Drawing.
  if (key.starts_with("picture_") || key.starts_with("native_shape_") ||
      std::find(std::begin(DRAWING_RULES), std::end(DRAWING_RULES), key) != std::end(DRAWING_RULES))
    return MarkKind::Drawing;
  // Format words match anywhere in the key, not just as whole parts, so a new key that happens to
  // contain "size" or "color" lands here unless an earlier test takes it.
  if (key.starts_with("textbox_") ||
      std::any_of(std::begin(FORMAT_WORDS), std::end(FORMAT_WORDS),
                  [&](std::string_view word) { return key.find(word) != std::string_view::npos; }))
    return MarkKind::RunSpan;
  return MarkKind::Paragraph;
}

CheckResult CheckResult::for_rule(ForRuleArgs args) {
  std::vector<FindingDetail> findings = std::move(args.structured_details);
  // Marking comes before the removal of repeats: two findings that differ only in review_required
  // become equal here and are then counted once.
  if (args.review_required) {
    for (auto& finding : findings) {
      finding = finding.replaced([](FindingDetail::Fields& f) { f.review_required = true; });
    }
  }
  findings = deduplicate_finding_details(findings);

  long long failed = 0;
  long long reviews = 0;
  for (const auto& finding : findings) {
    // Review is tested first, so a finding that counts as both adds to reviews only. One that
    // counts as neither stays in the list but changes no count.
    if (finding.counts_as_review()) {
      ++reviews;
    } else if (finding.counts_as_failure()) {
      ++failed;
    }
  }
  // Raises the count to cover the findings, so pass_count cannot go negative. With checked_count
  // 2, 3 failures and 1 review, checked is 4 and pass_count 0; with checked_count 10, pass_count
  // is 6. A negative count with no counted findings becomes 0.
  const long long checked = std::max({args.checked_count, failed + reviews, 0LL});
  // A rule that asks for review but has no findings is also unknown, so it is not reported as
  // all-pass.
  const bool unknown = reviews > 0 || (args.review_required && findings.empty());

  CheckResult result;
  result.category = std::move(args.category);
  result.item = std::move(args.item);
  result.requirement = std::move(args.requirement);
  result.checked_count = checked;
  // Reviews are neither passes nor failures, so pass_count plus fail_count falls short of
  // checked_count by the number of reviews.
  result.pass_count = checked - failed - reviews;
  result.fail_count = failed;
  result.status = status_from_counts(checked, failed, unknown);
  // Looks at counted findings only: a rule that asks for review without any findings keeps the low
  // risk level, though its suggestion is to review.
  result.risk_level = std::string(failed == 0 && reviews == 0 ? RISK_LOW : RISK_MEDIUM);
  result.locations = "无";
  if (failed > 0) {
    result.suggestion = std::string(SUGGESTION_FIX);
  } else if (reviews > 0 || args.review_required) {
    result.suggestion = std::string(SUGGESTION_REVIEW);
  } else {
    result.suggestion = std::string(SUGGESTION_NONE);
  }
  // Must run before rule_key is moved out on the next statement, since value_or computes the
  // default from it even when the caller gave a kind.
  result.mark_kind = args.mark_kind.value_or(default_mark_kind(args.rule_key));
  result.rule_key = std::move(args.rule_key);
  result.structured_details = std::move(findings);
  return result;
}

// Fills the empty list that to_dict_without_findings has already placed under structured_details,
// so both forms have the same members.
Value CheckResult::to_dict() const {
  Value out = to_dict_without_findings();
  Value& findings = out["structured_details"];
  for (const auto& finding : structured_details) findings.push_back(finding.to_dict());
  return out;
}

Value CheckResult::to_dict_without_findings() const {
  Value out = Value::object();
  out["category"] = category;
  out["item"] = item;
  out["requirement"] = requirement;
  out["checked_count"] = checked_count;
  out["pass_count"] = pass_count;
  out["fail_count"] = fail_count;
  out["status"] = status;
  out["risk_level"] = risk_level;
  out["locations"] = locations;
  out["suggestion"] = suggestion;
  Value detail_texts = Value::array();
  for (const auto& text : details) detail_texts.push_back(text);
  out["details"] = std::move(detail_texts);
  Value images = Value::array();
  for (const auto& image : image_evidence) {
    Value entry = Value::object();
    entry["package_part"] = image.package_part;
    entry["source_part"] = image.source_part;
    images.push_back(std::move(entry));
  }
  out["image_evidence"] = std::move(images);
  out["rule_key"] = rule_key;
  // Left as an empty list, not omitted: from_dict reads it as a result without findings, and
  // to_dict appends to it.
  out["structured_details"] = Value::array();
  out["legacy_result"] = legacy_result;
  // A kind other than its rule key's family default is stored, so that it is read back; records
  // of the default kind keep their form.
  if (mark_kind != default_mark_kind(rule_key)) out["mark_kind"] = std::string(mark_kind_name(mark_kind));
  return out;
}

// Throws on the first member that does not fit, so a result is returned whole or not at all. The
// counts are checked for type only, not against each other or the findings.
CheckResult CheckResult::from_dict(const Value& payload) {
  if (!payload.is_object()) throw errors::TypeError("CheckResult payload must be a dictionary.");
  const MemberReader read("CheckResult", payload);
  CheckResult result;
  // The findings are read before the required members are looked at.
  if (const Value* findings = read.find("structured_details")) {
    if (!findings->is_array()) throw errors::TypeError("CheckResult structured_details must be a list.");
    result.structured_details.reserve(findings->size());
    for (const auto& item : *findings) result.structured_details.push_back(FindingDetail::from_dict(item));
  }
  result.category = read.required_text("category");
  result.item = read.required_text("item");
  result.requirement = read.required_text("requirement");
  result.checked_count = read.required_integer("checked_count");
  result.pass_count = read.required_integer("pass_count");
  result.fail_count = read.required_integer("fail_count");
  result.status = read.required_text("status");
  result.risk_level = read.required_text("risk_level");
  result.locations = read.required_text("locations");
  result.suggestion = read.required_text("suggestion");
  if (const Value* texts = read.array("details")) {
    for (const auto& text : *texts) {
      if (!text.is_string()) read.wrong_type("details", "a list of strings");
      result.details.push_back(text.get<std::string>());
    }
  }
  if (const Value* images = read.array("image_evidence")) {
    for (const auto& image : *images) {
      if (!image.is_object()) read.wrong_type("image_evidence", "a list of dictionaries");
      const MemberReader entry("CheckResult image_evidence", image);
      // Both part names are optional texts; an absent one becomes empty instead of rejecting the
      // record.
      result.image_evidence.push_back({entry.text("package_part"), entry.text("source_part")});
    }
  }
  result.rule_key = read.text("rule_key");
  // Needs rule_key, read just before, for the fallback. An absent or unknown name gives the key's
  // default, matching to_dict_without_findings, which omits the default kind; a name that is not a
  // string still throws.
  result.mark_kind = mark_kind_named(read.text("mark_kind")).value_or(default_mark_kind(result.rule_key));
  result.legacy_result = read.flag("legacy_result", false);
  return result;
}

}  // namespace tessaly::models
