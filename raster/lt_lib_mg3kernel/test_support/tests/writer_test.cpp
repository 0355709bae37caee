// The writer against bytes written out by hand from the file layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "mg3_test_writer.h"

namespace mg3test {
namespace {

// Parses "6D 73 ..." into bytes.
Bytes hex(const std::string& text) {
  Bytes out;
  std::size_t i = 0;
  // Only '0'-'9' and uppercase 'A'-'F' map correctly ('A' gives 10, 'F' gives 15), so golden
  // strings must use uppercase hex digits.
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // Each token is two digits, high digit first: "2A" gives 2*16 + 10 = 42. Spaces between tokens
    // are skipped above, so a token may not be split or have three digits.
    out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    i += 2;
  }
  return out;
}

// Writes only the packet header into a fresh buffer; bodySize becomes the value of the length
// field, e.g. 100 gives a last byte of 64.
Bytes headerBytes(const PacketHeader& header, std::uint64_t bodySize) {
  Bytes out;
  putPacketHeader(out, header, bodySize);
  return out;
}

TEST(VersionHeader, GoldenBytes) {
  // With default arguments, versionHeader matches {3, 0, 26, 't'}. The first four bytes stay
  // fixed, and the braced fields fill the last four bytes in order: 26 becomes 1A and 't' becomes
  // 74. The 0x80 case shows that a byte with its top bit set passes through unchanged.
  EXPECT_EQ(toHex(versionHeader()), "6D 73 69 64 03 00 1A 74");
  EXPECT_EQ(toHex(versionHeader({3, 0, 26, 's'})), "6D 73 69 64 03 00 1A 73");
  EXPECT_EQ(toHex(versionHeader({2, 0, 26, 't'})), "6D 73 69 64 02 00 1A 74");
  EXPECT_EQ(toHex(versionHeader({3, 0, 26, 0x80})), "6D 73 69 64 03 00 1A 80");
}

// One table row. The name feeds SCOPED_TRACE, and golden is the expected header in the spaced hex
// form that hex() parses.
struct HeaderCase {
  const char* name;
  PacketHeader header;
  std::uint64_t bodySize;
  const char* golden;
};

// Takes the header by value, applies one change to the copy and returns it, so a table row can
// tweak a canonical header inside an expression. The captureless lambdas in the rows convert to
// this function pointer.
PacketHeader with(PacketHeader header, void (*change)(PacketHeader&)) {
  change(header);
  return header;
}

TEST(PacketHeader, GoldenBytes) {
  // In these rows the second byte encodes field widths. Its low two bits give the length width
  // (00→1 byte, 01→2, 02→4, 03→8). The next two bits mark image ID and aux presence (07 has an
  // image ID; 0F has both). Bits 4–5 give the id width (13→1 byte, 23→2, 33→4), and bits 6–7 give
  // the subtype width (53→1, C3→4). In the first byte, 0x40 marks a version, so planeset shows as
  // 44.
  const HeaderCase cases[] = {
      {"header packet of image 0, 100-byte body", headerPacketType(0), 100,
       "01 03 00 00 00 00 00 00 00 64"},
      {"metadata subtype 3, id 1", metadataPacketType(3, 1, 0), 4,
       "02 53 03 01 00 00 00 00 00 00 00 04"},
      {"planeset 0.1 of image 5", planesetPacketType(5), 10,
       "44 07 00 00 00 05 00 01 00 00 00 00 00 00 00 0A"},
      {"one-byte length 42", with(headerPacketType(0), [](PacketHeader& h) { h.lengthWidth = 1; }),
       42, "01 00 2A"},
      {"two-byte length", with(headerPacketType(0), [](PacketHeader& h) { h.lengthWidth = 2; }),
       0x1234, "01 01 12 34"},
      {"four-byte length", with(headerPacketType(0), [](PacketHeader& h) { h.lengthWidth = 4; }),
       0x01020304, "01 02 01 02 03 04"},
      {"all-ones length",
       with(PacketHeader{}, [](PacketHeader& h) { h.length = kLengthToEnd; }), 0,
       "00 03 FF FF FF FF FF FF FF FF"},
      {"reserved type bit 7",
       with(headerPacketType(0), [](PacketHeader& h) { h.reservedTypeBits = 0x80; }), 0,
       "81 03 00 00 00 00 00 00 00 00"},
      {"id 255", metadataPacketType(0, 255, 0), 0, "02 13 FF 00 00 00 00 00 00 00 00"},
      {"id 256 in two bytes", metadataPacketType(0, 256, 0), 0,
       "02 23 01 00 00 00 00 00 00 00 00 00"},
      {"id 65535 in two bytes", metadataPacketType(0, 65535, 0), 0,
       "02 23 FF FF 00 00 00 00 00 00 00 00"},
      {"id 65536 in four bytes", metadataPacketType(0, 65536, 0), 0,
       "02 33 00 01 00 00 00 00 00 00 00 00 00 00"},
      {"subtype 1 over-wide in four bytes",
       with(metadataPacketType(1, 0, 0), [](PacketHeader& h) { h.subtypeWidth = 4; }), 0,
       "02 C3 00 00 00 01 00 00 00 00 00 00 00 00"},
      {"id 0 present in one byte",
       with(metadataPacketType(1, 0, 0), [](PacketHeader& h) { h.idWidth = 1; }), 0,
       "02 53 01 00 00 00 00 00 00 00 00 00"},
      {"aux value before image id",
       with(headerPacketType(7), [](PacketHeader& h) { h.auxValue = 9; }), 0,
       "01 0F 00 00 00 09 00 00 00 07 00 00 00 00 00 00 00 00"},
      {"aux 0 and image id 0 present",
       with(headerPacketType(0),
            [](PacketHeader& h) {
              h.auxPresent = true;
              h.imageIDPresent = true;
            }),
       0, "01 0F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"version 0.0 present",
       with(headerPacketType(0), [](PacketHeader& h) { h.versionPresent = true; }), 1,
       "41 03 00 00 00 00 00 00 00 00 00 01"},
      {"every field at its widest",
       with(metadataPacketType(0x01020304, 0x05060708, 0x0D0E0F10),
            [](PacketHeader& h) {
              h.auxValue = 0x090A0B0C;
              h.versionMajor = 0x11;
              h.versionMinor = 0x12;
            }),
       0x13,
       "42 FF 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 00 00 00 00 00 00 00 13"},
  };
  // Checking both the written bytes and packetHeaderSize against the same golden means the size
  // computation cannot drift from what the writer emits.
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes golden = hex(c.golden);
    EXPECT_EQ(toHex(headerBytes(c.header, c.bodySize)), toHex(golden));
    EXPECT_EQ(packetHeaderSize(c.header), golden.size());
  }
}

