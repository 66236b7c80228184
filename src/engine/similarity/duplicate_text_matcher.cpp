#include "engine/similarity/duplicate_text_matcher.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/sequence_matcher.h"
#include "engine/base/text.h"
#include "engine/similarity/duplicate_normalizer.h"

namespace tessaly::duplicate_text_matcher {

using duplicate_models::DifferenceSpan;
using duplicate_models::DocumentPosition;
using duplicate_models::ExtractedDocument;
using duplicate_models::InternalDuplicateGroup;
using duplicate_models::InternalDuplicateResult;
using duplicate_models::LongestContinuousMatch;
using duplicate_models::PairComparison;
using duplicate_models::PairMetrics;
using duplicate_models::TextBlock;
using duplicate_models::TextMatch;
using sequence_matcher::SequenceMatcher;

namespace {

// ---- effective blocks and text streams ----

struct Block {
  const TextBlock* block = nullptr;
  std::string compact;
  std::u32string chars;  // the compact text as code points
};

using Blocks = std::vector<const Block*>;

bool is_content_kind(std::string_view kind) {
  return std::find(CONTENT_KINDS.begin(), CONTENT_KINDS.end(), kind) != CONTENT_KINDS.end();
}

std::vector<Block> effective_blocks(const ExtractedDocument& document, long long minimum_characters,
                                    const BlockIds& excluded) {
  std::vector<Block> out;
  for (const TextBlock& block : document.text_blocks()) {
    if (!is_content_kind(block.kind()) || excluded.count(block.block_id())) continue;
    std::string compact = duplicate_normalizer::compact_for_matching(block.normalized_text());
    std::u32string chars = text::to_u32(compact);
    if (static_cast<long long>(chars.size()) < minimum_characters) continue;
    out.push_back(Block{&block, std::move(compact), std::move(chars)});
  }
  return out;
}

Blocks pointers(const std::vector<Block>& blocks) {
  Blocks out;
  out.reserve(blocks.size());
  for (const Block& b : blocks) out.push_back(&b);
  return out;
}

long long effective_characters(const std::vector<Block>& blocks) {
  long long total = 0;
  for (const Block& b : blocks) total += static_cast<long long>(b.chars.size());
  return total;
}

// The compact texts of a list of blocks, concatenated with no separator; block k covers
// [starts[k], ends[k]).
struct TextStream {
  std::u32string text;
  Blocks blocks;
  std::vector<std::size_t> starts;
  std::vector<std::size_t> ends;

