#pragma once
// The main document of a .docx package as an object model: block items (paragraphs and tables)
// of the body and of table cells, paragraphs, runs, hyperlinks, tables with rows and cells,
// sections with their page setup and header and footer parts, the styles part, the numbering and
// theme parts and the core properties.
//
// Every object below Document is a small view: a pointer to its document and the element it
// stands for. Views copy no text when made; text is built when asked for. Two views are equal when
// they stand for the same element, and id() gives that element's identity for caches. Views stay
// valid as long as their Document lives.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/xml.h"
#include "engine/docx/formats.h"
#include "engine/docx/package.h"
#include "engine/docx/styles.h"

namespace tessaly::docx {

class Document;
class Paragraph;
class Table;

// A view of one element of a document.
class ElementView {
 public:
  ElementView() = default;
  ElementView(const Document* document, xml::Node element) : document_(document), element_(element) {}

  explicit operator bool() const { return static_cast<bool>(element_); }
  bool operator==(const ElementView& other) const { return element_ == other.element_; }
  const xml::Node& element() const { return element_; }
  const void* id() const { return element_.raw(); }
  const Document& document() const { return *document_; }

 protected:
  const Document* document_ = nullptr;
  xml::Node element_;
};

class Run : public ElementView {
 public:
  using ElementView::ElementView;
  // The run's text: w:t as written, w:tab and w:ptab as "\t", a w:br without a type or of type
  // "textWrapping" and w:cr as "\n", a page or column break as nothing, w:noBreakHyphen as "-".
  std::string text() const;
  void append_text(std::string& out) const;
  xml::Node rpr() const;
  // The w:val of w:rStyle, empty when absent.
  std::string style_id() const;
  // The character style w:rStyle names, else the default character style.
  std::optional<Style> style() const;
  Font font() const { return Font(rpr()); }
};

class Hyperlink : public ElementView {
 public:
  using ElementView::ElementView;
  std::string relationship_id() const;  // r:id, empty when absent
  std::string anchor() const;           // w:anchor, empty when absent
  // The target of the r:id relationship as stored (external addresses are kept as text), empty
  // when there is none.
  std::string address() const;
  std::vector<Run> runs() const;  // its direct w:r children
  std::string text() const;
};

class Paragraph : public ElementView {
 public:
  using ElementView::ElementView;
  // The text of the paragraph's direct runs and of the runs of its direct hyperlinks, in order
  // (Run::text for each).
  std::string text() const;
  void append_text(std::string& out) const;
  xml::Node ppr() const;
  // The w:val of w:pStyle, empty when absent.
  std::string style_id() const;
  // The paragraph style w:pStyle names, else the default paragraph style.
  std::optional<Style> style() const;
  ParagraphFormat paragraph_format() const { return ParagraphFormat(ppr()); }
  std::vector<Run> runs() const;              // direct w:r children
  std::vector<Hyperlink> hyperlinks() const;  // direct w:hyperlink children
  // True when the paragraph carries a section break (w:pPr/w:sectPr).
  bool has_section_break() const;

