#pragma once
// The update check: asks the service for its update manifest, checks that the manifest is meant
// for this product, that its versions are well formed and that its download address is an HTTPS
// address on a trusted host, and compares the versions.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/json.h"

namespace tessaly::update_service {

// Whatever answers the update request with the service's manifest.
class UpdateClient {
 public:
  virtual ~UpdateClient() = default;
  virtual json::Value check_for_updates() = 0;
};

class UpdateCheckResult {
 public:
  UpdateCheckResult(std::string current_version, std::string latest_version, bool update_available,
                    std::string release_notes, std::string download_url)
      : current_version_(std::move(current_version)),
        latest_version_(std::move(latest_version)),
        update_available_(update_available),
        release_notes_(std::move(release_notes)),
        download_url_(std::move(download_url)) {}
  const std::string& current_version() const { return current_version_; }
  const std::string& latest_version() const { return latest_version_; }
  bool update_available() const { return update_available_; }
  const std::string& release_notes() const { return release_notes_; }
  const std::string& download_url() const { return download_url_; }

 private:
  std::string current_version_;
  std::string latest_version_;
  bool update_available_;
  std::string release_notes_;
  std::string download_url_;
};

class UpdateService {
 public:
  UpdateService(std::shared_ptr<UpdateClient> client, std::string_view expected_product_code,
                const std::vector<std::string>& trusted_download_hosts);

  // Throws errors::ValueError with the user's message for a manifest that fails a check, and
  // whatever the client throws.
  UpdateCheckResult check(std::string_view current_version) const;

  const std::string& expected_product_code() const { return expected_product_code_; }
  const std::set<std::string>& trusted_download_hosts() const { return trusted_download_hosts_; }

 private:
  std::string validated_download_url(const json::Value& value) const;

  std::shared_ptr<UpdateClient> client_;
  std::string expected_product_code_;
  std::set<std::string> trusted_download_hosts_;
};

// True when the candidate version is newer than the current one. A version is two to four groups
// of decimal digits joined by dots, after trimming and dropping leading "v"/"V"; compared part
// by part with missing parts as zero. Throws errors::ValueError for anything else.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace tessaly::update_service
