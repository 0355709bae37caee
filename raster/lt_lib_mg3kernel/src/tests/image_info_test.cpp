// Image information: subband geometry, subblock grids, level mapping and the
// code tables.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "mg3_image_info.h"

namespace Rastrel {
namespace {

// Every test image comes from this helper. It keeps one band, 8 planes a subblock, data type code
// 5 and colour space 1, so only the size, the level count, the subblock size and the sample range
// vary.
MG3ImageInfo info(lt_uint32 w, lt_uint32 h, lt_uint8 levels, lt_uint16 subblock = 32,
                  lt_int32 rangeMin = 0, lt_int32 rangeMax = 255) {
  return MG3ImageInfo(0, w, h, levels, 1, 8, subblock, 5, rangeMin, rangeMax, 1, 0, 0, 0, 0, 1, 0, false, 0, 5);
}

// The equality lets whole vectors of sizes be compared in a single EXPECT_EQ.
struct Size {
  lt_uint32 w, h;
  bool operator==(const Size& o) const { return w == o.w && h == o.h; }
};

// Lists the sizes in subband order: 0 is the coarsest low-pass band, then four bands for each
// level, coarsest level first.
std::vector<Size> subbandSizes(const MG3ImageInfo& i) {
  std::vector<Size> sizes;
  for (lt_uint32 s = 0; s < i.getNumSubbands(); ++s) sizes.push_back({i.getSubbandWidth(s), i.getSubbandHeight(s)});
  return sizes;
}

TEST(MG3ImageInfo, BuildsTheSubbandsOfTheExamples) {
  // At 101 x 61 with one level, the low-pass halves round up (51, 31) and the high-pass halves
  // round down (50, 30). Subband 1 has the low-pass size too.
  EXPECT_EQ(subbandSizes(info(101, 61, 1)), (std::vector<Size>{{51, 31}, {51, 31}, {50, 31}, {51, 30}, {50, 30}}));
  // With 2 levels and 32-sample subblocks, subbands 0 to 4 are 25 x 15 and hold one subblock each.
  // Subbands 5 to 8 are 50 x 30: 2 columns of 1 row. That makes 5 + 4 * 2 = 13 subblocks and 13 *
  // 8 planes.
  const MG3ImageInfo two = info(100, 60, 2, 32);
  EXPECT_EQ(two.getNumSubbands(), 9u);
  for (lt_uint32 s = 0; s <= 4; ++s) EXPECT_EQ(two.getNumSubblocks(s), 1u) << s;
  for (lt_uint32 s = 5; s <= 8; ++s) {
    EXPECT_EQ(two.getSubbandWidth(s), 50u);
    EXPECT_EQ(two.getSubbandRows(s), 1u);
    EXPECT_EQ(two.getSubbandCols(s), 2u);
  }
  EXPECT_EQ(two.getTotalNumSubblocks(), 13u);
  EXPECT_EQ(two.getTotalNumPlanes(), 13u * 8);

  // With no level the only subband is the image itself. Its columns are ceil(100 / 32) = 4, so the
  // last column is 100 - 3 * 32 = 4 wide, and the first row is a full 32 high.
  const MG3ImageInfo flat = info(100, 60, 0);
  EXPECT_EQ(subbandSizes(flat), (std::vector<Size>{{100, 60}}));
  EXPECT_EQ(flat.getSubbandCols(0), 4u);
  lt_uint16 w = 0, h = 0;
  flat.getSubblockDims(0, flat.getSubblockIndex(0, 0, 3), w, h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 32);

  // A 1 x 1 image has no odd samples, so every high-pass band at each level has a zero side. Only
  // subbands 0, 1, 5 and 9 are 1 x 1, and only they count as subblocks.
  EXPECT_EQ(subbandSizes(info(1, 1, 3)), (std::vector<Size>{{1, 1}, {1, 1}, {0, 1}, {1, 0}, {0, 0}, {1, 1}, {0, 1},
                                                            {1, 0}, {0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 0}}));
  EXPECT_EQ(info(1, 1, 3).getTotalNumSubblocks(), 4u);

  const MG3ImageInfo one = info(100, 60, 1, 32);
  LTIRect rect;
  one.getSubblockRect(4, 1, rect);  // subband 4 is 50 x 30
  EXPECT_EQ(rect, LTIRect(32, 0, 49, 29));
  // Row and column start at 9 so that the test shows the call writes both.
  lt_uint32 row = 9, col = 9;
  one.getSubblockRowCol(4, 1, row, col);
  EXPECT_EQ(row, 0u);
  EXPECT_EQ(col, 1u);
}

// Subband sizes by halving index by index: the low-pass band keeps the even
// samples, the high-pass band the odd ones.
std::vector<Size> bruteForceSubbands(lt_uint32 w, lt_uint32 h, lt_uint8 levels) {
  // The count lambda counts the indices of one parity below n. That gives ceil(n / 2) for even and
  // floor(n / 2) for odd. For example, n = 101 gives 51 and 50.
  std::vector<Size> sizes(4 * levels + 1);
  auto count = [](lt_uint32 n, int parity) {
    lt_uint32 c = 0;
    for (lt_uint32 i = 0; i < n; ++i) c += (i % 2 == static_cast<lt_uint32>(parity)) ? 1 : 0;
    return c;
  };
  // Level t = 1 is the finest and lands at the highest base, 4 * (levels - 1). Each later pass
  // halves the low-pass size left by the one before.
  for (int t = 1; t <= levels; ++t) {
    const int base = 4 * (levels - t);
    const lt_uint32 lw = count(w, 0), hw = count(w, 1), lh = count(h, 0), hh = count(h, 1);
    sizes[base + 1] = {lw, lh};
    sizes[base + 2] = {hw, lh};
    sizes[base + 3] = {lw, hh};
    sizes[base + 4] = {hw, hh};
    w = lw;
    h = lh;
  }
  sizes[0] = {w, h};
  return sizes;
}

TEST(MG3ImageInfo, SubbandsAndGridsMatchABruteForceHalvingOnRandomSizes) {
  // A fixed seed makes a failing size reproducible. Widths and heights run from 0 to 699, zero
  // included, levels from 0 to 8, and subblocks from 1 to 70.
  std::mt19937 random(20261212);
  for (int n = 0; n < 300; ++n) {
    const lt_uint32 w = random() % 700;
    const lt_uint32 h = random() % 700;
    const auto levels = static_cast<lt_uint8>(random() % 9);
    const auto s = static_cast<lt_uint16>(1 + random() % 70);
    const MG3ImageInfo i = info(w, h, levels, s);
    const auto expected = bruteForceSubbands(w, h, levels);
    ASSERT_EQ(subbandSizes(i), expected) << w << "x" << h << " levels " << int{levels};
    lt_uint64 total = 0;
    for (lt_uint32 b = 0; b < i.getNumSubbands(); ++b) {
      lt_uint32 rows = 0, cols = 0;
      // Stepping by the subblock size counts ceil(side / s), and zero for an empty side.
      for (lt_uint32 y = 0; y < expected[b].h; y += s) ++rows;
      for (lt_uint32 x = 0; x < expected[b].w; x += s) ++cols;
      ASSERT_EQ(i.getSubbandRows(b), rows);
      ASSERT_EQ(i.getSubbandCols(b), cols);
      // The total is summed in 64 bits.
      total += lt_uint64{rows} * cols;
      // An empty subband has no last subblock to check.
      if (rows * cols == 0) continue;
      // The last subblock reaches the subband's edge exactly.
      LTIRect last;
      // Subblocks are numbered row by row, so rows * cols - 1 is the lower-right one.
      i.getSubblockRect(b, rows * cols - 1, last);
      ASSERT_EQ(last.lRight, LTIPoint(static_cast<lt_int32>(expected[b].w) - 1, static_cast<lt_int32>(expected[b].h) - 1));
    }
    ASSERT_EQ(i.getTotalNumSubblocks(), total);
    // An image without samples is impossible geometry.
    ASSERT_EQ(MG3ImageInfo::isGeometryValid(w, h, levels, s, 1, 8), w != 0 && h != 0);
  }
}

TEST(MG3ImageInfo, MapsRectanglesBetweenLevels) {
  const MG3ImageInfo i = info(100, 60, 2);
  LTIRect out;
  // Level 1 halves the 100 x 60 rectangle to 50 x 30, and level -1 doubles it to 200 x 120. The
  // image at level 2 is 25 x 15.
  EXPECT_EQ(i.mapRectToLevel(1, LTIRect(0, 0, 99, 59), false, out), 0u);
  EXPECT_EQ(out, LTIRect(0, 0, 49, 29));
  EXPECT_EQ(i.mapRectToLevel(-1, LTIRect(0, 0, 99, 59), false, out), 0u);
  EXPECT_EQ(out, LTIRect(0, 0, 199, 119));
  EXPECT_EQ(i.getImageRectAtLevel(2, false, false, out), 0u);
  EXPECT_EQ(out, LTIRect(0, 0, 24, 14));
  // Every level, however large or negative, gives an answer.
  const MG3ImageInfo wide = info(0xFFFFFFFF, 7, 3);
  for (int level = -128; level <= 127; ++level) {
    EXPECT_EQ(wide.mapRectToLevel(static_cast<lt_int8>(level), LTIRect(-5, 3, 0x7FFFFFFF, 9), true, out), 0u);
    EXPECT_EQ(wide.getImageRectAtLevel(static_cast<lt_int8>(level), true, true, out), 0u);
  }
}

TEST(MG3ImageInfo, VirtualPropertiesAreThereOnlyWhenTheyDiffer) {
  MG3ImageInfo i = info(100, 60, 2);
  // A support equal to the image rectangle with offset 0 adds nothing virtual.
  i.setVirtualSupport(LTIRect(0, 0, 99, 59));
  i.setVirtualLevelOffset(0);
  EXPECT_FALSE(i.hasVirtualImageProps());
  i.setVirtualLevelOffset(1);
  EXPECT_TRUE(i.hasVirtualImageProps());
  // With offset 1, the 2 stored levels leave 1 virtual level.
  EXPECT_EQ(i.getVirtualNumLevels(), 1);
  i.setVirtualLevelOffset(0);
  // A support of the same size that is only moved still counts as virtual.
  i.setVirtualSupport(LTIRect(10, 20, 109, 69));
  EXPECT_TRUE(i.hasVirtualImageProps());
  const MG3ImageInfo copy(i);
  EXPECT_TRUE(copy == i);
  EXPECT_EQ(copy.getSupport(), LTIRect(10, 20, 109, 69));
}

TEST(MG3ImageInfo, AnswersDynamicRangeBitsAndLevelCountsForAnyValues) {
  struct Case {
    lt_int32 min, max;
    lt_uint32 bits;
  };
  const lt_int32 lo = std::numeric_limits<lt_int32>::min();
  const lt_int32 hi = std::numeric_limits<lt_int32>::max();
  // The cases cover an ordinary range, one value more than 8 bits hold, a signed range, an
  // all-negative range, a single zero, a reversed range (0 bits) and both int32 extremes.
  for (const Case& c : {Case{0, 255, 8}, Case{0, 256, 9}, Case{-128, 127, 8}, Case{-5, -1, 3}, Case{0, 0, 0},
                        Case{lo, hi, 32}, Case{hi, lo, 0}, Case{lo, lo, 32}, Case{hi, hi, 31}}) {
    EXPECT_EQ(info(8, 8, 0, 32, c.min, c.max).getDynamicRangeBits(), c.bits) << c.min << " " << c.max;
  }
  EXPECT_EQ(MG3ImageInfo::getMaxNumLevels(512, 512), 7);
  EXPECT_EQ(MG3ImageInfo::getMaxNumLevels(1, 1), 0);
  EXPECT_EQ(MG3ImageInfo::getMaxNumLevels(0xFFFFFFFF, 0xFFFFFFFF), 30);
}

TEST(MG3ImageInfo, CodeTables) {
  struct DataType {
    lt_int32 code;
    lt_uint8 domainBits;
    lt_uint32 bytes;
    bool isSigned;
    lt_int32 lti;
  };
  // Each row gives one data type code with its expected domain bits, bytes per sample, signedness
  // and LTI type. Codes 3, 0 and 99 show what unknown or partial codes return.
  for (const DataType& d : {DataType{5, 8, 1, false, 1}, DataType{6, 7, 1, true, 2}, DataType{7, 16, 2, false, 3},
                            DataType{8, 15, 2, true, 4}, DataType{9, 32, 4, false, 5}, DataType{10, 31, 4, true, 6},
                            DataType{11, 64, 8, false, 0}, DataType{12, 63, 8, true, 0}, DataType{13, 24, 4, false, 0},
                            DataType{14, 48, 8, false, 0}, DataType{3, 0, 3, false, 0}, DataType{0, 0, 0, false, 0},
                            DataType{99, 0, 0, false, 0}}) {
    EXPECT_EQ(mg3BytesPerSample(d.code), d.bytes) << d.code;
    EXPECT_EQ(mg3IsSignedType(d.code), d.isSigned) << d.code;
    EXPECT_EQ(mg3ToLTIDataType(d.code), d.lti) << d.code;
    EXPECT_EQ(mg3DomainBits(d.code), d.domainBits) << d.code;
    // Only rows with domain bits round-trip back to their code. A width like 12 maps to no type.
    if (d.domainBits != 0) {
      EXPECT_EQ(mg3DataTypeFromDomainBits(d.domainBits), d.code);
    }
  }
  EXPECT_EQ(mg3DataTypeFromDomainBits(12), 0);
  EXPECT_EQ(mg3FromLTIDataType(1), 5);
  EXPECT_EQ(mg3FromLTIDataType(6), 10);
  EXPECT_EQ(mg3FromLTIDataType(7), 0);
  struct ColorSpace {
    lt_int32 code, lti;
    lt_uint32 bands;
  };
  for (const ColorSpace& c : {ColorSpace{1, 4, 1}, ColorSpace{4, 0, 4}, ColorSpace{5, 8, 0}, ColorSpace{8, 0, 3},
                              ColorSpace{9, 0, 4}, ColorSpace{10, 1, 3}, ColorSpace{11, 3, 4}, ColorSpace{12, 0, 4},
                              ColorSpace{2, 0, 0}}) {
    EXPECT_EQ(mg3ToLTIColorSpace(c.code), c.lti) << c.code;
    EXPECT_EQ(mg3ColorSpaceBands(c.code), c.bands) << c.code;
  }
  for (auto [lti, code] : {std::pair{4, 1}, std::pair{8, 5}, std::pair{1, 10}, std::pair{3, 11}, std::pair{2, 0}})
    EXPECT_EQ(mg3FromLTIColorSpace(lti), code);
  // Each case gives a range and a starting code. A range past 8 bits moves code 5 to 7, and a
  // range that fits keeps code 6. A maximum of -1 with code 5 gives 9, and 0 to 40000 with code 8
  // gives 10.
  EXPECT_EQ(mg3DataTypeFromRange(info(8, 8, 0, 32, 0, 300), 5), 7);
  EXPECT_EQ(mg3DataTypeFromRange(info(8, 8, 0, 32, 0, 100), 6), 6);
  EXPECT_EQ(mg3DataTypeFromRange(info(8, 8, 0, 32, 0, -1), 5), 9);
  EXPECT_EQ(mg3DataTypeFromRange(info(8, 8, 0, 32, 0, 40000), 8), 10);
}

// The level count is capped: 64 levels are refused and 63 are accepted on 1 x 1. A zero subblock,
// band or plane count is refused. Sizes are refused when the subblock grid or the width grows too
// large: 65536 wide with subblock 1, or 0x7FFFFFFF wide against 0x7FFFFFFE.
TEST(MG3ImageInfo, RefusesGeometriesBeyondTheFormatsLimits) {
  EXPECT_FALSE(MG3ImageInfo::isGeometryValid(64, 64, 64, 32, 1, 8));
  EXPECT_FALSE(MG3ImageInfo::isGeometryValid(64, 64, 2, 0, 1, 8));
  EXPECT_FALSE(MG3ImageInfo::isGeometryValid(64, 64, 2, 32, 0, 8));
  EXPECT_FALSE(MG3ImageInfo::isGeometryValid(64, 64, 2, 32, 1, 0));
  EXPECT_FALSE(MG3ImageInfo::isGeometryValid(65536, 1, 0, 1, 1, 8));
  EXPECT_FALSE(MG3ImageInfo::isGeometryValid(65535, 65535, 1, 1, 1, 8));
  EXPECT_TRUE(MG3ImageInfo::isGeometryValid(1, 1, 63, 1, 1, 1));
  EXPECT_FALSE(MG3ImageInfo::isGeometryValid(0, 0, 63, 1, 1, 1));
  EXPECT_FALSE(MG3ImageInfo::isGeometryValid(0x7FFFFFFF, 1, 0, 65535, 1, 8));
  EXPECT_TRUE(MG3ImageInfo::isGeometryValid(0x7FFFFFFE, 1, 0, 65535, 1, 8));
  // A virtual offset above the level count, an inverted rectangle and a left edge at the lt_int32
  // minimum are refused. A one-pixel support with offset equal to the levels is accepted.
  EXPECT_FALSE(MG3ImageInfo::isVirtualValid(LTIRect(0, 0, 9, 9), 3, 2));
  EXPECT_FALSE(MG3ImageInfo::isVirtualValid(LTIRect(5, 0, 4, 9), 0, 2));
  EXPECT_FALSE(MG3ImageInfo::isVirtualValid(LTIRect(std::numeric_limits<lt_int32>::min(), 0, 0, 9), 0, 2));
  EXPECT_TRUE(MG3ImageInfo::isVirtualValid(LTIRect(0, 0, 0, 0), 2, 2));
}

}  // namespace
}  // namespace Rastrel
