// The layout's page count against the count the word processor saved, over the documents whose
// saved statistics are evidence (saved_statistics.h: last saved by Word or WPS, the saved
// characters agreeing with the text, a plausible count): per document the saved and the laid-out
// pages, then how many are equal, within one page and more than 10 % off, for the Chinese set
// and for the rest of the corpus apart. Documents whose statistics are no evidence are listed with
// the reason once.
//
//   bench_saved_page_count [document.docx | folder]... [--fonts fonts.conf] [--quiet] [--copies FOLDER]
//
// Without documents: every .docx under ../shared/corpus beside the source tree. --fonts lays out
// with another fonts file (the program's own by default); --quiet prints only the documents whose
// counts differ and the summary; --copies writes into FOLDER the layout copy of every document
// whose counts differ (what the office was given, to be converted and looked at).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "../bench_arguments.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "engine/reading/saved_statistics.h"
#include "support/docx_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaly;

struct Tally {
  int documents = 0, equal = 0, within_one = 0, far_off = 0;
  void add(long long saved, long long laid) {
    ++documents;
    const long long apart = std::llabs(saved - laid);
    if (apart == 0) ++equal;
    if (apart <= 1) ++within_one;
    if (static_cast<double>(apart) > 0.1 * static_cast<double>(saved)) ++far_off;
  }
  void print(const char* label) const {
    if (documents == 0) {
      std::printf("%s: no document\n", label);
      return;
    }
    auto share = [&](int n) { return 100.0 * n / documents; };
    std::printf("%s: %d documents; equal %d (%.0f %%), within one page %d (%.0f %%), more than 10 %% off %d (%.0f %%)\n",
                label, documents, equal, share(equal), within_one, share(within_one), far_off, share(far_off));
  }
};

std::string why_not(const saved_statistics::SavedStatistics& saved, long long characters, long long laid) {
  if (!saved.pages) return "no saved page count";
  if (*saved.pages < 1) return "saved page count 0";
  if (!saved_statistics::saved_by_word_processor(saved))
    return "written by " + (saved.application.empty() ? std::string("an unnamed program") : saved.application);
  if (!saved_statistics::characters_agree(saved, characters))
    return "saved characters " + std::to_string(saved.characters.value_or(0)) + " against " +
           std::to_string(characters) + " in the text";
  if (*saved.pages == 1 && laid >= 3) return "saved 1 page for " + std::to_string(laid) + " laid out";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> given;
  fs::path fonts = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  bool quiet = false;
  fs::path copies;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fonts") == 0 && i + 1 < argc) fonts = argv[++i];
    else if (std::strcmp(argv[i], "--copies") == 0 && i + 1 < argc) copies = argv[++i];
    else if (std::strcmp(argv[i], "--quiet") == 0) quiet = true;
    else given.emplace_back(argv[i]);
  }
  if (given.empty()) given.push_back(fs::path(TESSALY_SOURCE_DIR) / "../shared/corpus");
  const std::vector<fs::path> documents = tessaly::bench::documents_of(given, true);

  tessaly::testing::TempDir temp;
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = fonts;
  settings.work_folder = temp / "runs";
  settings.profile_folder = temp / "profile";
  layout::LibreOfficeBackend backend(settings);
  if (!backend.available()) {
    std::printf("soffice is not installed\n");
    return 0;
  }
  page_locator::LocatorOptions options;
  options.backend = &backend;
  options.probe_folder = temp / "probes";
  options.statistics_only = true;

  Tally chinese, rest;
  int untrusted = 0, failed = 0;
  const auto started = std::chrono::steady_clock::now();
  for (const auto& docx : documents) {
    const auto saved = saved_statistics::read_saved_statistics(docx);
    const long long characters = saved_statistics::text_characters(docx);
    // Only documents whose statistics may be evidence are laid out.
    if (!saved.pages || !saved_statistics::saved_by_word_processor(saved) ||
        !saved_statistics::characters_agree(saved, characters)) {
      ++untrusted;
      if (!quiet) std::printf("%s: not compared (%s)\n", docx.filename().c_str(), why_not(saved, characters, 0).c_str());
      continue;
    }
    long long laid = 0;
    try {
      laid = page_layout_inspector::inspect_word_page_layout(docx.string(), options).total_pages;
    } catch (const std::exception& error) {
      ++failed;
      std::printf("%s: not laid out (%s)\n", docx.filename().c_str(), error.what());
      continue;
    }
    const auto trusted = saved_statistics::trusted_saved_pages(saved, characters, laid);
    if (!trusted) {
      ++untrusted;
      if (!quiet) std::printf("%s: not compared (%s)\n", docx.filename().c_str(), why_not(saved, characters, laid).c_str());
      continue;
    }
    const bool zh = docx.parent_path().filename() == "zh";
    (zh ? chinese : rest).add(*trusted, laid);
    const long long apart = laid - *trusted;
    if (!copies.empty() && apart != 0) {
      std::error_code ec;
      fs::create_directories(copies, ec);
      try {
        page_locator::write_layout_copy(docx.string(), copies / docx.filename());
      } catch (const std::exception& error) {
        std::printf("%s: layout copy not written (%s)\n", docx.filename().c_str(), error.what());
      }
    }
    if (!quiet || apart != 0)
      std::printf("%s%s: saved %lld, laid out %lld%s (%s)\n", zh ? "zh/" : "", docx.filename().c_str(), *trusted, laid,
                  apart == 0 ? "" : (apart > 0 ? " (+" + std::to_string(apart) + ")" : " (" + std::to_string(apart) + ")").c_str(),
                  saved.application.c_str());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  chinese.print("zh");
  rest.print("the rest of the corpus");
  Tally all = chinese;
  all.documents += rest.documents;
  all.equal += rest.equal;
  all.within_one += rest.within_one;
  all.far_off += rest.far_off;
  all.print("all");
  std::printf("%d documents without evidence, %d not laid out; %.0f s\n", untrusted, failed, seconds);
  return 0;
}
