/*
 * Checks the resamplers that createResampler returns for kinds 1, 2 and 3 against results worked
 * out by hand. Each test builds one-band greyscale buffers through rowsOf or the LTISceneBuffer
 * constructors. It then calls resample with a destination rectangle, a source rectangle, a start
 * position and a step per axis, and reads every destination sample back with at. Destination pixel
 * i of the rectangle takes the source position start plus step times i, counted in source window
 * coordinates. New buffers start at zero, so samples the resampler does not touch read as 0.
 */
#include "lti_resampler.h"
#include "lti_type_dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace Rastrel {
namespace {

LTIPixel grey(LTIDataType type) { return LTIPixel(LTI_COLORSPACE_GRAYSCALE, 1, type); }

// Copies band 0's bytes with memcpy, so samples of any width are read without casting the window
// pointer to T.
template <typename T> T at(const LTISceneBuffer& buffer, uint32_t col, uint32_t row) {
  T value;
  std::memcpy(&value, buffer.getWindowBandPosition(col, row, 0), sizeof value);
  return value;
}

template <typename T> void put(LTISceneBuffer& buffer, uint32_t col, uint32_t row, T value) {
  std::memcpy(buffer.getWindowBandPosition(col, row, 0), &value, sizeof value);
}

// A one-band buffer whose rows all hold the given samples.
template <typename T> std::unique_ptr<LTISceneBuffer> rowsOf(LTIDataType type, const std::vector<T>& row, uint32_t rows) {
  auto buffer = std::make_unique<LTISceneBuffer>(grey(type), uint32_t(row.size()), rows, nullptr);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < row.size(); ++c) put(*buffer, c, r, row[c]);
  return buffer;
}

// Wraps the raw pointer from createResampler so each test frees it. Kinds the factory does not
// know stay a null pointer.
std::unique_ptr<LTIResampler> make(LTIDataType type, int32_t kind) {
  return std::unique_ptr<LTIResampler>(createResampler(type, kind));
}

TEST(Resampler, NearestNeighbourWithUnitStepsCopiesEveryDataType) {
  // Walks data type codes 1 to 8. withSampleType calls the lambda with a zero of the matching
  // sample type, so T follows the code.
  for (int code = 1; code <= 8; ++code) {
    const auto type = static_cast<LTIDataType>(code);
    SCOPED_TRACE(code);
    withSampleType(type, [&](auto zero) {
      using T = decltype(zero);
      // The source window sits inside a larger buffer; the rectangle inside the window.
      LTISceneBuffer src(grey(type), 9, 7, 1, 2, 6, 4, nullptr);
      // Window coordinates are relative to the offset (1, 2) inside the 9 x 7 block. The quarter
      // added for codes 7 and 8 gives any type that keeps fractions a non-integer value to copy.
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 6; ++c) put<T>(src, c, r, static_cast<T>(10 * r + c + (code == 7 || code == 8 ? 0.25 : 0)));
      LTISceneBuffer dest(grey(type), 5, 4, nullptr);
      // Start (2, 1) with unit steps maps destination (1..3, 1..3) one to one onto source (2..4,
      // 1..3).
      make(type, 1)->resample(dest, LTIRect(1, 1, 3, 3), src, LTIRect(2, 1, 4, 3), 2.0f, 1.0f, 1.0f, 1.0f);
      for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(at<T>(dest, c + 1, r + 1), at<T>(src, c + 2, r + 1));
      EXPECT_EQ(at<T>(dest, 0, 0), T{0});  // outside the destination rectangle
    });
  }
}

TEST(Resampler, HalfStepsRepeatEachSample) {
  auto src = rowsOf<uint8_t>(LTI_DATATYPE_UINT8, {3, 8, 13}, 2);
  put<uint8_t>(*src, 0, 1, 100);
  LTISceneBuffer dest(grey(LTI_DATATYPE_UINT8), 6, 4, nullptr);
  // Steps of 0.5 from (0, 0) give source columns 0, 0.5, 1 and so on up to 2.5, which become 0, 0,
  // 1, 1, 2, 2. Rows become 0, 0, 1, 1 the same way, so the 100 written at source (0, 1) fills the
  // lower-left 2 x 2 block.
  make(LTI_DATATYPE_UINT8, 1)->resample(dest, LTIRect(0, 0, 5, 3), *src, LTIRect(0, 0, 2, 1), 0, 0, 0.5f, 0.5f);
  const uint8_t expected[4][6] = {{3, 3, 8, 8, 13, 13}, {3, 3, 8, 8, 13, 13}, {100, 100, 8, 8, 13, 13}, {100, 100, 8, 8, 13, 13}};
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 6; ++c) EXPECT_EQ(at<uint8_t>(dest, c, r), expected[r][c]) << c << "," << r;
}

