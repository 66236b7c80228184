// The body paragraph format phase, the run records it shares with the full-document appearance
// checks, and the format comparisons that the heading, table, picture and text-box checks reuse.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/check/openxml_format_inspector.h"
#include "engine/check/word_checker.h"
#include "engine/rules/rule_parser.h"

namespace tessaly::word_checker {

namespace wu = word_utils;

namespace {

constexpr std::string_view CATEGORY = "正文格式";
constexpr std::string_view PRESENT = "有";
constexpr std::string_view NOT_ALLOWED = "不允许";
// In points: a required 20 accepts line spacing from 19.2 to 20.8.
constexpr double LINE_POINTS_TOLERANCE = 0.8;
// In multiples of a line, so a required 1.5 accepts 1.45 to 1.55. It is kept apart from the point
// tolerance because 0.8 of a line would let nearly everything pass.
constexpr double LINE_MULTIPLE_TOLERANCE = 0.05;
constexpr double CHARACTER_TOLERANCE = 0.01;
constexpr double INDENT_CM_TOLERANCE = 0.04;
constexpr double INDENT_CHARS_TOLERANCE = 0.15;
constexpr double SPACING_TOLERANCE = 0.1;
// Stands in for the font size when an indent has to be converted between points and characters and
// the size is missing or zero, which also keeps the division away from zero.
constexpr double DEFAULT_BASE_SIZE_PT = 14.0;

// Exact ties go to the even digit, so 0.125 becomes 0.12 and not 0.13. Values from the document
// and values worked out from a rule both pass through here before they are compared.
double round2(double x) { return numbers::round_half_even(x, 2); }
std::string number_text(double x) { return numbers::general(x); }
// A null rule value becomes empty text, which the font comparisons take as "no font required".
std::string rule_text(const json::Value& value) { return value.is_null() ? "" : json::to_display_text(value); }

// The attribute w:val of a child of a property element, as a number.
std::optional<double> child_val(const xml::Node& props, std::string_view child) {
  // A missing property element, child or attribute gives nullopt, not zero, because the right
  // default depends on the property: run_character_value uses 100 for the scale and 0 for the
  // others.
  if (!props) return std::nullopt;
  const xml::Node element = props.child(child);
  if (!element) return std::nullopt;
  const auto value = element.attribute("w:val");
  if (!value) return std::nullopt;
  return text::parse_float(*value);
}

// The returned names are compared literally with the rule's text in alignment(), so changing one
// here changes which paragraphs pass. A value outside this list gives 未设置.
std::string alignment_name(std::string_view value) {
  if (value == "left") return "左对齐";
  if (value == "center") return "居中";
  if (value == "right") return "右对齐";
  if (value == "both") return "两端对齐";
  if (value == "distribute") return "分散对齐";
  return "未设置";
}

// The code is the position in the table, so the order of the names is fixed: 3 gives 两端对齐.
// Negative codes and codes above 4 give 未设置 and do not read past the array.
std::string alignment_name(int code) {
  static constexpr std::string_view NAMES[] = {"左对齐", "居中", "右对齐", "两端对齐", "分散对齐"};
  if (code >= 0 && code < 5) return std::string(NAMES[code]);
  return "未设置";
}

// Returns the same words that line_spacing_mode puts in its kind, so line_spacing() can compare
// the two directly. An absent or unknown rule gives nullopt, which sends
// paragraph_line_spacing_fast on to the next source.
std::optional<std::string> line_rule_type(const xml::Node& ppr) {
  const auto rule = docx::ParagraphFormat(ppr).line_spacing_rule();
  if (!rule) return std::nullopt;
  if (*rule == "exact") return "固定值";
  if (*rule == "atLeast") return "最小值";
  if (*rule == "auto") return "多倍";
  return std::nullopt;
}

// The pointer refers into the map entry, so it must not outlive the map or a change to that entry.
// Null means either that the paragraph has no numbering entry or that the entry carries no level
// spec.
const LevelSpec* level_spec_of(const AutoNumberInfo& info, long long index) {
  const auto found = info.find(index);
  if (found == info.end() || !found->second.spec) return nullptr;
  return &*found->second.spec;
}

// Tells a bare number from a named size: "14", "10.5" and ".5" pass, while "小四", "1.2.3", "-3" and
// a lone "." do not.
bool plain_decimal(std::string_view label) {
  if (label.empty()) return false;
  bool digit = false;
  std::size_t points = 0;
  for (char c : label) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c == '.')
      ++points;
    else
      return false;
  }
  // The digit test rejects a label made of a point alone, and the count rejects a second point.
  return digit && points <= 1;
}

// Walks the text runs of the paragraphs: one unit per run, one finding (run path, run excerpt)
// per run that `actual_of` gives an actual text.
using RunActual = std::function<std::optional<std::string>(const docx::Run&, const docx::Paragraph&)>;
// The first value counts the runs examined and the second holds the failures. The caller's
// function decides what a failure is by returning text, and nullopt means the run passes.
std::pair<long long, std::vector<models::FindingDetail>> run_findings(std::span<const NumberedParagraph> paragraphs,
                                                                      const RunActual& actual_of) {
  long long checked = 0;
  std::vector<models::FindingDetail> findings;
  for (const auto& [index, paragraph] : paragraphs) {
    const std::string paragraph_text = paragraph.text();
    for (const docx::Run& run : paragraph_runs(paragraph)) {
      // Counted before the test, so runs that pass are part of the total as well.
      ++checked;
      if (auto actual = actual_of(run, paragraph))
        findings.push_back(body_finding(index, *actual, run_excerpt(run, paragraph_text), {.run = run}));
    }
  }
  return {checked, std::move(findings)};
}

}  // namespace

