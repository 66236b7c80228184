/*
 * Checks text normalisation, compact text and character n-grams against tables of exact UTF-8
 * strings. Normalised text has its compatibility forms folded as NFKC does and its white space
 * reduced; compact text loses white space altogether. The n-gram cases then show that grams are
 * cut from the compact text, so spacing and full-width forms don't affect matching.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/similarity/duplicate_normalizer.h"

namespace tessaly {
namespace {

using duplicate_normalizer::character_ngrams;
using duplicate_normalizer::compact_for_matching;
using duplicate_normalizer::normalize_text;

struct NormaliseCase {
  const char* name;
  std::string input;
  std::string normalised;
  std::string compact;
};

TEST(DuplicateNormalizer, NormalisedAndCompactForms) {
  const NormaliseCase cases[] = {
      {"empty", "", "", ""},
      {"only white space", " \t\u3000\u00A0\n", "", ""},
      {"full-width letters and digits", "ＡＢＣ１２３", "ABC123", "ABC123"},
      {"full-width punctuation", "（１）：项目概况", "(1):项目概况", "(1):项目概况"},
      {"ideographic space", "\u3000\u3000正文\u3000\u3000内容\u3000", "正文 内容", "正文内容"},
      {"no-break spaces", "a\u00A0\u00A0b\u00A0", "a b", "ab"},
      {"information separators", "\u001C甲\u001D乙\u001E\u001F丙", "甲 乙 丙", "甲乙丙"},
      {"next line and line separators", "上\u0085下\u2028左\u2029右", "上 下 左 右", "上下左右"},
      {"mixed runs", "  多个   空格\t\r\n换行  ", "多个 空格 换行", "多个空格换行"},
      {"en and em spaces", "a\u2002b\u2003c\u205Fd", "a b c d", "abcd"},
      {"compatibility characters", "㎏①ﬁⅫ", "kg1fiXII", "kg1fiXII"},
      {"composition", "e\u0301", "\u00E9", "\u00E9"},
      // U+200B is a format character, not white space: it is kept.
      {"zero-width space kept", "甲\u200B乙", "甲\u200B乙", "甲\u200B乙"},
      {"outside the BMP", "𠀀 😀", "𠀀 😀", "𠀀😀"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_text(c.input), c.normalised) << c.name;
    EXPECT_EQ(compact_for_matching(c.input), c.compact) << c.name;
  }
}

// A text of n code points gives n - size + 1 windows, so seven characters at size 5 give three. A
// shorter non-empty text is its own single gram, and an empty one gives none.
TEST(DuplicateNormalizer, NgramsOfTheCompactText) {
  using Set = std::set<std::string>;
  struct Case {
    const char* name;
    std::string input;
    std::size_t size;
    Set grams;
  };
  const Case cases[] = {
      {"empty", "", 5, {}},
      {"white space only", " \u3000\t", 5, {}},
      {"shorter than the size", "甲乙", 5, {"甲乙"}},
      {"exactly the size", "甲乙丙丁戊", 5, {"甲乙丙丁戊"}},
      {"exact size after white space goes", "甲 乙\u3000丙 丁 戊", 5, {"甲乙丙丁戊"}},
      {"longer", "甲乙丙丁戊己庚", 5, {"甲乙丙丁戊", "乙丙丁戊己", "丙丁戊己庚"}},
      {"longer through white space", "甲乙 丙丁\u00A0戊己", 5, {"甲乙丙丁戊", "乙丙丁戊己"}},
      {"repeats counted once", "aaaaaaaa", 5, {"aaaaa"}},
      {"full-width folded first", "ＡＢＣＤＥＦ", 5, {"ABCDE", "BCDEF"}},
      {"code points, not bytes", "𠀀𠀁𠀂𠀃𠀄𠀅", 5, {"𠀀𠀁𠀂𠀃𠀄", "𠀁𠀂𠀃𠀄𠀅"}},
      {"other size", "abab", 2, {"ab", "ba"}},
  };
  // Comparing sets hides repeats: eight "a" make four windows but one gram.
  for (const auto& c : cases) EXPECT_EQ(character_ngrams(c.input, c.size), c.grams) << c.name;
  // Leaving the size out must mean 5.
  EXPECT_EQ(character_ngrams("甲乙丙丁戊己"), (Set{"甲乙丙丁戊", "乙丙丁戊己"}));
}

}  // namespace
}  // namespace tessaly
