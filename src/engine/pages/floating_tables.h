#pragma once
// Floating tables laid out in the text's flow in the layout copy.
//
// The word processor breaks a floating table (w:tblPr/w:tblpPr) over pages like any other table
// when it does not fit where it stands. The layout program (LibreOffice 7.4) sets a floating table
// in a frame of its own, which never spans a page: a form that runs past the foot of its page moves
// whole to the next one, and everything after it with it, and the page walk of the layout program
// never enters the frame (its paragraphs get no page). In the copy the layout program lays out,
// every floating table of the main text is given back to the text's flow (its w:tblpPr dropped,
// with w:tblOverlap, which only concerns floating tables), so that it starts where its anchor
// stands and breaks over pages as the word processor breaks it. Only ever applied to a private
// layout copy.
#include <cstddef>

#include "engine/base/xml.h"

namespace tessaly::page_locator {

// Whether the main document tree `main` holds a floating table.
bool has_floating_tables(const xml::Document& main);

// Makes every floating table of `main` a table of the text's flow; returns how many it changed.
std::size_t place_floating_tables_in_flow(const xml::Document& main);

}  // namespace tessaly::page_locator
