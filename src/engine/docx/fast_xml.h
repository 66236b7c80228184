#pragma once
// Allocation-free element tests for the hot paths of the object model (text of runs and
// paragraphs, block walks, property look-ups). Internal to src/engine/docx: only its .cpp files
// include it, so libxml2's headers stay out of the public ones.
#include <libxml/tree.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/xml.h"

namespace tessaly::docx::fast {

inline const xmlChar* w_ns() { return reinterpret_cast<const xmlChar*>(xml::ns::W); }
inline const xmlChar* r_ns() { return reinterpret_cast<const xmlChar*>(xml::ns::R); }

inline xmlNode* raw(const xml::Node& node) { return reinterpret_cast<xmlNode*>(node.raw()); }

inline bool is_element(const xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }

inline bool name_is(const xmlNode* n, const char* local) {
  return std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}

inline bool in_ns(const xmlNode* n, const xmlChar* ns) { return n->ns && n->ns->href && xmlStrEqual(n->ns->href, ns); }

// An element of the WordprocessingML namespace with this local name.
inline bool is_w(const xmlNode* n, const char* local) {
  return is_element(n) && in_ns(n, w_ns()) && name_is(n, local);
}
inline bool is_w(const xml::Node& n, const char* local) { return is_w(raw(n), local); }

// The first child element w:<local>, or nullptr.
inline xmlNode* w_child(const xmlNode* parent, const char* local) {
  if (!parent) return nullptr;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (is_w(c, local)) return c;
  return nullptr;
}

// The first element following `n` among its siblings that is w:<local>, or nullptr.
inline xmlNode* next_w(const xmlNode* n, const char* local) {
  for (xmlNode* c = n ? n->next : nullptr; c; c = c->next)
    if (is_w(c, local)) return c;
  return nullptr;
}

inline xmlNode* previous_w(const xmlNode* n, const char* local) {
  for (xmlNode* c = n ? n->prev : nullptr; c; c = c->prev)
    if (is_w(c, local)) return c;
  return nullptr;
}

// Appends the content of the direct text (and CDATA) children of `n`.
inline void append_own_text(const xmlNode* n, std::string& out) {
  for (const xmlNode* c = n->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      out += reinterpret_cast<const char*>(c->content);
}

// The value of the attribute with this namespace and local name, or nullopt.
inline std::optional<std::string> attr(const xmlNode* n, const xmlChar* ns, const char* local) {
  if (!is_element(n)) return std::nullopt;
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (!a->ns || !a->ns->href || !xmlStrEqual(a->ns->href, ns)) continue;
    if (std::strcmp(reinterpret_cast<const char*>(a->name), local) != 0) continue;
    std::string value;
    for (const xmlNode* c = a->children; c; c = c->next)
      if (c->content) value += reinterpret_cast<const char*>(c->content);
    return value;
  }
  return std::nullopt;
}

inline std::optional<std::string> w_attr(const xmlNode* n, const char* local) { return attr(n, w_ns(), local); }

// The w:val of the first child w:<local> of `parent`; nullopt when the child or the value is absent.
inline std::optional<std::string> child_val(const xmlNode* parent, const char* local) {
  return w_attr(w_child(parent, local), "val");
}

inline xml::Node wrap(xmlNode* n) { return xml::Node(reinterpret_cast<_xmlNode*>(n)); }

}  // namespace tessaly::docx::fast
