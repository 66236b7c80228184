#include "engine/docx/part_names.h"
#include "engine/pages/page_locator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/app/app_logging.h"
#include "engine/app/temp_sweep.h"
#include "engine/base/memory.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/docx/package.h"
#include "engine/docx/revisions.h"
#include "engine/reading/docx_text_scanner.h"
#include "engine/layout/layout_backend.h"
#include "engine/app/user_paths.h"
#include "engine/pages/fitted_text_boxes.h"
#include "engine/pages/floating_tables.h"
#include "engine/pages/grid_line_spacing.h"
#include "engine/pages/office_blank_pages.h"
#include "engine/reading/word_utils.h"

namespace tessaly::page_locator {

namespace fs = std::filesystem;
using xml::Node;

namespace {

constexpr std::string_view DOCUMENT_PART = docx::parts::DOCUMENT;
constexpr std::string_view SETTINGS_PART = docx::parts::SETTINGS;
constexpr std::string_view STYLES_PART = docx::parts::STYLES;

std::string uuid_hex() { return QUuid::createUuid().toString(QUuid::Id128).toStdString(); }

// ---- what the main document holds --------------------------------------------------------

// One entry of the shape walk: a top-level shape or a member of a group, in walk order.
struct ShapeEntry {
  long long position = 0;  // position of its top-level shape, 1-based
  Node host;               // the main-text paragraph that anchors it
  std::vector<std::string> identities;
  bool has_text = false;
};

struct MainText {
  std::vector<Node> paragraphs;       // main-text paragraphs in document order
  std::vector<Node> body_paragraphs;  // direct w:p children of w:body
  std::vector<Node> tables;           // top-level tables of the main text
  std::vector<Node> table_first_paragraphs;  // the first main-text paragraph of each top-level table
  std::vector<Node> table_last_paragraphs;   // the last main-text paragraph of each top-level table
  std::vector<Node> section_first_paragraphs;  // first paragraph of each section (null: none)
  std::vector<Node> section_properties;        // the w:sectPr of each section (null: none)
  long long section_count = 0;
  std::vector<ShapeEntry> shapes;
  std::unordered_map<const void*, std::size_t> paragraph_index;  // main-text paragraph -> index
  // Table, row or cell of the main text -> the index one past its last main-text paragraph (its
  // paragraphs are the ones just before it, in one stretch).
  std::unordered_map<const void*, std::size_t> flow_end;

  std::optional<std::size_t> end_of(const Node& element) const {
    auto it = flow_end.find(element.raw());
    if (it == flow_end.end()) return std::nullopt;
    return it->second;
  }

  std::optional<std::size_t> index_of(const Node& paragraph) const {
    auto it = paragraph_index.find(paragraph.raw());
    if (it == paragraph_index.end()) return std::nullopt;
    return it->second;
  }
};

bool has_text(const Node& element) {
  for (const auto& t : element.descendants("w:t"))
    if (!t.text_content().empty()) return true;
  return false;
}

void add_identity(std::vector<std::string>& identities, std::optional<std::string> value) {
  if (value && !value->empty()) identities.push_back(std::move(*value));
}

class MainTextWalker {
 public:
  explicit MainTextWalker(MainText& out) : out_(out) {}

  void walk_body(const Node& body) {
    body_ = body;
    out_.section_first_paragraphs.push_back(Node());
    walk(body, 0);
    // The final section is the one that w:body's own w:sectPr ends.
    out_.section_properties.push_back(body.child("w:sectPr"));
    out_.section_count = static_cast<long long>(out_.section_first_paragraphs.size());
    if (!body.child("w:sectPr") && out_.section_count > 1 && out_.section_first_paragraphs.back().is_null()) {
      out_.section_first_paragraphs.pop_back();
      out_.section_properties.pop_back();
      out_.section_count -= 1;
    }
  }

 private:
  MainText& out_;
  Node body_;
  Node paragraph_;  // the main-text paragraph being walked

  void walk(const Node& node, int table_depth) {
    for (Node child = node.first_element_child(); child; child = child.next_element_sibling()) {
      if (child.is("mc:Fallback") || child.is("w:txbxContent")) continue;
      if (child.is("w:p")) {
        visit_paragraph(child, table_depth);
      } else if (child.is("w:tbl")) {
        const std::size_t before = out_.paragraphs.size();
        walk(child, table_depth + 1);
        out_.flow_end[child.raw()] = out_.paragraphs.size();
        if (table_depth == 0) out_.tables.push_back(child);
        if (table_depth == 0) {
          const bool any = out_.paragraphs.size() > before;
          out_.table_first_paragraphs.push_back(any ? out_.paragraphs[before] : Node());
          out_.table_last_paragraphs.push_back(any ? out_.paragraphs.back() : Node());
        }
      } else if (child.is("wp:anchor")) {
        shape_from_anchor(child);
      } else if (child.is("w:pict") || child.is("w:object")) {
        vml_shapes(child);
      } else {
        walk(child, table_depth);
        if (child.is("w:tr") || child.is("w:tc")) out_.flow_end[child.raw()] = out_.paragraphs.size();
      }
    }
  }

  void visit_paragraph(const Node& p, int table_depth) {
    out_.paragraph_index.emplace(p.raw(), out_.paragraphs.size());
    out_.paragraphs.push_back(p);
    if (p.parent() == body_) out_.body_paragraphs.push_back(p);
    if (out_.section_first_paragraphs.back().is_null()) out_.section_first_paragraphs.back() = p;
    Node outer = paragraph_;
    paragraph_ = p;
    walk(p, table_depth);
    paragraph_ = outer;
    if (Node ppr = p.child("w:pPr"); ppr && ppr.child("w:sectPr")) {
      out_.section_properties.push_back(ppr.child("w:sectPr"));
      out_.section_first_paragraphs.push_back(Node());
    }
  }

  long long next_position() const {
    return out_.shapes.empty() ? 1 : out_.shapes.back().position + 1;
  }

  // wp:anchor: the top-level shape is the anchor itself (identity from wp:docPr); a group's
  // members follow it.
  void shape_from_anchor(const Node& anchor) {
    if (paragraph_.is_null()) return;
    const long long position = next_position();
    ShapeEntry entry{position, paragraph_, {}, false};
    if (Node doc_pr = anchor.child("wp:docPr")) {
      add_identity(entry.identities, doc_pr.attribute("id"));
      add_identity(entry.identities, doc_pr.attribute("name"));
    }
    Node data = anchor.select_one("a:graphic/a:graphicData");
    Node object = data ? data.first_element_child() : Node();
    while (object && object.is("mc:AlternateContent")) {
      Node choice = object.child("mc:Choice");
      object = choice ? choice.first_element_child() : Node();
    }
    entry.has_text = object && object.is("wps:wsp") && drawing_shape_has_text(object);
    out_.shapes.push_back(entry);
    if (object && object.is("wpg:wgp")) group_members(object, position);
  }

  static bool drawing_shape_has_text(const Node& wsp) {
    Node box = wsp.child("wps:txbx");
    Node content = box ? box.child("w:txbxContent") : Node();
    return content && has_text(content);
  }

  void group_members(const Node& group, long long position) {
    for (Node member = group.first_element_child(); member; member = member.next_element_sibling()) {
      Node object = member;
      if (object.is("mc:AlternateContent")) {
        Node choice = object.child("mc:Choice");
        object = choice ? choice.first_element_child() : Node();
        if (!object) continue;
      }
      const bool shape = object.is("wps:wsp");
      const bool nested = object.is("wpg:grpSp");
      const bool picture = object.is("pic:pic");
      if (!shape && !nested && !picture) continue;
      ShapeEntry entry{position, paragraph_, {}, shape && drawing_shape_has_text(object)};
      Node properties;
      if (shape) properties = object.child("wps:cNvPr");
      if (nested) properties = object.select_one("wpg:cNvPr | wpg:nvGrpSpPr/wpg:cNvPr");
      if (picture) properties = object.select_one("pic:nvPicPr/pic:cNvPr");
      if (properties) {
        add_identity(entry.identities, properties.attribute("id"));
        add_identity(entry.identities, properties.attribute("name"));
      }
      out_.shapes.push_back(entry);
      if (nested) group_members(object, position);
    }
  }

  static bool is_vml_shape(const Node& n) {
    if (n.namespace_uri() != xml::ns::V) return false;
    const std::string name = n.local_name();
    return name == "shape" || name == "rect" || name == "roundrect" || name == "oval" || name == "line" ||
           name == "polyline" || name == "curve" || name == "arc" || name == "image" || name == "group";
  }

  static bool floats(const Node& n) {
    std::string style = n.attribute_or("style");
    std::string compact;
    for (char c : style)
      if (c != ' ') compact += c;
    return compact.find("position:absolute") != std::string::npos;
  }

  static void vml_identities(const Node& n, std::vector<std::string>& identities) {
    add_identity(identities, n.attribute("id"));
    add_identity(identities, n.attribute("o:spid"));
  }

  static bool vml_has_text(const Node& n) {
    for (Node box = n.first_element_child(); box; box = box.next_element_sibling())
      if (box.is("v:textbox"))
        if (Node content = box.child("w:txbxContent"); content && has_text(content)) return true;
    return false;
  }

  // Absolutely positioned VML shapes of a w:pict or w:object (inline ones are not floating
  // shapes); a v:group's members follow it.
  void vml_shapes(const Node& container) {
    if (paragraph_.is_null()) return;
    for (Node n = container.first_element_child(); n; n = n.next_element_sibling()) {
      if (!is_vml_shape(n) || !floats(n)) continue;
      const long long position = next_position();
      ShapeEntry entry{position, paragraph_, {}, vml_has_text(n)};
      vml_identities(n, entry.identities);
      out_.shapes.push_back(entry);
      if (n.local_name() == "group") vml_members(n, position);
    }
  }

  void vml_members(const Node& group, long long position) {
    for (Node n = group.first_element_child(); n; n = n.next_element_sibling()) {
      if (!is_vml_shape(n)) continue;
      ShapeEntry entry{position, paragraph_, {}, vml_has_text(n)};
      vml_identities(n, entry.identities);
      out_.shapes.push_back(entry);
      if (n.local_name() == "group") vml_members(n, position);
    }
  }
};

MainText read_main_text(const xml::Document& document) {
  MainText text;
  Node root = document.root();
  Node body = root ? root.child("w:body") : Node();
  if (body) MainTextWalker(text).walk_body(body);
  return text;
}

// ---- the probe copy ---------------------------------------------------------------------

// Places empty bookmarks in the main document's tree, one at the start of each paragraph (after
// its w:pPr). Nothing goes after a paragraph's last character: a mark there joins the last line
// and changes where the layout breaks it (a closing "。" that would hang past the margin no longer
// does), so end pages are found from the laid-out text instead (FlowEnds).
class BookmarkPlacer {
 public:
  explicit BookmarkPlacer(const xml::Document& document) : tag_(uuid_hex().substr(0, 8)) {
    long long highest = 0;
    for (const char* name : {"w:bookmarkStart", "w:bookmarkEnd"})
      for (const auto& b : document.root().descendants(name)) {
        auto id = text::parse_int(b.attribute_or("w:id"));
        if (id && *id > highest) highest = *id;
      }
    next_id_ = std::max<long long>(highest + 1, 1000000);
  }

  // The name of the bookmark at the paragraph's start.
  std::string mark(Node paragraph) {
    if (auto it = names_.find(paragraph.raw()); it != names_.end()) return it->second;
    std::string name = "VLMP" + tag_ + "S" + std::to_string(names_.size() + 1);
    const std::string id = std::to_string(next_id_++);
    Node start;
    if (Node first = paragraph.first_element_child(); first && first.is("w:pPr")) {
      start = first.insert_element_after("w:bookmarkStart");
    } else {
      start = paragraph.prepend_element("w:bookmarkStart");
    }
    start.set_attribute("w:id", id);
    start.set_attribute("w:name", name);
    start.insert_element_after("w:bookmarkEnd").set_attribute("w:id", id);
    names_.emplace(paragraph.raw(), name);
    return name;
  }

