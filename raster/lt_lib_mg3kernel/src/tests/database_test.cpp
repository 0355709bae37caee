// The packet database: listing packets from their headers, loading bodies on
// demand, lookups and writing a database back out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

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

// Every packet is listed, whatever its type id and length: three zero bytes
// are an empty packet of type 0 (no fields, a one-byte length 0), so a run
// of zeros lists one every three bytes, and a run that ends inside a packet
// header still gives 2001 after listing what came before.
TEST(MG3PacketDB, EveryPacketIsListedWhateverItsTypeAndLength) {
  auto around = [](const Bytes& middle) {
    FileWriter file;
    file.addHeader(0, {});
    file.addRaw(middle);
    file.addPlaneset(0, {}, mg3test::patternBytes(8));
    return file.bytes();
  };
  auto padded = [](std::size_t zeros) { return mg3test::append(mg3test::singleImageFile(), Bytes(zeros, 0)); };
  // Packets of the given type ids with no fields and a one-byte length,
  // back to back, each with `body` bytes of body.
  auto packets = [](std::initializer_list<lt_uint8> types, lt_uint8 body) {
    Bytes bytes;
    for (lt_uint8 type : types) {
      bytes.insert(bytes.end(), {type, 0, body});
      bytes.insert(bytes.end(), body, 0x5A);
    }
    return bytes;
  };
  // What is listed: the header packet, `count` packets of `type`, the planeset.
  auto listing = [](std::vector<lt_uint32> middle) {
    middle.insert(middle.begin(), 1);
    middle.push_back(4);
    return middle;
  };
  // ... and after a single-image file (header packet and planeset).
  auto afterSingleImage = [](const std::vector<lt_uint32>& more) {
    std::vector<lt_uint32> types = {1, 4};
    types.insert(types.end(), more.begin(), more.end());
    return types;
  };
  auto zerosListed = [](std::size_t count) { return std::vector<lt_uint32>(count, 0); };
  FileWriter written;  // an empty packet with every header field the writer puts
  mg3test::PacketHeader emptyUnknown;
  emptyUnknown.imageID = 5;
  written.add(emptyUnknown, {});
  emptyUnknown.type = 12;
  written.add(emptyUnknown, {});
  const std::vector<lt_uint32> allIDs = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const std::vector<lt_uint32> singleImage = {1, 4};
  struct Case {
    const char* what;
    Bytes bytes;
    LT_STATUS status;
    std::vector<lt_uint32> types;
  };
  const Case cases[] = {
      {"no zeros", around({}), 0, listing({})},
      {"3 zeros between packets", around(Bytes(3, 0)), 0, listing(zerosListed(1))},
      {"15000 zeros between packets", around(Bytes(15000, 0)), 0, listing(zerosListed(5000))},
      {"12288 zeros at the end", padded(12288), 0, afterSingleImage(zerosListed(4096))},
      {"1 zero at the end", padded(1), 2001, singleImage},
      {"4097 zeros at the end", padded(4097), 2001, afterSingleImage(zerosListed(1365))},
      {"every id, empty",
       around(packets({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0)), 0, listing(allIDs)},
      {"every id, a one-byte body",
       around(packets({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 1)), 0, listing(allIDs)},
      {"type 15 and 2 zeros at the end", mg3test::append(padded(0), {15, 0, 0, 0, 0}), 2001, afterSingleImage({15})},
      {"written with 8-byte lengths", written.bytes(), 0, {0, 12}},
  };
  for (const Case& c : cases) {
    readThroughEachStream(c.bytes, [&](MG3PacketDB& db, LT_STATUS status) {
      EXPECT_EQ(status, c.status) << c.what;
      EXPECT_EQ(listedTypes(db), c.types) << c.what;
      EXPECT_EQ(db.getNumObjects(), static_cast<lt_int32>(c.types.size())) << c.what;
    });
  }
}

// The packets of a database, as they read back: type fields and body bytes.
std::vector<std::string> packetsOf(const Bytes& file) {
  auto stream = memoryStream(file);
  MG3PacketDB db;
  EXPECT_EQ(readDB(db, *stream), 0u);
  std::vector<std::string> packets;
  for (std::size_t i = 0; i < db.getNumEntries(); ++i) {
    MG3PacketType type;
    EXPECT_TRUE(db.getEntryType(i, type));
    const DBRecord& record = db.getEntryRecord(i);
    Bytes body(static_cast<std::size_t>(record.length));
    std::copy_n(file.begin() + record.bodyOffset(), body.size(), body.begin());
    packets.push_back(std::to_string(type.getType()) + "/" + std::to_string(type.getSubtype()) + "/" +
                      std::to_string(type.getID()) + "/" + std::to_string(type.getImageID()) + "/" +
                      std::to_string(type.getVersionMajor()) + "." + std::to_string(type.getVersionMinor()) + ":" +
                      mg3test::toHex(body));
  }
  return packets;
}

// Writing a database, and writing a copy of it, gives every packet of the
// file again: empty ones, ones of ids without a packet kind, ones with
// fields, in their order (headers are written with 8-byte lengths).
TEST(MG3PacketDB, WritingAndCopyingKeepEveryPacket) {
  FileWriter file;
  file.addHeader(0, {});
  file.addRaw({9, 0, 0, 3, 0, 0, 0, 0, 0, 6, 0, 1, 0x77, 11, 0, 2, 1, 2});
  mg3test::PacketHeader withFields;
  withFields.type = 13;
  withFields.subtype = 300;
  withFields.id = 70000;
  withFields.imageID = 4;
  file.add(withFields, {});
  file.addMetadata(1, 0, 0, {});
  file.addPlaneset(0, {}, mg3test::patternBytes(20));
  file.addRaw(Bytes(30, 0));
  const std::vector<std::string> original = packetsOf(file.bytes());
  ASSERT_EQ(original.size(), 19u);

  auto in = memoryStream(file.bytes());
  MG3PacketDB db;
  ASSERT_EQ(readDB(db, *in), 0u);
  auto writeOut = [](MG3PacketDB& source) {
    auto out = memoryStream({});
    LTIOBigEndianWriter writer(*out);
    EXPECT_EQ(source.write(writer), 0u);
    return streamBytes(*out);
  };
  EXPECT_EQ(packetsOf(writeOut(db)), original);
  MG3PacketDB copy;
  ASSERT_EQ(copy.copyFrom(db), 0u);
  EXPECT_EQ(copy.getNumObjects(), 19);
  EXPECT_EQ(packetsOf(writeOut(copy)), original);
  // Loading a packet first changes nothing of what is written.
  MG3Packet* header = nullptr;
  ASSERT_EQ(db.findPacket(MG3PacketType(1, MG3_WILDCARD, MG3_WILDCARD, 0, 255, 255), header), 0u);
  ASSERT_NE(header, nullptr);
  MG3PacketDB loadedCopy;
  ASSERT_EQ(loadedCopy.copyFrom(db), 0u);
  EXPECT_EQ(packetsOf(writeOut(loadedCopy)), packetsOf(writeOut(db)));

  // A database copied into itself gains the entries it held when the copy
  // began, once each, records and loaded packets alike.
  const std::vector<std::string> once = packetsOf(writeOut(db));
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  ASSERT_EQ(db.copyFrom(db), 0u);
  EXPECT_EQ(db.getNumEntries(), 38u);
  EXPECT_EQ(packetsOf(writeOut(db)), twice);
  ASSERT_EQ(copy.copyProxies(nullptr, copy), 0u);
  EXPECT_EQ(packetsOf(writeOut(copy)), twice);
}

// Listing a packet makes no proxy: lookups make proxies for the packets
// they load, and only those.
TEST(MG3PacketDB, OnlyThePacketsLoadedGetAProxy) {
  Bytes bytes = mg3test::singleImageFile();
  for (int n = 0; n < 500; ++n) bytes.insert(bytes.end(), {6, 0, 0, 0, 0, 0});  // Contents, then type 0
  auto stream = memoryStream(bytes);
  MG3PacketDB db;
  ASSERT_EQ(readDB(db, *stream), 0u);
  ASSERT_EQ(db.getNumEntries(), 1002u);
  auto proxies = [&] {
    std::size_t made = 0;
    for (std::size_t i = 0; i < db.getNumEntries(); ++i) made += db.peekEntryProxy(i) != nullptr ? 1 : 0;
    return made;
  };
  EXPECT_EQ(proxies(), 0u);
  MG3Packet* header = nullptr;
  ASSERT_EQ(db.findPacket(MG3PacketType(1, MG3_WILDCARD, MG3_WILDCARD, 0, 255, 255), header), 0u);
  EXPECT_NE(header, nullptr);
  EXPECT_EQ(proxies(), 1u);
  // 500 match: no single packet, and no proxy made for any of them.
  const MG3PacketType contentsPattern(6, MG3_WILDCARD, MG3_WILDCARD, MG3_WILDCARD, 255, 255);
  MG3Packet* contents = nullptr;
  EXPECT_EQ(db.findPacket(contentsPattern, contents), 0u);
  EXPECT_EQ(contents, nullptr);
  EXPECT_EQ(proxies(), 1u);
  // Loading them all stops at the first, as Contents packets have no packet kind.
  MG3List<MG3Packet*> none;
  EXPECT_EQ(db.findPackets(contentsPattern, none), 2010u);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(proxies(), 2u);
  MG3List<MG3Packet*> unknown;
  EXPECT_EQ(db.findPackets(MG3PacketType(0, MG3_WILDCARD, MG3_WILDCARD, MG3_WILDCARD, 255, 255), unknown), 0u);
  EXPECT_EQ(unknown.size(), 500u);
  EXPECT_EQ(proxies(), 502u);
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

// Proxies added, removed, moved and deleted in any order: the database's
// answer to whether a top-level proxy has children, its lookups and its
// object count agree with a walk of its tree after every sequence.
TEST(DB, TheChildCountFollowsProxiesAddedRemovedMovedAndDeleted) {
  enum Op { kAdd, kRemove, kAddBack, kDelete };
  struct Step {
    Op op;
    int node;
    int parent;  // 0: top level
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a child added", {{kAdd, 1, 0}, {kAdd, 2, 1}}},
      {"a top-level proxy with a child taken out and added back",
       {{kAdd, 1, 0}, {kAdd, 2, 1}, {kRemove, 1, 0}, {kAddBack, 1, 0}}},
      {"a child with a child moved to another parent, then its child removed",
       {{kAdd, 1, 0}, {kAdd, 5, 0}, {kAdd, 2, 1}, {kAdd, 3, 2}, {kRemove, 2, 0}, {kAddBack, 2, 5}, {kRemove, 3, 0}}},
      {"a child with a child moved to the top level",
       {{kAdd, 1, 0}, {kAdd, 2, 1}, {kAdd, 3, 2}, {kRemove, 2, 0}, {kAddBack, 2, 0}}},
      {"a child deleted directly", {{kAdd, 1, 0}, {kAdd, 2, 1}, {kDelete, 2, 0}}},
      {"a child with a child deleted directly", {{kAdd, 1, 0}, {kAdd, 2, 1}, {kAdd, 3, 2}, {kDelete, 2, 0}}},
      {"a grandchild deleted directly", {{kAdd, 1, 0}, {kAdd, 2, 1}, {kAdd, 3, 2}, {kDelete, 3, 0}}},
      {"a top-level proxy with children deleted directly",
       {{kAdd, 1, 0}, {kAdd, 5, 0}, {kAdd, 2, 1}, {kAdd, 3, 2}, {kDelete, 1, 0}}},
      {"a child added below a proxy outside the tree, then the two added back",
       {{kAdd, 1, 0}, {kAdd, 2, 1}, {kRemove, 2, 0}, {kAdd, 3, 2}, {kAddBack, 2, 1}}},
      {"a top-level proxy with children taken out, then one child deleted",
       {{kAdd, 1, 0}, {kAdd, 2, 1}, {kAdd, 3, 1}, {kRemove, 1, 0}, {kDelete, 3, 0}}},
  };
  auto pattern = [](int node) {
    return MG3PacketType(0, MG3_WILDCARD, static_cast<lt_uint32>(node), MG3_WILDCARD, 255, 255);
  };
  for (const auto& c : cases) {
    MG3PacketDB db;
    std::map<int, DBObjectProxy*> proxies;
    std::set<DBObjectProxy*> outside;  // taken out of the tree: the test owns them
    for (const Step& step : c.steps) {
      DBObjectProxy* parent = step.parent == 0 ? nullptr : proxies.at(step.parent);
      switch (step.op) {
        case kAdd:
          proxies[step.node] = db.addObject(parent, new MG3UnknownPacket(pattern(step.node)));
          break;
        case kRemove:
          ASSERT_TRUE(db.removeProxy(proxies.at(step.node))) << c.what;
          outside.insert(proxies.at(step.node));
          break;
        case kAddBack:
          outside.erase(proxies.at(step.node));
          db.addProxy(parent, proxies.at(step.node));
          break;
        case kDelete: {
          DBObjectProxy* gone = proxies.at(step.node);
          std::function<void(MG3TreeNode*)> forget = [&](MG3TreeNode* node) {
            for (auto it = proxies.begin(); it != proxies.end();) it = it->second == node ? proxies.erase(it) : ++it;
            for (auto kid = node->getChildren().begin(); kid != node->getChildren().end(); ++kid) forget(*kid);
          };
          forget(gone);
          outside.erase(gone);
          delete gone;
          break;
        }
      }
    }
    // The walk: every proxy below the top-level proxies, however deep.
    std::set<int> inTree;
    bool withChildren = false;
    std::function<void(MG3TreeNode*)> walk = [&](MG3TreeNode* node) {
      const auto& type = static_cast<const MG3PacketType&>(static_cast<DBObjectProxy*>(node)->getType());
      inTree.insert(static_cast<int>(type.getID()));
      for (auto kid = node->getChildren().begin(); kid != node->getChildren().end(); ++kid) walk(*kid);
    };
    for (auto it = db.getProxies().begin(); it != db.getProxies().end(); ++it) {
      withChildren = withChildren || (*it)->getChildren().size() != 0;
      walk(*it);
    }
    EXPECT_EQ(db.hasProxyWithChildren(), withChildren) << c.what;
    EXPECT_EQ(db.getNumObjects(), static_cast<lt_int32>(inTree.size())) << c.what;
    for (int node = 1; node <= 5; ++node) {
      MG3List<MG3Packet*> found;
      EXPECT_EQ(db.findPackets(pattern(node), found), 0u) << c.what;
      EXPECT_EQ(found.size(), inTree.count(node)) << c.what << ": node " << node;
      MG3Packet* single = nullptr;
      EXPECT_EQ(db.findPacket(pattern(node), single), 0u) << c.what;
      EXPECT_EQ(single != nullptr, inTree.count(node) == 1) << c.what << ": node " << node;
    }
    for (DBObjectProxy* proxy : outside) delete proxy;
  }
}

// Lookups by image agree with a scan of every packet, whatever fields hold
// the wildcard on either side: packets of the kinds looked up by image with
// image ids, subtypes and ids of 1, 2 or the wildcard, in no order, among
// packets of other kinds; every pattern of those values, each lookup in
// file order, before and after entries are added.
TEST(MG3PacketDB, IndexedLookupsFindWhatAScanFinds) {
  const lt_uint32 values[3] = {1, 2, MG3_WILDCARD};
  FileWriter file;
  std::uint32_t draw = 7;
  auto next = [&] { return (draw = draw * 1103515245u + 12345u) >> 16; };
  for (int n = 0; n < 120; ++n) {
    mg3test::PacketHeader header;
    header.type = n % 7 == 3 ? 9 : 2;
    header.imageID = values[next() % 3];
    header.subtype = values[next() % 3];
    header.id = values[next() % 3];
    header.imageIDPresent = true;
    file.add(header, {0, 0, 0, 0});  // a metadata body counting no bytes
  }
  auto in = memoryStream(file.bytes());
  MG3PacketDB db;
  ASSERT_EQ(readDB(db, *in), 0u);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // Entries added after the index was made: it is made again.
      auto* extra = new MG3MetadataPacket(MG3PacketType(2, 1, 1, 1, 255, 255));
      ASSERT_NE(db.addObject(nullptr, extra), nullptr);
    }
    for (lt_uint32 image : values) {
      for (lt_uint32 subtype : values) {
        for (lt_uint32 id : values) {
          const MG3PacketType pattern(2, subtype, id, image, 255, 255);
          std::vector<MG3Packet*> scanned;
          for (std::size_t i = 0; i < db.getNumEntries(); ++i) {
            MG3PacketDB::Key key;
            if (!db.getEntryKey(i, key) || !key.matches(pattern)) continue;
            DBObject* object = nullptr;
            ASSERT_EQ(db.getEntryProxy(i)->getObject(object, false), 0u);
            scanned.push_back(static_cast<MG3Packet*>(object));
          }
          MG3List<MG3Packet*> found;
          ASSERT_EQ(db.findPackets(pattern, found), 0u);
          std::vector<MG3Packet*> listed;
          for (auto it = found.begin(); it != found.end(); ++it) listed.push_back(*it);
          EXPECT_EQ(listed, scanned) << image << " " << subtype << " " << id;
          MG3Packet* single = nullptr;
          ASSERT_EQ(db.findPacket(pattern, single), 0u);
          EXPECT_EQ(single, scanned.size() == 1 ? scanned.front() : nullptr);
        }
      }
    }
  }
  EXPECT_EQ(db.getIndexBuilds(), 2u);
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
