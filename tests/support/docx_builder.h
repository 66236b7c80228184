#pragma once
// Builds small .docx packages for tests from parts given as XML strings. Defaults give a valid
// minimal package: [Content_Types].xml, _rels/.rels, word/document.xml and its relationships.
// Content types and relationships are generated from what was added unless set explicitly.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tessaly::testing {

// Namespace declarations for the usual OOXML prefixes (w, r, wp, a, pic, mc, wps, wpg, v, o, w14, m).
extern const char* const OOXML_NAMESPACES;

// "<w:document ...namespaces...><w:body>" + body + "</w:body></w:document>" with an XML declaration.
std::string wrap_document(const std::string& body_xml);
// A <w:p> with one run of plain text, optional pPr and rPr inner XML.
std::string paragraph(const std::string& text, const std::string& ppr = "", const std::string& rpr = "");

class DocxBuilder {
 public:
  DocxBuilder();

  // Sets word/document.xml from body content (wrapped with wrap_document).
  DocxBuilder& body(const std::string& body_xml);
  // Sets any part verbatim. An empty content type picks one from the name.
  DocxBuilder& part(const std::string& name, const std::string& xml, const std::string& content_type = "");
  // Sets raw bytes for a part (pictures, broken content); no content-type override is added.
  DocxBuilder& raw(const std::string& name, const std::string& bytes);
  DocxBuilder& remove(const std::string& name);
  // word/styles.xml from the inner XML of <w:styles>.
  DocxBuilder& styles(const std::string& inner_xml);
  // A part related to word/document.xml (header, footer, footnotes, comments, numbering, ...):
  // adds the part, its content type and the relationship. Returns the builder.
  DocxBuilder& related(const std::string& id, const std::string& type_suffix, const std::string& name,
                       const std::string& xml, const std::string& content_type = "");
  // A relationship of `source` (a part name, "" for the package) to a target; external when asked.
  DocxBuilder& relationship(const std::string& source, const std::string& id, const std::string& type,
                            const std::string& target, bool external = false);
  // Leaves [Content_Types].xml or a .rels part exactly as set with part()/raw() instead of generating it.
  DocxBuilder& keep_verbatim(const std::string& name);

  // The finished package as bytes (deflated entries in insertion order).
  std::string bytes() const;
  std::filesystem::path write(const std::filesystem::path& path) const;

 private:
  struct Rel {
    std::string id, type, target;
    bool external;
  };
  std::vector<std::string> order_;
  std::map<std::string, std::string> parts_;
  std::map<std::string, std::string> overrides_;
  std::map<std::string, std::vector<Rel>> rels_;
  std::vector<std::string> verbatim_;
  void put(const std::string& name, const std::string& data);
  std::string content_types() const;
  static std::string rels_name(const std::string& source);
};

// A package that names its parts otherwise than Word does, so that a reader finds them only
// through the relationships: the main document (with `body_xml`) at "word/main.xml" named by the
// package's officeDocument relationship, and beside it, related from it or from the package, the
// styles at "word/look.xml" (from `styles_xml`, the inner XML of <w:styles>), a header at
// "word/top.xml" (`header_xml`, the inner XML of <w:hdr>), the application properties at
// "docProps/stats.xml" (`app_xml`, the inner XML of <Properties>) and the custom properties at
// "docProps/extra.xml" (`custom_xml`, the inner XML of <Properties>). Parts given empty are left out.
DocxBuilder odd_names_package(const std::string& body_xml, const std::string& styles_xml = "",
                              const std::string& header_xml = "", const std::string& app_xml = "",
                              const std::string& custom_xml = "");

// Writes a zip archive with exactly the given entries, in order (for broken or unusual packages).
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate = true);

// A fresh folder under the system temporary folder, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The corpus documents the tests read (empty when the corpus folder is absent), in path order: a
// bounded sample, so that the suite's time does not grow with the corpus. Each folder gives every
// document of at most CORPUS_SMALL_BYTES (the odd package shapes: all of them) and at most
// CORPUS_LARGE_PER_FOLDER of its larger ones, spread evenly over their names. Two variables
// widen or narrow it for a run by hand: TESSALY_CORPUS_SCOPE=all reads every document (the whole
// sweep: expect hours under the sanitizers), TESSALY_CORPUS_ONLY=<text> only the documents whose
// path holds the text.
inline constexpr std::uintmax_t CORPUS_SMALL_BYTES = 256 * 1024;
inline constexpr std::size_t CORPUS_LARGE_PER_FOLDER = 6;
std::vector<std::filesystem::path> corpus_files();
// Every .docx below the corpus folder, in path order (the benchmarks' sweeps).
std::vector<std::filesystem::path> all_corpus_files();
// Shard `index` of `count` of corpus_files() (every count-th document from the index-th on): a
// long corpus test is split into cases that CTest runs side by side.
std::vector<std::filesystem::path> corpus_shard(int index, int count);
std::filesystem::path source_dir();
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& data);

}  // namespace tessaly::testing
