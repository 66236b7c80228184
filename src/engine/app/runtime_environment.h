#pragma once
// The runtime configuration that the program carries in the "config" folder beside it: which
// environment it talks to, the service settings, and the settings other modules read from the
// same file (trusted download hosts; the per-user folders read the data namespace themselves).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/json.h"
#include "engine/app/config.h"

namespace tessaly::runtime_environment {

inline constexpr std::string_view RUNTIME_CONFIG_FILE_NAME = "runtime_config.json";
inline constexpr std::string_view CONFIG_FOLDER_NAME = "config";
// Names the environment of an unpackaged run; the installed program ignores it.
inline constexpr const char* APP_ENV_VARIABLE = "VLM_APP_ENV";

class RuntimeEnvironment {
 public:
  explicit RuntimeEnvironment(service_client::ClientConfig client_config)
      : environment_(client_config.environment()),
        edition_label_(client_config.edition_label()),
        client_config_(std::move(client_config)) {}
  const std::string& environment() const { return environment_; }
  const std::string& edition_label() const { return edition_label_; }
  const service_client::ClientConfig& client_config() const { return client_config_; }

 private:
  std::string environment_;
  std::string edition_label_;
  service_client::ClientConfig client_config_;
};

// The folder that holds the running executable (empty when it cannot be told).
std::filesystem::path program_directory();
// The program runs unpackaged when it runs from a CMake build tree (the build's CMakeCache.txt
// lies beside the executable); anywhere else it runs as the installed package.
bool runs_as_installed_package(const std::filesystem::path& program_dir);
bool runs_as_installed_package();
// The runtime configuration file in the "config" folder beside the program. The build copies
// the source tree's config folder there, so an unpackaged run finds it at the same place.
std::filesystem::path default_runtime_config_path(const std::filesystem::path& program_dir);
std::filesystem::path default_runtime_config_path();
// The configuration file of the installed program, none for an unpackaged run: what the
// per-user folders take their data namespace from (user_paths::set_runtime_config_path_provider).
std::optional<std::filesystem::path> installed_runtime_config_path(const std::filesystem::path& program_dir);
std::optional<std::filesystem::path> installed_runtime_config_path();

// Reads the configuration anew. An unpackaged run (frozen false) takes a non-empty
// VLM_APP_ENV as its environment. Throws what ClientConfig::from_json throws.
RuntimeEnvironment load_runtime_environment(const std::filesystem::path& config_path, bool frozen);
RuntimeEnvironment load_runtime_environment();

// One top-level value of the configuration file; null when the file cannot be read, is not
// JSON, is not an object or lacks the key. Never throws.
json::Value read_runtime_setting(const std::filesystem::path& config_path, std::string_view key);

}  // namespace tessaly::runtime_environment
