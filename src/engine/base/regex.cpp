// Gives PCRE2 the syntax and matching rules of Python's re. The constructor rewrites the pattern
// with translate, compiles it and keeps the result in an Impl that copies of the Regex share.
// Every search goes through run, which turns PCRE2's byte offsets into a Match with its own text
// and code-point offsets. for_each_match repeats run along the subject and carries finditer,
// findall, sub and split. The code unit width has to be defined before pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/base/regex.h"

#include <pcre2.h>

#include <cstdlib>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/base/text.h"

namespace tessaly::regex {

namespace {

// Python's white space (str.isspace()): PCRE2's \s also takes U+180E and leaves out U+001C..U+001F.
constexpr std::string_view SPACE_ITEMS =
    "\\x{9}-\\x{d}\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}";
// The complement of SPACE_ITEMS, for \S inside a class (a class cannot subtract).
constexpr std::string_view NON_SPACE_ITEMS =
    "\\x{0}-\\x{8}\\x{e}-\\x{1b}\\x{21}-\\x{84}\\x{86}-\\x{9f}\\x{a1}-\\x{167f}\\x{1681}-\\x{1fff}\\x{200b}-\\x{2027}"
    "\\x{202a}-\\x{202e}\\x{2030}-\\x{205e}\\x{2060}-\\x{2fff}\\x{3001}-\\x{10ffff}";
// Python folds i, I, U+0130 and U+0131 into one class when ignoring case; PCRE2 keeps the dotted
// and dotless forms apart.
constexpr std::string_view DOTTED_I_ITEMS = "iI\\x{130}\\x{131}";

// strchr also finds the terminating zero of its list, so a NUL character has to be ruled out
// first.
bool is_flag(char c) { return c != '\0' && std::strchr("aiLmsux-", c) != nullptr; }

bool is_dotted_i(char32_t cp) { return cp == 'i' || cp == 'I' || cp == 0x130 || cp == 0x131; }
// Both ends are included: a-z contains i, while a-h contains none of the four forms.
bool range_has_dotted_i(char32_t lo, char32_t hi) {
  for (char32_t cp : {U'I', U'i', char32_t{0x130}, char32_t{0x131}})
    if (lo <= cp && cp <= hi) return true;
  return false;
}

// Rewrites the constructs where Python's syntax or meaning differs from PCRE2's: \Z (end of
// subject), \uXXXX and \UXXXXXXXX escapes, \s/\S (Python's white space), \B (never matches in
// the empty text) and the dotted and dotless i when ignoring case.
std::string translate(std::string_view p, bool ignore_case) {
  // One pass over the pattern, in which each branch leaves i on the last byte it consumed, as the
  // loop then adds one. Anything not rewritten is copied as it stands, so malformed syntax is left
  // for PCRE2 to report.
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  bool class_start = false;
  // Case folding in force, and the folding outside each open group.
  bool caseless = ignore_case;
  std::vector<bool> group_caseless;
  // Inside a class: the last literal code point (for a following range) and whether the class
  // takes any of the four i forms.
  std::optional<char32_t> last_literal;
  bool range_pending = false;
  bool class_has_i = false;
  // Copies up to and including `stop` and leaves i on it, so that the letters in a group name or
  // comment are not taken for pattern text. Without a `stop` the rest of the pattern is copied.
  auto copy_through = [&](std::size_t& i, char stop) {
    std::size_t close = p.find(stop, i);
    if (close == std::string_view::npos) close = p.size() - 1;
    out.append(p.substr(i, close - i + 1));
    i = close;
  };
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char n = p[i + 1];
      last_literal.reset();
      range_pending = false;
      if (n == 'Z' && !in_class) {
        out += "\\z";
        ++i;
      } else if (n == 'B' && !in_class) {
        // The lookahead rejects the one position of an empty subject. The group keeps a following
        // quantifier on the whole construct, and being non-capturing it leaves the group numbers
        // alone.
        out += "(?:\\B(?!\\A\\z))";
        ++i;
      } else if (n == 's') {
        // Inside a class the brackets are already open, so only the items are added.
        out += in_class ? std::string(SPACE_ITEMS) : "[" + std::string(SPACE_ITEMS) + "]";
        ++i;
      } else if (n == 'S') {
        out += in_class ? std::string(NON_SPACE_ITEMS) : "[^" + std::string(SPACE_ITEMS) + "]";
        ++i;
      } else if (n == 'u' || n == 'U') {
        std::size_t digits = n == 'u' ? 4 : 8;
        if (i + 2 + digits <= p.size()) {
          std::string hex(p.substr(i + 2, digits));
          out += "\\x{" + hex + "}";
          i += 1 + digits;
          char32_t cp = static_cast<char32_t>(std::strtoul(hex.c_str(), nullptr, 16));
          if (in_class) {
            class_has_i = class_has_i || is_dotted_i(cp);
            last_literal = cp;
          }
        } else {
          // Too few characters are left for the digits; the escape is passed on and PCRE2 rejects
          // it.
          out += c;
          out += n;
          ++i;
        }
      } else {
        out += c;
        out += n;
        ++i;
      }
      class_start = false;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      class_start = true;
      last_literal.reset();
      range_pending = false;
      class_has_i = false;
      out += c;
      // class_start stays true after '^', so a ']' in "[^]a]" is still a literal.
      if (i + 1 < p.size() && p[i + 1] == '^') {
        out += '^';
        ++i;
      }
      continue;
    }
    if (in_class && c == ']' && !class_start) {
      in_class = false;
      if (caseless && class_has_i) {
        // A '-' just before ']' is literal; keep it last so the added items form no range.
        std::size_t at = out.size();
        // "[i-]" gets the new items before its '-'. After "\-" they go to the end instead, as
        // inserting before the '-' would split the escape.
        if (!out.empty() && out.back() == '-' && !(out.size() >= 2 && out[out.size() - 2] == '\\')) --at;
        out.insert(at, DOTTED_I_ITEMS);
      }
      out += c;
      continue;
    }
    if (!in_class && c == '(') {
      // Comments and named back-references are copied with their ')', so nothing may be pushed for
      // them: no later ')' would pop it.
      if (p.substr(i, 3) == "(?#" || p.substr(i, 4) == "(?P=") {
        copy_through(i, ')');
        continue;
      }
      // The folding outside the group is remembered here and restored at its ')'.
      group_caseless.push_back(caseless);
      // "(?<=" and "(?<!" are lookbehinds, not names; their contents are pattern text and must
      // still be translated.
      if (p.substr(i, 4) == "(?P<" ||
          (p.substr(i, 3) == "(?<" && i + 3 < p.size() && p[i + 3] != '=' && p[i + 3] != '!')) {
        copy_through(i, '>');
        continue;
      }
      if (i + 2 < p.size() && p[i + 1] == '?' && is_flag(p[i + 2])) {
        std::size_t j = i + 2;
        bool on = true;
        bool folded = caseless;
        // Letters after '-' switch off: "(?s-i:" leaves folded false, "(?i:" makes it true.
        for (; j < p.size() && is_flag(p[j]); ++j) {
          if (p[j] == '-') on = false;
          if (p[j] == 'i') folded = on;
        }
        // "(?i)" opens no group that a later ')' would close, so its entry is taken off again.
        // Inside an outer group the change ends with that group, whose own entry is still on the
        // stack.
        if (j < p.size() && p[j] == ')') group_caseless.pop_back();  // applies to the rest of the pattern
        caseless = folded;
        out.append(p.substr(i, j - i + 1));
        i = j;
        continue;
      }
      out += c;
      continue;
    }
    // An unmatched ')' finds the stack empty and is copied as an ordinary character below.
    if (!in_class && c == ')' && !group_caseless.empty()) {
      caseless = group_caseless.back();
      group_caseless.pop_back();
      out += c;
      continue;
    }
    std::size_t at = i;
    char32_t cp = static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c) : text::decode_next(p, at);
    std::size_t end = static_cast<unsigned char>(c) < 0x80 ? i + 1 : at;
    if (in_class) {
      // A '-' makes a range only after a literal; first in the class or after a finished range it
      // stands for itself.
      if (c == '-' && !class_start && last_literal) {
        range_pending = true;
      } else if (range_pending) {
        // In [a-z] neither end is an i, but the range holds one. last_literal is set whenever
        // range_pending is true, and clearing it keeps the end of this range from starting
        // another.
        class_has_i = class_has_i || range_has_dotted_i(*last_literal, cp);
        last_literal.reset();
        range_pending = false;
      } else {
        class_has_i = class_has_i || is_dotted_i(cp);
        last_literal = cp;
      }
      out.append(p.substr(i, end - i));
    } else if (caseless && is_dotted_i(cp)) {
      // With case ignored, "id" becomes "[iI\x{130}\x{131}]d"; other letters are left to
      // PCRE2_CASELESS.
      out += "[" + std::string(DOTTED_I_ITEMS) + "]";
    } else {
      out.append(p.substr(i, end - i));
    }
    class_start = false;
    i = end - 1;
  }
  return out;
}

