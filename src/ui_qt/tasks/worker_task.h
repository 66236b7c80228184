#pragma once
// The task pattern shared by every long run of the desktop shell: one task object on the GUI
// thread owns one worker on one thread of its own, for exactly one run. The GUI thread sees any
// number of progress reports, then exactly one ending (completed, cancelled or failed), then
// stopped; is_running stays true until stopped. A task must not be destroyed before its stopped
// (its destructor waits for the thread rather than let Qt abort on a running thread).
#include <QObject>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

class QThread;

namespace tessaly::worker_task {

class WorkerTask : public QObject {
  Q_OBJECT

 public:
  ~WorkerTask() override;

  // Starts the run's thread. A task serves one run: a second start, while the thread runs or
  // after it ended, does nothing.
  void start();
  // Whether the thread runs (true from start until just before stopped).
  bool is_running() const;
  // Blocks until the thread has finished or timeout_ms is up (-1: no limit); whether it finished.
  bool wait(int timeout_ms = -1);

 Q_SIGNALS:
  void stopped();

 protected:
  explicit WorkerTask(QObject* parent = nullptr);
  // Takes the worker (without parent) onto the task's thread; run is called there at start.
  void adopt_worker(QObject* worker, std::function<void()> run);
  // Called by each end handler after it emitted its ending: the thread's loop quits, and its
  // finished signal reaches the GUI thread, queued, as stopped.
  void end_run();

 private:
  QThread* thread_;
  QObject* worker_ = nullptr;
  bool started_ = false;
};

// The failure text of a run: "TypeName：message", a line end, then the trace lines. C++ keeps no
// stack trace, so the trace names the call that failed and ends with the error again.
std::string failure_text(const std::exception& error, std::string_view failed_call);
// The same for a failure that is no std::exception.
std::string unknown_failure_text(std::string_view failed_call);

}  // namespace tessaly::worker_task
