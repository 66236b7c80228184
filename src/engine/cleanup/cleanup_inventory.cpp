/*
 * Lists what a clean-up action would change in a package, without changing it, and works out where
 * each change sits. scan_cleanup_candidates runs the action's scanner from the action table;
 * scanners read parts through PackageEntries, number paragraphs with ParagraphNumbers and fill a
 * DetailList. derive_format_change_details compares the document before and after a format action
 * instead. Anchors count paragraphs in the action's own input, so SourceParagraphLabels and the
 * page pass undo earlier removals to reach source numbers, which needs the actions in run order.
 */
#include "engine/cleanup/cleanup_inventory.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/cleanup/conservative_cleanup.h"
#include "engine/docx/package.h"
#include "engine/docx/part_names.h"
#include "engine/pages/page_locator.h"

namespace tessaly::cleanup_inventory {

namespace fs = std::filesystem;
using cleanup_actions::CleanupChangeDetail;
using Details = std::vector<CleanupChangeDetail>;
using xml::Node;

namespace {

constexpr std::string_view DOCUMENT_PART = docx::parts::DOCUMENT;

bool is_word_xml(std::string_view name) { return name.starts_with("word/") && name.ends_with(".xml"); }

// "word/header2.xml" -> "2" for a name of the form prefix + digits + ".xml", else empty.
std::string numbered_part_digits(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".xml")) return {};
  // The 4 is the length of ".xml". For "word/header2.xml" and the prefix "word/header" this takes
  // 16 - 11 - 4 = 1 character, "2".
  std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  // A bare "word/header.xml" leaves no digits and counts as not numbered, the same as
  // "word/headerA.xml".
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  return std::string(digits);
}

std::string file_name(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string file_stem(std::string_view name) {
  std::string base = file_name(name);
  const std::size_t dot = base.rfind('.');
  // A dot in first place does not start an extension, so ".rels" stays whole while
  // "word/header2.xml" gives "header2".
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// The text of every descendant named t or delText, joined and stripped.
std::string node_text(const Node& node) {
  std::string joined;
  for (const Node& d : node.descendant_elements()) {
    const std::string local = d.local_name();
    // Comparing local names takes in text of any namespace prefix, so words in drawings count
    // along with w:t, and delText brings in the words of deleted revisions.
    if (local == "t" || local == "delText") joined += d.text_content();
  }
  return text::strip(joined);
}

// An absent part and one that is not well-formed both come back as nullopt, so a scan passes over
// them and goes on with the other parts. Exceptions other than XmlError pass through to the
// caller.
std::optional<xml::Document> parse(const std::optional<std::string>& data, std::string_view name) {
  if (!data) return std::nullopt;
  try {
    return xml::Document::parse(*data, name);
  } catch (const xml::XmlError&) {
    return std::nullopt;
  }
}

// Location by plain paragraph number. Paragraph 3 of word/header2.xml reads "header2第3段" plus the
// page suffix; a part that is neither the main document nor a numbered header or footer shows its
// full part name.
std::string paragraph_location(std::string_view part, long long n) {
  const std::string number = std::to_string(n);
  if (part == DOCUMENT_PART) return "正文第" + number + "段" + std::string(PAGE_NOT_OBTAINED);
  std::string label(part);
  if (!numbered_part_digits(part, docx::parts::HEADER_PREFIX).empty() || !numbered_part_digits(part, docx::parts::FOOTER_PREFIX).empty())
    label = file_stem(part);
  return label + "第" + number + "段" + std::string(PAGE_NOT_OBTAINED);
}

// Table locations of word/document.xml: the innermost cell of a paragraph as table, row, cell and
// paragraph numbers.
class TableLocations {
 public:
  // Tables are numbered through the whole part, nested ones included, while rows and cells restart
  // at 1 inside their table and row. Direct children alone are numbered, so a row or cell wrapped
  // in a content control gets no number.
  explicit TableLocations(const Node& root) {
    if (!root) return;
    long long n = 0;
    for (const Node& table : root.descendants("w:tbl")) {
      tables_.emplace(table, ++n);
      long long r = 0;
      for (const Node& row : table.children("w:tr")) {
        places_.emplace(row, ++r);
        long long c = 0;
        for (const Node& cell : row.children("w:tc")) places_.emplace(cell, ++c);
      }
    }
  }
  // The location text, or nullopt for a paragraph in no table cell that the numbering reaches.
  std::optional<std::string> of(const Node& paragraph) const {
    Node cell = paragraph.ancestor("w:tc");
    if (!cell) return std::nullopt;
    Node row = cell.parent();
    Node table = row ? row.parent() : Node();
    // The cell must sit directly in a row and the row directly in a table, the same shape the
    // constructor numbered. Anything else yields nullopt and the caller chooses another label.
    if (!row || !row.is("w:tr") || !table || !table.is("w:tbl")) return std::nullopt;
    auto t = tables_.find(table);
    if (t == tables_.end()) return std::nullopt;
    const long long r = place_of(row);
    const long long c = place_of(cell);
    // Counts all paragraphs below the cell, so those of a table nested in it raise the number of
    // the ones that follow.
    const long long p = position_among(cell.descendants("w:p"), paragraph);
    return "表格" + std::to_string(t->second) + "第" + std::to_string(r) + "行第" + std::to_string(c) + "列第" +
           std::to_string(p) + "段" + std::string(PAGE_NOT_OBTAINED);
  }
  // Wider than of(): a paragraph under a table counts here even when of() cannot name its cell.
  bool in_table(const Node& paragraph) const { return static_cast<bool>(paragraph.ancestor("w:tbl")); }

 private:
  // A row's number in its table, a cell's in its row (0 when not numbered).
  long long place_of(const Node& node) const {
    auto it = places_.find(node);
    return it == places_.end() ? 0 : it->second;
  }
  static long long position_among(const std::vector<Node>& nodes, const Node& node) {
    auto it = std::find(nodes.begin(), nodes.end(), node);
    return it == nodes.end() ? 0 : static_cast<long long>(it - nodes.begin()) + 1;
  }
  // Tables are keyed apart from rows and cells because their number runs over the part; rows and
  // cells can share one map since no node is both.
  std::unordered_map<Node, long long, xml::NodeHash> tables_;
  std::unordered_map<Node, long long, xml::NodeHash> places_;
};

// Paragraph numbers of one part and their location texts. The numbers (the anchors') count every
// w:p in document order from 1, nested ones included, as the page map without top_level_only does.
// The location texts of word/document.xml name a paragraph as the check does: a direct paragraph
// of the body by its place among the body's direct paragraphs, a cell paragraph by its table
// location, a paragraph of a content control around body paragraphs by the control and its place
// there, a paragraph inside another one (a text box) by the paragraph that holds it. Other parts
// keep the every-w:p number.
class ParagraphNumbers {
 public:
  ParagraphNumbers(const Node& root, std::string_view part) : part_(part) {
    // With a null root the object stays empty: count() is 0 and of() gives 0, which the scans read
    // as "no paragraph".
    if (!root) return;
    for (const Node& p : root.descendants("w:p")) {
      paragraphs_.push_back(p);
      numbers_.emplace(p, static_cast<long long>(paragraphs_.size()));
    }
    // Kept because the labels are made later, when location() first needs them.
    root_ = root;
  }
  // The number of a paragraph element, or 0.
  long long of(const Node& paragraph) const {
    auto it = numbers_.find(paragraph);
    return it == numbers_.end() ? 0 : it->second;
  }
  long long count() const { return static_cast<long long>(paragraphs_.size()); }
  // Unchecked: n must lie between 1 and count(), so callers loop over that range.
  const Node& paragraph(long long n) const { return paragraphs_[static_cast<std::size_t>(n - 1)]; }
  // The location text of paragraph n (1 to count()).
  std::string location(long long n) const {
    // Other parts, and numbers out of range, get the plain numbered text. Past this line the
    // document has at least one paragraph, so an empty labels_ can only mean that the labels have
    // not been made yet.
    if (part_ != DOCUMENT_PART || n < 1 || n > count()) return paragraph_location(part_, n);
    if (labels_.empty()) label_document();
    return labels_[static_cast<std::size_t>(n - 1)] + std::string(PAGE_NOT_OBTAINED);
  }

 private:
  // Labels are made in two passes: first the body's direct paragraphs and its content controls,
  // then cells and whatever is still unnamed. Take a body of a paragraph, a table with three
  // paragraphs and another paragraph: the outer two have the numbers 1 and 5 but read "正文第1段" and
  // "正文第2段".
  void label_document() const {
    labels_.assign(paragraphs_.size(), std::string());
    const TableLocations tables(root_);
    if (Node body = root_.child("w:body")) {
      long long direct = 0, controls = 0;
      for (const Node& child : body.element_children()) {
        if (child.is("w:p")) {
          labels_[index(child)] = "正文第" + std::to_string(++direct) + "段";
        } else if (child.is("w:sdt") || child.is("w:customXml")) {
          long long inside = 0;
          // The count starts again for each control directly under the body, and the control
          // number covers w:sdt and w:customXml together.
          label_control(child, ++controls, inside);
        }
      }
    }
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
      const Node& p = paragraphs_[i];
      if (auto cell = tables.of(p)) {
        // TableLocations already ends its text with the page suffix and location() adds it again,
        // so it is taken off here to keep it from appearing twice.
        labels_[i] = text::replace_all(*cell, PAGE_NOT_OBTAINED, "");
      } else if (labels_[i].empty()) {
        // A paragraph inside another takes its holder's label; the holders come first.
        const Node holder = p.parent() ? p.parent().ancestor("w:p") : Node();
        // Document order puts a holder at a smaller index, so its label is set by the time it is
        // copied. Without a holder, as in a table row wrapped in a content control, the general
        // "正文段落" is used.
        labels_[i] = holder ? labels_[index(holder)] : "正文段落";
      }
    }
  }
  // The check's walk of a content control around body paragraphs: its paragraphs counted through
  // nested controls, tables left to their own locations.
  void label_control(const Node& wrapper, long long control, long long& inside) const {
    for (const Node& child : wrapper.element_children()) {
      if (child.is("w:sdtContent") || child.is("w:sdt") || child.is("w:customXml"))
        label_control(child, control, inside);
      else if (child.is("w:p"))
        labels_[index(child)] = "内容控件" + std::to_string(control) + " 第" + std::to_string(++inside) + "个段落";
    }
  }
  // Pass only paragraphs found under root_: for another node of() gives 0, and 0 - 1 wraps to a
  // huge index.
  std::size_t index(const Node& paragraph) const { return static_cast<std::size_t>(of(paragraph) - 1); }

  std::string part_;
  Node root_;
  std::vector<Node> paragraphs_;
  std::unordered_map<Node, long long, xml::NodeHash> numbers_;
  mutable std::vector<std::string> labels_;  // word/document.xml only, made on first need
};

}  // namespace

