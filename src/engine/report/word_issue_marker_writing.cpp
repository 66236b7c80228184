// Marked copies: finding the targets' nodes in a part, highlighting runs (splitting them where only
// part of a run is wanted), outlining drawings, colouring borders, anchoring comments, and writing
// the package through a temporary file beside the output.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engine/docx/part_names.h"
#include "engine/base/errors.h"
#include "engine/base/output_file.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/docx/document.h"
#include "engine/docx/schema_order.h"
#include "engine/reading/word_utils.h"
#include "engine/report/word_issue_marker.h"

namespace tessaly::word_issue_marker::detail {

namespace fs = std::filesystem;
using xml::Node;

namespace {

const std::string DOCUMENT_PART{docx::parts::DOCUMENT};
const std::string COMMENTS_PART{docx::parts::COMMENTS};
const std::string DOCUMENT_RELS_PART{docx::parts::DOCUMENT_RELATIONSHIPS};
const std::string CONTENT_TYPES_PART{docx::parts::CONTENT_TYPES};
const std::string COMMENTS_REL_TYPE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
const std::string COMMENTS_CONTENT_TYPE =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml";

using NodeList = std::vector<Node>;

// ---- node lookup -------------------------------------------------------------------------------

bool has_descendant(const Node& node, std::string_view name) { return !node.select_one(std::string(".//") + std::string(name)).is_null(); }

bool holds_drawing(const Node& run) {
  return !run.select_one(".//w:drawing|.//w:pict").is_null();
}

bool inside(const Node& node, std::string_view name) { return !node.ancestor(name).is_null(); }

// The node lists of one part, each computed once, when first asked for. Marking adds and
// removes runs and property elements only, so the paragraph and table lists stay valid.
class NodeLists {
 public:
  explicit NodeLists(const xml::Document& doc) : doc_(doc) {}
  const xml::Document& doc() const { return doc_; }

  const NodeList& select(const std::string& xpath) {
    auto found = memo_.find(xpath);
    if (found == memo_.end()) found = memo_.emplace(xpath, doc_.select(xpath)).first;
    return found->second;
  }

  // Every w:p under the body outside text boxes, with or without the paragraphs of tables.
  const NodeList& body_paragraphs(bool in_tables) {
    const std::string key = in_tables ? " body paragraphs" : " body paragraphs outside tables";
    auto found = memo_.find(key);
    if (found != memo_.end()) return found->second;
    NodeList out;
    for (const Node& p : select("/w:document/w:body//w:p")) {
      if (inside(p, "w:txbxContent")) continue;
      if (!in_tables && inside(p, "w:tbl")) continue;
      out.push_back(p);
    }
    return memo_.emplace(key, std::move(out)).first->second;
  }

