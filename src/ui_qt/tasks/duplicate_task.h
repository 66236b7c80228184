#pragma once
// One similarity run on a worker thread: the similarity service runs there, each progress event
// reaches the GUI thread as a queued signal, and the run ends in exactly one of completed,
// cancelled and failed, followed by stopped.
#include <QString>
#include <functional>
#include <memory>

#include "engine/similarity/duplicate_models.h"
#include "engine/similarity/duplicate_service.h"
#include "ui_qt/tasks/worker_task.h"

namespace tessaly::duplicate_task {

// Makes the service of one run; the default makes the engine's own.
using ServiceFactory = std::function<std::unique_ptr<duplicate_service::DuplicateService>()>;
ServiceFactory default_service_factory();

// Lives on the task's thread; emits what the run reports.
class DuplicateWorker : public QObject {
  Q_OBJECT

 public:
  DuplicateWorker(duplicate_service::DuplicateRequest request, ServiceFactory service_factory,
                  std::shared_ptr<duplicate_service::CancelEvent> cancel_event);
  void run();

 Q_SIGNALS:
  void progress(const tessaly::duplicate_service::DuplicateProgressEvent& event);
  void completed(const tessaly::duplicate_models::DuplicateTaskResult& result);
  void cancelled();
  void failed(const QString& text);

 private:
  duplicate_service::DuplicateRequest request_;
  ServiceFactory service_factory_;
  std::shared_ptr<duplicate_service::CancelEvent> cancel_event_;
};

class DuplicateTask : public worker_task::WorkerTask {
  Q_OBJECT

 public:
  explicit DuplicateTask(duplicate_service::DuplicateRequest request,
                         ServiceFactory service_factory = default_service_factory(), QObject* parent = nullptr);

  // Asks the run to stop; safe at any time, also before the start and after the end. The run
  // ends with cancelled at its next cancel point, unless it had already returned.
  void cancel();

 Q_SIGNALS:
  void progress(const tessaly::duplicate_service::DuplicateProgressEvent& event);
  void completed(const tessaly::duplicate_models::DuplicateTaskResult& result);
  void cancelled();
  void failed(const QString& text);

 private:
  void on_completed(const duplicate_models::DuplicateTaskResult& result);
  void on_cancelled();
  void on_failed(const QString& text);

  std::shared_ptr<duplicate_service::CancelEvent> cancel_event_;
};

}  // namespace tessaly::duplicate_task
