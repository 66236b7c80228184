// How far the program's pages agree with a plain LibreOffice conversion of the same layout input:
// `soffice --convert-to pdf` in a fresh profile of the benchmark's own (nothing of the program's
// office, its profile or its seed), with the program's fonts.conf and empty pages kept
// (IsSkipEmptyPages false, so that they can be counted as the program counts them), of the copy
// the program gives its office (page_locator::write_layout_copy: the accepted-text view of
// tracked changes, the line spacing of grid sections rewritten, no external targets) without the
// program's marks. So a difference is one of the program's way of asking the office (its
// loading, its timing, the state of its warm office, its marks, its reading of the answer), not
// of what the program chose to lay out: how that choice compares with the word processor is
// bench_saved_page_count's question. For every main-text paragraph (body and table cells, so
// every table and every text-box anchor too) whose opening text stands exactly once in the
// converted PDF and once in the document's text, the page the conversion shows it on against the
// page the program's page functions give (the shared layout run a check makes), and the page
// counts. Every difference is listed with its cause: an empty page the office inserted before a
// section that restarts numbering, or the office's page of endnotes after the text, in a page
// count (the program counts pages as the word processor does); or none known.
//
//   bench_page_agreement [document.docx | folder]... [--generated PAGES]... [--list] [--pdf]
//                        [--repeat N] [--load THREADS] [--batch N]
//
// Without arguments: every .docx under ../shared/corpus/zh beside the source tree and the
// generated technical volumes of 30 and 178 pages. --list prints every compared paragraph. The
// program's run takes the office's own answers for its pages and lines (as a check without the
// lines-per-page check does); --pdf takes the PDF route for it instead. --repeat N lays each
// document out N times in the program's office and lists every paragraph whose page differs
// between runs; --load keeps that many cores busy meanwhile. --batch N has one soffice convert N
// documents one after another (each conversion of a batch after the first in the same soffice,
// whose profile is new for the batch; a document that embeds fonts always has one of its own); by
// default every document has an soffice of its own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/child_process.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/office_instance.h"
#include "engine/layout/soffice_support.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaly;

constexpr std::size_t PREFIX = 10;  // code points of a paragraph's opening text that are looked for

// The code points of `text` without white space, as UTF-8 pieces.
std::vector<std::string> code_points(const std::string& text) {
  std::vector<std::string> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::string point = text.substr(i, n);
    i += n;
    if (text::strip(point).empty()) continue;
    points.push_back(std::move(point));
  }
  return points;
}

std::string join(const std::vector<std::string>& points, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < from + count && i < points.size(); ++i) out += points[i];
  return out;
}

bool outside_main_text(const xml::Node& node) {
  for (xml::Node up = node.parent(); up; up = up.parent())
    if (up.is("w:txbxContent") || up.is("mc:Fallback")) return true;
  return false;
}

// The text of a paragraph as it is drawn from its runs (text boxes in it left out).
std::string paragraph_text(const xml::Node& paragraph) {
  std::string out;
  for (const auto& t : paragraph.descendant_elements()) {
    if (!t.is("w:t") && !t.is("w:tab")) continue;
    if (t.is("w:tab") && !t.parent().is("w:r")) continue;  // a tab stop of the paragraph's properties
    bool own = true;
    for (xml::Node up = t.parent(); up && up != paragraph; up = up.parent())
      if (up.is("w:txbxContent") || up.is("mc:Fallback") || up.is("w:p")) own = false;
    if (own) out += t.is("w:tab") ? std::string("\t") : t.text_content();
  }
  return out;
}

// The code points of a paragraph's opening text: up to its first tab, which may draw a leader
// ("1\t引言\t1" of a contents entry draws "1 引言……1", whose "1引言1" is the heading and the
// next one's number further on).
std::vector<std::string> opening_points(const std::string& text) {
  auto points = code_points(text.substr(0, text.find('\t')));
  if (points.size() > PREFIX) points.resize(PREFIX);
  return points;
}

struct Paragraph {
  long long number = 0;  // among every w:p of the main document part
  bool in_table = false;
  std::string text;
};