// ---- Format comparisons -------------------------------------------------------------------

namespace {

// A font name, lower-cased, with an English name of a Chinese font given as its Chinese name.
std::string font_identity(std::string_view name) {
  // Keys must be lower case, because the name is lowered before the lookup. The values are lower
  // case too, as in 仿宋_gb2312, so that they compare equal to a lowered Chinese name that is not in
  // the table.
  static const std::map<std::string, std::string, std::less<>> CHINESE_NAMES = {
      {"simsun", "宋体"},
      {"simhei", "黑体"},
      {"kaiti", "楷体"},
      {"fangsong", "仿宋"},
      {"microsoft yahei", "微软雅黑"},
      {"dengxian", "等线"},
      {"nsimsun", "新宋体"},
      {"fangsong_gb2312", "仿宋_gb2312"},
      {"kaiti_gb2312", "楷体_gb2312"},
  };
  std::string lowered = text::lower(text::strip(name));
  const auto found = CHINESE_NAMES.find(lowered);
  // A name without an entry is kept in its lowered form, so "Arial" and "ARIAL" still compare as
  // equal.
  return found == CHINESE_NAMES.end() ? lowered : found->second;
}

}  // namespace

// Compares identities by containment in both directions, so "SimSun" matches 宋体 and "仿宋_GB2312"
// matches 仿宋 whichever of the two is required. The price is breadth: 新宋体 also matches 宋体.
bool match_font(std::string_view actual, std::string_view expected) {
  if (expected.empty()) return true;
  // The empty cases come first because an empty text is contained in any other and would match
  // below.
  if (actual.empty()) return false;
  const std::string a = font_identity(actual);
  const std::string e = font_identity(expected);
  return text::contains(a, e) || text::contains(e, a);
}

bool match_pt(std::optional<double> actual, std::optional<double> expected, double tolerance) {
  // The order of the two tests matters: with nothing required even an unknown size passes, but
  // with a requirement an unknown size fails.
  if (!expected) return true;
  if (!actual) return false;
  // A value right at the tolerance passes, whatever its binary rounding ("20.6" against 20 by 0.6).
  return std::fabs(*actual - *expected) <= tolerance + 1e-9;
}

// Builds one text holding all font problems of a run, empty when there are none. Only the slots
// its characters use are examined, so a purely Latin run is not faulted for its Chinese font. With
// 宋体 required, ascii "Times New Roman" and hAnsi "Arial" give three parts: one for each name and
// one for the mixture.
std::string font_problem_from_names(const wu::FontNames& names, std::string_view expected,
                                    const wu::FontSlots& slots) {
  if (expected.empty()) return {};
  std::vector<std::string> problems;
  const std::string east_asia = names.east_asia.value_or("");
  // An unset Chinese font becomes empty text, which match_font rejects whenever a font is
  // required, so it is reported as 未设置.
  if (slots.east_asia && !match_font(east_asia, expected))
    problems.push_back("中文字体实际" + (east_asia.empty() ? "未设置" : east_asia));
  std::vector<std::string> western;
  // Collects the distinct Western names in use. When ascii and hAnsi name the same font, it enters
  // the list once and gives one problem instead of two.
  for (const auto& [name, used] : {std::pair{&names.ascii, slots.ascii}, std::pair{&names.h_ansi, slots.h_ansi}})
    if (used && *name && !(*name)->empty() && std::find(western.begin(), western.end(), **name) == western.end())
      western.push_back(**name);
  // Reported once even when both Western slots are used and neither has a name.
  if ((slots.ascii || slots.h_ansi) && western.empty()) problems.emplace_back("西文字体未设置");
  for (const auto& name : western)
    if (!match_font(name, expected)) problems.push_back("西文字体实际" + name);
  // Two different names are reported as a mixture in addition to any mismatch, even if each of
  // them matches the required font by itself.
  if (western.size() == 2) problems.push_back("西文字体混用" + western[0] + "/" + western[1]);
  std::string joined;
  for (const auto& problem : problems) joined += (joined.empty() ? "" : "、") + problem;
  return joined;
}

// Resolves the names and slots directly from the run and the given style sources, without the
// cached run records that the body rules use.
std::string font_problem(const docx::Run& run, const docx::Paragraph& paragraph, std::string_view expected,
                         const wu::StyleSources& style_rpr_sources) {
  return font_problem_from_names(wu::get_run_font_names(run, paragraph, style_rpr_sources), expected,
                                 wu::get_run_font_slots(run, paragraph));
}

// Shortens the problem text for the "actual" column: "中文字体实际黑体、西文字体实际Arial" becomes
// "中文黑体、西文Arial". Problems joined with 、 all stay, since only a full-width comma ， cuts the text.
// The wording removed here must stay in step with the texts built in the functions that report
// font problems.
std::string font_problem_actual(const std::string& problem) {
  std::string actual = text::replace_all(problem, "字体实际", "");
  if (const auto comma = actual.find("，"); comma != std::string::npos) actual.resize(comma);
  return actual.empty() ? "未设置" : actual;
}

