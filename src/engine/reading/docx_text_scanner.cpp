#include "engine/reading/docx_text_scanner.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/errors.h"
#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/docx/document.h"
#include "engine/docx/package.h"
#include "engine/docx/part_names.h"
#include "engine/reading/location_text.h"

namespace tessaly::docx_text_scanner {

namespace {

namespace lt = location_text;

// ---- libxml2 element tests (local names, the WordprocessingML namespace) ----

const xmlChar* w_ns() { return reinterpret_cast<const xmlChar*>(xml::ns::W); }
xmlNode* raw(const xml::Node& node) { return reinterpret_cast<xmlNode*>(node.raw()); }

bool is_element(const xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }
bool local_is(const xmlNode* n, const char* local) {
  return is_element(n) && std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}
bool is_w(const xmlNode* n, const char* local) {
  return local_is(n, local) && n->ns && n->ns->href && xmlStrEqual(n->ns->href, w_ns());
}

// The next node after `n` in document order within the subtree of `root` (`root` excluded).
// Only elements are entered, so entity references never lead out of the tree.
xmlNode* next_in_subtree(xmlNode* n, const xmlNode* root) {
  if (is_element(n) && n->children) return n->children;
  while (n && n != root) {
    if (n->next) return n->next;
    n = n->parent;
  }
  return nullptr;
}

template <class F>
void for_each_descendant(xmlNode* root, F&& visit) {
  if (!root) return;
  for (xmlNode* n = root->children; n; n = next_in_subtree(n, root))
    if (is_element(n)) visit(n);
}

std::vector<xmlNode*> w_descendants(xmlNode* root, const char* local) {
  std::vector<xmlNode*> out;
  for_each_descendant(root, [&](xmlNode* n) {
    if (is_w(n, local)) out.push_back(n);
  });
  return out;
}

xmlNode* w_child(const xmlNode* parent, const char* local) {
  if (!parent) return nullptr;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (is_w(c, local)) return c;
  return nullptr;
}

std::optional<std::string> attr_value(const xmlAttr* a) {
  std::string value;
  for (const xmlNode* c = a->children; c; c = c->next)
    if (c->content) value += reinterpret_cast<const char*>(c->content);
  return value;
}

// An attribute of the WordprocessingML namespace.
std::optional<std::string> w_attr(const xmlNode* n, const char* local) {
  if (!is_element(n)) return std::nullopt;
  for (const xmlAttr* a = n->properties; a; a = a->next)
    if (a->ns && a->ns->href && xmlStrEqual(a->ns->href, w_ns()) &&
        std::strcmp(reinterpret_cast<const char*>(a->name), local) == 0)
      return attr_value(a);
  return std::nullopt;
}

// An attribute without namespace.
std::optional<std::string> plain_attr(const xmlNode* n, const char* local) {
  if (!is_element(n)) return std::nullopt;
  for (const xmlAttr* a = n->properties; a; a = a->next)
    if (!a->ns && std::strcmp(reinterpret_cast<const char*>(a->name), local) == 0) return attr_value(a);
  return std::nullopt;
}

// The first attribute with this local name, in any namespace.
std::optional<std::string> any_attr(const xmlNode* n, const char* local) {
  if (!is_element(n)) return std::nullopt;
  for (const xmlAttr* a = n->properties; a; a = a->next)
    if (std::strcmp(reinterpret_cast<const char*>(a->name), local) == 0) return attr_value(a);
  return std::nullopt;
}

std::optional<std::string> w_val(const xmlNode* parent, const char* child) {
  return w_attr(w_child(parent, child), "val");
}

std::string error_text(const std::exception& error) { return error.what(); }

// ---- element paths, as libxml2's xmlGetNodePath writes them ----

std::string node_path(const xmlNode* n) {
  xmlChar* path = xmlGetNodePath(n);
  if (!path) return {};
  std::string out(reinterpret_cast<const char*>(path));
  xmlFree(path);
  return out;
}

// One step of an element's path: "/w:tc", "/w:tr[3]" (a position where same-named siblings
// exist), "/*[2]" for an element of a default namespace.
std::string path_step(const xmlNode* n) {
  const bool generic = n->ns && !n->ns->prefix;
  auto same_name = [&](const xmlNode* other) {
    if (!is_element(other)) return false;
    if (generic) return true;
    return xmlStrEqual(other->name, n->name) &&
           (other->ns == n->ns || (other->ns && n->ns && xmlStrEqual(other->ns->prefix, n->ns->prefix)));
  };
  long long before = 0;
  for (const xmlNode* o = n->prev; o; o = o->prev)
    if (same_name(o)) ++before;
  bool others = before > 0;
  for (const xmlNode* o = n->next; o && !others; o = o->next) others = same_name(o);
  std::string step = "/";
  if (generic) step += "*";
  else if (n->ns && n->ns->prefix) step += std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":";
  if (!generic) step += reinterpret_cast<const char*>(n->name);
  if (others) step += "[" + std::to_string(before + 1) + "]";
  return step;
}

// path_step of every element child of `parent`, made in two walks of the children: asked child by
// child, path_step counts each one's siblings (a table of many rows would be quadratic).
std::unordered_map<const xmlNode*, std::string> child_steps(const xmlNode* parent) {
  // Siblings of one name: the same name and the same prefix, or both without namespace. An element
  // of a default namespace counts every element sibling.
  auto name_key = [](const xmlNode* n) {
    std::string key = n->ns ? std::string("p:") + (n->ns->prefix ? reinterpret_cast<const char*>(n->ns->prefix) : "")
                            : std::string("n:");
    key += '\n';
    key += reinterpret_cast<const char*>(n->name);
    return key;
  };
  auto generic = [](const xmlNode* n) { return n->ns && !n->ns->prefix; };
  long long elements = 0;
  std::unordered_map<std::string, long long> totals;
  for (const xmlNode* c = parent->children; c; c = c->next)
    if (is_element(c)) {
      ++elements;
      if (!generic(c)) ++totals[name_key(c)];
    }
  std::unordered_map<const xmlNode*, std::string> steps;
  std::unordered_map<std::string, long long> seen;
  long long element_position = 0;
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (!is_element(c)) continue;
    ++element_position;
    std::string step = "/";
    long long position = element_position;
    bool others = elements > 1;
    if (generic(c)) {
      step += "*";
    } else {
      const std::string key = name_key(c);
      position = ++seen[key];
      others = totals[key] > 1;
      if (c->ns && c->ns->prefix) step += std::string(reinterpret_cast<const char*>(c->ns->prefix)) + ":";
      step += reinterpret_cast<const char*>(c->name);
    }
    if (others) step += "[" + std::to_string(position) + "]";
    steps.emplace(c, std::move(step));
  }
  return steps;
}

// The path of `n` from the path of its ancestor `above`, without walking the ancestor's own
// siblings again.
std::string path_below(const std::string& above_path, const xmlNode* above, const xmlNode* n) {
  std::vector<const xmlNode*> chain;
  for (; n && n != above; n = n->parent) chain.push_back(n);
  std::string path = above_path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += path_step(*it);
  return path;
}

// ---- text ----

// The readable words of a field instruction as the field syntax gives them: the field's name and
// its arguments, a quoted argument without its quotes. Switches and their arguments, and the
// bookmark a reference field names, are no text (a table of contents' "PAGEREF _Toc123 \h" reads
// "PAGEREF"; a hyperlink's target stays readable, since it can name the writer).
std::u32string field_instruction_text(std::u32string_view code) {
  struct Token {
    std::u32string text;
    bool quoted = false;
  };
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < code.size();) {
    if (text::is_space(code[i])) {
      ++i;
      continue;
    }
    Token token;
    if (code[i] == U'"') {
      token.quoted = true;
      for (++i; i < code.size() && code[i] != U'"'; ++i) {
        if (code[i] == U'\\' && i + 1 < code.size() && (code[i + 1] == U'"' || code[i + 1] == U'\\')) ++i;
        token.text.push_back(code[i]);
      }
      if (i < code.size()) ++i;  // the closing quote
    } else {
      for (; i < code.size() && !text::is_space(code[i]) && code[i] != U'"'; ++i) token.text.push_back(code[i]);
    }
    tokens.push_back(std::move(token));
  }
  if (tokens.empty()) return std::u32string(code);
  // Switches that take the next token as their argument.
  auto takes_argument = [](const std::u32string& s) {
    static const std::u32string_view with_argument[] = {U"*", U"@", U"#", U"l", U"o", U"t", U"b", U"c", U"s", U"f"};
    if (s.size() < 2) return false;
    const std::u32string_view name = std::u32string_view(s).substr(1);
    for (auto w : with_argument)
      if (name.size() == w.size() && text::lower(text::from_u32(name)) == text::from_u32(w)) return true;
    return false;
  };
  const std::string name = text::upper(text::from_u32(tokens.front().text));
  const bool bookmark_first = name == "PAGEREF" || name == "REF" || name == "NOTEREF" || name == "GOTOBUTTON";
  std::u32string out = U" " + tokens.front().text;
  bool first_argument = true;
  for (std::size_t t = 1; t < tokens.size(); ++t) {
    const Token& token = tokens[t];
    if (!token.quoted && !token.text.empty() && token.text.front() == U'\\') {
      if (takes_argument(token.text) && t + 1 < tokens.size() &&
          (tokens[t + 1].quoted || tokens[t + 1].text.empty() || tokens[t + 1].text.front() != U'\\'))
        ++t;
      continue;
    }
    const bool bookmark = first_argument && bookmark_first;
    first_argument = false;
    if (bookmark || token.text.empty()) continue;
    out += U' ';
    out += token.text;
  }
  out += U' ';
  return out;
}

