// List-numbering facts of the body paragraphs, read once when the engine is built, and the body
// caches built on them: the body blocks with their visible text, the heading analysis (the
// headings the document declares, and its contents entries) and the body paragraphs that the
// body format checks cover. Also the number tokens and Chinese numerals that the heading checks
// share.
#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "engine/docx/part_names.h"
#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

namespace {

using numbering_format_resolver::LevelKey;
using numbering_format_resolver::NumberingCounters;

// The highest level that has a switch and a number pattern of its own. Levels 7 to 9 are still
// recorded as headings by heading_analysis, but never as strict ones.
constexpr int MAX_HEADING_LEVEL = 6;
// Outline levels 1 to 9 are headings; Word's body-text level reads 10.
constexpr int MAX_OUTLINE_LEVEL = 9;

// Returns a reference, either into `rules`, valid while those stay unchanged, or to one shared
// null value, so callers can test the result without a separate check for a missing key.
const json::Value& rule_at(const json::Value& rules, std::string_view key) {
  static const json::Value absent;
  if (!rules.is_object()) return absent;
  auto found = rules.find(std::string(key));
  return found == rules.end() ? absent : *found;
}

bool level_enabled(const json::Value& rules, int level) {
  return to_bool(rule_at(rules, "level" + std::to_string(level) + "_enabled"));
}

// The value of one of 一 to 九, or 0.
int chinese_digit(char32_t cp) {
  static constexpr std::u32string_view DIGITS = U"一二三四五六七八九";
  // The place in the string is the value less one: 三 is found at 2 and gives 3.
  auto pos = DIGITS.find(cp);
  return pos == std::u32string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

// A part of a Chinese numeral around 十: its value when it is a single digit 一 to 九, else 0.
int single_digit_or_zero(std::u32string_view part) { return part.size() == 1 ? chinese_digit(part[0]) : 0; }

std::optional<long long> parse_integer(std::string_view value) { return text::parse_int(value); }

// Integer groups joined by any of `separators`; nullopt when a group does not fit.
std::optional<std::vector<long long>> integer_groups(std::string_view number, std::u32string_view separators) {
  std::vector<long long> values;
  std::string group;
  // Closes the current group. It also runs once after the loop, since the last group has no
  // separator behind it, so a successful result holds at least one value; leading_number_token
  // relies on that when it takes back(). "2.3.1" gives 2, 3 and 1.
  auto flush = [&]() {
    auto value = parse_integer(group);
    group.clear();
    if (!value) return false;
    values.push_back(*value);
    return true;
  };
  for (char32_t cp : text::to_u32(number)) {
    if (separators.find(cp) != std::u32string_view::npos) {
      if (!flush()) return std::nullopt;
    } else {
      text::append_utf8(group, cp);
    }
  }
  if (!flush()) return std::nullopt;
  return values;
}

// ---- Reading the list definitions --------------------------------------------------------

std::optional<double> scaled(const std::optional<std::string>& value, double divisor) {
  if (!value) return std::nullopt;
  auto number = text::parse_float(*value);
  if (!number) return std::nullopt;
  // Rounded to two places so that values from different units compare evenly: 425 twips over 20
  // gives 21.25 points.
  return numbers::round_half_even(*number / divisor, 2);
}

std::optional<double> negated(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  // Zero is returned as plain 0.0, because negating it would give -0.0, which can show up as "-0"
  // in text.
  return *value == 0 ? 0.0 : -*value;
}

// The w:ind attributes left, right, hanging and firstLine (with a name suffix), scaled; a hanging
// indent without a first-line indent gives its negation as the first-line indent.
void read_indents(const xml::Node& ind, const std::string& suffix, double divisor, std::optional<double>& left,
                  std::optional<double>& right, std::optional<double>& hanging, std::optional<double>& first_line) {
  // The suffix picks the unit family: "left" reads w:left with an empty suffix and w:leftChars
  // with "Chars".
  auto read = [&](const char* name) { return scaled(ind.attribute(std::string("w:") + name + suffix), divisor); };
  auto set = [](std::optional<double>& slot, std::optional<double> value) {
    // An absent attribute leaves the slot as it was. When an override is laid over a copied level,
    // the indents it does not state therefore survive.
    if (value) slot = value;
  };
  set(left, read("left"));
  set(right, read("right"));
  // A stated firstLine wins over the hanging indent. With only hanging="420", the hanging indent
  // is 21 points and the first-line indent -21.
  auto hanging_value = read("hanging");
  auto first_value = read("firstLine");
  set(hanging, hanging_value);
  set(first_line, first_value ? first_value : negated(hanging_value));
}

// The font, size and indent properties of a w:lvl, put on `spec` where the level states them.
void read_level_properties(const xml::Node& lvl, LevelSpec& spec, const docx::Document::ThemeFonts& theme) {
  xml::Node rpr = lvl.child("w:rPr");
  if (xml::Node rfonts = rpr.child("w:rFonts")) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> ATTRIBUTES = {{
        {"w:eastAsia", "w:eastAsiaTheme"},
        {"w:ascii", "w:asciiTheme"},
        {"w:hAnsi", "w:hAnsiTheme"},
    }};
    word_utils::FontNames names;
    std::optional<std::string>* slots[] = {&names.east_asia, &names.ascii, &names.h_ansi};
    bool any = false;
    for (std::size_t i = 0; i < ATTRIBUTES.size(); ++i) {
      auto name = rfonts.attribute(ATTRIBUTES[i].first);
      if (!name || name->empty()) {
        name.reset();
        // A theme font the theme does not name (no theme part) is one Word picks by its own
        // version and language: the level names no font a check could compare.
        if (auto theme_name = rfonts.attribute(ATTRIBUTES[i].second); theme_name && !theme_name->empty())
          if (auto found = theme.find(*theme_name); found != theme.end()) name = found->second;
      }
      if (name) {
        *slots[i] = std::move(name);
        any = true;
      }
    }
    // A level that names no font leaves whatever spec already held, which matters when an override
    // is read onto a copied level.
    if (any) spec.font_names = std::move(names);
  }
  // Sizes are stored in half-points, so "21" gives 10.5. The complex-script size is read only if
  // the level has no w:sz.
  if (xml::Node size = rpr.child("w:sz")) {
    if (auto pt = scaled(size.attribute("w:val"), 2)) spec.font_size_pt = pt;
  } else if (xml::Node size_cs = rpr.child("w:szCs")) {
    if (auto pt = scaled(size_cs.attribute("w:val"), 2)) spec.font_size_pt = pt;
  }
  if (xml::Node ind = lvl.child("w:pPr").child("w:ind")) {
    // Twips to points, then hundredths of a character to characters.
    read_indents(ind, "", 20, spec.left_indent_pt, spec.right_indent_pt, spec.hanging_indent_pt,
                 spec.first_line_indent_pt);
    read_indents(ind, "Chars", 100, spec.left_indent_chars, spec.right_indent_chars, spec.hanging_indent_chars,
                 spec.first_line_indent_chars);
  }
}

// A missing attribute and one that is not an integer both give the fallback.
long long integer_attribute(const xml::Node& element, std::string_view name, long long fallback) {
  auto value = element.attribute(name);
  if (!value) return fallback;
  return parse_integer(*value).value_or(fallback);
}

// The w:ilvl attribute of a level; 0 when absent, not an integer or out of range.
int level_index(const xml::Node& element) {
  long long value = integer_attribute(element, "w:ilvl", 0);
  return value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max() ? 0
                                                                                           : static_cast<int>(value);
}

// The starting point for a level that only an override mentions: the default text for its depth,
// with everything else as LevelSpec initialises it.
LevelSpec new_level(int ilvl) {
  LevelSpec spec;
  spec.text = numbering_format_resolver::default_level_text(ilvl);
  return spec;
}

// Every level of every numbering instance of "word/numbering.xml"; empty when the part is
// missing or cannot be read.
NumberingSpecs read_numbering_specs(const docx::Document& doc) {
  // Works in two passes: first the abstract definitions by their id, then each numbering instance,
  // which copies the levels of its definition and lays its own overrides on top. The result is
  // keyed by instance and level, the same pair that paragraphs refer to.
  const xml::Document* part = doc.package().try_xml(docx::parts::NUMBERING);
  if (!part) return {};
  xml::Node root = part->root();
  const auto& theme = doc.theme_fonts();

  std::map<long long, std::map<int, LevelSpec>> abstract_levels;
  for (const xml::Node& abstract : root.children("w:abstractNum")) {
    std::map<int, LevelSpec> levels;
    for (const xml::Node& lvl : abstract.children("w:lvl")) {
      int ilvl = level_index(lvl);
      LevelSpec spec;
      spec.start = integer_attribute(lvl.child("w:start"), "w:val", 1);
      spec.fmt = lvl.child("w:numFmt").attribute_or("w:val", "decimal");
      auto level_text = lvl.child("w:lvlText").attribute("w:val");
      // The default replaces only a missing level text. One that is present but empty is kept,
      // because it says that the level shows no text.
      spec.text = level_text ? *level_text : numbering_format_resolver::default_level_text(ilvl);
      spec.style_id = lvl.child("w:pStyle").attribute_or("w:val", "");
      // Kept zero-based as in the XML, and declared_heading_level_fast adds 1. A value outside 0
      // to 9 is ignored, as if the level stated none.
      if (auto outline = lvl.child("w:pPr").child("w:outlineLvl").attribute("w:val"))
        if (auto value = parse_integer(*outline); value && *value >= 0 && *value <= 9)
          spec.outline_level = static_cast<int>(*value);
      read_level_properties(lvl, spec, theme);
      // If a definition lists the same level twice, the last one counts.
      levels.insert_or_assign(ilvl, std::move(spec));
    }
    abstract_levels.insert_or_assign(integer_attribute(abstract, "w:abstractNumId", -1), std::move(levels));
  }

  NumberingSpecs specs;
  for (const xml::Node& num : root.children("w:num")) {
    long long num_id = integer_attribute(num, "w:numId", -1);
    std::map<int, LevelSpec> levels;
    if (xml::Node abstract_ref = num.child("w:abstractNumId")) {
      auto value = abstract_ref.attribute("w:val");
      auto abstract_id = value ? parse_integer(*value) : std::nullopt;
      if (abstract_id) {
        // The levels are copied, not shared, since several instances can point to one definition
        // and the overrides of one must not reach the others.
        if (auto found = abstract_levels.find(*abstract_id); found != abstract_levels.end()) levels = found->second;
      }
    }
    for (const xml::Node& override_element : num.children("w:lvlOverride")) {
      int ilvl = level_index(override_element);
      xml::Node lvl = override_element.child("w:lvl");
      xml::Node start = override_element.child("w:startOverride");
      if (!lvl && !start) continue;
      // Keeps the level copied from the definition if there is one and creates a default level
      // otherwise, so an override can also add a level.
      auto [entry, created] = levels.try_emplace(ilvl, new_level(ilvl));
      if (lvl) read_level_properties(lvl, entry->second, theme);
      // A start override without a usable number keeps the start the level already had.
      if (start) entry->second.start = integer_attribute(start, "w:val", entry->second.start);
    }
    for (auto& [ilvl, spec] : levels) specs.insert_or_assign(LevelKey{num_id, ilvl}, std::move(spec));
  }
  return specs;
}

std::optional<std::string> render_auto_number_label(const NumberingSpecs& specs, const NumberingCounters& counters,
                                                    long long num_id, int ilvl) {
  // Passing number_format makes the rendered labels follow the same numeral rules as the rest of
  // the heading checks.
  return numbering_format_resolver::render_numbering_label(specs, counters, num_id, ilvl, number_format);
}

// ---- Heading levels ----------------------------------------------------------------------

std::optional<int> outline_value(const xml::Node& ppr) {
  auto value = ppr.child("w:outlineLvl").attribute("w:val");
  if (!value) return std::nullopt;
  auto level = parse_integer(*value);
  // Clamping before the cast also keeps the caller's + 1 from overflowing an int.
  if (!level) return std::nullopt;
  // Far outside Word's 0 to 9 a value declares nothing a check could use; keep it in range.
  return static_cast<int>(std::clamp(*level, -1000LL, 1000LL));
}

std::optional<int> style_name_level(const std::string& name) {
  // The name is searched and not matched in full, so a custom style whose name merely contains
  // "Heading 2" counts as level 2.
  static const regex::Regex HEADING_NAME(R"((?:Heading|标题)\s*(\d+))", regex::IGNORECASE);
  auto m = HEADING_NAME.search(name);
  if (!m) return std::nullopt;
  auto level = parse_integer(m->group(1));
  // A number too large to parse still counts as a declared level, but 1000 lies outside every
  // range the callers accept, so the paragraph does not become a heading.
  if (!level) return 1000;
  return static_cast<int>(std::clamp(*level, -1000LL, 1000LL));
}

// A style name of the contents: "TOC N", "目录 N", "TOC Heading", "TOC 标题" (any case).
bool named_contents_style(std::string_view name) {
  // The whole name has to fit, and a number or heading word is required: "TOC 1" and "目录 2" match,
  // while "TOC" alone does not.
  static const regex::Regex CONTENTS(R"(^\s*(?:toc|目录)\s*(?:\d+|heading|标题)\s*$)", regex::IGNORECASE);
  return CONTENTS.contains_match(name);
}

// The instruction of a field, trimmed, opens with the TOC field name.
bool toc_instruction(std::string_view instruction) {
  // A blank, a backslash or the end must follow, so a longer word that starts with these letters
  // is no match. The leading blanks that field instructions often carry are allowed.
  static const regex::Regex TOC(R"(^\s*TOC(?:\s|\\|$))", regex::IGNORECASE);
  return TOC.contains_match(instruction);
}

}  // namespace

