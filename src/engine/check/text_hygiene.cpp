/*
 * Finds unwanted characters by looking up code points in small label tables and fixed ranges, and
 * returns each hit as a CharacterIssue with its text, label and code point index. The ASCII
 * punctuation matcher decodes the whole text first, because it looks at neighbouring characters
 * and at a mask of protected stretches built from regular expressions. The full-width and
 * invisible matchers need no context, so they decode and judge one code point at a time.
 */
#include "engine/check/text_hygiene.h"

#include <algorithm>
#include <utility>

#include "engine/base/regex.h"
#include "engine/base/text.h"

namespace tessaly::text_hygiene {

namespace {

constexpr char32_t IDEOGRAPHIC_SPACE = U'\u3000';

struct LabelledChar {
  char32_t cp;
  std::string_view label;
};

constexpr LabelledChar PUNCTUATION_LABELS[] = {
    {U',', "英文逗号"},     {U';', "英文分号"},       {U':', "英文冒号"},       {U'!', "英文感叹号"},
    {U'?', "英文问号"},     {U'(', "英文左括号"},     {U')', "英文右括号"},     {U'[', "英文左方括号"},
    {U']', "英文右方括号"}, {U'{', "英文左花括号"},   {U'}', "英文右花括号"},   {U'"', "英文双引号"},
    {U'\'', "英文单引号"},  {U'-', "英文连接号"},     {U'\u2013', "英文连接号"},
};

// Full-width commas, colons, brackets and similar marks are absent because they are normal Chinese
// punctuation; listing one here would report it in extended mode.
constexpr char32_t FULLWIDTH_SYMBOLS[] = {
    U'\uFF20', U'\uFF03', U'\uFF04', U'\uFF05', U'\uFF06', U'\uFF0A', U'\uFF0B', U'\uFF1D',
    U'\uFF1C', U'\uFF1E', U'\uFF3C', U'\uFF3E', U'\uFF3F', U'\uFF40', U'\uFF5C', U'\uFF5E',
};

constexpr LabelledChar INVISIBLE_LABELS[] = {
    {U'\u200B', "零宽字符"}, {U'\u200C', "零宽字符"}, {U'\u200D', "零宽字符"},
    {U'\uFEFF', "零宽字符"}, {U'\u00AD', "软连字符"},
};

// An empty label means "not in the table", so a table entry must never carry an empty label or its
// character would go unreported.
template <std::size_t N>
std::string_view label_of(const LabelledChar (&table)[N], char32_t cp) {
  for (const auto& entry : table)
    if (entry.cp == cp) return entry.label;
  return {};
}

bool is_ascii_letter(char32_t cp) { return (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z'); }

// The stretches whose punctuation belongs to them: addresses, version numbers, hyphenated codes.
const std::vector<regex::Regex>& protected_span_patterns() {
  // Built once, on first use. The matches are merged into one mask, so pattern order does not
  // matter. The last pattern needs a leading letter: the hyphen in "GB50300-2013" is protected,
  // the one in "2020-2021" is not.
  static const std::vector<regex::Regex> patterns = {
      regex::Regex(R"((?:https?://|www\.)[^\s]+|[\w.+-]+@[\w.-]+\.[A-Za-z]{2,}|(?<!@)\b(?:[A-Za-z0-9-]+\.)+(?:com|cn|org|net|gov\.cn)(?:/[^\s]*)?)",
                   regex::IGNORECASE),
      regex::Regex(R"(\b[vV]?\d+(?:\.\d+){1,4}\b)"),
      regex::Regex(R"(\b[A-Za-z]+\d*(?:-[A-Za-z0-9]+)+\b)"),
  };
  return patterns;
}

// One flag per code point: true inside a protected stretch.
std::vector<bool> protected_positions(std::string_view text, std::size_t length) {
  std::vector<bool> covered(length, false);
  for (const auto& pattern : protected_span_patterns()) {
    for (const auto& match : pattern.finditer(text)) {
      // Match offsets index the code point mask directly; the end is exclusive and capped at the
      // mask's length.
      const auto end = std::min<std::size_t>(static_cast<std::size_t>(match.end()), length);
      for (auto i = static_cast<std::size_t>(match.start()); i < end; ++i) covered[i] = true;
    }
  }
  return covered;
}

}  // namespace

std::string CharacterIssue::display() const {
  return character_ == text::encode(IDEOGRAPHIC_SPACE) ? std::string("[全角空格]") : character_;
}

std::vector<CharacterIssue> chinese_punctuation_matches(std::string_view text) {
  std::vector<CharacterIssue> issues;
  const std::u32string cps = text::to_u32(text);
  bool any = false;
  for (char32_t cp : cps)
    if (!label_of(PUNCTUATION_LABELS, cp).empty()) any = true;
  // Text without a listed mark returns here and skips the regex passes.
  if (!any) return issues;

  const std::vector<bool> covered = protected_positions(text, cps.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    const std::string_view label = label_of(PUNCTUATION_LABELS, cp);
    if (label.empty() || covered[i]) continue;
    // "OK!" is skipped because K precedes the mark, while "好!" is reported at index 1 and "100?"
    // at index 3.
    if ((cp == U'!' || cp == U'?') && i > 0 && is_ascii_letter(cps[i - 1])) continue;
    // Both neighbours must exist before they are read, so an apostrophe at either end of the text
    // is reported.
    if (cp == U'\'' && i > 0 && i + 1 < cps.size() && cps[i - 1] < 0x80 && cps[i + 1] < 0x80) continue;
    issues.emplace_back(text::encode(cp), std::string(label), static_cast<long long>(i));
  }
  return issues;
}

std::vector<CharacterIssue> fullwidth_matches(std::string_view text, std::string_view mode) {
  std::vector<CharacterIssue> issues;
  const bool extended = mode == FULLWIDTH_MODE_EXTENDED;
  if (!extended && mode != FULLWIDTH_MODE_LETTERS_DIGITS) return issues;
  long long index = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = text::decode_next(text, pos);
    std::string_view label;
    if ((cp >= U'\uFF21' && cp <= U'\uFF3A') || (cp >= U'\uFF41' && cp <= U'\uFF5A')) {
      label = "全角英文字母";
    } else if (cp >= U'\uFF10' && cp <= U'\uFF19') {
      label = "全角数字";
    } else if (extended && std::find(std::begin(FULLWIDTH_SYMBOLS), std::end(FULLWIDTH_SYMBOLS), cp) !=
                               std::end(FULLWIDTH_SYMBOLS)) {
      label = "全角英文符号";
    } else if (extended && cp == IDEOGRAPHIC_SPACE) {
      label = "全角空格";
    }
    if (!label.empty()) issues.emplace_back(text::encode(cp), std::string(label), index);
    // Counts unreported characters too, keeping the index a position in the text; pos tracks the
    // encoded offset separately.
    ++index;
  }
  return issues;
}

std::vector<CharacterIssue> invisible_character_matches(std::string_view text) {
  std::vector<CharacterIssue> issues;
  long long index = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = text::decode_next(text, pos);
    const std::string_view label = label_of(INVISIBLE_LABELS, cp);
    if (!label.empty()) issues.emplace_back(text::encode(cp), std::string(label), index);
    ++index;
  }
  return issues;
}

}  // namespace tessaly::text_hygiene