// The character a w:sym stands for: the code as it is, or for a code of the symbol fonts' private
// range (F0xx) the character that font draws there.
std::optional<char32_t> symbol_character(const std::string& font, const std::string& code) {
  if (code.empty() || code.size() > 6) return std::nullopt;
  char32_t value = 0;
  for (char ch : code) {
    const int digit = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                      : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                      : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  if (value < 0xF000 || value > 0xF0FF) return value >= 0x20 ? std::optional<char32_t>(value) : std::nullopt;
  const unsigned low = value - 0xF000;
  const std::string folded = text::lower(font);
  if (folded == "symbol") {
    static const std::map<unsigned, char32_t> symbol = {
        {0x22, U'∀'}, {0x24, U'∃'}, {0x27, U'∋'}, {0x2A, U'∗'}, {0x2D, U'−'}, {0x40, U'≅'}, {0x44, U'Δ'},
        {0x57, U'Ω'}, {0x5C, U'∴'}, {0x5E, U'⊥'}, {0x61, U'α'}, {0x62, U'β'}, {0x64, U'δ'}, {0x6D, U'μ'},
        {0x70, U'π'}, {0x73, U'σ'}, {0xA2, U'′'}, {0xA3, U'≤'}, {0xA5, U'∞'}, {0xA7, U'♣'}, {0xA8, U'♦'},
        {0xA9, U'♥'}, {0xAA, U'♠'}, {0xAB, U'↔'}, {0xAC, U'←'}, {0xAD, U'↑'}, {0xAE, U'→'}, {0xAF, U'↓'},
        {0xB0, U'°'}, {0xB1, U'±'}, {0xB3, U'≥'}, {0xB4, U'×'}, {0xB5, U'∝'}, {0xB7, U'•'}, {0xB8, U'÷'},
        {0xB9, U'≠'}, {0xBA, U'≡'}, {0xBB, U'≈'}, {0xBC, U'…'}, {0xC4, U'⊗'}, {0xC5, U'⊕'}, {0xC6, U'∅'},
        {0xC7, U'∩'}, {0xC8, U'∪'}, {0xCE, U'∈'}, {0xD0, U'∠'}, {0xD6, U'√'}, {0xD7, U'⋅'}, {0xD8, U'¬'},
        {0xDB, U'⇔'}, {0xDC, U'⇐'}, {0xDD, U'⇑'}, {0xDE, U'⇒'}, {0xDF, U'⇓'}, {0xE0, U'◊'}, {0xE5, U'∑'},
        {0xF2, U'∫'}};
    if (auto it = symbol.find(low); it != symbol.end()) return it->second;
    if (low >= 0x20 && low < 0x7F) return static_cast<char32_t>(low);
    return std::nullopt;
  }
  if (folded == "wingdings") {
    static const std::map<unsigned, char32_t> wingdings = {
        {0x6C, U'●'}, {0x6E, U'■'}, {0x6F, U'□'}, {0x71, U'❑'}, {0x75, U'◆'}, {0x76, U'❖'}, {0x77, U'⬥'},
        {0xA7, U'▪'}, {0xA8, U'◻'}, {0xAB, U'★'}, {0xD8, U'➢'}, {0xE0, U'→'}, {0xE8, U'➔'}, {0xF0, U'⇨'},
        {0xFB, U'✗'}, {0xFC, U'✓'}, {0xFD, U'☒'}, {0xFE, U'☑'}};
    if (auto it = wingdings.find(low); it != wingdings.end()) return it->second;
  }
  return std::nullopt;
}

// The texts of a unit in document order: w:t text as it stands, each field's instruction (its
// w:instrText pieces, however they are split over runs) as field_instruction_text gives it, and
// the character of each w:sym; with the offsets at which each w:p below the unit begins and ends.
//
// For a paragraph it can also follow the paragraph's own text as the object model gives it (the
// w:t, tabs, breaks and hyphens of its direct runs and of its hyperlinks' runs): each joined code
// point then knows its offset there, or -1 when it comes from elsewhere (a field's instruction, a
// text box, a nested container).
class TextJoiner {
 public:
  explicit TextJoiner(const xmlNode* tracked_paragraph = nullptr) : paragraph_(tracked_paragraph) {}

  void visit(const xmlNode* n) {
    const bool own = paragraph_ && own_run_child(n);
    if (local_is(n, "instrText")) {
      append_content(n, instruction_);
      return;
    }
    if (local_is(n, "t")) {
      flush();
      const std::size_t before = joined_.size();
      append_content(n, joined_);
      if (paragraph_) {
        for (std::size_t i = before; i < joined_.size(); ++i) offsets_.push_back(own ? own_offset_++ : -1);
      }
    } else if (own && is_w(n, "br")) {
      const auto type = w_attr(n, "type");
      if (!type || *type == "textWrapping") ++own_offset_;
    } else if (own && (is_w(n, "tab") || is_w(n, "ptab") || is_w(n, "cr") || is_w(n, "noBreakHyphen"))) {
      ++own_offset_;
    } else if (is_w(n, "fldChar")) {
      flush();
    } else if (is_w(n, "sym")) {
      flush();
      if (auto ch = symbol_character(w_attr(n, "font").value_or(""), w_attr(n, "char").value_or(""))) {
        joined_.push_back(*ch);
        if (paragraph_) offsets_.push_back(-1);
      }
    }
  }
  // The offset in the tracked paragraph's own text of each code point of the joined text.
  const std::vector<long long>& offsets() const { return offsets_; }
  // The length of the tracked paragraph's own text.
  long long own_length() const { return own_offset_; }
  // The unit itself and every element below it.
  void walk(const xmlNode* n) {
    visit(n);
    walk_children(n);
  }
  std::u32string finish() {
    flush();
    return std::move(joined_);
  }
  std::vector<std::size_t>& edges() { return edges_; }
  // Each paragraph below the unit with the joined text's length where it begins, in document order.
  const std::vector<std::pair<const xmlNode*, std::size_t>>& paragraph_starts() const { return paragraph_starts_; }

 private:
  void walk_children(const xmlNode* n) {
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (!is_element(c)) continue;
      const bool paragraph = is_w(c, "p");
      if (paragraph) {
        flush();
        edges_.push_back(joined_.size());
        paragraph_starts_.emplace_back(c, joined_.size());
      }
      visit(c);
      walk_children(c);
      if (paragraph) {
        flush();
        edges_.push_back(joined_.size());
      }
    }
  }
  static void append_content(const xmlNode* n, std::u32string& to) {
    for (const xmlNode* c = n->children; c; c = c->next)
      if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
        to += text::to_u32(reinterpret_cast<const char*>(c->content));
  }
  void flush() {
    if (instruction_.empty()) return;
    const std::u32string words = field_instruction_text(instruction_);
    joined_ += words;
    if (paragraph_) offsets_.insert(offsets_.end(), words.size(), -1);
    instruction_.clear();
  }
  // A w:t, tab or break of a run standing in the tracked paragraph or in one of its hyperlinks.
  bool own_run_child(const xmlNode* n) const {
    const xmlNode* run = n->parent;
    if (!is_w(run, "r")) return false;
    const xmlNode* holder = run->parent;
    return holder == paragraph_ || (is_w(holder, "hyperlink") && holder->parent == paragraph_);
  }

  const xmlNode* paragraph_ = nullptr;
  long long own_offset_ = 0;
  std::vector<long long> offsets_;
  std::u32string joined_;
  std::u32string instruction_;
  std::vector<std::size_t> edges_;
  std::vector<std::pair<const xmlNode*, std::size_t>> paragraph_starts_;
};

