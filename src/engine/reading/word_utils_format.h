#pragma once
// Effective formatting: the run and paragraph properties Word shows, read through the levels of
// inheritance of a .docx document, a few of the same values of one style along its base chain,
// the unit conversions they share, the heading-level guess from a leading number and the walk
// over the paragraphs and tables of a body or a cell.
//
// Every reader searches its levels in a fixed order and stops at the first level that states the
// property: the run's or paragraph's own properties, the table-style sources a caller passes,
// the styles, and the document defaults (w:docDefaults/w:rPrDefault for run properties,
// w:docDefaults/w:pPrDefault for paragraph properties). A value that cannot be read counts as not
// stated at its level and the search goes on; no reader throws for document content. "Not set"
// (nullopt) means that no level states the property; only get_alignment_name and
// run_has_word_effect substitute a default.
//
// Values are converted when read and rounded to nearest, ties to even: points to 2 places,
// multiples of single line spacing to 2 places (3 when they come from table-style sources),
// lines and characters (hundredths) to 2 places, centimetres to 3 places.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/xml.h"
#include "engine/docx/document.h"

namespace tessaly::word_utils {

// Property elements that a table style contributes to one cell: run properties (w:rPr) for the
// run readers, paragraph properties (w:pPr) for the paragraph readers; highest priority first. A
// null node in the sequence is skipped. The elements may come from any parsed tree.
using StyleSources = std::vector<xml::Node>;

// The font-name triple of a run or a style, keyed "eastAsia", "ascii" and "hAnsi" in this order.
// A theme font the theme cannot resolve reads "THEME:" followed by the theme attribute's value
// ("THEME:minorEastAsia").
struct FontNames {
  std::optional<std::string> east_asia;
  std::optional<std::string> ascii;
  std::optional<std::string> h_ansi;

