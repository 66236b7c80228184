#pragma once
// One similarity run from end to end, without a window: the request is validated, the inputs are
// hashed, every document (and the optional common template) is extracted, every pair compared
// (text, tables, pictures, headers and footers, properties), text shared with the template
// marked, repetitions inside each document found, and the inputs hashed again so that a file
// changed meanwhile fails the run. The service reads its inputs and writes nothing.
//
// Progress goes to a callback on the running thread; each report is then a cancel point, where a
// set cancel event ends the run with DuplicateCancelled. Extraction, page location and matching
// have no cancel points inside them: a running step finishes first.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/errors.h"
#include "engine/similarity/duplicate_asset_matcher.h"
#include "engine/similarity/duplicate_models.h"
#include "engine/similarity/duplicate_text_matcher.h"

namespace tessaly::duplicate_service {

inline constexpr long long DEFAULT_MINIMUM_CHARACTERS = duplicate_text_matcher::DEFAULT_MINIMUM_CHARACTERS;
inline constexpr double DEFAULT_NEAR_THRESHOLD = duplicate_text_matcher::DEFAULT_NEAR_THRESHOLD;
inline constexpr std::string_view TEMPLATE_FILE_ID = "TEMPLATE";
inline constexpr std::string_view DUPLICATE_CANCELLED_MESSAGE = "重复性辅助筛查已取消。";

// An invalid request; the message names the problem.
class DuplicateInputError : public errors::ValueError {
 public:
  explicit DuplicateInputError(const std::string& message) : ValueError("DuplicateInputError", message) {}
};

// The run was asked to stop. Every stage lets it through.
class DuplicateCancelled : public errors::RuntimeError {
 public:
  DuplicateCancelled() : RuntimeError("DuplicateCancelled", std::string(DUPLICATE_CANCELLED_MESSAGE)) {}
};

// ---- DuplicateRequest ----

struct DuplicateRequestFields {
  std::vector<std::filesystem::path> document_paths{};  // 2 to 5, in the order chosen
  std::optional<std::filesystem::path> template_path{};  // an empty path counts as none
  long long minimum_characters = DEFAULT_MINIMUM_CHARACTERS;
  double near_threshold = DEFAULT_NEAR_THRESHOLD;
  bool use_page_locator = false;
  bool operator==(const DuplicateRequestFields&) const = default;
};

class DuplicateRequest : public duplicate_models::Record<DuplicateRequest, DuplicateRequestFields> {
 public:
  explicit DuplicateRequest(Fields fields) : Record(std::move(fields)) {}

  const std::vector<std::filesystem::path>& document_paths() const noexcept { return fields_.document_paths; }
  // The template, or nullopt when none (or an empty path) was given.
  std::optional<std::filesystem::path> template_path() const;
  long long minimum_characters() const noexcept { return fields_.minimum_characters; }
  double near_threshold() const noexcept { return fields_.near_threshold; }
  bool use_page_locator() const noexcept { return fields_.use_page_locator; }
};

// ---- DuplicateProgressEvent ----

struct DuplicateProgressEventFields {
  int percent = 0;
  std::string phase{};  // "validate", "extract", "template", "compare", "internal" or "complete"
  std::string message{};
  long long total_pairs = 0;
  long long completed_pairs = 0;
  std::string current_pair{};  // the pair label while a pair is compared
  std::string current_file{};  // the file name while a file is extracted or searched
  bool operator==(const DuplicateProgressEventFields&) const = default;
};

class DuplicateProgressEvent : public duplicate_models::Record<DuplicateProgressEvent, DuplicateProgressEventFields> {
 public:
  // Refuses a percent outside 0..100 ("比对进度必须在0到100之间") and pair counts that do not fit
  // ("组合进度数量无效") with errors::ValueError.
  explicit DuplicateProgressEvent(Fields fields);

  int percent() const noexcept { return fields_.percent; }
  const std::string& phase() const noexcept { return fields_.phase; }
  const std::string& message() const noexcept { return fields_.message; }
  long long total_pairs() const noexcept { return fields_.total_pairs; }
  long long completed_pairs() const noexcept { return fields_.completed_pairs; }
  const std::string& current_pair() const noexcept { return fields_.current_pair; }
  const std::string& current_file() const noexcept { return fields_.current_file; }
};

// Set by the GUI thread, read by the run at its cancel points.
class CancelEvent {
 public:
  void set() noexcept { set_.store(true, std::memory_order_release); }
  bool is_set() const noexcept { return set_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> set_{false};
};

using ProgressCallback = std::function<void(const DuplicateProgressEvent&)>;

// The four replaceable operations; an empty one is the engine's own.
struct DuplicateOperations {
  std::function<duplicate_models::ExtractedDocument(const std::filesystem::path&, const std::string& file_id)> extractor{};
  std::function<duplicate_models::PairComparison(const duplicate_models::ExtractedDocument&,
                                                 const duplicate_models::ExtractedDocument&,
                                                 const duplicate_text_matcher::CompareOptions&)>
      text_matcher{};
  std::function<duplicate_asset_matcher::AssetMatches(const duplicate_models::ExtractedDocument&,
                                                      const duplicate_models::ExtractedDocument&)>
      asset_matcher{};
  std::function<std::vector<duplicate_models::MetadataMatch>(const duplicate_models::ExtractedDocument&,
                                                             const duplicate_models::ExtractedDocument&)>
      metadata_matcher{};
};

// "F1" to "F5" by 1-based position.
std::string file_id(std::size_t index);
// "{a}__{b}" of two file ids.
std::string pair_id(std::string_view a_id, std::string_view b_id);
// "{a_name} 对 {b_name}".
std::string pair_label(std::string_view a_name, std::string_view b_name);

class DuplicateService {
 public:
  explicit DuplicateService(DuplicateOperations operations = {});
  virtual ~DuplicateService() = default;

  // Runs the request (see the top of this file). Throws DuplicateInputError for an invalid
  // request, DuplicateCancelled, the extraction errors, and errors::RuntimeError
  // "检测到原文件发生变化：{name}" when an input changed during the run. Without a cancel event
  // none is ever set.
  virtual duplicate_models::DuplicateTaskResult run(const DuplicateRequest& request,
                                                    const ProgressCallback& progress_callback = {},
                                                    std::shared_ptr<const CancelEvent> cancel_event = nullptr) const;

 private:
  DuplicateOperations operations_;
};

// A result read back from the history, compared once more for its marked copies: its documents
// and its template are read again and compared as a new run of the same files (the record's
// evidence may no longer fit files changed since). Throws what the run throws: DuplicateInputError
// "未找到文件：{name}" for a file no longer there, the extraction errors for one no longer readable.
duplicate_models::DuplicateTaskResult compare_again(const duplicate_models::DuplicateTaskResult& stored,
                                                    const DuplicateService& service = DuplicateService(),
                                                    const ProgressCallback& progress_callback = {});

}  // namespace tessaly::duplicate_service
