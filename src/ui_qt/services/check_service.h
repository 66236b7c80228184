#pragma once
// The check-run service: the one door through which the desktop shell runs a check, and the
// result rows in which a check's results are shown, stored and counted.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/json.h"
#include "engine/check/check_cancel.h"
#include "engine/report/report_exporter.h"

namespace tessaly::models {
struct CheckResult;
}  // namespace tessaly::models

namespace tessaly::app_logging {
class ApplicationLogger;
}  // namespace tessaly::app_logging

namespace tessaly::result_presenter {
class PresentedRow;
}  // namespace tessaly::result_presenter

namespace tessaly::check_history_store {
struct SaveArgs;
}  // namespace tessaly::check_history_store

namespace tessaly::check_service {

// ---------------------------------------------------------------------------------------------
// Check runs and document cards (check_service.cpp)
//
// run_check runs on the thread that calls it (the check task's worker thread): the engine, its
// callbacks and the guards all run there. The only object shared with other threads is the
// cancel event, which another thread sets and the guards read.
// ---------------------------------------------------------------------------------------------

// The error that ends a check run on request; its message is always "检查已取消。".
using check_cancel::CheckCancelled;

// A stop request shared between the thread that asks for it and the run that polls it. Once set
// it stays set.
class CancelEvent {
 public:
  void set() noexcept { set_.store(true, std::memory_order_release); }
  bool is_set() const noexcept { return set_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> set_{false};
};

using ProgressCallback = std::function<void(int percent, const std::string& message)>;
using ResultCallback = std::function<void(const models::CheckResult& result)>;
// Returns normally, or throws CheckCancelled to stop the run.
using CancelCallback = std::function<void()>;

// The named arguments with which a factory builds an engine.
struct CheckerCallbacks {
  ProgressCallback progress_callback{};
  ResultCallback result_callback{};
  CancelCallback cancel_callback{};  // empty for a factory that does not accept one
  bool use_page_locator = false;
};

// An engine as the service drives it: check() runs it once and returns its results in order.
// A check phase that failed in a run (the run went on without it): its label and the failure's
// technical text, which the run's log line keeps.
struct CheckPhaseFailure {
  std::string phase;
  std::string error;
};

class CheckRunner {
 public:
  virtual ~CheckRunner() = default;
  virtual std::vector<models::CheckResult> check() = 0;
  // The phases of the last check() that failed; an engine that contains no phases has none.
  virtual std::vector<CheckPhaseFailure> phase_failures() const { return {}; }
  // The page count of the final layout the last check() read; none when it laid nothing out.
  virtual std::optional<long long> laid_out_page_count() const { return std::nullopt; }
};

// Builds the engine of one run from the document path as given, the validated rule set and the
// callbacks. A factory that does not accept a cancel callback says so, and is then built without
// one: cancellation reaches its engine only through progress reports, results and the final test.
struct CheckerFactory {
  std::function<std::unique_ptr<CheckRunner>(const std::string& path, const json::Value& rules,
                                             const CheckerCallbacks& callbacks)>
      build{};
  bool accepts_cancel_callback = true;
};

// The factory of the check engine (word_checker::DuroZozWordChecker); it accepts a cancel callback.
CheckerFactory default_checker_factory();

// The outcome of one completed run. Times are wall-clock seconds since the epoch: started_at just
// before the engine is built, finished_at after it returned and the last cancellation test passed.
// The results and rows are immutable and shared between copies: the window passes one outcome
// to its pages, its history writer and its exports without copying thousands of findings.
class CheckRunResult {
 public:
  CheckRunResult();
  CheckRunResult(std::vector<models::CheckResult> raw_results, std::vector<json::Value> ui_rows, double started_at,
                 double finished_at);
  CheckRunResult(const CheckRunResult&);
  CheckRunResult(CheckRunResult&&) noexcept;
  CheckRunResult& operator=(const CheckRunResult&);
  CheckRunResult& operator=(CheckRunResult&&) noexcept;
  ~CheckRunResult();

