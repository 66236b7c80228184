// The similarity side of the main window: starting a comparison of two to five documents,
// following and ending its run, recording it, exporting marked copies of the compared documents,
// and showing a similarity record of the history again.
#include <QDateTime>
#include <QTimeZone>
#include <QStackedWidget>
#include <algorithm>
#include <map>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/reading/word_utils.h"
#include "engine/report/word_issue_marker.h"
#include "engine/similarity/duplicate_extractor.h"
#include "engine/similarity/duplicate_models.h"
#include "engine/similarity/duplicate_service.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/widgets/file_folders.h"
#include "ui_qt/pages/duplicate_progress_page.h"
#include "ui_qt/pages/duplicate_result_page.h"
#include "ui_qt/pages/duplicate_selection_page.h"
#include "ui_qt/pages/history_page.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/tasks/duplicate_task.h"
#include "ui_qt/tasks/export_task.h"

namespace tessaly::main_window {

namespace {

namespace fs = std::filesystem;
namespace dm = duplicate_models;

// The check type and rule name are stored with each record that on_duplicate_completed saves, so
// changing either text gives new records another label than the ones already saved.
const char* const DUPLICATE_CHECK_TYPE = "相似性检查";
const char* const DUPLICATE_RULE_NAME = "重复性辅助筛查";
// The text spells out the limits of two and five itself, while start_real_duplicate takes its
// upper limit from duplicate_selection_page::MAX_DOCUMENTS; a change of that constant needs a
// change here too.
const char* const COUNT_REFUSAL = "相似性检查需要选择2—5份不同的DOCX文件。";
const char* const FAILURE_NOTICE = "重复性辅助筛查未完成，请检查DOCX文件后重试。";
// Rows do not keep the ids of the run, so a rebuilt result gets ids of its own: the first document
// becomes HISTORY-1 and the pair of the first row HISTORY-PAIR-1.
const char* const HISTORY_ID_PREFIX = "HISTORY-";
// Rows are written with NEAR_KEY; a row without it is read through OLDER_NEAR_KEY, so both texts
// have to stay as they are for stored records to keep this count.
const char* const NEAR_KEY = "近似文字段落";
const char* const OLDER_NEAR_KEY = "算法相似段落";

QString q(const std::string& text) { return QString::fromStdString(text); }
QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// "{name} 无效或已损坏：{problems}" for a document the gate refuses; empty when it passes.
QString invalid_document_reason(const fs::path& path) {
  const std::vector<std::string> problems = word_utils::validate_docx_file(path);
  if (problems.empty()) return {};
  return q(path.filename()) + QStringLiteral(" 无效或已损坏：") + q(text::join(problems, "；"));
}

// These texts are the format of stored rows, used by pair_row for writing and by
// duplicate_result_from_history for reading. A changed key would not fail: the reader would take
// the path as missing and look for the file elsewhere.
const char* const A_PATH_KEY = "文件A路径";
const char* const B_PATH_KEY = "文件B路径";
// With a common template, after the paths: the template's full path, and the three ratios before
// the template's text was left out (the fixed keys hold the filtered ones, which the verdict uses).
// A record viewed again shows both as the run did and compares with the same template once more.
const char* const TEMPLATE_PATH_KEY = "公共模板路径";
const char* const PLAIN_A_TO_B_KEY = "未去除模板A到B覆盖率";
const char* const PLAIN_B_TO_A_KEY = "未去除模板B到A覆盖率";
const char* const PLAIN_SIMILARITY_KEY = "未去除模板内容相似度";
// The pair's evidence, after the paths (raw rows only): what the evidence view shows again when
// the record is opened. Preview pictures are not kept; a pair keeps its first EVIDENCE_LIMIT items.
const char* const EVIDENCE_KEY = "重复证据";
// The limit holds for all kinds of one pair together, not for each kind.
constexpr std::size_t EVIDENCE_LIMIT = 400;
// How many items of the pair were left out of the record, when any were.
const char* const EVIDENCE_OMITTED_KEY = "omitted";

// ---- evidence as stored ----

json::Value position_value(const dm::DocumentPosition& position) {
  json::Value out = json::Value::object();
  out["source_part"] = position.source_part();
  out["anchor"] = position.anchor();
  out["label"] = position.label();
  // An unknown page is written as null, which stored_position turns back into no page because null
  // is not an integer.
  out["page_number"] = position.page_number() ? json::Value(*position.page_number()) : json::Value(nullptr);
  return out;
}

json::Value positions_value(const std::vector<dm::DocumentPosition>& positions) {
  json::Value out = json::Value::array();
  for (const dm::DocumentPosition& position : positions) out.push_back(position_value(position));
  return out;
}

// The keys here have to match those read in stored_text_match. A key that differs raises no error
// on reading; the field just comes back as empty text, 0 or false.
json::Value text_match_value(const dm::TextMatch& match) {
  json::Value out = json::Value::object();
  out["match_type"] = match.match_type();
  out["grade"] = match.grade();
  out["a_block_id"] = match.a_block_id();
  out["b_block_id"] = match.b_block_id();
  out["a_position"] = position_value(match.a_position());
  out["b_position"] = position_value(match.b_position());
  out["a_text"] = match.a_text();
  out["b_text"] = match.b_text();
  out["similarity"] = match.similarity();
  out["matched_characters"] = match.matched_characters();
  json::Value spans = json::Value::array();
  for (const dm::DifferenceSpan& span : match.differences())
    spans.push_back(json::Value{{"operation", span.operation()}, {"a_text", span.a_text()}, {"b_text", span.b_text()}});
  out["differences"] = std::move(spans);
  out["template_common"] = match.template_common();
  out["a_positions"] = positions_value(match.a_positions());
  out["b_positions"] = positions_value(match.b_positions());
  return out;
}

// One form serves tables, images, and headers and footers alike. Which of the three lists an item
// belongs to is told by the key that evidence_value puts the list under.
json::Value asset_match_value(const dm::AssetMatch& match) {
  json::Value out = json::Value::object();
  out["asset_type"] = match.asset_type();
  out["match_type"] = match.match_type();
  out["grade"] = match.grade();
  out["a_id"] = match.a_id();
  out["b_id"] = match.b_id();
  out["a_position"] = position_value(match.a_position());
  out["b_position"] = position_value(match.b_position());
  out["similarity"] = match.similarity();
  out["summary"] = match.summary();
  out["a_preview"] = match.a_preview();
  out["b_preview"] = match.b_preview();
  out["a_positions"] = positions_value(match.a_positions());
  out["b_positions"] = positions_value(match.b_positions());
  out["template_common"] = match.template_common();
  return out;
}

json::Value metadata_match_value(const dm::MetadataMatch& match) {
  return json::Value{{"field_name", match.field_name()}, {"field_label", match.field_label()}, {"value", match.value()},
                     {"grade", match.grade()}, {"statement", match.statement()}};
}

// The pair's evidence by kind, in the result's order, EVIDENCE_LIMIT items at most.
json::Value evidence_value(const dm::PairComparison& pair) {
  // The budget runs down across the kinds in the order of the add calls, so text is served first
  // and metadata last. With 390 text and 20 table matches, all the text and 10 tables are kept,
  // and nothing of the later kinds.
  std::size_t left = EVIDENCE_LIMIT;
  json::Value out = json::Value::object();
  auto add = [&](const char* kind, const auto& matches, auto value_of) {
    json::Value list = json::Value::array();
    for (const auto& match : matches) {
      // A spent budget ends the loop but not the call, so the kind is still written, as an empty
      // list.
      if (left == 0) break;
      --left;
      list.push_back(value_of(match));
    }
    out[kind] = std::move(list);
  };
  add("text", pair.text_matches(), text_match_value);
  add("table", pair.table_matches(), asset_match_value);
  add("image", pair.image_matches(), asset_match_value);
  add("header_footer", pair.header_footer_matches(), asset_match_value);
  add("metadata", pair.metadata_matches(), metadata_match_value);
  const std::size_t total = pair.text_matches().size() + pair.table_matches().size() + pair.image_matches().size() +
                            pair.header_footer_matches().size() + pair.metadata_matches().size();
  // Only a pair over the limit gets this key: 410 matches give 10. The reader takes a missing key
  // as 0, meaning that nothing was left out.
  if (total > EVIDENCE_LIMIT) out[EVIDENCE_OMITTED_KEY] = static_cast<long long>(total - EVIDENCE_LIMIT);
  return out;
}

// Returns a reference into the object, or to a shared null value when the object is no object or
// lacks the key. Callers can therefore chain lookups without checking, but must keep the object
// alive while they use the result.
const json::Value& field(const json::Value& object, const char* key) {
  static const json::Value NONE;
  if (!object.is_object()) return NONE;
  const auto it = object.find(key);
  return it == object.end() ? NONE : *it;
}
// The stored_ readers do not convert: a value of another type counts as missing and gives the
// neutral value. The row_ readers further down are the stricter ones, which refuse a figure they
// cannot read.
std::string stored_text(const json::Value& object, const char* key) {
  const json::Value& value = field(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}
double stored_real(const json::Value& object, const char* key) {
  const json::Value& value = field(object, key);
  return value.is_number() ? value.get<double>() : 0.0;
}
long long stored_integer(const json::Value& object, const char* key) {
  // Only a true JSON integer counts. A real such as 12.0 is read as 0 here, whereas row_integer
  // would give 12.
  const json::Value& value = field(object, key);
  return value.is_number_integer() ? value.get<long long>() : 0;
}
bool stored_flag(const json::Value& object, const char* key) {
  const json::Value& value = field(object, key);
  return value.is_boolean() && value.get<bool>();
}

dm::DocumentPosition stored_position(const json::Value& value) {
  const json::Value& page = field(value, "page_number");
  return dm::DocumentPosition({.source_part = stored_text(value, "source_part"),
                               .anchor = stored_text(value, "anchor"),
                               .label = stored_text(value, "label"),
                               .page_number = page.is_number_integer() ? std::optional<long long>(page.get<long long>())
                                                                       : std::nullopt});
}
std::vector<dm::DocumentPosition> stored_positions(const json::Value& value) {
  std::vector<dm::DocumentPosition> out;
  // A value that is no array, including the null that field gives for a missing key, yields an
  // empty list.
  if (value.is_array())
    for (const json::Value& item : value) out.push_back(stored_position(item));
  return out;
}

// Takes the item apart with the tolerant readers, so missing parts become empty text or 0. An
// exception thrown while the match is built goes up to put_stored_evidence, which drops that one
// item.
dm::TextMatch stored_text_match(const json::Value& value) {
  std::vector<dm::DifferenceSpan> spans;
  if (const json::Value& list = field(value, "differences"); list.is_array())
    for (const json::Value& span : list)
      spans.emplace_back(dm::DifferenceSpan::Fields{.operation = stored_text(span, "operation"),
                                                    .a_text = stored_text(span, "a_text"),
                                                    .b_text = stored_text(span, "b_text")});
  return dm::TextMatch({.match_type = stored_text(value, "match_type"),
                        .grade = stored_text(value, "grade"),
                        .a_block_id = stored_text(value, "a_block_id"),
                        .b_block_id = stored_text(value, "b_block_id"),
                        .a_position = stored_position(field(value, "a_position")),
                        .b_position = stored_position(field(value, "b_position")),
                        .a_text = stored_text(value, "a_text"),
                        .b_text = stored_text(value, "b_text"),
                        .similarity = stored_real(value, "similarity"),
                        .matched_characters = stored_integer(value, "matched_characters"),
                        .differences = std::move(spans),
                        .template_common = stored_flag(value, "template_common"),
                        .a_positions = stored_positions(field(value, "a_positions")),
                        .b_positions = stored_positions(field(value, "b_positions"))});
}

// Counterpart of asset_match_value, used for three kinds of evidence; the keys of both have to
// stay the same.
dm::AssetMatch stored_asset_match(const json::Value& value) {
  return dm::AssetMatch({.asset_type = stored_text(value, "asset_type"),
                         .match_type = stored_text(value, "match_type"),
                         .grade = stored_text(value, "grade"),
                         .a_id = stored_text(value, "a_id"),
                         .b_id = stored_text(value, "b_id"),
                         .a_position = stored_position(field(value, "a_position")),
                         .b_position = stored_position(field(value, "b_position")),
                         .similarity = stored_real(value, "similarity"),
                         .summary = stored_text(value, "summary"),
                         .a_preview = stored_text(value, "a_preview"),
                         .b_preview = stored_text(value, "b_preview"),
                         .a_positions = stored_positions(field(value, "a_positions")),
                         .b_positions = stored_positions(field(value, "b_positions")),
                         .template_common = stored_flag(value, "template_common")});
}

dm::MetadataMatch stored_metadata_match(const json::Value& value) {
  return dm::MetadataMatch({.field_name = stored_text(value, "field_name"),
                            .field_label = stored_text(value, "field_label"),
                            .value = stored_text(value, "value"),
                            .grade = stored_text(value, "grade"),
                            .statement = stored_text(value, "statement")});
}

// The stored evidence put on a rebuilt pair; an item that does not rebuild (damaged or of a
// form not known) is left out, the rest stays.
void put_stored_evidence(const json::Value& evidence, dm::PairComparison::Fields& pair) {
  // The try stands inside the loop so that a bad item costs only itself and not the rest of its
  // list. A kind that is missing or no array leaves the pair's list as it was.
  auto read = [&](const char* kind, auto& into, auto rebuild) {
    const json::Value& list = field(evidence, kind);
    if (!list.is_array()) return;
    for (const json::Value& item : list) {
      try {
        into.push_back(rebuild(item));
      } catch (const std::exception&) {
      }
    }
  };
  // The kind names have to equal those in evidence_value. Tables, images, and headers and footers
  // go through the same rebuild function, so a swapped name would file items under the wrong kind
  // without any error.
  read("text", pair.text_matches, stored_text_match);
  read("table", pair.table_matches, stored_asset_match);
  read("image", pair.image_matches, stored_asset_match);
  read("header_footer", pair.header_footer_matches, stored_asset_match);
  read("metadata", pair.metadata_matches, stored_metadata_match);
}

// One record row of a compared pair. After the row's fixed keys come the two documents' full
// paths, so that a record viewed again can compare the same files once more.
json::Value pair_row(const dm::PairComparison& pair, const std::map<std::string, fs::path>& paths_by_id,
                     const std::optional<fs::path>& template_path) {
  const dm::PairMetrics& metrics = pair.metrics();
  json::Value row = json::Value::object();
  row["检查结果"] = pair.review_level();
  row["文件A"] = pair.a_name();
  row["文件B"] = pair.b_name();
  // The review figures go under the fixed keys; the plain ones follow further down, and only for a
  // ratio that has a filtered value.
  row["A到B覆盖率"] = metrics.review_a_to_b_coverage();
  row["B到A覆盖率"] = metrics.review_b_to_a_coverage();
  row["内容相似度"] = metrics.review_content_similarity();
  row["完全相同段落"] = metrics.exact_paragraph_count();
  row[NEAR_KEY] = metrics.near_paragraph_count();
  row["A有效字符"] = metrics.a_effective_characters();
  row["B有效字符"] = metrics.b_effective_characters();
  row["文件完全相同"] = pair.file_hash_identical();
  // An id without a known path leaves its key out rather than storing an empty text. On reading,
  // the document is then looked for by its name.
  for (const auto& [key, id] : {std::pair{A_PATH_KEY, &pair.a_id()}, std::pair{B_PATH_KEY, &pair.b_id()}}) {
    if (const auto it = paths_by_id.find(*id); it != paths_by_id.end()) row[key] = it->second.string();
  }
  if (template_path) {
    row[TEMPLATE_PATH_KEY] = template_path->string();
    // Each plain ratio is written only when its filtered counterpart exists, because the mere
    // presence of the plain key tells the reader that the fixed key holds a filtered value. With
    // 0.62 plain and 0.35 filtered, the fixed key holds 0.35 and this one 0.62.
    if (metrics.template_filtered_a_to_b()) row[PLAIN_A_TO_B_KEY] = metrics.a_to_b_coverage();
    if (metrics.template_filtered_b_to_a()) row[PLAIN_B_TO_A_KEY] = metrics.b_to_a_coverage();
    if (metrics.template_filtered_similarity()) row[PLAIN_SIMILARITY_KEY] = metrics.content_similarity();
  }
  return row;
}


double seconds_between(const dm::OffsetDateTime& start, const dm::OffsetDateTime& finish) {
  const auto elapsed = std::chrono::duration<double>(finish.utc - start.utc).count();
  // A finish before the start, as after a clock change, gives 0 rather than a negative duration.
  return std::max(0.0, elapsed);
}

// ---- reading a stored row back ----

const json::Value* member(const json::Value& row, const char* key) {
  if (!row.is_object()) return nullptr;
  const auto it = row.find(key);
  return it == row.end() || it->is_null() ? nullptr : &*it;
}

// The value as text without surrounding white space; empty when missing.
std::string row_text(const json::Value& row, const char* key) {
  const json::Value* value = member(row, key);
  // A value that is not text is turned into text first, so a name stored as a number can still be
  // used.
  return value ? text::strip(json::to_display_text(*value)) : std::string();
}

// A damaged figure refuses the whole record, where damaged evidence only loses an item: the
// exception leaves duplicate_result_from_history, and view_duplicate_record then shows nothing.
// Being noreturn, it can end the readers below without a return value.
[[noreturn]] void refuse_value(const char* key) {
  throw errors::ValueError(std::string("相似性记录的数值无效：") + key);
}

// A real; 0 when missing or empty text.
double row_real(const json::Value& row, const char* key) {
  const json::Value* value = member(row, key);
  if (!value) return 0.0;
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) {
    const std::string stripped = text::strip(value->get_ref<const std::string&>());
    // Blank text counts as a missing figure and gives 0, while text that does not parse falls
    // through to the refusal: " 0.85 " gives 0.85 and "abc" is refused.
    if (stripped.empty()) return 0.0;
    if (const auto parsed = text::parse_float(stripped)) return *parsed;
  }
  refuse_value(key);
}

// An integer (a real is cut towards zero); 0 when missing or empty text.
long long row_integer(const json::Value& row, const char* key) {
  const json::Value* value = member(row, key);
  if (!value) return 0;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_integer()) return value->get<long long>();
  if (value->is_number_float()) {
    const double real = value->get<double>();
    // Converting a real outside the range of long long is undefined in C++, and so is converting
    // NaN or infinity. The bound of 9.0e18 lies a little below the type's maximum of about
    // 9.22e18; within it, 12.9 becomes 12 and -2.7 becomes -2.
    if (!std::isfinite(real) || std::fabs(real) > 9.0e18) refuse_value(key);
    return static_cast<long long>(std::trunc(real));
  }
  if (value->is_string()) {
    const std::string stripped = text::strip(value->get_ref<const std::string&>());
    if (stripped.empty()) return 0;
    if (const auto parsed = text::parse_int(stripped)) return *parsed;
  }
  refuse_value(key);
}

dm::OffsetDateTime stored_utc(const std::string& created_at) {
  QDateTime moment = QDateTime::fromString(q(created_at), Qt::ISODate);
  if (!moment.isValid()) throw errors::ValueError("相似性记录的时间无效：" + created_at);
  // Text without an offset is parsed as local time. setTimeZone keeps the clock reading and
  // changes only the zone, so "2024-05-01T08:00:00" means 08:00 UTC on any machine; a conversion
  // with toUTC would shift it by the local offset.
  moment.setTimeZone(QTimeZone::utc());
  return {std::chrono::sys_time<std::chrono::microseconds>(std::chrono::milliseconds(moment.toMSecsSinceEpoch())),
          std::chrono::minutes(0)};
}

}  // namespace

