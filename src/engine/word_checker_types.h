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
#include "engine/models.h"
#include "engine/page_layout_inspector.h"
#include "engine/page_locator.h"

namespace tessaly::docx {
class Document;
}

namespace tessaly::word_checker {

// ---- Readable-text scan -------------------------------------------------------------------

// One readable text unit of the package.
struct ScanTextItem {
  std::string location;                  // location text of the unit
  std::string text;                      // never empty
  std::string source_type;               // "body", "table", "textbox", "header", "footer", ...
  std::optional<std::string> part_name;  // e.g. "word/document.xml"
  json::Value extra = json::Value::object();  // indexes and formats by source type
};

// A part (or the whole package) that could not be read.
struct ScanWarning {
  std::string location;
  std::string message;
  std::optional<std::string> part_name;
  std::string source_type = "warning";
};

struct ReadableTextScan {
  std::vector<ScanTextItem> items;
  std::vector<ScanWarning> warnings;
};

// Every readable text unit of the package at `docx_path`; `doc` is the already opened document
// of the same file (may be null). Never throws for content or file problems.
ReadableTextScan collect_readable_texts(const std::string& docx_path, const docx::Document* doc);

// ---- Page map -----------------------------------------------------------------------------

// The page-map request, answer and error of the page locator.
using page_locator::PageLocationError;
using page_locator::PageLocationTargets;
using page_locator::PagePositionMap;

// Builds the page map of the document for the targets (null: the full map).
using PageMapBuilder = std::function<PagePositionMap(const std::string& path, const PageLocationTargets* targets)>;

// Puts pages on the findings of finished results; never throws because of the builder.
std::vector<models::CheckResult> apply_page_locations_to_results(const std::vector<models::CheckResult>& results,
                                                                 const std::string& path,
                                                                 const PageMapBuilder& map_builder);

// ---- Page layout --------------------------------------------------------------------------

// The page-layout snapshot and error of the page-layout statistics.
using page_layout_inspector::PageLayoutInspectionError;
using page_layout_inspector::PageLayoutPage;
using page_layout_inspector::PageLayoutSnapshot;

using PageLayoutInspector = std::function<PageLayoutSnapshot(const std::string& path)>;

}  // namespace tessaly::word_checker
