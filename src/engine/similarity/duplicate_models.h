#pragma once
// The records of the similarity check: what it extracted from the compared documents and what it
// found between them, with the review level of a pair and the totals of a run.
//
// Every record is immutable and compares by value. It is built from its Fields aggregate (use
// designated initializers; omitted members take the defaults written there), read through the
// accessors, and changed only by `replaced`, which copies the fields, lets a callable edit them
// and builds a new record, so a changed copy is checked again exactly like a new one. A record
// with checks refuses a bad value with errors::ValueError carrying the Chinese message; nothing
// is built then.
//
// How the fields map:
//   text                       -> std::string (UTF-8; lengths count code points)
//   whole number               -> long long
//   whole number, optional     -> std::optional<long long> (absent = std::nullopt)
//   fraction                   -> double (checked fractions must lie in [0, 1]; NaN is refused)
//   fraction, optional         -> std::optional<double>
//   flag                       -> bool
//   bytes                      -> Bytes (std::vector<std::uint8_t>)
//   file path                  -> std::filesystem::path
//   sequence of X              -> std::vector<X>
//   frozen set of text         -> std::set<std::string>
//   mapping of text to text    -> Metadata (ordered pairs, insertion order kept)
//   record, optional           -> std::optional<Record>
//   date-time with UTC offset  -> OffsetDateTime
// The duplicate groups found inside a document are the one exception to plain values: they name
// their positions by index ranges of a table shared by the groups of that document, and build
// the positions and the representative text on demand.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::duplicate_models {

using Bytes = std::vector<std::uint8_t>;
using Metadata = std::vector<std::pair<std::string, std::string>>;

// A moment with the UTC offset it was taken in (local time = utc + utc_offset).
struct OffsetDateTime {
  std::chrono::sys_time<std::chrono::microseconds> utc{};
  std::chrono::minutes utc_offset{0};
  bool operator==(const OffsetDateTime&) const = default;
};

// Review levels of a pair.
inline constexpr std::string_view REVIEW_LEVEL_IMPORTANT = "需重点复核";
inline constexpr std::string_view REVIEW_LEVEL_SUGGESTED = "建议复核";
inline constexpr std::string_view REVIEW_LEVEL_NONE = "未见明显重复";

// The shared frame of the records: the fields, changed copies, value comparison.
template <class Derived, class FieldsType>
class Record {
 public:
  using Fields = FieldsType;

  const Fields& fields() const noexcept { return fields_; }

  // A new record from a copy of the fields after `edit(Fields&)`; it is checked again.
  template <class Edit>
  Derived replaced(Edit&& edit) const {
    Fields copy = fields_;
    std::forward<Edit>(edit)(copy);
    return Derived(std::move(copy));
  }

  bool operator==(const Record&) const = default;

 protected:
  explicit Record(Fields fields) : fields_(std::move(fields)) {}
  Fields fields_;
};

// ---- DocumentPosition: a place in one part of a package ----

struct DocumentPositionFields {
  std::string source_part{};               // e.g. "word/document.xml"
  std::string anchor{};                    // kind:[part number:]1-based index
  std::string label{};                     // the readable position
  std::optional<long long> page_number{};  // 1-based page, when known
  bool operator==(const DocumentPositionFields&) const = default;
};

class DocumentPosition : public Record<DocumentPosition, DocumentPositionFields> {
 public:
  // Refuses an empty source part or anchor, a blank label, and a page number below 1.
  explicit DocumentPosition(Fields fields);

  const std::string& source_part() const noexcept { return fields_.source_part; }
  const std::string& anchor() const noexcept { return fields_.anchor; }
  const std::string& label() const noexcept { return fields_.label; }
  const std::optional<long long>& page_number() const noexcept { return fields_.page_number; }

  // "第3页 · 正文第5段" with a page, "正文第5段（未取得页码）" without.
  std::string display() const;
};

// ---- TextBlock: one text unit of a document ----

struct TextBlockFields {
  std::string block_id{};  // unique in its document, led by the kind and a colon
  std::string kind{};      // "paragraph", "toc", "textbox", "header", "footer", "comment"
  std::string original_text{};
  std::string normalized_text{};
  DocumentPosition position;
  std::vector<std::string> heading_path{};
  bool operator==(const TextBlockFields&) const = default;
};

