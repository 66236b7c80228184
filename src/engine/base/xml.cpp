/*
 * Wraps libxml2 trees in light Node handles and an owning Document, covering strict parsing,
 * navigation, XPath, editing and serialisation. Names arrive as "prefix:local", "{uri}local" or a
 * bare local name; prefixes are resolved against the fixed table in ooxml_namespaces(), not
 * against what the document declares. A Document frees its tree when it is destroyed or assigned
 * over, so Node handles into that tree must not outlive it, nor the removal of the node they point
 * to. Lookups with an unknown prefix come back empty, while edits with one throw XmlError. Edits
 * link a node first and then repair its namespace pointers, because that repair searches the
 * declarations in scope at the new place.
 */
#include "engine/base/xml.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tessaly::xml {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
// Null becomes an empty string, so callers cannot tell an absent libxml2 string from an empty one.
std::string str(const xmlChar* s) { return s ? std::string(C(s)) : std::string(); }

// Takes ownership of a libxml2-allocated string.
std::string take(xmlChar* s) {
  // The bytes are copied before the free, so the result does not depend on libxml2's memory.
  std::string out = str(s);
  if (s) xmlFree(s);
  return out;
}

void ensure_init() {
  // Parsing, creating and XPath may each come first and on different threads; the flag lets one of
  // them run the initialisation while the others wait for it.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// A name split into namespace URI and local name. `valid` is false for an unknown prefix.
struct QName {
  std::string uri;
  std::string local;
  // For the "{uri}local" form this is the table's prefix for that URI, or empty when the table
  // lacks it. It serves as the preferred prefix when a declaration has to be added.
  std::string prefix;
  // Also false for a "{" without its closing "}".
  bool valid = true;
};

// "w:p" gives the table's URI for w and local name "p"; "{urn:x}p" gives URI "urn:x" and "p" even
// when the table lacks that URI; plain "p" gives an empty URI, which means no namespace rather
// than the default one.
QName split_name(std::string_view name) {
  QName q;
  if (!name.empty() && name.front() == '{') {
    auto close = name.find('}');
    if (close == std::string_view::npos) {
      q.valid = false;
      return q;
    }
    // With "{ab}c" the brace closes at 3, so substr(1, 2) is "ab" and substr(4) is "c".
    q.uri = std::string(name.substr(1, close - 1));
    q.local = std::string(name.substr(close + 1));
    for (const auto& [prefix, uri] : ooxml_namespaces()) {
      if (uri == q.uri) {
        q.prefix = prefix;
        break;
      }
    }
    return q;
  }
  // The first colon splits the name, so "w:a:b" has the local name "a:b".
  auto colon = name.find(':');
  if (colon == std::string_view::npos) {
    q.local = std::string(name);
    return q;
  }
  q.prefix = std::string(name.substr(0, colon));
  q.local = std::string(name.substr(colon + 1));
  auto uri = namespace_uri(q.prefix);
  if (!uri) {
    q.valid = false;
    return q;
  }
  q.uri = *uri;
  return q;
}

// Compares URIs and ignores the prefix used in the document. An element without a namespace counts
// as having an empty URI, so an empty `uri` matches just those.
bool matches(const xmlNode* node, std::string_view uri, std::string_view local) {
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  if (local != C(node->name)) return false;
  const char* href = node->ns && node->ns->href ? C(node->ns->href) : "";
  return uri == href;
}

bool matches(const xmlNode* node, const QName& q) { return q.valid && matches(node, q.uri, q.local); }

// A namespace for `uri` in scope at `node`; declared on the root element (or, when the root binds
// the prefix otherwise, on `node`) when the part has none.
xmlNsPtr ensure_ns(xmlNodePtr node, const QName& q) {
  if (q.uri.empty()) return nullptr;
  xmlDocPtr doc = node->doc;
  // A declaration already in scope is reused whatever its prefix, so the result may carry another
  // prefix than q.prefix.
  xmlNsPtr ns = xmlSearchNsByHref(doc, node, X(q.uri.c_str()));
  if (ns) return ns;
  std::string prefix = q.prefix.empty() ? "ns0" : q.prefix;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root) {
    // The search starts at `node`, not at the root, because a closer ancestor may bind the prefix
    // to another URI. When the prefix is free, the declaration goes on the root, where later calls
    // from elsewhere in the tree can find it.
    xmlNsPtr bound = xmlSearchNs(doc, node, X(prefix.c_str()));
    if (!bound) {
      ns = xmlNewNs(root, X(q.uri.c_str()), X(prefix.c_str()));
      if (ns) return ns;
    }
  }
  if (node->type == XML_ELEMENT_NODE) {
    // Tries the prefix itself and then numbered forms: if "w" is bound to another URI here, "w1"
    // is next, up to "w999". Names already visible at the node are skipped, since redeclaring one
    // would change its meaning for the subtree.
    for (int i = 0; i < 1000 && !ns; ++i) {
      std::string candidate = i == 0 ? prefix : prefix + std::to_string(i);
      if (!xmlSearchNs(doc, node, X(candidate.c_str()))) ns = xmlNewNs(node, X(q.uri.c_str()), X(candidate.c_str()));
    }
  }
  if (!ns) throw XmlError("Cannot declare the namespace " + q.uri);
  return ns;
}

// The strict form of split_name for creating or setting things: "w:" fails for its empty local
// name, "zz:p" for a prefix outside the table.
QName checked_name(std::string_view name) {
  QName q = split_name(name);
  if (!q.valid || q.local.empty()) throw XmlError("Unknown or empty name: " + std::string(name));
  return q;
}

// Returns the node so that a caller can check and keep it in one step; `what` names the calling
// method in the error text.
xmlNodePtr element_node(xmlNodePtr node, const char* what) {
  if (!node || node->type != XML_ELEMENT_NODE) throw XmlError(std::string(what) + " needs an element");
  return node;
}

// An element named `name`, not yet linked, with its namespace looked up from `scope`.
xmlNodePtr new_element(xmlNodePtr scope, std::string_view name) {
  // The name is checked before the node is allocated, so a bad name leaves nothing to free.
  QName q = checked_name(name);
  xmlNodePtr node = xmlNewDocNode(scope->doc, nullptr, X(q.local.c_str()), nullptr);
  if (!node) throw std::bad_alloc();
  if (!q.uri.empty()) {
    // The namespace is looked up from `scope` because the new node has no ancestors yet. The
    // lookup may throw, and nothing else owns the unlinked node, so it is freed here.
    try {
      xmlSetNs(node, ensure_ns(scope, q));
    } catch (...) {
      xmlFreeNode(node);
      throw;
    }
  }
  return node;
}

