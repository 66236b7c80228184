// The layout program's own page answers (the page script inside the warm office) against the
// PDF's bookmark destinations and word boxes, the way kept to check them: one layout of each
// document by each way, and the same pages for every paragraph (start and end), table, shape and
// first-page or even-page header or footer, the same page count, and the same lines per page
// where the two count the same things. They differ, by design, on lines without a printed word: an
// empty paragraph or a line holding only a picture counts as a line in the office's answer (as in
// Word's line statistic) and is not seen among the PDF's word boxes; and text in text boxes and
// shapes over the text area counts among the PDF's boxes but is no line of the main text.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/office_instance.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"
#include "support/line_check.h"

namespace tessaly::page_locator {
namespace {

namespace fs = std::filesystem;
using page_layout_inspector::PageLayoutSnapshot;
using testing::DocxBuilder;
using testing::paragraph;
using testing::TempDir;

TempDir& work() {
  static TempDir dir;
  return dir;
}

// One warm office for the whole program.
layout::LibreOfficeBackend& backend() {
  static layout::LibreOfficeBackend office([] {
    layout::LibreOfficeSettings settings;
    settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
    settings.work_folder = work() / "runs";
    settings.profile_folder = work() / "profile";
    return settings;
  }());
  return office;
}

struct Answers {
  PagePositionMap full;      // every paragraph's and table's end page, every shape
  PagePositionMap targeted;  // start pages of the body paragraphs, headers and footers
  PageLayoutSnapshot snapshot;
  // The office's way with explain: what checks its lines.
  layout::LayoutResult::LinesCheck lines_check;
};

PageLocationTargets everything() {
  PageLocationTargets targets;
  for (long long i = 1; i <= 3000; ++i) targets.paragraphs.insert(i);
  for (long long i = 1; i <= 100; ++i) {
    targets.tables.insert(i);
    targets.textboxes.insert(i);
    targets.native_shapes.insert(i);
  }
  for (int i = 1; i <= 8; ++i) {
    targets.header_footer_parts.insert("word/header" + std::to_string(i) + ".xml");
    targets.header_footer_parts.insert("word/footer" + std::to_string(i) + ".xml");
  }
  return targets;
}

// One layout of `docx` by one way, every page function reading it.
Answers answers(const fs::path& docx, bool office, bool explain = false) {
  LocatorOptions options;
  options.backend = &backend();
  options.probe_folder = work() / "probes";
  options.office_queries = office;
  options.office_line_counts = office;
  options.explain_lines = office && explain;
  SharedPageLayout shared(docx.string(), options);
  Answers out;
  out.full = shared.page_map(nullptr);
  const PageLocationTargets targets = everything();
  out.targeted = shared.page_map(&targets);
  out.snapshot = page_layout_inspector::inspect_word_page_layout(shared);
  out.lines_check = shared.paragraph_starts().layout.lines_check;
  return out;
}

std::vector<long long> line_counts(const PageLayoutSnapshot& snapshot) {
  std::vector<long long> out;
  for (const auto& page : snapshot.pages) out.push_back(page.line_count.value_or(-1));
  return out;
}

template <typename Map>
std::string differences(const Map& office, const Map& pdf) {
  std::ostringstream out;
  for (const auto& [key, page] : pdf) {
    auto it = office.find(key);
    if (it == office.end()) out << key << ": office none, pdf " << page << "; ";
    else if (it->second != page) out << key << ": office " << it->second << ", pdf " << page << "; ";
  }
  for (const auto& [key, page] : office)
    if (!pdf.count(key)) out << key << ": office " << page << ", pdf none; ";
  return out.str();
}

void expect_same_pages(const Answers& office, const Answers& pdf, const std::string& name) {
  EXPECT_EQ(office.snapshot.total_pages, pdf.snapshot.total_pages) << name;
  EXPECT_EQ(differences(office.full.paragraph_pages, pdf.full.paragraph_pages), "") << name << " paragraph ends";
  EXPECT_EQ(differences(office.full.table_pages, pdf.full.table_pages), "") << name << " table ends";
  EXPECT_EQ(differences(office.full.native_shape_pages, pdf.full.native_shape_pages), "") << name << " shapes";
  EXPECT_EQ(differences(office.full.textbox_pages, pdf.full.textbox_pages), "") << name << " text boxes";
  EXPECT_EQ(differences(office.targeted.paragraph_pages, pdf.targeted.paragraph_pages), "")
      << name << " paragraph starts";
  EXPECT_EQ(differences(office.targeted.table_pages, pdf.targeted.table_pages), "") << name << " tables";
  EXPECT_EQ(differences(office.targeted.header_footer_part_pages, pdf.targeted.header_footer_part_pages), "")
      << name << " headers and footers";
}

class OfficePageAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend().available()) GTEST_SKIP() << "soffice is not installed";
    auto* office = backend().office();
    if (!office || !office->page_queries_available()) GTEST_SKIP() << "the office cannot run Python scripts";
  }
};

