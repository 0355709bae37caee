// Plane model, multi-byte integers of plane records and the enumeration of
// an image's planes in both subblock orders.
#include <gtest/gtest.h>

#include <random>

#include "mg3_multibyte.h"
#include "mg3_plane_desc_iter.h"
#include "mg3_plane_test_helpers.h"

namespace Rastrel {
namespace {

using namespace TestSupport;
using mg3test::HeaderFields;

// --- Plane descriptions and plane data ---------------------------------------------------

TEST(MG3PlaneDesc, KeysOrderStorageAndValidity) {
  // Each case pairs a description with the 64-bit key it packs to and whether it counts as valid.
  struct Case {
    MG3PlaneDesc desc;
    lt_uint64 key;
    bool valid;
  };
  // The default and the two-argument descriptions are not valid; the remaining four are.
  const Case cases[] = {
      {MG3PlaneDesc(), ~lt_uint64{0}, false},
      {MG3PlaneDesc(3, 17), 0x03000000'11FFFFFFull, false},
      {MG3PlaneDesc(0, 0, 0, 0), 0, true},
      {MG3PlaneDesc(2, 258, 1, 5), 0x02000001'02000105ull, true},
      {MG3PlaneDesc(MG3PlaneDesc(7, 9, 2, 1), 4), 0x07000000'09000204ull, true},
      {MG3PlaneDesc(0, 4294967294u, 65534, 254), 0x00FFFFFF'FEFFFEFEull, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.desc.to_uint64(), c.key) << c.desc.to_string();
    EXPECT_EQ(c.desc.is_valid(), c.valid) << c.desc.to_string();
    if (c.valid) {
      // A description is rebuilt from its key only for valid cases.
      EXPECT_EQ(MG3PlaneDesc(c.key), c.desc);
    }
  }
  // The first field outranks all the others: 1 with zeros compares above 0 with the largest
  // remaining values.
  EXPECT_EQ(MG3PlaneDesc::compare(MG3PlaneDesc(1, 0, 0, 0), MG3PlaneDesc(0, 4294967294u, 65534, 254)), 1);
  EXPECT_EQ(MG3PlaneDesc::compare(MG3PlaneDesc(0, 4294967294u, 65534, 254), MG3PlaneDesc(1, 0, 0, 0)), -1);
  EXPECT_EQ(MG3PlaneDesc::compare(MG3PlaneDesc(1, 0, 0, 0), MG3PlaneDesc(1, 0, 0, 0)), 0);
  EXPECT_STREQ(MG3PlaneDesc(2, 258, 1, 5).to_string(), "<2.258.1.5>");

  auto stream = memoryStream({});
  LTIOBigEndianWriter writer(*stream);
  ASSERT_TRUE(MG3PlaneDesc(2, 258, 1, 5).write(writer));
  // write emits the same eight bytes that to_uint64 packs, most significant byte first.
  EXPECT_EQ(streamBytes(*stream), (Bytes{0x02, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x05}));
  ASSERT_EQ(stream->seek(0, LTIO_SEEK_FROM_START), 0u);
  LTIOBigEndianReader reader(*stream);
  MG3PlaneDesc back;
  ASSERT_TRUE(back.read(reader));
  EXPECT_EQ(back, MG3PlaneDesc(2, 258, 1, 5));
  // A second read from the drained stream must fail.
  EXPECT_FALSE(back.read(reader));  // nothing left

  // Each rejected description raises one field of the accepted (4, 0, 2, 7) one past it.
  const MG3ImageInfo info = imageInfo(mg3test::headerFields(64, 64, 1, 32, 3, 8));
  EXPECT_TRUE(MG3PlaneDesc(4, 0, 2, 7).is_valid_for(info));
  EXPECT_FALSE(MG3PlaneDesc(5, 0, 0, 0).is_valid_for(info));
  EXPECT_FALSE(MG3PlaneDesc(4, 1, 0, 0).is_valid_for(info));
  EXPECT_FALSE(MG3PlaneDesc(4, 0, 3, 0).is_valid_for(info));
  EXPECT_FALSE(MG3PlaneDesc(4, 0, 0, 8).is_valid_for(info));
}

// Under AddressSanitizer: owned bytes are freed exactly once whatever the
// path, borrowed bytes never.
TEST(MG3PlaneData, OwnsWhatItIsGivenAndNothingElse) {
  lt_uint8 borrowed[3] = {1, 2, 3};
  {
    MG3PlaneData p;
    // The arguments are the data, whether the plane owns it, the length, the MSE and the bypass
    // flag.
    p.assign(new lt_uint8[4]{1, 3, 4, 5}, true, 4, 77, true);
    EXPECT_TRUE(p.hasData());
    EXPECT_TRUE(p.hasMSE());
    EXPECT_EQ(p.getNumOddBytes(), 3u);
    MG3PlaneData copy;
    // copyFrom returns 0 on success and gives the copy its own buffer, as the next check confirms.
    ASSERT_EQ(copy.copyFrom(p), 0u);
    EXPECT_NE(copy.getData(), p.getData());
    EXPECT_EQ(copy.getMSE(), 77);
    EXPECT_TRUE(copy.getUseBypass());
    // Replacing owned data frees it; the borrowed array must come through unchanged.
    p.setData(borrowed, false);  // frees the owned bytes
    p.releaseData();             // frees nothing
    EXPECT_EQ(borrowed[0], 1);
    p.reset();
    EXPECT_FALSE(p.hasData());
    p.setHasData();
    EXPECT_EQ(p.getLength(), 4u);  // reset keeps length and bypass
    EXPECT_TRUE(p.getUseBypass());
    p.setData(new lt_uint8[2], true);  // owned, has-data never set again: still freed
    p.setHasData(false);
    MG3PlaneData zero;
    zero.assign(new lt_uint8[1], true, 0, 0, false);  // a 0-length plane frees its bytes at once
    EXPECT_FALSE(zero.hasData());
  }
  // The allocation seam is set to fail its first allocation, so copyFrom cannot get its buffer and
  // the test expects status 2012; resetting afterwards keeps the failure from reaching other
  // tests.
  MG3AllocSeam::reset();
  MG3PlaneData source;
  source.assign(new lt_uint8[2]{9, 9}, true, 2, 0, false);
  MG3PlaneData target;
  MG3AllocSeam::failNth(1);
  EXPECT_EQ(target.copyFrom(source), 2012u);
  MG3AllocSeam::reset();
}

// --- Multi-byte integers --------------------------------------------------------------------

struct Coded {
  // The input record, and whether the 64-bit reader decodes it.
  Bytes bytes;
  bool wide;
  // The expected status; value, used and the two flags are checked only when it is 0.
  LT_STATUS status;
  lt_uint64 value;
  lt_uint32 used;
  bool hasData;
  bool bypass;
};

template <class Number>
void checkCoded(const Coded& c) {
  SCOPED_TRACE(mg3test::toHex(c.bytes));
  {
    Number n(2);
    lt_uint32 position = 0;
    const LT_STATUS status = n.readFromBuffer(c.bytes.data(), position, static_cast<lt_uint32>(c.bytes.size()));
    EXPECT_EQ(status, c.status);
    if (status == 0) {
      EXPECT_EQ(n.getValue(), c.value);
      EXPECT_EQ(n.getBytesUsed(), c.used);
      // The buffer position must advance by exactly the bytes used.
      EXPECT_EQ(position, c.used);
      EXPECT_EQ(n.getReservedBit(0), c.hasData);
      EXPECT_EQ(n.getReservedBit(1), c.bypass);
    }
  }
  {
    auto stream = memoryStream(c.bytes);
    Number n(2);
    const LT_STATUS status = n.read(*stream);
    // Cut by the end of a stream: the stream's last error.
    EXPECT_EQ(status, c.status == 2001 ? stream->getLastError() : c.status);
    if (status == 0) {
      EXPECT_EQ(n.getValue(), c.value);
    }
    if (status == 0) {
      // The stream, too, must stop just after the record.
      EXPECT_EQ(stream->tell(), c.used);
    }
  }
}

TEST(MG3MultiByte, DecodesBothCodingsFromStreamsAndBuffers) {
  const Bytes continuing8{0x20, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  // Failing rows leave value, used and the flags at zero, and those fields are never checked.
  const Coded cases[] = {
      {{0x1F}, false, 0, 31, 1, false, false},
      {{0x3F, 0xFF, 0xFF, 0xFF}, false, 0, (1u << 27) - 1, 4, false, false},
      {{0x3F, 0x7F}, false, 0, 4095, 2, false, false},
      {{0xA4, 0x03}, false, 0, 100, 2, true, false},
      {{0xA4, 0x03}, true, 0, 100, 2, true, false},
      {{0x07}, false, 0, 7, 1, false, false},
      {{0xC0}, true, 0, 0, 1, true, true},
      {{0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true, 0, (lt_uint64{1} << 54) - 1, 8, false, false},
      {continuing8, true, 2010, 0, 0, false, false},
      {mg3test::append(continuing8, {0x01}), true, 2010, 0, 0, false, false},
      {{0x3F, 0xFF}, false, 2001, 0, 0, false, false},  // cut
      {{0xA0}, true, 2001, 0, 0, false, false},
      {{}, false, 2001, 0, 0, false, false},
  };
  for (const Coded& c : cases) {
    if (c.wide) {
      checkCoded<MG3MultiByteUint64>(c);
    } else {
      checkCoded<MG3MultiByteUint32>(c);
    }
  }
}

TEST(MG3MultiByte, ReadsBackEveryRecordTheWriterCodes) {
  std::mt19937_64 rng(5);
  for (bool wide : {false, true}) {
    for (int n = 0; n < 2000; ++n) {
      // Values take up to 27 bits in 32-bit mode and up to 54 in 64-bit mode, the same largest
      // values the decoding test expects.
      const int bits = static_cast<int>(rng() % (wide ? 55 : 28));
      const lt_uint64 value = bits == 0 ? 0 : rng() % (lt_uint64{1} << bits);
      const bool hasData = (rng() & 1) != 0;
      const bool bypass = (rng() & 2) != 0;
      // minBytes from 0 to 8 is passed to the record writer with the value and the two flags.
      const int minBytes = static_cast<int>(rng() % 9);
      const Bytes record = mg3test::planeRecord(value, hasData, bypass, wide, minBytes);
      lt_uint32 position = 0;
      lt_uint64 got = 0;
      bool flag0 = false;
      bool flag1 = false;
      LT_STATUS status = 0;
      if (wide) {
        MG3MultiByteUint64 number(2);
        status = number.readFromBuffer(record.data(), position, static_cast<lt_uint32>(record.size()));
        if (status == 0) got = number.getValue(), flag0 = number.getReservedBit(0), flag1 = number.getReservedBit(1);
      } else {
        MG3MultiByteUint32 number(2);
        status = number.readFromBuffer(record.data(), position, static_cast<lt_uint32>(record.size()));
        if (status == 0) got = number.getValue(), flag0 = number.getReservedBit(0), flag1 = number.getReservedBit(1);
      }
      ASSERT_EQ(status, 0u) << mg3test::toHex(record);
      EXPECT_EQ(got, value) << mg3test::toHex(record);
      // The reader must consume the whole record, any extra bytes the writer added included.
      EXPECT_EQ(position, record.size());
      EXPECT_EQ(flag0, hasData);
      EXPECT_EQ(flag1, bypass);
    }
  }
}

// --- Enumeration --------------------------------------------------------------------------------

struct Pos {
  // The expected subblock, component and plane of the iterator's current description.
  lt_uint32 subblock;
  lt_uint16 component;
  lt_uint8 plane;
};

void expectAt(const MG3PlaneDescIter& it, Pos p) {
  // A failed ASSERT only leaves this helper; the calling test carries on.
  ASSERT_FALSE(it.end());
  EXPECT_EQ(it.current().subblock(), p.subblock);
  EXPECT_EQ(it.current().component(), p.component);
  EXPECT_EQ(it.current().plane(), p.plane);
}

// Two subblocks, two components and three planes make 12 descriptions; planes advance first, then
// components, then subblocks.
TEST(MG3PlaneDescIter, NextAndSkipMoveThroughPlanesComponentsAndSubblocks) {
  // One subband of two subblocks, 2 bands of 3 planes.
  const MG3ImageInfo info = imageInfo(mg3test::headerFields(64, 32, 0, 32, 2, 3));
  for (lt_uint32 order : {1u, 5u}) {
    MG3PlaneDescIter it;
    ASSERT_TRUE(it.init(info, order));
    it.begin();
    expectAt(it, {0, 0, 0});
    it.skip(2);
    expectAt(it, {0, 0, 2});
    it.next();
    expectAt(it, {0, 1, 0});
    it.skip(2);
    it.next();
    // Moving on from plane 2 of component 1 wraps to the next subblock.
    expectAt(it, {1, 0, 0});
    it.begin();
    it.skip(1);
    // Skips add up: 1 + 4 puts the iterator at position 5, component 1, plane 2.
    it.skip(4);
    expectAt(it, {0, 1, 2});
    it.skip(0);
    expectAt(it, {0, 1, 2});
    // 5 + 5 = 10 = 6 + 3 + 1: subblock 1, component 1, plane 1.
    it.skip(5);
    expectAt(it, {1, 1, 1});
    it.next();
    it.next();
    // Two steps from position 10 reach 12, one past the last; the current description is then
    // invalid.
    EXPECT_TRUE(it.end());
    EXPECT_FALSE(it.current().is_valid());
    it.begin();
    // Oversized skips, up to the largest 64-bit count, go straight to the end.
    it.skip(lt_uint64{1} << 50);  // at once
    EXPECT_TRUE(it.end());
    it.begin();
    it.skip(~lt_uint64{0});
    EXPECT_TRUE(it.end());
  }
  MG3PlaneDescIter none;
  EXPECT_FALSE(none.init(info, 7));
  // init refuses order 7 and a subblock size of 2.
  EXPECT_FALSE(none.init(imageInfo(mg3test::headerFields(64, 32, 0, 2, 2, 3)), 1));  // subblock size 2
}

std::vector<mg3test::SubblockRef> iterated(const MG3ImageInfo& info, lt_uint32 order) {
  // The order code picks the subblock iterator; 1 and 5 are the codes used in these tests.
  std::unique_ptr<MG3SubblockIter> it(MG3SubblockIter::create(order));
  EXPECT_TRUE(it->init(info));
  std::vector<mg3test::SubblockRef> refs;
  // Records (subband, subblock) for each visited subblock, stepping one at a time until the end.
  for (it->reset(); !it->end(); it->advance(1)) refs.push_back({it->current().subband(), it->current().subblock()});
  return refs;
}

TEST(MG3SubblockIter, EqualsTheWritersOrderForRandomGeometries) {
  std::vector<HeaderFields> geometries = {
      mg3test::headerFields(32, 32, 2, 4),  // the three examples of the pipe order
      mg3test::headerFields(20, 20, 1, 4),
      mg3test::headerFields(40, 24, 2, 4),
      mg3test::headerFields(1, 9, 2, 3),    // empty subbands (subband order only)
      mg3test::headerFields(9, 1, 3, 3),
      mg3test::headerFields(50, 3, 0, 3),
  };
  std::mt19937 rng(11);
  // Random geometries use 0 to 4 levels, subblock sizes 3 to 16 and sides of 1 to 300.
  for (int n = 0; n < 60; ++n) {
    const auto levels = static_cast<lt_uint8>(rng() % 5);
    const auto bs = static_cast<lt_uint16>(3 + rng() % 14);
    geometries.push_back(mg3test::headerFields(1 + rng() % 300, 1 + rng() % 300, levels, bs));
  }
  for (const HeaderFields& f : geometries) {
    SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height) + " L" + std::to_string(f.levels) +
                 " bs" + std::to_string(f.subblockSize));
    const MG3ImageInfo info = imageInfo(f);
    EXPECT_EQ(iterated(info, 5), mg3test::subblocksInOrder(f, 5));
    std::unique_ptr<MG3SubblockIter> pipe(MG3SubblockIter::create(1));
    // Order 1 initialises exactly when OrderingPipe accepts the geometry, and only then is its
    // sequence compared.
    const bool served = OrderingPipe::isGeometrySupported(f.subblockSize, f.levels, f.height, f.width);
    EXPECT_EQ(pipe->init(info), served);
    if (served) {
      EXPECT_EQ(iterated(info, 1), mg3test::subblocksInOrder(f, 1));
    }
  }
}

TEST(MG3SubblockIter, PipeOrderTakesTheRowsOfTheFirstExample) {
  // Subband:row runs, each over the row's columns.
  const HeaderFields f = mg3test::headerFields(32, 32, 2, 4);
  const MG3ImageInfo info = imageInfo(f);
  std::vector<std::string> runs;
  for (const auto& ref : iterated(info, 1)) {
    // Dividing the subblock index by the subband's column count gives its subblock row;
    // consecutive equal runs are merged below.
    const std::string run =
        std::to_string(ref.subband) + ":" + std::to_string(ref.subblock / info.getSubbandCols(ref.subband));
    if (runs.empty() || runs.back() != run) runs.push_back(run);
  }
  // Subbands 5 to 8 take their rows in pairs, cycling through all four, before subbands 0 to 4
  // take one row each.
  EXPECT_EQ(runs, (std::vector<std::string>{"5:0", "6:0", "7:0", "8:0", "5:1", "6:1", "7:1", "8:1", "0:0", "1:0",
                                            "2:0", "3:0", "4:0", "5:2", "6:2", "7:2", "8:2", "5:3", "6:3", "7:3",
                                            "8:3", "0:1", "1:1", "2:1", "3:1", "4:1"}));
}

TEST(OrderingPipe, PositionInvertsIndexInAnyOrderOfQuestions) {
  std::mt19937 rng(3);
  for (int n = 0; n < 40; ++n) {
    const auto levels = static_cast<lt_uint8>(rng() % 6);
    const auto bs = static_cast<lt_uint16>(3 + rng() % 10);
    const lt_uint32 w = 2 + rng() % 400;
    const lt_uint32 h = 1 + rng() % 400;
    // Only geometries OrderingPipe accepts are tested.
    if (!OrderingPipe::isGeometrySupported(bs, levels, h, w)) continue;
    const MG3ImageInfo info = imageInfo(mg3test::headerFields(w, h, levels, bs));
    std::unique_ptr<OrderingPipe> ordering(OrderingPipe::create(bs, levels, h, w));
    ASSERT_TRUE(ordering);
    ASSERT_EQ(ordering->getNumPositions(), info.getTotalNumSubblocks());
    // Each subblock's index must fall below the total and never repeat; with as many positions as
    // subblocks, every index is used exactly once.
    std::vector<bool> seen(info.getTotalNumSubblocks());
    struct Place {
      lt_uint32 s, r, c;
    };
    std::vector<std::pair<lt_uint32, Place>> places;
    for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s)
      for (lt_uint32 r = 0; r < info.getSubbandRows(s); ++r)
        for (lt_uint32 c = 0; c < info.getSubbandCols(s); ++c) {
          const lt_uint32 p = ordering->getOrderIndex(static_cast<lt_uint8>(s), static_cast<lt_uint16>(r),
                                                      static_cast<lt_uint16>(c));
          ASSERT_LT(p, seen.size());
          EXPECT_FALSE(seen[p]);
          seen[p] = true;
          places.push_back({p, {s, r, c}});
        }
    // Asking in shuffled order shows getOrderPosition does not depend on the order of earlier
    // questions.
    std::shuffle(places.begin(), places.end(), rng);
    for (const auto& [p, place] : places) {
      lt_uint8 s = 0;
      lt_uint16 r = 0;
      lt_uint16 c = 0;
      ASSERT_TRUE(ordering->getOrderPosition(p, s, r, c));
      EXPECT_EQ(s, place.s);
      EXPECT_EQ(r, place.r);
      EXPECT_EQ(c, place.c);
    }
    lt_uint8 s = 0;
    lt_uint16 r = 0;
    lt_uint16 c = 0;
    // The index one past the last position is refused.
    EXPECT_FALSE(ordering->getOrderPosition(static_cast<lt_uint32>(seen.size()), s, r, c));
  }
}

}  // namespace
}  // namespace Rastrel
