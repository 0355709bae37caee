// The plane-data writer against bytes and orders written out by hand from
// the file layout, and its bookkeeping against its own ground truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "mg3_test_planes.h"

namespace mg3test {
namespace {

// Like headerFields, but with 3 planes instead of 8 by default, which keeps the plane records in
// the golden bytes short.
HeaderFields image(std::uint32_t width, std::uint32_t height, std::uint8_t levels,
                   std::uint16_t subblockSize, std::uint16_t bands = 1, std::uint8_t planes = 3) {
  return headerFields(width, height, levels, subblockSize, bands, planes);
}

// Half-open range [from, to) of bytes.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(Geometry, SubbandSizesAndGrids) {
  // With one level, sizes take the ceiling of half for one side and the floor for the other: 101
  // gives 51 or 50, and 61 gives 31 or 30.
  const std::vector<SubbandGrid> odd = subbandGrids(image(101, 61, 1, 32));
  const std::uint32_t sizes[][2] = {{51, 31}, {51, 31}, {50, 31}, {51, 30}, {50, 30}};
  ASSERT_EQ(odd.size(), 5u);
  for (std::size_t s = 0; s < 5; ++s) {
    EXPECT_EQ(odd[s].width, sizes[s][0]);
    EXPECT_EQ(odd[s].height, sizes[s][1]);
  }
  // For 100 × 60 with two levels, subbands 0 to 4 are 25 × 15 (one 32-block each) and 5 to 8 are
  // 50 × 30 (1 row × 2 columns), so 5 + 4 × 2 = 13.
  const std::vector<SubbandGrid> two = subbandGrids(image(100, 60, 2, 32));
  for (std::size_t s = 0; s <= 4; ++s) EXPECT_EQ(two[s].subblocks(), 1u);
  for (std::size_t s = 5; s <= 8; ++s) {
    EXPECT_EQ(two[s].rows, 1u);
    EXPECT_EQ(two[s].cols, 2u);
  }
  EXPECT_EQ(totalSubblocks(image(100, 60, 2, 32)), 13u);
  // 1 x 1 with 3 levels: subbands of width or height 0 have no subblocks.
  EXPECT_EQ(totalSubblocks(image(1, 1, 3, 32)), 4u);
  // A subblock size of 0 is refused.
  EXPECT_THROW(subbandGrids(image(8, 8, 0, 0)), std::invalid_argument);
}

// The pipe order as runs "subband:row", each run checked to cover its row's
// columns left to right.
std::string pipeRuns(const HeaderFields& fields) {
  // Starts a new run whenever the subband or row changes. At each change it checks that the
  // previous run reached its subband's column count; within a run, columns must count up from 0.
  const std::vector<SubbandGrid> grids = subbandGrids(fields);
  std::ostringstream runs;
  std::uint64_t expectCol = 0;
  int lastSubband = -1;
  std::uint64_t lastRow = 0;
  for (const SubblockRef& ref : subblocksInOrder(fields, kOrderPipe)) {
    const std::uint64_t row = ref.subblock / grids[ref.subband].cols;
    const std::uint64_t col = ref.subblock % grids[ref.subband].cols;
    if (ref.subband != lastSubband || row != lastRow) {
      EXPECT_EQ(expectCol, lastSubband < 0 ? 0 : grids[lastSubband].cols);
      runs << (lastSubband < 0 ? "" : " ") << int{ref.subband} << ':' << row;
      lastSubband = ref.subband;
      lastRow = row;
      expectCol = 0;
    }
    EXPECT_EQ(col, expectCol++);
  }
  return runs.str();
}

TEST(PipeOrder, TheThreeExamples) {
  // With 32 × 32, two levels and subblock 4, subbands 5 to 8 are 16 × 16 (4 rows) and 0 to 4 are 8
  // × 8 (2 rows). Two rows of the finer level precede each row of the coarser one.
  EXPECT_EQ(pipeRuns(image(32, 32, 2, 4)),
            "5:0 6:0 7:0 8:0 5:1 6:1 7:1 8:1 0:0 1:0 2:0 3:0 4:0 "
            "5:2 6:2 7:2 8:2 5:3 6:3 7:3 8:3 0:1 1:1 2:1 3:1 4:1");
  const HeaderFields oneLevel = image(20, 20, 1, 4);
  EXPECT_EQ(pipeRuns(oneLevel),
            "0:0 1:0 2:0 3:0 4:0 0:1 1:1 2:1 3:1 4:1 0:2 1:2 2:2 3:2 4:2");
  // Subbands of 10 × 10 with subblock 4 give 3 × 3 grids. Each row band covers 5 subbands × 3
  // columns = 15 subblocks, so row 2 of subband 0 starts at 30.
  EXPECT_EQ(pipeOrderIndex(oneLevel, 0, 2, 0), 30u);
  const HeaderFields wide = image(40, 24, 2, 4);
  EXPECT_EQ(pipeRuns(wide),
            "5:0 6:0 7:0 8:0 5:1 6:1 7:1 8:1 0:0 1:0 2:0 3:0 4:0 5:2 6:2 7:2 8:2 "
            "0:1 1:1 2:1 3:1 4:1");
  // Before 0:1 come rows 0 and 1 of subbands 5 to 8 (2 × 4 × 5 = 40), row 0 of 0 to 4 (5 × 3 = 15)
  // and row 2 of 5 to 8 (20): 75 in all.
  EXPECT_EQ(pipeOrderIndex(wide, 0, 1, 0), 75u);
}

TEST(PipeOrder, NoLevelsIsRasterOrder) {
  // 70 × 50 with subblock 16 gives ceil(70/16) = 5 columns and ceil(50/16) = 4 rows, so 20
  // subblocks, all in subband 0.
  const HeaderFields fields = image(70, 50, 0, 16);
  const std::vector<SubblockRef> order = subblocksInOrder(fields, kOrderPipe);
  ASSERT_EQ(order.size(), 20u);
  for (std::size_t n = 0; n < order.size(); ++n) EXPECT_EQ(order[n], (SubblockRef{0, n}));
}

// For every geometry the pipe order can serve (subblocks of 3 or more, every
// level at least 2 wide), positions are a permutation of 0 .. total - 1.
TEST(PipeOrder, IsAPermutationOnRandomGeometries) {
  // A fixed seed keeps the 300 geometries the same on every run. minWidth = 2^levels + 1 keeps
  // every level at least 2 wide.
  std::mt19937 rng(17);
  for (int trial = 0; trial < 300; ++trial) {
    const auto levels = static_cast<std::uint8_t>(rng() % 5);
    const std::uint32_t minWidth = (1u << levels) + 1;
    const HeaderFields fields = image(minWidth + rng() % 150, 1 + rng() % 150, levels,
                                      static_cast<std::uint16_t>(3 + rng() % 14));
    SCOPED_TRACE(std::to_string(fields.width) + " x " + std::to_string(fields.height) + ", " +
                 std::to_string(levels) + " levels, subblock " + std::to_string(fields.subblockSize));
    const std::vector<SubbandGrid> grids = subbandGrids(fields);
    std::vector<bool> seen(totalSubblocks(fields), false);
    for (std::size_t s = 0; s < grids.size(); ++s) {
      for (std::uint64_t j = 0; j < grids[s].subblocks(); ++j) {
        // Each subblock must land on a distinct position below the total. As there are exactly
        // total subblocks, that makes the positions a permutation.
        const std::uint64_t p = subblockPosition(fields, kOrderPipe, static_cast<std::uint8_t>(s), j);
        ASSERT_LT(p, seen.size());
        ASSERT_FALSE(seen[p]);
        seen[p] = true;
      }
    }
  }
}

TEST(SubbandOrder, SubbandBySubbandSkippingEmptyOnes) {
  // A 1 × 1 image with two levels has non-empty subbands only at 0, 1 and 5, one subblock each.
  const HeaderFields fields = image(1, 1, 2, 4);
  const std::vector<SubblockRef> order = subblocksInOrder(fields, kOrderSubband);
  const std::vector<SubblockRef> expected = {{0, 0}, {1, 0}, {5, 0}};
  EXPECT_EQ(order, expected);
  // Subbands 0 to 4 hold one subblock each (positions 0 to 4) and subband 5 holds two (5, 6), so
  // subband 6 subblock 1 is at 8.
  EXPECT_EQ(subblockPosition(image(100, 60, 2, 32), kOrderSubband, 6, 1), 8u);
  // 7 is not an order code, and subband 2 of the 1 × 1 image has no subblocks.
  EXPECT_THROW(subblockPosition(fields, 7, 0, 0), std::invalid_argument);
  EXPECT_THROW(subblockPosition(fields, kOrderSubband, 2, 0), std::invalid_argument);
}

TEST(PlaneRecord, GoldenBytes) {
  struct Case {
    std::uint64_t value;
    bool hasData, bypass, wide;
    int minBytes;
    const char* golden;
  };
  // The goldens show the record form: first byte bit 7 data, bit 6 bypass, bit 5 more, low 5 value
  // bits, then 7-bit groups with bit 7 as more. For example, 100 with data is A4 03 (4, then 100
  // >> 5 = 3). The narrow form stops at 4 bytes with a full last byte (27 bits); the wide form
  // stops at 8 (54 bits). minBytes pads with 80, at most 4 bytes in the narrow form.
  const Case cases[] = {
      {31, false, false, false, 1, "1F"},
      {(1u << 27) - 1, false, false, false, 1, "3F FF FF FF"},
      {4095, false, false, false, 1, "3F 7F"},
      {4095, false, false, true, 1, "3F 7F"},
      {0, true, true, true, 1, "C0"},
      {100, true, false, false, 1, "A4 03"},
      {100, true, false, true, 1, "A4 03"},
      {7, false, false, false, 1, "07"},
      {(std::uint64_t{1} << 54) - 1, false, false, true, 1, "3F FF FF FF FF FF FF 7F"},
      {1u << 19, false, false, false, 1, "20 80 80 01"},
      {1u << 19, false, false, true, 1, "20 80 80 01"},
      {1, true, false, false, 4, "A1 80 80 00"},
      {1, false, true, true, 8, "61 80 80 80 80 80 80 00"},
      {2, false, false, false, 9, "22 80 80 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    EXPECT_EQ(toHex(planeRecord(c.value, c.hasData, c.bypass, c.wide, c.minBytes)), c.golden);
  }
  // Each is one above the largest value its form can hold.
  EXPECT_THROW(planeRecord(1u << 27, false, false, false), std::invalid_argument);
  EXPECT_THROW(planeRecord(std::uint64_t{1} << 54, false, false, true), std::invalid_argument);
}

// One subblock in all, 1 band of 3 planes: plane 0 skipped, plane 1 of 2
// bytes AA BB, plane 2 of 1 byte CC.
const PlaneContent kThreePlanes = {{0, 0, {{1, {0xAA, 0xBB}, false, 7}, {2, {0xCC}, false, 9}}}};

TEST(PlaneFile, InterleavedExample) {
  // Body: order 5, layout 0, size 6 (bytes after the size field), then 01 skips plane 0, 82 AA BB,
  // 81 CC. Every record fits one byte, so both versions give the same bytes. The MSP points at the
  // 82 record and the AA data.
  for (std::uint8_t minor : {0, 1}) {
    const PlaneFile file = planeFile(image(32, 32, 0, 32), kThreePlanes, planesetOptions(kOrderSubband, 0, minor));
    const std::size_t body = file.planeset.body;
    EXPECT_EQ(toHex(slice(file.bytes, body, file.bytes.size())),
              "05 00 00 00 00 00 00 00 00 06 01 82 AA BB 81 CC");
    ASSERT_EQ(file.layout.msps.size(), 1u);
    EXPECT_EQ(file.layout.msps[0].index, 1u);
    EXPECT_EQ(file.layout.msps[0].lengthOffset, body + 11);
    EXPECT_EQ(file.layout.msps[0].dataOffset, body + 12);
  }
  HeaderFields mse = image(32, 32, 0, 32);
  mse.flags = kFlagPlaneMSE;
  // With plane MSE, each data record is followed by its 2-byte MSE (00 07, 00 09) before its data,
  // which raises the size to 0A.
  const PlaneFile withMse = planeFile(mse, kThreePlanes, planesetOptions(kOrderPipe, 0, 1));
  EXPECT_EQ(toHex(slice(withMse.bytes, withMse.planeset.body, withMse.bytes.size())),
            "01 00 00 00 00 00 00 00 00 0A 01 82 00 07 AA BB 81 00 09 CC");
}

TEST(PlaneFile, DataFirstExample) {
  // Layout 2 puts the data (AA BB CC) before the records. The 8-byte index offset 0x15 = 21 is
  // counted from the body start: 2 + 8 + 8 + 3.
  const PlaneFile wide = planeFile(image(32, 32, 0, 32), kThreePlanes, planesetOptions(kOrderSubband, 2, 1));
  const std::size_t body = wide.planeset.body;
  EXPECT_EQ(toHex(slice(wide.bytes, body, wide.bytes.size())),
            "05 02 00 00 00 00 00 00 00 0E 00 00 00 00 00 00 00 15 AA BB CC 01 82 81");
  EXPECT_EQ(wide.layout.msps[0].dataOffset, body + 18);
  EXPECT_EQ(wide.layout.msps[0].lengthOffset, body + 22);
  EXPECT_EQ(wide.layout.indexStarts, std::vector<std::size_t>{body + 21});

  // Version 0.0: the 32-bit index offset also counts the 10-byte header.
  const PlaneFile narrow = planeFile(image(32, 32, 0, 32), kThreePlanes, planesetOptions(kOrderSubband, 2, 0));
  EXPECT_EQ(toHex(slice(narrow.bytes, narrow.planeset.start, narrow.bytes.size())),
            "04 03 00 00 00 00 00 00 00 14 "
            "05 02 00 00 00 00 00 00 00 0A 00 00 00 1B AA BB CC 01 82 81");
}

TEST(PlaneFile, RasterBlocksWithAnEmptyBlock) {
  // Two subblocks of 1 band x 3 planes; subblock 1 in block 0, block 1
  // empty, subblock 0 in block 2.
  const PlaneContent content = {{0, 0, {{1, {0xAA}, false, 0}}}, {0, 1, {{2, {0xBB, 0xCC}, false, 0}}}};
  // Each of the three blocks carries an index over all six planes of both subblocks. Block 0 skips
  // 5 and holds 82; empty block 1 skips 6; block 2 holds 81 between skips of 1 and 4. The size
  // 0x29 = 41 counts the 51 body bytes after the 10-byte head.
  PlanesetOptions options = planesetOptions(kOrderSubband, 3, 1);
  options.blockCount = 3;
  options.blockOf = [](const CodedSubblock& sub, const CodedPlane&) {
    return sub.subblock == 0 ? 2u : 0u;
  };
  const PlaneFile file = planeFile(image(64, 32, 0, 32), content, options);
  const std::size_t body = file.planeset.body;
  EXPECT_EQ(toHex(slice(file.bytes, body, file.bytes.size())),
            "05 03 00 00 00 00 00 00 00 29 00 00 00 00 00 00 00 03 "
            "00 00 00 00 00 00 00 14 BB CC 05 82 "
            "00 00 00 00 00 00 00 12 06 "
            "00 00 00 00 00 00 00 13 AA 01 81 04");
  EXPECT_EQ(file.layout.blockCountField, body + 10);
  EXPECT_EQ(file.layout.indexOffsetFields, (std::vector<std::size_t>{body + 18, body + 30, body + 39}));
  ASSERT_EQ(file.layout.msps.size(), 2u);
  EXPECT_EQ(file.layout.msps[0].subblock, 1u);
  EXPECT_EQ(file.layout.msps[0].lengthOffset, body + 29);
  EXPECT_EQ(file.layout.msps[0].dataOffset, body + 26);
  EXPECT_EQ(file.layout.msps[1].subblock, 0u);
  EXPECT_EQ(file.layout.msps[1].lengthOffset, body + 49);
  EXPECT_EQ(file.layout.msps[1].dataOffset, body + 47);
}

TEST(PlaneFile, LongSkipsSplitAtTheCodingsMaximum) {
  // 65535 x 65535 subblocks of 1 band x 2 planes; only the last one coded.
  const HeaderFields fields = image(65535, 65535, 0, 1, 1, 2);
  // There are 65535² subblocks of 2 planes each. Only plane 1 of the last subblock is coded, so
  // last × 2 + 1 planes come before it.
  const std::uint64_t last = 65535ull * 65535 - 1;
  const PlaneContent content = {{0, last, {{1, {0x11}, false, 0}}}};
  const std::uint64_t before = last * 2 + 1;

  // The narrow form must split the skip into records of at most maxRecordValue(false), the first
  // of them at the maximum (3F FF FF FF); the count is the ceiling of before / maximum.
  const PlaneFile narrow = planeFile(fields, content, planesetOptions(kOrderSubband, 0, 0));
  std::uint64_t skipped = 0;
  std::size_t skips = 0;
  for (const RecordPlace& r : narrow.layout.records) {
    if (r.hasData) break;
    EXPECT_LE(r.value, maxRecordValue(false));
    skipped += r.value;
    ++skips;
  }
  EXPECT_EQ(skipped, before);
  EXPECT_EQ(skips, (before + maxRecordValue(false) - 1) / maxRecordValue(false));
  EXPECT_EQ(toHex(slice(narrow.bytes, narrow.planeset.body + 10, narrow.planeset.body + 14)),
            "3F FF FF FF");

  // The wide form holds the whole skip in one record, followed only by the data record 81 11.
  const PlaneFile wide = planeFile(fields, content, planesetOptions(kOrderSubband, 0, 1));
  ASSERT_EQ(wide.layout.records.size(), 2u);
  EXPECT_EQ(wide.layout.records[0].value, before);
  EXPECT_EQ(toHex(slice(wide.bytes, wide.layout.records[1].offset, wide.bytes.size())), "81 11");
}

TEST(PlaneFile, RefusesContentOutsideTheImage) {
  const HeaderFields fields = image(32, 32, 0, 32);
  // In order, it refuses: a subblock past the image's only one, plane 3 of 3, planes out of order,
  // a subblock given twice, layout 1, and order 7.
  EXPECT_THROW(planeFile(fields, {{0, 1, {{1, {}, false, 0}}}}), std::invalid_argument);
  EXPECT_THROW(planeFile(fields, {{0, 0, {{3, {}, false, 0}}}}), std::invalid_argument);
  EXPECT_THROW(planeFile(fields, {{0, 0, {{2, {}, false, 0}, {1, {}, false, 0}}}}),
               std::invalid_argument);
  EXPECT_THROW(planeFile(fields, {{0, 0, {{1, {}, false, 0}}}, {0, 0, {{2, {}, false, 0}}}}),
               std::invalid_argument);
  EXPECT_THROW(planeFile(fields, {}, planesetOptions(kOrderSubband, 1, 1)), std::invalid_argument);
  EXPECT_THROW(planeFile(fields, {}, planesetOptions(7, 0, 1)), std::invalid_argument);
}

// Over random content in every layout, version and order: each index covers
// every plane of the image once, and every MSP place holds the record and the
// data record of its subblock's first coded plane.
TEST(PlaneFile, BookkeepingMatchesTheTruth) {
  for (bool mse : {false, true}) {
    HeaderFields fields = image(150, 90, 2, 8, 3, 5);
    if (mse) fields.flags = kFlagPlaneMSE;
    const PlaneContent content = randomPlaneContent(fields, {mse ? 5u : 6u, 25, 60, 12});
    // Every plane of every subblock across 3 bands × 5 planes.
    const std::uint64_t total = totalSubblocks(fields) * 3 * 5;
    for (std::uint8_t layout : {0, 2, 3}) {
      for (std::uint8_t minor : {0, 1}) {
        for (std::uint8_t order : {kOrderSubband, kOrderPipe}) {
          SCOPED_TRACE("layout " + std::to_string(layout) + " 0." + std::to_string(minor) +
                       " order " + std::to_string(order) + (mse ? " mse" : ""));
          PlanesetOptions options = planesetOptions(order, layout, minor);
          options.blockCount = layout == 3 ? 3 : 1;
          const PlaneFile file = planeFile(fields, content, options);
          // Layout 0 has one index; the other layouts have one per block.
          const std::size_t indexes = layout == 0 ? 1 : options.blockCount;
          std::uint64_t covered = 0;
          for (const RecordPlace& r : file.layout.records) {
            const Bytes written = slice(file.bytes, r.offset, r.offset + r.size);
            const bool bypass = (written[0] & 0x40) != 0;
            EXPECT_TRUE(r.hasData || !bypass);
            // Re-encoding each record from its recorded value must reproduce its bytes, and bypass
            // may appear only on a data record.
            EXPECT_EQ(written, planeRecord(r.value, r.hasData, bypass, minor == 1));
            // A data record covers one plane, and a skip covers its value in planes.
            covered += r.hasData ? 1 : r.value;
          }
          EXPECT_EQ(covered, total * indexes);
          EXPECT_EQ(file.layout.msps.size(), content.size());
          std::set<std::pair<int, std::uint64_t>> seen;
          for (const MspPlace& msp : file.layout.msps) {
            EXPECT_TRUE(seen.insert({msp.subband, msp.subblock}).second);
            const CodedSubblock* sub = findSubblock(content, msp.subband, msp.subblock);
            ASSERT_NE(sub, nullptr);
            const CodedPlane& first = sub->planes.front();
            EXPECT_EQ(msp.index, first.index);
            const Bytes record = planeRecord(first.bytes.size(), true, first.bypass, minor == 1);
            EXPECT_EQ(slice(file.bytes, msp.lengthOffset, msp.lengthOffset + record.size()), record);
            std::size_t at = msp.dataOffset;
            if (mse) {
              EXPECT_EQ(file.bytes[at] * 256 + file.bytes[at + 1], first.mse);
              at += 2;
            }
            EXPECT_EQ(slice(file.bytes, at, at + first.bytes.size()), first.bytes);
          }
          EXPECT_EQ(file.layout.truth.size(), content.size());
        }
      }
    }
  }
}

TEST(RandomContent, FollowsItsOptions) {
  const HeaderFields fields = image(64, 64, 1, 16, 2, 4);
  // Option values here give plane records 1 to 3 of each band with empty bytes, one entry per
  // subblock.
  const PlaneContent content = randomPlaneContent(fields, {3, 0, 100, 0});
  EXPECT_EQ(content.size(), totalSubblocks(fields));
  for (const CodedSubblock& sub : content) {
    ASSERT_EQ(sub.planes.size(), 6u);  // planes 1 to 3 of both bands
    for (const CodedPlane& plane : sub.planes) {
      // Plane indexes count 4 per band, so index % 4 == 0 is plane 0 of a band.
      EXPECT_NE(plane.index % 4, 0u);
      EXPECT_TRUE(plane.bytes.empty());
    }
  }
  EXPECT_TRUE(randomPlaneContent(fields, {3, 100, 100, 4}).empty());
  // Two calls with default options yield the same bytes, so the random content can be reproduced.
  EXPECT_EQ(toHex(randomPlaneContent(fields)[0].planes[0].bytes),
            toHex(randomPlaneContent(fields)[0].planes[0].bytes));
}

}  // namespace
}  // namespace mg3test
