// One check run through run_check, timed per engine phase and in total, in three modes.
//
//   bench_check_document [document.docx [rules.json]] [--repeat N] [--mode off|warm|cold|all]
//                        [--save-document PATH] [--results PATH] [--without-layout-checks] [--no-pairing]
//                        [--visible-worker PROGRAM] [--set RULE_KEY=VALUE]... [--first-after SECONDS]
//   bench_check_document --corpus FOLDER [rules.json] [--mode off|warm] [--repeat N] ...
//
// Without a document it generates the 300-page Chinese technical volume of
// tests/support/generated_docs.h and checks that (--save-document keeps a copy, so that outside
// tools can time the same file). Without a rule set every check is switched on (the white lists
// that the switched-on checks require are filled with sample values). --results writes the raw
// results of the last check as JSON, so that two builds can be compared for identical findings.
// --no-pairing leaves out the paired conversions (for timing the whole process from outside).
// --without-layout-checks switches the page count and lines-per-page checks off, so that a check
// without page location needs no layout at all. --visible-worker names the program that answers
// "--word-visible-worker" (the program itself, build/bench/tessaly), so that the text-box font and
// size checks ask the visible-text worker as the program does; without it no worker is started.
// --set gives one rule a value before the rule-set gate (repeatable; "true" and "false" are
// switches, anything else a text), e.g. picture_graphic_strategy=允许但定位后人工复核 with
// forbidden_objects_enabled=false, without which the native shape phase (and so the worker) is left out.
//
// Modes:
//   off   page location off, on a warm office. The page count and lines-per-page checks still lay
//         the document out once; the figure "engine alone" is the run without that layout. Each
//         check is paired with a conversion and the floor as in the warm mode.
//   warm  page location on, on a warm office (started by an uncounted first run). Each check run
//         is paired with one plain PDF conversion of the same document by the same office, run
//         just after it; the ratio is taken pair by pair.
//   cold  page location on, every layout a fresh soffice process. Each check run is paired with
//         one plain cold conversion (one soffice --convert-to pdf) of the same document.
//   all   the three in turn (default).
//
// Beside each paired conversion of the warm modes stands the floor: the office's own load and
// layout of the unchanged document, without export or marks (the page script asked for the page
// count alone); where the office cannot run the script there is no floor.
//
// --corpus runs every .docx of a folder (not its subfolders) in turn on one warm office (mode warm
// unless --mode off; --repeat 1 unless given), each check paired with a conversion and the floor,
// and prints one line per document and the distribution: check / conversion and check / floor at
// the median and the 90th percentile, the share at or under 0.9 of a conversion, and the
// documents whose check made more than one layout run.
//
// --first-after SECONDS readies the office as the program does when it starts (LayoutBackend::
// warm_up), waits that long and then times the first check against the next ones.
//
// Every mode prints the layout runs of each check (a check asks for exactly one), the time spent
// inside them, and the process's peak resident memory so far. The engine reports progress at
// fixed milestones; the time from one report to the next is the time of the phases that follow
// the earlier report's message. Each figure is the median of the runs.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "check_timing.h"
#include "engine/app/app_logging.h"
#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/check/word_visible_worker.h"
#include "engine/layout/layout_backend.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/office_instance.h"
#include "engine/results/models.h"
#include "engine/rules/rule_library.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"
#include "support/rule_sets.h"
#include "ui_qt/services/check_service.h"

namespace {

namespace fs = std::filesystem;
namespace cs = tessaly::check_service;
namespace layout = tessaly::layout;
using tessaly::json::Value;
using tessaly::bench::Clock;

using tessaly::bench::median;
using tessaly::bench::ms_between;

// CPU time (user and system) of this process so far, in ms.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Peak resident memory of this process so far, in MiB.
double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A backend that hands every layout to another one and counts the runs and their time.
class CountingBackend : public layout::LayoutBackend {
 public:
  explicit CountingBackend(std::shared_ptr<layout::LayoutBackend> inner) : inner_(std::move(inner)) {}

  bool available() const override { return inner_->available(); }
  bool answers_itself() override { return inner_->answers_itself(); }
  void warm_up() override { inner_->warm_up(); }
  layout::LayoutResult lay_out(const fs::path& docx, const layout::LayoutOptions& options) override {
    struct Account {
      CountingBackend& self;
      Clock::time_point started = Clock::now();
      double cpu_started = process_cpu_ms();
      ~Account() {
        self.runs_ += 1;
        self.ms_ += ms_between(started, Clock::now());
        self.cpu_ms_ += process_cpu_ms() - cpu_started;
      }
    } account{*this};
    return inner_->lay_out(docx, options);
  }

