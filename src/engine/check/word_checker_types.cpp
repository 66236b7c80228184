// Default implementations of the layout services the engine calls. The page map is the page
// locator's and the page-layout snapshot the page-layout inspector's; page location leaves the
// results as they are.
#include "engine/check/word_checker_types.h"

namespace tessaly::word_checker {

std::vector<models::CheckResult> apply_page_locations_to_results(const std::vector<models::CheckResult>& results,
                                                                 const std::string& /*path*/,
                                                                 const PageMapBuilder& /*map_builder*/) {
  return results;
}

}  // namespace tessaly::word_checker