// The level's w:rPr formats its label only: a bullet's glyph font is no text font, and a slot the
// level leaves unnamed takes the paragraph's font. So only the names a numbered level states are
// compared.
std::string numbering_font_problem(const LevelSpec* spec, std::string_view expected, std::string_view label) {
  // Null spec, no stated names, no required font and bullets all end here with no problem.
  if (!spec || !spec->font_names || expected.empty() || spec->fmt == "bullet") return {};
  const wu::FontNames& names = *spec->font_names;
  // Without a known label text there is no way to tell which slots it uses, so all of them are
  // compared.
  const wu::FontSlots slots = label.empty() ? wu::FontSlots::all() : wu::font_slots_of_text(label);
  std::vector<std::string> problems;
  // Unlike for a run, an unset or empty name is passed over here and not reported as 未设置.
  if (slots.east_asia && names.east_asia && !names.east_asia->empty() && !match_font(*names.east_asia, expected))
    problems.push_back("中文字体实际" + *names.east_asia);
  std::vector<std::string> western;
  for (const auto& [name, used] : {std::pair{&names.ascii, slots.ascii}, std::pair{&names.h_ansi, slots.h_ansi}})
    if (used && *name && !(*name)->empty() && std::find(western.begin(), western.end(), **name) == western.end())
      western.push_back(**name);
  for (const auto& name : western)
    if (!match_font(name, expected)) problems.push_back("西文字体实际" + name);
  if (western.size() == 2) problems.push_back("西文字体混用" + western[0] + "/" + western[1]);
  return text::join(problems, "、");
}

// Nullopt covers both a missing level and a level that states no size. The size rule reports
// neither.
std::optional<double> numbering_size(const LevelSpec* spec) {
  if (!spec) return std::nullopt;
  return spec->font_size_pt;
}

// Absent indents count as zero, and the absolute value lets a negative indent count as well. One
// value beyond 1.5 is enough, for example a left indent of 21 points.
bool numbering_has_indent(const LevelSpec* spec) {
  if (!spec) return false;
  for (const auto& value : {spec->left_indent_pt, spec->right_indent_pt, spec->hanging_indent_pt,
                            spec->first_line_indent_pt, spec->left_indent_chars, spec->right_indent_chars,
                            spec->hanging_indent_chars, spec->first_line_indent_chars})
    if (std::fabs(value.value_or(0.0)) > 1.5) return true;
  return false;
}

// The paragraph's indent and the level's are added, with a missing one taken as zero: 0 from the
// paragraph and 21 from the level give 21 points.
double effective_first_indent_pt(const docx::Paragraph& paragraph, const LevelSpec* spec) {
  const double own = wu::get_first_line_indent_pt(paragraph).value_or(0.0);
  const double level = spec ? spec->first_line_indent_pt.value_or(0.0) : 0.0;
  return own + level;
}

// Prefers indents stated in characters. If either the paragraph or the level states one, the two
// are added and points are ignored. Otherwise the points are divided by the font size: 28 points
// at size 14 give 2.
double effective_first_indent_chars(const docx::Paragraph& paragraph, const LevelSpec* spec,
                                    std::optional<double> size_pt) {
  const auto own = wu::get_first_line_indent_chars(paragraph);
  const auto level = spec ? spec->first_line_indent_chars : std::nullopt;
  if (own || level) return own.value_or(0.0) + level.value_or(0.0);
  // Both a missing size and a size of zero fall back to the default, so the division below is
  // defined.
  const double size = size_pt && *size_pt != 0.0 ? *size_pt : DEFAULT_BASE_SIZE_PT;
  return round2(effective_first_indent_pt(paragraph, spec) / size);
}

// Reads the run's own properties and no style. The units follow the Word format: spacing is in
// twentieths of a point, so 20 gives 1; position is in half points, so 6 gives 3; scale is a
// percentage. A property that is not set yields its normal value, 100 for the scale and 0 for the
// other two.
double run_character_value(const docx::Run& run, std::string_view kind) {
  const xml::Node rpr = run ? run.rpr() : xml::Node();
  if (kind == "spacing") return child_val(rpr, "w:spacing").value_or(0.0) / 20.0;
  if (kind == "scale") return child_val(rpr, "w:w").value_or(100.0);
  if (kind == "position") return child_val(rpr, "w:position").value_or(0.0) / 2.0;
  return 0.0;
}

// Splits the mode of the rule into a unit and a required kind of line rule. The kind must be
// spelled as in line_rule_type.
LineSpacingMode line_spacing_mode(std::string_view mode) {
  std::string trimmed = text::strip(mode);
  // An empty mode is read as fixed points.
  if (trimmed.empty()) trimmed = "固定（磅）";
  if (trimmed == "倍") return {"倍", ""};
  if (trimmed == "最小（磅）" || trimmed == "最小值") return {"磅", "最小值"};
  if (trimmed == "固定（磅）" || trimmed == "固定值") return {"磅", "固定值"};
  // Unknown mode text still means points but with an empty kind, so line_spacing() compares the
  // value and accepts any line rule type.
  return {"磅", ""};
}

