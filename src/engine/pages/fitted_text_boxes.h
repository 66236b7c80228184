#pragma once
// Text boxes of headers and footers that fit their shape to their text, fixed in size in the
// layout copy.
//
// WPS writes a footer's page number into a VML text box (v:shape with v:textbox) whose style
// says mso-fit-shape-to-text:t. LibreOffice 7.4 grows such a box to its text again on every page
// whose number it sets, and on a document of three pages or more never finishes laying it out.
// The copy the layout program lays out keeps every such box at the size its shape states: the
// box is drawn where it was, over the page's foot, and holds nothing of the main text, so the
// pages of the body stay as the word processor has them. Only ever applied to a private layout
// copy.
#include <cstddef>

#include "engine/base/zip_archive.h"

namespace tessaly::page_locator {

// Adds to `changes` the header and footer parts of `archive` (those the main part's
// relationships name) whose VML text boxes fit their shape to their text, with that property
// taken out of each box. A part that does not parse is left as it is (the layout program reads
// what it can). Returns how many boxes were fixed.
std::size_t fix_fitted_text_boxes(const zip_archive::ZipReader& archive, zip_archive::PackageChanges& changes);

}  // namespace tessaly::page_locator
