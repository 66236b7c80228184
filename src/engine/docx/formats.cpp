/*
 * Turns the attribute text of paragraph and run properties into lengths, flags, numbers and
 * strings. Getters look up their child element anew on each call and read its attribute through
 * the fast helpers; a length then goes through parse_measure, which splits the text with
 * split_number and scales it to EMU. Absence needs no checks on the way, because fast::w_child
 * accepts a null parent and fast::w_attr a null element, and both pass "nothing" on. No state is
 * kept between calls.
 */
#include "engine/docx/formats.h"

#include <cmath>

#include "engine/docx/fast_xml.h"

namespace tessaly::docx {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "-?digits(.digits)?" followed by the rest; false when the number part is malformed.
bool split_number(std::string_view value, double& number, std::string_view& unit, bool& fractional) {
  // "-2.5cm" gives number -2.5, unit "cm" and fractional true. On false the outputs may be partly
  // written, so callers must not use them.
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && value[i] == '-') {
    negative = true;
    ++i;
  }
  std::size_t digits_start = i;
  while (i < value.size() && is_digit(value[i])) ++i;
  // At most 15 digits keep the value below 10^15, which fits long long and is exact in a double.
  // Leading zeros count towards the limit.
  if (i == digits_start || i - digits_start > 15) return false;
  // Digits are accumulated by hand: the C library's conversions follow the process locale.
  long long whole = 0;
  for (std::size_t k = digits_start; k < i; ++k) whole = whole * 10 + (value[k] - '0');
  number = static_cast<double>(whole);
  fractional = false;
  if (i < value.size() && value[i] == '.') {
    std::size_t frac_start = ++i;
    while (i < value.size() && is_digit(value[i])) ++i;
    // A point needs digits after it, so "2." is rejected.
    if (i == frac_start || i - frac_start > 15) return false;
    long long frac = 0;
    for (std::size_t k = frac_start; k < i; ++k) frac = frac * 10 + (value[k] - '0');
    // For "2.54" this adds 54 / 10^2 = 0.54 to 2.
    number += static_cast<double>(frac) / std::pow(10.0, static_cast<double>(i - frac_start));
    fractional = true;
  }
  // The sign comes last so that the fraction moves away from zero: negating 1 before adding 0.5
  // would turn "-1.5" into -0.5.
  if (negative) number = -number;
  // A view into the caller's text, valid only as long as that text. Blanks are not trimmed, so "12
  // pt" yields " pt", which universal_unit does not know.
  unit = value.substr(i);
  return true;
}

// EMU per unit of a universal measure, 0 for an unknown unit.
double universal_unit(std::string_view unit) {
  if (unit == "mm") return 36000.0;
  if (unit == "cm") return 360000.0;
  if (unit == "in") return 914400.0;
  if (unit == "pt") return 12700.0;
  if (unit == "pc" || unit == "pi") return 152400.0;
  return 0.0;
}

// emu_per_unit matters only for bare numbers: as twips "1440" is 1440 * 635 = 914400, one inch.
// With a unit the result is the same for twips and half-points: "72pt" is 72 * 12700 = 914400.
std::optional<Length> parse_measure(std::string_view value, Length emu_per_unit) {
  double number = 0;
  std::string_view unit;
  bool fractional = false;
  if (!split_number(value, number, unit, fractional)) return std::nullopt;
  if (unit.empty()) {
    if (fractional) return std::nullopt;
    return static_cast<Length>(std::llround(number)) * emu_per_unit;
  }
  double factor = universal_unit(unit);
  if (factor == 0.0) return std::nullopt;
  // Rounded, not truncated: a decimal fraction is inexact in binary, and a product just under a
  // whole number would lose one EMU.
  return static_cast<Length>(std::llround(number * factor));
}

std::optional<Length> twips_attr(const xmlNode* element, const char* name) {
  auto value = fast::w_attr(element, name);
  if (!value) return std::nullopt;
  return parse_twips(*value);
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<bool> on_off(const xmlNode* element) {
  // Must come before the attribute test: w_attr returns nullopt for a null element too, and an
  // absent element would then read as true.
  if (!element) return std::nullopt;
  auto val = fast::w_attr(element, "val");
  if (!val) return true;
  if (*val == "1" || *val == "true" || *val == "on") return true;
  if (*val == "0" || *val == "false" || *val == "off") return false;
  return std::nullopt;
}

}  // namespace

std::optional<Length> parse_twips(std::string_view value) { return parse_measure(value, EMU_PER_TWIP); }

std::optional<Length> parse_half_points(std::string_view value) { return parse_measure(value, EMU_PER_HALF_POINT); }

std::optional<bool> read_on_off(const xml::Node& element) { return on_off(fast::raw(element)); }

std::optional<std::string> ParagraphFormat::alignment() const { return fast::child_val(fast::raw(ppr_), "jc"); }

