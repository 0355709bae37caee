// The database read from small files laid out by hand: block tables, band
// ends, the block grid and its walk, and the geometry of supports and scenes.

#include <gtest/gtest.h>

#include "mg2_fileDBInfo.h"
#include "test_support/mg2_bytes.h"
#include "test_support/mg2_small_file.h"

namespace Rastrel {
namespace {

using TestSupport::Bytes;
using TestSupport::makeSmallFile;
using TestSupport::memoryStream;
using TestSupport::SmallBlock;
using TestSupport::SmallFile;
using TestSupport::SmallFileOptions;

// Reads the database as soon as it is built and keeps the status instead of asserting it, so tests
// can also check failing reads. The stream is declared before db because db is handed *stream:
// members are built in declaration order and destroyed in reverse, so the stream outlives the
// database.
struct OpenDatabase {
  explicit OpenDatabase(const Bytes& bytes, bool cacheBlocks = false)
      : stream(memoryStream(bytes)), db(*stream, true, true, cacheBlocks) {
    status = db.read();
  }
  // Casts subband 0 to the file kind without a check; the tests call it only after a read
  // returning 0 on files that have that subband.
  MG2FileSubbandInfo& subband() { return *static_cast<MG2FileSubbandInfo*>(db.getSubband(0)); }

