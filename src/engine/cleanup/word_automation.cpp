#include "engine/docx/part_names.h"
#include "engine/cleanup/word_automation.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/app/app_errors.h"
#include "engine/app/temp_sweep.h"
#include "engine/app/user_paths.h"
#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/office_instance.h"
#include "engine/layout/soffice_support.h"

namespace tessaly::cleanup_service {

namespace fs = std::filesystem;
using app_errors::WordAutomationError;

namespace {

constexpr std::string_view MAIN_PART = docx::parts::DOCUMENT;
constexpr const char* UNAVAILABLE_MESSAGE = "当前电脑无法调用 Microsoft Word。";
// The refresh is driven through LibreOffice, so its failure names LibreOffice.
constexpr const char* FAILED_MESSAGE = "LibreOffice 自动整理失败。";
// Raw marks of tracked changes in a part (the accept action's objects).
constexpr std::string_view REVISION_MARKS[] = {"<w:ins ", "<w:ins>", "<w:del ", "<w:del>", "<w:moveFrom", "<w:moveTo",
                                               "Change ", "Change>", "<w:cellIns", "<w:cellDel", "<w:cellMerge"};

bool in_main_text(const xml::Node& node) {
  return !node.ancestor("w:txbxContent") && !node.ancestor("w:footnote") && !node.ancestor("w:endnote");
}

bool is_contents_instruction(const std::string& instruction) {
  const std::string code = text::upper(text::strip(instruction));
  return code == "TOC" || code.rfind("TOC ", 0) == 0 || code.rfind("TOC\\", 0) == 0;
}

// A top-level table-of-contents field of the main text: the runs of its separate and end marks.
struct ContentsField {
  xml::Node separate;
  xml::Node end;
  std::string instruction;
};

std::vector<ContentsField> contents_fields(const xml::Node& root) {
  struct Open {
    std::string instruction;
    xml::Node separate;
  };
  std::vector<ContentsField> found;
  std::vector<Open> open;
  for (const xml::Node& run : root.descendants("w:r")) {
    if (!in_main_text(run)) continue;
    for (const xml::Node& child : run.element_children()) {
      if (child.is("w:fldChar")) {
        const std::string type = child.attribute_or("w:fldCharType");
        if (type == "begin") {
          open.push_back({});
        } else if (type == "separate" && !open.empty()) {
          open.back().separate = run;
        } else if (type == "end" && !open.empty()) {
          Open field = open.back();
          open.pop_back();
          if (open.empty() && field.separate && is_contents_instruction(field.instruction))
            found.push_back({field.separate, run, field.instruction});
        }
      } else if (child.is("w:instrText") && !open.empty() && !open.back().separate) {
        open.back().instruction += child.text_content();
      }
    }
  }
  return found;
}

// The child of `paragraph` that holds `node`.
xml::Node top_in(const xml::Node& paragraph, xml::Node node) {
  while (node && node.parent() != paragraph) node = node.parent();
  return node;
}

// Where a field's result lies: from after the separate mark in its paragraph, through the
// paragraphs between, to before the end mark in its paragraph.
struct ResultSpan {
  xml::Node first;      // paragraph of the separate mark
  xml::Node last;       // paragraph of the end mark
  xml::Node separate;   // the child of `first` that holds the separate mark
  xml::Node end;        // the child of `last` that holds the end mark
  std::string instruction;
};

ResultSpan result_span(const ContentsField& field) {
  ResultSpan span;
  span.first = field.separate.ancestor("w:p");
  span.last = field.end.ancestor("w:p");
  if (!span.first || !span.last || span.first.parent() != span.last.parent())
    throw errors::ValueError("目录域的结果跨越了不同的文档结构");
  span.separate = top_in(span.first, field.separate);
  span.end = top_in(span.last, field.end);
  span.instruction = field.instruction;
  if (span.first != span.last) {
    bool reached = false;
    for (xml::Node n = span.first.next_sibling(); n; n = n.next_sibling())
      if (n == span.last) reached = true;
    if (!reached) throw errors::ValueError("目录域的结束标记位于开始标记之前");
  }
  return span;
}

std::vector<xml::Node> siblings_between(const xml::Node& from, const xml::Node& to) {
  std::vector<xml::Node> nodes;
  for (xml::Node n = from.next_sibling(); n && n != to; n = n.next_sibling()) nodes.push_back(n);
  return nodes;
}

std::vector<xml::Node> children_before(const xml::Node& paragraph, const xml::Node& stop) {
  std::vector<xml::Node> nodes;
  for (xml::Node n = paragraph.first_child(); n && n != stop; n = n.next_sibling())
    if (!n.is("w:pPr")) nodes.push_back(n);
  return nodes;
}

// The contents level of a paragraph style: the digit that ends a contents style's name ("toc 1",
// as Word names them) or id ("TOC1", "Contents1", as the office writes them); none for any other
// style (a heading's level is no contents level).
std::optional<int> contents_level(const std::string& style_id, const std::map<std::string, std::string>& names) {
  std::string name = style_id;
  if (auto it = names.find(style_id); it != names.end()) name = it->second;
  std::string bare;
  for (char c : text::lower(name))
    if (c != ' ') bare += c;
  for (std::string_view prefix : {"toc", "contents", "目录"}) {
    if (bare.size() != prefix.size() + 1 || bare.rfind(prefix, 0) != 0) continue;
    const char digit = bare.back();
    if (digit >= '1' && digit <= '9') return digit - '0';
  }
  return std::nullopt;
}

std::string paragraph_style(const xml::Node& paragraph) {
  const xml::Node ppr = paragraph.child("w:pPr");
  const xml::Node style = ppr ? ppr.child("w:pStyle") : xml::Node();
  return style ? style.attribute_or("w:val") : std::string();
}

// What the document's own entries look like, kept in a document of its own while the old
// entries are removed.
class EntryLooks {
 public:
  explicit EntryLooks(const std::string& styles_xml) : holder_(xml::Document::create("w:document")) {
    if (styles_xml.empty()) return;
    try {
      styles_ = xml::Document::parse(styles_xml, docx::parts::STYLES);
      for (const xml::Node& style : styles_.root().children("w:style")) {
        const std::string id = style.attribute_or("w:styleId");
        style_ids_.insert(id);
        if (style.attribute_or("w:type") != "paragraph") continue;
        const xml::Node name = style.child("w:name");
        const std::string lower = name ? text::lower(name.attribute_or("w:val")) : std::string();
        names_[id] = lower;
        const std::string is_default = style.attribute_or("w:default");
        if (is_default == "1" || is_default == "true") default_style_ = id;
        if (lower.size() == 5 && lower.rfind("toc ", 0) == 0 && lower[4] >= '1' && lower[4] <= '9')
          style_of_level_[lower[4] - '0'] = id;
      }
    } catch (const xml::XmlError&) {
      styles_ = xml::Document();
    }
  }

  // The styles part with the contents styles that the entries needed and the document lacked;
  // empty when none was added.
  std::string added_styles() const { return styles_added_ ? styles_.serialize() : std::string(); }

  // Notes the formatting of an old result: its paragraphs' properties by level, its first run's.
  void learn(const std::vector<xml::Node>& paragraphs, const std::vector<xml::Node>& runs_holder) {
    for (const xml::Node& paragraph : paragraphs) {
      const xml::Node ppr = paragraph.child("w:pPr");
      if (!ppr) continue;
      const auto level = contents_level(paragraph_style(paragraph), names_);
      if (level && !paragraph_of_level_.count(*level)) paragraph_of_level_[*level] = holder_.root().append_copy(ppr);
    }
    for (const xml::Node& holder : runs_holder)
      for (const xml::Node& run : holder.is("w:r") ? std::vector<xml::Node>{holder} : holder.descendants("w:r"))
        if (!run_ && run.child("w:t") && run.child("w:rPr")) run_ = holder_.root().append_copy(run.child("w:rPr"));
  }

  // Gives an entry paragraph of the update the document's look for its level.
  // (The update's styles have names of their own, "Contents 1": its levels are read from the ids.)
  void dress_paragraph(xml::Node paragraph) {
    xml::Node ppr = paragraph.child("w:pPr");
    const auto level = contents_level(paragraph_style(paragraph), {});
    if (level) {
      if (auto own = paragraph_of_level_.find(*level); own != paragraph_of_level_.end()) {
        if (ppr) ppr.remove();
        paragraph.first_child() ? paragraph.first_child().insert_copy_before(own->second) : paragraph.append_copy(own->second);
        return;
      }
    }
    if (!ppr) return;
    for (const char* name : {"w:pStyle", "w:rPr", "w:sectPr", "w:pPrChange"})
      for (xml::Node child : ppr.children(name)) child.remove();
    if (level) {
      if (const std::string id = contents_style(*level); !id.empty()) {
        xml::Node style = ppr.prepend_element("w:pStyle");
        style.set_attribute("w:val", id);
      }
    }
  }

