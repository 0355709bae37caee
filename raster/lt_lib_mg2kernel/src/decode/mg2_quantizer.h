#pragma once
// Dequantisation of generation-2 coefficients: quantisation indices to
// single-precision values with a bin width, and the fixed dither pattern that
// dithered images subtract from band 0. Every expression is evaluated in
// double precision from single-precision operands and rounded once.

#include "lt_rect.h"
#include "lt_types.h"

namespace Rastrel {

// The dither pattern's entry for a subband position: row (y + oy) mod 128,
// column (x + ox) mod 128.
float mg2DitherValue(lt_uint32 row, lt_uint32 col);

class MG2Quantizer {
 public:
  // `ditherOffsets` (x, then y; borrowed) or null for no dither.
  MG2Quantizer(const LTIRect& rect, const lt_uint8* ditherOffsets);

  // Indices to coefficients; `out` may be the storage of a 32-bit input.
  // A bin width of 0 gives zeros and no dither.
  void dequantize(float* out, const lt_int32* in, float binWidth) const;
  void dequantize(float* out, const lt_int16* in, float binWidth) const;
  // Coefficients to indices (saturated to 16 bits); with dither, `in` first
  // gets the pattern added.
  void quantize(lt_int16* out, float* in, float binWidth) const;
  // values += pattern x factor over the rectangle, row after row.
  void addDither(float* values, float factor) const;

  lt_uint64 getNumElements() const { return m_count; }

 private:
  template <class Index>
  void dequantizeFrom(float* out, const Index* in, float binWidth) const;

  LTIRect m_rect;
  const lt_uint8* m_dither;
  lt_uint64 m_count;
};

}  // namespace Rastrel
