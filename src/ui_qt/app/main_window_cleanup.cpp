// The clean-up side of the main window: starting a clean-up of one document, following and
// ending its run, recording it, and opening its output.
#include <QStackedWidget>
#include <algorithm>
#include <exception>
#include <utility>

#include "engine/cleanup/cleanup_service.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/document_cleanup_complete_page.h"
#include "ui_qt/pages/document_cleanup_page.h"
#include "ui_qt/pages/history_page.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/services/check_service.h"
#include "ui_qt/services/rule_controller.h"
#include "ui_qt/tasks/cleanup_task.h"

namespace tessaly::main_window {

namespace {

namespace fs = std::filesystem;

const char* const CLEANUP_TYPE = "文档整理";
const char* const FAILURE_NOTICE = "文档整理未完成，请检查文件状态和保存位置后重试。";
const char* const CANCELLED_NOTICE = "文档整理已取消，未生成整理后的文档，原文件保持不变。";
const char* const TOO_LATE_NOTICE =
    "取消请求送达时文档整理已经完成：整理后的文档和原文件备份均已保存，结果见本页。";

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void MainWindow::start_real_cleanup(const fs::path& source, const fs::path& output,
                                    const std::vector<std::string>& action_ids) {
  if (cleanup_task.is_running()) return;
  last_cleanup_error.clear();
  cleanup_cancel_confirmed_ = false;
  cleanup_completed_while_asked_ = false;
  cleanup_output_saved_ = false;
  check_service::DocumentInfo info;
  try {
    info = check_service::read_document_info(source);
  } catch (const std::exception& error) {
    // The run does not start and the page stays in its selection state; the user is told why.
    last_cleanup_error = QString::fromUtf8(error.what());
    auto* dialog = last_dialog.reset(new document_cleanup_page::CleanupUnavailableDialog(this, last_cleanup_error));
    dialog->center_on_parent();
    dialog->show();
    return;
  }
  const QString pages =
      info.pages() ? QString::number(*info.pages()) + QStringLiteral(" 页") : QStringLiteral("页数未记录");
  cleanup_complete_page->begin(q(info.name()), q(info.size_text()), pages);
  show_cleanup_progress();

  cleanup_service::CleanupRequest request{.source_path = source,
                                          .output_path = output,
                                          .rules = json::Value(rule_controller_->rules()),
                                          .action_ids = action_ids};
  cleanup_task::CleanupTask* task = cleanup_task_factory_(request, this);
  cleanup_task = TaskHandle::of(task);
  connect(task, &cleanup_task::CleanupTask::progress, cleanup_complete_page,
          qOverload<const cleanup_service::CleanupProgressEvent&>(
              &document_cleanup_complete_page::DocumentCleanupCompletePage::update_progress));
  // From the page stage on the output is published: a cancel question then says so.
  connect(task, &cleanup_task::CleanupTask::progress, this, [this](const cleanup_service::CleanupProgressEvent& event) {
    if (event.phase() == "pages" || event.phase() == "complete") cleanup_output_saved_ = true;
  });
  connect(task, &cleanup_task::CleanupTask::completed, this, &MainWindow::on_cleanup_completed);
  connect(task, &cleanup_task::CleanupTask::cancelled, this, &MainWindow::on_cleanup_cancelled);
  connect(task, &cleanup_task::CleanupTask::failed, this, &MainWindow::on_cleanup_failed);
  connect(task, &worker_task::WorkerTask::stopped, task, &QObject::deleteLater);
  task->start();
}

void MainWindow::on_cleanup_completed(const cleanup_service::CleanupOutcome& outcome) {
  const bool was_current = page_stack->currentWidget() == document_cleanup_page;
  // The output is published. An open cancel question stays until the user answers it (a confirm
  // is then answered with the result); a cancel that came too late is answered at once.
  cleanup_completed_while_asked_ = cleanup_cancel_question_ && cleanup_cancel_question_->isVisible();
  const bool cancel_came_too_late = std::exchange(cleanup_cancel_confirmed_, false);
  last_cleanup_outcome = outcome;
  check_history_store::SaveArgs record;
  try {
    json::Value entry = json::Value::object();
    entry["output_path"] = outcome.output.path.string();
    entry["source_path"] = outcome.source.path.string();
    entry["changed_action_count"] = outcome.changed_action_count();
    record.document_path = outcome.source.path;
    record.document_name = outcome.source.path.filename().string();
    record.check_type = CLEANUP_TYPE;
    record.rule_name = CLEANUP_TYPE;
    record.raw_results = {std::move(entry)};
    record.nonconforming_count = outcome.fixed_problem_count();
    record.duration_seconds = outcome.duration_seconds;
  } catch (const std::exception& error) {
    last_history_error = QString::fromUtf8(error.what());
    document_cleanup_page->show_result_state(outcome);
    if (was_current) show_cleanup_complete();
    Q_EMIT cleanup_workflow_finished();
    return;
  }
  // Written, and the history read again, off the GUI thread; the flow has finished once saved.
  history_page->update_in_background(
      [record = std::move(record)](check_history_store::CheckHistoryStore& store) { store.save(record); },
      [this](const QString& error) {
        note_history_write(error);
        Q_EMIT cleanup_workflow_finished();
      });
  document_cleanup_page->show_result_state(outcome);
  if (was_current) show_cleanup_complete();
  if (cancel_came_too_late) show_cleanup_too_late_notice();
}

void MainWindow::show_cleanup_too_late_notice() {
  auto* notice = new dialogs::UnifiedDialog(QStringLiteral("整理已完成"), QStringLiteral("circle-info"), QString::fromLatin1(theme::COLORS.at("primary")),
                                            QStringLiteral("#EAF2FF"), QSize(440, 220), this);
  notice->add_message(QString::fromUtf8(TOO_LATE_NOTICE));
  notice->add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
  open_notice(notice);
}

// The task no longer counts as running; it is kept until its stopped, and its later signals no
// longer reach the flow.
void MainWindow::let_go_of_cleanup_task() {
  QPointer<worker_task::WorkerTask> task = cleanup_task.task;
  cleanup_task = TaskHandle{};
  if (!task) return;
  disconnect(task, nullptr, this, nullptr);
  disconnect(task, nullptr, cleanup_complete_page, nullptr);
  if (!task->is_running()) return;
  stopping_cleanup_tasks_.push_back(task);
  connect(task, &worker_task::WorkerTask::stopped, this, [this, task] {
    std::erase_if(stopping_cleanup_tasks_, [&task](const QPointer<worker_task::WorkerTask>& held) {
      return held.isNull() || held == task;
    });
    continue_exit();
  });
}

std::size_t MainWindow::stopping_cleanup_task_count() const {
  return static_cast<std::size_t>(std::count_if(stopping_cleanup_tasks_.begin(), stopping_cleanup_tasks_.end(),
                                                [](const QPointer<worker_task::WorkerTask>& task) {
                                                  return task && task->is_running();
                                                }));
}

void MainWindow::on_cleanup_cancelled() {
  let_go_of_cleanup_task();
  cleanup_cancel_confirmed_ = false;
  document_cleanup_page->show_selection_state();
  const bool current = page_stack->currentWidget() == document_cleanup_page;
  if (current) show_page("cleanup");
  // An exit that cancelled the run says nothing: the window is about to close.
  if (!exit_pending_) {
    auto* notice = new dialogs::UnifiedDialog(QStringLiteral("整理已取消"), QStringLiteral("circle-info"), QString::fromLatin1(theme::COLORS.at("primary")),
                                              QStringLiteral("#EAF2FF"), QSize(440, 220), this);
    notice->add_message(QString::fromUtf8(CANCELLED_NOTICE));
    notice->add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
    open_notice(notice);
  }
  Q_EMIT cleanup_workflow_cancelled();
}

void MainWindow::on_cleanup_failed(const QString& text) {
  let_go_of_cleanup_task();
  last_cleanup_error = text;
  document_cleanup_page->show_selection_state();
  if (page_stack->currentWidget() == document_cleanup_page) show_page("cleanup");
  open_notice(new document_cleanup_page::CleanupUnavailableDialog(this, QString::fromUtf8(FAILURE_NOTICE)));
  Q_EMIT cleanup_workflow_failed(text);
}

void MainWindow::request_cleanup_cancellation() {
  if (active_dialog.is_visible() || !cleanup_task.is_running()) return;
  auto* question = new dialogs::CleanupCancelDialog(this, cleanup_output_saved_);
  cleanup_cancel_question_ = question;
  cleanup_completed_while_asked_ = false;
  confirm_cancellation(question, [this] {
    // A run that ended before the answer keeps what it showed (its result, or the selection); one
    // that completed meanwhile says that the cancel came too late.
    if (std::exchange(cleanup_completed_while_asked_, false)) {
      show_cleanup_too_late_notice();
      return;
    }
    if (!cleanup_task.is_running()) return;
    cleanup_cancel_confirmed_ = true;
    cleanup_complete_page->show_cancelling();
    cleanup_task.cancel();
  });
}

void MainWindow::open_cleanup_output() {
  const auto* outcome = std::any_cast<cleanup_service::CleanupOutcome>(&last_cleanup_outcome);
  if (!outcome) return;
  open_on_desktop(outcome->output.path);
}

void MainWindow::open_cleanup_folder() {
  const auto* outcome = std::any_cast<cleanup_service::CleanupOutcome>(&last_cleanup_outcome);
  if (!outcome) return;
  const fs::path folder = outcome->output.path.parent_path();
  open_on_desktop(folder);
}

}  // namespace tessaly::main_window
