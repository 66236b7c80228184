#include "engine/results/result_presenter.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/results/models.h"
#include "engine/results/result_contract.h"

namespace tessaly::result_presenter {

namespace {

constexpr std::string_view NATIVE_GROUP_RULE = "native_group_alignment_enabled";
constexpr std::string_view NONE_TEXT = "无";
constexpr std::string_view DASH = "—";
constexpr long long LOCATION_LIMIT = 24;

struct PatternSpec {
  std::string_view pattern;
  unsigned flags;
};

// Technical wording that must never reach a user: part and field names, OpenXML tags and names,
// program error words, and template wording that says nothing.
constexpr std::array<PatternSpec, 4> FORBIDDEN_OUTPUT_PATTERNS = {{
    {"\\b(?:xml|header|footer|PAGE|NUMPAGES|docProps|customXml|word/)\\b", regex::IGNORECASE},
    {"<w:[^>]+>|w:[A-Za-z0-9_:-]+", regex::IGNORECASE},
    // "com" after a dot is a domain's last label (a finding's own e-mail or web address), not COM.
    {"(?<!\\.)\\b(?:COM|Traceback|RuntimeError|ValueError|FileNotFoundError)\\b", regex::IGNORECASE},
    {"应符合规则|编号格式异常|编号格式应按规则|按规则设置|异常文字|文体长文字|作者=|最后修改人=|应为应为|检测到问题",
     regex::NONE},
}};

const std::vector<regex::Regex>& forbidden_patterns() {
  static const std::vector<regex::Regex> compiled = [] {
    std::vector<regex::Regex> out;
    for (const auto& spec : FORBIDDEN_OUTPUT_PATTERNS) out.emplace_back(spec.pattern, spec.flags);
    return out;
  }();
  return compiled;
}

const regex::Regex& page_location_failure() {
  static const regex::Regex r("页码定位失败|正在定位页码|page\\s*(?:map|locator).*fail|COM\\s+unavailable",
                              regex::IGNORECASE);
  return r;
}
const regex::Regex& internal_scan_failure() {
  static const regex::Regex r("XML|BadZipFile|Traceback|RuntimeError|ValueError|FileNotFoundError|读取失败|解析失败|无法读取|无法解析",
                              regex::IGNORECASE);
  return r;
}

const regex::Regex& requirement_prefix() {
  static const regex::Regex r("^要求[:：]\\s*");
  return r;
}
const regex::Regex& requirement_wording() {
  static const regex::Regex r("^(?:(?:字体|字号|行距|对齐方式|方式|首行缩进|缩进)(?:应为|为)|应为|应缩进|必须为|要求为|需为)");
  return r;
}

// The shortest leading stretch of a requirement that ends in the field name the check item
// names, before the wording that introduces the expected value.
const std::vector<std::pair<std::string_view, regex::Regex>>& field_lead_patterns() {
  static const std::vector<std::pair<std::string_view, regex::Regex>> patterns = [] {
    std::vector<std::pair<std::string_view, regex::Regex>> out;
    for (std::string_view field : {"字体", "字号", "行距", "对齐方式", "缩进"})
      out.emplace_back(field, regex::Regex("^.*?" + std::string(field) + "(?=应为|必须为|要求为|需为)"));
    return out;
  }();
  return patterns;
}

struct Substitution {
  regex::Regex pattern;
  std::string_view replacement;
};

// Technical tokens removed or reworded when a value is cleaned, in order.
const std::vector<Substitution>& technical_tokens() {
  static const std::vector<Substitution> subs = [] {
    std::vector<Substitution> out;
    out.push_back({regex::Regex("<w:[^>]+>", regex::IGNORECASE), ""});
    out.push_back({regex::Regex("\\bw:[A-Za-z0-9_:-]+\\b", regex::IGNORECASE), ""});
    out.push_back({regex::Regex("\\b(?:PAGE|NUMPAGES|PAGE/NUMPAGES)\\b", regex::IGNORECASE), "页码"});
    out.push_back({regex::Regex("\\b(?:header|footer)\\d*\\.xml\\b", regex::IGNORECASE), ""});
    out.push_back({regex::Regex("\\b(?:xml|docProps|customXml|word/)[^\\s；;，,]*", regex::IGNORECASE), ""});
    return out;
  }();
  return subs;
}

// White space collapsed; a text that is already collapsed (the common case) is copied without
// being split and joined again.
std::string collapse(std::string_view s) {
  bool after_space = true;  // at the start, a space would be leading
  for (std::size_t pos = 0; pos < s.size();) {
    const auto byte = static_cast<unsigned char>(s[pos]);
    bool space;
    if (byte < 0x80) {
      space = byte == ' ' || (byte >= 0x09 && byte <= 0x0d) || (byte >= 0x1c && byte <= 0x1f);
      if (space && (byte != ' ' || after_space)) return text::collapse_whitespace(s);
      ++pos;
    } else {
      space = text::is_space(text::decode_next(s, pos));
      if (space) return text::collapse_whitespace(s);
    }
    after_space = space;
  }
  if (after_space && !s.empty()) return text::collapse_whitespace(s);
  return std::string(s);
}

// Every technical token and the first three forbidden patterns need an ASCII letter; most
// presented values are Chinese text without one, and skip those searches.
bool has_ascii_letter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The text before the first of "；", ";", "，" and ",".
std::string first_clause(std::string_view text) {
  std::size_t cut = text.size();
  for (std::string_view sep : {"；", ";", "，", ","}) cut = std::min(cut, text.find(sep));
  return std::string(text.substr(0, cut));
}

bool within(std::string_view value, std::size_t limit) {
  return !value.empty() && text::length(value) <= limit && !contains_forbidden_output(value);
}

bool requirement_valid(std::string_view value) {
  return within(value, MAX_REQUIREMENT_LEN) && !text::contains(value, "；") && !text::contains(value, "，");
}

// The requirement of a row whose own requirement is empty or cannot be shown.
constexpr std::string_view FALLBACK_REQUIREMENT = "按规则检查";

// The values shown beside the three validated ones (the full excerpt, the page and the
// location) never carry technical wording either: such a value reads "—".
void scrub_shown_fields(PresentedRow& row) {
  for (std::string_view key : {"subject_full", "page", "location"}) {
    const std::string* value = row.find(key);
    if (value != nullptr && contains_forbidden_output(*value)) row.set(key, std::string(DASH));
  }
}

// Length-prefixed fields, so that no two different field lists give the same key.
void append_key_field(std::string& key, std::string_view value) {
  key += std::to_string(value.size());
  key += ':';
  key.append(value);
}

std::string optional_number(const std::optional<long long>& value) {
  return value.has_value() ? std::to_string(*value) : std::string();
}

}  // namespace

PresentedRow::PresentedRow(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const auto& [key, value] : entries) set(key, value);
}

