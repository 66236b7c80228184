// Page numbers on real LibreOffice layouts of small documents shaped the way word processors write
// them: pages the office inserts for numbering parity are not counted, the probe's marks leave
// the layout as it is, findings in the cells of a long table take their own cell's page (the
// table as a whole its first page), findings inside a paragraph or a cell over pages the page of
// their own text, and one document gets the same pages in every run.
// One warm office serves the suite; skipped where soffice is not installed.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/check/word_checker.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "engine/base/text.h"
#include "engine/results/page_locator_results.h"
#include "engine/results/result_contract.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"

namespace tessaly::page_locator {
namespace {

namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::paragraph;
using testing::TempDir;

const std::string A4 =
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" "
    "w:footer=\"992\" w:gutter=\"0\"/>";
// The line grid of Chinese documents (WPS and Word both write it).
const std::string LINE_GRID = "<w:cols w:space=\"425\"/><w:docGrid w:type=\"lines\" w:linePitch=\"312\"/>";
const std::string STYLES =
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\" "
    "w:hAnsi=\"Times New Roman\"/><w:kern w:val=\"2\"/><w:sz w:val=\"21\"/><w:lang w:val=\"en-US\" "
    "w:eastAsia=\"zh-CN\"/></w:rPr></w:rPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" "
    "w:styleId=\"a\"><w:name w:val=\"Normal\"/><w:pPr><w:widowControl w:val=\"0\"/><w:jc w:val=\"both\"/></w:pPr>"
    "</w:style>";

std::string section(const std::string& inner) { return "<w:sectPr>" + inner + A4 + "</w:sectPr>"; }
std::string restart(int number) { return "<w:pgNumType w:start=\"" + std::to_string(number) + "\"/>"; }

class PagesOnLibreOffice : public ::testing::Test {
 protected:
  static inline std::unique_ptr<TempDir> dir;
  static inline std::unique_ptr<layout::LibreOfficeBackend> backend;

  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    layout::LibreOfficeSettings settings;
    settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
    settings.work_folder = *dir / "work";
    settings.profile_folder = *dir / "profile";
    backend = std::make_unique<layout::LibreOfficeBackend>(settings);
  }
  static void TearDownTestSuite() {
    backend.reset();
    dir.reset();
  }
  void SetUp() override {
    if (!backend->available()) GTEST_SKIP() << "soffice is not installed";
  }

  static LocatorOptions options() { return LocatorOptions{backend.get(), *dir / "probes"}; }

