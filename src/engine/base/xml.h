#pragma once
// XML documents over libxml2, for the OpenXML parts of .docx packages.
//
// Parsing is safe for hostile input: no network (XML_PARSE_NONET), no entity substitution, no DTD
// loading or attribute defaults, no XInclude, and a part that carries a DOCTYPE is refused before
// its internal subset is read. libxml2's own size limits stay on (no XML_PARSE_HUGE). Text nodes
// are kept exactly, white space included; CDATA sections are read as plain text.
//
// A Document owns its libxml2 tree. A Node is a light handle to one node of a tree: it is valid as
// long as its Document lives and the node has not been removed. Handles compare equal when they
// name the same node. A default-constructed Node is null; navigation that finds nothing gives a
// null Node, never an exception.
//
// Names may be written with the usual OOXML prefixes ("w:p", "r:id", "a:blip"): those prefixes
// stand for fixed namespace URIs (ooxml_namespaces()), whatever prefixes the part itself declares.
// A name without a prefix means no namespace: "Id" and "Target" are plain attributes, while the
// elements of relationship and content-type parts are named "rel:Relationship", "ct:Override".
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/errors.h"

struct _xmlDoc;
struct _xmlNode;

namespace tessaly::xml {

// The message of a part refused because a text node, attribute value or name in it is longer
// than the parser allows; the part's name follows.
inline constexpr std::string_view PART_TOO_LARGE = "文档内容过大，无法读取：";

// The messages of a part refused when parsed, each followed by the part's name: one Chinese
// text per cause, the parser's own words kept apart in XmlError::detail().
inline constexpr std::string_view PART_HAS_DOCTYPE = "文档部件含有文档类型声明（DOCTYPE），为安全起见不予读取：";
inline constexpr std::string_view PART_TOO_DEEP = "文档内容嵌套层级过深，无法读取：";
inline constexpr std::string_view PART_MALFORMED = "文档部件不是有效的 XML，文件可能已损坏：";

// The part is not well-formed XML, carries a DOCTYPE, or an operation on it failed. A parse
// failure's message is one of the texts above with the part's name (and the line where the
// parser stopped, never an excerpt of the part's text), or PART_TOO_LARGE with the part's name;
// detail() holds libxml2's own message for the log. The type name is "XMLSyntaxError".
class XmlError : public errors::Error {
 public:
  explicit XmlError(const std::string& message) : Error("XMLSyntaxError", message) {}
  // A refusal whose message is for the user and whose detail is the parser's own words.
  static XmlError refusal(const std::string& message, std::string detail) {
    XmlError error(message);
    error.set_detail(std::move(detail));
    return error;
  }

