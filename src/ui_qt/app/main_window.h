#pragma once
// The one window of the program: a frameless main window with a top bar, a sidebar of pages, a
// bottom bar and the page stack. It owns the rule-editing controller, the history store, the
// running tasks and every page, navigates between the pages, keeps its size rules and its
// window-state file, and runs the exit procedure (unsaved rules first, then running tasks).
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <any>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/json.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/app/window_frame.h"
#include "ui_qt/tasks/export_task.h"
#include "ui_qt/tasks/worker_task.h"

class QButtonGroup;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QSettings;
class QStackedWidget;
class QThreadPool;
class QWidget;

namespace tessaly::rule_controller {
class RuleController;
}
namespace tessaly::check_history_store {
class CheckHistoryStore;
}
namespace tessaly::check_task {
class CheckTask;
}
namespace tessaly::cleanup_task {
class CleanupTask;
}
namespace tessaly::duplicate_task {
class DuplicateTask;
}
namespace tessaly::cleanup_service {
struct CleanupRequest;
struct CleanupOutcome;
}
namespace tessaly::duplicate_service {
class DuplicateRequest;
class DuplicateProgressEvent;
}
namespace tessaly::duplicate_models {
class DuplicateTaskResult;
}
namespace tessaly::document_check_page {
class DocumentCheckPage;
}
namespace tessaly::rule_settings_page {
class RuleSettingsPage;
}
namespace tessaly::document_cleanup_page {
class DocumentCleanupPage;
}
namespace tessaly::document_cleanup_complete_page {
class DocumentCleanupCompletePage;
}
namespace tessaly::settings_help_page {
class SettingsHelpPage;
}
namespace tessaly::duplicate_selection_page {
class DuplicateSelectionPage;
}
namespace tessaly::duplicate_progress_page {
class DuplicateProgressPage;
}
namespace tessaly::duplicate_result_page {
class DuplicateResultPage;
}
namespace tessaly::history_page {
class HistoryPage;
struct HistoryDisplayRecord;
}
namespace tessaly::document_check_complete_page {
class DocumentCheckCompletePage;
}
namespace tessaly::document_check_progress_page {
class DocumentCheckProgressPage;
}
namespace tessaly::check_service {
class CheckRunResult;
}
namespace tessaly::check_history_store {
class CheckHistoryRecord;
}
class QMessageBox;

namespace tessaly::main_window {

inline constexpr int SIDEBAR_WIDTH = 248;
inline constexpr int NARROW_SIDEBAR_WIDTH = 168;
// Below this window width the layout is narrow.
inline constexpr int NARROW_WINDOW_WIDTH = 900;
// Below this window height the sidebar's brand block gives way to the navigation.
inline constexpr int LOW_WINDOW_HEIGHT = 760;
inline constexpr int BRAND_ICON_SIZE = 64;
inline constexpr int NAV_BUTTON_HEIGHT = 48;
inline constexpr int NAV_ICON_SIZE = 22;
inline constexpr int RESIZE_BORDER_WIDTH = window_frame::RESIZE_BORDER_WIDTH;

struct NavigationItem {
  const char* key;
  const char* label;
  const char* summary;  // carried, not shown
  const char* icon;
};

// In page-stack order; the row index is also the navigation button's id.
inline constexpr std::array<NavigationItem, 5> NAVIGATION_ITEMS{{
    {"rules", "格式规则设置", "设置检查规则", "file-lines"},
    {"check", "格式规范检查", "检查文档格式问题", "shield-halved"},
    {"duplicate", "相似度检查", "辅助筛查文档重合特征", "copy"},
    {"cleanup", "文档整理", "整理文档格式", "broom"},
    {"history", "历史记录", "历史处理结果", "clock-rotate-left"},
}};

struct WindowMetrics {
  QSize default_size;
  QSize minimum_size;
  bool operator==(const WindowMetrics&) const = default;
};

// The default and minimum window sizes for a work area of width by height px.
WindowMetrics window_metrics_for_work_area(int width, int height);

// The size a new window takes and its minimum: from the primary screen's work area, or 1180 by
// 760 and no minimum without a screen.
struct WindowSizing {
  QSize size;
  std::optional<QSize> minimum;
  bool operator==(const WindowSizing&) const = default;
};
WindowSizing window_sizing(const std::optional<QSize>& work_area);

// A checkable sidebar button: an icon and a title, recoloured with its checked state.
class NavigationButton : public QPushButton {
  Q_OBJECT
 public:
  NavigationButton(const QString& title, const QString& icon_name, QWidget* parent = nullptr);
  QLabel* icon_label() const { return icon_label_; }
  QLabel* title_label() const { return title_label_; }
  // Tighter margins and spacing (the narrow sidebar).
  void set_compact(bool compact);

