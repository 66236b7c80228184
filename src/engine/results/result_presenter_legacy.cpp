// Presentation of older stored results: their location and detail texts are taken apart into page,
// location, problem, requirement and excerpt, worded through the output policies, and offered as
// presented rows. Passing results of one label share one row; line objects of one kind share one
// counted row.
#include <algorithm>
#include <unordered_map>
#include <tuple>
#include <unordered_set>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/reading/location_text.h"
#include "engine/results/models.h"
#include "engine/results/result_presenter.h"
#include "engine/results/result_presenter_legacy.h"

namespace tessaly::result_presenter {

namespace {

// Doubles as input and output: a detail or location equal to this text is taken as "nothing given"
// and parsed no further, and a value that comes out empty is shown as this text.
constexpr std::string_view NONE_TEXT = "无";
constexpr std::string_view NEEDS_REVIEW = "需人工确认";
constexpr std::string_view NEEDS_SCOPE = "需确认范围";
constexpr std::string_view LINE_ITEM = "Word原生线条";

bool has(std::string_view text, std::string_view part) { return text::contains(text, part); }

bool has_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return has(text, part); });
}

std::string collapse(std::string_view text) { return text::collapse_whitespace(text); }

// The labels are joined with "|" and not escaped, so an entry of PROPERTY_LABELS must hold no
// regex metacharacters. The patterns that use it wrap it in a group and demand "=" or a colon
// right after it, so a label that begins a longer one does not hide the longer one.
const std::string& label_alternation() {
  static const std::string alternation = [] {
    std::string out;
    for (std::string_view label : PROPERTY_LABELS) {
      if (!out.empty()) out += '|';
      out += label;
    }
    return out;
  }();
  return alternation;
}

// The whole location names one line object ("Word原生线条3").
bool is_line_location(std::string_view location) {
  static const regex::Regex line(regex::escape(location_text::LINE_MARK) + "\\d+");
  return line.fullmatch(location).has_value();
}

// Length-prefixed fields, so that no two different field lists give the same key.
void append_key_field(std::string& key, std::string_view value) {
  // The size is in bytes. The fields "ab", "c" give "2:ab1:c" and "a", "bc" give "1:a2:bc", where
  // plain joining would give "abc" for both.
  key += std::to_string(value.size());
  key += ':';
  key.append(value);
}

// A missing column reads as "" here, so two rows that differ only in a key being missing or empty
// get the same key.
std::string row_key(const PresentedRow& row, std::initializer_list<std::string_view> columns) {
  std::string key;
  for (std::string_view column : columns) append_key_field(key, row.get(column));
  return key;
}

// ---- ordering and result tests -------------------------------------------------------------

int result_bucket(const models::CheckResult& result) {
  // The tests run from top to bottom and the first hit decides, so their order is part of the
  // result: category "匿名残留" with item "页码" goes to bucket 0, not 4. Anything unmatched gets 9 and
  // sorts last.
  const std::string joined = result.category + result.item;
  if (has_any(joined, {"页面设置", "页眉", "页脚", "页码", "纸张", "页边距"})) return 0;
  if (has_any(joined, {"标题", "大纲"})) return 1;
  if (has_any(joined, {"正文", "封面"})) return 2;
  if (has_any(joined, {"表格", "图表", "Word原生", "文本框"})) return 3;
  if (has_any(joined, {"匿名", "残留", "隐藏", "对象", "敏感", "地名"})) return 4;
  return 9;
}

bool low_or_no_risk(const models::CheckResult& result) {
  // A result stored without a risk level counts as low risk.
  return result.risk_level.empty() || result.risk_level == models::RISK_LOW;
}

// ---- detail parsing ------------------------------------------------------------------------

// A detail's problem with an excerpt after a colon: (problem, excerpt).
std::optional<std::pair<std::string, std::string>> split_inline_excerpt(std::string_view problem) {
  // The text before the colon must hold one of these words to count as a problem. Without one, the
  // colon is taken as part of the text and nothing is split off.
  static constexpr std::array<std::string_view, 17> words = {"实际", "不符", "对齐", "字体", "字号", "行距",
                                                             "缩进", "宽度", "颜色", "标题", "编号", "大纲",
                                                             "加粗", "倾斜", "下划线", "空格", "制表符"};
  constexpr std::string_view colon = "：";
  const std::string text = text::strip(problem);
  // "字号混用：" carries a colon of its own, and what follows is the problem itself, so it must stay
  // whole. split_problem_requirement tests for the same lead again.
  if (!has(text, colon) || text.starts_with("字号混用：")) return std::nullopt;
  auto holds_word = [](std::string_view left) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has(left, w); });
  };
  // A colon after "当前" or "期望" introduces a value that belongs to the problem, not an excerpt.
  auto ends_open = [](std::string_view left) { return left.ends_with("当前") || left.ends_with("期望"); };

  // The first colon is tried before the last, so that an excerpt with colons of its own stays
  // complete: "字体不符：第一章：总则" gives "字体不符" and "第一章：总则".
  const std::size_t first = text.find(colon);
  std::string_view left = std::string_view(text).substr(0, first);
  std::string_view right = std::string_view(text).substr(first + colon.size());
  if (!text::is_blank(right) && !ends_open(left) && holds_word(left))
    return std::make_pair(text::strip(left), text::strip(right));

  // The last colon helps when the first one only introduces a value: in "当前：宋体 字体不符：摘要" the first
  // left part ends in "当前", so the split falls here and gives "当前：宋体 字体不符" and "摘要".
  const std::size_t last = text.rfind(colon);
  left = std::string_view(text).substr(0, last);
  right = std::string_view(text).substr(last + colon.size());
  if (text::is_blank(right) || ends_open(left)) return std::nullopt;
  if (holds_word(left)) return std::make_pair(text::strip(left), text::strip(right));
  return std::nullopt;
}

