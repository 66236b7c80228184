#pragma once
// One document check on a worker thread: the check-run service runs there, its progress reports
// and results reach the GUI thread as queued signals, and the run ends in exactly one of
// completed, cancelled and failed, followed by stopped.
#include <QString>
#include <filesystem>
#include <memory>

#include "engine/base/json.h"
#include "engine/results/models.h"
#include "ui_qt/services/check_service.h"
#include "ui_qt/tasks/worker_task.h"

namespace tessaly::check_task {

// A result as the worker hands it on: copied once on the worker's thread and then shared, so that
// the GUI thread never copies (or frees) a result of hundreds of thousands of findings.
using SharedCheckResult = std::shared_ptr<const models::CheckResult>;

// Lives on the task's thread; emits what the run reports.
class CheckWorker : public QObject {
  Q_OBJECT

 public:
  CheckWorker(std::filesystem::path path, json::Value rules, check_service::CheckerFactory checker_factory,
              bool use_page_locator, std::shared_ptr<check_service::CancelEvent> cancel_event);
  void run();

 Q_SIGNALS:
  void progress(int percent, const QString& message);
  void result_found(const tessaly::check_task::SharedCheckResult& result);
  void completed(const tessaly::check_service::CheckRunResult& outcome);
  void cancelled();
  void failed(const QString& text);

 private:
  std::filesystem::path path_;
  json::Value rules_;
  check_service::CheckerFactory checker_factory_;
  bool use_page_locator_;
  std::shared_ptr<check_service::CancelEvent> cancel_event_;
};

class CheckTask : public worker_task::WorkerTask {
  Q_OBJECT

 public:
  // The rules are copied for the worker; an empty factory means the check engine.
  CheckTask(std::filesystem::path path, const json::Value& rules,
            check_service::CheckerFactory checker_factory = check_service::default_checker_factory(),
            bool use_page_locator = false, QObject* parent = nullptr);

  // Asks the run to stop; safe at any time, also before the start and after the end. The run
  // polls the event and ends with cancelled, unless it had already returned.
  void cancel();

 Q_SIGNALS:
  void progress(int percent, const QString& message);
  void result_found(const tessaly::check_task::SharedCheckResult& result);
  void completed(const tessaly::check_service::CheckRunResult& outcome);
  void cancelled();
  void failed(const QString& text);

 private:
  void on_completed(const check_service::CheckRunResult& outcome);
  void on_cancelled();
  void on_failed(const QString& text);

  std::shared_ptr<check_service::CancelEvent> cancel_event_;
};

}  // namespace tessaly::check_task
