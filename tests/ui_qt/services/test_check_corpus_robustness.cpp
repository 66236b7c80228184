// The whole road of a check over the real .docx files of the shared corpus (the sample the tests
// read: tests/support's corpus_files): the document card, the check with every check switched on
// and page location on, the result rows, the XLSX report and the marked copy. Each document either
// checks to completion or is refused with a clear message: the input gate's, or the reader's for a
// part that is not well-formed XML (the gate reads only the archive's directory; malformed parts
// surface in the readers). Nothing crashes; no temporary file is left anywhere the run may write;
// the source is byte for byte what it was. A document that never finishes is caught by CTest's own
// time-out, and the name printed before each document says which one it was.
//
// The page functions run over the scripted layout backend for the sample (sharded, so that the
// shards run side by side) and over real LibreOffice for a small fixed one.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/app_logging.h"
#include "engine/app/user_paths.h"
#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/scripted_backend.h"
#include "engine/pages/page_locator.h"
#include "engine/reading/word_utils.h"
#include "engine/report/report_exporter.h"
#include "engine/report/word_issue_marker.h"
#include "engine/results/models.h"
#include "engine/rules/rule_library.h"
#include "support/corpus_shards.h"
#include "support/docx_builder.h"
#include "support/rule_sets.h"
#include "ui_qt/services/check_service.h"

