#include "engine/similarity/duplicate_metadata_matcher.h"

#include <map>
#include <set>

#include "engine/base/text.h"
#include "engine/similarity/duplicate_normalizer.h"

namespace tessaly::duplicate_metadata_matcher {

using duplicate_models::ExtractedDocument;
using duplicate_models::MetadataMatch;
using duplicate_normalizer::normalize_text;

namespace {

constexpr std::string_view CUSTOM_PREFIX = "custom:";
constexpr std::string_view TEMPLATE_KEY = "template";

// The names the word processors give their own default template (Word's "Normal.dotm" and its
// older "Normal.dot", "Normal", WPS's "Normal.wpt"), compared without regard to letter case and
// to a leading folder. Every document made without a template of its own names one of them, so a
// shared default names nothing the two documents have in common.
bool is_default_template(std::string_view value) {
  std::string name = text::lower(value);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  for (std::string_view known : {"normal", "normal.dot", "normal.dotm", "normal.wpt"})
    if (name == known) return true;
  return false;
}

std::string joined(const std::vector<std::string>& values) {
  std::set<std::string> distinct;
  for (const auto& value : values)
    if (std::string v = normalize_text(value); !v.empty()) distinct.insert(std::move(v));
  return text::join(std::vector<std::string>(distinct.begin(), distinct.end()), "、");
}

std::map<std::string, std::string> fields(const ExtractedDocument& document) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : document.metadata())
    if (std::string v = normalize_text(value); !v.empty()) out[key] = std::move(v);
  out["comment_authors"] = joined(document.comment_authors());
  out["revision_authors"] = joined(document.revision_authors());
  return out;
}

}  // namespace

std::string field_label(std::string_view key) {
  for (const auto& [name, label] : FIELD_LABELS)
    if (name == key) return std::string(label);
  if (key.substr(0, CUSTOM_PREFIX.size()) == CUSTOM_PREFIX) return std::string(key.substr(CUSTOM_PREFIX.size()));
  return std::string(key);
}

std::vector<MetadataMatch> match_metadata(const ExtractedDocument& a, const ExtractedDocument& b) {
  std::vector<MetadataMatch> out;
  const auto fa = fields(a);
  const auto fb = fields(b);
  for (const auto& [key, value] : fa) {
    auto other = fb.find(key);
    if (other == fb.end() || value.empty() || other->second != value) continue;
    if (key == TEMPLATE_KEY && is_default_template(value)) continue;
    out.push_back(MetadataMatch({.field_name = key, .field_label = field_label(key), .value = value}));
  }
  return out;
}

}  // namespace tessaly::duplicate_metadata_matcher
