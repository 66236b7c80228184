#include "engine/similarity/duplicate_normalizer.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "engine/base/text.h"

namespace tessaly::duplicate_normalizer {

std::string normalize_text(std::string_view text) {
  if (text.empty()) return {};
  // U+00A0 needs no step of its own: NFKC maps it to a space, and the collapse counts it as
  // white space in any case.
  return text::collapse_whitespace(text::nfkc(text));
}

std::string compact_for_matching(std::string_view text) { return text::remove_whitespace(normalize_text(text)); }

std::vector<std::string> sorted_character_ngrams(std::string_view text, std::size_t size) {
  const std::string compact = compact_for_matching(text);
  if (compact.empty()) return {};
  // Byte offset of every code point, and of the end.
  std::vector<std::size_t> starts;
  starts.reserve(compact.size() + 1);
  for (std::size_t pos = 0; pos < compact.size();) {
    starts.push_back(pos);
    text::decode_next(compact, pos);
  }
  const std::size_t length = starts.size();
  starts.push_back(compact.size());
  if (length <= size) return {compact};
  std::vector<std::string> grams;
  grams.reserve(length - size + 1);
  for (std::size_t i = 0; i + size <= length; ++i) grams.emplace_back(compact, starts[i], starts[i + size] - starts[i]);
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  return grams;
}

std::set<std::string> character_ngrams(std::string_view text, std::size_t size) {
  std::vector<std::string> grams = sorted_character_ngrams(text, size);
  return std::set<std::string>(std::make_move_iterator(grams.begin()), std::make_move_iterator(grams.end()));
}

}  // namespace tessaly::duplicate_normalizer