// "{field}实际{actual}", or the review wording when the field was never set.
std::string actual_detail(std::string_view field, std::string_view actual) {
  // "未设置pt" is the same unset value with the unit attached.
  if (actual == "未设置" || actual == "未设置pt") return std::string(field) + "未在可读取Word样式中声明，需人工复核";
  return std::string(field) + "实际" + std::string(actual);
}

struct ProblemParts {
  std::string requirement;
  std::string problem;
  std::string excerpt;
};

// The requirement, the problem and an excerpt taken out of a problem text.
ProblemParts split_problem_requirement(std::string_view problem) {
  // Collapsing first lets the patterns below meet single spaces and no outer blanks. A blank
  // problem gives three empty parts.
  std::string text = collapse(problem);
  if (text.empty()) return {};
  static const regex::Regex line_lead("^" + regex::escape(location_text::LINE_MARK) + "\\d+\\s+");
  // The name of a line object in front would keep the full matches below from recognising the
  // field wording, so it is taken off once at the start.
  text = line_lead.sub("", text, 1);
  // A mixed-size text is kept whole as the problem, with no requirement, so the caller falls back
  // on the requirement of the result.
  if (text.starts_with("字号混用：")) return {"", text, ""};

  ProblemParts out;
  constexpr std::string_view colon = "：";
  // For native objects the text after the last colon is an excerpt unless it holds "要求".
  // "Word原生文本框2 字体实际宋体，要求黑体：标题" gives the excerpt "标题", and the rest can then match textbox_field
  // as a whole.
  if (text.starts_with("Word原生") && has(text, colon)) {
    const std::size_t last = text.rfind(colon);
    std::string right = text::strip(std::string_view(text).substr(last + colon.size()));
    if (!right.empty() && !has(right, "要求")) {
      out.excerpt = std::move(right);
      text = text::strip(std::string_view(text).substr(0, last));
    }
  }

  // The tail adds two groups, actual and expected. Patterns with a group in front of it therefore
  // read them as 2 and 3, while line_width and numbering read them as 1 and 2. Adding a group to
  // either string shifts all of these numbers.
  const std::string fields = "(线条宽度|行距|缩进|对齐|字体|字号)";
  const std::string tail = "(.+?)[，,；;]\\s*要求(.+)";
  // The lookahead leaves a field followed directly by "实际" or "不符" to later patterns. If
  // "字体实际宋体，要求黑体" matched here, the actual would be "实际宋体" and the problem would read "字体实际实际宋体";
  // field_actual keeps "实际" outside its group.
  static const regex::Regex plain("(?:标题)?" + fields + "(?:方式)?(?!实际|不符)" + tail, regex::DOTALL);
  static const regex::Regex line_width("Word原生线条宽度实际" + tail, regex::DOTALL);
  static const regex::Regex script_font("(中文字体实际|西文字体实际)" + tail, regex::DOTALL);
  static const regex::Regex field_actual(fields + "实际" + tail, regex::DOTALL);
  static const regex::Regex numbering("(?:[1-6]级标题)?编号格式实际" + tail, regex::DOTALL);
  static const regex::Regex textbox_field("Word原生文本框\\d+\\s+(.+?)实际" + tail, regex::DOTALL);

  // A size speaks for itself, so its field name is left out of the requirement: "字号12pt，要求14pt"
  // gives requirement "14pt" and problem "字号实际12pt". Other fields keep theirs: "行距1.5倍，要求2倍" gives
  // "行距2倍".
  auto by_field = [&](const regex::Match& m) {
    const std::string field = m.group(1);
    const std::string expected = text::strip(m.group(3));
    out.requirement = field == "字号" ? expected : field + expected;
    out.problem = actual_detail(field, m.group(2));
  };
  if (auto m = plain.fullmatch(text)) {
    by_field(*m);
  } else if (auto m = line_width.fullmatch(text)) {
    out.requirement = "线条宽度" + text::strip(m->group(2));
    out.problem = "线条宽度实际" + m->group(1);
  } else if (auto m = script_font.fullmatch(text)) {
    out.requirement = "字体" + text::strip(m->group(3));
    out.problem = m->group(1) + m->group(2);
  } else if (auto m = field_actual.fullmatch(text)) {
    by_field(*m);
  } else if (auto m = numbering.fullmatch(text)) {
    out.requirement = "编号格式应为" + text::strip(m->group(2));
    out.problem = "编号格式实际" + m->group(1);
  } else if (auto m = textbox_field.fullmatch(text)) {
    const std::string field = m->group(1);
    out.requirement = field + text::strip(m->group(3));
    out.problem = actual_detail(field, m->group(2));
  } else {
    // Nothing recognised: the text stays the problem and the requirement stays empty, though an
    // excerpt taken off above is still returned.
    out.problem = text;
  }
  return out;
}

