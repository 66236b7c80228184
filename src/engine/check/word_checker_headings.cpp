// Phases of heading formats and numbering continuity, and the body serial styles they share with
// the body text rules.
//
// "标题格式" checks each heading against the settings of its level (number, fonts, size, bold,
// alignment, indent, line spacing, spacing, outline level). "编号连续性" hands the numbered
// headings, the typed and Word-numbered body list items and the serials of table cells and text
// boxes to the numbering depth analysis and reports the breaks it finds.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/docx/part_names.h"
#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/numbering_depth_checker.h"
#include "engine/check/word_checker.h"
#include "engine/reading/word_utils_format.h"
#include "engine/rules/heading_numbering.h"
#include "engine/rules/rule_parser.h"

namespace tessaly::word_checker {

namespace wu = word_utils;
namespace ndc = numbering_depth_checker;

namespace {

// Matched against the part name of scanned texts in continuity(), so that table and text box
// serials join the body numbering from the main document part alone.
constexpr std::string_view MAIN_PART = docx::parts::DOCUMENT;
constexpr int LEVEL_COUNT = 6;
constexpr std::string_view LEVEL_NAMES[LEVEL_COUNT] = {"一级", "二级", "三级", "四级", "五级", "六级"};
constexpr std::string_view NUMBER_CATEGORY = "标题编号";
constexpr std::string_view FORMAT_CATEGORY = "标题格式";
constexpr std::string_view BODY_CATEGORY = "正文格式";
constexpr std::string_view NOT_SET = "未设置";
constexpr std::string_view BOLD_REQUIRED = "必须加粗";
constexpr std::string_view BOLD_ALLOWED = "允许加粗";
constexpr std::string_view BOLD_FORBIDDEN = "禁止加粗";
// Slack handed to match_pt for line spacing given as a multiple (倍). The points branch of
// line_spacing() passes none and takes match_pt's default.
constexpr double LINE_MULTIPLE_TOLERANCE = 0.05;
constexpr double INDENT_CHARS_TOLERANCE = 0.2;
constexpr double SPACING_TOLERANCE = 0.1;
// Compared with the absolute indent and by "greater than": 1.5 pt still passes as no indent, while
// 1.6 pt or a hanging -2 pt is reported.
constexpr double NO_INDENT_LIMIT_PT = 1.5;
// Stands in for the character size in first_indent() when the level has no size or a size of 0.
constexpr double DEFAULT_HEADING_SIZE_PT = 14.0;

// Null becomes an empty text, so callers can treat an absent setting and a blank one alike with a
// single empty() test.
std::string rule_text(const json::Value& value) { return value.is_null() ? "" : json::to_display_text(value); }
std::string number_text(double value) { return numbers::general(value); }
// level_key(2, "_bold") gives "level2_bold". The same helper builds the keys settings are read by
// and the keys results are reported under, so a changed suffix can affect both.
std::string level_key(int level, std::string_view suffix) { return "level" + std::to_string(level) + std::string(suffix); }

// ---- Body serial styles -------------------------------------------------------------------

struct SerialStyle {
  // The key that BodySerialMatch and the set of allowed styles carry; body_serial_sample() finds
  // the style again by it.
  std::string_view name;
  regex::Regex start;   // the serial at the start of the stripped text
  regex::Regex marker;  // the style named in an allowed-styles text
  // The pattern text handed to parse_number_candidate as the expected form of the serial.
  std::string_view sample;
};

// The table is built on the first call and shared afterwards, so the expressions are compiled
// once. Its order matters to body_serial_match(), which takes the first style that matches.
const std::vector<SerialStyle>& serial_styles() {
  static const std::vector<SerialStyle> styles = [] {
    std::vector<SerialStyle> list;
    auto add = [&list](std::string_view name, const char* start, const char* marker, std::string_view sample) {
      list.push_back({name, regex::Regex(start), regex::Regex(marker), sample});
    };
    add("full_parentheses", R"(^（\d+）)", R"(（1）)", "（1）");
    add("ascii_parentheses", R"(^\(\d+\))", R"(\(1\))", "(1)");
    add("digit_zh_comma", R"(^\d+、)", R"(1、)", "1、");
    // The serial needs white space after its dot, so "1.5" and "1.1 范围" are not read as item 1.
    // The marker refuses neighbouring digits for the same reason: neither "1.1" nor "11." in the
    // settings allows this style.
    add("digit_dot", R"(^\d+\.(?=\s))", R"((?<!\d)1\.(?!\d))", "1.");
    // The look-behind keeps the "1）" inside "（1）" from counting. Without it, settings that allow
    // only the full parentheses would allow this style too.
    add("digit_full_paren", R"(^\d+）)", R"((?<![（(])1）)", "1）");
    add("digit_ascii_paren", R"(^\d+\))", R"((?<![（(])1\))", "1)");
    add("letter_zh", R"(^[A-Za-z]、)", R"([aA]、)", "a、");
    add("letter_dot", R"(^[A-Za-z]\.)", R"([aA]\.)", "a.");
    // The marker wants the letter on its own between separators or the ends of the text, so "a、"
    // or "a." in the settings names its own style and not this one.
    add("letter_alone", R"(^[A-Za-z](?=\s))", R"((?:^|(?<=[,，;；\s]))[aA](?=$|[,，;；\s]))", "a");
    // The range covers the single characters ① to ⑳. In the settings the word 圈 names the style as
    // well as one of the characters does.
    add("circled", R"(^[\x{2460}-\x{2473}])", R"(圈|[\x{2460}-\x{2473}])", "①");
    return list;
  }();
  return styles;
}

// The sample a body item is recognised with: its style's when the style is allowed, else the
// first allowed style's in the order of the style names; empty without a style.
std::string body_item_sample(const std::optional<BodySerialMatch>& serial, const std::set<std::string>& allowed) {
  if (!serial) return {};
  // The test for an empty set also protects the dereference of begin() below. With "circled" and
  // "digit_dot" allowed, a typed "（1）" gets the sample "①", because "circled" sorts first in the
  // set.
  if (allowed.contains(serial->style) || allowed.empty()) return body_serial_sample(serial->style);
  return body_serial_sample(*allowed.begin());
}

// ---- Heading settings ---------------------------------------------------------------------

// "必须加粗" for true; "允许加粗" for false, null or an empty text; any other value as its text.
std::string heading_bold_mode(const json::Value& value) {
  // Booleans are handled before the text conversion so that they map to the setting's own words,
  // which bold() compares with its constants.
  if (value.is_boolean()) return std::string(value.get<bool>() ? BOLD_REQUIRED : BOLD_ALLOWED);
  const std::string written = text::strip(rule_text(value));
  return written.empty() ? std::string(BOLD_ALLOWED) : written;
}

// The expected outline level: 0 (body text) for a value holding "正文", else the level it names
// (1 to 9), else the heading level.
int outline_level(const json::Value& value, int heading_level) {
  // Body text is tested before the parser is asked, since 0 is the marker outline() uses for it. A
  // value the parser cannot read falls back to the heading's own level, so a level 3 heading then
  // expects 3.
  if (text::contains(text::strip(rule_text(value)), "正文")) return 0;
  return rule_parser::outline_level_to_int(value).value_or(heading_level);
}

std::string outline_requirement_label(int level) {
  return level == 0 ? "正文级别" : "大纲" + std::to_string(level) + "级";
}

// The paragraph's outline level; Word's body-text level (10) counts as none.
std::optional<int> actual_outline_level(const docx::Paragraph& paragraph) {
  const auto level = wu::get_outline_level(paragraph);
  // Comparing the optional with 10 is false when no level is set, so an unset level passes through
  // unchanged and both cases end as an empty result.
  if (level == 10) return std::nullopt;
  return level;
}

// A font problem as an actual text, whole: 「中文字体实际宋体」 reads 「中文宋体」.
std::string heading_font_actual(const std::string& problem) {
  std::string actual = text::replace_all(problem, "字体实际", "");
  return actual.empty() ? std::string(NOT_SET) : actual;
}

// The label comes from the same function that words the requirement in font_size(), so the
// expected and the actual size read in the same terms.
std::string size_actual(std::optional<double> size) {
  if (!size) return std::string(NOT_SET);
  std::string label = rule_parser::font_size_label(json::Value(*size));
  return label.empty() ? std::string(NOT_SET) : label;
}

// ---- Numbering continuity -----------------------------------------------------------------

// The body paragraph a location text names ("第12段", "正文第12段"), if any.
std::optional<long long> location_paragraph(const std::string& location) {
  // The search accepts the phrase anywhere in the location, so "正文第12段" and "第12段" both give 12. A
  // location without such a phrase gives no paragraph, and callers must handle the empty result.
  static const regex::Regex PARAGRAPH(R"((?:正文)?第(\d+)段)");
  const auto found = PARAGRAPH.search(location);
  if (!found) return std::nullopt;
  return text::parse_int(found->group(1));
}

// A finding at the item the issue quotes: the repeated item of a duplicate (not the first one it
// repeats), else the item itself.
models::FindingDetail issue_finding(const ndc::NumberingIssue& issue, const std::string& actual) {
  const std::string& location = issue.duplicate_location.empty() ? issue.first_location : issue.duplicate_location;
  return body_finding(location_paragraph(location), actual, issue.excerpt);
}

// An integer of a scan item's extras; 0 when absent or not an integer.
long long extra_index(const json::Value& extra, const char* key) {
  // Because 0 stands for a missing index, table serials without their indexes end up together in
  // the list "table:0:column:0".
  if (!extra.is_object()) return 0;
  const auto found = extra.find(key);
  return found != extra.end() && found->is_number_integer() ? found->get<long long>() : 0;
}

}  // namespace

// ---- Body serials ---------------------------------------------------------------------------

std::optional<BodySerialMatch> body_serial_match(std::string_view value) {
  // The patterns are anchored at the start, so leading white space has to go first. "1. 背景" gives
  // the style digit_dot with the text "1."; the white space is merely looked at and is not part of
  // the match.
  const std::string stripped = text::strip(value);
  for (const auto& style : serial_styles())
    if (auto found = style.start.search(stripped)) return BodySerialMatch{std::string(style.name), found->group()};
  return std::nullopt;
}

// A marker may stand anywhere in the settings text, so one text can name several styles: "1、，（1）"
// gives digit_zh_comma and full_parentheses. An empty result turns the body sequence off in
// continuity().
std::set<std::string> allowed_serial_styles(std::string_view allowed) {
  std::set<std::string> styles;
  for (const auto& style : serial_styles())
    if (style.marker.contains_match(allowed)) styles.emplace(style.name);
  return styles;
}

std::string body_serial_sample(std::string_view style) {
  for (const auto& known : serial_styles())
    if (known.name == style) return std::string(known.sample);
  return {};
}

// ---- "标题格式" ----------------------------------------------------------------------------

namespace {

// Null covers both a paragraph without a record and a record without a spec. The pointer leads
// into the record, so it must not be kept longer than the record lives.
const LevelSpec* spec_of(const AutoNumberRecord* record) { return record && record->spec ? &*record->spec : nullptr; }

// The review flag is passed as true where Word's numbering could not be read, which marks the
// finding as one to look at and not as a proven break of the rule.
models::FindingDetail block_finding(const BodyBlock& block, const std::string& actual, bool review = false) {
  return body_finding(block.index, actual, block.text, {.review_required = review});
}

// Every run of the heading counts; the first one `actual_of` gives a text is reported.
void report_first_run(const BodyBlock& block, long long& checked, std::vector<models::FindingDetail>& findings,
                      const std::function<std::optional<std::string>(const docx::Run&)>& actual_of) {
  bool reported = false;
  for (const docx::Run& run : paragraph_runs(block.paragraph)) {
    ++checked;
    // The loop goes on after the hit so that the count stays complete: a heading of three runs
    // whose second is wrong adds 3 to checked and one finding.
    if (reported) continue;
    if (const auto actual = actual_of(run)) {
      findings.push_back(body_finding(block.index, *actual, run_excerpt(run, block.text), {.run = run}));
      reported = true;
    }
  }
}

}  // namespace

// The rules of the heading formats share the body blocks and the heading analysis; the level
// rules judge the headings of one level at a time (select_level()), level by level.
struct DuroZozWordChecker::HeadingRules : RuleContext {
  // The base is set up first, then the members in the order they are declared. block_count reads
  // blocks.size(), so it must stay declared after blocks. Both references point at data the engine
  // hands out, so the context must not outlive the engine.
  explicit HeadingRules(DuroZozWordChecker& engine)
      : RuleContext(engine, FORMAT_CATEGORY),
        blocks(engine.body_blocks()),
        analysis(engine.heading_analysis()),
        block_count(static_cast<long long>(blocks.size())) {}

