// The table format phase: table alignment and indent, cell text alignment, indent, fonts, sizes,
// spacing and run effects judged with the formatting the table style's conditional formats give
// each cell, and the borders of each table. Cells whose style formatting cannot be decided are
// not judged but reported for review.
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/check/openxml_format_inspector.h"
#include "engine/check/table_conditional_style_resolver.h"
#include "engine/check/word_checker.h"
#include "engine/rules/rule_parser.h"

namespace tessaly::word_checker {

namespace wu = word_utils;
namespace tcs = table_conditional_style_resolver;

namespace {

constexpr std::string_view CATEGORY = "表格格式";
constexpr std::string_view NOT_SET = "未设置";
// The slack passed to match_pt when line spacing is judged in points; a mode whose unit is "倍"
// uses LINE_MULTIPLE_TOLERANCE instead.
constexpr double LINE_POINTS_TOLERANCE = 0.8;
constexpr double LINE_MULTIPLE_TOLERANCE = 0.05;
// One slack for both spacing units, so it is coarser in lines: with 0.5 行 required, 0.55 passes
// and 0.65 does not.
constexpr double SPACING_TOLERANCE = 0.1;
// With 0.5 required, a border of 0.53 passes and one of 0.75 is a finding.
constexpr double BORDER_WIDTH_TOLERANCE = 0.05;

std::string number_text(double x) { return numbers::general(x); }
// A null setting becomes empty text, so callers can compare or strip it without testing for null
// first.
std::string rule_text(const json::Value& value) { return value.is_null() ? "" : json::to_display_text(value); }
std::string table_id(long long table) { return "table:" + std::to_string(table); }

// The rule's unit, or the fallback when it is blank.
std::string unit_or(const json::Value& value, std::string_view fallback) {
  // Stripping first makes a unit of only spaces count as blank and take the fallback.
  std::string unit = text::strip(rule_text(value));
  return unit.empty() ? std::string(fallback) : unit;
}

// A size setting that is a number other than 0.
std::optional<double> nonzero(std::optional<double> value) { return value && *value != 0.0 ? value : std::nullopt; }

// One distinct cell of a body table, at its first grid position.
struct CellUnit {
  // 1-based position in document.tables(), the number the scan is asked with and the findings
  // show.
  long long table = 0;
  long long number = 0;  // 1-based among the table's distinct cells, across rows
  docx::Cell cell;
  // Borrowed from the scan, not owned, so a unit must not be used after the scan is gone.
  const tcs::ConditionalCellStyle* context = nullptr;  // none for cells of unstyled tables
  // Joined once when the inventory is built; the vertical alignment, line spacing and spacing
  // rules show it as their findings' excerpt.
  std::string text;
};

// One non-empty direct paragraph of a distinct cell.
struct ParagraphUnit {
  // Points into TableInventory's cell list, so it holds only while that list is neither changed
  // nor moved.
  const CellUnit* cell = nullptr;
  long long number = 0;  // 1-based among the cell's direct paragraphs, empty ones counted
  docx::Paragraph paragraph;
};

// The trimmed texts of the cell's non-empty paragraphs, joined with one space.
std::string table_cell_text(const docx::Cell& cell) {
  // Paragraphs " A ", "" and "B" give "A B"; skipping the empty one avoids a double space.
  std::vector<std::string> texts;
  for (const docx::Paragraph& paragraph : cell.paragraphs()) {
    std::string text = text::strip(paragraph.text());
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return text::join(texts, " ");
}

// The cells and paragraphs the phase judges, with the scan they were resolved by.
class TableInventory {
 public:
  // Works in two passes, all cells first and their paragraphs second. Paragraph units keep
  // pointers to elements of cells_, and a later push_back could reallocate that vector and leave
  // them dangling.
  TableInventory(const docx::Document& document, const tcs::ConditionalTableStyleScan& scan) : scan_(scan) {
    long long table_index = 0;
    for (const docx::Table& table : document.tables()) {
      ++table_index;
      // Restarts for each table and runs on across its rows, so it is not a grid position.
      long long number = 0;
      // The row and column given here are the grid position the scan looks a cell's style
      // formatting up by; the running number serves only for ids.
      tcs::for_each_distinct_cell(table, [&](long long row_index, long long column_index, const docx::Cell& cell) {
        cells_.push_back(
            {table_index, ++number, cell, scan.cell(table_index, row_index, column_index), table_cell_text(cell)});
      });
      // Counted outside the cell visit, so a table that yields no cells still counts.
      ++tables_;
    }
    // cells_ is complete from here on, which makes it sound to store the address of its elements.
    for (const CellUnit& cell : cells_) {
      long long number = 0;
      for (const docx::Paragraph& paragraph : cell.cell.paragraphs()) {
        // Counts before the emptiness test, so in a cell with "A", "" and "B" the units are
        // numbered 1 and 3 and the ids keep the paragraphs' real positions.
        ++number;
        if (!text::strip(paragraph.text()).empty()) paragraphs_.push_back({&cell, number, paragraph});
      }
    }
  }
  // A copy's paragraph units would still point into the original's cells_, so copying is ruled
  // out.
  TableInventory(const TableInventory&) = delete;
  TableInventory& operator=(const TableInventory&) = delete;

  // The number of tables in the document, which the border results give as their checked count.
  long long tables() const { return tables_; }
  const std::vector<CellUnit>& cells() const { return cells_; }
  const std::vector<ParagraphUnit>& paragraphs() const { return paragraphs_; }

  static const tcs::ConditionalCellStyle* conditional_context(const ParagraphUnit& unit) { return unit.cell->context; }

  // The run-property and paragraph-property sources of the paragraph's cell.
  static std::pair<wu::StyleSources, wu::StyleSources> conditional_sources(const ParagraphUnit& unit) {
    const tcs::ConditionalCellStyle* context = conditional_context(unit);
    // A cell without style context gets two empty source sets, so no conditional formatting is
    // passed on for its paragraphs.
    if (!context) return {};
    return {context->rpr_sources(), context->ppr_sources()};
  }

  // The paragraph's table could not be resolved, or its cell's formatting cannot be decided.
  bool conditional_needs_review(long long table, const ParagraphUnit& unit) const {
    // Units' tables start at 1; 0 is the key under which the scan's errors hold one for the table
    // styles as a whole, which conditional_review_findings reports separately.
    if (table != 0 && scan_.error(table)) return true;
    // No context is not a reason for review: the paragraph is then judged without conditional
    // sources.
    const tcs::ConditionalCellStyle* context = conditional_context(unit);
    return context && !context->review_reason().empty();
  }

  // The review findings that close the paragraph rules: one per scan error, then one per
  // paragraph whose cell needs review.
  std::vector<models::FindingDetail> conditional_review_findings() const {
    std::vector<models::FindingDetail> findings;
    // Key 0 stands for no single table, so it gets a general label and the id "table-style"; any
    // other key gets the table's own label and id.
    for (const auto& [table, error] : scan_.errors())
      findings.push_back(
          table_finding(table, error, "", table == 0 ? "表格条件样式" : "表格" + std::to_string(table),
                        {.object_id = table == 0 ? "table-style" : table_id(table), .review_required = true}));
    // Only a cell's own reason adds a finding here. A paragraph skipped just because its table has
    // a scan error is covered by that table's finding above.
    for (const ParagraphUnit& unit : paragraphs_) {
      const tcs::ConditionalCellStyle* context = conditional_context(unit);
      if (!context || context->review_reason().empty()) continue;
      findings.push_back(table_finding(
          unit.cell->table, context->review_reason(), paragraph_text(unit), "",
          {.xml_path = paragraph_path(unit), .object_id = paragraph_id(unit), .review_required = true}));
    }
    return findings;
  }

  // The text a paragraph unit's finding shows: its own, which stands on the page the finding is
  // put on (a cell's opening may stand pages earlier in a long cell).
  static std::string paragraph_text(const ParagraphUnit& unit) { return text::strip(unit.paragraph.text()); }

  // The element paths of a paragraph unit and of a cell: where their findings' pages are.
  static std::string paragraph_path(const ParagraphUnit& unit) { return xml_node_path(unit.paragraph.element()); }
  static std::string cell_path(const CellUnit& cell) { return xml_node_path(cell.cell.element()); }

  // The fifth distinct cell of table 2 gives "table:2:cell:5", and its third paragraph adds
  // ":paragraph:3".
  static std::string cell_id(const CellUnit& cell) {
    return table_id(cell.table) + ":cell:" + std::to_string(cell.number);
  }
  static std::string paragraph_id(const ParagraphUnit& unit) {
    return cell_id(*unit.cell) + ":paragraph:" + std::to_string(unit.number);
  }

 private:
  // A reference, not a copy: the scan must outlive the inventory, as must the contexts the cells
  // borrow from it.
  const tcs::ConditionalTableStyleScan& scan_;
  long long tables_ = 0;
  std::vector<CellUnit> cells_;
  std::vector<ParagraphUnit> paragraphs_;
};

// "上下居中", "靠下" or "上下两端对齐" from the cell's own w:tcPr/w:vAlign; "靠上" for none or any other value.
std::string vertical_alignment_name(const docx::Cell& cell) {
  // The table style plays no part here. A cell with no setting of its own counts as "靠上" and so
  // meets a rule that asks for that.
  const std::string value = cell.tcpr().child("w:vAlign").attribute_or("w:val");
  if (value == "center") return "上下居中";
  if (value == "bottom") return "靠下";
  if (value == "both") return "上下两端对齐";
  return "靠上";
}

// The one size the paragraph's sized text runs share (3 places), else none.
std::optional<double> uniform_run_size(const docx::Paragraph& paragraph, const wu::StyleSources& rpr_sources) {
  // Rounding makes values that differ only by floating-point noise fall together in the set, while
  // 10.5 and 12 stay two entries.
  std::set<double> sizes;
  // A run whose size cannot be found is passed over; it does not stop the others from giving a
  // uniform size.
  for (const docx::Run& run : paragraph_runs(paragraph))
    if (const auto size = wu::get_run_font_size_pt(run, paragraph, rpr_sources))
      sizes.insert(numbers::round_half_even(*size, 3));
  // Covers both mixed sizes and no sized run at all; callers then have no character width to
  // convert with.
  if (sizes.size() != 1) return std::nullopt;
  return *sizes.begin();
}

}  // namespace

// The rules of the table format share the cell inventory of the document's tables, the
// conditional review findings that close every paragraph rule, and one inspection of the table
// objects.
struct DuroZozWordChecker::TableRules : RuleContext {
  // Members are set up in the order they are declared, whatever the order of this list: the
  // inventory borrows the scan, and the review findings and unit count are taken from the
  // inventory. Moving a declaration can make one read another before it exists.
  explicit TableRules(DuroZozWordChecker& engine)
      : RuleContext(engine, CATEGORY),
        scan(tcs::scan_table_conditional_styles(document)),
        inventory(document, scan),
        review_findings(inventory.conditional_review_findings()),
        unit_count(static_cast<long long>(inventory.paragraphs().size())),
        table_alignment(rule_text(rule("table_alignment"))) {}

