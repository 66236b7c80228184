#pragma once
// Format facts of objects read straight from a .docx package: each body table's alignment, left
// indent and font size; each picture's host-paragraph format and colour class; each text box's
// position, vertical alignment and paragraph formats; each group of drawing shapes' horizontal
// position; and a rule's measurement in points. The inspectors judge nothing: they return
// immutable records with the values found, Chinese labels for alignments and references, and a
// review reason where a value cannot be read reliably.
//
// The parts looked at, in the package's entry order, are "word/document.xml" and every
// "word/headerN.xml" and "word/footerN.xml". Elements and attributes are matched by local name
// whatever their namespace. Each inspector exists over a path (it opens the package itself) and
// over an open docx::Document (parts already parsed are not parsed again).
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/xml.h"

namespace tessaly::docx {
class Document;
class Package;
}  // namespace tessaly::docx

namespace tessaly::openxml_format_inspector {

// Tolerance of the geometric position test of groups, in points.
inline constexpr double GROUP_ALIGNMENT_TOL_PT = 0.6;

// The shared frame of the records: the fields and value comparison. Records are immutable.
template <class FieldsType>
class Record {
 public:
  using Fields = FieldsType;
  explicit Record(Fields fields) : fields_(std::move(fields)) {}
  const Fields& fields() const noexcept { return fields_; }
  bool operator==(const Record&) const = default;

