// The phases of page setup, final layout, and headers, footers and page numbers, over small
// packages built here and a fake page-layout inspector.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/check/word_checker.h"
#include "support/check_results.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using models::CheckResult;
using models::FindingDetail;
using testing::DocxBuilder;
using testing::TempDir;
using testing::result_of;
using testing::rule_keys;

// Builds small packages, runs a chosen phase of the checker on them and compares the recorded
// results with expected texts, counts and anchors. This subclass republishes the three phase
// methods and the base constructors, so a test can call one phase without a whole check. Most
// tests go through run_phase, which writes the package to disk, runs the phase and hands back the
// results; the layout tests also pass in an inspector that returns a prepared snapshot or throws.
// The field walk and the requirement texts are tested directly through free functions, without a
// package. The last test runs the setup and header phases, in that order, on one checker per
// corpus file.
class PhaseChecker : public DuroZozWordChecker {
 public:
  using DuroZozWordChecker::DuroZozWordChecker;
  using DuroZozWordChecker::check_headers_footers_page_numbers;
  using DuroZozWordChecker::check_page_layout;
  using DuroZozWordChecker::check_page_setup;
};

enum class Phase { Setup, Layout, HeadersFooters };

// Runs exactly one phase, so the returned list holds that phase's results and nothing from the
// others. The results come back by value because the checker that owns them is local. Leaving the
// inspector out passes an empty one, which the test of the default inspector relies on.
std::vector<CheckResult> run_phase(const DocxBuilder& builder, const json::Value& rules, Phase phase,
                                   PageLayoutInspector inspector = {}) {
  // Declared before the checker so that it is destroyed after it; the checker works on a file
  // inside this directory.
  TempDir dir;
  const std::string path = builder.write(dir / "doc.docx").string();
  PhaseChecker checker(path, rules, CheckerOptions{.page_layout_inspector = std::move(inspector)});
  switch (phase) {
    case Phase::Setup: checker.check_page_setup(); break;
    case Phase::Layout: checker.check_page_layout(); break;
    case Phase::HeadersFooters: checker.check_headers_footers_page_numbers(); break;
  }
  return checker.results.items();
}

// Reduces a result to one text per finding, in the order they were recorded. Comparing the whole
// vector then checks number, order and wording together, and an empty expected vector means that
// the rule passed without findings.
std::vector<std::string> actuals(const CheckResult& result) {
  std::vector<std::string> out;
  for (const auto& finding : result.structured_details) out.push_back(finding.actual());
  return out;
}

// A w:sectPr with a page size and the four margins (each a measure with its unit, or empty).
std::string sect_pr(const std::string& width, const std::string& height, const std::string& top = "",
                    const std::string& bottom = "", const std::string& left = "", const std::string& right = "",
                    const std::string& extra = "") {
  std::string xml = "<w:sectPr>" + extra;
  // With both sizes empty the w:pgSz element is left out altogether, which is how the paper test
  // gets a section without a page size. With one size given, just the other attribute is missing.
  if (!width.empty() || !height.empty()) {
    xml += "<w:pgSz";
    if (!width.empty()) xml += " w:w=\"" + width + "\"";
    if (!height.empty()) xml += " w:h=\"" + height + "\"";
    xml += "/>";
  }
  // Written even when no margin is given, so a missing margin is a missing attribute on an
  // existing element.
  xml += "<w:pgMar";
  // The first entry must spell out std::pair: the element type of the list is deduced from it, and
  // the braced entries after it are converted to that type.
  for (const auto& [name, value] : {std::pair{"top", top}, {"bottom", bottom}, {"left", left}, {"right", right}})
    if (!value.empty()) xml += std::string(" w:") + name + "=\"" + value + "\"";
  return xml + "/></w:sectPr>";
}

// A body of one paragraph per section: all but the last carry their w:sectPr in the paragraph.
DocxBuilder sections_doc(const std::vector<std::string>& sections) {
  std::string body;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // WordprocessingML keeps the properties of the last section as a direct child of the body,
    // after its content, and those of earlier sections inside the last paragraph of each. For two
    // sections, the first w:sectPr goes into a w:pPr and the second follows the closing paragraph.
    if (i + 1 < sections.size())
      body += "<w:p><w:pPr>" + sections[i] + "</w:pPr><w:r><w:t>节</w:t></w:r></w:p>";
    else
      body += testing::paragraph("末节") + sections[i];
  }
  // No sections means that the loop added nothing. The body still needs a paragraph, but gets no
  // w:sectPr, so there is nothing to count and the paper test expects 0 checks.
  if (sections.empty()) body = testing::paragraph("正文");
  DocxBuilder builder;
  builder.body(body);
  return builder;
}

// ---- Page setup -------------------------------------------------------------------------------

