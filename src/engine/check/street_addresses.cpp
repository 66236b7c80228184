#include "engine/check/street_addresses.h"

#include <algorithm>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/place_names.h"

namespace tessaly::street_addresses {

namespace {

constexpr std::string_view UNIT_WORDS = "号楼|号院|号|栋|幢|单元|室|楼|层|座";
constexpr std::string_view NUMERAL = "[0-9一二三四五六七八九十百零〇]";

// The label of an address ("地址", "住 址", "公司地址", "成果交付地址"), then a colon or a gap.
// Where someone lives ("现居住地", "常住地") counts as an address too, and so does a 地点 that is a
// label of its own (a cover's "地点"; a 项目地点 or 交货地点 names the work's place, not the writer's).
constexpr std::string_view LABEL =
    R"((?:地[ \u3000]*址|住[ \u3000]*址|居[ \u3000]*住[ \u3000]*地|现[ \u3000]*居[ \u3000]*地|常[ \u3000]*住[ \u3000]*地|(?<![\u4e00-\u9fff])地[ \u3000]*点))";
// Nothing between them is read too, when the value begins with a place ("交付地址内蒙古…").
constexpr std::string_view LABEL_END = R"(((?:[ \t\u3000]*[：:][ \t\u3000]*|[ \t\u3000]+)?))";

// The labels that may follow an address in the same line.
constexpr std::string_view NEXT_LABEL =
    R"((?:电\s*话|联系电话|邮\s*编|邮政编码|传\s*真|手\s*机|联系人|网\s*址|邮\s*箱|[Ee]-?mail)\s*[：:])";

const regex::Regex& labelled_pattern() {
  static const regex::Regex pattern(std::string(LABEL) + std::string(LABEL_END) +
                                    R"(([^，,。；;\n\t]{2,80}?))" + R"((?=$|[，,。；;\n\t]|[ \u3000]{2,}|[ \u3000]*)" +
                                    std::string(NEXT_LABEL) + ")");
  return pattern;
}

// A street, its number and what follows the number: buildings, units, rooms, floors.
const regex::Regex& street_pattern() {
  const std::string units(UNIT_WORDS);
  static const regex::Regex pattern("(大道|大街|胡同|路|街|巷|弄|道)(?:[东西南北中]段)?(" + std::string(NUMERAL) +
                                    "+(?:[-—]\\d+)?(?:" + units + ")(?:[附之]?[0-9A-Za-z一二三四五六七八九十百零〇\\-]+(?:" +
                                    units + "|区))*)");
  return pattern;
}

// What a value behind an address label ends with when it names a campus, a park or a building.
const regex::Regex& site_ending() {
  static const regex::Regex pattern(
      "(?:校区|园区|软件园|科技园|工业园|产业园|大厦|大楼|广场|小区|花园|公寓|村|大学|学院|号|室|楼|层|座|单元|栋|幢|区)$");
  return pattern;
}

bool is_text_char(char32_t c) {
  return (c >= U'\u4e00' && c <= U'\u9fff') || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') ||
         (c >= U'a' && c <= U'z');
}

// Characters after which a road's name begins when no place stands before it ("位于中山路").
bool is_joiner(char32_t c) {
  static constexpr std::u32string_view joiners = U"于在址至到从的是与和往为";
  return joiners.find(c) != std::u32string_view::npos;
}

bool reads_as_address(std::string_view value) {
  if (text::length(value) < 4) return false;
  static const regex::Regex stand_in(R"(^(?:详见|见|同上|无|略|待定|如下|xx|XX))");
  if (stand_in.search(value)) return false;
  int ideographs = 0;
  for (char32_t c : text::to_u32(value))
    if (c >= U'\u4e00' && c <= U'\u9fff') ++ideographs;
  if (ideographs < 3) return false;
  return !place_names::find_place_mentions(value).empty() || street_pattern().search(value) ||
         site_ending().search(value);
}

std::string cleaned(std::string_view value) {
  return text::strip(text::remove_whitespace(value), "，,。；;：:、");
}

// Words of the writer and of where one lives or studies: "在嘉定上学的我", "我家住在某某".
bool first_person(std::u32string_view clause) {
  static constexpr std::u32string_view pronouns[] = {U"我", U"本人", U"笔者"};
  return std::any_of(std::begin(pronouns), std::end(pronouns),
                     [&](std::u32string_view word) { return clause.find(word) != std::u32string_view::npos; });
}

// The places of the writer's own life: a place name (or its name without its level) behind 在,
// 来自, 住在, 家住 or 生活在 and before a verb of living or studying (上学, 读书, 工作, 生活, 长大 ...),
// or behind 来自, 家住 or 出生于 alone, in a clause that speaks of the writer.
void add_writer_places(std::vector<AddressSpan>& found, const std::u32string& t) {
  static constexpr std::u32string_view before_words[] = {U"生活在", U"出生于", U"出生在", U"住在", U"家住", U"来自",
                                                         U"在"};
  static constexpr std::u32string_view own_words[] = {U"生活在", U"出生于", U"出生在", U"住在", U"家住", U"来自"};
  static constexpr std::u32string_view verbs[] = {U"上学", U"读书", U"求学", U"念书", U"上班", U"工作", U"生活",
                                                  U"长大", U"居住", U"定居"};
  auto ends_with = [](std::u32string_view text, std::size_t at, std::u32string_view word) {
    return at >= word.size() && text.compare(at - word.size(), word.size(), word) == 0;
  };
  auto begins_with = [](std::u32string_view text, std::size_t at, std::u32string_view word) {
    return text.compare(at, word.size(), word) == 0;
  };
  static constexpr std::u32string_view clause_marks = U"，,。；;！!？?\n";
  for (std::size_t at = 1; at < t.size(); ++at) {
    const auto lead = std::find_if(std::begin(before_words), std::end(before_words),
                                   [&](std::u32string_view word) { return ends_with(t, at, word); });
    if (lead == std::end(before_words)) continue;
    const std::size_t length = place_names::place_name_at(std::u32string_view(t).substr(at));
    if (length == 0) continue;
    const std::size_t end = at + length;
    const bool own = std::find(std::begin(own_words), std::end(own_words), *lead) != std::end(own_words);
    const bool verb = std::any_of(std::begin(verbs), std::end(verbs),
                                  [&](std::u32string_view word) { return begins_with(t, end, word); });
    if (!verb && !(own && (end >= t.size() || !text::is_cjk_ideograph(t[end])))) continue;
    std::size_t from = t.find_last_of(clause_marks, at);
    from = from == std::u32string::npos ? 0 : from + 1;
    std::size_t to = t.find_first_of(clause_marks, end);
    if (to == std::u32string::npos) to = t.size();
    if (!first_person(std::u32string_view(t).substr(from, to - from))) continue;
    const auto start = static_cast<long long>(at);
    const auto stop = static_cast<long long>(end);
    if (std::any_of(found.begin(), found.end(),
                    [&](const AddressSpan& span) { return span.start < stop && start < span.end; }))
      continue;
    found.push_back({text::from_u32(t.substr(at, length)), start, stop});
    at = end;
  }
}

}  // namespace

std::vector<AddressSpan> find_addresses(std::string_view text) {
  std::vector<AddressSpan> found;
  for (const auto& match : labelled_pattern().finditer(text)) {
    const std::string value = cleaned(match.group(2));
    if (!reads_as_address(value)) continue;
    if (match.group(1).empty()) {
      const auto places = place_names::find_place_mentions(value);
      if (places.empty() || places.front().start() != 0) continue;
    }
    found.push_back({value, match.start(2), match.end(2)});
  }
  const std::u32string wide = text::to_u32(text);
  for (const auto& match : street_pattern().finditer(text)) {
    const long long suffix = match.start(1);
    const long long end = match.end();
    if (std::any_of(found.begin(), found.end(),
                    [&](const AddressSpan& span) { return span.start < end && suffix < span.end; }))
      continue;
    // The run of text in front of the street, at most 30 characters.
    long long run_start = suffix;
    while (run_start > 0 && suffix - run_start < 30 && is_text_char(wide[static_cast<std::size_t>(run_start - 1)]))
      --run_start;
    const std::u32string run = wide.substr(static_cast<std::size_t>(run_start),
                                           static_cast<std::size_t>(suffix - run_start));
    const auto places = place_names::find_place_mentions(text::from_u32(run));
    long long start = -1;
    if (!places.empty()) {
      start = run_start + places.front().start();
    } else if (match.group(1) != "道") {
      // The road's own name: up to six characters, from behind a joining word.
      start = suffix;
      while (start > run_start && suffix - start < 6 && !is_joiner(wide[static_cast<std::size_t>(start - 1)])) --start;
      if (start == suffix) start = -1;
    }
    if (start < 0) continue;
    const std::string value =
        text::from_u32(wide.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    found.push_back({cleaned(value), start, end});
  }
  add_writer_places(found, wide);
  std::sort(found.begin(), found.end(), [](const AddressSpan& a, const AddressSpan& b) { return a.start < b.start; });
  return found;
}

std::vector<AddressSpan> address_value(std::string_view text) {
  const std::u32string wide = text::to_u32(text);
  long long start = 0;
  long long end = static_cast<long long>(wide.size());
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000' || c == U'\n'; };
  while (start < end && blank(wide[static_cast<std::size_t>(start)])) ++start;
  auto closing = [](char32_t c) { return c == U'。' || c == U'；' || c == U';' || c == U'，' || c == U','; };
  while (end > start && (blank(wide[static_cast<std::size_t>(end - 1)]) || closing(wide[static_cast<std::size_t>(end - 1)])))
    --end;
  const std::string value = cleaned(text);
  if (value.empty() || text::length(value) > 80 || !reads_as_address(value)) return {};
  // A value that opens with a label of its own ("（一）开标时间：…" under "开标时间、地点") is the next
  // line of a list, not the address.
  static const regex::Regex own_label(
      R"(^\s*(?:[（(][一二三四五六七八九十\d]{1,3}[）)]|\d{1,3}[.、．])?\s*[\u4e00-\u9fff]{2,8}\s*[：:])");
  if (auto label = own_label.search(text); label && !ends_with_address_label(label->group())) return {};
  static const regex::Regex breaks(R"([，,。；;\n\t])");
  if (breaks.search(text::from_u32(wide.substr(static_cast<std::size_t>(start),
                                                static_cast<std::size_t>(end - start)))))
    return {};
  return {{value, start, end}};
}

bool ends_with_address_label(std::string_view text) {
  // A label unit is short and no sentence: "地址", "通讯地址：", "10.2成果交付地址".
  static const regex::Regex label_unit(R"(^[^，,。；;]{0,14}?)" + std::string(LABEL) + R"(\s*[：:]?\s*$)");
  return label_unit.search(text::strip(text)).has_value();
}

}  // namespace tessaly::street_addresses
