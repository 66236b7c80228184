/*
 * Checks the similarity records as they are built and derives the values they do not store. Each
 * checking constructor first moves its fields into the Record base and then tests them there,
 * throwing errors::ValueError at the first bad one, so the derived methods can rely on the ranges.
 * A pair's level comes from its metrics and asset matches, and the task totals are computed from
 * the pairs on each call. A duplicate group expands its index ranges through the shared table
 * whenever its text or positions are asked for.
 */
#include "engine/similarity/duplicate_models.h"

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/base/text.h"

namespace tessaly::duplicate_models {

namespace {

// A fraction must lie in [0, 1]; the comparison is written so that NaN is refused too.
void check_ratio(double value, std::string_view label) {
  if (!(value >= 0.0 && value <= 1.0)) {
    throw errors::ValueError(std::string(label) + "必须在0到1之间");
  }
}

// An absent ratio passes, since it means that no filtered figure exists, which differs from a
// figure of 0.0.
void check_optional_ratio(const std::optional<double>& value, std::string_view label) {
  if (value) check_ratio(*value, label);
}

long long count_grade(const std::vector<AssetMatch>& matches, std::string_view grade) {
  return static_cast<long long>(std::count_if(matches.begin(), matches.end(), [&](const AssetMatch& m) {
    return m.grade() == grade && !m.template_common();
  }));
}

}  // namespace

// The checks read fields_ because the parameter has already been moved from. The label is tested
// for blankness, not just emptiness, as it is the part shown to the reader.
DocumentPosition::DocumentPosition(Fields fields) : Record(std::move(fields)) {
  if (fields_.source_part.empty() || fields_.anchor.empty() || text::is_blank(fields_.label)) {
    throw errors::ValueError("文档位置必须包含来源部件、锚点和可读位置");
  }
  if (fields_.page_number && *fields_.page_number <= 0) {
    throw errors::ValueError("真实页码必须大于0");
  }
}

std::string DocumentPosition::display() const {
  // The escaped bytes are the UTF-8 form of the middle dot; the space after them also ends the hex
  // escape.
  if (fields_.page_number) {
    return "第" + std::to_string(*fields_.page_number) + "页 \xC2\xB7 " + fields_.label;
  }
  return fields_.label + "（未取得页码）";
}

long long TextBlock::effective_characters() const {
  return static_cast<long long>(text::length(fields_.normalized_text));
}

long long ExtractedDocument::effective_text_characters() const {
  long long total = 0;
  for (const auto& block : fields_.text_blocks) {
    if (block.kind() == "paragraph") total += block.effective_characters();
  }
  return total;
}

TextMatch::TextMatch(Fields fields) : Record(std::move(fields)) {
  const auto& type = fields_.match_type;
  if (type != "exact" && type != "near" && type != "rare_fragment") {
    throw errors::ValueError("未知文字匹配类型");
  }
  if (fields_.grade != "A" && fields_.grade != "B") {
    throw errors::ValueError("文字证据等级只能是A或B");
  }
  check_ratio(fields_.similarity, "文字相似度");
  if (fields_.matched_characters < 0) {
    throw errors::ValueError("匹配字符数不能为负数");
  }
}

PairMetrics::PairMetrics(Fields fields) : Record(std::move(fields)) {
  check_ratio(fields_.a_to_b_coverage, "a_to_b_coverage");
  check_ratio(fields_.b_to_a_coverage, "b_to_a_coverage");
  check_ratio(fields_.content_similarity, "content_similarity");
  check_optional_ratio(fields_.template_filtered_a_to_b, "template_filtered_a_to_b");
  check_optional_ratio(fields_.template_filtered_b_to_a, "template_filtered_b_to_a");
  check_optional_ratio(fields_.template_filtered_similarity, "template_filtered_similarity");
  // One test of the minimum covers all four counts; zero is accepted.
  const long long smallest = std::min({fields_.exact_paragraph_count, fields_.near_paragraph_count,
                                       fields_.a_effective_characters, fields_.b_effective_characters});
  if (smallest < 0) throw errors::ValueError("重复性统计数量不能为负数");
}

double PairMetrics::review_a_to_b_coverage() const noexcept {
  return fields_.template_filtered_a_to_b.value_or(fields_.a_to_b_coverage);
}

double PairMetrics::review_b_to_a_coverage() const noexcept {
  return fields_.template_filtered_b_to_a.value_or(fields_.b_to_a_coverage);
}

double PairMetrics::review_content_similarity() const noexcept {
  return fields_.template_filtered_similarity.value_or(fields_.content_similarity);
}

AssetMatch::AssetMatch(Fields fields) : Record(std::move(fields)) { check_ratio(fields_.similarity, "对象相似度"); }

std::string PairComparison::review_level() const {
  const auto& m = fields_.metrics;
  // The highest of the three ratios decides, so a short document largely contained in a long one
  // still stands out through its own coverage.
  const double review_value =
      std::max({m.review_a_to_b_coverage(), m.review_b_to_a_coverage(), m.review_content_similarity()});
  long long exact_objects = 0;
  long long similar_objects = 0;
  for (const auto* group : {&fields_.table_matches, &fields_.image_matches, &fields_.header_footer_matches}) {
    exact_objects += count_grade(*group, "A");
    similar_objects += count_grade(*group, "B");
  }
  const long long exact_paragraphs = m.exact_paragraph_count();
  // One condition is enough. A ratio of 0.34 with 9 exact paragraphs and one grade A object stays
  // below this level, while a second grade A object reaches it. Grade B objects count only towards
  // the lower level below.
  if (fields_.file_hash_identical || review_value >= 0.35 || exact_paragraphs >= 10 || exact_objects >= 2) {
    return std::string(REVIEW_LEVEL_IMPORTANT);
  }
  if (review_value >= 0.1 || exact_paragraphs >= 1 || exact_objects + similar_objects >= 1) {
    return std::string(REVIEW_LEVEL_SUGGESTED);
  }
  return std::string(REVIEW_LEVEL_NONE);
}

namespace {

// Explicit positions come first, then those of each range in order, so {first 2, count 3} adds
// entries 2, 3 and 4. Ranges must lie inside the table, which the group's constructor checks.
std::vector<DocumentPosition> resolved_positions(const InternalDuplicateGroupFields& f) {
  std::vector<DocumentPosition> out = f.positions;
  if (!f.table) return out;
  for (const BlockRange& range : f.ranges)
    out.insert(out.end(), f.table->positions.begin() + static_cast<std::ptrdiff_t>(range.first),
               f.table->positions.begin() + static_cast<std::ptrdiff_t>(range.first + range.count));
  return out;
}

// A stored text wins; otherwise only the first range supplies the text, since the other ranges are
// further places of the group.
std::string resolved_representative(const InternalDuplicateGroupFields& f) {
  if (!f.representative_text.empty() || !f.table || f.ranges.empty()) return f.representative_text;
  const BlockRange& range = f.ranges.front();
  std::string out;
  for (std::size_t k = range.first; k < range.first + range.count; ++k) {
    if (k > range.first) out += '\n';
    out += f.table->texts[k];
  }
  return out;
}

}  // namespace

// Compares what the groups resolve to, so one listing its positions equals one naming the same
// positions by ranges. The cheap fields come first to avoid building the texts and positions when
// they already differ.
bool InternalDuplicateGroupFields::operator==(const InternalDuplicateGroupFields& other) const {
  return duplicate_type == other.duplicate_type && grade == other.grade && similarity == other.similarity &&
         resolved_representative(*this) == resolved_representative(other) &&
         resolved_positions(*this) == resolved_positions(other);
}

InternalDuplicateGroup::InternalDuplicateGroup(Fields fields) : Record(std::move(fields)) {
  if (fields_.ranges.empty()) return;
  if (!fields_.table) throw errors::ValueError("重复组的位置范围缺少段落表");
  for (const BlockRange& range : fields_.ranges) {
    // The same index reads both lists, so the shorter one sets the limit.
    const std::size_t size = std::min(fields_.table->positions.size(), fields_.table->texts.size());
    // Subtracting from size avoids the overflow that first + count could cause. With size 5, {4,
    // 2} is refused because 2 > 1, while the empty range {5, 0} passes.
    if (range.first > size || range.count > size - range.first)
      throw errors::ValueError("重复组的位置范围超出段落表");
  }
}

std::string InternalDuplicateGroup::representative_text() const { return resolved_representative(fields_); }

std::vector<DocumentPosition> InternalDuplicateGroup::positions() const { return resolved_positions(fields_); }

// Adds up the counts without copying any position; the result equals positions().size().
std::size_t InternalDuplicateGroup::position_count() const noexcept {
  std::size_t count = fields_.positions.size();
  if (fields_.table)
    for (const BlockRange& range : fields_.ranges) count += range.count;
  return count;
}

DuplicateTaskResult::DuplicateTaskResult(Fields fields) : Record(std::move(fields)) {
  if (fields_.minimum_characters <= 0) throw errors::ValueError("有效段落字符阈值必须大于0");
  check_ratio(fields_.near_threshold, "近似段落阈值");
}

double DuplicateTaskResult::highest_content_similarity() const noexcept {
  // Ratios are never negative, so 0.0 is a neutral start and also the answer without pairs.
  double highest = 0.0;
  for (const auto& pair : fields_.pair_results) {
    highest = std::max(highest, pair.metrics().review_content_similarity());
  }
  return highest;
}

long long DuplicateTaskResult::important_review_count() const {
  return static_cast<long long>(
      std::count_if(fields_.pair_results.begin(), fields_.pair_results.end(),
                    [](const PairComparison& pair) { return pair.review_level() == REVIEW_LEVEL_IMPORTANT; }));
}

}  // namespace tessaly::duplicate_models