  std::unique_ptr<LTIODynamicMemStream> stream;
  MG2FileDBInfo db;
  LT_STATUS status;
};

// Loads a block that the caller owns.
std::unique_ptr<MG2Block> loadBlock(MG2SubbandInfo& info, lt_uint32 index, LT_STATUS expected = 0) {
  MG2Block* block = nullptr;
  bool owned = false;
  // The expected status lets failure tests use the helper too. Ownership is expected even when the
  // call fails, because owned starts false, and the returned unique_ptr deletes the block. That
  // only holds without the block cache.
  EXPECT_EQ(info.getBlock(index, block, owned), expected);
  EXPECT_TRUE(owned);
  return std::unique_ptr<MG2Block>(block);
}

// Only for bands that exist; a block can return null for a band whose flag was false, as block 1's
// band 1 below.
FileBand& fileBand(MG2Block& block, lt_uint32 band) { return *static_cast<FileBand*>(block.getBand(band)); }

TEST(Database, ReadsTwoBlocksOfTwoBands) {
  const SmallFile file =
      makeSmallFile(2, {{LTIRect(0, 0, 3, 3), {true, true}}, {LTIRect(4, 0, 7, 3), {true, false}}});
  OpenDatabase open(file.bytes);
  ASSERT_EQ(open.status, 0u);
  EXPECT_EQ(open.db.getNumBands(), 2u);
  EXPECT_EQ(open.db.getNumSubbands(), 1u);
  MG2FileSubbandInfo& info = open.subband();
  EXPECT_EQ(info.getNumBlocks(), 2u);
  EXPECT_EQ(info.getNumRows(), 1u);
  EXPECT_EQ(info.getNumCols(), 2u);  // cuts 0, 4, 8
  EXPECT_EQ(info.getDitherOffsets()[0], 5);
  EXPECT_EQ(info.getDitherOffsets()[1], 7);
  EXPECT_EQ(info.getSupport(), LTIRect(0, 0, 7, 3));
  EXPECT_EQ(info.getDataStart(0), file.bandOffsets[0][0]);
  EXPECT_EQ(info.getDataStart(1), file.bandOffsets[1][0]);
  // The table holds one more data start than there are blocks; entry 2 of this two-block file is
  // where the block data ends.
  EXPECT_EQ(info.getDataStart(2), file.bytes.size() - 2u);

  auto block0 = loadBlock(info, 0);
  ASSERT_NE(block0, nullptr);
  EXPECT_EQ(block0->getRect(), LTIRect(0, 0, 3, 3));
  // Band 0 ends where band 1 starts; band 1 at the next block's data start.
  EXPECT_EQ(fileBand(*block0, 0).getBandEnd(), file.bandOffsets[0][1]);
  EXPECT_EQ(fileBand(*block0, 1).getBandEnd(), file.bandOffsets[1][0]);
  auto block1 = loadBlock(info, 1);
  // Block 1 was written with band 1 switched off.
  EXPECT_EQ(block1->getBand(1), nullptr);
  // The last band of the last subband ends two bytes before the stream's end.
  FileBand& last = fileBand(*block1, 0);
  EXPECT_EQ(last.getBandEnd(), file.bytes.size() - 2u);
  // The two records of this band are three bytes each, as makeSmallFile lays them out.
  EXPECT_EQ(last.getNumRecords(), 2u);
  EXPECT_EQ(last.getBandInfo()[0], 4);
  EXPECT_EQ(last.getBandInfo()[1], 2);
  EXPECT_EQ(last.getBinWidth(), 1.0f);
  EXPECT_EQ(last.getHuffmanBits()[0], 1);
  EXPECT_EQ(last.getHuffmanValues()[0], 180);
  EXPECT_FALSE(last.getBandHint());
  EXPECT_EQ(last.getRecordSize(0), 3u);
  EXPECT_EQ(last.getRecordSize(1), 3u);

  // The last record's buffer is its size + 2: the bytes after it come along.
  const lt_uint8* data = nullptr;
  lt_uint32 size = 0;
  ASSERT_EQ(last.getRecord(1, data, size), 0u);
  ASSERT_EQ(size, 5u);
  const std::vector<lt_uint8> expected = {0xFF, 0xA3, 0x00, 0xFF, 0xD9};
  EXPECT_EQ(std::vector<lt_uint8>(data, data + size), expected);
  // A record that is not last also comes back two bytes longer than its size of 3.
  ASSERT_EQ(fileBand(*block0, 0).getRecord(0, data, size), 0u);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(data[3], 0xFF);  // the next record's marker
  EXPECT_EQ(data[4], 0xA3);
}

TEST(Database, LastSubbandEndsAtTheMetadataOffset) {
  SmallFileOptions options;
  options.metadata = true;
  const SmallFile file = makeSmallFile(1, {{LTIRect(0, 0, 3, 3), {true}}}, options);
  OpenDatabase open(file.bytes);
  ASSERT_EQ(open.status, 0u);
  EXPECT_EQ(open.db.getMetadataOffset(), file.metadataOffset);
  auto block = loadBlock(open.subband(), 0);
  // With metadata the band ends at the metadata offset, not two bytes before the stream's end, and
  // its last record keeps its size of 3.
  EXPECT_EQ(fileBand(*block, 0).getBandEnd(), file.metadataOffset);
  EXPECT_EQ(fileBand(*block, 0).getRecordSize(1), 3u);
}

TEST(Database, ABlockWithoutBandsPassesTheEndToTheNextBlockWithData) {
  const SmallFile file = makeSmallFile(
      1, {{LTIRect(0, 0, 3, 3), {true}}, {LTIRect(4, 0, 7, 3), {false}}, {LTIRect(8, 0, 11, 3), {true}}});
  OpenDatabase open(file.bytes);
  ASSERT_EQ(open.status, 0u);
  // Block 1 has no band data, so its data start is 0. Block 0's end, and its band's end, skip over
  // block 1 to block 2's first band.
  EXPECT_EQ(open.subband().getDataStart(1), 0u);
  EXPECT_EQ(open.subband().getBlockEnd(0), file.bandOffsets[2][0]);
  auto block0 = loadBlock(open.subband(), 0);
  EXPECT_EQ(fileBand(*block0, 0).getBandEnd(), file.bandOffsets[2][0]);
  EXPECT_EQ(fileBand(*block0, 0).getRecordSize(1), 3u);
  auto block1 = loadBlock(open.subband(), 1);
  EXPECT_EQ(block1->getBand(0), nullptr);
}

TEST(Database, AbsentSubbands) {
  // Subband offset 0, and a block table of no blocks.
  OpenDatabase none(Bytes().hex("6d736964 010001 00000001 00000000 00000008 00000004 00000000 ffd3"));
  ASSERT_EQ(none.status, 0u);
  EXPECT_EQ(none.db.getSubband(0), nullptr);
  OpenDatabase empty(Bytes().hex("6d736964 010001 00000001 00000000 00000008 00000004 0000001d ffd3"
                                 " ffac 0000 00000000 ffd9"));
  ASSERT_EQ(empty.status, 0u);
  EXPECT_EQ(empty.db.getSubband(0), nullptr);
}

TEST(Database, WrongMarkers) {
  // Differs from the empty table above only in one marker byte, and the read then fails with 8106.
  OpenDatabase table(Bytes().hex("6d736964 010001 00000001 00000000 00000008 00000004 0000001d ffd3"
                                 " ffad 0000 00000000 ffd9"));
  EXPECT_EQ(table.status, 8106u);
  SmallFile file = makeSmallFile(1, {{LTIRect(0, 0, 3, 3), {true}}});
  std::vector<lt_uint8> bytes = file.bytes.bytes();
  // Damages the second byte at band 0's first offset. The read still succeeds, and the fault only
  // shows as 8106 when the block is loaded.
  bytes[file.bandOffsets[0][0] + 1] = 0xAB;
  auto stream = memoryStream(bytes);
  MG2FileDBInfo db(*stream, false, true, false);
  ASSERT_EQ(db.read(), 0u);
  loadBlock(*db.getSubband(0), 0, 8106);
}

TEST(Database, CachedBlocksAreHandedOutAgain) {
  const SmallFile file = makeSmallFile(1, {{LTIRect(0, 0, 3, 3), {true}}});
  OpenDatabase open(file.bytes, true);
  ASSERT_EQ(open.status, 0u);
  MG2Block* first = nullptr;
  MG2Block* second = nullptr;
  // owned is preset true so that the test sees the cached call clear it.
  bool owned = true;
  ASSERT_EQ(open.subband().getBlock(0, first, owned), 0u);
  EXPECT_FALSE(owned);
  owned = true;
  ASSERT_EQ(open.subband().getBlock(0, second, owned), 0u);
  EXPECT_FALSE(owned);
  EXPECT_EQ(first, second);
  // Without the cache every call builds a block of its own.
  OpenDatabase fresh(file.bytes, false);
  auto a = loadBlock(fresh.subband(), 0);
  auto b = loadBlock(fresh.subband(), 0);
  EXPECT_NE(a.get(), b.get());
}

TEST(Database, BlocksFromSixteenLeaveColumnZeroEmpty) {
  // Both blocks start at x = 16, so the grid's column 0 has cuts but no block in either row.
  const SmallFile file = makeSmallFile(1, {{LTIRect(16, 0, 31, 7), {true}}, {LTIRect(16, 8, 31, 15), {true}}});
  OpenDatabase open(file.bytes);
  ASSERT_EQ(open.status, 0u);
  MG2SubbandInfo& info = open.subband();
  EXPECT_EQ(info.getNumCols(), 2u);
  EXPECT_EQ(info.getNumRows(), 2u);
  lt_uint32 index = 99;
  EXPECT_FALSE(info.getBlockIndex(0, 0, index));
  EXPECT_FALSE(info.getBlockIndex(1, 0, index));
  ASSERT_TRUE(info.getBlockIndex(1, 1, index));
  EXPECT_EQ(index, 1u);
  lt_uint32 row = 9;
  lt_uint32 col = 9;
  // Block 1 covers rows 8..15 and columns 16..31, the cell at row 1, column 1.
  info.getBlockPosition(1, row, col);
  EXPECT_EQ(row, 1u);
  EXPECT_EQ(col, 1u);

  const struct {
    LTIRect rect;
    bool meets;
    std::vector<lt_uint32> blocks;
  } walks[] = {
      {LTIRect(0, 0, 31, 15), true, {0, 1}},
      {LTIRect(20, 4, 25, 9), true, {0, 1}},
      {LTIRect(20, 9, 25, 12), true, {1}},
      {LTIRect(2, 2, 10, 12), true, {}},       // inside the empty column
      {LTIRect(32, 0, 40, 15), false, {}},     // right of the last cut
      {LTIRect(0, 16, 31, 20), false, {}},     // below the last cut
  };
  // getBlockRange tells whether the rect meets the grid at all, and the iterator yields only cells
  // that hold a block. A rect inside the empty column therefore meets the grid but yields nothing,
  // while begin returns 0 even for rects beyond the last cut.
  for (const auto& walk : walks) {
    lt_uint32 r0, r1, c0, c1;
    EXPECT_EQ(info.getBlockRange(walk.rect, r0, r1, c0, c1), walk.meets);
    MG2BlockIterator iterator(info);
    ASSERT_EQ(iterator.begin(walk.rect), 0u);
    std::vector<lt_uint32> seen;
    // getBlock is null once the walk is done; next is called after every block, including the
    // last.
    while (iterator.getBlock() != nullptr) {
      seen.push_back(iterator.getBlock()->getIndex());
      ASSERT_EQ(iterator.next(), 0u);
    }
    EXPECT_EQ(seen, walk.blocks);
  }
}

TEST(Database, BlockGridsThatAreRefused) {
  const struct {
    const char* name;
    std::vector<LTIRect> rects;
  } rows[] = {
      {"overlapping", {LTIRect(0, 0, 7, 7), LTIRect(4, 0, 11, 7)}},
      {"sameCell", {LTIRect(0, 0, 7, 7), LTIRect(0, 0, 7, 7)}},
      {"inverted", {LTIRect(7, 0, 0, 7)}},
      {"negative", {LTIRect(-4, 0, 3, 7)}},
      {"notOneCell", {LTIRect(0, 0, 7, 7), LTIRect(0, 8, 3, 15), LTIRect(4, 8, 7, 15), LTIRect(8, 0, 11, 15)}},
      // Blocks on a diagonal each fill a cell, but the grid holds n^2 cells.
      {"scattered",
       {LTIRect(0, 0, 0, 0), LTIRect(1, 1, 1, 1), LTIRect(2, 2, 2, 2), LTIRect(3, 3, 3, 3), LTIRect(4, 4, 4, 4),
        LTIRect(5, 5, 5, 5), LTIRect(6, 6, 6, 6), LTIRect(7, 7, 7, 7)}},
  };
  for (const auto& row : rows) {
    std::vector<SmallBlock> blocks;
    for (const LTIRect& rect : row.rects) blocks.push_back({rect, {true}});
    // Every grid is refused by read itself, before any block is loaded.
    OpenDatabase open(makeSmallFile(1, blocks).bytes);
    EXPECT_EQ(open.status, 8106u) << row.name;
  }
}

// A database of one band and no subbands with the given header fields.
struct Geometry {
  // Writes a header with one zero offset per subband, so no subband is read. When a support is
  // given, a support record and the level offset follow. The stream member comes first for the
  // same reason as in OpenDatabase.
  Geometry(lt_uint32 levels, lt_uint32 width, lt_uint32 height, const LTIRect* support, lt_int32 levelOffset) {
    Bytes bytes;
    bytes.text("msid").hex("010100").u32(1).u32(levels).u32(width).u32(height);
    for (lt_uint32 s = 0; s < mg2NumSubbands(levels); ++s) bytes.u32(0);
    if (support != nullptr) {
      bytes.hex("ffd2").rect(support->uLeft.x, support->uLeft.y, support->lRight.x, support->lRight.y);
      bytes.i32(levelOffset);
    }
    bytes.hex("ffd3");
    stream = memoryStream(bytes);
    db = std::make_unique<MG2FileDBInfo>(*stream, false, false, false);
    status = db->read();
  }
  std::unique_ptr<LTIODynamicMemStream> stream;
  std::unique_ptr<MG2FileDBInfo> db;
  LT_STATUS status;
};

TEST(Geometry, SupportsAtLevels) {
  const LTIRect small(0, 0, 4, 2);
  const LTIRect inner(10, 20, 509, 419);
  const LTIRect shifted(3, 1, 6, 3);
  const struct {
    const char* name;
    lt_uint32 levels, width, height;
    const LTIRect* support;
    lt_int32 levelOffset;
    lt_int32 level;
    LTIRect expected;
  } rows[] = {
      {"5x3 at level 0", 2, 5, 3, nullptr, 0, 0, LTIRect(0, 0, 4, 2)},
      {"5x3 at level 1", 2, 5, 3, nullptr, 0, 1, LTIRect(0, 0, 2, 1)},
      {"5x3 at level -1", 2, 5, 3, &small, 0, -1, LTIRect(0, 0, 9, 5)},
      {"1000x800 inner support", 3, 1000, 800, &inner, 0, 0, LTIRect(10, 20, 509, 419)},
      {"inner support at level 2", 3, 1000, 800, &inner, 0, 2, LTIRect(2, 5, 126, 104)},
      {"support at a level offset", 2, 16, 8, &shifted, 1, 0, LTIRect(3, 1, 6, 3)},
      {"level offset, magnified", 2, 16, 8, &shifted, 1, -1, LTIRect(6, 2, 13, 7)},
      {"level offset, reduced", 2, 16, 8, &shifted, 1, 1, LTIRect(1, 0, 2, 1)},
  };
  // In each row the dimensions from getDimsAtLevel match the size of the support at that level. A
  // negative level magnifies: the 5x3 support at level -1 is 10x6.
  for (const auto& row : rows) {
    Geometry g(row.levels, row.width, row.height, row.support, row.levelOffset);
    ASSERT_EQ(g.status, 0u) << row.name;
    EXPECT_EQ(g.db->getSupportAtLevel(row.level), row.expected) << row.name;
    lt_uint32 w = 0, h = 0;
    g.db->getDimsAtLevel(row.level, w, h);
    EXPECT_EQ(w, static_cast<lt_uint32>(row.expected.getWidth())) << row.name;
    EXPECT_EQ(h, static_cast<lt_uint32>(row.expected.getHeight())) << row.name;
  }
  // With an inner support the level-0 dimensions are the support's 500x400, not the 1000x800 grid.
  Geometry inner0(3, 1000, 800, &inner, 0);
  lt_uint32 w = 0, h = 0;
  inner0.db->getDimsAtLevel(0, w, h);
  EXPECT_EQ(w, 500u);
  EXPECT_EQ(h, 400u);
}

TEST(Geometry, SceneSupport) {
  const LTIRect inner(10, 20, 509, 419);
  Geometry g(3, 1000, 800, &inner, 0);
  LTIRect grid;
  lt_int32 level = 99;
  // At level 0 the scene is shifted by the support's upper left (10, 20): columns 0..99 become
  // 10..109 and rows 0..49 become 20..69.
  ASSERT_EQ(g.db->getSceneSupport(LTIRect(0, 0, 99, 49), 0, grid, level), 0u);
  EXPECT_EQ(grid, LTIRect(10, 20, 109, 69));
  EXPECT_EQ(level, 0);
  // A scene of 125x100 at level 2 is exactly the whole level-2 support, 2..126 by 5..104.
  ASSERT_EQ(g.db->getSceneSupport(LTIRect(0, 0, 124, 99), 2, grid, level), 0u);
  EXPECT_EQ(grid, LTIRect(2, 5, 126, 104));
  EXPECT_EQ(level, 2);
  // Each case fails with 8117. The first is 501 columns against a support 500 wide, the second
  // starts at column -1, and the third is 126 columns against 125 at level 2.
  EXPECT_EQ(g.db->getSceneSupport(LTIRect(0, 0, 500, 10), 0, grid, level), 8117u);
  EXPECT_EQ(g.db->getSceneSupport(LTIRect(-1, 0, 10, 10), 0, grid, level), 8117u);
  EXPECT_EQ(g.db->getSceneSupport(LTIRect(0, 0, 125, 10), 2, grid, level), 8117u);
}

TEST(Geometry, LockIsNeverTakenWithoutSharedAccess) {
  // A database of zero levels, built without shared access.
  Geometry g(0, 8, 4, nullptr, 0);
  EXPECT_EQ(g.db->lockIfEnabled(), 0u);
  EXPECT_EQ(g.db->unlockIfEnabled(), 0u);  // releasing a mutex not held would be 3022
  EXPECT_EQ(g.db->unlock(), 3022u);
}

TEST(Database, DuplicateReadsItsOwnStream) {
  const SmallFile file = makeSmallFile(1, {{LTIRect(0, 0, 3, 3), {true}}});
  OpenDatabase open(file.bytes);
  ASSERT_EQ(open.status, 0u);
  // The copy answers header and subband queries without a read() call of its own.
  std::unique_ptr<MG2DBInfo> copy(open.db.duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getWidth(), 32u);
  ASSERT_NE(copy->getSubband(0), nullptr);
  EXPECT_EQ(copy->getSubband(0)->getNumBlocks(), 1u);
}

}  // namespace
}  // namespace Rastrel