  // The last block whose start is not greater than `offset`, clamped to the first and last.
  std::size_t block_index(std::size_t offset) const {
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    if (it == starts.begin()) return 0;
    return std::min(static_cast<std::size_t>(it - starts.begin()) - 1, starts.size() - 1);
  }
};

TextStream text_stream(const std::vector<Block>& blocks) {
  TextStream s;
  for (const Block& b : blocks) {
    s.blocks.push_back(&b);
    s.starts.push_back(s.text.size());
    s.text += b.chars;
    s.ends.push_back(s.text.size());
  }
  return s;
}

std::vector<DocumentPosition> positions_of(const Blocks& blocks, std::size_t first, std::size_t last) {
  std::vector<DocumentPosition> out;
  out.reserve(last > first ? last - first : 0);
  for (std::size_t k = first; k < last; ++k) out.push_back(blocks[k]->block->position());
  return out;
}

// ---- matches ----

TextMatch make_match(std::string match_type, std::string grade, const Block& a, const Block& b, double similarity,
                     long long matched_characters, std::vector<DifferenceSpan> differences = {}) {
  return TextMatch({.match_type = std::move(match_type),
                    .grade = std::move(grade),
                    .a_block_id = a.block->block_id(),
                    .b_block_id = b.block->block_id(),
                    .a_position = a.block->position(),
                    .b_position = b.block->position(),
                    .a_text = a.block->original_text(),
                    .b_text = b.block->original_text(),
                    .similarity = similarity,
                    .matched_characters = matched_characters,
                    .differences = std::move(differences)});
}

long long shorter_length(const Block& a, const Block& b) {
  return static_cast<long long>(std::min(a.chars.size(), b.chars.size()));
}

// The difference operations of two texts, each with the two texts it covers.
std::vector<DifferenceSpan> difference_spans(std::string_view a, std::string_view b) {
  const SequenceMatcher matcher = SequenceMatcher::from_utf8(a, b);
  std::vector<DifferenceSpan> out;
  for (const auto& op : matcher.operations()) {
    out.emplace_back(DifferenceSpan::Fields{
        .operation = std::string(op.tag),
        .a_text = text::from_u32(std::u32string_view(matcher.a()).substr(op.a_start, op.a_end - op.a_start)),
        .b_text = text::from_u32(std::u32string_view(matcher.b()).substr(op.b_start, op.b_end - op.b_start))});
  }
  return out;
}

// Indexes of blocks grouped by compact text, groups in code-point order of the text, each
// group in block order.
std::map<std::string_view, std::vector<std::size_t>> group_by_compact(const Blocks& blocks) {
  std::map<std::string_view, std::vector<std::size_t>> groups;
  for (std::size_t k = 0; k < blocks.size(); ++k) groups[blocks[k]->compact].push_back(k);
  return groups;
}

struct MatchedSets {
  BlockIds a;
  BlockIds b;
};

std::vector<TextMatch> exact_matches(const Blocks& a, const Blocks& b, MatchedSets& matched) {
  const auto groups_a = group_by_compact(a);
  const auto groups_b = group_by_compact(b);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const auto& [compact, in_a] : groups_a) {
    auto it = groups_b.find(compact);
    if (it == groups_b.end()) continue;
    const std::size_t count = std::min(in_a.size(), it->second.size());
    for (std::size_t k = 0; k < count; ++k) pairs.emplace_back(in_a[k], it->second[k]);
  }
  std::sort(pairs.begin(), pairs.end());
  std::vector<TextMatch> out;
  for (const auto& [i, j] : pairs) {
    out.push_back(make_match("exact", "A", *a[i], *b[j], 1.0, shorter_length(*a[i], *b[j])));
    matched.a.insert(a[i]->block->block_id());
    matched.b.insert(b[j]->block->block_id());
  }
  return out;
}

// ---- near candidates ----

// A trigram packed into one number: three code points (each below 2^21) plus one, so that the
// single "trigram" of a text of one or two characters differs from every true trigram.
using Trigram = std::uint64_t;

std::vector<Trigram> trigrams(const std::u32string& s) {
  auto key = [&](std::size_t start, std::size_t n) {
    Trigram t = 0;
    for (std::size_t k = 0; k < 3; ++k) t = (t << 21) | (k < n ? static_cast<Trigram>(s[start + k] & 0x1FFFFF) + 1 : 0);
    return t;
  };
  std::vector<Trigram> out;
  if (s.empty()) return out;
  if (s.size() <= 3) return {key(0, s.size())};
  out.reserve(s.size() - 2);
  for (std::size_t k = 0; k + 3 <= s.size(); ++k) out.push_back(key(k, 3));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A block sharing `count` trigrams with the block whose partners are sought.
struct Partner {
  std::uint32_t count;
  std::uint32_t index;
};

// More shared trigrams first, equal counts in block order.
bool better_partner(const Partner& x, const Partner& y) {
  return x.count != y.count ? x.count > y.count : x.index < y.index;
}

// Appends to `out` the best PARTNERS_PER_BLOCK blocks with a nonzero count in counts[from, to),
// read off a histogram of the counts (none above `most`), and resets those counts to 0.
void best_partners(std::uint32_t* counts, std::size_t from, std::size_t to, std::size_t most,
                   std::vector<std::size_t>& histogram, std::vector<Partner>& out) {
  histogram.assign(most + 1, 0);
  std::size_t touched = 0;
  for (std::size_t j = from; j < to; ++j) {
    if (counts[j] == 0) continue;
    ++histogram[counts[j]];
    ++touched;
  }
  const std::size_t take = std::min(PARTNERS_PER_BLOCK, touched);
  std::size_t cut = most, above = 0;  // the smallest count taken; how many have more
  while (take > 0 && above + histogram[cut] < take) above += histogram[cut--];
  std::size_t ties = take - above;  // blocks taken at exactly `cut`
  for (std::size_t j = from; j < to; ++j) {
    const std::uint32_t count = counts[j];
    if (count == 0) continue;
    counts[j] = 0;
    if (take == 0 || count < cut || (count == cut && ties == 0)) continue;
    if (count == cut) --ties;
    out.push_back({count, static_cast<std::uint32_t>(j)});
  }
}

// Whether two blocks with these trigram counts share enough trigrams to be scored.
bool shares_enough(std::size_t shared, std::size_t trigrams_x, std::size_t trigrams_y) {
  const auto smaller = static_cast<double>(std::min(trigrams_x, trigrams_y));
  return static_cast<long long>(shared) >=
         std::max(SHARED_TRIGRAM_MINIMUM, static_cast<long long>(SHARED_TRIGRAM_SHARE * smaller));
}

// The trigrams of each block and, per trigram, the blocks holding it in ascending order.
struct TrigramIndex {
  std::vector<std::vector<Trigram>> grams;
  std::unordered_map<Trigram, std::vector<std::uint32_t>> blocks;

  explicit TrigramIndex(const Blocks& list) : grams(list.size()) {
    for (std::size_t j = 0; j < list.size(); ++j) {
      grams[j] = trigrams(list[j]->chars);
      for (Trigram t : grams[j]) blocks[t].push_back(static_cast<std::uint32_t>(j));
    }
  }
};

// Pairs (index in left, index in right) worth scoring. Every pair while the product of the
// counts is small; above it, per left block the right blocks sharing the most trigrams (equal
// counts in block order) that share enough of them.
std::vector<std::pair<std::size_t, std::size_t>> near_candidate_pairs(const Blocks& left, const Blocks& right) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (left.empty() || right.empty()) return out;
  if (static_cast<long long>(left.size()) * static_cast<long long>(right.size()) <= FULL_COMPARISON_LIMIT) {
    out.reserve(left.size() * right.size());
    for (std::size_t i = 0; i < left.size(); ++i)
      for (std::size_t j = 0; j < right.size(); ++j) out.emplace_back(i, j);
    return out;
  }

  // Shared trigrams per right block, counted in one tight pass over the postings.
  const TrigramIndex index(right);
  std::vector<std::uint32_t> shared(right.size(), 0);
  std::vector<std::size_t> histogram;
  std::vector<Partner> best;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const auto grams = trigrams(left[i]->chars);
    std::uint32_t* const counts = shared.data();
    for (Trigram t : grams) {
      auto it = index.blocks.find(t);
      if (it == index.blocks.end()) continue;
      for (std::uint32_t j : it->second) ++counts[j];
    }
    best.clear();
    best_partners(counts, 0, right.size(), grams.size(), histogram, best);
    for (const Partner& p : best)
      if (shares_enough(p.count, grams.size(), index.grams[p.index].size())) out.emplace_back(i, p.index);
  }
  return out;
}

