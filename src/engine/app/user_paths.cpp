/*
 * Works out where a user's data lives and, on request, creates the folders. build_user_data_paths
 * picks three base folders from overrides, environment variables and the home folder, then adds a
 * namespace that is given or read from the installed program's configuration file. That file is
 * found through a provider kept in one mutex-guarded slot, so the provider must be set before the
 * first paths are built. Trouble with the configuration gives the default namespace, whereas a
 * home folder that is needed but cannot be found throws.
 */
#include "engine/app/user_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/base/text.h"

namespace tessaly::user_paths {

namespace fs = std::filesystem;

namespace {

// Used for a missing or invalid namespace, and compared again when the documents folder is named.
const char* const DEFAULT_NAMESPACE = "Ordwyn";
const std::size_t NAMESPACE_MAX_LENGTH = 64;

// A static inside a function is built on first use, and safely so across threads, so the slot can
// be used even while other globals are being initialised.
std::mutex& provider_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns a reference to the shared slot; hold provider_mutex() while reading or writing through
// it.
RuntimeConfigPathProvider& provider_slot() {
  static RuntimeConfigPathProvider provider;
  return provider;
}

// The value of an environment variable, or nothing when it is unset or empty.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

fs::path home_folder() {
  // HOME wins over the account database, which is asked only when HOME is unset or empty.
  if (auto home = environment_value("HOME")) return fs::path(*home);
  // The strings that entry points to lie in this buffer, so it must live until the path is copied
  // from pw_dir.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 also when the user has no entry; only a non-null found tells that one
  // exists.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return fs::path(found->pw_dir);
  }
  throw errors::RuntimeError("Could not determine home directory.");
}

// An XDG base-directory variable counts only when it holds an absolute path.
std::optional<fs::path> xdg_folder(const char* name) {
  auto value = environment_value(name);
  if (!value) return std::nullopt;
  fs::path folder(*value);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

// Treats an empty path like an unset one, so that an empty override falls through to the
// environment.
std::optional<fs::path> non_empty(const std::optional<fs::path>& value) {
  if (value && !value->empty()) return value;
  return std::nullopt;
}

bool is_namespace_character(char c) {
  // Plain ASCII ranges do not depend on the locale. Slashes and dots are left out, so the
  // namespace stays a single folder name: "../x" becomes the default.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The trimmed value when it is 1 to 64 ASCII letters, digits, "_" or "-"; else the default.
std::string normalized_namespace(std::string_view value) {
  std::string trimmed = text::strip(value);
  // The length is taken after trimming, so surrounding spaces do not count towards the 64.
  if (trimmed.empty() || trimmed.size() > NAMESPACE_MAX_LENGTH) return DEFAULT_NAMESPACE;
  for (char c : trimmed) {
    if (!is_namespace_character(c)) return DEFAULT_NAMESPACE;
  }
  return trimmed;
}

std::optional<fs::path> runtime_config_path() {
  RuntimeConfigPathProvider provider;
  {
    std::lock_guard<std::mutex> guard(provider_mutex());
    // The provider is copied under the lock and called outside it, so a slow provider blocks
    // nobody and one that sets a new provider does not deadlock.
    provider = provider_slot();
  }
  if (!provider) return std::nullopt;
  try {
    return provider();
  } catch (...) {
    return std::nullopt;
  }
}

// The namespace of the installed program, read from its runtime configuration; never fails.
std::string frozen_data_namespace() {
  auto config_path = runtime_config_path();
  // No path, or an empty one, is the normal case of a development tree and not an error.
  if (!config_path || config_path->empty()) return DEFAULT_NAMESPACE;
  try {
    std::ifstream in(*config_path, std::ios::binary);
    if (!in) return DEFAULT_NAMESPACE;
    std::ostringstream content;
    content << in.rdbuf();
    // Catches a read error in the middle of the file, so that a partial text is not parsed.
    if (in.bad()) return DEFAULT_NAMESPACE;
    json::Value config = json::loads(content.str());
    if (!config.is_object()) return DEFAULT_NAMESPACE;
    auto found = config.find("user_data_namespace");
    if (found == config.end() || !json::truthy(*found)) return DEFAULT_NAMESPACE;
    // A value that is not a string is used in its text form and must pass the same character and
    // length rules.
    return normalized_namespace(found->is_string() ? found->get<std::string>() : json::to_display_text(*found));
  } catch (...) {
    return DEFAULT_NAMESPACE;
  }
}

}  // namespace

// All seven parameters have the same type, so the compiler will not notice two swapped arguments;
// keep this order in step with folders() and the call in build_user_data_paths.
UserDataPaths::UserDataPaths(fs::path rules, fs::path check_records, fs::path logs, fs::path exports,
                             fs::path backups, fs::path temp, fs::path settings)
    : rules_(std::move(rules)),
      check_records_(std::move(check_records)),
      logs_(std::move(logs)),
      exports_(std::move(exports)),
      backups_(std::move(backups)),
      temp_(std::move(temp)),
      settings_(std::move(settings)) {}

std::array<fs::path, 7> UserDataPaths::folders() const {
  return {rules_, check_records_, logs_, exports_, backups_, temp_, settings_};
}

UserDataPaths build_user_data_paths(const UserPathOverrides& overrides) {
  fs::path roaming_base;
  // The first source that gives a value wins. APPDATA is taken as it stands, while the XDG
  // variable is skipped unless absolute.
  if (auto given = non_empty(overrides.appdata)) {
    roaming_base = *given;
  } else if (auto variable = environment_value("APPDATA")) {
    roaming_base = *variable;
  } else if (auto xdg = xdg_folder("XDG_DATA_HOME")) {
    roaming_base = *xdg;
  } else {
    // home_folder() is called only here and for the documents base, so an undeterminable home does
    // no harm when other sources cover both.
    roaming_base = home_folder() / ".local" / "share";
  }

  fs::path local_base;
  if (auto given = non_empty(overrides.local_appdata)) {
    local_base = *given;
  } else if (auto variable = environment_value("LOCALAPPDATA")) {
    local_base = *variable;
  } else {
    // Logs and working files then share one root with the rules and settings.
    local_base = roaming_base;
  }

  fs::path documents_base;
  if (auto given = non_empty(overrides.documents)) {
    documents_base = *given;
  } else if (auto variable = environment_value("VLM_DOCUMENTS_DIR")) {
    documents_base = *variable;
  } else if (auto xdg = xdg_folder("XDG_DOCUMENTS_DIR")) {
    documents_base = *xdg;
  } else {
    documents_base = home_folder() / "Documents";
  }

  const std::string name =
      overrides.data_namespace ? normalized_namespace(*overrides.data_namespace) : frozen_data_namespace();

  const fs::path roaming_root = roaming_base / "Velmora" / name;
  const fs::path local_root = local_base / "Velmora" / name;
  const fs::path documents_root =
      documents_base / (name == DEFAULT_NAMESPACE ? std::string("VelmoraTessaly") : "VelmoraTessaly_" + name);

  return UserDataPaths(roaming_root / "rules", roaming_root / "history", local_root / "logs",
                       documents_root / "exports", documents_root / "backups", local_root / "temp",
                       roaming_root / "settings");
}

UserDataPaths ensure_user_data_directories(const std::optional<UserDataPaths>& paths) {
  UserDataPaths record = paths ? *paths : build_user_data_paths();
  // Stops at the first folder that fails; those made before it stay in place.
  for (const fs::path& folder : record.folders()) {
    // This overload throws on failure and accepts folders that already exist, so repeated calls
    // are harmless.
    fs::create_directories(folder);
    // create_directories accepts a file standing where the folder should be; that is no folder.
    if (!fs::is_directory(folder)) {
      throw fs::filesystem_error("cannot create directory", folder,
                                 std::make_error_code(std::errc::not_a_directory));
    }
  }
  return record;
}

void set_runtime_config_path_provider(RuntimeConfigPathProvider provider) {
  std::lock_guard<std::mutex> guard(provider_mutex());
  // Replaces any earlier provider, and an empty function removes it. Paths built before keep their
  // namespace; the next build uses the new provider.
  provider_slot() = std::move(provider);
}

}  // namespace tessaly::user_paths
