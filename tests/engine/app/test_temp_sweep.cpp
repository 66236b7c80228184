// The sweep of document copies that killed layout runs leave in the temporary folder.
#include "engine/app/temp_sweep.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"
#include "support/docx_builder.h"

namespace tessaly::temp_sweep {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string PROBE_A = ".~vlm_page_probe_0123456789abcdef0123456789abcdef.docx";
const std::string PROBE_B = ".~vlm_page_probe_fedcba9876543210fedcba9876543210.docx";
const std::string RUN_A = ".~vlm_layout_00aa11bb";
const std::string RUN_B = ".~vlm_layout_22cc33dd";
const std::string PROBE_OWN = ".~vlm_page_probe_33333333333333333333333333333333.docx";

// Dates the file or folder back an hour, past the grace of a copy being made.
void age(const fs::path& path) { fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1)); }

fs::path make_probe(const fs::path& folder, const std::string& name) {
  testing::write_file(folder / name, "PK confidential bid");
  age(folder / name);
  return folder / name;
}

fs::path make_run_folder(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder / name / "profile");
  fs::create_directories(folder / name / "out");
  testing::write_file(folder / name / "out" / "probe.pdf", "%PDF");
  age(folder / name);
  return folder / name;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A child process that locks `path` as its owner would, then either dies by SIGKILL at once (a
// killed run) or lives on until release() ends it (a live run).
struct Owner {
  pid_t pid = -1;
};
Owner lock_in_child(const fs::path& path, bool die) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    if (die) ::raise(SIGKILL);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 'n';
  EXPECT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  ::close(ready[0]);
  if (!die) return {pid};
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {};
}

void release(Owner& owner) {
  if (owner.pid < 0) return;
  ::kill(owner.pid, SIGKILL);
  int status = 0;
  ::waitpid(owner.pid, &status, 0);
  owner = {};
}

// Ends the live owners when a check fails half-way.
struct Owners {
  std::vector<Owner*> owners;
  ~Owners() {
    for (auto* owner : owners) release(*owner);
  }
};