// The candidates of a list with itself that the internal search scores: the pairs (i, j) with
// i < j among near_candidate_pairs(blocks, blocks), found with each pair of blocks counted once.
// Row i counts the blocks from i on only; the count it finds for a later block j is handed on to
// j's own list of best earlier partners, so that row j knows its best partners overall without
// counting the earlier blocks again.
std::vector<std::pair<std::size_t, std::size_t>> self_candidate_pairs(const Blocks& blocks) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t n = blocks.size();
  if (static_cast<long long>(n) * static_cast<long long>(n) <= FULL_COMPARISON_LIMIT) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) out.emplace_back(i, j);
    return out;
  }

  const TrigramIndex index(blocks);
  std::vector<std::uint32_t> shared(n, 0);
  // Per block, its best partners among the earlier blocks, kept as a heap with the worst first.
  std::vector<std::vector<Partner>> earlier(n);
  std::vector<std::size_t> histogram;
  std::vector<Partner> best;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& grams = index.grams[i];
    std::uint32_t* const counts = shared.data();
    for (Trigram t : grams) {
      const auto& holders = index.blocks.at(t);
      for (auto it = std::lower_bound(holders.begin(), holders.end(), static_cast<std::uint32_t>(i));
           it != holders.end(); ++it)
        ++counts[*it];
    }
    for (std::size_t j = i + 1; j < n; ++j) {
      if (counts[j] == 0) continue;
      auto& heap = earlier[j];
      const Partner p{counts[j], static_cast<std::uint32_t>(i)};
      if (heap.size() < PARTNERS_PER_BLOCK) {
        heap.push_back(p);
        std::push_heap(heap.begin(), heap.end(), better_partner);
      } else if (better_partner(p, heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), better_partner);
        heap.back() = p;
        std::push_heap(heap.begin(), heap.end(), better_partner);
      }
    }
    best.assign(earlier[i].begin(), earlier[i].end());
    std::vector<Partner>().swap(earlier[i]);
    best_partners(counts, i, n, grams.size(), histogram, best);
    std::sort(best.begin(), best.end(), better_partner);
    if (best.size() > PARTNERS_PER_BLOCK) best.resize(PARTNERS_PER_BLOCK);
    for (const Partner& p : best)
      if (p.index > i && shares_enough(p.count, grams.size(), index.grams[p.index].size()))
        out.emplace_back(i, p.index);
  }
  return out;
}

bool length_ratio_cut(const std::u32string& x, const std::u32string& y) {
  const auto shorter = static_cast<double>(std::min(x.size(), y.size()));
  const auto longer = static_cast<double>(std::max(x.size(), y.size()));
  return longer == 0.0 || shorter / longer < LENGTH_RATIO_CUT;
}

struct ScoredPair {
  double ratio;
  std::size_t first;
  std::size_t second;
};

// Sorts by descending ratio, then first, then second, and keeps each pair whose two blocks are
// both still free. With one list on both sides (second_count 0) a block is used once in all.
std::vector<ScoredPair> assign_greedily(std::vector<ScoredPair> pairs, std::size_t first_count,
                                        std::size_t second_count) {
  std::sort(pairs.begin(), pairs.end(), [](const ScoredPair& x, const ScoredPair& y) {
    return std::tie(y.ratio, x.first, x.second) < std::tie(x.ratio, y.first, y.second);
  });
  std::vector<bool> first_used(first_count), second_used(second_count);
  std::vector<bool>& used_second = second_count == 0 ? first_used : second_used;
  std::vector<ScoredPair> accepted;
  for (const ScoredPair& p : pairs) {
    if (first_used[p.first] || used_second[p.second]) continue;
    first_used[p.first] = true;
    used_second[p.second] = true;
    accepted.push_back(p);
  }
  return accepted;
}

Blocks unmatched(const Blocks& blocks, const BlockIds& matched) {
  Blocks out;
  for (const Block* b : blocks)
    if (!matched.count(b->block->block_id())) out.push_back(b);
  return out;
}

std::vector<TextMatch> near_matches(const Blocks& a, const Blocks& b, double near_threshold, MatchedSets& matched) {
  const Blocks left = unmatched(a, matched.a);
  const Blocks right = unmatched(b, matched.b);
  std::vector<ScoredPair> retained;
  for (const auto& [i, j] : near_candidate_pairs(left, right)) {
    const std::u32string& x = left[i]->chars;
    const std::u32string& y = right[j]->chars;
    if (length_ratio_cut(x, y)) continue;
    const double ratio = SequenceMatcher(x, y).ratio();
    if (ratio >= near_threshold && x != y) retained.push_back({ratio, i, j});
  }
  std::vector<ScoredPair> accepted = assign_greedily(std::move(retained), left.size(), right.size());
  std::sort(accepted.begin(), accepted.end(), [](const ScoredPair& x, const ScoredPair& y) { return x.first < y.first; });

  std::vector<TextMatch> out;
  for (const ScoredPair& p : accepted) {
    const Block& x = *left[p.first];
    const Block& y = *right[p.second];
    out.push_back(make_match("near", "B", x, y, p.ratio, shorter_length(x, y),
                             difference_spans(x.block->original_text(), y.block->original_text())));
    matched.a.insert(x.block->block_id());
    matched.b.insert(y.block->block_id());
  }
  return out;
}

// ---- rare fragments ----

