#include "engine/check/organisation_names.h"

#include <algorithm>
#include <span>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/person_name_model.h"
#include "engine/check/place_names.h"

namespace tessaly::organisation_names {

namespace {

constexpr std::string_view NAME_CHARS = R"([\u4e00-\u9fffA-Za-z0-9（）()·])";

// A company by its legal suffix, with a branch written behind it ("…有限公司宜昌分公司").
const regex::Regex& company_pattern() {
  static const regex::Regex pattern(std::string(NAME_CHARS) +
                                    R"({2,50}(?:有限责任公司|股份有限公司|集团有限公司|有限公司)(?:\s?[\u4e00-\u9fff]{2,10}?\s?(?:分公司|子公司|分厂|分院|办事处))?)");
  return pattern;
}

// Universities, colleges, institutes: the shortest run in front of the suffix, so that two named
// in one sentence stay two. 大学生, 大学英语, 大学城, 大学时光, 学院长 and 学院名称 are no units.
const regex::Regex& institution_pattern() {
  static const regex::Regex pattern(
      R"([\u4e00-\u9fff（）()]{2,24}?(?:设计研究院|职业技术学院|研究中心|科学院|研究院|研究所|设计院|电科院|大学(?!生|城|英语|校园|时|期间|四年|生涯|阶段|教育|课程|物理|数学)|学院(?![长楼派]|名称)))");
  return pattern;
}

// What may follow an institution's name and belongs to it.
const regex::Regex& institution_tail() {
  static const regex::Regex pattern(R"(出版社|附属[\u4e00-\u9fff]{0,4}?(?:中学|小学|医院)|医院)");
  return pattern;
}

// A name whose characters stand apart ("清 华 大 学").
const regex::Regex& spaced_pattern() {
  static const regex::Regex pattern(
      R"((?<![\u4e00-\u9fff])(?:[\u4e00-\u9fff][ \u3000]{1,3}){2,14}[\u4e00-\u9fff](?![\u4e00-\u9fff]))");
  return pattern;
}

const regex::Regex& spaced_suffix() {
  static const regex::Regex pattern(R"((?:有限公司|公司|集团|大学|学院|研究院|研究所)$)");
  return pattern;
}

// Japanese companies: a name before 株式会社 and its kinds, or a kana or Latin name after them.
const regex::Regex& japanese_pattern() {
  static const regex::Regex pattern(
      R"([\u4e00-\u9fff\u30a0-\u30ff\u3040-\u309f々ー・A-Za-z0-9]{1,30}?(?:株式会社|有限会社|合同会社)|(?:株式会社|有限会社|合同会社)[\u30a0-\u30ffー・A-Za-z0-9]{2,30})");
  return pattern;
}

// English names: capitalised words (with "of", "and", "the", "&" between them) and a legal or
// institutional suffix; or University, Institute or College of capitalised words.
const regex::Regex& english_pattern() {
  static const std::string word = R"([A-Z][A-Za-z0-9&'\-]*)";
  static const std::string joiner = R"((?:of|and|the|for|&))";
  static const std::string name = word + "(?:[ ](?:" + word + "|" + joiner + R"(|\([A-Z][A-Za-z ]*\)))*?)";
  static const regex::Regex pattern(
      "(?<![A-Za-z])(?:" + name +
      R"((?:,?[ ](?:Co\.,?[ ]?Ltd\.?|Co\.[ ]Limited|Company[ ]Limited|Ltd\.?|Limited|Inc\.?|LLC|L\.L\.C\.|Corp\.|Corporation|GmbH|PLC|plc|S\.A\.|Group|University|Institute|College))(?![A-Za-z])|(?:University|Institute|College)[ ]of[ ])" +
      word + "(?:[ ](?:" + word + R"(|of|and|the|for))*(?<![ ])(?<!of)(?<!and)(?<!the)(?<!for)))");
  return pattern;
}

// ---- where a name starts ----

// Characters after which a name begins ("毕业于…", "…与…").
bool is_joiner(char32_t c) {
  static constexpr std::u32string_view joiners = U"于与及或的、和由在向为被了是对将把从到给让使の";
  return joiners.find(c) != std::u32string_view::npos;
}

// Words that lead up to a name in running text or end a label glued to it.
constexpr std::u32string_view LEAD_WORDS[] = {U"目标是根据", U"内容包括", U"形式接入", U"感谢", U"根据", U"分析",
                                              U"表彰", U"获得", U"交付", U"接入", U"包括", U"祝愿", U"曾任",
                                              U"加之", U"依托", U"联合", U"委托", U"来自", U"就读", U"任职", U"以"};
constexpr std::u32string_view LABEL_ENDINGS[] = {U"人员", U"成员", U"单位", U"名称", U"甲方", U"乙方", U"来源", U"院校"};

// A unit that names itself by its kind alone ("本学院", "该研究院").
bool starts_as_self_reference(std::u32string_view name) {
  static constexpr std::u32string_view starts = U"本该我贵各此其这那每";
  return !name.empty() && starts.find(name.front()) != std::u32string_view::npos;
}

// Qualifiers that make a unit's name a common noun ("国内大学", "二级学院", "综合性大学").
constexpr std::u32string_view QUALIFIERS[] = {
    U"国内", U"全国", U"国际", U"国外", U"海外", U"世界", U"全球", U"中外", U"省内", U"市内", U"综合性", U"综合",
    U"二级", U"所属", U"一流", U"双一流", U"重点", U"知名", U"著名", U"名牌", U"普通", U"高等", U"本科", U"专科",
    U"其他", U"其它", U"多所", U"一所", U"这所", U"相关", U"有关", U"部分", U"各类", U"各级", U"一家", U"多家"};
// Kinds of work or study that name no unit without a name of their own ("信息学院", "技术研究院",
// "科技公司"); a university keeps them (a name made of them alone is a real university's).
constexpr std::u32string_view KINDS[] = {
    U"计算机", U"外国语", U"自动化", U"房地产", U"马克思主义", U"科技", U"技术", U"信息", U"工程", U"电气",
    U"土木", U"建筑", U"水利", U"机械", U"软件", U"音乐", U"美术", U"艺术", U"体育", U"经济", U"管理", U"化学",
    U"物理", U"数学", U"材料", U"能源", U"环境", U"电子", U"通信", U"教育", U"新闻", U"传媒", U"设计", U"科学",
    U"研究", U"开发", U"研发", U"数据", U"创新", U"网络", U"智能", U"投资", U"贸易", U"物流", U"保险", U"咨询",
    U"服务", U"发展", U"实业", U"控股", U"建设", U"施工", U"广告", U"文化", U"传播", U"旅游", U"餐饮", U"医药",
    U"生物", U"农业", U"食品", U"交通", U"运输", U"电力", U"安装", U"装饰", U"商", U"法", U"医", U"理", U"工",
    U"文", U"与", U"和", U"及"};

// True when the whole text is made of the words given (longest first at each place).
bool made_of(std::u32string_view text, std::span<const std::u32string_view> words) {
  if (text.empty()) return true;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t best = 0;
    for (auto word : words)
      if (word.size() > best && text.compare(at, word.size(), word) == 0) best = word.size();
    if (best == 0) return false;
    at += best;
  }
  return true;
}

// The suffix a name ends with, among those the unit patterns know.
std::size_t suffix_length(std::u32string_view name) {
  static constexpr std::u32string_view suffixes[] = {
      U"有限责任公司", U"股份有限公司", U"集团有限公司", U"职业技术学院", U"设计研究院", U"有限公司", U"研究中心",
      U"科学院", U"研究院", U"研究所", U"设计院", U"电科院", U"出版社", U"公司", U"集团", U"大学", U"学院", U"医院"};
  for (auto suffix : suffixes)
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return suffix.size();
  return 0;
}

// True when the text begins with a place name, or with one without its level ("河南" of 河南省).
bool begins_with_place(std::u32string_view text) { return place_names::place_name_at(text) > 0; }

// The offset within the match where the unit's name starts, or npos when the match names no
// unit of its own.
std::size_t name_start(std::u32string_view match) {
  const std::size_t suffix = suffix_length(match);
  std::size_t from = 0;
  for (std::size_t i = 0; i + suffix < match.size(); ++i)
    if (is_joiner(match[i])) from = i + 1;
  // A closing bracket that no bracket of the name opens ends what stood before it ("（身份证号：…）
  // 系…公司"), and "系" before a place name is the verb that leads up to the name ("…系杭州…公司").
  // A bracket opened and never closed inside the name ("交给学部（学院"): the name starts behind it.
  int depth = 0;
  std::vector<std::size_t> opened;
  for (std::size_t i = from; i + suffix < match.size(); ++i) {
    if (match[i] == U'（' || match[i] == U'(') {
      ++depth;
      opened.push_back(i);
    } else if (match[i] == U'）' || match[i] == U')') {
      if (depth == 0) {
        from = i + 1;
      } else {
        --depth;
        opened.pop_back();
      }
    } else if (match[i] == U'系' && begins_with_place(match.substr(i + 1))) {
      from = i + 1;
    }
  }
  if (!opened.empty()) from = std::max(from, opened.back() + 1);
  auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  // A date in front ("2008年5月某某公司"), and a count with its measure word ("打印3份交某某").
  for (std::size_t i = from; i + suffix < match.size(); ++i) {
    if (!digit(match[i])) continue;
    std::size_t j = i;
    while (j < match.size() && digit(match[j])) ++j;
    if (j < match.size() && std::u32string_view(U"年月日份个家所名位次项").find(match[j]) != std::u32string_view::npos &&
        j + 1 + suffix < match.size())
      from = j + 1;
    i = j;
  }
  // Words that lead up to a name wherever they stand before it ("…会吸引包括某某公司").
  static constexpr std::u32string_view LEADING_ANYWHERE[] = {U"包括", U"感谢", U"根据", U"来自", U"就读于", U"曾任"};
  for (auto word : LEADING_ANYWHERE)
    for (std::size_t at = match.find(word, from); at != std::u32string_view::npos && at + word.size() + 4 <= match.size();
         at = match.find(word, at + 1))
      from = at + word.size();
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (auto word : LEAD_WORDS) {
      // An adverb before the word ("都来自") leads up with it.
      const std::size_t adverb =
          from + 1 < match.size() && std::u32string_view(U"都也还就均皆又").find(match[from]) != std::u32string_view::npos;
      if (match.size() - from - adverb > word.size() && match.compare(from + adverb, word.size(), word) == 0) {
        from += adverb + word.size();
        stripped = true;
      }
    }
  }
  // A label glued in front ("项目人员某某大学"): the name after it, when four characters are left.
  for (auto ending : LABEL_ENDINGS)
    for (std::size_t at = match.find(ending, from); at != std::u32string_view::npos; at = match.find(ending, at + 1))
      if (match.size() - (at + ending.size()) >= 4) from = std::max(from, at + ending.size());
  // Counting words before a kind ("一家科技公司"): the name after them.
  static constexpr std::u32string_view COUNTERS[] = {U"一家", U"多家", U"这家", U"那家", U"一所", U"多所", U"这所"};
  for (auto counter : COUNTERS)
    for (std::size_t at = match.find(counter, from); at != std::u32string_view::npos; at = match.find(counter, at + 1))
      from = std::max(from, at + counter.size());
  // A list number glued to a name that begins with a place ("11河南…").
  std::size_t digits = from;
  while (digits < match.size() && ((match[digits] >= U'0' && match[digits] <= U'9') || match[digits] == U'.' ||
                                   match[digits] == U'．'))
    ++digits;
  if (digits > from && digits < match.size() && begins_with_place(match.substr(digits))) from = digits;
  const std::u32string_view name = match.substr(from);
  if (name.size() < 4 || starts_as_self_reference(name)) return std::u32string_view::npos;
  const std::u32string_view own = name.substr(0, name.size() - suffix_length(name));
  // A letter's "致" before its addressee ("致河南某某公司"; 致远科技 is a name of its own).
  if (own.size() >= 3 && own.front() == U'致' && begins_with_place(own.substr(1))) {
    const std::size_t behind = name_start(match.substr(from + 1));
    if (behind != std::u32string_view::npos) return from + 1 + behind;
  }
  // A verb that takes a unit is no name ("选择研究中心"), nor the start of one ("参加某某研究院"):
  // the name behind it, when that is one.
  static constexpr std::u32string_view VERBS_BEFORE_UNITS[] = {
      U"参加", U"参与", U"选择", U"维护", U"加入", U"联系", U"访问", U"吸引", U"邀请", U"协助", U"配合",
      U"提交", U"报送", U"交给", U"前往", U"进入", U"入职", U"联合", U"依靠", U"通知", U"要求", U"结合"};
  if (std::find(std::begin(VERBS_BEFORE_UNITS), std::end(VERBS_BEFORE_UNITS), own) != std::end(VERBS_BEFORE_UNITS))
    return std::u32string_view::npos;
  for (std::size_t at = own.size() >= 4 ? own.size() - 2 : 0; at-- > 0;) {
    if (std::find(std::begin(VERBS_BEFORE_UNITS), std::end(VERBS_BEFORE_UNITS), own.substr(at, 2)) ==
        std::end(VERBS_BEFORE_UNITS))
      continue;
    const std::size_t behind = name_start(match.substr(from + at + 2));
    if (behind != std::u32string_view::npos) return from + at + 2 + behind;
  }
  const bool university = name.size() >= 2 && name.substr(name.size() - 2) == U"大学";
  if (made_of(own, QUALIFIERS)) return std::u32string_view::npos;
  if (!university) {
    static const std::vector<std::u32string_view> generic = [] {
      std::vector<std::u32string_view> out(std::begin(QUALIFIERS), std::end(QUALIFIERS));
      out.insert(out.end(), std::begin(KINDS), std::end(KINDS));
      return out;
    }();
    if (made_of(own, generic)) return std::u32string_view::npos;
  }
  return from;
}

