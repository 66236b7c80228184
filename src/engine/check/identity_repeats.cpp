/*
 * Turns the name of a unit or person already found into search forms, and looks for those forms in
 * other texts. unit_forms, person_forms and titled_forms build the forms; FormIndex files them by
 * first character, and its find walks a text, collects each match and keeps the longest where they
 * overlap. The index and every Repeat hold pointers into the caller's vector of forms, so that
 * vector must outlive both and stay unchanged. list_mates works apart from the forms: it takes
 * spans found earlier and adds the neighbours listed beside them. Texts become UTF-32 first, so
 * offsets count code points.
 */
#include "engine/check/identity_repeats.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "engine/base/text.h"
#include "engine/check/person_name_model.h"
#include "engine/check/place_names.h"

namespace tessaly::identity_repeats {

namespace {

const person_name_model::PersonNameModel& model() { return person_name_model::installed_model(); }

bool ideograph(char32_t c) { return text::is_cjk_ideograph(c); }
bool blank(char32_t c) { return c == U' ' || c == U'\u3000' || c == U'\u00a0' || c == U'\t'; }
// The test for empty is needed because all_of is true for an empty range.
bool all_ideographs(std::u32string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), ideograph); }
bool is_word(std::u32string_view s) { return model().word_frequency(s) > 0; }

// The legal suffixes of a company's name, longest first.
constexpr std::u32string_view LEGAL_SUFFIXES[] = {U"集团股份有限公司", U"股份有限公司", U"集团有限公司",
                                                 U"有限责任公司", U"有限公司"};

// The words of a trade that stand between a company's brand and its legal suffix ("通信科技",
// "软件开发"), longest first within each beginning.
constexpr std::u32string_view TRADE_WORDS[] = {
    U"信息技术", U"信息科技", U"网络科技", U"电子科技", U"通信科技", U"智能科技", U"数字科技", U"生物科技",
    U"软件开发", U"文化传媒", U"工程技术", U"建设工程", U"建筑工程", U"电子商务", U"企业管理", U"技术服务",
    U"科技", U"技术", U"信息", U"网络", U"软件", U"电子", U"通信", U"咨询", U"工程", U"建设", U"建筑", U"电力",
    U"能源", U"环保", U"实业", U"贸易", U"商贸", U"传媒", U"教育", U"医药", U"生物", U"智能", U"数据", U"矿业",
    U"设计", U"管理", U"服务", U"发展", U"投资", U"控股", U"数字", U"系统", U"集团", U"开发", U"文化", U"资讯",
    U"制药", U"制造", U"物流", U"安装", U"装饰", U"置业", U"地产", U"房地产", U"物业", U"机械", U"设备", U"电气", U"仪器"};

// The trade words the text ends with, in text order ("通信科技" gives 通信, 科技).
std::vector<std::u32string_view> trailing_trade(std::u32string_view& rest) {
  // Cuts words off the end of `rest` until none fits, taking the first fitting entry in table
  // order each time. At least two characters stay behind for the brand: 甲乙软件技术 loses 技术, then 软件,
  // and the loop stops at 甲乙 with the result 软件, 技术.
  std::vector<std::u32string_view> trade;
  for (bool found = true; found && rest.size() > 2;) {
    found = false;
    for (auto word : TRADE_WORDS)
      if (rest.size() > word.size() + 1 && rest.ends_with(word)) {
        // Words come off from the back, so each goes in at the front to keep text order.
        trade.insert(trade.begin(), word);
        rest.remove_suffix(word.size());
        found = true;
        break;
      }
  }
  return trade;
}

// The titles a person is called by behind the surname.
constexpr std::u32string_view TITLES[] = {U"工", U"总", U"经理", U"老师", U"教授", U"博士", U"先生",
                                          U"女士", U"主任", U"总监", U"工程师"};

// Whether an ordinary word runs over the edge of [start, end) of the text.
bool word_across_edges(const std::u32string& t, std::size_t start, std::size_t end) {
  // Looks for words of two or three characters that take one character from inside the span and
  // the rest from outside. A neighbour that is no ideograph ends the test on that side. `end - 1`
  // needs a span that is not empty, which a match always is.
  const std::u32string_view v(t);
  if (start > 0 && ideograph(t[start - 1])) {
    if (is_word(v.substr(start - 1, 2))) return true;
    if (start > 1 && ideograph(t[start - 2]) && is_word(v.substr(start - 2, 3))) return true;
  }
  if (end < t.size() && ideograph(t[end])) {
    if (is_word(v.substr(end - 1, 2))) return true;
    if (end + 1 < t.size() && ideograph(t[end + 1]) && is_word(v.substr(end - 1, 3))) return true;
  }
  return false;
}