  // Must stay declared before inventory, which keeps a reference to it; that order also destroys
  // the inventory first.
  const tcs::ConditionalTableStyleScan scan;
  const TableInventory inventory;
  // Built once and copied into the result of each paragraph rule by report_paragraphs.
  const std::vector<models::FindingDetail> review_findings;
  // Includes paragraphs that need review, so the rules reporting it count them as checked although
  // for_judged passes them over. The run rules count only runs of judged paragraphs.
  const long long unit_count;
  // Read by two rules: as the requirement in alignment, and as the condition for judging at all in
  // left_indent.
  const std::string table_alignment;
  // Empty until objects() first runs. Being optional, it tells "not inspected yet" from
  // "inspected, no tables", so a document without tables is not inspected again.
  std::optional<std::vector<openxml_format_inspector::TableObjectFormat>> table_objects;

  // A paragraph rule's findings, closed by the conditional review findings.
  void report_paragraphs(std::string_view key, std::string_view item, std::string requirement, long long checked,
                         std::vector<models::FindingDetail> findings) {
    // Copied, not moved, because the following rules append the same findings. They come after the
    // rule's own, which keeps each result in one order.
    findings.insert(findings.end(), review_findings.begin(), review_findings.end());
    report({.rule_key = std::string(key), .item = std::string(item), .requirement = std::move(requirement),
            .checked = checked, .findings = std::move(findings)});
  }
  // Each paragraph unit that does not need review, with its sources.
  template <class Visit>
  void for_judged(const Visit& visit) const {
    for (const ParagraphUnit& unit : inventory.paragraphs()) {
      // Nothing is lost by skipping: report_paragraphs closes each paragraph rule with the review
      // findings that account for these units.
      if (inventory.conditional_needs_review(unit.cell->table, unit)) continue;
      // The sources live only for this one visit, so a visitor must not keep references to them.
      const auto [rpr_sources, ppr_sources] = TableInventory::conditional_sources(unit);
      visit(unit, rpr_sources, ppr_sources);
    }
  }
  // Each text run of each judged paragraph: one unit per run, a finding with the run's path and
  // excerpt for each run `actual_of` gives an actual text.
  template <class ActualOf>
  std::pair<long long, std::vector<models::FindingDetail>> run_findings(const ActualOf& actual_of) const {
    long long checked = 0;
    std::vector<models::FindingDetail> findings;
    for_judged([&](const ParagraphUnit& unit, const wu::StyleSources& rpr_sources, const wu::StyleSources&) {
      for (const docx::Run& run : paragraph_runs(unit.paragraph)) {
        // Counted before the test, so checked covers runs that pass as well as those that fail. An
        // empty answer from actual_of means the run passes.
        ++checked;
        if (const std::optional<std::string> actual = actual_of(run, unit.paragraph, rpr_sources))
          findings.push_back(
              table_finding(unit.cell->table, *actual, run_excerpt(run, TableInventory::paragraph_text(unit)), "", {.run = run}));
      }
    });
    return std::pair{checked, std::move(findings)};
  }
  // The table objects, inspected once for the two rules that read them.
  const std::vector<openxml_format_inspector::TableObjectFormat>& objects() {
    // Runs on first use, so a document whose alignment and indent rules are both off never pays
    // for the inspection.
    if (!table_objects) table_objects = openxml_format_inspector::inspect_table_objects(document);
    return *table_objects;
  }
  static std::string table_label(long long table) { return "表格" + std::to_string(table); }

