#pragma once
// The rule set: the flat mapping of the named settings that say which checks run and against
// which values, its default values and canonical key order, the tables of allowed strategy values
// and retired keys, the Chinese font-size names and the readers of sizes and outline levels.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/json.h"
#include "engine/rules/rule_settings.h"

namespace tessaly::rule_parser {

// ---------------------------------------------------------------------------------------------
// Default rule set

// Every setting with its default, in canonical order (the rows of rule_settings).
std::span<const rule_settings::RuleSetting> default_rule_entries();

// Read access to the default rule set, built once on first use and never changed. It is an
// object with constant initialisation, so other modules' static tables may use it safely.
// Whoever needs a working copy copies the value (`json::Value copy = *DEFAULT_RULES;`).
struct DefaultRules {
  const json::Value& get() const;
  const json::Value& operator*() const { return get(); }
  const json::Value* operator->() const { return &get(); }
  operator const json::Value&() const { return get(); }  // NOLINT: deliberate implicit view
  const json::Value& operator[](std::string_view key) const;  // throws for an unknown key
  bool contains(std::string_view key) const;
  std::size_t size() const;
  // Position of a key in the canonical order, or nullopt when it is not a rule key.
  std::optional<std::size_t> index_of(std::string_view key) const;
};
inline constexpr DefaultRules DEFAULT_RULES{};

// ---------------------------------------------------------------------------------------------
// Tables

struct StrategyOptions {
  std::string_view key;
  std::span<const std::string_view> values;
};

inline constexpr std::string_view PROJECT_RESIDUAL_POLICY_OPTIONS[] = {"不检查", "候选人工复核"};
inline constexpr std::string_view HEADER_FOOTER_STRATEGY_OPTIONS[] = {"不检查", "不允许页眉页脚"};
inline constexpr std::string_view PAGE_NUMBER_STRATEGY_OPTIONS[] = {"不允许页码", "允许页码并检查格式",
                                                                    "不检查"};
inline constexpr std::string_view PICTURE_GRAPHIC_STRATEGY_OPTIONS[] = {
    "禁止图片与对象", "允许但定位后人工复核", "正文禁止图表，仅允许附表/附件", "不检查"};

// The allowed values of the four strategy keys.
inline constexpr StrategyOptions RULE_STRATEGY_OPTIONS[] = {
    {"project_residual_policy", PROJECT_RESIDUAL_POLICY_OPTIONS},
    {"header_footer_strategy", HEADER_FOOTER_STRATEGY_OPTIONS},
    {"page_number_strategy", PAGE_NUMBER_STRATEGY_OPTIONS},
    {"picture_graphic_strategy", PICTURE_GRAPHIC_STRATEGY_OPTIONS},
};
// The allowed values of a strategy key; empty for any other key.
std::span<const std::string_view> strategy_options(std::string_view key);

// Keys of earlier versions (cover page and table of contents), dropped without a word.
inline constexpr std::string_view RETIRED_RULE_FIELDS[] = {
    "cover_font",         "cover_center",         "toc_strategy",         "cover_enabled",
    "cover_size_pt",      "no_toc_enabled",       "toc_page_range",       "cover_alignment",
    "cover_page_range",   "cover_color_black",    "toc_presence_rule",    "cover_review_enabled",
    "toc_page_number_rule", "cover_line_spacing_pt", "cover_first_indent_chars",
};
bool is_retired_rule_field(std::string_view key);

struct FontSizeName {
  std::string_view name;
  double points;
};
// The 16 Chinese font-size names and their points; the order decides which name wins when a
// text holds several.
inline constexpr FontSizeName FONT_SIZE_MAP[] = {
    {"初号", 42}, {"小初", 36}, {"一号", 26},  {"小一", 24}, {"二号", 22},  {"小二", 18},
    {"三号", 16}, {"小三", 15}, {"四号", 14},  {"小四", 12}, {"五号", 10.5}, {"小五", 9},
    {"六号", 7.5}, {"小六", 6.5}, {"七号", 5.5}, {"八号", 5},
};

struct SizeNameByPoints {
  double points;
  std::string_view name;
};
// The reverse of FONT_SIZE_MAP: points to name (the points are all distinct).
inline constexpr SizeNameByPoints SIZE_NAME_BY_PT[] = {
    {42, "初号"}, {36, "小初"}, {26, "一号"},  {24, "小一"}, {22, "二号"},  {18, "小二"},
    {16, "三号"}, {15, "小三"}, {14, "四号"},  {12, "小四"}, {10.5, "五号"}, {9, "小五"},
    {7.5, "六号"}, {6.5, "小六"}, {5.5, "七号"}, {5, "八号"},
};
// The name whose points equal `points` exactly, if any.
std::optional<std::string_view> size_name_by_pt(double points);

struct ChineseNumeral {
  std::string_view numeral;
  int value;
};
// Chinese numerals read by the outline-level reader, in the order they are tried.
inline constexpr ChineseNumeral CHINESE_NUM_MAP[] = {
    {"一", 1}, {"壹", 1}, {"二", 2}, {"贰", 2}, {"两", 2}, {"三", 3}, {"叁", 3}, {"四", 4},
    {"肆", 4}, {"五", 5}, {"伍", 5}, {"六", 6}, {"七", 7}, {"八", 8}, {"九", 9}, {"十", 10},
};

// ---------------------------------------------------------------------------------------------
// Readers

// Switch truth: on when the value is truthy and its text, lower-cased, is none of "否", "0",
// "no" and "false". The text is not trimmed: " no" is on.
bool rule_switch_on(const json::Value& value);

// The points of a size given as a Chinese size name or a number, written compactly ("12",
// "10.5"); the empty text when there is none.
std::string font_size_to_pt(const json::Value& value);
// The display form of a size: its Chinese name when it is one of the 16, else the compact
// number, else the text without unit words.
std::string font_size_label(const json::Value& value);
// The outline level (1 to 9) written in a value, or nullopt.
std::optional<int> outline_level_to_int(const json::Value& value);

}  // namespace tessaly::rule_parser
