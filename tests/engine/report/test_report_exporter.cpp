// The XLSX check report, written to real files and read back through the zip and XML layers.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/report/report_exporter.h"
#include "engine/results/models.h"
#include "support/docx_builder.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tessaly {
namespace {

namespace re = report_exporter;
using models::CheckResult;
using models::FindingDetail;
using models::SourceAnchor;

// Namespace prefixes in the {uri}name form that the XML layer's child, children and descendants
// take here. The closing brace belongs to the constant, so a local name is simply appended: SML +
// "si" is the full name of a shared string item. Attributes are looked up by the name as written,
// such as r:id.
const std::string SML = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}";
const std::string REL_NS = "{http://schemas.openxmlformats.org/package/2006/relationships}";

// ---- reading a workbook back ------------------------------------------------------------------

struct CellFormat {
  // The defaults stand for what styles.xml does not say, so a test can tell an unset property from
  // a set one: an empty horizontal means that the cell's format gives no horizontal alignment.
  bool bold = false;
  bool italic = false;
  // Stays without a value when the font has no sz element, so a comparison with 16 or 11 then
  // fails instead of matching a made-up size.
  std::optional<double> size;
  std::string colour;  // RRGGBB, empty for the default
  std::string horizontal;
  std::string vertical;
  bool wrap = false;
};

// A cell after its indirections are resolved. Shared and inline strings both become "s", so the
// tests do not depend on which of the two the writer uses. A number keeps the literal text of its
// v element: a quantity of two is type "n" with the value "2".
struct CellRead {
  std::string type;  // "s" text, "n" number, "" blank
  std::string value;
  CellFormat format;
};

struct SheetRead {
  std::string name;
  // Formatted cells without a value are in the map too, with an empty type. A hit says that the
  // cell was written, not that it holds anything.
  std::map<std::string, CellRead> cells;  // by reference ("A1")
  // Rows without customHeight are left out, so comparing the whole map also shows that no further
  // row got a height of its own.
  std::map<int, double> heights;          // custom row heights by 1-based row
  std::vector<std::string> merges;
  std::vector<double> widths;  // columns A-H as characters
  std::string pane_top_left;
  std::string pane_state;
  double pane_x = 0;
  double pane_y = 0;
  int last_row = 0;

  std::string text(const std::string& ref) const {
    auto it = cells.find(ref);
    return it == cells.end() ? std::string() : it->second.value;
  }
  // The pointer leads into the cells map and lives as long as this SheetRead does. Tests that
  // dereference it directly require the cell to be in the file; text() suits those that do not
  // care whether a cell is absent or blank.
  const CellRead* cell(const std::string& ref) const {
    auto it = cells.find(ref);
    return it == cells.end() ? nullptr : &it->second;
  }
  // The values of columns A-H of a 1-based row.
  std::vector<std::string> row(int number) const {
    // Gives eight entries even where cells are absent, so a row compares with a full list of eight
    // texts.
    std::vector<std::string> out;
    for (char col = 'A'; col <= 'H'; ++col) out.push_back(text(col + std::to_string(number)));
    return out;
  }
};

struct WorkbookRead {
  std::vector<SheetRead> sheets;
  int active = 0;
};

