#pragma once
// Text comparison of prepared documents: what two documents share (exact and near matches of
// blocks, rare fragments of the text streams, coverages, content similarity, the longest run of
// shared blocks) and what one document repeats inside itself.
//
// Only blocks of the content kinds take part, and only "effective" ones: not excluded by the
// caller and with at least `minimum_characters` code points of compact text. Every comparison
// sees compact texts (duplicate_normalizer); the evidence carries the texts as written. The
// functions keep no state and give the same result for the same input.
#include <array>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/similarity/duplicate_models.h"

namespace tessaly::duplicate_text_matcher {

inline constexpr long long DEFAULT_MINIMUM_CHARACTERS = 20;
inline constexpr double DEFAULT_NEAR_THRESHOLD = 0.85;
// The only block kinds compared as text.
inline constexpr std::array<std::string_view, 2> CONTENT_KINDS = {"paragraph", "textbox"};
// A near candidate whose shorter compact text is less than this share of the longer is not scored.
inline constexpr double LENGTH_RATIO_CUT = 0.65;
// Largest product of the two block counts for which every pair is a near candidate.
inline constexpr long long FULL_COMPARISON_LIMIT = 200'000;
// Above it, at most this many blocks of the other side are considered per block...
inline constexpr std::size_t PARTNERS_PER_BLOCK = 30;
// ...each sharing at least max(SHARED_TRIGRAM_MINIMUM, floor(SHARED_TRIGRAM_SHARE x the smaller
// trigram count)) trigrams.
inline constexpr double SHARED_TRIGRAM_SHARE = 0.35;
inline constexpr long long SHARED_TRIGRAM_MINIMUM = 3;
// Shortest rare fragment.
inline constexpr std::size_t FRAGMENT_MINIMUM_LENGTH = 40;
// Length of the substrings indexed to find fragments.
inline constexpr std::size_t FINGERPRINT_LENGTH = FRAGMENT_MINIMUM_LENGTH < 24 ? FRAGMENT_MINIMUM_LENGTH : 24;
// Most positions recorded under one fingerprint.
inline constexpr std::size_t POSITIONS_PER_FINGERPRINT = 21;
// Advance of the fragment scan where no fragment was found.
inline constexpr std::size_t SCAN_STEP = 8;
// Character n-grams of the content similarity.
inline constexpr std::size_t NGRAM_SIZE = 5;

using BlockIds = std::set<std::string>;

struct CompareOptions {
  long long minimum_characters = DEFAULT_MINIMUM_CHARACTERS;
  double near_threshold = DEFAULT_NEAR_THRESHOLD;
  BlockIds excluded_a_ids{};  // blocks of a that take no part
  BlockIds excluded_b_ids{};
  // The compact text of the common template (template_text): a rare fragment whose text it holds
  // is stock phrasing every bidder received, marked template_common and left out of the
  // coverages. Null: no template.
  std::shared_ptr<const std::u32string> template_text{};
  // With template_text: the content similarity leaves out every n-gram the template's text
  // holds on both sides, so text equal to the template's is no shared content (the filtered
  // comparison of a run with a template).
  bool template_ngrams_excluded = false;
};

// The compact text of a template's effective content blocks, one after another, as the rare
// fragments of compare_documents see a document.
std::shared_ptr<const std::u32string> template_text(const duplicate_models::ExtractedDocument& template_document,
                                                    long long minimum_characters = DEFAULT_MINIMUM_CHARACTERS);

// Compares a with b. Refuses a minimum of 0 or less ("有效段落字符阈值必须大于0") and a near
// threshold outside (0, 1] ("近似段落阈值必须在0到1之间") with errors::ValueError. The table,
// image, header/footer, metadata and template fields of the result stay empty.
//
// A rare fragment is reported only where no exact or near match already shows the text: a shared
// run is cut wherever its characters lie in paired blocks on both sides, and each remaining
// stretch of at least FRAGMENT_MINIMUM_LENGTH characters is one fragment (so the "。" closing the
// paragraph before a copied one starts no fragment). The coverages count the paired blocks and
// the reported fragments.
duplicate_models::PairComparison compare_documents(const duplicate_models::ExtractedDocument& a,
                                                   const duplicate_models::ExtractedDocument& b,
                                                   const CompareOptions& options = {});

// compare_documents, with the blocks of a that the reported rare fragments cover for more than
// half of their compact text (the template filter counts those as shared with the template).
struct CoveredComparison {
  duplicate_models::PairComparison comparison;
  BlockIds a_fragment_blocks;
};
CoveredComparison compare_documents_covered(const duplicate_models::ExtractedDocument& a,
                                            const duplicate_models::ExtractedDocument& b,
                                            const CompareOptions& options = {});

struct InternalOptions {
  long long minimum_characters = DEFAULT_MINIMUM_CHARACTERS;
  double near_threshold = DEFAULT_NEAR_THRESHOLD;
  BlockIds excluded_ids{};
};

// The exact, near and continuous repetitions inside one document. The options are not tested.
duplicate_models::InternalDuplicateResult find_internal_duplicates(const duplicate_models::ExtractedDocument& document,
                                                                   const InternalOptions& options = {});

}  // namespace tessaly::duplicate_text_matcher