  static constexpr std::array<std::string_view, 3> KEYS = {"eastAsia", "ascii", "hAnsi"};
  // The value under one of KEYS; not set for any other key.
  const std::optional<std::string>& at(std::string_view key) const;
  bool complete() const { return east_asia && ascii && h_ansi; }
  bool operator==(const FontNames&) const = default;
};

// The fonts of the triple a text is set in: East Asian for Han, kana, hangul, CJK punctuation
// and full-width forms; ASCII for U+0000 to U+007F (Latin letters, digits and marks); high ANSI
// for other characters, such as accented letters, curly quotes, dashes and symbols, which a run's
// w:hint="eastAsia" sets in the East Asian font instead. White space and complex script use none.
struct FontSlots {
  bool east_asia = false;
  bool ascii = false;
  bool h_ansi = false;
  static constexpr FontSlots all() { return {true, true, true}; }
  bool any() const { return east_asia || ascii || h_ansi; }
  bool operator==(const FontSlots&) const = default;
};

// Space before and after a paragraph, each side in points or in lines, or not set.
struct SpacingPair {
  std::optional<double> before;
  std::optional<double> after;
  bool operator==(const SpacingPair&) const = default;
};

// A paragraph value as a style states it, unconverted: a length in EMU, or (line spacing with
// the rule "auto" or none) a multiple of single spacing.
using ParagraphValue = docx::LineSpacing;

// ---- Run readers ---------------------------------------------------------------------------
// `paragraph` is the run's paragraph; a null view leaves the paragraph's style chain out of the
// style candidates. The style candidates are, each style once: the run's character style chain
// (w:rStyle, else the default character style), the paragraph's style chain, the chain of the
// default character style.

// Each key filled by the first level that states it: the run's own w:rFonts (an explicit name,
// else a theme attribute through the theme's font scheme); each source's w:rFonts; each style
// candidate's w:rFonts; the document defaults' w:rFonts. A level that names only the ASCII font
// leaves the other keys to the levels below, as Word does.
FontNames get_run_font_names(const docx::Run& run, const docx::Paragraph& paragraph = {},
                             const StyleSources& style_rpr_sources = {});
// The fonts a run's text is set in (its own w:rFonts w:hint read). `get_run_font_slots` leaves
// out a font that cannot be known: a theme font that the document's theme does not name (a
// package without its theme part), which Word replaces by a font of its own version and language.
// `paragraph` is the run's paragraph when the caller holds it; else the run's nearest w:p is taken.
FontSlots font_slots_of_text(std::string_view text, bool east_asia_hint = false);
FontSlots get_run_font_slots(const docx::Run& run, const docx::Paragraph& paragraph = {});
// Points. A run whose text holds Hebrew, Arabic or other complex-script characters reads w:szCs
// before w:sz.
std::optional<double> get_run_font_size_pt(const docx::Run& run, const docx::Paragraph& paragraph = {},
                                           const StyleSources& style_rpr_sources = {});
std::optional<bool> get_run_bold(const docx::Run& run, const docx::Paragraph& paragraph = {},
                                 const StyleSources& style_rpr_sources = {});
std::optional<bool> get_run_italic(const docx::Run& run, const docx::Paragraph& paragraph = {},
                                   const StyleSources& style_rpr_sources = {});
std::optional<bool> get_run_underline(const docx::Run& run, const docx::Paragraph& paragraph = {},
                                      const StyleSources& style_rpr_sources = {});
// Six upper-case hex digits when the run states a colour itself, else a level's w:val in upper
// case, "AUTO", or "THEME:" followed by a theme colour.
std::optional<std::string> get_run_color_hex(const docx::Run& run, const docx::Paragraph& paragraph = {},
                                             const StyleSources& style_rpr_sources = {});
// `effect` is "highlight" (w:highlight), "shading" (w:shd), "emphasis" (w:em) or "strike"
// (w:strike); any other name, or no level stating the element, gives false.
bool run_has_word_effect(const docx::Run& run, std::string_view effect, const docx::Paragraph& paragraph = {},
                         const StyleSources& style_rpr_sources = {});

// ---- Paragraph readers ---------------------------------------------------------------------
// Levels: the paragraph's own w:pPr, the sources, the paragraph's style chain (w:pStyle, else the
// default paragraph style), the document defaults' w:pPr.

// Points of an exact or at-least line spacing; a multiple found at the styles or the defaults
// ends the search with not set.
std::optional<double> get_paragraph_line_spacing_pt(const docx::Paragraph& paragraph,
                                                    const StyleSources& style_ppr_sources = {});
// Multiple of single spacing (rule "auto" or none); a length found at the styles or the defaults
// ends the search with not set.
std::optional<double> get_paragraph_line_spacing_multiple(const docx::Paragraph& paragraph,
                                                          const StyleSources& style_ppr_sources = {});
// "固定值" (exact), "最小值" (atLeast) or "多倍" (auto), from the first stated w:lineRule.
std::optional<std::string> get_paragraph_line_spacing_type(const docx::Paragraph& paragraph,
                                                           const StyleSources& style_ppr_sources = {});
// Each side separately, in points.
SpacingPair get_paragraph_spacing_before_after_pt(const docx::Paragraph& paragraph,
                                                  const StyleSources& style_ppr_sources = {});
// Both sides from the first level that states either w:beforeLines or w:afterLines.
SpacingPair get_paragraph_spacing_before_after_lines(const docx::Paragraph& paragraph,
                                                     const StyleSources& style_ppr_sources = {});
// Points; a hanging indent is negative.
std::optional<double> get_first_line_indent_pt(const docx::Paragraph& paragraph,
                                               const StyleSources& style_ppr_sources = {});
std::optional<double> get_first_line_indent_chars(const docx::Paragraph& paragraph,
                                                  const StyleSources& style_ppr_sources = {});
std::optional<double> get_left_indent_pt(const docx::Paragraph& paragraph);
// "左对齐", "居中", "右对齐", "两端对齐", "分散对齐"; "未设置" for another stated value; "左对齐"
// when nothing states one.
std::string get_alignment_name(const docx::Paragraph& paragraph, const StyleSources& style_ppr_sources = {});
// w:outlineLvl + 1, else a style name "Heading N" or "标题 N" along the chain; not capped (body
// text, w:outlineLvl 9, gives 10).
std::optional<int> get_outline_level(const docx::Paragraph& paragraph);

// ---- Style readers -------------------------------------------------------------------------
// On one style and its base chain; an absent style gives not set.

std::vector<docx::Style> iter_style_chain(const std::optional<docx::Style>& style);
// Explicit names only (theme attributes are not read); each key from the first style of the chain
// that names it.
FontNames get_style_rfonts(const std::optional<docx::Style>& style);
// The first non-zero w:sz along the chain, else the document defaults' w:sz of the style's part.
std::optional<double> get_style_font_size_pt(const std::optional<docx::Style>& style);
// `attribute` is "bold", "italic" or "underline".
std::optional<bool> get_style_bool(const std::optional<docx::Style>& style, std::string_view attribute);
// `attribute` is "line_spacing", "space_before", "space_after", "first_line_indent" or
// "left_indent". The first style that states it decides: a length gives points, a line-spacing
// multiple not set.
std::optional<double> get_style_paragraph_length_pt(const std::optional<docx::Style>& style,
                                                    std::string_view attribute);
std::optional<ParagraphValue> get_style_paragraph_value(const std::optional<docx::Style>& style,
                                                        std::string_view attribute);
// The first w:jc along the chain as a code: left 0, center 1, right 2, both 3, distribute 4,
// mediumKashida 5, highKashida 7, lowKashida 8, thaiDistribute 9.
std::optional<int> get_style_alignment(const std::optional<docx::Style>& style);

// ---- Conversions and structure -------------------------------------------------------------

// A length in EMU as points, 2 places.
std::optional<double> pt_from_length(std::optional<docx::Length> value);
// A length in EMU (page sizes and margins) as centimetres, 3 places.
std::optional<double> cm_from_emu(std::optional<docx::Length> value);
// A heading level 1 to 6 guessed from the leading number of a text ("一、", "（一）", "1、",
// "1.1", "1.", "第一章"), or not set.
std::optional<int> detect_heading_level(std::string_view text);
// The paragraphs and tables that are direct children of the document's body or of a cell, in
// document order; other children (w:sdt, w:sectPr, bookmarks) are passed over without being
// entered.
std::vector<docx::BlockItem> iter_block_items(const docx::Document& document);
// Throws errors::ValueError "Unsupported parent" for a null cell.
std::vector<docx::BlockItem> iter_block_items(const docx::Cell& cell);
// `parent` is a w:document, a w:body or a w:tc of one of `document`'s parts; any other node throws
// errors::ValueError "Unsupported parent".
std::vector<docx::BlockItem> iter_block_items(const docx::Document& document, const xml::Node& parent);

}  // namespace tessaly::word_utils
