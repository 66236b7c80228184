/*
 * Turns check results into a two-sheet Excel workbook: a summary of grouped problems and a detail
 * sheet listing each one. export_results_to_excel flattens the results into ReportRow values,
 * drops the rows that are not problems, numbers the rest and groups them by result and status.
 * write_workbook then lays out both sheets through SheetWriter, with one shared set of formats.
 * The rows refer back to the caller's results by pointer, so these must stay in place during the
 * export. The workbook is written under a temporary name beside the output and published only once
 * it is complete; any failure on the way removes the temporary file and is thrown on.
 */
#include "engine/report/report_exporter.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/output_file.h"
#include "engine/base/text.h"
#include "engine/results/models.h"
#include "engine/results/result_contract.h"
#include "engine/results/result_presenter.h"

namespace tessaly::report_exporter {
namespace {

using models::CheckResult;
using result_presenter::PresentedRow;

// Stands for "no value" in a cell. summary_location and single_value skip it when they merge rows,
// so a placeholder never counts as a differing value.
constexpr std::string_view DASH = "—";
// Statuses are compared as exact text with the "status" value of the presented rows, so these
// constants must match what the presenter writes.
constexpr std::string_view STATUS_PASS = result_contract::PRESENTED_PASS;
constexpr std::string_view STATUS_FAIL = result_contract::PRESENTED_FAIL;
constexpr std::string_view STATUS_REVIEW = result_contract::PRESENTED_REVIEW;
constexpr std::string_view STATUS_INCOMPLETE = result_contract::PRESENTED_INCOMPLETE;
// Kept as it is on the detail sheet, but counted under STATUS_REVIEW when main_report_rows groups
// the rows.
constexpr std::string_view STATUS_CONFIRM = "需人工确认";
constexpr std::string_view MANY_ACTUALS = "多种实际情况";
constexpr std::string_view MANY_SUBJECTS = "详见问题明细";
constexpr std::string_view MANY_PAGES = "多页";

constexpr lxw_color_t STATISTICS_COLOUR = 0x666666;
constexpr lxw_color_t NOTICE_COLOUR = 0xC26A10;
constexpr double TITLE_FONT_SIZE = 16;
constexpr double TITLE_ROW_HEIGHT = 26;
constexpr double BANNER_ROW_HEIGHT = 20;
// Zero-based and inclusive, which is why the column loops run with <=.
constexpr lxw_col_t LAST_COLUMN = EXPORT_HEADERS.size() - 1;

// One report row: the presented row and the result it stands for. The quantity is written as a
// number for summary rows and rows of older-form results, as text for rows of structured results.
struct ReportRow {
  // Not owned; points into the results passed to the export, or is null. main_report_rows compares
  // this pointer to decide which rows belong together.
  const CheckResult* result = nullptr;
  PresentedRow row;
  bool numeric_quantity = false;
};

// The value under `key` unless it is missing or empty.
std::optional<std::string> filled(const PresentedRow& row, std::string_view key) {
  const std::string* value = row.find(key);
  if (value == nullptr || value->empty()) return std::nullopt;
  return *value;
}

std::string filled_or(const PresentedRow& row, std::string_view key, std::string_view fallback) {
  return filled(row, key).value_or(std::string(fallback));
}

// ---- detail rows -----------------------------------------------------------------------------

std::string excel_page_text(std::string_view page) {
  // Gives the placeholder dash for an empty page or one of the three "no page" texts, and
  // otherwise the stripped text: "无" becomes "—", while "第3页" stays as it is.
  std::string stripped = text::strip(page);
  if (stripped.empty() || stripped == "无" || stripped == "未定位" || stripped == "-") return std::string(DASH);
  return stripped;
}

// Brings older-form results into the same keys as structured rows: page and location get the same
// cleaned text, the requirement is shortened for its item, and a missing subject becomes a dash.
std::vector<ReportRow> legacy_rows(const std::vector<const CheckResult*>& results) {
  std::vector<ReportRow> out;
  if (results.empty()) return out;
  for (result_presenter::PresentedPair& pair :
       result_presenter::iter_presented_rows(results, /*only_risks=*/false, /*expand_details=*/true)) {
    PresentedRow row = std::move(pair.row);
    std::string item = filled(row, "item").value_or(pair.result != nullptr ? pair.result->item : std::string());
    const std::string page = excel_page_text(row.get("page"));
    // The requirement is worked out first because it reads item, which the next line moves away.
    row.set("requirement", result_presenter::concise_requirement(item, row.get("requirement")));
    row.set("item", std::move(item));
    row.set("page", page);
    row.set("location", page);
    // Each older-form row stands for one finding unless it passes. The text is turned into a
    // number later, in row_cells.
    row.set("quantity", row.get("status") == STATUS_PASS ? "0" : "1");
    row.set("subject", filled_or(row, "subject", DASH));
    out.push_back({pair.result, std::move(row), true});
  }
  return out;
}

// Structured rows first, then the rows of older-form results; the rows exported are numbered
// after the passing rows are dropped (problem_rows), so the detail sheet counts 1, 2, 3 … as the
// findings it lists.
std::vector<ReportRow> detail_rows(const std::vector<CheckResult>& results) {
  std::vector<const CheckResult*> structured;
  std::vector<const CheckResult*> legacy;
  // Splits the results by form while keeping their relative order. Only pointers are stored, so
  // `results` must outlive the rows built here.
  for (const CheckResult& result : results) (result.is_structured() ? structured : legacy).push_back(&result);

  std::vector<ReportRow> out;
  for (result_presenter::PresentedPair& pair :
       result_presenter::iter_structured_presented_rows(structured, /*expand_details=*/true))
    out.push_back({pair.result, std::move(pair.row), false});
  for (ReportRow& row : legacy_rows(legacy)) out.push_back(std::move(row));
  return out;
}

// A row's status as reported: "检查未完成" when it has none.
std::string row_status(const PresentedRow& row) { return filled_or(row, "status", STATUS_INCOMPLETE); }

// Goes through row_status, so a row without a status counts as incomplete and is exported. A
// status outside these four, such as a pass, is left out.
bool is_problem_row(const ReportRow& row) {
  const std::string status = row_status(row.row);
  return status == STATUS_FAIL || status == STATUS_INCOMPLETE || status == STATUS_REVIEW || status == STATUS_CONFIRM;
}

// The detail rows that are exported, numbered 1, 2, 3 … in their order.
std::vector<ReportRow> problem_rows(const std::vector<ReportRow>& details) {
  std::vector<ReportRow> out;
  for (const ReportRow& row : details)
    if (is_problem_row(row)) {
      // The row is copied before it is numbered, so `details` stays unchanged. The size after the
      // push is the one-based number: the first problem kept gets "1" even when passing rows came
      // before it.
      out.push_back(row);
      out.back().row.set("seq", std::to_string(out.size()));
    }
  return out;
}

// ---- summary rows ----------------------------------------------------------------------------

std::string summary_location(const std::vector<std::string>& values) {
  // Collects distinct values in the order first met, so the fallback at the end is the earliest
  // location rather than an arbitrary one.
  std::vector<std::string> distinct;
  for (const std::string& value : values) {
    if (value.empty() || value == DASH) continue;
    if (std::find(distinct.begin(), distinct.end(), value) == distinct.end()) distinct.push_back(value);
  }
  if (distinct.empty()) return std::string(DASH);
  if (distinct.size() == 1) return distinct.front();
  // With several locations, one that reads as a page is enough for the collective text: "第2页" and
  // "第5页" give "多页". When none does, as with "页眉" and "正文", the first one, "页眉", stands for all.
  for (const std::string& value : distinct)
    if (value.starts_with("第") && value.ends_with("页")) return std::string(MANY_PAGES);
  return distinct.front();
}

// The one distinct value of `key` over the rows ("—" and empty values left out), else `several`.
std::string single_value(const std::vector<const ReportRow*>& rows, std::string_view key, std::string_view several) {
  std::optional<std::string> found;
  for (const ReportRow* row : rows) {
    std::optional<std::string> value = filled(row->row, key);
    if (!value || *value == DASH) continue;
    // Stops at the first real difference: "宋体", "—", "宋体" gives "宋体", while "宋体", "黑体" gives
    // `several`. Rows with no value at all also end in `several`, through the final return.
    if (found && *found != *value) return std::string(several);
    found = std::move(value);
  }
  return found.value_or(std::string(several));
}

// Sort key for the groups of one result: failures first, then review, then incomplete, then
// anything else.
int group_rank(std::string_view status) {
  if (status == STATUS_FAIL) return 0;
  if (status == STATUS_REVIEW) return 1;
  if (status == STATUS_INCOMPLETE) return 2;
  return 3;
}

// Makes one summary row for each pair of result and status. A result with three failed rows, one
// for review and one to confirm gives two rows: failed with quantity 3 and review with quantity 2.
// The groups hold pointers into `problems`, which must not change meanwhile.
std::vector<ReportRow> main_report_rows(const std::vector<ReportRow>& problems) {
  struct Group {
    std::string status;
    std::vector<const ReportRow*> rows;
  };
  struct Reported {
    const CheckResult* result;
    std::vector<Group> groups;  // in the order first met
  };
  std::vector<Reported> reported;
  for (const ReportRow& problem : problems) {
    std::string status = row_status(problem.row);
    // Must happen before the group lookup; otherwise rows to confirm and rows for review would
    // form two groups of the same result.
    if (status == STATUS_CONFIRM) status = std::string(STATUS_REVIEW);
    // Matches by the address of the result, not by its item text, so two results with the same
    // item keep separate rows. Rows with a null result all fall into one entry.
    auto result = std::find_if(reported.begin(), reported.end(),
                               [&](const Reported& entry) { return entry.result == problem.result; });
    // insert may move the vector's storage, so the iterator it returns replaces the old one before
    // `groups` is used.
    if (result == reported.end()) result = reported.insert(reported.end(), Reported{problem.result, {}});
    auto group = std::find_if(result->groups.begin(), result->groups.end(),
                              [&](const Group& entry) { return entry.status == status; });
    if (group == result->groups.end()) group = result->groups.insert(result->groups.end(), Group{status, {}});
    group->rows.push_back(&problem);
  }

  std::vector<ReportRow> out;
  for (Reported& entry : reported) {
    // Orders the groups only within one result; the results themselves stay in the order in which
    // their first problem appeared.
    std::stable_sort(entry.groups.begin(), entry.groups.end(),
                     [](const Group& a, const Group& b) { return group_rank(a.status) < group_rank(b.status); });
    for (const Group& group : entry.groups) {
      // Item and requirement come from the group's first row alone, while actual, subject and
      // location are merged over all of its rows.
      const PresentedRow& first = group.rows.front()->row;
      std::vector<std::string> locations;
      for (const ReportRow* row : group.rows)
        locations.push_back(filled(row->row, "location").value_or(filled_or(row->row, "page", DASH)));
      const std::string location = summary_location(locations);
      const bool pass = group.status == STATUS_PASS;
      // The number counts summary rows across all results and is independent of the numbers on the
      // detail sheet.
      PresentedRow row{
          {"seq", std::to_string(out.size() + 1)},
          {"item", filled(first, "item").value_or(entry.result != nullptr ? entry.result->item : std::string())},
          {"requirement", first.get("requirement")},
          {"actual", pass ? std::string(DASH) : single_value(group.rows, "actual", MANY_ACTUALS)},
          {"location", pass ? std::string(DASH) : location},
          {"page", pass ? std::string(DASH) : location},
          {"quantity", pass ? "0" : std::to_string(group.rows.size())},
          {"subject", pass ? std::string(DASH) : single_value(group.rows, "subject", MANY_SUBJECTS)},
          {"status", group.status}};
      out.push_back({entry.result, std::move(row), true});
    }
  }
  return out;
}

// Counts summary rows, not findings or results: a result with both failed and review rows adds two
// to checked and one to each of those statuses.
ReportCounts summary_counts(const std::vector<ReportRow>& summary) {
  std::map<std::string, long long, std::less<>> counts;
  for (const ReportRow& row : summary) ++counts[row_status(row.row)];
  auto count = [&](std::string_view status) {
    // Looks up with find so that a status that never occurred gives 0 without adding an entry to
    // the map.
    auto it = counts.find(status);
    return it == counts.end() ? 0 : it->second;
  };
  return {.checked = static_cast<long long>(summary.size()),
          .passed = count(STATUS_PASS),
          .failed = count(STATUS_FAIL),
          .review = count(STATUS_REVIEW),
          .incomplete = count(STATUS_INCOMPLETE)};
}

// ---- cells -----------------------------------------------------------------------------------

// A cell value: text, a number, or nothing.
struct Cell {
  // Number is kept apart from Text so that the quantity reaches Excel as a real number; Empty
  // still receives a format when written.
  enum class Kind { Empty, Text, Number } kind = Kind::Empty;
  std::string text;
  long long number = 0;