// Names at most two documents and then the count: one name stands alone, two give "A、B（共2份）", and
// four give "A、B等4份". No names give an empty text.
std::string duplicate_record_name(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  if (names.size() == 1) return names.front();
  const std::string lead = names[0] + "、" + names[1];
  if (names.size() == 2) return lead + "（共2份）";
  return lead + "等" + std::to_string(names.size()) + "份";
}

// Rebuilds a result from the rows alone, in steps that build on each other: the names, a path and
// an id for each, the pairs, the template, and last the times. Throws when a figure or the
// record's time cannot be read. The omitted map may be null; otherwise it receives, by pair id,
// how many evidence items were left out of the record.
dm::DuplicateTaskResult duplicate_result_from_history(const check_history_store::CheckHistoryRecord& record,
                                                      std::map<std::string, long long>* omitted) {
  const std::vector<json::Value>& rows = record.raw_results();
  std::vector<std::string> names;
  // The stored full path of each name (rows written before the paths were stored have none).
  std::map<std::string, fs::path> stored_paths;
  // Names are collected in the order in which they first appear: the rows A-B, A-C and B-C give A,
  // B, C. The position in this list later decides a document's id and which one counts as the
  // first.
  for (const json::Value& row : rows) {
    for (const auto& [key, path_key] : {std::pair{"文件A", A_PATH_KEY}, std::pair{"文件B", B_PATH_KEY}}) {
      std::string name = row_text(row, key);
      if (name.empty()) continue;
      const std::string path = row_text(row, path_key);
      // A stored path is used only when its file name agrees with the row's name, so a document
      // never gets the path of another file. emplace keeps the first path found for a name.
      if (!path.empty() && fs::path(path).filename() == fs::path(name)) stored_paths.emplace(name, path);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
  }
  // A record without usable names still gets one document, so the loops below have at least one
  // entry and names[0] exists.
  if (names.empty()) names.push_back(record.document_name());

  // Without a stored path, a document is looked for beside the first one.
  const fs::path first_folder = fs::path(record.document_path()).parent_path();
  // Tries the sources from the most to the least certain: the stored path, the record's own path
  // for the first document, a file of that name in the first document's folder, and last the bare
  // name.
  const auto path_of = [&](std::size_t i) {
    if (const auto it = stored_paths.find(names[i]); it != stored_paths.end()) return it->second;
    // on_duplicate_completed saves the path of the first document as the record's path, so it fits
    // only index 0.
    if (i == 0) return fs::path(record.document_path());
    std::error_code error;
    const fs::path beside = first_folder / fs::path(names[i]).filename();
    // The error_code form keeps an unreachable drive or folder from throwing; the document then
    // just counts as not found there.
    if (!first_folder.empty() && fs::is_regular_file(beside, error)) return beside;
    // A name without a folder part stays a relative path, which view_duplicate_record does not
    // select again.
    return fs::path(names[i]);
  };
  std::vector<dm::ExtractedDocument> documents;
  std::vector<dm::InternalDuplicateResult> internal;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string file_id = HISTORY_ID_PREFIX + std::to_string(i + 1);
    documents.emplace_back(dm::ExtractedDocument::Fields{.file_id = file_id, .path = path_of(i), .name = names[i]});
    internal.emplace_back(dm::InternalDuplicateResult::Fields{.file_id = file_id, .file_name = names[i]});
  }
  // Pairs find their documents by name, since the rows hold no ids. A name that no document has
  // gets the fallback, such as A-3 for the third row.
  const auto id_of = [&documents](const std::string& name, const std::string& fallback) {
    for (const dm::ExtractedDocument& document : documents)
      if (document.name() == name) return document.file_id();
    return fallback;
  };

  std::vector<dm::PairComparison> pairs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json::Value& row = rows[i];
    const std::string number = std::to_string(i + 1);
    std::string a_name = row_text(row, "文件A");
    std::string b_name = row_text(row, "文件B");
    // A missing name gets a placeholder so that the pair can still be shown. The placeholder was
    // not collected as a document, so id_of normally answers with the fallback id.
    if (a_name.empty()) a_name = "文件A";
    if (b_name.empty()) b_name = "文件B";
    // Only the presence of the key decides here. A newer row whose count is null therefore reads
    // as 0 and does not go on to the older key.
    const bool has_near = row.is_object() && row.contains(NEAR_KEY);
    // With the plain ratios kept beside them, the fixed keys hold the template-filtered ones.
    dm::PairMetrics::Fields figures{.a_to_b_coverage = row_real(row, "A到B覆盖率"),
                                    .b_to_a_coverage = row_real(row, "B到A覆盖率"),
                                    .content_similarity = row_real(row, "内容相似度"),
                                    .exact_paragraph_count = row_integer(row, "完全相同段落"),
                                    .near_paragraph_count = row_integer(row, has_near ? NEAR_KEY : OLDER_NEAR_KEY),
                                    .a_effective_characters = row_integer(row, "A有效字符"),
                                    .b_effective_characters = row_integer(row, "B有效字符")};
    // Undoes what pair_row did: the filtered value moves out of the fixed field and the plain one
    // takes its place. A row with 0.35 under the fixed key and 0.62 under the plain key ends with
    // filtered 0.35 and value 0.62. The copy has to come first, or the filtered value would be
    // overwritten.
    const auto unfilter = [&row](const char* plain_key, double& value, std::optional<double>& filtered) {
      if (!member(row, plain_key)) return;
      filtered = value;
      value = row_real(row, plain_key);
    };
    unfilter(PLAIN_A_TO_B_KEY, figures.a_to_b_coverage, figures.template_filtered_a_to_b);
    unfilter(PLAIN_B_TO_A_KEY, figures.b_to_a_coverage, figures.template_filtered_b_to_a);
    unfilter(PLAIN_SIMILARITY_KEY, figures.content_similarity, figures.template_filtered_similarity);
    // The figures are moved from here, so all three unfilter calls have to come before this line.
    dm::PairMetrics metrics(std::move(figures));
    const json::Value* identical = member(row, "文件完全相同");
    dm::PairComparison::Fields pair{.pair_id = HISTORY_ID_PREFIX + std::string("PAIR-") + number,
                                    .a_id = id_of(a_name, "A-" + number),
                                    .b_id = id_of(b_name, "B-" + number),
                                    .a_name = a_name,
                                    .b_name = b_name,
                                    .metrics = std::move(metrics),
                                    .file_hash_identical = identical && json::truthy(*identical)};
    if (const json::Value* evidence = member(row, EVIDENCE_KEY)) {
      put_stored_evidence(*evidence, pair);
      // The count is entered under the rebuilt pair id, the one the result page sees as well. This
      // has to happen before the pair is moved into the list below.
      if (const long long left_out = stored_integer(*evidence, EVIDENCE_OMITTED_KEY); omitted && left_out > 0)
        (*omitted)[pair.pair_id] = left_out;
    }
    pairs.emplace_back(std::move(pair));
  }

  // The common template the run compared with, when it had one.
  std::optional<dm::ExtractedDocument> template_document;
  // pair_row writes the same template into each row of a run, so the first row that has a path is
  // enough.
  for (const json::Value& row : rows) {
    const std::string path = row_text(row, TEMPLATE_PATH_KEY);
    if (path.empty()) continue;
    // The rebuilt template gets the same fixed id that the service gives it, not a HISTORY id,
    // because it is not one of the compared documents.
    template_document = dm::ExtractedDocument(dm::ExtractedDocument::Fields{
        .file_id = std::string(duplicate_service::TEMPLATE_FILE_ID), .path = path, .name = fs::path(path).filename().string()});
    break;
  }

  const dm::OffsetDateTime started = stored_utc(record.created_at());
  dm::OffsetDateTime finished = started;
  // The finish is the start plus the stored duration, so seconds_between gives that duration back,
  // cut to whole microseconds. A negative duration counts as 0.
  finished.utc += std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::duration<double>(std::max(record.duration_seconds(), 0.0)));
  return dm::DuplicateTaskResult({.documents = std::move(documents),
                                  .pair_results = std::move(pairs),
                                  .internal_results = std::move(internal),
                                  .started_at = started,
                                  .finished_at = finished,
                                  .template_document = std::move(template_document)});
}

