#include "engine/app/app_logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>
#include <system_error>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/app/user_paths.h"

namespace tessaly::app_logging {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> SECRET_KEYS = {"token", "password", "secret", "private_key"};
constexpr std::array<std::string_view, 4> CONTENT_KEYS = {"document_text", "word_text", "body_text",
                                                          "paragraph_text"};
constexpr std::array<std::string_view, 5> LEVELS = {"INFO", "DEBUG", "WARNING", "ERROR", "CRITICAL"};

const char* const MASKED_VALUE = "[已脱敏]";
const char* const MASKED_PATH = "[本地路径]";

// One lock for the whole process, shared by every logger whatever its path: the rotation check,
// the renames and the append of one entry are one step.
std::mutex& log_lock() {
  static std::mutex lock;
  return lock;
}

bool is_ascii_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_alnum(unsigned char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }
// A path runs up to, not including, the next double quote or line end.
bool ends_path(char c) { return c == '"' || c == '\r' || c == '\n'; }
bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Where a POSIX path may begin: at the start or after a character that cannot be part of a word,
// a URL or a relative path ("and/or", "https://host/x", "./a", "</w:p>" stay as they are).
bool starts_posix_token(std::string_view s, std::size_t i) {
  if (i == 0) return true;
  unsigned char prev = static_cast<unsigned char>(s[i - 1]);
  if (prev >= 0x80) return true;  // after Chinese text
  if (is_ascii_alnum(prev)) return false;
  constexpr std::string_view joined = ":/\\.-_~<*@+%";
  return joined.find(static_cast<char>(prev)) == std::string_view::npos;
}

// Length of the prefix of a local path starting at i ("C:\", "\\", "/x" or "~/"), or 0.
std::size_t local_path_prefix(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  auto at = [&](std::size_t k) { return k < n ? s[k] : '\0'; };
  std::size_t prefix = 0;
  if (is_ascii_alpha(static_cast<unsigned char>(s[i])) && at(i + 1) == ':' && at(i + 2) == '\\') {
    prefix = 3;
  } else if (s[i] == '\\' && at(i + 1) == '\\') {
    prefix = 2;
  } else if (s[i] == '/' && starts_posix_token(s, i) && i + 1 < n && !is_blank_byte(s[i + 1])) {
    prefix = 1;
  } else if (s[i] == '~' && at(i + 1) == '/' && starts_posix_token(s, i)) {
    return 2;  // "~/" alone already names the home folder
  }
  if (prefix == 0 || i + prefix >= n || ends_path(s[i + prefix])) return 0;  // at least one more character
  return prefix;
}

// Path masking of error and trace texts: every local path, from its start to the next double
// quote or line end, becomes "[本地路径]". In a trace, where file names stand in double quotes,
// each frame line keeps its other words.
std::string sanitize_message(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  std::size_t i = 0;
  while (i < message.size()) {
    std::size_t prefix = local_path_prefix(message, i);
    if (prefix == 0) {
      out += message[i++];
      continue;
    }
    std::size_t end = i + prefix;
    while (end < message.size() && !ends_path(message[end])) ++end;
    out += MASKED_PATH;
    i = end;
  }
  return out;
}

bool names_masked_content(const std::string& key) {
  const std::string lowered = text::lower(key);
  for (auto word : SECRET_KEYS)
    if (lowered.find(word) != std::string::npos) return true;
  for (auto word : CONTENT_KEYS)
    if (lowered.find(word) != std::string::npos) return true;
  return false;
}

// Key masking: a value under a key that names a secret or document text is replaced whole; objects
// are masked member by member, list items under an empty key (only objects inside them are masked).
json::Value sanitize(const json::Value& value, const std::string& key) {
  if (!key.empty() && names_masked_content(key)) return MASKED_VALUE;
  if (value.is_object()) {
    json::Value out = json::Value::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = sanitize(it.value(), it.key());
    return out;
  }
  if (value.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& item : value) out.push_back(sanitize(item, ""));
    return out;
  }
  if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    throw errors::TypeError("Out of range float values are not JSON compliant: " + json::to_display_text(value));
  }
  return value;
}