// Counts the code points in bytes [from, to). `from` must be at the start of a character,
// otherwise decoding begins in the middle of one.
std::size_t count_code_points(std::string_view s, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  std::size_t pos = from;
  while (pos < to) {
    if (static_cast<unsigned char>(s[pos]) < 0x80)
      ++pos;
    else
      text::decode_next(s, pos);
    ++n;
  }
  return n;
}

}  // namespace

// Owns the PCRE2 objects and frees them when the last Regex sharing it goes. The names are held by
// a separate shared_ptr because each Match keeps them too and may outlive the Regex.
struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  std::shared_ptr<std::vector<std::pair<std::string, std::size_t>>> names;
  std::size_t groups = 0;
  ~Impl() {
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }
};

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern), flags_(flags) {
  auto impl = std::make_shared<Impl>();
  std::string translated = translate(pattern, (flags & IGNORECASE) != 0);
  // UTF and UCP make matching work on code points with Unicode properties. MATCH_INVALID_UTF lets
  // a subject with broken UTF-8 be searched instead of failing as a whole.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & IGNORECASE) options |= PCRE2_CASELESS;
  if (flags & MULTILINE) options |= PCRE2_MULTILINE;
  if (flags & DOTALL) options |= PCRE2_DOTALL;
  if (flags & VERBOSE) options |= PCRE2_EXTENDED;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  // As in Python, only "\n" ends a line for '.', '^' and '$', whatever default PCRE2 was built
  // with.
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                             &error_code, &error_offset, cc);
  pcre2_compile_context_free(cc);
  if (!impl->code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    throw errors::ValueError("bad regular expression '" + pattern_ + "': " +
                             reinterpret_cast<const char*>(buffer) + " at offset " + std::to_string(error_offset));
  }
  // The result is not needed: where JIT compilation is unavailable, pcre2_match interprets the
  // pattern.
  pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE);
  impl->context = pcre2_match_context_create(nullptr);
  // Hostile text must not make a search run for ever: give up after a bounded amount of work.
  pcre2_set_match_limit(impl->context, 20'000'000);
  pcre2_set_depth_limit(impl->context, 100'000);
  uint32_t capture_count = 0;
  pcre2_pattern_info(impl->code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
  impl->groups = capture_count;
  impl->names = std::make_shared<std::vector<std::pair<std::string, std::size_t>>>();
  uint32_t name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < name_count; ++i) {
    PCRE2_SPTR entry = table + i * entry_size;
    // An entry holds the group number in two bytes, high byte first, followed by the
    // zero-terminated name: bytes 0 and 3 mean group 3.
    std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    impl->names->emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  impl_ = std::move(impl);
}

Regex::~Regex() = default;
Regex::Regex(const Regex&) = default;
Regex& Regex::operator=(const Regex&) = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::size_t Regex::group_count() const { return impl_->groups; }

// One search from byte_pos. cp_pos must be the code-point offset of that same place, since the
// offsets in the Match are counted on from it.
std::optional<Match> Regex::run(std::string_view subject, std::size_t byte_pos, long long cp_pos,
                                unsigned options) const {
  if (byte_pos > subject.size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  // An empty view may have a null data pointer; PCRE2 wants a valid pointer.
  PCRE2_SPTR ptr = subject.data() ? reinterpret_cast<PCRE2_SPTR>(subject.data()) : reinterpret_cast<PCRE2_SPTR>("");
  int rc = pcre2_match(impl_->code, ptr, subject.size(), byte_pos, options, data, impl_->context);
  // Negative codes cover both no match and an error such as reaching the match limit; either gives
  // nullopt.
  if (rc < 0) {
    pcre2_match_data_free(data);
    return std::nullopt;
  }
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  uint32_t pairs = pcre2_get_ovector_count(data);
  Match m;
  m.names_ = impl_->names;
  m.groups_.resize(impl_->groups + 1);
  for (std::size_t g = 0; g <= impl_->groups; ++g) {
    // rc is one more than the highest group that was set. For (a)|(b), "a" gives rc 2, so group 2
    // is passed over; "b" gives rc 3 with group 1 unset. Skipped groups keep their offsets of -1
    // and empty text.
    if (g >= pairs || static_cast<int>(g) >= rc || ov[2 * g] == PCRE2_UNSET) continue;
    auto& grp = m.groups_[g];
    grp.matched = true;
    grp.byte_start = ov[2 * g];
    grp.byte_end = ov[2 * g + 1];
    if (grp.byte_end < grp.byte_start) grp.byte_end = grp.byte_start;  // \K oddities
    grp.text.assign(subject.substr(grp.byte_start, grp.byte_end - grp.byte_start));
    // Counting from byte_pos spares a walk from the start of the subject for each match. A group
    // captured in a lookbehind can lie before byte_pos, and then the count starts at 0.
    if (grp.byte_start >= byte_pos)
      grp.cp_start = cp_pos + static_cast<long long>(count_code_points(subject, byte_pos, grp.byte_start));
    else
      grp.cp_start = static_cast<long long>(count_code_points(subject, 0, grp.byte_start));
    grp.cp_end = grp.cp_start + static_cast<long long>(count_code_points(subject, grp.byte_start, grp.byte_end));
  }
  pcre2_match_data_free(data);
  return m;
}

std::optional<Match> Regex::search(std::string_view subject, std::size_t pos) const {
  std::size_t byte_pos = text::byte_offset(subject, pos);
  return run(subject, byte_pos, static_cast<long long>(count_code_points(subject, 0, byte_pos)), 0);
}

// Unlike search, the match has to begin exactly at `pos`.
std::optional<Match> Regex::match(std::string_view subject, std::size_t pos) const {
  std::size_t byte_pos = text::byte_offset(subject, pos);
  return run(subject, byte_pos, static_cast<long long>(count_code_points(subject, 0, byte_pos)), PCRE2_ANCHORED);
}

// Anchoring the end inside PCRE2 lets it try other alternatives: a|ab matches all of "ab",
// although a alone would succeed first.
std::optional<Match> Regex::fullmatch(std::string_view subject) const {
  return run(subject, 0, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

// Calls f for each match from left to right, up to `count` of them, or without limit when it is 0.
// Each search starts where the last match ended, with both offsets carried along. For x* on "ax"
// the matches are the empty text at 0, "x" at 1 and the empty text at 2; the next search finds
// nothing and the loop ends.
template <class F>
void Regex::for_each_match(std::string_view subject, std::size_t count, F&& f) const {
  std::size_t byte_pos = 0;
  long long cp_pos = 0;
  unsigned options = 0;
  std::size_t found = 0;
  while (byte_pos <= subject.size()) {
    auto m = run(subject, byte_pos, cp_pos, options);
    if (!m) break;
    const auto& g0 = m->groups_[0];
    bool empty = g0.byte_end == g0.byte_start;
    std::size_t next = g0.byte_end;
    long long next_cp = g0.cp_end;
    f(*m);
    ++found;
    if (count && found >= count) break;
    // After an empty match the next one may not be empty at the same place (Python's rule).
    options = empty ? PCRE2_NOTEMPTY_ATSTART : 0;
    // A match ending before its starting place would send the loop backwards, so it stops there.
    if (next < byte_pos) break;
    byte_pos = next;
    cp_pos = next_cp;
  }
}

// The matches hold copies of their text, so they stay usable after the subject is gone.
std::vector<Match> Regex::finditer(std::string_view subject) const {
  std::vector<Match> out;
  for_each_match(subject, 0, [&](const Match& m) { out.push_back(m); });
  return out;
}

std::vector<std::string> Regex::findall(std::string_view subject) const {
  std::vector<std::string> out;
  for_each_match(subject, 0, [&](const Match& m) { out.push_back(m.group(impl_->groups >= 1 ? 1 : 0)); });
  return out;
}

namespace {

// Expands a Python replacement template for one match.
std::string expand(std::string_view repl, const Match& m) {
  std::string out;
  for (std::size_t i = 0; i < repl.size(); ++i) {
    char c = repl[i];
    // A backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || i + 1 >= repl.size()) {
      out += c;
      continue;
    }
    char n = repl[++i];
    switch (n) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case '\\': out += '\\'; break;
      case 'g': {
        auto close = repl.find('>', i);
        if (i + 1 < repl.size() && repl[i + 1] == '<' && close != std::string_view::npos) {
          std::string name(repl.substr(i + 2, close - i - 2));
          auto number = text::parse_int(name);
          // Only a name made entirely of digits is a group number; anything else is looked up by
          // name, which throws if it is unknown.
          if (number && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            out += m.group(static_cast<std::size_t>(*number));
          else
            out += m.group(name);
          i = close;
        } else {
          out += "\\g";
        }
        break;
      }
      default:
        if (n >= '0' && n <= '9') {
          std::size_t number = static_cast<std::size_t>(n - '0');
          // At most two digits are read: \12 is group 12, and \123 is group 12 followed by the
          // character 3.
          if (i + 1 < repl.size() && repl[i + 1] >= '0' && repl[i + 1] <= '9') {
            number = number * 10 + static_cast<std::size_t>(repl[++i] - '0');
          }
          out += m.group(number);
        } else {
          // An unknown escape keeps its backslash.
          out += '\\';
          out += n;
        }
    }
  }
  return out;
}

}  // namespace

std::string Regex::sub(std::string_view repl, std::string_view subject, std::size_t count) const {
  // Without a backslash the template has nothing to expand and is used as it is for each match.
  bool literal = repl.find('\\') == std::string_view::npos;
  return sub([&](const Match& m) { return literal ? std::string(repl) : expand(repl, m); }, subject, count);
}

// `last` is the end of the previous match, so the text between matches is copied unchanged.
// Replacing "-" by "+" in "a-b" appends "a", then "+", then the remaining "b".
std::string Regex::sub(const std::function<std::string(const Match&)>& repl, std::string_view subject,
                       std::size_t count) const {
  std::string out;
  std::size_t last = 0;
  for_each_match(subject, count, [&](const Match& m) {
    out.append(subject.substr(last, m.byte_start() - last));
    out += repl(m);
    last = m.byte_end();
  });
  out.append(subject.substr(last));
  return out;
}

// Splitting "a,b" at (,) gives "a", ",", "b". Empty matches split as well, and the text after the
// last match is added even when it is empty.
std::vector<std::string> Regex::split(std::string_view subject, std::size_t maxsplit) const {
  std::vector<std::string> out;
  std::size_t last = 0;
  for_each_match(subject, maxsplit, [&](const Match& m) {
    out.emplace_back(subject.substr(last, m.byte_start() - last));
    for (std::size_t g = 1; g <= m.group_count(); ++g) out.push_back(m.group(g));
    last = m.byte_end();
  });
  out.emplace_back(subject.substr(last));
  return out;
}

// A group that took no part gives empty text, but an index the pattern does not have throws.
std::string Match::group(std::size_t index) const {
  if (index >= groups_.size()) throw errors::ValueError("no such group: " + std::to_string(index));
  return groups_[index].text;
}

std::string Match::group(std::string_view name) const {
  if (names_)
    for (const auto& [n, number] : *names_)
      if (n == name) return group(number);
  throw errors::ValueError("no such group: " + std::string(name));
}

// An index out of range gives false here, where group, start and end throw.
bool Match::matched(std::size_t index) const { return index < groups_.size() && groups_[index].matched; }

long long Match::start(std::size_t index) const {
  if (index >= groups_.size()) throw errors::ValueError("no such group: " + std::to_string(index));
  return groups_[index].cp_start;
}

long long Match::end(std::size_t index) const {
  if (index >= groups_.size()) throw errors::ValueError("no such group: " + std::to_string(index));
  return groups_[index].cp_end;
}

std::string escape(std::string_view text) {
  static const char special[] = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    // The NUL check is needed because strchr would find the list's own terminator. Blanks and '#'
    // are in the list so that the result also holds under VERBOSE; the bytes of non-ASCII
    // characters pass unchanged.
    if (c != '\0' && std::strchr(special, c)) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace tessaly::regex