// An excerpt made from a problem or context text when no excerpt was given.
std::string derive_excerpt(std::string_view text) {
  static const regex::Regex actual_lead("^实际[:：]\\s*");
  static const regex::Regex found_lead("^发现[:：]\\s*");
  static const regex::Regex property("(?:" + label_alternation() + ")[=:：](.*)", regex::DOTALL);
  // The leads are removed in this order, one each: "实际：发现：甲" becomes "甲", while "发现：实际：甲" keeps
  // "实际：甲".
  std::string value = found_lead.sub("", actual_lead.sub("", text::strip(text), 1), 1);
  // These fixed words are among the subjects that user_subject shows without quotation marks,
  // since they name a kind of object and are not quoted text.
  if (has(value, "页码字段") || has(value, "检测到页码")) return "页码";
  if (has(value, "图片对象")) return "图片对象";
  // The search may hit anywhere in the text, and the value after the label can be empty;
  // split_detail then shows "无" as the full excerpt.
  if (auto m = property.search(value)) return text::strip(m->group(1));
  return value;
}

// ---- presentation helpers ------------------------------------------------------------------

std::string pass_merge_label(const models::CheckResult& result) {
  // Two spellings of one category must give one label, because iter_presented_rows compares labels
  // to decide which pass results share a row.
  if (result.category == "匿名残留" || result.category == "匿名性/残留") return "匿名性/残留";
  if (std::string category = text::strip(result.category); !category.empty()) return category;
  if (std::string item = text::strip(result.item); !item.empty()) return item;
  return "检查结果";
}

std::string pass_requirement_piece(const models::CheckResult& result) {
  const std::string& item = result.item;
  // Cleaned first, so that both the field search and the fallback below work on a text without its
  // leading "要求：".
  const std::string requirement = clean_requirement(result.requirement);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> fields = {{
      {"字体", ""},
      {"字号", ""},
      {"行距", "行距"},
      {"对齐", "对齐"},
      {"缩进", "缩进"},
      {"线条宽度", "线宽"},
  }};
  // The first field named by the item or the requirement decides, in table order. Font and size
  // show the bare value, the others put their label in front. When stripping the field leaves
  // nothing, the whole requirement is returned; that may be empty too, and
  // pass_requirement_summary then skips the piece.
  for (const auto& [field, label] : fields) {
    if (!has(item, field) && !has(requirement, field)) continue;
    std::string expected = strip_requirement_field(requirement, field);
    if (!label.empty() && !expected.empty()) return std::string(label) + expected;
    return expected.empty() ? requirement : expected;
  }
  std::string text = requirement;
  // The replacements run in order, so the longer "不得…" forms must stand before the bare "不得":
  // "不得设置页眉" becomes "不设页眉", where the bare form first would leave "不设置页眉".
  for (auto [from, to] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"要求：", ""}, {"要求:", ""}, {"不得设置", "不设"}, {"不得使用", "不用"}, {"不得", "不"}, {"应符合规则", "符合规则"}})
    text = text::replace_all(text, from, to);
  if (item == "纸张大小" && has(text, "A4")) return "纸张A4";
  if (!text.empty()) return short_excerpt(text, 12);
  if (!item.empty()) return short_excerpt(item, 12);
  return short_excerpt("符合规则", 12);
}

std::string pass_requirement_summary(const std::vector<const models::CheckResult*>& group) {
  std::vector<std::string> pieces;
  // Repeated pieces are shown once, in the order of their first result, so ten results with the
  // same font requirement add a single piece.
  for (const models::CheckResult* result : group) {
    std::string piece = pass_requirement_piece(*result);
    if (!piece.empty() && std::find(pieces.begin(), pieces.end(), piece) == pieces.end())
      pieces.push_back(std::move(piece));
  }
  // The joiner is "、" because validate_presented_row refuses a requirement that holds a full-width
  // "，" or "；". The cut at 28 code points equals MAX_REQUIREMENT_LEN.
  return short_excerpt(pieces.empty() ? std::string("已按规则检查") : text::join(pieces, "、"), 28);
}

// The actual of a merged line row that stands for `count` lines: "为" becomes "均为".
std::string line_count_actual(const std::string& actual, long long count) {
  // Only the first "为" is changed: "线条宽度为1pt" with a count of 2 becomes "线条宽度均为1pt". A single
  // line, a text that already says "均为" and a text without "为" come back unchanged.
  if (count == 1 || has(actual, "均为")) return actual;
  const std::size_t at = actual.find("为");
  if (at == std::string::npos) return actual;
  return actual.substr(0, at) + "均" + actual.substr(at);
}

bool is_heading_number_item(const models::CheckResult& result) {
  static const regex::Regex item("[1-6]级标题编号");
  return result.category == "标题编号" && item.fullmatch(result.item).has_value();
}

}  // namespace

// ---- ordering and result tests -------------------------------------------------------------

std::pair<int, std::size_t> result_sort_key(const models::CheckResult& result, std::size_t index) {
  // The index as second part keeps results of one bucket in their input order.
  return {result_bucket(result), index};
}

