#include "engine/check/person_names.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/form_context.h"
#include "engine/check/person_name_model.h"

namespace tessaly::person_names {

namespace {

using anonymity_candidates::Candidate;
using form_context::FieldKind;
using person_name_model::NameVerdict;
using person_name_model::PersonNameModel;

const PersonNameModel& model() { return person_name_model::installed_model(); }

// A name glued to the text behind it takes a third character only when this many names hold it.
constexpr int COMMON_THIRD = 40;

bool ideograph(char32_t c) { return text::is_cjk_ideograph(c); }
bool blank(char32_t c) { return c == U' ' || c == U'\u3000' || c == U'\u00a0' || c == U'\t'; }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_mask(char32_t c) { return c == U'*' || c == U'＊' || c == U'×'; }
bool list_separator(char32_t c) { return c == U'、' || c == U'，' || c == U',' || c == U'；' || c == U';' || blank(c); }
bool colon(char32_t c) { return c == U'：' || c == U':'; }
bool open_bracket(char32_t c) { return c == U'（' || c == U'('; }
// The middle dot between the parts of a transliterated name ("阿卜杜·热合曼").
bool name_dot(char32_t c) { return c == U'·' || c == U'・' || c == U'•' || c == U'‧' || c == U'･'; }

std::size_t run_end(const std::u32string& t, std::size_t at) {
  while (at < t.size() && ideograph(t[at])) ++at;
  return at;
}

bool is_word(std::u32string_view text) { return model().word_frequency(text) > 0; }

// What fills a person column's cell and names nobody: sums, repeats and blanks of the form.
bool is_filler(std::u32string_view text) {
  static constexpr std::u32string_view fillers[] = {U"小计", U"合计", U"总计", U"共计", U"累计", U"同上", U"待定",
                                                    U"暂无", U"暂缺", U"未定", U"不详"};
  return std::find(std::begin(fillers), std::end(fillers), text) != std::end(fillers);
}

// The names forms and samples use for anybody ("张三", "李四"): no person.
bool is_placeholder_name(std::u32string_view text) {
  static constexpr std::u32string_view placeholders[] = {U"张三", U"李四", U"王五", U"赵六", U"钱七", U"孙八",
                                                         U"某某", U"某人", U"路人甲", U"路人乙"};
  if (std::find(std::begin(placeholders), std::end(placeholders), text) != std::end(placeholders)) return true;
  // Masks alone, or a stand-in with masks and no surname ("×××", "某**").
  return !text.empty() && (text.front() == U'某' || is_mask(text.front())) &&
         std::all_of(text.begin() + 1, text.end(), [](char32_t c) { return is_mask(c) || c == U'某'; });
}

// A blank date of a form ("年月", "年 月 日"): its units alone.
bool is_blank_date(std::u32string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char32_t c) {
    return std::u32string_view(U"年月日时分秒").find(c) != std::u32string_view::npos;
  });
}

// A word made of a word and a suffix that makes it a quality, a count or a kind ("易用性", "纪律性",
// "完成率"): no name, however the model reads its characters.
bool is_derived_word(std::u32string_view text) {
  return text.size() == 3 && std::u32string_view(U"性率度量数类型化式法感").find(text[2]) != std::u32string_view::npos &&
         model().word_frequency(text.substr(0, 2)) > 0 && !model().is_word_also_name(text.substr(0, 2));
}

bool is_district(std::u32string_view text) {
  return text.size() == 3 && std::u32string_view(U"省市县区镇乡村").find(text[2]) != std::u32string_view::npos &&
         is_word(text.substr(0, 2));
}

// A name read from the text: its span and its verdict.
struct Name {
  std::size_t start = 0;
  std::size_t end = 0;
  std::u32string value;
  NameVerdict verdict = NameVerdict::unknown;
};

// A four-character name with a single surname whose given part holds an ordinary word ("张三负责")
// is a name and a word.
bool word_in_given(std::u32string_view name) {
  if (name.size() < 4 || model().surname_length(name) != 1) return false;
  return is_word(name.substr(2, 2)) || is_word(name.substr(1, 2));
}

// The name that begins at `at`: two ideographs spaced apart ("李 洋"); a run of two to four
// ideographs standing alone; else the first two or three ideographs of a longer run, the two
// when an ordinary word begins behind them. Nothing below `least`.
std::optional<Name> read_name(const std::u32string& t, std::size_t at, NameVerdict least) {
  if (at >= t.size() || !ideograph(t[at])) return std::nullopt;
  const PersonNameModel& names = model();
  // A surname with its given name masked ("钱**").
  if (at + 1 < t.size() && is_mask(t[at + 1]) && (at == 0 || !ideograph(t[at - 1]))) {
    std::size_t end = at + 1;
    while (end < t.size() && end - at <= 3 && is_mask(t[end])) ++end;
    if (names.surname_count(std::u32string_view(t).substr(at, 1)) > 0 && (end >= t.size() || !is_mask(t[end])))
      return Name{at, end, t.substr(at, end - at), NameVerdict::likely};
  }
  // Two characters padded apart to the width of three ("张  三", "李　明").
  if (at == 0 || !ideograph(t[at - 1])) {
    std::size_t j = at + 1;
    while (j < t.size() && j <= at + 3 && blank(t[j]) && t[j] != U'\t') ++j;
    // Three characters padded apart ("胡  国  斌"): the name is all three.
    if (j > at + 1 && j + 1 < t.size() && ideograph(t[j]) && blank(t[j + 1])) {
      std::size_t k = j + 1;
      while (k < t.size() && k <= j + 4 && blank(t[k]) && t[k] != U'\t') ++k;
      if (k > j + 1 && k < t.size() && ideograph(t[k]) && (k + 1 >= t.size() || !ideograph(t[k + 1]))) {
        const std::u32string value{t[at], t[j], t[k]};
        const NameVerdict verdict = names.judge(value);
        if (verdict >= least && verdict >= NameVerdict::likely) return Name{at, k + 1, value, verdict};
      }
    }
    if (j > at + 1 && j < t.size() && ideograph(t[j]) && (j + 1 >= t.size() || !ideograph(t[j + 1]))) {
      const std::u32string value{t[at], t[j]};
      const NameVerdict verdict = names.judge(value);
      // Two characters spaced apart are as often a form's placeholder ("年 月"): a common name only.
      if (verdict >= least && verdict == NameVerdict::strong) return Name{at, j + 1, value, verdict};
    }
  }
  const std::size_t end = run_end(t, at);
  const std::size_t run = end - at;
  if (run >= 2 && run <= 4) {
    const std::u32string value = t.substr(at, run);
    const NameVerdict verdict = names.judge(value);
    if (verdict == NameVerdict::word) return std::nullopt;
    if (verdict >= least && !word_in_given(value)) return Name{at, end, value, verdict};
  }
  // A run that begins with an ordinary word ("项目团队", "支持中文") begins with no name.
  if (run >= 2 && names.judge(std::u32string_view(t).substr(at, 2)) == NameVerdict::word) return std::nullopt;
  std::optional<Name> two, three;
  for (std::size_t length : {std::size_t{3}, std::size_t{2}}) {
    if (length >= run) continue;
    const std::u32string value = t.substr(at, length);
    const NameVerdict verdict = names.judge(value);
    if (verdict >= least && verdict >= NameVerdict::likely) (length == 3 ? three : two) = Name{at, at + length, value, verdict};
  }
  if (two && three) {
    // "王强负责": a word begins behind the second character.
    const std::u32string_view rest = std::u32string_view(t).substr(at + 2, end - at - 2);
    const bool word_behind_two = (rest.size() >= 2 && is_word(rest.substr(0, 2))) || (rest.size() >= 3 && is_word(rest.substr(0, 3)));
    const bool word_behind_three = rest.size() >= 3 && is_word(rest.substr(1, 2));
    if (word_behind_two && !word_behind_three) return two;
    // A third character that few names hold ("李红已到") is the next word's, unless it is no
    // function word and the name ends at a mark or a function word behind it ("张绍晗已到").
    const bool ends_behind_three =
        at + 3 >= t.size() || !ideograph(t[at + 3]) || names.is_function_word(t[at + 3]);
    if (ends_behind_three && !names.is_function_word(t[at + 2])) return three;
    return names.given_count(t[at + 2]) >= COMMON_THIRD ? three : two;
  }
  return three ? three : two;
}