namespace tessaly::check_service {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The scripted corpus is split into this many CTest cases.
constexpr int SHARD_COUNT = 12;

std::string sha256_of(const fs::path& path) {
  const std::string bytes = testing::read_file(path);
  return QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Every file and folder below `root` (relative to it).
std::set<std::string> listing(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.insert(fs::relative(it->path(), root).string());
  return out;
}

// The folders a run may write to, all below one temporary root: the per-user folders (HOME and
// the XDG and Windows-style variables point there), the system temporary folder (TMPDIR), the
// folder the source stands in and the folder the outputs go to.
class RunFolders {
 public:
  RunFolders() {
    for (const auto& folder : {user(), tmp(), source(), output()}) fs::create_directories(folder);
    for (const char* name : {"HOME", "APPDATA", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "TMPDIR"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, (std::string(name) == "TMPDIR" ? tmp() : user()).c_str(), 1);
    }
    // The per-user folders are the program's own and stay; what a run leaves in them does not.
    user_paths::ensure_user_data_directories();
  }
  ~RunFolders() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  RunFolders(const RunFolders&) = delete;
  RunFolders& operator=(const RunFolders&) = delete;

  fs::path user() const { return root_.path() / "user"; }
  fs::path tmp() const { return root_.path() / "tmp"; }
  fs::path source() const { return root_.path() / "source"; }
  fs::path output() const { return root_.path() / "output"; }
  fs::path log() const { return root_.path() / "application.log"; }

  // Everything below the watched folders, each entry prefixed with its folder. Operation logs
  // are kept records, not temporaries; the desktop cache and configuration that the layout
  // program's desktop integration keeps in the home folder are its own.
  std::set<std::string> snapshot() const {
    std::set<std::string> out;
    for (const auto& [label, folder] :
         {std::pair{"user/", user()}, {"tmp/", tmp()}, {"source/", source()}, {"output/", output()}}) {
      for (const auto& entry : listing(folder)) {
        const std::string name = fs::path(entry).filename().string();
        if (name.rfind("application.log", 0) == 0) continue;
        if (label == std::string("user/") && (entry.rfind(".cache", 0) == 0 || entry.rfind(".config", 0) == 0)) continue;
        out.insert(label + entry);
      }
    }
    return out;
  }

 private:
  TempDir root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Names the document about to be checked, so that a run that CTest stops says which one hung.
void announce(const fs::path& file) {
  std::fprintf(stderr, "corpus: %s\n", file.string().c_str());
  std::fflush(stderr);
}

// The whole road of one document; returns what went wrong (empty: nothing). Counts the findings
// that page location placed on a page into `placed` when given.
std::vector<std::string> check_one(const fs::path& original, const RunFolders& folders, const json::Value& rules,
                                   const page_locator::LocatorOptions& page_options, long long* placed = nullptr) {
  std::vector<std::string> faults;
  auto fault = [&](const std::string& text) { faults.push_back(text); };

  const fs::path source = folders.source() / original.filename();
  fs::copy_file(original, source, fs::copy_options::overwrite_existing);
  const std::string hash_before = sha256_of(source);
  const auto gate_issues = word_utils::validate_docx_file(source);
  const std::string gate_text = text::join(gate_issues, "；");
  const auto before = folders.snapshot();
  const app_logging::ApplicationLogger logger(folders.log());
  std::set<std::string> outputs;

  // A part that is not well-formed stops the object model where it is read.
  bool malformed = false;
  try {
    read_document_info(source);
    if (!gate_issues.empty()) fault("the card accepted a document the gate refuses");
  } catch (const errors::ValueError& error) {
    if (gate_issues.empty() || error.message() != "Word文件无效或已损坏：" + gate_text)
      fault("card: " + error.message());
  } catch (const xml::XmlError& error) {
    malformed = true;
    if (!gate_issues.empty()) fault("card: " + errors::describe(error));
  } catch (const std::exception& error) {
    fault("card: " + errors::describe(error));
  }

  std::optional<CheckRunResult> run;
  try {
    RunCheckOptions options;
    options.use_page_locator = true;
    options.logger = &logger;
    run = run_check(source, rules, options);
    if (!gate_issues.empty()) fault("the check ran a document the gate refuses: " + gate_text);
    if (malformed) fault("the check ran a document whose card could not be read");
  } catch (const errors::ValueError& error) {
    if (gate_issues.empty() || error.message() != "DOCX文件校验失败：" + gate_text)
      fault("check: " + error.message());
  } catch (const xml::XmlError& error) {
    if (!malformed) fault("check: " + errors::describe(error));
  } catch (const std::exception& error) {
    fault("check: " + errors::describe(error));
  }

  if (run) {
    const auto& results = run->raw_results();
    if (results.empty()) fault("the check returned no result");
    if (placed)
      for (const auto& result : results)
        for (const auto& finding : result.structured_details)
          if (finding.page()) ++*placed;
    // A phase that threw is reported as one unfinished scan result: an internal failure on a real
    // document, which the engine survives but which is a fault all the same.
    for (const auto& result : results)
      if (result.rule_key == "readable_text_scan" && result.requirement == "检查完整")
        fault("a phase of the check failed: " + text::join(result.details, "；"));
    try {
      const auto rows = build_ui_rows(results);
      if (rows.empty()) fault("no result rows");
    } catch (const std::exception& error) {
      fault("rows: " + errors::describe(error));
    }
    try {
      const fs::path report = folders.output() / "report.xlsx";
      report_exporter::export_results_to_excel(results, report);
      outputs.insert("output/report.xlsx");
      if (!fs::is_regular_file(report)) fault("no report written");
    } catch (const std::exception& error) {
      fault("report: " + errors::describe(error));
    }
    const fs::path copy = folders.output() / "copy.docx";
    try {
      word_issue_marker::export_rule_issue_copy(source, results, copy, &page_options);
      outputs.insert("output/copy.docx");
      const auto copy_issues = word_utils::validate_docx_file(copy);
      if (!copy_issues.empty()) fault("the marked copy is refused: " + text::join(copy_issues, "；"));
    } catch (const xml::XmlError& error) {
      // A part the copy must change is not well-formed: the copy is refused and nothing written.
      if (fs::exists(copy)) fault("a refused marked copy was written: " + errors::describe(error));
    } catch (const errors::ValueError& error) {
      // Comments need a content-type entry, which a package without [Content_Types].xml cannot take.
      if (error.message() != word_issue_marker::MISSING_CONTENT_TYPES_MESSAGE || fs::exists(copy))
        fault("marked copy: " + error.message());
    } catch (const std::exception& error) {
      fault("marked copy: " + errors::describe(error));
    }
  }

  std::set<std::string> after = folders.snapshot();
  for (const auto& entry : after)
    if (!before.count(entry) && !outputs.count(entry)) fault("left behind: " + entry);
  if (sha256_of(source) != hash_before) fault("the source changed");
  for (const auto& output : outputs) fs::remove(folders.output() / fs::path(output).filename());
  fs::remove(source);
  return faults;
}

class CorpusOverScriptedLayout : public ::testing::TestWithParam<int> {};

TEST_P(CorpusOverScriptedLayout, EveryDocumentChecksOrIsRefusedAndLeavesNothing) {
  const auto files = testing::corpus_shard(GetParam(), SHARD_COUNT);
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  RunFolders folders;
  auto backend = std::make_shared<layout::ScriptedBackend>();
  layout::set_default_backend(backend);
  const json::Value rules = rule_library::validate_complete_rule_payload(testing::all_checks_on_rules());
  const page_locator::LocatorOptions page_options{backend.get(), {}};
  int checked = 0;
  for (const fs::path& file : files) {
    announce(file);
    const auto faults = check_one(file, folders, rules, page_options);
    for (const auto& fault : faults) ADD_FAILURE() << file.string() << ": " << fault;
    ++checked;
  }
  layout::set_default_backend(nullptr);
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusOverScriptedLayout, ::testing::Range(0, SHARD_COUNT), testing::shard_name);

// One document of each producer of the corpus, laid out by LibreOffice.
TEST(CorpusOverRealLayout, SampleChecksAndLeavesNothing) {
  const fs::path corpus = testing::corpus_files().empty() ? fs::path() : fs::path(TESSALY_CORPUS_DIR);
  if (corpus.empty()) GTEST_SKIP() << "the corpus is not there";
  TempDir profile;  // outside the watched folders: the warm office's profile is meant to stay
  RunFolders folders;
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = testing::source_dir() / "src/engine/data/fonts.conf";
  settings.profile_folder = profile.path();
  auto backend = std::make_shared<layout::LibreOfficeBackend>(settings);
  if (!backend->available()) GTEST_SKIP() << "soffice is not installed";
  layout::set_default_backend(backend);
  const json::Value rules = rule_library::validate_complete_rule_payload(testing::all_checks_on_rules());
  const page_locator::LocatorOptions page_options{backend.get(), {}};
  for (const char* name : {"python-docx/having-images.docx", "oxpt/CA_CA005-Table.docx", "mat2/revision.docx"}) {
    const fs::path file = corpus / name;
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    long long placed = 0;
    announce(file);
    const auto faults = check_one(file, folders, rules, page_options, &placed);
    for (const auto& fault : faults) ADD_FAILURE() << file.string() << ": " << fault;
    // The layout really ran: findings stand on pages.
    EXPECT_GT(placed, 0) << file.string();
  }
  layout::set_default_backend(nullptr);
  backend.reset();
  // The warm office is gone and took its scratch folder with it.
  for (const auto& entry : listing(profile.path()))
    EXPECT_EQ(fs::path(entry).filename().string().rfind(".~", 0), std::string::npos) << entry;
}

}  // namespace
}  // namespace tessaly::check_service
