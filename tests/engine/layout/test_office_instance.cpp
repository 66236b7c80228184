// The warm office with real LibreOffice: jobs on one office, jobs queued, a time-out, an office
// killed during a job, the fallback to one soffice per run, and nothing left behind when the
// instance or the whole program ends. Skipped where soffice is not installed.
#include "engine/layout/office_instance.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/office_pages.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/soffice_support.h"
#include "support/docx_builder.h"

namespace tessaly::layout {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DocxBuilder;
using testing::paragraph;
using testing::TempDir;

const std::string PAGE_BREAK = "<w:r><w:br w:type=\"page\"/></w:r>";
const char* HELPER_FOLDER_VARIABLE = "TESSALY_OFFICE_HELPER_FOLDER";

std::optional<fs::path> installed_soffice() { return soffice_support::find_soffice({}); }

fs::path fonts_conf() { return fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf"; }

OfficeSettings settings_in(const TempDir& dir) {
  OfficeSettings s;
  s.soffice = installed_soffice().value_or(fs::path());
  s.fonts_conf = fonts_conf();
  s.profile_folder = dir / "profile";
  return s;
}

// A document of `pages` pages, each page one paragraph; the first one begins a comment's range
// when asked.
fs::path document_of(const fs::path& path, int pages, bool comment_anchor = false) {
  std::string body;
  for (int i = 1; i <= pages; ++i) {
    std::string p = paragraph("第" + std::to_string(i) + "页");
    if (i == 1 && comment_anchor) p.insert(p.find("<w:r>"), "<w:commentRangeStart w:id=\"0\"/>");
    body += p;
    if (i < pages) body += "<w:p>" + PAGE_BREAK + "</w:p>";
  }
  return DocxBuilder().body(body).write(path);
}

// Whether a job's copy of its document stands in the office's scratch folder in `profile`.
bool job_copy_exists(const fs::path& profile) {
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(profile, ec)) {
    if (!folder.path().filename().string().starts_with(".~vlm_office_")) continue;
    for (const auto& entry : fs::directory_iterator(folder.path(), ec))
      if (entry.path().filename().string().starts_with("source_")) return true;
  }
  return false;
}

// True once no process of the group is left (waits up to 20 s: SIGKILL is not instantaneous, and
// reaping is slow on a loaded machine).
bool group_gone(int group) {
  for (int i = 0; i < 800; ++i) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

bool folder_is_empty(const fs::path& folder) {
  std::error_code ec;
  return !fs::exists(folder, ec) || fs::directory_iterator(folder) == fs::directory_iterator();
}

class OfficeInstanceTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    if (!installed_soffice()) GTEST_SKIP() << "soffice is not installed";
    fs::create_directories(dir / "docs");
  }

  int pages_of(const fs::path& pdf) { return read_pdf_layout(pdf).page_count; }

  // The office's own leftovers: its profile lock, its sockets, its scratch folder.
  // (An office whose program died cannot remove its scratch folder; the next office does.)
  void expect_nothing_left(int group, bool scratch_removed = true) {
    EXPECT_TRUE(group_gone(group));
    EXPECT_FALSE(fs::exists(dir / "profile" / ".lock"));
    if (scratch_removed) {
      for (const auto& entry : fs::directory_iterator(dir / "profile"))
        EXPECT_NE(entry.path().filename().string().rfind(".~vlm_office_", 0), 0u) << entry.path();
    }
    for (const auto& socket : soffice_support::office_socket_paths(soffice_support::file_url(dir / "profile")))
      EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << socket;
    for (const auto& pipe : pipes)
      EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/OSL_PIPE_" + std::to_string(::getuid()) + "_" + pipe))) << pipe;
  }

  std::vector<std::string> pipes;  // the pipes of the offices a test saw running

};

