/*
 * Handles UTF-8 text by code point, with decode_next as the decoder beneath most of it: a call
 * consumes at least one byte and reads a malformed one as U+FFFD, so the loops built on it end on
 * any input. Lengths and indexes count code points, and byte_offset turns them into byte positions
 * before a piece is cut. Slicing, stripping and splitting copy the original bytes, while
 * conversion to UTF-32 and ICU's case mapping and normalisation write malformed bytes as U+FFFD.
 * Number parsing first rewrites its input as plain ASCII and then checks the grammar.
 */
#include "engine/base/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace tessaly::text {

// Needs pos < s.size(), and moves pos past the whole sequence, or past one byte when it is
// malformed. For E2 82 AC the lead byte gives extra 2 and cp 0x2; the next bytes make it 0x82 and
// then 0x20AC, the euro sign.
char32_t decode_next(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot begin a sequence.
    ++pos;
    return REPLACEMENT;
  }
  // Checked before the continuation bytes are read, so that none is read past the end. E2 82 at
  // the end of the text gives two replacement characters, one for each byte.
  if (pos + static_cast<std::size_t>(extra) >= s.size()) {
    ++pos;
    return REPLACEMENT;
  }
  for (int i = 1; i <= extra; ++i) {
    unsigned char cc = byte(pos + i);
    if ((cc & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: E2
      // 41 42 reads as U+FFFD, A, B.
      ++pos;
      return REPLACEMENT;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 would decode to 0, below the 0x80 that two bytes
  // must reach. Surrogates and values above U+10FFFF are not characters in UTF-8 either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return REPLACEMENT;
  }
  pos += extra + 1;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Replaced before encoding, so the bytes appended are well-formed UTF-8 whatever value is passed
  // in.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // U+1F600 becomes F0 9F 98 80: its top three bits are 0, and the six-bit groups after them are
    // 1F, 18 and 00.
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is an upper bound and the loop never
  // reallocates.
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) out += decode_next(s, pos);
  return out;
}

std::string from_u32(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) append_utf8(out, cp);
  return out;
}

// Gives the same count as to_u32(s).size() without building the string; a malformed byte counts as
// one.
std::size_t length(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      ++pos;
    } else {
      decode_next(s, pos);
    }
    ++n;
  }
  return n;
}

// An index beyond the end gives s.size(), which lets left take any n.
std::size_t byte_offset(std::string_view s, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < index && pos < s.size(); ++i) decode_next(s, pos);
  return pos;
}

std::string slice(std::string_view s, long long start, std::optional<long long> stop) {
  auto n = static_cast<long long>(length(s));
  auto norm = [n](long long v) {
    // A negative index counts from the end. With five code points -2 becomes 3, while -9 becomes
    // -4 and is clamped to 0.
    if (v < 0) v += n;
    return std::clamp<long long>(v, 0, n);
  };
  long long a = norm(start);
  long long b = stop ? norm(*stop) : n;
  if (b <= a) return {};
  std::size_t from = byte_offset(s, static_cast<std::size_t>(a));
  // Counting goes on from the start offset and covers only b - a code points, so the prefix is not
  // decoded again.
  std::size_t to = from + byte_offset(s.substr(from), static_cast<std::size_t>(b - a));
  return std::string(s.substr(from, to - from));
}

std::string left(std::string_view s, std::size_t n) { return std::string(s.substr(0, byte_offset(s, n))); }

std::string right(std::string_view s, std::size_t n) {
  auto len = length(s);
  // Returning here also keeps len - n below from wrapping around, as both are unsigned.
  if (n >= len) return std::string(s);
  return std::string(s.substr(byte_offset(s, len - n)));
}

// The set takes in the separators U+001C to U+001F, the next-line control U+0085 and the no-break
// space U+00A0, but not the zero-width space U+200B.
bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_all_space(std::string_view s) {
  // An empty text has no space in it and gives false; is_blank is the test that accepts it.
  if (s.empty()) return false;
  std::size_t pos = 0;
  while (pos < s.size())
    if (!is_space(decode_next(s, pos))) return false;
  return true;
}

bool is_blank(std::string_view s) { return s.empty() || is_all_space(s); }