namespace Rastrel {
namespace {

TEST(DatabaseStream, OpenedAroundTheReadAndLeftOpenAfterAFailure) {
  const SmallFile file = makeSmallFile(1, {{LTIRect(0, 0, 3, 3), {true}}});
  auto stream = memoryStream(file.bytes);
  // The stream starts closed; read opens it for itself and closes it again on success.
  stream->close();
  MG2FileDBInfo db(*stream, false, false, false);
  ASSERT_EQ(db.read(), 0u);
  EXPECT_FALSE(stream->isOpen());
  // Loading a block needs the stream open, which openStream provides and closeStream undoes.
  ASSERT_EQ(db.openStream(), 0u);
  EXPECT_TRUE(stream->isOpen());
  MG2Block* block = nullptr;
  bool owned = false;
  ASSERT_EQ(db.getSubband(0)->getBlock(0, block, owned), 0u);
  delete block;
  ASSERT_EQ(db.closeStream(), 0u);
  EXPECT_FALSE(stream->isOpen());

  std::vector<lt_uint8> bytes = file.bytes.bytes();
  // Damages the marker of the subband's block table, as in WrongMarkers above.
  bytes[file.subbandOffset + 1] = 0xAD;
  auto damaged = memoryStream(bytes);
  damaged->close();
  MG2FileDBInfo failing(*damaged, false, false, false);
  EXPECT_EQ(failing.read(), 8106u);
  // On failure the stream stays open, and header fields parsed before the fault stay set.
  EXPECT_TRUE(damaged->isOpen());
  EXPECT_EQ(failing.getWidth(), 32u);  // the header stays
}

}  // namespace
}  // namespace Rastrel
