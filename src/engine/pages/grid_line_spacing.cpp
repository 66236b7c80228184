// Line spacing on a document grid, rewritten in the layout copy (see the header).
#include "engine/pages/grid_line_spacing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/text.h"
#include "engine/docx/schema_order.h"

namespace tessaly::page_locator {

namespace {

using xml::Node;

// w:pPr (CT_PPr).
constexpr std::string_view PARAGRAPH_PROPERTY_ORDER[] = {
    "pStyle",   "keepNext",     "keepLines",   "pageBreakBefore", "framePr",  "widowControl", "numPr",
    "suppressLineNumbers", "pBdr", "shd",       "tabs",            "suppressAutoHyphens", "kinsoku", "wordWrap",
    "overflowPunct", "topLinePunct", "autoSpaceDE", "autoSpaceDN", "bidi",   "adjustRightInd", "snapToGrid",
    "spacing",  "ind",          "contextualSpacing", "mirrorIndents", "suppressOverlap", "jc", "textDirection",
    "textAlignment", "textboxTightWrap", "outlineLvl", "divId", "cnfStyle", "rPr", "sectPr", "pPrChange"};

// w:sectPr (CT_SectPr).
constexpr std::string_view SECTION_PROPERTY_ORDER[] = {
    "headerReference", "footerReference", "footnotePr", "endnotePr", "type",   "pgSz",      "pgMar",
    "paperSrc",        "pgBorders",       "lnNumType",  "pgNumType", "cols",   "formProt",  "vAlign",
    "noEndnote",       "titlePg",         "textDirection", "bidi",   "rtlGutter", "docGrid", "printerSettings",
    "sectPrChange"};

// The layout program's substitute for 黑体, 等线 and 微软雅黑 (Noto Sans CJK SC) is 1.448 em tall
// (in thousandths of an em).
constexpr long long SUBSTITUTE_EM_PERMILLE = 1448;
// The face of a run that names its East Asian face through the theme.
constexpr std::string_view THEME_FACE = "<theme>";

constexpr int MAX_STYLE_DEPTH = 32;  // basedOn chains longer than this (or looping) end there

struct Grid {
  bool active = false;
  long long pitch = 0;  // twips
};

Grid grid_of(const Node& section) {
  Grid grid;
  if (!section) return grid;
  const Node doc_grid = section.child("w:docGrid");
  if (!doc_grid) return grid;
  const std::string type = doc_grid.attribute_or("w:type");
  if (type != "lines" && type != "linesAndChars") return grid;
  const auto pitch = text::parse_int(doc_grid.attribute_or("w:linePitch"));
  if (!pitch || *pitch <= 0) return grid;
  grid.active = true;
  grid.pitch = *pitch;
  return grid;
}

bool on_off(const Node& element) {
  const std::string value = text::lower(element.attribute_or("w:val", "1"));
  return !(value == "0" || value == "false" || value == "off");
}

// The paragraph and character styles' properties and the document defaults.
class ParagraphStyles {
 public:
  explicit ParagraphStyles(const xml::Document* styles) {
    if (!styles || !styles->root()) return;
    const Node root = styles->root();
    if (Node defaults = root.child("w:docDefaults")) {
      if (Node p = defaults.child("w:pPrDefault")) defaults_ = p.child("w:pPr");
      if (Node r = defaults.child("w:rPrDefault")) run_defaults_ = r.child("w:rPr");
    }
    for (const auto& style : root.children("w:style")) {
      const std::string type = style.attribute_or("w:type");
      if (type != "paragraph" && type != "character") continue;
      const std::string id = style.attribute_or("w:styleId");
      Entry entry;
      entry.properties = style.child("w:pPr");
      entry.run_properties = style.child("w:rPr");
      if (Node based = style.child("w:basedOn")) entry.based_on = based.attribute_or("w:val");
      if (type == "character") {
        characters_.emplace(id, std::move(entry));
        continue;
      }
      if (on_off_attribute(style, "w:default") && default_id_.empty()) default_id_ = id;
      entries_.emplace(id, std::move(entry));
    }
  }