// The first POSITIONS_PER_FINGERPRINT positions of each fingerprint (substring of
// FINGERPRINT_LENGTH code points) of a stream. Windows are found by a rolling hash and told
// apart by their text.
class FingerprintIndex {
 public:
  explicit FingerprintIndex(const std::u32string& text) : text_(text) {
    if (text.size() < FINGERPRINT_LENGTH) return;
    const std::vector<std::uint64_t> hashes = window_hashes(text);
    std::size_t capacity = 16;
    while (capacity < 2 * hashes.size()) capacity *= 2;
    slots_.assign(capacity, EMPTY);
    mask_ = capacity - 1;

    std::vector<std::uint32_t> id_of_window(hashes.size());
    std::vector<std::uint32_t> counts;
    for (std::size_t p = 0; p < hashes.size(); ++p) {
      std::size_t slot = find_slot(hashes[p], text, p);
      if (slots_[slot] == EMPTY) {
        slots_[slot] = static_cast<std::uint32_t>(first_.size());
        first_.push_back(p);
        hash_.push_back(hashes[p]);
        counts.push_back(0);
      }
      const std::uint32_t id = slots_[slot];
      id_of_window[p] = id;
      if (counts[id] < POSITIONS_PER_FINGERPRINT) ++counts[id];
    }
    offsets_.assign(counts.size() + 1, 0);
    for (std::size_t k = 0; k < counts.size(); ++k) offsets_[k + 1] = offsets_[k] + counts[k];
    positions_.resize(offsets_.back());
    std::vector<std::size_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (std::size_t p = 0; p < hashes.size(); ++p) {
      const std::uint32_t id = id_of_window[p];
      if (fill[id] < offsets_[id + 1]) positions_[fill[id]++] = p;
    }
  }

  // The recorded positions of the window of `other` at `start`, ascending.
  std::pair<const std::size_t*, const std::size_t*> lookup(std::uint64_t hash, const std::u32string& other,
                                                           std::size_t start) const {
    if (slots_.empty()) return {nullptr, nullptr};
    const std::size_t slot = find_slot(hash, other, start);
    if (slots_[slot] == EMPTY) return {nullptr, nullptr};
    const std::uint32_t id = slots_[slot];
    return {positions_.data() + offsets_[id], positions_.data() + offsets_[id + 1]};
  }

  static std::vector<std::uint64_t> window_hashes(const std::u32string& s) {
    constexpr std::uint64_t BASE = 0x100000001B3ull;
    std::vector<std::uint64_t> out;
    if (s.size() < FINGERPRINT_LENGTH) return out;
    std::uint64_t top = 1;  // BASE^(FINGERPRINT_LENGTH - 1)
    for (std::size_t k = 1; k < FINGERPRINT_LENGTH; ++k) top *= BASE;
    std::uint64_t h = 0;
    for (std::size_t k = 0; k < FINGERPRINT_LENGTH; ++k) h = h * BASE + s[k];
    out.reserve(s.size() - FINGERPRINT_LENGTH + 1);
    out.push_back(h);
    for (std::size_t p = 1; p + FINGERPRINT_LENGTH <= s.size(); ++p) {
      h = (h - s[p - 1] * top) * BASE + s[p + FINGERPRINT_LENGTH - 1];
      out.push_back(h);
    }
    return out;
  }

 private:
  static constexpr std::uint32_t EMPTY = static_cast<std::uint32_t>(-1);

  // The slot holding the fingerprint of other[start : start + FINGERPRINT_LENGTH], or the empty
  // slot where it belongs.
  std::size_t find_slot(std::uint64_t hash, const std::u32string& other, std::size_t start) const {
    std::size_t slot = static_cast<std::size_t>((hash ^ (hash >> 29)) * 0xBF58476D1CE4E5B9ull >> 17) & mask_;
    while (slots_[slot] != EMPTY) {
      const std::uint32_t id = slots_[slot];
      if (hash_[id] == hash &&
          std::u32string_view(text_).substr(first_[id], FINGERPRINT_LENGTH) ==
              std::u32string_view(other).substr(start, FINGERPRINT_LENGTH))
        return slot;
      slot = (slot + 1) & mask_;
    }
    return slot;
  }

  const std::u32string& text_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  std::vector<std::size_t> first_;  // first position of each fingerprint
  std::vector<std::uint64_t> hash_;
  std::vector<std::size_t> offsets_;
  std::vector<std::size_t> positions_;
};

struct Run {
  std::size_t a_start, a_end, b_start, b_end;
  std::size_t length() const { return a_end - a_start; }
  bool inside(const Run& o) const {
    return o.a_start <= a_start && a_end <= o.a_end && o.b_start <= b_start && b_end <= o.b_end;
  }
  bool operator==(const Run&) const = default;
};

std::vector<Run> shared_runs(const std::u32string& sa, const std::u32string& sb) {
  std::vector<Run> found;
  const FingerprintIndex index(sb);
  const std::vector<std::uint64_t> hashes = FingerprintIndex::window_hashes(sa);
  std::size_t p = 0;
  while (p + FINGERPRINT_LENGTH <= sa.size()) {
    std::size_t furthest = p;
    auto [first, last] = index.lookup(hashes[p], sa, p);
    for (; first != last; ++first) {
      const std::size_t q = *first;
      Run r{p, p + FINGERPRINT_LENGTH, q, q + FINGERPRINT_LENGTH};
      while (r.a_start > 0 && r.b_start > 0 && sa[r.a_start - 1] == sb[r.b_start - 1]) --r.a_start, --r.b_start;
      while (r.a_end < sa.size() && r.b_end < sb.size() && sa[r.a_end] == sb[r.b_end]) ++r.a_end, ++r.b_end;
      if (r.length() >= FRAGMENT_MINIMUM_LENGTH) {
        found.push_back(r);
        furthest = std::max(furthest, r.a_end);
      }
    }
    p = furthest > p ? furthest : p + SCAN_STEP;
  }

  auto by_start = [](const Run& x, const Run& y) {
    return std::tie(x.a_start, x.b_start, x.a_end, x.b_end) < std::tie(y.a_start, y.b_start, y.a_end, y.b_end);
  };
  std::sort(found.begin(), found.end(), by_start);
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::sort(found.begin(), found.end(), [](const Run& x, const Run& y) {
    const std::size_t lx = x.length(), ly = y.length();
    return std::tie(ly, x.a_start, x.b_start) < std::tie(lx, y.a_start, y.b_start);
  });
  std::vector<Run> accepted;
  for (const Run& r : found) {
    if (std::none_of(accepted.begin(), accepted.end(), [&](const Run& o) { return r.inside(o); })) accepted.push_back(r);
  }
  std::sort(accepted.begin(), accepted.end(), by_start);
  return accepted;
}