 private:
  const xml::Document& doc_;
  std::map<std::string, NodeList> memo_;
};

const NodeList& table_list(NodeLists& lists, const std::string& part_name, bool check_numbering) {
  if (part_name != DOCUMENT_PART) return lists.select("//w:tbl");
  if (check_numbering) return lists.select("/w:document/w:body/w:tbl");
  return lists.select("/w:document/w:body//w:tbl");
}

Node nth(const NodeList& list, std::optional<long long> index) {
  if (!index || *index < 1 || *index > static_cast<long long>(list.size())) return Node();
  return list[static_cast<std::size_t>(*index - 1)];
}

Node table_node(NodeLists& lists, const std::string& part_name, const Target& target) {
  return nth(table_list(lists, part_name, target.check_numbering), target.index);
}

Node cell_of(const Node& table, long long row, long long column) {
  const NodeList rows = table.children("w:tr");
  if (row < 1 || row > static_cast<long long>(rows.size())) return Node();
  const NodeList cells = rows[static_cast<std::size_t>(row - 1)].children("w:tc");
  if (column < 1 || column > static_cast<long long>(cells.size())) return Node();
  return cells[static_cast<std::size_t>(column - 1)];
}

// A whole number of at most six digits, as a grid span or a count of cells before a row.
int small_count(const std::string& value, int fallback) {
  if (value.empty() || value.size() > 6 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fallback;
  return std::stoi(value);
}

bool continues_vertical_merge(const Node& cell) {
  const Node merge = cell.child("w:tcPr").child("w:vMerge");
  if (!merge) return false;
  const std::string value = merge.attribute_or("w:val");
  return value.empty() || value == "continue";
}

// The cell or cell paragraph that a table finding's object id names: "table:T:cell:C" (C-th
// distinct cell of the table, rows in order, a cell continuing a vertical merge counted with the
// cell above it) or "table:T:cell:C:paragraph:P" (P-th direct paragraph of that cell). None when
// the id has another form, names another table or nothing in this one.
Node cell_node_of_object_id(const Node& table, long long table_index, const std::string& object_id) {
  const std::vector<std::string> fields = text::split(object_id, ":");
  if ((fields.size() != 4 && fields.size() != 6) || fields[0] != "table" || fields[2] != "cell") return Node();
  if (text::parse_int(fields[1]) != table_index) return Node();
  const auto wanted = text::parse_int(fields[3]);
  if (!wanted || *wanted < 1) return Node();
  std::optional<long long> paragraph;
  if (fields.size() == 6) {
    if (fields[4] != "paragraph") return Node();
    paragraph = text::parse_int(fields[5]);
    if (!paragraph || *paragraph < 1) return Node();
  }
  long long number = 0;
  std::set<int> above;  // grid offsets at which a cell of the row above starts
  for (const Node& row : table.children("w:tr")) {
    std::set<int> starts;
    int offset = small_count(row.child("w:trPr").child("w:gridBefore").attribute_or("w:val"), 0);
    for (const Node& cell : row.children("w:tc")) {
      const bool distinct = !continues_vertical_merge(cell) || !above.count(offset);
      starts.insert(offset);
      offset += std::max(1, small_count(cell.child("w:tcPr").child("w:gridSpan").attribute_or("w:val"), 1));
      if (!distinct || ++number != *wanted) continue;
      if (!paragraph) return cell;
      const NodeList paragraphs = cell.children("w:p");
      return *paragraph <= static_cast<long long>(paragraphs.size()) ? paragraphs[static_cast<std::size_t>(*paragraph - 1)]
                                                                     : Node();
    }
    above = std::move(starts);
  }
  return Node();
}

NodeList object_runs(const xml::Document& doc, const std::string& object_id) {
  NodeList runs;
  std::unordered_set<Node, xml::NodeHash> seen;
  for (const Node& element : doc.root().descendant_elements()) {
    const std::string local = element.local_name();
    if (local != "docPr" && local != "shape") continue;
    bool hit = false;
    for (const auto& attribute : element.attributes()) {
      if ((attribute.local_name == "id" || attribute.local_name == "name") && attribute.value == object_id) hit = true;
    }
    if (!hit) continue;
    const Node run = element.ancestor("w:r");
    if (run && seen.insert(run).second) runs.push_back(run);
  }
  if (!runs.empty()) return runs;
  for (std::string_view marker : {std::string_view(":picture:"), std::string_view(":textbox:")}) {
    const std::size_t at = object_id.rfind(marker);
    if (at == std::string::npos) continue;
    const std::string digits = object_id.substr(at + marker.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    NodeList drawing_runs;
    for (const Node& run : doc.select("//w:r")) {
      if (holds_drawing(run)) drawing_runs.push_back(run);
    }
    const Node run = nth(drawing_runs, text::parse_int(digits));
    if (run) return {run};
  }
  return {};
}

NodeList nodes_for_target(NodeLists& lists, const std::string& part_name, const Target& target) {
  const xml::Document& doc = lists.doc();
  if (!target.object_id.empty()) {
    const NodeList runs = object_runs(doc, target.object_id);
    if (target.kind == "textbox") {
      NodeList paragraphs;
      for (const Node& run : runs) {
        for (const Node& p : run.select(".//w:txbxContent//w:p")) paragraphs.push_back(p);
      }
      if (!paragraphs.empty()) return paragraphs;
    } else if (!runs.empty()) {
      return runs;
    }
  }
  if (!target.xml_path.empty()) {
    NodeList selected;
    try {
      for (const Node& node : doc.select(target.xml_path)) {
        if (node.is_element()) selected.push_back(node);
      }
    } catch (const xml::XmlError&) {
      return {};
    }
    return selected;
  }
  const bool main = part_name == DOCUMENT_PART;
  const NodeList* list = nullptr;
  bool none_selects_all = false;
  const std::string& kind = target.kind;
  if (kind == "table_border") {
    const Node table = table_node(lists, part_name, target);
    if (!table) return {};
    if (target.border_scope == "cell") {
      const Node cell = cell_of(table, target.border_row, target.border_column);
      return cell ? NodeList{cell} : NodeList{};
    }
    return {table};
  } else if (kind == "paragraph") {
    if (!main) {
      list = &lists.select("//w:p");
    } else if (!target.index) {
      return target.comment_only ? lists.body_paragraphs(true) : NodeList{};
    } else if (target.check_numbering) {
      list = &lists.select("/w:document/w:body/w:p");
    } else {
      list = &lists.body_paragraphs(false);
    }
  } else if (kind == "page_paragraph") {
    list = &lists.body_paragraphs(true);
  } else if (kind == "table") {
    list = &table_list(lists, part_name, target.check_numbering);
    // A finding on one cell of a check's table stands in that cell, not anywhere in the table.
    if (target.check_numbering && !target.object_id.empty() && target.index) {
      if (const Node table = nth(*list, target.index)) {
        if (const Node cell = cell_node_of_object_id(table, *target.index, target.object_id)) return {cell};
      }
    }
  } else if (kind == "textbox") {
    list = &lists.select("//w:txbxContent//w:p");
    // A check's text-box index is a drawing id, never an ordinal of text-box paragraphs.
    none_selects_all = true;
    if (target.check_numbering) return *list;
  } else if (kind == "header" || kind == "footer") {
    list = &lists.select("//w:p");
    none_selects_all = true;
  } else if ((kind == "footnote" || kind == "endnote") && !target.object_id.empty()) {
    NodeList notes;
    for (const Node& note : doc.select("//w:" + kind)) {
      if (note.attribute("w:id") == target.object_id) notes.push_back(note);
    }
    return notes;
  } else {
    return {};
  }
  if (!target.index) return none_selects_all ? *list : NodeList{};
  const Node node = nth(*list, target.index);
  return node ? NodeList{node} : NodeList{};
}

// The runs of drawings, pictures and embedded objects (w:object, whose preview is a picture).
NodeList drawing_runs(const Node& node) {
  auto shows_object = [](const Node& run) { return holds_drawing(run) || has_descendant(run, "w:object"); };
  NodeList out;
  if (node.is("w:r") && shows_object(node)) out.push_back(node);
  for (const Node& run : node.descendants("w:r")) {
    if (shows_object(run)) out.push_back(run);
  }
  return out;
}

NodeList node_runs(const Node& node) {
  if (node.is("w:r")) return {node};
  NodeList out;
  for (const Node& run : node.descendants("w:r")) {
    if (!has_descendant(run, "w:r")) out.push_back(run);
  }
  return out;
}

bool has_text_child(const Node& run) { return run.child("w:t") || run.child("w:delText"); }

NodeList text_runs(const Node& node) {
  if (node.is("w:r")) {
    if (has_descendant(node, "w:r") || !has_text_child(node)) return {};
    return {node};
  }
  const bool deleted_scope = node.is("w:del") || inside(node, "w:del");
  NodeList out;
  for (const Node& run : node.descendants("w:r")) {
    if (has_descendant(run, "w:r") || !has_text_child(run)) continue;
    if (!deleted_scope && inside(run, "w:del")) continue;
    out.push_back(run);
  }
  return out;
}

std::u32string run_text(const Node& run) {
  std::u32string out;
  for (const Node& child : run.element_children()) {
    if (child.is("w:t") || child.is("w:delText")) {
      out += text::to_u32(child.text_content());
    } else if (child.is("w:tab")) {
      out += U'\t';
    }
  }
  return out;
}

std::u32string source_marker_text(const std::string& value) {
  if (value == "[空格]") return U" ";
  if (value == "[全角空格]") return U"\u3000";
  if (value == "[制表符]") return U"\t";
  return text::to_u32(text::strip(value));
}

// ---- text plans --------------------------------------------------------------------------------

using Interval = std::pair<long long, long long>;

struct RunSpan {
  Node run;
  long long start = 0;  // offset of the run's text in the node's joined text
  long long length = 0;
  bool as_run_text = true;  // the span's text is run_text(run), so its offsets cut the run
};

struct NodeText {
  std::vector<RunSpan> runs;
  std::u32string joined;
};

NodeText node_text(const Node& node) {
  NodeText out;
  for (const Node& run : text_runs(node)) {
    const std::u32string t = run_text(run);
    out.runs.push_back({run, static_cast<long long>(out.joined.size()), static_cast<long long>(t.size())});
    out.joined += t;
  }
  return out;
}

// A paragraph's text as the check reads it: the paragraph's direct runs and the runs of its direct
// hyperlinks, each as docx::Run::text gives it (text boxes, fields kept in other containers and
// tracked insertions are not part of it). The check's offsets count in this text.
NodeText check_paragraph_text(const Node& paragraph) {
  NodeText out;
  auto add = [&](const Node& run) {
    // Run::text reads the element alone, so a view without its document serves.
    const std::u32string t = text::to_u32(docx::Run(nullptr, run).text());
    out.runs.push_back({run, static_cast<long long>(out.joined.size()), static_cast<long long>(t.size()),
                        t == run_text(run)});
    out.joined += t;
  };
  for (Node child = paragraph.first_element_child(); child; child = child.next_element_sibling()) {
    if (child.is("w:r")) {
      add(child);
    } else if (child.is("w:hyperlink")) {
      for (Node run = child.first_element_child(); run; run = run.next_element_sibling()) {
        if (run.is("w:r")) add(run);
      }
    }
  }
  return out;
}

std::vector<Interval> wanted_intervals(const NodeText& text, const std::u32string& wanted,
                                       std::optional<long long> start, std::optional<long long> end) {
  const long long length = static_cast<long long>(text.joined.size());
  if (start && end && 0 <= *start && *start < *end && *end <= length &&
      text.joined.compare(static_cast<std::size_t>(*start), static_cast<std::size_t>(*end - *start), wanted) == 0) {
    return {{*start, *end}};
  }
  std::vector<Interval> out;
  if (wanted.empty()) return out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.joined.find(wanted, from);
    if (at == std::u32string::npos) break;
    out.push_back({static_cast<long long>(at), static_cast<long long>(at + wanted.size())});
    from = at + wanted.size();
  }
  return out;
}

class Plans {
 public:
  void add(const Node& run, Interval interval) {
    auto [it, fresh] = index_.try_emplace(run, order_.size());
    if (fresh) order_.push_back({run, {}});
    order_[it->second].second.push_back(interval);
  }
  const std::vector<std::pair<Node, std::vector<Interval>>>& items() const { return order_; }

 private:
  std::unordered_map<Node, std::size_t, xml::NodeHash> index_;
  std::vector<std::pair<Node, std::vector<Interval>>> order_;
};

// Where a wanted text stands in a node: the text it was found in and its intervals there.
struct Located {
  NodeText text;
  std::vector<Interval> intervals;
};

// Whether a character counts in a text compared without its blanks and symbol-font characters.
bool compact_counts(char32_t c) { return !text::is_space(c) && !(c >= 0xE000 && c <= 0xF8FF); }

std::u32string compact_form(const std::u32string& value) {
  std::u32string out;
  for (char32_t c : value) {
    if (compact_counts(c)) out.push_back(c);
  }
  return out;
}

// A node's text as other readers of the document give it, compared without blanks and without the
// private-use characters of symbol fonts: every run's text with its field instructions (a contents
// entry read with its "PAGEREF _Toc… \h" code) and its symbols (w:sym). Its offsets cut no run: a
// run is marked only whole.
NodeText compact_text(const Node& node) {
  NodeText out;
  const bool deleted_scope = node.is("w:del") || inside(node, "w:del");
  NodeList runs;
  if (node.is("w:r")) {
    runs.push_back(node);
  } else {
    for (const Node& run : node.descendants("w:r")) {
      if (run.select_one(".//w:r") || (!deleted_scope && inside(run, "w:del"))) continue;
      runs.push_back(run);
    }
  }
  for (const Node& run : runs) {
    std::u32string t;
    for (const Node& child : run.element_children()) {
      if (child.is("w:t") || child.is("w:delText") || child.is("w:instrText")) {
        t += text::to_u32(child.text_content());
      } else if (child.is("w:sym")) {
        const std::string code = child.attribute_or("w:char");
        char* end = nullptr;
        const unsigned long value = code.empty() || code.size() > 6 ? 0 : std::strtoul(code.c_str(), &end, 16);
        if (value > 0 && end && *end == '\0') t.push_back(static_cast<char32_t>(value));
      }
    }
    t = compact_form(t);
    if (t.empty()) continue;
    out.runs.push_back({run, static_cast<long long>(out.joined.size()), static_cast<long long>(t.size()), false});
    out.joined += t;
  }
  return out;
}

// A check finding on a body paragraph is sought in the paragraph's text as the check read it
// first (its offsets count there), then in the text of every text run of the paragraph (text
// boxes and other containers included), where other readers may have found it.
Located locate_text(const Node& node, const Target& target, const std::u32string& wanted,
                    std::optional<long long> start, std::optional<long long> end) {
  if (target.check_numbering && node.is("w:p") && !inside(node, "w:txbxContent")) {
    Located own{check_paragraph_text(node), {}};
    own.intervals = wanted_intervals(own.text, wanted, start, end);
    if (!own.intervals.empty()) return own;
  }
  Located all{node_text(node), {}};
  all.intervals = wanted_intervals(all.text, wanted, start, end);
  if (all.intervals.empty() && !wanted.empty()) {
    Located compact{compact_text(node), {}};
    compact.intervals = wanted_intervals(compact.text, compact_form(wanted), std::nullopt, std::nullopt);
    if (!compact.intervals.empty()) return compact;
  }
  return all;
}

// The part of one interval that falls in a span, relative to the span's run text; none when the
// run cannot be cut there (its text as read differs from its run text and the part is not all of it).
std::optional<Interval> run_part(const RunSpan& span, const Interval& interval) {
  const long long lo = std::max(interval.first, span.start);
  const long long hi = std::min(interval.second, span.start + span.length);
  if (lo >= hi) return std::nullopt;
  if (span.as_run_text) return Interval{lo - span.start, hi - span.start};
  if (lo == span.start && hi == span.start + span.length) {
    return Interval{0, static_cast<long long>(run_text(span.run).size())};
  }
  return std::nullopt;
}

// Whether a check's table finding stands on one cell or a paragraph or run of one (found by its
// element path or its cell id), so that its own node is marked when the excerpt is not found
// there: the excerpt of a cell finding is the cell's text, which can differ from the text of the
// paragraph the path names (a cell of several paragraphs), and the path is what places it.
bool marks_its_cell_node(const Target& target, const Node& node) {
  return target.check_numbering && target.kind == "table" && !node.is("w:tbl") &&
         (node.is("w:tc") || inside(node, "w:tc"));
}

void plan_whole_text_runs(const Node& node, Plans& plans) {
  for (const Node& run : text_runs(node)) {
    const long long length = static_cast<long long>(run_text(run).size());
    if (length > 0) plans.add(run, {0, length});
  }
}

void plan_text_in_node(const Node& node, const Target& target, const std::string& wanted_text, Plans& plans,
                       std::optional<long long> start, std::optional<long long> end, bool fallback) {
  const Located located = locate_text(node, target, source_marker_text(wanted_text), start, end);
  if (located.intervals.empty()) {
    if (marks_its_cell_node(target, node)) {
      plan_whole_text_runs(node, plans);
      return;
    }
    const NodeText text = node_text(node);
    if (fallback && !text.runs.empty() && text.runs.front().length > 0) {
      plans.add(text.runs.front().run, {0, text.runs.front().length});
    }
    return;
  }
  for (const Interval& interval : located.intervals) {
    for (const RunSpan& span : located.text.runs) {
      if (const auto part = run_part(span, interval)) plans.add(span.run, *part);
    }
  }
}

std::vector<Interval> merge_intervals(std::vector<Interval> intervals) {
  std::sort(intervals.begin(), intervals.end());
  std::vector<Interval> out;
  for (const auto& interval : intervals) {
    if (interval.second <= interval.first) continue;
    if (!out.empty() && interval.first <= out.back().second) {
      out.back().second = std::max(out.back().second, interval.second);
    } else {
      out.push_back(interval);
    }
  }
  return out;
}

// ---- markings ----------------------------------------------------------------------------------

// Whether the run is highlighted already: marked, or by the document itself (any colour but
// none). The document's own highlight stays as it is, so that the bidder can still tell it from
// the findings' yellow; such a run takes its finding's comment only.
bool is_highlighted(const Node& run) {
  const Node highlight = run.child("w:rPr").child("w:highlight");
  return highlight && highlight.attribute("w:val").value_or("") != "none";
}

void set_yellow_highlight(Node run) {
  if (is_highlighted(run)) return;
  Node properties = run.child("w:rPr");
  if (!properties) properties = run.prepend_element("w:rPr");
  docx::ensure_child_in_order(properties, "w:highlight", docx::RUN_PROPERTY_ORDER).set_attribute("w:val", "yellow");
}

void set_drawing_marker(Node run) {
  set_yellow_highlight(run);
  NodeList marked;
  for (const Node& element : run.descendant_elements()) {
    const std::string local = element.local_name();
    if (local == "spPr" || local == "shape") marked.push_back(element);
  }
  for (const Node& element : marked) {
    if (element.local_name() == "spPr") {
      Node line;
      for (const Node& child : element.element_children()) {
        if (child.local_name() == "ln") {
          line = child;
          break;
        }
      }
      if (!line) line = docx::ensure_child_in_order(element, "a:ln", docx::SHAPE_PROPERTY_ORDER);
      line.set_attribute("w", "25400");
      for (Node child : line.element_children()) {
        const std::string local = child.local_name();
        if (local == "noFill" || local == "gradFill" || local == "pattFill" || local == "solidFill") child.remove();
      }
      line.prepend_element("a:solidFill").append_element("a:srgbClr").set_attribute("val", "FFFF00");
    } else if (element.local_name() == "shape") {
      Node shape = element;
      shape.set_attribute("strokecolor", "#FFFF00");
      shape.set_attribute("strokeweight", "2pt");
    }
  }
}

bool mark_table_border(NodeLists& lists, const std::string& part_name, const Target& target) {
  const Node table = table_node(lists, part_name, target);
  if (!table || target.border_edge.empty()) return false;
  Node container;
  if (target.border_scope == "cell") {
    Node cell = cell_of(table, target.border_row, target.border_column);
    if (!cell) return false;
    Node properties = cell.child("w:tcPr");
    if (!properties) properties = cell.prepend_element("w:tcPr");
    container = docx::ensure_child_in_order(properties, "w:tcBorders", docx::TABLE_CELL_PROPERTY_ORDER);
  } else {
    Node properties = table.child("w:tblPr");
    if (!properties) properties = Node(table).prepend_element("w:tblPr");
    container = docx::ensure_child_in_order(properties, "w:tblBorders", docx::TABLE_PROPERTY_ORDER);
  }
  const std::string edge_name = "w:" + target.border_edge;
  Node edge;
  try {
    edge = container.child(edge_name);
    if (!edge) {
      edge = docx::ensure_child_in_order(container, edge_name, docx::BORDER_EDGE_ORDER);
      edge.set_attribute("w:val", "single");
      edge.set_attribute("w:sz", "12");
    }
  } catch (const xml::XmlError&) {
    return false;  // an edge name that is no element name
  }
  edge.set_attribute("w:color", "FFFF00");
  return true;
}

// A piece of a split run: its offsets in the source run's text.
struct Piece {
  Node run;
  long long start = 0;
  long long end = 0;
  bool highlighted = false;
};

bool splittable(const Node& run) {
  if (run.parent().is_null()) return false;
  for (const Node& child : run.element_children()) {
    if (!child.is("w:rPr") && !child.is("w:t") && !child.is("w:delText") && !child.is("w:tab")) return false;
  }
  return true;
}

Node clone_text_run(Node source, const std::u32string& piece, bool highlight) {
  Node clone = source.insert_element_before("w:r");
  for (const auto& attribute : source.attributes()) {
    const std::string name = attribute.namespace_uri.empty() ? attribute.local_name
                                                             : "{" + attribute.namespace_uri + "}" + attribute.local_name;
    clone.set_attribute(name, attribute.value);
  }
  if (const Node properties = source.child("w:rPr")) clone.append_copy(properties);
  const bool deleted = source.child("w:delText") && !source.child("w:t");
  std::u32string chunk;
  auto flush = [&] {
    if (chunk.empty()) return;
    Node t = clone.append_element(deleted ? "w:delText" : "w:t");
    t.set_text(text::from_u32(chunk));
    if (text::is_space(chunk.front()) || text::is_space(chunk.back())) t.set_attribute("xml:space", "preserve");
    chunk.clear();
  };
  for (char32_t c : piece) {
    if (c == U'\t') {
      flush();
      clone.append_element("w:tab");
    } else {
      chunk += c;
    }
  }
  flush();
  if (highlight) set_yellow_highlight(clone);
  return clone;
}

std::optional<std::vector<Piece>> split_simple_text_run(Node run, const std::vector<Interval>& intervals) {
  const std::u32string t = run_text(run);
  if (t.empty() || !splittable(run)) return std::nullopt;
  std::vector<Piece> cuts;
  long long at = 0;
  const long long length = static_cast<long long>(t.size());
  for (const auto& [from, to] : intervals) {
    if (from > at) cuts.push_back({Node(), at, from, false});
    cuts.push_back({Node(), from, std::min(to, length), true});
    at = std::min(to, length);
  }
  if (at < length) cuts.push_back({Node(), at, length, false});
  std::vector<Piece> pieces;
  for (Piece& cut : cuts) {
    if (cut.end <= cut.start) continue;
    cut.run = clone_text_run(run, t.substr(static_cast<std::size_t>(cut.start), static_cast<std::size_t>(cut.end - cut.start)),
                             cut.highlighted);
    pieces.push_back(cut);
  }
  run.remove();
  return pieces;
}

// ---- comments ----------------------------------------------------------------------------------

// A comment place before any run was split: first and last run, with the offsets within them
// where known (the start in the first run, the end in the last). A point place stands for the
// empty paragraph `first`, whose comment goes on a neighbour (insert_comment_range).
struct Place {
  Node first;
  Node last;
  std::optional<long long> first_offset;
  std::optional<long long> last_end;
  bool point = false;
};

std::vector<Place> matching_run_ranges(const Node& node, const Target& target) {
  const Located located =
      locate_text(node, target, source_marker_text(target.text), target.text_start, target.text_end);
  std::vector<Place> out;
  for (const auto& [from, to] : located.intervals) {
    Place place;
    for (const RunSpan& span : located.text.runs) {
      if (std::max(from, span.start) < std::min(to, span.start + span.length)) {
        if (!place.first) {
          place.first = span.run;
          if (span.as_run_text) place.first_offset = from - span.start;
        }
        place.last = span.run;
        place.last_end = span.as_run_text ? std::optional<long long>(to - span.start) : std::nullopt;
      }
    }
    if (place.first) out.push_back(place);
  }
  return out;
}

// The first paragraph of a table's first cell.
Node first_cell_paragraph(const Node& table) {
  const Node cell = table.select_one(".//w:tc");
  return cell ? cell.select_one(".//w:p") : Node();
}

// The place of a comment that marks nothing: the first run with text of the paragraph, read as
// the check reads it first; a table's comment goes on its first cell's first paragraph (on the
// table's first text when that paragraph has none). A paragraph without text takes the comment
// as an empty place.
std::optional<Place> comment_only_place(const Node& node) {
  const Node paragraph = node.is("w:tbl") ? first_cell_paragraph(node) : node;
  if (paragraph.is("w:p")) {
    for (const RunSpan& span : check_paragraph_text(paragraph).runs) {
      if (span.length > 0 && has_text_child(span.run)) return Place{span.run, span.run, std::nullopt, std::nullopt};
    }
  }
  NodeList runs = paragraph ? text_runs(paragraph) : NodeList{};
  if (runs.empty() && node.is("w:tbl")) runs = text_runs(node);
  if (!runs.empty()) return Place{runs.front(), runs.front(), std::nullopt, std::nullopt};
  if (paragraph.is("w:p")) return Place{paragraph, paragraph, std::nullopt, std::nullopt, true};
  return std::nullopt;
}

// The place of a comment on a whole node: its runs from the first to the last (the first alone
// when they have different parents; in a cell, the runs of its first paragraph that has any). An
// empty paragraph is a point place.
std::optional<Place> whole_node_place(const Node& node, bool text_only) {
  if (node.is("w:r")) return Place{node, node, std::nullopt, std::nullopt};
  NodeList runs;
  if (node.is("w:tc")) {
    for (const Node& paragraph : node.select(".//w:p")) {
      runs = text_only ? text_runs(paragraph) : node_runs(paragraph);
      if (!runs.empty()) break;
    }
  } else {
    runs = text_only ? text_runs(node) : node_runs(node);
  }
  if (runs.empty()) {
    const Node paragraph = node.is("w:tc") ? node.child("w:p") : node;
    if (paragraph.is("w:p")) return Place{paragraph, paragraph, std::nullopt, std::nullopt, true};
    return std::nullopt;
  }
  const Node last = runs.back().parent() == runs.front().parent() ? runs.back() : runs.front();
  return Place{runs.front(), last, std::nullopt, std::nullopt};
}

std::optional<Place> comment_anchor(NodeLists& lists, const std::string& part_name, const Target& target,
                                    const NodeList& nodes) {
  std::vector<Place> candidates;
  auto whole = [&](const Node& run) { candidates.push_back({run, run, std::nullopt, std::nullopt}); };
  if (target.highlight_border) {
    const Node table = table_node(lists, part_name, target);
    Node holder = table;
    if (table && target.border_scope == "cell") holder = cell_of(table, target.border_row, target.border_column);
    if (holder) {
      const NodeList runs = text_runs(holder);
      if (!runs.empty()) whole(runs.front());
    }
  } else {
    for (const Node& node : nodes) {
      if (target.comment_only) {
        if (auto place = comment_only_place(node)) candidates.push_back(*place);
      } else if (target.highlight_drawing) {
        for (const Node& run : drawing_runs(node)) whole(run);
      } else if (target.highlight_node) {
        // Every run of the node is highlighted: one comment spans them (an empty paragraph takes
        // it as a point).
        if (auto place = whole_node_place(node, false)) candidates.push_back(*place);
      } else if (!target.text.empty()) {
        std::vector<Place> ranges = matching_run_ranges(node, target);
        if (ranges.empty() && marks_its_cell_node(target, node)) {
          if (auto place = whole_node_place(node, true)) ranges.push_back(*place);
        } else if (ranges.empty() && target.fallback_first_text_run) {
          const NodeList runs = text_runs(node);
          if (!runs.empty()) whole(runs.front());
        }
        candidates.insert(candidates.end(), ranges.begin(), ranges.end());
      } else if (!target.xml_path.empty()) {
        const NodeList runs = text_runs(node);
        if (!runs.empty()) candidates.push_back({runs.front(), runs.back(), std::nullopt, std::nullopt});
      }
    }
  }
  if (candidates.size() != 1) return std::nullopt;
  Place place = candidates.front();
  if (place.first.parent() != place.last.parent() && place.first.ancestor("w:p") != place.last.ancestor("w:p")) {
    // A text found across paragraphs (a cell's text, joined from its paragraphs): the comment
    // spans its first paragraph's part of it, from its first run to the last run beside it.
    for (Node next = place.first.next_element_sibling(); next; next = next.next_element_sibling()) {
      if (next.is("w:r") && has_text_child(next)) place.last = next;
    }
    if (place.last.parent() != place.first.parent()) place.last = place.first;
    place.last_end.reset();
  }
  if (place.first.parent() != place.last.parent()) return std::nullopt;
  return place;
}

std::string unique_join(const std::vector<std::string>& values) {
  std::vector<std::string> kept;
  for (const auto& value : values) {
    std::string trimmed = text::strip(value);
    if (trimmed.empty() || std::find(kept.begin(), kept.end(), trimmed) != kept.end()) continue;
    kept.push_back(std::move(trimmed));
  }
  return text::join(kept, "；");
}

CommentPayload merge_comment_payloads(const std::vector<CommentPayload>& payloads) {
  std::vector<std::string> items, requirements, actuals;
  for (const auto& payload : payloads) {
    items.push_back(payload.item);
    requirements.push_back(payload.requirement);
    actuals.push_back(payload.actual);
  }
  return {unique_join(items), unique_join(requirements), unique_join(actuals)};
}

// The complex fields of a part (w:fldChar "begin" to "end", nested ones inside the outermost):
// for every run and paragraph from an outermost field's begin run to its end run, those two runs.
// Each text box is a story of its own, whose fields are counted apart from the text around it.
class FieldExtents {
 public:
  explicit FieldExtents(const xml::Document& doc) {
    struct Story {
      int depth = 0;
      Node begin;
      NodeList inside;
    };
    std::unordered_map<Node, Story, xml::NodeHash> stories;
    for (const Node& element : doc.root().descendant_elements()) {
      if (element.is("w:r") || element.is("w:p")) {
        Story& story = stories[element.ancestor("w:txbxContent")];
        if (story.depth > 0) story.inside.push_back(element);
        continue;
      }
      if (!element.is("w:fldChar")) continue;
      const Node run = element.parent();
      if (!run.is("w:r")) continue;
      Story& story = stories[run.ancestor("w:txbxContent")];
      const std::string type = element.attribute_or("w:fldCharType");
      if (type == "begin") {
        if (story.depth == 0) story = Story{0, run, {run}};
        ++story.depth;
      } else if (type == "end" && story.depth > 0 && --story.depth == 0) {
        for (const Node& node : story.inside) enclosing_[node] = {story.begin, run};
        story.inside.clear();
      }
    }
  }

  // Where a range that would start before `node` starts outside every field.
  Node outside_start(const Node& node) const { return outside(node, true); }
  // Where a range that would end after `node` ends outside every field.
  Node outside_end(const Node& node) const { return outside(node, false); }
  // The outermost field around a paragraph: its begin and end runs, or none.
  std::optional<std::pair<Node, Node>> around(const Node& paragraph) const {
    const auto found = enclosing_.find(paragraph);
    if (found == enclosing_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::unordered_map<Node, std::pair<Node, Node>, xml::NodeHash> enclosing_;

  Node outside(const Node& node, bool start) const {
    Node out = node;
    if (const auto found = enclosing_.find(out); found != enclosing_.end()) {
      out = start ? found->second.first : found->second.second;
    }
    // A simple field holds its result runs: the range goes around the whole w:fldSimple.
    for (Node up = out.parent(); up && !up.is("w:p"); up = up.parent()) {
      if (up.is("w:fldSimple")) out = up;
    }
    return out;
  }
};

// A new comment reference run: the character style of comment references and the reference.
Node reference_run(Node new_run, const std::string& id) {
  new_run.append_element("w:rPr").append_element("w:rStyle").set_attribute("w:val", "CommentReference");
  new_run.append_element("w:commentReference").set_attribute("w:id", id);
  return new_run;
}

// Whether `node` lies in content that a tracked change takes out of the document: deleted
// (w:del) or moved away (w:moveFrom).
bool in_removed_content(const Node& node) { return inside(node, "w:del") || inside(node, "w:moveFrom"); }

// The outermost deleted or moved-away container around `node` inside its paragraph, or `node`.
Node outside_removed(const Node& node) {
  Node out = node;
  for (Node up = node.parent(); up && !up.is("w:p"); up = up.parent()) {
    if (up.is("w:del") || up.is("w:moveFrom")) out = up;
  }
  return out;
}

// Whether a character other than white space that the document keeps (outside deleted and
// moved-away content) follows `node` in its paragraph (text boxes apart).
bool text_follows(const Node& node) {
  const Node paragraph = node.ancestor("w:p");
  if (!paragraph) return false;
  bool after = false;
  for (Node element = paragraph.next_element_within(paragraph); element; element = element.next_element_within(paragraph)) {
    if (element == node) {
      after = true;
    } else if (after && element.is("w:t") && !text::is_blank(element.text_content()) &&
               element.ancestor("w:txbxContent") == node.ancestor("w:txbxContent") && !in_removed_content(element)) {
      return true;
    }
  }
  return false;
}

// Whether a run holds a character other than white space that the document keeps.
bool has_kept_text_run(const Node& run) {
  if (in_removed_content(run)) return false;
  for (const Node& t : run.children("w:t")) {
    if (!text::is_blank(t.text_content())) return true;
  }
  return false;
}

// Whether a paragraph holds a character other than white space that the document keeps: text
// outside deleted and moved-away content, in the paragraph's own story (not in a text box it
// anchors). A paragraph of nothing but a picture or formula object, or of deleted text, has none.
bool has_kept_text(const Node& paragraph) {
  const Node story = paragraph.ancestor("w:txbxContent");
  for (Node t = paragraph.next_element_within(paragraph); t; t = t.next_element_within(paragraph)) {
    if (t.is("w:t") && !text::is_blank(t.text_content()) && t.ancestor("w:txbxContent") == story &&
        !in_removed_content(t)) {
      return true;
    }
  }
  return false;
}

// The paragraph nearest to `paragraph` among its sibling paragraphs (the following ones first,
// then the preceding ones) that has kept text and lies in no field, and whether it follows.
struct Neighbour {
  Node paragraph;
  bool follows = true;
};

Neighbour neighbour_with_text(const Node& paragraph, const FieldExtents& fields,
                              const std::function<bool(const Node&)>& also = {}) {
  auto usable = [&](const Node& p) {
    return p.is("w:p") && !fields.around(p) && has_kept_text(p) && (!also || also(p));
  };
  // Tables between are passed over: an empty paragraph between two tables has no other sibling.
  for (Node next = paragraph.next_element_sibling(); next; next = next.next_element_sibling()) {
    if (usable(next)) return {next, true};
  }
  for (Node previous = paragraph.previous_element_sibling(); previous; previous = previous.previous_element_sibling()) {
    if (usable(previous)) return {previous, false};
  }
  // A paragraph whose only siblings are tables: the nearest paragraph inside them, the first one
  // of a following table, else the last one of a preceding table.
  for (Node next = paragraph.next_element_sibling(); next; next = next.next_element_sibling()) {
    if (!next.is("w:tbl")) continue;
    for (const Node& inner : next.select(".//w:p")) {
      if (usable(inner)) return {inner, true};
    }
  }
  for (Node previous = paragraph.previous_element_sibling(); previous; previous = previous.previous_element_sibling()) {
    if (!previous.is("w:tbl")) continue;
    const NodeList inner = previous.select(".//w:p");
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
      if (usable(*it)) return {*it, false};
    }
  }
  return {};
}

// Whether a page or column break is the last thing written before a node placed right after
// `node`: marks that take no room (comment ranges, bookmarks, proofing and permission marks, a
// rendered-page-break hint, runs that hold nothing but properties) are looked through, and so
// are the ends of containers inside the paragraph (hyperlinks, insertions, smart tags).
// LibreOffice drops a break that a comment reference directly follows: the page the break starts
// is lost and the paragraphs after it move up.
bool follows_break(const Node& node) {
  auto zero_width = [](const Node& n) {
    const std::string local = n.local_name();
    return local == "commentRangeStart" || local == "commentRangeEnd" || local == "bookmarkStart" ||
           local == "bookmarkEnd" || local == "proofErr" || local == "permStart" || local == "permEnd" ||
           local == "lastRenderedPageBreak";
  };
  // The answer for an element's own content read from its end: true or false, or none when it
  // holds nothing that takes room.
  std::function<std::optional<bool>(const Node&)> ends_in_break = [&](const Node& element) -> std::optional<bool> {
    if (element.is("w:rPr") || element.is("w:pPr") || zero_width(element)) return std::nullopt;
    if (element.is("w:br")) {
      const std::string type = element.attribute_or("w:type");
      return type == "page" || type == "column";
    }
    if (!element.is("w:r") && !element.is("w:hyperlink") && !element.is("w:ins") && !element.is("w:smartTag") &&
        !element.is("w:fldSimple") && !element.is("w:sdt") && !element.is("w:sdtContent")) {
      return false;
    }
    for (Node child = element.last_child(); child; child = child.previous_sibling()) {
      if (!child.is_element()) continue;
      if (const auto answer = ends_in_break(child)) return answer;
    }
    return std::nullopt;
  };
  for (Node at = node; at && !at.is("w:p"); at = at.parent()) {
    for (Node before = at; before; before = before.previous_sibling()) {
      if (!before.is_element()) continue;
      if (before.is("w:pPr")) return false;
      if (const auto answer = ends_in_break(before)) return *answer;
    }
  }
  return false;
}

// Whether `element` is `node` or lies inside it, looking no higher than `paragraph`.
bool within(const Node& element, const Node& node, const Node& paragraph) {
  for (Node up = element; up; up = up.parent()) {
    if (up == node) return true;
    if (up == paragraph) return false;
  }
  return false;
}

// Whether a character is written in an East Asian script (ideographs, kana, Hangul) or is a
// Western letter or digit: LibreOffice widens the gap between the two kinds where they meet.
bool east_asian(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}
bool western_letter_or_digit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x4FF);
}

// The kept characters around a mark placed right after `node` in its paragraph (zero-width marks
// looked through, text boxes apart): the one before it and the one after it (0 for none; a tab,
// break or object reads as a blank), whether anything but blanks comes before it, and whether a
// character other than a blank follows it.
struct Surroundings {
  char32_t before = 0;
  char32_t after = 0;
  bool text_before = false;
  bool text_after = false;
};

Surroundings surroundings(const Node& node) {
  Surroundings out;
  const Node paragraph = node.ancestor("w:p");
  if (!paragraph) return out;
  const Node story = node.ancestor("w:txbxContent");
  int state = 0;  // 0 before `node`, 1 inside it, 2 after it
  for (Node element = paragraph.next_element_within(paragraph); element; element = element.next_element_within(paragraph)) {
    if (state == 0 && element == node) state = 1;
    else if (state == 1 && !within(element, node, paragraph)) state = 2;
    const bool text = element.is("w:t") && element.ancestor("w:txbxContent") == story && !in_removed_content(element);
    const bool other = element.is("w:tab") || element.is("w:br") || element.is("w:cr") || element.is("w:drawing") ||
                       element.is("w:pict") || element.is("w:object") || element.is("w:sym");
    if (!text && !other) continue;
    const std::u32string chars = text ? text::to_u32(element.text_content()) : std::u32string(1, U' ');
    if (chars.empty()) continue;
    const bool blank = text && text::is_blank(element.text_content());
    if (state < 2) {
      out.before = chars.back();
      out.text_before = out.text_before || !blank || (other && !element.is("w:tab"));
    } else {
      if (!out.after) out.after = chars.front();
      if (!blank && text) {
        out.text_after = true;
        break;
      }
    }
  }
  return out;
}

// Whether a mark placed right after `node` stands between an East Asian character and a Western
// letter or digit of its paragraph's kept text (zero-width marks looked through). LibreOffice
// leaves out the wider gap it draws there when a comment reference stands between them, which
// shortens the line and can move its break: "在PC" instead of "在 PC".
bool between_scripts(const Node& node) {
  const Surroundings around = surroundings(node);
  return (east_asian(around.before) && western_letter_or_digit(around.after)) ||
         (western_letter_or_digit(around.before) && east_asian(around.after));
}

// Whether a mark placed right after `node` would stand right before a Western character (a
// letter, a digit, ASCII punctuation) that follows a blank or ASCII punctuation ("地址 " | "http…").
bool splits_western_word(const Node& node) {
  const Surroundings around = surroundings(node);
  const char32_t c = around.after;
  const char32_t b = around.before;
  return ((c > U' ' && c < 0x7F) || western_letter_or_digit(c)) && b != 0 &&
         (text::is_space(b) || (b > U' ' && b < 0x7F && !western_letter_or_digit(b)));
}

// Whether a character is a letter, a digit or an ideograph (not a blank, not punctuation).
bool letter_or_ideograph(char32_t c) {
  if (western_letter_or_digit(c)) return true;
  if (c >= 0x3000 && c <= 0x303F) return false;                     // CJK punctuation
  if (c >= 0xFF01 && c <= 0xFF65) return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
                                         (c >= 0xFF41 && c <= 0xFF5A);  // full-width forms
  return east_asian(c);
}

// Whether nothing but blanks and tabs stand before `run` on its line: between it and its
// paragraph's start or the last line break before it (deleted content, field codes and text boxes
// apart; a drawing, object or symbol is a character).
bool opens_line(const Node& run) {
  // The answer for an element's content read from its end: true at a line break, false at a kept
  // character, none when it holds neither.
  std::function<std::optional<bool>(const Node&)> from_end = [&](const Node& element) -> std::optional<bool> {
    if (element.is("w:br") || element.is("w:cr")) return true;
    if (element.is("w:t")) return text::is_blank(element.text_content()) ? std::nullopt : std::optional<bool>(false);
    if (element.is("w:drawing") || element.is("w:pict") || element.is("w:object") || element.is("w:sym")) return false;
    if (element.is("w:pPr") || element.is("w:rPr") || element.is("w:del") || element.is("w:moveFrom")) return std::nullopt;
    for (Node child = element.last_child(); child; child = child.previous_sibling()) {
      if (!child.is_element()) continue;
      if (const auto answer = from_end(child)) return answer;
    }
    return std::nullopt;
  };
  for (Node at = run; at && !at.is("w:p"); at = at.parent()) {
    for (Node before = at.previous_sibling(); before; before = before.previous_sibling()) {
      if (!before.is_element()) continue;
      if (const auto answer = from_end(before)) return *answer;
    }
  }
  return true;
}

// A run's highlight intervals kept clear of the blanks that open its line. LibreOffice lays a
// line out in portions, one for each stretch of text whose properties stay the same, and ends a
// line after a portion of blanks that opens it when the word after them does not fit the rest of
// the line: an indented code line whose first word runs past the margin keeps its blanks on a
// line of their own and breaks the word elsewhere, where the source breaks inside the word. So
// where blanks open the line and a Western character follows them, no highlight starts or ends
// between them: one inside the blanks is dropped (its comment still stands there), one that
// starts in them or right after them takes them in.
std::vector<Interval> clear_of_opening_blanks(const Node& run, const std::u32string& text,
                                              const std::vector<Interval>& intervals) {
  const long long length = static_cast<long long>(text.size());
  long long blanks = 0;
  while (blanks < length && text::is_space(text[static_cast<std::size_t>(blanks)])) ++blanks;
  if (blanks == 0) return intervals;
  const char32_t next = blanks < length ? text[static_cast<std::size_t>(blanks)] : surroundings(run).after;
  if (!((next > U' ' && next < 0x7F) || western_letter_or_digit(next)) || !opens_line(run)) return intervals;
  std::vector<Interval> out;
  for (const auto& [from, to] : intervals) {
    if (to <= blanks) continue;
    out.emplace_back(from <= blanks ? 0 : from, to);
  }
  return merge_intervals(std::move(out));
}

// Whether a mark placed right after `node` would stand before a page or column break that opens
// its paragraph (nothing but zero-width marks before it). LibreOffice keeps such a break as the
// paragraph's page break only while nothing comes before it; a comment reference there makes it
// split the paragraph at the break, and the part before it stays on the page before (a numbered
// heading shows its number there, and the numbers after it count one up).
bool precedes_leading_break(const Node& node) {
  const Node paragraph = node.ancestor("w:p");
  if (!paragraph) return false;
  int state = 0;  // 0 before `node`, 1 inside it, 2 after it
  for (Node element = paragraph.next_element_within(paragraph); element; element = element.next_element_within(paragraph)) {
    if (state == 0 && element == node) state = 1;
    else if (state == 1 && !within(element, node, paragraph)) state = 2;
    if (inside(element, "w:pPr")) continue;
    const bool content = (element.is("w:t") && !element.text_content().empty()) || element.is("w:delText") ||
                         element.is("w:tab") || element.is("w:br") || element.is("w:cr") || element.is("w:drawing") ||
                         element.is("w:pict") || element.is("w:object") || element.is("w:sym") ||
                         element.is("w:instrText") || element.is("w:fldChar");
    if (!content) continue;
    if (state < 2) return false;
    const std::string type = element.attribute_or("w:type");
    return element.is("w:br") && (type == "page" || type == "column");
  }
  return false;
}

// A new element at the start of a paragraph's content (after its properties).
Node at_paragraph_start(Node paragraph, std::string_view name) {
  const Node properties = paragraph.child("w:pPr");
  return properties ? Node(properties).insert_element_after(name) : paragraph.prepend_element(name);
}

// Which paragraphs take the automatic space before of web paragraphs (w:beforeAutospacing): as
// their own spacing says, else their style's chain, else the document defaults. LibreOffice drops
// that space from a paragraph that holds a comment reference.
class AutoSpaceBefore {
 public:
  explicit AutoSpaceBefore(const std::optional<std::string>& styles_part) {
    if (!styles_part) return;
    try {
      const xml::Document doc = xml::Document::parse(*styles_part, docx::parts::STYLES);
      if (!doc.root()) return;
      defaults_ = own_setting(doc.root().select_one("w:docDefaults/w:pPrDefault/w:pPr"));
      for (const Node& style : doc.root().children("w:style")) {
        if (style.attribute_or("w:type") != "paragraph") continue;
        const std::string id = style.attribute_or("w:styleId");
        styles_[id] = {own_setting(style.child("w:pPr")), style.child("w:basedOn").attribute_or("w:val")};
        if (text::lower(style.attribute_or("w:default")) == "1" || text::lower(style.attribute_or("w:default")) == "true") {
          default_style_ = id;
        }
      }
    } catch (const std::exception&) {
      // A styles part that cannot be read lends no spacing.
    }
  }