  // The font size of a run in half points: its own, its character style's chain, its paragraph's
  // style chain, the document defaults (10 pt when none states one).
  long long run_size(const Node& run_properties, const Node& paragraph_properties) const {
    if (auto size = size_of(run_properties)) return *size;
    if (run_properties)
      if (Node style = run_properties.child("w:rStyle"))
        if (auto size = chain_size(characters_, style.attribute_or("w:val"))) return *size;
    std::string id = default_id_;
    if (paragraph_properties)
      if (Node style = paragraph_properties.child("w:pStyle")) id = style.attribute_or("w:val");
    if (auto size = chain_size(entries_, id)) return *size;
    if (auto size = size_of(run_defaults_)) return *size;
    return 20;
  }

  // The East Asian face a run's text is set in, resolved as its size is (THEME_FACE for a theme
  // font, "" when nothing states one).
  std::string run_east_asian_face(const Node& run_properties, const Node& paragraph_properties) const {
    if (auto face = face_of(run_properties)) return *face;
    if (run_properties)
      if (Node style = run_properties.child("w:rStyle"))
        if (auto face = chain_face(characters_, style.attribute_or("w:val"))) return *face;
    std::string id = default_id_;
    if (paragraph_properties)
      if (Node style = paragraph_properties.child("w:pStyle")) id = style.attribute_or("w:val");
    if (auto face = chain_face(entries_, id)) return *face;
    if (auto face = face_of(run_defaults_)) return *face;
    return "";
  }

  // The property sets that apply to a paragraph, nearest first: its own, its style's chain, the
  // defaults.
  std::vector<Node> chain(const Node& own) const {
    std::vector<Node> sets;
    std::string id = default_id_;
    if (own) {
      sets.push_back(own);
      if (Node style = own.child("w:pStyle")) id = style.attribute_or("w:val");
    }
    for (int depth = 0; depth < MAX_STYLE_DEPTH && !id.empty(); ++depth) {
      auto found = entries_.find(id);
      if (found == entries_.end()) break;
      if (found->second.properties) sets.push_back(found->second.properties);
      id = found->second.based_on;
    }
    if (defaults_) sets.push_back(defaults_);
    return sets;
  }

