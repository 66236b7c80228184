// Which clean-up actions users run with "更新目录" leave a document's contents inputs as they were:
// for every corpus document with a table-of-contents field, a clean-up with the catalog's default
// group plus "目录与自动编号" (the refresh itself stood in by a probe that never writes), and
// whether the document the refresh is given holds the same entries as the source
// (`same_contents_inputs`, the test that lets the refresh made beside the actions stand). Prints
// the documents whose inputs stayed, and for the others how often each action changed the
// document before the refresh.
//
//   bench_cleanup_contents_inputs [folder]   (default: ../shared/corpus beside the source tree)
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_catalog.h"
#include "engine/cleanup/cleanup_service.h"
#include "engine/cleanup/word_automation.h"
#include "engine/rules/rule_parser.h"
#include "support/docx_builder.h"

namespace {

namespace fs = std::filesystem;
namespace cs = tessaly::cleanup_service;

// Notes whether the document the refresh is given holds the source's contents inputs.
class InputsProbe : public tessaly::cleanup_actions::CleanupAutomation {
 public:
  fs::path source;
  bool same = false;
  bool asked = false;
  long long update_toc(const fs::path& path) override {
    asked = true;
    same = cs::same_contents_inputs(tessaly::zip_archive::ZipReader(source), tessaly::zip_archive::ZipReader(path));
    return 0;
  }
  long long update_heading_numbering(const fs::path&) override { return 0; }
};

bool has_contents(const fs::path& path) {
  try {
    return cs::count_contents_fields(tessaly::zip_archive::ZipReader(path).read("word/document.xml")) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(TESSALY_SOURCE_DIR) / "../shared/corpus";
  std::vector<std::string> capabilities;
  for (const auto& capability : tessaly::cleanup_catalog::cleanup_capabilities())
    if (capability.group == "default") capabilities.push_back(capability.capability_id);
  capabilities.push_back("toc_numbering");
  const auto actions = tessaly::cleanup_catalog::expand_capability_ids(capabilities);
  tessaly::testing::TempDir dir;
  int documents = 0, with_contents = 0, stayed = 0, refused_runs = 0;
  std::map<std::string, int> changed_by;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".docx") continue;
    ++documents;
    if (!has_contents(entry.path())) continue;
    ++with_contents;
    auto probe = std::make_shared<InputsProbe>();
    probe->source = entry.path();
    cs::CleanupService service({.log_path = dir / "logs" / "cleanup.log", .word_automation = probe,
                                .scratch_folder = dir / "scratch"});
    try {
      const auto outcome = service.run({.source_path = entry.path(),
                                        .output_path = dir / "out" / (std::to_string(with_contents) + ".docx"),
                                        .rules = *tessaly::rule_parser::DEFAULT_RULES,
                                        .action_ids = actions});
      if (!probe->asked) continue;
      if (probe->same) {
        ++stayed;
        std::printf("inputs stayed: %s\n", entry.path().filename().c_str());
        continue;
      }
      std::string line;
      for (const auto& result : outcome.action_results) {
        if (result.action_id() == "update_toc") break;
        if (!result.changed()) continue;
        ++changed_by[result.action_id()];
        line += " " + result.action_id();
      }
      std::printf("changed before the refresh: %s:%s\n", entry.path().filename().c_str(), line.c_str());
    } catch (const std::exception& error) {
      ++refused_runs;
      std::printf("run refused: %s: %s\n", entry.path().filename().c_str(), error.what());
    }
  }
  std::printf("\n%d documents, %d with a table of contents, %d runs refused, inputs stayed in %d\n", documents,
              with_contents, refused_runs, stayed);
  for (const auto& [id, count] : changed_by) std::printf("  %-26s changed %d\n", id.c_str(), count);
  return 0;
}