// Builds the details of one scan with the fixed fields filled in.
class DetailList {
 public:
  DetailList(std::string_view action_id, std::string_view action_name)
      : action_id_(action_id), action_name_(action_name.empty() ? action_id : action_name) {}

  // The detail id joins action, part and anchor with slashes turned into underscores, so
  // "paragraph:3/run:1" ends the id as "paragraph:3_run:1". The anchor field itself keeps its
  // slashes, which anchor_paragraph relies on. Ids stay distinct only if a scan gives no anchor
  // twice within a part. An empty `before` is shown as "存在".
  void add(std::string object_type, std::string_view part, const std::string& anchor, std::string location,
           std::string before, std::string after, std::string note = {}) {
    const std::string id = action_id_ + ":" + text::replace_all(part, "/", "_") + ":" + text::replace_all(anchor, "/", "_");
    details_.emplace_back(CleanupChangeDetail::Fields{.detail_id = id,
                                                      .action_id = action_id_,
                                                      .action_name = action_name_,
                                                      .object_type = std::move(object_type),
                                                      .source_part = std::string(part),
                                                      .anchor = anchor,
                                                      .location = std::move(location),
                                                      .before = before.empty() ? "存在" : std::move(before),
                                                      .after = std::move(after),
                                                      .note = std::move(note)});
  }
  // Moves the list out, so it is called once, after the last add().
  Details take() { return std::move(details_); }

 private:
  std::string action_id_;
  std::string action_name_;
  Details details_;
};

// The parts of a package, read on demand through it.
class PackageEntries {
 public:
  // names_ is filled from package_, so package_ has to stay declared first: members are
  // initialised in declaration order.
  explicit PackageEntries(const fs::path& path) : package_(docx::Package::open(path)), names_(package_->part_names()) {}
  // The part names, in archive order.
  const std::vector<std::string>& entries() const { return names_; }
  std::optional<std::string> read(std::string_view name) const { return package_->read_if_present(name); }
  // Nothing is cached: each call reads and parses the part again, so callers hold on to the
  // document while they work with its nodes.
  std::optional<xml::Document> xml(std::string_view name) const { return parse(read(name), name); }
  std::uint64_t declared_size(std::string_view name) const { return package_->declared_size(name); }
  const docx::Package& package() const { return *package_; }

 private:
  std::unique_ptr<docx::Package> package_;
  std::vector<std::string> names_;
};

