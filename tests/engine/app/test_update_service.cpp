/*
 * Checks how an update manifest is judged against the running version, without a network. A
 * FixedClient hands a prepared manifest to UpdateService, whose check either returns a result or
 * throws a ValueError with one of four fixed messages. The order of the checks is part of what is
 * tested: the manifest's shape, then the product code, then the versions, then the download
 * address. The version comparison is also tested alone through is_newer_version.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/base/errors.h"
#include "engine/app/update_service.h"

namespace tessaly {
namespace {

using update_service::is_newer_version;
using update_service::UpdateService;

// Stands in for the server: it answers with the same manifest each time and counts the requests.
// The tests hold it by shared_ptr next to the service, so the count can still be read after the
// check.
class FixedClient : public update_service::UpdateClient {
 public:
  explicit FixedClient(json::Value manifest) : manifest_(std::move(manifest)) {}
  json::Value check_for_updates() override {
    ++calls;
    return manifest_;
  }
  int calls = 0;

 private:
  json::Value manifest_;
};

// These four are compared with the whole message, so a change of wording in the service has to be
// repeated here.
const std::string INVALID_MANIFEST = "更新信息格式无效。";
const std::string MISMATCH = "更新信息与当前软件不匹配。";
const std::string BAD_VERSION = "软件版本格式无效。";
const std::string BAD_URL = "更新下载地址无效。";

// Rows with two faults fix the order of the checks. Product "other" with version "1" must report
// the mismatch, and version "x" with an http address must report the version. Success rows show
// what is tidied: "v1.2" is returned as "1.2", and notes and address lose their outer spaces,
// while the address keeps its capitals and the final dot of its host.
TEST(UpdateService, ChecksTheManifestInOrder) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* current = "1.1.0";
    // Expected result, or the error message.
    const char* latest = "";
    bool available = false;
    const char* notes = "";
    const char* url = "";
    // A text here turns the row into a failure row, and the result fields before it are then not
    // compared.
    std::string error = "";
  } cases[] = {
      {"newer with prefix", R"({"product_code": "tessaly", "latest_version": "v1.2"})", "1.1.0", "1.2", true},
      {"same version padded", R"({"product_code": " tessaly ", "latest_version": "1.1"})", "V1.1.0.0", "1.1"},
      {"older", R"({"product_code": "tessaly", "latest_version": "1.0.9"})", "1.1.0", "1.0.9"},
      {"parts compare as numbers", R"({"product_code": "tessaly", "latest_version": "1.10"})", "1.9", "1.10", true},
      {"notes and address", R"({"product_code": "tessaly", "latest_version": "2.0", "release_notes": "  修复问题\n",
          "download_url": " https://DL.Example.com./tessaly-2.0.exe "})",
       "1.1.0", "2.0", true, "修复问题", "https://DL.Example.com./tessaly-2.0.exe"},
      {"address on the second host with a port", R"({"product_code": "tessaly", "latest_version": "2.0",
          "download_url": "https://mirror.example.com:8443/a"})",
       "1.1.0", "2.0", true, "", "https://mirror.example.com:8443/a"},
      {"empty address", R"({"product_code": "tessaly", "latest_version": "2.0", "download_url": "   "})", "1.1.0",
       "2.0", true},
      {"null notes and address", R"({"product_code": "tessaly", "latest_version": "2.0", "download_url": null,
          "release_notes": null})", "1.1.0", "2.0", true},
      {"not an object", R"(["tessaly", "2.0"])", "1.1.0", "", false, "", "", INVALID_MANIFEST},
      {"other product with a bad version too", R"({"product_code": "other", "latest_version": "1"})", "1.1.0", "",
       false, "", "", MISMATCH},
      {"no product code", R"({"latest_version": "2.0"})", "1.1.0", "", false, "", "", MISMATCH},
      {"five parts", R"({"product_code": "tessaly", "latest_version": "1.2.0.0.1"})", "1.1.0", "", false, "", "",
       BAD_VERSION},
      {"one part", R"({"product_code": "tessaly", "latest_version": "1"})", "1.1.0", "", false, "", "", BAD_VERSION},
      {"no version", R"({"product_code": "tessaly"})", "1.1.0", "", false, "", "", BAD_VERSION},
      {"letters in a part", R"({"product_code": "tessaly", "latest_version": "1.2b"})", "1.1.0", "", false, "", "",
       BAD_VERSION},
      {"bad current version", R"({"product_code": "tessaly", "latest_version": "1.2"})", "dev", "", false, "", "",
       BAD_VERSION},
      {"bad version before bad address", R"({"product_code": "tessaly", "latest_version": "x",
          "download_url": "http://dl.example.com/a"})", "1.1.0", "", false, "", "", BAD_VERSION},
      {"plain HTTP on a trusted host", R"({"product_code": "tessaly", "latest_version": "2.0",
          "download_url": "http://dl.example.com/a"})", "1.1.0", "", false, "", "", BAD_URL},
      {"user name", R"({"product_code": "tessaly", "latest_version": "2.0",
          "download_url": "https://user@dl.example.com/a"})", "1.1.0", "", false, "", "", BAD_URL},
      {"password only", R"({"product_code": "tessaly", "latest_version": "2.0",
          "download_url": "https://:secret@dl.example.com/a"})", "1.1.0", "", false, "", "", BAD_URL},
      {"other host", R"({"product_code": "tessaly", "latest_version": "2.0",
          "download_url": "https://dl.example.com.evil.example/a"})", "1.1.0", "", false, "", "", BAD_URL},
      {"address the parser cannot read", R"({"product_code": "tessaly", "latest_version": "2.0",
          "download_url": "https://evil.example\\@dl.example.com/a"})", "1.1.0", "", false, "", "", BAD_URL},
      {"no host", R"({"product_code": "tessaly", "latest_version": "2.0", "download_url": "https:///a"})", "1.1.0",
       "", false, "", "", BAD_URL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The manifests are raw strings, so escapes are resolved by the JSON parser: the double
    // backslash in the unreadable address reaches the service as a single one, and \n in the notes
    // becomes a line break that is trimmed.
    auto client = std::make_shared<FixedClient>(json::loads(c.manifest));
    // The second host is written with spaces, capitals and a final dot, yet it must match
    // mirror.example.com. The blank entry and the lone dot name no host, and the "no host" row
    // must still be refused with them in the list.
    UpdateService service(client, "tessaly", {"dl.example.com", " Mirror.Example.COM. ", "  ", "."});
    if (c.error.empty()) {
      auto result = service.check(c.current);
      EXPECT_EQ(result.latest_version(), c.latest);
      EXPECT_EQ(result.update_available(), c.available);
      EXPECT_EQ(result.release_notes(), c.notes);
      EXPECT_EQ(result.download_url(), c.url);
    } else {
      try {
        service.check(c.current);
        // Records the failure without leaving the test, so the remaining rows still run.
        ADD_FAILURE() << "no error";
      } catch (const errors::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
    // The client is new for each row, so this means exactly one request per check, including rows
    // that end in an error such as the current version "dev".
    EXPECT_EQ(client->calls, 1);
  }
}

TEST(UpdateService, NormalisesItsSettingsAndPassesClientFailuresOn) {
  auto client = std::make_shared<FixedClient>(json::loads(R"({"product_code": "", "latest_version": "2.0"})"));
  // An empty expected code matches nothing, not even an empty manifest code.
  UpdateService empty_code(client, "  ", {});
  try {
    empty_code.check("1.0");
    ADD_FAILURE() << "no error";
  } catch (const errors::ValueError& e) {
    EXPECT_EQ(std::string(e.what()), MISMATCH);
  }
  // Hosts are trimmed, lower-cased and stripped of all final dots, so " A.Example.com.. " becomes
  // "a.example.com", and the empty entry disappears. The result is a set, so the order of the
  // setting is lost.
  EXPECT_EQ(UpdateService(client, " tessaly ", {" A.Example.com.. ", "", "b.example.com"}).trusted_download_hosts(),
            (std::set<std::string>{"a.example.com", "b.example.com"}));

  class FailingClient : public update_service::UpdateClient {
    // The override is private in this local class, but the service calls it through the
    // UpdateClient interface, where access is decided by the base class.
    json::Value check_for_updates() override { throw std::runtime_error("无法连接服务：refused"); }
  };
  UpdateService failing(std::make_shared<FailingClient>(), "tessaly", {});
  // The client's own exception must come out of check, not be replaced by one of the manifest
  // messages.
  EXPECT_THROW(failing.check("1.0"), std::runtime_error);
}

// The outer spaces and both prefix letters of " vV1.1.0 " are removed, but the version is not
// padded to four parts: the result says "1.1.0".
TEST(UpdateService, CurrentVersionIsReturnedWithoutItsPrefix) {
  auto client = std::make_shared<FixedClient>(json::loads(R"({"product_code": "tessaly", "latest_version": "1.1.0"})"));
  auto result = UpdateService(client, "tessaly", {}).check(" vV1.1.0 ");
  EXPECT_EQ(result.current_version(), "1.1.0");
  EXPECT_FALSE(result.update_available());
}

TEST(Versions, CompareFourPartsFromTheLeft) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"1.2", "1.1.0", true},       {"1.2", "1.2.0.0", false},   {"1.2.0.0", "1.2", false},
      {"1.10", "1.9", true},        {"1.9", "1.10", false},      {"1.2.0.1", "1.2", true},
      {"v2.0", "V1.99.99.99", true}, {"01.02", "1.2", false},    {"１.２", "1.1", true},
      {"100000000000000000000.0", "99999999999999999999.9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer);
  }
  // Too few or too many parts, empty parts, signs, inner spaces and other separators are all
  // refused. "v 1.2" shows that no space may follow the prefix.
  for (const char* bad : {"1", "1.2.3.4.5", "", "v", "1..2", "1.2.", ".1.2", "1.-2", "1.2 beta", "v 1.2", "1,2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(is_newer_version(bad, "1.0"), errors::ValueError);
    // Each bad text is tried on both sides, since either argument may be the malformed one.
    EXPECT_THROW(is_newer_version("1.0", bad), errors::ValueError);
  }
}

}  // namespace
}  // namespace tessaly
