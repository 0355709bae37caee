/*
 * Tests the big-endian reader and writer over a dynamic memory stream. Fixed byte fixtures check
 * decoding, and a round trip of every width is checked against the system's htobe conversions. The
 * fixture gives each test a fresh empty stream; put loads bytes and rewinds, and contents returns
 * every byte written so far.
 */
#include <gtest/gtest.h>

#include <endian.h>

#include <cstring>
#include <memory>
#include <string>

#include "lti_io_big_endian.h"
#include "lti_io_dynamic_mem_stream.h"
#include "lti_io_stream_utils.h"

namespace Rastrel {
namespace {

class BigEndian : public ::testing::Test {
 protected:
  void SetUp() override { m_stream.reset(LTIOStreamUtils::createDynamicMemStream()); }

  void put(const std::string& bytes) {
    ASSERT_EQ(m_stream->write(reinterpret_cast<const lt_uint8*>(bytes.data()), static_cast<lt_uint32>(bytes.size())),
              bytes.size());
    // These checks take a zero status as success.
    ASSERT_EQ(m_stream->seek(0, LTIO_SEEK_FROM_START), 0u);
  }
  std::string contents() {
    // The downcast holds because SetUp always creates the stream with createDynamicMemStream.
    const auto& memory = static_cast<const LTIODynamicMemStream&>(*m_stream);
    return std::string(reinterpret_cast<const char*>(memory.getData()), memory.getDataSize());
  }
  template <class T>
  static std::string bytesOf(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
  }