namespace {

// ---- The scans ------------------------------------------------------------------------------------

// Hidden runs, each under its innermost paragraph; a hidden run inside a hidden run goes with it.
void scan_hidden_text(const PackageEntries& package, DetailList& out) {
  for (const std::string& entry_name : package.entries()) {
    if (!is_word_xml(entry_name)) continue;
    auto doc = package.xml(entry_name);
    if (!doc) continue;
    ParagraphNumbers numbers(doc->root(), entry_name);
    std::unordered_map<Node, long long, xml::NodeHash> runs_seen;
    std::unordered_map<Node, bool, xml::NodeHash> hidden;
    for (const Node& run : doc->root().descendant_elements()) {
      if (!run.is("w:r")) continue;
      const Node paragraph = run.ancestor("w:p");
      // Counts the visible runs too, so the anchor gives the run's place among all runs of its
      // paragraph: if only the third run of paragraph 2 is hidden, the anchor is
      // "paragraph:2/run:3".
      const long long r = ++runs_seen[paragraph];
      bool is_hidden = cleanup_actions::is_hidden_run(run);
      // Recorded for hidden and visible runs alike. An outer run comes before the runs inside it
      // in document order, so the climb below finds its entry already made.
      hidden.emplace(run, is_hidden);
      bool inside_hidden = false;
      for (Node up = run.parent(); up && !inside_hidden; up = up.parent()) {
        auto h = hidden.find(up);
        inside_hidden = h != hidden.end() && h->second;
      }
      const long long p = numbers.of(paragraph);
      // A run outside any numbered paragraph is left out, since its anchor would have no paragraph
      // to name.
      if (!is_hidden || inside_hidden || p == 0) continue;
      const std::string words = node_text(run);
      out.add("隐藏文字", entry_name, "paragraph:" + std::to_string(p) + "/run:" + std::to_string(r),
              numbers.location(p), words.empty() ? "隐藏文字" : words, "已删除");
    }
  }
}

// Revision marks, numbered over every element of the part (root included); marks inside a
// deleted one go with it, marks inside inserted or moved-in content are listed on their own.
void scan_revisions(const PackageEntries& package, DetailList& out) {
  using cleanup_actions::RevisionAcceptance;
  for (const std::string& entry_name : package.entries()) {
    if (!is_word_xml(entry_name)) continue;
    auto doc = package.xml(entry_name);
    if (!doc || !doc->root()) continue;
    ParagraphNumbers numbers(doc->root(), entry_name);
    const std::string part_label = entry_name == DOCUMENT_PART ? "正文" : file_stem(entry_name);
    long long element_number = 0;
    std::function<void(const Node&)> walk = [&](const Node& element) {
      // Numbers go up in document order before the children are visited, so the root is 1 and its
      // first child is 2.
      ++element_number;
      RevisionAcceptance kind = cleanup_actions::revision_acceptance(element);
      Node mark = element;
      // A deleted row or cell is one change, whatever it holds.
      const bool row = element.is("w:tr");
      // The mark that deletes a row or cell is a child of its w:trPr or w:tcPr, not of the
      // content, so it is looked up ahead of the walk. Other kinds of mark found there do not
      // change `kind` and are met when the walk goes down into the properties.
      if (row || element.is("w:tc")) {
        for (const Node& properties : element.element_children()) {
          if (!properties.is(row ? "w:trPr" : "w:tcPr")) continue;
          for (const Node& child : properties.element_children()) {
            const RevisionAcceptance k = cleanup_actions::revision_acceptance(child);
            if (k == RevisionAcceptance::RemoveRow || k == RevisionAcceptance::RemoveCell) {
              kind = k;
              mark = child;
            }
          }
        }
      }
      if (kind == RevisionAcceptance::NotARevision) {
        for (const Node& child : element.element_children()) walk(child);
        return;
      }
      const std::string local = mark.local_name();
      // Saved as the anchor number before the walk goes on and moves the counter. For a deleted
      // row or cell it is the number of the row or cell itself, not of the mark inside its
      // properties.
      const long long own = element_number;
      Node paragraph = element.ancestor("w:p");
      // A row or cell normally has no paragraph above it, so the first paragraph inside it
      // supplies the number and location. Without any, the anchor is just "revision:" and the
      // number, and the location names the part.
      if (!paragraph && (kind == RevisionAcceptance::RemoveRow || kind == RevisionAcceptance::RemoveCell))
        if (const auto inside = element.descendants("w:p"); !inside.empty()) paragraph = inside.front();
      const long long p = numbers.of(paragraph);
      const std::string words = node_text(element);
      const char* after = kind == RevisionAcceptance::KeepContent   ? "接受插入内容"
                          : kind == RevisionAcceptance::RemoveRow   ? "已删除表格行"
                          : kind == RevisionAcceptance::RemoveCell  ? "已删除单元格"
                          : kind == RevisionAcceptance::MergeCell   ? "已合并单元格"
                                                                    : "已删除修订内容";
      // The anchor names the paragraph too, which gives the change its page.
      out.add("修订", entry_name, (p > 0 ? "paragraph:" + std::to_string(p) + "/" : std::string()) + "revision:" + std::to_string(own),
              p > 0 ? numbers.location(p) : part_label + "修订" + std::string(PAGE_NOT_OBTAINED),
              words.empty() ? local + "修订标记" : words, after, "修订类型：" + local);
      if (kind == RevisionAcceptance::KeepContent) {
        for (const Node& child : element.element_children()) walk(child);
      } else {
        // The subtree is not walked, but its elements still have to be counted or later anchors
        // would shift. If a deletion is number 10 and holds 4 elements, the counter moves to 14
        // and the next element gets 15.
        element_number += static_cast<long long>(element.descendant_elements().size());
      }
    };
    walk(doc->root());
  }
}

void scan_comments(const PackageEntries& package, DetailList& out) {
  constexpr std::string_view part = docx::parts::COMMENTS;
  auto doc = package.xml(part);
  if (!doc || !doc->root()) return;
  long long n = 0;
  for (const Node& comment : doc->root().element_children()) {
    // A comment without an id takes its place in the part, so the third one becomes "3". The id
    // goes into the anchor, and the page pass looks up that same "comment:" key among the marks in
    // the main text.
    const std::string id = comment.attribute("w:id").value_or(std::to_string(n + 1));
    ++n;
    const std::string words = node_text(comment);
    out.add("批注", part, "comment:" + id, "批注ID " + id + std::string(PAGE_NOT_OBTAINED),
            words.empty() ? "存在批注" : words, "已删除");
  }
}

template <std::size_t N>
std::optional<std::string_view> label_of(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                         std::string_view name) {
  for (const auto& [key, label] : table)
    if (key == name) return label;
  return std::nullopt;
}

void scan_properties(const PackageEntries& package, DetailList& out) {
  if (auto core = package.xml(docx::parts::CORE_PROPERTIES); core && core->root()) {
    for (const Node& property : core->root().element_children()) {
      const std::string local = property.local_name();
      auto label = label_of(CORE_PROPERTY_NAMES, local);
      if (!label) continue;
      const std::string value = property.text_content();
      // A core property with no text is still listed when it carries attributes; the application
      // properties further down need text to be listed.
      if (text::is_blank(value) && property.attributes().empty()) continue;
      // The anchor says "author" where the element is called creator; the other properties keep
      // their own names.
      out.add("文档属性", docx::parts::CORE_PROPERTIES, local == "creator" ? "author" : local,
              "文档属性—" + std::string(*label), text::is_blank(value) ? "属性值" : value, "已清理");
    }
  }
  if (auto app = package.xml(docx::parts::APP_PROPERTIES); app && app->root()) {
    for (const Node& property : app->root().element_children()) {
      const std::string local = property.local_name();
      auto label = label_of(APP_PROPERTY_NAMES, local);
      const std::string value = property.text_content();
      if (!label || text::is_blank(value)) continue;
      out.add("文档属性", docx::parts::APP_PROPERTIES, local, "文档属性—" + std::string(*label), value, "已清理");
    }
  }
  if (auto custom = package.xml(docx::parts::CUSTOM_PROPERTIES); custom && custom->root()) {
    long long n = 0;
    for (const Node& property : custom->root().element_children()) {
      ++n;
      // The fallback name uses the property's place among all custom properties, so a nameless
      // second one becomes "自定义属性2".
      const std::string name = property.attribute("name").value_or("自定义属性" + std::to_string(n));
      const std::string value = node_text(property);
      out.add("自定义文档属性", docx::parts::CUSTOM_PROPERTIES, "custom:" + name, "文档属性—" + name,
              value.empty() ? "属性值" : value, "已清理");
    }
  }
}

// What the document does not show and "删除文档属性" removes with the properties: custom XML
// data, macros, ActiveX controls, embedded OLE objects, parts nothing refers to, and fields that
// bring in pictures or text from outside.
void scan_hidden_content(const PackageEntries& package, DetailList& out) {
  struct Words {
    std::string_view kind, object_type, label, before, after;
  };
  static constexpr Words WORDS[] = {
      {"custom_xml", "自定义XML", "自定义XML部件—", "自定义XML数据", "已删除"},
      {"macro", "宏", "宏代码部件—", "宏代码", "已删除"},
      {"activex", "ActiveX控件", "ActiveX控件部件—", "ActiveX控件", "已删除"},
      {"ole", "OLE对象", "嵌入对象部件—", "嵌入的OLE对象", "已删除，保留显示图像"},
      {"unreferenced", "未引用部件", "未引用部件—", "无关系引用的部件", "已删除"},
  };
  // Each hidden part is listed with the words of its kind; a kind that has no row in WORDS
  // produces no detail.
  for (const auto& hidden : conservative_cleanup::hidden_parts(package.package().archive())) {
    for (const Words& w : WORDS) {
      if (w.kind != hidden.kind) continue;
      out.add(std::string(w.object_type), hidden.name, hidden.kind + ":" + hidden.name,
              std::string(w.label) + hidden.name, std::string(w.before), std::string(w.after));
    }
  }
  for (const std::string& entry_name : package.entries()) {
    if (!is_word_xml(entry_name)) continue;
    auto doc = package.xml(entry_name);
    if (!doc || !doc->root()) continue;
    ParagraphNumbers numbers(doc->root(), entry_name);
    const std::string part_label = entry_name == DOCUMENT_PART ? "正文" : file_stem(entry_name);
    long long n = 0;
    // Both field forms share the counter n, and the simple fields are numbered first. An
    // include_field number is therefore a place in this listing, not a place in document order.
    auto add = [&](const Node& at, const std::string& instruction) {
      ++n;
      const long long p = numbers.of(at.ancestor("w:p"));
      out.add("外部域", entry_name,
              (p > 0 ? "paragraph:" + std::to_string(p) + "/" : std::string()) + "include_field:" + std::to_string(n),
              p > 0 ? numbers.location(p) : part_label + "外部域" + std::string(PAGE_NOT_OBTAINED),
              text::strip(instruction), "已删除域代码，保留显示结果");
    };
    for (const Node& simple : doc->root().descendants("w:fldSimple"))
      if (conservative_cleanup::is_external_include_instruction(simple.attribute_or("w:instr")))
        add(simple, simple.attribute_or("w:instr"));
    // A complex field's instruction: the instruction texts from its begin mark on.
    std::string instruction;
    Node begun;
    // A begin mark starts a fresh instruction and the next field mark of another type ends it.
    // Instruction text split over several runs is thus joined before it is tested. Clearing
    // `begun` at that point makes a later end mark do nothing, so a field is listed once, at its
    // begin mark.
    for (const Node& element : doc->root().descendant_elements()) {
      if (element.local_name() == "fldChar") {
        const std::string type = element.attribute_or("w:fldCharType");
        if (type == "begin") {
          begun = element;
          instruction.clear();
        } else if (begun) {
          if (conservative_cleanup::is_external_include_instruction(instruction)) add(begun, instruction);
          begun = Node();
        }
      } else if (element.local_name() == "instrText" && begun) {
        instruction += element.text_content();
      }
    }
  }
}

// The dry run of the blank-paragraph actions: the same walk, listing instead of removing.
void walk_blank(const Node& element, bool collapse, const ParagraphNumbers& numbers, DetailList& out) {
  std::vector<Node> children = element.element_children();
  // Counts the paragraphs still left in this container. Where keeps_last_paragraph holds, the last
  // one must stay: with two blank paragraphs in such a container, full removal lists the first,
  // the count drops to 1 and the second is kept.
  long long paragraphs = std::count_if(children.begin(), children.end(), [](const Node& c) { return c.is("w:p"); });
  const bool keeps_one = cleanup_actions::keeps_last_paragraph(element);
  bool previous_blank = false;
  std::vector<Node> kept;
  for (const Node& child : children) {
    if (!cleanup_actions::is_safe_blank_paragraph(child)) {
      previous_blank = false;
      kept.push_back(child);
      continue;
    }
    // Collapsing removes a blank only when another blank stands right before it; full removal does
    // not look at the neighbour. For blank, blank, text, blank, collapsing lists the second alone,
    // while full removal lists all three blanks if the text is a paragraph or none has to be kept.
    // Any child that is not a safe blank, a table for instance, breaks the sequence.
    const bool removable = !collapse || previous_blank;
    if (removable && !(keeps_one && paragraphs <= 1)) {
      --paragraphs;
      if (const long long n = numbers.of(child); n > 0)
        out.add("空白段落", DOCUMENT_PART, "paragraph:" + std::to_string(n), numbers.location(n),
                "安全空段", collapse ? "已折叠" : "已删除");
    } else {
      previous_blank = true;
      kept.push_back(child);
    }
  }
  // Goes down only into children that stay, since what lies in a removed paragraph goes with it.
  for (const Node& child : kept) walk_blank(child, collapse, numbers, out);
}

// Works on the main document alone; blank paragraphs in headers, footers and notes are not listed.
void scan_blank(const PackageEntries& package, bool collapse, DetailList& out) {
  auto doc = package.xml(DOCUMENT_PART);
  if (!doc || !doc->root()) return;
  ParagraphNumbers numbers(doc->root(), DOCUMENT_PART);
  walk_blank(doc->root(), collapse, numbers, out);
}

void scan_header_footer_parts(const PackageEntries& package, std::string_view prefix, std::string_view word,
                              DetailList& out) {
  for (const std::string& entry_name : package.entries()) {
    const std::string k = numbered_part_digits(entry_name, prefix);
    // Skips parts whose name is not the prefix, digits and ".xml". The digits serve as anchor and
    // location alike, so word/header2.xml gives "part:2" and "第2节页眉". A part without words is
    // still listed, with a general text in place of its content.
    if (k.empty()) continue;
    auto doc = package.xml(entry_name);
    if (!doc || !doc->root()) continue;
    const std::string words = node_text(doc->root());
    out.add(std::string(word), entry_name, "part:" + k, "第" + k + "节" + std::string(word),
            words.empty() ? "存在" + std::string(word) : words, "已删除");
  }
}

// Page-number field instructions, each under its innermost paragraph: the w:instrText texts, then
// the w:instr of each w:fldSimple.
void scan_page_numbers(const PackageEntries& package, DetailList& out) {
  for (const std::string& entry_name : package.entries()) {
    if (!is_word_xml(entry_name)) continue;
    auto doc = package.xml(entry_name);
    if (!doc || !doc->root()) continue;
    const ParagraphNumbers numbers(doc->root(), entry_name);
    for (long long p = 1; p <= numbers.count(); ++p) {
      const Node& paragraph = numbers.paragraph(p);
      std::vector<std::string> instructions;
      // descendants() also reaches paragraphs in text boxes inside this one. Testing for the
      // innermost paragraph keeps their fields from being listed a second time under the outer
      // paragraph.
      for (const Node& code : paragraph.descendants("w:instrText"))
        if (code.ancestor("w:p") == paragraph) instructions.push_back(code.text_content());
      for (const Node& simple : paragraph.descendants("w:fldSimple"))
        if (simple.ancestor("w:p") == paragraph) instructions.push_back(simple.attribute_or("w:instr"));
      for (std::size_t f = 0; f < instructions.size(); ++f) {
        // Other instructions are skipped only here, after they have taken a number. A paragraph
        // with a DATE and then a PAGE instruction therefore anchors the second as "field:2".
        if (!conservative_cleanup::is_page_number_instruction(instructions[f])) continue;
        const std::string stripped = text::strip(instructions[f]);
        out.add("页码域", entry_name, "paragraph:" + std::to_string(p) + "/field:" + std::to_string(f + 1),
                numbers.location(p), stripped.empty() ? "PAGE页码域" : stripped, "已删除");
      }
    }
  }
}

void scan_notes(const PackageEntries& package, std::string_view part, std::string_view kind, std::string_view word,
                DetailList& out) {
  auto doc = package.xml(part);
  if (!doc || !doc->root()) return;
  long long n = 0;
  for (const Node& note : doc->root().element_children()) {
    const std::optional<std::string> own_id = note.attribute("w:id");
    // The notes with ids -1 and 0 are the separators, not the user's text. They are passed over
    // before n goes up, so n counts real notes and 0 means there are none.
    if (own_id && (*own_id == "-1" || *own_id == "0")) continue;
    const std::string id = own_id.value_or(std::to_string(n + 1));
    ++n;
    const std::string words = node_text(note);
    out.add(std::string(word), part, std::string(kind) + ":" + id,
            std::string(word) + "ID " + id + std::string(PAGE_NOT_OBTAINED), words.empty() ? "存在" + std::string(word) : words,
            "已删除");
  }
  // A part holding only the separator notes goes as a whole too: that is its deletion.
  if (n == 0)
    out.add(std::string(word), part, std::string(kind) + ":part", std::string(word) + "部件",
            "仅含分隔符的" + std::string(word) + "部件", "已删除");
}

// What kind of drawing object an element removed with the pictures is, and its words: a chart,
// a watermark (VML text path) or any other shape, named by its watermark text or its name.
std::pair<std::string, std::string> drawing_kind(const Node& object) {
  std::string kind = "图形对象";
  std::string words;
  for (const Node& d : object.descendant_elements()) {
    const std::string local = d.local_name();
    // A chart does not end the search, because a text path found later still turns the object into
    // a watermark. The text path's string also replaces a name taken from docPr before it, and
    // ends the loop.
    if (local == "chart") kind = "图表";
    if (local == "textpath") {
      kind = "水印";
      words = text::strip(d.attribute_or("string"));
      break;
    }
    if (words.empty() && local == "docPr") words = text::strip(d.attribute_or("name"));
  }
  return {kind, words};
}

// Whether a drawing or VML picture shows an embedded picture (listed with its media entry).
bool shows_embedded_picture(const Node& object) {
  for (const Node& d : object.descendant_elements()) {
    const std::string local = d.local_name();
    // For a blip only r:embed counts, so a drawing whose picture is merely linked is not held to
    // be embedded and is listed as a drawing object.
    if ((local == "blip" || local == "imagedata") && !d.attribute_or("r:embed").empty()) return true;
    if (local == "imagedata" && !d.attribute_or("r:id").empty()) return true;
  }
  return false;
}

// The drawing objects that deleting the pictures removes besides embedded pictures (charts,
// watermarks, shapes without text), each under its innermost paragraph; the walk is the
// removal's own: a drawing whose text box holds text stays and is looked into.
void scan_drawing_objects(const PackageEntries& package, DetailList& out) {
  for (const std::string& entry_name : package.entries()) {
    if (!is_word_xml(entry_name)) continue;
    auto doc = package.xml(entry_name);
    if (!doc || !doc->root()) continue;
    const ParagraphNumbers numbers(doc->root(), entry_name);
    std::unordered_map<Node, long long, xml::NodeHash> objects_seen;
    std::function<void(const Node&)> walk = [&](const Node& node) {
      for (const Node& child : node.element_children()) {
        // A shape written twice, as a drawing and as its VML fallback, is one object: the
        // fallback is an alternative of the choice before it, never a shape of its own.
        if (child.is("mc:Fallback") && node.is("mc:AlternateContent") && node.child("mc:Choice")) continue;
        if (child.is("w:drawing") || child.is("w:pict")) {
          bool keeps_text = false;
          for (const Node& box : child.descendants("w:txbxContent"))
            keeps_text = keeps_text || !node_text(box).empty();
          if (!keeps_text) {
            const Node paragraph = child.ancestor("w:p");
            const long long p = numbers.of(paragraph);
            if (p > 0 && !shows_embedded_picture(child)) {
              // Only objects that get listed raise the number; embedded pictures are left out of
              // it because scan_media lists them by their media file.
              const long long k = ++objects_seen[paragraph];
              auto [kind, words] = drawing_kind(child);
              out.add(kind, entry_name, "paragraph:" + std::to_string(p) + "/object:" + std::to_string(k),
                      numbers.location(p), words.empty() ? kind : words, "已删除");
            }
            // A drawing without text in a text box is removed whole, so its inside is not
            // searched, whether or not it was listed here. One with such text falls through to the
            // walk below, which can find further drawings in it.
            continue;
          }
        }
        walk(child);
      }
    };
    walk(doc->root());
  }
}

void scan_hyperlinks(const PackageEntries& package, DetailList& out) {
  for (const std::string& entry_name : package.entries()) {
    if (!entry_name.ends_with(".rels")) continue;
    auto doc = package.xml(entry_name);
    if (!doc || !doc->root()) continue;
    long long n = 0;
    for (const Node& rel : doc->root().element_children()) {
      if (rel.local_name() != "Relationship") continue;
      const bool hyperlink = text::contains(text::lower(rel.attribute_or("Type")), "hyperlink");
      const bool external = text::lower(rel.attribute_or("TargetMode")) == "external";
      // A hyperlink is listed even when its target is internal, and an external relationship of
      // any type is listed too. Type and TargetMode are compared in lower case, so "External"
      // matches.
      if (!hyperlink && !external) continue;
      ++n;
      // The relationship id is the anchor. One without an id gets "rId" and its place among the
      // listed relationships, not among all of them.
      const std::string id = rel.attribute("Id").value_or("rId" + std::to_string(n));
      const std::string target = rel.attribute_or("Target");
      // Each link is listed as what it is: a hyperlink keeps its text, the attached template and a
      // picture or file read from outside are links only, whose removal shows nothing.
      const std::string type = text::lower(rel.attribute_or("Type"));
      std::string object = "外部链接", after = "已移除关系并保留可见文字";
      if (!hyperlink && type.ends_with("/attachedtemplate")) {
        object = "附加模板";
        after = "已移除模板链接";
      } else if (!hyperlink && type.ends_with("/image")) {
        object = "外部图片链接";
        after = "已移除外部图片链接";
      } else if (!hyperlink) {
        object = "外部文件链接";
        after = "已移除外部文件链接";
      }
      out.add(object, entry_name, id, object + "关系—" + id, target.empty() ? "外部地址" : target, after);
    }
  }
}

void scan_media(const PackageEntries& package, std::string_view action_id, DetailList& out) {
  for (const std::string& entry_name : package.entries()) {
    const std::string lowered = text::lower(entry_name);
    // In thumbnail mode the loop ends here for every entry, so the media folder is never looked
    // at. The thumbnail name is compared in lower case, the media folder below as written.
    if (action_id == cleanup_actions::CLEAR_THUMBNAIL) {
      if (lowered.starts_with("docprops/thumbnail"))
        out.add("文档缩略图", entry_name, file_name(entry_name), "文档缩略图", "存在缩略图", "已删除");
      continue;
    }
    if (!entry_name.starts_with(docx::parts::MEDIA_FOLDER)) continue;
    const std::string name = file_name(entry_name);
    const std::string location = "图片对象—" + name + std::string(PAGE_NOT_OBTAINED);
    if (action_id == cleanup_actions::DELETE_IMAGES) {
      out.add("标准图片", entry_name, name, location, "标准图片（" + std::to_string(package.declared_size(entry_name)) + "字节）", "已删除");
    } else if (conservative_cleanup::strip_image_metadata(entry_name, package.read(entry_name).value_or(std::string())).changed) {
      out.add("图片元数据", entry_name, name, location, "包含可识别图片元数据", "图片保留，元数据已清理");
    }
  }
}

// The shortest decimal that reads back to the same number, with a digit after the point.
std::string float_text(double value) { return numbers::repr(value); }

void scan_margins(const PackageEntries& package, const json::Value& rules, DetailList& out) {
  const json::Value payload = conservative_cleanup::build_cleanup_action_payload(cleanup_actions::SET_PAGE_MARGINS, rules);
  // Without margin rules there is nothing to compare with, so no section is listed. A payload that
  // is not empty is expected to hold all four sides.
  if (!payload.is_object() || payload.empty()) return;
  auto doc = package.xml(DOCUMENT_PART);
  if (!doc || !doc->root()) return;
  static constexpr std::string_view SIDES[] = {"top", "bottom", "left", "right"};
  std::vector<std::string> expected, wanted;
  for (std::string_view side : SIDES) {
    const json::Value& cm = payload.at(std::string(side) + "_cm");
    const double value = cm.get<double>();
    // Kept as text because it is compared with the attribute as written: 2.54 cm is 1440 twips, so
    // the attribute has to read "1440".
    expected.push_back(std::to_string(conservative_cleanup::cm_to_twips(value)));
    wanted.push_back(std::string(side) + float_text(value) + "cm");
  }
  const std::string after = text::join(wanted, "、");
  long long n = 0;
  for (const Node& section : doc->root().descendants("w:sectPr")) {
    // Sections that already match are counted too, so the anchor stays the section's place in the
    // document.
    ++n;
    const Node margins = section.child("w:pgMar");
    std::vector<std::string> current;
    bool equal = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::optional<std::string> value =
          margins ? margins.attribute("w:" + std::string(SIDES[i])) : std::optional<std::string>();
      // A missing side reads as an empty string, which equals no number, so a section without
      // w:pgMar is listed. The `before` text shows the stored twips, as in "top1440、left未设置",
      // while `after` is in centimetres.
      equal = equal && value.value_or("") == expected[i];
      current.push_back(std::string(SIDES[i]) + (value ? *value : "未设置"));
    }
    if (equal) continue;
    out.add("页面设置", DOCUMENT_PART, "section:" + std::to_string(n), "第" + std::to_string(n) + "节页面设置",
            text::join(current, "、"), after);
  }
}