void MainWindow::start_real_duplicate(const std::vector<fs::path>& paths, const std::optional<fs::path>& template_path) {
  if (duplicate_task.is_running()) return;
  std::vector<fs::path> documents;
  for (const fs::path& path : paths) {
    // Paths are resolved before they are compared, and repeats are dropped before the count is
    // checked. The same file chosen twice is one document and is refused as too few.
    fs::path resolved = duplicate_extractor::resolve_input_path(path);
    if (std::find(documents.begin(), documents.end(), resolved) == documents.end()) documents.push_back(std::move(resolved));
  }
  QString reason;
  if (documents.size() < 2 || documents.size() > static_cast<std::size_t>(duplicate_selection_page::MAX_DOCUMENTS)) {
    reason = QString::fromUtf8(COUNT_REFUSAL);
  }
  // The loop stops at the first document with a problem, so the user is told about one file at a
  // time and later files are not opened needlessly.
  for (std::size_t i = 0; reason.isEmpty() && i < documents.size(); ++i) reason = invalid_document_reason(documents[i]);
  std::optional<fs::path> resolved_template;
  // The template is looked at only once all documents have passed. An empty path means the same as
  // no template.
  if (reason.isEmpty() && template_path && !template_path->empty()) {
    resolved_template = duplicate_extractor::resolve_input_path(*template_path);
    reason = invalid_document_reason(*resolved_template);
  }
  // A refusal keeps its reason and shows it on the page; nothing else changes.
  if (!reason.isEmpty()) {
    last_duplicate_error = reason;
    duplicate_selection_page->show_error_message(reason);
    return;
  }
  try {
    begin_duplicate_run(documents, resolved_template);
  } catch (const std::exception& error) {
    last_duplicate_error = QString::fromUtf8(error.what());
    // An exception can come after the progress view was opened but before the task runs. The page
    // then has to go back to its selection, or it would wait for a run that never ends; with a
    // task already running, the progress view stays.
    if (!duplicate_task.is_running()) duplicate_selection_page->show_selection_state();
  }
}

