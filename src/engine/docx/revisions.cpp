#include "engine/docx/revisions.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tessaly::revisions {

namespace {

bool is_wordprocessing(const xml::Node& node) { return node && node.is_element() && node.namespace_uri() == xml::ns::W; }

bool is_w(const xml::Node& node, std::string_view local) { return is_wordprocessing(node) && node.local_name() == local; }

bool has_element_child_named(const xml::Node& element, std::string_view local) {
  for (const xml::Node& child : element.element_children())
    if (is_w(child, local)) return true;
  return false;
}

// A container keeps a paragraph after its last table (a cell, a text box, a note must end with one).
void end_with_paragraph(xml::Node container) {
  if (!container || !keeps_last_paragraph(container)) return;
  std::vector<xml::Node> children = container.element_children();
  if (children.empty() || !is_w(children.back(), "p")) container.append_element("w:p");
}

}  // namespace

RevisionAcceptance revision_acceptance(const xml::Node& element) {
  // Only WordprocessingML marks revisions: DrawingML's path command a:moveTo and a picture's
  // a:clrChange share local names with revision marks and are no revisions.
  if (!is_wordprocessing(element)) return RevisionAcceptance::NotARevision;
  const std::string local = element.local_name();
  const xml::Node parent = element.parent();
  const bool in_row_properties = is_w(parent, "trPr");
  if (local == "del" || local == "moveFrom")
    return in_row_properties ? RevisionAcceptance::RemoveRow : RevisionAcceptance::RemoveContent;
  if (local == "ins" || local == "moveTo")
    return in_row_properties ? RevisionAcceptance::RemoveContent : RevisionAcceptance::KeepContent;
  if (local == "cellDel") return RevisionAcceptance::RemoveCell;
  if (local == "cellMerge") return RevisionAcceptance::MergeCell;
  // The record of former properties (w:rPrChange ... w:tblPrExChange, w:tblGridChange,
  // w:numberingChange), an inserted cell's mark, and the range marks of moves and of custom XML
  // insertions, deletions and moves.
  if (local == "cellIns" || local.ends_with("Change")) return RevisionAcceptance::RemoveContent;
  if (local.starts_with("moveFromRange") || local.starts_with("moveToRange")) return RevisionAcceptance::RemoveContent;
  if (local.starts_with("customXml") && (local.ends_with("RangeStart") || local.ends_with("RangeEnd")) &&
      (local.find("Ins") != std::string::npos || local.find("Del") != std::string::npos ||
       local.find("Move") != std::string::npos))
    return RevisionAcceptance::RemoveContent;
  return RevisionAcceptance::NotARevision;
}

long long count_revision_marks(const xml::Node& root) {
  long long count = 0;
  for (const xml::Node& element : root.descendant_elements())
    if (revision_acceptance(element) != RevisionAcceptance::NotARevision) ++count;
  return count;
}

bool keeps_last_paragraph(const xml::Node& container) {
  return is_w(container, "tc") || is_w(container, "txbxContent");
}

long long remove_deleted_rows_and_cells(xml::Node root) {
  std::vector<xml::Node> targets;  // in document order, none inside another
  std::unordered_set<xml::Node, xml::NodeHash> chosen;
  for (const xml::Node& element : root.descendant_elements()) {
    const RevisionAcceptance kind = revision_acceptance(element);
    if (kind != RevisionAcceptance::RemoveRow && kind != RevisionAcceptance::RemoveCell) continue;
    xml::Node target = element.parent().parent();
    if (!is_w(target, kind == RevisionAcceptance::RemoveRow ? "tr" : "tc")) continue;
    // One inside another target, or inside deleted content (a text box in a deleted run), goes
    // with it.
    bool inside = false;
    for (xml::Node up = target; up && up.is_element() && !inside; up = up.parent())
      inside = chosen.count(up) > 0 || revision_acceptance(up) == RevisionAcceptance::RemoveContent;
    if (inside) continue;
    chosen.insert(target);
    targets.push_back(target);
  }
  // Last first: what a removal takes along (an emptied row or table) holds no target still to come.
  // The marks left in an emptied row or table (its former properties) go with it and count.
  long long count = static_cast<long long>(targets.size());
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    xml::Node node = *it;
    const bool cell = is_w(node, "tc");
    xml::Node row = cell ? node.parent() : node;
    xml::Node table = row.parent();
    node.remove();
    if (cell && !has_element_child_named(row, "tc")) {
      count += count_revision_marks(row);
      row.remove();
    }
    if (is_w(table, "tbl") && !has_element_child_named(table, "tr")) {
      xml::Node container = table.parent();
      count += count_revision_marks(table);
      table.remove();
      end_with_paragraph(container);
    }
  }
  return count;
}

bool has_deleted_rows_or_cells(const xml::Node& root) {
  for (const char* name : {"w:del", "w:moveFrom", "w:cellDel"})
    for (const auto& mark : root.descendants(name)) {
      const RevisionAcceptance kind = revision_acceptance(mark);
      if (kind == RevisionAcceptance::RemoveRow || kind == RevisionAcceptance::RemoveCell) return true;
    }
  return false;
}

}  // namespace tessaly::revisions
