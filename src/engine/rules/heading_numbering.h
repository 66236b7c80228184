#pragma once
// Heading-number samples: one example per heading level of how a heading is numbered ("一、",
// "1.1", "（一）", "①", "A." ...) or "无编号" for headings without a number. A sample becomes a
// test on the beginning of a heading text; only the sample's family counts, not its value.
#include <string>
#include <string_view>

#include "engine/base/json.h"

namespace tessaly::heading_numbering {

// The Chinese numeral characters a sample or a heading number may use.
inline constexpr std::string_view CHINESE_NUMERAL = "一二三四五六七八九十百千万";
// The 20 circled numbers U+2460 to U+2473.
inline constexpr std::string_view CIRCLED_NUMERAL = "①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳";
// The marks that may close a number: 、 . ． 。
inline constexpr std::string_view TRAILING_MARKS = "、.．。";
// The marks of the older multi-example form.
inline constexpr std::string_view LEGACY_SAMPLE_MARKS = "、。";
// The sample that means "no number".
inline constexpr std::string_view NO_NUMBER_SAMPLE = "无编号";

struct LevelKey {
  int level;
  std::string_view key;
};
// Rule key of each level's sample (level 1's key has the longer form).
inline constexpr LevelKey HEADING_PATTERN_KEYS[] = {
    {1, "level1_number_pattern"}, {2, "level2_pattern"}, {3, "level3_pattern"},
    {4, "level4_pattern"},        {5, "level5_pattern"}, {6, "level6_pattern"},
};
// Rule key of each level's switch.
inline constexpr LevelKey HEADING_ENABLE_KEYS[] = {
    {1, "level1_enabled"}, {2, "level2_enabled"}, {3, "level3_enabled"},
    {4, "level4_enabled"}, {5, "level5_enabled"}, {6, "level6_enabled"},
};

// The sample's text with every white-space character removed; empty for null or false.
// Every function takes the sample as a value of any kind (a text, null, false, ...).
std::string clean_heading_sample(const json::Value& sample);

// Whether the beginning of the heading text fits the sample.
bool heading_sample_matches(const json::Value& sample, std::string_view text);

// "不应带编号" for "无编号", "编号样例" and the cleaned sample for any other sample, or "".
std::string heading_sample_requirement(const json::Value& sample);

// The cleaned sample, reduced to its first example when it is an older list of examples
// ("一、二、三、" gives "一、", "1.1、1.2、" gives "1.1、").
std::string simplify_legacy_heading_sample(const json::Value& sample);

}  // namespace tessaly::heading_numbering