  // The engine's results in the order it returned them, after page location.
  const std::vector<models::CheckResult>& raw_results() const { return *raw_results_; }
  // build_ui_rows of raw_results.
  const std::vector<json::Value>& ui_rows() const { return *ui_rows_; }
  const std::shared_ptr<const std::vector<json::Value>>& shared_ui_rows() const { return ui_rows_; }
  const std::shared_ptr<const std::vector<models::CheckResult>>& shared_raw_results() const { return raw_results_; }
  double started_at() const { return started_at_; }
  double finished_at() const { return finished_at_; }
  // finished_at - started_at, never below 0.
  double duration_seconds() const;
  // Why the run's findings have no pages (page_layout_problem of its results), empty when the
  // layout was made or no finding needed it.
  const std::string& page_layout_problem() const { return page_layout_problem_; }
  void set_page_layout_problem(std::string problem) { page_layout_problem_ = std::move(problem); }
  // The document card's page field after the run (card_page_count_text), empty when the run laid
  // no pages out or its count is the one saved in the file.
  const std::string& card_page_count() const { return card_page_count_; }
  void set_card_page_count(std::string text) { card_page_count_ = std::move(text); }

 private:
  std::shared_ptr<const std::vector<models::CheckResult>> raw_results_;
  std::shared_ptr<const std::vector<json::Value>> ui_rows_;
  double started_at_ = 0;
  double finished_at_ = 0;
  std::string page_layout_problem_;
  std::string card_page_count_;
};

// The card's page field once a check laid the document at `path` out to `laid_out` pages: empty
// when it laid nothing out or the file saved the same count; else the laid-out count with the
// saved one beside it, marked untrustworthy where it is no evidence of the word processor's
// layout (saved_statistics::trusted_saved_pages): "46页（版面计算）/ 1页（文档记录，不可信）", or the
// laid-out count alone ("46页（版面计算）") when the file saved none.
std::string card_page_count_text(const std::filesystem::path& path, std::optional<long long> laid_out);

// The stored payload of a finished run written into `record`: the results in their stored form
// and the rows, each as one JSON list, and the number of nonconforming rows. Each result is
// written out on its own, so the run is never held a second time as JSON values.
void write_history_payload(const CheckRunResult& run, check_history_store::SaveArgs& record);

struct RunCheckOptions {
  ProgressCallback progress_callback{};  // (percent, Chinese message)
  ResultCallback result_callback{};      // each result the moment the engine built it
  std::shared_ptr<const CancelEvent> cancel_event{};  // none: a private event that is never set
  CheckerFactory checker_factory{};                   // none (empty build): default_checker_factory()
  bool use_page_locator = false;
  // The log to write the run's one entry to; none: a logger on the default log path.
  const app_logging::ApplicationLogger* logger = nullptr;
};

// Validates the rule set through the rule-set gate, builds the engine with guarded callbacks,
// runs it, builds the result rows and writes one entry (module "check", operation "run") to the
// operation log: "INFO" on success, "WARNING" on cancellation, "ERROR" on any other failure.
// Throws CheckCancelled when the run was asked to stop (even after the engine finished) and
// every other failure unchanged. A failure to write the log entry is swallowed: the run's own
// outcome stands.
CheckRunResult run_check(const std::filesystem::path& path, const json::Value& rules, const RunCheckOptions& options = {});

// Why a finished run could not put its findings on pages, in a few Chinese words for the user
// ("未安装 LibreOffice", "临时文件夹无法写入（磁盘空间不足）", ...): empty when every finding that was to be
// located got a page, or some did (a layout was made), and no page or line count failed. A run
// whose layout failed names the first cause it can see: the layout program missing (`backend`
// unavailable), then the layout's temporary folder `work_folder` that cannot be written (a
// probe write there fails, or less than LAYOUT_SPACE_NEEDED bytes are free), else the layout's
// own failure, which the log keeps.
inline constexpr std::uint64_t LAYOUT_SPACE_NEEDED = 16ULL * 1024 * 1024;
std::string page_layout_problem(const std::vector<models::CheckResult>& results, bool layout_available,
                                const std::filesystem::path& work_folder);

// The reason to tell the user for a failed check, from the worker's failure text ("TypeName：
// message" and the trace below it), where the failure is the document's own and the message says
// what to do about it: the input gate's refusal of the document (too large, too many paragraphs,
// not a readable package), without the gate's prefix. None for every other failure, which the
// window tells in its fixed words.
std::optional<std::string> refusal_reason(std::string_view failure_text);

// The card of a document.
class DocumentInfo {
 public:
  DocumentInfo() = default;
  DocumentInfo(std::filesystem::path path, std::string name, std::int64_t size_bytes, std::string size_text,
               std::optional<std::int64_t> pages, std::int64_t word_count)
      : path_(std::move(path)),
        name_(std::move(name)),
        size_bytes_(size_bytes),
        size_text_(std::move(size_text)),
        pages_(pages),
        word_count_(word_count) {}

