#include "engine/check/identity_numbers.h"

#include <algorithm>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/anonymity_candidates.h"

namespace tessaly::identity_numbers {

namespace {

// A name glued to its number, behind a colon, a list mark or white space; the number ends the
// text or stands before a list mark, white space or a full stop.
const regex::Regex& glued_pattern() {
  static const regex::Regex pattern(
      R"((?:^|(?<=[：:、，,；;\s]))([\u4e00-\u9fff]{2,4})(\d{6,13})(?=$|[、，,；;\s。）)]))");
  return pattern;
}

// The label in front of a colon: the ideographs that end right before it.
const regex::Regex& label_before_colon() {
  static const regex::Regex pattern(R"(([\u4e00-\u9fff]{1,8})\s*[：:]\s*$)");
  return pattern;
}

// Person labels by their last character: 组长, 组员, 成员, 负责人, 作者, 姓名, 学生, 导师, 名单.
bool is_person_label(std::u32string_view label) {
  static constexpr std::u32string_view endings = U"长员人者名生师单";
  return !label.empty() && endings.find(label.back()) != std::u32string_view::npos;
}

// The system's own user folders, which name nobody.
bool is_system_folder(std::string_view name) {
  static constexpr std::string_view folders[] = {"public", "default", "default user", "all users", "administrator",
                                                 "defaultapppool", "user", "admin"};
  const std::string folded = text::lower(text::strip(name));
  return std::find(std::begin(folders), std::end(folders), folded) != std::end(folders);
}

}  // namespace

std::vector<NumberMatch> glued_staff_numbers(std::string_view text) {
  std::vector<NumberMatch> found;
  const auto matches = glued_pattern().finditer(text);
  if (matches.empty()) return found;
  const std::u32string wide = text::to_u32(text);
  // A list of two or more glued numbers stands on its own; a single one needs a person label.
  const bool list = matches.size() >= 2;
  for (const auto& match : matches) {
    if (!list) {
      const std::string before = text::from_u32(wide.substr(0, static_cast<std::size_t>(match.start())));
      const auto label = label_before_colon().search(before);
      if (!label || !is_person_label(text::to_u32(label->group(1)))) continue;
    }
    found.push_back({std::string(anonymity_candidates::KIND_STAFF_NUMBER), match.group(2), match.start(2),
                     match.end(2)});
  }
  return found;
}

std::vector<NumberMatch> path_accounts(std::string_view text) {
  static const regex::Regex tencent(R"(Tencent(?: |%20)Files(?:\\|/)+([1-9]\d{4,11})(?=\\|/))", regex::IGNORECASE);
  static const regex::Regex user_folder(
      R"((?:^|\\|/)(?:Users|Documents(?: |%20)and(?: |%20)Settings)(?:\\|/)+([^\\/:*?"<>|\r\n]{1,64}?)(?=\\|/))",
      regex::IGNORECASE);
  std::vector<NumberMatch> found;
  for (const auto& match : tencent.finditer(text))
    found.push_back({std::string(anonymity_candidates::KIND_CHAT_ACCOUNT), match.group(1), match.start(1),
                     match.end(1)});
  for (const auto& match : user_folder.finditer(text)) {
    std::string name = text::replace_all(match.group(1), "%20", " ");
    if (text::is_blank(name) || is_system_folder(name)) continue;
    found.push_back({std::string(anonymity_candidates::KIND_LOGIN_ACCOUNT), text::strip(name), match.start(1),
                     match.end(1)});
  }
  std::sort(found.begin(), found.end(), [](const NumberMatch& a, const NumberMatch& b) { return a.start < b.start; });
  return found;
}

bool is_compact_date(std::u32string_view digits) {
  if (digits.size() != 8) return false;
  int value[8];
  for (std::size_t i = 0; i < 8; ++i) {
    if (digits[i] < U'0' || digits[i] > U'9') return false;
    value[i] = static_cast<int>(digits[i] - U'0');
  }
  const int year = value[0] * 1000 + value[1] * 100 + value[2] * 10 + value[3];
  const int month = value[4] * 10 + value[5];
  const int day = value[6] * 10 + value[7];
  if (year < 1950 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && !leap ? 28 : days[month - 1]);
}

std::vector<std::pair<long long, long long>> non_telephone_spans(std::string_view text) {
  // A number behind a label of dates, codes and serial numbers.
  static const regex::Regex labelled(
      R"((?:日期|时间|标识|编号|编码|序号|单号|批号|代码|证号|文号|货号|型号|版本号|流水号|订单号|合同号|项目号|登记号|注册号|税号)[ \t\u3000]*[：:]?[ \t\u3000]*([0-9A-Za-z][0-9A-Za-z_.\-]*))");
  // A run of letters and digits, the pieces joined by "-", "_" or ".".
  static const regex::Regex token(R"([0-9A-Za-z]+(?:[_.\-][0-9A-Za-z]+)*)");
  // What a telephone token may be as a whole: a number with an optional area code.
  static const regex::Regex telephone_token(R"((?:0\d{2,3}-?)?\d{7,8})");
  static const regex::Regex digits(R"((?<!\d)\d{8}(?!\d))");
  // A value assigned or computed ("picid=\"38354861\"", "262144*100=26214400").
  static const regex::Regex computed(R"((?<=[=*×÷+])["']?(\d+)|(\d+)(?=["']?\s*[=*×÷+]))");
  std::vector<std::pair<long long, long long>> spans;
  for (const auto& match : labelled.finditer(text)) spans.emplace_back(match.start(1), match.end(1));
  for (const auto& match : token.finditer(text)) {
    const std::string piece = match.group();
    if (!telephone_token.fullmatch(piece)) spans.emplace_back(match.start(), match.end());
  }
  for (const auto& match : digits.finditer(text))
    if (is_compact_date(text::to_u32(match.group()))) spans.emplace_back(match.start(), match.end());
  for (const auto& match : computed.finditer(text)) {
    const std::size_t group = match.matched(1) ? 1 : 2;
    spans.emplace_back(match.start(group), match.end(group));
  }
  return spans;
}

}  // namespace tessaly::identity_numbers
