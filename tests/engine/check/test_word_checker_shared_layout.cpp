// The engine's default page map builder and page-layout inspector share one layout run of the
// document; injected hooks are used as given.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/check/word_checker.h"
#include "engine/layout/scripted_backend.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using testing::DocxBuilder;
using testing::paragraph;
using testing::TempDir;

// Makes the scripted backend the default one for the life of the test.
class SharedLayoutTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<layout::ScriptedBackend> backend = std::make_shared<layout::ScriptedBackend>();
  std::string path = DocxBuilder()
                         .body(paragraph("第一章") + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + paragraph("正文"))
                         .write(dir / "doc.docx")
                         .string();

  void SetUp() override { layout::set_default_backend(backend); }
  void TearDown() override { layout::set_default_backend(nullptr); }
};

TEST_F(SharedLayoutTest, InspectorTargetedMapAndPageLocationMakeOneLayoutRun) {
  DuroZozWordChecker checker(path, json::Value::object());
  const auto snapshot = checker.page_layout_inspector(path);
  EXPECT_EQ(snapshot.total_pages, 2);
  PageLocationTargets graphic_range;
  graphic_range.paragraphs = {3};
  EXPECT_EQ(checker.page_map_builder(path, &graphic_range).paragraph_pages.at(3), 2);
  PageLocationTargets located;
  located.paragraphs = {1, 3};
  EXPECT_EQ(checker.page_map_builder(path, &located).paragraph_pages,
            (std::map<long long, long long>{{1, 1}, {3, 2}}));
  EXPECT_EQ(checker.page_map_builder(path, nullptr).paragraph_pages.size(), 3u);
  EXPECT_EQ(backend->runs(), 1);

  // Another engine lays the document out again; each standalone call makes its own run.
  DuroZozWordChecker second(path, json::Value::object());
  second.page_map_builder(path, &located);
  page_layout_inspector::inspect_word_page_layout(path);
  page_locator::build_word_page_map(path, &located);
  EXPECT_EQ(backend->runs(), 4);
}

TEST_F(SharedLayoutTest, FailedSharedRunFailsEachConsumerInItsOwnWords) {
  backend->fail_with("排版进程退出");
  DuroZozWordChecker checker(path, json::Value::object());
  PageLocationTargets targets;
  targets.paragraphs = {1};
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      checker.page_layout_inspector(path);
      ADD_FAILURE() << "no error";
    } catch (const page_layout_inspector::PageLayoutInspectionError& error) {
      EXPECT_EQ(error.message(), "Word 版面统计失败：排版进程退出");
    }
    try {
      checker.page_map_builder(path, &targets);
      ADD_FAILURE() << "no error";
    } catch (const PageLocationError& error) {
      EXPECT_EQ(error.message(), "排版进程退出");
    }
  }
  EXPECT_EQ(backend->runs(), 1) << "the failure is kept, not retried";
}

TEST_F(SharedLayoutTest, InjectedHooksAreUsedAsGiven) {
  CheckerOptions options;
  int calls = 0;
  options.page_map_builder = [&](const std::string&, const PageLocationTargets*) {
    ++calls;
    return PagePositionMap{};
  };
  DuroZozWordChecker checker(path, json::Value::object(), options);
  checker.page_map_builder(path, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(checker.page_layout_inspector(path).total_pages, 2) << "the default inspector stays";
  EXPECT_EQ(backend->runs(), 1);
}

}  // namespace
}  // namespace tessaly::word_checker