std::vector<const models::CheckResult*> ordered_results(std::span<const models::CheckResult* const> results) {
  std::vector<std::pair<std::pair<int, std::size_t>, const models::CheckResult*>> keyed;
  // Null entries are left out but still count for the index, which does not disturb the order. The
  // returned pointers refer to the caller's results.
  keyed.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i)
    if (results[i] != nullptr) keyed.emplace_back(result_sort_key(*results[i], i), results[i]);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const models::CheckResult*> out;
  out.reserve(keyed.size());
  for (const auto& entry : keyed) out.push_back(entry.second);
  return out;
}

bool is_risk_result(const models::CheckResult& result) {
  // A result that checked nothing, failed nothing and carries low or no risk is not a risk
  // whatever its status says. This test must come first, as the status alone would make it one
  // below.
  if (result.checked_count == 0 && result.fail_count == 0 && low_or_no_risk(result)) return false;
  return result.status != models::STATUS_ALL_PASS || result.fail_count > 0 || !low_or_no_risk(result);
}

bool is_pass_result(const models::CheckResult& result) {
  // The risk level is not looked at, so a passing result with a raised level is both a pass and a
  // risk: iter_presented_rows folds it into a pass row, or gives it a row of its own when
  // only_risks is set.
  return result.status == models::STATUS_ALL_PASS && result.fail_count == 0;
}

// ---- location texts ------------------------------------------------------------------------

bool is_internal_location(std::string_view text) {
  const std::string value = collapse(text);
  // Empty counts as internal, so callers that filter with this function also drop blanks.
  if (value.empty()) return true;
  // A bare number such as "12" or "1.5" tells a reader nothing about the place, whereas "第3页" does
  // not match and is kept.
  static const regex::Regex number("\\d+(?:\\.\\d+)?");
  static const regex::Regex xml_name("w:[A-Za-z0-9_:-]+");
  if (number.fullmatch(value) || xml_name.fullmatch(value)) return true;
  for (std::string_view word : {"Default Paragraph Font", "true", "false", "media", "Normal"})
    if (value == word) return true;
  for (std::string_view lead : {"docProps/", "word/", "customXml/", "文件：media"})
    if (value.starts_with(lead)) return true;
  return false;
}

std::vector<std::string> split_location_text(std::string_view text) {
  static const regex::Regex line_break("\\r\\n|\\n|\\r");
  // The openings that start a new piece. A part that opens otherwise is taken as the continuation
  // of an excerpt that happened to hold the separator or a line break.
  static const regex::Regex begins(
      "(?:第\\d+页|第\\d+段|正文第\\d+段|第\\d+个表格|Word原生|页眉|页脚|文本框|艺术字|形状|背景|图片|文档属性|文档审阅信息|"
      "位置：|(?:" +
      label_alternation() + ")[=:：])");
  std::vector<std::string> pieces;
  // Line breaks are turned into the separator first, so both kinds of boundary go through the same
  // rule.
  for (const std::string& raw : text::split(line_break.sub(std::string(location_text::SEPARATOR), text),
                                            location_text::SEPARATOR)) {
    std::string part = text::strip(raw);
    if (part.empty()) continue;
    // Internal names become pieces of their own instead of being glued to the piece before, which
    // lets detail_rows drop them without losing that piece.
    if (pieces.empty() || begins.match(part) || is_internal_location(part)) {
      pieces.push_back(std::move(part));
    } else {
      // The separator is put back, so a rejoined excerpt reads as it did, except that a line break
      // inside it has become the separator and blanks around the parts are gone.
      pieces.back() += location_text::SEPARATOR;
      pieces.back() += part;
    }
  }
  return pieces;
}

std::vector<std::string> detail_rows(const models::CheckResult& result) {
  // Stored details are returned as they are, without the filter for internal locations that the
  // fallback on the location text applies. In each case at least one entry comes back, so a result
  // never lacks a detail to present.
  if (!result.details.empty()) return result.details;
  const std::string text = text::strip(result.locations);
  if (result.status == models::STATUS_ALL_PASS || text.empty() || text == NONE_TEXT)
    return {text.empty() ? std::string(NONE_TEXT) : text};
  std::vector<std::string> out;
  for (std::string& piece : split_location_text(text))
    if (!is_internal_location(piece)) out.push_back(std::move(piece));
  // Reached when all the pieces were internal names.
  if (out.empty()) out.emplace_back(NONE_TEXT);
  return out;
}

