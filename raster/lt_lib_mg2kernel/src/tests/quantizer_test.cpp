// Dequantisation against values worked out by hand, quantisation round trips
// and the dither pattern's placement.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mg2_quantizer.h"

namespace Rastrel {
namespace {

// With an empty rectangle (the default) the indices are treated as a single row from (0, 0) to
// (size - 1, 0), so any dither is looked up from the pattern's first row and columns; a null
// dither dequantizes with no dither at all.
std::vector<float> dequantized(const std::vector<lt_int32>& indices, float binWidth, const lt_uint8* dither = nullptr,
                               const LTIRect& rect = LTIRect()) {
  const LTIRect area = rect.isEmpty() ? LTIRect(0, 0, static_cast<lt_int32>(indices.size()) - 1, 0) : rect;
  std::vector<float> out(indices.size());
  MG2Quantizer(area, dither).dequantize(out.data(), indices.data(), binWidth);
  return out;
}

// The rows show each index reconstructed at (|index| + 0.06) x binWidth, keeping its sign: index 1
// at width 1 gives 1.06, index 1 at width 2 gives 2.12, and 0 stays exactly 0.
TEST(Dequantize, ValuesOfTheFormat) {
  const struct {
    lt_int32 index;
    float binWidth;
    double expected;
  } rows[] = {{1, 1.0f, 1.06},   {-1, 1.0f, -1.06}, {2, 1.0f, 2.06}, {45, 1.0f, 45.06},
              {46, 1.0f, 46.06}, {-46, 1.0f, -46.06}, {1, 2.0f, 2.12}, {0, 1.0f, 0.0}};
  for (const auto& row : rows) {
    EXPECT_EQ(dequantized({row.index}, row.binWidth)[0], static_cast<float>(row.expected)) << row.index;
    // The same rows go through the 16-bit index overload on a one-sample rectangle, and it must
    // give the identical float.
    const lt_int16 narrow = static_cast<lt_int16>(row.index);
    float out = -1.0f;
    MG2Quantizer(LTIRect(0, 0, 0, 0), nullptr).dequantize(&out, &narrow, row.binWidth);
    EXPECT_EQ(out, static_cast<float>(row.expected)) << row.index;
  }
}

// The float output is written over the 32-bit indices it reads from, and every value must match
// the separate-buffer results above.
TEST(Dequantize, InPlaceOverTheIndices) {
  std::vector<lt_int32> storage = {1, -1, 46, 0};
  MG2Quantizer(LTIRect(0, 0, 3, 0), nullptr).dequantize(reinterpret_cast<float*>(storage.data()), storage.data(), 1.0f);
  const float* values = reinterpret_cast<const float*>(storage.data());
  EXPECT_EQ(values[0], 1.06f);
  EXPECT_EQ(values[1], -1.06f);
  EXPECT_EQ(values[2], 46.06f);
  EXPECT_EQ(values[3], 0.0f);
}

// A zero bin width gives zeros even when dither offsets are supplied. Quantizing with a zero width
// also gives all-zero indices and overwrites the 9s.
TEST(Dequantize, ZeroBinWidthGivesZerosAndNoDither) {
  const lt_uint8 offsets[2] = {0, 0};
  EXPECT_EQ(dequantized({5, -3, 0, 1000}, 0.0f, offsets, LTIRect(0, 0, 3, 0)), std::vector<float>(4, 0.0f));
  std::vector<float> in = {3.0f, -7.5f};
  std::vector<lt_int16> out(2, 9);
  MG2Quantizer(LTIRect(0, 0, 1, 0), nullptr).quantize(out.data(), in.data(), 0.0f);
  EXPECT_EQ(out, std::vector<lt_int16>(2, 0));
}

// The values step 0.137 bins apart over about +-55 bins. The bound allows half a bin plus the
// 0.06-bin reconstruction offset, with 1e-5 of float slack.
TEST(Quantize, RoundTripStaysWithinTheBin) {
  for (const float binWidth : {0.25f, 1.0f, 3.7f, 12.0f}) {
    std::vector<float> values;
    for (int k = -400; k <= 400; ++k) values.push_back(static_cast<float>(k) * binWidth * 0.137f);
    std::vector<float> in = values;
    std::vector<lt_int16> indices(values.size());
    const LTIRect rect(0, 0, static_cast<lt_int32>(values.size()) - 1, 0);
    const MG2Quantizer quantizer(rect, nullptr);
    quantizer.quantize(indices.data(), in.data(), binWidth);
    std::vector<float> back(values.size());
    quantizer.dequantize(back.data(), indices.data(), binWidth);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_LE(std::fabs(back[i] - values[i]), 0.56 * binWidth + 1e-5) << values[i];
    }
  }
  // Out of range saturates.
  std::vector<float> huge = {1e9f, -1e9f};
  std::vector<lt_int16> out(2);
  // 1e9 is far past the 16-bit index range, so the indices clamp to 32767 and -32768.
  MG2Quantizer(LTIRect(0, 0, 1, 0), nullptr).quantize(out.data(), huge.data(), 1.0f);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
}

// The first argument is the pattern row and the second the column, and both wrap modulo 128: (128,
// 129) reads the same entry as (0, 1). Some places, such as (0, 5) and (2, 0), hold 0.
TEST(Dither, PublishedEntries) {
  EXPECT_EQ(mg2DitherValue(0, 0), -0.164586f);
  EXPECT_EQ(mg2DitherValue(0, 4), 0.038652f);
  EXPECT_EQ(mg2DitherValue(1, 3), -0.200255f);
  EXPECT_EQ(mg2DitherValue(0, 5), 0.0f);
  EXPECT_EQ(mg2DitherValue(2, 0), 0.0f);
  EXPECT_EQ(mg2DitherValue(128, 128 + 1), 0.124951f);
}

// Every coefficient at subband position (x, y) moves by exactly
// -w x table[(y + oy) mod 128][(x + ox) mod 128], whatever the rectangle.
TEST(Dither, ShiftsExactlyThePublishedPlaces) {
  const float binWidth = 2.5f;
  // offsets[0] is added to x and offsets[1] to y. With 250 on y, y = 134 lands on pattern row (134
  // + 250) mod 128 = 0.
  const lt_uint8 offsets[2] = {3, 250};
  // The first rectangle spans x = 120..131, so x + 3 wraps past column 127. The second is a 2 x 2
  // inside it, and the third sits at the origin, where no wrap occurs.
  const LTIRect rects[] = {LTIRect(120, 130, 131, 137), LTIRect(125, 133, 126, 134), LTIRect(0, 0, 7, 3)};
  for (const LTIRect& rect : rects) {
    const lt_uint32 count = static_cast<lt_uint32>(rect.getWidth() * rect.getHeight());
    std::vector<lt_int32> indices(count);
    // Indices cycle through -3..3, so zero coefficients are among them, and the expected formula
    // is applied to them too.
    for (lt_uint32 i = 0; i < count; ++i) indices[i] = static_cast<lt_int32>(i % 7) - 3;
    const std::vector<float> plain = dequantized(indices, binWidth, nullptr, rect);
    const std::vector<float> dithered = dequantized(indices, binWidth, offsets, rect);
    int moved = 0;
    for (lt_uint32 i = 0; i < count; ++i) {
      const lt_int32 x = rect.uLeft.x + static_cast<lt_int32>(i % rect.getWidth());
      const lt_int32 y = rect.uLeft.y + static_cast<lt_int32>(i / rect.getWidth());
      // The entry is taken in double, scaled by the bin width, subtracted and then rounded to
      // float. Because the comparison is exact, this pins that order of arithmetic.
      const double entry = mg2DitherValue(static_cast<lt_uint32>(y + offsets[1]), static_cast<lt_uint32>(x + offsets[0]));
      EXPECT_EQ(dithered[i], static_cast<float>(double(plain[i]) - entry * binWidth)) << x << "," << y;
      if (dithered[i] != plain[i]) ++moved;
    }
    // (120..131) + 3 meets columns 0..4 of the pattern at x = 125..129;
    // rows (y + 250) mod 128 = 0 and 1 at y = 134 and 135.
    if (rect == rects[0]) {
      EXPECT_EQ(moved, 9);
    }
  }
}

}  // namespace
}  // namespace Rastrel
