// Main headers read from hex fixtures written by hand from the file layout.

#include <gtest/gtest.h>

#include "mg2_fileDBInfo.h"
#include "mg2_headerIO.h"
#include "test_support/mg2_bytes.h"

namespace Rastrel {
namespace {

using TestSupport::Bytes;
using TestSupport::memoryStream;

// "msid", the version, then one band, no levels, an 8 x 4 grid and the one
// subband offset (0: absent).
const char* const kPrefix = "6d736964";
// Version bytes 01 00 01, then four 32-bit big-endian fields and the single subband offset; after
// the 4-byte kPrefix this makes 4 + 3 + 16 + 4 = 27 bytes, the fixed part with no marker after it.
const char* const kV101Fields = "010001 | 00000001 00000000 00000008 00000004 | 00000000";

// One fixture row: the gtest name, the stream bytes in hex, and the status read() must return,
// where 0 is success.
struct HeaderCase {
  const char* name;
  const char* hex;
  LT_STATUS status;
};

class HeaderRead : public ::testing::TestWithParam<HeaderCase> {};

// Each row is read from a fresh stream holding only its own bytes, and only the returned status is
// checked.
TEST_P(HeaderRead, GivesItsStatus) {
  auto stream = memoryStream(Bytes().hex(GetParam().hex));
  MG2MainHeader header;
  EXPECT_EQ(header.read(*stream), GetParam().status);
}

// Versions 0.x, 1.0 and 1.1 pass, while 1.2 and 2.0 give 8105. A wrong magic gives 8104, and
// running out of bytes gives 8101. Bad field values give 8106, and an unknown marker (ffd9) still
// ends the header successfully. The number of subbands is 3 * levels + 1, so "endsInOffsets" with
// one level needs 16 offset bytes. The ffd2 support block holds the inclusive corners x0, y0, x1,
// y1 and then a level offset. At level 1 the 8 x 4 grid is 4 x 2, so x1 = 3 fits and x1 = 4 falls
// outside.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, HeaderRead,
    ::testing::Values(
        HeaderCase{"v0_5", "6d736964 000500 00000001 00000000 00000008 00000004 00000000 ffd3", 0},
        HeaderCase{"v1_0", "6d736964 010000 00000001 00000000 00000008 00000004 00000000 ffd3", 0},
        HeaderCase{"v1_1", "6d736964 010100 00000001 00000000 00000008 00000004 00000000 ffd3", 0},
        HeaderCase{"v0_255", "6d736964 00ff00 00000001 00000000 00000008 00000004 00000000 ffd3", 0},
        HeaderCase{"v1_2", "6d736964 010200 00000001 00000000 00000008 00000004 00000000 ffd3", 8105},
        HeaderCase{"v2_0", "6d736964 020000 00000001 00000000 00000008 00000004 00000000 ffd3", 8105},
        HeaderCase{"badMagic", "6d736965 010001 00000001 00000000 00000008 00000004 00000000 ffd3", 8104},
        HeaderCase{"shortMagic", "6d7369", 8101},
        HeaderCase{"endsAfterOffsets", "6d736964 010001 00000001 00000000 00000008 00000004 00000000", 8101},
        HeaderCase{"endsInOffsets", "6d736964 010001 00000001 00000001 00000008 00000004 00000000 000000", 8101},
        HeaderCase{"endsInMetadataBlock", "6d736964 010001 00000001 00000000 00000008 00000004 00000000 ffd0 0000",
                   8101},
        HeaderCase{"unknownMarkerEnds", "6d736964 010001 00000001 00000000 00000008 00000004 00000000 ffd9", 0},
        HeaderCase{"noBands", "6d736964 010001 00000000 00000000 00000008 00000004 00000000 ffd3", 8106},
        HeaderCase{"levels32", "6d736964 010001 00000001 00000020 00000008 00000004 00000000 ffd3", 8106},
        HeaderCase{"levelsHuge", "6d736964 010001 00000001 ffffffff 00000008 00000004 00000000 ffd3", 8106},
        HeaderCase{"zeroWidth", "6d736964 010001 00000001 00000000 00000000 00000004 00000000 ffd3", 8106},
        HeaderCase{"zeroHeight", "6d736964 010001 00000001 00000000 00000008 00000000 00000000 ffd3", 8106},
        HeaderCase{"widthBeyond31Bits", "6d736964 010001 00000001 00000000 80000000 00000004 00000000 ffd3", 8106},
        // One level: four subband offsets. Support inside the grid at level 1 (4 x 2).
        HeaderCase{"supportAtLevelOffset",
                   "6d736964 010100 00000001 00000001 00000008 00000004 00000000 00000000 00000000 00000000"
                   " ffd2 00000000 00000000 00000003 00000001 00000001 ffd3",
                   0},
        HeaderCase{"supportOutsideGridAtLevel",
                   "6d736964 010100 00000001 00000001 00000008 00000004 00000000 00000000 00000000 00000000"
                   " ffd2 00000000 00000000 00000004 00000001 00000001 ffd3",
                   8106},
        HeaderCase{"levelOffsetBeyondLevels",
                   "6d736964 010100 00000001 00000001 00000008 00000004 00000000 00000000 00000000 00000000"
                   " ffd2 00000000 00000000 00000001 00000001 00000002 ffd3",
                   8106},
        HeaderCase{"negativeLevelOffset",
                   "6d736964 010100 00000001 00000000 00000008 00000004 00000000"
                   " ffd2 00000000 00000000 00000001 00000001 ffffffff ffd3",
                   8106},
        HeaderCase{"supportZeroWidth",
                   "6d736964 010100 00000001 00000000 00000008 00000004 00000000"
                   " ffd2 00000002 00000000 00000001 00000001 00000000 ffd3",
                   8106},
        HeaderCase{"supportNegativeCorner",
                   "6d736964 010100 00000001 00000000 00000008 00000004 00000000"
                   " ffd2 ffffffff 00000000 00000001 00000001 00000000 ffd3",
                   8106}),
    [](const ::testing::TestParamInfo<HeaderCase>& row) { return std::string(row.param.name); });

// The header is three bands, no levels, 16 x 8, with subband offset 0x40. It is followed by ffd0
// (6 bytes), ffd2 (22 bytes) and the ffd3 marker, then two bytes that must stay unread.
TEST(HeaderRead, AllThreeOptionalBlocksInOrder) {
  auto stream = memoryStream(Bytes()
                                 .hex("6d736964 010100 00000003 00000000 00000010 00000008 00000040")
                                 .hex("ffd0 00001234")
                                 .hex("ffd2 00000001 00000002 0000000a 00000006 00000000")
                                 .hex("ffd3 abcd"));
  MG2MainHeader header;
  // ASSERT stops the test here, so the getters below never run on a header that failed to read.
  ASSERT_EQ(header.read(*stream), 0u);
  EXPECT_EQ(header.getVersion()[0], 1);
  EXPECT_EQ(header.getVersion()[1], 1);
  EXPECT_EQ(header.getNumBands(), 3u);
  EXPECT_EQ(header.getNumSubbands(), 1u);
  EXPECT_EQ(header.getSubbandOffset(0), 0x40u);
  EXPECT_EQ(header.getMetadataOffset(), 0x1234u);
  EXPECT_TRUE(header.hasSupport());
  // The level offset is 0, so the support comes back exactly as the corners were stored.
  EXPECT_EQ(header.getSupport(), LTIRect(1, 2, 10, 6));
  // 27 header bytes, 6 + 22 optional-block bytes, then the 2 marker bytes.
  EXPECT_EQ(header.getDataPosition(), 27u + 6 + 22 + 2);
  // Nothing is read after 0xFF 0xD3.
  EXPECT_EQ(stream->tell(), 57);
}

// Here ffd0 comes after ffd2, out of order. The read still succeeds, but it records neither that
// metadata offset nor a data position.
TEST(HeaderRead, SupportBeforeMetadataIgnoresTheMetadataOffset) {
  auto stream = memoryStream(Bytes()
                                 .hex("6d736964 010100 00000001 00000000 00000008 00000004 00000000")
                                 .hex("ffd2 00000000 00000000 00000003 00000001 00000000")
                                 .hex("ffd0 00000099 ffd3"));
  MG2MainHeader header;
  ASSERT_EQ(header.read(*stream), 0u);
  EXPECT_EQ(header.getMetadataOffset(), 0u);
  EXPECT_TRUE(header.hasSupport());
  EXPECT_EQ(header.getDataPosition(), 0u);
  // Start from 7 so the check shows readMetadataOffset writes 0 and does not leave the argument
  // untouched.
  lt_uint32 offset = 7;
  // header.read has consumed the stream, and readMetadataOffset parses again from the start.
  stream->seek(0, LTIO_SEEK_FROM_START);
  ASSERT_EQ(MG2FileDBInfo::readMetadataOffset(*stream, offset), 0u);
  EXPECT_EQ(offset, 0u);
}

// Without ffd2, the support is the whole 8 x 4 grid as the inclusive rectangle (0, 0, 7, 3) at
// level offset 0. The ffd9 after the metadata block ends the header and keeps offset 0x77.
TEST(HeaderRead, WithoutSupportTheGridIsTheImage) {
  auto stream = memoryStream(Bytes().hex(kPrefix).hex(kV101Fields).hex("ffd0 00000077 ffd9"));
  MG2MainHeader header;
  ASSERT_EQ(header.read(*stream), 0u);
  EXPECT_FALSE(header.hasSupport());
  EXPECT_EQ(header.getSupport(), LTIRect(0, 0, 7, 3));
  EXPECT_EQ(header.getLevelOffset(), 0);
  EXPECT_EQ(header.getMetadataOffset(), 0x77u);
  stream->seek(0, LTIO_SEEK_FROM_START);
  lt_uint32 offset = 0;
  ASSERT_EQ(MG2FileDBInfo::readMetadataOffset(*stream, offset), 0u);
  EXPECT_EQ(offset, 0x77u);
}

// {0, 9, 9} shows that any 0.x version passes; from 1.2 upward every row gives 8105.
TEST(HeaderVersion, CheckTable) {
  const struct {
    lt_uint8 version[3];
    LT_STATUS status;
  } rows[] = {{{0, 0, 0}, 0}, {{0, 9, 9}, 0}, {{1, 0, 1}, 0}, {{1, 1, 0}, 0},
              {{1, 2, 0}, 8105}, {{2, 0, 0}, 8105}, {{255, 0, 0}, 8105}};
  for (const auto& row : rows) EXPECT_EQ(mg2CheckVersion(row.version), row.status);
}

// mg2NumSubbands is 3 * levels + 1 (0 gives 1, 5 gives 16). mg2BlockEntryOffset(bands, index) is 8
// + index * (4 * bands + 16); for (3, 2) that is 8 + 2 * 28 = 64.
TEST(HeaderSizes, FreeFunctions) {
  EXPECT_EQ(mg2NumSubbands(0), 1u);
  EXPECT_EQ(mg2NumSubbands(5), 16u);
  EXPECT_EQ(mg2BlockEntryOffset(3, 0), 8u);
  EXPECT_EQ(mg2BlockEntryOffset(3, 2), 8u + 2 * 28);
  // Worked in 64 bits, all-ones inputs give about 7.4e19 and do not wrap at 32 bits.
  EXPECT_EQ(mg2BlockEntryOffset(0xFFFFFFFFu, 0xFFFFFFFFu), (4ull * 0xFFFFFFFFull + 16) * 0xFFFFFFFFull + 8);
  // Records per axis are rounded up: ceil(10 / 4) * ceil(7 / 3) = 3 * 3 = 9. The exact fit 8 x 6
  // by 4 x 3 gives 2 * 2 = 4.
  EXPECT_EQ(mg2NumRecords(LTIPoint(10, 7), LTIPoint(4, 3)), 9u);
  EXPECT_EQ(mg2NumRecords(LTIPoint(8, 6), LTIPoint(4, 3)), 4u);
  // A zero record width yields 0 records rather than dividing by zero.
  EXPECT_EQ(mg2NumRecords(LTIPoint(8, 6), LTIPoint(0, 3)), 0u);
  // The product is near 4.6e18, so the count must be returned wider than 32 bits.
  EXPECT_EQ(mg2NumRecords(LTIPoint(0x7FFFFFFF, 0x7FFFFFFF), LTIPoint(1, 1)), 0x7FFFFFFFull * 0x7FFFFFFFull);
}

}  // namespace
}  // namespace Rastrel