  void alignment() {
    if (!enabled("table_alignment_enabled")) return;
    std::vector<models::FindingDetail> findings;
    // Compares names as exact text, so the setting must use the same wording that alignment()
    // returns.
    for (const auto& object : objects())
      if (object.alignment() != table_alignment)
        findings.push_back(table_finding(object.table_index(), object.alignment(), "",
                                         table_label(object.table_index()),
                                         {.object_id = table_id(object.table_index())}));
    report({.rule_key = "table_alignment_enabled", .item = "表格整体对齐", .requirement = table_alignment,
            .checked = static_cast<long long>(objects().size()), .findings = std::move(findings)});
  }

  void left_indent() {
    // The condition is the alignment setting, not the alignment each table really has, and it
    // holds even when the alignment rule itself is off.
    if (!enabled("table_left_indent_enabled") || table_alignment != "左对齐") return;
    const auto expected = to_float(rule("table_left_indent_value"));
    const std::string unit = unit_or(rule("table_left_indent_unit"), "cm");
    // The font size that turns character units into points. A setting of 0 cannot serve for that
    // and counts as missing.
    const auto rule_size = nonzero(to_float(rule("table_size_pt")));
    std::vector<models::FindingDetail> findings;
    for (const auto& object : objects()) {
      // The size the rules ask for wins over the table's own, so an indent in characters is
      // measured against the required size where one is set.
      const auto size = rule_size ? rule_size : object.font_size_pt();
      // Three outcomes: true matches, false is a plain mismatch, and empty means the values could
      // not be compared, which becomes a finding for review rather than a failure.
      const std::optional<bool> matches = measurement_matches(object.left_indent_pt(), expected, unit, size);
      if (matches == true) continue;
      const std::string actual = matches ? measurement_actual(object.left_indent_pt(), unit, size) : "字符单位无法换算";
      findings.push_back(
          table_finding(object.table_index(), actual, "", table_label(object.table_index()),
                        {.object_id = table_id(object.table_index()), .review_required = !matches.has_value()}));
    }
    report({.rule_key = "table_left_indent_enabled", .item = "表格左缩进",
            .requirement = measurement_requirement(expected, unit),
            .checked = static_cast<long long>(objects().size()), .findings = std::move(findings)});
  }

