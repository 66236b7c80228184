/*
 * Decides whether a newer version exists from a manifest that the client fetches.
 * UpdateService::check verifies the manifest in a fixed order: shape, product code, both versions,
 * then download address, and the first failure throws before any result is built. Versions become
 * four digit strings that compare as numbers of any length, and is_newer_version uses the same
 * helpers. Hosts are normalised alike when the trusted set is built and when an address is looked
 * up in it.
 */
#include "engine/app/update_service.h"

#include <QString>
#include <QUrl>
#include <array>

#include "engine/base/errors.h"
#include "engine/base/text.h"

namespace tessaly::update_service {

namespace {

const std::string INVALID_MANIFEST_MESSAGE = "更新信息格式无效。";
const std::string PRODUCT_MISMATCH_MESSAGE = "更新信息与当前软件不匹配。";
const std::string INVALID_VERSION_MESSAGE = "软件版本格式无效。";
const std::string INVALID_DOWNLOAD_URL_MESSAGE = "更新下载地址无效。";

// A manifest value as text: missing and null give empty text, other values their text form.
std::string manifest_text(const json::Value& manifest, const char* key) {
  // Looking up a key needs an object; check() has refused anything else before this is called.
  auto it = manifest.find(key);
  if (it == manifest.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : json::to_display_text(*it);
}

// Turns " v1.2 " into "1.2". Leading zeros stay here and are dropped only in version_parts.
std::string normalized_version(std::string_view version) { return text::lstrip(text::strip(version), "vV"); }

// The four parts of a normalised version as ASCII digits without leading zeros, so that versions
// of any length compare without overflow.
std::array<std::string, 4> version_parts(std::string_view normalized) {
  const std::vector<std::string> groups = text::split(normalized, ".");
  // "7" has too few groups and "1.2.3.4.5" too many; both throw.
  if (groups.size() < 2 || groups.size() > 4) throw errors::ValueError(INVALID_VERSION_MESSAGE);
  std::array<std::string, 4> parts{"0", "0", "0", "0"};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!text::is_all_decimal(groups[i])) throw errors::ValueError(INVALID_VERSION_MESSAGE);
    std::string digits = text::ascii_digits(groups[i]);
    const std::size_t first = digits.find_first_not_of('0');
    // "007" becomes "7". A group of zeros has no other digit to find and becomes a single "0",
    // never an empty text.
    parts[i] = first == std::string::npos ? "0" : digits.substr(first);
  }
  return parts;
}

int compare_parts(const std::array<std::string, 4>& a, const std::array<std::string, 4>& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    // Without leading zeros the longer number is the larger, so "10" beats "9" although it sorts
    // before it as text. At equal length, text order is numeric order.
    if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
    if (int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

// Lower case and no trailing dot, so "HOST." and "host" are the same entry.
std::string normalized_host(std::string_view host) { return text::rstrip(text::lower(text::strip(host)), "."); }

}  // namespace

UpdateService::UpdateService(std::shared_ptr<UpdateClient> client, std::string_view expected_product_code,
                             const std::vector<std::string>& trusted_download_hosts)
    : client_(std::move(client)), expected_product_code_(text::strip(expected_product_code)) {
  // Blank entries are dropped. If none remain, every manifest with a non-empty download address is
  // refused.
  for (const auto& host : trusted_download_hosts) {
    std::string normalized = normalized_host(host);
    if (!normalized.empty()) trusted_download_hosts_.insert(std::move(normalized));
  }
}

std::string UpdateService::validated_download_url(const json::Value& manifest) const {
  std::string url = text::strip(manifest_text(manifest, "download_url"));
  // A missing or blank address is allowed and reaches the result as empty text, so callers must
  // expect an available update without an address.
  if (url.empty()) return url;
  // The address is parsed strictly, as whoever opens it later must parse it, so that both read
  // the same host.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  // Only https passes, in any letter case, and an address that carries a user name or password is
  // refused.
  if (!parsed.isValid() || parsed.scheme().toLower() != QStringLiteral("https") || !parsed.userName().isEmpty() ||
      !parsed.password().isEmpty()) {
    throw errors::ValueError(INVALID_DOWNLOAD_URL_MESSAGE);
  }
  // FullyEncoded gives an international host in its ASCII form, so a trusted entry for such a host
  // matches only when written that way.
  const std::string host = normalized_host(parsed.host(QUrl::FullyEncoded).toStdString());
  // The whole host must match an entry; a subdomain of a trusted host does not count.
  if (host.empty() || trusted_download_hosts_.count(host) == 0) throw errors::ValueError(INVALID_DOWNLOAD_URL_MESSAGE);
  return url;
}

UpdateCheckResult UpdateService::check(std::string_view current_version) const {
  const json::Value manifest = client_->check_for_updates();
  if (!manifest.is_object()) throw errors::ValueError(INVALID_MANIFEST_MESSAGE);

  const std::string product_code = text::strip(manifest_text(manifest, "product_code"));
  // The test for an empty expected code matters: without it, a manifest that lacks the code would
  // match a service set up without one.
  if (expected_product_code_.empty() || product_code != expected_product_code_) {
    throw errors::ValueError(PRODUCT_MISMATCH_MESSAGE);
  }

  const std::string latest = normalized_version(manifest_text(manifest, "latest_version"));
  const auto latest_parts = version_parts(latest);
  const std::string current = normalized_version(current_version);
  // The caller's own version is held to the same format, so a malformed one throws even when the
  // manifest is sound.
  const auto current_parts = version_parts(current);

  // Checked even when no update is due, so a bad address fails the whole check.
  std::string download_url = validated_download_url(manifest);
  // Equal versions give false. The result carries the trimmed version texts, not the split parts.
  return UpdateCheckResult(current, latest, compare_parts(latest_parts, current_parts) > 0,
                           text::strip(manifest_text(manifest, "release_notes")), std::move(download_url));
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  // "1.10" against "1.9" gives true, and "1.2" against "1.2.0" gives false.
  return compare_parts(version_parts(normalized_version(candidate)), version_parts(normalized_version(current))) > 0;
}

}  // namespace tessaly::update_service
