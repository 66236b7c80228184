/*
 * Reads the number that opens each item, or its automatic label, and reports where numbering goes
 * wrong in form, order or depth. analyze_numbering_depth sorts the items by position, parses each
 * with parse_number_candidate, checks levels, then groups the numbers by sequence_key and checks
 * each group. Headings whose number shows another depth are taken out of their group before the
 * counting checks. All checks append to one issue list through IssueWriter, and two sets of
 * positions with known problems keep later checks from reporting the same item again, so the order
 * of the steps matters. At the end, level issues that repeat a depth mismatch are removed.
 */
#include "engine/check/numbering_depth_checker.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "engine/base/json.h"
#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"

namespace tessaly::numbering_depth_checker {
namespace {

constexpr std::u32string_view CHINESE_DIGITS = U"零一二三四五六七八九";
constexpr char32_t FIRST_CIRCLED = U'\u2460';  // ① .. ⑳ are U+2460 .. U+2473
constexpr int CIRCLED_COUNT = 20;

const std::vector<std::string>& false_positive_units() {
  static const std::vector<std::string> units = {
      "工人", "年前", "年", "月", "日", "台", "套", "个", "项", "次", "份",
      "页",   "元",   "万元", "米", "厘米", "毫米", "公里", "cm", "mm", "km", "kg",
      "kV",   "KV",   "MPa", "kPa", "Pa", "号", "条", "%", "％"};
  return units;
}

// A number written in decimal digits. The largest integer is refused so that the number after
// any value can always be written.
std::optional<long long> decimal_value(std::string_view digits) {
  const auto value = text::parse_int(digits);
  if (!value || *value == std::numeric_limits<long long>::max()) return std::nullopt;
  return value;
}

// ---- Chinese numerals (this module accepts 零 and decimal digits) ----

std::optional<long long> chinese_digit(char32_t cp) {
  // The place in CHINESE_DIGITS is the value, so 零 gives 0 and 七 gives 7; the order of that table
  // must not change.
  const auto at = CHINESE_DIGITS.find(cp);
  if (at == std::u32string_view::npos) return std::nullopt;
  return static_cast<long long>(at);
}

// An empty part counts `empty_value`; otherwise exactly one Chinese digit.
std::optional<long long> chinese_part(std::u32string_view part, long long empty_value) {
  // The caller picks the value of a missing part: 1 for the tens of 十五, 0 for the units of 二十.
  if (part.empty()) return empty_value;
  if (part.size() != 1) return std::nullopt;
  return chinese_digit(part[0]);
}

// Reads decimal digits or Chinese numerals up to 九十九. 二十三 splits at 十 into 2 and 3 and gives 2 *
// 10 + 3 = 23; 十五 has no tens part and gives 15. Numerals with 百 give nothing, since 一百 holds no 十
// and the part before 十 in 一百二十 is longer than one digit.
std::optional<long long> chinese_to_int(std::string_view value) {
  const std::string stripped = text::strip(value);
  if (stripped.empty()) return std::nullopt;
  if (text::is_all_decimal(stripped)) return decimal_value(stripped);
  const std::u32string cps = text::to_u32(stripped);
  // Must stand before the test for a single character, because 十 is not in the digit table.
  if (cps == U"十") return 10;
  if (cps.size() == 1) return chinese_digit(cps[0]);
  const auto ten = cps.find(U'十');
  if (ten == std::u32string::npos) return std::nullopt;
  const auto tens = chinese_part(std::u32string_view(cps).substr(0, ten), 1);
  const auto units = chinese_part(std::u32string_view(cps).substr(ten + 1), 0);
  if (!tens || !units) return std::nullopt;
  return *tens * 10 + *units;
}

std::string int_to_chinese(long long value) {
  // Outside 1 to 99 the number is written in decimal digits, as the tens and units below can
  // express no more.
  if (value <= 0 || value >= 100) return std::to_string(value);
  const auto digit = [](long long d) { return text::encode(CHINESE_DIGITS[static_cast<std::size_t>(d)]); };
  if (value < 10) return digit(value);
  // The tens digit is left out below 20: 15 becomes 十五, while 20 becomes 二十 and 23 becomes 二十三.
  // chinese_to_int reads all of these back.
  std::string out = value >= 20 ? digit(value / 10) : std::string();
  out += "十";
  if (value % 10 != 0) out += digit(value % 10);
  return out;
}

// ---- number styles ----

struct Style {
  // The form of a number without its value. `separator` is the mark behind the number,
  // `internal_separator` the one between the groups of a decimal number, and `left` and `right`
  // are brackets. Fields a family does not use stay empty, so comparing them does no harm.
  std::string family;
  std::string separator;
  std::string internal_separator;
  std::string left;
  std::string right;
  bool letter_upper = false;
};

std::optional<Style> sample_style(std::string_view sample) {
  // Blanks are dropped first, so a sample typed with spaces reads like one without. Each pattern
  // must cover the whole sample; a sample with a title behind the number gives no style, and then
  // no format is demanded.
  const std::string compact = text::remove_whitespace(sample);
  if (compact.empty()) return std::nullopt;
  // The letter N may stand for the number, so 第N章 is a valid sample.
  static const regex::Regex chapter("第[Nn\\d一二三四五六七八九十百]+章([、.．，,。]?)");
  static const regex::Regex parenthesized("([（(])[\\d一二三四五六七八九十]+([）)])");
  static const regex::Regex suffix("[\\d一二三四五六七八九十]+([）)])");
  static const regex::Regex circled("[\u2460-\u2473]");
  static const regex::Regex decimal("\\d+([.．])\\d+(?:[.．]\\d+)*([、.．，,。]?)");
  static const regex::Regex arabic("\\d+([、.．，,。]?)");
  static const regex::Regex chinese("[一二三四五六七八九十百]+([、.．，,。]?)");
  static const regex::Regex letter("([A-Za-z])([、.．，,。]?)");
  Style style;
  if (auto m = chapter.fullmatch(compact)) {
    style.family = "chapter";
    style.separator = m->group(1);
  } else if (auto m = parenthesized.fullmatch(compact)) {
    style.family = "parenthesized";
    style.left = m->group(1);
    style.right = m->group(2);
  } else if (auto m = suffix.fullmatch(compact)) {
    style.family = "suffix_parenthesized";
    style.right = m->group(1);
  } else if (circled.fullmatch(compact)) {
    style.family = "circled";
  } else if (auto m = decimal.fullmatch(compact)) {
    style.family = "decimal";
    // The first mark between two groups stands for all of them: in 1.2.3、 the internal separator
    // is "." and the separator "、".
    style.internal_separator = m->group(1);
    style.separator = m->group(2);
  } else if (auto m = arabic.fullmatch(compact)) {
    style.family = "arabic";
    style.separator = m->group(1);
  } else if (auto m = chinese.fullmatch(compact)) {
    style.family = "chinese";
    style.separator = m->group(1);
  } else if (auto m = letter.fullmatch(compact)) {
    style.family = "letter";
    style.separator = m->group(2);
    const std::string l = m->group(1);
    style.letter_upper = l[0] >= 'A' && l[0] <= 'Z';
  } else {
    return std::nullopt;
  }
  return style;
}

bool styles_match(const Style& actual, const std::optional<Style>& expected) {
  // Without a readable sample every style is accepted.
  if (!expected) return true;
  if (actual.family != expected->family) return false;
  // Bracketed numbers are compared by their brackets alone, since the reading of such a number
  // sets no separator.
  if (actual.family == "parenthesized") return actual.left == expected->left && actual.right == expected->right;
  if (actual.family == "suffix_parenthesized") return actual.right == expected->right;
  if (actual.family == "decimal") {
    return actual.internal_separator == expected->internal_separator && actual.separator == expected->separator;
  }
  if (actual.family == "letter") {
    return actual.letter_upper == expected->letter_upper && actual.separator == expected->separator;
  }
  // Chapter, arabic and Chinese numbers differ by their mark alone. Circled numbers end here too
  // and agree, as neither side has a separator.
  return actual.separator == expected->separator;
}

// Writes a number in the given style. The decimal family uses all values, so 4, 1, 2 with "."
// becomes 4.1.2; the other families write just the last value. No style or no values gives an
// empty string, which callers treat as having no expected number.
std::string format_expected(const std::optional<Style>& style, const std::vector<long long>& values) {
  if (!style || values.empty()) return {};
  const long long value = values.back();
  const std::string digits = std::to_string(value);
  const std::string& family = style->family;
  if (family == "chapter") return "第" + int_to_chinese(value) + "章" + style->separator;
  if (family == "parenthesized") return style->left + digits + style->right;
  if (family == "suffix_parenthesized") return digits + style->right;
  if (family == "circled") {
    // Circled numbers have code points for 1 to 20 here: 3 gives U+2460 + 2, which is ③. Past 20
    // plain digits are used.
    if (value >= 1 && value <= CIRCLED_COUNT) {
      return text::encode(static_cast<char32_t>(FIRST_CIRCLED + value - 1));
    }
    return digits;
  }
  if (family == "decimal") {
    std::vector<std::string> parts;
    for (long long v : values) parts.push_back(std::to_string(v));
    return text::join(parts, style->internal_separator) + style->separator;
  }
  if (family == "chinese") return int_to_chinese(value) + style->separator;
  if (family == "letter") {
    std::string letter = digits;
    // Past 26 there is no letter, so the digits stand in its place; 3 gives C or c by the case of
    // the style.
    if (value >= 1 && value <= 26) {
      letter = std::string(1, static_cast<char>((style->letter_upper ? 'A' : 'a') + value - 1));
    }
    return letter + style->separator;
  }
  return digits + style->separator;
}

// ---- false positives ----

const regex::Regex& unit_pattern() {
  static const regex::Regex pattern = [] {
    std::vector<std::string> units = false_positive_units();
    // Alternation tries its branches in order, so longer units go first: 年前 is tried before 年. The
    // sort is stable and works on a copy, which leaves the shared list as it is.
    std::stable_sort(units.begin(), units.end(),
                     [](const std::string& a, const std::string& b) { return text::length(a) > text::length(b); });
    std::vector<std::string> escaped;
    for (const auto& unit : units) escaped.push_back(regex::escape(unit));
    return regex::Regex("^\\d+(?:[.．]\\d+)?\\s*(?:" + text::join(escaped, "|") + ")(?:\\b|(?=\\S)|$)",
                        regex::IGNORECASE);
  }();
  return pattern;
}

// Tells texts that open with digits or numerals but count nothing in a sequence: grades and lots
// such as 一级, a bare number, a page label, a contents line with dots leading to a page number, a
// dimension, or a quantity. It judges typed text alone; automatic labels do not come here.
bool looks_like_false_positive(const std::string& stripped, bool heading) {
  static const regex::Regex section("^[一二三四五六七八九十]+(?:级|工区|标段)");
  static const regex::Regex page("第\\d+页");
  static const regex::Regex contents_line("[.．\u00b7\u2022\u2026]{3,}\\s*\\d+\\s*$");
  static const regex::Regex dimension(
      "^\\d+(?:[.．]\\d+)?\\s*[×xX]\\s*\\d+(?:[.．]\\d+)?\\s*(?:厘米|毫米|米|cm|mm|m)", regex::IGNORECASE);
  static const regex::Regex year("^\\d{4}\\s*年");
  // A heading may put its title straight behind the number. 3项目概况 would count as the quantity 3项
  // in body text, so for headings just a four-digit year such as 2020年 is refused.
  const bool quantity = heading ? year.match(stripped).has_value() : unit_pattern().match(stripped).has_value();
  return section.match(stripped) || text::is_all_decimal(stripped) || page.fullmatch(stripped) ||
         contents_line.search(stripped) || dimension.match(stripped) || quantity;
}

// ---- recognition ----

struct Reading {
  // What was read from the text: `raw` is the matched text with its marks, and `values` holds one
  // value, or one for each group of a decimal number. It is not empty in a successful reading, so
  // callers may use `values.back()`.
  Style style;
  std::vector<long long> values;
  std::string raw;
};

// A one-value reading of `family` whose raw text is the whole match.
Reading single(std::string family, long long value, const regex::Match& match) {
  Reading r;
  r.style.family = std::move(family);
  r.values = {value};
  r.raw = match.group(0);
  return r;
}

// Tries the families in a fixed order and takes the first whose pattern fits at the start and
// whose value can be read. A pattern that fits without a readable value, such as 第一百章, lets the
// search go on. The sample does not choose among the first families; it only limits the last two,
// Chinese numerals and letters.
std::optional<Reading> read_number(const std::string& source, const std::optional<Style>& expected) {
  static const regex::Regex chapter("^第([一二三四五六七八九十百\\d]+)章([、.．，,。]?)");
  static const regex::Regex parenthesized("^([（(])([一二三四五六七八九十\\d]+)([）)])");
  static const regex::Regex suffix("^([一二三四五六七八九十\\d]+)([）)])");
  static const regex::Regex decimal("^(\\d+(?:([.．])\\d+)+)([、，,。]?)");
  static const regex::Regex dots("[.．]");
  static const regex::Regex arabic("^(\\d+)([、.．，,。]?)");
  // Chinese numerals are a number only before a mark, a blank or the end: 「八大模块」, 「一是」
  // and 「三方」 open with a word, not with the number 八, 一 or 三.
  static const regex::Regex chinese("^([一二三四五六七八九十]+)(?:([、.．，,。])|(?=\\s|$))");
  static const regex::Regex letter("^([A-Za-z])([、.．，,。]?)");

  if (auto m = chapter.match(source)) {
    if (auto v = chinese_to_int(m->group(1))) {
      Reading r = single("chapter", *v, *m);
      r.style.separator = m->group(2);
      return r;
    }
  }
  if (auto m = parenthesized.match(source)) {
    if (auto v = chinese_to_int(m->group(2))) {
      Reading r = single("parenthesized", *v, *m);
      r.style.left = m->group(1);
      r.style.right = m->group(3);
      return r;
    }
  }
  if (auto m = suffix.match(source)) {
    if (auto v = chinese_to_int(m->group(1))) {
      Reading r = single("suffix_parenthesized", *v, *m);
      r.style.right = m->group(2);
      return r;
    }
  }
  if (!source.empty()) {
    std::size_t pos = 0;
    // decode_next moves `pos` past the first character, so `pos` is also the byte length of the
    // raw text taken below.
    const char32_t first = text::decode_next(source, pos);
    if (first >= FIRST_CIRCLED && first < FIRST_CIRCLED + CIRCLED_COUNT) {
      Reading r;
      r.style.family = "circled";
      // ③ is U+2462, two past the first circled number, so its value is 3.
      r.values = {static_cast<long long>(first - FIRST_CIRCLED) + 1};
      r.raw = source.substr(0, pos);
      return r;
    }
  }
  // Must come before the arabic pattern, which would read 4.1 as the number 4 with the mark ".".
  if (auto m = decimal.match(source)) {
    Reading r;
    bool ok = true;
    // Every group needs a value. If one is too large the decimal reading is dropped, and the
    // arabic pattern below may still take the first group alone.
    for (const auto& group : dots.split(m->group(1))) {
      const auto v = decimal_value(group);
      ok = ok && v.has_value();
      if (v) r.values.push_back(*v);
    }
    if (ok) {
      r.style.family = "decimal";
      r.style.internal_separator = m->group(2);
      r.style.separator = m->group(3);
      r.raw = m->group(0);
      return r;
    }
  }
  if (auto m = arabic.match(source)) {
    if (auto v = decimal_value(m->group(1))) {
      Reading r = single("arabic", *v, *m);
      r.style.separator = m->group(2);
      return r;
    }
  }
  // A sample of another family rules this reading out, so words that open with a numeral are not
  // mistaken for numbers. The letter reading below follows the same rule.
  if (!expected || expected->family == "chinese") {
    if (auto m = chinese.match(source)) {
      if (auto v = chinese_to_int(m->group(1))) {
        Reading r = single("chinese", *v, *m);
        r.style.separator = m->group(2);
        return r;
      }
    }
  }
  if (!expected || expected->family == "letter") {
    if (auto m = letter.match(source)) {
      const char c = m->group(1)[0];
      const bool upper = c >= 'A' && c <= 'Z';
      // Letters count from 1 in either case: C and c both give 3.
      Reading r = single("letter", static_cast<long long>(c - (upper ? 'A' : 'a')) + 1, *m);
      r.style.separator = m->group(2);
      r.style.letter_upper = upper;
      return r;
    }
  }
  return std::nullopt;
}

// ---- analysis helpers ----

std::string location_of(const NumberingItem& item) {
  // A location given by the document wins; otherwise it is built from page and paragraph, as in
  // 第2页/第5段. The same text also ties issues to one heading at the end of analyze_numbering_depth,
  // so it must depend on the item alone.
  if (!item.location.empty()) return item.location;
  const std::string paragraph = "第" + std::to_string(item.position) + "段";
  if (!item.page) return paragraph;
  return "第" + std::to_string(*item.page) + "页/" + paragraph;
}

bool is_body(const NumberingItem& item) { return item.source_kind == "body"; }

json::Value id_json(const IdValue& value) {
  if (const auto* i = std::get_if<long long>(&value)) return *i;
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return nullptr;
}

json::Value optional_json(const std::optional<long long>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

// The key of the sequence an item counts in; a key's dump tells keys apart (5 is not "5").
std::string sequence_key(const NumberingItem& item, const NumberToken& token) {
  // The parent is known by its id, failing that by its title, and failing both by null, so all
  // items without a parent share the root.
  json::Value parent = nullptr;  // the root marker
  if (!item.parent_id.empty()) {
    parent = item.parent_id;
  } else if (!item.parent_title.empty()) {
    parent = item.parent_title;
  }
  json::Value key = json::Value::array({item.source_kind, optional_json(item.level)});
  // Body items need more than parent and level to be told apart: two lists under one heading
  // differ in list id, numbering id or indent. The indent is rounded to two decimals so that tiny
  // layout differences do not split a list.
  if (is_body(item)) {
    key.push_back(parent);
    key.push_back(item.list_id);
    key.push_back(item.indent ? json::Value(numbers::round_half_even(*item.indent, 2)) : json::Value(nullptr));
    key.push_back(id_json(item.numbering_id));
  } else if (token.values.size() > 1 && parent.is_null() && !item.hierarchy_context_available) {
    key.push_back(json::Value::object({{"unanchored", true}}));
    key.push_back(item.position);
  } else {
    key.push_back(parent);
  }
  return key.dump();
}

std::string title_name(const NumberingItem& item, const NumberToken& token) {
  static const regex::Regex noise("[\\s、.．，,。:：;；]+");
  std::string title = text::strip(item.text);
  // An automatic number is not part of the text, so there is nothing to cut off then. After the
  // cut, marks and blanks go and case is folded, so "1. Scope" and "3、scope" both give "scope".
  if (!token.from_auto_numbering && title.starts_with(token.raw)) title = title.substr(token.raw.size());
  return text::casefold(noise.sub("", title));
}

std::string expected_for_value(const NumberingItem& item, const NumberToken& token, long long value) {
  std::vector<long long> values = token.values;
  if (values.empty()) return {};
  // Only the last group changes: 4.1.5 with the value 3 becomes 4.1.3. The change is made on a
  // copy, so the token keeps its own values.
  values.back() = value;
  std::optional<Style> style;
  // The sample's style is preferred; without a sample the number is written in its own family and
  // marks. A sample that cannot be read gives an empty string.
  if (!item.expected_sample.empty()) {
    style = sample_style(item.expected_sample);
  } else {
    style = Style{token.family, token.separator, token.internal_separator, "", "", false};
  }
  return format_expected(style, values);
}

// An item with its number. `item` points into the caller's vector, which must stay in place during
// the analysis.
struct Resolved {
  const NumberingItem* item;
  NumberToken token;
};

class IssueWriter {
 public:
  explicit IssueWriter(std::vector<NumberingIssue>& out) : out_(out) {}

  // Fills the fields common to all issues and returns the stored one, so that the caller can add
  // numbers or locations. The reference points into a vector that grows: finish with it before the
  // next call. `first_location` starts as the item's own place, and the duplicate checks replace
  // it.
  NumberingIssue& add(const NumberingItem& item, std::string code, std::string_view suffix, std::string requirement,
                      std::string actual, std::string result) {
    NumberingIssue issue;
    issue.code = std::move(code);
    issue.check_item = std::string(is_body(item) ? "正文序号" : "标题编号") + std::string(suffix);
    issue.requirement = std::move(requirement);
    issue.actual = std::move(actual);
    issue.parent_title = item.parent_title;
    issue.first_location = location_of(item);
    issue.result = std::move(result);
    issue.excerpt = item.text;
    out_.push_back(std::move(issue));
    return out_.back();
  }

 private:
  std::vector<NumberingIssue>& out_;
};

void check_hierarchy(const std::vector<Resolved>& resolved, IssueWriter& writer,
                     std::set<long long>& hierarchy_problems) {
  // Body items and headings keep separate states, so a list between two headings does not disturb
  // their levels. `active` holds the latest item of each level still open.
  struct KindState {
    const NumberingItem* last = nullptr;
    std::map<long long, const NumberingItem*> active;
  };
  std::map<std::string, KindState> states;
  for (const auto& entry : resolved) {
    const NumberingItem& item = *entry.item;
    if ((item.source_kind != "body" && item.source_kind != "heading") || !item.hierarchy_context_available ||
        !item.level) {
      continue;
    }
    const long long level = *item.level;
    KindState& state = states[item.source_kind];
    // Going deeper is allowed by one level at a time, going back by any number. Level 3 after
    // level 1 is a jump, since 3 > 1 + 1. `last` has a level, because items without one are passed
    // over above.
    if (state.last && level > *state.last->level + 1) {
      auto& issue = writer.add(item, "level_jump", "层级", "标题层级不得跳级",
                               "从" + std::to_string(*state.last->level) + "级跳到" + std::to_string(level) + "级",
                               "标题层级跳跃");
      issue.previous_number = state.last->text;
      hierarchy_problems.insert(item.position);
    } else if (level > 1) {
      // Reached when there is no jump, for instance by a first item of level 2, which finds no
      // level 1 and is an orphan.
      const auto above = state.active.find(level - 1);
      if (above == state.active.end()) {
        writer.add(item, "orphan_child", "层级",
                   std::to_string(level) + "级标题应位于" + std::to_string(level - 1) + "级父标题之下", item.text,
                   "孤立子标题");
        hierarchy_problems.insert(item.position);
      } else if (!item.parent_id.empty() && !above->second->item_id.empty() &&
                 item.parent_id != above->second->item_id) {
        auto& issue = writer.add(item, "parent_mismatch", "父子关系", "父标题应为：" + above->second->text,
                                 item.parent_title.empty() ? item.parent_id : item.parent_title, "标题父子关系异常");
        issue.previous_number = above->second->text;
        hierarchy_problems.insert(item.position);
      }
    }
    // An item with a problem still becomes the current one, so what follows is measured against it
    // and one jump is not reported for every later item.
    state.active[level] = &item;
    // A new heading closes all deeper branches. With the levels 1, 2, 1, 3, 3 the last item finds
    // no level 2 and is an orphan; without this line it would be hung under the level 2 of the
    // branch before.
    state.active.erase(state.active.upper_bound(level), state.active.end());
    state.last = &item;
  }
}

// Steps over one sequence group; gives whether the group has a sequence error.
bool check_sequence(const std::vector<const Resolved*>& group, IssueWriter& writer,
                    const std::set<long long>& format_problems) {
  bool error = false;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const NumberingItem& item = *group[i]->item;
    const NumberToken& token = group[i]->token;
    // Just the last value counts, so 4.1.3 takes part with 3.
    const long long value = token.values.back();
    if (i == 0) {
      // A wrong format at this item already puts the number in doubt, so its start is not reported
      // on top of it.
      if (value != 1 && !format_problems.contains(item.position)) {
        auto& issue = writer.add(item, "start_number", "连续性", "应从1开始", token.raw, "起始编号异常");
        issue.expected_number = expected_for_value(item, token, 1);
        error = true;
      }
      continue;
    }
    const NumberToken& previous = group[i - 1]->token;
    // Each number is measured against the one before it, not against its place in the list. In 1,
    // 2, 4, 5 the 4 alone is reported, with 3 as expected number, and 5 passes.
    const long long previous_value = previous.values.back();
    NumberingIssue* issue = nullptr;
    if (value == previous_value) {
      issue = &writer.add(item, "duplicate", "连续性", "同一序列编号不得重复", token.raw, "编号重复");
      // Finds the earliest item with this value, so a number used three times points back to its
      // first use each time.
      for (std::size_t j = 0; j < i; ++j) {
        if (group[j]->token.values.back() == value) {
          issue->first_location = location_of(*group[j]->item);
          break;
        }
      }
      issue->duplicate_location = location_of(item);
    } else if (value == 1 && previous_value > 1) {
      issue = &writer.add(item, "unexpected_restart", "连续性", "同一父标题下编号应连续", token.raw, "编号异常重启");
    } else if (value != previous_value + 1) {
      issue = &writer.add(item, "jump", "连续性", "同一序列编号应连续", token.raw, "编号跳号");
    }
    if (issue) {
      issue->previous_number = previous.raw;
      issue->expected_number = expected_for_value(item, token, previous_value + 1);
      error = true;
    }
  }
  return error;
}

// ---- the depth a heading's number shows ----

// What tells the numbers of one depth apart from those of another: the family with its brackets
// and numeral kind (「（一）」 and 「（1）」 stand at different depths), the letter's case, and for
// numbers of digits the count of their groups (「4.1」 and 「4.1.1」).
struct NumberShape {
  std::string key;
  bool digits = false;  // arabic or decimal
  std::size_t groups = 0;
  bool operator==(const NumberShape&) const = default;
};

NumberShape shape_of(const NumberToken& token) {
  NumberShape shape;
  // Arabic and decimal numbers share one family here and differ by group count: 4 is digits:1, 4.1
  // is digits:2. That lets number_depths turn a difference in groups into a difference in depth.
  if (token.family == "arabic" || token.family == "decimal") {
    shape.digits = true;
    shape.groups = token.values.size();
    shape.key = "digits:" + std::to_string(shape.groups);
    return shape;
  }
  shape.key = token.family;
  const std::u32string raw = text::to_u32(token.raw);
  if (token.family == "parenthesized" || token.family == "suffix_parenthesized") {
    // The brackets, and whether the numerals inside are Chinese or digits.
    const bool chinese_inside = std::any_of(raw.begin(), raw.end(), [](char32_t cp) { return cp >= 0x4E00; });
    if (token.family == "parenthesized" && !raw.empty()) shape.key += text::encode(raw.front());
    if (!raw.empty()) shape.key += text::encode(raw.back());
    shape.key += chinese_inside ? ":zh" : ":digits";
  } else if (token.family == "letter" && !raw.empty()) {
    shape.key += raw.front() >= U'A' && raw.front() <= U'Z' ? ":upper" : ":lower";
  }
  return shape;
}

// The depth each heading's number shows, relative to the numbers of the level the document gives
// the group (0 for the level's own numbers). A number of more groups than the level's (「4.1.1」
// among 「4.1」, 「4.2」) is that many deeper, and one of fewer groups shallower when the parent's
// number of digits fixes the level's count (「4.2」 at the level under 「4.1」). A number of a shape not seen
// yet in the group that starts again from 1 opens a list one deeper than the number before it
// (「1)」 … 「6)」 after 「一、」 at the same level); one that goes on counting is the same depth in
// another form. The depth of the first number of the group is 0.
std::vector<int> number_depths(const std::vector<const Resolved*>& group, const Resolved* parent) {
  struct Seen {
    NumberShape shape;
    int depth;
  };
  std::vector<Seen> seen;  // the shapes met, shallowest first, down to the current depth
  const long long level = group.front()->item->level.value_or(1);
  // The count of groups the level's numbers have under a parent numbered in digits: one more for
  // each level between them.
  std::optional<long long> parent_groups;
  // Parent 4 at level 1 with a group at level 2 gives 1 + 2 - 1 = 2 groups, so 4.1 has depth 0 and
  // 4.1.1 has depth 1. Under 7. at level 1 a group at level 3 should have 3 groups, so 7.1 there
  // has depth -1.
  if (parent && parent->item->level && (parent->token.family == "arabic" || parent->token.family == "decimal"))
    parent_groups = static_cast<long long>(parent->token.values.size()) + level - *parent->item->level;
  std::optional<std::pair<std::size_t, int>> first_digits;  // the group's first number of digits

  std::vector<int> depths;
  for (const Resolved* entry : group) {
    const NumberShape shape = shape_of(entry->token);
    const auto groups = static_cast<long long>(shape.groups);
    std::optional<int> depth;
    // Numbers of a single group are kept out: a plain 1. can open a list at any depth, so the
    // parent's count says nothing about it.
    if (shape.digits && shape.groups >= 2 && parent_groups) {
      depth = static_cast<int>(groups - *parent_groups);
    } else if (shape.digits && first_digits) {
      // Without the parent's count a number of fewer groups than the first one says nothing of
      // which of the two stands at the wrong level.
      depth = std::max(0, first_digits->second + static_cast<int>(groups - static_cast<long long>(first_digits->first)));
    }
    // No group count decided it, so the shape does. In 一、, 1), 2), 二、 the depths are 0, then 1
    // because a new shape starts from 1, then 1 and 0 because both shapes are known.
    if (!depth) {
      const auto known = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.shape == shape; });
      if (known != seen.end()) {
        depth = known->depth;
      } else if (seen.empty()) {
        depth = 0;
      } else if (entry->token.values.back() == 1) {
        depth = seen.back().depth + 1;
      } else {
        depth = seen.back().depth;
      }
    }
    // A number above the first level is no level a heading could be given.
    if (level + *depth < 1) depth = 0;
    // Kept with its final depth, so later digit numbers without a parent count are measured from
    // the first one: after 4.1 at depth 0, 4.1.1 gets 0 + 3 - 2 = 1.
    if (shape.digits && !first_digits) first_digits = std::pair<std::size_t, int>{shape.groups, *depth};
    // Leaving a depth forgets the shapes below it, so a list under the next number is judged anew.
    // It also keeps the deepest shape last, which `seen.back()` relies on.
    std::erase_if(seen, [&](const Seen& s) { return s.depth > *depth; });
    if (std::none_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.shape == shape; }))
      seen.push_back({shape, *depth});
    depths.push_back(*depth);
  }
  return depths;
}

