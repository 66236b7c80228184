#pragma once
// Marked copies of .docx documents. After a check, one copy of the checked document in which every
// failing or review finding is highlighted in yellow and, in the main document, carries a Word
// comment (check item, rule requirement, actual situation). After a similarity run, one copy per
// compared document with matches, its matched places highlighted (no comments). The source is only
// read: the copy is written to a hidden temporary file beside the output and moved over it.
//
// The targets half (word_issue_marker_targets.cpp) turns findings and similarity positions into
// marking requests; the writing half (word_issue_marker_writing.cpp) finds them in the package
// parts and writes the copy.
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::models {
struct CheckResult;
class FindingDetail;
class SourceAnchor;
}  // namespace tessaly::models

namespace tessaly::duplicate_models {
class DuplicateTaskResult;
class DocumentPosition;
}  // namespace tessaly::duplicate_models

namespace tessaly::page_locator {
struct LocatorOptions;
struct PagePositionMap;
}  // namespace tessaly::page_locator

namespace tessaly::word_issue_marker {

// The outcome of writing one copy.
struct MarkedCopy {
  std::filesystem::path path{};        // absolute path of the copy written
  long long marked_runs = 0;           // runs, pieces, drawings and borders marked
  long long comment_count = 0;         // comments added
  long long skipped_comment_count = 0; // comment requests that could not be written
  // The check item of each comment request not written, in the order of the requests.
  std::vector<std::string> skipped_items{};
  bool operator==(const MarkedCopy&) const = default;
};

inline constexpr std::string_view COPY_ENDING = "_问题标注副本";
inline constexpr std::string_view OLD_COPY_ENDING = "_问题标注";
inline constexpr std::string_view SAME_FILE_MESSAGE = "标注副本不能覆盖原 Word 文件。";
inline constexpr std::string_view INVALID_SOURCE_PREFIX = "Word文件无效或已损坏：";
inline constexpr std::string_view MISSING_CONTENT_TYPES_MESSAGE = "Word文件缺少[Content_Types].xml，无法添加批注。";
inline constexpr std::string_view TEMP_PREFIX = ".~issue_marker_";
inline constexpr std::string_view COMMENT_AUTHOR = "Tessaly";

// The suggested path of a rule copy, beside the source: stamp "%Y%m%d_%H%M" (of `now`, else the
// local time now), "_", the stem (one old ending removed), "_问题标注副本", then "_1", "_2", ... while
// the name is taken, and the source's extension. Nothing is created.
std::filesystem::path default_rule_output_path(const std::filesystem::path& source,
                                               const std::optional<std::tm>& now = std::nullopt);
// The same name in `output_folder`.
std::filesystem::path default_duplicate_output_path(const std::filesystem::path& source,
                                                    const std::filesystem::path& output_folder,
                                                    const std::optional<std::tm>& now = std::nullopt);

// The share of an export done, 0 to 100, reported at its stages (after the page map, after each
// part, at the end). The callback may throw to cancel: the exception passes out unchanged and no
// copy is written (the temporary file is removed).
using ExportProgress = std::function<void(int percent)>;

// Writes the marked copy of a check: every failing or review finding of `results` that can be
// placed. A page-line finding builds the full page map once (`page_options`, null for the
// defaults); a map that cannot be built is no failure. A finding that cannot be placed at all
// counts in `skipped_comment_count`, like a comment that finds no place. Throws errors::ValueError
// with SAME_FILE_MESSAGE, or INVALID_SOURCE_PREFIX and the gate's issues joined by "；", before
// anything is written; xml::XmlError for a part that is not well-formed; errors::OSError for file
// failures. Shares no state: it may run on any thread.
MarkedCopy export_rule_issue_copy(const std::filesystem::path& source,
                                  const std::vector<models::CheckResult>& results,
                                  const std::filesystem::path& output_path,
                                  const page_locator::LocatorOptions* page_options = nullptr,
                                  const ExportProgress& progress = {});

// One copy per document of `result` that has matches, in the documents' order, into
// `output_folder` (created when missing). Progress runs from 0 to 100 over all the copies. Stops
// at the first failing document, or when the progress report throws; either way the copies
// this call wrote are removed again before the error leaves it.
std::vector<MarkedCopy> export_duplicate_issue_copies(const duplicate_models::DuplicateTaskResult& result,
                                                      const std::filesystem::path& output_folder,
                                                      const ExportProgress& progress = {});

// Shared by the two halves of the module.
namespace detail {

struct CommentPayload {
  std::string item{};
  std::string requirement{};
  std::string actual{};
  bool operator==(const CommentPayload&) const = default;
};

// One marking request. Equal fields mean the same request.
struct Target {
  std::string part_name{};
  std::string kind{};
  std::optional<long long> index{};
  std::string text{};
  long long context_limit = 0;
  std::string xml_path{};
  bool highlight_drawing = false;
  std::optional<CommentPayload> comment{};
  bool comment_only = false;
  std::optional<long long> text_start{};
  std::optional<long long> text_end{};
  std::string object_id{};
  bool highlight_node = false;
  bool highlight_border = false;
  std::string border_scope{};
  long long border_row = 0;
  long long border_column = 0;
  std::string border_edge{};
  bool fallback_first_text_run = false;
  // Numbered as check findings are: "paragraph", "table" and "table_border" indexes count the
  // direct children of w:body, and a text-box index never selects a paragraph by ordinal.
  bool check_numbering = false;
  bool operator==(const Target&) const = default;
};

struct BorderKey {
  std::string scope{};
  long long row = 0;
  long long column = 0;
  std::string edge{};
};

std::optional<BorderKey> parse_border_object_id(std::string_view object_id);
std::optional<long long> parse_positive_integer(std::string_view text);
bool looks_like_rendered_number_prefix(std::string_view text);
std::optional<Target> target_from_finding(const models::CheckResult& result, const models::FindingDetail& finding,
                                          const page_locator::PagePositionMap* page_map);
std::optional<Target> target_from_document_position(const duplicate_models::DocumentPosition& position,
                                                    long long context_limit = 0, bool highlight_drawing = false);

// The outcome of marking one part.
struct MarkedPart {
  std::string bytes{};
  long long markings = 0;
  std::vector<std::pair<long long, CommentPayload>> comments{};
  long long skipped = 0;
  std::vector<std::string> skipped_items{};  // the item of each skipped request
};

// Marks one part; without `comment_start_id` the part takes no comments. `styles_part` is the
// package's word/styles.xml, where comment references look up paragraph spacing.
MarkedPart mark_part(std::string_view part_bytes, const std::string& part_name, const std::vector<Target>& targets,
                     std::optional<long long> comment_start_id,
                     const std::optional<std::string>& styles_part = std::nullopt);
// The path with a leading "~" expanded, made absolute, links resolved.
std::filesystem::path resolve_user_path(const std::filesystem::path& path);
// Writes the copy (see export_rule_issue_copy for the failures).
MarkedCopy write_marked_copy(const std::filesystem::path& source, const std::filesystem::path& output_path,
                             const std::vector<Target>& targets, const ExportProgress& progress = {});

}  // namespace detail
}  // namespace tessaly::word_issue_marker