// A value of 20 with 固定（磅） gives "固定值20磅", and 1.5 with 倍 gives "1.5倍". Without a value the text
// only names the sort of number that is needed.
std::string line_spacing_requirement(std::optional<double> value, std::string_view mode) {
  const LineSpacingMode parsed = line_spacing_mode(mode);
  if (parsed.unit == "倍") return value ? number_text(*value) + "倍" : "有效倍数";
  return value ? parsed.kind + number_text(*value) + "磅" : "有效磅值";
}

std::string font_size_actual_label(std::optional<double> value) {
  if (!value) return "未设置";
  std::string label = rule_parser::font_size_label(json::Value(*value));
  if (label.empty()) return "未设置";
  // Only a bare number needs the unit; a named size is complete as it is.
  if (plain_decimal(label)) label += "磅";
  return label;
}

std::string multiple_line_spacing_actual(std::optional<double> value) {
  if (!value) return "未设置";
  // Values from 0.99 to 1.01 are shown as single spacing.
  if (std::fabs(*value - 1.0) <= 0.01) return "单倍行距";
  return number_text(*value) + "倍行距";
}

std::string point_line_spacing_actual(std::optional<double> points, const std::optional<std::string>& type) {
  if (!points) return "未设置";
  return type.value_or("固定值") + number_text(*points) + "磅";
}

std::string measurement_requirement(std::optional<double> value, std::string_view unit) {
  return value ? number_text(*value) + std::string(unit) : "有效数值";
}

// Wording for an indent that was measured in points. One inch is 72 points or 2.54 cm, so 36
// points give 1.27 cm. Units other than cm are shown in characters, where a stated character value
// wins over one worked out from the size: 28 points at size 14 give 2.
std::string measurement_actual(double actual_pt, std::string_view unit, std::optional<double> size_pt,
                               std::optional<double> actual_chars) {
  if (unit == "cm") return number_text(actual_pt * 2.54 / 72.0) + "cm";
  if (actual_chars) return number_text(*actual_chars) + "字符";
  if (size_pt) return number_text(actual_pt / *size_pt) + "字符";
  return "字符单位无法换算";
}

// Has three results: true and false for a comparison that was made, and nullopt when the required
// value cannot be converted to points. Callers must keep nullopt apart from false. A missing
// required value gives false.
std::optional<bool> measurement_matches(double actual_pt, std::optional<double> expected, std::string_view unit,
                                        std::optional<double> size_pt, std::optional<double> actual_chars) {
  if (!expected) return false;
  // Compares in characters when the document states them, so no font size is involved and rounding
  // through points is avoided.
  if (unit == "字符" && actual_chars) return std::fabs(*actual_chars - *expected) <= INDENT_CHARS_TOLERANCE;
  // An indent of practically zero meets a requirement of zero before any conversion, so this case
  // gives an answer even when the font size is unknown.
  if (std::fabs(actual_pt) <= 0.1 && std::fabs(*expected) <= 0.01) return true;
  const auto expected_pt = openxml_format_inspector::measurement_to_points(*expected, unit, size_pt);
  if (!expected_pt) return std::nullopt;
  // For cm the tolerance is 0.8 points. For other units it grows with the font size: 20% of size
  // 14 is 2.8 points, while at size 5 the floor of 1.2 applies.
  const double tolerance = unit == "cm" ? 0.8 : std::max(1.2, 0.2 * size_pt.value_or(0.0));
  return std::fabs(actual_pt - *expected_pt) <= tolerance;
}

// Runs a yes-or-no test over the text runs and turns each yes into a finding with the same fixed
// text. The test is called during this function, so it may capture the caller's locals by
// reference.
models::CheckResult body_effect_result(std::string_view rule_key, std::string_view item,
                                       std::span<const NumberedParagraph> paragraphs,
                                       const std::function<bool(const docx::Run&, const docx::Paragraph&)>& test,
                                       std::string_view actual, std::string_view requirement) {
  auto [checked, findings] = run_findings(paragraphs, [&](const docx::Run& run, const docx::Paragraph& paragraph) {
    return test(run, paragraph) ? std::optional<std::string>(actual) : std::nullopt;
  });
  return rule_result(CATEGORY, {.rule_key = std::string(rule_key), .item = std::string(item),
                                .requirement = std::string(requirement), .checked = checked,
                                .findings = std::move(findings)});
}

// ---- Run records and fast paragraph readers -----------------------------------------------

