#pragma once
// One export (an XLSX report or a marked copy) on a worker thread, in the task pattern: the GUI
// thread sees its progress reports, then exactly one of completed, cancelled and failed, then
// stopped. A cancel takes effect at the writer's next progress report, which throws so that the
// writer stops and leaves nothing; a writer that reports no more runs to its end and what it wrote
// is removed. Either way the run ends as cancelled.
#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "ui_qt/tasks/worker_task.h"

namespace tessaly::export_task {

// What an export reports when it is done: the file written and how many findings it could not
// mark (0 for a report).
struct ExportOutcome {
  std::filesystem::path path{};
  long long skipped = 0;
  // Further files of the same export (several marked copies); a late cancel removes them too.
  std::vector<std::filesystem::path> more_paths{};
};

// The export itself: called on the worker thread with a progress report (percent, message); it
// writes its file and returns what it wrote, or throws.
using ExportJob = std::function<ExportOutcome(const std::function<void(int, const QString&)>& progress)>;

// What the user is told of a failed export, one Chinese text per cause: the writers' own texts
// (a full disk, no permission, a refused name: "无法保存文件（磁盘空间不足）：...") as they are,
// a system error by its reason, and a library's own (English) words as a fixed text.
QString export_failure_text(const std::exception& error);

class ExportWorker : public QObject {
  Q_OBJECT

 public:
  ExportWorker(ExportJob job, std::shared_ptr<std::atomic<bool>> cancel_requested);
  void run();

 Q_SIGNALS:
  void progress(int percent, const QString& message);
  void completed(const QString& path, qlonglong skipped);
  void cancelled();
  // The Chinese text of export_failure_text; the failure's technical text is in the operation
  // log (module "export", operation "export_failed").
  void failed(const QString& text);

 private:
  ExportJob job_;
  std::shared_ptr<std::atomic<bool>> cancel_requested_;
};

class ExportTask : public worker_task::WorkerTask {
  Q_OBJECT

 public:
  explicit ExportTask(ExportJob job, QObject* parent = nullptr);

  // Safe at any time: the run ends as cancelled unless it has already ended.
  void cancel();
  bool cancel_requested() const { return cancel_requested_->load(); }

 Q_SIGNALS:
  void progress(int percent, const QString& message);
  void completed(const QString& path, qlonglong skipped);
  void cancelled();
  void failed(const QString& text);

 private:
  std::shared_ptr<std::atomic<bool>> cancel_requested_;
};

}  // namespace tessaly::export_task