  const std::vector<BodyBlock>& blocks;
  const HeadingAnalysis& analysis;
  const long long block_count;

  // The level being judged and what its rules share.
  int level = 0;
  std::string name;
  // Pointers into blocks, not copies: the block vector must not change while the context is in
  // use.
  std::vector<const BodyBlock*> headings;
  long long heading_count = 0;
  // Gates the rules for number, fonts, size, bold, alignment, level 1 indent and outline level.
  // Line spacing and first-line indent have switches of their own, and spacing before and after
  // depends on its number being set.
  bool level_enabled = false;
  // Empty when the setting holds no number. It is read even when the level is switched off,
  // because first_indent() uses it as the character size.
  std::optional<double> size;

  // Must run before the level rules, which read the fields set here. The level has to lie between
  // 1 and 6 because it indexes LEVEL_NAMES; level 2 gives the name "二级".
  void select_level(int next) {
    level = next;
    name = std::string(LEVEL_NAMES[level - 1]);
    // Without the reset, the headings of the level judged before would be judged again against the
    // settings of this one.
    headings.clear();
    // Membership comes from level_map, while auto_numbering_required() and the continuity rule use
    // heading_levels. Walking the blocks keeps the headings in the order of the blocks.
    for (const BodyBlock& block : blocks)
      if (const auto found = analysis.level_map.find(block.index);
          found != analysis.level_map.end() && found->second == level)
        headings.push_back(&block);
    heading_count = static_cast<long long>(headings.size());
    level_enabled = enabled(level_key(level, "_enabled"));
    size = to_float(rule(level_key(level, "_size_pt")));
  }

