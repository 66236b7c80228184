// Every rule key the code reads exists in DEFAULT_RULES. An unknown key reads as null, so a
// misspelt key would switch its check off without a word; this test reads the sources the way a
// reviewer would and names each key that is not a setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/regex.h"
#include "engine/rules/rule_parser.h"

namespace fs = std::filesystem;
using tessaly::rule_parser::DEFAULT_RULES;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct KeyUse {
  std::string key;
  std::string where;
};

// Keys read through the engine's accessor (`rule("…")`, `rules["…"]`, `rules.value("…"`) and every
// literal of a switch's shape (`…_enabled`, also with a ":kind" suffix of a result key).
std::vector<KeyUse> keys_in_sources() {
  namespace rx = tessaly::regex;
  const rx::Regex accessor(R"re((?:\brule\(|\brules\.value\(|\brules\.at\(|\brules\[|\bsetting\()\s*"([a-z][a-z0-9_]*)")re");
  const rx::Regex switch_literal(R"re("([a-z][a-z0-9]*(?:_[a-z0-9]+)*_enabled)(?::[a-z_]+)?")re");
  std::vector<KeyUse> uses;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(TESSALY_SOURCE_DIR) / "src")) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = read_all(entry.path());
    const std::string where = fs::relative(entry.path(), TESSALY_SOURCE_DIR).string();
    for (const auto* pattern : {&accessor, &switch_literal}) {
      for (const auto& match : pattern->finditer(text)) uses.push_back({match.group(1), where});
    }
  }
  return uses;
}

// A literal the code joins to a prefix at run time ("level" + N + "_" + rest, a heading level's
// settings) stands for the keys that end in it.
bool is_key_suffix(const std::string& literal) {
  for (const auto& entry : tessaly::rule_parser::default_rule_entries()) {
    const std::string_view key = entry.key;
    if (key.size() > literal.size() + 1 && key.ends_with("_" + literal)) return true;
  }
  return false;
}

}  // namespace

TEST(RuleKeysInUse, EveryKeyTheCodeReadsIsASetting) {
  const std::vector<KeyUse> uses = keys_in_sources();
  // The sources are there and read: the check would pass on nothing otherwise.
  ASSERT_GT(uses.size(), 100u);
  std::set<std::string> unknown;
  for (const KeyUse& use : uses) {
    if (DEFAULT_RULES.contains(use.key) || tessaly::rule_parser::is_retired_rule_field(use.key)) continue;
    if (is_key_suffix(use.key)) continue;
    unknown.insert(use.key + " (" + use.where + ")");
  }
  std::string listed;
  for (const auto& item : unknown) listed += "\n  " + item;
  EXPECT_TRUE(unknown.empty()) << "keys read in the code that DEFAULT_RULES does not hold:" << listed;
}
