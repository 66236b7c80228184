// Phases of pictures and graphic objects: forbidden drawing objects, leftover pictures, pictures
// for manual review, the host-paragraph format and colour of pictures, and the pages on which
// charts and tables may stand. Also the two package scanners of pictures and forbidden objects,
// which the header and footer rules use too.
#include <algorithm>
#include <exception>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/docx/part_names.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/check/openxml_format_inspector.h"
#include "engine/check/word_checker.h"
#include "engine/reading/docx_text_scanner.h"
#include "engine/reading/word_utils_scan.h"

namespace tessaly::word_checker {

namespace {

using models::CheckResult;
using models::FindingDetail;
using models::SourceAnchor;

// Body paragraphs and tables are numbered in this part alone; objects of other parts get anchors
// without a paragraph or table number.
constexpr std::string_view MAIN_PART = docx::parts::DOCUMENT;
constexpr std::string_view PRESENT = "有";
constexpr std::string_view NOT_ALLOWED = "不允许";
constexpr std::string_view PICTURE_LABEL = "图片";
constexpr std::string_view CHART_LABEL = "图表";
constexpr std::string_view PICTURE_CATEGORY = "图片图形";
constexpr std::string_view FORMAT_CATEGORY = "图片格式";
// This is compared character for character with the displayed value of the rule under REGION_KEY,
// so a change of wording on either side turns the page range rule off without a message.
constexpr std::string_view REGION_STRATEGY = "正文禁止图表，仅允许附表/附件";
constexpr std::string_view REGION_KEY = "picture_graphic_strategy";
constexpr std::string_view REGION_ITEM = "图表允许范围";
constexpr std::string_view OUTSIDE_RANGE = "位于允许范围外";

bool local_name_in(const xml::Node& element, std::initializer_list<std::string_view> names) {
  // Comparison is by local name, so one list covers the same element name under several prefixes,
  // for example wps:wsp or a VML shape. Callers that need a certain namespace must test it
  // themselves, as is_chart does.
  const std::string name = element.local_name();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The element itself or something inside it has one of the local names.
bool holds_named(const xml::Node& element, std::initializer_list<std::string_view> names) {
  if (local_name_in(element, names)) return true;
  for (const auto& inner : element.descendant_elements())
    if (local_name_in(inner, names)) return true;
  return false;
}

// The outermost of the element and its ancestors whose local name is one of `names`, or null.
xml::Node outermost_container(const xml::Node& element, std::initializer_list<std::string_view> names) {
  xml::Node container;
  // The walk goes on after a match and overwrites it, so the last match, the one nearest the root,
  // wins. A picture inline in a text box that itself sits in an anchor yields the outer anchor,
  // and everything drawn in that anchor shares one container.
  for (xml::Node node = element; node && node.is_element(); node = node.parent())
    if (local_name_in(node, names)) container = node;
  return container;
}

// The id (else the name) of the first drawing property element inside the container that has one.
std::string container_object_id(const xml::Node& container) {
  // Without a container there is nothing to search, and the anchor then carries an empty object
  // id. VML containers without a docPr element end the same way, through the last return.
  if (!container) return "";
  for (const auto& element : container.descendant_elements()) {
    if (element.local_name() != "docPr") continue;
    std::string id = xml_attr_by_local_name(element, "id");
    if (id.empty()) id = xml_attr_by_local_name(element, "name");
    if (!id.empty()) return id;
  }
  return "";
}

// The numbers of the paragraphs and tables standing directly in the body of the main document.
struct BodyNumbers {
  // Both maps are keyed by the node itself, so an ancestor met while climbing the tree can be
  // looked up directly. Numbers start at 1.
  std::unordered_map<xml::Node, long long, xml::NodeHash> paragraphs;
  std::unordered_map<xml::Node, long long, xml::NodeHash> tables;
};

BodyNumbers body_numbers(std::string_view part_name, const xml::Node& root) {
  BodyNumbers numbers;
  if (part_name != MAIN_PART || !root) return numbers;
  const xml::Node body = root.child("w:body");
  if (!body) return numbers;
  // Paragraphs and tables are counted separately: a body of paragraph, table, paragraph gives
  // paragraphs 1 and 2 and table 1. Paragraphs inside table cells or other wrappers are not direct
  // children of the body, so they get no number and do not shift the count.
  long long paragraph = 0;
  long long table = 0;
  for (xml::Node child = body.first_element_child(); child; child = child.next_element_sibling()) {
    if (child.is("w:p"))
      numbers.paragraphs.emplace(child, ++paragraph);
    else if (child.is("w:tbl"))
      numbers.tables.emplace(child, ++table);
  }
  return numbers;
}

// The numbered paragraph and table among the element's ancestors.
struct Host {
  // At most one of the two is set, because the numbered nodes are siblings in the body and an
  // element has just one ancestor at that level.
  std::optional<long long> paragraph;
  std::optional<long long> table;
};

Host host_of(const xml::Node& element, const BodyNumbers& numbers) {
  Host host;
  // Parts other than the main document have empty maps, so the climb to the root can be skipped.
  if (numbers.paragraphs.empty() && numbers.tables.empty()) return host;
  // The climb starts at the element itself. For a picture in a cell of table 2 it passes the
  // cell's unnumbered paragraph and stops matching at the table, giving table 2 and no paragraph.
  for (xml::Node node = element; node && node.is_element(); node = node.parent()) {
    if (auto found = numbers.paragraphs.find(node); found != numbers.paragraphs.end()) host.paragraph = found->second;
    if (auto found = numbers.tables.find(node); found != numbers.tables.end()) host.table = found->second;
  }
  return host;
}

// The anchor of an object of the main document: its host table, else its host paragraph.
SourceAnchor body_object_anchor(std::string_view part_name, const Host& host, std::string object_id) {
  if (host.table)
    return SourceAnchor(
        {.kind = "table", .part_name = std::string(part_name), .table_index = host.table, .object_id = std::move(object_id)});
  // The paragraph index may be empty here, for instance for an object in a part that has no body
  // numbers. graphic_region relies on that to leave such objects out.
  return SourceAnchor({.kind = "shape",
                       .part_name = std::string(part_name),
                       .paragraph_index = host.paragraph,
                       .object_id = std::move(object_id)});
}

FindingDetail object_finding(SourceAnchor anchor, std::string_view label) {
  return FindingDetail({.actual = std::string(PRESENT), .anchor = std::move(anchor), .object_label = std::string(label)});
}

// A whole-document finding for a person to look at.
FindingDetail global_review(const std::string& actual) {
  // The finding is marked as not a failure, so an incomplete scan or an unset option asks for a
  // look by a person and does not count as a broken rule.
  return global_finding(actual).replaced([](FindingDetail::Fields& f) {
    f.is_failure = false;
    f.review_required = true;
  });
}

// A chart of a drawing's graphic data (c:chart, or cx:chart of the newer chart kinds); it names
// its chart part by relationship id.
bool is_chart(const xml::Node& element) {
  if (element.local_name() != "chart") return false;
  // The local name alone is not enough, since other vocabularies also use "chart"; the namespace
  // decides.
  const std::string uri = element.namespace_uri();
  return uri == "http://schemas.openxmlformats.org/drawingml/2006/chart" ||
         uri == "http://schemas.microsoft.com/office/drawing/2014/chartex";
}

// Whether the element stands in the fallback copy of alternate content whose choice Word shows
// (mc:AlternateContent holding an mc:Choice and an mc:Fallback): the copy draws the same object
// again for older readers and is never laid out beside the choice.
bool in_fallback_copy(const xml::Node& element) {
  for (xml::Node node = element.parent(); node && node.is_element(); node = node.parent()) {
    // The climb continues past a Fallback whose parent is no AlternateContent, so copies nested
    // deeper in the tree are still found. A Fallback with no Choice beside it is not treated as a
    // copy, because it is then the one drawing there is.
    if (node.local_name() != "Fallback") continue;
    const xml::Node alternate = node.parent();
    if (!alternate || alternate.local_name() != "AlternateContent") continue;
    for (const auto& child : alternate.element_children())
      if (child.local_name() == "Choice") return true;
  }
  return false;
}

// The object label of a forbidden element, or empty.
std::string forbidden_label(const xml::Node& element, bool allow_textbox) {
  const std::string name = element.local_name();
  // The order of the tests matters: content with a label of its own (picture, chart, embedded
  // object, word art) is named before the generic shape test at the end.
  if (name == "blip" || name == "imagedata") return std::string(PICTURE_LABEL);
  if (is_chart(element)) return std::string(CHART_LABEL);
  if (name == "object" || name == "OLEObject") return "嵌入对象";
  if (name == "textpath") return "艺术字";
  if (name == "background") return "背景";
  if (name == "txbxContent" || name == "txbx") return allow_textbox ? "" : "文本框";
  if (name == "wsp" || name == "shape" || name == "rect" || name == "oval" || name == "group") {
    // Pictures and word art are reported under their own label; an allowed text box is no shape.
    if (holds_named(element, {"blip", "textpath", "imagedata"})) return "";
    // With text boxes allowed, the shape that carries the text must be let through too; otherwise
    // the allowed box would still come back as a plain shape. A shape without text stays
    // forbidden.
    if (allow_textbox && holds_named(element, {"txbxContent", "txbx"})) return "";
    return "图形";
  }
  return "";
}

// The scan of every supported part of the package, each part by `scan_part`.
template <class ScanPart>
FindingScan package_scan(const docx::Package& package, std::string_view error_text, ScanPart&& scan_part) {
  FindingScan scan;
  try {
    for (const auto& part_name : openxml_format_inspector::supported_xml_parts(package)) {
      // The findings of a part are added after its scan has finished, so a part that throws
      // contributes nothing.
      auto found = scan_part(part_name, package.xml(part_name).root());
      scan.insert(scan.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  } catch (const std::exception&) {
    // The loop ends at the first part that fails. Findings of earlier parts are kept beside the
    // error text, so callers must look at both: a scan with findings may still be incomplete.
    scan.error = std::string(error_text);
  }
  return scan;
}

const regex::Regex& page_range_re() {
  // Accepts one page or a range, with optional 第 and 页 around the numbers. "第3页-第5页" and "3~5"
  // give groups 3 and 5, while "3" leaves the second group unmatched. Lists such as "3,5" do not
  // match.
  static const regex::Regex re(R"(^\s*第?\s*(\d+)\s*页?\s*(?:[-~～至到]\s*第?\s*(\d+)\s*页?)?\s*$)");
  return re;
}

}  // namespace

// ---- Package scanners -------------------------------------------------------------------------

std::vector<FindingDetail> part_picture_findings(std::string_view part_name, const xml::Node& root) {
  std::vector<FindingDetail> findings;
  if (!root) return findings;
  const std::string kind = part_anchor_kind(part_name);
  const bool header_footer = kind == "header" || kind == "footer";
  const BodyNumbers numbers = body_numbers(part_name, root);
  // Holds the containers already reported. Several blips of one drawing share their outermost
  // container and give one finding, labelled after the first of them in document order.
  std::vector<xml::Node> seen;
  for (const auto& image : root.descendant_elements()) {
    // A chart is drawn like a picture and reported with it, under its own label.
    const bool chart = is_chart(image);
    if (!chart && !local_name_in(image, {"blip", "imagedata"})) continue;
    if (in_fallback_copy(image)) continue;
    const std::string_view label = chart ? CHART_LABEL : PICTURE_LABEL;
    // The reference is looked for as an embedded image, then as a linked one, then as an id
    // attribute under whatever prefix, which is how charts and VML image data name their part.
    std::string rel = image.attribute_or("r:embed");
    if (rel.empty()) rel = image.attribute_or("r:link");
    if (rel.empty()) rel = xml_attr_by_local_name(image, "id");
    // An element that refers to no part is skipped before its container is recorded, so it cannot
    // hide a real picture later in the same container.
    if (rel.empty()) continue;
    xml::Node container = outermost_container(image, {"pict", "shape", "anchor", "inline"});
    // The id is read before the image replaces a missing container below, so it comes from a real
    // drawing container or stays empty.
    const std::string object_id = container_object_id(container);
    // An image outside the known containers stands for itself, which keeps two such images apart
    // in the duplicate test.
    if (!container) container = image;
    if (std::find(seen.begin(), seen.end(), container) != seen.end()) continue;
    seen.push_back(container);
    if (header_footer) {
      findings.push_back(object_finding(
          SourceAnchor({.kind = kind, .part_name = std::string(part_name), .object_id = object_id, .common = true}),
          label));
    } else {
      findings.push_back(object_finding(body_object_anchor(part_name, host_of(image, numbers), object_id), label));
    }
  }
  return findings;
}

// Walks the part once, labels each element through forbidden_label and reports one finding per
// label and container. `common` reaches the anchor for header and footer parts and has no effect
// on the others.
std::vector<FindingDetail> part_forbidden_object_findings(std::string_view part_name, const xml::Node& root,
                                                          bool allow_textbox, bool common) {
  std::vector<FindingDetail> findings;
  if (!root) return findings;
  const std::string kind = part_anchor_kind(part_name);
  const bool header_footer = kind == "header" || kind == "footer";
  const BodyNumbers numbers = body_numbers(part_name, root);
  std::vector<std::pair<std::string, xml::Node>> seen;
  for (const auto& element : root.descendant_elements()) {
    std::string label = forbidden_label(element, allow_textbox);
    if (label.empty() || in_fallback_copy(element)) continue;
    const xml::Node container =
        outermost_container(element, {"wsp", "pict", "txbx", "shape", "anchor", "inline", "object", "txbxContent"});
    // The label belongs to the key, so a container can be reported once under each label. With
    // text boxes forbidden, an anchored shape with text gives one 图形 finding for its wsp and one
    // 文本框 finding for txbx and txbxContent together, all three sharing the anchor.
    std::pair<std::string, xml::Node> key{label, container ? container : element};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    std::string object_id = container_object_id(container);
    if (header_footer) {
      findings.push_back(object_finding(SourceAnchor({.kind = kind,
                                                      .part_name = std::string(part_name),
                                                      .object_id = std::move(object_id),
                                                      .common = common}),
                                        label));
    } else if (element.local_name() == "background") {
      findings.push_back(object_finding(SourceAnchor({.kind = "global", .part_name = std::string(part_name)}), label));
    } else {
      findings.push_back(
          object_finding(body_object_anchor(part_name, host_of(element, numbers), std::move(object_id)), label));
    }
  }
  return findings;
}

FindingScan picture_findings(const docx::Package& package) {
  return package_scan(package, "图片扫描失败", [](const std::string& part_name, const xml::Node& root) {
    return part_picture_findings(part_name, root);
  });
}

FindingScan forbidden_object_findings(const docx::Package& package, bool allow_textbox) {
  std::map<std::string, std::string> usage;
  try {
    // The usage labels are read before the scan because they decide whether a header or footer
    // counts as common. If that fails, no part is scanned and the result holds just the error.
    usage = docx_text_scanner::header_footer_usage_labels(package);
  } catch (const std::exception&) {
    FindingScan failed;
    failed.error = "图形对象扫描失败";
    return failed;
  }
  return package_scan(package, "图形对象扫描失败", [&](const std::string& part_name, const xml::Node& root) {
    const std::string kind = part_anchor_kind(part_name);
    const auto found = usage.find(part_name);
    // A part without a usage label gets the plain footer or header name, which contains neither
    // word tested below and so counts as common.
    const std::string label = found != usage.end() ? found->second : kind == "footer" ? "页脚" : "页眉";
    // Headers and footers used for the first page (首页) or for even pages (偶数页) are not common; the
    // rest are.
    const bool common = !text::contains(label, "首页") && !text::contains(label, "偶数页");
    return part_forbidden_object_findings(part_name, root, allow_textbox, common);
  });
}

// ---- Page ranges ------------------------------------------------------------------------------

std::optional<PageRange> parse_page_range(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  const std::string written = json::to_display_text(value);
  const auto match = page_range_re().fullmatch(written);
  if (!match) return std::nullopt;
  // Digits are brought to ASCII before parsing, so numbers typed in another digit form are read
  // alike. A single page serves as both ends: "4" becomes 4 to 4.
  const auto first = text::parse_int(text::ascii_digits(match->group(1)));
  const auto last = match->matched(2) ? text::parse_int(text::ascii_digits(match->group(2))) : first;
  // Rejects numbers that do not parse, page 0 and reversed ranges such as "5-3". Callers can
  // therefore rely on 1 <= first <= last.
  if (!first || !last || *first <= 0 || *last < *first) return std::nullopt;
  return PageRange{.first = *first, .last = *last};
}

std::string page_range_label(const PageRange& range) {
  if (range.first == range.last) return "第" + std::to_string(range.first) + "页";
  return "第" + std::to_string(range.first) + "-" + std::to_string(range.last) + "页";
}

// ---- Phases -----------------------------------------------------------------------------------

namespace {

// The image evidence of a result: the document's pictures when the result has any finding.
void attach_image_evidence(CheckResult& result, const std::string& path) {
  // The document is searched for picture evidence when there is something to show; a result
  // without findings gets an empty list and skips that work.
  result.image_evidence = result.structured_details.empty() ? std::vector<models::ImageEvidence>{}
                                                            : word_utils::find_picture_evidence(path);
}

// Counts of checked objects are reported as at least 1, so a document with nothing to report still
// shows one completed check.
long long at_least_one(std::size_t count) { return std::max<long long>(static_cast<long long>(count), 1); }

// The text of a rule value as written ("" for null).
std::string rule_text(const json::Value& value) { return value.is_null() ? std::string() : json::to_display_text(value); }

// The picture scan with its failure as one review finding at the end.
std::vector<FindingDetail> picture_scan_findings(const FindingScan& scan) {
  std::vector<FindingDetail> findings(scan.begin(), scan.end());
  if (!scan.error.empty()) findings.push_back(global_review("图片扫描未完成"));
  return findings;
}

}  // namespace

using openxml_format_inspector::InlinePictureFormat;

// The rules of pictures and graphic objects share the run's picture and object scans and one
// inspection of the pictures' formats.
struct DuroZozWordChecker::PictureRules : RuleContext {
  explicit PictureRules(DuroZozWordChecker& engine) : RuleContext(engine, PICTURE_CATEGORY) {}

  // Empty until pictures() runs for the first time. An engaged but empty list means the inspection
  // ran and found no pictures, so it is not repeated.
  std::optional<std::vector<InlinePictureFormat>> picture_formats;
  // These point into the vector held by picture_formats and are filled together with it. That
  // vector must not be changed or replaced afterwards, or the pointers dangle.
  std::vector<const InlinePictureFormat*> inline_pictures;

  // Reports the result with the document's pictures as its evidence when it has findings.
  void report_with_evidence(RuleOutcome outcome) {
    // The result has to be built first, because the evidence depends on whether it has findings,
    // and it is moved away in the last step.
    CheckResult built = result(std::move(outcome));
    attach_image_evidence(built, engine.path);
    report(std::move(built));
  }

  void forbidden_objects() {
    if (!enabled("forbidden_objects_enabled")) return;
    const json::Value& allow = rule("allow_textbox_objects");
    // A rule value that is not set counts as permission: text boxes are forbidden only when the
    // value is present and reads as false.
    const FindingScan& scan = engine.forbidden_object_scan(allow.is_null() || to_bool(allow));
    // The findings are copied, since the scan is held by reference and must stay whole for other
    // users. A failed scan adds one review finding after whatever was found before the failure.
    std::vector<FindingDetail> findings(scan.begin(), scan.end());
    if (!scan.error.empty()) findings.push_back(global_review("图形对象扫描未完成"));
    const long long checked = at_least_one(findings.size());
    report({.rule_key = "forbidden_objects_enabled",
            .item = "图形",
            .requirement = std::string(NOT_ALLOWED),
            .checked = checked,
            .findings = std::move(findings),
            .category = "图形对象"});
  }

  void picture_residual() {
    if (!enabled("picture_residual_enabled")) return;
    std::vector<FindingDetail> findings = picture_scan_findings(engine.picture_scan());
    // The count includes the review finding of a failed scan, and it is taken before the list is
    // moved into the outcome.
    const long long checked = at_least_one(findings.size());
    report_with_evidence({.rule_key = "picture_residual_enabled",
                          .item = "图片",
                          .requirement = std::string(NOT_ALLOWED),
                          .checked = checked,
                          .findings = std::move(findings)});
  }

  // Pictures are reviewed (and their formats checked) when they are allowed to stay.
  bool pictures_reviewed() const { return enabled("picture_review_enabled") && !enabled("picture_residual_enabled"); }

  void picture_review() {
    // When leftover pictures are forbidden, picture_residual already reports the same scan as
    // failures, so this rule stands back and a picture is not both forbidden and up for review.
    if (!pictures_reviewed()) return;
    std::vector<FindingDetail> findings = picture_scan_findings(engine.picture_scan());
    const long long checked = at_least_one(findings.size());
    // Read before the findings are moved into the outcome below; afterwards the list could no
    // longer tell whether there were findings.
    const bool any = !findings.empty();
    report_with_evidence({.rule_key = "picture_review_enabled",
                          .item = "图片人工复核",
                          .requirement = "人工复核",
                          .checked = checked,
                          .findings = std::move(findings),
                          .review_required = any});
  }

  // ---- Picture formats ----

  // Every picture's format, inspected once for the format rules.
  const std::vector<InlinePictureFormat>& pictures() {
    if (!picture_formats) {
      // The vector is stored in its final place before pointers to its elements are taken.
      // Pictures with another layout type than "inline" stay in the full list, which the colour
      // rule uses, but are left out of the paragraph rules.
      picture_formats = openxml_format_inspector::inspect_pictures(document);
      for (const auto& picture : *picture_formats)
        if (picture.layout_type() == "inline") inline_pictures.push_back(&picture);
    }
    return *picture_formats;
  }
  const std::vector<const InlinePictureFormat*>& inline_picture_formats() {
    // Called for its side effect: the first call fills inline_pictures, which would otherwise
    // still be empty here.
    pictures();
    return inline_pictures;
  }

  // `review` picks one of two exclusive states: true asks for a person's judgement, false records
  // a failure.
  static FindingDetail format_finding(const InlinePictureFormat& picture, std::string actual, bool review) {
    return FindingDetail({
        .actual = std::move(actual),
        .anchor = SourceAnchor({.kind = "shape",
                                .part_name = picture.part_name(),
                                .paragraph_index = picture.paragraph_index(),
                                .object_id = picture.object_id()}),
        .object_label = std::string(PICTURE_LABEL) + std::to_string(picture.picture_index()),
        .is_failure = !review,
        .review_required = review,
    });
  }
  void report_format(std::string rule_key, std::string item, std::string requirement, std::size_t checked,
                     std::vector<FindingDetail> findings) {
    // The count is passed on as it is and may be 0 when the document has no fitting pictures;
    // at_least_one is not applied here.
    report_with_evidence({.rule_key = std::move(rule_key),
                          .item = std::move(item),
                          .requirement = std::move(requirement),
                          .checked = static_cast<long long>(checked),
                          .findings = std::move(findings),
                          .category = std::string(FORMAT_CATEGORY)});
  }

  void picture_color() {
    if (!pictures_reviewed() || !enabled("picture_color_black_enabled")) return;
    std::vector<FindingDetail> findings;
    // Covers floating pictures as well as inline ones. Only the states "fail" and "review" lead to
    // a finding; a picture in another state is counted as checked and adds nothing.
    for (const auto& picture : pictures()) {
      if (picture.color_state() == "fail") findings.push_back(format_finding(picture, picture.color_actual(), false));
      if (picture.color_state() == "review") findings.push_back(format_finding(picture, picture.color_actual(), true));
    }
    report_format("picture_color_black_enabled", "图片颜色", "黑色", pictures().size(), std::move(findings));
  }

  void picture_alignment() {
    if (!pictures_reviewed() || !enabled("picture_paragraph_alignment_enabled")) return;
    const std::string required = rule_text(rule("picture_paragraph_alignment"));
    std::vector<FindingDetail> findings;
    // Only inline pictures are compared, as they sit in the text line and follow the alignment of
    // their paragraph. The comparison is exact text, so the rule value must use the same words as
    // the inspector.
    for (const auto* picture : inline_picture_formats())
      if (picture->alignment() != required) findings.push_back(format_finding(*picture, picture->alignment(), false));
    report_format("picture_paragraph_alignment_enabled", "图片段落水平对齐", required, inline_pictures.size(),
                  std::move(findings));
  }

  // An indent of the inline pictures' paragraphs; `prefix` names its switch, value and unit keys.
  void picture_indent(std::string_view prefix_of_keys, std::string_view item,
                      double (*points)(const InlinePictureFormat&), bool in_characters) {
    // The three rule keys are made from this prefix: "picture_paragraph_left_indent" reads
    // "picture_paragraph_left_indent_enabled", "_value" and "_unit". A new indent rule needs its
    // keys named in the same pattern.
    const std::string prefix(prefix_of_keys);
    if (!pictures_reviewed() || !enabled(prefix + "_enabled")) return;
    const auto expected = to_float(rule(prefix + "_value"));
    std::string unit = rule_text(rule(prefix + "_unit"));
    // Centimetres are assumed when no unit is set, and the same unit then serves the comparison,
    // the reported value and the requirement text.
    if (unit.empty()) unit = "cm";
    std::vector<FindingDetail> findings;
    for (const auto* picture : inline_picture_formats()) {
      const double actual_pt = points(*picture);
      // The stated characters decide where there are any.
      const auto actual_chars = in_characters ? picture->first_indent_chars() : std::nullopt;
      // The answer has three states. Empty means the measure could not be converted, for example
      // characters without a usable font size, and becomes a review finding; false is a failure
      // showing the actual value; true adds nothing.
      const auto matches = measurement_matches(actual_pt, expected, unit, picture->font_size_pt(), actual_chars);
      if (!matches)
        findings.push_back(format_finding(*picture, "字符单位无法换算", true));
      else if (!*matches)
        findings.push_back(format_finding(
            *picture, measurement_actual(actual_pt, unit, picture->font_size_pt(), actual_chars), false));
    }
    report_format(prefix + "_enabled", std::string(item), measurement_requirement(expected, unit),
                  inline_pictures.size(), std::move(findings));
  }
  void picture_left_indent() {
    picture_indent("picture_paragraph_left_indent", "图片段落左缩进",
                   [](const InlinePictureFormat& p) { return p.left_indent_pt(); }, false);
  }
  void picture_right_indent() {
    picture_indent("picture_paragraph_right_indent", "图片段落右缩进",
                   [](const InlinePictureFormat& p) { return p.right_indent_pt(); }, false);
  }
  void picture_first_indent() {
    // The last argument lets the comparison use an indent stated in characters. The left and right
    // indents pass false and are judged by their point values.
    picture_indent("picture_paragraph_first_indent", "图片段落首行缩进",
                   [](const InlinePictureFormat& p) { return p.first_indent_pt(); }, true);
  }

  // ---- Pages of charts and tables ----

  void report_region(std::string requirement, long long checked, std::vector<FindingDetail> findings,
                     bool review = false) {
    report({.rule_key = std::string(REGION_KEY),
            .item = std::string(REGION_ITEM),
            .requirement = std::move(requirement),
            .checked = checked,
            .findings = std::move(findings),
            .review_required = review});
  }

  void graphic_region() {
    const json::Value& strategy = rule(REGION_KEY);
    // The rule applies to this one strategy; another value, or none, ends it without a result.
    if (strategy.is_null() || json::to_display_text(strategy) != REGION_STRATEGY) return;

    const auto range = parse_page_range(rule("appendix_page_range"));
    if (!range) {
      // A missing or unreadable range is reported for review, because without it no page can be
      // judged. No scan or layout has been started at this point.
      report_region("附表或附件页码范围", 1, {global_review("未填写允许页码范围")});
      return;
    }
    const std::string requirement = "仅允许位于" + page_range_label(*range);
    // Pages come from a layout run, so with page locating switched off the rule asks for review
    // and does not guess from the document order.
    if (!engine.use_page_locator) {
      report_region(requirement, 1, {global_review("未启用页码定位")});
      return;
    }

    // Candidates: the body tables, then the pictures outside them (a picture in a table cell
    // stands where its table stands).
    std::vector<FindingDetail> candidates;
    PageLocationTargets targets;
    const long long tables = static_cast<long long>(document.tables().size());
    for (long long table = 1; table <= tables; ++table) {
      candidates.push_back(table_finding(table, std::string(PRESENT), "", "表格"));
      // The number counts from 1 and is later the key for looking up this table's page, so the
      // finding and the target must carry the same one.
      targets.tables.insert(table);
    }
    const FindingScan& scan = engine.picture_scan();
    for (const auto& picture : scan) {
      const auto& anchor = picture.anchor();
      const bool header_footer = anchor.kind() == "header" || anchor.kind() == "footer";
      // Leaves out pictures whose anchor is a table, as that table is already a candidate, and
      // pictures without a numbered paragraph. The later step that reads the paragraph index
      // without a test depends on this filter.
      if (!header_footer && !anchor.paragraph_index()) continue;
      candidates.push_back(picture);
      // Header and footer pictures stay candidates but ask for no page, since they are judged
      // outside the range whatever the page.
      if (header_footer) continue;
      targets.paragraphs.insert(*anchor.paragraph_index());
      // The object id gives a second way to find the page if the paragraph itself is not located.
      if (!anchor.object_id().empty()) targets.native_shape_object_ids.insert(anchor.object_id());
    }

    // Header and footer pictures need no page: without body candidates no layout run is made.
    PagePositionMap map;
    try {
      if (!targets.is_empty()) map = engine.page_map_builder(engine.path, &targets);
    } catch (const CheckCancelled&) {
      // Cancelling must leave the rule as an exception. Caught by the general handler below, it
      // would be reported as a failed page search and the run would go on.
      throw;
    } catch (const std::exception& error) {
      // If the layout run fails, the candidates serve only for the count; the result holds a
      // single review finding with the reason.
      report_region(requirement, at_least_one(candidates.size()),
                    {global_review("页码定位失败：" + std::string(error.what()))});
      return;
    }

    // Turns a missing key into an empty page, so that "not located" stays distinct from a real
    // page number.
    auto page_in = [](const auto& pages, const auto& key) -> std::optional<long long> {
      const auto found = pages.find(key);
      return found == pages.end() ? std::nullopt : std::optional<long long>(found->second);
    };
    std::vector<FindingDetail> findings;
    // Becomes true once a finding is certain, that is, an object known to stand outside the range,
    // as opposed to one whose page is unknown.
    bool definite = false;
    for (const auto& candidate : candidates) {
      const auto& anchor = candidate.anchor();
      std::optional<long long> page;
      if (anchor.kind() == "table") {
        page = page_in(map.table_pages, *anchor.table_index());
      } else if (anchor.kind() == "header" || anchor.kind() == "footer") {
        definite = true;
        findings.push_back(FindingDetail(
            {.actual = std::string(OUTSIDE_RANGE), .anchor = anchor, .object_label = candidate.object_label()}));
        continue;
      } else {
        page = page_in(map.paragraph_pages, *anchor.paragraph_index());
        // The paragraph's page is preferred; the object id is tried when the paragraph has none
        // and the id is not empty.
        if (!page && !anchor.object_id().empty()) page = page_in(map.native_shape_object_pages, anchor.object_id());
      }
      // An object without a page is reported as unresolved and not as outside, so it does not set
      // `definite`.
      if (!page) {
        findings.push_back(FindingDetail({.actual = "页码未定位",
                                          .anchor = anchor,
                                          .object_label = candidate.object_label(),
                                          .page_state = std::string(models::PAGE_STATE_UNRESOLVED)}));
      } else if (*page < range->first || *page > range->last) {
        definite = true;
        findings.push_back(FindingDetail({.actual = std::string(OUTSIDE_RANGE),
                                          .anchor = anchor,
                                          .object_label = candidate.object_label(),
                                          .page = page,
                                          .page_state = std::string(models::PAGE_STATE_RESOLVED)}));
      }
    }
    if (!scan.error.empty()) findings.push_back(global_review("图片扫描未完成"));
    // The result as a whole is marked for review when its findings are solely unresolved pages.
    // One certain violation or an incomplete picture scan leaves the mark off, and the findings
    // then speak for themselves.
    const bool review = !findings.empty() && !definite && scan.error.empty();
    report_region(requirement, at_least_one(candidates.size()), std::move(findings), review);
  }
};

void DuroZozWordChecker::check_forbidden_objects() {
  // The context lives for this phase only. The object and picture scans are asked of the engine,
  // so they do not depend on the context's lifetime.
  PictureRules context(*this);
  run_rules(context, {
      {&PictureRules::forbidden_objects, "forbidden_objects_enabled"},
  });
}

void DuroZozWordChecker::check_picture_residual() {
  PictureRules context(*this);
  run_rules(context, {
      {&PictureRules::picture_residual, "picture_residual_enabled"},
  });
}

void DuroZozWordChecker::check_picture_review() {
  PictureRules context(*this);
  run_rules(context, {
      {&PictureRules::picture_review, "picture_review_enabled"},
  });
}

void DuroZozWordChecker::check_picture_format() {
  // The five format rules run on one context, so the pictures are inspected once for the group.
  // Separate contexts would repeat the inspection for each rule.
  PictureRules context(*this);
  run_rules(context, {
      {&PictureRules::picture_color, "picture_color_black_enabled"},
      {&PictureRules::picture_alignment, "picture_paragraph_alignment_enabled"},
      {&PictureRules::picture_left_indent, "picture_paragraph_left_indent_enabled"},
      {&PictureRules::picture_right_indent, "picture_paragraph_right_indent_enabled"},
      {&PictureRules::picture_first_indent, "picture_paragraph_first_indent_enabled"},
  });
}

void DuroZozWordChecker::check_graphic_region() {
  PictureRules context(*this);
  run_rules(context, {
      {&PictureRules::graphic_region, "picture_graphic_strategy"},  // and appendix_page_range
  });
}

}  // namespace tessaly::word_checker