// Headings whose number shows another depth than the level the document gives them: the outline
// level is what is wrong, not the count. Gives the group's headings of the level's own numbers,
// in runs: a heading of a shallower number stands where a parent should (「2.2」 at the level of
// 「2.1.1」), so the numbers after it count afresh (「2.2.1」).
std::vector<std::vector<const Resolved*>> split_level_mismatches(const std::vector<const Resolved*>& group,
                                                    const std::vector<Resolved>& resolved,
                                                    const std::map<std::string, const Resolved*>& by_id,
                                                    IssueWriter& writer) {
  const NumberingItem& first = *group.front()->item;
  // Depth is judged for headings with a known level and context; any other group goes back whole
  // as a single run.
  if (first.source_kind != "heading" || !first.hierarchy_context_available || !first.level) return {group};
  const Resolved* parent = nullptr;
  if (!first.parent_id.empty()) {
    if (const auto found = by_id.find(first.parent_id); found != by_id.end()) parent = found->second;
  } else {
    // No heading one level up: the nearest numbered heading of a shallower level fixes the
    // count (「7.1」 two levels under 「7.」 shows level 3).
    for (const Resolved& entry : resolved) {
      // `resolved` is in order of position, so the search can stop at the group's first heading,
      // and the last entry that fits is the nearest one before it.
      if (entry.item->position >= first.position) break;
      if (entry.item->source_kind == "heading" && entry.item->hierarchy_context_available && entry.item->level &&
          *entry.item->level < *first.level)
        parent = &entry;
    }
  }
  const std::vector<int> depths = number_depths(group, parent);
  // One run is open from the start, so `runs.back()` is valid in the loop; runs left empty are
  // removed at the end, which lets callers use `front()`.
  std::vector<std::vector<const Resolved*>> runs(1);
  const Resolved* last_at_level = nullptr;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const Resolved& entry = *group[i];
    if (depths[i] == 0) {
      runs.back().push_back(&entry);
      last_at_level = &entry;
      continue;
    }
    // A shallower number starts a new run, a deeper one is merely left out. In 2.1.1, 2.2, 2.2.1
    // the runs are 2.1.1 and 2.2.1, so the second 1 is not a duplicate. In 4.1, 4.1.1, 4.2 the run
    // is 4.1, 4.2, with no jump.
    if (depths[i] < 0 && !runs.back().empty()) runs.emplace_back();
    const long long level = *entry.item->level;
    auto& issue = writer.add(*entry.item, "level_mismatch", "层级", "大纲级别应与编号层级一致",
                             "编号" + entry.token.raw + "为" + std::to_string(level + depths[i]) + "级，大纲级别为" +
                                 std::to_string(level) + "级",
                             "标题大纲级别与编号层级不符");
    if (last_at_level) issue.previous_number = last_at_level->token.raw;
  }
  std::erase_if(runs, [](const std::vector<const Resolved*>& run) { return run.empty(); });
  return runs;
}

