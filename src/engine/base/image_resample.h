#pragma once
// Resampling of pictures by separable convolution: each axis is filtered on its own with a
// Lanczos-3 or a bicubic kernel. When an axis shrinks, the kernel's support widens by the scale,
// so every source pixel contributes (no aliasing); when it grows, the kernel keeps its support.
#include <QImage>
#include <QSize>

namespace tessaly::image_resample {

enum class Filter { Lanczos, Bicubic };

// The image at exactly `size`, resampled with `filter`. Colours are filtered premultiplied by
// their alpha, so transparent pixels leave no fringe. The result is RGBA8888 (straight alpha).
// A null image, or a size that is not positive in both directions, gives a null image.
QImage resample(const QImage& image, const QSize& size, Filter filter = Filter::Lanczos);

// The largest size of the same aspect ratio that fits within `bounds`, never larger than
// `size` itself (a picture that fits keeps its size); each side at least 1 px. An empty size
// or empty bounds give an empty size.
QSize fit_within(const QSize& size, const QSize& bounds);

}  // namespace tessaly::image_resample
