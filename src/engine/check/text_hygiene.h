#pragma once
// Single characters that do not belong in Chinese bid text: ASCII punctuation where Chinese
// punctuation is expected, full-width Latin letters, digits, symbols and spaces, and invisible
// characters. The matchers only find; the body format phase builds the findings. They never
// throw, and positions count code points from 0.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::text_hygiene {

// The full-width modes of the body rule set.
inline constexpr std::string_view FULLWIDTH_MODE_LETTERS_DIGITS = "禁止全角英文字母和数字";
inline constexpr std::string_view FULLWIDTH_MODE_EXTENDED = "禁止全角英文字母、数字、符号和空格";

// One character found, with what it is and where it stands.
class CharacterIssue {
 public:
  CharacterIssue(std::string character, std::string label, long long index)
      : character_(std::move(character)), label_(std::move(label)), index_(index) {}

  const std::string& character() const noexcept { return character_; }
  const std::string& label() const noexcept { return label_; }
  long long index() const noexcept { return index_; }
  // "[全角空格]" for the ideographic space, the character itself otherwise.
  std::string display() const;

  bool operator==(const CharacterIssue&) const = default;

 private:
  std::string character_;
  std::string label_;
  long long index_;
};

// ASCII punctuation (and the en dash) outside web and e-mail addresses, version numbers and
// hyphenated codes; "!" and "?" right after an ASCII letter and an apostrophe inside an ASCII
// word are English and left alone. In text order.
std::vector<CharacterIssue> chinese_punctuation_matches(std::string_view text);

// Full-width letters and digits under either mode; the extended mode adds the full-width symbols
// and the ideographic space. Any other mode finds nothing. In text order.
std::vector<CharacterIssue> fullwidth_matches(std::string_view text, std::string_view mode);

// Zero-width characters and soft hyphens, in text order.
std::vector<CharacterIssue> invisible_character_matches(std::string_view text);

}  // namespace tessaly::text_hygiene