// Links `node` with libxml2's function; frees it when linking fails.
template <typename Link>
Node link(xmlNodePtr node, Link&& fn) {
  // The result can differ from `node`: libxml2 merges a text node into an adjacent one and frees
  // the one passed in. The returned handle must therefore come from `result`.
  xmlNodePtr result = fn(node);
  if (!result) {
    xmlFreeNode(node);
    throw XmlError("Cannot insert the node here");
  }
  return Node(result);
}

// After a move or copy, namespace pointers must refer to declarations in scope at the new place.
void reconcile(xmlNodePtr node) {
  // Text and other character data have no namespace, so they pass through untouched.
  if (node && node->type == XML_ELEMENT_NODE && node->doc) xmlReconciliateNs(node->doc, node);
}

// Walks in document order without recursion, so deep nesting costs no stack. The starting node is
// left out, and a null `q` accepts every element: a(b(c), d) started at a gives b, c, d.
void collect_descendants(const xmlNode* node, const QName* q, std::vector<Node>& out) {
  const xmlNode* cur = node->children;
  while (cur) {
    if (cur->type == XML_ELEMENT_NODE) {
      if (!q || matches(cur, *q)) out.emplace_back(const_cast<xmlNode*>(cur));
      if (cur->children) {
        cur = cur->children;
        continue;
      }
    }
    while (cur != node && !cur->next) cur = cur->parent;
    // The climb has returned to the starting node, so its subtree is done; going on would enter
    // its siblings.
    if (cur == node) break;
    cur = cur->next;
  }
}

// Collects structured errors instead of letting libxml2 print them.
struct ErrorSink {
  std::string message;
  static void collect(void* data, xmlErrorPtr error) {
    auto* sink = static_cast<ErrorSink*>(data);
    // The first message is kept and later ones are dropped. Trailing newlines and spaces go
    // because the text is placed inside a longer message.
    if (error && sink->message.empty() && error->message) {
      sink->message = error->message;
      while (!sink->message.empty() && (sink->message.back() == '\n' || sink->message.back() == ' ')) {
        sink->message.pop_back();
      }
    }
  }
};

// One XPath evaluation with the prefix table registered.
class XPathRun {
 public:
  XPathRun(xmlDocPtr doc, xmlNodePtr context, std::string_view expression) {
    ensure_init();
    if (!doc) throw XPathError("XPath on an empty document");
    ctx_ = xmlXPathNewContext(doc);
    if (!ctx_) throw std::bad_alloc();
    // Expressions use the table's prefixes, so "w:p" also finds elements whose document binds that
    // URI to another prefix. An unprefixed name in XPath matches elements without a namespace.
    for (const auto& [prefix, uri] : ooxml_namespaces()) {
      if (prefix == "xml") continue;  // predeclared
      xmlXPathRegisterNs(ctx_, X(prefix.c_str()), X(uri.c_str()));
    }
    // Without a context node, relative paths start at the document node, above the root element,
    // so the root's own name selects the root.
    ctx_->node = context ? context : reinterpret_cast<xmlNodePtr>(doc);
    ctx_->error = &ErrorSink::collect;
    ctx_->userData = &sink_;
    std::string expr(expression);
    result_ = xmlXPathEvalExpression(X(expr.c_str()), ctx_);
    if (!result_) {
      std::string message = sink_.message.empty() ? "Invalid expression" : sink_.message;
      // A constructor that throws gets no destructor call, so the context is freed by hand.
      xmlXPathFreeContext(ctx_);
      throw XPathError(message + ": " + expr);
    }
  }
  ~XPathRun() {
    if (result_) xmlXPathFreeObject(result_);
    if (ctx_) xmlXPathFreeContext(ctx_);
  }
  // The object owns two libxml2 allocations, and the context holds the address of sink_; a
  // member-wise copy would free twice and point into the wrong object.
  XPathRun(const XPathRun&) = delete;
  XPathRun& operator=(const XPathRun&) = delete;

  // A number, string or boolean result gives an empty list. The handles point into the document
  // tree, not into the result object, so they stay usable after this run is destroyed.
  std::vector<Node> nodes() const {
    std::vector<Node> out;
    if (result_->type != XPATH_NODESET || !result_->nodesetval) return out;
    xmlNodeSetPtr set = result_->nodesetval;
    out.reserve(static_cast<std::size_t>(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i) {
      xmlNodePtr n = set->nodeTab[i];
      // Namespace entries in a node set are xmlNs structures behind an xmlNode pointer, so
      // wrapping them as nodes would misread their memory.
      if (n && n->type != XML_NAMESPACE_DECL) out.emplace_back(n);
    }
    return out;
  }
  Node first() const {
    if (result_->type != XPATH_NODESET || !result_->nodesetval) return Node();
    xmlNodeSetPtr set = result_->nodesetval;
    for (int i = 0; i < set->nodeNr; ++i) {
      if (set->nodeTab[i] && set->nodeTab[i]->type != XML_NAMESPACE_DECL) return Node(set->nodeTab[i]);
    }
    return Node();
  }
  // The three casts follow XPath's conversion rules for whatever type came back: an empty node set
  // gives "", NaN and false.
  std::string as_string() const { return take(xmlXPathCastToString(result_)); }
  double as_number() const { return xmlXPathCastToNumber(result_); }
  bool as_bool() const { return xmlXPathCastToBoolean(result_) != 0; }

 private:
  xmlXPathContextPtr ctx_ = nullptr;
  xmlXPathObjectPtr result_ = nullptr;
  ErrorSink sink_;
};

// Holds a view, so the bytes must stay alive until the parser has finished reading.
struct MemoryInput {
  std::string_view bytes;
  std::size_t at;
  static int read(void* context, char* buffer, int length) {
    auto* self = static_cast<MemoryInput*>(context);
    // `at` stays at or below the size, so the subtraction cannot wrap. With 10 bytes, `at` 8 and a
    // length of 4 it copies 2; the next call returns 0, which tells libxml2 that the input has
    // ended.
    std::size_t n = std::min(static_cast<std::size_t>(length), self->bytes.size() - self->at);
    std::memcpy(buffer, self->bytes.data() + self->at, n);
    self->at += n;
    return static_cast<int>(n);
  }
};

int append_output(void* context, const char* buffer, int length) {
  static_cast<std::string*>(context)->append(buffer, static_cast<std::size_t>(length));
  // Reporting the full length tells libxml2 that everything was taken; a smaller or negative value
  // would count as a write problem.
  return length;
}

// Refuses a DOCTYPE the moment the parser meets it, before any of its subset is read.
void refuse_doctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
  // _private carries the address of a flag in Document::parse. Without it, a stopped parse would
  // look like an ordinary malformed document.
  if (parser->_private) *static_cast<bool*>(parser->_private) = true;
  xmlStopParser(parser);
}

