/*
 * Gives access to the parts of a zip package by name, by relationship and by role, and parses
 * their XML on demand. A role lookup goes from part_for through relationships() and
 * resolve_target() to a part name; try_xml() or xml() then takes that name through cached(), which
 * reads and parses the part once and remembers failures as well. Relationships and content types
 * are kept in the same way, and reading problems collect in problems_. Because const methods fill
 * these stores, calls that share one Package must not overlap.
 */
#include "engine/docx/package.h"

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/docx/part_names.h"

namespace tessaly::docx {

namespace {

// Changes only A to Z, so the bytes of UTF-8 names stay intact and the process locale has no
// influence.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

std::string strip_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return std::string(s);
}

}  // namespace

// The last segment of the type URI, so that the transitional and strict forms of a type, which
// differ in their base, give the same kind: ".../relationships/styles" becomes "styles". A type
// without a slash is returned whole.
std::string_view Relationship::kind() const {
  std::string_view t = type;
  auto slash = t.rfind('/');
  return slash == std::string_view::npos ? t : t.substr(slash + 1);
}

// With duplicate ids the first stored one wins. The pointer leads into this object and lives no
// longer than it does.
const Relationship* Relationships::by_id(std::string_view id) const {
  for (const auto& r : items_)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<const Relationship*> Relationships::of_kind(std::string_view kind) const {
  std::vector<const Relationship*> out;
  // External relationships are left out because they have no target_part, which callers go on to
  // look up in the archive.
  for (const auto& r : items_)
    if (!r.external && r.kind() == kind) out.push_back(&r);
  return out;
}

const Relationship* Relationships::first_of_kind(std::string_view kind) const {
  for (const auto& r : items_)
    if (!r.external && r.kind() == kind) return &r;
  return nullptr;
}

std::string part_folder(std::string_view part_name) {
  auto slash = part_name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part_name.substr(0, slash));
}

std::string relationships_part_name(std::string_view source_part) {
  // An empty source stands for the package itself. Otherwise "word/document.xml" gives
  // "word/_rels/document.xml.rels".
  if (source_part.empty()) return std::string(docx::parts::PACKAGE_RELATIONSHIPS);
  auto slash = source_part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(source_part) + ".rels";
  return std::string(source_part.substr(0, slash + 1)) + "_rels/" + std::string(source_part.substr(slash + 1)) +
         ".rels";
}

// From "word/document.xml" the target "../customXml/item1.xml" is joined to
// "/word/../customXml/item1.xml" and becomes "customXml/item1.xml". A target with a leading slash
// ignores the source's folder. An empty source adds only empty segments, which vanish.
std::string resolve_target(std::string_view source_part, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = std::string(target);
  } else {
    joined += '/';
    joined += part_folder(source_part);
    joined += '/';
    joined += target;
  }
  // Normalise as an absolute POSIX path: empty and "." segments vanish, ".." removes the segment
  // before it and is dropped at the root.
  std::vector<std::string_view> segments;
  // The segments are views into joined, so joined must stay unchanged until the result is built.
  std::string_view rest = joined;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  // The result has no leading slash, the form in which has_part() and the other lookups are given
  // part names.
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  return out;
}

Package::Package(zip_archive::ZipReader archive) : archive_(std::move(archive)) {}
Package::~Package() = default;

std::unique_ptr<Package> Package::open(const std::filesystem::path& path) {
  return std::unique_ptr<Package>(new Package(zip_archive::ZipReader(path)));
}

std::unique_ptr<Package> Package::from_bytes(std::string bytes) {
  return std::unique_ptr<Package>(new Package(zip_archive::ZipReader::from_bytes(std::move(bytes))));
}

std::vector<std::string> Package::part_names() const {
  std::vector<std::string> out;
  out.reserve(archive_.size());
  for (const auto& e : archive_.entries())
    if (!e.is_directory()) out.push_back(e.name);
  return out;
}

bool Package::has_part(std::string_view part_name) const {
  const auto* entry = archive_.find(part_name);
  return entry && !entry->is_directory();
}

// Comes from the archive entry without reading the part. 0 can mean an empty part, a missing one
// or a directory.
std::uint64_t Package::declared_size(std::string_view part_name) const {
  const auto* entry = archive_.find(part_name);
  return entry && !entry->is_directory() ? entry->size : 0;
}

