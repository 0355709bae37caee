// The colour transforms: the values worked out from their fixed-point
// formulas, exact inverses on random triples, the code mapping and the
// handling of a fourth band.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <vector>

#include "mg3_color_transform.h"

namespace Rastrel {
namespace {

using Triple = std::array<lt_int32, 3>;

// The helpers run the in-place transforms on a copy of the triple and return it, so results
// compare with EXPECT_EQ.
Triple forward(Triple t) {
  mg3ColorTransformForward(t[0], t[1], t[2]);
  return t;
}
Triple inverse(Triple t) {
  mg3ColorTransformInverse(t[0], t[1], t[2]);
  return t;
}

TEST(ColorTransform, WorkedValues) {
  EXPECT_EQ(forward({10, 20, 30}), (Triple{18, -18, 2}));
  EXPECT_EQ(inverse({18, -18, 2}), (Triple{10, 20, 30}));
  // The inverse of (255, 0, 0) gives equal components, and zero maps to zero.
  EXPECT_EQ(inverse({255, 0, 0}), (Triple{255, 255, 255}));
  EXPECT_EQ(inverse({0, 0, 0}), (Triple{0, 0, 0}));
  // Equal components map to (v, 0, 0) at every magnitude, negatives included.
  for (lt_int32 v : {-1000, -1, 0, 7, 255, 65535}) EXPECT_EQ(forward({v, v, v}), (Triple{v, 0, 0}));
}

TEST(ColorTransform, ExactInversesOnRandomTriples) {
  // A fixed seed keeps the 100000 triples (5 limits x 20000) the same from run to run. Each limit
  // bounds all three components.
  std::mt19937 rng(11);
  const lt_int32 limits[] = {255, 19911, 19912, 1 << 16, 1 << 24};
  for (lt_int32 limit : limits) {
    std::uniform_int_distribution<lt_int32> pick(-limit, limit);
    for (int i = 0; i < 20000; ++i) {
      const Triple t{pick(rng), pick(rng), pick(rng)};
      // Both orders are checked, so each transform inverts the other exactly over these ranges.
      // The message prints the failing triple.
      ASSERT_EQ(inverse(forward(t)), t) << t[0] << " " << t[1] << " " << t[2];
      ASSERT_EQ(forward(inverse(t)), t) << t[0] << " " << t[1] << " " << t[2];
    }
  }
  // Differences right at and beyond the bound of the narrow arithmetic.
  for (lt_int32 u : {19910, 19911, 19912, 19913}) {
    // The patterns put u into the first or third component, spread it between first and third, or
    // spread it about 100, for u on either side of 19911 and 19912.
    for (const Triple& t : {Triple{u, 0, 0}, Triple{0, 0, u}, Triple{-u, 0, u}, Triple{100 + u, 100, 100 - u}}) {
      EXPECT_EQ(inverse(forward(t)), t);
      EXPECT_EQ(forward(inverse(t)), t);
    }
  }
}

TEST(ColorTransform, CodesAndBands) {
  const struct {
    lt_int32 header;
    lt_uint8 applied;
    lt_uint32 bands;
  } codes[] = {{1, 1, 0}, {4, 10, 3}, {7, 13, 4}, {10, 4, 3}, {13, 7, 4}, {0, 254, 0}, {2, 254, 0}, {255, 254, 0}};
  for (const auto& c : codes) {
    EXPECT_EQ(mg3InverseColorTransform(c.header), c.applied) << c.header;
    EXPECT_EQ(mg3ColorTransformBands(c.header), c.bands) << c.header;
  }
  // Validity ties a code to its band count: 10 with 3 and 13 with 4 pass, while 10 with 4, 7 with
  // 3 and code 3 do not.
  EXPECT_TRUE(mg3IsColorTransformValid(1, 1));
  EXPECT_TRUE(mg3IsColorTransformValid(10, 3));
  EXPECT_TRUE(mg3IsColorTransformValid(13, 4));
  EXPECT_FALSE(mg3IsColorTransformValid(10, 4));
  EXPECT_FALSE(mg3IsColorTransformValid(7, 3));
  EXPECT_FALSE(mg3IsColorTransformValid(3, 3));
}

TEST(ColorTransform, ApplyOverBandsLeavesTheFourthAlone) {
  std::vector<lt_int32> b0{10, 0, 255}, b1{20, 0, 0}, b2{30, 0, 0}, b3{-5, 6, 7};
  lt_int32* bands[4] = {b0.data(), b1.data(), b2.data(), b3.data()};
  ASSERT_EQ(mg3ApplyColorTransform(13, bands, 4, 1, 3), LT_STS_Success);  // forward on 0 to 2
  // Pure red: b0 + P(255 x -11469) = 255 - 179.
  EXPECT_EQ(b0, (std::vector<lt_int32>{18, 0, 76}));
  // The forward transform leaves the fourth band untouched.
  EXPECT_EQ(b3, (std::vector<lt_int32>{-5, 6, 7}));
  ASSERT_EQ(mg3ApplyColorTransform(7, bands, 4, 1, 3), LT_STS_Success);  // and back
  EXPECT_EQ(b0, (std::vector<lt_int32>{10, 0, 255}));
  EXPECT_EQ(b1, (std::vector<lt_int32>{20, 0, 0}));
  EXPECT_EQ(b2, (std::vector<lt_int32>{30, 0, 0}));
  EXPECT_EQ(b3, (std::vector<lt_int32>{-5, 6, 7}));
  // Code 1 succeeds over the bands. Codes 4 and 254 report LT_STS_MG3_NotFound, the latter with 3
  // bands.
  EXPECT_EQ(mg3ApplyColorTransform(1, bands, 4, 1, 3), LT_STS_Success);
  EXPECT_EQ(mg3ApplyColorTransform(4, bands, 4, 1, 3), LT_STS_MG3_NotFound);
  EXPECT_EQ(mg3ApplyColorTransform(254, bands, 3, 1, 3), LT_STS_MG3_NotFound);
}

// Hostile magnitudes wrap instead of overflowing (the sanitiser build checks).
TEST(ColorTransform, ExtremeInputsDoNotOverflow) {
  // Results are thrown away; only running through the extremes without a detected fault is
  // checked.
  const lt_int32 big = std::numeric_limits<lt_int32>::max();
  const lt_int32 small = std::numeric_limits<lt_int32>::min();
  for (const Triple& t : {Triple{big, small, big}, Triple{small, big, small}, Triple{big, big, small}}) {
    forward(t);
    inverse(t);
  }
}

}  // namespace
}  // namespace Rastrel
