/*
 * Checks the numeric helpers against tables: size arithmetic that remembers overflow, saturating
 * rounding to 32 bits, magnification levels, signed shifts by positive or negative counts,
 * inclusive-corner rectangles, byte-order swaps and owning holders. Table tests loop under
 * SCOPED_TRACE so a failure names its row. The shift test checks LTMath against reference
 * quotients from 64-bit division. AssertCapture records precondition assertions so a test can
 * count and inspect them instead of stopping the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <endian.h>
#include <limits>

#include "lt_byte_order.h"
#include "lt_checked_size.h"
#include "lt_holders.h"
#include "lt_math.h"
#include "lt_rect.h"
#include "test_support/assert_capture.h"

namespace Rastrel {
namespace {

constexpr lt_int32 kMax = std::numeric_limits<lt_int32>::max();
constexpr lt_int32 kMin = std::numeric_limits<lt_int32>::min();

// Products and sums of file sizes: an overflow anywhere in the chain fails
// every limit, the wrap to 0 of (4 x 0xFFFFFFFC + 16) x 2^30 included.
TEST(CheckedSize, TableOfChains) {
  // All 64 bits set, so within(kAll) is true for every size that has not overflowed and false for
  // every one that has.
  constexpr lt_uint64 kAll = ~lt_uint64{0};
  struct Row {
    LTCheckedSize size;
    bool overflowed;
    lt_uint64 value;
  };
  // Worked numbers: 4 x 0xFFFFFFFC + 16 is exactly 2^34, so times 2^30 is 2^64 and overflows,
  // while times 2^29 is 2^63 and still fits. The value column is checked only for rows that did
  // not overflow.
  const Row rows[] = {
      {LTCheckedSize(4) * 3 + 16, false, 28},
      {(LTCheckedSize(4) * 0xFFFFFFFCu + 16) * (lt_uint64{1} << 30), true, 0},
      {(LTCheckedSize(4) * 0xFFFFFFFCu + 16) * (lt_uint64{1} << 29), false, lt_uint64{1} << 63},
      {LTCheckedSize(lt_uint64{1} << 32) * (lt_uint64{1} << 32), true, 0},
      {LTCheckedSize(lt_uint64{1} << 32) * 0xFFFFFFFFu, false, kAll - 0xFFFFFFFFu},
      {LTCheckedSize(kAll) + 1, true, 0},
      {LTCheckedSize(kAll) + 0, false, kAll},
      // Once overflowed, always overflowed, whatever follows.
      {(LTCheckedSize(kAll) + 1) * 0 + 5, true, 5},
      // A sum of checked sizes: the values add, an overflow of either part
      // or of the sum stays.
      {LTCheckedSize(7) += LTCheckedSize(4) * 5, false, 27},
      {LTCheckedSize(7) += LTCheckedSize(kAll) * 2, true, 0},
      {(LTCheckedSize(kAll) * 2) += LTCheckedSize(7), true, 0},
      {LTCheckedSize(kAll) += LTCheckedSize(1), true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(row.size.overflowed(), row.overflowed);
    EXPECT_EQ(row.size.within(kAll), !row.overflowed);
    if (!row.overflowed) {
      EXPECT_EQ(row.size.value(), row.value);
      EXPECT_TRUE(row.size.within(row.value));
      // Being within its own value but not within one less makes the limit exact; value 0 skips
      // this check because 0 - 1 would wrap to kAll.
      if (row.value != 0) {
        EXPECT_FALSE(row.size.within(row.value - 1));
      }
    }
  }
}

// Halfway cases go toward positive infinity (-2.5 gives -2, -0.5 gives 0). Anything outside 32
// bits, infinities included, clamps to kMin or kMax, and NaN gives 0.
TEST(Rounding, TableOfValues) {
  const struct {
    double x;
    lt_int32 rounded;
  } cases[] = {{2.5, 3}, {-2.5, -2}, {2.4999, 2}, {-0.5, 0}, {0.0, 0}, {1e12, kMax}, {-1e12, kMin},
               {2147483646.6, kMax}, {-2147483648.4, kMin}, {NAN, 0}, {INFINITY, kMax}, {-INFINITY, kMin}};
  for (const auto& c : cases) {
    EXPECT_EQ(roundToInt(c.x), c.rounded) << c.x;
  }
}

// A level is -log2 of the magnification, rounded: 0.3 gives about 1.737 and so level 2, and
// levelToMag(-20) is 2^20.
TEST(Levels, TableOfValues) {
  EXPECT_EQ(magToLevel(1.0), 0);
  EXPECT_EQ(magToLevel(0.5), 1);
  EXPECT_EQ(magToLevel(0.25), 2);
  EXPECT_EQ(magToLevel(2.0), -1);
  EXPECT_EQ(magToLevel(0.3), 2);
  EXPECT_NEAR(negLog2(0.3), 1.737, 0.001);
  EXPECT_EQ(levelToMag(3), 0.125);
  EXPECT_EQ(levelToMag(-20), 1048576.0);
  EXPECT_EQ(levelToMag(0), 1.0);
}

TEST(Levels, PowersOfTwoAndHalfwayPoints) {
  for (int k = -30; k <= 30; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(magToLevel(std::ldexp(1.0, -k)), k);
    EXPECT_EQ(levelToMag(k), std::ldexp(1.0, -k));
    // Exactly between two levels in the logarithm: the higher level number.
    EXPECT_EQ(magToLevel(std::pow(2.0, -(k + 0.5))), k + 1);
    // For k = 0, 2^0.5 has -log2 of -0.5, which rounds up to level 0, while 2^-0.5 gives 0.5 and
    // so level 1.
    EXPECT_EQ(magToLevel(std::pow(2.0, -(k - 0.5))), k);
  }
}

// ceilShiftRight rounds away from zero (5 and -5 by one give 3 and -3), floorShiftRight rounds
// toward negative infinity, and a negative shift multiplies (5 by -2 gives 20); shiftOverflows
// flags a left shift whose result reaches 2^31, and never one of zero.
TEST(LTMath, TableOfValues) {
  EXPECT_EQ(LTMath::ceilShiftRight(5, 1), 3);
  EXPECT_EQ(LTMath::ceilShiftRight(-5, 1), -3);
  EXPECT_EQ(LTMath::ceilShiftRight(5, -2), 20);
  EXPECT_EQ(LTMath::floorShiftRight(5, 1), 2);
  EXPECT_EQ(LTMath::floorShiftRight(-5, 1), -3);
  EXPECT_TRUE(LTMath::shiftOverflows(1073741824, -1));
  EXPECT_FALSE(LTMath::shiftOverflows(1073741823, -1));
  EXPECT_FALSE(LTMath::shiftOverflows(kMax, 0));
  EXPECT_TRUE(LTMath::shiftOverflows(1, -31));
  EXPECT_TRUE(LTMath::shiftOverflows(kMin, -40));
  EXPECT_FALSE(LTMath::shiftOverflows(0, -40));
  EXPECT_TRUE(LTMath::rangesOverlap(0, 1, 1, 2));
  EXPECT_FALSE(LTMath::rangesOverlap(0, 1, 1.5, 2));
  EXPECT_TRUE(LTMath::isPowerOfTwo(1));
  EXPECT_TRUE(LTMath::isPowerOfTwo(0x80000000u));
  EXPECT_FALSE(LTMath::isPowerOfTwo(0));
  EXPECT_FALSE(LTMath::isPowerOfTwo(6));
  EXPECT_TRUE(LTMath::nearlyEqual(1.0, 1.1, 0.11));
  EXPECT_TRUE(LTMath::nearlyEqualPercent(100.0, 101.0, 1.0));
  EXPECT_FALSE(LTMath::nearlyEqualPercent(100.0, 101.5, 1.0));
}

TEST(LTMath, RangesOverlapAssertsOrderedIntervals) {
  TestSupport::AssertCapture capture;
  (void)LTMath::rangesOverlap(2, 1, 0, 1);
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.assertions()[0].expression, "a1 <= a2");
}

// Exact quotients by 2^shift, computed with 64-bit division.
lt_int64 floorDiv(lt_int64 v, lt_int64 d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
// For negative v both helpers give -ceil(|v|/d). For floorDiv that is the floor (-5/2 gives -3);
// for ceilDivAwayFromZero it rounds away from zero, as ceilShiftRight does.
lt_int64 ceilDivAwayFromZero(lt_int64 v, lt_int64 d) { return v >= 0 ? (v + d - 1) / d : -((-v + d - 1) / d); }

TEST(LTMath, ShiftsMatchExactDivisionIncludingNegativesAndWideShifts) {
  const lt_int64 edges[] = {kMin, kMin + 1, -1073741825, -65537, -3, -2, -1, 0, 1, 2, 3, 65537, 1073741824, kMax - 1, kMax};
  for (lt_int32 shift = 1; shift <= 40; ++shift) {
    const lt_int64 divisor = shift >= 62 ? 0 : (static_cast<lt_int64>(1) << shift);
    auto check = [&](lt_int64 v) {
      const auto value = static_cast<lt_int32>(v);
      ASSERT_EQ(LTMath::floorShiftRight(value, shift), floorDiv(v, divisor)) << v << " >> " << shift;
      ASSERT_EQ(LTMath::ceilShiftRight(value, shift), ceilDivAwayFromZero(v, divisor)) << v << " >> " << shift;
    };
    for (lt_int64 v = -5000; v <= 5000; ++v) check(v);
    for (lt_int64 v : edges) check(v);
  }
  for (lt_int32 shift = 0; shift >= -40; --shift) {
    for (lt_int64 v : edges) {
      const auto value = static_cast<lt_int32>(v);
      const bool overflows = LTMath::shiftOverflows(value, shift);
      // Non-positive shifts are left shifts by k. Testing k >= 32 first skips |v| x 2^k, which
      // would overflow 64 bits for the larger k.
      const int k = -shift;
      // The magnitude leaves the signed range once it reaches 2^31.
      EXPECT_EQ(overflows, k > 0 && v != 0 && (k >= 32 || std::abs(v) * (1LL << k) >= (1LL << 31))) << v << " << " << k;
      const lt_int64 exact = k >= 32 ? 0 : v * (1LL << k);
      if (!overflows) {
        EXPECT_EQ(LTMath::floorShiftRight(value, shift), exact);
        EXPECT_EQ(LTMath::ceilShiftRight(value, shift), exact);
      }
    }
  }
}

TEST(LTIRect, GeometryTable) {
  const LTIRect empty;
  // Corners are inclusive and width is x2 - x1 + 1, so the default (0, 1, -1, 0) is 0 by 0.
  EXPECT_EQ(empty, LTIRect(0, 1, -1, 0));
  EXPECT_EQ(empty.getWidth(), 0);
  EXPECT_EQ(empty.getHeight(), 0);
  EXPECT_TRUE(empty.isEmpty());
  const LTIRect r(0, 0, 9, 4);
  EXPECT_EQ(r.getDimensions(), LTIPoint(10, 5));
  EXPECT_FALSE(r.isEmpty());
  EXPECT_EQ(LTIRect(10, 5), r.intersection(LTIRect(0, 0, 9, 9)).intersection(LTIRect(0, 0, 100, 4)));
  EXPECT_EQ(LTIRect(LTIPoint(1, 2), LTIPoint(3, 4)), LTIRect(1, 2, 3, 4));
  EXPECT_EQ(LTIRect(kMin, 0, kMax, 0).getWidth(), kMax);  // saturates

  LTIRect a(0, 0, 9, 9);
  EXPECT_TRUE(a.intersect(LTIRect(5, 5, 20, 20)));
  EXPECT_EQ(a, LTIRect(5, 5, 9, 9));

  LTIRect b(0, 0, 9, 9);
  EXPECT_FALSE(b.intersect(LTIRect(10, 0, 20, 9)));
  EXPECT_EQ(b, LTIRect(10, 0, 9, 9));  // crossed corners kept
  LTIRect c(0, 0, 9, 9);
  EXPECT_FALSE(c.intersectOrClear(LTIRect(10, 0, 20, 9)));
  EXPECT_EQ(c, LTIRect());
  EXPECT_EQ(LTIRect(0, 0, 9, 9).intersection(LTIRect(10, 0, 20, 9)), LTIRect());

  LTIRect u(0, 0, 9, 9);
  u.unionWith(LTIRect(-5, 3, 4, 20));
  EXPECT_EQ(u, LTIRect(-5, 0, 9, 20));

  LTIRect m(1, 2, 3, 4);
  m -= LTIPoint(1, 2);
  EXPECT_EQ(m, LTIRect(0, 0, 2, 2));
  EXPECT_EQ(m + LTIPoint(5, 5), LTIRect(5, 5, 7, 7));
  EXPECT_EQ((LTIPoint(kMax, 0) + LTIPoint(1, 0)).x, kMin);  // wraps, no overflow
}

// The expected values come from the <endian.h> conversions; 0x3F800000 and 0x3FF0000000000000 are
// the IEEE 754 encodings of 1.0.
TEST(ByteOrder, SwapsAgainstTheSystemConversions) {
  lt_uint16 v16 = 0x0102;
  bigEndian16(&v16);
  EXPECT_EQ(v16, htobe16(0x0102));
  lt_uint32 v32 = 0x01020304;
  byteSwap32(&v32);
  EXPECT_EQ(v32, htobe32(0x01020304));
  lt_uint64 v64 = 0x0102030405060708ull;
  bigEndian64(&v64);
  EXPECT_EQ(v64, htobe64(0x0102030405060708ull));
  float f = 1.0f;
  bigEndianFloat32(&f);
  lt_uint32 bits = 0;
  std::memcpy(&bits, &f, 4);
  EXPECT_EQ(bits, htobe32(0x3F800000u));
  double d = 1.0;
  bigEndianFloat64(&d);
  lt_uint64 bits64 = 0;
  std::memcpy(&bits64, &d, 8);
  EXPECT_EQ(bits64, htobe64(0x3FF0000000000000ull));
}

struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  virtual ~Counted() { --alive; }
};

// Counted::alive counts live objects. Three array elements and one object make 4, and both holders
// free all of them on scope exit. release hands the object out, so it is deleted by hand to bring
// the count back to 0.
TEST(Holders, FreeWhatTheyHoldUnlessReleased) {
  {
    LTUtilArrayHolder<Counted> array(new Counted[3]);
    LTUtilObjectHolder<Counted> object(new Counted);
    EXPECT_EQ(Counted::alive, 4);
  }
  EXPECT_EQ(Counted::alive, 0);
  Counted* kept = nullptr;
  {
    LTUtilObjectHolder<Counted> object(new Counted);
    kept = object.release();
  }
  EXPECT_EQ(Counted::alive, 1);
  delete kept;
}

}  // namespace
}  // namespace Rastrel