  bool operator()(const Node& paragraph) const {
    const Node properties = paragraph.child("w:pPr");
    if (const auto own = own_setting(properties)) return *own;
    const Node style = properties ? properties.child("w:pStyle") : Node();
    std::string id = style ? style.attribute_or("w:val") : default_style_;
    for (int depth = 0; depth < 32 && !id.empty(); ++depth) {
      const auto found = styles_.find(id);
      if (found == styles_.end()) break;
      if (found->second.setting) return *found->second.setting;
      id = found->second.based_on;
    }
    return defaults_.value_or(false);
  }

 private:
  struct Style {
    std::optional<bool> setting;
    std::string based_on;
  };
  std::map<std::string, Style, std::less<>> styles_;
  std::string default_style_;
  std::optional<bool> defaults_;

  static std::optional<bool> own_setting(const Node& properties) {
    const Node spacing = properties ? properties.child("w:spacing") : Node();
    const auto value = spacing ? spacing.attribute("w:beforeAutospacing") : std::nullopt;
    if (!value) return std::nullopt;
    const std::string word = text::lower(text::strip(*value));
    return !(word == "0" || word == "false" || word == "off");
  }
};

// What a comment's reference must keep clear of in a part.
struct ReferenceRules {
  const FieldExtents& fields;
  const AutoSpaceBefore& auto_space;
};

// Whether a mark placed right after `at` would stand inside a field: after a run of a field other
// than its end run, or, before any run, in a paragraph that a field spans.
bool inside_field(const FieldExtents& fields, const Node& at) {
  for (Node up = at.parent(); up && !up.is("w:p"); up = up.parent()) {
    if (up.is("w:fldSimple")) return true;
  }
  for (Node before = at; before; before = before.previous_element_sibling()) {
    Node run = before.is("w:r") ? before : Node();
    if (!run) {
      const NodeList runs = before.select(".//w:r");
      if (!runs.empty()) run = runs.back();
    }
    if (run) {
      const Node end = fields.outside_end(run);
      return end != run && end != before;
    }
  }
  const Node paragraph = at.ancestor("w:p");
  return paragraph && fields.around(paragraph).has_value();
}

// Whether `paragraph` is the first paragraph of a block-level content control (w:sdt), in the
// body or in a cell. LibreOffice draws none of the text that stands before a comment reference
// in such a paragraph, so a reference there goes at the paragraph's start.
bool opens_content_control(const Node& paragraph) {
  if (!paragraph.parent().is("w:sdtContent")) return false;
  for (Node before = paragraph.previous_element_sibling(); before; before = before.previous_element_sibling()) {
    if (before.is("w:p")) return false;
  }
  return true;
}

// Whether a comment reference right after `at` leaves LibreOffice's layout as it is: not inside a
// field or removed content, next to no break that opens or ends a line (follows_break,
// precedes_leading_break), not between two scripts, not before a Western character (a letter, a
// digit or ASCII punctuation) nor before or after the blanks that open a paragraph, and, where no text follows, not after
// a blank or punctuation that may hang past the margin (a reference there can take a line of its
// own). LibreOffice breaks a line at a reference where it could not break otherwise: before a
// word too long for its line (a number, an address or a code name in a narrow cell) it leaves the
// reference alone on a line, or breaks after "No." or "(" instead of inside the word; after the
// leading blanks of an indented code line it leaves the blanks on a line of their own, as it does
// with a reference before them.
bool fits_reference(const ReferenceRules& rules, const Node& at) {
  if (at.is_null() || inside_field(rules.fields, at)) return false;
  for (Node up = at.parent(); up && !up.is("w:p"); up = up.parent()) {
    if (up.is("w:del") || up.is("w:moveFrom")) return false;
  }
  if (follows_break(at) || precedes_leading_break(at)) return false;
  const Surroundings around = surroundings(at);
  if (const Node paragraph = at.ancestor("w:p"); paragraph && opens_content_control(paragraph)) return around.before == 0;
  if ((east_asian(around.before) && western_letter_or_digit(around.after)) ||
      (western_letter_or_digit(around.before) && east_asian(around.after))) {
    return false;
  }
  if ((around.after > U' ' && around.after < 0x7F) || western_letter_or_digit(around.after)) return false;
  if (around.before != 0 && !around.text_before) return false;
  if (around.before == 0 && text::is_space(around.after)) return false;
  if (!around.text_after && around.before != 0 && !letter_or_ideograph(around.before)) return false;
  return true;
}

// Inserts a reference with `id` at the first place in `paragraph`, from its start on, where it
// fits (with `id` empty only looks); false when none does.
bool reference_in(const ReferenceRules& rules, Node paragraph, const std::string& id) {
  // The paragraph's start, where it has no properties to follow, is tried with a mark of no
  // meaning put there for the look and taken away again.
  Node probe = paragraph.child("w:pPr") ? Node() : paragraph.prepend_element("w:proofErr");
  Node found;
  int tried = 0;
  for (Node at = paragraph.first_element_child(); at && tried < 64 && !found; at = at.next_element_sibling(), ++tried) {
    if (fits_reference(rules, at)) found = at;
  }
  if (found && !id.empty()) reference_run(found.insert_element_after("w:r"), id);
  if (probe) probe.remove();
  return !found.is_null();
}

// A length in twentieths of a point from a width element (w:tcW, a margin) measured in them.
std::optional<long long> twips(const Node& width) {
  if (!width || (width.has_attribute("w:type") && width.attribute_or("w:type") != "dxa")) return std::nullopt;
  return text::parse_int(width.attribute_or("w:w"));
}

// Whether `paragraph` stands in a table cell whose text is narrower than one character of the
// paragraph's text (its largest direct size, at least 12 points): the cell's width less its left
// and right margins (the cell's own, else the table's, else the word processor's 108). Such a
// cell already holds a character a line; a comment reference takes a line of its own in it, and
// the row grows.
bool in_narrow_cell(const Node& paragraph) {
  const Node cell = paragraph.ancestor("w:tc");
  const auto width = cell ? twips(cell.child("w:tcPr").child("w:tcW")) : std::nullopt;
  if (!width || *width <= 0) return false;
  const Node table = cell.ancestor("w:tbl");
  auto margin = [&](std::string_view side, std::string_view other) {
    for (const Node& margins : {cell.child("w:tcPr").child("w:tcMar"), table.child("w:tblPr").child("w:tblCellMar")}) {
      if (!margins) continue;
      for (const std::string_view name : {side, other})
        if (const auto value = twips(margins.child("w:" + std::string(name)))) return *value;
    }
    return 108LL;
  };
  long long size = 24;  // half-points
  for (const Node& run_size : paragraph.select(".//w:r/w:rPr/w:sz"))
    if (const auto value = text::parse_int(run_size.attribute_or("w:val"))) size = std::max(size, *value);
  return *width - margin("left", "start") - margin("right", "end") < size * 10;
}

// Moves a reference meant for a paragraph of a narrow cell (in_narrow_cell) to the nearest cell of
// its row that is not narrow and has a place that fits, the following cells first; false when
// there is none.
bool reference_beside_narrow_cell(const ReferenceRules& rules, const Node& paragraph, const std::string& id) {
  const Node cell = paragraph.ancestor("w:tc");
  const Node row = cell ? cell.parent() : Node();
  if (!row || !row.is("w:tr")) return false;
  const NodeList cells = row.children("w:tc");
  const auto at = std::find(cells.begin(), cells.end(), cell);
  if (at == cells.end()) return false;
  std::vector<Node> order(at + 1, cells.end());
  for (auto before = std::make_reverse_iterator(at); before != cells.rend(); ++before) order.push_back(*before);
  for (const Node& other : order) {
    for (const Node& p : other.children("w:p")) {
      if (!has_kept_text(p) || in_narrow_cell(p) || rules.auto_space(p) || !reference_in(rules, p, {})) continue;
      reference_in(rules, p, id);
      return true;
    }
  }
  return false;
}

// Inserts a comment reference, meant to follow `wanted`, where LibreOffice cannot feel it. In a
// cell narrower than a character, another cell of the row takes it (reference_beside_narrow_cell);
// in the first paragraph of a block-level content control it stands at the paragraph's start.
// In a paragraph with the automatic space before, the nearest sibling paragraph with kept text
// that has none takes it; elsewhere, a place that does not fit moves to the nearest one among its
// siblings that does, the following ones first. When nothing fits, `wanted` keeps it.
void insert_reference(const ReferenceRules& rules, const Node& wanted, const std::string& id) {
  const Node paragraph = wanted.ancestor("w:p");
  if (paragraph && in_narrow_cell(paragraph) && reference_beside_narrow_cell(rules, paragraph, id)) return;
  if (paragraph && opens_content_control(paragraph)) {
    if (!reference_in(rules, paragraph, id)) reference_run(at_paragraph_start(paragraph, "w:r"), id);
    return;
  }
  if (paragraph && rules.auto_space(paragraph)) {
    auto plain = [&](const Node& p) { return !rules.auto_space(p) && reference_in(rules, p, {}); };
    if (const Neighbour neighbour = neighbour_with_text(paragraph, rules.fields, plain); neighbour.paragraph) {
      reference_in(rules, neighbour.paragraph, id);
      return;
    }
  }
  Node after = wanted;
  if (!fits_reference(rules, wanted)) {
    int tried = 0;
    Node found;
    for (Node at = wanted.next_element_sibling(); at && !found && tried < 64; at = at.next_element_sibling(), ++tried) {
      if (fits_reference(rules, at)) found = at;
    }
    tried = 0;
    for (Node at = wanted.previous_element_sibling(); at && !found && tried < 64;
         at = at.previous_element_sibling(), ++tried) {
      if (fits_reference(rules, at)) found = at;
    }
    if (found) after = found;
  }
  reference_run(after.insert_element_after("w:r"), id);
}

// Inserts the comment: its range start before the place, its range end after it, both outside
// any field (a place inside a field's code or result, or in a simple field, is widened to the
// whole field), and the reference run. The copy must keep the original's line breaks, and
// LibreOffice breaks a line for a zero-width mark that comes after a line ending in a blank or
// punctuation that hangs past the margin: a range end with nothing written after it can add a
// line to its paragraph. So the reference follows the range end only when text follows in the
// paragraph; otherwise it opens the range (the comment then stands at the range's start there).
// Either way it never directly follows a page or column break (follows_break): where the chosen
// place does, the other one is taken.
//
// The reference is kept text: a reference inside deleted or moved-away content is a deleted
// comment, which accepting the changes removes and which LibreOffice, showing the document
// without its changes, draws with the deleted objects around it (formula objects of deleted
// paragraphs appear and the pages after them break differently). A place in such content of a
// paragraph that keeps text is widened to the whole deleted (or moved) container.
//
// A paragraph that keeps no text takes no reference, since LibreOffice lays such a paragraph
// out differently once it holds one: an empty paragraph takes the height of the paragraph's font
// instead of its mark's, a paragraph of nothing but a picture loses the extra height of its line
// spacing (a 1.5-line paragraph's picture line is half a line shorter), and a reference in a
// paragraph whose text is all deleted becomes a visible character that joins it to the next one.
// The comment then reaches the nearest sibling paragraph with kept text, the following one first:
// the range starts at the place and ends, with the reference, at the start of the following
// paragraph, or starts with the reference at the start of the preceding one and ends after the
// place (an empty paragraph, a point place, takes a comment at the neighbour's start). A place
// with no such neighbour keeps the comment in its own paragraph (outside deleted content); an
// empty paragraph alone in its table cell takes the comment itself. Fails when the place's first
// and last runs have different parents, or an empty paragraph outside a cell has no neighbour.
bool insert_comment_range(const ReferenceRules& rules, const Place& place, long long id) {
  const FieldExtents& fields = rules.fields;
  const std::string value = std::to_string(id);
  auto range_mark = [&](Node mark) {
    mark.set_attribute("w:id", value);
    return mark;
  };
  // A comment on a cell narrower than a character writes no range there: a range mark on either
  // side of its text is a place LibreOffice breaks the line at, so the character goes to a line
  // of its own and the row grows by a line. The reference stands in a wider cell of the row
  // (reference_beside_narrow_cell) and the highlight still marks the text.
  auto beside_narrow_cell = [&](const Node& at) {
    const Node paragraph = at.is("w:p") ? at : at.ancestor("w:p");
    return paragraph && in_narrow_cell(paragraph) && reference_beside_narrow_cell(rules, paragraph, value);
  };
  Node start_at, end_at;
  if (place.point) {
    if (const auto field = fields.around(place.first)) {
      start_at = outside_removed(field->first);
      end_at = outside_removed(field->second);
    } else {
      Node neighbour = neighbour_with_text(place.first, fields).paragraph;
      // A cell holding nothing but the empty paragraph keeps the comment there: a table cell's
      // paragraph has no sibling outside the cell to take it.
      if (!neighbour && inside(place.first, "w:tc")) neighbour = place.first;
      if (!neighbour) return false;
      if (beside_narrow_cell(neighbour)) return true;
      Node start = range_mark(at_paragraph_start(neighbour, "w:commentRangeStart"));
      range_mark(start.insert_element_after("w:commentRangeEnd"));
      insert_reference(rules, start, value);
      return true;
    }
  } else {
    if (place.first.parent().is_null() || place.first.parent() != place.last.parent()) return false;
    start_at = fields.outside_start(place.first);
    end_at = fields.outside_end(place.last);
    const Node paragraph = start_at.ancestor("w:p");
    if (paragraph && !has_kept_text(paragraph)) {
      if (const Neighbour neighbour = neighbour_with_text(paragraph, fields); neighbour.paragraph) {
        if (neighbour.follows) {
          range_mark(start_at.insert_element_before("w:commentRangeStart"));
          Node end = range_mark(at_paragraph_start(neighbour.paragraph, "w:commentRangeEnd"));
          insert_reference(rules, end, value);
        } else {
          Node start = range_mark(at_paragraph_start(neighbour.paragraph, "w:commentRangeStart"));
          range_mark(end_at.insert_element_after("w:commentRangeEnd"));
          insert_reference(rules, start, value);
        }
        return true;
      }
    }
    start_at = outside_removed(start_at);
    end_at = outside_removed(end_at);
  }
  if (beside_narrow_cell(start_at)) return true;
  Node start = range_mark(start_at.insert_element_before("w:commentRangeStart"));
  Node end = range_mark(end_at.insert_element_after("w:commentRangeEnd"));
  // A range end is a mark LibreOffice can break a line at, as a reference is: one before a
  // Western word after a blank or punctuation ("地址 " | "http…") moves on to the word's end.
  if (splits_western_word(end)) {
    int tried = 0;
    for (Node at = end.next_element_sibling(); at && tried < 64; at = at.next_element_sibling(), ++tried) {
      if (!inside_field(fields, at) && !at.is("w:del") && !at.is("w:moveFrom") && !splits_western_word(at)) {
        at.insert_after(end);
        break;
      }
    }
  }
  // The places in order of preference: after the range end where text follows, then at the
  // range's start; a place that follows a break is never taken while another does not, and one
  // between two scripts only when the other is no better.
  auto next_to_break = [](const Node& at) { return follows_break(at) || precedes_leading_break(at); };
  std::vector<Node> places = text_follows(end) ? std::vector<Node>{end, start} : std::vector<Node>{start, end};
  if (next_to_break(places[0]) && !next_to_break(places[1])) std::swap(places[0], places[1]);
  Node reference_after = places[0];
  if (next_to_break(places[0])) {
    // A range of nothing but the break that opens its paragraph: the reference follows the
    // first run with kept text after the range, where there is one.
    for (Node later = end.next_element_sibling(); later; later = later.next_element_sibling()) {
      if (later.is("w:r") && has_kept_text_run(later)) {
        if (!next_to_break(later)) reference_after = later;
        break;
      }
    }
  } else if (between_scripts(places[0]) && !next_to_break(places[1]) && !between_scripts(places[1]) &&
             (places[1] == start || text_follows(end))) {
    reference_after = places[1];
  }
  insert_reference(rules, reference_after, value);
  return true;
}

auto sort_key(const Target& t) {
  static const CommentPayload none{};
  const CommentPayload& c = t.comment ? *t.comment : none;
  return std::tie(t.xml_path, t.kind, t.index, t.text, t.text_start, t.text_end, t.object_id, t.highlight_node,
                  t.border_scope, t.border_row, t.border_column, t.border_edge, c.item, c.requirement, c.actual);
}

bool target_less(const Target& a, const Target& b) {
  // None reads as 0 (index) and -1 (offsets); optional's own order puts none first, as those do
  // among the values that occur (indexes from 1, offsets from 0).
  return sort_key(a) < sort_key(b);
}

}  // namespace

MarkedPart mark_part(std::string_view part_bytes, const std::string& part_name, const std::vector<Target>& targets,
                     std::optional<long long> comment_start_id, const std::optional<std::string>& styles_part) {
  xml::Document doc = xml::Document::parse(part_bytes, part_name);
  NodeLists lists(doc);
  std::vector<Target> ordered = targets;
  std::stable_sort(ordered.begin(), ordered.end(), target_less);

  MarkedPart out;
  Plans plans;
  NodeList drawing_marks, node_marks;
  struct Request {
    std::optional<Place> place;
    CommentPayload payload;
  };
  std::vector<Request> requests;

  for (const Target& target : ordered) {
    if (target.highlight_border) {
      if (mark_table_border(lists, part_name, target)) ++out.markings;
    }
    const NodeList nodes = target.highlight_border ? NodeList{} : nodes_for_target(lists, part_name, target);
    // Comment places are found before any run is split, so that element paths still mean what
    // they meant when the finding was made.
    if (target.comment && comment_start_id) {
      requests.push_back({comment_anchor(lists, part_name, target, nodes), *target.comment});
    } else if (target.comment) {
      ++out.skipped;
      out.skipped_items.push_back(target.comment->item);
    }
    if (target.highlight_border || target.comment_only) continue;
    for (const Node& node : nodes) {
      if (target.highlight_node) {
        // Runs with text are planned whole, so that a finding on part of one does not split the
        // rest of it out of the highlight; runs without text are highlighted as they are.
        for (const Node& run : node_runs(node)) {
          const long long length = static_cast<long long>(run_text(run).size());
          if (length > 0 && has_text_child(run)) {
            plans.add(run, {0, length});
          } else {
            node_marks.push_back(run);
          }
        }
        continue;
      }
      if (target.highlight_drawing) {
        for (const Node& run : drawing_runs(node)) drawing_marks.push_back(run);
      }
      if (!target.text.empty()) {
        plan_text_in_node(node, target, target.text, plans, target.text_start, target.text_end,
                          target.fallback_first_text_run);
      } else if (target.context_limit > 0) {
        std::string joined;
        for (const Node& t : node.descendants("w:t")) {
          if (!inside(t, "w:del")) joined += t.text_content();
        }
        const std::string cut = text::left(text::strip(joined), static_cast<std::size_t>(target.context_limit));
        if (!cut.empty()) plan_text_in_node(node, target, cut, plans, std::nullopt, std::nullopt, false);
      } else {
        for (const Node& run : text_runs(node)) {
          const long long length = static_cast<long long>(run_text(run).size());
          if (length > 0) plans.add(run, {0, length});
        }
      }
    }
  }

  std::unordered_map<Node, std::vector<Piece>, xml::NodeHash> split;
  std::unordered_set<Node, xml::NodeHash> removed;
  for (const auto& [run, wanted] : plans.items()) {
    // A run with a highlight of its own keeps it, whole: its finding gets the comment alone.
    if (is_highlighted(run)) continue;
    const std::u32string text = run_text(run);
    const std::vector<Interval> intervals = clear_of_opening_blanks(run, text, merge_intervals(wanted));
    const long long length = static_cast<long long>(text.size());
    if (length == 0 || intervals.empty()) continue;
    if (intervals.size() == 1 && intervals.front() == Interval{0, length}) {
      set_yellow_highlight(run);
      ++out.markings;
      continue;
    }
    if (auto pieces = split_simple_text_run(run, intervals)) {
      for (const Piece& piece : *pieces) out.markings += piece.highlighted ? 1 : 0;
      split.emplace(run, std::move(*pieces));
      removed.insert(run);
    }
  }
  std::unordered_set<Node, xml::NodeHash> done;
  for (const Node& run : drawing_marks) {
    if (removed.count(run) || !done.insert(run).second || is_highlighted(run)) continue;
    set_drawing_marker(run);
    ++out.markings;
  }
  for (const Node& run : node_marks) {
    if (removed.count(run) || !done.insert(run).second || is_highlighted(run)) continue;
    set_yellow_highlight(run);
    ++out.markings;
  }

  if (comment_start_id) {
    // A place on a split run starts at the piece holding its first character and ends at the
    // piece holding its last; a place of whole runs spans all their pieces.
    auto resolve = [&](const Node& run, std::optional<long long> offset, bool at_end) -> Node {
      const auto found = split.find(run);
      if (found == split.end()) return run;
      const std::vector<Piece>& pieces = found->second;
      if (offset) {
        const long long wanted = at_end ? *offset - 1 : *offset;
        for (const Piece& piece : pieces) {
          if (piece.start <= wanted && wanted < piece.end) return piece.run;
        }
      }
      return at_end ? pieces.back().run : pieces.front().run;
    };
    // One comment per place and check item: findings of different items at one place keep their
    // own comments; the same item twice at one place is written once.
    struct Group {
      Place place;
      std::vector<CommentPayload> payloads;
      std::string path;
    };
    std::vector<Group> groups;
    std::map<std::tuple<const void*, const void*, bool, std::string>, std::size_t> group_of;
    for (const Request& request : requests) {
      if (!request.place) {
        ++out.skipped;
        out.skipped_items.push_back(request.payload.item);
        continue;
      }
      Place place = *request.place;
      if (!place.point) {
        place.first = resolve(request.place->first, request.place->first_offset, false);
        place.last = resolve(request.place->last, request.place->last_end, true);
      }
      const auto [slot, fresh] = group_of.try_emplace(
          {place.first.raw(), place.last.raw(), place.point, request.payload.item}, groups.size());
      if (fresh) groups.push_back({place, {}, place.first.element_path()});
      groups[slot->second].payloads.push_back(request.payload);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.path > b.path; });
    std::optional<FieldExtents> fields;
    if (!groups.empty()) fields.emplace(doc);
    const AutoSpaceBefore auto_space(styles_part);
    long long id = *comment_start_id;
    for (const Group& group : groups) {
      if (insert_comment_range(ReferenceRules{*fields, auto_space}, group.place, id)) {
        out.comments.push_back({id, merge_comment_payloads(group.payloads)});
      } else {
        out.skipped += static_cast<long long>(group.payloads.size());
        for (const CommentPayload& payload : group.payloads) out.skipped_items.push_back(payload.item);
      }
      ++id;
    }
  }
  out.bytes = doc.serialize();
  return out;
}