// The errors libxml2 raises on this thread while one parse runs. libxml2 would otherwise print
// them, with an excerpt of the input, to standard error; here they only mark the parse.
template <class>
struct SecondArgument;
// Takes the error parameter's type from libxml2's own callback typedef, because its releases
// differ on whether that pointer is const. A handler with the wrong type would not convert.
template <class R, class A, class B>
struct SecondArgument<R (*)(A, B)> {
  using type = B;
};
using StructuredError = SecondArgument<xmlStructuredErrorFunc>::type;

struct ParseErrors {
  bool beyond_limit = false;  // a text node, attribute value, name or look-ahead past libxml2's limits
  bool too_deep = false;      // elements nested past libxml2's depth limit

  // Once set, a flag stays set for the whole parse, so a later unrelated error cannot hide a limit
  // that was hit.
  static void on_error(void* context, StructuredError error) {
    auto* self = static_cast<ParseErrors*>(context);
    if (!self || !error) return;
    if (error->code == XML_ERR_NO_MEMORY || error->code == XML_ERR_NAME_TOO_LONG) self->beyond_limit = true;
    if (error->message) {
      // Some limits are recognised just by the wording of libxml2's message. If that wording
      // changes, the error is still reported, but as a malformed part instead of a limit. The
      // search is case-sensitive, hence both spellings of "huge".
      const std::string_view message(error->message);
      if (message.find("Excessive depth") != std::string_view::npos) self->too_deep = true;
      for (std::string_view mark : {"huge", "Huge", "too long", "too big"})
        if (message.find(mark) != std::string_view::npos) self->beyond_limit = true;
    }
  }
  // Swallows the unstructured messages that would otherwise go to standard error.
  static void on_generic(void*, const char*, ...) {}
};

// Routes this thread's libxml2 error channels to `errors` while it lives, then restores them.
class ScopedErrorCapture {
 public:
  // The initialisers save the current handlers before the body replaces them. libxml2 keeps the
  // address of `errors`, so that object must outlive this one.
  explicit ScopedErrorCapture(ParseErrors& errors)
      : structured_(xmlStructuredError),
        structured_context_(xmlStructuredErrorContext),
        generic_(xmlGenericError),
        generic_context_(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(&errors, &ParseErrors::on_error);
    xmlSetGenericErrorFunc(nullptr, &ParseErrors::on_generic);
  }
  // Each handler goes back together with its own context. Running this in a destructor restores
  // them on an exception too.
  ~ScopedErrorCapture() {
    xmlSetStructuredErrorFunc(structured_context_, structured_);
    xmlSetGenericErrorFunc(generic_context_, generic_);
  }
  ScopedErrorCapture(const ScopedErrorCapture&) = delete;
  ScopedErrorCapture& operator=(const ScopedErrorCapture&) = delete;

 private:
  xmlStructuredErrorFunc structured_;
  void* structured_context_;
  xmlGenericErrorFunc generic_;
  void* generic_context_;
};

}  // namespace

// Built once on first use and constant afterwards. Order matters for the searches: the first entry
// that fits a prefix or a URI wins.
const std::vector<std::pair<std::string, std::string>>& ooxml_namespaces() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"w", ns::W},         {"r", ns::R},     {"a", ns::A},         {"wp", ns::WP},
      {"wps", ns::WPS},     {"wpg", ns::WPG}, {"wpc", ns::WPC},     {"wp14", ns::WP14},
      {"pic", ns::PIC},     {"c", ns::C},     {"dgm", ns::DGM},     {"mc", ns::MC},
      {"v", ns::V},         {"o", ns::O},     {"w10", ns::W10},     {"m", ns::M},
      {"w14", ns::W14},     {"w15", ns::W15}, {"wne", ns::WNE},     {"cp", ns::CP},
      {"dc", ns::DC},       {"dcterms", ns::DCTERMS},               {"dcmitype", ns::DCMITYPE},
      {"xsi", ns::XSI},     {"vt", ns::VT},   {"ep", ns::EP},       {"custom", ns::CUSTOM},
      {"rel", ns::REL},     {"ct", ns::CT},   {"xml", ns::XML},
  };
  return table;
}

// An exact, case-sensitive search; an unknown prefix gives nullopt, which split_name turns into an
// invalid name.
std::optional<std::string> namespace_uri(std::string_view prefix) {
  for (const auto& [p, uri] : ooxml_namespaces()) {
    if (p == prefix) return uri;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Node

NodeKind Node::kind() const {
  if (!node_) return NodeKind::Null;
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      return NodeKind::Element;
    case XML_TEXT_NODE:
      return NodeKind::Text;
    case XML_CDATA_SECTION_NODE:
      return NodeKind::CData;
    case XML_COMMENT_NODE:
      return NodeKind::Comment;
    case XML_PI_NODE:
      return NodeKind::ProcessingInstruction;
    case XML_DOCUMENT_NODE:
      return NodeKind::Document;
    case XML_ATTRIBUTE_NODE:
      return NodeKind::Attribute;
    // Entity references and DTD nodes, for example, end up here.
    default:
      return NodeKind::Other;
  }
}

bool Node::is_text() const {
  return node_ && (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE);
}

std::string Node::local_name() const {
  // The type check matters because libxml2 gives text nodes an internal name, "text", that is not
  // part of the document.
  if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE)) return {};
  return str(node_->name);
}

std::string Node::namespace_uri() const {
  if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE) || !node_->ns) return {};
  return str(node_->ns->href);
}

