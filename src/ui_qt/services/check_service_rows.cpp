// Result rows of a check: presented rows grouped into the rows the check page, the history and
// the history page read. No widgets, no state between calls.
#include <unordered_map>
#include <unordered_set>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/results/models.h"
#include "engine/results/result_presenter.h"
#include "ui_qt/services/check_service.h"

namespace tessaly::check_service {

namespace {

using result_presenter::PresentedPair;
using result_presenter::PresentedRow;

constexpr std::string_view DASH = "—";
constexpr std::string_view NOT_LOCATED = "未定位";
constexpr std::string_view ROW_PASS = "通过";

// Compiled on the first call and reused, since visible_location may run once per finding. Group 1
// holds the digits alone, so "第 12 页" yields "12".
const regex::Regex& page_number_pattern() {
  static const regex::Regex r("第\\s*(\\d+)\\s*页");
  return r;
}

// Length-prefixed fields, so that no two different field lists give the same key.
void append_key_field(std::string& key, std::string_view value) {
  // The size is in bytes and ends at the colon: the fields "ab", "c" give "2:ab1:c", while "a",
  // "bc" give "1:a2:bc". Plain joining would make both "abc" and merge unrelated rows.
  key += std::to_string(value.size());
  key += ':';
  key.append(value);
}

json::Value image_evidence_list(const models::CheckResult& result) {
  json::Value list = json::Value::array();
  for (const auto& evidence : result.image_evidence)
    list.push_back(json::Value{{"package_part", evidence.package_part}, {"source_part", evidence.source_part}});
  return list;
}

// The value under `key` of a presented row, or empty.
std::string_view value_of(const PresentedRow& row, std::string_view key) {
  // The returned view points into the row's own string, so it must not outlive the row or a change
  // to it.
  const std::string* value = row.find(key);
  return value != nullptr ? std::string_view(*value) : std::string_view();
}

std::string text_or(std::string_view value, std::string_view fallback) {
  return std::string(value.empty() ? fallback : value);
}

// An object of `names` with empty values, made at its final size: a result row holds ten members,
// and an object grown one member at a time would keep room for sixteen (hundreds of thousands of
// rows for a long document).
json::Value object_of(std::initializer_list<const char*> names) {
  json::Value out = json::Value::object();
  // Members are appended directly, with no search for an existing key, so the names must be
  // distinct. Callers then fill them by name; a name left out of the list would be appended later
  // and outgrow the reserved size.
  auto& members = out.get_ref<json::Value::object_t&>();
  members.reserve(names.size());
  for (const char* name : names) members.emplace_back(name, json::Value());
  return out;
}

// concise_requirement of the last item and requirement asked: the rows of one result share them.
class ConciseRequirement {
 public:
  // The returned reference is to the cached text, which the next call with other arguments
  // overwrites, so callers copy it at once.
  const std::string& operator()(std::string_view item, std::string_view requirement) {
    // Without known_, a first call with an empty item and an empty requirement would match the
    // initial empty strings and return a value that was not computed.
    if (!known_ || item != item_ || requirement != requirement_) {
      item_ = item;
      requirement_ = requirement;
      value_ = result_presenter::concise_requirement(item, requirement);
      known_ = true;
    }
    return value_;
  }