bool overlaps(const std::vector<UnitSpan>& spans, long long start, long long end) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const UnitSpan& span) { return span.start < end && start < span.end; });
}

// Adds the unit of a Chinese match [start, end) of `wide` when it names one and stands apart from
// those found before; `tail` extends it by what belongs to it behind.
void add_chinese(std::vector<UnitSpan>& spans, const std::u32string& wide, long long start, long long end,
                 bool tail = false) {
  // Digits that end a date or a range in front ("2019.09-2023.06某某公司", a tab between them being
  // no character of the text) are not part of the name.
  auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  if (start > 0 && digit(wide[static_cast<std::size_t>(start)]) &&
      std::u32string_view(U".-/~年月—").find(wide[static_cast<std::size_t>(start - 1)]) != std::u32string_view::npos)
    while (start < end && digit(wide[static_cast<std::size_t>(start)])) ++start;
  // A measure word behind a count ("3份交学院") is no part of the name either.
  if (start > 0 && digit(wide[static_cast<std::size_t>(start - 1)]) &&
      std::u32string_view(U"份个家所名位次项").find(wide[static_cast<std::size_t>(start)]) != std::u32string_view::npos)
    ++start;
  const std::size_t from = name_start(std::u32string_view(wide.data() + start, static_cast<std::size_t>(end - start)));
  if (from == std::u32string_view::npos) return;
  if (tail) {
    const std::string rest = text::from_u32(wide.substr(static_cast<std::size_t>(end)));
    if (auto more = institution_tail().match(rest)) end += more->end();
  }
  const std::u32string_view match(wide.data() + start, static_cast<std::size_t>(end - start));
  start += static_cast<long long>(from);
  if (overlaps(spans, start, end)) return;
  spans.push_back({text::remove_whitespace(text::from_u32(match.substr(from))), start, end});
}

