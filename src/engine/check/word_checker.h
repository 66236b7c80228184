#pragma once
// The check engine: one DuroZozWordChecker checks one .docx document against one rule set in one
// run. Construction validates and opens the document; check() runs the 24 check phases in their
// fixed order with progress milestones, contains the failure of any one phase, streams every
// result to the result callback the moment it is appended, and at the end puts pages on the
// findings when page location is on.
//
// The class is declared here and implemented by area: word_checker.cpp (the frame),
// word_checker_findings.cpp (finding builders, text, XML and value helpers), and one file per
// group of phases (word_checker_page.cpp, word_checker_body.cpp, ...).
//
// Cancellation arrives only through the callbacks: the cancel callback (polled before every phase
// and inside long loops), the progress callback and the result callback may throw
// check_cancel::CheckCancelled, which every stage lets through.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/json.h"
#include "engine/check/check_cancel.h"
#include "engine/check/check_rule.h"
#include "engine/check/numbering_format_resolver.h"
#include "engine/docx/document.h"
#include "engine/reading/word_utils_format.h"
#include "engine/results/models.h"
#include "engine/check/word_checker_types.h"

namespace tessaly::word_checker {

using check_cancel::CheckCancelled;

// ---- Module constants ---------------------------------------------------------------------

// The progress stage of the wait for the layout run: its share of the bar and its message, which
// layout_stage_message() completes with the time taken and the time expected.
inline constexpr int LAYOUT_STAGE_START = 56;
inline constexpr int LAYOUT_STAGE_END = 92;
inline constexpr std::string_view LAYOUT_STAGE_MESSAGE = "正在排版定位页码";

// The layout stage's progress after `taken` of a layout expected to take `expected`: the bar
// moves through the stage's share as the time taken grows against the time expected and stops
// one short of its end until the layout is made; the message says both times, e.g.
// "正在排版定位页码：已用12秒，预计约40秒", past the time expected
// "正在排版定位页码：已用3分05秒，超过预计2分00秒" (short enough for the progress row at the
// window's minimum width).
int layout_stage_percent(std::chrono::milliseconds taken, std::chrono::milliseconds expected);
std::string layout_stage_message(std::chrono::milliseconds taken, std::chrono::milliseconds expected);

// Tolerance in points of size and spacing comparisons that name none of their own.
inline constexpr double TOL_PT = 0.6;
// Tolerance in centimetres of page margins.
inline constexpr double TOL_CM = 0.08;

struct PaperSize {
  std::string_view name;
  double width_cm;
  double height_cm;
};
// The known paper sizes, in this order.
inline constexpr PaperSize PAPER_SIZES_CM[] = {
    {"A4", 21.0, 29.7},
    {"A3", 29.7, 42.0},
    {"Letter", 21.59, 27.94},
};

// The WordprocessingML main namespace (the `w` prefix).
inline constexpr std::string_view WORD_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A rule switch and the value settings without which it cannot be checked.
struct ValueRuleEnable {
  std::string_view switch_key;
  std::span<const std::string_view> value_keys;
};
// The switches of the rule settings that name value keys, in canonical order.
const std::vector<ValueRuleEnable>& value_rule_enables();

// The findings of a raw package scan, with the failure text of a scan that could not finish
// (empty when it finished).
struct FindingScan : std::vector<models::FindingDetail> {
  using std::vector<models::FindingDetail>::vector;
  std::string error;
};

// Whether any XML part under word/ of the package at `path` holds an element that a laid-out
// shape comes from (a drawing, a VML picture, an embedded object, a paragraph frame, alternate
// content, under any prefix); true when the package cannot be read. Without one the office
// shows no shape text, and the visible-text worker is not started.
bool may_hold_laid_out_shapes(const std::string& path);

// The lines of the line-width check and the findings of those whose width differs from the
// expected one; `findings.error` is "线条扫描失败" when the scan could not finish.
struct LineWidthScan {
  long long count = 0;
  FindingScan findings;
};
// The DrawingML outlines and VML strokes of the main document, header and footer parts, each
// object once per part; a width within 0.05 points of `expected_width` passes.
LineWidthScan native_line_findings(const std::string& path, double expected_width);
// The same over an open package, from its parsed trees.
LineWidthScan native_line_findings(const docx::Package& package, double expected_width);

// ---- Callbacks and result streaming -------------------------------------------------------

using ProgressCallback = std::function<void(int percent, const std::string& message)>;
using ResultCallback = std::function<void(const models::CheckResult& result)>;
// Returns normally, or throws (CheckCancelled) to stop the run.
using CancelCallback = std::function<void()>;

// The results of a run. Appending first adds the result to the list, then hands it to the
// callback; it is the only operation that reports.
class ObservableResults {
 public:
  ObservableResults() = default;
  explicit ObservableResults(ResultCallback callback) : callback_(std::move(callback)) {}

