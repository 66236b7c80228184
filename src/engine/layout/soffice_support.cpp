/*
 * Gets everything ready that a LibreOffice child process needs, and clears away the sockets it
 * leaves. The finders locate soffice and the fonts.conf, a RunFolder holds one run's files, and
 * installed_version supplies the version and build id that seed_profile writes into the profile
 * before an office starts on it. The profile URL given to child_environment must be the very
 * string given later to remove_office_sockets, because a socket's name is a digest of it. In the
 * same way one pipe name ties pipe_connection, check_office_pipe and the socket removal together.
 * Except for RunFolder, the functions keep no state between calls beyond what they write to disk.
 */
#include "engine/layout/soffice_support.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/layout/layout_backend.h"

// POSIX leaves the declaration of environ to the program. child_environment walks it up to its
// null end.
extern char** environ;

namespace tessaly::layout::soffice_support {

namespace fs = std::filesystem;

namespace {

// The file type is tested as well because access() with X_OK also succeeds for a folder that may
// be searched. A path that cannot be examined counts as not executable.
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
    // The bound includes size() so that the last entry ends the loop by itself: for
    // "/usr/bin:/bin" (13 characters) the entries are at 0 to 7 and 9 to 12, then start becomes 14
    // and the loop stops. An empty PATH gives one empty entry, which is skipped.
    while (start <= paths.size()) {
      std::size_t end = paths.find(':', start);
      if (end == std::string::npos) end = paths.size();
      std::string folder = paths.substr(start, end - start);
      // An empty or relative entry would depend on the current folder. With these skipped, a
      // program found on PATH has an absolute path.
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

std::optional<fs::path> find_beside_program(const fs::path& relative) {
  std::error_code ec;
  // The kernel's link to the running program, which does not depend on argv[0] or the current
  // folder.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  fs::path folder = exe.parent_path();
  // Three folders at most: for /b/tests/x/prog these are /b/tests/x, /b/tests and /b.
  for (int up = 0; up < 3 && !folder.empty(); ++up) {
    fs::path candidate = folder / relative;
    if (fs::is_regular_file(candidate, ec)) return candidate;
    // The root is its own parent, so going on would only test it again.
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

std::optional<fs::path> find_fonts_conf(const fs::path& configured) {
  std::error_code ec;
  if (!configured.empty()) {
    if (fs::is_regular_file(configured, ec)) return fs::absolute(configured);
    return std::nullopt;
  }
  return find_beside_program(fs::path("data") / "fonts.conf");
}

// Gives
// pdf:writer_pdf_Export:{"ExportBookmarksToPDFDestination":{"type":"boolean","value":"true"},"IsSkipEmptyPages":{"type":"boolean","value":"false"}}.
// The boolean values are written as quoted strings, and the text holds quotes and braces, so a
// shell would need it quoted.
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
  // Whole seconds, rounded down: 1500 ms is reported as 1, anything under a second as 0.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
  return "LibreOffice 排版超时（" + std::to_string(seconds) + " 秒）。";
}

// A random UUID written without braces and hyphens. Six of its 128 bits are fixed by the UUID
// format, so 122 are random.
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
  // An error here is not examined: if the parent is still missing, mkdir below fails and its
  // reason goes into the exception.
  fs::create_directories(parent, ec);
  temp_sweep::sweep_stale_run_files(parent);
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path candidate = parent / (prefix + random_hex());
    // mkdir creates the folder or fails, so a name that already exists is never taken over, and
    // the mode applies from the first moment.
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path_ = candidate;
      // The lock sits on a descriptor of the folder itself. O_CLOEXEC keeps that descriptor out of
      // programs this process executes later.
      lock_ = temp_sweep::OwnerLock::adopt(::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      return;
    }
    // Only a name collision is worth another random name; any other error would come back on each
    // attempt.
    if (errno != EEXIST) break;
  }
  throw LayoutError("无法创建排版临时文件夹：" + parent.string() + "：" + std::strerror(errno));
}

// The error code overload keeps the destructor from throwing. lock_ is destroyed after this body,
// so the folder is still locked while its contents are being deleted.
RunFolder::~RunFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

// The value of `key` in section `section` of an ini-style file of LibreOffice, empty when missing.
std::string ini_value(const fs::path& file, const std::string& section, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  std::string current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // For "[Version]" the bracket is at 8, so 7 characters from position 1 give "Version".
      // Without a closing bracket the rest of the line is the name.
      current = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
      continue;
    }
    // The "=" in the search keeps a longer key with the same beginning from matching. No spaces
    // are allowed around it, case counts, and the first match wins.
    if (current == section && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// Digits and dots, beginning and ending with a digit and holding at least one dot: "7.4" passes,
// while "7", ".4" and "7.4b" do not.
bool is_version_number(const std::string& text) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) ||
      !std::isdigit(static_cast<unsigned char>(text.back())))
    return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  return text.find('.') != std::string::npos;
}