using Interval = std::pair<std::size_t, std::size_t>;

struct Fragments {
  std::vector<TextMatch> matches;
  std::vector<Interval> a_intervals;
  std::vector<Interval> b_intervals;
};

std::string joined_originals(const Blocks& blocks, std::size_t first, std::size_t last) {
  std::size_t size = last > first ? last - first - 1 : 0;
  for (std::size_t k = first; k < last; ++k) size += blocks[k]->block->original_text().size();
  std::string out;
  out.reserve(size);
  for (std::size_t k = first; k < last; ++k) {
    if (k > first) out += '\n';
    out += blocks[k]->block->original_text();
  }
  return out;
}

// Per block of a stream, whether it is in the side's matched set.
std::vector<bool> matched_flags(const TextStream& stream, const BlockIds& matched) {
  std::vector<bool> out(stream.blocks.size());
  for (std::size_t k = 0; k < stream.blocks.size(); ++k) out[k] = matched.count(stream.blocks[k]->block->block_id()) > 0;
  return out;
}

// The stretches of a run that no exact or near match already shows: the characters whose block is
// unpaired on at least one side. A character lying in paired blocks on both sides repeats what
// those matches show, so the run is cut there; the stretches are offsets into the run.
std::vector<Interval> unpaired_stretches(const Run& r, const TextStream& sa, const TextStream& sb,
                                         const std::vector<bool>& paired_a, const std::vector<bool>& paired_b) {
  std::vector<Interval> out;
  std::size_t t = 0;
  while (t < r.length()) {
    const std::size_t ia = sa.block_index(r.a_start + t);
    const std::size_t ib = sb.block_index(r.b_start + t);
    const std::size_t end = std::min({sa.ends[ia] - r.a_start, sb.ends[ib] - r.b_start, r.length()});
    if (!(paired_a[ia] && paired_b[ib])) {
      if (!out.empty() && out.back().second == t)
        out.back().second = end;
      else
        out.emplace_back(t, end);
    }
    t = end;
  }
  return out;
}

Fragments continuous_fragment_matches(const TextStream& sa, const TextStream& sb, const MatchedSets& matched,
                                      const std::u32string* template_text) {
  Fragments out;
  if (sa.text.size() < FRAGMENT_MINIMUM_LENGTH || sb.text.size() < FRAGMENT_MINIMUM_LENGTH) return out;
  const std::vector<bool> paired_a = matched_flags(sa, matched.a);
  const std::vector<bool> paired_b = matched_flags(sb, matched.b);
  for (const Run& run : shared_runs(sa.text, sb.text)) {
    for (const auto& [from, to] : unpaired_stretches(run, sa, sb, paired_a, paired_b)) {
      if (to - from < FRAGMENT_MINIMUM_LENGTH) continue;
      const Run r{run.a_start + from, run.a_start + to, run.b_start + from, run.b_start + to};
      const std::size_t a_first = sa.block_index(r.a_start), a_last = sa.block_index(r.a_end - 1) + 1;
      const std::size_t b_first = sb.block_index(r.b_start), b_last = sb.block_index(r.b_end - 1) + 1;
      const Block& x = *sa.blocks[a_first];
      const Block& y = *sb.blocks[b_first];
      TextMatch m = make_match("rare_fragment", "B", x, y, 1.0, static_cast<long long>(r.length()));
      // Stock phrasing of the template is shown, marked, and counts for neither coverage.
      const bool from_template =
          template_text != nullptr &&
          template_text->find(std::u32string_view(sa.text).substr(r.a_start, r.length())) != std::u32string::npos;
      out.matches.push_back(m.replaced([&](TextMatch::Fields& f) {
        f.a_text = joined_originals(sa.blocks, a_first, a_last);
        f.b_text = joined_originals(sb.blocks, b_first, b_last);
        f.a_positions = positions_of(sa.blocks, a_first, a_last);
        f.b_positions = positions_of(sb.blocks, b_first, b_last);
        f.template_common = from_template;
      }));
      if (from_template) continue;
      out.a_intervals.emplace_back(r.a_start, r.a_end);
      out.b_intervals.emplace_back(r.b_start, r.b_end);
    }
  }
  return out;
}

// ---- metrics ----

// Merges overlapping or touching intervals, dropping empty ones.
std::vector<Interval> merge_intervals(std::vector<Interval> intervals) {
  std::erase_if(intervals, [](const Interval& i) { return i.second <= i.first; });
  std::sort(intervals.begin(), intervals.end());
  std::vector<Interval> merged;
  for (const Interval& i : intervals) {
    if (!merged.empty() && i.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, i.second);
    else
      merged.push_back(i);
  }
  return merged;
}

