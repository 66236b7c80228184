/*
 * Tests image resizing in two forms. Raw pixel buffers are compared byte for byte with stored
 * results, while QImage pictures are checked by their properties: flat colours stay exact, regions
 * stay apart and transparent surroundings do not darken an edge. Bad input makes the buffer form
 * throw and the picture form return a null image. The last test covers fit_within, which picks a
 * target size inside given bounds. The stored cases are read from the source folder at run time.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include <QColor>
#include <QImage>

#include "engine/base/image_resample.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

using image_resample::Filter;
using image_resample::Pixels;
using image_resample::resample;

// Pixels resized once by the reference imaging library (data/generate_image_resample_cases.py):
// shrinking and enlarging, one channel and three, both filters.
TEST(ImageResample, EqualsTheReferenceResize) {
  const auto cases = nlohmann::json::parse(
      testing::read_file(testing::source_dir() / "tests/engine/base/data/image_resample_cases.json"));
  for (const auto& c : cases) {
    const std::string filter = c["filter"];
    SCOPED_TRACE(filter + " " + std::to_string(c["width"].get<int>()) + "x" + std::to_string(c["height"].get<int>()) +
                 " to " + std::to_string(c["target_width"].get<int>()) + "x" +
                 std::to_string(c["target_height"].get<int>()));
    Pixels source{c["width"], c["height"], c["channels"], c["pixels"].get<std::vector<std::uint8_t>>()};
    // Every filter name except "lanczos" is run as bicubic, so data for a third filter would need
    // a branch here.
    const Pixels out = resample(source, c["target_width"], c["target_height"],
                                filter == "lanczos" ? Filter::Lanczos : Filter::Bicubic);
    // Exact equality on purpose: a change in weights or rounding that moves one value by a single
    // step fails.
    EXPECT_EQ(out.data, c["expected"].get<std::vector<std::uint8_t>>());
    EXPECT_EQ(out.width, c["target_width"].get<int>());
    EXPECT_EQ(out.channels, c["channels"].get<int>());
  }
}

TEST(ImageResample, SameSizeIsUnchangedAndBadInputIsRefused) {
  const Pixels source{2, 2, 1, {0, 255, 255, 0}};
  EXPECT_EQ(resample(source, 2, 2, Filter::Bicubic).data, source.data);
  EXPECT_THROW(resample(source, 0, 2, Filter::Bicubic), std::invalid_argument);
  // Three by two pixels with one channel need 6 bytes and only 2 are given. Such a buffer has to
  // be refused before filtering, which would read past its end.
  EXPECT_THROW(resample(Pixels{3, 2, 1, {1, 2}}, 1, 1, Filter::Lanczos), std::invalid_argument);
  EXPECT_THROW(resample(Pixels{}, 1, 1, Filter::Lanczos), std::invalid_argument);
}

}  // namespace
}  // namespace tessaly

// The Qt picture form and the fit used by the thumbnails.
using tessaly::image_resample::Filter;
using tessaly::image_resample::fit_within;
using tessaly::image_resample::resample;

namespace {

// Left half one colour, right half another.
QImage halves(int w, int h, QColor left, QColor right) {
  // This constructor leaves the pixels uninitialised, so the loops below must set each one. With
  // an odd width the right part is wider: for w = 7, three columns are left and four are right.
  QImage image(w, h, QImage::Format_RGBA8888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixelColor(x, y, x < w / 2 ? left : right);
  return image;
}

}  // namespace

TEST(ImageResample, KeepsFlatColoursAndSeparatesRegions) {
  struct Case {
    QSize from, to;
    Filter filter;
  };
  const Case cases[] = {
      {{1000, 500}, {220, 110}, Filter::Lanczos}, {{640, 480}, {33, 17}, Filter::Lanczos},
      {{40, 20}, {120, 60}, Filter::Lanczos},     {{1000, 500}, {220, 110}, Filter::Bicubic},
      {{7, 3}, {7, 1}, Filter::Lanczos},          {{3, 7}, {1, 7}, Filter::Bicubic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.width() << "x" << c.from.height() << " -> " << c.to.width() << "x"
                                    << c.to.height());
    // Both halves get the same colour. Filter weights that did not add up to one would shift it,
    // so each pixel has to come back exactly.
    const QImage flat = resample(halves(c.from.width(), c.from.height(), QColor(30, 120, 200), QColor(30, 120, 200)),
                                 c.to, c.filter);
    ASSERT_EQ(flat.size(), c.to);
    EXPECT_EQ(flat.format(), QImage::Format_RGBA8888);
    // ASSERT stops at the first wrong pixel; EXPECT could print thousands of failures for one
    // case.
    for (int y = 0; y < flat.height(); ++y)
      for (int x = 0; x < flat.width(); ++x) ASSERT_EQ(flat.pixelColor(x, y), QColor(30, 120, 200)) << x << "," << y;

    // In very narrow targets the corners lie too close to the colour border to stay pure: going
    // from 3 to 1 columns, the single column mixes both colours.
    if (c.to.width() < 4) continue;
    const QImage split = resample(halves(c.from.width(), c.from.height(), Qt::red, Qt::blue), c.to, c.filter);
    EXPECT_EQ(split.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(split.pixelColor(c.to.width() - 1, c.to.height() - 1), QColor(Qt::blue));
  }
}

TEST(ImageResample, TransparentPixelsLeaveNoFringe) {
  // An opaque white square on a transparent black ground: the edge fades in alpha, never in grey.
  QImage image(100, 100, QImage::Format_RGBA8888);
  image.fill(QColor(0, 0, 0, 0));
  for (int y = 25; y < 75; ++y)
    for (int x = 25; x < 75; ++x) image.setPixelColor(x, y, Qt::white);
  // Averaging the colour channels without regard to alpha would mix in the black of the
  // transparent ground: a pixel drawing equally on both sides would get a red of about 127, not
  // 255.
  const QImage small = resample(image, {20, 20});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const QColor p = small.pixelColor(x, y);
      // Nearly transparent pixels are left out, as their colour hardly shows. Red alone is enough
      // to check, because the picture holds only black and white.
      if (p.alpha() > 8) {
        EXPECT_GE(p.red(), 240) << x << "," << y;
      }
    }
}

TEST(ImageResample, RefusesNullImagesAndEmptySizes) {
  EXPECT_TRUE(resample(QImage(), {10, 10}).isNull());
  EXPECT_TRUE(resample(halves(4, 4, Qt::red, Qt::red), {0, 10}).isNull());
  EXPECT_TRUE(resample(halves(4, 4, Qt::red, Qt::red), {10, -1}).isNull());
}

// The smaller of the two side ratios decides, and it is never above 1: 1000x500 in 220x120 gives
// min(0.22, 0.24) = 0.22, so 220x110. For 5000x1 the height would be 0.044 and is raised to 1. An
// empty size or bound gives a default QSize, which is not valid.
TEST(ImageResample, FitWithinShrinksOnlyAndKeepsTheRatio) {
  struct Case {
    QSize size, bounds, expected;
  };
  const Case cases[] = {
      {{1000, 500}, {220, 120}, {220, 110}}, {{100, 50}, {220, 120}, {100, 50}},
      {{220, 120}, {220, 120}, {220, 120}},  {{500, 1000}, {220, 120}, {60, 120}},
      {{5000, 1}, {220, 120}, {220, 1}},     {{0, 10}, {220, 120}, {}},
      {{10, 10}, {0, 120}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_within(c.size, c.bounds), c.expected) << c.size.width() << "x" << c.size.height();
}
