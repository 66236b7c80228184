// Rule-driven formatting of the clean-up: the payload each formatting action takes from the rule
// set, and the two steps that apply it to word/document.xml (section margins; paragraph and run
// properties by scope). Only values the rule set states explicitly are applied; text, manual
// numbering and styles are never changed.
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/cleanup/conservative_cleanup.h"
#include "engine/docx/schema_order.h"
#include "engine/reading/word_utils_format.h"
#include "engine/rules/heading_numbering.h"
#include "engine/rules/rule_keys.h"
#include "engine/rules/rule_parser.h"

namespace tessaly::conservative_cleanup {

namespace {

// ---- Value readings ---------------------------------------------------------------------------

const json::Value& setting(const json::Value& rules, std::string_view key) {
  // One shared null stands in for a missing key, so the returned reference stays valid after the
  // call and callers handle absent and null alike.
  static const json::Value absent;
  if (!rules.is_object()) return absent;
  auto found = rules.find(std::string(key));
  // The reference points into `rules`, so it must not be kept longer than the rule set.
  return found == rules.end() ? absent : *found;
}

// Null and false both read as empty text, and the payload builders leave a key out when its text
// is empty. True is passed on as its display text.
std::string text_value(const json::Value& value) {
  if (value.is_null() || (value.is_boolean() && !value.get<bool>())) return {};
  return text::strip(json::to_display_text(value));
}

// Anything that is not a boolean is compared as trimmed, lower-cased display text against the list
// below. The match is on the whole word, so an unknown word counts as off.
bool switch_on(const json::Value& value) {
  if (value.is_boolean()) return value.get<bool>();
  static const char* const ON[] = {"勾选", "启用", "1", "y", "on", "yes", "true", "是"};
  const std::string word = text::lower(text::strip(json::to_display_text(value)));
  for (const char* on : ON)
    if (word == on) return true;
  return false;
}

// The margin switch: any true value, non-zero number or non-empty text.
bool margin_switch_on(const json::Value& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  // Arrays and objects are on when they hold something; null is off.
  return !value.is_null() && !value.empty();
}

// A plain number (no unit, no size name); a value that is not finite is no number.
std::optional<double> to_float(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number()) {
    double number = value.get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
  }
  // A boolean is a switch, not a quantity, so true never turns into a size or margin of 1.
  if (value.is_boolean()) return std::nullopt;
  const std::string raw = text::strip(json::to_display_text(value));
  if (raw.empty()) return std::nullopt;
  auto number = text::parse_float(raw);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

long long round_int(double value) { return static_cast<long long>(numbers::round_half_even(value)); }

// Returns the level counted from 1, with 0 for body text, which set_paragraph_properties turns
// into removing the outline mark. A text that the rule parser cannot read falls back to the
// heading's own level.
int outline_level_value(const std::string& value, int level) {
  if (text::contains(value, "正文")) return 0;
  return rule_parser::outline_level_to_int(json::Value(value)).value_or(level);
}

// Maps the rule set's word to the value w:jc takes. An unknown word gives no value, and then the
// paragraph's alignment is left as it is.
std::optional<std::string> alignment_value(std::string_view word) {
  if (word == "左对齐") return "left";
  if (word == "居中") return "center";
  if (word == "右对齐") return "right";
  if (word == "两端对齐") return "both";
  if (word == "分散对齐") return "distribute";
  return std::nullopt;
}

// Line spacing by the rule's mode: multiples under "倍", at-least points under "最小（磅）",
// exact points otherwise.
void put_line_spacing(json::Value& payload, const std::string& mode, double value, bool honour_minimum) {
  // The payload gets exactly one spacing key per call. Only the body rules pass `honour_minimum`
  // as true; for headings and tables the at-least mode is stored as exact points.
  if (mode == "倍")
    payload["line_spacing_multiple"] = value;
  else if (honour_minimum && mode == "最小（磅）")
    payload["line_spacing_min_pt"] = value;
  else
    payload["line_spacing_pt"] = value;
}

json::Value margin_payload(const json::Value& rules) {
  json::Value payload = json::Value::object();
  // An empty payload makes set_page_margins return before it touches any section.
  if (!margin_switch_on(setting(rules, rule_keys::MARGIN_ENABLED))) return payload;
  const std::pair<const char*, std::string_view> SIDES[] = {{"top_cm", rule_keys::MARGIN_TOP_CM},
                                                          {"bottom_cm", rule_keys::MARGIN_BOTTOM_CM},
                                                          {"left_cm", rule_keys::MARGIN_LEFT_CM},
                                                          {"right_cm", rule_keys::MARGIN_RIGHT_CM}};
  for (const auto& [key, rule] : SIDES) {
    auto value = to_float(setting(rules, rule));
    // One unusable side discards the sides already read, because set_page_margins writes all four
    // or nothing.
    if (!value) return json::Value::object();
    payload[key] = *value;
  }
  return payload;
}

// Each setting has its own switch, and a key appears only when that switch is on and the value can
// be read. A missing key means the document keeps its own formatting for that property.
json::Value body_payload(const json::Value& rules) {
  json::Value payload = json::Value::object();
  auto on = [&](std::string_view key) { return switch_on(setting(rules, key)); };
  if (on(rule_keys::BODY_FONT_ENABLED)) {
    if (auto font = text_value(setting(rules, rule_keys::BODY_FONT)); !font.empty()) payload["font"] = font;
  }
  if (on(rule_keys::BODY_SIZE_ENABLED)) {
    if (auto size = to_float(setting(rules, rule_keys::BODY_SIZE_PT))) payload["size_pt"] = *size;
  }
  // The points switch takes precedence: when it is on, the multiple is not consulted, even if the
  // points value turns out to be unusable.
  if (on(rule_keys::BODY_LINE_SPACING_ENABLED)) {
    if (auto spacing = to_float(setting(rules, rule_keys::BODY_LINE_SPACING_PT)))
      put_line_spacing(payload, text_value(setting(rules, rule_keys::BODY_LINE_SPACING_MODE)), *spacing, true);
  } else if (on(rule_keys::BODY_LINE_SPACING_MULTIPLE_ENABLED)) {
    if (auto multiple = to_float(setting(rules, rule_keys::BODY_LINE_SPACING_MULTIPLE))) payload["line_spacing_multiple"] = *multiple;
  }
  if (on(rule_keys::BODY_ALIGNMENT_ENABLED)) {
    // The word is stored as the rule set spells it; alignment_value translates it only when the
    // paragraph is written.
    if (auto alignment = text_value(setting(rules, rule_keys::BODY_ALIGNMENT)); !alignment.empty()) payload["alignment"] = alignment;
  }
  if (on(rule_keys::BODY_FIRST_INDENT_ENABLED)) {
    if (auto indent = to_float(setting(rules, rule_keys::BODY_FIRST_INDENT_CHARS))) {
      // The indent is written in the unit the check reads it in.
      if (text_value(setting(rules, rule_keys::BODY_FIRST_INDENT_UNIT)) == "cm")
        payload["first_indent_cm"] = *indent;
      else
        payload["first_indent_chars"] = *indent;
    }
  }
  return payload;
}

json::Value heading_payload(const json::Value& rules) {
  json::Value levels = json::Value::object();
  // The levels run from 1 to 6, the same range heading_spec_for_text searches. Keys are built from
  // the level, for example "level2_font" for level 2.
  for (int level = 1; level <= 6; ++level) {
    const std::string prefix = "level" + std::to_string(level) + "_";
    if (!switch_on(setting(rules, prefix + "enabled"))) continue;
    json::Value spec = json::Value::object();
    // Level 1 keeps its number pattern under a key of its own; the other levels use the common
    // "pattern" suffix.
    const std::string pattern_key = level == 1 ? std::string(rule_keys::LEVEL1_NUMBER_PATTERN) : prefix + "pattern";
    if (auto pattern = text_value(setting(rules, pattern_key)); !pattern.empty()) spec["number_pattern"] = pattern;
    if (auto font = text_value(setting(rules, prefix + "font")); !font.empty()) spec["font"] = font;
    if (auto size = to_float(setting(rules, prefix + "size_pt"))) spec["size_pt"] = *size;
    if (auto spacing = to_float(setting(rules, prefix + "line_spacing_pt")))
      put_line_spacing(spec, text_value(setting(rules, prefix + "line_spacing_mode")), *spacing, false);
    if (auto alignment = text_value(setting(rules, prefix + "alignment")); !alignment.empty()) spec["alignment"] = alignment;
    if (auto indent = to_float(setting(rules, prefix + "first_indent_chars"))) spec["first_indent_chars"] = *indent;
    if (switch_on(setting(rules, prefix + "outline_enabled"))) {
      if (auto outline = text_value(setting(rules, prefix + "outline_level")); !outline.empty())
        spec["outline_level"] = outline_level_value(outline, level);
    }
    // The pattern only selects paragraphs and formats nothing. A spec holding just
    // "number_pattern" has size 1, and 1 > 1 is false, so the level is dropped; with a font added
    // the size is 2 and it stays.
    const bool more_than_pattern = spec.size() > (spec.contains("number_pattern") ? 1u : 0u);
    if (more_than_pattern) levels[std::to_string(level)] = std::move(spec);
  }
  json::Value payload = json::Value::object();
  // With no usable level the payload stays an empty object, and heading_spec_for_text then finds
  // no spec for any paragraph.
  if (!levels.empty()) payload["levels"] = std::move(levels);
  return payload;
}

// Tables take only font, size and line spacing, so alignment, indents and outline levels inside
// cells are not touched.
json::Value table_payload(const json::Value& rules) {
  json::Value payload = json::Value::object();
  if (switch_on(setting(rules, rule_keys::TABLE_FONT_ENABLED))) {
    if (auto font = text_value(setting(rules, rule_keys::TABLE_FONT)); !font.empty()) payload["font"] = font;
  }
  if (switch_on(setting(rules, rule_keys::TABLE_SIZE_ENABLED))) {
    if (auto size = to_float(setting(rules, rule_keys::TABLE_SIZE_PT))) payload["size_pt"] = *size;
  }
  if (switch_on(setting(rules, rule_keys::TABLE_LINE_SPACING_ENABLED))) {
    if (auto spacing = to_float(setting(rules, rule_keys::TABLE_LINE_SPACING_PT)))
      put_line_spacing(payload, text_value(setting(rules, rule_keys::TABLE_LINE_SPACING_MODE)), *spacing, false);
  }
  return payload;
}

// ---- XML --------------------------------------------------------------------------------------

// The child sequences of the schema, for the children this step creates.
constexpr std::string_view SECT_PR_ORDER[] = {
    "headerReference", "footerReference", "footnotePr", "endnotePr", "type",  "pgSz",           "pgMar",
    "paperSrc",        "pgBorders",       "lnNumType",  "pgNumType", "cols",  "formProt",       "vAlign",
    "noEndnote",       "titlePg",         "textDirection", "bidi",   "rtlGutter", "docGrid", "printerSettings",
    "sectPrChange"};
// The position in this list is the rank ensure_child compares, so the order must follow the
// schema. For example "spacing" has rank 21, "ind" 22, "jc" 26, "outlineLvl" 30 and "rPr" 33.
constexpr std::string_view P_PR_ORDER[] = {
    "pStyle",      "keepNext",     "keepLines",       "pageBreakBefore", "framePr",        "widowControl",
    "numPr",       "suppressLineNumbers", "pBdr",     "shd",             "tabs",           "suppressAutoHyphens",
    "kinsoku",     "wordWrap",     "overflowPunct",   "topLinePunct",    "autoSpaceDE",    "autoSpaceDN",
    "bidi",        "adjustRightInd", "snapToGrid",    "spacing",         "ind",            "contextualSpacing",
    "mirrorIndents", "suppressOverlap", "jc",         "textDirection",   "textAlignment",  "textboxTightWrap",
    "outlineLvl",  "divId",        "cnfStyle",        "rPr",             "sectPr",         "pPrChange"};
// w:rPr children: the one table of the run-property sequence that every writer of runs uses.
constexpr const auto& R_PR_ORDER = docx::RUN_PROPERTY_ORDER;

template <std::size_t N>
int rank_in(const std::string_view (&order)[N], std::string_view local) {
  for (std::size_t i = 0; i < N; ++i)
    if (order[i] == local) return static_cast<int>(i);
  // A name outside the list ranks below every known one, so ensure_child passes over such a
  // sibling when it looks for the insertion point.
  return -1;
}

// The first child with this local name, or a new w: child put where the schema's sequence
// places it (before the first known sibling that comes later). `changed` is set when created.
template <std::size_t N>
xml::Node ensure_child(xml::Node parent, std::string_view local, const std::string_view (&order)[N], bool& changed) {
  // An existing child is reused wherever it stands, which avoids a second element of the same kind
  // and keeps its other attributes.
  for (xml::Node child : parent.element_children())
    if (child.local_name() == local) return child;
  changed = true;
  const int rank = rank_in(order, local);
  // A new "jc" (26) in a w:pPr that holds "spacing" (21) and "rPr" (33) goes before "rPr", since
  // 33 is the first higher rank. Word can reject a part whose children are out of sequence.
  for (xml::Node child : parent.element_children()) {
    const int other = rank_in(order, child.local_name());
    if (other > rank) return child.insert_element_before("w:" + std::string(local));
  }
  // No known sibling comes later, so the end is the right place.
  return parent.append_element("w:" + std::string(local));
}

// The first child with this local name, or a new w: child in first place.
xml::Node ensure_first_child(xml::Node parent, std::string_view local, bool& changed) {
  // Used for w:pPr and w:rPr, which the schema requires ahead of the content of their paragraph or
  // run.
  for (xml::Node child : parent.element_children())
    if (child.local_name() == local) return child;
  changed = true;
  return parent.prepend_element("w:" + std::string(local));
}

void set_w_attr(xml::Node element, std::string_view local, const std::string& value, bool& changed) {
  const std::string name = "w:" + std::string(local);
  // A value already in place is not written again, so formatting a document that already conforms
  // does not report a change because of this attribute.
  if (element.attribute(name) == value) return;
  element.set_attribute(name, value);
  changed = true;
}

std::string number_text(long long value) { return std::to_string(value); }

// Joins the text of all runs before matching, because Word often splits a heading: runs "1." and
// "1 Scope" are tested as "1.1 Scope".
std::string paragraph_text(const xml::Node& paragraph) {
  std::string joined;
  for (const xml::Node& node : paragraph.descendant_elements())
    if (node.is("w:t")) joined += node.text_content();
  return text::strip(joined);
}

// Only w:t text counts, so a run with nothing but a tab, a break or blanks keeps its properties.
bool run_has_text(const xml::Node& run) {
  for (const xml::Node& node : run.descendant_elements())
    if (node.is("w:t") && !text::is_blank(node.text_content())) return true;
  return false;
}

// Treats a null value like a missing key. The pointer refers into `spec` and is valid only as long
// as that object is.
const json::Value* key(const json::Value& spec, const char* name) {
  auto found = spec.find(name);
  return found == spec.end() || found->is_null() ? nullptr : &*found;
}

bool set_paragraph_properties(xml::Node paragraph, const json::Value& spec) {
  // Tested before anything is created, so a spec with only a font or size does not leave an empty
  // w:pPr behind.
  const bool any = key(spec, "line_spacing_pt") || key(spec, "line_spacing_min_pt") || key(spec, "line_spacing_multiple") ||
                   key(spec, "alignment") || key(spec, "first_indent_chars") || key(spec, "first_indent_cm") ||
                   key(spec, "outline_level");
  if (!any) return false;
  bool changed = false;
  xml::Node ppr = ensure_first_child(paragraph, "pPr", changed);
  // One spacing rule is applied, exact before at-least before multiple, since w:spacing has a
  // single line value whose unit depends on lineRule.
  if (const json::Value* exact = key(spec, "line_spacing_pt")) {
    xml::Node spacing = ensure_child(ppr, "spacing", P_PR_ORDER, changed);
    // Exact and at-least spacing are stored in twentieths of a point: 28 pt becomes 560.
    set_w_attr(spacing, "line", number_text(round_int(exact->get<double>() * 20)), changed);
    set_w_attr(spacing, "lineRule", "exact", changed);
  } else if (const json::Value* minimum = key(spec, "line_spacing_min_pt")) {
    xml::Node spacing = ensure_child(ppr, "spacing", P_PR_ORDER, changed);
    set_w_attr(spacing, "line", number_text(round_int(minimum->get<double>() * 20)), changed);
    set_w_attr(spacing, "lineRule", "atLeast", changed);
  } else if (const json::Value* multiple = key(spec, "line_spacing_multiple")) {
    xml::Node spacing = ensure_child(ppr, "spacing", P_PR_ORDER, changed);
    // Under the "auto" rule the value counts 240ths of a single line, so 1.5 lines become 360.
    set_w_attr(spacing, "line", number_text(round_int(multiple->get<double>() * 240)), changed);
    set_w_attr(spacing, "lineRule", "auto", changed);
  }
  if (const json::Value* alignment = key(spec, "alignment")) {
    if (auto value = alignment_value(alignment->is_string() ? alignment->get<std::string>() : std::string()))
      set_w_attr(ensure_child(ppr, "jc", P_PR_ORDER, changed), "val", *value, changed);
  }
  if (const json::Value* chars = key(spec, "first_indent_chars")) {
    xml::Node ind = ensure_child(ppr, "ind", P_PR_ORDER, changed);
    // Character indents are stored in hundredths of a character: 2 characters become 200.
    set_w_attr(ind, "firstLineChars", number_text(round_int(chars->get<double>() * 100)), changed);
  } else if (const json::Value* cm = key(spec, "first_indent_cm")) {
    // Characters would win over twips: they go, so the length is what Word shows.
    xml::Node ind = ensure_child(ppr, "ind", P_PR_ORDER, changed);
    // For example 0.74 cm is 0.74 / 2.54 * 1440 = 419.5, stored as 420 twips.
    set_w_attr(ind, "firstLine", number_text(cm_to_twips(cm->get<double>())), changed);
    if (ind.has_attribute("w:firstLineChars")) {
      ind.remove_attribute("w:firstLineChars");
      changed = true;
    }
  }
  if (const json::Value* outline = key(spec, "outline_level")) {
    const long long level = outline->is_number() ? outline->get<long long>() : 0;
    // Level 0 means body text: the paragraph's own outline mark is removed, and a level set by its
    // style is not changed here.
    if (level <= 0) {
      for (xml::Node child : ppr.element_children()) {
        if (child.local_name() == "outlineLvl") {
          child.remove();
          changed = true;
          // The list being walked has just lost a child, so the loop ends here.
          break;
        }
      }
    } else {
      // w:outlineLvl counts from 0, so heading level 1 is written as 0.
      set_w_attr(ensure_child(ppr, "outlineLvl", P_PR_ORDER, changed), "val", number_text(level - 1), changed);
    }
  }
  return changed;
}

bool set_run_properties(xml::Node run, const json::Value& spec) {
  const json::Value* font = key(spec, "font");
  const json::Value* size = key(spec, "size_pt");
  // Returns before w:rPr would be created, so a spec without font and size adds nothing to the
  // run.
  if (!font && !size) return false;
  bool changed = false;
  xml::Node rpr = ensure_first_child(run, "rPr", changed);
  if (font && font->is_string() && !font->get<std::string>().empty()) {
    xml::Node fonts = ensure_child(rpr, "rFonts", R_PR_ORDER, changed);
    // Word picks one of these slots by the script of each character, so all four are set to give
    // mixed Chinese and Latin text the same font.
    for (std::string_view attr : {"ascii", "hAnsi", "eastAsia", "cs"}) set_w_attr(fonts, attr, font->get<std::string>(), changed);
  }
  if (size && size->is_number()) {
    // Sizes are stored in half points: 10.5 pt becomes 21. A size between two steps is rounded, so
    // 10.25 pt gives 20.5 and then 20.
    const std::string half_points = number_text(round_int(size->get<double>() * 2));
    set_w_attr(ensure_child(rpr, "sz", R_PR_ORDER, changed), "val", half_points, changed);
    // Complex-script text takes its size from w:szCs, so it is kept equal to w:sz.
    set_w_attr(ensure_child(rpr, "szCs", R_PR_ORDER, changed), "val", half_points, changed);
  }
  return changed;
}

bool format_paragraph(xml::Node paragraph, const json::Value& spec) {
  if (!spec.is_object() || spec.empty()) return false;
  bool changed = set_paragraph_properties(paragraph, spec);
  // Goes through all descendants, not just direct children, so runs inside hyperlinks or tracked
  // insertions are formatted too.
  for (xml::Node node : paragraph.descendant_elements())
    if (node.is("w:r") && run_has_text(node) && set_run_properties(node, spec)) changed = true;
  return changed;
}

// Looks for a level in two passes. The rule set's own number patterns come first, from level 1 to
// 6, and the first match wins; only then does the general heading detection decide. The returned
// pointer refers into `heading`.
const json::Value* heading_spec_for_text(const json::Value& heading, const std::string& text) {
  const json::Value* levels = key(heading, "levels");
  if (!levels || !levels->is_object()) return nullptr;
  for (int level = 1; level <= 6; ++level) {
    auto found = levels->find(std::to_string(level));
    if (found == levels->end()) continue;
    const json::Value* pattern = key(*found, "number_pattern");
    if (pattern && heading_numbering::heading_sample_matches(*pattern, text)) return &*found;
  }
  // A detected level counts only if the payload has a spec for it; otherwise the result is null,
  // and the caller decides whether body formatting applies.
  if (auto detected = word_utils::detect_heading_level(text)) {
    auto found = levels->find(std::to_string(*detected));
    if (found != levels->end()) return &*found;
  }
  return nullptr;
}

// A missing or malformed payload reads as an empty object, so callers need no check of their own.
// The shared object keeps the returned reference valid.
const json::Value& payload(const json::Value& payloads, const char* id) {
  static const json::Value empty = json::Value::object();
  if (!payloads.is_object()) return empty;
  auto found = payloads.find(id);
  return found == payloads.end() || !found->is_object() ? empty : *found;
}

}  // namespace

// An inch is 2.54 cm and 1440 twips: 2.54 cm gives 1440, and 3.7 cm gives 2097.6, rounded to 2098.
long long cm_to_twips(double cm) { return round_int(cm / 2.54 * 1440); }

json::Value build_cleanup_action_payload(std::string_view action_id, const json::Value& rules) {
  if (action_id == "set_page_margins") return margin_payload(rules);
  if (action_id == "format_body_text") return body_payload(rules);
  if (action_id == "format_heading_text") return heading_payload(rules);
  if (action_id == "format_table_text") return table_payload(rules);
  return json::Value::object();
}

bool set_page_margins(xml::Node root, const json::Value& margins) {
  long long twips[4];
  const char* const SIDES[] = {"top_cm", "bottom_cm", "left_cm", "right_cm"};
  // All four values are checked and converted before the tree is touched, so an incomplete payload
  // cannot leave sections half changed.
  for (int i = 0; i < 4; ++i) {
    const json::Value* value = margins.is_object() ? key(margins, SIDES[i]) : nullptr;
    if (value == nullptr || !value->is_number()) return false;
    twips[i] = cm_to_twips(value->get<double>());
  }
  bool changed = false;
  // Sections are collected before any edit, so adding w:pgMar elements does not interfere with the
  // walk. A document has one w:sectPr per section: the last in the body, earlier ones in paragraph
  // properties.
  std::vector<xml::Node> sections;
  if (root.local_name() == "sectPr") sections.push_back(root);
  for (const xml::Node& node : root.descendant_elements())
    if (node.local_name() == "sectPr") sections.push_back(node);
  const char* const ATTRS[] = {"top", "bottom", "left", "right"};
  for (xml::Node section : sections) {
    // Only the four sides are set; header, footer and gutter distances on an existing w:pgMar stay
    // as they are.
    xml::Node margin = ensure_child(section, "pgMar", SECT_PR_ORDER, changed);
    for (int i = 0; i < 4; ++i) set_w_attr(margin, ATTRS[i], number_text(twips[i]), changed);
  }
  return changed;
}

bool apply_mechanical_formatting(xml::Node root, const json::Value& payloads) {
  const json::Value& body = payload(payloads, "format_body_text");
  const json::Value& heading = payload(payloads, "format_heading_text");
  const json::Value& table = payload(payloads, "format_table_text");
  bool changed = false;
  // A std::function because the lambda calls itself. The flag is passed down by value, so leaving
  // a table restores the outer scope without further work.
  std::function<void(xml::Node, bool)> walk = [&](xml::Node element, bool in_table) {
    for (xml::Node child : element.element_children()) {
      const std::string local = child.local_name();
      // Once a table is entered, everything below it counts as table text, including nested
      // tables. A numbered line in a cell therefore gets the table spec, not a heading spec.
      const bool child_in_table = in_table || local == "tbl";
      if (local == "p") {
        const std::string content = paragraph_text(child);
        // Paragraphs without visible text are skipped, so empty lines and paragraphs holding only
        // a picture keep their spacing; an exact line height could crop an inline picture.
        if (!content.empty()) {
          if (child_in_table) {
            if (!table.empty() && format_paragraph(child, table)) changed = true;
          } else if (const json::Value* spec = heading_spec_for_text(heading, content)) {
            if (format_paragraph(child, *spec)) changed = true;
          } else if (!body.empty() && !word_utils::detect_heading_level(content)) {
            if (format_paragraph(child, body)) changed = true;
          }
        }
      }
      // Descends into paragraphs as well, which reaches those nested in text boxes. Each of them
      // is then classified by its own text.
      walk(child, child_in_table);
    }
  };
  // The root may itself be a table, and the walk looks only at children, so its scope is set here.
  walk(root, root.local_name() == "tbl");
  return changed;
}

}  // namespace tessaly::conservative_cleanup
