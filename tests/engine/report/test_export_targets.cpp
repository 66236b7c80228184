// Where the exports write: every output goes in as a new file renamed over the chosen name, so a
// chosen name that is a symbolic link (to a file, to a folder, dangling) or a folder is refused
// and whatever it points at stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/output_file.h"
#include "engine/report/report_exporter.h"
#include "engine/report/word_issue_marker.h"
#include "engine/results/models.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::DocxBuilder;
using testing::TempDir;

// The excerpt 甲 is the whole text of the single paragraph the tests put in bid.docx, so the marked
// copy has a real place for this finding. Changing that body text means changing the excerpt and
// anchor here too.
models::CheckResult one_finding() {
  models::CheckResult r;
  r.item = "敏感词";
  r.requirement = "不得出现";
  r.rule_key = "sensitive_words";
  r.structured_details = {models::FindingDetail(
      {.actual = "有",
       .anchor = models::SourceAnchor({.kind = "body", .part_name = "word/document.xml", .paragraph_index = 1}),
       .excerpt = "甲"})};
  return r;
}

// Sorted because directory_iterator gives entries in no specified order, and the callers compare
// whole lists. It looks one level deep and lists a link under its own name without following it.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives both exports one signature so that the same checks run over each; the XLSX report is built
// from results alone and ignores the source.
struct Export {
  const char* name;
  std::function<void(const fs::path& source, const fs::path& target)> run;
};

const Export EXPORTS[] = {
    {"XLSX report", [](const fs::path&, const fs::path& target) {
       report_exporter::export_results_to_excel({one_finding()}, target);
     }},
    {"marked copy", [](const fs::path& source, const fs::path& target) {
       word_issue_marker::export_rule_issue_copy(source, {one_finding()}, target);
     }},
};

TEST(ExportTargets, ALinkOrAFolderIsRefusedAndWhatItPointsAtStays) {
  struct Target {
    const char* name;
    // Puts the obstacle at the chosen path itself; the other two paths are what a link may point
    // at, and a case ignores those it does not need.
    std::function<void(const fs::path& at, const fs::path& other_file, const fs::path& other_folder)> make;
    std::string_view message;
  };
  const Target targets[] = {
      {"link to a file", [](const fs::path& at, const fs::path& file, const fs::path&) { fs::create_symlink(file, at); },
       output_file::LINK_TARGET_MESSAGE},
      {"dangling link", [](const fs::path& at, const fs::path& file, const fs::path&) {
         // The missing name lies inside the watched "elsewhere" folder, so an export that wrote
         // through the link would create nowhere.txt there and break the listing check below.
         fs::create_symlink(file.parent_path() / "nowhere.txt", at);
       }, output_file::LINK_TARGET_MESSAGE},
      {"link to a folder", [](const fs::path& at, const fs::path&, const fs::path& folder) {
         fs::create_directory_symlink(folder, at);
       }, output_file::LINK_TARGET_MESSAGE},
      {"folder", [](const fs::path& at, const fs::path&, const fs::path&) { fs::create_directory(at); },
       output_file::NOT_REGULAR_TARGET_MESSAGE},
  };
  for (const Export& exporter : EXPORTS) {
    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(exporter.name) + ", " + target.name);
      // A new folder for each of the 2 × 4 combinations, so nothing left by one export can affect
      // the next.
      TempDir dir;
      const fs::path source = DocxBuilder().body("<w:p><w:r><w:t>甲</w:t></w:r></w:p>").write(dir / "bid.docx");
      const std::string source_bytes = testing::read_file(source);
      fs::create_directories(dir / "elsewhere" / "folder");
      const fs::path other = dir / "elsewhere" / "notes.txt";
      testing::write_file(other, "keep these bytes");
      testing::write_file(dir / "elsewhere" / "folder" / "inside.txt", "x");
      fs::create_directory(dir / "out");
      const fs::path chosen = dir / "out" / "report.out";
      target.make(chosen, other, dir / "elsewhere" / "folder");
      // symlink_status looks at the link itself. Plain status would follow it, reporting a linked
      // folder as a folder and a dangling link as not found.
      const auto before = fs::symlink_status(chosen).type();
      // Stays empty for the plain folder case, as read_symlink throws on anything that is not a
      // link.
      const fs::path pointed = fs::is_symlink(fs::symlink_status(chosen)) ? fs::read_symlink(chosen) : fs::path();
      try {
        exporter.run(source, chosen);
        // Reached only if the export returns normally. ADD_FAILURE neither throws nor returns, so
        // the checks below still show what the export changed.
        ADD_FAILURE() << "no refusal";
      } catch (const errors::OSError& error) {
        // The whole text is compared: the message for this kind of target, directly followed by
        // the path as the caller gave it, not the path a link leads to.
        EXPECT_EQ(std::string(error.what()), std::string(target.message) + chosen.string());
      }
      EXPECT_EQ(testing::read_file(other), "keep these bytes");
      EXPECT_EQ(names_in(dir / "elsewhere"), (std::vector<std::string>{"folder", "notes.txt"}));
      EXPECT_EQ(names_in(dir / "elsewhere" / "folder"), std::vector<std::string>{"inside.txt"});
      EXPECT_EQ(fs::symlink_status(chosen).type(), before);
      // Type alone would not notice a link replaced by another link, so its destination is
      // compared as well.
      if (!pointed.empty()) {
        EXPECT_EQ(fs::read_symlink(chosen), pointed);
      }
      EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"report.out"}) << "a temporary stayed";
      EXPECT_EQ(testing::read_file(source), source_bytes);
    }
  }
}

