/*
 * Finds pages that a layout contains only for parity's sake and takes pages out of a layout
 * result. The first function only reads its arguments and returns a list of page numbers; the
 * second accepts such a list in the layout's old numbering and edits the layout in place. Every
 * page reference there goes through one old-to-new mapping, built before anything is changed, so
 * the fields stay consistent with each other.
 */
#include "engine/pages/office_blank_pages.h"

#include <algorithm>

namespace tessaly::office_blank_pages {

namespace {

bool starts_on_new_page(const std::string& type) { return type.empty() || type == "nextPage"; }

// The remainder is shifted to 0 or 1 because % keeps the sign in C++: -3 % 2 is -1, which becomes
// 1 and so matches 3.
bool same_parity(long long a, long long b) { return ((a % 2) + 2) % 2 == ((b % 2) + 2) % 2; }

}  // namespace

std::vector<int> office_parity_pages(const std::vector<bool>& page_shows_content,
                                     const std::vector<SectionStart>& sections) {
  const int page_count = static_cast<int>(page_shows_content.size());
  auto shows = [&](int page) { return page < 1 || page > page_count || page_shows_content[static_cast<std::size_t>(page - 1)]; };
  // The office's page numbers: each page one more than the page before it, a section that
  // restarts numbering giving its first page the number it restarts at.
  std::vector<std::optional<long long>> restart(static_cast<std::size_t>(page_count + 1));
  // When several sections restart on the same page, the last one in the list decides that page's
  // number.
  for (const auto& section : sections)
    if (section.number_start && section.first_page >= 1 && section.first_page <= page_count)
      restart[static_cast<std::size_t>(section.first_page)] = section.number_start;
  std::vector<long long> number(static_cast<std::size_t>(page_count + 1), 0);
  // With five pages and a restart at 1 on page 4, the numbers become 1, 2, 3, 1, 2.
  for (int page = 1; page <= page_count; ++page) {
    const auto& at = restart[static_cast<std::size_t>(page)];
    number[static_cast<std::size_t>(page)] = at ? *at : (page == 1 ? 1 : number[static_cast<std::size_t>(page - 1)] + 1);
  }

  std::vector<int> inserted;
  int previous_first = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto& section = sections[i];
    const int first = section.first_page;
    if (first < 1) continue;
    // The highest first page of the earlier sections is saved before the filters below, so
    // sections that are skipped there still count as predecessors.
    const int before = previous_first;
    previous_first = std::max(previous_first, first);
    // After a page break the empty page may be the tail of the previous section's last paragraph,
    // so it is not reported.
    if (i == 0 || !section.number_start || !starts_on_new_page(section.type) || section.previous_breaks_page) continue;
    const int blank = first - 1;
    // The page before the blank one ends the previous section, which starts before the blank page.
    if (blank < 2 || blank <= before || shows(blank)) continue;
    // The checks above leave blank between 2 and page_count, which keeps this index valid. For a
    // section on page 5 restarting at 1, page 4 is reported if it is empty and page 3 is numbered
    // 3, but not if page 3 is numbered 2.
    if (!same_parity(number[static_cast<std::size_t>(blank - 1)], *section.number_start)) continue;
    if (inserted.empty() || inserted.back() != blank) inserted.push_back(blank);
  }
  std::sort(inserted.begin(), inserted.end());
  inserted.erase(std::unique(inserted.begin(), inserted.end()), inserted.end());
  return inserted;
}

void drop_pages(layout::LayoutResult& layout, const std::vector<int>& pages) {
  std::vector<int> removed;
  for (int page : pages)
    if (page >= 1 && page <= layout.page_count) removed.push_back(page);
  std::sort(removed.begin(), removed.end());
  // Duplicates must go because new_count subtracts the size of this list.
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  if (removed.empty()) return;
  const int old_count = layout.page_count;
  const int new_count = old_count - static_cast<int>(removed.size());
  // The new number of each old page; a removed page maps to the next page kept.
  std::vector<int> renumbered(static_cast<std::size_t>(old_count + 2), 0);
  std::vector<char> gone(static_cast<std::size_t>(old_count + 2), 0);
  for (int page : removed) gone[static_cast<std::size_t>(page)] = 1;
  int kept = 0;
  // Dropping page 3 of five gives 1, 2, 3, 3, 4: removed page 3 shares the new number of old page
  // 4.
  for (int page = 1; page <= old_count; ++page) {
    if (!gone[static_cast<std::size_t>(page)]) ++kept;
    renumbered[static_cast<std::size_t>(page)] = gone[static_cast<std::size_t>(page)] ? kept + 1 : kept;
  }
  // Numbers below 1 pass unchanged. The clamp matters when trailing pages go: removing page 5 of
  // five would map it to 5, but only 4 pages remain. If no page is left, references become 1.
  auto map_page = [&](int page) {
    if (page < 1) return page;
    if (page > old_count) return page - static_cast<int>(removed.size());
    return std::min(renumbered[static_cast<std::size_t>(page)], std::max(new_count, 1));
  };
  for (auto& [name, page] : layout.bookmark_pages) page = map_page(page);
  // The layout program's own answer: end pages, empty paragraphs and drawings follow, the
  // removed pages' line counts and blank entries go.
  for (auto& [name, page] : layout.bookmark_end_pages) page = map_page(page);
  for (auto& page : layout.shape_pages) page = map_page(page);
  for (auto& empty : layout.empty_paragraphs) {
    empty.start_page = map_page(empty.start_page);
    // An end page that maps to before the start page is raised to the start page.
    empty.end_page = std::max(empty.start_page, map_page(empty.end_page));
  }
  auto& check = layout.lines_check;
  // These lists hold one entry per page at index page - 1, so erasing entries renumbers the rest:
  // {30, 28, 0, 31} without page 3 becomes {30, 28, 31}.
  for (auto* per_page : {&layout.page_lines, &check.walked, &check.textless, &check.table, &check.drawings,
                         &check.margins, &check.empty}) {
    if (per_page->empty()) continue;
    std::vector<long long> kept_pages;
    for (int page = 1; page <= static_cast<int>(per_page->size()); ++page)
      if (page > old_count || !gone[static_cast<std::size_t>(page)])
        kept_pages.push_back((*per_page)[static_cast<std::size_t>(page - 1)]);
    *per_page = std::move(kept_pages);
  }
  // Removed pages are filtered out instead of mapped, since mapping would mark the next kept page
  // as blank.
  std::vector<int> blank;
  for (int page : layout.blank_pages)
    if (page < 1 || page > old_count || !gone[static_cast<std::size_t>(page)]) blank.push_back(map_page(page));
  layout.blank_pages = std::move(blank);
  // The loop advances by hand because erase already returns the following entry.
  for (auto it = layout.bookmark_positions.begin(); it != layout.bookmark_positions.end();) {
    const int page = it->second.page;
    if (page >= 1 && page <= old_count && gone[static_cast<std::size_t>(page)]) {
      it = layout.bookmark_positions.erase(it);
      continue;
    }
    it->second.page = map_page(page);
    ++it;
  }
  std::vector<layout::LaidOutPage> kept_pages;
  kept_pages.reserve(layout.pages.size());
  for (auto& page : layout.pages) {
    // This test needs the old number, so it must come before the renumbering.
    if (page.number >= 1 && page.number <= old_count && gone[static_cast<std::size_t>(page.number)]) continue;
    page.number = map_page(page.number);
    kept_pages.push_back(std::move(page));
  }
  layout.pages = std::move(kept_pages);
  layout.page_count = new_count;
}

}  // namespace tessaly::office_blank_pages
