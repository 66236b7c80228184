// The native shape format phase over small packages built here, with the visible-text worker
// played by small shell scripts, and the parent's side of the worker protocol.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/check/word_checker.h"
#include "engine/check/word_visible_worker.h"
#include "support/check_results.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using models::CheckResult;
using testing::DocxBuilder;
using testing::TempDir;
namespace wvw = word_visible_worker;

// Builds tiny packages in a temporary directory and checks what the native shape phase, the line
// width scan and both ends of the visible-text worker protocol make of them. Most phase tests go
// through run_phase, which writes the package, switches the phase on and hands back the results
// for only and actuals to pick apart. The worker is started when a checker is made, from settings
// shared by the whole process, so a FakeWorker has to exist before the checker and outlive it. The
// process tests run real shell scripts and follow their pids through /proc.
class PhaseChecker : public DuroZozWordChecker {
 public:
  using DuroZozWordChecker::check_native_shape_format;
  using DuroZozWordChecker::DuroZozWordChecker;
};

// A shell script standing in for the worker; restores the default worker when it goes.
class FakeWorker {
 public:
  FakeWorker(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    script_ = dir_ / "worker.sh";
    // The temporary stream closes at the end of this statement, so the script is complete, and no
    // longer open for writing, before anything tries to run it.
    std::ofstream(script_) << "#!/bin/sh\n" << body << "\n";
    ::chmod(script_.c_str(), 0700);
    wvw::set_worker_settings({.executable = script_, .timeout = timeout});
  }
  // The body of a destructor runs before the members go, so the settings stop naming the script
  // before dir_ is destroyed.
  ~FakeWorker() { wvw::set_worker_settings({}); }
  const TempDir& dir() const { return dir_; }

 private:
  // Holds the script and also what the script writes beside itself through dirname of $0; tests
  // read those files back through dir().
  TempDir dir_;
  std::filesystem::path script_;
};

std::string answer(const std::string& runs) { return "printf '%s' '{\"ok\":true,\"runs\":" + runs + "}'"; }

// The rules come in by value, so switching the phase on does not touch the caller's table of
// cases. The results go out by value and outlive the checker and its package.
std::vector<CheckResult> run_phase(const DocxBuilder& builder, json::Value rules) {
  // Declared before the checker and so destroyed after it: the package stays on disk for as long
  // as the checker, or a worker it started, may read it.
  TempDir dir;
  const std::string path = builder.write(dir / "doc.docx").string();
  rules["native_shape_format_enabled"] = true;
  PhaseChecker checker(path, rules);
  checker.check_native_shape_format();
  return checker.results.items();
}

// Gives a reference into the vector passed in, so that vector must stay alive while the result is
// used. The first result with the key wins; a missing one is recorded as a failure, but the test
// goes on.
const CheckResult& only(const std::vector<CheckResult>& results, const std::string& key) {
  // Static, so that the reference handed out for a missing key is still valid after the return.
  static const CheckResult missing = CheckResult::for_rule({.rule_key = "missing"});
  for (const auto& result : results)
    if (result.rule_key == key) return result;
  ADD_FAILURE() << "no result " << key;
  return missing;
}

// Keeps the order of the findings and gives an empty list for a rule that passed, so one
// comparison checks the number, the order and the values together.
std::vector<std::string> actuals(const CheckResult& result) {
  std::vector<std::string> out;
  for (const auto& finding : result.structured_details) out.push_back(finding.actual());
  return out;
}

// The paragraph properties are the last argument but stand first in the XML, where
// WordprocessingML wants them. Nothing is escaped, so the text must be free of markup characters.
std::string textbox_paragraph(const std::string& run_props, const std::string& text, const std::string& ppr = "") {
  return "<w:p><w:pPr>" + ppr + "</w:pPr><w:r><w:rPr>" + run_props + "</w:rPr><w:t>" + text + "</w:t></w:r></w:p>";
}

