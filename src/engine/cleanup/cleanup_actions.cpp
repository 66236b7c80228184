#include "engine/cleanup/cleanup_actions.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_set>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_inventory.h"
#include "engine/cleanup/conservative_cleanup.h"
#include "engine/docx/package.h"
#include "engine/docx/part_names.h"

namespace tessaly::cleanup_actions {

namespace fs = std::filesystem;

namespace {

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Folders below word/ match too, so word/theme/theme1.xml passes; relationship parts do not, as
// they end in .rels.
bool is_word_xml(std::string_view name) {
  return name.starts_with("word/") && name.size() >= 4 && name.ends_with(".xml");
}

const xml::SerializeOptions PART_WRITE{.declaration = true, .standalone = xml::SerializeOptions::Standalone::Omit};

// The change inventory, replaceable as a whole.
struct Inventory {
  // Guards both functions below. An empty function means that the built-in one of
  // cleanup_inventory is used.
  std::mutex lock;
  CandidateScanner scanner;
  FormatChangeDeriver deriver;
};
// The function-local static is built on first use, and the language makes that first use
// thread-safe.
Inventory& inventory() {
  static Inventory instance;
  return instance;
}

// Lists what the action will change in the source. The scanner is copied under the lock and called
// after the lock is released: a scanner that itself reached set_change_inventory would otherwise
// deadlock on the non-recursive mutex, and a long scan would hold up other threads.
std::vector<CleanupChangeDetail> candidates(const fs::path& source, std::string_view action_id, const json::Value& rules) {
  CandidateScanner scanner;
  {
    std::lock_guard guard(inventory().lock);
    scanner = inventory().scanner;
  }
  if (scanner) return scanner(source, action_id, rules);
  return cleanup_inventory::scan_cleanup_candidates(source, action_id, rules, action_label(action_id));
}

// The counterpart of candidates for actions whose details can be told only from the result, so the
// output must already be written when this is called. The deriver is copied out and called without
// the lock for the same reason.
std::vector<CleanupChangeDetail> derived_format_changes(const fs::path& source, const fs::path& output,
                                                        std::string_view action_id, const json::Value& rules) {
  FormatChangeDeriver deriver;
  {
    std::lock_guard guard(inventory().lock);
    deriver = inventory().deriver;
  }
  if (deriver) return deriver(source, output, action_id, rules);
  return cleanup_inventory::derive_format_change_details(source, output, action_id, rules, action_label(action_id));
}

// Builds a result that meets the checks of ActionEffect's constructor: the count is the sum of the
// detail quantities (quantities 2 and 1 give 3), and an unchanged result loses its details and
// counts 0. Callers can therefore pass their scanned details without first looking at whether
// anything changed.
ActionEffect effect(bool changed, std::vector<CleanupChangeDetail> details, std::string before, std::string after,
                    std::string note) {
  if (!changed) details.clear();
  long long count = 0;
  for (const auto& d : details) count += d.quantity();
  return ActionEffect({.changed = changed,
                       .processed_count = changed ? count : 0,
                       .before = std::move(before),
                       .after = std::move(after),
                       .note = std::move(note),
                       .details = std::move(details)});
}

// The time is set after the copy, since writing the file would otherwise leave it with the time of
// the copying. An existing output is overwritten, which refresh_copy relies on when it drops a
// refresh.
void plain_copy(const fs::path& source, const fs::path& output) {
  fs::copy_file(source, output, fs::copy_options::overwrite_existing);
  fs::last_write_time(output, fs::last_write_time(source));
}

// Rewrites every word/*.xml part through `transform` (tree → number of changes); every entry is
// written under its source record. Returns the total count.
long long rewrite_xml_parts(const fs::path& source, const fs::path& output,
                            const std::function<long long(const std::string& name, xml::Node root)>& transform) {
  zip_archive::ZipReader reader(source);
  zip_archive::PackageChanges changes;
  long long total = 0;
  for (const auto& entry : reader.entries()) {
    if (!is_word_xml(entry.name)) continue;
    const std::string data = reader.read(entry);
    xml::Document doc;
    try {
      doc = xml::Document::parse(data, entry.name);
    } catch (const xml::XmlError&) {
      // A part that does not parse is not entered in the changes, so it goes to the output as it
      // was and adds nothing to the total.
      continue;
    }
    const long long count = transform(entry.name, doc.root());
    // A part is serialized again only when the transform reports a change. A transform that edits
    // the tree but returns 0 would lose its edits.
    if (count > 0) {
      changes.replace.emplace(entry.name, doc.serialize(PART_WRITE));
      total += count;
    }
  }
  zip_archive::rewrite_package(reader, output, changes);
  return total;
}

// Reads an on/off property written directly in the run properties; the first child of that name
// decides. A missing w:val means on, so <w:vanish/> gives true, while a value of " Off " is
// trimmed and lowered to "off" and gives false. Without the element the answer is false, and
// styles are not looked up.
bool enabled_property(const xml::Node& rpr, std::string_view name) {
  for (const xml::Node& child : rpr.element_children()) {
    if (child.namespace_uri() != W_NS || child.local_name() != name) continue;
    const std::string value = text::lower(text::strip(child.attribute("w:val").value_or("true")));
    return value != "0" && value != "no" && value != "off" && value != "false";
  }
  return false;
}

// Looks one level down only, so the properties of a paragraph or run nested inside the element are
// not mistaken for its own. Without a match it returns an empty node, which tests as false.
xml::Node direct_child(const xml::Node& element, std::string_view local) {
  for (xml::Node child : element.element_children())
    if (child.namespace_uri() == W_NS && child.local_name() == local) return child;
  return {};
}

// Removes a node with the text node that directly follows it.
void remove_with_tail(xml::Node node) {
  // The sibling is fetched while the node is still in the tree, because removing the node cuts it
  // off from its neighbours.
  xml::Node next = node.next_sibling();
  if (next && next.is_text()) next.remove();
  node.remove();
}

// A hidden run goes whole and counts once, whatever is nested in it. Other elements, visible runs
// included, are searched further down, which reaches hidden runs inside a text box.
long long remove_hidden_runs(xml::Node element) {
  long long count = 0;
  for (xml::Node child : element.element_children()) {
    if (is_hidden_run(child)) {
      remove_with_tail(child);
      ++count;
      continue;
    }
    count += remove_hidden_runs(child);
  }
  return count;
}

// Gives the cell the vertical merge that a tracked merge proposed.
void accept_cell_merge(xml::Node mark) {
  // The mark must still be attached, as its parent is the cell properties element being edited.
  // The caller removes the mark after this returns.
  xml::Node tcpr = mark.parent();
  std::string proposed;
  for (const auto& attr : mark.attributes())
    if (attr.local_name == "vMerge") proposed = attr.value;
  // The old merge goes before the proposed value is judged, so a mark that proposes neither "rest"
  // nor "cont" leaves the cell without a vertical merge.
  for (xml::Node old : tcpr.element_children())
    if (old.is("w:vMerge")) old.remove();
  if (proposed != "rest" && proposed != "cont") return;
  // w:vMerge follows w:cnfStyle, w:tcW, w:gridSpan and w:hMerge.
  xml::Node after;
  // Ends up holding the last of the elements that must precede w:vMerge; if the cell has none of
  // them, the new element goes first. The schema fixes this order, so appending at the end could
  // give an invalid w:tcPr.
  for (const xml::Node& child : tcpr.element_children()) {
    if (child.is("w:cnfStyle") || child.is("w:tcW") || child.is("w:gridSpan") || child.is("w:hMerge")) after = child;
  }
  xml::Node merge = after ? after.insert_element_after("w:vMerge") : tcpr.prepend_element("w:vMerge");
  // For "cont" the element stays without w:val, which WordprocessingML reads as continuing the
  // merge from the cell above.
  if (proposed == "rest") merge.set_attribute("w:val", "restart");
}

// Walks the tree below the element and settles each mark by what revision_acceptance says of it.
// The count takes in marks nested in kept content but not those inside removed content, because
// that branch is not entered.
long long accept_revision_marks(xml::Node element) {
  long long count = 0;
  for (xml::Node child : element.element_children()) {
    switch (revision_acceptance(child)) {
      case RevisionAcceptance::NotARevision:
        count += accept_revision_marks(child);
        break;
      case RevisionAcceptance::KeepContent:
        // Marks nested in inserted or moved-in content are accepted too.
        count += accept_revision_marks(child);
        // Unwrapping comes after the recursion: it moves the children up into the parent, whose
        // list of children was already taken, so this loop would not visit them there.
        child.unwrap();
        ++count;
        break;
      case RevisionAcceptance::MergeCell:
        accept_cell_merge(child);
        child.remove();
        ++count;
        break;
      // In these three cases the node goes with all it holds. For a row or cell mark that is the
      // mark itself, not the row or cell around it; accept_all_revisions calls
      // remove_deleted_rows_and_cells before this walk.
      case RevisionAcceptance::RemoveContent:
      case RevisionAcceptance::RemoveRow:
      case RevisionAcceptance::RemoveCell:
        child.remove();
        ++count;
        break;
    }
  }
  return count;
}

// Paragraphs whose paragraph mark was deleted (or moved away).
std::vector<xml::Node> paragraphs_with_deleted_marks(const xml::Node& root) {
  // Has to run before accept_revision_marks, which removes the very w:del and w:moveFrom marks
  // looked for here. The paragraphs found are kept as nodes and looked at again once the marks are
  // gone.
  std::vector<xml::Node> found;
  for (const xml::Node& p : root.descendant_elements()) {
    if (!p.is("w:p")) continue;
    const xml::Node ppr = direct_child(p, "pPr");
    const xml::Node rpr = ppr ? direct_child(ppr, "rPr") : xml::Node();
    // The mark of the paragraph itself is described by the w:rPr inside w:pPr, not by the w:rPr of
    // its runs, hence the two steps of direct children.
    if (!rpr || !(direct_child(rpr, "del") || direct_child(rpr, "moveFrom"))) continue;
    // One in deleted content (a text box in a deleted run) goes with it.
    bool deleted = false;
    // Climbs to the root to leave out paragraphs that accept_revision_marks will remove with their
    // surroundings; drop_emptied_paragraphs would otherwise work on nodes no longer in the
    // document.
    for (xml::Node up = p.parent(); up && up.is_element() && !deleted; up = up.parent())
      deleted = revision_acceptance(up) == RevisionAcceptance::RemoveContent;
    if (!deleted) found.push_back(p);
  }
  return found;
}

// Accepting a deleted paragraph mark joins the paragraph to the next one; one with nothing left
// but its properties joins as nothing, so it goes (unless it ends a section or is the last
// paragraph of its container).
void drop_emptied_paragraphs(const std::vector<xml::Node>& paragraphs) {
  for (xml::Node p : paragraphs) {
    bool empty = true;
    // A w:pPr alone does not count as content unless it holds a w:sectPr, since removing that
    // would lose a section break. Any other element, even a bookmark, keeps the paragraph, as does
    // text that is not blank.
    for (const xml::Node& child : p.children()) {
      if (child.is("w:pPr")) {
        if (!child.descendants("w:sectPr").empty()) empty = false;
        continue;
      }
      if (child.is_element() || !text::is_blank(child.text())) empty = false;
    }
    if (!empty) continue;
    // Paragraphs are taken in document order and the next sibling is looked up afresh. With two
    // emptied paragraphs before a table, the first goes because a paragraph follows it, and the
    // second stays because the table does.
    xml::Node next = p.next_element_sibling();
    if (!next.is("w:p")) continue;
    p.remove();
  }
}

// The order matters: rows and cells go first, then the paragraphs with deleted marks are noted
// while the marks exist, then the marks are accepted, and last the emptied paragraphs are dropped.
// Dropped paragraphs add nothing to the count, as their marks were counted already.
long long accept_all_revisions(xml::Node root) {
  long long count = remove_deleted_rows_and_cells(root);
  const std::vector<xml::Node> joined = paragraphs_with_deleted_marks(root);
  count += accept_revision_marks(root);
  drop_emptied_paragraphs(joined);
  return count;
}

// Removes blank paragraphs at this level, then goes down into the children that stayed. For text,
// three blanks, text: collapse_only keeps the first blank and removes 2, otherwise all 3 go.
long long remove_blank_paragraphs(xml::Node element, bool collapse_only) {
  std::vector<xml::Node> children = element.element_children();
  if (children.empty()) return 0;
  long long count = 0;
  long long paragraphs = std::count_if(children.begin(), children.end(), [](const xml::Node& c) { return c.is("w:p"); });
  // Some containers must keep a paragraph; a table cell, for instance, is invalid without one. In
  // such a container holding two blanks and no other paragraph, the first is removed, the number
  // left falls to 1 and the second stays.
  const bool keeps_one = keeps_last_paragraph(element);
  bool previous_blank = false;
  std::vector<xml::Node> kept;
  for (xml::Node child : children) {
    if (!is_safe_blank_paragraph(child)) {
      // Any other child, a table as well as a paragraph with text, breaks the series, so blanks on
      // its two sides are not treated as consecutive.
      previous_blank = false;
      kept.push_back(child);
      continue;
    }
    const bool wanted = !collapse_only || previous_blank;
    if (wanted && !(keeps_one && paragraphs <= 1)) {
      child.remove();
      --paragraphs;
      ++count;
    } else {
      // Set only when a blank stays. In collapse mode it then remains set while the following
      // blanks are removed, until some other child resets it.
      previous_blank = true;
      kept.push_back(child);
    }
  }
  // The descent runs over the kept children, so nothing is searched inside a paragraph that has
  // just been removed.
  for (const xml::Node& child : kept) count += remove_blank_paragraphs(child, collapse_only);
  return count;
}

// Counts paragraphs with a matching field code, in w:instrText or in the w:instr of a w:fldSimple,
// ignoring case. A paragraph counts once however many such fields it holds. A missing main
// document or a failure gives 0, which refresh_action treats as nothing to refresh.
long long count_toc_paragraphs(const fs::path& path) {
  try {
    const auto package = docx::Package::open(path);
    auto data = package->read_if_present(docx::parts::DOCUMENT);
    if (!data) return 0;
    auto doc = xml::Document::parse(*data, docx::parts::DOCUMENT);
    long long count = 0;
    for (const xml::Node& p : doc.select("//w:p")) {
      std::vector<std::string> codes;
      for (const xml::Node& t : p.descendants("w:instrText")) codes.push_back(t.text_content());
      bool toc = text::contains(text::upper(text::join(codes, " ")), "TOC");
      for (const xml::Node& simple : p.descendants("w:fldSimple"))
        toc = toc || text::contains(text::upper(simple.attribute_or("w:instr")), "TOC");
      if (toc) ++count;
    }
    return count;
  } catch (const std::exception&) {
    return 0;
  }
}

// A paragraph needs its own w:numPr and a sign of being a heading: an outline level, or a style id
// containing "heading" in any case or "标题". A w:numPr with style "Heading2" counts; with style
// "ListParagraph" and no outline level it does not. Failures give 0, as in count_toc_paragraphs.
long long count_native_numbered_headings(const fs::path& path) {
  try {
    const auto package = docx::Package::open(path);
    auto data = package->read_if_present(docx::parts::DOCUMENT);
    if (!data) return 0;
    auto doc = xml::Document::parse(*data, docx::parts::DOCUMENT);
    long long count = 0;
    for (const xml::Node& p : doc.select("//w:p")) {
      xml::Node ppr = p.child("w:pPr");
      if (!ppr || !ppr.child("w:numPr")) continue;
      const std::string style = ppr.child("w:pStyle") ? ppr.child("w:pStyle").attribute_or("w:val") : std::string();
      if (ppr.child("w:outlineLvl") || text::contains(text::lower(style), "heading") || text::contains(style, "标题"))
        ++count;
    }
    return count;
  } catch (const std::exception&) {
    return 0;
  }
}

// Copies the source, lets the automation refresh the copy, and keeps the refresh only when it
// changed the document's content. Returns the automation's count, or nullopt for no change.
std::optional<long long> refresh_copy(const fs::path& source, const fs::path& output, CleanupAutomation* automation,
                                      long long (CleanupAutomation::*refresh)(const fs::path&)) {
  // The output exists as a faithful copy before anything else is tried, so leaving early without
  // an automation still gives a complete result.
  plain_copy(source, output);
  if (automation == nullptr) return std::nullopt;
  const std::string before = document_semantic_signature(source);
  const long long refreshed = (automation->*refresh)(output);
  // Only the main document is compared, and without its volatile attributes, so a refresh that
  // merely rewrites such attributes counts as no change.
  if (document_semantic_signature(output) == before) {
    plain_copy(source, output);  // what the refresh changed elsewhere is dropped too
    return std::nullopt;
  }
  return refreshed;
}

}  // namespace

bool is_hidden_run(const xml::Node& run) {
  if (!run.is("w:r")) return false;
  xml::Node rpr = direct_child(run, "rPr");
  // Only w:vanish hides text on paper; w:webHidden hides it in web view alone (Word marks every
  // contents entry's leader tab and page number so), and such text stays.
  return rpr && enabled_property(rpr, "vanish");
}

bool has_list_number(const xml::Node& paragraph) {
  const xml::Node ppr = direct_child(paragraph, "pPr");
  const xml::Node numbering = ppr ? direct_child(ppr, "numPr") : xml::Node();
  if (!numbering) return false;
  // w:numId 0 switches numbering off; a level without a list takes the list of its style.
  const xml::Node id = direct_child(numbering, "numId");
  return !id || text::strip(id.attribute_or("w:val")) != "0";
}

bool is_safe_blank_paragraph(const xml::Node& node) {
  // A DrawingML paragraph (a:p, in a chart or a diagram) is the drawing's own and never removed.
  if (!node.is("w:p")) return false;
  // An empty list item still shows its number, and the list counts it.
  if (has_list_number(node)) return false;
  // Names are compared without their namespace, and at any depth. Deleted text (w:delText) counts
  // as content just like w:t, so a paragraph holding a tracked deletion of words is not blank,
  // while one holding nothing but spaces is.
  for (const xml::Node& d : node.descendant_elements()) {
    const std::string local = d.local_name();
    if (in(UNSAFE_BLANK_CONTENT, local)) return false;
    if ((local == "t" || local == "delText") && !text::is_blank(d.text_content())) return false;
  }
  return true;
}

// The returned view points into the constant action table and stays valid for the life of the
// program. An unknown id gives an empty label.
std::string_view action_label(std::string_view action_id) {
  const ActionDescriptor* action = find_action(action_id);
  return action != nullptr ? action->label : std::string_view();
}

// ---- Records ------------------------------------------------------------------------------------

CleanupChangeDetail::CleanupChangeDetail(Fields fields) : f_(std::move(fields)) {
  // The checks read f_ because the argument has been moved from. A zero quantity is refused, so a
  // builder of details must supply at least 1.
  if (f_.quantity <= 0) throw errors::ValueError("变更明细数量必须大于0");
  if (text::is_blank(f_.location)) throw errors::ValueError("变更明细必须包含真实位置");
  if (f_.page_number) {
    if (*f_.page_number <= 0) throw errors::ValueError("页码必须大于0");
    // A page number must be repeated in the location: page 3 needs "第3页" in the text, and "第13页"
    // does not satisfy it. A detail without a page number skips both checks.
    if (!text::contains(f_.location, "第" + std::to_string(*f_.page_number) + "页"))
      throw errors::ValueError("页码只能与真实页码位置同时填写");
  }
}

// Compares the members one by one. A member added to Fields needs adding here too, or records that
// differ only in it would compare equal.
bool CleanupChangeDetail::operator==(const CleanupChangeDetail& o) const {
  const Fields& a = f_;
  const Fields& b = o.f_;
  return a.detail_id == b.detail_id && a.action_id == b.action_id && a.action_name == b.action_name &&
         a.object_type == b.object_type && a.source_part == b.source_part && a.anchor == b.anchor &&
         a.location == b.location && a.page_number == b.page_number && a.before == b.before && a.after == b.after &&
         a.quantity == b.quantity && a.unit == b.unit && a.note == b.note;
}

ActionEffect::ActionEffect(Fields fields) : f_(std::move(fields)) {
  // Keeps the count tied to the details: a changed effect with quantities 2 and 3 must state 5,
  // and an unchanged one must state 0 and carry no details. A changed effect with no details and a
  // count of 0 is accepted.
  if (f_.processed_count < 0) throw errors::ValueError("处理数量不能为负数");
  long long sum = 0;
  for (const auto& d : f_.details) sum += d.quantity();
  if (f_.changed && f_.processed_count != sum) throw errors::ValueError("处理数量必须等于逐条变更明细数量");
  if (!f_.changed && (f_.processed_count != 0 || !f_.details.empty()))
    throw errors::ValueError("未发生变化时不能生成处理数量或变更明细");
}

void set_change_inventory(CandidateScanner scanner, FormatChangeDeriver deriver) {
  // Both functions are swapped under one lock. A scan already running goes on with the copy it
  // took, and passing empty functions brings back the built-in ones.
  std::lock_guard guard(inventory().lock);
  inventory().scanner = std::move(scanner);
  inventory().deriver = std::move(deriver);
}

// ---- Own rewrites -------------------------------------------------------------------------------

ActionEffect remove_hidden_text(const fs::path& source, const fs::path& output, const json::Value& rules,
                                CleanupAutomation*) {
  // The details come from the scan, while whether anything changed and the number in the text come
  // from the rewrite. If the rewrite removes nothing, effect drops the scanned details.
  auto details = candidates(source, REMOVE_HIDDEN_TEXT, rules);
  const long long count = rewrite_xml_parts(source, output, [](const std::string&, xml::Node root) { return remove_hidden_runs(root); });
  return effect(count > 0, std::move(details), std::to_string(count) + "处隐藏文字", "0处隐藏文字", "仅删除明确标记为隐藏的文字");
}

ActionEffect accept_revisions(const fs::path& source, const fs::path& output, const json::Value& rules, CleanupAutomation*) {
  auto details = candidates(source, ACCEPT_REVISIONS, rules);
  const long long count = rewrite_xml_parts(source, output, [](const std::string&, xml::Node root) { return accept_all_revisions(root); });
  // What is left is counted in the written package, not assumed: every revision mark, nested ones
  // included. The number accepted counts each mark accepted on its own, as the change list lists
  // them; marks inside deleted content go with it uncounted, which the text says.
  long long left = 0;
  {
    const auto package = docx::Package::open(output);
    for (const std::string& name : package->part_names()) {
      if (!is_word_xml(name)) continue;
      // A part that fails to parse here was also left alone by the rewrite, so it is passed over
      // and adds nothing to the remaining count.
      try {
        left += count_revision_marks(xml::Document::parse(package->read(name), name).root());
      } catch (const xml::XmlError&) {
      }
    }
  }
  return effect(count > 0, std::move(details), std::to_string(count) + "处修订（删除内容中的修订随之删除，不另计）",
                std::to_string(left) + "处待处理修订", "接受插入内容并删除被删除内容");
}

ActionEffect remove_empty_paragraphs(const fs::path& source, const fs::path& output, const json::Value& rules,
                                     CleanupAutomation*) {
  auto details = candidates(source, REMOVE_EMPTY_PARAGRAPHS, rules);
  // Returning 0 for the other parts leaves them unwritten, so blank paragraphs in headers, footers
  // and notes stay.
  const long long count = rewrite_xml_parts(source, output, [](const std::string& name, xml::Node root) {
    return name == docx::parts::DOCUMENT ? remove_blank_paragraphs(root, false) : 0;
  });
  return effect(count > 0, std::move(details), std::to_string(count) + "个安全空段", "0个安全空段", "保留分页、分节、域和对象段落");
}

ActionEffect collapse_blank_lines(const fs::path& source, const fs::path& output, const json::Value& rules,
                                  CleanupAutomation*) {
  auto details = candidates(source, COLLAPSE_BLANK_LINES, rules);
  // The count is of paragraphs removed, not of groups: a group of four blanks adds 3.
  const long long count = rewrite_xml_parts(source, output, [](const std::string& name, xml::Node root) {
    return name == docx::parts::DOCUMENT ? remove_blank_paragraphs(root, true) : 0;
  });
  return effect(count > 0, std::move(details), std::to_string(count) + "个连续空段", "每组最多保留1个", "仅折叠连续安全空段");
}

// ---- Surgery with own texts ---------------------------------------------------------------------

ActionEffect clear_comments(const fs::path& source, const fs::path& output, const json::Value& rules, CleanupAutomation*) {
  auto details = candidates(source, CLEAR_COMMENTS, rules);
  // These two numbers serve the text alone; whether the package changed is told by the surgery.
  // The larger one is reported, so one comments part with 4 references in the main document reads
  // as 4.
  long long parts = 0, references = 0;
  {
    const auto package = docx::Package::open(source);
    for (const std::string& name : package->part_names())
      if (name.starts_with("word/comments") && name.ends_with(".xml")) ++parts;
    if (auto document = package->read_if_present(docx::parts::DOCUMENT)) {
      // Searches the raw XML for the element name instead of parsing; a reference is an empty
      // element, so its name appears once.
      for (std::size_t at = document->find("commentReference"); at != std::string::npos;
           at = document->find("commentReference", at + 1))
        ++references;
    }
  }
  auto result = conservative_cleanup::clean_selected_metadata(source, output, {std::string(CLEAR_COMMENTS)});
  return effect(result.changed, std::move(details), std::to_string(std::max(parts, references)) + "处批注", "0处批注",
                "删除批注部件、关系和正文标记");
}

ActionEffect clear_doc_properties(const fs::path& source, const fs::path& output, const json::Value& rules,
                                  CleanupAutomation*) {
  auto details = candidates(source, CLEAR_DOC_PROPERTIES, rules);
  auto result = conservative_cleanup::clean_selected_metadata(source, output, {std::string(CLEAR_DOC_PROPERTIES)});
  return effect(result.changed, std::move(details), result.changed ? "存在文档属性" : "无文档属性", "已清理", "清理核心和自定义属性");
}

// ---- Refreshes by the layout engine -------------------------------------------------------------

namespace {

// The words of one refresh: what it counts, its one detail and its effect texts.
struct RefreshWords {
  std::string_view action_id;
  // The automation method that does the refresh, held as a member pointer so that refresh_action
  // can serve both refreshes.
  long long (CleanupAutomation::*refresh)(const fs::path&);
  std::string_view none_before, none_after, none_note;  // nothing to refresh
  std::string_view unit_text;                            // "{count}" + this
  std::string_view unchanged_after;                      // refreshed, content unchanged
  std::string_view detail_key, object_type, anchor, location, detail_after, detail_note;
  // The note is also used when the refresh left the content unchanged.
  std::string_view after, note;
};

// What a contents refresh says it changed, after `text`: the entries before or after (and the
// page count when it changed), or nothing when the automation cannot tell.
std::string contents_words(const CleanupAutomation* automation, bool after) {
  // With 12 entries becoming 15 and 8 pages becoming 9, the result is "（12条目录项，共8页）" before and
  // "（15条目录项，共9页）" after. The page part is left out when the counts are equal or either is not
  // above 0.
  const auto change = automation ? automation->last_contents_change() : std::nullopt;
  if (!change) return {};
  std::string words = "（" + std::to_string(after ? change->entries_after : change->entries_before) + "条目录项";
  if (change->pages_before > 0 && change->pages_after > 0 && change->pages_before != change->pages_after)
    words += "，共" + std::to_string(after ? change->pages_after : change->pages_before) + "页";
  return words + "）";
}

// The contents refresh's note: what else it kept or changed.
std::string contents_note(const CleanupAutomation* automation, std::string note) {
  const auto change = automation ? automation->last_contents_change() : std::nullopt;
  if (!change) return note;
  // Collects the given note and the differences that apply, then joins them with "；". An empty
  // note is not added, so the text does not start with a separator.
  std::vector<std::string> pieces;
  if (!note.empty()) pieces.push_back(std::move(note));
  if (change->entries_before != change->entries_after)
    pieces.push_back("目录项由" + std::to_string(change->entries_before) + "条变为" + std::to_string(change->entries_after) + "条");
  if (change->pages_before > 0 && change->pages_after > 0 && change->pages_before != change->pages_after)
    pieces.push_back("页数由" + std::to_string(change->pages_before) + "页变为" + std::to_string(change->pages_after) + "页");
  if (change->objects_kept > 0) pieces.push_back("目录中的" + std::to_string(change->objects_kept) + "个图形对象保留原位");
  return text::join(pieces, "；");
}

// Three outcomes: nothing to refresh, refreshed without a change of content, and changed. In the
// first two the output is a plain copy of the source and the effect carries no details.
ActionEffect refresh_action(const RefreshWords& w, long long count, const fs::path& source, const fs::path& output,
                            CleanupAutomation* automation) {
  if (count == 0) {
    plain_copy(source, output);
    return effect(false, {}, std::string(w.none_before), std::string(w.none_after), std::string(w.none_note));
  }
  const std::string before = std::to_string(count) + std::string(w.unit_text);
  auto refreshed = refresh_copy(source, output, automation, w.refresh);
  if (!refreshed) return effect(false, {}, before, std::string(w.unchanged_after), std::string(w.note));
  // The contents words are asked of the automation's last change, so they must be built after
  // refresh_copy has run the refresh.
  const bool contents = w.action_id == UPDATE_TOC;
  const std::string said_before = contents ? before + contents_words(automation, false) : before;
  const std::string said_after = std::string(w.after) + (contents ? contents_words(automation, true) : std::string());
  const std::string note = contents ? contents_note(automation, std::string(w.note)) : std::string(w.note);
  // The quantity is the automation's own count when above 0, else the count found in the source: 2
  // fields and a reported 0 give 2. The fallback is needed because the detail's constructor
  // refuses a quantity of 0.
  CleanupChangeDetail detail({.detail_id = std::string(w.action_id) + ":word_document_xml:" + std::string(w.detail_key),
                              .action_id = std::string(w.action_id),
                              .action_name = std::string(action_label(w.action_id)),
                              .object_type = std::string(w.object_type),
                              .source_part = std::string(docx::parts::DOCUMENT),
                              .anchor = std::string(w.anchor),
                              .location = std::string(w.location),
                              .before = said_before,
                              .after = std::string(w.detail_after) + (contents ? contents_words(automation, true) : std::string()),
                              .quantity = *refreshed > 0 ? *refreshed : count,
                              .unit = "个",
                              .note = contents ? contents_note(automation, std::string(w.detail_note)) : std::string(w.detail_note)});
  return effect(true, {detail}, said_before, said_after, note);
}

}  // namespace

ActionEffect update_toc(const fs::path& source, const fs::path& output, const json::Value&, CleanupAutomation* automation) {
  static constexpr RefreshWords WORDS{
      .action_id = UPDATE_TOC, .refresh = &CleanupAutomation::update_toc,
      .none_before = "无目录", .none_after = "无目录", .none_note = "未发现可更新的TOC目录",
      .unit_text = "个目录域", .unchanged_after = "目录无变化",
      .detail_key = "toc", .object_type = "目录", .anchor = "toc", .location = "目录域（未取得页码）",
      .detail_after = "目录已更新", .detail_note = "",
      .after = "目录已更新", .note = "更新目录字段和页码"};
  return refresh_action(WORDS, count_toc_paragraphs(source), source, output, automation);
}

ActionEffect update_heading_numbering(const fs::path& source, const fs::path& output, const json::Value&,
                                      CleanupAutomation* automation) {
  static constexpr RefreshWords WORDS{
      .action_id = UPDATE_HEADING_NUMBERING, .refresh = &CleanupAutomation::update_heading_numbering,
      .none_before = "无Word自动编号标题", .none_after = "无可更新项", .none_note = "手工编号文字不会被修改",
      .unit_text = "个自动编号标题", .unchanged_after = "编号无变化",
      .detail_key = "native_numbering", .object_type = "Word自动编号", .anchor = "native-numbering",
      .location = "Word原生自动编号标题（未取得页码）", .detail_after = "编号域已刷新", .detail_note = "手工编号文字未修改",
      .after = "编号已刷新", .note = "仅刷新Word原生自动编号"};
  return refresh_action(WORDS, count_native_numbered_headings(source), source, output, automation);
}

// Gives a text form of the main document for comparing content before and after a refresh.
// Attributes are removed from the tree in memory, and the package file is not touched.
std::string document_semantic_signature(const fs::path& package) {
  const auto opened = docx::Package::open(package);
  auto doc = xml::Document::parse(opened->read(docx::parts::DOCUMENT), docx::parts::DOCUMENT);
  std::vector<xml::Node> elements = doc.root().descendant_elements();
  // The root is added to the list so that volatile attributes on it are removed as well.
  elements.insert(elements.begin(), doc.root());
  for (xml::Node element : elements) {
    for (const auto& attr : element.attributes()) {
      if (!in(VOLATILE_WORD_ATTRS, attr.local_name)) continue;
      // An attribute in a namespace is addressed as "{namespace}name", one without a namespace by
      // its bare name.
      element.remove_attribute(attr.namespace_uri.empty() ? attr.local_name
                                                          : "{" + attr.namespace_uri + "}" + attr.local_name);
    }
  }
  return doc.canonical();
}

// ---- Delegated surgery --------------------------------------------------------------------------

ActionEffect metadata_cleanup_action(std::string_view action_id, const fs::path& source, const fs::path& output,
                                     const json::Value& rules) {
  const json::Value payload = conservative_cleanup::build_cleanup_action_payload(action_id, rules);
  const ActionDescriptor* action = find_action(action_id);
  const bool format_changes = action != nullptr && action->derives_format_changes;
  std::vector<CleanupChangeDetail> details;
  // Format actions skip the scan, because their details are derived below from the finished
  // output.
  if (!format_changes) details = candidates(source, action_id, rules);
  json::Value payloads = json::Value::object();
  if (!payload.empty()) payloads[std::string(action_id)] = payload;
  auto result = conservative_cleanup::clean_selected_metadata(source, output, {std::string(action_id)}, payloads);
  if (result.changed && format_changes) details = derived_format_changes(source, output, action_id, rules);
  // A change for which no details were found would be reported with a count of 0, so one detail of
  // quantity 1 is made. A row with removal words describes it as that removal; other actions, an
  // unknown id included, get the general words for a format setting.
  if (result.changed && details.empty()) {
    const RemovalWords* removal = action != nullptr && !action->removal.object_type.empty() ? &action->removal : nullptr;
    if (removal != nullptr) {
      // A removal the inventory has no place for is still reported as the removal it is.
      details.push_back(CleanupChangeDetail({.detail_id = std::string(action_id) + ":document:removal",
                                             .action_id = std::string(action_id),
                                             .action_name = std::string(action_label(action_id)),
                                             .object_type = std::string(removal->object_type),
                                             .source_part = std::string(docx::parts::DOCUMENT),
                                             .anchor = std::string(action_id),
                                             .location = std::string(removal->location),
                                             .before = std::string(removal->before),
                                             .after = std::string(removal->after),
                                             .quantity = 1,
                                             .unit = "项"}));
    } else {
      details.push_back(CleanupChangeDetail({.detail_id = std::string(action_id) + ":document:setting",
                                             .action_id = std::string(action_id),
                                             .action_name = std::string(action_label(action_id)),
                                             .object_type = "文档格式",
                                             .source_part = std::string(docx::parts::DOCUMENT),
                                             .anchor = std::string(action_id),
                                             .location = "文档格式设置（未取得页码）",
                                             .before = "存在不符合当前明确规则的格式",
                                             .after = "已按当前明确规则设置",
                                             .quantity = 1,
                                             .unit = "项"}));
    }
  }
  // Summed before the call below, which moves the details away in the same argument list, where
  // the order of evaluation is not fixed.
  long long n = 0;
  if (result.changed)
    for (const auto& d : details) n += d.quantity();
  return effect(result.changed, std::move(details), n > 0 ? std::to_string(n) + "处待处理内容" : "无待处理内容",
                result.changed ? "已按所选项目整理" : "无需处理", "仅执行确定性OpenXML整理");
}

std::map<std::string, ActionHandler, std::less<>> default_action_handlers() {
  // No row is lost to emplace, which would ignore a repeated id, because table_rows_are_whole
  // checks at compile time that ids are unique.
  std::map<std::string, ActionHandler, std::less<>> handlers;
  for (const ActionDescriptor& action : CLEANUP_ACTIONS) {
    if (action.handler != nullptr) {
      handlers.emplace(std::string(action.id), action.handler);
      continue;
    }
    // The id is captured as a view by value. It points at the table's constant text, so the
    // handler may outlive this function and its loop variable.
    handlers.emplace(std::string(action.id), [id = action.id](const fs::path& source, const fs::path& output,
                                                              const json::Value& rules, CleanupAutomation*) {
      return metadata_cleanup_action(id, source, output, rules);
    });
  }
  return handlers;
}

}  // namespace tessaly::cleanup_actions
