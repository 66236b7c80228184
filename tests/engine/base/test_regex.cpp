/*
 * Checks the regular-expression wrapper against results stored from Python, running every
 * operation on the same pattern and subject. The other tests cover by hand what the table does not
 * single out: positions in non-ASCII text, groups, the error type, use by several threads and
 * runaway patterns.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base_cases.h"
#include "engine/base/errors.h"
#include "engine/base/regex.h"

namespace tessaly {
namespace {

// The tested bits are Python's values for re.IGNORECASE, re.MULTILINE and re.DOTALL: 10 is 2 + 8
// and gives IGNORECASE with MULTILINE. Other bits are dropped silently.
unsigned from_python_flags(int flags) {
  unsigned out = regex::NONE;
  if (flags & 2) out |= regex::IGNORECASE;
  if (flags & 8) out |= regex::MULTILINE;
  if (flags & 16) out |= regex::DOTALL;
  return out;
}

TEST(Regex, MatchesPythonOnGeneratedCases) {
  for (const auto& c : testing::base_cases()["regex"]) {
    regex::Regex r(c["pattern"].get<std::string>(), from_python_flags(c["flags"].get<int>()));
    auto subject = c["subject"].get<std::string>();
    auto matches = r.finditer(subject);
    // Must be an ASSERT, because the loop uses the index of each match to read spans.
    ASSERT_EQ(matches.size(), c["spans"].size()) << c["pattern"];
    for (std::size_t i = 0; i < matches.size(); ++i) {
      EXPECT_EQ(matches[i].start(), c["spans"][i][0].get<long long>()) << c["pattern"];
      EXPECT_EQ(matches[i].end(), c["spans"][i][1].get<long long>()) << c["pattern"];
      EXPECT_EQ(matches[i].group(), c["spans"][i][2].get<std::string>()) << c["pattern"];
    }
    EXPECT_EQ(r.sub(c["repl"].get<std::string>(), subject), c["sub"].get<std::string>()) << c["pattern"];
    std::vector<std::string> pieces;  // Python gives None for a group that did not take part
    for (const auto& piece : c["split"]) pieces.push_back(piece.is_null() ? "" : piece.get<std::string>());
    EXPECT_EQ(r.split(subject), pieces) << c["pattern"];
    EXPECT_EQ(r.fullmatch(subject).has_value(), c["fullmatch"].get<bool>()) << c["pattern"];
    EXPECT_EQ(r.match(subject).has_value(), c["match"].get<bool>()) << c["pattern"];
  }
}

TEST(Regex, GroupsNamesAndPositions) {
  regex::Regex r(R"((?P<num>\d+)(号)?)");
  // Positions count code points, not bytes: 第 is 0 and the full-width digits are 1 and 2, so group
  // 1 ends at 3.
  auto m = r.search("第１２号", 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("num"), "１２");
  EXPECT_EQ(m->start(), 1);
  EXPECT_EQ(m->end(1), 3);
  EXPECT_TRUE(m->matched(2));
  // The search starts inside "12", so it finds "2".
  auto later = r.search("12 34", 1);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->group(), "2");
  EXPECT_FALSE(r.search("12 34", 1)->matched(2));
  EXPECT_EQ(r.sub([](const regex::Match& x) { return "<" + x.group(1) + ">"; }, "a1b22"), "a<1>b<22>");
  EXPECT_EQ(regex::escape("a.b*c(中)"), "a\\.b\\*c\\(中\\)");
}

TEST(Regex, BadPatternIsValueError) { EXPECT_THROW(regex::Regex("(unclosed"), errors::ValueError); }

TEST(Regex, SharedAcrossThreads) {
  // One compiled object serves all threads; match state shared between calls would show up as a
  // wrong count.
  const regex::Regex r(R"(\d+)");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        if (r.findall("a1b22c333").size() != 3) ++wrong;
    });
  // Joining comes before the count is read and before r and wrong, captured by reference, go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Regex, CatastrophicPatternGivesUpInsteadOfHanging) {
  // The nested repeats can divide the run of a's in exponentially many ways, and the final b makes
  // each of them fail.
  regex::Regex r("(a+)+$");
  std::string subject(5000, 'a');
  subject += "b";
  EXPECT_FALSE(r.search(subject).has_value());
}

}  // namespace
}  // namespace tessaly