 private:
  // The w:pPr as the first ppr() of this view found it: the readers ask for it once per run, and
  // a paragraph of many runs without w:pPr would be searched child by child every time.
  mutable std::optional<xml::Node> ppr_;
};

// A paragraph or a table standing directly in a body, a cell, a header or a footer.
class BlockItem : public ElementView {
 public:
  using ElementView::ElementView;
  bool is_paragraph() const;
  bool is_table() const;
  Paragraph paragraph() const;  // a null view when the item is a table
  Table table() const;          // a null view when the item is a paragraph
};

// The paragraphs (w:p) and tables (w:tbl) that are direct children of `parent`, in order. Other
// children (content controls w:sdt, w:sectPr, bookmarks, ...) are passed over without being
// entered.
std::vector<BlockItem> block_items_of(const Document& document, const xml::Node& parent);

class Cell : public ElementView {
 public:
  using ElementView::ElementView;
  xml::Node tcpr() const;
  // w:gridSpan, at least 1.
  int grid_span() const;
  // w:vMerge: nullopt when absent, else its w:val ("restart", or "continue" when it has none).
  std::optional<std::string> vertical_merge() const;
  std::vector<BlockItem> block_items() const;
  std::vector<Paragraph> paragraphs() const;  // direct w:p children
  std::vector<Table> tables() const;          // direct w:tbl children (nested tables)
  // The texts of its direct paragraphs joined with "\n".
  std::string text() const;
};

class Row : public ElementView {
 public:
  using ElementView::ElementView;
  xml::Node trpr() const;
  // One cell per grid position the row's cells cover, left to right: a cell spanning n grid
  // columns is listed n times, and a cell that continues a vertical merge is listed as the
  // cell that starts the merge in the rows above (the one with the same grid column). Positions
  // left empty by w:gridBefore and w:gridAfter are not listed.
  std::vector<Cell> cells() const;
  // The w:tc children as stored (each once).
  std::vector<Cell> own_cells() const;
};

class Table : public ElementView {
 public:
  using ElementView::ElementView;
  xml::Node tblpr() const;
  // The w:val of w:tblPr/w:tblStyle, empty when absent.
  std::string style_id() const;
  // The table style w:tblStyle names, else the default table style.
  std::optional<Style> style() const;
  std::vector<Row> rows() const;  // direct w:tr children
  // The number of w:gridCol of w:tblGrid.
  std::size_t grid_column_count() const;
};

enum class HeaderFooterType { Default, First, Even };
enum class Orientation { Portrait, Landscape };

// A header or footer part (w:hdr or w:ftr).
class HeaderFooter : public ElementView {
 public:
  HeaderFooter() = default;
  HeaderFooter(const Document* document, xml::Node root, std::string part_name)
      : ElementView(document, root), part_name_(std::move(part_name)) {}
  const std::string& part_name() const { return part_name_; }
  std::vector<BlockItem> block_items() const;
  std::vector<Paragraph> paragraphs() const;
  std::vector<Table> tables() const;

 private:
  std::string part_name_;
};

struct HeaderFooterReference {
  HeaderFooterType type = HeaderFooterType::Default;
  std::string relationship_id;
  std::string part_name;  // resolved through the main document's relationships; empty when unknown
};

class Section : public ElementView {
 public:
  Section() = default;
  Section(const Document* document, xml::Node sect_pr, std::size_t index)
      : ElementView(document, sect_pr), index_(index) {}
  // 0-based position among the document's sections.
  std::size_t index() const { return index_; }

  std::optional<Length> page_width() const;   // w:pgSz w:w
  std::optional<Length> page_height() const;  // w:pgSz w:h
  Orientation orientation() const;            // w:pgSz w:orient, portrait when absent
  std::optional<Length> top_margin() const;   // w:pgMar ...
  std::optional<Length> bottom_margin() const;
  std::optional<Length> left_margin() const;
  std::optional<Length> right_margin() const;
  std::optional<Length> header_distance() const;
  std::optional<Length> footer_distance() const;
  std::optional<Length> gutter() const;
  // The w:val of w:type (the section start), nullopt when absent.
  std::optional<std::string> start_type() const;
  // w:titlePg is on.
  bool different_first_page() const;

  // The section's own header and footer references, in stored order.
  std::vector<HeaderFooterReference> header_references() const;
  std::vector<HeaderFooterReference> footer_references() const;
  // The header or footer of a type that this section shows: its own reference of that type, else
  // the nearest earlier section's (a section without its own is linked to the previous one). A
  // null view when no section up to this one has one or its part cannot be read.
  HeaderFooter header(HeaderFooterType type = HeaderFooterType::Default) const;
  HeaderFooter footer(HeaderFooterType type = HeaderFooterType::Default) const;
  // True when this section has no reference of its own of that type.
  bool header_is_linked_to_previous(HeaderFooterType type = HeaderFooterType::Default) const;
  bool footer_is_linked_to_previous(HeaderFooterType type = HeaderFooterType::Default) const;