// A link in the chosen folder's path is the user's own way to reach the folder: it is followed,
// and the output lands as a regular file where it leads.
TEST(ExportTargets, ALinkedFolderIsFollowedAndTheOutputIsARegularFile) {
  for (const Export& exporter : EXPORTS) {
    SCOPED_TRACE(exporter.name);
    TempDir dir;
    const fs::path source = DocxBuilder().body("<w:p><w:r><w:t>甲</w:t></w:r></w:p>").write(dir / "bid.docx");
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "via");
    // An ordinary file already under the chosen name is no reason to refuse: it gets replaced, and
    // its old text serves to prove that below.
    testing::write_file(dir / "real" / "out.file", "an earlier output");
    exporter.run(source, dir / "via" / "out.file");
    // Checked through the real folder and without following links, so out.file itself must be a
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "real" / "out.file")));
    EXPECT_NE(testing::read_file(dir / "real" / "out.file"), "an earlier output");
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"out.file"});
  }
}

TEST(ExportTargets, SystemFailuresAreNamedInChinese) {
  struct Case {
    int error;
    const char* reason;
  };
  const Case cases[] = {{ENOSPC, "磁盘空间不足"}, {EACCES, "没有写入权限"}, {EROFS, "磁盘为只读"}, {ENOENT, "保存文件夹不存在"}};
  for (const Case& c : cases) {
    // The reason goes between full-width brackets and the path comes last: ENOSPC gives
    // 无法保存文件（磁盘空间不足）：/x/y.xlsx.
    EXPECT_EQ(output_file::save_failure(c.error, "/x/y.xlsx"), std::string("无法保存文件（") + c.reason + "）：/x/y.xlsx");
  }
  // A missing folder, as the report sees it (the marked copy makes its folder).
  TempDir dir;
  try {
    report_exporter::export_results_to_excel({one_finding()}, dir / "missing" / "r.xlsx");
    ADD_FAILURE() << "no failure";
  } catch (const errors::OSError& error) {
    // The path in the message must be the chosen file, not its missing folder or a temporary name.
    EXPECT_EQ(std::string(error.what()), output_file::save_failure(ENOENT, dir / "missing" / "r.xlsx"));
  }
}

}  // namespace
}  // namespace tessaly