namespace {

template <class Pred>
std::string strip_impl(std::string_view s, bool left_side, bool right_side, Pred pred) {
  std::size_t begin = 0, end = s.size();
  if (left_side) {
    std::size_t pos = 0;
    while (pos < s.size()) {
      std::size_t before = pos;
      if (!pred(decode_next(s, pos))) {
        // decode_next has already moved past the character that is to be kept, so the position
        // goes back to its start.
        pos = before;
        break;
      }
    }
    begin = pos;
  }
  if (right_side) {
    // Walk back from the end one code point at a time. Forward decoding starts a code point at
    // every byte that is not a continuation byte, so the last one starts at the nearest such
    // byte within three bytes when it decodes to exactly the end; otherwise the last byte is a
    // replacement character of its own, as forward decoding reads it.
    while (end > begin) {
      std::size_t start = end - 1;
      while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
      std::size_t pos = start;
      // The view stops at end, so bytes already stripped cannot complete a sequence.
      char32_t cp = decode_next(s.substr(0, end), pos);
      // For 61 80 the walk goes back to 61, which decodes to one byte and falls short of the end.
      // The stray 80 is therefore judged alone as U+FFFD.
      if (pos != end) {
        cp = REPLACEMENT;
        start = end - 1;
      }
      if (!pred(cp)) break;
      end = start;
    }
  }
  if (end < begin) end = begin;
  return std::string(s.substr(begin, end - begin));
}

// The set is decoded with to_u32, so a malformed byte in it matches U+FFFD and any malformed byte
// in the text.
struct InSet {
  std::u32string chars;
  bool operator()(char32_t cp) const { return chars.find(cp) != std::u32string::npos; }
};

}  // namespace

std::string strip(std::string_view s) { return strip_impl(s, true, true, is_space); }
std::string lstrip(std::string_view s) { return strip_impl(s, true, false, is_space); }
std::string rstrip(std::string_view s) { return strip_impl(s, false, true, is_space); }
std::string strip(std::string_view s, std::string_view chars) { return strip_impl(s, true, true, InSet{to_u32(chars)}); }
std::string lstrip(std::string_view s, std::string_view chars) { return strip_impl(s, true, false, InSet{to_u32(chars)}); }
std::string rstrip(std::string_view s, std::string_view chars) { return strip_impl(s, false, true, InSet{to_u32(chars)}); }

std::vector<std::string> split_whitespace(std::string_view s) {
  std::vector<std::string> out;
  // npos means that no word is open. Runs of white space and white space at either end therefore
  // give no empty strings.
  std::size_t pos = 0, word_start = std::string_view::npos;
  while (pos < s.size()) {
    std::size_t before = pos;
    char32_t cp = decode_next(s, pos);
    if (is_space(cp)) {
      if (word_start != std::string_view::npos) {
        out.emplace_back(s.substr(word_start, before - word_start));
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = before;
    }
  }
  // A word that reaches the end of the text has no space after it to close it.
  if (word_start != std::string_view::npos) out.emplace_back(s.substr(word_start));
  return out;
}

// Adjacent separators give empty parts: "a,,b" at "," gives "a", "" and "b", and with maxsplit 1
// it gives "a" and ",b". A negative maxsplit sets no limit, and with a non-empty separator an
// empty text gives one empty part.
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit) {
  if (sep.empty()) return split_whitespace(s);
  std::vector<std::string> out;
  std::size_t start = 0;
  int splits = 0;
  while (maxsplit < 0 || splits < maxsplit) {
    auto at = s.find(sep, start);
    if (at == std::string_view::npos) break;
    out.emplace_back(s.substr(start, at - start));
    start = at + sep.size();
    ++splits;
  }
  out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> splitlines(std::string_view s) {
  std::vector<std::string> out;
  std::size_t pos = 0, line_start = 0;
  while (pos < s.size()) {
    std::size_t before = pos;
    char32_t cp = decode_next(s, pos);
    bool boundary = cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x1C || cp == 0x1D ||
                    cp == 0x1E || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
    if (!boundary) continue;
    out.emplace_back(s.substr(line_start, before - line_start));
    // CR LF is one boundary; without this the LF would add an empty line.
    if (cp == '\r' && pos < s.size() && s[pos] == '\n') ++pos;
    line_start = pos;
  }
  // Text after the last boundary is a line, but a closing boundary opens none: "a\n" gives one
  // line, and "a\n\nb" gives "a", "" and "b".
  if (line_start < s.size()) out.emplace_back(s.substr(line_start));
  return out;
}

std::string collapse_whitespace(std::string_view s) { return join(split_whitespace(s), " "); }

std::string remove_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t before = pos;
    char32_t cp = decode_next(s, pos);
    // The original bytes are copied and not the decoded value, so a malformed byte stays as it
    // was.
    if (!is_space(cp)) out.append(s.substr(before, pos - before));
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match at start without moving it, and the loop would not end.
  if (from.empty()) return std::string(s);
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto at = s.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(s.substr(start, at - start));
    out.append(to);
    // The search resumes after the match in the source, so inserted text is never searched:
    // replacing "aa" by "a" in "aaaa" gives "aa".
    start = at + from.size();
  }
  out.append(s.substr(start));
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

