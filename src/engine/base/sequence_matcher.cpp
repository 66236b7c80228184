#include "engine/base/sequence_matcher.h"

#include <algorithm>
#include <utility>

#include "engine/base/text.h"

namespace tessaly::sequence_matcher {

namespace {
constexpr std::size_t NONE = static_cast<std::size_t>(-1);
}  // namespace

// Run lengths of the previous and the current row of a, indexed by b position + 1, with the
// entries each row set, so that a row is cleared in the time it took to fill.
struct SequenceMatcher::Scratch {
  explicit Scratch(std::size_t nb) : previous(nb + 1, 0), current(nb + 1, 0) {}
  std::vector<std::size_t> previous;
  std::vector<std::size_t> current;
  std::vector<std::size_t> previous_set;
  std::vector<std::size_t> current_set;
};

SequenceMatcher::SequenceMatcher(std::u32string a, std::u32string b) : a_(std::move(a)), b_(std::move(b)) {
  index_b();
  compute_blocks();
}

SequenceMatcher SequenceMatcher::from_utf8(std::string_view a, std::string_view b) {
  return SequenceMatcher(text::to_u32(a), text::to_u32(b));
}

// b's code points get ids in order of first appearance through an open-addressing table; the
// positions of each id are then laid out in ascending order by one counting pass.
void SequenceMatcher::index_b() {
  std::size_t capacity = 16;
  while (capacity < 2 * b_.size()) capacity *= 2;
  const std::size_t mask = capacity - 1;
  std::vector<char32_t> keys(capacity);
  std::vector<std::size_t> ids(capacity, NONE);
  auto slot = [&](char32_t c) {
    std::size_t h = (static_cast<std::size_t>(c) * 0x9E3779B97F4A7C15ull) >> 20;
    while (ids[h & mask] != NONE && keys[h & mask] != c) ++h;
    return h & mask;
  };

  std::vector<std::size_t> b_ids(b_.size());
  std::vector<std::size_t> counts;
  for (std::size_t j = 0; j < b_.size(); ++j) {
    const std::size_t h = slot(b_[j]);
    if (ids[h] == NONE) {
      keys[h] = b_[j];
      ids[h] = counts.size();
      counts.push_back(0);
    }
    b_ids[j] = ids[h];
    ++counts[ids[h]];
  }
  b_offsets_.assign(counts.size() + 1, 0);
  for (std::size_t k = 0; k < counts.size(); ++k) b_offsets_[k + 1] = b_offsets_[k] + counts[k];
  b_positions_.resize(b_.size());
  std::vector<std::size_t> next(b_offsets_.begin(), b_offsets_.end() - 1);
  for (std::size_t j = 0; j < b_.size(); ++j) b_positions_[next[b_ids[j]]++] = j;

  a_codes_.reserve(a_.size());
  for (char32_t c : a_) a_codes_.push_back(ids[slot(c)]);
}

Match SequenceMatcher::find_longest_match(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) const {
  ahi = std::min(ahi, a_.size());
  bhi = std::min(bhi, b_.size());
  alo = std::min(alo, ahi);
  blo = std::min(blo, bhi);
  Scratch scratch(b_.size());
  return longest_match(alo, ahi, blo, bhi, scratch);
}

// For each i, the run of equal characters ending at (i, j) is one longer than the one ending at
// (i - 1, j - 1). Rows go up in a and positions up in b, and only a strictly longer run replaces
// the best, so the first of the longest blocks (by start in a, then in b) wins.
Match SequenceMatcher::longest_match(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi,
                                     Scratch& s) const {
  Match best{alo, blo, 0};
  for (std::size_t i = alo; i < ahi; ++i) {
    const std::size_t code = a_codes_[i];
    if (code != NONE) {
      auto first = b_positions_.begin() + static_cast<std::ptrdiff_t>(b_offsets_[code]);
      auto last = b_positions_.begin() + static_cast<std::ptrdiff_t>(b_offsets_[code + 1]);
      if (blo > 0) first = std::lower_bound(first, last, blo);
      for (; first != last && *first < bhi; ++first) {
        const std::size_t j = *first;
        const std::size_t k = s.previous[j] + 1;
        s.current[j + 1] = k;
        s.current_set.push_back(j + 1);
        if (k > best.size) best = Match{i + 1 - k, j + 1 - k, k};
      }
    }
    for (std::size_t index : s.previous_set) s.previous[index] = 0;
    s.previous_set.clear();
    std::swap(s.previous, s.current);
    std::swap(s.previous_set, s.current_set);
  }
  for (std::size_t index : s.previous_set) s.previous[index] = 0;
  s.previous_set.clear();
  return best;
}

void SequenceMatcher::compute_blocks() {
  Scratch scratch(b_.size());
  std::vector<Match> found;
  struct Range {
    std::size_t alo, ahi, blo, bhi;
  };
  std::vector<Range> pending{{0, a_.size(), 0, b_.size()}};
  while (!pending.empty()) {
    const Range r = pending.back();
    pending.pop_back();
    const Match m = longest_match(r.alo, r.ahi, r.blo, r.bhi, scratch);
    if (m.size == 0) continue;
    found.push_back(m);
    if (r.alo < m.a && r.blo < m.b) pending.push_back({r.alo, m.a, r.blo, m.b});
    if (m.a + m.size < r.ahi && m.b + m.size < r.bhi) pending.push_back({m.a + m.size, r.ahi, m.b + m.size, r.bhi});
  }
  std::sort(found.begin(), found.end(), [](const Match& x, const Match& y) { return x.a < y.a; });

  for (const Match& m : found) {
    matched_ += m.size;
    if (!blocks_.empty() && blocks_.back().a + blocks_.back().size == m.a &&
        blocks_.back().b + blocks_.back().size == m.b) {
      blocks_.back().size += m.size;
    } else {
      blocks_.push_back(m);
    }
  }
  blocks_.push_back(Match{a_.size(), b_.size(), 0});
}

double SequenceMatcher::ratio() const noexcept {
  const std::size_t total = a_.size() + b_.size();
  if (total == 0) return 1.0;
  return 2.0 * static_cast<double>(matched_) / static_cast<double>(total);
}

std::vector<Operation> SequenceMatcher::operations() const {
  std::vector<Operation> out;
  std::size_t i = 0, j = 0;
  for (const Match& m : blocks_) {
    std::string_view tag;
    if (i < m.a && j < m.b)
      tag = REPLACE;
    else if (i < m.a)
      tag = DELETE;
    else if (j < m.b)
      tag = INSERT;
    if (!tag.empty()) out.push_back(Operation{tag, i, m.a, j, m.b});
    if (m.size > 0) out.push_back(Operation{EQUAL, m.a, m.a + m.size, m.b, m.b + m.size});
    i = m.a + m.size;
    j = m.b + m.size;
  }
  return out;
}

double ratio(std::string_view a, std::string_view b) { return SequenceMatcher::from_utf8(a, b).ratio(); }

}  // namespace tessaly::sequence_matcher