  void text_alignment() {
    if (!enabled("table_text_alignment_enabled")) return;
    const std::string required = rule_text(rule("table_text_alignment"));
    std::vector<models::FindingDetail> findings;
    for_judged([&](const ParagraphUnit& unit, const wu::StyleSources&, const wu::StyleSources& ppr_sources) {
      // The alignment is taken with the conditional paragraph properties of the cell, so one given
      // only by the table style can still meet the rule.
      const std::string actual = wu::get_alignment_name(unit.paragraph, ppr_sources);
      if (actual != required)
        findings.push_back(table_finding(
            unit.cell->table, actual, TableInventory::paragraph_text(unit), "",
            {.xml_path = TableInventory::paragraph_path(unit), .object_id = TableInventory::paragraph_id(unit)}));
    });
    report_paragraphs("table_text_alignment_enabled", "表内水平对齐", required, unit_count, std::move(findings));
  }

  void vertical_alignment() {
    if (!enabled("table_vertical_alignment_enabled")) return;
    const std::string required = rule_text(rule("table_vertical_alignment"));
    std::vector<models::FindingDetail> findings;
    // Walks all cells, empty ones and those with undecided style formatting included, since the
    // value comes from the cell's own property. For the same reason the result is reported
    // directly, without the conditional review findings.
    for (const CellUnit& cell : inventory.cells()) {
      const std::string actual = vertical_alignment_name(cell.cell);
      if (actual != required)
        findings.push_back(table_finding(
            cell.table, actual, cell.text, "",
            {.xml_path = TableInventory::cell_path(cell), .object_id = TableInventory::cell_id(cell)}));
    }
    report({.rule_key = "table_vertical_alignment_enabled", .item = "表内垂直对齐", .requirement = required,
            .checked = static_cast<long long>(inventory.cells().size()), .findings = std::move(findings)});
  }