void check_mixed_styles(const std::vector<const Resolved*>& group, IssueWriter& writer) {
  for (const auto* entry : group) {
    // With a sample set, each item is already held against it as a format mismatch, so comparing
    // items with each other would report the same thing twice.
    if (!entry->item->expected_sample.empty()) return;
  }
  // std::tie compares the fields by reference, so the tokens must outlive the result, which they
  // do in the group.
  const auto style_of = [](const NumberToken& t) { return std::tie(t.family, t.internal_separator, t.separator); };
  const NumberToken& first = group.front()->token;
  for (std::size_t i = 1; i < group.size(); ++i) {
    if (style_of(group[i]->token) != style_of(first)) {
      // The first item that departs from the group's first style is reported and the check ends,
      // giving at most one such issue for a run.
      writer.add(*group[i]->item, "format_mixed", "格式", "同级序号格式应统一", group[i]->token.raw, "同级格式混用");
      return;
    }
  }
}

void check_titles(const std::vector<const Resolved*>& group, IssueWriter& writer) {
  if (group.front()->item->source_kind != "heading") return;
  std::unordered_map<std::string, const NumberingItem*> seen;
  for (const auto* entry : group) {
    const std::string name = title_name(*entry->item, entry->token);
    // A heading that is nothing but a number has no name to compare; without this test two of them
    // would count as equal titles.
    if (name.empty()) continue;
    // emplace keeps the first heading of a name, so every later one is reported against that first
    // place.
    const auto [at, inserted] = seen.emplace(name, entry->item);
    if (inserted) continue;
    auto& issue = writer.add(*entry->item, "duplicate_title", "名称", "同一父标题下同级标题名称不得重复",
                             entry->item->text, "同级标题名称重复");
    issue.first_location = location_of(*at->second);
    issue.duplicate_location = location_of(*entry->item);
  }
}

