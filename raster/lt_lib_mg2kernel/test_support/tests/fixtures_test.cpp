// The named fixtures: well-formed ones read back by the layout, hostile ones
// carry the fault they name and nothing else.

#include <gtest/gtest.h>

#include <set>

#include "layout_check.h"
#include "mg2_test_fixtures.h"

namespace mg2test {
namespace {

TEST(Fixtures, NamesAreUniqueAndFound) {
  std::set<std::string> names;
  for (auto list : {wellFormedFixtures, hostileFixtures}) {
    for (const Fixture& f : list()) {
      EXPECT_TRUE(names.insert(f.name).second) << f.name;
      EXPECT_FALSE(f.what.empty()) << f.name;
    }
  }
  EXPECT_EQ(fixture("no-dither").name, "no-dither");
  EXPECT_THROW(fixture("no-such-file"), std::out_of_range);
}

TEST(Fixtures, WellFormedFilesReadBackByTheLayout) {
  for (const Fixture& f : wellFormedFixtures()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.stage, Stage::kNone);
    checkAgainstLayout(f.file, u32At(f.file.bytes, main_offset::kBands));
  }
}

TEST(Fixtures, WellFormedFilesHoldWhatTheyName) {
  // subbands[1] is the empty optional, so subband 1 is absent, while subband 2 below is present
  // but has no blocks.
  const Fixture three = fixture("three-bands");
  EXPECT_FALSE(three.file.subbands[1]);
  EXPECT_TRUE(three.file.subband(2).blocks.empty());
  EXPECT_EQ(three.file.subband(3).blocks[0].rect.x0, 16);
  // A block's bands are optionals too; block 0 of subband 0 has nothing for band 1.
  EXPECT_FALSE(three.file.subband(0).blocks[0].bands[1]);
  // A dataStart of 0 marks a block none of whose bands has data, as for block 0 of subband 3.
  EXPECT_EQ(three.file.subband(3).blocks[0].dataStart, 0u);
  // Band ends skip blocks without bands: to the next block with data, or to
  // the subband's end.
  EXPECT_EQ(three.file.subband(3).blocks[2].dataStart, 0u);
  EXPECT_EQ(three.file.band(3, 1, 2).end, three.file.subband(3).blocks[3].dataStart);
  EXPECT_EQ(three.file.band(0, 0, 2).end, three.file.subband(0).end);
  // Subband ends skip absent subbands: subband 1 is absent, so subband 0 runs up to the block
  // table of subband 2.
  EXPECT_EQ(three.file.subband(0).end, three.file.subband(2).table);
  EXPECT_TRUE(three.file.band(3, 1, 2).records[3].empty);

  // Marker pairs at fixed places: FF D2 at byte 27 comes before FF D0 at byte 49, the tag that
  // parseLayout expects to be followed by the metadata offset.
  const Fixture order = fixture("support-before-metadata-offset");
  EXPECT_EQ(order.file.bytes.at(27), 0xFF);
  EXPECT_EQ(order.file.bytes.at(28), 0xD2);
  EXPECT_EQ(order.file.bytes.at(49), 0xFF);
  EXPECT_EQ(order.file.bytes.at(50), 0xD0);

  const Fixture noDither = fixture("no-dither");
  // The metadata runs from metadataAt to the end of the file; copying it into a string lets find
  // search it for the flag's text.
  const std::string text(noDither.file.bytes.begin() + static_cast<std::ptrdiff_t>(noDither.file.metadataAt),
                         noDither.file.bytes.end());
  EXPECT_NE(text.find("IMAGE::NO_DITHER"), std::string::npos);
  EXPECT_EQ(fixture("all-header-blocks").file.version.minor, 1);
}

TEST(Fixtures, HostileFilesDifferFromTheBase) {
  // The comparison base is the file written from the base spec; each hostile fixture must change
  // at least one byte of it.
  const Bytes base = writeFile(baseSpec()).bytes;
  for (const Fixture& f : hostileFixtures()) {
    SCOPED_TRACE(f.name);
    EXPECT_NE(f.stage, Stage::kNone);
    EXPECT_NE(f.status, 0);
    EXPECT_NE(f.file.bytes, base);
  }
}

TEST(Fixtures, HostileFilesCarryTheirFault) {
  // The band count in the main header is set to all ones.
  EXPECT_EQ(u32At(fixture("bands-all-ones").file.bytes, main_offset::kBands), 0xFFFFFFFFu);
  const Fixture blocks = fixture("blocks-all-ones");
  // blockCountAt locates the u32 block count in subband 0's block table.
  EXPECT_EQ(u32At(blocks.file.bytes, blocks.file.subband(0).blockCountAt), 0xFFFFFFFFu);
  // The file is cut off 27 bytes in.
  EXPECT_EQ(fixture("ends-after-offsets").file.bytes.size(), 27u);

  const Fixture swapped = fixture("record-offsets-decrease");
  const WrittenBand& band = swapped.file.band(0, 0, 0);
  // Record offsets are u32s, so +4 and +8 are the offsets of records 1 and 2; record 1 starts
  // after record 2.
  EXPECT_GT(u32At(swapped.file.bytes, band.recordOffsetsAt + 4), u32At(swapped.file.bytes, band.recordOffsetsAt + 8));

  const Fixture deep = fixture("table-deep");
  const WrittenBand& deepBand = deep.file.band(0, 0, 0);
  // countsAt + 15 is the last of the 16 counts, the number of 16-bit codes, and the values run 255
  // bytes up to the bin width.
  EXPECT_EQ(deep.file.bytes.at(deepBand.countsAt + 15), 255);
  EXPECT_EQ(deepBand.binWidthAt - deepBand.valuesAt, 255u);

  // The truncated record runs out of bits; the parking table gives symbol 0
  // the all-ones code.
  const Fixture truncated = fixture("record-truncated");
  const WrittenBand& cutBand = truncated.file.band(0, 0, 0);
  EXPECT_EQ(cutBand.records[0].size, 4u);
  // With only 4 usable bytes, decode's take() reaches the limit before the record's coefficients
  // are complete, so it throws out_of_range.
  EXPECT_THROW(decode(truncated.file.recordBuffer(0, 0, 0, 0), 4, cutBand.table, 64), std::out_of_range);
  const Fixture parking = fixture("all-ones-symbol-0-over-marker");
  const std::vector<Code> codes = canonicalCodes(parking.file.band(0, 0, 0).table);
  EXPECT_EQ(codes.back().symbol, 0);
  // Length 2 with bits 3 is the code 11, the all-ones code of its length.
  EXPECT_EQ(codes.back().bits, 3);
  EXPECT_EQ(codes.back().length, 2);
  // The record buffer ends with the two bytes read past the record; here they are FF AA, the pair
  // a band header begins with.
  EXPECT_EQ(toHex(parking.file.recordBuffer(0, 0, 0, 0)), "FF A3 00 FF AA");

  const Fixture oneByte = fixture("record-one-byte");
  EXPECT_EQ(oneByte.file.band(0, 0, 0).records[0].size, 1u);
  EXPECT_EQ(toHex(oneByte.file.recordBuffer(0, 0, 0, 0)), "FF A3 00");
  // The file holds two bytes past the band's end and no more.
  EXPECT_EQ(oneByte.file.bytes.size(), oneByte.file.band(0, 0, 0).end + 2);
  // Byte 2 is 00, not FF, so decode treats the record as coded data and runs out of bits once it
  // passes the third byte.
  EXPECT_THROW(decode(oneByte.file.recordBuffer(0, 0, 0, 0), 3, oneByte.file.band(0, 0, 0).table, 64),
               std::out_of_range);
}

}  // namespace
}  // namespace mg2test