  std::unique_ptr<LTIOStreamInf> m_stream;
};

TEST_F(BigEndian, ReadsTheFixtures) {
  put(std::string("\x00\x00\x01\x02", 4));
  LTIOBigEndianReader reader(*m_stream);
  lt_uint32 u32 = 0;
  EXPECT_TRUE(reader.readUint32(u32));
  // The bytes 00 00 01 02 read big-endian give 0x102, which is 258.
  EXPECT_EQ(u32, 258u);
  ASSERT_TRUE(reader.seek(0, LTIO_SEEK_FROM_START));
  lt_uint16 a = 1, b = 1;
  EXPECT_TRUE(reader.readUint16(a));
  EXPECT_TRUE(reader.read(b));
  // Read again as two 16-bit values, the same bytes give 0x0000 and 0x0102, and the position ends
  // after all 4 bytes.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 258);
  lt_int64 position = 0;
  EXPECT_TRUE(reader.getPosition(position));
  EXPECT_EQ(position, 4);
  EXPECT_EQ(reader.getStream(), m_stream.get());
}

TEST_F(BigEndian, ReadsAFloat) {
  put(std::string("\x3F\x80\x00\x00", 4));
  LTIOBigEndianReader reader(*m_stream);
  float f = 0;
  EXPECT_TRUE(reader.readFloat32(f));
  EXPECT_EQ(f, 1.0f);
}

TEST_F(BigEndian, ShortReadIsAFailure) {
  put(std::string("\x01\x02", 2));
  LTIOBigEndianReader reader(*m_stream);
  lt_uint32 value = 0;
  EXPECT_FALSE(reader.readUint32(value));
}

TEST_F(BigEndian, WritesTheFixture) {
  LTIOBigEndianWriter writer(*m_stream);
  EXPECT_TRUE(writer.writeUint16(0x0102));
  EXPECT_EQ(contents(), std::string("\x01\x02", 2));
}

TEST_F(BigEndian, EveryWidthAgainstTheSystemConversions) {
  LTIOBigEndianWriter writer(*m_stream);
  ASSERT_TRUE(writer.writeUint8(0xA1));
  ASSERT_TRUE(writer.writeSint8(-2));
  ASSERT_TRUE(writer.writeUint16(0xA1B2));
  ASSERT_TRUE(writer.writeSint16(-12345));
  ASSERT_TRUE(writer.writeUint32(0xA1B2C3D4u));
  ASSERT_TRUE(writer.writeSint32(-123456789));
  ASSERT_TRUE(writer.writeUint64(0xA1B2C3D4E5F60718ull));
  ASSERT_TRUE(writer.writeSint64(-1234567890123LL));
  ASSERT_TRUE(writer.writeFloat32(-2.75f));
  ASSERT_TRUE(writer.writeFloat64(6.0221e23));
  ASSERT_TRUE(writer.writeBytes(reinterpret_cast<const lt_uint8*>("raw"), 3));
  // The floats' bit patterns are copied into integers so that htobe32 and htobe64 can order them.
  const float minus = -2.75f;
  lt_uint32 f32 = 0;
  std::memcpy(&f32, &minus, 4);
  lt_uint64 f64 = 0;
  const double avogadro = 6.0221e23;
  std::memcpy(&f64, &avogadro, 8);
  const std::string expected = std::string("\xA1\xFE", 2) + bytesOf(htobe16(0xA1B2)) +
                               bytesOf(htobe16(static_cast<lt_uint16>(-12345))) + bytesOf(htobe32(0xA1B2C3D4u)) +
                               bytesOf(htobe32(static_cast<lt_uint32>(-123456789))) +
                               bytesOf(htobe64(0xA1B2C3D4E5F60718ull)) +
                               bytesOf(htobe64(static_cast<lt_uint64>(-1234567890123LL))) + bytesOf(htobe32(f32)) +
                               bytesOf(htobe64(f64)) + "raw";
  EXPECT_EQ(contents(), expected);

  ASSERT_EQ(m_stream->seek(0, LTIO_SEEK_FROM_START), 0u);
  LTIOBigEndianReader reader(*m_stream);
  lt_uint8 u8 = 0;
  lt_int8 s8 = 0;
  lt_uint16 u16 = 0;
  lt_int16 s16 = 0;
  lt_uint32 u32 = 0;
  lt_int32 s32 = 0;
  lt_uint64 u64 = 0;
  lt_int64 s64 = 0;
  float f = 0;
  double d = 0;
  lt_int8 raw[3] = {};
  // The && chain stops at the first failed read, so one EXPECT_TRUE covers all the reads, in
  // order.
  EXPECT_TRUE(reader.read(u8) && reader.read(s8) && reader.read(u16) && reader.read(s16) && reader.read(u32) &&
              reader.read(s32) && reader.read(u64) && reader.read(s64) && reader.read(f) && reader.read(d) &&
              reader.readRaw(raw, 3));
  EXPECT_EQ(u8, 0xA1);
  EXPECT_EQ(s8, -2);
  EXPECT_EQ(u16, 0xA1B2);
  EXPECT_EQ(s16, -12345);
  EXPECT_EQ(u32, 0xA1B2C3D4u);
  EXPECT_EQ(s32, -123456789);
  EXPECT_EQ(u64, 0xA1B2C3D4E5F60718ull);
  EXPECT_EQ(s64, -1234567890123LL);
  EXPECT_EQ(f, -2.75f);
  EXPECT_EQ(d, 6.0221e23);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), 3), "raw");
}

TEST_F(BigEndian, ArraysAreOneReadWithEachElementConverted) {
  // 0001 is read as 1, FFFE as -2, 00000005 as 5 and FFFFFFFB as -5, and a single trailing 09 is
  // left that no 4-byte read can take.
  put(std::string("\x00\x01\xFF\xFE\x00\x00\x00\x05\xFF\xFF\xFF\xFB\x09", 13));
  LTIOBigEndianReader reader(*m_stream);
  lt_uint16 u16[1] = {};
  lt_int16 s16[1] = {};
  lt_int32 s32[2] = {};
  EXPECT_TRUE(reader.readUint16Array(u16, 1));
  EXPECT_TRUE(reader.readSint16Array(s16, 1));
  EXPECT_TRUE(reader.readSint32Array(s32, 2));
  EXPECT_EQ(u16[0], 1);
  EXPECT_EQ(s16[0], -2);
  EXPECT_EQ(s32[0], 5);
  EXPECT_EQ(s32[1], -5);
  lt_uint32 tail[1] = {};
  EXPECT_FALSE(reader.readUint32Array(tail, 1));  // one byte left
  // 0x40000001 elements of 4 bytes make 0x100000004 bytes, which does not fit in a 32-bit count.
  EXPECT_FALSE(reader.readUint32Array(tail, 0x40000001u));  // more bytes than a read can ask for
}

}  // namespace
}  // namespace Rastrel
