#pragma once
// Resampling of 8-bit pictures by separable convolution, one channel at a time: a horizontal
// pass, its values rounded to 8 bits, then a vertical pass. When a side shrinks, the filter's
// support widens by the scale, so every output pixel filters over the whole source area it
// covers; when it grows, the support stays the kernel's own. Weights are normalised per output
// pixel and applied in fixed point with 22 fractional bits, each result rounded and clamped to
// 0..255. A side that keeps its size is not filtered.
//
// Channels are treated alike: a caller with alpha premultiplies first if it needs to.
#include <cstddef>
#include <cstdint>
#include <vector>

class QImage;
class QSize;

namespace tessaly::image_resample {

enum class Filter {
  Bicubic,  // cubic convolution, a = -0.5, support 2
  Lanczos,  // Lanczos-3, support 3
};

// A picture as rows of interleaved 8-bit channels.
struct Pixels {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<std::uint8_t> data;  // row by row, width * channels bytes a row, no padding

  std::uint8_t* row(int y) { return data.data() + static_cast<std::size_t>(y) * width * channels; }
  const std::uint8_t* row(int y) const { return data.data() + static_cast<std::size_t>(y) * width * channels; }
};

// `source` resampled to width x height (each at least 1). Throws std::invalid_argument for an
// empty source, a size below 1 or a data size that does not fit the dimensions.
Pixels resample(const Pixels& source, int width, int height, Filter filter);

// A Qt picture at exactly `size`, through the same filter. Colours are filtered premultiplied by
// their alpha, so transparent pixels leave no fringe. The result is RGBA8888 (straight alpha).
// A null image, or a size that is not positive in both directions, gives a null image.
QImage resample(const QImage& image, const QSize& size, Filter filter = Filter::Lanczos);

// The largest size of the same aspect ratio that fits within `bounds`, never larger than
// `size` itself (a picture that fits keeps its size); each side at least 1 px. An empty size
// or empty bounds give an empty size.
QSize fit_within(const QSize& size, const QSize& bounds);

}  // namespace tessaly::image_resample
