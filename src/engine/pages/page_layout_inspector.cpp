// Page layout statistics over the laid-out pages: the structure of the main document (sections,
// tables, floating drawings) says where to look, the text boxes of each page give the lines.
#include "engine/pages/page_layout_inspector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/docx/document.h"
#include "engine/pages/page_locator.h"
#include "engine/reading/word_utils.h"

namespace tessaly::page_layout_inspector {

namespace {

constexpr const char* NOT_INSTALLED = "未安装或无法调用 Microsoft Word 自动化组件。";
constexpr double EMU_PER_POINT = 12700.0;
constexpr double TWIPS_PER_POINT = 20.0;
// Word's page margins when a section gives none, and its default left cell margin.
constexpr double DEFAULT_VERTICAL_MARGIN = 72.0;
constexpr double DEFAULT_CELL_LEFT_MARGIN = 5.4;
// Text may start this far left of where a cell's first character stands and still be in that cell.
constexpr double COLUMN_TOLERANCE = 0.5;

// ---- Structure of the main document ---------------------------------------------------------

struct CellColumn {
  long long first_paragraph = 0;  // 0: the cell holds no paragraph
  double grid_left = 0;           // points from the table's left edge by its grid; <0: unknown
  bool own = true;                // false for a cell continuing a vertical merge from above
};

struct RowPlan {
  std::vector<CellColumn> columns;  // each distinct cell of the row, left to right
};

struct TablePlan {
  std::vector<RowPlan> rows;
  long long next_paragraph = 0;  // the first paragraph after the table, 0 when none
};

struct SectionPlan {
  long long first_paragraph = 0;
  double top_margin = DEFAULT_VERTICAL_MARGIN;
  double bottom_margin = DEFAULT_VERTICAL_MARGIN;
};

struct DocumentPlan {
  std::vector<SectionPlan> sections;
  std::vector<TablePlan> tables;
  std::vector<long long> drawing_hosts;  // host paragraph of each floating drawing, 0 when none
};

bool has_ancestor(const xml::Node& node, std::initializer_list<const char*> names) {
  for (xml::Node p = node.parent(); p && p.is_element(); p = p.parent())
    for (const char* name : names)
      if (p.is(name)) return true;
  return false;
}

// Content that the layout does not show as part of the main text flow: text-box content, the
// fallback of alternate content, and deleted revisions.
bool outside_main_flow(const xml::Node& node) {
  return has_ancestor(node, {"w:txbxContent", "mc:Fallback", "w:del", "w:moveFrom"});
}

double points_of(const std::optional<docx::Length>& length, double fallback) {
  return length ? std::fabs(static_cast<double>(*length) / EMU_PER_POINT) : fallback;
}

double twips_attribute(const xml::Node& node, const char* name) {
  if (!node) return 0;
  auto value = text::parse_int(node.attribute_or(name));
  return value ? static_cast<double>(*value) / TWIPS_PER_POINT : 0;
}

class PlanBuilder {
 public:
  explicit PlanBuilder(const docx::Document& document) : document_(document) {
    xml::Node root = document.element();
    if (!root) return;
    paragraphs_ = root.descendants("w:p");
    flow_.reserve(paragraphs_.size());
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
      number_[paragraphs_[i].raw()] = static_cast<long long>(i + 1);
      flow_.push_back(!outside_main_flow(paragraphs_[i]));
    }
    // next_flow_[i]: the number of the first main-flow paragraph at index i or later, 0 when none.
    next_flow_.assign(paragraphs_.size() + 1, 0);
    for (std::size_t i = paragraphs_.size(); i-- > 0;)
      next_flow_[i] = flow_[i] ? static_cast<long long>(i + 1) : next_flow_[i + 1];
  }

  DocumentPlan build() {
    DocumentPlan plan;
    xml::Node body = document_.body();
    if (!body) return plan;
    build_sections(body, plan);
    build_tables(body, plan);
    build_drawings(body, plan);
    return plan;
  }

