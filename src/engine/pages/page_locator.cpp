#include "engine/pages/page_locator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "engine/app/app_logging.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/reading/docx_text_scanner.h"
#include "engine/layout/layout_backend.h"
#include "engine/app/user_paths.h"
#include "engine/reading/word_utils.h"

namespace tessaly::page_locator {

namespace fs = std::filesystem;
using xml::Node;

namespace {

constexpr const char* DOCUMENT_PART = "word/document.xml";
constexpr const char* SETTINGS_PART = "word/settings.xml";
constexpr const char* SETTINGS_CONTENT_TYPE =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
constexpr const char* SETTINGS_RELATIONSHIP =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";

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
  std::vector<Node> table_last_paragraphs;  // the last main-text paragraph of each top-level table
  std::vector<Node> section_first_paragraphs;  // first paragraph of each section (null: none)
  long long section_count = 0;
  std::vector<ShapeEntry> shapes;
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
    out_.section_count = static_cast<long long>(out_.section_first_paragraphs.size());
    if (!body.child("w:sectPr") && out_.section_count > 1 && out_.section_first_paragraphs.back().is_null()) {
      out_.section_first_paragraphs.pop_back();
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
        if (table_depth == 0)
          out_.table_last_paragraphs.push_back(out_.paragraphs.size() > before ? out_.paragraphs.back() : Node());
      } else if (child.is("wp:anchor")) {
        shape_from_anchor(child);
      } else if (child.is("w:pict") || child.is("w:object")) {
        vml_shapes(child);
      } else {
        walk(child, table_depth);
      }
    }
  }

  void visit_paragraph(const Node& p, int table_depth) {
    out_.paragraphs.push_back(p);
    if (p.parent() == body_) out_.body_paragraphs.push_back(p);
    if (out_.section_first_paragraphs.back().is_null()) out_.section_first_paragraphs.back() = p;
    Node outer = paragraph_;
    paragraph_ = p;
    walk(p, table_depth);
    paragraph_ = outer;
    if (Node ppr = p.child("w:pPr"); ppr && ppr.child("w:sectPr")) out_.section_first_paragraphs.push_back(Node());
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

// Places empty bookmarks in the main document's tree, one per paragraph and place.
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

  // The name of the bookmark at the paragraph's start (after its w:pPr) or end.
  std::string mark(Node paragraph, bool at_end) {
    auto key = std::make_pair(paragraph.raw(), at_end);
    if (auto it = names_.find(key); it != names_.end()) return it->second;
    std::string name = "VLMP" + tag_ + (at_end ? "E" : "S") + std::to_string(names_.size() + 1);
    const std::string id = std::to_string(next_id_++);
    Node start;
    if (at_end) {
      start = paragraph.append_element("w:bookmarkStart");
    } else if (Node first = paragraph.first_element_child(); first && first.is("w:pPr")) {
      start = first.insert_element_after("w:bookmarkStart");
    } else {
      start = paragraph.prepend_element("w:bookmarkStart");
    }
    start.set_attribute("w:id", id);
    start.set_attribute("w:name", name);
    start.insert_element_after("w:bookmarkEnd").set_attribute("w:id", id);
    names_.emplace(key, name);
    return name;
  }

  bool empty() const { return names_.empty(); }

 private:
  std::string tag_;
  long long next_id_ = 1;
  std::map<std::pair<_xmlNode*, bool>, std::string> names_;
};