  static Cell of_text(std::string value) { return {Kind::Text, std::move(value), 0}; }
  static Cell of_number(long long value) { return {Kind::Number, {}, value}; }
};

// Converts one row into cells for either sheet. Every text passes through excel_safe here, so code
// that adds a column should do the same.
std::array<Cell, EXPORT_HEADERS.size()> row_cells(const ReportRow& report_row) {
  const PresentedRow& row = report_row.row;
  auto text_cell = [&](std::string_view key) {
    const std::string* value = row.find(key);
    // A missing key gives an empty cell, whereas a key with an empty value gives a text cell
    // holding "".
    return value == nullptr ? Cell{} : Cell::of_text(excel_safe(*value));
  };
  Cell quantity;
  // A row without a quantity also takes the numeric branch. Text that does not parse as an integer
  // is written as 0.
  if (report_row.numeric_quantity || !row.contains("quantity")) {
    quantity = Cell::of_number(text::parse_int(row.get("quantity")).value_or(0));
  } else {
    quantity = Cell::of_text(excel_safe(row.get("quantity")));
  }
  std::string location = filled(row, "location").value_or(filled_or(row, "page", DASH));
  // The order must follow EXPORT_HEADERS. An array accepts fewer values than its size, so a
  // forgotten cell would compile and leave the last column empty.
  return {text_cell("seq"),
          text_cell("item"),
          text_cell("requirement"),
          text_cell("actual"),
          Cell::of_text(excel_safe(std::move(location))),
          std::move(quantity),
          Cell::of_text(excel_safe(filled_or(row, "subject", DASH))),
          Cell::of_text(excel_safe(row_status(row)))};
}

// Display width: 2 for each full-width or wide character, 1 for any other, line breaks left out.
long long display_width(const Cell& cell) {
  if (cell.kind == Cell::Kind::Empty) return 0;
  // A zero adds no width; auto_fit_columns applies its minimum width afterwards.
  if (cell.kind == Cell::Kind::Number) return cell.number == 0 ? 0 : static_cast<long long>(std::to_string(cell.number).size());
  long long width = 0;
  for (char32_t cp : text::to_u32(cell.text)) {
    if (cp == U'\r' || cp == U'\n') continue;
    const std::string east_asian = text::east_asian_width(cp);
    // "第3页" measures 2 + 1 + 2 = 5. Since line breaks are skipped rather than treated as line
    // ends, a text of several lines is measured as their sum.
    width += (east_asian == "F" || east_asian == "W") ? 2 : 1;
  }
  return width;
}

// ---- the workbook ----------------------------------------------------------------------------

// The writer's failures in Chinese: the operating system's reason where the writer left one
// (a full disk), else what the writer was doing.
[[noreturn]] void raise_library_error(lxw_error error, const std::filesystem::path& path, int system_error = 0) {
  // Running out of memory is reported through the same message builder as system errors, using
  // ENOMEM, whatever `system_error` holds.
  if (error == LXW_ERROR_MEMORY_MALLOC_FAILED) throw errors::OSError(output_file::save_failure(ENOMEM, path));
  if (system_error != 0) throw errors::OSError(output_file::save_failure(system_error, path));
  throw errors::OSError("无法生成 Excel 报告（写入失败，代码 " + std::to_string(static_cast<int>(error)) + "）：" +
                        path.string());
}

[[noreturn]] void raise_system_error(int error_code, const std::filesystem::path& path) {
  throw errors::OSError(output_file::save_failure(error_code, path));
}

// Wraps the writer's calls so that the first failing one ends the export with an exception instead
// of leaving a partly filled sheet unnoticed.
void check(lxw_error error, const std::filesystem::path& path) {
  if (error != LXW_NO_ERROR) raise_library_error(error, path);
}

// The workbook owns these formats and frees them with itself, so the pointers are valid only until
// it is closed or freed.
struct Formats {
  lxw_format* title;
  lxw_format* statistics;
  lxw_format* notice;
  lxw_format* header;
  lxw_format* data;
  lxw_format* sequence;
};

void apply_alignment(lxw_format* format, const CellAlignment& alignment) {
  switch (alignment.horizontal) {
    case HorizontalAlignment::Left: format_set_align(format, LXW_ALIGN_LEFT); break;
    case HorizontalAlignment::Center: format_set_align(format, LXW_ALIGN_CENTER); break;
    // Leaves the library's default horizontal alignment; vertical centring and wrapping below
    // still apply.
    case HorizontalAlignment::None: break;
  }
  if (alignment.vertical_center) format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
  if (alignment.wrap_text) format_set_text_wrap(format);
}

lxw_format* new_format(lxw_workbook* workbook, const CellAlignment& alignment) {
  lxw_format* format = workbook_add_format(workbook);
  // The exception passes through the handler in write_workbook, which frees the workbook.
  if (format == nullptr) throw std::bad_alloc();
  apply_alignment(format, alignment);
  return format;
}

// The statistics and notice lines: italic, coloured, left-aligned.
lxw_format* banner_line_format(lxw_workbook* workbook, lxw_color_t colour) {
  lxw_format* format = new_format(workbook, {HorizontalAlignment::Left, true, false});
  format_set_italic(format);
  format_set_font_color(format, colour);
  return format;
}

Formats make_formats(lxw_workbook* workbook) {
  Formats formats{};
  formats.title = new_format(workbook, {HorizontalAlignment::Center, true, false});
  format_set_bold(formats.title);
  format_set_font_size(formats.title, TITLE_FONT_SIZE);
  formats.statistics = banner_line_format(workbook, STATISTICS_COLOUR);
  formats.notice = banner_line_format(workbook, NOTICE_COLOUR);
  formats.header = new_format(workbook, HEADER_ALIGNMENT);
  format_set_bold(formats.header);
  formats.data = new_format(workbook, DATA_ALIGNMENT);
  formats.sequence = new_format(workbook, DATA_SEQUENCE_ALIGNMENT);
  return formats;
}

// Writes one sheet. Call add_report_banner first and hand the row it returns to add_result_rows as
// the header row. The sheet belongs to the workbook, and formats and path are held by reference,
// so all three must outlive the writer.
class SheetWriter {
 public:
  SheetWriter(lxw_worksheet* sheet, const Formats& formats, const std::filesystem::path& path)
      : sheet_(sheet), formats_(formats), path_(path) {}