// ---- firms by their trade name ----

// Trades a firm's short name ends with ("金蝶软件", "某某制药", "某某投资集团"), longest first where
// one ends another.
constexpr std::u32string_view TRADES[] = {
    U"信息技术", U"网络科技", U"教育科技", U"智能科技", U"科技集团", U"投资集团", U"软件", U"资讯", U"科技", U"投资",
    U"集团", U"控股", U"实业", U"制药", U"药业", U"医药", U"传媒", U"置业", U"地产", U"证券", U"银行", U"保险", U"财税",
    U"咨询", U"物流", U"电子", U"电器", U"通信", U"建工", U"食品", U"酒店", U"物业", U"环保", U"化工", U"重工", U"汽车",
    U"影视"};

// Words of the clause before a firm that say it is someone's employer, client or partner.
constexpr std::u32string_view EMPLOYER_WORDS[] = {U"曾任", U"任职", U"就职", U"供职", U"加入", U"入职", U"来自",
                                                   U"服务于", U"客户", U"合作", U"工作于", U"就业于"};

bool ideograph(char32_t c) { return text::is_cjk_ideograph(c); }

bool is_word(std::u32string_view text) { return person_name_model::installed_model().word_frequency(text) > 0; }

// True when a word of the dictionary crosses the border before `at` in `t` (two to four
// characters, at least one on each side, within [from, to)).
bool word_crosses(const std::u32string& t, std::size_t at, std::size_t from, std::size_t to) {
  for (std::size_t left = 1; left <= 3 && left <= at - from; ++left)
    for (std::size_t right = 1; left + right <= 4 && at + right <= to; ++right) {
      bool all = true;
      for (std::size_t i = at - left; i < at + right; ++i) all = all && ideograph(t[i]);
      if (all && left + right >= 2 && is_word(std::u32string_view(t).substr(at - left, left + right))) return true;
    }
  return false;
}