struct CollectedText {
  std::string text;
  std::vector<long long> breaks;  // code points of `text` where another paragraph's text begins
  // For a paragraph whose text differs from its own text as the object model gives it (white
  // space collapsed, tabs left out, field words or text-box text inside): [text offset, own
  // offset, length] for each stretch of `text` that stands unchanged in the own text.
  json::Value own_offsets = json::Value();
};

// The stretches of the collapsed text that map one to one onto the paragraph's own text; null
// when the whole text is its own text unchanged.
json::Value own_offset_stretches(const std::vector<long long>& mapped, long long own_length) {
  json::Value stretches = json::Value::array();
  long long start = -1;
  for (std::size_t i = 0; i <= mapped.size(); ++i) {
    const bool continues = i < mapped.size() && mapped[i] >= 0 && start >= 0 &&
                           mapped[i] == mapped[i - 1] + 1;
    if (continues) continue;
    if (start >= 0)
      stretches.push_back(json::Value::array({start, mapped[static_cast<std::size_t>(start)],
                                              static_cast<long long>(i) - start}));
    start = i < mapped.size() && mapped[i] >= 0 ? static_cast<long long>(i) : -1;
  }
  if (stretches.size() == 1 && stretches[0][0] == 0 && stretches[0][1] == 0 &&
      stretches[0][2].get<long long>() == static_cast<long long>(mapped.size()) &&
      own_length == static_cast<long long>(mapped.size()))
    return json::Value();
  return stretches;
}

