/*
 * Runs an export job, given as a function, off the GUI thread and reports how it ended. Cancelling
 * rests on one atomic flag shared by task and worker, which is set but never cleared. The worker
 * tests it before the job, at each progress report and after the job, and removes the written
 * files if the cancel came too late to stop the writing. Failures are logged in technical terms
 * and shown to the user as a Chinese sentence.
 */
#include "ui_qt/tasks/export_task.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"
#include "engine/base/output_file.h"

namespace tessaly::export_task {

ExportWorker::ExportWorker(ExportJob job, std::shared_ptr<std::atomic<bool>> cancel_requested)
    : job_(std::move(job)), cancel_requested_(std::move(cancel_requested)) {}

namespace {
// Thrown from a progress report once a cancel is asked for: a writer that reports its progress
// stops there and leaves no file behind.
struct ExportStopped : std::exception {
  const char* what() const noexcept override { return "export cancelled"; }
};
}  // namespace

// The order of the casts matters: filesystem_error derives from system_error, so testing the base
// first would lose the path that only the former carries.
QString export_failure_text(const std::exception& error) {
  if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
    return QString::fromStdString(output_file::save_failure(file->code().value(), file->path1()));
  if (const auto* system = dynamic_cast<const std::system_error*>(&error))
    return QStringLiteral("无法保存文件（") + QString::fromStdString(output_file::reason_of(system->code().value())) +
           QStringLiteral("）。");
  if (dynamic_cast<const std::bad_alloc*>(&error)) return QStringLiteral("无法保存文件（内存不足）。");
  // The program's own texts are Chinese; a text of ASCII alone is a library's.
  const std::string_view message = error.what();
  // In UTF-8 each byte of a Chinese character is 0x80 or above, so "bad cast" gets the general
  // sentence below and a Chinese text is shown as it is. The cast is needed because plain char may
  // be signed.
  const bool own = std::any_of(message.begin(), message.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (own) return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  return QStringLiteral("写入文件时发生内部错误，文件未能保存，详细信息已记入日志。");
}

namespace {

// The failure's own words go to the log, never to the user; a log that cannot be written is
// passed over.
void log_failure(const std::exception& error) noexcept {
  // The function is noexcept, so an exception leaving it would end the program; the catch-all
  // keeps a logging error from hiding the export's own failure.
  try {
    app_logging::ApplicationLogger().write({.module = "export",
                                            .operation = "export_failed",
                                            .success = false,
                                            .error = errors::describe(error),
                                            .traceback_text = errors::technical_text(error),
                                            .level = "ERROR"});
  } catch (...) {
  }
}

}  // namespace

void ExportWorker::run() {
  const auto stop_asked = [this] { return cancel_requested_->load(); };
  // A cancel that came before the start means the job is never called, so no file is touched.
  if (stop_asked()) {
    Q_EMIT cancelled();
    return;
  }
  ExportOutcome outcome;
  try {
    outcome = job_([this, &stop_asked](int percent, const QString& message) {
      if (stop_asked()) throw ExportStopped();
      Q_EMIT progress(percent, message);
    });
  } catch (const std::exception& error) {
    // The flag decides here, not the exception's type: ExportStopped lands here, and so does any
    // other standard exception raised after a cancel, which is then neither logged nor shown.
    if (stop_asked()) {
      Q_EMIT cancelled();
    } else {
      log_failure(error);
      Q_EMIT failed(export_failure_text(error));
    }
    return;
  } catch (...) {
    Q_EMIT failed(QStringLiteral("写入文件时发生内部错误，文件未能保存。"));
    return;
  }
  // Reached when the job returned normally although a cancel was asked for, for example after its
  // last progress report.
  if (stop_asked()) {
    // The user no longer wants the file: what was written goes.
    std::error_code ignored;
    // The error_code overload does not throw, so a file that cannot be removed does not keep the
    // others from being tried or cancelled from being sent.
    if (!outcome.path.empty()) std::filesystem::remove(outcome.path, ignored);
    for (const std::filesystem::path& path : outcome.more_paths) std::filesystem::remove(path, ignored);
    Q_EMIT cancelled();
    return;
  }
  Q_EMIT completed(QString::fromStdString(outcome.path.string()), outcome.skipped);
}

ExportTask::ExportTask(ExportJob job, QObject* parent)
    : WorkerTask(parent), cancel_requested_(std::make_shared<std::atomic<bool>>(false)) {
  auto* worker = new ExportWorker(std::move(job), cancel_requested_);
  connect(worker, &ExportWorker::progress, this, &ExportTask::progress);
  // Passing this as the context object makes the lambda run on the task's thread, and drops the
  // connection if the task is destroyed.
  connect(worker, &ExportWorker::completed, this, [this](const QString& path, qlonglong skipped) {
    Q_EMIT completed(path, skipped);
    end_run();
  });
  connect(worker, &ExportWorker::cancelled, this, [this] {
    Q_EMIT cancelled();
    end_run();
  });
  connect(worker, &ExportWorker::failed, this, [this](const QString& text) {
    Q_EMIT failed(text);
    end_run();
  });
  adopt_worker(worker, [worker] { worker->run(); });
}

void ExportTask::cancel() { cancel_requested_->store(true); }

}  // namespace tessaly::export_task