// The fixed layout is what the position checks measure: centred horizontally against the margin,
// with the text anchored to the top. The extent is in EMUs, 12700 to a point, which makes the box
// 100 by 50 points.
std::string textbox(const std::string& paragraphs, const std::string& name = "文本框 1") {
  return "<w:p><w:r><w:drawing><wp:anchor><wp:positionH relativeFrom=\"margin\"><wp:align>center</wp:align>"
         "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
         "<wp:extent cx=\"1270000\" cy=\"635000\"/><wp:docPr id=\"5\" name=\"" +
         name +
         "\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" + paragraphs +
         "</w:txbxContent></wps:txbx><wps:bodyPr anchor=\"t\"/></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
         "</w:drawing></w:r></w:p>";
}

TEST(NativeShapeFormat, SwitchedOffOrForbiddenObjectsOnGivesNothing) {
  DocxBuilder builder;
  builder.body(textbox(textbox_paragraph("<w:sz w:val=\"24\"/>", "框内")));
  // run_phase has switched the phase on and a text box is there to judge, so it is
  // forbidden_objects_enabled alone that keeps the results empty here.
  EXPECT_TRUE(run_phase(builder, {{"forbidden_objects_enabled", true}, {"textbox_size_enabled", true},
                                  {"textbox_size_pt", "小四"}, {"native_shape_line_width_enabled", true}})
                  .empty());
  TempDir dir;
  // Made directly, because run_phase would add native_shape_format_enabled, whose absence is the
  // point of this half.
  PhaseChecker checker(builder.write(dir / "doc.docx").string(), json::Value{{"textbox_size_enabled", true}});
  checker.check_native_shape_format();
  EXPECT_TRUE(checker.results.empty());
}

TEST(NativeShapeFormat, NoShapesStillCountsOneUnit) {
  FakeWorker worker(answer("[]"));
  DocxBuilder builder;
  builder.body("<w:p><w:r><w:t>正文</w:t></w:r></w:p>");
  const auto results = run_phase(builder, {{"textbox_font_enabled", true}, {"textbox_font", "宋体"},
                                           {"textbox_size_enabled", true}, {"textbox_size_pt", "五号"}});
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) {
    // With nothing to judge, a rule still reports a pass over one unit, so the result does not
    // vanish and its count is not zero.
    EXPECT_EQ(result.checked_count, 1);
    EXPECT_TRUE(result.structured_details.empty());
    EXPECT_EQ(result.category, "文本框格式");
  }
  // The requirement repeats the size by the name it was configured with, not as 10.5 points.
  EXPECT_EQ(only(results, "textbox_size_enabled").requirement, "五号");
}

// The worker starts an office of its own: it is asked only about documents with something the
// office could show as shape text, wherever that stands and whatever its prefix.
TEST(NativeShapeFormat, WorkerAskedOnlyWhereShapesMayStand) {
  const std::string header = "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  struct Case {
    const char* name;
    std::string body;
    std::string header_xml;  // empty: no header part
    bool asked;
  };
  // The first case has the element names in its plain text, so a bare search for those words would
  // wrongly start the worker.
  const Case cases[] = {
      {"plain text", "<w:p><w:r><w:t>正文 drawing pict object</w:t></w:r></w:p>", "", false},
      {"a table, a picture-free header", "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>",
       header + "<w:p><w:r><w:t>页眉</w:t></w:r></w:p></w:hdr>", false},
      {"a text box", textbox(textbox_paragraph("", "框内")), "", true},
      {"a VML picture in the header", "<w:p/>", header + "<w:p><w:r><w:pict/></w:r></w:p></w:hdr>", true},
      {"an embedded object", "<w:p><w:r><w:object/></w:r></w:p>", "", true},
      {"a paragraph frame", "<w:p><w:pPr><w:framePr w:w=\"2000\"/></w:pPr><w:r><w:t>框</w:t></w:r></w:p>", "", true},
      {"alternate content under another prefix",
       "<w:p><w:r><x:AlternateContent xmlns:x=\"urn:x\"/></w:r></w:p>", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with an empty body because the real script must name a file in the worker's own
    // directory, which is known only once the worker is made. Rewriting the file below keeps its
    // mode, so it stays executable.
    FakeWorker worker("");
    const auto asked = worker.dir() / "asked";
    // The worker notes that it ran and gives no usable answer: the XML decides either way.
    std::ofstream(worker.dir() / "worker.sh") << "#!/bin/sh\ntouch '" << asked.string() << "'\nexit 3\n";
    DocxBuilder builder;
    builder.body(c.body);
    // The body of the case has no headerReference to rIdH1: a header counts by being in the
    // package, even if no section uses it.
    if (!c.header_xml.empty())
      builder.related("rIdH1", "header", "word/header1.xml", c.header_xml);
    const auto results = run_phase(builder, {{"textbox_font_enabled", true}, {"textbox_font", "宋体"}});
    EXPECT_EQ(std::filesystem::exists(asked), c.asked);
    // Asked or not, and even after the worker's exit code 3, the rule still has its result.
    EXPECT_EQ(only(results, "textbox_font_enabled").rule_key, "textbox_font_enabled");
  }
  // A package that cannot be read is left to the worker.
  TempDir dir;
  std::ofstream(dir / "broken.docx") << "not a zip";
  EXPECT_TRUE(may_hold_laid_out_shapes((dir / "broken.docx").string()));
}

