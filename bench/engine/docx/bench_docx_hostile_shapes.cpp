// Shapes of hostile input that once made the object model super-linear, each at two sizes so the
// growth can be read off: a w:basedOn chain thousands long, thousands of sections each with its
// own w:sectPr, a long w:vMerge chain down one table column, and a wide table whose every cell
// continues a merge from the row above.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/docx/document.h"
#include "engine/docx/styles.h"
#include "support/docx_builder.h"

namespace {

using tessaly::docx::Document;
using tessaly::testing::DocxBuilder;
using tessaly::testing::paragraph;

std::filesystem::path write_docx(const std::string& name, const std::string& bytes) {
  static tessaly::testing::TempDir dir;
  auto path = dir / name;
  tessaly::testing::write_file(path, bytes);
  return path;
}

// Style s<i> is based on s<i-1>; one paragraph in each style.
std::filesystem::path based_on_chain(long n) {
  std::string styles, body;
  for (long i = 0; i < n; ++i) {
    styles += "<w:style w:type=\"paragraph\" w:styleId=\"s" + std::to_string(i) + "\"><w:name w:val=\"s" +
              std::to_string(i) + "\"/>";
    if (i > 0) styles += "<w:basedOn w:val=\"s" + std::to_string(i - 1) + "\"/>";
    styles += "</w:style>";
  }
  for (long i = 0; i < n; i += std::max(1L, n / 100))
    body += paragraph("x", "<w:pStyle w:val=\"s" + std::to_string(i) + "\"/>");
  return write_docx("chain" + std::to_string(n) + ".docx", DocxBuilder().styles(styles).body(body).bytes());
}

void BM_BasedOnChain(benchmark::State& state) {
  auto path = based_on_chain(state.range(0));
  for (auto _ : state) {
    auto doc = Document::open(path);
    std::size_t links = 0;
    for (const auto& p : doc->paragraphs())
      if (auto style = p.style()) links += style->chain().size();
    benchmark::DoNotOptimize(links);
  }
}
BENCHMARK(BM_BasedOnChain)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Every paragraph closes a section of its own.
void BM_ManySections(benchmark::State& state) {
  std::string body;
  for (long i = 0; i < state.range(0); ++i)
    body += paragraph("x", "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>");
  auto path = write_docx("sections" + std::to_string(state.range(0)) + ".docx", DocxBuilder().body(body).bytes());
  for (auto _ : state) {
    auto doc = Document::open(path);
    long width = 0;
    for (const auto& section : doc->sections()) width += section.page_width().value_or(0);
    benchmark::DoNotOptimize(width);
  }
}
BENCHMARK(BM_ManySections)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// One two-column table whose first column is a single vertical merge running down every row.
void BM_VMergeChain(benchmark::State& state) {
  std::string rows;
  for (long i = 0; i < state.range(0); ++i)
    rows += std::string("<w:tr><w:tc><w:tcPr><w:vMerge") + (i == 0 ? " w:val=\"restart\"" : "") +
            "/></w:tcPr>" + paragraph("a") + "</w:tc><w:tc>" + paragraph("b") + "</w:tc></w:tr>";
  auto path = write_docx("vmerge" + std::to_string(state.range(0)) + ".docx",
                         DocxBuilder().body("<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>" + rows + "</w:tbl>")
                             .bytes());
  for (auto _ : state) {
    auto doc = Document::open(path);
    std::size_t bytes = 0;
    for (const auto& table : doc->tables())
      for (const auto& row : table.rows())
        for (const auto& cell : row.cells()) bytes += cell.text().size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_VMergeChain)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// A table `n` columns wide whose cells, below a first row, all continue the merge above them.
void BM_WideVMergeRows(benchmark::State& state) {
  const long columns = state.range(0);
  std::string grid, first, continued;
  for (long c = 0; c < columns; ++c) {
    grid += "<w:gridCol/>";
    first += "<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>" + paragraph("a") + "</w:tc>";
    continued += "<w:tc><w:tcPr><w:vMerge/></w:tcPr>" + paragraph("") + "</w:tc>";
  }
  std::string rows = "<w:tr>" + first + "</w:tr>";
  for (int r = 0; r < 20; ++r) rows += "<w:tr>" + continued + "</w:tr>";
  auto path = write_docx("widemerge" + std::to_string(columns) + ".docx",
                         DocxBuilder().body("<w:tbl><w:tblGrid>" + grid + "</w:tblGrid>" + rows + "</w:tbl>").bytes());
  for (auto _ : state) {
    auto doc = Document::open(path);
    std::size_t cells = 0;
    for (const auto& table : doc->tables())
      for (const auto& row : table.rows()) cells += row.cells().size();
    benchmark::DoNotOptimize(cells);
  }
}
BENCHMARK(BM_WideVMergeRows)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