  // Whether the paragraph wears a contents style of the document.
  bool is_entry(const xml::Node& paragraph) const { return contents_level(paragraph_style(paragraph), names_).has_value(); }

  // Gives the document's paragraph `own` the look of the update's paragraph `update` (for its
  // level), keeping the section that `own` ends.
  void dress_like(xml::Node own, const xml::Node& update) {
    xml::Node probe = own.insert_element_before("w:p");
    if (const xml::Node ppr = update.child("w:pPr")) probe.append_copy(ppr);
    dress_paragraph(probe);
    xml::Node dressed = probe.child("w:pPr");
    if (!dressed) {
      probe.remove();
      return;
    }
    if (xml::Node old = own.child("w:pPr")) {
      for (xml::Node part : dressed.children("w:sectPr")) part.remove();
      for (xml::Node section : old.children("w:sectPr")) dressed.append_child(section);
      old.remove();
    }
    if (xml::Node first = own.first_child()) first.insert_before(dressed);
    else own.append_child(dressed);
    probe.remove();
  }

  // Gives a run of the update the formatting of the document's old entries (none when they had none).
  void dress_run(xml::Node run) const {
    for (xml::Node rpr : run.children("w:rPr")) rpr.remove();
    if (!run_) return;
    if (xml::Node first = run.first_child()) first.insert_copy_before(run_);
    else run.append_copy(run_);
  }

 private:
  // The document's contents style of a level ("toc N"), made as Word's built-in one when the
  // document has none; empty when the document has no styles part.
  std::string contents_style(int level) {
    if (auto found = style_of_level_.find(level); found != style_of_level_.end()) return found->second;
    if (!styles_) return {};
    std::string id = "TOC" + std::to_string(level);
    for (int n = 1; style_ids_.count(id); ++n) id = "TOC" + std::to_string(level) + "_" + std::to_string(n);
    xml::Node style = styles_.root().append_element("w:style");
    style.set_attribute("w:type", "paragraph");
    style.set_attribute("w:styleId", id);
    style.append_element("w:name").set_attribute("w:val", "toc " + std::to_string(level));
    if (!default_style_.empty()) {
      style.append_element("w:basedOn").set_attribute("w:val", default_style_);
      style.append_element("w:next").set_attribute("w:val", default_style_);
    }
    style.append_element("w:uiPriority").set_attribute("w:val", "39");
    style.append_element("w:unhideWhenUsed");
    xml::Node ppr = style.append_element("w:pPr");
    if (level > 1) {
      xml::Node indent = ppr.append_element("w:ind");
      indent.set_attribute("w:leftChars", std::to_string((level - 1) * 200));
      indent.set_attribute("w:left", std::to_string((level - 1) * 420));
    }
    style_ids_.insert(id);
    names_[id] = "toc " + std::to_string(level);
    style_of_level_[level] = id;
    styles_added_ = true;
    return id;
  }

  xml::Document styles_;
  bool styles_added_ = false;
  std::set<std::string> style_ids_;
  std::string default_style_;
  xml::Document holder_;
  std::map<std::string, std::string> names_;
  std::map<int, std::string> style_of_level_;
  std::map<int, xml::Node> paragraph_of_level_;
  xml::Node run_;
};

// The instruction of a page-reference field, split: the bookmark it names and where that name
// stands in the text; nullopt for any other field.
struct PageReference {
  std::string bookmark;
  std::size_t at = 0;
};
std::optional<PageReference> page_reference(const std::string& instruction) {
  std::size_t at = instruction.find_first_not_of(" \t");
  if (at == std::string::npos || text::upper(instruction.substr(at, 7)) != "PAGEREF") return std::nullopt;
  at = instruction.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t end = instruction.find_first_of(" \t", at);
  return PageReference{instruction.substr(at, end == std::string::npos ? std::string::npos : end - at), at};
}

// Where the document's own headings are for the bookmarks the update's entries name: a name the
// document has stays; a name of the update's own (it marks the heading with bookmarks of its own)
// leads through the update's heading to the document's same heading, whose "_Toc" bookmark is
// taken, or made when it has none. The headings are paired by their place among the paragraphs
// outside the tables of contents, or, where the two documents differ in those, by their text.
class HeadingBookmarks {
 public:
  HeadingBookmarks(const xml::Node& own_root, const xml::Node& update_root, const std::vector<ResultSpan>& own_spans,
                   const std::vector<ResultSpan>& update_spans)
      : own_(outside(own_root, own_spans)), update_(outside(update_root, update_spans)) {
    for (const xml::Node& mark : own_root.descendants("w:bookmarkStart")) {
      const std::string name = mark.attribute_or("w:name");
      if (!name.empty()) own_names_.insert(name);
      if (const auto id = text::parse_int(mark.attribute_or("w:id"))) next_id_ = std::max(next_id_, *id + 1);
      if (name.rfind("_Toc", 0) == 0)
        if (const auto number = text::parse_int(name.substr(4))) next_number_ = std::max(next_number_, *number + 1);
    }
    for (const xml::Node& mark : update_root.descendants("w:bookmarkStart")) update_marks_.emplace(mark.attribute_or("w:name"), mark);
    // Each paragraph's text and its occurrence among the paragraphs before it, read once.
    std::map<std::string, int> seen;
    for (const xml::Node& paragraph : own_) {
      own_texts_.push_back(paragraph_text(paragraph));
      own_by_text_[{own_texts_.back(), seen[own_texts_.back()]++}] = paragraph;
    }
    seen.clear();
    for (std::size_t i = 0; i < update_.size(); ++i) {
      update_index_.emplace(update_[i], i);
      update_texts_.push_back(paragraph_text(update_[i]));
      update_occurrences_.push_back(seen[update_texts_.back()]++);
    }
  }

  // The document's bookmark for a name of the update, nullopt when its heading cannot be found.
  std::optional<std::string> resolve(const std::string& name) {
    if (own_names_.count(name)) return name;
    if (auto done = resolved_.find(name); done != resolved_.end()) return done->second;
    std::optional<std::string> found;
    if (const xml::Node heading = own_heading(name)) found = bookmark_of(heading);
    resolved_[name] = found;
    return found;
  }

 private:
  static std::string paragraph_text(const xml::Node& paragraph) {
    std::string joined;
    for (const xml::Node& t : paragraph.descendants("w:t")) joined += t.text_content();
    return text::strip(joined);
  }

  // The body's paragraphs in document order, without those of the tables of contents.
  static std::vector<xml::Node> outside(const xml::Node& root, const std::vector<ResultSpan>& spans) {
    std::unordered_set<xml::Node, xml::NodeHash> inside;
    for (const ResultSpan& span : spans) {
      for (xml::Node n = span.first; n; n = n.next_sibling()) {
        if (n.is("w:p")) inside.insert(n);
        for (const xml::Node& nested : n.is_element() ? n.descendants("w:p") : std::vector<xml::Node>{}) inside.insert(nested);
        if (n == span.last) break;
      }
    }
    std::vector<xml::Node> paragraphs;
    const xml::Node body = root.child("w:body");
    if (!body) return paragraphs;
    for (const xml::Node& paragraph : body.descendants("w:p"))
      if (!inside.count(paragraph)) paragraphs.push_back(paragraph);
    return paragraphs;
  }

  // The document's paragraph that stands where the update's bookmark `name` stands.
  xml::Node own_heading(const std::string& name) const {
    const auto mark = update_marks_.find(name);
    if (mark == update_marks_.end()) return {};
    xml::Node paragraph = mark->second.ancestor("w:p");
    if (!paragraph) paragraph = mark->second.next_element_sibling();
    if (!paragraph || !paragraph.is("w:p")) return {};
    const auto at = update_index_.find(paragraph);
    if (at == update_index_.end()) return {};
    const std::size_t index = at->second;
    const std::string& wanted = update_texts_[index];
    if (own_.size() == update_.size() && own_texts_[index] == wanted) return own_[index];
    const auto own = own_by_text_.find({wanted, update_occurrences_[index]});
    return own == own_by_text_.end() ? xml::Node() : own->second;
  }

  // The heading's "_Toc" bookmark; a new one around its content when it has none.
  std::string bookmark_of(xml::Node heading) {
    for (const xml::Node& mark : heading.descendants("w:bookmarkStart")) {
      const std::string name = mark.attribute_or("w:name");
      if (name.rfind("_Toc", 0) == 0) return name;
    }
    const std::string name = "_Toc" + std::to_string(next_number_++);
    const std::string id = std::to_string(next_id_++);
    xml::Node start;
    xml::Node first = heading.first_child();
    while (first && first.is("w:pPr")) first = first.next_sibling();
    start = first ? first.insert_element_before("w:bookmarkStart") : heading.append_element("w:bookmarkStart");
    start.set_attribute("w:id", id);
    start.set_attribute("w:name", name);
    heading.append_element("w:bookmarkEnd").set_attribute("w:id", id);
    own_names_.insert(name);
    return name;
  }

