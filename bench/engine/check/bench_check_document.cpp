// One check run through run_check, timed per engine phase and in total.
//
//   bench_check_document [document.docx [rules.json]] [--repeat N] [--page-locator]
//
// Without a document it generates the 300-page Chinese technical volume of
// tests/support/generated_docs.h and checks that. Without a rule set every check is switched on
// (the white lists that the switched-on checks require are filled with sample values). The
// engine reports progress at fixed milestones; the time from one report to the next is the time
// of the phases that follow the earlier report's message. Each figure is the median of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/results/models.h"
#include "engine/rules/rule_library.h"
#include "engine/rules/rule_parser.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"
#include "ui_qt/services/check_service.h"

namespace {

namespace fs = std::filesystem;
namespace cs = tessaly::check_service;
using tessaly::json::Value;
using Clock = std::chrono::steady_clock;

// The default rule set with every switch on, completed so that the gate accepts it.
Value all_checks_on() {
  Value rules = *tessaly::rule_parser::DEFAULT_RULES;
  for (const auto& entry : tessaly::rule_parser::default_rule_entries()) {
    if (entry.is_switch) rules[std::string(entry.key)] = true;
  }
  // Checks that compare against a white list refuse to run without one.
  rules["current_project_name"] = "智慧园区建设工程";
  rules["allowed_locations"] = "北京；上海";
  rules["page_count_value"] = "300";
  rules["page_line_count_value"] = "40";
  rules["margin_min_cm"] = "2";
  rules["margin_max_cm"] = "3";
  return rules;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Phase {
  std::string label;
  std::vector<double> ms;  // one per run
};

int usage() {
  std::fprintf(stderr, "usage: bench_check_document [document.docx [rules.json]] [--repeat N] [--page-locator]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  int repeat = 3;
  bool page_locator = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--page-locator") {
      page_locator = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() > 2) return usage();

  tessaly::testing::TempDir work;
  fs::path document;
  if (positional.empty()) {
    const auto started = Clock::now();
    document = work / "generated_300_pages.docx";
    tessaly::testing::write_file(document, tessaly::testing::generate_long_document(300));
    std::printf("generated %s (%s) in %.0f ms\n", document.filename().c_str(),
                cs::human_size(static_cast<std::int64_t>(fs::file_size(document))).c_str(),
                ms_between(started, Clock::now()));
  } else {
    document = positional[0];
  }

  Value rules;
  try {
    rules = positional.size() == 2 ? Value::parse(tessaly::testing::read_file(positional[1])) : all_checks_on();
    rules = tessaly::rule_library::validate_complete_rule_payload(rules);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rule set refused: %s\n", tessaly::errors::describe(error).c_str());
    return 1;
  }

  // The run's log goes to the temporary folder, not the user's log.
  const tessaly::app_logging::ApplicationLogger logger(work / "application.log");

  std::vector<Phase> phases;
  std::vector<double> totals;
  std::size_t result_count = 0;
  std::size_t row_count = 0;
  for (int run = 0; run < repeat; ++run) {
    std::vector<std::pair<std::string, Clock::time_point>> marks;
    const auto started = Clock::now();
    marks.emplace_back("rule-set gate, package gate", started);
    cs::RunCheckOptions options{
        .progress_callback =
            [&marks](int percent, const std::string& message) {
              marks.emplace_back(std::to_string(percent) + "% " + message, Clock::now());
            },
        .use_page_locator = page_locator,
        .logger = &logger,
    };
    try {
      const cs::CheckRunResult outcome = cs::run_check(document, rules, options);
      result_count = outcome.raw_results().size();
      row_count = outcome.ui_rows().size();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "check failed: %s\n", tessaly::errors::describe(error).c_str());
      return 1;
    }
    const auto finished = Clock::now();
    marks.emplace_back("", finished);
    totals.push_back(ms_between(started, finished));

    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
      // The stretch after the last report (100%): the engine is released, the rows built, the log written.
      const std::string label = i + 2 == marks.size() ? "engine teardown, result rows, log entry" : marks[i].first;
      if (phases.size() <= i) phases.push_back({label, {}});
      phases[i].ms.push_back(ms_between(marks[i].second, marks[i + 1].second));
    }
  }

  std::printf("document %s, %d run(s), page location %s; %zu results, %zu rows\n", document.filename().c_str(), repeat,
              page_locator ? "on" : "off", result_count, row_count);
  std::printf("%10s  %s\n", "median ms", "stretch (from the report named to the next one)");
  for (const auto& phase : phases) std::printf("%10.1f  %s\n", median(phase.ms), phase.label.c_str());
  std::printf("%10.1f  %s\n", median(totals), "total");
  return 0;
}