void MainWindow::begin_duplicate_run(const std::vector<fs::path>& paths, const std::optional<fs::path>& template_path) {
  // The caller has checked this too; the guard here protects the running task's handle and the
  // last result, which the next lines would overwrite.
  if (duplicate_task.is_running()) return;
  last_duplicate_error.clear();
  last_duplicate_result.reset();
  const auto count = static_cast<long long>(paths.size());
  QStringList names;
  for (const fs::path& path : paths) names << q(path.filename());
  // Each document is compared with each other one once, so n documents give n(n-1)/2 pairs: 2 give
  // 1, and 5 give 10.
  duplicate_progress_page->set_context(names, count * (count - 1) / 2, template_path ? q(template_path->filename()) : QString());
  duplicate_progress_page->begin();
  duplicate_selection_page->show_error_message(QString());
  show_duplicate_progress();
  const duplicate_service::DuplicateRequest request(
      {.document_paths = paths, .template_path = template_path, .use_page_locator = true});
  duplicate_task::DuplicateTask* task = duplicate_task_factory_(request, this);
  // The handle is set and all signals are connected before start, so that no early progress or
  // ending is missed and the run already counts as this window's task.
  duplicate_task = TaskHandle::of(task);
  connect(task, &duplicate_task::DuplicateTask::progress, duplicate_progress_page,
          &duplicate_progress_page::DuplicateProgressPage::update_progress);
  connect(task, &duplicate_task::DuplicateTask::completed, this, &MainWindow::on_duplicate_completed);
  connect(task, &duplicate_task::DuplicateTask::cancelled, this, &MainWindow::on_duplicate_cancelled);
  connect(task, &duplicate_task::DuplicateTask::failed, this, &MainWindow::on_duplicate_failed);
  // The task deletes itself only at its stopped signal, not at completed, cancelled or failed,
  // because it still runs while those endings are delivered.
  connect(task, &worker_task::WorkerTask::stopped, task, &QObject::deleteLater);
  task->start();
}