// Resolves a workbook's indexes into plain values. Cells hold positions in the shared strings and
// in the cell formats, and the workbook names its sheets by relationship id, so strings, styles
// and relationships are loaded before the first sheet is read. The lookups use at(): an index that
// points nowhere throws and fails the test instead of giving an empty cell.
WorkbookRead read_workbook(const std::filesystem::path& path) {
  zip_archive::ZipReader zip(path);
  WorkbookRead out;

  std::vector<std::string> strings;
  // The part is optional here, since a workbook may do without shared strings. Each si pushes one
  // entry, an empty one included, because cells refer to the strings by position. The text of
  // several t elements, as rich text has them, is joined.
  if (auto shared = zip.read_if_present("xl/sharedStrings.xml")) {
    xml::Document doc = xml::Document::parse(*shared);
    for (const xml::Node& si : doc.root().children(SML + "si")) {
      std::string value;
      for (const xml::Node& t : si.descendants(SML + "t")) value += t.text_content();
      strings.push_back(value);
    }
  }

  std::vector<CellFormat> xfs;
  {
    // A cell's format takes two steps: its s attribute picks an xf in cellXfs, and that xf's
    // fontId picks a font. The fonts are therefore collected first, and each xf starts as a copy
    // of its font to which the alignment is added.
    xml::Document styles = xml::Document::parse(zip.read("xl/styles.xml"));
    std::vector<CellFormat> fonts;
    for (const xml::Node& font : styles.root().child(SML + "fonts").children(SML + "font")) {
      CellFormat f;
      // The presence of the b or i element decides; a val attribute on it is not read.
      f.bold = bool(font.child(SML + "b"));
      f.italic = bool(font.child(SML + "i"));
      if (xml::Node sz = font.child(SML + "sz")) f.size = std::stod(sz.attribute_or("val", "0"));
      if (xml::Node color = font.child(SML + "color")) {
        std::string rgb = color.attribute_or("rgb");
        // Eight digits carry the alpha value in front, which is dropped: FF666666 becomes 666666.
        // A colour given without rgb stays empty, like no colour at all.
        f.colour = rgb.size() == 8 ? rgb.substr(2) : rgb;
      }
      fonts.push_back(f);
    }
    for (const xml::Node& xf : styles.root().child(SML + "cellXfs").children(SML + "xf")) {
      CellFormat f = fonts.at(std::stoul(xf.attribute_or("fontId", "0")));
      if (xml::Node alignment = xf.child(SML + "alignment")) {
        f.horizontal = alignment.attribute_or("horizontal");
        f.vertical = alignment.attribute_or("vertical");
        f.wrap = alignment.attribute_or("wrapText") == "1";
      }
      xfs.push_back(f);
    }
  }

  std::map<std::string, std::string> targets;
  {
    // Targets are relative to the xl folder, so worksheets/sheet1.xml under its id becomes
    // xl/worksheets/sheet1.xml, the name of the entry in the zip.
    xml::Document rels = xml::Document::parse(zip.read("xl/_rels/workbook.xml.rels"));
    for (const xml::Node& rel : rels.root().children(REL_NS + "Relationship"))
      targets[rel.attribute_or("Id")] = "xl/" + rel.attribute_or("Target");
  }
  xml::Document book = xml::Document::parse(zip.read("xl/workbook.xml"));
  if (xml::Node view = book.root().child(SML + "bookViews").child(SML + "workbookView"))
    out.active = std::stoi(view.attribute_or("activeTab", "0"));

  for (const xml::Node& entry : book.root().child(SML + "sheets").children(SML + "sheet")) {
    SheetRead sheet;
    sheet.name = entry.attribute_or("name");
    xml::Document doc = xml::Document::parse(zip.read(targets.at(entry.attribute_or("r:id"))));
    const xml::Node root = doc.root();
    for (const xml::Node& row : root.child(SML + "sheetData").children(SML + "row")) {
      const int number = std::stoi(row.attribute_or("r"));
      // Counts a row as soon as it has an element, whatever its cells hold, so the tests on
      // last_row also notice rows that were formatted and left blank.
      sheet.last_row = std::max(sheet.last_row, number);
      if (row.attribute_or("customHeight") == "1") sheet.heights[number] = std::stod(row.attribute_or("ht"));
      for (const xml::Node& c : row.children(SML + "c")) {
        CellRead cell;
        cell.format = xfs.at(std::stoul(c.attribute_or("s", "0")));
        const std::string type = c.attribute_or("t");
        const std::string v = c.child(SML + "v").text_content();
        // The order of the branches matters: for type s the v element holds an index into the
        // strings, not a value, so it must be caught before the last branch takes a cell with a v
        // for a number.
        if (type == "s") {
          cell.type = "s";
          cell.value = strings.at(std::stoul(v));
        } else if (type == "inlineStr") {
          cell.type = "s";
          cell.value = c.child(SML + "is").text_content();
        } else if (!v.empty()) {
          cell.type = "n";
          cell.value = v;
        }
        sheet.cells[c.attribute_or("r")] = cell;
      }
    }
    for (const xml::Node& merge : root.descendants(SML + "mergeCell")) sheet.merges.push_back(merge.attribute_or("ref"));
    sheet.widths.assign(8, 0);
    for (const xml::Node& col : root.descendants(SML + "col")) {
      // libxlsxwriter stores a character width w as trunc((w * 7 + 5) / 7 * 256) / 256 (Calibri 11).
      const double stored = std::stod(col.attribute_or("width"));
      // Undoes the stored form given above. A width of 8 is stored as trunc(61 / 7 * 256) / 256 =
      // 8.7109375; turned back that gives about 7.997, and rounding removes what the truncation
      // took.
      const double characters = std::round((stored * 7 - 5) / 7);
      // One col element may cover several columns from min to max, so its width is spread over
      // them. Columns after H are ignored, and those that no element covers keep the 0 set before.
      for (int i = std::stoi(col.attribute_or("min")); i <= std::stoi(col.attribute_or("max")); ++i)
        if (i >= 1 && i <= 8) sheet.widths[i - 1] = characters;
    }
    if (xml::Node pane = root.child(SML + "sheetViews").child(SML + "sheetView").child(SML + "pane")) {
      sheet.pane_top_left = pane.attribute_or("topLeftCell");
      sheet.pane_state = pane.attribute_or("state");
      sheet.pane_x = std::stod(pane.attribute_or("xSplit", "0"));
      sheet.pane_y = std::stod(pane.attribute_or("ySplit", "0"));
    }
    out.sheets.push_back(std::move(sheet));
  }
  return out;
}

