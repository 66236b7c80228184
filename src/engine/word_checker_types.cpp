// Default implementations of the layout services the engine calls. Until the layout backend is
// wired in, the page map and page-layout services report that the layout backend is missing, and
// page location leaves the results as they are.
#include "engine/word_checker_types.h"

namespace tessaly::word_checker {

PagePositionMap build_word_page_map(const std::string& /*path*/, const PageLocationTargets* /*targets*/) {
  throw PageLocationError("未安装 Word 自动化组件。");
}

PageLayoutSnapshot inspect_word_page_layout(const std::string& /*path*/) {
  throw PageLayoutInspectionError("未安装或无法调用 Microsoft Word 自动化组件。");
}

std::vector<models::CheckResult> apply_page_locations_to_results(const std::vector<models::CheckResult>& results,
                                                                 const std::string& /*path*/,
                                                                 const PageMapBuilder& /*map_builder*/) {
  return results;
}

}  // namespace tessaly::word_checker
