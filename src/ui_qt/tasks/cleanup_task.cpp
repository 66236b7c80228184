/*
 * Runs one document clean-up off the GUI thread, in up to two stages: the service, then the page
 * pass over the service's outcome. The worker carries both stages in a single try block and holds
 * back the service's closing progress report while the second stage is due. Its closing signal
 * goes to the task, which passes it on and then calls end_run. The cancel event is shared between
 * task and worker, so a cancel needs no queued call into the busy worker.
 */
#include "ui_qt/tasks/cleanup_task.h"

#include <QMetaType>
#include <optional>

#include "engine/cleanup/cleanup_inventory.h"
#include "ui_qt/pages/document_cleanup_complete_page.h"

namespace tessaly::cleanup_task {

using cleanup_service::CleanupOutcome;
using cleanup_service::CleanupProgressEvent;

namespace {

void register_metatypes() {
  static const bool registered = [] {
    qRegisterMetaType<CleanupProgressEvent>();
    qRegisterMetaType<CleanupOutcome>();
    return true;
  }();
  (void)registered;
}

// These name the stage that was running when an exception came out; run() hands the current one to
// the failure text.
constexpr const char* SERVICE_CALL = "cleanup_task worker: cleanup_service::CleanupService::run(request)";
constexpr const char* PAGE_PASS_CALL =
    "cleanup_task worker: cleanup_inventory::apply_cleanup_page_locations_to_outcome(outcome, source_path)";

}  // namespace

ServiceFactory default_service_factory() {
  return [] { return std::make_unique<cleanup_service::CleanupService>(); };
}

PagePass default_page_pass() {
  return [](const CleanupOutcome& outcome, const std::filesystem::path& source) {
    return cleanup_inventory::apply_cleanup_page_locations_to_outcome(outcome, source);
  };
}

// An empty page pass is replaced here, while an empty service factory is kept and replaced only
// when run() needs it.
CleanupWorker::CleanupWorker(cleanup_service::CleanupRequest request, ServiceFactory service_factory,
                             std::shared_ptr<CancelEvent> cancel_event, PagePass page_pass)
    : request_(std::move(request)),
      service_factory_(std::move(service_factory)),
      cancel_event_(std::move(cancel_event)),
      page_pass_(page_pass ? std::move(page_pass) : default_page_pass()) {}

void CleanupWorker::run() {
  // Moves on to PAGE_PASS_CALL once the service has returned, so the handlers below, which cannot
  // see where the exception came from, still name the right stage.
  const char* call = SERVICE_CALL;
  try {
    auto service = service_factory_ ? service_factory_() : default_service_factory()();
    const auto cancel_event = cancel_event_;
    // Without a source path there is no document to locate pages in: the pass is skipped, and
    // "complete" goes straight through.
    const bool page_pass = !request_.source_path.empty();
    // With a page pass to come, the service's "complete" report waits until the pass is done.
    std::optional<CleanupProgressEvent> complete;
    CleanupOutcome outcome = service->run(
        request_,
        [this, page_pass, &complete](const CleanupProgressEvent& event) {
          if (page_pass && event.phase() == "complete") {
            complete = event;
            return;
          }
          Q_EMIT progress(event);
        },
        [cancel_event] { return cancel_event->is_set(); });
    // With a source path the listener sees the service's reports, then 95 with phase "pages", then
    // the held "complete", then completed. If the pass throws, the held report is dropped and the
    // run ends in failed.
    if (page_pass) {
      call = PAGE_PASS_CALL;
      Q_EMIT progress(CleanupProgressEvent({.percent = PAGE_PASS_PERCENT, .phase = "pages", .message = PAGE_PASS_MESSAGE}));
      outcome = page_pass_(outcome, request_.source_path);
    }
    // Empty when no pass ran or the service never reported "complete"; nothing is made up in its
    // place.
    if (complete) Q_EMIT progress(*complete);
    Q_EMIT completed(outcome);
  } catch (const cleanup_service::CleanupCancelled&) {
    Q_EMIT cancelled();
  } catch (const std::exception& error) {
    Q_EMIT failed(QString::fromStdString(worker_task::failure_text(error, call)));
  } catch (...) {
    Q_EMIT failed(QString::fromStdString(worker_task::unknown_failure_text(call)));
  }
}

CleanupTask::CleanupTask(cleanup_service::CleanupRequest request, ServiceFactory service_factory, QObject* parent,
                         PagePass page_pass)
    : WorkerTask(parent), cancel_event_(std::make_shared<CancelEvent>()) {
  register_metatypes();
  auto* worker = new CleanupWorker(std::move(request), std::move(service_factory), cancel_event_, std::move(page_pass));
  // The worker lives on the task's thread: every delivery to the task is queued, in order.
  connect(worker, &CleanupWorker::progress, this, &CleanupTask::progress);
  connect(worker, &CleanupWorker::completed, this, &CleanupTask::on_completed);
  connect(worker, &CleanupWorker::cancelled, this, &CleanupTask::on_cancelled);
  connect(worker, &CleanupWorker::failed, this, &CleanupTask::on_failed);
  adopt_worker(worker, [worker] { worker->run(); });
}

void CleanupTask::cancel() { cancel_event_->set(); }

// The outcome is emitted before end_run, so listeners receive it before the task winds down.
void CleanupTask::on_completed(const CleanupOutcome& outcome) {
  Q_EMIT completed(outcome);
  end_run();
}

void CleanupTask::on_cancelled() {
  Q_EMIT cancelled();
  end_run();
}

void CleanupTask::on_failed(const QString& text) {
  Q_EMIT failed(text);
  end_run();
}

}  // namespace tessaly::cleanup_task
