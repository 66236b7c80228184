#pragma once
// Conditional formats of table styles: for every cell of every body-level table that names a
// table style, which of the style's conditional formats (header row, banded rows and columns,
// first and last column, corner cells) apply, switched by the table's look settings, and the run,
// paragraph and cell property elements the style contributes to the cell, highest priority first.
// The table checks hand these elements to the effective-formatting readers as table-style sources
// and read each table's borders through conditional_table_border_details.
//
// Nothing here raises for document content: a package that cannot be read is the scan's error 0,
// a table whose style cannot be resolved is that table's error, and the other tables are still
// scanned. The package is never changed.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/base/xml.h"

namespace tessaly::docx {
class Cell;
class Document;
class Table;
}  // namespace tessaly::docx

namespace tessaly::table_conditional_style_resolver {

// The formatting one cell of a styled table takes from its table style. Immutable.
class ConditionalCellStyle {
 public:
  struct Fields {
    long long table_index = 0;                   // 1-based among the body's own tables
    long long row_index = 0;                     // 1-based w:tr number
    long long column_index = 0;                  // 1-based grid column where the cell starts
    std::vector<std::string> condition_types{};  // the conditions that apply, lowest priority first
    std::vector<xml::Node> rpr_sources{};        // w:rPr elements, highest priority first
    std::vector<xml::Node> ppr_sources{};        // w:pPr elements, highest priority first
    std::vector<xml::Node> tcpr_sources{};       // w:tcPr elements, highest priority first
    std::string review_reason{};                 // empty when the formatting can be decided
    bool operator==(const Fields&) const = default;
  };

  explicit ConditionalCellStyle(Fields fields) : fields_(std::move(fields)) {}
  long long table_index() const noexcept { return fields_.table_index; }
  long long row_index() const noexcept { return fields_.row_index; }
  long long column_index() const noexcept { return fields_.column_index; }
  const std::vector<std::string>& condition_types() const noexcept { return fields_.condition_types; }
  const std::vector<xml::Node>& rpr_sources() const noexcept { return fields_.rpr_sources; }
  const std::vector<xml::Node>& ppr_sources() const noexcept { return fields_.ppr_sources; }
  const std::vector<xml::Node>& tcpr_sources() const noexcept { return fields_.tcpr_sources; }
  const std::string& review_reason() const noexcept { return fields_.review_reason; }
  bool operator==(const ConditionalCellStyle&) const = default;

 private:
  Fields fields_;
};

// (table index, row index, column index).
using CellKey = std::tuple<long long, long long, long long>;

// The cells of the styled tables and the reasons why tables (or, under 0, the package) could not
// be resolved. Immutable. The source elements point into the parsed parts of the document the
// scan was made from; a scan made from a path keeps that document alive itself.
class ConditionalTableStyleScan {
 public:
  ConditionalTableStyleScan() = default;
  ConditionalTableStyleScan(std::map<CellKey, ConditionalCellStyle> cells, std::map<long long, std::string> errors,
                            std::shared_ptr<const docx::Document> owner = {})
      : cells_(std::move(cells)), errors_(std::move(errors)), owner_(std::move(owner)) {}

  const std::map<CellKey, ConditionalCellStyle>& cells() const noexcept { return cells_; }
  const std::map<long long, std::string>& errors() const noexcept { return errors_; }
  // The cell at that place, or null.
  const ConditionalCellStyle* cell(long long table_index, long long row_index, long long column_index) const;
  // The error of a table (0: the package), or null.
  const std::string* error(long long table_index) const;

 private:
  std::map<CellKey, ConditionalCellStyle> cells_;
  std::map<long long, std::string> errors_;
  std::shared_ptr<const docx::Document> owner_;
};

// Opens the package itself.
ConditionalTableStyleScan scan_table_conditional_styles(const std::filesystem::path& docx_path);
// Over an open document: its parsed main part and the cached "word/styles.xml"; the scan's source
// elements stay valid as long as `document` lives.
ConditionalTableStyleScan scan_table_conditional_styles(const docx::Document& document);

// One border edge: scope "table" (row and column 0; edges top, left, bottom, right, insideH,
// insideV) or "cell" (edges top, left, bottom, right).
struct BorderRecord {
  std::string scope;
  long long row = 0;
  long long column = 0;
  std::string edge;
  std::optional<double> width_pt{};  // w:sz / 8, 3 places
  std::string color{};               // w:color as written; empty when absent
  std::string line{};                // w:val as written; empty when absent
  bool operator==(const BorderRecord&) const = default;
};

// A place whose borders cannot be decided; row and column 0 for the whole table.
struct BorderReviewPosition {
  long long row = 0;
  long long column = 0;
  std::string reason;
  bool operator==(const BorderReviewPosition&) const = default;
};

struct BorderDetails {
  std::vector<BorderRecord> records;
  std::vector<BorderReviewPosition> review_positions;
};

// Each distinct cell of a table once, at its first grid position (1-based row and column of the
// object model's row listing, which repeats a merged cell at every position it covers).
void for_each_distinct_cell(const docx::Table& table,
                            const std::function<void(long long row, long long column, const docx::Cell& cell)>& visit);

// The borders of one body-level table (its object-model view and number): the table's own
// w:tblBorders when it has them, else one record per edge of each distinct cell from the cell's
// own w:tcBorders or the first conditional cell properties that state the edge.
BorderDetails conditional_table_border_details(const docx::Table& table, long long table_index,
                                               const ConditionalTableStyleScan& scan);

}  // namespace tessaly::table_conditional_style_resolver