class TextBlock : public Record<TextBlock, TextBlockFields> {
 public:
  explicit TextBlock(Fields fields) : Record(std::move(fields)) {}

  const std::string& block_id() const noexcept { return fields_.block_id; }
  const std::string& kind() const noexcept { return fields_.kind; }
  const std::string& original_text() const noexcept { return fields_.original_text; }
  const std::string& normalized_text() const noexcept { return fields_.normalized_text; }
  const DocumentPosition& position() const noexcept { return fields_.position; }
  const std::vector<std::string>& heading_path() const noexcept { return fields_.heading_path; }

  // Code points of the normalised text.
  long long effective_characters() const;
};

// ---- TableData: one table of the body ----

struct TableDataFields {
  std::string table_id{};
  long long rows = 0;
  long long columns = 0;
  std::vector<std::string> cells{};  // row by row
  std::vector<std::string> normalized_cells{};
  DocumentPosition position;
  std::string sha256{};  // of the table's signature text
  bool operator==(const TableDataFields&) const = default;
};

class TableData : public Record<TableData, TableDataFields> {
 public:
  explicit TableData(Fields fields) : Record(std::move(fields)) {}

  const std::string& table_id() const noexcept { return fields_.table_id; }
  long long rows() const noexcept { return fields_.rows; }
  long long columns() const noexcept { return fields_.columns; }
  const std::vector<std::string>& cells() const noexcept { return fields_.cells; }
  const std::vector<std::string>& normalized_cells() const noexcept { return fields_.normalized_cells; }
  const DocumentPosition& position() const noexcept { return fields_.position; }
  const std::string& sha256() const noexcept { return fields_.sha256; }
};

// ---- ImageData: one occurrence of an image ----

struct ImageDataFields {
  std::string image_id{};
  std::string package_part{};  // the media part
  std::string sha256{};        // of the image data
  long long size_bytes = 0;
  DocumentPosition position;      // the paragraph that holds the image
  std::string perceptual_hash{};  // hexadecimal
  std::string media_type{};
  Bytes preview_png{};
  bool operator==(const ImageDataFields&) const = default;
};

class ImageData : public Record<ImageData, ImageDataFields> {
 public:
  explicit ImageData(Fields fields) : Record(std::move(fields)) {}

  const std::string& image_id() const noexcept { return fields_.image_id; }
  const std::string& package_part() const noexcept { return fields_.package_part; }
  const std::string& sha256() const noexcept { return fields_.sha256; }
  long long size_bytes() const noexcept { return fields_.size_bytes; }
  const DocumentPosition& position() const noexcept { return fields_.position; }
  const std::string& perceptual_hash() const noexcept { return fields_.perceptual_hash; }
  const std::string& media_type() const noexcept { return fields_.media_type; }
  const Bytes& preview_png() const noexcept { return fields_.preview_png; }
};

// ---- ExtractedDocument: one document prepared for comparison ----

struct ExtractedDocumentFields {
  std::string file_id{};
  std::filesystem::path path{};
  std::string name{};
  std::string sha256{};  // of the whole file; empty in a result rebuilt from the history
  std::vector<TextBlock> text_blocks{};
  std::vector<TableData> tables{};
  std::vector<ImageData> images{};
  Metadata metadata{};  // document properties by name
  std::vector<std::string> comment_authors{};
  std::vector<std::string> revision_authors{};
  long long size_bytes = 0;
  bool operator==(const ExtractedDocumentFields&) const = default;
};

class ExtractedDocument : public Record<ExtractedDocument, ExtractedDocumentFields> {
 public:
  explicit ExtractedDocument(Fields fields) : Record(std::move(fields)) {}

  const std::string& file_id() const noexcept { return fields_.file_id; }
  const std::filesystem::path& path() const noexcept { return fields_.path; }
  const std::string& name() const noexcept { return fields_.name; }
  const std::string& sha256() const noexcept { return fields_.sha256; }
  const std::vector<TextBlock>& text_blocks() const noexcept { return fields_.text_blocks; }
  const std::vector<TableData>& tables() const noexcept { return fields_.tables; }
  const std::vector<ImageData>& images() const noexcept { return fields_.images; }
  const Metadata& metadata() const noexcept { return fields_.metadata; }
  const std::vector<std::string>& comment_authors() const noexcept { return fields_.comment_authors; }
  const std::vector<std::string>& revision_authors() const noexcept { return fields_.revision_authors; }
  long long size_bytes() const noexcept { return fields_.size_bytes; }

