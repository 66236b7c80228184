/*
 * Tests how the per-user data folders are worked out and then created on disk. Tables of arguments
 * and variables settle the three base folders, a second table settles the namespace given as an
 * argument, and a third the namespace read from a JSON configuration file. Each test builds a
 * FolderEnvironment before it asks for paths, because the variables and the provider of the
 * configuration path belong to the whole process and would otherwise carry over between tests.
 * Whole layouts are compared through expect_roots, which derives the seven folders from three
 * roots.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

#include "engine/app/user_paths.h"
#include "support/docx_builder.h"

namespace tessaly {

namespace fs = std::filesystem;
using namespace user_paths;

namespace {

// FolderEnvironment saves and controls exactly these names. A further variable read by the path
// code has to be added here too, or its value on the developer's machine would leak into the
// results.
const char* const PATH_VARIABLES[] = {"HOME",         "APPDATA",          "LOCALAPPDATA",
                                      "VLM_DOCUMENTS_DIR", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"};

using Env = std::map<std::string, std::optional<std::string>>;

// Sets the folder variables for one test (nullopt unsets) and restores them afterwards, together
// with the runtime-configuration provider.
class FolderEnvironment {
 public:
  // Walks the fixed list, not the given map: a variable missing from the map is unset just like
  // one mapped to nullopt, and a name in the map that is not in PATH_VARIABLES is passed over
  // silently.
  explicit FolderEnvironment(const Env& values) {
    for (const char* name : PATH_VARIABLES) {
      // The pointer from getenv may stop being valid once the variable is changed, so the value is
      // copied before apply runs. A null pointer is kept as nullopt, which tells an unset variable
      // from an empty one.
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      auto it = values.find(name);
      apply(name, it == values.end() ? std::nullopt : it->second);
    }
  }
  // Runs also when a test leaves early through an ASSERT or an exception. Variables that were
  // unset before are unset again; the provider is set to null whatever it was.
  ~FolderEnvironment() {
    for (const auto& [name, value] : saved_) apply(name.c_str(), value);
    set_runtime_config_path_provider(nullptr);
  }

 private:
  static void apply(const char* name, const std::optional<std::string>& value) {
    // An empty string is stored as a variable that is set but empty, which the case "empty
    // variables count as unset" depends on. The last argument of setenv lets it replace an
    // existing value.
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// The three base folders with the product and namespace parts already in them, such as
// /roam/Velmora/Ordwyn.
struct Roots {
  fs::path roaming;
  fs::path local;
  fs::path documents;
};

// Roaming holds rules, history and settings; local holds logs and temp; documents holds exports
// and backups. Note that check_records lives in a folder called history. EXPECT is used so that
// one wrong folder does not hide the others.
void expect_roots(const UserDataPaths& paths, const Roots& roots) {
  EXPECT_EQ(paths.rules(), roots.roaming / "rules");
  EXPECT_EQ(paths.check_records(), roots.roaming / "history");
  EXPECT_EQ(paths.logs(), roots.local / "logs");
  EXPECT_EQ(paths.exports(), roots.documents / "exports");
  EXPECT_EQ(paths.backups(), roots.documents / "backups");
  EXPECT_EQ(paths.temp(), roots.local / "temp");
  EXPECT_EQ(paths.settings(), roots.roaming / "settings");
}

}  // namespace

// Local has a fallback of its own: without an argument or LOCALAPPDATA it follows the roaming
// folder already chosen, before XDG is asked. With APPDATA=/roam and XDG_DATA_HOME=/xdg/data, the
// logs therefore belong in /roam/Velmora/Ordwyn/logs.
TEST(UserPaths, BaseFoldersComeFromArgumentsThenEnvironmentThenHome) {
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> env;
    UserPathOverrides overrides;
    Roots expected;
  } cases[] = {
      {"nothing set: XDG defaults under home", {{"HOME", "/h"}}, {},
       {"/h/.local/share/Velmora/Ordwyn", "/h/.local/share/Velmora/Ordwyn", "/h/Documents/VelmoraTessaly"}},
      {"XDG variables", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/xdg/data"}, {"XDG_DOCUMENTS_DIR", "/xdg/docs"}}, {},
       {"/xdg/data/Velmora/Ordwyn", "/xdg/data/Velmora/Ordwyn", "/xdg/docs/VelmoraTessaly"}},
      {"relative XDG variables are ignored",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel/data"}, {"XDG_DOCUMENTS_DIR", "rel/docs"}}, {},
       {"/h/.local/share/Velmora/Ordwyn", "/h/.local/share/Velmora/Ordwyn", "/h/Documents/VelmoraTessaly"}},
      {"set variables win over XDG",
       {{"HOME", "/h"},
        {"APPDATA", "/roam"},
        {"LOCALAPPDATA", "/loc"},
        {"VLM_DOCUMENTS_DIR", "/docs"},
        {"XDG_DATA_HOME", "/xdg/data"},
        {"XDG_DOCUMENTS_DIR", "/xdg/docs"}},
       {},
       {"/roam/Velmora/Ordwyn", "/loc/Velmora/Ordwyn", "/docs/VelmoraTessaly"}},
      {"roaming set, local unset: logs and temp beside the roaming folders",
       {{"HOME", "/h"}, {"APPDATA", "/roam"}, {"XDG_DATA_HOME", "/xdg/data"}}, {},
       {"/roam/Velmora/Ordwyn", "/roam/Velmora/Ordwyn", "/h/Documents/VelmoraTessaly"}},
      {"empty variables count as unset", {{"HOME", "/h"}, {"APPDATA", ""}, {"LOCALAPPDATA", ""}, {"VLM_DOCUMENTS_DIR", ""}},
       {}, {"/h/.local/share/Velmora/Ordwyn", "/h/.local/share/Velmora/Ordwyn", "/h/Documents/VelmoraTessaly"}},
      {"arguments win over variables",
       {{"HOME", "/h"}, {"APPDATA", "/roam"}, {"LOCALAPPDATA", "/loc"}, {"VLM_DOCUMENTS_DIR", "/docs"}},
       {.appdata = "/a", .local_appdata = "/l", .documents = "/d"},
       {"/a/Velmora/Ordwyn", "/l/Velmora/Ordwyn", "/d/VelmoraTessaly"}},
      {"roaming argument only: local follows it, not the variable-less home",
       {{"HOME", "/h"}}, {.appdata = "/a"},
       {"/a/Velmora/Ordwyn", "/a/Velmora/Ordwyn", "/h/Documents/VelmoraTessaly"}},
      {"empty arguments fall back", {{"HOME", "/h"}, {"APPDATA", "/roam"}, {"VLM_DOCUMENTS_DIR", "/docs"}},
       {.appdata = fs::path(), .local_appdata = fs::path(), .documents = fs::path()},
       {"/roam/Velmora/Ordwyn", "/roam/Velmora/Ordwyn", "/docs/VelmoraTessaly"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so each case starts from its own variables and the earlier values are
    // back before the next one.
    FolderEnvironment env(c.env);
    expect_roots(build_user_data_paths(c.overrides), c.expected);
  }
}

// The argument is trimmed first and checked afterwards; a name that fails the check gives the
// default without an error. So "../x" becomes Ordwyn and does not climb out of the Velmora folder.
// The default adds no suffix to the documents folder, any other accepted name adds "_" and itself.
TEST(UserPaths, NamespaceArgumentIsNormalised) {
  // The longest name accepted. This one is kept whole, while the next case, with 65 letters, falls
  // back to the default.
  const std::string max_name(64, 'n');
  struct Case {
    std::string given;
    std::string name;            // the folder under Velmora
    std::string documents_root;  // the folder under the documents folder
  } cases[] = {
      {"  team_A-1  ", "team_A-1", "VelmoraTessaly_team_A-1"},
      {"\u3000team\t\n", "team", "VelmoraTessaly_team"},  // Unicode white space is trimmed
      {max_name, max_name, "VelmoraTessaly_" + max_name},
      {std::string(65, 'n'), "Ordwyn", "VelmoraTessaly"},
      {"团队", "Ordwyn", "VelmoraTessaly"},
      {"team a", "Ordwyn", "VelmoraTessaly"},
      {"team.a", "Ordwyn", "VelmoraTessaly"},
      {"../x", "Ordwyn", "VelmoraTessaly"},
      {"", "Ordwyn", "VelmoraTessaly"},
      {"   ", "Ordwyn", "VelmoraTessaly"},
      {"Ordwyn", "Ordwyn", "VelmoraTessaly"},
      {"ordwyn", "ordwyn", "VelmoraTessaly_ordwyn"},  // the default is matched exactly
  };
  FolderEnvironment env(Env{{"HOME", "/h"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto paths = build_user_data_paths({.appdata = "/a", .local_appdata = "/l", .documents = "/d",
                                        .data_namespace = c.given});
    expect_roots(paths, {fs::path("/a/Velmora") / c.name, fs::path("/l/Velmora") / c.name,
                         fs::path("/d") / c.documents_root});
  }
}

// Values that Python counts as false give the default. Others become text as Python writes it and
// then pass the same check as an argument: 42 gives "42" and is accepted, 1.5 gives "1.5" and is
// refused for its dot. Content that can't be read as JSON gives the default too, with no
// exception.
TEST(UserPaths, InstalledProgramReadsNamespaceFromRuntimeConfiguration) {
  testing::TempDir dir;
  const fs::path config = dir / "runtime.json";
  struct Case {
    std::string name;
    std::optional<std::string> content;  // nullopt: no file
    std::string expected;
  } cases[] = {
      {"text", R"({"environment": "production", "user_data_namespace": " teamX "})", "teamX"},
      {"no key", R"({"environment": "production"})", "Ordwyn"},
      {"top level is a list", R"([{"user_data_namespace": "teamX"}])", "Ordwyn"},
      {"null", R"({"user_data_namespace": null})", "Ordwyn"},
      {"zero", R"({"user_data_namespace": 0})", "Ordwyn"},
      {"false", R"({"user_data_namespace": false})", "Ordwyn"},
      {"empty list", R"({"user_data_namespace": []})", "Ordwyn"},
      {"a number becomes its text", R"({"user_data_namespace": 42})", "42"},
      {"true becomes its text", R"({"user_data_namespace": true})", "True"},
      {"a float's text has a dot", R"({"user_data_namespace": 1.5})", "Ordwyn"},
      {"invalid name", R"({"user_data_namespace": "团队"})", "Ordwyn"},
      {"not JSON", R"({"user_data_namespace": )", "Ordwyn"},
      {"not UTF-8", "{\"user_data_namespace\": \"te\xff\xfe" "am\"}", "Ordwyn"},
      {"empty file", "", "Ordwyn"},
      {"missing file", std::nullopt, "Ordwyn"},
  };
  FolderEnvironment env(Env{{"HOME", "/h"}});
  // The lambda refers to config by reference. env is declared after config and so destroyed first,
  // which clears the provider while config still exists.
  set_runtime_config_path_provider([&] { return std::optional<fs::path>(config); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the "missing file" case would find the file of the case before it. Removing a
    // file that is not there, as in the first round, is no error.
    fs::remove(config);
    if (c.content) testing::write_file(config, *c.content);
    // Read anew on every call: nothing of the previous case is cached.
    EXPECT_EQ(build_user_data_paths().rules(), fs::path("/h/.local/share/Velmora") / c.expected / "rules");
  }

  // A valid name, so it would show up in the paths below if the configuration were used where it
  // should not be.
  testing::write_file(config, R"({"user_data_namespace": "teamX"})");
  // An explicit namespace, even an empty one, wins over the configuration.
  EXPECT_EQ(build_user_data_paths({.data_namespace = "other"}).settings(),
            fs::path("/h/.local/share/Velmora/other/settings"));
  // An empty string is not the same as no argument: teamX is ignored, and the empty name then
  // becomes the default, hence no suffix.
  EXPECT_EQ(build_user_data_paths({.data_namespace = ""}).exports(), fs::path("/h/Documents/VelmoraTessaly/exports"));

  // A development tree (no provider, or a provider without a path) and a failing provider use the default.
  for (RuntimeConfigPathProvider provider : {RuntimeConfigPathProvider(),
                                             RuntimeConfigPathProvider([] { return std::optional<fs::path>(); }),
                                             RuntimeConfigPathProvider([]() -> std::optional<fs::path> {
                                               throw std::runtime_error("no program folder");
                                             })}) {
    // The teamX file still exists at this point, so getting Ordwyn shows that it is reached only
    // through the provider.
    set_runtime_config_path_provider(provider);
    EXPECT_EQ(build_user_data_paths().logs(), fs::path("/h/.local/share/Velmora/Ordwyn/logs"));
  }
}

TEST(UserPaths, EnsureCreatesEveryFolderAndAcceptsExistingOnes) {
  testing::TempDir dir;
  FolderEnvironment env(Env{{"HOME", (dir / "home").string()},
                         {"APPDATA", (dir / "roam").string()},
                         {"LOCALAPPDATA", (dir / "loc").string()},
                         {"VLM_DOCUMENTS_DIR", (dir / "docs").string()}});

  // Called without paths, it must arrive at the same ones as build_user_data_paths, and it returns
  // the paths it used.
  const UserDataPaths used = ensure_user_data_directories();
  EXPECT_EQ(used, build_user_data_paths());
  for (const auto& folder : used.folders()) EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_TRUE(fs::is_directory(dir / "loc/Velmora/Ordwyn/logs"));
  // Each base folder has its own variable here, so HOME is not needed and nothing may be created
  // under it.
  EXPECT_FALSE(fs::exists(dir / "home"));
  EXPECT_EQ(ensure_user_data_directories(used), used);  // again: existing folders are fine

  // Only the roaming base is an argument; the other two still come from the variables. The
  // namespace is a folder under Velmora but a suffix in the documents folder.
  const auto given = build_user_data_paths({.appdata = dir / "other", .data_namespace = "ns"});
  EXPECT_EQ(ensure_user_data_directories(given), given);
  EXPECT_TRUE(fs::is_directory(dir / "other/Velmora/ns/rules"));
  EXPECT_TRUE(fs::is_directory(dir / "loc/Velmora/ns/temp"));  // the local variable still wins
  EXPECT_TRUE(fs::is_directory(dir / "docs/VelmoraTessaly_ns/backups"));

  // A file standing where a folder belongs is an error, not a folder.
  const auto blocked = build_user_data_paths({.appdata = dir / "blocked", .data_namespace = "ns"});
  // Creates only the parent, which leaves the name of the rules folder free for the plain file
  // written next.
  fs::create_directories(blocked.rules().parent_path());
  testing::write_file(blocked.rules(), "x");
  EXPECT_THROW(ensure_user_data_directories(blocked), fs::filesystem_error);
}

}  // namespace tessaly