// The base name of the given path or text, trimmed; separators of either platform count, so no
// folder name reaches the log.
std::string safe_file_name(const std::optional<std::string>& file) {
  if (!file) return "";
  std::string trimmed = text::strip(*file);
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  std::size_t cut = trimmed.find_last_of("/\\");
  std::string name = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
  return name == "." ? "" : name;
}

std::string normalized_level(const std::string& level) {
  const std::string upper = text::upper(level.empty() ? std::string("INFO") : level);
  for (auto known : LEVELS)
    if (upper == known) return upper;
  throw errors::ValueError("无效日志等级：" + level);
}

std::int64_t truncated_duration(double duration_ms) {
  if (!std::isfinite(duration_ms)) throw errors::ValueError("duration_ms must be a finite number");
  return static_cast<std::int64_t>(std::trunc(duration_ms));
}

[[noreturn]] void throw_errno(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Appends the whole line in one open/append/close; the file is created readable by its owner only.
void append_line(const fs::path& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw_errno("cannot open log file", path);
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      errno = saved;
      throw_errno("cannot write log file", path);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) throw_errno("cannot close log file", path);
}

fs::path numbered(const fs::path& path, int number) {
  fs::path out = path;
  out += "." + std::to_string(number);
  return out;
}

}  // namespace

fs::path default_log_path() { return user_paths::build_user_data_paths().logs() / "application.log"; }

std::string local_timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto since_epoch = now.time_since_epoch();
  const auto seconds_part = duration_cast<seconds>(since_epoch);
  long long millis = duration_cast<milliseconds>(since_epoch - seconds_part).count();
  std::time_t seconds_value = static_cast<std::time_t>(seconds_part.count());
  if (millis < 0) {  // clocks before 1970: keep the millisecond field positive
    millis += 1000;
    seconds_value -= 1;
  }
  std::tm local{};
  localtime_r(&seconds_value, &local);
  long offset = local.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  offset = offset < 0 ? -offset : offset;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis, sign,
                offset / 3600, (offset % 3600) / 60);
  return buffer;
}

ApplicationLogger::ApplicationLogger(std::optional<fs::path> path, LogRotation rotation)
    : path_(path ? std::move(*path) : default_log_path()),
      max_bytes_(rotation.max_bytes < 1 ? 1 : rotation.max_bytes),
      backup_count_(rotation.backup_count < 0 ? 0 : rotation.backup_count) {}

void ApplicationLogger::write(const LogEntry& entry) const {
  const std::string level = normalized_level(entry.level);
  json::Value details = json::Value::object();
  if (entry.details && !entry.details->is_null()) {
    if (!entry.details->is_object()) throw errors::TypeError("details must be a JSON object");
    details = sanitize(*entry.details, "");
  }

  json::Value record = json::Value::object();
  record["time"] = local_timestamp();
  record["module"] = entry.module;
  record["operation"] = entry.operation;
  record["file"] = safe_file_name(entry.file);
  record["duration_ms"] = truncated_duration(entry.duration_ms);
  record["success"] = entry.success;
  record["error"] = sanitize_message(entry.error);
  record["traceback"] = sanitize_message(entry.traceback_text);
  record["details"] = std::move(details);
  record["level"] = level;

  if (path_.has_parent_path()) fs::create_directories(path_.parent_path());

  json::WriteOptions options;
  options.sort_keys = true;
  std::string line = json::dumps(record, options);
  line += '\n';

  std::lock_guard<std::mutex> guard(log_lock());
  rotate_if_needed(line.size());
  append_line(path_, line);
}

void ApplicationLogger::rotate_if_needed(std::uintmax_t incoming_bytes) const {
  std::error_code missing;
  const std::uintmax_t size = fs::file_size(path_, missing);
  if (missing) {
    if (!fs::exists(path_)) return;
    throw fs::filesystem_error("cannot read log file size", path_, missing);
  }
  if (size + incoming_bytes <= static_cast<std::uintmax_t>(max_bytes_)) return;
  if (backup_count_ == 0) {
    fs::remove(path_);
    return;
  }
  fs::remove(numbered(path_, backup_count_));
  for (int n = backup_count_ - 1; n >= 1; --n) {
    const fs::path older = numbered(path_, n);
    if (fs::exists(older)) fs::rename(older, numbered(path_, n + 1));
  }
  fs::rename(path_, numbered(path_, 1));
}

}  // namespace tessaly::app_logging
