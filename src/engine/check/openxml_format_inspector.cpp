// Shared readers of the object-format inspectors (labels, element look-ups by local name, style
// chains, effective paragraph values and font sizes, parts, relationships and paragraph numbers),
// the measurement conversion and the table inspector.
#include "engine/docx/part_names.h"
#include "engine/check/openxml_format_inspector.h"

#include <cmath>
#include <set>

#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/docx/document.h"
#include "engine/docx/package.h"
#include "engine/reading/word_utils_format.h"

namespace tessaly::openxml_format_inspector {

namespace {

// paragraph_font_size gives this reason both for mixed sizes and for no size at all;
// inspect_table_objects gives it only for mixed sizes.
constexpr std::string_view FONT_SIZE_REASON = "字符单位缺少统一字号";

struct Label {
  std::string_view value;
  std::string_view label;
};

constexpr Label ALIGNMENTS[] = {
    {"left", "左对齐"}, {"center", "居中"}, {"right", "右对齐"}, {"both", "两端对齐"}, {"distribute", "分散对齐"}};

// Two vocabularies share the table: the full words used by WordprocessingML and the short anchor
// codes used by DrawingML, so one look-up serves both.
constexpr Label VERTICAL_ALIGNMENTS[] = {
    {"top", "靠上"}, {"center", "上下居中"}, {"bottom", "靠下"},  {"both", "上下两端对齐"},
    {"t", "靠上"},   {"ctr", "上下居中"},    {"b", "靠下"},       {"just", "上下两端对齐"},
    {"dist", "上下分散对齐"}};

// The five margin variants share one label, so the side a position is measured from cannot be
// recovered from the text.
constexpr Label OBJECT_REFERENCES[] = {{"page", "页面"},
                                       {"margin", "页边距"},
                                       {"leftMargin", "页边距"},
                                       {"rightMargin", "页边距"},
                                       {"insideMargin", "页边距"},
                                       {"outsideMargin", "页边距"}};

// Matching is exact and case-sensitive. An unknown value gives an empty string, which
// effective_paragraph_values takes as no label.
template <std::size_t N>
std::string look_up(const Label (&table)[N], std::string_view value) {
  for (const auto& entry : table)
    if (entry.value == value) return std::string(entry.label);
  return "";
}

// Compares without the namespace prefix, so the same test works for w:, wp: or v: elements.
bool named(const xml::Node& node, std::string_view local_name) {
  return node.is_element() && node.local_name() == local_name;
}

// Infinities and NaN are turned away here, which keeps them out of the conversions and out of the
// size sets, where NaN would break the ordering.
std::optional<double> finite_number(std::string_view value) {
  auto number = text::parse_float(value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

double round2(double x) { return numbers::round_half_even(x, 2); }

// A number stated by an attribute of `element`, none when absent, empty or no number.
std::optional<double> number_attr(const xml::Node& element, std::string_view local_name) {
  if (!element) return std::nullopt;
  auto value = attr(element, local_name);
  if (value.empty()) return std::nullopt;
  return finite_number(value);
}

// The first source whose w:ind states a number for one of `names` (tried in order per source).
std::optional<double> indent_value(const std::vector<xml::Node>& sources,
                                   std::initializer_list<std::string_view> names) {
  // Each call walks the sources from nearest to farthest, and a w:ind lacking the wanted attribute
  // is passed over. The left indent may therefore come from the paragraph and the right one from a
  // style. Within one source the order of names decides, but a nearer "start" still beats a
  // farther "left".
  for (const auto& source : sources) {
    xml::Node ind = local_child(source, "ind");
    if (!ind) continue;
    for (auto name : names)
      if (auto value = number_attr(ind, name)) return value;
  }
  return std::nullopt;
}

// Walks all depths, so the paragraph mark's rPr inside pPr counts along with those of the runs.
// w:sz is in half-points: 24 is stored as 12. The set keeps each distinct size once, which lets
// the caller tell uniform from mixed by its count.
void collect_sizes(const xml::Node& element, std::set<double>& sizes) {
  for (xml::Node c = element.first_element_child(); c; c = c.next_element_sibling()) {
    if (named(c, "rPr")) {
      if (auto half_points = number_attr(local_child(c, "sz"), "val")) sizes.insert(*half_points / 2.0);
    }
    collect_sizes(c, sizes);
  }
}

// w:jc of a table or table style: left/start, center, right/end; none for any other value.
std::optional<std::string> table_alignment(const xml::Node& tblpr) {
  xml::Node jc = local_child(tblpr, "jc");
  if (!jc) return std::nullopt;
  const std::string value = attr(jc, "val");
  if (value == "left" || value == "start") return "左对齐";
  if (value == "center") return "居中";
  if (value == "right" || value == "end") return "右对齐";
  return std::nullopt;
}

// Table indents are in twentieths of a point, so 720 gives 36. A stated 0 is returned as 0, not as
// nullopt, and so stops the fallback to the table style.
std::optional<double> table_indent_pt(const xml::Node& tblpr) {
  auto twips = number_attr(local_child(tblpr, "tblInd"), "w");
  if (!twips) return std::nullopt;
  return round2(*twips / 20.0);
}

}  // namespace

// ---- Labels and look-ups -----------------------------------------------------------------------

std::string alignment_label(std::string_view value) { return look_up(ALIGNMENTS, value); }
std::string vertical_alignment_label(std::string_view value) { return look_up(VERTICAL_ALIGNMENTS, value); }
std::string object_reference_label(std::string_view value) { return look_up(OBJECT_REFERENCES, value); }

// An absent attribute and an empty one both give "", so callers cannot tell them apart. The prefix
// is ignored and the first attribute with the local name is taken.
std::string attr(const xml::Node& element, std::string_view local_name) {
  if (!element.is_element()) return "";
  for (auto& attribute : element.attributes())
    if (attribute.local_name == local_name) return std::move(attribute.value);
  return "";
}

// Looks at direct children only. A null element gives a null node, which is why calls can be
// nested, as in pPr then pStyle, without a check between the steps.
xml::Node local_child(const xml::Node& element, std::string_view local_name) {
  if (!element) return {};
  for (xml::Node c = element.first_element_child(); c; c = c.next_element_sibling())
    if (c.local_name() == local_name) return c;
  return {};
}

// All names are tested on one node before moving up, so the nearest ancestor wins whatever the
// order of the list. The climb ends at the first node that is not an element.
xml::Node ancestor(const xml::Node& element, std::initializer_list<std::string_view> names, bool include_self) {
  for (xml::Node n = include_self ? element : element.parent(); n && n.is_element(); n = n.parent()) {
    const std::string local = n.local_name();
    for (auto name : names)
      if (local == name) return n;
  }
  return {};
}

// The element itself is tested before its descendants, so a caller may pass either the wanted
// element or a container of it.
xml::Node first_named(const xml::Node& element, std::string_view local_name) {
  if (!element) return {};
  if (named(element, local_name)) return element;
  for (const auto& d : element.descendant_elements())
    if (d.local_name() == local_name) return d;
  return {};
}

std::vector<std::string> supported_xml_parts(const docx::Package& package) {
  static const regex::Regex HEADER_FOOTER(R"(word/(?:header|footer)[0-9]+\.xml)");
  std::vector<std::string> out;
  for (auto& name : package.part_names())
    if (name == docx::parts::DOCUMENT || HEADER_FOOTER.fullmatch(name)) out.push_back(std::move(name));
  return out;
}

// A missing key and an empty value mean different things. An external target, or one that climbs
// out of the package, keeps its id with an empty path, while a relationship without id or target,
// or with "://" in the target, is left out. Callers have to check for an empty path before opening
// a part.
std::unordered_map<std::string, std::string> relationship_targets(const docx::Package& package,
                                                                  const std::string& part_name) {
  std::unordered_map<std::string, std::string> out;
  const std::string rels_name = docx::relationships_part_name(part_name);
  if (!package.has_part(rels_name)) return out;
  const xml::Document& rels = package.xml(rels_name);
  const std::string folder = docx::part_folder(part_name);
  for (xml::Node r = rels.root().first_element_child(); r; r = r.next_element_sibling()) {
    if (!named(r, "Relationship")) continue;
    const std::string id = attr(r, "Id");
    const std::string target = attr(r, "Target");
    if (id.empty() || target.empty() || target.find("://") != std::string::npos) continue;
    // The first usable relationship with an id wins; entries skipped above do not claim theirs.
    if (out.count(id)) continue;
    std::string resolved;
    const bool external = text::lower(attr(r, "TargetMode")) == "external";
    // A target above the package root names nothing inside the package.
    int depth = 0;
    bool escapes = false;
    // A leading slash starts from the package root, otherwise the path starts in the folder of the
    // part that owns the relationship.
    const std::string joined = target.front() == '/' ? target : folder + "/" + target;
    for (const auto& segment : text::split(joined, "/")) {
      if (segment.empty() || segment == ".") continue;
      depth += segment == ".." ? -1 : 1;
      // From folder word, "../media/a.png" runs through depths 1, 0, 1, 2 and stays inside, while
      // "../../a.png" reaches -1. The flag stays set, so a path that climbs out and comes back
      // down is refused too.
      if (depth < 0) escapes = true;
    }
    if (!external && !escapes) resolved = docx::resolve_target(part_name, target);
    out.emplace(id, std::move(resolved));
  }
  return out;
}

// Numbers start at 1 and follow one of two schemes. With a body, only its direct paragraphs are
// counted, so those in table cells get no number and do not shift the others. Without one, as in a
// header or footer, paragraphs at every depth are counted, the root included.
ParagraphNumbers top_paragraph_indices(const xml::Node& root) {
  ParagraphNumbers numbers;
  xml::Node body = named(root, "body") ? root : local_child(root, "body");
  long long next = 1;
  if (body) {
    for (xml::Node c = body.first_element_child(); c; c = c.next_element_sibling())
      if (named(c, "p")) numbers.emplace(c, next++);
    return numbers;
  }
  if (named(root, "p")) numbers.emplace(root, next++);
  for (const auto& d : root.descendant_elements())
    if (d.local_name() == "p") numbers.emplace(d, next++);
  return numbers;
}

std::optional<long long> paragraph_number(const ParagraphNumbers& numbers, const xml::Node& paragraph) {
  if (!paragraph) return std::nullopt;
  auto it = numbers.find(paragraph);
  // Reached for paragraphs that were not counted, such as one in a table cell of the body.
  if (it == numbers.end()) return std::nullopt;
  return it->second;
}

// Splits a CSS-like style attribute: "position:absolute; Left: 10pt" gives position = absolute and
// left = 10pt. Only the first colon separates, so a value may contain more. Entries without a
// colon or a key are dropped, and a repeated key keeps its last value.
std::unordered_map<std::string, std::string> style_map(std::string_view style) {
  std::unordered_map<std::string, std::string> out;
  for (const auto& entry : text::split(style, ";")) {
    auto colon = entry.find(':');
    if (colon == std::string::npos) continue;
    auto key = text::lower(text::strip(entry.substr(0, colon)));
    if (key.empty()) continue;
    out[key] = text::lower(text::strip(entry.substr(colon + 1)));
  }
  return out;
}

std::string paragraph_text(const xml::Node& paragraph) {
  std::string out;
  for (const auto& d : paragraph.descendant_elements()) {
    const std::string local = d.local_name();
    // Field instructions are joined in along with visible text, so a caption numbered by a field
    // also contains the field code.
    if (local == "t" || local == "instrText") out += d.text_content();
  }
  return text::strip(out);
}

// The first docPr settles the answer: its name, then its id, then the fallback. A shape is
// consulted only when there is no docPr at all.
std::string object_id(const xml::Node& container, const std::string& fallback) {
  for (const auto& d : container.descendant_elements()) {
    if (d.local_name() != "docPr") continue;
    if (auto name = attr(d, "name"); !name.empty()) return name;
    if (auto id = attr(d, "id"); !id.empty()) return id;
    return fallback;
  }
  if (xml::Node shape = first_named(container, "shape")) {
    if (auto id = attr(shape, "id"); !id.empty()) return id;
  }
  return fallback;
}

// ---- Style chains --------------------------------------------------------------------------------

StyleResolver::StyleResolver(const docx::Package& package) {
  const xml::Document* doc = package.try_xml(docx::parts::STYLES);
  // Without a styles part the maps stay empty, each chain is empty, and only the paragraph's own
  // properties are left as a source.
  if (!doc) return;
  xml::Node root = doc->root();
  for (xml::Node c = root.first_element_child(); c; c = c.next_element_sibling()) {
    if (named(c, "docDefaults")) {
      if (!default_ppr_) default_ppr_ = local_child(local_child(c, "pPrDefault"), "pPr");
      if (!default_rpr_) default_rpr_ = local_child(local_child(c, "rPrDefault"), "rPr");
      continue;
    }
    if (!named(c, "style")) continue;
    const std::string id = attr(c, "styleId");
    // The first definition of a repeated id is kept. Both maps are filled together after this
    // test, so they hold the same keys and the at() call in chain cannot throw.
    if (styles_.count(id)) continue;
    styles_.emplace(id, c);
    based_on_.emplace(id, attr(local_child(c, "basedOn"), "val"));
  }
}

// Lists styles from nearest to farthest: one based on Heading1, itself based on Normal, gives that
// style, Heading1, Normal. The visited set ends a circular basedOn, and an id with no definition
// ends the chain while keeping what was found before it.
std::vector<xml::Node> StyleResolver::chain(const xml::Node& paragraph) const {
  std::vector<xml::Node> out;
  std::string id = attr(local_child(local_child(paragraph, "pPr"), "pStyle"), "val");
  // A paragraph that names no style is looked up under this id; if it is not defined, the chain is
  // empty.
  if (id.empty()) id = "Normal";
  std::set<std::string> visited;
  while (!id.empty() && !visited.count(id)) {
    auto it = styles_.find(id);
    if (it == styles_.end()) break;
    visited.insert(id);
    out.push_back(it->second);
    id = based_on_.at(id);
  }
  return out;
}

// The order is the precedence: own properties, then the style chain, then the document defaults.
// Readers take the first source that states a value, so a change of order changes results.
std::vector<xml::Node> StyleResolver::paragraph_property_sources(const xml::Node& paragraph) const {
  std::vector<xml::Node> out;
  if (xml::Node own = local_child(paragraph, "pPr")) out.push_back(own);
  for (const auto& style : chain(paragraph))
    if (xml::Node ppr = local_child(style, "pPr")) out.push_back(ppr);
  if (default_ppr_) out.push_back(default_ppr_);
  return out;
}

// Paragraph-mark properties found inside any pPr come before the run properties of the styles, and
// the defaults come last. The runs' own rPr are not included; paragraph_font_size reads those
// beforehand.
std::vector<xml::Node> StyleResolver::run_property_sources(const xml::Node& paragraph) const {
  std::vector<xml::Node> out;
  for (const auto& ppr : paragraph_property_sources(paragraph))
    if (xml::Node rpr = local_child(ppr, "rPr")) out.push_back(rpr);
  for (const auto& style : chain(paragraph))
    if (xml::Node rpr = local_child(style, "rPr")) out.push_back(rpr);
  if (default_rpr_) out.push_back(default_rpr_);
  return out;
}

// ---- Effective paragraph values ----------------------------------------------------------------

ParagraphValues effective_paragraph_values(const xml::Node& paragraph, const StyleResolver* resolver) {
  std::vector<xml::Node> sources;
  // Without a resolver only formatting written on the paragraph itself is seen.
  if (resolver) {
    sources = resolver->paragraph_property_sources(paragraph);
  } else if (xml::Node own = local_child(paragraph, "pPr")) {
    sources.push_back(own);
  }
  ParagraphValues values;
  for (const auto& source : sources) {
    if (xml::Node jc = local_child(source, "jc")) {
      auto label = alignment_label(attr(jc, "val"));
      if (!label.empty()) values.alignment = label;
      // The nearest w:jc decides even when its value has no label; farther styles are then not
      // asked, and alignment keeps its initial value.
      break;
    }
  }
  const auto left = indent_value(sources, {"left", "start"});
  const auto right = indent_value(sources, {"right", "end"});
  const auto first_line = indent_value(sources, {"firstLine"});
  const auto first_line_chars = indent_value(sources, {"firstLineChars"});
  const auto hanging = indent_value(sources, {"hanging"});
  const auto hanging_chars = indent_value(sources, {"hangingChars"});

  if (left) values.left_indent_pt = round2(*left / 20.0);
  if (right) values.right_indent_pt = round2(*right / 20.0);
  if (first_line) {
    values.first_indent_pt = round2(*first_line / 20.0);
  } else if (hanging) {
    // A hanging indent moves the first line to the left, hence the sign: 420 twips give -21
    // points.
    values.first_indent_pt = -round2(*hanging / 20.0);
  }
  if (first_line_chars) {
    // Character indents are stored in hundredths of a character, so 200 means 2 characters.
    values.first_indent_chars = round2(*first_line_chars / 100.0);
  } else if (hanging_chars) {
    values.first_indent_chars = -round2(*hanging_chars / 100.0);
  }
  // A hanging value of 0 negates to -0.0, which compares equal to 0, so this assignment changes
  // nothing but the sign.
  if (values.first_indent_pt == 0) values.first_indent_pt = 0;  // no negative zero
  if (values.first_indent_chars && *values.first_indent_chars == 0) values.first_indent_chars = 0.0;
  return values;
}

// Sizes written inside the paragraph come before inherited ones. One distinct size is the answer,
// and several give no size but a reason. Only when there is none are the styles and defaults
// asked, and the first w:sz found there is used.
FontSizeReading paragraph_font_size(const xml::Node& paragraph, const StyleResolver* resolver) {
  std::set<double> sizes;
  if (paragraph) collect_sizes(paragraph, sizes);
  if (sizes.size() == 1) return {*sizes.begin(), ""};
  if (sizes.size() > 1) return {std::nullopt, std::string(FONT_SIZE_REASON)};
  if (resolver && paragraph) {
    for (const auto& rpr : resolver->run_property_sources(paragraph))
      if (auto half_points = number_attr(local_child(rpr, "sz"), "val")) return {*half_points / 2.0, ""};
  }
  return {std::nullopt, std::string(FONT_SIZE_REASON)};
}

// ---- Measurements ------------------------------------------------------------------------------

std::optional<double> measurement_to_points(double value, std::string_view unit,
                                            std::optional<double> font_size_pt) {
  // One inch is 2.54 cm or 72 points, so 2.54 cm gives 72; 2 characters at 12 points give 24.
  // Other units give nullopt, and so does the character unit when no font size is known.
  if (!std::isfinite(value)) return std::nullopt;
  if (unit == "cm") return value * 72.0 / 2.54;
  if (unit == "字符" && font_size_pt) return value * *font_size_pt;
  return std::nullopt;
}

std::optional<double> measurement_to_points(std::string_view value, std::string_view unit,
                                            std::optional<double> font_size_pt) {
  // Surrounding blanks are allowed, but text that is no finite number gives nullopt before the
  // unit is looked at.
  auto number = finite_number(text::strip(value));
  if (!number) return std::nullopt;
  return measurement_to_points(*number, unit, font_size_pt);
}

// ---- Tables --------------------------------------------------------------------------------------

std::vector<TableObjectFormat> inspect_table_objects(const std::filesystem::path& path) {
  auto document = docx::Document::open(path);
  return inspect_table_objects(*document);
}

std::vector<TableObjectFormat> inspect_table_objects(const docx::Document& document) {
  std::vector<TableObjectFormat> out;
  long long index = 0;
  for (const auto& table : document.tables()) {
    TableObjectFormatFields fields;
    // Tables are numbered from 1 in the order the document lists them.
    fields.table_index = ++index;
    xml::Node style_tblpr;
    // Without a style this node stays null, and both fallbacks below then give nullopt with no
    // further check.
    if (auto style = table.style()) style_tblpr = local_child(style->element(), "tblPr");

    auto alignment = table_alignment(table.tblpr());
    // The style is also asked when the table's own w:jc holds a value table_alignment does not
    // know. If neither gives a label, the table counts as left-aligned.
    if (!alignment) alignment = table_alignment(style_tblpr);
    fields.alignment = alignment.value_or("左对齐");

    auto indent = table_indent_pt(table.tblpr());
    // Tests whether a value is present, not whether it is zero: a table stating 0 keeps it even if
    // its style indents by 108 twips (5.4 points).
    if (!indent) indent = table_indent_pt(style_tblpr);
    fields.left_indent_pt = indent.value_or(0.0);
    if (fields.left_indent_pt == 0) fields.left_indent_pt = 0;

    std::set<double> sizes;
    for (const auto& row : table.rows())
      for (const auto& cell : row.own_cells())
        for (const auto& paragraph : cell.paragraphs())
          for (const auto& run : paragraph.runs()) {
            // A run of blanks shows no text, so its size must not make a uniform table look mixed.
            if (text::is_blank(run.text())) continue;
            if (auto size = word_utils::get_run_font_size_pt(run, paragraph))
              sizes.insert(numbers::round_half_even(*size, 3));
          }
    // A table with no text, or with no known size, passes both tests: it gets neither a size nor a
    // reason.
    if (sizes.size() == 1) fields.font_size_pt = *sizes.begin();
    if (sizes.size() > 1) fields.review_reason = std::string(FONT_SIZE_REASON);
    out.emplace_back(std::move(fields));
  }
  return out;
}

}  // namespace tessaly::openxml_format_inspector