  // How many offices the inner backend's warm office has started so far (0 without one).
  int office_starts() {
    auto* office_backend = dynamic_cast<layout::LibreOfficeBackend*>(inner_.get());
    layout::OfficeInstance* office = office_backend ? office_backend->office() : nullptr;
    return office ? office->starts() : 0;
  }

  void reset() {
    runs_ = 0;
    ms_ = 0;
    cpu_ms_ = 0;
  }
  int runs() const { return runs_; }
  double ms() const { return ms_; }
  // This process's own CPU inside the runs: reading the laid-out PDF (the office is another process).
  double cpu_ms() const { return cpu_ms_; }

 private:
  std::shared_ptr<layout::LayoutBackend> inner_;
  int runs_ = 0;
  double ms_ = 0;
  double cpu_ms_ = 0;
};

struct Phase {
  std::string label;
  std::vector<double> ms;  // one per run
};

// The figures of one mode.
struct Series {
  std::vector<Phase> phases;
  std::vector<double> totals;
  std::vector<double> engine_alone;  // total less the time inside layout runs
  std::vector<double> layout_ms;
  std::vector<double> layout_cpu_ms;  // this process's CPU inside the layout runs
  std::vector<double> yardstick;     // the paired plain conversion, when the mode has one
  std::vector<double> ratios;        // total / yardstick, pair by pair
  std::vector<double> floor;         // the paired load and layout without export, when there is one
  std::vector<double> floor_ratios;  // total / floor, pair by pair
  std::vector<int> layout_runs;
  std::size_t results = 0;
  std::size_t rows = 0;
};

struct Bench {
  fs::path document;
  Value rules;
  const tessaly::app_logging::ApplicationLogger* logger = nullptr;
  fs::path results_out;  // empty: not written
  bool pairing = true;    // each check of the warm and cold modes followed by one plain conversion

  // One check; returns false (after printing why) when it failed.
  bool check(bool page_locator, CountingBackend& backend, Series& series) {
    std::vector<std::pair<std::string, Clock::time_point>> marks;
    std::string last_message;
    backend.reset();
    const auto started = Clock::now();
    marks.emplace_back("rule-set gate, package gate", started);
    cs::RunCheckOptions options{
        .progress_callback =
            [&marks, &last_message](int percent, const std::string& message) {
              // The layout stage reports again as the bar moves and the seconds pass: one stretch.
              const std::string stage = tessaly::bench::stretch_message(message);
              if (stage == last_message) return;
              last_message = stage;
              marks.emplace_back(std::to_string(percent) + "% " + stage, Clock::now());
            },
        .use_page_locator = page_locator,
        .logger = logger,
    };
    try {
      const cs::CheckRunResult outcome = cs::run_check(document, rules, options);
      series.results = outcome.raw_results().size();
      series.rows = outcome.ui_rows().size();
      if (!results_out.empty()) {
        Value written = Value::array();
        for (const auto& result : outcome.raw_results()) written.push_back(result.to_dict());
        tessaly::testing::write_file(results_out, written.dump(1) + "\n");
      }
    } catch (const std::exception& error) {
      // The user's words only; the run's log entry holds the technical text.
      std::fprintf(stderr, "检查失败：%s\n", error.what());
      return false;
    }
    const auto finished = Clock::now();
    marks.emplace_back("", finished);
    const double total = ms_between(started, finished);
    series.totals.push_back(total);
    series.layout_ms.push_back(backend.ms());
    series.layout_cpu_ms.push_back(backend.cpu_ms());
    series.engine_alone.push_back(total - backend.ms());
    series.layout_runs.push_back(backend.runs());

    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
      // The stretch after the last report (100%): the engine is released, the rows built, the log written.
      const std::string label = i + 2 == marks.size() ? "engine teardown, result rows, log entry" : marks[i].first;
      if (series.phases.size() <= i) series.phases.push_back({label, {}});
      series.phases[i].ms.push_back(ms_between(marks[i].second, marks[i + 1].second));
    }
    return true;
  }

  // One plain conversion of the document itself (no probe, no text read), the yardstick.
  bool convert(CountingBackend& backend, Series& series) {
    if (!pairing) return true;
    const auto started = Clock::now();
    try {
      backend.lay_out(document, {});
    } catch (const std::exception& error) {
      std::fprintf(stderr, "conversion failed: %s\n", tessaly::errors::describe(error).c_str());
      return false;
    }
    const double ms = ms_between(started, Clock::now());
    series.yardstick.push_back(ms);
    series.ratios.push_back(series.totals.back() / ms);
    return true;
  }