// The name that ends at `end` (a title or a number behind it): three characters, else two.
std::optional<Name> read_name_before(const std::u32string& t, std::size_t end, NameVerdict least) {
  for (std::size_t length : {std::size_t{3}, std::size_t{2}}) {
    if (end < length) continue;
    const std::size_t start = end - length;
    bool all = true;
    for (std::size_t i = start; i < end; ++i) all = all && ideograph(t[i]);
    if (!all) continue;
    const std::u32string value = t.substr(start, length);
    const NameVerdict verdict = model().judge(value);
    if (verdict >= least) return Name{start, end, value, verdict};
  }
  return std::nullopt;
}

// A transliterated name whose parts a middle dot joins ("阿卜杜·热合曼", "买买提·艾力"): two to
// four parts of ideographs, the first of two or more, none over eight. The model knows none of
// them: only a person field or label reads it.
std::optional<Name> read_dotted_name(const std::u32string& t, std::size_t at) {
  if (at >= t.size() || !ideograph(t[at]) || (at > 0 && ideograph(t[at - 1]))) return std::nullopt;
  std::size_t end = run_end(t, at);
  if (end - at < 2 || end - at > 8) return std::nullopt;
  int parts = 1;
  while (end + 1 < t.size() && name_dot(t[end]) && ideograph(t[end + 1])) {
    const std::size_t next = run_end(t, end + 1);
    if (next - end - 1 > 8 || ++parts > 4) return std::nullopt;
    end = next;
  }
  if (parts < 2 || (end < t.size() && name_dot(t[end]))) return std::nullopt;
  // The parts of a transliteration make no words ("海通·跨境财税" is a brand and its trade).
  for (std::size_t part = at; part < end; part = run_end(t, part) + 1)
    if (run_end(t, part) - part >= 2 && is_word(std::u32string_view(t).substr(part, 2))) return std::nullopt;
  const std::u32string value = t.substr(at, end - at);
  if (form_context::label_kind(text::from_u32(value)) != FieldKind::none) return std::nullopt;
  return Name{at, end, value, NameVerdict::unknown};
}

// A name glued to the next label of its line ("张三联系电话：", "李四职务："): the first two to
// four ideographs of the run when the rest up to the colon is a label that begins with a word. The
// best verdict wins, the longer name on a tie; nothing below a known surname.
std::optional<Name> read_name_before_label(const std::u32string& t, std::size_t at) {
  const std::size_t end = run_end(t, at);
  if (end >= t.size() || !colon(t[end]) || end - at < 4) return std::nullopt;
  std::optional<Name> best;
  for (std::size_t length = 2; length <= 4 && at + length + 2 <= end; ++length) {
    // Labels of up to six characters; four-character names only with a two-character surname.
    if (end - at - length > 6) continue;
    if (length == 4 && model().surname_length(std::u32string_view(t).substr(at, 4)) != 2) continue;
    const std::u32string label = t.substr(at + length, end - at - length);
    if (form_context::label_kind(text::from_u32(label)) == FieldKind::none && !form_context::is_sign_off_role(label))
      continue;
    if (!is_word(label) && !is_word(std::u32string_view(label).substr(0, 2))) continue;
    const std::u32string value = t.substr(at, length);
    const NameVerdict verdict = model().judge(value);
    if (verdict == NameVerdict::word || model().surname_length(value) == 0) continue;
    if (verdict == NameVerdict::unknown && length > 3) continue;
    if (!best || verdict >= best->verdict) best = Name{at, at + length, value, verdict};
  }
  return best;
}

// Where a bracketed role behind a name ends ("（组长）", "(技术负责人)"), or `at` when none stands there.
std::size_t past_role_bracket(const std::u32string& t, std::size_t at) {
  if (at >= t.size() || !open_bracket(t[at])) return at;
  const auto close = t.find_first_of(U"）)", at + 1);
  if (close == std::u32string::npos || close - at > 8) return at;
  const FieldKind kind = form_context::label_kind(text::from_u32(t.substr(at + 1, close - at - 1)));
  return kind == FieldKind::person || kind == FieldKind::other ? close + 1 : at;
}

class Collector {
 public:
  void add(const Name& name, std::string_view confidence) {
    add(name.start, name.end, name.value, confidence);
  }
  void add(std::size_t start, std::size_t end, const std::u32string& value, std::string_view confidence) {
    // A form's filler ("小计", "同上") names nobody, whatever shape it stands in, nor a district
    // named by a word ("高新区", "开发区") or a signing note ("盖章", "签字").
    if (is_filler(value) || is_district(value) || is_placeholder_name(value) || is_blank_date(value) ||
        is_derived_word(value) || form_context::is_signing_note(value))
      return;
    const std::string text = text::from_u32(value);
    const bool known = std::any_of(out_.begin(), out_.end(), [&](const Candidate& c) { return c.value() == text; });
    if (known || text.empty()) return;
    out_.push_back(Candidate({.kind = std::string(anonymity_candidates::KIND_PERSON),
                              .value = text,
                              .confidence = std::string(confidence),
                              .start = static_cast<long long>(start),
                              .end = static_cast<long long>(end)}));
  }
  std::vector<Candidate> take() { return std::move(out_); }