// The item text (as collect_text gives it) and the paragraph breaks inside it.
CollectedText collect_text_with_breaks(xmlNode* element) {
  const bool paragraph = is_w(element, "p");
  TextJoiner joiner(paragraph ? element : nullptr);
  joiner.walk(element);
  const std::u32string joined = joiner.finish();
  const std::vector<std::size_t>& edges = joiner.edges();
  const std::vector<long long>& offsets = joiner.offsets();
  std::vector<long long> mapped;  // the own offset of each code point of `out`
  long long space_offset = -1;    // of the first white space of the run being collapsed
  // White space collapsed as collect_text does, the edges carried along: a space that stands at
  // an edge goes with the text before it.
  std::u32string out;
  std::vector<long long> breaks;
  std::size_t edge = 0;
  bool pending_space = false;
  auto mark_edges = [&](std::size_t at) {
    for (; edge < edges.size() && edges[edge] <= at; ++edge) {
      const auto offset = static_cast<long long>(out.size()) + (pending_space && !out.empty() ? 1 : 0);
      if (offset > 0 && (breaks.empty() || breaks.back() < offset)) breaks.push_back(offset);
    }
  };
  for (std::size_t i = 0; i < joined.size(); ++i) {
    mark_edges(i);
    if (text::is_space(joined[i])) {
      // A single blank of the own text stays itself; a longer run, or another white space, is
      // no stretch of the own text.
      const long long own = paragraph ? offsets[i] : -1;
      space_offset = !pending_space && joined[i] == U' ' ? own : -1;
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty()) {
      out.push_back(U' ');
      if (paragraph) mapped.push_back(space_offset >= 0 && offsets[i] == space_offset + 1 ? space_offset : -1);
    }
    pending_space = false;
    out.push_back(joined[i]);
    if (paragraph) mapped.push_back(offsets[i]);
  }
  const auto length = static_cast<long long>(out.size());
  while (!breaks.empty() && breaks.back() >= length) breaks.pop_back();
  CollectedText collected{text::from_u32(out), std::move(breaks)};
  if (paragraph && !out.empty()) {
    collected.own_offsets = own_offset_stretches(mapped, joiner.own_length());
  }
  return collected;
}

// The texts of the subtree as TextJoiner reads them, with each run of white space made one space
// and the ends trimmed.
std::string collect_text(xmlNode* element) {
  TextJoiner joiner;
  joiner.walk(element);
  return text::collapse_whitespace(text::from_u32(joiner.finish()));
}

