#include "ui_qt/tasks/worker_task.h"

#include <QDeadlineTimer>
#include <QThread>

#include "engine/base/errors.h"

namespace tessaly::worker_task {

WorkerTask::WorkerTask(QObject* parent) : QObject(parent), thread_(new QThread) {
  // finished is emitted on the worker thread; the task lives on the GUI thread, so it is queued.
  connect(thread_, &QThread::finished, this, &WorkerTask::stopped);
}

WorkerTask::~WorkerTask() {
  if (thread_->isRunning()) {
    thread_->quit();
    thread_->wait();
  }
  delete worker_;
  delete thread_;
}

void WorkerTask::adopt_worker(QObject* worker, std::function<void()> run) {
  worker_ = worker;
  worker_->moveToThread(thread_);
  // started is emitted on the new thread, where the worker lives: run is called there directly.
  connect(thread_, &QThread::started, worker_, std::move(run));
}

void WorkerTask::start() {
  if (started_ || thread_->isRunning()) return;
  started_ = true;
  thread_->start();
}

bool WorkerTask::is_running() const { return thread_->isRunning(); }

bool WorkerTask::wait(int timeout_ms) {
  return thread_->wait(timeout_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeout_ms));
}

void WorkerTask::end_run() { thread_->quit(); }

namespace {

// The trace's last lines are the failure with its technical detail (a library's own words).
std::string trace(std::string_view failed_call, const std::string& display, const std::string& technical) {
  return display + "\nTraceback (C++ keeps no stack; the failed call):\n  " + std::string(failed_call) + "\n" + technical;
}

}  // namespace

std::string failure_text(const std::exception& error, std::string_view failed_call) {
  return trace(failed_call, errors::describe(error), errors::technical_text(error));
}

std::string unknown_failure_text(std::string_view failed_call) {
  const std::string display = "RuntimeError\xEF\xBC\x9A" "unknown failure";
  return trace(failed_call, display, display);
}

}  // namespace tessaly::worker_task