void MainWindow::on_duplicate_completed(const dm::DuplicateTaskResult& result) {
  // Read before the page changes state. A user who has gone to another page meanwhile is not
  // pulled back; the result waits on the similarity page.
  const bool was_current = page_stack->currentWidget() == duplicate_selection_page;
  last_duplicate_result = result;
  duplicate_result_page->set_result(result);
  bool saving = false;
  // A result without documents is not recorded, since the record takes its path from the first
  // one.
  if (!result.documents().empty()) {
    try {
      std::vector<std::string> names;
      for (const dm::ExtractedDocument& document : result.documents()) names.push_back(document.name());
      std::map<std::string, fs::path> paths_by_id;
      for (const dm::ExtractedDocument& document : result.documents()) paths_by_id[document.file_id()] = document.path();
      std::vector<json::Value> rows;
      std::optional<fs::path> template_path;
      if (result.template_document()) template_path = result.template_document()->path();
      for (const dm::PairComparison& pair : result.pair_results())
        rows.push_back(pair_row(pair, paths_by_id, template_path));
      check_history_store::SaveArgs record;
      record.document_path = result.documents().front().path();
      record.document_name = duplicate_record_name(names);
      record.check_type = DUPLICATE_CHECK_TYPE;
      record.rule_name = DUPLICATE_RULE_NAME;
      // The raw rows are a copy and the shown rows take the original, so this line has to come
      // before the move. The evidence added later reaches only the raw rows.
      record.raw_results = rows;
      record.ui_rows = std::move(rows);
      record.nonconforming_count = result.important_review_count();
      record.duration_seconds = seconds_between(result.started_at(), result.finished_at());
      // Written, and the history read again, off the GUI thread; the flow has finished once saved.
      // The raw rows take each pair's evidence there too.
      auto pairs = std::make_shared<const std::vector<dm::PairComparison>>(result.pair_results());
      history_page->update_in_background(
          [record = std::move(record), pairs](check_history_store::CheckHistoryStore& store) mutable {
            // Row i belongs to pair i, because the rows were built from pair_results in order; the
            // double bound guards the index all the same. The worker uses its own shared copy of
            // the pairs, so a new run may replace the window's last result while this one is being
            // written.
            for (std::size_t i = 0; i < record.raw_results.size() && i < pairs->size(); ++i)
              record.raw_results[i][EVIDENCE_KEY] = evidence_value((*pairs)[i]);
            store.save(record);
          },
          [this](const QString& error) {
            note_history_write(error);
            Q_EMIT duplicate_workflow_finished();
          });
      // Set only once the write has been handed over. If anything before it throws, the flag stays
      // false and the end of the method reports the flow as finished instead of the callback.
      saving = true;
    } catch (const std::exception& error) {
      last_history_error = QString::fromUtf8(error.what());
    }
  }
  duplicate_selection_page->show_result_state();
  if (was_current) show_duplicate_result();
  // The finished signal comes from exactly one place: from here when nothing is being saved,
  // otherwise from the callback above once the write has ended, also when it ended with an error.
  if (!saving) Q_EMIT duplicate_workflow_finished();
}