  // Sum of effective_characters over the blocks of kind "paragraph".
  long long effective_text_characters() const;
};

// ---- DifferenceSpan: one step of the difference between two texts ----

struct DifferenceSpanFields {
  std::string operation{};  // "equal", "replace", "delete" or "insert"
  std::string a_text{};
  std::string b_text{};
  bool operator==(const DifferenceSpanFields&) const = default;
};

class DifferenceSpan : public Record<DifferenceSpan, DifferenceSpanFields> {
 public:
  explicit DifferenceSpan(Fields fields) : Record(std::move(fields)) {}

  const std::string& operation() const noexcept { return fields_.operation; }
  const std::string& a_text() const noexcept { return fields_.a_text; }
  const std::string& b_text() const noexcept { return fields_.b_text; }
};

// ---- TextMatch: text evidence shared by two documents ----

struct TextMatchFields {
  std::string match_type{};  // "exact", "near" or "rare_fragment"
  std::string grade{};       // "A" or "B"
  std::string a_block_id{};
  std::string b_block_id{};
  DocumentPosition a_position;
  DocumentPosition b_position;
  std::string a_text{};
  std::string b_text{};
  double similarity = 0.0;
  long long matched_characters = 0;
  std::vector<DifferenceSpan> differences{};
  bool template_common = false;
  std::vector<DocumentPosition> a_positions{};  // every position of a multi-block match
  std::vector<DocumentPosition> b_positions{};
  bool operator==(const TextMatchFields&) const = default;
};

class TextMatch : public Record<TextMatch, TextMatchFields> {
 public:
  // Checks the match type, the grade, the similarity and the character count, in that order.
  explicit TextMatch(Fields fields);

  const std::string& match_type() const noexcept { return fields_.match_type; }
  const std::string& grade() const noexcept { return fields_.grade; }
  const std::string& a_block_id() const noexcept { return fields_.a_block_id; }
  const std::string& b_block_id() const noexcept { return fields_.b_block_id; }
  const DocumentPosition& a_position() const noexcept { return fields_.a_position; }
  const DocumentPosition& b_position() const noexcept { return fields_.b_position; }
  const std::string& a_text() const noexcept { return fields_.a_text; }
  const std::string& b_text() const noexcept { return fields_.b_text; }
  double similarity() const noexcept { return fields_.similarity; }
  long long matched_characters() const noexcept { return fields_.matched_characters; }
  const std::vector<DifferenceSpan>& differences() const noexcept { return fields_.differences; }
  bool template_common() const noexcept { return fields_.template_common; }
  const std::vector<DocumentPosition>& a_positions() const noexcept { return fields_.a_positions; }
  const std::vector<DocumentPosition>& b_positions() const noexcept { return fields_.b_positions; }
};

// ---- LongestContinuousMatch ----

struct LongestContinuousMatchFields {
  long long paragraph_count = 0;
  long long character_count = 0;
  std::vector<DocumentPosition> a_positions{};
  std::vector<DocumentPosition> b_positions{};
  bool operator==(const LongestContinuousMatchFields&) const = default;
};

class LongestContinuousMatch : public Record<LongestContinuousMatch, LongestContinuousMatchFields> {
 public:
  LongestContinuousMatch() : Record(Fields{}) {}
  explicit LongestContinuousMatch(Fields fields) : Record(std::move(fields)) {}

  long long paragraph_count() const noexcept { return fields_.paragraph_count; }
  long long character_count() const noexcept { return fields_.character_count; }
  const std::vector<DocumentPosition>& a_positions() const noexcept { return fields_.a_positions; }
  const std::vector<DocumentPosition>& b_positions() const noexcept { return fields_.b_positions; }
};

// ---- PairMetrics: the figures of one pair ----

struct PairMetricsFields {
  double a_to_b_coverage = 0.0;
  double b_to_a_coverage = 0.0;
  double content_similarity = 0.0;
  long long exact_paragraph_count = 0;  // with a common template: of the comparison without it
  long long near_paragraph_count = 0;
  long long a_effective_characters = 0;
  long long b_effective_characters = 0;
  // The same three ratios with the text shared with the common template left out.
  std::optional<double> template_filtered_a_to_b{};
  std::optional<double> template_filtered_b_to_a{};
  std::optional<double> template_filtered_similarity{};
  bool operator==(const PairMetricsFields&) const = default;
};

