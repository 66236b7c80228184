// The pages LibreOffice inserts for numbering parity: which ones are found from a layout's
// content and section starts, and how a layout is renumbered without them.
#include "engine/pages/office_blank_pages.h"

#include <gtest/gtest.h>

namespace tessaly::office_blank_pages {
namespace {

struct ParityCase {
  const char* name;
  std::vector<bool> shows;  // per page
  std::vector<SectionStart> sections;
  std::vector<int> inserted;
};

SectionStart section(int first_page, const std::string& type = "", std::optional<long long> start = std::nullopt,
                     bool previous_breaks_page = false) {
  return SectionStart{first_page, type, start, previous_breaks_page};
}

class OfficeParityPagesTest : public ::testing::TestWithParam<ParityCase> {};

TEST_P(OfficeParityPagesTest, FindsOnlyThePagesInsertedForARestartedNumbersParity) {
  const auto& c = GetParam();
  EXPECT_EQ(office_parity_pages(c.shows, c.sections), c.inserted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfficeParityPagesTest,
    ::testing::Values(
        // Two sections each restarting at 1: page 1 is number 1, so number 1 again needs a
        // right-hand page and page 2 was inserted.
        ParityCase{"RestartAtOneTwice", {true, false, true}, {section(1, "", 1), section(3, "", 1)}, {2}},
        // Restarting at 0 twice (a cover numbered 0): the same parity again.
        ParityCase{"RestartAtZeroTwice", {true, false, true}, {section(1, "", 0), section(3, "nextPage", 0)}, {2}},
        // Page 1 is number 1 and the next section restarts at 2: the sides alternate, nothing inserted;
        // an empty page there is the document's own.
        ParityCase{"RestartAtTheOtherParity", {true, false, true}, {section(1, "", 1), section(3, "", 2)}, {}},
        // The first section starts at 2: page 1 is number 2, and a restart at 1 needs no page.
        ParityCase{"FirstSectionNumberedTwo", {true, false, true}, {section(1, "", 2), section(3, "", 1)}, {}},
        // An odd- or even-page section start makes its blank page in the word processor too.
        ParityCase{"OddPageStartKept", {true, false, true}, {section(1, "", 1), section(3, "oddPage", 1)}, {}},
        ParityCase{"EvenPageStartKept", {true, false, true}, {section(1), section(3, "evenPage", 2)}, {}},
        // Without a restart the office inserts nothing: an empty page is the document's.
        ParityCase{"NoRestart", {true, false, true}, {section(1), section(3)}, {}},
        // A continuous section never starts on a page of its own.
        ParityCase{"Continuous", {true, false, true}, {section(1, "", 1), section(3, "continuous", 1)}, {}},
        // The page before the section shows something (a footer, text, a paragraph start).
        ParityCase{"PageWithContent", {true, true, true}, {section(1, "", 1), section(3, "", 1)}, {}},
        // The previous section ends with a page break: its empty end may stand on that page.
        ParityCase{"PreviousEndsWithAPageBreak", {true, false, true}, {section(1, "", 1), section(3, "", 1, true)}, {}},
        // Numbers run on over a longer first section: page 2 is number 2, page 3 inserted before a
        // restart at 2.
        ParityCase{"NumbersRunOn", {true, true, false, true}, {section(1), section(4, "", 2)}, {3}},
        // Three sections each restarting at 1: one page before each later section.
        ParityCase{"ThreeSections",
                   {true, false, true, false, true},
                   {section(1, "", 1), section(3, "", 1), section(5, "", 1)},
                   {2, 4}},
        // The section's first page is unknown, or the second page: nothing to judge.
        ParityCase{"UnknownStart", {true, false, true}, {section(1, "", 1), section(0, "", 1)}, {}},
        ParityCase{"NoPageBeforeTheBlankOne", {false, true}, {section(1, "", 1), section(2, "", 1)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

layout::LayoutResult layout_of(int pages) {
  layout::LayoutResult result;
  result.page_count = pages;
  for (int p = 1; p <= pages; ++p) {
    layout::LaidOutPage page;
    page.number = p;
    page.height = 100.0 + p;  // tells the pages apart
    result.pages.push_back(page);
  }
  return result;
}

TEST(DropPages, RenumbersPagesAndBookmarksAfterTheRemovedOnes) {
  auto result = layout_of(5);
  result.bookmark_pages = {{"a", 1}, {"b", 3}, {"c", 5}, {"on_removed", 2}, {"last_removed", 4}};
  result.bookmark_positions = {{"a", {1, 10, 20}}, {"c", {5, 10, 30}}, {"on_removed", {2, 0, 0}}};
  drop_pages(result, {2, 4, 4, 9, 0});
  EXPECT_EQ(result.page_count, 3);
  ASSERT_EQ(result.pages.size(), 3u);
  EXPECT_EQ(result.pages[1].number, 2);
  EXPECT_DOUBLE_EQ(result.pages[1].height, 103.0) << "old page 3 is page 2";
  EXPECT_DOUBLE_EQ(result.pages[2].height, 105.0);
  EXPECT_EQ(result.pages[2].number, 3);
  EXPECT_EQ(result.bookmark_pages,
            (std::map<std::string, int>{{"a", 1}, {"b", 2}, {"c", 3}, {"on_removed", 2}, {"last_removed", 3}}));
  EXPECT_EQ(result.bookmark_positions.count("on_removed"), 0u);
  EXPECT_EQ(result.bookmark_positions.at("c").page, 3);
  EXPECT_DOUBLE_EQ(result.bookmark_positions.at("c").top, 30.0);
}

TEST(DropPages, ARemovedLastPageSendsItsBookmarksToTheNewLastPage) {
  auto result = layout_of(3);
  result.bookmark_pages = {{"end", 3}};
  drop_pages(result, {3});
  EXPECT_EQ(result.page_count, 2);
  EXPECT_EQ(result.bookmark_pages.at("end"), 2);
  drop_pages(result, {});
  EXPECT_EQ(result.page_count, 2);
}

// The layout program's own answer (no pages read): end pages, the pages of empty paragraphs and
// drawings and the list of blank pages follow the renumbering; the removed pages' line counts go.
TEST(DropPages, RenumbersTheOfficesOwnAnswer) {
  layout::LayoutResult result;
  result.from_office = true;
  result.page_count = 5;
  result.bookmark_pages = {{"a", 1}, {"b", 3}};
  result.bookmark_end_pages = {{"a", 3}, {"b", 5}};
  result.shape_pages = {1, 4, 0};
  result.empty_paragraphs = {{"a", "b", 1, 1}, {"b", "", 4, 5}};
  result.page_lines = {10, 0, 20, 30, 40};
  result.blank_pages_known = true;
  result.blank_pages = {2, 4};
  drop_pages(result, {2});
  EXPECT_EQ(result.page_count, 4);
  EXPECT_EQ(result.bookmark_pages, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(result.bookmark_end_pages, (std::map<std::string, int>{{"a", 2}, {"b", 4}}));
  EXPECT_EQ(result.shape_pages, (std::vector<int>{1, 3, 0}));
  ASSERT_EQ(result.empty_paragraphs.size(), 2u);
  EXPECT_EQ(result.empty_paragraphs[1].start_page, 3);
  EXPECT_EQ(result.empty_paragraphs[1].end_page, 4);
  EXPECT_EQ(result.page_lines, (std::vector<long long>{10, 20, 30, 40}));
  EXPECT_EQ(result.blank_pages, (std::vector<int>{3}));
}

}  // namespace
}  // namespace tessaly::office_blank_pages