// ---- fixtures ---------------------------------------------------------------------------------

struct Finding {
  // The defaults describe one failing body finding on page 1, so {{}} in a test is one complete
  // finding and the cases name just the fields that matter to them.
  std::string actual = "字体为仿宋";
  std::optional<long long> page = 1;
  std::string kind = "body";
  bool common = false;
  bool review = false;
  bool failure = true;
  std::string label = "";
  std::string excerpt = "施工方案正文";
};

// Turns the short findings into a structured result. Paragraph numbers count up, so findings with
// equal texts still have different places. The checked count is one more than the findings, which
// leaves a passed check in the result even when everything listed fails: three findings give a
// count of 4, an empty list gives 1.
CheckResult structured(const std::string& rule_key, const std::string& item, const std::vector<Finding>& findings,
                       const std::string& category = "正文格式", const std::string& requirement = "字体应为宋体") {
  std::vector<FindingDetail> details;
  long long paragraph = 1;
  for (const Finding& f : findings) {
    std::string part = f.kind == "header" ? "word/header1.xml" : "word/document.xml";
    details.emplace_back(FindingDetail::Fields{
        .actual = f.actual,
        .anchor = SourceAnchor({.kind = f.kind, .part_name = part, .paragraph_index = paragraph++, .common = f.common}),
        .excerpt = f.excerpt,
        .object_label = f.label,
        .page = f.page,
        .page_state = f.page ? "resolved" : "",
        .is_failure = f.failure,
        .review_required = f.review});
  }
  return CheckResult::for_rule({.rule_key = rule_key,
                                .category = category,
                                .item = item,
                                .requirement = requirement,
                                .checked_count = static_cast<long long>(findings.size()) + 1,
                                .structured_details = std::move(details)});
}

// An older stored result: no rule key, no findings, its findings as detail texts.
CheckResult older(const std::string& item, std::vector<std::string> details, const std::string& status,
                  long long fail_count, const std::string& requirement) {
  CheckResult r;
  r.category = "正文格式";
  r.item = item;
  r.requirement = requirement;
  r.checked_count = 1;
  r.fail_count = fail_count;
  r.pass_count = fail_count > 0 ? 0 : 1;
  r.status = status;
  r.risk_level = fail_count > 0 ? "中" : "低";
  // Has to stand before the next line, which moves the details out of the vector and leaves
  // nothing reliable to test for emptiness.
  r.locations = details.empty() ? "无" : "";
  r.details = std::move(details);
  r.legacy_result = true;
  return r;
}