std::pair<std::string, std::string> split_location_and_problem(std::string_view input) {
  const std::string text = text::strip(input);
  // Placeholders hold no place to split off, so they serve as both location and problem.
  if (text == NONE_TEXT || text == NEEDS_REVIEW) return {text, text};

  static const regex::Regex page_field("(页眉|页脚)(?:第\\d+段)?\\s+页码字段[:：]\\s*(?:PAGE|NUMPAGES|PAGE/NUMPAGES)",
                                       regex::IGNORECASE);
  static const regex::Regex readable("(页眉|页脚)[A-Za-z0-9_.\\-]*\\s+普通文字/可读文字[:：](.+)", regex::DOTALL);
  static const regex::Regex pictures("(页眉|页脚)[A-Za-z0-9_.\\-]*\\s+检测到图片对象(\\d+)处(?:[，,；;].*)?",
                                     regex::DOTALL);
  static const regex::Regex property("(" + label_alternation() + ")[=:：](.*)", regex::DOTALL);
  // Has to be tried before page_place. "第3页 Word原生文本框2 字体实际宋体" gives the location "第3页 Word原生文本框2"
  // here; page_place would stop after "第3页" and push the object name into the problem.
  static const regex::Regex page_object("(第\\d+页)\\s+(Word原生文本框\\d+|Word原生线条\\d+)\\s+(.+)", regex::DOTALL);
  static const regex::Regex page_place("(第\\d+页(?:\\s+(?:正文中|表格附近))?|正文中|表格附近)\\s+(.+)", regex::DOTALL);
  static const regex::Regex paragraph("((?:正文)?第\\d+段)\\s+(.+)", regex::DOTALL);
  static const regex::Regex table("(第\\d+个表格(?:\\s*第\\d+行第\\d+列)?)\\s+(.+)", regex::DOTALL);
  static const regex::Regex textbox("(Word原生文本框\\d+)\\s+(.+)", regex::DOTALL);
  static const regex::Regex line("(Word原生线条\\d+)\\s+(.+)", regex::DOTALL);
  static const regex::Regex leading_place("(第\\d+[^ ]*|正文第\\d+段|页眉|页脚|文档属性)\\s+(.+)", regex::DOTALL);

  if (auto m = page_field.fullmatch(text)) return {m->group(1), "检测到页码"};
  if (auto m = readable.fullmatch(text)) return {m->group(1), text::strip(m->group(2))};
  if (auto m = pictures.fullmatch(text)) return {m->group(1), "检测到图片对象" + m->group(2) + "处"};
  // Whichever separator followed the label, the problem is written with "=", so later steps meet
  // one form.
  if (auto m = property.fullmatch(text)) return {"文档属性", m->group(1) + "=" + text::strip(m->group(2))};
  if (text == "存在批注" || text == "存在修订痕迹") return {"文档审阅信息", text};
  if (auto m = page_object.fullmatch(text)) return {m->group(1) + " " + m->group(2), text::strip(m->group(3))};
  // These five open with different words, so no text matches two of them and their order among
  // themselves is free.
  for (const regex::Regex* pattern : {&page_place, &paragraph, &table, &textbox, &line})
    if (auto m = pattern->fullmatch(text)) return {m->group(1), text::strip(m->group(2))};
  // Comes before the colon split, so that an unrecognised native object whose text holds a colon
  // stays whole as the problem.
  if (text.starts_with("Word原生")) return {"Word原生对象", text};
  // A full-width colon anywhere is preferred; the ASCII colon is looked at only when there is
  // none.
  for (std::string_view colon : {"：", ":"}) {
    const std::size_t at = text.find(colon);
    if (at != std::string::npos)
      return {text::strip(std::string_view(text).substr(0, at)),
              text::strip(std::string_view(text).substr(at + colon.size()))};
  }
  // The last resort for a place set off by white space alone: "第5节 内容" gives "第5节" and "内容". It
  // follows the colon split, which therefore takes any text with a colon that got this far.
  if (auto m = leading_place.fullmatch(text)) return {m->group(1), text::strip(m->group(2))};
  return {text, text};
}

ParsedDetail split_detail(std::string_view detail) {
  const std::string whole = text::strip(detail);
  if (whole.empty() || whole == NONE_TEXT) return {std::string(NONE_TEXT), std::string(NONE_TEXT), std::string(NONE_TEXT), "", "", ""};

  std::string location, problem, excerpt, context;
  // Set when the excerpt, or part of the problem, was recognised as quoted text. It chooses the
  // shorter cut below and tells user_subject to add quotation marks.
  bool quote = false;
  bool first = true;
  // Fields may come in any order. A repeated location, problem or excerpt label overwrites the
  // earlier value, while surrounding text is used only if no excerpt has been read yet, and a
  // later excerpt still replaces it.
  for (const std::string& raw : text::split(whole, "|")) {
    std::string field = text::strip(raw);
    if (field.empty()) continue;
    auto rest = [&](std::string_view lead) { return text::strip(std::string_view(field).substr(lead.size())); };
    if (field.starts_with("位置：")) {
      location = rest("位置：");
    } else if (field.starts_with("问题：")) {
      problem = rest("问题：");
    } else if (field.starts_with("摘录：")) {
      excerpt = rest("摘录：");
      quote = true;
    } else if (field.starts_with("前后文：")) {
      if (excerpt.empty()) {
        excerpt = rest("前后文：");
        quote = true;
      }
    } else if (field.starts_with("表格主要内容：")) {
      // Table content is only a source for derive_excerpt, so unlike the two cases above it does
      // not mark the excerpt as quoted.
      if (context.empty()) context = rest("表格主要内容：");
    } else if (first && location.empty()) {
      // An unlabelled field counts only as the first non-empty one; later unlabelled fields are
      // ignored.
      location = field;
    }
    first = false;
  }

  // Without a problem label, the location field holds place and problem together. The returned
  // pair is complete before either string is assigned, so location can be both argument and
  // target.
  if (problem.empty() && !location.empty()) std::tie(location, problem) = split_location_and_problem(location);
  if (location.empty()) {
    // With no location at all, the problem text stands in for it, or the whole detail when there
    // is no problem either.
    const std::string& source = problem.empty() ? whole : problem;
    if (source.starts_with("Word原生"))
      location = "Word原生对象";
    else
      location = source.empty() ? std::string(NONE_TEXT) : source;
  }

  std::string inline_excerpt;
  // Runs before the requirement is split off, which would otherwise swallow the excerpt.
  // "字体实际宋体，要求黑体：第一章" first loses "第一章" and then gives requirement "字体黑体"; in the other order it
  // would be "字体黑体：第一章".
  if (auto split = split_inline_excerpt(problem)) {
    problem = std::move(split->first);
    inline_excerpt = std::move(split->second);
    quote = true;
  }
  ProblemParts parts = split_problem_requirement(problem);
  problem = std::move(parts.problem);
  if (!parts.excerpt.empty()) quote = true;

  // A labelled excerpt wins over one found inside the problem, and that over a derived one. The
  // problem has been shortened in any case, even when the text taken from it is not used.
  if (excerpt.empty()) {
    if (!inline_excerpt.empty())
      excerpt = inline_excerpt;
    else if (!parts.excerpt.empty())
      excerpt = parts.excerpt;
    else
      excerpt = derive_excerpt(!context.empty() ? context : !problem.empty() ? problem : whole);
  }

  ParsedDetail out;
  out.location = std::move(location);
  out.error_detail = clean_error_detail(problem);
  out.excerpt_full = excerpt.empty() ? std::string(NONE_TEXT) : excerpt;
  // Quoted excerpts get 18 code points because user_subject adds two quotation marks, which brings
  // them to the 20 of MAX_SUBJECT_LEN.
  out.excerpt = short_excerpt_around(out.excerpt_full, out.error_detail, quote ? 18 : 20);
  out.requirement = std::move(parts.requirement);
  out.quote_excerpt = quote ? "1" : "";
  return out;
}