  // The title, the statistics line and, on the summary sheet, the notice; each merged over A:H.
  lxw_row_t add_report_banner(std::string_view title, const std::string& statistics, bool with_notice) {
    merged_line(0, title, formats_.title, TITLE_ROW_HEIGHT);
    merged_line(1, statistics, formats_.statistics, BANNER_ROW_HEIGHT);
    // The return value is the first free row, counted from zero: 2 without the notice, 3 with it.
    if (!with_notice) return 2;
    merged_line(2, EXPORT_NOTICE, formats_.notice, BANNER_ROW_HEIGHT);
    return 3;
  }

  // The header row at `header_row`, the data rows below it, the column widths and the pane.
  void add_result_rows(lxw_row_t header_row, const std::vector<const ReportRow*>& rows) {
    // Tracks the widest text of each column, starting from the header, so that the widths can be
    // set once after all rows are written.
    std::array<long long, EXPORT_HEADERS.size()> widths{};
    for (lxw_col_t col = 0; col <= LAST_COLUMN; ++col) {
      const Cell header = Cell::of_text(std::string(EXPORT_HEADERS[col]));
      write(header_row, col, header, formats_.header);
      widths[col] = display_width(header);
    }
    lxw_row_t row_index = header_row + 1;
    for (const ReportRow* row : rows) {
      const auto cells = row_cells(*row);
      for (lxw_col_t col = 0; col <= LAST_COLUMN; ++col) {
        write(row_index, col, cells[col], col == 0 ? formats_.sequence : formats_.data);
        widths[col] = std::max(widths[col], display_width(cells[col]));
      }
      ++row_index;
    }
    auto_fit_columns(widths);
    // Freezes everything down to and including the header row. On the summary sheet the header is
    // row 3, so rows 0 to 3 stay in view; the 0 leaves the columns free to scroll.
    worksheet_freeze_panes(sheet_, header_row + 1, 0);
  }