// The end of the form matched at `at`, or 0 for none.
std::size_t match_at(const std::u32string& t, std::size_t at, const SearchForm& form) {
  // Compares character by character. For a spaced form up to four blanks are passed over before
  // each character but the first, so a match starts on a character; a fifth blank fails the
  // comparison. A match ends past `at`, which leaves 0 free to mean none.
  std::size_t p = at;
  for (std::size_t k = 0; k < form.text.size(); ++k) {
    if (k > 0 && form.spaced) {
      std::size_t gap = 0;
      while (p < t.size() && blank(t[p]) && gap < 4) ++p, ++gap;
    }
    if (p >= t.size() || t[p] != form.text[k]) return 0;
    ++p;
  }
  return p;
}

}  // namespace

std::vector<SearchForm> unit_forms(std::string_view name) {
  // Blanks inside the name are dropped, so a name broken by layout gives the same forms as one
  // written in one piece.
  const std::u32string full = text::to_u32(text::remove_whitespace(name));
  const std::string repeats = text::from_u32(full);
  std::vector<SearchForm> forms;
  auto add = [&](std::u32string form, bool guard) {
    // Each short form passes here. One character or any mark that is no ideograph drops it, and a
    // text already listed keeps its first entry with that entry's guard.
    if (form.size() < 2 || !all_ideographs(form)) return;
    if (std::any_of(forms.begin(), forms.end(), [&](const SearchForm& f) { return f.text == form; })) return;
    forms.push_back({.text = std::move(form), .repeats = repeats, .kind = NameKind::unit, .guard_edges = guard});
  };
  // Under four characters there is no form at all, not even the name itself.
  if (full.size() < 4) return forms;
  // The full name goes in without `add`, so a name holding letters or brackets can still be
  // searched whole.
  forms.push_back({.text = full, .repeats = repeats, .kind = NameKind::unit});
  std::u32string_view stem(full);
  bool legal = false;
  for (auto suffix : LEGAL_SUFFIXES)
    if (stem.size() > suffix.size() + 1 && stem.ends_with(suffix)) {
      // The test above leaves at least two characters as stem. Longest first matters: 有限公司 cut
      // from a name in 股份有限公司 would leave 股份 in the stem.
      stem.remove_suffix(suffix.size());
      legal = true;
      break;
    }
  // Without a legal suffix the name cannot be taken apart reliably, so the full name stays the one
  // form.
  if (!legal || !all_ideographs(stem)) return forms;
  if (stem.size() >= 4) add(std::u32string(stem), false);
  // The region the name opens with, the trade words it ends with, and the brand between them.
  std::u32string_view rest = stem;
  const std::size_t region_length = place_names::place_name_at(rest);
  // A place name that fills the whole stem is taken as no region, otherwise no brand would be
  // left.
  const std::u32string region(rest.substr(0, region_length < rest.size() ? region_length : 0));
  rest.remove_prefix(region.size());
  const std::vector<std::u32string_view> trade = trailing_trade(rest);
  const std::u32string brand(rest);
  if (brand.size() < 2 || brand.size() > 6) return forms;
  // A brand that is an ordinary word ("飞机" of 上海飞机制造有限公司) names the firm only with its region.
  if (is_word(brand)) {
    if (!region.empty()) add(region + brand, false);
    return forms;
  }
  // The trade words are added one by one. Brand 甲乙 with 软件, 技术 gives 甲乙软件, 甲乙软件公司, 甲乙软件技术 and
  // 甲乙软件技术公司.
  std::u32string with_trade = brand;
  for (auto word : trade) {
    with_trade += word;
    add(with_trade, false);
    add(with_trade + U"公司", false);
  }
  add(brand + U"公司", false);
  add(brand + U"集团", false);
  add(brand + U"集团公司", false);
  if (!region.empty()) {
    // The region without its level ("河南" of 河南省) moved behind the brand or standing before it.
    std::u32string short_region = region;
    // A level character is dropped only from a region of three or more characters, so a
    // two-character region is kept whole.
    if (short_region.size() > 2 && std::u32string_view(U"省市县区").find(short_region.back()) != std::u32string_view::npos)
      short_region.pop_back();
    add(brand + short_region + U"公司", false);
    add(brand + short_region + U"分公司", false);
    // Region and brand of fewer than four characters together may sit inside other words, so such
    // a form gets the edge guard.
    add(short_region + brand, brand.size() + short_region.size() < 4);
    if (short_region != region) add(region + brand, false);
  }
  // The brand alone where it is a name of its own: no ordinary word, no place.
  if (brand.size() <= 4 && !is_word(brand) && place_names::place_name_at(brand) != brand.size())
    add(brand, true);
  return forms;
}