  void append(models::CheckResult result);
  // Moves the results from `first` to the end so that they stand at `position` (<= first), the
  // others keeping their order. Nothing is streamed again.
  void move_tail_to(std::size_t first, std::size_t position);

  const std::vector<models::CheckResult>& items() const { return items_; }
  // Hands the results over, leaving the list empty (nothing is reported).
  std::vector<models::CheckResult> take() { return std::exchange(items_, {}); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const models::CheckResult& operator[](std::size_t index) const { return items_[index]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<models::CheckResult> items_;
  ResultCallback callback_;
};

// ---- List-numbering facts of body paragraphs ----------------------------------------------

// The level specs of list levels (LevelSpec, NumberingSpecs) live with the numbering resolver.
using numbering_format_resolver::LevelSpec;
using numbering_format_resolver::NumberingSpecs;

// The list numbering of one numbered body paragraph.
struct AutoNumberRecord {
  std::string label;                // the rendered automatic label, or empty
  std::optional<LevelSpec> spec;    // the level spec of its list level; not set when its definition is missing
  long long num_id = -1;            // numbering instance id (-1 when unreadable)
  int ilvl = 0;                     // level index
  bool review_required = false;     // no label could be rendered
  bool definition_missing = false;  // numbering definitions exist, but none for this instance and level
  bool operator==(const AutoNumberRecord&) const = default;
};
using AutoNumberInfo = std::map<long long, AutoNumberRecord>;

// The records of every numbered body paragraph, by body paragraph number.
AutoNumberInfo auto_number_info_by_paragraph(const std::string& docx_path, const docx::Document& doc);

// ---- Per-document caches of the body ------------------------------------------------------

// A direct paragraph of the body with its number.
struct NumberedParagraph {
  long long index;  // 1-based among the body's direct paragraphs
  docx::Paragraph paragraph;
};

// A body paragraph whose visible text is not empty.
struct BodyBlock {
  long long index = 0;  // body paragraph number
  docx::Paragraph paragraph{};
  std::string text{};  // visible text: the list label in front of the typed text
};

// The headings of the body. A heading is a paragraph the document makes one: an outline level or
// a heading style ("Heading N", "标题 N") of its own or of its style chain, or of the list level
// that numbers it (the level's outline level or the style it is linked to). A number at the start
// of a paragraph makes no heading: numbered body paragraphs are list items. Contents entries
// (styled "TOC N" or "目录 N", or inside a TOC field) and captions are never headings.
// strict_levels: the level of each body block (same order), 1 to 6 where that level's switch is
// on, else not set; level_map: body paragraph number to that level; heading_levels: every
// heading (levels 1 to 9, switches aside) to its level; contents: the contents paragraphs.
struct HeadingAnalysis {
  std::vector<std::optional<int>> strict_levels;
  std::map<long long, int> level_map;
  std::map<long long, int> heading_levels;
  std::set<long long> contents;
};

// ---- Numbers, number tokens and heading levels of body text ------------------------------
// Texts are tested after surrounding white space is stripped; "digits" are any Unicode decimal
// digits.

// Chinese numerals of 1 to 99 (一 ... 十 ... 九十九): nullopt for any other text.
std::optional<long long> chinese_number_to_int(std::string_view text);
// 1 to 99 as Chinese numerals; any other value in decimal digits.
std::string int_to_chinese_number(long long value);
// A list number in a w:numFmt: Chinese numerals for formats beginning with "chinese" (any case),
// decimal digits for every other format.
std::string number_format(long long value, std::string_view format);

// A number at the start of a text with its closing mark and some text after it.
struct LeadingNumberToken {
  std::string kind;                // "chinese" (一、), "decimal" (1.2 or 1.2、) or "arabic" (1、 or "1. ")
  std::vector<long long> parents;  // the groups before the last one of a decimal number
  std::optional<long long> value;  // not set when Chinese numerals do not convert
  std::string text;                // the number as written followed by "、"
  bool operator==(const LeadingNumberToken&) const = default;
};
std::optional<LeadingNumberToken> leading_number_token(std::string_view text);
// The number-like prefix of a heading ("第三章", "（1）", "1.2.", "A."), or empty.
std::string extract_number_text(std::string_view text);
// A typed heading number at the start ("一、", "第三章", "1.2、", "1.", "（一）"), or empty.
std::string manual_heading_token(std::string_view text);
// The values of a number text ("1.2" gives 1, 2; "第三章" and "三" give 3); empty for other forms.
std::vector<long long> number_values_from_token(std::string_view token);
// The values of a heading's number: its leading number token's, else those of its number text.
std::vector<long long> heading_values_from_text(std::string_view text);
// The text stripped, with the list label in front unless the text already starts with a number.
std::string visible_numbered_text(std::string_view text, std::string_view label);
// The paragraph refers to list numbering (own w:numPr, else the nearest style's), not instance 0.
bool paragraph_has_numbering(const docx::Paragraph& paragraph);
// The paragraph's style name holds "Heading N" or "标题 N" (any case).
bool uses_word_heading_style(const docx::Paragraph& paragraph);
// The body paragraphs (numbered as iter_body_paragraphs numbers them) of the document's contents:
// styled "TOC N", "目录 N" or "TOC Heading", or standing in the result of a TOC field (a field that
// is never closed marks nothing by itself).
std::set<long long> contents_paragraphs(const docx::Document& document);
// The paragraph style marks a caption ("Caption", "题注").
bool caption_style_name(std::string_view name);

// ---- Body serial numbers -------------------------------------------------------------------
// The styles, in test order: full_parentheses 「（1）」, ascii_parentheses 「(1)」, digit_zh_comma
// 「1、」, digit_dot 「1. 」 (white space after the full stop), digit_full_paren 「1）」,
// digit_ascii_paren 「1)」, letter_zh 「a、」, letter_dot 「a.」, letter_alone 「a 」 (white space
// after the letter) and circled 「①」 to 「⑳」.

// The style of a serial at the start of a text and the serial as written.
struct BodySerialMatch {
  std::string style;
  std::string text;
  bool operator==(const BodySerialMatch&) const = default;
};
// The first style that opens the stripped text.
std::optional<BodySerialMatch> body_serial_match(std::string_view text);
// The styles an allowed-styles text names: 「（1）」, 「(1)」, 「1、」, 「1.」 with no digit next to
// it, 「1）」 and 「1)」 not after an opening parenthesis, 「a、」, 「a.」, a letter a standing alone
// (between , ， ; ； white space or the ends), and "圈" or any circled number; a or A alike.
std::set<std::string> allowed_serial_styles(std::string_view allowed);
// The sample of a style (「（1）」, 「a」, 「①」, ...); empty for any other name.
std::string body_serial_sample(std::string_view style);

// The rule key of a heading level's sample ("level1_number_pattern", "level2_pattern", ...).
std::string heading_pattern_key(int level);
// That sample, stripped; empty when not set.
std::string heading_pattern_value(const json::Value& rules, int level);
// Some level whose switch is on has a sample.
bool has_configured_heading_numbering(const json::Value& rules);

// The effective run formatting of one text run of a body paragraph.
struct RunRecord {
  docx::Run run;
  word_utils::FontNames font_names{};  // empty keys filled from the paragraph style's chain
  word_utils::FontSlots font_slots{};  // the fonts its text is set in
  std::optional<double> size_pt{};
  std::optional<bool> bold{};
  std::optional<bool> italic{};
  std::optional<bool> underline{};
  bool strike = false;
};

// ---- Format comparisons shared by the body, heading, table, picture and text-box checks ----
// A missing expected value passes every comparison; a missing actual value fails it.

// Either name, lower-cased, contains the other ("宋体" matches "宋体-简"); a font's English and
// Chinese names are one name ("SimSun" matches "宋体"). A theme font ("THEME:...") matches no
// ordinary name.
bool match_font(std::string_view actual, std::string_view expected);
bool match_pt(std::optional<double> actual, std::optional<double> expected, double tolerance = TOL_PT);

// The font problems of a name triple against one required font, joined with "、"
// ("中文字体实际宋体、西文字体实际Arial"); empty when there is none or no font is required. Only
// the fonts of `slots` are judged: a run of Chinese text alone has no western font problem, and
// a run of digits alone no Chinese one. `font_problem` judges the fonts the run's text is set in.
std::string font_problem_from_names(const word_utils::FontNames& names, std::string_view expected,
                                    const word_utils::FontSlots& slots = word_utils::FontSlots::all());
std::string font_problem(const docx::Run& run, const docx::Paragraph& paragraph, std::string_view expected,
                         const word_utils::StyleSources& style_rpr_sources = {});
// The actual text of a font finding: the problem without "字体实际", up to its first "，";
// "未设置" when nothing is left.
std::string font_problem_actual(const std::string& problem);
// The font problems of a list level; none without a level spec, level fonts or required font.
// With the rendered label, only the fonts its characters are set in are judged.
std::string numbering_font_problem(const LevelSpec* spec, std::string_view expected, std::string_view label = {});
// The list level's size; not set without a level spec.
std::optional<double> numbering_size(const LevelSpec* spec);
// Some indent of the list level (points or characters) is larger than 1.5 in absolute value.
bool numbering_has_indent(const LevelSpec* spec);

// The paragraph's first-line indent in points (hanging indents negative, 0 when none) plus the
// list level's: the two add up.
double effective_first_indent_pt(const docx::Paragraph& paragraph, const LevelSpec* spec = nullptr);
// The stated characters of the paragraph and the list level added; when neither states any, the
// points divided by the size (14 when none or 0), 2 decimals.
double effective_first_indent_chars(const docx::Paragraph& paragraph, const LevelSpec* spec = nullptr,
                                    std::optional<double> size_pt = std::nullopt);
// From the run's own w:rPr only: "spacing" in points (default 0), "scale" in per cent (default
// 100), "position" in points (default 0). An unreadable value gives the default.
double run_character_value(const docx::Run& run, std::string_view kind);

// The unit ("磅" or "倍") and point kind ("固定值", "最小值" or empty) of a line-spacing mode; an
// empty mode is "固定（磅）".
struct LineSpacingMode {
  std::string unit;
  std::string kind;
};
LineSpacingMode line_spacing_mode(std::string_view mode);
// 「固定值28磅」, 「1.5倍」; "有效磅值" / "有效倍数" without a value.
std::string line_spacing_requirement(std::optional<double> value, std::string_view mode);
// The size's Chinese name, else its number followed by "磅"; "未设置" without a size.
std::string font_size_actual_label(std::optional<double> value);
// "单倍行距", 「1.5倍行距」, "未设置".
std::string multiple_line_spacing_actual(std::optional<double> value);
// The type ("固定值" when none) followed by the points and "磅"; "未设置" without points.
std::string point_line_spacing_actual(std::optional<double> points, const std::optional<std::string>& type);

// A required measurement ("0.74cm", "2字符"); "有效数值" without a value.
std::string measurement_requirement(std::optional<double> value, std::string_view unit);
// An actual measurement in the rule's unit: centimetres, the stated characters, points over the
// size as characters, or "字符单位无法换算".
std::string measurement_actual(double actual_pt, std::string_view unit, std::optional<double> size_pt,
                               std::optional<double> actual_chars = std::nullopt);
// Whether a measurement meets the rule; not set (undecided, a review case) when the required
// value cannot be put in points.
std::optional<bool> measurement_matches(double actual_pt, std::optional<double> expected, std::string_view unit,
                                        std::optional<double> size_pt,
                                        std::optional<double> actual_chars = std::nullopt);

// One result of a forbidden run property: one unit per text run of the paragraphs, one finding
// (with the run's path and excerpt) per run the test marks.
models::CheckResult body_effect_result(std::string_view rule_key, std::string_view item,
                                       std::span<const NumberedParagraph> paragraphs,
                                       const std::function<bool(const docx::Run&, const docx::Paragraph&)>& test,
                                       std::string_view actual = "有", std::string_view requirement = "不允许");

// ---- Style values -------------------------------------------------------------------------

// The name of a cached style value together with its type: a loader of another type, or a value
// read back as another type, does not compile.
template <class T>
struct StyleValueName {
  std::string_view name;
};

namespace style_values {
inline constexpr StyleValueName<word_utils::FontNames> RUN_FONTS{"run_fonts"};
inline constexpr StyleValueName<double> FONT_SIZE{"font_size"};
inline constexpr StyleValueName<bool> BOLD{"bold"};
inline constexpr StyleValueName<bool> ITALIC{"italic"};
inline constexpr StyleValueName<bool> UNDERLINE{"underline"};
inline constexpr StyleValueName<int> ALIGNMENT{"alignment"};
inline constexpr StyleValueName<word_utils::ParagraphValue> LINE_SPACING{"line_spacing"};
// The first line rule along the paragraph-style chain ("固定值", "最小值", "多倍").
inline constexpr StyleValueName<std::string> LINE_RULE_TYPE{"line_rule_type"};
// The first outline level + 1 or heading number in a name along the paragraph-style chain.
inline constexpr StyleValueName<int> DECLARED_LEVEL{"declared_level"};
}  // namespace style_values

// Style values by (style element, value name), one map per value type. A value type outside
// this list does not compile; add it here when a phase needs one.
class StyleValueCache {
 public:
  using Key = std::pair<const void*, std::string>;
  template <class T>
  using Slot = std::map<Key, std::optional<T>>;

  template <class T>
  Slot<T>& slot() {
    return std::get<Slot<T>>(slots_);
  }

 private:
  std::tuple<Slot<double>, Slot<bool>, Slot<int>, Slot<std::string>, Slot<word_utils::FontNames>,
             Slot<word_utils::ParagraphValue>>
      slots_;
};

// ---- Element paths ------------------------------------------------------------------------

// While it lives, xml_node_path gives the paths of the nodes of `document`, a tree that no longer
// changes, from the positions already found (xml::ElementPaths): the findings of a paragraph of
// many runs, or of a body of many paragraphs, then cost their number, not its square.
class ElementPathScope {
 public:
  explicit ElementPathScope(const xml::Document& document);
  ~ElementPathScope();
  ElementPathScope(const ElementPathScope&) = delete;
  ElementPathScope& operator=(const ElementPathScope&) = delete;

 private:
  const void* document_;
  std::unique_ptr<xml::ElementPaths> paths_;
};

// ---- The engine ---------------------------------------------------------------------------

// The named arguments of the engine after the path and the rule set.
struct CheckerOptions {
  ProgressCallback progress_callback{};
  ResultCallback result_callback{};
  CancelCallback cancel_callback{};
  bool use_page_locator = false;
  PageMapBuilder page_map_builder{};            // empty: build_word_page_map
  PageLayoutInspector page_layout_inspector{};  // empty: inspect_word_page_layout
};

// The visible-text worker asked beside a check (word_checker_shapes.cpp).
struct VisibleRunsRequest;

class DuroZozWordChecker {
 public:
  // One step of a run: a progress report (when percent > 0) before a phase (when the label is
  // not empty). A phase that reads the final layout runs after all the others, once the layout
  // is made (its results still take its place in the list).
  struct CheckStep {
    int percent = 0;
    std::string message;
    std::string label;
    std::function<void(DuroZozWordChecker&)> run;
    bool reads_layout = false;
  };
  // The fixed order of the phases and milestones.
  static std::vector<CheckStep> check_steps();

  // Fails first with the place-name load error when the place-name data file cannot be loaded
  // (place_names.h). Fails with errors::ValueError "DOCX文件校验失败：" and the issues joined by "；" when the
  // package is refused; nothing is reported then. Opening the document and reading its list
  // numbering fail as they fail.
  DuroZozWordChecker(std::string docx_path, const json::Value& rules, CheckerOptions options = {});
  ~DuroZozWordChecker();
  DuroZozWordChecker(const DuroZozWordChecker&) = delete;
  DuroZozWordChecker& operator=(const DuroZozWordChecker&) = delete;

  // Runs every phase and returns the results (after page location when it is on). With the
  // default page functions the document's one layout run starts with the engine (when page
  // location, the page count or the lines per page are on) and runs beside the phases that read
  // only the package; a run that ends in a failure, or is cancelled, gives the layout up.
  std::vector<models::CheckResult> check();

  // The phases of the last run that failed, each with its failure's technical text
  // (errors::technical_text), in the order they ran; empty after a run without failures.
  struct PhaseFailure {
    std::string phase;
    std::string error;
  };
  const std::vector<PhaseFailure>& phase_failures() const noexcept { return phase_failures_; }

  // The page count of the final layout that the last run's page checks read (total pages and
  // lines per page); none when they were off or the layout could not be made.
  const std::optional<long long>& laid_out_page_count() const noexcept { return laid_out_page_count_; }

  // State shared by the phases.
  std::string path;
  json::Value rules;  // the caller's rule set after normalize_empty_value_rules
  ProgressCallback progress_callback;
  ResultCallback result_callback;
  CancelCallback cancel_callback;
  bool use_page_locator = false;
  PageMapBuilder page_map_builder;
  PageLayoutInspector page_layout_inspector;
  std::unique_ptr<docx::Document> doc;
  ObservableResults results;  // append only, one complete result at a time

 protected:
  // ---- Frame ----
  void progress(int percent, const std::string& message);
  void check_cancelled();
  // Runs one phase: polls cancellation first, lets CheckCancelled through and records the label
  // and the technical text of any other failure.
  void run_check_phase(const std::string& label, const std::function<void()>& phase);
  void append_phase_failure_result();
  // The run's one readable-text scan, made on first use.
  const ReadableTextScan& get_readable_text_scan();
  // The text of the package's custom XML data (custom_xml_text.h), read on first use: the
  // information-leak phases read it beside the readable-text scan.
  const ReadableTextScan& custom_xml_scan();
  // The run's package scans, each made on first use of the object model's package and shared by
  // the phases that read it: the page-number fields (not kept when it throws), the pictures and
  // the forbidden objects (one scan each with text boxes allowed and not).
  const std::vector<models::FindingDetail>& page_field_scan();
  const FindingScan& picture_scan();
  const FindingScan& forbidden_object_scan(bool allow_textbox);

  // ---- Style caches ----
  void ensure_paragraph_styles();
  std::optional<docx::Style> paragraph_style_fast(const docx::Paragraph& paragraph);
  // Memo of a value of a style: the loader (style -> std::optional<T>) runs at most once per
  // style and value name; a missing style gives nullopt (cached as well).
  template <class T, class Loader>
  std::optional<T> style_value(const std::optional<docx::Style>& style, StyleValueName<T> value_name,
                               Loader&& loader);
  // The style, its base style, and so on, until a style has no known base or repeats an id.
  std::vector<docx::Style> style_chain_fast(const docx::Style& style);

  // ---- Body caches (built on first use, kept for the life of the engine) ----
  // The visible text of a body paragraph: its text runs (or its own text) trimmed, with the list
  // label in front.
  std::string visible_paragraph_text(long long index, const docx::Paragraph& paragraph);
  const std::vector<BodyBlock>& body_blocks();
  const HeadingAnalysis& heading_analysis();
  // The body paragraphs the body format checks cover: blocks that are neither headings nor
  // contents entries.
  const std::vector<NumberedParagraph>& body_paragraphs();
  // The paragraph's own outline level + 1, else the outline level (+ 1) of the list level that
  // numbers it, else the first style of its chain with an outline level (+ 1) or a "Heading N" /
  // "标题 N" name, else the level of the style the list level is linked to; not capped (body text
  // gives 10).
  std::optional<int> declared_heading_level_fast(const docx::Paragraph& paragraph,
                                                 const LevelSpec* list_level = nullptr);
  // The declared level when it is 1 to 6 and that level's switch is on.
  std::optional<int> strict_heading_level_fast(const docx::Paragraph& paragraph,
                                               const LevelSpec* list_level = nullptr);
  // The run records of one body-level paragraph, cached by its number.
  const std::vector<RunRecord>& body_run_records(long long index, const docx::Paragraph& paragraph);
  // One result of a forbidden run property read from the run records: a unit per record, a
  // finding per record whose flag is exactly true.
  models::CheckResult body_cached_effect_result(std::string_view rule_key, std::string_view item,
                                                std::span<const NumberedParagraph> paragraphs,
                                                std::optional<bool> (*flag)(const RunRecord&));
  // The paragraph's line spacing: its own, else its style chain's, else the document defaults'.
  struct LineSpacingFacts {
    std::optional<double> points;      // an exact or at-least spacing, 2 decimals
    std::optional<double> multiple;    // a multiple of single spacing, 2 decimals
    std::optional<std::string> type;   // "固定值", "最小值" or "多倍" from the first stated rule
  };
  LineSpacingFacts paragraph_line_spacing_fast(const docx::Paragraph& paragraph);
  // "左对齐", "居中", "右对齐", "两端对齐", "分散对齐"; "未设置" for another stated value; "左对齐"
  // when nothing states one.
  std::string paragraph_alignment_fast(const docx::Paragraph& paragraph);

  // One rule setting by key; null when absent.
  const json::Value& rule(std::string_view key) const;

  // The contexts of the phases' rules (check_rule.h), each defined in the file of its phases
  // with its rules as member functions; nested here, they read the engine's caches.
  friend class RuleContext;
  struct PageSetupRules;     // page setup
  struct PageLayoutRules;    // final layout
  struct HeaderFooterRules;  // headers, footers and page numbers
  struct BodyRules;          // body format
  struct BodyTextRules;      // the text rules that close the body format phase
  struct AppearanceRules;    // full-document normal appearance and text colour
  struct HeadingRules;       // heading formats
  struct NumberingRules;     // numbering continuity
  struct TableRules;         // table format
  struct PropertyRules;      // properties, comments, revisions, symbols, hyperlinks, hidden content
  struct AnonymityRules;     // sensitive information, identity, scan warnings, places, projects
  struct PictureRules;       // forbidden objects, pictures, charts
  struct ShapeRules;         // native shape format

  // ---- Phases, in the order of check_steps() ----
  void check_page_setup();
  void check_page_layout();
  void check_headers_footers_page_numbers();
  void check_body_format();
  // The text rules that close the body format phase: spaces, tabs, punctuation, full-width and
  // invisible characters, manual breaks, body serial numbers and empty paragraphs.
  void append_body_text_rule_results();
  void check_full_document_normal_appearance();
  void check_headings();
  void check_numbering_continuity();
  void check_tables();
  void check_full_document_color();
  void check_doc_properties();
  void check_sensitive_words();
  void check_identity_candidates();
  void check_readable_text_scan_warnings();
  void check_locations();
  void check_project_residuals();
  void check_special_symbols();
  void check_hyperlinks();
  void check_hidden_content();
  void check_forbidden_objects();
  void check_picture_residual();
  void check_picture_review();
  void check_picture_format();
  void check_graphic_region();
  void check_native_shape_format();

  // Numbering facts of the body paragraphs, read at construction.
  AutoNumberInfo auto_number_info_;
  std::map<long long, std::string> auto_number_labels_;

  // The steps check() runs (check_steps() unless replaced).
  std::vector<CheckStep> steps_;

  // The layout run of the default page functions (null when both are injected), when it started
  // and how long it is expected to take (layout::expected_layout_time of the document's main text).
  std::shared_ptr<page_locator::SharedPageLayout> shared_layout_;
  std::chrono::steady_clock::time_point layout_started_{};
  std::chrono::milliseconds layout_expected_{0};
  // The visible-text worker, asked at construction when the native shape phase will want its
  // answer, so that its office reads the shapes while the other phases and the layout run; null
  // when it is not asked. Destroying it stops the worker (word_checker_shapes.cpp).
  std::shared_ptr<VisibleRunsRequest> visible_runs_;
  void start_visible_runs();
  // Waits for the layout run as a progress stage of its own, polling cancellation.
  void wait_for_layout();

  // Per-run state.
  std::optional<ReadableTextScan> readable_text_scan_;
  std::optional<ReadableTextScan> custom_xml_scan_;
  std::optional<std::vector<models::FindingDetail>> page_field_scan_;
  std::optional<FindingScan> picture_scan_;
  std::optional<FindingScan> forbidden_object_scan_[2];  // by allow_textbox
  std::vector<PhaseFailure> phase_failures_;
  std::optional<long long> laid_out_page_count_;

  // Per-document caches.
  bool paragraph_styles_ready_ = false;
  std::map<std::string, docx::Style> paragraph_styles_by_id_;
  std::optional<docx::Style> default_paragraph_style_;
  StyleValueCache style_value_cache_;
  std::optional<std::vector<BodyBlock>> body_blocks_cache_;
  std::optional<HeadingAnalysis> heading_analysis_cache_;  // strict levels and level map
  std::optional<std::vector<NumberedParagraph>> body_paragraphs_cache_;
  std::map<long long, std::vector<RunRecord>> body_run_records_cache_;
  // The element paths of the main document's nodes, kept while the engine lives (xml_node_path).
  std::unique_ptr<ElementPathScope> element_paths_;
};

template <class T, class Loader>
std::optional<T> DuroZozWordChecker::style_value(const std::optional<docx::Style>& style,
                                                 StyleValueName<T> value_name, Loader&& loader) {
  static_assert(std::is_same_v<std::invoke_result_t<Loader, const docx::Style&>, std::optional<T>>,
                "a style value loader returns std::optional of the value name's type");
  auto& slot = style_value_cache_.slot<T>();
  StyleValueCache::Key key(style ? style->id() : static_cast<const void*>(nullptr), std::string(value_name.name));
  auto found = slot.find(key);
  if (found != slot.end()) return found->second;
  std::optional<T> value;
  if (style) value = std::forward<Loader>(loader)(*style);
  slot.emplace(std::move(key), value);
  return value;
}

// ---- Finding builders ---------------------------------------------------------------------

struct BodyFindingOptions {
  std::optional<docx::Run> run{};
  std::optional<long long> text_start{};
  std::optional<long long> text_end{};
  bool review_required = false;
};
// A finding on a body paragraph (numbered as iter_body_paragraphs numbers them).
// Without a paragraph number the anchor names the main document part only.
models::FindingDetail body_finding(std::optional<long long> paragraph_index, const std::string& actual,
                                   const std::string& excerpt, const BodyFindingOptions& options = {});

struct TableFindingOptions {
  std::optional<docx::Run> run{};
  // The element path of the place without a run (a cell paragraph, a cell): where its page is.
  std::string xml_path{};
  std::string object_id{};
  bool review_required = false;
};
// A finding on a body table; a review finding is not also a failure.
models::FindingDetail table_finding(long long table_index, const std::string& actual, const std::string& excerpt = "",
                                    const std::string& object_label = "", const TableFindingOptions& options = {});

// A finding on the document as a whole.
models::FindingDetail global_finding(const std::string& actual, const std::string& object_label = "");

// The anchor of one readable-text scan item.
models::SourceAnchor scan_item_anchor(const ScanTextItem& item, std::optional<long long> text_start = std::nullopt,
                                      std::optional<long long> text_end = std::nullopt);

// The anchor kind of a package part: "header", "footer", "footnote", "endnote", "comment" or "body".
std::string part_anchor_kind(std::string_view part_name);

// ---- Text and XML helpers -----------------------------------------------------------------

// The direct paragraphs of the body, numbered from 1; body tables take no number.
std::vector<NumberedParagraph> iter_body_paragraphs(const docx::Document& document);

// True when an ancestor of the element is a w:txbxContent.
bool run_is_inside_textbox(const xml::Node& element);
// Every w:r under the paragraph at any depth, outside text boxes, whose text is not empty.
std::vector<docx::Run> paragraph_runs(const docx::Paragraph& paragraph);
// The texts of paragraph_runs joined; the paragraph's own text when it has none.
std::string paragraph_visible_text(const docx::Paragraph& paragraph);

// White space collapsed and trimmed; longer than `limit` code points: the first limit - 1 and "...".
std::string short_text(std::string_view text, std::size_t limit = 36);
// The run's text trimmed (or the fallback when that is empty), shortened to 36.
std::string run_excerpt(const docx::Run& run, std::string_view fallback = "");
// The element path of the run within its part; empty without a run.
std::string run_xml_path(const std::optional<docx::Run>& run);
std::string xml_node_path(const xml::Node& node);
// The texts of the w:t, w:instrText and w:delText elements of the node and below, in order.
std::string xml_node_text(const xml::Node& node);

// "{WORD_NS}local".
std::string w_tag(std::string_view local_name);
// The local part of "{uri}local" or "prefix:local".
std::string xml_local_name(std::string_view qualified_name);
// The first attribute with this local name in any namespace, or empty.
std::string xml_attr_by_local_name(const xml::Node& element, std::string_view local_name);

// ---- Page layout and page-number fields --------------------------------------------------

// "{minimum}-{maximum}{unit}" for "范围", else "{comparison}{value}{unit}", texts as written.
std::string page_layout_requirement(const std::string& comparison, const std::string& value, const std::string& minimum,
                                    const std::string& maximum, const std::string& unit);
// The lines-per-page requirement with its page scope ("等于38行；第3页至文末").
std::string page_line_requirement(const json::Value& rules);
// Whether a page or line count meets the comparison ("不超过", "不少于", "等于", "范围").
bool page_layout_matches(long long actual, const std::string& comparison, std::optional<long long> value,
                         std::optional<long long> minimum, std::optional<long long> maximum);
// One finding per displayed result run of each PAGE or NUMPAGES complex field of one part.
std::vector<models::FindingDetail> part_page_field_findings(std::string_view part_name, const xml::Document& part);
// The same over the main document, headers, footers, comments and notes of the package, in
// archive order; parts that are missing or do not parse are passed over, read errors propagate.
std::vector<models::FindingDetail> page_field_findings(const std::string& docx_path);
// The same over an open package, from its parsed trees.
std::vector<models::FindingDetail> page_field_findings(const docx::Package& package);

// ---- Pictures and graphic objects -------------------------------------------------------
// The package scanners read "word/document.xml" and the header and footer parts in entry order.
// In the main document the paragraphs and tables that stand directly in the body carry their
// number (an object in a table cell has the table's and no paragraph number); header and footer
// anchors carry none. Neither scanner throws: a failure ends the scan with the findings so far
// and the scan's fixed error text.

// One failure "有" labelled "图片" per picture: the images of one drawing, group or VML shape
// count once. Header and footer pictures are anchored as shared ones. Error "图片扫描失败".
FindingScan picture_findings(const docx::Package& package);
// One failure "有" per forbidden object and label ("图片", "嵌入对象", "艺术字", "图形", "背景",
// "文本框" when text boxes are not allowed). A page background is anchored `global`; a header or
// footer object is shared unless its usage label names the first or even pages. Error
// "图形对象扫描失败".
FindingScan forbidden_object_findings(const docx::Package& package, bool allow_textbox);
// The same over one parsed part (the root of `part_name`); these throw what the XML layer throws.
std::vector<models::FindingDetail> part_picture_findings(std::string_view part_name, const xml::Node& root);
std::vector<models::FindingDetail> part_forbidden_object_findings(std::string_view part_name, const xml::Node& root,
                                                                  bool allow_textbox, bool common);

// A range of pages, both bounds included.
struct PageRange {
  long long first = 0;
  long long last = 0;
  bool operator==(const PageRange&) const = default;
};
// "第5-8页", "5~8", "第5页至第8页", "5": the range; nothing unless first > 0 and last >= first.
std::optional<PageRange> parse_page_range(const json::Value& value);
// 「第5页」 for one page, 「第5-8页」 for several.
std::string page_range_label(const PageRange& range);

// ---- Value coercions of rule settings -----------------------------------------------------

// Switch truth: truthy and, lower-cased, none of "否", "0", "no", "false".
bool to_bool(const json::Value& value);
// A number, a number with a unit ("厘米", "cm", "CM", "磅", "pt", "PT") or a Chinese size name;
// nullopt when there is none or it cannot be read.
std::optional<double> to_float(const json::Value& value);
// A whole number written without sign or leading zero, at least 1; else nullopt.
std::optional<long long> positive_integer(const json::Value& value);

// A copy of the rule set in which each switch of value_rule_enables() that is on but has no
// non-blank value setting is turned off. A null rule set counts as empty.
json::Value normalize_empty_value_rules(const json::Value& rules);

}  // namespace tessaly::word_checker
