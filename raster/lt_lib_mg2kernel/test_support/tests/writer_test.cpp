// Written files against hex laid out by hand, and against a plain parse of
// the layout: every offset, end position and record reads back as written.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "layout_check.h"
#include "mg2_test_fixtures.h"
#include "mg2_test_writer.h"

namespace mg2test {
namespace {

// ---------------------------------------------------------------------------
// Hand-written layouts

// One subband (levels 0), one 2 x 1 block, one band: table 181 -> 0,
// 179 -> 10, coefficients 1, -1 in one 2 x 1 record: bits 0 10 11111 = 5F.
TEST(WrittenFile, SmallestFileLaidOutByHand) {
  BandSpec band;
  band.recordWidth = 2;
  band.recordHeight = 1;
  band.coefficients = {1, -1};
  band.table = CodeTable{{1, 1}, {181, 179}};
  const WrittenFile file = writeFile(singleBlockSpec(2, 1, band));
  const Bytes expected = fromHex(
      "6D 73 69 64 01 00 01"           // "msid" 1.0.1
      "00 00 00 01 00 00 00 00"        // 1 band, 0 levels
      "00 00 00 02 00 00 00 01"        // width 2, height 1
      "00 00 00 1B"                    // subband 0 at 27
      "FF AC 00 00 00 00 00 01"        // 27: block table, no dither, 1 block
      "00 00 00 37"                    // 35: band 0 at 55
      "00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00"  // block (0, 0, 1, 0)
      "FF AA 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // 55: band header, counts
      "B5 B3"                          // values 181, 179
      "3F 80 00 00"                    // bin width 1.0
      "00 00 00 02 00 00 00 01"        // record 2 x 1
      "00 00 00 5B"                    // record 0 at 91
      "FF A3 5F"                       // 91: the record
      "FF D9");                        // two trailing bytes
  EXPECT_EQ(toHex(file.bytes), toHex(expected));
  EXPECT_EQ(file.headerEnd, 27u);
  EXPECT_EQ(file.subband(0).end, 94u);
  EXPECT_EQ(file.band(0, 0, 0).end, 94u);
  EXPECT_EQ(file.band(0, 0, 0).records[0].size, 3u);
  EXPECT_EQ(toHex(file.recordBuffer(0, 0, 0, 0)), "FF A3 5F FF D9");
  EXPECT_EQ(file.band(0, 0, 0).coefficients, (std::vector<std::int32_t>{1, -1}));
  checkAgainstLayout(file, 1);
}

// Levels 1 (four subbands, all absent), metadata with IMAGE::NO_DITHER, a
// support and the data marker: header 39 bytes, FF D0 to 45, FF D2 to 67,
// FF D3 to 69, where FF D1 and the classical block follow.
TEST(WrittenFile, HeaderBlocksAndMetadataLaidOutByHand) {
  FileSpec spec;
  spec.levels = 1;
  spec.width = 10;
  spec.height = 6;
  spec.support = Support{{1, 2, 5, 4}, -1};
  spec.dataMarker = true;
  spec.metadata = classicalBlock({noDitherRecord()});
  const WrittenFile file = writeFile(spec);
  const Bytes expected = fromHex(
      "6D 73 69 64 01 01 00"           // 1.1.0: a support
      "00 00 00 01 00 00 00 01 00 00 00 0A 00 00 00 06"
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // 4 absent subbands
      "FF D0 00 00 00 45"              // metadata at 69
      "FF D2 00 00 00 01 00 00 00 02 00 00 00 05 00 00 00 04 FF FF FF FF"
      "FF D3"
      "FF D1"                          // 69: metadata block
      "00 00 00 00"                    // classical header: version 0, 0
      "00 00 00 00 49 4D 41 47 45 3A 3A 53 4F 4D 00"           // IMAGE::SOM
      "00 00 00 01 00 00 00 01 00 00 00 00 00"                 // uint8, 1, no dims, 0
      "00 00 00 00 49 4D 41 47 45 3A 3A 4E 4F 5F 44 49 54 48 45 52 00"  // IMAGE::NO_DITHER
      "00 00 00 01 00 00 00 01 00 00 00 00 00"
      "00 00 00 00 49 4D 41 47 45 3A 3A 45 4F 4D 00"           // IMAGE::EOM
      "00 00 00 01 00 00 00 01 00 00 00 00 00");
  EXPECT_EQ(toHex(file.bytes), toHex(expected));
  EXPECT_EQ(file.metadataOffsetAt, 41u);
  EXPECT_EQ(file.supportAt, 47u);
  EXPECT_EQ(file.dataPosition, 69u);
  EXPECT_EQ(file.metadataAt, 69u);
  EXPECT_EQ(file.headerEnd, 69u);
}

TEST(WrittenFile, HeaderPiecesAndClassicalRecords) {
  EXPECT_EQ(toHex(blockTableHead(0xFFFFFFFF, 3, 250)), "FF AC 03 FA FF FF FF FF");
  EXPECT_EQ(toHex(blockEntry({0x10, 0}, {-1, 0, 16, 7})),
            "00 00 00 10 00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 10 00 00 00 07");
  CodeTable table;
  table.counts[15] = 1;
  table.values = {7};
  EXPECT_EQ(toHex(bandHeader(table, 0.5f, 64, 32, {0x100, 0x2000})),
            "FF AA 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 07 3F 00 00 00 "
            "00 00 00 40 00 00 00 20 00 00 01 00 00 00 20 00");
  EXPECT_EQ(toHex(classicalRecordBytes(classicalUint32("IMAGE::WIDTH", 512))),
            "00 00 00 00 49 4D 41 47 45 3A 3A 57 49 44 54 48 00 00 00 00 03 00 00 00 01 "
            "00 00 00 01 00 00 00 01 00 00 02 00");
  EXPECT_EQ(toHex(classicalRecordBytes(classicalText("K", "ab"))),
            "00 00 00 00 4B 00 00 00 00 05 00 00 00 01 00 00 00 01 00 00 00 01 61 62 00");
}

// ---------------------------------------------------------------------------
// Layouts checked by parsing them back

BandSpec sampleBand(const Rect& block, std::int32_t rw, std::int32_t rh, std::uint32_t seed) {
  BandSpec band;
  band.recordWidth = rw;
  band.recordHeight = rh;
  band.coefficients = sampleCoefficients(static_cast<std::size_t>(block.width() * block.height()), seed);
  return band;
}

TEST(WrittenFile, GridsBandsAndRecordsReadBackByTheLayout) {
  FileSpec spec;
  spec.bands = 3;
  spec.levels = 1;
  spec.width = 40;
  spec.height = 24;
  spec.metadata = classicalBlock({});

  // Subband 0: one block, all three bands, records cut at the block edges.
  SubbandSpec one;
  one.ditherX = 5;
  one.ditherY = 77;
  const Rect whole{0, 0, 9, 5};
  one.blocks.push_back({whole, {sampleBand(whole, 4, 4, 1), sampleBand(whole, 3, 2, 2), sampleBand(whole, 10, 6, 3)}});
  spec.subbands.push_back(one);
  // Subband 1 absent (offset 0). Subband 2: a regular 2 x 2 grid; band 1
  // absent in block 0, block 1 without bands (the next block's data ends
  // block 0), empty and symbol-coded records.
  spec.subbands.emplace_back();
  SubbandSpec grid;
  const std::vector<Rect> cells = gridRects({0, 0, 15, 11}, 8, 6);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    BlockSpec block{cells[k], {}};
    if (k != 1) {
      block.bands = {sampleBand(cells[k], 4, 3, 10 + static_cast<std::uint32_t>(k)), std::nullopt,
                     sampleBand(cells[k], 8, 6, 20 + static_cast<std::uint32_t>(k))};
    }
    grid.blocks.push_back(block);
  }
  BandSpec& special = *grid.blocks[3].bands[0];
  special.emptyRecords = {1};
  special.recordSymbols[2] = {{0, 0}, {180, 0}, {101, 0}, {103, 0x8000}, {104, 0xFFFF}, {0, 0}, {8, 0}};
  special.recordSymbols[3] = {{106, 12}};
  spec.subbands.push_back(grid);
  // Subband 3: a grid whose first column (x below 16) holds no block.
  SubbandSpec shifted;
  for (const Rect& cell : gridRects({16, 0, 39, 7}, 12, 8)) {
    shifted.blocks.push_back({cell, {sampleBand(cell, 5, 5, 40), sampleBand(cell, 12, 8, 41)}});
  }
  spec.subbands.push_back(shifted);