 private:
  std::vector<Candidate> out_;
};

std::string_view confidence_of(NameVerdict verdict) {
  return verdict >= NameVerdict::likely ? anonymity_candidates::CONFIDENCE_HIGH : anonymity_candidates::CONFIDENCE_MEDIUM;
}

// Further names of a list behind the name that ends at `at`; none followed by a colon (a label).
void read_list(const std::u32string& t, std::size_t at, NameVerdict least, std::string_view confidence,
               Collector& out) {
  while (at < t.size()) {
    at = past_role_bracket(t, at);
    std::size_t next = at;
    while (next < t.size() && list_separator(t[next])) ++next;
    if (next == at) return;
    auto name = read_name(t, next, least);
    if (!name || form_context::label_kind(text::from_u32(name->value)) != FieldKind::none) return;
    std::size_t behind = name->end;
    while (behind < t.size() && ascii_digit(t[behind])) ++behind;
    if (behind < t.size() && colon(t[behind])) return;
    if (behind < t.size() && ideograph(t[behind])) return;
    out.add(*name, confidence);
    at = behind;
  }
}

// Whether a name beginning at `start` would cut a word that ends with its first character.
bool cuts_a_word(const std::u32string& t, std::size_t start) {
  return start > 0 && ideograph(t[start - 1]) && is_word(std::u32string_view(t).substr(start - 1, 2));
}

// Titles written behind a name.
const std::u32string TITLES[] = {U"老师", U"教授", U"博士", U"先生", U"女士", U"经理", U"同学", U"同志", U"工", U"总"};

bool title_at(const std::u32string& t, std::size_t at) {
  return std::any_of(std::begin(TITLES), std::end(TITLES),
                     [&](const std::u32string& title) { return title.size() > 1 && t.compare(at, title.size(), title) == 0; });
}

// The person label that ends at `end` (exclusive): its characters, spaced apart or not.
std::u32string label_before(const std::u32string& t, std::size_t end) {
  if (end == 0 || !ideograph(t[end - 1])) return {};
  std::u32string label(1, t[end - 1]);
  std::size_t k = end - 1;
  if (k > 0 && blank(t[k - 1])) {
    // Spaced apart: single characters with blanks between them ("学 生 姓 名").
    while (label.size() < 10) {
      std::size_t gap = k;
      while (gap > 0 && blank(t[gap - 1]) && k - gap < 8) --gap;
      if (gap == k || gap == 0 || !ideograph(t[gap - 1])) break;
      k = gap - 1;
      label.insert(label.begin(), t[k]);
      if (k > 0 && ideograph(t[k - 1])) {
        // A word before the spaced characters ("学生 姓 名") belongs to the label.
        while (k > 0 && ideograph(t[k - 1]) && label.size() < 10) label.insert(label.begin(), t[--k]);
        break;
      }
    }
    return label;
  }
  while (k > 0 && ideograph(t[k - 1]) && label.size() < 10) label.insert(label.begin(), t[--k]);
  return label;
}

// The last characters of the sign-off roles: a cheap test before the role is read.
constexpr std::u32string_view SIGN_OFF_LAST = U"制写核批定阅查准稿表图录计理审收入签对发";

// Whether the run of ideographs that ends at `end` is a sign-off role standing as a word of its own
// ("编制", not "进行审核").
bool sign_off_role_before(const std::u32string& t, std::size_t end) {
  // Its two characters spaced apart ("审  核").
  if (end >= 3 && ideograph(t[end - 1]) && blank(t[end - 2])) {
    std::size_t first = end - 2;
    while (first > 0 && blank(t[first])) --first;
    if (end - 2 - first <= 3 && ideograph(t[first]) && (first == 0 || !ideograph(t[first - 1])))
      return form_context::is_sign_off_role(std::u32string{t[first], t[end - 1]});
  }
  std::size_t start = end;
  while (start > 0 && ideograph(t[start - 1]) && end - start < 8) --start;
  if (start == end || (start > 0 && ideograph(t[start - 1]))) return false;
  if (form_context::is_sign_off_role(std::u32string_view(t).substr(start, end - start))) return true;
  // Glued to the name of the role before it, the tab between them left out ("编制：张伟审核：").
  if (end - start < 4 || !form_context::is_sign_off_role(std::u32string_view(t).substr(end - 2, 2))) return false;
  std::size_t before = start;
  while (before > 0 && blank(t[before - 1])) --before;
  if (before == 0 || !colon(t[before - 1])) return false;
  const auto name = read_name_before_label(t, start);
  return name && name->end == end - 2;
}

// Where a bracketed signing note before `end` opens ("项目负责人（签字）"), or `end` when none stands there.
std::size_t before_signing_note(const std::u32string& t, std::size_t end) {
  // Glued on ("投标人代表签字"): a note of two or four characters behind the label (every note ends
  // with 字, 名, 章 or 签).
  if (end >= 4 && std::u32string_view(U"字名章签").find(t[end - 1]) != std::u32string_view::npos)
    for (std::size_t length : {std::size_t{4}, std::size_t{2}})
      if (end >= length + 2 && ideograph(t[end - length - 1]) &&
          form_context::is_signing_note(std::u32string_view(t).substr(end - length, length)))
        return end - length;
  if (end < 3 || (t[end - 1] != U'）' && t[end - 1] != U')')) return end;
  const auto open = t.find_last_of(U"（(", end - 1);
  if (open == std::u32string::npos || end - open > 8 || open == 0) return end;
  return form_context::is_signing_note(std::u32string_view(t).substr(open + 1, end - open - 2)) ? open : end;
}

// The sign-off roles of the text that stand as words of their own with a colon, a signing note or
// a blank behind them: a line of two or more is a sign-off line ("编制 张三  审核 李四").
std::size_t sign_off_roles(const std::u32string& t) {
  std::size_t roles = 0;
  for (std::size_t end = 2; end <= t.size(); ++end) {
    if (!ideograph(t[end - 1]) || (end < t.size() && ideograph(t[end]))) continue;
    if (end < t.size() && !blank(t[end]) && !colon(t[end]) && !open_bracket(t[end])) continue;
    if (SIGN_OFF_LAST.find(t[end - 1]) != std::u32string_view::npos && sign_off_role_before(t, end)) ++roles;
  }
  return roles;
}