std::pair<std::string, std::string> split_page_and_location(std::string_view input) {
  const std::string location = collapse(input);
  if (location.empty() || location == NONE_TEXT || location == NEEDS_REVIEW)
    return {std::string(PAGE_NOT_APPLICABLE), std::string(NONE_TEXT)};
  // Tested before the page pattern, so a location that reports a failed lookup is never shown with
  // a page number.
  if (has(location, PAGE_LOCATION_FAILURE_TEXT)) {
    static const regex::Regex failure(std::string(PAGE_LOCATION_FAILURE_TEXT) + "[^；。]*[；。]?");
    // Commas and semicolons become spaces before the cut, so the cut runs from the failure text
    // through the next "。", or to the end without one. What stood before the failure text remains
    // as the location.
    std::string rest = text::replace_all(text::replace_all(location, "，", " "), "；", " ");
    rest = text::strip(failure.sub("", rest));
    return {std::string(PAGE_NOT_LOCATED), rest.empty() ? std::string("请人工定位") : rest};
  }
  // "第3页 表格附近" gives "第3页" and "表格附近"; "第3页" alone gives "正文中" as its location.
  static const regex::Regex page("第(\\d+)页(?:\\s+(.*))?", regex::DOTALL);
  if (auto m = page.fullmatch(location)) {
    std::string rest = text::strip(m->group(2));
    return {"第" + m->group(1) + "页", rest.empty() ? std::string("正文中") : rest};
  }
  if (location == "文档属性" || location == "文档审阅信息") return {std::string(PAGE_NOT_APPLICABLE), location};
  if (has(location, PAGE_LOCATION_PENDING_TEXT)) {
    std::string rest = text::strip(text::replace_all(location, PAGE_LOCATION_PENDING_TEXT, ""));
    return {std::string(PAGE_LOCATION_PENDING_TEXT), rest.empty() ? std::string("正在定位") : rest};
  }
  // Follows the page pattern, so "第2页 页眉" keeps its page and only a header or footer without one
  // gets the general wording.
  if (has(location, "页眉") || has(location, "页脚")) return {std::string(PAGE_HEADER_FOOTER), location};
  return {std::string(PAGE_NOT_LOCATED), location};
}

// ---- row wording ---------------------------------------------------------------------------

std::string user_status(const models::CheckResult& result, std::string_view page, std::string_view actual,
                        std::string_view location) {
  // The result's own status is part of what is searched: an older result stored as needing
  // review stays so even when its texts do not repeat the words.
  const std::string joined =
      result.status + " " + std::string(page) + " " + std::string(actual) + " " + std::string(location);
  // The order sets the priority: unclear scope, then manual review, then pass or fail. A passing
  // result whose page, actual or location asks for review is therefore not shown as "符合".
  if (has(joined, NEEDS_SCOPE)) return std::string(NEEDS_SCOPE);
  if (has(joined, NEEDS_REVIEW) || result.status == models::STATUS_NOT_CHECKED) return std::string(NEEDS_REVIEW);
  if (result.status == models::STATUS_ALL_PASS && result.fail_count == 0) return "符合";
  return "不符合";
}