  const WrittenFile file = writeFile(spec);
  checkAgainstLayout(file, 3);
  EXPECT_EQ(file.subband(3).end, file.metadataAt);
  EXPECT_EQ(file.subband(0).end, file.subband(2).table);
  EXPECT_EQ(file.subband(2).blocks[1].dataStart, 0u);
  EXPECT_EQ(file.band(2, 0, 2).end, file.subband(2).blocks[2].dataStart);

  const WrittenBand& band = file.band(2, 3, 0);
  EXPECT_TRUE(band.records[1].empty);
  EXPECT_EQ(band.records[1].size, 2u);
  EXPECT_EQ(band.records[1].coefficients, std::vector<std::int32_t>(12, 0));
  std::vector<std::int32_t> expected = {0, 0, -32768, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(band.records[2].coefficients, expected);
  EXPECT_EQ(band.records[3].coefficients, std::vector<std::int32_t>(12, 0));
  // The block's ground truth holds what the records hold.
  EXPECT_EQ(band.coefficients[3 * 8 + 0], 0);  // (0, 3): record 2 starts there
  EXPECT_EQ(band.coefficients[3 * 8 + 2], -32768);
  EXPECT_EQ(band.coefficients[3 * 8 + 3], 1);
}

TEST(WrittenFile, TrailingBytesEndTheLastSubband) {
  BandSpec band = sampleBand({0, 0, 6, 4}, 3, 3, 7);
  FileSpec spec = singleBlockSpec(7, 5, band);
  spec.trailing[0] = 0x12;
  spec.trailing[1] = 0x34;
  const WrittenFile file = writeFile(spec);
  checkAgainstLayout(file, 1);
  EXPECT_EQ(file.subband(0).end, file.bytes.size() - 2);
  EXPECT_EQ(toHex(Bytes(file.bytes.end() - 2, file.bytes.end())), "12 34");
  const WrittenRecord& last = file.band(0, 0, 0).records.back();
  EXPECT_EQ(last.offset + last.size, file.bytes.size() - 2);
}

// ---------------------------------------------------------------------------
// Knobs

TEST(WrittenFile, VersionsAndHeaderBlocksAsAsked) {
  FileSpec spec = singleBlockSpec(4, 4, sampleBand({0, 0, 3, 3}, 4, 4, 3));
  const Bytes canonical = writeFile(spec).bytes;
  EXPECT_EQ(toHex(Bytes(canonical.begin() + 4, canonical.begin() + 7)), "01 00 01");
  EXPECT_EQ(canonical.at(27), 0xFF);  // no optional blocks: the block table follows
  EXPECT_EQ(canonical.at(28), 0xAC);

  spec.version = Version{0, 5, 9};
  spec.metadata = classicalBlock({});
  spec.support = Support{{0, 0, 3, 3}, 2};
  // Out of order, with an unknown marker first and a wrong metadata offset.
  spec.headerBlocks = std::vector<HeaderBlock>{
      {HeaderBlock::kRaw, std::nullopt, {0xFF, 0xE7, 1, 2}},
      {HeaderBlock::kSupport, std::nullopt, {}},
      {HeaderBlock::kMetadataOffset, 0x12345678u, {}},
      {HeaderBlock::kDataMarker, std::nullopt, {}},
  };
  const WrittenFile file = writeFile(spec);
  const Bytes& b = file.bytes;
  EXPECT_EQ(toHex(Bytes(b.begin() + 4, b.begin() + 7)), "00 05 09");
  EXPECT_EQ(toHex(Bytes(b.begin() + 27, b.begin() + 31)), "FF E7 01 02");
  EXPECT_EQ(file.supportAt, 33u);
  EXPECT_EQ(i32At(b, 33 + 16), 2);
  EXPECT_EQ(file.metadataOffsetAt, 55u);
  EXPECT_EQ(u32At(b, 55), 0x12345678u);
  EXPECT_EQ(file.dataPosition, 61u);
  EXPECT_EQ(file.headerEnd, 61u);
  EXPECT_EQ(u32At(b, main_offset::kSubbandOffsets), 61u);
}

TEST(WrittenFile, HostileKnobsChangeOnlyWhatTheyName) {
  const Rect block{0, 0, 5, 3};
  BandSpec band = sampleBand(block, 3, 2, 9);
  const WrittenFile plain = writeFile(singleBlockSpec(6, 4, band));

  CodeTable empty;
  band.writtenTable = empty;
  band.writtenRecordWidth = 0;
  band.recordBytes[1] = {0xFF};
  const WrittenFile hostile = writeFile(singleBlockSpec(6, 4, band));
  const WrittenBand& h = hostile.band(0, 0, 0);
  const WrittenBand& p = plain.band(0, 0, 0);
  EXPECT_EQ(h.valuesAt, h.binWidthAt);  // no code values written
  EXPECT_EQ(toHex(Bytes(hostile.bytes.begin() + static_cast<std::ptrdiff_t>(h.countsAt),
                        hostile.bytes.begin() + static_cast<std::ptrdiff_t>(h.countsAt + 16))),
            toHex(Bytes(16, 0)));
  EXPECT_EQ(i32At(hostile.bytes, h.recordWidthAt), 0);
  EXPECT_EQ(i32At(hostile.bytes, h.recordWidthAt + 4), 2);
  EXPECT_EQ(h.records.size(), 4u);  // still tiled 3 x 2
  EXPECT_EQ(h.records[1].size, 1u);
  EXPECT_EQ(hostile.bytes.at(h.records[1].offset), 0xFF);
  EXPECT_EQ(h.table, p.table);      // ground truth and coding table unchanged
  EXPECT_EQ(h.coefficients, p.coefficients);
  EXPECT_EQ(toHex(cut(hostile.recordBuffer(0, 0, 0, 0), p.records[0].size)),
            toHex(cut(plain.recordBuffer(0, 0, 0, 0), p.records[0].size)));
  EXPECT_EQ(toHex(hostile.recordBuffer(0, 0, 0, 1)), "FF " + toHex(cut(plain.recordBuffer(0, 0, 0, 2), 2)));
}

TEST(WrittenFile, RefusesSpecsTheLayoutCannotHold) {
  BandSpec band;
  band.recordWidth = 0;
  EXPECT_THROW(writeFile(singleBlockSpec(2, 2, band)), std::invalid_argument);
  band.recordWidth = 2;
  band.coefficients.assign(5, 1);
  EXPECT_THROW(writeFile(singleBlockSpec(2, 2, band)), std::invalid_argument);
  band.coefficients.clear();
  band.emptyRecords = {1};
  EXPECT_THROW(writeFile(singleBlockSpec(2, 2, band)), std::invalid_argument);
  FileSpec tooMany;
  tooMany.subbands.resize(2);
  EXPECT_THROW(writeFile(tooMany), std::invalid_argument);
  // The metadata block first without one; no subband, metadata or trailing
  // bytes after the subband offsets, where the reader reads a marker.
  FileSpec empty;
  empty.arrangement.metadataFirst = true;
  EXPECT_THROW(writeFile(empty), std::invalid_argument);
  empty.arrangement = {};
  empty.arrangement.trailingBytes = false;
  EXPECT_THROW(writeFile(empty), std::invalid_argument);
  empty.dataMarker = true;
  EXPECT_EQ(writeFile(empty).bytes.size(), 27u + 2);  // header, FF D3
}

// ---------------------------------------------------------------------------
// Arrangements

using Order = Arrangement::Order;
constexpr Order kOrders[] = {Order::kTableThenData, Order::kDataThenTable, Order::kDataThenTables,
                             Order::kDataThenTablesReversed, Order::kTablesThenData};
enum class Metadata { kNone, kAtEnd, kFirst };

std::string describe(const Arrangement& a, Metadata m) {
  static const char* const orders[] = {"TableThenData", "DataThenTable", "DataThenTables", "DataThenTablesReversed",
                                       "TablesThenData"};
  static const char* const metadata[] = {"no metadata", "metadata at end", "metadata first"};
  return std::string(orders[static_cast<int>(a.order)]) + ", " + metadata[static_cast<int>(m)] +
         (a.trailingBytes ? ", trailing bytes" : ", no trailing bytes") + (a.shareTables ? ", shared tables" : "");
}

bool orderIs(const Arrangement& a, Order x, Order y) { return a.order == x || a.order == y; }

// The files the arrangements are tried on; `readable` says which
// arrangements the end rules allow (the others are refused).
struct ArrangedCase {
  const char* name;
  FileSpec spec;
  bool (*readable)(const Arrangement&, Metadata);
};

BlockSpec bandless(const Rect& rect) { return {rect, {}}; }

// Levels 1, 2 bands. Subband 0 and 2 without bands on one grid (2 shares
// 0's table); 1 one block of both bands, band 1's last record empty; 3 a
// 2 x 2 grid with data, block 1 without bands, band 1 absent in block 2.
// Its data in the last subband forbids the metadata first; 1's end is 2's
// offset, which shared lies before 1's data in the per-subband orders.
ArrangedCase dataFirstAndLast() {
  FileSpec spec;
  spec.bands = 2;
  spec.levels = 1;
  spec.width = 16;
  spec.height = 12;
  SubbandSpec empty;
  for (const Rect& cell : gridRects({0, 0, 7, 3}, 4, 4)) empty.blocks.push_back(bandless(cell));
  SubbandSpec one;
  const Rect whole{0, 0, 5, 3};
  one.blocks.push_back({whole, {sampleBand(whole, 4, 4, 1), sampleBand(whole, 3, 2, 2)}});
  one.blocks[0].bands[1]->emptyRecords = {3};
  SubbandSpec grid;
  const std::vector<Rect> cells = gridRects({0, 0, 7, 5}, 4, 3);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const auto seed = 10 + static_cast<std::uint32_t>(k);
    BlockSpec block = bandless(cells[k]);
    if (k == 2) block.bands = {sampleBand(cells[k], 2, 2, seed)};
    if (k != 1 && k != 2) block.bands = {sampleBand(cells[k], 2, 2, seed), sampleBand(cells[k], 4, 3, seed + 5)};
    grid.blocks.push_back(block);
  }
  spec.subbands = {empty, one, empty, grid};
  spec.metadata = classicalBlock({noDitherRecord()});
  return {"data in the first and last subbands", spec, [](const Arrangement& a, Metadata m) {
            return m != Metadata::kFirst && a.order != Order::kTablesThenData &&
                   !(a.shareTables && orderIs(a, Order::kTableThenData, Order::kDataThenTable));
          }};
}

// Levels 1, 1 band: data in subband 0 only, 1 to 3 without bands on one
// grid (2 and 3 share 1's table). The metadata may come first.
ArrangedCase dataInTheFirstSubband() {
  FileSpec spec;
  spec.levels = 1;
  spec.width = 14;
  spec.height = 10;
  const Rect whole{0, 0, 6, 4};
  SubbandSpec one;
  one.ditherX = 9;
  one.blocks.push_back({whole, {sampleBand(whole, 3, 3, 7)}});
  SubbandSpec empty;
  for (const Rect& cell : gridRects(whole, 4, 5)) empty.blocks.push_back(bandless(cell));
  spec.subbands = {one, empty, empty, empty};
  spec.metadata = classicalBlock({});
  return {"data in the first subband", spec,
          [](const Arrangement& a, Metadata) { return a.order != Order::kTablesThenData; }};
}

// Levels 0, 1 band: one subband of two blocks, the last record empty. It
// needs a marker after it: the file must not end there.
ArrangedCase oneSubbandEndingEmpty() {
  FileSpec spec;
  spec.width = 8;
  spec.height = 4;
  SubbandSpec one;
  for (const Rect& cell : gridRects({0, 0, 7, 3}, 4, 4)) one.blocks.push_back({cell, {sampleBand(cell, 2, 2, 3)}});
  one.blocks[1].bands[0]->emptyRecords = {3};
  spec.subbands = {one};
  spec.metadata = classicalBlock({noDitherRecord()});
  return {"one subband ending with an empty record", spec, [](const Arrangement& a, Metadata m) {
            return m != Metadata::kFirst &&
                   !(m == Metadata::kNone && !a.trailingBytes &&
                     orderIs(a, Order::kTableThenData, Order::kTablesThenData));
          }};
}

// FNV-1a of the canonical files as the writer wrote them before it knew
// arrangements.
std::uint64_t fingerprint(const Bytes& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t byte : bytes) h = (h ^ byte) * 1099511628211ull;
  return h;
}