  // Null means the engine holds no numbering record for the paragraph, so callers test the pointer
  // before reading it.
  const AutoNumberRecord* record_of(long long index) const {
    const auto found = engine.auto_number_info_.find(index);
    return found == engine.auto_number_info_.end() ? nullptr : &found->second;
  }

  // Looks at all body blocks and not just at recognised headings, so a plain paragraph that uses a
  // built-in heading style is reported too. The result is filed under the numbering category,
  // overriding the one the context was built with.
  void style_forbidden() {
    if (!enabled("heading_style_forbidden_enabled")) return;
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock& block : blocks)
      if (uses_word_heading_style(block.paragraph)) findings.push_back(block_finding(block, "使用"));
    report({.rule_key = "heading_style_forbidden_enabled", .item = "Word内置标题样式", .requirement = "不允许",
            .checked = block_count, .findings = std::move(findings), .category = std::string(NUMBER_CATEGORY)});
  }

  // Three conditions must meet: the paragraph is a heading, it carries a typed number, and it has
  // no Word numbering. A heading without a number is therefore not reported here.
  void auto_numbering_required() {
    if (!enabled("heading_auto_numbering_required_enabled")) return;
    std::vector<models::FindingDetail> findings;
    // A typed number makes no heading: only the document's headings are asked for Word's numbering.
    for (const BodyBlock& block : blocks)
      if (analysis.heading_levels.contains(block.index) && !manual_heading_token(block.text).empty() &&
          !paragraph_has_numbering(block.paragraph))
        findings.push_back(block_finding(block, "未使用"));
    report({.rule_key = "heading_auto_numbering_required_enabled", .item = "自动编号", .requirement = "必须使用",
            .checked = block_count, .findings = std::move(findings), .review_required = true,
            .category = std::string(NUMBER_CATEGORY)});
  }

