// The visible-text worker's own side: how the shapes' text becomes runs, and the worker reading
// real documents through LibreOffice, as the check starts it (this program stands in for the
// application: started with "--word-visible-worker" it is the worker). The LibreOffice cases are
// skipped where soffice is not installed.
#include "engine/check/word_visible_worker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/base/child_process.h"
#include "engine/layout/office_instance.h"
#include "engine/layout/soffice_support.h"
#include "support/docx_builder.h"

namespace tessaly::word_visible_worker {
namespace {

namespace fs = std::filesystem;
using layout::ShapeText;
using layout::ShapeTextSpan;
using testing::DocxBuilder;
using testing::TempDir;

// ---- Runs from the shapes' text ------------------------------------------------------------------

ShapeTextSpan span(const std::string& text, const std::string& asian, double height,
                   const std::string& western = "Times New Roman", const std::string& complex = "") {
  return {.text = text, .font_asian = asian, .font_western = western, .font_complex = complex, .height = height};
}

TEST(ShapeRuns, CharactersOfOneFormatMakeOneRun) {
  struct Case {
    const char* name;
    std::vector<ShapeText> shapes;
    const char* runs;  // the expected runs as JSON
  };
  const Case cases[] = {
      {"two sizes in one box give two runs",
       {{.name = "文本框 1", .page = 1, .spans = {span("甲", "宋体", 12), span("乙", "宋体", 15)}}},
       R"([{"text":"甲","fonts":["宋体","Times New Roman"],"sizes":[12.0],"object_id":"文本框 1","page":1},
           {"text":"乙","fonts":["宋体","Times New Roman"],"sizes":[15.0],"object_id":"文本框 1","page":1}])"},
      {"portions of one format join",
       {{.name = "文本框 1", .page = 2, .spans = {span("甲", "宋体", 12), span("乙", "宋体", 12)}}},
       R"([{"text":"甲乙","fonts":["宋体","Times New Roman"],"sizes":[12.0],"object_id":"文本框 1","page":2}])"},
      {"paragraph ends, line breaks and cell ends end a run and belong to none",
       {{.name = "框",
         .spans = {span("甲", "宋体", 12), span("\r", "", 0), span("乙\n丙", "宋体", 12), span("\a", "", 0),
                   span("丁", "宋体", 12)}}},
       R"([{"text":"甲","fonts":["宋体","Times New Roman"],"sizes":[12.0],"object_id":"框","page":null},
           {"text":"乙","fonts":["宋体","Times New Roman"],"sizes":[12.0],"object_id":"框","page":null},
           {"text":"丙","fonts":["宋体","Times New Roman"],"sizes":[12.0],"object_id":"框","page":null},
           {"text":"丁","fonts":["宋体","Times New Roman"],"sizes":[12.0],"object_id":"框","page":null}])"},
      {"the complex-script font is not one of Word's names of a character's fonts",
       {{.name = "框", .page = 1, .spans = {span("甲", "宋体", 12, "宋体", "DejaVu Sans")}}},
       R"([{"text":"甲","fonts":["宋体"],"sizes":[12.0],"object_id":"框","page":1}])"},
      {"font names trimmed, empty ones and repeats left out; a height of 0 gives no size",
       {{.name = "", .page = 0, .spans = {span("A", " 黑体 ", 0, "黑体", "  ")}}},
       R"([{"text":"A","fonts":["黑体"],"sizes":[],"object_id":"文本框","page":null}])"},
      {"heights rounded to 2 places; a different font starts a run",
       {{.name = "a", .spans = {span("甲", "宋体", 10.5049), span("乙", "宋体", 10.4951), span("丙", "黑体", 10.5)}}},
       R"([{"text":"甲乙","fonts":["宋体","Times New Roman"],"sizes":[10.5],"object_id":"a","page":null},
           {"text":"丙","fonts":["黑体","Times New Roman"],"sizes":[10.5],"object_id":"a","page":null}])"},
      {"each shape has its runs; a shape of paragraph ends only has none",
       {{.name = "a", .spans = {span("\r", "", 0), span("\r", "", 0)}},
        {.name = "b", .page = 3, .spans = {span("甲", "宋体", 12)}},
        {.name = "c", .page = 3, .spans = {span("甲", "宋体", 12)}}},
       R"([{"text":"甲","fonts":["宋体","Times New Roman"],"sizes":[12.0],"object_id":"b","page":3},
           {"text":"甲","fonts":["宋体","Times New Roman"],"sizes":[12.0],"object_id":"c","page":3}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shape_runs(c.shapes), json::Value::parse(c.runs));
  }
}

