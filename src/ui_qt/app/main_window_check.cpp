// The check side of the main window: starting a document check, following and ending its run,
// recording it, the check exports and the history page's view and export actions.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>

#include "engine/base/errors.h"
#include "engine/reading/word_utils.h"
#include "engine/report/report_exporter.h"
#include "engine/report/word_issue_marker.h"
#include "engine/results/models.h"
#include "engine/rules/rule_library.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/document_check_complete_page.h"
#include "ui_qt/pages/document_check_page.h"
#include "ui_qt/pages/document_check_progress_page.h"
#include "ui_qt/pages/duplicate_selection_page.h"
#include "ui_qt/pages/history_page.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/services/stored_time.h"
#include "ui_qt/services/check_service.h"
#include "ui_qt/services/rule_controller.h"
#include "ui_qt/tasks/check_task.h"
#include "ui_qt/tasks/export_task.h"
#include "ui_qt/widgets/file_folders.h"

namespace tessaly::main_window {

namespace {

namespace fs = std::filesystem;

const char* const CHECK_TYPE = "规则检查";
const char* const UNKNOWN_DOCUMENT = "未知文档";
const char* const UNNAMED_RULE = "未命名规则";
const QString XLSX_FILTER = QStringLiteral("Excel工作簿 (*.xlsx)");

// QString::fromStdString reads its bytes as UTF-8, so text going through either overload has to be
// UTF-8 already. path_of is the way back, through toStdString, which writes UTF-8.
QString q(const std::string& text) { return QString::fromStdString(text); }
QString q(const fs::path& path) { return QString::fromStdString(path.string()); }
fs::path path_of(const QString& text) { return fs::path(text.toStdString()); }

// The separator goes in front of each part except the first, so "a" and "b" joined with "；" give
// "a；b", one part comes back as it is, and an empty list gives an empty text.
std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? separator : "") + parts[i];
  return joined;
}

// How many findings a marked copy could not comment on, and of which check items: the first
// five items in the order met, each with its count, then how many items there are in all.
QString partial_export_text(const std::vector<std::string>& skipped_items) {
  // A vector searched in sequence, not a map, because the notice names the items in the order they
  // were first met.
  std::vector<std::pair<std::string, long long>> counts;
  long long unnamed = 0;
  for (const std::string& item : skipped_items) {
    // An empty name stands for a finding whose check item is not known. Such entries come from the
    // padding in export_rule_issue_copy and from the unnamed list built in run_export, and are
    // counted apart so that no piece appears without a name.
    if (item.empty()) {
      ++unnamed;
      continue;
    }
    auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == item; });
    if (found == counts.end()) {
      counts.push_back({item, 1});
    } else {
      ++found->second;
    }
  }
  // For the items A, A, B and one empty name the pieces are "A2处" and "B1处", the bracket reads
  // "（A2处、B1处、其他1处）", and the sentence speaks of 4 findings in all.
  constexpr std::size_t SHOWN = 5;
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < counts.size() && i < SHOWN; ++i) {
    pieces.push_back(counts[i].first + std::to_string(counts[i].second) + "处");
  }
  std::string which;
  // With unnamed findings alone there are no pieces, and the bracket is left out altogether; the
  // total in the sentence still counts them.
  if (!pieces.empty()) {
    which = "（" + join(pieces, "、");
    // Six different items show five and then "等6项". The unnamed rest is then not listed, so the
    // bracket ends in one closing phrase, not two.
    if (counts.size() > SHOWN) which += "等" + std::to_string(counts.size()) + "项";
    if (unnamed > 0 && counts.size() <= SHOWN) which += "、其他" + std::to_string(unnamed) + "处";
    which += "）";
  }
  return q("文件已生成，但有" + std::to_string(skipped_items.size()) + "处问题未能在 Word 中定位" + which +
           "，请结合检查结果和 Excel 复核。");
}

// "~" expanded, absolute, links resolved.
fs::path resolve_document(const fs::path& path) {
  fs::path resolved = path;
  const std::string text = path.string();
  // A lone "~" has length 1, so the cut starts at 1 and leaves an empty rest, while "~/a.docx" is
  // cut at 2 and leaves "a.docx". The rest must not begin with a slash, since appending an
  // absolute path would replace the home folder. A form such as "~name/a.docx" is left as it
  // stands.
  if (text == "~" || text.starts_with("~/")) resolved = fs::path(QDir::homePath().toStdString()) / text.substr(std::min<std::size_t>(2, text.size()));
  // The error_code overloads report failure without throwing, so each step falls back on the best
  // path reached so far. weakly_canonical also accepts a path whose last parts do not exist; a
  // missing file thus still reaches the validation in start_real_check.
  std::error_code error;
  fs::path absolute = fs::absolute(resolved, error);
  if (error) return resolved;
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute : canonical;
}

// The path with its last suffix replaced by ".docx", or ".docx" added.
fs::path with_docx_suffix(fs::path path) {
  // Only the last suffix changes: "a.doc" becomes "a.docx", "a" becomes "a.docx", and "report.v2"
  // becomes "report.docx".
  path.replace_extension(".docx");
  return path;
}