TEST_F(OfficeInstanceTest, JobsShareOneOfficeAndQueuedJobsRunOneAtATime) {
  OfficeInstance office(settings_in(dir));
  const auto one = document_of(dir / "docs" / "one.docx", 1);
  office.export_pdf(one, dir / "one.pdf", 120s);
  EXPECT_EQ(pages_of(dir / "one.pdf"), 1);
  const int group = office.process_group();
  ASSERT_GT(group, 0);
  pipes.push_back(office.pipe_name());

  // Two callers at once: both get their own answer from the same office.
  const auto two = document_of(dir / "docs" / "two.docx", 2);
  const auto three = document_of(dir / "docs" / "three.docx", 3);
  std::optional<std::string> failure;
  std::thread other([&] {
    try {
      office.export_pdf(three, dir / "three.pdf", 120s);
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  office.export_pdf(two, dir / "two.pdf", 120s);
  other.join();
  ASSERT_FALSE(failure) << *failure;
  EXPECT_EQ(pages_of(dir / "two.pdf"), 2);
  EXPECT_EQ(pages_of(dir / "three.pdf"), 3);
  EXPECT_EQ(office.starts(), 1);
  EXPECT_EQ(office.process_group(), group);
  // The documents' folder holds the documents only (no lock files of the office).
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir / "docs")) entries += entry.path().extension() == ".docx";
  EXPECT_EQ(entries, std::distance(fs::directory_iterator(dir / "docs"), fs::directory_iterator()));

  office.shut_down();
  EXPECT_EQ(office.process_group(), 0);
  expect_nothing_left(group);
}

// The office keeps the fonts a document embeds for the rest of its life and lays later documents
// that name their families out with them (a bid laid out after another that embeds its 楷体 ran a
// page longer than alone). So a document whose embedded fonts are not the ones the office holds
// gets a new office; the jobs of one document (its layout copies embed the same fonts) share
// one, and an ordinary document after an ordinary one leaves the office running.
TEST_F(OfficeInstanceTest, AnOfficeThatHoldsADocumentsFontsLaysOutNoOtherDocument) {
  const std::string FONT_TABLE =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:fonts ") +
      testing::OOXML_NAMESPACES +
      "><w:font w:name=\"楷体\"><w:embedRegular r:id=\"rIdF1\" "
      "w:fontKey=\"{C55251B2-9319-418A-9F9C-0C502A3E9AE5}\"/></w:font></w:fonts>";
  auto embedding = [&](const std::string& name, bool part, const std::string& text = "嵌入字体的文档",
                       char font_byte = '\x5a') {
    DocxBuilder builder;
    builder.body(paragraph(text));
    builder.related("rIdFonts", "fontTable", "word/fontTable.xml", FONT_TABLE,
                    "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml");
    builder.relationship("word/fontTable.xml", "rIdF1", "font", "fonts/font1.odttf");
    if (part)
      builder.part("word/fonts/font1.odttf", std::string(4096, font_byte),
                   "application/vnd.openxmlformats-officedocument.obfuscatedFont");
    return builder.write(dir / "docs" / name);
  };
  // A font relationship whose part is missing (which the office refuses to open) still counts.
  EXPECT_TRUE(embeds_fonts(embedding("relationship.docx", false)));
  EXPECT_FALSE(embeds_fonts(dir / "docs" / "missing.docx"));
  const fs::path fonts = embedding("part.docx", true);
  // A layout copy of it: other text, the same fonts.
  const fs::path copy = embedding("copy.docx", true, "嵌入字体的文档的版面副本");
  const fs::path other_fonts = embedding("other.docx", true, "嵌入字体的文档", '\x3c');
  const fs::path plain = document_of(dir / "docs" / "plain.docx", 2);
  const fs::path second_plain = document_of(dir / "docs" / "second_plain.docx", 1);
  EXPECT_TRUE(embeds_fonts(fonts));
  EXPECT_FALSE(embeds_fonts(plain));
  EXPECT_EQ(embedded_fonts(fonts), embedded_fonts(copy));
  EXPECT_NE(embedded_fonts(fonts), embedded_fonts(other_fonts));
  EXPECT_EQ(embedded_fonts(plain), "");

  OfficeInstance office(settings_in(dir));
  struct Step {
    fs::path document;
    int pages;
    bool new_office;
  };
  const std::vector<Step> steps = {
      {plain, 2, true},          // the first start
      {second_plain, 1, false},  // nothing embedded before it
      {fonts, 1, false},         // the office held no fonts
      {fonts, 1, false},         // the same document again
      {copy, 1, false},          // a copy with the same fonts
      {other_fonts, 1, true},    // other fonts
      {plain, 2, true},          // no fonts after some
      {fonts, 1, false},
  };
  int starts = 0;
  int group = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    office.export_pdf(steps[i].document, dir / "out.pdf", 120s);
    EXPECT_EQ(pages_of(dir / "out.pdf"), steps[i].pages);
    EXPECT_EQ(office.starts(), starts + (steps[i].new_office ? 1 : 0));
    if (steps[i].new_office && group != 0) {
      EXPECT_TRUE(group_gone(group));
    }
    if (!steps[i].new_office) {
      EXPECT_EQ(office.process_group(), group);
    }
    starts = office.starts();
    group = office.process_group();
  }
}

