#pragma once
// Page location of results: the second half of the page locator. It puts page numbers on the
// findings of a finished check from one page-map request for everything that needs a page, and
// rewrites the location marks of results stored by earlier versions into their page-qualified
// form. It sits beside the result records because it works on them; the page maps it asks for
// are the page locator's (pages/page_locator.h).
#include <functional>
#include <string>
#include <vector>

#include "engine/pages/page_locator.h"
#include "engine/results/models.h"

namespace tessaly::app_logging {
class ApplicationLogger;
}

namespace tessaly::page_locator {

// Builds the page map of the document for the targets (null: the full map).
using PageMapBuilder = std::function<PagePositionMap(const std::string& path, const PageLocationTargets* targets)>;

// Copies of the results, in the same order, in which every finding that needs a page has one and
// the page state "resolved", else "unresolved" (or the page state it already had); results that
// need no page location, or have nothing to locate, come back as they are. All targets go to the
// builder in one call, and the call writes one line to the operation log (none when there is
// nothing to locate). A failing builder never fails the call: its findings stay without a page and
// their location texts carry the failure text. Without a logger the default log is used.
std::vector<models::CheckResult> apply_page_locations_to_results(const std::vector<models::CheckResult>& results,
                                                                 const std::string& path,
                                                                 const PageMapBuilder& map_builder,
                                                                 const app_logging::ApplicationLogger* logger = nullptr);

}  // namespace tessaly::page_locator