  // A bookmark right before `node` (an element of a paragraph): a point inside the paragraph.
  std::string mark_before(Node node) {
    std::string name = "VLMP" + tag_ + "P" + std::to_string(++points_);
    const std::string id = std::to_string(next_id_++);
    Node start = node.insert_element_before("w:bookmarkStart");
    start.set_attribute("w:id", id);
    start.set_attribute("w:name", name);
    start.insert_element_after("w:bookmarkEnd").set_attribute("w:id", id);
    return name;
  }

  bool empty() const { return names_.empty(); }
  // The text every mark's name at a paragraph's start begins with.
  std::string prefix() const { return "VLMP" + tag_ + "S"; }
  // The text every mark's name begins with, at a paragraph's start or at a point.
  std::string any_prefix() const { return "VLMP" + tag_; }

 private:
  std::string tag_;
  long long next_id_ = 1;
  long long points_ = 0;
  std::map<_xmlNode*, std::string> names_;
};

// Makes the layout show the accepted text: w:revisionView with w:insDel "0" in the settings. A
// package without a settings part gets none: adding one changes the defaults the layout program
// lays the document out with (and so its pages); its deleted runs are dropped all the same.
void accept_revisions_in_view(const zip_archive::ZipReader& archive, zip_archive::PackageChanges& changes) {
  auto settings = archive.read_if_present(SETTINGS_PART);
  if (!settings) return;
  xml::Document document = xml::Document::parse(*settings, SETTINGS_PART);
  Node root = document.root();
  for (auto& old : root.children("w:revisionView")) old.remove();
  Node view;
  if (Node track = root.child("w:trackRevisions")) view = track.insert_element_before("w:revisionView");
  else if (Node tab = root.child("w:defaultTabStop")) view = tab.insert_element_before("w:revisionView");
  else view = root.append_element("w:revisionView");
  view.set_attribute("w:insDel", "0");
  changes.replace.emplace(SETTINGS_PART, document.serialize());
}

// Removes the runs that tracked changes deleted (w:del and w:moveFrom holding content; the same
// names as paragraph-mark or row properties stay): the layout program honours the accepted-text
// view for deleted text but still lays out a deleted page break. Called after the bookmarks are
// placed, so the numbering of paragraphs and shapes is the source's. An element that holds a
// paragraph, a table or section properties (never so in a well-formed document) stays, so that
// the structure read from the tree stays valid.
void drop_deleted_content(const xml::Document& document) {
  std::unordered_set<Node, xml::NodeHash> deleted;
  for (const char* name : {"w:del", "w:moveFrom"})
    for (const auto& element : document.root().descendants(name)) {
      Node parent = element.parent();
      if (parent.is("w:rPr") || parent.is("w:trPr") || parent.is("w:tcPr") || parent.is("w:pPr")) continue;
      if (element.child("w:p") || !element.descendants("w:p").empty() || !element.descendants("w:tbl").empty() ||
          !element.descendants("w:sectPr").empty())
        continue;
      deleted.insert(element);
    }
  // Only the outermost ones are removed (removing one takes everything inside it).
  std::vector<Node> outermost;
  for (const auto& element : deleted) {
    bool nested = false;
    for (Node up = element.parent(); up && !nested; up = up.parent()) nested = deleted.count(up) > 0;
    if (!nested) outermost.push_back(element);
  }
  for (auto& element : outermost) element.remove();
}

// The main part as the probe writes it, changed in a copy (the caller's tree keeps every
// paragraph and table it reads positions from). Rows and cells that a tracked change deleted are
// laid out by the office even in the accepted-text view, so they are accepted here; a section
// that states no page is given the word processor's; floating tables break over pages in the
// text's flow (floating_tables.h); and the line spacing of grid sections, and of Chinese text
// where no grid sets it, is written as the layout program needs it to give the word processor's
// line heights (grid_line_spacing.h).
std::string probe_main_part(const zip_archive::ZipReader& archive, const xml::Document& document) {
  const bool deleted_rows = revisions::has_deleted_rows_or_cells(document.root());
  const bool grid = has_line_grid(document);
  const bool free_lines = has_section_without_line_grid(document);
  const bool no_page = states_no_page(document);
  const bool floating = has_floating_tables(document);
  if (!deleted_rows && !grid && !free_lines && !no_page && !floating) return document.serialize();
  const xml::Document copy = document.clone();
  if (deleted_rows) revisions::remove_deleted_rows_and_cells(copy.root());
  if (no_page) set_unstated_pages(copy);
  if (floating) place_floating_tables_in_flow(copy);
  if (grid || free_lines) {
    std::optional<xml::Document> styles;
    try {
      if (auto bytes = archive.read_if_present(STYLES_PART)) styles = xml::Document::parse(*bytes, STYLES_PART);
    } catch (const xml::XmlError&) {
      // A styles part the layout program cannot read either: the paragraphs' own spacing alone.
    }
    if (grid) rewrite_grid_line_spacing(copy, styles ? &*styles : nullptr);
    if (free_lines) rewrite_free_line_heights(copy, styles ? &*styles : nullptr);
  }
  return copy.serialize();
}

// Keeps the layout program from loading anything the document points at (a linked picture, an
// attached template, a linked object or sub-document, on a server or on this computer): every
// relationship of the probe with an external target is dropped, hyperlinks excepted (they are
// only followed when clicked). A linked picture then lays out as an empty frame of the extent
// the document gives it. A relationships part that does not parse is left out whole.
void drop_external_targets(const zip_archive::ZipReader& archive, zip_archive::PackageChanges& changes) {
  for (const auto& entry : archive.entries()) {
    if (!entry.name.ends_with(".rels")) continue;
    std::optional<xml::Document> relationships;
    try {
      relationships = xml::Document::parse(archive.read(entry), entry.name);
    } catch (const xml::XmlError&) {
      changes.remove.push_back(entry.name);
      continue;
    }
    bool changed = false;
    for (auto& relationship : relationships->root().element_children()) {
      if (text::lower(relationship.attribute_or("TargetMode")) != "external") continue;
      if (text::contains(text::lower(relationship.attribute_or("Type")), "hyperlink")) continue;
      relationship.remove();
      changed = true;
    }
    if (changed) changes.replace.insert_or_assign(entry.name, relationships->serialize());
  }
}

// The probe file: created exclusively and readable by its owner only, held locked while it
// exists (so that the sweep of another process never takes it, and one of a killed process is
// swept), removed when this goes away (with the lock file a layout program may leave beside it).
// Probe copies that killed processes left in the folder are swept first.
class ProbeFile {
 public:
  ProbeFile(const fs::path& folder, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    temp_sweep::sweep_stale_run_files(folder);
    for (int attempt = 0; attempt < 8 && path_.empty(); ++attempt) {
      fs::path candidate = folder / (std::string(temp_sweep::PROBE_PREFIX) + uuid_hex() + ".docx");
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        throw errors::OSError("无法创建页码探测副本：" + std::string(std::strerror(errno)));
      }
      path_ = candidate;
      lock_ = temp_sweep::OwnerLock::adopt(fd);
      if (!lock_.held()) {
        remove();
        throw errors::OSError("无法锁定页码探测副本。");
      }
      fd = lock_.fd();
      std::size_t written = 0;
      while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          const int error = errno;
          remove();
          throw errors::OSError("无法写入页码探测副本：" + std::string(std::strerror(error)));
        }
        written += static_cast<std::size_t>(n);
      }
    }
    if (path_.empty()) throw errors::OSError("无法创建页码探测副本。");
  }
  ~ProbeFile() { remove(); }
  ProbeFile(const ProbeFile&) = delete;
  ProbeFile& operator=(const ProbeFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  temp_sweep::OwnerLock lock_;
  void remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
    fs::remove(path_.parent_path() / (".~lock." + path_.filename().string() + "#"), ec);
    path_.clear();
    lock_.release();
  }
};

layout::LayoutBackend& backend_of(const LocatorOptions& options, std::shared_ptr<layout::LayoutBackend>& keep) {
  if (options.backend) return *options.backend;
  keep = layout::default_backend();
  return *keep;
}

void require_backend(const layout::LayoutBackend& backend) {
  if (!backend.available()) throw PageLocationError(std::string(LAYOUT_NOT_INSTALLED));
}

void require_valid_package(const std::string& path) {
  auto issues = word_utils::validate_docx_file(path);
  if (!issues.empty()) throw PageLocationError("DOCX文件校验失败：" + text::join(issues, "；"));
}

fs::path probe_folder(const LocatorOptions& options) {
  if (!options.probe_folder.empty()) return options.probe_folder;
  return user_paths::build_user_data_paths().temp();
}

// Writes the probe (the changed main document, accepted-text settings); the file goes with the
// returned object. Package failures pass as they are.
// The package the layout program is given for `document` (the main part as read from `archive`,
// marked or not): its deleted content dropped, the main part as the probe writes it, the
// accepted-text view, no external targets and header and footer text boxes of a fixed size.
std::string layout_copy_bytes(const zip_archive::ZipReader& archive, const xml::Document& document) {
  drop_deleted_content(document);
  zip_archive::PackageChanges changes;
  changes.replace.emplace(DOCUMENT_PART, probe_main_part(archive, document));
  accept_revisions_in_view(archive, changes);
  drop_external_targets(archive, changes);
  fix_fitted_text_boxes(archive, changes);
  return zip_archive::rewrite_package_to_bytes(archive, changes);
}

std::unique_ptr<ProbeFile> write_probe(const zip_archive::ZipReader& archive, const xml::Document& document,
                                       const LocatorOptions& options) {
  return std::make_unique<ProbeFile>(probe_folder(options), layout_copy_bytes(archive, document));
}

// Lays a written probe out once. Layout failures become PageLocationError.
layout::LayoutResult lay_out_probe_file(const ProbeFile& probe, layout::LayoutBackend& backend,
                                        const layout::LayoutOptions& layout_options) {
  try {
    return backend.lay_out(probe.path(), layout_options);
  } catch (const layout::LayoutError& error) {
    throw PageLocationError(error.message());
  }
}

// Writes the probe, lays it out once and removes it.
layout::LayoutResult lay_out_probe(const zip_archive::ZipReader& archive, const xml::Document& document,
                                   layout::LayoutBackend& backend, const LocatorOptions& options,
                                   const layout::LayoutOptions& layout_options = {}) {
  const auto probe = write_probe(archive, document, options);
  return lay_out_probe_file(*probe, backend, layout_options);
}

// Header and footer labels "第{n}节首页页眉", "第{n}节偶数页页脚", ...: the section number and
// whether the part is an even-page one; nullopt for default parts and other labels.
std::optional<std::pair<long long, bool>> special_part_section(const std::string& label) {
  const std::string prefix = "第";
  if (label.rfind(prefix, 0) != 0) return std::nullopt;
  std::size_t at = prefix.size();
  std::size_t digits_end = at;
  while (digits_end < label.size() && label[digits_end] >= '0' && label[digits_end] <= '9') ++digits_end;
  if (digits_end == at || digits_end - at > 12) return std::nullopt;
  const long long section = std::stoll(label.substr(at, digits_end - at));
  std::string rest = label.substr(digits_end);
  for (const auto& [kind, even] : {std::pair<std::string, bool>{"节首页", false}, {"节偶数页", true}})
    if (rest == kind + "页眉" || rest == kind + "页脚") return std::make_pair(section, even);
  return std::nullopt;
}

// ---- the office's parity pages ------------------------------------------------------------

// What the blank-page correction reads of a section: where its paragraphs are and how it starts.
struct SectionPaging {
  std::size_t first = 0;  // index of its first main-text paragraph
  std::size_t end = 0;    // one past its last (first == end: none)
  std::string type;       // w:type, empty when absent
  std::optional<long long> number_start;
  bool previous_breaks_page = false;
};

