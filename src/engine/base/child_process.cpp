/*
 * Runs one program to its end under a time limit and a stop token, gathering what it prints.
 * run_child builds the argument and environment arrays, spawns the child in its own process group,
 * then alternates a non-blocking waitpid with drain, which both empties the pipes and serves as
 * the pause between checks. However that loop ends, the group is killed before the last output is
 * read. Pipe owns the descriptors, whose ends close at different moments: the write ends right
 * after the spawn, the read ends once drain meets the end of the stream.
 */
#include "engine/base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace tessaly::child_process {

namespace {

class Pipe {
 public:
  // O_CLOEXEC keeps these descriptors from surviving exec; the child keeps just the copies that
  // dup2 places on 1 and 2.
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_fd(fds_[0]); }
  void close_write() { close_fd(fds_[1]); }

 private:
  // The -1 makes closing repeatable: ends closed early by run_child or drain are skipped by the
  // destructor, which might otherwise close a reused number.
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// Reads what is ready on the open pipes into their strings; a pipe at its end is closed.
void drain(std::array<Pipe*, 2> pipes, std::array<std::string*, 2> sinks, int wait_ms) {
  std::array<pollfd, 2> polled{};
  nfds_t count = 0;
  // Maps poll slots back to pipes, since closed ones are left out: with only standard error open,
  // slot 0 stands for pipe 1.
  std::array<int, 2> which{};
  for (int i = 0; i < 2; ++i) {
    if (!pipes[i] || pipes[i]->read_end() < 0) continue;
    polled[count] = {pipes[i]->read_end(), POLLIN, 0};
    which[count++] = i;
  }
  // In log mode, or once both pipes have ended, the sleep keeps the caller's loop from spinning.
  if (count == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    return;
  }
  if (::poll(polled.data(), count, wait_ms) <= 0) return;
  for (nfds_t k = 0; k < count; ++k) {
    if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[8192];
    // One read per ready pipe: a second could block. After a hang-up it returns the leftover bytes
    // first, then 0.
    ssize_t got = ::read(polled[k].fd, buffer, sizeof buffer);
    if (got > 0) sinks[which[k]]->append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR) pipes[which[k]]->close_read();
  }
}

}  // namespace

void init_child_attributes(posix_spawnattr_t& attributes) {
  posix_spawnattr_init(&attributes);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&default_signals, s);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  // Group 0 makes the child's pid the group id, which is why run_child can signal the group as
  // -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

ChildOutcome run_child(const ChildRequest& request) {
  if (request.args.empty()) throw std::system_error(EINVAL, std::generic_category(), "no program");
  std::vector<char*> argv;
  for (const auto& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // A set but empty list gives the child no variables at all; an unset one passes environ.
  if (request.env) {
    for (const auto& e : *request.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  const bool capture = request.log.empty();
  std::optional<Pipe> out_pipe;
  std::optional<Pipe> err_pipe;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    out_pipe.emplace();
    err_pipe.emplace();
    posix_spawn_file_actions_adddup2(&actions, out_pipe->write_end(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe->write_end(), 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, request.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open of 1. Copying the descriptor shares one file offset, so the two streams
    // do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }

  posix_spawnattr_t attributes;
  init_child_attributes(attributes);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), request.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), request.args[0]);
  // While the parent held a write end, the pipes could not reach their end and the final reading
  // would use up its whole time.
  if (capture) {
    out_pipe->close_write();
    err_pipe->close_write();
  }

  ChildOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  // Doubles from 5 ms through 10, 20 and 40 to 50, so short runs are noticed quickly and long ones
  // cost few wake-ups.
  int pause_ms = 5;
  int status = 0;
  std::array<Pipe*, 2> pipes = {capture ? &*out_pipe : nullptr, capture ? &*err_pipe : nullptr};
  std::array<std::string*, 2> sinks = {&outcome.output, &outcome.error_output};
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = 0;
      break;
    }
    const bool stopped = request.stop.stop_requested();
    if (stopped || std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      // Reaps the killed leader, retrying when a signal interrupts the wait. A child that died of
      // SIGKILL is reported below as 137 (128 + 9).
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      (stopped ? outcome.cancelled : outcome.timed_out) = true;
      break;
    }
    drain(pipes, sinks, pause_ms);
    pause_ms = std::min(pause_ms * 2, 50);
  }
  ::kill(-pid, SIGKILL);  // whatever of the group is still running (ESRCH when nothing is)
  // What the program wrote before it ended; the group is gone, so the pipes reach their end.
  // A descendant that left the group may hold a pipe open: the reading stops after a while.
  const auto read_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  if (capture)
    while ((out_pipe->read_end() >= 0 || err_pipe->read_end() >= 0) && std::chrono::steady_clock::now() < read_until)
      drain(pipes, sinks, 100);
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) outcome.exit_status = 128 + WTERMSIG(status);
  return outcome;
}

std::filesystem::path current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

}  // namespace tessaly::child_process
