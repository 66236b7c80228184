#pragma once
// Line spacing on a document grid, rewritten for the layout program in the copy it lays out.
//
// Inside a section whose w:docGrid is "lines" or "linesAndChars", the word processor gives an
// exact or at-least line its stated height and a multiple line m times the grid's pitch. The
// layout program (LibreOffice 7) snaps every line of such a paragraph to the grid instead: it
// ignores exact and at-least spacing (every line one pitch, or two when the text is taller),
// and computes a multiple as pitch + (m - 1) x the font's height. So in the copy that the layout
// program lays out, each such paragraph whose spacing is not single is taken off the grid and
// given the height the word processor gives it:
//
//   exact L            -> snapToGrid off, exact L
//   at least L         -> snapToGrid off, at least max(L, pitch)
//   multiple m (m > 1) -> snapToGrid off, at least m x pitch
//   single             -> snapToGrid off, exactly n x pitch, where the paragraph's largest text
//                         is too tall for one row: the word processor gives a single line 1.3
//                         times its text and takes the whole rows that holds (n = ceil(1.3 x
//                         size / pitch) > 1), whatever the face's own height; at least n x pitch
//                         where a picture stands in the paragraph. When one row holds it
//                         (1.3 x size below the pitch) but the layout program's substitute face
//                         (Noto Sans CJK, 1.448 em, for 黑体 and its kind) would take two, exactly
//                         one row (at least one beside a picture); left alone otherwise, and for
//                         微软雅黑, 等线 and the theme's East Asian face (等线), whose own lines are
//                         taller than 1.3 em and take two rows in the word processor too. A run of
//                         a break or a tab counts as text: the line holding it is as tall as its run
//   m < 1              -> left alone
//
// The spacing and the grid snap a paragraph has are its own w:pPr, its paragraph style's chain
// (w:basedOn) and the document defaults; the rewrite writes the result into the paragraph's own
// w:pPr. Paragraphs of text boxes are left alone (the grid does not reach them). Only ever applied
// to a private layout copy: never to the user's document or anything the user receives.
#include <cstddef>

#include "engine/base/xml.h"

namespace tessaly::page_locator {

// Rewrites, in the main document tree `main` (word/document.xml of a layout copy), the paragraphs
// of grid sections as above; `styles` is the package's styles part (null when it has none).
// Returns how many paragraphs were rewritten.
std::size_t rewrite_grid_line_spacing(const xml::Document& main, const xml::Document* styles);

// Whether any section of `main` has a line grid (the rewrite can change something).
bool has_line_grid(const xml::Document& main);

// Line heights of Chinese text where no line grid sets them. The word processor's single line of
// text in an East Asian face is 1.3 times the face's own ascent and descent: 1.3 times its size
// for 宋体, 黑体, 仿宋, 楷体 and their kind (1.0 em), 1.355 for 等线 (1.042 em; also the theme's
// East Asian face), 1.716 for 微软雅黑 (1.32 em); the layout program's substitutes (Noto Sans CJK,
// 1.448 em, AR PL UMing) set other heights. So in a section without a line grid, each paragraph
// (table cells included, text boxes not) whose spacing is a multiple m of single (single itself
// included) and whose text holds Han characters is given an exact line of m times the word
// processor's single line of its tallest text (at least that where a picture stands in it).
// Returns how many paragraphs were rewritten.
bool has_section_without_line_grid(const xml::Document& main);
std::size_t rewrite_free_line_heights(const xml::Document& main, const xml::Document* styles);

// A section that states no page size or no margins: the layout program gives it a US Letter page
// with 1-inch margins, the word processors of Chinese documents an A4 page with their usual
// margins (2.54 cm top and bottom, 3.17 cm left and right). In the layout copy such a section is
// given those (only what it leaves out: a stated size keeps its own margins and the other way
// round). Returns how many sections were given a page or margins.
bool states_no_page(const xml::Document& main);
std::size_t set_unstated_pages(const xml::Document& main);

}  // namespace tessaly::page_locator
