#include "engine/layout/soffice_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QUuid>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/layout/layout_backend.h"

extern char** environ;

namespace tessaly::layout::soffice_support {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> find_soffice(const fs::path& configured) {
  if (!configured.empty()) {
    if (is_executable_file(configured)) return fs::absolute(configured);
    return std::nullopt;
  }
  if (const char* path_env = std::getenv("PATH")) {
    std::string paths = path_env;
    std::size_t start = 0;
    while (start <= paths.size()) {
      std::size_t end = paths.find(':', start);
      if (end == std::string::npos) end = paths.size();
      std::string folder = paths.substr(start, end - start);
      if (!folder.empty() && folder.front() == '/') {
        fs::path candidate = fs::path(folder) / "soffice";
        if (is_executable_file(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
  for (const char* candidate : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice",
                                "/opt/libreoffice/program/soffice"})
    if (is_executable_file(candidate)) return fs::path(candidate);
  return std::nullopt;
}

std::optional<fs::path> find_fonts_conf(const fs::path& configured) {
  std::error_code ec;
  if (!configured.empty()) {
    if (fs::is_regular_file(configured, ec)) return fs::absolute(configured);
    return std::nullopt;
  }
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  fs::path folder = exe.parent_path();
  for (int up = 0; up < 3 && !folder.empty(); ++up) {
    fs::path candidate = folder / "data" / "fonts.conf";
    if (fs::is_regular_file(candidate, ec)) return candidate;
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

std::string pdf_convert_filter() {
  std::string filter = std::string("pdf:") + PDF_FILTER_NAME + ":{";
  bool first = true;
  for (const auto& option : PDF_FILTER_OPTIONS) {
    if (!first) filter += ",";
    first = false;
    filter += std::string("\"") + option.name + "\":{\"type\":\"boolean\",\"value\":\"" +
              (option.value ? "true" : "false") + "\"}";
  }
  return filter + "}";
}

std::string timeout_message(std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
  return "LibreOffice 排版超时（" + std::to_string(seconds) + " 秒）。";
}

std::string random_hex() { return QUuid::createUuid().toString(QUuid::Id128).toStdString(); }

std::string file_url(const fs::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

RunFolder::RunFolder(const fs::path& parent, const std::string& prefix) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  temp_sweep::sweep_stale_run_files(parent);
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path candidate = parent / (prefix + random_hex());
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path_ = candidate;
      lock_ = temp_sweep::OwnerLock::adopt(::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      return;
    }
    if (errno != EEXIST) break;
  }
  throw LayoutError("无法创建排版临时文件夹：" + parent.string() + "：" + std::strerror(errno));
}

RunFolder::~RunFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string output_tail(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::size_t keep = 600;
  if (data.size() > keep) data = data.substr(data.size() - keep);
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r' || data.back() == ' ')) data.pop_back();
  return data;
}

std::vector<std::string> office_arguments(const fs::path& soffice, const std::string& profile_url) {
  return {soffice.string(), "--headless",     "--invisible",          "--norestore",
          "--nologo",       "--nodefault",    "--nolockcheck",        "--nofirststartwizard",
          "-env:UserInstallation=" + profile_url};
}

std::vector<std::string> child_environment(const std::optional<fs::path>& fonts_conf, const fs::path& scratch) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("FONTCONFIG_FILE=", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0) continue;
    env.push_back(std::move(entry));
  }
  if (fonts_conf) env.push_back("FONTCONFIG_FILE=" + fonts_conf->string());
  env.push_back("TMPDIR=" + scratch.string());
  return env;
}

std::vector<fs::path> office_socket_paths(const std::string& profile_url, const std::string& pipe_name) {
  // The office's single-instance socket is named after the MD5 digest of its profile URL in
  // UTF-16LE, each byte in hexadecimal without leading zeros.
  const QString url = QString::fromStdString(profile_url);
  QByteArray utf16le;
  for (char16_t unit : url.toStdU16String()) {
    utf16le.append(static_cast<char>(unit & 0xFF));
    utf16le.append(static_cast<char>(unit >> 8));
  }
  const QByteArray digest = QCryptographicHash::hash(utf16le, QCryptographicHash::Md5);
  std::string hash;
  static const char* hex = "0123456789abcdef";
  for (unsigned char byte : digest) {
    if (byte >= 16) hash += hex[byte >> 4];
    hash += hex[byte & 15];
  }
  const std::string prefix = "OSL_PIPE_" + std::to_string(::getuid()) + "_";
  std::vector<fs::path> paths;
  for (const char* folder : {"/tmp", "/var/tmp"}) {
    paths.push_back(fs::path(folder) / (prefix + "SingleOfficeIPC_" + hash));
    if (!pipe_name.empty()) paths.push_back(fs::path(folder) / (prefix + pipe_name));
  }
  return paths;
}

void remove_office_sockets(const std::string& profile_url, const std::string& pipe_name) {
  std::error_code ec;
  for (const auto& path : office_socket_paths(profile_url, pipe_name)) fs::remove(path, ec);
}

}  // namespace tessaly::layout::soffice_support
