// Lines per page by the office's own count (the page script's view-cursor walk, a table row as
// its fullest cell) against the PDF route's text baselines, for the page statistics a check asks
// without page location: the wall time of each and every page whose counts differ.
//
//   bench_page_lines [document.docx]...   (default: z02, z18, z21, z30, z32, z34 of ../shared/corpus/zh)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"

namespace {

namespace fs = std::filesystem;
using tessaly::page_locator::LocatorOptions;
using tessaly::page_locator::SharedPageLayout;

struct Counted {
  std::vector<long long> lines;
  double seconds = 0;
};

Counted count(tessaly::layout::LibreOfficeBackend& backend, const fs::path& docx, bool office, const fs::path& work) {
  LocatorOptions options;
  options.backend = &backend;
  options.probe_folder = work / "probes";
  options.statistics_only = true;
  options.office_queries = true;
  options.office_line_counts = office;
  const auto started = std::chrono::steady_clock::now();
  SharedPageLayout shared(docx.string(), options, false);
  const auto snapshot = tessaly::page_layout_inspector::inspect_word_page_layout(shared);
  Counted out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const auto& page : snapshot.pages) out.lines.push_back(page.line_count.value_or(-1));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> documents;
  for (int i = 1; i < argc; ++i) documents.emplace_back(argv[i]);
  if (documents.empty())
    for (const char* name : {"z02", "z18", "z21", "z30", "z32", "z34"})
      documents.push_back(fs::path(TESSALY_SOURCE_DIR) / "../shared/corpus/zh" / (std::string(name) + ".docx"));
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
  count(backend, documents.front(), true, work);  // the office's start
  for (const auto& docx : documents) {
    const Counted office = count(backend, docx, true, work);
    const Counted pdf = count(backend, docx, false, work);
    int differ = 0;
    long long office_total = 0, pdf_total = 0;
    std::string pages;
    for (std::size_t p = 0; p < std::max(office.lines.size(), pdf.lines.size()); ++p) {
      const long long a = p < office.lines.size() ? office.lines[p] : -2;
      const long long b = p < pdf.lines.size() ? pdf.lines[p] : -2;
      office_total += std::max(0LL, a);
      pdf_total += std::max(0LL, b);
      if (a == b) continue;
      ++differ;
      pages += " p" + std::to_string(p + 1) + ":" + std::to_string(a) + "/" + std::to_string(b);
    }
    std::printf("%s: pages %zu/%zu, office %.2f s, pdf %.2f s, lines %lld/%lld, %d pages differ (office/pdf):%s\n",
                docx.filename().c_str(), office.lines.size(), pdf.lines.size(), office.seconds, pdf.seconds,
                office_total, pdf_total, differ, pages.c_str());
  }
  return 0;
}
