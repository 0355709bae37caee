// MSP tables: the full table's entries and the partial table's scans, with
// the counting stream telling how far each scan read.
#include <gtest/gtest.h>

#include "lt_assert.h"
#include "lti_io_buffered_stream.h"
#include "mg3_plane_test_helpers.h"

namespace Rastrel {
namespace {

using namespace TestSupport;
using mg3test::HeaderFields;
using mg3test::PlaneContent;

int g_assertions = 0;
void countAssertion(const char*, const char*, int) { ++g_assertions; }

// Counts assertions instead of reporting them while it lives.
struct AssertionCounter {
  AssertionCounter() : previous(ltGetAssertHandler()) {
    g_assertions = 0;
    ltSetAssertHandler(countAssertion);
  }
  ~AssertionCounter() { ltSetAssertHandler(previous); }
  LTAssertHandler previous;
};

const mg3test::MspPlace& mspOf(const mg3test::PlaneFile& file, lt_uint32 subblock) {
  for (const auto& m : file.layout.msps)
    if (m.subband == 0 && m.subblock == subblock) return m;
  throw std::out_of_range("no such msp");
}

// One subband (no levels) of `cols` x 2 subblocks, 1 band, 4 planes; every
// subblock has data except those listed.
mg3test::PlaneFile rowFile(lt_uint32 cols, const std::vector<lt_uint32>& empty) {
  const HeaderFields f = mg3test::headerFields(cols * 4, 8, 0, 4, 1, 4);
  PlaneContent content;
  for (lt_uint32 j = 0; j < 2 * cols; ++j) {
    if (std::find(empty.begin(), empty.end(), j) != empty.end()) continue;
    content.push_back({0, j, {{1 + j % 2, {static_cast<std::uint8_t>(j)}, false, 0}, {3, {0x33, 0x44}, true, 0}}});
  }
  return mg3test::planeFile(f, content, mg3test::planesetOptions(1, 2, 1));
}

struct Found {
  bool found = false;
  MG3PlaneDesc desc;
  lt_int64 data = 0;
  lt_int64 length = 0;
};

Found find(MG3MSPTable& table, MG3FilePlaneReader& reader, lt_uint32 subblock) {
  Found f;
  EXPECT_EQ(table.findMSP(MG3PlaneDesc(0, subblock), reader, f.found, f.desc, f.data, f.length), 0u);
  return f;
}

TEST(MG3FilePlaneReader, FindPlanesStopsAtTheTargetsFirstRecordOrReportsNothing) {
  // Subblock 1 empty: the walk from subblock 0 crosses it with one skip.
  const mg3test::PlaneFile file = rowFile(4, {1});
  PlaneImage image(file.bytes, 3);
  ASSERT_EQ(image.open(), 0u);
  auto client = image.client();
  auto& reader = static_cast<MG3FilePlaneStoreClient&>(*client).getReader();
  ASSERT_EQ(reader.openStream(), 0u);
  const auto& from = mspOf(file, 0);
  MG3PlaneDesc got;
  lt_int64 length = 0;
  lt_int64 data = 0;
  ASSERT_EQ(reader.findPlanes(MG3PlaneDesc(0, 0, 0, from.index), static_cast<lt_int64>(from.lengthOffset),
                              static_cast<lt_int64>(from.dataOffset), 2, got, length, data),
            0u);
  // The record after the skip is the target's first coded plane (plane 1 of subblock 2).
  EXPECT_EQ(got, MG3PlaneDesc(0, 2, 0, 1));
  EXPECT_EQ(length, static_cast<lt_int64>(mspOf(file, 2).lengthOffset));
  EXPECT_EQ(data, static_cast<lt_int64>(mspOf(file, 2).dataOffset));
  {
    AssertionCounter counter;  // a target in the next row is a caller's error
    ASSERT_EQ(reader.findPlanes(MG3PlaneDesc(0, 0, 0, from.index), static_cast<lt_int64>(from.lengthOffset),
                                static_cast<lt_int64>(from.dataOffset), 5, got, length, data),
              0u);
    EXPECT_EQ(g_assertions, 1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(data, 0);
  }
}

TEST(MG3PartialMSPTable, ScansFromTheRowEntryOrTheCacheAndOnlyWhenNeeded) {
  const lt_uint32 cols = 120;
  const mg3test::PlaneFile file = rowFile(cols, {cols});  // the second row's first subblock is empty
  PlaneImage image(file.bytes, 3);
  ASSERT_EQ(image.open(), 0u);
  ASSERT_EQ(image.source.getMemoryModel(), 3);
  auto client = image.client();
  auto& reader = static_cast<MG3FilePlaneStoreClient&>(*client).getReader();
  MG3MSPTable& table = *image.source.getFilePlaneStore()->getMSPTable();
  ASSERT_EQ(reader.openStream(), 0u);
  // The bytes a scan reads, as the reader reads them (its stream reads the
  // file in blocks).
  const auto& stream = dynamic_cast<const LTIOBufferedStream&>(*reader.getStream());
  const auto bytesFor = [&](lt_uint32 subblock, Found& f) {
    const lt_uint64 before = stream.getBytesRead();
    f = find(table, reader, subblock);
    return stream.getBytesRead() - before;
  };
  const auto expectAt = [&](const Found& f, lt_uint32 subblock) {
    EXPECT_TRUE(f.found) << subblock;
    EXPECT_EQ(f.desc.subblock(), subblock);
    EXPECT_EQ(f.length, static_cast<lt_int64>(mspOf(file, subblock).lengthOffset)) << subblock;
    EXPECT_EQ(f.data, static_cast<lt_int64>(mspOf(file, subblock).dataOffset)) << subblock;
  };
  Found f;
  EXPECT_EQ(bytesFor(0, f), 0u);  // the row's first subblock: no scan
  expectAt(f, 0);
  EXPECT_EQ(reader.getFindCache()->valid, false);
  const lt_uint64 far = bytesFor(100, f);  // from the row entry
  expectAt(f, 100);
  EXPECT_GT(far, 6u * 64);
  EXPECT_LE(bytesFor(101, f), 2u * 64);  // from the cache
  expectAt(f, 101);
  EXPECT_GT(bytesFor(50, f), 2u * 64);  // left of the cache: from the row entry again
  expectAt(f, 50);
  EXPECT_EQ(reader.getFindCache()->desc.subblock(), 50u);
  // A target without data answers at once and leaves the cache.
  EXPECT_EQ(bytesFor(cols, f), 0u);
  EXPECT_FALSE(f.found);
  EXPECT_EQ(reader.getFindCache()->desc.subblock(), 50u);
  // The second row begins at its second subblock.
  EXPECT_EQ(bytesFor(cols + 1, f), 0u);
  expectAt(f, cols + 1);
  bytesFor(cols + 7, f);
  expectAt(f, cols + 7);
  // Adding a subblock again only sets its bit again.
  EXPECT_EQ(table.addMSP(MG3PlaneDesc(0, 3, 0, 1), MG3MSPEntry(1, 1)), 0u);
  expectAt(find(table, reader, 3), 3);
}

TEST(MG3FullMSPTable, KeepsTheFirstEntryAndAnswersOnlyFromIt) {
  const mg3test::PlaneFile file = rowFile(4, {});
  PlaneImage image(file.bytes, 2);
  ASSERT_EQ(image.open(), 0u);
  auto client = image.client();
  auto& reader = static_cast<MG3FilePlaneStoreClient&>(*client).getReader();
  const MG3ImageInfo& info = *image.image.getImageInfo();
  const lt_uint32 subblocks[] = {info.getNumSubblocks(0)};
  std::unique_ptr<MG3FullMSPTable> table(MG3FullMSPTable::create(info, 1, subblocks, 2, 4, 1000));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->addMSP(MG3PlaneDesc(0, 2, 1, 3), MG3MSPEntry(40, 50)), 0u);
  ASSERT_EQ(table->addMSP(MG3PlaneDesc(0, 2, 0, 1), MG3MSPEntry(60, 70)), 0u);  // ignored
  EXPECT_EQ(table->getNumEntries(), 1u);
  Found f;
  EXPECT_EQ(table->findMSP(MG3PlaneDesc(0, 2), reader, f.found, f.desc, f.data, f.length), 0u);
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.desc, MG3PlaneDesc(0, 2, 1, 3));
  EXPECT_EQ(f.length, 40);
  EXPECT_EQ(f.data, 50);
  for (const MG3PlaneDesc& miss : {MG3PlaneDesc(0, 2, 0, 0), MG3PlaneDesc(0, 1), MG3PlaneDesc(0, 99), MG3PlaneDesc(3, 0)}) {
    EXPECT_EQ(table->findMSP(miss, reader, f.found, f.desc, f.data, f.length), 0u);
    EXPECT_FALSE(f.found) << miss.to_string();
    EXPECT_EQ(f.desc, MG3PlaneDesc(0, 0, 0, 0));
    EXPECT_EQ(f.data, 0);
    EXPECT_EQ(f.length, 0);
  }
  // Kept sparse when the subband has more subblocks than the limit: same answers.
  std::unique_ptr<MG3FullMSPTable> sparse(MG3FullMSPTable::create(info, 1, subblocks, 2, 4, 1));
  ASSERT_EQ(sparse->addMSP(MG3PlaneDesc(0, 2, 1, 3), MG3MSPEntry(40, 50)), 0u);
  ASSERT_EQ(sparse->addMSP(MG3PlaneDesc(0, 2, 0, 1), MG3MSPEntry(60, 70)), 0u);
  EXPECT_EQ(sparse->findMSP(MG3PlaneDesc(0, 2), reader, f.found, f.desc, f.data, f.length), 0u);
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.length, 40);
  EXPECT_EQ(sparse->findMSP(MG3PlaneDesc(0, 3), reader, f.found, f.desc, f.data, f.length), 0u);
  EXPECT_FALSE(f.found);
}

}  // namespace
}  // namespace Rastrel