// ---- Numerals and list numbering ---------------------------------------------------------

std::optional<long long> chinese_number_to_int(std::string_view value) {
  // Reads the numerals 一 to 九十九 by where 十 stands: 十五 is 10 + 5, 三十 is 3 * 10, and 二十三 is 2 * 10 +
  // 3. Single characters are settled first, so the later branches have at least one character on
  // some side of 十. Empty text and text without 十 that is longer than one character give nullopt.
  const std::u32string numerals = text::to_u32(text::strip(value));
  if (numerals.empty()) return std::nullopt;
  if (numerals == U"十") return 10;
  if (numerals.size() == 1) {
    int digit = chinese_digit(numerals[0]);
    return digit ? std::optional<long long>(digit) : std::nullopt;
  }
  const std::u32string_view all(numerals);
  if (all.front() == U'十') return 10 + single_digit_or_zero(all.substr(1));
  if (all.back() == U'十') return 10 * single_digit_or_zero(all.substr(0, all.size() - 1));
  auto ten = all.find(U'十');
  if (ten != std::u32string_view::npos)
    return 10 * single_digit_or_zero(all.substr(0, ten)) + single_digit_or_zero(all.substr(ten + 1));
  return std::nullopt;
}

// The counterpart of chinese_number_to_int for 1 to 99. Values outside that range come back in
// Arabic digits, so 100 gives "100".
std::string int_to_chinese_number(long long value) {
  static constexpr std::array<std::string_view, 10> DIGITS = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  if (value < 1 || value > 99) return std::to_string(value);
  if (value < 10) return std::string(DIGITS[value]);
  if (value == 10) return "十";
  // From 11 to 19 the leading 一 is left out: 12 is 十二, not 一十二.
  if (value < 20) return "十" + std::string(DIGITS[value % 10]);
  // DIGITS[0] is empty, so round tens need no case of their own: 40 gives 四十.
  return std::string(DIGITS[value / 10]) + "十" + std::string(DIGITS[value % 10]);
}

