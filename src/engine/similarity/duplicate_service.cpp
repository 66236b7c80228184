/*
 * Compares two to five DOCX files pair by pair, and each with itself, optionally leaving a shared
 * template out of the figures. run() checks the request, hashes the inputs, extracts them, finds
 * what each document shares with the template, compares the pairs, looks for repeats within each
 * document, then hashes the inputs again before it builds the result. Reporter carries progress
 * out and cancellation in between these steps. A pair whose comparison throws is kept as a result
 * with an error, while a failure in another step ends the run. The extractor and the three
 * matchers can be replaced through DuplicateOperations.
 */
#include "engine/similarity/duplicate_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <utility>

#include "engine/base/text.h"
#include "engine/reading/word_utils.h"
#include "engine/similarity/duplicate_extractor.h"
#include "engine/similarity/duplicate_metadata_matcher.h"
#include "engine/similarity/duplicate_template_filter.h"

namespace tessaly::duplicate_service {

namespace fs = std::filesystem;
using duplicate_models::DuplicateTaskResult;
using duplicate_models::ExtractedDocument;
using duplicate_models::OffsetDateTime;
using duplicate_models::PairComparison;
using duplicate_models::PairMetrics;
using duplicate_models::TemplateExclusion;
using duplicate_models::TextMatch;

// An empty path counts as no template, so callers may pass a blank field straight through and
// run() skips the template stage.
std::optional<fs::path> DuplicateRequest::template_path() const {
  if (!fields_.template_path || fields_.template_path->empty()) return std::nullopt;
  return fields_.template_path;
}

// The checks read fields_, because the argument has already been moved into the base. An event
// that breaks a range is never built, so a slip in the percent arithmetic of run() surfaces as a
// ValueError.
DuplicateProgressEvent::DuplicateProgressEvent(Fields fields) : Record(std::move(fields)) {
  if (fields_.percent < 0 || fields_.percent > 100) throw errors::ValueError("比对进度必须在0到100之间");
  if (fields_.total_pairs < 0 || fields_.completed_pairs < 0 || fields_.completed_pairs > fields_.total_pairs)
    throw errors::ValueError("组合进度数量无效");
}

// The index is 1-based in run(): the first document is F1, and its pair with the second is F1__F2.
// Exclusions are looked up by this id, so it must stay unique within a run.
std::string file_id(std::size_t index) { return "F" + std::to_string(index); }
std::string pair_id(std::string_view a_id, std::string_view b_id) { return std::string(a_id) + "__" + std::string(b_id); }
std::string pair_label(std::string_view a_name, std::string_view b_name) {
  return std::string(a_name) + " 对 " + std::string(b_name);
}

namespace {

// Paths here are already resolved and keep the request's order, which decides the file ids and
// which side of a pair is a.
struct Validated {
  std::vector<fs::path> documents;
  std::optional<fs::path> template_path;
};

std::string name_of(const fs::path& path) { return path.filename().string(); }

// The extension is compared in lower case, so REPORT.DOCX passes.
bool is_docx_name(const fs::path& path) { return text::lower(path.extension().string()) == ".docx"; }

// The error_code overload turns a failed lookup into false instead of an exception, so validate()
// can answer with its own message.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Throws DuplicateInputError at the first broken rule. Cheap checks on count, duplicates and
// thresholds come before those that touch the files, and a file's name and existence are tested
// before its content is validated.
Validated validate(const DuplicateRequest& request) {
  Validated out;
  for (const auto& path : request.document_paths()) out.documents.push_back(duplicate_extractor::resolve_input_path(path));
  if (out.documents.size() < 2 || out.documents.size() > 5) throw DuplicateInputError("每次请选择2至5份DOCX文件。");
  // Duplicates are sought among the resolved paths, not the paths as the caller typed them.
  for (std::size_t i = 0; i < out.documents.size(); ++i)
    for (std::size_t j = i + 1; j < out.documents.size(); ++j)
      if (out.documents[i] == out.documents[j]) throw DuplicateInputError("待比对文件不能重复选择。");
  if (request.minimum_characters() <= 0) throw DuplicateInputError("有效段落字符阈值必须大于0。");
  // Written as a negated range so that NaN, for which both comparisons are false, is rejected too.
  // 1.0 is accepted and 0.0 is not.
  if (!(request.near_threshold() > 0.0 && request.near_threshold() <= 1.0))
    throw DuplicateInputError("近似段落阈值必须在0到1之间。");
  for (const auto& path : out.documents) {
    if (!is_docx_name(path)) throw DuplicateInputError("当前仅支持DOCX格式。");
    if (!is_file(path)) throw DuplicateInputError("未找到文件：" + name_of(path));
    if (const auto issues = word_utils::validate_docx_file(path); !issues.empty())
      throw DuplicateInputError(name_of(path) + "不是有效DOCX文件：" + text::join(issues, "；"));
  }
  // The template goes through the same resolving as the documents before it is looked up among
  // them; otherwise the comparison would mix resolved and raw paths.
  if (auto given = request.template_path()) {
    const fs::path path = duplicate_extractor::resolve_input_path(*given);
    if (std::find(out.documents.begin(), out.documents.end(), path) != out.documents.end())
      throw DuplicateInputError("公共模板不能与待比对文件重复。");
    if (!is_docx_name(path) || !is_file(path)) throw DuplicateInputError("公共模板必须是有效DOCX文件。");
    if (const auto issues = word_utils::validate_docx_file(path); !issues.empty())
      throw DuplicateInputError("公共模板不是有效DOCX文件：" + text::join(issues, "；"));
    out.template_path = path;
  }
  return out;
}

// Keeps the instant in UTC and stores the local offset beside it. At eight hours east, tm_gmtoff
// is 28800 seconds, which gives an offset of 480 minutes.
OffsetDateTime now_local() {
  using namespace std::chrono;
  const auto utc = time_point_cast<microseconds>(system_clock::now());
  const std::time_t seconds = system_clock::to_time_t(utc);
  std::tm local{};
  localtime_r(&seconds, &local);
  return OffsetDateTime{utc, duration_cast<minutes>(std::chrono::seconds(local.tm_gmtoff))};
}

// The run's reports and cancel points.
class Reporter {
 public:
  // Callback and event are held by reference, so both must outlive the reporter; run() keeps them
  // alive until it returns.
  Reporter(const ProgressCallback& callback, const CancelEvent& cancel, long long total_pairs)
      : callback_(callback), cancel_(cancel), total_pairs_(total_pairs) {}

