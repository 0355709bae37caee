// Version header and packet framing, checked against the test-file writer.
#include <gtest/gtest.h>

#include <cstring>

#include "mg3_packet_type.h"
#include "mg3_test_helpers.h"
#include "mg3_version.h"

namespace Rastrel {
namespace {

using namespace TestSupport;
using mg3test::PacketHeader;

TEST(MG3Version, ReadsTheVersionTable) {
  struct Case {
    const char* what;
    Bytes bytes;
    LT_STATUS status;
  };
  // Builds the eight-byte version header from major, minor, revision and letter, in that order.
  auto v = [](lt_uint8 major, lt_uint8 minor, lt_uint8 revision, lt_uint8 letter) {
    return mg3test::versionHeader({major, minor, revision, letter});
  };
  // Status 0 accepts the version. A letter is accepted when it is not later than 't', and 0x80 and
  // 0xFF count as negative. A later letter, a lower revision, another minor or major, or different
  // magic bytes all give 2006. A cut header gives 2001, the status the cut-header test calls a
  // short read.
  const Case cases[] = {
      {"current", v(3, 0, 26, 't'), 0},
      {"earlier letter", v(3, 0, 26, 's'), 0},
      {"letter 0x80 counts as negative", v(3, 0, 26, 0x80), 0},
      {"letter 0xFF", v(3, 0, 26, 0xFF), 0},
      {"later letter", v(3, 0, 26, 'u'), 2006},
      {"revision 25", v(3, 0, 25, 't'), 2006},
      {"minor 1", v(3, 1, 26, 'a'), 2006},
      {"major 2", v(2, 0, 26, 't'), 2006},
      {"seven bytes", mg3test::cut(v(3, 0, 26, 't'), 7), 2001},
      {"capital magic", mg3test::overwrite(v(3, 0, 26, 't'), 0, {'M', 'S', 'I', 'D'}), 2006},
  };
  for (const Case& c : cases) {
    auto stream = memoryStream(c.bytes);
    MG3Version version;
    EXPECT_EQ(version.read(*stream), c.status) << c.what;
    // This covers every eight-byte case whose magic starts with lower-case 'm', including rejected
    // ones. Their major and letter must still read back as stored. The capital-magic and
    // seven-byte cases are skipped.
    if (c.bytes.size() == 8 && c.bytes[0] == 'm') {
      EXPECT_EQ(version.getMajor(), c.bytes[4]) << c.what;
      // The cast compares the letter as a byte, since letters of 0x80 and above count as negative.
      EXPECT_EQ(static_cast<lt_uint8>(version.getLetter()), c.bytes[7]) << c.what;
    }
  }
}

TEST(MG3Version, WritesTheCurrentVersionAndItsText) {
  auto stream = memoryStream({});
  EXPECT_EQ(MG3Version().write(*stream), 0u);
  // Four magic bytes, then 3, 0, 0x1A (26) and the letter. This must equal the test writer's
  // default header.
  EXPECT_EQ(streamBytes(*stream), (Bytes{0x6D, 0x73, 0x69, 0x64, 0x03, 0x00, 0x1A, 0x74}));
  EXPECT_EQ(streamBytes(*stream), mg3test::versionHeader());
  char* text = nullptr;
  // `toString` hands back a buffer allocated with `new[]`, which the caller frees with `delete[]`.
  MG3Version().toString(text);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "3.0.26.t");
  delete[] text;
  EXPECT_TRUE(MG3Version::makeVersion_r().isVersion_r());
  EXPECT_FALSE(MG3Version().isVersion_q());
}

// Reads one packet header from the bytes; the stream's position after it.
LT_STATUS readHeader(const Bytes& bytes, MG3PacketType& type, lt_int64& length, lt_int64& position) {
  auto stream = memoryStream(bytes);
  LTIOBigEndianReader reader(*stream);
  const LT_STATUS status = type.readHeader(reader, length);
  position = stream->tell();
  return status;
}

// Sets only the four identifying values; every other PacketHeader field keeps its default.
PacketHeader header(lt_uint8 type, lt_uint32 subtype, lt_uint32 id, lt_uint32 imageID) {
  PacketHeader h;
  h.type = type;
  h.subtype = subtype;
  h.id = id;
  h.imageID = imageID;
  return h;
}

TEST(MG3PacketType, ReadsEveryHeaderFormAndWritesTheCanonicalOne) {
  struct Case {
    const char* what;
    PacketHeader h;
    lt_uint64 length;
    Bytes exact;  // the bytes the form must have, when the layout gives them
  };
  // Applies `change` to a copy of `h` and returns the copy.
  auto with = [](PacketHeader h, auto change) {
    change(h);
    return h;
  };
  // The first case ends in 100 as an eight-byte big-endian length, with 0x64 last. The one-byte
  // case ends in 42 (0x2A). The others vary the widths, present flags and values the test writer
  // can encode.
  const Case cases[] = {
      {"header of image 0", header(1, 0, 0, 0), 100, {0x01, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x64}},
      {"metadata 3/1", header(2, 3, 1, 0), 7, {0x02, 0x53, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 7}},
      {"planeset 0.1 of image 5", with(header(4, 0, 0, 5), [](auto& h) { h.versionMinor = 1; }), 0,
       {0x44, 0x07, 0, 0, 0, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"one-byte length", with(header(1, 0, 0, 0), [](auto& h) { h.lengthWidth = 1; }), 42, {0x01, 0x00, 0x2A}},
      {"two-byte length", with(header(2, 0, 0, 0), [](auto& h) { h.lengthWidth = 2; }), 0x1234, {}},
      {"four-byte length", with(header(2, 0, 0, 0), [](auto& h) { h.lengthWidth = 4; }), 0x12345678, {}},
      {"id 255", header(2, 1, 255, 0), 1, {}},
      {"id 256", header(2, 1, 256, 0), 1, {}},
      {"id 65535", header(2, 1, 65535, 0), 1, {}},
      {"id 65536", header(2, 1, 65536, 0), 1, {}},
      {"subtype 70000, image 9", header(2, 70000, 2, 9), 3, {}},
      {"aux value", with(header(1, 0, 0, 3), [](auto& h) { h.auxValue = 0xA1B2C3D4; }), 5, {}},
      {"aux value present as 0", with(header(1, 0, 0, 0), [](auto& h) { h.auxPresent = true; }), 5, {}},
      {"image id present as 0", with(header(1, 0, 0, 0), [](auto& h) { h.imageIDPresent = true; }), 5, {}},
      {"version 0.0 present", with(header(1, 0, 0, 0), [](auto& h) { h.versionPresent = true; }), 5, {}},
      {"over-wide subtype and id", with(header(2, 3, 1, 0), [](auto& h) { h.subtypeWidth = h.idWidth = 4; }), 2, {}},
      {"all-ones length", with(header(7, 0, 0, 1), [](auto& h) { h.length = mg3test::kLengthToEnd; }), 0, {}},
  };
  for (const Case& c : cases) {
    Bytes bytes;
    const mg3test::PacketPlace place = mg3test::putPacketHeader(bytes, c.h, c.length);
    // The exact bytes are compared only where the case gives them.
    if (!c.exact.empty()) {
      EXPECT_EQ(bytes, c.exact) << c.what;
    }
    MG3PacketType type;
    lt_int64 length = 0;
    lt_int64 position = 0;
    ASSERT_EQ(readHeader(bytes, type, length, position), 0u) << c.what;
    EXPECT_EQ(type.getType(), c.h.type) << c.what;
    EXPECT_EQ(type.getSubtype(), c.h.subtype) << c.what;
    EXPECT_EQ(type.getID(), c.h.id) << c.what;
    EXPECT_EQ(type.getImageID(), c.h.imageID) << c.what;
    EXPECT_EQ(type.getAuxValue(), c.h.auxValue) << c.what;
    EXPECT_EQ(type.getVersionMajor(), c.h.versionMajor) << c.what;
    EXPECT_EQ(type.getVersionMinor(), c.h.versionMinor) << c.what;
    // The expected length is the header's own length override when one is set, as with the
    // all-ones case, and the case's length otherwise.
    EXPECT_EQ(static_cast<lt_uint64>(length), c.h.length.value_or(c.length)) << c.what;
    // The packet starts at the beginning of the stream, so its header offset is 0.
    EXPECT_TRUE(type.hasHeaderOffset()) << c.what;
    EXPECT_EQ(type.getHeaderOffset(), 0) << c.what;
    EXPECT_EQ(type.getHeaderLength(), static_cast<lt_int64>(place.headerSize())) << c.what;
    // The reader must stop exactly at the end of the header it parsed.
    EXPECT_EQ(position, type.getHeaderLength()) << c.what;

    // Written again, the header takes the canonical form with an 8-byte length.
    PacketHeader canonical = header(c.h.type, c.h.subtype, c.h.id, c.h.imageID);
    canonical.auxValue = c.h.auxValue;
    canonical.versionMajor = c.h.versionMajor;
    canonical.versionMinor = c.h.versionMinor;
    Bytes expected;
    mg3test::putPacketHeader(expected, canonical, static_cast<lt_uint64>(length));
    auto out = memoryStream({});
    LTIOBigEndianWriter writer(*out);
    lt_int64 lengthPosition = 0;
    ASSERT_EQ(type.writeHeader(writer, lengthPosition), 0u) << c.what;
    // `lengthPosition` points at the eight-byte length field at the end of the header, which is
    // why it is the header size minus 8.
    EXPECT_EQ(lengthPosition, static_cast<lt_int64>(expected.size()) - 8) << c.what;
    // Fills that length field afterwards with the length read from the original form.
    EXPECT_EQ(type.writeLength(writer, lengthPosition, length), 0u) << c.what;
    EXPECT_EQ(streamBytes(*out), expected) << c.what;
    EXPECT_EQ(type.getHeaderSize(), expected.size()) << c.what;
  }
}

// For each reserved bit, the status is 2006, but only after the type, image id and length have
// been stored and the stream has moved past the whole header.
TEST(MG3PacketType, ReservedTypeBitsAreRefusedAfterTheWholeHeaderIsRead) {
  for (lt_uint8 bit : {0x80, 0x20, 0x10}) {
    PacketHeader h = header(1, 0, 0, 4);
    h.reservedTypeBits = bit;
    Bytes bytes;
    const auto place = mg3test::putPacketHeader(bytes, h, 40);
    MG3PacketType type;
    lt_int64 length = 0;
    lt_int64 position = 0;
    EXPECT_EQ(readHeader(bytes, type, length, position), 2006u);
    EXPECT_EQ(type.getType(), 1u);
    EXPECT_EQ(type.getImageID(), 4u);
    EXPECT_EQ(length, 40);
    EXPECT_EQ(position, static_cast<lt_int64>(place.headerSize()));
  }
}

// The header uses a wide subtype (300), id (70000), image id, aux value and version. Every prefix
// shorter than the full header, from 0 bytes up, must give 2001.
TEST(MG3PacketType, EveryCutHeaderIsAShortRead) {
  PacketHeader h = header(2, 300, 70000, 9);
  h.auxValue = 1;
  h.versionPresent = true;
  Bytes bytes;
  mg3test::putPacketHeader(bytes, h, 1);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    MG3PacketType type;
    lt_int64 length = 0;
    lt_int64 position = 0;
    EXPECT_EQ(readHeader(mg3test::cut(bytes, size), type, length, position), 2001u) << size;
  }
}

// Both operand orders are tried for each case, and `equals` must agree with `==`.
TEST(MG3PacketType, MatchesWithWildcardsOnEitherSide) {
  const lt_uint32 any = MG3_WILDCARD;
  struct Case {
    MG3PacketType a;
    MG3PacketType b;
    bool match;
  };
  // The fifth and sixth constructor values differ in the `{4, 0, 0, 5, ...}` case that still
  // matches, so they take no part in the match.
  const Case cases[] = {
      {{1, any, any, 7, 255, 255}, {1, 4, 9, 7, 0, 0}, true},
      {{1, any, any, 7, 255, 255}, {1, 0, 0, 8, 0, 0}, false},
      {{1, any, any, 7, 255, 255}, {2, 0, 0, 7, 0, 0}, false},
      {{2, any, any, any, 255, 255}, {2, 3, 1, 5, 0, 0}, true},
      {{2, 3, 0, 5, 0, 0}, {2, any, any, any, 255, 255}, true},
      {{2, 3, 0, 5, 0, 0}, {2, 3, 1, 5, 0, 0}, false},
      {{4, 0, 0, 5, 0, 1}, {4, 0, 0, 5, 9, 9}, true},
      {{any, 0, 0, 0, 0, 0}, {7, 0, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.match);
    EXPECT_EQ(c.b == c.a, c.match);
    EXPECT_EQ(c.a.equals(c.b), c.match);
  }
  // Equality ignores the aux value. The clone keeps the identifying values but not the aux value,
  // which reads back as 0.
  MG3PacketType withAux(1, 0, 0, 7, 0, 0);
  withAux.setAuxValue(9);
  MG3PacketType other(1, 0, 0, 7, 0, 0);
  EXPECT_TRUE(withAux == other);
  std::unique_ptr<DBObjectType> clone(withAux.clone());
  auto& cloned = static_cast<MG3PacketType&>(*clone);
  EXPECT_EQ(cloned.getAuxValue(), 0u);
  EXPECT_TRUE(cloned == withAux);
  // `<` orders the pair even though `==` calls them equal, and the aux value is the only thing
  // that differs between them.
  EXPECT_TRUE(other < withAux);
}

TEST(MG3PacketType, NamesTheTypesOfTheTable) {
  EXPECT_STREQ(MG3PacketType::getTypeName(1), "Header");
  EXPECT_STREQ(MG3PacketType::getTypeName(2), "Metadata");
  EXPECT_STREQ(MG3PacketType::getTypeName(3), "Index");
  EXPECT_STREQ(MG3PacketType::getTypeName(4), "Planeset");
  EXPECT_STREQ(MG3PacketType::getTypeName(6), "Contents");
  EXPECT_STREQ(MG3PacketType::getTypeName(7), "MG2Image");
}

}  // namespace
}  // namespace Rastrel