std::string number_format(long long value, std::string_view format) {
  // Any format whose name begins with "chinese", in any case, uses Chinese numerals; every other
  // format is written in Arabic digits.
  if (text::lower(format).starts_with("chinese")) return int_to_chinese_number(value);
  return std::to_string(value);
}

AutoNumberInfo auto_number_info_by_paragraph(const std::string& /*docx_path*/, const docx::Document& doc) {
  // Replays the list counters over the body from the first paragraph to the last, so the order of
  // the walk decides every label. Paragraphs without numbering get no record. A numbered paragraph
  // without text still advances its counter, because the text is not looked at here.
  const NumberingSpecs specs = read_numbering_specs(doc);
  AutoNumberInfo info;
  if (specs.empty()) return info;
  NumberingCounters counters;
  for (const auto& [index, paragraph] : iter_body_paragraphs(doc)) {
    auto numbering = numbering_format_resolver::resolve_paragraph_numbering(paragraph);
    if (!numbering) continue;
    const auto [num_id, ilvl] = *numbering;
    AutoNumberRecord record;
    record.num_id = num_id;
    record.ilvl = ilvl;
    auto spec = specs.find(*numbering);
    // The paragraph points to a level that has no definition. It is recorded for review with no
    // spec and no label, and the counters are left alone.
    if (spec == specs.end()) {
      record.review_required = true;
      record.definition_missing = true;
      info.emplace(index, std::move(record));
      continue;
    }
    // A new item restarts the deeper levels of its instance.
    for (auto it = counters.lower_bound({num_id, ilvl + 1}); it != counters.end() && it->first.first == num_id;)
      it = counters.erase(it);
    // The first item of a level takes its start value and later ones add 1. With starts of 1, the
    // level sequence 0, 1, 1, 0, 1 counts 1, then 1 and 2 below it, then 2, then 1 again, because
    // the second top item erased the deeper counter.
    auto [counter, fresh] = counters.try_emplace(*numbering, spec->second.start);
    // Stops at the largest value instead of overflowing, which would be undefined for a signed
    // integer.
    if (!fresh && counter->second < std::numeric_limits<long long>::max()) ++counter->second;
    auto label = render_auto_number_label(specs, counters, num_id, ilvl);
    record.label = label.value_or("");
    record.spec = spec->second;
    // A label that could not be rendered is stored as empty and marked for review, which sets it
    // apart from a level whose label really is empty.
    record.review_required = !label;
    info.emplace(index, std::move(record));
  }
  return info;
}

