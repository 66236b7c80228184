#pragma once
// Names of companies, schools, institutes and other units in one piece of text: Chinese names by
// their suffix (有限公司 and its kinds, a branch behind its company, 大学, 学院, 研究院 and the like, a
// name written with its characters spaced apart), Japanese names with 株式会社 and its kinds,
// English names with their legal or institutional suffix, and the value behind a party or unit
// label when it ends like a unit (a bare 公司 or 集团 only there: in running text they are common
// nouns as often as names). A span starts where the name starts (not at the words,
// numbers or labels before it) and ends where the name ends. Plain text in; offsets in code
// points, end exclusive.
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::organisation_names {

struct UnitSpan {
  std::string value;  // the name, white space removed (English names keep single blanks)
  long long start = 0;
  long long end = 0;
  bool operator==(const UnitSpan&) const = default;
};

// Every unit name of the text, in text order, none overlapping.
std::vector<UnitSpan> find_organisations(std::string_view text);

// The unit behind a party or unit label ("甲方：", "乙方:", "采购人：", "单位名称：", "工作单位："),
// up to a comma, full stop, semicolon or line feed, when it ends like a unit (公司, 集团, 大学, 厅,
// 局, 中心, ...); and the unit behind an English form's label ("School:", "Company:",
// "Affiliation:") up to a comma, semicolon or line end.
std::vector<UnitSpan> labelled_units(std::string_view text);

// True when the text (trimmed) is a label unit that ends with a party or unit label, a colon
// optional ("乙方：", "单位名称").
bool ends_with_unit_label(std::string_view text);

// The unit that makes up the whole of `text` (a value cell beside its label), or nothing.
std::vector<UnitSpan> unit_value(std::string_view text);

// True when the label (a colon and white space ignored) names a party or client of the writer's
// ("客户名称", "合作单位", "甲方", "工作单位"): a column or cell it heads holds a unit's name.
bool names_a_party(std::string_view label);

// The unit that a party label's value cell holds: the whole value when it ends like a unit, or when
// it reads as a name of its own (two to forty ideographs, letters, digits, "·" or brackets; no
// sentence mark, no filler such as 无 or 合计, no kind of unit alone, no verb or adjective).
std::vector<UnitSpan> party_value(std::string_view text);

}  // namespace tessaly::organisation_names
