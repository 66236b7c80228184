// The program's pages against the pages the word processor itself made: for each document beside
// the PDF its own word processor exported from it (and the map of where that PDF puts each
// paragraph, wNN.pages.json), the document is laid out as a check does (one shared layout for the
// page statistics and the page map) and compared: the laid-out page count against the PDF's, and
// the share of the mapped paragraphs that the program puts on the word processor's page, with the
// first paragraph where the two part. Then the totals: counts equal, within one page, more than
// 10 % off and not had; paragraphs on the word processor's page, in all and apart for the documents
// whose counts agree and those whose counts differ.
//
//   bench_word_pages [document.docx | folder]... [--fonts fonts.conf] [--copies FOLDER] [--alone]
//
// Without documents: the corpus's wordpdf folder (../shared/corpus/wordpdf unless configured). A document is compared when
// its map (the same name with .pages.json) stands beside it. The map's paragraph index counts the
// paragraphs of word/document.xml in document order as the map's maker walks them: the body's and
// the table cells' (nested tables too), inside content controls, w:customXml, w:smartTag, w:ins and
// w:moveTo; not those of text boxes, drawings or deleted content. --copies writes the layout copy
// of every document whose count or pages differ into FOLDER; --alone lays each document out in an
// office of its own (a profile of its own, started for it) instead of one warm office for all, so
// that a count the office's state changes shows. A page map that puts a paragraph past the page
// count is named.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../bench_arguments.h"
#include "engine/base/json.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "support/docx_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaly;
using xml::Node;

struct MappedParagraph {
  long long index = 0;  // 0-based, as the map counts
  long long page = 0;
  std::string text;
};

// The element paths of the paragraphs the map counts, in its order.
class MapWalk {
 public:
  explicit MapWalk(const xml::Document& document) {
    const Node body = document.root().child("w:body");
    if (body) walk(body);
  }
  std::vector<std::string> paths;

 private:
  xml::ElementPaths element_paths_;
  void walk(const Node& element) {
    for (Node child = element.first_element_child(); child; child = child.next_element_sibling()) {
      if (child.is("w:p")) {
        paths.push_back(element_paths_.path(child));
      } else if (child.is("w:tbl")) {
        table(child);
      } else if (child.is("w:sdt")) {
        if (const Node content = child.child("w:sdtContent")) walk(content);
      } else if (child.is("w:customXml") || child.is("w:smartTag") || child.is("w:ins") || child.is("w:moveTo")) {
        walk(child);
      }
    }
  }
  // Rows of a table and cells of a row, through content controls and custom XML.
  template <typename Each>
  void members(const Node& element, std::string_view name, Each each) {
    for (Node child = element.first_element_child(); child; child = child.next_element_sibling()) {
      if (child.is(name)) {
        each(child);
      } else if (child.is("w:sdt")) {
        if (const Node content = child.child("w:sdtContent")) members(content, name, each);
      } else if (child.is("w:customXml")) {
        members(child, name, each);
      }
    }
  }
  void table(const Node& tbl) {
    members(tbl, "w:tr", [&](const Node& row) { members(row, "w:tc", [&](const Node& cell) { walk(cell); }); });
  }
};

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The first `n` characters (code points) of UTF-8 text.
std::string opening(const std::string& text, int n) {
  std::size_t at = 0;
  for (int count = 0; at < text.size() && count < n; ++count) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at < text.size() ? text.substr(0, at) + "…" : text;
}

