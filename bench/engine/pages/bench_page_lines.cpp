// Lines per page by the office's own count (the page script: down the laid-out text, a table row
// as its fullest cell) against the PDF route's text baselines, for the page statistics a check
// asks without page location: the wall time of each, and why each page whose counts differ
// differs (the office's lines without a printed character, which the PDF's boxes do not see; a
// drawing on the page, whose printed text the PDF reads as lines; or unexplained, listed).
//
//   bench_page_lines [document.docx | folder]...   (default: z02, z18, z21, z30, z32, z34 of
//                                                   ../shared/corpus/zh; a folder: every .docx
//                                                   under it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"
#include "support/line_check.h"

namespace {

namespace fs = std::filesystem;
using tessaly::page_locator::LocatorOptions;
using tessaly::page_locator::SharedPageLayout;

// One run's result, detached from the layout it came from. `lines` has one entry per page in
// snapshot order, so two runs over the same document can be compared page by page.
struct Counted {
  std::vector<long long> lines;
  tessaly::layout::LayoutResult::LinesCheck check;
  double seconds = 0;
};

// Lays the document out under one set of options and times it. `office` switches both office
// options together, and with it false the counts come from the PDF route. Failures are not caught
// here; they reach the caller as exceptions.
Counted count(tessaly::layout::LibreOfficeBackend& backend, const fs::path& docx, bool office, bool explain,
              const fs::path& work) {
  LocatorOptions options;
  options.backend = &backend;
  options.probe_folder = work / "probes";
  options.statistics_only = true;
  options.office_queries = office;
  options.office_line_counts = office;
  options.explain_lines = explain;
  // The clock starts before the shared layout is constructed, so whatever the constructor does
  // belongs to the measured time.
  const auto started = std::chrono::steady_clock::now();
  SharedPageLayout shared(docx.string(), options, false);
  const auto snapshot = tessaly::page_layout_inspector::inspect_word_page_layout(shared);
  Counted out;
  // Read before the counts and the check are copied out, so that neither adds to the figure.
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A page without a count is kept as -1 instead of being dropped, or the later pages would shift
  // against the other run. Counts of 40, none and 38 give {40, -1, 38}.
  for (const auto& page : snapshot.pages) out.lines.push_back(page.line_count.value_or(-1));
  out.check = shared.paragraph_starts().layout.lines_check;
  return out;
}

// Keeps the order of the arguments and does not remove duplicates. A path that is not a folder is
// taken as given, whatever its extension.
std::vector<fs::path> documents_of(int argc, char** argv) {
  std::vector<fs::path> documents;
  for (int i = 1; i < argc; ++i) {
    const fs::path given(argv[i]);
    if (!fs::is_directory(given)) {
      documents.push_back(given);
      continue;
    }
    // Collected and sorted per folder, because directory iteration has no fixed order and the
    // printed report should be repeatable. The extension test is case-sensitive, so `A.DOCX` is
    // passed over.
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(given))
      if (entry.is_regular_file() && entry.path().extension() == ".docx") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    documents.insert(documents.end(), found.begin(), found.end());
  }
  // The default set also steps in when the folders given hold no matching file, not just when
  // there are no arguments.
  if (documents.empty())
    for (const char* name : {"z02", "z18", "z21", "z30", "z32", "z34"})
      documents.push_back(fs::path(TESSALY_SOURCE_DIR) / "../shared/corpus/zh" / (std::string(name) + ".docx"));
  return documents;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<fs::path> documents = documents_of(argc, argv);
  // Declared before the backend, so it is destroyed after it; the backend's work and profile
  // folders lie inside.
  tessaly::testing::TempDir temp;
  const fs::path work = temp.path();
  tessaly::layout::LibreOfficeSettings settings;
  settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  settings.work_folder = work / "runs";
  settings.profile_folder = work / "profile";
  tessaly::layout::LibreOfficeBackend backend(settings);
  if (!backend.available()) {
    std::printf("soffice is not installed\n");
    return 0;
  }
  // The office's start, on the first document it can lay out.
  for (const auto& docx : documents) {
    // The result is thrown away: this run takes the start-up cost so that it does not fall on the
    // first timed document. A failure just moves on to the next document, since the main loop
    // tries each one again and reports it there.
    try {
      count(backend, docx, true, false, work);
      break;
    } catch (const std::exception&) {
    }
  }
  int compared = 0, failed = 0;
  tessaly::testing::LinesExplained all;
  double office_seconds = 0, pdf_seconds = 0;
  for (const auto& docx : documents) {
    Counted office, explained, pdf;
    // All three runs must succeed. The totals are added to only after this block, so a document
    // that fails in any run counts in none of them.
    try {
      office = count(backend, docx, true, false, work);
      pdf = count(backend, docx, false, false, work);
      // A run of its own, so that the work of explaining stays out of the office time; its seconds
      // are not summed.
      explained = count(backend, docx, true, true, work);
    } catch (const std::exception& error) {
      ++failed;
      std::printf("%s: not compared (%s)\n", docx.filename().c_str(), error.what());
      continue;
    }
    ++compared;
    office_seconds += office.seconds;
    pdf_seconds += pdf.seconds;
    long long office_total = 0, pdf_total = 0;
    // The -1 of a page without a count must not lower the sum: {40, -1, 38} gives 78, not 77.
    for (long long n : office.lines) office_total += std::max(0LL, n);
    for (long long n : pdf.lines) pdf_total += std::max(0LL, n);
    // The check comes from the explained run but is read beside the plain run's counts, so it fits
    // them only if both runs counted alike. A mismatch is printed and the comparison goes on.
    if (explained.lines != office.lines) std::printf("%s: the explained run counted otherwise\n", docx.filename().c_str());
    const auto kinds = tessaly::testing::explain_lines(office.lines, pdf.lines, explained.check);
    all.same += kinds.same;
    all.textless += kinds.textless;
    all.drawing += kinds.drawing;
    all.table += kinds.table;
    all.margins += kinds.margins;
    all.one_apart += kinds.one_apart;
    // The text gathers over all documents, so each piece carries its file name.
    if (!kinds.unexplained.empty()) all.unexplained += docx.filename().string() + ": " + kinds.unexplained;
    if (!kinds.walks_apart.empty()) all.walks_apart += docx.filename().string() + ": " + kinds.walks_apart;
    std::printf(
        "%s: %zu pages, office %.2f s, pdf %.2f s, lines %lld/%lld; same %d, apart by lines without text %d, beside "
        "a drawing %d, in a table %d, under a printing header or footer %d, by one line %d%s%s%s%s\n",
        docx.filename().c_str(), office.lines.size(), office.seconds, pdf.seconds, office_total, pdf_total, kinds.same,
        kinds.textless, kinds.drawing, kinds.table, kinds.margins, kinds.one_apart, kinds.unexplained.empty() ? "" : "; unexplained: ",
        kinds.unexplained.c_str(), kinds.walks_apart.empty() ? "" : "; the office's two counts apart: ",
        kinds.walks_apart.c_str());
  }
  // The seconds cover compared documents only, without the start-up run and the explained runs.
  std::printf(
      "%d documents compared, %d not; pages: %d the same, %d apart by lines without text, %d beside a drawing, %d in "
      "a table, %d under a printing header or footer, %d by one line; unexplained: %s; the office's two counts "
      "apart: %s; office %.1f s, pdf %.1f s in all\n",
      compared, failed, all.same, all.textless, all.drawing, all.table, all.margins, all.one_apart,
      all.unexplained.empty() ? "none" : all.unexplained.c_str(),
      all.walks_apart.empty() ? "none" : all.walks_apart.c_str(), office_seconds, pdf_seconds);
  return 0;
}
