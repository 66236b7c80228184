/*
 * Finds the program's folder, derives from it the configuration path and whether this is an
 * installed copy or a build tree, and loads the settings through ClientConfig. The overloads
 * without arguments look the folder up again on each call and hand it to the others.
 * load_runtime_environment lets loading errors through, while read_runtime_setting turns them into
 * null.
 */
#include "engine/app/runtime_environment.h"

#include <QCoreApplication>
#include <QString>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace tessaly::runtime_environment {

std::filesystem::path program_directory() {
  std::error_code error;
  // The Linux link to the running executable works before any Qt application object exists and
  // does not depend on the working directory.
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && !executable.empty()) return executable.parent_path();
  // applicationDirPath needs an application object; without one the function returns an empty
  // path.
  if (QCoreApplication::instance() != nullptr) {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
  }
  return {};
}

bool runs_as_installed_package(const std::filesystem::path& program_dir) {
  std::error_code error;
  // CMake leaves CMakeCache.txt at the top of a build tree, so its presence marks a development
  // run. If the check itself fails, exists returns false and the program counts as installed.
  return !std::filesystem::exists(program_dir / "CMakeCache.txt", error);
}

bool runs_as_installed_package() { return runs_as_installed_package(program_directory()); }

std::filesystem::path default_runtime_config_path(const std::filesystem::path& program_dir) {
  return program_dir / CONFIG_FOLDER_NAME / RUNTIME_CONFIG_FILE_NAME;
}

std::filesystem::path default_runtime_config_path() { return default_runtime_config_path(program_directory()); }

std::optional<std::filesystem::path> installed_runtime_config_path(const std::filesystem::path& program_dir) {
  if (!runs_as_installed_package(program_dir)) return std::nullopt;
  return default_runtime_config_path(program_dir);
}

std::optional<std::filesystem::path> installed_runtime_config_path() {
  return installed_runtime_config_path(program_directory());
}

RuntimeEnvironment load_runtime_environment(const std::filesystem::path& config_path, bool frozen) {
  std::optional<std::string> override_environment;
  // An installed copy ignores the environment variable; elsewhere a non-empty value replaces the
  // configured environment name.
  if (!frozen) {
    const char* value = std::getenv(APP_ENV_VARIABLE);
    if (value != nullptr && *value != '\0') override_environment = value;
  }
  return RuntimeEnvironment(service_client::ClientConfig::from_json(config_path, override_environment));
}

RuntimeEnvironment load_runtime_environment() {
  const std::filesystem::path dir = program_directory();
  return load_runtime_environment(default_runtime_config_path(dir), runs_as_installed_package(dir));
}

json::Value read_runtime_setting(const std::filesystem::path& config_path, std::string_view key) {
  try {
    json::Value data = service_client::read_json_file(config_path);
    if (!data.is_object()) return nullptr;
    auto it = data.find(std::string(key));
    // A missing key gives the same null as a failed read, so the caller cannot tell them apart.
    return it == data.end() ? json::Value() : *it;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace tessaly::runtime_environment