// The producer class each document's PDF has in SOURCES.txt ("word", "wps", …), when listed.
std::map<std::string, std::string> producer_classes(const fs::path& folder) {
  std::map<std::string, std::string> classes;
  std::istringstream in(read_text_file(folder / "SOURCES.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      fields.push_back(line.substr(start, bar - start));
    fields.push_back(line.substr(start));
    if (fields.size() < 6) continue;
    const auto open = fields[5].find('(');
    const auto close = fields[5].find(')', open);
    if (open != std::string::npos && close != std::string::npos)
      classes[fields[0]] = fields[5].substr(open + 1, close - open - 1);
  }
  return classes;
}

struct Totals {
  int documents = 0, equal = 0, within_one = 0, far_off = 0, no_count = 0;
  long long mapped = 0, on_page = 0;
  long long mapped_equal = 0, on_page_equal = 0, mapped_apart = 0, on_page_apart = 0;
};

double share(long long part, long long whole) { return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> given;
  fs::path fonts = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  fs::path copies;
  bool alone = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fonts") == 0 && i + 1 < argc) fonts = argv[++i];
    else if (std::strcmp(argv[i], "--copies") == 0 && i + 1 < argc) copies = argv[++i];
    else if (std::strcmp(argv[i], "--alone") == 0) alone = true;
    else given.emplace_back(argv[i]);
  }
  if (given.empty()) given.push_back(fs::path(TESSALY_CORPUS_DIR) / "wordpdf");
  const std::vector<fs::path> documents = tessaly::bench::documents_of(given, false);

  tessaly::testing::TempDir temp;
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = fonts;
  settings.work_folder = temp / "runs";
  settings.profile_folder = temp / "profile";
  auto backend = std::make_unique<layout::LibreOfficeBackend>(settings);
  if (!backend->available()) {
    std::printf("soffice is not installed\n");
    return 0;
  }
  page_locator::LocatorOptions options;
  options.backend = backend.get();
  options.probe_folder = temp / "probes";
  int office_number = 0;

  Totals totals;
  std::map<std::string, Totals> by_producer;
  const auto started = std::chrono::steady_clock::now();
  for (const auto& docx : documents) {
    fs::path map_file = docx;
    map_file.replace_extension(".pages.json");
    if (!fs::exists(map_file)) {
      std::printf("%s: no page map beside it, not compared\n", docx.filename().c_str());
      continue;
    }
    const std::string id = docx.stem().string();
    const auto classes = producer_classes(docx.parent_path());
    const auto producer = classes.count(id) ? classes.at(id) : std::string("?");
    long long pdf_pages = 0;
    std::vector<MappedParagraph> mapped;
    std::vector<std::string> paths;
    try {
      const json::Value map = json::loads(read_text_file(map_file));
      pdf_pages = map.at("pdf_pages").get<long long>();
      for (const auto& item : map.at("paragraphs"))
        mapped.push_back({item.at("i").get<long long>(), item.at("page").get<long long>(), item.at("text").get<std::string>()});
      const zip_archive::ZipReader archive(docx);
      const auto document = xml::Document::parse(archive.read("word/document.xml"), "word/document.xml");
      paths = MapWalk(document).paths;
    } catch (const std::exception& error) {
      std::printf("%s: not read (%s)\n", docx.filename().c_str(), error.what());
      continue;
    }

    if (alone) {
      // A new office on a profile of its own for every document.
      backend.reset();
      settings.profile_folder = temp / ("profile" + std::to_string(++office_number));
      backend = std::make_unique<layout::LibreOfficeBackend>(settings);
      options.backend = backend.get();
    }
    const auto one_started = std::chrono::steady_clock::now();
    page_locator::SharedPageLayout shared(docx.string(), options);
    shared.start();
    std::optional<long long> laid;
    std::string failure;
    std::map<std::string, long long> pages;
    try {
      laid = page_layout_inspector::inspect_word_page_layout(shared).total_pages;
      page_locator::PageLocationTargets targets;
      for (const auto& paragraph : mapped)
        if (paragraph.index >= 0 && paragraph.index < static_cast<long long>(paths.size()))
          targets.element_paths.insert(paths[static_cast<std::size_t>(paragraph.index)]);
      pages = shared.page_map(&targets).element_path_pages;
    } catch (const std::exception& error) {
      failure = error.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - one_started).count();

    long long last_mapped = 0;
    for (const auto& [path, page] : pages) last_mapped = std::max(last_mapped, page);
    long long on_page = 0;
    const MappedParagraph* first_apart = nullptr;
    long long first_apart_page = 0;
    for (const auto& paragraph : mapped) {
      long long page = 0;
      if (paragraph.index >= 0 && paragraph.index < static_cast<long long>(paths.size())) {
        const auto found = pages.find(paths[static_cast<std::size_t>(paragraph.index)]);
        if (found != pages.end()) page = found->second;
      }
      if (page == paragraph.page) {
        ++on_page;
      } else if (!first_apart) {
        first_apart = &paragraph;
        first_apart_page = page;
      }
    }

    for (Totals* tally : {&totals, &by_producer[producer]}) {
      ++tally->documents;
      tally->mapped += static_cast<long long>(mapped.size());
      tally->on_page += on_page;
      if (!laid) {
        ++tally->no_count;
        continue;
      }
      const long long apart = std::llabs(*laid - pdf_pages);
      if (apart == 0) ++tally->equal;
      if (apart <= 1) ++tally->within_one;
      if (static_cast<double>(apart) > 0.1 * static_cast<double>(pdf_pages)) ++tally->far_off;
      (apart == 0 ? tally->mapped_equal : tally->mapped_apart) += static_cast<long long>(mapped.size());
      (apart == 0 ? tally->on_page_equal : tally->on_page_apart) += on_page;
    }

    const std::string count = laid ? std::to_string(*laid) : "none (" + failure + ")";
    const std::string difference =
        laid && *laid != pdf_pages ? (*laid > pdf_pages ? " (+" : " (") + std::to_string(*laid - pdf_pages) + ")" : "";
    std::printf("%s (%s): laid out %s, PDF %lld%s; on the word processor's page %lld of %zu (%.0f %%)", id.c_str(),
                producer.c_str(), count.c_str(), pdf_pages,
                difference.c_str(), on_page, mapped.size(), share(on_page, static_cast<long long>(mapped.size())));
    if (first_apart && first_apart_page > 0)
      std::printf("; first apart: paragraph %lld \"%s\" on page %lld, the program's %lld", first_apart->index,
                  opening(first_apart->text, 16).c_str(), first_apart->page, first_apart_page);
    else if (first_apart)
      std::printf("; first apart: paragraph %lld \"%s\" on page %lld, not placed by the program (%s)",
                  first_apart->index, opening(first_apart->text, 16).c_str(), first_apart->page,
                  first_apart->index < static_cast<long long>(paths.size())
                      ? paths[static_cast<std::size_t>(first_apart->index)].c_str()
                      : "past the document's paragraphs");
    if (laid && last_mapped > *laid) std::printf("; the page map reaches page %lld", last_mapped);
    std::printf("; %.1f s\n", seconds);
    std::fflush(stdout);
    if (!copies.empty() && (!laid || *laid != pdf_pages || first_apart)) {
      std::error_code ec;
      fs::create_directories(copies, ec);
      try {
        page_locator::write_layout_copy(docx.string(), copies / docx.filename());
      } catch (const std::exception& error) {
        std::printf("%s: layout copy not written (%s)\n", id.c_str(), error.what());
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  auto print = [](const std::string& label, const Totals& t) {
    std::printf(
        "%s: %d documents; count equal %d (%.0f %%), within one page %d (%.0f %%), more than 10 %% off %d, no count %d; "
        "paragraphs on the word processor's page %lld of %lld (%.1f %%): where the counts agree %lld of %lld (%.1f %%), "
        "where they differ %lld of %lld (%.1f %%)\n",
        label.c_str(), t.documents, t.equal, share(t.equal, t.documents), t.within_one, share(t.within_one, t.documents),
        t.far_off, t.no_count, t.on_page, t.mapped, share(t.on_page, t.mapped), t.on_page_equal, t.mapped_equal,
        share(t.on_page_equal, t.mapped_equal), t.on_page_apart, t.mapped_apart, share(t.on_page_apart, t.mapped_apart));
  };
  for (const auto& [producer, tally] : by_producer) print("PDF by " + producer, tally);
  print("all", totals);
  std::printf("%.0f s\n", seconds);
  return 0;
}
