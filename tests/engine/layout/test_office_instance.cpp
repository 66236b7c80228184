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
#include <optional>
#include <set>
#include <thread>

#include "engine/layout/libreoffice_backend.h"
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

// A document of `pages` pages, each page one paragraph.
fs::path document_of(const fs::path& path, int pages) {
  std::string body;
  for (int i = 1; i <= pages; ++i) {
    body += paragraph("第" + std::to_string(i) + "页");
    if (i < pages) body += "<w:p>" + PAGE_BREAK + "</w:p>";
  }
  return DocxBuilder().body(body).write(path);
}

// True once no process of the group is left (waits a little: SIGKILL is not instantaneous).
bool group_gone(int group) {
  for (int i = 0; i < 200; ++i) {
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