// A person label joined to another label that ends at `end` ("联系人及电话", "负责人和职务",
// "姓名/电话"): its value opens with the person's name.
bool person_label_and_another(const std::u32string& t, std::size_t end) {
  // Only before a colon: the test runs at every place of the text.
  if (end < 4 || end >= t.size() || !colon(t[end]) || !ideograph(t[end - 1])) return false;
  std::size_t start = end;
  while (start > 0 && end - start < 12 && (ideograph(t[start - 1]) || t[start - 1] == U'/' || t[start - 1] == U'、'))
    --start;
  const std::u32string_view run = std::u32string_view(t).substr(start, end - start);
  for (std::size_t join = 2; join + 2 <= run.size(); ++join) {
    if (std::u32string_view(U"及和与/、").find(run[join]) == std::u32string_view::npos) continue;
    const std::u32string_view first = run.substr(0, join);
    const std::u32string_view second = run.substr(join + 1);
    if (form_context::trailing_person_label(first) == FieldKind::person &&
        form_context::label_kind(text::from_u32(second)) != FieldKind::none &&
        form_context::label_kind(text::from_u32(second)) != FieldKind::person)
      return true;
  }
  return false;
}

// Names behind a person label: "姓名：李明", "学 生 姓 名  李明", "作者\t李明", "项目负责人（签字）：李明",
// a sign-off role with a colon or on a line of roles ("编制：李明  审核：王强"), and a role glued on
// ("安全员李明").
void labelled_names(const std::u32string& t, Collector& out) {
  // The last characters of the person labels' endings: a cheap test before the label is read.
  static constexpr std::u32string_view LAST = U"名人单员者师任理表级生长";
  const bool sign_off_line = sign_off_roles(t) >= 2;
  for (std::size_t end = 2; end < t.size(); ++end) {
    const std::size_t label_end = before_signing_note(t, end);
    const bool noted = label_end != end;
    const bool compound = person_label_and_another(t, label_end);
    const bool role_end = compound || LAST.find(t[label_end - 1]) != std::u32string_view::npos;
    const bool sign_off =
        !compound && SIGN_OFF_LAST.find(t[label_end - 1]) != std::u32string_view::npos && sign_off_role_before(t, label_end);
    if (!role_end && !sign_off) continue;
    std::size_t at = end;
    bool colon_behind = false;
    std::size_t blanks = 0;
    bool tab = false;
    while (at < t.size() && blank(t[at])) {
      tab = tab || t[at] == U'\t' || t[at] == U'\u3000';
      ++blanks;
      ++at;
    }
    if (at < t.size() && colon(t[at])) {
      colon_behind = true;
      ++at;
      while (at < t.size() && blank(t[at])) ++at;
      // A signing note or a form's blank line behind the colon ("：（签字）张伟", "：____张伟____").
      for (bool skipped = true; skipped;) {
        skipped = false;
        if (at < t.size() && open_bracket(t[at])) {
          const auto close = t.find_first_of(U"）)", at + 1);
          if (close != std::u32string::npos && close - at <= 8 &&
              form_context::is_signing_note(std::u32string_view(t).substr(at + 1, close - at - 1))) {
            at = close + 1;
            skipped = true;
          }
        }
        while (at < t.size() && (t[at] == U'_' || t[at] == U'＿' || blank(t[at]))) {
          ++at;
          skipped = true;
        }
      }
    }
    // The scan makes every run of white space one blank and leaves tabs out: a blank separates
    // as a colon does, a tab's label is glued on.
    const bool separated = colon_behind || blanks > 0;
    // A role is a label only with a colon behind it or among other roles; a signing note only
    // before a colon or a blank.
    if (sign_off && !colon_behind && !(sign_off_line && blanks > 0)) continue;
    if (noted && !separated) continue;
    // A comma behind a role ("创始人，王明，"): read as glued on.
    if (!separated && at < t.size() && (t[at] == U'，' || t[at] == U',')) ++at;
    if (at >= t.size() || !ideograph(t[at])) continue;
    if (!sign_off && !compound) {
      const std::u32string label = label_before(t, label_end);
      if (form_context::trailing_person_label(label) != FieldKind::person) continue;
    }
    if (separated) {
      if (auto dotted = read_dotted_name(t, at)) {
        out.add(*dotted, anonymity_candidates::CONFIDENCE_MEDIUM);
        continue;
      }
      std::optional<Name> name = read_name_before_label(t, at);
      const bool before_label = name.has_value();
      if (!name) name = read_name(t, at, NameVerdict::unknown);
      if (!name) continue;
      // A label behind a label is no name ("负责人：联系电话：", "编制：审核：").
      if (!before_label) {
        std::size_t behind = past_role_bracket(t, name->end);
        while (behind < t.size() && blank(t[behind])) ++behind;
        if (behind < t.size() && colon(t[behind])) continue;
      }
      // A name the model does not know stands alone behind its label, with a known surname.
      if (name->verdict < NameVerdict::likely) {
        const bool alone =
            before_label ? colon_behind
                         : (colon_behind || tab || blanks >= 2) && (name->end >= t.size() || !ideograph(t[name->end]));
        if (!alone || name->value.size() > 3 || model().surname_length(name->value) == 0) continue;
      }
      out.add(*name, confidence_of(name->verdict));
      if (!before_label) read_list(t, name->end, NameVerdict::likely, confidence_of(name->verdict), out);
    } else {
      // Glued on: a name with a common surname, and no word across the label's end ("师范学院").
      auto name = read_name(t, at, NameVerdict::likely);
      if (!name || (model().surname_length(name->value) == 1 && !model().is_common_surname(name->value[0]))) continue;
      // The name ends where its word ends: at a mark, the text's end, a title ("老师") or a
      // function word ("已到现场").
      const bool at_mark = name->end >= t.size() || !ideograph(t[name->end]) || title_at(t, name->end);
      if (!at_mark && !model().is_function_word(t[name->end])) continue;
      // Two characters before a function word ("律师费等") only as a common name.
      if (!at_mark && name->value.size() == 2 && name->verdict != NameVerdict::strong) continue;
      if (cuts_a_word(t, name->start)) continue;
      // A word that is also a name reads as the word behind a label it is glued to ("投标人须知",
      // "人员齐全", "须知中"), and a given part is no function word ("投标人须在").
      if (model().is_word_also_name(std::u32string_view(name->value).substr(0, 2))) continue;
      if (std::any_of(name->value.begin() + static_cast<std::ptrdiff_t>(model().surname_length(name->value)),
                      name->value.end(), [](char32_t c) { return model().is_function_word(c); }))
        continue;
      // No word across the label's end ("律师费等"), no given part that is a frequent verb or
      // adverb ("人员须提前3天").
      if (name->start >= 2 && is_word(std::u32string_view(t).substr(name->start - 2, 3))) continue;
      const std::size_t surname = model().surname_length(name->value);
      if (name->value.size() - surname == 2 && model().is_frequent_non_noun(std::u32string_view(name->value).substr(surname)))
        continue;
      out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
      read_list(t, name->end, NameVerdict::strong, anonymity_candidates::CONFIDENCE_MEDIUM, out);
    }
  }
}

