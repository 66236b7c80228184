#pragma once
// Pages as the word processor counts them, from LibreOffice's layout.
//
// LibreOffice puts an odd page number on a right-hand page and an even one on a left-hand page.
// Where a section that starts on a new page restarts its page numbering (w:pgNumType w:start) at
// the parity of the page before it, LibreOffice inserts an empty page so that the sides alternate;
// the word processor inserts none. The empty page that an odd- or even-page section start
// (w:type "oddPage"/"evenPage") makes is the word processor's too and is kept.
//
// office_parity_pages() finds the inserted pages from what a layout gives (which pages show
// something, where each section starts, its kind and its numbering); drop_pages() takes them out
// of a layout, so that page numbers, the page count and the pages' lines follow the word
// processor's pages.
#include <optional>
#include <string>
#include <vector>

#include "engine/layout/layout_backend.h"

namespace tessaly::office_blank_pages {

// One section of the main text, in document order (the first section included).
struct SectionStart {
  // The office's page (1-based) on which the section's first paragraph stands; 0 when unknown.
  int first_page = 0;
  // The section's start kind as w:type gives it: "nextPage" (also empty: no w:type), "oddPage",
  // "evenPage", "continuous", "nextColumn".
  std::string type;
  // The page number the section restarts at, when it restarts numbering.
  std::optional<long long> number_start;
  // The previous section's last paragraph holds a page break, so that its end (an empty rest of
  // the paragraph) may stand on a page of its own.
  bool previous_breaks_page = false;
};

// The office's pages (1-based, ascending) inserted only to put a restarted page number on its
// side. `page_shows_content[p - 1]` tells whether page p holds anything (a word box or the start of
// a paragraph); a page that is not listed counts as holding something. A page is inserted when it
// shows nothing, stands just before the first page of a section that starts on a new page
// (w:type "nextPage" or none) and restarts numbering, and the office's number of the page before
// it has the restarted number's parity.
std::vector<int> office_parity_pages(const std::vector<bool>& page_shows_content,
                                     const std::vector<SectionStart>& sections);

// Takes `pages` (1-based) out of `layout`: the page count, the pages read (renumbered) and the
// page of every bookmark (one that stood on a removed page takes the next page kept; positions on
// a removed page are dropped); of the layout program's own answer the end pages, the empty
// paragraphs' and drawings' pages and the blank pages likewise, and the removed pages' line counts.
void drop_pages(layout::LayoutResult& layout, const std::vector<int>& pages);

}  // namespace tessaly::office_blank_pages
