// List-numbering facts of the body paragraphs, read once when the engine is built, and the body
// caches built on them: the body blocks with their visible text, the heading analysis and the
// body paragraphs that the body format checks cover.
//
// Until the numbering reader and the heading analysis land, no paragraph has list-numbering
// facts or a heading level, so every block is a body paragraph.
#include <utility>

#include "engine/base/text.h"
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

AutoNumberInfo auto_number_info_by_paragraph(const std::string& /*docx_path*/, const docx::Document& /*doc*/) {
  return {};
}

std::string DuroZozWordChecker::visible_paragraph_text(long long index, const docx::Paragraph& paragraph) {
  std::string text = text::strip(paragraph_visible_text(paragraph));
  if (text.empty()) return text;
  auto label = auto_number_labels_.find(index);
  if (label == auto_number_labels_.end() || label->second.empty()) return text;
  return label->second + text;
}

const std::vector<BodyBlock>& DuroZozWordChecker::body_blocks() {
  if (!body_blocks_cache_) {
    std::vector<BodyBlock> blocks;
    for (auto& [index, paragraph] : iter_body_paragraphs(*doc)) {
      check_cancelled();
      std::string text = visible_paragraph_text(index, paragraph);
      if (!text.empty()) blocks.push_back({index, paragraph, std::move(text)});
    }
    body_blocks_cache_ = std::move(blocks);
  }
  return *body_blocks_cache_;
}

const HeadingAnalysis& DuroZozWordChecker::heading_analysis() {
  if (!heading_analysis_cache_) {
    HeadingAnalysis analysis;
    analysis.strict_levels.assign(body_blocks().size(), std::nullopt);
    heading_analysis_cache_ = std::move(analysis);
  }
  return *heading_analysis_cache_;
}

const std::vector<NumberedParagraph>& DuroZozWordChecker::body_paragraphs() {
  if (!body_paragraphs_cache_) {
    const auto& blocks = body_blocks();
    const auto& analysis = heading_analysis();
    std::vector<NumberedParagraph> kept;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      check_cancelled();
      if (analysis.strict_levels[i]) continue;
      if (analysis.level_map.contains(blocks[i].index)) continue;
      kept.push_back({blocks[i].index, blocks[i].paragraph});
    }
    body_paragraphs_cache_ = std::move(kept);
  }
  return *body_paragraphs_cache_;
}

}  // namespace tessaly::word_checker
