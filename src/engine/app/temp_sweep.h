#pragma once
// Owner locks on the temporary copies a layout run makes of a document (the page probe copies and
// the layout run folders), and the sweep that removes those a killed process left behind.
//
// A process that makes such a copy holds an exclusive advisory lock (flock) on it for as long as
// the copy exists. The kernel releases the lock when the process ends, however it ends, so a copy
// that nobody holds locked belongs to no live process and may go. The sweep never touches a copy
// another running instance holds.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tessaly::app_logging {
class ApplicationLogger;
}

namespace tessaly::temp_sweep {

// ".~vlm_page_probe_<32 hex>.docx" and ".~vlm_layout_<hex>" are the names the copies take.
inline constexpr std::string_view PROBE_PREFIX = ".~vlm_page_probe_";
inline constexpr std::string_view PROBE_SUFFIX = ".docx";
inline constexpr std::string_view RUN_FOLDER_PREFIX = ".~vlm_layout_";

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

// Removes from `folder` (not below it) every probe copy and layout run folder that no process holds
// locked and that was last changed more than `grace` ago; the lock files a layout program leaves
// beside a removed probe copy go with it. Writes one line with the count to the operation log when
// it removed something (no names). Returns the count; never throws.
std::size_t sweep_stale_run_files(const std::filesystem::path& folder,
                                  const app_logging::ApplicationLogger* logger = nullptr,
                                  std::chrono::seconds grace = SWEEP_GRACE);

}  // namespace tessaly::temp_sweep
