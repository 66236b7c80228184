// The engine's shared readable-text scan over a real package: what the phases see through
// get_readable_text_scan, how long one scan is kept, and the anchors built from its items.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/check/check_cancel.h"
#include "engine/check/word_checker.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using testing::DocxBuilder;
using testing::OOXML_NAMESPACES;
using testing::paragraph;
using testing::TempDir;

class OpenChecker : public DuroZozWordChecker {
 public:
  using DuroZozWordChecker::DuroZozWordChecker;
  using DuroZozWordChecker::get_readable_text_scan;
  using DuroZozWordChecker::steps_;
};

std::string header_part(const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:hdr ") + OOXML_NAMESPACES +
         ">" + inner + "</w:hdr>";
}

std::string table_of_one_cell(const std::string& text) {
  return "<w:tbl><w:tr><w:tc>" + paragraph(text) + "</w:tc></w:tr></w:tbl>";
}

// A text box drawn in a paragraph, its drawing named by docPr id 7.
std::string textbox_paragraph(const std::string& text) {
  return "<w:p><w:r><w:drawing><wp:anchor><wp:docPr id=\"7\" name=\"文本框 7\"/>"
         "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
         "<wps:wsp><wps:txbx><w:txbxContent>" +
         paragraph(text) + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
}

// A body paragraph, a table, and a section with a default header and a first-page header that
// holds a text box.
std::string scan_fixture(const TempDir& dir, const std::string& body_text = "投标人承诺按期完工。") {
  DocxBuilder builder;
  builder.body(paragraph(body_text) + table_of_one_cell("项目经理") +
               "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
               "<w:headerReference w:type=\"first\" r:id=\"rIdH2\"/><w:titlePg/></w:sectPr>");
  builder.related("rIdH1", "header", "word/header1.xml", header_part(paragraph("技术标")));
  builder.related("rIdH2", "header", "word/header2.xml", header_part(textbox_paragraph("首页框")));
  return builder.write(dir / "scan.docx").string();
}

struct Seen {
  std::string location, text, source_type, part_name;
  models::SourceAnchor::Fields anchor;
  bool operator==(const Seen&) const = default;
  friend void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.location << " | " << s.text << " | " << s.source_type << " | " << s.part_name << " | "
        << models::SourceAnchor(s.anchor).to_dict().dump();
  }
};

std::vector<Seen> seen_items(const ReadableTextScan& scan) {
  std::vector<Seen> seen;
  for (const auto& item : scan.items)
    seen.push_back({item.location(), item.text(), item.source_type(), item.part_name().value_or(""),
                    scan_item_anchor(item).fields()});
  return seen;
}

TEST(WordCheckerScan, CachedScanSeesBodyTableAndHeaderTextWithTheirLocationsAndAnchors) {
  TempDir dir;
  OpenChecker checker(scan_fixture(dir), json::Value::object());
  const auto& scan = checker.get_readable_text_scan();
  EXPECT_TRUE(scan.warnings.empty());

  const std::vector<Seen> expected = {
      {"第1段", "投标人承诺按期完工。", "body", "word/document.xml",
       {.kind = "body", .part_name = "word/document.xml", .paragraph_index = 1}},
      {"第1个表格 第1行第1列", "项目经理", "table", "word/document.xml",
       {.kind = "table", .part_name = "word/document.xml", .table_index = 1,
        .xml_path = "/w:document/w:body/w:tbl/w:tr/w:tc"}},
      {"第1节默认页眉 第1段", "技术标", "header", "word/header1.xml",
       {.kind = "header", .part_name = "word/header1.xml", .paragraph_index = 1, .common = true}},
      // A header numbers every paragraph of its part, the host of a text box and the text box's
      // own paragraph alike.
      {"第1节首页页眉 第1段", "首页框", "header", "word/header2.xml",
       {.kind = "header", .part_name = "word/header2.xml", .paragraph_index = 1, .common = false}},
      {"第1节首页页眉 第2段", "首页框", "header", "word/header2.xml",
       {.kind = "header", .part_name = "word/header2.xml", .paragraph_index = 2, .common = false}},
      {"第1节首页页眉 Word原生文本框1", "首页框", "textbox", "word/header2.xml",
       {.kind = "header", .part_name = "word/header2.xml", .object_id = "7", .common = false}},
  };
  EXPECT_EQ(seen_items(scan), expected);
}

TEST(WordCheckerScan, OneScanPerRunSharedByEveryPhase) {
  TempDir dir;
  const std::vector<std::string> versions = {"第一版正文", "第二版正文", "第三版正文"};
  OpenChecker checker(scan_fixture(dir, versions[0]), json::Value::object());

  // Every phase reads the body text of the scan; the first phase of a run then rewrites the
  // package, which the later phases of that run must not see, and the next run must.
  std::vector<std::vector<std::string>> texts_by_run;
  for (auto& step : checker.steps_) {
    if (step.label.empty()) continue;
    step.run = [&](DuroZozWordChecker& engine) {
      auto& texts = texts_by_run.back();
      texts.push_back(static_cast<OpenChecker&>(engine).get_readable_text_scan().items.at(0).text());
      if (texts.size() == 1) scan_fixture(dir, versions[texts_by_run.size()]);
    };
  }
  for (int run = 0; run < 2; ++run) {
    texts_by_run.emplace_back();
    checker.check();
  }

  ASSERT_EQ(texts_by_run.size(), 2u);
  for (std::size_t run = 0; run < texts_by_run.size(); ++run)
    EXPECT_EQ(texts_by_run[run], std::vector<std::string>(24, versions[run])) << "run " << run + 1;
}

TEST(WordCheckerScan, ScanPollsCancellationBeforeItIsMadeAndNotAfter) {
  TempDir dir;
  bool cancel = true;
  OpenChecker checker(scan_fixture(dir), json::Value::object(), {.cancel_callback = [&] {
                        if (cancel) throw check_cancel::CheckCancelled();
                      }});
  EXPECT_THROW(checker.get_readable_text_scan(), check_cancel::CheckCancelled);
  cancel = false;
  const auto& scan = checker.get_readable_text_scan();
  EXPECT_EQ(scan.items.size(), 6u);
  // Once made, the scan is handed out without another poll.
  cancel = true;
  EXPECT_EQ(&checker.get_readable_text_scan(), &scan);
}

TEST(WordCheckerScan, UnreadableHeaderBecomesAWarningOfTheSharedScan) {
  TempDir dir;
  DocxBuilder builder;
  builder.body(paragraph("正文") + "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/></w:sectPr>");
  builder.related("rIdH1", "header", "word/header1.xml", "<w:hdr><w:p>");
  OpenChecker checker(builder.write(dir / "broken.docx").string(), json::Value::object());
  const auto& scan = checker.get_readable_text_scan();
  ASSERT_EQ(scan.items.size(), 1u);
  EXPECT_EQ(scan.items[0].location(), "第1段");
  ASSERT_EQ(scan.warnings.size(), 1u);
  EXPECT_EQ(scan.warnings[0].location(), "第1节默认页眉");
  EXPECT_EQ(scan.warnings[0].part_name(), "word/header1.xml");
  EXPECT_EQ(scan.warnings[0].source_type(), "warning");
}

}  // namespace
}  // namespace tessaly::word_checker