// The task still runs while its ending is delivered, and show_page("duplicate") would then bring
// the progress state back: the page returns to its selection after the navigation.
void MainWindow::return_to_duplicate_selection() {
  if (page_stack->currentWidget() == duplicate_selection_page) show_page("duplicate");
  duplicate_selection_page->show_selection_state();
}

void MainWindow::on_duplicate_cancelled() {
  return_to_duplicate_selection();
  Q_EMIT duplicate_workflow_cancelled();
}

void MainWindow::on_duplicate_failed(const QString& text) {
  // The full error text is kept here and sent with the signal, while the page shows only the
  // general notice.
  last_duplicate_error = text;
  duplicate_selection_page->show_error_message(QString::fromUtf8(FAILURE_NOTICE));
  return_to_duplicate_selection();
  Q_EMIT duplicate_workflow_failed(text);
}

void MainWindow::request_duplicate_cancellation() {
  // Only passes the request on. The page goes back to its selection when the task reports its end
  // through on_duplicate_cancelled.
  if (duplicate_task.is_running()) duplicate_task.cancel();
}

void MainWindow::rerun_duplicate_check() {
  const std::vector<fs::path> paths = duplicate_selection_page->selected_paths();
  // Fewer than two files can remain selected, for example after opening a record whose documents
  // are partly gone. There is then nothing to compare, and the flow starts over with an empty
  // selection.
  if (paths.size() < 2) {
    restart_duplicate_check();
    return;
  }
  start_real_duplicate(paths, duplicate_selection_page->template_path());
}