std::vector<SearchForm> person_forms(std::string_view name) {
  const std::u32string value = text::to_u32(text::remove_whitespace(name));
  // A name that is also an ordinary word would match in plain prose, so it gives no form.
  if (value.size() < 2 || value.size() > 4 || !all_ideographs(value) || is_word(value)) return {};
  return {{.text = value, .repeats = text::from_u32(value), .kind = NameKind::person, .spaced = true, .guard_edges = true}};
}

std::vector<SearchForm> titled_forms(const std::vector<std::string>& persons) {
  std::vector<SearchForm> forms;
  for (const auto& person : persons) {
    const std::u32string value = text::to_u32(text::remove_whitespace(person));
    // Unlike in person_forms, a name that is an ordinary word is not refused here; the word test
    // falls on surname plus title further down.
    if (value.size() < 2 || value.size() > 4 || !all_ideographs(value)) continue;
    const std::size_t surname = model().surname_length(value);
    // No known surname, or a surname that takes up the whole value, leaves nothing to build a
    // title form from.
    if (surname == 0 || surname >= value.size()) continue;
    for (auto title : TITLES) {
      std::u32string form = value.substr(0, surname) + std::u32string(title);
      if (is_word(form)) continue;
      auto known = std::find_if(forms.begin(), forms.end(), [&](const SearchForm& f) { return f.text == form; });
      // Two persons with one surname share the form. The second name is joined to `repeats` with
      // "、" rather than adding a second form with the same text, and a person listed twice is
      // named once.
      if (known != forms.end()) {
        const std::string named = text::from_u32(value);
        if (known->repeats.find(named) == std::string::npos) known->repeats += "、" + named;
        continue;
      }
      forms.push_back({.text = std::move(form), .repeats = text::from_u32(value), .kind = NameKind::person, .guard_edges = true});
    }
  }
  return forms;
}

// Stores addresses of the caller's elements, not copies. An empty text is passed over since it has
// no first character to file it under.
FormIndex::FormIndex(const std::vector<SearchForm>& forms) {
  for (const auto& form : forms)
    if (!form.text.empty()) by_first_[form.text.front()].push_back(&form);
}

std::vector<Repeat> find_repeats(std::string_view text, const std::vector<SearchForm>& forms) {
  // The index is a temporary, yet the results stay valid: their `form` points into `forms`.
  return FormIndex(forms).find(text);
}

std::vector<Repeat> FormIndex::find(std::string_view text) const {
  std::vector<Repeat> out;
  if (by_first_.empty()) return out;
  const auto& by_first = by_first_;
  const std::u32string t = text::to_u32(text);
  // `length` counts the form's characters without blanks, so wide spacing gives a hit no advantage
  // in the sort below.
  struct Hit {
    std::size_t start, end, length;
    const SearchForm* form;
  };
  std::vector<Hit> hits;
  for (std::size_t at = 0; at < t.size(); ++at) {
    const auto found = by_first.find(t[at]);
    if (found == by_first.end()) continue;
    for (const SearchForm* form : found->second) {
      const std::size_t end = match_at(t, at, *form);
      if (end == 0) continue;
      if (form->guard_edges && word_across_edges(t, at, end)) continue;
      // A spaced form stands apart as a whole ("胡  国  斌"), not glued to other ideographs.
      if (end - at > form->text.size() && ((at > 0 && ideograph(t[at - 1])) || (end < t.size() && ideograph(t[end]))))
        continue;
      hits.push_back({at, end, form->text.size(), form});
    }
  }
  // Longest first, then leftmost. With the forms 甲乙软件公司 and 甲乙软件 both matching at 0, the
  // six-character hit is taken and the shorter one then falls to the overlap test.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.length != b.length ? a.length > b.length : a.start < b.start;
  });
  std::vector<std::pair<std::size_t, std::size_t>> taken;
  for (const auto& hit : hits) {
    // Spans are half open, so two hits that merely touch do not overlap.
    if (std::any_of(taken.begin(), taken.end(), [&](const auto& span) { return hit.start < span.second && span.first < hit.end; }))
      continue;
    taken.emplace_back(hit.start, hit.end);
    out.push_back({.start = static_cast<long long>(hit.start),
                   .end = static_cast<long long>(hit.end),
                   .value = text::from_u32(hit.form->text),
                   .form = hit.form});
  }
  // Hits were taken by length, so text order has to be restored.
  std::sort(out.begin(), out.end(), [](const Repeat& a, const Repeat& b) { return a.start < b.start; });
  return out;
}