// An office that stops answering, and one that dies while it works: the job fails with its own
// error, the office's group is gone, and the next job starts a new office.
TEST_F(OfficeInstanceTest, HungOrKilledOfficeFailsItsJobAndTheNextJobStartsAfresh) {
  struct Case {
    const char* name;
    bool kill_during_job;
    std::chrono::milliseconds timeout;
    const char* error_part;
  };
  const Case cases[] = {
      {"hung past the time-out", false, 1500ms, "超时"},
      {"killed during the job", true, 120s, "排版失败"},
  };
  OfficeInstance office(settings_in(dir));
  const auto doc = document_of(dir / "docs" / "doc.docx", 2);
  office.export_pdf(doc, dir / "warmup.pdf", 120s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int group = office.process_group();
    ASSERT_GT(group, 0);
    const int starts = office.starts();
    ::kill(-group, SIGSTOP);
    std::thread killer;
    if (c.kill_during_job)
      killer = std::thread([group] {
        std::this_thread::sleep_for(500ms);
        ::kill(-group, SIGKILL);
      });
    try {
      office.export_pdf(doc, dir / "stalled.pdf", c.timeout);
      ADD_FAILURE() << "the job succeeded";
    } catch (const OfficeUnavailable& error) {
      ADD_FAILURE() << "unexpected OfficeUnavailable: " << error.what();
    } catch (const LayoutError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error_part), std::string::npos) << error.what();
    }
    if (killer.joinable()) killer.join();
    EXPECT_EQ(office.process_group(), 0);
    EXPECT_TRUE(group_gone(group));
    EXPECT_FALSE(fs::exists(dir / "profile" / ".lock"));

    office.export_pdf(doc, dir / "after.pdf", 120s);
    EXPECT_EQ(pages_of(dir / "after.pdf"), 2);
    EXPECT_EQ(office.starts(), starts + 1);
  }
}

// A stop request gives a job up: one under way ends its office at once (here a stalled one, which
// would otherwise hold the job until its time-out), one waiting for its turn never starts; each
// throws LayoutCancelled, and the next job starts a new office.
TEST_F(OfficeInstanceTest, StopRequestGivesTheJobUp) {
  OfficeInstance office(settings_in(dir));
  // A comment anchor makes every job hand the office a copy without it, written in the office's
  // scratch folder once the job holds the office: that copy shows the job has its turn.
  const auto doc = document_of(dir / "docs" / "doc.docx", 2, true);
  office.export_pdf(doc, dir / "warmup.pdf", 120s);
  const int group = office.process_group();
  ::kill(-group, SIGSTOP);
  std::stop_source running_stop;
  std::stop_source queued_stop;
  std::optional<std::string> queued_error;
  std::thread stopper([&] {
    // The stalled job holds the office before the second one queues.
    while (!job_copy_exists(dir / "profile")) std::this_thread::sleep_for(10ms);
    // A second job queues behind the stalled one and is given up while it waits.
    std::thread queued([&] {
      try {
        office.export_pdf(doc, dir / "queued.pdf", 120s, queued_stop.get_token());
      } catch (const LayoutCancelled& error) {
        queued_error = error.what();
      }
    });
    // Whether the stop comes before the second job asks for its turn or while it waits, the turn
    // is held by the stalled job until that one is stopped below: the second job never starts.
    std::this_thread::sleep_for(300ms);
    queued_stop.request_stop();
    queued.join();
    running_stop.request_stop();
  });
  // The stalled office would hold the job until its 120 s time-out (a LayoutError, not a
  // LayoutCancelled): the cancellation shows in the error's type, without a clock.
  EXPECT_THROW(office.export_pdf(doc, dir / "stalled.pdf", 120s, running_stop.get_token()), LayoutCancelled);
  stopper.join();
  EXPECT_EQ(queued_error, "LibreOffice 排版已取消。");
  EXPECT_FALSE(fs::exists(dir / "queued.pdf"));
  EXPECT_EQ(office.process_group(), 0);
  expect_nothing_left(group);
  office.export_pdf(doc, dir / "after.pdf", 120s);
  EXPECT_EQ(pages_of(dir / "after.pdf"), 2);
  EXPECT_EQ(office.starts(), 2);
}

TEST_F(OfficeInstanceTest, DestroyedInstanceLeavesNothingBehind) {
  int group = 0;
  {
    OfficeInstance office(settings_in(dir));
    office.export_pdf(document_of(dir / "docs" / "doc.docx", 1), dir / "doc.pdf", 120s);
    group = office.process_group();
    pipes.push_back(office.pipe_name());
  }
  ASSERT_GT(group, 0);
  expect_nothing_left(group);
  // The profile stays for the next program run.
  EXPECT_TRUE(fs::is_directory(dir / "profile" / "user"));
  EXPECT_EQ(fs::status(dir / "profile").permissions() & fs::perms::all, fs::perms::owner_all);
}

// ---- Profiles made ready for their first start ---------------------------------------------------

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

const std::string XCU_OPEN =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
const std::string LAST_VERSION_KEY = "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\"";

