/*
 * Drives the docx object model end to end, over a folder of corpus files and one generated long
 * document. Both tests go through walk(), which recurses through blocks, headers, footers, styles
 * and related parts, throws most values away and returns tallies. The corpus test accepts either a
 * completed walk or an errors::Error with a message; the generated document must match exact
 * counts.
 */
#include <gtest/gtest.h>

#include "engine/base/errors.h"
#include "engine/docx/document.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"

namespace tessaly {
namespace {

using docx::Document;

struct WalkCounts {
  std::size_t paragraphs = 0, tables = 0, cells = 0, runs = 0, text_bytes = 0;
};

// Recurses from a table through its cells and back here with depth + 1. A table met at depth 50 is
// neither counted nor entered, which bounds the stack on deeply nested input.
void walk_blocks(const std::vector<docx::BlockItem>& blocks, WalkCounts& counts, int depth = 0) {
  for (const auto& block : blocks) {
    if (block.is_paragraph()) {
      auto p = block.paragraph();
      ++counts.paragraphs;
      counts.text_bytes += p.text().size();
      for (const auto& run : p.runs()) {
        ++counts.runs;
        (void)run.style();
        (void)run.font().size();
      }
      for (const auto& link : p.hyperlinks()) (void)link.address();
      (void)p.style();
      (void)p.paragraph_format().line_spacing();
      (void)p.paragraph_format().first_line_indent();
    } else if (depth < 50) {
      auto table = block.table();
      ++counts.tables;
      (void)table.style();
      for (const auto& row : table.rows())
        for (const auto& cell : row.cells()) {
          // row.cells() repeats a merged cell at each grid position it covers, so a two-column
          // cell adds 2 here and its text is tallied twice.
          ++counts.cells;
          walk_blocks(cell.block_items(), counts, depth + 1);
        }
    }
  }
}

// Reads everything the object model offers; every step must survive hostile content.
WalkCounts walk(const Document& doc) {
  WalkCounts counts;
  walk_blocks(doc.block_items(), counts);
  for (const auto& section : doc.sections()) {
    (void)section.page_width();
    (void)section.left_margin();
    (void)section.orientation();
    for (auto type : {docx::HeaderFooterType::Default, docx::HeaderFooterType::First, docx::HeaderFooterType::Even}) {
      if (auto h = section.header(type)) walk_blocks(h.block_items(), counts);
      if (auto f = section.footer(type)) walk_blocks(f.block_items(), counts);
    }
  }
  for (const auto& style : doc.styles().all()) {
    (void)style.chain();
    (void)style.font().bold();
  }
  (void)doc.core_properties();
  (void)doc.numbering();
  (void)doc.theme();
  for (const auto& name : doc.related_part_names()) (void)doc.related_part(name);
  return counts;
}

TEST(DocxCorpus, EveryCorpusFileOpensOrFailsWithAClearError) {
  auto files = testing::corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus folder";
  std::size_t opened = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    try {
      auto doc = Document::open(path);
      walk(*doc);
      // Reached only when both the open and the walk finish. With 20 files the bound below is 18,
      // so at least 19 must get here.
      ++opened;
    } catch (const errors::Error& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
  // Nearly all of the corpus is ordinary Word output.
  EXPECT_GT(opened, files.size() * 9 / 10);
}

TEST(DocxCorpus, TheGeneratedLongDocumentHasTheShapeItPromises) {
  auto bytes = testing::generate_long_document(300);
  EXPECT_EQ(bytes, testing::generate_long_document(300));
  auto doc = Document::from_bytes(bytes);
  auto counts = walk(*doc);
  EXPECT_EQ(doc->tables().size(), 60u);
  EXPECT_EQ(doc->sections().size(), 3u);
  // The walk also enters cells, headers and footers, so matching tables().size() means no table is
  // nested or sits outside the body.
  EXPECT_EQ(counts.tables, 60u);
  EXPECT_EQ(counts.cells, 60u * 16u);
  // About 1,400 characters (3 bytes each) a page.
  EXPECT_GT(counts.text_bytes, 300u * 1200u * 3u);
  EXPECT_EQ(doc->paragraphs().front().style()->style_id(), "Heading1");
  EXPECT_EQ(doc->paragraphs().front().style()->chain().size(), 2u);
  EXPECT_TRUE(doc->numbering());
  EXPECT_EQ(doc->core_properties().title, "技术标");
  EXPECT_EQ(doc->sections().back().footer().paragraphs().size(), 1u);
  EXPECT_TRUE(doc->package().problems().empty());
}

}  // namespace
}  // namespace tessaly
