#pragma once
// Integer points and rectangles of image geometry. Both corners of a
// rectangle are inclusive. Arithmetic on coordinates wraps rather than
// overflowing, and widths and heights saturate at the 32-bit limits.

#include "lt_types.h"

namespace Rastrel {

class LTIPoint {
 public:
  constexpr LTIPoint() = default;
  constexpr LTIPoint(lt_int32 px, lt_int32 py) : x(px), y(py) {}

  void set(lt_int32 px, lt_int32 py) {
    x = px;
    y = py;
  }
  bool operator==(const LTIPoint& other) const { return x == other.x && y == other.y; }
  bool operator!=(const LTIPoint& other) const { return !(*this == other); }
  LTIPoint& operator+=(const LTIPoint& other);
  LTIPoint& operator-=(const LTIPoint& other);
  LTIPoint operator+(const LTIPoint& other) const { return LTIPoint(*this) += other; }
  LTIPoint operator-(const LTIPoint& other) const { return LTIPoint(*this) -= other; }

  lt_int32 x = 0;
  lt_int32 y = 0;
};

class LTIRect {
 public:
  // The empty rectangle (0, 1, -1, 0): width 0, height 0.
  constexpr LTIRect() = default;
  constexpr LTIRect(lt_int32 x0, lt_int32 y0, lt_int32 x1, lt_int32 y1) : uLeft(x0, y0), lRight(x1, y1) {}
  constexpr LTIRect(const LTIPoint& upperLeft, const LTIPoint& lowerRight) : uLeft(upperLeft), lRight(lowerRight) {}
  // (0, 0, width - 1, height - 1).
  LTIRect(lt_int32 width, lt_int32 height);

  lt_int32 getWidth() const;
  lt_int32 getHeight() const;
  LTIPoint getDimensions() const { return LTIPoint(getWidth(), getHeight()); }
  // True when the width or the height is not positive.
  bool isEmpty() const;

  bool operator==(const LTIRect& other) const { return uLeft == other.uLeft && lRight == other.lRight; }
  bool operator!=(const LTIRect& other) const { return !(*this == other); }

  // Moves both corners by the point.
  LTIRect& operator+=(const LTIPoint& offset);
  LTIRect& operator-=(const LTIPoint& offset);
  LTIRect operator+(const LTIPoint& offset) const { return LTIRect(*this) += offset; }
  LTIRect operator-(const LTIPoint& offset) const { return LTIRect(*this) -= offset; }

  // This becomes the overlap; true when it is not empty. An empty overlap
  // keeps its crossed corners.
  bool intersect(const LTIRect& other);
  // As intersect, but an empty overlap becomes the empty rectangle.
  bool intersectOrClear(const LTIRect& other);
  // The overlap, or the empty rectangle (0, 1, -1, 0).
  LTIRect intersection(const LTIRect& other) const;
  // This becomes the smallest rectangle holding both.
  void unionWith(const LTIRect& other);

  LTIPoint uLeft{0, 1};
  LTIPoint lRight{-1, 0};
};

}  // namespace Rastrel