void check_single_child(const std::vector<const Resolved*>& group, bool sequence_error, IssueWriter& writer,
                        const std::set<long long>& format_problems, const std::set<long long>& hierarchy_problems) {
  // Looks at the whole group before it was split, so a heading left out for its depth still counts
  // as a sibling. A lone number with a sequence error has been reported already.
  if (group.size() != 1 || sequence_error) return;
  const NumberingItem& item = *group.front()->item;
  if (item.source_kind != "body" && item.source_kind != "heading") return;
  if (!item.level || *item.level <= 1) return;
  // Without a parent or hierarchy context, nothing shows that the item is a child at all.
  if (item.parent_id.empty() && item.parent_title.empty() && !item.hierarchy_context_available) return;
  // Both sets must be complete by now; an item with a format or level problem is not reported a
  // second time as an only child.
  if (format_problems.contains(item.position) || hierarchy_problems.contains(item.position)) return;
  writer.add(item, "single_child_review", "完整性", "同一父级下通常应形成完整的子序列", group.front()->token.raw,
             std::string("仅发现一个") + (is_body(item) ? "子序号" : "子标题") + "，需人工确认");
}

}  // namespace

std::optional<NumberToken> parse_number_candidate(std::string_view text_value, std::string_view expected_sample,
                                                  std::string_view auto_number_label, bool heading) {
  const std::string stripped_text = text::strip(text_value);
  const std::string label = text::strip(auto_number_label);
  const bool from_label = !label.empty();
  // An automatic label takes precedence over the typed text and skips the test for false
  // positives, since a label such as a bare 3 is a number by its origin.
  const std::string& source = from_label ? label : stripped_text;
  if (source.empty()) return std::nullopt;
  if (!from_label && looks_like_false_positive(stripped_text, heading)) return std::nullopt;

  // An empty sample gives no style: then format_expected returns an empty token and styles_match
  // accepts any form.
  const std::optional<Style> expected = sample_style(expected_sample);
  auto reading = read_number(source, expected);
  if (!reading) return std::nullopt;

  static const regex::Regex work_area("^\\d+(?:工区|标段)");
  NumberToken token;
  token.raw = reading->raw;
  token.values = reading->values;
  token.family = reading->style.family;
  token.separator = reading->style.separator;
  token.internal_separator = reading->style.internal_separator;
  token.expected_token = format_expected(expected, token.values);
  token.format_matches = styles_match(reading->style, expected);
  token.from_auto_numbering = from_label;
  // 3工区 may be a number with a title or the name of an area. With no mark behind the digit the
  // text cannot settle it, so the caller has to weigh other evidence.
  token.needs_manual_review = !from_label && token.separator.empty() && work_area.match(stripped_text).has_value();
  return token;
}