 private:
  void refresh(bool checked);
  QHBoxLayout* layout_ = nullptr;

  QString icon_name_;
  QLabel* icon_label_;
  QLabel* title_label_;
};

// A task of any kind as the window sees it: whether it runs, its stopped signal and its cancel.
struct TaskHandle {
  QPointer<worker_task::WorkerTask> task;
  std::function<void()> cancel;

  bool is_running() const { return task && task->is_running(); }
  explicit operator bool() const { return !task.isNull(); }
  template <typename Task>
  static TaskHandle of(Task* task) {
    QPointer<Task> guarded(task);
    return {task, [guarded] {
              if (guarded) guarded->cancel();
            }};
  }
};

// Makes the task of one check run (document, rule-set copy, parent).
using CheckTaskFactory =
    std::function<check_task::CheckTask*(const std::filesystem::path&, const json::Value&, QObject*)>;

// Makes the task of one clean-up run and of one similarity run (request, parent).
using CleanupTaskFactory = std::function<cleanup_task::CleanupTask*(const cleanup_service::CleanupRequest&, QObject*)>;
using DuplicateTaskFactory =
    std::function<duplicate_task::DuplicateTask*(const duplicate_service::DuplicateRequest&, QObject*)>;

// The similarity record's document name: the first two names joined by "、", then "（共2份）" for
// exactly two, or "等{n}份" for more; a single name alone.
std::string duplicate_record_name(const std::vector<std::string>& names);
// The result a similarity record stands for, rebuilt from its pair rows (documents named
// "HISTORY-1", ..., pairs "HISTORY-PAIR-1", ..., with the evidence the record kept). Throws
// errors::ValueError for a value that is no number or fails the records' checks. `omitted`, when
// given, receives by pair id how many evidence items the record left out.
duplicate_models::DuplicateTaskResult duplicate_result_from_history(
    const check_history_store::CheckHistoryRecord& record, std::map<std::string, long long>* omitted = nullptr);

// "{%Y%m%d_%H%M}_{source stem}_{check type}检查结果.xlsx" at `now` (else the local time now); the
// stem is "文档" without a document.
QString build_default_check_report_filename(const std::optional<std::filesystem::path>& document,
                                            const std::optional<QDateTime>& now = std::nullopt,
                                            const QString& check_type = QStringLiteral("格式规范"));

// A path in `folder` for `file_name` that is not taken: "_1", "_2", ... before the extension.
std::filesystem::path untaken_path(const std::filesystem::path& folder, const std::filesystem::path& file_name);

// The window's questions to the user about files, replaceable by tests: a save dialog (title,
// suggested path, filter; empty when cancelled), a folder dialog (title, starting folder, empty
// for the default; empty when cancelled) and opening a file or folder with the system's program
// (false: the desktop has no program for it).
struct FileQuestions {
  std::function<QString(QWidget*, const QString&, const QString&, const QString&)> save_file{};
  std::function<QString(QWidget*, const QString&, const QString&)> folder{};
  std::function<bool(const std::filesystem::path&)> open_document{};
};

// What the window is built with; every member is optional.
struct MainWindowOptions {
  MainWindowOptions();
  ~MainWindowOptions();
  MainWindowOptions(MainWindowOptions&&) noexcept;
  MainWindowOptions& operator=(MainWindowOptions&&) noexcept;