  // a. The number against the level's sample.
  void number() {
    if (!level_enabled) return;
    const std::string sample = heading_pattern_value(rules, level);
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock* block : headings) {
      const AutoNumberRecord* record = record_of(block->index);
      // Tested before the comparison with the sample, so a heading whose automatic number cannot
      // be read gets one finding for review and none for a mismatch. This happens even when the
      // level has no sample.
      if (record && record->review_required) {
        findings.push_back(block_finding(*block, "自动编号格式无法读取", true));
      } else if (!sample.empty() && !heading_numbering::heading_sample_matches(json::Value(sample), block->text)) {
        const std::string number = extract_number_text(block->text);
        findings.push_back(block_finding(*block, number.empty() ? "未识别" : number));
      }
    }
    // Number, fonts, size and alignment hang on the same level switch. The part after the colon
    // keeps their results apart under one setting.
    report({.rule_key = level_key(level, "_enabled:number"), .item = name + "编号",
            .requirement =
                sample.empty() ? "已配置编号格式" : heading_numbering::heading_sample_requirement(json::Value(sample)),
            .checked = heading_count, .findings = std::move(findings), .category = std::string(NUMBER_CATEGORY)});
  }

  // b. Fonts of the runs (the first wrong run of each heading) and of the list label.
  void font() {
    if (!level_enabled) return;
    const std::string font = text::strip(rule_text(rule(level_key(level, "_font"))));
    // A blank font setting means the level makes no demand, so no result is reported at all.
    if (font.empty()) return;
    long long checked = 0;
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock* block : headings) {
      for (const docx::Run& run : paragraph_runs(block->paragraph)) {
        ++checked;
        const std::string problem = font_problem(run, block->paragraph, font);
        if (problem.empty()) continue;
        findings.push_back(
            body_finding(block->index, heading_font_actual(problem), run_excerpt(run, block->text), {.run = run}));
        // One wrong run is enough for the heading. The break also ends the counting, so a heading
        // of three runs whose second is wrong adds 2 to checked for its runs.
        break;
      }
      // The number label takes its font from the list definition and not from a run, so it is
      // judged separately. A heading can thus give two findings, one for a run and one for its
      // label.
      const AutoNumberRecord* record = record_of(block->index);
      if (record && record->definition_missing) {
        findings.push_back(block_finding(*block, "自动编号字体无法读取", true));
      } else if (record && record->spec) {
        // A readable label counts as one more checked piece: two correct runs and a label add 3. A
        // label whose definition is missing is reported but not counted.
        ++checked;
        const std::string problem = numbering_font_problem(&*record->spec, font, record->label);
        if (!problem.empty()) findings.push_back(block_finding(*block, heading_font_actual(problem)));
      }
    }
    report({.rule_key = level_key(level, "_enabled:font"), .item = name + "标题字体", .requirement = font,
            .checked = checked, .findings = std::move(findings)});
  }

  // c. Sizes of the runs and of the list label.
  void font_size() {
    if (!level_enabled || !size) return;
    long long checked = 0;
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock* block : headings) {
      // An empty answer from the lambda means the run is in order; a text becomes the finding's
      // actual value.
      report_first_run(*block, checked, findings, [&](const docx::Run& run) -> std::optional<std::string> {
        const auto actual = wu::get_run_font_size_pt(run, block->paragraph);
        if (match_pt(actual, size)) return std::nullopt;
        return size_actual(actual);
      });
      const AutoNumberRecord* record = record_of(block->index);
      if (record && record->definition_missing) {
        findings.push_back(block_finding(*block, "自动编号字号无法读取", true));
      } else if (const auto label_size = numbering_size(spec_of(record))) {
        // Reached only when the list level yields a size. A label without one is neither counted
        // nor reported.
        ++checked;
        if (!match_pt(label_size, size)) findings.push_back(block_finding(*block, size_actual(label_size)));
      }
    }
    report({.rule_key = level_key(level, "_enabled:size"), .item = name + "标题字号",
            .requirement = rule_parser::font_size_label(json::Value(*size)), .checked = checked,
            .findings = std::move(findings)});
  }

  // d. Bold.
  void bold() {
    if (!level_enabled) return;
    const std::string mode = heading_bold_mode(rule(level_key(level, "_bold")));
    // When bold is merely allowed nothing can be wrong, so the rule ends without a result.
    if (mode == BOLD_ALLOWED) return;
    long long checked = 0;
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock* block : headings)
      report_first_run(*block, checked, findings, [&](const docx::Run& run) -> std::optional<std::string> {
        // Anything but true counts as not bold, so such a run fails 必须加粗 and meets 禁止加粗.
        const bool bold = wu::get_run_bold(run, block->paragraph) == true;
        if (mode == BOLD_REQUIRED && !bold) return "未加粗";
        if (mode == BOLD_FORBIDDEN && bold) return "已加粗";
        return std::nullopt;
      });
    report({.rule_key = level_key(level, "_bold"), .item = name + "标题加粗", .requirement = mode, .checked = checked,
            .findings = std::move(findings)});
  }

  // e. Alignment.
  void alignment() {
    if (!level_enabled) return;
    const std::string expected = text::strip(rule_text(rule(level_key(level, "_alignment"))));
    if (expected.empty()) return;
    std::vector<models::FindingDetail> findings;
    // The names are compared as exact texts, so the setting has to use the same wording as
    // get_alignment_name.
    for (const BodyBlock* block : headings)
      if (const std::string actual = wu::get_alignment_name(block->paragraph); actual != expected)
        findings.push_back(block_finding(*block, actual));
    report({.rule_key = level_key(level, "_enabled:alignment"), .item = name + "标题对齐方式",
            .requirement = expected, .checked = heading_count, .findings = std::move(findings)});
  }

  // f. No indent for level 1.
  void level1_no_indent() {
    // The level rules run for each level in turn; the test on the level lets this one act in the
    // first round alone.
    if (!level_enabled || level != 1 || !enabled("level1_no_indent")) return;
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock* block : headings) {
      const AutoNumberRecord* record = record_of(block->index);
      if (record && record->definition_missing) {
        findings.push_back(block_finding(*block, "自动编号缩进无法读取", true));
        // Without the definition the list level's own indent is unknown, so the paragraph's
        // indents alone would not settle the question. Skipping on also keeps the heading to one
        // finding.
        continue;
      }
      const double left = wu::get_left_indent_pt(block->paragraph).value_or(0.0);
      const double first = wu::get_first_line_indent_pt(block->paragraph).value_or(0.0);
      // Absolute values make a hanging first line, which is negative, count as an indent. An
      // indent that comes from the list level is reported even if the paragraph itself sets none.
      if (std::fabs(left) > NO_INDENT_LIMIT_PT || std::fabs(first) > NO_INDENT_LIMIT_PT ||
          numbering_has_indent(spec_of(record)))
        findings.push_back(block_finding(*block, "有缩进"));
    }
    report({.rule_key = "level1_no_indent", .item = "一级标题缩进", .requirement = "无缩进",
            .checked = heading_count, .findings = std::move(findings)});
  }

  // g. Line spacing.
  void line_spacing() {
    if (!enabled(level_key(level, "_line_spacing_enabled"))) return;
    const auto expected = to_float(rule(level_key(level, "_line_spacing_pt")));
    const std::string mode = rule_text(rule(level_key(level, "_line_spacing_mode")));
    // Splits the setting into a unit, which chooses between multiples and points below, and a
    // kind, which the points branch compares with the paragraph's spacing type.
    const LineSpacingMode parsed = line_spacing_mode(mode);
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock* block : headings) {
      std::optional<std::string> actual;
      if (parsed.unit == "倍") {
        const auto multiple = wu::get_paragraph_line_spacing_multiple(block->paragraph);
        // The separate test for a missing multiple makes it a finding whatever match_pt answers
        // for an empty value.
        if (!match_pt(multiple, expected, LINE_MULTIPLE_TOLERANCE) || !multiple)
          actual = multiple ? number_text(*multiple) + "倍" : std::string(NOT_SET);
      } else {
        const auto points = wu::get_paragraph_line_spacing_pt(block->paragraph);
        // With a kind in the setting, the right number of points under another spacing type is
        // still a finding. With no kind, the type is not looked at.
        const bool wrong_kind =
            !parsed.kind.empty() && wu::get_paragraph_line_spacing_type(block->paragraph) != parsed.kind;
        if (!points || wrong_kind || !match_pt(points, expected))
          actual = points ? number_text(*points) + "pt" : std::string(NOT_SET);
      }
      if (actual) findings.push_back(block_finding(*block, *actual));
    }
    report({.rule_key = level_key(level, "_line_spacing_enabled"), .item = name + "标题行距",
            .requirement = line_spacing_requirement(expected, mode), .checked = heading_count,
            .findings = std::move(findings)});
  }

  // h. First-line indent, the list level's included.
  void first_indent() {
    if (!enabled(level_key(level, "_first_indent_enabled"))) return;
    const auto expected = to_float(rule(level_key(level, "_first_indent_chars")));
    // Guards against a missing size and against 0, so the conversion to characters is given a
    // usable size. A level set to 16 pt is measured with 16, one without a size with 14.
    const double base_size = size && *size != 0.0 ? *size : DEFAULT_HEADING_SIZE_PT;
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock* block : headings) {
      const AutoNumberRecord* record = record_of(block->index);
      if (record && record->definition_missing) {
        findings.push_back(block_finding(*block, "自动编号缩进无法读取", true));
        // The indent judged below includes the list level's part. With that part unreadable the
        // total could be wrong, so the heading is left for review.
        continue;
      }
      const double chars = effective_first_indent_chars(block->paragraph, spec_of(record), base_size);
      if (!expected || !match_pt(chars, expected, INDENT_CHARS_TOLERANCE))
        findings.push_back(block_finding(*block, number_text(chars) + "字符"));
    }
    report({.rule_key = level_key(level, "_first_indent_enabled"), .item = name + "标题首行缩进",
            .requirement = measurement_requirement(expected, "字符"), .checked = heading_count,
            .findings = std::move(findings)});
  }

  // i. Spacing before, then after.
  void spacing_before() { spacing(true); }
  void spacing_after() { spacing(false); }

  // Shared by the two rules above, since rules are listed as member functions without arguments.
  // For level 2 and "before" it reads level2_paragraph_before_pt and level2_paragraph_before_unit.
  void spacing(bool before) {
    const std::string side = before ? "before" : "after";
    const std::string value_key = level_key(level, "_paragraph_" + side + "_pt");
    const auto expected = to_float(rule(value_key));
    // Only a missing number ends the rule. An expected 0 is a demand like another and reports
    // headings that have spacing.
    if (!expected) return;
    std::string unit = text::strip(rule_text(rule(level_key(level, "_paragraph_" + side + "_unit"))));
    if (unit.empty()) unit = "磅";
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock* block : headings) {
      // The unit 行 measures in lines, and other units are measured in points. The value found is
      // printed with the unit from the settings, so measure and label have to stay in step.
      const wu::SpacingPair pair = unit == "行" ? wu::get_paragraph_spacing_before_after_lines(block->paragraph)
                                                : wu::get_paragraph_spacing_before_after_pt(block->paragraph);
      // Unset spacing counts as 0: it meets an expected 0 and is reported as 0 against an expected
      // 6.
      const double value = (before ? pair.before : pair.after).value_or(0.0);
      if (!match_pt(value, expected, SPACING_TOLERANCE))
        findings.push_back(block_finding(*block, number_text(value) + unit));
    }
    report({.rule_key = value_key, .item = name + (before ? "标题段前间距" : "标题段后间距"),
            .requirement = number_text(*expected) + unit, .checked = heading_count, .findings = std::move(findings)});
  }

  // j. Outline level.
  void outline() {
    const json::Value& outline_value = rule(level_key(level, "_outline_level"));
    if (!level_enabled || text::strip(rule_text(outline_value)).empty()) return;
    const int expected = outline_level(outline_value, level);
    std::vector<models::FindingDetail> findings;
    for (const BodyBlock* block : headings) {
      const auto actual = actual_outline_level(block->paragraph);
      // Body text is met by the absence of a level, which actual_outline_level() also returns for
      // Word's level 10. Otherwise the level must be present and equal: level 2 with no outline
      // level set is reported as 未设置.
      const bool meets = expected == 0 ? !actual : actual == expected;
      if (!meets)
        findings.push_back(block_finding(*block, actual ? std::to_string(*actual) + "级" : std::string(NOT_SET)));
    }
    report({.rule_key = level_key(level, "_outline_enabled"), .item = name + "标题大纲级别",
            .requirement = outline_requirement_label(expected), .checked = heading_count,
            .findings = std::move(findings)});
  }
};