class PairMetrics : public Record<PairMetrics, PairMetricsFields> {
 public:
  // Checks the three ratios, the filtered ratios that are present, then the four counts.
  explicit PairMetrics(Fields fields);

  double a_to_b_coverage() const noexcept { return fields_.a_to_b_coverage; }
  double b_to_a_coverage() const noexcept { return fields_.b_to_a_coverage; }
  double content_similarity() const noexcept { return fields_.content_similarity; }
  long long exact_paragraph_count() const noexcept { return fields_.exact_paragraph_count; }
  long long near_paragraph_count() const noexcept { return fields_.near_paragraph_count; }
  long long a_effective_characters() const noexcept { return fields_.a_effective_characters; }
  long long b_effective_characters() const noexcept { return fields_.b_effective_characters; }
  const std::optional<double>& template_filtered_a_to_b() const noexcept { return fields_.template_filtered_a_to_b; }
  const std::optional<double>& template_filtered_b_to_a() const noexcept { return fields_.template_filtered_b_to_a; }
  const std::optional<double>& template_filtered_similarity() const noexcept {
    return fields_.template_filtered_similarity;
  }

  // The filtered value when present (0.0 included), else the raw one.
  double review_a_to_b_coverage() const noexcept;
  double review_b_to_a_coverage() const noexcept;
  double review_content_similarity() const noexcept;
};

// ---- AssetMatch: table, image, header or footer evidence ----

struct AssetMatchFields {
  std::string asset_type{};  // "table", "image", "header" or "footer"
  std::string match_type{};  // "exact" or "similar"
  std::string grade{};       // "A" for exact, "B" for similar
  std::string a_id{};
  std::string b_id{};
  DocumentPosition a_position;
  DocumentPosition b_position;
  double similarity = 0.0;
  std::string summary{};
  std::string a_preview{};
  std::string b_preview{};
  Bytes a_preview_image{};
  Bytes b_preview_image{};
  std::vector<DocumentPosition> a_positions{};
  std::vector<DocumentPosition> b_positions{};
  // A header or footer that both documents take from the common template: shown, but no evidence.
  bool template_common = false;
  bool operator==(const AssetMatchFields&) const = default;
};

class AssetMatch : public Record<AssetMatch, AssetMatchFields> {
 public:
  // Checks the similarity.
  explicit AssetMatch(Fields fields);

  const std::string& asset_type() const noexcept { return fields_.asset_type; }
  const std::string& match_type() const noexcept { return fields_.match_type; }
  const std::string& grade() const noexcept { return fields_.grade; }
  const std::string& a_id() const noexcept { return fields_.a_id; }
  const std::string& b_id() const noexcept { return fields_.b_id; }
  const DocumentPosition& a_position() const noexcept { return fields_.a_position; }
  const DocumentPosition& b_position() const noexcept { return fields_.b_position; }
  double similarity() const noexcept { return fields_.similarity; }
  const std::string& summary() const noexcept { return fields_.summary; }
  const std::string& a_preview() const noexcept { return fields_.a_preview; }
  const std::string& b_preview() const noexcept { return fields_.b_preview; }
  const Bytes& a_preview_image() const noexcept { return fields_.a_preview_image; }
  const Bytes& b_preview_image() const noexcept { return fields_.b_preview_image; }
  const std::vector<DocumentPosition>& a_positions() const noexcept { return fields_.a_positions; }
  const std::vector<DocumentPosition>& b_positions() const noexcept { return fields_.b_positions; }
  bool template_common() const noexcept { return fields_.template_common; }
};

// ---- MetadataMatch: one property with the same value in both documents ----

struct MetadataMatchFields {
  std::string field_name{};
  std::string field_label{};  // the Chinese label
  std::string value{};
  std::string grade = "A";
  std::string statement = "字段值相同";
  bool operator==(const MetadataMatchFields&) const = default;
};

class MetadataMatch : public Record<MetadataMatch, MetadataMatchFields> {
 public:
  explicit MetadataMatch(Fields fields) : Record(std::move(fields)) {}