// A name before a bracketed person role: "李四（技术负责人）".
void bracketed_roles(const std::u32string& t, Collector& out) {
  for (std::size_t open = 2; open < t.size(); ++open) {
    if (t[open] != U'（' && t[open] != U'(') continue;
    const auto close = t.find_first_of(U"）)", open + 1);
    if (close == std::u32string::npos || close - open > 8) continue;
    const std::string role = text::from_u32(t.substr(open + 1, close - open - 1));
    if (form_context::label_kind(role) != FieldKind::person) continue;
    // A masked name ("钱**"), else up to four ideographs before the bracket, the longest the model
    // accepts.
    std::size_t masks = open;
    while (masks > 0 && is_mask(t[masks - 1]) && open - masks < 3) --masks;
    if (masks < open && masks > 0) {
      if (auto name = read_name(t, masks - 1, NameVerdict::likely); name && name->end == open)
        out.add(*name, anonymity_candidates::CONFIDENCE_HIGH);
      continue;
    }
    std::size_t start = open;
    while (start > 0 && ideograph(t[start - 1]) && open - start < 4) --start;
    for (std::size_t from = start; from + 2 <= open; ++from) {
      const std::u32string value = t.substr(from, open - from);
      const NameVerdict verdict = model().judge(value);
      if (verdict == NameVerdict::word) break;
      if (verdict >= NameVerdict::likely) {
        out.add(from, open, value, anonymity_candidates::CONFIDENCE_HIGH);
        break;
      }
    }
  }
}

// A name before a title: "王明老师", "李华教授".
void titled_names(const std::u32string& t, Collector& out) {
  for (const auto& title : TITLES) {
    for (auto at = t.find(title); at != std::u32string::npos; at = t.find(title, at + 1)) {
      const std::size_t behind = at + title.size();
      // 工 and 总 are titles only at the end of a word ("王明工，", not "施工" or "总结").
      if (title.size() == 1 && behind < t.size() && ideograph(t[behind])) continue;
      auto name = read_name_before(t, at, NameVerdict::strong);
      if (!name) continue;
      // The title is no part of a word that ends the name ("项目经理"), the name none of a word
      // before it ("感谢张老师").
      if (is_word(t.substr(name->end - 1, 1 + title.size())) || cuts_a_word(t, name->start)) continue;
      out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
    }
  }
}

// A name glued to a number: "李明2021123456".
void names_before_numbers(const std::u32string& t, Collector& out) {
  for (std::size_t at = 1; at < t.size(); ++at) {
    if (!ideograph(t[at - 1]) || !(ascii_digit(t[at]) || ascii_letter(t[at]))) continue;
    std::size_t digits = at;
    while (digits < t.size() && digits - at < 2 && ascii_letter(t[digits])) ++digits;
    std::size_t end = digits;
    while (end < t.size() && ascii_digit(t[end])) ++end;
    if (end - digits < 6) continue;
    auto name = read_name_before(t, at, NameVerdict::strong);
    if (name) out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
  }
}

// A list of at least three names separated by "、" or commas: two in three common names, the others
// names the model knows, but for one item that is none.
void name_lists(const std::u32string& t, Collector& out) {
  std::vector<std::pair<std::size_t, std::size_t>> tokens;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != U'、' && t[i] != U'，' && t[i] != U',') continue;
    tokens.emplace_back(from, i);
    from = i + 1;
  }
  if (tokens.size() < 3) return;
  std::vector<Name> names;
  std::size_t strong = 0;
  for (const auto& token : tokens) {
    auto [start, end] = token;
    // A label before the first name, a number behind a name and blanks around it stay outside.
    if (const auto colon = t.find_last_of(U"：:", end); colon != std::u32string::npos && colon >= start && colon < end)
      start = colon + 1;
    while (start < end && blank(t[start])) ++start;
    while (end > start && (blank(t[end - 1]) || ascii_digit(t[end - 1]) || t[end - 1] == U'。' || t[end - 1] == U'；' ||
                           t[end - 1] == U';' || t[end - 1] == U'.'))
      --end;
    // A bracketed role behind a name ("李明（组长）").
    if (end > start + 2 && (t[end - 1] == U'）' || t[end - 1] == U')'))
      if (const auto open = t.find_last_of(U"（(", end - 1);
          open != std::u32string::npos && open > start && past_role_bracket(t, open) == end)
        end = open;
    // A list inside a sentence ("团队由张伟、李娜、王强组成"): a common name ends the first item and
    // opens the last.
    // Not in a reference list's entry ("[4] 张晔，孙光光. 题名", "《题名》张雪、何朝杰"): the sentence
    // goes on in ideographs before the first name and behind the last.
    if (end - start > 3 && (&token == &tokens.front() || &token == &tokens.back())) {
      const bool first = &token == &tokens.front();
      const auto name = first ? read_name_before(t, end, NameVerdict::strong) : read_name(t, start, NameVerdict::strong);
      const bool in_sentence = first ? name && name->start > start && ideograph(t[name->start - 1]) &&
                                           !cuts_a_word(t, name->start)
                                     : name && name->end < end && ideograph(t[name->end]) &&
                                           !is_word(std::u32string_view(t).substr(name->end - 1, 2));
      if (in_sentence) {
        start = name->start;
        end = name->end;
      }
    }
    const std::u32string value = t.substr(start, end - start);
    const NameVerdict verdict = model().judge(value);
    if (value.size() >= 2 && value.size() <= 3 && verdict >= NameVerdict::likely) {
      names.push_back({start, end, value, verdict});
      if (verdict == NameVerdict::strong) ++strong;
    } else {
      // A rare name among common ones ("黄思睿"): a known surname and no word.
      if (value.size() >= 2 && value.size() <= 3 && verdict == NameVerdict::unknown &&
          std::all_of(value.begin(), value.end(), ideograph) && model().surname_length(value) > 0)
        names.push_back({start, end, value, verdict});
    }
  }
  // Most of them common names, at most one item that is none.
  if (names.size() < 3 || names.size() + 1 < tokens.size() || strong * 3 < tokens.size() * 2) return;
  for (const auto& name : names) out.add(name, anonymity_candidates::CONFIDENCE_MEDIUM);
}