// Turns each stored payload back into a result, in stored order. The cost grows with the number of
// findings, which is why the exports call this inside their job and not on the GUI thread.
std::vector<models::CheckResult> results_from_record(const check_history_store::CheckHistoryRecord& record) {
  std::vector<models::CheckResult> results;
  results.reserve(record.raw_results().size());
  for (const json::Value& payload : record.raw_results()) results.push_back(models::CheckResult::from_dict(payload));
  return results;
}

// Writes the check report of `results` with the counts its rows show on the check page, and
// counts it among the exported reports of the history (a count that cannot be kept does not undo
// the report).
void write_check_report(const std::vector<models::CheckResult>& results, const fs::path& target,
                        check_history_store::CheckHistoryStore& store) {
  // The counts are taken from the same UI rows the page builds, not from the raw results, so
  // report and page agree. An exception from the writing leaves this function before
  // record_report_export, so a report that failed is not counted.
  report_exporter::export_results_to_excel(results, target, check_service::count_rows(check_service::build_ui_rows(results)));
  try {
    store.record_report_export(target);
  } catch (const std::exception&) {
  }
}

// What an export of the check page writes: the results, the document to name the report after
// and the document to mark.
struct ExportSource {
  // The live check's results, shared with its outcome; or the stored record, whose results the
  // export rebuilds on its own thread.
  std::shared_ptr<const std::vector<models::CheckResult>> results;
  // export_source sets either this or results and leaves the other null. rebuilt_results asks for
  // the record first and otherwise dereferences results, so a source with neither must not be
  // made.
  std::shared_ptr<const check_history_store::CheckHistoryRecord> record;
  // Kept apart from source_document because a stored record has a document name for the report's
  // title and a separate path for the file to mark. For a live check both are the selected
  // document, and both may be empty.
  std::optional<fs::path> report_document;
  std::optional<fs::path> source_document;

  std::vector<models::CheckResult> rebuilt_results() const { return record ? results_from_record(*record) : *results; }
};