struct Facts {
  std::vector<Paragraph> paragraphs;
  // Every text the conversion may draw (main text, text boxes, headers and footers), paragraph
  // after paragraph without white space or breaks between them: an opening text that stands in it
  // more than once (inside a longer paragraph, or across the end of one and the start of the next)
  // can be found in the conversion at another place than its paragraph's.
  std::string drawn_text;
  bool restarts_numbering = false;
  // The texts of the document's endnotes and of its headers and footers, each without white space.
  std::vector<std::string> endnotes;
  std::vector<std::string> margins;
};

Facts read_facts(const fs::path& path) {
  Facts facts;
  zip_archive::ZipReader archive(path);
  const auto document = xml::Document::parse(archive.read("word/document.xml"), "word/document.xml");
  if (!document.root()) return facts;
  long long number = 0;
  for (const auto& p : document.root().descendants("w:p")) {
    ++number;
    bool fallback = false;
    for (xml::Node up = p.parent(); up; up = up.parent())
      if (up.is("mc:Fallback")) fallback = true;
    if (!fallback) {
      const auto points = code_points(paragraph_text(p));
      facts.drawn_text += join(points, 0, points.size());
    }
    if (outside_main_text(p)) continue;
    facts.paragraphs.push_back({number, static_cast<bool>(p.ancestor("w:tc")), paragraph_text(p)});
  }
  for (const auto& name : archive.names()) {
    if (!(name.starts_with("word/header") || name.starts_with("word/footer")) || !name.ends_with(".xml")) continue;
    const auto part = xml::Document::parse(archive.read(name), name);
    if (!part.root()) continue;
    for (const auto& p : part.root().descendants("w:p")) {
      const auto points = code_points(paragraph_text(p));
      facts.drawn_text += join(points, 0, points.size());
      if (!points.empty()) facts.margins.push_back(join(points, 0, points.size()));
    }
  }
  if (auto endnotes = archive.read_if_present("word/endnotes.xml")) {
    const auto part = xml::Document::parse(*endnotes, "word/endnotes.xml");
    if (part.root())
      for (const auto& note : part.root().children("w:endnote")) {
        if (note.attribute("w:type")) continue;  // the separators
        std::string text;
        for (const auto& p : note.descendants("w:p")) {
          const auto points = code_points(paragraph_text(p));
          text += join(points, 0, points.size());
        }
        if (!text.empty()) facts.endnotes.push_back(text);
      }
  }
  for (const auto& numbering : document.root().descendants("w:pgNumType"))
    if (numbering.attribute("w:start")) facts.restarts_numbering = true;
  return facts;
}

struct Totals {
  long long documents = 0, failed = 0, compared = 0, agreeing = 0, by_design = 0, unexplained = 0;
  long long page_counts_equal = 0, page_counts_by_design = 0, page_counts_unexplained = 0;
  long long unstable = 0;  // documents whose repeated runs gave other pages
};

bool pdf_route = false;
int repeats = 1;
int load_threads = 0;
int batch = 1;  // documents a plain conversion's soffice converts

// The plain conversions of `documents`: the layout copy of each (write_layout_copy) converted by
// soffice --convert-to pdf, one soffice for the whole batch (the documents one after another, as
// the command converts the files it is given), in a profile this run makes new and nothing else
// uses (the office's own first start, no seed), with the program's fonts.conf and empty pages
// kept; their text lines read. A document whose copy cannot be written or whose PDF is missing
// gets the failure's text instead.
struct Plain {
  std::optional<layout::LayoutResult> result;
  std::string failure;
};