double coverage(const TextStream& stream, const BlockIds& matched, std::vector<Interval> intervals) {
  if (stream.text.empty()) return 0.0;
  for (std::size_t k = 0; k < stream.blocks.size(); ++k)
    if (matched.count(stream.blocks[k]->block->block_id())) intervals.emplace_back(stream.starts[k], stream.ends[k]);
  std::size_t covered = 0;
  for (const Interval& i : merge_intervals(std::move(intervals))) covered += i.second - i.first;
  return std::min(1.0, static_cast<double>(covered) / static_cast<double>(stream.text.size()));
}

std::string stream_text(const std::vector<Block>& blocks) {
  std::string joined;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (k) joined += '\n';
    joined += blocks[k].block->normalized_text();
  }
  return joined;
}

// |A ∩ B| / |A ∪ B| of two sorted sets.
template <class T>
double jaccard(const std::vector<T>& grams_a, const std::vector<T>& grams_b) {
  if (grams_a.empty() && grams_b.empty()) return 0.0;
  std::size_t common = 0;
  auto x = grams_a.begin();
  auto y = grams_b.begin();
  while (x != grams_a.end() && y != grams_b.end()) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      ++common, ++x, ++y;
    }
  }
  const std::size_t all = grams_a.size() + grams_b.size() - common;
  return static_cast<double>(common) / static_cast<double>(all);
}

// Distinct code points the packed n-grams can number: NGRAM_SIZE ids of 12 bits fill 60 bits.
constexpr std::size_t PACKED_ALPHABET = 4096;

// Sorts numbers below 2^60 in six passes of ten bits (least significant first), several times
// faster than a comparison sort on the hundreds of thousands of n-grams of a long document.
void radix_sort(std::vector<std::uint64_t>& values) {
  constexpr int BITS = 10;
  constexpr std::size_t BUCKETS = std::size_t{1} << BITS;
  std::vector<std::uint64_t> spare(values.size());
  std::vector<std::size_t> starts(BUCKETS + 1);
  for (int shift = 0; shift < 60; shift += BITS) {
    std::fill(starts.begin(), starts.end(), 0);
    for (std::uint64_t v : values) ++starts[((v >> shift) & (BUCKETS - 1)) + 1];
    for (std::size_t k = 1; k <= BUCKETS; ++k) starts[k] += starts[k - 1];
    for (std::uint64_t v : values) spare[starts[(v >> shift) & (BUCKETS - 1)]++] = v;
    values.swap(spare);
  }
}

// The distinct n-grams of a compact text, each packed into one number from the code points' ids
// (NGRAM_SIZE ids of 12 bits). With `known_only`, an n-gram holding a code point without an id
// (one neither side has) is left out; otherwise every code point must have one.
std::vector<std::uint64_t> packed_ngrams(const std::u32string& compact,
                                         const std::unordered_map<char32_t, std::uint64_t>& ids,
                                         bool known_only = false) {
  std::vector<std::uint64_t> grams;
  if (compact.size() < NGRAM_SIZE) return grams;
  constexpr std::uint64_t MASK = (std::uint64_t{1} << (12 * NGRAM_SIZE)) - 1;
  grams.reserve(compact.size() - NGRAM_SIZE + 1);
  std::uint64_t gram = 0;
  char32_t last = 0;
  std::uint64_t last_id = 0;
  bool last_known = true;
  std::size_t known_run = 0;  // code points with ids up to and including i
  for (std::size_t i = 0; i < compact.size(); ++i) {
    if (i == 0 || compact[i] != last) {
      last = compact[i];
      if (known_only) {
        const auto found = ids.find(last);
        last_known = found != ids.end();
        last_id = last_known ? found->second : 0;
      } else {
        last_id = ids.at(last);
      }
    }
    known_run = last_known ? known_run + 1 : 0;
    gram = ((gram << 12) | last_id) & MASK;
    if (i + 1 >= NGRAM_SIZE && known_run >= NGRAM_SIZE) grams.push_back(gram);
  }
  radix_sort(grams);
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  return grams;
}

// `grams` without the members of `excluded` (both sorted).
template <class T>
std::vector<T> without(const std::vector<T>& grams, const std::vector<T>& excluded) {
  if (excluded.empty()) return grams;
  std::vector<T> out;
  out.reserve(grams.size());
  std::set_difference(grams.begin(), grams.end(), excluded.begin(), excluded.end(), std::back_inserter(out));
  return out;
}

// The Jaccard similarity of the two sides' character n-grams (duplicate_normalizer's sets of the
// blocks' normalised texts joined with line feeds). Normalising the joined text again and taking
// out its white space gives back the concatenated compact texts of the blocks, that is the text
// stream, so the n-grams are taken from the streams. When both streams are longer than an n-gram
// and use at most PACKED_ALPHABET distinct code points, the n-grams are compared as packed
// numbers, which gives the same sets. The n-grams of `excluded_text` (a compact text; null for
// none) are left out of both sets.
double content_similarity(const std::vector<Block>& a, const std::vector<Block>& b, const std::u32string& stream_a,
                          const std::u32string& stream_b, const std::u32string* excluded_text) {
  if (stream_a.size() > NGRAM_SIZE && stream_b.size() > NGRAM_SIZE) {
    std::unordered_map<char32_t, std::uint64_t> ids;
    for (const auto* stream : {&stream_a, &stream_b})
      for (char32_t cp : *stream)
        if (ids.size() <= PACKED_ALPHABET) ids.emplace(cp, ids.size());
    if (ids.size() <= PACKED_ALPHABET) {
      const std::vector<std::uint64_t> excluded =
          excluded_text ? packed_ngrams(*excluded_text, ids, true) : std::vector<std::uint64_t>();
      return jaccard(without(packed_ngrams(stream_a, ids), excluded), without(packed_ngrams(stream_b, ids), excluded));
    }
  }
  const std::vector<std::string> excluded =
      excluded_text ? duplicate_normalizer::sorted_character_ngrams(text::from_u32(*excluded_text), NGRAM_SIZE)
                    : std::vector<std::string>();
  return jaccard(without(duplicate_normalizer::sorted_character_ngrams(stream_text(a), NGRAM_SIZE), excluded),
                 without(duplicate_normalizer::sorted_character_ngrams(stream_text(b), NGRAM_SIZE), excluded));
}

