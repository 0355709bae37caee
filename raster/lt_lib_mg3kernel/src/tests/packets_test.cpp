// Packets, their readers and writers, against bodies from the test-file writer.
#include <gtest/gtest.h>

#include "assert_capture.h"
#include "mg3_alloc.h"
#include "mg3_packet_db.h"
#include "mg3_test_helpers.h"

namespace Rastrel {
namespace {

using namespace TestSupport;
using mg3test::FileWriter;
using mg3test::HeaderFields;

// The database of a file and its one packet of the given type.
struct Loaded {
  // The stream member is declared before db, so it is built first and destroyed after the
  // database. readStatus keeps what reading the packet list returned, apart from any later packet
  // parse.
  explicit Loaded(const Bytes& bytes) : stream(memoryStream(bytes)) {
    LTIOBigEndianReader reader(*stream);
    readStatus = db.read(reader);
  }
  // Asks for the first packet of the given type, with every other type field a wildcard. The
  // status returned is the packet's own parse result, so the tests read failures such as 2001 or
  // 2006 from here. On failure, packet is left null.
  LT_STATUS load(lt_uint32 type, MG3Packet*& packet) {
    return db.findPacket(MG3PacketType(type, MG3_WILDCARD, MG3_WILDCARD, MG3_WILDCARD, 255, 255), packet);
  }
  std::unique_ptr<LTIODynamicMemStream> stream;
  MG3PacketDB db;
  LT_STATUS readStatus;
};

// Default header fields with only the flags word replaced.
HeaderFields flagged(lt_uint64 flags) {
  HeaderFields f;
  f.flags = flags;
  return f;
}

// A header packet whose length field says `length` and whose body is cut to it.
Bytes headerCutTo(const HeaderFields& fields, lt_uint64 length) {
  FileWriter file;
  file.addHeader(0, fields);
  const auto& place = file.place(0);
  // The 8-byte length field is rewritten first, and then the file is truncated at body + length,
  // so the declared length and the bytes present agree. The parser then sees a short body, not a
  // length running past the file.
  return mg3test::cut(mg3test::setUnsigned(file.bytes(), place.length, 8, length), place.body + length);
}

// versionMinor gives a header packet of version 0.minor. Version 0.1 is refused with 2001 unless a
// flag check refuses the packet first.
Bytes headerFile(const HeaderFields& fields, lt_uint8 versionMinor = 0) {
  FileWriter file;
  mg3test::PacketHeader h = mg3test::headerPacketType(0);
  h.versionMinor = versionMinor;
  file.add(h, mg3test::headerBody(fields));
  return file.bytes();
}

TEST(MG3HeaderPacket, ReadsTheHeaderBodyTable) {
  const lt_uint64 bit = 1;
  auto geometry = [](lt_uint32 w, lt_uint32 h, lt_uint8 levels, lt_uint16 s) {
    return mg3test::headerFields(w, h, levels, s);
  };
  auto with = [](HeaderFields f, auto change) {
    change(f);
    return f;
  };
  const mg3test::VirtualProps inverted{10, 10, 9, 20, 0};
  struct Case {
    const char* what;
    Bytes bytes;
    LT_STATUS status;
  };
  // 0 is success, 2006 a refused flag bit and 2001 a malformed body or impossible geometry. Per
  // these cases, flag bits 1 to 5, 7 and 16 are accepted. Flags are checked before the version,
  // and geometry before bit 17. Support is inclusive: x from -1 to 0x7FFFFFFC spans 0x7FFFFFFC + 1
  // + 1 = 2^31 - 2 and passes, while -1 to 0x7FFFFFFD spans 2^31 - 1 and fails. With subblock size
  // 1, width 65535 gives 65535 columns, the most allowed.
  const Case cases[] = {
      {"flags 0, 40 bytes", headerFile({}), 0},
      {"virtual properties, 57 bytes", headerFile(HeaderFields().setVirtual({1, 2, 40, 30, 1})), 0},
      {"bits 7 and 16 pass", headerFile(flagged(bit << 7 | bit << 16)), 0},
      {"bits 1 to 5 pass", headerFile(flagged(0x3E)), 0},
      {"bit 0", headerFile(flagged(bit)), 2006},
      {"bit 6", headerFile(flagged(bit << 6)), 2006},
      {"bit 8", headerFile(flagged(bit << 8)), 2006},
      {"bit 14", headerFile(flagged(bit << 14)), 2006},
      {"bit 18", headerFile(flagged(bit << 18)), 2006},
      {"bit 63", headerFile(flagged(bit << 63)), 2006},
      {"bit 17 after everything else", headerFile(flagged(bit << 17)), 2006},
      {"version 0.1", headerFile({}, 1), 2001},
      {"version 0.1 with bit 6: flags first", headerFile(flagged(bit << 6), 1), 2006},
      {"trailing byte 0", headerFile(with(HeaderFields(), [](auto& f) { f.trailing = 0; })), 2001},
      {"trailing byte 6", headerFile(with(HeaderFields(), [](auto& f) { f.trailing = 6; })), 2001},
      {"trailing byte 5", headerFile(with(HeaderFields(), [](auto& f) { f.trailing = 5; })), 0},
      {"body of 7 bytes", headerCutTo({}, 7), 2001},
      {"body of 39 bytes", headerCutTo({}, 39), 2001},
      {"bit 6 in a body of 8 bytes", headerCutTo(flagged(bit << 6), 8), 2006},
      {"virtual body cut after byte 40", headerCutTo(HeaderFields().setVirtual({1, 2, 40, 30, 1}), 40), 2001},
      {"virtual body of 56 bytes", headerCutTo(HeaderFields().setVirtual({1, 2, 40, 30, 1}), 56), 2001},
      {"64 levels", headerFile(geometry(64, 48, 64, 32)), 2001},
      {"63 levels", headerFile(geometry(64, 48, 63, 32)), 0},
      {"subblock size 0", headerFile(geometry(64, 48, 2, 0)), 2001},
      {"0 bands", headerFile(with(HeaderFields(), [](auto& f) { f.bands = 0; })), 2001},
      {"0 planes", headerFile(with(HeaderFields(), [](auto& f) { f.planes = 0; })), 2001},
      {"65535 subblock columns", headerFile(geometry(65535, 1, 0, 1)), 0},
      {"65536 subblock columns", headerFile(geometry(65536, 1, 0, 1)), 2001},
      {"65536 subblock rows", headerFile(geometry(1, 65536, 0, 1)), 2001},
      {"more than 2^32 - 1 subblocks", headerFile(geometry(65535, 65535, 1, 1)), 2001},
      // Sizes outside 1 .. 2^31 - 2 are impossible geometry.
      {"width 0", headerFile(geometry(0, 48, 2, 32)), 2001},
      {"height 0", headerFile(geometry(48, 0, 2, 32)), 2001},
      {"width 2^32 - 1", headerFile(geometry(0xFFFFFFFF, 1, 9, 65535)), 2001},
      {"width 2^31 - 1", headerFile(geometry(0x7FFFFFFF, 1, 9, 65535)), 2001},
      {"height 2^31", headerFile(geometry(1, 0x80000000, 9, 65535)), 2001},
      {"widest image, 2^31 - 2", headerFile(geometry(0x7FFFFFFE, 1, 9, 65535)), 0},
      {"offset above the levels", headerFile(HeaderFields().setVirtual({0, 0, 9, 9, 3})), 2001},
      {"offset equal to the levels", headerFile(HeaderFields().setVirtual({0, 0, 9, 9, 2})), 0},
      {"inverted support", headerFile(HeaderFields().setVirtual(inverted)), 2001},
      {"support wider than 2^31 - 1", headerFile(HeaderFields().setVirtual({-2, 0, 0x7FFFFFFF, 9, 0})), 2001},
      {"support of width 2^31 - 1", headerFile(HeaderFields().setVirtual({-1, 0, 0x7FFFFFFD, 9, 0})), 2001},
      {"support of width 2^31 - 2", headerFile(HeaderFields().setVirtual({-1, 0, 0x7FFFFFFC, 9, 0})), 0},
      {"inverted support with bit 17: geometry first",
       headerFile(with(HeaderFields().setVirtual(inverted), [](auto& f) { f.flags |= 1ull << 17; })), 2001},
  };
  // The database read itself must succeed, because only the header packet's parse is expected to
  // fail. No lt assertion may fire, even for the refused bodies.
  for (const Case& c : cases) {
    TestSupport::AssertCapture asserts;
    Loaded file(c.bytes);
    ASSERT_EQ(file.readStatus, 0u) << c.what;
    MG3Packet* packet = nullptr;
    EXPECT_EQ(file.load(1, packet), c.status) << c.what;
    // The packet pointer is set exactly when the load succeeds.
    EXPECT_EQ(packet == nullptr, c.status != 0) << c.what;
    EXPECT_EQ(asserts.count(), 0u) << c.what;
  }
}

TEST(MG3HeaderPacket, HoldsWhatTheBodySays) {
  // The arguments are width 101, height 61, 1 level, subblock size 32, 3 bands and 12 planes, as
  // the getters below check.
  HeaderFields f = mg3test::headerFields(101, 61, 1, 32, 3, 12);
  f.flags = 1ull << 2 | 1ull << 16;
  f.domainBits = mg3test::kDomainSint16;
  f.rangeMin = -5;
  f.rangeMax = 900;
  f.colorSpace = 10;
  f.spare = 0xAB;
  f.colorTransform = 2;
  f.boundary = 7;
  f.wavelet = 3;
  f.trailing = 4;
  f.setVirtual({1, 2, 90, 50, 1});
  Loaded file(headerFile(f));
  MG3Packet* packet = nullptr;
  ASSERT_EQ(file.load(1, packet), 0u);
  const auto& header = static_cast<MG3HeaderPacket&>(*packet);
  const MG3ImageInfo& info = *header.getImageInfo();
  EXPECT_EQ(info.getWidth(), 101u);
  EXPECT_EQ(info.getHeight(), 61u);
  EXPECT_EQ(info.getNumLevels(), 1);
  EXPECT_EQ(info.getNumBands(), 3);
  EXPECT_EQ(info.getNumPlanes(), 12);
  // kDomainSint16 in domainBits yields data type code 8. The second file shows that an
  // unrecognised domainBits value (12) still opens, with code 0.
  EXPECT_EQ(info.getDataTypeCode(), 8);
  EXPECT_EQ(info.getDynamicRangeMin(), -5);
  EXPECT_EQ(info.getDynamicRangeMax(), 900);
  EXPECT_EQ(info.getColorSpaceCode(), 10);
  EXPECT_EQ(info.getSpareHeaderByte(), 0xAB);
  EXPECT_EQ(info.getColorTransform(), 2);
  EXPECT_EQ(info.getBoundaryCondition(), 7u);
  EXPECT_EQ(info.getWavelet(), 3);
  EXPECT_EQ(info.getTrailingHeaderByte(), 4);
  EXPECT_TRUE(info.hasPlaneMSE());
  EXPECT_EQ(info.getSupport(), LTIRect(1, 2, 90, 50));
  EXPECT_EQ(info.getVirtualLevelOffset(), 1);
  EXPECT_TRUE(header.getFlag16());
  EXPECT_FALSE(header.isDataTypeFromRange());
  EXPECT_EQ(header.getFlags().getValue(), f.flags);

  // Only domainBits differs from the defaults, so the code-0 result comes from that field alone.
  HeaderFields odd;
  odd.domainBits = 12;
  Loaded oddFile(headerFile(odd));
  ASSERT_EQ(oddFile.load(1, packet), 0u);
  EXPECT_EQ(static_cast<MG3HeaderPacket&>(*packet).getImageInfo()->getDataTypeCode(), 0);
}

// The metadata body starts with a 4-byte count word, followed by that many bytes. A count above
// the bytes present must be refused before anything is allocated for it. For example, a count of
// 11 against 10 data bytes gives 2001.
TEST(MG3MetadataPacket, ACountAboveTheBodyIsRefusedBeforeAnyAllocation) {
  FileWriter file;
  file.addMetadata(1, 0, 0, mg3test::patternBytes(10));
  const auto& place = file.place(0);
  struct Case {
    const char* what;
    Bytes bytes;
    LT_STATUS status;
  };
  // A 3-byte body cannot even hold the count word, so it fails with 2001 too.
  const Case cases[] = {
      {"as written", file.bytes(), 0},
      {"count 0xFFFFFFF0", mg3test::setUnsigned(file.bytes(), place.body, 4, 0xFFFFFFF0u), 2001},
      {"count one above the body", mg3test::setUnsigned(file.bytes(), place.body, 4, 11), 2001},
      {"body of 3 bytes",
       mg3test::cut(mg3test::setUnsigned(file.bytes(), place.length, 8, 3), place.body + 3), 2001},
  };
  for (const Case& c : cases) {
    // Resetting the seam per case makes largestByteRequest cover only this load. A request of at
    // most 10 bytes shows that no buffer was sized from the forged count.
    MG3AllocSeam::reset();
    Loaded loaded(c.bytes);
    MG3Packet* packet = nullptr;
    EXPECT_EQ(loaded.load(2, packet), c.status) << c.what;
    EXPECT_LE(MG3AllocSeam::largestByteRequest(), 10u) << c.what;
  }
  FileWriter empty;
  empty.addMetadata(1, 0, 0, {});
  Loaded loaded(empty.bytes());
  MG3Packet* packet = nullptr;
  ASSERT_EQ(loaded.load(2, packet), 0u);
  const auto& metadata = static_cast<MG3MetadataPacket&>(*packet);
  EXPECT_EQ(metadata.getDataLength(), 0u);
  lt_int64 offset = 0;
  lt_int64 length = 0;
  // An empty metadata body is just its count word, so its location starts at the body and covers
  // exactly those 4 bytes.
  ASSERT_TRUE(metadata.getLocation(offset, length));
  EXPECT_EQ(offset, static_cast<lt_int64>(empty.place(0).body));
  EXPECT_EQ(length, 4);
}

TEST(MG3PlanesetPacket, ReadsVersions0Point0And0Point1Only) {
  struct Case {
    lt_uint8 major;
    lt_uint8 minor;
    LT_STATUS status;
  };
  // Versions 0.0 and 0.1 parse, while 0.2 and 1.0 are refused with 2006 before any field is used.
  for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 0}, Case{0, 2, 2006}, Case{1, 0, 2006}}) {
    FileWriter file;
    mg3test::PacketHeader h = mg3test::planesetPacketType(0);
    h.versionMajor = c.major;
    h.versionMinor = c.minor;
    file.add(h, mg3test::planesetBody({1, 3, 77}, mg3test::patternBytes(20)));
    Loaded loaded(file.bytes());
    MG3Packet* packet = nullptr;
    ASSERT_EQ(loaded.load(4, packet), c.status);
    if (c.status != 0) continue;
    const auto& planeset = static_cast<MG3PlanesetPacket&>(*packet);
    EXPECT_EQ(planeset.getSubblockOrder(), 1u);
    EXPECT_EQ(planeset.getLayout(), 3u);
    EXPECT_EQ(planeset.getDataSize(), 77u);
    // The planeset body holds 10 bytes of head before its plane data, so the data starts at body +
    // 10 and ends where the packet ends. A body cut to 9 bytes fails with 2001 below.
    EXPECT_EQ(planeset.getDataOffset(), static_cast<lt_int64>(file.place(0).body + 10));
    EXPECT_EQ(planeset.getDataEnd(), static_cast<lt_int64>(file.place(0).end()));
  }
  FileWriter shortHead;
  shortHead.addPlaneset(0, {}, {});
  const auto& place = shortHead.place(0);
  // The length is set to 9 and the file cut there, so the head is one byte short.
  Loaded loaded(mg3test::cut(mg3test::setUnsigned(shortHead.bytes(), place.length, 8, 9), place.body + 9));
  MG3Packet* packet = nullptr;
  EXPECT_EQ(loaded.load(4, packet), 2001u);
}