  void cancel_point() const {
    if (cancel_.is_set()) throw DuplicateCancelled();
  }

  // The event is built, and its ranges checked, even when there is no callback. Cancellation is
  // tested after the callback, so a callback that sets the event stops the run before the next
  // step starts.
  void report(int percent, const char* phase, std::string message, long long completed_pairs,
              std::string current_pair = {}, std::string current_file = {}) const {
    const DuplicateProgressEvent event({.percent = percent,
                                        .phase = phase,
                                        .message = std::move(message),
                                        .total_pairs = total_pairs_,
                                        .completed_pairs = completed_pairs,
                                        .current_pair = std::move(current_pair),
                                        .current_file = std::move(current_file)});
    if (callback_) callback_(event);
    cancel_point();
  }

 private:
  const ProgressCallback& callback_;
  const CancelEvent& cancel_;
  long long total_pairs_;
};

// Keeps the ids and names of the pair with default metrics, so the failure can still be matched to
// its two documents.
PairComparison failed_pair(const ExtractedDocument& a, const ExtractedDocument& b, std::string error) {
  return PairComparison({.pair_id = pair_id(a.file_id(), b.file_id()),
                         .a_id = a.file_id(),
                         .b_id = b.file_id(),
                         .a_name = a.name(),
                         .b_name = b.name(),
                         .metrics = PairMetrics({}),
                         .error = std::move(error)});
}

// A coverage of the comparison without the template's blocks, as a share of the whole document
// (the covered characters over all its effective characters, the plain coverage's measure), so
// that the text left when the template is taken out never covers more than all the text did.
double share_of_whole(double filtered_coverage, long long filtered_characters, long long all_characters,
                      double plain_coverage) {
  // A document without effective characters has no share to give, and this also avoids a division
  // by zero.
  if (all_characters <= 0) return 0.0;
  // Turns the share back into characters. With 0.5 of 400 remaining characters covered in a
  // document of 1000, 200 are covered and the result is 0.2, not 0.5, unless the plain coverage is
  // lower still.
  const double covered = filtered_coverage * static_cast<double>(filtered_characters);
  return std::min({plain_coverage, 1.0, covered / static_cast<double>(all_characters)});
}

}  // namespace

// Fills only the operations the caller left empty, so run() can call all four without testing
// them, and a caller may replace a single one.
DuplicateService::DuplicateService(DuplicateOperations operations) : operations_(std::move(operations)) {
  if (!operations_.extractor) operations_.extractor = duplicate_extractor::extract_docx;
  if (!operations_.text_matcher)
    operations_.text_matcher = [](const ExtractedDocument& a, const ExtractedDocument& b,
                                  const duplicate_text_matcher::CompareOptions& options) {
      return duplicate_text_matcher::compare_documents(a, b, options);
    };
  if (!operations_.asset_matcher)
    operations_.asset_matcher = [](const ExtractedDocument& a, const ExtractedDocument& b) {
      return duplicate_asset_matcher::match_assets(a, b);
    };
  if (!operations_.metadata_matcher) operations_.metadata_matcher = duplicate_metadata_matcher::match_metadata;
}

// Only the paths are taken from the stored result, in their stored order, so the documents get
// their ids in the same order again. The files are read anew, and the other request fields keep
// their defaults.
DuplicateTaskResult compare_again(const DuplicateTaskResult& stored, const DuplicateService& service,
                                  const ProgressCallback& progress_callback) {
  std::vector<fs::path> paths;
  for (const auto& document : stored.documents()) paths.push_back(document.path());
  std::optional<fs::path> template_path;
  if (stored.template_document()) template_path = stored.template_document()->path();
  // The run's own checks name a file that is gone or no longer a document.
  return service.run(DuplicateRequest({.document_paths = std::move(paths), .template_path = std::move(template_path)}),
                     progress_callback);
}

DuplicateTaskResult DuplicateService::run(const DuplicateRequest& request, const ProgressCallback& progress_callback,
                                          std::shared_ptr<const CancelEvent> cancel_event) const {
  // Stands in for a null cancel_event, so the rest of the run can test one reference in either
  // case.
  const auto never = std::make_shared<const CancelEvent>();
  const CancelEvent& cancel = cancel_event ? *cancel_event : *never;
  // Lets a run that is already cancelled stop before any file is touched. The pair total is not
  // known yet, and no event is sent through this reporter.
  Reporter(progress_callback, cancel, 0).cancel_point();

  const Validated inputs = validate(request);
  const OffsetDateTime started_at = now_local();
  const std::size_t n = inputs.documents.size();
  // Each unordered pair counts once: 5 documents make 10 pairs. With at least two documents this
  // is never zero, so the percent formulas below can divide by it.
  const long long pairs = static_cast<long long>(n * (n - 1) / 2);
  const Reporter reporter(progress_callback, cancel, pairs);

  // The template goes last, so its hash is checked for change along with those of the documents.
  std::vector<fs::path> hashed_paths = inputs.documents;
  if (inputs.template_path) hashed_paths.push_back(*inputs.template_path);
  std::vector<std::string> hashes;
  // Hashed before extraction, so that a change made at any time while the files are being read and
  // compared shows up in the second hashing.
  for (const auto& path : hashed_paths) hashes.push_back(duplicate_extractor::file_sha256(path));
  reporter.report(2, "validate", "已完成文件校验。", 0);

  std::vector<ExtractedDocument> documents;
  for (std::size_t i = 1; i <= n; ++i) {
    const fs::path& path = inputs.documents[i - 1];
    // Extraction takes the range from 3 up to below 20. With 5 documents the integer division
    // gives 3, 6, 9, 13 and 16.
    reporter.report(3 + static_cast<int>((i - 1) * 17 / n), "extract", "正在提取：" + name_of(path), 0, {},
                    name_of(path));
    ExtractedDocument document = operations_.extractor(path, file_id(i));
    // Page locations are added to the documents only; the template is used as extracted.
    if (request.use_page_locator()) document = duplicate_extractor::apply_word_page_locations(document);
    documents.push_back(std::move(document));
  }

  const duplicate_template_filter::TemplateOptions thresholds{.minimum_characters = request.minimum_characters(),
                                                              .near_threshold = request.near_threshold()};
  std::optional<ExtractedDocument> template_document;
  std::vector<TemplateExclusion> exclusions;
  std::map<std::string, const TemplateExclusion*> exclusion_of;
  std::shared_ptr<const std::u32string> template_text;
  if (inputs.template_path) {
    reporter.report(20, "template", "正在提取公共模板：" + name_of(*inputs.template_path), 0, {},
                    name_of(*inputs.template_path));
    template_document = operations_.extractor(*inputs.template_path, std::string(TEMPLATE_FILE_ID));
    for (const auto& document : documents)
      exclusions.push_back(duplicate_template_filter::build_template_exclusion(document, *template_document, thresholds));
    // Filled in a second loop because the map points into the vector: a push_back could move the
    // elements and leave the pointers dangling. The vector must not change until the last lookup,
    // in the internal stage.
    for (std::size_t i = 0; i < n; ++i) exclusion_of[documents[i].file_id()] = &exclusions[i];
    // Built once and shared by all pairs through the options.
    template_text = duplicate_text_matcher::template_text(*template_document, request.minimum_characters());
  }

  std::vector<PairComparison> pair_results;
  long long k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      ++k;
      const ExtractedDocument& a = documents[i];
      const ExtractedDocument& b = documents[j];
      const std::string label = pair_label(a.name(), b.name());
      // Comparison runs from 22 to 85. With 3 pairs, the starts report 22, 43 and 64 and the ends
      // 43, 64 and 85.
      reporter.report(22 + static_cast<int>((k - 1) * 63 / pairs), "compare", "正在比对：" + label, k - 1, label);
      try {
        const duplicate_text_matcher::CompareOptions options{.minimum_characters = request.minimum_characters(),
                                                             .near_threshold = request.near_threshold(),
                                                             .template_text = template_text};
        // This first comparison excludes no blocks; its matches are the ones shown, and its
        // coverages stay in the metrics as the plain figures.
        PairComparison compared = operations_.text_matcher(a, b, options);
        auto assets = operations_.asset_matcher(a, b);
        auto metadata = operations_.metadata_matcher(a, b);
        PairMetrics metrics = compared.metrics();
        std::vector<TextMatch> shown = compared.text_matches();
        std::vector<TextMatch> template_common;
        if (template_document) {
          // What both documents take from the template is no evidence: the verdict's figures (the
          // ratios and the count of exact paragraphs) come from the comparison without it (without
          // its blocks, and for the content similarity without any n-gram of its text), and
          // headers and footers common to the template on both sides stay shown but marked.
          const auto& excluded_a = exclusion_of.at(a.file_id())->block_ids();
          const auto& excluded_b = exclusion_of.at(b.file_id())->block_ids();
          auto filtering = options;
          filtering.excluded_a_ids = excluded_a;
          filtering.excluded_b_ids = excluded_b;
          filtering.template_ngrams_excluded = true;
          const PairComparison filtered = operations_.text_matcher(a, b, filtering);
          // The plain coverages stay beside the filtered ones, but the exact paragraph count is
          // overwritten, so the plain count does not survive.
          metrics = metrics.replaced([&](PairMetrics::Fields& f) {
            f.template_filtered_a_to_b = share_of_whole(filtered.metrics().a_to_b_coverage(),
                                                        filtered.metrics().a_effective_characters(),
                                                        f.a_effective_characters, f.a_to_b_coverage);
            f.template_filtered_b_to_a = share_of_whole(filtered.metrics().b_to_a_coverage(),
                                                        filtered.metrics().b_effective_characters(),
                                                        f.b_effective_characters, f.b_to_a_coverage);
            f.template_filtered_similarity = filtered.metrics().content_similarity();
            f.exact_paragraph_count = filtered.metrics().exact_paragraph_count();
          });
          for (auto& match : shown) {
            // A rare fragment of the template's stock phrasing comes marked from the comparison.
            if (!match.template_common()) {
              // A text match is marked only when both of its blocks are excluded. If just one side
              // comes from the template, it stays unmarked.
              if (!excluded_a.count(match.a_block_id()) || !excluded_b.count(match.b_block_id())) continue;
              match = match.replaced([](TextMatch::Fields& f) { f.template_common = true; });
            }
            // Marked matches are copied here and also remain in the shown list.
            template_common.push_back(match);
          }
          // A header or footer that one side takes from the template (equal or similar to one of
          // its headers or footers) is the template's in the pair too.
          for (auto& match : assets.header_footer) {
            // Looser than for text matches: one excluded side is enough.
            if (!excluded_a.count(match.a_id()) && !excluded_b.count(match.b_id())) continue;
            match = match.replaced([](duplicate_models::AssetMatch::Fields& f) { f.template_common = true; });
          }
        }
        pair_results.push_back(compared.replaced([&](PairComparison::Fields& f) {
          f.metrics = std::move(metrics);
          f.text_matches = std::move(shown);
          f.table_matches = assets.tables;
          f.image_matches = assets.images;
          f.header_footer_matches = assets.header_footer;
          f.metadata_matches = std::move(metadata);
          f.excluded_template_matches = std::move(template_common);
        }));
      } catch (const DuplicateCancelled&) {
        throw;
      } catch (const std::exception& error) {
        pair_results.push_back(failed_pair(a, b, errors::describe(error)));
      } catch (...) {
        pair_results.push_back(failed_pair(a, b, "RuntimeError\xEF\xBC\x9A" "unknown failure"));
      }
      // Sent for failed pairs too, so the completed count always reaches the total.
      reporter.report(22 + static_cast<int>(k * 63 / pairs), "compare", "已完成：" + label, k, label);
    }
  }

  std::vector<duplicate_models::InternalDuplicateResult> internal_results;
  for (std::size_t i = 1; i <= n; ++i) {
    const ExtractedDocument& document = documents[i - 1];
    // report() calls the callback before it tests for cancellation, so this check keeps a
    // cancelled run from announcing another document.
    reporter.cancel_point();
    reporter.report(86 + static_cast<int>((i - 1) * 10 / n), "internal", "正在检查文内重复：" + document.name(), pairs,
                    {}, document.name());
    duplicate_text_matcher::InternalOptions options{.minimum_characters = request.minimum_characters(),
                                                    .near_threshold = request.near_threshold()};
    // Blocks this document shares with the template are left out, so repeated template text is not
    // counted as the document's own repetition.
    if (template_document) options.excluded_ids = exclusion_of.at(document.file_id())->block_ids();
    internal_results.push_back(duplicate_text_matcher::find_internal_duplicates(document, options));
  }

  for (std::size_t i = 0; i < hashed_paths.size(); ++i) {
    std::string now;
    try {
      now = duplicate_extractor::file_sha256(hashed_paths[i]);
    } catch (const errors::OSError&) {
      now.clear();  // gone or unreadable: changed
    }
    // One changed input discards the whole result, because the findings might describe content
    // that the file no longer holds.
    if (now != hashes[i]) throw errors::RuntimeError("检测到原文件发生变化：" + name_of(hashed_paths[i]));
  }

  DuplicateTaskResult result({.documents = std::move(documents),
                              .pair_results = std::move(pair_results),
                              .internal_results = std::move(internal_results),
                              .started_at = started_at,
                              .finished_at = now_local(),
                              .template_document = std::move(template_document),
                              .template_exclusions = std::move(exclusions),
                              .minimum_characters = request.minimum_characters(),
                              .near_threshold = request.near_threshold()});
  // Sent after the result is built, yet it is still a cancel point: an event set by now ends the
  // run with DuplicateCancelled instead of a result.
  reporter.report(100, "complete", "重复性与电子文件特征辅助筛查完成。", pairs);
  return result;
}

}  // namespace tessaly::duplicate_service
