#pragma once
// Hand-built documents for the text-comparison tests: blocks with positions, and Chinese texts
// drawn from disjoint pools of characters, so that two texts share exactly what a test puts in
// both.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/similarity/duplicate_models.h"
#include "engine/similarity/duplicate_normalizer.h"

namespace tessaly::testing {

using duplicate_models::DocumentPosition;
using duplicate_models::ExtractedDocument;
using duplicate_models::TextBlock;

// `n` characters drawn (with repeats) from pool `pool` (0 to 7, 400 ideographs each).
inline std::string pool_text(int pool, unsigned seed, std::size_t n) {
  std::mt19937 rng(seed * 8u + static_cast<unsigned>(pool));
  const char32_t first = 0x4E00 + static_cast<char32_t>(pool) * 400;
  std::u32string out;
  for (std::size_t k = 0; k < n; ++k) out += first + static_cast<char32_t>(rng() % 400);
  return text::from_u32(out);
}

// `n` (at most 400) different characters of pool `pool`, in an order given by the seed.
inline std::string distinct_text(int pool, unsigned seed, std::size_t n) {
  std::u32string chars;
  for (char32_t k = 0; k < 400; ++k) chars += 0x4E00 + static_cast<char32_t>(pool) * 400 + k;
  std::shuffle(chars.begin(), chars.end(), std::mt19937(seed));
  return text::from_u32(chars.substr(0, n));
}

inline DocumentPosition position_of(const std::string& kind, int index) {
  const std::string label = (kind == "textbox" ? "文本框第" : "正文第") + std::to_string(index) + "段";
  return DocumentPosition({.source_part = "word/document.xml", .anchor = kind + ":" + std::to_string(index), .label = label});
}

// A block of `kind` numbered `index`, its normalised text made from `original`.
inline TextBlock make_block(const std::string& original, int index, const std::string& kind = "paragraph") {
  return TextBlock({.block_id = kind + ":" + std::to_string(index),
                    .kind = kind,
                    .original_text = original,
                    .normalized_text = duplicate_normalizer::normalize_text(original),
                    .position = position_of(kind, index)});
}

// Paragraph blocks numbered from 1.
inline std::vector<TextBlock> paragraphs(const std::vector<std::string>& texts) {
  std::vector<TextBlock> out;
  for (std::size_t k = 0; k < texts.size(); ++k) out.push_back(make_block(texts[k], static_cast<int>(k) + 1));
  return out;
}

inline ExtractedDocument make_document(const std::string& file_id, std::vector<TextBlock> blocks,
                                       const std::string& sha256 = "") {
  return ExtractedDocument({.file_id = file_id,
                            .path = file_id + ".docx",
                            .name = file_id + ".docx",
                            .sha256 = sha256,
                            .text_blocks = std::move(blocks)});
}

inline std::vector<std::string> anchors(const std::vector<DocumentPosition>& positions) {
  std::vector<std::string> out;
  for (const auto& p : positions) out.push_back(p.anchor());
  return out;
}

}  // namespace tessaly::testing