namespace {

icu::UnicodeString to_icu(std::string_view s) {
  // Decode ourselves so invalid bytes become U+FFFD one per byte, as everywhere else.
  icu::UnicodeString out;
  std::size_t pos = 0;
  while (pos < s.size()) out.append(static_cast<UChar32>(decode_next(s, pos)));
  return out;
}

std::string from_icu(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

namespace {

// ASCII text maps letter by letter; anything else goes through ICU's full case mapping.
std::string map_case(std::string_view s, bool to_upper) {
  if (is_ascii(s)) {
    std::string out(s);
    char from = to_upper ? 'a' : 'A', to = to_upper ? 'A' : 'a';
    for (auto& c : out)
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    return out;
  }
  auto u = to_icu(s);
  // The root locale keeps the result independent of the user's language, so no Turkish dotted i
  // appears. The length may change, as when "ß" becomes "SS" in upper case.
  if (to_upper)
    u.toUpper(icu::Locale::getRoot());
  else
    u.toLower(icu::Locale::getRoot());
  return from_icu(u);
}

}  // namespace

std::string lower(std::string_view s) { return map_case(s, false); }
std::string upper(std::string_view s) { return map_case(s, true); }

// For ASCII, folding is the same as lower case. Beyond it folding goes further: "ß" becomes "ss",
// which lower leaves alone.
std::string casefold(std::string_view s) {
  if (is_ascii(s)) return lower(s);
  auto u = to_icu(s);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return from_icu(u);
}

namespace {
std::string normalize_with(const icu::Normalizer2* normalizer, std::string_view s) {
  // ASCII text is already in both normal forms, so it skips ICU. Without a normalizer, and on an
  // ICU error below, the text comes back unchanged.
  if (!normalizer || is_ascii(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  auto u = to_icu(s);
  icu::UnicodeString out = normalizer->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  return from_icu(out);
}
}  // namespace

std::string nfkc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  // Looked up on the first call and kept. ICU owns the instance, so it must not be deleted. NFKC
  // also replaces compatibility forms, such as the single-character ligature "ﬁ" by the letters
  // "fi".
  static const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  return normalize_with(normalizer, s);
}

std::string nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  // NFC joins a letter with its combining accent, as e and U+0301 into é, but leaves compatibility
  // characters such as ligatures alone.
  static const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  return normalize_with(normalizer, s);
}

int digit_value(char32_t cp) {
  if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
  if (cp < 0x80) return -1;
  // Only decimal digits of any script pass: the Arabic-Indic three gives 3, while superscript two,
  // a number of another category, gives -1.
  if (u_charType(static_cast<UChar32>(cp)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(cp));
}

bool is_decimal(char32_t cp) { return digit_value(cp) >= 0; }

bool is_alpha(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
  // Only the letter categories count, so a combining mark on its own is not alphabetic.
  return (mask & U_GC_L_MASK) != 0;
}

// Wider than is_alpha and is_decimal together: superscript two and the fraction one half are
// accepted here and by neither of those.
bool is_alnum(char32_t cp) {
  if (is_alpha(cp)) return true;
  auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
  if (mask & U_GC_ND_MASK) return true;
  // Python counts digits and numerics too: anything with a numeric value.
  return (mask & (U_GC_NL_MASK | U_GC_NO_MASK)) != 0 ||
         u_getNumericValue(static_cast<UChar32>(cp)) != U_NO_NUMERIC_VALUE;
}

bool is_cjk_ideograph(char32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x20000 && cp <= 0x2A6DF) ||
         (cp >= 0x2A700 && cp <= 0x2EBEF) || (cp >= 0x30000 && cp <= 0x3134F) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0x2F800 && cp <= 0x2FA1F);
}

bool is_all_decimal(std::string_view s) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  while (pos < s.size())
    if (!is_decimal(decode_next(s, pos))) return false;
  return true;
}