 private:
  void merged_line(lxw_row_t row, std::string_view value, lxw_format* format, double height) {
    // The view is copied into a string because the library expects text that ends in a null
    // character, which a string_view does not promise.
    check(worksheet_merge_range(sheet_, row, 0, row, LAST_COLUMN, std::string(value).c_str(), format), path_);
    check(worksheet_set_row(sheet_, row, height, nullptr), path_);
  }

  void write(lxw_row_t row, lxw_col_t col, const Cell& cell, lxw_format* format) {
    switch (cell.kind) {
      case Cell::Kind::Text:
        // Stores the text as a string, never as a formula. The library refuses text over Excel's
        // cell limit of 32,767 characters, and check turns that into a failed export.
        check(worksheet_write_string(sheet_, row, col, cell.text.c_str(), format), path_);
        break;
      case Cell::Kind::Number:
        check(worksheet_write_number(sheet_, row, col, static_cast<double>(cell.number), format), path_);
        break;
      case Cell::Kind::Empty:
        // A blank is written explicitly so that the cell keeps its format.
        check(worksheet_write_blank(sheet_, row, col, format), path_);
        break;
    }
  }

  void auto_fit_columns(const std::array<long long, EXPORT_HEADERS.size()>& widths) {
    for (lxw_col_t col = 0; col <= LAST_COLUMN; ++col) {
      // Two units of padding are added before the bounds apply: a widest text of 10 asks for 12,
      // then is held between the minimum and maximum.
      const long long width = std::clamp<long long>(widths[col] + 2, MIN_COLUMN_WIDTH, MAX_COLUMN_WIDTH);
      check(worksheet_set_column(sheet_, col, col, static_cast<double>(width), nullptr), path_);
    }
  }