// The history record shown on the check page (its results rebuilt), else the last completed
// check; none when there is nothing to export or the record is gone.
std::optional<ExportSource> export_source(const check_history_store::CheckHistoryStore& store,
                                          const std::optional<long long>& shown_history_id, const std::any& outcome,
                                          const std::optional<fs::path>& selected_document) {
  // A shown record takes precedence over the last outcome. If reading it fails the answer is none,
  // without falling back to the last check, because that would export results other than those on
  // the page.
  if (shown_history_id) {
    try {
      auto record = std::make_shared<const check_history_store::CheckHistoryRecord>(store.get(*shown_history_id));
      return ExportSource{nullptr, record, fs::path(record->document_name()), fs::path(record->document_path())};
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // The pointer form of any_cast gives null for an empty outcome or one of another type, where the
  // reference form would throw. This is the case before a first check and after a run that did not
  // complete.
  if (const auto* run = std::any_cast<check_service::CheckRunResult>(&outcome)) {
    return ExportSource{run->shared_raw_results(), nullptr, selected_document, selected_document};
  }
  return std::nullopt;
}

}  // namespace

// The name is the time to the minute, the document's name without suffix, and the check type:
// "合同.docx" with the type "规则" ends in "_合同_规则检查结果.xlsx". Without a document, or with a path that
// has no file name, "文档" takes its place. Two calls for one document within a minute give the same
// name, which untaken_path resolves for a batch.
QString build_default_check_report_filename(const std::optional<fs::path>& document,
                                            const std::optional<QDateTime>& now, const QString& check_type) {
  const QDateTime when = now.value_or(QDateTime::currentDateTime());
  const QString stem = document && !document->filename().empty() ? q(document->filename().stem()) : QStringLiteral("文档");
  return when.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral("_") + stem + QStringLiteral("_") + check_type +
         QStringLiteral("检查结果.xlsx");
}

// Tries the plain name, then "_1", "_2" and so on before the suffix: with "a.xlsx" and "a_1.xlsx"
// present the answer is "a_2.xlsx". symlink_status does not follow links, so a link whose target
// is gone still counts as taken. A status that cannot be read counts as not existing, which ends
// the loop.
fs::path untaken_path(const fs::path& folder, const fs::path& file_name) {
  fs::path candidate = folder / file_name;
  std::error_code error;
  for (int n = 1; fs::exists(fs::symlink_status(candidate, error)); ++n) {
    candidate = folder / (file_name.stem().string() + "_" + std::to_string(n) + file_name.extension().string());
  }
  return candidate;
}

// Resolves the path and then tests the file, the rule payload and the number of enabled checks, in
// that order. A later test runs only when the earlier ones passed, so the user gets one reason,
// the first. Only when all pass does begin_check_run touch the page and the last outcome.
void MainWindow::start_real_check(const fs::path& path) {
  if (check_task.is_running()) return;
  const fs::path resolved = resolve_document(path);
  QString reason;
  bool nothing_enabled = false;
  const std::vector<std::string> problems = word_utils::validate_docx_file(resolved);
  if (!problems.empty()) {
    reason = QStringLiteral("Word文件无效或已损坏：") + q(join(problems, "；"));
  } else {
    try {
      // The validation answers by throwing, and the text of its exception becomes the reason
      // shown.
      rule_library::validate_complete_rule_payload(json::Value(rule_controller_->rules()));
    } catch (const std::exception& error) {
      reason = QStringLiteral("检查规则无效：") + QString::fromUtf8(error.what());
    }
    if (reason.isEmpty() && rule_controller_->summary().enabled_check_count() <= 0) {
      reason = QStringLiteral("当前规则没有启用任何检查项。");
      nothing_enabled = true;
    }
  }
  // A refusal keeps its reason and tells the user; nothing else changes.
  if (!reason.isEmpty()) {
    last_check_error = reason;
    auto* notice = last_dialog.reset(new dialogs::UnifiedDialog(
        QStringLiteral("无法开始检查"), QStringLiteral("triangle-exclamation"), QString::fromLatin1(theme::COLORS.at("warning")),
        QStringLiteral("#FFF3E0"), QSize(460, 220), this));
    notice->add_message(reason);
    if (nothing_enabled) {
      // The way forward: the rule page, where the checks are switched on.
      notice->add_message(QStringLiteral("请在“规则设置”中启用需要的检查项并保存后，再开始检查。"));
      const std::vector<QPushButton*> actions = notice->add_actions(
          {{QStringLiteral("知道了"), QStringLiteral("secondary")}, {QStringLiteral("前往规则设置"), QStringLiteral("primary")}});
      // back() is the second action of the list above, the one leading to the rule page; changing
      // the order of the two actions would move this connection to the dismissing button.
      connect(actions.back(), &QPushButton::clicked, this, [this] { show_page("rules"); });
    } else {
      notice->add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
    }
    notice->center_on_parent();
    notice->show();
    return;
  }
  try {
    begin_check_run(resolved);
  } catch (const std::exception& error) {
    // An exception while the run is being set up is kept as the last error, without a dialog.
    last_check_error = QString::fromUtf8(error.what());
  }
}

void MainWindow::begin_check_run(const fs::path& path) {
  if (check_task.is_running()) return;
  last_check_error.clear();
  last_history_error.clear();
  // The last outcome (its findings) is let go of on a pool thread.
  if (last_check_outcome.has_value()) {
    // Destroying many findings takes time, so the closure owns the old outcome and empties it on a
    // pool thread; mutable is needed for it to change its own capture.
    QThreadPool::globalInstance()->start([outcome = std::move(last_check_outcome)]() mutable { outcome.reset(); });
  }
  // A std::any that was moved from is valid but in an unspecified state, so it is emptied
  // explicitly. request_progress_cancellation takes a filled outcome as the sign that the run has
  // completed, and one left over would make it refuse to cancel the new run.
  last_check_outcome.reset();
  last_check_unfinished_ = false;
  // From here on an export belongs to the new run; a record id kept here would make export_source
  // prefer the old record.
  shown_history_id_.reset();
  document_check_page->begin_check();
  show_page("check");
  // The task gets the rules as a value made now, from the controller's state at the start of the
  // run.
  check_task::CheckTask* task = check_task_factory_(path, json::Value(rule_controller_->rules()), this);
  check_task = TaskHandle::of(task);
  // All connections are made before start, so that no progress, finding or ending of a quick run
  // is missed. The page was reset by begin_check before that, so what arrives lands on an empty
  // run.
  connect(task, &check_task::CheckTask::progress, document_check_page,
          &document_check_page::DocumentCheckPage::update_check_progress);
  connect(task, &check_task::CheckTask::result_found, document_check_page,
          [page = document_check_page](const check_task::SharedCheckResult& result) { page->record_check_result(result); });
  connect(task, &check_task::CheckTask::completed, this, &MainWindow::on_check_completed);
  connect(task, &check_task::CheckTask::cancelled, this, &MainWindow::on_check_cancelled);
  connect(task, &check_task::CheckTask::failed, this, &MainWindow::on_check_failed);
  // The task is deleted after stopped, not after completed, cancelled or failed, since those come
  // while it still counts as running.
  connect(task, &worker_task::WorkerTask::stopped, task, &QObject::deleteLater);
  task->start();
}

// Tells whether the user is still looking at the check, so that the end of a run does not pull
// them away from another page. Completion also counts the complete page; cancelling and failing do
// not.
bool MainWindow::check_page_current(bool include_complete) const {
  QWidget* current = page_stack->currentWidget();
  return current == document_check_page || current == check_progress_page ||
         (include_complete && current == check_complete_page);
}

void MainWindow::on_check_completed(const check_service::CheckRunResult& outcome) {
  // Taken before the pages are changed below, and used at the end to decide whether to show the
  // check page.
  const bool was_current = check_page_current(true);
  // Stored first, because a filled outcome tells an open cancel question that the run has ended,
  // even while the task is still running down.
  last_check_outcome = outcome;
  document_check_page->finish_check(outcome.shared_ui_rows(), q(outcome.page_layout_problem()),
                                    q(outcome.card_page_count()));
  const auto& document = document_check_page->selected_document_path();
  const QString file_name = document ? q(document->filename()) : QString::fromUtf8(UNKNOWN_DOCUMENT);
  const std::string rule_name = rule_controller_->rule_name().empty() ? UNNAMED_RULE : rule_controller_->rule_name();
  check_complete_page->set_check_result(outcome.ui_rows(), file_name, q(rule_name), outcome.duration_seconds());
  // The record (every result in its stored form) is written and the history read again off the
  // GUI thread; the flow has finished once the record is saved.
  check_history_store::SaveArgs record;
  record.document_path = document ? *document : fs::path(UNKNOWN_DOCUMENT);
  // Set only when the controller has a rule id. export_history_records leaves out records without
  // one, so such a check is kept in the history but not exported from there.
  if (rule_controller_->rule_id()) record.rule_id = *rule_controller_->rule_id();
  record.rule_name = rule_name;
  record.duration_seconds = outcome.duration_seconds();
  record.check_type = CHECK_TYPE;
  // The closure holds its own record and a copy of the outcome, so a new check may replace
  // last_check_outcome while the saving still goes on.
  history_page->update_in_background(
      [record = std::move(record), run = outcome](check_history_store::CheckHistoryStore& store) mutable {
        // Fills the payload of the record, so it has to come before the record is added.
        check_service::write_history_payload(run, record);
        store.add(record);
        record = {};  // its payload texts go before the history is read again
      },
      [this](const QString& error) {
        // The workflow is reported as finished whatever the error text says: a check whose record
        // could not be saved has still been completed, and the error is noted separately.
        note_history_write(error);
        Q_EMIT check_workflow_finished();
      });
  if (was_current) show_page("check");
}

void MainWindow::on_check_cancelled() {
  // Read in two places: the cancel question then knows that the run is over, and
  // show_nothing_to_export explains that the check was not completed. begin_check_run clears it.
  last_check_unfinished_ = true;
  document_check_page->cancel_check();
  if (check_page_current(false)) show_page("check");
  Q_EMIT check_workflow_cancelled();
}

void MainWindow::on_check_failed(const QString& text) {
  last_check_error = text;
  last_check_unfinished_ = true;
  document_check_page->fail_check();
  if (check_page_current(false)) show_page("check");
  // Some failures carry a refusal reason meant for the user; with none, the dialog gets an empty
  // text. The signal below passes on the full failure text in both cases.
  const std::optional<std::string> refusal = check_service::refusal_reason(text.toStdString());
  open_notice(new dialogs::CheckFailureDialog(this, refusal ? q(*refusal) : QString()));
  Q_EMIT check_workflow_failed(text);
}

void MainWindow::request_progress_cancellation() {
  // A visible dialog blocks a second question, so repeated requests do not stack up.
  if (active_dialog.is_visible() || !check_task.is_running()) return;
  auto* question = new dialogs::CheckCancelDialog(this);
  // Only the user's answer closes the question, also when the run ends first. A run that ended
  // before the answer keeps what it showed, and a confirmed cancel then says that nothing was
  // left to cancel; one still going shows at once that it stops.
  confirm_cancellation(question, [this] {
    // (The task still counts as running between its ending and its stopped.)
    if (!check_task.is_running() || last_check_outcome.has_value() || last_check_unfinished_) {
      auto* notice = new dialogs::UnifiedDialog(QStringLiteral("检查已结束"), QStringLiteral("circle-info"),
                                                QString::fromLatin1(theme::COLORS.at("primary")),
                                                QStringLiteral("#EAF2FF"), QSize(440, 200), this);
      notice->add_message(QStringLiteral("检查在您确认之前已经结束，没有需要取消的检查；页面显示的是这次检查的结果。"));
      notice->add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
      // The slot for the active dialog is free here, because confirm_cancellation empties it
      // before calling this function.
      open_notice(notice);
      return;
    }
    // The page changes before the cancel request goes out; the run itself ends later, through
    // on_check_cancelled or another of the ending signals.
    document_check_page->show_stopping();
    check_task.cancel();
  });
}

// Makes the dialog the active one and opens it without blocking, so callers such as
// on_check_failed go on at once and may emit their signal while the notice is still up.
void MainWindow::open_notice(dialogs::UnifiedDialog* dialog) {
  active_dialog.reset(dialog);
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    // Another dialog may have taken the slot before this one finished; the comparison keeps a late
    // signal from clearing its successor.
    if (active_dialog.get() == dialog) active_dialog.reset();
  });
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

