// The 5/3 analysis against a synthesis written here from the level's
// normative form (vertical pass, then horizontal pass, mirrored borders).

#include <gtest/gtest.h>

#include <random>

#include "mg3_enc_wavelet.h"

namespace mg3test {
namespace {

std::int64_t rhe4(std::int64_t n) { return (n >> 2) + (((n >> 2) | n) & (n >> 1) & 1); }
std::int64_t rhe2(std::int64_t n) { return (n >> 1) + (n & (n >> 1) & 1); }

// Mirror of an index outside 0 .. n - 1 (whole-sample symmetric).
std::size_t mirror(std::int64_t i, std::int64_t n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * (n - 1) - i;
  return static_cast<std::size_t>(i);
}

// Undoes one lifting line: even -= rhe4(odd neighbours), then
// odd += rhe2(even neighbours).
void synthesiseLine(std::vector<std::int64_t>& s) {
  const auto n = static_cast<std::int64_t>(s.size());
  if (n < 2) return;
  for (std::int64_t i = 0; i < n; i += 2) {
    s[static_cast<std::size_t>(i)] -= rhe4(s[mirror(i - 1, n)] + s[mirror(i + 1, n)]);
  }
  for (std::int64_t i = 1; i < n; i += 2) {
    s[static_cast<std::size_t>(i)] += rhe2(s[mirror(i - 1, n)] + s[mirror(i + 1, n)]);
  }
}

SamplePlane synthesise(const AnalysisLevel& level, std::uint32_t width, std::uint32_t height) {
  std::vector<std::vector<std::int64_t>> s(height, std::vector<std::int64_t>(width));
  for (std::uint32_t r = 0; r < height; ++r) {
    for (std::uint32_t c = 0; c < width; ++c) {
      const SamplePlane& band = (c % 2 == 0) ? (r % 2 == 0 ? level.low : level.highY)
                                             : (r % 2 == 0 ? level.highX : level.highXY);
      s[r][c] = band.at(c / 2, r / 2);
    }
  }
  for (std::uint32_t c = 0; c < width; ++c) {
    std::vector<std::int64_t> column(height);
    for (std::uint32_t r = 0; r < height; ++r) column[r] = s[r][c];
    synthesiseLine(column);
    for (std::uint32_t r = 0; r < height; ++r) s[r][c] = column[r];
  }
  SamplePlane out(width, height);
  for (std::uint32_t r = 0; r < height; ++r) {
    synthesiseLine(s[r]);
    for (std::uint32_t c = 0; c < width; ++c) out.at(c, r) = static_cast<std::int32_t>(s[r][c]);
  }
  return out;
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