std::string Node::prefix() const {
  if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE) || !node_->ns) return {};
  return str(node_->ns->prefix);
}

// Uses the prefix written in the document, which may differ from the table's for the same URI.
// Test names with is() rather than by comparing this string.
std::string Node::qualified_name() const {
  std::string p = prefix();
  return p.empty() ? local_name() : p + ":" + local_name();
}

// The hottest test of the engine: compares the local name first and looks the prefix up without
// building a name record, so that it allocates nothing.
bool Node::is(std::string_view name) const {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return false;
  // The "{uri}" form takes the slower route that builds strings.
  if (!name.empty() && name.front() == '{') return matches(node_, split_name(name));
  const auto colon = name.find(':');
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  if (local != C(node_->name)) return false;
  const std::string_view href = node_->ns && node_->ns->href ? C(node_->ns->href) : "";
  // A bare name matches just elements without a namespace, the same rule as in split_name.
  if (colon == std::string_view::npos) return href.empty();
  const std::string_view prefix = name.substr(0, colon);
  // The table's URI is compared, not the prefix text, so "w:p" matches an element written "x:p" if
  // x is bound to the same URI. An unknown prefix yields false rather than an error.
  for (const auto& [p, uri] : ooxml_namespaces()) {
    if (p == prefix) return uri == href;
  }
  return false;
}

bool Node::is(std::string_view uri, std::string_view local) const { return matches(node_, uri, local); }

// A bare name asks for an attribute without a namespace, which is what an unprefixed XML attribute
// is, even inside a default namespace.
std::optional<std::string> Node::attribute(std::string_view name) const {
  QName q = split_name(name);
  if (!q.valid) return std::nullopt;
  return attribute(q.uri, q.local);
}

std::optional<std::string> Node::attribute(std::string_view uri, std::string_view local) const {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return std::nullopt;
  // Copied because libxml2 needs a terminating zero byte, which a string_view does not promise.
  std::string l(local);
  std::string u(uri);
  xmlAttrPtr attr = xmlHasNsProp(node_, X(l.c_str()), u.empty() ? nullptr : X(u.c_str()));
  // libxml2 can also answer with a DTD's default declaration, which has another type and is not an
  // attribute of this element.
  if (!attr || attr->type != XML_ATTRIBUTE_NODE) return std::nullopt;
  // A present but empty attribute has no child nodes; take() turns the resulting null into "", so
  // it stays distinct from the nullopt of an absent one.
  return take(xmlNodeListGetString(node_->doc, attr->children, 1));
}

// The fallback stands in for an absent attribute; one that is present but empty still returns "".
std::string Node::attribute_or(std::string_view name, std::string_view fallback) const {
  auto value = attribute(name);
  return value ? *value : std::string(fallback);
}

std::vector<Attribute> Node::attributes() const {
  std::vector<Attribute> out;
  if (!node_ || node_->type != XML_ELEMENT_NODE) return out;
  // Namespace declarations are not listed, because libxml2 keeps them apart from the properties.
  for (xmlAttrPtr attr = node_->properties; attr; attr = attr->next) {
    Attribute a;
    if (attr->ns) {
      a.namespace_uri = str(attr->ns->href);
      a.prefix = str(attr->ns->prefix);
    }
    a.local_name = str(attr->name);
    a.value = take(xmlNodeListGetString(node_->doc, attr->children, 1));
    out.push_back(std::move(a));
  }
  return out;
}

// The parent of the root element is the document node, so a climb through parents passes one
// non-element before it ends.
Node Node::parent() const {
  if (!node_ || !node_->parent) return Node();
  return Node(node_->parent);
}
// An attribute's children are the text pieces of its value; they are hidden here so that tree
// walks do not take them for content.
Node Node::first_child() const { return node_ && node_->type != XML_ATTRIBUTE_NODE ? Node(node_->children) : Node(); }
Node Node::last_child() const { return node_ && node_->type != XML_ATTRIBUTE_NODE ? Node(node_->last) : Node(); }
Node Node::next_sibling() const { return node_ ? Node(node_->next) : Node(); }
Node Node::previous_sibling() const { return node_ ? Node(node_->prev) : Node(); }

std::vector<Node> Node::children() const {
  std::vector<Node> out;
  for (Node c = first_child(); c; c = c.next_sibling()) out.push_back(c);
  return out;
}

// Gives the next element in document order, one step at a time and without building a list. In
// a(b(c), d) with a as root, repeated calls from a return b, c, d and then null.
Node Node::next_element_within(const Node& root) const {
  const xmlNode* stop = root.node_;
  const xmlNode* cur = node_;
  if (!cur || !stop || cur->type == XML_ATTRIBUTE_NODE) return Node();
  // The subtree is entered just when the walk stands on an element, so a start on text goes
  // straight to what follows it.
  bool descend = cur->type == XML_ELEMENT_NODE;
  while (true) {
    if (descend && cur->children) {
      cur = cur->children;
    } else {
      while (cur != stop && !cur->next) cur = cur->parent;
      // The climb came back to `root`, so its subtree is used up; siblings of the root are not
      // returned.
      if (!cur || cur == stop) return Node();
      cur = cur->next;
    }
    if (cur->type == XML_ELEMENT_NODE) return Node(const_cast<xmlNode*>(cur));
    // The walk now stands on text, a comment or the like, so the next round looks for a sibling
    // instead of going down.
    descend = false;
  }
}

// Steps over white-space text, comments and processing instructions between tags, as do the two
// sibling methods below.
Node Node::first_element_child() const {
  Node c = first_child();
  while (c && !c.is_element()) c = c.next_sibling();
  return c;
}
Node Node::next_element_sibling() const {
  Node c = next_sibling();
  while (c && !c.is_element()) c = c.next_sibling();
  return c;
}
Node Node::previous_element_sibling() const {
  Node c = previous_sibling();
  while (c && !c.is_element()) c = c.previous_sibling();
  return c;
}

std::vector<Node> Node::element_children() const {
  std::vector<Node> out;
  for (Node c = first_element_child(); c; c = c.next_element_sibling()) out.push_back(c);
  return out;
}

