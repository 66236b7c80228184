#include "engine/reading/word_utils_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/base/errors.h"
#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/reading/word_utils.h"

namespace tessaly::word_utils {

namespace {

using docx::Length;

constexpr double EMU_PER_POINT = static_cast<double>(docx::EMU_PER_POINT);
constexpr double EMU_PER_TWIP = static_cast<double>(docx::EMU_PER_TWIP);
constexpr double EMU_PER_CM = 360000.0;

// ---- Element look-ups ------------------------------------------------------------------------

xml::Node w_child(const xml::Node& parent, std::string_view local) {
  for (xml::Node c = parent.first_element_child(); c; c = c.next_element_sibling())
    if (c.is(xml::ns::W, local)) return c;
  return {};
}

std::optional<std::string> w_attr(const xml::Node& element, std::string_view local) {
  return element.attribute(xml::ns::W, local);
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// ---- Number readings ---------------------------------------------------------------------------

double round2(double x) { return numbers::round_half_even(x, 2); }

// A whole number as Python's int() reads text (sign, surrounding blanks, any decimal digits).
std::optional<long long> whole_number(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return text::parse_int(*value);
}

// Decimal digits only (no sign, no blanks).
std::optional<long long> digits_only(const std::optional<std::string>& value) {
  if (!value || !text::is_all_decimal(*value)) return std::nullopt;
  return text::parse_int(*value);
}

// A finite number as Python's float() reads text.
std::optional<double> finite_number(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto number = text::parse_float(*value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::optional<double> points(std::optional<Length> emu) {
  if (!emu) return std::nullopt;
  return round2(static_cast<double>(*emu) / EMU_PER_POINT);
}

// ---- Readings of one element -----------------------------------------------------------------

// Presence reading: absent -> not stated; no w:val -> true; "0", "nil", "off", "none", "false"
// (any case) -> false; anything else -> true.
std::optional<bool> presence(const xml::Node& element) {
  if (!element) return std::nullopt;
  auto val = w_attr(element, "val");
  if (!val) return true;
  auto lower = ascii_lower(*val);
  return !(lower == "0" || lower == "nil" || lower == "off" || lower == "none" || lower == "false");
}

// Underline reading of w:u: "none" -> false; another value of the standard's list -> true;
// absent, no w:val or an unknown value -> not stated.
std::optional<bool> underline_reading(const xml::Node& element) {
  static constexpr std::string_view KINDS[] = {
      "single",  "words",         "double",     "thick",           "dotted", "dottedHeavy",
      "dash",    "dashedHeavy",   "dashLong",   "dashLongHeavy",   "dotDash", "dashDotHeavy",
      "dotDotDash", "dashDotDotHeavy", "wave", "wavyHeavy", "wavyDouble"};
  auto val = w_attr(element, "val");
  if (!val) return std::nullopt;
  if (*val == "none") return false;
  for (auto kind : KINDS)
    if (*val == kind) return true;
  return std::nullopt;
}

// Colour reading of w:color: a non-empty w:val ("AUTO" for auto, else upper case), else a
// w:themeColor as "THEME:" and its value.
std::optional<std::string> colour_reading(const xml::Node& color) {
  if (!color) return std::nullopt;
  if (auto val = non_empty(w_attr(color, "val"))) return ascii_lower(*val) == "auto" ? "AUTO" : ascii_upper(*val);
  if (auto theme = non_empty(w_attr(color, "themeColor"))) return "THEME:" + *theme;
  return std::nullopt;
}

bool is_hex_colour(std::string_view value) {
  if (value.size() != 6) return false;
  return std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The size one w:rPr states: w:szCs before w:sz for complex script, else w:sz; its w:val, a
// number of half-points. An unreadable value ends the reading of this w:rPr.
std::optional<double> size_of(const xml::Node& rpr, bool complex_script) {
  xml::Node element;
  if (complex_script) element = w_child(rpr, "szCs");
  if (!element) element = w_child(rpr, "sz");
  if (!element) return std::nullopt;
  auto half_points = finite_number(w_attr(element, "val"));
  if (!half_points) return std::nullopt;
  return round2(*half_points / 2.0);
}

// w:sz read as an OOXML half-point measure (a unit allowed); a zero size states nothing.
std::optional<double> measured_size(const xml::Node& rpr) {
  auto val = w_attr(w_child(rpr, "sz"), "val");
  if (!val) return std::nullopt;
  auto emu = docx::parse_half_points(*val);
  if (!emu || *emu == 0) return std::nullopt;
  return points(emu);
}

bool is_complex_script(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = text::decode_next(text, pos);
    if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF))
      return true;
  }
  return false;
}

// Line spacing as one w:pPr states it: w:line with the rule "exact" or "atLeast" is a length;
// with "auto" or no rule a multiple of single spacing (w:line / 240). Another rule, or a w:line
// that cannot be read, states nothing.
std::optional<ParagraphValue> line_spacing_of(const xml::Node& ppr) {
  xml::Node spacing = w_child(ppr, "spacing");
  auto line = w_attr(spacing, "line");
  if (!line) return std::nullopt;
  auto twips = docx::parse_twips(*line);
  if (!twips) return std::nullopt;
  auto rule = w_attr(spacing, "lineRule");
  ParagraphValue value;
  if (!rule || *rule == "auto")
    value.multiple = static_cast<double>(*twips) / (240.0 * EMU_PER_TWIP);
  else if (*rule == "exact" || *rule == "atLeast")
    value.length = *twips;
  else
    return std::nullopt;
  return value;
}

// w:line of a table-style source: decimal digits only, with its rule ("auto" when absent).
struct SourceLine {
  long long line = 0;
  std::string rule;
};
std::optional<SourceLine> source_line(const xml::Node& ppr) {
  xml::Node spacing = w_child(ppr, "spacing");
  auto line = digits_only(w_attr(spacing, "line"));
  if (!line) return std::nullopt;
  return SourceLine{*line, w_attr(spacing, "lineRule").value_or("auto")};
}

std::optional<std::string> line_rule_name(const xml::Node& ppr) {
  auto rule = w_attr(w_child(ppr, "spacing"), "lineRule");
  if (!rule) return std::nullopt;
  if (*rule == "exact") return "固定值";
  if (*rule == "atLeast") return "最小值";
  if (*rule == "auto") return "多倍";
  return std::nullopt;
}

// A named paragraph value of one w:pPr, unconverted.
std::optional<ParagraphValue> paragraph_value_of(const xml::Node& ppr, std::string_view attribute) {
  if (attribute == "line_spacing") return line_spacing_of(ppr);
  docx::ParagraphFormat format(ppr);
  std::optional<Length> length;
  if (attribute == "space_before")
    length = format.space_before();
  else if (attribute == "space_after")
    length = format.space_after();
  else if (attribute == "first_line_indent")
    length = format.first_line_indent();
  else if (attribute == "left_indent")
    length = format.left_indent();
  if (!length) return std::nullopt;
  ParagraphValue value;
  value.length = length;
  return value;
}

// The alignment names of the five values the checks know; other values give "未设置".
std::optional<std::string> known_alignment_name(std::string_view value) {
  if (value == "left") return "左对齐";
  if (value == "center") return "居中";
  if (value == "right") return "右对齐";
  if (value == "both") return "两端对齐";
  if (value == "distribute") return "分散对齐";
  return std::nullopt;
}

std::optional<int> alignment_code(std::string_view value) {
  static constexpr std::pair<std::string_view, int> CODES[] = {
      {"left", 0},          {"center", 1},      {"right", 2},      {"both", 3},           {"distribute", 4},
      {"mediumKashida", 5}, {"highKashida", 7}, {"lowKashida", 8}, {"thaiDistribute", 9},
  };
  for (const auto& [name, code] : CODES)
    if (value == name) return code;
  return std::nullopt;
}

std::optional<int> outline_level_of(const xml::Node& ppr) {
  auto level = whole_number(w_attr(w_child(ppr, "outlineLvl"), "val"));
  if (!level || *level < std::numeric_limits<int>::min() || *level >= std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*level) + 1;
}

std::optional<int> heading_number_in_name(const std::string& name) {
  static const regex::Regex HEADING("Heading\\s*(\\d+)", regex::IGNORECASE);
  static const regex::Regex CHINESE_HEADING("标题\\s*(\\d+)", regex::IGNORECASE);
  for (const auto* pattern : {&HEADING, &CHINESE_HEADING}) {
    auto match = pattern->search(name);
    if (!match) continue;
    auto number = text::parse_int(match->group(1));
    if (number && *number <= std::numeric_limits<int>::max()) return static_cast<int>(*number);
  }
  return std::nullopt;
}

// ---- Font names --------------------------------------------------------------------------------

struct FontSlot {
  std::optional<std::string> FontNames::*slot;
  const char* name;
  const char* theme;
};
constexpr FontSlot FONT_SLOTS[] = {
    {&FontNames::east_asia, "eastAsia", "eastAsiaTheme"},
    {&FontNames::ascii, "ascii", "asciiTheme"},
    {&FontNames::h_ansi, "hAnsi", "hAnsiTheme"},
};

// Fills the keys still empty from one w:rFonts: the explicit name when not empty, else (with a
// theme map) the theme attribute through the map, or "THEME:" and its value when the map lacks it.
void fill_names(FontNames& names, const xml::Node& rfonts, const docx::Document::ThemeFonts* theme) {
  if (!rfonts) return;
  for (const auto& s : FONT_SLOTS) {
    auto& slot = names.*(s.slot);
    if (slot) continue;
    if (auto name = non_empty(w_attr(rfonts, s.name))) {
      slot = std::move(name);
      continue;
    }
    if (!theme) continue;
    if (auto theme_name = non_empty(w_attr(rfonts, s.theme))) {
      auto found = theme->find(*theme_name);
      slot = found != theme->end() ? found->second : "THEME:" + *theme_name;
    }
  }
}

// The name one w:rFonts gives a key at the style levels: the explicit name, else (with a theme
// map) the theme attribute through the map or "THEME:" and its value. A key the w:rFonts leaves
// out is inherited, as Word inherits it: an ASCII name sets no East Asian text.
std::optional<std::string> font_key_in(const xml::Node& rfonts, const FontSlot& slot,
                                       const docx::Document::ThemeFonts* theme) {
  if (!rfonts) return std::nullopt;
  if (auto name = non_empty(w_attr(rfonts, slot.name))) return name;
  if (theme)
    if (auto theme_name = non_empty(w_attr(rfonts, slot.theme))) {
      auto found = theme->find(*theme_name);
      return found != theme->end() ? found->second : "THEME:" + *theme_name;
    }
  return std::nullopt;
}

// A style's own w:rFonts gives key K (theme attributes read when `WITH_THEME`).
template <std::size_t K, bool WITH_THEME>
bool rfonts_give(const docx::Style& style) {
  xml::Node rfonts = w_child(style.rpr(), "rFonts");
  if (!rfonts) return false;
  if (non_empty(w_attr(rfonts, FONT_SLOTS[K].name))) return true;
  return WITH_THEME && non_empty(w_attr(rfonts, FONT_SLOTS[K].theme));
}
constexpr docx::Style::Predicate RUN_FONT_KEYS[] = {&rfonts_give<0, true>, &rfonts_give<1, true>,
                                                    &rfonts_give<2, true>};
constexpr docx::Style::Predicate STYLE_FONT_KEYS[] = {&rfonts_give<0, false>, &rfonts_give<1, false>,
                                                      &rfonts_give<2, false>};

// ---- Levels --------------------------------------------------------------------------------------
// Along a style chain the first style that states a property decides. The styles part works out,
// once per property for all its styles, which style of each chain that is
// (docx::Style::first_in_chain), so a reader asks it in constant time however long the chains
// are. A property is a reading of a style's w:rPr or w:pPr; the style states the property when
// the reading gives a value.

template <auto Read>
bool rpr_states(const docx::Style& style) {
  return Read(style.rpr()).has_value();
}

template <auto Read>
bool ppr_states(const docx::Style& style) {
  return Read(style.ppr()).has_value();
}

template <auto Read>
bool style_states(const docx::Style& style) {
  return Read(style).has_value();
}

std::optional<docx::Style> present(const std::optional<docx::Style>& style);

// The reading of the first style along the chain of `start` whose w:rPr (w:pPr) states it.
template <auto Read>
auto chain_rpr_reading(const std::optional<docx::Style>& start) -> decltype(Read(xml::Node())) {
  if (auto s = present(start))
    if (auto stating = s->first_in_chain(&rpr_states<Read>)) return Read(stating->rpr());
  return std::nullopt;
}

template <auto Read>
auto chain_ppr_reading(const std::optional<docx::Style>& start) -> decltype(Read(xml::Node())) {
  if (auto s = present(start))
    if (auto stating = s->first_in_chain(&ppr_states<Read>)) return Read(stating->ppr());
  return std::nullopt;
}

// The starts of the chains of a run's style candidates, in order: the run's character style, the
// paragraph's style (when a paragraph is given), the default character style. A style that comes
// again in a later chain stated nothing the first time, so asking each chain whole gives the
// answers of the candidates taken each style once.
std::array<std::optional<docx::Style>, 3> candidate_chains(const docx::Run& run, const docx::Paragraph& paragraph) {
  return {run.style(), paragraph ? paragraph.style() : std::nullopt,
          run.document().styles().default_style(docx::StyleType::Character)};
}

// The first style candidate of a run that `states` accepts.
std::optional<docx::Style> first_candidate(const docx::Run& run, const docx::Paragraph& paragraph,
                                           docx::Style::Predicate states) {
  for (const auto& start : candidate_chains(run, paragraph))
    if (auto s = present(start))
      if (auto stating = s->first_in_chain(states)) return stating;
  return std::nullopt;
}

// The reading of the w:rPr of the first style candidate that states it.
template <auto Read>
auto candidate_reading(const docx::Run& run, const docx::Paragraph& paragraph) -> decltype(Read(xml::Node())) {
  if (auto stating = first_candidate(run, paragraph, &rpr_states<Read>)) return Read(stating->rpr());
  return std::nullopt;
}

xml::Node default_rpr(const docx::Run& run) { return run.document().styles().default_rpr(); }

std::optional<docx::Style> paragraph_style(const docx::Paragraph& paragraph) { return present(paragraph.style()); }

// The reading of the levels after the paragraph's own properties and the sources: the w:pPr of
// each style along the paragraph's chain, then the document defaults' w:pPr.
template <auto Read>
auto inherited_reading(const docx::Paragraph& paragraph) -> decltype(Read(xml::Node())) {
  if (auto value = chain_ppr_reading<Read>(paragraph_style(paragraph))) return value;
  return Read(paragraph.document().styles().default_ppr());
}

// The readings of single property elements that the levels ask for.
constexpr char B[] = "b";
constexpr char I[] = "i";
constexpr char U[] = "u";
constexpr char STRIKE[] = "strike";
constexpr char HIGHLIGHT[] = "highlight";
constexpr char SHD[] = "shd";
constexpr char EM[] = "em";

template <const char* Element>
std::optional<bool> presence_in(const xml::Node& rpr) {
  return presence(w_child(rpr, Element));
}

template <const char* Element>
std::optional<bool> on_off_in(const xml::Node& rpr) {
  return docx::read_on_off(w_child(rpr, Element));
}

std::optional<bool> underline_in(const xml::Node& rpr) { return underline_reading(w_child(rpr, "u")); }
std::optional<std::string> colour_in(const xml::Node& rpr) { return colour_reading(w_child(rpr, "color")); }
std::optional<double> latin_size_in(const xml::Node& rpr) { return size_of(rpr, false); }
std::optional<double> complex_size_in(const xml::Node& rpr) { return size_of(rpr, true); }

std::optional<ParagraphValue> space_before_in(const xml::Node& ppr) { return paragraph_value_of(ppr, "space_before"); }
std::optional<ParagraphValue> space_after_in(const xml::Node& ppr) { return paragraph_value_of(ppr, "space_after"); }
std::optional<ParagraphValue> first_line_indent_in(const xml::Node& ppr) {
  return paragraph_value_of(ppr, "first_line_indent");
}
std::optional<ParagraphValue> left_indent_in(const xml::Node& ppr) { return paragraph_value_of(ppr, "left_indent"); }

// Both sides in lines when w:spacing states either w:beforeLines or w:afterLines as a whole number.
std::optional<SpacingPair> spacing_lines_in(const xml::Node& ppr) {
  xml::Node spacing = w_child(ppr, "spacing");
  auto before = whole_number(w_attr(spacing, "beforeLines"));
  auto after = whole_number(w_attr(spacing, "afterLines"));
  if (!before && !after) return std::nullopt;
  SpacingPair pair;
  if (before) pair.before = round2(static_cast<double>(*before) / 100.0);
  if (after) pair.after = round2(static_cast<double>(*after) / 100.0);
  return pair;
}

std::optional<double> first_line_chars_in(const xml::Node& ppr) {
  auto hundredths = whole_number(w_attr(w_child(ppr, "ind"), "firstLineChars"));
  if (!hundredths) return std::nullopt;
  return round2(static_cast<double>(*hundredths) / 100.0);
}

std::optional<std::string> jc_in(const xml::Node& ppr) { return w_attr(w_child(ppr, "jc"), "val"); }

// A w:jc with a value that has an alignment code; other values are passed over.
std::optional<int> jc_code_in(const xml::Node& ppr) {
  auto value = jc_in(ppr);
  if (!value) return std::nullopt;
  return alignment_code(*value);
}

// A style's outline level: its own w:outlineLvl + 1, else a heading number in its name.
std::optional<int> style_outline_level(const docx::Style& style) {
  if (auto level = outline_level_of(style.ppr())) return level;
  return heading_number_in_name(style.name());
}

// The first value of a named paragraph value along the chain of `start`, unconverted.
std::optional<ParagraphValue> chain_paragraph_value(const std::optional<docx::Style>& start,
                                                    std::string_view attribute) {
  if (attribute == "line_spacing") return chain_ppr_reading<&line_spacing_of>(start);
  if (attribute == "space_before") return chain_ppr_reading<&space_before_in>(start);
  if (attribute == "space_after") return chain_ppr_reading<&space_after_in>(start);
  if (attribute == "first_line_indent") return chain_ppr_reading<&first_line_indent_in>(start);
  if (attribute == "left_indent") return chain_ppr_reading<&left_indent_in>(start);
  return std::nullopt;
}

// The first of the inherited levels (styles, then defaults) that states a paragraph value.
std::optional<ParagraphValue> inherited_value(const docx::Paragraph& paragraph, std::string_view attribute) {
  if (auto value = chain_paragraph_value(paragraph_style(paragraph), attribute)) return value;
  return paragraph_value_of(paragraph.document().styles().default_ppr(), attribute);
}

// A run flag (bold, italic, underline): the run's own element in its own reading, then the
// presence reading at every other level.
template <auto Presence>
std::optional<bool> run_flag(const docx::Run& run, const docx::Paragraph& paragraph, const StyleSources& sources,
                             std::string_view element, bool underline) {
  if (!run) return std::nullopt;
  xml::Node own = w_child(run.rpr(), element);
  if (auto value = underline ? underline_reading(own) : docx::read_on_off(own)) return value;
  for (const auto& source : sources)
    if (auto value = presence(w_child(source, element))) return value;
  if (auto value = candidate_reading<Presence>(run, paragraph)) return value;
  return presence(w_child(default_rpr(run), element));
}

std::optional<docx::Style> present(const std::optional<docx::Style>& style) {
  if (!style || !*style) return std::nullopt;
  return style;
}

}  // namespace

const std::optional<std::string>& FontNames::at(std::string_view key) const {
  static const std::optional<std::string> none;
  for (const auto& s : FONT_SLOTS)
    if (key == s.name) return this->*(s.slot);
  return none;
}

// ---- Run readers ---------------------------------------------------------------------------

namespace {

enum class Script { None, EastAsian, Ascii, Shared };

// Which of a run's fonts Word sets a character in: East Asian for Han, kana, hangul, CJK marks
// and the full-width forms; ASCII for U+0000 to U+007F; the high-ANSI font for the rest (Latin
// letters with accents, Greek, Cyrillic, general punctuation and symbols), which a w:hint of
// "eastAsia" gives to the East Asian font. White space, controls, complex script (set in the w:cs
// font) and private-use symbols belong to none.
Script script_of(char32_t cp) {
  if (cp <= 0x20 || cp == 0x7F || cp == 0xA0 || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200F) ||
      cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF)
    return Script::None;
  if (cp < 0x80) return Script::Ascii;
  if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0x0900 && cp <= 0x0FFF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
      (cp >= 0xFE70 && cp <= 0xFEFE) || (cp >= 0xE000 && cp <= 0xF8FF))
    return Script::None;
  if ((cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0x2FFF) || (cp >= 0x3001 && cp <= 0x33FF) ||
      (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
      (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE10 && cp <= 0xFE1F) ||
      (cp >= 0xFE30 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF))
    return Script::EastAsian;
  return Script::Shared;
}

}  // namespace

FontSlots font_slots_of_text(std::string_view text, bool east_asia_hint) {
  FontSlots slots;
  std::size_t pos = 0;
  while (pos < text.size()) {
    switch (script_of(text::decode_next(text, pos))) {
      case Script::EastAsian:
        slots.east_asia = true;
        break;
      case Script::Ascii:
        slots.ascii = true;
        break;
      case Script::Shared:
        (east_asia_hint ? slots.east_asia : slots.h_ansi) = true;
        break;
      case Script::None:
        break;
    }
  }
  return slots;
}

namespace {

// The theme names every font a run's text can be set in (its complex-script fonts aside).
bool theme_names_every_font(const docx::Document& document) {
  static constexpr std::string_view KEYS[] = {"majorAscii", "majorHAnsi", "majorEastAsia",
                                              "minorAscii", "minorHAnsi", "minorEastAsia"};
  const auto& theme = document.theme_fonts();
  return std::all_of(std::begin(KEYS), std::end(KEYS),
                     [&theme](std::string_view key) { return theme.contains(std::string(key)); });
}

// The paragraph a run stands in: its nearest w:p, through hyperlinks, fields and smart tags.
docx::Paragraph enclosing_paragraph(const docx::Run& run) {
  for (xml::Node node = run.element().parent(); node; node = node.parent())
    if (node.is("w:p")) return docx::Paragraph(&run.document(), node);
  return {};
}

bool unresolved_theme_font(const std::optional<std::string>& name) { return name && name->starts_with("THEME:"); }

}  // namespace

FontSlots get_run_font_slots(const docx::Run& run, const docx::Paragraph& paragraph) {
  if (!run) return {};
  const auto hint = w_attr(w_child(run.rpr(), "rFonts"), "hint");
  FontSlots slots = font_slots_of_text(run.text(), hint && *hint == "eastAsia");
  // A theme font the document's theme does not name (a package without its theme part) is set in
  // a font Word picks by its own version and language, which nothing in the document tells.
  if (slots.any() && !theme_names_every_font(run.document())) {
    // A view of its own per run would look for the paragraph's w:pPr again each time: a paragraph
    // of many runs without one would be searched child by child for every run.
    const FontNames names = get_run_font_names(run, paragraph ? paragraph : enclosing_paragraph(run));
    if (unresolved_theme_font(names.east_asia)) slots.east_asia = false;
    if (unresolved_theme_font(names.ascii)) slots.ascii = false;
    if (unresolved_theme_font(names.h_ansi)) slots.h_ansi = false;
  }
  return slots;
}

FontNames get_run_font_names(const docx::Run& run, const docx::Paragraph& paragraph,
                             const StyleSources& style_rpr_sources) {
  FontNames names;
  if (!run) return names;
  const auto& theme = run.document().theme_fonts();
  xml::Node own = w_child(run.rpr(), "rFonts");
  fill_names(names, own, &theme);
  for (const auto& source : style_rpr_sources) {
    if (names.complete()) return names;
    fill_names(names, w_child(source, "rFonts"), &theme);
  }
  if (names.complete()) return names;
  // Each key still empty from the first style candidate that gives it.
  for (std::size_t k = 0; k < std::size(FONT_SLOTS); ++k) {
    auto& slot = names.*(FONT_SLOTS[k].slot);
    if (slot) continue;
    if (auto stating = first_candidate(run, paragraph, RUN_FONT_KEYS[k]))
      slot = font_key_in(w_child(stating->rpr(), "rFonts"), FONT_SLOTS[k], &theme);
  }
  if (names.complete()) return names;
  fill_names(names, w_child(default_rpr(run), "rFonts"), &theme);
  return names;
}

std::optional<double> get_run_font_size_pt(const docx::Run& run, const docx::Paragraph& paragraph,
                                           const StyleSources& style_rpr_sources) {
  if (!run) return std::nullopt;
  const bool complex_script = is_complex_script(run.text());
  xml::Node own = run.rpr();
  if (auto size = size_of(own, complex_script)) return size;
  if (auto size = measured_size(own)) return size;
  for (const auto& source : style_rpr_sources)
    if (auto size = size_of(source, complex_script)) return size;
  if (auto size = complex_script ? candidate_reading<&complex_size_in>(run, paragraph)
                                 : candidate_reading<&latin_size_in>(run, paragraph))
    return size;
  return size_of(default_rpr(run), complex_script);
}

std::optional<bool> get_run_bold(const docx::Run& run, const docx::Paragraph& paragraph,
                                 const StyleSources& style_rpr_sources) {
  return run_flag<&presence_in<B>>(run, paragraph, style_rpr_sources, "b", false);
}

std::optional<bool> get_run_italic(const docx::Run& run, const docx::Paragraph& paragraph,
                                   const StyleSources& style_rpr_sources) {
  return run_flag<&presence_in<I>>(run, paragraph, style_rpr_sources, "i", false);
}

std::optional<bool> get_run_underline(const docx::Run& run, const docx::Paragraph& paragraph,
                                      const StyleSources& style_rpr_sources) {
  return run_flag<&presence_in<U>>(run, paragraph, style_rpr_sources, "u", true);
}

std::optional<std::string> get_run_color_hex(const docx::Run& run, const docx::Paragraph& paragraph,
                                             const StyleSources& style_rpr_sources) {
  if (!run) return std::nullopt;
  xml::Node own = w_child(run.rpr(), "color");
  if (auto val = w_attr(own, "val"); val && is_hex_colour(*val)) return ascii_upper(*val);
  for (const auto& source : style_rpr_sources)
    if (auto colour = colour_reading(w_child(source, "color"))) return colour;
  if (auto theme = non_empty(w_attr(own, "themeColor"))) return "THEME:" + *theme;
  if (auto colour = candidate_reading<&colour_in>(run, paragraph)) return colour;
  return colour_reading(w_child(default_rpr(run), "color"));
}

bool run_has_word_effect(const docx::Run& run, std::string_view effect, const docx::Paragraph& paragraph,
                         const StyleSources& style_rpr_sources) {
  std::string_view element;
  std::optional<bool> (*at_styles)(const docx::Run&, const docx::Paragraph&) = nullptr;
  if (effect == "highlight") {
    element = "highlight";
    at_styles = &candidate_reading<&presence_in<HIGHLIGHT>>;
  } else if (effect == "shading") {
    element = "shd";
    at_styles = &candidate_reading<&presence_in<SHD>>;
  } else if (effect == "emphasis") {
    element = "em";
    at_styles = &candidate_reading<&presence_in<EM>>;
  } else if (effect == "strike") {
    element = "strike";
    at_styles = &candidate_reading<&presence_in<STRIKE>>;
  } else {
    return false;
  }
  if (!run) return false;
  if (auto value = presence(w_child(run.rpr(), element))) return *value;
  for (const auto& source : style_rpr_sources)
    if (auto value = presence(w_child(source, element))) return *value;
  if (auto value = at_styles(run, paragraph)) return *value;
  return presence(w_child(default_rpr(run), element)).value_or(false);
}

// ---- Paragraph readers ---------------------------------------------------------------------

std::optional<double> get_paragraph_line_spacing_pt(const docx::Paragraph& paragraph,
                                                    const StyleSources& style_ppr_sources) {
  if (!paragraph) return std::nullopt;
  if (auto own = line_spacing_of(paragraph.ppr()); own && own->length) return points(own->length);
  for (const auto& source : style_ppr_sources) {
    auto line = source_line(source);
    if (line && (line->rule == "exact" || line->rule == "atLeast")) return round2(static_cast<double>(line->line) / 20.0);
  }
  auto inherited = inherited_value(paragraph, "line_spacing");
  if (!inherited) return std::nullopt;
  return points(inherited->length);
}

std::optional<double> get_paragraph_line_spacing_multiple(const docx::Paragraph& paragraph,
                                                          const StyleSources& style_ppr_sources) {
  if (!paragraph) return std::nullopt;
  if (auto own = line_spacing_of(paragraph.ppr()); own && own->multiple) return round2(*own->multiple);
  for (const auto& source : style_ppr_sources) {
    auto line = source_line(source);
    if (line && line->rule == "auto") return numbers::round_half_even(static_cast<double>(line->line) / 240.0, 3);
  }
  auto inherited = inherited_value(paragraph, "line_spacing");
  if (!inherited || !inherited->multiple) return std::nullopt;
  return round2(*inherited->multiple);
}

std::optional<std::string> get_paragraph_line_spacing_type(const docx::Paragraph& paragraph,
                                                           const StyleSources& style_ppr_sources) {
  if (!paragraph) return std::nullopt;
  if (auto type = line_rule_name(paragraph.ppr())) return type;
  for (const auto& source : style_ppr_sources)
    if (auto type = line_rule_name(source)) return type;
  return inherited_reading<&line_rule_name>(paragraph);
}

SpacingPair get_paragraph_spacing_before_after_pt(const docx::Paragraph& paragraph,
                                                  const StyleSources& style_ppr_sources) {
  SpacingPair pair;
  if (!paragraph) return pair;
  auto side = [&](const char* attribute, std::string_view value_name) -> std::optional<double> {
    if (auto own = paragraph_value_of(paragraph.ppr(), value_name)) return points(own->length);
    for (const auto& source : style_ppr_sources)
      if (auto twips = whole_number(w_attr(w_child(source, "spacing"), attribute)))
        return round2(static_cast<double>(*twips) / 20.0);
    if (auto inherited = inherited_value(paragraph, value_name)) return points(inherited->length);
    return std::nullopt;
  };
  pair.before = side("before", "space_before");
  pair.after = side("after", "space_after");
  return pair;
}

SpacingPair get_paragraph_spacing_before_after_lines(const docx::Paragraph& paragraph,
                                                     const StyleSources& style_ppr_sources) {
  if (!paragraph) return {};
  if (auto pair = spacing_lines_in(paragraph.ppr())) return *pair;
  for (const auto& source : style_ppr_sources)
    if (auto pair = spacing_lines_in(source)) return *pair;
  return inherited_reading<&spacing_lines_in>(paragraph).value_or(SpacingPair{});
}

std::optional<double> get_first_line_indent_pt(const docx::Paragraph& paragraph,
                                               const StyleSources& style_ppr_sources) {
  if (!paragraph) return std::nullopt;
  if (auto own = docx::ParagraphFormat(paragraph.ppr()).first_line_indent()) return points(own);
  for (const auto& source : style_ppr_sources)
    if (auto twips = whole_number(w_attr(w_child(source, "ind"), "firstLine")))
      return round2(static_cast<double>(*twips) / 20.0);
  if (auto inherited = inherited_value(paragraph, "first_line_indent")) return points(inherited->length);
  return std::nullopt;
}

std::optional<double> get_first_line_indent_chars(const docx::Paragraph& paragraph,
                                                  const StyleSources& style_ppr_sources) {
  if (!paragraph) return std::nullopt;
  if (auto chars = first_line_chars_in(paragraph.ppr())) return chars;
  for (const auto& source : style_ppr_sources)
    if (auto chars = first_line_chars_in(source)) return chars;
  return inherited_reading<&first_line_chars_in>(paragraph);
}

std::optional<double> get_left_indent_pt(const docx::Paragraph& paragraph) {
  if (!paragraph) return std::nullopt;
  if (auto own = docx::ParagraphFormat(paragraph.ppr()).left_indent()) return points(own);
  if (auto inherited = inherited_value(paragraph, "left_indent")) return points(inherited->length);
  return std::nullopt;
}

std::string get_alignment_name(const docx::Paragraph& paragraph, const StyleSources& style_ppr_sources) {
  static const std::string LEFT = "左对齐";
  static const std::string UNSET = "未设置";
  if (!paragraph) return LEFT;
  if (auto own = jc_in(paragraph.ppr())) return known_alignment_name(*own).value_or(UNSET);
  for (const auto& source : style_ppr_sources)
    if (auto value = jc_in(source))
      if (auto name = known_alignment_name(*value)) return *name;
  if (auto value = inherited_reading<&jc_in>(paragraph)) return known_alignment_name(*value).value_or(UNSET);
  return LEFT;
}

std::optional<int> get_outline_level(const docx::Paragraph& paragraph) {
  if (!paragraph) return std::nullopt;
  if (auto own = outline_level_of(paragraph.ppr())) return own;
  if (auto style = paragraph_style(paragraph))
    if (auto stating = style->first_in_chain(&style_states<&style_outline_level>))
      return style_outline_level(*stating);
  return outline_level_of(paragraph.document().styles().default_ppr());
}

// ---- Style readers -------------------------------------------------------------------------

std::vector<docx::Style> iter_style_chain(const std::optional<docx::Style>& style) {
  auto s = present(style);
  if (!s) return {};
  return s->chain();
}

FontNames get_style_rfonts(const std::optional<docx::Style>& style) {
  FontNames names;
  auto s = present(style);
  if (!s) return names;
  for (std::size_t k = 0; k < std::size(FONT_SLOTS); ++k)
    if (auto stating = s->first_in_chain(STYLE_FONT_KEYS[k]))
      names.*(FONT_SLOTS[k].slot) = font_key_in(w_child(stating->rpr(), "rFonts"), FONT_SLOTS[k], nullptr);
  return names;
}

std::optional<double> get_style_font_size_pt(const std::optional<docx::Style>& style) {
  auto s = present(style);
  if (!s) return std::nullopt;
  if (auto size = chain_rpr_reading<&measured_size>(s)) return size;
  // The document defaults of the styles part that holds the style.
  xml::Node root = s->element().parent();
  xml::Node defaults = w_child(w_child(w_child(root, "docDefaults"), "rPrDefault"), "rPr");
  return size_of(defaults, false);
}

std::optional<bool> get_style_bool(const std::optional<docx::Style>& style, std::string_view attribute) {
  if (attribute == "bold") return chain_rpr_reading<&on_off_in<B>>(style);
  if (attribute == "italic") return chain_rpr_reading<&on_off_in<I>>(style);
  if (attribute == "underline") return chain_rpr_reading<&underline_in>(style);
  return std::nullopt;
}

std::optional<double> get_style_paragraph_length_pt(const std::optional<docx::Style>& style,
                                                    std::string_view attribute) {
  auto value = get_style_paragraph_value(style, attribute);
  if (!value) return std::nullopt;
  return points(value->length);
}

std::optional<ParagraphValue> get_style_paragraph_value(const std::optional<docx::Style>& style,
                                                        std::string_view attribute) {
  return chain_paragraph_value(style, attribute);
}

std::optional<int> get_style_alignment(const std::optional<docx::Style>& style) {
  return chain_ppr_reading<&jc_code_in>(style);
}

// ---- Conversions and structure -------------------------------------------------------------

std::optional<double> pt_from_length(std::optional<docx::Length> value) { return points(value); }

std::optional<double> cm_from_emu(std::optional<docx::Length> value) {
  if (!value) return std::nullopt;
  return numbers::round_half_even(static_cast<double>(*value) / EMU_PER_CM, 3);
}

std::optional<int> detect_heading_level(std::string_view text) {
  static const std::string NUMS(CHINESE_NUMS);
  static const regex::Regex CHINESE_ORDINAL("^[" + NUMS + "]+[、.．]\\s*\\S+");
  static const regex::Regex BRACKETED_ORDINAL("^[（(][" + NUMS + "]+[）)]\\s*\\S+");
  static const regex::Regex NUMBER_COMMA("^\\d+[、]\\s*\\S+");
  static const regex::Regex DOTTED_NUMBER("^(\\d+(?:\\.\\d+)+)[、.．]?\\s*\\S+");
  static const regex::Regex NUMBER_POINT("^\\d+\\.\\s*\\S+");
  static const regex::Regex CHAPTER("^第[一二三四五六七八九十百]+章\\s*\\S+");

  std::string stripped = text::strip(text);
  if (stripped.empty()) return std::nullopt;
  if (CHINESE_ORDINAL.match(stripped)) return 1;
  if (BRACKETED_ORDINAL.match(stripped)) return 2;
  if (NUMBER_COMMA.match(stripped)) return 2;
  if (auto m = DOTTED_NUMBER.match(stripped)) {
    auto number = m->group(1);
    auto parts = static_cast<int>(std::count(number.begin(), number.end(), '.')) + 1;
    return std::min(parts + 1, 6);
  }
  if (NUMBER_POINT.match(stripped)) return 2;
  if (CHAPTER.match(stripped)) return 1;
  return std::nullopt;
}

std::vector<docx::BlockItem> iter_block_items(const docx::Document& document) { return document.block_items(); }

std::vector<docx::BlockItem> iter_block_items(const docx::Cell& cell) {
  if (!cell) throw errors::ValueError("Unsupported parent");
  return cell.block_items();
}

std::vector<docx::BlockItem> iter_block_items(const docx::Document& document, const xml::Node& parent) {
  if (parent.is(xml::ns::W, "document")) return docx::block_items_of(document, w_child(parent, "body"));
  if (parent.is(xml::ns::W, "body") || parent.is(xml::ns::W, "tc")) return docx::block_items_of(document, parent);
  throw errors::ValueError("Unsupported parent");
}

}  // namespace tessaly::word_utils
