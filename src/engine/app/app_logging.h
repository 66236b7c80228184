#pragma once
// The one operation log: JSON lines in "application.log" in the logs folder, with secrets and
// document text masked, local paths masked in error and trace texts, and size rotation.
// Every logger instance in the process shares one lock, so writers on any thread never interleave.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/base/json.h"

namespace tessaly::app_logging {

inline constexpr std::int64_t DEFAULT_MAX_BYTES = 2097152;
inline constexpr int DEFAULT_BACKUP_COUNT = 5;

// The logs folder of build_user_data_paths() joined with "application.log".
std::filesystem::path default_log_path();

// One entry as the caller gives it; write() masks and serialises it.
struct LogEntry {
  std::string module{};
  std::string operation{};
  std::optional<std::string> file{};  // stored as its base name only
  double duration_ms = 0;           // stored truncated to an integer
  bool success = false;
  std::string error{};         // local paths masked
  std::string traceback_text{};  // stored under "traceback", local paths masked
  std::optional<json::Value> details{};  // an object (or null); secret and text keys masked
  std::string level = "INFO";          // INFO, DEBUG, WARNING, ERROR or CRITICAL, any case
};

struct LogRotation {
  std::int64_t max_bytes = DEFAULT_MAX_BYTES;  // below 1 becomes 1
  int backup_count = DEFAULT_BACKUP_COUNT;     // below 0 becomes 0
};

class ApplicationLogger {
 public:
  // Without a path the logger writes to default_log_path(); a given path is taken as it is.
  explicit ApplicationLogger(std::optional<std::filesystem::path> path = std::nullopt, LogRotation rotation = {});

  const std::filesystem::path& path() const noexcept { return path_; }
  std::int64_t max_bytes() const noexcept { return max_bytes_; }
  int backup_count() const noexcept { return backup_count_; }

  // Appends one line. Throws errors::ValueError ("无效日志等级：" + level) for an unknown level and
  // errors::TypeError for details that are no object or hold a number JSON cannot write, both
  // before anything is written; file-system failures propagate as they come.
  void write(const LogEntry& entry) const;

 private:
  void rotate_if_needed(std::uintmax_t incoming_bytes) const;

  std::filesystem::path path_;
  std::int64_t max_bytes_;
  int backup_count_;
};

// The local time now as "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM" (never "Z").
std::string local_timestamp();

}  // namespace tessaly::app_logging
