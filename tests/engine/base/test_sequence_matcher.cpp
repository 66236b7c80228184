/*
 * Checks the sequence matcher against golden results for longest matches, matching blocks, ratio
 * and edit operations. Two further tests cover rules that hold without stored values: the
 * operations rebuild both texts, and ranges past the end are clamped. Indices count code points,
 * so texts stored as UTF-8 are converted before they are compared or cut.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "engine/base/json.h"
#include "engine/base/sequence_matcher.h"
#include "engine/base/text.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace sequence_matcher {
// googletest finds this through the namespace of its argument, so it has to stand beside Match; in
// the unnamed namespace below it would not be found.
void PrintTo(const Match& m, std::ostream* os) { *os << "(" << m.a << ", " << m.b << ", " << m.size << ")"; }
}  // namespace sequence_matcher

namespace {

using sequence_matcher::Match;
using sequence_matcher::Operation;
using sequence_matcher::SequenceMatcher;

// Expected values produced once by data/generate_sequence_matcher_cases.py (difflib, no junk,
// autojunk off): random texts over small alphabets, repeats and ties, Chinese, characters
// outside the BMP, empty sides and table-sized texts.
const json::Value& cases() {
  // Parsed once on first use and then shared by the tests that loop over it.
  static const json::Value value =
      json::loads(testing::read_file(testing::source_dir() / "tests/engine/base/data/sequence_matcher_cases.json"));
  return value;
}

std::string describe(const json::Value& c) {
  return c["group"].get<std::string>() + " a=\"" + c["a"].get<std::string>() + "\" b=\"" + c["b"].get<std::string>() +
         "\"";
}

TEST(SequenceMatcher, GoldenCasesAgreeWithTheReferenceMatcher) {
  // An empty table would let the loop pass without checking anything.
  ASSERT_GT(cases().size(), 0u);
  for (const auto& c : cases()) {
    const auto a = c["a"].get<std::string>();
    const auto b = c["b"].get<std::string>();
    const SequenceMatcher m = SequenceMatcher::from_utf8(a, b);
    SCOPED_TRACE(describe(c));

    for (const auto& l : c["longest"]) {
      // Seven numbers: start and end of the range in a, the same for b, then the expected start in
      // a, start in b and size.
      const auto v = l.get<std::vector<std::size_t>>();
      EXPECT_EQ(m.find_longest_match(v[0], v[1], v[2], v[3]), (Match{v[4], v[5], v[6]}))
          << "range " << v[0] << ":" << v[1] << ", " << v[2] << ":" << v[3];
    }

    // Builds the expected blocks and adds up their sizes. A block of size zero, such as the
    // closing one from difflib, leaves the sum unchanged.
    std::vector<Match> blocks;
    std::size_t matched = 0;
    for (const auto& x : c["blocks"]) {
      blocks.push_back(Match{x[0].get<std::size_t>(), x[1].get<std::size_t>(), x[2].get<std::size_t>()});
      matched += blocks.back().size;
    }
    EXPECT_EQ(m.matching_blocks(), blocks);
    EXPECT_EQ(m.matched_length(), matched);

    // Exactly the same double, not merely close: thresholds compare against it.
    EXPECT_EQ(m.ratio(), c["ratio"].get<double>());
    EXPECT_EQ(sequence_matcher::ratio(a, b), c["ratio"].get<double>());

    std::vector<Operation> ops = m.operations();
    ASSERT_EQ(ops.size(), c["opcodes"].size());
    for (std::size_t k = 0; k < ops.size(); ++k) {
      // Stored as tag, start and end in a, start and end in b; the ends are exclusive.
      const auto& o = c["opcodes"][k];
      EXPECT_EQ(std::string(ops[k].tag), o[0].get<std::string>()) << "operation " << k;
      EXPECT_EQ((std::vector<std::size_t>{ops[k].a_start, ops[k].a_end, ops[k].b_start, ops[k].b_end}),
                (std::vector<std::size_t>{o[1].get<std::size_t>(), o[2].get<std::size_t>(), o[3].get<std::size_t>(),
                                          o[4].get<std::size_t>()}))
          << "operation " << k;
    }
  }
}

TEST(SequenceMatcher, OperationsRebuildBothTexts) {
  // Every operation covers the text between the previous one and the next: applying the
  // operations to a gives b, for each golden pair.
  for (const auto& c : cases()) {
    const std::u32string a = text::to_u32(c["a"].get<std::string>());
    const std::u32string b = text::to_u32(c["b"].get<std::string>());
    const SequenceMatcher m(a, b);
    std::u32string rebuilt_a, rebuilt_b;
    for (const Operation& op : m.operations()) {
      if (op.tag == sequence_matcher::EQUAL) {
        EXPECT_EQ(a.substr(op.a_start, op.a_end - op.a_start), b.substr(op.b_start, op.b_end - op.b_start));
      }
      // Appended for every tag, so a gap or an overlap between operations makes the rebuilt text
      // differ. An operation that is empty on one side adds nothing there.
      rebuilt_a += a.substr(op.a_start, op.a_end - op.a_start);
      rebuilt_b += b.substr(op.b_start, op.b_end - op.b_start);
    }
    EXPECT_EQ(rebuilt_a, a) << describe(c);
    EXPECT_EQ(rebuilt_b, b) << describe(c);
  }
}

TEST(SequenceMatcher, RangesBeyondTheSequencesAreClamped) {
  const SequenceMatcher m(U"xabcy", U"abc");
  // The ranges shrink to 0:5 and 0:3, and abc is found at 1 in a and 0 in b.
  EXPECT_EQ(m.find_longest_match(0, 100, 0, 100), (Match{1, 0, 3}));
  // The start 50 is cut to 5, the length of a. Nothing is left to search, so the match is empty
  // and sits at the clamped starts.
  EXPECT_EQ(m.find_longest_match(50, 100, 2, 100), (Match{5, 2, 0}));
  // A start behind its end is lowered to the end: 3 becomes 1.
  EXPECT_EQ(m.find_longest_match(3, 1, 0, 3), (Match{1, 0, 0}));
}

}  // namespace
}  // namespace tessaly