// Every order x metadata (none, at the end, first) x trailing bytes x
// shared tables, on three files: refused where the end rules cannot hold the
// file; otherwise every place the writer reports is the layout's, the file
// reads as the canonical one does, identical tables are written once where
// asked and the file ends where asked.
TEST(Arrangement, EveryArrangementReadsAsTheCanonicalLayout) {
  const std::pair<ArrangedCase, std::uint64_t> cases[] = {
      {dataFirstAndLast(), 0x25d3f4c6b4321facull},
      {dataInTheFirstSubband(), 0x2153385f9d83e04eull},
      {oneSubbandEndingEmpty(), 0xeefd493cdd1b7440ull},
  };
  for (const auto& [c, print] : cases) {
    SCOPED_TRACE(c.name);
    const WrittenFile canonical = writeFile(c.spec);
    EXPECT_EQ(fingerprint(canonical.bytes), print) << std::hex << fingerprint(canonical.bytes);
    checkAgainstLayout(canonical, c.spec.bands);
    const Bytes metadata(canonical.bytes.begin() + static_cast<std::ptrdiff_t>(canonical.metadataAt),
                         canonical.bytes.end());  // FF D1 and the block
    // Per subband: the first subband whose canonical table has the same bytes.
    const std::size_t entry = blockEntrySize(c.spec.bands);
    auto tableOf = [&](const WrittenFile& f, std::size_t s) {
      const auto at = static_cast<std::ptrdiff_t>(f.subband(s).table);
      return Bytes(f.bytes.begin() + at, f.bytes.begin() + at + static_cast<std::ptrdiff_t>(
                                                                  8 + entry * f.subband(s).blocks.size()));
    };
    std::vector<std::size_t> firstAlike(canonical.subbands.size());
    std::size_t sharable = 0;  // bytes of the tables that repeat an earlier one
    for (std::size_t s = 0; s < canonical.subbands.size(); ++s) {
      if (!canonical.subbands[s]) continue;
      firstAlike[s] = s;
      for (std::size_t t = 0; t < s && firstAlike[s] == s; ++t) {
        if (canonical.subbands[t] && tableOf(canonical, t) == tableOf(canonical, s)) firstAlike[s] = t;
      }
      if (firstAlike[s] != s) sharable += tableOf(canonical, s).size();
    }
    if (c.spec.levels > 0) {
      EXPECT_GT(sharable, 0u);  // the two files of levels 1 have tables to share
    }

    for (Order order : kOrders) {
      for (Metadata m : {Metadata::kNone, Metadata::kAtEnd, Metadata::kFirst}) {
        for (bool trailing : {true, false}) {
          for (bool share : {false, true}) {
            FileSpec spec = c.spec;
            spec.arrangement = {order, m == Metadata::kFirst, trailing, share};
            if (m == Metadata::kNone) spec.metadata.reset();
            SCOPED_TRACE(describe(spec.arrangement, m));
            if (!c.readable(spec.arrangement, m)) {
              EXPECT_THROW(writeFile(spec), std::invalid_argument);
              continue;
            }
            const WrittenFile file = writeFile(spec);
            checkAgainstLayout(file, spec.bands);
            FileSpec plain = c.spec;
            if (m == Metadata::kNone) plain.metadata.reset();
            const WrittenFile reference = writeFile(plain);
            expectSameContent(reference, file, spec.bands);
            if (spec.arrangement.order == Order::kTableThenData && m != Metadata::kFirst && trailing && !share) {
              EXPECT_EQ(file.bytes, reference.bytes);
            }

            // Identical tables: one offset when shared, else each its own.
            std::size_t lastPiece = 0;  // where the last table or record ends
            for (std::size_t s = 0; s < file.subbands.size(); ++s) {
              if (!file.subbands[s]) continue;
              const std::size_t expected = share ? file.subband(firstAlike[s]).table : file.subband(s).table;
              EXPECT_EQ(file.subband(s).table, expected) << "subband " << s;
              for (std::size_t t = 0; t < s; ++t) {
                if (file.subbands[t] && firstAlike[s] != firstAlike[t]) {
                  EXPECT_NE(file.subband(t).table, file.subband(s).table);
                }
              }
              lastPiece = std::max(lastPiece, file.subband(s).table + tableOf(file, s).size());
              for (const WrittenBlock& block : file.subband(s).blocks) {
                for (const auto& band : block.bands) {
                  if (band) lastPiece = std::max(lastPiece, band->records.back().offset + band->records.back().length);
                }
              }
            }
            // The file ends where asked.
            const Bytes& b = file.bytes;
            const std::size_t tail = (m == Metadata::kAtEnd ? metadata.size() : 0) +
                                     (m != Metadata::kAtEnd && trailing ? 2 : 0);
            EXPECT_EQ(lastPiece + tail, b.size());
            EXPECT_EQ(b.size(), reference.bytes.size() - (share ? sharable : 0) -
                                    (m == Metadata::kNone && !trailing ? 2 : 0) +
                                    (m == Metadata::kFirst && trailing ? 2 : 0));
            if (m != Metadata::kNone) {
              const std::size_t at = m == Metadata::kFirst ? file.headerEnd : b.size() - metadata.size();
              EXPECT_EQ(file.metadataAt, at);
              EXPECT_EQ(u32At(b, *file.metadataOffsetAt), at);
              EXPECT_EQ(toHex(Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                                    b.begin() + static_cast<std::ptrdiff_t>(at + metadata.size()))),
                        toHex(metadata));
            }
            if (m != Metadata::kAtEnd && trailing) {
              EXPECT_EQ(toHex(Bytes(b.end() - 2, b.end())), "FF D9");
            }
          }
        }
      }
    }
  }
}

TEST(Geometry, GridAndRecordRectangles) {
  EXPECT_EQ(gridRects({16, 0, 39, 7}, 12, 8), (std::vector<Rect>{{16, 0, 27, 7}, {28, 0, 39, 7}}));
  EXPECT_EQ(recordRects({0, 0, 4, 2}, 2, 2),
            (std::vector<Rect>{{0, 0, 1, 1}, {2, 0, 3, 1}, {4, 0, 4, 1}, {0, 2, 1, 2}, {2, 2, 3, 2}, {4, 2, 4, 2}}));
}

}  // namespace
}  // namespace mg2test
