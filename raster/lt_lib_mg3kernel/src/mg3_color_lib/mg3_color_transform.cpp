/*
 * Maps colour-transform header codes to the code that undoes them and to the band count they need.
 * It runs the per-triple forward and inverse lifting steps and loops one of them over strided band
 * arrays. ColorTransformDesc::create checks an image's header code against its band count and
 * keeps the inverse code, which apply then runs on bands 0 to 2. All arithmetic is done in 64 bits
 * and wrapped back to 32, so the steps never depend on signed overflow.
 */
#include "mg3_color_transform.h"

#include "mg3_image_info.h"

namespace Rastrel {

namespace {

// A 64-bit value narrowed to 32 bits by wrapping.
inline lt_int32 wrap32(lt_int64 v) { return static_cast<lt_int32>(static_cast<lt_uint32>(static_cast<lt_uint64>(v))); }

// floor((x c + 8192) / 16384), exact.
inline lt_int32 product(lt_int32 x, lt_int32 c) {
  // Adding 8192 before the 14-bit shift rounds half up. For example, x=3 and c=8192 (half of
  // 16384) give (24576+8192)>>14 = 2, so 1.5 becomes 2.
  return wrap32((lt_int64{x} * c + 8192) >> 14);
}

// floor((x a + y b + 8192) / 16384), exact.
inline lt_int32 product2(lt_int32 x, lt_int32 a, lt_int32 y, lt_int32 b) {
  return wrap32((lt_int64{x} * a + lt_int64{y} * b + 8192) >> 14);
}

inline lt_int32 add(lt_int64 a, lt_int64 b) { return wrap32(a + b); }

}  // namespace

lt_uint8 mg3InverseColorTransform(lt_int32 code) {
  switch (code) {
    case 1: return 1;
    case 4: return 10;
    case 7: return 13;
    case 10: return 4;
    case 13: return 7;
    default: return MG3_COLOR_TRANSFORM_INVALID;
  }
}

lt_uint32 mg3ColorTransformBands(lt_int32 code) {
  switch (code) {
    case 4:
    case 10: return 3;
    case 7:
    case 13: return 4;
    default: return 0;
  }
}

bool mg3IsColorTransformValid(lt_int32 headerCode, lt_uint32 numBands) {
  if (headerCode == MG3_COLOR_TRANSFORM_NONE) return true;
  const lt_uint32 bands = mg3ColorTransformBands(headerCode);
  return bands != 0 && bands == numBands;
}

void mg3ColorTransformForward(lt_int32& b0, lt_int32& b1, lt_int32& b2) {
  const lt_int32 u = add(b0, -lt_int64{b1});
  const lt_int32 v = add(b2, -lt_int64{b1});
  // u and v are bands 0 and 2 relative to band 1. Each output is then built from values computed
  // before it, which lets the inverse recompute the same products in reverse order.
  const lt_int32 f = product2(u, -11469, v, 24279);
  const lt_int32 g = product(v, -22640);
  const lt_int32 out1 = add(v, product(add(u, g), 19309));
  const lt_int32 out0 = add(add(b0, f), g);
  const lt_int32 out2 = add(add(add(b1, -lt_int64{b0}), -lt_int64{g}), product(out1, 19637));
  b0 = out0;
  b1 = out1;
  b2 = out2;
}

void mg3ColorTransformInverse(lt_int32& b0, lt_int32& b1, lt_int32& b2) {
  // An all-zero triple is left as it is. Tracing the forward steps on zeros gives zeros too (every
  // product is 8192>>14 = 0), so this only skips work.
  if (b0 == 0 && b1 == 0 && b2 == 0) return;
  const lt_int32 t = product(b1, 19637);
  const lt_int32 s = add(add(b2, -lt_int64{t}), b0);
  lt_int32 e = add(t, -lt_int64{b2});
  const lt_int32 d = add(b1, -lt_int64{product(e, 19309)});
  e = add(e, -lt_int64{product(d, -22640)});
  const lt_int32 f = add(s, -lt_int64{product2(e, -11469, d, 24279)});
  b0 = add(e, f);
  b1 = f;
  b2 = add(d, f);
}

LT_STATUS mg3ApplyColorTransform(lt_uint8 code, lt_int32* const* bands, lt_uint32 numBands, std::size_t step,
                                 std::size_t count) {
  if (code == MG3_COLOR_TRANSFORM_NONE) return LT_STS_Success;
  const lt_uint32 need = mg3ColorTransformBands(code);
  if (need == 0 || need != numBands) return LT_STS_MG3_NotFound;
  lt_int32* p0 = bands[0];
  lt_int32* p1 = bands[1];
  lt_int32* p2 = bands[2];
  // Codes 10 and 13 run the forward steps and codes 4 and 7 the inverse. With four bands, band 3
  // is never touched.
  const bool forward = code == 10 || code == 13;
  // n counts positions while i advances by step, so position n sits at index n*step of every band.
  for (std::size_t n = 0, i = 0; n < count; ++n, i += step) {
    if (forward)
      mg3ColorTransformForward(p0[i], p1[i], p2[i]);
    else
      mg3ColorTransformInverse(p0[i], p1[i], p2[i]);
  }
  return LT_STS_Success;
}

LT_STATUS ColorTransformDesc::create(const MG3ImageInfo& info, ColorTransformDesc& out) {
  const lt_int32 header = info.getColorTransform();
  if (!mg3IsColorTransformValid(header, info.getNumBands())) return LT_STS_MG3_NotFound;
  out.m_enabled = header != MG3_COLOR_TRANSFORM_NONE;
  out.m_numBands = info.getNumBands();
  // The kept code is the inverse of the header's code. A header of 4 stores 10, so apply runs the
  // forward steps.
  out.m_code = out.m_enabled ? mg3InverseColorTransform(header) : MG3_COLOR_TRANSFORM_NONE;
  return LT_STS_Success;
}

}  // namespace Rastrel