// True when a name may begin at `at`: the text's start, a character that is no ideograph, a
// joining character, or the end of a word that leads up to names or of any word of the
// dictionary (the name then cuts no word).
bool name_may_begin(const std::u32string& t, std::size_t at) {
  if (at == 0 || !ideograph(t[at - 1]) || is_joiner(t[at - 1])) return true;
  const std::u32string_view before = std::u32string_view(t).substr(0, at);
  for (auto word : LEAD_WORDS)
    if (before.size() >= word.size() && before.substr(before.size() - word.size()) == word) return true;
  for (std::size_t length = 2; length <= 4 && length <= at; ++length) {
    const auto word = before.substr(at - length);
    if (std::all_of(word.begin(), word.end(), ideograph) && is_word(word)) return true;
  }
  return false;
}

// Firms written by a trade name of two characters and their trade. The trade name is a name of
// its own: no word of the dictionary (a coined name), or a rare noun (金蝶, 晨星) in a clause that
// names an employer, client or partner; no word crosses its borders, and a word that the trade
// begins ("软件园", "银行卡") is no firm.
void add_trade_names(std::vector<UnitSpan>& spans, const std::u32string& t) {
  const auto& model = person_name_model::installed_model();
  static constexpr std::u32string_view not_first = U"本该我贵各此其这那每一二三四五六七八九十两几多某全总大小新老非无不";
  static constexpr std::u32string_view not_second = U"款套个种类家项台件份批所的了和与及或等";
  // The first characters of the trades: most places of a text begin none.
  static const std::u32string firsts = [] {
    std::u32string out;
    for (auto trade : TRADES)
      if (out.find(trade.front()) == std::u32string::npos) out += trade.front();
    return out;
  }();
  static const std::vector<std::u32string_view> generic = [] {
    std::vector<std::u32string_view> out(std::begin(QUALIFIERS), std::end(QUALIFIERS));
    out.insert(out.end(), std::begin(KINDS), std::end(KINDS));
    return out;
  }();
  for (std::size_t at = 2; at < t.size(); ++at) {
    if (firsts.find(t[at]) == std::u32string::npos) continue;
    std::u32string_view trade;
    for (auto candidate : TRADES)
      if (t.compare(at, candidate.size(), candidate) == 0) {
        trade = candidate;
        break;
      }
    if (trade.empty()) continue;
    const std::size_t start = at - 2;
    const std::size_t end = at + trade.size();
    const std::u32string name = t.substr(start, 2);
    if (!ideograph(name[0]) || !ideograph(name[1]) || not_first.find(name[0]) != std::u32string_view::npos ||
        not_second.find(name[1]) != std::u32string_view::npos || model.is_function_word(name[0]) ||
        model.is_function_word(name[1]))
      continue;
    if (made_of(name, generic) || begins_with_place(name)) continue;
    if (is_word(t.substr(start, end - start)) || word_crosses(t, at, start, end) ||
        (start > 0 && word_crosses(t, start, 0, end)) || !name_may_begin(t, start))
      continue;
    // A word that the trade begins, or that crosses its end.
    if (end < t.size() && ideograph(t[end]) &&
        (is_word(t.substr(at, trade.size() + 1)) || word_crosses(t, end, at, std::min(t.size(), end + 3))))
      continue;
    if (is_word(name)) {
      if (!model.is_noun(name) || model.word_frequency(name) >= 500) continue;
      std::size_t clause = t.find_last_of(U"。；;！？!?\n", start);
      clause = clause == std::u32string::npos ? 0 : clause + 1;
      const std::u32string_view before = std::u32string_view(t).substr(clause, start - clause);
      if (std::none_of(std::begin(EMPLOYER_WORDS), std::end(EMPLOYER_WORDS),
                       [&](std::u32string_view word) { return before.find(word) != std::u32string_view::npos; }))
        continue;
    }
    if (overlaps(spans, static_cast<long long>(start), static_cast<long long>(end))) continue;
    spans.push_back({text::from_u32(t.substr(start, end - start)), static_cast<long long>(start),
                     static_cast<long long>(end)});
    at = end - 1;
  }
}