  const std::string& field_name() const noexcept { return fields_.field_name; }
  const std::string& field_label() const noexcept { return fields_.field_label; }
  const std::string& value() const noexcept { return fields_.value; }
  const std::string& grade() const noexcept { return fields_.grade; }
  const std::string& statement() const noexcept { return fields_.statement; }
};

// ---- PairComparison: the result for one pair of documents ----

struct PairComparisonFields {
  std::string pair_id{};
  std::string a_id{};  // the documents' file_id
  std::string b_id{};
  std::string a_name{};
  std::string b_name{};
  PairMetrics metrics;
  std::vector<TextMatch> text_matches{};
  LongestContinuousMatch longest_continuous{};
  std::vector<AssetMatch> table_matches{};
  std::vector<AssetMatch> image_matches{};
  std::vector<AssetMatch> header_footer_matches{};
  std::vector<MetadataMatch> metadata_matches{};
  std::vector<TextMatch> excluded_template_matches{};
  bool file_hash_identical = false;
  std::string error{};  // the failure of this pair; empty when it was compared
  bool operator==(const PairComparisonFields&) const = default;
};

class PairComparison : public Record<PairComparison, PairComparisonFields> {
 public:
  explicit PairComparison(Fields fields) : Record(std::move(fields)) {}

  const std::string& pair_id() const noexcept { return fields_.pair_id; }
  const std::string& a_id() const noexcept { return fields_.a_id; }
  const std::string& b_id() const noexcept { return fields_.b_id; }
  const std::string& a_name() const noexcept { return fields_.a_name; }
  const std::string& b_name() const noexcept { return fields_.b_name; }
  const PairMetrics& metrics() const noexcept { return fields_.metrics; }
  const std::vector<TextMatch>& text_matches() const noexcept { return fields_.text_matches; }
  const LongestContinuousMatch& longest_continuous() const noexcept { return fields_.longest_continuous; }
  const std::vector<AssetMatch>& table_matches() const noexcept { return fields_.table_matches; }
  const std::vector<AssetMatch>& image_matches() const noexcept { return fields_.image_matches; }
  const std::vector<AssetMatch>& header_footer_matches() const noexcept { return fields_.header_footer_matches; }
  const std::vector<MetadataMatch>& metadata_matches() const noexcept { return fields_.metadata_matches; }
  const std::vector<TextMatch>& excluded_template_matches() const noexcept { return fields_.excluded_template_matches; }
  bool file_hash_identical() const noexcept { return fields_.file_hash_identical; }
  const std::string& error() const noexcept { return fields_.error; }

  // "需重点复核", "建议复核" or "未见明显重复". Table, image, header and footer matches marked
  // template_common take no part.
  std::string review_level() const;
};

// ---- InternalDuplicateGroup: repeated text inside one document ----

// The positions and texts (as written) of one document's compared blocks, in block order. The
// internal search builds one per document and its groups refer to it, so a document that repeats
// itself throughout holds its positions once, however many groups name them.
struct BlockTable {
  std::vector<DocumentPosition> positions{};
  std::vector<std::string> texts{};
  bool operator==(const BlockTable&) const = default;
};

// `count` blocks of a BlockTable from index `first`.
struct BlockRange {
  std::size_t first = 0;
  std::size_t count = 0;
  bool operator==(const BlockRange&) const = default;
};

struct InternalDuplicateGroupFields {
  std::string duplicate_type{};  // "exact", "near" or "continuous"
  std::string grade{};
  std::string representative_text{};  // empty: the texts of the first range, joined with line feeds
  std::vector<DocumentPosition> positions{};
  double similarity = 1.0;
  // Further positions as ranges of a shared table, after `positions`.
  std::shared_ptr<const BlockTable> table{};
  std::vector<BlockRange> ranges{};
  // By what the group gives: type, grade, similarity, representative text and positions.
  bool operator==(const InternalDuplicateGroupFields& other) const;
};

class InternalDuplicateGroup : public Record<InternalDuplicateGroup, InternalDuplicateGroupFields> {
 public:
  // Refuses ranges without a table or beyond its end (errors::ValueError).
  explicit InternalDuplicateGroup(Fields fields);

  const std::string& duplicate_type() const noexcept { return fields_.duplicate_type; }
  const std::string& grade() const noexcept { return fields_.grade; }
  // Built on each call when the group names its blocks by ranges.
  std::string representative_text() const;
  // Every position of the group, in order; built on each call.
  std::vector<DocumentPosition> positions() const;
  std::size_t position_count() const noexcept;
  double similarity() const noexcept { return fields_.similarity; }
};

