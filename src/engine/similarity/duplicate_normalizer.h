#pragma once
// The comparable forms of text that every similarity comparison sees.
//   normalised text: Unicode NFKC, U+00A0 as a space, every run of white space as one space,
//                    trimmed (white space as base/text counts it, U+001C-U+001F, U+0085 and
//                    U+3000 included);
//   compact text:    the normalised text with every white-space character removed.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::duplicate_normalizer {

std::string normalize_text(std::string_view text);
std::string compact_for_matching(std::string_view text);

// The distinct substrings of `size` code points of the compact text of `text`; the empty set for
// an empty compact text; the compact text alone when it is not longer than `size`.
std::set<std::string> character_ngrams(std::string_view text, std::size_t size = 5);
// The same n-grams as a vector in code-point order (cheaper to build and intersect when large).
std::vector<std::string> sorted_character_ngrams(std::string_view text, std::size_t size = 5);

}  // namespace tessaly::duplicate_normalizer