 protected:
  XmlError(std::string type_name, const std::string& message) : Error(std::move(type_name), message) {}
};

// An XPath expression that does not compile or evaluate. The type name is "XPathEvalError".
class XPathError : public XmlError {
 public:
  explicit XPathError(const std::string& message) : XmlError("XPathEvalError", message) {}
};

// Namespace URIs of the OOXML vocabularies.
namespace ns {
inline constexpr const char* W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* A = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char* WPS = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
inline constexpr const char* WPG = "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup";
inline constexpr const char* WPC = "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas";
inline constexpr const char* WP14 = "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing";
inline constexpr const char* PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char* C = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr const char* DGM = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
inline constexpr const char* MC = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* V = "urn:schemas-microsoft-com:vml";
inline constexpr const char* O = "urn:schemas-microsoft-com:office:office";
inline constexpr const char* W10 = "urn:schemas-microsoft-com:office:word";
inline constexpr const char* M = "http://schemas.openxmlformats.org/officeDocument/2006/math";
inline constexpr const char* W14 = "http://schemas.microsoft.com/office/word/2010/wordml";
inline constexpr const char* W15 = "http://schemas.microsoft.com/office/word/2012/wordml";
inline constexpr const char* WNE = "http://schemas.microsoft.com/office/word/2006/wordml";
inline constexpr const char* CP = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr const char* DC = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* DCTERMS = "http://purl.org/dc/terms/";
inline constexpr const char* DCMITYPE = "http://purl.org/dc/dcmitype/";
inline constexpr const char* XSI = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* VT = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr const char* EP = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char* CUSTOM = "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr const char* REL = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* CT = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* XML = "http://www.w3.org/XML/1998/namespace";
}  // namespace ns

// The fixed prefix table: (prefix, URI) pairs for w, r, a, wp, wps, wpg, wpc, wp14, pic, c, dgm,
// mc, v, o, w10, m, w14, w15, wne, cp, dc, dcterms, dcmitype, xsi, vt, ep, custom, rel, ct, xml.
// Every XPath evaluation has all of them registered.
const std::vector<std::pair<std::string, std::string>>& ooxml_namespaces();
// The URI of a prefix of the table, or nullopt.
std::optional<std::string> namespace_uri(std::string_view prefix);

// Attribute handles come only from XPath results ("//w:rFonts/@w:ascii"): their text() is the value.
enum class NodeKind { Null, Element, Text, CData, Comment, ProcessingInstruction, Document, Attribute, Other };

// One attribute of an element, as stored.
struct Attribute {
  std::string namespace_uri;  // empty for an attribute without namespace
  std::string prefix;         // the prefix the part uses, empty without one
  std::string local_name;
  std::string value;
};

class Document;

class Node {
 public:
  Node() = default;
  explicit Node(_xmlNode* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  bool is_null() const { return node_ == nullptr; }
  bool operator==(const Node& other) const { return node_ == other.node_; }
  bool operator!=(const Node& other) const { return node_ != other.node_; }
  _xmlNode* raw() const { return node_; }

  NodeKind kind() const;
  bool is_element() const { return kind() == NodeKind::Element; }
  bool is_text() const;  // a text or CDATA node

  // The element's local name ("p" for w:p), empty for other nodes.
  std::string local_name() const;
  // The element's namespace URI, empty without one.
  std::string namespace_uri() const;
  // The prefix the part uses for the element, empty without one.
  std::string prefix() const;
  // "prefix:local" as the part writes it ("local" without prefix).
  std::string qualified_name() const;
  // True when the element has this name: "w:p" (a prefix of the table), "{uri}local" (Clark form)
  // or "local" (no namespace). An unknown prefix never matches.
  bool is(std::string_view name) const;
  // True when the element has this namespace URI and local name.
  bool is(std::string_view namespace_uri, std::string_view local_name) const;

  // Attribute by name in the forms of is(): "w:val", "{uri}local" or "Id" (no namespace).
  std::optional<std::string> attribute(std::string_view name) const;
  std::optional<std::string> attribute(std::string_view namespace_uri, std::string_view local_name) const;
  // The attribute's value, or `fallback` when it is absent.
  std::string attribute_or(std::string_view name, std::string_view fallback = "") const;
  bool has_attribute(std::string_view name) const { return attribute(name).has_value(); }
  // Every attribute of the element, in document order (namespace declarations not included).
  std::vector<Attribute> attributes() const;

  // Navigation (all nodes: elements, text, comments, ...).
  Node parent() const;
  Node first_child() const;
  Node last_child() const;
  Node next_sibling() const;
  Node previous_sibling() const;
  std::vector<Node> children() const;
  // Element navigation.
  Node first_element_child() const;
  Node next_element_sibling() const;
  Node previous_element_sibling() const;
  std::vector<Node> element_children() const;
  // The element after this one in document order among the descendants of `root` (its first
  // child element, else the next element after it or after its nearest ancestor below `root`),
  // or null after the last: the order of descendant_elements(), walked lazily, so that a scan
  // that stops early pays only for what it read. `root.next_element_within(root)` is the first.
  Node next_element_within(const Node& root) const;
  // The first child element with this name (forms of is()), or null.
  Node child(std::string_view name) const;
  // Every child element with this name, in order.
  std::vector<Node> children(std::string_view name) const;
  // Every descendant element with this name, in document order (the node itself excluded).
  std::vector<Node> descendants(std::string_view name) const;
  // Every descendant element, in document order (the node itself excluded).
  std::vector<Node> descendant_elements() const;
  // The nearest ancestor element with this name, or null.
  Node ancestor(std::string_view name) const;
  // The Document this node belongs to (the libxml2 document; never owns it).
  _xmlDoc* raw_document() const;

  // The node's own text: the content of a text, CDATA, comment or processing-instruction node;
  // empty for elements.
  std::string text() const;
  // The concatenated text of every descendant text node, in document order.
  std::string text_content() const;

  // The element path as libxml2 writes it: "/w:document/w:body/w:p[12]/w:r[3]", with a 1-based
  // position where same-named siblings exist. Empty when no path can be made.
  std::string element_path() const;
  // The line of the node in its part (0 when unknown).
  long line() const;

  // XPath with this node as the context node and the prefix table registered. Throws XPathError
  // for an invalid expression. select() gives the nodes of a node-set (empty for other results).
  std::vector<Node> select(std::string_view xpath) const;
  Node select_one(std::string_view xpath) const;  // the first node, or null
  std::string eval_string(std::string_view xpath) const;
  double eval_number(std::string_view xpath) const;
  bool eval_bool(std::string_view xpath) const;

  // The node as XML text (no declaration); namespace declarations of ancestors are not repeated.
  std::string to_string() const;

  // Changes. Names take the forms of is(); a prefix of the table is declared on the document's
  // root element when the part has no declaration for its URI. Throws XmlError for a name whose
  // prefix is unknown, or when the node is not of a kind that can take the change.
  void set_attribute(std::string_view name, std::string_view value);
  void remove_attribute(std::string_view name);  // no effect when absent
  // Replaces the element's children by one text node (or sets a text node's content).
  void set_text(std::string_view text);
  // New nodes, attached at once (so no node can be left without an owner).
  Node append_element(std::string_view name);
  Node prepend_element(std::string_view name);
  Node insert_element_before(std::string_view name);  // as the previous sibling of this node
  Node insert_element_after(std::string_view name);   // as the next sibling of this node
  Node append_text(std::string_view text);
  // Deep copies of `source` (from any document), attached here.
  Node append_copy(const Node& source);
  Node insert_copy_before(const Node& source);
  Node insert_copy_after(const Node& source);
  // Moves an existing node of the same document to its new place; returns it.
  Node append_child(const Node& node);
  Node insert_before(const Node& node);  // `node` becomes this node's previous sibling
  Node insert_after(const Node& node);   // `node` becomes this node's next sibling
  // Removes this node with everything below it; the handle (and handles into it) are invalid
  // afterwards.
  void remove();
  // Replaces this element by its children, in place; the handle is invalid afterwards.
  void unwrap();

 private:
  _xmlNode* node_ = nullptr;
};

// Element paths of many nodes of one tree that no longer changes, each exactly as
// Node::element_path() writes it. An element's position among its like-named siblings is counted
// from the nearest such sibling already placed and kept, so that the paths of all the runs of a
// paragraph of many runs (or of all the paragraphs of a long body) cost their number, not its
// square. Not safe for use from several threads at once; valid while the tree lives unchanged.
class ElementPaths {
 public:
  ElementPaths();
  ~ElementPaths();
  ElementPaths(const ElementPaths&) = delete;
  ElementPaths& operator=(const ElementPaths&) = delete;