 private:
  const docx::Document& document_;
  std::vector<xml::Node> paragraphs_;
  std::vector<bool> flow_;
  std::vector<long long> next_flow_;
  std::unordered_map<const void*, long long> number_;
  // The first paragraph of each cell met so far: a cell that a vertical merge continues is listed
  // again in every row of the merge.
  std::unordered_map<const void*, long long> first_in_cell_;

  long long number_of(const xml::Node& paragraph) const {
    auto it = number_.find(paragraph.raw());
    return it == number_.end() ? 0 : it->second;
  }

  // The first paragraph of the main flow after paragraph `number`, 0 when none.
  long long next_flow_paragraph(long long number) const {
    const auto from = static_cast<std::size_t>(std::max(0LL, number));
    return from < next_flow_.size() ? next_flow_[from] : 0;
  }

  // The first w:p below `node` in document order (every one is numbered), 0 when none.
  long long first_paragraph_in(const xml::Node& node) const {
    xml::Node at = node.first_element_child();
    while (at) {
      if (at.is("w:p")) return number_of(at);
      if (xml::Node down = at.first_element_child()) {
        at = down;
        continue;
      }
      while (at && at != node && !at.next_element_sibling()) at = at.parent();
      if (!at || at == node) break;
      at = at.next_element_sibling();
    }
    return 0;
  }

  long long first_paragraph_in_cell(const xml::Node& cell) {
    auto [known, added] = first_in_cell_.try_emplace(cell.raw(), 0);
    if (added) known->second = first_paragraph_in(cell);
    return known->second;
  }

  void build_sections(const xml::Node& body, DocumentPlan& plan) {
    std::vector<xml::Node> sect_prs;
    long long start = next_flow_paragraph(0);
    std::vector<long long> starts;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
      if (!flow_[i] || has_ancestor(paragraphs_[i], {"w:tbl"})) continue;
      xml::Node ppr = paragraphs_[i].child("w:pPr");
      xml::Node sect_pr = ppr ? ppr.child("w:sectPr") : xml::Node();
      if (!sect_pr) continue;
      sect_prs.push_back(sect_pr);
      starts.push_back(start);
      start = next_flow_paragraph(static_cast<long long>(i + 1));
    }
    sect_prs.push_back(body.child("w:sectPr"));
    starts.push_back(start);
    for (std::size_t i = 0; i < sect_prs.size(); ++i) {
      SectionPlan section;
      section.first_paragraph = starts[i];
      if (sect_prs[i]) {
        docx::Section view(&document_, sect_prs[i], i);
        section.top_margin = points_of(view.top_margin(), DEFAULT_VERTICAL_MARGIN);
        section.bottom_margin = points_of(view.bottom_margin(), DEFAULT_VERTICAL_MARGIN);
      }
      plan.sections.push_back(section);
    }
  }