TEST(ProfileSeed, SeedsTheLastVersionAndKeepsWhatTheProfileHolds) {
  const soffice_support::InstalledVersion version{"7.4", "40(Build:2)"};
  const std::string own_item =
      "<item oor:path=\"/org.openoffice.Setup/L10N\"><prop oor:name=\"ooLocale\" oor:op=\"fuse\"><value>en-US</value>"
      "</prop></item>";
  struct Case {
    const char* name;
    std::optional<std::string> registry;  // the profile's file before, none: a new profile
    bool extensions_before;               // the profile already has an extension folder
    bool keeps_own_item;
  };
  const Case cases[] = {
      {"a new profile", std::nullopt, false, false},
      {"a profile of an earlier version's run",
       XCU_OPEN + own_item + "\n" + LAST_VERSION_KEY + " oor:op=\"fuse\"><value>7.3</value></prop></item>\n</oor:items>\n",
       true, true},
      {"a profile that ran without the key", XCU_OPEN + own_item + "\n</oor:items>\n", true, true},
      {"a damaged file", std::string("<?xml version=\"1.0\"?><oor:items"), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path user = dir / "profile" / "user";
    fs::create_directories(user);
    if (c.registry) testing::write_file(user / "registrymodifications.xcu", *c.registry);
    if (c.extensions_before) fs::create_directories(user / "extensions");
    soffice_support::seed_profile(dir / "profile", version);
    soffice_support::seed_profile(dir / "profile", version);  // a second start changes nothing more
    const std::string registry = read_text(user / "registrymodifications.xcu");
    EXPECT_EQ(registry.rfind(XCU_OPEN, 0), 0u) << registry;
    EXPECT_EQ(registry.substr(registry.size() - 13), "</oor:items>\n");
    EXPECT_EQ(occurrences(registry, LAST_VERSION_KEY), 1u);
    EXPECT_EQ(occurrences(registry, LAST_VERSION_KEY + " oor:op=\"fuse\"><value>7.4</value></prop></item>\n"), 1u);
    EXPECT_EQ(occurrences(registry, "<prop oor:name=\"LastCompatibilityCheckID\" oor:op=\"fuse\"><value>40(Build:2)</value>"), 1u);
    EXPECT_EQ(occurrences(registry, "<prop oor:name=\"ooSetupInstCompleted\" oor:op=\"fuse\"><value>true</value>"), 1u);
    EXPECT_EQ(occurrences(registry, "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
                                    "oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value>"),
              1u);
    EXPECT_EQ(occurrences(registry, own_item), c.keeps_own_item ? 1u : 0u);
    // Only a new extension folder is marked as this build's; an earlier one is the office's to rebuild.
    EXPECT_EQ(fs::exists(user / "extensions" / "buildid"), !c.extensions_before);
    if (!c.extensions_before) {
      EXPECT_EQ(read_text(user / "extensions" / "buildid"), "40(Build:2)");
    }
    for (const auto& entry : fs::directory_iterator(user))
      EXPECT_NE(entry.path().filename().string().rfind(".~vlm_seed_", 0), 0u) << entry.path();
  }
}

// The version a profile is seeded with is the one the installed office's own configuration holds.
TEST(ProfileSeed, InstalledVersionIsReadFromTheOfficesOwnFiles) {
  const auto soffice = installed_soffice();
  if (!soffice) GTEST_SKIP() << "soffice is not installed";
  const auto version = soffice_support::installed_version(*soffice);
  const fs::path program = fs::canonical(*soffice).parent_path();
  const std::string main_registry = read_text(program.parent_path() / "share" / "registry" / "main.xcd");
  const std::string setup_version = "<prop oor:name=\"ooSetupVersion\">";
  const auto at = main_registry.find(setup_version);
  ASSERT_NE(at, std::string::npos);
  const auto value = main_registry.find("<value>", at) + 7;
  EXPECT_EQ(version.product_version, main_registry.substr(value, main_registry.find("</value>", value) - value));
  EXPECT_FALSE(version.build_id.empty());
  EXPECT_EQ(soffice_support::installed_version(fs::path("/nonexistent/soffice")).product_version, "");
}

// An office's first start on a new profile, or on one an earlier run left without the version,
// runs no graphics self-test and does not restart to rebuild its extensions.
TEST_F(OfficeInstanceTest, FirstStartOnAProfileDoesNoFirstStartWork) {
  for (bool earlier_run : {false, true}) {
    SCOPED_TRACE(earlier_run ? "profile of an earlier run" : "new profile");
    fs::remove_all(dir / "profile");
    if (earlier_run) {
      fs::create_directories(dir / "profile" / "user" / "extensions");
      testing::write_file(dir / "profile" / "user" / "registrymodifications.xcu", XCU_OPEN + "</oor:items>\n");
      // An earlier start left its extension folder, marked with this build.
      testing::write_file(dir / "profile" / "user" / "extensions" / "buildid",
                          soffice_support::installed_version(*installed_soffice()).build_id);
    }
    int group = 0;
    {
      OfficeInstance office(settings_in(dir));
      office.export_pdf(document_of(dir / "docs" / "doc.docx", 1), dir / "doc.pdf", 120s);
      group = office.process_group();
      EXPECT_EQ(office.starts(), 1);
    }
    expect_nothing_left(group);
    EXPECT_EQ(pages_of(dir / "doc.pdf"), 1);
    EXPECT_FALSE(fs::exists(dir / "profile" / "user" / "GraphicsRenderTests.log"));
    const std::string registry = read_text(dir / "profile" / "user" / "registrymodifications.xcu");
    EXPECT_EQ(registry.find("OfficeRestartInProgress"), std::string::npos) << "the office restarted";
  }
}

// Run by the next test in a program of its own: starts an office, notes its group and dies
// without any clean-up.
TEST(OfficeInstanceHelper, StartsAnOfficeAndDiesAbruptly) {
  const char* folder = std::getenv(HELPER_FOLDER_VARIABLE);
  if (!folder) GTEST_SKIP() << "runs only as the helper of OfficeOutlivesNoProgram";
  const fs::path base = folder;
  OfficeSettings s;
  s.soffice = installed_soffice().value_or(fs::path());
  s.fonts_conf = fonts_conf();
  s.profile_folder = base / "profile";
  auto* office = new OfficeInstance(s);  // never destroyed
  office->export_pdf(document_of(base / "doc.docx", 1), base / "doc.pdf", 120s);
  std::ofstream(base / "group") << office->process_group() << ' ' << office->pipe_name();
  ::kill(::getpid(), SIGKILL);
}

TEST_F(OfficeInstanceTest, OfficeOutlivesNoProgram) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(HELPER_FOLDER_VARIABLE, dir.path().c_str(), 1);
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    ::execl(exe.c_str(), exe.c_str(), "--gtest_filter=OfficeInstanceHelper.StartsAnOfficeAndDiesAbruptly",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the helper did not die as planned";
  int group = 0;
  std::string pipe;
  std::ifstream(dir / "group") >> group >> pipe;
  ASSERT_GT(group, 0);
  pipes.push_back(pipe);
  expect_nothing_left(group, false);
  // The next program's office starts on the same profile.
  OfficeInstance next(settings_in(dir));
  next.export_pdf(document_of(dir / "docs" / "next.docx", 2), dir / "next.pdf", 120s);
  EXPECT_EQ(pages_of(dir / "next.pdf"), 2);
  next.shut_down();
  expect_nothing_left(group);
}

// Where the warm office cannot start (here: another program holds its profile), the backend lays
// out with one soffice per run and gets the same answer.
TEST_F(OfficeInstanceTest, BackendFallsBackToOneSofficePerRun) {
  OfficeInstance holder(settings_in(dir));
  holder.export_pdf(document_of(dir / "docs" / "held.docx", 1), dir / "held.pdf", 120s);

  LibreOfficeSettings s;
  s.fonts_conf = fonts_conf();
  s.work_folder = dir / "backend_work";
  s.profile_folder = dir / "profile";
  LibreOfficeBackend backend(s);
  ASSERT_NE(backend.office(), nullptr);
  const auto result = backend.lay_out(document_of(dir / "docs" / "three.docx", 3));
  EXPECT_EQ(result.page_count, 3);
  EXPECT_EQ(backend.office(), nullptr);
  EXPECT_TRUE(folder_is_empty(dir / "backend_work"));
}

// The same filter options by either way: the same pages, bookmarks and positions.
// A document with comments on many paragraphs of different lengths, in the body and in a table.
fs::path commented_document(const fs::path& path) {
  std::string body;
  std::string comments;
  const std::string sentence = "本项目施工组织设计按照招标文件要求编制，内容完整，措施可行。";
  for (int i = 0; i < 60; ++i) {
    std::string text;
    for (int k = 0; k <= i % 7; ++k) text += sentence;
    const std::string id = std::to_string(i);
    const std::string anchored = "<w:commentRangeStart w:id=\"" + id + "\"/><w:r><w:t>" + sentence +
                                 "</w:t></w:r><w:commentRangeEnd w:id=\"" + id + "\"/><w:r><w:commentReference w:id=\"" +
                                 id + "\"/></w:r>";
    const std::string paragraph_xml = "<w:p><w:r><w:t>" + text + "</w:t></w:r>" + anchored + "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
    body += i % 10 == 9 ? "<w:tbl><w:tr><w:tc>" + paragraph_xml + "</w:tc><w:tc><w:p><w:r><w:t>" + sentence +
                              "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                        : paragraph_xml;
    comments += "<w:comment w:id=\"" + id + "\" w:author=\"审阅\" w:initials=\"审\">" + paragraph("第" + id + "条批注") + "</w:comment>";
  }
  return DocxBuilder()
      .body(body)
      .related("rIdCm", "comments", "word/comments.xml",
               std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:comments ") +
                   testing::OOXML_NAMESPACES + ">" + comments + "</w:comments>")
      .write(path);
}

// A commented document is laid out by the warm office itself (through a copy without the comment
// anchors, which it removes), and the office keeps running for the next job.
TEST_F(OfficeInstanceTest, CommentedDocumentIsLaidOutByTheWarmOffice) {
  const fs::path document = commented_document(dir / "docs" / "commented.docx");
  const std::string before = read_text(document);
  OfficeInstance office(settings_in(dir));
  office.export_pdf(document, dir / "first.pdf", 120s);
  const int group = office.process_group();
  office.export_pdf(document, dir / "second.pdf", 120s);
  EXPECT_EQ(office.starts(), 1);
  EXPECT_EQ(office.process_group(), group);
  EXPECT_GT(pages_of(dir / "second.pdf"), 1);
  EXPECT_EQ(read_text(document), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "docs"), fs::directory_iterator()), 1);
  for (const auto& entry : fs::recursive_directory_iterator(dir / "profile"))
    EXPECT_NE(entry.path().extension(), ".docx") << entry.path();
  office.shut_down();
  expect_nothing_left(group);
}

