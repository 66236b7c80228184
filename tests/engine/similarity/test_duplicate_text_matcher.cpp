/*
 * Checks the comparison of two documents and the search for repeats inside one, on generated
 * paragraphs whose shared text is known to the character. Blocks are first filtered by kind,
 * length and exclusion; exact pairs are then taken, near pairs found among the rest, and shared
 * runs outside the paired blocks reported as rare fragments. Coverage, five-gram similarity and
 * the longest run are checked against figures worked out by hand or from the normalizer. Texts
 * from different pools are used as sharing nothing, so an unexpected match means a wrong rule and
 * not a chance likeness.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/sequence_matcher.h"
#include "engine/base/text.h"
#include "engine/similarity/duplicate_normalizer.h"
#include "engine/similarity/duplicate_text_matcher.h"
#include "similarity_fixtures.h"

namespace tessaly {
namespace {

using duplicate_models::PairComparison;
using duplicate_models::TextMatch;
using duplicate_text_matcher::compare_documents;
using duplicate_text_matcher::find_internal_duplicates;
using testing::anchors;
using testing::distinct_text;
using testing::make_block;
using testing::make_document;
using testing::paragraphs;
using testing::pool_text;

PairComparison compare(const std::vector<std::string>& a, const std::vector<std::string>& b,
                       const duplicate_text_matcher::CompareOptions& options = {}) {
  // The file ids are fixed to a and b, and the texts become paragraph:1, paragraph:2 and so on, in
  // the order given. The expected ids in the tests are therefore list indexes plus one.
  return compare_documents(make_document("a", paragraphs(a)), make_document("b", paragraphs(b)), options);
}

// "type a_block~b_block" of each text match; `paired_only` leaves the rare fragments out.
std::vector<std::string> match_types(const PairComparison& r, bool paired_only = false) {
  std::vector<std::string> out;
  for (const auto& m : r.text_matches()) {
    if (paired_only && m.match_type() == "rare_fragment") continue;
    out.push_back(m.match_type() + " " + m.a_block_id() + "~" + m.b_block_id());
  }
  return out;
}

// `x` with the characters at `positions` replaced by characters of pool 7 (absent elsewhere).
std::string substituted(const std::string& x, const std::vector<std::size_t>& positions) {
  // Positions are character indexes into the text and are not checked, so they must lie inside it.
  // With n scattered substitutions in L characters the ratio to the original is (L - n) / L: 3 in
  // 100 give 0.97.
  std::u32string s = text::to_u32(x);
  const std::u32string others = text::to_u32(distinct_text(7, 99, positions.size()));
  for (std::size_t k = 0; k < positions.size(); ++k) s[positions[k]] = others[k];
  return text::from_u32(s);
}

// Arithmetic positions for substituted(): every(6, 15) gives 2, 8, up to 86, and every(10, 2, 5)
// gives 5 and 15. Two sets with different starts and the same step do not meet, so their
// substitutions add up when both texts are compared with each other.
std::vector<std::size_t> every(std::size_t step, std::size_t count, std::size_t from = 2) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(from + k * step);
  return out;
}

TEST(CompareDocuments, RefusesBadArgumentsWithTheirMessages) {
  const auto doc = make_document("a", paragraphs({pool_text(0, 1, 30)}));
  struct Case {
    long long minimum;
    double threshold;
    const char* message;  // null: accepted
  };
  // The threshold range is open at 0 and closed at 1: 1e-9 and 1.0 pass, 0.0 and the value just
  // above 1 do not. NaN compares false with any number, so a test written as "at most 0 or above
  // 1" would let it through; its row holds the check to a form that refuses it.
  const Case cases[] = {
      {0, 0.85, "有效段落字符阈值必须大于0"},
      {-5, 0.85, "有效段落字符阈值必须大于0"},
      {0, 0.0, "有效段落字符阈值必须大于0"},  // the minimum is tested first
      {20, 0.0, "近似段落阈值必须在0到1之间"},
      {20, -0.1, "近似段落阈值必须在0到1之间"},
      {20, 1.0000001, "近似段落阈值必须在0到1之间"},
      {20, std::numeric_limits<double>::quiet_NaN(), "近似段落阈值必须在0到1之间"},
      {1, 1.0, nullptr},
      {20, 1e-9, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minimum) + " / " + std::to_string(c.threshold));
    // The document is compared with itself, so nothing but the two options can cause a refusal.
    const auto run = [&] { compare_documents(doc, doc, {.minimum_characters = c.minimum, .near_threshold = c.threshold}); };
    if (!c.message) {
      EXPECT_NO_THROW(run());
      continue;
    }
    // Caught by hand because the message is compared too; ADD_FAILURE reports a call that returns
    // without throwing.
    try {
      run();
      ADD_FAILURE() << "accepted";
    } catch (const errors::ValueError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(CompareDocuments, DocumentWithoutEffectiveBlocks) {
  const auto b = make_document("b", paragraphs({pool_text(0, 1, 50), pool_text(0, 2, 50)}));
  // Each block fails for its own reason: 19 characters against the default minimum of 20, a kind
  // that is not compared (toc, header, comment), or white space alone. The 50-character ones
  // repeat paragraphs of b, so one that slipped through would show up as a match.
  const auto only_short = make_document(
      "a", {make_block(pool_text(0, 1, 19), 1), make_block(pool_text(0, 1, 50), 1, "toc"),
            make_block(pool_text(0, 2, 50), 1, "header"), make_block(pool_text(0, 2, 50), 1, "comment"),
            make_block("\u3000 \u3000", 2)});
  const auto empty = make_document("e", {});
  for (const auto* a : {&only_short, &empty}) {
    for (const bool a_first : {true, false}) {
      // Both orders are run because the empty side may be the divisor of either coverage. The
      // result must be 0.0, not the NaN of a division by zero.
      const auto r = a_first ? compare_documents(*a, b) : compare_documents(b, *a);
      SCOPED_TRACE(a->file_id() + (a_first ? " as a" : " as b"));
      EXPECT_EQ(r.metrics().a_to_b_coverage(), 0.0);
      EXPECT_EQ(r.metrics().b_to_a_coverage(), 0.0);
      EXPECT_EQ(r.metrics().content_similarity(), 0.0);
      EXPECT_TRUE(r.text_matches().empty());
      EXPECT_EQ(r.longest_continuous(), duplicate_models::LongestContinuousMatch());
      EXPECT_EQ(a_first ? r.metrics().a_effective_characters() : r.metrics().b_effective_characters(), 0);
    }
  }
  // Two empty documents have nothing in common to measure, so the similarity is 0 and not 1.
  const auto both_empty = compare_documents(empty, empty);
  EXPECT_EQ(both_empty.metrics().content_similarity(), 0.0);
  EXPECT_EQ(both_empty.pair_id(), "e__e");
}

TEST(CompareDocuments, MinimumCountsCompactCharacters) {
  struct Case {
    std::size_t characters;
    long long minimum;
    bool takes_part;
  };
  for (const Case c : {Case{19, 20, false}, Case{20, 20, true}, Case{19, 19, true}, Case{5, 1, true}}) {
    // White space inside the text does not count.
    const std::u32string chars = text::to_u32(pool_text(0, 3, c.characters));
    // Four white space characters are added: one before, two after the third character, one
    // behind. The 19-character text is thus 23 long as written and would pass a minimum of 20 if
    // the raw length were counted.
    const std::string written =
        " " + text::from_u32(chars.substr(0, 3)) + "\u3000\u00A0" + text::from_u32(chars.substr(3)) + "\t";
    const auto r = compare({written}, {written}, {.minimum_characters = c.minimum});
    SCOPED_TRACE(std::to_string(c.characters) + " at minimum " + std::to_string(c.minimum));
    // Both sides hold the same text, so the exact count tells whether the block took part at all.
    EXPECT_EQ(r.metrics().exact_paragraph_count(), c.takes_part ? 1 : 0);
    EXPECT_EQ(r.metrics().a_effective_characters(), c.takes_part ? static_cast<long long>(c.characters) : 0);
  }
}

TEST(CompareDocuments, ExactMatchesThroughWhiteSpaceAndCompatibilityForms) {
  const std::string tail = pool_text(0, 4, 20);
  struct Case {
    const char* name;
    std::string a;
    std::string b;
  };
  // The tail of 20 characters lifts each block to the default minimum; the part before it carries
  // the difference. In the third row three characters unfold to five, a circled digit to 1 and the
  // two others to kg and fi, so equality holds only after normalization.
  const Case cases[] = {
      {"white space", "第一章 " + tail, "第一章" + tail + "\u3000"},
      {"full-width forms", "ＡＢＣ１２３（一）" + tail, "ABC123(一)" + tail},
      {"compatibility characters", "①㎏ﬁ" + tail, "1kgfi" + tail},
      {"no-break space and separators", "甲\u00A0乙\u001C" + tail, "甲乙" + tail},
  };
  for (const auto& c : cases) {
    const auto r = compare({c.a}, {c.b});
    ASSERT_EQ(r.text_matches().size(), 1u) << c.name;
    const TextMatch& m = r.text_matches()[0];
    EXPECT_EQ(m.match_type(), "exact") << c.name;
    EXPECT_EQ(m.grade(), "A");
    EXPECT_EQ(m.similarity(), 1.0);
    EXPECT_EQ(m.a_text(), c.a) << "the evidence carries the text as written";
    EXPECT_EQ(m.b_text(), c.b);
    // Counted on the compact form, not on the evidence: the first row is 24 characters as written
    // in a and 23 here, the third 23 as written and 25 here.
    EXPECT_EQ(m.matched_characters(),
              static_cast<long long>(text::length(duplicate_normalizer::compact_for_matching(c.a))));
    EXPECT_TRUE(m.differences().empty());
  }
}

TEST(CompareDocuments, ExactPairsInTurnAndOrdersByThePositionInA) {
  const std::string p = pool_text(1, 5, 60);
  const std::string q = pool_text(2, 5, 60);  // sorts after p by code point
  // Two changes in 60 characters, ratio 58 / 60 or about 0.97, well above the default threshold.
  const std::string p_near = substituted(p, {10, 30});

  // Three copies of p in a, two in b: two exact matches; the third copy may still find a near
  // partner, never one of the identical blocks.
  auto r = compare({p, p, p}, {p, p, p_near});
  EXPECT_EQ(match_types(r), (std::vector<std::string>{"exact paragraph:1~paragraph:1", "exact paragraph:2~paragraph:2",
                                                       "near paragraph:3~paragraph:3"}));
  EXPECT_EQ(r.metrics().exact_paragraph_count(), 2);
  EXPECT_EQ(r.metrics().near_paragraph_count(), 1);
  r = compare({p, p, p}, {p, p});
  // Fragments are left out here because the third copy of p has no partner. Its text is not in
  // paired blocks on both sides, so it may be listed again as a fragment, which is not the point
  // of this check.
  EXPECT_EQ(match_types(r, true), (std::vector<std::string>{"exact paragraph:1~paragraph:1", "exact paragraph:2~paragraph:2"}));

  // Ordered by the a block, not by the text.
  r = compare({q, p}, {p, q});
  EXPECT_EQ(match_types(r), (std::vector<std::string>{"exact paragraph:1~paragraph:2", "exact paragraph:2~paragraph:1"}));
}

TEST(CompareDocuments, LengthRatioCutBeforeScoring) {
  const std::string longer = distinct_text(0, 6, 100);
  struct Case {
    std::size_t shorter;
    bool scored;
  };
  // The shorter text must have at least 0.65 of the longer one's length. At 64 characters the
  // ratio would be 128 / 164, about 0.78, far above the threshold of 0.5, so the length cut alone
  // can keep that pair out.
  for (const Case c : {Case{64, false}, Case{65, true}}) {
    const std::string shorter = text::slice(longer, 0, static_cast<long long>(c.shorter));
    const auto r = compare({longer}, {shorter}, {.near_threshold = 0.5});
    SCOPED_TRACE(c.shorter);
    // The near count is asked and not the list of matches: the 64 shared characters are long
    // enough to be a fragment, so the list need not be empty.
    ASSERT_EQ(r.metrics().near_paragraph_count(), c.scored ? 1 : 0);
    if (c.scored) {
      EXPECT_EQ(r.text_matches()[0].match_type(), "near");
      EXPECT_EQ(r.text_matches()[0].similarity(), 2.0 * 65 / 165);
      EXPECT_EQ(r.text_matches()[0].matched_characters(), 65);
    }
  }
}

TEST(CompareDocuments, NearMatchAtTheThresholdWithDifferencesOfTheWrittenTexts) {
  const std::string x = distinct_text(0, 7, 100);
  // 15 substitutions: ratio 2 * 85 / 200 = 0.85 exactly; 16: 0.84.
  const std::string at = substituted(x, every(6, 15));
  const std::string below = substituted(x, every(6, 16));
  // Guards the premise of the test: the pair sits exactly on the default threshold, and the match
  // below shows that the threshold itself is included.
  ASSERT_EQ(sequence_matcher::ratio(x, at), 0.85);

  auto r = compare({x}, {"  " + at});
  ASSERT_EQ(r.text_matches().size(), 1u);
  const TextMatch& m = r.text_matches()[0];
  EXPECT_EQ(m.match_type(), "near");
  EXPECT_EQ(m.grade(), "B");
  EXPECT_EQ(m.similarity(), 0.85);
  // The length of the matched block, not the 85 characters that agree. In the length ratio test
  // the same figure is 65, the length of the shorter text.
  EXPECT_EQ(m.matched_characters(), 100);
  EXPECT_EQ(m.a_text(), x);
  EXPECT_EQ(m.b_text(), "  " + at);
  // The spans cover the texts as written: the leading spaces of b are an insertion.
  ASSERT_FALSE(m.differences().empty());
  EXPECT_EQ(m.differences()[0].operation(), "insert");
  EXPECT_EQ(m.differences()[0].b_text(), "  ");
  // Joining the spans of one side must give back its text without gaps, so the unchanged stretches
  // have to be listed along with the edits.
  std::string rebuilt_a, rebuilt_b;
  int replacements = 0;
  for (const auto& d : m.differences()) {
    rebuilt_a += d.a_text();
    rebuilt_b += d.b_text();
    replacements += d.operation() == "replace";
  }
  EXPECT_EQ(rebuilt_a, x);
  EXPECT_EQ(rebuilt_b, "  " + at);
  // The substitutions stand six characters apart, so each forms a span of its own and none merge.
  EXPECT_EQ(replacements, 15);
  EXPECT_EQ(r.metrics().a_to_b_coverage(), 1.0) << "a near-matched block counts as covered";

  // Only five characters lie between two substitutions and seven after the last, so no fragment
  // takes the place of the refused near match. The list is empty, not merely free of near entries.
  EXPECT_TRUE(compare({x}, {below}).text_matches().empty());
  EXPECT_EQ(compare({x}, {below}, {.near_threshold = 0.84}).text_matches().size(), 1u);
}

TEST(CompareDocuments, NearMatchesAssignedGreedilyOneToOne) {
  const std::string x = distinct_text(0, 8, 100);
  const std::string close = substituted(x, every(10, 3));   // 0.97
  const std::string closer = substituted(x, every(10, 1));  // 0.99
  const std::string y = distinct_text(1, 8, 100);
  const std::string y_close = substituted(y, every(10, 5));  // 0.95
  // b2 is the best partner of both a1 and a2; a2 holds it with the higher ratio.
  auto r = compare({substituted(x, every(10, 2, 5)), x, y}, {close, closer, y_close});
  EXPECT_EQ(match_types(r), (std::vector<std::string>{"near paragraph:1~paragraph:1", "near paragraph:2~paragraph:2",
                                                       "near paragraph:3~paragraph:3"}));
  r = compare({x, substituted(x, every(10, 2, 5))}, {closer});
  // The second block loses closer to x and stays unpaired. It still shares the 84 characters after
  // its last change with closer, enough for a fragment, hence the filter.
  EXPECT_EQ(match_types(r, true), (std::vector<std::string>{"near paragraph:1~paragraph:1"}));
}

TEST(CompareDocuments, IdenticalCopy) {
  std::vector<std::string> texts;
  // Lengths run from 40 to 45, which gives the 6 * 40 + 15 = 255 characters expected below. The
  // seed changes with k, so blocks drawn from the same pool still differ.
  for (unsigned k = 0; k < 6; ++k) texts.push_back(pool_text(static_cast<int>(k % 3), k, 40 + k));
  const auto a = make_document("a", paragraphs(texts), "5e3f");
  const auto b = make_document("b", paragraphs(texts), "5e3f");
  const auto r = compare_documents(a, b);
  EXPECT_EQ(r.pair_id(), "a__b");
  EXPECT_EQ(r.a_name(), "a.docx");
  EXPECT_EQ(r.b_name(), "b.docx");
  EXPECT_EQ(r.metrics().exact_paragraph_count(), 6);
  EXPECT_EQ(r.metrics().near_paragraph_count(), 0);
  // Each pair of equal blocks is settled by the exact stage. The shared run over the whole
  // document lies in paired blocks on both sides and is cut away completely.
  EXPECT_EQ(r.text_matches().size(), 6u) << "no near match and no fragment";
  EXPECT_EQ(r.metrics().a_to_b_coverage(), 1.0);
  EXPECT_EQ(r.metrics().b_to_a_coverage(), 1.0);
  EXPECT_EQ(r.metrics().content_similarity(), 1.0);
  EXPECT_TRUE(r.file_hash_identical());
  EXPECT_EQ(r.longest_continuous().paragraph_count(), 6);
  EXPECT_EQ(r.longest_continuous().character_count(), 6 * 40 + 15);
  EXPECT_EQ(r.metrics().a_effective_characters(), 6 * 40 + 15);
  EXPECT_TRUE(r.table_matches().empty());
  EXPECT_TRUE(r.error().empty());

  // Different or unknown whole-file hashes are not identical files.
  EXPECT_FALSE(compare_documents(a, make_document("b", paragraphs(texts), "77aa")).file_hash_identical());
  // Both hashes are unset here. Two missing values must not be taken as equal files, even though
  // the texts agree throughout.
  EXPECT_FALSE(compare_documents(make_document("a", paragraphs(texts)), make_document("b", paragraphs(texts)))
                   .file_hash_identical());
}

TEST(CompareDocuments, RareFragmentsFromFortyCharacters) {
  for (const std::size_t length : {39u, 40u, 41u}) {
    const std::string shared = pool_text(3, 9, length);
    // The shared stretch sits in the middle of unrelated text. At 40 characters the two paragraphs
    // of 100 have a ratio of 0.4, far from a near match, so the fragment stage alone can find it.
    const std::string a = pool_text(1, 9, 30) + shared + pool_text(1, 10, 30);
    const std::string b = pool_text(2, 9, 30) + shared + pool_text(2, 10, 30);
    // The extra paragraph stands after the sharing one in a and before it in b. The two sides
    // therefore have different block numbers, and mixed-up sides would be noticed.
    const auto r = compare({a, pool_text(4, 1, 50)}, {pool_text(5, 1, 50), b});
    SCOPED_TRACE(length);
    if (length < 40) {
      EXPECT_TRUE(r.text_matches().empty());
      EXPECT_EQ(r.metrics().a_to_b_coverage(), 0.0);
      continue;
    }
    ASSERT_EQ(r.text_matches().size(), 1u);
    const TextMatch& m = r.text_matches()[0];
    EXPECT_EQ(m.match_type(), "rare_fragment");
    EXPECT_EQ(m.grade(), "B");
    EXPECT_EQ(m.a_block_id(), "paragraph:1");
    EXPECT_EQ(m.b_block_id(), "paragraph:2");
    EXPECT_EQ(m.matched_characters(), static_cast<long long>(length));
    // Similarity describes the shared stretch, which is identical, and not the two paragraphs
    // around it.
    EXPECT_EQ(m.similarity(), 1.0);
    EXPECT_EQ(m.a_text(), a);
    EXPECT_EQ(m.b_text(), b);
    EXPECT_EQ(anchors(m.a_positions()), std::vector<std::string>{"paragraph:1"});
    EXPECT_EQ(anchors(m.b_positions()), std::vector<std::string>{"paragraph:2"});
    // All compared characters of one document: 30 on each side of the stretch, the stretch, and
    // the other paragraph of 50. At length 40 the coverage is 40 / 150. Both documents have the
    // same total.
    const double stream = 60.0 + static_cast<double>(length) + 50.0;
    EXPECT_DOUBLE_EQ(r.metrics().a_to_b_coverage(), static_cast<double>(length) / stream);
    EXPECT_DOUBLE_EQ(r.metrics().b_to_a_coverage(), static_cast<double>(length) / stream);
    EXPECT_EQ(r.metrics().exact_paragraph_count(), 0) << "fragments join no matched set";
  }
}

TEST(CompareDocuments, FragmentsShowOnlyTextNoMatchShows) {
  // A shared run is cut where it lies in paired blocks on both sides; what is left is a fragment
  // when it still has 40 characters. The coverage counts the paired blocks and the fragments.
  const std::string e1 = pool_text(1, 11, 45);
  const std::string e2 = pool_text(2, 11, 45);
  const std::string shared = pool_text(3, 11, 40);
  const std::string copied = pool_text(3, 12, 60);  // a paragraph b copies from a
  const std::string near_a = distinct_text(6, 11, 100);
  // One change at index 50 leaves stretches of 50 and 49 characters. Both reach the fragment
  // minimum, so they stay out of the list only because their blocks are paired.
  const std::string near_b = substituted(near_a, {50});
  // Filler that must never match: the cases take it from pool 4 for a and from pool 5 for b.
  auto own = [](int pool, unsigned seed) { return pool_text(pool, seed, 30); };
  struct Fragment {
    std::string match;  // "rare_fragment a_block~b_block"
    long long characters;
    std::vector<std::string> a_anchors;
  };
  struct Case {
    std::string name;
    std::vector<std::string> a, b;
    std::vector<std::string> paired;
    std::vector<Fragment> fragments;
    double a_to_b;
  };
  // The divisor is the length of all paragraphs of a. In the second case the shared run is 45 + 40
  // = 85 characters; the first 45 lie in the exact pair and are cut, 40 remain as a fragment, and
  // 85 of 115 are covered. In the fourth, 39 characters remain after the cut, so neither a
  // fragment nor coverage comes of them and only 60 of 129 count.
  const std::vector<Case> cases = {
      {"a run wholly in exact-matched blocks", {e1, e2, own(4, 12)}, {e1, e2, own(5, 12)},
       {"exact paragraph:1~paragraph:1", "exact paragraph:2~paragraph:2"}, {}, 90.0 / 120.0},
      {"a run over an exact block into unpaired ones keeps only its unpaired stretch", {e1, shared + own(4, 11)},
       {e1, shared + own(5, 11)}, {"exact paragraph:1~paragraph:1"},
       {{"rare_fragment paragraph:2~paragraph:2", 40, {"paragraph:2"}}}, 85.0 / 115.0},
      {"the full stop closing the paragraph before a copied one starts no fragment", {own(4, 13) + "。", copied},
       {own(5, 13) + "。", copied}, {"exact paragraph:2~paragraph:2"}, {}, 60.0 / 91.0},
      {"a shared 39-character tail before a copied paragraph is too short", {own(4, 14) + pool_text(7, 14, 39), copied},
       {own(5, 14) + pool_text(7, 14, 39), copied}, {"exact paragraph:2~paragraph:2"}, {}, 60.0 / 129.0},
      {"a shared 45-character tail before a copied paragraph is a fragment of its own paragraph",
       {own(4, 15) + pool_text(7, 15, 45), copied}, {own(5, 15) + pool_text(7, 15, 45), copied},
       {"exact paragraph:2~paragraph:2"}, {{"rare_fragment paragraph:1~paragraph:1", 45, {"paragraph:1"}}},
       105.0 / 135.0},
      {"the shared halves of a near match", {own(4, 16), near_a}, {own(5, 16), near_b},
       {"near paragraph:2~paragraph:2"}, {}, 100.0 / 130.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = compare(c.a, c.b);
    EXPECT_EQ(match_types(r, true), c.paired);
    std::vector<const TextMatch*> fragments;
    for (const auto& m : r.text_matches())
      if (m.match_type() == "rare_fragment") fragments.push_back(&m);
    ASSERT_EQ(fragments.size(), c.fragments.size());
    for (std::size_t k = 0; k < fragments.size(); ++k) {
      EXPECT_EQ(fragments[k]->match_type() + " " + fragments[k]->a_block_id() + "~" + fragments[k]->b_block_id(),
                c.fragments[k].match);
      EXPECT_EQ(fragments[k]->matched_characters(), c.fragments[k].characters);
      EXPECT_EQ(anchors(fragments[k]->a_positions()), c.fragments[k].a_anchors);
    }
    // A character counts once: fragments add to the coverage only what the paired blocks do not
    // already hold.
    EXPECT_DOUBLE_EQ(r.metrics().a_to_b_coverage(), c.a_to_b);
  }
}

TEST(CompareDocuments, FragmentOverThreeBlocks) {
  const std::string s = pool_text(3, 13, 70);
  const std::u32string u = text::to_u32(s);
  // The 70 characters are split 20, 25 and 25 over three paragraphs. No piece reaches 40, so the
  // run is found only if the blocks are searched as one stream without separators.
  const std::string x1 = pool_text(1, 13, 25) + text::from_u32(u.substr(0, 20));
  const std::string x2 = text::from_u32(u.substr(20, 25));
  const std::string x3 = text::from_u32(u.substr(45)) + pool_text(1, 14, 25);
  const std::string y = pool_text(2, 13, 30) + s + pool_text(2, 14, 30);
  const auto r = compare({pool_text(4, 13, 30), x1, x2, x3}, {y});
  ASSERT_EQ(r.text_matches().size(), 1u);
  const TextMatch& m = r.text_matches()[0];
  // The single block id names the block where the run starts; the full list of blocks is in
  // a_positions().
  EXPECT_EQ(m.a_block_id(), "paragraph:2");
  EXPECT_EQ(m.a_position().anchor(), "paragraph:2");
  EXPECT_EQ(m.matched_characters(), 70);
  EXPECT_EQ(anchors(m.a_positions()), (std::vector<std::string>{"paragraph:2", "paragraph:3", "paragraph:4"}));
  // The evidence shows the touched blocks whole and joined by line breaks, while
  // matched_characters counts only the 70 shared characters.
  EXPECT_EQ(m.a_text(), x1 + "\n" + x2 + "\n" + x3);
  EXPECT_EQ(anchors(m.b_positions()), std::vector<std::string>{"paragraph:1"});
}

TEST(CompareDocuments, RepeatedTextIsIndexedAtItsFirstOccurrences) {
  // b repeats a 50-character text 30 times: only its first 21 occurrences are indexed, so the
  // one copy in a gives 21 fragments.
  const std::string t = pool_text(3, 15, 50);
  std::string repeated;
  // Five characters of filler follow each copy and change with k, so the run ends after 50
  // characters and neighbouring copies do not grow into a longer one.
  for (int k = 0; k < 30; ++k) repeated += t + pool_text(2, 15 + static_cast<unsigned>(k), 5);
  const auto r = compare({pool_text(1, 15, 20) + t + pool_text(1, 16, 20)}, {repeated});
  ASSERT_EQ(r.text_matches().size(), 21u);
  for (const auto& m : r.text_matches()) EXPECT_EQ(m.matched_characters(), 50);
  // The 21 fragments cover the same 50 characters of a, which count once. In b they are 21
  // separate places, 1,050 of 1,650 characters.
  EXPECT_DOUBLE_EQ(r.metrics().a_to_b_coverage(), 50.0 / 90.0);
  EXPECT_DOUBLE_EQ(r.metrics().b_to_a_coverage(), 21.0 * 50.0 / (30.0 * 55.0));
}

TEST(CompareDocuments, ContentSimilarityIsTheJaccardOfFiveGrams) {
  // Two blocks of 10 different characters: the 16 five-grams of their 20-character stream,
  // those over the join included. b's 16 share the 3 inside their first 7 characters.
  const std::string a = distinct_text(0, 17, 10) + distinct_text(1, 17, 10);
  const std::string b = text::slice(a, 0, 7) + distinct_text(2, 17, 13);
  // The minimum is lowered because blocks of 10 characters would be dropped at the default of 20.
  // The result is 3 / 29, and it depends on n-grams running across the block boundary.
  const auto r = compare({text::slice(a, 0, 10), text::slice(a, 10, 20)}, {b}, {.minimum_characters = 5});
  EXPECT_DOUBLE_EQ(r.metrics().content_similarity(), 3.0 / (16 + 16 - 3));
}

TEST(CompareDocuments, ContentSimilarityWithSmallAndLargeAlphabets) {
  // Above 4,096 distinct characters the n-grams are compared as texts, below as packed numbers;
  // both must give the Jaccard of duplicate_normalizer's five-gram sets.
  auto wide = [](char32_t first, std::size_t n, std::size_t step) {
    std::u32string out;
    for (std::size_t k = 0; k < n; ++k) out += first + static_cast<char32_t>((k * step) % 5000);
    return text::from_u32(out);
  };
  struct Case {
    std::string name, a, b;
  };
  const std::string shared_wide = wide(0x4E00, 2600, 1);
  const std::vector<Case> cases = {
      {"small", pool_text(1, 30, 300) + pool_text(2, 30, 40), pool_text(2, 31, 50) + pool_text(1, 30, 300)},
      {"large", shared_wide + wide(0x4E00 + 2600, 2400, 1), wide(0x4E00 + 100, 2600, 1) + shared_wide},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto grams_a = duplicate_normalizer::character_ngrams(c.a);
    const auto grams_b = duplicate_normalizer::character_ngrams(c.b);
    std::size_t common = 0;
    for (const auto& g : grams_a) common += grams_b.count(g);
    const double expected = static_cast<double>(common) / static_cast<double>(grams_a.size() + grams_b.size() - common);
    // Without this, two empty overlaps would agree at 0 and the comparison below would prove
    // nothing.
    ASSERT_GT(expected, 0.0);
    EXPECT_DOUBLE_EQ(compare({c.a}, {c.b}).metrics().content_similarity(), expected);
  }
}

// With the template's n-grams left out, what two documents share only through the template's
// text (phrases too short for a fragment, inside paragraphs of their own) adds nothing to the
// content similarity, and what they truly share still counts; on both n-gram paths.
TEST(CompareDocuments, TemplateNgramsLeftOutOfTheContentSimilarity) {
  auto wide = [](char32_t first, std::size_t n) {
    std::u32string out;
    for (std::size_t k = 0; k < n; ++k) out += first + static_cast<char32_t>(k);
    return text::from_u32(out);
  };
  struct Case {
    std::string name;
    std::string phrase, own_a, own_b, shared;  // shared: text a and b have and the template lacks
  };
  // The phrase has 30 characters, ten short of a fragment. In the large case the two own texts are
  // 2,100 different characters each, 4,200 together, so the limit of 4,096 is passed even before
  // the shared text is added.
  const std::vector<Case> cases = {
      {"small alphabet", distinct_text(4, 21, 30), pool_text(1, 21, 200), pool_text(2, 21, 200), pool_text(3, 21, 120)},
      {"large alphabet", distinct_text(4, 22, 30), wide(0x6000, 2100), wide(0x6000 + 2100, 2100),
       wide(0x6000 + 4200, 300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string template_own = pool_text(5, 23, 60);
    const auto template_doc = make_document("t", paragraphs({template_own + c.phrase + template_own}));
    duplicate_text_matcher::CompareOptions options{.template_text = duplicate_text_matcher::template_text(template_doc)};
    // The flag is set on the one captured options object before each comparison, so the calls can
    // come in any order. The template text is present in both settings; the flag alone decides
    // whether its n-grams are removed.
    auto similarity = [&](const std::vector<std::string>& a, const std::vector<std::string>& b, bool excluded) {
      options.template_ngrams_excluded = excluded;
      return compare(a, b, options).metrics().content_similarity();
    };
    // The phrase lies next to the document's own text at both ends, so the sides share its inner
    // n-grams but none that reach into the neighbouring text.
    const std::vector<std::string> a = {c.own_a + c.phrase, c.phrase + c.own_a};
    const std::vector<std::string> b = {c.phrase + c.own_b, c.own_b + c.phrase};
    EXPECT_GT(similarity(a, b, false), 0.0);
    EXPECT_EQ(similarity(a, b, true), 0.0);

    // A shared stretch outside the template keeps its n-grams, the template's go from both sets.
    const std::vector<std::string> a2 = {c.own_a + c.phrase + c.shared};
    const std::vector<std::string> b2 = {c.shared + c.phrase + c.own_b};
    std::set<std::string> grams_a = duplicate_normalizer::character_ngrams(a2[0]);
    std::set<std::string> grams_b = duplicate_normalizer::character_ngrams(b2[0]);
    // The n-grams are erased from both sets before anything is counted, so the divisor shrinks
    // along with the overlap. In the large case 26 go from each set of 2,426, which leaves 296 /
    // 4,504.
    for (const auto& g : duplicate_normalizer::character_ngrams(template_own + c.phrase + template_own))
      grams_a.erase(g), grams_b.erase(g);
    std::size_t common = 0;
    for (const auto& g : grams_a) common += grams_b.count(g);
    const double expected = static_cast<double>(common) / static_cast<double>(grams_a.size() + grams_b.size() - common);
    EXPECT_GT(expected, 0.0);
    EXPECT_DOUBLE_EQ(similarity(a2, b2, true), expected);
    // Keeping the phrase adds the same 26 n-grams to overlap and union and so raises the value:
    // 322 / 4,530 in the large case.
    EXPECT_GT(similarity(a2, b2, false), expected);
  }
}

TEST(CompareDocuments, LongestContinuousRun) {
  const std::string p = pool_text(1, 18, 25), q = pool_text(2, 18, 25), s = pool_text(3, 18, 25),
                    t = pool_text(4, 18, 25), x = pool_text(5, 18, 30), y = pool_text(6, 18, 30);
  struct Case {
    const char* name;
    std::vector<std::string> a, b;
    long long count;
    std::vector<std::string> a_anchors, b_anchors;
  };
  // The blocks that can be shared have 25 characters and the fillers 30, so the character count is
  // 25 times the block count and a filler counted by mistake would show. In the second case s, t
  // comes first in b, but the tie goes to the run that starts earlier in a. One shared block is
  // already a run of one.
  const Case cases[] = {
      {"run in the middle", {p, q, s, t}, {x, q, s, y, p}, 2, {"paragraph:2", "paragraph:3"},
       {"paragraph:2", "paragraph:3"}},
      {"first of two equal runs in a order", {p, q, x, s, t}, {s, t, y, p, q}, 2, {"paragraph:1", "paragraph:2"},
       {"paragraph:4", "paragraph:5"}},
      {"first of two in b order", {p, q}, {p, q, y, p, q}, 2, {"paragraph:1", "paragraph:2"},
       {"paragraph:1", "paragraph:2"}},
      {"single shared block", {x, p}, {p}, 1, {"paragraph:2"}, {"paragraph:1"}},
      {"nothing shared", {x}, {y}, 0, {}, {}},
  };
  for (const auto& c : cases) {
    const auto run = compare(c.a, c.b).longest_continuous();
    EXPECT_EQ(run.paragraph_count(), c.count) << c.name;
    EXPECT_EQ(run.character_count(), 25 * c.count) << c.name;
    EXPECT_EQ(anchors(run.a_positions()), c.a_anchors) << c.name;
    EXPECT_EQ(anchors(run.b_positions()), c.b_anchors) << c.name;
  }
}

TEST(CompareDocuments, ExcludedBlocksTakeNoPart) {
  const std::string p = pool_text(1, 19, 30), q = pool_text(2, 19, 30);
  const auto a = make_document("a", paragraphs({p, q}));
  const auto b = make_document("b", paragraphs({p, q}));
  // a keeps only q and b keeps only p. If either exclusion were ignored, one exact match would
  // appear, so the empty result checks both lists.
  const auto r = compare_documents(a, b, {.excluded_a_ids = {"paragraph:1"}, .excluded_b_ids = {"paragraph:2"}});
  EXPECT_TRUE(r.text_matches().empty());
  EXPECT_EQ(r.metrics().a_effective_characters(), 30);
  EXPECT_EQ(r.metrics().content_similarity(), 0.0);
}

TEST(CompareDocuments, TwinTextBoxCopies) {
  // A text box stored with a preferred form and a fallback gives two identical blocks.
  const std::string t = pool_text(1, 20, 30);
  const auto a = make_document("a", {make_block(pool_text(2, 20, 30), 1), make_block(t, 1, "textbox"),
                                     make_block(t, 2, "textbox")});
  const auto b = make_document("b", {make_block(t, 1, "textbox"), make_block(t, 2, "textbox")});
  // The copies are paired in turn like other identical blocks; they are neither merged into one
  // nor crossed over.
  EXPECT_EQ(match_types(compare_documents(a, b), true),
            (std::vector<std::string>{"exact textbox:1~textbox:1", "exact textbox:2~textbox:2"}));
  const auto internal = find_internal_duplicates(a);
  ASSERT_EQ(internal.exact_groups().size(), 1u);
  EXPECT_EQ(anchors(internal.exact_groups()[0].positions()), (std::vector<std::string>{"textbox:1", "textbox:2"}));
}

TEST(CompareDocuments, TrigramPreSelectionAboveTheFullComparisonLimit) {
  // 450 x 450 blocks = 202,500 pairs.
  std::vector<std::string> a, b;
  for (unsigned k = 0; k < 450; ++k) {
    a.push_back(pool_text(1, k, 40));
    b.push_back(pool_text(2, k, 40));
  }
  // The list indexes 100 and 300 become paragraph:101 and paragraph:301. Two substitutions destroy
  // 6 of the 58 trigrams of the planted text, so 52 are left for the pre-selection to find the
  // pair by.
  const std::string planted = distinct_text(3, 21, 60);
  a[100] = planted;
  b[300] = substituted(planted, every(20, 2, 9));
  a[5] = b[7] = pool_text(4, 21, 40);
  const auto r = compare(a, b);
  // The filler of a and of b comes from different pools, so the two planted pairs must be the only
  // matches. The exact pair shows that identical blocks are still found at this size.
  EXPECT_EQ(match_types(r), (std::vector<std::string>{"exact paragraph:6~paragraph:8", "near paragraph:101~paragraph:301"}));
  EXPECT_DOUBLE_EQ(r.text_matches()[1].similarity(), 2.0 * 58 / 120);
}

TEST(InternalDuplicates, ExactNearAndContinuousGroups) {
  const std::string p = pool_text(1, 22, 30);  // sorts before q
  const std::string q = pool_text(2, 22, 30);
  const std::string r = pool_text(3, 22, 30);
  const std::string x = pool_text(4, 22, 30), y = pool_text(5, 22, 30), z = pool_text(6, 22, 30);
  const std::string n1 = distinct_text(6, 22, 40);
  // One change in 40 characters, ratio 39 / 40 or 0.975.
  const std::string n2 = substituted(n1, {20});
  struct Group {
    std::string type;
    std::vector<std::string> anchors;
  };
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<Group> groups;  // exact, then near, then continuous
  };
  auto at = [](std::initializer_list<int> indexes) {
    std::vector<std::string> out;
    for (int i : indexes) out.push_back("paragraph:" + std::to_string(i));
    return out;
  };
  // Exact groups are sorted by their text, so p comes before q even where q stands first in the
  // document. A continuous group lists the blocks of the first copy and then those of the second,
  // and needs at least two blocks in each. A run ends where its second copy begins: three
  // neighbouring copies of p would give runs of one block and so give none, and in p, q, p, q the
  // run from 1 stops at 2 because 3 already belongs to the other copy.
  const Case cases[] = {
      {"three occurrences", {p, x, p, y, p}, {{"exact", at({1, 3, 5})}}},
      {"neighbouring copies are no run", {p, p, p}, {{"exact", at({1, 2, 3})}}},
      {"a pair repeated later, groups in text order",
       {q, p, x, q, p},
       {{"exact", at({2, 5})}, {"exact", at({1, 4})}, {"continuous", at({1, 2, 4, 5})}}},
      {"a run of three contains its shorter runs",
       {p, q, r, x, p, q, r},
       {{"exact", at({1, 5})}, {"exact", at({2, 6})}, {"exact", at({3, 7})}, {"continuous", at({1, 2, 3, 5, 6, 7})}}},
      {"runs stop before the second copy", {p, q, p, q, p, q},
       {{"exact", at({1, 3, 5})}, {"exact", at({2, 4, 6})}, {"continuous", at({1, 2, 3, 4})},
        {"continuous", at({1, 2, 5, 6})}, {"continuous", at({2, 3, 4, 5})}, {"continuous", at({3, 4, 5, 6})}}},
      {"near pair", {n1, x, n2, y}, {{"near", at({1, 3})}}},
      {"nothing repeated", {x, y, z}, {}},
  };
  for (const auto& c : cases) {
    const auto result = find_internal_duplicates(make_document("d", paragraphs(c.texts)));
    // The three lists are joined in a fixed order so that a single expected list can check type,
    // order and number of groups together.
    std::vector<const duplicate_models::InternalDuplicateGroup*> all;
    for (const auto& g : result.exact_groups()) all.push_back(&g);
    for (const auto& g : result.near_groups()) all.push_back(&g);
    for (const auto& g : result.continuous_groups()) all.push_back(&g);
    ASSERT_EQ(all.size(), c.groups.size()) << c.name;
    for (std::size_t k = 0; k < all.size(); ++k) {
      EXPECT_EQ(all[k]->duplicate_type(), c.groups[k].type) << c.name << " group " << k;
      EXPECT_EQ(anchors(all[k]->positions()), c.groups[k].anchors) << c.name << " group " << k;
    }
    EXPECT_EQ(result.file_id(), "d");
    EXPECT_EQ(result.file_name(), "d.docx");
  }

  const auto pq = find_internal_duplicates(make_document("d", paragraphs({q, p, x, q, p})));
  const auto& run = pq.continuous_groups().at(0);
  EXPECT_EQ(run.grade(), "A");
  // The blocks are joined in document order, q before p, unlike the exact groups, where p leads.
  EXPECT_EQ(run.representative_text(), q + "\n" + p);
  EXPECT_EQ(run.similarity(), 1.0);
  EXPECT_EQ(pq.exact_groups().at(0).representative_text(), p);
  EXPECT_EQ(pq.exact_groups().at(0).grade(), "A");

  // Taken by value because the result is a temporary: a reference to its group would be left
  // dangling at the end of this statement.
  const auto near = find_internal_duplicates(make_document("d", paragraphs({n1, x, n2}))).near_groups().at(0);
  EXPECT_EQ(near.grade(), "B");
  EXPECT_EQ(near.representative_text(), n1);
  EXPECT_EQ(near.similarity(), 2.0 * 39 / 80);
}

TEST(InternalDuplicates, ASelfRepeatingDocumentHoldsItsPositionsOnce) {
  // Six paragraphs repeated twenty times give a continuous group for every two copies of the
  // cycle that start at one offset: thousands of positions, all named from one table of the 120
  // blocks, and built only when asked for.
  std::vector<std::string> cycle;
  // Six different pools give six different blocks, hence the six exact groups of twenty positions
  // each expected below.
  for (unsigned k = 0; k < 6; ++k) cycle.push_back(pool_text(static_cast<int>(k), 40 + k, 30));
  std::vector<std::string> texts;
  for (int copy = 0; copy < 20; ++copy) texts.insert(texts.end(), cycle.begin(), cycle.end());
  const auto result = find_internal_duplicates(make_document("d", paragraphs(texts)));
  ASSERT_EQ(result.exact_groups().size(), 6u);
  ASSERT_FALSE(result.continuous_groups().empty());
  const auto* table = result.continuous_groups().front().fields().table.get();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->positions.size(), 120u);
  std::size_t positions = 0;
  for (const auto* groups : {&result.exact_groups(), &result.continuous_groups()}) {
    for (const auto& g : *groups) {
      // The same address, not merely equal content: the groups share one table, and their own
      // position lists stay empty. A group that stored its positions itself would fail here.
      EXPECT_EQ(g.fields().table.get(), table);
      EXPECT_TRUE(g.fields().positions.empty());
      positions += g.position_count();
    }
  }
  // The groups name more than 1,200 positions in total while the table holds 120, which is the
  // growth the shared table avoids.
  EXPECT_GT(positions, 10 * table->positions.size());

  // A run's positions and text, built from the table, are those of its blocks.
  const auto& first = result.continuous_groups().front();
  const auto built = first.positions();
  ASSERT_EQ(built.size(), first.position_count());
  // The first half of the positions is one copy and the second half the other. The copies start at
  // blocks 1 and 7, and a run stops before its second copy, so the length is at most the six
  // blocks of the cycle.
  const std::size_t length = built.size() / 2;
  EXPECT_EQ(built.front().anchor(), "paragraph:1");
  EXPECT_EQ(built[length].anchor(), "paragraph:7");
  std::string joined;
  for (std::size_t k = 0; k < length; ++k) joined += (k ? "\n" : "") + texts[k];
  EXPECT_EQ(first.representative_text(), joined);
}

TEST(InternalDuplicates, NearPairsUseEachBlockOnce) {
  const std::string n2 = distinct_text(0, 23, 100);
  const std::string n1 = substituted(n2, every(10, 3));     // 0.97 to n2
  const std::string n3 = substituted(n2, every(10, 2, 5));  // 0.98 to n2, 0.95 to n1
  // n2 and n3 pair first; n2 as the first block of (n1, n2) and n3 as the second of (n1, n3)
  // are both taken then, so no second group follows.
  const auto result = find_internal_duplicates(make_document("d", paragraphs({n1, n2, n3})));
  // Each of the three ratios is above the default threshold, so the single group comes from the
  // rule that a block is used once and not from a pair being too unlike.
  ASSERT_EQ(result.near_groups().size(), 1u);
  EXPECT_EQ(anchors(result.near_groups()[0].positions()), (std::vector<std::string>{"paragraph:2", "paragraph:3"}));
  EXPECT_EQ(result.near_groups()[0].similarity(), 0.98);
}

TEST(InternalDuplicates, ExcludedBlocksAndTheTrigramPath) {
  std::vector<std::string> texts;
  // 450 blocks make 101,025 pairs within the one document. The filler uses pools 0 to 3 and the
  // planted pair pool 5, so the filler cannot be mistaken for a partner of the planted text.
  for (unsigned k = 0; k < 450; ++k) texts.push_back(pool_text(static_cast<int>(k % 4), k, 40));
  const std::string planted = distinct_text(5, 24, 60);
  texts[10] = planted;
  texts[400] = substituted(planted, every(20, 2, 9));
  auto result = find_internal_duplicates(make_document("d", paragraphs(texts)));
  ASSERT_EQ(result.near_groups().size(), 1u);
  EXPECT_EQ(anchors(result.near_groups()[0].positions()), (std::vector<std::string>{"paragraph:11", "paragraph:401"}));

  // Only the first of the two planted blocks is excluded. The other is still compared but has no
  // partner left, so the group must vanish and not shrink to one position.
  result = find_internal_duplicates(make_document("d", paragraphs(texts)), {.excluded_ids = {"paragraph:11"}});
  EXPECT_TRUE(result.near_groups().empty());
}

}  // namespace
}  // namespace tessaly
