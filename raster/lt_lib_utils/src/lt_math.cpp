#include "lt_math.h"

#include <cmath>
#include <limits>

#include "lt_assert.h"

namespace Rastrel {
namespace {

// value << count in 32 bits, without the undefined cases of signed shifts.
lt_int32 shiftLeft(lt_int32 value, lt_int64 count) {
  if (count >= 32) return 0;
  return static_cast<lt_int32>(static_cast<lt_uint32>(value) << count);
}

lt_int64 magnitudeShiftCeil(lt_int64 magnitude, lt_int64 shift) {
  if (magnitude == 0) return 0;
  if (shift >= 62) return 1;
  return ((magnitude - 1) >> shift) + 1;
}

lt_int64 magnitudeShiftFloor(lt_int64 magnitude, lt_int64 shift) {
  if (shift >= 62) return 0;
  return magnitude >> shift;
}

}  // namespace

lt_int32 roundToInt(double x) {
  if (std::isnan(x)) return 0;
  const double rounded = std::floor(x + 0.5);
  if (rounded >= static_cast<double>(std::numeric_limits<lt_int32>::max())) {
    return std::numeric_limits<lt_int32>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<lt_int32>::min())) {
    return std::numeric_limits<lt_int32>::min();
  }
  return static_cast<lt_int32>(rounded);
}

double negLog2(double magnification) { return -std::log2(magnification); }

// No double lies exactly half-way between two levels, and the logarithm of
// the nearest one may land a rounding error below the half: a value within
// this distance of a half counts as the half and goes to the higher level.
constexpr double kHalfLevelTolerance = 1e-9;

lt_int32 magToLevel(double magnification) { return roundToInt(negLog2(magnification) + kHalfLevelTolerance); }

double levelToMag(lt_int32 level) { return std::ldexp(1.0, -level); }

lt_int32 LTMath::ceilShiftRight(lt_int32 value, lt_int32 shift) {
  if (shift <= 0) return shiftLeft(value, -static_cast<lt_int64>(shift));
  if (value >= 0) return static_cast<lt_int32>(magnitudeShiftCeil(value, shift));
  return static_cast<lt_int32>(-magnitudeShiftCeil(-static_cast<lt_int64>(value), shift));
}

lt_int32 LTMath::floorShiftRight(lt_int32 value, lt_int32 shift) {
  if (shift <= 0) return shiftLeft(value, -static_cast<lt_int64>(shift));
  if (value >= 0) return static_cast<lt_int32>(magnitudeShiftFloor(value, shift));
  // Rounding towards minus infinity is rounding the magnitude up.
  return static_cast<lt_int32>(-magnitudeShiftCeil(-static_cast<lt_int64>(value), shift));
}

bool LTMath::shiftOverflows(lt_int32 value, lt_int32 shift) {
  if (shift >= 0) return false;
  const lt_int64 magnitude = std::abs(static_cast<lt_int64>(value));
  const lt_int64 bits = 31 + static_cast<lt_int64>(shift);
  if (bits <= 0) return magnitude != 0;
  return magnitude >= (static_cast<lt_int64>(1) << bits);
}

bool LTMath::isPowerOfTwo(lt_uint32 value) { return value != 0 && (value & (value - 1)) == 0; }

bool LTMath::rangesOverlap(double a1, double a2, double b1, double b2) {
  LT_ASSERT(a1 <= a2);
  LT_ASSERT(b1 <= b2);
  return a1 <= b2 && a2 >= b1;
}

bool LTMath::nearlyEqual(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

bool LTMath::nearlyEqualPercent(double a, double b, double percent) {
  return nearlyEqual(a, b, std::fabs(a * percent / 100.0));
}

}  // namespace Rastrel