const std::string* PresentedRow::find(std::string_view key) const {
  for (const auto& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

std::string PresentedRow::get(std::string_view key, std::string_view fallback) const {
  const std::string* value = find(key);
  return value != nullptr ? *value : std::string(fallback);
}

void PresentedRow::set(std::string_view key, std::string value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

std::string clean_requirement(std::string_view text) {
  return requirement_prefix().sub("", collapse(text), 1);
}

std::string concise_requirement(std::string_view item, std::string_view requirement) {
  std::string fallback = collapse(requirement);
  if (fallback.empty()) fallback = DASH;
  std::string text = text::strip(clean_requirement(requirement));
  const std::string check_item = collapse(item);

  for (const auto& [field, pattern] : field_lead_patterns()) {
    if (text::contains(check_item, field)) {
      text = pattern.sub("", text, 1);
      break;
    }
  }
  if (!check_item.empty() && text.starts_with(check_item))
    text = text::lstrip(std::string_view(text).substr(check_item.size()), "：:，,；; ");
  for (int pass = 0; pass < 3; ++pass) {
    std::string next = text::strip(requirement_wording().sub("", text, 1));
    if (next == text) break;
    text = std::move(next);
  }
  return text.empty() ? fallback : text;
}

std::string short_excerpt(std::string_view text, long long limit) {
  std::string value = collapse(text);
  if (static_cast<long long>(text::length(value)) <= limit) return value;
  if (limit <= 1) return text::left(value, static_cast<std::size_t>(std::max<long long>(limit, 0)));
  return text::left(value, static_cast<std::size_t>(limit - 1)) + "…";
}

std::optional<std::string> stable_failure_text(std::string_view value) {
  // Without an ASCII letter only the patterns' Chinese alternatives can match, and they are plain
  // words: most values are Chinese text, and skip both searches.
  const bool ascii = has_ascii_letter(value);
  auto holds_any = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text::contains(value, word); });
  };
  if (ascii ? page_location_failure().contains_match(value) : holds_any({"页码定位失败", "正在定位页码"}))
    return std::string(PAGE_LOCATION_FAILURE_STABLE_TEXT);
  if (ascii ? internal_scan_failure().contains_match(value) : holds_any({"读取失败", "解析失败", "无法读取", "无法解析"}))
    return std::string(INTERNAL_FAILURE_STABLE_TEXT);
  return std::nullopt;
}

