// Effective formatting of a large document: every reader over every run and paragraph of the
// 300-page generated technical volume (body paragraphs and table-cell paragraphs), as the format
// checks read them. The document is opened once, outside the timed loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/docx/document.h"
#include "engine/reading/word_utils_format.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"

namespace {

namespace wu = tessaly::word_utils;
using tessaly::docx::Document;
using tessaly::docx::Paragraph;

const Document& long_document() {
  static tessaly::testing::TempDir dir;
  static const std::unique_ptr<Document> doc = [] {
    auto path = dir / "long.docx";
    tessaly::testing::write_file(path, tessaly::testing::generate_long_document(300));
    return Document::open(path);
  }();
  return *doc;
}

// Body paragraphs and the paragraphs of every table cell, in document order.
const std::vector<Paragraph>& all_paragraphs() {
  static const std::vector<Paragraph> paragraphs = [] {
    std::vector<Paragraph> out;
    for (const auto& block : wu::iter_block_items(long_document())) {
      if (block.is_paragraph()) {
        out.push_back(block.paragraph());
        continue;
      }
      for (const auto& row : block.table().rows())
        for (const auto& cell : row.own_cells())
          for (const auto& item : wu::iter_block_items(cell))
            if (item.is_paragraph()) out.push_back(item.paragraph());
    }
    return out;
  }();
  return paragraphs;
}

void run_readers(const Paragraph& p, std::size_t& runs) {
  for (const auto& run : p.runs()) {
    ++runs;
    benchmark::DoNotOptimize(wu::get_run_font_names(run, p));
    benchmark::DoNotOptimize(wu::get_run_font_size_pt(run, p));
    benchmark::DoNotOptimize(wu::get_run_bold(run, p));
    benchmark::DoNotOptimize(wu::get_run_italic(run, p));
    benchmark::DoNotOptimize(wu::get_run_underline(run, p));
    benchmark::DoNotOptimize(wu::get_run_color_hex(run, p));
    for (const char* effect : {"highlight", "shading", "emphasis", "strike"})
      benchmark::DoNotOptimize(wu::run_has_word_effect(run, effect, p));
  }
}

void paragraph_readers(const Paragraph& p) {
  benchmark::DoNotOptimize(wu::get_paragraph_line_spacing_pt(p));
  benchmark::DoNotOptimize(wu::get_paragraph_line_spacing_multiple(p));
  benchmark::DoNotOptimize(wu::get_paragraph_line_spacing_type(p));
  benchmark::DoNotOptimize(wu::get_paragraph_spacing_before_after_pt(p));
  benchmark::DoNotOptimize(wu::get_paragraph_spacing_before_after_lines(p));
  benchmark::DoNotOptimize(wu::get_first_line_indent_pt(p));
  benchmark::DoNotOptimize(wu::get_first_line_indent_chars(p));
  benchmark::DoNotOptimize(wu::get_left_indent_pt(p));
  benchmark::DoNotOptimize(wu::get_alignment_name(p));
  benchmark::DoNotOptimize(wu::get_outline_level(p));
}

// The ten run readers (font names, size, bold, italic, underline, colour, four effects) for
// every run.
void BM_RunReadersLongDocument(benchmark::State& state) {
  const auto& paragraphs = all_paragraphs();
  std::size_t runs = 0;
  for (auto _ : state) {
    runs = 0;
    for (const auto& p : paragraphs) run_readers(p, runs);
  }
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_RunReadersLongDocument)->Unit(benchmark::kMillisecond);

// The ten paragraph readers for every paragraph.
void BM_ParagraphReadersLongDocument(benchmark::State& state) {
  const auto& paragraphs = all_paragraphs();
  for (auto _ : state)
    for (const auto& p : paragraphs) paragraph_readers(p);
  state.counters["paragraphs"] = static_cast<double>(paragraphs.size());
}
BENCHMARK(BM_ParagraphReadersLongDocument)->Unit(benchmark::kMillisecond);

// Everything a format check reads: the block walk, every paragraph reader, every run reader and
// the heading-level guess of every paragraph's text.
void BM_AllReadersLongDocument(benchmark::State& state) {
  const auto& doc = long_document();
  for (auto _ : state) {
    std::size_t runs = 0;
    for (const auto& block : wu::iter_block_items(doc)) {
      if (!block.is_paragraph()) continue;
      auto p = block.paragraph();
      paragraph_readers(p);
      run_readers(p, runs);
      benchmark::DoNotOptimize(wu::detect_heading_level(p.text()));
    }
    for (const auto& block : wu::iter_block_items(doc)) {
      if (!block.is_table()) continue;
      for (const auto& row : block.table().rows())
        for (const auto& cell : row.own_cells())
          for (const auto& p : cell.paragraphs()) {
            paragraph_readers(p);
            run_readers(p, runs);
          }
    }
    benchmark::DoNotOptimize(runs);
  }
}
BENCHMARK(BM_AllReadersLongDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
