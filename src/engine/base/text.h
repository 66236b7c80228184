#pragma once
// UTF-8 text as code points. Every length, offset and cut in the engine counts code points;
// white space is Unicode white space (the set Python's str.isspace() accepts, U+001C-U+001F,
// U+0085, U+00A0 and U+3000 included). Invalid UTF-8 decodes as U+FFFD, one per bad byte.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::text {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes the code point at byte offset `pos` and advances `pos` past it.
char32_t decode_next(std::string_view s, std::size_t& pos);
// Appends the UTF-8 form of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);
std::string encode(char32_t cp);
std::u32string to_u32(std::string_view s);
std::string from_u32(std::u32string_view s);

// Number of code points.
std::size_t length(std::string_view s);
// Byte offset of the code point with index `index` (clamped to the end).
std::size_t byte_offset(std::string_view s, std::size_t index);
// Python-style slice s[start:stop] by code points; negative values count from the end.
std::string slice(std::string_view s, long long start, std::optional<long long> stop = std::nullopt);
// The first `n` code points.
std::string left(std::string_view s, std::size_t n);
// The last `n` code points.
std::string right(std::string_view s, std::size_t n);

bool is_space(char32_t cp);
// True when `s` is non-empty and all white space (Python's str.isspace()).
bool is_all_space(std::string_view s);
bool is_blank(std::string_view s);  // empty or only white space

std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
// Strips any code point contained in `chars`.
std::string strip(std::string_view s, std::string_view chars);
std::string lstrip(std::string_view s, std::string_view chars);
std::string rstrip(std::string_view s, std::string_view chars);

// Splits on runs of white space, dropping empty pieces (Python's str.split()).
std::vector<std::string> split_whitespace(std::string_view s);
// Splits on a separator (Python's str.split(sep, maxsplit)); maxsplit < 0 means no limit.
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit = -1);
// Splits into lines on \n, \r\n and \r (and the other Unicode line boundaries), without ends.
std::vector<std::string> splitlines(std::string_view s);
// " ".join(s.split())
std::string collapse_whitespace(std::string_view s);
// Removes every white-space code point.
std::string remove_whitespace(std::string_view s);

std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
bool contains(std::string_view s, std::string_view part);

// Full Unicode case operations (Python's str.lower(), str.upper(), str.casefold()).
std::string lower(std::string_view s);
std::string upper(std::string_view s);
std::string casefold(std::string_view s);
// Unicode normalisation forms.
std::string nfkc(std::string_view s);
std::string nfc(std::string_view s);

// Decimal digit value of a Unicode decimal digit (category Nd), else -1.
int digit_value(char32_t cp);
bool is_decimal(char32_t cp);        // category Nd
bool is_alpha(char32_t cp);          // categories L*
bool is_alnum(char32_t cp);          // Python's str.isalnum() for one code point
bool is_cjk_ideograph(char32_t cp);  // Unified ideographs, extensions and compatibility ideographs
bool is_all_decimal(std::string_view s);  // non-empty and every code point Nd
// Unicode general category as two letters ("Lu", "Nd", "Zs", ...), as Python's unicodedata.category.
std::string general_category(char32_t cp);
// East Asian width: "F", "H", "W", "Na", "A" or "N".
std::string east_asian_width(char32_t cp);

// Replaces every Unicode decimal digit by its ASCII digit.
std::string ascii_digits(std::string_view s);

// Lenient parsing as Python's int() and float() read text: surrounding white space, a sign,
// any Unicode decimal digits and single underscores between digits. Nullopt when not a number.
std::optional<long long> parse_int(std::string_view s);
std::optional<double> parse_float(std::string_view s);

// Three-way comparison by code point (the same order as UTF-8 bytes).
int compare(std::string_view a, std::string_view b);

}  // namespace tessaly::text
