// Presentation of older stored results: until their location and detail texts are parsed, such
// results give no presented row. Replaced as a whole by the full presentation of older results.
#include "engine/result_presenter.h"

namespace tessaly::result_presenter {

std::vector<PresentedPair> iter_presented_rows(std::span<const models::CheckResult* const> /*results*/,
                                               bool /*only_risks*/, bool /*expand_details*/) {
  return {};
}

}  // namespace tessaly::result_presenter