// Quotes are left alone because the result stands in element text, not in an attribute.
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// One configuration value of a profile, as the office itself writes it: one item per line.
struct SeededValue {
  std::string path;
  std::string name;
  std::string value;
  // The part of an item line that is the same whatever its value, by which seed_registry finds
  // earlier lines. The closing quote keeps a longer property name from matching. Path and name are
  // not escaped, so they must be free of XML special characters.
  std::string key() const { return "<item oor:path=\"" + path + "\"><prop oor:name=\"" + name + "\""; }
  std::string line() const { return key() + " oor:op=\"fuse\"><value>" + xml_escaped(value) + "</value></prop></item>"; }
};

// Must hold exactly one line break: seed_registry splits it there into the declaration and the
// opening tag.
constexpr const char* XCU_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
constexpr const char* XCU_END = "</oor:items>";

// Replaces `file` by `data` through a new file beside it (owner-only) and a rename; on any failure
// the file stays as it was.
void replace_file(const fs::path& file, const std::string& data) {
  // In the same folder, so that the rename stays within one file system and replaces the file in
  // one step.
  const fs::path temporary = file.parent_path() / (".~vlm_seed_" + random_hex());
  // O_EXCL refuses a name that exists, a symbolic link included.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t written = 0;
  // write() may take only part of the data, so it is repeated from where it stopped. An
  // interrupted call is tried again; any other failure leaves written short, which the checks
  // below notice.
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // close() can still report a failed write, so its result is needed before the rename.
  const bool closed = ::close(fd) == 0;
  std::error_code ec;
  if (written == data.size() && closed) fs::rename(temporary, file, ec);
  if (written != data.size() || !closed || ec) fs::remove(temporary, ec);
}

// Puts `values` into the profile's registrymodifications.xcu, one item line each, in place of any
// earlier line of the same value; the other lines are kept. A file that is not laid out as the
// office writes it (declaration, opening tag, one item per line, closing tag) is made anew.
void seed_registry(const fs::path& user, const std::vector<SeededValue>& values) {
  const fs::path file = user / "registrymodifications.xcu";
  // A missing file reads as empty text, finds no closing tag and so takes the path that makes a
  // new one.
  std::ifstream in(file, std::ios::binary);
  const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::vector<std::string> lines;
  bool closed = false;
  for (std::size_t start = 0; start < old.size() && !closed;) {
    std::size_t end = old.find('\n', start);
    if (end == std::string::npos) end = old.size();
    std::string line = old.substr(start, end - start);
    start = end + 1;
    // The closing tag must be a line of its own. Reading stops there, and it is added again when
    // the file is written.
    if (line == XCU_END)
      closed = true;
    else
      lines.push_back(std::move(line));
  }
  const std::string head = XCU_HEAD;
  const std::string declaration = head.substr(0, head.find('\n'));
  const std::string opening = head.substr(head.find('\n') + 1);
  bool changed = false;
  if (!closed || lines.size() < 2 || lines[0].rfind("<?xml", 0) != 0 || lines[1].rfind("<oor:items", 0) != 0) {
    lines = {declaration, opening};
    changed = true;
  }
  for (const auto& value : values) {
    const std::string key = value.key();
    const std::string line = value.line();
    const auto same = std::count(lines.begin(), lines.end(), line);
    const auto holding = std::count_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.find(key) != std::string::npos; });
    // The value is in place only if its exact line is there once and no other line holds the key.
    // An old line for 7.3 when 7.4 is wanted gives same 0 and holding 1; a duplicate gives holding
    // 2. In both cases all holders are erased and one line is appended.
    if (same == 1 && holding == 1) continue;
    std::erase_if(lines, [&](const std::string& l) { return l.find(key) != std::string::npos; });
    lines.push_back(line);
    changed = true;
  }
  // A profile already seeded with these values is not rewritten.
  if (!changed) return;
  std::string data;
  for (const auto& line : lines) data += line + "\n";
  data += std::string(XCU_END) + "\n";
  replace_file(file, data);
}

}  // namespace