std::vector<Plain> plain_conversions(const fs::path& soffice, const fs::path& fonts_conf,
                                     const std::vector<fs::path>& documents, const fs::path& work) {
  static int runs = 0;
  const fs::path run = work / ("plain" + std::to_string(++runs));
  fs::create_directories(run / "in");
  fs::create_directories(run / "out");
  fs::create_directories(run / "tmp");
  const fs::path profile = work / ("plain_profile" + std::to_string(runs));
  const std::string filter = "pdf:writer_pdf_Export:{\"IsSkipEmptyPages\":{\"type\":\"boolean\",\"value\":\"false\"}}";
  std::vector<Plain> plain(documents.size());
  std::vector<fs::path> copies(documents.size());
  // The profile goes through the environment, as the program's own soffice runs name it.
  std::vector<std::string> args = {soffice.string(), "--headless", "--norestore", "--convert-to", filter,
                                   "--outdir", (run / "out").string()};
  for (std::size_t i = 0; i < documents.size(); ++i) {
    copies[i] = run / "in" / ("d" + std::to_string(i) + ".docx");
    try {
      page_locator::write_layout_copy(documents[i].string(), copies[i]);
      args.push_back(copies[i].string());
    } catch (const std::exception& error) {
      plain[i].failure = std::string("the layout copy failed: ") + error.what();
      copies[i].clear();
    }
  }
  const auto outcome = child_process::run_child(
      {.args = args,
       .env = layout::soffice_support::child_environment(fonts_conf, run / "tmp", layout::soffice_support::file_url(profile)),
       .log = run / "soffice.log",
       .timeout = std::chrono::minutes(10) * static_cast<long>(documents.size())});
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (copies[i].empty()) continue;
    const fs::path pdf = run / "out" / ("d" + std::to_string(i) + ".pdf");
    if (outcome.timed_out || !fs::is_regular_file(pdf)) {
      plain[i].failure = "the plain conversion failed: " + layout::soffice_support::output_tail(run / "soffice.log");
      continue;
    }
    layout::LayoutOptions options;
    options.read_lines = true;
    try {
      plain[i].result = layout::read_pdf_layout(pdf, options);
    } catch (const std::exception& error) {
      plain[i].failure = std::string("the plain conversion's PDF: ") + error.what();
    }
  }
  std::error_code ec;
  fs::remove_all(run, ec);
  fs::remove_all(profile, ec);
  return plain;
}

