#pragma once
// One document clean-up from end to end, without a window: the request is checked, the source is
// backed up beside the output, copied to a hidden working copy, the selected actions run on that
// copy one after another, and the result is published under the output name, which must not exist
// yet. The source is only read, hashed before and after, and copied.
//
// The module also holds the records the rest of the program exchanges about a clean-up: the
// request, the progress events, the per-action results and the outcome.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/app_errors.h"
#include "engine/base/errors.h"
#include "engine/base/output_file.h"
#include "engine/base/json.h"
#include "engine/cleanup/cleanup_actions.h"

namespace tessaly::app_logging {
class ApplicationLogger;
}

namespace tessaly::cleanup_service {

// A request that cannot be run, or an output name taken while the run went on.
class CleanupInputError : public app_errors::InputFileError {
 public:
  CleanupInputError(std::string code, const std::string& user_message, std::string technical_message = "")
      : InputFileError("CleanupInputError", std::move(code), user_message, std::move(technical_message)) {}
};

inline constexpr std::string_view CLEANUP_CANCELLED_MESSAGE = "文档整理已取消。";

// The run saw its cancel event. Never mapped to an operation error.
class CleanupCancelled : public errors::RuntimeError {
 public:
  CleanupCancelled() : RuntimeError("CleanupCancelled", std::string(CLEANUP_CANCELLED_MESSAGE)) {}
};

// Status words of an action's result.
inline constexpr std::string_view STATUS_DONE = "已完成";
inline constexpr std::string_view STATUS_SKIPPED = "已跳过";
inline constexpr std::string_view STATUS_FAILED = "处理失败";

struct CleanupRequest {
  std::filesystem::path source_path;
  std::filesystem::path output_path;
  json::Value rules = json::Value::object();
  std::vector<std::string> action_ids;
};

// The facts of one file: absolute path with links resolved, size, SHA-256 in lower-case hex.
struct CleanupArtifact {
  std::filesystem::path path;
  long long size_bytes = 0;
  std::string sha256;
  bool operator==(const CleanupArtifact&) const = default;
};

// One progress report. Throws errors::ValueError for a percent outside 0..100 or a negative count.
class CleanupProgressEvent {
 public:
  struct Fields {
    int percent = 0;
    std::string phase;  // "validate", "backup", "action", "output" or "complete"
    std::string message;
    std::string current_action_id{};
    std::string current_action_name{};
    long long completed_count = 0;
    long long pending_count = 0;
    long long failed_count = 0;
    long long processed_count = 0;
    std::string current_location{};
    bool operator==(const Fields&) const = default;
  };
  explicit CleanupProgressEvent(Fields fields);
  const Fields& fields() const { return f_; }
  int percent() const { return f_.percent; }
  const std::string& phase() const { return f_.phase; }
  const std::string& message() const { return f_.message; }
  bool operator==(const CleanupProgressEvent&) const = default;

 private:
  Fields f_;
};

// The result of one action. Throws errors::ValueError when the processed count and the details
// disagree with the changed flag.
class CleanupActionResult {
 public:
  struct Fields {
    std::string action_id;
    std::string name;
    std::string status;
    long long processed_count = 0;
    std::string note;
    double duration_seconds = 0;
    bool changed = false;
    std::string failure_reason{};
    std::string before{};
    std::string after{};
    std::vector<cleanup_actions::CleanupChangeDetail> details{};
    bool operator==(const Fields&) const = default;
  };
  explicit CleanupActionResult(Fields fields);
  const Fields& fields() const { return f_; }
  const std::string& action_id() const { return f_.action_id; }
  const std::string& status() const { return f_.status; }
  bool changed() const { return f_.changed; }
  long long processed_count() const { return f_.processed_count; }
  const std::vector<cleanup_actions::CleanupChangeDetail>& details() const { return f_.details; }
  // A copy with other details (the processed count stays: only locations change).
  CleanupActionResult with_details(std::vector<cleanup_actions::CleanupChangeDetail> details) const;
  bool operator==(const CleanupActionResult&) const = default;

