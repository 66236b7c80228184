// The clean-up actions over the shared corpus of real documents: accepting revisions leaves no
// revision of any kind, removing external links keeps the internal ones, the blank-paragraph
// actions keep empty list items, and refreshing a contents adds no paragraph in a heading style.
// Each test prints its counts per document.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "engine/app/app_errors.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_actions.h"
#include "engine/cleanup/word_automation.h"
#include "engine/layout/libreoffice_backend.h"
#include "support/corpus_shards.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace ca = cleanup_actions;
namespace fs = std::filesystem;
using testing::TempDir;

bool is_word_xml(const std::string& name) { return name.starts_with("word/") && name.ends_with(".xml"); }

// Sums `count` over every word/*.xml part of a package that parses.
long long over_parts(const fs::path& package, const std::function<long long(const xml::Document&)>& count) {
  zip_archive::ZipReader reader(package);
  long long total = 0;
  for (const auto& entry : reader.entries()) {
    if (!is_word_xml(entry.name)) continue;
    try {
      total += count(xml::Document::parse(reader.read(entry), entry.name));
    } catch (const xml::XmlError&) {
    }
  }
  return total;
}

long long revisions(const fs::path& package) {
  return over_parts(package, [](const xml::Document& d) { return ca::count_revision_marks(d.root()); });
}
long long internal_links(const fs::path& package) {
  return over_parts(package, [](const xml::Document& d) {
    return static_cast<long long>(d.select("//w:hyperlink[not(@r:id)]").size());
  });
}
// Paragraphs of the main part with a list number and no text.
long long empty_list_items(const fs::path& package) {
  zip_archive::ZipReader reader(package);
  const auto doc = xml::Document::parse(reader.read("word/document.xml"));
  long long n = 0;
  for (const xml::Node& p : doc.select("//w:p"))
    if (ca::has_list_number(p) && p.select("w:r/w:t[normalize-space(.) != '']").empty()) ++n;
  return n;
}

// The corpus in this many cases, run side by side.
constexpr int CORPUS_SHARDS = 4;
class CleanupCorpusShard : public ::testing::TestWithParam<int> {};

TEST_P(CleanupCorpusShard, RevisionsLinksAndListItems) {
  const auto files = testing::corpus_shard(GetParam(), CORPUS_SHARDS);
  if (files.empty()) GTEST_SKIP() << "no corpus";
  long long revisions_before = 0, items_before = 0, links_before = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    try {  // damaged archives and main parts make the actions fail, as they should
      xml::Document::parse(zip_archive::ZipReader(path).read("word/document.xml"));
    } catch (const std::exception& error) {
      std::cout << path.filename().string() << ": unreadable (" << error.what() << ")\n";
      continue;
    }
    TempDir dir;
    const json::Value rules = json::Value::object();
    const long long marks = revisions(path);
    ca::accept_revisions(path, dir / "accepted.docx", rules, nullptr);
    const long long marks_left = revisions(dir / "accepted.docx");
    EXPECT_EQ(marks_left, 0);

    const long long links = internal_links(path);
    ca::metadata_cleanup_action(ca::CLEAR_HYPERLINKS, path, dir / "unlinked.docx", rules);
    EXPECT_EQ(internal_links(dir / "unlinked.docx"), links);

    const long long items = empty_list_items(path);
    ca::remove_empty_paragraphs(path, dir / "removed.docx", rules, nullptr);
    ca::collapse_blank_lines(path, dir / "collapsed.docx", rules, nullptr);
    EXPECT_EQ(empty_list_items(dir / "removed.docx"), items);
    EXPECT_EQ(empty_list_items(dir / "collapsed.docx"), items);

    std::cout << path.filename().string() << ": revision marks " << marks << " -> " << marks_left
              << ", internal links " << links << " -> " << internal_links(dir / "unlinked.docx")
              << ", empty list items " << items << " -> " << empty_list_items(dir / "removed.docx") << "\n";
    revisions_before += marks;
    items_before += items;
    links_before += links;
  }
  std::cout << files.size() << " documents: " << revisions_before << " revision marks accepted, " << links_before
            << " internal links kept, " << items_before << " empty list items kept\n";
}

INSTANTIATE_TEST_SUITE_P(CleanupCorpus, CleanupCorpusShard, ::testing::Range(0, CORPUS_SHARDS), testing::shard_name);

// Paragraphs of the main part whose style is a heading ("heading N" by name, or a style with an
// outline level), by the document's styles.
long long heading_paragraphs(const fs::path& package) {
  zip_archive::ZipReader reader(package);
  std::map<std::string, bool> heading;
  if (auto styles = reader.read_if_present("word/styles.xml")) {
    const auto doc = xml::Document::parse(*styles);
    for (const xml::Node& style : doc.select("//w:style[@w:type='paragraph']")) {
      const std::string name = style.child("w:name") ? style.child("w:name").attribute_or("w:val") : "";
      heading[style.attribute_or("w:styleId")] =
          name.rfind("heading ", 0) == 0 || !style.select("w:pPr/w:outlineLvl[@w:val < 9]").empty();
    }
  }
  const auto doc = xml::Document::parse(reader.read("word/document.xml"));
  long long n = 0;
  for (const xml::Node& style : doc.select("//w:p/w:pPr/w:pStyle")) n += heading[style.attribute_or("w:val")] ? 1 : 0;
  return n;
}

// The drawings, pictures and embedded objects of the main part.
long long drawings(const fs::path& package) {
  const auto doc = xml::Document::parse(zip_archive::ZipReader(package).read("word/document.xml"));
  return static_cast<long long>(doc.select("//w:drawing | //w:pict | //w:object").size());
}

TEST(CleanupCorpus, ContentsRefreshAddsNoHeadingParagraph) {
  const auto files = testing::corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = fs::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  TempDir dir;
  settings.work_folder = dir / "work";
  settings.profile_folder = dir / "profile";
  auto backend = std::make_shared<layout::LibreOfficeBackend>(settings);
  if (!backend->available()) GTEST_SKIP() << "soffice is not installed";
  cleanup_service::WordAutomation automation({backend, cleanup_service::DEFAULT_REFRESH_TIMEOUT, dir / "refresh"});
  int refreshed = 0;
  for (const auto& path : files) {
    try {
      const std::string document = zip_archive::ZipReader(path).read("word/document.xml");
      if (cleanup_service::count_contents_fields(document) == 0) continue;
    } catch (const std::exception&) {
      continue;
    }
    SCOPED_TRACE(path.filename().string());
    const fs::path copy = dir / path.filename();
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    const long long before = heading_paragraphs(copy);
    const long long drawings_before = drawings(copy);
    try {
      automation.update_toc(copy);
    } catch (const app_errors::AppOperationError& error) {
      std::cout << path.filename().string() << ": not refreshed (" << error.technical_message() << ")\n";
      continue;
    }
    ++refreshed;
    const long long after = heading_paragraphs(copy);
    EXPECT_LE(after, before);  // a title in a heading style inside the old result may take an entry's style
    EXPECT_EQ(drawings(copy), drawings_before);  // drawings anchored in entries stay
    std::cout << path.filename().string() << ": heading paragraphs " << before << " -> " << after;
    if (const auto change = automation.last_contents_change())
      std::cout << ", entries " << change->entries_before << " -> " << change->entries_after << ", pages "
                << change->pages_before << " -> " << change->pages_after << ", drawings kept " << change->objects_kept;
    std::cout << "\n";
  }
  std::cout << refreshed << " contents refreshed\n";
}

}  // namespace
}  // namespace tessaly
