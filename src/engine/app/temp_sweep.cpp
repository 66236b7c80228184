#include "engine/app/temp_sweep.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"

namespace tessaly::temp_sweep {

namespace fs = std::filesystem;

namespace {

bool lock_now(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

enum class CopyKind { None, Probe, RunFolder };

CopyKind kind_of(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  std::error_code ec;
  const fs::file_status status = entry.symlink_status(ec);
  if (ec) return CopyKind::None;
  const bool probe_name = name.starts_with(PROBE_PREFIX) && name.ends_with(PROBE_SUFFIX) &&
                          name.size() > PROBE_PREFIX.size() + PROBE_SUFFIX.size();
  if (probe_name && fs::is_regular_file(status))
    return CopyKind::Probe;
  if (name.starts_with(RUN_FOLDER_PREFIX) && name.size() > RUN_FOLDER_PREFIX.size() && fs::is_directory(status))
    return CopyKind::RunFolder;
  return CopyKind::None;
}

// Removes one copy when nobody holds it and it is old enough.
bool remove_if_stale(const fs::path& path, CopyKind kind, std::chrono::seconds grace) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (kind == CopyKind::RunFolder ? O_DIRECTORY : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return false;
  OwnerLock lock = OwnerLock::adopt(fd);
  if (!lock.held()) return false;  // a live process holds it
  std::error_code ec;
  const auto changed = fs::last_write_time(path, ec);
  if (ec || fs::file_time_type::clock::now() - changed < grace) return false;
  if (kind == CopyKind::Probe) {
    const bool removed = fs::remove(path, ec);
    fs::remove(path.parent_path() / (".~lock." + path.filename().string() + "#"), ec);
    return removed;
  }
  const auto count = fs::remove_all(path, ec);
  return !ec && count > 0;
}

}  // namespace

OwnerLock::OwnerLock(const fs::path& path) {
  std::error_code ec;
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (fs::is_directory(path, ec) ? O_DIRECTORY : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) throw errors::OSError("无法锁定临时文件：" + std::string(std::strerror(errno)));
  *this = adopt(fd);
  if (!held()) throw errors::OSError("临时文件正被占用。");
}

OwnerLock OwnerLock::adopt(int fd) {
  OwnerLock lock;
  if (fd < 0) return lock;
  if (!lock_now(fd)) {
    ::close(fd);
    return lock;
  }
  lock.fd_ = fd;
  return lock;
}

OwnerLock::OwnerLock(OwnerLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OwnerLock& OwnerLock::operator=(OwnerLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnerLock::~OwnerLock() { release(); }

void OwnerLock::release() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor lets the lock go
  fd_ = -1;
}

std::size_t sweep_stale_run_files(const fs::path& folder, const app_logging::ApplicationLogger* logger,
                                  std::chrono::seconds grace) {
  std::size_t removed = 0;
  try {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const CopyKind kind = kind_of(*it);
      if (kind != CopyKind::None && remove_if_stale(it->path(), kind, grace)) ++removed;
    }
    if (removed == 0) return 0;
    app_logging::LogEntry entry{
        .module = "temp_sweep",
        .operation = "sweep_stale_run_files",
        .success = true,
        .details = json::Value{{"removed", removed}},
    };
    if (logger) {
      logger->write(entry);
    } else {
      app_logging::ApplicationLogger().write(entry);
    }
  } catch (...) {
    // A sweep that cannot finish leaves the rest for the next one.
  }
  return removed;
}

}  // namespace tessaly::temp_sweep
