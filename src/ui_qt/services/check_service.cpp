// The check-run service: one guarded run of the check engine with its single log entry, and the
// card of a document (size, stored page count, character count).
#include "ui_qt/services/check_service.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/app/app_logging.h"
#include "engine/app/user_paths.h"
#include "engine/base/errors.h"
#include "engine/base/memory.h"
#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/docx/package.h"
#include "engine/base/output_file.h"
#include "engine/docx/document.h"
#include "engine/layout/layout_backend.h"
#include "engine/reading/saved_statistics.h"
#include "engine/results/models.h"
#include "engine/rules/rule_library.h"
#include "engine/check/word_checker.h"
#include "engine/reading/word_utils.h"
#include "ui_qt/services/check_history_store.h"

namespace tessaly::check_service {

namespace fs = std::filesystem;

// ---- Run records --------------------------------------------------------------------------

CheckRunResult::CheckRunResult() : CheckRunResult({}, {}, 0, 0) {}
CheckRunResult::CheckRunResult(std::vector<models::CheckResult> raw_results, std::vector<json::Value> ui_rows,
                               double started_at, double finished_at)
    : raw_results_(std::make_shared<const std::vector<models::CheckResult>>(std::move(raw_results))),
      ui_rows_(std::make_shared<const std::vector<json::Value>>(std::move(ui_rows))),
      started_at_(started_at),
      finished_at_(finished_at) {}
CheckRunResult::CheckRunResult(const CheckRunResult&) = default;
// A moved-from outcome still holds its (shared) lists, so that it never has none.
CheckRunResult::CheckRunResult(CheckRunResult&& other) noexcept : CheckRunResult(static_cast<const CheckRunResult&>(other)) {}
CheckRunResult& CheckRunResult::operator=(const CheckRunResult&) = default;
CheckRunResult& CheckRunResult::operator=(CheckRunResult&& other) noexcept { return *this = static_cast<const CheckRunResult&>(other); }
CheckRunResult::~CheckRunResult() = default;

double CheckRunResult::duration_seconds() const { return std::max(0.0, finished_at_ - started_at_); }

// ---- The engine factory -------------------------------------------------------------------

namespace {

class WordCheckerRunner : public CheckRunner {
 public:
  WordCheckerRunner(const std::string& path, const json::Value& rules, const CheckerCallbacks& callbacks)
      : checker_(path, rules,
                 word_checker::CheckerOptions{
                     .progress_callback = callbacks.progress_callback,
                     .result_callback = callbacks.result_callback,
                     .cancel_callback = callbacks.cancel_callback,
                     .use_page_locator = callbacks.use_page_locator,
                 }) {}

  std::vector<models::CheckResult> check() override { return checker_.check(); }
  std::vector<CheckPhaseFailure> phase_failures() const override {
    std::vector<CheckPhaseFailure> failures;
    for (const auto& failure : checker_.phase_failures()) failures.push_back({failure.phase, failure.error});
    return failures;
  }
  std::optional<long long> laid_out_page_count() const override { return checker_.laid_out_page_count(); }

