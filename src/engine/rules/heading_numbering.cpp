#include "engine/rules/heading_numbering.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/base/regex.h"
#include "engine/base/text.h"

namespace tessaly::heading_numbering {

namespace {

// A character class of the given characters (none of them needs escaping inside a class
// except the few ASCII class metacharacters).
std::string char_class(std::string_view chars, std::string_view extra = {}) {
  std::string out = "[";
  for (char32_t cp : text::to_u32(chars)) {
    if (cp == U']' || cp == U'\\' || cp == U'^' || cp == U'-') out += '\\';
    text::append_utf8(out, cp);
  }
  out += extra;
  out += ']';
  return out;
}

// The pieces every pattern is made of.
struct Pieces {
  std::string numeral = char_class(CHINESE_NUMERAL) + "+";
  std::string mark = char_class(TRAILING_MARKS);
  std::string circled = char_class(CIRCLED_NUMERAL);
  std::string legacy_mark = char_class(LEGACY_SAMPLE_MARKS);
};

const Pieces& pieces() {
  static const Pieces p;
  return p;
}

// The families of a whole cleaned sample, tried in this order.
struct SampleFamilies {
  regex::Regex chapter_numeral{"第" + pieces().numeral + "章"};
  regex::Regex chapter_digits{R"(第\d+章)"};
  regex::Regex numeral_mark{pieces().numeral + "(" + pieces().mark + ")"};
  regex::Regex numeral_only{pieces().numeral};
  regex::Regex dotted{R"(\d+((?:[.．]\d+)+)()" + pieces().mark + ")?"};
  regex::Regex digits{R"(\d+()" + pieces().mark + ")?"};
  // Only 一 to 百 may stand in a bracketed sample; the heading may use every numeral.
  regex::Regex bracketed{R"(([（(])([一二三四五六七八九十百\d]+)([）)]))"};
  regex::Regex circled{pieces().circled};
  regex::Regex letter{"([A-Za-z])(" + pieces().mark + ")?"};
  regex::Regex any_numeral{char_class(CHINESE_NUMERAL)};
  // Any of these at the very beginning makes a text numbered.
  regex::Regex numbered_start{"第" + char_class(CHINESE_NUMERAL, R"(\d)") + "+章|" + pieces().numeral +
                              pieces().mark + R"(|\d|[（(])" + char_class(CHINESE_NUMERAL, R"(\d)") +
                              "+[）)]|" + pieces().circled + "|[A-Za-z]"};
  // The older multi-example forms. The atomic groups keep a run of numerals or digits from
  // being split into several examples, which would make a long sample take exponential time.
  regex::Regex legacy_numerals{"(" + pieces().numeral + pieces().legacy_mark + ")(?:(?>" + pieces().numeral +
                               ")" + pieces().legacy_mark + "?)+"};
  regex::Regex legacy_numbers{R"((\d+(?:[.．]\d+)*)" + pieces().legacy_mark + R"()(?:(?>\d+(?:[.．]\d+)*))" +
                              pieces().legacy_mark + "?)+"};
};

const SampleFamilies& families() {
  static const SampleFamilies f;
  return f;
}

std::size_t count_dots(std::string_view groups) {
  std::size_t n = 0;
  for (char32_t cp : text::to_u32(groups)) {
    if (cp == U'.' || cp == U'．') ++n;
  }
  return n;
}

// The start pattern of a non-empty cleaned sample other than "无编号".
std::string start_pattern(const std::string& sample) {
  const SampleFamilies& f = families();
  const Pieces& p = pieces();
  if (f.chapter_numeral.fullmatch(sample)) return "第" + p.numeral + "章";
  if (f.chapter_digits.fullmatch(sample)) return R"(第\d+章)";
  if (const auto m = f.numeral_mark.fullmatch(sample)) return p.numeral + regex::escape(m->group(1));
  if (f.numeral_only.fullmatch(sample)) {
    // The end of the text, or white space (all of it) that no mark follows.
    return p.numeral + R"((?:$|(?>\s+)(?!)" + p.mark + "))";
  }
  if (const auto m = f.dotted.fullmatch(sample)) {
    std::string pattern = R"(\d+(?:[.．]\d+){)" + std::to_string(count_dots(m->group(1))) + "}";
    if (m->matched(2)) return pattern + regex::escape(m->group(2));
    return pattern + R"((?=$|[^.．\d、。]))";
  }
  if (const auto m = f.digits.fullmatch(sample)) {
    if (m->matched(1)) return R"(\d+)" + regex::escape(m->group(1)) + R"((?!\d))";
    return R"(\d+(?=$|[^\d.．、。]))";
  }
  if (const auto m = f.bracketed.fullmatch(sample)) {
    const std::string inner = f.any_numeral.search(m->group(2)) ? p.numeral : std::string(R"(\d+)");
    return regex::escape(m->group(1)) + inner + regex::escape(m->group(3));
  }
  if (f.circled.fullmatch(sample)) return p.circled;
  if (const auto m = f.letter.fullmatch(sample)) {
    const std::string letter = m->group(1);
    const std::string letters = (letter[0] >= 'A' && letter[0] <= 'Z') ? "[A-Z]" : "[a-z]";
    if (m->matched(2)) return letters + regex::escape(m->group(2));
    return letters + "(?!" + p.mark + ")";
  }
  return regex::escape(sample);
}

}  // namespace

std::string clean_heading_sample(const json::Value& sample) {
  if (sample.is_null() || (sample.is_boolean() && !sample.get<bool>())) return {};
  if (sample.is_string()) return text::remove_whitespace(sample.get_ref<const std::string&>());
  return text::remove_whitespace(json::to_display_text(sample));
}

namespace {

// The compiled start pattern of a cleaned sample. A check asks for the same few samples for every
// paragraph, so the patterns are kept (a bounded number; compiled patterns are shareable).
std::shared_ptr<const regex::Regex> sample_pattern(const std::string& cleaned) {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<const regex::Regex>> compiled;
  std::lock_guard guard(lock);
  if (auto found = compiled.find(cleaned); found != compiled.end()) return found->second;
  if (compiled.size() >= 64) compiled.clear();
  auto pattern = std::make_shared<const regex::Regex>(start_pattern(cleaned));
  compiled.emplace(cleaned, pattern);
  return pattern;
}

}  // namespace

bool heading_sample_matches(const json::Value& sample, std::string_view text) {
  const std::string cleaned = clean_heading_sample(sample);
  const std::string heading = text::strip(text);
  if (cleaned == NO_NUMBER_SAMPLE) {
    return !heading.empty() && !families().numbered_start.match(heading);
  }
  if (cleaned.empty() || heading.empty()) return false;
  return sample_pattern(cleaned)->match(heading).has_value();
}

std::string heading_sample_requirement(const json::Value& sample) {
  const std::string cleaned = clean_heading_sample(sample);
  if (cleaned == NO_NUMBER_SAMPLE) return "不应带编号";
  if (cleaned.empty()) return {};
  return "编号样例" + cleaned;
}

std::string simplify_legacy_heading_sample(const json::Value& sample) {
  const std::string cleaned = clean_heading_sample(sample);
  const SampleFamilies& f = families();
  if (const auto m = f.legacy_numerals.fullmatch(cleaned)) return m->group(1);
  if (const auto m = f.legacy_numbers.fullmatch(cleaned)) return m->group(1);
  return cleaned;
}

}  // namespace tessaly::heading_numbering