// A unit that supports the work ("获得《某某学报》的大力支持", "得到某某研究会的帮助"): what stands
// between the verb and the support, in book-title marks or not, when it ends like a unit or a
// journal and names one of its own.
void add_supporters(std::vector<UnitSpan>& spans, std::string_view text) {
  static const regex::Regex pattern(
      R"((?:获得|取得|得到|受到)了?《?([\u4e00-\u9fff]{4,20}?)》?的?(?:大力|鼎力|全力|热情)?(?:支持|帮助|资助|赞助|指导))");
  static const regex::Regex ending(
      R"((?:学报|杂志社|杂志|期刊|编辑部|公司|集团|研究会|协会|学会|基金会|委员会|研究院|研究所|中心|医院|银行|出版社)$)");
  for (const auto& match : pattern.finditer(text)) {
    const std::string name = match.group(1);
    if (!ending.search(name)) continue;
    const std::u32string wide = text::to_u32(name);
    if (name_start(wide) != 0) continue;
    if (overlaps(spans, match.start(1), match.end(1))) continue;
    spans.push_back({name, match.start(1), match.end(1)});
  }
}

}  // namespace

std::vector<UnitSpan> find_organisations(std::string_view text) {
  std::vector<UnitSpan> spans;
  const std::u32string wide = text::to_u32(text);
  for (const auto& match : english_pattern().finditer(text))
    spans.push_back({match.group(), match.start(), match.end()});
  for (const auto& match : japanese_pattern().finditer(text)) {
    const std::u32string found = text::to_u32(match.group());
    std::size_t from = 0;
    for (std::size_t i = 0; i + 4 < found.size(); ++i)
      if (is_joiner(found[i]) || (found[i] >= U'\u3040' && found[i] <= U'\u309f')) from = i + 1;
    const long long start = match.start() + static_cast<long long>(from);
    if (!overlaps(spans, start, match.end()))
      spans.push_back({text::from_u32(found.substr(from)), start, match.end()});
  }
  for (const auto& match : company_pattern().finditer(text)) {
    // Two companies written one after the other ("甲某有限公司乙某有限公司") are two: the match is
    // cut behind every legal suffix inside it that leaves a name of two characters and a suffix.
    const std::u32string_view found(wide.data() + match.start(), static_cast<std::size_t>(match.end() - match.start()));
    std::vector<long long> cuts;
    for (std::u32string_view suffix : {std::u32string_view(U"有限责任公司"), std::u32string_view(U"有限公司")})
      for (auto at = found.find(suffix); at != std::u32string_view::npos; at = found.find(suffix, at + 1))
        cuts.push_back(match.start() + static_cast<long long>(at + suffix.size()));
    std::sort(cuts.begin(), cuts.end());
    // A branch behind its company ("…有限公司某地分公司") stays one name with it.
    if (!found.ends_with(U"有限公司") && !found.ends_with(U"有限责任公司")) cuts.clear();
    long long start = match.start();
    for (const long long cut : cuts) {
      if (cut - start < 6 || match.end() - cut < 6) continue;
      add_chinese(spans, wide, start, cut);
      start = cut;
    }
    add_chinese(spans, wide, start, match.end());
  }
  for (const auto& match : institution_pattern().finditer(text))
    add_chinese(spans, wide, match.start(), match.end(), true);
  for (const auto& match : spaced_pattern().finditer(text)) {
    const std::string joined = text::remove_whitespace(match.group());
    if (spaced_suffix().search(joined) && !overlaps(spans, match.start(), match.end()) &&
        name_start(text::to_u32(joined)) == 0)
      spans.push_back({joined, match.start(), match.end()});
  }
  add_supporters(spans, text);
  add_trade_names(spans, wide);
  std::sort(spans.begin(), spans.end(), [](const UnitSpan& a, const UnitSpan& b) { return a.start < b.start; });
  return spans;
}

