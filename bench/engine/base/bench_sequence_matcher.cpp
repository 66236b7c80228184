// The sequence matcher at the sizes the similarity check gives it: the near pass scores many
// pairs of paragraph-sized Chinese texts, the table comparison a few texts of thousands of
// characters.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/sequence_matcher.h"

namespace {

using tessaly::sequence_matcher::SequenceMatcher;

// Common characters of technical prose; text drawn from them repeats characters about as often
// as real Chinese paragraphs do.
const std::u32string& common_characters() {
  static const std::u32string chars =
      U"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后"
      U"多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合"
      U"还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只"
      U"没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边"
      U"流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造"
      U"百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例";
  return chars;
}

std::u32string random_text(std::mt19937& rng, std::size_t n) {
  const auto& chars = common_characters();
  std::uniform_int_distribution<std::size_t> pick(0, chars.size() - 1);
  std::u32string out;
  for (std::size_t i = 0; i < n; ++i) out += chars[pick(rng)];
  return out;
}

// `edits` random substitutions, insertions and deletions.
std::u32string edited(std::mt19937& rng, std::u32string s, std::size_t edits, const std::u32string& alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t pos = std::uniform_int_distribution<std::size_t>(0, s.size())(rng);
    switch (rng() % 3) {
      case 0:
        if (pos < s.size()) s[pos] = alphabet[pick(rng)];
        break;
      case 1:
        s.insert(pos, 1, alphabet[pick(rng)]);
        break;
      default:
        if (pos < s.size()) s.erase(pos, 1);
    }
  }
  return s;
}

// 2,000 pairs of 100-character paragraphs: half edited copies (near matches), half unrelated.
const std::vector<std::pair<std::u32string, std::u32string>>& paragraph_pairs() {
  static const auto pairs = [] {
    std::mt19937 rng(7);
    std::vector<std::pair<std::u32string, std::u32string>> out;
    for (int k = 0; k < 2000; ++k) {
      std::u32string a = random_text(rng, 100);
      std::u32string b = k % 2 == 0 ? edited(rng, a, 8, common_characters()) : random_text(rng, 100);
      out.emplace_back(std::move(a), std::move(b));
    }
    return out;
  }();
  return pairs;
}

void BM_ParagraphPairs2000(benchmark::State& state) {
  const auto& pairs = paragraph_pairs();
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& [a, b] : pairs) sum += SequenceMatcher(a, b).ratio();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(pairs.size()));
}
BENCHMARK(BM_ParagraphPairs2000)->Unit(benchmark::kMillisecond);

// A table text: cells of Chinese words and numbers joined with U+241F, 5,000 characters; the
// second text is the first with `edits` changes.
std::pair<std::u32string, std::u32string> table_texts(std::size_t edits, bool digits_only) {
  std::mt19937 rng(11);
  const std::u32string digits = U"0123456789.";
  std::u32string a;
  while (a.size() < 5000) {
    if (!a.empty()) a += U'\u241F';
    if (digits_only || rng() % 2 == 0) {
      const std::size_t n = 1 + rng() % 6;
      for (std::size_t i = 0; i < n; ++i) a += digits[rng() % digits.size()];
    } else {
      a += random_text(rng, 2 + rng() % 8);
    }
  }
  a.resize(5000);
  const std::u32string alphabet = digits_only ? digits + U"\u241F" : common_characters() + digits;
  std::u32string b = edited(rng, a, edits, alphabet);
  return {a, b};
}

void BM_TableTexts5000(benchmark::State& state) {
  const auto [a, b] = table_texts(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    SequenceMatcher m(a, b);
    benchmark::DoNotOptimize(m.ratio());
    benchmark::DoNotOptimize(m.operations());
  }
}
BENCHMARK(BM_TableTexts5000)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The same size over digits only: many equal character pairs, the matcher's hardest input of
// that size in practice.
void BM_NumericTableTexts5000(benchmark::State& state) {
  const auto [a, b] = table_texts(static_cast<std::size_t>(state.range(0)), true);
  for (auto _ : state) {
    SequenceMatcher m(a, b);
    benchmark::DoNotOptimize(m.ratio());
  }
}
BENCHMARK(BM_NumericTableTexts5000)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
