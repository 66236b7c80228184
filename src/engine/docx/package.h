#pragma once
// An open .docx package: its parts (read on demand from the archive, within the input limits of
// the zip layer), its content types, its relationships and the parsed XML of any part.
//
// Part names are the archive's entry names ("word/document.xml"), without a leading slash, and
// match with letter case. A package is used from one thread; its caches are filled on first use.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"

namespace tessaly::docx {

// One relationship of a part (or of the package), as stored, with its target resolved.
struct Relationship {
  std::string id;
  std::string type;    // the full type URI as stored
  std::string target;  // the Target attribute as stored
  bool external = false;
  // The part name the target names (resolve_target); empty for an external target.
  std::string target_part;

  // The last segment of the type URI ("styles", "header", "image", "officeDocument"), which is
  // the same for the transitional and the strict vocabularies.
  std::string_view kind() const;
};

class Relationships {
 public:
  const std::vector<Relationship>& all() const { return items_; }
  bool empty() const { return items_.empty(); }
  // The first relationship with this Id, or nullptr.
  const Relationship* by_id(std::string_view id) const;
  // Internal relationships of this kind (Relationship::kind), in stored order.
  std::vector<const Relationship*> of_kind(std::string_view kind) const;
  // The first internal relationship of this kind, or nullptr.
  const Relationship* first_of_kind(std::string_view kind) const;

 private:
  friend class Package;
  std::vector<Relationship> items_;
};

// The folder of a part name: "word/document.xml" gives "word", "[Content_Types].xml" and the
// package itself ("") give "".
std::string part_folder(std::string_view part_name);
// The relationships part of a source part: "word/document.xml" gives
// "word/_rels/document.xml.rels"; the package ("") gives "_rels/.rels".
std::string relationships_part_name(std::string_view source_part);
// The part name an internal target names: the target joined to the source's folder, POSIX
// style (a target beginning with "/" replaces the folder), "." and ".." segments removed ("..")
// above the package root is dropped) and the leading slash removed. So "media/a.png" from
// "word/document.xml" is "word/media/a.png", "../customXml/item1.xml" is "customXml/item1.xml"
// and "/word/styles.xml" is "word/styles.xml".
std::string resolve_target(std::string_view source_part, std::string_view target);

class Package {
 public:
  // Opens the archive once; parts are read from it on demand. Throws the zip layer's errors
  // (zip_archive::ArchiveOpenError, zip_archive::BadZipFile) when the file cannot be opened or
  // is not a zip archive.
  static std::unique_ptr<Package> open(const std::filesystem::path& path);
  static std::unique_ptr<Package> from_bytes(std::string bytes);

  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package();

  const std::filesystem::path& path() const { return archive_.path(); }
  const zip_archive::ZipReader& archive() const { return archive_; }

  // Entry names that are not folders, in archive order.
  std::vector<std::string> part_names() const;
  bool has_part(std::string_view part_name) const;
  // The uncompressed size the archive declares for a part (0 for a missing part); nothing is read.
  std::uint64_t declared_size(std::string_view part_name) const;

  // The content type of a part: its Override, else the Default of its extension (letter case
  // ignored, as the package format compares them), else empty. A missing or unreadable
  // [Content_Types].xml gives empty types and is noted in problems().
  std::string content_type(std::string_view part_name) const;

  // The bytes of a part. Throws errors::KeyError for a missing part and the zip layer's errors
  // for damaged data or data above the input limits.
  std::string read(std::string_view part_name) const;

  // The parsed XML of a part, parsed once and kept (a failure too, and it is noted once in
  // problems()). Throws errors::KeyError for a missing part, xml::XmlError when it does not
  // parse, and the zip layer's errors.
  const xml::Document& xml(std::string_view part_name) const;
  // The same, or nullptr when the part is missing or cannot be read or parsed.
  const xml::Document* try_xml(std::string_view part_name) const;

  // The relationships of a part ("" for the package), parsed once. Missing relationships give an
  // empty list; unreadable ones too, noted in problems().
  const Relationships& relationships(std::string_view source_part) const;

  // The main document part: the target of the package's officeDocument relationship when that
  // part exists, else "word/document.xml".
  std::string main_document_part() const;

  // The part that plays a role in the document: the target of the role's relationship (from
  // the main document for the document's own parts, from the package for the properties) when
  // that part exists, else the role's usual name (parts.h) when that part exists; empty when the
  // package has none. So a package whose parts stand under other names is read all the same.
  enum class Role {
    styles,
    numbering,
    settings,
    comments,
    footnotes,
    endnotes,
    font_table,
    core_properties,
    app_properties,
    custom_properties,
  };
  std::string part_for(Role role) const;
  // The parts the main document relates by a relationship kind (Relationship::kind: "header",
  // "footer", "image", ...), in stored order, each once; only parts the package holds.
  std::vector<std::string> main_related_parts(std::string_view kind) const;

  // The bytes of a part, or nullopt when the package has no such part; otherwise as read().
  std::optional<std::string> read_if_present(std::string_view part_name) const;

  // The name of the part whose parsed tree holds `node` (any node of a tree that xml() or
  // try_xml() gave); empty for a node of another tree.
  std::string part_name_of(const xml::Node& node) const;

  // A part the readers could not use: its name and the Chinese message that says why (the
  // reader's refusal, which names the cause and the part).
  struct Problem {
    std::string part;
    std::string message;
    bool operator==(const Problem&) const = default;
  };
  // Reading problems met so far that did not stop the reader, in order, one per part.
  const std::vector<Problem>& problems() const { return problems_; }
  // Notes a part that parsed but that its reader cannot use (the wrong root element).
  void note_unusable_part(std::string_view part_name, std::string_view expected_root) const;

 private:
  explicit Package(zip_archive::ZipReader archive);
  struct CachedPart {
    std::unique_ptr<xml::Document> document;
    std::exception_ptr error;
  };
  void load_content_types() const;
  const CachedPart& cached(std::string_view part_name) const;
  void note(std::string_view part_name, const std::string& message) const;

  zip_archive::ZipReader archive_;
  mutable std::map<std::string, CachedPart, std::less<>> parts_;
  mutable std::map<std::string, Relationships, std::less<>> relationships_;
  mutable std::unordered_map<const void*, std::string> tree_names_;
  mutable bool content_types_loaded_ = false;
  mutable std::map<std::string, std::string, std::less<>> default_types_;   // lower-case extension
  mutable std::map<std::string, std::string, std::less<>> override_types_;  // lower-case part name
  mutable std::vector<Problem> problems_;
};

}  // namespace tessaly::docx