TEST(PageSetup, PaperSizeEitherOrientationAndMissingSections) {
  struct Case {
    std::string name;
    std::vector<std::string> sections;
    std::string paper;
    std::vector<std::string> expected_actuals;
    long long expected_checked;
  };
  // Sizes without a unit are twips, 1440 to the inch: 11906 / 1440 * 2.54 is about 21.0cm and
  // 16838 gives about 29.7cm, so that section is A4. A width of 0 is reported as a size, unlike a
  // missing w:pgSz, which is reported as not set. The B5 case passes on an A4 page while its
  // requirement text still says B5.
  const std::vector<Case> cases = {
      {"A4 upright", {sect_pr("21cm", "29.7cm")}, "A4", {}, 1},
      {"A4 turned", {sect_pr("29.7cm", "21cm")}, "A4", {}, 1},
      {"A4 measured in twips", {sect_pr("11906", "16838")}, "A4", {}, 1},
      {"too wide by 0.3cm", {sect_pr("21.3cm", "29.7cm")}, "A4", {"21.3cm×29.7cm"}, 1},
      {"no page size", {sect_pr("", "")}, "A4", {"未设置"}, 1},
      {"zero width", {sect_pr("0", "29.7cm")}, "A4", {"0cm×29.7cm"}, 1},
      {"A3 against A3", {sect_pr("29.7cm", "42cm")}, "A3", {}, 1},
      {"A4 against Letter", {sect_pr("21cm", "29.7cm")}, "Letter", {"21cm×29.7cm"}, 1},
      {"an unknown name compares with A4", {sect_pr("21cm", "29.7cm")}, "B5", {}, 1},
      {"no section at all", {}, "A4", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = run_phase(sections_doc(c.sections), {{"paper_enabled", true}, {"paper_size", c.paper}},
                                   Phase::Setup);
    const auto result = result_of(results, "paper_enabled");
    // Has to be an ASSERT because the lines below dereference the result. It leaves the whole
    // test, so the cases after a missing result do not run.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->item, "纸张大小");
    EXPECT_EQ(result->category, "页面设置");
    EXPECT_EQ(result->requirement, c.paper);
    EXPECT_EQ(actuals(*result), c.expected_actuals);
    EXPECT_EQ(result->checked_count, c.expected_checked);
  }
}

TEST(PageSetup, OrientationModes) {
  struct Case {
    std::string name;
    json::Value rules;
    std::string page_width, page_height;
    std::optional<std::string> expected_requirement;  // no result when not set
    std::vector<std::string> expected_actuals;
  };
  // The mode that allows both directions checks nothing unless the portrait switch is on, and then
  // it asks for portrait. A mode that names one direction is checked even with the switch absent.
  // Equal sides satisfy both directions: 20cm by 20cm gives no finding for portrait or for
  // landscape.
  const std::vector<Case> cases = {
      {"either way with the portrait switch checks portrait",
       {{"page_orientation_mode", "纵横均可"}, {"page_orientation_portrait_enabled", true}}, "29.7cm", "21cm", "纵向",
       {"横向"}},
      {"either way without the switch checks nothing", {{"page_orientation_mode", "纵横均可"}}, "29.7cm", "21cm",
       std::nullopt, {}},
      {"landscape mode with the switch off", {{"page_orientation_mode", "横向"}}, "21cm", "29.7cm", "横向", {"纵向"}},
      {"landscape mode passes a landscape page", {{"page_orientation_mode", "横向"}}, "29.7cm", "21cm", "横向", {}},
      {"square page passes portrait", {{"page_orientation_mode", "纵向"}}, "20cm", "20cm", "纵向", {}},
      {"square page passes landscape", {{"page_orientation_mode", "横向"}}, "20cm", "20cm", "横向", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = run_phase(sections_doc({sect_pr(c.page_width, c.page_height)}), c.rules, Phase::Setup);
    // The result is filed under the portrait key in landscape mode too, so a lookup by a landscape
    // key would find nothing.
    const auto result = result_of(results, "page_orientation_portrait_enabled");
    // Compares presence first: one case expects no result at all, which is different from a result
    // without findings.
    ASSERT_EQ(result.has_value(), c.expected_requirement.has_value());
    if (!result) continue;
    EXPECT_EQ(result->item, "页面方向");
    EXPECT_EQ(result->requirement, *c.expected_requirement);
    EXPECT_EQ(actuals(*result), c.expected_actuals);
    EXPECT_EQ(result->checked_count, 1);
  }
}

TEST(PageSetup, MarginTargetsWithinTolerance) {
  struct Case {
    std::string name;
    std::string margin;
    std::vector<std::string> expected_actuals;
  };
  // The target is 2.54cm. 2.61 is 0.07 off and passes, 2.63 is 0.09 off and fails, 2.4 is 0.14 too
  // small and fails. 2.62 lies on the limit, where the subtraction need not give exactly 0.08 in
  // binary floating point, so this case catches a comparison that rounds the wrong way. The empty
  // margin drops the w:top attribute and has to be reported, not passed over.
  const std::vector<Case> cases = {
      {"within 0.08", "2.61cm", {}},
      {"exactly at the tolerance", "2.62cm", {}},
      {"past the tolerance", "2.63cm", {"2.63cm"}},
      {"below the target", "2.4cm", {"2.4cm"}},
      {"not stated", "", {"未设置"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = run_phase(sections_doc({sect_pr("21cm", "29.7cm", c.margin)}),
                                   {{"margin_enabled", true}, {"margin_top_cm", "2.54"}}, Phase::Setup);
    const auto result = result_of(results, "margin_top_cm");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->item, "上边距");
    EXPECT_EQ(result->requirement, "2.54cm");
    EXPECT_EQ(actuals(*result), c.expected_actuals);
  }
}

TEST(PageSetup, MarginResultsOnlyForTargetedSidesAndMergedAcrossSections) {
  {
    SCOPED_TRACE("only a left target");
    // The other three sides are 1cm, far from the left side's target, but have no target of their
    // own. They must give no result, not even a passing one.
    const auto results = run_phase(sections_doc({sect_pr("21cm", "29.7cm", "1cm", "1cm", "3.17cm", "1cm")}),
                                   {{"margin_enabled", true}, {"margin_left_cm", "3.17厘米"}}, Phase::Setup);
    EXPECT_EQ(rule_keys(results), std::vector<std::string>{"margin_left_cm"});
    // The rule states its target with a Chinese unit; the requirement shows the number with cm, so
    // the text is built from the parsed value and not copied from the rule.
    EXPECT_EQ(results[0].requirement, "3.17cm");
    EXPECT_TRUE(results[0].structured_details.empty());
  }
  {
    SCOPED_TRACE("two sections with the same wrong top margin");
    const std::string both = sect_pr("21cm", "29.7cm", "3cm");
    const auto results = run_phase(sections_doc({both, both}), {{"margin_enabled", true}, {"margin_top_cm", "2.54"}},
                                   Phase::Setup);
    const auto result = result_of(results, "margin_top_cm");
    ASSERT_TRUE(result);
    // Both sections count as checked, but their equal findings merge into one. One finding against
    // two checks goes with the partial status expected below.
    EXPECT_EQ(result->checked_count, 2);
    EXPECT_EQ(actuals(*result), std::vector<std::string>{"3cm"});
    EXPECT_EQ(result->status, "部分不满足");
  }
  {
    SCOPED_TRACE("four sides in order");
    // The rules are given as right, top, bottom, left, while the results must come as top, bottom,
    // left, right. That is neither the order given here nor the alphabetical one, so the checker
    // has to keep its own order of sides.
    const auto results =
        run_phase(sections_doc({sect_pr("21cm", "29.7cm", "2cm", "2cm", "2cm", "2cm")}),
                  {{"margin_enabled", true}, {"margin_right_cm", "2"}, {"margin_top_cm", "2"}, {"margin_bottom_cm", "2"},
                   {"margin_left_cm", "2"}},
                  Phase::Setup);
    EXPECT_EQ(rule_keys(results),
              (std::vector<std::string>{"margin_top_cm", "margin_bottom_cm", "margin_left_cm", "margin_right_cm"}));
  }
}

TEST(PageSetup, MarginRange) {
  struct Case {
    std::string name;
    json::Value bounds;
    std::string top;
    std::string expected_requirement;
    std::vector<std::string> expected_actuals;
    long long expected_checked;
  };
  const json::Value two_to_three = {{"margin_min_cm", "2"}, {"margin_max_cm", "3"}};
  // The same kind of tolerance applies at both ends: 1.93 is 0.07 below 2 and passes, 1.9 and 3.1
  // are 0.1 outside and fail. In the case with just a lower bound of 2.54 the other three sides,
  // at 2.5cm, pass through the tolerance too, being 0.04 short. A missing bound leaves that end
  // open, so 9cm passes there. Unlike a single-side target, a side without a margin is not
  // reported, and the count drops from 4 to 3.
  const std::vector<Case> cases = {
      {"just inside the lower tolerance", two_to_three, "1.93cm", "最小2.0cm、最大3.0cm", {}, 4},
      {"below the lower bound", two_to_three, "1.9cm", "最小2.0cm、最大3.0cm", {"上边距1.9cm"}, 4},
      {"above the upper bound", two_to_three, "3.1cm", "最小2.0cm、最大3.0cm", {"上边距3.1cm"}, 4},
      {"only a lower bound", {{"margin_min_cm", "2.54"}}, "9cm", "最小2.54cm", {}, 4},
      {"only an upper bound", {{"margin_max_cm", "3"}}, "9cm", "最大3.0cm", {"上边距9cm"}, 4},
      {"a side without margin is not counted", two_to_three, "", "最小2.0cm、最大3.0cm", {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so the switch shared by the whole table is added to a copy.
    json::Value rules = c.bounds;
    rules["margin_range_enabled"] = true;
    const auto results =
        run_phase(sections_doc({sect_pr("21cm", "29.7cm", c.top, "2.5cm", "2.5cm", "2.5cm")}), rules, Phase::Setup);
    const auto result = result_of(results, "margin_range_enabled");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->item, "页边距范围");
    EXPECT_EQ(result->requirement, c.expected_requirement);
    // One result covers four sides, so each finding text has to name its side in front of the
    // measure.
    EXPECT_EQ(actuals(*result), c.expected_actuals);
    EXPECT_EQ(result->checked_count, c.expected_checked);
  }
}

// ---- Final layout -----------------------------------------------------------------------------

PageLayoutSnapshot snapshot_of(const std::vector<PageLayoutPage>& pages, std::string review = "") {
  PageLayoutSnapshot snapshot;
  // The total is a field of its own, beside the list of pages. Here the two agree; a test that
  // needs them to differ changes the total afterwards.
  snapshot.total_pages = static_cast<long long>(pages.size());
  snapshot.pages = pages;
  // The review reason of the whole snapshot, separate from the one each page carries.
  snapshot.review_reason = std::move(review);
  return snapshot;
}

PageLayoutInspector fixed(PageLayoutSnapshot snapshot) {
  // The snapshot is captured by value, so the inspector stays usable after the argument is gone.
  // The path is ignored: the layout does not depend on the package that was written.
  return [snapshot](const std::string&) { return snapshot; };
}

// The content does not matter to tests with a prepared snapshot, but its length does to the saved
// page counts: those cases compare a recorded number of characters with the 2 characters of this
// text.
DocxBuilder plain_doc() {
  DocxBuilder builder;
  builder.body(testing::paragraph("正文"));
  return builder;
}

// Each entry gives the page number, its line count, a review reason and a label that makes the
// page skippable. Against 38 lines, pages 1 and 3 are skipped by label, 2 and 5 match, and 4 is
// one line short: three pages checked, one finding.
const std::vector<PageLayoutPage> FIVE_PAGES = {
    {1, 10, "", "封面"}, {2, 38, "", ""}, {3, 0, "", "空白页"}, {4, 37, "", ""}, {5, 38, "", ""},
};

TEST(PageLayout, TotalPages) {
  struct Case {
    std::string name;
    json::Value rules;
    long long pages;
    std::string expected_requirement;
    std::vector<std::string> expected_actuals;
  };
  // Without a compare word the value is an upper limit, and the limit itself passes: 120 pages are
  // fine, 121 are not. The range case ignores a single value and reads the two bounds, so 6 pages
  // miss 3 to 5.
  const std::vector<Case> cases = {
      {"one page too many", {{"page_count_value", "120"}}, 121, "不超过120页", {"121页"}},
      {"at the limit", {{"page_count_value", "120"}}, 120, "不超过120页", {}},
      {"at least", {{"page_count_compare", "不少于"}, {"page_count_value", "10"}}, 9, "不少于10页", {"9页"}},
      {"range", {{"page_count_compare", "范围"}, {"page_count_min", "3"}, {"page_count_max", "5"}}, 6, "3-5页",
       {"6页"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value rules = c.rules;
    rules["page_count_enabled"] = true;
    std::vector<PageLayoutPage> pages;
    // The line count of 30 is arbitrary, as no line rule is enabled here.
    for (long long page = 1; page <= c.pages; ++page) pages.push_back({page, 30, "", ""});
    const auto results = run_phase(plain_doc(), rules, Phase::Layout, fixed(snapshot_of(pages)));
    ASSERT_EQ(rule_keys(results), std::vector<std::string>{"page_count_enabled"});
    EXPECT_EQ(results[0].item, "总页数");
    EXPECT_EQ(results[0].requirement, c.expected_requirement);
    EXPECT_EQ(results[0].checked_count, 1);
    EXPECT_EQ(actuals(results[0]), c.expected_actuals);
    // A passing case has no finding to index, so the anchor is examined just where one is
    // expected.
    if (!c.expected_actuals.empty()) {
      const auto& finding = results[0].structured_details[0];
      EXPECT_EQ(finding.anchor().kind(), "document");
      EXPECT_EQ(finding.anchor().object_id(), "page-layout-total");
      EXPECT_EQ(finding.object_label(), "整篇文档");
    }
  }
}

// A document whose extended properties say what the program that saved it counted.
DocxBuilder saved_as(const std::string& application, long long pages, long long characters) {
  DocxBuilder builder = plain_doc();
  // The page and character counts are written as given, without regard to the real text, so that a
  // case can record counts that contradict the document.
  builder.part("docProps/app.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Properties "
               "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"><Pages>" +
                   std::to_string(pages) + "</Pages><Characters>" + std::to_string(characters) +
                   "</Characters><Application>" + application + "</Application></Properties>",
               "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  builder.relationship("", "rIdApp",
                       "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
                       "docProps/app.xml");
  return builder;
}

TEST(PageLayout, ASavedPageCountThatIsEvidenceStandsBesideTheLayouts) {
  // The rule: at most 50 pages. The body's text has 2 characters.
  struct Case {
    const char* name;
    std::string application;
    long long saved, characters, laid_out;
    std::vector<std::string> expected_actuals;
    std::string expected_status;
  };
  const std::string word = "Microsoft Office Word";
  const std::string wps = "WPS Office_11.1.0.10700_F1E327BC-269C-435d-A152-05C5408002CA";
  // With a limit of 50, a saved 53 and a laid out 45 give opposite verdicts, so both numbers are
  // shown and a person must decide; 48 and 52 do the same the other way round. When both are over,
  // the verdict is firm but both numbers still appear. Equal counts show one number. Where the
  // saved count is not evidence, the layout decides alone: 45 passes despite a saved 53, and 52
  // fails despite a saved 1.
  const Case cases[] = {
      {"the limit between them", wps, 53, 2, 45, {"45页（版面计算）/ 53页（文档记录）"}, "需人工确认"},
      {"the limit between them the other way", word, 48, 2, 52, {"52页（版面计算）/ 48页（文档记录）"}, "需人工确认"},
      {"both over", word, 53, 2, 52, {"52页（版面计算）/ 53页（文档记录）"}, "不满足"},
      {"both within", word, 45, 2, 48, {}, "全部满足"},
      {"the same count", word, 52, 2, 52, {"52页"}, "不满足"},
      // No evidence: another program's statistics, a count of characters the text does not hold
      // (WPS writes 0 where it did not count), a single page for a long layout.
      {"written by a library", "PHPWord", 53, 2, 45, {}, "全部满足"},
      {"characters not counted", wps, 53, 0, 45, {}, "全部满足"},
      {"characters of another text", word, 53, 500, 45, {}, "全部满足"},
      {"one page for many", word, 1, 2, 52, {"52页"}, "不满足"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PageLayoutPage> pages;
    for (long long page = 1; page <= c.laid_out; ++page) pages.push_back({page, 30, "", ""});
    const auto results = run_phase(saved_as(c.application, c.saved, c.characters),
                                   {{"page_count_enabled", true}, {"page_count_value", "50"}}, Phase::Layout,
                                   fixed(snapshot_of(pages)));
    // Exactly one result is expected even when two counts are weighed; the saved count must not
    // produce a second one.
    ASSERT_EQ(rule_keys(results), std::vector<std::string>{"page_count_enabled"});
    EXPECT_EQ(actuals(results[0]), c.expected_actuals);
    EXPECT_EQ(results[0].status, c.expected_status);
  }
}

TEST(PageLayout, InspectorFailuresGiveReviewResultsOthersEndThePhase) {
  // Both layout rules are enabled because one failed inspection has to produce a result for each
  // of them.
  const json::Value rules = {{"page_count_enabled", true},      {"page_count_value", "120"},
                             {"page_line_count_enabled", true}, {"page_line_count_value", "38"}};
  // The lambdas need their explicit return type: a body that does nothing but throw would be
  // deduced as returning void, which does not convert to a function that returns a snapshot.
  const std::vector<std::pair<std::string, PageLayoutInspector>> failing = {
      {"inspection error", [](const std::string&) -> PageLayoutSnapshot { throw PageLayoutInspectionError("无 Word"); }},
      {"os error", [](const std::string&) -> PageLayoutSnapshot { throw errors::OSError("拒绝访问"); }},
      {"file system error",
       [](const std::string&) -> PageLayoutSnapshot {
         throw std::filesystem::filesystem_error("gone", std::make_error_code(std::errc::no_such_file_or_directory));
       }},
  };
  for (const auto& [name, inspector] : failing) {
    SCOPED_TRACE(name);
    const auto results = run_phase(plain_doc(), rules, Phase::Layout, inspector);
    ASSERT_EQ(rule_keys(results), (std::vector<std::string>{"page_count_enabled", "page_line_count_enabled"}));
    EXPECT_EQ(actuals(results[0]), std::vector<std::string>{"未能读取最终页数"});
    EXPECT_EQ(results[0].structured_details[0].anchor().object_id(), "page-layout-total");
    EXPECT_EQ(actuals(results[1]), std::vector<std::string>{"未能读取每页行数"});
    EXPECT_EQ(results[1].structured_details[0].anchor().object_id(), "page-layout-lines");
    // A failure still counts as one check and asks for a person, so it can be mistaken neither for
    // a pass nor for a violated rule.
    for (const auto& result : results) {
      EXPECT_EQ(result.checked_count, 1);
      EXPECT_EQ(result.status, "需人工确认");
    }
  }
  // A programming fault is not a layout failure: it ends the phase.
  EXPECT_THROW(run_phase(plain_doc(), rules, Phase::Layout,
                         [](const std::string&) -> PageLayoutSnapshot { throw errors::ValueError("坏值"); }),
               errors::ValueError);
}

TEST(PageLayout, LinesPerPage) {
  struct Case {
    std::string name;
    json::Value rules;
    PageLayoutSnapshot snapshot;
    std::vector<std::string> expected_actuals;
    std::vector<long long> expected_pages;
    long long expected_checked;
  };
  // The required count is 38 unless a range is given. An end of 6 in a document of 5 pages, or a
  // start of 4 after an end of 3, gives one message for the document and no page. A start of 4
  // leaves pages 4 and 5. The cover label does not excuse a page whose lines could not be read. A
  // page with 38 lines and a review reason is still reported, for review, while one with 36 gets
  // the plain text. The range includes its ends: 30 passes, 41 does not.
  const std::vector<Case> cases = {
      {"cover and blank page skipped", {}, snapshot_of(FIVE_PAGES), {"37行"}, {4}, 3},
      {"scope past the document", {{"page_line_scope_end", "6"}}, snapshot_of(FIVE_PAGES),
       {"检查范围超出文档页数（共5页）"}, {}, 1},
      {"scope start after its end", {{"page_line_scope_start", "4"}, {"page_line_scope_end", "3"}},
       snapshot_of(FIVE_PAGES), {"检查范围超出文档页数（共5页）"}, {}, 1},
      {"scope of the last two pages", {{"page_line_scope_start", "4"}}, snapshot_of(FIVE_PAGES), {"37行"}, {4}, 2},
      {"an unreadable cover page is a review", {},
       snapshot_of({{1, std::nullopt, "", "封面"}, {2, 38, "", ""}}), {"未能读取本页行数"}, {1}, 2},
      {"a page the snapshot lacks", {}, [] {
         // The snapshot claims two pages but describes one, so page 2 has no entry. It has to be
         // reported as unreadable, not dropped from the count.
         auto s = snapshot_of({{1, 38, "", ""}});
         s.total_pages = 2;
         return s;
       }(),
       {"未能读取本页行数"}, {2}, 2},
      {"matching page with a review reason", {},
       snapshot_of({{1, 38, "图形页识别失败", ""}, {2, 36, "图形页识别失败", ""}}, "图形页识别失败"),
       {"38行；含浮动对象，需人工复核", "36行"}, {1, 2}, 2},
      {"range", {{"page_line_count_compare", "范围"}, {"page_line_count_min", "30"}, {"page_line_count_max", "40"}},
       snapshot_of({{1, 30, "", ""}, {2, 41, "", ""}}), {"41行"}, {2}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value rules = c.rules;
    rules["page_line_count_enabled"] = true;
    // Fills in the usual target where a case sets none. The range case receives it as well, and
    // its bounds of 30 and 40 must still decide: 30 lines pass although they are not 38.
    if (!rules.contains("page_line_count_value")) rules["page_line_count_value"] = "38";
    const auto results = run_phase(plain_doc(), rules, Phase::Layout, fixed(c.snapshot));
    ASSERT_EQ(rule_keys(results), std::vector<std::string>{"page_line_count_enabled"});
    EXPECT_EQ(results[0].item, "每页行数");
    EXPECT_EQ(actuals(results[0]), c.expected_actuals);
    EXPECT_EQ(results[0].checked_count, c.expected_checked);
    // Collects just the findings tied to a page. For a scope outside the document the list stays
    // empty, which shows that the message belongs to the document and not to a page.
    std::vector<long long> pages;
    for (const auto& finding : results[0].structured_details)
      if (finding.page()) {
        pages.push_back(*finding.page());
        EXPECT_EQ(finding.anchor().kind(), "page");
        EXPECT_EQ(finding.anchor().object_id(), "page-layout:" + std::to_string(*finding.page()));
      }
    EXPECT_EQ(pages, c.expected_pages);
  }
}

TEST(PageLayout, RequirementTexts) {
  struct Case {
    json::Value rules;
    std::string expected;
  };
  // A missing start or end leaves that side of the scope open, and with both missing the text says
  // the whole document. A start of 0 counts as missing. An end without a start reads from page 1.
  const std::vector<Case> cases = {
      {{{"page_line_count_value", "38"}}, "等于38行；全文"},
      {{{"page_line_count_value", "38"}, {"page_line_scope_end", "9"}}, "等于38行；第1至第9页"},
      {{{"page_line_count_value", "38"}, {"page_line_scope_start", "3"}}, "等于38行；第3页至文末"},
      {{{"page_line_count_value", "38"}, {"page_line_scope_start", "3"}, {"page_line_scope_end", "9"}},
       "等于38行；第3至第9页"},
      {{{"page_line_count_compare", "范围"}, {"page_line_count_min", "30"}, {"page_line_count_max", "40"},
        {"page_line_scope_start", "0"}},
       "30-40行；全文"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_line_requirement(c.rules), c.expected);
  EXPECT_EQ(page_layout_requirement("不超过", "120", "", "", "页"), "不超过120页");
  // A rule that lacks what its compare word needs does not match: equality without a value fails,
  // and so does a range with one bound missing, even when the number fits the other bound. An
  // unknown compare word fails too, although the value given here is equal.
  EXPECT_FALSE(page_layout_matches(5, "等于", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(page_layout_matches(5, "大约", 5, 1, 9));
  EXPECT_TRUE(page_layout_matches(5, "范围", std::nullopt, 1, 9));
  EXPECT_FALSE(page_layout_matches(5, "范围", 5, 1, std::nullopt));
}

TEST(PageLayout, DefaultInspectorOnTwoPages) {
  // The main part's content type tells the layout program that this is a Word document.
  DocxBuilder builder;
  // The page break sits in a paragraph of its own between two short ones, so a layout has to give
  // exactly two pages whatever font it uses.
  builder.part("word/document.xml",
               testing::wrap_document(testing::paragraph("第一页") + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" +
                                      testing::paragraph("第二页")),
               "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  // The limit of 1 is meant to be broken: a passing rule would have no finding, and the number of
  // pages that was counted would not be visible. No inspector is passed, so the default one runs.
  const auto results = run_phase(builder, {{"page_count_enabled", true}, {"page_count_value", "1"}}, Phase::Layout);
  ASSERT_EQ(results.size(), 1u);
  // The text of a failed inspection is taken to mean that this machine has nothing to lay the
  // document out with. The test is then skipped, not failed.
  if (actuals(results[0]) == std::vector<std::string>{"未能读取最终页数"}) GTEST_SKIP() << "no layout backend";
  EXPECT_EQ(actuals(results[0]), std::vector<std::string>{"2页"});
}

// ---- Headers, footers and page numbers --------------------------------------------------------

std::string part_xml(const std::string& root, const std::string& inner) {
  // The namespace declarations go on the root because the inner markup uses prefixes for drawings,
  // pictures and relationships, which would not resolve without them.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:" + root + " " + testing::OOXML_NAMESPACES + ">" + inner +
         "</w:" + root + ">";
}

// A complex PAGE field whose displayed number is "7".
const std::string COMPLEX_PAGE_FIELD =
    "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE \\* MERGEFORMAT </w:instrText></w:r>"
    "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r>"
    "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";

// A document whose one section references the given header and footer parts.
DocxBuilder with_parts(const std::string& header_inner, const std::string& footer_inner, bool header = true,
                       bool footer = true) {
  // A false flag leaves out both the reference and the part, and the matching inner text is then
  // ignored. An empty inner text with the flag set is something else: a part that exists and has
  // no content.
  std::string refs;
  if (header) refs += "<w:headerReference w:type=\"default\" r:id=\"rIdH\"/>";
  if (footer) refs += "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/>";
  DocxBuilder builder;
  builder.body(testing::paragraph("正文") + "<w:sectPr>" + refs + "</w:sectPr>");
  if (header) builder.related("rIdH", "header", "word/header1.xml", part_xml("hdr", header_inner));
  if (footer) builder.related("rIdF", "footer", "word/footer1.xml", part_xml("ftr", footer_inner));
  return builder;
}

const json::Value ALL_HF_RULES = {
    {"no_header_enabled", true}, {"no_footer_enabled", true}, {"no_page_number_enabled", true}};

TEST(HeadersFooters, ComplexPageFieldInFooterAndPageNumberRule) {
  // The header holds one empty paragraph, so its rule passes with one check, while the footer's
  // page field breaks both the footer rule and the page number rule.
  const auto results =
      run_phase(with_parts("<w:p/>", COMPLEX_PAGE_FIELD), ALL_HF_RULES, Phase::HeadersFooters);
  ASSERT_EQ(rule_keys(results),
            (std::vector<std::string>{"no_header_enabled", "no_footer_enabled", "no_page_number_enabled"}));
  EXPECT_EQ(results[0].status, "全部满足");
  EXPECT_EQ(results[0].checked_count, 1);
  // The footer rule also reports the field's displayed text as footer text.
  ASSERT_EQ(results[1].structured_details.size(), 2u);
  // An empty label marks a finding about text, as opposed to one about a field or an object; the
  // table of part contents below sorts findings by the same sign.
  EXPECT_EQ(results[1].structured_details[1].object_label(), "");
  EXPECT_EQ(results[1].structured_details[1].actual(), "有");
  ASSERT_EQ(results[2].structured_details.size(), 1u);
  // The footer rule and the page number rule must describe the same field alike, so the first
  // finding of each goes through the same checks.
  for (const auto* result : {&results[1], &results[2]}) {
    SCOPED_TRACE(result->rule_key);
    EXPECT_EQ(result->category, "页眉页脚");
    EXPECT_EQ(result->requirement, "不允许");
    const auto& finding = result->structured_details[0];
    EXPECT_EQ(finding.object_label(), "页码域");
    EXPECT_EQ(finding.excerpt(), "7");
    EXPECT_EQ(finding.actual(), "有");
    EXPECT_EQ(finding.anchor().kind(), "footer");
    EXPECT_EQ(finding.anchor().part_name(), "word/footer1.xml");
    EXPECT_EQ(finding.anchor().paragraph_index(), 1);
    // The anchor points at the run that displays the number. The runs are begin, instruction,
    // separate, the 7 and end, so the displayed one is the fourth.
    EXPECT_NE(finding.anchor().xml_path().find("/w:r[4]"), std::string::npos) << finding.anchor().xml_path();
  }
}

TEST(HeadersFooters, SimplePageFieldOnlyThroughTheFallback) {
  // The header is switched off, which leaves the footer as the one part that can hold the field.
  const auto results = run_phase(
      with_parts("", "<w:p><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>3</w:t></w:r></w:fldSimple></w:p>", false),
      {{"no_page_number_enabled", true}}, Phase::HeadersFooters);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].structured_details.size(), 1u);
  const auto& finding = results[0].structured_details[0];
  EXPECT_EQ(finding.anchor().kind(), "footer");
  // The footer is referenced as the default one, so its finding is marked as common to several
  // pages; a first-page header gets the opposite below.
  EXPECT_TRUE(finding.anchor().common());
  // The dash in place of the label used for complex fields shows that this finding came by the
  // other route.
  EXPECT_EQ(finding.object_label(), "—");
  EXPECT_EQ(finding.excerpt(), "3");
  EXPECT_EQ(results[0].status, "不满足");
}

// A floating drawing with one picture, or with a text box, whose drawing properties carry `id`.
std::string drawing(const std::string& id, const std::string& graphic) {
  return "<w:p><w:r><w:drawing><wp:anchor><wp:docPr id=\"" + id + "\" name=\"对象" + id +
         "\"/><a:graphic><a:graphicData>" + graphic + "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
}
// The relationship that r:embed names is not added by the tests using this markup, so a picture
// has to be recognised without its image.
const std::string PICTURE = "<pic:pic><pic:blipFill><a:blip r:embed=\"rIdImg\"/></pic:blipFill></pic:pic>";
// The paragraph inside the box makes one drawing give three findings: the shape, the text box and
// the text.
const std::string TEXTBOX_SHAPE =
    "<wps:wsp><wps:txbx><w:txbxContent>" + testing::paragraph("框内文字") + "</w:txbxContent></wps:txbx></wps:wsp>";

TEST(HeadersFooters, PartContentsObjectsAndUnreadableParts) {
  struct Case {
    std::string name;
    DocxBuilder doc;
    std::vector<std::string> expected_objects;  // "actual/object label/object id" of the non-text findings, in order
    std::set<std::string> expected_texts;       // excerpts of the text findings
    // Left empty where a case does not fix the count; the comparison is then skipped.
    std::optional<long long> expected_checked;
    std::string expected_status;
  };
  DocxBuilder broken = with_parts("", "", true, false);
  // Puts unclosed elements under the name that the section's reference leads to, so the part is
  // found but cannot be parsed.
  broken.raw("word/header1.xml", "<w:hdr><w:p>");
  DocxBuilder no_parts;
  no_parts.body(testing::paragraph("正文"));
  // A document without header parts still counts as one check. The broken part gives two findings,
  // one from the scan for objects and one from reading the part, and so needs a person. Two
  // pictures under one drawing give a single finding, as the id 7 belongs to the drawing. The VML
  // shape has no drawing properties, so its object id is empty, and it is reported as the picture
  // it holds and not also as a shape.
  const std::vector<Case> cases = {
      {"one empty paragraph", with_parts("<w:p/>", "", true, false), {}, {}, 1, "全部满足"},
      {"no header parts", std::move(no_parts), {}, {}, 1, "全部满足"},
      {"a part that does not parse", std::move(broken), {"图形对象扫描未完成//", "无法识别//"}, {}, 2, "需人工确认"},
      {"header text", with_parts(testing::paragraph("某某公司") + testing::paragraph("第二行"), "", true, false), {},
       {"某某公司", "第二行"}, 2, "不满足"},
      {"a picture: one finding per drawing", with_parts(drawing("7", PICTURE + PICTURE), "", true, false),
       {"有/图片/7"}, {}, std::nullopt, "不满足"},
      {"a text box: the text box and its shape", with_parts(drawing("3", TEXTBOX_SHAPE), "", true, false),
       {"有/图形/3", "有/文本框/3"}, {"框内文字"}, std::nullopt, "不满足"},
      {"a VML shape around a picture is the picture",
       with_parts("<w:p><w:r><w:pict><v:shape><v:imagedata r:id=\"rIdImg\"/></v:shape></w:pict></w:r></w:p>", "",
                  true, false),
       {"有/图片/"}, {}, std::nullopt, "不满足"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = run_phase(c.doc, {{"no_header_enabled", true}}, Phase::HeadersFooters);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].item, "页眉");
    EXPECT_EQ(results[0].status, c.expected_status);
    std::vector<std::string> objects;
    std::set<std::string> texts;
    for (const auto& finding : results[0].structured_details) {
      EXPECT_EQ(finding.anchor().kind(), "header");
      // Text findings go into a set because the cases do not fix their order; object findings keep
      // theirs, since the order of shape and text box is part of what is expected.
      if (finding.actual() == "有" && finding.object_label().empty())
        texts.insert(finding.excerpt());
      else
        objects.push_back(finding.actual() + "/" + finding.object_label() + "/" + finding.anchor().object_id());
    }
    EXPECT_EQ(objects, c.expected_objects);
    EXPECT_EQ(texts, c.expected_texts);
    if (c.expected_checked) {
      EXPECT_EQ(results[0].checked_count, *c.expected_checked);
    }
  }
}

TEST(HeadersFooters, FirstPageHeaderObjectsAreNotShared) {
  DocxBuilder builder;
  // The reference has the type first, and w:titlePg switches on a separate first page, so this
  // header appears on one page of the section and its objects cannot be common to several.
  builder.body(testing::paragraph("正文") +
               "<w:sectPr><w:headerReference w:type=\"first\" r:id=\"rIdH\"/><w:titlePg/></w:sectPr>");
  builder.related("rIdH", "header", "word/header1.xml", part_xml("hdr", drawing("5", TEXTBOX_SHAPE)));
  const auto results = run_phase(builder, {{"no_header_enabled", true}}, Phase::HeadersFooters);
  ASSERT_EQ(results.size(), 1u);
  // Without this flag the test would pass when no text box was found at all, since the loop would
  // then compare nothing.
  bool saw_object = false;
  for (const auto& finding : results[0].structured_details) {
    if (finding.object_label() != "文本框") continue;
    saw_object = true;
    EXPECT_FALSE(finding.anchor().common());
    EXPECT_EQ(finding.anchor().part_name(), "word/header1.xml");
  }
  EXPECT_TRUE(saw_object);
}

TEST(PageFields, FieldWalk) {
  struct Case {
    std::string name;
    std::string part_name;
    std::string root;
    std::string inner;
    std::vector<std::string> expected_excerpts;
    std::vector<std::optional<long long>> expected_paragraphs;
  };
  // The three markers of a complex field. The instruction stands between begin and separate, the
  // displayed result between separate and end; leaving out separate makes a field without a
  // result.
  const std::string begin = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
  const std::string sep = "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
  const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  auto instr = [](const std::string& text) { return "<w:r><w:instrText>" + text + "</w:instrText></w:r>"; };
  auto run_t = [](const std::string& text) { return "<w:r><w:t>" + text + "</w:t></w:r>"; };
  // The split instruction joins to " numpages " and matches regardless of case; its result spans
  // two runs and gives two findings. PAGEREF begins with PAGE but is another field, so the whole
  // word has to be compared. Without a result, the one finding has an empty excerpt. In the nested
  // case just the inner 9 is reported, since x is the result of the surrounding IF. A field still
  // open when its paragraph ends gives nothing, so the walk may not carry its state into the next
  // paragraph.
  const std::vector<Case> cases = {
      {"NUMPAGES, lower case, split instruction", "word/footer2.xml", "ftr",
       "<w:p/><w:p>" + begin + instr(" num") + instr("pages ") + sep + run_t("1") + run_t("2") + end + "</w:p>",
       {"1", "2"}, {2, 2}},
      {"PAGEREF is not a page field", "word/footer1.xml", "ftr",
       "<w:p>" + begin + instr(" PAGEREF _Toc1 ") + sep + run_t("5") + end + "</w:p>", {}, {}},
      {"no result: the instruction run", "word/header1.xml", "hdr",
       "<w:p>" + begin + instr(" PAGE ") + end + "</w:p>", {""}, {1}},
      {"nested field inside an IF", "word/header1.xml", "hdr",
       "<w:p>" + begin + instr(" IF ") + begin + instr(" PAGE ") + sep + run_t("9") + end + sep + run_t("x") + end +
           "</w:p>",
       {"9"}, {1}},
      {"a field open at the paragraph end is dropped", "word/header1.xml", "hdr",
       "<w:p>" + begin + instr(" PAGE ") + sep + run_t("4") + "</w:p><w:p>" + end + "</w:p>", {}, {}},
      {"body: only direct paragraphs are numbered", "word/document.xml", "document",
       "<w:body>" + testing::paragraph("一") + "<w:tbl><w:tr><w:tc><w:p>" + begin + instr("PAGE") + sep + run_t("2") +
           end + "</w:p></w:tc></w:tr></w:tbl><w:p>" + begin + instr("PAGE") + sep + run_t("3") + end +
           "</w:p></w:body>",
       {"2", "3"}, {std::nullopt, 2}},
      {"a field in a text box belongs to the anchoring paragraph", "word/footer1.xml", "ftr",
       "<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p>" + begin + instr("PAGE") + sep + run_t("6") + end +
           "</w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
       {""}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto part = xml::Document::parse(part_xml(c.root, c.inner));
    const auto findings = part_page_field_findings(c.part_name, part);
    std::vector<std::string> excerpts;
    // Paragraphs count from 1 and empty ones count too, so a field after one empty paragraph is in
    // number 2. In the body, a paragraph inside a table has no number and takes none away: after
    // one direct paragraph and a table, the next direct paragraph is 2.
    std::vector<std::optional<long long>> paragraphs;
    for (const auto& finding : findings) {
      excerpts.push_back(finding.excerpt());
      paragraphs.push_back(finding.anchor().paragraph_index());
      // The kind of anchor follows from the name of the part, not from the root element of its
      // XML.
      EXPECT_EQ(finding.anchor().kind(), part_anchor_kind(c.part_name));
    }
    EXPECT_EQ(excerpts, c.expected_excerpts);
    EXPECT_EQ(paragraphs, c.expected_paragraphs);
  }
}

TEST(PageFields, BodyFallbackParagraphNumber) {
  // A simple field in the second body paragraph, after a table: the scanner counts the table's
  // paragraph, the anchor takes the body-level number.
  DocxBuilder builder;
  // There are three paragraphs: the one in the cell, the plain one and the one with the field.
  // Counting them all would make the field's paragraph 3, while the numbering of direct body
  // paragraphs makes it 2.
  builder.body("<w:tbl><w:tr><w:tc>" + testing::paragraph("格") + "</w:tc></w:tr></w:tbl>" +
               testing::paragraph("一") + "<w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>");
  const auto results = run_phase(builder, {{"no_page_number_enabled", true}}, Phase::HeadersFooters);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].structured_details.size(), 1u);
  const auto& anchor = results[0].structured_details[0].anchor();
  EXPECT_EQ(anchor.kind(), "body");
  EXPECT_EQ(anchor.part_name(), "word/document.xml");
  EXPECT_EQ(anchor.paragraph_index(), 2);
}

// ---- Real files -------------------------------------------------------------------------------

TEST(PagePhasesCorpus, EveryFileGivesItsResults) {
  // One target per margin rule is enough: the top margin for the single sides and a lower bound
  // for the range. The orientation mode stands without the portrait switch, as a named direction
  // is checked regardless.
  const json::Value rules = {{"paper_enabled", true},      {"paper_size", "A4"},          {"margin_enabled", true},
                             {"margin_top_cm", "2.54"},     {"margin_range_enabled", true}, {"margin_min_cm", "1"},
                             {"page_orientation_mode", "纵向"}, {"no_header_enabled", true},  {"no_footer_enabled", true},
                             {"no_page_number_enabled", true}};
  for (const auto& file : testing::corpus_files()) {
    SCOPED_TRACE(file.string());
    std::unique_ptr<PhaseChecker> checker;
    // Just the opening is inside the try. An exception from one of the phases below is not caught
    // here and fails the test.
    try {
      checker = std::make_unique<PhaseChecker>(file.string(), rules);
    } catch (const std::exception&) {
      continue;  // a package the engine refuses to open
    }
    checker->check_page_setup();
    checker->check_headers_footers_page_numbers();
    // The expected keys do not depend on the file: a rule that is met still leaves a result. Both
    // phases add to the same list, so the keys of the setup phase come before those for headers,
    // footers and page numbers.
    EXPECT_EQ(rule_keys(checker->results.items()), (std::vector<std::string>{"paper_enabled", "page_orientation_portrait_enabled", "margin_top_cm",
                                              "margin_range_enabled", "no_header_enabled", "no_footer_enabled",
                                              "no_page_number_enabled"}));
  }
}

}  // namespace
}  // namespace tessaly::word_checker
