// Page maps and page statistics of generated technical volumes through the LibreOffice layout
// backend, against a plain PDF conversion of the same document: the full map (every paragraph,
// table and shape), a targeted map as page location of results asks for it (every fifth body
// paragraph, every table), the page statistics, and one check's worth of all three over one
// shared layout run. Each iteration is one soffice run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>

#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"

namespace {

namespace fs = std::filesystem;
using tessaly::page_locator::build_word_page_map;
using tessaly::page_locator::LocatorOptions;
using tessaly::page_locator::PageLocationTargets;

// Built on first use and shared by the whole program. The backend's settings call this during its
// own construction, so this folder is finished first and destroyed last.
tessaly::testing::TempDir& work_dir() {
  static tessaly::testing::TempDir dir;
  return dir;
}

// Generates a volume once per size and then returns the stored path, as the library may enter a
// benchmark function more than once. The returned reference stays valid when other sizes are
// added, because std::map does not move its elements.
const std::string& document_path(int pages) {
  static std::map<int, std::string> paths;
  auto it = paths.find(pages);
  if (it == paths.end()) {
    auto path = work_dir() / ("volume" + std::to_string(pages) + ".docx");
    tessaly::testing::write_file(path, tessaly::testing::generate_long_document(pages));
    it = paths.emplace(pages, path.string()).first;
  }
  return it->second;
}

// One backend serves every benchmark here. The lambda fills in the settings inside the static's
// initializer, so they are prepared once, on the first call.
tessaly::layout::LibreOfficeBackend& backend() {
  static tessaly::layout::LibreOfficeBackend instance([] {
    tessaly::layout::LibreOfficeSettings settings;
    settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
    settings.work_folder = work_dir() / "work";
    return settings;
  }());
  return instance;
}

// True means the run is already marked as skipped with an error, and the caller must return before
// its timing loop.
bool skipped_without_soffice(benchmark::State& state) {
  if (backend().available()) return false;
  state.SkipWithError("soffice is not installed");
  return true;
}

void BM_FullPageMap(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  // Fetched before the loop, so that generating and writing the volume is not timed.
  const auto& path = document_path(static_cast<int>(state.range(0)));
  LocatorOptions options{&backend(), work_dir() / "probes"};
  std::size_t paragraphs = 0;
  long long last_page = 0;
  for (auto _ : state) {
    auto map = build_word_page_map(path, nullptr, options);
    paragraphs = map.paragraph_pages.size();
    // The page of the last entry in the map's order, which need not be the highest page; an empty
    // map gives 0, since rbegin() must not be dereferenced there.
    last_page = map.paragraph_pages.empty() ? 0 : map.paragraph_pages.rbegin()->second;
    benchmark::DoNotOptimize(paragraphs);
  }
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
  state.counters["last_page"] = static_cast<double>(last_page);
}
// The iteration count is fixed at two, so the library does not repeat these slow runs until it
// reaches its minimum time.
BENCHMARK(BM_FullPageMap)->Arg(30)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TargetedPageMap(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const int pages = static_cast<int>(state.range(0));
  const auto& path = document_path(pages);
  PageLocationTargets targets;
  // Paragraph numbers start at 1 and the range grows with the volume: for 30 pages it runs 1, 6,
  // ... 596, which is 120 targets, and for 178 pages it makes 712.
  for (long long p = 1; p <= pages * 20; p += 5) targets.paragraphs.insert(p);
  // Integer division: 30 pages ask for tables 1 to 7, 178 pages for tables 1 to 36.
  for (long long t = 1; t <= pages / 5 + 1; ++t) targets.tables.insert(t);
  LocatorOptions options{&backend(), work_dir() / "probes"};
  std::size_t located = 0;
  for (auto _ : state) {
    auto map = build_word_page_map(path, &targets, options);
    located = map.paragraph_pages.size() + map.table_pages.size();
    benchmark::DoNotOptimize(located);
  }
  state.counters["located"] = static_cast<double>(located);
}
BENCHMARK(BM_TargetedPageMap)->Arg(30)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(2);

// The baseline for the other figures: it calls the backend directly, with no locator options and
// no probe folder.
void BM_PlainConversion(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  int pages = 0;
  for (auto _ : state) pages = backend().lay_out(path).page_count;
  state.counters["pages"] = pages;
}
BENCHMARK(BM_PlainConversion)->Arg(30)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PageStatistics(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  LocatorOptions options{&backend(), work_dir() / "probes"};
  long long pages = 0;
  // Only the total is kept from each snapshot; using it in the counter after the loop keeps the
  // result needed.
  for (auto _ : state) pages = tessaly::page_layout_inspector::inspect_word_page_layout(path, options).total_pages;
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_PageStatistics)->Arg(30)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(2);

// What one check with page location asks: the page statistics, a targeted map and the full map.
void BM_SharedCheckLayout(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  PageLocationTargets targets;
  // Unlike the targeted benchmark, this set does not depend on the volume: 1, 6, ... 1996, so 400
  // paragraphs at both sizes.
  for (long long p = 1; p <= 2000; p += 5) targets.paragraphs.insert(p);
  LocatorOptions options{&backend(), work_dir() / "probes"};
  for (auto _ : state) {
    // Constructed inside the loop so that each iteration pays for its own layout, which the three
    // requests below then share. Built outside, one layout would serve all iterations and the
    // figure would no longer stand for a whole check.
    tessaly::page_locator::SharedPageLayout shared(path, options);
    benchmark::DoNotOptimize(tessaly::page_layout_inspector::inspect_word_page_layout(shared).total_pages);
    benchmark::DoNotOptimize(shared.page_map(&targets).paragraph_pages.size());
    benchmark::DoNotOptimize(shared.page_map(nullptr).paragraph_pages.size());
  }
}
BENCHMARK(BM_SharedCheckLayout)->Arg(30)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// Expands to main(), so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
