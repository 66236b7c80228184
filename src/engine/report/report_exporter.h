#pragma once
// The XLSX check report: every problem of one check, once grouped by result and status (the
// summary sheet) and once finding by finding (the detail sheet), built from presented rows, not
// from the rows the check page shows. Passing rows are not reported.
//
// The workbook is written to a temporary file in the output's folder and moved over the output in
// one step, so a failed export never destroys an earlier report at that path; the temporary file
// is removed on every failure.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::models {
struct CheckResult;
}  // namespace tessaly::models

namespace tessaly::report_exporter {

inline constexpr std::string_view SUMMARY_SHEET = "检查结果不符合项汇总表";
inline constexpr std::string_view DETAIL_SHEET = "检查结果不符合项明细表";
// The eight columns, A to H.
inline constexpr std::array<std::string_view, 8> EXPORT_HEADERS = {
    "序号", "检查项", "规则要求", "实际情况", "位置", "数量", "文字摘录/对象", "检查结果"};
inline constexpr std::string_view EXPORT_NOTICE =
    "本检查结果由软件自动生成，仅供辅助复核；请结合招标文件及原文逐项核对确认。";
// A text that begins with one of these (after leading white space) gets an apostrophe in front,
// so that no spreadsheet program reads it as a formula.
inline constexpr std::array<std::string_view, 4> FORMULA_PREFIXES = {"=", "+", "-", "@"};
inline constexpr int MIN_COLUMN_WIDTH = 8;
inline constexpr int MAX_COLUMN_WIDTH = 80;

enum class HorizontalAlignment { None, Left, Center };

struct CellAlignment {
  HorizontalAlignment horizontal = HorizontalAlignment::None;
  bool vertical_center = false;
  bool wrap_text = false;
};

inline constexpr CellAlignment HEADER_ALIGNMENT{HorizontalAlignment::Center, true, false};
inline constexpr CellAlignment DATA_ALIGNMENT{HorizontalAlignment::None, true, false};
inline constexpr CellAlignment DATA_SEQUENCE_ALIGNMENT{HorizontalAlignment::Center, true, false};

// The value as a report cell holds it: a text that begins with a formula prefix after its leading
// white space gets an apostrophe in front; "-" alone stays as it is.
std::string excel_safe(std::string value);

// The figures of the statistics line, as the check page counts its rows: every check row, and
// those that passed, failed, need review or were not completed.
struct ReportCounts {
  long long checked = 0;
  long long passed = 0;
  long long failed = 0;
  long long review = 0;
  long long incomplete = 0;
  bool operator==(const ReportCounts&) const = default;
};

// The statistics line of both sheets: "检查完成：{checked}项；符合{passed}项；不符合…项；
// 需人工复核…项；检查未完成…项".
std::string statistics_line(const ReportCounts& counts);

// Writes the report of `results` to `output_path`, replacing any file there, and returns the path
// as text. The statistics line tells `counts` when given (the desktop passes the figures its
// check page shows, so that the window and the report say one count); without them it counts
// the report's own summary rows, which hold problems only. Throws errors::OSError, with
// libxlsxwriter's or the system's error text, when the workbook cannot be written or moved into
// place; the output is then left as it was.
std::string export_results_to_excel(const std::vector<models::CheckResult>& results,
                                    const std::filesystem::path& output_path,
                                    const std::optional<ReportCounts>& counts = std::nullopt);

}  // namespace tessaly::report_exporter