  void build_tables(const xml::Node& body, DocumentPlan& plan) {
    for (const auto& node : body.descendants("w:tbl")) {
      if (has_ancestor(node, {"w:tbl"}) || outside_main_flow(node)) continue;
      docx::Table table(&document_, node);
      std::vector<double> grid_left{0};
      if (xml::Node grid = node.child("w:tblGrid"))
        for (const auto& col : grid.children("w:gridCol")) grid_left.push_back(grid_left.back() + twips_attribute(col, "w:w"));

      TablePlan plan_table;
      for (const auto& row : table.rows()) {
        RowPlan row_plan;
        long long grid_before = 0;
        if (xml::Node trpr = row.trpr())
          if (xml::Node before = trpr.child("w:gridBefore"))
            grid_before = std::max(0LL, text::parse_int(before.attribute_or("w:val")).value_or(0));
        const void* previous = nullptr;
        auto cells = row.cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
          if (cells[i].id() == previous) continue;
          previous = cells[i].id();
          CellColumn column;
          column.first_paragraph = first_paragraph_in_cell(cells[i].element());
          auto g = static_cast<std::size_t>(grid_before) + i;
          column.grid_left = g < grid_left.size() ? grid_left[g] : -1;
          column.own = cells[i].element().parent() == row.element();
          row_plan.columns.push_back(column);
        }
        plan_table.rows.push_back(std::move(row_plan));
      }
      auto inner = node.descendants("w:p");
      long long last = inner.empty() ? 0 : number_of(inner.back());
      plan_table.next_paragraph = last ? next_flow_paragraph(last) : 0;
      plan.tables.push_back(std::move(plan_table));
    }
  }

  static bool vml_floats(const xml::Node& shape) {
    std::string style = text::casefold(shape.attribute_or("style"));
    style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
    return style.find("position:absolute") != std::string::npos;
  }

  void record_drawing(const xml::Node& shape, DocumentPlan& plan) const {
    if (outside_main_flow(shape)) return;
    xml::Node host = shape.ancestor("w:p");
    plan.drawing_hosts.push_back(host ? number_of(host) : 0);
  }

  void build_drawings(const xml::Node& body, DocumentPlan& plan) const {
    // Document order of the anchors of DrawingML and VML drawings alike.
    for (const auto& node : body.descendant_elements()) {
      if (node.is("wp:anchor")) {
        record_drawing(node, plan);
      } else if (node.parent().is("w:pict") && node.namespace_uri() == xml::ns::V && vml_floats(node)) {
        record_drawing(node, plan);
      }
    }
  }
};

// ---- Geometry ---------------------------------------------------------------------------

double centre(const TextBox& box) { return (box.top + box.bottom) / 2; }

// A position in reading order over the whole document.
bool before(const layout::BookmarkPosition& a, const layout::BookmarkPosition& b) {
  return a.page != b.page ? a.page < b.page : a.top < b.top;
}

struct PageState {
  double band_top = 0, band_bottom = 0;
  std::vector<std::size_t> band_boxes;  // indexes of boxes between the header and footer areas
  std::vector<std::size_t> by_centre;   // band_boxes ordered by their vertical centre
  std::vector<bool> claimed;            // by box index: counted with a table row
  long long table_lines = 0;
};

class GeometryCounter {
 public:
  GeometryCounter(const DocumentPlan& plan, const LayoutGeometry& geometry) : plan_(plan), geometry_(geometry) {}

  std::vector<long long> line_counts() {
    const auto page_count = geometry_.pages.size();
    states_.resize(page_count);
    const auto sections = sections_by_page();
    for (std::size_t p = 0; p < page_count; ++p) set_up_page(p, sections[p]);
    for (const auto& table : plan_.tables) count_table(table);
    std::vector<long long> counts;
    for (std::size_t p = 0; p < page_count; ++p) {
      std::vector<TextBox> rest;
      for (auto i : states_[p].band_boxes)
        if (!states_[p].claimed[i]) rest.push_back(geometry_.pages[p].words[i]);
      counts.push_back(count_text_lines(std::move(rest)) + states_[p].table_lines);
    }
    return counts;
  }

 private:
  const DocumentPlan& plan_;
  const LayoutGeometry& geometry_;
  std::vector<PageState> states_;

  const layout::BookmarkPosition* start_of(long long paragraph) const {
    if (paragraph <= 0) return nullptr;
    auto it = geometry_.paragraph_starts.find(paragraph);
    if (it == geometry_.paragraph_starts.end()) return nullptr;
    if (it->second.page < 1 || it->second.page > static_cast<int>(geometry_.pages.size())) return nullptr;
    return &it->second;
  }

  // The section in effect on each page: the last one (in document order) that starts on it or
  // before it, else the first.
  std::vector<const SectionPlan*> sections_by_page() const {
    const std::size_t page_count = geometry_.pages.size();
    // latest[p]: 1 + the index of the last section that starts on page p + 1, 0 for none.
    std::vector<std::size_t> latest(page_count, 0);
    for (std::size_t i = 0; i < plan_.sections.size(); ++i)
      if (const layout::BookmarkPosition* start = start_of(plan_.sections[i].first_paragraph))
        latest[static_cast<std::size_t>(start->page - 1)] = i + 1;
    std::vector<const SectionPlan*> out(page_count, plan_.sections.empty() ? nullptr : &plan_.sections.front());
    std::size_t in_effect = 0;
    for (std::size_t p = 0; p < page_count; ++p) {
      in_effect = std::max(in_effect, latest[p]);
      if (in_effect) out[p] = &plan_.sections[in_effect - 1];
    }
    return out;
  }

