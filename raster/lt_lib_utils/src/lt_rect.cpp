/*
 * Integer point and rectangle arithmetic. A rectangle holds its upper-left and lower-right corners
 * inclusively, so a lower-right corner left of or above the upper-left one means empty. Point
 * offsets wrap modulo 2^32 instead of overflowing. Sizes are computed in 64 bits and clamped into
 * the 32-bit range.
 */
#include "lt_rect.h"

#include <algorithm>
#include <limits>

namespace Rastrel {
namespace {

// Adding through unsigned values wraps with no undefined behaviour: INT32_MAX + 1 gives INT32_MIN.
lt_int32 wrappingAdd(lt_int32 a, lt_int32 b) {
  return static_cast<lt_int32>(static_cast<lt_uint32>(a) + static_cast<lt_uint32>(b));
}

lt_int32 wrappingSub(lt_int32 a, lt_int32 b) {
  return static_cast<lt_int32>(static_cast<lt_uint32>(a) - static_cast<lt_uint32>(b));
}

// Bounds are inclusive, so 0 to 9 gives 10. A last bound one below the first gives 0, and 0 to
// INT32_MAX gives 2^31, clamped to INT32_MAX.
lt_int32 extent(lt_int32 first, lt_int32 last) {
  const lt_int64 size = static_cast<lt_int64>(last) - first + 1;
  return static_cast<lt_int32>(std::clamp<lt_int64>(size, std::numeric_limits<lt_int32>::min(),
                                                    std::numeric_limits<lt_int32>::max()));
}

}  // namespace

LTIPoint& LTIPoint::operator+=(const LTIPoint& other) {
  x = wrappingAdd(x, other.x);
  y = wrappingAdd(y, other.y);
  return *this;
}

LTIPoint& LTIPoint::operator-=(const LTIPoint& other) {
  x = wrappingSub(x, other.x);
  y = wrappingSub(y, other.y);
  return *this;
}

LTIRect::LTIRect(lt_int32 width, lt_int32 height)
    : uLeft(0, 0), lRight(wrappingSub(width, 1), wrappingSub(height, 1)) {}

lt_int32 LTIRect::getWidth() const { return extent(uLeft.x, lRight.x); }

lt_int32 LTIRect::getHeight() const { return extent(uLeft.y, lRight.y); }

bool LTIRect::isEmpty() const { return lRight.x < uLeft.x || lRight.y < uLeft.y; }

LTIRect& LTIRect::operator+=(const LTIPoint& offset) {
  uLeft += offset;
  lRight += offset;
  return *this;
}

LTIRect& LTIRect::operator-=(const LTIPoint& offset) {
  uLeft -= offset;
  lRight -= offset;
  return *this;
}

bool LTIRect::intersect(const LTIRect& other) {
  uLeft.x = std::max(uLeft.x, other.uLeft.x);
  uLeft.y = std::max(uLeft.y, other.uLeft.y);
  lRight.x = std::min(lRight.x, other.lRight.x);
  lRight.y = std::min(lRight.y, other.lRight.y);
  return !isEmpty();
}

bool LTIRect::intersectOrClear(const LTIRect& other) {
  // A disjoint result is replaced by a default-constructed rectangle instead of keeping inverted
  // corners.
  if (intersect(other)) return true;
  *this = LTIRect();
  return false;
}

LTIRect LTIRect::intersection(const LTIRect& other) const {
  LTIRect overlap(*this);
  overlap.intersectOrClear(other);
  return overlap;
}

void LTIRect::unionWith(const LTIRect& other) {
  uLeft.x = std::min(uLeft.x, other.uLeft.x);
  uLeft.y = std::min(uLeft.y, other.uLeft.y);
  lRight.x = std::max(lRight.x, other.lRight.x);
  lRight.y = std::max(lRight.y, other.lRight.y);
}

}  // namespace Rastrel