bool holds_page_break(const Node& paragraph) {
  if (Node ppr = paragraph.child("w:pPr"))
    if (Node before = ppr.child("w:pageBreakBefore")) {
      const std::string value = text::lower(before.attribute_or("w:val", "1"));
      if (value != "0" && value != "false" && value != "off") return true;
    }
  for (const auto& br : paragraph.descendants("w:br"))
    if (br.attribute_or("w:type") == "page" && !br.ancestor("w:txbxContent")) return true;
  return false;
}

bool holds_visible_content(const Node& paragraph) {
  if (has_text(paragraph)) return true;
  for (const char* name : {"w:drawing", "w:pict", "w:object"})
    if (!paragraph.descendants(name).empty()) return true;
  return false;
}

std::vector<SectionPaging> section_paging(const MainText& main) {
  std::vector<SectionPaging> sections;
  const std::size_t count = main.section_first_paragraphs.size();
  for (std::size_t i = 0; i < count; ++i) {
    SectionPaging section;
    const Node& first = main.section_first_paragraphs[i];
    auto index = first ? main.index_of(first) : std::nullopt;
    section.first = index ? *index : (sections.empty() ? 0 : sections.back().end);
    section.end = section.first;
    const Node sect = i < main.section_properties.size() ? main.section_properties[i] : Node();
    if (sect) {
      if (Node type = sect.child("w:type")) section.type = type.attribute_or("w:val");
      if (Node numbering = sect.child("w:pgNumType"))
        if (auto start = numbering.attribute("w:start")) section.number_start = text::parse_int(*start);
    }
    sections.push_back(section);
  }
  // A section runs to the first paragraph of the next one that has any.
  std::size_t next = main.paragraphs.size();
  for (std::size_t i = sections.size(); i-- > 0;) {
    if (!main.section_first_paragraphs[i]) {
      sections[i].first = sections[i].end = next;
      continue;
    }
    sections[i].end = std::max(sections[i].first, next);
    next = sections[i].first;
  }
  // Whether the previous section's end may stand on a page of its own: a page break after the
  // last paragraph that shows something (looked for over its last few paragraphs).
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const auto& previous = sections[i - 1];
    for (std::size_t j = previous.end, seen = 0; j > previous.first && seen < 64; --j, ++seen) {
      const Node& paragraph = main.paragraphs[j - 1];
      if (holds_page_break(paragraph)) {
        sections[i].previous_breaks_page = true;
        break;
      }
      if (holds_visible_content(paragraph)) break;
    }
  }
  return sections;
}

// Whether a layout may hold a page that the office inserted for numbering parity: some section
// after the first starts on a new page and restarts numbering.
bool may_hold_parity_pages(const std::vector<SectionPaging>& sections) {
  for (std::size_t i = 1; i < sections.size(); ++i)
    if (sections[i].number_start && (sections[i].type.empty() || sections[i].type == "nextPage")) return true;
  return false;
}

// Takes the pages that the office inserted for numbering parity out of a layout of the probe
// (`marks`: the probe's bookmark per main-text paragraph, empty where it has none). Needs the
// layout's word boxes, or the layout program's own list of the pages that hold nothing; without
// them the layout stays as it is.
void drop_office_parity_pages(layout::LayoutResult& layout, const std::vector<SectionPaging>& sections,
                              const std::vector<std::string>& marks) {
  if (!may_hold_parity_pages(sections) || layout.page_count < 1) return;
  std::vector<bool> shows(static_cast<std::size_t>(layout.page_count), false);
  if (layout.from_office) {
    if (!layout.blank_pages_known) return;
    shows.assign(shows.size(), true);
    for (int page : layout.blank_pages)
      if (page >= 1 && page <= layout.page_count) shows[static_cast<std::size_t>(page - 1)] = false;
  } else {
    if (layout.pages.size() != static_cast<std::size_t>(layout.page_count)) return;
    for (std::size_t p = 0; p < layout.pages.size(); ++p) shows[p] = !layout.pages[p].words.empty();
  }
  for (const auto& name : marks)
    if (!name.empty())
      if (auto page = layout.bookmark_page(name); page && *page <= layout.page_count)
        shows[static_cast<std::size_t>(*page - 1)] = true;
  std::vector<office_blank_pages::SectionStart> starts;
  for (const auto& section : sections) {
    office_blank_pages::SectionStart start;
    for (std::size_t j = section.first; j < section.end && j < marks.size(); ++j)
      if (!marks[j].empty())
        if (auto page = layout.bookmark_page(marks[j])) {
          start.first_page = *page;
          break;
        }
    start.type = section.type;
    start.number_start = section.number_start;
    start.previous_breaks_page = section.previous_breaks_page;
    starts.push_back(std::move(start));
  }
  office_blank_pages::drop_pages(layout, office_blank_pages::office_parity_pages(shows, starts));
}

// ---- paragraphs that lay out empty ---------------------------------------------------------

// The last paragraph of each section before one that may follow an inserted parity page: marked
// even when it lays out empty, so that the page it ends on is known.
std::unordered_set<const void*> section_ends_to_mark(const MainText& main, const std::vector<SectionPaging>& sections) {
  std::unordered_set<const void*> ends;
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const auto& section = sections[i];
    if (!section.number_start || !(section.type.empty() || section.type == "nextPage")) continue;
    const auto& previous = sections[i - 1];
    if (previous.end > previous.first) ends.insert(main.paragraphs[previous.end - 1].raw());
  }
  return ends;
}

// Whether a paragraph lays out as an empty line: nothing in it draws a character, a break or an
// object. A bookmark in such a paragraph makes the layout program take the paragraph mark's font
// for the line (a taller line where the mark's font is larger), so the probe marks none of them.
// The paragraph's properties draw nothing (a tab stop of w:tabs is no tab), nor does content that
// tracked changes deleted (the probe lays out the accepted text, without it).
bool lays_out_empty(const Node& paragraph) {
  auto drawn = [&](const Node& node) {
    for (Node up = node.parent(); up && up != paragraph; up = up.parent())
      if (up.is("w:pPr") || up.is("w:del") || up.is("w:moveFrom")) return false;
    return true;
  };
  for (const auto& t : paragraph.descendants("w:t"))
    if (!t.text_content().empty() && drawn(t)) return false;
  static constexpr const char* DRAWN[] = {
      "w:tab",    "w:ptab",   "w:br",      "w:cr",           "w:sym",           "w:drawing",
      "w:pict",   "w:object", "m:oMath",   "w:noBreakHyphen", "w:softHyphen",   "w:footnoteReference",
      "w:endnoteReference", "w:pgNum", "w:fldChar", "w:fldSimple", "w:instrText", "w:separator",
      "w:continuationSeparator", "w:dayShort", "w:monthShort", "w:yearShort", "w:dayLong", "w:monthLong",
      "w:yearLong", "w:annotationRef", "w:footnoteRef", "w:endnoteRef", "w:commentReference"};
  for (const char* name : DRAWN)
    for (const auto& node : paragraph.descendants(name))
      if (drawn(node)) return false;
  return true;
}

// Where the page of an unmarked paragraph comes from: the marked paragraphs before and after it,
// whether a page break lies between the one before and it, and what tells whether text stands
// above the one after it on its page (that page's top margin and the next paragraph's own space
// before).
struct UnmarkedParagraph {
  std::size_t index = 0;
  std::optional<std::size_t> previous;
  std::optional<std::size_t> next;
  bool break_before = false;
  double next_text_top = 72;  // points: where the first line of a page begins in next's section
  bool in_table = false;
  // It ends a section and holds nothing (the paragraph of a section break on a line of its own):
  // the office drops it.
  bool section_end = false;
};

double section_top_margin(const Node& sect) {
  Node margin = sect ? sect.child("w:pgMar") : Node();
  if (!margin) return 72;
  auto value = text::parse_int(margin.attribute_or("w:top"));
  return value ? std::fabs(static_cast<double>(*value)) / 20.0 : 72;
}

double direct_space_before(const Node& paragraph) {
  Node ppr = paragraph.child("w:pPr");
  Node spacing = ppr ? ppr.child("w:spacing") : Node();
  if (!spacing) return 0;
  auto value = text::parse_int(spacing.attribute_or("w:before"));
  return value && *value > 0 ? static_cast<double>(*value) / 20.0 : 0;
}

std::vector<UnmarkedParagraph> plan_unmarked(const MainText& main, const std::vector<SectionPaging>& sections,
                                             const std::vector<std::string>& marks) {
  std::vector<UnmarkedParagraph> unmarked;
  const std::size_t count = std::min(marks.size(), main.paragraphs.size());
  std::vector<std::size_t> section_of(count, 0);
  for (std::size_t s = 0; s < sections.size(); ++s)
    for (std::size_t j = sections[s].first; j < sections[s].end && j < count; ++j) section_of[j] = s;
  std::optional<std::size_t> previous;
  // A page break between the last marked paragraph and here: in the marked one (after its start),
  // before an unmarked one, or a section starting on a new page.
  bool broken = false;
  for (std::size_t j = 0; j < count; ++j) {
    const Node& paragraph = main.paragraphs[j];
    if (!marks[j].empty()) {
      previous = j;
      broken = holds_page_break(paragraph);
      continue;
    }
    if (previous && section_of[j] != section_of[*previous]) {
      for (std::size_t s = section_of[*previous] + 1; s <= section_of[j] && s < sections.size(); ++s)
        if (sections[s].type != "continuous") broken = true;
    }
    if (holds_page_break(paragraph)) broken = true;
    UnmarkedParagraph entry;
    entry.index = j;
    entry.previous = previous;
    entry.break_before = broken;
    entry.in_table = static_cast<bool>(paragraph.ancestor("w:tc"));
    Node ppr = paragraph.child("w:pPr");
    entry.section_end = !entry.in_table && ppr && ppr.child("w:sectPr");
    unmarked.push_back(entry);
  }
  // The marked paragraph after each.
  std::optional<std::size_t> next;
  std::size_t at = unmarked.size();
  for (std::size_t j = count; j-- > 0;) {
    if (!marks[j].empty()) {
      next = j;
      continue;
    }
    auto& entry = unmarked[--at];
    entry.next = next;
    if (next) {
      const std::size_t s = section_of[*next];
      entry.next_text_top = section_top_margin(s < main.section_properties.size() ? main.section_properties[s] : Node()) +
                            direct_space_before(main.paragraphs[*next]);
    }
  }
  return unmarked;
}

// The start of each unmarked paragraph from its neighbours' starts: its page is the page after a
// break, else the page of the marked paragraph before it when the one after it stands on the same
// page, else the page of the one after it when text stands above that one on its page, else the
// page before that one. On the page of the one after it, it stands at that one's top; elsewhere
// below everything on its page.
void place_unmarked(const std::vector<UnmarkedParagraph>& unmarked,
                    std::vector<std::optional<layout::BookmarkPosition>>& starts) {
  constexpr double LINE_ABOVE = 20.0;  // points below the text top that show a line above
  constexpr double BELOW_ALL = 1e6;
  for (const auto& entry : unmarked) {
    if (entry.index >= starts.size() || starts[entry.index]) continue;
    const auto* before = entry.previous && starts[*entry.previous] ? &*starts[*entry.previous] : nullptr;
    const auto* after = entry.next && starts[*entry.next] ? &*starts[*entry.next] : nullptr;
    std::optional<int> page;
    if (!before || (entry.break_before && after)) {
      if (after) page = after->page;
    } else if (!after || after->page <= before->page) {
      page = before->page;
    } else if (after->top > entry.next_text_top + LINE_ABOVE) {
      page = after->page;
    } else {
      page = std::max(before->page, after->page - 1);
    }
    if (!page) continue;
    // No left end: nothing of it is drawn (readers of the left ends pass over 0).
    starts[entry.index] = layout::BookmarkPosition{*page, 0, after && after->page == *page ? after->top : BELOW_ALL};
  }
}

