// Images of 1 to 9 samples a side, with up to 3 levels, grey and RGB, coded
// losslessly by the test encoder (whose analysis mirrors lines of one and two
// samples like any other): at every magnification from the smallest to 2,
// a whole read and reads of 1 and of 3 rows, each continuing the one before,
// equal the encoder's image at that level (its zero-detail enlargement at 2);
// full resolution gives back the pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lt_math.h"
#include "lti_scene.h"
#include "mg3_coded_image.h"
#include "mg3_enc_expect.h"
#include "mg3_enc_pictures.h"
#include "mg3_open_file.h"

namespace Rastrel {
namespace {

using TestSupport::OpenFile;

// The scenes of a level: the whole of it, then rows of `rows` top to bottom.
std::vector<LTIScene> scenesOf(const mg3test::PixelImage& level, double mag, lt_int32 rows) {
  const auto w = static_cast<lt_int32>(level.width);
  const auto h = static_cast<lt_int32>(level.height);
  std::vector<LTIScene> out;
  for (lt_int32 y = 0; y < h; y += rows) out.emplace_back(0, y, w, std::min(rows, h - y), mag);
  return out;
}

// Reads every scene of the level as whole, 1-row and 3-row scenes; each must
// equal the level's samples, clamped to the 8-bit range.
void expectLevel(MrSIDImageReader& reader, const mg3test::PixelImage& level, double mag) {
  uint32_t w = 0, h = 0;
  ASSERT_EQ(reader.getDimsAtMag(mag, w, h), LT_STS_Success);
  ASSERT_EQ(w, level.width);
  ASSERT_EQ(h, level.height);
  for (lt_int32 rows : {static_cast<lt_int32>(level.height), 1, 3}) {
    for (const LTIScene& scene : scenesOf(level, mag, rows)) {
      SCOPED_TRACE(testing::Message() << "mag " << mag << ", rows " << scene.getUpperLeftRow() << " to "
                                      << scene.getLowerRightRow());
      std::vector<lt_int32> got;
      ASSERT_EQ(readScene(reader, scene, got), LT_STS_Success);
      ASSERT_EQ(got, expectedScene(level.bands, scene, 255));
    }
  }
}

// One image coded losslessly, read at every magnification it reports and at 2.
void expectImage(std::uint32_t width, std::uint32_t height, std::uint16_t bands, std::uint8_t levels,
                 std::uint32_t seed) {
  mg3test::EncoderOptions options;
  options.levels = levels;
  options.subblockSize = 4;
  if (bands == 3) options.colourTransform = mg3test::kColourFromRgb;
  const mg3test::PixelImage pixels = mg3test::noiseImage(width, height, bands, 0, 255, seed);
  const mg3test::EncodedImage image = mg3test::encodeImage(pixels, options);
  OpenFile file(image.file());
  ASSERT_EQ(file.status, LT_STS_Success);
  MrSIDImageReader& reader = *file.reader;
  EXPECT_EQ(reader.getMinMagnification(), std::ldexp(1.0, -levels));
  expectLevel(reader, pixels, 1.0);
  for (lt_int32 k = 1; k <= levels; ++k) expectLevel(reader, image.lowPass[k], levelToMag(k));
  expectLevel(reader, mg3test::zeroDetailEnlargement(pixels, 1), 2.0);
}

TEST(SmallLevels, EveryLevelAndEnlargementOfImagesUpToNineSamplesASide) {
  std::uint32_t seed = 2024;
  int failedImages = 0;
  for (std::uint16_t bands : {1, 3})
    for (std::uint32_t width = 1; width <= 9; ++width)
      for (std::uint32_t height = 1; height <= 9; ++height)
        for (std::uint8_t levels = 0; levels <= 3; ++levels) {
          SCOPED_TRACE(testing::Message() << width << " x " << height << " x " << bands << ", " << int(levels)
                                          << " levels");
          expectImage(width, height, bands, levels, ++seed);
          if (HasFailure() && ++failedImages >= 5) FAIL() << "more images fail";
        }
}

}  // namespace
}  // namespace Rastrel