// Whether the text is a role or title a person holds ("项目经理", "高级工程师", "教授").
bool is_role(std::u32string_view text) {
  static constexpr std::u32string_view TITLES_HELD[] = {U"教授", U"副教授", U"博士", U"硕士",   U"高工", U"院士",
                                                        U"主任", U"副主任", U"经理", U"副经理", U"总监"};
  if (std::find(std::begin(TITLES_HELD), std::end(TITLES_HELD), text) != std::end(TITLES_HELD)) return true;
  return form_context::label_kind(text::from_u32(text)) == FieldKind::person &&
         form_context::trailing_person_label(text) == FieldKind::person;
}

// A list item of a name and the role behind it: "1. 张伟  项目经理", "（2）李 明，技术负责人", "赵志强 高级工程师
// 负责…". The name opens the item (behind its number or bullet) and stands as a word of its own;
// a blank, a comma or a dash parts it from a role, which may be followed by anything.
void name_and_role_items(const std::u32string& t, Collector& out) {
  std::size_t at = 0;
  while (at < t.size() && text::is_space(t[at])) ++at;
  // The item's number or bullet.
  const std::size_t digits = at;
  while (at < t.size() && ascii_digit(t[at])) ++at;
  if (at > digits) {
    if (at >= t.size() || std::u32string_view(U".、．)） \t\u3000").find(t[at]) == std::u32string_view::npos) return;
    ++at;
  } else if (at < t.size() && open_bracket(t[at])) {
    std::size_t close = at + 1;
    while (close < t.size() && (ascii_digit(t[close]) || std::u32string_view(U"一二三四五六七八九十").find(t[close]) !=
                                                             std::u32string_view::npos))
      ++close;
    if (close == at + 1 || close >= t.size() || (t[close] != U'）' && t[close] != U')')) return;
    at = close + 1;
  } else if (at < t.size() && ((t[at] >= U'①' && t[at] <= U'⑳') ||
                               std::u32string_view(U"•●■◆▪-").find(t[at]) != std::u32string_view::npos)) {
    ++at;
  }
  const bool marked = at > digits;
  while (at < t.size() && blank(t[at])) ++at;
  auto name = read_dotted_name(t, at);
  const bool dotted = name.has_value();
  if (!name) name = read_name(t, at, NameVerdict::unknown);
  // A role glued on behind the item's number, the tab before it left out ("1.张伟项目经理"): a
  // common name and a short role that begins with a word and holds no function word.
  if (!dotted && marked && at < t.size() && ideograph(t[at])) {
    const std::size_t end = run_end(t, at);
    for (std::size_t length = 2; length <= 4 && at + length + 2 <= end && end - at - length <= 5; ++length) {
      const std::u32string value = t.substr(at, length);
      if (model().judge(value) != NameVerdict::strong || (length == 4 && model().surname_length(value) != 2)) continue;
      const std::u32string_view role = std::u32string_view(t).substr(at + length, end - at - length);
      if (!is_role(role) || (!is_word(role) && !is_word(role.substr(0, 2))) ||
          std::any_of(role.begin(), role.end(), [](char32_t c) { return model().is_function_word(c); }))
        continue;
      out.add(Name{at, at + length, value, model().judge(value)}, anonymity_candidates::CONFIDENCE_MEDIUM);
      return;
    }
  }
  // The name is a word of its own, no label, and one the model knows or with a known surname.
  if (!name || (name->end < t.size() && ideograph(t[name->end]))) return;
  if (form_context::label_kind(text::from_u32(name->value)) != FieldKind::none) return;
  if (!dotted && name->verdict < NameVerdict::likely &&
      (name->value.size() > 3 || model().surname_length(name->value) == 0))
    return;
  // The separator and the role.
  std::size_t role = name->end;
  while (role < t.size() && (blank(t[role]) || t[role] == U'，' || t[role] == U',' || t[role] == U'—' ||
                             t[role] == U'-' || t[role] == U'－'))
    ++role;
  if (role == name->end) return;
  const std::size_t role_end = run_end(t, role);
  if (role_end == role || (role_end < t.size() && !list_separator(t[role_end]) && !text::is_space(t[role_end]) &&
                           t[role_end] != U'/' && t[role_end] != U'。' && !open_bracket(t[role_end])))
    return;
  if (!is_role(std::u32string_view(t).substr(role, role_end - role))) return;
  out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
}

// A three-character name read up to a function word that belongs to the text around it ("由张伟",
// "李娜为"): the two characters on the other side, when the model knows them as a name.
std::optional<Name> without_function_word_edge(std::optional<Name> name, bool at_front) {
  if (!name || name->value.size() != 3 || !model().is_function_word(at_front ? name->value.front() : name->value.back()))
    return name;
  const std::u32string two = at_front ? name->value.substr(1) : name->value.substr(0, 2);
  const NameVerdict verdict = model().judge(two);
  if (verdict < NameVerdict::likely) return std::nullopt;
  return at_front ? Name{name->start + 1, name->end, two, verdict} : Name{name->start, name->start + 2, two, verdict};
}

// Whether a role opens the text at `at` ("项目经理，", "技术负责人负责…"): a run of two to eight
// ideographs whose beginning is a role a person holds.
bool role_at(const std::u32string& t, std::size_t at) {
  // No count or pointer before the role ("一个客服人员", "本项目").
  if (at >= t.size() || std::u32string_view(U"一二三四五六七八九十两几每各本该此这那其").find(t[at]) != std::u32string_view::npos)
    return false;
  const std::size_t end = run_end(t, at);
  for (std::size_t length = std::min<std::size_t>(8, end - at); length >= 2; --length) {
    const std::u32string_view role = std::u32string_view(t).substr(at, length);
    if (is_role(role) && (is_word(role) || is_word(role.substr(0, 2)) || (length >= 3 && is_word(role.substr(0, 3)))))
      return true;
  }
  return false;
}