TEST(NativeShapeFormat, VisibleRunsDecideFontAndSize) {
  // Against 宋体 and 五号, which is 10.5 points, the first run passes both rules and the second fails
  // both, with 11.2 points and 黑体 with Arial. The third carries no font or size to judge and is
  // left out, which is why checked_count is 2 for three runs.
  FakeWorker worker(answer(
      R"([{"text":"\u7532","fonts":["\u5b8b\u4f53"],"sizes":[10.5],"object_id":"Box 1","page":2},)"
      R"({"text":"\u4e59","fonts":["\u9ed1\u4f53","Arial"],"sizes":[11.2],"object_id":"","page":null},)"
      R"({"text":"","fonts":[],"sizes":[],"object_id":"Box 1","page":1}])"));
  DocxBuilder builder;
  // The XML says 小四 and 宋体 everywhere: only the visible runs can fail.
  builder.body(textbox(textbox_paragraph("<w:rFonts w:eastAsia=\"宋体\"/><w:sz w:val=\"24\"/>", "甲乙")));
  const auto results = run_phase(builder, {{"textbox_font_enabled", true}, {"textbox_font", "宋体"},
                                           {"textbox_size_enabled", true}, {"textbox_size_pt", "五号"}});
  const CheckResult& size = only(results, "textbox_size_enabled");
  EXPECT_EQ(size.checked_count, 2);
  ASSERT_EQ(actuals(size), std::vector<std::string>{"11.2"});
  const auto& finding = size.structured_details[0];
  EXPECT_EQ(finding.excerpt(), "乙");
  // The anchor kind shows which source was used: shape for a visible run of the worker, textbox
  // for a paragraph read from the XML.
  EXPECT_EQ(finding.anchor().kind(), "shape");
  EXPECT_EQ(finding.anchor().object_id(), "文本框");
  EXPECT_EQ(finding.page_state(), "known");
  EXPECT_EQ(actuals(only(results, "textbox_font_enabled")), std::vector<std::string>{"黑体、Arial"});
}

