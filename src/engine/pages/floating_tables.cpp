// Floating tables laid out in the text's flow in the layout copy (see the header).
#include "engine/pages/floating_tables.h"

#include <vector>

namespace tessaly::page_locator {

namespace {

// The w:tblpPr of the main text's tables that stand at their anchor in the text (w:vertAnchor
// "text"); those of deleted or moved-away content included (the copy drops that content anyway).
// A table placed on the page or its margins stays where it is and keeps its frame.
std::vector<xml::Node> floating_positions(const xml::Document& main) {
  std::vector<xml::Node> positions;
  if (!main.root()) return positions;
  const xml::Node body = main.root().child("w:body");
  if (!body) return positions;
  for (const auto& position : body.descendants("w:tblpPr"))
    if (position.parent().is("w:tblPr") && !position.ancestor("w:tblPrChange") &&
        position.attribute_or("w:vertAnchor") == "text")
      positions.push_back(position);
  return positions;
}

}  // namespace

bool has_floating_tables(const xml::Document& main) { return !floating_positions(main).empty(); }

std::size_t place_floating_tables_in_flow(const xml::Document& main) {
  std::size_t changed = 0;
  for (auto& position : floating_positions(main)) {
    const xml::Node properties = position.parent();
    if (xml::Node overlap = properties.child("w:tblOverlap")) overlap.remove();
    position.remove();
    ++changed;
  }
  return changed;
}

}  // namespace tessaly::page_locator