// A name in a sentence that gives a person a role: "由张伟担任项目经理", "张伟任技术负责人", "拟派李娜为
// 项目经理", "项目负责人为王强，": a name the model knows before the verb, a common one behind "为";
// either a word of its own.
void role_sentences(const std::u32string& t, Collector& out) {
  static const std::u32string VERBS[] = {U"担任", U"出任", U"兼任", U"作为", U"任", U"为"};
  for (std::size_t at = 2; at < t.size(); ++at) {
    for (const auto& verb : VERBS) {
      if (t.compare(at, verb.size(), verb) != 0) continue;
      const std::size_t behind = at + verb.size();
      // The verb is no part of a word behind it ("任务", "为了").
      if (behind < t.size() && ideograph(t[behind]) && is_word(std::u32string_view(t).substr(at, verb.size() + 1))) break;
      // A name neither opens nor ends with a function word ("由张伟", "成功地").
      auto plain = [&](const std::optional<Name>& name) {
        return name && !model().is_function_word(name->value.front()) && !model().is_function_word(name->value.back());
      };
      // The name before the verb and the role behind it.
      if (behind < t.size() && ideograph(t[behind]) && role_at(t, behind)) {
        // "为" is too frequent a word for a name the model only knows of.
        auto name = read_name_before(t, at, verb == U"为" ? NameVerdict::strong : NameVerdict::likely);
        name = without_function_word_edge(name, true);
        if (plain(name) && !cuts_a_word(t, name->start) &&
            !is_word(std::u32string_view(t).substr(name->end - 1, 1 + verb.size())))
          out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
      }
      // The role before "为" and the name behind it, up to a mark.
      if (verb == U"为" && behind < t.size()) {
        const std::u32string label = label_before(t, at);
        if (label.empty() || form_context::trailing_person_label(label) != FieldKind::person) continue;
        auto name = read_name(t, behind, NameVerdict::strong);
        if (plain(name) && (name->end >= t.size() || !ideograph(t[name->end]) || model().is_function_word(t[name->end])))
          out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
      }
      break;
    }
  }
}

// The name behind a verb that hands a person a power, a task or a post, before "为", "担任" or a
// bracket ("兹授权李娜为我方代理人", "授权王强（职务：销售经理）为全权代表", "委派赵志强担任…"); and the
// name the writer gives of themself behind "本人" ("本人张伟（身份证号：…）系…"); and the person a
// task falls to ("由张伟负责现场管理").
void authorised_names(const std::u32string& t, Collector& out) {
  static const std::u32string VERBS[] = {U"授权", U"委托", U"委派", U"指派", U"任命", U"聘任", U"推荐", U"本人", U"由"};
  for (const auto& verb : VERBS) {
    for (auto at = t.find(verb); at != std::u32string::npos; at = t.find(verb, at + 1)) {
      const std::size_t behind = at + verb.size();
      auto name = read_name(t, behind, NameVerdict::likely);
      // A third character that is a function word is the next word's ("李娜为…").
      name = without_function_word_edge(name, false);
      if (!name || name->end >= t.size() || model().is_function_word(name->value.back())) continue;
      const char32_t next = t[name->end];
      // Behind "由" only the task the person takes ("由张伟负责…", "由李娜主持").
      const bool before_task = verb == U"由" && (t.compare(name->end, 2, U"负责") == 0 || t.compare(name->end, 2, U"主持") == 0 ||
                                                 t.compare(name->end, 2, U"牵头") == 0);
      if (verb == U"由" && !before_task) continue;
      const bool before_role = before_task || next == U'为' || t.compare(name->end, 2, U"担任") == 0 ||
                               t.compare(name->end, 2, U"作为") == 0;
      const bool before_bracket = open_bracket(next) || (verb == U"本人" && (next == U'系' || next == U'，' || next == U','));
      if (!before_role && !before_bracket) continue;
      if (is_word(std::u32string_view(t).substr(name->end - 1, 2))) continue;
      out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
    }
  }
}

// A short biography's opening: a name, a comma and the person's sex ("张伟，男，1985年生"), at the
// start of the text or of a numbered item.
void biography_lines(const std::u32string& t, Collector& out) {
  std::size_t at = 0;
  while (at < t.size() && (text::is_space(t[at]) || ascii_digit(t[at]) || t[at] == U'.' || t[at] == U'、')) ++at;
  const std::size_t end = run_end(t, at);
  if (end - at < 2 || end - at > 4 || end + 2 >= t.size()) return;
  if (t[end] != U'，' && t[end] != U',' && !blank(t[end])) return;
  std::size_t sex = end + 1;
  while (sex < t.size() && blank(t[sex])) ++sex;
  if (sex >= t.size() || (t[sex] != U'男' && t[sex] != U'女')) return;
  if (sex + 1 < t.size() && ideograph(t[sex + 1]) && t[sex + 1] != U'性') return;  // 男女平等, 女士
  const std::u32string value = t.substr(at, end - at);
  const NameVerdict verdict = model().judge(value);
  if (verdict < NameVerdict::likely && (verdict == NameVerdict::word || value.size() > 3 || model().surname_length(value) == 0))
    return;
  out.add(Name{at, end, value, verdict}, anonymity_candidates::CONFIDENCE_MEDIUM);
}

// A name the writer gives of themself: "我叫李明", "我的名字是王小明", "我是赵志强，", "我是来自客服中心的
// 刘晓敏。". Behind "我是" only a common name that closes the sentence, alone or behind the clause's
// last "的".
void self_introduced_names(const std::u32string& t, Collector& out) {
  auto sentence_end = [&](std::size_t at) {
    return at >= t.size() || std::u32string_view(U"。，,！!；;？?").find(t[at]) != std::u32string_view::npos;
  };
  for (auto at = t.find(U'我'); at != std::u32string::npos; at = t.find(U'我', at + 1)) {
    if (at > 0 && ideograph(t[at - 1]) && is_word(std::u32string_view(t).substr(at - 1, 2))) continue;  // 自我
    std::size_t p = at + 1;
    bool called = false;
    if (t.compare(p, 1, U"叫") == 0) {
      called = true;
      p += 1;
    } else if (t.compare(p, 4, U"的名字叫") == 0 || t.compare(p, 4, U"的名字是") == 0) {
      called = true;
      p += 4;
    } else if (t.compare(p, 1, U"是") == 0) {
      p += 1;
    } else {
      continue;
    }
    while (p < t.size() && blank(t[p])) ++p;
    if (called) {
      auto name = read_name(t, p, NameVerdict::likely);
      if (name && (sentence_end(name->end) || blank(t[name->end]) || model().is_function_word(t[name->end])))
        out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
      continue;
    }
    std::size_t end = p;
    while (end < t.size() && end - p <= 40 && !sentence_end(end)) ++end;
    if (!sentence_end(end) || end == p || !ideograph(t[end - 1])) continue;
    std::size_t start = p;
    for (std::size_t k = end - 1; k > p && end - k <= 5; --k)
      if (t[k - 1] == U'的') {
        start = k;
        break;
      }
    if (end - start < 2 || end - start > 4) continue;
    for (std::size_t k = start; k < end; ++k)
      if (!ideograph(t[k])) start = end;
    if (start == end) continue;
    const std::u32string value = t.substr(start, end - start);
    if (model().judge(value) == NameVerdict::strong)
      out.add(Name{start, end, value, NameVerdict::strong}, anonymity_candidates::CONFIDENCE_MEDIUM);
  }
}