const std::vector<RunRecord>& DuroZozWordChecker::body_run_records(long long index, const docx::Paragraph& paragraph) {
  // The cache is keyed by the index alone, so an index must stand for the same paragraph on each
  // call; a different paragraph passed with a known index would get the old records.
  if (auto found = body_run_records_cache_.find(index); found != body_run_records_cache_.end()) return found->second;

  // The style's values are the same for all runs of the paragraph, so they are read once here,
  // ahead of the loop, and used below for whatever a run leaves open.
  const std::optional<docx::Style> style = paragraph_style_fast(paragraph);
  const auto style_fonts = style_value(style, style_values::RUN_FONTS, [](const docx::Style& s) {
    return std::optional<wu::FontNames>(wu::get_style_rfonts(s));
  });
  const auto style_size =
      style_value(style, style_values::FONT_SIZE, [](const docx::Style& s) { return wu::get_style_font_size_pt(s); });
  const auto style_bold =
      style_value(style, style_values::BOLD, [](const docx::Style& s) { return wu::get_style_bool(s, "bold"); });
  const auto style_italic =
      style_value(style, style_values::ITALIC, [](const docx::Style& s) { return wu::get_style_bool(s, "italic"); });
  const auto style_underline = style_value(style, style_values::UNDERLINE,
                                           [](const docx::Style& s) { return wu::get_style_bool(s, "underline"); });

  std::vector<RunRecord> records;
  for (const docx::Run& run : paragraph_runs(paragraph)) {
    check_cancelled();
    RunRecord record{
        .run = run, .font_names = wu::get_run_font_names(run, paragraph), .font_slots = wu::get_run_font_slots(run, paragraph)};
    if (style_fonts) {
      // A key still empty takes the style chain's name, when that name is not empty.
      auto fill = [](std::optional<std::string>& name, const std::optional<std::string>& from_style) {
        if ((!name || name->empty()) && from_style && !from_style->empty()) name = from_style;
      };
      fill(record.font_names.east_asia, style_fonts->east_asia);
      fill(record.font_names.ascii, style_fonts->ascii);
      fill(record.font_names.h_ansi, style_fonts->h_ansi);
    }
    record.size_pt = wu::get_run_font_size_pt(run, paragraph);
    // The style is asked only after the run-level lookup has given no size, which keeps direct
    // formatting ahead of the style.
    if (!record.size_pt) record.size_pt = style_size;
    record.bold = wu::get_run_bold(run, paragraph);
    // This tests whether a value is present, not whether it is true. A run that explicitly turns
    // bold off holds false and keeps it, even under a bold style. Italic and underline work the
    // same way.
    if (!record.bold) record.bold = style_bold;
    record.italic = wu::get_run_italic(run, paragraph);
    if (!record.italic) record.italic = style_italic;
    record.underline = wu::get_run_underline(run, paragraph);
    if (!record.underline) record.underline = style_underline;
    record.strike = wu::run_has_word_effect(run, "strike", paragraph);
    records.push_back(std::move(record));
  }
  // The list is stored only once it is complete, so an exception thrown during the loop leaves no
  // partial records for later rules to read.
  return body_run_records_cache_.emplace(index, std::move(records)).first->second;
}

// Counterpart of body_effect_result for properties held in the run records. Several rules and the
// full-document checks can share one reading of the runs this way.
models::CheckResult DuroZozWordChecker::body_cached_effect_result(std::string_view rule_key, std::string_view item,
                                                                  std::span<const NumberedParagraph> paragraphs,
                                                                  std::optional<bool> (*flag)(const RunRecord&)) {
  long long checked = 0;
  std::vector<models::FindingDetail> findings;
  for (const auto& [index, paragraph] : paragraphs) {
    check_cancelled();
    const std::string paragraph_text = paragraph.text();
    for (const RunRecord& record : body_run_records(index, paragraph)) {
      check_cancelled();
      ++checked;
      // Comparing with true matters because the flag is optional: both false and "not stated"
      // pass, and only a definite true is reported.
      if (flag(record) == true)
        findings.push_back(body_finding(index, std::string(PRESENT), run_excerpt(record.run, paragraph_text),
                                        {.run = record.run}));
    }
  }
  return rule_result(CATEGORY, {.rule_key = std::string(rule_key), .item = std::string(item),
                                .requirement = std::string(NOT_ALLOWED), .checked = checked,
                                .findings = std::move(findings)});
}

// Looks for the spacing in the paragraph, then its style, then the document defaults. At most one
// of points and multiple is set, and line_spacing() relies on that to tell the two sorts apart. If
// no source states a spacing, both stay empty.
DuroZozWordChecker::LineSpacingFacts DuroZozWordChecker::paragraph_line_spacing_fast(
    const docx::Paragraph& paragraph) {
  LineSpacingFacts facts;
  if (!paragraph) return facts;
  const std::optional<docx::Style> style = paragraph_style_fast(paragraph);
  const xml::Node defaults = paragraph.document().styles().default_ppr();

  docx::LineSpacing value = docx::ParagraphFormat(paragraph.ppr()).line_spacing();
  if (!value.stated()) {
    const auto inherited = style_value(style, style_values::LINE_SPACING, [](const docx::Style& s) {
      return wu::get_style_paragraph_value(s, "line_spacing");
    });
    if (inherited) value = *inherited;
  }
  if (!value.stated()) value = docx::ParagraphFormat(defaults).line_spacing();
  // A length is held in EMU, 12700 to the point, so 254000 becomes 20 points.
  if (value.length)
    facts.points = round2(static_cast<double>(*value.length) / static_cast<double>(docx::EMU_PER_POINT));
  else if (value.multiple)
    facts.multiple = round2(*value.multiple);

  // The rule type is searched for separately from the value, through the same order of sources, so
  // the two may come from different places.
  facts.type = line_rule_type(paragraph.ppr());
  if (!facts.type)
    facts.type = style_value(style, style_values::LINE_RULE_TYPE, [this](const docx::Style& s) {
      std::optional<std::string> type;
      // Walks along the style chain and stops at the first style with a known line rule, so later
      // links cannot override it.
      for (const docx::Style& link : style_chain_fast(s))
        if ((type = line_rule_type(link.ppr()))) break;
      return type;
    });
  if (!facts.type) facts.type = line_rule_type(defaults);
  return facts;
}