TEST(NativeShapeFormat, UnusableWorkerAnswerFallsBackToTheXml) {
  // w:sz counts half-points, so 24 is 12 points and is reported as 小四. Both the size and the font
  // break the rules below, so each rule must give one finding if the XML was really read.
  const std::string xml_box = textbox(textbox_paragraph("<w:rFonts w:eastAsia=\"黑体\"/><w:sz w:val=\"24\"/>", "框内"));
  // Three ways to be unusable: a worker that says it could not read the file, output that is not
  // JSON, and an object whose runs is no array.
  for (const std::string& body : {std::string("printf '%s' '{\"ok\":false,\"runs\":[]}'; exit 3"),
                                  std::string("echo 'not json'"), answer("{}")}) {
    SCOPED_TRACE(body);
    FakeWorker worker(body);
    DocxBuilder builder;
    builder.body(xml_box);
    const auto results = run_phase(builder, {{"textbox_font_enabled", true}, {"textbox_font", "宋体"},
                                             {"textbox_size_enabled", true}, {"textbox_size_pt", "五号"}});
    const CheckResult& size = only(results, "textbox_size_enabled");
    ASSERT_EQ(actuals(size), std::vector<std::string>{"小四"});
    EXPECT_EQ(size.structured_details[0].anchor().kind(), "textbox");
    EXPECT_EQ(size.structured_details[0].excerpt(), "框内");
    EXPECT_EQ(actuals(only(results, "textbox_font_enabled")), std::vector<std::string>{"黑体"});
  }
}

