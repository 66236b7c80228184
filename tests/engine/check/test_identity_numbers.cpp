// Numbers and accounts of a person in plain text: student numbers glued to names, accounts in the
// folders of a path, and the digits that look like a landline but are a date, a code or a count.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/base/text.h"
#include "engine/check/anonymity_candidates.h"
#include "engine/check/identity_numbers.h"

namespace tessaly::identity_numbers {

void PrintTo(const NumberMatch& m, std::ostream* os) { *os << m.kind << "|" << m.value << "|" << m.start << "-" << m.end; }

namespace {

constexpr auto STAFF = anonymity_candidates::KIND_STAFF_NUMBER;
constexpr auto CHAT = anonymity_candidates::KIND_CHAT_ACCOUNT;
constexpr auto LOGIN = anonymity_candidates::KIND_LOGIN_ACCOUNT;

NumberMatch number(std::string_view kind, std::string value, long long start, long long end) {
  return {std::string(kind), std::move(value), start, end};
}

TEST(IdentityNumbers, StudentNumbersGluedToNames) {
  struct Case {
    std::string text;
    std::vector<NumberMatch> expected;
  };
  const std::vector<Case> cases = {
      // A list of names each with its number.
      {"组员：陈某然19122218、高某晟19122224", {number(STAFF, "19122218", 6, 14), number(STAFF, "19122224", 18, 26)}},
      // One glued number behind a person label.
      {"组长：董某翔19122229", {number(STAFF, "19122229", 6, 14)}},
      // Behind a label of numbers or amounts, or with a unit behind it: no student number.
      {"电话：总机12345678", {}},
      {"合同金额12345678元", {}},
      {"组长：董某翔", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(glued_staff_numbers(c.text), c.expected);
  }
}

TEST(IdentityNumbers, AccountsInTheFoldersOfAPath) {
  struct Case {
    std::string text;
    std::vector<NumberMatch> expected;
  };
  const std::vector<Case> cases = {
      {R"(C:\Users\zhangsan\Documents\Tencent Files\123456789\Image\a.png)",
       {number(LOGIN, "zhangsan", 9, 17), number(CHAT, "123456789", 42, 51)}},
      // A field code doubles its backslashes; a link writes slashes and %20.
      {R"(INCLUDEPICTURE "D:\\QQ\\Tencent Files\\987654321\\FileRecv\\x.jpg" \* MERGEFORMATINET)",
       {number(CHAT, "987654321", 39, 48)}},
      {"file:///C:/Users/li%20si/AppData/Local/Temp/x.png", {number(LOGIN, "li si", 17, 24)}},
      // The system's own folders name nobody; a Tencent folder without a number gives nothing.
      {R"(C:\Users\Public\Pictures\a.png)", {}},
      {R"(C:\Users\Administrator\Desktop\a.png)", {}},
      {R"(E:\Tencent Files\All Users\QQ\a.dat)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(path_accounts(c.text), c.expected);
  }
}

// The digits of a landline-looking number that the telephone phase drops: (text, digits, dropped).
TEST(IdentityNumbers, DigitsThatAreNoLandline) {
  struct Case {
    std::string text;
    std::string digits;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"项目标识：20240923", "20240923", true},  // behind its label
      {"编号：12345678", "12345678", true},
      {"于20231231前完成", "20231231", true},     // a real date
      {"于20231331前完成", "20231331", false},    // no month 13: a number as any other
      {"学号SY12345678", "12345678", true},       // the letters of a code
      {"合同号HT-2024-12345678", "12345678", true},
      {"错误码0x80131040", "80131040", true},
      {R"(picid="38354861")", "38354861", true},  // an assigned value
      {"262144*100=26214400", "26214400", true},  // a computed one
      {"电话：0571-87654321", "87654321", false},
      {"电话：87654321。", "87654321", false},
      {"合同金额12345678元", "12345678", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::u32string wide = text::to_u32(c.text);
    const auto at = static_cast<long long>(wide.find(text::to_u32(c.digits)));
    const long long end = at + static_cast<long long>(text::length(c.digits));
    bool dropped = false;
    for (const auto& [from, to] : non_telephone_spans(c.text))
      if (from <= at && end <= to) dropped = true;
    EXPECT_EQ(dropped, c.dropped);
  }
  EXPECT_TRUE(is_compact_date(U"20000229"));
  EXPECT_FALSE(is_compact_date(U"20230229"));
  EXPECT_FALSE(is_compact_date(U"21000101"));
}

}  // namespace
}  // namespace tessaly::identity_numbers
