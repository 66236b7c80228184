#pragma once
// One update check at a time, each on a new thread with a new worker; the page sees completed or
// failed, then busy_changed(false).
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "engine/app/update_service.h"

class QThread;

namespace tessaly::update_controller {

class UpdateWorker : public QObject {
  Q_OBJECT

 public:
  UpdateWorker(std::shared_ptr<const update_service::UpdateService> service, std::string current_version);
  void run();

 Q_SIGNALS:
  void completed(const tessaly::update_service::UpdateCheckResult& result);
  void failed(const QString& text);

 private:
  std::shared_ptr<const update_service::UpdateService> service_;
  std::string current_version_;
};

class UpdateController : public QObject {
  Q_OBJECT

 public:
  UpdateController(std::shared_ptr<const update_service::UpdateService> service, std::string current_version,
                   QObject* parent = nullptr);
  // A check still running is not stopped: its thread finishes on its own (the service call ends
  // by its time-out) and deletes itself; only this controller forgets it.
  ~UpdateController() override;

  bool is_busy() const;
  // Starts a check unless one runs; whether it started.
  bool check_async();
  // Waits for the running check (-1: no limit); true at once when idle.
  bool wait(int timeout_ms = -1);
  // Asks the running check's thread to quit and waits up to timeout_ms; whether no check is left
  // running. A service call in progress is not interrupted: the wait bounds the exit.
  bool shutdown(int timeout_ms = 10000);

 Q_SIGNALS:
  void completed(const tessaly::update_service::UpdateCheckResult& result);
  void failed(const QString& text);
  void busy_changed(bool busy);

 private:
  void release(QThread* thread);

  std::shared_ptr<const update_service::UpdateService> service_;
  std::string current_version_;
  QPointer<QThread> thread_;
  QPointer<UpdateWorker> worker_;
};

}  // namespace tessaly::update_controller