 private:
  word_checker::DuroZozWordChecker checker_;
};

}  // namespace

CheckerFactory default_checker_factory() {
  return {
      .build = [](const std::string& path, const json::Value& rules,
                  const CheckerCallbacks& callbacks) -> std::unique_ptr<CheckRunner> {
        return std::make_unique<WordCheckerRunner>(path, rules, callbacks);
      },
      .accepts_cancel_callback = true,
  };
}

// ---- run_check ----------------------------------------------------------------------------

namespace {

double wall_clock_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

[[noreturn]] void raise_cancelled() { throw CheckCancelled(); }


// Writes the run's one entry. The entry must never replace the run's own outcome, so a logger
// that cannot be made or a write that fails (full disk, locked file) is passed over.
void write_run_entry(const app_logging::ApplicationLogger* given, app_logging::LogEntry entry) noexcept {
  try {
    if (given) {
      given->write(entry);
    } else {
      app_logging::ApplicationLogger().write(entry);
    }
  } catch (...) {
  }
}

// Frees an engine on a thread of its own, which the returned thread's end joins; at once when no
// thread can be had.
std::jthread release_beside(std::unique_ptr<CheckRunner> engine) {
  try {
    return std::jthread([doomed = std::move(engine)]() mutable {
      doomed.reset();
      memory::release_free_pages();
    });
  } catch (const std::system_error&) {
    // The engine went with the thread's callable.
    memory::release_free_pages();
    return {};
  }
}

}  // namespace

void write_history_payload(const CheckRunResult& run, check_history_store::SaveArgs& record) {
  // Each result is written as json::dumps_compact writes its to_dict, its findings one at a time
  // into the place of the empty list (one result can hold a finding for every paragraph).
  static constexpr std::string_view FINDINGS = "\"structured_details\":[]";
  std::string raw = "[";
  for (const models::CheckResult& result : run.raw_results()) {
    if (raw.size() > 1) raw += ',';
    const std::string head = json::dumps_compact(result.to_dict_without_findings());
    // The last member is a boolean, so the last match is the member itself, never a string value.
    const std::size_t at = head.rfind(FINDINGS);
    if (at == std::string::npos) throw errors::RuntimeError("stored result without its findings list");
    const std::size_t inside = at + FINDINGS.size() - 1;
    raw.append(head, 0, inside);
    for (std::size_t i = 0; i < result.structured_details.size(); ++i) {
      if (i > 0) raw += ',';
      raw += json::dumps_compact(result.structured_details[i].to_dict());
    }
    raw.append(head, inside);
  }
  raw += ']';
  record.raw_results_json = std::move(raw);
  record.ui_rows_json = check_history_store::encode_list(run.ui_rows());
  record.nonconforming_count = check_history_store::count_nonconforming(run.ui_rows());
}

std::string card_page_count_text(const fs::path& path, std::optional<long long> laid_out) {
  if (!laid_out || *laid_out <= 0) return {};
  const std::string laid = std::to_string(*laid_out) + "页（版面计算）";
  const saved_statistics::SavedStatistics saved = saved_statistics::read_saved_statistics(path);
  if (!saved.pages) return laid;
  if (*saved.pages == *laid_out) return {};
  const bool trusted =
      saved_statistics::trusted_saved_pages(saved, saved_statistics::text_characters(path), laid_out).has_value();
  return laid + "/ " + std::to_string(*saved.pages) + (trusted ? "页（文档记录）" : "页（文档记录，不可信）");
}

CheckRunResult run_check(const fs::path& path, const json::Value& rules, const RunCheckOptions& options) {
  const auto monotonic_start = std::chrono::steady_clock::now();
  const std::string path_text = path.string();

  app_logging::LogEntry entry{.module = "check", .operation = "run", .file = path_text};
  auto elapsed_ms = [&] {
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - monotonic_start;
    return numbers::round_half_even(elapsed.count());
  };

  // The stage the run is in, for the failure's trace text.
  const char* stage = "validating the rule set";
  try {
    const json::Value validated = rule_library::validate_complete_rule_payload(rules);

    stage = "preparing the run";
    const std::shared_ptr<const CancelEvent> stop =
        options.cancel_event ? options.cancel_event : std::make_shared<const CancelEvent>();
    auto cancel_guard = [stop] {
      if (stop->is_set()) raise_cancelled();
    };
    ProgressCallback progress_guard = [cancel_guard, callback = options.progress_callback](
                                          int percent, const std::string& message) {
      cancel_guard();
      if (callback) callback(percent, message);
    };
    ResultCallback result_guard = [cancel_guard, callback = options.result_callback](const models::CheckResult& result) {
      cancel_guard();
      if (callback) callback(result);
    };

    if (stop->is_set()) raise_cancelled();
    const double started_at = wall_clock_seconds();

    stage = "building the check engine";
    const CheckerFactory factory = options.checker_factory.build ? options.checker_factory : default_checker_factory();
    CheckerCallbacks callbacks{
        .progress_callback = progress_guard,
        .result_callback = result_guard,
        .cancel_callback = factory.accepts_cancel_callback ? CancelCallback(cancel_guard) : CancelCallback(),
        .use_page_locator = options.use_page_locator,
    };
    std::unique_ptr<CheckRunner> engine = factory.build(path_text, validated, callbacks);
    if (!engine) throw errors::RuntimeError("check engine factory returned no engine");

    stage = "running the check engine";
    std::vector<models::CheckResult> results = engine->check();
    const std::vector<CheckPhaseFailure> failed_phases = engine->phase_failures();
    const std::optional<long long> laid_out_pages = engine->laid_out_page_count();
    // The engine (the parsed document, the laid-out pages) is freed beside the building of the
    // rows, which no longer needs it, and its pages go back to the system (they were allocated on
    // the engine's and the layout run's threads); the run returns once both are done.
    std::jthread release_engine = release_beside(std::move(engine));

    // A run that was asked to stop never returns results, even when the engine finished.
    if (stop->is_set()) raise_cancelled();
    const double finished_at = wall_clock_seconds();

    stage = "building the result rows";
    std::vector<json::Value> rows = build_ui_rows(results);
    if (release_engine.joinable()) release_engine.join();
    CheckRunResult outcome(std::move(results), std::move(rows), started_at, finished_at);
    outcome.set_page_layout_problem(page_layout_problem(outcome.raw_results(), layout::default_backend()->available(),
                                                        user_paths::build_user_data_paths().temp()));
    outcome.set_card_page_count(card_page_count_text(path, laid_out_pages));

    entry.duration_ms = elapsed_ms();
    entry.success = true;
    entry.details = json::Value{{"result_count", outcome.raw_results().size()},
                                {"ui_row_count", outcome.ui_rows().size()}};
    if (!outcome.page_layout_problem().empty()) entry.details->emplace("page_layout_problem", outcome.page_layout_problem());
    if (!failed_phases.empty()) {
      // The user sees "检查未完成"; the log keeps which phase failed and how.
      entry.level = "WARNING";
      json::Value labels = json::Value::array();
      for (const CheckPhaseFailure& failure : failed_phases) {
        labels.push_back(failure.phase);
        if (!entry.traceback_text.empty()) entry.traceback_text += '\n';
        entry.traceback_text += "check phase " + failure.phase + " failed\n" + failure.error;
      }
      entry.details->emplace("failed_phases", std::move(labels));
    }
    write_run_entry(options.logger, std::move(entry));
    return outcome;
  } catch (const CheckCancelled& cancelled) {
    entry.duration_ms = elapsed_ms();
    entry.level = "WARNING";
    entry.error = errors::describe(cancelled);
    write_run_entry(options.logger, std::move(entry));
    throw;
  } catch (const std::exception& failure) {
    entry.duration_ms = elapsed_ms();
    entry.level = "ERROR";
    entry.error = errors::describe(failure);
    // No stack trace is kept for C++ exceptions: the trace names the step that failed and the
    // failure itself.
    entry.traceback_text = std::string("check_service::run_check failed while ") + stage + "\n" + errors::technical_text(failure);
    write_run_entry(options.logger, std::move(entry));
    throw;
  } catch (...) {
    entry.duration_ms = elapsed_ms();
    entry.level = "ERROR";
    entry.error = "RuntimeError\xEF\xBC\x9A" "unknown failure";
    entry.traceback_text = std::string("check_service::run_check failed while ") + stage + "\n" + entry.error;
    write_run_entry(options.logger, std::move(entry));
    throw;
  }
}

// ---- What a run could not do ---------------------------------------------------------------

namespace {

// The page and line counts the page-layout phase could not read (its review findings).
bool is_unread_layout_count(const models::FindingDetail& finding) {
  return finding.actual() == "未能读取最终页数" || finding.actual() == "未能读取每页行数";
}

// 0 when a file of a few blocks can be written in `folder` and enough room is left there for a
// layout, else the system's reason (ENOSPC for too little room).
int layout_folder_failure(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.value();
  struct statvfs room {};
  if (::statvfs(folder.c_str(), &room) == 0 &&
      static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < LAYOUT_SPACE_NEEDED)
    return ENOSPC;
  std::string name = (folder / ".~vlm_space_probe_XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return errno;
  int failure = 0;
  const std::string block(64 * 1024, '\0');
  if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) failure = errno ? errno : EIO;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  ::unlink(name.c_str());
  return failure;
}

}  // namespace

std::string page_layout_problem(const std::vector<models::CheckResult>& results, bool layout_available,
                                const fs::path& work_folder) {
  bool resolved = false;
  bool unresolved = false;
  bool unread_counts = false;
  for (const models::CheckResult& result : results) {
    for (const models::FindingDetail& finding : result.structured_details) {
      if (finding.page_state() == "resolved") resolved = true;
      if (finding.page_state() == "unresolved") unresolved = true;
      if (is_unread_layout_count(finding)) unread_counts = true;
    }
  }
  if (!unread_counts && (resolved || !unresolved)) return {};
  if (!layout_available) return "未安装 LibreOffice";
  if (const int failure = layout_folder_failure(work_folder); failure != 0)
    return "临时文件夹无法写入（" + output_file::reason_of(failure) + "）";
  return "LibreOffice 排版失败（详情已记入日志）";
}

std::optional<std::string> refusal_reason(std::string_view failure_text) {
  static constexpr std::string_view GATE = "ValueError\xEF\xBC\x9A" "DOCX文件校验失败：";
  if (!failure_text.starts_with(GATE)) return std::nullopt;
  std::string_view reason = failure_text.substr(GATE.size());
  reason = reason.substr(0, reason.find('\n'));
  if (reason.empty()) return std::nullopt;
  return std::string(reason);
}

// ---- Document cards -----------------------------------------------------------------------

namespace {

constexpr std::string_view CHOOSE_DOCX_MESSAGE = "请选择可读取的 DOCX 文件。";
constexpr std::string_view INVALID_DOCX_PREFIX = "Word文件无效或已损坏：";

// A leading "~" (alone or before a separator) becomes the home folder.
fs::path expand_home(const fs::path& path) {
  const std::string text = path.string();
  if (text.empty() || text[0] != '~' || (text.size() > 1 && text[1] != '/')) return path;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return path;
  return fs::path(home) / text.substr(std::min<std::size_t>(2, text.size()));
}

fs::path resolved_path(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(expand_home(path), error);
  if (error) return path;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

bool has_docx_extension(const fs::path& path) { return text::lower(path.extension().string()) == ".docx"; }

// UTF-8 with every byte that does not decode dropped (a U+FFFD written in the text is kept).
std::string decode_dropping_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::decode_next(bytes, pos);
    if (cp == text::REPLACEMENT && bytes.substr(start, pos - start) != "\xEF\xBF\xBD") continue;
    out.append(bytes.substr(start, pos - start));
  }
  return out;
}

std::int64_t non_space_count(std::string_view text) {
  std::int64_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!text::is_space(text::decode_next(text, pos))) ++count;
  }
  return count;
}

