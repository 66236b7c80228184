#include "engine/similarity/duplicate_template_filter.h"

#include <utility>

namespace tessaly::duplicate_template_filter {

using duplicate_models::TemplateExclusion;
using duplicate_models::TextMatch;

TemplateExclusion build_template_exclusion(const duplicate_models::ExtractedDocument& document,
                                           const duplicate_models::ExtractedDocument& template_document,
                                           const TemplateOptions& options) {
  const auto comparison = duplicate_text_matcher::compare_documents(
      document, template_document,
      {.minimum_characters = options.minimum_characters, .near_threshold = options.near_threshold});
  TemplateExclusion::Fields fields{.file_id = document.file_id()};
  for (const TextMatch& match : comparison.text_matches()) {
    fields.block_ids.insert(match.a_block_id());
    fields.matches.push_back(match.replaced([](TextMatch::Fields& f) { f.template_common = true; }));
  }
  return TemplateExclusion(std::move(fields));
}

}  // namespace tessaly::duplicate_template_filter
