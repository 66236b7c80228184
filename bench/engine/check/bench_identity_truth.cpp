// The identity findings of the Chinese development set held against its hand-made truth: every
// zNN.docx of the set is checked with the set's own anonymity rule set (identity, property,
// comment and revision, hidden-content, place and project checks on, layout checks off, no page
// location, so no office is needed), the raw results are written as zNN_b.json, and the set's
// scorer prints recall per kind and the findings that match no truth item.
//
//   bench_identity_truth [SET_FOLDER] [--out FOLDER] [--misses] [--unmatched] [--only zNN ...]
//
// SET_FOLDER defaults to ../shared/corpus/zh beside the source tree; its truth/ folder holds
// rules_anonymity.json and score.py. --out keeps the result files in FOLDER (else a temporary
// folder that is removed). --misses and --unmatched are handed to the scorer. --only checks the
// named documents alone (the scorer then reports the others as missing).
//
// Then the generated clean 300-page volume is checked with the same rule set: its findings per
// anonymity check are printed, each of which should be 0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/results/models.h"
#include "engine/rules/rule_library.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"
#include "ui_qt/services/check_service.h"

namespace {

namespace fs = std::filesystem;
namespace cs = tessaly::check_service;
using tessaly::json::Value;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point started) {
  return std::chrono::duration<double>(Clock::now() - started).count();
}

// A shell word in single quotes (the folders are ours, but a path may hold blanks).
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char ch : word) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

int usage() {
  std::fprintf(stderr, "usage: bench_identity_truth [SET_FOLDER] [--out FOLDER] [--misses] [--unmatched] "
                       "[--only zNN ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path set = tessaly::testing::source_dir() / ".." / "shared" / "corpus" / "zh";
  fs::path out;
  std::vector<std::string> score_flags;
  std::vector<std::string> only;
  bool reading_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
      reading_only = false;
    } else if (arg == "--misses" || arg == "--unmatched") {
      score_flags.push_back(arg);
      reading_only = false;
    } else if (arg == "--only") {
      reading_only = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (reading_only) {
      only.push_back(arg);
    } else {
      set = arg;
    }
  }
  const fs::path truth = set / "truth";
  Value rules;
  try {
    rules = tessaly::rule_library::validate_complete_rule_payload(
        Value::parse(tessaly::testing::read_file(truth / "rules_anonymity.json")));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rule set refused: %s\n", tessaly::errors::describe(error).c_str());
    return 1;
  }

  std::vector<fs::path> documents;
  for (const auto& entry : fs::directory_iterator(set)) {
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() != ".docx" || name.size() < 2 || name[0] != 'z') continue;
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    documents.push_back(entry.path());
  }
  std::sort(documents.begin(), documents.end());
  if (documents.empty()) {
    std::fprintf(stderr, "no zNN.docx in %s\n", set.c_str());
    return 1;
  }

  tessaly::testing::TempDir work;
  if (out.empty()) out = work / "results";
  fs::create_directories(out);
  const tessaly::app_logging::ApplicationLogger logger(work / "application.log");

  const auto started = Clock::now();
  int failed = 0;
  double slowest = 0;
  std::string slowest_name;
  for (const auto& document : documents) {
    const auto one = Clock::now();
    const std::string name = document.stem().string();
    try {
      const cs::CheckRunResult outcome =
          cs::run_check(document, rules, cs::RunCheckOptions{.use_page_locator = false, .logger = &logger});
      Value written = Value::array();
      for (const auto& result : outcome.raw_results()) written.push_back(result.to_dict());
      tessaly::testing::write_file(out / (name + "_b.json"), written.dump(1) + "\n");
    } catch (const std::exception& error) {
      ++failed;
      std::fprintf(stderr, "%s: 检查失败：%s\n", name.c_str(), error.what());
    }
    const double taken = seconds_since(one);
    if (taken > slowest) {
      slowest = taken;
      slowest_name = name;
    }
  }
  std::printf("%zu documents checked (%d failed) in %.1f s, slowest %s %.1f s; results in %s\n\n", documents.size(),
              failed, seconds_since(started), slowest_name.c_str(), slowest, out.c_str());
  std::fflush(stdout);

  std::string command = "python3 " + quoted((truth / "score.py").string()) + " " + quoted(out.string());
  for (const auto& flag : score_flags) command += " " + flag;
  const int status = std::system(command.c_str());
  std::fflush(stdout);

  // The clean volume: nothing in it names anybody.
  const fs::path volume = work / "generated_300_pages.docx";
  tessaly::testing::write_file(volume, tessaly::testing::generate_long_document(300));
  std::printf("\n## the generated clean 300-page volume: findings per anonymity check (each should be 0)\n");
  try {
    const auto clean_started = Clock::now();
    const cs::CheckRunResult outcome =
        cs::run_check(volume, rules, cs::RunCheckOptions{.use_page_locator = false, .logger = &logger});
    for (const auto& result : outcome.raw_results()) {
      const std::string& key = result.rule_key;
      if (!key.starts_with("identity_risk_enabled") && !key.starts_with("sensitive_enabled") &&
          !key.starts_with("project_residual_enabled") && !key.starts_with("location_enabled"))
        continue;
      std::printf("  %-42s %zu\n", key.c_str(), result.structured_details.size());
      for (const auto& finding : result.structured_details)
        std::printf("    %s | %s\n", finding.actual().c_str(), finding.excerpt().c_str());
    }
    std::printf("  (checked in %.1f s)\n", seconds_since(clean_started));
  } catch (const std::exception& error) {
    ++failed;
    std::fprintf(stderr, "clean volume: 检查失败：%s\n", error.what());
  }
  return status == 0 && failed == 0 ? 0 : 1;
}