  void set_up_page(std::size_t p, const SectionPlan* section) {
    const layout::LaidOutPage& page = geometry_.pages[p];
    PageState& state = states_[p];
    double top = section ? section->top_margin : DEFAULT_VERTICAL_MARGIN;
    double bottom = page.height - (section ? section->bottom_margin : DEFAULT_VERTICAL_MARGIN);
    if (!(top < bottom)) {
      top = 0;
      bottom = page.height;
    }
    state.band_top = top;
    state.band_bottom = bottom;
    state.claimed.assign(page.words.size(), false);
    for (std::size_t i = 0; i < page.words.size(); ++i) {
      double c = centre(page.words[i]);
      if (c >= top && c <= bottom) state.band_boxes.push_back(i);
    }
    state.by_centre = state.band_boxes;
    std::stable_sort(state.by_centre.begin(), state.by_centre.end(),
                     [&page](std::size_t a, std::size_t b) { return centre(page.words[a]) < centre(page.words[b]); });
  }

  // The column boundaries of a row: where each cell's first character stands, moved left to the
  // cell's grid edge when the grid says the cell begins further left (centred or indented text).
  std::vector<double> column_lefts(const RowPlan& row, double table_left) const {
    std::vector<double> lefts;
    for (const auto& column : row.columns) {
      const layout::BookmarkPosition* start = start_of(column.first_paragraph);
      if (!start) continue;
      double left = start->left;
      if (column.grid_left >= 0 && std::isfinite(table_left)) left = std::min(left, table_left + column.grid_left);
      lefts.push_back(left);
    }
    std::sort(lefts.begin(), lefts.end());
    return lefts;
  }

  // The left edge of the table by its grid, estimated from its first column's text.
  double table_left_of(const TablePlan& table) const {
    double left = std::numeric_limits<double>::infinity();
    for (const auto& row : table.rows)
      for (const auto& column : row.columns)
        if (column.grid_left == 0)
          if (const layout::BookmarkPosition* start = start_of(column.first_paragraph))
            left = std::min(left, start->left - DEFAULT_CELL_LEFT_MARGIN);
    return left;
  }

  // Where a row begins: the highest first line of its own cells.
  std::optional<layout::BookmarkPosition> row_top(const RowPlan& row) const {
    std::optional<layout::BookmarkPosition> top;
    for (const auto& column : row.columns) {
      if (!column.own) continue;
      const layout::BookmarkPosition* start = start_of(column.first_paragraph);
      if (start && (!top || before(*start, *top))) top = *start;
    }
    return top;
  }

  void count_table(const TablePlan& table) {
    const double table_left = table_left_of(table);
    std::vector<std::pair<const RowPlan*, layout::BookmarkPosition>> tops;
    for (const auto& row : table.rows) {
      auto top = row_top(row);
      // A row that begins before the previous one cannot be placed; its text stays with that row.
      if (top && (tops.empty() || !before(*top, tops.back().second))) tops.emplace_back(&row, *top);
    }
    const auto last_page = static_cast<long long>(geometry_.pages.size());
    layout::BookmarkPosition table_end{static_cast<int>(last_page), 0, std::numeric_limits<double>::infinity()};
    if (const layout::BookmarkPosition* next = start_of(table.next_paragraph)) table_end = *next;

    for (std::size_t r = 0; r < tops.size(); ++r) {
      const layout::BookmarkPosition& from = tops[r].second;
      const layout::BookmarkPosition& to = r + 1 < tops.size() ? tops[r + 1].second : table_end;
      if (before(to, from)) continue;
      auto lefts = column_lefts(*tops[r].first, table_left);
      for (long long page = from.page; page <= to.page; ++page) {
        PageState& state = states_[static_cast<std::size_t>(page - 1)];
        double y_from = page == from.page ? from.top : state.band_top;
        double y_to = page == to.page ? to.top : std::numeric_limits<double>::infinity();
        count_row_part(state, geometry_.pages[static_cast<std::size_t>(page - 1)], lefts, y_from, y_to,
                       page == from.page);
      }
    }
  }