TEST(PacketHeader, PlaceNamesEveryField) {
  // The leading 0xEE byte puts the packet at offset 1, which shows that place offsets are absolute
  // within out rather than relative to the packet.
  Bytes out = {0xEE};
  PacketHeader header = metadataPacketType(3, 300, 7);
  header.auxValue = 1;
  header.versionMinor = 2;
  header.lengthWidth = 4;
  const PacketPlace place = putPacket(out, header, {0xAA, 0xBB});
  EXPECT_EQ(place.start, 1u);
  EXPECT_EQ(place.layout, 2u);
  EXPECT_EQ(place.subtype, 3u);
  EXPECT_EQ(place.subtypeWidth, 1);
  // Trace: type at 1, layout at 2, subtype at 3 (1 byte), id 300 at 4–5 (needs 2 bytes), aux at
  // 6–9, image ID at 10–13, version at 14–15, length at 16–19, body at 20. headerSize is 20 - 1 =
  // 19, and end is 22.
  EXPECT_EQ(place.id, 4u);
  EXPECT_EQ(place.idWidth, 2);
  EXPECT_EQ(place.auxValue, 6u);
  EXPECT_EQ(place.imageID, 10u);
  EXPECT_EQ(place.version, 14u);
  EXPECT_EQ(place.length, 16u);
  EXPECT_EQ(place.lengthWidth, 4);
  EXPECT_EQ(place.body, 20u);
  EXPECT_EQ(place.bodySize, 2u);
  EXPECT_EQ(place.end(), out.size());
  EXPECT_EQ(place.headerSize(), 19u);

  // A bare header has no optional fields, so their places report kAbsent instead of an offset.
  const PacketPlace bare = putPacketHeader(out, PacketHeader{}, 0);
  EXPECT_EQ(bare.subtype, kAbsent);
  EXPECT_EQ(bare.id, kAbsent);
  EXPECT_EQ(bare.auxValue, kAbsent);
  EXPECT_EQ(bare.imageID, kAbsent);
  EXPECT_EQ(bare.version, kAbsent);
}