// The start and end of each unmarked paragraph from the layout program's own walk
// (layout.from_office), which lists its empty paragraphs with the marks around them. Those between
// the same two marks are matched in order; where the program lists fewer, it dropped the empty
// paragraphs of section breaks (they are left to the placement from neighbours), and where it lists
// more, the extra ones are empty pieces it split off the marked paragraph before at a break (they
// come first). A run matched no way is left unplaced.
void place_office_empties(const layout::LayoutResult& layout, const std::vector<std::string>& marks,
                          const std::vector<UnmarkedParagraph>& unmarked,
                          std::vector<std::optional<layout::BookmarkPosition>>& starts,
                          std::vector<std::optional<int>>& ends) {
  using Key = std::pair<std::string, std::string>;
  std::map<Key, std::vector<const layout::OfficeEmptyParagraph*>> theirs;
  for (const auto& empty : layout.empty_paragraphs)
    theirs[{empty.previous_mark, empty.next_mark}].push_back(&empty);
  if (theirs.empty()) return;
  std::map<Key, std::vector<const UnmarkedParagraph*>> ours;
  for (const auto& entry : unmarked) {
    if (entry.index >= starts.size()) continue;
    const std::string previous = entry.previous && *entry.previous < marks.size() ? marks[*entry.previous] : "";
    const std::string next = entry.next && *entry.next < marks.size() ? marks[*entry.next] : "";
    ours[{previous, next}].push_back(&entry);
  }
  for (auto& [key, paragraphs] : ours) {
    auto found = theirs.find(key);
    if (found == theirs.end()) continue;
    const auto& walked = found->second;
    std::vector<const UnmarkedParagraph*> kept = paragraphs;
    if (walked.size() < kept.size()) std::erase_if(kept, [](const UnmarkedParagraph* p) { return p->section_end; });
    if (walked.size() < kept.size()) continue;
    const std::size_t offset = walked.size() - kept.size();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const auto& empty = *walked[offset + i];
      if (empty.start_page < 1) continue;
      starts[kept[i]->index] = layout::BookmarkPosition{empty.start_page, 0, 0};
      if (kept[i]->index < ends.size()) ends[kept[i]->index] = std::max(empty.start_page, empty.end_page);
    }
  }
}

// ---- the start probe and what its layout answers -----------------------------------------

// The probe every page map and the page statistics share: the source's main document with a
// start bookmark in every main-text paragraph.
struct StartProbe {
  std::string path;
  xml::Document document;
  MainText main;
  std::vector<std::string> marks;         // per main-text paragraph
  std::vector<long long> element_numbers;  // per main-text paragraph: its number among every w:p
  std::vector<SectionPaging> sections;
  std::vector<UnmarkedParagraph> unmarked;  // the main-text paragraphs without a mark
  std::string mark_prefix;                  // what every mark's name begins with
};

std::unique_ptr<StartProbe> make_start_probe(const std::string& path) {
  zip_archive::ZipReader archive(path);
  auto probe = std::unique_ptr<StartProbe>(
      new StartProbe{path, xml::Document::parse(archive.read(DOCUMENT_PART), DOCUMENT_PART), {}, {}, {}, {}, {}, {}});
  probe->main = read_main_text(probe->document);
  probe->sections = section_paging(probe->main);
  std::unordered_map<const void*, long long> numbers;
  if (probe->document.root()) {
    long long number = 0;
    for (const auto& p : probe->document.root().descendants("w:p")) numbers.emplace(p.raw(), ++number);
  }
  BookmarkPlacer placer(probe->document);
  const auto section_ends = section_ends_to_mark(probe->main, probe->sections);
  for (const auto& paragraph : probe->main.paragraphs) {
    const bool mark = !lays_out_empty(paragraph) || section_ends.count(paragraph.raw()) > 0;
    probe->marks.push_back(mark ? placer.mark(paragraph) : std::string());
    probe->element_numbers.push_back(numbers[paragraph.raw()]);
  }
  probe->unmarked = plan_unmarked(probe->main, probe->sections, probe->marks);
  probe->mark_prefix = placer.prefix();
  return probe;
}

// The laid-out start probe: the layout, and where each main-text paragraph begins (nullopt where
// the layout placed it on no page).
struct LaidOutProbe {
  layout::LayoutResult layout;
  std::vector<std::optional<layout::BookmarkPosition>> starts;
  // With an answer of the layout program itself (layout.from_office): the last page of each
  // main-text paragraph it placed, and per main-text paragraph over pages where each later page
  // begins in it.
  std::vector<std::optional<int>> ends;
  std::map<std::size_t, std::vector<layout::OfficePageStart>> page_starts;
};

// The layout options of a probe whose marks begin with `mark_prefix`: the page functions read the
// word boxes only, or ask the layout program itself where it can (LocatorOptions::office_queries).
// A layout that may hold the office's parity pages reads every page's word boxes where it takes
// the PDF route (the program's own answer lists the pages that hold nothing).
layout::LayoutOptions start_probe_options(bool read_words, std::stop_token stop, const LocatorOptions& options,
                                          std::string mark_prefix, bool count_lines,
                                          const std::vector<SectionPaging>& sections) {
  layout::LayoutOptions layout_options;
  const bool parity = may_hold_parity_pages(sections);
  layout_options.read_words = read_words || parity;
  layout_options.stop = std::move(stop);
  const bool lines = count_lines && options.count_lines;
  if (options.office_queries && (!lines || options.office_line_counts))
    layout_options.office = layout::OfficeQueries{
        .mark_prefix = std::move(mark_prefix), .count_lines = lines, .explain_lines = options.explain_lines};
  return layout_options;
}

// Where each main-text paragraph of the probe begins in its layout, the office's parity pages
// taken out: a marked one where its mark is, an unmarked one from its neighbours.
LaidOutProbe start_probe_starts(layout::LayoutResult layout, const std::vector<std::string>& marks,
                                const std::vector<SectionPaging>& sections,
                                const std::vector<UnmarkedParagraph>& unmarked) {
  LaidOutProbe out;
  out.layout = std::move(layout);
  drop_office_parity_pages(out.layout, sections, marks);
  out.starts.reserve(marks.size());
  for (const auto& name : marks) {
    std::optional<layout::BookmarkPosition> start;
    if (auto page = out.layout.bookmark_page(name)) {
      auto it = out.layout.bookmark_positions.find(name);
      if (it != out.layout.bookmark_positions.end() && it->second.page == *page) start = it->second;
      else start = layout::BookmarkPosition{*page, 0, 0};
    }
    out.starts.push_back(start);
    if (out.layout.from_office) {
      auto end = out.layout.bookmark_end_pages.find(name);
      out.ends.push_back(end != out.layout.bookmark_end_pages.end() ? std::optional<int>(end->second) : std::nullopt);
    }
  }
  if (out.layout.from_office) {
    for (std::size_t i = 0; i < marks.size(); ++i)
      if (!marks[i].empty())
        if (auto found = out.layout.page_starts.find(marks[i]); found != out.layout.page_starts.end())
          out.page_starts.emplace(i, std::move(found->second));
    out.layout.page_starts.clear();
    place_office_empties(out.layout, marks, unmarked, out.starts, out.ends);
  }
  place_unmarked(unmarked, out.starts);
  return out;
}

// The main-text paragraphs that end a section and hold no text (the paragraph of a section break
// on a line of its own), outside tables.
std::vector<std::size_t> empty_section_ends(const MainText& main) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < main.paragraphs.size(); ++i) {
    const Node& p = main.paragraphs[i];
    Node ppr = p.child("w:pPr");
    if (!ppr || !ppr.child("w:sectPr") || p.ancestor("w:tbl") || has_text(p)) continue;
    if (!p.descendants("w:drawing").empty() || !p.descendants("w:pict").empty() || !p.descendants("w:object").empty())
      continue;
    out.push_back(i);
  }
  return out;
}

// Where the office's pages of a paragraph differ from Word's: the office drops the empty
// paragraph of a section break and lays its mark out at the start of the next section, on that
// section's first page; Word keeps the paragraph at the end of its own section. Such a paragraph
// takes the last page of the paragraph before it when that is earlier.
struct WordPlaces {
  std::vector<std::size_t> section_ends;
};

WordPlaces word_places(const MainText& main) { return {empty_section_ends(main)}; }

void place_as_word(LaidOutProbe& laid, const WordPlaces& places) {
  if (!laid.layout.from_office) return;
  const std::vector<std::size_t>& section_ends = places.section_ends;
  for (std::size_t index : section_ends) {
    if (index >= laid.starts.size() || !laid.starts[index]) continue;
    std::size_t j = index;
    while (j > 0 && !laid.starts[j - 1]) --j;
    if (j == 0) continue;
    const int before = std::max(laid.starts[j - 1]->page, laid.ends[j - 1].value_or(0));
    if (before >= laid.starts[index]->page) continue;
    laid.starts[index]->page = before;
    laid.ends[index] = before;
  }
}

LaidOutProbe lay_out_start_probe(const StartProbe& probe, layout::LayoutBackend& backend,
                                 const LocatorOptions& options, bool read_words, std::stop_token stop = {}) {
  zip_archive::ZipReader archive(probe.path);
  LaidOutProbe laid = start_probe_starts(
      lay_out_probe(archive, probe.document, backend, options,
                    start_probe_options(read_words, std::move(stop), options, probe.mark_prefix, false,
                                        probe.sections)),
      probe.marks, probe.sections, probe.unmarked);
  place_as_word(laid, word_places(probe.main));
  return laid;
}

constexpr double TWIPS_PER_POINT = 20.0;
constexpr double DEFAULT_MARGIN = 72.0;     // Word's top and bottom margin when a section gives none
constexpr double CELL_LEFT_MARGIN = 5.4;    // Word's default left cell margin
constexpr double EDGE_TOLERANCE = 1.0;      // points a box may reach over a boundary
constexpr double INF = std::numeric_limits<double>::infinity();

double twips(const Node& node, const char* name, double fallback) {
  if (!node) return fallback;
  auto value = text::parse_int(node.attribute_or(name));
  return value ? std::fabs(static_cast<double>(*value)) / TWIPS_PER_POINT : fallback;
}

bool inside(Node node, const Node& container) {
  for (Node up = node.parent(); up; up = up.parent())
    if (up == container) return true;
  return false;
}