// The page queries run as a script inside the office: the script sits in the profile, owner-only;
// the answer gives the pages of the marked paragraphs and the lines of each page without a PDF,
// a commented document included; a stop ends the query's office at once like any job's.
TEST_F(OfficeInstanceTest, PageQueriesRunInsideTheOfficeAndStopAtOnce) {
  OfficeInstance office(settings_in(dir));
  if (!office.page_queries_available()) GTEST_SKIP() << "the office cannot run Python scripts";
  const std::string mark = "<w:bookmarkStart w:id=\"1\" w:name=\"VLMPtestS1\"/><w:bookmarkEnd w:id=\"1\"/>";
  std::string body = "<w:p>" + mark + "<w:r><w:t>第一页</w:t></w:r>" + PAGE_BREAK + "<w:r><w:t>第二页</w:t></w:r></w:p>";
  body += "<w:p/>" + paragraph("第二页的第三行");
  const auto doc = DocxBuilder().body(body).write(dir / "docs" / "marked.docx");
  LayoutOptions options;
  options.office = layout::OfficeQueries{.mark_prefix = "VLMPtest", .count_lines = true};
  const LayoutResult result = office.query_pages(doc, options, 120s);
  EXPECT_TRUE(result.from_office);
  EXPECT_EQ(result.page_count, 2);
  // The office splits the paragraph at its page break: the mark's paragraph ends on page 2.
  EXPECT_EQ(result.bookmark_pages, (std::map<std::string, int>{{"VLMPtestS1", 1}}));
  EXPECT_EQ(result.bookmark_end_pages, (std::map<std::string, int>{{"VLMPtestS1", 2}}));
  EXPECT_EQ(result.page_lines, (std::vector<long long>{1, 3}));
  const fs::path script = dir / "profile" / "user" / "Scripts" / "python" / "tessaly_pages.py";
  ASSERT_TRUE(fs::is_regular_file(script));
  EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();

  const fs::path commented = commented_document(dir / "docs" / "commented.docx");
  EXPECT_GT(office.query_pages(commented, options, 120s).page_count, 1);

  const int group = office.process_group();
  ::kill(-group, SIGSTOP);
  std::stop_source stop;
  options.stop = stop.get_token();
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  const auto began = std::chrono::steady_clock::now();
  EXPECT_THROW(office.query_pages(doc, options, 120s), LayoutCancelled);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
  expect_nothing_left(group);
  options.stop = {};
  EXPECT_EQ(office.query_pages(doc, options, 120s).page_count, 2);
  EXPECT_EQ(office.starts(), 2);
}

