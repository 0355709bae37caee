/*
 * Converts between quantisation indices and float coefficients over a rectangle of m_count
 * row-major elements, optionally with a 128 x 128 dither pattern placed by the rectangle's origin
 * plus the borrowed offsets. dequantize maps each index through a per-call table or the direct
 * formula, then subtracts the pattern scaled by the bin width. quantize works the other way: it
 * first adds the pattern to its input in place, then maps each value to an index, with zero
 * covering half a bin either side of 0.
 */
#include "mg2_quantizer.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace Rastrel {
namespace {

constexpr int kDitherSize = 128;
constexpr int kDitherMask = kDitherSize - 1;

// The dither pattern. Only these entries are known; every other entry is 0,
// the pattern's mean, which is the best estimate of an unknown entry.
constexpr float kDitherRow0[] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f, 0.038652f};
constexpr float kDitherRow1[] = {0.178876f, 0.144467f, 0.039238f, -0.200255f};

// The reconstruction point inside a bin: the single-precision 0.44
// (0x3EE147AE, 0.4399999976).
constexpr float kReconstruction = 0.44f;
// Indices from -45 to 45 are looked up in a table computed once per call.
constexpr int kTableReach = 45;

// Example with binWidth 2 (half 1): q = 1 gives (1 - 0.44) * 2 + 1 = 2.12; q = -1 gives -2.12.
float dequantizeOne(lt_int32 q, float binWidth, float half) {
  if (q == 0) return 0.0f;
  if (q > 0) return static_cast<float>((double(q) - double(kReconstruction)) * double(binWidth) + double(half));
  return static_cast<float>((double(q) + double(kReconstruction)) * double(binWidth) - double(half));
}

lt_int16 saturate16(double value) {
  // NaN fails both comparisons and gives 0; anything at or below -32768 gives -32768.
  if (!(value > -32768.0)) return value <= -32768.0 ? -32768 : 0;
  if (value >= 32767.0) return 32767;
  return static_cast<lt_int16>(value);
}

// The second modulo lifts negative remainders: -3 gives (-3 + 128) % 128 = 125.
lt_uint32 wrap128(lt_int64 value) { return static_cast<lt_uint32>(((value % kDitherSize) + kDitherSize) % kDitherSize); }

}  // namespace

float mg2DitherValue(lt_uint32 row, lt_uint32 col) {
  row &= kDitherMask;
  col &= kDitherMask;
  if (row == 0 && col < std::size(kDitherRow0)) return kDitherRow0[col];
  if (row == 1 && col < std::size(kDitherRow1)) return kDitherRow1[col];
  return 0.0f;
}

MG2Quantizer::MG2Quantizer(const LTIRect& rect, const lt_uint8* ditherOffsets)
    : m_rect(rect),
      m_dither(ditherOffsets),
      m_count(rect.isEmpty() ? 0 : lt_uint64(rect.getWidth()) * lt_uint64(rect.getHeight())) {}

template <class Index>
void MG2Quantizer::dequantizeFrom(float* out, const Index* in, float binWidth) const {
  // Elements are moved through memcpy: `out` may be the storage of `in`.
  if (binWidth == 0.0f) {
    const float zero = 0.0f;
    for (lt_uint64 i = 0; i < m_count; ++i) std::memcpy(out + i, &zero, sizeof(float));
    return;
  }
  const float half = static_cast<float>(double(binWidth) / 2.0);
  float table[2 * kTableReach + 1];
  // Entry q + 45 holds index q: 91 entries for -45..45.
  for (int q = -kTableReach; q <= kTableReach; ++q) table[q + kTableReach] = dequantizeOne(q, binWidth, half);
  for (lt_uint64 i = 0; i < m_count; ++i) {
    Index q;
    std::memcpy(&q, in + i, sizeof(Index));
    const float value = q >= -kTableReach && q <= kTableReach ? table[q + kTableReach] : dequantizeOne(q, binWidth, half);
    std::memcpy(out + i, &value, sizeof(float));
  }
  // The factor is -binWidth, so this removes what quantize adds with +binWidth.
  if (m_dither != nullptr) addDither(out, -binWidth);
}

void MG2Quantizer::dequantize(float* out, const lt_int32* in, float binWidth) const {
  dequantizeFrom(out, in, binWidth);
}

void MG2Quantizer::dequantize(float* out, const lt_int16* in, float binWidth) const {
  dequantizeFrom(out, in, binWidth);
}

void MG2Quantizer::quantize(lt_int16* out, float* in, float binWidth) const {
  if (binWidth == 0.0f) {
    for (lt_uint64 i = 0; i < m_count; ++i) out[i] = 0;
    return;
  }
  if (m_dither != nullptr) addDither(in, binWidth);
  // half is rounded to single precision first, as dequantize's half is.
  const double half = static_cast<float>(double(binWidth) / 2.0);
  const double width = binWidth;
  for (lt_uint64 i = 0; i < m_count; ++i) {
    const double v = in[i];
    // With binWidth 2: 3.5 gives trunc(2.5 / 2) + 1 = 2; 0.9 gives 0; -1 gives trunc(0) - 1 = -1.
    if (v <= -half) {
      out[i] = saturate16(std::trunc((v + half) / width) - 1.0);
    } else if (v < half) {
      out[i] = 0;
    } else {
      out[i] = saturate16(std::trunc((v - half) / width) + 1.0);
    }
  }
}

void MG2Quantizer::addDither(float* values, float factor) const {
  if (m_dither == nullptr || m_count == 0) return;
  const lt_uint32 width = static_cast<lt_uint32>(m_rect.getWidth());
  const lt_uint32 height = static_cast<lt_uint32>(m_rect.getHeight());
  // firstCol + k can pass 127; mg2DitherValue masks it back into the pattern.
  const lt_uint32 firstCol = wrap128(lt_int64{m_rect.uLeft.x} + m_dither[0]);
  lt_uint32 row = wrap128(lt_int64{m_rect.uLeft.y} + m_dither[1]);
  // The pattern row wraps from 127 back to 0 as the rectangle's rows advance.
  for (lt_uint32 y = 0; y < height; ++y, row = (row + 1) & kDitherMask) {
    float* line = values + lt_uint64{y} * width;
    for (lt_uint32 k = 0; k < width; ++k) {
      const double entry = mg2DitherValue(row, firstCol + k);
      line[k] = static_cast<float>(double(line[k]) + entry * double(factor));
    }
  }
}

}  // namespace Rastrel