 private:
  struct Entry {
    Node properties;
    Node run_properties;
    std::string based_on;
  };
  static std::optional<long long> size_of(const Node& run_properties) {
    if (!run_properties) return std::nullopt;
    const Node size = run_properties.child("w:sz");
    if (!size) return std::nullopt;
    const auto value = text::parse_int(size.attribute_or("w:val"));
    if (!value || *value <= 0) return std::nullopt;
    return *value;
  }
  static std::optional<std::string> face_of(const Node& run_properties) {
    if (!run_properties) return std::nullopt;
    const Node fonts = run_properties.child("w:rFonts");
    if (!fonts) return std::nullopt;
    if (auto face = fonts.attribute("w:eastAsia")) return *face;
    if (fonts.has_attribute("w:eastAsiaTheme")) return std::string(THEME_FACE);
    return std::nullopt;
  }
  static std::optional<std::string> chain_face(const std::map<std::string, Entry>& styles, std::string id) {
    for (int depth = 0; depth < MAX_STYLE_DEPTH && !id.empty(); ++depth) {
      auto found = styles.find(id);
      if (found == styles.end()) break;
      if (auto face = face_of(found->second.run_properties)) return face;
      id = found->second.based_on;
    }
    return std::nullopt;
  }
  static std::optional<long long> chain_size(const std::map<std::string, Entry>& styles, std::string id) {
    for (int depth = 0; depth < MAX_STYLE_DEPTH && !id.empty(); ++depth) {
      auto found = styles.find(id);
      if (found == styles.end()) break;
      if (auto size = size_of(found->second.run_properties)) return size;
      id = found->second.based_on;
    }
    return std::nullopt;
  }
  static bool on_off_attribute(const Node& element, const char* name) {
    const std::string value = text::lower(element.attribute_or(name));
    return value == "1" || value == "true" || value == "on";
  }
  std::map<std::string, Entry> entries_;
  std::map<std::string, Entry> characters_;
  std::string default_id_;
  Node defaults_;
  Node run_defaults_;
};

struct LineSpacing {
  long long line = 240;
  std::string rule = "auto";
};

LineSpacing line_spacing(const std::vector<Node>& chain) {
  for (const auto& set : chain) {
    const Node spacing = set.child("w:spacing");
    if (!spacing) continue;
    const auto line = text::parse_int(spacing.attribute_or("w:line"));
    if (!line) continue;
    LineSpacing found;
    found.line = *line;
    found.rule = spacing.attribute_or("w:lineRule", "auto");
    return found;
  }
  return {};
}

bool snaps_to_grid(const std::vector<Node>& chain) {
  for (const auto& set : chain)
    if (Node snap = set.child("w:snapToGrid")) return on_off(snap);
  return true;
}

// Whether the word processor's line of an East Asian face is taller than 1.3 times its size: the
// faces whose own ascent and descent are more than an em (微软雅黑 1.32 em, 等线 and the theme's
// East Asian face, which is 等线 in the word processors' Chinese themes).
bool tall_face(const std::string& face) {
  if (face == THEME_FACE) return true;
  const std::string lower = text::lower(face);
  for (const std::string_view mark : {"雅黑", "yahei", "等线", "dengxian"})
    if (text::contains(lower, mark)) return true;
  return false;
}

// The largest font size (half points) of the runs of a paragraph that show text or hold a break
// or a tab, 0 when none does (runs of text boxes inside it are not its own), and whether a run of
// that size is in a tall face (tall_face). A break's line is as tall as the break's run: a
// paragraph of nothing but a 22 pt page break takes the rows of 22 pt text.
struct LargestText {
  long long size = 0;
  bool tall_face = false;
};

LargestText largest_text(const Node& paragraph, const ParagraphStyles& styles) {
  const Node paragraph_properties = paragraph.child("w:pPr");
  LargestText largest;
  for (const auto& run : paragraph.descendants("w:r")) {
    if (run.ancestor("w:p") != paragraph) continue;
    bool shows_text = run.child("w:br") || run.child("w:tab") || run.child("w:cr");
    for (const auto& text : run.children("w:t"))
      if (!text.text_content().empty()) shows_text = true;
    if (!shows_text) continue;
    const Node run_properties = run.child("w:rPr");
    const long long size = styles.run_size(run_properties, paragraph_properties);
    const bool tall = tall_face(styles.run_east_asian_face(run_properties, paragraph_properties));
    if (size > largest.size) largest = {size, tall};
    else if (size == largest.size) largest.tall_face = largest.tall_face || tall;
  }
  return largest;
}

// The height of the word processor's single line of text in an East Asian face, in thousandths
// of its size, where no line grid sets it: 1.3 times the face's own ascent and descent, as the
// faces the PDFs embed give them (宋体, 黑体, 仿宋, 楷体 and their kind 1.0 em; 等线 1.042 em,
// also the theme's East Asian face, 等线 in the word processors' Chinese themes; 微软雅黑 1.32 em).
// A face not listed counts as 宋体.
long long free_line_permille(const std::string& face) {
  if (face == THEME_FACE) return 1355;
  const std::string lower = text::lower(face);
  // The interface cut of 微软雅黑 ("Microsoft YaHei UI", 1.27 em) is not set so: a résumé
  // template in it at 1.5 lines, which Word keeps on one page, takes two at 1.3 times its height.
  const bool interface_cut = text::contains(lower, "yahei ui") || text::contains(lower, "雅黑 ui");
  for (const std::string_view mark : {"雅黑", "yahei"})
    if (text::contains(lower, mark) && !interface_cut) return 1716;
  for (const std::string_view mark : {"等线", "dengxian"})
    if (text::contains(lower, mark)) return 1355;
  return 1300;
}

// Whether the paragraph's own text holds Han characters (its East Asian face then sets its lines).
bool shows_han(const Node& paragraph) {
  for (const auto& piece : paragraph.descendants("w:t")) {
    if (piece.ancestor("w:p") != paragraph) continue;
    for (char32_t cp : text::to_u32(piece.text_content()))
      if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF)) return true;
  }
  return false;
}

// The word processor's single line of the paragraph's tallest text where no grid sets it (twips),
// 0 when it shows no text.
long long free_single_line(const Node& paragraph, const ParagraphStyles& styles) {
  const Node paragraph_properties = paragraph.child("w:pPr");
  long long height = 0;
  for (const auto& run : paragraph.descendants("w:r")) {
    if (run.ancestor("w:p") != paragraph) continue;
    bool shows_text = false;
    for (const auto& piece : run.children("w:t"))
      if (!piece.text_content().empty()) shows_text = true;
    if (!shows_text) continue;
    const Node run_properties = run.child("w:rPr");
    const long long size = styles.run_size(run_properties, paragraph_properties);
    height = std::max(
        height, size * free_line_permille(styles.run_east_asian_face(run_properties, paragraph_properties)) / 100);
  }
  return height;
}