// Holds a temporary folder and a counter. A new name for each export lets a test loop over cases
// without one workbook replacing the last. The returned path is compared with the requested one,
// and the tests see nothing but what is read back from the file.
class ReportExporter : public ::testing::Test {
 protected:
  WorkbookRead export_and_read(const std::vector<CheckResult>& results) {
    const std::filesystem::path out = dir_ / ("report" + std::to_string(++count_) + ".xlsx");
    EXPECT_EQ(re::export_results_to_excel(results, out), out.string());
    return read_workbook(out);
  }
  testing::TempDir dir_;
  int count_ = 0;
};

// The statistics line for a report without problems and without given counts. Passing results are
// not counted in it: the first test exports two of them and still expects 0 passed.
const std::string NO_COUNTS = "检查完成：0项；符合0项；不符合0项；需人工复核0项；检查未完成0项";

// ---- tests ------------------------------------------------------------------------------------

TEST_F(ReportExporter, WithoutProblemsBothSheetsHoldTheirBannerAndHeadersOnly) {
  // A passing structured result and a passing older result give detail rows that are not exported.
  const WorkbookRead book = export_and_read(
      {structured("body_font", "正文字体", {}), older("正文字体", {}, "全部满足", 0, "字体应为宋体")});
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.active, 0);
  const SheetRead& summary = book.sheets[0];
  const SheetRead& detail = book.sheets[1];
  EXPECT_EQ(summary.name, re::SUMMARY_SHEET);
  EXPECT_EQ(detail.name, re::DETAIL_SHEET);

  const std::vector<std::string> headers(re::EXPORT_HEADERS.begin(), re::EXPORT_HEADERS.end());
  struct Layout {
    const SheetRead* sheet;
    int header_row;
    std::vector<std::string> merges;
    std::map<int, double> heights;
    std::string pane;
  };
  // The summary has one more row above its headers than the detail sheet, the notice in row 3, so
  // its headers stand in row 4 instead of 3. The frozen pane starts right below them, at A5 and
  // A4.
  const Layout layouts[] = {
      {&summary, 4, {"A1:H1", "A2:H2", "A3:H3"}, {{1, 26}, {2, 20}, {3, 20}}, "A5"},
      {&detail, 3, {"A1:H1", "A2:H2"}, {{1, 26}, {2, 20}}, "A4"},
  };
  for (const Layout& l : layouts) {
    const SheetRead& s = *l.sheet;
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.text("A1"), s.name);
    EXPECT_EQ(s.text("A2"), NO_COUNTS);
    EXPECT_EQ(s.row(l.header_row), headers);
    EXPECT_EQ(s.last_row, l.header_row);
    EXPECT_EQ(s.merges, l.merges);
    EXPECT_EQ(s.heights, l.heights);
    // With no data rows the headers alone set the widths: display width plus 2, and at least 8. 序号
    // has 4 + 2 and is raised to 8, 规则要求 has 8 + 2 = 10, and 文字摘录/对象 has 12 + 1 + 2 = 15. The long
    // merged lines above the headers must not count.
    EXPECT_EQ(s.widths, (std::vector<double>{8, 8, 10, 10, 8, 8, 15, 10}));
    EXPECT_EQ(s.pane_top_left, l.pane);
    EXPECT_EQ(s.pane_state, "frozen");
    EXPECT_EQ(s.pane_y, l.header_row);
    EXPECT_EQ(s.pane_x, 0);

    const CellFormat& title = s.cell("A1")->format;
    EXPECT_TRUE(title.bold);
    EXPECT_EQ(title.size, 16);
    EXPECT_EQ(title.horizontal, "center");
    EXPECT_EQ(title.vertical, "center");
    const CellFormat& stats = s.cell("A2")->format;
    EXPECT_TRUE(stats.italic);
    EXPECT_FALSE(stats.bold);
    EXPECT_EQ(stats.colour, "666666");
    EXPECT_EQ(stats.horizontal, "left");
    EXPECT_EQ(stats.vertical, "center");
    for (char col = 'A'; col <= 'H'; ++col) {
      const CellFormat& header = s.cell(col + std::to_string(l.header_row))->format;
      EXPECT_TRUE(header.bold);
      EXPECT_EQ(header.horizontal, "center");
      EXPECT_EQ(header.vertical, "center");
      EXPECT_FALSE(header.wrap);
      EXPECT_EQ(header.size, 11);  // the workbook default
    }
  }
  EXPECT_EQ(summary.text("A3"), re::EXPORT_NOTICE);
  const CellFormat& notice = summary.cell("A3")->format;
  EXPECT_TRUE(notice.italic);
  EXPECT_EQ(notice.colour, "C26A10");
  EXPECT_EQ(notice.horizontal, "left");
}

