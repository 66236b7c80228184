#pragma once
// The product's name, version and code, and the values the installed configuration adds to them
// (edition label, trusted update-download hosts), read once on first use.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::product_info {

inline constexpr std::string_view PRODUCT_NAME = "Velmora \xC2\xB7 Tessaly";
inline constexpr std::string_view PRODUCT_VERSION = "1.1.0";
inline constexpr std::string_view PRODUCT_VERSION_LABEL = "V1.1.0";
// The product code an update manifest must name.
inline constexpr std::string_view PRODUCT_CODE = "tessaly";

// The edition label of the runtime environment; empty when the configuration cannot be read or
// is invalid. Computed on first use and kept for the rest of the run.
const std::string& PRODUCT_EDITION_LABEL();
// The version label and the edition label joined by one space ("V1.1.0" when there is no label).
const std::string& PRODUCT_DISPLAY_VERSION();
// The hosts a download address may name: the `trusted_update_download_hosts` setting of the
// runtime configuration (text entries of its list); empty when it cannot be read.
const std::vector<std::string>& TRUSTED_UPDATE_DOWNLOAD_HOSTS();

// The pieces the values above are built from, for a given configuration file.
std::string read_edition_label(const std::filesystem::path& config_path, bool frozen);
std::string display_version(std::string_view edition_label);
std::vector<std::string> read_trusted_update_download_hosts(const std::filesystem::path& config_path);

}  // namespace tessaly::product_info
