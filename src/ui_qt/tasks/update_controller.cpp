/*
 * Runs an update check on a thread of its own and hands the outcome back through queued signals.
 * check_async builds a thread and a worker, the worker calls the service once, and its completed
 * or failed both reaches the controller and ends the thread. The thread's finished signal then
 * leads to release, which clears the pointers and reports idle. The controller's thread needs a
 * running event loop, since these steps arrive there as events.
 */
#include "ui_qt/tasks/update_controller.h"

#include <QDeadlineTimer>
#include <QMetaType>
#include <QThread>

#include "engine/base/errors.h"

namespace tessaly::update_controller {

UpdateWorker::UpdateWorker(std::shared_ptr<const update_service::UpdateService> service, std::string current_version)
    : service_(std::move(service)), current_version_(std::move(current_version)) {}

void UpdateWorker::run() {
  try {
    Q_EMIT completed(service_->check(current_version_));
  } catch (const std::exception& error) {
    Q_EMIT failed(QString::fromStdString(errors::type_name_of(error) + ": " + error.what()));
  } catch (...) {
    Q_EMIT failed(QStringLiteral("RuntimeError: unknown failure"));
  }
}

UpdateController::UpdateController(std::shared_ptr<const update_service::UpdateService> service,
                                   std::string current_version, QObject* parent)
    : QObject(parent), service_(std::move(service)), current_version_(std::move(current_version)) {
  qRegisterMetaType<update_service::UpdateCheckResult>();
}

UpdateController::~UpdateController() = default;

bool UpdateController::is_busy() const { return thread_ && thread_->isRunning(); }

bool UpdateController::check_async() {
  if (is_busy()) return false;
  // No parent: the thread may outlive the controller, and is deleted only once it has finished.
  auto* thread = new QThread;
  auto* worker = new UpdateWorker(service_, current_version_);
  worker->moveToThread(thread);
  connect(thread, &QThread::started, worker, &UpdateWorker::run);
  connect(worker, &UpdateWorker::completed, this, &UpdateController::completed, Qt::QueuedConnection);
  connect(worker, &UpdateWorker::failed, this, &UpdateController::failed, Qt::QueuedConnection);
  connect(worker, &UpdateWorker::completed, worker, &QObject::deleteLater);
  connect(worker, &UpdateWorker::failed, worker, &QObject::deleteLater);
  // Direct, so quit runs on the worker thread at once. Queued, it would need the controller's
  // event loop, and a controller blocked in wait() would never see the thread end.
  connect(worker, &UpdateWorker::completed, thread, &QThread::quit, Qt::DirectConnection);
  connect(worker, &UpdateWorker::failed, thread, &QThread::quit, Qt::DirectConnection);
  connect(thread, &QThread::finished, this, [this, thread] { release(thread); });
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread_ = thread;
  worker_ = worker;
  Q_EMIT busy_changed(true);
  thread->start();
  return true;
}

void UpdateController::release(QThread* thread) {
  // A new check can start once the old thread has ended but before its queued release arrives.
  // That late release must not clear the new check's pointers.
  if (thread != thread_) return;
  thread_ = nullptr;
  worker_ = nullptr;
  Q_EMIT busy_changed(false);
}

bool UpdateController::wait(int timeout_ms) {
  if (!thread_) return true;
  return thread_->wait(timeout_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeout_ms));
}

bool UpdateController::shutdown(int timeout_ms) {
  if (!thread_) return true;
  thread_->quit();
  return wait(timeout_ms);
}

}  // namespace tessaly::update_controller