 protected:
  Fields fields_;
};

// ---- Records -------------------------------------------------------------------------------

struct TableObjectFormatFields {
  long long table_index = 0;          // 1-based among the body's own tables
  std::string alignment{};            // "左对齐", "居中" or "右对齐"
  double left_indent_pt = 0;          // 0 when none
  std::optional<double> font_size_pt{};  // the one size of the table's text
  std::string review_reason{};        // "字符单位缺少统一字号" with more than one size
  bool operator==(const TableObjectFormatFields&) const = default;
};

class TableObjectFormat : public Record<TableObjectFormatFields> {
 public:
  using Record::Record;
  long long table_index() const noexcept { return fields_.table_index; }
  const std::string& alignment() const noexcept { return fields_.alignment; }
  double left_indent_pt() const noexcept { return fields_.left_indent_pt; }
  const std::optional<double>& font_size_pt() const noexcept { return fields_.font_size_pt; }
  const std::string& review_reason() const noexcept { return fields_.review_reason; }
};

struct InlinePictureFormatFields {
  long long picture_index = 0;  // 1-based within its part
  std::string part_name{};
  std::string relationship_id{};
  std::string media_name{};  // package path of the image; empty when missing or outside the package
  std::string layout_type{};  // "inline", "anchor", "shape", "pict" or the image element's name
  std::optional<long long> paragraph_index{};
  std::string object_id{};
  std::string alignment{};
  double left_indent_pt = 0;
  double right_indent_pt = 0;
  double first_indent_pt = 0;
  std::optional<double> first_indent_chars{};
  std::optional<double> font_size_pt{};
  std::string color_state{};   // "pass", "fail" or "review"
  std::string color_actual{};  // the colour verdict's text
  std::string review_reason{};
  bool operator==(const InlinePictureFormatFields&) const = default;
};

class InlinePictureFormat : public Record<InlinePictureFormatFields> {
 public:
  using Record::Record;
  long long picture_index() const noexcept { return fields_.picture_index; }
  const std::string& part_name() const noexcept { return fields_.part_name; }
  const std::string& relationship_id() const noexcept { return fields_.relationship_id; }
  const std::string& media_name() const noexcept { return fields_.media_name; }
  const std::string& layout_type() const noexcept { return fields_.layout_type; }
  const std::optional<long long>& paragraph_index() const noexcept { return fields_.paragraph_index; }
  const std::string& object_id() const noexcept { return fields_.object_id; }
  const std::string& alignment() const noexcept { return fields_.alignment; }
  double left_indent_pt() const noexcept { return fields_.left_indent_pt; }
  double right_indent_pt() const noexcept { return fields_.right_indent_pt; }
  double first_indent_pt() const noexcept { return fields_.first_indent_pt; }
  const std::optional<double>& first_indent_chars() const noexcept { return fields_.first_indent_chars; }
  const std::optional<double>& font_size_pt() const noexcept { return fields_.font_size_pt; }
  const std::string& color_state() const noexcept { return fields_.color_state; }
  const std::string& color_actual() const noexcept { return fields_.color_actual; }
  const std::string& review_reason() const noexcept { return fields_.review_reason; }
};

struct TextboxParagraphFormatFields {
  long long paragraph_index = 0;  // 1-based among all paragraphs of the box, empty ones counted
  std::string text{};             // w:t and w:instrText, trimmed
  std::string alignment{};
  double first_indent_pt = 0;
  std::optional<double> first_indent_chars{};
  std::optional<double> font_size_pt{};
  std::string review_reason{};
  bool operator==(const TextboxParagraphFormatFields&) const = default;
};

class TextboxParagraphFormat : public Record<TextboxParagraphFormatFields> {
 public:
  using Record::Record;
  long long paragraph_index() const noexcept { return fields_.paragraph_index; }
  const std::string& text() const noexcept { return fields_.text; }
  const std::string& alignment() const noexcept { return fields_.alignment; }
  double first_indent_pt() const noexcept { return fields_.first_indent_pt; }
  const std::optional<double>& first_indent_chars() const noexcept { return fields_.first_indent_chars; }
  const std::optional<double>& font_size_pt() const noexcept { return fields_.font_size_pt; }
  const std::string& review_reason() const noexcept { return fields_.review_reason; }
};

struct TextboxObjectFormatFields {
  std::string object_id{};
  std::string part_name{};
  std::optional<long long> paragraph_index{};
  std::string alignment{};            // empty when not read
  std::string alignment_reference{};  // "页面" or "页边距", empty when not read
  std::string vertical_alignment{};   // empty when not read
  std::vector<TextboxParagraphFormat> paragraphs{};
  std::string review_reason{};  // position and vertical reasons, each once, joined by "；"
  bool operator==(const TextboxObjectFormatFields&) const = default;
};

class TextboxObjectFormat : public Record<TextboxObjectFormatFields> {
 public:
  using Record::Record;
  const std::string& object_id() const noexcept { return fields_.object_id; }
  const std::string& part_name() const noexcept { return fields_.part_name; }
  const std::optional<long long>& paragraph_index() const noexcept { return fields_.paragraph_index; }
  const std::string& alignment() const noexcept { return fields_.alignment; }
  const std::string& alignment_reference() const noexcept { return fields_.alignment_reference; }
  const std::string& vertical_alignment() const noexcept { return fields_.vertical_alignment; }
  const std::vector<TextboxParagraphFormat>& paragraphs() const noexcept { return fields_.paragraphs; }
  const std::string& review_reason() const noexcept { return fields_.review_reason; }
};

struct NativeGroupFormatFields {
  std::string object_id{};
  std::string part_name{};
  std::optional<long long> paragraph_index{};
  std::string alignment{};            // "左对齐", "居中", "右对齐", "非标准位置" or empty
  std::string alignment_reference{};  // "页面", "页边距" or empty
  std::string review_reason{};
  bool operator==(const NativeGroupFormatFields&) const = default;
};

class NativeGroupFormat : public Record<NativeGroupFormatFields> {
 public:
  using Record::Record;
  const std::string& object_id() const noexcept { return fields_.object_id; }
  const std::string& part_name() const noexcept { return fields_.part_name; }
  const std::optional<long long>& paragraph_index() const noexcept { return fields_.paragraph_index; }
  const std::string& alignment() const noexcept { return fields_.alignment; }
  const std::string& alignment_reference() const noexcept { return fields_.alignment_reference; }
  const std::string& review_reason() const noexcept { return fields_.review_reason; }
};

// ---- Interfaces ----------------------------------------------------------------------------

// A rule's measurement in points: "cm" gives value × 72 ÷ 2.54, "字符" with a font size gives
// value × size; any other unit, "字符" without a size, or a text that is no number gives none.
std::optional<double> measurement_to_points(std::string_view value, std::string_view unit,
                                            std::optional<double> font_size_pt = std::nullopt);
std::optional<double> measurement_to_points(double value, std::string_view unit,
                                            std::optional<double> font_size_pt = std::nullopt);

// The colour class of an image's bytes: ("pass", "黑白"), ("fail", "发现彩色内容"), ("review",
// "灰度内容"), ("review", "格式不支持自动判色") for a name whose extension is not .bmp, .jpg, .jpeg
// or .png, and ("review", "图片无法解码") for anything that does not decode within the
// allocation limit. Only the name's extension is read; without a name the bytes decide. Never
// throws.
std::pair<std::string, std::string> classify_raster_color(std::string_view bytes, std::string_view media_name = "");

// Every table standing directly in the body. Throws what docx::Document::open throws.
std::vector<TableObjectFormat> inspect_table_objects(const std::filesystem::path& path);
std::vector<TableObjectFormat> inspect_table_objects(const docx::Document& document);

// Every picture of the parts looked at, in part order. A package that cannot be opened and a
// part or relationships part that cannot be parsed fail the call (the package's and the XML
// layer's errors).
std::vector<InlinePictureFormat> inspect_pictures(const std::filesystem::path& path);
std::vector<InlinePictureFormat> inspect_pictures(const docx::Document& document);

// Every text-box content (w:txbxContent) of the parts looked at; failures as inspect_pictures.
std::vector<TextboxObjectFormat> inspect_textboxes(const std::filesystem::path& path);
std::vector<TextboxObjectFormat> inspect_textboxes(const docx::Document& document);

// Every outermost group of drawing shapes (wpg:wgp, v:group); failures as inspect_pictures, but a
// document whose main part the object model cannot open is read without page metrics.
std::vector<NativeGroupFormat> inspect_native_shape_groups(const std::filesystem::path& path);
std::vector<NativeGroupFormat> inspect_native_shape_groups(const docx::Document& document);

// ---- Helpers shared by the inspectors --------------------------------------------------------

// Labels: a paragraph alignment ("left", "center", "right", "both", "distribute") or empty for
// another value; a vertical alignment (top/center/bottom/both, t/ctr/b/just/dist) or empty; an
// object reference ("page" -> "页面", "margin" and the margin variants -> "页边距") or empty.
std::string alignment_label(std::string_view value);
std::string vertical_alignment_label(std::string_view value);
std::string object_reference_label(std::string_view value);

// The value of the first attribute with this local name, or empty.
std::string attr(const xml::Node& element, std::string_view local_name);
// The first child element with this local name, or null.
xml::Node local_child(const xml::Node& element, std::string_view local_name);
// The nearest of `element` (when `include_self`) and its ancestors whose local name is one of
// `names`, or null.
xml::Node ancestor(const xml::Node& element, std::initializer_list<std::string_view> names, bool include_self);
// The first element with this local name among `element` itself and its descendants, or null.
xml::Node first_named(const xml::Node& element, std::string_view local_name);

// "word/document.xml" and the header and footer parts, in the package's entry order.
std::vector<std::string> supported_xml_parts(const docx::Package& package);

// Relationship id -> package path of the target, for every relationship of the part with an Id
// and an internal Target; the path is empty when the target leaves the package (an address, an
// external target mode, a path above the package root). No relationships part gives an empty
// map; one that does not parse throws.
std::unordered_map<std::string, std::string> relationship_targets(const docx::Package& package,
                                                                  const std::string& part_name);

// The paragraph numbers of a part: with a w:body its direct paragraphs from 1, else every w:p
// of the part from 1.
using ParagraphNumbers = std::unordered_map<xml::Node, long long, xml::NodeHash>;
ParagraphNumbers top_paragraph_indices(const xml::Node& root);
std::optional<long long> paragraph_number(const ParagraphNumbers& numbers, const xml::Node& paragraph);

// A VML style attribute as key -> value, keys and values trimmed and lower-cased.
std::unordered_map<std::string, std::string> style_map(std::string_view style);

// The paragraph's text (every w:t and w:instrText below it), trimmed.
std::string paragraph_text(const xml::Node& paragraph);

// The object id of a container: the first docPr below it (name, else id), else the first shape
// among the container and its descendants (id), else `fallback`.
std::string object_id(const xml::Node& container, const std::string& fallback);

// Style chains of "word/styles.xml" for paragraph and run properties. A paragraph without
// w:pStyle starts its chain at the style id "Normal". Empty without a readable styles part.
class StyleResolver {
 public:
  StyleResolver() = default;
  explicit StyleResolver(const docx::Package& package);