std::string sanitize_subject(std::string_view text) {
  static const regex::Regex field_code("\\b(?:PAGE|NUMPAGES|PAGE/NUMPAGES)\\b", regex::IGNORECASE);
  static const regex::Regex part_file("(?:header|footer)\\d*\\.xml", regex::IGNORECASE);
  static const regex::Regex part_word("\\b(?:xml|docProps|customXml|word/)[^\\s；;，,]*", regex::IGNORECASE);
  std::string value = field_code.sub("页码", text);
  // Whole part names must go first. In "header1.xml" the next pattern would remove only "xml" and
  // leave "header1." behind.
  value = part_file.sub("", value);
  value = part_word.sub("", value);
  value = collapse(value);
  // A subject of digits alone says nothing to a reader; user_subject shows the empty result as
  // "无".
  if (text::is_all_decimal(value)) return {};
  return value;
}

std::string user_subject(const models::CheckResult& result, std::string_view source_in, std::string_view actual,
                         bool quote) {
  const std::string& item = result.item;
  if (item == "页码" && actual == "检测到页码") return "页码";
  std::string source(source_in);
  // When the finding is merely that a header or footer exists, a bare number or a field code is no
  // useful subject, so the item name is shown.
  if ((item == "页眉" || item == "页脚") && (actual == "检测到页眉" || actual == "检测到页脚") &&
      (text::is_all_decimal(source) || source == "PAGE/NUMPAGES" || source == "PAGE" || source == "NUMPAGES" ||
       source == "页码"))
    return item;
  if (has(source, PAGE_LOCATION_FAILURE_TEXT)) {
    // Removes the failure wording with everything after it, and a field code and punctuation just
    // before it. The wording is spelled out here while the test above uses the constant, so the
    // two must be changed together.
    static const regex::Regex failure("(?:PAGE/NUMPAGES|PAGE|NUMPAGES)?[，,；;:：]?\\s*页码定位失败.*",
                                      regex::IGNORECASE | regex::DOTALL);
    source = failure.sub("", source);
  }
  // Catches a source that held nothing but a field code and the failure wording and is empty after
  // the step above.
  if (source.empty() && actual == "检测到页码") return "页码";
  const std::string subject = sanitize_subject(source);
  // General words, or nothing at all: quotation marks would present them as text from the
  // document.
  static constexpr std::array<std::string_view, 6> unquoted_subjects = {"", "无", "页眉", "页码", "页脚", "图片对象"};
  static constexpr std::array<std::string_view, 6> unquoted_items = {"页眉", "页码", "页脚",
                                                                     "Word属性", "图片残留", "批注/修订痕迹"};
  const bool qualifies =
      std::find(unquoted_subjects.begin(), unquoted_subjects.end(), subject) == unquoted_subjects.end() &&
      std::find(unquoted_items.begin(), unquoted_items.end(), item) == unquoted_items.end();
  // 18 code points plus the two marks make 20, the limit for a subject.
  if (quote && qualifies) return "“" + short_excerpt(subject, 18) + "”";
  return subject.empty() ? std::string(NONE_TEXT) : short_excerpt(subject, 20);
}

std::string short_excerpt_around(std::string_view text_in, std::string_view needle, long long limit) {
  const std::string text = collapse(text_in);
  // Positions and lengths are counted in code points, so no cut can fall inside a UTF-8 sequence.
  const std::u32string chars = text::to_u32(text);
  const std::u32string wanted = text::to_u32(needle);
  const auto total = static_cast<long long>(chars.size());
  const std::size_t found = wanted.empty() ? std::u32string::npos : chars.find(wanted);
  // A text that fits, or one in which the needle is blank or not found, is cut from its start like
  // any other excerpt.
  if (total <= limit || text::is_blank(needle) || found == std::u32string::npos) return short_excerpt(text, limit);
  const auto needle_len = static_cast<long long>(wanted.size());
  if (needle_len >= limit) return short_excerpt(needle, limit);
  // One place is left beside the needle, but a cut on both sides would need two ellipses, so the
  // needle is shown alone.
  if (needle_len == limit - 1) return std::string(needle);

  const auto at = static_cast<long long>(found);
  // At most five code points of lead are shown, and fewer if the needle would not fit otherwise;
  // the space left over goes to the text after it. With 40 code points, a needle of 4 at position
  // 10 and limit 18, the window is first 5 to 14, then grows to 5 to 21: 16 code points and two
  // ellipses.
  long long start = std::max<long long>(0, at - 5);
  long long end = at + needle_len;
  auto shown_length = [&](long long s, long long e) { return (e - s) + (s > 0 ? 1 : 0) + (e < total ? 1 : 0); };
  while (shown_length(start, end) > limit && start < at) ++start;
  while (end < total && shown_length(start, end + 1) <= limit) ++end;
  std::string out = start > 0 ? "…" : "";
  out += text::from_u32(std::u32string_view(chars).substr(static_cast<std::size_t>(start),
                                                          static_cast<std::size_t>(end - start)));
  if (end < total) out += "…";
  return out;
}

// ---- presentation --------------------------------------------------------------------------

