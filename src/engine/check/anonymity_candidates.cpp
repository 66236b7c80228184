#include "engine/check/anonymity_candidates.h"

#include <algorithm>

#include "engine/base/regex.h"
#include "engine/base/text.h"

namespace tessaly::anonymity_candidates {

namespace {

const regex::Regex& company_pattern() {
  static const regex::Regex pattern(
      R"([\u4e00-\u9fffA-Za-z0-9（）()]{2,50}(?:有限责任公司|股份有限公司|集团有限公司|有限公司))");
  return pattern;
}

const regex::Regex& unit_context_pattern() {
  static const regex::Regex pattern(R"((?:投标人|承包人|施工单位|编制单位)\s*[：:]\s*([^\n，,。；;]{2,60}))");
  return pattern;
}

const regex::Regex& person_context_pattern() {
  static const regex::Regex pattern(
      R"((?:项目经理|法定代表人|联系人|编制人|负责人|委托代理人|技术负责人)\s*[：:]\s*([\u4e00-\u9fff]{2,4}))");
  return pattern;
}

const regex::Regex& person_parenthetical_pattern() {
  static const regex::Regex pattern(
      R"(([\u4e00-\u9fff]{2,4})[（(](?:项目经理|法定代表人|联系人|编制人|负责人|技术负责人)[）)])");
  return pattern;
}

const regex::Regex& explicit_project_pattern() {
  static const regex::Regex pattern(R"((?:项目名称|工程名称|招标项目|合同名称)\s*[：:]\s*([^\n。；;]{2,80}))");
  return pattern;
}

const regex::Regex& project_pattern() {
  static const regex::Regex pattern(
      R"([\u4e00-\u9fffA-Za-z0-9（）()、\-—]{2,70}?(?:工程|项目)(?:第?[一二三四五六七八九十百\d]+(?:标段|合同段))?)");
  return pattern;
}

const regex::Regex& section_pattern() {
  static const regex::Regex pattern(R"(第?[一二三四五六七八九十百\d]+(?:标段|合同段))");
  return pattern;
}

// Values of project wording that name no project of their own.
constexpr std::string_view EXCLUDED_PROJECT_VALUES[] = {"本工程", "本项目", "该工程", "工程项目"};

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

void append_unique(std::vector<Candidate>& candidates, Candidate candidate) {
  if (candidate.value().empty()) return;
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
    if (kind == KIND_PROJECT && group == 0 &&
        std::find(std::begin(EXCLUDED_PROJECT_VALUES), std::end(EXCLUDED_PROJECT_VALUES), value) !=
            std::end(EXCLUDED_PROJECT_VALUES))
      continue;
    append_unique(candidates, Candidate({.kind = std::string(kind),
                                         .value = std::move(value),
                                         .confidence = std::string(confidence),
                                         .start = match.start(group),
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

}  // namespace

std::vector<Candidate> extract_identity_candidates(std::string_view text) {
  std::vector<Candidate> candidates;
  collect(candidates, company_pattern(), text, 0, KIND_UNIT, CONFIDENCE_HIGH);
  collect(candidates, unit_context_pattern(), text, 1, KIND_UNIT, CONFIDENCE_HIGH);
  collect(candidates, person_context_pattern(), text, 1, KIND_PERSON, CONFIDENCE_HIGH);
  collect(candidates, person_parenthetical_pattern(), text, 1, KIND_PERSON, CONFIDENCE_HIGH);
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