// Given the counts its check page shows, the statistics line of both sheets tells them, passing
// checks included; the rows stay the problems.
TEST_F(ReportExporter, TheStatisticsLineTellsTheCountsItIsGiven) {
  const std::filesystem::path out = dir_ / "counted.xlsx";
  // The single failing result would by itself give a count of 1, so the expected line can come
  // from the given counts alone. They add up: 16 + 20 + 2 + 1 = 39.
  re::export_results_to_excel({structured("body_font", "正文字体", {{.page = 3, .excerpt = "第一段"}})}, out,
                              re::ReportCounts{.checked = 39, .passed = 16, .failed = 20, .review = 2, .incomplete = 1});
  const WorkbookRead book = read_workbook(out);
  for (const SheetRead& sheet : book.sheets)
    EXPECT_EQ(sheet.text("A2"), "检查完成：39项；符合16项；不符合20项；需人工复核2项；检查未完成1项") << sheet.name;
  EXPECT_EQ(book.sheets[0].last_row, 5);
}

TEST_F(ReportExporter, OneResultGivesOneSummaryRowPerStatusFailuresFirst) {
  // Two failing findings and one for manual checking come from one result, so the result is
  // counted once under each status, 2 in all. The failing pair shares a row with quantity 2; its
  // excerpts differ, so the row refers to the detail sheet, while the single finding shows its own
  // excerpt.
  const WorkbookRead book = export_and_read({structured(
      "body_font", "正文字体",
      {{.page = 3, .excerpt = "第一段"}, {.actual = "需核对字体", .page = 4, .review = true, .excerpt = "第二段"},
       {.page = 3, .excerpt = "第三段"}})});
  const SheetRead& summary = book.sheets[0];
  EXPECT_EQ(summary.text("A2"), "检查完成：2项；符合0项；不符合1项；需人工复核1项；检查未完成0项");
  EXPECT_EQ(summary.last_row, 6);
  EXPECT_EQ(summary.row(5), (std::vector<std::string>{"1", "正文格式·正文字体", "字体应为宋体", "字体为仿宋",
                                                      "第3页", "2", "详见问题明细", "不符合"}));
  EXPECT_EQ(summary.row(6), (std::vector<std::string>{"2", "正文格式·正文字体", "字体应为宋体", "需核对字体",
                                                      "第4页", "1", "“第二段”", "需人工复核"}));
  // Summary quantities are numbers; sequence numbers are text; data alignment is vertical only.
  EXPECT_EQ(summary.cell("F5")->type, "n");
  EXPECT_EQ(summary.cell("A5")->type, "s");
  EXPECT_EQ(summary.cell("A5")->format.horizontal, "center");
  EXPECT_EQ(summary.cell("A5")->format.vertical, "center");
  for (const char* ref : {"B5", "F5", "H6"}) {
    EXPECT_EQ(summary.cell(ref)->format.horizontal, "") << ref;
    EXPECT_EQ(summary.cell(ref)->format.vertical, "center") << ref;
    EXPECT_FALSE(summary.cell(ref)->format.bold) << ref;
  }

  // The detail sheet lists each finding in its order; its quantities are the text "1".
  const SheetRead& detail = book.sheets[1];
  EXPECT_EQ(detail.text("A2"), summary.text("A2"));
  EXPECT_EQ(detail.last_row, 6);
  EXPECT_EQ(detail.row(4), (std::vector<std::string>{"1", "正文格式·正文字体", "字体应为宋体", "字体为仿宋",
                                                     "第3页", "1", "“第一段”", "不符合"}));
  EXPECT_EQ(detail.text("H5"), "需人工复核");
  EXPECT_EQ(detail.text("A6"), "3");
  EXPECT_EQ(detail.cell("F4")->type, "s");
  EXPECT_EQ(detail.cell("F4")->value, "1");
}