TEST(PacketHeader, RefusesFieldsThatDoNotFit) {
  Bytes out;
  auto attempt = [&](void (*change)(PacketHeader&)) {
    // The base row has id 256 and a body size of 300, so each change below fails on its own field:
    // 256 does not fit one id byte, 300 does not fit one length byte, and 3 is not an allowed
    // width.
    PacketHeader header = metadataPacketType(1, 256, 0);
    change(header);
    putPacketHeader(out, header, 300);
  };
  EXPECT_THROW(attempt([](PacketHeader& h) { h.idWidth = 1; }), std::invalid_argument);
  EXPECT_THROW(attempt([](PacketHeader& h) { h.idWidth = 3; }), std::invalid_argument);
  EXPECT_THROW(attempt([](PacketHeader& h) { h.lengthWidth = 1; }), std::invalid_argument);
  EXPECT_THROW(attempt([](PacketHeader& h) { h.lengthWidth = 3; }), std::invalid_argument);
  EXPECT_THROW(attempt([](PacketHeader& h) { h.type = 16; }), std::invalid_argument);
  // 0x40 is the bit that marks a version; the earlier table accepts 0x80 as a reserved bit on its
  // own.
  EXPECT_THROW(attempt([](PacketHeader& h) { h.reservedTypeBits = 0x40; }), std::invalid_argument);
  // Two length bytes hold 300, so this succeeds; the refusals above therefore come from the
  // changed field, not from the base header.
  EXPECT_NO_THROW(attempt([](PacketHeader& h) { h.lengthWidth = 2; }));
}

TEST(HeaderBody, GoldenBytes) {
  HeaderFields fields;
  fields.flags = kFlagPlaneMSE;
  fields.width = 100;
  fields.height = 60;
  fields.levels = 2;
  fields.bands = 3;
  fields.planes = 8;
  fields.subblockSize = 32;
  fields.domainBits = kDomainSint16;
  fields.rangeMin = -300;
  fields.rangeMax = 255;
  fields.colorSpace = 10;
  fields.spare = 0x5A;
  fields.colorTransform = 1;
  fields.boundary = 0x01020304;
  fields.wavelet = 0;
  fields.trailing = 5;
  // Worked values: width 100 = 64, height 60 = 3C, subblock 32 = 00 20, and rangeMin -300 in
  // 32-bit two's complement = FF FF FE D4.
  const std::string plain =
      "00 00 00 00 00 00 00 04 "  // flags
      "00 00 00 64 00 00 00 3C "  // width, height
      "02 00 03 08 00 20 0F "     // levels, bands, planes, subblock size, domain bits
      "FF FF FE D4 00 00 00 FF "  // dynamic range
      "0A 5A 01 01 02 03 04 00 05";
  EXPECT_EQ(toHex(headerBody(fields)), plain);
  EXPECT_EQ(headerBody(fields).size(), kHeaderBodySize);

  // setVirtual sets flag bit 15 (0x80 in flags byte 6) and appends four 4-byte signed values plus
  // one byte: -5 becomes FF FF FF FB, 94 becomes 5E and 62 becomes 3E. substr(23) drops the first
  // eight tokens but keeps the space that joins the pieces.
  fields.setVirtual(VirtualProps{-5, 3, 94, 62, 1});
  EXPECT_EQ(toHex(headerBody(fields)),
            "00 00 00 00 00 00 80 04" + plain.substr(23) +
                " FF FF FF FB 00 00 00 03 00 00 00 5E 00 00 00 3E 01");
  EXPECT_EQ(headerBody(fields).size(), kHeaderBodyVirtualSize);
}