  void first_indent() {
    if (!enabled("table_first_indent_enabled")) return;
    const auto expected = to_float(rule("table_first_indent_value"));
    // Blank falls back to characters here, whereas the table's left indent falls back to
    // centimetres.
    const std::string unit = unit_or(rule("table_first_indent_unit"), "字符");
    const auto rule_size = nonzero(to_float(rule("table_size_pt")));
    std::vector<models::FindingDetail> findings;
    for_judged(
        [&](const ParagraphUnit& unit_of, const wu::StyleSources& rpr_sources, const wu::StyleSources& ppr_sources) {
          // A paragraph with no first line indent counts as 0 points instead of as unknown.
          const double points = wu::get_first_line_indent_pt(unit_of.paragraph, ppr_sources).value_or(0.0);
          // Kept apart from the points and left empty when absent, so the comparison can tell an
          // indent set in characters from one that has to be converted.
          const auto chars = wu::get_first_line_indent_chars(unit_of.paragraph, ppr_sources);
          // Without a size in the rules, the paragraph's text must have one single size; mixed
          // sizes leave this empty.
          const auto size = rule_size ? rule_size : uniform_run_size(unit_of.paragraph, rpr_sources);
          const std::optional<bool> matches = measurement_matches(points, expected, unit, size, chars);
          if (matches == true) return;
          // An empty match means no conversion was possible; the finding then says so instead of
          // showing a number and is marked for review.
          const std::string actual = matches ? measurement_actual(points, unit, size, chars) : "字符单位无法换算";
          findings.push_back(table_finding(unit_of.cell->table, actual, TableInventory::paragraph_text(unit_of), "",
                                           {.xml_path = TableInventory::paragraph_path(unit_of),
                                            .object_id = TableInventory::paragraph_id(unit_of),
                                            .review_required = !matches.has_value()}));
        });
    report_paragraphs("table_first_indent_enabled", "表内首行缩进", measurement_requirement(expected, unit), unit_count,
                      std::move(findings));
  }

  void font() {
    if (!enabled("table_font_enabled")) return;
    const std::string font = rule_text(rule("table_font"));
    auto [checked, findings] =
        run_findings([&](const docx::Run& run, const docx::Paragraph& paragraph, const wu::StyleSources& rpr_sources) {
          // An empty problem text means the font is right and is turned into the empty optional
          // that run_findings reads as a pass.
          const std::string problem = font_problem(run, paragraph, font, rpr_sources);
          return problem.empty() ? std::nullopt : std::optional<std::string>(font_problem_actual(problem));
        });
    report_paragraphs("table_font_enabled", "字体", font, checked, std::move(findings));
  }

  void size() {
    if (!enabled("table_size_enabled")) return;
    const auto expected = to_float(rule("table_size_pt"));
    auto [checked, findings] = run_findings([&](const docx::Run& run, const docx::Paragraph& paragraph,
                                                const wu::StyleSources& rpr_sources) -> std::optional<std::string> {
      const auto size = wu::get_run_font_size_pt(run, paragraph, rpr_sources);
      // Given no tolerance, unlike the line spacing rule, so match_pt's default applies.
      if (match_pt(size, expected)) return std::nullopt;
      // A run with no size to be found fails as "未设置"; otherwise the size is shown under the same
      // labels as the requirement.
      return size ? rule_parser::font_size_label(json::Value(*size)) : std::string(NOT_SET);
    });
    report_paragraphs("table_size_enabled", "字号", expected ? rule_parser::font_size_label(json::Value(*expected)) : "",
                      checked, std::move(findings));
  }

