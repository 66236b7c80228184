#pragma once
// The readable-text scan: every readable text unit of a .docx package (direct body paragraphs,
// table cells, text boxes, and the paragraphs, table cells and text boxes of header, footer,
// footnote, endnote and comment parts), each with its location text (location_text.h), its part
// and its indexes. The package is read as a zip archive and each part parsed on its own; a part
// that cannot be read becomes a warning, never an exception. The .docx object model serves only
// for the styles and the theme behind the fonts and paragraph formats of text-box text.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/json.h"
#include "engine/base/xml.h"

namespace tessaly::docx {
class Document;
class Package;
}

namespace tessaly::docx_text_scanner {

// One readable text unit.
//
// `extra` holds, by source type:
//   "body": paragraph_index (among the direct paragraphs of the main document's body);
//   "header", "footer", "footnote", "endnote", "comment": paragraph_index (among every paragraph
//       of the part in document order, those in tables and text boxes included);
//   "table": table_index, row_index, cell_index (the cell's count in its row), grid_column (the
//       first grid column it covers, from 1: the row's gridBefore and the spans of the cells before
//       it), grid_span, and merged_above: true for a cell continuing a vertical merge;
//   "textbox": textbox_index, object_id, paragraph_index (the direct body paragraph holding the
//       text box in the main document, else null), text_format (fonts, sizes, runs, alignments,
//       line_values, before_values, after_values, before_lines, after_lines, indent_chars).
// Any item whose text runs over several paragraphs (the paragraphs of a cell or a text box, a
// text box anchored inside a paragraph) also holds paragraph_breaks: the offsets (code points of
// `text`, ascending, each strictly inside it) at which the text of another paragraph begins.
// A paragraph item whose text is not its own text as the object model gives it (white space
// collapsed, tabs and breaks left out, field words or text-box text inside) holds own_offsets:
// [offset in `text`, offset in the own text, length] for each stretch that stands there unchanged
// (own_text_span maps a span through them).
class ScanTextItem {
 public:
  struct Fields {
    std::string location;                   // the location text
    std::string text;                       // never empty
    std::string source_type;                // "body", "table", "textbox", "header", ...
    std::optional<std::string> part_name{};  // "word/document.xml", "word/header2.xml", ...
    json::Value extra = json::Value::object();
  };

  explicit ScanTextItem(Fields fields) : fields_(std::move(fields)) {}

  const std::string& location() const noexcept { return fields_.location; }
  const std::string& text() const noexcept { return fields_.text; }
  const std::string& source_type() const noexcept { return fields_.source_type; }
  const std::optional<std::string>& part_name() const noexcept { return fields_.part_name; }
  const json::Value& extra() const noexcept { return fields_.extra; }
  const Fields& fields() const noexcept { return fields_; }

 private:
  Fields fields_;
};

// One paragraph's stretch of an item's text.
struct TextPiece {
  long long offset = 0;  // code points of the item's text before it
  std::string text;
};

// A span of the item's text (code points, end exclusive) in the paragraph's own text as the object
// model gives it (its direct runs' and hyperlinks' text, a tab as a tab): the span itself for an
// item without own_offsets, the mapped span when both its first and its last character stand in
// the own text, else nothing.
std::optional<std::pair<long long, long long>> own_text_span(const ScanTextItem& item, long long start, long long end);

// The item's text cut at its paragraph breaks, in order; so a pattern matched within one piece
// never runs over a paragraph's edge. The whole text as one piece when it has no breaks.
std::vector<TextPiece> paragraph_pieces(const ScanTextItem& item);

// A part, or the whole package, that could not be read.
class ScanWarning {
 public:
  ScanWarning(std::string location, std::string message, std::optional<std::string> part_name = std::nullopt)
      : location_(std::move(location)), message_(std::move(message)), part_name_(std::move(part_name)) {}

  // The part's label, or "DOCX文件" for the whole file.
  const std::string& location() const noexcept { return location_; }
  const std::string& message() const noexcept { return message_; }
  // The part name, or the document path for the whole file.
  const std::optional<std::string>& part_name() const noexcept { return part_name_; }
  const std::string& source_type() const noexcept { return source_type_; }

 private:
  std::string location_;
  std::string message_;
  std::optional<std::string> part_name_;
  std::string source_type_ = "warning";
};

struct ReadableTextScan {
  std::vector<ScanTextItem> items;   // in scan order
  std::vector<ScanWarning> warnings;
};

// Scans the package at `docx_path`. `doc` is the already-open object model of the same file, or
// null: then the scan opens one itself and, should that fail, works without one (text-box formats
// then lack the style- and theme-based values). Never throws for content or file problems.
ReadableTextScan collect_readable_texts(const std::filesystem::path& docx_path, const docx::Document* doc = nullptr);

// The usage label of each header and footer part a section references ("word/header1.xml" ->
// "第1节默认页眉"): sections are numbered by every w:sectPr of the main document in document
// order, and a part keeps the first label it receives. Empty when the main document or its
// relationships cannot be read or parsed; never throws. Reads the package's parsed trees
// (nothing is parsed again).
std::map<std::string, std::string> header_footer_usage_labels(const docx::Package& package);

// Every paragraph below `element` (a table cell, ...), in document order, with the offset in the
// text the scan writes for `element` (white space collapsed, code points) at which its text begins.
std::vector<std::pair<xml::Node, long long>> paragraph_offsets(const xml::Node& element);

}  // namespace tessaly::docx_text_scanner
