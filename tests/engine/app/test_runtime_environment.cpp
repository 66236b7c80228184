/*
 * Checks how the program finds its configuration at run time and what it derives from it: the
 * environment, the per-user folders, the edition label and the update hosts. A recurring question
 * is whether the program runs installed or from a build tree, because the environment variable
 * counts only in the second case and the per-user namespace only in the first. Two pieces of state
 * are shared by the whole process, the environment variables and the path provider of user_paths,
 * so the tests that change them put them back. The last test loads the configuration in the source
 * tree instead of a temporary one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/app/product_info.h"
#include "engine/app/runtime_environment.h"
#include "engine/app/config.h"
#include "engine/app/user_paths.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace re = runtime_environment;

const std::string DEFINITIONS = R"({
  "production": {"service_url": "https://service.example.com", "edition_label": "正式版"},
  "development": {"service_url": "http://127.0.0.1:8010", "edition_label": ""}
})";

// Sets an environment variable for one scope and restores the previous state.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value has to be read before the change below, and it is copied into a string because
    // setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value means the variable is removed for the scope, which is not the same as setting
    // it to an empty text.
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive this
  // object.
  const char* name_;
  // Holds no value when the variable was not set before, which tells the destructor to unset it
  // instead of leaving it empty.
  std::optional<std::string> old_;
};

// The file says development throughout, so production can only come from the variable.
// "Production" wins with frozen false and is ignored with frozen true; an empty or unset variable
// leaves the file's choice.
TEST(RuntimeEnvironment, AppEnvVariableCountsOnlyForAnUnpackagedRun) {
  testing::TempDir dir;
  testing::write_file(dir / "runtime_config.json", R"({"environment": "development"})");
  testing::write_file(dir / "environments.json", DEFINITIONS);
  struct Case {
    const char* variable;
    bool frozen;
    const char* environment;
    const char* edition_label;
  } cases[] = {
      {"Production", false, "production", "正式版"},
      {"Production", true, "development", ""},
      {"", false, "development", ""},
      {nullptr, false, "development", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + (c.frozen ? " installed" : " unpackaged"));
    // Declared inside the loop so that the variable is restored before the next row sets its own.
    ScopedEnv env(re::APP_ENV_VARIABLE, c.variable);
    auto loaded = re::load_runtime_environment(dir / "runtime_config.json", c.frozen);
    EXPECT_EQ(loaded.environment(), c.environment);
    EXPECT_EQ(loaded.edition_label(), c.edition_label);
    EXPECT_EQ(loaded.client_config().environment(), c.environment);
  }
}

TEST(RuntimeEnvironment, ConfigLivesInTheConfigFolderAndABuildTreeRunsUnpackaged) {
  testing::TempDir dir;
  EXPECT_EQ(re::default_runtime_config_path(dir.path()), dir.path() / "config" / "runtime_config.json");
  EXPECT_TRUE(re::runs_as_installed_package(dir.path()));
  // The presence of CMakeCache.txt marks a build tree, so the same folder changes from installed
  // to unpackaged here. The check above has to run before this write.
  testing::write_file(dir / "CMakeCache.txt", "");
  EXPECT_FALSE(re::runs_as_installed_package(dir.path()));
}

// The per-user folders take their namespace from the installed program's configuration only.
TEST(RuntimeEnvironment, PerUserFoldersReadTheNamespaceOfAnInstalledProgram) {
  testing::TempDir program;
  testing::TempDir appdata;
  std::filesystem::create_directories(program / "config");
  testing::write_file(program / "config" / "runtime_config.json", R"({"user_data_namespace": "Team_A"})");
  const auto program_dir = program.path();
  // The lambda holds its own copy of the path and asks again on every call, which lets the second
  // half of the test change the answer by adding a file, without setting a new provider.
  user_paths::set_runtime_config_path_provider([program_dir] { return re::installed_runtime_config_path(program_dir); });
  const user_paths::UserPathOverrides overrides{appdata.path(), appdata.path(), appdata.path(), std::nullopt};

  EXPECT_EQ(user_paths::build_user_data_paths(overrides).rules().parent_path(),
            appdata.path() / "Velmora" / "Team_A");
  // The program folder now counts as a build tree, so the provider returns no path and the
  // configured "Team_A" gives way to the default namespace.
  testing::write_file(program / "CMakeCache.txt", "");
  EXPECT_EQ(re::installed_runtime_config_path(program_dir), std::nullopt);
  EXPECT_EQ(user_paths::build_user_data_paths(overrides).rules().parent_path(),
            appdata.path() / "Velmora" / "Ordwyn");
  // The provider would otherwise stay set for later tests, pointing at a deleted folder. The
  // checks above are EXPECT and not ASSERT, so a failed one still reaches this line.
  user_paths::set_runtime_config_path_provider(nullptr);
}

// A configuration that from_json would reject must not raise an error here, only give an empty
// label. The display text then ends after the version with no trailing space.
TEST(ProductInfo, EditionLabelIsEmptyWhenTheConfigurationIsInvalid) {
  struct Case {
    const char* name;
    const char* config;
    const char* label;
    const char* display;
  } cases[] = {
      {"label from the definitions", R"({"environment": "production"})", "正式版", "V1.1.0 正式版"},
      {"no label", R"({"environment": "development"})", "", "V1.1.0"},
      {"own URL carries no label", R"({"environment": "production", "service_url": "https://own.example.com"})", "",
       "V1.1.0"},
      {"invalid URL", R"({"environment": "production", "service_url": "http://own.example.com"})", "", "V1.1.0"},
      {"wrong type", R"({"environment": 5})", "", "V1.1.0"},
      {"not an object", "[]", "", "V1.1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::write_file(dir / "runtime_config.json", c.config);
    testing::write_file(dir / "environments.json", DEFINITIONS);
    const std::string label = product_info::read_edition_label(dir / "runtime_config.json", true);
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(product_info::display_version(label), c.display);
  }
  testing::TempDir empty;
  EXPECT_EQ(product_info::read_edition_label(empty / "runtime_config.json", true), "");
}

// Entries that are not text are dropped, and a setting that is not a list or a missing file gives
// an empty list. The texts come back untouched, with spaces, capitals and final dot; UpdateService
// tidies them later.
TEST(ProductInfo, TrustedHostsAreTheTextEntriesOfTheSetting) {
  testing::TempDir dir;
  testing::write_file(dir / "a.json", R"({"trusted_update_download_hosts": ["dl.example.com", 5, " Mirror.Example.com. "]})");
  testing::write_file(dir / "b.json", R"({"trusted_update_download_hosts": "dl.example.com"})");
  EXPECT_EQ(product_info::read_trusted_update_download_hosts(dir / "a.json"),
            (std::vector<std::string>{"dl.example.com", " Mirror.Example.com. "}));
  EXPECT_TRUE(product_info::read_trusted_update_download_hosts(dir / "b.json").empty());
  EXPECT_TRUE(product_info::read_trusted_update_download_hosts(dir / "absent.json").empty());
}

// The files the program ships must load in every environment they define.
TEST(ShippedConfiguration, LoadsInEveryEnvironment) {
  const auto config = testing::source_dir() / "config" / "runtime_config.json";
  for (auto name : service_client::ENVIRONMENT_NAMES) {
    SCOPED_TRACE(std::string(name));
    // The name is passed as the override, so one file is tried in each environment whatever it
    // selects itself.
    auto loaded = service_client::ClientConfig::from_json(config, std::string(name));
    EXPECT_EQ(loaded.environment(), name);
    EXPECT_FALSE(loaded.service_url().empty());
  }
  EXPECT_FALSE(product_info::read_trusted_update_download_hosts(config).empty());
  // Loading as installed ignores the environment variable, so the result does not depend on the
  // shell that runs the test.
  EXPECT_NO_THROW(re::load_runtime_environment(config, true));
}

}  // namespace
}  // namespace tessaly