void Package::note(std::string_view part_name, const std::string& message) const {
  // Only the first message for a part is kept, so a later symptom does not hide or repeat the
  // first cause.
  for (const auto& problem : problems_)
    if (problem.part == part_name) return;
  problems_.push_back({std::string(part_name), message});
}

void Package::note_unusable_part(std::string_view part_name, std::string_view expected_root) const {
  note(part_name, "文档部件的根元素不是 " + std::string(expected_root) + "，无法读取：" + std::string(part_name));
}

void Package::load_content_types() const {
  if (content_types_loaded_) return;
  // Set before the work, so that an absent or unreadable part is tried once and not again at each
  // lookup.
  content_types_loaded_ = true;
  const std::string name(docx::parts::CONTENT_TYPES);
  const xml::Document* doc = try_xml(name);
  if (!doc) {
    // A part that is there but cannot be parsed was already noted by cached(); only absence is
    // left to report.
    if (!has_part(name)) note(name, "文件缺少内容类型部件：" + name);
    return;
  }
  xml::Node root = doc->root();
  for (xml::Node child = root.first_element_child(); child; child = child.next_element_sibling()) {
    if (child.is("ct:Default")) {
      auto ext = child.attribute("Extension");
      auto type = child.attribute("ContentType");
      // Keys are lower-cased as content_type() does with its lookup key, while the type stays as
      // written. emplace keeps the first of duplicate entries.
      if (ext && type) default_types_.emplace(ascii_lower(*ext), *type);
    } else if (child.is("ct:Override")) {
      auto part = child.attribute("PartName");
      auto type = child.attribute("ContentType");
      // Part names are stored here with a leading slash but used without one elsewhere, so it is
      // stripped to make the keys match.
      if (part && type) override_types_.emplace(ascii_lower(strip_leading_slashes(*part)), *type);
    }
  }
}

std::string Package::content_type(std::string_view part_name) const {
  load_content_types();
  auto key = ascii_lower(strip_leading_slashes(part_name));
  // An override for the exact part beats the default for its extension. "/word/media/Image1.PNG"
  // is looked up as "word/media/image1.png", then as "png".
  if (auto it = override_types_.find(key); it != override_types_.end()) return it->second;
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // The dot must follow the last slash: in "a.b/file" it belongs to the folder, and the part has
  // no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    if (auto it = default_types_.find(key.substr(dot + 1)); it != default_types_.end()) return it->second;
  }
  return "";
}

std::string Package::read(std::string_view part_name) const {
  if (!has_part(part_name)) throw errors::KeyError("the package has no part named " + std::string(part_name));
  return archive_.read(part_name);
}

// An entry holds either a parsed document or the exception that prevented it. Both outcomes are
// stored, so a broken part is neither parsed nor noted again.
const Package::CachedPart& Package::cached(std::string_view part_name) const {
  if (auto it = parts_.find(part_name); it != parts_.end()) return it->second;
  CachedPart entry;
  try {
    auto bytes = read(part_name);
    entry.document = std::make_unique<xml::Document>(xml::Document::parse(bytes, part_name));
    // Lets part_name_of() get from any node back to its part. The key stays valid because the
    // cached entry owns the tree.
    tree_names_[entry.document->raw()] = std::string(part_name);
  } catch (const std::exception& e) {
    // The document may already be set if the line that records its name threw; an entry with an
    // error must not have one.
    entry.document.reset();
    // Keeps the exception with its own type, so xml() can throw the same error on each later call.
    entry.error = std::current_exception();
    // A missing part is the caller's question, not a reading problem.
    if (has_part(part_name)) {
      const auto* own = dynamic_cast<const errors::Error*>(&e);
      // An error of the program's own with a detail supplies the message; any other gets a general
      // text naming the part.
      note(part_name, own && !own->detail().empty() ? std::string(e.what()) : "文档部件无法读取：" + std::string(part_name));
    }
  }
  return parts_.emplace(std::string(part_name), std::move(entry)).first->second;
}

const xml::Document& Package::xml(std::string_view part_name) const {
  const auto& entry = cached(part_name);
  if (entry.error) std::rethrow_exception(entry.error);
  return *entry.document;
}

const xml::Document* Package::try_xml(std::string_view part_name) const {
  // Checked first so that asking for a missing part leaves no failed entry in the cache, as xml()
  // would.
  if (!has_part(part_name)) return nullptr;
  const auto& entry = cached(part_name);
  return entry.error ? nullptr : entry.document.get();
}

