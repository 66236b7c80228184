/*
 * Checks how an environment name and a service URL are accepted or refused, first through
 * validate_environment_service_url alone and then through ClientConfig::from_json, which reads
 * them from files. Both are driven by tables in which a row holds either the expected result or
 * the expected failure, and the loop after the table picks its branch from that. Failures pass
 * through failure_of, which turns an exception into a type name and a message so that a row can
 * state them as text. The JSON tests write real files into a temporary folder, since from_json
 * takes a path.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/base/errors.h"
#include "engine/app/config.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

using service_client::ClientConfig;
using service_client::validate_environment_service_url;

// Used by both tables, because from_json reports the same text for a configured URL that breaks
// the rule. The URL table keeps only c_str() pointers into it, which stay valid because the string
// is const and lives at namespace scope.
const std::string HTTP_RULE = "Production requires HTTPS; development HTTP must use a loopback address.";

// The type name and message of what `run` throws, or empty texts when it returns.
template <typename F>
std::pair<std::string, std::string> failure_of(F&& run) {
  try {
    // Whatever `run` returns is dropped. Something thrown that is not a std::exception passes
    // through to the test framework.
    run();
  } catch (const std::exception& e) {
    // Both texts are copied into the pair here, since the exception object does not outlive the
    // handler.
    return {errors::type_name_of(e), e.what()};
  }
  // The empty type differs from the type a failure row expects, so a call that should have thrown
  // but returned is caught by the caller's type check.
  return {};
}

TEST(ServiceUrl, EachEnvironmentAcceptsOnlyItsSchemesAndHosts) {
  struct Case {
    const char* environment;
    const char* url;
    const char* expected;  // the returned URL, or nullptr when it must fail
    // Looked at only for rows that must fail. A part of the message is enough, so the wording
    // around it may change without touching the table.
    const char* message_part = "";
  } cases[] = {
      {"development", "http://localhost:8010", "http://localhost:8010"},
      {"development", "http://api.localhost/", "http://api.localhost"},
      {"development", "http://127.0.0.1:8010///", "http://127.0.0.1:8010"},
      {"development", "http://127.200.3.4", "http://127.200.3.4"},
      {"development", "http://[::1]:8010", "http://[::1]:8010"},
      {"development", "  HTTP://LOCALHOST:8010/ ", "HTTP://LOCALHOST:8010"},
      {"development", "https://service.example.com", "https://service.example.com"},
      {"development", "http://10.0.0.8:8010", nullptr, HTTP_RULE.c_str()},
      {"development", "http://service.example.com", nullptr, HTTP_RULE.c_str()},
      {"development", "http://localhost.example.com", nullptr, HTTP_RULE.c_str()},
      // A host the URL parser cannot read never passes for loopback.
      {"development", "http://evil.example\\@127.0.0.1", nullptr, "not a valid URL"},
      {"development", "http://user@127.0.0.1", "http://user@127.0.0.1"},
      {"internal_test", "http://10.1.2.3:8010", "http://10.1.2.3:8010"},
      {"internal_test", "http://test.example.com", "http://test.example.com"},
      {"production", "http://service.example.com", nullptr, HTTP_RULE.c_str()},
      {"production", "http://localhost", nullptr, HTTP_RULE.c_str()},
      {"production", "https://service.example.com/", "https://service.example.com"},
      {" Production ", "https://service.example.com", "https://service.example.com"},
      {"production", "https://203.0.113.7", nullptr, "domain name"},
      {"production", "https://[2001:db8::1]", nullptr, "domain name"},
      // Short and numeric IPv4 forms are addresses too.
      {"production", "https://2130706433", nullptr, "domain name"},
      {"production", "https://localhost", nullptr, "domain name"},
      {"production", "https://app.localhost", nullptr, "domain name"},
      {"staging", "https://service.example.com", nullptr, "staging"},
      {"", "https://service.example.com", nullptr, "Unknown environment"},
      {"production", "", nullptr, "empty"},
      {"production", " / ", nullptr, "empty"},
      {"development", "localhost:8010", nullptr, "scheme and a host"},
      {"development", "http://", nullptr, "scheme and a host"},
      {"production", "https:///api", nullptr, "scheme and a host"},
      {"development", "ftp://localhost", nullptr, "http or https"},
  };
  for (const auto& c : cases) {
    // All rows share the checks below, so a failure could not be tied to its row without this
    // trace.
    SCOPED_TRACE(std::string(c.environment) + " " + c.url);
    if (c.expected) {
      EXPECT_EQ(validate_environment_service_url(c.environment, c.url), c.expected);
    } else {
      auto [type, message] = failure_of([&] { validate_environment_service_url(c.environment, c.url); });
      EXPECT_EQ(type, "ValueError");
      EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    }
  }
}

TEST(ClientConfigFromJson, ReadsTheConfigurationAndTheEnvironmentDefinitions) {
  // One text serves many rows, so its entries differ on purpose: production has a trailing slash
  // and a padded label to trim, internal_test has no label, and "broken" is not an object. That
  // last entry is an error only for the row that selects it; the others load from the same text.
  const std::string definitions = R"({
    "production": {"service_url": "https://service.example.com/", "edition_label": " 正式版 "},
    "development": {"service_url": "http://127.0.0.1:8010", "edition_label": "开发版"},
    "internal_test": {"service_url": "http://test.example.com"},
    "broken": "not an object"
  })";
  struct Case {
    const char* name;
    std::string config;
    // Without a value, no environments.json is written for the row.
    std::optional<std::string> definitions;
    // No value and an empty text are different inputs that must have the same outcome: the
    // configured name stands.
    std::optional<std::string> override_environment;
    // Expected record, or the error's type and a part of its message.
    std::string url, label, environment, product_code;
    // Success rows whose JSON sets no timeout expect 8, while 12.9 is cut to 12 and the text " 15
    // " becomes 15. The 0 in failure rows is not compared.
    int timeout = 0;
    std::string error_type = "", error_part = "";
  } cases[] = {
      {"definitions give URL and label", R"({"environment": "production"})", definitions, {},
       "https://service.example.com", "正式版", "production", "tessaly", 8},
      {"environment defaults to development", R"({})", definitions, {},
       "http://127.0.0.1:8010", "开发版", "development", "tessaly", 8},
      {"name trimmed and lower-cased", R"({"environment": "  Internal_Test "})", definitions, {},
       "http://test.example.com", "", "internal_test", "tessaly", 8},
      {"override beats the configured name", R"({"environment": "development"})", definitions, "PRODUCTION",
       "https://service.example.com", "正式版", "production", "tessaly", 8},
      {"empty override is no override", R"({"environment": "development"})", definitions, "",
       "http://127.0.0.1:8010", "开发版", "development", "tessaly", 8},
      // A URL in the configuration never reads the definitions (here they are not even JSON).
      {"own URL skips definitions", R"({"environment": "production", "service_url": " https://own.example.com/ "})",
       "not json", {}, "https://own.example.com", "", "production", "tessaly", 8},
      {"own URL still validated", R"({"environment": "production", "service_url": "http://own.example.com"})",
       {}, {}, "", "", "", "", 0, "ValueError", HTTP_RULE},
      {"other definitions file", R"({"environments_file": "other.json"})", {}, {},
       "http://localhost:9000", "其他", "development", "tessaly", 8},
      {"definitions file outside the folder",
       R"({"environments_file": "../environments.json"})", definitions, {}, "", "", "", "", 0, "ValueError",
       "file name"},
      {"product code read as text", R"({"product_code": 7})", definitions, {},
       "http://127.0.0.1:8010", "开发版", "development", "7", 8},
      {"timeout number cut", R"({"timeout_seconds": 12.9})", definitions, {},
       "http://127.0.0.1:8010", "开发版", "development", "tessaly", 12},
      {"timeout text", R"({"timeout_seconds": " 15 "})", definitions, {},
       "http://127.0.0.1:8010", "开发版", "development", "tessaly", 15},
      {"timeout text with a fraction", R"({"timeout_seconds": "1.5"})", definitions, {}, "", "", "", "", 0,
       "ValueError", "timeout_seconds"},
      {"timeout zero would mean no limit", R"({"timeout_seconds": 0})", definitions, {}, "", "", "", "", 0,
       "ValueError", "timeout_seconds"},
      {"timeout list", R"({"timeout_seconds": [8]})", definitions, {}, "", "", "", "", 0, "TypeError",
       "timeout_seconds"},
      {"top level list", R"([1, 2])", definitions, {}, "", "", "", "", 0, "ValueError",
       "Config file must contain a JSON object."},
      {"definitions top level list", R"({})", "[]", {}, "", "", "", "", 0, "ValueError",
       "Environment file must contain a JSON object."},
      {"environment missing from definitions", R"({"environment": "internal_test"})",
       R"({"production": {"service_url": "https://a.example.com"}})", {}, "", "", "", "", 0, "ValueError",
       "internal_test"},
      {"entry not an object", R"({"environment": "broken"})", definitions, {}, "", "", "", "", 0, "ValueError",
       "broken"},
      {"unknown environment with its own URL", R"({"environment": "staging", "service_url": "https://a.example.com"})",
       {}, {}, "", "", "", "", 0, "ValueError", "staging"},
      {"environment not text", R"({"environment": ["production"]})", definitions, {}, "", "", "", "", 0,
       "TypeError", "environment"},
      {"configuration not JSON", "{oops", definitions, {}, "", "", "", "", 0, "ValueError", ""},
      {"definitions missing", R"({})", {}, {}, "", "", "", "", 0, "OSError", "environments.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row keeps a row without definitions from finding the environments.json
    // of an earlier one.
    testing::TempDir dir;
    testing::write_file(dir / "runtime.json", c.config);
    if (c.definitions) testing::write_file(dir / "environments.json", *c.definitions);
    // Written for every row, but meant for the one whose environments_file names it. That row has
    // no environments.json, so its port 9000 and its label can only come from here.
    testing::write_file(dir / "other.json", R"({"development": {"service_url": "http://localhost:9000/", "edition_label": "其他"}})");
    if (c.error_type.empty()) {
      ClientConfig config = ClientConfig::from_json(dir / "runtime.json", c.override_environment);
      EXPECT_EQ(config.service_url(), c.url);
      EXPECT_EQ(config.edition_label(), c.label);
      EXPECT_EQ(config.environment(), c.environment);
      EXPECT_EQ(config.product_code(), c.product_code);
      EXPECT_EQ(config.timeout_seconds(), c.timeout);
    } else {
      // The table separates two kinds of bad value: a list given as timeout or environment is a
      // TypeError, while a timeout of 0 or "1.5" is a ValueError.
      auto [type, message] = failure_of([&] { ClientConfig::from_json(dir / "runtime.json", c.override_environment); });
      EXPECT_EQ(type, c.error_type) << message;
      EXPECT_NE(message.find(c.error_part), std::string::npos) << message;
    }
  }
}

// Here the configuration itself is absent, whereas the "definitions missing" row above lacks the
// second file. Both must surface as OSError, not as the ValueError used for bad content, and the
// message must name the file.
TEST(ClientConfigFromJson, MissingConfigurationIsAnOperatingSystemError) {
  testing::TempDir dir;
  auto [type, message] = failure_of([&] { ClientConfig::from_json(dir / "absent.json"); });
  EXPECT_EQ(type, "OSError");
  EXPECT_NE(message.find("absent.json"), std::string::npos) << message;
}

}  // namespace
}  // namespace tessaly