TEST_F(ReportExporter, SummaryCombinesLocationsActualsAndSubjects) {
  struct Case {
    std::string name;
    std::vector<Finding> findings;
    std::string location, actual, subject;
  };
  // Each case gives one summary row and varies what the row has to combine. Differing pages,
  // actuals or subjects collapse into a general wording, equal ones are shown as they are. The
  // property finding adds no location beside the header's, and labels count before excerpts: 图片1
  // and 图片2 differ although both findings share the default excerpt.
  const Case cases[] = {
      {"two pages", {{.page = 3, .excerpt = "甲"}, {.page = 7, .excerpt = "甲"}}, "多页", "字体为仿宋", "“甲”"},
      {"one page", {{.page = 3, .excerpt = "甲"}, {.page = 3, .excerpt = "乙"}}, "第3页", "字体为仿宋", "详见问题明细"},
      {"header and properties",
       {{.page = std::nullopt, .kind = "header", .common = true}, {.page = std::nullopt, .kind = "property"}},
       "页眉", "字体为仿宋", "“施工方案正文”"},
      {"different actuals", {{.actual = "字体为仿宋"}, {.actual = "字体为黑体"}}, "第1页", "多种实际情况",
       "“施工方案正文”"},
      {"object labels", {{.label = "图片1"}, {.label = "图片2"}}, "第1页", "字体为仿宋", "详见问题明细"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies the sheet out of the returned workbook, which is gone after this statement; a
    // reference here would dangle.
    const SheetRead summary = export_and_read({structured("body_font", "正文字体", c.findings)}).sheets[0];
    ASSERT_EQ(summary.last_row, 5);
    EXPECT_EQ(summary.text("E5"), c.location);
    EXPECT_EQ(summary.text("D5"), c.actual);
    EXPECT_EQ(summary.text("G5"), c.subject);
    EXPECT_EQ(summary.text("F5"), std::to_string(c.findings.size()));
  }
}

TEST_F(ReportExporter, OlderResultsForReviewAreCountedAsReview) {
  const std::vector<CheckResult> results = {
      older("正文字体", {"位置：第2页 正文中|问题：字体实际仿宋，要求宋体"}, "需人工确认", 1, "字体应为宋体"),
      older("正文字号", {"位置：第3页 正文中|问题：字号实际五号"}, "部分不满足", 1, "字号应为四号"),
  };
  const WorkbookRead book = export_and_read(results);
  const SheetRead& summary = book.sheets[0];
  EXPECT_EQ(summary.text("A2"), "检查完成：2项；符合0项；不符合1项；需人工复核1项；检查未完成0项");
  ASSERT_EQ(summary.last_row, 6);
  // Older results come in display order; the review row is summarised under "需人工复核".
  std::map<std::string, std::vector<std::string>> by_item;
  // Rows are looked up by item, so the test does not depend on which of the two results comes
  // first.
  for (int r : {5, 6}) by_item[summary.text("B" + std::to_string(r))] = summary.row(r);
  ASSERT_EQ(by_item.count("正文字体"), 1u);
  EXPECT_EQ(by_item["正文字体"][7], "需人工复核");
  EXPECT_EQ(by_item["正文字体"][4], "第2页");
  EXPECT_EQ(by_item["正文字体"][5], "1");
  // The requirement is shortened by the item, as the check page shows it.
  EXPECT_EQ(by_item["正文字号"][2], "四号");
  EXPECT_EQ(by_item["正文字号"][7], "不符合");

  // The detail sheet keeps the older status word, and its quantities are numbers.
  const SheetRead& detail = book.sheets[1];
  ASSERT_EQ(detail.last_row, 5);
  std::vector<std::string> statuses = {detail.text("H4"), detail.text("H5")};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::string>{"不符合", "需人工确认"}));
  EXPECT_EQ(detail.cell("F4")->type, "n");
  EXPECT_EQ(detail.cell("F4")->value, "1");
}

