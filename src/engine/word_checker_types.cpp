// Default implementations of the readers and layout services the engine calls. The page map is
// the page locator's and the page-layout snapshot the page-layout inspector's; until the
// readable-text scan is wired in, it lists nothing, and page location leaves the results as they
// are.
#include "engine/word_checker_types.h"

namespace tessaly::word_checker {

ReadableTextScan collect_readable_texts(const std::string& /*docx_path*/, const docx::Document* /*doc*/) {
  return {};
}

std::vector<models::CheckResult> apply_page_locations_to_results(const std::vector<models::CheckResult>& results,
                                                                 const std::string& /*path*/,
                                                                 const PageMapBuilder& /*map_builder*/) {
  return results;
}

}  // namespace tessaly::word_checker