Node Node::child(std::string_view name) const {
  // The name is split once before the loop, so each candidate costs just a comparison. An unknown
  // prefix gives the same null result as a missing child.
  QName q = split_name(name);
  if (!q.valid) return Node();
  for (Node c = first_element_child(); c; c = c.next_element_sibling()) {
    if (matches(c.raw(), q)) return c;
  }
  return Node();
}

std::vector<Node> Node::children(std::string_view name) const {
  std::vector<Node> out;
  QName q = split_name(name);
  if (!q.valid) return out;
  for (Node c = first_element_child(); c; c = c.next_element_sibling()) {
    if (matches(c.raw(), q)) out.push_back(c);
  }
  return out;
}

// The list is complete before the caller sees it, so the tree may be edited while looping over it.
// Handles below an element removed on the way dangle, though.
std::vector<Node> Node::descendants(std::string_view name) const {
  std::vector<Node> out;
  QName q = split_name(name);
  if (!node_ || !q.valid || node_->type == XML_ATTRIBUTE_NODE) return out;
  collect_descendants(node_, &q, out);
  return out;
}

std::vector<Node> Node::descendant_elements() const {
  std::vector<Node> out;
  if (!node_ || node_->type == XML_ATTRIBUTE_NODE) return out;
  collect_descendants(node_, nullptr, out);
  return out;
}

Node Node::ancestor(std::string_view name) const {
  // Starts at the parent, so the node itself is not a candidate.
  for (Node p = parent(); p; p = p.parent()) {
    if (p.is(name)) return p;
  }
  return Node();
}

_xmlDoc* Node::raw_document() const { return node_ ? node_->doc : nullptr; }

std::string Node::text() const {
  if (!node_) return {};
  switch (node_->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return str(node_->content);
    case XML_ATTRIBUTE_NODE:
      return take(xmlNodeListGetString(node_->doc, node_->children, 1));
    default:
      // Elements give an empty string here; text_content() gathers the text of a whole subtree.
      return {};
  }
}

std::string Node::text_content() const {
  if (!node_) return {};
  return take(xmlNodeGetContent(node_));
}

std::string Node::element_path() const {
  if (!node_) return {};
  return take(xmlGetNodePath(node_));
}

// ---- ElementPaths -----------------------------------------------------------------------------
// libxml2's xmlGetNodePath writes each element as "/prefix:name", or "/*" for an element of a
// default namespace (which then counts every element sibling alike), or "/name" without a
// namespace; "[n]" follows when a like-named sibling exists, n counting the element's like-named
// predecessors from 1. Each element's n is kept here once found.

namespace {

// Like-named as xmlGetNodePath compares: the same name, and the same namespace or the same prefix.
bool like_named(const xmlNode* a, const xmlNode* b) {
  // Two elements without a namespace pass the pointer comparison as null == null. Separate
  // declarations count as alike when their prefixes agree, whatever their URIs.
  return b->type == XML_ELEMENT_NODE && xmlStrEqual(a->name, b->name) &&
         (a->ns == b->ns || (a->ns && b->ns && xmlStrEqual(a->ns->prefix, b->ns->prefix)));
}

bool in_default_namespace(const xmlNode* n) { return n->ns && !n->ns->prefix; }

}  // namespace

// Entries are keyed by node address and are not dropped again, so the numbers hold just while the
// tree is unchanged. After inserting, moving or freeing nodes, start with a new ElementPaths.
struct ElementPaths::Positions {
  // The n written for an element outside a default namespace (0 for none), counted among its
  // like-named siblings.
  std::unordered_map<const xmlNode*, int> like_named;
  // The 1-based place of an element among its element siblings, which is what counts for an
  // element of a default namespace.
  std::unordered_map<const xmlNode*, int> ordinal;
};

ElementPaths::ElementPaths() : positions_(std::make_unique<Positions>()) {}
// Defined here, where Positions is complete, because the unique_ptr needs the full type to delete
// it.
ElementPaths::~ElementPaths() = default;

namespace {

// Places `n` among the siblings that `alike` accepts: walks back to the nearest one already
// placed (or to the first), then numbers the ones passed from there. `first_value` gives the
// number of the first alike sibling.
template <class Alike, class First>
int place(std::unordered_map<const xmlNode*, int>& placed, xmlNode* n, Alike alike, First first_value) {
  // Asked for the third of p1, p2, p3 first, it collects p3, p2, p1, gives p1 the first value and
  // then sets p2 to 2 and p3 to 3. A later call for p4 stops at p3 and gets 4, so asking for
  // siblings in order does not rescan them.
  if (auto known = placed.find(n); known != placed.end()) return known->second;
  std::vector<xmlNode*> unplaced{n};
  int base = 0;
  bool found = false;
  for (xmlNode* at = n->prev; at; at = at->prev) {
    if (!alike(at)) continue;
    if (auto known = placed.find(at); known != placed.end()) {
      base = known->second;
      found = true;
      break;
    }
    unplaced.push_back(at);
  }
  std::size_t k = unplaced.size();
  // Nothing before `n` had a number, so the farthest sibling reached is the first alike one. `k >
  // 0` tells the callback that at least one more follows it, which spares it a forward scan.
  if (!found) {
    xmlNode* first = unplaced[--k];
    base = first_value(first, k > 0);
    placed.emplace(first, base);
  }
  while (k-- > 0) placed.emplace(unplaced[k], ++base);
  return placed.find(n)->second;
}

}  // namespace

