// The product's header writers: bytes against fixtures written by hand,
// round trips through the readers, and 8102 on every short write.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "mg2_headerIO.h"
#include "test_support/mg2_bytes.h"

namespace Rastrel {
namespace {

using TestSupport::Bytes;
using TestSupport::memoryStream;

// A memory stream that takes at most `limit` bytes in all.
class LimitedStream : public LTIODynamicMemStream {
 public:
  // The stream is opened in the constructor so writers can use it at once.
  explicit LimitedStream(lt_uint32 limit) : m_limit(limit) {
    initialize(16, 1.6f);
    open();
  }
  // Only the bytes left under the limit are passed on. A short return is what the writers must
  // turn into a status, and room cannot underflow because m_written never exceeds m_limit.
  lt_uint32 write(const lt_uint8* buffer, lt_uint32 count) override {
    const lt_uint32 room = m_limit - m_written;
    const lt_uint32 taken = LTIODynamicMemStream::write(buffer, std::min(count, room));
    m_written += taken;
    return taken;
  }

 private:
  lt_uint32 m_limit;
  lt_uint32 m_written = 0;
};

// Runs the writer against a 1 MiB limit, expects success, and returns exactly the bytes stored.
std::vector<lt_uint8> written(const std::function<LT_STATUS(LTIOStreamInf&)>& write) {
  LimitedStream stream(1u << 20);
  EXPECT_EQ(write(stream), 0u);
  return std::vector<lt_uint8>(stream.getData(), stream.getData() + stream.getDataSize());
}

// Every shorter room fails with 8102 (the block table reserve with 8101).
void expectShortWritesFail(const std::function<LT_STATUS(LTIOStreamInf&)>& write, lt_uint32 size,
                           LT_STATUS status = 8102) {
  // Trying every room from 0 to size - 1 cuts the write short at each byte it could stop at.
  for (lt_uint32 room = 0; room < size; ++room) {
    LimitedStream stream(room);
    EXPECT_EQ(write(stream), status) << "room " << room;
  }
}

// Three bands, one level (so 4 subbands), a 16 x 8 grid, subband offsets 0x100 to 0x400, metadata,
// and a support rectangle at level offset 1.
MG2MainHeader mainHeader() {
  MG2MainHeader header(3, 1, 16, 8);
  for (lt_uint32 s = 0; s < 4; ++s) header.setSubbandOffset(s, 0x100 * (s + 1));
  header.setMetadataOffset(0x1234);
  header.setSupport(LTIRect(1, 2, 6, 3), 1);
  return header;
}

TEST(HeaderWriters, MainHeader) {
  const MG2MainHeader header = mainHeader();
  const auto write = [&header](LTIOStreamInf& s) { return header.write(s); };
  // The expected output is magic, version 1.1.0, the four fields, four offsets, then ffd0 and
  // ffd2. No ffd3 is written.
  const Bytes expected = Bytes()
                             .hex("6d736964 010100 00000003 00000001 00000010 00000008")
                             .hex("00000100 00000200 00000300 00000400")
                             .hex("ffd0 00001234")
                             .hex("ffd2 00000001 00000002 00000006 00000003 00000001");
  EXPECT_EQ(written(write), expected.bytes());
  expectShortWritesFail(write, expected.size());

  // Read back, with a data marker after it so that the header ends there.
  std::vector<lt_uint8> bytes = expected.bytes();
  // The reader needs a data marker to end the header, and the writer emits none, so one is
  // appended here.
  bytes.push_back(0xFF);
  bytes.push_back(0xD3);
  auto stream = memoryStream(bytes);
  MG2MainHeader back;
  ASSERT_EQ(back.read(*stream), 0u);
  EXPECT_EQ(back.getNumBands(), 3u);
  EXPECT_EQ(back.getNumSubbands(), 4u);
  EXPECT_EQ(back.getSubbandOffset(3), 0x400u);
  EXPECT_EQ(back.getMetadataOffset(), 0x1234u);
  EXPECT_EQ(back.getSupport(), LTIRect(1, 2, 6, 3));
  EXPECT_EQ(back.getLevelOffset(), 1);
}

// With no metadata or support block, the writer emits version 1.0.1 and nothing after the single
// zero subband offset.
TEST(HeaderWriters, PlainMainHeaderIsVersion101WithoutOptionalBlocks) {
  const MG2MainHeader header(1, 0, 8, 4);
  EXPECT_EQ(written([&header](LTIOStreamInf& s) { return header.write(s); }),
            Bytes().hex("6d736964 010001 00000001 00000000 00000008 00000004 00000000").bytes());
}

TEST(HeaderWriters, BlockHeaderAndEntry) {
  const MG2BlockHeader header(3, 0x11, 0x7F);
  const auto writeHeader = [&header](LTIOStreamInf& s) { return header.write(s); };
  // ffac, the bytes 0x11 and 0x7f, then the count 3: 8 bytes, the same 8 that mg2BlockEntryOffset
  // starts entries at.
  const Bytes headerBytes = Bytes().hex("ffac 11 7f 00000003");
  EXPECT_EQ(written(writeHeader), headerBytes.bytes());
  expectShortWritesFail(writeHeader, headerBytes.size());

  // Two bands give two 32-bit data offsets before the rectangle corners. Only offset 1 is set, so
  // offset 0 is written as zero: 8 + 16 = 24 bytes, which is 4 * bands + 16.
  MG2BlockEntry entry(2, LTIRect(16, 0, 31, 15));
  entry.setDataOffset(1, 0xABCDEF01);
  const auto writeEntry = [&entry](LTIOStreamInf& s) { return entry.write(s); };
  const Bytes entryBytes = Bytes().hex("00000000 abcdef01 00000010 00000000 0000001f 0000000f");
  EXPECT_EQ(written(writeEntry), entryBytes.bytes());
  expectShortWritesFail(writeEntry, entryBytes.size());

  auto stream = memoryStream(entryBytes);
  // The band count is given to the reader because it decides how many data offsets come before the
  // rectangle.
  MG2BlockEntry back(2);
  ASSERT_EQ(back.read(*stream), 0u);
  EXPECT_EQ(back.getRect(), LTIRect(16, 0, 31, 15));
  EXPECT_EQ(back.getDataStart(), 0xABCDEF01u);
}

TEST(HeaderWriters, BandHeader) {
  // Image 10 x 4 with 4 x 3 records gives ceil(10 / 4) * ceil(4 / 3) = 3 * 2 = 6 records. The
  // record count is derived from these sizes, not stored.
  MG2BandHeader header(LTIPoint(10, 4), LTIPoint(4, 3), 1.5f);
  // The 16 counts sum to 3, matching the three values.
  const lt_uint8 counts[16] = {0, 2, 1};
  const lt_uint8 values[3] = {180, 1, 101};
  header.setHuffmanTables(counts, values);
  ASSERT_EQ(header.getNumRecords(), 6u);
  for (lt_uint32 r = 0; r < 6; ++r) header.setRecordOffset(r, 0x200 + 3 * r);
  const auto write = [&header](LTIOStreamInf& s) { return header.write(s); };
  // ffaa is followed by the 16 count bytes (02 and 01 in the second and third places), then the
  // values 180, 1 and 101. Next come 1.5f as IEEE big-endian 3fc00000, the record size 4 x 3, and
  // six offsets 3 bytes apart.
  const Bytes expected = Bytes()
                             .hex("ffaa 00 02 01 00000000 00000000 00000000 00 b4 01 65")
                             .hex("3fc00000 00000004 00000003")
                             .hex("00000200 00000203 00000206 00000209 0000020c 0000020f");
  EXPECT_EQ(written(write), expected.bytes());
  expectShortWritesFail(write, expected.size());

  auto stream = memoryStream(expected);
  MG2BandHeader back;
  // The image size is passed in because read derives the number of record offsets from it.
  ASSERT_EQ(back.read(*stream, LTIPoint(10, 4)), 0u);
  EXPECT_EQ(back.getBinWidth(), 1.5f);
  EXPECT_EQ(back.getNumHuffmanValues(), 3u);
  EXPECT_EQ(back.getHuffmanValues()[2], 101);
  EXPECT_EQ(back.getRecordOffset(5), 0x20Fu);
}

// Two bands give 24-byte entries, so three entries take 72 bytes, all 0xFF. A short room here
// fails with 8101 instead of the 8102 the other writers give.
TEST(HeaderWriters, ReservedBlockTable) {
  const auto write = [](LTIOStreamInf& s) { return mg2ReserveBlockTable(2, 3, s); };
  EXPECT_EQ(written(write), std::vector<lt_uint8>(3 * 24, 0xFF));
  expectShortWritesFail(write, 3 * 24, 8101);
}

}  // namespace
}  // namespace Rastrel
