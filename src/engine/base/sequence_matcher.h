#pragma once
// Ratcliff-Obershelp gestalt pattern matching over two code-point sequences, with no junk
// characters and no popularity heuristic. Its results are part of the similarity check's
// behaviour, so every tie is broken one fixed way:
//   - the longest matching block of a[alo:ahi] and b[blo:bhi] is their longest common substring;
//     among several of that length the one that starts first in a, then first in b;
//   - the matching blocks come from taking the longest block of the whole sequences and repeating
//     on the ranges to its left and to its right (each only when both sides are non-empty); they
//     are sorted by their start in a, blocks touching in both a and b are merged, and the list
//     ends with the zero-length block (len(a), len(b));
//   - ratio = 2 * M / (len(a) + len(b)), M the matched length; 1.0 for two empty sequences;
//   - the difference operations walk the matching blocks: "replace", "delete" or "insert" for
//     the gap before a block, then "equal" for the block itself.
//
// b is indexed once per matcher (the positions of each of its code points, ascending), so a
// longest-match search costs the number of equal (a, b) character pairs in the ranges, not the
// product of the range lengths.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::sequence_matcher {

// a[a : a + size] == b[b : b + size]
struct Match {
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t size = 0;
  bool operator==(const Match&) const = default;
};

inline constexpr std::string_view EQUAL = "equal";
inline constexpr std::string_view REPLACE = "replace";
inline constexpr std::string_view DELETE = "delete";
inline constexpr std::string_view INSERT = "insert";

// One difference operation: a[a_start:a_end] relates to b[b_start:b_end] as `tag` says.
struct Operation {
  std::string_view tag;  // EQUAL, REPLACE, DELETE or INSERT
  std::size_t a_start = 0;
  std::size_t a_end = 0;
  std::size_t b_start = 0;
  std::size_t b_end = 0;
  bool operator==(const Operation&) const = default;
};

class SequenceMatcher {
 public:
  SequenceMatcher(std::u32string a, std::u32string b);
  // The two texts as code points (invalid UTF-8 reads as U+FFFD, one per bad byte).
  static SequenceMatcher from_utf8(std::string_view a, std::string_view b);

  const std::u32string& a() const noexcept { return a_; }
  const std::u32string& b() const noexcept { return b_; }

  // The longest matching block of a[alo:ahi] and b[blo:bhi]; size 0 (at alo, blo) when none.
  // The bounds are clamped to the sequences.
  Match find_longest_match(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) const;
  // The merged matching blocks, ending with the block (len(a), len(b), 0).
  const std::vector<Match>& matching_blocks() const noexcept { return blocks_; }
  // Total length of the matching blocks.
  std::size_t matched_length() const noexcept { return matched_; }
  double ratio() const noexcept;
  std::vector<Operation> operations() const;

 private:
  struct Scratch;
  Match longest_match(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi, Scratch& scratch) const;
  void index_b();
  void compute_blocks();

  std::u32string a_;
  std::u32string b_;
  // Each distinct code point of b has an id; the positions of id k are
  // b_positions_[b_offsets_[k] .. b_offsets_[k + 1]), ascending.
  std::vector<std::size_t> b_offsets_;
  std::vector<std::size_t> b_positions_;
  // For each position of a, the id of its code point in b, or NONE when b lacks it.
  std::vector<std::size_t> a_codes_;
  std::vector<Match> blocks_;
  std::size_t matched_ = 0;
};

// The ratio of two UTF-8 texts as code-point sequences.
double ratio(std::string_view a, std::string_view b);

}  // namespace tessaly::sequence_matcher