  // Absolute, with a leading "~" expanded and links resolved.
  const std::filesystem::path& path() const { return path_; }
  // The file name with its extension.
  const std::string& name() const { return name_; }
  std::int64_t size_bytes() const { return size_bytes_; }
  // human_size of size_bytes.
  const std::string& size_text() const { return size_text_; }
  // The page count the document itself stores (docProps/app.xml); not a fresh layout.
  std::optional<std::int64_t> pages() const { return pages_; }
  // Characters other than white space in the body's paragraphs and its tables' cells.
  std::int64_t word_count() const { return word_count_; }

 private:
  std::filesystem::path path_;
  std::string name_;
  std::int64_t size_bytes_ = 0;
  std::string size_text_;
  std::optional<std::int64_t> pages_;
  std::int64_t word_count_ = 0;
};

// The card of a .docx document. Fails with errors::ValueError "请选择可读取的 DOCX 文件。" when the
// path is no existing regular file with the extension ".docx" (any letter case), and
// "Word文件无效或已损坏：" with the package's issues when the input gate refuses it.
DocumentInfo read_document_info(const std::filesystem::path& path);

// A size for people: "1.50 MB" from 1,048,576 bytes on, "1.5 KB" from 1,024 on, else "1023 B".
std::string human_size(std::int64_t size_bytes);

// The Pages element of docProps/app.xml, or nullopt when the file is no zip archive, has no such
// part, cannot be read or stores no page count.
std::optional<std::int64_t> stored_page_count(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// Result rows (check_service_rows.cpp)
//
// A result row is an ordered JSON object with the text members "序号", "检查项", "规则要求",
// "检查结果", "发现位置", "不符合数量", "文字摘录", "实际情况" and "_details", the list of its
// finding rows. A finding row has "序号", "检查项", "规则要求", "检查结果", "发现位置",
// "不符合数量", "文字摘录", "_完整摘录", "实际情况" and "_image_evidence" (the result's image
// evidence, each {"package_part", "source_part"}). Row results: "通过", "不符合", "需人工确认",
// "检查未完成".
//
// build_ui_rows is a pure function of its list, linear in the number of findings: the check page
// calls it on its own worker thread with the whole list received so far, at most a few times a
// second while results arrive.
// ---------------------------------------------------------------------------------------------

// The result rows of a check: the presented rows of every result, grouped by check item, concise
// requirement and row result in the order each group is first met.
std::vector<json::Value> build_ui_rows(const std::vector<models::CheckResult>& results);
// The same over results held elsewhere (the check page keeps its live results shared, so that a
// worker can build their rows while more arrive).
std::vector<json::Value> build_ui_rows_of(std::span<const models::CheckResult* const> results);

// The counts of a check as its result rows show them: every row, and those that passed
// ("通过"), failed ("不符合"), need review ("需人工确认") or were not completed ("检查未完成").
// The check page, the report's statistics line and the history all count with it.
report_exporter::ReportCounts count_rows(const std::vector<json::Value>& rows);

// The row result ("检查结果") that a presented status is shown as.
std::string row_result_from_status(std::string_view presented_status);

// "发现位置" of a finding row: "脚注"/"尾注", "第N页", "未定位" for a place that should have a page
// but has none yet, else "—".
std::string visible_location(const result_presenter::PresentedRow& row);

// "发现位置" of a result row from its finding rows: the first location that is not "—", followed
// by "等" when the group has more than one row.
std::string summary_location(const std::vector<json::Value>& finding_rows);

}  // namespace tessaly::check_service