TEST(HeaderBody, FieldOffsetsMatchTheLayout) {
  HeaderFields fields;
  // Every field gets bytes distinct from all others, so each offset check can only pass if the
  // byte at that offset belongs to the named field.
  fields.flags = 0x0102030405060708u;
  fields.width = 0xA1A2A3A4;
  fields.height = 0xB1B2B3B4;
  fields.levels = 0xC1;
  fields.bands = 0xD1D2;
  fields.planes = 0xE1;
  fields.subblockSize = 0xF1F2;
  fields.domainBits = 0x11;
  fields.rangeMin = 0x21222324;
  fields.rangeMax = 0x31323334;
  fields.colorSpace = 0x41;
  fields.spare = 0x42;
  fields.colorTransform = 0x43;
  fields.boundary = 0x51525354;
  fields.wavelet = 0x61;
  fields.trailing = 0x71;
  fields.setVirtual(VirtualProps{0x01, 0x02, 0x03, 0x04, 0x81});
  const Bytes body = headerBody(fields);
  namespace o = header_offset;
  // Multi-byte fields are big-endian, so the least significant flags byte 0x08 sits at kFlags + 7.
  EXPECT_EQ(body[o::kFlags + 7], 0x08);
  EXPECT_EQ(body[o::kFlags + 6], 0x07 | 0x80);  // bit 15 set by setVirtual
  EXPECT_EQ(body[o::kWidth], 0xA1);
  EXPECT_EQ(body[o::kHeight + 3], 0xB4);
  EXPECT_EQ(body[o::kLevels], 0xC1);
  EXPECT_EQ(body[o::kBands + 1], 0xD2);
  EXPECT_EQ(body[o::kPlanes], 0xE1);
  EXPECT_EQ(body[o::kSubblockSize], 0xF1);
  EXPECT_EQ(body[o::kDomainBits], 0x11);
  EXPECT_EQ(body[o::kRangeMin], 0x21);
  EXPECT_EQ(body[o::kRangeMax + 3], 0x34);
  EXPECT_EQ(body[o::kColorSpace], 0x41);
  EXPECT_EQ(body[o::kSpare], 0x42);
  EXPECT_EQ(body[o::kColorTransform], 0x43);
  EXPECT_EQ(body[o::kBoundary], 0x51);
  EXPECT_EQ(body[o::kWavelet], 0x61);
  EXPECT_EQ(body[o::kTrailing], 0x71);
  // The four virtual values are 4 bytes each: +3 is the low byte of the first value and +15 is the
  // low byte of the fourth.
  EXPECT_EQ(body[o::kVirtualSupport + 3], 0x01);
  EXPECT_EQ(body[o::kVirtualSupport + 15], 0x04);
  EXPECT_EQ(body[o::kVirtualLevelOffset], 0x81);
}

TEST(MetadataAndPlanesetBodies, GoldenBytes) {
  // A metadata body is a 4-byte big-endian count followed by the bytes, so an empty body is the
  // zero count alone.
  EXPECT_EQ(toHex(metadataBody({1, 2, 3})), "00 00 00 03 01 02 03");
  EXPECT_EQ(toHex(metadataBody({})), "00 00 00 00");
  // Two one-byte fields, then an 8-byte value, then the data. When the third member is left empty,
  // the 8-byte value holds the data length (3). When it is given, it is written as is, even with
  // no data.
  EXPECT_EQ(toHex(planesetBody({1, 2, {}}, {0xAA, 0xBB, 0xCC})),
            "01 02 00 00 00 00 00 00 00 03 AA BB CC");
  EXPECT_EQ(toHex(planesetBody({5, 3, 0x0102030405060708u}, {})),
            "05 03 01 02 03 04 05 06 07 08");
}

