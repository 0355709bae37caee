// Files from the test-file writer, which is written apart from the reader:
// every well-formed form reads and decodes (whole and in strips) to the
// writer's quantised coefficients with the writer's band ends and record
// sizes; every hostile file is refused at its stage with its status; the
// product's header writers give the writer's bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "mg2_fileDBInfo.h"
#include "mg2_test_fixtures.h"
#include "test_support/mg2_allocation_probe.h"
#include "test_support/mg2_bytes.h"
#include "test_support/mg2_subband_decode.h"

namespace Rastrel {
namespace {

using mg2test::Fixture;
using mg2test::Stage;
using mg2test::WrittenFile;
using mg2test::WrittenSubband;

std::unique_ptr<LTIODynamicMemStream> streamOf(const mg2test::Bytes& bytes) { return TestSupport::memoryStream(bytes); }

LTIRect rectOf(const mg2test::Rect& r) { return LTIRect(r.x0, r.y0, r.x1, r.y1); }

// The union of a written subband's blocks.
LTIRect areaOf(const WrittenSubband& subband) {
  LTIRect area = rectOf(subband.blocks.front().rect);
  for (const auto& block : subband.blocks) area.unionWith(rectOf(block.rect));
  return area;
}

// The writer's coefficients of every band placed over the area.
std::vector<TestSupport::Plane> expectedPlanes(const WrittenSubband& subband, const LTIRect& area, lt_uint32 bands) {
  std::vector<TestSupport::Plane> planes(bands, TestSupport::Plane(std::size_t(area.getWidth()) * area.getHeight(), 0));
  for (const auto& block : subband.blocks) {
    for (lt_uint32 b = 0; b < bands && b < block.bands.size(); ++b) {
      if (!block.bands[b]) continue;
      const auto& values = block.bands[b]->coefficients;
      const auto width = block.rect.width();
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::int64_t x = block.rect.x0 + std::int64_t(i) % width - area.uLeft.x;
        const std::int64_t y = block.rect.y0 + std::int64_t(i) / width - area.uLeft.y;
        planes[b][std::size_t(y * area.getWidth() + x)] = values[i];
      }
    }
  }
  return planes;
}

// Band ends and record sizes of every block as the writer laid them out,
// except that a metadata offset the reader ignores (its block out of order)
// leaves the last band running to two bytes before the end.
void expectLayout(MG2SubbandInfo& info, const WrittenSubband& subband, lt_uint32 bands, const std::string& name,
                  const WrittenFile& file, lt_uint32 metadataOffset) {
  for (lt_uint32 k = 0; k < subband.blocks.size(); ++k) {
    MG2Block* block = nullptr;
    bool owned = false;
    ASSERT_EQ(info.getBlock(k, block, owned), 0u) << name << " block " << k;
    std::unique_ptr<MG2Block> holder(owned ? block : nullptr);
    EXPECT_EQ(block->getRect(), rectOf(subband.blocks[k].rect)) << name;
    for (lt_uint32 b = 0; b < bands; ++b) {
      const bool present = b < subband.blocks[k].bands.size() && subband.blocks[k].bands[b].has_value();
      ASSERT_EQ(block->getBand(b) != nullptr, present) << name << " block " << k << " band " << b;
      if (!present) continue;
      const auto& written = *subband.blocks[k].bands[b];
      auto* band = static_cast<FileBand*>(block->getBand(b));
      const bool unseenMetadata = file.metadataAt != 0 && written.end == file.metadataAt && metadataOffset == 0;
      const std::size_t end = unseenMetadata ? file.bytes.size() - 2 : written.end;
      EXPECT_EQ(band->getBandEnd(), end) << name << " block " << k << " band " << b;
      ASSERT_EQ(band->getNumRecords(), written.records.size()) << name;
      for (lt_uint32 r = 0; r < written.records.size(); ++r) {
        const std::size_t expected = written.records[r].size + (r + 1 == written.records.size() ? end - written.end : 0);
        EXPECT_EQ(band->getRecordSize(r), expected) << name << " record " << r;
        const lt_uint8* data = nullptr;
        lt_uint32 size = 0;
        ASSERT_EQ(band->getRecord(r, data, size), 0u);
        EXPECT_EQ(size, band->getRecordSize(r) + 2) << name << " record " << r;
      }
      EXPECT_EQ(band->getBinWidth(), written.binWidth) << name;
    }
  }
}

class WellFormed : public ::testing::TestWithParam<Fixture> {};

TEST_P(WellFormed, ReadsAndDecodesToTheWritersCoefficients) {
  const Fixture& fixture = GetParam();
  const WrittenFile& file = fixture.file;
  for (const bool cache : {false, true}) {
    auto stream = streamOf(file.bytes);
    MG2FileDBInfo db(*stream, true, true, cache);
    ASSERT_EQ(db.read(), 0u) << fixture.name;
    EXPECT_EQ(db.getVersion()[0], file.version.major);
    EXPECT_EQ(db.getVersion()[1], file.version.minor);
    EXPECT_EQ(db.getDataPosition(), file.dataPosition.value_or(0)) << fixture.name;
    ASSERT_EQ(db.getNumSubbands(), file.subbands.size());
    for (lt_uint32 s = 0; s < file.subbands.size(); ++s) {
      MG2SubbandInfo* info = db.getSubband(s);
      const bool present = file.subbands[s].has_value() && !file.subbands[s]->blocks.empty();
      ASSERT_EQ(info != nullptr, present) << fixture.name << " subband " << s;
      if (!present) continue;
      const WrittenSubband& subband = *file.subbands[s];
      EXPECT_EQ(info->getDitherOffsets()[0], subband.ditherX);
      EXPECT_EQ(info->getDitherOffsets()[1], subband.ditherY);
      expectLayout(*info, subband, db.getNumBands(), fixture.name, file, db.getMetadataOffset());
      const LTIRect area = areaOf(subband);
      const auto expected = expectedPlanes(subband, area, db.getNumBands());
      for (const lt_int32 strip : {area.getHeight(), 1, 3, 5}) {
        std::vector<TestSupport::Plane> planes;
        ASSERT_EQ(TestSupport::decodeSubbandIndices(*info, area, strip, planes), 0u)
            << fixture.name << " strips of " << strip;
        EXPECT_EQ(planes, expected) << fixture.name << " strips of " << strip;
      }
    }
  }
}

std::string nameOf(const ::testing::TestParamInfo<Fixture>& row) {
  std::string name = row.param.name;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Writer, WellFormed, ::testing::ValuesIn(mg2test::wellFormedFixtures()), nameOf);

class HostileFile : public ::testing::TestWithParam<Fixture> {};

TEST_P(HostileFile, IsRefusedAtItsStage) {
  const Fixture& fixture = GetParam();
  auto stream = streamOf(fixture.file.bytes);
  MG2FileDBInfo db(*stream, true, true, false);
  LT_STATUS readStatus = 0;
  {
    // Refused before anything grows with a count: every byte the reading
    // asked for, freed or not, stays below 1 MiB.
    TestSupport::AllocationProbe probe;
    readStatus = db.read();
    if (fixture.stage == Stage::kDatabase) {
      EXPECT_LT(probe.total(), std::size_t{1} << 20) << fixture.what;
    }
  }
  if (fixture.stage == Stage::kDatabase) {
    EXPECT_EQ(readStatus, static_cast<LT_STATUS>(fixture.status)) << fixture.what;
    return;
  }
  ASSERT_EQ(readStatus, 0u) << fixture.what;
  LT_STATUS blockStatus = 0;
  LT_STATUS decodeStatus = 0;
  for (lt_uint32 s = 0; s < db.getNumSubbands() && blockStatus == 0 && decodeStatus == 0; ++s) {
    MG2SubbandInfo* info = db.getSubband(s);
    if (info == nullptr) continue;
    for (lt_uint32 k = 0; k < info->getNumBlocks() && blockStatus == 0; ++k) {
      MG2Block* block = nullptr;
      bool owned = false;
      blockStatus = info->getBlock(k, block, owned);
      if (owned) delete block;
    }
    if (blockStatus != 0) break;
    const LTIRect area = info->getSupport();
    std::vector<TestSupport::Plane> planes;
    decodeStatus = TestSupport::decodeSubbandIndices(*info, area, 2, planes);
  }
  if (fixture.stage == Stage::kBlock) {
    EXPECT_EQ(blockStatus, static_cast<LT_STATUS>(fixture.status)) << fixture.what;
  } else {
    EXPECT_EQ(blockStatus, 0u) << fixture.what;
    EXPECT_EQ(decodeStatus, static_cast<LT_STATUS>(fixture.status)) << fixture.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Writer, HostileFile, ::testing::ValuesIn(mg2test::hostileFixtures()), nameOf);

// One level on a 16 x 16 grid: subband 0 holds two blocks without bands, so
// its table alone fills its region up to subband 1's table; subband 1 one
// block with a band; subband 2 is absent; subband 3, the last, two blocks
// without bands, so its table ends at the metadata block or two bytes before
// the end of the file.
WrittenFile regionFile(bool metadata) {
  const mg2test::BlockSpec left{{0, 0, 3, 7}, {}};
  const mg2test::BlockSpec right{{4, 0, 7, 7}, {}};
  mg2test::FileSpec spec;
  spec.levels = 1;
  spec.width = spec.height = 16;
  spec.subbands.resize(4);
  spec.subbands[0] = mg2test::SubbandSpec{0, 0, {left, right}};
  spec.subbands[1] = mg2test::SubbandSpec{0, 0, {mg2test::BlockSpec{{0, 0, 7, 7}, {mg2test::BandSpec{}}}}};
  spec.subbands[3] = mg2test::SubbandSpec{0, 0, {left, right}};
  if (metadata) spec.metadata = mg2test::classicalBlock({});
  return mg2test::writeFile(spec);
}

// Loads every block of every subband; the first failure's status.
LT_STATUS loadEveryBlock(MG2FileDBInfo& db) {
  for (lt_uint32 s = 0; s < db.getNumSubbands(); ++s) {
    MG2SubbandInfo* info = db.getSubband(s);
    for (lt_uint32 k = 0; info != nullptr && k < info->getNumBlocks(); ++k) {
      MG2Block* block = nullptr;
      bool owned = false;
      const LT_STATUS status = info->getBlock(k, block, owned);
      if (owned) delete block;
      if (status != 0) return status;
    }
  }
  return 0;
}

// A block table may lie anywhere in the stream, before or after its
// subband's data, in any order, and several subbands may name one table:
// such files open, the subbands that name one offset sharing its table.
// A table that passes the end of the stream is refused with 8101, and so
// are distinct tables that together hold more bytes than the stream (each
// counted once however many subbands name it). A block header or entry that
// is not one (an offset into another table) is 8106.
TEST(BlockTableRegions, TablesAnywhereInTheStreamOpenAndOversubscribedOnesAreRefused) {
  const WrittenFile plain = regionFile(false);
  const WrittenFile withMetadata = regionFile(true);
  const std::size_t tableEnd0 = plain.subband(0).table + mg2test::kBlockTableHeadSize + 2 * mg2test::blockEntrySize(1);
  ASSERT_EQ(tableEnd0, plain.subband(1).table);
  ASSERT_EQ(withMetadata.subband(3).end, withMetadata.metadataAt);
  ASSERT_EQ(plain.subband(3).end + 2, plain.bytes.size());
  const auto offsetsTo = [&](std::size_t table) {
    mg2test::Bytes bytes = plain.bytes;
    for (std::size_t s = 0; s < 4; ++s) bytes = mg2test::setU32(bytes, plain.subbandOffsetAt(s), std::uint32_t(table));
    return bytes;
  };
  // Subband 0's table runs to the stream's end over subband 1's and 3's:
  // in the stream on its own, but the three distinct tables together are
  // larger than the stream.
  const std::size_t blocksToTheEnd =
      (plain.bytes.size() - plain.subband(0).table - mg2test::kBlockTableHeadSize) / mg2test::blockEntrySize(1);
  const struct {
    const char* name;
    mg2test::Bytes bytes;
    LT_STATUS status;
    std::vector<lt_uint32> blocks;  // per subband, when it opens
    std::size_t distinctTables;
    LT_STATUS loadStatus;  // loading every block
  } rows[] = {
      {"tables fill their regions", plain.bytes, 0, {2, 1, 0, 2}, 3, 0},
      {"the last table fills its region up to the metadata", withMetadata.bytes, 0, {2, 1, 0, 2}, 3, 0},
      {"the metadata offset on the last table's last byte",
       mg2test::setU32(withMetadata.bytes, *withMetadata.metadataOffsetAt, std::uint32_t(withMetadata.metadataAt - 1)),
       0, {2, 1, 0, 2}, 3, 0},
      {"the last table runs into the two final bytes", mg2test::cut(plain.bytes, plain.bytes.size() - 1), 0,
       {2, 1, 0, 2}, 3, 0},
      {"the last table ends the file", mg2test::cut(plain.bytes, plain.bytes.size() - 2), 0, {2, 1, 0, 2}, 3, 0},
      // Subband 0 now ends at the table before its band: the band is refused
      // when its block loads.
      {"subbands 0 and 1 swapped",
       mg2test::setU32(mg2test::setU32(plain.bytes, plain.subbandOffsetAt(0), std::uint32_t(plain.subband(1).table)),
                       plain.subbandOffsetAt(1), std::uint32_t(plain.subband(0).table)),
       0, {1, 2, 0, 2}, 3, 8106},
      {"every subband names subband 0's table", offsetsTo(plain.subband(0).table), 0, {2, 2, 2, 2}, 1, 0},
      {"every subband names the last table", offsetsTo(plain.subband(3).table), 0, {2, 2, 2, 2}, 1, 0},
      {"the last table one entry past the stream", mg2test::setU32(plain.bytes, plain.subband(3).blockCountAt, 3),
       8101, {}, 0, 0},
      {"the last table one byte past the stream", mg2test::cut(plain.bytes, plain.bytes.size() - 3), 8101, {}, 0, 0},
      {"subband 0's table runs over the others to the stream's end",
       mg2test::setU32(plain.bytes, plain.subband(0).blockCountAt, std::uint32_t(blocksToTheEnd)), 8101, {}, 0, 0},
      // Subband 1's header read as subband 0's third entry: not a block.
      {"subband 0's table one entry longer", mg2test::setU32(plain.bytes, plain.subband(0).blockCountAt, 3), 8106, {},
       0, 0},
      {"subband 1 starts on subband 0's last table byte",
       mg2test::setU32(plain.bytes, plain.subbandOffsetAt(1), std::uint32_t(tableEnd0 - 1)), 8106, {}, 0, 0},
  };
  for (const auto& row : rows) {
    for (const bool cache : {false, true}) {
      auto stream = streamOf(row.bytes);
      MG2FileDBInfo db(*stream, true, true, cache);
      const LT_STATUS status = db.read();
      EXPECT_EQ(status, row.status) << row.name;
      if (status != 0 || row.status != 0) continue;
      std::set<const MG2FileBlockTable*> tables;
      for (lt_uint32 s = 0; s < 4; ++s) {
        const auto* info = static_cast<const MG2FileSubbandInfo*>(db.getSubband(s));
        EXPECT_EQ(info == nullptr ? 0 : info->getNumBlocks(), row.blocks[s]) << row.name << " subband " << s;
        if (info != nullptr) tables.insert(&info->getTable());
      }
      EXPECT_EQ(tables.size(), row.distinctTables) << row.name;
      EXPECT_EQ(loadEveryBlock(db), row.loadStatus) << row.name;
    }
  }
}

std::vector<lt_uint8> writtenBy(const std::function<LT_STATUS(LTIOStreamInf&)>& write) {
  auto stream = TestSupport::memoryStream(std::vector<lt_uint8>());
  EXPECT_EQ(write(*stream), 0u);
  return std::vector<lt_uint8>(stream->getData(), stream->getData() + stream->getDataSize());
}

TEST(ProductHeaderWriters, GiveTheTestWritersBytes) {
  MG2MainHeader main(3, 1, 640, 480);
  mg2test::MainHeaderFields fields;
  fields.version = mg2test::kVersion110;
  fields.bands = 3;
  fields.levels = 1;
  fields.width = 640;
  fields.height = 480;
  for (lt_uint32 s = 0; s < 4; ++s) {
    main.setSubbandOffset(s, 1000 + 77 * s);
    fields.subbandOffsets.push_back(1000 + 77 * s);
  }
  main.setMetadataOffset(0xABCDEF);
  main.setSupport(LTIRect(3, 4, 300, 200), 1);
  mg2test::Bytes expected;
  mg2test::putMainHeaderFields(expected, fields);
  mg2test::putMetadataOffsetBlock(expected, 0xABCDEF);
  mg2test::putSupportBlock(expected, mg2test::Rect{3, 4, 300, 200}, 1);
  EXPECT_EQ(writtenBy([&](LTIOStreamInf& s) { return main.write(s); }), expected);

  const MG2BlockHeader head(17, 9, 200);
  EXPECT_EQ(writtenBy([&](LTIOStreamInf& s) { return head.write(s); }), mg2test::blockTableHead(17, 9, 200));

  MG2BlockEntry entry(3, LTIRect(64, 0, 127, 63));
  entry.setDataOffset(0, 4096);
  entry.setDataOffset(2, 8192);
  EXPECT_EQ(writtenBy([&](LTIOStreamInf& s) { return entry.write(s); }),
            mg2test::blockEntry({4096, 0, 8192}, mg2test::Rect{64, 0, 127, 63}));

  mg2test::CodeTable table;
  table.counts[1] = 2;
  table.counts[2] = 3;
  table.values = {180, 0, 101, 5, 200};
  MG2BandHeader band(LTIPoint(20, 9), LTIPoint(8, 4), 0.75f);
  band.setHuffmanTables(table.counts.data(), table.values.data());
  std::vector<std::uint32_t> offsets;
  for (lt_uint32 r = 0; r < band.getNumRecords(); ++r) {
    band.setRecordOffset(r, 5000 + 13 * r);
    offsets.push_back(5000 + 13 * r);
  }
  ASSERT_EQ(offsets.size(), 9u);
  EXPECT_EQ(writtenBy([&](LTIOStreamInf& s) { return band.write(s); }), mg2test::bandHeader(table, 0.75f, 8, 4, offsets));
}

}  // namespace
}  // namespace Rastrel
