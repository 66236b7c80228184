#pragma once
// The text a document shares with the common template that every bidder received: those
// blocks are left out of the pair comparisons.
#include "engine/similarity/duplicate_asset_matcher.h"
#include "engine/similarity/duplicate_models.h"
#include "engine/similarity/duplicate_text_matcher.h"

namespace tessaly::duplicate_template_filter {

struct TemplateOptions {
  long long minimum_characters = duplicate_text_matcher::DEFAULT_MINIMUM_CHARACTERS;
  double near_threshold = duplicate_text_matcher::DEFAULT_NEAR_THRESHOLD;
  double region_threshold = duplicate_asset_matcher::DEFAULT_REGION_THRESHOLD;
};

// Compares `document` (as a) with `template_document` (as b) and marks every text match as
// shared with the template. The block ids are what the document takes from the template and no
// comparison counts as evidence: the a blocks of the exact and near matches, the blocks that the
// rare fragments cover for more than half of their text (never a neighbour that a fragment only
// touches), and the header and footer blocks whose text equals, or is similar to, a template
// header or footer of the same kind. Refuses bad thresholds as compare_documents does.
duplicate_models::TemplateExclusion build_template_exclusion(const duplicate_models::ExtractedDocument& document,
                                                             const duplicate_models::ExtractedDocument& template_document,
                                                             const TemplateOptions& options = {});

}  // namespace tessaly::duplicate_template_filter
