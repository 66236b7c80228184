/*
 * Finds temporary files whose maker has died and removes them, telling live from dead by a flock
 * on each one. OwnerLock owns a locked descriptor, and ScratchJournal builds on it to keep a
 * locked list of files that lie in other folders. The sweep classifies each entry of its folder by
 * name and type, tries to take its lock, and only then weighs age and content. A journal found
 * unlocked is first used to delete the files it lists and is then deleted itself. Makers must lock
 * a run folder or journal before filling it, because unlocked content is read as abandoned.
 */
#include "engine/app/temp_sweep.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"

namespace tessaly::temp_sweep {

namespace fs = std::filesystem;

namespace {

// LOCK_NB makes flock return at once instead of waiting for the holder. Only an interruption by a
// signal is retried; any other failure, including a lock held elsewhere, gives false.
bool lock_now(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// 32 random hexadecimal digits.
std::string random_hex() {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::random_device device;
  std::string hex;
  // Four 32-bit draws of eight digits each give the 32 digits. The lowest four bits come first, so
  // a draw ending in 1a starts with "a1".
  for (int i = 0; i < 4; ++i) {
    std::uint32_t bits = device();
    for (int j = 0; j < 8; ++j, bits >>= 4) hex += DIGITS[bits & 15];
  }
  return hex;
}

enum class CopyKind { None, Probe, RunFolder, Journal };

bool named(const std::string& name, std::string_view prefix, std::string_view suffix = {}) {
  // The strict size comparison demands at least one character between prefix and suffix, so a bare
  // prefix never matches and the two cannot overlap.
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

CopyKind kind_of(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  std::error_code ec;
  // symlink_status does not follow links, so a link with a fitting name is neither a regular file
  // nor a directory here and ends as None.
  const fs::file_status status = entry.symlink_status(ec);
  if (ec) return CopyKind::None;
  if (named(name, PROBE_PREFIX, PROBE_SUFFIX) && fs::is_regular_file(status)) return CopyKind::Probe;
  if ((named(name, RUN_FOLDER_PREFIX) || named(name, REFRESH_FOLDER_PREFIX)) && fs::is_directory(status))
    return CopyKind::RunFolder;
  if (named(name, JOURNAL_PREFIX, JOURNAL_SUFFIX) && fs::is_regular_file(status)) return CopyKind::Journal;
  return CopyKind::None;
}

// The whole content of an open file, up to `limit` bytes.
std::string read_all(int fd, std::size_t limit) {
  std::string data;
  char buffer[4096];
  while (data.size() < limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal only repeats the read. End of file and any other error both end the loop, and what
    // was read so far is returned.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// Removes the scratch files a journal lists, with the temporaries their writer makes beside them
// (the listed name, a dot and a suffix): regular files only (never links), under absolute paths
// whose names are the clean-up's scratch names.
void remove_listed(const std::string& listing) {
  // Grouping by parent folder means each folder is listed once however many of its files the
  // journal names; the set absorbs duplicate lines.
  std::map<fs::path, std::set<std::string>> by_folder;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    // A last line without its newline is still taken.
    if (end == std::string::npos) end = listing.size();
    const fs::path listed(listing.substr(start, end - start));
    start = end + 1;
    // Empty lines fall out here too, since an empty path is not absolute.
    if (listed.is_absolute() && named(listed.filename().string(), JOURNALED_PREFIX))
      by_folder[listed.parent_path()].insert(listed.filename().string());
  }
  for (const auto& [folder, names] : by_folder) {
    std::error_code ec;
    std::vector<fs::path> doomed;
    // A folder that no longer exists or cannot be read sets ec, which skips the loop and moves on
    // to the next folder.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(JOURNALED_PREFIX)) continue;
      // With ".~vlm_cleanup_ab" listed, ".~vlm_cleanup_ab" and ".~vlm_cleanup_ab.tmp" match but
      // ".~vlm_cleanup_abc" does not, because the dot is part of the test.
      const bool ours = std::any_of(names.begin(), names.end(), [&](const std::string& listed) {
        return name == listed || name.starts_with(listed + ".");
      });
      std::error_code status_error;
      if (ours && fs::is_regular_file(it->symlink_status(status_error))) doomed.push_back(it->path());
    }
    // Deletion waits until the listing has ended, so the folder does not change under the
    // iterator. A file that cannot be removed does not stop the others.
    for (const auto& path : doomed) fs::remove(path, ec);
  }
}

// Removes one copy when nobody holds it and it is stale.
bool remove_if_stale(const fs::path& path, CopyKind kind, std::chrono::seconds grace) {
  // The entry may have changed since it was classified: O_NOFOLLOW refuses a link put in its
  // place, and O_DIRECTORY refuses anything but a folder for a run folder.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (kind == CopyKind::RunFolder ? O_DIRECTORY : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return false;
  // The lock stays held until this function returns, so it covers the age check and the removal.
  OwnerLock lock = OwnerLock::adopt(fd);
  if (!lock.held()) return false;  // a live process holds it
  std::error_code ec;
  const auto changed = fs::last_write_time(path, ec);
  if (ec) return false;
  // With a grace of 10 seconds, a change 12 seconds ago counts as old and one 3 seconds ago does
  // not. A time in the future gives a negative age and counts as recent.
  const bool old = fs::file_time_type::clock::now() - changed >= grace;
  // Content proves nothing for a probe copy, so age alone decides, unlike the two kinds below.
  if (kind == CopyKind::Probe) {
    if (!old) return false;
    const bool removed = fs::remove(path, ec);
    // For a copy named "X" the lock file beside it is ".~lock.X#". It is usually absent, and the
    // result of this removal is ignored.
    fs::remove(path.parent_path() / (".~lock." + path.filename().string() + "#"), ec);
    return removed;
  }
  if (kind == CopyKind::Journal) {
    constexpr std::size_t MAX_LISTING = 1 << 20;
    const std::string listing = read_all(lock.fd(), MAX_LISTING);
    // An empty journal may belong to a maker between creating and locking it, so it gets the
    // grace. One with content was locked before it was written, so its maker is gone.
    if (listing.empty() && !old) return false;
    // The listed files go before the journal: if this process dies in between, the next sweep
    // still finds the list.
    remove_listed(listing);
    return fs::remove(path, ec);
  }
  // Only a recent and empty folder is spared, since its maker may be about to lock it.
  if (!old && fs::is_empty(path, ec)) return false;
  // On failure remove_all returns the largest value of its type, so the count means something only
  // when ec is clear.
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

// Takes ownership of the descriptor in every case: when the lock cannot be had it is closed here,
// and the caller gets an object whose held() is false. A negative descriptor gives the same
// result.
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

// Leaves -1 in the source, so that only one object closes the descriptor.
OwnerLock::OwnerLock(OwnerLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OwnerLock& OwnerLock::operator=(OwnerLock&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep -1.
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

// A failure to make the folder is not reported at once; the open below then fails and throws with
// its own reason.
ScratchJournal::ScratchJournal(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (int attempt = 0; attempt < 8 && path_.empty(); ++attempt) {
    const fs::path candidate = folder / (std::string(JOURNAL_PREFIX) + random_hex() + std::string(JOURNAL_SUFFIX));
    // O_EXCL guarantees a new file, so a name already taken gives EEXIST and another of the eight
    // attempts.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw errors::OSError("无法创建临时文件清单：" + std::string(std::strerror(errno)));
    }
    lock_ = OwnerLock::adopt(fd);
    if (!lock_.held()) {
      // A destructor does not run for a constructor that throws, so the new file is removed by
      // hand.
      fs::remove(candidate, ec);
      throw errors::OSError("无法锁定临时文件清单。");
    }
    // Set only once the lock is held; a non-empty path_ marks a journal that close() must remove.
    path_ = candidate;
  }
  if (path_.empty()) throw errors::OSError("无法创建临时文件清单。");
}

// The source's path is emptied explicitly, as a plain move need not do so; otherwise its
// destructor could delete the journal now owned here.
ScratchJournal::ScratchJournal(ScratchJournal&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

ScratchJournal& ScratchJournal::operator=(ScratchJournal&& other) noexcept {
  if (this != &other) {
    // The journal held so far is deleted and unlocked before the other one is taken over.
    close();
    path_ = std::exchange(other.path_, {});
    lock_ = std::move(other.lock_);
  }
  return *this;
}

ScratchJournal::~ScratchJournal() { close(); }

void ScratchJournal::close() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);  // first, so that no sweep reads it once unlocked
  lock_.release();
  path_.clear();
}

void ScratchJournal::add(const fs::path& path) {
  if (!lock_.held()) throw errors::OSError("临时文件清单不可用。");
  const std::string line = path.string() + "\n";
  std::size_t written = 0;
  // write may accept only part of the line, so the loop continues from the first byte not yet
  // written.
  while (written < line.size()) {
    const ssize_t n = ::write(lock_.fd(), line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw errors::OSError("无法写入临时文件清单：" + std::string(std::strerror(errno)));
    written += static_cast<std::size_t>(n);
  }
}

std::size_t sweep_stale_run_files(const fs::path& folder, const app_logging::ApplicationLogger* logger,
                                  std::chrono::seconds grace) {
  std::size_t removed = 0;
  try {
    std::error_code ec;
    // A missing folder sets ec, so the loop does not run and the result is 0.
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
      // Without a logger from the caller, a default-constructed one writes the entry.
      app_logging::ApplicationLogger().write(entry);
    }
  } catch (...) {
    // A sweep that cannot finish leaves the rest for the next one.
  }
  // Reached after an exception as well, so the count still covers what was removed before it.
  return removed;
}

}  // namespace tessaly::temp_sweep