std::string ElementPaths::path(const Node& node) {
  xmlNode* start = node.raw();
  if (!start) return {};
  std::vector<xmlNode*> chain;
  // Collects the elements from the node up to the root, so the chain is in reverse order of the
  // path.
  for (xmlNode* n = start; n && n->type != XML_DOCUMENT_NODE; n = n->parent) {
    // Anything but a plain chain of elements up to the document is left to libxml2 itself, and so
    // is a name that libxml2 would cut short.
    if (n->type != XML_ELEMENT_NODE || !n->parent) return node.element_path();
    const std::size_t length = std::strlen(C(n->name)) + (n->ns && n->ns->prefix ? std::strlen(C(n->ns->prefix)) : 0);
    if (length > 80) return node.element_path();
    chain.push_back(n);
  }
  auto is_element = [](const xmlNode* other) { return other->type == XML_ELEMENT_NODE; };
  auto position = [&](xmlNode* n) {
    if (in_default_namespace(n)) {
      // The map holds the plain place, always 1 for the first element; whether "[1]" gets written
      // is decided below and is not stored.
      const int at = place(positions_->ordinal, n, is_element, [](xmlNode*, bool) { return 1; });
      if (at > 1) return at;
      for (xmlNode* next = n->next; next; next = next->next)
        if (is_element(next)) return 1;
      return 0;
    }
    // The first like-named sibling is written [1] when another follows it, else without a number.
    auto alike = [n](const xmlNode* other) { return like_named(n, other); };
    // In this map the stored value is already the one to write: 0 for a lone element, 1 for the
    // first of several.
    return place(positions_->like_named, n, alike, [&alike](xmlNode* first, bool followed) {
      if (followed) return 1;
      for (xmlNode* next = first->next; next; next = next->next)
        if (alike(next)) return 1;
      return 0;
    });
  };
  std::string out;
  // Runs from the end of the chain, the root, back to the node itself.
  for (std::size_t k = chain.size(); k-- > 0;) {
    xmlNode* n = chain[k];
    out += '/';
    if (in_default_namespace(n)) {
      out += '*';
    } else {
      if (n->ns && n->ns->prefix) {
        out += C(n->ns->prefix);
        out += ':';
      }
      out += C(n->name);
    }
    // A second w:p in the body gives "/w:document/w:body/w:p[2]"; elements without a like-named
    // sibling get no number.
    if (int at = position(n); at > 0) {
      out += '[';
      out += std::to_string(at);
      out += ']';
    }
  }
  return out;
}

long Node::line() const { return node_ ? xmlGetLineNo(node_) : 0; }

// Evaluated with this node as the context, but in XPath a leading "//" still starts at the top of
// the document; ".//w:p" stays within this node.
std::vector<Node> Node::select(std::string_view xpath) const {
  if (!node_) return {};
  return XPathRun(node_->doc, node_, xpath).nodes();
}
Node Node::select_one(std::string_view xpath) const {
  if (!node_) return {};
  return XPathRun(node_->doc, node_, xpath).first();
}
std::string Node::eval_string(std::string_view xpath) const {
  if (!node_) return {};
  return XPathRun(node_->doc, node_, xpath).as_string();
}
double Node::eval_number(std::string_view xpath) const {
  // Throws, unlike the other evaluators on a null node, since a default number could be mistaken
  // for a real result.
  if (!node_) throw XPathError("XPath on a null node");
  return XPathRun(node_->doc, node_, xpath).as_number();
}
bool Node::eval_bool(std::string_view xpath) const {
  if (!node_) return false;
  return XPathRun(node_->doc, node_, xpath).as_bool();
}