// ---- Number tokens -----------------------------------------------------------------------

std::optional<LeadingNumberToken> leading_number_token(std::string_view value) {
  // Splits a number typed at the start of a text into parent values and the item's own value. The
  // forms are tried from the most specific on: Chinese numerals with a mark, dotted decimals, then
  // single Arabic numbers. "1.2 范围" gives kind "decimal", parents {1} and value 2.
  static const regex::Regex CHINESE(R"(^([一二三四五六七八九十]+)[、.．]\s*\S+)");
  static const regex::Regex DECIMAL(R"(^(\d+(?:\.\d+)+)[、.．]?\s*\S+)");
  static const regex::Regex ARABIC_COMMA(R"(^(\d+)[、]\s*\S+)");
  // After a point a blank is required, unlike after 、: "3. 范围" is item 3, but "3.范围" gives no
  // token.
  static const regex::Regex ARABIC_POINT(R"(^(\d+)\.\s+\S+)");
  const std::string stripped = text::strip(value);
  if (auto m = CHINESE.match(stripped)) {
    // The token is always written with 、, whatever mark stood in the text, so 一．总则 gives 一、.
    return LeadingNumberToken{"chinese", {}, chinese_number_to_int(m->group(1)), m->group(1) + "、"};
  }
  if (auto m = DECIMAL.match(stripped)) {
    auto groups = integer_groups(m->group(1), U".");
    if (!groups) return std::nullopt;
    // The last group is the item's own number and the rest are its parents: "2.3.1" leaves {2, 3}
    // with value 1.
    long long last = groups->back();
    groups->pop_back();
    return LeadingNumberToken{"decimal", std::move(*groups), last, m->group(1) + "、"};
  }
  for (const auto* pattern : {&ARABIC_COMMA, &ARABIC_POINT}) {
    if (auto m = pattern->match(stripped)) {
      auto number = parse_integer(m->group(1));
      if (!number) return std::nullopt;
      return LeadingNumberToken{"arabic", {}, number, m->group(1) + "、"};
    }
  }
  return std::nullopt;
}

