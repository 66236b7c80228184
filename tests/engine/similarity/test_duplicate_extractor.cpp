/*
 * Checks that extract_docx turns a Word package into text blocks, tables, pictures, authors and
 * metadata, and that apply_word_page_locations adds page numbers to the result. Small helpers
 * build WordprocessingML fragments, DocxBuilder writes them as a package into a temporary
 * directory, and the tests compare the extracted document with ids, anchors and hashes worked out
 * by hand. The fixtures TextBlocks and Pages extract a document anew before each of their tests.
 * Page numbers come from a callback that gets the wanted paragraph and table numbers, answered by
 * a scripted layout, by LibreOffice or by a made-up map. Tests that need LibreOffice or the corpus
 * skip themselves when it is absent.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/xml.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/layout/scripted_backend.h"
#include "engine/pages/page_locator.h"
#include "engine/similarity/duplicate_extractor.h"
#include "support/docx_builder.h"
#include "support/office_profile.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using duplicate_extractor::apply_word_page_locations;
using duplicate_extractor::difference_hash;
using duplicate_extractor::extract_docx;
using duplicate_models::ExtractedDocument;
using testing::DocxBuilder;
using testing::paragraph;
using testing::TempDir;

const char* const IMAGE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
const char* const HYPERLINK_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
const char* const HEADER_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";

// The root is given without its prefix, as in "hdr". The namespaces are declared on the root
// element, so the inner fragment can use their prefixes without declaring them again.
std::string part_xml(const std::string& root, const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:") + root + " " + testing::OOXML_NAMESPACES + ">" +
         inner + "</w:" + root + ">";
}

std::string styled(const std::string& text, const std::string& style) {
  return paragraph(text, "<w:pStyle w:val=\"" + style + "\"/>");
}

std::string cell(const std::string& inner) { return "<w:tc>" + inner + "</w:tc>"; }

// Saves in the format asked for, PNG by default. The buffer writes into data, so it has to be open
// before the picture is saved, and the bytes are then copied out with their zero bytes kept.
std::string png_bytes(const QImage& image, const char* format = "PNG") {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return data.toStdString();
}

// The colours depend on both coordinates, so a picture has brightness steps for the hash to read
// and is the same on each run. The remainder keeps a channel below 256: at x = 40, y = 0 red is
// 280 % 256 = 24.
QImage gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x + y) % 256, (y * 11) % 256));
  return image;
}

// Asks the reader for the size, which PNG states in its header, so the pixels need not be decoded.
QSize png_size(const duplicate_models::Bytes& png) {
  QByteArray data(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "PNG");
  return reader.size();
}

std::vector<std::string> ids(const ExtractedDocument& document) {
  std::vector<std::string> out;
  for (const auto& block : document.text_blocks()) out.push_back(block.block_id());
  return out;
}

// The result is a reference, so the document has to outlive it. An unknown id throws, which
// GoogleTest reports as a failure of the running test.
const duplicate_models::TextBlock& block(const ExtractedDocument& document, const std::string& id) {
  for (const auto& b : document.text_blocks())
    if (b.block_id() == id) return b;
  throw std::runtime_error("no block " + id);
}

// ---- text blocks ----

class TextBlocks : public ::testing::Test {
 protected:
  // Word stores a text box twice, as a drawing in mc:Choice and as VML in mc:Fallback for older
  // readers. The same paragraph is put in both, and the tests expect both copies to be read: two
  // textbox blocks, and the box text twice in the host paragraph.
  static std::string text_box() {
    const std::string box = paragraph("盒内文字");
    return "<w:p><w:r><w:t>锚定</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
           "<wp:anchor><wp:docPr id=\"1\" name=\"框\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
           box +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
           "<mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
           box + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
  }

  void SetUp() override {
    // The tests rely on the numbers this order gives. Empty paragraphs 2 and 14 use up a number,
    // the content control holds paragraph 9 and the text box hangs on paragraph 10. Paragraphs
    // inside the table and the text box are not counted, so the one after the table is 11. Adding
    // a paragraph here shifts the later ids in the expectations.
    const std::string body =
        paragraph("甲段文字") + "<w:p/>" + paragraph("乙段文字") + styled("第一章 总则", "Heading1") +
        styled("第一节 范围", "heading2") + paragraph("正文内容") + styled("第二章 方案", "标题1") +
        paragraph("后文") +
        "<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/></w:docPartObj></w:sdtPr>"
        "<w:sdtContent>" +
        paragraph("目录条目") + "</w:sdtContent></w:sdt>" + text_box() +
        "<w:tbl><w:tr>" + cell(paragraph("行一") + "<w:p/>" + paragraph("行二")) + cell(paragraph("b")) +
        cell(paragraph("c")) + "</w:tr><w:tr>" + cell(paragraph("d")) + cell(paragraph("e")) + cell(paragraph("f")) +
        cell(paragraph("g")) + "</w:tr></w:tbl>" +
        "<w:p><w:r><w:t>保留</w:t></w:r><w:del w:author=\"王五\"><w:r><w:t>删除</w:t></w:r></w:del></w:p>" +
        styled("目录一", "TOC1") +
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> toc \\o</w:instrText></w:r>"
        "<w:r><w:t>域目录</w:t></w:r></w:p>" +
        styled("  ", "Heading1") + paragraph("最后");
    // header10 is placed before header2, and the part number in an anchor follows the order in
    // which the parts are read, not the number in the file name: header10 becomes part 1. The
    // second header holds an empty paragraph between two filled ones. The comments include one
    // without text and one whose author has blanks around the name, to show what is counted,
    // skipped and merged.
    DocxBuilder builder;
    builder.body(body)
        .related("rIdH10", "header", "word/header10.xml", part_xml("hdr", paragraph("页眉十")))
        .related("rIdH2", "header", "word/header2.xml",
                 part_xml("hdr", paragraph("页眉二") + "<w:p/>" +
                                     "<w:p><w:ins w:author=\"赵六\"><w:r><w:t>第二段</w:t></w:r></w:ins></w:p>"))
        .related("rIdF1", "footer", "word/footer1.xml", part_xml("ftr", paragraph("页脚文字")))
        .related("rIdC", "comments", "word/comments.xml",
                 part_xml("comments",
                          "<w:comment w:id=\"0\" w:author=\"张三\">" + paragraph("批注") + paragraph("内容") +
                              "</w:comment><w:comment w:id=\"1\" w:author=\"李四\"><w:p/></w:comment>"
                              "<w:comment w:id=\"2\" w:author=\" 张三 \">" + paragraph("第三条") + "</w:comment>"));
    path_ = builder.write(dir_ / "blocks.docx");
    document_ = std::make_unique<ExtractedDocument>(extract_docx(path_, "F1"));
  }

  // Members are destroyed in reverse order, so the directory, declared first, goes last. Tests
  // read the file at path_ again after the extraction, which is why the directory belongs to the
  // fixture and not to SetUp.
  TempDir dir_;
  fs::path path_;
  std::unique_ptr<ExtractedDocument> document_;
};

TEST_F(TextBlocks, NumbersEveryParagraphAndOrdersTheKinds) {
  // Main text comes first, then text boxes, headers, footers and comments. Main paragraphs and
  // contents lines share one counter, so toc:9 stands between paragraph:8 and paragraph:10. The
  // missing numbers 2 and 14 are paragraphs without text, and comment:2 is the empty comment. The
  // field in paragraph 13 is never closed, yet paragraph:15 is an ordinary paragraph again.
  EXPECT_EQ(ids(*document_),
            (std::vector<std::string>{"paragraph:1", "paragraph:3", "paragraph:4", "paragraph:5", "paragraph:6",
                                      "paragraph:7", "paragraph:8", "toc:9", "paragraph:10", "paragraph:11",
                                      "toc:12", "toc:13", "paragraph:15", "textbox:1", "textbox:2", "header:1",
                                      "header:2", "header:3", "footer:1", "comment:1", "comment:3"}));
  EXPECT_EQ(document_->file_id(), "F1");
  EXPECT_EQ(document_->name(), "blocks.docx");
  EXPECT_TRUE(document_->path().is_absolute());
}

TEST_F(TextBlocks, PositionsAndTexts) {
  struct Case {
    std::string id, kind, part, anchor, label, text;
  };
  // The kind changes the block id but not the anchor: toc:9 is still anchored at paragraph:9.
  // Header ids count blocks across the parts, while their anchors give part and paragraph:
  // header:3 is the third filled header paragraph and sits at header:2:3, because the empty
  // paragraph before it keeps its number. Deleted text is left out, inserted text is read, and the
  // paragraphs of one comment are joined without a separator.
  const std::vector<Case> cases = {
      {"paragraph:3", "paragraph", "word/document.xml", "paragraph:3", "正文第3段", "乙段文字"},
      {"toc:9", "toc", "word/document.xml", "paragraph:9", "正文第9段", "目录条目"},
      {"paragraph:10", "paragraph", "word/document.xml", "paragraph:10", "正文第10段", "锚定盒内文字盒内文字"},
      {"textbox:1", "textbox", "word/document.xml", "textbox:1", "文本框第1段", "盒内文字"},
      {"textbox:2", "textbox", "word/document.xml", "textbox:2", "文本框第2段", "盒内文字"},
      {"paragraph:11", "paragraph", "word/document.xml", "paragraph:11", "正文第11段", "保留"},
      {"header:1", "header", "word/header10.xml", "header:1:1", "页眉1第1段", "页眉十"},
      {"header:3", "header", "word/header2.xml", "header:2:3", "页眉2第3段", "第二段"},
      {"footer:1", "footer", "word/footer1.xml", "footer:1:1", "页脚1第1段", "页脚文字"},
      {"comment:1", "comment", "word/comments.xml", "comment:1", "批注第1条", "批注内容"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto& b = block(*document_, c.id);
    EXPECT_EQ(b.kind(), c.kind);
    EXPECT_EQ(b.position().source_part(), c.part);
    EXPECT_EQ(b.position().anchor(), c.anchor);
    EXPECT_EQ(b.position().label(), c.label);
    EXPECT_EQ(b.original_text(), c.text);
    // Extraction sets no page; pages come later from apply_word_page_locations.
    EXPECT_FALSE(b.position().page_number().has_value());
  }
}

TEST_F(TextBlocks, HeadingPaths) {
  using Path = std::vector<std::string>;
  // Nothing has been opened before the first heading, so the path is empty. A heading's own path
  // already contains it.
  EXPECT_EQ(block(*document_, "paragraph:3").heading_path(), Path{});
  EXPECT_EQ(block(*document_, "paragraph:4").heading_path(), Path{"第一章 总则"});
  // Style ids are matched without regard to case, and the Chinese style id works as well: heading2
  // adds a second level here, and 标题1 below closes both levels and starts a new path.
  EXPECT_EQ(block(*document_, "paragraph:6").heading_path(), (Path{"第一章 总则", "第一节 范围"}));
  EXPECT_EQ(block(*document_, "paragraph:8").heading_path(), Path{"第二章 方案"});
  EXPECT_EQ(block(*document_, "toc:9").heading_path(), Path{"第二章 方案"});
  // A heading without text changes nothing.
  EXPECT_EQ(block(*document_, "paragraph:15").heading_path(), Path{"第二章 方案"});
  // A text box gets no path, although its host paragraph stands under the second chapter.
  EXPECT_EQ(block(*document_, "textbox:1").heading_path(), Path{});
}

TEST_F(TextBlocks, AuthorsAndTables) {
  // Names are trimmed and listed once, in the order they first appear. The comment without text
  // still adds its author, although it makes no block.
  EXPECT_EQ(document_->comment_authors(), (std::vector<std::string>{"张三", "李四"}));
  // The deletion is in the main text and the insertion in a header, so revisions are gathered from
  // both.
  EXPECT_EQ(document_->revision_authors(), (std::vector<std::string>{"王五", "赵六"}));
  ASSERT_EQ(document_->tables().size(), 1u);
  const auto& table = document_->tables()[0];
  EXPECT_EQ(table.table_id(), "table:1");
  EXPECT_EQ(table.rows(), 2);
  // The widest row sets the column count: the rows have three and four cells.
  EXPECT_EQ(table.columns(), 4);
  // The paragraphs of a cell are joined by line breaks and the empty one is skipped. Normalising
  // turns the line break into a blank.
  EXPECT_EQ(table.cells(), (std::vector<std::string>{"行一\n行二", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(table.normalized_cells()[0], "行一 行二");
  EXPECT_EQ(table.position().anchor(), "table:1");
  EXPECT_EQ(table.position().label(), "表格第1个");
  // The signed text is the shape, a line break and the normalised cells joined by U+241F, here
  // written as its three UTF-8 bytes. The literals are split after 9F because a hexadecimal escape
  // reads on as far as it can: a following b, c, d, e or f would be taken as another digit.
  const std::string signature = "2x4\n行一 行二\xE2\x90\x9F" "b\xE2\x90\x9F" "c\xE2\x90\x9F" "d\xE2\x90\x9F"
                                "e\xE2\x90\x9F" "f\xE2\x90\x9F" "g";
  EXPECT_EQ(table.sha256(),
            QCryptographicHash::hash(QByteArray::fromStdString(signature), QCryptographicHash::Sha256).toHex().toStdString());
  // The document's hash covers the bytes of the whole file, so two packages with the same text can
  // still differ here.
  EXPECT_EQ(document_->sha256(),
            QCryptographicHash::hash(QByteArray::fromStdString(testing::read_file(path_)), QCryptographicHash::Sha256)
                .toHex()
                .toStdString());
  EXPECT_EQ(document_->size_bytes(), static_cast<long long>(fs::file_size(path_)));
  EXPECT_TRUE(document_->metadata().empty());
}

TEST(HeaderFooterBlocks, PageNumbersAloneAndEmptyParagraphsMakeNone) {
  // Each case is one footer paragraph (and the same as a header paragraph); a paragraph with no
  // letter or digit of its own outside page-number fields makes no block but keeps its number.
  auto complex_field = [](const std::string& instruction, const std::string& result) {
    // A complex field spreads over several runs: begin, instruction, separate, shown result, end.
    // The result is an ordinary text run, so the extractor has to follow the markers to know that
    // a digit belongs to a page number. The preserved space keeps the blanks around the
    // instruction.
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instruction +
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + result +
           "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  auto text_run = [](const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; };
  struct Case {
    std::string name;
    std::string inner;  // the runs of the paragraph
    std::string text;   // the block's text, empty for none
  };
  // Dashes and slashes are neither letters nor digits, so they do not make a block beside a page
  // field. Once a paragraph has a word of its own, the field's result stays in its text, as in
  // 第1页. A date field is not a page number, and a typed 1 counts as text. Field names are matched
  // in either case and with switches after them.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"white space", text_run("   "), ""},
      {"a PAGE field", complex_field(" PAGE ", "1"), ""},
      {"a PAGE field with a format switch", complex_field(" page \\* MERGEFORMAT ", "12"), ""},
      {"a simple PAGE field", "<w:fldSimple w:instr=\" PAGE \">" + text_run("3") + "</w:fldSimple>", ""},
      {"dashes around a PAGE field", text_run("- ") + complex_field(" PAGE ", "1") + text_run(" -"), ""},
      {"page of pages", complex_field(" PAGE ", "1") + text_run(" / ") + complex_field(" NUMPAGES ", "5"), ""},
      {"page of section pages", complex_field(" PAGE ", "1") + text_run("/") + complex_field("SECTIONPAGES", "9"), ""},
      {"words around a PAGE field", text_run("第") + complex_field(" PAGE ", "1") + text_run("页"), "第1页"},
      {"a date field", complex_field(" DATE ", "2024"), "2024"},
      {"typed digits", text_run("1"), "1"},
      {"typed text", text_run("技术标"), "技术标"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto document = extract_docx(
        DocxBuilder()
            .body(paragraph("正文"))
            .related("rIdH", "header", "word/header1.xml", part_xml("hdr", "<w:p>" + c.inner + "</w:p>"))
            .related("rIdF", "footer", "word/footer1.xml",
                     part_xml("ftr", "<w:p>" + c.inner + "</w:p>" + paragraph("页脚第二段")))
            .write(dir / "d.docx"),
        "F1");
    std::vector<std::string> seen;
    for (const auto& block : document.text_blocks())
      if (block.kind() != "paragraph") seen.push_back(block.block_id() + " " + block.position().anchor() + " " + block.original_text());
    std::vector<std::string> expected;
    if (!c.text.empty()) expected.push_back("header:1 header:1:1 " + c.text);
    if (!c.text.empty()) expected.push_back("footer:1 footer:1:1 " + c.text);
    // The second footer paragraph shows both ways of counting. Its block number depends on whether
    // the first one made a block, giving footer:1 or footer:2, but its anchor is footer:1:2 in
    // both cases.
    expected.push_back(std::string(c.text.empty() ? "footer:1" : "footer:2") + " footer:1:2 页脚第二段");
    EXPECT_EQ(seen, expected);
  }
}

TEST(Tables, EqualCellsInAnotherShapeSignDifferentlyAndNestedTablesCount) {
  // The first table holds 1 to 4 in two rows and the second holds them in one row, so their cells
  // are equal and only the shape can tell their signatures apart. The third has a table inside its
  // cell, and the last has no rows.
  const std::string row_a = "<w:tr>" + cell(paragraph("1")) + cell(paragraph("2")) + "</w:tr>";
  const std::string row_b = "<w:tr>" + cell(paragraph("3")) + cell(paragraph("4")) + "</w:tr>";
  const std::string wide = "<w:tr>" + cell(paragraph("1")) + cell(paragraph("2")) + cell(paragraph("3")) +
                           cell(paragraph("4")) + "</w:tr>";
  const std::string nested = "<w:tr>" + cell("<w:tbl>" + row_a + "</w:tbl>" + paragraph("外")) + "</w:tr>";
  TempDir dir;
  const auto path = DocxBuilder()
                        .body("<w:tbl>" + row_a + row_b + "</w:tbl><w:tbl>" + wide + "</w:tbl><w:tbl>" + nested +
                              "</w:tbl><w:tbl></w:tbl>")
                        .write(dir / "t.docx");
  const auto document = extract_docx(path, "F1");
  ASSERT_EQ(document.tables().size(), 5u);
  const auto& t = document.tables();
  EXPECT_EQ(t[0].normalized_cells(), t[1].normalized_cells());
  EXPECT_NE(t[0].sha256(), t[1].sha256());
  // The text of the outer cell takes in the paragraphs of the nested table, in the order they
  // stand, before its own.
  EXPECT_EQ(t[2].cells(), (std::vector<std::string>{"1\n2\n外"}));
  EXPECT_EQ(t[3].table_id(), "table:4");  // the nested table, after its outer table
  // The nested row is extracted once more as the sole table of another document. Equal hashes show
  // that neither the table's number nor its nesting goes into the signature.
  EXPECT_EQ(t[3].sha256(), [&] {
    const auto one = extract_docx(DocxBuilder().body("<w:tbl>" + row_a + "</w:tbl>").write(dir / "one.docx"), "F2");
    return one.tables()[0].sha256();
  }());
  // A table without rows is kept and takes a number, with both measures zero.
  EXPECT_EQ(t[4].rows(), 0);
  EXPECT_EQ(t[4].columns(), 0);
}

// ---- images ----

std::string drawing(const std::string& rid) {
  // The id names a relationship of the part that holds the drawing, so the same id can point
  // elsewhere in another part.
  return "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + rid +
         "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

TEST(Images, OccurrencesInPartOrderWithSharedPayloads) {
  const std::string picture = png_bytes(gradient(40, 30));
  TempDir dir;
  DocxBuilder builder;
  // Eight references are prepared and four pictures expected. The target that does not exist, the
  // external link and the picture in the table cell make no entry, while the undecodable file
  // does. Targets are resolved against the folder of the part that uses them, or against the
  // package root when they begin with a slash. The hyperlink is not used in the text; its
  // relationship alone is enough for the metadata.
  builder.body(paragraph("前") + "<w:p>" + drawing("rIdImg") + "</w:p>" + "<w:tbl><w:tr>" +
               cell("<w:p>" + drawing("rIdImg") + "</w:p>") + "</w:tr></w:tbl>" + "<w:p>" + drawing("rIdMissing") +
               drawing("rIdLinked") + drawing("rIdBad") + drawing("rIdImg") + "</w:p>")
      .raw("word/media/image1.PNG", picture)
      .raw("word/media/bad.png", "not a picture")
      .relationship("word/document.xml", "rIdImg", IMAGE_REL, "media/image1.PNG")
      .relationship("word/document.xml", "rIdMissing", IMAGE_REL, "media/none.png")
      .relationship("word/document.xml", "rIdLinked", IMAGE_REL, "file:///C:/x.png", true)
      .relationship("word/document.xml", "rIdBad", IMAGE_REL, "/word/media/bad.png")
      .relationship("word/document.xml", "rIdLink", HYPERLINK_REL, " https://example.com/a ", true)
      .related("rIdH1", "header", "word/header1.xml",
               part_xml("hdr", "<w:p><w:r><w:pict><v:shape><v:imagedata r:id=\"rIdP\"/></v:shape></w:pict></w:r></w:p>"))
      .relationship("word/header1.xml", "rIdP", IMAGE_REL, "media/image1.PNG");
  const auto document = extract_docx(builder.write(dir / "img.docx"), "F1");

  const auto& images = document.images();
  ASSERT_EQ(images.size(), 4u);
  struct Case {
    std::string id, media, part, anchor, label;
  };
  // The number counts occurrences, not files: image1.PNG appears three times. The table between
  // the two picture paragraphs does not count, so the second of them is paragraph 3. Paragraphs of
  // the header part start again at 1.
  const std::vector<Case> cases = {
      {"image:1", "word/media/image1.PNG", "word/document.xml", "paragraph:2", "正文第2段图片"},
      {"image:2", "word/media/bad.png", "word/document.xml", "paragraph:3", "正文第3段图片"},
      {"image:3", "word/media/image1.PNG", "word/document.xml", "paragraph:3", "正文第3段图片"},
      {"image:4", "word/media/image1.PNG", "word/header1.xml", "paragraph:1", "页眉第1段图片"},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].id);
    EXPECT_EQ(images[k].image_id(), cases[k].id);
    EXPECT_EQ(images[k].package_part(), cases[k].media);
    EXPECT_EQ(images[k].position().source_part(), cases[k].part);
    EXPECT_EQ(images[k].position().anchor(), cases[k].anchor);
    EXPECT_EQ(images[k].position().label(), cases[k].label);
  }
  const auto& good = images[0];
  // The type is given in lower case although the file name ends in PNG.
  EXPECT_EQ(good.media_type(), "png");
  EXPECT_EQ(good.size_bytes(), static_cast<long long>(picture.size()));
  EXPECT_EQ(good.sha256(), QCryptographicHash::hash(QByteArray::fromStdString(picture), QCryptographicHash::Sha256)
                               .toHex()
                               .toStdString());
  EXPECT_EQ(good.perceptual_hash(), difference_hash(picture));
  // Sixteen hexadecimal digits hold 64 bits, which is the length image_similarity compares in
  // full.
  EXPECT_EQ(good.perceptual_hash().size(), 16u);
  // A picture that already fits is not enlarged.
  EXPECT_EQ(png_size(good.preview_png()), QSize(40, 30));
  // These entries show the same stored file as the first, so hash and preview have to be equal
  // however often it is used.
  for (std::size_t k : {2u, 3u}) {
    EXPECT_EQ(images[k].sha256(), good.sha256());
    EXPECT_EQ(images[k].perceptual_hash(), good.perceptual_hash());
    EXPECT_EQ(images[k].preview_png(), good.preview_png());
  }
  // The undecodable picture keeps its bytes' hash and size only.
  EXPECT_EQ(images[1].size_bytes(), 13);
  EXPECT_EQ(images[1].sha256().size(), 64u);
  EXPECT_TRUE(images[1].perceptual_hash().empty());
  EXPECT_TRUE(images[1].preview_png().empty());

  ASSERT_EQ(document.metadata().size(), 1u);
  // External targets are listed in the order of the relationships, trimmed and joined by the
  // Chinese enumeration comma. The linked picture is listed here although it makes no image entry.
  EXPECT_EQ(document.metadata()[0], (std::pair<std::string, std::string>{"external_links", "file:///C:/x.png、https://example.com/a"}));
}

TEST(Images, PreviewIsUprightAndFitsWhileTheHashReadsThePictureAsStored) {
  QByteArray rotated;
  {
    // The inner block ends the life of the writer and the buffer before the bytes are used, so
    // nothing is still open on the array when it is copied and read below.
    QBuffer buffer(&rotated);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // For JPEG, Qt does not turn the pixels but notes the rotation in the file. The stored picture
    // stays 80 by 40, and a viewer that follows the note shows it as 40 by 80.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(gradient(80, 40)));
  }
  const std::string wide = png_bytes(gradient(800, 100));
  TempDir dir;
  const auto document = extract_docx(DocxBuilder()
                                         .body("<w:p>" + drawing("rA") + drawing("rB") + "</w:p>")
                                         .raw("word/media/a.jpeg", rotated.toStdString())
                                         .raw("word/media/b.png", wide)
                                         .relationship("word/document.xml", "rA", IMAGE_REL, "media/a.jpeg")
                                         .relationship("word/document.xml", "rB", IMAGE_REL, "./media/../media/b.png")
                                         .write(dir / "p.docx"),
                                     "F1");
  ASSERT_EQ(document.images().size(), 2u);
  const auto& jpeg = document.images()[0];
  EXPECT_EQ(jpeg.media_type(), "jpeg");
  // The sides are swapped, which shows that the preview follows the orientation note.
  EXPECT_EQ(png_size(jpeg.preview_png()), QSize(40, 80));
  QImageReader stored;
  QBuffer buffer(&rotated);
  buffer.open(QIODevice::ReadOnly);
  stored.setDevice(&buffer);
  // Keeps the pixels as they lie in the file. PNG loses nothing, so hashing the saved copy gives
  // the hash of the unturned picture; a hash taken after turning would differ.
  stored.setAutoTransform(false);
  const QImage as_stored = stored.read();
  EXPECT_EQ(jpeg.perceptual_hash(), difference_hash(png_bytes(as_stored)));
  // The preview is scaled to a width of 360 with its proportions kept: 800 * 0.45 = 360 and 100 *
  // 0.45 = 45. Its target also has dot segments in the path, which have to be resolved before the
  // part is found.
  EXPECT_EQ(png_size(document.images()[1].preview_png()), QSize(360, 45));
}

// Hashes written once by the reference imaging library (data/generate_difference_hash_cases.py).
TEST(DifferenceHash, EqualsTheReferenceForEveryPictureMode) {
  const fs::path data = testing::source_dir() / "tests/engine/similarity/data";
  const auto cases = nlohmann::json::parse(testing::read_file(data / "difference_hash_cases.json"));
  // Without this, an empty list of cases would pass without comparing a single hash.
  ASSERT_GE(cases.size(), 4u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["file"].get<std::string>() + " " + c["mode"].get<std::string>());
    EXPECT_EQ(difference_hash(testing::read_file(data / c["file"].get<std::string>())), c["hash"].get<std::string>());
  }
  // Bytes that are no picture give an empty hash instead of an error. The second text has a
  // correct PNG signature, so recognising the format is not enough; the content has to decode.
  EXPECT_EQ(difference_hash(""), "");
  EXPECT_EQ(difference_hash("\x89PNG\r\n\x1a\n broken"), "");
}

// ---- metadata ----

TEST(Metadata, KeysInOrderWithCustomPropertiesAndEmptyValuesLeftOut) {
  // The elements are out of the expected order on purpose. Of two creators the first is taken, its
  // wide blank becomes a plain one and the outer blanks go. The title keeps its own text on both
  // sides of the child element but not the child's text. The empty subject makes no entry.
  const std::string core =
      "<?xml version=\"1.0\"?><cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
      "<dcterms:created>2024-01-02T03:04:05Z</dcterms:created><dc:creator> 张　三 </dc:creator>"
      "<dc:title>投标<b>忽略</b>文件</dc:title><dc:subject></dc:subject><cp:lastModifiedBy>李四</cp:lastModifiedBy>"
      "<dc:creator>第二个</dc:creator></cp:coreProperties>";
  const std::string app =
      "<?xml version=\"1.0\"?><Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
      "<Template>Normal.dotm</Template><Company>某公司</Company></Properties>";
  // The property name is trimmed. An entry with an empty value or an empty name is dropped. A list
  // is joined by blanks with its blank item left out, giving 甲 乙.
  const std::string custom =
      "<?xml version=\"1.0\"?><Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
      "<property fmtid=\"x\" pid=\"2\" name=\" 项目编号 \"><vt:lpwstr>A-1</vt:lpwstr></property>"
      "<property fmtid=\"x\" pid=\"3\" name=\"空值\"><vt:lpwstr></vt:lpwstr></property>"
      "<property fmtid=\"x\" pid=\"4\" name=\"\"><vt:lpwstr>无名</vt:lpwstr></property>"
      "<property fmtid=\"x\" pid=\"5\" name=\"列表\"><vt:vector><vt:lpwstr>甲</vt:lpwstr><vt:lpwstr> </vt:lpwstr>"
      "<vt:lpwstr>乙</vt:lpwstr></vt:vector></property></Properties>";
  TempDir dir;
  const auto document = extract_docx(DocxBuilder()
                                         .body(paragraph("正文"))
                                         .part("docProps/core.xml", core)
                                         .part("docProps/app.xml", app)
                                         .part("docProps/custom.xml", custom)
                                         .relationship("", "rIdCustom",
                                                       "http://schemas.openxmlformats.org/officeDocument/2006/"
                                                       "relationships/custom-properties",
                                                       "docProps/custom.xml")
                                         .write(dir / "m.docx"),
                                     "F1");
  // The metadata is a sequence, so the order is checked too: fixed keys first, in an order of
  // their own and not that of the files, then custom properties as they stand in their part.
  const duplicate_models::Metadata expected = {
      {"title", "投标文件"},       {"author", "张 三"},           {"last_modified_by", "李四"},
      {"created", "2024-01-02T03:04:05Z"}, {"company", "某公司"}, {"template", "Normal.dotm"},
      {"custom:项目编号", "A-1"},  {"custom:列表", "甲 乙"},
  };
  EXPECT_EQ(document.metadata(), expected);
}

// A package that names its main document and its properties otherwise is read through its
// relationships. (The input gate asks for a word/document.xml entry: here it holds another text,
// which the package's relationship passes over.)
TEST(Metadata, ReadsThePartsTheRelationshipsName) {
  TempDir dir;
  const std::string custom =
      "<property fmtid=\"x\" pid=\"2\" name=\"项目编号\"><vt:lpwstr>A-1</vt:lpwstr></property>";
  const auto document = extract_docx(testing::odd_names_package(paragraph("正文段落"), "", "", "<Company>某公司</Company>", custom)
                                         .part("word/document.xml", testing::wrap_document(paragraph("另一份") + paragraph("正文")))
                                         .write(dir / "odd.docx"),
                                     "F1");
  const duplicate_models::Metadata expected = {{"company", "某公司"}, {"custom:项目编号", "A-1"}};
  EXPECT_EQ(document.metadata(), expected);
  // The part at the usual path has two paragraphs and the one the relationship names has one. A
  // single id shows which of them was read.
  EXPECT_EQ(ids(document), std::vector<std::string>{"paragraph:1"});
}

// ---- failures ----

TEST(Extraction, RefusesWhatCannotBeRead) {
  TempDir dir;
  testing::write_file(dir / "plain.docx", "not a zip");
  const auto broken = DocxBuilder().part("word/document.xml", "<w:document><w:body>").write(dir / "broken.docx");
  // Three parts are malformed here. The message expected below names the header, so headers are
  // parsed before the comments and the core properties, and the first failure ends the extraction.
  const auto bad_secondary = DocxBuilder()
                                 .body(paragraph("仍可读取"))
                                 .related("rIdC", "comments", "word/comments.xml", "<w:comments><oops")
                                 .related("rIdH", "header", "word/header1.xml", "garbage")
                                 .part("docProps/core.xml", "<<<")
                                 .write(dir / "secondary.docx");
  struct Case {
    fs::path path;
    std::string message_start;
  };
  const auto without_body = DocxBuilder().remove("word/document.xml").write(dir / "without_body.docx");
  // A part that is there but does not parse is refused with the parser's cause and the part's
  // name, secondary parts too: a comparison without them would be quieter than the documents.
  for (const Case& c : std::vector<Case>{{dir / "plain.docx", "Word文件无效或已损坏："},
                                         {dir / "missing.docx", "Word文件无效或已损坏："},
                                         {without_body, "Word文件无效或已损坏："},
                                         {broken, std::string(xml::PART_MALFORMED) + "word/document.xml"},
                                         {bad_secondary, std::string(xml::PART_MALFORMED) + "word/header1.xml"}}) {
    SCOPED_TRACE(c.path.string());
    try {
      extract_docx(c.path, "F1");
      // Reached when nothing was thrown, which would mean that a damaged file had been accepted.
      ADD_FAILURE() << "no error";
    } catch (const errors::Error& error) {
      // Searching backwards from position 0 can find the text at the very start only, so this
      // tests a prefix. What follows it, such as the cause of the failure, may vary.
      EXPECT_EQ(std::string(error.what()).rfind(c.message_start, 0), 0u) << error.what();
    }
  }
}

// ---- pages ----

class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page breaks fix the pages: paragraph 1 is on page 1, paragraph 2 to the first table are
    // on page 2, and the rest is on page 3. A content control, a text box, a nested table, a
    // contents line and a header are mixed in because they are numbered by the extractor but
    // placed differently, or not at all, by the layout.
    const std::string box = "<w:r><w:pict><v:shape style=\"position:absolute\"><v:textbox><w:txbxContent>" +
                            paragraph("框中文字") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    const std::string body =
        paragraph("第一页") + paragraph("第二页", "<w:pageBreakBefore/>") +
        "<w:sdt><w:sdtContent>" + paragraph("控件内") + "</w:sdtContent></w:sdt>" + "<w:p><w:r><w:t>宿主</w:t></w:r>" +
        box + "</w:p>" + "<w:tbl><w:tr>" + cell(paragraph("表内") + "<w:tbl><w:tr>" + cell(paragraph("嵌套")) +
                                                "</w:tr></w:tbl>") +
        "</w:tr></w:tbl>" + paragraph("第三页", "<w:pageBreakBefore/>") +
        "<w:tbl><w:tr>" + cell(paragraph("末表")) + "</w:tr></w:tbl>" + styled("目录行", "TOC1");
    path_ = DocxBuilder()
                .body(body)
                .related("rIdH", "header", "word/header1.xml", part_xml("hdr", paragraph("页眉")))
                .write(dir_ / "pages.docx");
    document_ = std::make_unique<ExtractedDocument>(extract_docx(path_, "F1"));
  }

  static std::map<std::string, std::optional<long long>> pages(const ExtractedDocument& document) {
    // Blocks and tables go into one map, which works because their ids begin with different kinds.
    // An empty value means the item exists but has no page.
    std::map<std::string, std::optional<long long>> out;
    for (const auto& b : document.text_blocks()) out[b.block_id()] = b.position().page_number();
    for (const auto& t : document.tables()) out[t.table_id()] = t.position().page_number();
    return out;
  }

  TempDir dir_;
  fs::path path_;
  std::unique_ptr<ExtractedDocument> document_;
};

TEST_F(Pages, ScriptedLayoutPagesParagraphsTextBoxesAndTopLevelTables) {
  layout::ScriptedBackend backend;
  std::vector<page_locator::PageLocationTargets> asked;
  const auto located = apply_word_page_locations(*document_, [&](const std::string& path, const page_locator::PageLocationTargets* targets) {
    // The targets are copied, so that they can be checked after the call has returned.
    asked.push_back(*targets);
    return page_locator::build_word_page_map(path, targets, {.backend = &backend});
  });
  ASSERT_EQ(asked.size(), 1u);
  // These numbers are not the block numbers. The request counts paragraphs standing directly in
  // the body, so the one in the content control is passed over and paragraph:4 and paragraph:5 are
  // asked for as 3 and 4. The contents line is not asked for. Tables work the same way: the nested
  // one is skipped and table:3 is asked for as 2.
  EXPECT_EQ(asked[0].paragraphs, (std::set<long long>{1, 2, 3, 4}));
  EXPECT_EQ(asked[0].tables, (std::set<long long>{1, 2}));
  // The text box takes page 2 from the paragraph that holds it. Items that were not asked for stay
  // without a page instead of getting a guessed one.
  const std::map<std::string, std::optional<long long>> expected = {
      {"paragraph:1", 1}, {"paragraph:2", 2}, {"paragraph:3", std::nullopt}, {"paragraph:4", 2},
      {"textbox:1", 2},   {"paragraph:5", 3}, {"toc:6", std::nullopt},       {"header:1", std::nullopt},
      {"table:1", 2},     {"table:2", std::nullopt}, {"table:3", 3},
  };
  EXPECT_EQ(pages(located), expected);
  // Only positions changed.
  EXPECT_EQ(ids(located), ids(*document_));
  EXPECT_EQ(located.sha256(), document_->sha256());
}

TEST_F(Pages, FailuresAndEmptyRequestsLeaveTheDocumentAsItIs) {
  layout::ScriptedBackend missing;
  missing.set_available(false);
  // Pages are an addition, so a layout that cannot run leaves a usable document equal to the one
  // passed in.
  EXPECT_EQ(apply_word_page_locations(*document_,
                                      [&](const std::string& path, const page_locator::PageLocationTargets* targets) {
                                        return page_locator::build_word_page_map(path, targets, {.backend = &missing});
                                      }),
            *document_);
  // An exception that is not one of the program's own is absorbed as well. The return type is
  // spelled out because a body that only throws would be deduced as void.
  EXPECT_EQ(apply_word_page_locations(*document_, [](const std::string&, const page_locator::PageLocationTargets*)
                                                      -> page_locator::PagePositionMap { throw std::logic_error("x"); }),
            *document_);

  int calls = 0;
  // This document has a contents line and a header, neither of which can be given a page. With
  // nothing to ask for, the callback must not run, which spares a layout; the counter proves it.
  const auto only_header = extract_docx(
      DocxBuilder().body(styled("目录", "TOC1")).related("rIdH", "header", "word/header1.xml", part_xml("hdr", paragraph("页眉"))).write(dir_ / "h.docx"),
      "F2");
  EXPECT_EQ(apply_word_page_locations(only_header,
                                      [&](const std::string&, const page_locator::PageLocationTargets*) {
                                        ++calls;
                                        return page_locator::PagePositionMap{};
                                      }),
            only_header);
  EXPECT_EQ(calls, 0);
  // A page below 1 is no page.
  const auto odd = apply_word_page_locations(*document_, [](const std::string&, const page_locator::PageLocationTargets*) {
    page_locator::PagePositionMap map;
    // Page 0 is dropped, page 5 is taken, and paragraphs the map does not mention stay without a
    // page.
    map.paragraph_pages = {{1, 0}, {2, 5}};
    return map;
  });
  EXPECT_FALSE(pages(odd)["paragraph:1"].has_value());
  EXPECT_EQ(pages(odd)["paragraph:2"], 5);
}

// A picture of the main text is evidence with the page of the paragraph that holds it; one in a
// header has none.
TEST(ImagePages, APictureTakesThePageOfItsParagraph) {
  TempDir dir;
  const std::string picture = png_bytes(gradient(80, 40));
  // The picture's paragraph begins a new page, so the picture has to get page 2. Its anchor must
  // stay as it was, since the page is added to the position and does not replace it.
  const auto document = extract_docx(
      DocxBuilder()
          .body(paragraph("第一页") + "<w:p><w:pPr><w:pageBreakBefore/></w:pPr>" + drawing("rA") + "</w:p>")
          .raw("word/media/a.png", picture)
          .relationship("word/document.xml", "rA", IMAGE_REL, "media/a.png")
          .write(dir / "pictures.docx"),
      "F1");
  ASSERT_EQ(document.images().size(), 1u);
  layout::ScriptedBackend backend;
  const auto located = apply_word_page_locations(document, [&](const std::string& path, const page_locator::PageLocationTargets* targets) {
    return page_locator::build_word_page_map(path, targets, {.backend = &backend});
  });
  EXPECT_EQ(located.images()[0].position().page_number(), 2);
  EXPECT_EQ(located.images()[0].position().anchor(), document.images()[0].position().anchor());
}

TEST_F(Pages, LibreOfficeLayout) {
  // The office settings point to a directory of the test's own, apart from the one that holds the
  // document.
  TempDir office;
  layout::LibreOfficeBackend backend(testing::office_settings_in(office.path()));
  if (!backend.available()) GTEST_SKIP() << "soffice is not installed";
  const auto located = apply_word_page_locations(*document_, [&](const std::string& path, const page_locator::PageLocationTargets* targets) {
    return page_locator::build_word_page_map(path, targets, {.backend = &backend});
  });
  const auto got = pages(located);
  // The checks keep to places that explicit page breaks fix, so fonts and line heights do not
  // matter. Reading with at() throws on an unknown id, so a missing block cannot pass as one
  // without a page.
  EXPECT_EQ(got.at("paragraph:1"), 1);
  EXPECT_EQ(got.at("paragraph:2"), 2);
  EXPECT_EQ(got.at("paragraph:5"), 3);
  EXPECT_EQ(got.at("table:3"), 3);
  EXPECT_FALSE(got.at("paragraph:3").has_value());
}

// ---- real documents ----

TEST(Corpus, EveryFileIsReadOrRefusedWithItsMessage) {
  const auto files = testing::corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  int read = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    try {
      // A file may be refused, but only with one of the messages listed in the handlers below. An
      // exception of another kind leaves the loop and fails the test.
      const auto document = extract_docx(file, "F1");
      ++read;
      EXPECT_EQ(document.sha256().size(), 64u);
      for (const auto& image : document.images()) {
        // A picture that cannot be decoded has an empty hash; no other length is allowed.
        EXPECT_TRUE(image.perceptual_hash().empty() || image.perceptual_hash().size() == 16u);
        EXPECT_EQ(image.sha256().size(), 64u);
      }
    } catch (const errors::ValueError& error) {
      const std::string message = error.what();
      // The first message is compared as a prefix because a cause follows it, the second as a
      // whole.
      EXPECT_TRUE(message.rfind("Word文件无效或已损坏：", 0) == 0 || message == "DOCX缺少word/document.xml") << message;
    } catch (const xml::XmlError& error) {
      // A part that does not parse, named with its cause.
      const std::string message = error.what();
      EXPECT_TRUE(message.rfind(xml::PART_MALFORMED, 0) == 0 || message.rfind(xml::PART_TOO_DEEP, 0) == 0 ||
                  message.rfind(xml::PART_TOO_LARGE, 0) == 0)
          << message;
    }
  }
  // More than half of the files have to be read, or an extractor that refused them all with a
  // proper message would pass. The division drops the remainder: with 7 files the limit is 3, so
  // at least 4 must succeed.
  EXPECT_GT(read, static_cast<int>(files.size()) / 2);
}

}  // namespace
}  // namespace tessaly