InstalledVersion installed_version(const fs::path& soffice) {
  InstalledVersion version;
  std::error_code ec;
  // The soffice on PATH is often a link, and the two files read below lie beside the real program.
  // If the path cannot be resolved, both fields stay empty.
  const fs::path real = fs::canonical(soffice, ec);
  if (ec) return version;
  const fs::path program = real.parent_path();
  const std::string product_key = ini_value(program / "bootstraprc", "Bootstrap", "ProductKey");
  // The word after the last space: "LibreOffice 7.4" gives "7.4". A key without a space is taken
  // whole, and the check below decides whether it is a version.
  const std::string number = product_key.substr(product_key.rfind(' ') == std::string::npos ? 0 : product_key.rfind(' ') + 1);
  if (is_version_number(number)) version.product_version = number;
  const std::string build = ini_value(program / "versionrc", "Version", "buildid");
  // A value that still holds a bootstrap macro is not the build id itself.
  if (!build.empty() && build.find('$') == std::string::npos && build.find('\n') == std::string::npos)
    version.build_id = build;
  return version;
}

void seed_profile(const fs::path& profile, const InstalledVersion& version, const std::string& connection) {
  try {
    const fs::path user = profile / "user";
    std::error_code ec;
    fs::create_directories(user, ec);
    if (ec) return;
    std::vector<SeededValue> values = {
        {"/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true"},
        {"/org.openoffice.Setup/Office", "MigrationCompleted", "true"},
        {"/org.openoffice.Office.Common/Misc", "FirstRun", "false"},
        // A document from outside the trusted locations (there are none) loads no linked
        // content: no picture, template or object from a server or from this computer's files.
        {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
    };
    if (!version.product_version.empty())
      values.push_back({"/org.openoffice.Setup/Product", "ooSetupLastVersion", version.product_version});
    if (!connection.empty()) values.push_back({"/org.openoffice.Setup/Office", "ooSetupConnectionURL", connection});
    if (!version.build_id.empty())
      values.push_back({"/org.openoffice.Setup/Office", "LastCompatibilityCheckID", version.build_id});
    seed_registry(user, values);
    // The office rebuilds an extension folder whose build id file is missing and restarts; a
    // folder of an earlier build is left to it (its cache must be rebuilt).
    const fs::path extensions = user / "extensions";
    // The folder is looked for after the registry was written, and only a missing one is created
    // and marked.
    if (!version.build_id.empty() && !fs::exists(extensions, ec)) {
      fs::create_directory(extensions, ec);
      if (!ec) replace_file(extensions / "buildid", version.build_id);
    }
  } catch (const std::exception&) {
  }
}

std::string output_tail(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::size_t keep = 600;
  // The end of the log is kept: of 1000 bytes, those from 400 on.
  if (data.size() > keep) data = data.substr(data.size() - keep);
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r' || data.back() == ' ')) data.pop_back();
  return data;
}

std::vector<std::string> office_arguments(const fs::path& soffice) {
  return {soffice.string(), "--headless",  "--invisible",   "--norestore",         "--nologo",
          "--nodefault",    "--nolockcheck", "--nofirststartwizard"};
}

std::vector<std::string> child_environment(const std::optional<fs::path>& fonts_conf, const fs::path& scratch,
                                           const std::string& profile_url) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    // Inherited entries are dropped because, with a name present twice, which one the child reads
    // is not certain. An inherited FONTCONFIG_FILE goes even when fonts_conf is empty. The "="
    // keeps other variables with the same beginning.
    if (entry.rfind("FONTCONFIG_FILE=", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0 ||
        entry.rfind("UserInstallation=", 0) == 0)
      continue;
    env.push_back(std::move(entry));
  }
  if (fonts_conf) env.push_back("FONTCONFIG_FILE=" + fonts_conf->string());
  env.push_back("TMPDIR=" + scratch.string());
  env.push_back("UserInstallation=" + profile_url);
  return env;
}