std::vector<NumberingIssue> analyze_numbering_depth(const std::vector<NumberingItem>& items) {
  // Sorts pointers and leaves the caller's items where they are. The stable sort keeps items of
  // equal position in the order given.
  std::vector<const NumberingItem*> ordered;
  ordered.reserve(items.size());
  for (const auto& item : items) ordered.push_back(&item);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const NumberingItem* a, const NumberingItem* b) { return a->position < b->position; });

  std::vector<NumberingIssue> issues;
  IssueWriter writer(issues);
  std::set<long long> format_problems;
  std::set<long long> hierarchy_problems;

  std::vector<Resolved> resolved;
  for (const NumberingItem* item : ordered) {
    auto token = parse_number_candidate(item->text, item->expected_sample, item->auto_number_label,
                                        item->source_kind == "heading" && item->hierarchy_context_available);
    if (!token) continue;
    // All four signs together let an uncertain number through; if one is missing, the item is
    // reported for manual review and left out of every later check.
    const bool strong_evidence = item->context_confirmed && item->font_matches == true &&
                                 item->size_matches == true && item->indent.has_value();
    if (token->needs_manual_review && !strong_evidence) {
      writer.add(*item, "manual_review", "识别", item->expected_sample, item->text, "需人工确认");
      continue;
    }
    if (!item->expected_sample.empty() && !token->format_matches) {
      auto& issue = writer.add(*item, "format_mismatch", "格式",
                               token->expected_token.empty() ? item->expected_sample : token->expected_token,
                               token->raw, "编号格式不符合用户设置");
      issue.expected_number = token->expected_token;
      // The item still goes into `resolved`, so a wrong format does not tear a gap into its
      // sequence; the set just silences the start and only-child checks for it.
      format_problems.insert(item->position);
    }
    resolved.push_back({item, std::move(*token)});
  }

  // Runs before the groups are checked, because check_single_child reads the positions gathered
  // here. From here on `resolved` must not grow, since the groups and `by_id` point into it.
  check_hierarchy(resolved, writer, hierarchy_problems);

  std::vector<std::vector<const Resolved*>> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  for (const auto& entry : resolved) {
    // The size of `groups` is the index a new group will get. A known key leaves the map as it is
    // and gives its old index, so groups stay in the order of their first items.
    const auto [at, inserted] = group_of.emplace(sequence_key(*entry.item, entry.token), groups.size());
    if (inserted) groups.emplace_back();
    groups[at->second].push_back(&entry);
  }
  std::map<std::string, const Resolved*> by_id;
  for (const auto& entry : resolved)
    if (!entry.item->item_id.empty()) by_id.emplace(entry.item->item_id, &entry);
  for (const auto& whole : groups) {
    bool sequence_error = false;
    const auto runs = split_level_mismatches(whole, resolved, by_id, writer);
    for (const auto& run : runs) {
      // The call stands left of `||` on purpose: the other way round, an error in one run would
      // skip the check of the runs after it.
      sequence_error = check_sequence(run, writer, format_problems) || sequence_error;
      check_mixed_styles(run, writer);
      check_titles(run, writer);
    }
    // No run left means every heading of the group has a depth mismatch, so an only child there is
    // no separate finding.
    if (!runs.empty()) check_single_child(whole, sequence_error, writer, format_problems, hierarchy_problems);
  }
  // A heading at another level than its number says has that one fault: the jump or missing parent
  // its level shows is the same fault in other words.
  std::set<std::string> mismatched;
  // Has to wait until all groups are done, as the level issues were written before any mismatch
  // was known. Issues are matched by location text, which writer.add sets in the same way for
  // each.
  for (const auto& issue : issues)
    if (issue.code == "level_mismatch") mismatched.insert(issue.first_location);
  std::erase_if(issues, [&](const NumberingIssue& issue) {
    return (issue.code == "level_jump" || issue.code == "orphan_child" || issue.code == "parent_mismatch") &&
           mismatched.contains(issue.first_location);
  });
  return issues;
}

}  // namespace tessaly::numbering_depth_checker
