#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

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
    const Pixels out = resample(source, c["target_width"], c["target_height"],
                                filter == "lanczos" ? Filter::Lanczos : Filter::Bicubic);
    EXPECT_EQ(out.data, c["expected"].get<std::vector<std::uint8_t>>());
    EXPECT_EQ(out.width, c["target_width"].get<int>());
    EXPECT_EQ(out.channels, c["channels"].get<int>());
  }
}

TEST(ImageResample, SameSizeIsUnchangedAndBadInputIsRefused) {
  const Pixels source{2, 2, 1, {0, 255, 255, 0}};
  EXPECT_EQ(resample(source, 2, 2, Filter::Bicubic).data, source.data);
  EXPECT_THROW(resample(source, 0, 2, Filter::Bicubic), std::invalid_argument);
  EXPECT_THROW(resample(Pixels{3, 2, 1, {1, 2}}, 1, 1, Filter::Lanczos), std::invalid_argument);
  EXPECT_THROW(resample(Pixels{}, 1, 1, Filter::Lanczos), std::invalid_argument);
}

}  // namespace
}  // namespace tessaly