  // One row's part on one page: its text lies in [y_from, y_to); the row counts when it begins on
  // the page or has text there.
  void count_row_part(PageState& state, const layout::LaidOutPage& page, const std::vector<double>& lefts, double y_from,
                      double y_to, bool begins_here) {
    std::vector<std::vector<TextBox>> columns(std::max<std::size_t>(1, lefts.size()));
    // The unclaimed boxes whose centre lies in [y_from, y_to), taken in the page's order.
    std::vector<std::size_t> taken;
    auto from = std::lower_bound(state.by_centre.begin(), state.by_centre.end(), y_from,
                                 [&page](std::size_t i, double y) { return centre(page.words[i]) < y; });
    for (auto it = from; it != state.by_centre.end() && centre(page.words[*it]) < y_to; ++it)
      if (!state.claimed[*it]) taken.push_back(*it);
    std::sort(taken.begin(), taken.end());
    const bool any = !taken.empty();
    for (auto i : taken) {
      state.claimed[i] = true;
      const TextBox& box = page.words[i];
      // The last column whose left boundary the box reaches (the boundaries are sorted).
      auto past = std::upper_bound(lefts.begin(), lefts.end(), box.left + COLUMN_TOLERANCE);
      const std::size_t column = past == lefts.begin() ? 0 : static_cast<std::size_t>(past - lefts.begin() - 1);
      columns[column].push_back(box);
    }
    if (!any && !begins_here) return;
    long long fullest = 0;
    for (auto& boxes : columns) fullest = std::max(fullest, count_text_lines(std::move(boxes)));
    state.table_lines += std::max(1LL, fullest);
  }
};

}  // namespace

long long count_text_lines(std::vector<TextBox> boxes) {
  std::sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) { return centre(a) < centre(b); });
  long long lines = 0;
  const TextBox* reference = nullptr;
  for (const auto& box : boxes) {
    if (reference) {
      double overlap = std::min(reference->bottom, box.bottom) - std::max(reference->top, box.top);
      double smaller = std::min(reference->bottom - reference->top, box.bottom - box.top);
      bool same_line = smaller > 0 ? overlap >= smaller / 2
                                   : centre(box) >= reference->top && centre(box) <= reference->bottom;
      if (same_line) continue;
    }
    reference = &box;
    ++lines;
  }
  return lines;
}

std::set<long long> paragraphs_to_locate(const docx::Document& document) {
  DocumentPlan plan = PlanBuilder(document).build();
  std::set<long long> out;
  for (const auto& section : plan.sections)
    if (section.first_paragraph > 0) out.insert(section.first_paragraph);
  for (const auto& table : plan.tables) {
    if (table.next_paragraph > 0) out.insert(table.next_paragraph);
    for (const auto& row : table.rows)
      for (const auto& column : row.columns)
        if (column.first_paragraph > 0) out.insert(column.first_paragraph);
  }
  for (long long host : plan.drawing_hosts)
    if (host > 0) out.insert(host);
  return out;
}

