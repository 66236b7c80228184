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
#include "engine/reading/docx_text_scanner.h"
#include "engine/results/models.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "engine/results/page_locator_results.h"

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

// The page-map request, answer and error of the page locator.
using page_locator::PageLocationError;
using page_locator::PageLocationTargets;
using page_locator::PagePositionMap;

// The page-map builder the engine calls, and page location of finished results (its findings get
// pages; it never throws because of the builder).
using page_locator::apply_page_locations_to_results;
using page_locator::PageMapBuilder;

// ---- Page layout --------------------------------------------------------------------------

// The page-layout snapshot and error of the page-layout statistics.
using page_layout_inspector::PageLayoutInspectionError;
using page_layout_inspector::PageLayoutPage;
using page_layout_inspector::PageLayoutSnapshot;

using PageLayoutInspector = std::function<PageLayoutSnapshot(const std::string& path)>;

}  // namespace tessaly::word_checker