// The first source that states an alignment wins: paragraph, style, document defaults. With none
// of them, text is left-aligned. A stated value that alignment_name does not know still ends the
// search and gives 未设置.
std::string DuroZozWordChecker::paragraph_alignment_fast(const docx::Paragraph& paragraph) {
  if (!paragraph) return "左对齐";
  if (const auto own = docx::ParagraphFormat(paragraph.ppr()).alignment()) return alignment_name(*own);
  const auto inherited = style_value(paragraph_style_fast(paragraph), style_values::ALIGNMENT,
                                     [](const docx::Style& s) { return wu::get_style_alignment(s); });
  if (inherited) return alignment_name(*inherited);
  if (const auto fallback = docx::ParagraphFormat(paragraph.document().styles().default_ppr()).alignment())
    return alignment_name(*fallback);
  return "左对齐";
}

// ---- The phase ----------------------------------------------------------------------------

// The rules of the body format share the body paragraphs the phase covers (neither headings nor
// contents entries), their run records and their list numbering.
struct DuroZozWordChecker::BodyRules : RuleContext {
  explicit BodyRules(DuroZozWordChecker& engine) : RuleContext(engine, CATEGORY), paragraphs(engine.body_paragraphs()) {}

  // A reference to the engine's list and not a copy, so the list must stay in place while the
  // rules run.
  const std::vector<NumberedParagraph>& paragraphs;

  // Null for a paragraph without list numbering, which lets the rules skip the label check.
  const LevelSpec* level_spec(long long index) const { return level_spec_of(engine.auto_number_info_, index); }

  void report_paragraphs(std::string_view key, std::string_view item, std::string requirement, long long checked,
                         std::vector<models::FindingDetail> findings) {
    report({.rule_key = std::string(key), .item = std::string(item), .requirement = std::move(requirement),
            .checked = checked, .findings = std::move(findings)});
  }

