// The 5/3 analysis against the tests' plain synthesis (vertical pass, then
// horizontal pass, mirrored borders).

#include <gtest/gtest.h>

#include <random>

#include "mg3_enc_wavelet.h"
#include "reference_decoding.h"

namespace mg3test {
namespace {

using refdec::rhe2;
using refdec::rhe4;

SamplePlane synthesise(const AnalysisLevel& level, std::uint32_t width, std::uint32_t height) {
  return refdec::synthesise(level.low, level.highX, level.highY, level.highXY, width, height);
}

TEST(Wavelet, RoundingHalvesGoToEven) {
  const std::int64_t quarters[][2] = {{2, 0}, {6, 2}, {-2, 0}, {-6, -2}, {5, 1}, {7, 2},
                                      {10, 2}, {-5, -1}, {-7, -2}, {3, 1}, {0, 0}};
  for (const auto& q : quarters) EXPECT_EQ(roundQuarterHalfEven(q[0]), q[1]) << q[0];
  const std::int64_t halves[][2] = {{1, 0}, {3, 2}, {-1, 0}, {-3, -2}, {5, 2}, {4, 2}, {-4, -2}};
  for (const auto& h : halves) EXPECT_EQ(roundHalfHalfEven(h[0]), h[1]) << h[0];
  for (std::int64_t n = -1000; n <= 1000; ++n) {
    ASSERT_EQ(roundQuarterHalfEven(n), rhe4(n)) << n;
    ASSERT_EQ(roundHalfHalfEven(n), rhe2(n)) << n;
  }
}

TEST(Wavelet, SubbandSizes) {
  const AnalysisLevel level = analyse53(SamplePlane(7, 4));
  EXPECT_EQ(level.low.width, 4u);
  EXPECT_EQ(level.low.height, 2u);
  EXPECT_EQ(level.highX.width, 3u);
  EXPECT_EQ(level.highX.height, 2u);
  EXPECT_EQ(level.highY.width, 4u);
  EXPECT_EQ(level.highY.height, 2u);
  EXPECT_EQ(level.highXY.width, 3u);
  EXPECT_EQ(level.highXY.height, 2u);
}

TEST(Wavelet, ConstantImageHasNoDetail) {
  const AnalysisLevel level = analyse53(SamplePlane(9, 6, 77));
  EXPECT_EQ(level.low, SamplePlane(5, 3, 77));
  EXPECT_EQ(level.highX, SamplePlane(4, 3, 0));
  EXPECT_EQ(level.highY, SamplePlane(5, 3, 0));
  EXPECT_EQ(level.highXY, SamplePlane(4, 3, 0));
}

TEST(Wavelet, PerfectReconstructionForEverySmallSize) {
  std::mt19937 rng(3);
  for (std::uint32_t h = 1; h <= 12; ++h) {
    for (std::uint32_t w = 2; w <= 12; ++w) {
      for (const std::int32_t span : {256, 65536, 1 << 24}) {
        SamplePlane image(w, h);
        for (std::int32_t& v : image.samples) {
          v = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(span)) - span / 2;
        }
        ASSERT_EQ(synthesise(analyse53(image), w, h), image) << w << " x " << h;
      }
    }
  }
}

TEST(Wavelet, WidthOneLevelsPassRowsThrough) {
  SamplePlane image(1, 5);
  for (std::uint32_t y = 0; y < 5; ++y) image.at(0, y) = static_cast<std::int32_t>(3 * y * y);
  const AnalysisLevel level = analyse53(image);
  EXPECT_EQ(level.highX.width, 0u);
  EXPECT_EQ(synthesise(level, 1, 5), image);
}

}  // namespace
}  // namespace mg3test