std::string sanitize_report_text(std::string_view text, std::optional<long long> limit) {
  std::string value = collapse(text);
  if (value.empty()) value = NONE_TEXT;
  if (auto stable = stable_failure_text(value)) return *stable;
  if (has_ascii_letter(value))
    for (const auto& sub : technical_tokens()) value = sub.pattern.sub(sub.replacement, value);
  value = text::strip(collapse(value), " ；;，,");
  if (value.empty()) value = NONE_TEXT;
  return short_excerpt(value, limit.value_or(20));
}

bool contains_forbidden_output(std::string_view text) {
  // The last pattern is a list of plain words (no pattern characters in them): searched as words.
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> out;
    std::string_view list = FORBIDDEN_OUTPUT_PATTERNS.back().pattern;
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t bar = std::min(list.find('|', at), list.size());
      out.push_back(list.substr(at, bar - at));
      at = bar + 1;
    }
    return out;
  }();
  if (std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text::contains(text, word); }))
    return true;
  if (!has_ascii_letter(text)) return false;
  const auto& patterns = forbidden_patterns();
  return std::any_of(patterns.begin(), patterns.end() - 1, [&](const regex::Regex& p) { return p.contains_match(text); });
}

bool validate_presented_row(const PresentedRow& row) {
  return requirement_valid(row.get("requirement")) && within(row.get("actual"), MAX_ACTUAL_LEN) &&
         within(row.get("subject"), MAX_SUBJECT_LEN);
}

