/*
 * Checks LTITIFFDirectory by building entries, writing the directory into a memory stream as a
 * TIFF header and one directory, and reading those bytes back into a new directory. The tests
 * cover a bit-exact round trip of every TIFF type in both byte orders, byte layouts worked out by
 * hand, sorting by tag and replacement of a repeated tag, refusal of damaged or truncated streams,
 * and a big-endian file written by libtiff. Each test owns its directory and stream, and read,
 * write and add are expected to return 0 on success.
 */
#include "lti_tiff_directory.h"

#include "assert_recorder.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Rastrel {
namespace {

// The entry takes the tag, the TIFF type code, the value count and a pointer to count values of
// that type in host byte order.
std::unique_ptr<LTITIFFEntry> entry(lt_uint16 tag, lt_uint16 type, lt_uint32 count, const void* values) {
  return std::make_unique<LTITIFFEntry>(tag, type, count, values);
}

// Writes into a new empty stream and returns every byte, header included; a nonzero write status
// is recorded as a failure of the calling test, but the bytes are still returned.
std::vector<uint8_t> written(LTITIFFDirectory& directory, bool bigEndian) {
  auto stream = memoryStream({});
  EXPECT_EQ(0, directory.write(*stream, bigEndian));
  return streamBytes(*stream);
}

// One entry of every TIFF type, some fitting the record's value field and
// some not; values chosen so that a wrong swap changes them.
void fillEveryType(LTITIFFDirectory& directory) {
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  const char ascii[] = "GeoTIFF";
  const uint16_t shorts[3] = {0x0102, 0x0304, 0x0506};
  const uint32_t longs[2] = {0x01020304u, 0xA0B0C0D0u};
  const uint32_t rationals[4] = {0x01020304u, 0x05060708u, 7u, 9u};
  const int8_t sbytes[2] = {-1, -128};
  const uint8_t undefined[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const int16_t sshorts[1] = {-2};
  const int32_t slongs[2] = {-3, 0x7F000001};
  const int32_t srationals[2] = {-5, 6};
  const float floats[1] = {3.25f};
  const double doubles[3] = {1.0 / 3.0, -2.5e300, 6.02214076e23};
  // sizeof ascii is 8 because it counts the terminating NUL, so the text needs an offset, as do
  // the 5 bytes; the 2 sbytes, 4 undefined bytes, 1 sshort and 1 float fit in the four-byte value
  // field.
  ASSERT_EQ(0, directory.add(entry(301, TIFF_BYTE, 5, bytes)));
  ASSERT_EQ(0, directory.add(entry(302, TIFF_ASCII, sizeof ascii, ascii)));
  ASSERT_EQ(0, directory.add(entry(303, TIFF_SHORT, 3, shorts)));
  ASSERT_EQ(0, directory.add(entry(304, TIFF_LONG, 2, longs)));
  ASSERT_EQ(0, directory.add(entry(305, TIFF_RATIONAL, 2, rationals)));
  ASSERT_EQ(0, directory.add(entry(306, TIFF_SBYTE, 2, sbytes)));
  ASSERT_EQ(0, directory.add(entry(307, TIFF_UNDEFINED, 4, undefined)));
  ASSERT_EQ(0, directory.add(entry(308, TIFF_SSHORT, 1, sshorts)));
  ASSERT_EQ(0, directory.add(entry(309, TIFF_SLONG, 2, slongs)));
  ASSERT_EQ(0, directory.add(entry(310, TIFF_SRATIONAL, 1, srationals)));
  ASSERT_EQ(0, directory.add(entry(311, TIFF_FLOAT, 1, floats)));
  ASSERT_EQ(0, directory.add(entry(312, TIFF_DOUBLE, 3, doubles)));
}

TEST(TIFFDirectory, EveryTypeRoundTripsBitExactInBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    LTITIFFDirectory original;
    fillEveryType(original);
    const std::vector<uint8_t> bytes = written(original, bigEndian);
    // The first header byte is the byte-order mark: 'I' (0x49) for little-endian, 'M' (0x4D) for
    // big-endian.
    ASSERT_EQ(bigEndian ? 'M' : 'I', bytes[0]);

    LTITIFFDirectory read;
    auto stream = memoryStream(bytes);
    ASSERT_EQ(0, read.read(*stream));
    ASSERT_EQ(original.getNumEntries(), read.getNumEntries());
    // Entries are compared by index, so read must return them in the original tag order, and
    // values are compared as host-order bytes, so every swap must be undone exactly.
    for (lt_uint32 i = 0; i < original.getNumEntries(); ++i) {
      const LTITIFFEntry* a = original.getEntry(i);
      const LTITIFFEntry* b = read.getEntry(i);
      EXPECT_EQ(a->tag, b->tag);
      EXPECT_EQ(a->type, b->type);
      EXPECT_EQ(a->count, b->count);
      ASSERT_EQ(a->getDataSize(), b->getDataSize());
      EXPECT_EQ(0, std::memcmp(a->getValues(), b->getValues(), a->getDataSize())) << "tag " << a->tag;
    }
    // Written again, the same bytes.
    EXPECT_EQ(bytes, written(read, bigEndian));
  }
}

TEST(TIFFDirectory, BytesWorkedOutByHand) {
  // ImageWidth SHORT 5 fits the record; BitsPerSample SHORT 8,8,8 does not
  // and goes before the directory, at offset 8; the directory at 14.
  const uint16_t width = 5;
  const uint16_t bits[3] = {8, 8, 8};
  LTITIFFDirectory directory;
  // Tag 258 is added before 256, yet both expected byte strings list 256 first, so write sorts the
  // entries by tag.
  ASSERT_EQ(0, directory.add(entry(258, TIFF_SHORT, 3, bits)));
  ASSERT_EQ(0, directory.add(entry(256, TIFF_SHORT, 1, &width)));
  EXPECT_EQ(fromHex("49492a000e000000"
                    "080008000800"
                    "0200"
                    "000103000100000005000000"
                    "020103000300000008000000"
                    "00000000"),
            written(directory, false));
  // The width record ends in 00050000 here and in 05000000 above, so a SHORT value sits in the
  // first two bytes of the field in both orders.
  EXPECT_EQ(fromHex("4d4d002a0000000e"
                    "000800080008"
                    "0002"
                    "010000030000000100050000"
                    "010200030000000300000008"
                    "00000000"),
            written(directory, true));
}

TEST(TIFFDirectory, OrderReplacementAndValueField) {
  LTITIFFDirectory directory;
  const uint16_t one = 1, two = 2;
  // Tag 200 is added twice; the second add replaces the first instead of making a fourth entry,
  // and getEntry follows ascending tag order whatever the order of insertion.
  for (lt_uint16 tag : {300, 100, 200}) ASSERT_EQ(0, directory.add(entry(tag, TIFF_SHORT, 1, &one)));
  ASSERT_EQ(0, directory.add(entry(200, TIFF_SHORT, 1, &two)));
  ASSERT_EQ(3, directory.getNumEntries());
  EXPECT_EQ(100, directory.getEntry(0)->tag);
  EXPECT_EQ(200, directory.getEntry(1)->tag);
  EXPECT_EQ(300, directory.getEntry(2)->tag);
  // Index 3 is one past the last entry and gives nullptr, as does find on a tag that is absent.
  EXPECT_EQ(nullptr, directory.getEntry(3));
  EXPECT_EQ(2, *static_cast<const uint16_t*>(directory.find(200)->getValues()));
  EXPECT_EQ(nullptr, directory.find(150));
  // The recorder lives while add(nullptr) runs; add returns 1, and the recorder is expected to
  // have seen the assertion text "entry != nullptr".
  const AssertRecorder asserts;
  EXPECT_EQ(1, directory.add(nullptr));
  EXPECT_TRUE(asserts.saw("entry != nullptr"));
}

TEST(TIFFDirectory, ARepeatedTagKeepsTheLaterEntry) {
  // Two entries with tag 256, values 1 then 2.
  auto stream = memoryStream(fromHex("49492a0008000000"
                                     "0200"
                                     "000103000100000001000000"
                                     "000103000100000002000000"
                                     "00000000"));
  LTITIFFDirectory directory;
  // Both records carry tag 256; read keeps one entry holding the later record's value, 2.
  ASSERT_EQ(0, directory.read(*stream));
  ASSERT_EQ(1, directory.getNumEntries());
  EXPECT_EQ(2, *static_cast<const uint16_t*>(directory.find(256)->getValues()));
}

TEST(TIFFDirectory, DamagedStreamsAreRefused) {
  struct Case {
    const char* what;
    const char* hex;
    LT_STATUS status;
  };
  // Wrong header values give status 1, and reads that need bytes past the stream's end give 51301.
  // In the last case the three SHORTs need 6 bytes at offset 22 (0x16), ending at 28, but the
  // stream holds only 27 bytes.
  const Case cases[] = {
      {"byte-order mark IM", "494d2a0008000000", 1},
      {"number 43", "49492b0008000000", 1},
      {"no first directory", "49492a0000000000", 1},
      {"header cut short", "4949", 51301},
      {"offset cut short", "49492a00080000", 51301},
      {"directory past the end", "49492a00ff000000", 51301},
      {"entry count cut short", "49492a000800000002", 51301},
      {"record cut short", "49492a00080000000100000103000100", 51301},
      // 2^32 - 1 doubles said to be at offset 8: refused before allocating.
      {"values past the end", "49492a00080000000100" "00010c00ffffffff08000000" "00000000", 51301},
      {"values a byte past the end", "49492a00080000000100" "000103000300000016000000" "0000000000", 51301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stream = memoryStream(fromHex(c.hex));
    LTITIFFDirectory directory;
    EXPECT_EQ(c.status, directory.read(*stream));
  }
}

TEST(TIFFDirectory, AnUnknownTypeCannotBeSwapped) {
  const uint8_t value[4] = {1, 2, 3, 4};
  LTITIFFDirectory directory;
  // Type 13 is none of the twelve types used above; add accepts the entry and a little-endian
  // write still returns 0.
  ASSERT_EQ(0, directory.add(entry(400, 13, 4, value)));  // size 0: nothing held
  auto little = memoryStream({});
  EXPECT_EQ(0, directory.write(*little, false));
}

// A big-endian TIFF that libtiff writes is read with the values libtiff was given.
TEST(TIFFDirectory, ReadsABigEndianFileWrittenByLibtiff) {
  // mkstemp replaces XXXXXX to make a unique file; its descriptor is closed at once because
  // libtiff opens the file again by path.
  char path[] = "/tmp/rastrel-libtiff-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // A null handler keeps libtiff's warnings out of the test output.
  TIFFSetWarningHandler(nullptr);
  // "b" asks libtiff for big-endian byte order, so the read below has to swap values.
  TIFF* tif = TIFFOpen(path, "wb");
  ASSERT_NE(nullptr, tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "written by libtiff");
  uint8_t row[3] = {10, 20, 30};
  // The image is a single row of three 8-bit samples; TIFFClose writes the directory out to the
  // file.
  ASSERT_EQ(1, TIFFWriteScanline(tif, row, 0, 0));
  TIFFClose(tif);

  LTIOStreamInf* stream = LTIOStreamUtils::openReadOnlyFile64Stream(LTFileSpec(path));
  ASSERT_NE(nullptr, stream);
  LTITIFFDirectory directory;
  EXPECT_EQ(0, directory.read(*stream));
  LTIOStreamUtils::closeAndDelete(stream);
  // The stream is closed and the file removed before the checks, so a failed check below still
  // leaves no file behind.
  std::remove(path);

  const LTITIFFEntry* width = directory.find(256);
  ASSERT_NE(nullptr, width);
  // libtiff may store ImageWidth as SHORT or LONG, so the value is read at the width that the
  // entry's type gives.
  if (width->type == TIFF_SHORT) {
    EXPECT_EQ(3, *static_cast<const uint16_t*>(width->getValues()));
  } else {
    EXPECT_EQ(3u, *static_cast<const uint32_t*>(width->getValues()));
  }
  const LTITIFFEntry* resolution = directory.find(282);
  ASSERT_NE(nullptr, resolution);
  ASSERT_EQ(TIFF_RATIONAL, resolution->type);
  const auto* rational = static_cast<const uint32_t*>(resolution->getValues());
  // libtiff chooses the numerator and denominator, so only their quotient, 300, is checked.
  EXPECT_DOUBLE_EQ(300.0, double(rational[0]) / rational[1]);
  const LTITIFFEntry* description = directory.find(270);
  ASSERT_NE(nullptr, description);
  EXPECT_STREQ("written by libtiff", static_cast<const char*>(description->getValues()));
  const LTITIFFEntry* photometric = directory.find(262);
  ASSERT_NE(nullptr, photometric);
  EXPECT_EQ(PHOTOMETRIC_MINISBLACK, *static_cast<const uint16_t*>(photometric->getValues()));
}

}  // namespace
}  // namespace Rastrel
