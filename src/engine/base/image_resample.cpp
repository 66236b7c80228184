/*
 * Scales 8-bit pictures by weighted sums, one axis at a time. For each output position,
 * coefficients works out a source range and integer weights; horizontal and vertical apply such a
 * table along rows and columns, and clip8 turns each sum back into a byte. The Pixels overload of
 * resample checks its input and runs just the passes needed, while the QImage overload wraps it in
 * conversions to and from premultiplied RGBA. fit_within computes a target size without touching
 * pixels.
 */
#include "engine/base/image_resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <stdexcept>

#include <QImage>
#include <QSize>

namespace tessaly::image_resample {

namespace {

// Taking 8 bits for the pixel value and 2 in reserve from 32 leaves 22 for the fraction, so a
// weight of 1.0 is stored as 4194304.
constexpr int PRECISION_BITS = 32 - 8 - 2;

// Two cubic pieces that meet at 0 when x is 1. The outer one is negative: at 1.5 it gives 0.125 *
// -0.5 = -0.0625, which sharpens edges but can overshoot.
double bicubic(double x) {
  constexpr double a = -0.5;
  if (x < 0.0) x = -x;
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1;
  if (x < 2.0) return (((x - 5) * x + 8) * x - 4) * a;
  return 0.0;
}

double sinc(double x) {
  // The limit at zero; the division below would give NaN there.
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos(double x) {
  if (-3.0 <= x && x < 3.0) return sinc(x) * sinc(x / 3);
  return 0.0;
}

// The weights of one axis: for output position k the source range [first[k], first[k] +
// count[k]) and `size` fixed-point weights starting at weights[k * size].
struct Coefficients {
  int size = 0;
  std::vector<int> first;
  std::vector<int> count;
  std::vector<int> weights;
};

// Halving 8 pixels to 4 with Bicubic gives scale 2, support 4 and size 9. Output 0 has its centre
// at 1.0, so its range runs from -2, cut to 0, up to 5: five weights starting at source pixel 0.
Coefficients coefficients(int in_size, int out_size, Filter filter) {
  double (*kernel)(double) = filter == Filter::Bicubic ? bicubic : lanczos;
  const double kernel_support = filter == Filter::Bicubic ? 2.0 : 3.0;
  const double scale = static_cast<double>(static_cast<float>(in_size)) / out_size;
  // Never below 1: enlarging keeps the kernel at its own width, while shrinking stretches it.
  const double filterscale = std::max(scale, 1.0);
  const double support = kernel_support * filterscale;
  Coefficients c;
  c.size = static_cast<int>(std::ceil(support)) * 2 + 1;
  c.first.resize(static_cast<std::size_t>(out_size));
  c.count.resize(static_cast<std::size_t>(out_size));
  c.weights.assign(static_cast<std::size_t>(out_size) * static_cast<std::size_t>(c.size), 0);
  std::vector<double> w(static_cast<std::size_t>(c.size));
  for (int xx = 0; xx < out_size; ++xx) {
    // Positions are measured between pixel centres, hence the half added here and again in the
    // kernel's argument.
    const double center = (xx + 0.5) * scale;
    const double ss = 1.0 / filterscale;
    int xmin = static_cast<int>(center - support + 0.5);
    if (xmin < 0) xmin = 0;
    int xmax = static_cast<int>(center + support + 0.5);
    if (xmax > in_size) xmax = in_size;
    // From here on xmax is a count, no longer an end position.
    xmax -= xmin;
    xmax = std::min(xmax, c.size);
    double total = 0.0;
    for (int x = 0; x < xmax; ++x) {
      w[static_cast<std::size_t>(x)] = kernel((x + xmin - center + 0.5) * ss);
      total += w[static_cast<std::size_t>(x)];
    }
    int* out = c.weights.data() + static_cast<std::size_t>(xx) * static_cast<std::size_t>(c.size);
    for (int x = 0; x < xmax; ++x) {
      double k = w[static_cast<std::size_t>(x)];
      // Makes the weights sum to 1 even where the picture's edge cut the range short, so borders
      // do not darken.
      if (total != 0.0) k /= total;
      // The cast drops the fraction, so a half is added away from zero to round to nearest:
      // -0.0625 becomes -262144.
      out[x] = static_cast<int>(k < 0 ? -0.5 + k * (1 << PRECISION_BITS) : 0.5 + k * (1 << PRECISION_BITS));
    }
    c.first[static_cast<std::size_t>(xx)] = xmin;
    c.count[static_cast<std::size_t>(xx)] = std::max(xmax, 0);
  }
  return c;
}

// Negative weights can carry a sum below 0 or above 255; narrowing without the clamp would wrap
// such a pixel round to the opposite extreme.
std::uint8_t clip8(long long value) {
  const long long shifted = value >> PRECISION_BITS;
  return static_cast<std::uint8_t>(std::clamp<long long>(shifted, 0, 255));
}

Pixels horizontal(const Pixels& in, int width, Filter filter) {
  const Coefficients c = coefficients(in.width, width, filter);
  Pixels out{width, in.height, in.channels, {}};
  out.data.resize(static_cast<std::size_t>(width) * in.height * in.channels);
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* src = in.row(y);
    std::uint8_t* dst = out.row(y);
    for (int xx = 0; xx < width; ++xx) {
      const int* k = c.weights.data() + static_cast<std::size_t>(xx) * static_cast<std::size_t>(c.size);
      const int first = c.first[static_cast<std::size_t>(xx)];
      const int count = c.count[static_cast<std::size_t>(xx)];
      for (int ch = 0; ch < in.channels; ++ch) {
        // Starting from one half in fixed point makes the shift in clip8 round instead of
        // truncate: 10.6 becomes 11.1, then 11.
        long long sum = 1LL << (PRECISION_BITS - 1);
        for (int x = 0; x < count; ++x) sum += static_cast<long long>(src[(first + x) * in.channels + ch]) * k[x];
        dst[xx * in.channels + ch] = clip8(sum);
      }
    }
  }
  return out;
}

Pixels vertical(const Pixels& in, int height, Filter filter) {
  const Coefficients c = coefficients(in.height, height, filter);
  Pixels out{in.width, height, in.channels, {}};
  out.data.resize(static_cast<std::size_t>(in.width) * height * in.channels);
  // The same byte offset in each row belongs to the same column and channel, so this pass can
  // treat a row as plain bytes.
  const int row_bytes = in.width * in.channels;
  for (int yy = 0; yy < height; ++yy) {
    const int* k = c.weights.data() + static_cast<std::size_t>(yy) * static_cast<std::size_t>(c.size);
    const int first = c.first[static_cast<std::size_t>(yy)];
    const int count = c.count[static_cast<std::size_t>(yy)];
    std::uint8_t* dst = out.row(yy);
    for (int i = 0; i < row_bytes; ++i) {
      long long sum = 1LL << (PRECISION_BITS - 1);
      for (int y = 0; y < count; ++y) sum += static_cast<long long>(in.row(first + y)[i]) * k[y];
      dst[i] = clip8(sum);
    }
  }
  return out;
}

}  // namespace

Pixels resample(const Pixels& source, int width, int height, Filter filter) {
  if (source.width < 1 || source.height < 1 || source.channels < 1)
    throw std::invalid_argument("image_resample: empty source picture");
  if (width < 1 || height < 1) throw std::invalid_argument("image_resample: target size below 1");
  if (source.data.size() != static_cast<std::size_t>(source.width) * source.height * source.channels)
    throw std::invalid_argument("image_resample: pixel data does not fit the dimensions");
  const bool across = width != source.width;
  const bool down = height != source.height;
  if (!across && !down) return source;
  if (!across) return vertical(source, height, filter);
  // The second pass takes its width from `wide`, so it works on rows that already have the target
  // width.
  Pixels wide = horizontal(source, width, filter);
  return down ? vertical(wide, height, filter) : wide;
}

QImage resample(const QImage& image, const QSize& size, Filter filter) {
  if (image.isNull() || size.width() <= 0 || size.height() <= 0) return {};
  const QImage src = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (src.isNull()) return {};
  Pixels pixels{src.width(), src.height(), 4, {}};
  pixels.data.resize(static_cast<std::size_t>(src.width()) * src.height() * 4);
  const auto row_bytes = static_cast<std::size_t>(src.width()) * 4;
  // Copied line by line because QImage decides its own line stride, while Pixels rows follow each
  // other without gaps.
  for (int y = 0; y < src.height(); ++y) std::memcpy(pixels.row(y), src.constScanLine(y), row_bytes);
  const Pixels scaled = resample(pixels, size.width(), size.height(), filter);

  QImage out(size, QImage::Format_RGBA8888_Premultiplied);
  if (out.isNull()) return {};
  for (int y = 0; y < size.height(); ++y) {
    uchar* line = out.scanLine(y);
    const std::uint8_t* p = scaled.row(y);
    for (int x = 0; x < size.width(); ++x) {
      // Ringing may leave a colour above its alpha; keep the pixel a valid premultiplied one.
      const std::uint8_t a = p[x * 4 + 3];
      for (int c = 0; c < 3; ++c) line[x * 4 + c] = std::min(p[x * 4 + c], a);
      line[x * 4 + 3] = a;
    }
  }
  return out.convertToFormat(QImage::Format_RGBA8888);
}

QSize fit_within(const QSize& size, const QSize& bounds) {
  if (size.isEmpty() || bounds.isEmpty()) return {};
  if (size.width() <= bounds.width() && size.height() <= bounds.height()) return size;
  // The tighter side decides: 4000x1000 within 1000x1000 takes 0.25, not 1.0, and gives 1000x250.
  const double scale = std::min(static_cast<double>(bounds.width()) / size.width(),
                                static_cast<double>(bounds.height()) / size.height());
  // The lower bound matters for thin pictures: 5000x2 within 100x100 scales by 0.02, and the
  // height of 0.04 would round to 0.
  const int w = std::clamp(static_cast<int>(std::lround(size.width() * scale)), 1, bounds.width());
  const int h = std::clamp(static_cast<int>(std::lround(size.height() * scale)), 1, bounds.height());
  return {w, h};
}

}  // namespace tessaly::image_resample
