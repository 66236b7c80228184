#include "engine/check/anonymity_candidates.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/person_names.h"
#include "engine/check/identity_numbers.h"
#include "engine/check/organisation_names.h"
#include "engine/check/project_names.h"
#include "engine/check/street_addresses.h"

namespace tessaly::anonymity_candidates {

namespace {

const regex::Regex& unit_context_pattern() {
  static const regex::Regex pattern(R"((?:投标人|承包人|施工单位|编制单位)\s*[：:]\s*([^\n，,。；;]{2,60}))");
  return pattern;
}

// A label whose characters may stand apart ("学 号").
std::string spaced(std::string_view label) {
  std::string out;
  const std::u32string wide = text::to_u32(label);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (i) out += R"([ \u3000]*)";
    out += text::from_u32(std::u32string(1, wide[i]));
  }
  return out;
}

// ---- numbers that identify a person or a company ----

// The characters a bank's name ends with.
const regex::Regex& bank_ending() {
  static const regex::Regex pattern(R"((?:银行|支行|分行|营业部|分理处|信用社|储蓄所|农商行|信用联社)$)");
  return pattern;
}

}  // namespace

bool is_unified_credit_code(std::string_view code) {
  static constexpr std::string_view alphabet = "0123456789ABCDEFGHJKLMNPQRTUWXY";
  static constexpr int weights[] = {1, 3, 9, 27, 19, 26, 16, 17, 20, 29, 25, 13, 8, 24, 10, 30, 28};
  if (code.size() != 18) return false;
  int sum = 0;
  bool letter = false;
  for (std::size_t i = 0; i < 18; ++i) {
    const auto at = alphabet.find(code[i]);
    if (at == std::string_view::npos) return false;
    if (at >= 10) letter = true;
    if (i < 17) sum += static_cast<int>(at) * weights[i];
    else if (static_cast<int>(at) != (31 - sum % 31) % 31) return false;
  }
  // Eighteen digits with a valid check are as likely an identity number or an account.
  return letter;
}

