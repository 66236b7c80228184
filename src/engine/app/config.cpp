/*
 * Turns a JSON configuration file into a checked ClientConfig. ClientConfig::from_json reads the
 * file, settles the environment name, takes the service URL from that file or from a definitions
 * file beside it, and passes both through validate_environment_service_url before it constructs
 * the object. The small readers in the unnamed namespace handle one setting apiece and report a
 * bad value by throwing, so a failed load gives an exception and no half-filled object. The public
 * constructor runs none of these checks and stores its arguments as given.
 */
#include "engine/app/config.h"

#include <arpa/inet.h>

#include <QString>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/base/errors.h"
#include "engine/base/text.h"

namespace tessaly::service_client {

namespace {

constexpr std::string_view HTTP_RULE_MESSAGE = "Production requires HTTPS; development HTTP must use a loopback address.";

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The dot in the suffix matters: "app.localhost" matches and "mylocalhost" does not. The
// comparison is case-sensitive, so the caller passes a lower-cased host.
bool is_localhost_name(std::string_view host) { return host == "localhost" || ends_with(host, ".localhost"); }

// An IP address literal as the URL parser gives it (IPv6 without brackets, maybe with a zone).
struct IpLiteral {
  bool valid = false;
  bool v6 = false;
  // Network byte order. An IPv4 address uses the first four bytes, an IPv6 address all sixteen.
  unsigned char bytes[16] = {};
};

IpLiteral parse_ip_literal(std::string_view host) {
  IpLiteral ip;
  // inet_pton takes no zone, so "fe80::1%eth0" is cut to "fe80::1". Without a '%', find gives npos
  // and substr keeps the whole host.
  std::string text(host.substr(0, host.find('%')));
  if (inet_pton(AF_INET, text.c_str(), ip.bytes) == 1) {
    ip.valid = true;
  } else if (inet_pton(AF_INET6, text.c_str(), ip.bytes) == 1) {
    ip.valid = true;
    ip.v6 = true;
  }
  return ip;
}

bool is_loopback_ip(const IpLiteral& ip) {
  if (!ip.valid) return false;
  if (!ip.v6) return ip.bytes[0] == 127;
  static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char mapped_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(ip.bytes, loopback, 16) == 0) return true;
  // An IPv4-mapped address reaches the IPv4 address it carries.
  return std::memcmp(ip.bytes, mapped_prefix, 12) == 0 && ip.bytes[12] == 127;
}

// Exact match against the lower-case list; the caller trims and lower-cases the name first.
bool is_environment_name(std::string_view name) {
  return std::find(ENVIRONMENT_NAMES.begin(), ENVIRONMENT_NAMES.end(), name) != ENVIRONMENT_NAMES.end();
}

// A text setting: a missing or empty value gives an empty text; another value must be text.
std::string text_setting(const json::Value& object, const char* key) {
  auto it = object.find(key);
  // This test stands before the type test, so a value that counts as empty reads as unset whatever
  // its type, instead of raising TypeError.
  if (it == object.end() || !json::truthy(*it)) return {};
  if (!it->is_string()) throw errors::TypeError(std::string(key) + " must be text.");
  return it->get<std::string>();
}

int timeout_setting(const json::Value& object) {
  auto it = object.find("timeout_seconds");
  // The default is for an absent key only; a key holding null reaches the TypeError below.
  if (it == object.end()) return DEFAULT_TIMEOUT_SECONDS;
  const json::Value& value = *it;
  // Kept as a double until the range check, so a number too large for int is refused before the
  // narrowing cast.
  double seconds = 0;
  if (value.is_number()) {
    // 8.9 becomes 8, while 0.5 becomes 0 and is then refused by the range check.
    seconds = std::trunc(value.get<double>());  // a number is cut to its whole part
  } else if (value.is_string()) {
    auto parsed = text::parse_int(value.get<std::string>());
    if (!parsed) throw errors::ValueError("timeout_seconds must be a whole number of seconds.");
    seconds = static_cast<double>(*parsed);
  } else {
    throw errors::TypeError("timeout_seconds must be a number.");
  }
  // Zero or a negative value would leave a request without any time limit.
  if (seconds < 1 || seconds > MAX_TIMEOUT_SECONDS) {
    throw errors::ValueError("timeout_seconds must be between 1 and " + std::to_string(MAX_TIMEOUT_SECONDS) + ".");
  }
  return static_cast<int>(seconds);
}

std::string product_code_setting(const json::Value& object) {
  auto it = object.find("product_code");
  if (it == object.end()) return std::string(DEFAULT_PRODUCT_CODE);
  // Unlike the text settings, a value of another type is converted to text rather than refused,
  // and an empty text stays empty instead of taking the default.
  return it->is_string() ? it->get<std::string>() : json::to_display_text(*it);
}

std::filesystem::path environments_file_path(const std::filesystem::path& config_path, const json::Value& object) {
  std::string name = text_setting(object, "environments_file");
  if (name.empty()) name = DEFAULT_ENVIRONMENTS_FILE_NAME;
  // Only a file beside the configuration file is read.
  if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
    // Both separators are refused on every platform, so "sub/env.json" and "sub\env.json" fail
    // alike.
    throw errors::ValueError("environments_file must be a file name in the configuration folder: " + name);
  }
  return config_path.parent_path() / name;
}

}  // namespace

