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

std::string trace(std::string_view failed_call, const std::string& display) {
  return display + "\nTraceback (C++ keeps no stack; the failed call):\n  " + std::string(failed_call) + "\n" + display;
}

}  // namespace

std::string failure_text(const std::exception& error, std::string_view failed_call) {
  return trace(failed_call, errors::describe(error));
}

std::string unknown_failure_text(std::string_view failed_call) {
  return trace(failed_call, "RuntimeError\xEF\xBC\x9A" "unknown failure");
}

}  // namespace tessaly::worker_task
