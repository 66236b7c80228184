/*
 * Finds which blocks of a document come from the common template. A text comparison with the
 * document as side a yields the matches and the blocks mostly covered by fragments; headers and
 * footers then go through a separate pass of their own. Both passes add to one set of block ids,
 * so a block found twice counts once.
 */
#include "engine/similarity/duplicate_template_filter.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/sequence_matcher.h"
#include "engine/similarity/duplicate_normalizer.h"

namespace tessaly::duplicate_template_filter {

using duplicate_models::ExtractedDocument;
using duplicate_models::TemplateExclusion;
using duplicate_models::TextBlock;
using duplicate_models::TextMatch;

namespace {

bool is_region(const TextBlock& block) { return block.kind() == "header" || block.kind() == "footer"; }

// The header and footer blocks of the document whose compact text equals that of a template block
// of the same kind, or comes as close to one as a similar header or footer match must.
void add_template_regions(const ExtractedDocument& document, const ExtractedDocument& template_document,
                          double region_threshold, std::set<std::string>& out) {
  std::vector<std::pair<const TextBlock*, std::string>> template_regions;
  for (const TextBlock& block : template_document.text_blocks()) {
    if (!is_region(block)) continue;
    std::string compact = duplicate_normalizer::compact_for_matching(block.normalized_text());
    // Blank regions are dropped on both sides, since two empty texts would otherwise compare as
    // equal.
    if (!compact.empty()) template_regions.emplace_back(&block, std::move(compact));
  }
  for (const TextBlock& block : document.text_blocks()) {
    if (!is_region(block)) continue;
    const std::string compact = duplicate_normalizer::compact_for_matching(block.normalized_text());
    if (compact.empty()) continue;
    for (const auto& [other, other_compact] : template_regions) {
      if (other->kind() != block.kind()) continue;
      // Equality is tested first to spare the costlier ratio. No minimum length applies, so even a
      // very short header can match.
      if (other_compact == compact ||
          sequence_matcher::SequenceMatcher::from_utf8(compact, other_compact).ratio() >= region_threshold) {
        out.insert(block.block_id());
        break;
      }
    }
  }
}

}  // namespace

TemplateExclusion build_template_exclusion(const ExtractedDocument& document, const ExtractedDocument& template_document,
                                           const TemplateOptions& options) {
  // No template text is passed, so no fragment is left out of the coverage behind
  // a_fragment_blocks.
  auto compared = duplicate_text_matcher::compare_documents_covered(
      document, template_document,
      {.minimum_characters = options.minimum_characters, .near_threshold = options.near_threshold});
  TemplateExclusion::Fields fields{.file_id = document.file_id(), .block_ids = std::move(compared.a_fragment_blocks)};
  for (const TextMatch& match : compared.comparison.text_matches()) {
    // A fragment's a_block_id names just the first block it touches. If it covers 10 of that
    // block's 100 characters, 2 * 10 > 100 fails and the block must stay out.
    if (match.match_type() != "rare_fragment") fields.block_ids.insert(match.a_block_id());
    fields.matches.push_back(match.replaced([](TextMatch::Fields& f) { f.template_common = true; }));
  }
  add_template_regions(document, template_document, options.region_threshold, fields.block_ids);
  return TemplateExclusion(std::move(fields));
}

}  // namespace tessaly::duplicate_template_filter