namespace {

// The last value cleaned for one field, and what cleaning gave: the rows of one result share their
// requirement and often their actual text, and cleaning runs every report-text pattern.
struct CleanedValue {
  bool known = false;
  std::string in, out;
  bool valid = false;  // whether `out` passes the field's validation
};

// What finalising remembers from one row to the next (a fresh one for a row on its own).
struct FinalizeMemo {
  CleanedValue cut_requirement;  // the requirement cut to its first clause
  CleanedValue requirement;      // and sanitised
  CleanedValue actual;
  // A finding's row gives its page and its location the same text, and its subject and full
  // subject the same excerpt, each cleaned to one limit: cleaned once.
  CleanedValue location;
  CleanedValue subject;
};

template <class Clean, class Valid>
const CleanedValue& cleaned(CleanedValue& slot, const std::string& in, Clean&& clean, Valid&& valid) {
  if (!slot.known || slot.in != in) {
    slot.in = in;
    slot.out = clean(in);
    slot.valid = valid(slot.out);
    slot.known = true;
  }
  return slot;
}

std::string clean_subject(const std::string& value) { return sanitize_report_text(value, MAX_SUBJECT_LEN); }
std::string clean_location(const std::string& value) { return sanitize_report_text(value, LOCATION_LIMIT); }
bool always_valid(const std::string&) { return true; }

std::string value_or_empty(const PresentedRow& row, std::string_view key) {
  const std::string* value = row.find(key);
  return value != nullptr ? *value : std::string();
}

// finalize_presented_row on the row itself; false: no row.
bool finalize_presented_in_place(PresentedRow& out, FinalizeMemo& memo) {
  const auto& requirement = cleaned(memo.requirement, value_or_empty(out, "requirement"),
                                    [](const std::string& v) { return sanitize_report_text(v, MAX_REQUIREMENT_LEN); },
                                    [](const std::string& v) { return requirement_valid(v); });
  out.set("requirement", requirement.out);
  const bool requirement_ok = requirement.valid;
  const auto& cleaned_actual = cleaned(memo.actual, value_or_empty(out, "actual"),
                                       [](const std::string& v) { return sanitize_report_text(v, MAX_ACTUAL_LEN); },
                                       [](const std::string& v) { return within(v, MAX_ACTUAL_LEN); });
  out.set("actual", cleaned_actual.out);
  bool actual_ok = cleaned_actual.valid;
  out.set("subject", cleaned(memo.subject, value_or_empty(out, "subject"), clean_subject, always_valid).out);

  const std::string& actual = *out.find("actual");
  const std::string* status = out.find("status");
  if ((actual == DASH || actual == NONE_TEXT) && status != nullptr && *status == result_contract::PRESENTED_FAIL) {
    out.set("actual", std::string(INTERNAL_FAILURE_STABLE_TEXT));
    actual_ok = within(INTERNAL_FAILURE_STABLE_TEXT, MAX_ACTUAL_LEN);
    out.set("status", std::string(result_contract::PRESENTED_INCOMPLETE));
  }
  if (*out.find("subject") == NONE_TEXT && *out.find("actual") != NONE_TEXT)
    out.set("subject", short_excerpt(*out.find("actual"), MAX_SUBJECT_LEN));

  if (!(requirement_ok && actual_ok && within(*out.find("subject"), MAX_SUBJECT_LEN))) {
    if (value_or_empty(out, "status") == result_contract::PRESENTED_PASS) return false;
    // A row that reports a problem stays visible: each value that cannot be shown is replaced
    // by a fixed text that passes validation; its status and page are kept.
    if (!requirement_ok) out.set("requirement", std::string(FALLBACK_REQUIREMENT));
    if (!actual_ok) out.set("actual", std::string(INTERNAL_FAILURE_STABLE_TEXT));
    if (!within(*out.find("subject"), MAX_SUBJECT_LEN)) out.set("subject", std::string(DASH));
  }
  scrub_shown_fields(out);
  return true;
}

// finalize_structured_row on the row itself; false: no row.
bool finalize_structured_in_place(PresentedRow& cut, FinalizeMemo& memo) {
  auto cut_requirement = [](const std::string& requirement) {
    std::string text = text::strip(first_clause(clean_requirement(requirement)));
    return text.empty() ? std::string(FALLBACK_REQUIREMENT) : text;
  };
  cut.set("requirement", cleaned(memo.cut_requirement, value_or_empty(cut, "requirement"), cut_requirement,
                                 always_valid)
                             .out);
  // The page, the location and a given full excerpt are cleaned before the row is finalised, so
  // that finalising judges them as they will be shown.
  for (std::string_view key : {"page", "location"}) {
    const std::string* value = cut.find(key);
    cut.set(key, value != nullptr ? cleaned(memo.location, *value, clean_location, always_valid).out : std::string(DASH));
  }
  if (const std::string* full = cut.find("subject_full"); full != nullptr && !full->empty())
    cut.set("subject_full", cleaned(memo.subject, *full, clean_subject, always_valid).out);

  if (!finalize_presented_in_place(cut, memo)) return false;
  if (value_or_empty(cut, "subject_full").empty()) {
    // No full excerpt: the shown subject stands for it.
    std::string subject = value_or_empty(cut, "subject");
    cut.set("subject_full", subject.empty() ? std::string(DASH) : sanitize_report_text(subject, MAX_SUBJECT_LEN));
  }
  return true;
}

}  // namespace