void MainWindow::restart_duplicate_check() {
  // Forgets the result as well as the selection, so that an export started afterwards finds
  // nothing to work on.
  last_duplicate_result.reset();
  duplicate_selection_page->set_documents({});
  duplicate_selection_page->set_template(std::nullopt);
  duplicate_selection_page->show_selection_state();
  show_page("duplicate");
}

void MainWindow::export_duplicate_marked_copies() {
  // The window has one export task for all pages. If the running export belongs to another page,
  // the request is dropped; only an export begun from this page is cancelled.
  if (export_task.is_running()) {
    // The export button reads "取消导出" while its export runs.
    if (duplicate_selection_page->is_exporting()) cancel_export();
    return;
  }
  const auto* result = std::any_cast<dm::DuplicateTaskResult>(&last_duplicate_result);
  // The cast gives null after the last result was reset, so this covers both no result and a
  // result without documents.
  if (!result || result->documents().empty()) return;
  const QString title = QStringLiteral("选择问题标注副本保存位置");
  const QString start = q(result->documents().front().path().parent_path());
  // A folder question set in file_questions takes the place of the system dialog. An empty answer
  // from either one means that the user chose nothing.
  const QString folder = file_questions.folder ? file_questions.folder(this, title, start)
                                               : file_folders::choose_folder(this, title, start);
  if (folder.isEmpty()) return;
  // The copies are written on the export task's worker; their paths come back with its end.
  auto written = std::make_shared<std::vector<fs::path>>();
  // A result opened from the history keeps its evidence for the view only: the documents may have
  // changed since, so its files are read and compared again (as 重新检查 does) and the copies
  // marked from that comparison; a file no longer there is named in the failure.
  const bool stored = duplicate_result_page->showing_stored_result();
  // The job runs off the GUI thread and so works on its own copy of the result, and it reads the
  // page's stored state beforehand. A new run or another opened record cannot change what is being
  // exported.
  export_task::ExportJob job(
      [result = std::make_shared<const dm::DuplicateTaskResult>(*result), stored,
       folder = fs::path(folder.toStdString()),
       written](const auto& progress) {
        const QString message = QStringLiteral("正在导出问题标注副本…");
        // Reported before the comparison, which can take a while for a stored result, so that the
        // page shows its message from the start.
        progress(0, message);
        const dm::DuplicateTaskResult compared = stored ? duplicate_service::compare_again(*result) : *result;
        const std::vector<word_issue_marker::MarkedCopy> copies = word_issue_marker::export_duplicate_issue_copies(
            compared, folder, [&](int percent) { progress(percent, message); });
        export_task::ExportOutcome outcome;
        for (const word_issue_marker::MarkedCopy& copy : copies) {
          written->push_back(copy.path);
          // The first copy becomes the main path of the outcome and the others go to more_paths:
          // three copies give one path and two more. With no copies the path stays empty.
          if (outcome.path.empty()) {
            outcome.path = copy.path;
          } else {
            outcome.more_paths.push_back(copy.path);
          }
        }
        return outcome;
      });
  duplicate_selection_page->begin_export();
  start_export_task(
      std::move(job),
      {duplicate_selection_page,
       [page = duplicate_selection_page](int percent, const QString& message) {
         page->update_export_progress(percent, message);
       },
       [page = duplicate_selection_page] { page->end_export(); },
       [this, written](const QString&, qlonglong) { show_duplicate_export_notice(*written); }},
      QStringLiteral("未能生成问题标注副本。"));
}