  lxw_worksheet* sheet_;
  const Formats& formats_;
  const std::filesystem::path& path_;
};

// Builds the whole workbook and writes it to `target`.
void write_workbook(const std::vector<ReportRow>& summary, const std::vector<const ReportRow*>& problems,
                    const std::string& statistics, const std::filesystem::path& target,
                    const std::filesystem::path& shown_path) {
  // Nothing is written to disk yet; the library produces the file in workbook_close. Errors name
  // `shown_path`, the file the user asked for, not the temporary target.
  lxw_workbook* workbook = workbook_new(target.c_str());
  if (workbook == nullptr) raise_library_error(LXW_ERROR_MEMORY_MALLOC_FAILED, shown_path);
  // Until workbook_close is called, this function has to free the workbook when anything throws.
  // The close stays outside the block because it frees the workbook even when it fails, and the
  // handler would free it a second time.
  try {
    const Formats formats = make_formats(workbook);
    lxw_worksheet* summary_sheet = workbook_add_worksheet(workbook, std::string(SUMMARY_SHEET).c_str());
    lxw_worksheet* detail_sheet = workbook_add_worksheet(workbook, std::string(DETAIL_SHEET).c_str());
    if (summary_sheet == nullptr || detail_sheet == nullptr)
      raise_library_error(LXW_ERROR_MEMORY_MALLOC_FAILED, shown_path);

    std::vector<const ReportRow*> summary_refs;
    for (const ReportRow& row : summary) summary_refs.push_back(&row);
    SheetWriter summary_writer(summary_sheet, formats, shown_path);
    // The banner is written while the argument is evaluated, so its rows exist before the header
    // and data rows go below them.
    summary_writer.add_result_rows(summary_writer.add_report_banner(SUMMARY_SHEET, statistics, true), summary_refs);
    SheetWriter detail_writer(detail_sheet, formats, shown_path);
    detail_writer.add_result_rows(detail_writer.add_report_banner(DETAIL_SHEET, statistics, false), problems);
    worksheet_activate(summary_sheet);
  } catch (...) {
    lxw_workbook_free(workbook);
    throw;
  }
  // Cleared first, so that an errno left by an earlier call is not reported as the reason for a
  // failed close.
  errno = 0;
  const lxw_error closed = workbook_close(workbook);
  if (closed != LXW_NO_ERROR) raise_library_error(closed, shown_path, errno);
}

// Reserves a fresh file name beside `output` (created empty, exclusively).
std::filesystem::path reserve_temporary(const std::filesystem::path& output) {
  std::random_device device;
  // Two draws from the random device are combined into one 64-bit seed.
  std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^ device());
  static constexpr char HEX[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string suffix;
    std::uint64_t bits = generator();
    // Takes four bits at a time from the low end, so the 64 bits give 16 hex digits; bits ending
    // in 3a begin the suffix with "a3".
    for (int i = 0; i < 16; ++i, bits >>= 4) suffix += HEX[bits & 0xF];
    const std::filesystem::path candidate =
        output.parent_path() / (".~" + output.filename().string() + "." + suffix + ".tmp");
    // O_EXCL makes the check for an existing name and the creation one step, so two exports cannot
    // both take the same file. The file lies in the directory of `output`.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      // The descriptor is closed because the library opens the file again by its path. From here
      // on the caller must publish or remove the file.
      return candidate;
    }
    // Only a name already in use is worth another attempt; other errors, such as a missing
    // directory, are raised at once under the name of `output`.
    if (errno != EEXIST) raise_system_error(errno, output);
  }
  raise_system_error(EEXIST, output);
}

}  // namespace

