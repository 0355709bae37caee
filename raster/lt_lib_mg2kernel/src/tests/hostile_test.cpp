// Damaged files: each gives its status, with no allocation larger than the
// file (or the decoded rectangle, or a fixed 1 KiB) under the sanitizers.

#include <gtest/gtest.h>

#include <functional>

#include "mg2_fileDBInfo.h"
#include "test_support/mg2_allocation_probe.h"
#include "test_support/mg2_bytes.h"
#include "test_support/mg2_small_file.h"
#include "test_support/mg2_subband_decode.h"

namespace Rastrel {
namespace {

using TestSupport::AllocationProbe;
using TestSupport::Bytes;
using TestSupport::makeSmallFile;
using TestSupport::memoryStream;
using TestSupport::SmallBlock;
using TestSupport::SmallFile;
using TestSupport::SmallFileOptions;

// Positions inside the first band header of a small file (one code value).
constexpr lt_uint32 kRecordWidthAt = 2 + 16 + 1 + 4;
// With one code value the band header is marker (2), counts (16), the value (1) and bin width (4).
// That puts record width at 23, height at 27 and the record offset table at 31.
constexpr lt_uint32 kRecordHeightAt = kRecordWidthAt + 4;
constexpr lt_uint32 kRecordTableAt = kRecordHeightAt + 4;

// One damaged-file row: the name, a function that builds the bytes, and the status from reading or
// decoding them.
struct HostileCase {
  const char* name;
  std::function<std::vector<lt_uint8>()> make;
  LT_STATUS status;
};

// One block covering inclusive corners 0..3 on both axes, with one flag for its single band.
const SmallBlock kBlock{LTIRect(0, 0, 3, 3), {true}};

// Copies the file and overwrites one 32-bit value at the given position.
std::vector<lt_uint8> patched(const SmallFile& file, lt_uint32 at, lt_uint32 value) {
  Bytes bytes = file.bytes;
  bytes.patchU32(at, value);
  return bytes.bytes();
}

// Builds a one-band, one-block file with the given code counts, values and record data in hex.
// This lets each row damage only the code table or the records.
SmallFile withTable(std::vector<lt_uint8> counts, std::vector<lt_uint8> values, const char* data,
                    const LTIRect& rect = kBlock.rect) {
  SmallFileOptions options;
  options.counts = std::move(counts);
  options.values = std::move(values);
  options.recordData = data;
  return makeSmallFile(1, {{rect, {true}}}, options);
}

const HostileCase kCases[] = {
    {"recordWidthZero",
     [] {
       const SmallFile f = makeSmallFile(1, {kBlock});
       return patched(f, f.bandOffsets[0][0] + kRecordWidthAt, 0);
     },
     8106},
    {"recordHeightNegative",
     [] {
       const SmallFile f = makeSmallFile(1, {kBlock});
       // All ones read as a negative height, which the reader rejects with 8106.
       return patched(f, f.bandOffsets[0][0] + kRecordHeightAt, 0xFFFFFFFF);
     },
     8106},
    {"decreasingRecordOffsets",
     [] {
       const SmallFile f = makeSmallFile(1, {kBlock});
       Bytes b = f.bytes;
       // Swapping the first two record offsets makes the table decrease.
       b.patchU32(f.bandOffsets[0][0] + kRecordTableAt, f.recordOffsets[0][0][1]);
       b.patchU32(f.bandOffsets[0][0] + kRecordTableAt + 4, f.recordOffsets[0][0][0]);
       return b.bytes();
     },
     8106},
    {"recordPastTheBandEnd",
     [] {
       const SmallFile f = makeSmallFile(1, {kBlock});
       // Pointing the second record at the file's last byte puts it past the end of its band.
       return patched(f, f.bandOffsets[0][0] + kRecordTableAt + 4, f.bytes.size() - 1);
     },
     8106},
    {"bandEndBelowItsOffset",
     [] {
       // In the block table, the count sits 4 bytes in and the first entry starts 8 bytes in, with
       // one data offset per band. Swapping the two band offsets puts band 1's start, which is
       // band 0's end, below band 0's offset.
       const SmallFile f = makeSmallFile(2, {{kBlock.rect, {true, true}}});
       Bytes b = f.bytes;
       b.patchU32(f.subbandOffset + 8, f.bandOffsets[0][1]);
       b.patchU32(f.subbandOffset + 12, f.bandOffsets[0][0]);
       return b.bytes();
     },
     8106},
    {"blockCountAllOnes",
     [] {
       const SmallFile f = makeSmallFile(1, {kBlock});
       // An all-ones block count makes the table run past the stream, which gives a short read
       // (8101) before any entry is used.
       return patched(f, f.subbandOffset + 4, 0xFFFFFFFF);
     },
     8101},
    {"bandCountAllOnes", [] { return patched(makeSmallFile(1, {kBlock}), 7, 0xFFFFFFFF); }, 8101},
    {"noBands", [] { return patched(makeSmallFile(1, {kBlock}), 7, 0); }, 8106},
    {"subbandOffsetBeyondTheStream", [] { return patched(makeSmallFile(1, {kBlock}), 23, 0x00FFFFFF); }, 8101},
    {"levelOffsetBeyondTheLevels",
     [] {
       // No levels, yet the support block names level offset 1.
       return Bytes()
           .hex("6d736964 010100 00000001 00000000 00000008 00000004 00000000")
           .hex("ffd2 00000000 00000000 00000000 00000000 00000001 ffd3")
           .bytes();
     },
     8106},
    {"overlappingBlocks",
     [] { return makeSmallFile(1, {kBlock, {LTIRect(2, 0, 5, 3), {true}}}).bytes.bytes(); }, 8106},
    {"overfullCodeTable", [] { return withTable({3}, {180, 181, 182}, "00").bytes.bytes(); }, 8022},
    {"emptyCodeTable", [] { return withTable({0}, {}, "00").bytes.bytes(); }, 8022},
    // 64 coefficients a record; the data and the next marker's 0xFF give 16.
    {"truncatedRecord", [] { return withTable({2}, {180, 1}, "00", LTIRect(0, 0, 31, 1)).bytes.bytes(); }, 8022},
    {"allOnesSymbolZeroOverAMarker", [] { return withTable({2}, {101, 0}, "7f").bytes.bytes(); }, 8022},
    {"recordOfOneByte",
     [] {
       const SmallFile f = makeSmallFile(1, {kBlock});
       // The second record starts one byte after the first, so the first record has a single byte
       // and fails with 8021.
       return patched(f, f.bandOffsets[0][0] + kRecordTableAt + 4, f.recordOffsets[0][0][0] + 1);
     },
     8021},
};

class Hostile : public ::testing::TestWithParam<HostileCase> {};

// Reads the file database and, when that succeeds, decodes subband 0 over the whole image. The
// largest allocation is captured while the probe is alive.
TEST_P(Hostile, GivesItsStatusWithinTheFilesSize) {
  const std::vector<lt_uint8> bytes = GetParam().make();
  auto stream = memoryStream(bytes);
  LT_STATUS status = 0;
  std::size_t largest = 0;
  // Objects of fixed size are fine; nothing may grow with a damaged count.
  std::size_t limit = std::max<std::size_t>(bytes.size(), 1024);
  {
    AllocationProbe probe;
    MG2FileDBInfo db(*stream, true, true, false);
    status = db.read();
    // Decoding is tried only after a successful read that found subband 0.
    if (LT_SUCCESS(status) && db.getSubband(0) != nullptr) {
      const LTIRect area(0, 0, static_cast<lt_int32>(db.getWidth()) - 1, static_cast<lt_int32>(db.getHeight()) - 1);
      // The limit is raised to 4 bytes per pixel of the decoded area; e.g. 32 x 16 allows 2048
      // bytes.
      limit = std::max<std::size_t>(limit, 4u * db.getWidth() * db.getHeight());
      std::vector<TestSupport::Plane> planes;
      status = TestSupport::decodeSubbandIndices(*db.getSubband(0), area, 2, planes);
    }
    // Read before the probe leaves scope and stops watching.
    largest = probe.largest();
  }
  EXPECT_EQ(status, GetParam().status);
  // A damaged count must not lead to an allocation above the file size, 1 KiB, or the decoded
  // area.
  EXPECT_LE(largest, limit);
}

INSTANTIATE_TEST_SUITE_P(Rows, Hostile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& row) { return std::string(row.param.name); });

// Checks that the probe registers a 1 MiB vector, so the limit checks above are not passing
// trivially.
TEST(Hostile, TheProbeSeesAllocations) {
  AllocationProbe probe;
  std::vector<lt_uint8> block(1u << 20);
  EXPECT_GE(probe.largest(), block.size());
}

// The undamaged small file reads and decodes over its 32 x 16 area with status 0, so each failure
// above comes from its patch.
TEST(Hostile, TheSmallFileItselfDecodes) {
  const SmallFile f = makeSmallFile(1, {kBlock});
  auto stream = memoryStream(f.bytes);
  MG2FileDBInfo db(*stream, true, true, false);
  ASSERT_EQ(db.read(), 0u);
  std::vector<TestSupport::Plane> planes;
  EXPECT_EQ(TestSupport::decodeSubbandIndices(*db.getSubband(0), LTIRect(0, 0, 31, 15), 2, planes), 0u);
}

}  // namespace
}  // namespace Rastrel