  std::vector<xml::Node> own_;
  std::vector<xml::Node> update_;
  std::vector<std::string> own_texts_;
  std::unordered_map<xml::Node, std::size_t, xml::NodeHash> update_index_;
  std::vector<std::string> update_texts_;
  std::vector<int> update_occurrences_;
  std::set<std::string> own_names_;
  std::map<std::string, xml::Node> update_marks_;
  std::map<std::pair<std::string, int>, xml::Node> own_by_text_;
  std::map<std::string, std::optional<std::string>> resolved_;
  long long next_id_ = 0;
  long long next_number_ = 100000000;
};

// Splits a run of several pieces (texts, tabs, breaks) into one run per piece, each with the
// run's properties.
void split_run(xml::Node run) {
  std::vector<xml::Node> pieces;
  for (const xml::Node& child : run.element_children())
    if (!child.is("w:rPr")) pieces.push_back(child);
  const xml::Node properties = run.child("w:rPr");
  xml::Node previous = run;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    xml::Node next = previous.insert_element_after("w:r");
    if (properties) next.append_copy(properties);
    next.append_child(pieces[i]);
    previous = next;
  }
}

// A run of field characters or instruction text, made for an entry.
xml::Node field_run_before(xml::Node before, const char* type, const std::string& instruction = {}) {
  xml::Node run = before.insert_element_before("w:r");
  if (type) {
    run.append_element("w:fldChar").set_attribute("w:fldCharType", type);
  } else {
    xml::Node code = run.append_element("w:instrText");
    code.set_attribute("xml:space", "preserve");
    code.set_text(instruction);
  }
  return run;
}

// Cleans copied nodes of the update: its bookmarks go; links and page-reference fields stay,
// pointed at the document's own heading bookmarks (those whose heading cannot be found lose the
// link and the field, keeping their text), and an entry's page number that the update wrote as
// plain text becomes a page-reference field, as Word writes it; other nested fields go (their
// results stay); runs take the document's look.
void clean_copied(const std::vector<xml::Node>& nodes, HeadingBookmarks& headings, EntryLooks& looks) {
  for (const xml::Node& node : nodes) {
    if (!node.is_element()) continue;
    // The update writes an entry's title, tab and page number in one run: one run each, so that
    // the page number can take its field.
    std::vector<xml::Node> linked_runs = node.descendants("w:r");
    if (node.is("w:r")) linked_runs.insert(linked_runs.begin(), node);
    for (const xml::Node& run : linked_runs)
      if (run.ancestor("w:hyperlink")) split_run(run);
    std::vector<xml::Node> all = node.descendant_elements();
    all.insert(all.begin(), node);
    std::vector<xml::Node> removed, unwrapped, runs, paragraphs, links;
    struct Field {
      std::vector<xml::Node> marks;  // runs of field characters and instruction text
      std::vector<xml::Node> codes;  // the w:instrText elements
      std::string instruction;
      bool separated = false;
    };
    std::vector<Field> open;
    std::vector<Field> fields;
    for (xml::Node element : all) {
      if (element.is("w:bookmarkStart") || element.is("w:bookmarkEnd") || element.is("w:proofErr")) {
        removed.push_back(element);
      } else if (element.is("w:r")) {
        runs.push_back(element);
        const xml::Node mark = element.child("w:fldChar");
        if (mark) {
          const std::string type = mark.attribute_or("w:fldCharType");
          if (type == "begin") open.push_back({});
          if (open.empty()) continue;
          open.back().marks.push_back(element);
          if (type == "separate") open.back().separated = true;
          if (type == "end") {
            fields.push_back(std::move(open.back()));
            open.pop_back();
          }
        } else if (const xml::Node code = element.child("w:instrText"); code && !open.empty()) {
          open.back().marks.push_back(element);
          open.back().codes.push_back(code);
          if (!open.back().separated) open.back().instruction += code.text_content();
        }
      } else if (element.is("w:hyperlink")) {
        const auto anchor = element.attribute("w:anchor");
        const auto own = anchor && !element.has_attribute("r:id") ? headings.resolve(*anchor) : std::nullopt;
        if (own) {
          element.set_attribute("w:anchor", *own);
          links.push_back(element);
        } else {
          unwrapped.push_back(element);
        }
      } else if (element.is("w:fldSimple")) {
        const auto reference = page_reference(element.attribute_or("w:instr"));
        const auto own = reference ? headings.resolve(reference->bookmark) : std::nullopt;
        if (own) {
          std::string instruction = element.attribute_or("w:instr");
          instruction.replace(reference->at, reference->bookmark.size(), *own);
          element.set_attribute("w:instr", instruction);
        } else {
          unwrapped.push_back(element);
        }
      } else if (element.is("w:smartTag")) {
        unwrapped.push_back(element);
      } else if (element.is("w:p")) {
        paragraphs.push_back(element);
      }
    }
    // Unfinished fields of the update lose their marks too.
    for (auto& field : open) fields.push_back(std::move(field));
    std::unordered_set<xml::Node, xml::NodeHash> referenced_links;
    for (Field& field : fields) {
      const auto reference = page_reference(field.instruction);
      const auto own = reference && !field.codes.empty() ? headings.resolve(reference->bookmark) : std::nullopt;
      if (!own || !field.separated) {
        removed.insert(removed.end(), field.marks.begin(), field.marks.end());
        continue;
      }
      std::string instruction = field.instruction;
      instruction.replace(reference->at, reference->bookmark.size(), *own);
      field.codes.front().set_text(instruction);
      for (std::size_t i = 1; i < field.codes.size(); ++i) field.codes[i].set_text("");
      if (const xml::Node link = field.marks.front().ancestor("w:hyperlink")) referenced_links.insert(link);
    }
    // A linked entry whose page number is plain text: the number after its last tab.
    for (const xml::Node& link : links) {
      if (referenced_links.count(link)) continue;
      xml::Node page;
      for (const xml::Node& run : link.children("w:r")) {
        if (run.child("w:tab")) page = xml::Node();
        else if (run.child("w:t") && !text::strip(run.child("w:t").text_content()).empty()) page = run;
      }
      if (!page) continue;
      bool after_tab = false;
      for (const xml::Node& run : link.children("w:r")) {
        if (run == page) break;
        if (run.child("w:tab")) after_tab = true;
      }
      if (!after_tab) continue;
      runs.push_back(field_run_before(page, "begin"));
      runs.push_back(field_run_before(page, nullptr, " PAGEREF " + link.attribute_or("w:anchor") + " \\h "));
      runs.push_back(field_run_before(page, "separate"));
      xml::Node end = page.insert_element_after("w:r");
      end.append_element("w:fldChar").set_attribute("w:fldCharType", "end");
      runs.push_back(end);
    }
    for (const xml::Node& run : runs) looks.dress_run(run);
    for (const xml::Node& paragraph : paragraphs) looks.dress_paragraph(paragraph);
    // Innermost first, so that no handle points into a removed node.
    std::reverse(removed.begin(), removed.end());
    std::unordered_set<xml::Node, xml::NodeHash> gone;
    for (xml::Node& n : removed)
      if (gone.insert(n).second) n.remove();
    for (auto it = unwrapped.rbegin(); it != unwrapped.rend(); ++it) it->unwrap();
  }
}

// The text between the first pair of quotes at or after `at` of a field instruction ("" without
// one; to the end when the closing quote is missing).
std::string quoted_after(const std::string& instruction, std::size_t at) {
  const std::size_t open = instruction.find('"', at);
  if (open == std::string::npos) return {};
  const std::size_t close = instruction.find('"', open + 1);
  return instruction.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// The contents levels a field's switches select: \o "a-b" gives a to b, each level of \t
// ("style,level,...") is added; without either every level.
std::set<int> selected_levels(const std::string& instruction) {
  std::set<int> levels;
  bool switched = false;
  for (std::size_t at = instruction.find('\\'); at != std::string::npos; at = instruction.find('\\', at + 1)) {
    if (at + 1 >= instruction.size()) break;
    const char which = static_cast<char>(std::tolower(static_cast<unsigned char>(instruction[at + 1])));
    if (which == 'o') {
      const std::string range = quoted_after(instruction, at + 2);
      const std::size_t dash = range.find('-');
      const auto from = text::parse_int(text::strip(range.substr(0, dash)));
      const auto to = dash == std::string::npos ? from : text::parse_int(text::strip(range.substr(dash + 1)));
      if (from && to) {
        switched = true;
        for (long long l = std::max(1LL, *from); l <= std::min(9LL, *to); ++l) levels.insert(static_cast<int>(l));
      }
    } else if (which == 't') {
      const std::vector<std::string> items = text::split(quoted_after(instruction, at + 2), ",");
      for (std::size_t i = 1; i < items.size(); i += 2) {
        if (const auto l = text::parse_int(text::strip(items[i])); l && *l >= 1 && *l <= 9) {
          switched = true;
          levels.insert(static_cast<int>(*l));
        }
      }
    }
  }
  if (!switched)
    for (int l = 1; l <= 9; ++l) levels.insert(l);
  return levels;
}

// Copies `sources` (of another document) one after another behind `anchor`; returns the copies.
std::vector<xml::Node> copy_after(xml::Node anchor, const std::vector<xml::Node>& sources) {
  std::vector<xml::Node> copies;
  for (const xml::Node& source : sources) {
    anchor = anchor.insert_copy_after(source);
    copies.push_back(anchor);
  }
  return copies;
}

std::vector<xml::Node> copy_before(xml::Node anchor, const std::vector<xml::Node>& sources) {
  std::vector<xml::Node> copies;
  for (const xml::Node& source : sources) copies.push_back(anchor.insert_copy_before(source));
  return copies;
}

int outline_level(const xml::Node& ppr);

// Whether any of `nodes` (or what they hold) prints a character.
bool holds_text(const std::vector<xml::Node>& nodes) {
  for (const xml::Node& node : nodes) {
    if (!node.is_element()) continue;
    if (node.is("w:t") && !text::strip(node.text_content()).empty()) return true;
    for (const xml::Node& t : node.descendants("w:t"))
      if (!text::strip(t.text_content()).empty()) return true;
  }
  return false;
}

// The pieces of a paragraph that belong to a field's result: after the separate mark in the
// paragraph that holds it, before the end mark in the one that holds that, all in those between.
std::vector<xml::Node> result_part(const xml::Node& paragraph, const ResultSpan& span) {
  if (paragraph == span.first)
    return span.first == span.last ? siblings_between(span.separate, span.end) : siblings_between(span.separate, xml::Node());
  if (paragraph == span.last) return children_before(span.last, span.end);
  return children_before(paragraph, xml::Node());
}

// The paragraphs of a result span in order, the first and the last included.
std::vector<xml::Node> span_paragraphs(const ResultSpan& span) {
  std::vector<xml::Node> paragraphs = {span.first};
  if (span.first == span.last) return paragraphs;
  for (const xml::Node& n : siblings_between(span.first, span.last))
    if (n.is("w:p")) paragraphs.push_back(n);
  paragraphs.push_back(span.last);
  return paragraphs;
}

// What an entry shows before its page number (the text before its last tab), and the bookmark it
// leads to (its link's, else its page reference's).
struct EntryFacts {
  bool present = false;  // the part prints a character or holds a tab
  std::string title;
  std::string target;
};
EntryFacts entry_facts(const std::vector<xml::Node>& part) {
  EntryFacts facts;
  std::string current;
  bool tabbed = false;
  for (const xml::Node& node : part) {
    if (!node.is_element()) continue;
    std::vector<xml::Node> all = node.descendant_elements();
    all.insert(all.begin(), node);
    for (const xml::Node& e : all) {
      if (e.ancestor("w:txbxContent")) continue;
      if (e.is("w:t")) {
        current += e.text_content();
        if (!text::strip(e.text_content()).empty()) facts.present = true;
      } else if (e.is("w:tab") && e.parent().is("w:r")) {
        facts.present = true;
        tabbed = true;
        facts.title += current;
        current.clear();
      } else if (facts.target.empty() && e.is("w:hyperlink")) {
        facts.target = e.attribute_or("w:anchor");
      } else if (facts.target.empty() && (e.is("w:instrText") || e.is("w:fldSimple"))) {
        if (const auto reference = page_reference(e.is("w:instrText") ? e.text_content() : e.attribute_or("w:instr")))
          facts.target = reference->bookmark;
      }
    }
  }
  if (!tabbed) facts.title = current;
  facts.title = text::strip(facts.title);
  return facts;
}

// The runs among `part` that hold a drawing, a picture or an embedded object (a run inside
// another such run, as in a text box of a drawing, goes with that one).
std::vector<xml::Node> object_runs(const std::vector<xml::Node>& part) {
  std::vector<xml::Node> runs;
  for (const xml::Node& node : part) {
    if (!node.is_element()) continue;
    std::vector<xml::Node> candidates = node.descendants("w:r");
    if (node.is("w:r")) candidates.insert(candidates.begin(), node);
    for (const xml::Node& run : candidates) {
      bool nested = false;
      for (xml::Node up = run.parent(); up && up != node.parent(); up = up.parent())
        if (up.is("w:r")) nested = true;
      if (nested) continue;
      if (run.descendants("w:drawing").empty() && run.descendants("w:pict").empty() && run.descendants("w:object").empty())
        continue;
      runs.push_back(run);
    }
  }
  return runs;
}

// The switches of a contents field that choose its entries, and which paragraph they choose at
// which level, as the word processor does: \o "a-b" the paragraphs in heading styles (a built-in
// heading, or a style with an outline level) of levels a to b, \u those whose own paragraph
// formatting gives an outline level (within \o's levels when it is given), \t "style,level,..."
// the paragraphs in the styles named; a paragraph that prints nothing or stands in a text box
// gives no entry. Fields that also take entries from elsewhere (\b, \f, \l, \a, \c) are not
// judged.
class EntrySelection {
 public:
  explicit EntrySelection(const std::string& styles_xml) {
    if (styles_xml.empty()) return;
    try {
      const auto styles = xml::Document::parse(styles_xml, docx::parts::STYLES);
      for (const xml::Node& style : styles.root().children("w:style")) {
        if (style.attribute_or("w:type") != "paragraph") continue;
        Style facts;
        const std::string id = style.attribute_or("w:styleId");
        if (const xml::Node name = style.child("w:name")) facts.name = text::lower(name.attribute_or("w:val"));
        if (const xml::Node based = style.child("w:basedOn")) facts.based_on = based.attribute_or("w:val");
        const xml::Node ppr = style.child("w:pPr");
        if (ppr && ppr.child("w:outlineLvl")) facts.outline = outline_level(ppr);
        const std::string is_default = style.attribute_or("w:default");
        if (is_default == "1" || is_default == "true") default_style_ = id;
        styles_[id] = std::move(facts);
      }
    } catch (const xml::XmlError&) {
      styles_.clear();
    }
  }

  struct Switches {
    bool judged = false;
    bool outline_styles = false, outline_levels = false;
    int from = 1, to = 9;
    std::map<std::string, int> styles;  // lower-cased style name -> level
  };

  static Switches switches(const std::string& instruction) {
    Switches found;
    bool elsewhere = false;
    for (std::size_t at = instruction.find('\\'); at != std::string::npos; at = instruction.find('\\', at + 1)) {
      if (at + 1 >= instruction.size()) break;
      const char which = static_cast<char>(std::tolower(static_cast<unsigned char>(instruction[at + 1])));
      if (which == 'o') {
        found.outline_styles = true;
        const std::string range = quoted_after(instruction, at + 2);
        const std::size_t dash = range.find('-');
        const auto from = text::parse_int(text::strip(range.substr(0, dash)));
        const auto to = dash == std::string::npos ? from : text::parse_int(text::strip(range.substr(dash + 1)));
        if (from && to) {
          found.from = static_cast<int>(std::clamp(*from, 1LL, 9LL));
          found.to = static_cast<int>(std::clamp(*to, 1LL, 9LL));
        }
      } else if (which == 'u') {
        found.outline_levels = true;
      } else if (which == 't') {
        const std::vector<std::string> items = text::split(quoted_after(instruction, at + 2), ",");
        for (std::size_t i = 0; i + 1 < items.size(); i += 2)
          if (const auto l = text::parse_int(text::strip(items[i + 1])); l && *l >= 1 && *l <= 9)
            found.styles[text::lower(text::strip(items[i]))] = static_cast<int>(*l);
      } else if (which == 'b' || which == 'f' || which == 'l' || which == 'a' || which == 'c') {
        elsewhere = true;
      }
    }
    found.judged = !elsewhere && (found.outline_styles || found.outline_levels || !found.styles.empty());
    return found;
  }

  // Whether the switches surely leave `paragraph` out: it prints nothing, stands in a text box, or
  // has its outline level only from its own formatting while the field takes no \u. (What this
  // model of styles cannot tell, an outline level from a list, say, is left to the update.)
  bool leaves_out(const xml::Node& paragraph, const Switches& chosen) const {
    if (paragraph.ancestor("w:txbxContent")) return true;
    if (!holds_text(children_before(paragraph, xml::Node()))) return true;
    if (!chosen.judged || chosen.outline_levels) return false;
    const xml::Node ppr = paragraph.child("w:pPr");
    if (!ppr || !ppr.child("w:outlineLvl") || outline_level(ppr) > 8) return false;
    return !level(paragraph, chosen).has_value();
  }

  // The level at which the switches take `paragraph` into the contents; nullopt: no entry.
  std::optional<int> level(const xml::Node& paragraph, const Switches& chosen) const {
    if (paragraph.ancestor("w:txbxContent")) return std::nullopt;
    if (!holds_text(children_before(paragraph, xml::Node()))) return std::nullopt;
    const std::string id = paragraph_style(paragraph).empty() ? default_style_ : paragraph_style(paragraph);
    const Style* own = find(id);
    if (!chosen.styles.empty() && own) {
      for (const std::string& key : {own->name, text::lower(id)})
        if (auto it = chosen.styles.find(key); it != chosen.styles.end()) return it->second;
    }
    const auto in_range = [&](int l) { return l >= chosen.from && l <= chosen.to; };
    if (chosen.outline_levels) {
      const xml::Node ppr = paragraph.child("w:pPr");
      if (ppr && ppr.child("w:outlineLvl")) {
        const int l = outline_level(ppr) + 1;
        if (l <= 9 && in_range(l)) return l;
      }
    }
    if (chosen.outline_styles || chosen.outline_levels) {
      if (const auto l = style_level(id); l && in_range(*l)) return l;
    }
    return std::nullopt;
  }

 private:
  struct Style {
    std::string name, based_on;
    std::optional<int> outline;
  };
  const Style* find(const std::string& id) const {
    const auto it = styles_.find(id);
    return it == styles_.end() ? nullptr : &it->second;
  }
  // The outline level a style chain gives (1 to 9), nearest first; built-in headings by name.
  std::optional<int> style_level(std::string id) const {
    std::set<std::string> seen;
    while (!id.empty() && seen.insert(id).second) {
      const Style* style = find(id);
      if (!style) break;
      if (style->outline) return *style->outline <= 8 ? std::optional<int>(*style->outline + 1) : std::nullopt;
      if (style->name.size() == 9 && style->name.rfind("heading ", 0) == 0 && style->name[8] >= '1' && style->name[8] <= '9')
        return style->name[8] - '0';
      id = style->based_on;
    }
    return std::nullopt;
  }
  std::map<std::string, Style> styles_;
  std::string default_style_;
};

// What a field's old result had that the new one must keep: its entries (with the bookmark each
// leads to) and the runs of its drawings and objects, each with the place of its paragraph among
// the result's paragraphs; copies, kept in a document of their own.
struct OldResult {
  struct Entry {
    std::string target;
    xml::Node paragraph;  // a copy: the entry's properties and pieces
  };
  std::vector<Entry> entries;
  std::vector<std::pair<std::size_t, xml::Node>> objects;
  long long entry_count = 0;
};

OldResult remember_old_result(const ResultSpan& own, xml::Document& holder) {
  OldResult old;
  const auto paragraphs = span_paragraphs(own);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const std::vector<xml::Node> part = result_part(paragraphs[i], own);
    for (const xml::Node& run : object_runs(part)) old.objects.emplace_back(i, holder.root().append_copy(run));
    const EntryFacts facts = entry_facts(part);
    if (!facts.present || facts.title.empty()) continue;
    ++old.entry_count;
    if (facts.target.empty()) continue;
    xml::Node copy = holder.root().append_element("w:p");
    if (const xml::Node ppr = paragraphs[i].child("w:pPr")) {
      xml::Node properties = copy.append_copy(ppr);
      for (xml::Node section : properties.children("w:sectPr")) section.remove();
    }
    for (const xml::Node& n : part) copy.append_copy(n);
    for (xml::Node run : object_runs(children_before(copy, xml::Node()))) run.remove();
    old.entries.push_back({facts.target, copy});
  }
  return old;
}

// Where the document's paragraphs are: by bookmark name, and their place in document order.
class ParagraphIndex {
 public:
  explicit ParagraphIndex(const xml::Node& root) {
    const xml::Node body = root.child("w:body");
    if (!body) return;
    std::size_t n = 0;
    for (const xml::Node& paragraph : body.descendants("w:p")) order_.emplace(paragraph, n++);
    for (const xml::Node& mark : body.descendants("w:bookmarkStart")) {
      xml::Node paragraph = mark.ancestor("w:p");
      if (!paragraph) paragraph = mark.next_element_sibling();
      if (paragraph && paragraph.is("w:p")) by_name_.emplace(mark.attribute_or("w:name"), paragraph);
    }
  }
  xml::Node heading(const std::string& name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? xml::Node() : it->second;
  }
  std::size_t place(const xml::Node& paragraph) const {
    const auto it = order_.find(paragraph);
    return it == order_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, xml::Node> by_name_;
  std::unordered_map<xml::Node, std::size_t, xml::NodeHash> order_;
};

// Moves the pieces of `from` (not its properties) to the end of `to`.
void move_pieces(const xml::Node& from, xml::Node to) {
  for (const xml::Node& n : children_before(from, xml::Node())) to.append_child(n);
}

// Gives `paragraph` the properties of `model`, keeping the section that `paragraph` ends.
void take_properties(xml::Node paragraph, const xml::Node& model) {
  const xml::Node theirs = model.child("w:pPr");
  xml::Node mine = paragraph.child("w:pPr");
  if (!theirs) return;
  xml::Node copy = mine ? mine.insert_copy_before(theirs)
                        : (paragraph.first_child() ? paragraph.first_child().insert_copy_before(theirs) : paragraph.append_copy(theirs));
  for (xml::Node section : copy.children("w:sectPr")) section.remove();
  if (mine) {
    for (xml::Node section : mine.children("w:sectPr")) copy.append_child(section);
    mine.remove();
  }
}

// Settles one field's new result: the entries the switches do not choose (and those that show
// nothing but a page number) go, the old result's entries the switches choose and the update lost
// come back before the entry that follows them in the document, and the old result's drawings and
// objects go back into the paragraph of the same place. Returns the entries it has then.
struct SettledCounts {
  long long entries = 0, dropped = 0, restored = 0, objects = 0;
};
SettledCounts settle_result(ResultSpan span, const OldResult& old, const EntrySelection& selection,
                            const ParagraphIndex& index) {
  SettledCounts counts;
  const EntrySelection::Switches chosen = EntrySelection::switches(span.instruction);
  auto wanted = [&](const EntryFacts& facts) {
    if (!facts.present) return true;
    if (facts.title.empty()) return false;
    if (facts.target.empty()) return true;
    const xml::Node heading = index.heading(facts.target);
    return !heading || !selection.leaves_out(heading, chosen);
  };
  // Entries that go.
  for (bool again = true; again;) {
    again = false;
    const auto paragraphs = span_paragraphs(span);
    for (std::size_t i = 0; i < paragraphs.size() && !again; ++i) {
      xml::Node paragraph = paragraphs[i];
      const std::vector<xml::Node> part = result_part(paragraph, span);
      if (wanted(entry_facts(part))) continue;
      ++counts.dropped;
      again = true;
      if (paragraph != span.first && paragraph != span.last) {
        paragraph.remove();
      } else if (paragraph == span.first) {
        for (xml::Node n : part) n.remove();
        // The next entry moves up into the paragraph of the separate mark.
        if (paragraphs.size() > 2 && paragraphs[1] != span.last) {
          take_properties(paragraph, paragraphs[1]);
          move_pieces(paragraphs[1], paragraph);
          xml::Node(paragraphs[1]).remove();
        }
      } else {
        for (xml::Node n : part) n.remove();
        // The end mark goes to the entry before when its paragraph holds nothing else of its own.
        const xml::Node ppr = paragraph.child("w:pPr");
        const xml::Node previous = paragraphs[i - 1];
        if ((!ppr || !ppr.child("w:sectPr")) && previous != span.first) {
          move_pieces(paragraph, previous);
          paragraph.remove();
          span.last = previous;
        }
      }
    }
  }
  // Entries that come back.
  std::unordered_set<xml::Node, xml::NodeHash> covered;
  for (const xml::Node& paragraph : span_paragraphs(span)) {
    const EntryFacts facts = entry_facts(result_part(paragraph, span));
    if (const xml::Node heading = facts.target.empty() ? xml::Node() : index.heading(facts.target)) covered.insert(heading);
  }
  if (chosen.judged && span.first != span.last) {
    for (const OldResult::Entry& entry : old.entries) {
      const xml::Node heading = index.heading(entry.target);
      if (!heading || covered.count(heading) || !selection.level(heading, chosen)) continue;
      const std::size_t place = index.place(heading);
      xml::Node before = span.last;
      for (const xml::Node& paragraph : span_paragraphs(span)) {
        if (paragraph == span.first) continue;
        const EntryFacts facts = entry_facts(result_part(paragraph, span));
        const xml::Node later = facts.target.empty() ? xml::Node() : index.heading(facts.target);
        if (later && index.place(later) > place) {
          before = paragraph;
          break;
        }
      }
      xml::Node restored = before.insert_element_before("w:p");
      for (const xml::Node& n : entry.paragraph.children()) restored.append_copy(n);
      covered.insert(heading);
      ++counts.restored;
    }
  }
  // Drawings and objects back where they stood.
  const auto paragraphs = span_paragraphs(span);
  for (auto it = old.objects.rbegin(); it != old.objects.rend(); ++it) {
    xml::Node paragraph = paragraphs[std::min(it->first, paragraphs.size() - 1)];
    if (paragraph == span.first) {
      span.separate.insert_copy_after(it->second);
    } else {
      xml::Node first = paragraph.first_child();
      while (first && first.is("w:pPr")) first = first.next_sibling();
      if (first) first.insert_copy_before(it->second);
      else paragraph.append_copy(it->second);
    }
    ++counts.objects;
  }
  for (const xml::Node& paragraph : span_paragraphs(span)) {
    const EntryFacts facts = entry_facts(result_part(paragraph, span));
    if (facts.present && !facts.title.empty()) ++counts.entries;
  }
  return counts;
}

// Replaces one field's result by the update's.
void splice_one(ResultSpan own, const ResultSpan& update, EntryLooks& looks, HeadingBookmarks& bookmarks) {
  const bool update_in_one = update.first == update.last;
  // The old result's look, before it goes.
  std::vector<xml::Node> old_paragraphs = {own.first};
  for (const xml::Node& n : siblings_between(own.first, own.last))
    if (n.is("w:p")) old_paragraphs.push_back(n);
  std::vector<xml::Node> old_runs = own.first == own.last ? siblings_between(own.separate, own.end)
                                                          : siblings_between(own.separate, xml::Node());
  for (const xml::Node& n : siblings_between(own.first, own.last)) old_runs.push_back(n);
  looks.learn(old_paragraphs, old_runs);
  // A field that begins in a paragraph of its own text (a title: "目录" before the field) with no
  // entry of the result there: the title stays as it is, and the entries begin in the paragraph
  // after it.
  const bool after_title =
      holds_text(children_before(own.first, own.separate)) && !entry_facts(result_part(own.first, own)).present;
  // The paragraph that holds the separate mark carries the first entry: it wears an entry's look
  // (a heading or title style there would make the entry a heading).
  const bool first_needs_look = !after_title && !looks.is_entry(own.first);

  if (own.first == own.last && (!update_in_one || after_title)) {
    // Room for several paragraphs: the end mark and what follows it move to a paragraph of their own.
    xml::Node tail = own.first.insert_element_after("w:p");
    if (const xml::Node ppr = own.first.child("w:pPr")) {
      tail.append_copy(ppr);
      // A section that the paragraph ends is ended by the later of the two.
      for (xml::Node section : ppr.children("w:sectPr")) section.remove();
    }
    std::vector<xml::Node> moving = {own.end};
    for (xml::Node n = own.end.next_sibling(); n; n = n.next_sibling()) moving.push_back(n);
    for (const xml::Node& n : moving) tail.append_child(n);
    own.last = tail;
  }
  // The old result goes.
  for (xml::Node n : own.first == own.last ? siblings_between(own.separate, own.end)
                                           : siblings_between(own.separate, xml::Node()))
    n.remove();
  if (own.first != own.last) {
    for (xml::Node n : siblings_between(own.first, own.last)) n.remove();
    for (xml::Node n : children_before(own.last, own.end)) n.remove();
  }
  // The update's result comes in.
  const std::vector<xml::Node> update_tail = update_in_one ? siblings_between(update.separate, update.end)
                                                           : siblings_between(update.separate, xml::Node());
  if (after_title) {
    xml::Node first_entry = own.first.insert_element_after("w:p");
    std::vector<xml::Node> copies;
    for (const xml::Node& n : update_tail) copies.push_back(first_entry.append_copy(n));
    clean_copied(copies, bookmarks, looks);
    looks.dress_like(first_entry, update.first);
  } else {
    clean_copied(copy_after(own.separate, update_tail), bookmarks, looks);
  }
  if (first_needs_look) looks.dress_like(own.first, update.first);
  // (One paragraph of entries leaves the end mark in its own paragraph, as Word writes it.)
  if (update_in_one) return;
  // Entries of levels the field does not select are none of its entries.
  const std::set<int> levels = selected_levels(own.instruction);
  std::vector<xml::Node> middle;
  for (const xml::Node& n : siblings_between(update.first, update.last)) {
    const auto level = n.is("w:p") ? contents_level(paragraph_style(n), {}) : std::nullopt;
    if (!level || levels.count(*level)) middle.push_back(n);
  }
  clean_copied(copy_before(own.last, middle), bookmarks, looks);
  clean_copied(copy_before(own.end, children_before(update.last, update.end)), bookmarks, looks);
  looks.dress_like(own.last, update.last);
}

// The w:outlineLvl of a w:pPr that has one (an unreadable value counts as body text).
int outline_level(const xml::Node& ppr) {
  const auto value = text::parse_int(ppr.child("w:outlineLvl").attribute_or("w:val"));
  return value && *value >= 0 && *value <= 9 ? static_cast<int>(*value) : 9;
}

std::optional<std::string> read_part(const zip_archive::ZipReader& reader, std::string_view name) {
  return reader.read_if_present(name);
}

// Copies `source` to `target` for the office to refresh, without the drawings and objects that
// stand in the results of its contents fields: the office loses or fails on a shape anchored in an
// entry when it rebuilds the entries, and the splice puts each back from the document itself.
void copy_for_the_office(const fs::path& source, const fs::path& target) {
  const zip_archive::ZipReader reader(source);
  const std::string document_xml = reader.read(MAIN_PART);
  if (document_xml.find("<w:drawing") == std::string::npos && document_xml.find("<w:pict") == std::string::npos &&
      document_xml.find("<w:object") == std::string::npos) {
    fs::copy_file(source, target);
    return;
  }
  auto document = xml::Document::parse(document_xml, MAIN_PART);
  std::vector<xml::Node> objects;
  for (const auto& field : contents_fields(document.root())) {
    const ResultSpan span = result_span(field);
    for (const xml::Node& paragraph : span_paragraphs(span))
      for (const xml::Node& run : object_runs(result_part(paragraph, span))) objects.push_back(run);
  }
  if (objects.empty()) {
    fs::copy_file(source, target);
    return;
  }
  for (xml::Node run : objects) run.remove();
  zip_archive::PackageChanges changes;
  changes.replace.emplace(MAIN_PART, document.serialize());
  zip_archive::rewrite_package(reader, target, changes);
}

// Lets the backend's warm office refresh `copy` into `refreshed`. Where that office cannot be had
// (another program holds its profile, as a second clean-up running at the same time in another
// process does, or it could not start before), an office of its own with a fresh profile in the
// run folder does the refresh and ends with it.
void refresh_with_an_office(layout::LibreOfficeBackend& backend, const fs::path& run_folder, const fs::path& copy,
                            const fs::path& refreshed, std::chrono::milliseconds timeout, std::stop_token stop) {
  if (layout::OfficeInstance* warm = backend.office()) {
    try {
      warm->refresh_indexes(copy, refreshed, timeout, stop);
      return;
    } catch (const layout::OfficeUnavailable&) {
      // Taken by an office of its own below.
    }
  }
  layout::OfficeSettings own;
  own.soffice = *backend.soffice();
  own.fonts_conf = backend.fonts_conf();
  own.profile_folder = run_folder / "profile";
  layout::OfficeInstance office(std::move(own));
  office.refresh_indexes(copy, refreshed, timeout, stop);
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A PAGE or NUMPAGES field instruction anywhere in `text` (PAGEREF, which contents entries carry,
// is none).
bool has_page_field(const std::string& text) {
  for (std::size_t at = text.find("PAGE"); at != std::string::npos; at = text.find("PAGE", at + 4))
    if (at + 4 >= text.size() || text[at + 4] != 'R') return true;
  return false;
}

// Whether each of the actions `earlier` looks as if it will leave what the office lays out in
// `package` as it is: it never writes such a part, or the package holds nothing it works on, as
// far as a look at the raw parts tells. A wrong answer costs time only: update_toc compares the
// packages before it takes the refresh made beside the actions.
bool looks_unchanged_by(const std::vector<std::string>& earlier, const zip_archive::ZipReader& package) {
  namespace ca = cleanup_actions;
  std::string word_parts, document;
  bool has_media = false, has_header_or_footer = false, has_comments_part = false;
  for (const auto& entry : package.entries()) {
    const std::string& name = entry.name;
    has_media = has_media || name.rfind("word/media/", 0) == 0;
    has_header_or_footer = has_header_or_footer || name.rfind("word/header", 0) == 0 || name.rfind("word/footer", 0) == 0;
    has_comments_part = has_comments_part || name.rfind("word/comments", 0) == 0;
    if (name.rfind("word/", 0) != 0 || !name.ends_with(".xml")) continue;
    std::string bytes = package.read(entry);
    if (name == MAIN_PART) document = bytes;
    word_parts += bytes;
  }
  const std::string relationships = package.read_if_present(docx::parts::DOCUMENT_RELATIONSHIPS).value_or("");
  for (const std::string& id : earlier) {
    using Footprint = ca::LayoutFootprint;
    const ca::ActionDescriptor* action = ca::find_action(id);
    const Footprint footprint = action != nullptr ? action->layout : Footprint::UNTOLD;
    bool unchanged = false;
    if (footprint == Footprint::NONE)
      unchanged = true;  // they never write what the office lays out
    else if (footprint == Footprint::COMMENTS)
      unchanged = !has_comments_part && !contains(word_parts, "w:comment");
    else if (footprint == Footprint::HEADER_REFERENCES)
      unchanged = !contains(document, "w:headerReference");
    else if (footprint == Footprint::FOOTER_REFERENCES)
      unchanged = !contains(document, "w:footerReference");
    else if (footprint == Footprint::PAGE_FIELDS)
      unchanged = !has_header_or_footer && !has_page_field(word_parts);
    else if (footprint == Footprint::FOOTNOTE_REFERENCES)
      unchanged = !contains(document, "w:footnoteReference");
    else if (footprint == Footprint::ENDNOTE_REFERENCES)
      unchanged = !contains(document, "w:endnoteReference");
    else if (footprint == Footprint::HYPERLINKS)
      unchanged = !contains(relationships, "relationships/hyperlink") && !contains(word_parts, "<w:hyperlink") &&
                  !contains(word_parts, "HYPERLINK");
    else if (footprint == Footprint::DRAWINGS)
      unchanged = !contains(word_parts, "<w:drawing") && !contains(word_parts, "<w:pict") && !contains(word_parts, "<w:object");
    else if (footprint == Footprint::MEDIA)
      unchanged = !has_media;
    else if (footprint == Footprint::REVISIONS)
      unchanged = std::none_of(std::begin(REVISION_MARKS), std::end(REVISION_MARKS),
                               [&](std::string_view mark) { return contains(word_parts, mark); });
    else if (footprint == Footprint::HIDDEN_TEXT)
      unchanged = !contains(word_parts, "vanish");
    if (!unchanged) return false;  // blank paragraphs, page setup and formats: only running them tells
  }
  return true;
}

// The thumbnail's relationship or content-type override, which the thumbnail clean-up removes.
bool names_thumbnail(const xml::Node& item) {
  const std::string type = item.attribute_or("Type");
  const std::string target = item.local_name() == "Override" ? item.attribute_or("PartName") : item.attribute_or("Target");
  return type.ends_with("/metadata/thumbnail") || target.rfind("/docProps/thumbnail", 0) == 0 ||
         target.rfind("docProps/thumbnail", 0) == 0;
}

// A package-level part as the office reads it, the thumbnail's items left out.
std::string without_thumbnail_items(const std::string& part, const std::string& name) {
  auto document = xml::Document::parse(part, name);
  for (xml::Node item : document.root().element_children())
    if (names_thumbnail(item)) item.remove();
  return document.serialize();
}

bool is_thumbnail(const std::string& name) { return name.rfind("docProps/thumbnail", 0) == 0; }

// Where a refresh's run folder goes: the settings' folder, else the program's temporary folder.
fs::path refresh_work_folder(const WordAutomationSettings& settings) {
  return settings.work_folder.empty() ? user_paths::build_user_data_paths().temp() : settings.work_folder;
}

}  // namespace

bool same_contents_inputs(const zip_archive::ZipReader& a, const zip_archive::ZipReader& b) {
  std::set<std::string> names_a, names_b;
  for (const auto& entry : a.entries())
    if (!is_thumbnail(entry.name)) names_a.insert(entry.name);
  for (const auto& entry : b.entries())
    if (!is_thumbnail(entry.name)) names_b.insert(entry.name);
  if (names_a != names_b) return false;
  for (const std::string& name : names_a) {
    const zip_archive::EntryInfo& entry_a = *a.find(name);
    const zip_archive::EntryInfo& entry_b = *b.find(name);
    const bool package_part = name == "_rels/.rels" || name == docx::parts::CONTENT_TYPES;
    if (!package_part && (entry_a.crc != entry_b.crc || entry_a.size != entry_b.size)) return false;
    const std::string bytes_a = a.read(entry_a), bytes_b = b.read(entry_b);
    if (bytes_a == bytes_b) continue;
    if (!package_part || without_thumbnail_items(bytes_a, name) != without_thumbnail_items(bytes_b, name)) return false;
  }
  return true;
}

long long count_contents_fields(const std::string& document_xml) {
  const auto document = xml::Document::parse(document_xml, MAIN_PART);
  return static_cast<long long>(contents_fields(document.root()).size());
}

SplicedContents splice_contents_results(const std::string& document_xml, const std::string& refreshed_xml,
                                        const std::string& styles_xml) {
  auto document = xml::Document::parse(document_xml, MAIN_PART);
  const auto refreshed = xml::Document::parse(refreshed_xml, MAIN_PART);
  const auto own_fields = contents_fields(document.root());
  const auto updated_fields = contents_fields(refreshed.root());
  if (own_fields.size() != updated_fields.size())
    throw errors::ValueError("更新后的目录域数量（" + std::to_string(updated_fields.size()) + "）与原文档（" +
                             std::to_string(own_fields.size()) + "）不一致");
  SplicedContents spliced;
  if (own_fields.empty()) {
    spliced.document_xml = document_xml;
    return spliced;
  }
  EntryLooks looks(styles_xml);
  // Spans first (later fields' handles stay valid: each splice touches only its own span).
  std::vector<ResultSpan> own_spans, updated_spans;
  for (const auto& field : own_fields) own_spans.push_back(result_span(field));
  for (const auto& field : updated_fields) updated_spans.push_back(result_span(field));
  HeadingBookmarks bookmarks(document.root(), refreshed.root(), own_spans, updated_spans);
  xml::Document holder = xml::Document::create("w:document");
  std::vector<OldResult> old_results;
  for (const ResultSpan& span : own_spans) {
    old_results.push_back(remember_old_result(span, holder));
    spliced.entries_before += old_results.back().entry_count;
  }
  for (std::size_t i = 0; i < own_spans.size(); ++i) {
    splice_one(own_spans[i], updated_spans[i], looks, bookmarks);
    ++spliced.fields;
  }
  // The new results as the switches choose their entries, with what the old ones must keep.
  const EntrySelection selection(styles_xml);
  const ParagraphIndex index(document.root());
  std::vector<ResultSpan> new_spans;
  for (const auto& field : contents_fields(document.root())) new_spans.push_back(result_span(field));
  for (std::size_t i = 0; i < new_spans.size() && i < old_results.size(); ++i) {
    const SettledCounts counts = settle_result(new_spans[i], old_results[i], selection, index);
    spliced.entries_after += counts.entries;
    spliced.entries_dropped += counts.dropped;
    spliced.entries_restored += counts.restored;
    spliced.objects_kept += counts.objects;
  }
  spliced.document_xml = document.serialize();
  spliced.styles_xml = looks.added_styles();
  return spliced;
}

long long count_numbered_headings(const std::string& document_xml, const std::string& styles_xml,
                                  const std::string& numbering_xml) {
  struct StyleFacts {
    std::optional<int> outline;
    std::optional<std::string> num_id;
    std::string based_on;
    std::string name;
  };
  std::map<std::string, StyleFacts> styles;
  std::string default_style;
  if (!styles_xml.empty()) {
    const auto doc = xml::Document::parse(styles_xml, docx::parts::STYLES);
    for (const xml::Node& style : doc.root().children("w:style")) {
      if (style.attribute_or("w:type") != "paragraph") continue;
      StyleFacts facts;
      const xml::Node ppr = style.child("w:pPr");
      if (ppr && ppr.child("w:outlineLvl")) facts.outline = outline_level(ppr);
      if (ppr && ppr.child("w:numPr") && ppr.child("w:numPr").child("w:numId"))
        facts.num_id = ppr.child("w:numPr").child("w:numId").attribute_or("w:val");
      if (style.child("w:basedOn")) facts.based_on = style.child("w:basedOn").attribute_or("w:val");
      if (style.child("w:name")) facts.name = text::lower(style.child("w:name").attribute_or("w:val"));
      const std::string id = style.attribute_or("w:styleId");
      if (style.attribute_or("w:default") == "1" || style.attribute_or("w:default") == "true") default_style = id;
      styles[id] = std::move(facts);
    }
  }
  std::set<std::string> lists;
  if (!numbering_xml.empty()) {
    const auto doc = xml::Document::parse(numbering_xml, docx::parts::NUMBERING);
    for (const xml::Node& num : doc.root().children("w:num")) lists.insert(num.attribute_or("w:numId"));
  }
  // What a style chain gives, nearest first; the built-in headings carry their level by name.
  auto from_styles = [&](std::string id, auto pick) -> decltype(pick(StyleFacts{})) {
    std::set<std::string> seen;
    while (!id.empty() && seen.insert(id).second) {
      auto it = styles.find(id);
      if (it == styles.end()) break;
      if (auto value = pick(it->second)) return value;
      id = it->second.based_on;
    }
    return std::nullopt;
  };
  const auto document = xml::Document::parse(document_xml, MAIN_PART);
  const xml::Node body = document.root().child("w:body");
  if (!body) return 0;
  long long count = 0;
  for (const xml::Node& paragraph : body.descendants("w:p")) {
    if (!in_main_text(paragraph)) continue;
    const xml::Node ppr = paragraph.child("w:pPr");
    std::string style = ppr && ppr.child("w:pStyle") ? ppr.child("w:pStyle").attribute_or("w:val") : default_style;
    std::optional<int> outline;
    if (ppr && ppr.child("w:outlineLvl")) outline = outline_level(ppr);
    if (!outline) outline = from_styles(style, [](const StyleFacts& f) { return f.outline; });
    if (!outline)
      outline = from_styles(style, [](const StyleFacts& f) -> std::optional<int> {
        if (f.name.size() == 9 && f.name.rfind("heading ", 0) == 0 && f.name[8] >= '1' && f.name[8] <= '9')
          return f.name[8] - '1';
        return std::nullopt;
      });
    if (!outline || *outline < 0 || *outline > 8) continue;  // 9 and above: body text
    std::optional<std::string> num_id;
    if (ppr && ppr.child("w:numPr") && ppr.child("w:numPr").child("w:numId"))
      num_id = ppr.child("w:numPr").child("w:numId").attribute_or("w:val");
    if (!num_id) num_id = from_styles(style, [](const StyleFacts& f) { return f.num_id; });
    if (num_id && *num_id != "0" && lists.count(*num_id)) ++count;
  }
  return count;
}

// The office's work beside a run's actions: a copy of the working copy as it stood, and the
// refresh of it (when the actions look as if they will leave it as it is), made by a worker.
struct WordAutomation::Speculation {
  std::optional<layout::soffice_support::RunFolder> run;
  fs::path snapshot;
  fs::path refreshed;
  bool refreshed_made = false;  // written by the worker, read after it was joined
  std::stop_source stop;        // the worker's: the run's stop, or the end of the run
  std::optional<std::stop_callback<std::function<void()>>> run_stopped;
  std::jthread worker;

  ~Speculation() {
    stop.request_stop();
    if (worker.joinable()) worker.join();
  }
};

WordAutomation::WordAutomation(WordAutomationSettings settings) : settings_(std::move(settings)) {}

WordAutomation::~WordAutomation() = default;
WordAutomation::WordAutomation(WordAutomation&&) noexcept = default;
WordAutomation& WordAutomation::operator=(WordAutomation&&) noexcept = default;

void WordAutomation::begin_contents_run(const fs::path& working_copy, const std::vector<std::string>& earlier_actions,
                                        std::stop_token stop) {
  speculation_.reset();
  stop_ = stop;
  try {
    const auto office_backend = backend();
    layout::OfficeInstance* office = office_backend->available() ? office_backend->office() : nullptr;
    if (!office) return;  // the refresh finds its office itself
    auto speculation = std::make_unique<Speculation>();
    const fs::path work = refresh_work_folder(settings_);
    speculation->run.emplace(work, std::string(temp_sweep::REFRESH_FOLDER_PREFIX));
    speculation->snapshot = speculation->run->path() / "document.docx";
    speculation->refreshed = speculation->run->path() / "refreshed.docx";
    fs::copy_file(working_copy, speculation->snapshot);
    Speculation* own = speculation.get();
    speculation->run_stopped.emplace(stop, [own] { own->stop.request_stop(); });
    speculation->worker = std::jthread([own, office, earlier_actions, timeout = settings_.timeout] {
      const std::stop_token stopped = own->stop.get_token();
      try {
        const zip_archive::ZipReader package(own->snapshot);
        if (count_contents_fields(package.read(MAIN_PART)) == 0) return;
        // The office the refresh needs is started beside the actions in every case.
        office->start_office(timeout, stopped);
        if (!looks_unchanged_by(earlier_actions, package)) return;
        const fs::path for_office = own->snapshot.parent_path() / "office.docx";
        copy_for_the_office(own->snapshot, for_office);
        office->refresh_indexes(for_office, own->refreshed, timeout, stopped);
        own->refreshed_made = true;
      } catch (const std::exception&) {
        // Never taken: update_toc refreshes the document as it is given.
      }
    });
    speculation_ = std::move(speculation);
  } catch (const std::exception&) {
    speculation_.reset();  // the refresh goes as without a run
  }
}

void WordAutomation::end_contents_run() {
  speculation_.reset();
  stop_ = {};
}

std::shared_ptr<layout::LibreOfficeBackend> WordAutomation::backend() {
  if (!settings_.backend) {
    settings_.backend = std::dynamic_pointer_cast<layout::LibreOfficeBackend>(layout::default_backend());
    if (!settings_.backend) settings_.backend = std::make_shared<layout::LibreOfficeBackend>();
  }
  return settings_.backend;
}

long long WordAutomation::update_toc(const fs::path& path) {
  last_source_ = RefreshSource::none;
  last_change_.reset();
  // Taken once: a second refresh of the run is of a document of its own.
  const std::unique_ptr<Speculation> speculation = std::move(speculation_);
  const auto office_backend = backend();
  if (!office_backend->available())
    throw WordAutomationError("com_unavailable", UNAVAILABLE_MESSAGE, "未找到 LibreOffice（soffice）");
  try {
    const auto reader = zip_archive::ZipReader::from_bytes([&] {
      std::ifstream in(path, std::ios::binary);
      if (!in) throw errors::OSError("无法读取文档：" + path.filename().string());
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }());
    const std::string document_xml = reader.read(MAIN_PART);
    if (count_contents_fields(document_xml) == 0) return 0;
    const fs::path work = refresh_work_folder(settings_);
    // The refresh made beside the actions, when the document is the one the office read then.
    fs::path refreshed;
    fs::path as_it_was;  // a copy of the document as given
    if (speculation) {
      if (speculation->worker.joinable()) speculation->worker.join();
      if (stop_.stop_requested()) throw layout::LayoutCancelled();
      if (speculation->refreshed_made && same_contents_inputs(zip_archive::ZipReader(speculation->snapshot), reader)) {
        refreshed = speculation->refreshed;
        as_it_was = speculation->snapshot;
        last_source_ = RefreshSource::beside_actions;
      }
    }
    std::optional<layout::soffice_support::RunFolder> run;
    if (refreshed.empty()) {
      run.emplace(work, std::string(temp_sweep::REFRESH_FOLDER_PREFIX));
      const fs::path copy = run->path() / "document.docx";
      refreshed = run->path() / "refreshed.docx";
      // The office works on a copy (the office instance hands a commented one over without its
      // comment anchors); only the contents' results come back from it.
      const fs::path for_office = run->path() / "office.docx";
      fs::copy_file(path, copy);
      copy_for_the_office(path, for_office);
      as_it_was = copy;
      refresh_with_an_office(*office_backend, run->path(), for_office, refreshed, settings_.timeout, stop_);
      last_source_ = RefreshSource::as_given;
    }
    const zip_archive::ZipReader refreshed_reader(refreshed);
    const auto spliced = splice_contents_results(document_xml, refreshed_reader.read(MAIN_PART),
                                                 read_part(reader, docx::parts::STYLES).value_or(""));
    zip_archive::PackageChanges changes;
    changes.replace.emplace(MAIN_PART, spliced.document_xml);
    if (!spliced.styles_xml.empty()) changes.replace.emplace(docx::parts::STYLES, spliced.styles_xml);
    zip_archive::rewrite_package(reader, path, changes);
    ContentsChange change{.entries_before = spliced.entries_before, .entries_after = spliced.entries_after,
                          .objects_kept = spliced.objects_kept};
    if (change.entries_before != change.entries_after) {
      // How many pages that makes, as the office lays the two out; a layout that fails tells none.
      try {
        layout::LayoutOptions options;
        options.stop = stop_;
        options.office = layout::OfficeQueries{};
        change.pages_before = office_backend->lay_out(as_it_was, options).page_count;
        change.pages_after = office_backend->lay_out(path, options).page_count;
      } catch (const std::exception&) {
        // (A stop request is seen by the run at its next report.)
        change.pages_before = change.pages_after = 0;
      }
    }
    last_change_ = change;
    return spliced.fields;
  } catch (const WordAutomationError&) {
    throw;
  } catch (const std::exception& error) {
    throw WordAutomationError("word_com_error", FAILED_MESSAGE, error.what());
  }
}

long long WordAutomation::update_heading_numbering(const fs::path& path) {
  if (!backend()->available())
    throw WordAutomationError("com_unavailable", UNAVAILABLE_MESSAGE, "未找到 LibreOffice（soffice）");
  try {
    const zip_archive::ZipReader reader(path);
    return count_numbered_headings(reader.read(MAIN_PART), read_part(reader, docx::parts::STYLES).value_or(""),
                                   read_part(reader, docx::parts::NUMBERING).value_or(""));
  } catch (const std::exception& error) {
    throw WordAutomationError("word_com_error", FAILED_MESSAGE, error.what());
  }
}

}  // namespace tessaly::cleanup_service
