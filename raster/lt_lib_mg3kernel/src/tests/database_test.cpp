// The packet database: listing packets from their headers, loading bodies on
// demand, lookups and writing a database back out.
#include <gtest/gtest.h>

#include <algorithm>

#include "mg3_packet_db.h"
#include "mg3_test_helpers.h"

namespace Rastrel {
namespace {

using namespace TestSupport;
using mg3test::FileWriter;

LT_STATUS readDB(MG3PacketDB& db, LTIOStreamInf& stream) {
  LTIOBigEndianReader reader(stream);
  return db.read(reader);
}

std::vector<lt_uint32> listedTypes(MG3PacketDB& db) {
  std::vector<lt_uint32> types;
  for (auto it = db.getProxies().begin(); it != db.getProxies().end(); ++it)
    types.push_back(static_cast<const MG3PacketType&>((*it)->getType()).getType());
  return types;
}

// Reads the bytes into a new database through a memory stream, then through
// an open counting stream, and hands each database and the read's status to
// check while its stream is still there.
template <class Check>
void readThroughEachStream(const Bytes& bytes, Check check) {
  for (bool viaCounting : {false, true}) {
    MG3PacketDB db;
    std::unique_ptr<LTIOStreamInf> stream;
    if (viaCounting) {
      stream = std::make_unique<CountingStream>(bytes);
      ASSERT_EQ(stream->open(), 0u);
    } else {
      stream = memoryStream(bytes);
    }
    check(db, readDB(db, *stream));
  }
}

Bytes withLength(const FileWriter& file, std::size_t packet, lt_uint64 length) {
  return mg3test::setUnsigned(file.bytes(), file.place(packet).length, 8, length);
}

TEST(MG3PacketDB, ListsPacketsFromTheirHeaders) {
  FileWriter two;
  two.addHeader(0, {});
  two.addFiller(5, 30);
  const std::size_t remaining = two.place(1).bodySize;

  FileWriter toEnd;
  toEnd.addHeader(0, {});
  mg3test::PacketHeader last = mg3test::mg2PacketType(1);
  last.length = mg3test::kLengthToEnd;
  toEnd.add(last, mg3test::patternBytes(50));

  FileWriter empty;
  empty.addFiller(3, 0);
  empty.addHeader(2, {});

  FileWriter classless;
  classless.addFiller(3, 4);
  classless.addFiller(6, 4);
  classless.addFiller(9, 4);

  FileWriter reserved;
  reserved.addHeader(0, {});
  reserved.addMetadata(1, 0, 0, {1, 2});

  struct Case {
    const char* what;
    Bytes bytes;
    LT_STATUS status;
    std::vector<lt_uint32> types;  // listed, also after a failure
  };
  const Case cases[] = {
      {"version header only", mg3test::versionHeader(), 0, {}},
      {"last body ends at the stream's end", two.bytes(), 0, {1, 5}},
      {"one byte more", mg3test::append(two.bytes(), {0x01}), 2001, {1, 5}},
      {"all-ones length last", toEnd.bytes(), 0, {1, 7}},
      {"a 0-length body", empty.bytes(), 0, {3, 1}},
      {"types 3, 6 and 9", classless.bytes(), 0, {3, 6, 9}},
      {"bit 7 in the first type byte", mg3test::orByte(reserved.bytes(), reserved.place(0).start, 0x80), 2006, {}},
      {"bit 7 in a later type byte", mg3test::orByte(reserved.bytes(), reserved.place(1).start, 0x80), 2006, {1}},
      {"length -10", withLength(two, 1, static_cast<lt_uint64>(-10)), 2001, {1}},
      {"length -1000", withLength(two, 1, static_cast<lt_uint64>(-1000)), 2001, {1}},
      {"length 2^63", withLength(two, 1, lt_uint64{1} << 63), 2001, {1}},
      {"length all ones - 1", withLength(two, 1, ~lt_uint64{0} - 1), 2001, {1}},
      {"remaining + 1", withLength(two, 1, remaining + 1), 2001, {1}},
      {"bad magic", mg3test::setByte(two.bytes(), 0, 'M'), 2006, {}},
  };
  for (const Case& c : cases) {
    readThroughEachStream(c.bytes, [&](MG3PacketDB& db, LT_STATUS status) {
      EXPECT_EQ(status, c.status) << c.what;
      EXPECT_EQ(listedTypes(db), c.types) << c.what;
    });
  }
}

// Three zero bytes make an empty packet of the unknown type (type 0, no
// fields, a one-byte length 0): a run of zeros reads as a run of them. Those
// and the empty packets of the other ids no packet kind has (5, 8 to 15) are
// counted, not listed; everything else reads as without them, and a run
// that ends inside a packet header still gives 2001. Empty packets of the
// known ids stay listed.
TEST(MG3PacketDB, EmptyUnknownPacketsAreCountedNotListed) {
  const Bytes zeros3000(3000, 0);
  const Bytes zeros15000(15000, 0);  // longer than any block the reading passes at once
  auto around = [](const Bytes& middle) {
    FileWriter file;
    file.addHeader(0, {});
    file.addRaw(middle);
    file.addPlaneset(0, {}, mg3test::patternBytes(8));
    return file.bytes();
  };
  auto padded = [](std::size_t zeros) { return mg3test::append(mg3test::singleImageFile(), Bytes(zeros, 0)); };
  FileWriter written;  // the same packet with every header field the writer puts
  mg3test::PacketHeader emptyUnknown;
  emptyUnknown.imageID = 5;
  written.add(emptyUnknown, {});
  written.addFiller(0, 2);
  emptyUnknown.type = 12;
  written.add(emptyUnknown, {});
  // Three-byte empty packets of the given type ids, back to back.
  auto emptyPackets = [](std::initializer_list<lt_uint8> types) {
    Bytes bytes;
    for (lt_uint8 type : types) bytes.insert(bytes.end(), {type, 0, 0});
    return bytes;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    LT_STATUS status;
    std::vector<lt_uint32> types;
    lt_uint64 skipped;
  };
  const Case cases[] = {
      {"no zeros", around({}), 0, {1, 4}, 0},
      {"3 zeros between packets", around(Bytes(3, 0)), 0, {1, 4}, 1},
      {"3000 zeros between packets", around(zeros3000), 0, {1, 4}, 1000},
      {"15000 zeros between packets", around(zeros15000), 0, {1, 4}, 5000},
      {"3 zeros at the end", padded(3), 0, {1, 4}, 1},
      {"12288 zeros at the end", padded(12288), 0, {1, 4}, 4096},
      {"1 zero at the end", padded(1), 2001, {1, 4}, 0},
      {"2 zeros at the end", padded(2), 2001, {1, 4}, 0},
      {"4097 zeros at the end", padded(4097), 2001, {1, 4}, 1365},
      {"2^20 zeros at the end", padded(1 << 20), 2001, {1, 4}, 349525},
      {"types 5 and 8 to 15 between packets", around(emptyPackets({5, 8, 9, 10, 11, 12, 13, 14, 15})), 0, {1, 4}, 9},
      {"zeros after a type 9", around(emptyPackets({9, 0, 0})), 0, {1, 4}, 3},
      {"types 3 and 6 are listed", around(emptyPackets({3, 6})), 0, {1, 3, 6, 4}, 0},
      {"type 15 and 2 zeros at the end", mg3test::append(padded(0), {15, 0, 0, 0, 0}), 2001, {1, 4}, 1},
      {"written with 8-byte lengths", written.bytes(), 0, {0}, 2},
  };
  for (const Case& c : cases) {
    readThroughEachStream(c.bytes, [&](MG3PacketDB& db, LT_STATUS status) {
      EXPECT_EQ(status, c.status) << c.what;
      EXPECT_EQ(listedTypes(db), c.types) << c.what;
      EXPECT_EQ(db.getNumSkippedFillers(), c.skipped) << c.what;
      if (c.status != 0 || c.types.size() != 2) return;
      MG3Packet* planeset = nullptr;
      ASSERT_EQ(db.findPacket(MG3PacketType(4, MG3_WILDCARD, MG3_WILDCARD, 0, 255, 255), planeset), 0u) << c.what;
      ASSERT_NE(planeset, nullptr) << c.what;
      // Its plane data (pattern bytes, the last one not 0) ends where the zeros begin.
      const auto& found = static_cast<MG3PlanesetPacket&>(*planeset);
      const auto lastNonZero = std::find_if(c.bytes.rbegin(), c.bytes.rend(), [](lt_uint8 b) { return b != 0; });
      EXPECT_EQ(found.getDataOffset() + found.getDataSize(), static_cast<lt_uint64>(c.bytes.rend() - lastNonZero))
          << c.what;
    });
  }
}

// Passing empty packets reads each byte of the file a few times at most,
// whether they come in a long run of zeros or one by one.
TEST(MG3PacketDB, EmptyPacketsAreReadAFewTimesAtMost) {
  auto repeated = [](const Bytes& packets, std::size_t times) {
    Bytes bytes = mg3test::singleImageFile();
    for (std::size_t n = 0; n < times; ++n) bytes.insert(bytes.end(), packets.begin(), packets.end());
    return bytes;
  };
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"15000 zeros", repeated({0, 0, 0}, 5000)},
      {"5000 of type 9", repeated({9, 0, 0}, 5000)},
      {"2500 of types 5 and 15", repeated({5, 0, 0, 15, 0, 0}, 2500)},
      {"2500 of types 0 and 8", repeated({0, 0, 0, 8, 0, 0}, 2500)},
  };
  for (const auto& c : cases) {
    CountingStream stream(c.bytes);
    ASSERT_EQ(stream.open(), 0u);
    MG3PacketDB db;
    EXPECT_EQ(readDB(db, stream), 0u) << c.what;
    EXPECT_LE(stream.counts().bytesRead, 5 * c.bytes.size()) << c.what;
  }
}

