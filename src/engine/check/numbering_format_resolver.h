#pragma once
// List numbering of body paragraphs: which list instance and level a paragraph belongs to, the
// level specs of the numbering part, and the automatic label of one list item rendered from the
// level texts ("%1.%2") and the running counters of its instance.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/reading/word_utils_format.h"

namespace tessaly::docx {
class Paragraph;
}

namespace tessaly::numbering_format_resolver {

// One list level of one numbering instance, as the numbering part describes it. A member that is
// not set is a value the document does not give.
struct LevelSpec {
  long long start = 1;                 // w:start, or the instance's w:startOverride
  std::string fmt = "decimal";         // w:numFmt
  std::string text;                    // w:lvlText ("%1、" style default for the level)
  std::optional<word_utils::FontNames> font_names;  // w:rPr/w:rFonts; set when a name is known
  std::optional<double> font_size_pt;  // w:rPr/w:sz, else w:szCs
  std::optional<double> left_indent_pt;
  std::optional<double> right_indent_pt;
  std::optional<double> hanging_indent_pt;
  std::optional<double> first_line_indent_pt;  // a hanging indent alone gives its negation
  std::optional<double> left_indent_chars;
  std::optional<double> right_indent_chars;
  std::optional<double> hanging_indent_chars;
  std::optional<double> first_line_indent_chars;
  std::optional<int> outline_level;    // w:pPr/w:outlineLvl as stated (0 for a level-1 heading)
  std::string style_id;                // w:pStyle: the paragraph style the level is linked to
  bool operator==(const LevelSpec&) const = default;
};

// (numbering instance id, level index).
using LevelKey = std::pair<long long, int>;
// Every level of every numbering instance.
using NumberingSpecs = std::map<LevelKey, LevelSpec>;
// The last number given at each level of each instance.
using NumberingCounters = std::map<LevelKey, long long>;
// Writes a value in a list format (w:numFmt name).
using NumberFormatter = std::function<std::string(long long value, std::string_view format)>;

// The level text a level uses when its own is empty: "%1、" for level index 0, "%2、" for 1, ...
std::string default_level_text(int ilvl);

// The list instance and level of a paragraph: its own w:numPr, else the nearest style of its
// chain (the default paragraph style when it names none) that gives an instance id. An instance
// id of 0 removes the numbering; a missing or negative level counts as 0. Nullopt without list
// numbering.
std::optional<LevelKey> resolve_paragraph_numbering(const docx::Paragraph& paragraph);

// The label of the item at (num_id, ilvl) with the counters as they stand after counting it:
// every "%n" of the level text replaced by level n-1's value in that level's own format. Nullopt
// when the level has no spec, a placeholder names a level without one, or a "%" is left over.
std::optional<std::string> render_numbering_label(const NumberingSpecs& specs, const NumberingCounters& counters,
                                                  long long num_id, int ilvl, const NumberFormatter& format);

}  // namespace tessaly::numbering_format_resolver