TEST(MG3MG2Packet, AnAllOnesLengthRunsToTheEndOfTheStream) {
  FileWriter file;
  file.addFiller(5, 1000 - 8 - 10 - 14);  // the MG2 body starts at byte 1000
  file.addMG2(3, mg3test::patternBytes(5000));
  Loaded plain(file.bytes());
  MG3Packet* packet = nullptr;
  ASSERT_EQ(plain.load(7, packet), 0u);
  // The MG2 data runs from 1000 to 1000 + 5000 = 6000.
  EXPECT_EQ(static_cast<MG3MG2Packet&>(*packet).getStartOffset(), 1000u);
  EXPECT_EQ(static_cast<MG3MG2Packet&>(*packet).getEndOffset(), 6000u);

  // The all-ones length tells the reader that the packet runs to the end of the stream. Since the
  // MG2 packet is the file's last, its end is still 6000.
  Loaded toEnd(mg3test::setUnsigned(file.bytes(), file.place(1).length, 8, mg3test::kLengthToEnd));
  ASSERT_EQ(toEnd.readStatus, 0u);
  ASSERT_EQ(toEnd.load(7, packet), 0u);
  EXPECT_EQ(static_cast<MG3MG2Packet&>(*packet).getStartOffset(), 1000u);
  EXPECT_EQ(static_cast<MG3MG2Packet&>(*packet).getEndOffset(), 6000u);

  // A default packet header with the run-to-end length makes a packet of type 0. Its 33 body bytes
  // reach the end of the stream and are read back unchanged.
  FileWriter unknown;
  mg3test::PacketHeader h;
  h.length = mg3test::kLengthToEnd;
  unknown.add(h, mg3test::patternBytes(33));
  Loaded last(unknown.bytes());
  ASSERT_EQ(last.load(0, packet), 0u);
  const lt_uint8* data = nullptr;
  lt_uint32 length = 0;
  static_cast<MG3UnknownPacket&>(*packet).getData(data, length);
  EXPECT_EQ(Bytes(data, data + length), mg3test::patternBytes(33));
}

