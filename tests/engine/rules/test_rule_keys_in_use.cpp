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
  bool whole = true;  // read as a whole key, not a piece of one
};

// The first and the last word of every setting's key ("body" and "pt" of "body_line_spacing_pt").
struct KeyShape {
  std::set<std::string> first_words;
  std::set<std::string> last_words;
};
KeyShape key_shape() {
  KeyShape shape;
  for (const auto& entry : tessaly::rule_parser::default_rule_entries()) {
    const std::string key(entry.key);
    shape.first_words.insert(key.substr(0, key.find('_')));
    shape.last_words.insert(key.substr(key.rfind('_') + 1));
  }
  return shape;
}

// Keys read through an accessor of the rule set (`rule("…")`, `rules["…"]`, `rules.value("…"`,
// `setting("…")`, `on(rules, "…")`, ...), every literal of a switch's shape (`…_enabled`, also
// with a ":kind" suffix of a result key), and every literal of a key's shape: words joined by "_"
// of which the first begins and the last ends some setting's key. A key misspelt in the middle
// or at either end is caught by one of them wherever the check, the report, the rules, the
// clean-up or the window read it.
std::vector<KeyUse> keys_in_text(const std::string& text, const std::string& where) {
  namespace rx = tessaly::regex;
  static const rx::Regex accessor(
      R"re((?:\b(?:rule|rules\.value|rules\.at|rules\.contains|rules\.find|setting|raw_on|raw_value|raw\.contains|test_on|enabled|on)\((?:[a-z_]+,\s*)?|\brules\[)"([a-z][a-z0-9_]*)")re");
  static const rx::Regex switch_literal(R"re("([a-z][a-z0-9]*(?:_[a-z0-9]+)*_enabled)(?::[a-z_]+)?")re");
  static const rx::Regex word_literal(R"re("([a-z][a-z0-9]*(?:_[a-z0-9]+)+)")re");
  static const KeyShape shape = key_shape();
  auto key_shaped = [&](const std::string& literal) {
    return shape.first_words.count(literal.substr(0, literal.find('_'))) > 0 &&
           shape.last_words.count(literal.substr(literal.rfind('_') + 1)) > 0;
  };
  std::vector<KeyUse> uses;
  for (const auto& match : accessor.finditer(text)) uses.push_back({match.group(1), where, true});
  for (const auto& match : switch_literal.finditer(text)) uses.push_back({match.group(1), where, false});
  for (const auto& match : word_literal.finditer(text))
    if (key_shaped(match.group(1))) uses.push_back({match.group(1), where, false});
  return uses;
}

std::vector<KeyUse> keys_in_sources() {
  std::vector<KeyUse> uses;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(TESSALY_SOURCE_DIR) / "src")) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = read_all(entry.path());
    const std::string where = fs::relative(entry.path(), TESSALY_SOURCE_DIR).string();
    const std::vector<KeyUse> found = keys_in_text(text, where);
    uses.insert(uses.end(), found.begin(), found.end());
    // Each named key is a whole key.
    if (entry.path().filename() == "rule_keys.h") {
      static const tessaly::regex::Regex named(R"re(\b[A-Z][A-Z0-9_]* = "([^"]*)")re");
      for (const auto& match : named.finditer(text)) uses.push_back({match.group(1), where, true});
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

// A literal the code joins to a rest at run time (prefix + "_enabled"), or that groups the keys
// beginning with it, stands for the keys that begin with it.
bool is_key_prefix(const std::string& literal) {
  for (const auto& entry : tessaly::rule_parser::default_rule_entries()) {
    const std::string_view key = entry.key;
    if (key.size() > literal.size() + 1 && key.starts_with(literal + "_")) return true;
  }
  return false;
}

// The uses that name no setting, each with where it stands.
std::set<std::string> unknown_keys(const std::vector<KeyUse>& uses) {
  std::set<std::string> unknown;
  for (const KeyUse& use : uses) {
    if (DEFAULT_RULES.contains(use.key) || tessaly::rule_parser::is_retired_rule_field(use.key)) continue;
    if (!use.whole && (is_key_suffix(use.key) || is_key_prefix(use.key))) continue;
    unknown.insert(use.key + " (" + use.where + ")");
  }
  return unknown;
}

}  // namespace

TEST(RuleKeysInUse, EveryKeyTheCodeReadsIsASetting) {
  const std::vector<KeyUse> uses = keys_in_sources();
  // The sources are there and read: the check would pass on nothing otherwise.
  ASSERT_GT(uses.size(), 100u);
  const std::set<std::string> unknown = unknown_keys(uses);
  std::string listed;
  for (const auto& item : unknown) listed += "\n  " + item;
  EXPECT_TRUE(unknown.empty()) << "keys read in the code that DEFAULT_RULES does not hold:" << listed;
}

// The reading above names a misspelt key however the code reads it, and passes what stands for
// keys without being one.
TEST(RuleKeysInUse, AMisspeltKeyIsNamedWhereverItStands) {
  struct Case {
    std::string code;
    bool named;
  };
  const Case cases[] = {
      {R"(to_bool(rule("special_symbol_enabled")))", false},
      {R"(to_bool(rule("special_symbols_enabled")))", true},            // a switch's shape
      {R"(number(setting(rules, "body_line_spacing")))", true},         // an accessor: a key's start is no key
      {R"(const std::string_view KEY = "body_line_spcing_pt";)", true},  // a key's shape, wherever it stands
      {R"({"table_font_enabled", "table_fnt"})", false},                // a word of no key's shape is no key
      {R"({"first_indent_enabled", "首行缩进兼容开关"})", false},      // the end of a heading level's keys
      {R"(starts_with_any(field, {"body_font", "body_size"}))", false},  // the start of keys
      {R"(if (key == "page_count_compare"))", false},
      {R"(if (key == "page_cont_compare"))", true},
  };
  for (const Case& c : cases) EXPECT_EQ(!unknown_keys(keys_in_text(c.code, "case")).empty(), c.named) << c.code;
}