  void line_spacing() {
    if (!enabled("table_line_spacing_enabled")) return;
    const auto expected = to_float(rule("table_line_spacing_pt"));
    const std::string mode = rule_text(rule("table_line_spacing_mode"));
    // Splits the mode into a kind of spacing, which may be empty, and the unit its number is given
    // in.
    const LineSpacingMode parsed = line_spacing_mode(mode);
    const bool multiple = parsed.unit == "倍";
    const double tolerance = multiple ? LINE_MULTIPLE_TOLERANCE : LINE_POINTS_TOLERANCE;
    std::vector<models::FindingDetail> findings;
    for_judged([&](const ParagraphUnit& unit, const wu::StyleSources&, const wu::StyleSources& ppr_sources) {
      // Points and multiples are read by different calls, so value, expected and tolerance have to
      // be in the same unit; all three follow from multiple and the rule's mode.
      const auto value = multiple ? wu::get_paragraph_line_spacing_multiple(unit.paragraph, ppr_sources)
                                  : wu::get_paragraph_line_spacing_pt(unit.paragraph, ppr_sources);
      // A mode that names no kind leaves the kind unjudged, and the number alone decides.
      const bool type_problem =
          !parsed.kind.empty() && wu::get_paragraph_line_spacing_type(unit.paragraph, ppr_sources) != parsed.kind;
      // All three conditions must hold: a spacing with the right number but another kind is still
      // a finding, and so is one with no value.
      if (value && match_pt(value, expected, tolerance) && !type_problem) return;
      const std::string actual = value ? number_text(*value) + parsed.unit : std::string(NOT_SET);
      // The cell's path: equal findings of one cell's paragraphs stay equal and are merged.
      findings.push_back(
          table_finding(unit.cell->table, actual, unit.cell->text, "", {.xml_path = TableInventory::cell_path(*unit.cell)}));
    });
    report_paragraphs("table_line_spacing_enabled", "行距", line_spacing_requirement(expected, mode), unit_count,
                      std::move(findings));
  }

  // Spacing before (or after) the paragraphs, checked when its value is set.
  void spacing(std::string_view value_key, std::string_view unit_key, std::string_view item, bool before) {
    // There is no separate on/off setting: the value is the switch. The test is for presence, so a
    // required spacing of 0 is still checked.
    const auto expected = to_float(rule(value_key));
    if (!expected) return;
    const std::string unit = unit_or(rule(unit_key), "磅");
    std::vector<models::FindingDetail> findings;
    for_judged([&](const ParagraphUnit& unit_of, const wu::StyleSources&, const wu::StyleSources& ppr_sources) {
      // Line units need the spacing as stored in lines, read by its own call instead of converted
      // from points.
      const wu::SpacingPair pair = unit == "行"
                                       ? wu::get_paragraph_spacing_before_after_lines(unit_of.paragraph, ppr_sources)
                                       : wu::get_paragraph_spacing_before_after_pt(unit_of.paragraph, ppr_sources);
      // Unset spacing counts as 0, so it meets a requirement of 0 and fails one of 0.5 行.
      const double value = (before ? pair.before : pair.after).value_or(0.0);
      if (std::fabs(value - *expected) > SPACING_TOLERANCE)
        findings.push_back(table_finding(unit_of.cell->table, number_text(value) + unit, unit_of.cell->text, "",
                                         {.xml_path = TableInventory::cell_path(*unit_of.cell)}));
    });
    // The value's key doubles as the rule key of the result, since these rules have no enabling
    // key.
    report_paragraphs(value_key, item, number_text(*expected) + unit, unit_count, std::move(findings));
  }
  void spacing_before() { spacing("table_paragraph_before_pt", "table_paragraph_before_unit", "段前间距", true); }
  void spacing_after() { spacing("table_paragraph_after_pt", "table_paragraph_after_unit", "段后间距", false); }