  // Hands every layout to the suite's backend and counts them.
  class Counting : public layout::LayoutBackend {
   public:
    bool available() const override { return backend->available(); }
    bool answers_itself() override { return backend->answers_itself(); }
    layout::LayoutResult lay_out(const fs::path& docx, const layout::LayoutOptions& options) override {
      ++runs;
      return backend->lay_out(docx, options);
    }
    std::atomic<int> runs{0};
  };
  static std::string write(const std::string& body, const std::string& name, bool styles = true) {
    DocxBuilder builder;
    if (styles) builder.styles(STYLES);
    return builder.body(body).write(*dir / name).string();
  }
  static std::map<long long, long long> starts(const std::string& path, std::set<long long> paragraphs) {
    PageLocationTargets targets;
    targets.paragraphs = std::move(paragraphs);
    return build_word_page_map(path, &targets, options()).paragraph_pages;
  }
  static long long page_count(const std::string& path) {
    SharedPageLayout shared(path, options());
    return page_layout_inspector::inspect_word_page_layout(shared).total_pages;
  }
};

TEST_F(PagesOnLibreOffice, SectionStartsArePagedAsTheWordProcessorPagesThem) {
  struct Case {
    const char* name;
    std::string first_section;
    std::string second_section;
    long long second_page;  // the page of the second section's line
    long long pages;
  };
  const Case cases[] = {
      // Both sections restart numbering at 1 (or at 0 with a title page): the office puts an
      // empty page between them, the word processor none.
      {"restart_at_one_twice", restart(1), restart(1), 2, 2},
      {"restart_at_zero_twice", restart(0) + "<w:titlePg/>", restart(0) + "<w:titlePg/>", 2, 2},
      {"restart_at_two", restart(1), restart(2), 2, 2},
      // An odd-page section start makes an empty page in the word processor too.
      {"odd_page", "", "<w:type w:val=\"oddPage\"/>", 3, 3},
      {"odd_page_restarting", restart(1), "<w:type w:val=\"oddPage\"/>" + restart(1), 3, 3},
  };
  for (const auto& c : cases) {
    const auto path = write(paragraph("封面", section(c.first_section)) + paragraph("正文") + section(c.second_section),
                            std::string(c.name) + ".docx");
    EXPECT_EQ(starts(path, {1, 2}), (std::map<long long, long long>{{1, 1}, {2, c.second_page}})) << c.name;
    EXPECT_EQ(page_count(path), c.pages) << c.name;
  }
}

TEST_F(PagesOnLibreOffice, ProbeMarksLeaveTheLayoutOfEmptyParagraphsAsItIs) {
  // 39 paragraphs that lay out empty, whose paragraph mark asks for a larger font, on a line grid,
  // then a line, in a package without a styles part: one page when laid out as it is (the office
  // gives the empty lines its default font). A mark in an empty paragraph would make each of its
  // lines take the mark's font and push the last line onto page 2. Empty as laid out: nothing in
  // the paragraph but its properties (tab stops among them, which draw nothing), or only content
  // that tracked changes took away (the program lays out the accepted text).
  const std::string mark_font =
      "<w:rPr><w:rFonts w:hint=\"eastAsia\"/><w:sz w:val=\"32\"/><w:lang w:val=\"en-US\" "
      "w:eastAsia=\"zh-CN\"/></w:rPr>";
  const std::string mark = "<w:pPr>" + mark_font + "</w:pPr>";
  const std::string change = "w:author=\"审阅人\" w:date=\"2024-01-01T00:00:00Z\"";
  struct Case {
    const char* name;
    std::function<std::string(int)> empty_paragraph;
  };
  const std::vector<Case> cases = {
      {"mark font", [&](int) { return "<w:p>" + mark + "</w:p>"; }},
      {"tab stops",
       [&](int) {
         return "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"1785\"/><w:tab w:val=\"center\" "
                "w:pos=\"4153\"/></w:tabs>" +
                mark_font + "</w:pPr></w:p>";
       }},
      {"deleted tab and text",
       [&](int i) {
         return "<w:p>" + mark + "<w:del w:id=\"" + std::to_string(i + 1) + "\" " + change +
                "><w:r><w:tab/><w:delText>删</w:delText></w:r></w:del></w:p>";
       }},
      {"text moved away",
       [&](int i) {
         return "<w:p>" + mark + "<w:moveFrom w:id=\"" + std::to_string(i + 1) + "\" " + change +
                "><w:r><w:t>移</w:t></w:r></w:moveFrom></w:p>";
       }},
  };
  const std::string end = paragraph("末行") + "<w:sectPr>" + A4 + LINE_GRID + "</w:sectPr>";
  std::string accepted;
  for (int i = 0; i < 39; ++i) accepted += "<w:p>" + mark + "</w:p>";
  ASSERT_EQ(backend->lay_out(write(accepted + end, "empty_lines_accepted.docx", false)).page_count, 1)
      << "the document as the program lays it out";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    for (int i = 0; i < 39; ++i) body += c.empty_paragraph(i);
    const auto path = write(body + end, std::string("empty_lines_") + std::to_string(&c - cases.data()) + ".docx", false);
    EXPECT_EQ(page_count(path), 1);
    EXPECT_EQ(starts(path, {1, 20, 39, 40}), (std::map<long long, long long>{{1, 1}, {20, 1}, {39, 1}, {40, 1}}));
    EXPECT_EQ(build_word_xml_paragraph_page_map(path, {39, 40}, true, options()),
              (std::map<long long, long long>{{39, 1}, {40, 1}}));
  }
}

TEST_F(PagesOnLibreOffice, EmptyParagraphsTakeThePageOfTheTextAroundThem) {
  // Page 1: a line and an empty paragraph. A page break, then page 2: an empty paragraph first (it
  // comes after the break), a line, and a last empty paragraph.
  const std::string body = paragraph("第一页") + "<w:p/>" + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" +
                           "<w:p/>" + paragraph("第二页") + "<w:p/>" + section("");
  const auto path = write(body, "empty_around.docx");
  EXPECT_EQ(starts(path, {1, 2, 4, 5, 6}),
            (std::map<long long, long long>{{1, 1}, {2, 1}, {4, 2}, {5, 2}, {6, 2}}));
  auto ends = build_word_page_map(path, nullptr, options()).paragraph_pages;
  ends.erase(3);  // the break's paragraph: its own end is not what this is about
  EXPECT_EQ(ends, (std::map<long long, long long>{{1, 1}, {2, 1}, {4, 2}, {5, 2}, {6, 2}}));
}