  // A numbered paragraph contributes one unit per run and one more for its label. With three runs
  // and a level spec, four units are counted.
  void font() {
    if (!enabled("body_font_enabled")) return;
    const std::string font = rule_text(rule("body_font"));
    long long checked = 0;
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs) {
      const std::string paragraph_text = paragraph.text();
      for (const RunRecord& record : engine.body_run_records(index, paragraph)) {
        ++checked;
        const std::string problem = font_problem_from_names(record.font_names, font, record.font_slots);
        if (!problem.empty())
          findings.push_back(body_finding(index, font_problem_actual(problem), run_excerpt(record.run, paragraph_text),
                                          {.run = record.run}));
      }
      // The label is generated by the numbering and is not in any run, so it is checked by itself.
      // Its finding carries no run and quotes the visible paragraph text instead.
      if (const LevelSpec* spec = level_spec(index)) {
        ++checked;
        const auto label = engine.auto_number_labels_.find(index);
        // A paragraph without a recorded label passes empty text, which makes
        // numbering_font_problem compare all slots.
        const std::string problem =
            numbering_font_problem(spec, font, label == engine.auto_number_labels_.end() ? "" : label->second);
        if (!problem.empty())
          findings.push_back(
              body_finding(index, font_problem_actual(problem), engine.visible_paragraph_text(index, paragraph)));
      }
    }
    report_paragraphs("body_font_enabled", "字体", font, checked, std::move(findings));
  }

  // If the rule holds no usable number, match_pt accepts every size and nothing is reported,
  // though the units are still counted.
  void size() {
    if (!enabled("body_size_enabled")) return;
    const auto size = to_float(rule("body_size_pt"));
    long long checked = 0;
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs) {
      const std::string paragraph_text = paragraph.text();
      for (const RunRecord& record : engine.body_run_records(index, paragraph)) {
        ++checked;
        if (!match_pt(record.size_pt, size))
          findings.push_back(body_finding(index, font_size_actual_label(record.size_pt),
                                          run_excerpt(record.run, paragraph_text), {.run = record.run}));
      }
      if (const LevelSpec* spec = level_spec(index)) {
        ++checked;
        // A level that states no size is counted but not reported.
        if (const auto level_size = numbering_size(spec); level_size && !match_pt(level_size, size))
          findings.push_back(
              body_finding(index, font_size_actual_label(level_size), engine.visible_paragraph_text(index, paragraph)));
      }
    }
    report_paragraphs("body_size_enabled", "字号", size ? rule_parser::font_size_label(json::Value(*size)) : "", checked,
                      std::move(findings));
  }

  // Each paragraph is one unit. With 固定（磅） and 20, an exact 20.5 passes, an "at least" 20 fails on
  // its type, and a multiple of 1.5 fails because it has no point value.
  void line_spacing() {
    if (!enabled("body_line_spacing_enabled")) return;
    const auto expected = to_float(rule("body_line_spacing_pt"));
    const std::string mode = rule_text(rule("body_line_spacing_mode"));
    const LineSpacingMode parsed = line_spacing_mode(mode);
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs) {
      const LineSpacingFacts facts = engine.paragraph_line_spacing_fast(paragraph);
      std::optional<std::string> actual;
      if (parsed.unit == "倍") {
        // A rule in multiples cannot be met by a spacing in points, so the point value itself is
        // reported, with no attempt to convert it.
        if (!facts.multiple)
          actual = point_line_spacing_actual(facts.points, facts.type);
        else if (!match_pt(facts.multiple, expected, LINE_MULTIPLE_TOLERANCE))
          actual = multiple_line_spacing_actual(facts.multiple);
      } else if (!facts.points) {
        // No point value means either a multiple or no stated spacing at all; the helper words the
        // second case as 未设置.
        actual = multiple_line_spacing_actual(facts.multiple);
      } else if ((!parsed.kind.empty() && facts.type != parsed.kind) ||
                 !match_pt(facts.points, expected, LINE_POINTS_TOLERANCE)) {
        actual = point_line_spacing_actual(facts.points, facts.type);
      }
      if (actual) findings.push_back(body_finding(index, *actual, paragraph.text()));
    }
    report_paragraphs("body_line_spacing_enabled", "行距", line_spacing_requirement(expected, mode),
                      static_cast<long long>(paragraphs.size()), std::move(findings));
  }

  // A run property that must not be on, read from the run records.
  void forbidden_run_property(std::string_view key, std::string_view item, std::optional<bool> (*flag)(const RunRecord&)) {
    if (enabled(key)) report(engine.body_cached_effect_result(key, item, paragraphs, flag));
  }
  void bold() {
    forbidden_run_property("body_bold_forbidden", "加粗", [](const RunRecord& r) { return r.bold; });
  }
  void italic() {
    forbidden_run_property("body_italic_forbidden", "倾斜", [](const RunRecord& r) { return r.italic; });
  }
  void underline() {
    forbidden_run_property("body_underline_forbidden", "下划线", [](const RunRecord& r) { return r.underline; });
  }
  void strike() {
    // Strike is a plain bool in the record, without a "not stated" case, and is wrapped to fit the
    // common flag signature.
    forbidden_run_property("body_strike_forbidden", "删除线",
                           [](const RunRecord& r) { return std::optional<bool>(r.strike); });
  }

  // The spacing, scale ("scale") or position of the characters of each run against its value.
  void character_value(std::string_view key, std::string_view item, std::string_view kind, std::string_view value_key,
                       std::string_view unit) {
    if (!enabled(key)) return;
    const auto expected = to_float(rule(value_key));
    auto [checked, findings] = run_findings(paragraphs, [&](const docx::Run& run, const docx::Paragraph&) {
      const double value = run_character_value(run, kind);
      std::optional<std::string> actual;
      // The required value must be present for a run to pass. Without one, every run is reported,
      // unlike in size(), where a missing value lets all runs through.
      if (expected && std::fabs(value - *expected) <= CHARACTER_TOLERANCE) return actual;
      if (kind == "scale")
        actual = number_text(value) + "%";
      else if (std::fabs(value) <= CHARACTER_TOLERANCE)
        actual = "标准";
      else if (kind == "spacing")
        actual = "非标准";
      else
        actual = value > 0 ? "上移" : "下移";
      return actual;
    });
    report_paragraphs(key, item, measurement_requirement(expected, unit), checked, std::move(findings));
  }
  void character_spacing() {
    character_value("body_character_spacing_enabled", "字符间距", "spacing", "body_character_spacing_pt", "磅");
  }
  void character_scale() {
    character_value("body_character_scale_enabled", "字符缩放", "scale", "body_character_scale_percent", "%");
  }
  void character_position() {
    character_value("body_character_position_enabled", "字符位置", "position", "body_character_position_pt", "磅");
  }

  void alignment() {
    if (!enabled("body_alignment_enabled")) return;
    // Compared as text with the names from alignment_name, so the rule must use exactly those,
    // such as 两端对齐.
    const std::string required = rule_text(rule("body_alignment"));
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs) {
      const std::string actual = engine.paragraph_alignment_fast(paragraph);
      if (actual != required) findings.push_back(body_finding(index, actual, paragraph.text()));
    }
    report_paragraphs("body_alignment_enabled", "对齐方式", required, static_cast<long long>(paragraphs.size()),
                      std::move(findings));
  }

  void first_indent() {
    if (!enabled("body_first_indent_enabled")) return;
    const auto expected = to_float(rule("body_first_indent_chars"));
    std::string unit = text::strip(rule_text(rule("body_first_indent_unit")));
    if (unit.empty()) unit = "字符";
    // One character is taken as wide as the body size the rules require, not the size found in the
    // paragraph, so all paragraphs are measured by the same width.
    double base_size = to_float(rule("body_size_pt")).value_or(0.0);
    if (base_size == 0.0) base_size = DEFAULT_BASE_SIZE_PT;
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs) {
      const LevelSpec* spec = level_spec(index);
      const double points = effective_first_indent_pt(paragraph, spec);
      // Decides which comparison applies below: characters stated by the paragraph or its level
      // are compared directly, and otherwise points are compared.
      const bool chars_stated =
          wu::get_first_line_indent_chars(paragraph) || (spec && spec->first_line_indent_chars);
      const double chars = effective_first_indent_chars(paragraph, spec, base_size);
      // A missing required value fails every paragraph. It also guards the tests below, where the
      // short circuit keeps the empty optional from being read.
      bool fails = !expected;
      if (unit == "cm") {
        fails = fails || std::fabs(points * 2.54 / 72.0 - *expected) > INDENT_CM_TOLERANCE;
      } else if (chars_stated) {
        // A required 2 accepts 1.85 to 2.15 characters.
        fails = fails || std::fabs(chars - *expected) > INDENT_CHARS_TOLERANCE;
      } else if (expected) {
        // Points are compared with the width of the required characters: 2 at size 14 is 28
        // points, and the tolerance is 35% of the size, 4.9 points, so 23.1 to 32.9 pass. For very
        // small sizes the floor of 1.2 points applies.
        fails = std::fabs(points - round2(*expected * base_size)) > std::max(1.2, base_size * 0.35);
      }
      if (!fails) continue;
      const std::string actual =
          unit == "cm" ? number_text(points / 28.3464567) + "cm" : number_text(chars) + "字符";
      findings.push_back(body_finding(index, actual, paragraph.text()));
    }
    report_paragraphs("body_first_indent_enabled", "首行缩进", measurement_requirement(expected, unit),
                      static_cast<long long>(paragraphs.size()), std::move(findings));
  }

  // Spacing before (or after) each paragraph against its value, in its unit.
  void spacing(std::string_view key, std::string_view item, std::string_view value_key, std::string_view unit_key,
               bool before) {
    if (!enabled(key)) return;
    const auto expected = to_float(rule(value_key));
    std::string unit = text::strip(rule_text(rule(unit_key)));
    if (unit.empty()) unit = "磅";
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs) {
      // Line-based spacing is read as lines and not converted from points, so the value and the
      // requirement are in the same unit.
      const wu::SpacingPair pair = unit == "行" ? wu::get_paragraph_spacing_before_after_lines(paragraph)
                                                : wu::get_paragraph_spacing_before_after_pt(paragraph);
      // Spacing that is not stated counts as zero and so meets a requirement of 0.
      const double value = (before ? pair.before : pair.after).value_or(0.0);
      // Without a required value no paragraph takes this exit, and each one is reported with its
      // actual spacing.
      if (expected && std::fabs(value - *expected) <= SPACING_TOLERANCE) continue;
      findings.push_back(body_finding(index, number_text(value) + unit, paragraph.text()));
    }
    report_paragraphs(key, item, measurement_requirement(expected, unit), static_cast<long long>(paragraphs.size()),
                      std::move(findings));
  }
  void spacing_before() {
    spacing("body_paragraph_before_enabled", "段前间距", "body_paragraph_before_pt", "body_paragraph_before_unit", true);
  }
  void spacing_after() {
    spacing("body_paragraph_after_enabled", "段后间距", "body_paragraph_after_pt", "body_paragraph_after_unit", false);
  }

  // A Word effect that must not be on any run.
  void forbidden_effect(std::string_view key, std::string_view item, std::string_view effect) {
    if (!enabled(key)) return;
    // Tests the runs directly, because the run records hold no highlight, shading or emphasis.
    report(body_effect_result(key, item, paragraphs, [&](const docx::Run& run, const docx::Paragraph& paragraph) {
      return wu::run_has_word_effect(run, effect, paragraph);
    }));
  }
  void highlight() { forbidden_effect("body_highlight_forbidden", "突出显示", "highlight"); }
  void shading() { forbidden_effect("body_shading_forbidden", "底纹", "shading"); }
  void emphasis() { forbidden_effect("body_emphasis_forbidden", "着重号", "emphasis"); }
};