// Makes the layout show the accepted text: w:revisionView with w:insDel "0" in the settings
// (added, with its content type and relationship, when the package has no settings part).
void accept_revisions_in_view(const zip_archive::ZipReader& archive, zip_archive::PackageChanges& changes) {
  if (auto settings = archive.read_if_present(SETTINGS_PART)) {
    xml::Document document = xml::Document::parse(*settings, SETTINGS_PART);
    Node root = document.root();
    for (auto& old : root.children("w:revisionView")) old.remove();
    Node view;
    if (Node track = root.child("w:trackRevisions")) view = track.insert_element_before("w:revisionView");
    else if (Node tab = root.child("w:defaultTabStop")) view = tab.insert_element_before("w:revisionView");
    else view = root.append_element("w:revisionView");
    view.set_attribute("w:insDel", "0");
    changes.replace.emplace(SETTINGS_PART, document.serialize());
    return;
  }
  changes.add.emplace_back(SETTINGS_PART,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<w:settings xmlns:w=\"" + std::string(xml::ns::W) +
                               "\"><w:revisionView w:insDel=\"0\"/></w:settings>");
  if (auto types = archive.read_if_present("[Content_Types].xml")) {
    xml::Document document = xml::Document::parse(*types, "[Content_Types].xml");
    Node override_ = document.root().append_element("ct:Override");
    override_.set_attribute("PartName", "/word/settings.xml");
    override_.set_attribute("ContentType", SETTINGS_CONTENT_TYPE);
    changes.replace.emplace("[Content_Types].xml", document.serialize());
  }
  const std::string rels_name = "word/_rels/document.xml.rels";
  std::string rels = archive.read_if_present(rels_name).value_or(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" +
      std::string(xml::ns::REL) + "\"/>");
  xml::Document document = xml::Document::parse(rels, rels_name);
  Node rel = document.root().append_element("rel:Relationship");
  rel.set_attribute("Id", "rIdVlmp" + uuid_hex().substr(0, 8));
  rel.set_attribute("Type", SETTINGS_RELATIONSHIP);
  rel.set_attribute("Target", "settings.xml");
  if (archive.contains(rels_name)) changes.replace.emplace(rels_name, document.serialize());
  else changes.add.emplace_back(rels_name, document.serialize());
}

