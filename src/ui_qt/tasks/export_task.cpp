#include "ui_qt/tasks/export_task.h"

#include <exception>
#include <system_error>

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

void ExportWorker::run() {
  const auto stop_asked = [this] { return cancel_requested_->load(); };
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
    if (stop_asked()) {
      Q_EMIT cancelled();
    } else {
      Q_EMIT failed(QString::fromUtf8(error.what()));
    }
    return;
  } catch (...) {
    Q_EMIT failed(QStringLiteral("unknown failure"));
    return;
  }
  if (stop_asked()) {
    // The user no longer wants the file: what was written goes.
    std::error_code ignored;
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
