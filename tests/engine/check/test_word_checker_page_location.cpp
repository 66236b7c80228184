// A whole check with page location on, laid out by real LibreOffice: every finding of a
// three-page document lands on its page. Skipped where soffice is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/check/word_checker.h"
#include "engine/layout/libreoffice_backend.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using testing::TempDir;

// Points the per-user folders (and so the operation log) at a temporary folder for one test.
class ScopedUserFolders {
 public:
  explicit ScopedUserFolders(const std::filesystem::path& root) {
    for (const char* name : {"HOME", "APPDATA", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      setenv(name, root.c_str(), 1);
    }
  }
  ~ScopedUserFolders() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string page_paragraph(const std::string& text, bool break_before) {
  return "<w:p>" + std::string(break_before ? "<w:pPr><w:pageBreakBefore/></w:pPr>" : "") + "<w:r><w:t>" + text +
         "</w:t></w:r></w:p>";
}

TEST(CheckWithPageLocation, EveryFindingOnItsPageOfARealLayout) {
  TempDir dir;
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = std::filesystem::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  settings.work_folder = dir / "work";
  layout::LibreOfficeBackend backend(settings);
  if (!backend.available()) GTEST_SKIP() << "soffice is not installed";
  ScopedUserFolders folders(dir / "user");

  const std::string body = page_paragraph("第一页★", false) + page_paragraph("第二页★", true) +
                           "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表内★</w:t></w:r></w:p></w:tc></w:tr></w:tbl>" +
                           page_paragraph("第三页★", true) +
                           "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
  const auto path = testing::DocxBuilder()
                        .part("word/document.xml", testing::wrap_document(body),
                              "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
                        .write(dir / "三页.docx");

  int builder_calls = 0;
  DuroZozWordChecker checker(
      path.string(), json::Value{{"special_symbol_enabled", true}, {"forbidden_symbols", "★"}},
      {.use_page_locator = true,
       .page_map_builder = [&](const std::string& p, const PageLocationTargets* targets) {
         ++builder_calls;
         return page_locator::build_word_page_map(p, targets, {&backend, dir / "probes"});
       }});
  const auto results = checker.check();
  EXPECT_EQ(builder_calls, 1);

  const models::CheckResult* symbols = nullptr;
  for (const auto& result : results)
    if (result.rule_key == "special_symbol_enabled") symbols = &result;
  ASSERT_NE(symbols, nullptr);
  ASSERT_EQ(symbols->structured_details.size(), 4u);
  std::vector<std::pair<std::string, std::optional<long long>>> placed;
  for (const auto& finding : symbols->structured_details) {
    EXPECT_EQ(finding.page_state(), "resolved");
    placed.push_back({finding.anchor().kind(), finding.page()});
  }
  EXPECT_EQ(placed, (std::vector<std::pair<std::string, std::optional<long long>>>{
                        {"body", 1}, {"body", 2}, {"table", 2}, {"body", 3}}));
  // The one log line of the lookup went to the per-user log.
  int page_lines = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "user")) {
    if (entry.path().filename() != "application.log") continue;
    for (const auto& line : text::splitlines(testing::read_file(entry.path())))
      if (text::contains(line, "\"module\": \"page_locator\"")) ++page_lines;
  }
  EXPECT_EQ(page_lines, 1);
}

}  // namespace
}  // namespace tessaly::word_checker