// ---- Format changes ---------------------------------------------------------------------------------

// The paragraph's own w:pPr and the w:rPr of each of its runs, in canonical form.
std::string format_signature(const Node& paragraph) {
  // Properties are copied into a scratch document, so the paragraph is not touched. Text is left
  // out, which means that changed words alone do not make two signatures differ. A run without
  // w:rPr adds nothing.
  xml::Document holder = xml::Document::create("w:signature");
  Node root = holder.root();
  if (Node ppr = paragraph.child("w:pPr")) root.append_copy(ppr);
  for (const Node& run : paragraph.descendants("w:r"))
    if (Node rpr = run.child("w:rPr")) root.append_copy(rpr);
  return holder.canonical();
}

void add_once(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

std::string current_format_summary(const Node& paragraph) {
  std::vector<std::string> fonts, sizes;
  // Takes in the run properties of the paragraph mark as well as those of the runs. Values that
  // come from a style are not resolved; when nothing is set directly the summary says "继承样式".
  for (const Node& rpr : paragraph.descendants("w:rPr")) {
    if (Node f = rpr.child("w:rFonts")) {
      // One name is taken from each w:rFonts, the first one set in this order, with the East Asian
      // font ahead of the Latin ones.
      for (std::string_view attr : {"w:eastAsia", "w:ascii", "w:hAnsi"}) {
        const std::string name = f.attribute_or(attr);
        if (name.empty()) continue;
        add_once(fonts, name);
        break;
      }
    }
    if (Node sz = rpr.child("w:sz")) {
      if (auto val = sz.attribute("w:val")) {
        const auto number = text::parse_float(*val);
        // w:sz counts half points, so "21" is shown as "10.5pt". A value that cannot be read as a
        // number is shown as it stands.
        add_once(sizes, number ? numbers::format_g(*number / 2) + "pt" : *val);
      }
    }
  }
  std::string summary = "字体=" + (fonts.empty() ? std::string("继承样式") : text::join(fonts, ",")) + "；字号=" +
                        (sizes.empty() ? std::string("继承样式") : text::join(sizes, ","));
  if (Node ppr = paragraph.child("w:pPr")) {
    if (Node jc = ppr.child("w:jc")) summary += "；对齐=" + jc.attribute("w:val").value_or("未设置");
    if (Node spacing = ppr.child("w:spacing")) {
      const std::string line = spacing.attribute_or("w:line");
      if (!line.empty()) summary += "；行距值=" + line;
    }
  }
  return summary;
}

// Integers are tested before floats so that 12 stays "12", while a float keeps a digit after the
// point, as in "12.0".
std::string value_text(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (value.is_number_float()) return float_text(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  return json::dumps_compact(value);
}

std::string target_format_summary(std::string_view action_id, const json::Value& rules) {
  const json::Value payload = conservative_cleanup::build_cleanup_action_payload(action_id, rules);
  if (action_id == cleanup_actions::FORMAT_HEADING_TEXT) {
    std::vector<std::pair<long long, std::string>> levels;
    if (payload.is_object() && payload.contains("levels") && payload["levels"].is_object()) {
      for (const auto& [level, entries] : payload["levels"].items()) {
        std::vector<std::string> pieces;
        if (entries.is_object())
          for (const auto& [key, value] : entries.items())
            if (key != "number_pattern") pieces.push_back(key + "=" + value_text(value));
        if (pieces.empty()) continue;
        levels.emplace_back(text::parse_int(level).value_or(0), level + "级标题(" + text::join(pieces, ",") + ")");
      }
    }
    // The keys are text, in which "10" would come before "2"; sorting by the parsed number puts
    // level 2 first. Keys that are not numbers count as 0, come first and keep their order among
    // themselves.
    std::stable_sort(levels.begin(), levels.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> labels;
    for (auto& [level, label] : levels) labels.push_back(std::move(label));
    return labels.empty() ? "已按明确标题规则设置" : text::join(labels, "；");
  }
  std::vector<std::string> pieces;
  if (payload.is_object())
    for (const auto& [key, value] : payload.items()) pieces.push_back(key + "=" + value_text(value));
  return pieces.empty() ? "已按明确规则设置" : text::join(pieces, "；");
}

}  // namespace

// ---- The scanners of the action table ---------------------------------------------------------------

void list_revisions(const PackageEntries& package, const json::Value&, DetailList& out) { scan_revisions(package, out); }
// These wrappers give the scans one common signature, which lets the action table hold them and
// scan_cleanup_candidates call them without knowing the action. Those that do not depend on the
// rules leave that parameter unnamed.
void list_hidden_text(const PackageEntries& package, const json::Value&, DetailList& out) { scan_hidden_text(package, out); }
void list_comments(const PackageEntries& package, const json::Value&, DetailList& out) { scan_comments(package, out); }
void list_headers(const PackageEntries& package, const json::Value&, DetailList& out) {
  scan_header_footer_parts(package, docx::parts::HEADER_PREFIX, "页眉", out);
}
void list_footers(const PackageEntries& package, const json::Value&, DetailList& out) {
  scan_header_footer_parts(package, docx::parts::FOOTER_PREFIX, "页脚", out);
}
void list_page_numbers(const PackageEntries& package, const json::Value&, DetailList& out) { scan_page_numbers(package, out); }
void list_footnotes(const PackageEntries& package, const json::Value&, DetailList& out) {
  scan_notes(package, docx::parts::FOOTNOTES, "footnote", "脚注", out);
}
void list_endnotes(const PackageEntries& package, const json::Value&, DetailList& out) {
  scan_notes(package, docx::parts::ENDNOTES, "endnote", "尾注", out);
}
void list_hyperlinks(const PackageEntries& package, const json::Value&, DetailList& out) { scan_hyperlinks(package, out); }
void list_thumbnail(const PackageEntries& package, const json::Value&, DetailList& out) {
  scan_media(package, cleanup_actions::CLEAR_THUMBNAIL, out);
}
void list_image_metadata(const PackageEntries& package, const json::Value&, DetailList& out) {
  scan_media(package, cleanup_actions::CLEAR_IMAGE_METADATA, out);
}
// Two scans make up one action: the media files first, then the drawings that show no embedded
// picture. Their anchors, a file name and a paragraph with an object number, do not collide.
void list_images(const PackageEntries& package, const json::Value&, DetailList& out) {
  scan_media(package, cleanup_actions::DELETE_IMAGES, out);
  scan_drawing_objects(package, out);
}
// `true` selects collapsing, which keeps the first blank of a sequence; the function below passes
// `false` for full removal.
void list_blank_runs(const PackageEntries& package, const json::Value&, DetailList& out) { scan_blank(package, true, out); }
void list_blank_paragraphs(const PackageEntries& package, const json::Value&, DetailList& out) {
  scan_blank(package, false, out);
}
void list_margins(const PackageEntries& package, const json::Value& rules, DetailList& out) {
  scan_margins(package, rules, out);
}
void list_properties(const PackageEntries& package, const json::Value&, DetailList& out) {
  scan_properties(package, out);
  scan_hidden_content(package, out);
}

Details scan_cleanup_candidates(const fs::path& package_path, std::string_view action_id, const json::Value& rules,
                                std::string_view action_name) {
  const cleanup_actions::ActionDescriptor* action = cleanup_actions::find_action(action_id);
  // An unknown action and one without a scanner both give an empty list, before the package is
  // opened. Failures in opening or scanning are not caught here.
  if (action == nullptr || action->scan == nullptr) return {};
  const PackageEntries package(package_path);
  DetailList out(action_id, action_name);
  action->scan(package, rules, out);
  return out.take();
}

Details derive_format_change_details(const fs::path& before, const fs::path& after, std::string_view action_id,
                                     const json::Value& rules, std::string_view action_name) {
  namespace ca = cleanup_actions;
  const ca::ActionDescriptor* action = ca::find_action(action_id);
  // Only actions the table marks as deriving format changes are compared; others return nothing,
  // and neither file is opened.
  if (action == nullptr || !action->derives_format_changes) return {};
  const auto old_doc = PackageEntries(before).xml(DOCUMENT_PART);
  const auto new_doc = PackageEntries(after).xml(DOCUMENT_PART);
  if (!old_doc || !new_doc || !old_doc->root() || !new_doc->root()) return {};
  const std::vector<Node> old_paragraphs = old_doc->root().descendants("w:p");
  const std::vector<Node> new_paragraphs = new_doc->root().descendants("w:p");
  const bool tables = action_id == ca::FORMAT_TABLE_TEXT;
  const TableLocations table_locations(old_doc->root());
  const ParagraphNumbers numbers(old_doc->root(), DOCUMENT_PART);
  const std::string target = target_format_summary(action_id, rules);
  const std::string object_type = tables ? "表格文字格式" : action_id == ca::FORMAT_HEADING_TEXT ? "标题格式" : "正文格式";
  DetailList out(action_id, action_name);
  // Paragraphs are paired by position, which holds as long as the format action neither adds nor
  // removes any. If the counts differ, the surplus at the end is not compared.
  const std::size_t pairs = std::min(old_paragraphs.size(), new_paragraphs.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const Node& paragraph = old_paragraphs[i];
    // The table action looks only at paragraphs inside tables, the heading and body actions only
    // at those outside. In this way a change is not reported under the wrong kind of object.
    if (table_locations.in_table(paragraph) != tables) continue;
    if (format_signature(paragraph) == format_signature(new_paragraphs[i])) continue;
    // Both this list and ParagraphNumbers come from descendants("w:p"), so place i is number i + 1
    // in either.
    const long long n = static_cast<long long>(i) + 1;
    std::string location = numbers.location(n);
    if (tables) {
      auto cell_location = table_locations.of(paragraph);
      // Inside a table but with no cell that could be numbered: the change is left out rather than
      // given a body location.
      if (!cell_location) continue;
      location = *cell_location;
    }
    // `before` describes this paragraph, while `after` is the same rule summary for all of them.
    // The note holds the start of the paragraph's text so that a reader can recognise it.
    out.add(object_type, DOCUMENT_PART, "paragraph:" + std::to_string(n), std::move(location),
            current_format_summary(paragraph), target, text::left(node_text(paragraph), 80));
  }
  return out.take();
}

// ---- Source locations -----------------------------------------------------------------------------------

namespace {

// The paragraph number of an anchor with a "paragraph:<digits>" segment, or 0.
long long paragraph_of_anchor(const std::string& anchor);

// Brings a number counted after the removals back to the numbering before them.
long long number_before(long long number, const std::vector<long long>& removed_sorted) {
  // The list must be ascending. With 2, 3 and 5 removed, number 3 becomes 4, then 5, then 6; the
  // paragraphs left were 1, 4 and 6, and the third of them is indeed 6.
  for (long long r : removed_sorted) {
    if (r > number) break;
    ++number;
  }
  return number;
}

}  // namespace

// The numbering holds nodes of the document, so the two are kept together. Members are destroyed
// in reverse order, which lets the numbers go before the document they point into.
struct SourceParagraphLabels::Source {
  xml::Document document;
  std::unique_ptr<ParagraphNumbers> numbers;
};

SourceParagraphLabels::SourceParagraphLabels(fs::path source_document) : path_(std::move(source_document)) {}
SourceParagraphLabels::~SourceParagraphLabels() = default;

// Call this once per action, in the order the actions ran: removals_ grows with each call, and
// later numbers are traced back through it. An action that removes paragraphs must name each
// removed one in exactly one detail, or all later numbers come out shifted.
std::vector<CleanupChangeDetail> SourceParagraphLabels::relabel(std::string_view action_id, bool changed,
                                                                const std::vector<CleanupChangeDetail>& details) {
  const cleanup_actions::ActionDescriptor* action = cleanup_actions::find_action(action_id);
  const bool removes = changed && action != nullptr && action->removes_paragraphs;
  std::vector<long long> removed;
  std::vector<CleanupChangeDetail> out;
  out.reserve(details.size());
  for (const CleanupChangeDetail& detail : details) {
    const auto& f = detail.fields();
    const long long counted = f.source_part == DOCUMENT_PART ? paragraph_of_anchor(f.anchor) : 0;
    if (removes && counted > 0) removed.push_back(counted);
    long long number = counted;
    // The newest removal is undone first, because the number was counted after it. Say one action
    // removed paragraph 2 and the next removed paragraph 1 of what was left: number 3 becomes 4,
    // then 5. This action's own removals are not in removals_ yet, as its details count in its
    // input.
    for (auto it = removals_.rbegin(); it != removals_.rend() && number > 0; ++it) number = number_before(number, *it);
    // Left as it is when the number did not move, a page is already known, or the location does
    // not end in the page suffix and so is not one of the texts to replace.
    if (number == counted || f.page_number || !f.location.ends_with(PAGE_NOT_OBTAINED)) {
      out.push_back(detail);
      continue;
    }
    if (!read_) {
      // Set before the attempt, so a source that cannot be read is tried once and not again for
      // each detail.
      read_ = true;
      try {
        auto document = PackageEntries(path_).xml(DOCUMENT_PART);
        if (document && document->root()) {
          source_ = std::make_unique<Source>();
          source_->document = std::move(*document);
          // Built from the document in its final place in source_, after the move, not from the
          // local one.
          source_->numbers = std::make_unique<ParagraphNumbers>(source_->document.root(), DOCUMENT_PART);
        }
      } catch (const std::exception&) {
        source_.reset();
      }
    }
    std::optional<std::string> location;
    if (source_ && number <= source_->numbers->count()) location = source_->numbers->location(number);
    if (!location) {
      out.push_back(detail);
      continue;
    }
    CleanupChangeDetail::Fields fields = f;
    // Only the location text changes. The anchor keeps the number counted in the action's input,
    // which the page pass needs because it does its own tracing back.
    fields.location = std::move(*location);
    out.emplace_back(std::move(fields));
  }
  if (!removed.empty()) {
    // number_before stops at the first removed number that is too large, so the list has to be
    // ascending.
    std::sort(removed.begin(), removed.end());
    removals_.push_back(std::move(removed));
  }
  return out;
}

// ---- Page pass -----------------------------------------------------------------------------------------

namespace {

// The paragraph number of an anchor with a "paragraph:<digits>" segment, or 0.
long long anchor_paragraph(const std::string& anchor) {
  // The segment must start the anchor or follow a slash, and end at a slash or at the end of the
  // anchor. "paragraph:12/run:3" gives 12, while "comment:4" gives 0, which callers read as no
  // paragraph.
  static const regex::Regex PATTERN(R"((?:^|/)paragraph:(\d+)(?:/|$))");
  auto match = PATTERN.search(anchor);
  if (!match) return 0;
  return text::parse_int(match->group(1)).value_or(0);
}

long long paragraph_of_anchor(const std::string& anchor) { return anchor_paragraph(anchor); }

bool removes_paragraphs(const cleanup_service::CleanupActionResult& result) {
  const cleanup_actions::ActionDescriptor* action = cleanup_actions::find_action(result.action_id());
  // An action that can remove paragraphs but changed nothing must not count, or later numbers
  // would be moved for removals that never took place.
  return result.changed() && action != nullptr && action->removes_paragraphs;
}

// Brings a number counted after the removals back to the numbering before them.
long long before_removals(long long number, const std::vector<long long>& removed_sorted) {
  // Needs ascending numbers. With 1 and 4 removed, number 2 becomes 3 and stops there, since 4 is
  // larger; the paragraphs left were 2, 3, 5 and so on, and the second is 3.
  for (long long r : removed_sorted) {
    if (r > number) break;
    ++number;
  }
  return number;
}

// The comments and notes parts, whose details name a comment or note by its id.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> REFERRED_PARTS = {{
    {docx::parts::COMMENTS, "comment:"},
    {docx::parts::FOOTNOTES, "footnote:"},
    {docx::parts::ENDNOTES, "endnote:"},
}};

// Where the main text refers to each comment and note: "comment:" id (its range start, else its
// reference), "footnote:" id and "endnote:" id, to the every-w:p number of the paragraph holding
// the mark; a mark between paragraphs goes with the next one.
std::map<std::string, long long> referring_paragraphs(const Node& root) {
  static constexpr std::pair<std::string_view, std::string_view> MARKS[] = {{"commentRangeStart", "comment:"},
                                                                            {"commentReference", "comment:"},
                                                                            {"footnoteReference", "footnote:"},
                                                                            {"endnoteReference", "endnote:"}};
  std::map<std::string, long long> out;
  if (!root) return out;
  const ParagraphNumbers numbers(root, DOCUMENT_PART);
  std::vector<std::string> waiting;
  for (const Node& element : root.descendant_elements()) {
    const std::string local = element.local_name();
    if (element.is("w:p")) {
      // emplace keeps an entry that is already there, so a key that waited twice still gets a
      // single paragraph. Marks with no paragraph after them get no entry at all.
      for (std::string& key : waiting) out.emplace(std::move(key), numbers.of(element));
      waiting.clear();
      continue;
    }
    for (const auto& [mark, kind] : MARKS) {
      if (local != mark) continue;
      const std::optional<std::string> id = element.attribute("w:id");
      if (!id) break;
      const std::string key = std::string(kind) + *id;
      // The first mark for a key decides. A comment's range start comes ahead of its reference in
      // the text, so the start gives the place and the reference is used only where no start was
      // found.
      if (out.count(key)) break;
      if (const Node paragraph = element.ancestor("w:p")) out.emplace(key, numbers.of(paragraph));
      else waiting.push_back(key);
      break;
    }
  }
  return out;
}

// A detail of a comment or note not yet placed: its "comment:"/"footnote:"/"endnote:" key, else empty.
std::string referred_key(const CleanupChangeDetail& detail) {
  const auto& f = detail.fields();
  if (f.page_number) return {};
  for (const auto& [part, kind] : REFERRED_PARTS)
    if (f.source_part == part && f.anchor.starts_with(kind)) return f.anchor;
  return {};
}

// Such a detail lies in the main document, names a paragraph and has no page so far; comments and
// notes take the other way, through referred_key.
bool page_pending(const CleanupChangeDetail& detail) {
  const auto& f = detail.fields();
  return f.source_part == DOCUMENT_PART && !f.page_number && anchor_paragraph(f.anchor) > 0;
}

}  // namespace