std::optional<PresentedRow> finalize_presented_row(const PresentedRow& row) {
  PresentedRow out = row;
  FinalizeMemo fresh;
  if (!finalize_presented_in_place(out, fresh)) return std::nullopt;
  return out;
}

std::optional<PresentedRow> finalize_structured_row(const PresentedRow& row) {
  PresentedRow cut = row;
  FinalizeMemo fresh;
  if (!finalize_structured_in_place(cut, fresh)) return std::nullopt;
  return cut;
}

std::array<std::string, 16> structured_detail_identity(const models::CheckResult& result,
                                                      const models::FindingDetail& detail) {
  const models::SourceAnchor& anchor = detail.anchor();
  auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
  return {result.rule_key,
          detail.actual(),
          anchor.kind(),
          anchor.part_name(),
          optional_number(anchor.paragraph_index()),
          optional_number(anchor.table_index()),
          anchor.xml_path(),
          anchor.object_id(),
          flag(anchor.common()),
          optional_number(anchor.text_start()),
          optional_number(anchor.text_end()),
          detail.excerpt(),
          detail.object_label(),
          detail.sensitive_kind(),
          flag(detail.is_failure()),
          flag(detail.review_required())};
}

namespace {

// The row of one finding (`detail`), or the pass row of a result without findings to show (null),
// before it is finalised.
PresentedRow raw_structured_row(const models::CheckResult& result, const models::FindingDetail* detail,
                                const std::string& item, const std::string& requirement) {
  const bool native_group = result.rule_key == NATIVE_GROUP_RULE;
  if (detail != nullptr) {
    std::string location = result_contract::display_location(*detail);
    if (native_group && location == result_contract::PRESENTED_INCOMPLETE) location = "未定位";
    std::string subject = result_contract::display_subject(*detail);
    return PresentedRow{{"seq", ""},
                        {"item", item},
                        {"requirement", requirement},
                        {"actual", detail->actual().empty() ? std::string(DASH) : detail->actual()},
                        {"page", location},
                        {"location", location},
                        {"quantity", "1"},
                        {"subject", subject},
                        {"subject_full", subject},
                        {"status", result_contract::display_result_status(result, detail)}};
  }
  const bool incomplete_group = native_group && result.checked_count == 0;
  return PresentedRow{{"seq", ""},
                      {"item", item},
                      {"requirement", requirement},
                      {"actual", incomplete_group ? "未发现组合图形" : std::string(DASH)},
                      {"page", std::string(DASH)},
                      {"location", std::string(DASH)},
                      {"quantity", incomplete_group ? "1" : "0"},
                      {"subject", std::string(DASH)},
                      {"subject_full", std::string(DASH)},
                      {"status", std::string(incomplete_group ? result_contract::PRESENTED_INCOMPLETE
                                                              : result_contract::PRESENTED_PASS)}};
}

// What tells a finalised row apart from the rows before it: its shown fields and the identity of
// its finding (`detail` null: the result's pass row).
std::string repeat_key(const PresentedRow& row, const models::CheckResult& result, const models::FindingDetail* detail) {
  std::string key;
  for (std::string_view name :
       {"item", "requirement", "actual", "page", "location", "quantity", "subject", "subject_full", "status"}) {
    const std::string* value = row.find(name);
    append_key_field(key, value != nullptr ? std::string_view(*value) : std::string_view());
  }
  if (detail != nullptr) {
    append_key_field(key, "detail");
    for (const std::string& field : structured_detail_identity(result, *detail)) append_key_field(key, field);
  } else {
    append_key_field(key, "pass");
    append_key_field(key, result.rule_key);
  }
  return key;
}

}  // namespace

