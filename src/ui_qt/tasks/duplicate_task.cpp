/*
 * Runs one similarity comparison off the GUI thread. The worker makes its service when the run
 * starts, forwards the service's progress and turns its return value or exception into one closing
 * signal. The task relays that signal and then calls end_run. The cancel event is the only state
 * that task and worker share.
 */
#include "ui_qt/tasks/duplicate_task.h"

#include <QMetaType>

namespace tessaly::duplicate_task {

using duplicate_models::DuplicateTaskResult;
using duplicate_service::DuplicateProgressEvent;

namespace {

// The task constructor calls this before it connects, since queued delivery needs the argument
// types known to Qt's meta-type system.
void register_metatypes() {
  static const bool registered = [] {
    qRegisterMetaType<DuplicateProgressEvent>();
    qRegisterMetaType<DuplicateTaskResult>();
    return true;
  }();
  (void)registered;
}

constexpr const char* FAILED_CALL = "duplicate_task worker: duplicate_service::DuplicateService::run(request)";

}  // namespace

ServiceFactory default_service_factory() {
  return [] { return std::make_unique<duplicate_service::DuplicateService>(); };
}

DuplicateWorker::DuplicateWorker(duplicate_service::DuplicateRequest request, ServiceFactory service_factory,
                                 std::shared_ptr<duplicate_service::CancelEvent> cancel_event)
    : request_(std::move(request)), service_factory_(std::move(service_factory)), cancel_event_(std::move(cancel_event)) {}

void DuplicateWorker::run() {
  try {
    // The service is made inside the try block, so a factory that throws also ends in failed. An
    // empty factory falls back to the default. The service is destroyed when the block is left,
    // which on an exception is before a handler emits its signal.
    auto service = service_factory_ ? service_factory_() : default_service_factory()();
    // The service runs to its end before the signal is emitted, so an exception from it means
    // completed is not sent.
    Q_EMIT completed(service->run(
        request_, [this](const DuplicateProgressEvent& event) { Q_EMIT progress(event); }, cancel_event_));
  } catch (const duplicate_service::DuplicateCancelled&) {
    Q_EMIT cancelled();
  } catch (const std::exception& error) {
    Q_EMIT failed(QString::fromStdString(worker_task::failure_text(error, FAILED_CALL)));
  } catch (...) {
    Q_EMIT failed(QString::fromStdString(worker_task::unknown_failure_text(FAILED_CALL)));
  }
}

DuplicateTask::DuplicateTask(duplicate_service::DuplicateRequest request, ServiceFactory service_factory, QObject* parent)
    : WorkerTask(parent), cancel_event_(std::make_shared<duplicate_service::CancelEvent>()) {
  register_metatypes();
  auto* worker = new DuplicateWorker(std::move(request), std::move(service_factory), cancel_event_);
  // The worker lives on the task's thread: every delivery to the task is queued, in order.
  connect(worker, &DuplicateWorker::progress, this, &DuplicateTask::progress);
  connect(worker, &DuplicateWorker::completed, this, &DuplicateTask::on_completed);
  connect(worker, &DuplicateWorker::cancelled, this, &DuplicateTask::on_cancelled);
  connect(worker, &DuplicateWorker::failed, this, &DuplicateTask::on_failed);
  adopt_worker(worker, [worker] { worker->run(); });
}

// Works while the worker is busy, because it sets the shared event directly instead of queueing a
// call to the worker's thread.
void DuplicateTask::cancel() { cancel_event_->set(); }

// Emits first and calls end_run second, as do the two handlers below.
void DuplicateTask::on_completed(const DuplicateTaskResult& result) {
  Q_EMIT completed(result);
  end_run();
}

void DuplicateTask::on_cancelled() {
  Q_EMIT cancelled();
  end_run();
}

void DuplicateTask::on_failed(const QString& text) {
  Q_EMIT failed(text);
  end_run();
}

}  // namespace tessaly::duplicate_task