cleanup_service::CleanupOutcome apply_cleanup_page_locations_to_outcome(const cleanup_service::CleanupOutcome& outcome,
                                                                        const fs::path& source_document,
                                                                        const ParagraphPageMapBuilder& map_builder) {
  if (outcome.action_results.empty()) return outcome;

  // Source numbers per detail, action by action: each earlier removal maps a number back one step.
  std::vector<std::vector<long long>> source_numbers(outcome.action_results.size());
  std::vector<std::vector<long long>> removals;  // per removing action, numbers in its own input
  std::set<long long> targets;
  std::optional<std::map<std::string, long long>> references;  // read on first need
  for (std::size_t a = 0; a < outcome.action_results.size(); ++a) {
    const auto& result = outcome.action_results[a];
    std::vector<long long> removed;
    for (const auto& detail : result.details()) {
      long long number = 0;
      // Numbers are read for removing actions even when a detail already has its page, because
      // those removals still shift the numbers of later actions.
      if (page_pending(detail) || removes_paragraphs(result)) number = anchor_paragraph(detail.fields().anchor);
      if (removes_paragraphs(result) && detail.fields().source_part == DOCUMENT_PART && number > 0)
        removed.push_back(number);
      if (number > 0 && page_pending(detail)) {
        // `removals` holds earlier actions only, as this one's are added after its details are
        // done. The latest is undone first, ending in the numbering of the source document.
        for (auto it = removals.rbegin(); it != removals.rend(); ++it) number = before_removals(number, *it);
        targets.insert(number);
      } else {
        number = 0;
      }
      // Pushed for every detail, with 0 for no target, so that source_numbers[a][d] lines up with
      // detail d in the loops below.
      source_numbers[a].push_back(number);
    }
    // Comments and notes keep their ids through the run: their paragraphs are looked up in the source.
    for (std::size_t d = 0; d < result.details().size(); ++d) {
      const std::string key = referred_key(result.details()[d]);
      if (key.empty()) continue;
      if (!references) {
        references.emplace();
        try {
          const auto package = docx::Package::open(source_document);
          if (auto document = parse(package->read_if_present(DOCUMENT_PART), DOCUMENT_PART))
            *references = referring_paragraphs(document->root());
        } catch (const std::exception&) {
          // Leaves an empty map in place, so a failed read is not repeated; comments and notes
          // then stay without a page while body paragraphs can still get theirs.
          references->clear();
        }
      }
      auto found = references->find(key);
      // No mark in the source refers to this id, so the 0 stored above stands.
      if (found == references->end() || found->second <= 0) continue;
      source_numbers[a][d] = found->second;
      targets.insert(found->second);
    }
    if (!removed.empty()) {
      std::sort(removed.begin(), removed.end());
      removals.push_back(std::move(removed));
    }
  }
  // With nothing to place, the page map, which may be costly to build, is not asked for.
  if (targets.empty()) return outcome;

  std::map<long long, long long> pages;
  try {
    // The set hands over the numbers in ascending order and without repeats, even if many details
    // share a paragraph.
    const std::vector<long long> numbers(targets.begin(), targets.end());
    pages = map_builder ? map_builder(source_document.string(), numbers)
                        : page_locator::build_word_xml_paragraph_page_map(source_document.string(), numbers);
  } catch (...) {
    return outcome;
  }

  bool filled = false;
  std::vector<cleanup_service::CleanupActionResult> results;
  for (std::size_t a = 0; a < outcome.action_results.size(); ++a) {
    const auto& result = outcome.action_results[a];
    std::vector<CleanupChangeDetail> details;
    for (std::size_t d = 0; d < result.details().size(); ++d) {
      const CleanupChangeDetail& detail = result.details()[d];
      auto page = pages.find(source_numbers[a][d]);
      // A page of 0 or less counts as not found, and the detail keeps its location with the page
      // suffix.
      if (source_numbers[a][d] == 0 || page == pages.end() || page->second <= 0) {
        details.push_back(detail);
        continue;
      }
      CleanupChangeDetail::Fields fields = detail.fields();
      // The page suffix is taken out before the page goes in front, so "正文第3段" on page 2 reads
      // "第2页 · 正文第3段".
      const std::string rest = text::strip(text::replace_all(fields.location, PAGE_NOT_OBTAINED, ""));
      fields.location = "第" + std::to_string(page->second) + "页 · " + rest;
      fields.page_number = page->second;
      details.emplace_back(std::move(fields));
      filled = true;
    }
    results.push_back(result.with_details(std::move(details)));
  }
  if (!filled) return outcome;
  // Works on a copy: the action results are replaced and the other fields of the outcome carry
  // over unchanged.
  cleanup_service::CleanupOutcome located = outcome;
  located.action_results = std::move(results);
  return located;
}

}  // namespace tessaly::cleanup_inventory