// Rejecting the question just frees the slot. Accepting frees it and then runs the confirmed
// action, in that order, because the action may open a notice of its own in the same slot.
void MainWindow::confirm_cancellation(dialogs::UnifiedDialog* dialog, std::function<void()> confirmed) {
  active_dialog.reset(dialog);
  connect(dialog, &QDialog::rejected, this, [this, dialog] {
    if (active_dialog.get() == dialog) active_dialog.reset();
  });
  connect(dialog, &QDialog::accepted, this, [this, dialog, confirmed = std::move(confirmed)] {
    if (active_dialog.get() == dialog) active_dialog.reset();
    confirmed();
  });
  dialog->open();
}

void MainWindow::view_check_results() { show_page("check"); }

void MainWindow::show_export_failure(const QString& lead, const QString& detail) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("导出失败"), lead + QStringLiteral("\n\n") + detail,
                              QMessageBox::Ok, this);
  // The detail is an error text that may hold characters such as "<"; plain text keeps Qt from
  // reading them as markup.
  box->setTextFormat(Qt::PlainText);
  // open() returns at once, so the box lives on the heap and deletes itself when it is closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  last_warning = box;
  box->open();
}

static QString ask_save_file(const FileQuestions& questions, QWidget* parent, const QString& title, const QString& suggested,
                      const QString& filter, const QString& suffix) {
  // A replacement question, when set, is used in place of the file dialog and is not told the
  // suffix. From either one the callers take an empty answer as cancelled.
  if (questions.save_file) return questions.save_file(parent, title, suggested, filter);
  return file_folders::choose_save_file(parent, title, suggested, filter, suffix);
}