namespace {

constexpr std::string_view UNIT_LABELS =
    "甲方|乙方|丙方|发包人|发包方|建设方|建设单位|委托方|委托单位|采购人|采购单位|供应商|申请单位|项目单位|承担单位|"
    "依托单位|合作单位|单位名称|公司名称|所在单位|工作单位|所在学校|所属院校|开发者|监理单位|设计单位|出租方|承租方|"
    "买方|卖方|需方|供方";

// What a unit's name ends with.
const regex::Regex& unit_ending() {
  static const regex::Regex pattern(
      R"((?:公司|集团|大学|学院|研究院|研究所|中心|厅|局|委员会|委|医院|学校|银行|协会|学会|事务所|工作室|部|院|社|馆|厂|店|会|所|站|处)$)");
  return pattern;
}

std::string cleaned(std::string_view value) {
  return text::strip(text::remove_whitespace(value), "，,。；;：:、");
}

}  // namespace

std::vector<UnitSpan> labelled_units(std::string_view text) {
  static const regex::Regex pattern("(?:" + std::string(UNIT_LABELS) +
                                    R"()(?:（[^）]{1,4}）)?\s*[：:]\s*([^\n，,。；;：:]{2,60}?)(?=$|[\n，,。；;]|\s{2,}))");
  // An English form's unit ("School: ABCU, City").
  static const regex::Regex english(
      R"((?<![A-Za-z])(?:School|University|Company|Employer|Affiliation|Organi[sz]ation|Institution)[ \t]*:[ \t]*([A-Z][A-Za-z&.'\- ]{1,60}?)(?=[ \t]*(?:[,;\n]|$)))");
  std::vector<UnitSpan> spans;
  for (const auto& match : pattern.finditer(text)) {
    const std::string value = cleaned(match.group(1));
    if (text::length(value) < 4 || !unit_ending().search(value)) continue;
    spans.push_back({value, match.start(1), match.end(1)});
  }
  for (const auto& match : english.finditer(text)) spans.push_back({match.group(1), match.start(1), match.end(1)});
  return spans;
}