std::string excel_safe(std::string value) {
  // A lone hyphen is a placeholder and is kept without an apostrophe.
  if (value == "-") return value;
  // Leading whitespace is ignored for the test only and stays in the result. If "=" is among the
  // prefixes, " =1+1" becomes "' =1+1".
  const std::string head = text::lstrip(value);
  for (std::string_view prefix : FORMULA_PREFIXES)
    if (head.starts_with(prefix)) return "'" + value;
  return value;
}

// Inserts the numbers as given, without checking that the four statuses add up to the number
// checked.
std::string statistics_line(const ReportCounts& counts) {
  return "检查完成：" + std::to_string(counts.checked) + "项；符合" + std::to_string(counts.passed) + "项；不符合" +
         std::to_string(counts.failed) + "项；需人工复核" + std::to_string(counts.review) + "项；检查未完成" +
         std::to_string(counts.incomplete) + "项";
}

// Returns the output path as text once the file is in place. `counts`, when given, replaces the
// totals taken from the summary rows in the statistics line of both sheets.
std::string export_results_to_excel(const std::vector<CheckResult>& results, const std::filesystem::path& output_path,
                                    const std::optional<ReportCounts>& counts) {
  const std::vector<ReportRow> exported = problem_rows(detail_rows(results));
  const std::vector<ReportRow> summary = main_report_rows(exported);
  std::vector<const ReportRow*> problems;
  // Points into `exported`, which must not be changed until the workbook is written.
  for (const ReportRow& row : exported) problems.push_back(&row);

  // Comes before the reservation, so a refused target leaves no temporary file behind.
  output_file::refuse_unsafe_target(output_path);
  const std::filesystem::path temporary = reserve_temporary(output_path);
  try {
    write_workbook(summary, problems, statistics_line(counts ? *counts : summary_counts(summary)), temporary,
                   output_path);
    // Runs only after the workbook has been closed successfully, so a failed write never gets as
    // far as publishing.
    output_file::publish(temporary, output_path);
  } catch (...) {
    std::error_code ignored;
    // Uses the overload that does not throw, so that a failed removal cannot replace the original
    // error, which is thrown on below.
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  return output_path.string();
}

}  // namespace tessaly::report_exporter
