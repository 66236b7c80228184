#include "engine/base/image_resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tessaly::image_resample {
namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) {
  if (x <= -3.0 || x >= 3.0) return 0.0;
  return sinc(x) * sinc(x / 3.0);
}

// Keys' cubic with a = -0.5.
double bicubic(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

// The weights of every output position along one axis: the first source index and the
// normalised weights from it on.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<double> weights;  // out_size * stride
  int stride = 0;
};

Taps make_taps(int in_size, int out_size, Filter filter) {
  const double support_base = filter == Filter::Lanczos ? 3.0 : 2.0;
  const double scale = static_cast<double>(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);
  const double support = support_base * filter_scale;
  Taps taps;
  taps.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(static_cast<std::size_t>(out_size) * taps.stride, 0.0);
  for (int x = 0; x < out_size; ++x) {
    const double centre = (x + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support + 0.5)));
    const int hi = std::min(in_size, static_cast<int>(std::floor(centre + support + 0.5)));
    const int n = std::min(std::max(0, hi - lo), taps.stride);
    double* w = &taps.weights[static_cast<std::size_t>(x) * taps.stride];
    double total = 0.0;
    for (int j = 0; j < n; ++j) {
      const double d = (lo + j - centre + 0.5) / filter_scale;
      w[j] = filter == Filter::Lanczos ? lanczos3(d) : bicubic(d);
      total += w[j];
    }
    if (total != 0.0)
      for (int j = 0; j < n; ++j) w[j] /= total;
    taps.first[x] = lo;
    taps.count[x] = n;
  }
  return taps;
}

// Planes of premultiplied channels as doubles, 4 per pixel.
using Plane = std::vector<double>;

// The horizontal pass reads the source's scan lines directly, so only the narrowed plane is held
// as doubles.
Plane filter_rows(const QImage& src, int out_w, const Taps* taps) {
  const int in_w = src.width(), h = src.height();
  Plane out(static_cast<std::size_t>(out_w) * h * 4, 0.0);
  for (int y = 0; y < h; ++y) {
    const uchar* line = src.constScanLine(y);
    double* dst = &out[static_cast<std::size_t>(y) * out_w * 4];
    if (!taps) {
      for (int i = 0; i < in_w * 4; ++i) dst[i] = line[i];
      continue;
    }
    for (int x = 0; x < out_w; ++x) {
      const double* w = &taps->weights[static_cast<std::size_t>(x) * taps->stride];
      double acc[4] = {0, 0, 0, 0};
      for (int j = 0; j < taps->count[x]; ++j) {
        const uchar* p = line + static_cast<std::size_t>(taps->first[x] + j) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * w[j];
      }
      for (int c = 0; c < 4; ++c) dst[x * 4 + c] = acc[c];
    }
  }
  return out;
}

Plane filter_columns(const Plane& in, int w, int out_h, const Taps& taps) {
  Plane out(static_cast<std::size_t>(w) * out_h * 4, 0.0);
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  for (int y = 0; y < out_h; ++y) {
    const double* weights = &taps.weights[static_cast<std::size_t>(y) * taps.stride];
    double* dst = &out[static_cast<std::size_t>(y) * row];
    for (int j = 0; j < taps.count[y]; ++j) {
      const double* src = &in[static_cast<std::size_t>(taps.first[y] + j) * row];
      const double wj = weights[j];
      for (std::size_t i = 0; i < row; ++i) dst[i] += src[i] * wj;
    }
  }
  return out;
}

unsigned char to_byte(double v) {
  const double r = std::nearbyint(v);
  return static_cast<unsigned char>(std::clamp(r, 0.0, 255.0));
}

}  // namespace

QImage resample(const QImage& image, const QSize& size, Filter filter) {
  if (image.isNull() || size.width() <= 0 || size.height() <= 0) return {};
  const QImage src = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (src.isNull()) return {};
  const int in_w = src.width(), in_h = src.height();
  const bool narrow = size.width() != in_w;
  const Taps row_taps = narrow ? make_taps(in_w, size.width(), filter) : Taps{};
  Plane plane = filter_rows(src, size.width(), narrow ? &row_taps : nullptr);
  if (size.height() != in_h) plane = filter_columns(plane, size.width(), size.height(), make_taps(in_h, size.height(), filter));

  QImage out(size, QImage::Format_RGBA8888_Premultiplied);
  if (out.isNull()) return {};
  for (int y = 0; y < size.height(); ++y) {
    uchar* line = out.scanLine(y);
    const double* p = &plane[static_cast<std::size_t>(y) * size.width() * 4];
    for (int x = 0; x < size.width(); ++x) {
      // Ringing may leave a colour above its alpha; keep the pixel a valid premultiplied one.
      const unsigned char a = to_byte(p[x * 4 + 3]);
      for (int c = 0; c < 3; ++c) line[x * 4 + c] = std::min(to_byte(p[x * 4 + c]), a);
      line[x * 4 + 3] = a;
    }
  }
  return out.convertToFormat(QImage::Format_RGBA8888);
}

QSize fit_within(const QSize& size, const QSize& bounds) {
  if (size.isEmpty() || bounds.isEmpty()) return {};
  if (size.width() <= bounds.width() && size.height() <= bounds.height()) return size;
  const double scale = std::min(static_cast<double>(bounds.width()) / size.width(),
                                static_cast<double>(bounds.height()) / size.height());
  const int w = std::clamp(static_cast<int>(std::lround(size.width() * scale)), 1, bounds.width());
  const int h = std::clamp(static_cast<int>(std::lround(size.height() * scale)), 1, bounds.height());
  return {w, h};
}

}  // namespace tessaly::image_resample
