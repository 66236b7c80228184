// The document card (read_document_info) of hostile shapes, each at two sizes so the growth can
// be read off: one vertical merge running down a long table, and a merged cell that holds a lot
// of text and is continued by every row below it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "support/docx_builder.h"
#include "ui_qt/services/check_service.h"

namespace {

using tessaly::testing::DocxBuilder;
using tessaly::testing::paragraph;

std::filesystem::path write_docx(const std::string& name, const std::string& body) {
  static tessaly::testing::TempDir dir;
  auto path = dir / name;
  tessaly::testing::write_file(path, DocxBuilder().body(body).bytes());
  return path;
}

// N rows of two cells; the first column is one vertical merge whose first cell holds
// `first_cell_paragraphs` paragraphs.
std::filesystem::path merged_table(long rows, long first_cell_paragraphs) {
  std::string xml = "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>";
  for (long i = 0; i < rows; ++i) {
    xml += std::string("<w:tr><w:tc><w:tcPr><w:vMerge") + (i == 0 ? " w:val=\"restart\"" : "") + "/></w:tcPr>";
    for (long p = 0; p < (i == 0 ? first_cell_paragraphs : 1); ++p) xml += paragraph("合并单元格文字");
    xml += "</w:tc><w:tc>" + paragraph("b") + "</w:tc></w:tr>";
  }
  return write_docx("merge" + std::to_string(rows) + "_" + std::to_string(first_cell_paragraphs) + ".docx",
                    xml + "</w:tbl>");
}

void BM_CardVMergeChain(benchmark::State& state) {
  const auto path = merged_table(state.range(0), 1);
  for (auto _ : state) benchmark::DoNotOptimize(tessaly::check_service::read_document_info(path).word_count());
}
BENCHMARK(BM_CardVMergeChain)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

// The merge's first cell grows with the table: N rows continue a cell of N paragraphs.
void BM_CardVMergeOverLargeCell(benchmark::State& state) {
  const auto path = merged_table(state.range(0), state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tessaly::check_service::read_document_info(path).word_count());
}
BENCHMARK(BM_CardVMergeOverLargeCell)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