 private:
  bool known_ = false;
  std::string item_, requirement_, value_;
};

json::Value finding_row(const models::CheckResult& result, const PresentedRow& row, const json::Value& evidence,
                        ConciseRequirement& concise) {
  std::string_view item = value_of(row, "item");
  // A presented row without an item of its own takes the one of its result, so the grouping key
  // still has a usable name.
  if (item.empty()) item = result.item;
  const std::string outcome = row_result_from_status(value_of(row, "status"));
  const std::string_view subject = value_of(row, "subject");
  std::string_view full = value_of(row, "subject_full");
  // The full excerpt falls back to the short subject and below that to the dash, so neither
  // excerpt column is left empty.
  if (full.empty()) full = subject;
  json::Value out = object_of({"序号", "检查项", "规则要求", "检查结果", "发现位置", "不符合数量", "文字摘录", "_完整摘录",
                               "实际情况", "_image_evidence"});
  // The number is known once the grouping is done; build_ui_rows_of fills it in.
  out["序号"] = "";
  out["检查项"] = std::string(item);
  out["规则要求"] = concise(item, value_of(row, "requirement"));
  // One finding counts as one. Everything but 通过 gives "1", so 需人工确认 and 检查未完成 are counted here as
  // well.
  out["不符合数量"] = outcome == ROW_PASS ? "0" : "1";
  out["检查结果"] = outcome;
  out["发现位置"] = visible_location(row);
  out["文字摘录"] = text_or(subject, DASH);
  out["_完整摘录"] = text_or(full, DASH);
  out["实际情况"] = text_or(value_of(row, "actual"), DASH);
  out["_image_evidence"] = evidence;
  return out;
}

}  // namespace

// The comparison is exact. An empty or unfamiliar status ends as 需人工确认, so it can't pass for a
// conforming result.
std::string row_result_from_status(std::string_view presented_status) {
  if (presented_status == "符合") return std::string(ROW_PASS);
  if (presented_status == "不符合") return "不符合";
  if (presented_status == "检查未完成") return "检查未完成";
  return "需人工确认";
}

// The tests run from special cases to the general page number, and their order decides which one
// wins when page and location disagree.
std::string visible_location(const PresentedRow& row) {
  const std::string page = text::strip(row.get("page"));
  const std::string location = text::strip(row.get("location"));
  const std::string item = text::strip(row.get("item"));
  // For this item one unlocated field is enough. Without this early return, page "未定位" with
  // location "第3页" would reach the pattern and show "第3页".
  if (text::contains(item, "组合图形整体对齐") && (page == NOT_LOCATED || location == NOT_LOCATED))
    return std::string(NOT_LOCATED);
  if (page == "尾注" || page == "脚注") return page;
  if (location == "尾注" || location == "脚注") return location;
  if (page == "检查未完成" || location == "检查未完成") return std::string(NOT_LOCATED);
  // The page stands before the location in the searched text, so its number wins: "第 3 页" with
  // "第5页" gives "第3页". Rebuilding the text also drops inner spaces.
  if (auto m = page_number_pattern().search(page + " " + location)) return "第" + m->group(1) + "页";
  return std::string(DASH);
}

// Takes the first row that has a real location and appends "等" when the group has more rows, even
// if those share the place or have none. Rows "—" and "第3页" give "第3页等"; a single "第3页" stays as
// it is; an empty list gives the dash.
std::string summary_location(const std::vector<json::Value>& finding_rows) {
  std::string first(DASH);
  for (const auto& row : finding_rows) {
    auto it = row.find("发现位置");
    std::string value = it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
    if (!value.empty() && value != DASH) {
      first = std::move(value);
      break;
    }
  }
  if (finding_rows.size() == 1 || first == DASH) return first;
  return first + "等";
}

report_exporter::ReportCounts count_rows(const std::vector<json::Value>& rows) {
  report_exporter::ReportCounts counts;
  // Every entry counts as checked, also one that is not an object or has no known result, so the
  // four other counts may add up to less.
  counts.checked = static_cast<long long>(rows.size());
  for (const json::Value& row : rows) {
    if (!row.is_object()) continue;
    const auto it = row.find("检查结果");
    if (it == row.end() || !it->is_string()) continue;
    const std::string& result = it->get_ref<const std::string&>();
    if (result == ROW_PASS) ++counts.passed;
    if (result == "不符合") ++counts.failed;
    if (result == "需人工确认") ++counts.review;
    if (result == "检查未完成") ++counts.incomplete;
  }
  return counts;
}

std::vector<json::Value> build_ui_rows(const std::vector<models::CheckResult>& results) {
  std::vector<const models::CheckResult*> refs;
  refs.reserve(results.size());
  for (const auto& result : results) refs.push_back(&result);
  return build_ui_rows_of(refs);
}

std::vector<json::Value> build_ui_rows_of(std::span<const models::CheckResult* const> results) {
  // The structured results are presented by one presenter, so that repeats across results are
  // dropped once; each presented row becomes a result row before the next is made (one result
  // may hold a finding for every paragraph of a long document).
  result_presenter::StructuredRowPresenter presenter(true);

  struct Group {
    std::vector<json::Value> rows;
  };
  ConciseRequirement concise;
  // Groups stay in order of first appearance, which the hash map can't give. The map stores
  // positions instead of pointers because the vector may move its elements as it grows.
  std::vector<Group> groups;
  std::unordered_map<std::string, std::size_t> group_index;
  // Shared by all results of the call, so the same older row in two results is kept once.
  // Structured results don't pass through it.
  std::unordered_set<std::string> seen_older;

  auto add_row = [&](const models::CheckResult& result, const PresentedRow& row, const json::Value& evidence) {
    json::Value finding = finding_row(result, row, evidence, concise);
    std::string key;
    // The key is built from the finished row, not the presented one, so two different statuses
    // that both map to 需人工确認 fall into one group.
    for (const char* name : {"检查项", "规则要求", "检查结果"})
      append_key_field(key, finding[name].get_ref<const std::string&>());
    // The size before insertion is the position a new group will take: with two groups held, a new
    // key gets 2 and emplace_back creates that element. For a known key the stored position is
    // kept.
    auto [it, inserted] = group_index.try_emplace(std::move(key), groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].rows.push_back(std::move(finding));
  };

  for (const models::CheckResult* one_result : results) {
    const models::CheckResult& result = *one_result;
    const json::Value evidence = image_evidence_list(result);
    if (result.is_structured()) {
      presenter.present(&result, [&](PresentedRow&& row) { add_row(result, row, evidence); });
      continue;
    }
    const models::CheckResult* one[] = {&result};
    for (const PresentedPair& pair : result_presenter::iter_presented_rows(one, false, true)) {
      std::string key;
      for (std::string_view name :
           {"item", "requirement", "actual", "page", "location", "subject", "subject_full", "status"})
        append_key_field(key, pair.row.get(name));
      // A failed insertion means that all eight fields equal those of an earlier row.
      if (!seen_older.insert(std::move(key)).second) continue;
      add_row(result, pair.row, evidence);
    }
  }

  std::vector<json::Value> out;
  out.reserve(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<json::Value>& rows = groups[g].rows;
    // Detail numbers restart at 1 in each group; the group rows have their own sequence.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i]["序号"] = std::to_string(i + 1);
    // A group is created together with its first row in add_row, so front() has an element here.
    const json::Value& first = rows.front();
    const std::string outcome = first["检查结果"].get<std::string>();
    json::Value row =
        object_of({"序号", "检查项", "规则要求", "检查结果", "发现位置", "不符合数量", "文字摘录", "实际情况", "_details"});
    row["序号"] = std::to_string(g + 1);
    row["检查项"] = first["检查项"];
    row["规则要求"] = concise(first["检查项"].get_ref<const std::string&>(), first["规则要求"].get_ref<const std::string&>());
    row["检查结果"] = outcome;
    row["发现位置"] = summary_location(rows);
    // The outcome is part of the key, so all rows of a group share it and either all count or
    // none: three rows of 需人工确认 give "3".
    row["不符合数量"] = outcome == ROW_PASS ? std::string("0") : std::to_string(rows.size());
    row["文字摘录"] = first["文字摘录"];
    row["实际情况"] = first["实际情况"];
    // This comes last because first refers into rows and summary_location reads them; after the
    // move the vector no longer holds the details.
    row["_details"] = json::Value(std::move(rows));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace tessaly::check_service