  // One result per run effect.
  void normal_appearance() {
    // One setting switches all the effects together, while each reports under its own key with a
    // suffix such as ":bold".
    if (!enabled("table_normal_appearance_enabled")) return;
    using Flag = std::optional<bool> (*)(const docx::Run&, const docx::Paragraph&, const wu::StyleSources&);
    // Each row uses one of the two ways to test: a getter in flag, or a name in effect with flag
    // left null. The loop below chooses by whether flag is null.
    static constexpr struct {
      std::string_view key;
      std::string_view item;
      Flag flag;                // bold, italic, underline: exactly true fails
      std::string_view effect;  // the others: a Word effect present fails
    } EFFECTS[] = {
        {"table_normal_appearance_enabled:bold", "加粗", &wu::get_run_bold, ""},
        {"table_normal_appearance_enabled:italic", "倾斜", &wu::get_run_italic, ""},
        {"table_normal_appearance_enabled:underline", "下划线", &wu::get_run_underline, ""},
        {"table_normal_appearance_enabled:strike", "删除线", nullptr, "strike"},
        {"table_normal_appearance_enabled:highlight", "突出显示", nullptr, "highlight"},
        {"table_normal_appearance_enabled:shading", "底纹", nullptr, "shading"},
        {"table_normal_appearance_enabled:emphasis", "着重号", nullptr, "emphasis"},
    };
    // Visits all judged runs again for each effect, so each result has its own full count and its
    // own copy of the review findings.
    for (const auto& effect : EFFECTS) {
      auto [checked, findings] = run_findings(
          [&](const docx::Run& run, const docx::Paragraph& paragraph, const wu::StyleSources& rpr_sources) {
            // Comparing with true lets both false and "not set" pass; only an effect that is
            // definitely on is a finding.
            const bool present = effect.flag ? effect.flag(run, paragraph, rpr_sources) == true
                                             : wu::run_has_word_effect(run, effect.effect, paragraph, rpr_sources);
            return present ? std::optional<std::string>("有") : std::nullopt;
          });
      report_paragraphs(effect.key, effect.item, "不允许", checked, std::move(findings));
    }
  }