std::string extract_number_text(std::string_view value) {
  static const regex::Regex CHAPTER(R"(^(第(?:[一二三四五六七八九十百]+|\d+)章[、.．。]?))");
  // Chinese numerals and a letter are a number only before a mark, a blank or the end: 「八大模块」
  // and 「BIM应用」 open with a word.
  static const regex::Regex NUMBER(
      R"(^([（(]?(?:\d+(?:\.\d+)*[、.)）．]?|(?:[一二三四五六七八九十]+|[A-Za-z])(?:[、.)）．]|(?=\s|$)))))");
  const std::string stripped = text::strip(value);
  // Chapter forms go first because they open with 第, which the general pattern does not accept.
  // The general form takes Arabic digits even without a mark, so "2024年" gives "2024", and it
  // keeps a bracket pair, so "（三）总则" gives "（三）".
  if (auto m = CHAPTER.match(stripped)) return m->group(1);
  if (auto m = NUMBER.match(stripped)) return text::strip(m->group(0));
  return {};
}

// Returns the number exactly as typed, with its mark, or an empty text. Compared with
// extract_number_text it is stricter about digits, which need a closing mark or brackets.
std::string manual_heading_token(std::string_view value) {
  // The lookahead in the third pattern keeps decimals out: "1.5倍" yields nothing, because the
  // point is followed by a digit, while "1.2.范围" yields "1.2.".
  static const regex::Regex PATTERNS[] = {
      regex::Regex(R"(^[一二三四五六七八九十]+[、.．])"),
      regex::Regex(R"(^第[一二三四五六七八九十百]+章)"),
      regex::Regex(R"(^\d+(?:\.\d+)*(?:[、．]|[.](?!\d)))"),
      regex::Regex(R"(^[（(][一二三四五六七八九十\d]+[）)])"),
  };
  const std::string stripped = text::strip(value);
  for (const auto& pattern : PATTERNS) {
    if (auto m = pattern.match(stripped)) return m->group(0);
  }
  return {};
}