TEST(MG3PacketDB, BodiesLoadOnDemandOnceAndStayTheSameObject) {
  FileWriter file;
  file.addHeader(0, {});
  file.addMetadata(1, 0, 0, mg3test::patternBytes(300));
  file.addFiller(3, 4);
  file.addMetadata(2, 0, 0, {7});
  file.addMetadata(2, 0, 0, {8});
  CountingStream stream(file.bytes());
  ASSERT_EQ(stream.open(), 0u);
  MG3PacketDB db;
  ASSERT_EQ(readDB(db, stream), 0u);
  const lt_uint64 headerBytes = stream.counts().bytesRead;
  EXPECT_LT(headerBytes, 100u);  // the 300-byte body was skipped

  const MG3PacketType classical(2, 1, MG3_WILDCARD, 0, 255, 255);
  MG3Packet* first = nullptr;
  ASSERT_EQ(db.findPacket(classical, first), 0u);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<MG3MetadataPacket*>(first)->getDataLength(), 300u);
  const lt_uint32 readsAfterLoad = stream.counts().reads;
  const lt_uint64 bytesAfterLoad = stream.counts().bytesRead;
  EXPECT_GE(bytesAfterLoad - headerBytes, 304u);
  MG3Packet* second = nullptr;
  ASSERT_EQ(db.findPacket(classical, second), 0u);
  EXPECT_EQ(second, first);
  EXPECT_EQ(stream.counts().reads, readsAfterLoad);

  MG3Packet* index = nullptr;
  EXPECT_EQ(db.findPacket(MG3PacketType(3, MG3_WILDCARD, MG3_WILDCARD, MG3_WILDCARD, 255, 255), index), 2010u);
  EXPECT_EQ(index, nullptr);
  MG3Packet* twoMatches = nullptr;
  EXPECT_EQ(db.findPacket(MG3PacketType(2, 2, MG3_WILDCARD, 0, 255, 255), twoMatches), 0u);
  EXPECT_EQ(twoMatches, nullptr);
  MG3List<MG3Packet*> all;
  EXPECT_EQ(db.findPackets(MG3PacketType(2, MG3_WILDCARD, MG3_WILDCARD, MG3_WILDCARD, 255, 255), all), 0u);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(all.front(), first);
  EXPECT_EQ(db.getNumObjects(), 5);
}