// ---- The worker through LibreOffice --------------------------------------------------------------

// One run of a text box's paragraph: its font (for every script), its size in half points, its
// text and, when it differs, the size of complex script.
struct RunFormat {
  std::string font;
  int half_points;
  std::string text;
  int complex_half_points = 0;
};

std::string box_paragraph(const std::vector<RunFormat>& runs) {
  std::string xml = "<w:p>";
  for (const auto& run : runs)
    xml += "<w:r><w:rPr><w:rFonts w:ascii=\"" + run.font + "\" w:hAnsi=\"" + run.font + "\" w:eastAsia=\"" + run.font +
           "\" w:cs=\"" + run.font + "\"/><w:sz w:val=\"" + std::to_string(run.half_points) + "\"/><w:szCs w:val=\"" +
           std::to_string(run.complex_half_points ? run.complex_half_points : run.half_points) +
           "\"/></w:rPr><w:t xml:space=\"preserve\">" + run.text + "</w:t></w:r>";
  return xml + "</w:p>";
}

std::string text_box_shape(const std::string& paragraphs, int x) {
  return "<wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"" + std::to_string(x) +
         "\" y=\"0\"/><a:ext cx=\"1828800\" cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
         "</a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" +
         paragraphs +
         "</w:txbxContent></wps:txbx><wps:bodyPr rot=\"0\" vert=\"horz\" wrap=\"square\" anchor=\"t\"><a:noAutofit/>"
         "</wps:bodyPr></wps:wsp>";
}

// A drawing anchored in a paragraph of its own; shapes stack in the order of their ids, which is the
// order in which the office lists them.
std::string anchored(int id, const std::string& name, int y, const std::string& graphic_uri, const std::string& graphic) {
  return "<w:p><w:r><w:t>正文</w:t></w:r><w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
         "simplePos=\"0\" relativeHeight=\"" +
         std::to_string(251659264 + id) +
         "\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
         "<wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
         "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>" +
         std::to_string(y) +
         "</wp:posOffset></wp:positionV><wp:extent cx=\"3657600\" cy=\"457200\"/><wp:effectExtent l=\"0\" t=\"0\" "
         "r=\"0\" b=\"0\"/><wp:wrapNone/><wp:docPr id=\"" +
         std::to_string(id) + "\" name=\"" + name + "\"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData uri=\"" +
         graphic_uri + "\">" + graphic + "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
}

const std::string SHAPE_URI = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
const std::string GROUP_URI = "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup";

std::string text_box(int id, const std::string& name, const std::vector<RunFormat>& runs) {
  return anchored(id, name, 0, SHAPE_URI, text_box_shape(box_paragraph(runs), 0));
}

std::string group_of_two(int id, const std::string& name, const std::vector<RunFormat>& first,
                         const std::vector<RunFormat>& second) {
  return anchored(id, name, 0, GROUP_URI,
                  "<wpg:wgp><wpg:cNvGrpSpPr/><wpg:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"3657600\" "
                  "cy=\"457200\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"3657600\" cy=\"457200\"/></a:xfrm>"
                  "</wpg:grpSpPr>" +
                      text_box_shape(box_paragraph(first), 0) + text_box_shape(box_paragraph(second), 1828800) +
                      "</wpg:wgp>");
}

const std::string PAGE_BREAK = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";