std::string general_category(char32_t cp) {
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER: return "Lu";
    case U_LOWERCASE_LETTER: return "Ll";
    case U_TITLECASE_LETTER: return "Lt";
    case U_MODIFIER_LETTER: return "Lm";
    case U_OTHER_LETTER: return "Lo";
    case U_NON_SPACING_MARK: return "Mn";
    case U_ENCLOSING_MARK: return "Me";
    case U_COMBINING_SPACING_MARK: return "Mc";
    case U_DECIMAL_DIGIT_NUMBER: return "Nd";
    case U_LETTER_NUMBER: return "Nl";
    case U_OTHER_NUMBER: return "No";
    case U_SPACE_SEPARATOR: return "Zs";
    case U_LINE_SEPARATOR: return "Zl";
    case U_PARAGRAPH_SEPARATOR: return "Zp";
    case U_CONTROL_CHAR: return "Cc";
    case U_FORMAT_CHAR: return "Cf";
    case U_PRIVATE_USE_CHAR: return "Co";
    case U_SURROGATE: return "Cs";
    case U_DASH_PUNCTUATION: return "Pd";
    case U_START_PUNCTUATION: return "Ps";
    case U_END_PUNCTUATION: return "Pe";
    case U_CONNECTOR_PUNCTUATION: return "Pc";
    case U_OTHER_PUNCTUATION: return "Po";
    case U_MATH_SYMBOL: return "Sm";
    case U_CURRENCY_SYMBOL: return "Sc";
    case U_MODIFIER_SYMBOL: return "Sk";
    case U_OTHER_SYMBOL: return "So";
    case U_INITIAL_PUNCTUATION: return "Pi";
    case U_FINAL_PUNCTUATION: return "Pf";
    // Unassigned code points, and values that are no code point at all, end here.
    default: return "Cn";
  }
}

std::string east_asian_width(char32_t cp) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_FULLWIDTH: return "F";
    case U_EA_HALFWIDTH: return "H";
    case U_EA_WIDE: return "W";
    case U_EA_NARROW: return "Na";
    case U_EA_AMBIGUOUS: return "A";
    default: return "N";
  }
}

std::string ascii_digits(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t before = pos;
    char32_t cp = decode_next(s, pos);
    // ASCII characters, digits included, are marked -1 and copied as they are, so only the digits
    // of other scripts are rewritten.
    int d = cp < 0x80 ? -1 : digit_value(cp);
    if (d >= 0)
      out += static_cast<char>('0' + d);
    else
      out.append(s.substr(before, pos - before));
  }
  return out;
}