// A row repeats an earlier one when their repeat keys are equal. The rows kept are filed by the
// hash of their key, and a row whose hash is filed is compared in full with each row filed there,
// whose key is made again from its result and finding (the row itself has been handed on): a set
// of the keys themselves would hold hundreds of bytes for every row of a long document.
struct StructuredRowPresenter::State {
  bool expand_details = false;
  long long seq = 1;
  struct Kept {
    const models::CheckResult* result;
    const models::FindingDetail* detail;
  };
  // The rows kept, by the hash of their key: open addressing in one array (no node per row, one
  // probe for most rows); an empty slot has no result.
  struct Slot {
    std::size_t hash = 0;
    Kept kept{nullptr, nullptr};
  };
  std::vector<Slot> slots = std::vector<Slot>(64);
  std::size_t kept_count = 0;
  FinalizeMemo memo;

  void grow() {
    std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(slots.size() * 2));
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.kept.result == nullptr) continue;
      std::size_t at = slot.hash & mask;
      while (slots[at].kept.result != nullptr) at = (at + 1) & mask;
      slots[at] = slot;
    }
  }

  // Whether an earlier row has `key` (of hash `hash`); if none has, the row is filed.
  bool repeats_or_files(const std::string& key, std::size_t hash, Kept row) {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hash & mask;
    for (; slots[at].kept.result != nullptr; at = (at + 1) & mask)
      if (slots[at].hash == hash && key_again(slots[at].kept) == key) return true;
    slots[at] = Slot{hash, row};
    if (++kept_count * 2 > slots.size()) grow();
    return false;
  }

  static std::string key_again(const Kept& earlier) {
    PresentedRow row = raw_structured_row(*earlier.result, earlier.detail, result_contract::display_item(*earlier.result),
                                          clean_requirement(earlier.result->requirement));
    FinalizeMemo fresh;
    finalize_structured_in_place(row, fresh);
    return repeat_key(row, *earlier.result, earlier.detail);
  }

  // Finalises the row and hands it on unless it repeats an earlier row.
  void offer(const models::CheckResult& result, const models::FindingDetail* detail, PresentedRow row,
             const std::function<void(PresentedRow&&)>& take) {
    if (!finalize_structured_in_place(row, memo)) return;
    const std::string key = repeat_key(row, result, detail);
    const std::size_t hash = std::hash<std::string>{}(key);
    if (repeats_or_files(key, hash, Kept{&result, detail})) return;
    row.set("seq", std::to_string(seq++));
    take(std::move(row));
  }

  void present(const models::CheckResult* result, const std::function<void(PresentedRow&&)>& take) {
    if (result == nullptr || !result->is_structured()) return;
    const std::string item = result_contract::display_item(*result);
    const std::string requirement = clean_requirement(result->requirement);
    bool presented_any = false;
    for (const models::FindingDetail& detail : result->structured_details) {
      if (!detail.is_failure() && !detail.review_required()) continue;
      presented_any = true;
      offer(*result, &detail, raw_structured_row(*result, &detail, item, requirement), take);
      if (!expand_details) break;
    }
    if (!presented_any) offer(*result, nullptr, raw_structured_row(*result, nullptr, item, requirement), take);
  }
};

StructuredRowPresenter::StructuredRowPresenter(bool expand_details) : state_(std::make_unique<State>()) {
  state_->expand_details = expand_details;
}

StructuredRowPresenter::~StructuredRowPresenter() = default;

void StructuredRowPresenter::present(const models::CheckResult* result,
                                     const std::function<void(PresentedRow&&)>& take) {
  state_->present(result, take);
}

std::vector<PresentedPair> iter_structured_presented_rows(std::span<const models::CheckResult* const> results,
                                                          bool expand_details) {
  std::vector<PresentedPair> out;
  StructuredRowPresenter presenter(expand_details);
  for (const models::CheckResult* result : results)
    presenter.present(result, [&](PresentedRow&& row) { out.push_back({result, std::move(row)}); });
  return out;
}

std::vector<PresentedPair> iter_structured_presented_rows(const std::vector<models::CheckResult>& results,
                                                          bool expand_details) {
  std::vector<const models::CheckResult*> refs;
  refs.reserve(results.size());
  for (const auto& result : results) refs.push_back(&result);
  return iter_structured_presented_rows(refs, expand_details);
}

}  // namespace tessaly::result_presenter