std::vector<std::pair<long long, long long>> list_mates(std::string_view text,
                                                        const std::vector<std::pair<long long, long long>>& found) {
  std::vector<std::pair<long long, long long>> mates;
  if (found.empty()) return mates;
  const std::u32string t = text::to_u32(text);
  const auto& names = model();
  // A span counts as found only when both ends agree exactly, so `found` must use code point
  // offsets into this same text.
  auto is_found = [&](std::size_t start, std::size_t end) {
    return std::any_of(found.begin(), found.end(), [&](const auto& span) {
      return span.first == static_cast<long long>(start) && span.second == static_cast<long long>(end);
    });
  };
  auto may_be_name = [&](std::u32string_view value) {
    return value.size() >= 2 && value.size() <= 3 && all_ideographs(value) && names.surname_length(value) > 0 &&
           names.judge(value) != person_name_model::NameVerdict::word;
  };
  // Clause by clause: the list's items stand between marks that end no item.
  for (std::size_t from = 0; from < t.size();) {
    std::size_t to = from;
    while (to < t.size() && std::u32string_view(U"，,。；;！？!?：:\n（）()").find(t[to]) == std::u32string_view::npos) ++to;
    std::vector<std::pair<std::size_t, std::size_t>> items;
    // Runs up to and including `to`, so that the end of the clause closes the last item; `at ==
    // to` is tested first because `to` may be the end of the text.
    for (std::size_t at = from; at <= to; ++at)
      if (at == to || t[at] == U'、') {
        const std::size_t begin = items.empty() ? from : items.back().second + 1;
        items.emplace_back(begin, at);
      }
    // Three items, thus two "、" marks, are the least that counts as a list.
    if (items.size() >= 3) {
      // The first item ends with its name, the last begins with it: the name read there is the
      // found one, or the two or three characters before the word that ends the clause.
      std::vector<std::pair<std::size_t, std::size_t>> spans;
      std::size_t named = 0, anchored = 0;
      for (std::size_t k = 0; k < items.size(); ++k) {
        auto [start, end] = items[k];
        while (start < end && blank(t[start])) ++start;
        while (end > start && blank(t[end - 1])) --end;
        std::optional<std::pair<std::size_t, std::size_t>> span;
        for (std::size_t length : {std::size_t{3}, std::size_t{2}}) {
          if (end - start < length) continue;
          // The first item is read from its end, since words may lead up to the name; later items
          // are read from their start. Three characters are tried before two.
          const std::size_t s0 = k == 0 ? end - length : start;
          const std::size_t e0 = s0 + length;
          if (is_found(s0, e0)) {
            span = {s0, e0};
            break;
          }
        }
        // An item of two or three characters is taken whole.
        if (!span && end - start >= 2 && end - start <= 3) span = {start, end};
        // For the last item an ordinary word right behind the name marks its end: in 赵甲乙负责 the
        // word 负责 at offset 3 gives a name of three characters.
        if (!span && k + 1 == items.size())
          for (std::size_t length : {std::size_t{3}, std::size_t{2}})
            if (end - start > length + 1 && is_word(std::u32string_view(t).substr(start + length, 2))) {
              span = {start, start + length};
              break;
            }
        if (span && is_found(span->first, span->second)) ++anchored;
        if (span && (is_found(span->first, span->second) ||
                     names.judge(std::u32string_view(t).substr(span->first, span->second - span->first)) >=
                         person_name_model::NameVerdict::likely))
          ++named;
        // An item without a name keeps its place as {0, 0}, which the test `end > start` below
        // drops.
        spans.push_back(span.value_or(std::pair<std::size_t, std::size_t>{0, 0}));
      }
      // One found name and at least half of the items reading as names are needed: two of four
      // will do, two of five will not.
      if (anchored >= 1 && named * 2 >= items.size())
        for (const auto& [start, end] : spans)
          if (end > start && !is_found(start, end) && may_be_name(std::u32string_view(t).substr(start, end - start)))
            mates.emplace_back(static_cast<long long>(start), static_cast<long long>(end));
    }
    from = to + 1;
  }
  return mates;
}

}  // namespace tessaly::identity_repeats
