/*
 * Tests LTIMultiResFilter, which resamples a multi-level SyntheticImageReader by a scale. One
 * table checks how a requested scene maps to a child magnification, a
 * child-pixels-per-output-pixel factor and a read mode. Another test compares whole reads with
 * nearestModel, a separate double-precision nearest-neighbour sampler. A RecordingStage between
 * the filter and the reader logs the child calls, so the number of child reads and strips can be
 * checked. The last tests cover derived size, geo resolution, magnification range and the statuses
 * for refused settings.
 */
#include "assert_recorder.h"
#include "filter_test_helpers.h"
#include "lti_multires_filter.h"
#include "recording_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace Rastrel {
namespace {

// Square three-band child whose levels run from magnification 1 down to 1/2^levels; other
// parameters keep their defaults.
SyntheticImageParams childParams(uint32_t size, uint32_t levels) {
  SyntheticImageParams p;
  p.width = size;
  p.height = size;
  p.numBands = 3;
  p.numLevels = levels;
  return p;
}

// One mapping expectation: a filter with this scale, asked for scene at mag, must choose childMag,
// one factor for both axes, and a mode. Across the table the factor equals childMag / (mag ×
// scale), e.g. "scale 2 at a half" gives 1 / (0.5 × 2) = 1.
struct MapCase {
  const char* name;
  uint32_t levels;  // child magnifications 1/2^levels to 1
  double scale;
  double mag;
  LTIScene scene;  // at mag
  // Passed to the child before the filter initializes; the table gets mode 3 only with this on and
  // an 8-to-1 factor, while the same scene with it off gets mode 1.
  bool rowSampling;
  double childMag;
  double factor;
  // Mode 2 appears where the factor is 1 and the scene lies inside the child; "clipped
  // pass-through" runs past the 256-column child (250 + 10) and so drops to mode 1.
  int32_t mode;
};

TEST(MultiResFilter, MapSceneToChild) {
  // The 0.75 pair marks the boundary between levels 1 and 1/2: exactly 0.75 reads level 1 with
  // factor 1/0.75, while 0.7499 reads level 1/2. A request below the lowest child level clamps to
  // it, so 1/64 on a three-level child reads 1/8 with factor 8.
  const MapCase cases[] = {
      {"own magnification", 3, 1, 1, LTIScene(0, 0, 256, 256, 1), true, 1, 1, 2},
      {"own half", 3, 1, 0.5, LTIScene(0, 0, 128, 128, 0.5), true, 0.5, 1, 2},
      {"0.75 chooses 1", 3, 1, 0.75, LTIScene(0, 0, 100, 100, 0.75), true, 1, 1 / 0.75, 1},
      {"below 0.75 chooses 1/2", 3, 1, 0.7499, LTIScene(0, 0, 100, 100, 0.7499), true, 0.5, 0.5 / 0.7499, 1},
      {"enlarged three times", 3, 1, 3, LTIScene(0, 0, 300, 300, 3), true, 1, 1.0 / 3, 1},
      {"clamped to the minimum", 3, 1, 1.0 / 64, LTIScene(0, 0, 4, 4, 1.0 / 64), true, 0.125, 8, 1},
      {"single magnification, row by row", 0, 1, 0.125, LTIScene(0, 0, 32, 32, 0.125), true, 1, 8, 3},
      {"row sampling off", 0, 1, 0.125, LTIScene(0, 0, 32, 32, 0.125), false, 1, 8, 1},
      {"product of 16 is not row by row", 0, 1, 0.25, LTIScene(0, 0, 64, 64, 0.25), true, 1, 4, 1},
      {"scale 2", 3, 2, 1, LTIScene(0, 0, 512, 512, 1), true, 1, 0.5, 1},
      {"scale 2 at a half", 3, 2, 0.5, LTIScene(0, 0, 256, 256, 0.5), true, 1, 1, 2},
      {"clipped pass-through becomes two-strip", 3, 1, 1, LTIScene(250, 0, 10, 10, 1), true, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticImageReader child(childParams(256, c.levels));
    ASSERT_EQ(child.initialize(), LT_STS_Success);
    child.setRowSampling(c.rowSampling);
    LTIMultiResFilter filter(&child, c.scale, 1.0 / 64, 8, false);
    ASSERT_EQ(filter.initialize(), LT_STS_Success);
    // Outputs start at zero, so a call that leaves them untouched fails the checks below.
    int32_t mode = 0;
    double xf = 0, yf = 0;
    LTIScene childScene;
    // One call fills the mode, both factors and the child scene; only the child scene's
    // magnification is compared, not its position.
    ASSERT_TRUE(filter.mapSceneToChild(c.scene, mode, xf, yf, childScene));
    // Expected magnifications are powers of two, so exact equality holds; the factors come from
    // division and use EXPECT_DOUBLE_EQ.
    EXPECT_EQ(childScene.getMag(), c.childMag);
    EXPECT_DOUBLE_EQ(xf, c.factor);
    EXPECT_DOUBLE_EQ(yf, c.factor);
    EXPECT_EQ(mode, c.mode);
  }
}

// Output pixel (i, j) of a scene samples the child at (floor((x + i) f),
// floor((y + j) f)), clamped to the child at its magnification.
std::vector<uint8_t> nearestModel(const SyntheticImageParams& child, double childMag, double factor,
                                  const LTIScene& scene) {
  // The child's size at childMag rounds up, so 100 columns at 1/2 give 50 and the last index is
  // 49. The clamps use these limits, so a scene overhanging the child by a fraction repeats its
  // edge pixel.
  const int64_t w = int64_t(std::ceil(child.width * childMag));
  const int64_t h = int64_t(std::ceil(child.height * childMag));
  std::vector<uint8_t> bytes;
  // Bands form the outer loop, so the result holds one complete plane per band.
  for (uint32_t band = 0; band < child.numBands; ++band)
    for (int64_t j = 0; j < scene.getNumRows(); ++j)
      for (int64_t i = 0; i < scene.getNumCols(); ++i) {
        // Example from "two strips, enlarged": x 10, factor 0.5, i 3 gives floor(5 + 1.5) = 6.
        const int64_t col = std::clamp<int64_t>(int64_t(std::floor(scene.getX() * factor + i * factor)), 0, w - 1);
        const int64_t row = std::clamp<int64_t>(int64_t(std::floor(scene.getY() * factor + j * factor)), 0, h - 1);
        bytes.push_back(syntheticByte(band, col, row, levelOf(childMag)));
      }
  return bytes;
}

// childMag and factor are given directly, not taken from the filter, so the model stays
// independent of mapSceneToChild.
struct PixelCase {
  const char* name;
  uint32_t size;
  uint32_t levels;
  double scale;
  LTIScene scene;
  double childMag;
  double factor;
  int32_t mode;  // the mode the read runs in
};

TEST(MultiResFilter, PixelsEqualADoublePrecisionNearestNeighbourSampler) {
  const PixelCase cases[] = {
      {"two strips, enlarged", 100, 2, 1, LTIScene(10, 6, 170, 150, 2), 1, 0.5, 1},
      {"two strips, reduced", 256, 2, 1, LTIScene(3, 2, 12, 13, 1.0 / 16), 0.25, 4, 1},
      {"two strips, scale 2", 100, 2, 2, LTIScene(0, 0, 200, 200, 1), 1, 0.5, 1},
      {"pass-through", 100, 2, 1, LTIScene(5, 7, 40, 40, 0.5), 0.5, 1, 2},
      {"one strip", 100, 2, 1, LTIScene(10, 6, 40, 40, 4), 1, 0.25, 4},
      {"row by row", 256, 0, 1, LTIScene(2, 1, 29, 30, 0.125), 1, 8, 3},
      {"scene overhangs the child by under half a pixel", 100, 0, 1, LTIScene(0, 0.4, 200, 200.4, 2), 1, 0.5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SyntheticImageParams params = childParams(c.size, c.levels);
    SyntheticImageReader reader(params);
    ASSERT_EQ(reader.initialize(), LT_STS_Success);
    // Sits between filter and reader so every child call the filter makes is logged as a letter.
    RecordingStage child(&reader, false);
    ASSERT_EQ(child.initialize(), LT_STS_Success);
    LTIMultiResFilter filter(&child, c.scale, 1.0 / 64, 8, false);
    ASSERT_EQ(filter.initialize(), LT_STS_Success);
    const std::vector<uint8_t> expected = nearestModel(params, c.childMag, c.factor, c.scene);
    // Heights 1, 7 and 64 split output strips at different rows; the bytes must not depend on
    // where the splits fall.
    for (uint32_t stripHeight : {1u, 7u, 64u}) {
      SCOPED_TRACE(stripHeight);
      child.clearCalls();
      // Starts non-zero so a read that never sets it fails the assertion.
      LT_STATUS status = 1;
      const std::vector<uint8_t> bytes = readWhole(filter, c.scene, stripHeight, status);
      ASSERT_EQ(status, LT_STS_Success);
      EXPECT_EQ(bytes, expected);
      const std::string letters = child.callLetters();
      // In mode 3 each output row makes its own three-letter child exchange, e.g. 30 rows give 90
      // letters.
      if (c.mode == 3) {
        EXPECT_EQ(letters.size(), 3 * size_t(c.scene.getNumRows()));
      } else {
        // One child read, each of its strips once.
        EXPECT_EQ(letters.front(), 'B');
        EXPECT_EQ(letters.back(), 'E');
        EXPECT_EQ(std::count(letters.begin(), letters.end(), 'B'), 1);
        // At 64 rows the 40-row scene fits one output strip, and the child must deliver it in a
        // single strip.
        if (c.mode == 4 && stripHeight == 64) {
          EXPECT_EQ(letters, "BSE");
        }
      }
    }
    // Over all strip heights the filter never held more than two child strips at once.
    EXPECT_LE(filter.getMostStripsHeld(), 2);
  }
}

TEST(MultiResFilter, TwoStripModeHoldsTwoChildStrips) {
  const SyntheticImageParams params = childParams(300, 1);
  SyntheticImageReader reader(params);
  ASSERT_EQ(reader.initialize(), LT_STS_Success);
  RecordingStage child(&reader, false);
  ASSERT_EQ(child.initialize(), LT_STS_Success);
  // Default construction; at magnification 2 each of the 300 child rows covers two output rows,
  // factor 0.5.
  LTIMultiResFilter filter(&child, false);
  ASSERT_EQ(filter.initialize(), LT_STS_Success);
  const LTIScene scene(0, 0, 600, 600, 2);
  LT_STATUS status = 1;
  EXPECT_EQ(readWhole(filter, scene, 16, status), nearestModel(params, 1, 0.5, scene));
  ASSERT_EQ(status, LT_STS_Success);
  // The two-strip bound is reached here, not only respected.
  EXPECT_EQ(filter.getMostStripsHeld(), 2);
  // 300 child rows in strips of 16, each read once in order.
  EXPECT_EQ(child.callLetters(), "B" + std::string(19, 'S') + "E");
}

TEST(MultiResFilter, PropertiesAndStatuses) {
  SyntheticImageParams params = childParams(1000, 2);
  params.height = 3000;
  params.hasGeoCoord = true;
  params.geoCoord = LTIGeoCoord(10, 20, 2, -3, 0, 0);
  SyntheticImageReader child(params);
  ASSERT_EQ(child.initialize(), LT_STS_Success);
  EXPECT_EQ(LTIMultiResFilter::getDefaultMinMag(child), 1.0 / 16);

  LTIMultiResFilter filter(&child, false);
  // x scale then y scale: 1000 columns × 2 give 2000, 3000 rows × 0.5 give 1500.
  filter.setScale(2, 0.5);
  ASSERT_EQ(filter.initialize(), LT_STS_Success);
  EXPECT_EQ(filter.getWidth(), 2000u);
  EXPECT_EQ(filter.getHeight(), 1500u);
  // Resolutions divide by the scale with sign kept: x 2 / 2 = 1, y −3 / 0.5 = −6.
  EXPECT_EQ(filter.getGeoCoord()->getXRes(), 1.0);
  EXPECT_EQ(filter.getGeoCoord()->getYRes(), -6.0);
  EXPECT_EQ(filter.getMinMagnification(), 1.0 / 16);
  EXPECT_EQ(filter.getMaxMagnification(), 512.0);

  // After the refused resampler, reads fail with the same status.
  EXPECT_EQ(filter.setResampler(4), LT_STS_FilterStageUnavailable);
  LT_STATUS status = 0;
  readWhole(filter, LTIScene(0, 0, 10, 10, 1), 64, status);
  EXPECT_EQ(status, LT_STS_FilterStageUnavailable);

  // Each bad y scale (zero, negative, NaN, infinite) is refused when initialize runs; the x scale
  // stays 1.
  const double badScales[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
  for (double bad : badScales) {
    LTIMultiResFilter badFilter(&child, false);
    badFilter.setScale(1, bad);
    EXPECT_EQ(badFilter.initialize(), LT_STS_Unsupported) << bad;
  }
  // A null child is refused the same way.
  LTIMultiResFilter noChild(nullptr, false);
  EXPECT_EQ(noChild.initialize(), LT_STS_Unsupported);
}

}  // namespace
}  // namespace Rastrel
