// The forms under which a found name stands again, and where a text holds them. Every name here is
// invented.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/check/identity_repeats.h"
#include "engine/check/place_name_database.h"
#include "engine/check/place_names.h"
#include "support/docx_builder.h"

namespace tessaly::identity_repeats {
namespace {

class IdentityRepeats : public ::testing::Test {
 protected:
  void SetUp() override {
    place_names::use_place_name_data_file(testing::source_dir() / "src/engine/data" /
                                          std::string(place_name_database::DATA_FILE_NAME));
  }
  void TearDown() override { place_names::use_place_name_data_file(std::nullopt); }
};

std::vector<std::string> texts_of(const std::vector<SearchForm>& forms) {
  std::vector<std::string> out;
  for (const auto& form : forms) out.push_back(text::from_u32(form.text));
  return out;
}

bool holds(const std::vector<std::string>& forms, const std::string& form) {
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

TEST_F(IdentityRepeats, ACompanyGivesItsShortForms) {
  const auto forms = texts_of(unit_forms("杭州澜舟信息技术有限公司"));
  for (const char* form : {"杭州澜舟信息技术有限公司", "杭州澜舟信息技术", "澜舟信息技术", "澜舟信息技术公司", "澜舟公司",
                           "澜舟集团", "澜舟杭州公司", "杭州澜舟", "澜舟"}) {
    SCOPED_TRACE(form);
    EXPECT_TRUE(holds(forms, form));
  }
  // A brand that is an ordinary word stands for the firm only with its region.
  const auto worded = texts_of(unit_forms("上海飞机制造有限公司"));
  EXPECT_TRUE(holds(worded, "上海飞机"));
  EXPECT_FALSE(holds(worded, "飞机制造公司"));
  EXPECT_FALSE(holds(worded, "飞机"));
  // Without a legal suffix the name is searched as it stands.
  EXPECT_EQ(texts_of(unit_forms("北方某某大学")), std::vector<std::string>{"北方某某大学"});
}

TEST_F(IdentityRepeats, APersonStandsAgainSpacedOrByTitle) {
  const std::vector<SearchForm> forms = [] {
    auto all = person_forms("邵振川");
    for (auto& form : titled_forms({"邵振川", "邵立群"})) all.push_back(std::move(form));
    return all;
  }();
  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"审定  邵  振  川", {"邵振川"}},
      {"请邵工确认", {"邵工"}},
      // A name glued into a longer word, or a title that is part of a word behind it.
      {"邵振川菜", {}},
      {"邵工作量", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> found;
    for (const auto& repeat : find_repeats(c.text, forms)) found.push_back(repeat.value);
    EXPECT_EQ(found, c.found);
  }
  // One title for two found persons of a surname names both.
  const auto titled = titled_forms({"邵振川", "邵立群"});
  const auto engineer = std::find_if(titled.begin(), titled.end(), [](const SearchForm& f) { return f.text == U"邵工"; });
  ASSERT_NE(engineer, titled.end());
  EXPECT_EQ(engineer->repeats, "邵振川、邵立群");
  // A name that is an ordinary word is never searched.
  EXPECT_TRUE(person_forms("高峰").empty());
}

// A found name makes a list in running text a list of people: the other items are names too, rare
// given names and the last item before its verb included; a list of things it stands among is not.
TEST_F(IdentityRepeats, TheListAFoundNameStandsIn) {
  using Spans = std::vector<std::pair<long long, long long>>;
  EXPECT_EQ(list_mates("其中邵振川、芮召普、张俸铭、江嘉晋负责本项目的研发工作。", {{2, 5}}),
            (Spans{{6, 9}, {10, 13}, {14, 17}}));
  EXPECT_TRUE(list_mates("采购苹果、香蕉、邵振川", {{8, 11}}).empty());
  EXPECT_TRUE(list_mates("芮召普、张俸铭、江嘉晋", {}).empty());
}

}  // namespace
}  // namespace tessaly::identity_repeats