// The name "ab" gives "pipe,name=ab;urp;": the transport, then the protocol.
std::string pipe_connection(const std::string& pipe_name) { return "pipe,name=" + pipe_name + ";urp;"; }

fs::path pipe_folder() {
  for (const char* folder : {"/tmp", "/var/tmp"})
    if (::access(folder, W_OK) == 0) return folder;
  return {};
}

PipeCheck check_office_pipe(const std::string& pipe_name, int group) {
  const fs::path folder = pipe_folder();
  if (folder.empty()) return {PipePeer::foreign, "no writable folder for the office's pipe"};
  const fs::path path = folder / ("OSL_PIPE_" + std::to_string(::getuid()) + "_" + pipe_name);
  struct stat status {};
  // lstat does not follow a symbolic link, so a link is judged as itself and fails the socket test
  // below. When nothing can be read at the path, the default result says absent.
  if (::lstat(path.c_str(), &status) != 0) return {};
  // In the sticky temporary folder a file of this user can be replaced by this user only: once
  // the socket is found to be this user's, the connection that follows reaches the same one.
  if (!S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid())
    return {PipePeer::foreign, path.string() + " belongs to uid " + std::to_string(status.st_uid)};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte must remain for the terminating zero, which the zeroed address supplies.
  if (path.string().size() >= sizeof address.sun_path) return {PipePeer::foreign, "pipe path too long"};
  std::memcpy(address.sun_path, path.c_str(), path.string().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};  // a socket left behind, which the office replaces when it listens
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel supplies these credentials, so the listener cannot choose what it reports.
  const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
  ::close(fd);
  if (!known) return {PipePeer::foreign, "the listener's credentials cannot be read"};
  if (peer.uid != ::geteuid())
    return {PipePeer::foreign, "the listener runs as uid " + std::to_string(peer.uid)};
  // The group must be positive: getpgid returns -1 for a process that has ended, which would
  // otherwise equal a group of -1.
  if (group <= 0 || ::getpgid(peer.pid) != group)
    return {PipePeer::foreign, "the listener (pid " + std::to_string(peer.pid) + ") is not of the office's group"};
  return {PipePeer::office, {}};
}

std::vector<fs::path> office_socket_paths(const std::string& profile_url, const std::string& pipe_name) {
  // The office's single-instance socket is named after the MD5 digest of its profile URL in
  // UTF-16LE, each byte in hexadecimal without leading zeros.
  const QString url = QString::fromStdString(profile_url);
  QByteArray utf16le;
  // Low byte first: "f" (0x66) becomes 66 00. The digest is of the URL's exact text, so the same
  // folder encoded differently gives another name.
  for (char16_t unit : url.toStdU16String()) {
    utf16le.append(static_cast<char>(unit & 0xFF));
    utf16le.append(static_cast<char>(unit >> 8));
  }
  const QByteArray digest = QCryptographicHash::hash(utf16le, QCryptographicHash::Md5);
  std::string hash;
  static const char* hex = "0123456789abcdef";
  for (unsigned char byte : digest) {
    // A byte below 16 gives one digit: 0x0a is "a" while 0x3f is "3f". The name can therefore be
    // shorter than 32 digits.
    if (byte >= 16) hash += hex[byte >> 4];
    hash += hex[byte & 15];
  }
  const std::string prefix = "OSL_PIPE_" + std::to_string(::getuid()) + "_";
  std::vector<fs::path> paths;
  // Both folders are listed without asking which one the office used.
  for (const char* folder : {"/tmp", "/var/tmp"}) {
    paths.push_back(fs::path(folder) / (prefix + "SingleOfficeIPC_" + hash));
    if (!pipe_name.empty()) paths.push_back(fs::path(folder) / (prefix + pipe_name));
  }
  return paths;
}

void remove_office_sockets(const std::string& profile_url, const std::string& pipe_name) {
  std::error_code ec;
  // A path that does not exist is no error, and a failure at one does not keep the others from
  // being tried. Call this only once the office has ended: a running one could no longer be
  // reached through a removed socket.
  for (const auto& path : office_socket_paths(profile_url, pipe_name)) fs::remove(path, ec);
}

}  // namespace tessaly::layout::soffice_support
