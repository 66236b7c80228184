#include "engine/cleanup/conservative_cleanup.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/docx/package.h"
#include "engine/docx/part_names.h"

namespace tessaly::conservative_cleanup {

namespace fs = std::filesystem;

namespace {

// ---- Names ----------------------------------------------------------------------------------

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

const regex::Regex& header_footer_part_re() {
  static const regex::Regex re("^word/(header|footer)[0-9]+\\.xml$");
  return re;
}
const regex::Regex& header_footer_rel_part_re() {
  static const regex::Regex re("^word/_rels/(header|footer)[0-9]+\\.xml\\.rels$");
  return re;
}

// "header" or "footer" when the name is such a part or its relationships part, else empty.
std::string header_footer_kind(std::string_view name) {
  for (const regex::Regex* re : {&header_footer_part_re(), &header_footer_rel_part_re()}) {
    if (auto m = re->match(name)) return m->group(1);
  }
  return {};
}

bool relationship_targets(std::string_view target, std::string_view kind) {
  static const regex::Regex header("^(?:\\.\\./)?header[0-9]+\\.xml$");
  static const regex::Regex footer("^(?:\\.\\./)?footer[0-9]+\\.xml$");
  return (kind == "header" ? header : footer).match(target).has_value();
}

std::string last_segment(std::string_view target) {
  auto slash = target.rfind('/');
  return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

bool is_word_xml(std::string_view name) { return starts_with(name, "word/") && ends_with(name, ".xml"); }
bool is_relationships(std::string_view name) { return ends_with(name, ".rels"); }

// The source part of a relationships part: "word/_rels/document.xml.rels" gives
// "word/document.xml", "_rels/.rels" the package (""). Nullopt for any other name.
std::optional<std::string> source_of_relationships(std::string_view rels_name) {
  if (!ends_with(rels_name, ".rels")) return std::nullopt;
  auto marker = rels_name.rfind("_rels/");
  if (marker == std::string_view::npos || (marker > 0 && rels_name[marker - 1] != '/')) return std::nullopt;
  std::string folder(rels_name.substr(0, marker));
  std::string file(rels_name.substr(marker + 6, rels_name.size() - marker - 6 - 5));
  return folder + file;
}

// ---- The selection ----------------------------------------------------------------------------

struct Selection {
  std::set<std::string, std::less<>> ids;
  bool has(std::string_view id) const { return ids.contains(id); }
};

// ---- XML helpers ------------------------------------------------------------------------------

// Every element below `root` (the root included), depth first in document order.
void for_each_element(const xml::Node& root, const std::function<void(const xml::Node&)>& visit) {
  if (!root || !root.is_element()) return;
  visit(root);
  for (xml::Node child : root.element_children()) for_each_element(child, visit);
}

std::vector<xml::Node> elements_named(const xml::Node& root, const std::function<bool(std::string_view)>& pick) {
  std::vector<xml::Node> found;
  for_each_element(root, [&](const xml::Node& node) {
    if (pick(node.local_name())) found.push_back(node);
  });
  return found;
}

// Removes every element below the root that `pick` selects by local name, with its content; the
// text that follows it stays where it was. An element inside one already removed is skipped.
bool remove_elements(const xml::Node& root, const std::function<bool(std::string_view)>& pick) {
  bool changed = false;
  std::function<void(const xml::Node&)> walk = [&](const xml::Node& node) {
    for (xml::Node child : node.element_children()) {
      if (pick(child.local_name())) {
        child.remove();
        changed = true;
      } else {
        walk(child);
      }
    }
  };
  walk(root);
  return changed;
}

std::string attribute_by_local_name(const xml::Node& element, std::string_view local) {
  for (const auto& attr : element.attributes())
    if (attr.local_name == local) return attr.value;
  return {};
}

std::string attribute_key(const xml::Attribute& attr) {
  return attr.namespace_uri.empty() ? attr.local_name : "{" + attr.namespace_uri + "}" + attr.local_name;
}

// The texts of the w:t elements below a node.
bool holds_text(const xml::Node& node) {
  for (const xml::Node& t : node.descendants("w:t"))
    if (!text::is_blank(t.text_content())) return true;
  return false;
}

// One parsed XML part in the middle of the steps: parsed on first need, serialised only when a
// step changed it.
class PartData {
 public:
  PartData(std::string name, std::string bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}

  // The parsed tree, or null when the data is not XML (then every step leaves it alone).
  xml::Document* tree() {
    if (!parsed_) {
      parsed_ = true;
      try {
        doc_ = xml::Document::parse(bytes_, name_);
      } catch (const xml::XmlError&) {
        broken_ = true;
      }
    }
    return broken_ || !doc_ ? nullptr : &doc_;
  }
  void mark_changed() { dirty_ = true; }
  bool changed() const { return dirty_ || raw_changed_; }
  // Replaces non-XML data (images).
  void set_bytes(std::string bytes) {
    bytes_ = std::move(bytes);
    raw_changed_ = true;
    parsed_ = false;
  }
  const std::string& raw() const { return bytes_; }
  std::string take() {
    if (dirty_ && doc_) return doc_.serialize({.declaration = true, .standalone = xml::SerializeOptions::Standalone::Omit});
    return std::move(bytes_);
  }

 private:
  std::string name_;
  std::string bytes_;
  xml::Document doc_;
  bool parsed_ = false;
  bool broken_ = false;
  bool dirty_ = false;
  bool raw_changed_ = false;
};

// ---- XML steps --------------------------------------------------------------------------------

bool clear_core_properties(xml::Node root) {
  bool changed = false;
  for (xml::Node element : elements_named(root, [](std::string_view n) { return in(CORE_PROPERTY_LOCAL_NAMES, n); })) {
    auto attributes = element.attributes();
    if (attributes.empty() && element.text_content().empty()) continue;
    for (const auto& attr : attributes) element.remove_attribute(attribute_key(attr));
    for (xml::Node child : element.children()) child.remove();
    changed = true;
  }
  return changed;
}

// Company and Manager keep their elements, without text.
bool clear_app_identity(xml::Node root) {
  bool changed = false;
  for (xml::Node element : elements_named(root, [](std::string_view n) { return in(APP_PROPERTY_LOCAL_NAMES, n); })) {
    if (element.text_content().empty()) continue;
    for (xml::Node child : element.children()) child.remove();
    changed = true;
  }
  return changed;
}

// Removes the relationships (children of the root) that `pick` selects by (Id, Type, Target,
// TargetMode); the removed ids are added to `removed`.
using RelationshipTest =
    std::function<bool(std::string_view type, std::string_view target, std::string_view target_mode)>;
bool remove_relationships(xml::Node root, const RelationshipTest& pick, std::set<std::string>& removed) {
  bool changed = false;
  for (xml::Node rel : root.element_children()) {
    if (pick(attribute_by_local_name(rel, "Type"), attribute_by_local_name(rel, "Target"),
             attribute_by_local_name(rel, "TargetMode"))) {
      removed.insert(attribute_by_local_name(rel, "Id"));
      rel.remove();
      changed = true;
    }
  }
  return changed;
}

// A hyperlink that names a relationship (an address outside the document); one that only names
// a bookmark (w:anchor, a contents entry) or a place in the document is internal.
bool is_external_hyperlink(const xml::Node& link) {
  for (const auto& attr : link.attributes())
    if (attr.namespace_uri == xml::ns::R && attr.local_name == "id" && !text::is_blank(attr.value)) return true;
  return false;
}

// Replaces each external hyperlink by its children; children moved out are not walked again.
// Internal links stay.
bool unwrap_hyperlinks(const xml::Node& root) {
  bool changed = false;
  std::function<void(const xml::Node&)> walk = [&](const xml::Node& node) {
    for (xml::Node child : node.element_children()) {
      if (child.local_name() == "hyperlink" && is_external_hyperlink(child)) {
        child.unwrap();
        changed = true;
      } else {
        walk(child);
      }
    }
  };
  walk(root);
  return changed;
}

bool holds_field_char(const xml::Node& node, std::string_view type) {
  auto check = [&](const xml::Node& n) { return n.local_name() == "fldChar" && attribute_by_local_name(n, "fldCharType") == type; };
  if (check(node)) return true;
  for (const xml::Node& d : node.descendant_elements())
    if (check(d)) return true;
  return false;
}

std::string instruction_texts(const xml::Node& node) {
  std::vector<std::string> parts;
  auto take = [&](const xml::Node& n) {
    if (n.local_name() == "instrText") parts.push_back(n.text_content());
  };
  take(node);
  for (const xml::Node& d : node.descendant_elements()) take(d);
  return text::join(parts, " ");
}

// What the field walk does with a field it finds.
enum class FieldRewrite {
  Keep,        // the field stays, and its content is walked into
  Whole,       // the field goes with its result
  KeepResult,  // the instruction and the marks go; the result stays as content of its own
};

// Walks the fields below `element` and rewrites each as `decide` says from its instruction. A
// simple field (w:fldSimple) is one element, its instruction its instr attribute. A complex field
// stands among the children of a paragraph (or of an element inside one, a text box's content
// excepted): from the child holding its begin mark to the child holding its matching end mark,
// nested fields counted; its instruction is the instruction texts up to its own separate mark,
// its result what lies between that mark and the end. A child holding both marks of a field is
// walked into. `run_level` tells that `element`'s parent is such a place.
bool rewrite_fields(const xml::Node& element, bool run_level, const std::function<FieldRewrite(const std::string&)>& decide) {
  bool changed = false;
  run_level = element.local_name() == "p" || (run_level && element.local_name() != "txbxContent");
  std::vector<xml::Node> children = element.element_children();
  auto remove_child = [&](std::size_t at) {
    xml::Node(children[at]).remove();
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::size_t i = 0;
  while (i < children.size()) {
    xml::Node child = children[i];
    if (child.local_name() == "fldSimple") {
      const FieldRewrite rewrite = decide(attribute_by_local_name(child, "instr"));
      if (rewrite == FieldRewrite::Whole) {
        remove_child(i);
        changed = true;
        continue;
      }
      if (rewrite == FieldRewrite::KeepResult) {
        const std::vector<xml::Node> inner = child.element_children();
        child.unwrap();
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(i), inner.begin(), inner.end());
        changed = true;
        continue;
      }
    } else if (run_level && holds_field_char(child, "begin") && !holds_field_char(child, "end")) {
      // The children of the field's instruction, then its separate and end marks.
      std::optional<std::size_t> separate, end;
      int depth = 0;
      for (std::size_t j = i; j < children.size() && !end; ++j) {
        for (const xml::Node& mark : elements_named(children[j], [](std::string_view n) { return n == "fldChar"; })) {
          const std::string type = attribute_by_local_name(mark, "fldCharType");
          if (type == "begin") ++depth;
          if (type == "separate" && depth == 1 && !separate) separate = j;
          if (type == "end" && --depth == 0) {
            end = j;
            break;
          }
        }
      }
      if (end) {
        const std::size_t code_end = separate.value_or(*end);
        std::vector<std::string> codes;
        for (std::size_t j = i; j <= code_end; ++j) codes.push_back(instruction_texts(children[j]));
        const FieldRewrite rewrite = decide(text::join(codes, " "));
        if (rewrite != FieldRewrite::Keep) {
          std::vector<std::size_t> gone;
          const std::size_t last = rewrite == FieldRewrite::Whole ? *end : code_end;
          for (std::size_t j = i; j <= last; ++j) gone.push_back(j);
          if (last != *end) gone.push_back(*end);
          for (auto it = gone.rbegin(); it != gone.rend(); ++it) remove_child(*it);
          changed = true;
          continue;
        }
      }
    }
    if (rewrite_fields(child, run_level, decide)) changed = true;
    ++i;
  }
  return changed;
}

// Page-number fields go whole.
bool remove_page_number_fields(const xml::Node& root) {
  return rewrite_fields(root, false, [](const std::string& instruction) {
    return is_page_number_instruction(instruction) ? FieldRewrite::Whole : FieldRewrite::Keep;
  });
}

// Drawings and VML pictures go, except those that carry a text box with text: their text stays.
bool remove_image_markers(const xml::Node& root) {
  bool changed = false;
  std::function<void(const xml::Node&)> walk = [&](const xml::Node& node) {
    for (xml::Node child : node.element_children()) {
      if (in(IMAGE_MARKER_LOCAL_NAMES, child.local_name())) {
        bool keeps_text = false;
        for (const xml::Node& box : child.descendants("w:txbxContent")) keeps_text = keeps_text || holds_text(box);
        if (!keeps_text) {
          child.remove();
          changed = true;
          continue;
        }
      }
      walk(child);
    }
  };
  walk(root);
  return changed;
}

// Elements that cannot stand without the relationship they name; any other reference to a
// removed relationship loses only its attribute. A chart's c:externalData (the workbook its data
// was linked from) requires its r:id.
constexpr std::array<std::string_view, 10> NEEDS_ITS_RELATIONSHIP = {
    "headerReference", "footerReference", "attachedTemplate", "altChunk", "chart",
    "relIds",          "OLEObject",       "subDoc",           "control",  "externalData"};

// Removes every reference to one of `removed` (relationship ids of this part): a hyperlink is
// unwrapped (its text stays), an element that needs its relationship goes, any other element
// loses the attribute.
bool remove_dangling_references(const xml::Node& root, const std::set<std::string>& removed) {
  if (removed.empty()) return false;
  std::vector<xml::Node> holders = elements_named(root, [](std::string_view) { return true; });
  bool changed = false;
  // Last first: every element below a holder is handled before the holder itself, so no handle
  // is used after its element was removed.
  for (auto it = holders.rbegin(); it != holders.rend(); ++it) {
    xml::Node element = *it;
    std::vector<xml::Attribute> dangling;
    for (const auto& attr : element.attributes())
      if (attr.namespace_uri == xml::ns::R && removed.contains(attr.value)) dangling.push_back(attr);
    if (dangling.empty()) continue;
    changed = true;
    const std::string local = element.local_name();
    if (local == "hyperlink" && element != root) {
      element.unwrap();
    } else if (in(NEEDS_ITS_RELATIONSHIP, local) && element != root) {
      element.remove();
    } else {
      for (const auto& attr : dangling) element.remove_attribute(attribute_key(attr));
    }
  }
  return changed;
}

// Fields that bring in a picture or text from outside lose their instruction; their result (the
// picture or text last brought in) stays as content of its own.
bool remove_external_include_fields(const xml::Node& root) {
  return rewrite_fields(root, false, [](const std::string& instruction) {
    return is_external_include_instruction(instruction) ? FieldRewrite::KeepResult : FieldRewrite::Keep;
  });
}

// Custom XML markup in the text loses its markup (its content stays), and content controls their
// bindings to the custom XML data that goes.
bool remove_custom_xml_markup(const xml::Node& root) {
  bool changed = false;
  std::function<void(const xml::Node&)> walk = [&](const xml::Node& node) {
    for (xml::Node child : node.element_children()) {
      const std::string local = child.local_name();
      if (local == "dataBinding") {
        child.remove();
        changed = true;
        continue;
      }
      walk(child);
      if (local == "customXml") {
        for (xml::Node properties : child.element_children())
          if (properties.local_name() == "customXmlPr") properties.remove();
        child.unwrap();
        changed = true;
      }
    }
  };
  walk(root);
  return changed;
}

// ---- Images -------------------------------------------------------------------------------

std::uint32_t be32(std::string_view d, std::size_t at) {
  return (std::uint32_t(std::uint8_t(d[at])) << 24) | (std::uint32_t(std::uint8_t(d[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(d[at + 2])) << 8) | std::uint32_t(std::uint8_t(d[at + 3]));
}

StrippedImage strip_jpeg_metadata(std::string_view data) {
  if (data.size() < 2 || std::uint8_t(data[0]) != 0xFF || std::uint8_t(data[1]) != 0xD8) return {std::string(data), false};
  StrippedImage out{std::string(data.substr(0, 2)), false};
  std::size_t pos = 2;
  while (data.size() - pos >= 4) {
    const std::uint8_t lead = std::uint8_t(data[pos]);
    const std::uint8_t marker = std::uint8_t(data[pos + 1]);
    if (lead != 0xFF || marker == 0xDA || marker == 0xD9) break;
    const std::size_t length = (std::size_t(std::uint8_t(data[pos + 2])) << 8) | std::uint8_t(data[pos + 3]);
    if (length < 2 || pos + 2 + length > data.size()) break;
    if (marker == 0xE1 || marker == 0xED || marker == 0xFE) {
      out.changed = true;
    } else {
      out.data.append(data.substr(pos, 2 + length));
    }
    pos += 2 + length;
  }
  out.data.append(data.substr(pos));
  return out;
}

StrippedImage strip_png_metadata(std::string_view data) {
  static constexpr std::string_view SIGNATURE("\x89PNG\r\n\x1a\n", 8);
  if (data.substr(0, 8) != SIGNATURE) return {std::string(data), false};
  StrippedImage out{std::string(SIGNATURE), false};
  std::size_t pos = 8;
  while (data.size() - pos >= 12) {
    const std::uint64_t length = be32(data, pos);
    const std::string_view type = data.substr(pos + 4, 4);
    if (pos + 12 + length > data.size()) break;
    const std::size_t chunk = static_cast<std::size_t>(12 + length);
    if (type == "eXIf" || type == "iTXt" || type == "tEXt" || type == "tIME" || type == "zTXt") {
      out.changed = true;
    } else {
      out.data.append(data.substr(pos, chunk));
    }
    pos += chunk;
    if (type == "IEND") break;
  }
  out.data.append(data.substr(pos));
  return out;
}

// ---- The rewrite ----------------------------------------------------------------------------

bool dropped(const Selection& s, std::string_view name) {
  return (s.has("clear_doc_properties") && name == docx::parts::CUSTOM_PROPERTIES) ||
         (s.has("clear_thumbnail") && is_thumbnail_part(name)) || (s.has("clear_comments") && is_comment_part(name)) ||
         (s.has("clear_headers") && is_header_part(name)) || (s.has("clear_footers") && is_footer_part(name)) ||
         (s.has("clear_footnotes") && is_footnote_part(name)) || (s.has("clear_endnotes") && is_endnote_part(name)) ||
         (s.has("delete_images") && starts_with(name, docx::parts::MEDIA_FOLDER));
}

// The relationship steps of one relationships part (the package's or a part's), in order. The
// ids they remove are added to `removed`. Any internal relationship whose target the rewrite
// drops goes too, so no relationship names a missing part.
bool relationship_steps(const Selection& s, std::string_view name, const std::set<std::string, std::less<>>& dropped_parts,
                        xml::Node root, std::set<std::string>& removed) {
  bool changed = false;
  auto step = [&](bool applies, const RelationshipTest& pick) {
    if (applies && remove_relationships(root, pick, removed)) changed = true;
  };
  const bool package = name == docx::parts::PACKAGE_RELATIONSHIPS;
  step(package && s.has("clear_doc_properties"), [](auto type, auto target, auto) {
    return ends_with(type, "/custom-properties") || target == docx::parts::CUSTOM_PROPERTIES;
  });
  step(package && s.has("clear_thumbnail"), [](auto, std::string_view target, auto) {
    if (starts_with(target, "/")) target.remove_prefix(1);
    return starts_with(target, "docProps/thumbnail");
  });
  // Links to files outside (a template, a linked picture, an included file) name the author's
  // disk or server.
  step(s.has("clear_doc_properties"), [](auto type, auto, auto mode) {
    return text::lower(mode) == "external" && !text::contains(text::lower(type), "hyperlink");
  });
  step(s.has("clear_hyperlinks"), [](auto type, auto, auto mode) {
    return text::contains(text::lower(type), "hyperlink") || text::lower(mode) == "external";
  });
  step(s.has("clear_comments"), [](auto type, auto target, auto) { return is_comment_relationship(type, target); });
  step(s.has("clear_headers") || s.has("clear_footers"), [&](auto type, auto target, auto) {
    return (s.has("clear_headers") && is_header_relationship(type, target)) ||
           (s.has("clear_footers") && is_footer_relationship(type, target));
  });
  step(s.has("clear_footnotes") || s.has("clear_endnotes"), [&](auto type, auto target, auto) {
    return (s.has("clear_footnotes") && is_footnote_relationship(type, target)) ||
           (s.has("clear_endnotes") && is_endnote_relationship(type, target));
  });
  step(s.has("delete_images"), [](std::string_view type, std::string_view target, auto) {
    return ends_with(text::lower(type), "/image") || starts_with(target, "media/") || starts_with(target, "../media/");
  });
  const std::string source = source_of_relationships(name).value_or("");
  step(!dropped_parts.empty(), [&](auto, std::string_view target, std::string_view mode) {
    if (text::lower(mode) == "external") return false;
    return dropped_parts.contains(docx::resolve_target(source, target));
  });
  return changed;
}

bool content_type_removed(const Selection& s, std::string_view part_name) {
  std::string_view bare = part_name;
  if (starts_with(bare, "/")) bare.remove_prefix(1);
  return (s.has("clear_doc_properties") && part_name == "/docProps/custom.xml") ||
         (s.has("clear_thumbnail") && starts_with(part_name, "/docProps/thumbnail")) ||
         (s.has("clear_comments") && in(COMMENT_PART_NAMES, bare)) ||
         (s.has("clear_headers") && is_header_part(bare)) || (s.has("clear_footers") && is_footer_part(bare)) ||
         (s.has("clear_footnotes") && part_name == "/word/footnotes.xml") ||
         (s.has("clear_endnotes") && part_name == "/word/endnotes.xml") ||
         (s.has("delete_images") && starts_with(part_name, "/word/media/"));
}

// The XML and image steps of one kept entry, in order.
void entry_steps(const Selection& s, const std::string& name, PartData& part,
                 const std::map<std::string, std::set<std::string>, std::less<>>& removed_by_source,
                 const json::Value& payloads, const std::set<std::string, std::less<>>& dropped_lower) {
  auto on_tree = [&](bool applies, const std::function<bool(xml::Node)>& step) {
    if (!applies) return;
    xml::Document* tree = part.tree();
    if (tree != nullptr && step(tree->root())) part.mark_changed();
  };
  on_tree(s.has("clear_doc_properties") && name == docx::parts::CORE_PROPERTIES, clear_core_properties);
  on_tree(s.has("clear_doc_properties") && name == docx::parts::APP_PROPERTIES, clear_app_identity);
  const bool word_xml = is_word_xml(name);
  on_tree(s.has("clear_hyperlinks") && word_xml, unwrap_hyperlinks);
  on_tree(s.has("clear_comments") && word_xml, [](xml::Node root) {
    return remove_elements(root, [](std::string_view n) { return in(COMMENT_MARKER_LOCAL_NAMES, n); });
  });
  on_tree((s.has("clear_headers") || s.has("clear_footers")) && name == docx::parts::DOCUMENT, [&](xml::Node root) {
    return remove_elements(root, [&](std::string_view n) {
      return (s.has("clear_headers") && n == "headerReference") || (s.has("clear_footers") && n == "footerReference");
    });
  });
  on_tree(s.has("clear_page_numbers") && word_xml, remove_page_number_fields);
  on_tree((s.has("clear_footnotes") || s.has("clear_endnotes")) && word_xml, [&](xml::Node root) {
    return remove_elements(root, [&](std::string_view n) {
      return (s.has("clear_footnotes") && (n == "footnoteReference" || n == "footnoteRef")) ||
             (s.has("clear_endnotes") && (n == "endnoteReference" || n == "endnoteRef"));
    });
  });
  on_tree(s.has("delete_images") && word_xml, remove_image_markers);
  if (s.has("clear_image_metadata") && starts_with(name, docx::parts::MEDIA_FOLDER)) {
    StrippedImage stripped = strip_image_metadata(name, part.raw());
    if (stripped.changed) part.set_bytes(std::move(stripped.data));
  }
  on_tree(name == docx::parts::CONTENT_TYPES, [&](xml::Node root) {
    bool changed = false;
    for (xml::Node child : root.element_children()) {
      auto part_name = child.attribute("PartName");
      if (!part_name) continue;
      const std::string bare = text::lower(starts_with(*part_name, "/") ? part_name->substr(1) : *part_name);
      if (content_type_removed(s, *part_name) || dropped_lower.contains(bare)) {
        child.remove();
        changed = true;
        continue;
      }
      // Without its macros the document is a plain one.
      const std::string type = child.attribute_or("ContentType");
      if (s.has("clear_doc_properties") && bare == docx::parts::DOCUMENT && text::contains(type, "macroEnabled")) {
        child.set_attribute("ContentType", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
        changed = true;
      }
    }
    return changed;
  });
  on_tree(s.has("clear_doc_properties") && word_xml, remove_external_include_fields);
  on_tree(s.has("clear_doc_properties") && word_xml, remove_custom_xml_markup);
  const bool formats = s.has("format_body_text") || s.has("format_heading_text") || s.has("format_table_text");
  if (name == docx::parts::DOCUMENT && (s.has("set_page_margins") || formats)) {
    auto payload_of = [&](std::string_view id) {
      if (!payloads.is_object() || !s.has(id)) return json::Value::object();
      auto found = payloads.find(std::string(id));
      return found != payloads.end() && found->is_object() ? *found : json::Value::object();
    };
    on_tree(s.has("set_page_margins"), [&](xml::Node root) { return set_page_margins(root, payload_of("set_page_margins")); });
    on_tree(formats, [&](xml::Node root) {
      json::Value selected = json::Value::object();
      for (std::string_view id : {"format_body_text", "format_heading_text", "format_table_text"})
        selected[std::string(id)] = payload_of(id);
      return apply_mechanical_formatting(root, selected);
    });
  }
  // Last: no reference to a relationship that the rewrite removed.
  if (auto found = removed_by_source.find(name); found != removed_by_source.end()) {
    on_tree(true, [&](xml::Node root) { return remove_dangling_references(root, found->second); });
  }
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace

// ---- Predicates -----------------------------------------------------------------------------

bool is_thumbnail_part(std::string_view name) { return starts_with(name, "docProps/thumbnail"); }
bool is_header_part(std::string_view name) { return header_footer_kind(name) == "header"; }
bool is_footer_part(std::string_view name) { return header_footer_kind(name) == "footer"; }
bool is_footnote_part(std::string_view name) {
  return name == docx::parts::FOOTNOTES || name == docx::parts::FOOTNOTES_RELATIONSHIPS;
}
bool is_endnote_part(std::string_view name) {
  return name == docx::parts::ENDNOTES || name == docx::parts::ENDNOTES_RELATIONSHIPS;
}
bool is_comment_part(std::string_view name) {
  return in(COMMENT_PART_NAMES, name) || in(COMMENT_RELATIONSHIP_PART_NAMES, name);
}

bool is_header_relationship(std::string_view type, std::string_view target) {
  return ends_with(text::lower(type), "/header") || relationship_targets(target, "header");
}
bool is_footer_relationship(std::string_view type, std::string_view target) {
  return ends_with(text::lower(type), "/footer") || relationship_targets(target, "footer");
}
bool is_footnote_relationship(std::string_view type, std::string_view target) {
  return ends_with(text::lower(type), "/footnotes") || target == "footnotes.xml";
}
bool is_endnote_relationship(std::string_view type, std::string_view target) {
  return ends_with(text::lower(type), "/endnotes") || target == "endnotes.xml";
}
bool is_comment_relationship(std::string_view type, std::string_view target) {
  const std::string file = last_segment(target);
  if (file == "people.xml" || file == "commentsIds.xml" || file == "commentsExtended.xml" || file == "comments.xml")
    return true;
  const std::string lowered = text::lower(type);
  return ends_with(lowered, "/comments") || ends_with(lowered, "/commentsextended") || ends_with(lowered, "/commentsids") ||
         ends_with(lowered, "/people");
}

bool is_page_number_instruction(std::string_view instruction) {
  auto words = text::split_whitespace(instruction);
  if (words.empty()) return false;
  const std::string first = text::upper(words.front());
  return first == "PAGE" || first == "NUMPAGES";
}

StrippedImage strip_image_metadata(std::string_view entry_name, std::string_view data) {
  const std::string lowered = text::lower(entry_name);
  if (ends_with(lowered, ".jpg") || ends_with(lowered, ".jpeg")) return strip_jpeg_metadata(data);
  if (ends_with(lowered, ".png")) return strip_png_metadata(data);
  return {std::string(data), false};
}

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  for (char c : name)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view segment = name.substr(start, slash - start);
    // An empty last segment names a folder ("word/"); empty segments elsewhere are refused.
    if (segment.empty() && slash != name.size()) return false;
    if (segment == "." || segment == "..") return false;
    start = slash + 1;
  }
  return true;
}

std::vector<std::string> copy_without_unsafe_entries(const fs::path& source, const fs::path& output) {
  std::vector<std::string> unsafe;
  {
    zip_archive::ZipReader reader(source);
    for (const auto& entry : reader.entries())
      if (!is_safe_entry_name(entry.name)) unsafe.push_back(entry.name);
    if (!unsafe.empty()) {
      zip_archive::PackageChanges changes;
      changes.remove = unsafe;
      zip_archive::rewrite_package(reader, output, changes);
    }
  }
  return unsafe;
}

namespace {

// %XX escapes of a relationship target decoded (part names are stored unescaped in the archive).
std::string percent_decoded(std::string_view target) {
  std::string out;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += target[i];
    }
  }
  return out;
}

std::string relationships_part_of(const std::string& part) {
  const auto slash = part.rfind('/');
  if (slash == std::string::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

}  // namespace

std::vector<HiddenPart> hidden_parts(const zip_archive::ZipReader& package) {
  // Entry names by their lower-case form (part names compare without letter case).
  std::map<std::string, std::string> by_lower;
  for (const auto& entry : package.entries())
    if (!entry.is_directory()) by_lower.emplace(text::lower(entry.name), entry.name);
  struct Link {
    std::string type, target;  // target: lower-case part name
  };
  auto links_of = [&](const std::string& part) {
    std::vector<Link> links;
    const auto rels = by_lower.find(text::lower(part.empty() ? std::string(docx::parts::PACKAGE_RELATIONSHIPS) : relationships_part_of(part)));
    if (rels == by_lower.end()) return links;
    try {
      const auto doc = xml::Document::parse(package.read(rels->second), rels->second);
      for (const xml::Node& rel : doc.root().element_children()) {
        if (text::lower(attribute_by_local_name(rel, "TargetMode")) == "external") continue;
        const std::string target = attribute_by_local_name(rel, "Target");
        std::string resolved = text::lower(docx::resolve_target(part, target));
        if (!by_lower.count(resolved)) resolved = text::lower(docx::resolve_target(part, percent_decoded(target)));
        links.push_back({text::lower(attribute_by_local_name(rel, "Type")), resolved});
      }
    } catch (const std::exception&) {
    }
    return links;
  };
  // What the package's relationships reach, part by part.
  std::set<std::string> reached;
  std::set<std::string> ole, kept_by_charts;
  std::vector<std::string> queue = {""};
  while (!queue.empty()) {
    const std::string part = queue.back();
    queue.pop_back();
    const bool chart = part.starts_with("word/charts/");
    for (const Link& link : links_of(part)) {
      const bool embedded = link.type.ends_with("/oleobject") || link.type.ends_with("/package");
      if (embedded) (chart ? kept_by_charts : ole).insert(link.target);
      const auto found = by_lower.find(link.target);
      if (found == by_lower.end() || !reached.insert(link.target).second) continue;
      queue.push_back(found->second);
    }
  }
  // Without a main document reached, what is reached says nothing.
  const bool graph_known = reached.count(std::string(docx::parts::DOCUMENT)) > 0;
  std::vector<HiddenPart> found;
  for (const auto& entry : package.entries()) {
    if (entry.is_directory()) continue;
    const std::string lower = text::lower(entry.name);
    if (lower == "[content_types].xml" || lower.ends_with(".rels")) continue;
    std::string kind;
    if (lower.starts_with("customxml/")) kind = "custom_xml";
    else if (lower.starts_with("word/") && (lower.ends_with("/vbaproject.bin") || lower.ends_with("/vbadata.xml")))
      kind = "macro";
    else if (lower.starts_with("word/activex/")) kind = "activex";
    else if (ole.count(lower) && !kept_by_charts.count(lower)) kind = "ole";
    // The property parts are the properties' own clean-up (emptied, or dropped for custom ones).
    else if (graph_known && !reached.count(lower) && lower != "docprops/core.xml" && lower != "docprops/app.xml" &&
             lower != "docprops/custom.xml")
      kind = "unreferenced";
    if (!kind.empty()) found.push_back({entry.name, kind});
  }
  return found;
}

bool is_external_include_instruction(std::string_view instruction) {
  auto words = text::split_whitespace(instruction);
  if (words.empty()) return false;
  const std::string first = text::upper(words.front());
  return first == "INCLUDEPICTURE" || first == "INCLUDETEXT";
}

// ---- Entry point ----------------------------------------------------------------------------

MetadataCleanupResult clean_selected_metadata(const fs::path& source_path, const fs::path& output_path,
                                              const std::vector<std::string>& selected_action_ids,
                                              const json::Value& action_payloads) {
  MetadataCleanupResult result;
  result.output_path = output_path;
  Selection selection;
  std::set<std::string> seen;
  for (const std::string& id : selected_action_ids) {
    if (!seen.insert(id).second) continue;
    if (in(SUPPORTED_ACTIONS, id)) {
      result.executed_actions.push_back(id);
      selection.ids.insert(id);
    } else {
      result.skipped_actions.push_back(id);
    }
  }
  if (same_file(source_path, output_path))
    throw errors::ValueError("输出文件不能与源文件相同：" + output_path.filename().string());
  if (output_path.has_parent_path()) fs::create_directories(output_path.parent_path());

  if (selection.ids.empty()) {
    fs::copy_file(source_path, output_path, fs::copy_options::overwrite_existing);
    fs::last_write_time(output_path, fs::last_write_time(source_path));
    return result;
  }

  zip_archive::ZipReader source(source_path);
  std::set<std::string, std::less<>> dropped_parts;
  for (const auto& entry : source.entries())
    if (dropped(selection, entry.name)) dropped_parts.insert(entry.name);
  if (selection.has("clear_doc_properties"))
    for (const HiddenPart& hidden : hidden_parts(source)) dropped_parts.insert(hidden.name);
  // A relationships part goes with its source part; no entry of an unsafe name is written.
  for (const auto& entry : source.entries()) {
    const auto owner = source_of_relationships(entry.name);
    if ((owner && !owner->empty() && dropped_parts.contains(*owner)) || !is_safe_entry_name(entry.name))
      dropped_parts.insert(entry.name);
  }
  std::set<std::string, std::less<>> dropped_lower;
  for (const std::string& name : dropped_parts) dropped_lower.insert(text::lower(name));

  // Relationship parts first: what they remove is known before their source parts are edited.
  zip_archive::PackageChanges changes;
  std::map<std::string, std::set<std::string>, std::less<>> removed_by_source;
  std::map<std::string, PartData, std::less<>> rels_parts;
  for (const auto& entry : source.entries()) {
    if (dropped_parts.contains(entry.name) || !is_relationships(entry.name)) continue;
    PartData part(entry.name, source.read(entry));
    xml::Document* tree = part.tree();
    if (tree == nullptr) continue;
    std::set<std::string> removed;
    if (relationship_steps(selection, entry.name, dropped_parts, tree->root(), removed)) {
      part.mark_changed();
      if (auto owner = source_of_relationships(entry.name); owner && !owner->empty())
        removed_by_source[*owner].insert(removed.begin(), removed.end());
      changes.replace.emplace(entry.name, part.take());
    }
  }

  bool changed = !dropped_parts.empty() || !changes.replace.empty();
  for (const auto& entry : source.entries()) {
    if (dropped_parts.contains(entry.name)) {
      changes.remove.push_back(entry.name);
      continue;
    }
    if (is_relationships(entry.name) || entry.is_directory()) continue;
    const bool may_change = is_word_xml(entry.name) || entry.name == docx::parts::CORE_PROPERTIES ||
                            entry.name == docx::parts::APP_PROPERTIES || entry.name == docx::parts::CONTENT_TYPES ||
                            starts_with(entry.name, docx::parts::MEDIA_FOLDER) || removed_by_source.contains(entry.name);
    if (!may_change) continue;
    PartData part(entry.name, source.read(entry));
    entry_steps(selection, entry.name, part, removed_by_source, action_payloads, dropped_lower);
    if (part.changed()) {
      changes.replace.emplace(entry.name, part.take());
      changed = true;
    }
  }
  zip_archive::rewrite_package(source, output_path, changes);
  result.changed = changed;
  return result;
}

}  // namespace tessaly::conservative_cleanup