std::optional<double> numeric(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto number = text::parse_float(*value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

double round2(double value) { return numbers::round_half_even(value, 2); }

// ---- styles and theme ----

struct Context {
  const docx::Document* doc = nullptr;
  mutable bool theme_loaded = false;
  mutable xmlNode* theme = nullptr;
  mutable std::optional<std::string> default_paragraph_style;

  xmlNode* theme_root() const {
    if (!theme_loaded) {
      theme_loaded = true;
      try {
        theme = raw(doc->related_part("word/theme/theme1.xml"));
      } catch (const std::exception&) {
        theme = nullptr;
      }
    }
    return theme;
  }
};

const regex::Regex& theme_reference_re() {
  static const regex::Regex re("(major|minor)(EastAsia|Ascii|HAnsi|Bidi)");
  return re;
}

xmlNode* a_child(const xmlNode* parent, const char* local) {
  if (!parent) return nullptr;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (local_is(c, local) && c->ns && c->ns->href && xmlStrEqual(c->ns->href, reinterpret_cast<const xmlChar*>(xml::ns::A)))
      return c;
  return nullptr;
}

// The typeface a theme font reference ("minorEastAsia", "majorAscii", ...) stands for.
std::optional<std::string> theme_font_names(const Context& ctx, const std::string& reference) {
  if (!ctx.doc) return std::nullopt;
  auto m = theme_reference_re().fullmatch(reference);
  if (!m) return std::nullopt;
  xmlNode* theme = ctx.theme_root();
  if (!theme) return std::nullopt;
  xmlNode* scheme = nullptr;
  for_each_descendant(theme, [&](xmlNode* n) {
    if (!scheme && local_is(n, "fontScheme") && n->ns && n->ns->href &&
        xmlStrEqual(n->ns->href, reinterpret_cast<const xmlChar*>(xml::ns::A)))
      scheme = n;
  });
  if (!scheme) return std::nullopt;
  xmlNode* font = a_child(scheme, m->group(1) == "major" ? "majorFont" : "minorFont");
  if (!font) return std::nullopt;
  const std::string script = m->group(2);
  const char* slot = script == "EastAsia" ? "ea" : script == "Bidi" ? "cs" : "latin";
  if (auto typeface = plain_attr(a_child(font, slot), "typeface"); typeface && !typeface->empty()) return typeface;
  if (script == "EastAsia") {
    for (xmlNode* c = font->children; c; c = c->next) {
      if (!local_is(c, "font")) continue;
      auto script_attr = plain_attr(c, "script");
      auto typeface = plain_attr(c, "typeface");
      if (script_attr && (*script_attr == "Hans" || *script_attr == "Hant") && typeface && !typeface->empty())
        return typeface;
    }
  }
  return std::nullopt;
}

void add_once(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// The font names a w:rPr states: eastAsia, ascii and hAnsi when any is set, else the theme
// references those three slots name.
std::vector<std::string> font_names_from_rpr(const Context& ctx, const xmlNode* rpr) {
  std::vector<std::string> names;
  const xmlNode* fonts = w_child(rpr, "rFonts");
  if (!fonts) return names;
  for (const char* slot : {"eastAsia", "ascii", "hAnsi"})
    if (auto value = w_attr(fonts, slot); value && !value->empty()) add_once(names, *value);
  if (!names.empty()) return names;
  for (const char* slot : {"eastAsiaTheme", "asciiTheme", "hAnsiTheme"})
    if (auto reference = w_attr(fonts, slot))
      if (auto name = theme_font_names(ctx, *reference)) add_once(names, *name);
  return names;
}

// Walks the styles of each id and their base styles in order, each style once, until `visit`
// returns true.
template <class F>
void walk_style_chains(const docx::Styles& styles, const std::vector<std::string>& ids, F&& visit) {
  std::unordered_set<const void*> visited;
  for (const auto& id : ids) {
    auto style = styles.by_id(id);
    while (style && visited.insert(style->id()).second) {
      if (visit(*style)) return;
      style = style->base_style();
    }
  }
}

std::vector<std::string> resolved_textbox_run_fonts(const Context& ctx, xmlNode* run, xmlNode* paragraph) {
  xmlNode* rpr = w_child(run, "rPr");
  auto own = font_names_from_rpr(ctx, rpr);
  if (!own.empty() || !ctx.doc) return own;
  const docx::Styles& styles = ctx.doc->styles();
  std::vector<std::string> ids;
  for (const auto& id : {w_val(rpr, "rStyle"), w_val(w_child(paragraph, "pPr"), "pStyle"),
                         std::optional<std::string>("Normal")})
    if (id && !id->empty()) ids.push_back(*id);
  std::vector<std::string> found;
  walk_style_chains(styles, ids, [&](const docx::Style& style) {
    found = font_names_from_rpr(ctx, raw(style.rpr()));
    return !found.empty();
  });
  if (!found.empty()) return found;
  return font_names_from_rpr(ctx, raw(styles.default_rpr()));
}

std::string default_paragraph_style_id(const docx::Styles& styles) {
  for (const auto& style : styles.all())
    if (style.type() == docx::StyleType::Paragraph && style.is_default()) return style.style_id();
  return "";
}

std::optional<std::string> alignment_name(const std::string& value) {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"left", "左对齐"}, {"center", "居中"}, {"right", "右对齐"}, {"both", "两端对齐"}, {"distribute", "分散对齐"}};
  for (const auto& [key, name] : names)
    if (key == value) return name;
  return std::nullopt;
}

json::Value line_pair(const char* unit, double value) { return json::Value::array({unit, value}); }

double points(docx::Length emu) { return round2(static_cast<double>(emu) / docx::EMU_PER_POINT); }

struct ParagraphStyleFormat {
  std::optional<std::string> alignment;
  std::optional<json::Value> line;
  std::optional<double> before;
  std::optional<double> after;
};

ParagraphStyleFormat resolved_textbox_paragraph_format(const Context& ctx, xmlNode* paragraph) {
  ParagraphStyleFormat out;
  const docx::Styles& styles = ctx.doc->styles();
  std::vector<std::string> ids;
  auto add_id = [&](const std::string& id) {
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  add_id(w_val(w_child(paragraph, "pPr"), "pStyle").value_or(""));
  if (!ctx.default_paragraph_style) ctx.default_paragraph_style = default_paragraph_style_id(styles);
  add_id(*ctx.default_paragraph_style);
  add_id("Normal");
  walk_style_chains(styles, ids, [&](const docx::Style& style) {
    docx::ParagraphFormat format = style.paragraph_format();
    if (!out.alignment)
      if (auto value = format.alignment()) out.alignment = alignment_name(*value);
    if (!out.line) {
      auto spacing = format.line_spacing();
      if (spacing.multiple) out.line = line_pair("倍", round2(*spacing.multiple));
      else if (spacing.length) out.line = line_pair("磅", points(*spacing.length));
    }
    if (!out.before)
      if (auto value = format.space_before()) out.before = points(*value);
    if (!out.after)
      if (auto value = format.space_after()) out.after = points(*value);
    return out.alignment && out.line && out.before && out.after;
  });
  return out;
}

// The fonts, sizes and paragraph formats of a text box's text.
json::Value xml_text_format(const Context& ctx, xmlNode* textbox) {
  std::vector<std::string> fonts;
  json::Value runs = json::Value::array();
  const std::vector<xmlNode*> paragraphs = w_descendants(textbox, "p");
  for (xmlNode* paragraph : paragraphs) {
    for (xmlNode* run : w_descendants(paragraph, "r")) {
      auto run_fonts = resolved_textbox_run_fonts(ctx, run, paragraph);
      for (const auto& name : run_fonts) add_once(fonts, name);
      json::Value run_sizes = json::Value::array();
      if (auto size = numeric(w_val(w_child(run, "rPr"), "sz"))) run_sizes.push_back(round2(*size / 2));
      std::string run_text = collect_text(run);
      if (!run_text.empty())
        runs.push_back(json::Value{{"text", run_text}, {"fonts", run_fonts}, {"sizes", run_sizes}});
    }
  }

  std::vector<double> sizes;
  json::Value alignments = json::Value::array(), line_values = json::Value::array(),
              before_values = json::Value::array(), after_values = json::Value::array(),
              before_lines = json::Value::array(), after_lines = json::Value::array(),
              indent_chars = json::Value::array();
  std::vector<std::string> alignment_list;
  for_each_descendant(textbox, [&](xmlNode* n) {
    if (is_w(n, "rPr")) {
      if (auto size = numeric(w_val(n, "sz"))) {
        double value = round2(*size / 2);
        if (std::find(sizes.begin(), sizes.end(), value) == sizes.end()) sizes.push_back(value);
      }
      return;
    }
    if (!is_w(n, "pPr")) return;
    if (auto jc = w_val(n, "jc")) add_once(alignment_list, alignment_name(*jc).value_or(*jc));
    if (const xmlNode* spacing = w_child(n, "spacing")) {
      if (auto line = numeric(w_attr(spacing, "line"))) {
        auto rule = w_attr(spacing, "lineRule");
        if (!rule || *rule == "auto") line_values.push_back(line_pair("倍", round2(*line / 240)));
        else line_values.push_back(line_pair("磅", round2(*line / 20)));
      }
      if (auto value = numeric(w_attr(spacing, "before"))) before_values.push_back(round2(*value / 20));
      if (auto value = numeric(w_attr(spacing, "after"))) after_values.push_back(round2(*value / 20));
      if (auto value = numeric(w_attr(spacing, "beforeLines"))) before_lines.push_back(round2(*value / 100));
      if (auto value = numeric(w_attr(spacing, "afterLines"))) after_lines.push_back(round2(*value / 100));
    }
    if (auto value = numeric(w_attr(w_child(n, "ind"), "firstLineChars"))) indent_chars.push_back(round2(*value / 100));
  });
  for (const auto& name : alignment_list) alignments.push_back(name);

  if (ctx.doc && (alignments.empty() || line_values.empty() || before_values.empty() || after_values.empty())) {
    for (xmlNode* paragraph : paragraphs) {
      if (!alignments.empty() && !line_values.empty() && !before_values.empty() && !after_values.empty()) break;
      ParagraphStyleFormat format = resolved_textbox_paragraph_format(ctx, paragraph);
      if (alignments.empty() && format.alignment) alignments.push_back(*format.alignment);
      if (line_values.empty() && format.line) line_values.push_back(*format.line);
      if (before_values.empty() && format.before) before_values.push_back(*format.before);
      if (after_values.empty() && format.after) after_values.push_back(*format.after);
    }
  }

  json::Value out = json::Value::object();
  out["fonts"] = fonts;
  out["sizes"] = sizes;
  out["runs"] = std::move(runs);
  out["alignments"] = std::move(alignments);
  out["line_values"] = std::move(line_values);
  out["before_values"] = std::move(before_values);
  out["after_values"] = std::move(after_values);
  out["before_lines"] = std::move(before_lines);
  out["after_lines"] = std::move(after_lines);
  out["indent_chars"] = std::move(indent_chars);
  return out;
}

// ---- the scan of one part ----

struct PartScan {
  const Context& ctx;
  ReadableTextScan& out;
  const std::string& part_name;
  const std::string& label;
  const std::string& source_type;  // of paragraph items
  bool main_document;
};

// Adds an item for a unit whose text is not empty; gives whether it did.
bool append_text_item(const PartScan& scan, std::string location, xmlNode* element, const std::string& source_type,
                      json::Value extra, bool textbox = false) {
  auto [text, breaks, own_offsets] = collect_text_with_breaks(element);
  if (text.empty()) return false;
  if (!breaks.empty()) extra["paragraph_breaks"] = breaks;
  if (!own_offsets.is_null()) extra["own_offsets"] = std::move(own_offsets);
  if (textbox) extra["text_format"] = xml_text_format(scan.ctx, element);
  scan.out.items.emplace_back(ScanTextItem::Fields{std::move(location), std::move(text), source_type,
                                                   scan.part_name, std::move(extra)});
  return true;
}

// A count of grid columns written in an attribute; `fallback` when absent or no count.
long long grid_count(const std::optional<std::string>& value, long long fallback) {
  if (!value) return fallback;
  const auto number = numeric(value);
  return number && *number >= 0 && *number < 10000 ? static_cast<long long>(*number) : fallback;
}

// The cells of a table. In the main document each cell item also holds the cell's xml_path, by
// which its own page is found; `table_index` is null for a table that is no numbered body table.
void scan_table(const PartScan& scan, xmlNode* table, json::Value table_index, const std::string& table_label) {
  const std::string table_path = scan.main_document ? node_path(table) : std::string();
  // The steps of the table's own rows, numbered at once.
  const auto row_steps = table_path.empty() ? std::unordered_map<const xmlNode*, std::string>() : child_steps(table);
  long long row_index = 0;
  for (xmlNode* row : w_descendants(table, "tr")) {
    ++row_index;
    std::string row_path;
    if (!table_path.empty()) {
      const auto step = row->parent == table ? row_steps.find(row) : row_steps.end();
      row_path = step != row_steps.end() ? table_path + step->second : path_below(table_path, table, row);
    }
    long long cell_index = 0;
    // The grid column the next cell begins at: the columns the row leaves out before its first
    // cell, then the columns each cell spans.
    long long grid_column = 1 + grid_count(w_val(w_child(row, "trPr"), "gridBefore"), 0);
    for (xmlNode* cell = row->children; cell; cell = cell->next) {
      if (!is_w(cell, "tc")) continue;
      ++cell_index;
      const xmlNode* properties = w_child(cell, "tcPr");
      const long long grid_span = std::max(1LL, grid_count(w_val(properties, "gridSpan"), 1));
      json::Value extra{{"table_index", table_index}, {"row_index", row_index}, {"cell_index", cell_index},
                        {"grid_column", grid_column}, {"grid_span", grid_span}};
      grid_column += grid_span;
      // A cell continuing a vertical merge: the cell above, merged down.
      if (const xmlNode* merge = w_child(properties, "vMerge"); merge && w_attr(merge, "val").value_or("continue") == "continue")
        extra["merged_above"] = true;
      if (!row_path.empty()) extra["xml_path"] = row_path + path_step(cell);
      append_text_item(scan, lt::table_cell(table_label, row_index, cell_index), cell, "table", std::move(extra));
    }
  }
}

// A text box inside the fallback branch of an alternate-content pair whose choice branch holds a
// text box too: the same text box drawn a second time.
bool is_alternate_content_fallback_copy(xmlNode* textbox) {
  xmlNode* fallback = textbox->parent;
  while (is_element(fallback) && !local_is(fallback, "Fallback")) fallback = fallback->parent;
  if (!is_element(fallback)) return false;
  xmlNode* alternate = fallback->parent;
  if (!local_is(alternate, "AlternateContent")) return false;
  for (xmlNode* c = alternate->children; c; c = c->next)
    if (local_is(c, "Choice") && !w_descendants(c, "txbxContent").empty()) return true;
  return false;
}

std::string textbox_object_id(xmlNode* textbox, const std::string& part_name, long long ordinal) {
  for (xmlNode* n = textbox->parent; is_element(n); n = n->parent) {
    if (!local_is(n, "wsp") && !local_is(n, "pict") && !local_is(n, "shape") && !local_is(n, "anchor") &&
        !local_is(n, "inline"))
      continue;
    std::optional<std::string> found;
    for_each_descendant(n, [&](xmlNode* d) {
      if (found || !local_is(d, "docPr")) return;
      auto id = plain_attr(d, "id").value_or("");
      auto name = plain_attr(d, "name").value_or("");
      if (!id.empty()) found = id;
      else if (!name.empty()) found = name;
    });
    if (found) return *found;
    if (auto name = plain_attr(n, "name"); name && !name->empty()) return *name;
    if (auto id = plain_attr(n, "id"); id && !id->empty()) return *id;
  }
  return part_name + ":textbox:" + std::to_string(ordinal);
}

void scan_textboxes(const PartScan& scan, xmlNode* root,
                    const std::unordered_map<const xmlNode*, long long>& body_paragraphs, xmlNode* body) {
  long long ordinal = 0;
  for (xmlNode* textbox : w_descendants(root, "txbxContent")) {
    if (is_alternate_content_fallback_copy(textbox)) continue;
    ++ordinal;
    json::Value host = nullptr;
    if (scan.main_document && body) {
      xmlNode* n = textbox;
      while (n && n->parent != body) n = n->parent;
      if (n)
        if (auto it = body_paragraphs.find(n); it != body_paragraphs.end()) host = it->second;
    }
    json::Value extra{{"textbox_index", ordinal},
                      {"object_id", textbox_object_id(textbox, scan.part_name, ordinal)},
                      {"paragraph_index", host}};
    std::string location = scan.main_document ? lt::textbox(ordinal) : lt::textbox(scan.label, ordinal);
    append_text_item(scan, std::move(location), textbox, "textbox", std::move(extra), true);
  }
}

// The paragraphs and tables of a content control (w:sdt) or custom XML element standing in the
// body, nested ones included: Word's cover pages are made of them. They are no numbered body
// paragraphs or tables (those are the body's direct children), so each item holds its xml_path.
struct BlockWrapperScan {
  const PartScan& scan;
  long long control_index = 0;
  long long paragraph_index = 0;
  long long table_index = 0;

  void walk(xmlNode* wrapper) {
    for (xmlNode* child = wrapper->children; child; child = child->next) {
      if (is_w(child, "sdtContent") || is_w(child, "sdt") || is_w(child, "customXml")) {
        walk(child);
      } else if (is_w(child, "p")) {
        ++paragraph_index;
        append_text_item(scan, lt::content_control_paragraph(control_index, paragraph_index), child, "body",
                         json::Value{{"paragraph_index", nullptr}, {"xml_path", node_path(child)}});
      } else if (is_w(child, "tbl")) {
        ++table_index;
        scan_table(scan, child, nullptr, lt::content_control_table_label(control_index, table_index));
      }
    }
  }
};

void scan_document_xml(const PartScan& scan, xmlNode* root) {
  xmlNode* body = w_child(root, "body");
  if (!body) return;
  std::unordered_map<const xmlNode*, long long> body_paragraphs;
  long long paragraph_index = 0, table_index = 0, control_index = 0;
  for (xmlNode* child = body->children; child; child = child->next) {
    if (is_w(child, "p")) {
      ++paragraph_index;
      body_paragraphs.emplace(child, paragraph_index);
      append_text_item(scan, lt::body_paragraph(paragraph_index), child, "body",
                       json::Value{{"paragraph_index", paragraph_index}});
    } else if (is_w(child, "tbl")) {
      ++table_index;
      scan_table(scan, child, table_index, lt::table_label(table_index));
    } else if (is_w(child, "sdt") || is_w(child, "customXml")) {
      BlockWrapperScan wrapper{scan, ++control_index};
      wrapper.walk(child);
    }
  }
  scan_textboxes(scan, root, body_paragraphs, body);
}

void scan_part_xml(const PartScan& scan, xmlNode* root) {
  long long paragraph_index = 0;
  for (xmlNode* paragraph : w_descendants(root, "p")) {
    ++paragraph_index;
    append_text_item(scan, lt::part_paragraph(scan.label, paragraph_index), paragraph, scan.source_type,
                     json::Value{{"paragraph_index", paragraph_index}});
  }
  long long table_index = 0;
  for (xmlNode* table : w_descendants(root, "tbl")) {
    ++table_index;
    scan_table(scan, table, json::Value(table_index), lt::table_label(scan.label, table_index));
  }
  scan_textboxes(scan, root, {}, nullptr);
}

// ---- parts ----

const regex::Regex& header_part_re() {
  static const regex::Regex re(R"(word/header\d+\.xml)");
  return re;
}
const regex::Regex& footer_part_re() {
  static const regex::Regex re(R"(word/footer\d+\.xml)");
  return re;
}

// The group of a text part (its place in the scan order) and the source type of its paragraphs;
// nullopt for a part that holds no readable text.
std::optional<std::pair<int, std::string>> text_part_kind(const std::string& name) {
  if (name == docx::parts::DOCUMENT) return std::pair{0, std::string("body")};
  if (header_part_re().fullmatch(name)) return std::pair{1, std::string("header")};
  if (footer_part_re().fullmatch(name)) return std::pair{2, std::string("footer")};
  if (name == docx::parts::FOOTNOTES) return std::pair{3, std::string("footnote")};
  if (name == docx::parts::ENDNOTES) return std::pair{4, std::string("endnote")};
  if (name == docx::parts::COMMENTS) return std::pair{5, std::string("comment")};
  return std::nullopt;
}

std::vector<std::string> text_part_names(const std::vector<std::string>& names) {
  std::vector<std::pair<int, std::string>> parts;
  for (const auto& name : names)
    if (auto kind = text_part_kind(name)) parts.emplace_back(kind->first, name);
  std::stable_sort(parts.begin(), parts.end());
  std::vector<std::string> out;
  for (auto& part : parts) out.push_back(std::move(part.second));
  return out;
}

std::string part_label(const std::string& part_name) { return lt::default_part_label(part_name); }

// A relationship target as a part name of the word folder: backslashes become slashes, leading
// slashes and one leading "../" go, and "word/" is put in front unless it is there already.
std::string normalize_word_target(std::string target) {
  std::replace(target.begin(), target.end(), '\\', '/');
  std::size_t start = 0;
  while (start < target.size() && target[start] == '/') ++start;
  target.erase(0, start);
  if (target.rfind("../", 0) == 0) target.erase(0, 3);
  if (target.rfind("word/", 0) != 0) target = "word/" + target;
  return target;
}

constexpr std::string_view MAIN_RELATIONSHIPS = docx::parts::DOCUMENT_RELATIONSHIPS;

// The usage labels from the parsed relationships of the main document and its parsed tree.
std::map<std::string, std::string> usage_labels_from(const xml::Document& rels, const xml::Document& document) {
  std::map<std::string, std::string> labels;
  std::map<std::string, std::string> targets;
  for_each_descendant(raw(rels.root()), [&](xmlNode* n) {
    if (!local_is(n, "Relationship")) return;
    auto id = plain_attr(n, "Id").value_or("");
    auto target = plain_attr(n, "Target").value_or("");
    if (!id.empty() && !target.empty()) targets.emplace(id, normalize_word_target(target));
  });
  long long section_index = 0;
  for_each_descendant(raw(document.root()), [&](xmlNode* section) {
    if (!is_w(section, "sectPr")) return;
    ++section_index;
    for (xmlNode* c = section->children; c; c = c->next) {
      bool header = is_w(c, "headerReference");
      if (!header && !is_w(c, "footerReference")) continue;
      auto it = targets.find(any_attr(c, "id").value_or(""));
      if (it == targets.end()) continue;
      auto kind = lt::header_footer_kind(w_attr(c, "type").value_or(""));
      labels.emplace(it->second, lt::header_footer_usage_label(section_index, kind, header));
    }
  });
  return labels;
}

// The usage labels with the relationships read from the package.
std::map<std::string, std::string> usage_labels_from(const docx::Package& package, const xml::Document& document) {
  const xml::Document rels = xml::Document::parse(package.read(MAIN_RELATIONSHIPS), MAIN_RELATIONSHIPS);
  return usage_labels_from(rels, document);
}

}  // namespace

std::map<std::string, std::string> header_footer_usage_labels(const docx::Package& package) {
  try {
    const xml::Document* document = package.try_xml(docx::parts::DOCUMENT);
    const xml::Document* rels = document ? package.try_xml(MAIN_RELATIONSHIPS) : nullptr;
    if (!rels) return {};
    return usage_labels_from(*rels, *document);
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<std::pair<long long, long long>> own_text_span(const ScanTextItem& item, long long start, long long end) {
  const auto found = item.extra().find("own_offsets");
  if (found == item.extra().end() || !found->is_array()) return std::make_pair(start, end);
  if (end <= start) return std::nullopt;
  auto own = [&](long long at) -> std::optional<long long> {
    for (const auto& stretch : *found) {
      const long long from = stretch[0].get<long long>();
      const long long length = stretch[2].get<long long>();
      if (from <= at && at < from + length) return stretch[1].get<long long>() + (at - from);
    }
    return std::nullopt;
  };
  const auto first = own(start);
  const auto last = own(end - 1);
  if (!first || !last || *last < *first) return std::nullopt;
  return std::make_pair(*first, *last + 1);
}

std::vector<TextPiece> paragraph_pieces(const ScanTextItem& item) {
  const json::Value& extra = item.extra();
  auto found = extra.is_object() ? extra.find("paragraph_breaks") : extra.end();
  if (found == extra.end() || !found->is_array() || found->empty()) return {TextPiece{0, item.text()}};
  const std::u32string wide = text::to_u32(item.text());
  const auto length = static_cast<long long>(wide.size());
  std::vector<TextPiece> pieces;
  long long start = 0;
  auto cut = [&](long long end) {
    pieces.push_back(TextPiece{start, text::from_u32(wide.substr(static_cast<std::size_t>(start),
                                                                 static_cast<std::size_t>(end - start)))});
    start = end;
  };
  for (const auto& value : *found) {
    if (!value.is_number_integer()) continue;
    const auto at = value.get<long long>();
    if (at > start && at < length) cut(at);
  }
  cut(length);
  return pieces;
}

namespace {

// The parts outside the text parts that the check reads through the object model (styles,
// numbering, theme, settings, relationships, content types) and that could not be used: one
// warning each, so that a check without them says so instead of checking less in silence.
void add_unusable_part_warnings(const docx::Document& doc, ReadableTextScan& scan) {
  (void)doc.styles();
  (void)doc.numbering();
  (void)doc.theme();
  for (const auto& problem : doc.package().problems()) {
    const bool warned = std::any_of(scan.warnings.begin(), scan.warnings.end(), [&](const ScanWarning& warning) {
      return warning.part_name() && *warning.part_name() == problem.part;
    });
    if (!warned) scan.warnings.emplace_back(part_label(problem.part), "内容读取失败：" + problem.message, problem.part);
  }
}

}  // namespace

ReadableTextScan collect_readable_texts(const std::filesystem::path& docx_path, const docx::Document* doc) {
  ReadableTextScan scan;
  const std::string path_text = docx_path.string();
  try {
    std::unique_ptr<docx::Document> opened;
    if (!doc) {
      try {
        opened = docx::Document::open(docx_path);
      } catch (const std::exception&) {
        opened.reset();
      }
      doc = opened.get();
    }
    Context ctx;
    ctx.doc = doc;

    std::unique_ptr<docx::Package> package;
    try {
      package = docx::Package::open(docx_path);
    } catch (const zip_archive::BadZipFile& error) {
      scan.warnings.emplace_back(std::string(lt::WHOLE_FILE_LABEL), "文件不是有效docx压缩包：" + error_text(error),
                                 path_text);
      return scan;
    }
    // The usage labels come from the main document's tree, which the scan parses first anyway;
    // without a readable main document every header and footer takes its plain label.
    std::map<std::string, std::string> usage_labels;
    auto take_usage_labels = [&](const xml::Document& main) {
      try {
        usage_labels = usage_labels_from(*package, main);
      } catch (const std::exception&) {
        usage_labels.clear();
      }
    };

    for (const auto& part_name : text_part_names(package->part_names())) {
      auto usage = usage_labels.find(part_name);
      const std::string label = usage != usage_labels.end() ? usage->second : part_label(part_name);
      std::string bytes;
      try {
        bytes = package->read(part_name);
      } catch (const std::exception& error) {
        scan.warnings.emplace_back(label, "内容读取失败：" + error_text(error), part_name);
        continue;
      }
      xml::Document part;
      try {
        part = xml::Document::parse(bytes, part_name);
      } catch (const std::exception& error) {
        scan.warnings.emplace_back(label, "内容解析失败：" + error_text(error), part_name);
        continue;
      }
      std::string().swap(bytes);
      const std::string source_type = text_part_kind(part_name)->second;
      const bool main_document = part_name == docx::parts::DOCUMENT;
      PartScan part_scan{ctx, scan, part_name, label, source_type, main_document};
      if (main_document) {
        scan_document_xml(part_scan, raw(part.root()));
        take_usage_labels(part);
      } else {
        scan_part_xml(part_scan, raw(part.root()));
      }
    }
    if (doc) add_unusable_part_warnings(*doc, scan);
  } catch (const std::exception& error) {
    scan.warnings.emplace_back(std::string(lt::WHOLE_FILE_LABEL), "可读取文字扫描失败：" + error_text(error), path_text);
  } catch (...) {
    scan.warnings.emplace_back(std::string(lt::WHOLE_FILE_LABEL), "可读取文字扫描失败：未知错误", path_text);
  }
  return scan;
}

std::vector<std::pair<xml::Node, long long>> paragraph_offsets(const xml::Node& element) {
  std::vector<std::pair<xml::Node, long long>> out;
  if (!element || !element.is_element()) return out;
  TextJoiner joiner;
  joiner.walk(element.raw());
  const std::u32string joined = joiner.finish();
  // The offset in the item's text of each position of the joined text, white space collapsed as
  // collect_text_with_breaks collapses it (a space before a position goes with the text before it).
  std::vector<long long> offset_at(joined.size() + 1, 0);
  long long length = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i <= joined.size(); ++i) {
    offset_at[i] = length + (pending_space && length > 0 ? 1 : 0);
    if (i == joined.size()) break;
    if (text::is_space(joined[i])) {
      pending_space = true;
      continue;
    }
    if (pending_space && length > 0) ++length;
    pending_space = false;
    ++length;
  }
  for (const auto& [paragraph, at] : joiner.paragraph_starts())
    out.emplace_back(xml::Node(const_cast<xmlNode*>(paragraph)), std::min(offset_at[at], length));
  return out;
}

}  // namespace tessaly::docx_text_scanner