std::vector<long long> number_values_from_token(std::string_view token) {
  static const regex::Regex CHAPTER(R"(第([一二三四五六七八九十百]+)章)");
  static const regex::Regex DIGITS(R"(\d+(?:[.．]\d+)*)");
  static const regex::Regex NUMERALS(R"([一二三四五六七八九十百]+)");
  // Marks are trimmed from both ends first, so "2.3." becomes "2.3" and gives {2, 3}, and 三、 gives
  // {3}. Each pattern must then fit all that is left, so a letter such as "A" gives no values.
  const std::string bare = text::strip(text::strip(token), "、.．。");
  auto single = [](std::optional<long long> value) {
    return value ? std::vector<long long>{*value} : std::vector<long long>{};
  };
  if (auto m = CHAPTER.fullmatch(bare)) return single(chinese_number_to_int(m->group(1)));
  if (DIGITS.fullmatch(bare)) return integer_groups(bare, U".．").value_or(std::vector<long long>{});
  if (NUMERALS.fullmatch(bare)) return single(chinese_number_to_int(bare));
  return {};
}

std::vector<long long> heading_values_from_text(std::string_view value) {
  // The token is asked first because it already separates parents from the value: "2.3 范围" gives
  // {2, 3}. Texts it does not know go through the looser extraction, so 第三章 总则 gives {3}. A token
  // whose value could not be read ends in an empty list, with no second attempt.
  if (auto token = leading_number_token(value)) {
    if (!token->value) return {};
    std::vector<long long> values = token->parents;
    values.push_back(*token->value);
    return values;
  }
  return number_values_from_token(extract_number_text(value));
}

std::string visible_numbered_text(std::string_view value, std::string_view label) {
  std::string stripped = text::strip(value);
  // A number typed in the text takes the place of the list label, so it is not shown twice. An
  // empty paragraph stays empty even if it has a label, and body_blocks then leaves it out.
  // Otherwise the label is put in front with no blank: "1.1" and 范围 give 1.1范围.
  if (stripped.empty() || label.empty() || leading_number_token(stripped)) return stripped;
  return std::string(label) + stripped;
}

bool paragraph_has_numbering(const docx::Paragraph& paragraph) {
  if (!paragraph) return false;
  // In Word a numId of 0 switches numbering off. A w:numPr without a readable numId reads as -1
  // here and counts as numbered.
  auto counts = [](const xml::Node& num_pr) { return integer_attribute(num_pr.child("w:numId"), "w:val", -1) != 0; };
  // The paragraph's own w:numPr is final, so a direct numId of 0 overrides numbering that comes
  // from the style.
  if (xml::Node own = paragraph.ppr().child("w:numPr")) return counts(own);
  auto style = paragraph.style();
  if (!style) return false;
  // The first style of the chain with a w:numPr of its own decides.
  auto has_num_pr = [](const docx::Style& s) { return static_cast<bool>(s.ppr().child("w:numPr")); };
  if (auto stating = style->first_in_chain(has_num_pr)) return counts(stating->ppr().child("w:numPr"));
  return false;
}

bool uses_word_heading_style(const docx::Paragraph& paragraph) {
  static const regex::Regex HEADING_STYLE(R"(Heading\s*\d+|标题\s*\d+)", regex::IGNORECASE);
  if (!paragraph) return false;
  auto style = paragraph.style();
  // Judged by the name of the paragraph's own style alone; the styles it is based on are not
  // consulted.
  return style && HEADING_STYLE.contains_match(style->name());
}

bool caption_style_name(std::string_view name) {
  static const regex::Regex CAPTION(R"(^\s*(?:caption|题注)\s*$)", regex::IGNORECASE);
  return CAPTION.contains_match(name);
}