// ---- InternalDuplicateResult: the repetitions inside one document ----

struct InternalDuplicateResultFields {
  std::string file_id{};
  std::string file_name{};
  std::vector<InternalDuplicateGroup> exact_groups{};
  std::vector<InternalDuplicateGroup> near_groups{};
  std::vector<InternalDuplicateGroup> continuous_groups{};
  bool operator==(const InternalDuplicateResultFields&) const = default;
};

class InternalDuplicateResult : public Record<InternalDuplicateResult, InternalDuplicateResultFields> {
 public:
  explicit InternalDuplicateResult(Fields fields) : Record(std::move(fields)) {}

  const std::string& file_id() const noexcept { return fields_.file_id; }
  const std::string& file_name() const noexcept { return fields_.file_name; }
  const std::vector<InternalDuplicateGroup>& exact_groups() const noexcept { return fields_.exact_groups; }
  const std::vector<InternalDuplicateGroup>& near_groups() const noexcept { return fields_.near_groups; }
  const std::vector<InternalDuplicateGroup>& continuous_groups() const noexcept { return fields_.continuous_groups; }
};

// ---- TemplateExclusion: the blocks of a document shared with the common template ----

struct TemplateExclusionFields {
  std::string file_id{};
  std::set<std::string> block_ids{};
  std::vector<TextMatch> matches{};
  bool operator==(const TemplateExclusionFields&) const = default;
};

class TemplateExclusion : public Record<TemplateExclusion, TemplateExclusionFields> {
 public:
  explicit TemplateExclusion(Fields fields) : Record(std::move(fields)) {}

  const std::string& file_id() const noexcept { return fields_.file_id; }
  const std::set<std::string>& block_ids() const noexcept { return fields_.block_ids; }
  const std::vector<TextMatch>& matches() const noexcept { return fields_.matches; }
};

// ---- DuplicateTaskResult: the whole result of one similarity run ----

struct DuplicateTaskResultFields {
  std::vector<ExtractedDocument> documents{};               // in the order chosen
  std::vector<PairComparison> pair_results{};               // one per pair
  std::vector<InternalDuplicateResult> internal_results{};  // one per document
  OffsetDateTime started_at{};
  OffsetDateTime finished_at{};
  std::optional<ExtractedDocument> template_document{};
  std::vector<TemplateExclusion> template_exclusions{};
  std::vector<std::string> unavailable_data = {
      "上传IP、MAC及硬件信息",
      "CA使用记录、计价软件锁号和平台账号",
      "保证金来源、资金往来和实际编制人",
  };
  long long minimum_characters = 20;
  double near_threshold = 0.85;
  bool operator==(const DuplicateTaskResultFields&) const = default;
};

class DuplicateTaskResult : public Record<DuplicateTaskResult, DuplicateTaskResultFields> {
 public:
  // Checks the minimum characters, then the near threshold.
  explicit DuplicateTaskResult(Fields fields);

  const std::vector<ExtractedDocument>& documents() const noexcept { return fields_.documents; }
  const std::vector<PairComparison>& pair_results() const noexcept { return fields_.pair_results; }
  const std::vector<InternalDuplicateResult>& internal_results() const noexcept { return fields_.internal_results; }
  const OffsetDateTime& started_at() const noexcept { return fields_.started_at; }
  const OffsetDateTime& finished_at() const noexcept { return fields_.finished_at; }
  const std::optional<ExtractedDocument>& template_document() const noexcept { return fields_.template_document; }
  const std::vector<TemplateExclusion>& template_exclusions() const noexcept { return fields_.template_exclusions; }
  const std::vector<std::string>& unavailable_data() const noexcept { return fields_.unavailable_data; }
  long long minimum_characters() const noexcept { return fields_.minimum_characters; }
  double near_threshold() const noexcept { return fields_.near_threshold; }

  long long pair_count() const noexcept { return static_cast<long long>(fields_.pair_results.size()); }
  // The largest review content similarity of the pairs; 0.0 without pairs.
  double highest_content_similarity() const noexcept;
  // The pairs whose review level is "需重点复核".
  long long important_review_count() const;
};

}  // namespace tessaly::duplicate_models