// End pages from the laid-out text. A part of the flow (a paragraph, a table) that begins at its
// start position and is followed by the next part's start ends on that next start's page when
// text of it stands above that start there; otherwise on the last page before it that shows text
// of it in the text area, or on its own start page. Text is word boxes between the header and
// footer areas of the page's section; for a paragraph in a table cell only the boxes within the
// cell's grid columns, and the next part is the next paragraph of the cell, else the next row,
// else what follows the table.
class FlowEnds {
 public:
  FlowEnds(const MainText& main, const LaidOutProbe& laid, const layout::LayoutResult& layout)
      : main_(main), laid_(laid), layout_(layout) {
    next_placed_.assign(laid.starts.size() + 1, laid.starts.size());
    for (std::size_t j = laid.starts.size(); j-- > 0;) next_placed_[j] = laid.starts[j] ? j : next_placed_[j + 1];
    const auto& pages = layout.pages;
    page_bands_.assign(pages.size(), {DEFAULT_MARGIN, DEFAULT_MARGIN});
    // The section in effect on a page: the last one that starts on it or before it.
    std::vector<std::pair<double, double>> margins;
    for (const auto& sect : main.section_properties) {
      Node margin = sect ? sect.child("w:pgMar") : Node();
      margins.emplace_back(twips(margin, "w:top", DEFAULT_MARGIN), twips(margin, "w:bottom", DEFAULT_MARGIN));
    }
    std::size_t section = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      while (section + 1 < main.section_first_paragraphs.size()) {
        const Node& first = main.section_first_paragraphs[section + 1];
        auto start = first ? start_of(first) : nullptr;
        if (!start || start->page > static_cast<int>(p + 1)) break;
        ++section;
      }
      if (section < margins.size()) page_bands_[p] = margins[section];
    }
  }

  std::optional<long long> paragraph_end(std::size_t index) const {
    const auto& start = laid_.starts[index];
    if (!start) return std::nullopt;
    if (layout_.from_office) return office_end(index);
    const Node& paragraph = main_.paragraphs[index];
    Node cell = paragraph.ancestor("w:tc");
    if (!cell || !cell.ancestor("w:tbl")) return last_page(*start, flow_bound_after(index), -INF, INF);
    const auto [x0, x1] = cell_columns(cell);
    // The next paragraph of the same cell.
    const std::size_t cell_end = past(cell, index + 1);
    if (std::size_t j = next_placed_[index + 1]; j < cell_end) return last_page(*start, *laid_.starts[j], x0, x1);
    // The next row of the table, else what follows the table.
    Node row = cell.ancestor("w:tr");
    Node table = row ? row.ancestor("w:tbl") : Node();
    Node next_row = row ? row.next_element_sibling() : Node();
    while (next_row && !next_row.is("w:tr")) next_row = next_row.next_element_sibling();
    std::size_t j = row ? past(row, index + 1) : index + 1;
    if (next_row) {
      const std::size_t row_end = past(next_row, j);
      if (auto top = highest_start(next_row, j, row_end)) return last_page(*start, *top, x0, x1);
      j = row_end;
    }
    if (table) j = past(table, j);
    return last_page(*start, bound_from(j), x0, x1);
  }

  std::optional<long long> table_end(std::size_t table) const {
    const Node& last = main_.table_last_paragraphs[table];
    auto index = last ? main_.index_of(last) : std::nullopt;
    if (!index || !laid_.starts[*index]) return std::nullopt;
    if (layout_.from_office) {
      // The table ends where the last of its last row's paragraphs ends (a cell beside the last
      // one can run on further).
      Node row = last.ancestor("w:tr");
      while (row && row.parent() != main_.tables[table]) row = row.parent().ancestor("w:tr");
      long long end = office_end(*index);
      for (std::size_t j = *index; row && j-- > 0 && inside(main_.paragraphs[j], row);)
        if (laid_.starts[j]) end = std::max(end, office_end(j));
      return end;
    }
    return last_page(*laid_.starts[*index], flow_bound_after(*index), -INF, INF);
  }

 private:
  const MainText& main_;
  const LaidOutProbe& laid_;
  const layout::LayoutResult& layout_;  // laid_.layout, or where the shared run keeps it
  std::vector<std::pair<double, double>> page_bands_;  // per page: top and bottom margin
  std::vector<std::size_t> next_placed_;  // per paragraph index: the first placed one from it on (size: none)
  mutable std::unordered_map<const void*, std::optional<layout::BookmarkPosition>> row_tops_;
  mutable std::unordered_map<const void*, std::size_t> grid_indexes_;  // cell -> its grid column
  mutable std::unordered_map<const void*, std::pair<std::vector<double>, double>> grids_;  // table -> grid, left

  static bool before(const layout::BookmarkPosition& a, const layout::BookmarkPosition& b) {
    return a.page != b.page ? a.page < b.page : a.top < b.top;
  }

  // The last page of a placed paragraph as the layout program gave it, else its start page.
  long long office_end(std::size_t index) const {
    const long long start = laid_.starts[index]->page;
    if (index < laid_.ends.size() && laid_.ends[index]) return std::max<long long>(start, *laid_.ends[index]);
    return start;
  }

  const layout::BookmarkPosition* start_of(const Node& paragraph) const {
    auto index = main_.index_of(paragraph);
    if (!index || !laid_.starts[*index]) return nullptr;
    return &*laid_.starts[*index];
  }

  // The first placed paragraph from `from` on; past the last one, a position after every page.
  layout::BookmarkPosition bound_from(std::size_t from) const {
    const std::size_t j = from < next_placed_.size() ? next_placed_[from] : laid_.starts.size();
    if (j < laid_.starts.size()) return *laid_.starts[j];
    return layout::BookmarkPosition{layout_.page_count + 1, 0, -INF};
  }

  // The index past the paragraphs of `element` (a table, row or cell) from `from` on: the first
  // index at or after `from` that is not inside it.
  std::size_t past(const Node& element, std::size_t from) const {
    if (auto end = main_.end_of(element)) return std::max(from, *end);
    std::size_t j = from;
    while (j < main_.paragraphs.size() && inside(main_.paragraphs[j], element)) ++j;
    return j;
  }

  // The highest start among the paragraphs [from, to) of a row, kept per row.
  std::optional<layout::BookmarkPosition> highest_start(const Node& row, std::size_t from, std::size_t to) const {
    auto [known, added] = row_tops_.try_emplace(row.raw());
    if (!added) return known->second;
    std::optional<layout::BookmarkPosition> top;
    for (std::size_t j = from; j < to; ++j)
      if (const auto& s = laid_.starts[j]; s && (!top || before(*s, *top))) top = s;
    known->second = top;
    return top;
  }
  layout::BookmarkPosition flow_bound_after(std::size_t index) const { return bound_from(index + 1); }

  // Whether page `page` (1-based) shows a word box whose middle lies vertically in
  // [top, bottom) of the text area and horizontally in [x0, x1).
  bool shows_text(int page, double top, double bottom, double x0, double x1) const {
    const auto& pages = layout_.pages;
    if (page < 1 || page > static_cast<int>(pages.size())) return false;
    const auto& laid_out = pages[static_cast<std::size_t>(page - 1)];
    const auto& band = page_bands_[static_cast<std::size_t>(page - 1)];
    top = std::max(top, band.first);
    bottom = std::min(bottom, laid_out.height - band.second);
    for (const auto& box : laid_out.words) {
      const double y = (box.top + box.bottom) / 2;
      const double x = (box.left + box.right) / 2;
      if (y >= top && y < bottom && x >= x0 && x < x1) return true;
    }
    return false;
  }

  long long last_page(const layout::BookmarkPosition& start, const layout::BookmarkPosition& bound, double x0,
                      double x1) const {
    if (bound.page <= start.page) return start.page;
    // Nothing follows: the layout ends with this part.
    if (bound.page > layout_.page_count) return std::max(start.page, layout_.page_count);
    if (shows_text(bound.page, -INF, bound.top - EDGE_TOLERANCE, x0, x1)) return bound.page;
    for (int page = bound.page - 1; page > start.page; --page)
      if (shows_text(page, -INF, INF, x0, x1)) return page;
    return start.page;
  }

  // The horizontal extent of a cell by its table's grid, placed by where the text of the table's
  // first column begins; unbounded where the grid or that text is unknown.
  std::pair<double, double> cell_columns(const Node& cell) const {
    Node row = cell.parent();
    Node table = row ? row.parent() : Node();
    if (!row || !row.is("w:tr") || !table || !table.is("w:tbl")) return {-INF, INF};
    auto& [grid, left] = grid_of(table);
    if (grid.size() < 2 || !std::isfinite(left)) return {-INF, INF};
    auto [known, added] = grid_indexes_.try_emplace(cell.raw(), 0);
    if (added) known->second = grid_index(row, cell);
    const std::size_t index = known->second;
    const std::size_t span = static_cast<std::size_t>(std::max(1LL, span_of(cell)));
    const double x0 = index == 0 ? -INF : left + grid[std::min(index, grid.size() - 1)] - EDGE_TOLERANCE;
    const double x1 = index + span >= grid.size() - 1 ? INF : left + grid[index + span] - EDGE_TOLERANCE;
    return {x0, x1};
  }

  static long long span_of(const Node& cell) {
    Node pr = cell.child("w:tcPr");
    Node span = pr ? pr.child("w:gridSpan") : Node();
    return span ? text::parse_int(span.attribute_or("w:val")).value_or(1) : 1;
  }

  static std::size_t grid_index(const Node& row, const Node& cell) {
    long long index = 0;
    if (Node pr = row.child("w:trPr"))
      if (Node before = pr.child("w:gridBefore")) index = text::parse_int(before.attribute_or("w:val")).value_or(0);
    for (Node c = row.first_element_child(); c && c != cell; c = c.next_element_sibling())
      if (c.is("w:tc")) index += std::max(1LL, span_of(c));
    return static_cast<std::size_t>(std::clamp(index, 0LL, 1LL << 20));
  }

  std::pair<std::vector<double>, double>& grid_of(const Node& table) const {
    auto it = grids_.find(table.raw());
    if (it != grids_.end()) return it->second;
    std::vector<double> grid{0};
    if (Node columns = table.child("w:tblGrid"))
      for (const auto& column : columns.children("w:gridCol")) grid.push_back(grid.back() + twips(column, "w:w", 0));
    double left = INF;
    for (const auto& row : table.children("w:tr")) {
      Node first = row.child("w:tc");
      if (!first || grid_index(row, first) != 0) continue;
      for (const auto& p : first.descendants("w:p"))
        if (const auto* start = start_of(p)) {
          if (start->left > 0) left = std::min(left, start->left - CELL_LEFT_MARGIN);
          break;
        }
    }
    return grids_.emplace(table.raw(), std::make_pair(std::move(grid), left)).first->second;
  }
};

// ---- places named by an element path ------------------------------------------------------

// The elements that element paths as libxml2 writes them ("/w:document/w:body/w:tbl[2]/w:tr/w:tc[3]":
// qualified names, "*" for an element of a default namespace, a 1-based position among the
// siblings of that name where there are several) name in one document. Each element's children
// are grouped by name the first time a path steps through it, so that a long body is walked once
// for all the paths a check asks for, not once per path.
class ElementPaths {
 public:
  explicit ElementPaths(const xml::Document& document) : document_(document) {}

