// The colour transform on the values worked out by hand from its fixed-point
// steps, and as an exact inverse pair.

#include <gtest/gtest.h>

#include <random>

#include "mg3_enc_colour.h"

namespace mg3test {
namespace {

TEST(Colour, HandWorkedValues) {
  EXPECT_EQ(colourFromRgb({10, 20, 30}), (Triple{18, -18, 2}));
  EXPECT_EQ(colourToRgb({18, -18, 2}), (Triple{10, 20, 30}));
  EXPECT_EQ(colourToRgb({255, 0, 0}), (Triple{255, 255, 255}));
  EXPECT_EQ(colourToRgb({0, 0, 0}), (Triple{0, 0, 0}));
  for (const std::int32_t v : {0, 1, 128, 255, 65535, -77}) {
    EXPECT_EQ(colourFromRgb({v, v, v}), (Triple{v, 0, 0}));
  }
}

TEST(Colour, ExactInversesOnRandomTriples) {
  std::mt19937 rng(11);
  for (const std::int32_t span : {256, 1 << 16, 1 << 24}) {
    std::uniform_int_distribution<std::int32_t> value(-span, span);
    for (int n = 0; n < 20000; ++n) {
      const Triple t{value(rng), value(rng), value(rng)};
      ASSERT_EQ(colourToRgb(colourFromRgb(t)), t) << t[0] << " " << t[1] << " " << t[2];
      ASSERT_EQ(colourFromRgb(colourToRgb(t)), t) << t[0] << " " << t[1] << " " << t[2];
    }
  }
}

// Differences of 19911 and 19912 sit on the two sides of the point where a
// 32-bit implementation changes its product form; the results are exact on
// both.
TEST(Colour, AroundTheProductFormThreshold) {
  for (const std::int32_t d : {19910, 19911, 19912, 19913, -19911, -19912}) {
    for (const Triple t : {Triple{d, 0, 0}, Triple{0, 0, d}, Triple{d, 0, d}, Triple{100 + d, 100, 100 - d}}) {
      EXPECT_EQ(colourToRgb(colourFromRgb(t)), t);
      EXPECT_EQ(colourFromRgb(colourToRgb(t)), t);
    }
  }
}

TEST(Colour, CodesAndBandCounts) {
  EXPECT_TRUE(colourCodeFits(1, 1));
  EXPECT_TRUE(colourCodeFits(1, 5));
  EXPECT_TRUE(colourCodeFits(10, 3));
  EXPECT_TRUE(colourCodeFits(4, 3));
  EXPECT_TRUE(colourCodeFits(13, 4));
  EXPECT_TRUE(colourCodeFits(7, 4));
  EXPECT_FALSE(colourCodeFits(10, 4));
  EXPECT_FALSE(colourCodeFits(13, 3));
  EXPECT_FALSE(colourCodeFits(2, 3));
  EXPECT_FALSE(colourCodeFits(0, 1));
  const Triple t{3, 9, 27};
  EXPECT_EQ(applyColourCode(1, t), t);
  EXPECT_EQ(applyColourCode(10, t), colourFromRgb(t));
  EXPECT_EQ(applyColourCode(13, t), colourFromRgb(t));
  EXPECT_EQ(applyColourCode(4, t), colourToRgb(t));
  EXPECT_EQ(applyColourCode(7, t), colourToRgb(t));
  EXPECT_THROW(applyColourCode(254, t), std::invalid_argument);
}

}  // namespace
}  // namespace mg3test
