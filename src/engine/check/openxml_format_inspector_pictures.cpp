// Pictures: the picture inspector and the colour class of raster images. Images are decoded with
// QImageReader at the reduced size where the decoder supports it and only when the memory the
// decode needs stays under an allocation limit, so a small hostile file cannot claim gigabytes.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <unordered_set>

#include "engine/base/text.h"
#include "engine/check/openxml_format_inspector.h"
#include "engine/docx/document.h"
#include "engine/docx/package.h"

namespace tessaly::openxml_format_inspector {

namespace {

using Verdict = std::pair<std::string, std::string>;

constexpr int MAX_SIDE = 1400;
// Bytes one decode may need: the decoded picture, or a progressive JPEG's coefficient buffers.
constexpr std::uint64_t DECODE_LIMIT_BYTES = 128ull * 1024 * 1024;

Verdict undecodable() { return {"review", "图片无法解码"}; }

std::string extension_of(std::string_view name) {
  auto slash = name.rfind('/');
  auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return text::lower(base.substr(dot));
}

// The size that fits within MAX_SIDE x MAX_SIDE keeping the proportions; a smaller size is kept.
QSize reduced_size(const QSize& size) {
  if (size.width() <= MAX_SIDE && size.height() <= MAX_SIDE) return size;
  return size.scaled(MAX_SIDE, MAX_SIDE, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// True when Qt's PNG reader can read this image row by row at a reduced size: 8-bit RGB or RGBA,
// not interlaced. Other PNGs (grey, palette, 16-bit, interlaced) are decoded whole first.
bool png_reads_reduced(std::string_view bytes) {
  if (bytes.size() <= 28 || bytes.substr(12, 4) != "IHDR") return false;
  const auto depth = static_cast<unsigned char>(bytes[24]);
  const auto colour_type = static_cast<unsigned char>(bytes[25]);
  const auto interlace = static_cast<unsigned char>(bytes[28]);
  return depth == 8 && (colour_type == 2 || colour_type == 6) && interlace == 0;
}

// True when a JPEG's frame is progressive (SOF2, SOF6, SOF10, SOF14): its decoder keeps the
// coefficients of the whole image.
bool jpeg_progressive(std::string_view bytes) {
  std::size_t pos = 2;
  while (pos + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) != 0xFF) return false;
    const auto marker = static_cast<unsigned char>(bytes[pos + 1]);
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) return true;
    if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xDA)
      return false;
    const std::size_t length = (static_cast<unsigned char>(bytes[pos + 2]) << 8) | static_cast<unsigned char>(bytes[pos + 3]);
    pos += 2 + length;
  }
  return false;
}

std::uint64_t area(const QSize& size) {
  return static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height());
}

// The bytes the decode is expected to allocate at its largest.
std::uint64_t decode_cost(const QByteArray& format, bool scaled, const QSize& full, const QSize& target,
                          std::string_view bytes) {
  if (format == "jpeg") {
    if (jpeg_progressive(bytes)) return area(full) * 6;
    // The JPEG decoder reduces by 1/2, 1/4 or 1/8 while decoding and scales the rest.
    if (scaled) return std::max(area(full) / 64, area(target) * 4) * 4;
    return area(full) * 4;
  }
  if (format == "png" && scaled && png_reads_reduced(bytes)) return area(target) * 4;
  return area(full) * 4;
}

std::optional<QImage> decode_reduced(std::string_view bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  const QByteArray format = reader.format();
  if (format != "png" && format != "jpeg" && format != "bmp") return std::nullopt;
  const QSize full = reader.size();
  if (!full.isValid() || full.isEmpty()) return std::nullopt;
  const QSize target = reduced_size(full);
  const bool reduce = target != full;
  const bool scaled = reduce && reader.supportsOption(QImageIOHandler::ScaledSize);
  if (decode_cost(format, scaled, full, target, bytes) > DECODE_LIMIT_BYTES) return std::nullopt;
  if (scaled) reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  if (image.size() != target)
    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  image = image.convertToFormat(QImage::Format_RGBA8888);
  if (image.isNull()) return std::nullopt;
  return image;
}