TEST(Resampler, PositionsBeyondTheEdgesRepeatTheEdgeForEveryKernel) {
  for (int kind = 1; kind <= 3; ++kind) {
    SCOPED_TRACE(kind);
    // Rows 0 and 1 hold 5, 6, 9, 40 and row 2 holds 70 to 73, so the bottom-right corner is 73.
    auto src = rowsOf<float>(LTI_DATATYPE_FLOAT32, {5, 6, 9, 40}, 3);
    for (uint32_t c = 0; c < 4; ++c) put<float>(*src, c, 2, 70.0f + c);
    LTISceneBuffer dest(grey(LTI_DATATYPE_FLOAT32), 3, 2, nullptr);
    // Start past the right edge, rows past the bottom.
    make(LTI_DATATYPE_FLOAT32, kind)->resample(dest, LTIRect(0, 0, 2, 1), *src, LTIRect(0, 0, 3, 2), 4.5f, 3.5f, 1.0f, 3.0f);
    // Columns 4.5, 5.5 and 6.5 lie past the last column 3, and rows 3.5 and 6.5 lie past the last
    // row 2. Clamping to the edge therefore gives every kernel the corner value 73, even where
    // neighbours are blended.
    for (uint32_t r = 0; r < 2; ++r)
      for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(at<float>(dest, c, r), 73.0f);
  }
}

TEST(Resampler, BilinearRampAndTruncation) {
  // A plane 10 x + 20 y is reproduced at fractional positions.
  LTISceneBuffer src(grey(LTI_DATATYPE_FLOAT32), 8, 6, nullptr);
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t c = 0; c < 8; ++c) put<float>(src, c, r, 10.0f * c + 20.0f * r);
  LTISceneBuffer dest(grey(LTI_DATATYPE_FLOAT32), 5, 4, nullptr);
  // Positions reach x = 0.25 + 1.25 * 4 = 5.25 and y = 0.5 + 1.125 * 3 = 3.875, all inside the 8 x
  // 6 source, so interpolating a plane must be exact.
  make(LTI_DATATYPE_FLOAT32, 2)->resample(dest, LTIRect(0, 0, 4, 3), src, LTIRect(0, 0, 7, 5), 0.25f, 0.5f, 1.25f, 1.125f);
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 5; ++c)
      EXPECT_FLOAT_EQ(at<float>(dest, c, r), 10.0f * (0.25f + 1.25f * c) + 20.0f * (0.5f + 1.125f * r));

  auto bytes = rowsOf<uint8_t>(LTI_DATATYPE_UINT8, {0, 255}, 2);
  LTISceneBuffer one(grey(LTI_DATATYPE_UINT8), 1, 1, nullptr);
  // Midway between 0 and 255 is 127.5, which the integer store truncates to 127.
  make(LTI_DATATYPE_UINT8, 2)->resample(one, LTIRect(0, 0, 0, 0), *bytes, LTIRect(0, 0, 1, 1), 0.5f, 0.5f, 1, 1);
  EXPECT_EQ(at<uint8_t>(one, 0, 0), 127);
  auto shorts = rowsOf<int16_t>(LTI_DATATYPE_SINT16, {-1, -2}, 2);
  LTISceneBuffer oneShort(grey(LTI_DATATYPE_SINT16), 1, 1, nullptr);
  // Midway between -1 and -2 is -1.5. The expected -1 shows truncation toward zero rather than
  // flooring.
  make(LTI_DATATYPE_SINT16, 2)->resample(oneShort, LTIRect(0, 0, 0, 0), *shorts, LTIRect(0, 0, 1, 1), 0.5f, 0.5f, 1, 1);
  EXPECT_EQ(at<int16_t>(oneShort, 0, 0), -1);
}