  // The office's own load and layout of the document itself (no export, no marks), the floor.
  bool lay_out_alone(CountingBackend& backend, Series& series) {
    if (!pairing || !backend.answers_itself()) return true;
    layout::LayoutOptions options;
    options.office = layout::OfficeQueries{};
    const auto started = Clock::now();
    try {
      if (!backend.lay_out(document, options).from_office) return true;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "layout without export failed: %s\n", tessaly::errors::describe(error).c_str());
      return false;
    }
    const double ms = ms_between(started, Clock::now());
    series.floor.push_back(ms);
    series.floor_ratios.push_back(series.totals.back() / ms);
    return true;
  }
};

// The nearest-rank percentile `p` (0 to 100) of `values`.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void print(const char* mode, const char* yardstick, int repeat, const Series& series) {
  std::printf("\n== mode %s: %d run(s); %zu results, %zu rows\n", mode, repeat, series.results, series.rows);
  std::printf("%10s  %s\n", "median ms", "stretch (from the report named to the next one)");
  for (const auto& phase : series.phases) std::printf("%10.1f  %s\n", median(phase.ms), phase.label.c_str());
  std::printf("%10.1f  %s\n", median(series.totals), "total");
  std::printf("%10.1f  %s\n", median(series.layout_ms), "of which inside layout runs");
  std::printf("%10.1f  %s\n", median(series.layout_cpu_ms), "  of that, this process's CPU (reading the laid-out PDF)");
  std::printf("%10.1f  %s\n", median(series.engine_alone), "engine alone (total less the layout runs)");
  const auto [fewest, most] = std::minmax_element(series.layout_runs.begin(), series.layout_runs.end());
  std::printf("layout runs per check: %d", *fewest);
  if (*most != *fewest) std::printf(" to %d", *most);
  std::printf("\n");
  if (!series.yardstick.empty()) {
    std::printf("%10.1f  %s\n", median(series.yardstick), yardstick);
    std::printf("check / conversion, pair by pair: median %.2f (min %.2f, max %.2f)\n", median(series.ratios),
                *std::min_element(series.ratios.begin(), series.ratios.end()),
                *std::max_element(series.ratios.begin(), series.ratios.end()));
  }
  if (!series.floor.empty()) {
    std::printf("%10.1f  %s\n", median(series.floor), "the office's own load and layout, no export (the floor, paired)");
    std::printf("check / floor, pair by pair: median %.2f (min %.2f, max %.2f)\n", median(series.floor_ratios),
                *std::min_element(series.floor_ratios.begin(), series.floor_ratios.end()),
                *std::max_element(series.floor_ratios.begin(), series.floor_ratios.end()));
  }
  std::printf("peak resident memory of this process so far: %.1f MiB\n", peak_rss_mib());
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_check_document [document.docx [rules.json]] [--repeat N] [--mode off|warm|cold|all] "
               "[--save-document PATH] [--results PATH] [--without-layout-checks] [--no-pairing] "
               "[--visible-worker PROGRAM] [--set RULE_KEY=VALUE]... [--first-after SECONDS]\n"
               "       bench_check_document --corpus FOLDER [rules.json] [--mode off|warm] [--repeat N] ...\n");
  return 2;
}