LineSpacing ParagraphFormat::line_spacing() const {
  LineSpacing out;
  const xmlNode* spacing = fast::w_child(fast::raw(ppr_), "spacing");
  auto line = fast::w_attr(spacing, "line");
  if (!line) return out;
  auto rule = fast::w_attr(spacing, "lineRule");
  // The rule decides the unit of w:line. "360" is 360 / 240 = 1.5 lines under "auto", but 360 *
  // 635 = 228600 EMU (18 points) as a length.
  if (!rule || *rule == "auto") {
    double number = 0;
    std::string_view unit;
    bool fractional = false;
    if (split_number(*line, number, unit, fractional) && unit.empty() && !fractional) out.multiple = number / 240.0;
  } else {
    // Every rule other than "auto" lands here, unknown ones included; line_spacing_rule() tells
    // "exact" from "atLeast".
    out.length = parse_twips(*line);
  }
  return out;
}

std::optional<std::string> ParagraphFormat::line_spacing_rule() const {
  return fast::w_attr(fast::w_child(fast::raw(ppr_), "spacing"), "lineRule");
}

std::optional<Length> ParagraphFormat::space_before() const {
  return twips_attr(fast::w_child(fast::raw(ppr_), "spacing"), "before");
}

std::optional<Length> ParagraphFormat::space_after() const {
  return twips_attr(fast::w_child(fast::raw(ppr_), "spacing"), "after");
}

std::optional<Length> ParagraphFormat::first_line_indent() const {
  const xmlNode* ind = fast::w_child(fast::raw(ppr_), "ind");
  if (!ind) return std::nullopt;
  if (auto hanging = fast::w_attr(ind, "hanging")) {
    auto value = parse_twips(*hanging);
    // An unreadable w:hanging ends the search; w:firstLine is not used in its place. A readable
    // "360" gives -228600.
    if (!value) return std::nullopt;
    return -*value;
  }
  return twips_attr(ind, "firstLine");
}

std::optional<Length> ParagraphFormat::left_indent() const {
  return twips_attr(fast::w_child(fast::raw(ppr_), "ind"), "left");
}

std::optional<Length> ParagraphFormat::right_indent() const {
  return twips_attr(fast::w_child(fast::raw(ppr_), "ind"), "right");
}

std::optional<int> ParagraphFormat::outline_level() const {
  auto val = fast::child_val(fast::raw(ppr_), "outlineLvl");
  if (!val) return std::nullopt;
  double number = 0;
  std::string_view unit;
  bool fractional = false;
  // The 1e9 bound keeps the cast within int. Levels outside 0 to 9, negative ones included, still
  // reach the caller.
  if (!split_number(*val, number, unit, fractional) || !unit.empty() || fractional || std::fabs(number) > 1e9)
    return std::nullopt;
  return static_cast<int>(number);
}

std::optional<std::string> Font::name() const {
  return non_empty(fast::w_attr(fast::w_child(fast::raw(rpr_), "rFonts"), "ascii"));
}

std::optional<std::string> Font::east_asia() const {
  return non_empty(fast::w_attr(fast::w_child(fast::raw(rpr_), "rFonts"), "eastAsia"));
}

std::optional<std::string> Font::h_ansi() const {
  return non_empty(fast::w_attr(fast::w_child(fast::raw(rpr_), "rFonts"), "hAnsi"));
}

std::optional<Length> Font::size() const {
  auto val = fast::child_val(fast::raw(rpr_), "sz");
  if (!val) return std::nullopt;
  // "24" is 24 * 6350 = 152400 EMU, which is 12 points.
  return parse_half_points(*val);
}

std::optional<Length> Font::complex_script_size() const {
  auto val = fast::child_val(fast::raw(rpr_), "szCs");
  if (!val) return std::nullopt;
  return parse_half_points(*val);
}

// False means switched off here, nullopt means this w:rPr does not say; styles are not consulted,
// so callers must keep the two apart when they resolve inheritance.
std::optional<bool> Font::bold() const { return on_off(fast::w_child(fast::raw(rpr_), "b")); }
std::optional<bool> Font::italic() const { return on_off(fast::w_child(fast::raw(rpr_), "i")); }
std::optional<bool> Font::strike() const { return on_off(fast::w_child(fast::raw(rpr_), "strike")); }

std::optional<std::string> Font::underline() const { return fast::child_val(fast::raw(rpr_), "u"); }
std::optional<std::string> Font::color() const { return fast::child_val(fast::raw(rpr_), "color"); }

std::optional<std::string> Font::theme_color() const {
  return fast::w_attr(fast::w_child(fast::raw(rpr_), "color"), "themeColor");
}

std::optional<std::string> Font::highlight() const { return fast::child_val(fast::raw(rpr_), "highlight"); }

}  // namespace tessaly::docx