  // The element `path` names; a null node when none.
  Node at(std::string_view path) const {
    Node current;
    std::size_t at = 0;
    while (at < path.size()) {
      if (path[at] != '/') return Node();
      const std::size_t end = std::min(path.find('/', at + 1), path.size());
      std::string_view step = path.substr(at + 1, end - at - 1);
      at = end;
      long long position = 1;
      if (const auto open = step.find('['); open != std::string_view::npos) {
        if (step.back() != ']') return Node();
        const auto number = text::parse_int(step.substr(open + 1, step.size() - open - 2));
        if (!number || *number < 1) return Node();
        position = *number;
        step = step.substr(0, open);
      }
      Node found;
      if (!current) {
        if (Node root = document_.root(); root && (step == "*" || root.qualified_name() == step) && position == 1)
          found = root;
      } else {
        const auto& named = children_of(current);
        const auto it = named.find(step);
        if (it != named.end() && position <= static_cast<long long>(it->second.size()))
          found = it->second[static_cast<std::size_t>(position - 1)];
      }
      if (!found) return Node();
      current = found;
    }
    return current;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  using Named = std::unordered_map<std::string, std::vector<Node>, Hash, std::equal_to<>>;

  // The element children of `parent` under their qualified names, and all of them under "*".
  const Named& children_of(const Node& parent) const {
    auto it = children_.find(parent.raw());
    if (it != children_.end()) return it->second;
    Named named;
    auto& every = named["*"];
    for (Node child = parent.first_element_child(); child; child = child.next_element_sibling()) {
      every.push_back(child);
      named[child.qualified_name()].push_back(child);
    }
    return children_.emplace(parent.raw(), std::move(named)).first->second;
  }

  const xml::Document& document_;
  mutable std::unordered_map<const void*, Named> children_;
};

// The main-text paragraph of the place an element path names: the outermost main-text paragraph
// holding it, else the first one inside it.
std::optional<std::size_t> main_paragraph_at(const StartProbe& probe, const ElementPaths& paths,
                                             const std::string& path) {
  const Node element = paths.at(path);
  if (!element) return std::nullopt;
  std::optional<std::size_t> outermost;
  for (Node n = element; n; n = n.parent())
    if (auto index = probe.main.index_of(n)) outermost = index;
  if (outermost) return outermost;
  for (const auto& paragraph : element.descendants("w:p"))
    if (auto index = probe.main.index_of(paragraph)) return index;
  return std::nullopt;
}

// ---- places of findings' own text ---------------------------------------------------------

// Where the text of a place begins in the main text: in main-text paragraph `paragraph`, right
// before `node` (a run or another element of the paragraph); inside the run `node` at its child
// `piece` and, for a w:t, code point `at` of its text, when `piece` is set. A null node: the
// paragraph's start.
struct PlacePoint {
  std::size_t paragraph = 0;
  Node node{};
  Node piece{};
  std::size_t at = 0;
};

bool in_text_box(const Node& node) {
  for (Node up = node; up; up = up.parent())
    if (up.is("w:txbxContent") || up.is("mc:Fallback")) return true;
  return false;
}

// The code points a run's child adds to its paragraph's own text (docx::Run::text).
long long own_length(const Node& child) {
  if (child.is("w:t")) return static_cast<long long>(text::length(child.text_content()));
  if (child.is("w:tab") || child.is("w:ptab") || child.is("w:cr") || child.is("w:noBreakHyphen")) return 1;
  if (child.is("w:br")) {
    const auto type = child.attribute("w:type");
    return !type || *type == "textWrapping" ? 1 : 0;
  }
  return 0;
}

// The point at `offset` of a paragraph's own text: its direct runs and its hyperlinks' runs.
std::optional<PlacePoint> own_text_point(const Node& paragraph, std::size_t index, long long offset) {
  long long at = 0;
  auto in_run = [&](const Node& run) -> std::optional<PlacePoint> {
    for (Node child = run.first_element_child(); child; child = child.next_element_sibling()) {
      const long long n = own_length(child);
      if (n > 0 && offset < at + n)
        return PlacePoint{index, run, child, child.is("w:t") ? static_cast<std::size_t>(offset - at) : 0};
      at += n;
    }
    return std::nullopt;
  };
  for (Node child = paragraph.first_element_child(); child; child = child.next_element_sibling()) {
    if (child.is("w:r")) {
      if (auto point = in_run(child)) return point;
    } else if (child.is("w:hyperlink")) {
      for (Node run = child.first_element_child(); run; run = run.next_element_sibling())
        if (run.is("w:r"))
          if (auto point = in_run(run)) return point;
    }
  }
  return std::nullopt;
}

// The point at `offset` of the texts of every w:t and w:instrText of a paragraph (how a comment's
// range counts).
std::optional<PlacePoint> range_text_point(const Node& paragraph, std::size_t index, long long offset) {
  long long at = 0;
  for (const auto& element : paragraph.descendant_elements()) {
    if (!element.is("w:t") && !element.is("w:instrText")) continue;
    const auto n = static_cast<long long>(text::length(element.text_content()));
    if (n > 0 && offset < at + n) {
      if (in_text_box(element) || !element.parent().is("w:r")) return PlacePoint{index};
      return PlacePoint{index, element.parent(), element, element.is("w:t") ? static_cast<std::size_t>(offset - at) : 0};
    }
    at += n;
  }
  return std::nullopt;
}

// Where a text place's text begins; nullopt where the document holds no such place (no element at
// its path, an offset past the text, a place in a text box).
std::optional<PlacePoint> place_point(const ElementPaths& paths, const MainText& main, const TextPlace& place) {
  const Node element = paths.at(place.element_path);
  if (!element || in_text_box(element)) return std::nullopt;
  if (place.offset && *place.offset < 0) return std::nullopt;
  if (element.is("w:tc") || element.is("w:tr")) {
    // A cell: the cell paragraph whose text holds the offset begins there.
    if (!place.offset) return std::nullopt;
    std::optional<PlacePoint> found;
    for (const auto& [paragraph, start] : docx_text_scanner::paragraph_offsets(element)) {
      if (start > *place.offset) break;
      const auto index = main.index_of(paragraph);
      if (index && has_text(paragraph) && !in_text_box(paragraph)) found = PlacePoint{*index};
    }
    return found;
  }
  // A paragraph, or an element inside one: the outermost main-text paragraph that holds it.
  std::optional<std::size_t> index;
  Node paragraph;
  for (Node up = element; up; up = up.parent())
    if (auto i = main.index_of(up)) {
      index = i;
      paragraph = up;
    }
  if (!index) return std::nullopt;
  if (place.offset)
    return place.comment_range ? range_text_point(paragraph, *index, *place.offset)
                               : own_text_point(paragraph, *index, *place.offset);
  if (element == paragraph) return PlacePoint{*index};
  Node before = element;
  for (Node up = element; up && up != paragraph; up = up.parent())
    if (up.is("w:r")) before = up;
  return PlacePoint{*index, before};
}

// The text a paragraph lays out, in document order: every w:t (a tab as "\t", a line break as
// "\n"), in its runs, hyperlinks, insertions, fields and content controls alike; not what tracked
// changes deleted or moved away, field instructions, or the text of its text boxes. `at` becomes
// where `point` begins in it when the walk meets the point.
void laid_out_text(const Node& element, const PlacePoint& point, std::u32string& text, std::optional<std::size_t>& at) {
  for (Node child = element.first_element_child(); child; child = child.next_element_sibling()) {
    if (child == point.node && !point.piece) at = text.size();
    if (element == point.node && child == point.piece) at = text.size() + (child.is("w:t") ? point.at : 0);
    if (child.is("w:t")) {
      text += text::to_u32(child.text_content());
    } else if (own_length(child) > 0) {
      text += child.is("w:tab") || child.is("w:ptab") ? U'\t' : child.is("w:noBreakHyphen") ? U'\u2011' : U'\n';
    } else if (!child.is("w:txbxContent") && !child.is("mc:Fallback") && !child.is("w:del") &&
               !child.is("w:moveFrom") && !child.is("w:delText") && !child.is("w:instrText") &&
               !child.is("w:pPr") && !child.is("w:rPr")) {
      laid_out_text(child, point, text, at);
    }
  }
}

// The text a paragraph lays out and the offset in it where `point` begins; nullopt where the
// point lies in none of it.
std::optional<std::pair<std::u32string, std::size_t>> laid_out_text_at(const Node& paragraph, const PlacePoint& point) {
  std::u32string text;
  std::optional<std::size_t> at;
  laid_out_text(paragraph, point, text, at);
  if (!at) return std::nullopt;
  const std::size_t offset = std::min(*at, text.size());
  return std::make_pair(std::move(text), offset);
}

// Where a page start the layout program gave inside a paragraph stands in the text the paragraph
// lays out (laid_out_text): where the text around it is found nearest to its offset (the office counts some
// characters otherwise: field results, objects set in the line), else at its offset.
std::size_t own_offset_of(const std::u32string& text, const layout::OfficePageStart& start) {
  const auto offset = static_cast<std::size_t>(std::min<long long>(start.offset, static_cast<long long>(text.size())));
  auto distance = [offset](std::size_t at) { return at > offset ? at - offset : offset - at; };
  auto nearest = [&](const std::u32string& key, std::size_t shift) -> std::optional<std::size_t> {
    if (key.empty()) return std::nullopt;
    std::optional<std::size_t> best;
    for (std::size_t found = text.find(key); found != std::u32string::npos; found = text.find(key, found + 1)) {
      const std::size_t at = found + shift;
      if (!best || distance(at) < distance(*best)) best = at;
      if (at > offset) break;
    }
    return best;
  };
  constexpr std::size_t SHORT = 8;
  const std::u32string after = text::to_u32(start.after);
  const std::u32string before = text::to_u32(start.before);
  if (auto at = nearest(after, 0)) return *at;
  if (auto at = nearest(before, before.size())) return *at;
  if (after.size() > SHORT)
    if (auto at = nearest(after.substr(0, SHORT), 0)) return *at;
  if (before.size() > SHORT)
    if (auto at = nearest(before.substr(before.size() - SHORT), SHORT)) return *at;
  return offset;
}

// The page of a point inside a paragraph over pages from where the layout program said each of
// its later pages begins; nullopt where it said nothing of the paragraph or the point is not in its
// own text.
std::optional<long long> page_from_page_starts(const LaidOutProbe& laid, const Node& paragraph, const PlacePoint& point,
                                               long long first_page, long long last_page) {
  const auto starts = laid.page_starts.find(point.paragraph);
  if (starts == laid.page_starts.end() || starts->second.empty()) return std::nullopt;
  const auto own = laid_out_text_at(paragraph, point);
  if (!own) return std::nullopt;
  int pages_after = 0;
  for (const auto& start : starts->second)
    if (own_offset_of(own->first, start) <= own->second) pages_after = std::max(pages_after, start.pages_after);
  return std::clamp<long long>(first_page + pages_after, first_page, last_page);
}

// Whether nothing is drawn before a point in its paragraph (no text, tab, break or object).
bool at_paragraph_start(const Node& paragraph, const PlacePoint& point) {
  if (!point.node) return true;
  auto draws = [](const Node& element) {
    if (element.is("w:t")) return !element.text_content().empty();
    return own_length(element) > 0 || element.is("w:sym") || element.is("w:drawing") || element.is("w:pict") ||
           element.is("w:object");
  };
  for (const auto& element : paragraph.descendant_elements()) {
    if (element == point.node) {
      if (!point.piece) return true;
      for (Node child = point.node.first_element_child(); child && child != point.piece;
           child = child.next_element_sibling())
        if (draws(child)) return false;
      return point.at == 0;
    }
    if (draws(element) && !in_text_box(element)) return false;
  }
  return true;
}

// Splits `run` where its text at child `piece` (code point `at` of a w:t's text) begins: the part
// before stays, the rest goes into a copy of the run (its properties with it) right after it.
// Returns the copy.
Node split_run(Node run, const Node& piece, std::size_t at) {
  Node rest = run.insert_copy_after(run);
  const std::vector<Node> mine = run.element_children();
  const std::vector<Node> theirs = rest.element_children();
  bool after = false;
  for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    Node own = mine[i];
    Node copy = theirs[i];
    if (own.is("w:rPr")) continue;
    if (own == piece) {
      after = true;
      if (own.is("w:t") && at > 0) {
        const std::u32string whole = text::to_u32(own.text_content());
        own.set_text(text::from_u32(whole.substr(0, at)));
        copy.set_text(text::from_u32(whole.substr(std::min(at, whole.size()))));
        own.set_attribute("xml:space", "preserve");
        copy.set_attribute("xml:space", "preserve");
      } else {
        own.remove();
      }
      continue;
    }
    if (after) own.remove();
    else copy.remove();
  }
  return rest;
}

// A place inside a paragraph over pages, its paragraph's first and last page.
struct PendingPlace {
  TextPlace place;
  long long first_page = 0;
  long long last_page = 0;
};

// The pages of places inside paragraphs over pages: a copy of the document marked at each place
// and at its paragraph's start, laid out once. A place stands as many pages after its paragraph's
// first page as its mark after the paragraph's mark in that layout (so the office's parity pages,
// which never fall inside a paragraph, need not be known), within the paragraph's pages.
std::map<TextPlace, long long> pages_of_places(const std::string& path, const std::vector<PendingPlace>& pending,
                                               layout::LayoutBackend& backend, const LocatorOptions& options,
                                               std::stop_token stop) {
  std::map<TextPlace, long long> pages;
  if (pending.empty()) return pages;
  zip_archive::ZipReader archive(path);
  xml::Document document = xml::Document::parse(archive.read(DOCUMENT_PART), DOCUMENT_PART);
  const MainText main = read_main_text(document);
  struct Point {
    std::size_t pending = 0;
    PlacePoint point;
    std::size_t order = 0;  // of its node among its paragraph's elements
    std::string mark;
  };
  std::vector<Point> points;
  const ElementPaths paths(document);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    auto point = place_point(paths, main, pending[i].place);
    if (!point || !point->node) continue;
    std::size_t order = 0;
    for (const auto& element : main.paragraphs[point->paragraph].descendant_elements()) {
      if (element == point->node) break;
      ++order;
    }
    std::size_t piece = 0;
    for (Node child = point->node.first_element_child(); child && child != point->piece; child = child.next_element_sibling())
      ++piece;
    points.push_back({i, *point, order * 4096 + std::min<std::size_t>(piece, 4095), {}});
  }
  if (points.empty()) return pages;
  // Marked from the last point backwards: a run split at a later point keeps every earlier one.
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
    if (a.point.paragraph != b.point.paragraph) return a.point.paragraph > b.point.paragraph;
    if (a.order != b.order) return a.order > b.order;
    return a.point.at > b.point.at;
  });
  BookmarkPlacer placer(document);
  for (auto& point : points) {
    Node before = point.point.node;
    if (point.point.piece && before.is("w:r")) {
      bool first = point.point.at == 0;
      for (Node child = before.first_element_child(); first && child && child != point.point.piece;
           child = child.next_element_sibling())
        if (!child.is("w:rPr")) first = false;
      if (!first) before = split_run(before, point.point.piece, point.point.at);
    }
    point.mark = placer.mark_before(before);
  }
  std::map<std::size_t, std::string> starts;
  for (const auto& point : points)
    if (!starts.count(point.point.paragraph))
      starts.emplace(point.point.paragraph, placer.mark(main.paragraphs[point.point.paragraph]));
  layout::LayoutOptions layout_options;
  layout_options.stop = std::move(stop);
  if (options.office_queries) layout_options.office = layout::OfficeQueries{.point_prefix = placer.any_prefix()};
  const layout::LayoutResult layout = lay_out_probe(archive, document, backend, options, layout_options);
  for (const auto& point : points) {
    const auto start = layout.bookmark_page(starts[point.point.paragraph]);
    const auto at = layout.bookmark_page(point.mark);
    if (!start || !at) continue;
    const PendingPlace& place = pending[point.pending];
    pages[place.place] = std::clamp<long long>(place.first_page + (*at - *start), place.first_page, place.last_page);
  }
  return pages;
}