TEST(Resampler, BicubicValues) {
  struct Case {
    std::vector<float> row;
    float x;
    float asFloat;
    uint8_t asByte;
  };
  // Every source row is the same, so y = 1.5 leaves only the horizontal weights. The float results
  // overshoot the inputs (318.75 above 255, -63.75 below 0). The byte results clamp those to 255
  // and 0, and 23.4375 truncates to 23.
  const Case cases[] = {
      {{10, 20, 30, 40}, 1.25f, 23.4375f, 23},
      {{0, 255, 255, 0}, 1.5f, 318.75f, 255},
      {{255, 0, 0, 255}, 1.5f, -63.75f, 0},
  };
  for (const auto& c : cases) {
    auto floats = rowsOf<float>(LTI_DATATYPE_FLOAT32, c.row, 4);
    LTISceneBuffer out(grey(LTI_DATATYPE_FLOAT32), 1, 1, nullptr);
    make(LTI_DATATYPE_FLOAT32, 3)->resample(out, LTIRect(0, 0, 0, 0), *floats, LTIRect(0, 0, 3, 3), c.x, 1.5f, 1, 1);
    EXPECT_FLOAT_EQ(at<float>(out, 0, 0), c.asFloat);
    std::vector<uint8_t> byteRow(c.row.begin(), c.row.end());
    auto bytes = rowsOf<uint8_t>(LTI_DATATYPE_UINT8, byteRow, 4);
    LTISceneBuffer outByte(grey(LTI_DATATYPE_UINT8), 1, 1, nullptr);
    make(LTI_DATATYPE_UINT8, 3)->resample(outByte, LTIRect(0, 0, 0, 0), *bytes, LTIRect(0, 0, 3, 3), c.x, 1.5f, 1, 1);
    EXPECT_EQ(at<uint8_t>(outByte, 0, 0), c.asByte);
  }
}

TEST(Resampler, TwoStackedSourcesEqualOne) {
  // A fixed seed makes the random samples the same on every run.
  std::mt19937 rng(7);
  LTISceneBuffer whole(grey(LTI_DATATYPE_UINT16), 6, 10, nullptr);
  LTISceneBuffer top(grey(LTI_DATATYPE_UINT16), 6, 4, nullptr);
  LTISceneBuffer bottom(grey(LTI_DATATYPE_UINT16), 6, 6, nullptr);
  for (uint32_t r = 0; r < 10; ++r)
    for (uint32_t c = 0; c < 6; ++c) {
      const uint16_t v = static_cast<uint16_t>(rng() % 60000);
      put(whole, c, r, v);
      // Rows 0 to 3 go to top and rows 4 to 9 go to bottom at row r - 4, so the stacked pair holds
      // the same samples as whole.
      put(r < 4 ? top : bottom, c, r < 4 ? r : r - 4, v);
    }
  for (int kind = 1; kind <= 3; ++kind) {
    SCOPED_TRACE(kind);
    auto resampler = make(LTI_DATATYPE_UINT16, kind);
    LTISceneBuffer fromOne(grey(LTI_DATATYPE_UINT16), 7, 9, nullptr);
    LTISceneBuffer fromTwo(grey(LTI_DATATYPE_UINT16), 7, 9, nullptr);
    const LTIRect destRect(0, 0, 6, 8);
    const LTIRect srcRect(1, 1, 5, 8);
    resampler->resample(fromOne, destRect, whole, srcRect, 1.3f, 0.6f, 0.7f, 1.1f);
    // The two-buffer overload reads top and bottom as one source. Every kernel must match the
    // single-buffer result, including where the sampled neighbourhood straddles the seam between
    // rows 3 and 4.
    resampler->resample(fromTwo, destRect, top, bottom, srcRect, 1.3f, 0.6f, 0.7f, 1.1f);
    for (uint32_t r = 0; r < 9; ++r)
      for (uint32_t c = 0; c < 7; ++c) ASSERT_EQ(at<uint16_t>(fromOne, c, r), at<uint16_t>(fromTwo, c, r)) << c << "," << r;
  }
  // Row 4 of the stacked pair is the second buffer's first row.
  LTISceneBuffer row(grey(LTI_DATATYPE_UINT16), 6, 1, nullptr);
  // Start y = 4 with a unit step asks for row 4 of the stacked pair.
  make(LTI_DATATYPE_UINT16, 1)->resample(row, LTIRect(0, 0, 5, 0), top, bottom, LTIRect(0, 0, 5, 9), 0, 4, 1, 1);
  for (uint32_t c = 0; c < 6; ++c) EXPECT_EQ(at<uint16_t>(row, c, 0), at<uint16_t>(bottom, c, 0));
}

