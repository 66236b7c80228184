/*
 * Builds .docx packages for tests, and gives them temporary folders, corpus file lists and
 * whole-file reading and writing. DocxBuilder gathers parts, relationships and content types
 * through chained calls; nothing is assembled until bytes(), which generates the content-type and
 * relationship parts from that state and hands the ordered entries to make_zip(). write() saves
 * the same bytes to disk. The corpus lists narrow step by step: all_corpus_files() walks the
 * folder, corpus_files() filters and samples, and corpus_shard() takes one share of the result.
 */
#include "support/docx_builder.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tessaly::testing {

// Put on the root elements built here, so that a test's fragment can use these prefixes without
// declaring them. A fragment with another prefix has to declare it itself.
const char* const OOXML_NAMESPACES =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"";

namespace {
const char* const XML_DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Serves both element text and attribute values. The apostrophe can stay as it is because the
// attributes here are written in double quotes, and UTF-8 bytes pass through unchanged.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Gives the content type for the customary part names, or an empty string for others; part() then
// registers no override and the package relies on the default for the extension.
std::string default_content_type(const std::string& name) {
  static const std::vector<std::pair<std::string, std::string>> known = {
      {"word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
      {"word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
      {"word/numbering.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"},
      {"word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
      {"word/footnotes.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"},
      {"word/endnotes.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml"},
      {"word/comments.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"},
      {"word/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
      {"docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
      {"docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
      {"docProps/custom.xml", "application/vnd.openxmlformats-officedocument.custom-properties+xml"},
  };
  for (const auto& [n, t] : known)
    if (n == name) return t;
  // Headers and footers are numbered, so they are matched by the start and end of the last path
  // component: "word/header2.xml" is a header. For a name without a slash, npos + 1 wraps to 0 and
  // the whole name is used.
  auto base = name.substr(name.rfind('/') + 1);
  if (base.rfind("header", 0) == 0 && base.size() > 4 && base.substr(base.size() - 4) == ".xml")
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
  if (base.rfind("footer", 0) == 0 && base.size() > 4 && base.substr(base.size() - 4) == ".xml")
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
  return "";
}
}  // namespace

std::string wrap_document(const std::string& body_xml) {
  return std::string(XML_DECL) + "<w:document " + OOXML_NAMESPACES + "><w:body>" + body_xml +
         "</w:body></w:document>";
}

// Only the text is escaped. ppr and rpr go in as XML, the inner content of their property
// elements, and an empty one leaves its element out. The preserve attribute keeps leading and
// trailing spaces from being dropped by a reader.
std::string paragraph(const std::string& text, const std::string& ppr, const std::string& rpr) {
  std::string p = "<w:p>";
  if (!ppr.empty()) p += "<w:pPr>" + ppr + "</w:pPr>";
  p += "<w:r>";
  if (!rpr.empty()) p += "<w:rPr>" + rpr + "</w:rPr>";
  p += "<w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r></w:p>";
  return p;
}

// A new builder already describes a minimal package: an empty document and the relationship that
// leads to it. Later calls to body() replace that document.
DocxBuilder::DocxBuilder() {
  relationship("", "rId1", "officeDocument", "word/document.xml");
  body("");
}

// Each name in parts_ stands exactly once in order_, which bytes() relies on when it looks parts
// up. Writing a part again replaces its data but keeps its first position.
void DocxBuilder::put(const std::string& name, const std::string& data) {
  if (!parts_.count(name)) order_.push_back(name);
  parts_[name] = data;
}

DocxBuilder& DocxBuilder::body(const std::string& body_xml) {
  // Registered under its content type: Word and LibreOffice refuse a package without it.
  part("word/document.xml", wrap_document(body_xml));
  return *this;
}

// When no type is given and the name is not a known one, a type registered earlier for the same
// part stays in force.
DocxBuilder& DocxBuilder::part(const std::string& name, const std::string& xml, const std::string& content_type) {
  put(name, xml);
  auto type = content_type.empty() ? default_content_type(name) : content_type;
  if (!type.empty()) overrides_[name] = type;
  return *this;
}

// Registers no content type, so the part depends on a default for its extension, such as png. It
// can also supply the text of a part named in keep_verbatim().
DocxBuilder& DocxBuilder::raw(const std::string& name, const std::string& bytes) {
  put(name, bytes);
  return *this;
}

// Relationships stay behind. Those that start from the removed part are skipped by bytes(), but
// those that point to it are still written unless the caller replaces them.
DocxBuilder& DocxBuilder::remove(const std::string& name) {
  parts_.erase(name);
  overrides_.erase(name);
  order_.erase(std::remove(order_.begin(), order_.end(), name), order_.end());
  return *this;
}

DocxBuilder& DocxBuilder::styles(const std::string& inner_xml) {
  part("word/styles.xml", std::string(XML_DECL) + "<w:styles " + OOXML_NAMESPACES + ">" + inner_xml + "</w:styles>");
  // The fixed id means that a second call replaces this relationship instead of adding another.
  relationship("word/document.xml", "rIdStyles", "styles", "styles.xml");
  return *this;
}

DocxBuilder& DocxBuilder::related(const std::string& id, const std::string& type_suffix, const std::string& name,
                                  const std::string& xml, const std::string& content_type) {
  part(name, xml, content_type);
  // Targets are relative to the folder of the source, here word/. "word/media/image1.png" becomes
  // "media/image1.png", and "docProps/app.xml" becomes "../docProps/app.xml".
  std::string target = name.rfind("word/", 0) == 0 ? name.substr(5) : "../" + name;
  relationship("word/document.xml", id, type_suffix, target);
  return *this;
}

DocxBuilder& DocxBuilder::relationship(const std::string& source, const std::string& id, const std::string& type,
                                       const std::string& target, bool external) {
  // A short type such as "styles" gets the standard prefix; one that contains "://" is taken as a
  // complete type.
  auto full_type = type.find("://") == std::string::npos ? std::string(REL_NS) + type : type;
  auto& list = rels_[source];
  // Ids are unique within one source. Reusing an id overwrites its entry in place, which is how a
  // caller redirects an existing relationship.
  for (auto& r : list) {
    if (r.id == id) {
      r = {id, full_type, target, external};
      return *this;
    }
  }
  list.push_back({id, full_type, target, external});
  return *this;
}

// Stops bytes() from generating the named content-type or relationship part. The part is then
// written from what the test supplied, or left out altogether if nothing was supplied. The name
// must match exactly, for example "word/_rels/document.xml.rels".
DocxBuilder& DocxBuilder::keep_verbatim(const std::string& name) {
  verbatim_.push_back(name);
  return *this;
}

// "word/document.xml" gives "word/_rels/document.xml.rels". The empty source stands for the
// package itself.
std::string DocxBuilder::rels_name(const std::string& source) {
  if (source.empty()) return "_rels/.rels";
  auto slash = source.rfind('/');
  auto dir = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
  auto base = slash == std::string::npos ? source : source.substr(slash + 1);
  return dir + "_rels/" + base + ".rels";
}

std::string DocxBuilder::content_types() const {
  std::ostringstream out;
  out << XML_DECL
      << "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      << "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      << "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      << "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      << "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
      << "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
      << "<Default Extension=\"emf\" ContentType=\"image/x-emf\"/>";
  // Going through order_ lists the overrides in the order in which the parts were added.
  for (const auto& name : order_) {
    auto it = overrides_.find(name);
    if (it != overrides_.end() && parts_.count(name))
      out << "<Override PartName=\"/" << xml_escape(name) << "\" ContentType=\"" << xml_escape(it->second) << "\"/>";
  }
  out << "</Types>";
  return out.str();
}

// Entries come out as content types first, then the generated relationship parts, then the parts
// in the order they were added.
std::string DocxBuilder::bytes() const {
  std::vector<std::pair<std::string, std::string>> entries;
  auto verbatim = [&](const std::string& n) { return std::find(verbatim_.begin(), verbatim_.end(), n) != verbatim_.end(); };
  if (verbatim("[Content_Types].xml")) {
    if (parts_.count("[Content_Types].xml")) entries.emplace_back("[Content_Types].xml", parts_.at("[Content_Types].xml"));
  } else {
    entries.emplace_back("[Content_Types].xml", content_types());
  }
  std::vector<std::string> rel_parts;
  for (const auto& [source, list] : rels_) {
    // The relationships of a source that is no longer a part are dropped. The empty source has no
    // part of its own and is always kept.
    if (!source.empty() && !parts_.count(source)) continue;
    auto name = rels_name(source);
    if (verbatim(name)) continue;
    std::ostringstream out;
    out << XML_DECL << "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& r : list) {
      out << "<Relationship Id=\"" << xml_escape(r.id) << "\" Type=\"" << xml_escape(r.type) << "\" Target=\""
          << xml_escape(r.target) << "\"" << (r.external ? " TargetMode=\"External\"" : "") << "/>";
    }
    out << "</Relationships>";
    entries.emplace_back(name, out.str());
    rel_parts.push_back(name);
  }
  for (const auto& name : order_) {
    if (name == "[Content_Types].xml" && verbatim(name)) continue;
    // A generated relationship part wins over a supplied one of the same name, which avoids two
    // entries with one name. Under keep_verbatim() the name is not in rel_parts, so the supplied
    // part is written here.
    if (std::find(rel_parts.begin(), rel_parts.end(), name) != rel_parts.end()) continue;
    entries.emplace_back(name, parts_.at(name));
  }
  return make_zip(entries);
}

std::filesystem::path DocxBuilder::write(const std::filesystem::path& path) const {
  write_file(path, bytes());
  return path;
}

// Makes a package whose parts have unusual names, so a reader finds them only by following
// relationships and content types. Each empty argument after the body leaves its part out. Content
// types are passed explicitly because default_content_type() does not know these names.
DocxBuilder odd_names_package(const std::string& body_xml, const std::string& styles_xml, const std::string& header_xml,
                              const std::string& app_xml, const std::string& custom_xml) {
  const std::string main = "word/main.xml";
  DocxBuilder builder;
  // Reusing rId1 redirects the package relationship that the constructor made. The leading slash
  // makes the target start at the package root.
  builder.remove("word/document.xml")
      .part(main, wrap_document(body_xml),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
      .relationship("", "rId1", "officeDocument", "/word/main.xml");
  if (!styles_xml.empty()) {
    builder.part("word/look.xml", std::string(XML_DECL) + "<w:styles " + OOXML_NAMESPACES + ">" + styles_xml + "</w:styles>",
                 "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
    // styles() and related() would attach the part to word/document.xml, which this package lacks,
    // so the relationship is added to the main part directly.
    builder.relationship(main, "rIdLook", "styles", "look.xml");
  }
  if (!header_xml.empty()) {
    builder.part("word/top.xml", std::string(XML_DECL) + "<w:hdr " + OOXML_NAMESPACES + ">" + header_xml + "</w:hdr>",
                 "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml");
    builder.relationship(main, "rIdTop", "header", "top.xml");
  }
  const std::string properties_ns =
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"";
  if (!app_xml.empty()) {
    builder.part("docProps/stats.xml", std::string(XML_DECL) + "<Properties " + properties_ns + ">" + app_xml + "</Properties>",
                 "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    builder.relationship("", "rIdStats", "extended-properties", "docProps/stats.xml");
  }
  if (!custom_xml.empty()) {
    builder.part("docProps/extra.xml",
                 std::string(XML_DECL) +
                     "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
                     "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" +
                     custom_xml + "</Properties>",
                 "application/vnd.openxmlformats-officedocument.custom-properties+xml");
    builder.relationship("", "rIdExtra", "custom-properties", "docProps/extra.xml");
  }
  return builder;
}

// Builds the archive in memory and keeps the order of the entries. A repeated name makes
// zip_file_add() fail, because overwriting is not requested, and so ends in an exception.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip buffer");
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    // The archive takes over the buffer only when opening succeeds, so after a failure it is still
    // ours to free.
    zip_source_free(buffer);
    throw std::runtime_error("zip open");
  }
  // Closing or discarding the archive releases its reference to the buffer. This extra reference
  // keeps the finished bytes readable afterwards, and every exit below has to release it.
  zip_source_keep(buffer);
  for (const auto& [name, data] : entries) {
    // libzip does not free the buffer of an empty entry, so an empty entry gets none.
    char* copy = nullptr;
    if (!data.empty()) {
      // The last argument of zip_source_buffer() hands the copy to libzip, which releases it with
      // free(), so it must come from malloc() and not from new.
      copy = static_cast<char*>(std::malloc(data.size()));
      std::copy(data.begin(), data.end(), copy);
    }
    zip_source_t* src = zip_source_buffer(archive, copy, data.size(), copy ? 1 : 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A successful add gives src to the archive; only after a failed one must it be freed here.
      zip_source_free(src);
      zip_discard(archive);
      zip_source_free(buffer);
      throw std::runtime_error("zip add " + name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    // A fixed time replaces the current time that libzip would otherwise record, so equal entries
    // do not differ by when they were zipped.
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 315532800 + 86400 * 365 * 20, 0);
  }
  // Compression and writing into the buffer happen in this call. If it fails the archive remains
  // open, so it has to be discarded.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    zip_source_free(buffer);
    throw std::runtime_error("zip close");
  }
  std::string out;
  zip_stat_t st;
  // The string is sized for the whole archive and then cut to what was read. A buffer that cannot
  // be examined or opened gives an empty string, not an exception.
  if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
    out.resize(st.size);
    zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

// The process id separates test programs running side by side, the counter separates folders
// within one process, and the random number helps against leftovers of earlier runs.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = "tessaly-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(rd() % 1000000);
    auto candidate = base / name;
    // The result is false when the folder already exists, so a taken name leads to another attempt
    // and the object never adopts a folder it did not create.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code form ignores a failed removal, since throwing from a destructor would end the
  // program.
  std::filesystem::remove_all(path_, ec);
}

// A missing corpus folder gives an empty list. An error during the walk ends it and keeps the
// files found so far. The sort is needed because directory order is unspecified.
std::vector<std::filesystem::path> all_corpus_files() {
  std::vector<std::filesystem::path> out;
  std::filesystem::path root = TESSALY_CORPUS_DIR;
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".docx") out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// TESSALY_CORPUS_ONLY keeps the paths that contain its text and applies first, so it also narrows
// the "all" scope. In any other scope every small file is kept, and large ones are sampled per
// folder.
std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> all = all_corpus_files();
  if (const char* only = std::getenv("TESSALY_CORPUS_ONLY"); only && *only)
    std::erase_if(all, [&](const std::filesystem::path& p) { return p.string().find(only) == std::string::npos; });
  if (const char* scope = std::getenv("TESSALY_CORPUS_SCOPE"); scope && std::string(scope) == "all") return all;
  std::map<std::filesystem::path, std::vector<std::filesystem::path>> large;
  std::vector<std::filesystem::path> out;
  for (const auto& path : all) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A file whose size cannot be read is treated as large.
    if (!ec && size <= CORPUS_SMALL_BYTES) {
      out.push_back(path);
    } else {
      large[path.parent_path()].push_back(path);
    }
  }
  for (const auto& [folder, paths] : large) {
    const std::size_t n = paths.size();
    const std::size_t take = std::min(n, CORPUS_LARGE_PER_FOLDER);
    // Takes the middle of each of take equal slices, so the sample spreads over the sorted folder.
    // With n = 10 and take = 3 the indexes are 1, 5 and 8; when take equals n the formula gives i,
    // so every file is used.
    for (std::size_t i = 0; i < take; ++i) out.push_back(paths[(2 * i + 1) * n / (2 * take)]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Takes every count-th file: index 3 of 8 gets files 3, 11, 19 and so on. Indexes 0 to count - 1
// together cover the list once, provided each sees the same corpus and environment. count must be
// positive, or the loop would not advance.
std::vector<std::filesystem::path> corpus_shard(int index, int count) {
  const std::vector<std::filesystem::path> all = corpus_files();
  std::vector<std::filesystem::path> out;
  for (std::size_t i = static_cast<std::size_t>(index); i < all.size(); i += static_cast<std::size_t>(count))
    out.push_back(all[i]);
  return out;
}

std::filesystem::path source_dir() { return TESSALY_SOURCE_DIR; }

// Binary mode keeps the bytes as they are. An empty file gives an empty string; only a file that
// cannot be opened throws.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces an existing file. The parent folder must already exist, as opening the stream does not
// create it.
void write_file(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace tessaly::testing
