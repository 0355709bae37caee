#pragma once
// Rounding, the mapping between magnification and resolution level, and the
// integer shift and interval helpers of LTMath.

#include "lt_types.h"

namespace Rastrel {

// floor(x + 0.5): halves round up. Saturates at the 32-bit limits; NaN gives 0.
lt_int32 roundToInt(double x);

// -log2(magnification).
double negLog2(double magnification);

// The level nearest to -log2(magnification); a magnification exactly between
// two levels goes to the higher level number.
lt_int32 magToLevel(double magnification);

// 1 / 2^level.
double levelToMag(lt_int32 level);

class LTMath {
 public:
  // value / 2^shift rounded up for values >= 0; negative values give the
  // negated result for their magnitude. A shift <= 0 shifts left by -shift
  // (wrapping like unsigned 32-bit arithmetic).
  static lt_int32 ceilShiftRight(lt_int32 value, lt_int32 shift);
  // value / 2^shift rounded towards minus infinity; shift <= 0 as above.
  static lt_int32 floorShiftRight(lt_int32 value, lt_int32 shift);
  // For shift < 0: whether shifting value left by -shift leaves the signed
  // 32-bit range (|value| >= 2^(31 + shift)). False for shift >= 0.
  static bool shiftOverflows(lt_int32 value, lt_int32 shift);
  // 1, 2, 4 ... 2^31; not 0.
  static bool isPowerOfTwo(lt_uint32 value);
  // Whether the closed intervals [a1, a2] and [b1, b2] meet.
  static bool rangesOverlap(double a1, double a2, double b1, double b2);
  static bool nearlyEqual(double a, double b, double tolerance);
  static bool nearlyEqualPercent(double a, double b, double percent);
};

}  // namespace Rastrel
