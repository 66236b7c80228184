#pragma once
// The per-user folders (rule library, check history, log, exports, backups, working files,
// window state) and the one rule by which their location is derived.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessaly::user_paths {

// Seven folder paths; an immutable value.
class UserDataPaths {
 public:
  UserDataPaths(std::filesystem::path rules, std::filesystem::path check_records, std::filesystem::path logs,
                std::filesystem::path exports, std::filesystem::path backups, std::filesystem::path temp,
                std::filesystem::path settings);

  const std::filesystem::path& rules() const noexcept { return rules_; }
  const std::filesystem::path& check_records() const noexcept { return check_records_; }
  const std::filesystem::path& logs() const noexcept { return logs_; }
  const std::filesystem::path& exports() const noexcept { return exports_; }
  const std::filesystem::path& backups() const noexcept { return backups_; }
  const std::filesystem::path& temp() const noexcept { return temp_; }
  const std::filesystem::path& settings() const noexcept { return settings_; }
  // The seven folders in the order above.
  std::array<std::filesystem::path, 7> folders() const;

  bool operator==(const UserDataPaths&) const = default;

 private:
  std::filesystem::path rules_;
  std::filesystem::path check_records_;
  std::filesystem::path logs_;
  std::filesystem::path exports_;
  std::filesystem::path backups_;
  std::filesystem::path temp_;
  std::filesystem::path settings_;
};

// Explicit choices for build_user_data_paths; an unset (or empty) base folder falls back to the
// environment. A data_namespace that is set, even to an empty text, is used instead of the
// installed program's configured namespace (and normalised: an invalid one becomes the default).
struct UserPathOverrides {
  std::optional<std::filesystem::path> appdata{};
  std::optional<std::filesystem::path> local_appdata{};
  std::optional<std::filesystem::path> documents{};
  std::optional<std::string> data_namespace{};
};

// Derives the folders anew on every call (the environment is read each time); creates nothing.
//  roaming base: appdata, else $APPDATA, else $XDG_DATA_HOME, else ~/.local/share
//  local base:   local_appdata, else $LOCALAPPDATA, else the roaming base
//  documents:    documents, else $VLM_DOCUMENTS_DIR, else $XDG_DOCUMENTS_DIR, else ~/Documents
// The roaming and local roots are <base>/Velmora/<namespace>; the documents root is
// <documents>/VelmoraTessaly, or VelmoraTessaly_<namespace> for a namespace other than the default.
UserDataPaths build_user_data_paths(const UserPathOverrides& overrides = {});

// Creates every folder of the record (of build_user_data_paths() when none is given) with its
// parents; existing folders are accepted, anything else in the way fails with the file system's
// error. Returns the record it used.
UserDataPaths ensure_user_data_directories(const std::optional<UserDataPaths>& paths = std::nullopt);

// Where the installed program keeps its runtime configuration file, whose "user_data_namespace"
// names the data namespace. The program sets this once at start-up when it runs as the installed
// package; while no provider is set, or the provider gives no path (a development tree), the
// namespace is the default one. A provider that throws counts as giving no path.
using RuntimeConfigPathProvider = std::function<std::optional<std::filesystem::path>()>;
void set_runtime_config_path_provider(RuntimeConfigPathProvider provider);

}  // namespace tessaly::user_paths