// Collects the contents entries in two ways: by the name of the paragraph's style, and by the span
// of TOC fields, which can run over many paragraphs and hold other fields inside them.
std::set<long long> contents_paragraphs(const docx::Document& document) {
  std::set<long long> contents;
  // The fields open at each point, outermost first: the instruction read so far, and the
  // paragraphs met while a TOC field stood open in it (marked once the field closes).
  struct OpenField {
    std::string instruction;
    bool toc = false;
    std::vector<long long> paragraphs;
  };
  std::vector<OpenField> open;
  // Any open field may be the TOC, not just the innermost, because the entries of a table of
  // contents commonly contain link and page-reference fields.
  auto inside_toc = [&open]() {
    return std::any_of(open.begin(), open.end(), [](const OpenField& field) { return field.toc; });
  };
  auto note = [&open](long long index) {
    // Paragraphs are visited in ascending order, so comparing with the last entry is enough to
    // avoid duplicates.
    for (auto& field : open)
      if (field.toc && (field.paragraphs.empty() || field.paragraphs.back() != index)) field.paragraphs.push_back(index);
  };
  for (const auto& [index, paragraph] : iter_body_paragraphs(document)) {
    if (const auto style = paragraph.style(); style && named_contents_style(style->name())) contents.insert(index);
    // Noted before the nodes are read, so the paragraph in which the field closes is included. If
    // a TOC field opens in paragraph 4 and ends in 6, the instruction notes 4, this line notes 5
    // and 6, and the closing mark inserts all three.
    if (inside_toc()) note(index);
    for (const xml::Node& node : paragraph.element().descendant_elements()) {
      if (node.is("w:fldSimple")) {
        // A simple field carries its instruction in an attribute and needs no stack; it marks only
        // the paragraph it stands in.
        if (toc_instruction(node.attribute_or("w:instr", ""))) contents.insert(index);
      } else if (node.is("w:instrText")) {
        if (open.empty()) continue;
        // Word may split one instruction over several elements, so the test runs on the text
        // joined so far: " TO" followed by "C \o" is recognised only at the second piece.
        open.back().instruction += node.text_content();
        if (!open.back().toc && toc_instruction(open.back().instruction)) {
          open.back().toc = true;
          note(index);
        }
      } else if (node.is("w:fldChar")) {
        const std::string type = node.attribute_or("w:fldCharType", "");
        if (type == "begin") {
          open.emplace_back();
        } else if (type == "end" && !open.empty()) {
          // Moved out before pop_back destroys it. The paragraphs are added only here, so a TOC
          // field that never closes marks none through its span.
          OpenField closed = std::move(open.back());
          open.pop_back();
          if (closed.toc) contents.insert(closed.paragraphs.begin(), closed.paragraphs.end());
        }
      }
    }
  }
  return contents;
}

// ---- Heading levels ----------------------------------------------------------------------

std::string heading_pattern_key(int level) {
  // Level 1 has a key of a different shape: it gives "level1_number_pattern", while level 2 gives
  // "level2_pattern".
  return level == 1 ? "level1_number_pattern" : "level" + std::to_string(level) + "_pattern";
}

std::string heading_pattern_value(const json::Value& rules, int level) {
  const json::Value& sample = rule_at(rules, heading_pattern_key(level));
  // A missing, null or otherwise falsy pattern gives an empty text, which callers read as no
  // pattern set.
  if (!json::truthy(sample)) return {};
  return text::strip(sample.is_string() ? sample.get_ref<const std::string&>() : json::to_display_text(sample));
}

bool has_configured_heading_numbering(const json::Value& rules) {
  for (int level = 1; level <= MAX_HEADING_LEVEL; ++level) {
    // A pattern counts only while its level is switched on, so one left behind under a disabled
    // level does not make the numbering configured.
    if (level_enabled(rules, level) && !heading_pattern_value(rules, level).empty()) return true;
  }
  return false;
}

// ---- Engine caches -----------------------------------------------------------------------

std::string DuroZozWordChecker::visible_paragraph_text(long long index, const docx::Paragraph& paragraph) {
  auto label = auto_number_labels_.find(index);
  return visible_numbered_text(paragraph_visible_text(paragraph),
                               label == auto_number_labels_.end() ? std::string_view() : label->second);
}

const std::vector<BodyBlock>& DuroZozWordChecker::body_blocks() {
  // The list is built in a local variable and stored at the end, so if check_cancelled() leaves by
  // an exception the cache stays unset and the next call starts afresh. The same holds for the two
  // caches below.
  if (!body_blocks_cache_) {
    std::vector<BodyBlock> blocks;
    for (auto& [index, paragraph] : iter_body_paragraphs(*doc)) {
      check_cancelled();
      std::string text = visible_paragraph_text(index, paragraph);
      // Blocks without visible text are dropped but the numbers are not closed up, so a block's
      // place in this vector is not its paragraph index.
      if (!text.empty()) blocks.push_back({index, paragraph, std::move(text)});
    }
    body_blocks_cache_ = std::move(blocks);
  }
  return *body_blocks_cache_;
}