// A document the office cannot open fails as on the PDF route, and it is no failure of the page
// script: after several such documents the office still answers the page queries itself.
TEST(PageScript, IsFoundBesideTheProgramAndWithoutItTheOfficeAnswersNoPageQueries) {
  // The build tree's copy beside the test programs is the source file.
  const auto found = office_pages::find_script();
  ASSERT_TRUE(found) << "the build installs " << office_pages::INSTALLED_SCRIPT;
  auto text_of = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string source = text_of(fs::path(TESSALY_SOURCE_DIR) / "src/engine/layout/tessaly_pages.py");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(text_of(*found), source);
  TempDir dir;
  EXPECT_FALSE(office_pages::find_script(dir / "missing.py"));
  // Copied into a profile's script folder, once; an unreadable script is no script.
  ASSERT_TRUE(office_pages::install_script(dir / "profile", *found));
  EXPECT_EQ(text_of(dir / "profile" / "user" / "Scripts" / "python" / office_pages::SCRIPT_FILE), source);
  EXPECT_FALSE(office_pages::install_script(dir / "other", dir / "missing.py"));
  // An office given no script takes the PDF route for everything.
  if (!installed_soffice()) return;
  OfficeSettings settings = settings_in(dir);
  settings.page_script = dir / "missing.py";
  EXPECT_FALSE(OfficeInstance(settings).page_queries_available());
}

