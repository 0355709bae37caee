// The byte helpers against bytes written out by hand.

#include <gtest/gtest.h>

#include <stdexcept>

#include "mrsid_test_bytes.h"

namespace mrsidtest {
namespace {

TEST(Primitives, WriteBigEndian) {
  Bytes out;
  putU8(out, 0x01);
  putU16(out, 0x0203);
  putU32(out, 0x04050607);
  putU64(out, 0x08090A0B0C0D0E0Fu);
  // Two's complement: -2 is written as FF FF FF FE.
  putI32(out, -2);
  putUnsigned(out, 0x112233, 3);
  // Width 0 appends nothing, so the expected hex goes straight from 33 to AA.
  putUnsigned(out, 0xFF, 0);
  putBytes(out, {0xAA, 0xBB});
  EXPECT_EQ(toHex(out), "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F FF FF FF FE 11 22 33 AA BB");
  Bytes real;
  // As an IEEE 754 double, -1.5 has sign 1, exponent 0x3FF and fraction 0.5, giving BF F8 and six
  // zero bytes.
  putF64(real, -1.5);
  EXPECT_EQ(toHex(real), "BF F8 00 00 00 00 00 00");
  // Width 9 is outside 0 to 8 and throws invalid_argument, not out_of_range.
  EXPECT_THROW(putUnsigned(out, 0, 9), std::invalid_argument);
}

TEST(Mutations, ChangeCopiesAndCheckBounds) {
  const Bytes base = {0, 1, 2, 3, 4};
  EXPECT_EQ(toHex(setByte(base, 1, 0xFF)), "00 FF 02 03 04");
  EXPECT_EQ(toHex(orByte(base, 2, 0x80)), "00 01 82 03 04");
  EXPECT_EQ(toHex(setUnsigned(base, 1, 3, 0xABCDEF)), "00 AB CD EF 04");
  EXPECT_EQ(toHex(cut(base, 2)), "00 01");
  // Offset 5 equals the size, so inserting there appends, while offset 6 throws below.
  EXPECT_EQ(toHex(insertAt(base, 5, {9})), "00 01 02 03 04 09");
  EXPECT_EQ(toHex(eraseAt(base, 1, 3)), "00 04");
  EXPECT_EQ(toHex(append(base, {7, 8})), "00 01 02 03 04 07 08");
  // Each mutation changed its own copy, so base is still as built.
  EXPECT_EQ(toHex(base), "00 01 02 03 04");

  EXPECT_THROW(setByte(base, 5, 0), std::out_of_range);
  // Offset 3 plus width 4 ends at byte 6, past the last index 4.
  EXPECT_THROW(setUnsigned(base, 3, 4, 0), std::out_of_range);
  EXPECT_THROW(cut(base, 6), std::out_of_range);
  // Erasing 2 bytes from offset 4 would need index 5.
  EXPECT_THROW(eraseAt(base, 4, 2), std::out_of_range);
  EXPECT_THROW(insertAt(base, 6, {}), std::out_of_range);
}

}  // namespace
}  // namespace mrsidtest