 private:
  Fields f_;
};

// One row of the before/after comparison: name, before, after, state.
struct ComparisonRow {
  std::string name, before, after, state;
  bool operator==(const ComparisonRow&) const = default;
};

// A finished run. Times are ISO 8601 local times with their UTC offset.
struct CleanupOutcome {
  CleanupArtifact source;
  CleanupArtifact output;
  CleanupArtifact backup;
  std::string started_at;
  std::string finished_at;
  double duration_seconds = 0;
  std::vector<CleanupActionResult> action_results;
  std::filesystem::path log_path;
  bool idempotent = false;
  // Entries of the source whose names could leave the folder they are unpacked in ("../",
  // absolute, backslashes), left out of the output whatever the actions did.
  std::vector<std::string> removed_entries{};

  long long succeeded_count() const;
  long long failed_count() const;
  long long skipped_count() const;
  long long changed_action_count() const;
  long long fixed_problem_count() const;
  std::vector<ComparisonRow> comparison_rows() const;
  bool operator==(const CleanupOutcome&) const = default;
};

// ---- The run ------------------------------------------------------------------------------------

using ProgressCallback = std::function<void(const CleanupProgressEvent& event)>;
// Polled between steps; true once cancellation was asked for. Must be safe to call from the run's
// thread while another thread sets it.
using CancelCheck = std::function<bool()>;
using AutomationFactory = std::function<std::shared_ptr<cleanup_actions::CleanupAutomation>()>;

// The automation a service gets when it is given none: the installed factory's, else one whose
// every call fails with WordAutomationError "com_unavailable" ("当前电脑无法调用 Microsoft Word。").
std::shared_ptr<cleanup_actions::CleanupAutomation> default_cleanup_automation();
// Installs the factory behind default_cleanup_automation() (empty: the failing one).
void set_default_automation_factory(AutomationFactory factory);

struct CleanupServiceOptions {
  std::optional<std::filesystem::path> log_path{};  // none: the default operation log
  std::shared_ptr<cleanup_actions::CleanupAutomation> word_automation{};  // none: default_cleanup_automation()
  std::map<std::string, cleanup_actions::ActionHandler, std::less<>> action_overrides{};
  // Where a run keeps the journal of its scratch files beside the output, and which it sweeps of
  // what killed runs left; empty: the per-user temporary folder.
  std::filesystem::path scratch_folder{};
};

class CleanupService {
 public:
  explicit CleanupService(CleanupServiceOptions options = {});
  ~CleanupService();
  CleanupService(const CleanupService&) = delete;
  CleanupService& operator=(const CleanupService&) = delete;

  // Runs one clean-up; progress is reported on the calling thread. Throws CleanupCancelled when
  // cancelled, an app_errors::AppOperationError (often a CleanupInputError) when the run fails.
  CleanupOutcome run(const CleanupRequest& request, const ProgressCallback& progress_callback = {},
                     const CancelCheck& cancel_event = {});

  const app_logging::ApplicationLogger& logger() const { return *logger_; }

 private:
  std::unique_ptr<app_logging::ApplicationLogger> logger_;
  std::shared_ptr<cleanup_actions::CleanupAutomation> automation_;
  std::map<std::string, cleanup_actions::ActionHandler, std::less<>> handlers_;
  std::filesystem::path scratch_folder_;
};

// The operation error a failure stands for; `phase` is the run's phase word when it happened. An
// AppOperationError comes back with its own code and messages (its type name kept).
app_errors::AppOperationError classify_cleanup_exception(const std::exception_ptr& failure, std::string_view phase = {});

// File names shortened to fit (engine/base/output_file.h).
using output_file::FILE_NAME_LIMIT;
using output_file::fit_file_name;

// The free backup name in `folder` for `source`: stem + "_原始备份_" + stamp + extension, then
// with "_2", "_3", ... before the extension; the stem shortened so that the name fits the limit.
std::filesystem::path unique_backup_path(const std::filesystem::path& folder, const std::filesystem::path& source,
                                         std::string_view stamp);

}  // namespace tessaly::cleanup_service