TEST_F(OfficeInstanceTest, DocumentsTheOfficeCannotOpenLeaveThePageQueriesOn) {
  LibreOfficeSettings s;
  s.fonts_conf = fonts_conf();
  s.work_folder = dir / "backend_work";
  s.profile_folder = dir / "profile";
  LibreOfficeBackend backend(s);
  if (!backend.answers_itself()) GTEST_SKIP() << "the office cannot run Python scripts";
  // A package without its content types, which the office does not open.
  const fs::path broken = dir / "docs" / "broken.docx";
  fs::create_directories(broken.parent_path());
  {
    zip_archive::ZipWriter zip;
    zip.add("word/document.xml", testing::wrap_document(paragraph("正文")));
    zip.commit(broken);
  }
  LayoutOptions options;
  options.office = layout::OfficeQueries{.count_lines = true};
  for (int i = 0; i < 3; ++i) EXPECT_THROW(backend.lay_out(broken, options), LayoutError);
  EXPECT_TRUE(backend.answers_itself());
  const LayoutResult result = backend.lay_out(document_of(dir / "docs" / "two.docx", 2), options);
  EXPECT_TRUE(result.from_office);
  EXPECT_EQ(result.page_count, 2);
}

// The page script failing on one document (as a table-cell walk can) lays that document out by
// the PDF route, every time it is laid out, and changes nothing for any other document; a
// script the office cannot find takes the page queries away at once.
TEST_F(OfficeInstanceTest, APageScriptFailureCountsAgainstItsDocumentOnly) {
  auto text_of = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto installed = office_pages::find_script();
  ASSERT_TRUE(installed);
  // The program's own script, failing on the documents whose name says so.
  const fs::path script = dir / "failing_on_some.py";
  {
    std::ofstream out(script, std::ios::binary);
    out << text_of(*installed)
        << "\n\n_lay_out_every = lay_out\n\n\ndef lay_out(url, request):\n"
           "    if 'failing' in url:\n"
           "        raise RuntimeError('the view cursor does not leave cell A16')\n"
           "    return _lay_out_every(url, request)\n\n\ng_exportedScripts = (lay_out,)\n";
  }
  LibreOfficeSettings s;
  s.fonts_conf = fonts_conf();
  s.work_folder = dir / "backend_work";
  s.profile_folder = dir / "profile";
  s.page_script = script;
  LibreOfficeBackend backend(s);
  if (!backend.answers_itself()) GTEST_SKIP() << "the office cannot run Python scripts";
  const fs::path failing = document_of(dir / "docs" / "failing.docx", 3);
  const fs::path other = document_of(dir / "docs" / "other.docx", 2);
  LayoutOptions options;
  options.office = layout::OfficeQueries{.count_lines = true};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    const LayoutResult by_pdf = backend.lay_out(failing, options);
    EXPECT_FALSE(by_pdf.from_office);
    EXPECT_EQ(by_pdf.page_count, 3);
    EXPECT_TRUE(backend.answers_itself());
    const LayoutResult by_office = backend.lay_out(other, options);
    EXPECT_TRUE(by_office.from_office);
    EXPECT_EQ(by_office.page_count, 2);
  }

  // A script the office's provider cannot load fails alike on every document.
  const fs::path broken = dir / "broken.py";
  std::ofstream(broken, std::ios::binary) << "def lay_out(url, request:\n";
  s.page_script = broken;
  s.profile_folder = dir / "profile_broken";
  LibreOfficeBackend unloadable(s);
  ASSERT_TRUE(unloadable.answers_itself());
  const LayoutResult result = unloadable.lay_out(other, options);
  EXPECT_FALSE(result.from_office);
  EXPECT_EQ(result.page_count, 2);
  EXPECT_FALSE(unloadable.answers_itself());
}