void MainWindow::export_check_results() {
  // One handle serves the exports of the check page and the history, so a second request while one
  // of them runs cancels it and starts nothing new.
  if (export_task.is_running()) {
    cancel_export();
    return;
  }
  // The record stands for the page only as long as the selection is the one remembered when it was
  // shown. Once another document is selected the id is dropped and export_source looks at the last
  // outcome.
  if (shown_history_id_ && document_check_page->selected_document_path() != shown_history_document_) {
    shown_history_id_.reset();
  }
  const std::optional<ExportSource> source = export_source(*history_store_, shown_history_id_, last_check_outcome,
                                                           document_check_page->selected_document_path());
  if (!source) {
    show_nothing_to_export();
    return;
  }
  const QString target = ask_save_file(file_questions, this, QStringLiteral("导出检查结果"),
                                       file_folders::start_folder_path(build_default_check_report_filename(source->report_document)),
                                       XLSX_FILTER, QStringLiteral("xlsx"));
  if (target.isEmpty()) return;
  file_folders::remember_folder_of(target);
  // The job runs on the worker, so it captures the source and target by value and does not read
  // window members that may change meanwhile. The store is captured as a plain pointer and has to
  // outlive the export.
  run_export(
      [source = *source, target = path_of(target), store = history_store_.get()](const auto& progress) {
        progress(0, QStringLiteral("正在生成检查报告…"));
        write_check_report(source.rebuilt_results(), target, *store);
        return export_task::ExportOutcome{target, 0};
      },
      document_check_page->export_button(), QStringLiteral("未能生成检查报告。"));
}

void MainWindow::export_rule_issue_copy() {
  if (export_task.is_running()) {
    cancel_export();
    return;
  }
  if (shown_history_id_ && document_check_page->selected_document_path() != shown_history_document_) {
    shown_history_id_.reset();
  }
  const std::optional<ExportSource> source = export_source(*history_store_, shown_history_id_, last_check_outcome,
                                                           document_check_page->selected_document_path());
  std::error_code error;
  // A source may exist without a document to mark, namely a live check with no document selected
  // any more.
  if (!source || !source->source_document) {
    show_nothing_to_export();
    return;
  }
  // A stored record's document may be gone; then there is nothing to mark.
  if (shown_history_id_ && !fs::is_regular_file(*source->source_document, error)) return;
  const fs::path document = *source->source_document;
  const QString target =
      ask_save_file(file_questions, this, QStringLiteral("导出问题标注副本"), q(word_issue_marker::default_rule_output_path(document)),
                    QStringLiteral("Word文件 (*.docx)"), QStringLiteral("docx"));
  if (target.isEmpty()) return;
  file_folders::remember_folder_of(target);
  // Written on the export task's worker, read when it has ended.
  auto skipped = std::make_shared<std::vector<std::string>>();
  run_export(
      [source = *source, document, target = with_docx_suffix(path_of(target)), skipped](const auto& progress) {
        const QString message = QStringLiteral("正在导出问题标注副本…");
        progress(0, message);
        // The copy's own percentages are passed on with one fixed message.
        word_issue_marker::MarkedCopy copy = word_issue_marker::export_rule_issue_copy(
            document, source.rebuilt_results(), target, nullptr, [&](int percent) { progress(percent, message); });
        *skipped = std::move(copy.skipped_items);
        // Makes the list as long as the reported count: three names with a count of 5 gain two
        // empty ones, shown as "其他2处". A list that is too long is cut, and a negative count is
        // taken as 0.
        skipped->resize(static_cast<std::size_t>(std::max<long long>(copy.skipped_comment_count, 0)));
        return export_task::ExportOutcome{copy.path.empty() ? target : copy.path, copy.skipped_comment_count};
      },
      document_check_page->export_marked_copy_button(), QStringLiteral("未能生成问题标注副本。"), skipped);
}

