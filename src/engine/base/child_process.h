#pragma once
// Running a helper program as a child: an argument list (never a shell), a process group of its
// own that is killed whole at the time-out and once the program has ended, so that nothing it
// started outlives the run.
#include <spawn.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaly::child_process {

struct ChildRequest {
  std::vector<std::string> args;                 // args[0] is the program's path
  std::optional<std::vector<std::string>> env;   // not set: this process's environment
  // Standard output and standard error go to this file; when empty they are captured.
  std::filesystem::path log{};
  std::chrono::milliseconds timeout{90'000};
  // A stop request kills the child's group as the time-out does (ChildOutcome::cancelled).
  std::stop_token stop{};
};

struct ChildOutcome {
  bool timed_out = false;
  bool cancelled = false;    // ended by a stop request
  int exit_status = 0;       // the exit code, or 128 + signal
  std::string output;        // captured standard output (without `log`)
  std::string error_output;  // captured standard error (without `log`)
};

// Starts the child with standard input from /dev/null and waits for it. Throws std::system_error
// when it cannot be started.
ChildOutcome run_child(const ChildRequest& request);

// Makes `attributes` those of every child this program starts: the leader of a process group of
// its own, no signal blocked, and SIGPIPE, SIGINT, SIGTERM, SIGHUP and SIGCHLD at their default
// actions. The caller destroys them (posix_spawnattr_destroy).
void init_child_attributes(posix_spawnattr_t& attributes);

// The path of the running program.
std::filesystem::path current_executable();

}  // namespace tessaly::child_process