void DuroZozWordChecker::check_body_format() {
  BodyRules context(*this);
  // Each entry pairs a method with the rule key that the method itself tests through enabled().
  // The two must be kept the same, and a new rule needs both its method and an entry here to run.
  run_rules(context, {
      {&BodyRules::font, "body_font_enabled"},
      {&BodyRules::size, "body_size_enabled"},
      {&BodyRules::line_spacing, "body_line_spacing_enabled"},
      {&BodyRules::bold, "body_bold_forbidden"},
      {&BodyRules::italic, "body_italic_forbidden"},
      {&BodyRules::underline, "body_underline_forbidden"},
      {&BodyRules::strike, "body_strike_forbidden"},
      {&BodyRules::character_spacing, "body_character_spacing_enabled"},
      {&BodyRules::character_scale, "body_character_scale_enabled"},
      {&BodyRules::character_position, "body_character_position_enabled"},
      {&BodyRules::alignment, "body_alignment_enabled"},
      {&BodyRules::first_indent, "body_first_indent_enabled"},
      {&BodyRules::spacing_before, "body_paragraph_before_enabled"},
      {&BodyRules::spacing_after, "body_paragraph_after_enabled"},
      {&BodyRules::highlight, "body_highlight_forbidden"},
      {&BodyRules::shading, "body_shading_forbidden"},
      {&BodyRules::emphasis, "body_emphasis_forbidden"},
  });
  // The text rules of body paragraphs follow the format rules.
  append_body_text_rule_results();
}

}  // namespace tessaly::word_checker
