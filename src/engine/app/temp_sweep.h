#pragma once
// Owner locks on the temporary copies the program makes of a document (the page probe copies, the
// layout and contents-refresh run folders, and the clean-up's working files beside its output),
// and the sweep that removes those a killed process left behind.
//
// A process that makes such a copy holds an exclusive advisory lock (flock) on it for as long as
// the copy exists. The kernel releases the lock when the process ends, however it ends, so a copy
// that nobody holds locked belongs to no live process and may go. The sweep never touches a copy
// another running instance holds.
//
// Scratch files in folders the sweep does not look into (the clean-up's, beside the user's output)
// are listed beforehand in a scratch journal in the sweep's folder, which the run holds locked:
// the journal of a killed run leads the sweep to them.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tessaly::app_logging {
class ApplicationLogger;
}

namespace tessaly::temp_sweep {

// ".~vlm_page_probe_<32 hex>.docx", ".~vlm_layout_<hex>" and ".~vlm_refresh_<hex>" are the names
// the copies take; ".~vlm_scratch_<32 hex>.list" those of the scratch journals.
inline constexpr std::string_view PROBE_PREFIX = ".~vlm_page_probe_";
inline constexpr std::string_view PROBE_SUFFIX = ".docx";
inline constexpr std::string_view RUN_FOLDER_PREFIX = ".~vlm_layout_";
inline constexpr std::string_view REFRESH_FOLDER_PREFIX = ".~vlm_refresh_";
inline constexpr std::string_view JOURNAL_PREFIX = ".~vlm_scratch_";
inline constexpr std::string_view JOURNAL_SUFFIX = ".list";
// The names a journal may list: the clean-up's working, candidate and copy files.
inline constexpr std::string_view JOURNALED_PREFIX = ".~vlm_cleanup_";

// A copy made within this time is left alone: its maker may not hold its lock yet.
inline constexpr std::chrono::seconds SWEEP_GRACE{10};

// An exclusive lock on a file or folder, held while the object lives.
class OwnerLock {
 public:
  OwnerLock() = default;
  // Locks the file or folder. Throws errors::OSError when it cannot be opened or is locked.
  explicit OwnerLock(const std::filesystem::path& path);
  // Locks an open descriptor and takes it over (it is closed with the lock).
  static OwnerLock adopt(int fd);
  OwnerLock(OwnerLock&& other) noexcept;
  OwnerLock& operator=(OwnerLock&& other) noexcept;
  OwnerLock(const OwnerLock&) = delete;
  OwnerLock& operator=(const OwnerLock&) = delete;
  ~OwnerLock();

  bool held() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  void release() noexcept;

 private:
  int fd_ = -1;
};

// The list of the scratch files of one run that lie outside the sweep's folders: a journal file in
// the sweep's folder, held locked while this object lives and removed with it (the files it lists
// are their owner's to remove). Move-only.
class ScratchJournal {
 public:
  ScratchJournal() = default;
  // Creates the journal in `folder` (made when missing). Throws errors::OSError when it cannot.
  explicit ScratchJournal(const std::filesystem::path& folder);
  ScratchJournal(ScratchJournal&& other) noexcept;
  ScratchJournal& operator=(ScratchJournal&& other) noexcept;
  ~ScratchJournal();

  // Notes a scratch file (an absolute path whose name begins with JOURNALED_PREFIX) before it is
  // made. Throws errors::OSError when the note cannot be written.
  void add(const std::filesystem::path& path);
  bool active() const noexcept { return lock_.held(); }
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  void close() noexcept;
  std::filesystem::path path_;
  OwnerLock lock_;
};

// Removes from `folder` (not below it) every probe copy, run folder and scratch journal that no
// process holds locked, together with the files the journals list: a probe copy when it was last
// changed more than `grace` ago; a run folder or a journal as soon as it holds anything (its maker
// locks it before putting anything in), else after the grace. The lock files a layout program
// leaves beside a removed probe copy go with it. Writes one line with the count to the operation
// log when it removed something (no names). Returns the count; never throws.
std::size_t sweep_stale_run_files(const std::filesystem::path& folder,
                                  const app_logging::ApplicationLogger* logger = nullptr,
                                  std::chrono::seconds grace = SWEEP_GRACE);

}  // namespace tessaly::temp_sweep
