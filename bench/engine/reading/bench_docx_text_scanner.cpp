// The readable-text scan of a large document: the 300-page generated technical volume, as the
// check runs it (with the object model already open) and on its own.
#include <benchmark/benchmark.h>

#include "engine/docx/document.h"
#include "engine/reading/docx_text_scanner.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"

namespace {

using tessaly::docx_text_scanner::collect_readable_texts;

const std::filesystem::path& long_document_path() {
  static tessaly::testing::TempDir dir;
  static const std::filesystem::path path = [] {
    auto p = dir / "long.docx";
    tessaly::testing::write_file(p, tessaly::testing::generate_long_document(300));
    return p;
  }();
  return path;
}

void BM_ScanLongDocumentWithOpenModel(benchmark::State& state) {
  const auto& path = long_document_path();
  auto doc = tessaly::docx::Document::open(path);
  for (auto _ : state) {
    auto scan = collect_readable_texts(path, doc.get());
    benchmark::DoNotOptimize(scan.items.size());
  }
}
BENCHMARK(BM_ScanLongDocumentWithOpenModel)->Unit(benchmark::kMillisecond);

void BM_ScanLongDocumentAlone(benchmark::State& state) {
  const auto& path = long_document_path();
  for (auto _ : state) {
    auto scan = collect_readable_texts(path);
    benchmark::DoNotOptimize(scan.items.size());
  }
}
BENCHMARK(BM_ScanLongDocumentAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