// Ties an export to the check page: progress goes to the page, and the end picks the notice. The
// list of skipped items is passed as a shared pointer because the job has not filled it yet; it is
// read in the completed callback.
void MainWindow::run_export(export_task::ExportJob job, QPushButton* button, const QString& failure_lead,
                            std::shared_ptr<const std::vector<std::string>> skipped_items) {
  document_check_page->begin_export(button);
  start_export_task(
      std::move(job),
      {document_check_page,
       [page = document_check_page](int percent, const QString& message) { page->update_export_progress(percent, message); },
       [page = document_check_page] { page->end_export(); },
       [this, skipped_items](const QString& path, qlonglong skipped) {
         const fs::path written = path_of(path);
         if (skipped <= 0) {
           show_export_completed(written);
         } else if (skipped_items) {
           show_export_completed(written, *skipped_items);
         } else {
           // Without a list the count alone is known, so that many empty names are passed: 3 gives
           // a notice of 3 findings with no bracket.
           show_export_completed(written, std::vector<std::string>(static_cast<std::size_t>(skipped)));
         }
       }},
      failure_lead);
}

// Shared by all exports here; the ExportView says which object receives progress and what happens
// at the end. Each of the three endings first calls end, so the page has left its export state
// before a notice or warning opens, and then reads the history again.
void MainWindow::start_export_task(export_task::ExportJob job, ExportView shown, const QString& failure_lead) {
  auto* task = new export_task::ExportTask(std::move(job), this);
  export_task = TaskHandle::of(task);
  connect(task, &export_task::ExportTask::progress, shown.view, shown.progress);
  // The history counts the reports written; a batch that failed part way may have written some.
  connect(task, &export_task::ExportTask::completed, this, [this, shown](const QString& path, qlonglong skipped) {
    shown.end();
    shown.completed(path, skipped);
    history_page->update_in_background();
  });
  connect(task, &export_task::ExportTask::cancelled, this, [this, end = shown.end] {
    end();
    history_page->update_in_background();
  });
  connect(task, &export_task::ExportTask::failed, this, [this, end = shown.end, failure_lead](const QString& text) {
    end();
    show_export_failure(failure_lead, text);
    history_page->update_in_background();
  });
  connect(task, &worker_task::WorkerTask::stopped, task, &QObject::deleteLater);
  task->start();
}

void MainWindow::cancel_export() {
  if (!export_task.is_running()) return;
  // This is a request; the page keeps showing the cancelling state until one of the ending signals
  // arrives. Both pages are told, since the handle does not say which one started the export.
  export_task.cancel();
  document_check_page->show_export_cancelling();
  duplicate_selection_page->show_export_cancelling();
}

// Where an export wrote its files, and the way to their folder: the notice names the file (or,
// for several, the folder) and closes with "打开所在文件夹" or "知道了".
void MainWindow::add_saved_place(dialogs::UnifiedDialog* notice, const std::vector<fs::path>& written) {
  // One file is named by its full path; for several, the folder of the first stands for all, so
  // they must share it. With no path there is nothing to open, and just the closing button is
  // offered.
  if (!written.empty() && !written.front().empty()) {
    const fs::path folder = written.front().parent_path();
    QLabel* place = notice->add_message(written.size() == 1 ? QStringLiteral("已保存到：") + q(written.front())
                                                            : QStringLiteral("保存位置：") + q(folder));
    place->setObjectName(QStringLiteral("exportSavedPlace"));
    place->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const std::vector<QPushButton*> actions =
        notice->add_actions({{QStringLiteral("打开所在文件夹"), QStringLiteral("secondary")},
                             {QStringLiteral("知道了"), QStringLiteral("primary")}});
    connect(actions.front(), &QPushButton::clicked, this, [this, folder] { open_on_desktop(folder); });
    return;
  }
  notice->add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
}

// Opens a file or folder with the system's program for it and explains in a notice when that does
// not work. A target whose state cannot be read counts as missing.
void MainWindow::open_on_desktop(const fs::path& target) {
  std::error_code error;
  const bool exists = fs::exists(target, error);
  const bool folder = exists && fs::is_directory(target, error);
  if (exists) {
    const bool opened = file_questions.open_document ? file_questions.open_document(target)
                                                     : QDesktopServices::openUrl(QUrl::fromLocalFile(q(target)));
    if (opened) return;
  }
  // A missing target cannot be told to be a folder, so it gets the file title, with the reason
  // that the place no longer exists.
  const QString title = folder ? QStringLiteral("无法打开文件夹") : QStringLiteral("无法打开文件");
  const QString reason = !exists ? QStringLiteral("该位置已不存在，可能已被移动或删除：")
                         : folder ? QStringLiteral("系统没有可打开文件夹的程序，请在文件管理器中打开：")
                                  : QStringLiteral("系统没有可打开此文件的程序，请手动打开：");
  // The dialog that offered the action closes first (a kit dialog opens over no other).
  QTimer::singleShot(0, this, [this, title, reason, path = q(target)] {
    auto* notice = last_dialog.reset(new dialogs::UnifiedDialog(title, QStringLiteral("triangle-exclamation"),
                                                                QString::fromLatin1(theme::COLORS.at("warning")), QStringLiteral("#FFF3E0"),
                                                                QSize(460, 220), this));
    notice->add_message(reason);
    QLabel* place = notice->add_message(path);
    place->setObjectName(QStringLiteral("unopenedPlace"));
    place->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice->add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
    notice->center_on_parent();
    notice->show();
  });
}

