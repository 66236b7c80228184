// A whole similarity run over five generated 500-page technical volumes (498 to 502 pages, so
// they share most of their text, tables, header and footer), page location off; the parts of one
// pair; and the extraction of one volume alone.
//
// The generator cycles through sixteen sentences, so each volume also repeats itself from end to
// end: its internal continuous groups name millions of positions. The "distinct" set
// numbers every text run of the same volumes (the same number at the same place in each volume),
// so the volumes still share their text with each other but no longer repeat themselves.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/similarity/duplicate_asset_matcher.h"
#include "engine/similarity/duplicate_extractor.h"
#include "engine/similarity/duplicate_metadata_matcher.h"
#include "engine/similarity/duplicate_service.h"
#include "engine/base/zip_archive.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"

namespace {

using namespace tessaly;

// Every text run of the main part followed by its running number.
std::string numbered_runs(const std::string& docx) {
  auto source = zip_archive::ZipReader::from_bytes(docx);
  std::string xml = source.read("word/document.xml");
  std::string out;
  std::size_t from = 0, count = 0;
  for (std::size_t at; (at = xml.find("</w:t>", from)) != std::string::npos; from = at + 6)
    out += xml.substr(from, at - from) + "#" + std::to_string(++count) + "</w:t>";
  out += xml.substr(from);
  zip_archive::PackageChanges changes;
  changes.replace.emplace("word/document.xml", std::move(out));
  return zip_archive::rewrite_package_to_bytes(source, changes);
}

struct Inputs {
  testing::TempDir dir;
  std::vector<std::filesystem::path> paths;
  explicit Inputs(bool distinct) {
    for (int k = 0; k < 5; ++k) {
      paths.push_back(dir / ("volume" + std::to_string(k + 1) + ".docx"));
      const std::string docx = testing::generate_long_document(498 + k);
      testing::write_file(paths.back(), distinct ? numbered_runs(docx) : docx);
    }
  }
};

const Inputs& inputs(bool distinct = false) {
  static const Inputs generated(false);
  static const Inputs numbered(true);
  return distinct ? numbered : generated;
}

void BM_ExtractOneVolume(benchmark::State& state) {
  const auto& path = inputs().paths.front();
  for (auto _ : state) benchmark::DoNotOptimize(duplicate_extractor::extract_docx(path, "F1"));
}
BENCHMARK(BM_ExtractOneVolume)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first two volumes of a set, extracted.
const std::vector<duplicate_models::ExtractedDocument>& extracted(bool distinct = false) {
  auto extract = [](bool numbered) {
    std::vector<duplicate_models::ExtractedDocument> out;
    for (std::size_t k = 0; k < 2; ++k)
      out.push_back(duplicate_extractor::extract_docx(inputs(numbered).paths[k], "F" + std::to_string(k + 1)));
    return out;
  };
  static const auto generated = extract(false);
  static const auto numbered = extract(true);
  return distinct ? numbered : generated;
}

// One pair of the run: text, assets and properties.
void BM_ComparePairOfVolumes(benchmark::State& state) {
  const auto& d = extracted(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(duplicate_text_matcher::compare_documents(d[0], d[1]));
    benchmark::DoNotOptimize(duplicate_asset_matcher::match_assets(d[0], d[1]));
    benchmark::DoNotOptimize(duplicate_metadata_matcher::match_metadata(d[0], d[1]));
  }
}
BENCHMARK(BM_ComparePairOfVolumes)->ArgName("distinct")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AssetsOfPair(benchmark::State& state) {
  const auto& d = extracted();
  for (auto _ : state) benchmark::DoNotOptimize(duplicate_asset_matcher::match_assets(d[0], d[1]));
}
BENCHMARK(BM_AssetsOfPair)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InternalDuplicatesOfVolume(benchmark::State& state) {
  const auto& d = extracted(state.range(0) != 0);
  std::size_t groups = 0, positions = 0;
  for (auto _ : state) {
    const auto result = duplicate_text_matcher::find_internal_duplicates(d[0]);
    groups = result.exact_groups().size() + result.near_groups().size() + result.continuous_groups().size();
    positions = 0;
    for (const auto& g : result.continuous_groups()) positions += g.position_count();
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["continuous_positions"] = static_cast<double>(positions);
}
BENCHMARK(BM_InternalDuplicatesOfVolume)->ArgName("distinct")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FiveVolumeRun(benchmark::State& state) {
  const duplicate_service::DuplicateService service;
  const duplicate_service::DuplicateRequest request({.document_paths = inputs(state.range(0) != 0).paths});
  for (auto _ : state) benchmark::DoNotOptimize(service.run(request));
}
BENCHMARK(BM_FiveVolumeRun)->ArgName("distinct")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
