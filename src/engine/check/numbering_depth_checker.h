#pragma once
// Numbering depth analysis: recognises the number at the start of a heading or body paragraph
// (typed or taken from Word's automatic label), compares its written form with a user's sample,
// and, over all numbered items of a document, finds hierarchy faults, sequence faults, mixed
// number styles, repeated titles and lone sub-items. Pure: it reads no document, keeps no state.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaly::numbering_depth_checker {

// A value that is a text, an integer or nothing (Word's numbering instance id, outline level).
// 5 and "5" are different values.
using IdValue = std::variant<std::monostate, long long, std::string>;

// The number recognised at the start of a text.
struct NumberToken {
  std::string raw;                 // as written, mark included
  std::vector<long long> values;   // one per group: 「3.2.1」 gives 3, 2, 1
  std::string family;              // chapter, parenthesized, suffix_parenthesized, circled, decimal, arabic, chinese, letter
  std::string separator;           // the mark after the number
  std::string internal_separator;  // the dot between decimal groups
  std::string expected_token;      // the number in the sample's style; empty without a sample
  bool format_matches = true;      // the written style fits the sample's (true without one)
  bool from_auto_numbering = false;
  bool needs_manual_review = false;  // may be the name of a work area or section (「3工区」)
  bool operator==(const NumberToken&) const = default;
};

// One heading or body paragraph submitted by the caller.
struct NumberingItem {
  std::string text;
  long long position = 0;    // order key; the body paragraph index for body items
  std::string source_kind;   // "heading" or "body"
  std::optional<long long> level;
  std::string expected_sample;
  std::optional<long long> page;  // used only in the location text
  std::string parent_id;
  std::string parent_title;
  std::string item_id;
  std::string list_id;
  std::optional<double> indent;  // left indent in points
  IdValue numbering_id;
  std::string auto_number_label;
  bool hierarchy_context_available = false;
  IdValue word_outline_level;  // informational
  std::optional<bool> font_matches;
  std::optional<bool> size_matches;
  bool context_confirmed = false;
  std::string location;  // replaces the default location text when set
};

struct NumberingIssue {
  std::string code;
  std::string check_item;
  std::string requirement;
  std::string actual;
  std::string parent_title;
  std::string previous_number;
  std::string expected_number;
  std::string first_location;
  std::string duplicate_location;
  std::string result;
  std::string excerpt;
  bool operator==(const NumberingIssue&) const = default;
};

// The number at the start of `text`, read from `auto_number_label` instead when that is not
// blank. Nullopt for no number, and for typed texts that only begin with a quantity, a date, a
// dimension, a page reference or a contents line's page number. The text of a `heading` the
// document declares opens with its number even before a word that begins like a unit
// (「3项目介绍」, 「7.1日志功能」); only a year (「2024年」) stays a quantity there.
std::optional<NumberToken> parse_number_candidate(std::string_view text, std::string_view expected_sample = "",
                                                  std::string_view auto_number_label = "", bool heading = false);

// The issues of all items, processed in a stable order of `position`: recognition, hierarchy
// per kind, then sequences, mixed styles, repeated titles and lone sub-items group by group.
std::vector<NumberingIssue> analyze_numbering_depth(const std::vector<NumberingItem>& items);

}  // namespace tessaly::numbering_depth_checker
