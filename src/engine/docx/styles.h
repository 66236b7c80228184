#pragma once
// The styles part: styles by id and type, the default style of each type, the document defaults,
// and each style's base-style chain. Built once per document; styles are views of their w:style
// elements (identity is the element).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/xml.h"
#include "engine/docx/formats.h"

namespace tessaly::docx {

// w:type of a style; a style without w:type is a paragraph style, a value outside the four is
// Unknown.
enum class StyleType { Paragraph, Character, Table, Numbering, Unknown };

class Styles;

class Style {
 public:
  Style() = default;
  Style(const Styles* styles, xml::Node element) : styles_(styles), element_(element) {}

  explicit operator bool() const { return static_cast<bool>(element_); }
  bool operator==(const Style& other) const { return element_ == other.element_; }
  const xml::Node& element() const { return element_; }
  const void* id() const { return element_.raw(); }

  std::string style_id() const;  // w:styleId, empty when absent
  std::string name() const;      // w:name w:val, empty when absent
  StyleType type() const;
  // w:default is "1", "on" or "true" (letter case ignored).
  bool is_default() const;
  // The w:val of w:basedOn, or nullopt.
  std::optional<std::string> based_on() const;
  // The style that w:basedOn names (by style id), or nullopt when there is none or it names no
  // style.
  std::optional<Style> base_style() const;
  // The style itself, then its base style and so on; ends at a style without a known base or at
  // a style already in the chain (a w:basedOn loop). Linear in the chain's length: the styles part
  // resolves every base once.
  std::vector<Style> chain() const;
  // The first style of chain() for which `states` is true, or nullopt. `states` must depend on
  // nothing but the style's own element. For a style of a styles part the part answers once per
  // predicate for all its styles (each style tested once), so that asking along chains thousands
  // of styles long, for every run, costs no more than asking one style.
  using Predicate = bool (*)(const Style&);
  std::optional<Style> first_in_chain(Predicate states) const;

  xml::Node ppr() const;    // own w:pPr (null when absent)
  xml::Node rpr() const;    // own w:rPr
  xml::Node tblpr() const;  // own w:tblPr
  ParagraphFormat paragraph_format() const { return ParagraphFormat(ppr()); }
  Font font() const { return Font(rpr()); }

 private:
  const Styles* styles_ = nullptr;
  xml::Node element_;
};

class Styles {
 public:
  // Empty styles (a document without a readable styles part).
  Styles();
  // The styles of a w:styles root element from part `part_name`.
  Styles(xml::Node root, std::string part_name);
  Styles(const Styles&) = delete;
  Styles& operator=(const Styles&) = delete;
  ~Styles();

  const xml::Node& root() const { return root_; }
  const std::string& part_name() const { return part_name_; }
  bool empty() const { return elements_.empty(); }
  std::size_t size() const { return elements_.size(); }

  // Every w:style in document order.
  std::vector<Style> all() const;
  // The first style with this id, of any type.
  std::optional<Style> by_id(std::string_view style_id) const;
  // The first style with this id and type.
  std::optional<Style> by_id(std::string_view style_id, StyleType type) const;
  // The default style of a type: the last style of that type marked as default.
  std::optional<Style> default_style(StyleType type) const;
  // The style of that type with this id; the default style of the type when the id is empty or
  // names no style of the type.
  std::optional<Style> resolve(std::string_view style_id, StyleType type) const;

  // w:docDefaults/w:rPrDefault/w:rPr and w:docDefaults/w:pPrDefault/w:pPr (null when absent).
  xml::Node default_rpr() const;
  xml::Node default_ppr() const;

 private:
  friend class Style;
  // The index of a style element of this part, or nullopt.
  std::optional<std::size_t> index_of(const void* element) const;

  xml::Node root_;
  std::string part_name_;
  std::vector<xml::Node> elements_;
  std::vector<StyleType> types_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_id_;
  std::optional<std::size_t> defaults_[4];
  std::unordered_map<const void*, std::size_t> index_;  // style element -> index
  std::vector<std::size_t> base_;          // per style: the index of its base style, NO_BASE for none
  std::vector<std::size_t> chain_length_;  // per style: the number of styles in its chain
  static constexpr std::size_t NO_BASE = static_cast<std::size_t>(-1);
  void resolve_chains();

  // Per predicate, for every style, the index of the first style of its chain it accepts
  // (NO_ANSWER for none), built on first use; and the document defaults, found once.
  struct ChainAnswers;
  std::unique_ptr<ChainAnswers> answers_;
  static constexpr std::uint32_t NO_ANSWER = static_cast<std::uint32_t>(-1);
  const std::vector<std::uint32_t>& chain_answers(Style::Predicate states) const;
};

}  // namespace tessaly::docx