// Removes the runs that tracked changes deleted (w:del and w:moveFrom holding content; the same
// names as paragraph-mark or row properties stay): the layout program honours the accepted-text
// view for deleted text but still lays out a deleted page break. Called after the bookmarks are
// placed, so the numbering of paragraphs and shapes is the source's.
void drop_deleted_content(const xml::Document& document) {
  std::unordered_set<Node, xml::NodeHash> deleted;
  for (const char* name : {"w:del", "w:moveFrom"})
    for (const auto& element : document.root().descendants(name)) {
      Node parent = element.parent();
      if (!parent.is("w:rPr") && !parent.is("w:trPr") && !parent.is("w:tcPr") && !parent.is("w:pPr"))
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

// The probe file: created exclusively and readable by its owner only, removed when this goes
// away (with the lock file a layout program may leave beside it).
class ProbeFile {
 public:
  ProbeFile(const fs::path& folder, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (int attempt = 0; attempt < 8 && path_.empty(); ++attempt) {
      fs::path candidate = folder / (".~vlm_page_probe_" + uuid_hex() + ".docx");
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        throw errors::OSError("无法创建页码探测副本：" + std::string(std::strerror(errno)));
      }
      path_ = candidate;
      std::size_t written = 0;
      while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          const int error = errno;
          ::close(fd);
          remove();
          throw errors::OSError("无法写入页码探测副本：" + std::string(std::strerror(error)));
        }
        written += static_cast<std::size_t>(n);
      }
      if (::close(fd) != 0) {
        remove();
        throw errors::OSError("无法写入页码探测副本。");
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
  void remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
    fs::remove(path_.parent_path() / (".~lock." + path_.filename().string() + "#"), ec);
    path_.clear();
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

// Writes the probe (the changed main document, accepted-text settings), lays it out once and
// removes it. Layout failures become PageLocationError; package failures pass as they are.
layout::LayoutResult lay_out_probe(const zip_archive::ZipReader& archive, const xml::Document& document,
                                   layout::LayoutBackend& backend, const LocatorOptions& options,
                                   const layout::LayoutOptions& layout_options = {}) {
  drop_deleted_content(document);
  zip_archive::PackageChanges changes;
  changes.replace.emplace(DOCUMENT_PART, document.serialize());
  accept_revisions_in_view(archive, changes);
  ProbeFile probe(probe_folder(options), zip_archive::rewrite_package_to_bytes(archive, changes));
  try {
    return backend.lay_out(probe.path(), layout_options);
  } catch (const layout::LayoutError& error) {
    throw PageLocationError(error.message());
  }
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

std::optional<long long> page_of(const layout::LayoutResult& layout, const std::string& bookmark) {
  if (bookmark.empty()) return std::nullopt;
  if (auto page = layout.bookmark_page(bookmark)) return *page;
  return std::nullopt;
}

PagePositionMap build_map(const std::string& path, const PageLocationTargets* targets,
                          layout::LayoutBackend& backend, const LocatorOptions& options) {
  zip_archive::ZipReader archive(path);
  xml::Document document = xml::Document::parse(archive.read(DOCUMENT_PART), DOCUMENT_PART);
  const MainText main = read_main_text(document);
  BookmarkPlacer placer(document);

  // Bookmarks by target, placed before the one layout run.
  std::vector<std::pair<long long, std::string>> paragraph_marks;
  std::vector<std::pair<long long, std::string>> table_marks;
  std::vector<std::pair<std::string, std::pair<long long, bool>>> part_sections;
  std::map<long long, std::string> section_marks;
  std::vector<std::string> shape_marks(main.shapes.size());

  const bool full = targets == nullptr;
  const bool scan_identities =
      full || !targets->textbox_object_ids.empty() || !targets->native_shape_object_ids.empty();

  if (full) {
    for (std::size_t i = 0; i < main.paragraphs.size(); ++i)
      paragraph_marks.emplace_back(static_cast<long long>(i + 1), placer.mark(main.paragraphs[i], true));
  } else {
    for (long long number : targets->paragraphs)
      if (number >= 1 && number <= static_cast<long long>(main.body_paragraphs.size()))
        paragraph_marks.emplace_back(number, placer.mark(main.body_paragraphs[static_cast<std::size_t>(number - 1)], false));
  }

  const auto table_count = static_cast<long long>(main.table_last_paragraphs.size());
  auto mark_table = [&](long long position) {
    const Node& last = main.table_last_paragraphs[static_cast<std::size_t>(position - 1)];
    if (last) table_marks.emplace_back(position, placer.mark(last, true));
  };
  if (full) {
    for (long long i = 1; i <= table_count; ++i) mark_table(i);
  } else {
    for (long long position : targets->tables)
      if (position >= 1 && position <= table_count) mark_table(position);
  }

  if (!full && !targets->header_footer_parts.empty()) {
    const auto labels = docx_text_scanner::header_footer_usage_labels(archive);
    for (const auto& part : targets->header_footer_parts) {
      auto label = labels.find(part);
      if (label == labels.end()) continue;
      auto special = special_part_section(label->second);
      if (!special || special->first < 1 || special->first > main.section_count) continue;
      const Node& first = main.section_first_paragraphs[static_cast<std::size_t>(special->first - 1)];
      if (!first) continue;
      if (!section_marks.count(special->first)) section_marks.emplace(special->first, placer.mark(first, false));
      part_sections.emplace_back(part, *special);
    }
  }

  {
    long long ordinal = 0;
    for (std::size_t i = 0; i < main.shapes.size(); ++i) {
      const auto& shape = main.shapes[i];
      bool wanted = scan_identities || targets->native_shapes.count(shape.position) > 0;
      if (shape.has_text) {
        ++ordinal;
        wanted = wanted || targets->textboxes.count(ordinal) > 0;
      }
      if (wanted) shape_marks[i] = placer.mark(shape.host, false);
    }
  }

  PagePositionMap map;
  if (placer.empty()) return map;
  const layout::LayoutResult layout = lay_out_probe(archive, document, backend, options);

  for (const auto& [number, name] : paragraph_marks)
    if (auto page = page_of(layout, name)) map.paragraph_pages[number] = *page;
  for (const auto& [position, name] : table_marks)
    if (auto page = page_of(layout, name)) map.table_pages[position] = *page;
  for (const auto& [part, section] : part_sections) {
    auto page = page_of(layout, section_marks[section.first]);
    if (!page) continue;
    long long shown = *page;
    if (section.second && shown % 2 != 0) shown += 1;
    map.header_footer_part_pages[part] = shown;
  }
  long long ordinal = 0;
  for (std::size_t i = 0; i < main.shapes.size(); ++i) {
    const auto& shape = main.shapes[i];
    const auto page = page_of(layout, shape_marks[i]);
    if (page && (scan_identities || targets->native_shapes.count(shape.position)))
      map.native_shape_pages[shape.position] = *page;
    if (page && scan_identities)
      for (const auto& identity : shape.identities) map.native_shape_object_pages[identity] = *page;
    if (!shape.has_text) continue;
    ++ordinal;
    if (page && (scan_identities || targets->textboxes.count(ordinal))) map.textbox_pages[ordinal] = *page;
    if (page && scan_identities)
      for (const auto& identity : shape.identities) map.textbox_object_pages[identity] = *page;
  }
  return map;
}

}  // namespace

PagePositionMap build_word_page_map(const std::string& path, const PageLocationTargets* targets,
                                    const LocatorOptions& options) {
  std::shared_ptr<layout::LayoutBackend> keep;
  layout::LayoutBackend& backend = backend_of(options, keep);
  require_backend(backend);
  require_valid_package(path);
  try {
    return build_map(path, targets, backend, options);
  } catch (const PageLocationError&) {
    throw;
  } catch (const std::exception& error) {
    throw PageLocationError(error.what());
  }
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

  BookmarkPlacer placer(document);
  std::vector<std::pair<long long, std::string>> marks;
  for (long long number : wanted)
    if (number <= static_cast<long long>(candidates.size()))
      marks.emplace_back(number, placer.mark(candidates[static_cast<std::size_t>(number - 1)], false));
  if (marks.empty()) return pages;

  const layout::LayoutResult layout = lay_out_probe(archive, document, backend, options);
  for (const auto& [number, name] : marks)
    if (auto page = page_of(layout, name)) pages[number] = *page;
  return pages;
}

ParagraphStartLayout lay_out_paragraph_starts(const std::string& path, const std::set<long long>& paragraphs,
                                              const LocatorOptions& options) {
  std::shared_ptr<layout::LayoutBackend> keep;
  layout::LayoutBackend& backend = backend_of(options, keep);
  require_backend(backend);
  require_valid_package(path);
  try {
    zip_archive::ZipReader archive(path);
    xml::Document document = xml::Document::parse(archive.read(DOCUMENT_PART), DOCUMENT_PART);
    std::vector<Node> candidates;
    if (document.root()) candidates = document.root().descendants("w:p");
    BookmarkPlacer placer(document);
    std::vector<std::pair<long long, std::string>> marks;
    for (long long number : paragraphs)
      if (number >= 1 && number <= static_cast<long long>(candidates.size()))
        marks.emplace_back(number, placer.mark(candidates[static_cast<std::size_t>(number - 1)], false));

    layout::LayoutOptions layout_options;
    layout_options.read_lines = true;
    ParagraphStartLayout out;
    out.layout = lay_out_probe(archive, document, backend, options, layout_options);
    for (const auto& [number, name] : marks) {
      auto it = out.layout.bookmark_positions.find(name);
      if (it != out.layout.bookmark_positions.end() && it->second.page >= 1) out.starts.emplace(number, it->second);
    }
    return out;
  } catch (const PageLocationError&) {
    throw;
  } catch (const std::exception& error) {
    throw PageLocationError(error.what());
  }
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