  std::string path(const Node& node);

 private:
  struct Positions;
  std::unique_ptr<Positions> positions_;
};

// Hashing for node handles (unordered maps and sets keyed by node).
struct NodeHash {
  std::size_t operator()(const Node& node) const noexcept { return std::hash<const void*>()(node.raw()); }
};

// How a document is written back.
struct SerializeOptions {
  enum class Standalone { Yes, No, Omit };
  bool declaration = true;                   // <?xml version="1.0" encoding="UTF-8" ...?>
  Standalone standalone = Standalone::Yes;   // standalone="yes" by default
};

class Document {
 public:
  Document() = default;
  // Parses UTF-8 (or declared-encoding) bytes. `name` is used in error messages only. libxml2
  // prints nothing: its errors on this thread go to a handler of the parse while it runs.
  static Document parse(std::string_view bytes, std::string_view name = "");
  // A new document with one root element ("w:document"); its prefix is declared on it.
  static Document create(std::string_view root_name);

  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  explicit operator bool() const { return doc_ != nullptr; }
  _xmlDoc* raw() const { return doc_; }

  // The root element (null for an empty Document).
  Node root() const;

  // XPath from the document node, with the prefix table registered (see Node::select).
  std::vector<Node> select(std::string_view xpath) const;
  Node select_one(std::string_view xpath) const;
  std::string eval_string(std::string_view xpath) const;
  double eval_number(std::string_view xpath) const;
  bool eval_bool(std::string_view xpath) const;

  // The document as bytes: by default '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
  // a line break, then the content in UTF-8 as the tree holds it (no re-indentation).
  std::string serialize(const SerializeOptions& options = {}) const;
  // Canonical XML 1.0 (without comments) of the whole document.
  std::string canonical() const;

  // A deep copy.
  Document clone() const;

 private:
  explicit Document(_xmlDoc* doc) : doc_(doc) {}
  _xmlDoc* doc_ = nullptr;
};

}  // namespace tessaly::xml
