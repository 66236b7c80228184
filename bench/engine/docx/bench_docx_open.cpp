// Opening a large document with the .docx object model: the 300-page generated technical volume
// (about 420,000 characters, 60 tables, 3 sections).
#include <benchmark/benchmark.h>

#include "engine/docx/document.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"

namespace {

using tessaly::docx::Document;

const std::filesystem::path& long_document_path() {
  static tessaly::testing::TempDir dir;
  static const std::filesystem::path path = [] {
    auto p = dir / "long.docx";
    tessaly::testing::write_file(p, tessaly::testing::generate_long_document(300));
    return p;
  }();
  return path;
}

// Open the file: read the archive's directory, inflate and parse word/document.xml.
void BM_OpenLongDocument(benchmark::State& state) {
  const auto& path = long_document_path();
  for (auto _ : state) {
    auto doc = Document::open(path);
    benchmark::DoNotOptimize(doc->body());
  }
}
BENCHMARK(BM_OpenLongDocument)->Unit(benchmark::kMillisecond);

// Open, then touch what a check reads first: styles, sections, every body block with its text,
// every table cell.
void BM_OpenAndWalkLongDocument(benchmark::State& state) {
  const auto& path = long_document_path();
  for (auto _ : state) {
    auto doc = Document::open(path);
    std::size_t bytes = 0;
    for (const auto& block : doc->block_items()) {
      if (block.is_paragraph()) {
        auto p = block.paragraph();
        bytes += p.text().size();
        benchmark::DoNotOptimize(p.style());
      } else {
        for (const auto& row : block.table().rows())
          for (const auto& cell : row.cells()) bytes += cell.text().size();
      }
    }
    for (const auto& section : doc->sections()) benchmark::DoNotOptimize(section.page_width());
    benchmark::DoNotOptimize(doc->core_properties());
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_OpenAndWalkLongDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