namespace {

const regex::Regex& resident_id_pattern() {
  static const regex::Regex pattern(R"((?<![0-9A-Za-z])\d{17}[\dXx](?![0-9A-Za-z]))");
  return pattern;
}

// A resident identity number with a masked middle: digits, 6 to 11 masks, four characters.
const regex::Regex& masked_resident_id_pattern() {
  static const regex::Regex pattern(R"((?<![0-9A-Za-z*＊])\d{3,6}[*＊]{6,11}\d{3}[\dXx](?![0-9A-Za-z*＊]))");
  return pattern;
}

const regex::Regex& credit_code_pattern() {
  static const regex::Regex pattern(R"((?<![0-9A-Za-z])[0-9A-HJ-NP-RTUW-Y]{18}(?![0-9A-Za-z]))");
  return pattern;
}

struct LabelledValue {
  std::string_view kind;
  std::string labels;     // alternatives, spacing allowed
  std::string value;      // the value's pattern, one group
  std::string separator;  // between label and value
  bool certificate = false;  // a certificate's number: an identity number when it is one
};

constexpr std::string_view COLON = R"(\s*[：:]\s*)";
// A colon, or white space alone (a form whose label and value stand apart: "学    号  2019001").
constexpr std::string_view COLON_OR_SPACE = R"((?:\s*[：:]\s*|\s*))";

std::string alternatives(std::initializer_list<std::string_view> labels) {
  std::string out;
  for (auto label : labels) out += (out.empty() ? "" : "|") + spaced(label);
  return out;
}

const std::vector<LabelledValue>& labelled_values() {
  static const std::vector<LabelledValue> kinds = {
      // Not the account of a chat, a platform or a login ("QQ账号", "平台账号").
      {KIND_ACCOUNT,
       "(?<!QQ|qq|微信|平台|登录|用户|系统|游戏)(?:" +
           alternatives({"开户行及账号", "银行账号", "开户账号", "银行账户", "收款账号", "付款账号", "银行卡号",
                         "卡号", "账号", "帐号", "账户", "帐户"}) +
           ")",
       R"((\d(?:[ \u3000-]?\d){8,29}))", std::string(COLON_OR_SPACE)},
      // Letters and digits mixed ("19Q25111", "GK125C26"), four digits at least.
      {KIND_STAFF_NUMBER,
       spaced("学号") + "|" + spaced("工号") + "|" + spaced("职工号") + "|" + spaced("员工编号") + "|" +
           spaced("学籍号") + "|" + spaced("教工号"),
       R"(((?=(?:[A-Za-z]*\d){4})[A-Za-z0-9]{4,20}))", std::string(COLON_OR_SPACE)},
      // A QQ number, or a WeChat id (a letter first, then letters, digits, "-" and "_").
      {KIND_CHAT_ACCOUNT,
       "(?:" + spaced("微信") + "|(?<![A-Za-z])(?:WeChat|wechat|QQ|qq|Qq))(?:[ \\u3000]*(?:号码|账号|帐号|号|ID|id))?",
       R"(([A-Za-z][-_A-Za-z0-9]{5,19}|[1-9]\d{4,12}))", std::string(COLON)},
      // A resident identity number behind its label, whatever its check character; an old one of
      // fifteen digits.
      {KIND_RESIDENT_ID, alternatives({"公民身份号码", "身份证号码", "身份证号", "身份证", "身份号码"}),
       R"((\d{17}[\dXx]|\d{15}))", std::string(COLON_OR_SPACE)},
      // A company's code: the unified code, a taxpayer or registration number, an organisation code.
      {KIND_CREDIT_CODE,
       alternatives({"统一社会信用代码", "社会信用代码", "信用代码", "纳税人识别号", "纳税识别号", "税务登记号",
                     "营业执照注册号", "营业执照号码", "营业执照号", "工商注册号", "注册号码", "注册号", "组织机构代码",
                     "机构代码", "税号"}),
       R"(((?=[0-9A-Z\-]*\d)(?:[0-9A-Z]{8}-[0-9A-Z]|[0-9A-Z]{15,20})))", std::string(COLON_OR_SPACE)},
      // A certificate's number: letters, digits, brackets and hyphens with four digits in a row,
      // up to three ideographs before them ("京建安C(2019)0123456"); or a licence's number by its
      // issuer, its word and its year ("（豫）JZ安许证字[2019]000123").
      {KIND_CERTIFICATE,
       "(?:(?:证书|证件|执业证|资格证|注册证|合格证|上岗证|操作证|许可证)(?:编号|号码|号)|注册编号)",
       R"(((?:[（(][\u4e00-\u9fff]{1,2}[）)])?[A-Za-z]{0,4}[\u4e00-\u9fff]{1,5}字[\[【〔（(]\d{4}[\]】〕）)]\d{3,10}|)"
       R"((?=[^\s，,。；;：:]{0,40}?\d{4})[\u4e00-\u9fff]{0,3}[A-Za-z0-9][A-Za-z0-9()（）\-]{2,40}[A-Za-z0-9]))",
       std::string(COLON_OR_SPACE), true},
  };
  return kinds;
}

// The kind of a labelled value: a certificate's number that is a resident identity number is one.
std::string_view value_kind(const LabelledValue& kind, std::string_view value) {
  if (kind.certificate && identity_numbers::is_resident_id(text::to_u32(value))) return KIND_RESIDENT_ID;
  return kind.kind;
}

// A labelled value in the text: the label, its separator, then (for an account, behind a bank's
// name of up to 30 characters after a colon or a blank, group 1) the value.
const std::vector<regex::Regex>& labelled_value_patterns() {
  static const std::vector<regex::Regex> patterns = [] {
    std::vector<regex::Regex> out;
    for (const auto& kind : labelled_values()) {
      const std::string bank = kind.kind == KIND_ACCOUNT ? R"(((?:(?<=[：:\s])[^\d\n]{1,30}?)?))" : "";
      out.emplace_back("(?:" + kind.labels + ")" + kind.separator + bank + kind.value + "(?![0-9A-Za-z])");
    }
    return out;
  }();
  return patterns;
}

// The group of a labelled value's pattern that holds the value.
std::size_t value_group(const LabelledValue& kind) { return kind.kind == KIND_ACCOUNT ? 2 : 1; }

// The labels of the bank that holds an account.
constexpr std::string_view BANK_LABELS = "开户银行|开户行名称|开户行全称|开户行|开户机构";

// A bank's name in [start, end) of the text, blanks and marks at its edges left out, when it ends
// like a bank and is no longer than 40 characters: a unit candidate.
std::optional<Candidate> bank_candidate(const std::u32string& wide, long long start, long long end) {
  auto edge = [](char32_t c) {
    return text::is_space(c) || std::u32string_view(U"，,。；;：:、-—（）()").find(c) != std::u32string_view::npos;
  };
  while (start < end && edge(wide[static_cast<std::size_t>(start)])) ++start;
  while (end > start && edge(wide[static_cast<std::size_t>(end - 1)])) --end;
  const std::string name = text::remove_whitespace(
      text::from_u32(std::u32string_view(wide).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
  const std::size_t length = text::length(name);
  static const regex::Regex breaks(R"([，,。；;：:\n])");
  if (length < 4 || length > 40 || !bank_ending().search(name) || breaks.search(name)) return std::nullopt;
  return Candidate({.kind = std::string(KIND_UNIT),
                    .value = name,
                    .confidence = std::string(CONFIDENCE_HIGH),
                    .start = start,
                    .end = end});
}

const regex::Regex& explicit_project_pattern() {
  static const regex::Regex pattern(R"((?:项目名称|工程名称|招标项目|合同名称)\s*[：:]\s*([^\n。；;]{2,80}))");
  return pattern;
}

const regex::Regex& project_pattern() {
  static const regex::Regex pattern(
      R"([\u4e00-\u9fffA-Za-z0-9（）()、\-—]{2,70}?(?:工程|项目|标段)(?:第?[一二三四五六七八九十百\d]+(?:标段|合同段))?)");
  return pattern;
}

const regex::Regex& section_pattern() {
  static const regex::Regex pattern(R"(第?[一二三四五六七八九十百\d]+(?:标段|合同段))");
  return pattern;
}

constexpr std::string_view EDGE_MARKS = "，,。；;：:、-—";
constexpr std::string_view LEADING_WORDS[] = {"另有", "关于", "本项目为", "本工程为"};
constexpr std::string_view REFERENCE_PREFIXES[] = {"本施工组织设计参考", "施工组织设计参考", "参考"};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The candidate text cleaned: white space removed, edge marks stripped, one leading word and one
// reference prefix removed.
std::string clean(std::string_view value) {
  std::string cleaned = text::strip(text::remove_whitespace(value), EDGE_MARKS);
  for (auto word : LEADING_WORDS) {
    if (starts_with(cleaned, word)) {
      cleaned.erase(0, word.size());
      break;
    }
  }
  for (auto prefix : REFERENCE_PREFIXES) {
    if (starts_with(cleaned, prefix)) {
      cleaned.erase(0, prefix.size());
      break;
    }
  }
  return cleaned;
}

// A form's stand-in for a unit's name ("XX公司", "×××有限公司", "○○集团"): two or more stand-in
// characters in a row.
bool is_placeholder_unit(std::string_view value) {
  const std::u32string wide = text::to_u32(value);
  // One capital letter for a name ("A工程咨询有限公司", "B公司").
  if (wide.size() >= 3 && wide[0] >= U'A' && wide[0] <= U'Z' && text::is_cjk_ideograph(wide[1])) return true;
  int run = 0;
  for (char32_t c : wide) {
    run = std::u32string_view(U"XxＸｘ×╳○〇□＊*").find(c) != std::u32string_view::npos ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

void append_unique(std::vector<Candidate>& candidates, Candidate candidate) {
  if (candidate.value().empty()) return;
  if (candidate.kind() == KIND_UNIT && is_placeholder_unit(candidate.value())) return;
  const bool known = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& other) {
    return other.kind() == candidate.kind() && other.value() == candidate.value();
  });
  if (!known) candidates.push_back(std::move(candidate));
}

// Adds a candidate for `group` of every match of the pattern.
void collect(std::vector<Candidate>& candidates, const regex::Regex& pattern, std::string_view text,
             std::size_t group, std::string_view kind, std::string_view confidence) {
  for (const auto& match : pattern.finditer(text)) {
    std::string value = clean(match.group(group));
    long long start = match.start(group);
    // Project wording: only a project named by it, from where its name starts.
    if (kind == KIND_PROJECT && group == 0) {
      const std::u32string wide = text::to_u32(match.group());
      const auto from = project_names::named_project_start(wide);
      if (!from) continue;
      start += static_cast<long long>(*from);
      if (*from > 0) value = clean(text::from_u32(std::u32string_view(wide).substr(*from)));
    }
    append_unique(candidates, Candidate({.kind = std::string(kind),
                                         .value = std::move(value),
                                         .confidence = std::string(confidence),
                                         .start = start,
                                         .end = match.end(group)}));
  }
}

// The cleaned text without any section designation.
std::string project_stem(std::string_view text) { return section_pattern().sub("", clean(text)); }

// The first section designation of the cleaned text, or empty.
std::string section(std::string_view text) {
  auto match = section_pattern().search(clean(text));
  return match ? match->group() : std::string();
}

void collect_numbers(std::vector<Candidate>& candidates, std::string_view text) {
  auto add = [&](std::string_view kind, const regex::Match& match, std::size_t group) {
    append_unique(candidates, Candidate({.kind = std::string(kind),
                                         .value = clean(match.group(group)),
                                         .confidence = std::string(CONFIDENCE_HIGH),
                                         .start = match.start(group),
                                         .end = match.end(group)}));
  };
  for (const auto& match : resident_id_pattern().finditer(text))
    if (identity_numbers::is_resident_id(text::to_u32(match.group()))) add(KIND_RESIDENT_ID, match, 0);
  for (const auto& match : masked_resident_id_pattern().finditer(text))
    if (text::to_u32(match.group()).size() == 18) add(KIND_RESIDENT_ID, match, 0);
  for (const auto& match : credit_code_pattern().finditer(text))
    if (is_unified_credit_code(match.group())) add(KIND_CREDIT_CODE, match, 0);
  const auto& kinds = labelled_values();
  const auto& patterns = labelled_value_patterns();
  const std::u32string wide = text::to_u32(text);
  for (std::size_t k = 0; k < kinds.size(); ++k)
    for (const auto& match : patterns[k].finditer(text)) {
      const std::size_t group = value_group(kinds[k]);
      add(value_kind(kinds[k], match.group(group)), match, group);
      // The bank written between an account's label and its number is a unit of its own.
      if (group == 2)
        if (auto bank = bank_candidate(wide, match.start(1), match.end(1))) append_unique(candidates, std::move(*bank));
    }
  // The bank behind its own label, up to a mark, a blank, a number or the account's label.
  static const regex::Regex bank_label("(?:" + std::string(BANK_LABELS) +
                                       R"()\s*[：:]\s*([^\n，,。；;：:\d]{2,40}?)(?=$|[\n，,。；;：:\d]|\s|账号|帐号|账户|卡号))");
  for (const auto& match : bank_label.finditer(text))
    if (auto bank = bank_candidate(wide, match.start(1), match.end(1))) append_unique(candidates, std::move(*bank));
  for (auto found : identity_numbers::glued_staff_numbers(text))
    append_unique(candidates, Candidate({.kind = std::move(found.kind),
                                         .value = std::move(found.value),
                                         .confidence = std::string(CONFIDENCE_HIGH),
                                         .start = found.start,
                                         .end = found.end}));
  for (auto found : identity_numbers::path_accounts(text))
    append_unique(candidates, Candidate({.kind = std::move(found.kind),
                                         .value = std::move(found.value),
                                         .confidence = std::string(CONFIDENCE_HIGH),
                                         .start = found.start,
                                         .end = found.end}));
}

// A unit the matchers found, as a candidate of high confidence.
Candidate unit_candidate(organisation_names::UnitSpan unit) {
  return Candidate({.kind = std::string(KIND_UNIT),
                    .value = std::move(unit.value),
                    .confidence = std::string(CONFIDENCE_HIGH),
                    .start = unit.start,
                    .end = unit.end});
}

}  // namespace

std::vector<Candidate> extract_identity_candidates(std::string_view text) {
  std::vector<Candidate> candidates;
  auto add_unit = [&](organisation_names::UnitSpan unit) {
    append_unique(candidates, unit_candidate(std::move(unit)));
  };
  for (auto& unit : organisation_names::find_organisations(text)) add_unit(std::move(unit));
  collect(candidates, unit_context_pattern(), text, 1, KIND_UNIT, CONFIDENCE_HIGH);
  for (auto& unit : organisation_names::labelled_units(text)) add_unit(std::move(unit));
  for (auto& candidate : person_names::extract_person_candidates(text)) append_unique(candidates, std::move(candidate));
  collect_numbers(candidates, text);
  for (auto& address : street_addresses::find_addresses(text))
    append_unique(candidates, Candidate({.kind = std::string(KIND_ADDRESS),
                                         .value = std::move(address.value),
                                         .confidence = std::string(CONFIDENCE_HIGH),
                                         .start = address.start,
                                         .end = address.end}));
  return candidates;
}

std::vector<Candidate> extract_candidates_after_label(std::string_view label_text, std::string_view next_text) {
  std::vector<Candidate> candidates;
  if (person_names::ends_with_person_label(label_text)) {
    for (auto& candidate : person_names::person_values(next_text)) append_unique(candidates, std::move(candidate));
    return candidates;
  }
  if (organisation_names::ends_with_unit_label(label_text)) {
    for (auto& unit : organisation_names::unit_value(next_text))
      append_unique(candidates, unit_candidate(std::move(unit)));
    return candidates;
  }
  if (street_addresses::ends_with_address_label(label_text)) {
    for (auto& address : street_addresses::address_value(next_text))
      append_unique(candidates, Candidate({.kind = std::string(KIND_ADDRESS),
                                           .value = std::move(address.value),
                                           .confidence = std::string(CONFIDENCE_HIGH),
                                           .start = address.start,
                                           .end = address.end}));
    return candidates;
  }
  // The bank that holds an account, in the unit after its label.
  static const regex::Regex bank_label_at_end("(?:" + std::string(BANK_LABELS) + R"()\s*[：:]?\s*$)");
  if (bank_label_at_end.search(label_text)) {
    const std::u32string wide = text::to_u32(next_text);
    if (auto bank = bank_candidate(wide, 0, static_cast<long long>(wide.size())))
      append_unique(candidates, std::move(*bank));
    return candidates;
  }
  struct FollowPatterns {
    regex::Regex label_at_end;
    regex::Regex value_only;
  };
  // An account's unit may name its bank before the number (group 1).
  static const std::vector<FollowPatterns> follow = [] {
    std::vector<FollowPatterns> out;
    for (const auto& kind : labelled_values())
      out.push_back({regex::Regex("(?:^|[^\\u4e00-\\u9fff])(?:" + kind.labels + R"()\s*[：:]?\s*$)"),
                     regex::Regex(R"(^\s*)" + std::string(kind.kind == KIND_ACCOUNT ? R"(([^\d\n]{0,30}?)\s*)" : "") +
                                  kind.value + R"(\s*$)")});
    return out;
  }();
  const auto& kinds = labelled_values();
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (!follow[k].label_at_end.search(label_text)) continue;
    if (auto value = follow[k].value_only.search(next_text)) {
      const std::size_t group = value_group(kinds[k]);
      append_unique(candidates, Candidate({.kind = std::string(value_kind(kinds[k], value->group(group))),
                                           .value = clean(value->group(group)),
                                           .confidence = std::string(CONFIDENCE_HIGH),
                                           .start = value->start(group),
                                           .end = value->end(group)}));
      if (group == 2)
        if (auto bank = bank_candidate(text::to_u32(next_text), value->start(1), value->end(1)))
          append_unique(candidates, std::move(*bank));
    }
    break;
  }
  return candidates;
}

std::vector<Candidate> extract_form_value_candidates(form_context::FieldKind kind, std::string_view label_text,
                                                     std::string_view value_text, bool beside_persons) {
  if (kind == form_context::FieldKind::person) return person_names::person_values(value_text);
  if (kind == form_context::FieldKind::unit && (beside_persons || organisation_names::names_a_party(label_text))) {
    std::vector<Candidate> candidates;
    for (auto& unit : organisation_names::party_value(value_text))
      append_unique(candidates, unit_candidate(std::move(unit)));
    return candidates;
  }
  auto candidates = extract_candidates_after_label(label_text, value_text);
  // A column head that qualifies its label ("组员学号", "负责人微信") or adds a bracketed note
  // ("身份证号码（必填）", "统一社会信用代码（或组织机构代码）"): the label, then the label it ends with.
  if (candidates.empty() && (kind == form_context::FieldKind::number || kind == form_context::FieldKind::account)) {
    std::u32string label = text::to_u32(text::strip(text::remove_whitespace(label_text), "：:"));
    if (!label.empty() && (label.back() == U'）' || label.back() == U')')) {
      const auto open = label.find_last_of(U"（(");
      if (open != std::u32string::npos && open > 0) {
        label.erase(open);
        candidates = extract_candidates_after_label(text::from_u32(label), value_text);
      }
    }
    for (std::size_t length = 2; length < label.size() && length <= 4 && candidates.empty(); ++length)
      candidates = extract_candidates_after_label(text::from_u32(label.substr(label.size() - length)), value_text);
  }
  return candidates;
}

std::vector<Candidate> extract_project_candidates(std::string_view text) {
  std::vector<Candidate> candidates;
  collect(candidates, explicit_project_pattern(), text, 1, KIND_PROJECT, CONFIDENCE_HIGH);
  collect(candidates, project_pattern(), text, 0, KIND_PROJECT, CONFIDENCE_MEDIUM);
  return candidates;
}

bool is_same_project_candidate(std::string_view candidate, std::string_view current_project,
                               std::string_view current_section) {
  const std::string candidate_text = clean(candidate);
  const std::string project_text = clean(current_project);
  if (candidate_text.empty() || project_text.empty()) return false;
  if (candidate_text == project_text) return true;
  if (project_stem(candidate_text) != project_stem(project_text)) return false;
  std::string expected = section(current_section);
  if (expected.empty()) expected = section(project_text);
  const std::string found = section(candidate_text);
  return found.empty() || expected.empty() || found == expected;
}

}  // namespace tessaly::anonymity_candidates
