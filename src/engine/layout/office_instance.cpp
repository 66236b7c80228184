#include "engine/layout/office_instance.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/app/user_paths.h"
#include "engine/base/child_process.h"
#include "engine/docx/package.h"
#include "engine/layout/comment_anchors.h"
#include "engine/layout/office_bridge.h"
#include "engine/layout/office_pages.h"
#include "engine/layout/soffice_support.h"

namespace tessaly::layout {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool embeds_fonts(const fs::path& path) {
  try {
    const auto package = docx::Package::open(path);
    for (const std::string& name : package->part_names()) {
      if (name.starts_with("word/fonts/")) return true;
      if (name == "word/_rels/fontTable.xml.rels" && package->read(name).find("/relationships/font\"") != std::string::npos)
        return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

namespace {

// An office pipe that is not the office's own (a socket of another user, or a listener outside
// the office's process group).
constexpr std::string_view FOREIGN_PIPE = "LibreOffice 的连接管道被其他程序占用，未与其连接";

// How long an office that is asked to end may take before its group is killed.
constexpr std::chrono::seconds TERMINATE_GRACE{10};

// Calls `on_expiry` once on a thread of its own when `deadline` passes, or a stop is requested
// through `stop`, before the watchdog is destroyed.
class Watchdog {
 public:
  Watchdog(Clock::time_point deadline, std::function<void()> on_expiry, std::stop_token stop = {})
      : thread_([this, deadline, expire = std::move(on_expiry), stop] {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_until(lock, stop, deadline, [this] { return done_; })) {
            fired_ = true;
            stopped_ = stop.stop_requested();
            expire();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  bool fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
  }
  // It fired because a stop was requested (rather than at the deadline).
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  bool done_ = false;
  bool fired_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

// The office's process tree: a guard process, leader of a new process group, that runs soffice as
// its child and kills the whole group when soffice ends or when the read end of its lifeline
// reports that this program has gone (the kernel closes the write end however the program ends).
// Before that it removes `leftovers` (the office's sockets and profile lock), which a killed office
// cannot remove itself.
//
// The guard is a small shell script started by posix_spawn, not a fork of this program: a fork
// that never executes another program keeps a copy-on-write image of this whole process for the
// office's lifetime, so every page this program wrote afterwards was copied (with the window
// stalling on the faults) and held twice.
struct OfficeProcess {
  pid_t group = 0;    // the guard's pid, which is the group's id
  int lifeline = -1;  // the write end, held by this program only
};

// The leftovers come in the environment (TESSALY_OFFICE_LEFTOVERS, their number, and
// TESSALY_OFFICE_LEFTOVER_0, _1, ...), not as arguments: they name the office's pipe and profile,
// and every user of the machine can read a command line. They are taken out of the environment
// before soffice starts. The arguments are soffice's. The lifeline's read end is fd 3; stdin is
// /dev/null, stdout and stderr the office's log. Values only ever reach the commands as quoted
// parameters.
constexpr const char* GUARD_SCRIPT = R"(n=$TESSALY_OFFICE_LEFTOVERS
unset TESSALY_OFFICE_LEFTOVERS
i=0
while [ "$i" -lt "$n" ]; do eval "left_$i=\$TESSALY_OFFICE_LEFTOVER_$i; unset TESSALY_OFFICE_LEFTOVER_$i"; i=$((i+1)); done
remove_leftovers() {
  i=0
  while [ "$i" -lt "$n" ]; do eval "rm -f -- \"\$left_$i\""; i=$((i+1)); done
}
( while read -r _ <&3; do :; done; remove_leftovers; kill -9 0 ) &
"$@" 3<&-
remove_leftovers
kill -9 0
)";

OfficeProcess spawn_guarded(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            const fs::path& log, const std::vector<std::string>& leftovers) {
  std::vector<std::string> guard = {"/bin/sh", "-c", GUARD_SCRIPT, "tessaly-office-guard"};
  guard.insert(guard.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const auto& a : guard) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> guard_env;
  for (const auto& e : env)
    if (e.rfind("TESSALY_OFFICE_LEFTOVER", 0) != 0) guard_env.push_back(e);
  guard_env.push_back("TESSALY_OFFICE_LEFTOVERS=" + std::to_string(leftovers.size()));
  for (std::size_t i = 0; i < leftovers.size(); ++i)
    guard_env.push_back("TESSALY_OFFICE_LEFTOVER_" + std::to_string(i) + "=" + leftovers[i]);
  std::vector<char*> envp;
  for (const auto& e : guard_env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int lifeline[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) throw OfficeUnavailable(std::string("无法启动 LibreOffice：") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The lifeline first: a program started with a standard stream closed can get it as fd 0 to 2.
  posix_spawn_file_actions_adddup2(&actions, lifeline[0], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  child_process::init_child_attributes(attributes);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(lifeline[0]);
  if (rc != 0) {
    ::close(lifeline[1]);
    throw OfficeUnavailable(std::string("无法启动 LibreOffice：") + std::strerror(rc));
  }
  ::setpgid(pid, pid);  // also here, so that the group exists before any kill of it
  return {pid, lifeline[1]};
}

// The folder of soffice.bin and the UNO runtime's files, from the soffice program (a link into
// it, or the script inside it).
std::optional<fs::path> program_folder_of(const fs::path& soffice) {
  std::error_code ec;
  const fs::path real = fs::canonical(soffice, ec);
  if (ec) return std::nullopt;
  const fs::path folder = real.parent_path();
  if (!fs::is_regular_file(folder / "unorc", ec) || !fs::is_regular_file(folder / "types" / "offapi.rdb", ec))
    return std::nullopt;
  return folder;
}

struct Registry {
  std::mutex mutex;
  std::set<OfficeInstance::Impl*> live;
};
// Never destroyed: instances owned by static objects unregister after every static of this file
// would be gone.
Registry& registry() {
  static Registry* instances = new Registry;
  return *instances;
}
void end_all_at_exit();

}  // namespace

struct OfficeInstance::Impl {
  OfficeSettings settings;
  fs::path profile;
  int profile_lock = -1;
  std::unique_ptr<OfficeBridge> bridge;

  std::timed_mutex jobs;  // one job at a time
  std::atomic<int> group{0};
  std::atomic<int> starts{0};
  OfficeProcess process;
  bool reaped = false;
  std::string pipe_name;
  std::unique_ptr<soffice_support::RunFolder> scratch;

  std::mutex state;  // guards the pipe name for readers outside the jobs
  // The office can run the page script (its Python script provider is installed and the script
  // was found), and the script has not failed on a document of this instance in a way that says
  // it cannot run at all.
  std::atomic<bool> page_script{false};
  std::optional<fs::path> page_script_file;

  explicit Impl(OfficeSettings s) : settings(std::move(s)) {
    profile = settings.profile_folder;
    if (profile.empty()) profile = user_paths::build_user_data_paths().temp().parent_path() / "libreoffice_profile";
    page_script_file = office_pages::find_script(settings.page_script);
    if (const auto program = program_folder_of(settings.soffice))
      page_script = page_script_file && office_pages::python_scripts_available(*program);
    std::lock_guard lock(registry().mutex);
    registry().live.insert(this);
  }

  ~Impl() {
    {
      std::lock_guard lock(registry().mutex);
      registry().live.erase(this);
    }
    close_down();
    if (profile_lock >= 0) ::close(profile_lock);
  }

  // Ends the office and the UNO runtime. Runs at the latest when the program exits, before the
  // UNO runtime's own static data goes (an instance destroyed later must not call into it).
  void close_down() {
    std::lock_guard lock(jobs);
    end_office(true);
    bridge.reset();
  }

  std::string profile_url() const { return soffice_support::file_url(profile); }

  // Makes the profile folder (owner-only) and holds its lock for the life of the instance.
  void lock_profile() {
    if (profile_lock >= 0) return;
    std::error_code ec;
    fs::create_directories(profile, ec);
    if (ec || ::chmod(profile.c_str(), 0700) != 0)
      throw OfficeUnavailable("无法创建 LibreOffice 配置文件夹：" + profile.string());
    const int fd = ::open((profile / "tessaly.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw OfficeUnavailable("无法锁定 LibreOffice 配置文件夹：" + profile.string());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      throw OfficeUnavailable("LibreOffice 配置文件夹正由另一个程序使用：" + profile.string());
    }
    profile_lock = fd;
    // Scratch folders of an office whose program died before it could remove them.
    for (const auto& entry : fs::directory_iterator(profile, ec))
      if (entry.path().filename().string().rfind(".~vlm_office_", 0) == 0) fs::remove_all(entry.path(), ec);
  }

  bool alive() {
    if (group == 0 || reaped) return false;
    int status = 0;
    const pid_t done = ::waitpid(group, &status, WNOHANG);
    if (done == 0) return true;
    reaped = true;
    return false;
  }

  void kill_group() {
    if (group != 0) ::kill(-group, SIGKILL);
  }

  // An office whose single-instance pipe (named after its profile) is held by another user would
  // hand its start to that user's process and end: refused before it starts.
  void refuse_foreign_single_instance_pipe() const {
    for (const auto& socket : soffice_support::office_socket_paths(profile_url())) {
      struct stat status {};
      if (::lstat(socket.c_str(), &status) == 0 && status.st_uid != ::geteuid())
        throw OfficeUnavailable(std::string(FOREIGN_PIPE) + "（" + socket.string() + " belongs to uid " +
                                std::to_string(status.st_uid) + "）");
    }
  }

  // Ends the office: asks it to end when `politely` and it is connected, then kills whatever of its
  // group is left and removes its lock, sockets and scratch folder.
  void end_office(bool politely) {
    if (group == 0) return;
    if (bridge) {
      if (politely && bridge->connected() && alive()) {
        Watchdog grace(Clock::now() + TERMINATE_GRACE, [g = int(group)] { ::kill(-g, SIGKILL); });
        bridge->terminate_office();
      }
      bridge->disconnect();
    }
    kill_group();
    if (!reaped) {
      int status = 0;
      while (::waitpid(group, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ::close(process.lifeline);
    process = {};
    group = 0;
    reaped = false;
    std::error_code ec;
    fs::remove(profile / ".lock", ec);
    soffice_support::remove_office_sockets(profile_url(), pipe_name);
    scratch.reset();
  }

  // The jobs' lock, then the UNO runtime's turn, each waited for as long as no stop is requested.
  struct Turn {
    std::unique_lock<std::timed_mutex> job;
    std::unique_lock<std::timed_mutex> runtime;
  };
  Turn take_turn(const std::stop_token& stop) {
    Turn turn{std::unique_lock(jobs, std::defer_lock), std::unique_lock(runtime_turns(), std::defer_lock)};
    for (auto* lock : {&turn.job, &turn.runtime})
      while (!lock->try_lock_for(std::chrono::milliseconds(50)))
        if (stop.stop_requested()) throw LayoutCancelled();
    if (stop.stop_requested()) throw LayoutCancelled();
    return turn;
  }

  // Starts the office under the jobs' lock when none runs (or the last one died), as a job would.
  void start_only(std::chrono::milliseconds timeout, std::stop_token stop) {
    const Turn turn = take_turn(stop);
    if (group != 0 && !alive()) end_office(false);
    if (group == 0) start(Clock::now() + timeout, timeout, stop);
  }

  // The UNO runtime is one per process and its first use of each type is not safe to race, so
  // two offices of this process (a clean-up's own office beside the program's) take turns.
  static std::timed_mutex& runtime_turns() {
    static std::timed_mutex runtime;
    return runtime;
  }

  // Runs one job on the document `source` on the office (started when none runs) under the jobs'
  // lock and a watchdog. A document with comments is handed over as a copy without their anchors
  // (comment_anchors.h), made in the office's scratch folder and removed after the job.
  // A stop request through `stop` gives up a job still waiting for its turn, ends the office of
  // one under way (as its time-out does) and throws LayoutCancelled.
  void run_job(std::chrono::milliseconds timeout, const std::string& failure_prefix, const fs::path& source,
               const std::function<void(OfficeBridge&, const std::string&)>& job, std::stop_token stop = {}) {
    const Turn turn = take_turn(stop);
    const auto deadline = Clock::now() + timeout;
    if (group != 0 && !alive()) end_office(false);  // died since the last job
    if (group == 0) start(deadline, timeout, stop);
    fs::path given = source;
    fs::path copy = scratch->path() / ("source_" + soffice_support::random_hex() + source.extension().string());
    const bool fonts = embeds_fonts(source);
    try {
      if (comment_anchors::write_copy_without_comments(source, copy)) given = copy;
    } catch (const std::exception&) {
      // A package that cannot be read here goes to the office as it is, which gives its own answer.
    }
    std::optional<std::string> failure;
    bool connection_lost = false;
    bool timed_out = false;
    bool stopped = false;
    {
      Watchdog watchdog(deadline, [g = int(group)] { ::kill(-g, SIGKILL); }, stop);
      try {
        job(*bridge, soffice_support::file_url(given));
      } catch (const BridgeError& error) {
        failure = error.what();
        connection_lost = error.connection_lost();
      }
      timed_out = watchdog.fired();
      stopped = watchdog.stopped();
    }
    if (given == copy) {
      std::error_code ec;
      fs::remove(copy, ec);
      fs::remove(copy.parent_path() / (".~lock." + copy.filename().string() + "#"), ec);
    }
    if (timed_out) {
      end_office(false);
      if (stopped) throw LayoutCancelled();
      throw LayoutError(soffice_support::timeout_message(timeout));
    }
    if (failure) {
      // The office may have died or lost its connection: the next job starts a new one.
      const bool died = connection_lost || !alive();
      end_office(false);
      if (died) throw OfficeDied(failure_prefix + *failure);
      throw LayoutError(failure_prefix + *failure);
    }
    // The office keeps the fonts a document embeds for the rest of its life, and lays every later
    // document that names their families out with them: after such a document the next job
    // starts a new office, so that each document is laid out with its own fonts and the fonts
    // file alone, as in an office started for it.
    if (fonts) end_office(true);
  }

  void start(Clock::time_point deadline, std::chrono::milliseconds timeout, std::stop_token stop = {}) {
    lock_profile();
    refuse_foreign_single_instance_pipe();
    {
      std::lock_guard lock(state);
      pipe_name = "vlm_office_" + soffice_support::random_hex();
    }
    // Each start of an office on a profile it takes for an older version's runs the graphics
    // self-test; a new profile's first start would also rebuild its extensions and restart. The
    // pipe the office listens on is named in the profile, which only this user can read.
    soffice_support::seed_profile(profile, soffice_support::installed_version(settings.soffice),
                                  soffice_support::pipe_connection(pipe_name));
    // The page script, in the profile's own script folder, where the office's script provider
    // finds it.
    if (page_script && !office_pages::install_script(profile, *page_script_file)) page_script = false;
    if (!bridge) {
      const auto program = program_folder_of(settings.soffice);
      if (!program) throw OfficeUnavailable("LibreOffice 的 UNO 组件不完整：" + settings.soffice.string());
      try {
        bridge = std::make_unique<OfficeBridge>(*program);
      } catch (const BridgeError& error) {
        throw OfficeUnavailable(std::string("无法载入 LibreOffice 的 UNO 组件：") + error.what());
      }

    }
    // The scratch folder sits in the profile folder, which only this instance uses.
    scratch = std::make_unique<soffice_support::RunFolder>(profile, ".~vlm_office_");
    std::error_code ec;
    fs::create_directory(scratch->path() / "tmp", ec);
    const std::vector<std::string> args = soffice_support::office_arguments(settings.soffice);
    const fs::path log = scratch->path() / "soffice.log";
    std::vector<std::string> leftovers = {(profile / ".lock").string()};
    for (const auto& socket : soffice_support::office_socket_paths(profile_url(), pipe_name))
      leftovers.push_back(socket.string());
    try {
      process = spawn_guarded(
          args, soffice_support::child_environment(settings.fonts_conf, scratch->path() / "tmp", profile_url()), log,
          leftovers);
    } catch (...) {
      scratch.reset();
      throw;
    }
    group = process.group;
    reaped = false;
    ++starts;
    // An office that hangs while it starts is killed at the deadline, which ends a pending connect.
    std::optional<Watchdog> watchdog;
    watchdog.emplace(deadline, [g = int(group)] { ::kill(-g, SIGKILL); }, stop);
    auto pause = std::chrono::milliseconds(10);
    for (;;) {
      bool connected = false;
      std::optional<std::string> failure;
      // Nothing is sent before the pipe is known to be the office's own: a socket of another
      // user, or a listener outside the office's process group, is never connected to.
      const soffice_support::PipeCheck peer = soffice_support::check_office_pipe(pipe_name, group);
      if (peer.peer == soffice_support::PipePeer::foreign) {
        watchdog.reset();
        end_office(false);
        throw OfficeUnavailable(std::string(FOREIGN_PIPE) + "（" + peer.detail + "）");
      }
      try {
        if (peer.peer == soffice_support::PipePeer::office) connected = bridge->connect(pipe_name);
      } catch (const BridgeError& error) {
        failure = error.what();
      }
      if (watchdog->fired() || (!connected && Clock::now() >= deadline)) {
        const bool stopped = watchdog->stopped();
        watchdog.reset();
        end_office(false);
        if (stopped) throw LayoutCancelled();
        throw LayoutError(soffice_support::timeout_message(timeout));
      }
      if (failure) {
        watchdog.reset();
        end_office(false);
        throw OfficeUnavailable("无法连接 LibreOffice：" + *failure);
      }
      if (connected) {
        // Registered once the UNO runtime and its bridge to the office (the proxies' tables
        // included) have set themselves up, so that it runs before they are torn down.
        static std::once_flag at_exit_once;
        std::call_once(at_exit_once, [] { std::atexit(end_all_at_exit); });
        return;
      }
      if (!alive()) {
        watchdog.reset();
        std::string message = "LibreOffice 启动后即退出";
        const std::string tail = soffice_support::output_tail(log);
        if (!tail.empty()) message += "：" + tail;
        end_office(false);
        throw OfficeUnavailable(message);
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
};

namespace {
void end_all_at_exit() {
  std::vector<OfficeInstance::Impl*> live;
  {
    std::lock_guard lock(registry().mutex);
    live.assign(registry().live.begin(), registry().live.end());
  }
  for (auto* impl : live) impl->close_down();
}
}  // namespace

OfficeInstance::OfficeInstance(OfficeSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

OfficeInstance::~OfficeInstance() = default;

void OfficeInstance::export_pdf(const fs::path& source, const fs::path& pdf, std::chrono::milliseconds timeout,
                                std::stop_token stop) {
  std::vector<OfficeBridge::BooleanOption> options;
  for (const auto& option : soffice_support::PDF_FILTER_OPTIONS) options.push_back({option.name, option.value});
  impl_->run_job(
      timeout, "LibreOffice 排版失败：", source,
      [&](OfficeBridge& bridge, const std::string& url) {
        bridge.convert(url, soffice_support::file_url(pdf), soffice_support::PDF_FILTER_NAME, options);
      },
      stop);
}

int OfficeInstance::refresh_indexes(const fs::path& source, const fs::path& docx, std::chrono::milliseconds timeout,
                                    std::stop_token stop) {
  int contents = 0;
  impl_->run_job(
      timeout, "LibreOffice 更新目录失败：", source,
      [&](OfficeBridge& bridge, const std::string& url) {
        contents = bridge.refresh_indexes(url, soffice_support::file_url(docx), "MS Word 2007 XML");
      },
      stop);
  return contents;
}

void OfficeInstance::start_office(std::chrono::milliseconds timeout, std::stop_token stop) {
  impl_->start_only(timeout, stop);
}

std::vector<ShapeText> OfficeInstance::read_shape_texts(const fs::path& source, std::chrono::milliseconds timeout) {
  std::vector<ShapeText> shapes;
  impl_->run_job(timeout, "LibreOffice 读取图形文字失败：", source, [&](OfficeBridge& bridge, const std::string& url) {
    shapes = bridge.read_shape_texts(url);
  });
  return shapes;
}

bool OfficeInstance::page_queries_available() const noexcept { return impl_->page_script; }

LayoutResult OfficeInstance::query_pages(const fs::path& source, const LayoutOptions& options,
                                         std::chrono::milliseconds timeout) {
  if (!impl_->page_script) throw LayoutError("LibreOffice 无法运行页码脚本。");
  std::string answer;
  bool script_failed = false;
  try {
    impl_->run_job(
        timeout, "LibreOffice 排版失败：", source,
        [&](OfficeBridge& bridge, const std::string& url) {
          try {
            answer = bridge.run_page_script(url, office_pages::SCRIPT_URI, office_pages::request_of(options));
          } catch (const BridgeError& error) {
            // The office still answers and opened the document: the script failed on it. A
            // document the office cannot open fails as it would on the PDF route.
            script_failed = error.in_script() && !error.connection_lost();
            throw;
          }
        },
        options.stop);
  } catch (const LayoutCancelled&) {
    throw;
  } catch (const OfficeDied&) {
    throw;
  } catch (const LayoutError& error) {
    if (script_failed) throw PageScriptFailed(error.message());
    throw;
  }
  return office_pages::parse_answer(answer);
}

void OfficeInstance::shut_down() {
  std::lock_guard lock(impl_->jobs);
  impl_->end_office(true);
}

int OfficeInstance::process_group() const noexcept { return impl_->group; }

int OfficeInstance::starts() const noexcept { return impl_->starts; }

std::string OfficeInstance::pipe_name() const {
  std::lock_guard lock(impl_->state);
  return impl_->group != 0 ? impl_->pipe_name : std::string();
}

}  // namespace tessaly::layout