// The passing rows are not exported and leave no gap in the detail sheet's numbers.
TEST_F(ReportExporter, DetailNumbersCountTheExportedRows) {
  // The second result has no findings and the third has one that is not a failure. Neither may use
  // up a number, so the two findings of the first and of the last result stand in rows 4 to 7 as 1
  // to 4.
  const WorkbookRead book = export_and_read({
      structured("body_font", "正文字体", {{.excerpt = "甲"}, {.excerpt = "乙"}}),
      structured("body_size", "正文字号", {}),
      structured("body_spacing", "正文行距", {{.failure = false}}),
      structured("body_indent", "首行缩进", {{.excerpt = "丙"}, {.excerpt = "丁"}}),
  });
  const SheetRead& detail = book.sheets[1];
  ASSERT_EQ(detail.last_row, 7);
  std::vector<std::string> seq;
  for (int r = 4; r <= 7; ++r) seq.push_back(detail.text("A" + std::to_string(r)));
  EXPECT_EQ(seq, (std::vector<std::string>{"1", "2", "3", "4"}));
  // The summary numbers its own rows.
  EXPECT_EQ(book.sheets[0].text("A5"), "1");
  EXPECT_EQ(book.sheets[0].text("A6"), "2");
  EXPECT_EQ(book.sheets[0].text("B6"), "正文格式·首行缩进");
}

TEST(ReportExporterCells, FormulaPrefixesGetAnApostrophe) {
  // Leading blanks, the ideographic space included, are looked through to find a formula
  // character, and the apostrophe goes in front of them. A lone hyphen, a dash and an equals sign
  // after other text stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"=SUM(A1)", "'=SUM(A1)"},
      {"  +86 13800000000", "'  +86 13800000000"},
      {"\u3000@某人", "'\u3000@某人"},
      {"-1", "'-1"},
      {"-", "-"},
      {"—", "—"},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(re::excel_safe(value), expected) << value;
}

TEST_F(ReportExporter, CellsNeverHoldFormulas) {
  const WorkbookRead book = export_and_read(
      {structured("body_font", "正文字体", {{.label = "=SUM(A1)"}, {.page = 2, .label = "-"}})});
  const SheetRead& detail = book.sheets[1];
  EXPECT_EQ(detail.text("G4"), "'=SUM(A1)");
  EXPECT_EQ(detail.cell("G4")->type, "s");
  EXPECT_EQ(detail.text("G5"), "-");
}