  const std::unordered_map<std::string, xml::Node>& styles() const { return styles_; }
  const std::unordered_map<std::string, std::string>& based_on() const { return based_on_; }
  const xml::Node& default_ppr() const { return default_ppr_; }
  const xml::Node& default_rpr() const { return default_rpr_; }

  // Most specific first: the paragraph's w:pPr, each chain style's w:pPr, the default w:pPr.
  std::vector<xml::Node> paragraph_property_sources(const xml::Node& paragraph) const;
  // The w:rPr of each paragraph property source, then each chain style's w:rPr, then the
  // default w:rPr.
  std::vector<xml::Node> run_property_sources(const xml::Node& paragraph) const;

 private:
  std::vector<xml::Node> chain(const xml::Node& paragraph) const;
  std::unordered_map<std::string, xml::Node> styles_;
  std::unordered_map<std::string, std::string> based_on_;
  xml::Node default_ppr_;
  xml::Node default_rpr_;
};

// A paragraph's alignment label and indents as the first source that states each gives them.
struct ParagraphValues {
  std::string alignment = "左对齐";
  double left_indent_pt = 0;
  double right_indent_pt = 0;
  double first_indent_pt = 0;                 // negative for a hanging indent
  std::optional<double> first_indent_chars{};  // none when no source states characters
  bool operator==(const ParagraphValues&) const = default;
};
// With a resolver, its paragraph property sources; without one, the direct w:pPr alone.
ParagraphValues effective_paragraph_values(const xml::Node& paragraph, const StyleResolver* resolver);

// The one font size of a paragraph's text (every w:rPr inside it), else the first w:sz of the
// run property sources; none with "字符单位缺少统一字号" when sizes differ or none is found.
struct FontSizeReading {
  std::optional<double> size_pt{};
  std::string reason{};
};
FontSizeReading paragraph_font_size(const xml::Node& paragraph, const StyleResolver* resolver);

}  // namespace tessaly::openxml_format_inspector
