#pragma once
// Numbers and accounts that name a person, found in one piece of text: student and staff numbers
// glued to a name, the accounts that stand in a path (a QQ number in a "Tencent Files" folder, a
// Windows login in a user folder), and the test whether a run of digits that looks like a
// landline is something else (a date, a number after its label, a piece of a longer code, a
// student number or an account). Plain text in, no state; offsets in code points, end exclusive.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::identity_numbers {

// One number or account in the text. `kind` is a candidate kind of anonymity_candidates.
struct NumberMatch {
  std::string kind;
  std::string value;
  long long start = 0;
  long long end = 0;
  bool operator==(const NumberMatch&) const = default;
};

// Student numbers glued to the names of a list or of a person label ("组员：张三19122218、李四
// 19122224"; "组长：王五19122229"): 6 to 13 digits right behind 2 to 4 ideographs that stand
// behind a colon or a list mark, followed by the end, a list mark or white space. A number of a
// number label ("电话：", "编号：") is none.
std::vector<NumberMatch> glued_staff_numbers(std::string_view text);

// Accounts named by a path in the text (a field code, a picture's description, a link target):
// the QQ number of a "Tencent Files\<number>\" folder and the login of a "Users\<name>\" or
// "Documents and Settings\<name>\" folder (the system's own folders such as Public left out).
// Slashes of either kind, doubled or not, and %20 for a blank are read.
std::vector<NumberMatch> path_accounts(std::string_view text);

// True when the digits at [start, end) are a date written yyyymmdd (year 1950 to 2099, a real
// day of a real month).
bool is_compact_date(std::u32string_view digits);

// The spans of the text whose digits are no telephone number although they may look like one:
// dates written yyyymmdd, numbers behind a date, code or number label ("日期", "标识", "编号",
// "序号", "单号", ...), and every run of letters and digits joined by "-", "_" or "." that is
// more than a telephone number (the letters of "SY12345678", the year and serial of
// "HT-2024-12345678"), and numbers assigned or computed ("id=\"N\"", "a*b=N"). The telephone
// phase drops a match that lies inside one of them.
std::vector<std::pair<long long, long long>> non_telephone_spans(std::string_view text);

}  // namespace tessaly::identity_numbers