std::vector<PresentedPair> iter_presented_rows(std::span<const models::CheckResult* const> results, bool only_risks,
                                               bool expand_details) {
  // Each pair keeps a pointer to the caller's result, so the results must outlive the returned
  // rows.
  std::vector<PresentedPair> out;
  std::unordered_set<std::string> seen;
  long long seq = 1;

  struct LineGroup {
    // An index rather than a pointer, because appending to `out` may move its rows. Rows are only
    // ever appended, so the index stays right.
    std::size_t index;
    long long count;
  };
  std::unordered_map<std::string, LineGroup> line_groups;
  std::vector<const models::CheckResult*> pending_pass;

  auto offer = [&](const models::CheckResult* result, const PresentedRow& row) {
    std::optional<PresentedRow> final_row = finalize_presented_row(row);
    if (!final_row) return;
    final_row->set("seq", std::to_string(seq));
    // Location, full subject and number are not in the key, so rows that differ only in these are
    // repeats. The number goes up only for a row that is kept, which leaves no gaps.
    if (!seen.insert(row_key(*final_row, {"item", "requirement", "actual", "status", "page", "subject"})).second) return;
    out.push_back({result, std::move(*final_row)});
    ++seq;
  };

  auto merge_line = [&](const models::CheckResult* result, const PresentedRow& row) {
    std::optional<PresentedRow> final_row = finalize_presented_row(row);
    if (!final_row) return;
    // The subject is left out of the key because it is replaced by the count; lines that differ
    // only in it belong together.
    std::string key = row_key(*final_row, {"item", "requirement", "actual", "status", "page"});
    auto it = line_groups.find(key);
    if (it == line_groups.end()) {
      final_row->set("seq", std::to_string(seq++));
      final_row->set("subject", "Word原生线条（共1条）");
      line_groups.emplace(std::move(key), LineGroup{out.size(), 1});
      out.push_back({result, std::move(*final_row)});
      return;
    }
    LineGroup& group = it->second;
    ++group.count;
    PresentedRow& merged = out[group.index].row;
    // The wording is built again from the unmerged actual, which is the same for the whole group
    // as it is part of the key.
    merged.set("actual", line_count_actual(final_row->get("actual"), group.count));
    merged.set("subject", "Word原生线条（共" + std::to_string(group.count) + "条）");
  };

  auto flush_pass = [&] {
    if (pending_pass.empty()) return;
    // The first result of the run supplies the label and is the one the merged row points to.
    const models::CheckResult* first = pending_pass.front();
    PresentedRow row{{"seq", ""},
                     {"status", "符合"},
                     {"item", pass_merge_label(*first)},
                     {"page", std::string(PAGE_NOT_APPLICABLE)},
                     {"location", std::string(NONE_TEXT)},
                     {"requirement", pass_requirement_summary(pending_pass)},
                     {"actual", "检查符合规则"},
                     {"subject", std::string(NONE_TEXT)}};
    offer(first, row);
    pending_pass.clear();
  };

  for (const models::CheckResult* result : ordered_results(results)) {
    if (resolve_output_policy(*result) == nullptr) continue;
    const bool risk = is_risk_result(*result);
    if (only_risks && !risk) continue;
    if (!only_risks && is_pass_result(*result)) {
      // A run of neighbouring pass results with one label makes one row; a change of label closes
      // the run.
      if (!pending_pass.empty() && pass_merge_label(*pending_pass.front()) != pass_merge_label(*result)) flush_pass();
      pending_pass.push_back(result);
      continue;
    }
    // Pass rows collected so far must come out before the rows of this result, or the order and
    // numbering would no longer follow the sorted results.
    flush_pass();

    std::vector<std::string> details = detail_rows(*result);
    // All details are shown only for a risk result with expansion; otherwise the first one stands
    // for the result.
    if (!(expand_details && risk) && details.size() > 1) details.resize(1);
    for (const std::string& detail : details) {
      const ParsedDetail parsed = split_detail(detail);
      auto [page, location] = split_page_and_location(parsed.location);

      std::string source = parsed.error_detail;
      // user_actual sees only this text, so the object name from the location, or the number found
      // in the heading, has to be added where the wording may depend on it.
      if (result->item == "文本框/艺术字/形状等对象")
        source = parsed.location + " " + parsed.error_detail;
      else if (is_heading_number_item(*result) && !parsed.excerpt.empty())
        source = parsed.error_detail + "：" + parsed.excerpt;
      const std::string raw_actual = user_actual(*result, source);
      const std::string actual = apply_output_policy_actual(*result, source, raw_actual);

      const bool line_row = is_line_location(location) || result->item == LINE_ITEM;
      // For line rows this subject is only provisional: merge_line overwrites it with the count
      // wording.
      std::string subject_source = parsed.excerpt;
      if (is_line_location(location)) subject_source = location;
      if (result->item == LINE_ITEM) subject_source = std::string(LINE_ITEM);

      // A requirement found in the detail itself is closer to the finding than that of the result,
      // so it goes first.
      const std::string requirement_source =
          parsed.requirement.empty() ? focused_requirement(*result, actual) : parsed.requirement;
      PresentedRow row{{"seq", ""},
                       {"status", user_status(*result, page, actual, location)},
                       {"item", result->item},
                       {"page", page},
                       {"location", location},
                       {"requirement", user_requirement(*result, requirement_source, actual)},
                       {"actual", actual},
                       {"subject", user_subject(*result, subject_source, actual, !parsed.quote_excerpt.empty())},
                       {"subject_full", sanitize_subject(parsed.excerpt_full.empty() ? subject_source
                                                                                     : parsed.excerpt_full)}};
      if (line_row)
        merge_line(result, row);
      else
        offer(result, row);
    }
  }
  // Without this last call, a run of pass results at the end of the list would give no row.
  flush_pass();
  return out;
}

}  // namespace tessaly::result_presenter