bool installed() { return layout::soffice_support::find_soffice({}).has_value(); }

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether a process's environment names an office profile (UserInstallation) that mentions
// `needle`: the office names its profile there, which this user may read, not on its command line.
bool office_profile_mentions(const fs::path& process, const std::string& needle) {
  const std::string environment = contents(process / "environ");
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    const std::string_view entry(environment.data() + start, end - start);
    if (entry.starts_with("UserInstallation=") && entry.find(needle) != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

// Every process whose command line, or whose office profile, mentions `needle`.
std::vector<std::string> processes_mentioning(const std::string& needle) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec))
    if (contents(entry.path() / "cmdline").find(needle) != std::string::npos ||
        office_profile_mentions(entry.path(), needle))
      found.push_back(entry.path().filename().string());
  return found;
}

// This program started as the worker on `document`, as the check starts it.
child_process::ChildOutcome run_worker(const fs::path& document) {
  return child_process::run_child(
      {.args = {child_process::current_executable().string(), "--word-visible-worker", document.string()},
       .env = std::nullopt,
       .log = {},
       .timeout = WORKER_TIMEOUT});
}

// The parent process id of a process, 0 when it cannot be read.
int parent_of(const std::string& pid) {
  const std::string stat = contents(fs::path("/proc") / pid / "stat");
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  int parent = 0;
  fields >> state >> parent;
  return parent;
}

// Gives the worker a per-user local folder of its own (its office profile lives there), and
// starts this program as the worker.
class RealWorker : public ::testing::Test {
 protected:
  TempDir dir;
  std::optional<std::string> saved_local;

  void SetUp() override {
    if (!installed()) GTEST_SKIP() << "soffice is not installed";
    if (const char* value = std::getenv("LOCALAPPDATA")) saved_local = value;
    ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    set_worker_settings({.executable = child_process::current_executable(), .timeout = WORKER_TIMEOUT});
  }
  void TearDown() override {
    set_worker_settings({});
    if (saved_local)
      ::setenv("LOCALAPPDATA", saved_local->c_str(), 1);
    else
      ::unsetenv("LOCALAPPDATA");
  }

  // No office, guard or worker of this test is left, nor any of their files but the profile.
  void expect_nothing_left(const fs::path& document) {
    EXPECT_EQ(processes_mentioning((dir / "local").string()), std::vector<std::string>{});
    EXPECT_EQ(processes_mentioning(document.string()), std::vector<std::string>{});
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "local", ec)) {
      EXPECT_NE(entry.path().filename().string().rfind(".~vlm_", 0), 0u) << entry.path();
      EXPECT_NE(entry.path().parent_path().filename(), "temp") << entry.path();
    }
    EXPECT_FALSE(fs::exists(profile() / ".lock"));
    for (const auto& socket : layout::soffice_support::office_socket_paths(
             layout::soffice_support::file_url(profile())))
      EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << socket;
    // The document's folder holds the document only, unchanged.
    EXPECT_EQ(std::distance(fs::directory_iterator(document.parent_path()), fs::directory_iterator()), 1);
  }

  fs::path profile() const {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "local", ec))
      if (entry.path().filename() == "libreoffice_worker_profile") return entry.path();
    return dir / "local" / "no profile";
  }

  fs::path write(const std::string& name, const DocxBuilder& builder) {
    fs::create_directories(dir / "docs");
    return builder.write(dir / "docs" / name);
  }
};

std::string unique_text(const json::Value& runs, const std::string& object_id) {
  std::string text;
  for (const auto& run : runs)
    if (run["object_id"] == object_id) text += run["text"].get<std::string>();
  return text;
}