void DuroZozWordChecker::check_headings() {
  HeadingRules context(*this);
  run_rules(context, {
      {&HeadingRules::style_forbidden, "heading_style_forbidden_enabled"},
      {&HeadingRules::auto_numbering_required, "heading_auto_numbering_required_enabled"},
  });
  // The two rules above concern the whole document and are listed once; the rest are listed again
  // for each level on the same context.
  for (int level = 1; level <= LEVEL_COUNT; ++level) {
    check_cancelled();
    // Has to come before run_rules, because the rules take their level, headings and size from the
    // context and not as arguments.
    context.select_level(level);
    run_rules(context, {
        {&HeadingRules::number, "level{n}_enabled"},
        {&HeadingRules::font, "level{n}_font"},
        {&HeadingRules::font_size, "level{n}_size_pt"},
        {&HeadingRules::bold, "level{n}_bold"},
        {&HeadingRules::alignment, "level{n}_alignment"},
        {&HeadingRules::level1_no_indent, "level1_no_indent"},
        {&HeadingRules::line_spacing, "level{n}_line_spacing_enabled"},
        {&HeadingRules::first_indent, "level{n}_first_indent_enabled"},
        {&HeadingRules::spacing_before, "level{n}_paragraph_before_pt"},
        {&HeadingRules::spacing_after, "level{n}_paragraph_after_pt"},
        {&HeadingRules::outline, "level{n}_outline_level"},
    });
  }
}