// An export asked for without a finished check to export says why nothing is written.
void MainWindow::show_nothing_to_export() {
  auto* notice = new dialogs::UnifiedDialog(QStringLiteral("暂无可导出的结果"), QStringLiteral("circle-info"),
                                            QString::fromLatin1(theme::COLORS.at("primary")), QStringLiteral("#EAF2FF"),
                                            QSize(440, 220), this);
  // The two texts separate a check that was cancelled or failed from one that was not made at all.
  notice->add_message(last_check_unfinished_
                          ? QStringLiteral("本次检查未完成，没有完整的检查结果可以导出。请重新检查后再导出。")
                          : QStringLiteral("请先选择文档并完成检查，再导出检查结果。"));
  notice->add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
  if (last_dialog.is_visible()) last_dialog->hide();
  last_dialog.reset(notice);
  notice->center_on_parent();
  notice->show();
}

// An empty list means complete success. Otherwise the larger warning notice explains what could
// not be marked; the saved place is added in both cases, because the file has been written.
void MainWindow::show_export_completed(const fs::path& written, const std::vector<std::string>& skipped_items) {
  dialogs::UnifiedDialog* notice = nullptr;
  if (!skipped_items.empty()) {
    notice = new dialogs::UnifiedDialog(QStringLiteral("导出完成"), QStringLiteral("triangle-exclamation"),
                                        QString::fromLatin1(theme::COLORS.at("warning")), QStringLiteral("#FFF3E0"),
                                        QSize(480, 300), this);
    notice->add_notice(QStringLiteral("部分问题未能标注"), partial_export_text(skipped_items), QStringLiteral("warning"));
  } else {
    notice = new dialogs::UnifiedDialog(QStringLiteral("导出成功"), QStringLiteral("circle-check"),
                                        QString::fromLatin1(theme::COLORS.at("primary")), QStringLiteral("#EAF2FF"),
                                        QSize(480, 240), this);
  }
  add_saved_place(notice, {written});
  // The notice of an earlier export gives way to this one.
  if (last_dialog.is_visible()) last_dialog->hide();
  last_dialog.reset(notice);
  notice->center_on_parent();
  notice->show();
}

std::optional<check_history_store::CheckHistoryRecord> MainWindow::history_record(
    const history_page::HistoryDisplayRecord& record) const {
  // Display records with an id of 0 or less have no stored counterpart. The store's get may throw,
  // and the callers catch it.
  if (record.history_id <= 0) return std::nullopt;
  return history_store_->get(record.history_id);
}

// Reads the record on a separate thread and shows it back on the GUI thread. The thread is made at
// first use, and there is just one, so reads asked for in quick succession run one after the
// other.
void MainWindow::view_history_record(const history_page::HistoryDisplayRecord& shown) {
  if (shown.history_id <= 0) return;
  if (!history_reader_) {
    history_reader_ = std::make_unique<QThreadPool>();
    history_reader_->setMaxThreadCount(1);
  }
  // Only the latest request may show its record. Opening A takes ticket 1 and then B ticket 2;
  // when A arrives, 1 no longer matches 2 and it is dropped.
  const int ticket = ++history_open_ticket_;
  history_open_pending_ = true;
  // The reader works on its own copy of the store; the window pointer serves to post the answer
  // and is not otherwise used on this thread.
  history_reader_->start([this, store = *history_store_, shown, ticket] {
    // Read by id and its payload made into values here, so that showing it takes no time.
    std::shared_ptr<const check_history_store::CheckHistoryRecord> record;
    try {
      record = std::make_shared<const check_history_store::CheckHistoryRecord>(store.get(shown.history_id));
      (void)record->raw_results();
      (void)record->ui_rows();
    } catch (const std::exception&) {
      record.reset();  // a record gone or damaged meanwhile is not shown
    }
    QMetaObject::invokeMethod(
        this,
        [this, shown, ticket, record = std::move(record)] {
          if (ticket != history_open_ticket_) return;
          // Cleared for a record that could not be read as well, so that a failed opening does not
          // stay pending.
          history_open_pending_ = false;
          if (record) show_history_record(shown, *record);
        },
        Qt::QueuedConnection);
  });
}