TEST(MG3PacketDB, AFailingReadOrSeekGivesAStatus) {
  const Bytes bytes = mg3test::singleImageFile();
  for (lt_uint32 n = 1; n <= 8; ++n) {
    for (int which = 0; which < 2; ++which) {
      CountingStream stream(bytes);
      ASSERT_EQ(stream.open(), 0u);
      (which == 0 ? stream.counts().failReadAt : stream.counts().failSeekAt) = n;
      MG3PacketDB db;
      const LT_STATUS status = readDB(db, stream);
      if (status != 0) {
        EXPECT_TRUE(status == 2001 || status == 145011 || status == 1) << status;
      }
    }
  }
}

TEST(MG3PacketDB, EqualsOnlyOnceThePacketsAreLoaded) {
  const Bytes bytes = mg3test::singleImageFile();
  auto s1 = memoryStream(bytes);
  auto s2 = memoryStream(bytes);
  MG3PacketDB a;
  MG3PacketDB b;
  ASSERT_EQ(readDB(a, *s1), 0u);
  ASSERT_EQ(readDB(b, *s2), 0u);
  EXPECT_FALSE(a.equals(b));
  EXPECT_EQ(a.loadAllObjects(), 0u);
  EXPECT_EQ(b.loadAllObjects(), 0u);
  EXPECT_TRUE(a.equals(b));
}