 private:
  std::size_t index_ = 0;
  HeaderFooter resolve(bool header, HeaderFooterType type) const;
};

// The core properties (docProps/core.xml), each the text of its element, empty when absent.
struct CoreProperties {
  bool present = false;  // the package has a readable core properties part
  std::string author;    // dc:creator
  std::string category;
  std::string comments;  // dc:description
  std::string content_status;
  std::string created;  // dcterms:created as written
  std::string identifier;
  std::string keywords;
  std::string language;
  std::string last_modified_by;
  std::string last_printed;
  std::string modified;  // dcterms:modified as written
  std::string revision;
  std::string subject;
  std::string title;
  std::string version;
};

class Document {
 public:
  // Opens a package and parses its main document. Throws the zip layer's errors for a file that
  // cannot be opened or is not a zip archive, errors::KeyError when the package has no main
  // document part, xml::XmlError when it does not parse. Other parts are read on first use, and
  // a part that cannot be read only empties what depends on it (see Package::problems()).
  static std::unique_ptr<Document> open(const std::filesystem::path& path);
  static std::unique_ptr<Document> from_bytes(std::string bytes);
  static std::unique_ptr<Document> from_package(std::unique_ptr<Package> package);

  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  const Package& package() const { return *package_; }
  const std::string& part_name() const { return part_name_; }
  const xml::Document& xml() const { return *xml_; }
  xml::Node element() const;  // w:document
  xml::Node body() const;     // w:body, null when absent

  std::vector<BlockItem> block_items() const;
  std::vector<Paragraph> paragraphs() const;  // direct body paragraphs
  std::vector<Table> tables() const;          // direct body tables
  // Every w:sectPr of a direct body paragraph and the body's own, in document order.
  std::vector<Section> sections() const;

  // The styles part related to the main document (empty styles when there is none or it cannot
  // be read).
  const Styles& styles() const;

  // The parts related to the main document by internal relationships: their names in
  // relationship order (each once), and the parsed root of one of them (null when it is not
  // related, missing or unreadable).
  std::vector<std::string> related_part_names() const;
  xml::Node related_part(std::string_view part_name) const;
  // The numbering part's root (w:numbering) and name, null and empty when there is none.
  xml::Node numbering() const;
  std::string numbering_part_name() const;
  // The theme: the part related to the main document whose name ends with "/theme/theme1.xml"
  // (letter case ignored); its root (a:theme), null when there is none or it cannot be read.
  xml::Node theme() const;
  std::string theme_part_name() const;
  // The theme's font scheme by the names that w:rFonts theme attributes use: the a:latin
  // typeface of a:majorFont and a:minorFont as "majorAscii"/"majorHAnsi" and
  // "minorAscii"/"minorHAnsi", a:ea as "majorEastAsia"/"minorEastAsia", a:cs as
  // "majorBidi"/"minorBidi". Empty typefaces enter nothing; per-script a:font entries are not
  // read. Empty without a readable theme. Built on first use and kept.
  using ThemeFonts = std::map<std::string, std::string, std::less<>>;
  const ThemeFonts& theme_fonts() const;

  // The core properties of the package's core-properties relationship (docProps/core.xml when
  // the package names none).
  const CoreProperties& core_properties() const;

 private:
  Document(std::unique_ptr<Package> package, std::string part_name, const xml::Document* xml);
  std::unique_ptr<Package> package_;
  std::string part_name_;
  const xml::Document* xml_;
  mutable std::unique_ptr<Styles> styles_;
  mutable std::unique_ptr<CoreProperties> core_;
  mutable std::unique_ptr<ThemeFonts> theme_fonts_;
};

}  // namespace tessaly::docx