LongestContinuousMatch longest_continuous(const Blocks& a, const Blocks& b) {
  const auto groups_b = group_by_compact(b);
  // Run lengths ending at the previous A block and at the current one, by B index.
  std::vector<std::size_t> previous(b.size(), 0), current(b.size(), 0);
  std::vector<std::size_t> previous_set, current_set;
  std::size_t best = 0, best_a = 0, best_b = 0;  // run length and its last blocks
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto it = groups_b.find(a[i]->compact);
    if (it != groups_b.end()) {
      for (std::size_t j : it->second) {
        const std::size_t run = (j > 0 ? previous[j - 1] : 0) + 1;
        current[j] = run;
        current_set.push_back(j);
        if (run > best) best = run, best_a = i, best_b = j;
      }
    }
    for (std::size_t j : previous_set) previous[j] = 0;
    previous_set.clear();
    std::swap(previous, current);
    std::swap(previous_set, current_set);
  }
  if (best == 0) return LongestContinuousMatch();
  long long characters = 0;
  for (std::size_t k = best_a + 1 - best; k <= best_a; ++k) characters += static_cast<long long>(a[k]->chars.size());
  return LongestContinuousMatch({.paragraph_count = static_cast<long long>(best),
                                 .character_count = characters,
                                 .a_positions = positions_of(a, best_a + 1 - best, best_a + 1),
                                 .b_positions = positions_of(b, best_b + 1 - best, best_b + 1)});
}

// ---- internal duplicates ----

using duplicate_models::BlockRange;
using duplicate_models::BlockTable;
using Table = std::shared_ptr<const BlockTable>;

// The positions and texts of the effective blocks, which every group of the document names by
// index ranges instead of copies: a document repeating itself throughout has hundreds of
// thousands of continuous groups.
Table block_table(const Blocks& blocks) {
  auto table = std::make_shared<BlockTable>();
  table->positions.reserve(blocks.size());
  table->texts.reserve(blocks.size());
  for (const Block* b : blocks) {
    table->positions.push_back(b->block->position());
    table->texts.push_back(b->block->original_text());
  }
  return table;
}

// A group over the table; its representative text is the texts of the first range.
InternalDuplicateGroup group(std::string type, std::string grade, const Table& table, std::vector<BlockRange> ranges,
                             double similarity) {
  return InternalDuplicateGroup({.duplicate_type = std::move(type),
                                 .grade = std::move(grade),
                                 .similarity = similarity,
                                 .table = table,
                                 .ranges = std::move(ranges)});
}

std::vector<InternalDuplicateGroup> internal_continuous_groups(const Blocks& blocks, const Table& table) {
  // Compact texts as numbers, for quick comparison.
  std::map<std::string_view, std::size_t> ids;
  std::vector<std::size_t> v;
  for (const Block* b : blocks) v.push_back(ids.emplace(b->compact, ids.size()).first->second);
  const std::size_t n = v.size();

  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> starts;
  for (std::size_t i = 0; i + 1 < n; ++i) starts[{v[i], v[i + 1]}].push_back(i);

  struct Candidate {
    std::size_t first, second, length;
    bool operator==(const Candidate&) const = default;
  };
  std::vector<Candidate> candidates;
  for (const auto& [pair, list] : starts) {
    for (std::size_t x = 0; x < list.size(); ++x) {
      for (std::size_t y = x + 1; y < list.size(); ++y) {
        const std::size_t first = list[x], second = list[y];
        if (second < first + 2) continue;
        std::size_t length = 2;
        while (first + length < second && second + length < n && v[first + length] == v[second + length]) ++length;
        candidates.push_back({first, second, length});
      }
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    return std::tie(y.length, x.first, x.second) < std::tie(x.length, y.first, y.second);
  });
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<Candidate> accepted;
  for (const Candidate& c : candidates) {
    const bool inside = std::any_of(accepted.begin(), accepted.end(), [&](const Candidate& o) {
      return o.first <= c.first && c.first + c.length <= o.first + o.length && o.second <= c.second &&
             c.second + c.length <= o.second + o.length;
    });
    if (!inside) accepted.push_back(c);
  }
  std::sort(accepted.begin(), accepted.end(), [](const Candidate& x, const Candidate& y) {
    return std::tie(x.first, x.second, y.length) < std::tie(y.first, y.second, x.length);
  });

  std::vector<InternalDuplicateGroup> out;
  out.reserve(accepted.size());
  for (const Candidate& c : accepted)
    out.push_back(group("continuous", "A", table, {{c.first, c.length}, {c.second, c.length}}, 1.0));
  return out;
}