  // Three results: the width, colour and line of every border.
  void borders() {
    if (!enabled("table_border_enabled")) return;
    // When no width is set, widths are not compared, but a border without any width is still a
    // finding.
    const auto width = to_float(rule("table_border_width_pt"));
    // A missing setting counts as on.
    auto test_on = [&](std::string_view key) { return rule(key).is_null() || to_bool(rule(key)); };
    const bool color_test = test_on("table_border_color_black");
    const bool line_test = test_on("table_border_single");
    // Shared by all tables: once one table needs review, each of the three results that has
    // findings is marked for review.
    bool review = false;
    std::vector<models::FindingDetail> widths, colors, lines;
    // For cases where the border could not be read at all, so that width, colour and line each
    // show it.
    auto to_all = [&](const models::FindingDetail& finding) {
      widths.push_back(finding);
      colors.push_back(finding);
      lines.push_back(finding);
    };
    // Must count from 1 in document order, as the inventory does, because the border details look
    // the table up in the scan by this number.
    long long table_index = 0;
    for (const docx::Table& table : document.tables()) {
      ++table_index;
      const tcs::BorderDetails details = tcs::conditional_table_border_details(table, table_index, scan);
      // The element path of the cell at a row and grid position (as the border details count
      // them), where a cell finding's page is; empty for the table as a whole.
      const std::vector<docx::Row> rows = table.rows();
      // Remembers the path per cell, because the borders of one cell can come as several records,
      // one per edge, and each asks for the same path.
      std::map<std::pair<long long, long long>, std::string> cell_paths;
      auto cell_path = [&](long long row, long long column) -> std::string {
        // Positions are 1-based, and 0 means the table as a whole; that and any row past the end
        // give an empty path.
        if (row < 1 || column < 1 || row > static_cast<long long>(rows.size())) return {};
        // Inserts an empty text first. If the row has fewer cells than the column asks for, that
        // empty path stays and is remembered too.
        auto [at, fresh] = cell_paths.try_emplace({row, column});
        if (fresh) {
          const std::vector<docx::Cell> cells = rows[static_cast<std::size_t>(row - 1)].cells();
          if (column <= static_cast<long long>(cells.size()))
            at->second = xml_node_path(cells[static_cast<std::size_t>(column - 1)].element());
        }
        return at->second;
      };
      // A table with any such position has its borders left unjudged; only the reasons are
      // reported.
      for (const auto& position : details.review_positions) {
        review = true;
        // Row 3, column 1 of table 2 gives "table:2:cell:3:1"; with either number 0 the id is just
        // "table:2". These are grid positions, unlike the running cell number in the inventory's
        // ids.
        const std::string id = position.row != 0 && position.column != 0
                                   ? table_id(table_index) + ":cell:" + std::to_string(position.row) + ":" +
                                         std::to_string(position.column)
                                   : table_id(table_index);
        to_all(table_finding(table_index, position.reason, "", "表格边框",
                             {.xml_path = cell_path(position.row, position.column), .object_id = id,
                              .review_required = true}));
      }
      // The reasons are already in all three lists, so judging the records as well would mix firm
      // findings with undecided ones.
      if (!details.review_positions.empty()) continue;
      // No records means that nothing was recognised, not that the borders are right, so the table
      // is put in all three lists.
      if (details.records.empty()) {
        review = true;
        to_all(table_finding(table_index, "未识别", "", "—"));
        continue;
      }
      for (const tcs::BorderRecord& record : details.records) {
        // A cell border at row 2, column 3 gives "border:cell:2:3:" followed by its edge.
        const std::string id = "border:" + record.scope + ":" + std::to_string(record.row) + ":" +
                               std::to_string(record.column) + ":" + record.edge;
        // Only records of cell scope have a cell to point at; the others get an empty path.
        const std::string path = record.scope == "cell" ? cell_path(record.row, record.column) : std::string();
        // A record with no width, colour or line says nothing about the border, so it calls for
        // review, though only its missing width makes a finding.
        if (!record.width_pt && record.color.empty() && record.line.empty()) review = true;
        // With 0.5 required, a width of 0.75 is off by 0.25 and becomes a finding; a missing width
        // is one whatever the requirement.
        if (!record.width_pt || (width && std::fabs(*record.width_pt - *width) > BORDER_WIDTH_TOLERANCE))
          widths.push_back(table_finding(table_index,
                                         record.width_pt ? number_text(*record.width_pt) + "磅" : std::string(NOT_SET),
                                         "", "—", {.xml_path = path, .object_id = id}));
        // A missing colour is passed over, not counted as a colour other than black.
        if (color_test && !record.color.empty()) {
          // Upper case lets "auto" and "AUTO" compare alike. Automatic colour is accepted as black
          // along with 000000.
          const std::string color = text::upper(record.color);
          if (color != "AUTO" && color != "000000")
            colors.push_back(table_finding(table_index, "非黑色", "", "—", {.xml_path = path, .object_id = id}));
        }
        // Any line name but exactly "single" is shown as it was read; a record without one is
        // passed over.
        if (line_test && !record.line.empty() && record.line != "single")
          lines.push_back(table_finding(table_index, record.line, "", "—", {.xml_path = path, .object_id = id}));
      }
    }
    const long long checked = inventory.tables();
    // The three flags have to be worked out before the reports, since each report moves its list
    // away and emptiness could not be tested afterwards.
    const bool review_widths = review && !widths.empty();
    const bool review_colors = review && !colors.empty();
    const bool review_lines = review && !lines.empty();
    report({.rule_key = "table_border_enabled:width", .item = "边框线宽",
            .requirement = measurement_requirement(width, "磅"), .checked = checked, .findings = std::move(widths),
            .review_required = review_widths});
    report({.rule_key = "table_border_enabled:color", .item = "边框颜色", .requirement = "黑色", .checked = checked,
            .findings = std::move(colors), .review_required = review_colors});
    report({.rule_key = "table_border_enabled:line", .item = "边框线型", .requirement = "单实线", .checked = checked,
            .findings = std::move(lines), .review_required = review_lines});
  }
};

// Building the context scans the table styles and takes the inventory at once, even if the
// settings turn each rule off; the rules then share that one context. Only the table object
// inspection waits until a rule needs it.
void DuroZozWordChecker::check_tables() {
  TableRules context(*this);
  run_rules(context, {
      {&TableRules::alignment, "table_alignment_enabled"},
      {&TableRules::left_indent, "table_left_indent_enabled"},  // left-aligned tables only
      {&TableRules::text_alignment, "table_text_alignment_enabled"},
      {&TableRules::vertical_alignment, "table_vertical_alignment_enabled"},
      {&TableRules::first_indent, "table_first_indent_enabled"},
      {&TableRules::font, "table_font_enabled"},
      {&TableRules::size, "table_size_enabled"},
      {&TableRules::line_spacing, "table_line_spacing_enabled"},
      {&TableRules::spacing_before, "table_paragraph_before_pt"},
      {&TableRules::spacing_after, "table_paragraph_after_pt"},
      {&TableRules::normal_appearance, "table_normal_appearance_enabled"},
      {&TableRules::borders, "table_border_enabled"},
  });
}

}  // namespace tessaly::word_checker
