#include "engine/docx/styles.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <unordered_set>

#include "engine/docx/fast_xml.h"

namespace tessaly::docx {

namespace {

StyleType type_of(const xmlNode* style) {
  auto type = fast::w_attr(style, "type");
  if (!type) return StyleType::Paragraph;
  if (*type == "paragraph") return StyleType::Paragraph;
  if (*type == "character") return StyleType::Character;
  if (*type == "table") return StyleType::Table;
  if (*type == "numbering") return StyleType::Numbering;
  return StyleType::Unknown;
}

bool marked_default(const xmlNode* style) {
  auto value = fast::w_attr(style, "default");
  if (!value) return false;
  std::string lower = *value;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "1" || lower == "on" || lower == "true";
}

int type_slot(StyleType type) {
  switch (type) {
    case StyleType::Paragraph: return 0;
    case StyleType::Character: return 1;
    case StyleType::Table: return 2;
    case StyleType::Numbering: return 3;
    case StyleType::Unknown: break;
  }
  return -1;
}

}  // namespace

std::string Style::style_id() const { return fast::w_attr(fast::raw(element_), "styleId").value_or(""); }

std::string Style::name() const { return fast::child_val(fast::raw(element_), "name").value_or(""); }

StyleType Style::type() const { return element_ ? type_of(fast::raw(element_)) : StyleType::Unknown; }

bool Style::is_default() const { return element_ && marked_default(fast::raw(element_)); }

std::optional<std::string> Style::based_on() const { return fast::child_val(fast::raw(element_), "basedOn"); }

std::optional<Style> Style::base_style() const {
  if (!styles_) return std::nullopt;
  auto base = based_on();
  if (!base) return std::nullopt;
  return styles_->by_id(*base);
}

std::vector<Style> Style::chain() const {
  std::vector<Style> out;
  if (!element_) return out;
  if (styles_)
    if (auto index = styles_->index_of(id())) {
      std::size_t at = *index;
      const std::size_t length = styles_->chain_length_[at];
      out.reserve(length);
      for (std::size_t k = 0; k < length; ++k, at = styles_->base_[at]) out.emplace_back(styles_, styles_->elements_[at]);
      return out;
    }
  // A style of no styles part (or of another one): walked link by link.
  std::unordered_set<const xmlNode*> seen;  // a w:basedOn loop ends the chain
  std::optional<Style> current = *this;
  while (current) {
    if (!seen.insert(fast::raw(current->element_)).second) break;
    out.push_back(*current);
    current = current->base_style();
  }
  return out;
}

std::optional<Style> Style::first_in_chain(Predicate states) const {
  if (!element_ || !states) return std::nullopt;
  if (styles_)
    if (auto index = styles_->index_of(id())) {
      const std::uint32_t found = styles_->chain_answers(states)[*index];
      if (found == Styles::NO_ANSWER) return std::nullopt;
      return Style(styles_, styles_->elements_[found]);
    }
  // A style of no styles part (or of another one): its chain tested link by link.
  for (const auto& style : chain())
    if (states(style)) return style;
  return std::nullopt;
}

xml::Node Style::ppr() const { return fast::wrap(fast::w_child(fast::raw(element_), "pPr")); }
xml::Node Style::rpr() const { return fast::wrap(fast::w_child(fast::raw(element_), "rPr")); }
xml::Node Style::tblpr() const { return fast::wrap(fast::w_child(fast::raw(element_), "tblPr")); }

struct Styles::ChainAnswers {
  std::mutex mutex;
  std::vector<std::pair<Style::Predicate, std::unique_ptr<std::vector<std::uint32_t>>>> by_predicate;
  // The document defaults, found once: the readers ask for them at every run and paragraph, and
  // a styles part may hold tens of thousands of styles before (or without) its w:docDefaults.
  xml::Node default_rpr;
  xml::Node default_ppr;
};

Styles::Styles() : answers_(std::make_unique<ChainAnswers>()) {}

Styles::~Styles() = default;

Styles::Styles(xml::Node root, std::string part_name)
    : root_(root), part_name_(std::move(part_name)), answers_(std::make_unique<ChainAnswers>()) {
  for (xmlNode* c = fast::raw(root_) ? fast::raw(root_)->children : nullptr; c; c = c->next) {
    if (!fast::is_w(c, "style")) continue;
    std::size_t index = elements_.size();
    elements_.push_back(fast::wrap(c));
    StyleType type = type_of(c);
    types_.push_back(type);
    if (auto id = fast::w_attr(c, "styleId")) by_id_[*id].push_back(index);
    int slot = type_slot(type);
    if (slot >= 0 && marked_default(c)) defaults_[slot] = index;
    index_.emplace(c, index);
  }
  resolve_chains();
  xmlNode* defaults = fast::w_child(fast::raw(root_), "docDefaults");
  answers_->default_rpr = fast::wrap(fast::w_child(fast::w_child(defaults, "rPrDefault"), "rPr"));
  answers_->default_ppr = fast::wrap(fast::w_child(fast::w_child(defaults, "pPrDefault"), "pPr"));
}

// Every style's base by index, and the length of every chain: the links form a graph in which
// each style has at most one successor, so each chain is a path that may end in a loop. A chain
// runs to its end, or through the loop it enters once. One walk per style at the most, each
// style entered once in all.
void Styles::resolve_chains() {
  const std::size_t n = elements_.size();
  base_.assign(n, NO_BASE);
  for (std::size_t i = 0; i < n; ++i)
    if (auto base = fast::child_val(fast::raw(elements_[i]), "basedOn"))
      if (auto it = by_id_.find(*base); it != by_id_.end()) base_[i] = it->second.front();
  chain_length_.assign(n, 0);  // 0: not known yet
  std::vector<std::size_t> position(n, NO_BASE);  // position on the current walk
  std::vector<std::size_t> walk;
  for (std::size_t start = 0; start < n; ++start) {
    if (chain_length_[start]) continue;
    walk.clear();
    std::size_t at = start;
    while (at != NO_BASE && !chain_length_[at] && position[at] == NO_BASE) {
      position[at] = walk.size();
      walk.push_back(at);
      at = base_[at];
    }
    std::size_t known = 0;  // the length of the chain after the walk's last style
    std::size_t open = walk.size();
    if (at != NO_BASE && !chain_length_[at]) {
      // The walk ran into itself: the styles from `at` on form a loop, each with the loop's length.
      const std::size_t loop_start = position[at];
      const std::size_t loop_length = walk.size() - loop_start;
      for (std::size_t k = loop_start; k < walk.size(); ++k) chain_length_[walk[k]] = loop_length;
      open = loop_start;
      known = loop_length;
    } else if (at != NO_BASE) {
      known = chain_length_[at];
    }
    for (std::size_t k = open; k-- > 0;) chain_length_[walk[k]] = ++known;
    for (std::size_t style : walk) position[style] = NO_BASE;
  }
}

// A chain that does not run into a loop is its first style followed by its base's chain; a chain
// of a style on a loop runs once round the loop from that style. So the answers of the styles off
// loops follow from their bases' answers, and those of a loop from one pass twice round it: each
// style is tested once, and each answer is found in constant time.
const std::vector<std::uint32_t>& Styles::chain_answers(Style::Predicate states) const {
  std::lock_guard lock(answers_->mutex);
  for (const auto& [predicate, answers] : answers_->by_predicate)
    if (predicate == states) return *answers;

  const std::size_t n = elements_.size();
  auto answers = std::make_unique<std::vector<std::uint32_t>>(n, NO_ANSWER);
  std::vector<char> accepted(n);
  for (std::size_t i = 0; i < n; ++i) accepted[i] = states(Style(this, elements_[i])) ? 1 : 0;
  std::vector<char> done(n, 0);
  // A style on a loop has a chain as long as its base's (off a loop a chain is one longer).
  std::vector<std::size_t> walk;
  for (std::size_t start = 0; start < n; ++start) {
    if (done[start] || base_[start] == NO_BASE || chain_length_[base_[start]] != chain_length_[start]) continue;
    walk.clear();
    for (std::size_t at = start; !done[at]; at = base_[at]) {
      walk.push_back(at);
      done[at] = 1;
    }
    const std::size_t length = walk.size();
    std::uint32_t next = NO_ANSWER;
    for (std::size_t k = 2 * length; k-- > 0;) {
      const std::size_t style = walk[k % length];
      if (accepted[style]) next = static_cast<std::uint32_t>(style);
      if (k < length) (*answers)[style] = next;
    }
  }
  for (std::size_t start = 0; start < n; ++start) {
    if (done[start]) continue;
    walk.clear();
    std::size_t at = start;
    while (at != NO_BASE && !done[at]) {
      walk.push_back(at);
      at = base_[at];
    }
    std::uint32_t answer = at == NO_BASE ? NO_ANSWER : (*answers)[at];
    for (std::size_t k = walk.size(); k-- > 0;) {
      const std::size_t style = walk[k];
      if (accepted[style]) answer = static_cast<std::uint32_t>(style);
      (*answers)[style] = answer;
      done[style] = 1;
    }
  }
  answers_->by_predicate.emplace_back(states, std::move(answers));
  return *answers_->by_predicate.back().second;
}

std::optional<std::size_t> Styles::index_of(const void* element) const {
  auto it = index_.find(element);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

std::vector<Style> Styles::all() const {
  std::vector<Style> out;
  out.reserve(elements_.size());
  for (const auto& e : elements_) out.emplace_back(this, e);
  return out;
}

std::optional<Style> Styles::by_id(std::string_view style_id) const {
  auto it = by_id_.find(std::string(style_id));
  if (it == by_id_.end()) return std::nullopt;
  return Style(this, elements_[it->second.front()]);
}

std::optional<Style> Styles::by_id(std::string_view style_id, StyleType type) const {
  auto it = by_id_.find(std::string(style_id));
  if (it == by_id_.end()) return std::nullopt;
  for (std::size_t index : it->second)
    if (types_[index] == type) return Style(this, elements_[index]);
  return std::nullopt;
}

std::optional<Style> Styles::default_style(StyleType type) const {
  int slot = type_slot(type);
  if (slot < 0 || !defaults_[slot]) return std::nullopt;
  return Style(this, elements_[*defaults_[slot]]);
}

std::optional<Style> Styles::resolve(std::string_view style_id, StyleType type) const {
  if (!style_id.empty())
    if (auto style = by_id(style_id, type)) return style;
  return default_style(type);
}

xml::Node Styles::default_rpr() const { return answers_->default_rpr; }

xml::Node Styles::default_ppr() const { return answers_->default_ppr; }

}  // namespace tessaly::docx