TEST(TempSweep, RemovesWhatDeadProcessesLeftAndKeepsWhatLiveOnesHold) {
  TempDir dir;
  const fs::path folder = dir / "temp";
  fs::create_directories(folder);
  const auto dead_probe = make_probe(folder, PROBE_A);
  testing::write_file(folder / (".~lock." + PROBE_A + "#"), "lock of the layout program");
  const auto dead_run = make_run_folder(folder, RUN_A);
  const auto live_probe = make_probe(folder, PROBE_B);
  const auto live_run = make_run_folder(folder, RUN_B);
  const auto own_probe_path = make_probe(folder, PROBE_OWN);
  const auto fresh_probe = folder / ".~vlm_page_probe_11111111111111111111111111111111.docx";
  testing::write_file(fresh_probe, "just made, not locked yet");
  testing::write_file(folder / "notes.docx", "the user's own file");
  age(folder / "notes.docx");
  fs::create_symlink(folder / "notes.docx", folder / ".~vlm_page_probe_22222222222222222222222222222222.docx");

  lock_in_child(dead_probe, true);
  lock_in_child(dead_run, true);
  Owner probe_owner = lock_in_child(live_probe, false);
  Owner run_owner = lock_in_child(live_run, false);
  Owners end_them{{&probe_owner, &run_owner}};
  OwnerLock own_probe(own_probe_path);  // one this process holds

  app_logging::ApplicationLogger logger(dir / "logs" / "application.log");
  EXPECT_EQ(sweep_stale_run_files(folder, &logger), 2u);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{PROBE_B, RUN_B, PROBE_OWN, fresh_probe.filename().string(), "notes.docx",
                                                     ".~vlm_page_probe_22222222222222222222222222222222.docx"}));
  // One log line with the count and no names.
  const std::string log = testing::read_file(dir / "logs" / "application.log");
  EXPECT_NE(log.find("\"removed\": 2"), std::string::npos) << log;
  EXPECT_EQ(log.find("vlm_"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  // Once its owners have ended, the copy goes; nothing to remove writes no line.
  own_probe.release();
  EXPECT_EQ(sweep_stale_run_files(folder, &logger), 1u);  // the children still hold theirs
  release(probe_owner);
  release(run_owner);
  EXPECT_EQ(sweep_stale_run_files(folder, &logger), 2u);
  EXPECT_EQ(sweep_stale_run_files(folder, &logger), 0u);
  const std::string later = testing::read_file(dir / "logs" / "application.log");
  EXPECT_EQ(std::count(later.begin(), later.end(), '\n'), 3);
  EXPECT_EQ(names_in(folder).count(PROBE_B), 0u);
  EXPECT_EQ(names_in(folder).count(RUN_B), 0u);
}

// The journal of a run that died leads the sweep to the scratch files it listed elsewhere (and to
// their writer's temporaries beside them); a live run's journal, and whatever it lists, stay. A
// run folder with something in it is stale as soon as nobody holds it.
TEST(TempSweep, JournalsOfDeadRunsLeadToTheirScratchFiles) {
  TempDir dir;
  const fs::path folder = dir / "temp";
  const fs::path beside = dir / "output";
  fs::create_directories(beside);
  const std::string working = ".~vlm_cleanup_0123456789abcdef0123456789abcdef.docx";
  const std::string candidate = ".~vlm_cleanup_action_fedcba9876543210fedcba9876543210.docx";
  for (const std::string& name : {working, candidate + ".Ab12Cd", std::string("标书.docx")})
    testing::write_file(beside / name, "PK bid");
  fs::create_symlink(beside / "标书.docx", beside / ".~vlm_cleanup_11111111111111111111111111111111.docx");

  auto dead = std::make_unique<ScratchJournal>(folder);
  for (const std::string& name : {working, candidate, std::string("标书.docx"),
                                  std::string(".~vlm_cleanup_11111111111111111111111111111111.docx")})
    dead->add(beside / name);
  dead->add("relative/.~vlm_cleanup_x.docx");
  const fs::path dead_path = dead->path();
  ScratchJournal live(folder);
  live.add(beside / ".~vlm_cleanup_22222222222222222222222222222222.docx");
  testing::write_file(beside / ".~vlm_cleanup_22222222222222222222222222222222.docx", "PK live");

  // A killed run leaves its journal unlocked: here, its lock given up without removing it.
  const std::string listing = testing::read_file(dead_path);
  dead.reset();
  testing::write_file(dead_path, listing);
  const fs::path refresh = folder / ".~vlm_refresh_00aa11bb";
  fs::create_directories(refresh);
  testing::write_file(refresh / "document.docx", "PK bid");  // made just now, but holds a copy
  const fs::path empty_run = folder / ".~vlm_refresh_22cc33dd";
  fs::create_directories(empty_run);  // just made, not locked yet

  EXPECT_EQ(sweep_stale_run_files(folder), 2u);
  EXPECT_EQ(names_in(beside), (std::set<std::string>{"标书.docx", ".~vlm_cleanup_11111111111111111111111111111111.docx",
                                                     ".~vlm_cleanup_22222222222222222222222222222222.docx"}));
  EXPECT_EQ(names_in(folder), (std::set<std::string>{live.path().filename().string(), empty_run.filename().string()}));
}

TEST(TempSweep, MissingFolderAndLockFailures) {
  TempDir dir;
  EXPECT_EQ(sweep_stale_run_files(dir / "absent"), 0u);
  EXPECT_THROW(OwnerLock(dir / "absent"), errors::OSError);
  const auto probe = make_probe(dir.path(), PROBE_A);
  OwnerLock first(probe);
  EXPECT_TRUE(first.held());
  EXPECT_THROW(OwnerLock{probe}, errors::OSError);
  OwnerLock moved = std::move(first);
  EXPECT_FALSE(first.held());
  moved.release();
  EXPECT_NO_THROW(OwnerLock{probe});
}

}  // namespace
}  // namespace tessaly::temp_sweep
