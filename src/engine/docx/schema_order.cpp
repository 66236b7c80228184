// Schema sequences of property elements, and putting new children at their place in them.
#include "engine/docx/schema_order.h"

#include <string>

namespace tessaly::docx {

// A linear scan. The -1 for an unknown name is below every real rank, so callers comparing with
// `>` pass over unknown children.
int schema_rank(std::span<const std::string_view> order, std::string_view local_name) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == local_name) return static_cast<int>(i);
  }
  return -1;
}

xml::Node ensure_child_in_order(xml::Node parent, std::string_view qualified_name,
                                std::span<const std::string_view> order) {
  const std::size_t colon = qualified_name.find(':');
  const std::string_view local = colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
  const std::string uri =
      colon == std::string_view::npos ? std::string() : xml::namespace_uri(qualified_name.substr(0, colon)).value_or("");
  // An existing child is returned where it stands, even out of order; nothing is moved.
  for (xml::Node child = parent.first_element_child(); child; child = child.next_element_sibling()) {
    if (child.is(uri, local)) return child;
  }
  const int rank = schema_rank(order, local);
  // Without this check, a name outside the sequence (rank -1) would go before the first known
  // child instead of at the end.
  if (rank >= 0) {
    for (xml::Node child = parent.first_element_child(); child; child = child.next_element_sibling()) {
      // With RUN_PROPERTY_ORDER, a new w:b (rank 2) among w:rFonts (1) and w:color (18) goes
      // before w:color.
      if (child.namespace_uri() == uri && schema_rank(order, child.local_name()) > rank) {
        return child.insert_element_before(qualified_name);
      }
    }
  }
  return parent.append_element(qualified_name);
}

bool children_in_order(const xml::Node& parent, std::string_view namespace_uri,
                       std::span<const std::string_view> order) {
  int last = -1;
  for (xml::Node child = parent.first_element_child(); child; child = child.next_element_sibling()) {
    if (child.namespace_uri() != namespace_uri) continue;
    const int rank = schema_rank(order, child.local_name());
    if (rank < 0) continue;
    // Equal ranks pass, so repeated children count as ordered; w:b, w:color, w:i (2, 18, 4) fails
    // at w:i.
    if (rank < last) return false;
    last = rank;
  }
  return true;
}

}  // namespace tessaly::docx