Verdict classify_pixels(const QImage& image) {
  std::uint64_t visible = 0, coloured = 0, grey = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      const uchar* p = row + 4 * x;
      const int r = p[0], g = p[1], b = p[2], a = p[3];
      const int lo = std::min({r, g, b});
      if (a < 16 || lo >= 245) continue;
      ++visible;
      const int hi = std::max({r, g, b});
      if (hi - lo >= 18) {
        ++coloured;
      } else {
        const double mean = (r + g + b) / 3.0;
        if (mean > 20 && mean < 235) ++grey;
      }
    }
  }
  if (visible == 0) return {"pass", "黑白"};
  const double visible_d = static_cast<double>(visible);
  const auto floor_share = static_cast<std::uint64_t>(visible_d * 0.003);
  if (coloured >= 12 && coloured >= floor_share && coloured / visible_d >= 0.003) return {"fail", "发现彩色内容"};
  if (grey / visible_d >= 0.08) return {"review", "灰度内容"};
  return {"pass", "黑白"};
}

std::string relationship_id_of(const xml::Node& image) {
  for (auto name : {"embed", "link", "id"})
    if (auto value = attr(image, name); !value.empty()) return value;
  return "";
}

std::vector<InlinePictureFormat> inspect_package_pictures(const docx::Package& package) {
  std::vector<InlinePictureFormat> out;
  const StyleResolver resolver(package);
  std::map<std::string, Verdict> verdicts;  // per media name, for pictures used more than once
  for (const auto& part : supported_xml_parts(package)) {
    const xml::Document& doc = package.xml(part);
    const auto targets = relationship_targets(package, part);
    const auto numbers = top_paragraph_indices(doc.root());
    std::unordered_set<xml::Node, xml::NodeHash> seen;
    long long ordinal = 0;
    for (const auto& element : doc.root().descendant_elements()) {
      const std::string local = element.local_name();
      if (local != "blip" && local != "imagedata") continue;
      const std::string rid = relationship_id_of(element);
      if (rid.empty()) continue;
      xml::Node container = ancestor(element, {"pict", "shape", "anchor", "inline"}, true);
      if (!container) container = element;
      if (!seen.insert(container).second) continue;

      InlinePictureFormatFields f;
      f.picture_index = ++ordinal;
      f.part_name = part;
      f.relationship_id = rid;
      f.layout_type = container.local_name();
      f.object_id = object_id(container, part + ":picture:" + std::to_string(ordinal));
      const xml::Node host = ancestor(container, {"p"}, false);
      f.paragraph_index = paragraph_number(numbers, host);
      FontSizeReading size{std::nullopt, "字符单位缺少统一字号"};
      if (host) {
        const auto values = effective_paragraph_values(host, &resolver);
        f.alignment = values.alignment;
        f.left_indent_pt = values.left_indent_pt;
        f.right_indent_pt = values.right_indent_pt;
        f.first_indent_pt = values.first_indent_pt;
        f.first_indent_chars = values.first_indent_chars;
        size = paragraph_font_size(host, &resolver);
      } else {
        f.alignment = "左对齐";
      }
      f.font_size_pt = size.size_pt;

      if (auto it = targets.find(rid); it != targets.end()) f.media_name = it->second;
      Verdict verdict{"review", "图片关系无法读取"};
      if (!f.media_name.empty() && package.has_part(f.media_name)) {
        auto cached = verdicts.find(f.media_name);
        if (cached == verdicts.end()) {
          Verdict fresh = undecodable();
          try {
            fresh = classify_raster_color(package.read(f.media_name), f.media_name);
          } catch (const std::exception&) {
            // Damaged data or data above the input limits: the picture cannot be judged.
          }
          cached = verdicts.emplace(f.media_name, fresh).first;
        }
        verdict = cached->second;
      }
      f.color_state = verdict.first;
      f.color_actual = verdict.second;
      f.review_reason = f.layout_type != "inline" ? "浮动或复杂图片" : size.reason;
      out.emplace_back(std::move(f));
    }
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> classify_raster_color(std::string_view bytes, std::string_view media_name) {
  if (!media_name.empty()) {
    const auto ext = extension_of(media_name);
    if (ext != ".bmp" && ext != ".jpg" && ext != ".jpeg" && ext != ".png") return {"review", "格式不支持自动判色"};
  }
  try {
    auto image = decode_reduced(bytes);
    if (!image) return undecodable();
    return classify_pixels(*image);
  } catch (const std::bad_alloc&) {
    return undecodable();
  } catch (const std::exception&) {
    return undecodable();
  }
}

std::vector<InlinePictureFormat> inspect_pictures(const std::filesystem::path& path) {
  auto package = docx::Package::open(path);
  return inspect_package_pictures(*package);
}

std::vector<InlinePictureFormat> inspect_pictures(const docx::Document& document) {
  return inspect_package_pictures(document.package());
}

}  // namespace tessaly::openxml_format_inspector