// What a map asks for, numbered as the map keys it, with the main-text paragraph of each.
struct MapPlan {
  bool full = false;
  bool scan_identities = false;
  std::vector<std::pair<long long, std::size_t>> paragraphs;  // key -> main-text paragraph
  std::vector<std::pair<long long, std::size_t>> tables;      // position -> table index
  std::vector<std::pair<std::string, std::pair<long long, bool>>> part_sections;
  // Per shape entry: its page goes under its top-level position, and under its text-box ordinal.
  std::vector<std::pair<bool, bool>> shapes;
  std::vector<std::pair<std::string, std::size_t>> element_paths;  // path -> main-text paragraph
  std::vector<std::pair<TextPlace, PlacePoint>> places;

  bool empty() const {
    return paragraphs.empty() && tables.empty() && part_sections.empty() && element_paths.empty() &&
           places.empty() &&
           std::none_of(shapes.begin(), shapes.end(), [](const auto& s) { return s.first || s.second; });
  }
  // Whether paragraphs' and tables' last pages are read (from the laid-out text on the PDF route).
  bool needs_text() const { return full || !tables.empty() || !places.empty(); }
};

MapPlan plan_map(const StartProbe& probe, const PageLocationTargets* targets) {
  const MainText& main = probe.main;
  MapPlan plan;
  plan.full = targets == nullptr;
  plan.scan_identities = plan.full || !targets->textbox_object_ids.empty() || !targets->native_shape_object_ids.empty();
  if (plan.full) {
    for (std::size_t i = 0; i < main.paragraphs.size(); ++i) plan.paragraphs.emplace_back(static_cast<long long>(i + 1), i);
  } else {
    for (long long number : targets->paragraphs)
      if (number >= 1 && number <= static_cast<long long>(main.body_paragraphs.size()))
        if (auto index = main.index_of(main.body_paragraphs[static_cast<std::size_t>(number - 1)]))
          plan.paragraphs.emplace_back(number, *index);
  }
  if (!plan.full) {
    const ElementPaths paths(probe.document);
    for (const auto& path : targets->element_paths)
      if (auto index = main_paragraph_at(probe, paths, path)) plan.element_paths.emplace_back(path, *index);
    for (const auto& place : targets->text_places)
      if (auto point = place_point(paths, main, place)) plan.places.emplace_back(place, *point);
  }
  const auto table_count = static_cast<long long>(main.tables.size());
  for (long long position = 1; position <= table_count; ++position)
    if ((plan.full || targets->tables.count(position)) && main.table_last_paragraphs[static_cast<std::size_t>(position - 1)])
      plan.tables.emplace_back(position, static_cast<std::size_t>(position - 1));

  if (!plan.full && !targets->header_footer_parts.empty()) {
    const auto probe_package = docx::Package::open(probe.path);
    const auto labels = docx_text_scanner::header_footer_usage_labels(*probe_package);
    for (const auto& part : targets->header_footer_parts) {
      auto label = labels.find(part);
      if (label == labels.end()) continue;
      auto special = special_part_section(label->second);
      if (!special || special->first < 1 || special->first > main.section_count) continue;
      if (!main.section_first_paragraphs[static_cast<std::size_t>(special->first - 1)]) continue;
      plan.part_sections.emplace_back(part, *special);
    }
  }

  long long ordinal = 0;
  for (const auto& shape : main.shapes) {
    const bool position = plan.scan_identities || targets->native_shapes.count(shape.position) > 0;
    bool textbox = false;
    if (shape.has_text) {
      ++ordinal;
      textbox = plan.scan_identities || targets->textboxes.count(ordinal) > 0;
    }
    plan.shapes.emplace_back(position, textbox);
  }
  return plan;
}

// The map from the start probe's layout; places inside paragraphs over pages are left in
// `pending` (their paragraph's first page stands in the map until they are placed).
PagePositionMap answer_map(const StartProbe& probe, const MapPlan& plan, const LaidOutProbe& laid,
                           const layout::LayoutResult& layout, std::vector<PendingPlace>& pending) {
  const MainText& main = probe.main;
  auto start_page = [&](const Node& paragraph) -> std::optional<long long> {
    auto index = paragraph ? main.index_of(paragraph) : std::nullopt;
    if (!index || !laid.starts[*index]) return std::nullopt;
    return laid.starts[*index]->page;
  };
  PagePositionMap map;
  const FlowEnds ends(main, laid, layout);
  for (const auto& [key, index] : plan.paragraphs) {
    auto page = plan.full ? ends.paragraph_end(index) : start_page(main.paragraphs[index]);
    if (page) map.paragraph_pages[key] = *page;
  }
  for (const auto& [position, index] : plan.tables) {
    if (auto page = ends.table_end(index)) map.table_pages[position] = *page;
    if (auto page = start_page(main.table_first_paragraphs[index])) map.table_first_pages[position] = *page;
  }
  for (const auto& [path, index] : plan.element_paths)
    if (auto page = start_page(main.paragraphs[index])) map.element_path_pages[path] = *page;
  for (const auto& [place, point] : plan.places) {
    const Node& paragraph = main.paragraphs[point.paragraph];
    const auto first = start_page(paragraph);
    if (!first) continue;
    map.text_place_pages[place] = *first;
    const auto last = ends.paragraph_end(point.paragraph);
    if (!last || *last <= *first || at_paragraph_start(paragraph, point)) continue;
    if (auto page = page_from_page_starts(laid, paragraph, point, *first, *last)) map.text_place_pages[place] = *page;
    else pending.push_back({place, *first, *last});
  }
  for (const auto& [part, section] : plan.part_sections) {
    auto page = start_page(main.section_first_paragraphs[static_cast<std::size_t>(section.first - 1)]);
    if (!page) continue;
    long long shown = *page;
    if (section.second && shown % 2 != 0) shown += 1;
    map.header_footer_part_pages[part] = shown;
  }
  // Shapes take the page of their host paragraph's start.
  long long ordinal = 0;
  for (std::size_t i = 0; i < main.shapes.size(); ++i) {
    const auto& shape = main.shapes[i];
    if (shape.has_text) ++ordinal;
    const auto [position, textbox] = plan.shapes[i];
    if (!position && !textbox) continue;
    const auto page = start_page(shape.host);
    if (!page) continue;
    if (position) map.native_shape_pages[shape.position] = *page;
    if (textbox) map.textbox_pages[ordinal] = *page;
    if (!plan.scan_identities) continue;
    for (const auto& identity : shape.identities) {
      map.native_shape_object_pages[identity] = *page;
      if (shape.has_text) map.textbox_object_pages[identity] = *page;
    }
  }
  return map;
}

PagePositionMap wrap_failures(const std::function<PagePositionMap()>& work) {
  try {
    return work();
  } catch (const PageLocationError&) {
    throw;
  } catch (const std::exception& error) {
    throw PageLocationError(error.what());
  }
}

// Runs `work` on a thread of its own and waits for it, calling `poll` (when there is one) about
// every 100 ms meanwhile. A stop through `outer`, or a failure `poll` throws, stops the work
// through its stop token; the failure passes once the work has ended, as does the work's own.
template <class T>
T run_polled(const std::function<T(std::stop_token)>& work, const std::function<void()>& poll,
             std::stop_token outer) {
  std::stop_source stop;
  std::stop_callback forward(outer, [&stop] { stop.request_stop(); });
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<T> result;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      result.emplace(work(stop.get_token()));
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    done_cv.notify_all();
  });
  std::exception_ptr polled;
  {
    std::unique_lock lock(mutex);
    while (!done_cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
      if (!poll || polled) continue;
      lock.unlock();
      try {
        poll();
      } catch (...) {
        polled = std::current_exception();
        stop.request_stop();
      }
      lock.lock();
    }
  }
  worker.join();
  if (polled) std::rethrow_exception(polled);
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace

// ---- the shared layout --------------------------------------------------------------------

struct SharedPageLayout::State {
  std::string path;
  LocatorOptions options;
  std::shared_ptr<layout::LayoutBackend> keep;
  layout::LayoutBackend* backend = nullptr;
  bool keep_probe = true;

  std::mutex mutex;  // guards everything below but the thread; the run holds it only to hand its answer over
  std::mutex join_mutex;  // guards the run's thread object (taken after `mutex`, never before it)
  std::condition_variable finished_cv;
  bool started = false;
  bool finished = false;
  bool used = false;  // a consumer has waited for the run
  std::thread runner;
  std::stop_source stop;
  std::function<void()> poll;  // what the uses run while they wait
  // The run's answer, set once when it finishes: the probe and its layout, or the first failure
  // (the backend missing, the package refused, the probe or the layout failing). The layout is
  // kept once, in `starts` (`laid` keeps the probe's paragraph starts); without `keep_probe` the
  // probe is null until a page map asks for it again.
  std::unique_ptr<StartProbe> probe;
  LaidOutProbe laid;
  ParagraphStartLayout starts;
  std::size_t probe_paragraphs = 0;  // the main-text paragraphs of the probe laid out
  std::exception_ptr failure;

  ~State() { cancel(); }

  // The statistics alone, from the layout program itself: a probe without marks (the accepted
  // text), laid out for the page count, the lines and the drawings' pages.
  bool run_unmarked(const std::stop_token& token) {
    if (options.count_lines && !options.office_line_counts) return false;
    std::unique_ptr<ProbeFile> file;
    {
      zip_archive::ZipReader archive(path);
      const xml::Document document = xml::Document::parse(archive.read(DOCUMENT_PART), DOCUMENT_PART);
      // Parity pages the office may insert are taken out from the marked run's word boxes.
      if (may_hold_parity_pages(section_paging(read_main_text(document)))) return false;
      file = write_probe(archive, document, options);
    }
    layout::LayoutOptions layout_options;
    layout_options.office = layout::OfficeQueries{
        .count_lines = options.count_lines, .shape_pages = true, .explain_lines = options.explain_lines};
    layout_options.stop = token;
    layout::LayoutResult result = lay_out_probe_file(*file, *backend, layout_options);
    if (!result.from_office) return false;
    std::lock_guard lock(mutex);
    starts.layout = std::move(result);
    starts.unmarked = true;
    laid.layout.page_count = starts.layout.page_count;
    return true;
  }