TEST(MG3Packet, CloneAndEqualsPerKind) {
  FileWriter file;
  file.addHeader(0, HeaderFields().setVirtual({1, 1, 30, 30, 0}));
  file.addMetadata(1, 0, 0, {1, 2, 3});
  file.addPlaneset(0, {1, 2, 3}, {});
  file.addMG2(0, {9, 9});
  file.addFiller(0, 4);
  FileWriter other;
  other.addHeader(0, {});
  other.addMetadata(1, 0, 0, {1, 2, 4});
  other.addPlaneset(0, {1, 2, 4}, {});
  other.addFiller(5, 1);
  other.addMG2(0, {9, 9});
  other.addFiller(0, 4);
  // Each kind in other differs from its counterpart in one value. The header has no virtual
  // properties, and the metadata and planeset end in 4 rather than 3. The one-byte filler shifts
  // the identical MG2 body to a new offset, and the 0xEE byte changes the last filler's body.
  const Bytes otherBytes = mg3test::setByte(other.bytes(), other.place(5).body + 3, 0xEE);
  Loaded a(file.bytes());
  Loaded b(otherBytes);
  std::vector<MG3Packet*> mine;
  for (lt_uint32 type : {1u, 2u, 4u, 7u, 0u}) {
    MG3Packet* p = nullptr;
    MG3Packet* q = nullptr;
    ASSERT_EQ(a.load(type, p), 0u);
    ASSERT_EQ(b.load(type, q), 0u);
    // A clone must equal its source in both directions of equals, so the comparison is symmetric.
    std::unique_ptr<DBObject> clone(p->clone());
    ASSERT_NE(clone, nullptr) << type;
    auto& cloned = static_cast<MG3Packet&>(*clone);
    EXPECT_TRUE(cloned.equals(*p)) << type;
    EXPECT_TRUE(p->equals(cloned)) << type;
    EXPECT_FALSE(p->equals(*q)) << type;  // every kind differs in one value
    if (type == 4u) {  // a planeset clone still knows where its plane data lies
      const auto& planeset = static_cast<const MG3PlanesetPacket&>(*p);
      const auto& copy = static_cast<const MG3PlanesetPacket&>(cloned);
      EXPECT_GT(planeset.getDataOffset(), 0);
      EXPECT_EQ(copy.getDataOffset(), planeset.getDataOffset());
      EXPECT_EQ(copy.getDataEnd(), planeset.getDataEnd());
    }
    mine.push_back(p);
  }
  // Across kinds, each loaded packet equals only itself.
  for (std::size_t i = 0; i < mine.size(); ++i)
    for (std::size_t j = 0; j < mine.size(); ++j) EXPECT_EQ(mine[i]->equals(*mine[j]), i == j) << i << j;
}