PageLayoutSnapshot snapshot_from_geometry(const docx::Document& document, const LayoutGeometry& geometry) {
  const long long total = geometry.page_count > 0 ? geometry.page_count : static_cast<long long>(geometry.pages.size());
  if (total < 1) throw PageLayoutInspectionError("Word 未能生成有效页数。");
  DocumentPlan plan = PlanBuilder(document).build();

  // Pages holding drawings: the pages of their host paragraphs. A drawing whose host has no
  // page leaves the set incomplete: the pages found before it still count.
  std::set<long long> drawing_pages;
  std::string review_reason;
  for (int page : geometry.drawing_pages ? *geometry.drawing_pages : std::vector<int>{}) {
    if (page < 1 || page > total) {
      review_reason = REVIEW_DRAWING_PAGES_UNKNOWN;
      break;
    }
    drawing_pages.insert(page);
  }
  for (long long host : geometry.drawing_pages ? std::vector<long long>{} : plan.drawing_hosts) {
    auto it = host > 0 ? geometry.paragraph_starts.find(host) : geometry.paragraph_starts.end();
    if (it == geometry.paragraph_starts.end() || it->second.page < 1 || it->second.page > total) {
      review_reason = REVIEW_DRAWING_PAGES_UNKNOWN;
      break;
    }
    drawing_pages.insert(it->second.page);
  }

  auto counts = geometry.line_counts ? *geometry.line_counts : GeometryCounter(plan, geometry).line_counts();

  PageLayoutSnapshot snapshot;
  snapshot.total_pages = total;
  snapshot.review_reason = review_reason;
  for (long long page = 1; page <= total; ++page) {
    PageLayoutPage record;
    record.page = page;
    if (page <= static_cast<long long>(counts.size())) record.line_count = counts[static_cast<std::size_t>(page - 1)];
    record.review_reason = review_reason;
    if (page == 1) {
      record.excluded_reason = EXCLUDED_COVER;
    } else if (record.line_count == 0) {
      record.excluded_reason = EXCLUDED_BLANK;
    } else if (record.line_count && drawing_pages.count(page) && *record.line_count <= 2) {
      record.excluded_reason = EXCLUDED_DRAWING;
    }
    snapshot.pages.push_back(std::move(record));
  }
  return snapshot;
}

PageLayoutSnapshot inspect_word_page_layout(const std::string& path) {
  return inspect_word_page_layout(path, page_locator::LocatorOptions{});
}

PageLayoutSnapshot inspect_word_page_layout(const std::string& path, const page_locator::LocatorOptions& options) {
  page_locator::SharedPageLayout shared(path, options);
  return inspect_word_page_layout(shared);
}

namespace {

// `document` null: the shared run's document is opened.
PageLayoutSnapshot inspect_shared(page_locator::SharedPageLayout& shared, const docx::Document* document) {
  // What the wait's poll throws (a cancelled check) passes unchanged.
  shared.wait();
  try {
    const auto& laid_out = shared.paragraph_starts();
    std::unique_ptr<docx::Document> opened;
    if (!document) {
      opened = docx::Document::open(shared.path());
      document = opened.get();
    }
    LayoutGeometry geometry;
    geometry.page_count = laid_out.layout.page_count;
    geometry.pages = laid_out.layout.pages;
    geometry.paragraph_starts = laid_out.starts;
    if (laid_out.layout.from_office) geometry.line_counts = laid_out.layout.page_lines;
    if (laid_out.unmarked) geometry.drawing_pages = laid_out.layout.shape_pages;
    if (geometry.page_count < 1) throw PageLayoutInspectionError("Word 未能生成有效页数。");
    return snapshot_from_geometry(*document, geometry);
  } catch (const PageLayoutInspectionError&) {
    throw;
  } catch (const page_locator::PageLocationError& error) {
    if (error.message() == page_locator::LAYOUT_NOT_INSTALLED) throw PageLayoutInspectionError(NOT_INSTALLED);
    throw PageLayoutInspectionError("Word 版面统计失败：" + error.message());
  } catch (const std::exception& error) {
    throw PageLayoutInspectionError(std::string("Word 版面统计失败：") + error.what());
  }
}

}  // namespace

PageLayoutSnapshot inspect_word_page_layout(page_locator::SharedPageLayout& shared) {
  return inspect_shared(shared, nullptr);
}

PageLayoutSnapshot inspect_word_page_layout(page_locator::SharedPageLayout& shared, const docx::Document& document) {
  return inspect_shared(shared, &document);
}

}  // namespace tessaly::page_layout_inspector