// Every document of `folder` checked in turn on one warm office; one line each, then the spread.
int run_corpus(Bench& bench, const fs::path& folder, bool page_locator, int repeat, CountingBackend& warm) {
  std::vector<fs::path> documents;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".docx") documents.push_back(entry.path());
  std::sort(documents.begin(), documents.end());
  if (documents.empty()) {
    std::fprintf(stderr, "no .docx in %s\n", folder.c_str());
    return 1;
  }
  std::printf("%zu documents in %s, page location %s, %d run(s) each\n", documents.size(), folder.c_str(),
              page_locator ? "on" : "off", repeat);
  std::printf("%-14s %9s %9s %9s %7s %7s %5s\n", "document", "check ms", "convert", "floor", "÷conv", "÷floor", "runs");
  std::vector<double> by_conversion, by_floor, checks;
  std::vector<std::string> several_runs, failed, restarted;
  for (const auto& document : documents) {
    bench.document = document;
    const int starts_before = warm.office_starts();
    Series series;
    bool ok = true;
    for (int run = 0; run < repeat && ok; ++run)
      ok = bench.check(page_locator, warm, series) && bench.convert(warm, series) && bench.lay_out_alone(warm, series);
    const std::string name = document.filename().string();
    if (!ok || series.totals.empty()) {
      failed.push_back(name);
      std::printf("%-14s failed\n", name.c_str());
      continue;
    }
    const int starts = warm.office_starts() - starts_before;
    if (starts > 0) restarted.push_back(name + " (" + std::to_string(starts) + ")");
    const int most_runs = *std::max_element(series.layout_runs.begin(), series.layout_runs.end());
    if (most_runs > 1) several_runs.push_back(name + " (" + std::to_string(most_runs) + ")");
    checks.push_back(median(series.totals));
    const double conversion = median(series.ratios);
    const double floor = series.floor_ratios.empty() ? 0 : median(series.floor_ratios);
    if (!series.ratios.empty()) by_conversion.push_back(conversion);
    if (!series.floor_ratios.empty()) by_floor.push_back(floor);
    std::printf("%-14s %9.0f %9.0f %9.0f %7.2f %7.2f %5d\n", name.c_str(), median(series.totals),
                median(series.yardstick), median(series.floor), conversion, floor, most_runs);
    std::fflush(stdout);
  }
  std::printf("\n== corpus: %zu checked, %zu failed\n", checks.size(), failed.size());
  std::printf("check ms: median %.0f, 90th percentile %.0f\n", median(checks), percentile(checks, 90));
  if (!by_conversion.empty()) {
    const auto within = std::count_if(by_conversion.begin(), by_conversion.end(), [](double r) { return r <= 0.9; });
    std::printf("check / conversion: median %.2f, 90th percentile %.2f, at or under 0.9: %.0f %%\n", median(by_conversion),
                percentile(by_conversion, 90), 100.0 * static_cast<double>(within) / static_cast<double>(by_conversion.size()));
  }
  if (!by_floor.empty())
    std::printf("check / floor: median %.2f, 90th percentile %.2f\n", median(by_floor), percentile(by_floor, 90));
  std::printf("documents with more than one layout run: %zu", several_runs.size());
  for (const auto& name : several_runs) std::printf(" %s", name.c_str());
  std::printf("\n");
  std::printf("documents during which the office was started again: %zu", restarted.size());
  for (const auto& name : restarted) std::printf(" %s", name.c_str());
  std::printf("\n");
  for (const auto& name : failed) std::printf("failed: %s\n", name.c_str());
  std::printf("peak resident memory of this process so far: %.1f MiB\n", peak_rss_mib());
  return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  Bench bench;
  int repeat = 3;
  std::string mode = "all";
  fs::path save_to;
  bool without_layout_checks = false;
  fs::path corpus;
  bool repeat_given = false;
  int first_after = -1;
  std::vector<std::pair<std::string, std::string>> settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
      repeat_given = true;
    } else if (arg == "--corpus" && i + 1 < argc) {
      corpus = argv[++i];
    } else if (arg == "--first-after" && i + 1 < argc) {
      first_after = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--mode" && i + 1 < argc) {
      mode = argv[++i];
      if (mode != "off" && mode != "warm" && mode != "cold" && mode != "all") return usage();
    } else if (arg == "--page-locator") {  // the earlier spelling of --mode warm
      mode = "warm";
    } else if (arg == "--save-document" && i + 1 < argc) {
      save_to = argv[++i];
    } else if (arg == "--no-pairing") {
      bench.pairing = false;
    } else if (arg == "--without-layout-checks") {
      without_layout_checks = true;
    } else if (arg == "--results" && i + 1 < argc) {
      bench.results_out = argv[++i];
    } else if (arg == "--set" && i + 1 < argc) {
      const std::string setting = argv[++i];
      const auto equals = setting.find('=');
      if (equals == std::string::npos) return usage();
      settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    } else if (arg == "--visible-worker" && i + 1 < argc) {
      tessaly::word_visible_worker::set_worker_settings({.executable = fs::absolute(argv[++i])});
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() > 2) return usage();
  if (!corpus.empty()) {
    // The positional argument is the rule set alone.
    if (positional.size() > 1 || (mode != "warm" && mode != "off" && mode != "all")) return usage();
    if (mode == "all") mode = "warm";
    if (!repeat_given) repeat = 1;
    positional.insert(positional.begin(), std::string());
  }

  tessaly::testing::TempDir work;
  if (!corpus.empty()) {
    bench.document = fs::path();
  } else if (positional.empty()) {
    const auto started = Clock::now();
    bench.document = work / "generated_300_pages.docx";
    tessaly::testing::write_file(bench.document, tessaly::testing::generate_long_document(300));
    std::printf("generated %s (%s) in %.0f ms\n", bench.document.filename().c_str(),
                cs::human_size(static_cast<std::int64_t>(fs::file_size(bench.document))).c_str(),
                ms_between(started, Clock::now()));
    if (!save_to.empty()) fs::copy_file(bench.document, save_to, fs::copy_options::overwrite_existing);
  } else {
    bench.document = positional[0];
  }

  try {
    bench.rules = positional.size() == 2 ? Value::parse(tessaly::testing::read_file(positional[1])) : tessaly::testing::all_checks_on_rules();
    if (without_layout_checks) {
      bench.rules["page_count_enabled"] = false;
      bench.rules["page_line_count_enabled"] = false;
    }
    for (const auto& [key, value] : settings) {
      if (value == "true" || value == "false") bench.rules[key] = value == "true";
      else bench.rules[key] = value;
    }
    bench.rules = tessaly::rule_library::validate_complete_rule_payload(bench.rules);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rule set refused: %s\n", tessaly::errors::describe(error).c_str());
    return 1;
  }

  // The run's log goes to the temporary folder, not the user's log.
  const tessaly::app_logging::ApplicationLogger logger(work / "application.log");
  bench.logger = &logger;
  if (corpus.empty())
    std::printf("document %s, page location and layout through LibreOffice\n", bench.document.filename().c_str());

  const bool all = mode == "all";
  if (!corpus.empty()) {
    auto warm = std::make_shared<CountingBackend>(std::make_shared<layout::LibreOfficeBackend>(
        layout::LibreOfficeSettings{.profile_folder = work / "office_profile"}));
    layout::set_default_backend(warm);
    // The office is readied as the program readies it at its start, then the first document
    // checked once uncounted.
    warm->warm_up();
    std::vector<fs::path> any;
    for (const auto& entry : fs::directory_iterator(corpus))
      if (entry.path().extension() == ".docx") any.push_back(entry.path());
    if (any.empty()) return run_corpus(bench, corpus, mode == "warm", repeat, *warm);
    bench.document = *std::min_element(any.begin(), any.end());
    Series first;
    bench.check(mode == "warm", *warm, first);
    const int code = run_corpus(bench, corpus, mode == "warm", repeat, *warm);
    layout::set_default_backend(nullptr);
    return code;
  }
  if (all || mode == "off" || mode == "warm") {
    // A profile of its own: the per-user one may be held by another program, whose office a
    // second program never shares (it would fall back to one soffice per layout).
    auto warm = std::make_shared<CountingBackend>(std::make_shared<layout::LibreOfficeBackend>(
        layout::LibreOfficeSettings{.profile_folder = work / "office_profile"}));
    layout::set_default_backend(warm);
    // The first check starts the office (or finds it readied as the program readies it at its
    // start); it is shown on its own and not counted.
    if (first_after >= 0) {
      warm->warm_up();
      std::this_thread::sleep_for(std::chrono::seconds(first_after));
    }
    Series first;
    const bool page_locator = mode == "warm";
    if (!bench.check(page_locator, *warm, first)) return 1;
    std::printf("\nfirst check of the program (%s, page location %s): %.1f ms (%.1f ms inside %d layout run(s), "
                "engine alone %.1f ms)\n",
                first_after >= 0 ? ("the office readied " + std::to_string(first_after) + " s before").c_str()
                                 : "starts the office",
                page_locator ? "on" : "off", first.totals.back(), first.layout_ms.back(), first.layout_runs.back(),
                first.engine_alone.back());
    const int starts_before = warm->office_starts();
    if (all || mode == "off") {
      Series off;
      for (int run = 0; run < repeat; ++run)
        if (!bench.check(false, *warm, off) || !bench.convert(*warm, off) || !bench.lay_out_alone(*warm, off)) return 1;
      print("off (page location off, warm office)", "one warm conversion of the document (paired)", repeat, off);
    }
    if (all || mode == "warm") {
      Series on;
      for (int run = 0; run < repeat; ++run)
        if (!bench.check(true, *warm, on) || !bench.convert(*warm, on) || !bench.lay_out_alone(*warm, on)) return 1;
      print("warm (page location on, warm office)", "one warm conversion of the document (paired)", repeat, on);
    }
    std::printf("offices started after the first check: %d\n", warm->office_starts() - starts_before);
  }
  if (all || mode == "cold") {
    auto cold = std::make_shared<CountingBackend>(
        std::make_shared<layout::LibreOfficeBackend>(layout::LibreOfficeSettings{.warm = false}));
    layout::set_default_backend(cold);
    Series on;
    for (int run = 0; run < repeat; ++run)
      if (!bench.check(true, *cold, on) || !bench.convert(*cold, on)) return 1;
    print("cold (page location on, a fresh soffice per layout)", "one cold conversion of the document (paired)",
          repeat, on);
  }
  layout::set_default_backend(nullptr);
  return 0;
}
