/*
 * Exercises the inspector's colour verdicts and the picture records it extracts from documents,
 * using inputs generated at run time instead of stored samples. The first half makes image bytes,
 * with Qt for ordinary pictures and by hand for those that declare enormous sizes, and passes them
 * with a media name to classify_raster_color, which answers with a state and a Chinese text. The
 * second half joins XML fragments and encoded images into packages through DocxBuilder and
 * compares what inspect_pictures returns. The PNG writer works in layers: black_png feeds
 * BitWriter, then wraps the result with chunk, put32 and crc32.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/check/openxml_format_inspector.h"
#include "engine/docx/document.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace ofi = openxml_format_inspector;
using testing::DocxBuilder;

using Verdict = std::pair<std::string, std::string>;

std::string encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// The default format has an alpha channel, so transparent colours keep their alpha; the red JPEG
// cases pass RGB32 instead, which has none.
QImage filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_ARGB32) {
  QImage image(w, h, format);
  image.fill(colour);
  return image;
}

// ---- A large PNG written without holding its pixels ---------------------------------------------

std::uint32_t crc32(const std::string& data) {
  // The byte table is built once, on the first call, from the reflected CRC-32 polynomial that PNG
  // uses. Starting from all ones and inverting at the end are both part of the checksum; for the
  // four bytes "IEND" the result is 0xAE426082.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Writes the most significant byte first, as PNG fields and the Adler-32 trailer require: 20000
// (0x4E20) becomes 00 00 4E 20.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length field counts only the data, while the CRC covers the type and the data, so the two
// are joined before the checksum is taken. The type must have at least four characters, since
// exactly four are read.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  put32(out, crc32(typed));
}

// Deflate bits, least significant first; Huffman codes go in most significant bit first.
class BitWriter {
 public:
  // For plain deflate fields such as the block header: bits(1, 2) sends 1, then 0.
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) push((value >> i) & 1);
  }
  // For Huffman codes: code(0x30, 8) sends 0 0 1 1 0 0 0 0. Swapping this with bits() would still
  // give a stream of the same length, but one that decodes to something else.
  void code(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) push((value >> i) & 1);
  }
  // Pads a partly filled last byte with zero bits. The state is not reset, so call this once,
  // after the last bit; a second call would append the partial byte again.
  std::string finish() {
    if (used_) out_.push_back(static_cast<char>(current_));
    return out_;
  }

 private:
  // Fills each byte from its lowest bit upwards. Between calls used_ is 0 to 7 and current_ holds
  // only the bits not yet written out.
  void push(unsigned bit) {
    current_ |= bit << used_;
    if (++used_ == 8) {
      out_.push_back(static_cast<char>(current_));
      current_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  unsigned current_ = 0;
  int used_ = 0;
};

// A black 8-bit PNG of w x h pixels, grey (colour type 0) or RGB (2): its zlib stream of zero bytes is one literal and
// repeated copies of 258 bytes at distance 1 in a fixed-Huffman block, a few bits each.
std::string black_png(std::uint32_t w, std::uint32_t h, int colour_type) {
  const std::uint64_t channels = colour_type == 2 ? 3 : 1;
  // Every row starts with a filter byte, here 0 like the pixels, hence the + 1. At 20000 x 20000,
  // RGB gives 20000 * 60001 = 1,200,020,000 bytes and grey 400,020,000.
  const std::uint64_t total = static_cast<std::uint64_t>(h) * (w * channels + 1);
  BitWriter bw;
  bw.bits(1, 1);         // final block
  bw.bits(1, 2);         // fixed Huffman codes
  bw.code(0x30, 8);      // literal 0
  // The literal above is the first byte, which gives the copies something to repeat. Both
  // dimensions must be nonzero: a height of 0 makes total 0 and this subtraction wraps around.
  std::uint64_t left = total - 1;
  // Each copy costs 13 bits and may overlap its own output, so distance 1 repeats the previous
  // zero 258 times. The 20000 x 20000 RGB picture takes 4,651,240 copies, about 7.6 MB.
  for (; left >= 258; left -= 258) {
    bw.code(0xC5, 8);  // length 258 (symbol 285)
    bw.code(0, 5);     // distance 1
  }
  // The remainder, under 258 bytes, goes out as single literals; the 20000 x 20000 RGB picture
  // leaves 79.
  for (; left > 0; --left) bw.code(0x30, 8);
  bw.code(0, 7);  // end of block
  std::string idat = "\x78\x01" + bw.finish();
  // With zero bytes the low sum stays at its starting 1, and the high sum grows by 1 per byte, so
  // it equals the length modulo 65521. Three zeros would give 0x00030001.
  put32(idat, static_cast<std::uint32_t>((total % 65521) << 16 | 1));  // Adler-32 of zeros

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr += '\x08';                                  // depth 8
  ihdr += static_cast<char>(colour_type);
  // The explicit length is needed because all three bytes are NUL; a plain C string would end
  // before the first one.
  ihdr += std::string("\x00\x00\x00", 3);  // no interlace
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", "");
  return png;
}

// This is the peak of the whole process and never falls, so the difference between two readings
// shows how far the peak rose in between. Linux reports it in KiB.
long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---- Colour class --------------------------------------------------------------------------------

TEST(ClassifyRasterColor, ClassesOfBuiltImages) {
  // The two logos bracket the colour threshold: on 40 x 40 pixels, 12 red ones must fail and 11
  // must still pass. The other pictures cover what must not count as colour: black on white, mid
  // grey, near white, and red at alpha 10 of 255.
  QImage logo = filled(40, 40, Qt::white);
  for (int i = 0; i < 12; ++i) logo.setPixelColor(i, 0, QColor(220, 30, 30));
  QImage eleven = filled(40, 40, Qt::white);
  for (int i = 0; i < 11; ++i) eleven.setPixelColor(i, 0, QColor(220, 30, 30));
  QImage text_on_white = filled(40, 40, Qt::white);
  for (int i = 0; i < 40; ++i) text_on_white.setPixelColor(i, 5, Qt::black);
  QImage grey_photo = filled(40, 40, QColor(128, 128, 128));
  QImage faint = filled(40, 40, Qt::white);
  for (int i = 0; i < 40; ++i) faint.setPixelColor(i, 0, QColor(250, 240, 250));  // near white: skipped
  QImage transparent_colour = filled(40, 40, QColor(255, 0, 0, 10));

  // The media name takes part in the verdict as well as the bytes. Upper-case extensions must
  // work, a name without an extension is sent to review even though its bytes are a valid PNG, and
  // an empty name leaves the choice to the bytes.
  struct Case {
    std::string name, bytes, media;
    Verdict expected;
  } cases[] = {
      {"white png", encode(filled(30, 20, Qt::white), "PNG"), "word/media/a.png", {"pass", "黑白"}},
      {"transparent png", encode(filled(30, 20, Qt::transparent), "PNG"), "a.PNG", {"pass", "黑白"}},
      {"barely transparent colour", encode(transparent_colour, "PNG"), "a.png", {"pass", "黑白"}},
      {"pale pixels are neither colour nor grey", encode(faint, "PNG"), "a.png", {"pass", "黑白"}},
      {"12 coloured pixels", encode(logo, "PNG"), "logo.png", {"fail", "发现彩色内容"}},
      {"11 coloured pixels", encode(eleven, "PNG"), "logo.png", {"pass", "黑白"}},
      {"black text", encode(text_on_white, "BMP"), "x.bmp", {"pass", "黑白"}},
      {"grey photograph", encode(grey_photo, "JPG"), "photo.jpeg", {"review", "灰度内容"}},
      {"red jpeg", encode(filled(64, 64, Qt::red, QImage::Format_RGB32), "JPG"), "photo.JPG", {"fail", "发现彩色内容"}},
      {"grey scale model", encode(filled(20, 20, Qt::gray).convertToFormat(QImage::Format_Grayscale8), "PNG"), "g.png",
       {"review", "灰度内容"}},
      {"gif", "GIF89a\x01\x00\x01\x00", "word/media/a.gif", {"review", "格式不支持自动判色"}},
      {"no extension", encode(filled(4, 4, Qt::white), "PNG"), "word/media/image", {"review", "格式不支持自动判色"}},
      {"no name: the bytes decide", encode(filled(4, 4, Qt::white), "PNG"), "", {"pass", "黑白"}},
      {"corrupt jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(300, '\x5A'), "a.jpg",
       {"review", "图片无法解码"}},
      {"empty bytes", "", "a.png", {"review", "图片无法解码"}},
      {"a gif named png", encode(filled(4, 4, Qt::white), "GIF"), "a.png", {"review", "图片无法解码"}},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the trace names the one that
  // failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ofi::classify_raster_color(c.bytes, c.media), c.expected);
  }
}

TEST(ClassifyRasterColor, LargeImageIsReducedBeforeCounting) {
  // 3000 x 3000 with a coloured band of 2 % of the rows: still coloured after reduction.
  QImage big = filled(3000, 3000, Qt::white, QImage::Format_RGB32);
  // The blue rows form one solid block, so merging neighbouring pixels during reduction leaves
  // most of the band blue instead of fading it into the white.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 3000; ++x) big.setPixel(x, y, qRgb(0, 0, 255));
  EXPECT_EQ(ofi::classify_raster_color(encode(big, "PNG"), "big.png"), (Verdict{"fail", "发现彩色内容"}));
}

TEST(ClassifyRasterColor, HugeDeclaredImageNeedsNoLargeAllocation) {
  // 20000 x 20000 pixels in a file of a few megabytes: RGB can be read at the reduced size, grey
  // only whole (400 MB), so it is refused.
  const struct {
    int colour_type;
    // Both pictures are entirely black, so the RGB one counts as black and white once it is read;
    // only the way it can be read separates the two verdicts.
    Verdict expected;
  } cases[] = {{2, {"pass", "黑白"}}, {0, {"review", "图片无法解码"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour_type);
    const std::string png = black_png(20000, 20000, c.colour_type);
    // Shows that the input itself is small: the RGB file, the larger of the two, is about 7.6 MB
    // against a limit of 8 MiB.
    ASSERT_LT(png.size(), 8u * 1024 * 1024);
    // Read after the PNG is built, so that the memory spent on building it is already part of the
    // peak and is not charged to the classifier.
    const long before = max_rss_kib();
    EXPECT_EQ(ofi::classify_raster_color(png, "huge.png"), c.expected);
    // Dividing by 1024 turns KiB into MiB. Holding the whole picture would take about 400 MB for
    // grey and 1.2 GB for RGB, both well over the limit of 200.
    EXPECT_LT((max_rss_kib() - before) / 1024, 200) << "the decode held the whole picture";
  }
}

// A small JPEG whose frame header is rewritten to declare 60000 x 60000 pixels: decoding it, a
// progressive one above all, would claim gigabytes of buffers.
std::string huge_declared_jpeg(bool progressive) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(progressive);
  writer.write(filled(16, 16, Qt::red, QImage::Format_RGB32));
  std::string jpeg = bytes.toStdString();
  // Start-of-frame markers: FF C2 opens a progressive frame and FF C0 a baseline one, so the
  // search must match the mode that was written.
  const std::string sof = progressive ? "\xFF\xC2" : "\xFF\xC0";
  const auto at = jpeg.find(sof);
  // An empty result tells the caller that no frame header was found; the test asserts against it
  // before classifying.
  if (at == std::string::npos) return "";
  // After the marker come two length bytes and one precision byte, which puts the height at offset
  // 5 and the width at 7. Each is big-endian, so 60000 (0xEA60) is stored as EA 60. The compressed
  // data still describes 16 x 16 pixels.
  for (std::size_t i : {at + 5, at + 7}) {  // height, then width
    jpeg[i] = static_cast<char>(60000 >> 8);
    jpeg[i + 1] = static_cast<char>(60000 & 0xFF);
  }
  return jpeg;
}

// Both modes must end in the same verdict as a corrupt file. The declared size is 3.6 billion
// pixels, although the file holds only a 16 x 16 picture.
TEST(ClassifyRasterColor, HugeDeclaredJpegIsRefusedBeforeDecoding) {
  for (bool progressive : {true, false}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const std::string jpeg = huge_declared_jpeg(progressive);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(ofi::classify_raster_color(jpeg, "huge.jpg"), (Verdict{"review", "图片无法解码"}));
  }
}

// ---- Pictures in documents ----------------------------------------------------------------------

const std::string IMAGE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// Returns one complete run. Both arguments are pasted in unescaped, so they must be valid
// attribute text, and the enclosing part has to declare the namespace prefixes. The name is what
// the tests expect back as object_id.
std::string inline_picture(const std::string& rid, const std::string& name = "图片 1") {
  return "<w:r><w:drawing><wp:inline><wp:extent cx=\"100\" cy=\"100\"/><wp:docPr id=\"1\" name=\"" + name +
         "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + rid +
         "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// The result must begin with <w:r> and end with </w:r> exactly, because the alternate-content test
// cuts those tags off by length.
std::string anchored_picture(const std::string& rid) {
  return "<w:r><w:drawing><wp:anchor><wp:positionH relativeFrom=\"page\"><wp:posOffset>0</wp:posOffset>"
         "</wp:positionH><wp:extent cx=\"100\" cy=\"100\"/><wp:docPr id=\"2\" name=\"浮动\"/><a:graphic><a:graphicData>"
         "<pic:pic><pic:blipFill><a:blip r:embed=\"" +
         rid + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

TEST(InspectPictures, HostParagraphColourAndLayout) {
  QImage logo = filled(40, 40, Qt::white);
  // Twenty green pixels, clear of the 12 that already count as colour.
  for (int i = 0; i < 20; ++i) logo.setPixelColor(i, 3, QColor(0, 160, 0));
  // Alternate content inside one run: the DrawingML drawing and its VML copy.
  const std::string drawing = anchored_picture("rColour");
  // Removes the outer run so that the drawing can sit inside mc:Choice: 5 characters of <w:r> at
  // the front and 6 of </w:r> at the back, 11 in total.
  const std::string vml_copy =
      "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + drawing.substr(5, drawing.size() - 11) +
      "</mc:Choice><mc:Fallback><w:pict><v:shape id=\"_x0000_i1025\"><v:imagedata r:id=\"rColour\"/></v:shape>"
      "</w:pict></mc:Fallback></mc:AlternateContent></w:r>";
  // Yields eight pictures in document order: one inline, one anchored, one in a table cell, the
  // drawing and its VML copy, then three whose relationship is external, absent or a GIF. The last
  // paragraph has a blip without any reference and must add no picture.
  const std::string body =
      "<w:p><w:pPr><w:jc w:val=\"center\"/><w:ind w:left=\"420\" w:hangingChars=\"100\"/></w:pPr>" +
      inline_picture("rWhite") + "<w:r><w:rPr><w:sz w:val=\"24\"/></w:rPr><w:t>图</w:t></w:r></w:p>" +
      "<w:p>" + anchored_picture("rColour") + "</w:p>" +
      "<w:tbl><w:tr><w:tc><w:p>" + inline_picture("rWhite") + "</w:p></w:tc></w:tr></w:tbl>" +
      "<w:p>" + vml_copy + "</w:p>" +
      "<w:p>" + inline_picture("rOut") + inline_picture("rMissing") + inline_picture("rGif") + "</w:p>" +
      "<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip/>"
      "</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  DocxBuilder builder;
  // No relationship is declared for rMissing, on purpose: that picture must still be listed, with
  // its colour left to review.
  builder.body(body)
      .raw("word/media/white.png", encode(filled(8, 8, Qt::white), "PNG"))
      .raw("word/media/logo.png", encode(logo, "PNG"))
      .raw("word/media/anim.gif", encode(filled(4, 4, Qt::white), "GIF"))
      .relationship("word/document.xml", "rWhite", IMAGE_REL, "media/white.png")
      .relationship("word/document.xml", "rColour", IMAGE_REL, "media/logo.png")
      .relationship("word/document.xml", "rOut", IMAGE_REL, "http://example.com/x.png", true)
      .relationship("word/document.xml", "rGif", IMAGE_REL, "media/anim.gif");
  auto pictures = ofi::inspect_pictures(*docx::Document::from_bytes(builder.bytes()));
  // An assertion that stops the test, because the code below indexes all eight entries.
  ASSERT_EQ(pictures.size(), 8u);

  const auto& first = pictures[0];
  EXPECT_EQ(first.picture_index(), 1);
  EXPECT_EQ(first.part_name(), "word/document.xml");
  EXPECT_EQ(first.media_name(), "word/media/white.png");
  EXPECT_EQ(first.layout_type(), "inline");
  EXPECT_EQ(first.paragraph_index(), 1);
  EXPECT_EQ(first.object_id(), "图片 1");
  EXPECT_EQ(first.alignment(), "居中");
  // Indents are stored in twentieths of a point: 420 / 20 = 21.
  EXPECT_EQ(first.left_indent_pt(), 21);
  // Character indents are stored in hundredths, and a hanging one counts as negative: hangingChars
  // 100 gives -1.0.
  EXPECT_EQ(first.first_indent_chars(), -1.0);
  // Sizes are stored in half-points, so 24 gives 12. The size comes from the text run beside the
  // picture; the later inline pictures have no text in their paragraph and expect the missing-size
  // reason.
  EXPECT_EQ(first.font_size_pt(), 12.0);
  EXPECT_EQ(first.color_state(), "pass");
  EXPECT_EQ(first.color_actual(), "黑白");
  EXPECT_EQ(first.review_reason(), "");

  struct Row {
    std::string layout;
    // Empty for a picture in a table cell. The body paragraph after the table is number 3, so the
    // cell's paragraph does not advance the count either.
    std::optional<long long> paragraph;
    std::string object_id, state, actual, reason;
  } rows[] = {
      {"anchor", 2, "浮动", "fail", "发现彩色内容", "浮动或复杂图片"},
      {"inline", std::nullopt, "图片 1", "pass", "黑白", "字符单位缺少统一字号"},  // table cell
      {"anchor", 3, "浮动", "fail", "发现彩色内容", "浮动或复杂图片"},           // alternate content: DrawingML
      {"shape", 3, "_x0000_i1025", "fail", "发现彩色内容", "浮动或复杂图片"},     // and its VML copy
      {"inline", 4, "图片 1", "review", "图片关系无法读取", "字符单位缺少统一字号"},
      {"inline", 4, "图片 1", "review", "图片关系无法读取", "字符单位缺少统一字号"},
      {"inline", 4, "图片 1", "review", "格式不支持自动判色", "字符单位缺少统一字号"},
  };
  // The first picture was checked above, so row i belongs to pictures[i + 1], whose one-based
  // index is i + 2.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i + 2);
    const auto& p = pictures[i + 1];
    EXPECT_EQ(p.picture_index(), static_cast<long long>(i + 2));
    EXPECT_EQ(p.layout_type(), rows[i].layout);
    EXPECT_EQ(p.paragraph_index(), rows[i].paragraph);
    EXPECT_EQ(p.object_id(), rows[i].object_id);
    EXPECT_EQ(p.color_state(), rows[i].state);
    EXPECT_EQ(p.color_actual(), rows[i].actual);
    EXPECT_EQ(p.review_reason(), rows[i].reason);
  }
  // This is the rOut picture: its target lies outside the package, so there is no media part to
  // name.
  EXPECT_EQ(pictures[5].media_name(), "");
}

TEST(InspectPictures, HeaderPicturesCountAmongTheHeadersParagraphs) {
  // The picture is in the third paragraph only if the one inside the table cell is counted, so a
  // header numbers its paragraphs differently from the body, where table cells are left out.
  const std::string header = std::string("<?xml version=\"1.0\"?><w:hdr ") + testing::OOXML_NAMESPACES +
                             "><w:p/><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p>" + inline_picture("rH") +
                             "</w:p></w:hdr>";
  DocxBuilder builder;
  // Relationship ids belong to the part that declares them, so rH and rB are registered separately
  // even though both lead to the same image.
  builder.body("<w:p>" + inline_picture("rB") + "</w:p>")
      .related("rIdH", "header", "word/header1.xml", header)
      .raw("word/media/h.png", encode(filled(4, 4, Qt::white), "PNG"))
      .relationship("word/header1.xml", "rH", IMAGE_REL, "media/h.png")
      .relationship("word/document.xml", "rB", IMAGE_REL, "media/h.png");
  testing::TempDir dir;
  auto pictures = ofi::inspect_pictures(builder.write(dir / "h.docx"));
  ASSERT_EQ(pictures.size(), 2u);
  // Finds the header's picture by part name, so the test does not depend on which part is listed
  // first.
  const auto& in_header = pictures[0].part_name() == "word/header1.xml" ? pictures[0] : pictures[1];
  // Picture numbers start again at 1 in the header, although the document body has a picture of
  // its own.
  EXPECT_EQ(in_header.picture_index(), 1);
  EXPECT_EQ(in_header.paragraph_index(), 3);
  EXPECT_EQ(in_header.media_name(), "word/media/h.png");
  EXPECT_EQ(in_header.color_actual(), "黑白");
}

TEST(InspectPictures, PartsThatCannotBeReadFailTheCall) {
  testing::TempDir dir;
  // Not a zip archive at all, so opening it must throw; the kind of exception is left open here.
  testing::write_file(dir / "x.docx", "no zip");
  EXPECT_ANY_THROW(ofi::inspect_pictures(dir / "x.docx"));
  EXPECT_ANY_THROW(ofi::inspect_textboxes(dir / "x.docx"));
  EXPECT_ANY_THROW(ofi::inspect_native_shape_groups(dir / "x.docx"));

  DocxBuilder broken;
  // The package is sound and the body has no pictures, but the footer's XML breaks off inside its
  // first tag. All three calls must report that as an XmlError instead of skipping the part and
  // returning an incomplete result.
  broken.body("<w:p/>").raw("word/footer1.xml", "<w:ftr");
  auto path = broken.write(dir / "broken.docx");
  EXPECT_THROW(ofi::inspect_pictures(path), xml::XmlError);
  EXPECT_THROW(ofi::inspect_textboxes(path), xml::XmlError);
  EXPECT_THROW(ofi::inspect_native_shape_groups(path), xml::XmlError);
}

}  // namespace
}  // namespace tessaly