// Blocks of a stream that the intervals cover for more than half of their compact text.
BlockIds mostly_covered(const TextStream& stream, const std::vector<Interval>& intervals) {
  BlockIds out;
  for (const Interval& i : merge_intervals(intervals)) {
    for (std::size_t k = stream.block_index(i.first); k < stream.blocks.size() && stream.starts[k] < i.second; ++k) {
      const std::size_t covered = std::min(i.second, stream.ends[k]) - std::max(i.first, stream.starts[k]);
      if (2 * covered > stream.ends[k] - stream.starts[k]) out.insert(stream.blocks[k]->block->block_id());
    }
  }
  return out;
}

}  // namespace

CoveredComparison compare_documents_covered(const ExtractedDocument& a, const ExtractedDocument& b,
                                            const CompareOptions& options) {
  if (options.minimum_characters <= 0) throw errors::ValueError("有效段落字符阈值必须大于0");
  if (!(options.near_threshold > 0.0 && options.near_threshold <= 1.0))
    throw errors::ValueError("近似段落阈值必须在0到1之间");

  const std::vector<Block> blocks_a = effective_blocks(a, options.minimum_characters, options.excluded_a_ids);
  const std::vector<Block> blocks_b = effective_blocks(b, options.minimum_characters, options.excluded_b_ids);
  const Blocks list_a = pointers(blocks_a);
  const Blocks list_b = pointers(blocks_b);

  MatchedSets matched;
  std::vector<TextMatch> text_matches = exact_matches(list_a, list_b, matched);
  const std::size_t exact_count = text_matches.size();
  std::vector<TextMatch> near = near_matches(list_a, list_b, options.near_threshold, matched);
  const std::size_t near_count = near.size();
  const TextStream stream_a = text_stream(blocks_a);
  const TextStream stream_b = text_stream(blocks_b);
  Fragments fragments = continuous_fragment_matches(stream_a, stream_b, matched, options.template_text.get());
  BlockIds fragment_blocks = mostly_covered(stream_a, fragments.a_intervals);

  PairMetrics metrics({.a_to_b_coverage = coverage(stream_a, matched.a, std::move(fragments.a_intervals)),
                       .b_to_a_coverage = coverage(stream_b, matched.b, std::move(fragments.b_intervals)),
                       .content_similarity = content_similarity(
                           blocks_a, blocks_b, stream_a.text, stream_b.text,
                           options.template_ngrams_excluded ? options.template_text.get() : nullptr),
                       .exact_paragraph_count = static_cast<long long>(exact_count),
                       .near_paragraph_count = static_cast<long long>(near_count),
                       .a_effective_characters = effective_characters(blocks_a),
                       .b_effective_characters = effective_characters(blocks_b)});
  for (auto& m : near) text_matches.push_back(std::move(m));
  for (auto& m : fragments.matches) text_matches.push_back(std::move(m));

  return {PairComparison({.pair_id = a.file_id() + "__" + b.file_id(),
                          .a_id = a.file_id(),
                          .b_id = b.file_id(),
                          .a_name = a.name(),
                          .b_name = b.name(),
                          .metrics = std::move(metrics),
                          .text_matches = std::move(text_matches),
                          .longest_continuous = longest_continuous(list_a, list_b),
                          .file_hash_identical = !a.sha256().empty() && a.sha256() == b.sha256()}),
          std::move(fragment_blocks)};
}

std::shared_ptr<const std::u32string> template_text(const ExtractedDocument& template_document,
                                                    long long minimum_characters) {
  const std::vector<Block> blocks = effective_blocks(template_document, minimum_characters, {});
  return std::make_shared<const std::u32string>(text_stream(blocks).text);
}

PairComparison compare_documents(const ExtractedDocument& a, const ExtractedDocument& b,
                                 const CompareOptions& options) {
  return compare_documents_covered(a, b, options).comparison;
}

InternalDuplicateResult find_internal_duplicates(const ExtractedDocument& document, const InternalOptions& options) {
  const std::vector<Block> blocks = effective_blocks(document, options.minimum_characters, options.excluded_ids);
  const Blocks list = pointers(blocks);
  const Table table = block_table(list);

  std::vector<InternalDuplicateGroup> exact;
  std::vector<bool> in_exact(list.size(), false);
  for (const auto& [compact, members] : group_by_compact(list)) {
    if (members.size() < 2) continue;
    std::vector<BlockRange> ranges;
    ranges.reserve(members.size());
    for (std::size_t k : members) {
      ranges.push_back({k, 1});
      in_exact[k] = true;
    }
    exact.push_back(group("exact", "A", table, std::move(ranges), 1.0));
  }

  Blocks rest;
  std::vector<std::size_t> index_of_rest;  // index in `list` of each block of `rest`
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (in_exact[k]) continue;
    rest.push_back(list[k]);
    index_of_rest.push_back(k);
  }
  std::vector<ScoredPair> retained;
  for (const auto& [i, j] : self_candidate_pairs(rest)) {
    if (length_ratio_cut(rest[i]->chars, rest[j]->chars)) continue;
    const double ratio = SequenceMatcher(rest[i]->chars, rest[j]->chars).ratio();
    if (ratio >= options.near_threshold) retained.push_back({ratio, i, j});
  }
  std::vector<InternalDuplicateGroup> near;
  for (const ScoredPair& p : assign_greedily(std::move(retained), rest.size(), 0)) {
    near.push_back(
        group("near", "B", table, {{index_of_rest[p.first], 1}, {index_of_rest[p.second], 1}}, p.ratio));
  }

  return InternalDuplicateResult({.file_id = document.file_id(),
                                  .file_name = document.name(),
                                  .exact_groups = std::move(exact),
                                  .near_groups = std::move(near),
                                  .continuous_groups = internal_continuous_groups(list, table)});
}

}  // namespace tessaly::duplicate_text_matcher
