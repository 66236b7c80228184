// The native shape format phase: the position and vertical alignment of text boxes, the format of
// their text (fonts and sizes as displayed when the visible-text worker can read them, else as
// the package XML states them), the alignment of shape groups and the width of lines.
#include <algorithm>
#include <chrono>
#include <future>
#include <stop_token>
#include <system_error>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/docx/part_names.h"
#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/check/openxml_format_inspector.h"
#include "engine/check/word_checker.h"
#include "engine/check/word_visible_worker.h"
#include "engine/docx/package.h"
#include "engine/rules/rule_parser.h"

namespace tessaly::word_checker {

namespace {

using models::FindingDetail;
using models::SourceAnchor;
using openxml_format_inspector::NativeGroupFormat;
using openxml_format_inspector::TextboxObjectFormat;
using openxml_format_inspector::TextboxParagraphFormat;

constexpr std::string_view MAIN_PART = docx::parts::DOCUMENT;
constexpr std::string_view TEXTBOX_CATEGORY = "文本框格式";
constexpr std::string_view OBJECT_CATEGORY = "图形对象";
constexpr std::string_view TEXTBOX_LABEL = "文本框";
// The actual text reported when a unit states no font, size, line spacing or paragraph spacing. A
// missing value is therefore a finding, not a pass.
constexpr std::string_view NOT_SET = "未设置";
constexpr std::string_view VML_NS = "urn:schemas-microsoft-com:vml";
// DrawingML states a line's width in EMU, so w="9525" is 9525 / 12700 = 0.75 pt.
constexpr double EMU_PER_PT = 12700;
constexpr double LINE_TOLERANCE_PT = 0.05;
// Used for paragraph spacing in either unit, so it means 0.1 磅 or 0.1 行 depending on the rule's
// unit.
constexpr double PARAGRAPH_SPACING_TOLERANCE = 0.1;

// One piece of text-box text with the values judged.
struct Unit {
  // All the fonts and sizes found for this text. The rules require each entry to match, and an
  // empty list reads as "not set".
  std::vector<std::string> fonts;
  std::vector<double> sizes;
  // Borrowed, not owned: it points into the scan item's JSON, so the unit must not outlive that
  // value.
  const json::Value* format = nullptr;  // the XML text format; null for a visible unit
  std::string text;
  SourceAnchor anchor;
  // Set only for visible units whose answer gives a positive page number. It also decides the page
  // state of the finding.
  std::optional<long long> page;
};

// Anything but an array gives an empty list, and entries that are not strings are dropped, so
// callers need only check for empty.
std::vector<std::string> strings_of(const json::Value& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& value : list)
    if (value.is_string()) out.push_back(value.get<std::string>());
  return out;
}

// The order of the numbers is kept, which matters to the spacing rules because they judge the
// first entry only.
std::vector<double> numbers_of(const json::Value& list) {
  std::vector<double> out;
  if (!list.is_array()) return out;
  for (const auto& value : list)
    if (value.is_number()) out.push_back(value.get<double>());
  return out;
}

// A missing key, or an object that is no object, gives a reference to one shared null value. Calls
// can therefore be chained without checks. The result otherwise refers into the argument, so it
// must not be kept longer than the argument lives.
const json::Value& member(const json::Value& object, std::string_view key) {
  static const json::Value null_value;
  if (!object.is_object()) return null_value;
  auto found = object.find(std::string(key));
  return found == object.end() ? null_value : *found;
}

// Whether an XML part has an element a laid-out shape comes from (a drawing, a VML picture, an
// embedded object, a paragraph frame, alternate content), under any prefix.
bool names_a_shape(std::string_view xml) {
  static constexpr std::string_view SHAPES[] = {"drawing", "pict", "object", "framePr", "AlternateContent"};
  // A plain text search, not a parse: each '<' starts a candidate name. A closing tag gives an
  // empty name, because the '/' ends it at once. A match inside a comment would also count, which
  // only errs towards asking the worker.
  for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    const std::size_t name_start = at + 1;
    std::size_t name_end = name_start;
    while (name_end < xml.size() && xml[name_end] != '>' && xml[name_end] != '/' && xml[name_end] != ' ' &&
           xml[name_end] != '\t' && xml[name_end] != '\r' && xml[name_end] != '\n')
      ++name_end;
    std::string_view name = xml.substr(name_start, name_end - name_start);
    // Only the local name is compared, so "w:drawing" becomes "drawing" whatever prefix the
    // document binds.
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (std::find(std::begin(SHAPES), std::end(SHAPES), name) != std::end(SHAPES)) return true;
  }
  return false;
}

}  // namespace