std::optional<int> DuroZozWordChecker::declared_heading_level_fast(const docx::Paragraph& paragraph,
                                                                   const LevelSpec* list_level) {
  // Sources are asked from the nearest to the farthest: the paragraph's own outline level, that of
  // its list level, its style chain, and last the style linked to the list level. The first to
  // state anything decides, even if its value is no heading. An own outline level of 9 gives 10,
  // so a paragraph set to body text is not a heading even in a heading style.
  if (!paragraph) return std::nullopt;
  if (auto own = outline_value(paragraph.ppr())) return *own + 1;
  if (list_level && list_level->outline_level) return *list_level->outline_level + 1;
  auto style_level = [this](const std::optional<docx::Style>& style) {
    return style_value(style, style_values::DECLARED_LEVEL, [this](const docx::Style& start) -> std::optional<int> {
      for (const auto& s : style_chain_fast(start)) {
        // Within each style the outline level comes before the name, so a style called "Heading 1"
        // with w:outlineLvl 2 declares level 3.
        if (auto outline = outline_value(s.ppr())) return *outline + 1;
        if (auto named = style_name_level(s.name())) return named;
      }
      return std::nullopt;
    });
  };
  if (auto declared = style_level(paragraph_style_fast(paragraph))) return declared;
  if (list_level && !list_level->style_id.empty()) {
    // The style table is prepared first because the lookup on the next line reads it directly.
    ensure_paragraph_styles();
    if (auto linked = paragraph_styles_by_id_.find(list_level->style_id); linked != paragraph_styles_by_id_.end())
      return style_level(linked->second);
  }
  return std::nullopt;
}

std::optional<int> DuroZozWordChecker::strict_heading_level_fast(const docx::Paragraph& paragraph,
                                                                 const LevelSpec* list_level) {
  // Narrows the declared level to what the rules cover: a declared level 7 gives nullopt, and so
  // does level 2 while "level2_enabled" is off.
  if (auto declared = declared_heading_level_fast(paragraph, list_level);
      declared && *declared >= 1 && *declared <= MAX_HEADING_LEVEL && level_enabled(rules, *declared))
    return declared;
  return std::nullopt;
}

// Sorts each body block once for all later checks. heading_levels holds every declared heading of
// levels 1 to 9 whatever the switches say; level_map and strict_levels hold only levels the rules
// have switched on.
const HeadingAnalysis& DuroZozWordChecker::heading_analysis() {
  if (!heading_analysis_cache_) {
    const auto& blocks = body_blocks();
    HeadingAnalysis analysis;
    analysis.contents = contents_paragraphs(*doc);
    analysis.strict_levels.reserve(blocks.size());
    for (const auto& block : blocks) {
      check_cancelled();
      std::optional<int> level;
      const auto style = paragraph_style_fast(block.paragraph);
      // Contents entries and captions are passed over before any level is read, since their styles
      // may carry an outline level without making them headings.
      if (!analysis.contents.contains(block.index) && !(style && caption_style_name(style->name()))) {
        const auto record = auto_number_info_.find(block.index);
        // Null when the paragraph is not in a list or its list definition is missing; the level is
        // then sought in the paragraph and its style alone.
        const LevelSpec* list_level =
            record != auto_number_info_.end() && record->second.spec ? &*record->second.spec : nullptr;
        if (auto declared = declared_heading_level_fast(block.paragraph, list_level);
            declared && *declared >= 1 && *declared <= MAX_OUTLINE_LEVEL)
          analysis.heading_levels.emplace(block.index, *declared);
        level = strict_heading_level_fast(block.paragraph, list_level);
        if (level) analysis.level_map.emplace(block.index, *level);
      }
      // Runs for every block, with nullopt for those passed over, because strict_levels is matched
      // to body_blocks by position. heading_levels and level_map are keyed by paragraph index
      // instead.
      analysis.strict_levels.push_back(level);
    }
    heading_analysis_cache_ = std::move(analysis);
  }
  return *heading_analysis_cache_;
}

const std::vector<NumberedParagraph>& DuroZozWordChecker::body_paragraphs() {
  if (!body_paragraphs_cache_) {
    const auto& blocks = body_blocks();
    // The filter uses heading_levels rather than level_map, so a heading of level 8, or one whose
    // switch is off, is still kept from being checked as body text. Captions remain in the list,
    // as the analysis gives them no level.
    const auto& analysis = heading_analysis();
    std::vector<NumberedParagraph> kept;
    for (const auto& block : blocks) {
      check_cancelled();
      // Neither headings nor the contents are body text.
      if (analysis.heading_levels.contains(block.index) || analysis.contents.contains(block.index)) continue;
      kept.push_back({block.index, block.paragraph});
    }
    body_paragraphs_cache_ = std::move(kept);
  }
  return *body_paragraphs_cache_;
}

}  // namespace tessaly::word_checker
