#pragma once
// One clean-up on a worker thread: the clean-up service runs there, then the page pass puts layout
// pages on the outcome's change details. Each progress event reaches the GUI thread unchanged as a
// queued signal, but for the service's last one ("complete", 100 %), which waits while the page
// pass runs: the pass reports itself first (PAGE_PASS_PERCENT, phase "pages"). The run ends in
// exactly one of completed, cancelled and failed, followed by stopped. Only the service tests the
// cancel event: a cancel during the page pass still completes.
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/cleanup/cleanup_service.h"
#include "ui_qt/services/check_service.h"
#include "ui_qt/tasks/worker_task.h"

namespace tessaly::cleanup_task {

// The progress event of the page pass.
inline constexpr int PAGE_PASS_PERCENT = 95;
inline constexpr const char* PAGE_PASS_MESSAGE = "正在定位改动所在页码…";

// Set by the GUI thread, read by the service at its cancel points.
using CancelEvent = check_service::CancelEvent;

// Makes the service of one run; the default makes the engine's own.
using ServiceFactory = std::function<std::unique_ptr<cleanup_service::CleanupService>()>;
ServiceFactory default_service_factory();

// Puts layout pages on an outcome's change details, given the source document; the default is
// cleanup_inventory::apply_cleanup_page_locations_to_outcome.
using PagePass = std::function<cleanup_service::CleanupOutcome(const cleanup_service::CleanupOutcome&,
                                                               const std::filesystem::path&)>;
PagePass default_page_pass();

// Lives on the task's thread; emits what the run reports.
class CleanupWorker : public QObject {
  Q_OBJECT

 public:
  CleanupWorker(cleanup_service::CleanupRequest request, ServiceFactory service_factory,
                std::shared_ptr<CancelEvent> cancel_event, PagePass page_pass = default_page_pass());
  void run();

 Q_SIGNALS:
  void progress(const tessaly::cleanup_service::CleanupProgressEvent& event);
  void completed(const tessaly::cleanup_service::CleanupOutcome& outcome);
  void cancelled();
  void failed(const QString& text);

 private:
  cleanup_service::CleanupRequest request_;
  ServiceFactory service_factory_;
  std::shared_ptr<CancelEvent> cancel_event_;
  PagePass page_pass_;
};

class CleanupTask : public worker_task::WorkerTask {
  Q_OBJECT

 public:
  explicit CleanupTask(cleanup_service::CleanupRequest request,
                       ServiceFactory service_factory = default_service_factory(), QObject* parent = nullptr,
                       PagePass page_pass = default_page_pass());

  // Asks the run to stop; safe at any time, also before the start and after the end. The run
  // ends with cancelled at the service's next cancel point, unless the service had returned.
  void cancel();

 Q_SIGNALS:
  void progress(const tessaly::cleanup_service::CleanupProgressEvent& event);
  void completed(const tessaly::cleanup_service::CleanupOutcome& outcome);
  void cancelled();
  void failed(const QString& text);

 private:
  void on_completed(const cleanup_service::CleanupOutcome& outcome);
  void on_cancelled();
  void on_failed(const QString& text);

  std::shared_ptr<CancelEvent> cancel_event_;
};

}  // namespace tessaly::cleanup_task