bool has_pictures(const Node& paragraph) {
  return !paragraph.select_one(".//w:drawing|.//w:pict|.//w:object").is_null();
}

// One row exactly (at least one where a picture stands in the line, so that it is never cut).
LineSpacing one_row_spacing(long long pitch, bool pictures) { return LineSpacing{pitch, pictures ? "atLeast" : "exact"}; }

// The grid rows a single-spaced line of text of this size takes in the word processor: the line
// is 1.3 times the text, in whole rows of the pitch.
long long single_line_rows(long long half_points, long long pitch) {
  const long long height = 13 * half_points;  // 1.3 x size, in twips
  return std::max<long long>(1, (height + pitch - 1) / pitch);
}

// The rewritten spacing of one paragraph of a grid section, or none when it stays. `rows` is the
// number of grid rows its largest text takes when single spaced.
std::optional<LineSpacing> rewritten(const LineSpacing& spacing, long long pitch, long long rows, bool pictures) {
  if (spacing.line <= 0) return std::nullopt;
  if (spacing.rule == "auto" && spacing.line == 240 && rows > 1) return LineSpacing{rows * pitch, pictures ? "atLeast" : "exact"};
  if (spacing.rule == "exact") return spacing;
  if (spacing.rule == "atLeast") return LineSpacing{std::max(spacing.line, pitch), "atLeast"};
  if (spacing.rule == "auto" && spacing.line > 240) {
    const long long height = std::llround(static_cast<double>(spacing.line) * static_cast<double>(pitch) / 240.0);
    return LineSpacing{height, "atLeast"};
  }
  return std::nullopt;
}

bool in_text_box(const Node& paragraph) {
  for (Node up = paragraph.parent(); up; up = up.parent())
    if (up.is("w:txbxContent") || up.is("w:body")) return up.is("w:txbxContent");
  return false;
}

// Assigns every paragraph of the body (table cells included, text boxes not) to the section
// properties that close its section.
std::vector<std::pair<Node, Node>> paragraphs_with_sections(const Node& body) {
  std::vector<std::pair<Node, Node>> out;
  std::vector<Node> pending;
  for (Node child = body.first_element_child(); child; child = child.next_element_sibling()) {
    if (child.is("w:sectPr")) {
      for (auto& p : pending) out.emplace_back(p, child);
      pending.clear();
      continue;
    }
    std::vector<Node> paragraphs;
    if (child.is("w:p")) paragraphs.push_back(child);
    for (auto& p : child.descendants("w:p")) paragraphs.push_back(p);
    for (auto& p : paragraphs) {
      if (in_text_box(p)) continue;
      pending.push_back(p);
      Node properties = p.child("w:pPr");
      Node section = properties ? properties.child("w:sectPr") : Node();
      if (section && !p.ancestor("w:tbl")) {
        for (auto& q : pending) out.emplace_back(q, section);
        pending.clear();
      }
    }
  }
  // Paragraphs after the last section properties (never so in a well-formed body) have no grid.
  return out;
}

std::vector<Node> section_properties(const xml::Document& main) {
  std::vector<Node> sections;
  if (!main.root()) return sections;
  for (const auto& section : main.root().descendants("w:sectPr"))
    if (!section.parent().is("w:sectPrChange")) sections.push_back(section);
  return sections;
}

}  // namespace

bool states_no_page(const xml::Document& main) {
  for (const auto& section : section_properties(main))
    if (!section.child("w:pgSz") || !section.child("w:pgMar")) return true;
  return false;
}

std::size_t set_unstated_pages(const xml::Document& main) {
  std::size_t changed = 0;
  for (auto& section : section_properties(main)) {
    bool set = false;
    if (!section.child("w:pgSz")) {
      Node size = docx::ensure_child_in_order(section, "w:pgSz", SECTION_PROPERTY_ORDER);
      size.set_attribute("w:w", "11906");
      size.set_attribute("w:h", "16838");
      set = true;
    }
    if (!section.child("w:pgMar")) {
      Node margins = docx::ensure_child_in_order(section, "w:pgMar", SECTION_PROPERTY_ORDER);
      for (const auto& [name, value] : {std::pair{"w:top", "1440"}, {"w:right", "1800"}, {"w:bottom", "1440"},
                                        {"w:left", "1800"}, {"w:header", "851"}, {"w:footer", "992"},
                                        {"w:gutter", "0"}})
        margins.set_attribute(name, value);
      set = true;
    }
    if (set) ++changed;
  }
  return changed;
}

