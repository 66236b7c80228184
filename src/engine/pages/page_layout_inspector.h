#pragma once
// Page layout statistics: the final page count of a .docx document and the visible text lines on
// each page, with the pages that a lines-per-page rule must not judge marked (the cover, blank
// pages and pages taken up by a drawing). The layout comes from the page-layout backend; the
// source document is never changed.
//
// A page's line count is the number of text lines laid out between its header and footer areas,
// with every table part on the page recounted row by row: a row counts as many lines as its
// fullest cell, and at least 1.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/layout/layout_backend.h"

namespace tessaly::docx {
class Document;
}
namespace tessaly::page_locator {
struct LocatorOptions;
class SharedPageLayout;
}

namespace tessaly::page_layout_inspector {

// Word's own enumeration values of the statistics and go-to calls this module stands in for.
inline constexpr int WD_STATISTIC_LINES = 1;
inline constexpr int WD_STATISTIC_PAGES = 2;
inline constexpr int WD_GO_TO_PAGE = 1;
inline constexpr int WD_GO_TO_ABSOLUTE = 1;

inline constexpr const char* REVIEW_DRAWING_PAGES_UNKNOWN = "图形页识别失败";
inline constexpr const char* EXCLUDED_COVER = "封面";
inline constexpr const char* EXCLUDED_BLANK = "空白页";
inline constexpr const char* EXCLUDED_DRAWING = "图形页";

// One page.
struct PageLayoutPage {
  long long page = 1;                  // 1-based
  std::optional<long long> line_count;  // visible lines; null when they could not be counted
  std::string review_reason;            // "图形页识别失败" or empty
  std::string excluded_reason;          // "封面", "空白页", "图形页" or empty
};

// The whole answer: one page record per page, in page order.
struct PageLayoutSnapshot {
  long long total_pages = 1;
  std::vector<PageLayoutPage> pages;
  std::string review_reason;  // the same value as every page's review_reason
};

// The page count or the line counts could not be had from the layout backend.
class PageLayoutInspectionError : public errors::RuntimeError {
 public:
  explicit PageLayoutInspectionError(const std::string& message)
      : RuntimeError("PageLayoutInspectionError", message) {}
};

// Lays the document out once and returns its page statistics. Raises PageLayoutInspectionError
// "未安装或无法调用 Microsoft Word 自动化组件。" when the layout backend is missing, "Word 未能生成有效页数。"
// when the layout has no page, and "Word 版面统计失败：" with the failure's text otherwise.
PageLayoutSnapshot inspect_word_page_layout(const std::string& path);
// The same with the backend and probe folder of `options` (a null backend: the default one).
PageLayoutSnapshot inspect_word_page_layout(const std::string& path, const page_locator::LocatorOptions& options);
// The same over a layout run shared with the page maps of the same check (one run for all).
PageLayoutSnapshot inspect_word_page_layout(page_locator::SharedPageLayout& shared);
// The same reading `document`, the object model of the shared run's document already open (the
// package is not read again).
PageLayoutSnapshot inspect_word_page_layout(page_locator::SharedPageLayout& shared, const docx::Document& document);

// ---- The geometry the statistics are computed from -----------------------------------------
// Coordinates are points from the top left corner of the page (layout/layout_backend.h).

using layout::TextBox;

struct LayoutGeometry {
  // The laid-out pages with their word boxes, in page order.
  std::vector<layout::LaidOutPage> pages;
  // The page count of the layout; pages past the end of `pages` were laid out but could not be
  // read (their lines are not known). 0: as many as `pages` holds.
  long long page_count = 0;
  // Where paragraphs begin (the left end of the first character, the top of the first line),
  // keyed by the 1-based number among all w:p elements of the main document part in document
  // order; a paragraph the layout did not place is absent.
  std::map<long long, layout::BookmarkPosition> paragraph_starts;
  // The lines of each page as the layout program counted them itself (layout::LayoutResult::
  // page_lines), in place of counting the word boxes of `pages`; unset: counted from the boxes.
  std::optional<std::vector<long long>> line_counts;
  // The pages of the floating drawings' anchors as the layout program gave them (0: unknown), in
  // place of their host paragraphs' starts; unset: from the starts.
  std::optional<std::vector<int>> drawing_pages;
};

// The paragraphs (numbered as in LayoutGeometry::paragraph_starts) whose start positions the
// statistics read: section starts, table cells, the paragraph after each table and the hosts of
// floating drawings.
std::set<long long> paragraphs_to_locate(const docx::Document& document);

// The statistics of one laid-out document. Raises PageLayoutInspectionError "Word 未能生成有效页数。"
// when the layout has no page.
PageLayoutSnapshot snapshot_from_geometry(const docx::Document& document, const LayoutGeometry& geometry);

// The number of text lines the boxes form: boxes overlapping vertically by at least half the
// smaller height stand on one line.
long long count_text_lines(std::vector<TextBox> boxes);

}  // namespace tessaly::page_layout_inspector