const std::string SONG = "<w:rFonts w:ascii=\"宋体\" w:eastAsia=\"宋体\" w:hAnsi=\"宋体\"/><w:sz w:val=\"21\"/>";
const std::string EXACT = "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>";

std::string lines_of_text(int count, const std::string& word) {
  std::string body;
  for (int i = 1; i <= count; ++i) body += paragraph(word + std::to_string(i) + " 文字内容", EXACT, SONG);
  return body;
}

// A long paragraph: `count` sentences of about 40 characters.
std::string long_paragraph(int count, const std::string& ppr = EXACT) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "这是一段用于检验分页的较长正文内容，句子之间没有换行符号。";
  return paragraph(text, ppr, SONG);
}

std::string section(const std::string& inner) {
  return "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" "
         "w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/>" +
         inner + "</w:sectPr>";
}

std::string cell(const std::string& width, const std::string& inner) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"" + width + "\" w:type=\"dxa\"/></w:tcPr>" + inner + "</w:tc>";
}

std::string table(const std::string& rows) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"8000\" w:type=\"dxa\"/><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/>"
         "<w:bottom w:val=\"single\" w:sz=\"4\"/><w:insideH w:val=\"single\" w:sz=\"4\"/>"
         "<w:insideV w:val=\"single\" w:sz=\"4\"/></w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
         "<w:gridCol w:w=\"6000\"/></w:tblGrid>" +
         rows + "</w:tbl>";
}

std::string textbox(int id, const std::string& text) {
  return "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"1\" "
         "behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
         "<wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
         "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
         "<wp:extent cx=\"1800000\" cy=\"400000\"/><wp:wrapNone/><wp:docPr id=\"" + std::to_string(id) +
         "\" name=\"Text Box " + std::to_string(id) + "\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvSpPr txBox=\"1\"/>"
         "<wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1800000\" cy=\"400000\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" +
         paragraph(text) + "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
         "</wp:anchor></w:drawing></w:r>";
}