TEST(MG3PacketDB, ACanonicalFileIsCopiedThroughTheDatabaseUnchanged) {
  FileWriter file;
  file.addHeader(0, mg3test::headerFields(300, 200, 3, 64, 3).setVirtual({4, 6, 250, 180, 1}));
  file.addGeoref(0, {mg3test::GeoPosition{100, 200, 300, 100, 2, -2}, 7, std::nullopt, std::nullopt, 0});
  file.addMetadata(1, 0, 0, {});
  file.addPlaneset(0, {}, mg3test::patternBytes(40));
  file.addMG2(1, mg3test::patternBytes(25, 9));
  file.addFiller(0, 12);
  file.addFiller(6, 3);
  auto in = memoryStream(file.bytes());
  MG3PacketDB db;
  ASSERT_EQ(readDB(db, *in), 0u);
  for (bool loadFirst : {false, true}) {
    if (loadFirst) {
      // Loaded header, metadata and unknown packets are written by their
      // writers; planeset and MG2 bodies cannot be, so only those stay raw.
      for (lt_uint32 type : {0u, 1u, 2u}) {
        MG3List<MG3Packet*> packets;
        ASSERT_EQ(db.findPackets(MG3PacketType(type, MG3_WILDCARD, MG3_WILDCARD, MG3_WILDCARD, 255, 255), packets),
                  0u);
      }
    }
    auto out = memoryStream({});
    LTIOBigEndianWriter writer(*out);
    ASSERT_EQ(db.write(writer), 0u);
    EXPECT_EQ(streamBytes(*out), file.bytes()) << loadFirst;
  }
  MG3PacketDB copy;
  ASSERT_EQ(copy.copyFrom(db), 0u);
  auto out = memoryStream({});
  LTIOBigEndianWriter writer(*out);
  ASSERT_EQ(copy.write(writer), 0u);
  EXPECT_EQ(streamBytes(*out), file.bytes());
}

TEST(MG3PacketDB, IndirectProxiesTakeTheirObjectsFromASourceOrADelegate) {
  struct Source : DBIndirectObjectSource {
    LT_STATUS getObject(const DBObjectType& type, DBObject*& object) override {
      auto* packet = new MG3MetadataPacket(static_cast<const MG3PacketType&>(type));
      packet->setData(new lt_uint8[2]{4, 5}, 2);
      object = packet;
      return 0;
    }
  };
  struct Delegate : DBIndirectStreamDelegate {
    LT_STATUS writeObject(LTIOStreamInf& stream) override {
      const Bytes body = mg3test::metadataBody({7, 8, 9});
      return stream.write(body.data(), static_cast<lt_uint32>(body.size())) == body.size() ? 0 : 2002;
    }
  };
  MG3PacketDB db;
  ASSERT_NE(db.addIndirectObject(nullptr, MG3PacketType(2, 1, 0, 0, 0, 0), std::make_shared<Source>()), nullptr);
  ASSERT_NE(db.addIndirectStreamObject(nullptr, MG3PacketType(2, 2, 0, 0, 0, 0), std::make_shared<Delegate>()),
            nullptr);
  FileWriter expected;
  expected.addMetadata(1, 0, 0, {4, 5});
  expected.addMetadata(2, 0, 0, {7, 8, 9});
  for (bool loaded : {false, true}) {
    auto out = memoryStream({});
    LTIOBigEndianWriter writer(*out);
    ASSERT_EQ(db.write(writer), 0u);
    EXPECT_EQ(streamBytes(*out), expected.bytes()) << loaded;
    MG3Packet* packet = nullptr;
    ASSERT_EQ(db.findPacket(MG3PacketType(2, 2, 0, 0, 255, 255), packet), 0u);
    ASSERT_NE(packet, nullptr);
    const auto& metadata = static_cast<MG3MetadataPacket&>(*packet);
    EXPECT_EQ(Bytes(metadata.getData(), metadata.getData() + metadata.getDataLength()), (Bytes{7, 8, 9}));
    ASSERT_EQ(db.findPacket(MG3PacketType(2, 1, 0, 0, 255, 255), packet), 0u);
    EXPECT_EQ(static_cast<MG3MetadataPacket&>(*packet).getDataLength(), 2u);
  }
}

}  // namespace
}  // namespace Rastrel