  std::unique_ptr<rule_controller::RuleController> rule_controller{};
  std::unique_ptr<check_history_store::CheckHistoryStore> history_store{};
  CheckTaskFactory check_task_factory{};
  CleanupTaskFactory cleanup_task_factory{};
  DuplicateTaskFactory duplicate_task_factory{};
  // The window-state file; none: nothing is restored or saved. Not owned.
  QSettings* window_settings = nullptr;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the shell and every page, makes sure the rule library holds a rule set (loading one
  // it had to create), applies the work-area size and restores the window state. Errors of the
  // rule library, the history store or a page leave the constructor. The window stays hidden.
  explicit MainWindow(MainWindowOptions options = MainWindowOptions());
  ~MainWindow() override;

  // --- Navigation
  // Throws errors::KeyError "未知页面：{page_key}" for a key outside NAVIGATION_ITEMS.
  void show_page(const std::string& page_key);
  void show_settings_help();
  void show_cleanup_progress();
  void show_cleanup_complete();
  void show_duplicate_progress();
  void show_duplicate_result();

  // --- Check flow
  // The check page's start action: refused with a notice (reason in last_check_error) for a bad
  // document, an invalid rule set or one without enabled checks; ignored while a check runs.
  void start_real_check(const std::filesystem::path& path);
  // The check page's cancel action (its start button while a check runs).
  void request_progress_cancellation();
  void view_check_results();
  // Reads the record (a long check's is hundreds of thousands of findings) on a worker and shows it
  // when it is read; a later choice replaces an earlier one still being read.
  void view_history_record(const tessaly::history_page::HistoryDisplayRecord& record);
  // Whether a record chosen in the history is still being read (tests).
  bool is_opening_history_record() const { return history_open_pending_; }
  void open_history_document(const tessaly::history_page::HistoryDisplayRecord& record);
  void export_history_records(const std::vector<tessaly::history_page::HistoryDisplayRecord>& records);
  // `written`: the file (or first file) the export wrote; `skipped_items`: the check item of each
  // finding a marked copy could not comment on (none: a complete export).
  void show_export_completed(const std::filesystem::path& written, const std::vector<std::string>& skipped_items = {});
  void add_saved_place(dialogs::UnifiedDialog* notice, const std::vector<std::filesystem::path>& written);
  // Hands a file or folder to the desktop's program for it (file_questions.open_document); where
  // it is gone or the desktop has no program for it, a notice says so and names the path.
  void open_on_desktop(const std::filesystem::path& target);
  void show_nothing_to_export();
  void show_cleanup_too_late_notice();
  // The check flow's file questions (real dialogs unless replaced).
  FileQuestions file_questions;
  // The last export-failure warning the window showed.
  QPointer<QMessageBox> last_warning;

  // --- Similarity flow
  // The similarity page's start action: the paths resolved and de-duplicated in order; refused
  // (reason in last_duplicate_error, shown on the page) without 2 to 5 documents or for a bad
  // document or template; ignored while a similarity run goes on.
  void start_real_duplicate(const std::vector<std::filesystem::path>& paths,
                            const std::optional<std::filesystem::path>& template_path);
  // Cancels a running similarity run; nothing is asked.
  void request_duplicate_cancellation();
  // The result state's re-check: the page's documents again, or a fresh choice with fewer than 2.
  void rerun_duplicate_check();
  // Forgets the result and empties the page's choice.
  void restart_duplicate_check();

  // --- Clean-up flow
  // The clean-up page's start action (after its own checks); ignored while a clean-up runs. A
  // source whose card cannot be read is refused with CleanupUnavailableDialog.
  void start_real_cleanup(const std::filesystem::path& source, const std::filesystem::path& output,
                          const std::vector<std::string>& action_ids);
  // The progress view's cancel: asks first (CleanupCancelDialog).
  void request_cleanup_cancellation();
  // Clean-up tasks let go after a cancel or failure whose thread has not stopped yet.
  std::size_t stopping_cleanup_task_count() const;

  // --- Exit
  void set_close_to_tray_handler(std::function<void()> handler);
  // The next close is a real exit (it may still ask about unsaved rules and running tasks).
  void request_application_exit();
  // (false, reason) while rules are unsaved or a task runs; else (true, "").
  std::pair<bool, QString> can_exit_for_uninstall() const;
  // Brings the "程序已在运行" notice up (or forward, when it is still open).
  void show_already_running_notice();

  bool application_exit_requested() const { return application_exit_requested_; }
  bool exit_pending() const { return exit_pending_; }
  bool exit_cancel_confirmed() const { return exit_cancel_confirmed_; }
  bool rule_close_confirmed() const { return rule_close_confirmed_; }
  // Whether the window state asked for a maximised window at the first show.
  bool restore_maximized() const { return restore_maximized_; }
  window_frame::FrameAdapter* frame_adapter() const { return frame_adapter_; }
  // The rectangles (window coordinates) of the visible caption-band buttons.
  std::vector<QRect> caption_button_rects() const;

  // --- Owned services and tasks (the flows use them)
  rule_controller::RuleController& rule_controller() const { return *rule_controller_; }
  check_history_store::CheckHistoryStore& history_store() const { return *history_store_; }
  const CheckTaskFactory& check_task_factory() const { return check_task_factory_; }
  const CleanupTaskFactory& cleanup_task_factory() const { return cleanup_task_factory_; }
  const DuplicateTaskFactory& duplicate_task_factory() const { return duplicate_task_factory_; }
  QSettings* window_settings() const { return window_settings_; }
  // What the start said about the rule set last chosen (empty when it was loaded or there was none).
  const QString& rule_startup_notice() const { return rule_startup_notice_; }
  TaskHandle check_task;
  TaskHandle cleanup_task;
  TaskHandle duplicate_task;
  // The check page's export (a report or a marked copy) under way, one at a time.
  TaskHandle export_task;

  // --- Flow results (plain text; the user sees only fixed texts)
  std::any last_check_outcome;
  QString last_check_error;
  std::any last_cleanup_outcome;
  QString last_cleanup_error;
  std::any last_duplicate_result;
  QString last_duplicate_error;
  QString last_history_error;
  // Whether the user was told that runs are not being recorded (a save failed); cleared by the
  // next save that succeeds, so that a store that fails again is told again.
  bool history_write_failure_told = false;
  // Whether the history store's start-up notice (a damaged database kept, a locked one) was shown.
  bool history_notice_shown = false;
  // What the rule library's opening at start found (a damaged library kept, a locked one), told
  // once with the history's.
  std::string rule_library_notice;
  // What the start found of the rule set last chosen, told once over the window.
  QString rule_startup_notice_;
  bool rule_notice_shown_ = false;
  // Whether the last check was cancelled or failed (its rows stay on show, but nothing exports).
  bool last_check_unfinished_ = false;

  // --- Dialogs: the one confirmation or failure dialog that blocks further confirmations and
  // the frame, and the last notice the window opened.
  dialogs::DialogSlot<dialogs::UnifiedDialog> active_dialog;
  dialogs::DialogSlot<dialogs::UnifiedDialog> last_dialog;

  // --- Widgets
  QStackedWidget* page_stack = nullptr;
  std::map<std::string, NavigationButton*> nav_buttons;
  QButtonGroup* navigation_group = nullptr;
  QPushButton* status_entry = nullptr;
  QPushButton* settings_utility_button = nullptr;
  QPushButton* help_utility_button = nullptr;
  QPushButton* minimize_window_button = nullptr;
  QPushButton* maximize_window_button = nullptr;
  QPushButton* close_window_button = nullptr;
  QWidget* top_bar = nullptr;
  QWidget* sidebar = nullptr;
  QLabel* topbar_brand_label = nullptr;
  QLabel* bottom_note_icon = nullptr;
  QLabel* bottom_note_label = nullptr;

  // --- Pages
  rule_settings_page::RuleSettingsPage* rule_page = nullptr;
  document_check_page::DocumentCheckPage* document_check_page = nullptr;
  document_check_progress_page::DocumentCheckProgressPage* check_progress_page = nullptr;
  document_check_complete_page::DocumentCheckCompletePage* check_complete_page = nullptr;
  document_cleanup_page::DocumentCleanupPage* document_cleanup_page = nullptr;
  document_cleanup_complete_page::DocumentCleanupCompletePage* cleanup_complete_page = nullptr;
  duplicate_selection_page::DuplicateSelectionPage* duplicate_selection_page = nullptr;
  duplicate_progress_page::DuplicateProgressPage* duplicate_progress_page = nullptr;
  duplicate_result_page::DuplicateResultPage* duplicate_result_page = nullptr;
  tessaly::history_page::HistoryPage* history_page = nullptr;
  settings_help_page::SettingsHelpPage* settings_help_page = nullptr;

 Q_SIGNALS:
  void application_exit_accepted();
  void check_workflow_finished();
  void check_workflow_cancelled();
  void check_workflow_failed(const QString& text);
  void cleanup_workflow_finished();
  void cleanup_workflow_cancelled();
  void cleanup_workflow_failed(const QString& text);
  void duplicate_workflow_finished();
  void duplicate_workflow_cancelled();
  void duplicate_workflow_failed(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* build_top_bar();
  QWidget* build_sidebar();
  QWidget* build_bottom_bar();
  void ensure_rule_set();
  void load_remembered_rule_set();
  void remember_rule_set();
  void build_pages();
  // The check page's export actions.
  // A second click on the export button under way cancels it.
  void export_check_results();
  void export_rule_issue_copy();
  // Runs an export of the check page on its own task, the page showing its progress.
  // `skipped_items`, when given, holds at the end what a marked copy could not comment on.
  void run_export(export_task::ExportJob job, QPushButton* button, const QString& failure_lead,
                  std::shared_ptr<const std::vector<std::string>> skipped_items = nullptr);
  // Runs an export on the export task: `progress` shows its reports on `view` (the page that
  // began it), `end` closes it on that page at every end, `completed` says a finished export's
  // skipped count; a failure opens the failure notice under `failure_lead`.
  struct ExportView {
    QObject* view;
    std::function<void(int, const QString&)> progress;
    std::function<void()> end;
    std::function<void(const QString& path, qlonglong skipped)> completed;
  };
  void start_export_task(export_task::ExportJob job, ExportView shown, const QString& failure_lead);
  void cancel_export();
  void begin_check_run(const std::filesystem::path& path);
  void on_check_completed(const check_service::CheckRunResult& outcome);
  void on_check_cancelled();
  void on_check_failed(const QString& text);
  bool check_page_current(bool include_complete) const;
  std::optional<check_history_store::CheckHistoryRecord> history_record(
      const tessaly::history_page::HistoryDisplayRecord& record) const;
  void show_history_record(const tessaly::history_page::HistoryDisplayRecord& shown,
                           const check_history_store::CheckHistoryRecord& record);
  void show_export_failure(const QString& lead, const QString& detail);
  // The end of a run's history save (an empty error: it was saved): keeps the error, and tells
  // once, over the window and in the bottom bar, that runs are not being recorded and why.
  void note_history_write(const QString& error);
  // The window's one kit dialog at a time: a window-modal notice, and a question whose "yes"
  // runs `confirmed` (nothing when a dialog is already up).
  void open_notice(dialogs::UnifiedDialog* dialog);
  void confirm_cancellation(dialogs::UnifiedDialog* dialog, std::function<void()> confirmed);
  // The similarity side (main_window_duplicate.cpp).
  void begin_duplicate_run(const std::vector<std::filesystem::path>& paths,
                           const std::optional<std::filesystem::path>& template_path);
  void on_duplicate_completed(const duplicate_models::DuplicateTaskResult& result);
  void on_duplicate_cancelled();
  void on_duplicate_failed(const QString& text);
  void return_to_duplicate_selection();
  void export_duplicate_marked_copies();
  void show_duplicate_export_notice(const std::vector<std::filesystem::path>& copies);
  void view_duplicate_record(const check_history_store::CheckHistoryRecord& record);
  // The clean-up side (main_window_cleanup.cpp).
  void on_cleanup_completed(const cleanup_service::CleanupOutcome& outcome);
  void on_cleanup_cancelled();
  void on_cleanup_failed(const QString& text);
  void let_go_of_cleanup_task();
  void open_cleanup_output();
  void open_cleanup_folder();
  void apply_work_area_size();
  void restore_window_state();
  void save_window_state();
  void apply_narrow_layout(bool narrow);
  void apply_low_layout(bool low);
  QWidget* sidebar_brand_ = nullptr;
  QVBoxLayout* sidebar_layout_ = nullptr;
  QHBoxLayout* status_entry_layout_ = nullptr;
  void check_navigation_button(const std::string& key);

  bool any_task_running() const;
  // The runs going on now, as the exit question names them.
  std::vector<dialogs::RunningRun> running_runs() const;
  void ask_about_running_tasks();
  void confirm_task_cancellation();
  void decline_task_cancellation();
  void continue_exit();

  std::unique_ptr<rule_controller::RuleController> rule_controller_;
  std::unique_ptr<check_history_store::CheckHistoryStore> history_store_;
  CheckTaskFactory check_task_factory_;
  CleanupTaskFactory cleanup_task_factory_;
  DuplicateTaskFactory duplicate_task_factory_;
  // Clean-up tasks let go after a cancel or failure, until their stopped.
  std::vector<QPointer<worker_task::WorkerTask>> stopping_cleanup_tasks_;
  QSettings* window_settings_ = nullptr;
  std::function<void()> close_to_tray_handler_;
  window_frame::FrameAdapter* frame_adapter_ = nullptr;

  bool application_exit_requested_ = false;
  bool exit_pending_ = false;
  bool exit_cancel_confirmed_ = false;
  bool rule_close_confirmed_ = false;
  bool restore_maximized_ = false;
  bool restored_maximized_once_ = false;
  // A history record shown on the check page; its exports then export that record.
  // A record shown on the check page and the document the page had selected then; choosing
  // another document returns the exports to the live check.
  std::optional<long long> shown_history_id_;
  // The reading of a chosen history record: one thread, waited for when the window goes; the
  // newest request counts.
  std::unique_ptr<QThreadPool> history_reader_;
  int history_open_ticket_ = 0;
  bool history_open_pending_ = false;
  // The open cancel question of a clean-up, while it exists (only the user's answer closes it,
  // also after the run has ended); whether the user confirmed a cancel of the running clean-up
  // (a run that completes anyway says so); whether the run completed while the question was
  // open; and whether the running clean-up has published its output.
  QPointer<dialogs::UnifiedDialog> cleanup_cancel_question_;
  bool cleanup_cancel_confirmed_ = false;
  bool cleanup_completed_while_asked_ = false;
  bool cleanup_output_saved_ = false;
  std::optional<std::filesystem::path> shown_history_document_;
};

}  // namespace tessaly::main_window