// How many copies were written; with none, that no compared document had a place to mark.
void MainWindow::show_duplicate_export_notice(const std::vector<fs::path>& copies) {
  dialogs::UnifiedDialog* notice = nullptr;
  if (!copies.empty()) {
    notice = new dialogs::UnifiedDialog(QStringLiteral("导出成功"), QStringLiteral("circle-check"),
                                        QString::fromLatin1(theme::COLORS.at("primary")), QStringLiteral("#EAF2FF"),
                                        QSize(480, 260), this);
    notice->add_message(QStringLiteral("已生成 %1 份问题标注副本。").arg(copies.size()));
    add_saved_place(notice, copies);
  } else {
    notice = new dialogs::UnifiedDialog(QStringLiteral("未生成标注副本"), QStringLiteral("circle-info"),
                                        QString::fromLatin1(theme::COLORS.at("primary")), QStringLiteral("#EAF2FF"),
                                        QSize(440, 220), this);
    notice->add_message(QStringLiteral("比对的文档中没有可以标注的重复内容，未生成问题标注副本。"));
    notice->add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
  }
  last_dialog.reset(notice);
  notice->center_on_parent();
  notice->show();
}

void MainWindow::view_duplicate_record(const check_history_store::CheckHistoryRecord& record) {
  std::optional<dm::DuplicateTaskResult> result;
  std::map<std::string, long long> omitted;
  try {
    result = duplicate_result_from_history(record, &omitted);
  } catch (const std::exception&) {
    return;  // a record that cannot be rebuilt is not shown
  }
  // The record's files that still exist stand selected again: "重新检查" compares them anew. (Set
  // first: a change of the selection outside the result state resets the result view.)
  std::vector<fs::path> files;
  for (const dm::ExtractedDocument& document : result->documents()) {
    std::error_code error;
    // Only absolute paths are tested. A bare name left by the rebuild would be looked up in the
    // program's working directory and could match an unrelated file.
    if (document.path().is_absolute() && fs::is_regular_file(document.path(), error)) files.push_back(document.path());
  }
  duplicate_selection_page->set_documents(files);
  // The run's template stands chosen again, so that "重新检查" compares as the run did; a template
  // that is gone is said, and a re-check then goes without it.
  duplicate_selection_page->set_template(std::nullopt);
  // Reached after the old template was cleared, so a record without a template does not inherit
  // the one chosen before. The file is tested first, and a template that the page itself refuses
  // is reported in the same way as a missing one.
  if (const auto& used = result->template_document()) {
    std::error_code error;
    if (fs::is_regular_file(used->path(), error) && duplicate_selection_page->set_template(used->path())) {
      duplicate_selection_page->show_error_message(QString());
    } else {
      duplicate_selection_page->show_error_message(
          QStringLiteral("这次检查使用的公共模板已不存在：%1。重新检查将不使用公共模板，结果可能与记录不同。")
              .arg(q(used->name())));
    }
  } else {
    duplicate_selection_page->show_error_message(QString());
  }
  last_duplicate_result = *result;
  // The flag marks the result as stored. export_duplicate_marked_copies asks for it later and then
  // compares the files again instead of using the kept evidence.
  duplicate_result_page->set_result(*result, true);
  // The counts are keyed by the pair ids of the result set just above, so the two calls have to
  // use the same rebuilt result.
  duplicate_result_page->set_stored_omissions(std::move(omitted));
  // The run line above the result tells that stored run, not a run under way.
  duplicate_progress_page->show_finished(static_cast<long long>(result->documents().size()), result->pair_count(),
                                         static_cast<std::int64_t>(seconds_between(result->started_at(), result->finished_at())));
  show_duplicate_result();
}

}  // namespace tessaly::main_window
