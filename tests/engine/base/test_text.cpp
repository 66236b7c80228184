/*
 * Checks the text helpers, which work on UTF-8 strings but count and classify by code point. Most
 * tests compare with groups of the shared base_cases table, where an entry holds the input first
 * and the expected results after it. Damaged UTF-8 gets two tests of its own, one of them
 * comparing rstrip with a simple forward decoder over thousands of generated strings.
 */
#include <gtest/gtest.h>

#include "base_cases.h"
#include "engine/base/text.h"

namespace tessaly {
namespace {

using testing::base_cases;

std::vector<std::string> strings(const json::Value& v) { return v.get<std::vector<std::string>>(); }

TEST(Text, LengthsAndSlicesCountCodePoints) {
  for (const auto& c : base_cases()["lengths"]) EXPECT_EQ(text::length(c[0].get<std::string>()), c[1].get<std::size_t>());
  for (const auto& c : base_cases()["slices"]) {
    // A null in the table means no stop, so the slice runs to the end of the text.
    std::optional<long long> stop;
    if (!c[2].is_null()) stop = c[2].get<long long>();
    EXPECT_EQ(text::slice(c[0].get<std::string>(), c[1].get<long long>(), stop), c[3].get<std::string>())
        << c.dump();
  }
  // Three code points, which take 7 bytes here; cutting by bytes would split a character.
  EXPECT_EQ(text::left("中文ab", 3), "中文a");
  EXPECT_EQ(text::right("中文ab", 3), "文ab");
  EXPECT_EQ(text::left("ab", 10), "ab");
}

TEST(Text, StripSplitAndCollapseUseUnicodeWhiteSpace) {
  for (const auto& c : base_cases()["strips"]) {
    auto s = c[0].get<std::string>();
    EXPECT_EQ(text::strip(s), c[1].get<std::string>()) << c.dump();
    EXPECT_EQ(text::lstrip(s), c[2].get<std::string>()) << c.dump();
    EXPECT_EQ(text::rstrip(s), c[3].get<std::string>()) << c.dump();
    EXPECT_EQ(text::split_whitespace(s), strings(c[4])) << c.dump();
    EXPECT_EQ(text::collapse_whitespace(s), c[5].get<std::string>()) << c.dump();
  }
  EXPECT_EQ(text::strip("——标题——", "—"), "标题");
  EXPECT_EQ(text::split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  // The third argument limits the number of cuts, so the rest stays in one piece.
  EXPECT_EQ(text::split("a,b,c", ",", 1), (std::vector<std::string>{"a", "b,c"}));
  EXPECT_EQ(text::remove_whitespace(" 中\u3000文 "), "中文");
}

TEST(Text, StripFromTheRightReadsDamagedUtf8AsForwardDecodingDoes) {
  // The right end is found walking back; it must cut where reading from the start would, also
  // when stray continuation bytes, cut-off sequences or overlong forms sit next to white space.
  const std::vector<std::string> pieces = {"中", " ", "\u3000", "\x80", "\xE4\xB8", "\xF0\x9F\x98\x80",
                                           "\xF8", "\xC0\x80", "a"};
  // A plain reference for rstrip. decode_next moves pos past each character, and last_end
  // remembers where the last one to keep ended. For "a 中 " that is byte 5 of 6, so only the final
  // space goes.
  auto forward_rstrip = [](std::string_view s, auto keep_stripping) {
    std::size_t pos = 0, last_end = 0;
    while (pos < s.size())
      if (!keep_stripping(text::decode_next(s, pos))) last_end = pos;
    return std::string(s.substr(0, last_end));
  };
  auto replacement = [](char32_t cp) { return cp == text::REPLACEMENT; };
  std::vector<std::string> inputs = {""};
  // Each round adds every present input extended by each of the 9 pieces, so the list grows
  // tenfold: 1, 10, 100, 1000, 10000 strings of up to four pieces. Shorter strings are extended
  // again in later rounds, so duplicates occur and do no harm.
  for (int length = 0; length < 4; ++length) {
    // Collected apart, because adding to inputs while the loop walks it would invalidate its
    // iterators.
    std::vector<std::string> longer;
    for (const auto& prefix : inputs)
      for (const auto& piece : pieces) longer.push_back(prefix + piece);
    inputs.insert(inputs.end(), longer.begin(), longer.end());
  }
  for (const auto& s : inputs) {
    // The leading :: is needed, since tessaly::testing would be found first. PrintToString shows
    // the damaged bytes as escapes.
    EXPECT_EQ(text::rstrip(s), forward_rstrip(s, text::is_space)) << ::testing::PrintToString(s);
    // Damaged bytes decode as U+FFFD, so stripping that character has to remove them as well.
    EXPECT_EQ(text::rstrip(s, "\uFFFD"), forward_rstrip(s, replacement)) << ::testing::PrintToString(s);
  }
}

TEST(Text, SplitLines) {
  for (const auto& c : base_cases()["splitlines"])
    EXPECT_EQ(text::splitlines(c[0].get<std::string>()), strings(c[1])) << c.dump();
}

TEST(Text, CaseAndNormalisation) {
  for (const auto& c : base_cases()["folds"]) {
    auto s = c[0].get<std::string>();
    EXPECT_EQ(text::lower(s), c[1].get<std::string>()) << s;
    EXPECT_EQ(text::upper(s), c[2].get<std::string>()) << s;
    EXPECT_EQ(text::casefold(s), c[3].get<std::string>()) << s;
    EXPECT_EQ(text::nfkc(s), c[4].get<std::string>()) << s;
  }
}

TEST(Text, NumberParsingAcceptsUnicodeDigits) {
  for (const auto& c : base_cases()["ints"]) {
    auto got = text::parse_int(c[0].get<std::string>());
    // Null marks a text that must be refused, which differs from a text that means zero.
    if (c[1].is_null())
      EXPECT_FALSE(got.has_value()) << c.dump();
    else
      EXPECT_EQ(got, c[1].get<long long>()) << c.dump();
  }
  for (const auto& c : base_cases()["floats"]) {
    auto got = text::parse_float(c[0].get<std::string>());
    if (c[1].is_null()) {
      EXPECT_FALSE(got.has_value()) << c.dump();
    } else {
      // ASSERT, because got is dereferenced below.
      ASSERT_TRUE(got.has_value()) << c.dump();
      // The expected number is stored as text, as JSON has no NaN. NaN is tested with isnan
      // because it does not equal itself.
      auto expected = c[1].get<std::string>();
      if (expected == "nan")
        EXPECT_TRUE(std::isnan(*got));
      else
        EXPECT_EQ(*got, *text::parse_float(expected)) << c.dump();
    }
  }
}

TEST(Text, CharacterClasses) {
  EXPECT_EQ(text::digit_value(U'５'), 5);
  EXPECT_EQ(text::digit_value(U'٣'), 3);
  // Only decimal digits have a value: the circled ① and the numeral 五 are refused, while
  // full-width and Arabic-Indic digits count.
  EXPECT_EQ(text::digit_value(U'①'), -1);
  EXPECT_EQ(text::digit_value(U'五'), -1);
  EXPECT_TRUE(text::is_cjk_ideograph(U'中'));
  EXPECT_FALSE(text::is_cjk_ideograph(U'。'));
  EXPECT_EQ(text::general_category(U'中'), "Lo");
  EXPECT_EQ(text::general_category(U'，'), "Po");
  // The zero-width space is a format character, not a space separator.
  EXPECT_EQ(text::general_category(0x200B), "Cf");
  EXPECT_EQ(text::east_asian_width(U'Ａ'), "F");
  EXPECT_EQ(text::east_asian_width(U'中'), "W");
  EXPECT_EQ(text::east_asian_width(U'a'), "Na");
  EXPECT_EQ(text::ascii_digits("第１２章"), "第12章");
  EXPECT_TRUE(text::is_all_decimal("１２3"));
  // Empty text has no digit and so does not count as decimal.
  EXPECT_FALSE(text::is_all_decimal(""));
}

TEST(Text, InvalidUtf8DecodesAsReplacement) {
  // 0xFF can't occur in UTF-8 and 0xC3 lacks its second byte. Each becomes one replacement
  // character, which makes three with the a.
  std::string bad = "a\xff\xc3";
  EXPECT_EQ(text::length(bad), 3u);
  EXPECT_EQ(text::to_u32(bad), (std::u32string{U'a', text::REPLACEMENT, text::REPLACEMENT}));
  EXPECT_EQ(text::compare("a", "b"), -1);
  EXPECT_EQ(text::compare("中", "a"), 1);
}

}  // namespace
}  // namespace tessaly