// The text of the body's own paragraphs, then of each cell of each row of each body table, as the
// object model lists them (a merged cell once per grid position it covers). A cell's text is
// counted once and its count reused wherever the cell is listed again, so that a long vertical
// merge over a large cell costs its rows, not its rows times its text.
std::int64_t count_characters(const docx::Document& document) {
  std::int64_t count = 0;
  std::string text;
  for (const auto& paragraph : document.paragraphs()) {
    text.clear();
    paragraph.append_text(text);
    count += non_space_count(text);
  }
  std::unordered_map<const void*, std::int64_t> cell_counts;
  for (const auto& table : document.tables()) {
    for (const auto& row : table.rows()) {
      for (const auto& cell : row.cells()) {
        auto [known, added] = cell_counts.try_emplace(cell.id(), 0);
        if (added) known->second = non_space_count(cell.text());
        count += known->second;
      }
    }
  }
  return count;
}

}  // namespace

std::string human_size(std::int64_t size_bytes) {
  char buffer[64];
  if (size_bytes >= 1048576) {
    std::snprintf(buffer, sizeof buffer, "%.2f MB", static_cast<double>(size_bytes) / 1048576.0);
  } else if (size_bytes >= 1024) {
    std::snprintf(buffer, sizeof buffer, "%.1f KB", static_cast<double>(size_bytes) / 1024.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld B", static_cast<long long>(size_bytes));
  }
  return buffer;
}

std::optional<std::int64_t> stored_page_count(const fs::path& path) {
  static const regex::Regex pages_re("<Pages>(\\d+)</Pages>");
  std::optional<std::string> bytes;
  try {
    const auto package = docx::Package::open(path);
    const std::string name = package->part_for(docx::Package::Role::app_properties);
    if (!name.empty()) bytes = package->read(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  const auto match = pages_re.search(decode_dropping_invalid(*bytes));
  if (!match) return std::nullopt;
  const auto value = text::parse_int(match->group(1));
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

DocumentInfo read_document_info(const fs::path& path) {
  const fs::path resolved = resolved_path(path);
  std::error_code error;
  if (!fs::is_regular_file(resolved, error) || !has_docx_extension(resolved)) {
    throw errors::ValueError(std::string(CHOOSE_DOCX_MESSAGE));
  }
  const auto issues = word_utils::validate_docx_file(resolved);
  if (!issues.empty()) throw errors::ValueError(std::string(INVALID_DOCX_PREFIX) + text::join(issues, "；"));

  const auto document = docx::Document::open(resolved);
  const std::int64_t word_count = count_characters(*document);

  const std::uintmax_t size = fs::file_size(resolved);
  const auto size_bytes = static_cast<std::int64_t>(size);
  return DocumentInfo(resolved, resolved.filename().string(), size_bytes, human_size(size_bytes),
                      stored_page_count(resolved), word_count);
}

}  // namespace tessaly::check_service
