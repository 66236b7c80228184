/*
 * Works out which list instance and level a body paragraph belongs to, and separately builds the
 * label that a list item shows. The first step reads only the paragraph and its styles and yields
 * a LevelKey. The second looks such a key up in the level specs and running counters that the
 * caller passes in. Nothing is stored between the two, and counters are only read, so the caller
 * has to count an item before asking for its label. Both steps answer nullopt rather than a
 * partial result.
 */
#include "engine/check/numbering_format_resolver.h"

#include <limits>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/docx/document.h"

namespace tessaly::numbering_format_resolver {

namespace {

// The w:val of a child of w:numPr as an integer; nullopt when absent or not an integer.
std::optional<long long> num_pr_value(const xml::Node& num_pr, std::string_view child) {
  auto value = num_pr.child(child).attribute("w:val");
  if (!value) return std::nullopt;
  return text::parse_int(*value);
}

// A level index as stored; nullopt when absent, not an integer or outside the int range.
std::optional<int> level_value(const xml::Node& num_pr) {
  auto value = num_pr_value(num_pr, "w:ilvl");
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*value);
}

int level_or_zero(std::optional<int> level) { return level && *level > 0 ? *level : 0; }

}  // namespace

// The addition is done in long long so that the largest int level cannot overflow.
std::string default_level_text(int ilvl) { return "%" + std::to_string(static_cast<long long>(ilvl) + 1) + "、"; }

std::optional<LevelKey> resolve_paragraph_numbering(const docx::Paragraph& paragraph) {
  if (!paragraph) return std::nullopt;
  std::optional<int> own_level;
  if (xml::Node own = paragraph.ppr().child("w:numPr")) {
    auto num_id = num_pr_value(own, "w:numId");
    // Kept even when no instance id follows: a paragraph stating only level 2, with a style naming
    // instance 5 at level 0, resolves to {5, 2}.
    own_level = level_value(own);
    // Zero has to end the search here, or the style's numbering would come back.
    if (num_id && *num_id == 0) return std::nullopt;
    if (num_id && *num_id > 0) return LevelKey{*num_id, level_or_zero(own_level)};
  }
  auto style = paragraph.style();
  if (!style) return std::nullopt;
  // The first style of the chain whose own w:numPr names a numbering instance (0 included) decides.
  auto names_instance = [](const docx::Style& s) {
    auto num_id = num_pr_value(s.ppr().child("w:numPr"), "w:numId");
    return num_id && *num_id >= 0;
  };
  auto stating = style->first_in_chain(names_instance);
  if (!stating) return std::nullopt;
  xml::Node num_pr = stating->ppr().child("w:numPr");
  auto num_id = num_pr_value(num_pr, "w:numId");
  if (*num_id == 0) return std::nullopt;
  return LevelKey{*num_id, level_or_zero(own_level ? own_level : level_value(num_pr))};
}

std::optional<std::string> render_numbering_label(const NumberingSpecs& specs, const NumberingCounters& counters,
                                                  long long num_id, int ilvl, const NumberFormatter& format) {
  static const regex::Regex PLACEHOLDER(R"(%(\d+))");
  auto found = specs.find({num_id, ilvl});
  if (found == specs.end()) return std::nullopt;
  std::string level_text = found->second.text.empty() ? default_level_text(ilvl) : found->second.text;

  // The replacement callback cannot leave the outer function, so it raises this flag and the label
  // is dropped afterwards.
  bool unresolved = false;
  std::string label = PLACEHOLDER.sub(
      [&](const regex::Match& m) -> std::string {
        auto number = text::parse_int(m.group(1));
        if (!number || *number < 1 || *number - 1 > std::numeric_limits<int>::max()) {
          unresolved = true;
          return {};
        }
        // Placeholders count from 1 and level keys from 0: with counters 3 and 2 at levels 0 and
        // 1, "%1.%2" becomes "3.2" in decimal.
        LevelKey key{num_id, static_cast<int>(*number - 1)};
        auto spec = specs.find(key);
        if (spec == specs.end()) {
          unresolved = true;
          return {};
        }
        long long value;
        if (auto counter = counters.find(key); counter != counters.end()) {
          value = counter->second;
        } else {
          // A level not counted yet shows its start value, with 0 replaced by 1.
          value = spec->second.start != 0 ? spec->second.start : 1;
        }
        return format(value, spec->second.fmt.empty() ? std::string_view("decimal") : spec->second.fmt);
      },
      level_text);
  if (unresolved || text::contains(label, "%")) return std::nullopt;
  return label;
}

}  // namespace tessaly::numbering_format_resolver