bool ends_with_unit_label(std::string_view text) {
  static const regex::Regex label_unit(R"(^[^，,。；;]{0,8}?(?:)" + std::string(UNIT_LABELS) +
                                       R"()(?:（[^）]{1,4}）)?\s*[：:]?\s*$)");
  return label_unit.search(text::strip(text)).has_value();
}

std::vector<UnitSpan> unit_value(std::string_view text) {
  const std::u32string wide = text::to_u32(text);
  long long start = 0;
  long long end = static_cast<long long>(wide.size());
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000' || c == U'\n'; };
  while (start < end && blank(wide[static_cast<std::size_t>(start)])) ++start;
  while (end > start && blank(wide[static_cast<std::size_t>(end - 1)])) --end;
  const std::string value = cleaned(text);
  static const regex::Regex breaks(R"([，,。；;：:\n])");
  if (text::length(value) < 4 || text::length(value) > 60 || !unit_ending().search(value) ||
      breaks.search(text::from_u32(wide.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))))
    return {};
  return {{value, start, end}};
}

namespace {

// Column heads and labels of a party or client of the writer's: the cells under or beside them
// name a unit whether or not it ends like one ("客户名称 | 某某御品堂"). A bare 单位 is as often a
// unit of measure, and a school or college column holds departments: they keep the ending test.
constexpr std::u32string_view PARTY_LABELS[] = {
    U"客户", U"客户名称", U"客户单位", U"服务客户", U"服务单位", U"服务对象", U"合作单位", U"合作方", U"合作伙伴",
    U"合作机构", U"业主", U"业主单位", U"业主名称", U"建设单位", U"委托单位", U"委托方", U"用户单位", U"使用单位",
    U"公司", U"公司名称", U"企业名称", U"单位名称", U"工作单位", U"所在单位", U"甲方", U"乙方", U"投标人",
    U"投标单位", U"承包人", U"承包单位", U"施工单位", U"发包人", U"招标人", U"机构名称", U"单位全称"};

// Values that fill a form's cell and name nobody.
constexpr std::u32string_view FILLERS[] = {U"无", U"暂无", U"同上", U"待定", U"略", U"合计", U"小计", U"总计",
                                           U"共计", U"个人", U"其他", U"其它", U"不详", U"未知"};

std::u32string label_text(std::string_view raw) {
  std::u32string out;
  for (char32_t c : text::to_u32(raw))
    if (!text::is_space(c) && c != U'：' && c != U':') out += c;
  return out;
}

}  // namespace