namespace {

long long next_comment_id(const std::optional<std::string>& comments_part) {
  if (!comments_part) return 0;
  const xml::Document doc = xml::Document::parse(*comments_part, COMMENTS_PART);
  long long next = 0;
  for (const Node& comment : doc.select("/w:comments/w:comment")) {
    if (const auto id = text::parse_int(comment.attribute_or("w:id"))) next = std::max(next, *id + 1);
  }
  return next;
}

// The text of a comment: its three parts in one line, each behind its label, apart by an
// ideographic space.
std::string comment_text(const CommentPayload& payload) {
  return "检查项：" + payload.item + "\u3000规则要求：" + payload.requirement + "\u3000实际情况：" + payload.actual;
}

// Each comment is one paragraph of one run of one text, the smallest body Word accepts:
// LibreOffice reads the whole comments part again for every comment reference of the main text,
// so its layout time grows with the number of comments times the number of elements in the part
// (three paragraphs a comment took it more than twice as long).
std::string append_comments(const std::optional<std::string>& existing,
                            const std::vector<std::pair<long long, CommentPayload>>& comments) {
  xml::Document doc = existing ? xml::Document::parse(*existing, COMMENTS_PART)
                               : xml::Document::parse(std::string("<w:comments xmlns:w=\"") + xml::ns::W + "\"/>");
  Node root = doc.root();
  for (const auto& [id, payload] : comments) {
    Node comment = root.append_element("w:comment");
    comment.set_attribute("w:id", std::to_string(id));
    comment.set_attribute("w:author", COMMENT_AUTHOR);
    comment.append_element("w:p").append_element("w:r").append_element("w:t").set_text(comment_text(payload));
  }
  return doc.serialize();
}

std::string ensure_comments_relationship(const std::optional<std::string>& existing) {
  xml::Document doc = existing ? xml::Document::parse(*existing, DOCUMENT_RELS_PART)
                               : xml::Document::parse(std::string("<Relationships xmlns=\"") + xml::ns::REL + "\"/>");
  std::set<std::string> ids;
  for (const Node& rel : doc.root().children("rel:Relationship")) {
    if (rel.attribute_or("Type") == COMMENTS_REL_TYPE) return doc.serialize();
    ids.insert(rel.attribute_or("Id"));
  }
  long long n = 1;
  while (ids.count("rId" + std::to_string(n))) ++n;
  Node rel = doc.root().append_element("rel:Relationship");
  rel.set_attribute("Id", "rId" + std::to_string(n));
  rel.set_attribute("Type", COMMENTS_REL_TYPE);
  rel.set_attribute("Target", "comments.xml");
  return doc.serialize();
}

std::string ensure_comments_content_type(const std::string& existing) {
  xml::Document doc = xml::Document::parse(existing, CONTENT_TYPES_PART);
  for (const Node& item : doc.root().children("ct:Override")) {
    if (item.attribute_or("PartName") == "/" + COMMENTS_PART) return doc.serialize();
  }
  Node item = doc.root().append_element("ct:Override");
  item.set_attribute("PartName", "/" + COMMENTS_PART);
  item.set_attribute("ContentType", COMMENTS_CONTENT_TYPE);
  return doc.serialize();
}

// An order over every field of a target: two targets are the same request when neither is less.
bool same_request_less(const Target* a, const Target* b) {
  auto fields = [](const Target& t) {
    static const CommentPayload none{};
    const CommentPayload& c = t.comment ? *t.comment : none;
    return std::tie(t.part_name, t.kind, t.index, t.text, t.context_limit, t.xml_path, t.highlight_drawing, c.item,
                    c.requirement, c.actual, t.comment_only, t.text_start, t.text_end, t.object_id, t.highlight_node,
                    t.highlight_border, t.border_scope, t.border_row, t.border_column, t.border_edge,
                    t.fallback_first_text_run, t.check_numbering);
  };
  if (a->comment.has_value() != b->comment.has_value()) return b->comment.has_value();
  return fields(*a) < fields(*b);
}

std::string random_hex() {
  std::random_device device;
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out += digits[device() % 16];
  return out;
}

}  // namespace