TEST(Georef, RecordGoldenBytes) {
  const std::string position =
      "40 59 00 00 00 00 00 00 "   // 100
      "40 69 00 00 00 00 00 00 "   // 200
      "40 72 C0 00 00 00 00 00 "   // 300
      "40 59 00 00 00 00 00 00 "   // 100
      "40 00 00 00 00 00 00 00 "   // 2
      "C0 00 00 00 00 00 00 00";   // -2
  const GeoPosition pos{100, 200, 300, 100, 2, -2};
  const PixelRecord rgb{kSampleUint8, {10, 20, 30}, {}};
  const PixelRecord u16{kSampleUint16, {0x1234}, {}};
  struct Case {
    const char* name;
    GeorefRecord record;
    std::string golden;
  };
  // Flag bits mark the parts in order: 01 position, 02 z number (4 bytes), 04 first pixel, 08
  // second pixel. The record's last member joins these bits without adding part bytes, so 0x13
  // writes just 13.
  const Case cases[] = {
      {"nothing present", {}, "00"},
      {"position", {pos, {}, {}, {}, 0}, "01 " + position},
      {"reserved bit 4", {{}, {}, {}, {}, 0x10}, "10"},
      {"flags 13", {{}, {}, {}, {}, 0x13}, "13"},
      {"z number", {{}, 0x21, {}, {}, 0}, "02 00 00 00 21"},
      {"transparent pixel", {{}, {}, rgb, {}, 0}, "04 00 03 05 0A 14 1E"},
      {"both pixels", {{}, {}, rgb, u16, 0}, "0C 00 03 05 0A 14 1E 00 01 07 12 34"},
      {"all parts", {pos, 7, u16, rgb, 0},
       "0F " + position + " 00 00 00 07 00 01 07 12 34 00 03 05 0A 14 1E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toHex(georefRecord(c.record)), c.golden);
  }
  // A record with a position is 1 + 6*8 = 49 bytes; cut keeps 41 of them.
  EXPECT_EQ(cut(georefRecord({pos, {}, {}, {}, 0}), 41).size(), 41u);
}

TEST(Georef, PixelRecordGoldenBytes) {
  struct Case {
    PixelRecord pixel;
    const char* golden;
  };
  // A pixel record is a 2-byte count, a one-byte sample type, then samples whose size follows the
  // type: uint16 takes 2 bytes and sint8 takes 1.
  const Case cases[] = {
      {{kSampleUint16, {0x1234}, {}}, "00 01 07 12 34"},
      {{kSampleSint16, {-2}, {}}, "00 01 08 FF FE"},
      {{kSampleSint8, {-1, 1}, {}}, "00 02 06 FF 01"},
      {{kSampleUint8, {10, 20, 30}, {}}, "00 03 05 0A 14 1E"},
      {{kSampleUint8, {}, {}}, "00 00 05"},
      {{9, {1, 2}, {}}, "00 02 09"},
      {{kSampleUint8, {1}, std::uint16_t{300}}, "01 2C 05 01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toHex(pixelRecord(c.pixel)), c.golden);
  }
}

TEST(FileWriter, PacketsFollowTheVersionHeaderInOrder) {
  FileWriter file;
  const std::size_t filler = file.addFiller(kTypeIndex, 2);
  const std::size_t meta = file.addMetadata(1, 0, 4, {0x55});
  EXPECT_EQ(toHex(file.bytes()),
            "6D 73 69 64 03 00 1A 74 "
            "03 03 00 00 00 00 00 00 00 02 A0 A1 "
            "02 47 01 00 00 00 04 00 00 00 00 00 00 00 05 00 00 00 01 55");
  EXPECT_EQ(file.packetCount(), 2u);
  EXPECT_EQ(file.place(filler).start, kVersionHeaderSize);
  EXPECT_EQ(file.place(meta).start, file.place(filler).end());
  EXPECT_EQ(file.place(meta).end(), file.bytes().size());
  // Only two packets were added, so index 2 is out of range.
  EXPECT_THROW(file.place(2), std::out_of_range);
}

TEST(FileWriter, PacketKindsUseTheirCanonicalHeaders) {
  FileWriter file;
  const std::size_t header = file.addHeader(2, HeaderFields{});
  const std::size_t geo = file.addGeoref(2, GeorefRecord{});
  const std::size_t planes = file.addPlaneset(2, PlanesetHead{}, {9});
  const std::size_t mg2 = file.addMG2(3, {1, 2});
  const Bytes& b = file.bytes();
  const auto head = [&](std::size_t p) {
    const PacketPlace& place = file.place(p);
    // Bytes from the packet start up to the length field, i.e. the header without its length.
    return toHex(Bytes(b.begin() + place.start, b.begin() + place.length));
  };
  EXPECT_EQ(head(header), "01 07 00 00 00 02");
  EXPECT_EQ(head(geo), "02 47 03 00 00 00 02");
  EXPECT_EQ(head(planes), "44 07 00 00 00 02 00 01");
  EXPECT_EQ(head(mg2), "07 07 00 00 00 03");
  EXPECT_EQ(file.place(header).bodySize, kHeaderBodySize);
  // GeorefRecord{} is one flag byte; wrapping it in a metadata body adds the 4-byte count, giving
  // 5.
  EXPECT_EQ(file.place(geo).bodySize, 5u);
  EXPECT_EQ(file.place(planes).bodySize, kPlanesetHeadSize + 1);
  // The MG2 packet is added last, so its final body byte ends the file.
  EXPECT_EQ(b.back(), 2);
}

TEST(FileWriter, WritesFilesWithAHole) {
  const std::string path = ::testing::TempDir() + "mg3_writer_hole.bin";
  Bytes head = versionHeader();
  PacketHeader filler;
  filler.type = kTypeContents;
  // The header's length of 5000 covers the gap that writeFile leaves after head.
  putPacketHeader(head, filler, 5000);
  writeFile(path, head, 5000, {0xAB});
  std::ifstream in(path, std::ios::binary);
  const Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 18 = 8 version bytes + 10 header bytes (type, layout and an 8-byte length), followed by the
  // 5000-byte gap and one tail byte.
  ASSERT_EQ(back.size(), head.size() + 5000 + 1);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 18), head);
  // The gap reads back as zeros.
  EXPECT_EQ(std::count(back.begin() + 18, back.end() - 1, 0), 5000);
  EXPECT_EQ(back.back(), 0xAB);
  std::remove(path.c_str());
  // A path whose directory cannot be opened surfaces as std::runtime_error.
  EXPECT_THROW(writeFile("/nonexistent-dir/x.bin", head), std::runtime_error);
}

}  // namespace
}  // namespace mg3test