// ---- "编号连续性" --------------------------------------------------------------------------

// The numbering continuity reports under the heading numbering, its body serials under the body
// format.
struct DuroZozWordChecker::NumberingRules : RuleContext {
  explicit NumberingRules(DuroZozWordChecker& engine) : RuleContext(engine, NUMBER_CATEGORY) {}

  // Works in stages: the body blocks give heading and list items, the text scan adds serials from
  // tables and text boxes, the numbering analysis looks for breaks over all these items together,
  // and some of its issues are dropped before the results are reported. The items must be complete
  // before the analysis, since parents are linked by item id.
  void continuity() {
    const bool heading_sequence = enabled("heading_numbering_hierarchy_enabled");
    std::string mode = rule_text(rule("body_serial_mode"));
    // An empty mode is read as allowing the listed styles, so a missing setting does not turn the
    // body sequence off.
    if (mode.empty()) mode = "允许以下编号";
    const std::set<std::string> allowed = allowed_serial_styles(rule_text(rule("body_serial_allowed")));
    // Body serials take part when their switch is on, the mode does not forbid them, and at least
    // one allowed style was recognised. The last condition also means body_item_sample() is given
    // a set with entries here.
    const bool body_sequence =
        enabled("body_serial_enabled") && !text::contains(mode, "不允许") && !allowed.empty();
    if (!heading_sequence && !body_sequence) return;

    const std::vector<BodyBlock>& blocks = engine.body_blocks();
    const HeadingAnalysis& analysis = engine.heading_analysis();
    // The document's own heading levels, whatever the level switches: a sequence runs through them.
    const std::map<long long, int>& heading_levels = analysis.heading_levels;

    struct ActiveHeading {
      std::string id;
      std::string title;
    };
    // Holds the path of open headings down to the current place. The keys ascend, so the last
    // entry is the deepest heading, which becomes the parent of body items.
    std::map<long long, ActiveHeading> active;  // by level
    // Numbers the typed lists. Contents entries, headings and paragraphs that are not list items
    // raise it, so "1、" after an ordinary paragraph starts a new list. Items numbered by Word
    // leave it alone.
    long long manual_list = 0;
    std::vector<ndc::NumberingItem> items;

    for (const BodyBlock& block : blocks) {
      check_cancelled();
      const std::string typed = text::strip(paragraph_visible_text(block.paragraph));
      // A bullet's glyph is no number.
      const auto record = engine.auto_number_info_.find(block.index);
      const bool bullet = record != engine.auto_number_info_.end() && record->second.spec &&
                          (record->second.spec->fmt == "bullet" || record->second.spec->fmt == "none");
      const auto label_found = engine.auto_number_labels_.find(block.index);
      // With the label emptied, a bulleted paragraph can become an item only through a serial
      // typed in its text.
      const std::string label =
          bullet || label_found == engine.auto_number_labels_.end() ? std::string() : label_found->second;

      // Contents entries repeat the headings' numbers: they belong to no sequence.
      if (analysis.contents.contains(block.index)) {
        ++manual_list;
        continue;
      }
      // A heading is judged at the level the document gives it, and is never a body list item.
      if (const auto heading = heading_levels.find(block.index); heading != heading_levels.end()) {
        const int level = heading->second;
        const std::string sample = heading_pattern_value(rules, level);
        if (ndc::parse_number_candidate(typed, sample, label, true)) {
          ndc::NumberingItem item;
          item.text = typed;
          item.position = block.index;
          item.source_kind = "heading";
          item.level = level;
          item.expected_sample = sample;
          // The parent is the open heading exactly one level up. When a level 3 heading follows
          // level 1 directly, there is no entry for level 2 and the parent stays empty.
          if (const auto parent = active.find(level - 1); parent != active.end()) {
            item.parent_id = parent->second.id;
            item.parent_title = parent->second.title;
          }
          // The id is made from the paragraph's index. Unnumbered headings get the same form of id
          // below but no item, which is how the parent_mismatch filter later recognises them.
          item.item_id = "heading:" + std::to_string(block.index);
          item.auto_number_label = label;
          item.hierarchy_context_available = true;
          item.context_confirmed = true;
          if (const auto outline = wu::get_outline_level(block.paragraph))
            item.word_outline_level = static_cast<long long>(*outline);
          // Closes the sections at this level and deeper. With levels 1, 2 and 3 open, a new level
          // 2 heading removes 2 and 3 and then enters itself, leaving 1 and 2.
          active.erase(active.lower_bound(level), active.end());
          // Must come before the item is moved into the list, as it copies the id and the text
          // from it.
          active[level] = {item.item_id, item.text};
          // The heading is entered in the open path even when heading numbering is not checked,
          // because body items still need it as their parent.
          if (heading_sequence) items.push_back(std::move(item));
        } else {
          // An unnumbered heading opens a section all the same: the numbered headings under it
          // start a sequence of their own.
          active.erase(active.lower_bound(level), active.end());
          active[level] = {"heading:" + std::to_string(block.index), typed};
        }
        ++manual_list;
        continue;
      }

      if (!body_sequence) {
        ++manual_list;
        continue;
      }
      const auto serial = body_serial_match(typed);
      // Neither a typed serial nor a Word label: an ordinary paragraph, which ends the typed list
      // before it.
      if (!serial && label.empty()) {
        ++manual_list;
        continue;
      }
      // An item that has a Word label but no typed serial gets an empty sample.
      const std::string sample = body_item_sample(serial, allowed);
      const auto token = ndc::parse_number_candidate(typed, sample, label);
      if (!token) {
        ++manual_list;
        continue;
      }
      const auto numbering = numbering_format_resolver::resolve_paragraph_numbering(block.paragraph);
      ndc::NumberingItem item;
      item.text = typed;
      item.position = block.index;
      item.source_kind = "body";
      // Word counts list levels from 0, so its first level becomes 1. A typed serial takes the
      // number of values in its token as its level, at least 1: a token of two values gives level
      // 2.
      item.level = numbering ? numbering->second + 1LL
                             : std::max<long long>(static_cast<long long>(token->values.size()), 1);
      item.expected_sample = sample;
      // The deepest open heading is the parent, whatever its level. Items before the first heading
      // have none.
      if (!active.empty()) {
        item.parent_id = active.rbegin()->second.id;
        item.parent_title = active.rbegin()->second.title;
      }
      item.item_id = "body:" + std::to_string(block.index);
      // Items numbered by Word are grouped by their numbering, even with other text between them.
      // Typed items share a list only while nothing raises the counter.
      item.list_id = numbering ? "word:" + std::to_string(numbering->first) : "manual:" + std::to_string(manual_list);
      item.indent = wu::get_left_indent_pt(block.paragraph).value_or(0.0);
      if (numbering) item.numbering_id = numbering->first;
      item.auto_number_label = label;
      items.push_back(std::move(item));
    }

    if (body_sequence) {
      // Starts from the largest position among the items so far, so the serials added here get
      // numbers of their own: after a largest position of 40, the first one gets 41.
      long long position = 0;
      for (const auto& item : items) position = std::max(position, item.position);
      for (const ScanTextItem& scanned : engine.get_readable_text_scan().items) {
        const std::string& source = scanned.source_type();
        // Paragraphs of the body were handled above, so taking other sources here would risk
        // counting them twice.
        if (scanned.part_name() != MAIN_PART || (source != "table" && source != "textbox")) continue;
        const std::string content = text::strip(scanned.text());
        // No Word label is looked up for these texts; they become items through a typed serial
        // alone.
        const auto serial = body_serial_match(content);
        if (!serial) continue;
        const std::string sample = body_item_sample(serial, allowed);
        if (!ndc::parse_number_candidate(content, sample)) continue;
        ndc::NumberingItem item;
        item.text = content;
        item.position = ++position;
        item.source_kind = "body";
        item.level = 1;
        item.expected_sample = sample;
        if (source == "table") {
          // One list for each column of a table, so that serials running down one column are not
          // mixed with those of the next.
          item.list_id = "table:" + std::to_string(extra_index(scanned.extra(), "table_index")) + ":column:" +
                         std::to_string(extra_index(scanned.extra(), "cell_index"));
          item.parent_title = "第" + std::to_string(extra_index(scanned.extra(), "table_index")) + "个表格";
        } else {
          // Serials from text boxes in the main part form a single list, in the order the scan
          // returns them.
          item.list_id = "textbox:document";
          item.parent_title = "Word原生文本框";
        }
        // These items are grouped under their own table column or the text boxes, not under the
        // heading open at that place.
        item.parent_id = item.list_id;
        item.item_id = source + ":" + std::to_string(item.position);
        item.location = scanned.location();
        items.push_back(std::move(item));
      }
    }

    if (items.empty()) return;
    check_cancelled();
    const bool single_child = enabled("heading_single_child_review_enabled");
    // Collected over the finished list, so a parent id that is not found here belongs to a heading
    // without an item.
    std::set<std::string> item_ids;
    std::map<long long, std::string> heading_parents;  // heading item's paragraph to its parent's id
    for (const auto& item : items) {
      item_ids.insert(item.item_id);
      // For headings the position is the paragraph's index, which is also the number
      // location_paragraph() reads back from an issue's location.
      if (item.source_kind == "heading") heading_parents[item.position] = item.parent_id;
    }
    // Breaks of the headings' numbering, and of the body serials, which have a rule of their own.
    std::vector<models::FindingDetail> breaks;
    std::vector<models::FindingDetail> body_breaks;
    std::vector<models::FindingDetail> lone_items;
    for (const ndc::NumberingIssue& issue : ndc::analyze_numbering_depth(items)) {
      // Decides which result an issue belongs to; table and text box serials go with the body
      // ones.
      const bool of_heading = issue.check_item.starts_with(NUMBER_CATEGORY);
      // Continuity is judged here and not the form of a number. For headings,
      // HeadingRules::number() compares the number with the level's sample.
      if (issue.code == "format_mismatch") continue;
      if (issue.code == "single_child_review") {
        // Lone body items are reported only under their own result; lone headings only with it on.
        if (single_child) lone_items.push_back(issue_finding(issue, "仅有1个子标题"));
        continue;
      }
      // A heading without a number of its own still stands between its neighbours: a level jump
      // over numbered headings that such a heading bridges is none.
      if (issue.code == "level_jump") {
        const auto at = location_paragraph(issue.first_location);
        const auto own = at ? heading_levels.find(*at) : heading_levels.end();
        // The map is ordered by paragraph, so the entry before is the heading directly above; the
        // test against begin() keeps that step valid. With a numbered level 1, an unnumbered level
        // 2 and a numbered level 3, the entry before has level 2, and 2 + 1 reaches 3, so the jump
        // is dropped.
        if (own != heading_levels.end() && own != heading_levels.begin() && std::prev(own)->second + 1 >= own->second)
          continue;
      }
      // Likewise a sub-heading is no orphan when the nearest heading above its level, numbered or
      // not, is one level up.
      if (issue.code == "orphan_child" && of_heading) {
        const auto at = location_paragraph(issue.first_location);
        const auto own = at ? heading_levels.find(*at) : heading_levels.end();
        if (own != heading_levels.end()) {
          // A reverse iterator made from an entry points at the one before it, so the walk starts
          // at the heading above. For levels 2, 3, 3 with the issue at the last, it passes the 3
          // and stops at 2; as 2 + 1 is 3, the issue is dropped.
          auto above = std::make_reverse_iterator(own);
          while (above != heading_levels.rend() && above->second >= own->second) ++above;
          if (above != heading_levels.rend() && above->second + 1 == own->second) continue;
        }
      }
      // Under an unnumbered heading the numbered one above it is no parent it should have had.
      if (issue.code == "parent_mismatch" && of_heading) {
        const auto at = location_paragraph(issue.first_location);
        const auto parent = at ? heading_parents.find(*at) : heading_parents.end();
        // The parent id is set but has no item, so the parent is an unnumbered heading. An empty
        // parent id means no open heading one level up, and that issue is kept.
        if (parent != heading_parents.end() && !parent->second.empty() && !item_ids.contains(parent->second)) continue;
      }
      // The issue's actual text is preferred, then its result text, and if both are empty the
      // finding says 不连续.
      const std::string& actual = !issue.actual.empty() ? issue.actual : issue.result;
      (of_heading ? breaks : body_breaks).push_back(issue_finding(issue, actual.empty() ? "不连续" : actual));
    }

    const auto heading_items = static_cast<long long>(
        std::count_if(items.begin(), items.end(), [](const ndc::NumberingItem& item) { return item.source_kind == "heading"; }));
    // What is not a heading counts as body, including serials from tables and text boxes, to match
    // the way the issues are divided above.
    const auto body_items = static_cast<long long>(items.size()) - heading_items;
    // A group without items gets no result, so a document without numbered headings does not show
    // a passed check of nothing. Heading items exist only when the hierarchy switch is on, which
    // makes a second test of it unnecessary.
    if (heading_items > 0)
      report({.rule_key = "heading_numbering_hierarchy_enabled", .item = "编号连续性", .requirement = "连续",
              .checked = heading_items, .findings = std::move(breaks)});
    if (body_items > 0)
      report({.rule_key = "body_serial_enabled:continuity", .item = "编号连续性", .requirement = "连续",
              .checked = body_items, .findings = std::move(body_breaks), .category = std::string(BODY_CATEGORY)});
    const auto item_count = static_cast<long long>(items.size());
    // Counts headings and body items together, since lone items of both kinds are collected in the
    // same findings.
    if (single_child)
      report({.rule_key = "heading_single_child_review_enabled", .item = "单一子标题", .requirement = "至少2个子标题",
              .checked = item_count, .findings = std::move(lone_items), .review_required = true});
  }
};

// Both sequences go through one rule, because a single analysis runs over the combined items.
// continuity() tests the two switches itself.
void DuroZozWordChecker::check_numbering_continuity() {
  NumberingRules context(*this);
  run_rules(context, {
      {&NumberingRules::continuity, "heading_numbering_hierarchy_enabled"},  // and body_serial_enabled
  });
}

}  // namespace tessaly::word_checker