// What the check gets: two text boxes in 宋体 and 黑体, the second on page 2.
TEST_F(RealWorker, CheckGetsTheFontsAndSizesOfTwoTextBoxes) {
  const fs::path document =
      write("boxes.docx", DocxBuilder().body(text_box(1, "宋体框", {{"宋体", 24, "甲乙丙"}}) + PAGE_BREAK +
                                             text_box(2, "黑体框", {{"黑体", 30, "丁戊"}})));
  const std::string before = contents(document);
  const auto runs = word_visible_text_runs(document.string());
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ(*runs, json::Value::parse(R"([
      {"text":"甲乙丙","fonts":["宋体"],"sizes":[12.0],"object_id":"宋体框","page":1},
      {"text":"丁戊","fonts":["黑体"],"sizes":[15.0],"object_id":"黑体框","page":2}])"));
  EXPECT_EQ(contents(document), before);
  expect_nothing_left(document);
}

// A text box set entirely in 宋体 (East Asian, ASCII and high-ANSI fonts; the complex-script font
// left to the document's defaults, or set to another font) has 宋体 as its only font.
TEST_F(RealWorker, TextBoxInOneFontHasThatFontOnly) {
  auto box = [](int id, const std::string& name, const std::string& complex) {
    const std::string fonts = "<w:rFonts w:ascii=\"宋体\" w:hAnsi=\"宋体\" w:eastAsia=\"宋体\"" +
                              (complex.empty() ? std::string() : " w:cs=\"" + complex + "\"") + "/>";
    return anchored(id, name, 0, SHAPE_URI,
                    text_box_shape("<w:p><w:r><w:rPr>" + fonts + "<w:sz w:val=\"24\"/></w:rPr><w:t>甲乙 AB12</w:t></w:r></w:p>", 0));
  };
  const fs::path document = write("songti.docx", DocxBuilder().body(box(1, "默认", "") + box(2, "另设", "Arial")));
  const auto runs = word_visible_text_runs(document.string());
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ(*runs, json::Value::parse(R"([
      {"text":"甲乙 AB12","fonts":["宋体"],"sizes":[12.0],"object_id":"默认","page":1},
      {"text":"甲乙 AB12","fonts":["宋体"],"sizes":[12.0],"object_id":"另设","page":1}])"));
  expect_nothing_left(document);
}

// Read in this process: runs split where the size changes, each character measured by the size of
// its own script (digits and spaces by their neighbours'), the members of a group read in order
// and the group itself giving nothing, text outside shapes ignored.
TEST_F(RealWorker, RunsFollowSizesAndGroupsAreExpanded) {
  const fs::path document = write(
      "shapes.docx",
      DocxBuilder().body(text_box(1, "两种字号", {{"宋体", 21, "甲"}, {"宋体", 28, "乙"}}) +
                         text_box(2, "一种字号", {{"宋体", 21, "甲"}, {"宋体", 21, "乙"}}) +
                         text_box(3, "文种", {{"宋体", 24, "甲1乙 AB", 20}}) +
                         group_of_two(5, "组合", {{"黑体", 24, "左框"}}, {{"楷体", 24, "右框"}})));
  const auto runs = word_visible_text_runs_in_process(document.string());
  ASSERT_TRUE(runs.has_value());
  std::vector<std::string> seen;
  for (const auto& run : *runs) {
    std::ostringstream line;
    line << run["text"].get<std::string>() << "|" << run["fonts"][0].get<std::string>() << "|" << run["sizes"].dump();
    seen.push_back(line.str());
    EXPECT_NE(run["object_id"], "组合");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"甲|宋体|[10.5]", "乙|宋体|[14.0]", "甲乙|宋体|[10.5]", "甲1乙 AB|宋体|[12.0]",
                                            "左框|黑体|[12.0]", "右框|楷体|[12.0]"}));
  EXPECT_EQ(unique_text(*runs, "两种字号"), "甲乙");
  EXPECT_EQ(unique_text(*runs, "一种字号"), "甲乙");
  expect_nothing_left(document);
}

