// The 5/3 analysis against the plain synthesis (vertical pass, then
// horizontal pass, mirrored borders), and the zero-detail enlargement.

#include <gtest/gtest.h>

#include <random>

#include "mg3_enc_wavelet.h"
#include "mg3_enc_expect.h"

namespace mg3test {
namespace {

// n / 4 and n / 2 rounded half to even, as the shifts of the synthesis.
std::int64_t rhe4(std::int64_t n) { return (n >> 2) + (((n >> 2) | n) & (n >> 1) & 1); }
// Both round an exact half to the even neighbour after a floor shift. rhe4 adds one when bit 1
// (the half) is set and either bit 0 or the quotient's low bit is set: 6 gives 1 + 1 = 2, 10 gives
// 2 + 0 = 2, 7 gives 1 + 1 = 2. rhe2 adds one when n is odd and the floored quotient is odd: 3
// gives 1 + 1 = 2, 5 gives 2 + 0 = 2.
std::int64_t rhe2(std::int64_t n) { return (n >> 1) + (n & (n >> 1) & 1); }

// Reassembles one level from its four subbands at the given full size.
SamplePlane synthesise(const AnalysisLevel& level, std::uint32_t width, std::uint32_t height) {
  return synthesise53(level.low, level.highX, level.highY, level.highXY, width, height);
}

TEST(Wavelet, RoundingHalvesGoToEven) {
  // Each pair is {input, expected result}, with negative halves included.
  const std::int64_t quarters[][2] = {{2, 0}, {6, 2}, {-2, 0}, {-6, -2}, {5, 1}, {7, 2},
                                      {10, 2}, {-5, -1}, {-7, -2}, {3, 1}, {0, 0}};
  for (const auto& q : quarters) EXPECT_EQ(roundQuarterHalfEven(q[0]), q[1]) << q[0];
  const std::int64_t halves[][2] = {{1, 0}, {3, 2}, {-1, 0}, {-3, -2}, {5, 2}, {4, 2}, {-4, -2}};
  for (const auto& h : halves) EXPECT_EQ(roundHalfHalfEven(h[0]), h[1]) << h[0];
  // Cross-checks the library's rounding against the bit formulas above for every n in -1000..1000.
  for (std::int64_t n = -1000; n <= 1000; ++n) {
    ASSERT_EQ(roundQuarterHalfEven(n), rhe4(n)) << n;
    ASSERT_EQ(roundHalfHalfEven(n), rhe2(n)) << n;
  }
}

TEST(Wavelet, SubbandSizes) {
  // An odd width of 7 splits into 4 low-pass and 3 high-pass columns, while a height of 4 halves
  // evenly.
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
    // Widths start at 2 because width 1 has its own test. Each span gives samples centred on zero,
    // from -span/2 to span/2 - 1.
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
  // With one column there is no high-pass column at all, and synthesis still returns the column
  // unchanged.
  EXPECT_EQ(level.highX.width, 0u);
  EXPECT_EQ(synthesise(level, 1, 5), image);
}

// Enlarging synthesises with zero details: analysing the result gives the
// image back as its low-pass band and nothing else.
TEST(Wavelet, ZeroDetailEnlargement) {
  std::mt19937 rng(13);
  PixelImage image(7, 5, 2);
  for (SamplePlane& band : image.bands) {
    for (std::int32_t& v : band.samples) v = static_cast<std::int32_t>(rng() % 256);
  }
  // Two enlargement steps double 7 x 5 twice, giving 28 x 20.
  const PixelImage twice = zeroDetailEnlargement(image, 2);
  ASSERT_EQ(twice.width, 28u);
  ASSERT_EQ(twice.height, 20u);
  for (std::size_t b = 0; b < 2; ++b) {
    // One analysis step gives 14 x 10 bands whose details are all zero; analysing its low band
    // again recovers the original.
    const AnalysisLevel outer = analyse53(twice.bands[b]);
    EXPECT_EQ(outer.highX, SamplePlane(14, 10, 0));
    EXPECT_EQ(outer.highY, SamplePlane(14, 10, 0));
    EXPECT_EQ(outer.highXY, SamplePlane(14, 10, 0));
    EXPECT_EQ(analyse53(outer.low).low, image.bands[b]);
  }
  // A constant picture enlarged once stays constant at twice the size.
  EXPECT_EQ(zeroDetailEnlargement(PixelImage(3, 2, 1, 9), 1), PixelImage(6, 4, 1, 9));
}

}  // namespace
}  // namespace mg3test