void MainWindow::show_history_record(const history_page::HistoryDisplayRecord& shown,
                                     const check_history_store::CheckHistoryRecord& record) {
  const std::string& type = record.check_type();
  // The stored type decides where a record leads: a tidied document is opened in the system, the
  // two duplicate types go to their own view, and the rest is shown on the check page.
  if (type == "文档整理") {
    open_history_document(shown);
    return;
  }
  if (type == "相似性检查" || type == "重复性检查") {
    view_duplicate_record(record);
    return;
  }
  // Under the record's own card: its document and the time it was checked.
  document_check_page->show_stored_results(record.ui_rows(), q(record.document_name()),
                                           stored_time::display_time(record.created_at()));
  shown_history_id_ = record.history_id();
  // What is remembered is the page's selection at this moment, after the stored results were
  // shown, not the record's own path. The exports compare against it later to see whether the
  // selection has changed.
  shown_history_document_ = document_check_page->selected_document_path();
  show_page("check");
}

void MainWindow::open_history_document(const history_page::HistoryDisplayRecord& shown) {
  std::optional<check_history_store::CheckHistoryRecord> record;
  try {
    record = history_record(shown);
  } catch (const std::exception&) {
    return;
  }
  if (!record) return;
  std::string path = record->document_path();
  // For a tidied document the file of interest is the one produced, named by output_path in the
  // first result. The type tests come before the reads, and without a usable text the record's
  // document path stays in use.
  if (record->check_type() == "文档整理" && !record->raw_results().empty()) {
    const json::Value& first = record->raw_results().front();
    if (first.is_object() && first.contains("output_path") && first["output_path"].is_string() &&
        !first["output_path"].get_ref<const std::string&>().empty()) {
      path = first["output_path"].get<std::string>();
    }
  }
  // The path comes from the database: only an existing .docx file is handed to the system.
  std::error_code error;
  const fs::path target(path);
  std::string extension = target.extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of non-ASCII text can have. ".DOCX" is thus accepted as well.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".docx" || !fs::is_regular_file(target, error)) {
    // What is gone is said so; anything else is no document of this program's and is not opened.
    if (!fs::exists(fs::symlink_status(target, error))) open_on_desktop(target);
    return;
  }
  open_on_desktop(target);
}

void MainWindow::export_history_records(const std::vector<history_page::HistoryDisplayRecord>& shown) {
  // Unlike the check page's exports, this one does nothing while another export is running; it
  // does not cancel it.
  if (shown.empty() || export_task.is_running()) return;
  std::vector<check_history_store::CheckHistoryRecord> records;
  try {
    for (const history_page::HistoryDisplayRecord& item : shown) {
      std::optional<check_history_store::CheckHistoryRecord> record = history_record(item);
      if (!record || !record->rule_id()) continue;
      const std::string& type = record->check_type();
      // These types hold no rule check results, so no check report can be built from them.
      if (type == "文档整理" || type == "相似性检查" || type == "重复性检查") continue;
      records.push_back(std::move(*record));
    }
  } catch (const std::exception&) {
    return;  // a record gone by now: nothing to export
  }
  if (records.empty()) return;
  // The reports are written on the export worker; a refused name or a failed write is shown as
  // the check page's exports show theirs. A successful history export shows no notice, and the
  // reports written before a failure stay.
  std::vector<std::pair<check_history_store::CheckHistoryRecord, fs::path>> targets;
  // Decided by what is left after the filtering: two chosen records of which one was skipped ask
  // for a file name, not a folder.
  if (records.size() == 1) {
    const auto& record = records.front();
    const QString target = ask_save_file(file_questions, this, QStringLiteral("导出检查报告"),
                                         file_folders::start_folder_path(build_default_check_report_filename(
                                             fs::path(record.document_name()))),
                                         XLSX_FILTER, QStringLiteral("xlsx"));
    if (target.isEmpty()) return;
    file_folders::remember_folder_of(target);
    targets.emplace_back(record, path_of(target));
  } else {
    const QString start = file_folders::start_folder();
    const QString folder = file_questions.folder
                               ? file_questions.folder(this, QStringLiteral("选择批量报告保存文件夹"), start)
                               : file_folders::choose_folder(this, QStringLiteral("选择批量报告保存文件夹"), start);
    if (folder.isEmpty()) return;
    file_folders::remember_folder_of(folder, true);
    for (auto& record : records) targets.emplace_back(std::move(record), fs::path());
    // A second loop, because the first moved the records; the name is built from the record in its
    // new place. Names may still coincide here, and the worker settles that while writing.
    for (auto& [record, target] : targets)
      target = path_of(folder) / path_of(build_default_check_report_filename(fs::path(record.document_name())));
  }
  const bool batch = targets.size() > 1;
  start_export_task(
      [targets = std::move(targets), batch, store = history_store_.get()](const auto&) {
        fs::path last;
        for (const auto& [record, target] : targets) {
          // Two records of one document in one minute share a name: the batch takes the next free one.
          last = batch ? untaken_path(target.parent_path(), target.filename()) : target;
          // Each report is written before the next name is looked up, so a second record with the
          // same name finds the first file and takes "_1". A single report goes exactly where the
          // user chose.
          write_check_report(results_from_record(record), last, *store);
        }
        return export_task::ExportOutcome{last, 0};
      },
      {history_page, [](int, const QString&) {}, [] {}, [](const QString&, qlonglong) {}}, QStringLiteral("未能生成检查报告。"));
}

}  // namespace tessaly::main_window