TEST_F(ReportExporter, ColumnWidthsFollowTheDisplayWidthOfTheValues) {
  struct Case {
    std::string item;
    double width;  // of column B (检查项)
  };
  const Case cases[] = {
      // a b 中 文 count 1+1+2+2; the ambiguous "—", "“" and "…" count 1 each: 9 + 2.
      {"ab中文—“…", 11},
      // Line breaks do not count: 中文中文 is 8 + 2.
      {"中文\r\n中文", 10},
      {std::string(200, 'x'), 80},
      {"x", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // The empty category keeps a prefix out of column B, so the item alone sets the width. Values
    // are clamped: 200 letters stop at 80, and a single letter does not go below 8.
    const WorkbookRead book = export_and_read({structured("body_font", c.item, {{}}, "")});
    for (const SheetRead& sheet : book.sheets) EXPECT_EQ(sheet.widths[1], c.width) << sheet.name;
  }
}

TEST_F(ReportExporter, AFailedWriteRaisesAndLeavesNothingBehind) {
  // A folder that holds a file occupies the target name, so the finished report cannot take its
  // place. The listing then shows that neither a temporary file nor a half-written report remains
  // next to it.
  const std::filesystem::path folder = dir_ / "report.xlsx";
  std::filesystem::create_directory(folder);
  std::ofstream(folder / "keep.txt") << "x";
  EXPECT_THROW(re::export_results_to_excel({structured("body_font", "正文字体", {{}})}, folder), errors::OSError);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"report.xlsx"});
  EXPECT_TRUE(std::filesystem::exists(folder / "keep.txt"));

  // A missing folder fails the same way.
  EXPECT_THROW(re::export_results_to_excel({}, dir_ / "missing" / "r.xlsx"), errors::OSError);

  // A second export over an earlier report replaces it whole.
  const std::filesystem::path out = dir_ / "again.xlsx";
  re::export_results_to_excel({structured("body_font", "正文字体", {{}})}, out);
  re::export_results_to_excel({}, out);
  EXPECT_EQ(read_workbook(out).sheets[0].last_row, 4);
  names.clear();
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"again.xlsx", "report.xlsx"}));
}

TEST_F(ReportExporter, LibreOfficeReadsTheSummaryCells) {
  layout::LibreOfficeBackend backend;
  if (!backend.available() || !backend.soffice()) GTEST_SKIP() << "soffice is not installed";
  // The spreadsheet module is a package of its own.
  const std::filesystem::path program = std::filesystem::canonical(*backend.soffice()).parent_path();
  if (!std::filesystem::exists(program / "libsclo.so")) GTEST_SKIP() << "LibreOffice Calc is not installed";
  const std::filesystem::path out = dir_ / "report.xlsx";
  re::export_results_to_excel(
      {structured("body_font", "正文字体", {{.page = 3, .excerpt = "甲"}, {.page = 7, .label = "=1+1"}})}, out);
  // A profile folder of its own keeps this run apart from the user's settings and from an office
  // that is already open.
  const std::filesystem::path profile = dir_ / "profile";
  QProcess soffice;
  soffice.setProgram(QString::fromStdString(backend.soffice()->string()));
  soffice.setArguments({"-env:UserInstallation=file://" + QString::fromStdString(profile.string()), "--headless",
                        "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir",
                        QString::fromStdString(dir_.path().string()), QString::fromStdString(out.string())});
  soffice.start();
  ASSERT_TRUE(soffice.waitForFinished(180000)) << "soffice did not finish";
  std::ifstream csv(dir_ / "report.csv");
  ASSERT_TRUE(csv) << soffice.readAllStandardError().toStdString();
  std::vector<std::string> lines;
  for (std::string line; std::getline(csv, line);) lines.push_back(text::rstrip(line));
  ASSERT_GE(lines.size(), 5u);
  // Text cells come quoted, numbers bare: the summary's quantity is a number.
  auto first_field = [](const std::string& line) { return line.substr(0, line.find(',')); };
  EXPECT_EQ(first_field(lines[0]), "\"" + std::string(re::SUMMARY_SHEET) + "\"");
  EXPECT_EQ(first_field(lines[1]), "\"检查完成：1项；符合0项；不符合1项；需人工复核0项；检查未完成0项\"");
  EXPECT_EQ(first_field(lines[2]), "\"" + std::string(re::EXPORT_NOTICE) + "\"");
  EXPECT_EQ(lines[3], "\"序号\",\"检查项\",\"规则要求\",\"实际情况\",\"位置\",\"数量\",\"文字摘录/对象\",\"检查结果\"");
  EXPECT_EQ(lines[4], "\"1\",\"正文格式·正文字体\",\"字体应为宋体\",\"字体为仿宋\",\"多页\",2,\"详见问题明细\",\"不符合\"");
}

}  // namespace
}  // namespace tessaly