namespace {

// Turns the digits of a numeric literal into ASCII and checks the underscore rule
// (single underscores only between digits). Returns false when the text is not acceptable.
bool normalise_number_text(std::string_view s, std::string& out, bool allow_float_chars) {
  out.clear();
  std::size_t pos = 0;
  // The last accepted character, underscores included although they are not written to out. The
  // initial 0 makes a leading underscore fail.
  char prev = 0;
  while (pos < s.size()) {
    char32_t cp = decode_next(s, pos);
    int d = digit_value(cp);
    char c;
    if (d >= 0) {
      c = static_cast<char>('0' + d);
    } else if (cp == '_') {
      if (!(prev >= '0' && prev <= '9')) return false;
      c = '_';
    } else if (cp < 0x80 && (cp == '+' || cp == '-' || (allow_float_chars && cp == '.'))) {
      c = static_cast<char>(cp);
    } else if (cp < 0x80 && allow_float_chars && std::isalpha(static_cast<int>(cp))) {
      // Lower case lets parse_float compare with "inf" and "nan" and look for 'e' alone. Other
      // letters pass here too and are left for its grammar to refuse.
      c = static_cast<char>(std::tolower(static_cast<int>(cp)));
    } else {
      return false;
    }
    // "1_000" comes out as "1000". In "1__0" the second underscore fails the digit test above,
    // "1_.5" fails here, and "1_" fails at the final return.
    if (prev == '_' && !(c >= '0' && c <= '9')) return false;
    if (c != '_') out += c;
    prev = c;
  }
  return prev != '_';
}

// int() and float() strip white space around a number, but not U+001C..U+001F: Python turns
// only non-ASCII white space into blanks before its ASCII parser strips.
std::string_view strip_number_border(std::string_view s) {
  // A number with U+001C before it keeps that character, and normalise_number_text then refuses
  // it.
  auto border = [](char32_t cp) { return is_space(cp) && !(cp >= 0x1c && cp <= 0x1f); };
  std::size_t begin = 0;
  while (begin < s.size()) {
    // A separate position is probed, so begin moves only once the character is known to be border
    // space.
    std::size_t next = begin;
    if (!border(decode_next(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!border(decode_next(s, probe))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

std::optional<long long> parse_int(std::string_view s) {
  std::string_view body = strip_number_border(s);
  std::string digits;
  if (!normalise_number_text(body, digits, false)) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  // One sign is taken here. Normalising lets signs through anywhere, so a later one, as in "1-2",
  // is refused by the digit test in the loop.
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  if (i >= digits.size()) return std::nullopt;
  unsigned long long value = 0;
  for (; i < digits.size(); ++i) {
    char c = digits[i];
    if (c < '0' || c > '9') return std::nullopt;
    unsigned long long next = value * 10 + static_cast<unsigned long long>(c - '0');
    // If the product wrapped around, next is smaller than value * 10, and dividing it by 10 cannot
    // give value back.
    if (next / 10 != value) return std::nullopt;  // overflow
    value = next;
  }
  if (negative) {
    // The negative range reaches one further: 9223372036854775808 is accepted with a minus sign
    // and refused without one. Negating in unsigned arithmetic avoids signed overflow for that
    // value.
    if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1ULL) return std::nullopt;
    return static_cast<long long>(0 - value);
  }
  if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
  return static_cast<long long>(value);
}

std::optional<double> parse_float(std::string_view s) {
  std::string_view body = strip_number_border(s);
  std::string t;
  if (!normalise_number_text(body, t, true)) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  // The sign is removed before the text is examined and applied at the end, so "-inf" needs no
  // case of its own and "-0" gives negative zero.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::string rest = t.substr(i);
  if (rest == "inf" || rest == "infinity") return negative ? -std::numeric_limits<double>::infinity()
                                                           : std::numeric_limits<double>::infinity();
  if (rest == "nan") return std::numeric_limits<double>::quiet_NaN();
  // Grammar: digits [. digits] [e [sign] digits], with at least one digit before or after the point.
  std::size_t j = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j]))) ++j, ++int_digits;
  if (j < rest.size() && rest[j] == '.') {
    ++j;
    while (j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j]))) ++j, ++frac_digits;
  }
  // The two counts let "5." and ".5" pass while "." and "e5" fail.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (j < rest.size() && rest[j] == 'e') {
    ++j;
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j]))) ++j, ++exp_digits;
    // strtod would read "1e" as 1 and stop, so the missing exponent digits have to be caught here.
    if (exp_digits == 0) return std::nullopt;
  }
  // Anything left over refuses the text. This stops "0x10", which strtod would accept as
  // hexadecimal.
  if (j != rest.size()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // The text is known to be a plain decimal by now. One too large for a double, such as "1e999",
  // gives infinity and not nullopt.
  double v = std::strtod(rest.c_str(), &end);
  return negative ? -v : v;
}

int compare(std::string_view a, std::string_view b) {
  // Bytes compare as unsigned values, so well-formed UTF-8 sorts in code-point order. The library
  // promises only the sign of its result, hence the reduction to -1, 0 or 1.
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace tessaly::text