std::string Node::to_string() const {
  if (!node_) return {};
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw std::bad_alloc();
  // Doubling the buffer keeps a large subtree from being reallocated in many small steps.
  xmlBufferSetAllocationScheme(buffer, XML_BUFFER_ALLOC_DOUBLEIT);
  // The final 0 turns formatting off, so no white space is added. Declarations made on ancestors
  // are not written, so the fragment may use prefixes that it does not declare.
  xmlNodeDump(buffer, node_->doc, node_, 0, 0);
  std::string out(C(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

void Node::set_attribute(std::string_view name, std::string_view value) {
  xmlNodePtr node = element_node(node_, "set_attribute");
  // Unlike the lookups, an unknown prefix throws here, so a mistyped name cannot silently set
  // nothing. An existing attribute of that name gets the new value.
  QName q = checked_name(name);
  std::string v(value);
  xmlAttrPtr done = nullptr;
  if (q.uri.empty()) {
    done = xmlSetNsProp(node, nullptr, X(q.local.c_str()), X(v.c_str()));
  } else {
    done = xmlSetNsProp(node, ensure_ns(node, q), X(q.local.c_str()), X(v.c_str()));
  }
  if (!done) throw XmlError("Cannot set the attribute " + std::string(name));
}

// Does nothing for a null handle, an unknown prefix or an absent attribute. The attribute is
// freed, so a Node handle to it must not be used afterwards.
void Node::remove_attribute(std::string_view name) {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return;
  QName q = split_name(name);
  if (!q.valid) return;
  xmlAttrPtr attr = xmlHasNsProp(node_, X(q.local.c_str()), q.uri.empty() ? nullptr : X(q.uri.c_str()));
  if (attr && attr->type == XML_ATTRIBUTE_NODE) xmlRemoveProp(attr);
}

void Node::set_text(std::string_view text) {
  if (!node_) throw XmlError("set_text on a null node");
  if (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE) {
    xmlNodeSetContentLen(node_, X(std::string(text).c_str()), static_cast<int>(text.size()));
    return;
  }
  xmlNodePtr node = element_node(node_, "set_text");
  // The old children are freed and the text is added as a node of its own, because libxml2's
  // content setter reads "&" in an element's text as the start of an entity reference. Handles to
  // the old children dangle.
  while (node->children) {
    xmlNodePtr c = node->children;
    xmlUnlinkNode(c);
    xmlFreeNode(c);
  }
  // Empty text leaves the element without children rather than with an empty text node.
  if (!text.empty()) append_text(text);
}

Node Node::append_element(std::string_view name) {
  xmlNodePtr parent = element_node(node_, "append_element");
  return link(new_element(parent, name), [&](xmlNodePtr n) { return xmlAddChild(parent, n); });
}

Node Node::prepend_element(std::string_view name) {
  xmlNodePtr parent = element_node(node_, "prepend_element");
  xmlNodePtr n = new_element(parent, name);
  // An empty parent has no first child to insert before, so the node is simply added.
  if (!parent->children) return link(n, [&](xmlNodePtr x) { return xmlAddChild(parent, x); });
  return link(n, [&](xmlNodePtr x) { return xmlAddPrevSibling(parent->children, x); });
}

Node Node::insert_element_before(std::string_view name) {
  if (!node_ || !node_->parent) throw XmlError("insert_element_before needs a node with a parent");
  // The namespace is looked up from the parent, since a sibling does not see declarations made on
  // this node.
  return link(new_element(node_->parent, name), [&](xmlNodePtr n) { return xmlAddPrevSibling(node_, n); });
}

Node Node::insert_element_after(std::string_view name) {
  if (!node_ || !node_->parent) throw XmlError("insert_element_after needs a node with a parent");
  return link(new_element(node_->parent, name), [&](xmlNodePtr n) { return xmlAddNextSibling(node_, n); });
}

Node Node::append_text(std::string_view text) {
  xmlNodePtr parent = element_node(node_, "append_text");
  // libxml2 takes the length as an int, and a larger size would turn negative in the cast.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw XmlError("Text too long");
  xmlNodePtr n = xmlNewDocTextLen(parent->doc, X(std::string(text).c_str()), static_cast<int>(text.size()));
  if (!n) throw std::bad_alloc();
  // When the parent already ends in a text node, libxml2 joins the two, and the returned handle is
  // that older node holding the combined text.
  return link(n, [&](xmlNodePtr x) { return xmlAddChild(parent, x); });
}

namespace {
// Makes a deep copy that belongs to the target's document, so the source may come from another one
// and stays unchanged. The copy is unlinked and owned by the caller until link() places it.
xmlNodePtr copy_for(xmlNodePtr target_scope, const Node& source) {
  if (!source || source.kind() == NodeKind::Attribute || source.kind() == NodeKind::Document) {
    throw XmlError("Only elements and character data can be copied");
  }
  xmlNodePtr copy = xmlDocCopyNode(source.raw(), target_scope->doc, 1);
  if (!copy) throw std::bad_alloc();
  return copy;
}
}  // namespace

Node Node::append_copy(const Node& source) {
  xmlNodePtr parent = element_node(node_, "append_copy");
  Node n = link(copy_for(parent, source), [&](xmlNodePtr x) { return xmlAddChild(parent, x); });
  // Has to follow the linking, because the search for declarations climbs through the new parents.
  reconcile(n.raw());
  return n;
}

Node Node::insert_copy_before(const Node& source) {
  if (!node_ || !node_->parent) throw XmlError("insert_copy_before needs a node with a parent");
  Node n = link(copy_for(node_, source), [&](xmlNodePtr x) { return xmlAddPrevSibling(node_, x); });
  reconcile(n.raw());
  return n;
}

Node Node::insert_copy_after(const Node& source) {
  if (!node_ || !node_->parent) throw XmlError("insert_copy_after needs a node with a parent");
  Node n = link(copy_for(node_, source), [&](xmlNodePtr x) { return xmlAddNextSibling(node_, x); });
  reconcile(n.raw());
  return n;
}

namespace {
// Runs before anything is unlinked, so a refused move leaves the tree as it was.
void check_move(xmlNodePtr target, const Node& node) {
  if (!node || node.kind() == NodeKind::Attribute || node.kind() == NodeKind::Document) {
    throw XmlError("Only elements and character data can be moved");
  }
  // To bring a node over from another document, use the copy methods.
  if (node.raw()->doc != target->doc) throw XmlError("A node can only be moved within its document");
  // If the node were the target or one of its ancestors, linking it there would close a cycle in
  // the tree.
  for (xmlNodePtr p = target; p; p = p->parent) {
    if (p == node.raw()) throw XmlError("A node cannot be moved into itself");
  }
}
}  // namespace

Node Node::append_child(const Node& node) {
  xmlNodePtr parent = element_node(node_, "append_child");
  check_move(parent, node);
  // After this the node belongs to no parent until it is added again. A moved text node may be
  // merged into its neighbour and freed, so callers should go on with the returned handle, not the
  // one they passed.
  xmlUnlinkNode(node.raw());
  xmlNodePtr result = xmlAddChild(parent, node.raw());
  reconcile(result);
  return Node(result);
}

Node Node::insert_before(const Node& node) {
  if (!node_ || !node_->parent) throw XmlError("insert_before needs a node with a parent");
  // Must come before check_move, which would reject a node placed next to itself; here that is
  // simply no change.
  if (node == *this) return node;
  check_move(node_, node);
  xmlUnlinkNode(node.raw());
  xmlNodePtr result = xmlAddPrevSibling(node_, node.raw());
  reconcile(result);
  return Node(result);
}

Node Node::insert_after(const Node& node) {
  if (!node_ || !node_->parent) throw XmlError("insert_after needs a node with a parent");
  if (node == *this) return node;
  check_move(node_, node);
  xmlUnlinkNode(node.raw());
  xmlNodePtr result = xmlAddNextSibling(node_, node.raw());
  reconcile(result);
  return Node(result);
}

void Node::remove() {
  if (!node_) return;
  // Attributes sit in a separate list and need their own call, which unlinks and frees in one
  // step.
  if (node_->type == XML_ATTRIBUTE_NODE) {
    xmlRemoveProp(reinterpret_cast<xmlAttrPtr>(node_));
  } else {
    xmlUnlinkNode(node_);
    xmlFreeNode(node_);
  }
  // This handle becomes null, but other handles to the node or to anything below it now dangle.
  node_ = nullptr;
}

void Node::unwrap() {
  xmlNodePtr node = element_node(node_, "unwrap");
  if (!node->parent) throw XmlError("unwrap needs a node with a parent");
  // Takes the first child each time and puts it directly before the element, which keeps the
  // order: x, b(1, 2), y becomes x, 1, 2, y.
  while (node->children) {
    xmlNodePtr c = node->children;
    xmlUnlinkNode(c);
    xmlNodePtr placed = xmlAddPrevSibling(node, c);
    // Declarations on the removed element must not be lost for what it held.
    reconcile(placed);
  }
  xmlUnlinkNode(node);
  xmlFreeNode(node);
  node_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Document

Document Document::parse(std::string_view bytes, std::string_view name) {
  ensure_init();
  std::string label = name.empty() ? std::string("XML") : std::string(name);
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw XmlError(label + ": document too large");
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw std::bad_alloc();
  bool doctype = false;
  // The flag is a local variable; the context that holds its address is freed before this function
  // returns.
  ctxt->_private = &doctype;
  // Changes the handler table of this context alone, so other parses keep their default.
  ctxt->sax->internalSubset = &refuse_doctype;
  // No network, no entity substitution, no DTD loading or defaults, no XInclude.
  const int options = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // Read through a callback: libxml2 then keeps a small window of the input instead of shifting one
  // copy of the whole part as it goes, which grows with the square of the part's size.
  MemoryInput input{bytes, 0};
  ParseErrors errors;
  xmlDocPtr doc = nullptr;
  {
    // The inner block ends right after the parse, so the thread's previous handlers are back
    // before anything below can throw.
    ScopedErrorCapture capture(errors);
    doc = xmlCtxtReadIO(ctxt, &MemoryInput::read, nullptr, &input, nullptr, nullptr, options);
  }
  std::string message;
  long line = 0;
  // The error record belongs to the context, so its text and line are copied before the context is
  // freed.
  if (const xmlError* error = xmlCtxtGetLastError(ctxt); error && error->message) {
    message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    line = error->line;
  }
  // An undeclared prefix is a namespace error: its names would match nothing, so it is refused too.
  bool well_formed = ctxt->wellFormed != 0 && ctxt->nsWellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  // The order of these tests matters: a DOCTYPE or an exceeded limit also leaves the parse
  // incomplete, and the general test further down would report it as merely malformed. Each branch
  // frees the tree before it throws.
  if (doctype || (doc && (doc->intSubset || doc->extSubset))) {
    if (doc) xmlFreeDoc(doc);
    throw XmlError::refusal(std::string(PART_HAS_DOCTYPE) + label, label + ": a DOCTYPE is not allowed");
  }
  if (errors.beyond_limit) {
    if (doc) xmlFreeDoc(doc);
    throw XmlError::refusal(std::string(PART_TOO_LARGE) + label, label + ": " + message);
  }
  if (errors.too_deep) {
    if (doc) xmlFreeDoc(doc);
    throw XmlError::refusal(std::string(PART_TOO_DEEP) + label, label + ": " + message);
  }
  // A tree can exist even here: a namespace error alone does not keep libxml2 from returning one.
  if (!doc || !well_formed || !xmlDocGetRootElement(doc)) {
    if (doc) xmlFreeDoc(doc);
    if (message.empty()) message = "Document is empty";
    const std::string at = line > 0 ? "（第 " + std::to_string(line) + " 行）" : std::string();
    throw XmlError::refusal(std::string(PART_MALFORMED) + label + at,
                   label + ": " + message + (line > 0 ? ", line " + std::to_string(line) : std::string()));
  }
  // From here on the Document owns the tree and frees it.
  return Document(doc);
}

Document Document::create(std::string_view root_name) {
  ensure_init();
  // Checked before any allocation, so a bad root name leaves nothing to free.
  QName q = checked_name(root_name);
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  if (!doc) throw std::bad_alloc();
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, X(q.local.c_str()), nullptr);
  if (!root) {
    xmlFreeDoc(doc);
    throw std::bad_alloc();
  }
  xmlDocSetRootElement(doc, root);
  if (!q.uri.empty()) {
    std::string prefix = q.prefix.empty() ? "ns0" : q.prefix;
    // Declared directly on the root, since a new tree has no earlier declaration to reuse. A
    // "{uri}" name outside the table gets the prefix ns0.
    xmlNsPtr ns = xmlNewNs(root, X(q.uri.c_str()), X(prefix.c_str()));
    xmlSetNs(root, ns);
  }
  return Document(doc);
}

// The tree itself stays where it is, so Node handles remain valid under the new owner; the source
// is left empty.
Document::Document(Document&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    // Handles into the old tree dangle after this. The self-check above keeps an object from
    // freeing its own tree.
    if (doc_) xmlFreeDoc(doc_);
    doc_ = std::exchange(other.doc_, nullptr);
  }
  return *this;
}

Document::~Document() {
  if (doc_) xmlFreeDoc(doc_);
}

Node Document::root() const { return doc_ ? Node(xmlDocGetRootElement(doc_)) : Node(); }

// The null context makes these five start at the document node. On an empty Document they throw
// XPathError.
std::vector<Node> Document::select(std::string_view xpath) const { return XPathRun(doc_, nullptr, xpath).nodes(); }
Node Document::select_one(std::string_view xpath) const { return XPathRun(doc_, nullptr, xpath).first(); }
std::string Document::eval_string(std::string_view xpath) const { return XPathRun(doc_, nullptr, xpath).as_string(); }
double Document::eval_number(std::string_view xpath) const { return XPathRun(doc_, nullptr, xpath).as_number(); }
bool Document::eval_bool(std::string_view xpath) const { return XPathRun(doc_, nullptr, xpath).as_bool(); }

std::string Document::serialize(const SerializeOptions& options) const {
  if (!doc_) return {};
  std::string out;
  // The declaration is written by hand, and XML_SAVE_NO_DECL below keeps libxml2 from adding a
  // second one. For a standalone value other than Yes or No the attribute is left out.
  if (options.declaration) {
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"";
    if (options.standalone == SerializeOptions::Standalone::Yes) out += " standalone=\"yes\"";
    if (options.standalone == SerializeOptions::Standalone::No) out += " standalone=\"no\"";
    out += "?>\n";
  }
  // Written straight into the string (libxml2's own buffers grow by exact steps, which is quadratic).
  xmlSaveCtxtPtr save = xmlSaveToIO(&append_output, nullptr, &out, "UTF-8", XML_SAVE_NO_DECL);
  if (!save) throw std::bad_alloc();
  long written = xmlSaveDoc(save, doc_);
  // Closing flushes the remaining output into `out` and frees the save context, so it stands first
  // in the condition and runs even when writing failed.
  if (xmlSaveClose(save) < 0 || written < 0) throw XmlError("Cannot serialise the document");
  return out;
}

std::string Document::canonical() const {
  if (!doc_) return {};
  xmlChar* bytes = nullptr;
  // Inclusive Canonical XML 1.0 of the whole document; the 0 leaves comments out. Documents that
  // differ just in attribute order or quoting give the same bytes.
  int size = xmlC14NDocDumpMemory(doc_, nullptr, XML_C14N_1_0, nullptr, 0, &bytes);
  if (size < 0) {
    if (bytes) xmlFree(bytes);
    throw XmlError("Cannot canonicalise the document");
  }
  std::string out(C(bytes), static_cast<std::size_t>(size));
  xmlFree(bytes);
  return out;
}

Document Document::clone() const {
  if (!doc_) return Document();
  // The 1 asks for a deep copy. Handles into the original keep pointing there and do not see
  // changes to the clone.
  xmlDocPtr copy = xmlCopyDoc(doc_, 1);
  if (!copy) throw std::bad_alloc();
  return Document(copy);
}

}  // namespace tessaly::xml