fs::path resolve_user_path(const fs::path& path) {
  fs::path out = path;
  const std::string raw = path.string();
  if (!raw.empty() && raw[0] == '~' && (raw.size() == 1 || raw[1] == '/')) {
    if (const char* home = std::getenv("HOME")) out = fs::path(home) / raw.substr(std::min<std::size_t>(2, raw.size()));
  }
  return fs::weakly_canonical(fs::absolute(out));
}

MarkedCopy write_marked_copy(const fs::path& source_path, const fs::path& output_path,
                             const std::vector<Target>& targets, const ExportProgress& progress) {
  const fs::path source = resolve_user_path(source_path);
  const fs::path output = output_file::resolve_target(output_path);
  std::error_code ec;
  if (source == output || (fs::exists(source, ec) && fs::exists(output, ec) && fs::equivalent(source, output, ec))) {
    throw errors::ValueError(std::string(SAME_FILE_MESSAGE));
  }
  output_file::refuse_unsafe_target(output);
  const std::vector<std::string> issues = word_utils::validate_docx_file(source);
  if (!issues.empty()) throw errors::ValueError(std::string(INVALID_SOURCE_PREFIX) + text::join(issues, "；"));
  fs::create_directories(output.parent_path());

  std::vector<std::pair<std::string, std::vector<Target>>> by_part;
  std::set<const Target*, decltype(&same_request_less)> seen(&same_request_less);
  for (const Target& target : targets) {
    if (target.part_name.empty() || !seen.insert(&target).second) continue;
    auto part = std::find_if(by_part.begin(), by_part.end(), [&](const auto& p) { return p.first == target.part_name; });
    if (part == by_part.end()) {
      by_part.push_back({target.part_name, {}});
      part = by_part.end() - 1;
    }
    part->second.push_back(target);
  }

  const zip_archive::ZipReader reader(source);
  const std::optional<std::string> comments_part = reader.read_if_present(COMMENTS_PART);
  const std::optional<std::string> styles_part = reader.read_if_present(docx::parts::STYLES);
  long long next_id = next_comment_id(comments_part);
  MarkedCopy copy{output, 0, 0, 0, {}};
  zip_archive::PackageChanges changes;
  std::vector<std::pair<long long, CommentPayload>> comments;
  std::size_t parts_done = 0;
  for (const auto& [part_name, part_targets] : by_part) {
    const auto bytes = reader.read_if_present(part_name);
    if (!bytes) {
      for (const Target& target : part_targets) {
        if (!target.comment) continue;
        ++copy.skipped_comment_count;
        copy.skipped_items.push_back(target.comment->item);
      }
      continue;
    }
    MarkedPart marked = mark_part(*bytes, part_name, part_targets,
                                  part_name == DOCUMENT_PART ? std::optional<long long>(next_id) : std::nullopt,
                                  styles_part);
    changes.replace[part_name] = std::move(marked.bytes);
    copy.marked_runs += marked.markings;
    copy.skipped_comment_count += marked.skipped;
    copy.skipped_items.insert(copy.skipped_items.end(), marked.skipped_items.begin(), marked.skipped_items.end());
    next_id += static_cast<long long>(marked.comments.size());
    comments.insert(comments.end(), marked.comments.begin(), marked.comments.end());
    if (progress) progress(70 + static_cast<int>(20 * ++parts_done / by_part.size()));
  }
  if (!comments.empty()) {
    const auto content_types = reader.read_if_present(CONTENT_TYPES_PART);
    if (!content_types) throw errors::ValueError(std::string(MISSING_CONTENT_TYPES_MESSAGE));
    const std::string comments_bytes = append_comments(comments_part, comments);
    const std::string rels_bytes = ensure_comments_relationship(reader.read_if_present(DOCUMENT_RELS_PART));
    changes.replace[CONTENT_TYPES_PART] = ensure_comments_content_type(*content_types);
    for (const auto& [name, data] : {std::pair{COMMENTS_PART, comments_bytes}, std::pair{DOCUMENT_RELS_PART, rels_bytes}}) {
      if (reader.contains(name)) {
        changes.replace[name] = data;
      } else {
        changes.add.push_back({name, data});
      }
    }
    copy.comment_count = static_cast<long long>(comments.size());
  }

  const fs::path temporary = output.parent_path() / (std::string(TEMP_PREFIX) + random_hex() + ".docx");
  try {
    try {
      zip_archive::rewrite_package(reader, temporary, changes);
    } catch (const output_file::SaveFailure& failure) {
      throw output_file::SaveFailure(failure.error_number(), output);
    }
    output_file::publish(temporary, output);
  } catch (...) {
    fs::remove(temporary, ec);
    throw;
  }
  fs::remove(temporary, ec);
  return copy;
}

}  // namespace tessaly::word_issue_marker::detail
