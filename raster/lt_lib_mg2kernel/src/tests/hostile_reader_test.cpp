// Hostile input through the generation-2 reader, one table: damaged files at
// every stage, unsupported band counts and sample types, NaN bin widths,
// lines of one sample, levels beyond the readers' range, and allocation
// failures injected everywhere; no exception escapes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "mg2_decoder.h"
#include "mg2_test_fixtures.h"
#include "mg3_mrsid_reader.h"
#include "test_support/mg2_allocation_probe.h"
#include "test_support/mg2_pyramid.h"
#include "test_support/mg2_reader_files.h"

namespace Rastrel {
namespace {

// Every hostile file of the test writer is refused at its stage with its
// status: while opening, or when its pixels are read.
TEST(Mg2ReaderHostile, WriterFilesAreRefusedAtTheirStage) {
  for (const mg2test::Fixture& f : mg2test::hostileFixtures()) {
    TestSupport::OpenedReader opened = TestSupport::openReader(f.file.bytes);
    if (f.stage == mg2test::Stage::kDatabase) {
      EXPECT_EQ(opened.status, static_cast<LT_STATUS>(f.status)) << f.name;
      continue;
    }
    ASSERT_EQ(opened.status, 0u) << f.name;
    const LTIScene whole(0, 0, opened.reader->getWidth(), opened.reader->getHeight(), 1.0);
    EXPECT_EQ(TestSupport::readScene(*opened.reader, whole).status, static_cast<LT_STATUS>(f.status)) << f.name;
  }
  for (const mg2test::Fixture& f : mg2test::wellFormedFixtures()) {
    TestSupport::OpenedReader opened = TestSupport::openReader(f.file.bytes);
    ASSERT_EQ(opened.status, 0u) << f.name;
    const LTIScene whole(0, 0, opened.reader->getWidth(), opened.reader->getHeight(), 1.0);
    EXPECT_EQ(TestSupport::readScene(*opened.reader, whole).status, 0u) << f.name;
  }
}

// Subband 0 of a 31-level 800 x 800 file (94 subbands): a table of 300 x 300
// blocks of one coefficient without bands, 1.8 MB. The rest is up to the
// caller.
mg2test::WrittenFile bigTableFile() {
  mg2test::FileSpec spec;
  spec.levels = 31;
  spec.width = spec.height = 800;
  spec.subbands.resize(mg2test::numSubbands(spec.levels));
  mg2test::SubbandSpec table;
  for (const mg2test::Rect& rect : mg2test::gridRects({0, 0, 299, 299}, 1, 1)) table.blocks.push_back({rect, {}});
  spec.subbands[0] = table;
  return mg2test::writeFile(spec);
}

// Every subband names subband 0's table: one table of 90,000 blocks read by
// 94 subbands.
mg2test::Bytes sharedBlockTableFile() {
  const mg2test::WrittenFile file = bigTableFile();
  mg2test::Bytes bytes = file.bytes;
  for (std::size_t s = 0; s < file.subbands.size(); ++s) {
    bytes = mg2test::setU32(std::move(bytes), file.subbandOffsetAt(s), static_cast<std::uint32_t>(file.subband(0).table));
  }
  return bytes;
}

// Subband s > 0 names the table at block entry s - 1 of subband 0's table,
// whose entries begin FF AC 00 00 and a count of 89,906 blocks: 94 distinct
// tables one entry apart, each in the stream, together 94 times its size.
mg2test::Bytes entryApartTablesFile() {
  const mg2test::WrittenFile file = bigTableFile();
  const std::size_t numSubbands = file.subbands.size();
  const std::size_t numBlocks = file.subband(0).blocks.size();
  const std::size_t entries = file.subband(0).table + mg2test::kBlockTableHeadSize;
  mg2test::Bytes bytes = file.bytes;
  for (std::size_t k = 0; k < numBlocks; ++k) {
    const std::size_t entry = entries + k * mg2test::blockEntrySize(1);
    bytes = mg2test::setU32(std::move(bytes), entry, 0xFFAC0000u);
    bytes = mg2test::setU32(std::move(bytes), entry + 4, static_cast<std::uint32_t>(numBlocks - numSubbands));
  }
  for (std::size_t s = 1; s < numSubbands; ++s) {
    const std::size_t table = entries + (s - 1) * mg2test::blockEntrySize(1);
    bytes = mg2test::setU32(std::move(bytes), file.subbandOffsetAt(s), static_cast<std::uint32_t>(table));
  }
  return bytes;
}

// Block tables that would cost memory out of proportion to the file, through
// the reader the bridge opens: the 64-byte file whose block table size wraps
// 64 bits, alone and as both members of a composite, and 94 distinct tables
// one entry apart, each refused with 8101 while every byte asked for while
// opening (freed or not) stays below 1 MiB. A file whose 94 subbands all name
// one 90,000-block table opens: the table is read once, so opening asks for
// less than two readings of it would cost (each about 4 MB), below 6 MiB.
TEST(Mg2ReaderHostile, BlockTablesOutOfProportionAreRefusedWithinAMegabyte) {
  struct Row {
    const char* what;
    mg2test::Bytes bytes;
    LT_STATUS status;
    std::size_t limit;
  };
  const Row rows[] = {{"file", mg2test::wrappingBlockTableFile(), LT_STS_MG2_ShortRead, std::size_t{1} << 20},
                      {"composite", mg2test::wrappingBlockTableComposite(), LT_STS_MG2_ShortRead, std::size_t{1} << 20},
                      {"entry_apart_tables", entryApartTablesFile(), LT_STS_MG2_ShortRead, std::size_t{1} << 20},
                      {"shared_table", sharedBlockTableFile(), 0, std::size_t{6} << 20}};
  for (const Row& row : rows) {
    auto stream = TestSupport::memoryStream(row.bytes);
    MrSIDImageReaderMG3 reader(stream.get(), nullptr, 1, 3);
    LT_STATUS status = 0;
    std::size_t total = 0;
    std::size_t largest = 0;
    {
      TestSupport::AllocationProbe probe;
      status = reader.initialize();
      total = probe.total();
      largest = probe.largest();
    }
    EXPECT_EQ(status, row.status) << row.what;
    EXPECT_LT(total, row.limit) << row.what;
    RecordProperty(std::string(row.what) + "_bytes_allocated", std::to_string(total));
    RecordProperty(std::string(row.what) + "_largest_allocation", std::to_string(largest));
  }
}

struct HostileCase {
  const char* what;
  std::function<LT_STATUS()> run;
  LT_STATUS status;
};

mg2test::Bytes pyramidBytes(std::int64_t w, std::int64_t h, int levels, int bands, float binWidth,
                            std::vector<mg2test::ClassicalRecord> records = {}) {
  const TestSupport::Pyramid pyramid = TestSupport::randomPyramid(w, h, levels, bands, binWidth, 9);
  return mg2test::writeFile(TestSupport::pyramidFileSpec(pyramid, {}, mg2test::classicalBlock(records))).bytes;
}

// The whole image read at magnification 1; every sample must be `expected`
// when given.
LT_STATUS readWhole(const mg2test::Bytes& bytes, std::optional<lt_uint8> expected = std::nullopt) {
  TestSupport::OpenedReader opened = TestSupport::openReader(bytes);
  if (opened.status != 0) return opened.status;
  const LTIScene whole(0, 0, opened.reader->getWidth(), opened.reader->getHeight(), 1.0);
  const TestSupport::SceneRead read = TestSupport::readScene(*opened.reader, whole);
  if (expected)
    for (const auto& band : read.bands)
      for (lt_uint8 v : band)
        if (v != *expected) return 99;
  return read.status;
}

TEST(Mg2ReaderHostile, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto dims = [](double mag) {
    TestSupport::OpenedReader opened = TestSupport::openReader(pyramidBytes(40, 30, 2, 1, 1.0f));
    uint32_t w = 0, h = 0;
    return opened.reader->getDimsAtMag(mag, w, h);
  };
  const auto floorAt = [](double dim, double mag) {
    TestSupport::OpenedReader opened = TestSupport::openReader(pyramidBytes(40, 30, 2, 1, 1.0f));
    double result = 0;
    return opened.reader->getDimAtMagFloor(dim, mag, result);
  };
  const std::vector<HostileCase> cases = {
      {"two bands read", [&] {
         return readWhole(pyramidBytes(16, 16, 1, 2, 1.0f, {mg2test::classicalUint32("IMAGE::COLOR_SCHEME", 10)}));
       }, 50601},
      {"signed 32-bit data without a range", [&] {
         return readWhole(pyramidBytes(16, 16, 1, 1, 1.0f, {mg2test::classicalUint32("IMAGE::DATA_TYPE", 12)}));
       }, 50602},
      {"NaN bin width", [&] { return readWhole(pyramidBytes(16, 16, 2, 3, nan), lt_uint8{0}); }, 0},
      {"one column, three levels", [&] { return readWhole(pyramidBytes(1, 37, 3, 1, 1.0f)); }, 0},
      {"one row, four levels", [&] { return readWhole(pyramidBytes(29, 1, 4, 3, 1.0f)); }, 0},
      {"one pixel, five levels", [&] { return readWhole(pyramidBytes(1, 1, 5, 1, 1.0f)); }, 0},
      {"2 x 3, three levels", [&] { return readWhole(pyramidBytes(2, 3, 3, 1, 1.0f)); }, 0},
      {"magnification 2^200", [&] { return dims(std::ldexp(1.0, 200)); }, 2020},
      {"magnification 2^-200", [&] { return dims(std::ldexp(1.0, -200)); }, 2020},
      {"magnification 2^40", [&] { return dims(std::ldexp(1.0, 40)); }, 2020},
      {"floor at 2^10 of 2^30", [&] { return floorAt(std::ldexp(1.0, 30), 1024.0); }, 2020},
      {"floor at 2^-126", [&] { return floorAt(101, std::ldexp(1.0, -126)); }, 0},
  };
  for (const HostileCase& c : cases) EXPECT_EQ(c.run(), c.status) << c.what;
}

// Allocation failures injected at every allocation of opening and of a
// strip-wise read: only the documented statuses come back, nothing escapes,
// and the reader stays usable.
TEST(Mg2ReaderHostile, AllocationFailures) {
  const mg2test::Bytes bytes = pyramidBytes(40, 30, 2, 3, 1.0f, {mg2test::noDitherRecord()});
  std::set<LT_STATUS> seen;
  for (std::size_t n = 0;; ++n) {
    auto stream = TestSupport::memoryStream(bytes);
    MG2ImageReader reader(stream.get(), nullptr, 1, 3);
    LT_STATUS status = 0;
    bool failed = false;
    {
      TestSupport::FailingAllocation failing(n);
      status = reader.initialize();
      failed = failing.failed();
    }
    if (!failed) {
      ASSERT_EQ(status, 0u);
      break;
    }
    EXPECT_TRUE(status == 0 || status == 8 || status == 50603) << n << ": " << status;
    seen.insert(status);
  }
  EXPECT_TRUE(seen.count(8) == 1 && seen.count(50603) == 1);

  TestSupport::OpenedReader opened = TestSupport::openReader(bytes);
  ASSERT_EQ(opened.status, 0u);
  MG2ImageReader& reader = *opened.reader;
  ASSERT_EQ(reader.setStripHeight(8), 0u);
  const LTIScene scene(0, 0, 40, 30, 1.0);
  LTISceneBuffer buffer(*reader.getPixelProps(), 40, 8, nullptr);
  std::set<LT_STATUS> readStatuses;
  for (std::size_t n = 0;; ++n) {
    bool failed = false;
    LT_STATUS status = 0;
    {
      TestSupport::FailingAllocation failing(n);
      status = reader.decodeBegin(scene);
      for (int k = 0; k < 4 && status == 0; ++k) status = reader.decodeStrip(buffer, scene);
      failed = failing.failed();
    }
    EXPECT_EQ(reader.decodeEnd(), 0u);
    if (!failed) {
      ASSERT_EQ(status, 0u);
      break;
    }
    EXPECT_EQ(status, 8114u) << n;
    readStatuses.insert(status);
  }
  EXPECT_EQ(readStatuses.count(8114), 1u);

  // The constructors turn exhausted memory into LTUtilException(8).
  for (std::size_t n = 0; n < 3; ++n) {
    try {
      TestSupport::FailingAllocation failing(n);
      MG2ImageReader constructed(LTFileSpec("missing.sid"), false, 1, 3);
    } catch (const LTUtilException& e) {
      EXPECT_EQ(e.getStatusCode(), 8u);
    }
  }
}

}  // namespace
}  // namespace Rastrel