TEST(NativeShapeFormat, ParagraphSpacingOfTheXml) {
  DocxBuilder builder;
  // Spacing comes in several units: before is in twentieths of a point, so 120 is 6 points;
  // beforeLines is in hundredths of a line, so 50 is half a line; line with the auto rule is in
  // 240ths, so 360 is 1.5 lines.
  builder.body(textbox(textbox_paragraph(
      "", "框内", "<w:spacing w:before=\"120\" w:beforeLines=\"50\" w:after=\"0\" w:line=\"360\" w:lineRule=\"auto\"/>")));
  // The unit of the rule picks the attribute: 6 points passes on before, while 6 lines fails on
  // beforeLines with 0.5行. A fixed line height of 28 points cannot match a multiple, so the
  // multiple itself is reported. Rule values may be numbers or strings.
  struct Case {
    const char* name;
    json::Value rules;
    const char* key;
    std::string requirement;
    std::vector<std::string> actual;
  } cases[] = {
      {"before in lines", {{"textbox_paragraph_before_pt", "6"}, {"textbox_paragraph_before_unit", "行"}},
       "textbox_paragraph_before_pt", "6行", {"0.5行"}},
      {"before in points", {{"textbox_paragraph_before_pt", "6"}}, "textbox_paragraph_before_pt", "6磅", {}},
      {"after in points", {{"textbox_paragraph_after_pt", 6}}, "textbox_paragraph_after_pt", "6磅", {"0磅"}},
      {"line multiple", {{"textbox_line_spacing_enabled", true}, {"textbox_line_spacing_pt", 1.5},
                         {"textbox_line_spacing_mode", "倍"}}, "textbox_line_spacing_enabled", "1.5倍", {}},
      {"line in points", {{"textbox_line_spacing_enabled", true}, {"textbox_line_spacing_pt", 28},
                          {"textbox_line_spacing_mode", "固定值"}}, "textbox_line_spacing_enabled", "", {"1.5倍"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = run_phase(builder, c.rules);
    ASSERT_EQ(results.size(), 1u);
    // An empty requirement in the table means that the case leaves it unchecked.
    if (!c.requirement.empty()) {
      EXPECT_EQ(results[0].requirement, c.requirement);
    }
    EXPECT_EQ(results[0].rule_key, c.key);
    EXPECT_EQ(actuals(results[0]), c.actual);
  }
  // Without a number to judge by, no result at all.
  EXPECT_TRUE(run_phase(builder, {{"textbox_paragraph_before_pt", ""}}).empty());
}

TEST(NativeShapeFormat, TextboxLayoutChecks) {
  DocxBuilder builder;
  // Each paragraph breaks just one of the two paragraph rules. The first is centred but has no
  // indent; the second is indented by 200 hundredths, which is 2 characters, but is not centred.
  // So each rule must find exactly one of the two.
  builder.body(textbox(textbox_paragraph("<w:sz w:val=\"21\"/>", "框内", "<w:jc w:val=\"center\"/>") +
                       textbox_paragraph("<w:sz w:val=\"21\"/>", "第二段", "<w:ind w:firstLineChars=\"200\"/>")));
  const auto results = run_phase(
      builder, {{"textbox_object_alignment_enabled", true}, {"textbox_object_alignment", "居中"},
                {"textbox_object_alignment_reference", "页面"}, {"textbox_vertical_alignment_enabled", true},
                {"textbox_vertical_alignment", "顶端对齐"}, {"textbox_alignment_enabled", true},
                {"textbox_alignment", "居中"}, {"textbox_first_indent_enabled", true},
                {"textbox_first_indent_chars", 2}});
  ASSERT_EQ(results.size(), 4u);
  const CheckResult& position = only(results, "textbox_object_alignment_enabled");
  EXPECT_EQ(position.requirement, "居中（相对页面）");
  // Centred is the right alignment, but it is measured from the margin and not from the page: the
  // reference counts as part of the requirement.
  EXPECT_EQ(actuals(position), std::vector<std::string>{"居中（相对页边距）"});
  EXPECT_EQ(position.structured_details[0].anchor().kind(), "textbox");
  EXPECT_EQ(position.structured_details[0].object_label(), "文本框");
  const CheckResult& alignment = only(results, "textbox_alignment_enabled");
  EXPECT_EQ(alignment.checked_count, 2);
  ASSERT_EQ(alignment.structured_details.size(), 1u);
  // The paragraph number in the path counts from 1 within the text box.
  EXPECT_EQ(alignment.structured_details[0].anchor().xml_path(), "textbox-paragraph:2");
  EXPECT_EQ(alignment.structured_details[0].excerpt(), "第二段");
  const CheckResult& indent = only(results, "textbox_first_indent_enabled");
  EXPECT_EQ(indent.requirement, "2字符");
  ASSERT_EQ(indent.structured_details.size(), 1u);
  EXPECT_EQ(indent.structured_details[0].excerpt(), "框内");
}

TEST(NativeShapeFormat, UnreadablePositionsAreForReview) {
  DocxBuilder builder;
  // The anchor has an extent but no positionH or positionV, so there is nothing to tell where the
  // group stands. The text box inside the group has no position of its own either.
  builder.body(
      "<w:p><w:r><w:drawing><wp:anchor><wp:extent cx=\"1\" cy=\"1\"/><wp:docPr id=\"3\" name=\"组合 3\"/><a:graphic>"
      "<a:graphicData><wpg:wgp><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>甲</w:t></w:r></w:p>"
      "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></wpg:wgp></a:graphicData></a:graphic></wp:anchor>"
      "</w:drawing></w:r></w:p>");
  const auto results =
      run_phase(builder, {{"textbox_object_alignment_enabled", true}, {"textbox_object_alignment", "居中"},
                          {"textbox_object_alignment_reference", "页面"}, {"native_group_alignment_enabled", true},
                          {"native_group_alignment", "居中"}, {"native_group_alignment_reference", "页面"}});
  const CheckResult& group = only(results, "native_group_alignment_enabled");
  EXPECT_EQ(group.category, "图形对象");
  ASSERT_EQ(actuals(group), std::vector<std::string>{"整体位置无法确认"});
  // A position that cannot be read is neither passed nor failed: the finding asks a person to
  // look.
  EXPECT_TRUE(group.structured_details[0].review_required());
  EXPECT_EQ(group.structured_details[0].object_label(), "组合图形1");
  EXPECT_EQ(group.structured_details[0].anchor().xml_path(), "native-group");
  // Holds for whatever findings the text box rule gives; its result must exist, but only the group
  // above is required to have a finding.
  for (const auto& finding : only(results, "textbox_object_alignment_enabled").structured_details) {
    EXPECT_TRUE(finding.review_required());
    EXPECT_FALSE(finding.is_failure());
  }
}

// ---- Line widths ---------------------------------------------------------------------------

std::string drawing_line(const std::string& name, const std::string& outlines) {
  // The outlines go straight into the shape properties, so a case may give one, several or one
  // with an empty width. Their w is in EMUs, 12700 to a point: 9525 is 0.75 points.
  return "<w:drawing><wp:anchor><wp:docPr id=\"9\" name=\"" + name +
         "\"/><a:graphic><a:graphicData><wps:wsp><wps:spPr>" + outlines +
         "</wps:spPr></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>";
}

TEST(NativeLineFindings, WidthsPlacesAndRepeats) {
  // Word stores the same line twice, as a drawing and as a VML fallback for older readers. The
  // scan counts both, and 12700 EMUs and the upper-case 1PT must both read as 1磅.
  const std::string fallback = "<mc:AlternateContent><mc:Choice Requires=\"wps\">" +
                               drawing_line("直线 1", "<a:ln w=\"12700\"/>") +
                               "</mc:Choice><mc:Fallback><w:pict><v:line id=\"_x0000_s1026\" strokeweight=\"1PT\"/>"
                               "</w:pict></mc:Fallback></mc:AlternateContent>";
  // count is the number of lines with a readable width, actual the widths above the 0.75 limit. A
  // width equal to the limit passes. Of two outlines in one drawing the first decides, so 25400,
  // which would be 2磅, does not appear. An empty or unreadable width leaves the line uncounted.
  struct Case {
    const char* name;
    std::string run_content;
    long long count;
    std::vector<std::string> actual;
  } cases[] = {
      {"thin outline passes", drawing_line("直线 1", "<a:ln w=\"9525\"/>"), 1, {}},
      {"thick outline", drawing_line("直线 1", "<a:ln w=\"12700\"/>"), 1, {"1磅"}},
      {"outline and its fallback count once each", fallback, 2, {"1磅", "1磅"}},
      {"two outlines of one drawing", drawing_line("直线 1", "<a:ln w=\"12700\"/><a:ln w=\"25400\"/>"), 1, {"1磅"}},
      {"empty width is no line", drawing_line("直线 1", "<a:ln w=\"\"/>"), 0, {}},
      {"stroke child", "<w:pict><v:shape id=\"s1\"><v:stroke weight=\"2pt\"/></v:shape></w:pict>", 1, {"2磅"}},
      {"unreadable weight", "<w:pict><v:line id=\"s1\" weight=\"thick\"/></w:pict>", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DocxBuilder builder;
    // The empty paragraph in front makes the expected index 2, which shows that paragraphs are
    // counted from 1 and that empty ones count too.
    builder.body("<w:p/><w:p><w:r>" + c.run_content + "</w:r></w:p>");
    const auto scan = native_line_findings(builder.write(dir / "doc.docx").string(), 0.75);
    EXPECT_EQ(scan.count, c.count);
    std::vector<std::string> got;
    for (const auto& finding : scan.findings) {
      got.push_back(finding.actual());
      EXPECT_EQ(finding.anchor().paragraph_index(), 2);
      EXPECT_EQ(finding.object_label(), "线条");
    }
    EXPECT_EQ(got, c.actual);
    EXPECT_TRUE(scan.findings.error.empty());
  }
}

TEST(NativeLineFindings, HeaderPartsAndFailures) {
  TempDir dir;
  DocxBuilder builder;
  builder.body("<w:p/>");
  // The body has a single paragraph, so index 2 below can only come from counting afresh inside
  // the header part.
  builder.part("word/header1.xml",
               std::string("<w:hdr ") + testing::OOXML_NAMESPACES + "><w:p/><w:p><w:r>" +
                   drawing_line("直线 1", "<a:ln w=\"25400\"/>") + "</w:r></w:p></w:hdr>",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml");
  auto scan = native_line_findings(builder.write(dir / "doc.docx").string(), 0.75);
  ASSERT_EQ(scan.findings.size(), 1u);
  EXPECT_EQ(scan.findings[0].anchor().part_name(), "word/header1.xml");
  EXPECT_EQ(scan.findings[0].anchor().paragraph_index(), 2);
  EXPECT_EQ(scan.findings[0].actual(), "2磅");

  testing::write_file(dir / "bad.docx", "not a zip");
  scan = native_line_findings((dir / "bad.docx").string(), 0.75);
  // A package that cannot be opened is reported through the error text of the findings, not by an
  // exception.
  EXPECT_EQ(scan.findings.error, "线条扫描失败");
}

TEST(NativeShapeFormat, LineWidthResult) {
  DocxBuilder builder;
  builder.body("<w:p><w:r>" + drawing_line("直线 1", "<a:ln w=\"9525\"/>") + "</w:r></w:p>");
  auto results = run_phase(builder, {{"native_shape_line_width_enabled", true}, {"native_shape_line_width_pt", "0.75"}});
  ASSERT_EQ(results.size(), 1u);
  // The configured width is a string here and is still read as a number; the line is exactly that
  // wide, and equal is not too wide.
  EXPECT_EQ(results[0].requirement, "0.75磅");
  EXPECT_EQ(results[0].category, "图形对象");
  EXPECT_TRUE(results[0].structured_details.empty());
  // A width that is no number: every line wider than the tolerance fails.
  results = run_phase(builder, {{"native_shape_line_width_enabled", true}, {"native_shape_line_width_pt", "细"}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].requirement, "有效数值");
  // The same line that passed above now fails, and the requirement asks for a valid number in
  // place of a width.
  EXPECT_EQ(actuals(results[0]), std::vector<std::string>{"0.75磅"});
}

// ---- The parent's side of the worker -----------------------------------------------------------

TEST(WordVisibleTextRuns, AnswersOfTheWorker) {
  // An answer counts only if the exit code is 0 and the output is an object with ok true and an
  // array of runs; each case after the first breaks one or more of these.
  struct Case {
    const char* name;
    std::string body;
    bool answered;
  } cases[] = {
      {"good answer", answer(R"([{"text":"\u7532","fonts":[],"sizes":[],"object_id":"a","page":1}])"), true},
      {"not read", "printf '%s' '{\"ok\":false,\"runs\":[]}'; exit 3", false},
      {"good object, bad exit", answer("[]") + "; exit 1", false},
      {"no JSON object", "echo '[1,2]'", false},
      {"runs no array", "printf '%s' '{\"ok\":true,\"runs\":{}}'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorker worker(c.body);
    // The file need not exist, as the scripts never look at their arguments.
    const auto runs = wvw::word_visible_text_runs("doc.docx");
    // An assertion that ends the test, because the lines below open the optional by the expected
    // value and not by the actual one.
    ASSERT_EQ(runs.has_value(), c.answered);
    if (c.answered) {
      EXPECT_EQ((*runs)[0]["text"], "甲");
    }
  }
}

TEST(WordVisibleTextRuns, GetsTheAbsolutePathAndTheSwitch) {
  // The script notes its first two arguments beside itself, then gives a valid answer so that the
  // call succeeds. The path is passed in relative and must arrive resolved against the current
  // directory.
  FakeWorker worker("printf '%s' \"$1|$2\" > \"$(dirname \"$0\")/args\"; printf '{\"ok\":true,\"runs\":[]}'");
  ASSERT_TRUE(wvw::word_visible_text_runs("some.docx").has_value());
  std::ifstream in(worker.dir() / "args");
  // The extra parentheses keep this from being read as the declaration of a function.
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "--word-visible-worker|" + (std::filesystem::current_path() / "some.docx").string());
}

// The process exists and is no zombie waiting for its parent (a killed orphan may stay one for a
// moment); waits up to a second for it to go.
// Polls for up to 20 s: on a loaded machine a killed process can take a while to be reaped.
bool running(pid_t pid) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The entry under /proc disappears once the process has been reaped, so a file that cannot be
    // read means the process is gone.
    if (!std::getline(stat, line)) return false;
    // The state letter follows the command name, which stands in parentheses and may itself hold a
    // closing one, hence the search from the end. In "123 (sh) Z" the parenthesis is at 7 and the
    // state at 9.
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The fake worker wrote its own pid and its child's into "self" and "child": both have ended.
void expect_recorded_processes_gone(const TempDir& dir) {
  for (const char* name : {"child", "self"}) {
    std::ifstream in(dir / name);
    pid_t pid = 0;
    // Fails if the script was stopped before it wrote its pid. The assertion leaves this helper
    // only; the calling test goes on.
    ASSERT_TRUE(in >> pid) << name;
    EXPECT_FALSE(running(pid)) << name;
  }
}

TEST(WordVisibleTextRuns, HangingWorkerIsKilledWithWhatItStarted) {
  // The shell waits for a sleep it put in the background. Killing the shell alone would leave that
  // sleep running as an orphan, so both pids are recorded. The 500 ms must be enough for the
  // script to write both files.
  FakeWorker worker("sleep 30 & echo $! > \"$(dirname \"$0\")/child\"; echo $$ > \"$(dirname \"$0\")/self\"; wait",
                    std::chrono::milliseconds(500));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(wvw::word_visible_text_runs("doc.docx").has_value());
  // Well before the worker's own 30 s: it was killed, not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
  expect_recorded_processes_gone(worker.dir());
}

// The engine asks the worker when it is made, so that the worker's office reads the shapes
// beside the other phases; an engine given up on (a cancelled or failed check) stops the worker
// and what it started instead of waiting for it.
TEST(NativeShapeFormat, WorkerAskedAtConstructionStopsWithTheEngine) {
  // The shell's own pid is written first here, so once the child file has content the self file is
  // complete as well.
  FakeWorker worker("echo $$ > \"$(dirname \"$0\")/self\"; sleep 30 & echo $! > \"$(dirname \"$0\")/child\"; wait",
                    std::chrono::seconds(60));
  DocxBuilder builder;
  builder.body(textbox(textbox_paragraph("", "框内")));
  TempDir dir;
  const std::string path = builder.write(dir / "doc.docx").string();
  // Held by pointer so that the test can end the engine at a chosen moment, without ever running
  // the phase.
  auto checker = std::make_unique<PhaseChecker>(
      path, json::Value{{"native_shape_format_enabled", true}, {"textbox_size_enabled", true}, {"textbox_size_pt", "五号"}});
  // Running before any phase asked for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto child = worker.dir() / "child";
  std::error_code ec;
  // Waits while the file is missing, which sets ec, and while it is empty, since the shell creates
  // it before echo writes the pid.
  while (std::filesystem::file_size(child, ec) == 0 || ec) {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(std::filesystem::file_size(child, ec), 0u);
  const auto started = std::chrono::steady_clock::now();
  // The destructor has to stop the worker and its sleep by itself, as nobody has collected the
  // answer.
  checker.reset();
  // Well before the worker's 30 s and its 60 s time-out: it was stopped, not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
  expect_recorded_processes_gone(worker.dir());
}

TEST(WordVisibleWorkerMain, ExitCodesAndAnswer) {
  std::ostringstream out;
  EXPECT_EQ(wvw::main({}, out, [](const std::string&) { return json::Value::array(); }), 2);
  // Without a reader passed in: the number of arguments is checked first, so a wrong call ends
  // with 2 and prints nothing. The path is the only argument main takes; the switch the worker is
  // started with is not among them.
  EXPECT_EQ(wvw::main({"a", "b"}, out), 2);
  EXPECT_TRUE(out.str().empty());

  // A document that could not be read still gives one complete JSON line, and the exit code 3 sets
  // it apart from a wrong call.
  EXPECT_EQ(wvw::main({"a"}, out, [](const std::string&) { return std::optional<json::Value>(); }), 3);
  EXPECT_EQ(out.str(), "{\"ok\":false,\"runs\":[]}\n");

  out.str("");
  json::Value runs = json::Value::array({json::Value{{"text", "甲"}, {"sizes", {10.5}}}});
  EXPECT_EQ(wvw::main({"a"}, out, [&](const std::string&) { return runs; }), 0);
  EXPECT_EQ(out.str(), "{\"ok\":true,\"runs\":[{\"text\":\"\\u7532\",\"sizes\":[10.5]}]}\n");
}

}  // namespace
}  // namespace tessaly::word_checker
