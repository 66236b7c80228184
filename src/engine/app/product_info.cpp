/*
 * Combines compiled-in version constants with values from the runtime configuration file. The
 * lower-case functions compute their result afresh on each call, while the upper-case ones call
 * them with the default configuration path and keep the result in a function-local static. A
 * configuration file changed after the first use is therefore not seen by the kept values.
 */
#include "engine/app/product_info.h"

#include "engine/app/runtime_environment.h"

namespace tessaly::product_info {

#ifdef TESSALY_PROJECT_VERSION
static_assert(PRODUCT_VERSION == std::string_view(TESSALY_PROJECT_VERSION),
              "the version in CMakeLists.txt and PRODUCT_VERSION must be the same");
#endif

std::string read_edition_label(const std::filesystem::path& config_path, bool frozen) {
  try {
    return runtime_environment::load_runtime_environment(config_path, frozen).edition_label();
  } catch (const std::exception&) {
    // An invalid URL or time-out in the configuration lands here too, and costs only the label.
    return {};
  }
}

std::string display_version(std::string_view edition_label) {
  std::string text(PRODUCT_VERSION_LABEL);
  if (!edition_label.empty()) {
    text += ' ';
    text += edition_label;
  }
  return text;
}

std::vector<std::string> read_trusted_update_download_hosts(const std::filesystem::path& config_path) {
  std::vector<std::string> hosts;
  const json::Value value = runtime_environment::read_runtime_setting(config_path, "trusted_update_download_hosts");
  // read_runtime_setting gives null for an unreadable file or a missing key, so this test covers
  // those cases as well.
  if (!value.is_array()) return hosts;
  for (const auto& item : value) {
    if (item.is_string()) hosts.push_back(item.get<std::string>());
  }
  return hosts;
}

const std::string& PRODUCT_EDITION_LABEL() {
  // A local static is initialised once even when threads race to the first call. The folder is
  // looked up once, so path and installed state describe the same place.
  static const std::string label = [] {
    const auto dir = runtime_environment::program_directory();
    return read_edition_label(runtime_environment::default_runtime_config_path(dir),
                              runtime_environment::runs_as_installed_package(dir));
  }();
  return label;
}

const std::string& PRODUCT_DISPLAY_VERSION() {
  static const std::string text = display_version(PRODUCT_EDITION_LABEL());
  return text;
}

const std::vector<std::string>& TRUSTED_UPDATE_DOWNLOAD_HOSTS() {
  static const std::vector<std::string> hosts =
      read_trusted_update_download_hosts(runtime_environment::default_runtime_config_path());
  return hosts;
}

}  // namespace tessaly::product_info