// The protocol end to end: a document without drawing shapes is read (exit 0, no runs), one the
// office cannot open is not (exit 3), and neither leaves anything behind.
TEST_F(RealWorker, WorkerProgramAnswersAndExits) {
  struct Case {
    const char* name;
    std::string bytes;
    int exit_code;
    const char* answer;
  };
  const Case cases[] = {
      {"no drawing shapes", DocxBuilder().body("<w:p><w:r><w:t>正文</w:t></w:r></w:p>").bytes(), 0,
       "{\"ok\":true,\"runs\":[]}\n"},
      {"not a document", "PK\x03\x04 broken", 3, "{\"ok\":false,\"runs\":[]}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir docs;
    const fs::path document = docs / "doc.docx";
    std::ofstream(document, std::ios::binary) << c.bytes;
    const auto outcome = run_worker(document);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, c.exit_code);
    EXPECT_EQ(outcome.output, c.answer);
    expect_nothing_left(document);
  }
}

// A document with comments (which LibreOffice 7.4 without its interface files cannot load over
// its API) is read through a copy without their anchors: the worker gives the box's run, and
// neither the copy nor anything else of the office is left.
TEST_F(RealWorker, TextBoxesOfACommentedDocumentAreRead) {
  const std::string commented = "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>正文</w:t></w:r>"
                                "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r></w:p>";
  DocxBuilder builder;
  builder.body(commented + text_box(1, "框", {{"宋体", 24, "甲"}}))
      .related("rIdCm", "comments", "word/comments.xml",
               std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:comments ") +
                   testing::OOXML_NAMESPACES + "><w:comment w:id=\"0\" w:author=\"x\" w:initials=\"x\">" +
                   testing::paragraph("批注") + "</w:comment></w:comments>");
  const fs::path document = write("commented.docx", builder);
  const std::string before = contents(document);
  const auto outcome = run_worker(document);
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "{\"ok\":true,\"runs\":[{\"text\":\"\\u7532\",\"fonts\":[\"\\u5b8b\\u4f53\"],"
                            "\"sizes\":[12.0],\"object_id\":\"\\u6846\",\"page\":1}]}\n");
  EXPECT_EQ(contents(document), before);
  expect_nothing_left(document);
}

// A worker stopped from outside while its office works (as the parent stops a worker past its
// wait) takes the office with it, although the office runs in a process group of its own.
TEST_F(RealWorker, WorkerStoppedFromOutsideTakesItsOfficeWithIt) {
  const fs::path document = write("box.docx", DocxBuilder().body(text_box(1, "框", {{"宋体", 24, "甲"}})));
  child_process::ChildOutcome outcome;
  std::thread parent([&] { outcome = run_worker(document); });
  // The office's processes name the worker's profile; holding them keeps the job from ending. The
  // office's guard (a shell that names the profile too) is the program's own watcher and stays
  // running: it is what must end the office once the worker is gone.
  std::vector<std::string> office;
  for (int i = 0; i < 1000 && office.empty(); ++i) {
    for (const auto& pid : processes_mentioning((dir / "local").string()))
      if (contents(fs::path("/proc") / pid / "cmdline").rfind("/bin/sh", 0) != 0) office.push_back(pid);
    if (office.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const auto& pid : office) ::kill(std::stoi(pid), SIGSTOP);
  std::string worker;
  for (const auto& pid : processes_mentioning(document.string()))
    if (parent_of(pid) == ::getpid()) worker = pid;
  if (!worker.empty()) ::kill(std::stoi(worker), SIGKILL);
  parent.join();
  ASSERT_FALSE(office.empty()) << "the office was never seen running";
  ASSERT_FALSE(worker.empty());
  EXPECT_NE(outcome.exit_status, 0);
  // The office's guard ends the group once the worker is gone.
  for (int i = 0; i < 400 && !processes_mentioning((dir / "local").string()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(processes_mentioning((dir / "local").string()), std::vector<std::string>{});
  EXPECT_EQ(processes_mentioning(document.string()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tessaly::word_visible_worker

// Started with "--word-visible-worker" this program is the worker, as the application is.
int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--word-visible-worker")
    return tessaly::word_visible_worker::main(std::vector<std::string>(argv + 2, argv + argc), std::cout);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
