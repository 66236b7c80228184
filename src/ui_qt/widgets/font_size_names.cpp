/*
 * Converts font sizes between point texts and Chinese names. normalize_points cleans a text and
 * lets plain_decimal rewrite a number digit by digit, so that equal sizes get equal texts and the
 * name table can be searched by string comparison. A size outside the table is wrapped in the
 * custom prefix and suffix, and chinese_size_to_pt unwraps it again.
 */
#include "ui_qt/widgets/font_size_names.h"

#include <optional>

#include "engine/base/text.h"

namespace tessaly::font_size_names {
namespace {

// Exponents beyond this are not written out digit by digit; such a text passes unchanged.
constexpr long long MAX_PLAIN_EXPONENT = 400;

std::string value_text(const json::Value& value) {
  if (value.is_null() || (value.is_boolean() && !value.get<bool>())) return {};
  if (value.is_string()) return value.get<std::string>();
  return json::to_display_text(value);
}

// The plain positional text of a decimal number ([sign] digits [. digits] [e [sign] digits], any
// Unicode decimal digits), normalised; nullopt when the text is no such number.
std::optional<std::string> plain_decimal(std::string_view text) {
  const std::u32string s = text::to_u32(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) negative = s[i++] == U'-';
  std::string digits;
  long long exponent = 0;
  bool any_digit = false;
  for (; i < s.size() && text::is_decimal(s[i]); ++i, any_digit = true)
    digits += static_cast<char>('0' + text::digit_value(s[i]));
  if (i < s.size() && s[i] == U'.') {
    for (++i; i < s.size() && text::is_decimal(s[i]); ++i, any_digit = true) {
      digits += static_cast<char>('0' + text::digit_value(s[i]));
      // The point is dropped and each fraction digit lowers the exponent instead: "10.50" becomes
      // the digits "1050" with exponent -2.
      --exponent;
    }
  }
  // ".5" and "5." both pass here; a lone "." or sign does not.
  if (!any_digit) return std::nullopt;
  if (i < s.size() && (s[i] == U'e' || s[i] == U'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) exponent_negative = s[i++] == U'-';
    long long e = 0;
    bool exponent_digit = false;
    for (; i < s.size() && text::is_decimal(s[i]); ++i, exponent_digit = true) {
      e = e * 10 + text::digit_value(s[i]);
      // Stops before e can overflow; normalize_points then keeps the text as it is.
      if (e > MAX_PLAIN_EXPONENT * 4) return std::nullopt;
    }
    if (!exponent_digit) return std::nullopt;
    exponent += exponent_negative ? -e : e;
  }
  if (i != s.size()) return std::nullopt;

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::string("0");  // zero, also negative zero
  digits.erase(0, first);
  // The first digit is not zero here, so the loop ends before digits runs empty. "1050" with
  // exponent -2 becomes "105" with -1.
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent > MAX_PLAIN_EXPONENT || exponent < -MAX_PLAIN_EXPONENT) return std::nullopt;
  std::string out;
  if (exponent >= 0) {
    out = digits + std::string(static_cast<std::size_t>(exponent), '0');
  } else {
    // The number of digits before the point: "105" with exponent -1 gives 2, so "10.5"; "5" with
    // exponent -2 gives -1, so one zero is put in: "0.05".
    const long long point = static_cast<long long>(digits.size()) + exponent;
    if (point > 0) out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    else out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  }
  return negative ? "-" + out : out;
}

}  // namespace

std::string normalize_points(const json::Value& value) {
  std::string rest = text::lower(text::strip(value_text(value)));
  if (rest.ends_with("pt")) rest = text::strip(rest.substr(0, rest.size() - 2));
  if (rest.empty()) return {};
  if (std::optional<std::string> number = plain_decimal(rest)) return *number;
  return rest;
}

std::string pt_to_chinese_size(const json::Value& value) {
  const std::string points = normalize_points(value);
  if (points.empty()) return {};
  // The table holds normalised texts, so "10.50 pt" arrives as "10.5" and finds its name.
  for (const ChineseFontSize& size : CHINESE_FONT_SIZES)
    if (size.points == points) return std::string(size.name);
  return CUSTOM_SIZE_PREFIX + points + CUSTOM_SIZE_SUFFIX;
}

std::string chinese_size_to_pt(const json::Value& value) {
  const std::string shown = text::strip(value_text(value));
  if (shown.empty()) return {};
  for (const ChineseFontSize& size : CHINESE_FONT_SIZES)
    if (size.name == shown) return std::string(size.points);
  const std::string_view prefix = CUSTOM_SIZE_PREFIX, suffix = CUSTOM_SIZE_SUFFIX;
  // The length test keeps the substr length below from wrapping under zero. With nothing between
  // prefix and suffix the result is empty.
  if (shown.size() >= prefix.size() + suffix.size() && shown.starts_with(prefix) && shown.ends_with(suffix))
    return normalize_points(json::Value(shown.substr(prefix.size(), shown.size() - prefix.size() - suffix.size())));
  return normalize_points(json::Value(shown));
}

}  // namespace tessaly::font_size_names
