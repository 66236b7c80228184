/*
 * Runs one document check off the GUI thread. The task builds a worker that owns the path and the
 * rules, and connects its signals before adopt_worker takes it over. The worker turns the
 * callbacks of run_check into signals and its return or exception into one closing signal, which
 * the task passes on before it calls end_run. Task and worker share only the cancel event.
 */
#include "ui_qt/tasks/check_task.h"

#include <QMetaType>

#include "engine/check/check_cancel.h"

namespace tessaly::check_task {

namespace {

// Queued signals carry their arguments through Qt's meta-type system, so both types are registered
// there; the static initialiser makes this happen once per process, however many tasks are made.
void register_metatypes() {
  static const bool registered = [] {
    qRegisterMetaType<SharedCheckResult>();
    qRegisterMetaType<check_service::CheckRunResult>();
    return true;
  }();
  (void)registered;
}

}  // namespace

CheckWorker::CheckWorker(std::filesystem::path path, json::Value rules, check_service::CheckerFactory checker_factory,
                         bool use_page_locator, std::shared_ptr<check_service::CancelEvent> cancel_event)
    : path_(std::move(path)),
      rules_(std::move(rules)),
      checker_factory_(std::move(checker_factory)),
      use_page_locator_(use_page_locator),
      cancel_event_(std::move(cancel_event)) {}

void CheckWorker::run() {
  try {
    check_service::RunCheckOptions options{
        .progress_callback = [this](int percent,
                                    const std::string& message) { Q_EMIT progress(percent, QString::fromStdString(message)); },
        .result_callback =
            [this](const models::CheckResult& result) {
              Q_EMIT result_found(std::make_shared<const models::CheckResult>(result));
            },
        .cancel_event = cancel_event_,
        .checker_factory = checker_factory_,
        .use_page_locator = use_page_locator_,
    };
    Q_EMIT completed(check_service::run_check(path_, rules_, options));
  } catch (const check_service::CheckCancelled&) {
    // A cancel arrives as an exception of its own type and is caught ahead of the general
    // handlers, which would otherwise report it as a failure.
    Q_EMIT cancelled();
  } catch (const std::exception& error) {
    Q_EMIT failed(QString::fromStdString(
        worker_task::failure_text(error, "check_task worker: check_service::run_check(\"" + path_.string() + "\")")));
  } catch (...) {
    Q_EMIT failed(QString::fromStdString(
        worker_task::unknown_failure_text("check_task worker: check_service::run_check(\"" + path_.string() + "\")")));
  }
}

CheckTask::CheckTask(std::filesystem::path path, const json::Value& rules, check_service::CheckerFactory checker_factory,
                     bool use_page_locator, QObject* parent)
    : WorkerTask(parent), cancel_event_(std::make_shared<check_service::CancelEvent>()) {
  register_metatypes();
  // The worker gets no parent, because Qt cannot move an object that has one to another thread.
  auto* worker = new CheckWorker(std::move(path), json::Value(rules), std::move(checker_factory), use_page_locator,
                                 cancel_event_);
  // The worker lives on the task's thread: every delivery to the task is queued, in order.
  connect(worker, &CheckWorker::progress, this, &CheckTask::progress);
  connect(worker, &CheckWorker::result_found, this, &CheckTask::result_found);
  connect(worker, &CheckWorker::completed, this, &CheckTask::on_completed);
  connect(worker, &CheckWorker::cancelled, this, &CheckTask::on_cancelled);
  connect(worker, &CheckWorker::failed, this, &CheckTask::on_failed);
  adopt_worker(worker, [worker] { worker->run(); });
}

// Only sets the shared event; the task's state changes later, when the worker's closing signal
// arrives.
void CheckTask::cancel() { cancel_event_->set(); }

// The outcome goes out before end_run, so listeners have it before the task winds down; the two
// handlers below keep the same order.
void CheckTask::on_completed(const check_service::CheckRunResult& outcome) {
  Q_EMIT completed(outcome);
  end_run();
}

void CheckTask::on_cancelled() {
  Q_EMIT cancelled();
  end_run();
}

void CheckTask::on_failed(const QString& text) {
  Q_EMIT failed(text);
  end_run();
}

}  // namespace tessaly::check_task
