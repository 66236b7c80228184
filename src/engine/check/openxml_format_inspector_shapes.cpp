// Text boxes and groups of drawing shapes: their containers, object ids, horizontal positions
// (read from alignment attributes, or tested geometrically against the page or the margin area
// of the host paragraph's section) and the vertical alignment and paragraphs of text boxes.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/openxml_format_inspector.h"
#include "engine/docx/document.h"
#include "engine/docx/package.h"

namespace tessaly::openxml_format_inspector {

namespace {

// Collects one record per text box and one per outermost shape group from the supported XML parts
// of a docx package. Each inspector walks a part in document order, finds the container that
// positions the object, and takes from it an id, the host paragraph's number and a horizontal
// position. Position carries that last result: an alignment label, the label of the reference it
// is measured from, and a reason when the position could not be worked out. Text boxes rely on
// named alignments alone, while groups fall back to comparing their edges and centre with the page
// or margin area, which needs page sizes from an opened document.
struct Position {
  std::string alignment;
  std::string reference;
  std::string reason;
};

// Filled by page_metrics only when the page width is positive, neither margin is negative and some
// width remains between the margins, so code holding a value need not test these again.
struct PageMetrics {
  double page_width_pt = 0;
  double left_margin_pt = 0;
  double right_margin_pt = 0;
};

// A horizontal span in points, with left measured from the left edge of the page.
struct Bounds {
  double left = 0;
  double width = 0;
};

double round2(double x) { return numbers::round_half_even(x, 2); }
// One point is 12700 EMU, so 914400 EMU (an inch) gives 72.0 and 7560310 EMU gives 595.3.
double emu_to_points(double emu) { return round2(emu / 12700.0); }

bool named(const xml::Node& node, std::string_view local_name) {
  return node.is_element() && node.local_name() == local_name;
}

// A null element, text that is no number and a non-finite number all give nullopt, so callers have
// one failure to test. Zero and negative numbers are valid results.
std::optional<double> emu_attr(const xml::Node& element, std::string_view local_name) {
  if (!element) return std::nullopt;
  auto number = text::parse_float(text::strip(attr(element, local_name)));
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return emu_to_points(*number);
}

// The counterpart of emu_attr for values DrawingML stores as element text, as posOffset does,
// while an extent keeps cx in an attribute.
std::optional<double> emu_text(const xml::Node& element) {
  if (!element) return std::nullopt;
  auto number = text::parse_float(text::strip(element.text_content()));
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return emu_to_points(*number);
}

// A missing key and an empty value look the same to the caller; both mean that the style does not
// specify the property.
std::string value_of(const std::unordered_map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

// A CSS length in points: an optional minus, digits with an optional fraction and one of the
// units pt, in, cm, mm, px.
std::optional<double> css_points(std::string_view value) {
  // The whole value must match after trimming and lowercasing: "12.5PT" gives 12.5, while a number
  // without a unit, or one written ".5in", gives nullopt.
  static const regex::Regex LENGTH(R"((-?\d+(?:\.\d+)?)(pt|in|cm|mm|px))");
  auto m = LENGTH.fullmatch(text::lower(text::strip(value)));
  if (!m) return std::nullopt;
  auto number = text::parse_float(m->group(1));
  if (!number) return std::nullopt;
  const std::string unit = m->group(2);
  if (unit == "pt") return *number;
  if (unit == "in") return *number * 72.0;
  if (unit == "cm") return *number * 72.0 / 2.54;
  if (unit == "mm") return *number * 72.0 / 25.4;
  // Only px can reach this line. At 96 pixels to the inch one pixel is 0.75 pt, so 96px gives 72.
  return *number * 0.75;
}

// The number of direct body paragraphs before `paragraph` that end a section; every break for a
// paragraph that is not a direct body paragraph; 0 without a body or a paragraph.
std::size_t section_index_for_paragraph(const xml::Node& root, const xml::Node& paragraph) {
  // A part whose root has no body yields 0, which makes page_metrics use the first section.
  xml::Node body = local_child(root, "body");
  if (!body || !paragraph) return 0;
  std::size_t breaks = 0;
  for (xml::Node c = body.first_element_child(); c; c = c.next_element_sibling()) {
    // The return comes before the break test because a paragraph that carries sectPr still belongs
    // to the section it ends. With breaks in the third and seventh paragraphs, the fifth and the
    // seventh both give 1 and the eighth gives 2.
    if (c == paragraph) return breaks;
    if (named(c, "p") && local_child(local_child(c, "pPr"), "sectPr")) ++breaks;
  }
  return breaks;
}

std::optional<PageMetrics> page_metrics(const docx::Document* document, std::size_t section_index) {
  if (!document) return std::nullopt;
  // A standard exception raised while the sections are read counts as unreadable sizes, so the
  // inspection goes on and only the geometric test is lost.
  try {
    const auto sections = document->sections();
    if (sections.empty()) return std::nullopt;
    // An index past the end uses the last section: index 5 with two sections reads section 1. The
    // subtraction cannot wrap because an empty list has already returned.
    const auto& section = sections[std::min(section_index, sections.size() - 1)];
    auto width = section.page_width();
    auto left = section.left_margin();
    auto right = section.right_margin();
    if (!width || !left || !right) return std::nullopt;
    PageMetrics m{emu_to_points(static_cast<double>(*width)), emu_to_points(static_cast<double>(*left)),
                  emu_to_points(static_cast<double>(*right))};
    if (m.page_width_pt <= 0 || m.left_margin_pt < 0 || m.right_margin_pt < 0) return std::nullopt;
    // Margins that use up the page leave no area to align against. A 595.3 pt page with margins of
    // 90 keeps 415.3 and passes; with margins of 300 it is rejected.
    if (m.page_width_pt - m.left_margin_pt - m.right_margin_pt <= 0) return std::nullopt;
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The strings compared here must stay equal to the labels object_reference_label returns. Any
// other label, including an empty one, has no bounds, and the geometric test is then skipped.
std::optional<Bounds> reference_bounds(const std::string& reference, const std::optional<PageMetrics>& metrics) {
  if (!metrics) return std::nullopt;
  if (reference == "页面") return Bounds{0, metrics->page_width_pt};
  if (reference == "页边距")
    return Bounds{metrics->left_margin_pt, metrics->page_width_pt - metrics->left_margin_pt - metrics->right_margin_pt};
  return std::nullopt;
}

// Alignment of an object spanning [left, left + width] within the reference bounds.
std::pair<std::string, std::string> geometry_alignment(double left, double width, const std::optional<Bounds>& bounds) {
  if (!bounds) return {"", "组合图形的页面或页边距尺寸无法读取"};
  if (width <= 0 || bounds->width <= 0) return {"", "组合图形外接宽度无效"};
  // The small addition keeps a difference exactly at the tolerance inside it despite
  // floating-point rounding.
  constexpr double TOL = GROUP_ALIGNMENT_TOL_PT + 1e-9;
  const double centre = left + width / 2.0;
  const double ref_centre = bounds->left + bounds->width / 2.0;
  // The centre is tested first, so an object as wide as the reference area counts as centred
  // although it also touches both edges. After that, left wins over right.
  if (std::fabs(centre - ref_centre) <= TOL) return {"居中", ""};
  if (std::fabs(left - bounds->left) <= TOL) return {"左对齐", ""};
  if (std::fabs(left + width - (bounds->left + bounds->width)) <= TOL) return {"右对齐", ""};
  // A position that matches nothing is a finished result, not a failure, so it carries no reason.
  return {"非标准位置", ""};
}

// Exact and case-sensitive. Other values, such as "inside" or "outside", fail here and send a
// group on to the geometric test.
bool basic_alignment(const std::string& value) { return value == "left" || value == "center" || value == "right"; }

// ---- Text boxes ----------------------------------------------------------------------------

xml::Node textbox_container(const xml::Node& content) {
  // The nearest anchor or inline ends the climb at once. Without one, each wsp, pict or shape met
  // on the way up replaces the last, so the topmost wins: for a txbxContent inside a shape inside
  // a pict, the pict is returned. With none of these the content itself is returned, so the result
  // is not null when the content is not.
  xml::Node outermost;
  for (xml::Node n = content.parent(); n && n.is_element(); n = n.parent()) {
    const std::string local = n.local_name();
    if (local == "anchor" || local == "inline") return n;
    if (local == "wsp" || local == "pict" || local == "shape") outermost = n;
  }
  return outermost ? outermost : content;
}

Position textbox_object_position(const xml::Node& container) {
  const std::string kind = container.local_name();
  if (kind == "inline") return {"", "", "嵌入式文本框没有稳定对象对齐属性"};
  if (kind == "anchor") {
    xml::Node position_h = local_child(container, "positionH");
    const std::string reference = object_reference_label(attr(position_h, "relativeFrom"));
    xml::Node align = local_child(position_h, "align");
    const std::string alignment = align ? alignment_label(text::strip(align.text_content())) : "";
    if (!alignment.empty() && !reference.empty()) return {alignment, reference, ""};
    // The reference is still reported when the alignment is unknown, so the record shows what the
    // box is positioned against.
    return {"", reference, "文本框使用绝对坐标或复杂定位"};
  }
  // In VML the position sits in the style of the shape, not of the pict around it. The container's
  // own style is read when no shape is found.
  xml::Node shape = first_named(container, "shape");
  const auto style = style_map(attr(shape ? shape : container, "style"));
  const std::string alignment = alignment_label(value_of(style, "mso-position-horizontal"));
  const std::string reference = object_reference_label(value_of(style, "mso-position-horizontal-relative"));
  if (!alignment.empty() && !reference.empty()) return {alignment, reference, ""};
  return {"", reference, "旧式文本框位置无法稳定计算"};
}

std::pair<std::string, std::string> textbox_vertical_alignment(const xml::Node& container) {
  for (const auto& d : container.descendant_elements()) {
    const std::string local = d.local_name();
    if (local == "bodyPr") {
      // An absent anchor attribute means top, the DrawingML default, so it is labelled as such and
      // gives no reason.
      auto anchor = attr(d, "anchor");
      return {vertical_alignment_label(anchor.empty() ? "t" : anchor), ""};
    }
  }
  if (xml::Node textbox = first_named(container, "textbox")) {
    const auto style = style_map(attr(textbox, "style"));
    // The mso-vertical-anchor property takes precedence over v-text-anchor, and a box with neither
    // counts as top-aligned. This VML branch is reached only when the container has no bodyPr.
    std::string value = value_of(style, "mso-vertical-anchor");
    if (value.empty()) value = value_of(style, "v-text-anchor");
    if (value.empty()) value = "top";
    return {vertical_alignment_label(value), ""};
  }
  return {"", "无法读取框内垂直对齐"};
}

std::vector<TextboxObjectFormat> inspect_package_textboxes(const docx::Package& package) {
  std::vector<TextboxObjectFormat> out;
  // Built once and shared by the paragraphs of every part in the package.
  const StyleResolver resolver(package);
  for (const auto& part : supported_xml_parts(package)) {
    const xml::Document& doc = package.xml(part);
    const auto numbers = top_paragraph_indices(doc.root());
    // Restarts in each part. The fallback id therefore includes the part name: the second box of
    // word/document.xml would be "word/document.xml:textbox:2".
    long long ordinal = 0;
    for (const auto& content : doc.root().descendant_elements()) {
      if (content.local_name() != "txbxContent") continue;
      ++ordinal;
      TextboxObjectFormatFields f;
      const xml::Node container = textbox_container(content);
      f.part_name = part;
      f.object_id = object_id(container, part + ":textbox:" + std::to_string(ordinal));
      f.paragraph_index = paragraph_number(numbers, ancestor(container, {"p"}, false));
      auto position = textbox_object_position(container);
      f.alignment = position.alignment;
      f.alignment_reference = position.reference;
      auto [vertical, vertical_reason] = textbox_vertical_alignment(container);
      f.vertical_alignment = vertical;
      std::vector<std::string> reasons;
      // The position reason comes first, and a reason that repeats an earlier one is dropped. The
      // joined text is empty when both lookups succeeded.
      for (const auto& reason : {position.reason, vertical_reason})
        if (!reason.empty() && std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
          reasons.push_back(reason);
      f.review_reason = text::join(reasons, "；");

      long long paragraph_ordinal = 0;
      for (const auto& p : content.descendant_elements()) {
        if (p.local_name() != "p") continue;
        // Counted before the empty-text test, so the index is the paragraph's place in the box:
        // with texts "A", "" and "B", the records carry 1 and 3.
        ++paragraph_ordinal;
        std::string text = paragraph_text(p);
        if (text.empty()) continue;
        const auto values = effective_paragraph_values(p, &resolver);
        const auto size = paragraph_font_size(p, &resolver);
        TextboxParagraphFormatFields pf;
        pf.paragraph_index = paragraph_ordinal;
        pf.text = std::move(text);
        pf.alignment = values.alignment;
        pf.first_indent_pt = values.first_indent_pt;
        pf.first_indent_chars = values.first_indent_chars;
        pf.font_size_pt = size.size_pt;
        pf.review_reason = size.reason;
        f.paragraphs.emplace_back(std::move(pf));
      }
      out.emplace_back(std::move(f));
    }
  }
  return out;
}

// ---- Groups --------------------------------------------------------------------------------

std::string group_object_id(const xml::Node& group, const xml::Node& container, const std::string& fallback) {
  // When docPr exists it alone decides, name before id. If it has neither, the fallback is used
  // and the group's own attributes are not consulted.
  if (xml::Node doc_pr = local_child(container, "docPr")) {
    if (auto name = attr(doc_pr, "name"); !name.empty()) return name;
    if (auto id = attr(doc_pr, "id"); !id.empty()) return id;
    return fallback;
  }
  // On the group element itself the order is reversed, id before name. The non-visual property
  // children are tried only after both are empty.
  if (auto id = attr(group, "id"); !id.empty()) return id;
  if (auto name = attr(group, "name"); !name.empty()) return name;
  for (auto child_name : {"cNvPr", "cNvGrpSpPr"}) {
    if (xml::Node child = local_child(group, child_name)) {
      if (auto name = attr(child, "name"); !name.empty()) return name;
      if (auto id = attr(child, "id"); !id.empty()) return id;
    }
  }
  return fallback;
}

Position drawingml_group_position(const xml::Node& container, const xml::Node& host,
                                  const std::optional<PageMetrics>& metrics) {
  if (!container) return {"", "", "未找到组合图形的定位容器"};
  if (container.local_name() == "inline") {
    if (!host) return {"", "", "嵌入式组合图形没有宿主段落"};
    // An inline group sits in the line of text, so the host paragraph's alignment places it,
    // labelled as relative to the margins. No page metrics are needed.
    return {effective_paragraph_values(host, nullptr).alignment, "页边距", ""};
  }
  xml::Node position_h = local_child(container, "positionH");
  if (!position_h) return {"", "", "组合图形缺少水平定位属性"};
  const std::string reference = object_reference_label(attr(position_h, "relativeFrom"));
  xml::Node align = local_child(position_h, "align");
  const std::string align_value = align ? text::strip(align.text_content()) : "";
  // A named alignment with a known reference wins over any offset and needs no page size.
  if (basic_alignment(align_value) && !reference.empty()) return {alignment_label(align_value), reference, ""};
  const auto offset = emu_text(local_child(position_h, "posOffset"));
  const auto width = emu_attr(local_child(container, "extent"), "cx");
  const auto bounds = reference_bounds(reference, metrics);
  if (!offset || !width || !bounds) return {"", reference, "组合图形使用绝对坐标，整体位置无法稳定计算"};
  // The offset counts from the reference edge, but geometry_alignment expects a distance from the
  // page edge, so the left bound is added. With a margin of 90, a text width of 415.3, an offset
  // of 107.65 and a width of 200, left is 197.65 and the centre 297.65, equal to the area's
  // centre: 居中.
  auto [alignment, reason] = geometry_alignment(bounds->left + *offset, *width, bounds);
  return {alignment, reference, reason};
}

Position vml_group_position(const xml::Node& group, const std::optional<PageMetrics>& metrics) {
  const auto style = style_map(attr(group, "style"));
  const std::string align_value = value_of(style, "mso-position-horizontal");
  const std::string reference = object_reference_label(value_of(style, "mso-position-horizontal-relative"));
  if (basic_alignment(align_value) && !reference.empty()) return {alignment_label(align_value), reference, ""};
  std::string left_text = value_of(style, "left");
  // The margin-left property is used only when left is missing or empty.
  if (left_text.empty()) left_text = value_of(style, "margin-left");
  const auto left = css_points(left_text);
  const auto width = css_points(value_of(style, "width"));
  const auto bounds = reference_bounds(reference, metrics);
  if (!left || !width || !bounds) return {"", reference, "旧式组合图形位置无法稳定计算"};
  // As for DrawingML, the distance is taken from the reference edge and shifted to the page edge
  // before the comparison.
  auto [alignment, reason] = geometry_alignment(bounds->left + *left, *width, bounds);
  return {alignment, reference, reason};
}

// The document may be null. Metrics are then absent, but named alignments and inline groups still
// resolve; only the geometric test gives up.
std::vector<NativeGroupFormat> inspect_package_groups(const docx::Package& package, const docx::Document* document) {
  std::vector<NativeGroupFormat> out;
  for (const auto& part : supported_xml_parts(package)) {
    const xml::Document& doc = package.xml(part);
    const xml::Node root = doc.root();
    const auto numbers = top_paragraph_indices(root);
    long long ordinal = 0;
    for (const auto& group : root.descendant_elements()) {
      const std::string local = group.local_name();
      if (local != "wgp" && local != "group") continue;
      // Groups nested in another group are part of it and get neither a record nor an ordinal. The
      // search must leave out the group itself, or every group would be skipped.
      if (ancestor(group, {"wgp", "group"}, false)) continue;
      ++ordinal;
      const xml::Node container = ancestor(group, {"pict", "anchor", "inline"}, true);
      // The search starts at the container when there is one and otherwise at the group. The host
      // then supplies the paragraph number, the section and the alignment of an inline group.
      const xml::Node host = ancestor(container ? container : group, {"p"}, false);
      NativeGroupFormatFields f;
      f.part_name = part;
      f.object_id = group_object_id(group, container, part + ":group:" + std::to_string(ordinal));
      f.paragraph_index = paragraph_number(numbers, host);
      // Looked up for each group because sections of one document can differ in page width and
      // margins.
      const auto metrics = page_metrics(document, section_index_for_paragraph(root, host));
      // A wgp is positioned by its container's elements, a VML group by its own style, hence the
      // different arguments.
      const Position position =
          local == "wgp" ? drawingml_group_position(container, host, metrics) : vml_group_position(group, metrics);
      f.alignment = position.alignment;
      f.alignment_reference = position.reference;
      f.review_reason = position.reason;
      out.emplace_back(std::move(f));
    }
  }
  return out;
}

}  // namespace

std::vector<TextboxObjectFormat> inspect_textboxes(const std::filesystem::path& path) {
  // Text boxes need no page sizes, so opening the package is enough and no Document is built.
  auto package = docx::Package::open(path);
  return inspect_package_textboxes(*package);
}

std::vector<TextboxObjectFormat> inspect_textboxes(const docx::Document& document) {
  return inspect_package_textboxes(document.package());
}

std::vector<NativeGroupFormat> inspect_native_shape_groups(const std::filesystem::path& path) {
  std::unique_ptr<docx::Document> document;
  try {
    document = docx::Document::open(path);
  } catch (const std::exception&) {
    // Read without page metrics; a package that cannot be opened fails below.
    auto package = docx::Package::open(path);
    return inspect_package_groups(*package, nullptr);
  }
  // The local pointer owns the document until the inspection returns, which keeps the package and
  // the section data valid throughout.
  return inspect_package_groups(document->package(), document.get());
}

// The package and the page metrics come from the same open document, so the file is not read again
// through a path.
std::vector<NativeGroupFormat> inspect_native_shape_groups(const docx::Document& document) {
  return inspect_package_groups(document.package(), &document);
}

}  // namespace tessaly::openxml_format_inspector