// A warm-up returns at once and starts the office by itself; the first layout then finds it
// running. A backend destroyed during its warm-up leaves no office behind.
TEST_F(OfficeInstanceTest, WarmUpStartsTheOfficeForTheFirstLayout) {
  LibreOfficeSettings s;
  s.fonts_conf = fonts_conf();
  s.work_folder = dir / "backend_work";
  s.profile_folder = dir / "profile";
  {
    LibreOfficeBackend backend(s);
    backend.warm_up();
    backend.warm_up();  // once is enough
    ASSERT_NE(backend.office(), nullptr);
    bool running = false;
    for (int i = 0; i < 4800 && !running; ++i) {
      running = backend.office()->process_group() != 0;
      if (!running) std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(running);
    LayoutOptions options;
    if (backend.answers_itself()) options.office = layout::OfficeQueries{.count_lines = true};
    const LayoutResult result = backend.lay_out(document_of(dir / "docs" / "two.docx", 2), options);
    EXPECT_EQ(result.page_count, 2);
    EXPECT_EQ(result.from_office, options.office.has_value());
    EXPECT_EQ(backend.office()->starts(), 1);
  }
  EXPECT_FALSE(fs::exists(dir / "profile" / ".lock"));
  {
    LibreOfficeBackend backend(s);
    backend.warm_up();
  }
  EXPECT_FALSE(fs::exists(dir / "profile" / ".lock"));
  EXPECT_TRUE(folder_is_empty(dir / "backend_work") ||
              std::none_of(fs::directory_iterator(dir / "backend_work"), fs::directory_iterator(),
                           [](const fs::directory_entry& e) { return e.path().filename().string().starts_with("."); }));
}

// The comments move no text: the warm office's layout of the copy without their anchors has the
// same pages, and on each page the same lines with the same words, as a command-line conversion of
// the document with its comments.
TEST_F(OfficeInstanceTest, CommentsMoveNoTextOfTheLayout) {
  const fs::path document = commented_document(dir / "docs" / "commented.docx");
  LibreOfficeSettings s;
  s.fonts_conf = fonts_conf();
  s.work_folder = dir / "work";
  s.profile_folder = dir / "profile";
  LibreOfficeBackend warm(s);
  s.warm = false;
  LibreOfficeBackend cold(s);
  const auto by_office = warm.lay_out(document, {true});
  const auto by_command = cold.lay_out(document, {true});
  ASSERT_NE(warm.office(), nullptr);
  EXPECT_EQ(warm.office()->starts(), 1);
  ASSERT_GT(by_command.page_count, 2);
  ASSERT_EQ(by_office.page_count, by_command.page_count);
  ASSERT_EQ(by_office.pages.size(), by_command.pages.size());
  for (std::size_t i = 0; i < by_office.pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const auto& a = by_office.pages[i].lines;
    const auto& b = by_command.pages[i].lines;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].text, b[k].text);
      EXPECT_NEAR(a[k].baseline, b[k].baseline, 0.01);
    }
  }
}

TEST_F(OfficeInstanceTest, WarmAndPerRunLayoutsAgree) {
  const std::string bookmarked = "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"mark1\"/><w:bookmarkEnd w:id=\"1\"/>"
                                 "<w:r><w:t>甲</w:t></w:r></w:p>";
  const std::string a4 = "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" "
                         "w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/>";
  const std::string first_section_end =
      "<w:p><w:pPr><w:sectPr>" + a4 + "</w:sectPr></w:pPr><w:r><w:t>乙</w:t></w:r></w:p>";
  const std::string odd_section = "<w:p><w:bookmarkStart w:id=\"2\" w:name=\"mark2\"/><w:bookmarkEnd w:id=\"2\"/>"
                                  "<w:r><w:t>丙</w:t></w:r></w:p><w:sectPr><w:type w:val=\"oddPage\"/>" +
                                  a4 + "</w:sectPr>";
  const auto doc = DocxBuilder()
                       .body(bookmarked + first_section_end + odd_section)
                       .write(dir / "docs" / "marks.docx");
  LibreOfficeSettings s;
  s.fonts_conf = fonts_conf();
  s.work_folder = dir / "work";
  s.profile_folder = dir / "profile";
  LibreOfficeBackend warm(s);
  s.warm = false;
  LibreOfficeBackend cold(s);
  const auto a = warm.lay_out(doc, {true});
  const auto b = cold.lay_out(doc, {true});
  ASSERT_NE(warm.office(), nullptr);
  EXPECT_EQ(warm.office()->starts(), 1);
  EXPECT_EQ(a.page_count, b.page_count);
  EXPECT_EQ(a.page_count, 3);  // the odd-page section start leaves page 2 blank
  EXPECT_EQ(a.bookmark_pages, b.bookmark_pages);
  EXPECT_EQ(a.bookmark_page("mark2"), 3);
  ASSERT_EQ(a.bookmark_positions.size(), b.bookmark_positions.size());
  for (const auto& [name, position] : a.bookmark_positions) {
    EXPECT_EQ(position.page, b.bookmark_positions.at(name).page) << name;
    EXPECT_DOUBLE_EQ(position.top, b.bookmark_positions.at(name).top) << name;
  }
  ASSERT_EQ(a.pages.size(), b.pages.size());
  for (std::size_t i = 0; i < a.pages.size(); ++i) EXPECT_EQ(a.pages[i].lines.size(), b.pages[i].lines.size());
}

}  // namespace
}  // namespace tessaly::layout
