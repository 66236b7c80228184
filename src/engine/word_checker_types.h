#pragma once
// The records the check engine exchanges with the readers and Word services it calls: the
// readable-text scan, the page-map request and answer, the page-layout snapshot, and the
// operations that produce them. The engine takes the page-map builder and the page-layout
// inspector as plain callables, so tests and callers can give their own.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/docx_text_scanner.h"
#include "engine/models.h"

namespace tessaly::docx {
class Document;
}

namespace tessaly::word_checker {

// ---- Readable-text scan -------------------------------------------------------------------

// The scan's items, warnings and the scan itself, as the readable-text scanner gives them.
using docx_text_scanner::collect_readable_texts;
using docx_text_scanner::ReadableTextScan;
using docx_text_scanner::ScanTextItem;
using docx_text_scanner::ScanWarning;

// ---- Page map -----------------------------------------------------------------------------

// What to locate (1-based numbers and identity values).
struct PageLocationTargets {
  std::set<long long> paragraphs;
  std::set<long long> tables;
  std::set<long long> textboxes;
  std::set<long long> native_shapes;
  std::set<std::string> textbox_object_ids;
  std::set<std::string> native_shape_object_ids;
  std::set<std::string> header_footer_parts;

  bool is_empty() const {
    return paragraphs.empty() && tables.empty() && textboxes.empty() && native_shapes.empty() &&
           textbox_object_ids.empty() && native_shape_object_ids.empty() && header_footer_parts.empty();
  }
};

// The answer: 1-based pages by target.
struct PagePositionMap {
  std::map<long long, long long> paragraph_pages;
  std::map<long long, long long> table_pages;
  std::map<long long, long long> textbox_pages;
  std::map<long long, long long> native_shape_pages;
  std::map<std::string, long long> textbox_object_pages;
  std::map<std::string, long long> native_shape_object_pages;
  std::map<std::string, long long> header_footer_part_pages;
};

// A page lookup failed; "未安装 Word 自动化组件。" when the layout backend is missing.
class PageLocationError : public errors::RuntimeError {
 public:
  explicit PageLocationError(const std::string& message) : RuntimeError("PageLocationError", message) {}
};

// Builds the page map of the document for the targets (null: the full map).
using PageMapBuilder = std::function<PagePositionMap(const std::string& path, const PageLocationTargets* targets)>;

// The default builder: the layout backend's page map.
PagePositionMap build_word_page_map(const std::string& path, const PageLocationTargets* targets);

// Puts pages on the findings of finished results; never throws because of the builder.
std::vector<models::CheckResult> apply_page_locations_to_results(const std::vector<models::CheckResult>& results,
                                                                 const std::string& path,
                                                                 const PageMapBuilder& map_builder);

// ---- Page layout --------------------------------------------------------------------------

struct PageLayoutPage {
  long long page = 1;
  std::optional<long long> line_count;
  std::string review_reason;    // "图形页识别失败" or empty
  std::string excluded_reason;  // "封面", "空白页", "图形页" or empty
};

struct PageLayoutSnapshot {
  long long total_pages = 1;
  std::vector<PageLayoutPage> pages;
  std::string review_reason;
};

// The page count or line counts could not be had from the layout backend.
class PageLayoutInspectionError : public errors::RuntimeError {
 public:
  explicit PageLayoutInspectionError(const std::string& message)
      : RuntimeError("PageLayoutInspectionError", message) {}
};

using PageLayoutInspector = std::function<PageLayoutSnapshot(const std::string& path)>;

// The default inspector: the layout backend's page and line counts.
PageLayoutSnapshot inspect_word_page_layout(const std::string& path);

}  // namespace tessaly::word_checker