// A cheap test made before the costly worker is asked. It reads the parts one by one and stops at
// the first that names a shape. Only a package read to the end without a match gives false.
bool may_hold_laid_out_shapes(const std::string& path) {
  try {
    const auto package = docx::Package::open(path);
    for (const std::string& name : package->part_names()) {
      // Headers, footers and notes count as well as the body: "word/header1.xml" is read, while
      // "word/_rels/document.xml.rels" is not, since it ends in ".rels".
      if (name.rfind("word/", 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".xml") continue;
      if (names_a_shape(package->read(name))) return true;
    }
    return false;
  } catch (const std::exception&) {
    // A package that cannot be read here is left to the worker's own judgement.
    return true;
  }
}

namespace {

// Gives one unit per run where the text format lists runs, else a single unit for the whole item.
// Items that are not text boxes, or that have no text format object, give none, so each unit made
// here has a non-null format.
std::vector<Unit> xml_textbox_units(const ReadableTextScan& scan) {
  std::vector<Unit> units;
  for (const auto& item : scan.items) {
    if (item.source_type() != "textbox") continue;
    const json::Value& format = member(item.extra(), "text_format");
    if (!format.is_object()) continue;
    const json::Value& runs = member(format, "runs");
    if (runs.is_array() && !runs.empty()) {
      for (const auto& run : runs) {
        std::string text = member(run, "text").is_string() ? member(run, "text").get<std::string>() : "";
        // A run without text of its own borrows the item's text, so that the finding still has an
        // excerpt to show.
        if (text.empty()) text = item.text();
        // Every run of an item shares the item's one format. Rules that read the format, such as
        // line spacing, therefore judge it once per run: an item with three runs and a wrong
        // spacing gives three findings.
        units.push_back({strings_of(member(run, "fonts")), numbers_of(member(run, "sizes")), &format, std::move(text),
                         scan_item_anchor(item), std::nullopt});
      }
    } else {
      units.push_back({strings_of(member(format, "fonts")), numbers_of(member(format, "sizes")), &format, item.text(),
                       scan_item_anchor(item), std::nullopt});
    }
  }
  return units;
}

// Turns the worker's answer into units. They carry no XML format, so they may be given only to the
// font and size rules; the line and paragraph spacing rules dereference that pointer.
std::vector<Unit> visible_units(const json::Value& runs) {
  std::vector<Unit> units;
  for (const auto& run : runs) {
    const json::Value& text = member(run, "text");
    // Runs without text are dropped. If this leaves no unit at all, the font and size rules fall
    // back to the XML units.
    if (!text.is_string() || text.get_ref<const std::string&>().empty()) continue;
    std::string object_id = member(run, "object_id").is_string() ? member(run, "object_id").get<std::string>() : "";
    if (object_id.empty()) object_id = std::string(TEXTBOX_LABEL);
    std::optional<long long> page;
    const json::Value& page_value = member(run, "page");
    // Zero, negative and non-integer pages are treated as unknown, and the finding then carries no
    // page.
    if (page_value.is_number_integer() && page_value.get<long long>() > 0) page = page_value.get<long long>();
    units.push_back({strings_of(member(run, "fonts")), numbers_of(member(run, "sizes")), nullptr,
                     text.get<std::string>(), SourceAnchor({.kind = "shape", .object_id = std::move(object_id)}),
                     page});
  }
  return units;
}

FindingDetail textbox_layout_finding(const TextboxObjectFormat& box, const TextboxParagraphFormat* paragraph,
                                     std::string actual, bool review) {
  // Failure and review exclude each other: a value that could not be determined asks for review, a
  // wrong one fails. The paragraph index is that of the box, so the paragraph inside it is told
  // apart by the path, such as "textbox-paragraph:2". A null paragraph means the finding is about
  // the box itself.
  return FindingDetail({
      .actual = std::move(actual),
      .anchor = SourceAnchor({.kind = "textbox",
                              .part_name = box.part_name(),
                              .paragraph_index = box.paragraph_index(),
                              .xml_path = paragraph ? "textbox-paragraph:" + std::to_string(paragraph->paragraph_index())
                                                    : std::string(),
                              .object_id = box.object_id()}),
      .excerpt = paragraph ? paragraph->text() : std::string(),
      .object_label = std::string(TEXTBOX_LABEL),
      .is_failure = !review,
      .review_required = review,
  });
}

// One unit check: a finding for every unit the test gives an actual text for.
template <class Actual>
RuleOutcome textbox_outcome(std::string rule_key, std::string item, std::string requirement,
                            const std::vector<Unit>& units, Actual&& actual_of) {
  // The test returns nullopt for a unit that passes, and otherwise the text to show as its actual
  // value. Each unit gives at most one finding.
  std::vector<FindingDetail> findings;
  for (const auto& unit : units) {
    std::optional<std::string> actual = actual_of(unit);
    if (!actual) continue;
    findings.push_back(FindingDetail({
        .actual = std::move(*actual),
        .anchor = unit.anchor,
        .excerpt = unit.text,
        .page = unit.page,
        .page_state = std::string(unit.page ? models::PAGE_STATE_RESOLVED : models::PAGE_STATE_KNOWN),
    }));
  }
  // The checked count is at least 1, so a document without text boxes reports one check and no
  // findings.
  return {.rule_key = std::move(rule_key),
          .item = std::move(item),
          .requirement = std::move(requirement),
          .checked = static_cast<long long>(std::max<std::size_t>(units.size(), 1)),
          .findings = std::move(findings)};
}

// Used for the requirement as well as the actual value, so both read alike: "居中" and "页面" give
// "居中（相对页面）".
std::string with_reference(const std::string& alignment, const std::string& reference) {
  return alignment + "（相对" + reference + "）";
}

// A rule text: empty for null.
std::string text_value(const json::Value& value) { return value.is_null() ? std::string() : json::to_display_text(value); }

// ---- Lines ---------------------------------------------------------------------------------

bool is_header_footer_part(std::string_view name) {
  for (std::string_view prefix : {"word/header", "word/footer"}) {
    if (!name.starts_with(prefix) || !name.ends_with(".xml")) continue;
    // The prefixes hold no dot, so prefix and ".xml" cannot overlap and the length cannot wrap
    // below zero. For "word/header2.xml" it is 16 - 11 - 4 = 1, leaving "2". A name without
    // digits, such as "word/header.xml", is refused.
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  }
  return false;
}

// A stroke weight without its "pt" (any case), as a number.
std::optional<double> weight_points(std::string value) {
  // Lowering the case first lets "1.5PT" and "1.5pt" both become "1.5". A bare number passes
  // through unchanged and so counts as points.
  std::string lowered = text::lower(value);
  for (std::size_t at = lowered.find("pt"); at != std::string::npos; at = lowered.find("pt")) {
    lowered.erase(at, 2);
  }
  // Stripped after the unit is gone, because "1.5 pt" leaves a trailing blank.
  return to_float(json::Value(text::strip(lowered)));
}

struct LineElement {
  xml::Node node;
  double width_pt;
};

// The width of a line element, or nullopt for an element that is no line or has no readable width.
std::optional<double> line_width(const xml::Node& element) {
  const std::string name = element.local_name();
  // Any element with the local name "ln" is taken, whatever its namespace. Without a readable w it
  // is no line for this scan, so it is neither counted nor reported.
  if (name == "ln") {
    const std::string w = xml_attr_by_local_name(element, "w");
    if (w.empty()) return std::nullopt;
    auto value = to_float(json::Value(w));
    if (!value) return std::nullopt;
    return *value / EMU_PER_PT;
  }
  // The namespace is checked here because "line" and "shape" are common names that other
  // vocabularies use too.
  if ((name == "line" || name == "shape") && element.namespace_uri() == VML_NS) {
    // The weight is looked for in a fixed order: the strokeweight attribute, the weight attribute,
    // then the weight of the first stroke child. The first non-empty one wins.
    std::string weight = xml_attr_by_local_name(element, "strokeweight");
    if (weight.empty()) weight = xml_attr_by_local_name(element, "weight");
    if (weight.empty())
      for (xml::Node child = element.first_element_child(); child; child = child.next_element_sibling())
        if (child.local_name() == "stroke") {
          // The search ends at the first stroke child even when that child has no weight; the
          // element then has no width.
          weight = xml_attr_by_local_name(child, "weight");
          break;
        }
    if (weight.empty()) return std::nullopt;
    return weight_points(weight);
  }
  return std::nullopt;
}

// The object id of a line: its own id, replaced at each drawing container above it by the name
// (else the id) of the container's first drawing property element; the outermost decides.
std::string line_object_id(const xml::Node& line) {
  // Lines inside one named drawing all end up with that drawing's id. The caller drops repeated
  // ids, so such a drawing counts as one line.
  std::string object_id = xml_attr_by_local_name(line, "id");
  // The climb does not stop at the first container. For a drawing inside the text box of another
  // drawing, the outer name replaces the inner one.
  for (xml::Node node = line.parent(); node && node.is_element(); node = node.parent()) {
    const std::string name = node.local_name();
    if (name != "wsp" && name != "shape" && name != "anchor" && name != "inline") continue;
    const xml::Node properties = openxml_format_inspector::first_named(node, "docPr");
    if (!properties) continue;
    std::string value = xml_attr_by_local_name(properties, "name");
    if (value.empty()) value = xml_attr_by_local_name(properties, "id");
    // A container whose property element has neither name nor id leaves the id found so far in
    // place.
    if (!value.empty()) object_id = std::move(value);
  }
  return object_id;
}

void scan_line_part(const std::string& part_name, const xml::Node& root, double expected_width, LineWidthScan& scan) {
  if (!root) return;
  // Paragraph numbers: direct body paragraphs of the main document, every paragraph of the others.
  std::unordered_map<xml::Node, long long, xml::NodeHash> paragraph_numbers;
  const bool main_part = part_name == MAIN_PART;
  std::vector<xml::Node> elements = root.descendant_elements();
  // In the main document only paragraphs directly under the body get a number, starting at 1. A
  // line inside a table there has no numbered ancestor, so its finding carries no paragraph index.
  if (main_part) {
    if (const xml::Node body = root.child("w:body")) {
      long long number = 0;
      for (xml::Node child = body.first_element_child(); child; child = child.next_element_sibling())
        if (child.is("w:p")) paragraph_numbers.emplace(child, ++number);
    }
  } else {
    long long number = 0;
    for (const auto& element : elements)
      if (element.is("w:p")) paragraph_numbers.emplace(element, ++number);
  }
  // The ids are remembered per part, so the same id in the body and in a header is counted once in
  // each.
  std::set<std::string> seen;
  for (const auto& element : elements) {
    const std::optional<double> width = line_width(element);
    if (!width) continue;
    std::optional<long long> paragraph;
    // The loop runs on to the top on purpose: the last hit is the outermost numbered paragraph. In
    // a header, a line within a text box is thus placed at the paragraph that holds the box.
    for (xml::Node node = element.parent(); node && node.is_element(); node = node.parent())
      if (auto found = paragraph_numbers.find(node); found != paragraph_numbers.end()) paragraph = found->second;
    const std::string object_id = line_object_id(element);
    const std::string key = text::lower(text::strip(object_id));
    // The first line with an id stands for all later ones with it, ignoring case and outer blanks.
    // Lines without an id are each counted. This test must come before the count, or repeats would
    // inflate it.
    if (!key.empty() && !seen.insert(key).second) continue;
    ++scan.count;
    // With 0.75 pt expected, w="6350" gives 0.5 pt; the difference of 0.25 exceeds 0.05 and is
    // reported.
    if (std::abs(*width - expected_width) <= LINE_TOLERANCE_PT) continue;
    scan.findings.push_back(FindingDetail({
        .actual = numbers::general(*width) + "磅",
        .anchor = SourceAnchor(
            {.kind = "shape", .part_name = part_name, .paragraph_index = paragraph, .object_id = object_id}),
        .object_label = "线条",
    }));
  }
}

}  // namespace

LineWidthScan native_line_findings(const docx::Package& package, double expected_width) {
  LineWidthScan scan;
  try {
    for (const auto& part_name : openxml_format_inspector::supported_xml_parts(package)) {
      // Only the main document and numbered headers and footers are scanned. Lines in other
      // supported parts are neither counted nor judged.
      if (part_name != MAIN_PART && !is_header_footer_part(part_name)) continue;
      scan_line_part(part_name, package.xml(part_name).root(), expected_width, scan);
    }
  } catch (const std::exception&) {
    // The findings and the count gathered before the failure are kept beside the error text. A
    // caller must look at the error before taking an empty list as a pass.
    scan.findings.error = "线条扫描失败";
  }
  return scan;
}

LineWidthScan native_line_findings(const std::string& path, double expected_width) {
  std::unique_ptr<docx::Package> package;
  try {
    package = docx::Package::open(path);
  } catch (const std::exception&) {
    // A package that cannot be opened gives the same error text as a failed scan, with nothing
    // counted, so callers handle both in one way.
    LineWidthScan failed;
    failed.findings.error = "线条扫描失败";
    return failed;
  }
  return native_line_findings(*package, expected_width);
}

// The worker's answer, asked on a thread of its own; destroying the request stops the worker and
// waits for the thread.
struct VisibleRunsRequest {
  std::stop_source stop;
  std::future<std::optional<json::Value>> answer;
  ~VisibleRunsRequest() {
    // The stop must be requested before the wait, otherwise destruction would last until the
    // worker finished by itself.
    stop.request_stop();
    // The future is not valid when the thread was never started or when the answer has already
    // been taken; waiting on it then would be an error.
    if (answer.valid()) answer.wait();
  }
};

namespace {

// The worker's runs of a document: none for a document without shapes, where its office would
// show no shape text (no office is started then).
std::optional<json::Value> visible_runs_of(const std::string& path, std::stop_token stop = {}) {
  // The empty result means the same to the caller as a worker without an answer: fonts and sizes
  // are judged from the XML.
  if (!may_hold_laid_out_shapes(path)) return std::nullopt;
  return word_visible_worker::word_visible_text_runs(path, std::move(stop));
}

}  // namespace

void DuroZozWordChecker::start_visible_runs() {
  // The same condition guards check_native_shape_format. Keep the two in step, or a worker is
  // started whose answer nobody reads.
  if (!to_bool(rule("native_shape_format_enabled")) || to_bool(rule("forbidden_objects_enabled"))) return;
  // Only the font and size rules use the visible runs; the other rules work from the XML alone.
  if (!to_bool(rule("textbox_font_enabled")) && !to_bool(rule("textbox_size_enabled"))) return;
  // Without a worker program nothing would be asked.
  if (word_visible_worker::worker_settings().executable.empty()) return;
  auto request = std::make_shared<VisibleRunsRequest>();
  try {
    // The async policy is essential: a deferred task would never become ready, and the polling
    // loop in ShapeRules would not end. Path and stop token are copied into the task, so it does
    // not reach back into the checker.
    request->answer = std::async(std::launch::async, [path = path, stop = request->stop.get_token()] {
      return visible_runs_of(path, stop);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the phase asks the worker itself.
    return;
  }
  // Stored only after the thread has started. An empty pointer is what tells ShapeRules to ask the
  // worker itself.
  visible_runs_ = std::move(request);
}

// The rules of the native shape format share the text boxes' text units (from the XML, and as
// the office shows them when the visible-text worker answered) and their formats.
struct DuroZozWordChecker::ShapeRules : RuleContext {
  // Builds the shared inputs before any rule runs. The initialisers follow the order in which the
  // members are declared; the body then needs both flags to decide whether the worker's answer is
  // wanted.
  explicit ShapeRules(DuroZozWordChecker& engine)
      : RuleContext(engine, TEXTBOX_CATEGORY),
        xml_units(xml_textbox_units(engine.get_readable_text_scan())),
        font_on(enabled("textbox_font_enabled")),
        size_on(enabled("textbox_size_enabled")) {
    if (font_on || size_on) {
      std::optional<json::Value> runs;
      if (engine.visible_runs_ && engine.visible_runs_->answer.valid()) {
        // Asked at construction; a cancelled check stops waiting (and the worker goes with the engine).
        while (engine.visible_runs_->answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
          check_cancelled();
        // Taking the answer also makes the future invalid, so a second ShapeRules on the same
        // checker would ask the worker anew. An exception thrown in the task comes out here.
        runs = engine.visible_runs_->answer.get();
      } else {
        runs = visible_runs_of(engine.path);
      }
      // Without an answer the list stays empty, which is the signal for font_units to use the XML
      // units.
      if (runs) shown_units = visible_units(*runs);
    }
    boxes = openxml_format_inspector::inspect_textboxes(document);
  }

  // Still needed when the worker answers, because line and paragraph spacing are judged from these
  // units alone.
  const std::vector<Unit> xml_units;
  const bool font_on;
  const bool size_on;
  std::vector<Unit> shown_units;
  std::vector<TextboxObjectFormat> boxes;

  // The units whose fonts and sizes are judged: as shown, else from the XML.
  const std::vector<Unit>& font_units() const { return shown_units.empty() ? xml_units : shown_units; }

  // For rules that count boxes, groups or paragraphs themselves. Unlike textbox_outcome, it passes
  // a count of zero on as it is.
  void report_count(std::string rule_key, std::string item, std::string requirement, std::size_t checked,
                    std::vector<FindingDetail> findings, std::string category = {}) {
    report({.rule_key = std::move(rule_key),
            .item = std::move(item),
            .requirement = std::move(requirement),
            .checked = static_cast<long long>(checked),
            .findings = std::move(findings),
            .category = std::move(category)});
  }

  // Position of the text boxes.
  void textbox_alignment() {
    if (!enabled("textbox_object_alignment_enabled")) return;
    const std::string expected = text_value(rule("textbox_object_alignment"));
    const std::string reference = text_value(rule("textbox_object_alignment_reference"));
    std::vector<FindingDetail> findings;
    for (const auto& box : boxes) {
      // A position needs both its alignment and its reference. If either is missing, the box goes
      // to review with its own reason, or a general text where it gives none. Only a fully known
      // position can fail.
      if (box.alignment().empty() || box.alignment_reference().empty())
        findings.push_back(textbox_layout_finding(
            box, nullptr, box.review_reason().empty() ? "位置无法稳定判断" : box.review_reason(), true));
      else if (box.alignment() != expected || box.alignment_reference() != reference)
        findings.push_back(
            textbox_layout_finding(box, nullptr, with_reference(box.alignment(), box.alignment_reference()), false));
    }
    report_count("textbox_object_alignment_enabled", "文本框对齐", with_reference(expected, reference), boxes.size(),
                 std::move(findings));
  }

  // Position of the outermost shape groups.
  void group_alignment() {
    if (!enabled("native_group_alignment_enabled")) return;
    const std::string expected = text_value(rule("native_group_alignment"));
    const std::string reference = text_value(rule("native_group_alignment_reference"));
    const std::vector<NativeGroupFormat> groups = openxml_format_inspector::inspect_native_shape_groups(document);
    std::vector<FindingDetail> findings;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const NativeGroupFormat& group = groups[i];
      // A review reason outweighs the alignment: a group with one is sent to review even if its
      // alignment happens to match.
      const bool review = !group.review_reason().empty() || group.alignment().empty();
      if (!review && group.alignment() == expected && group.alignment_reference() == reference) continue;
      // The label numbers the group among all groups, not among the findings: if the first passes
      // and the second fails, the finding is "组合图形2". A known alignment without a reference is a
      // failure shown with "未知".
      findings.push_back(FindingDetail({
          .actual = review ? std::string("整体位置无法确认")
                           : with_reference(group.alignment(),
                                            group.alignment_reference().empty() ? "未知" : group.alignment_reference()),
          .anchor = SourceAnchor({.kind = "shape",
                                  .part_name = group.part_name(),
                                  .paragraph_index = group.paragraph_index(),
                                  .xml_path = "native-group",
                                  .object_id = group.object_id()}),
          .object_label = "组合图形" + std::to_string(i + 1),
          .is_failure = !review,
          .review_required = review,
      }));
    }
    report_count("native_group_alignment_enabled", "组合图形整体对齐", with_reference(expected, reference),
                 groups.size(), std::move(findings), std::string(OBJECT_CATEGORY));
  }

  // Vertical alignment inside the boxes that hold text.
  void vertical_alignment() {
    if (!enabled("textbox_vertical_alignment_enabled")) return;
    const std::string expected = text_value(rule("textbox_vertical_alignment"));
    std::vector<FindingDetail> findings;
    // Counts only the boxes that have at least one paragraph with text; empty boxes are left out
    // of the total as well as of the findings.
    std::size_t checked = 0;
    for (const auto& box : boxes) {
      const bool has_text = std::any_of(box.paragraphs().begin(), box.paragraphs().end(),
                                        [](const TextboxParagraphFormat& p) { return !p.text().empty(); });
      if (!has_text) continue;
      ++checked;
      if (box.vertical_alignment().empty())
        findings.push_back(textbox_layout_finding(box, nullptr, "无法读取", true));
      else if (box.vertical_alignment() != expected)
        findings.push_back(textbox_layout_finding(box, nullptr, box.vertical_alignment(), false));
    }
    report_count("textbox_vertical_alignment_enabled", "框内垂直对齐", expected, checked, std::move(findings));
  }

  void font() {
    if (!font_on) return;
    const std::string expected = text_value(rule("textbox_font"));
    report(textbox_outcome("textbox_font_enabled", "字体", expected, font_units(),
                           [&](const Unit& unit) -> std::optional<std::string> {
                             if (unit.fonts.empty()) return std::string(NOT_SET);
                             // One font that does not match is enough, and the finding then lists
                             // all of the unit's fonts: with "宋体" expected, a mismatch on the
                             // second of two gives "宋体、黑体".
                             for (const auto& font : unit.fonts)
                               if (!match_font(font, expected)) return text::join(unit.fonts, "、");
                             return std::nullopt;
                           }));
  }

  void size() {
    if (!size_on) return;
    const json::Value& expected_value = rule("textbox_size_pt");
    const std::optional<double> expected = to_float(expected_value);
    report(textbox_outcome("textbox_size_enabled", "字号", rule_parser::font_size_label(expected_value), font_units(),
                           [&](const Unit& unit) -> std::optional<std::string> {
                             // Tested before the expected size, so a unit without sizes is
                             // reported even when the rule holds no readable number.
                             if (unit.sizes.empty()) return std::string(NOT_SET);
                             if (!expected) return std::nullopt;
                             // Only the first size outside the tolerance is named, unlike the font
                             // rule, which lists them all.
                             for (double size : unit.sizes)
                               if (std::abs(size - *expected) > TOL_PT)
                                 return rule_parser::font_size_label(json::Value(size));
                             return std::nullopt;
                           }));
  }

  // Line spacing, from the XML.
  void line_spacing() {
    if (!enabled("textbox_line_spacing_enabled")) return;
    const std::optional<double> expected = to_float(rule("textbox_line_spacing_pt"));
    const std::string mode = text_value(rule("textbox_line_spacing_mode"));
    // Every mode other than "倍" is judged in points.
    const std::string unit_expected = mode == "倍" ? "倍" : "磅";
    // The tolerance follows the unit: against 1.5 倍, 1.54 passes and 1.6 fails; against 20 磅, 20.5
    // passes and 21 fails.
    const double tolerance = unit_expected == "倍" ? 0.05 : 0.8;
    report(textbox_outcome("textbox_line_spacing_enabled", "行距", line_spacing_requirement(expected, mode), xml_units,
                           [&](const Unit& unit) -> std::optional<std::string> {
                             const json::Value& values = member(*unit.format, "line_values");
                             if (!values.is_array() || values.empty()) return std::string(NOT_SET);
                             // Only the first entry is judged. It must be a pair of unit and
                             // number, such as ["倍", 1.5]; any other form counts as not set.
                             const json::Value& pair = values.front();
                             if (!pair.is_array() || pair.size() < 2 || !pair[0].is_string() || !pair[1].is_number())
                               return std::string(NOT_SET);
                             const std::string unit_actual = pair[0].get<std::string>();
                             const double value = pair[1].get<double>();
                             // The unit is compared first, since numbers in different units say
                             // nothing about each other: 1.5 倍 against 20 磅 is reported as "1.5倍".
                             // Without an expected number only the unit is judged.
                             if (unit_actual != unit_expected || (expected && std::abs(value - *expected) > tolerance))
                               return numbers::general(value) + unit_actual;
                             return std::nullopt;
                           }));
  }

  // First-line indent of every paragraph of the boxes.
  void first_indent() {
    if (!enabled("textbox_first_indent_enabled")) return;
    const std::optional<double> expected = to_float(rule("textbox_first_indent_chars"));
    std::string unit = text_value(rule("textbox_first_indent_unit"));
    if (unit.empty()) unit = "字符";
    std::vector<FindingDetail> findings;
    std::size_t checked = 0;
    for (const auto& box : boxes)
      for (const auto& paragraph : box.paragraphs()) {
        ++checked;
        // The result has three states. No value means the comparison could not be made and asks
        // for review; false is a failure that shows the measured indent; true gives no finding.
        const std::optional<bool> matches = measurement_matches(paragraph.first_indent_pt(), expected, unit,
                                                                paragraph.font_size_pt(), paragraph.first_indent_chars());
        if (!matches)
          findings.push_back(textbox_layout_finding(box, &paragraph, "字符单位无法换算", true));
        else if (!*matches)
          findings.push_back(textbox_layout_finding(
              box, &paragraph,
              measurement_actual(paragraph.first_indent_pt(), unit, paragraph.font_size_pt(),
                                 paragraph.first_indent_chars()),
              false));
      }
    report_count("textbox_first_indent_enabled", "框内首行缩进", measurement_requirement(expected, unit), checked,
                 std::move(findings));
  }

  // Horizontal alignment of every paragraph of the boxes.
  void paragraph_alignment() {
    if (!enabled("textbox_alignment_enabled")) return;
    const std::string expected = text_value(rule("textbox_alignment"));
    std::vector<FindingDetail> findings;
    std::size_t checked = 0;
    for (const auto& box : boxes)
      for (const auto& paragraph : box.paragraphs()) {
        // Every paragraph counts, including those without text, unlike in the vertical alignment
        // rule.
        ++checked;
        if (paragraph.alignment() != expected)
          findings.push_back(textbox_layout_finding(box, &paragraph, paragraph.alignment(), false));
      }
    report_count("textbox_alignment_enabled", "框内水平对齐", expected, checked, std::move(findings));
  }

  // Space before (or after), from the XML; only with a number to judge by.
  void spacing(std::string_view key, std::string_view item, const char* lines_key, const char* values_key) {
    // The same key names the expected value and the reported rule: "textbox_paragraph_before"
    // gives "textbox_paragraph_before_pt". There is no separate switch, so a missing or unreadable
    // number turns the rule off.
    const std::string value_key = std::string(key) + "_pt";
    const std::optional<double> expected = to_float(rule(value_key));
    if (!expected) return;
    std::string unit = text_value(rule(std::string(key) + "_unit"));
    if (unit.empty()) unit = "磅";
    // The unit picks the list to read, so lines are compared with lines and points with points;
    // nothing is converted.
    const char* list_key = unit == "行" ? lines_key : values_key;
    report(textbox_outcome(value_key, std::string(item), numbers::general(*expected) + unit, xml_units,
                           [&](const Unit& u) -> std::optional<std::string> {
                             const std::vector<double> values = numbers_of(member(*u.format, list_key));
                             if (values.empty()) return std::string(NOT_SET);
                             // Only the first value is judged. With 6 磅 expected, 6.5 differs by
                             // 0.5 and is reported as "6.5磅".
                             if (std::abs(values.front() - *expected) > PARAGRAPH_SPACING_TOLERANCE)
                               return numbers::general(values.front()) + unit;
                             return std::nullopt;
                           }));
  }
  void spacing_before() { spacing("textbox_paragraph_before", "段前间距", "before_lines", "before_values"); }
  void spacing_after() { spacing("textbox_paragraph_after", "段后间距", "after_lines", "after_values"); }

  void line_width() {
    if (!enabled("native_shape_line_width_enabled")) return;
    const std::optional<double> expected = to_float(rule("native_shape_line_width_pt"));
    // Without a readable expected width the lines are measured against 0, so each one wider than
    // 0.05 pt becomes a finding, and the requirement reads "有效数值".
    LineWidthScan scan = native_line_findings(document.package(), expected.value_or(0));
    // Moves the single findings out but leaves the list's error text untouched, which is why it
    // can still be read below.
    std::vector<FindingDetail> findings(std::make_move_iterator(scan.findings.begin()),
                                        std::make_move_iterator(scan.findings.end()));
    // A scan that broke off adds one finding for review beside those already collected, so a
    // partial result does not pass as a complete one.
    if (!scan.findings.error.empty())
      findings.push_back(global_finding("线条扫描未完成").replaced([](FindingDetail::Fields& f) {
        f.is_failure = false;
        f.review_required = true;
      }));
    report({.rule_key = "native_shape_line_width_enabled",
            .item = "线条宽度",
            .requirement = expected ? numbers::general(*expected) + "磅" : std::string("有效数值"),
            .checked = std::max<long long>(scan.count, 1),
            .findings = std::move(findings),
            .category = std::string(OBJECT_CATEGORY)});
  }
};

void DuroZozWordChecker::check_native_shape_format() {
  if (!to_bool(rule("native_shape_format_enabled")) || to_bool(rule("forbidden_objects_enabled"))) return;
  // Construction may block while the worker's answer is awaited, and a cancelled check leaves from
  // there before any rule has run.
  ShapeRules context(*this);
  // Each method is paired with the key it reports its outcome under. The two spacing rules use
  // their "_pt" value keys, as they have no key ending in "_enabled". A new rule needs an entry
  // here to run.
  run_rules(context, {
      {&ShapeRules::textbox_alignment, "textbox_object_alignment_enabled"},
      {&ShapeRules::group_alignment, "native_group_alignment_enabled"},
      {&ShapeRules::vertical_alignment, "textbox_vertical_alignment_enabled"},
      {&ShapeRules::font, "textbox_font_enabled"},
      {&ShapeRules::size, "textbox_size_enabled"},
      {&ShapeRules::line_spacing, "textbox_line_spacing_enabled"},
      {&ShapeRules::first_indent, "textbox_first_indent_enabled"},
      {&ShapeRules::paragraph_alignment, "textbox_alignment_enabled"},
      {&ShapeRules::spacing_before, "textbox_paragraph_before_pt"},
      {&ShapeRules::spacing_after, "textbox_paragraph_after_pt"},
      {&ShapeRules::line_width, "native_shape_line_width_enabled"},
  });
}

}  // namespace tessaly::word_checker
