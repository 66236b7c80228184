#pragma once
// The validated settings of the configured service: where it lives, which product asks and how
// long one request may take. Read from the runtime configuration file (and, when that names no
// service URL, from the environment definitions file beside it).
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/json.h"

namespace tessaly::service_client {

inline constexpr std::array<std::string_view, 3> ENVIRONMENT_NAMES = {"production", "development",
                                                                      "internal_test"};
// The environment definitions file read when `environments_file` names none.
inline constexpr std::string_view DEFAULT_ENVIRONMENTS_FILE_NAME = "environments.json";

inline constexpr std::string_view DEFAULT_SERVICE_URL = "http://127.0.0.1:8010";
inline constexpr std::string_view DEFAULT_PRODUCT_CODE = "tessaly";
inline constexpr int DEFAULT_TIMEOUT_SECONDS = 8;
inline constexpr std::string_view DEFAULT_ENVIRONMENT = "development";
// The longest time-out accepted: its milliseconds must fit the network layer's int.
inline constexpr int MAX_TIMEOUT_SECONDS = 2147483;

class ClientConfig {
 public:
  ClientConfig() = default;
  ClientConfig(std::string service_url, std::string product_code, int timeout_seconds, std::string environment,
               std::string edition_label);

  // Reads the runtime configuration file at `path`. `environment`, when given and not empty,
  // replaces the configured environment name. Throws errors::OSError when a file cannot be read,
  // errors::ValueError for text that is not JSON and for invalid values, errors::TypeError for
  // values of the wrong type.
  static ClientConfig from_json(const std::filesystem::path& path,
                                const std::optional<std::string>& environment = std::nullopt);

  const std::string& service_url() const { return service_url_; }
  const std::string& product_code() const { return product_code_; }
  int timeout_seconds() const { return timeout_seconds_; }
  const std::string& environment() const { return environment_; }
  const std::string& edition_label() const { return edition_label_; }

 private:
  std::string service_url_{DEFAULT_SERVICE_URL};
  std::string product_code_{DEFAULT_PRODUCT_CODE};
  int timeout_seconds_ = DEFAULT_TIMEOUT_SECONDS;
  std::string environment_{DEFAULT_ENVIRONMENT};
  std::string edition_label_;
};

// Returns the URL trimmed and without trailing slashes when it suits the environment:
// production needs HTTPS to a domain name; development allows plain HTTP only to a loopback
// host; internal_test allows plain HTTP to any host. Throws errors::ValueError otherwise.
std::string validate_environment_service_url(std::string_view environment, std::string_view service_url);

// Reads a UTF-8 JSON file. Throws errors::OSError when it cannot be read and errors::ValueError
// when it is not JSON.
json::Value read_json_file(const std::filesystem::path& path);

}  // namespace tessaly::service_client
