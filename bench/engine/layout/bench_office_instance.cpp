// The warm office against one soffice per call, on a generated technical volume: a cold
// `soffice --convert-to pdf`, the first call of a program run (the office's start included, with
// a profile made earlier and with a new one), and, on an office already running, a plain PDF
// conversion, the full page map, the page statistics and one check's shared layout run; and the
// clean-up's contents refresh of a volume with a stale table of contents.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_catalog.h"
#include "engine/cleanup/cleanup_service.h"
#include "engine/cleanup/word_automation.h"
#include "engine/rules/rule_parser.h"
#include "engine/layout/office_instance.h"
#include "engine/similarity/duplicate_service.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"

namespace {

namespace fs = std::filesystem;
using tessaly::layout::LibreOfficeBackend;
using tessaly::layout::LibreOfficeSettings;
using tessaly::page_locator::LocatorOptions;

tessaly::testing::TempDir& work_dir() {
  static tessaly::testing::TempDir dir;
  return dir;
}

const fs::path& document_path(int pages) {
  static std::map<int, fs::path> paths;
  auto it = paths.find(pages);
  if (it == paths.end()) {
    auto path = work_dir() / ("volume" + std::to_string(pages) + ".docx");
    tessaly::testing::write_file(path, tessaly::testing::generate_long_document(pages));
    it = paths.emplace(pages, path).first;
  }
  return it->second;
}

LibreOfficeSettings settings(bool warm, const fs::path& profile) {
  LibreOfficeSettings s;
  s.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  s.work_folder = work_dir() / "work";
  s.warm = warm;
  s.profile_folder = profile;
  return s;
}

// The office that runs through the whole program, started before its first measurement.
LibreOfficeBackend& warm_backend() {
  static LibreOfficeBackend backend(settings(true, work_dir() / "profile"));
  return backend;
}

bool skipped_without_soffice(benchmark::State& state) {
  if (warm_backend().available()) return false;
  state.SkipWithError("soffice is not installed");
  return true;
}

void BM_ColdConversion(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  LibreOfficeBackend cold(settings(false, {}));
  const auto& path = document_path(static_cast<int>(state.range(0)));
  int pages = 0;
  for (auto _ : state) pages = cold.lay_out(path).page_count;
  state.counters["pages"] = pages;
}
BENCHMARK(BM_ColdConversion)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first layout of a program run: the office starts with the profile a former run left.
void BM_FirstWarmCall(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  const bool new_profile = state.range(1) != 0;
  int run = 0;
  {
    LibreOfficeBackend prepare(settings(true, work_dir() / "first_call_profile"));
    prepare.lay_out(document_path(1));
  }
  for (auto _ : state) {
    const fs::path profile = new_profile ? work_dir() / ("new_profile_" + std::to_string(run++))
                                         : work_dir() / "first_call_profile";
    auto backend = std::make_unique<LibreOfficeBackend>(settings(true, profile));
    benchmark::DoNotOptimize(backend->lay_out(path).page_count);
    state.PauseTiming();
    backend.reset();  // the office ends with its program
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstWarmCall)->Args({178, 0})->Args({178, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

// The first check of a program run, page location on: the office starts with the profile a former
// run left, then lays the volume out for the page statistics and the page maps by its own answers.
// Compare with BM_ColdConversion (a plain new-profile `soffice --convert-to pdf`).
void BM_FirstCheckLayout(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  {
    LibreOfficeBackend prepare(settings(true, work_dir() / "first_check_profile"));
    prepare.lay_out(document_path(1));
  }
  tessaly::page_locator::PageLocationTargets targets;
  for (long long p = 1; p <= 2000; p += 5) targets.paragraphs.insert(p);
  for (auto _ : state) {
    auto backend = std::make_unique<LibreOfficeBackend>(settings(true, work_dir() / "first_check_profile"));
    LocatorOptions options{backend.get(), work_dir() / "probes"};
    {
      tessaly::page_locator::SharedPageLayout shared(path.string(), options);
      benchmark::DoNotOptimize(tessaly::page_layout_inspector::inspect_word_page_layout(shared).total_pages);
      benchmark::DoNotOptimize(shared.page_map(&targets).paragraph_pages.size());
    }
    state.PauseTiming();
    backend.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstCheckLayout)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(3);

// The running office, having laid the measured volume out once (its fonts and images loaded), so
// that the first warm benchmark does not pay for what every later one finds ready.
void warm_up() {
  static const bool warmed = [] {
    warm_backend().lay_out(document_path(1));
    warm_backend().lay_out(document_path(178));
    return true;
  }();
  (void)warmed;
}

void BM_WarmPlainConversion(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  warm_up();
  int pages = 0;
  for (auto _ : state) pages = warm_backend().lay_out(path).page_count;
  state.counters["pages"] = pages;
}
BENCHMARK(BM_WarmPlainConversion)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmFullPageMap(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  warm_up();
  LocatorOptions options{&warm_backend(), work_dir() / "probes"};
  long long last_page = 0;
  for (auto _ : state) {
    auto map = tessaly::page_locator::build_word_page_map(path.string(), nullptr, options);
    last_page = map.paragraph_pages.empty() ? 0 : map.paragraph_pages.rbegin()->second;
  }
  state.counters["last_page"] = static_cast<double>(last_page);
}
BENCHMARK(BM_WarmFullPageMap)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmPageStatistics(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  warm_up();
  LocatorOptions options{&warm_backend(), work_dir() / "probes"};
  long long pages = 0;
  for (auto _ : state)
    pages = tessaly::page_layout_inspector::inspect_word_page_layout(path.string(), options).total_pages;
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_WarmPageStatistics)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(3);

// A second check of the same document: its shared layout run (statistics and both maps) on the
// office the first check started.
void BM_WarmSecondCheck(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  warm_up();
  LocatorOptions options{&warm_backend(), work_dir() / "probes"};
  tessaly::page_locator::PageLocationTargets targets;
  for (long long p = 1; p <= 2000; p += 5) targets.paragraphs.insert(p);
  for (auto _ : state) {
    tessaly::page_locator::SharedPageLayout shared(path.string(), options);
    benchmark::DoNotOptimize(tessaly::page_layout_inspector::inspect_word_page_layout(shared).total_pages);
    benchmark::DoNotOptimize(shared.page_map(&targets).paragraph_pages.size());
    benchmark::DoNotOptimize(shared.page_map(nullptr).paragraph_pages.size());
  }
}
BENCHMARK(BM_WarmSecondCheck)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(3);

// One check's layout work on `path`: the shared run, the page statistics and, with page location,
// a targeted map (every fifth of the first 2,000 paragraphs) and the full map. Returns the page
// count.
long long check_layout(const fs::path& path, const LocatorOptions& options, bool location) {
  static const tessaly::page_locator::PageLocationTargets targets = [] {
    tessaly::page_locator::PageLocationTargets t;
    for (long long p = 1; p <= 2000; p += 5) t.paragraphs.insert(p);
    return t;
  }();
  tessaly::page_locator::SharedPageLayout shared(path.string(), options, location);
  const long long pages = tessaly::page_layout_inspector::inspect_word_page_layout(shared).total_pages;
  if (location) {
    benchmark::DoNotOptimize(shared.page_map(&targets).paragraph_pages.size());
    benchmark::DoNotOptimize(shared.page_map(nullptr).paragraph_pages.size());
  }
  return pages;
}

// One check's layout work on the office that is running, by the office's own answers (route 1)
// or by the PDF's (route 0): with page location (a shared run whose probe marks every paragraph:
// the page statistics, a targeted map and the full map) or without it (the page statistics
// alone), with every page check on or (fourth argument 0) the lines-per-page check off. Compare
// with BM_WarmPlainConversion of the same run.
void BM_WarmCheckLayout(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  const bool office = state.range(1) != 0;
  const bool location = state.range(2) != 0;
  const bool lines = state.range(3) != 0;
  warm_up();
  LocatorOptions options{&warm_backend(), work_dir() / "probes"};
  options.office_queries = office;
  options.office_line_counts = office;
  options.statistics_only = !location;
  options.count_lines = lines;
  long long pages = 0;
  for (auto _ : state) pages = check_layout(path, options, location);
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_WarmCheckLayout)
    ->Args({178, 1, 1, 1})
    ->Args({178, 1, 0, 1})
    ->Args({178, 0, 1, 1})
    ->Args({178, 0, 0, 1})
    ->Args({178, 1, 1, 0})
    ->Args({178, 0, 1, 0})
    ->Args({178, 1, 0, 0})
    ->Args({178, 0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The check's layout work by the office's own answers (arguments as BM_WarmCheckLayout's, less the
// route) and one warm plain conversion of the same volume, timed in pairs, one right after the
// other (the conversion first in odd iterations, the check first in even ones), so that both meet
// the machine in the same state: the time is the check's, counter `ratio` the median of the pairs'
// check/conversion ratios, `conversion_ms` the median conversion.
void BM_WarmCheckPaired(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  using Clock = std::chrono::steady_clock;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  const bool location = state.range(1) != 0;
  warm_up();
  LocatorOptions options{&warm_backend(), work_dir() / "probes"};
  options.statistics_only = !location;
  options.count_lines = state.range(2) != 0;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::vector<double> ratios, conversions;
  for (auto _ : state) {
    const bool conversion_first = ratios.size() % 2 == 0;
    double conversion = 0, checked = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      if ((turn == 0) == conversion_first) {
        benchmark::DoNotOptimize(warm_backend().lay_out(path).page_count);
        conversion = seconds(Clock::now() - start);
      } else {
        benchmark::DoNotOptimize(check_layout(path, options, location));
        checked = seconds(Clock::now() - start);
      }
    }
    state.SetIterationTime(checked);
    ratios.push_back(checked / conversion);
    conversions.push_back(conversion);
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  state.counters["ratio"] = median(ratios);
  state.counters["conversion_ms"] = median(conversions) * 1000;
}
BENCHMARK(BM_WarmCheckPaired)
    ->Args({178, 1, 1})
    ->Args({178, 0, 1})
    ->Args({178, 1, 0})
    ->Args({178, 0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// The peak resident memory of the office's process (soffice.bin) over one job on a fresh office:
// a plain PDF conversion (mode 0), a check's layout with page location (1) or without (2), by the
// office's own answers. Counter peak_mb.
long long office_peak_kb(int group) {
  long long peak = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state_field, parent, process_group;
    fields >> state_field >> parent >> process_group;
    if (process_group != std::to_string(group)) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string row; std::getline(status, row);)
      if (row.rfind("VmHWM:", 0) == 0) peak = std::max(peak, std::stoll(row.substr(6)));
  }
  return peak;
}

void BM_OfficePeakMemory(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto& path = document_path(static_cast<int>(state.range(0)));
  const int mode = static_cast<int>(state.range(1));
  long long peak = 0;
  for (auto _ : state) {
    LibreOfficeBackend backend(settings(true, work_dir() / "memory_profile"));
    LocatorOptions options{&backend, work_dir() / "probes"};
    options.statistics_only = mode == 2;
    options.office_line_counts = true;
    if (mode == 0) {
      backend.lay_out(path);
    } else {
      tessaly::page_locator::SharedPageLayout shared(path.string(), options, mode == 1);
      benchmark::DoNotOptimize(tessaly::page_layout_inspector::inspect_word_page_layout(shared).total_pages);
      if (mode == 1) benchmark::DoNotOptimize(shared.page_map(nullptr).paragraph_pages.size());
    }
    state.PauseTiming();
    peak = std::max(peak, office_peak_kb(backend.office()->process_group()));
    state.ResumeTiming();
  }
  state.counters["peak_mb"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_OfficePeakMemory)->Args({178, 0})->Args({178, 1})->Args({178, 2})->Unit(benchmark::kMillisecond)->Iterations(1);

// The volume with a stale table of contents (levels 1-3) before its first heading
// (generate_long_document(18) is laid out as about 30 pages).
fs::path stale_contents_volume(int pages) {
  const fs::path path = work_dir() / ("contents" + std::to_string(pages) + ".docx");
  if (fs::exists(path)) return path;
  const auto source = tessaly::zip_archive::ZipReader::from_bytes(tessaly::testing::generate_long_document(pages));
  std::string document = source.read("word/document.xml");
  const std::string contents =
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> TOC \\o "
      "\"1-3\" \\h \\z \\u </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>目录"
      "</w:t></w:r></w:p><w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  document.insert(document.find("<w:body>") + 8, contents);
  tessaly::zip_archive::PackageChanges changes;
  changes.replace.emplace("word/document.xml", document);
  tessaly::zip_archive::rewrite_package(source, path, changes);
  return path;
}

void BM_ContentsRefresh(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const auto stale = stale_contents_volume(static_cast<int>(state.range(0)));
  warm_up();
  tessaly::cleanup_service::WordAutomation automation(
      {std::shared_ptr<LibreOfficeBackend>(&warm_backend(), [](LibreOfficeBackend*) {}),
       tessaly::cleanup_service::DEFAULT_REFRESH_TIMEOUT, work_dir() / "refresh"});
  const fs::path copy = work_dir() / "refreshed.docx";
  long long fields = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(stale, copy, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    fields = automation.update_toc(copy);
  }
  state.counters["fields"] = static_cast<double>(fields);
}
BENCHMARK(BM_ContentsRefresh)->Arg(18)->Unit(benchmark::kMillisecond)->Iterations(3);

// The splice of refreshed contents into the 299-page volume's own main part (the part of the
// refresh that runs in this process after the office's work), the office's answer made once.
void BM_ContentsSplice(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const fs::path source = stale_contents_volume(static_cast<int>(state.range(0)));
  warm_up();
  const fs::path refreshed = work_dir() / "splice_refreshed.docx";
  if (!fs::exists(refreshed)) warm_backend().office()->refresh_indexes(source, refreshed, std::chrono::minutes(3));
  const tessaly::zip_archive::ZipReader own(source);
  const std::string document = own.read("word/document.xml");
  const std::string styles = own.read("word/styles.xml");
  const std::string answer = tessaly::zip_archive::ZipReader(refreshed).read("word/document.xml");
  long long fields = 0;
  for (auto _ : state) fields = tessaly::cleanup_service::splice_contents_results(document, answer, styles).fields;
  state.counters["fields"] = static_cast<double>(fields);
  state.counters["answer_mb"] = static_cast<double>(answer.size()) / 1e6;
  state.counters["own_mb"] = static_cast<double>(document.size()) / 1e6;
}
BENCHMARK(BM_ContentsSplice)->Arg(178)->Unit(benchmark::kMillisecond)->Iterations(5);

// The refresh as a run gave it before the office worked beside the actions: every call goes to
// `inner`, the run's begin and end are not passed on.
class RefreshInItsTurn : public tessaly::cleanup_actions::CleanupAutomation {
 public:
  explicit RefreshInItsTurn(std::shared_ptr<tessaly::cleanup_actions::CleanupAutomation> inner) : inner_(std::move(inner)) {}
  long long update_toc(const fs::path& path) override { return inner_->update_toc(path); }
  long long update_heading_numbering(const fs::path& path) override { return inner_->update_heading_numbering(path); }

 private:
  std::shared_ptr<tessaly::cleanup_actions::CleanupAutomation> inner_;
};

// A whole clean-up of the 299-page volume with a stale table of contents. range(1): 0 runs
// "目录与自动编号" alone; 1 with every capability of the catalog's default group (what a user who
// adds "更新目录" to the defaults runs); 2 with the default capabilities that only remove objects
// the volume does not hold (comments and revisions, hidden text and properties, image privacy).
// range(2): 0 the refresh in its turn only, 1 the office working beside the actions. range(3): 1
// ends the office before each run (the first clean-up of a program run). `refresh_s` is the
// contents action's own time; the label lists the actions that changed the document.
void BM_CleanupWithContents(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  const fs::path source = stale_contents_volume(static_cast<int>(state.range(0)));
  warm_up();
  namespace cs = tessaly::cleanup_service;
  std::vector<std::string> capabilities;
  if (state.range(1) == 1)
    for (const auto& capability : tessaly::cleanup_catalog::cleanup_capabilities())
      if (capability.group == "default") capabilities.push_back(capability.capability_id);
  if (state.range(1) == 2) capabilities = {"comments_revisions", "hidden_properties", "image_privacy"};
  capabilities.push_back("toc_numbering");
  const auto actions = tessaly::cleanup_catalog::expand_capability_ids(capabilities);
  const auto refresher = std::make_shared<cs::WordAutomation>(
      cs::WordAutomationSettings{std::shared_ptr<LibreOfficeBackend>(&warm_backend(), [](LibreOfficeBackend*) {}),
                                 cs::DEFAULT_REFRESH_TIMEOUT, work_dir() / "refresh"});
  std::shared_ptr<tessaly::cleanup_actions::CleanupAutomation> automation = refresher;
  if (state.range(2) == 0) automation = std::make_shared<RefreshInItsTurn>(automation);
  int taken_beside = 0;
  cs::CleanupService service({.log_path = work_dir() / "logs" / "cleanup.log",
                              .word_automation = automation,
                              .scratch_folder = work_dir() / "scratch"});
  const fs::path out = work_dir() / "cleaned";
  fs::create_directories(out);
  static int run = 0;
  double refresh = 0;
  long long changed = 0;
  for (auto _ : state) {
    if (state.range(3) == 1) {
      state.PauseTiming();
      warm_backend().office()->shut_down();
      state.ResumeTiming();
    }
    const auto outcome = service.run({.source_path = source,
                                      .output_path = out / ("cleaned" + std::to_string(run++) + ".docx"),
                                      .rules = *tessaly::rule_parser::DEFAULT_RULES,
                                      .action_ids = actions});
    changed = outcome.changed_action_count();
    std::string label;
    for (const auto& result : outcome.action_results) {
      if (result.action_id() == "update_toc") refresh = result.fields().duration_seconds;
      if (result.changed()) label += (label.empty() ? "" : ",") + result.action_id();
    }
    state.SetLabel(label);
    taken_beside += refresher->last_refresh_source() == cs::WordAutomation::RefreshSource::beside_actions ? 1 : 0;
  }
  state.counters["taken_beside"] = taken_beside;
  state.counters["refresh_s"] = refresh;
  state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_CleanupWithContents)
    ->ArgsProduct({{178}, {0, 1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A copy of `source` with comments on `count` paragraphs spread over the body (each comment a
// paragraph of its own text), as a reviewed bid carries them.
fs::path commented_copy(const fs::path& source, const std::string& name, int count) {
  const fs::path path = work_dir() / name;
  if (fs::exists(path)) return path;
  const auto archive = tessaly::zip_archive::ZipReader(source);
  std::string document = archive.read("word/document.xml");
  std::string comments;
  std::size_t at = document.find("<w:body>");
  for (int id = 0; id < count; ++id) {
    at = document.find("<w:p>", at + 1);
    for (int skip = 0; skip < 20 && at != std::string::npos; ++skip) at = document.find("<w:p>", at + 1);
    if (at == std::string::npos) break;
    const std::string n = std::to_string(id);
    document.insert(at + 5, "<w:commentRangeStart w:id=\"" + n + "\"/><w:r><w:t>批注处</w:t></w:r><w:commentRangeEnd w:id=\"" +
                                n + "\"/><w:r><w:commentReference w:id=\"" + n + "\"/></w:r>");
    comments += "<w:comment w:id=\"" + n + "\" w:author=\"审阅\" w:initials=\"审\"><w:p><w:r><w:t>第" + n +
                "条意见</w:t></w:r></w:p></w:comment>";
  }
  std::string rels = archive.read("word/_rels/document.xml.rels");
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rIdBenchComments\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/comments\" Target=\"comments.xml\"/>");
  std::string types = archive.read("[Content_Types].xml");
  types.insert(types.find("</Types>"), "<Override PartName=\"/word/comments.xml\" ContentType=\"application/"
                                       "vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>");
  tessaly::zip_archive::PackageChanges changes;
  changes.replace.emplace("word/document.xml", document);
  changes.replace.emplace("word/_rels/document.xml.rels", rels);
  changes.replace.emplace("[Content_Types].xml", types);
  changes.add.emplace_back("word/comments.xml",
                           std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:comments ") +
                               tessaly::testing::OOXML_NAMESPACES + ">" + comments + "</w:comments>");
  tessaly::zip_archive::rewrite_package(archive, path, changes);
  return path;
}

// The clean-up's page pass (a paragraph page map of the 299-page volume) and a similarity run's
// page location (three commented bids and a template), as a program run makes them after its
// first layout: on the program's one office, the default backend's. `office_starts` counts every
// start of that office, the first included.
void BM_PagePassesOnTheProgramsOffice(benchmark::State& state) {
  if (skipped_without_soffice(state)) return;
  auto backend = std::make_shared<LibreOfficeBackend>(settings(true, work_dir() / "program_profile"));
  tessaly::layout::set_default_backend(backend);
  backend->lay_out(document_path(1));  // the program's first layout starts its office
  std::vector<fs::path> bids;
  for (int i = 0; i < 3; ++i)
    bids.push_back(commented_copy(document_path(13 + i), "bid" + std::to_string(i) + ".docx", 3));
  const fs::path& volume = document_path(178);
  std::vector<long long> numbers;
  for (long long p = 1; p <= 4000; p += 7) numbers.push_back(p);
  const tessaly::duplicate_service::DuplicateService service;
  const tessaly::duplicate_service::DuplicateRequest request(
      {.document_paths = bids, .template_path = document_path(12), .use_page_locator = true});
  std::size_t located = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(service.run(request));
    located = tessaly::page_locator::build_word_xml_paragraph_page_map(volume.string(), numbers).size();
  }
  state.counters["office_starts"] = backend->office() ? backend->office()->starts() : -1;
  state.counters["paragraph_pages"] = static_cast<double>(located);
  tessaly::layout::set_default_backend(nullptr);
}
BENCHMARK(BM_PagePassesOnTheProgramsOffice)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