TEST(MG3PacketWriters, WriteTheBodiesTheReadersRead) {
  // The header body is written from the parsed packet and compared byte for byte with what the
  // test writer produced. It is 40 bytes, or 57 with virtual properties.
  for (const HeaderFields& f : {mg3test::headerFields(300, 200, 3, 64, 3),
                                mg3test::headerFields(300, 200, 3, 64, 3).setVirtual({4, 6, 250, 180, 1})}) {
    FileWriter file;
    file.addHeader(0, f);
    Loaded loaded(file.bytes());
    MG3Packet* packet = nullptr;
    ASSERT_EQ(loaded.load(1, packet), 0u);
    auto out = memoryStream({});
    LTIOBigEndianWriter writer(*out);
    MG3HeaderPacketWriter headerWriter(*packet);
    ASSERT_EQ(headerWriter.write(writer), 0u);
    EXPECT_EQ(streamBytes(*out), mg3test::headerBody(f));
    EXPECT_EQ(streamBytes(*out).size(), f.virtualProps ? 57u : 40u);
  }
  // A default metadata packet writes only its count word, which is 0.
  MG3MetadataPacket metadata(MG3PacketType(2, 1, 0, 0, 0, 0));
  auto out = memoryStream({});
  LTIOBigEndianWriter writer(*out);
  ASSERT_EQ(MG3MetadataPacketWriter(metadata).write(writer), 0u);
  EXPECT_EQ(streamBytes(*out), (Bytes{0, 0, 0, 0}));

  // The planeset and MG2 writers refuse with 2014 and write no bytes. The two assertions they
  // raise, one each, are captured and counted instead of reported.
  TestSupport::AssertCapture asserts;
  MG3PlanesetPacket planeset(MG3PacketType(4, 0, 0, 0, 0, 1));
  MG3MG2Packet mg2(MG3PacketType(7, 0, 0, 0, 0, 0));
  auto none = memoryStream({});
  LTIOBigEndianWriter noWriter(*none);
  EXPECT_EQ(MG3PlanesetPacketWriter(planeset).write(noWriter), 2014u);
  EXPECT_EQ(MG3MG2PacketWriter(mg2).write(noWriter), 2014u);
  EXPECT_TRUE(streamBytes(*none).empty());
  EXPECT_EQ(asserts.count(), 2u);
}

}  // namespace
}  // namespace Rastrel
