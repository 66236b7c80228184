// Shapes of hostile input for the page map and the page statistics, each at two sizes so the
// growth can be read off: many runs in few paragraphs, many paragraphs, one long vertical merge
// and one long table. The layout is the scripted backend (it pages by explicit breaks in linear
// time), so the figures are those of the algorithms over the layout, not of a layout program.
// Every tenth paragraph or row starts a new page, so that ends are found across page boundaries.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/layout/scripted_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"

namespace {

namespace fs = std::filesystem;
using tessaly::testing::DocxBuilder;
using tessaly::testing::paragraph;

tessaly::testing::TempDir& work_dir() {
  static tessaly::testing::TempDir dir;
  return dir;
}

std::string write_docx(const std::string& name, const std::string& body) {
  auto path = work_dir() / name;
  tessaly::testing::write_file(path, DocxBuilder().body(body).bytes());
  return path.string();
}

const char* const BREAK = "<w:pageBreakBefore/>";

// N runs, 100 to a paragraph.
std::string many_runs(long n) {
  std::string body;
  for (long p = 0; p * 100 < n; ++p) {
    body += "<w:p>" + std::string(p % 10 == 9 ? "<w:pPr><w:pageBreakBefore/></w:pPr>" : "");
    for (long r = p * 100; r < std::min(n, (p + 1) * 100); ++r) body += "<w:r><w:t>x</w:t></w:r>";
    body += "</w:p>";
  }
  return write_docx("runs" + std::to_string(n) + ".docx", body);
}

std::string many_paragraphs(long n) {
  std::string body;
  for (long i = 0; i < n; ++i) body += paragraph("x", i % 10 == 9 ? BREAK : "");
  return write_docx("paragraphs" + std::to_string(n) + ".docx", body);
}

// One table of N rows, two cells each; with `merged` the first column is one vertical merge.
std::string long_table(long n, bool merged) {
  std::string rows;
  for (long i = 0; i < n; ++i) {
    std::string first = merged ? std::string("<w:tcPr><w:vMerge") + (i == 0 ? " w:val=\"restart\"" : "") + "/></w:tcPr>" : "";
    rows += "<w:tr><w:tc>" + first + paragraph("a", i % 10 == 9 ? BREAK : "") + "</w:tc><w:tc>" + paragraph("b") +
            "</w:tc></w:tr>";
  }
  return write_docx(std::string(merged ? "vmerge" : "table") + std::to_string(n) + ".docx",
                    "<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>" + rows +
                        "</w:tbl>" + paragraph("after"));
}

tessaly::page_locator::LocatorOptions scripted() {
  static tessaly::layout::ScriptedBackend backend;
  return {&backend, work_dir() / "probes"};
}

void full_page_map(benchmark::State& state, const std::string& path) {
  const auto options = scripted();
  for (auto _ : state) {
    auto map = tessaly::page_locator::build_word_page_map(path, nullptr, options);
    benchmark::DoNotOptimize(map.paragraph_pages.size());
  }
}

void page_statistics(benchmark::State& state, const std::string& path) {
  const auto options = scripted();
  for (auto _ : state) {
    auto snapshot = tessaly::page_layout_inspector::inspect_word_page_layout(path, options);
    benchmark::DoNotOptimize(snapshot.pages.size());
  }
}

// The page of one text place (a run's text at an offset) in every one of N paragraphs, as a
// check asks for its space and punctuation findings.
void text_places(benchmark::State& state, const std::string& path, long n) {
  const auto options = scripted();
  tessaly::page_locator::PageLocationTargets targets;
  for (long i = 1; i <= n; ++i)
    targets.text_places.insert({"/w:document/w:body/w:p[" + std::to_string(i) + "]/w:r", 0});
  for (auto _ : state) {
    auto map = tessaly::page_locator::build_word_page_map(path, &targets, options);
    benchmark::DoNotOptimize(map.text_place_pages.size());
  }
}

void BM_PageMapRuns(benchmark::State& state) { full_page_map(state, many_runs(state.range(0))); }
void BM_PageStatisticsRuns(benchmark::State& state) { page_statistics(state, many_runs(state.range(0))); }
void BM_PageMapParagraphs(benchmark::State& state) { full_page_map(state, many_paragraphs(state.range(0))); }
void BM_PageStatisticsParagraphs(benchmark::State& state) { page_statistics(state, many_paragraphs(state.range(0))); }
void BM_PageMapTextPlaces(benchmark::State& state) {
  text_places(state, many_paragraphs(state.range(0)), state.range(0));
}
void BM_PageMapVMerge(benchmark::State& state) { full_page_map(state, long_table(state.range(0), true)); }
void BM_PageStatisticsVMerge(benchmark::State& state) { page_statistics(state, long_table(state.range(0), true)); }
void BM_PageMapTable(benchmark::State& state) { full_page_map(state, long_table(state.range(0), false)); }
void BM_PageStatisticsTable(benchmark::State& state) { page_statistics(state, long_table(state.range(0), false)); }

BENCHMARK(BM_PageMapRuns)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStatisticsRuns)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageMapParagraphs)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStatisticsParagraphs)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageMapTextPlaces)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageMapVMerge)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStatisticsVMerge)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageMapTable)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStatisticsTable)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