TEST(Resampler, LongRowsTakeTheSamplesOfTheExactPositions) {
  // 100,000 columns at step 1/3: float32 accumulation would drift by pixels.
  const uint32_t cols = 100000;
  const float step = 1.0f / 3.0f;
  const uint32_t srcCols = 33335;
  LTISceneBuffer src(grey(LTI_DATATYPE_UINT32), srcCols, 1, nullptr);
  for (uint32_t c = 0; c < srcCols; ++c) put<uint32_t>(src, c, 0, c);
  LTISceneBuffer dest(grey(LTI_DATATYPE_UINT32), cols, 1, nullptr);
  // Source columns 0 to 33334 cover the last position, 99999 / 3, which is about 33333.3.
  make(LTI_DATATYPE_UINT32, 1)->resample(dest, LTIRect(0, 0, cols - 1, 0), src, LTIRect(0, 0, srcCols - 1, 0), 0, 0, step, 1);
  // The expected column is the truncated product of i and the float step widened to double, so
  // summing the step in float would fail. At i = 99999 the column is 33333.
  for (uint32_t i = 0; i < cols; ++i)
    ASSERT_EQ(at<uint32_t>(dest, i, 0), static_cast<uint32_t>(std::trunc(double{step} * i))) << i;
}

TEST(Resampler, ExpandSceneAndFactories) {
  const LTIScene scene(10.5, 20.25, 4, 3, 0.5);
  // Kind 1 floors the first two values to (10, 20) and grows the 4 x 3 size by one for the
  // fractional part. Kind 3 starts one sample earlier, matching getMinOffset of -1, and grows the
  // size to 8 x 7.
  EXPECT_EQ(make(LTI_DATATYPE_UINT8, 3)->expandScene(scene), LTIScene(9, 19, 8, 7, 0.5));
  EXPECT_EQ(make(LTI_DATATYPE_UINT8, 1)->expandScene(scene), LTIScene(10, 20, 5, 4, 0.5));
  EXPECT_EQ(make(LTI_DATATYPE_UINT8, 2)->getMaxOffset(), 1);
  EXPECT_EQ(make(LTI_DATATYPE_UINT8, 3)->getMinOffset(), -1);
  // Kinds outside 1 to 3 yield no resampler. createRowResampler yields none for
  // LTI_DATATYPE_INVALID or LTI_DATATYPE_UINT64.
  EXPECT_EQ(createResampler(LTI_DATATYPE_UINT8, 0), nullptr);
  EXPECT_EQ(createResampler(LTI_DATATYPE_UINT8, 4), nullptr);
  EXPECT_EQ(createRowResampler(LTI_DATATYPE_INVALID), nullptr);
  EXPECT_EQ(createRowResampler(LTI_DATATYPE_UINT64), nullptr);
  // Without a row worker, or with mismatched buffers, nothing is written.
  auto noWorker = make(LTI_DATATYPE_UINT64, 1);
  EXPECT_EQ(noWorker->getRowResampler(), nullptr);
  auto src = rowsOf<uint8_t>(LTI_DATATYPE_UINT8, {9, 9}, 1);
  LTISceneBuffer dest(grey(LTI_DATATYPE_UINT8), 2, 1, nullptr);
  // With no row resampler, resample writes nothing.
  noWorker->resample(dest, LTIRect(0, 0, 1, 0), *src, LTIRect(0, 0, 1, 0), 0, 0, 1, 1);
  // A destination rectangle one column wider than dest, and then a source rectangle one row taller
  // than src, are also rejected without writing, so both samples stay 0 rather than 9.
  make(LTI_DATATYPE_UINT8, 1)->resample(dest, LTIRect(0, 0, 2, 0), *src, LTIRect(0, 0, 1, 0), 0, 0, 1, 1);
  make(LTI_DATATYPE_UINT8, 1)->resample(dest, LTIRect(0, 0, 1, 0), *src, LTIRect(0, 0, 1, 1), 0, 0, 1, 1);
  EXPECT_EQ(at<uint8_t>(dest, 0, 0), 0);
  EXPECT_EQ(at<uint8_t>(dest, 1, 0), 0);
}

}  // namespace
}  // namespace Rastrel