void compare(const fs::path& path, const Plain& given, layout::LibreOfficeBackend& backend, const fs::path& work,
             bool list, Totals& totals) {
  ++totals.documents;
  const auto started = std::chrono::steady_clock::now();
  Facts facts;
  layout::LayoutResult plain;
  page_locator::ParagraphStartLayout program;
  long long program_pages = 0;
  try {
    facts = read_facts(path);
    if (!given.result) throw std::runtime_error(given.failure);
    plain = *given.result;
    page_locator::LocatorOptions locator{&backend, work / "probes"};
    locator.office_queries = !pdf_route;
    locator.office_line_counts = !pdf_route;
    page_locator::SharedPageLayout shared(path.string(), locator);
    program = shared.paragraph_starts();
    program_pages = page_layout_inspector::inspect_word_page_layout(shared).total_pages;
    // The same layout again (--repeat): every run must give the same pages.
    for (int run = 2; run <= repeats; ++run) {
      page_locator::SharedPageLayout again(path.string(), locator);
      const auto& starts = again.paragraph_starts().starts;
      const long long pages = page_layout_inspector::inspect_word_page_layout(again).total_pages;
      long long differing = 0;
      for (const auto& [number, start] : program.starts) {
        auto other = starts.find(number);
        if (other != starts.end() && other->second.page == start.page) continue;
        if (++differing <= 5)
          std::printf("  %s ¶%lld: run 1 p%d, run %d p%d: UNSTABLE\n", path.filename().c_str(), number, start.page, run,
                      other == starts.end() ? 0 : other->second.page);
      }
      if (differing > 0 || pages != program_pages) {
        ++totals.unstable;
        std::printf("%s: run %d: %lld paragraphs on other pages, pages %lld / %lld: UNSTABLE\n", path.filename().c_str(),
                    run, differing, program_pages, pages);
      }
    }
  } catch (const std::exception& error) {
    ++totals.failed;
    std::printf("%s: not compared: %s\n", path.filename().c_str(), error.what());
    return;
  }
  // The conversion's text, page by page, without white space; where each page's text begins.
  std::vector<std::string> stream;
  std::vector<std::size_t> page_starts;
  std::vector<int> empty_before(static_cast<std::size_t>(plain.page_count) + 2, 0);
  for (const auto& page : plain.pages) {
    page_starts.push_back(stream.size());
    for (const auto& line : page.lines)
      for (auto& point : code_points(line.text)) stream.push_back(std::move(point));
    empty_before[static_cast<std::size_t>(page.number) + 1] =
        empty_before[static_cast<std::size_t>(page.number)] + (page.lines.empty() ? 1 : 0);
  }
  const std::string all = join(stream, 0, stream.size());
  std::vector<std::size_t> byte_of(stream.size() + 1, 0);
  for (std::size_t i = 0; i < stream.size(); ++i) byte_of[i + 1] = byte_of[i] + stream[i].size();
  auto page_of_byte = [&](std::size_t byte) {
    const std::size_t point = static_cast<std::size_t>(std::upper_bound(byte_of.begin(), byte_of.end(), byte) - byte_of.begin()) - 1;
    return static_cast<int>(std::upper_bound(page_starts.begin(), page_starts.end(), point) - page_starts.begin());
  };
  // Opening texts that more than one paragraph has are not compared.
  std::map<std::string, int> openings;
  for (const auto& p : facts.paragraphs) {
    const auto points = opening_points(p.text);
    if (points.size() >= 4) ++openings[join(points, 0, PREFIX)];
  }
  long long compared = 0, agreeing = 0, by_design = 0, unexplained = 0;
  for (const auto& p : facts.paragraphs) {
    const auto points = opening_points(p.text);
    if (points.size() < 4) continue;
    const std::string opening = join(points, 0, PREFIX);
    if (openings[opening] != 1) continue;
    const auto in_document = facts.drawn_text.find(opening);
    if (in_document != std::string::npos && facts.drawn_text.find(opening, in_document + 1) != std::string::npos)
      continue;
    const auto at = all.find(opening);
    if (at == std::string::npos || all.find(opening, at + 1) != std::string::npos) continue;
    auto start = program.starts.find(p.number);
    if (start == program.starts.end()) continue;
    ++compared;
    const int expected = page_of_byte(at);
    const int got = start->second.page;
    if (expected == got) {
      ++agreeing;
      if (list) std::printf("  %s ¶%lld p%d\n", path.filename().c_str(), p.number, got);
      continue;
    }
    std::string cause;
    if (facts.restarts_numbering && expected > got && expected - got <= empty_before[static_cast<std::size_t>(expected)]) {
      cause = "office's empty page before a restarted numbering, by design";
    }
    if (cause.empty()) {
      ++unexplained;
      cause = "UNEXPLAINED";
    } else {
      ++by_design;
    }
    std::printf("  %s ¶%lld%s \"%s\": conversion p%d, program p%d: %s\n", path.filename().c_str(), p.number,
                p.in_table ? " (cell)" : "", opening.c_str(), expected, got, cause.c_str());
  }
  // The conversion's last pages that show nothing but endnotes (their numbers, and the headers and
  // footers, aside): LibreOffice sets the endnotes on a page of their own after the text, the word
  // processor right below the last text, and the program counts the word processor's pages.
  int endnote_pages = 0;
  for (auto page = plain.pages.rbegin(); page != plain.pages.rend() && !facts.endnotes.empty(); ++page) {
    std::string shown;
    for (const auto& line : page->lines) {
      const auto points = code_points(line.text);
      shown += join(points, 0, points.size());
    }
    bool notes = false;
    for (const auto& note : facts.endnotes)
      for (auto at = shown.find(note); at != std::string::npos; at = shown.find(note)) {
        shown.erase(at, note.size());
        notes = true;
      }
    for (const auto& margin : facts.margins)
      if (auto at = shown.find(margin); at != std::string::npos) shown.erase(at, margin.size());
    // What may stay: the notes' numbers ("i", "12", "iv").
    if (!notes || code_points(shown).size() > 2 * facts.endnotes.size() + 2) break;
    ++endnote_pages;
  }
  std::string count_cause;
  if (program_pages == plain.page_count) {
    ++totals.page_counts_equal;
  } else if (facts.restarts_numbering && program_pages < plain.page_count &&
             plain.page_count - program_pages <= empty_before[static_cast<std::size_t>(plain.page_count) + 1]) {
    ++totals.page_counts_by_design;
    count_cause = " (by design: the office's empty page before a restarted numbering)";
  } else if (endnote_pages > 0 && program_pages < plain.page_count && plain.page_count - program_pages <= endnote_pages) {
    ++totals.page_counts_by_design;
    count_cause = " (by design: the office's page of endnotes after the text)";
  } else {
    ++totals.page_counts_unexplained;
    count_cause = " (UNEXPLAINED)";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %lld paragraphs compared, %lld agree, %lld differ by design, %lld unexplained; pages %d / %lld%s; %.1f s\n",
              path.filename().c_str(), compared, agreeing, by_design, unexplained, plain.page_count, program_pages,
              count_cause.c_str(), seconds);
  std::fflush(stdout);
  totals.compared += compared;
  totals.agreeing += agreeing;
  totals.by_design += by_design;
  totals.unexplained += unexplained;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> documents;
  std::vector<int> generated;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg == "--pdf") {
      pdf_route = true;
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeats = std::max(1, std::stoi(argv[++i]));
    } else if (arg == "--batch" && i + 1 < argc) {
      batch = std::max(1, std::stoi(argv[++i]));
    } else if (arg == "--load" && i + 1 < argc) {
      load_threads = std::max(0, std::stoi(argv[++i]));
    } else if (arg == "--generated" && i + 1 < argc) {
      generated.push_back(std::stoi(argv[++i]));
    } else if (fs::is_directory(arg)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg))
        if (entry.path().extension() == ".docx") documents.push_back(entry.path());
    } else {
      documents.push_back(arg);
    }
  }
  if (documents.empty() && generated.empty()) {
    const fs::path corpus = fs::path(TESSALY_SOURCE_DIR) / ".." / "shared" / "corpus" / "zh";
    std::error_code ec;
    if (fs::is_directory(corpus, ec))
      for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (entry.path().extension() == ".docx") documents.push_back(entry.path());
    generated = {30, 178};
  }
  std::sort(documents.begin(), documents.end());
  // --load N: N threads that keep a core each busy for the whole run.
  std::atomic<bool> loaded{true};
  std::vector<std::thread> load;
  for (int i = 0; i < load_threads; ++i)
    load.emplace_back([&loaded] {
      volatile unsigned long long spin = 0;
      while (loaded.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  testing::TempDir work;
  for (int pages : generated) {
    const fs::path path = work / ("generated" + std::to_string(pages) + ".docx");
    testing::write_file(path, testing::generate_long_document(pages));
    documents.push_back(path);
  }
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  settings.work_folder = work / "work";
  settings.profile_folder = work / "profile";
  layout::LibreOfficeBackend backend(settings);
  if (!backend.available()) {
    std::fprintf(stderr, "soffice is not installed\n");
    return 1;
  }
  Totals totals;
  int office_starts = 0;
  // Batches of --batch documents; a document that embeds fonts has an soffice of its own (the
  // office keeps them, and would lay the rest of its batch out with them).
  std::vector<std::vector<fs::path>> batches;
  for (const auto& document : documents) {
    const bool alone = layout::embeds_fonts(document);
    if (batches.empty() || alone || batches.back().size() >= static_cast<std::size_t>(batch) ||
        layout::embeds_fonts(batches.back().front()))
      batches.emplace_back();
    batches.back().push_back(document);
  }
  for (const auto& some : batches) {
    const auto plain = plain_conversions(*backend.soffice(), *backend.fonts_conf(), some, work.path());
    for (std::size_t i = 0; i < some.size(); ++i) {
      const fs::path& document = some[i];
      compare(document, plain[i], backend, work.path(), list, totals);
    // A start after the first: the warm office went down on this document (its layouts then ran
    // in a soffice of their own).
    const int starts = backend.office() ? backend.office()->starts() : 0;
    if (office_starts > 0 && starts > office_starts)
      std::printf("%s: the warm office was started again (%d starts in all)\n", document.filename().c_str(), starts);
    office_starts = std::max(office_starts, starts);
    }
  }
  loaded = false;
  for (auto& thread : load) thread.join();
  std::printf(
      "\n%lld documents (%lld not compared): %lld paragraphs compared, %lld agree, %lld differ by design, %lld "
      "unexplained; page counts: %lld equal, %lld differ by design, %lld unexplained\n",
      totals.documents, totals.failed, totals.compared, totals.agreeing, totals.by_design, totals.unexplained,
      totals.page_counts_equal, totals.page_counts_by_design, totals.page_counts_unexplained);
  if (repeats > 1) std::printf("%d runs a document: %lld documents unstable\n", repeats, totals.unstable);
  return totals.unexplained == 0 && totals.page_counts_unexplained == 0 && totals.unstable == 0 ? 0 : 2;
}