bool names_a_party(std::string_view label) {
  const std::u32string cleaned = label_text(label);
  return std::find(std::begin(PARTY_LABELS), std::end(PARTY_LABELS), cleaned) != std::end(PARTY_LABELS);
}

std::vector<UnitSpan> party_value(std::string_view text) {
  std::vector<std::u32string_view> generic(std::begin(QUALIFIERS), std::end(QUALIFIERS));
  generic.insert(generic.end(), std::begin(KINDS), std::end(KINDS));
  const std::u32string whole = text::to_u32(cleaned(text));
  if (made_of(std::u32string_view(whole).substr(0, whole.size() - suffix_length(whole)), generic)) return {};
  if (auto unit = unit_value(text); !unit.empty()) return unit;
  const std::u32string wide = text::to_u32(text);
  long long start = 0;
  long long end = static_cast<long long>(wide.size());
  while (start < end && text::is_space(wide[static_cast<std::size_t>(start)])) ++start;
  while (end > start && text::is_space(wide[static_cast<std::size_t>(end - 1)])) --end;
  const std::u32string value = text::to_u32(text::remove_whitespace(
      text::from_u32(wide.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))));
  if (value.size() < 2 || value.size() > 40) return {};
  std::size_t ideographs = 0, letters = 0;
  for (char32_t c : value) {
    if (ideograph(c)) ++ideographs;
    else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) ++letters;
    else if (!((c >= U'0' && c <= U'9') || c == U'·' || c == U'&' || c == U'-' || c == U'（' || c == U'）' ||
               c == U'(' || c == U')'))
      return {};
  }
  if (ideographs < 2 && letters < 2) return {};
  if (std::find(std::begin(FILLERS), std::end(FILLERS), value) != std::end(FILLERS) ||
      starts_as_self_reference(value))
    return {};
  // An ordinary word of the dictionary that is no name of a thing ("暂缺", "详见附件").
  if (is_word(value) && !person_name_model::installed_model().is_noun(value)) return {};
  return {{text::from_u32(value), start, end}};
}

}  // namespace tessaly::organisation_names
