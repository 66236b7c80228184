#pragma once
// A small JSON-over-HTTP client of the configured service. Every request opens its own
// connection, verifies TLS certificates, never follows a redirect from HTTPS to HTTP, stops
// after the configured time-out and reads at most MAX_RESPONSE_BYTES of an answer.
// Requests run a local Qt event loop, so the calling thread needs a QCoreApplication in the
// process (any worker thread of the application will do).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/app/config.h"
#include "engine/app/update_service.h"

namespace tessaly::service_client {

inline constexpr std::size_t MAX_RESPONSE_BYTES = 1024 * 1024;
inline constexpr std::string_view UPDATE_PATH = "/api/client/update";

// A failed request: `status` is the HTTP status, 0 when no answer came (network failure or
// time-out); `code` is the service's code or one of HTTP_ERROR, NETWORK_ERROR, NETWORK_TIMEOUT
// and RESPONSE_TOO_LARGE.
class ServiceClientError : public errors::Error {
 public:
  ServiceClientError(int status, std::string code, const std::string& message)
      : errors::Error("ServiceClientError", message), status_(status), code_(std::move(code)) {}
  int status() const { return status_; }
  const std::string& code() const { return code_; }

 private:
  int status_;
  std::string code_;
};

class ServiceClient : public update_service::UpdateClient {
 public:
  explicit ServiceClient(ClientConfig config);

  // GET /api/client/update: the decoded answer.
  json::Value check_for_updates() override;

  const ClientConfig& config() const { return config_; }
  const std::string& base_url() const { return base_url_; }

 protected:
  // One request to the base URL followed by `path`. A successful answer is returned decoded (an
  // empty body as an empty object); a body that is not JSON throws errors::ValueError; every
  // other failure throws ServiceClientError.
  json::Value request(std::string_view method, std::string_view path,
                      const std::optional<json::Value>& payload = std::nullopt) const;

 private:
  static ServiceClientError error_from_response(int status, const std::string& body);

  ClientConfig config_;
  std::string base_url_;
};

}  // namespace tessaly::service_client
