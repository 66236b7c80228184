/*
 * Checks the table of Chinese font size names against the rule model's table, and the conversions
 * between point values and the names shown to users. Points are kept as decimal text, so the cases
 * compare strings exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/json.h"
#include "engine/rules/rule_parser.h"
#include "ui_qt/widgets/font_size_names.h"

using tessaly::json::Value;
namespace fs = tessaly::font_size_names;

TEST(FontSizeNames, AgreeWithTheRuleModelsSizeTable) {
  // Must hold before the loop, which reads both tables with the same index. The order of the
  // entries has to agree too.
  ASSERT_EQ(std::size(tessaly::rule_parser::FONT_SIZE_MAP), fs::CHINESE_FONT_SIZES.size());
  for (std::size_t i = 0; i < fs::CHINESE_FONT_SIZES.size(); ++i) {
    const auto& ours = fs::CHINESE_FONT_SIZES[i];
    const auto& model = tessaly::rule_parser::FONT_SIZE_MAP[i];
    EXPECT_EQ(ours.name, model.name);
    EXPECT_EQ(std::stod(std::string(ours.points)), model.points) << ours.name;
    // The table's own point texts must already be in normal form, or lookups by normalised text
    // would miss them.
    EXPECT_EQ(fs::normalize_points(Value(std::string(ours.points))), ours.points);
  }
}

// Numbers lose surrounding spaces, one "pt" suffix, exponents and trailing zeros, so "250E-2"
// gives "2.5". The 19-decimal case would be rounded by a double and must come back in full. Text
// that is not a number is trimmed and lowercased, and "12ptpt" loses just one suffix.
TEST(FontSizeNames, PointsNormaliseAsDecimalText) {
  struct Case {
    Value in;
    const char* out;
  };
  const Case cases[] = {
      {"10.50", "10.5"},    {"10.5pt", "10.5"},     {"10.5 PT", "10.5"},  {" 12.0 ", "12"},
      {"1E+1", "10"},       {"1e1", "10"},          {"-0", "0"},          {"-0.00", "0"},
      {"0.10", "0.1"},      {".5", "0.5"},          {"5.", "5"},          {"+7.50", "7.5"},
      {"1.5e-3", "0.0015"}, {"250E-2", "2.5"},      {"１２", "12"},       {"-3.10", "-3.1"},
      {"100", "100"},       {"0.1000000000000000055", "0.1000000000000000055"},
      {"小四", "小四"},     {"ABC", "abc"},         {"12ptpt", "12pt"},   {"1e", "1e"},
      {"1.2.3", "1.2.3"},   {"", ""},               {"   ", ""},          {"pt", ""},
      {nullptr, ""},        {false, ""},            {10.5, "10.5"},       {12, "12"},
      {"1e999999", "1e999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::normalize_points(c.in), c.out) << c.in.dump();
}

TEST(FontSizeNames, RoundTripsBetweenPointsAndNames) {
  struct Case {
    Value stored;
    const char* shown;
    // The normalised value, not the stored one: "10.50" is shown as 五号 and read back as "10.5".
    const char* read_back;
  };
  const Case cases[] = {
      {"10.50", "五号", "10.5"},
      {"10.5pt", "五号", "10.5"},
      {"10.5 PT", "五号", "10.5"},
      {"42", "初号", "42"},
      {"5.0", "八号", "5"},
      {"11", "自定义（11磅）", "11"},
      {"11.25", "自定义（11.25磅）", "11.25"},
      {"小四", "自定义（小四磅）", "小四"},
      {"", "", ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    const std::string shown = fs::pt_to_chinese_size(c.stored);
    EXPECT_EQ(shown, c.shown);
    // Reads back the text actually produced, so the two functions are tested as a pair.
    EXPECT_EQ(fs::chinese_size_to_pt(Value(shown)), c.read_back);
  }
  // Covers input that users may type themselves: spaces around a name, a custom size with or
  // without a number, a bare number, and an unknown name, which is treated as plain text.
  struct Read {
    const char* shown;
    const char* points;
  };
  for (const Read& r : {Read{"五号", "10.5"}, Read{" 小四 ", "12"}, Read{"自定义（10.50磅）", "10.5"},
                        Read{"自定义（磅）", ""}, Read{"13.0", "13"}, Read{"五号X", "五号x"}})
    EXPECT_EQ(fs::chinese_size_to_pt(Value(r.shown)), r.points) << r.shown;
}