ClientConfig::ClientConfig(std::string service_url, std::string product_code, int timeout_seconds,
                           std::string environment, std::string edition_label)
    : service_url_(std::move(service_url)),
      product_code_(std::move(product_code)),
      timeout_seconds_(timeout_seconds),
      environment_(std::move(environment)),
      edition_label_(std::move(edition_label)) {}

json::Value read_json_file(const std::filesystem::path& path) {
  // The unique_ptr closes the file on each way out, including the throws below, and skips fclose
  // when fopen returned null.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw errors::OSError("Cannot read " + path.string() + ": " + std::strerror(errno));
  std::string data;
  char buffer[8192];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) data.append(buffer, n);
  // fread returns 0 at the end of the file and on an error alike; without this check a partly read
  // file would go on to the parser.
  if (std::ferror(file.get())) throw errors::OSError("Cannot read " + path.string() + ": " + std::strerror(errno));
  return json::loads(data);
}

ClientConfig ClientConfig::from_json(const std::filesystem::path& path, const std::optional<std::string>& environment) {
  json::Value data = read_json_file(path);
  if (!data.is_object()) throw errors::ValueError("Config file must contain a JSON object.");

  // An empty argument counts as none, so the configured name still applies.
  std::string environment_name =
      environment && !environment->empty() ? *environment : text_setting(data, "environment");
  // The default is filled in before trimming, so a name made only of blanks is not replaced by it
  // and ends in an error.
  if (environment_name.empty()) environment_name = DEFAULT_ENVIRONMENT;
  environment_name = text::lower(text::strip(environment_name));

  std::string service_url = text::strip(text_setting(data, "service_url"));
  // Stays empty when the configuration file names its own service URL, since the label is read
  // only from the definitions file.
  std::string edition_label;
  if (service_url.empty()) {
    json::Value definitions = read_json_file(environments_file_path(path, data));
    if (!definitions.is_object()) throw errors::ValueError("Environment file must contain a JSON object.");
    // The name is already lower-cased here, so an entry is found only if its key in the
    // definitions file is lower case.
    auto entry = definitions.find(environment_name);
    if (entry == definitions.end() || !entry->is_object()) {
      throw errors::ValueError("Unknown environment in the environment file: " + environment_name);
    }
    // An entry without a URL gives an empty text, which the validation below refuses.
    service_url = text::strip(text_setting(*entry, "service_url"));
    edition_label = text::strip(text_setting(*entry, "edition_label"));
  }

  std::string validated = validate_environment_service_url(environment_name, service_url);
  return ClientConfig(std::move(validated), product_code_setting(data), timeout_setting(data),
                      std::move(environment_name), std::move(edition_label));
}

std::string validate_environment_service_url(std::string_view environment, std::string_view service_url) {
  const std::string name = text::lower(text::strip(environment));
  if (!is_environment_name(name)) {
    throw errors::ValueError("Unknown environment \"" + name + "\"; expected production, development or internal_test.");
  }
  const std::string url = text::rstrip(text::strip(service_url), "/");
  if (url.empty()) throw errors::ValueError("The service URL of environment \"" + name + "\" is empty.");

  // The same parser checks the address that later sends the requests, so both read one host.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid()) throw errors::ValueError("The service URL is not a valid URL: " + url);
  const std::string scheme = parsed.scheme().toLower().toStdString();
  // The fully encoded form is ASCII, with international names in Punycode, so the localhost and IP
  // tests work on plain bytes.
  const std::string host = parsed.host(QUrl::FullyEncoded).toLower().toStdString();
  if (scheme.empty() || host.empty()) throw errors::ValueError("The service URL needs a scheme and a host name: " + url);
  if (scheme != "http" && scheme != "https") throw errors::ValueError("The service URL must use http or https: " + url);

  const IpLiteral ip = parse_ip_literal(host);
  if (scheme == "http") {
    const bool loopback = is_localhost_name(host) || is_loopback_ip(ip);
    if (name == "production" || (name == "development" && !loopback)) throw errors::ValueError(std::string(HTTP_RULE_MESSAGE));
  }
  if (name == "production" && (is_localhost_name(host) || ip.valid)) {
    throw errors::ValueError("Production needs a domain name, not localhost or an IP address: " + url);
  }
  // The trimmed input is returned, not the parser's rendering, so the spelling of host and path
  // stays as configured.
  return url;
}

}  // namespace tessaly::service_client
