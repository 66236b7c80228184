#pragma once
// Read-only views of paragraph properties (w:pPr) and run properties (w:rPr), and the OOXML
// measures they hold. Lengths are English Metric Units (914400 to the inch, 12700 to the point,
// 635 to the twip). A view reads its element on each call and copies nothing; a view of an absent
// element answers "not stated" everywhere. A value that cannot be read is not stated.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/xml.h"

namespace tessaly::docx {

using Length = std::int64_t;  // English Metric Units

inline constexpr Length EMU_PER_TWIP = 635;
inline constexpr Length EMU_PER_HALF_POINT = 6350;
inline constexpr Length EMU_PER_POINT = 12700;

// A twips measure (ST_TwipsMeasure and its signed form): whole twips ("1440", "-240") or a number
// with a unit (mm, cm, in, pt, pc, pi: "2.54cm").
std::optional<Length> parse_twips(std::string_view value);
// A half-point measure (w:sz): whole half-points ("24") or a number with a unit.
std::optional<Length> parse_half_points(std::string_view value);
// The on/off reading of an element: absent -> not stated; no w:val -> true; "1", "true", "on"
// -> true; "0", "false", "off" -> false; anything else -> not stated.
std::optional<bool> read_on_off(const xml::Node& element);

// Line spacing as a paragraph states it: a length (w:lineRule "exact" or "atLeast") or a multiple
// of single spacing (w:lineRule "auto" or absent; w:line / 240).
struct LineSpacing {
  std::optional<Length> length;
  std::optional<double> multiple;
  bool stated() const { return length.has_value() || multiple.has_value(); }
};

class ParagraphFormat {
 public:
  ParagraphFormat() = default;
  explicit ParagraphFormat(xml::Node ppr) : ppr_(ppr) {}
  const xml::Node& element() const { return ppr_; }

  // The w:val of w:jc as written ("left", "center", "both", ...).
  std::optional<std::string> alignment() const;
  LineSpacing line_spacing() const;
  // The w:lineRule of w:spacing as written.
  std::optional<std::string> line_spacing_rule() const;
  std::optional<Length> space_before() const;  // w:spacing w:before
  std::optional<Length> space_after() const;   // w:spacing w:after
  // w:ind: minus w:hanging when present, else w:firstLine.
  std::optional<Length> first_line_indent() const;
  std::optional<Length> left_indent() const;   // w:ind w:left
  std::optional<Length> right_indent() const;  // w:ind w:right
  // w:outlineLvl w:val as a whole number (0 to 9 in valid documents).
  std::optional<int> outline_level() const;

 private:
  xml::Node ppr_;
};

class Font {
 public:
  Font() = default;
  explicit Font(xml::Node rpr) : rpr_(rpr) {}
  const xml::Node& element() const { return rpr_; }

  // w:rFonts attributes as written, each only when not empty.
  std::optional<std::string> name() const;       // w:ascii
  std::optional<std::string> east_asia() const;  // w:eastAsia
  std::optional<std::string> h_ansi() const;     // w:hAnsi
  std::optional<Length> size() const;            // w:sz
  std::optional<Length> complex_script_size() const;  // w:szCs
  std::optional<bool> bold() const;
  std::optional<bool> italic() const;
  std::optional<bool> strike() const;
  // The w:val of w:u as written ("single", "none", ...).
  std::optional<std::string> underline() const;
  // The w:val of w:color as written ("FF0000", "auto"), and its w:themeColor.
  std::optional<std::string> color() const;
  std::optional<std::string> theme_color() const;
  std::optional<std::string> highlight() const;  // w:highlight w:val

 private:
  xml::Node rpr_;
};

}  // namespace tessaly::docx