TEST_F(PagesOnLibreOffice, FindingsOfATableOverPagesTakeTheirRowsPageAndTheTableItsFirstPage) {
  // 60 rows of two lines each, after a page break: the table begins on page 2 and runs over more
  // than one page. Every cell paragraph "第NN行" is centred against a left-alignment rule, and the
  // table (left-aligned) against a centred one. The shapes: plain rows, a header row the office
  // repeats on every page of the table, rows that may not split.
  struct Case {
    std::string name;
    std::string header_row;
    std::string row_properties;
  };
  const std::string cell_width = "<w:tcPr><w:tcW w:w=\"8000\" w:type=\"dxa\"/></w:tcPr>";
  const std::vector<Case> cases = {
      {"plain rows", "", ""},
      {"repeated header row",
       "<w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc>" + cell_width + paragraph("表头", "<w:jc w:val=\"left\"/>") +
           "</w:tc></w:tr>",
       ""},
      {"rows that may not split", "", "<w:trPr><w:cantSplit/></w:trPr>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rows = c.header_row;
    for (int i = 1; i <= 60; ++i) {
      const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
      rows += "<w:tr>" + c.row_properties + "<w:tc>" + cell_width +
              paragraph("第" + number + "行", "<w:jc w:val=\"center\"/>") + paragraph("说明", "<w:jc w:val=\"left\"/>") +
              "</w:tc></w:tr>";
    }
    const std::string before = "<w:p><w:r><w:t>表前</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    const std::string body = before +
                             "<w:tbl><w:tblPr><w:tblW w:w=\"8000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid><w:gridCol "
                             "w:w=\"8000\"/></w:tblGrid>" +
                             rows + "</w:tbl>" + paragraph("表后") + section("");
    const auto path = write(body, "long_table.docx");
    word_checker::DuroZozWordChecker checker(
        path,
        json::Value{{"table_text_alignment_enabled", true},
                    {"table_text_alignment", "左对齐"},
                    {"table_alignment_enabled", true},
                    {"table_alignment", "居中"}},
        {.use_page_locator = true, .page_map_builder = [&](const std::string& p, const PageLocationTargets* targets) {
           return build_word_page_map(p, targets, options());
         }});
    const auto results = checker.check();
    const models::CheckResult* alignment = nullptr;
    const models::CheckResult* whole_table = nullptr;
    for (const auto& result : results) {
      if (result.rule_key == "table_text_alignment_enabled") alignment = &result;
      if (result.rule_key == "table_alignment_enabled") whole_table = &result;
    }
    ASSERT_NE(alignment, nullptr);
    ASSERT_NE(whole_table, nullptr);
    ASSERT_EQ(alignment->structured_details.size(), 60u);
    // The finding shows its own paragraph's text, not the whole cell's.
    EXPECT_EQ(alignment->structured_details.front().excerpt(), "第01行");
    // Where the office shows each row's first line in the copy it is given (line heights as the
    // word processor's), without the program's marks.
    layout::LayoutOptions lines;
    lines.read_lines = true;
    const fs::path copy = *dir / "long_table_copy.docx";
    write_layout_copy(path, copy);
    const auto plain = backend->lay_out(copy, lines);
    auto shown_on = [&](const std::string& text) -> std::optional<long long> {
      for (const auto& page : plain.pages)
        for (const auto& line : page.lines) {
          std::string joined = line.text;
          std::erase(joined, ' ');
          if (joined.find(text) != std::string::npos) return page.number;
        }
      return std::nullopt;
    };
    const long long table_begins = shown_on("第01行").value_or(0);
    ASSERT_EQ(table_begins, 2) << "the fixture needs a table that begins on page 2";
    ASSERT_GT(shown_on("第60行").value_or(0), table_begins) << "the fixture needs a table over pages";
    // Each row on the page the unchanged document shows it, not where the table ends.
    for (const auto& finding : alignment->structured_details) {
      EXPECT_EQ(finding.page_state(), "resolved");
      EXPECT_EQ(finding.page(), shown_on(finding.excerpt().substr(0, finding.excerpt().find(' '))))
          << finding.excerpt();
    }
    // The table as a whole: the page on which it begins, in the finding and in what the report and
    // the window show.
    ASSERT_EQ(whole_table->structured_details.size(), 1u);
    const auto& table_finding = whole_table->structured_details.front();
    EXPECT_EQ(table_finding.page(), table_begins);
    EXPECT_EQ(table_finding.page_state(), "resolved");
    EXPECT_EQ(result_contract::display_location(table_finding), "第2页");
  }
}

TEST_F(PagesOnLibreOffice, FindingsInsideParagraphsAndCellsOverPagesTakeThePageOfTheirOwnText) {
  // One paragraph over three pages, its text in runs of 400 characters with a line break every 60,
  // and a table of one row whose single cell holds 60 paragraphs over two pages. Forbidden symbols
  // "★" stand before unique words near the paragraph's start, in its middle and near its end, and
  // in the cell's 5th and 55th paragraphs; a comment's range covers a word in the paragraph's last
  // third. Each finding takes the page on which its word stands in the unchanged document, from a
  // page map of its own and from a shared layout.
  const std::string filler = "正文内容用于排版测试";  // 10 characters
  const std::vector<std::pair<int, std::string>> marked = {{150, "★甲一"}, {2600, "★乙二"}, {5200, "★丙三"}};
  std::u32string text;
  for (int i = 0; i < 560; ++i) text += text::to_u32(filler);
  for (auto it = marked.rbegin(); it != marked.rend(); ++it) text.insert(static_cast<std::size_t>(it->first), text::to_u32(it->second));
  std::string long_paragraph = "<w:p>";
  for (std::size_t at = 0; at < text.size(); at += 400) {
    long_paragraph += "<w:r><w:t>";
    const std::u32string piece = text.substr(at, 400);
    for (std::size_t line = 0; line < piece.size(); line += 60) {
      if (line > 0) long_paragraph += "</w:t><w:br/><w:t>";
      long_paragraph += text::from_u32(piece.substr(line, 60));
    }
    long_paragraph += "</w:t></w:r>";
  }
  long_paragraph += "<w:commentRangeStart w:id=\"0\"/><w:r><w:t>丁四评</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
                    "<w:r><w:commentReference w:id=\"0\"/></w:r>";
  for (int i = 0; i < 50; ++i) long_paragraph += "<w:r><w:t>" + filler + "</w:t></w:r>";
  // A tracked insertion in the paragraph's last third: its finding names the insertion.
  long_paragraph += "<w:ins w:id=\"7\" w:author=\"审阅人\" w:date=\"2026-01-05T10:00:00Z\"><w:r><w:t>辛八插入</w:t></w:r></w:ins>";
  for (int i = 0; i < 5; ++i) long_paragraph += "<w:r><w:t>" + filler + "</w:t></w:r>";
  long_paragraph += "</w:p>";
  std::string cell;
  for (int i = 1; i <= 60; ++i) {
    std::string line = "单元格第" + std::to_string(i) + "段";
    if (i == 5) line += "★戊五";
    if (i == 55) line += "★己六";
    cell += paragraph(line);
  }
  const std::string table =
      "<w:tbl><w:tblPr><w:tblW w:w=\"8000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"8000\"/>"
      "</w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"8000\" w:type=\"dxa\"/></w:tcPr>" + cell + "</w:tc></w:tr></w:tbl>";
  const std::string comments =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:comments ") +
      testing::OOXML_NAMESPACES + "><w:comment w:id=\"0\" w:author=\"审阅人\" w:date=\"2026-01-05T10:00:00Z\">" +
      paragraph("批注") + "</w:comment></w:comments>";
  DocxBuilder builder;
  // A paragraph broken by a page break, which the office lays out as two paragraphs.
  const std::string broken = "<w:p><w:r><w:t>分页符之前的文字</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r>"
                             "<w:r><w:t>分页符之后的文字★庚七</w:t></w:r></w:p>";
  builder.styles(STYLES).body(paragraph("首段") + long_paragraph + table + broken + paragraph("末段") + section(""));
  builder.related("rIdC1", "comments", "word/comments.xml", comments);
  const std::string path = builder.write(*dir / "own_text.docx").string();

  // Where the office shows each word in the copy it is given, without the program's marks.
  layout::LayoutOptions lines;
  lines.read_lines = true;
  const fs::path copy = *dir / "own_text_copy.docx";
  write_layout_copy(path, copy);
  const auto plain = backend->lay_out(copy, lines);
  auto shown_on = [&](const std::string& word) -> std::optional<long long> {
    for (const auto& page : plain.pages)
      for (const auto& line : page.lines) {
        std::string joined = line.text;
        std::erase(joined, ' ');
        if (joined.find(word) != std::string::npos) return page.number;
      }
    return std::nullopt;
  };
  ASSERT_EQ(shown_on("甲一"), 1);
  ASSERT_GT(shown_on("丙三").value_or(0), shown_on("乙二").value_or(0)) << "the paragraph runs over three pages";
  ASSERT_GT(shown_on("乙二").value_or(0), 1);
  ASSERT_GT(shown_on("丁四评").value_or(0), 1);
  ASSERT_GT(shown_on("辛八插入").value_or(0), shown_on("乙二").value_or(0));
  ASSERT_GT(shown_on("己六").value_or(0), shown_on("戊五").value_or(0)) << "the cell runs over two pages";
  ASSERT_GT(shown_on("庚七").value_or(0), shown_on("分页符之前的文字").value_or(0));

  const json::Value rules{{"special_symbol_enabled", true},
                          {"forbidden_symbols", "★"},
                          {"comments_revisions_enabled", true}};
  // The office's own answer says where each page begins inside the paragraph: one layout serves
  // every place (the PDF route lays a copy marked at the places out once more).
  Counting counting;
  const LocatorOptions counted{&counting, *dir / "probes"};
  SharedPageLayout shared(path, counted);
  const std::vector<std::pair<const char*, PageMapBuilder>> builders = {
      {"page map", [&](const std::string& p, const PageLocationTargets* t) { return build_word_page_map(p, t, counted); }},
      {"shared layout", [&](const std::string&, const PageLocationTargets* t) { return shared.page_map(t); }},
  };
  for (const auto& [name, builder_of_maps] : builders) {
    SCOPED_TRACE(name);
    counting.runs = 0;
    word_checker::DuroZozWordChecker checker(path, rules, {.use_page_locator = true, .page_map_builder = builder_of_maps});
    std::map<std::string, std::optional<long long>> pages;
    for (const auto& result : checker.check()) {
      if (result.rule_key == "special_symbol_enabled") {
        ASSERT_EQ(result.structured_details.size(), 6u);
        const char* words[] = {"甲一", "乙二", "丙三", "戊五", "己六", "庚七"};
        for (std::size_t i = 0; i < 6; ++i) pages[words[i]] = result.structured_details[i].page();
      }
      if (result.rule_key == "comments_revisions_enabled:comments") {
        ASSERT_EQ(result.structured_details.size(), 1u);
        pages["丁四评"] = result.structured_details.front().page();
      }
      if (result.rule_key == "comments_revisions_enabled:revisions") {
        ASSERT_EQ(result.structured_details.size(), 1u);
        pages["辛八插入"] = result.structured_details.front().page();
      }
    }
    ASSERT_EQ(pages.size(), 8u);
    for (const auto& [word, page] : pages) EXPECT_EQ(page, shown_on(word)) << word;
    EXPECT_EQ(counting.runs, backend->answers_itself() ? 1 : 2);
  }
}

TEST_F(PagesOnLibreOffice, OneDocumentGivesTheSamePagesInAFreshAndAWarmOfficeAloneAndUnderLoad) {
  // A generated technical volume (some 50 pages): laid out by an office started for it alone,
  // then by the suite's office (warm, after the other documents of the suite), alone and three
  // times with every core kept busy. Every run gives every paragraph the same first page, and the
  // same page count.
  const fs::path path = *dir / "repeated.docx";
  testing::write_file(path, testing::generate_long_document(30));
  struct Run {
    std::map<long long, int> starts;
    long long pages = 0;
  };
  auto run_on = [&](layout::LayoutBackend& office) {
    SharedPageLayout shared(path.string(), LocatorOptions{&office, *dir / "probes"});
    Run run;
    for (const auto& [number, start] : shared.paragraph_starts().starts) run.starts[number] = start.page;
    run.pages = page_layout_inspector::inspect_word_page_layout(shared).total_pages;
    return run;
  };
  Run fresh;
  {
    layout::LibreOfficeSettings settings;
    settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
    settings.work_folder = *dir / "fresh_work";
    settings.profile_folder = *dir / "fresh_profile";
    layout::LibreOfficeBackend office(settings);
    fresh = run_on(office);
  }
  ASSERT_GE(fresh.pages, 20);
  ASSERT_GT(fresh.starts.size(), 100u);
  const Run alone = run_on(*backend);
  EXPECT_EQ(alone.pages, fresh.pages);
  EXPECT_EQ(alone.starts, fresh.starts);
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    load.emplace_back([&busy] {
      volatile unsigned long long spin = 0;
      while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  std::vector<Run> loaded;
  for (int i = 0; i < 3; ++i) loaded.push_back(run_on(*backend));
  busy = false;
  for (auto& thread : load) thread.join();
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    SCOPED_TRACE("under load, run " + std::to_string(i + 1));
    EXPECT_EQ(loaded[i].pages, fresh.pages);
    EXPECT_EQ(loaded[i].starts, fresh.starts);
  }
}

TEST_F(PagesOnLibreOffice, RowsDeletedAsTrackedChangesTakeNoPlaceOnThePages) {
  // Rows whose deletion is tracked (w:del in the row's properties, their text deleted too, as the
  // word processor writes it): the office lays them out even in the accepted-text view, the
  // accepted text has none of them. 40 deleted rows of two lines stand before two kept rows and a
  // line after the table; accepted, everything is on page 1.
  const std::string width = "<w:tcPr><w:tcW w:w=\"8000\" w:type=\"dxa\"/></w:tcPr>";
  const std::string deleted_mark = "<w:del w:id=\"1\" w:author=\"审阅人\" w:date=\"2026-01-05T10:00:00Z\"/>";
  auto deleted_line = [&](const std::string& text) {
    return "<w:p><w:pPr><w:rPr>" + deleted_mark + "</w:rPr></w:pPr><w:del w:id=\"2\" w:author=\"审阅人\" "
           "w:date=\"2026-01-05T10:00:00Z\"><w:r><w:delText>" + text + "</w:delText></w:r></w:del></w:p>";
  };
  auto table = [&](int deleted, int kept) {
    std::string rows;
    for (int i = 0; i < deleted; ++i)
      rows += "<w:tr><w:trPr>" + deleted_mark + "</w:trPr><w:tc>" + width + deleted_line("删除的行") +
              deleted_line("删除的说明") + "</w:tc></w:tr>";
    for (int i = 0; i < kept; ++i)
      rows += "<w:tr><w:tc>" + width + paragraph("保留的行") + paragraph("保留的说明") + "</w:tc></w:tr>";
    return "<w:tbl><w:tblPr><w:tblW w:w=\"8000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"8000\"/>"
           "</w:tblGrid>" + rows + "</w:tbl>";
  };
  struct Case {
    const char* name;
    int deleted;
    int kept;
  };
  for (const Case& c : {Case{"some rows deleted", 40, 2}, Case{"every row deleted", 40, 0}}) {
    SCOPED_TRACE(c.name);
    const auto path = write(paragraph("表前") + table(c.deleted, c.kept) + paragraph("表后") + section(""),
                            std::string(c.name) + ".docx");
    EXPECT_EQ(starts(path, {1, 2}), (std::map<long long, long long>{{1, 1}, {2, 1}}));
    EXPECT_EQ(page_count(path), 1);
    // The whole map, keyed among all paragraphs: the kept rows' lines and the line after the table.
    const auto map = build_word_page_map(path, nullptr, options()).paragraph_pages;
    const long long after = 2 + 2 * (c.deleted + c.kept);
    EXPECT_EQ(map.at(after), 1);
    for (long long kept = after - 2 * c.kept; kept < after; ++kept) EXPECT_EQ(map.at(kept), 1) << kept;
  }
}

}  // namespace
}  // namespace tessaly::page_locator
