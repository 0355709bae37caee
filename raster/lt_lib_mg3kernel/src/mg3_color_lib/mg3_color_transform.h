#pragma once
// The reversible integer colour transforms of generation-3 images, applied
// in the wavelet domain to co-located coefficients of bands 0, 1 and 2.
//
// Header codes: 1 none, 4 luma/chroma to RGB, 7 code 4 on bands 0 to 2 of
// four, 10 RGB to luma/chroma, 13 code 10 on bands 0 to 2 of four. The
// decoder applies the inverse of the header's code. Products are exact
// fixed-point products in units of 1/16384, rounded half up; every
// intermediate is a 32-bit value (wrapping, never overflowing a signed type,
// on hostile data).

#include <cstddef>

#include "lt_status.h"
#include "lt_types.h"

namespace Rastrel {

class MG3ImageInfo;

constexpr lt_uint8 MG3_COLOR_TRANSFORM_NONE = 1;
constexpr lt_uint8 MG3_COLOR_TRANSFORM_INVALID = 254;

// The code that undoes a header's code: 1 -> 1, 4 -> 10, 7 -> 13, 10 -> 4,
// 13 -> 7; any other code -> 254.
lt_uint8 mg3InverseColorTransform(lt_int32 code);
// Bands a code needs: 3 for 4 and 10, 4 for 7 and 13, 0 (any) for 1; 0 for
// codes without a transform.
lt_uint32 mg3ColorTransformBands(lt_int32 code);
// Whether a header's code and band count can be decoded.
bool mg3IsColorTransformValid(lt_int32 headerCode, lt_uint32 numBands);

// The forward (RGB to luma/chroma) and inverse transforms of one triple.
void mg3ColorTransformForward(lt_int32& b0, lt_int32& b1, lt_int32& b2);
void mg3ColorTransformInverse(lt_int32& b0, lt_int32& b1, lt_int32& b2);

// Applies the transform of `code` in place to `count` positions of the band
// arrays, position n at index n x step of each band. Code 1 does nothing;
// codes without a transform or whose band count does not fit: 2009.
LT_STATUS mg3ApplyColorTransform(lt_uint8 code, lt_int32* const* bands, lt_uint32 numBands, std::size_t step,
                                 std::size_t count);

// The transform a subband window cache applies for an image.
class ColorTransformDesc {
 public:
  // The header's code of the image; 2009 when it cannot be decoded.
  static LT_STATUS create(const MG3ImageInfo& info, ColorTransformDesc& out);

  bool isEnabled() const { return m_enabled; }
  lt_uint8 getAppliedCode() const { return m_code; }
  lt_uint16 getNumBands() const { return m_numBands; }
  LT_STATUS apply(lt_int32* const* bands, std::size_t count) const {
    return m_enabled ? mg3ApplyColorTransform(m_code, bands, m_numBands, 1, count) : LT_STS_Success;
  }

 private:
  lt_uint8 m_code = MG3_COLOR_TRANSFORM_INVALID;
  lt_uint16 m_numBands = 0;
  bool m_enabled = false;
};

}  // namespace Rastrel