fs::path write_fixture(const std::string& name, const std::string& body, DocxBuilder builder = DocxBuilder()) {
  return builder
      .part("word/document.xml", testing::wrap_document(body),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
      .write(work() / (name + ".docx"));
}

TEST_F(OfficePageAnswers, GiveThePdfsPagesAndLinesOnBuiltDocuments) {
  const std::string header_xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:hdr ") +
                                 testing::OOXML_NAMESPACES + ">" + paragraph("页眉") + "</w:hdr>";
  const std::string footer_xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:ftr ") +
                                 testing::OOXML_NAMESPACES + ">" + paragraph("页脚") + "</w:ftr>";
  auto with_headers = [&] {
    DocxBuilder builder;
    builder.related("rIdH1", "header", "word/header1.xml", header_xml)
        .related("rIdH2", "header", "word/header2.xml", header_xml)
        .related("rIdF1", "footer", "word/footer1.xml", footer_xml)
        .related("rIdF2", "footer", "word/footer2.xml", footer_xml);
    return builder;
  };
  const std::string references =
      "<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/><w:headerReference w:type=\"first\" r:id=\"rIdH2\"/>"
      "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/><w:footerReference w:type=\"even\" r:id=\"rIdF2\"/>";

  std::string rows;
  for (int r = 1; r <= 24; ++r)
    rows += "<w:tr>" + cell("2000", paragraph("序号" + std::to_string(r), EXACT, SONG)) +
            cell("6000", paragraph("内容甲", EXACT, SONG) + paragraph("内容乙", EXACT, SONG)) + "</w:tr>";
  // A table floating beside the text, placed from the margin (the office lays it out in a frame of
  // its own; one anchored in the text the layout copy gives to the flow) and one whose cell holds a
  // table of its own.
  std::string floating_rows, nested_rows;
  for (int r = 1; r <= 6; ++r) {
    floating_rows += "<w:tr>" + cell("2000", paragraph("浮动" + std::to_string(r), EXACT, SONG)) +
                     cell("6000", paragraph("浮动表格内容", EXACT, SONG)) + "</w:tr>";
    nested_rows += "<w:tr>" + cell("2000", paragraph("内" + std::to_string(r), EXACT, SONG)) +
                   cell("6000", paragraph("嵌套内容甲", EXACT, SONG) + paragraph("嵌套内容乙", EXACT, SONG)) + "</w:tr>";
  }
  std::string floating = table(floating_rows);
  floating.insert(floating.find("<w:tblPr>") + 9,
                  "<w:tblpPr w:leftFromText=\"180\" w:rightFromText=\"180\" w:vertAnchor=\"margin\" "
                  "w:horzAnchor=\"margin\" w:tblpY=\"200\"/>");
  const std::string nesting = table("<w:tr>" + cell("2000", paragraph("外层", EXACT, SONG)) +
                                    cell("6000", table(nested_rows) + paragraph("表后", EXACT, SONG)) + "</w:tr>" +
                                    "<w:tr>" + cell("2000", paragraph("末行", EXACT, SONG)) +
                                    cell("6000", paragraph("末行内容", EXACT, SONG)) + "</w:tr>");
  // A row whose tall cell runs onto the next page beside a short one.
  const std::string split_row = "<w:tr>" + cell("2000", paragraph("短", EXACT, SONG)) +
                                cell("6000", long_paragraph(30)) + "</w:tr>";

  struct Case {
    std::string name;
    fs::path docx;
    // Lines the office shows on a page the PDF's boxes do not: the empty paragraph of a section
    // break, which the office lays out at the top of the next section's first page (Word counts it
    // on the last page of its own section; the PDF sees no word on it).
    std::vector<long long> extra_office_lines{};
    // Where the office counts otherwise: its lines, and the PDF's.
    std::vector<long long> office_lines{};
    std::vector<long long> pdf_lines{};
  };
  const std::vector<Case> cases = {
      {"sections with restarted numbering, a title page and an odd-page start",
       write_fixture("sections",
                     lines_of_text(40, "甲") + "<w:p><w:pPr>" +
                         section(references + "<w:titlePg/><w:pgNumType w:start=\"1\"/>") + "</w:pPr></w:p>" +
                         lines_of_text(50, "乙") + "<w:p><w:pPr>" +
                         section(references + "<w:type w:val=\"oddPage\"/><w:pgNumType w:start=\"1\"/>") +
                         "</w:pPr></w:p>" + lines_of_text(20, "丙") +
                         section(references + "<w:type w:val=\"oddPage\"/><w:pgNumType w:start=\"1\"/>"),
                     with_headers()),
       {0, 0, 1, 0, 1}},
      {"tables over pages and a split row",
       write_fixture("tables", lines_of_text(10, "前") + table(rows) + paragraph("表间", EXACT, SONG) +
                                   table(split_row + split_row) + lines_of_text(5, "后") + section(""))},
      {"a floating table and a table in a cell",
       write_fixture("floating", lines_of_text(8, "前") + floating + lines_of_text(30, "中") + nesting +
                                     lines_of_text(12, "后") + section(""))},
      // Word counts the lines of each column; the PDF's boxes side by side read as one line.
      {"two columns",
       write_fixture("columns", long_paragraph(30) + lines_of_text(40, "栏") +
                                    section("<w:cols w:num=\"2\" w:space=\"425\"/>")),
       {},
       {68, 20},
       {34, 20}},
      // Full pages of columns after the first count both columns too.
      {"two columns over three pages",
       write_fixture("columns3", long_paragraph(30) + lines_of_text(120, "栏") +
                                     section("<w:cols w:num=\"2\" w:space=\"425\"/>")),
       {},
       {68, 68, 32},
       {34, 34, 32}},
      {"long paragraphs, a page break inside one, text boxes",
       write_fixture("paragraphs",
                     long_paragraph(25) + "<w:p><w:pPr>" + EXACT + "</w:pPr><w:r><w:t>分页前</w:t></w:r><w:r><w:br w:type=\"page\"/>"
                         "<w:t>分页后</w:t></w:r></w:p>" +
                         long_paragraph(40) + "<w:p>" + textbox(11, "文本框甲") + "<w:r><w:t>锚定段落</w:t></w:r></w:p>" +
                         long_paragraph(10) + "<w:p>" + textbox(12, "文本框乙") + "<w:r><w:t>又一个</w:t></w:r></w:p>" +
                         section(""))},
  };
  for (const auto& c : cases) {
    const Answers office = answers(c.docx, true);
    const Answers pdf = answers(c.docx, false);
    expect_same_pages(office, pdf, c.name);
    auto expected = line_counts(pdf.snapshot);
    for (std::size_t i = 0; i < c.extra_office_lines.size() && i < expected.size(); ++i)
      expected[i] += c.extra_office_lines[i];
    if (!c.pdf_lines.empty()) {
      EXPECT_EQ(expected, c.pdf_lines) << c.name;
      expected = c.office_lines;
    }
    EXPECT_EQ(line_counts(office.snapshot), expected) << c.name;
  }
}

// A paragraph that holds only a page break ends on its own page: Word shows its mark on the line
// of the break.
TEST_F(OfficePageAnswers, EndAPageBreakParagraphOnThePageOfItsBreak) {
  const fs::path docx = write_fixture(
      "break", paragraph("正文", EXACT, SONG) + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" +
                   paragraph("下一页", EXACT, SONG) + section(""));
  const Answers office = answers(docx, true);
  EXPECT_EQ(office.snapshot.total_pages, 2);
  EXPECT_EQ(office.full.paragraph_pages, (std::map<long long, long long>{{1, 1}, {2, 1}, {3, 2}}));
  EXPECT_EQ(answers(docx, false).full.paragraph_pages, office.full.paragraph_pages);
}

// An empty paragraph is a line of its page in Word's statistic and in the office's answer; the
// PDF shows no word for it.
TEST_F(OfficePageAnswers, CountAnEmptyParagraphAsALine) {
  const fs::path docx = write_fixture(
      "empty", paragraph("封面", EXACT, SONG) + "<w:p><w:pPr><w:pageBreakBefore/>" + EXACT + "</w:pPr></w:p>" +
                   paragraph("甲", EXACT, SONG) + "<w:p><w:pPr>" + EXACT + "</w:pPr></w:p>" + paragraph("乙", EXACT, SONG) +
                   section(""));
  const Answers office = answers(docx, true);
  const Answers pdf = answers(docx, false);
  expect_same_pages(office, pdf, "empty paragraphs");
  EXPECT_EQ(line_counts(office.snapshot), (std::vector<long long>{1, 4}));
  EXPECT_EQ(line_counts(pdf.snapshot), (std::vector<long long>{1, 2}));
}

// Empty paragraphs carry no probe mark; the office's own walk gives each its page. 34 lines of
// exactly 20 pt fill a page. Page 1: 30 lines and 4 of 10 empty paragraphs; page 2: the other 6,
// the page break's paragraph; page 3: a line, 33 more, then an empty paragraph at the top of page
// 4 before its text; the empty paragraph of a section break stays on the last page of its section.
TEST_F(OfficePageAnswers, PlaceEmptyParagraphsOnTheirOwnPages) {
  const std::string empty = "<w:p><w:pPr>" + EXACT + "</w:pPr></w:p>";
  std::string body = lines_of_text(30, "甲");
  for (int i = 0; i < 10; ++i) body += empty;
  body += "<w:p><w:pPr>" + EXACT + "</w:pPr><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  body += lines_of_text(34, "乙") + empty + paragraph("丙", EXACT, SONG);
  body += "<w:p><w:pPr>" + EXACT + section("") + "</w:pPr></w:p>" + paragraph("丁", EXACT, SONG) + section("");
  const fs::path docx = write_fixture("empty_pages", body);
  const Answers office = answers(docx, true);
  std::map<long long, long long> expected;
  for (long long i = 1; i <= 34; ++i) expected[i] = 1;
  for (long long i = 35; i <= 41; ++i) expected[i] = 2;
  for (long long i = 42; i <= 75; ++i) expected[i] = 3;
  expected[76] = 4;  // the empty paragraph at the top of page 4
  expected[77] = 4;
  expected[78] = 4;  // the section break's paragraph
  expected[79] = 5;
  EXPECT_EQ(office.snapshot.total_pages, 5);
  EXPECT_EQ(differences(office.targeted.paragraph_pages, expected), "");

  // The next section restarts numbering at 1 after page 1: the office inserts a blank page 2,
  // which is taken out. The section break's paragraph keeps its mark (moved by the office onto
  // the next section's first paragraph); the empty paragraphs around it keep their own pages.
  const fs::path restarted = write_fixture(
      "empty_restart", paragraph("甲", EXACT, SONG) + empty + "<w:p><w:pPr>" + EXACT + section("") + "</w:pPr></w:p>" +
                           empty + paragraph("乙", EXACT, SONG) + section("<w:pgNumType w:start=\"1\"/>"));
  const Answers both = answers(restarted, true);
  EXPECT_EQ(both.snapshot.total_pages, 2);
  EXPECT_EQ(both.targeted.paragraph_pages, (std::map<long long, long long>{{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));
}

bool group_gone(int group) {
  for (int i = 0; i < 800; ++i) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Whether a job holds the office: a document with comments goes to the office as a copy without
// their anchors, written in the office's scratch folder once the job has its turn.
bool job_holds_the_office() {
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(work() / "profile", ec)) {
    if (!folder.path().filename().string().starts_with(".~vlm_office_")) continue;
    for (const auto& entry : fs::directory_iterator(folder.path(), ec))
      if (entry.path().filename().string().starts_with("source_")) return true;
  }
  return false;
}

// A cancel while the office lays out the probe ends the office (its group is gone), and the next
// job lays out on a new one. The job is cancelled once it holds the stalled office, whatever the
// machine's load: it waits for that state, not for a time.
TEST_F(OfficePageAnswers, CancelEndsTheOfficesPageWorkAtOnce) {
  const std::string comments = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:comments ") +
                               testing::OOXML_NAMESPACES + "><w:comment w:id=\"0\" w:author=\"审阅\">" +
                               paragraph("批注") + "</w:comment></w:comments>";
  DocxBuilder builder;
  builder.related("rIdC1", "comments", "word/comments.xml", comments);
  const fs::path docx = write_fixture("cancelled",
                                      "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>批注处</w:t></w:r>"
                                      "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r></w:p>" +
                                          lines_of_text(60, "甲") + section(""),
                                      builder);
  LocatorOptions options;
  options.backend = &backend();
  options.probe_folder = work() / "probes";
  options.count_lines = false;  // the office's own answer (no line count asked)
  ASSERT_EQ(answers(docx, true).snapshot.total_pages, 2);
  const int group = backend().office()->process_group();
  ASSERT_GT(group, 0);
  ::kill(-group, SIGSTOP);
  SharedPageLayout shared(docx.string(), options);
  shared.start();
  while (!job_holds_the_office()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  shared.cancel();
  EXPECT_THROW(shared.page_map(nullptr), PageLocationError);
  EXPECT_TRUE(group_gone(group));
  EXPECT_EQ(answers(docx, true).full.paragraph_pages.size(), 61u);
}

std::vector<std::string> excluded(const PageLayoutSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& page : snapshot.pages) out.push_back(page.excluded_reason);
  return out;
}

// Without page location the office lays out a probe without marks and gives the statistics alone:
// the same page count, lines and drawing pages as the marked run, and a page map asked for all the
// same still answers (from a layout of its own).
TEST_F(OfficePageAnswers, GiveTheStatisticsWithoutMarks) {
  const fs::path docx = write_fixture(
      "statistics", lines_of_text(40, "甲") + "<w:p><w:pPr><w:pageBreakBefore/>" + EXACT + "</w:pPr>" + textbox(21, "图") +
                        "<w:r><w:t>图页</w:t></w:r></w:p>" + paragraph("图注", EXACT, SONG) +
                        "<w:p><w:pPr><w:pageBreakBefore/>" + EXACT + "</w:pPr><w:r><w:t>末页</w:t></w:r></w:p>" + section(""));
  LocatorOptions options;
  options.backend = &backend();
  options.probe_folder = work() / "probes";
  options.statistics_only = true;
  options.office_queries = true;
  options.office_line_counts = true;
  SharedPageLayout shared(docx.string(), options, false);
  const PageLayoutSnapshot alone = page_layout_inspector::inspect_word_page_layout(shared);
  EXPECT_TRUE(shared.paragraph_starts().unmarked);
  const Answers marked = answers(docx, true);
  EXPECT_EQ(alone.total_pages, 4);
  EXPECT_EQ(line_counts(alone), line_counts(marked.snapshot));
  EXPECT_EQ(excluded(alone), (std::vector<std::string>{"封面", "", "图形页", ""}));
  EXPECT_EQ(excluded(alone), excluded(marked.snapshot));
  EXPECT_EQ(shared.page_map(nullptr), marked.full);
}

// What a paragraph of the main text holds, for telling why the two ways may place it apart.
enum class Kind { Text, Empty, SectionEnd };

Kind kind_of(const xml::Node& paragraph) {
  // What the paragraph's properties hold (tab stops) and deleted content draw nothing.
  auto drawn = [&](const xml::Node& node) {
    for (xml::Node up = node.parent(); up && up != paragraph; up = up.parent())
      if (up.is("w:pPr") || up.is("w:del") || up.is("w:moveFrom")) return false;
    return true;
  };
  for (const char* name : {"w:t", "w:drawing", "w:pict", "w:object", "w:br", "w:tab", "m:oMath", "w:sym"})
    for (const auto& node : paragraph.descendants(name))
      if (drawn(node)) return Kind::Text;
  xml::Node ppr = paragraph.child("w:pPr");
  if (ppr && ppr.child("w:sectPr") && !paragraph.ancestor("w:tbl")) return Kind::SectionEnd;
  return Kind::Empty;
}

struct Paragraphs {
  xml::Document document;
  std::vector<xml::Node> body;  // direct w:p children of w:body
  std::vector<xml::Node> main;  // every main-text w:p in document order
};

Paragraphs read_paragraphs(const fs::path& docx) {
  zip_archive::ZipReader archive(docx);
  Paragraphs out{xml::Document::parse(archive.read("word/document.xml"), "word/document.xml"), {}, {}};
  xml::Node body = out.document.root().child("w:body");
  out.body = body.children("w:p");
  for (const auto& p : body.descendants("w:p"))
    if (!p.ancestor("w:txbxContent") && !p.ancestor("mc:Fallback")) out.main.push_back(p);
  return out;
}

// Where the two ways place a paragraph apart, and why it may be so. The office's own walk gives
// each empty paragraph its page; the PDF route has no mark in it (a mark would change its line
// height) and places it from the marked paragraphs around it, which misses where empty lines run
// onto a page of their own or stand at a page top. The PDF gives no page for a mark before an
// object or picture on a line of its own. The empty paragraph of a section break stays at the end
// of its own section in Word (the office's answer puts it back there), where the PDF route gives
// the next section's first page.
struct Explained {
  int empty = 0;
  int section_end = 0;
  int no_pdf_page = 0;
  int pdf_end_later = 0;
  std::string unexplained;
};

void explain(const std::map<long long, long long>& office, const std::map<long long, long long>& pdf,
             const std::vector<xml::Node>& paragraphs, bool ends, Explained& out) {
  for (const auto& [key, page] : office) {
    auto other = pdf.find(key);
    if (other != pdf.end() && other->second == page) continue;
    if (other == pdf.end()) {
      ++out.no_pdf_page;
      continue;
    }
    const Kind kind = key >= 1 && key <= static_cast<long long>(paragraphs.size())
                          ? kind_of(paragraphs[static_cast<std::size_t>(key - 1)])
                          : Kind::Text;
    if (kind == Kind::Empty) ++out.empty;
    else if (kind == Kind::SectionEnd) ++out.section_end;
    // Ends only: the PDF's boxes read on past a page break (z32).
    else if (ends && other->second == page + 1) ++out.pdf_end_later;
    else out.unexplained += std::to_string(key) + ": office " + std::to_string(page) + ", pdf " +
                            std::to_string(other->second) + "; ";
  }
  for (const auto& [key, page] : pdf)
    if (!office.count(key)) out.unexplained += std::to_string(key) + ": office none, pdf " + std::to_string(page) + "; ";
}

// Real documents of the shared corpus, among them documents whose sections restart numbering (the
// office's parity pages taken out on both ways): the same page count, the same pages for tables,
// shapes, headers and footers, and every paragraph start and end the same or different for a
// reason above (counted and printed). Lines per page are printed side by side where they differ
// (see the head of this file for why they may).
TEST_F(OfficePageAnswers, GiveThePdfsPagesOnCorpusDocuments) {
  std::vector<fs::path> chosen;
  for (const auto& file : testing::corpus_files())
    for (const char* name : {"z02.docx", "z18.docx", "z21.docx", "z30.docx", "z32.docx", "z34.docx"})
      if (file.filename() == name && file.parent_path().filename() == "zh") chosen.push_back(file);
  if (chosen.empty()) GTEST_SKIP() << "the shared corpus is not here";
  for (const auto& file : chosen) {
    const std::string name = file.filename().string();
    const Answers office = answers(file, true, true);
    const Answers pdf = answers(file, false);
    const Paragraphs paragraphs = read_paragraphs(file);
    Explained starts, ends;
    explain(office.targeted.paragraph_pages, pdf.targeted.paragraph_pages, paragraphs.body, false, starts);
    explain(office.full.paragraph_pages, pdf.full.paragraph_pages, paragraphs.main, true, ends);
    EXPECT_EQ(starts.unexplained, "") << name << " paragraph starts";
    EXPECT_EQ(ends.unexplained, "") << name << " paragraph ends";
    Answers rest = office;
    rest.full.paragraph_pages = pdf.full.paragraph_pages;
    rest.targeted.paragraph_pages = pdf.targeted.paragraph_pages;
    expect_same_pages(rest, pdf, name);
    std::cout << name << ": " << office.targeted.paragraph_pages.size() << " body paragraph starts; apart: "
              << starts.empty << " empty, " << starts.section_end << " section-break paragraphs, "
              << starts.no_pdf_page << " without a PDF page\n"
              << name << ": " << office.full.paragraph_pages.size() << " paragraph ends; apart: " << ends.empty
              << " empty, " << ends.section_end << " section-break paragraphs, " << ends.no_pdf_page
              << " without a PDF page, " << ends.pdf_end_later << " one page later by the PDF\n";
    const testing::LinesExplained lines =
        testing::explain_lines(line_counts(office.snapshot), line_counts(pdf.snapshot), office.lines_check);
    EXPECT_EQ(lines.unexplained, "") << name << " lines per page";
    EXPECT_EQ(lines.walks_apart, "") << name << " the office's two line counts";
    std::cout << name << ": lines per page the same on " << lines.same << " pages; apart by lines without text on "
              << lines.textless << ", beside a drawing on " << lines.drawing << ", in a table on " << lines.table
              << ", under a printing header or footer on " << lines.margins << ", by one line on " << lines.one_apart
              << "\n";
  }
}

}  // namespace
}  // namespace tessaly::page_locator