  // The run: checks the backend and the package, reads the probe and lays it out.
  void run(std::stop_token token) {
    std::unique_ptr<StartProbe> made;
    std::vector<long long> numbers;
    std::size_t paragraphs = 0;
    LaidOutProbe laid_out;
    std::exception_ptr failed;
    try {
      require_backend(*backend);
      require_valid_package(path);
      if (options.statistics_only && options.office_queries && backend->answers_itself() && run_unmarked(token)) {
        std::lock_guard lock(mutex);
        finished = true;
        finished_cv.notify_all();
        return;
      }
      made = make_start_probe(path);
      std::unique_ptr<ProbeFile> file;
      {
        zip_archive::ZipReader archive(path);
        file = write_probe(archive, made->document, options);
      }
      // The marks and numbers serve this run only: later page maps read the starts taken here.
      numbers = std::move(made->element_numbers);
      paragraphs = made->main.paragraphs.size();
      const std::vector<std::string> marks = std::move(made->marks);
      const std::vector<SectionPaging> sections = made->sections;
      const std::vector<UnmarkedParagraph> unmarked = made->unmarked;
      const std::string mark_prefix = made->mark_prefix;
      const WordPlaces places = word_places(made->main);
      // Written, the probe is read again only by page maps: it need not stay through the layout.
      if (!keep_probe) made.reset();
      laid_out = start_probe_starts(
          lay_out_probe_file(*file, *backend, start_probe_options(true, token, options, mark_prefix, true, sections)),
          marks, sections, unmarked);
      place_as_word(laid_out, places);
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard lock(mutex);
    if (failed) {
      failure = failed;
    } else {
      for (std::size_t i = 0; i < laid_out.starts.size(); ++i)
        if (laid_out.starts[i]) starts.starts.emplace_hint(starts.starts.end(), numbers[i], *laid_out.starts[i]);
      // The bookmarks are the probe's own: every use reads the starts taken from them.
      laid_out.layout.bookmark_pages.clear();
      laid_out.layout.bookmark_positions.clear();
      starts.layout = std::move(laid_out.layout);
      laid = std::move(laid_out);
      probe_paragraphs = paragraphs;
      probe = std::move(made);
    }
    finished = true;
    finished_cv.notify_all();
  }

  // The run, then the pages its probe and layout took on this thread handed back (the check's
  // own threads would not reuse them).
  void run_and_release(std::stop_token token) {
    run(std::move(token));
    memory::release_free_pages();
  }

  void start_locked() {
    if (started) return;
    started = true;
    std::lock_guard guard(join_mutex);
    runner = std::thread([this, token = stop.get_token()] { run_and_release(token); });
  }

  // Waits (the lock held by `lock`) for the run, started when it was not; `poll` runs about every
  // 100 ms while it waits, without the lock, and a failure it throws gives the run up and passes.
  void wait_locked(std::unique_lock<std::mutex>& lock, const std::function<void()>& poll) {
    start_locked();
    used = true;
    while (!finished) {
      if (!poll) {
        finished_cv.wait(lock, [this] { return finished; });
        break;
      }
      if (finished_cv.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished; })) break;
      lock.unlock();
      try {
        poll();
      } catch (...) {
        cancel();
        lock.lock();
        throw;
      }
      lock.lock();
    }
    // The run has handed its answer over; its thread only returns now.
    lock.unlock();
    join();
    lock.lock();
  }

  void join() {
    std::lock_guard guard(join_mutex);
    if (runner.joinable()) runner.join();
  }

  void cancel() {
    stop.request_stop();
    join();
  }

  const LaidOutProbe& laid_out() const {
    if (failure) std::rethrow_exception(failure);
    return laid;
  }

};

SharedPageLayout::SharedPageLayout(std::string path, LocatorOptions options, bool keep_probe)
    : state_(std::make_unique<State>()) {
  state_->path = std::move(path);
  state_->keep_probe = keep_probe;
  state_->options = options;
  state_->backend = options.backend;
  if (!state_->backend) {
    state_->keep = layout::default_backend();
    state_->backend = state_->keep.get();
  }
}

SharedPageLayout::~SharedPageLayout() = default;

const std::string& SharedPageLayout::path() const noexcept { return state_->path; }

void SharedPageLayout::start() {
  std::lock_guard lock(state_->mutex);
  state_->start_locked();
}

bool SharedPageLayout::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

void SharedPageLayout::set_poll(std::function<void()> poll) {
  std::lock_guard lock(state_->mutex);
  state_->poll = std::move(poll);
}

void SharedPageLayout::wait(const std::function<void()>& poll) {
  std::unique_lock lock(state_->mutex);
  state_->wait_locked(lock, poll);
}

void SharedPageLayout::wait() {
  std::unique_lock lock(state_->mutex);
  const auto poll = state_->poll;
  state_->wait_locked(lock, poll);
}

void SharedPageLayout::cancel() { state_->cancel(); }

PagePositionMap SharedPageLayout::page_map(const PageLocationTargets* targets) {
  std::unique_lock lock(state_->mutex);
  const auto poll = state_->poll;
  state_->wait_locked(lock, poll);
  std::vector<PendingPlace> pending;
  PagePositionMap map = wrap_failures([&] {
    const LaidOutProbe& laid = state_->laid_out();
    // A run for the statistics alone placed no paragraph: the map takes a layout of its own.
    if (state_->starts.unmarked) return build_word_page_map(state_->path, targets, state_->options);
    if (!state_->probe) {
      // Read again as the run read it; a document changed since (other paragraphs) is laid out
      // afresh.
      auto again = make_start_probe(state_->path);
      if (again->main.paragraphs.size() != state_->probe_paragraphs)
        return build_word_page_map(state_->path, targets, state_->options);
      state_->probe = std::move(again);
    }
    const StartProbe& probe = *state_->probe;
    const MapPlan plan = plan_map(probe, targets);
    if (plan.empty()) return PagePositionMap{};
    return answer_map(probe, plan, laid, state_->starts.layout, pending);
  });
  if (pending.empty()) return map;
  // The places inside paragraphs over pages take a layout of their own, given up by a stop of the
  // shared layout or a failing poll (whose failure passes). Where it fails, they keep their
  // paragraph's first page.
  const auto places = run_polled<std::map<TextPlace, long long>>(
      [&](std::stop_token stop) {
        try {
          return pages_of_places(state_->path, pending, *state_->backend, state_->options, std::move(stop));
        } catch (const std::exception&) {
          return std::map<TextPlace, long long>{};
        }
      },
      poll, state_->stop.get_token());
  for (const auto& [place, page] : places) map.text_place_pages[place] = page;
  return map;
}

const ParagraphStartLayout& SharedPageLayout::paragraph_starts() {
  std::unique_lock lock(state_->mutex);
  const auto poll = state_->poll;
  state_->wait_locked(lock, poll);
  state_->laid_out();
  return state_->starts;
}

// ---- the builders -----------------------------------------------------------------------

PagePositionMap build_word_page_map(const std::string& path, const PageLocationTargets* targets,
                                    const LocatorOptions& options) {
  std::shared_ptr<layout::LayoutBackend> keep;
  layout::LayoutBackend& backend = backend_of(options, keep);
  require_backend(backend);
  require_valid_package(path);
  return wrap_failures([&] {
    const auto probe = make_start_probe(path);
    const MapPlan plan = plan_map(*probe, targets);
    if (plan.empty()) return PagePositionMap{};
    const LaidOutProbe laid = lay_out_start_probe(*probe, backend, options, plan.needs_text());
    std::vector<PendingPlace> pending;
    PagePositionMap map = answer_map(*probe, plan, laid, laid.layout, pending);
    // Where the layout of the places fails, they keep their paragraph's first page.
    try {
      for (auto& [place, page] : pages_of_places(path, pending, backend, options, {})) map.text_place_pages[place] = page;
    } catch (const std::exception&) {
    }
    return map;
  });
}

std::map<long long, long long> build_word_xml_paragraph_page_map(const std::string& path,
                                                                 const std::vector<long long>& paragraph_indices,
                                                                 bool top_level_only, const LocatorOptions& options) {
  std::set<long long> wanted;
  for (long long number : paragraph_indices)
    if (number > 0) wanted.insert(number);
  std::map<long long, long long> pages;
  if (wanted.empty()) return pages;

  std::shared_ptr<layout::LayoutBackend> keep;
  layout::LayoutBackend& backend = backend_of(options, keep);
  require_backend(backend);
  require_valid_package(path);

  zip_archive::ZipReader archive(path);
  xml::Document document = xml::Document::parse(archive.read(DOCUMENT_PART), DOCUMENT_PART);
  std::vector<Node> candidates;
  if (top_level_only) {
    Node body = document.root() ? document.root().child("w:body") : Node();
    if (body) candidates = body.children("w:p");
  } else if (document.root()) {
    candidates = document.root().descendants("w:p");
  }

  std::vector<std::pair<long long, Node>> targets;
  for (long long number : wanted)
    if (number <= static_cast<long long>(candidates.size()))
      targets.emplace_back(number, candidates[static_cast<std::size_t>(number - 1)]);
  if (targets.empty()) return pages;

  // Where a main-text paragraph that lays out empty is asked for, or the office may have inserted
  // pages for numbering parity, the main text is marked as the start probe marks it (its empty
  // paragraphs placed from their neighbours) and, for parity pages, the pages' words read.
  const MainText main = read_main_text(document);
  const std::vector<SectionPaging> sections = section_paging(main);
  bool whole = may_hold_parity_pages(sections);
  for (const auto& [number, paragraph] : targets)
    if (main.index_of(paragraph) && lays_out_empty(paragraph)) whole = true;
  BookmarkPlacer placer(document);
  std::vector<std::string> main_marks(whole ? main.paragraphs.size() : 0);
  std::vector<UnmarkedParagraph> unmarked;
  layout::LayoutOptions layout_options;
  if (whole) {
    const auto section_ends = section_ends_to_mark(main, sections);
    for (std::size_t i = 0; i < main.paragraphs.size(); ++i)
      if (!lays_out_empty(main.paragraphs[i]) || section_ends.count(main.paragraphs[i].raw()))
        main_marks[i] = placer.mark(main.paragraphs[i]);
    unmarked = plan_unmarked(main, sections, main_marks);
    layout_options.read_words = may_hold_parity_pages(sections);
  }
  std::vector<std::pair<long long, std::string>> marks;
  for (const auto& [number, paragraph] : targets)
    if (!whole || !main.index_of(paragraph)) marks.emplace_back(number, placer.mark(paragraph));
  if (options.office_queries) layout_options.office = layout::OfficeQueries{.mark_prefix = placer.prefix()};

  const LaidOutProbe laid = start_probe_starts(lay_out_probe(archive, document, backend, options, layout_options),
                                               main_marks, sections, unmarked);
  for (const auto& [number, paragraph] : targets) {
    const auto index = main.index_of(paragraph);
    if (whole && index) {
      if (const auto& start = laid.starts[*index]) pages[number] = start->page;
    }
  }
  for (const auto& [number, name] : marks)
    if (auto page = laid.layout.bookmark_page(name)) pages[number] = *page;
  return pages;
}

void write_layout_copy(const std::string& path, const std::filesystem::path& target) {
  zip_archive::ZipReader archive(path);
  const xml::Document document = xml::Document::parse(archive.read(DOCUMENT_PART), DOCUMENT_PART);
  const std::string bytes = layout_copy_bytes(archive, document);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw errors::OSError("无法写入排版副本：" + target.string());
}

void record_page_location_timing(const std::string& path, const PageLocationTargets* targets, double duration_ms,
                                 bool success, const std::string& error,
                                 const app_logging::ApplicationLogger* logger) {
  try {
    auto size = [&](auto member) -> long long {
      return targets ? static_cast<long long>((targets->*member).size()) : 0;
    };
    app_logging::LogEntry entry;
    entry.module = "page_locator";
    entry.operation = "resolve_pages";
    entry.file = path;
    entry.duration_ms = duration_ms;
    entry.success = success;
    entry.error = error;
    entry.details = json::Value{{"paragraph_targets", size(&PageLocationTargets::paragraphs)},
                                {"table_targets", size(&PageLocationTargets::tables)},
                                {"textbox_targets", size(&PageLocationTargets::textboxes)},
                                {"native_shape_targets", size(&PageLocationTargets::native_shapes)}};
    entry.level = success ? "INFO" : "WARNING";
    if (logger) {
      logger->write(entry);
    } else {
      app_logging::ApplicationLogger().write(entry);
    }
  } catch (...) {
  }
}

}  // namespace tessaly::page_locator