// A source without a readable relationships part gets an empty set, which is cached too, so
// callers need no separate check.
const Relationships& Package::relationships(std::string_view source_part) const {
  if (auto it = relationships_.find(source_part); it != relationships_.end()) return it->second;
  Relationships rels;
  const auto rels_name = relationships_part_name(source_part);
  if (const xml::Document* doc = try_xml(rels_name)) {
    for (xml::Node child = doc->root().first_element_child(); child; child = child.next_element_sibling()) {
      if (!child.is("rel:Relationship")) continue;
      Relationship r;
      r.id = child.attribute_or("Id");
      r.type = child.attribute_or("Type");
      r.target = child.attribute_or("Target");
      r.external = equals_ignoring_case(child.attribute_or("TargetMode"), "External");
      // An external target is an address and not a part name, so target_part stays empty for it.
      if (!r.external) r.target_part = resolve_target(source_part, r.target);
      rels.items_.push_back(std::move(r));
    }
  }
  return relationships_.emplace(std::string(source_part), std::move(rels)).first->second;
}

std::string Package::main_document_part() const {
  // Only the first officeDocument relationship counts. If its part is missing the usual name is
  // returned without a check, so the caller must still find out whether that part exists.
  if (const auto* rel = relationships("").first_of_kind("officeDocument"))
    if (has_part(rel->target_part)) return rel->target_part;
  return std::string(docx::parts::DOCUMENT);
}

namespace {

struct RoleSource {
  Package::Role role;
  bool from_package;      // related from the package, else from the main document
  std::string_view kind;  // Relationship::kind of its relationship
  std::string_view usual_name;
};
// Each role needs a row here; part_for() answers an empty name for a role without one.
constexpr RoleSource ROLE_SOURCES[] = {
    {Package::Role::styles, false, "styles", docx::parts::STYLES},
    {Package::Role::numbering, false, "numbering", docx::parts::NUMBERING},
    {Package::Role::settings, false, "settings", docx::parts::SETTINGS},
    {Package::Role::comments, false, "comments", docx::parts::COMMENTS},
    {Package::Role::footnotes, false, "footnotes", docx::parts::FOOTNOTES},
    {Package::Role::endnotes, false, "endnotes", docx::parts::ENDNOTES},
    {Package::Role::font_table, false, "fontTable", docx::parts::FONT_TABLE},
    {Package::Role::core_properties, true, "core-properties", docx::parts::CORE_PROPERTIES},
    {Package::Role::app_properties, true, "extended-properties", docx::parts::APP_PROPERTIES},
    {Package::Role::custom_properties, true, "custom-properties", docx::parts::CUSTOM_PROPERTIES},
};

}  // namespace

std::string Package::part_for(Role role) const {
  for (const RoleSource& source : ROLE_SOURCES) {
    if (source.role != role) continue;
    const Relationships& rels = relationships(source.from_package ? std::string() : main_document_part());
    // Relationships come before the usual name, since a package may store the part elsewhere. One
    // that points to a missing part is skipped in favour of the next; an empty result means the
    // package has no such part.
    for (const Relationship* rel : rels.of_kind(source.kind))
      if (has_part(rel->target_part)) return rel->target_part;
    return has_part(source.usual_name) ? std::string(source.usual_name) : std::string();
  }
  return {};
}

std::vector<std::string> Package::main_related_parts(std::string_view kind) const {
  std::vector<std::string> out;
  for (const Relationship* rel : relationships(main_document_part()).of_kind(kind)) {
    if (!has_part(rel->target_part)) continue;
    // Several relationships may lead to one part; it is listed once, at the place of the first.
    if (std::find(out.begin(), out.end(), rel->target_part) == out.end()) out.push_back(rel->target_part);
  }
  return out;
}

// Only absence gives nullopt; an error while the archive reads the part passes to the caller. The
// bytes are not cached.
std::optional<std::string> Package::read_if_present(std::string_view part_name) const {
  if (!has_part(part_name)) return std::nullopt;
  return archive_.read(part_name);
}

std::string Package::part_name_of(const xml::Node& node) const {
  if (!node) return "";
  // The search goes by the node's tree, so any node of a part parsed through this package is
  // found, and one from another tree gives an empty name.
  auto it = tree_names_.find(node.raw_document());
  return it == tree_names_.end() ? std::string() : it->second;
}

}  // namespace tessaly::docx