bool has_line_grid(const xml::Document& main) {
  if (!main.root()) return false;
  for (const auto& doc_grid : main.root().descendants("w:docGrid")) {
    const std::string type = doc_grid.attribute_or("w:type");
    if (type == "lines" || type == "linesAndChars") return true;
  }
  return false;
}

bool has_section_without_line_grid(const xml::Document& main) {
  for (const auto& section : section_properties(main))
    if (!grid_of(section).active) return true;
  return false;
}

std::size_t rewrite_free_line_heights(const xml::Document& main, const xml::Document* styles) {
  if (!main.root()) return 0;
  const Node body = main.root().child("w:body");
  if (!body) return 0;
  const ParagraphStyles paragraph_styles(styles);
  std::map<_xmlNode*, bool> gridded;
  std::size_t changed = 0;
  for (auto& [paragraph, section] : paragraphs_with_sections(body)) {
    auto known = gridded.find(section.raw());
    if (known == gridded.end()) known = gridded.emplace(section.raw(), grid_of(section).active).first;
    if (known->second) continue;
    Node own = paragraph.child("w:pPr");
    const LineSpacing stated = line_spacing(paragraph_styles.chain(own));
    if (stated.rule != "auto" || stated.line <= 0 || !shows_han(paragraph)) continue;
    const long long single = free_single_line(paragraph, paragraph_styles);
    if (single <= 0) continue;
    if (!own) own = paragraph.prepend_element("w:pPr");
    Node written = docx::ensure_child_in_order(own, "w:spacing", PARAGRAPH_PROPERTY_ORDER);
    written.set_attribute("w:line", std::to_string(single * stated.line / 240));
    written.set_attribute("w:lineRule", has_pictures(paragraph) ? "atLeast" : "exact");
    ++changed;
  }
  return changed;
}

std::size_t rewrite_grid_line_spacing(const xml::Document& main, const xml::Document* styles) {
  if (!has_line_grid(main)) return 0;
  const Node body = main.root().child("w:body");
  if (!body) return 0;
  const ParagraphStyles paragraph_styles(styles);
  std::map<_xmlNode*, Grid> grids;
  std::size_t changed = 0;
  for (auto& [paragraph, section] : paragraphs_with_sections(body)) {
    auto known = grids.find(section.raw());
    if (known == grids.end()) known = grids.emplace(section.raw(), grid_of(section)).first;
    const Grid grid = known->second;
    if (!grid.active) continue;
    Node own = paragraph.child("w:pPr");
    const std::vector<Node> chain = paragraph_styles.chain(own);
    if (!snaps_to_grid(chain)) continue;
    const LineSpacing stated = line_spacing(chain);
    const LargestText largest =
        stated.rule == "auto" && stated.line == 240 ? largest_text(paragraph, paragraph_styles) : LargestText{};
    const long long rows = largest.size > 0 ? single_line_rows(largest.size, grid.pitch) : 1;
    // A line the word processor's face gives one row that the substitute face would give two.
    const bool one_row = largest.size > 0 && rows == 1 && !largest.tall_face &&
                         13 * largest.size < grid.pitch && SUBSTITUTE_EM_PERMILLE * largest.size > 100 * grid.pitch;
    // Only a line of several rows asks whether a picture stands in it.
    const bool pictures = rows > 1 && has_pictures(paragraph);
    auto spacing = rewritten(stated, grid.pitch, rows, pictures);
    if (one_row) spacing = one_row_spacing(grid.pitch, has_pictures(paragraph));
    if (!spacing) continue;
    if (!own) own = paragraph.prepend_element("w:pPr");
    docx::ensure_child_in_order(own, "w:snapToGrid", PARAGRAPH_PROPERTY_ORDER).set_attribute("w:val", "0");
    Node written = docx::ensure_child_in_order(own, "w:spacing", PARAGRAPH_PROPERTY_ORDER);
    written.set_attribute("w:line", std::to_string(spacing->line));
    written.set_attribute("w:lineRule", spacing->rule);
    ++changed;
  }
  return changed;
}

}  // namespace tessaly::page_locator
