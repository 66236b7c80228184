#pragma once
// Person names in one piece of text, read with the person-name model and the text's own shape: a
// person label before them (with a colon, spaces or a tab between, or glued on), a bracketed role
// or a title behind them (老师, 教授, 先生 ...), a number glued on, a list of names, a cover line
// after a unit, a paragraph that is a name alone. Offsets in code points of the text given.
#include <string_view>
#include <vector>

#include "engine/check/anonymity_candidates.h"

namespace tessaly::person_names {

// The persons the text shows by itself. Confidence "高" where a label and the model agree, "中"
// where only one of them speaks for the name (a title, a glued number, a list, a cover line).
std::vector<anonymity_candidates::Candidate> extract_person_candidates(std::string_view text);

// The persons that make up a value a person label holds (the cell under or beside it, the
// paragraph after it): one name, or a list of names separated by "、", commas or blanks. "高" for
// a name the model knows, "中" for one it does not but whose surname it knows; ordinary words
// are none.
std::vector<anonymity_candidates::Candidate> person_values(std::string_view value);

// Whether the text ends with a person label (a colon behind it optional): "学生姓名：", "作者".
bool ends_with_person_label(std::string_view text);

}  // namespace tessaly::person_names