// The paragraph is a name alone, or a unit and a name ("某某学院  李明").
void lone_names(const std::u32string& t, Collector& out) {
  std::size_t end = t.size();
  while (end > 0 && text::is_space(t[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && text::is_space(t[start])) ++start;
  if (start >= end) return;
  // The last name of the paragraph and what stands before it.
  std::size_t name_start = end;
  while (name_start > start && ideograph(t[name_start - 1])) --name_start;
  std::optional<Name> name;
  if (end - name_start >= 2 && end - name_start <= 3) {
    const std::u32string value = t.substr(name_start, end - name_start);
    if (model().judge(value) == NameVerdict::strong) name = Name{name_start, end, value, NameVerdict::strong};
  } else if (end - name_start == 1 && name_start >= start + 2 && blank(t[name_start - 1]) && ideograph(t[name_start - 2]) &&
             (name_start - 2 == start || text::is_space(t[name_start - 3]))) {
    const std::u32string value{t[name_start - 2], t[name_start]};
    if (model().judge(value) == NameVerdict::strong) name = Name{name_start - 2, end, value, NameVerdict::strong};
  }
  if (!name) return;
  if (name->start == start) {
    out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
    return;
  }
  static const std::u32string UNIT_ENDINGS[] = {U"学院", U"大学", U"学校", U"公司", U"中心", U"研究院", U"研究所",
                                                U"系", U"部", U"班", U"局", U"院", U"所", U"厂", U"队"};
  std::size_t before = name->start;
  if (before == start || !blank(t[before - 1])) return;
  while (before > start && blank(t[before - 1])) --before;
  const std::u32string_view head = std::u32string_view(t).substr(start, before - start);
  if (std::any_of(std::begin(UNIT_ENDINGS), std::end(UNIT_ENDINGS),
                  [&](const std::u32string& ending) { return head.size() > ending.size() && head.ends_with(ending); }))
    out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
}

}  // namespace

std::vector<Candidate> extract_person_candidates(std::string_view text) {
  const std::u32string t = text::to_u32(text);
  Collector out;
  labelled_names(t, out);
  bracketed_roles(t, out);
  titled_names(t, out);
  names_before_numbers(t, out);
  name_lists(t, out);
  name_and_role_items(t, out);
  role_sentences(t, out);
  authorised_names(t, out);
  biography_lines(t, out);
  self_introduced_names(t, out);
  lone_names(t, out);
  return out.take();
}

std::vector<Candidate> person_values(std::string_view value) {
  const std::u32string t = text::to_u32(value);
  Collector out;
  // A name in Latin letters alone ("Jiang Yi-fan"): two to four capitalised words.
  static const regex::Regex latin_name(R"(^\s*([A-Z][a-z]+(?:[ \-][A-Z]?[a-z]+){1,3})\s*$)");
  if (auto latin = latin_name.search(value)) {
    const std::u32string name = text::to_u32(latin->group(1));
    out.add(static_cast<std::size_t>(latin->start(1)), static_cast<std::size_t>(latin->end(1)), name,
            anonymity_candidates::CONFIDENCE_MEDIUM);
    return out.take();
  }
  // Names of the list the model does not know and whose surname it does not know either: names
  // only among at least two others.
  std::vector<Name> rare;
  std::size_t named = 0;
  std::size_t at = 0;
  while (at < t.size()) {
    while (at < t.size() && (list_separator(t[at]) || text::is_space(t[at]))) ++at;
    if (at >= t.size()) break;
    // Brackets after a name ("李明（组长）") are passed over.
    if (t[at] == U'（' || t[at] == U'(') {
      const auto close = t.find_first_of(U"）)", at);
      if (close == std::u32string::npos) break;
      at = close + 1;
      continue;
    }
    if (auto dotted = read_dotted_name(t, at)) {
      out.add(*dotted, anonymity_candidates::CONFIDENCE_MEDIUM);
      ++named;
      at = dotted->end;
      continue;
    }
    auto name = read_name(t, at, NameVerdict::unknown);
    // A label is no name ("承诺人（签字）").
    if (name && form_context::label_kind(text::from_u32(name->value)) != FieldKind::none) name.reset();
    std::size_t behind = name ? name->end : at;
    while (behind < t.size() && (ascii_digit(t[behind]) || ascii_letter(t[behind]))) ++behind;
    // Only a whole token is a name: a cell that is a sentence names nobody by its first words.
    const bool ends_token = behind >= t.size() || !ideograph(t[behind]);
    const bool plain = name && ends_token && name->value.size() <= 3 && name->end - name->start == name->value.size();
    if (name && ends_token && name->verdict >= NameVerdict::likely) {
      out.add(*name, anonymity_candidates::CONFIDENCE_HIGH);
      ++named;
    } else if (plain && name->verdict == NameVerdict::unknown && model().surname_length(name->value) > 0) {
      out.add(*name, anonymity_candidates::CONFIDENCE_MEDIUM);
      ++named;
    } else if (plain && name->verdict == NameVerdict::unknown && name->value.size() >= 2) {
      rare.push_back(*name);
    }
    // On to the next token.
    at = std::max(behind, at + 1);
    while (at < t.size() && !list_separator(t[at]) && !text::is_space(t[at]) && t[at] != U'（' && t[at] != U'(') ++at;
  }
  if (named >= 2)
    for (const auto& name : rare) out.add(name, anonymity_candidates::CONFIDENCE_MEDIUM);
  return out.take();
}

bool ends_with_person_label(std::string_view text) {
  // The English labels of a thesis's abstract page ("Author :", "Tutor:").
  static const regex::Regex english(R"((?:^|\s)(?:Author|Tutor|Supervisor|Advisor|Name)\s*[:：]\s*$)");
  if (english.search(text)) return true;
  std::u32string t = text::to_u32(text);
  while (!t.empty() && text::is_space(t.back())) t.pop_back();
  // The label ends the text with a colon, or is the whole text.
  const bool colon = !t.empty() && (t.back() == U'：' || t.back() == U':');
  while (!t.empty() && (text::is_space(t.back()) || t.back() == U'：' || t.back() == U':')) t.pop_back();
  // A signing note behind the label ("负责人（签字）").
  t.erase(before_signing_note(t, t.size()));
  while (!t.empty() && text::is_space(t.back())) t.pop_back();
  if (t.empty() || !ideograph(t.back())) return false;
  // A sign-off role with its colon ("编制：").
  if (colon && sign_off_role_before(t, t.size())) return true;
  const std::u32string label = label_before(t, t.size());
  if (!colon && form_context::label_kind(text::from_u32(t)) != FieldKind::person) return false;
  return label.size() <= 8 && form_context::trailing_person_label(label) == FieldKind::person &&
         form_context::label_kind(text::from_u32(label)) == FieldKind::person;
}

}  // namespace tessaly::person_names
