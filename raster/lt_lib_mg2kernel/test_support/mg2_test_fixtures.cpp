/*
 * Builds named fixtures of generation-2 files: well-formed ones, and hostile ones each paired with
 * the stage and status a reader is expected to report. Each fixture starts from a FileSpec that
 * writeFile turns into bytes, and some then have those bytes changed in place. baseSpec gives a 16
 * x 8 grid of one band cut into 8 x 8 cells, and the helpers below change one part of it so that
 * only that part is at fault. The fixture lists are rebuilt on every call, and fixture(name)
 * searches the well-formed list first and then the hostile one.
 */
#include "mg2_test_fixtures.h"

#include <stdexcept>
#include <utility>

#include "mg3_test_writer.h"

namespace mg2test {

namespace {

// Statuses of the generation-2 file layer and the record decoder.
constexpr int kShortRead = 8101;
constexpr int kBadMagic = 8104;
constexpr int kBadVersion = 8105;
constexpr int kBadLayout = 8106;
constexpr int kBadRecordMarker = 8021;
constexpr int kBadCode = 8022;

// Each band holds one coefficient per sample of the block, so the count is the Rect's width times
// height, and the records are fixed at 4 x 4.
BandSpec sampleBand(const Rect& block, std::uint32_t seed) {
  BandSpec band;
  band.recordWidth = 4;
  band.recordHeight = 4;
  band.coefficients = sampleCoefficients(static_cast<std::size_t>(block.width() * block.height()), seed);
  return band;
}

// Band b is seeded with seed + b, so the bands of one block hold different coefficients.
BlockSpec sampleBlock(const Rect& rect, std::uint32_t bands, std::uint32_t seed) {
  BlockSpec block{rect, {}};
  for (std::uint32_t b = 0; b < bands; ++b) block.bands.push_back(sampleBand(rect, seed + b));
  return block;
}

// The seed advances by the band count after each block, so no two bands in the subband share a
// seed; for example, 3 bands from seed 10 give the first block 10 to 12 and the second 13 to 15.
SubbandSpec sampleGrid(const Rect& area, std::int32_t cell, std::uint32_t bands, std::uint32_t seed) {
  SubbandSpec subband;
  std::uint32_t next = seed;
  for (const Rect& rect : gridRects(area, cell, cell)) {
    subband.blocks.push_back(sampleBlock(rect, bands, next));
    next += bands;
  }
  return subband;
}

// Stage::kNone with status 0 marks a file that should read without any error.
Fixture good(std::string name, std::string what, const FileSpec& spec) {
  return {std::move(name), std::move(what), writeFile(spec), Stage::kNone, 0};
}

Fixture bad(std::string name, std::string what, const FileSpec& spec, Stage stage, int status) {
  return {std::move(name), std::move(what), writeFile(spec), stage, status};
}

// A written base file whose bytes are then changed.
Fixture mutated(std::string name, std::string what, WrittenFile file, Bytes bytes, Stage stage, int status) {
  // Only the bytes are replaced; the other positions recorded by the base write are kept, so they
  // still point at the parts a test may look at.
  file.bytes = std::move(bytes);
  return {std::move(name), std::move(what), std::move(file), stage, status};
}

FileSpec withBlocks(std::vector<BlockSpec> blocks) {
  FileSpec spec = baseSpec();
  // subbands holds optionals, so subband 0 must be present, which baseSpec ensures.
  spec.subbands[0]->blocks = std::move(blocks);
  return spec;
}

FileSpec withFirstBand(BandSpec band) {
  FileSpec spec = baseSpec();
  spec.subbands[0]->blocks[0].bands[0] = std::move(band);
  return spec;
}

// A band of one 8 x 8 record, zeros only, coded with `table`, whose record
// bytes are `record`.
BandSpec oneRecordBand(const CodeTable& table, Bytes record) {
  BandSpec band;
  band.recordWidth = 8;
  band.recordHeight = 8;
  band.table = table;
  band.recordBytes[0] = std::move(record);
  return band;
}

std::vector<Fixture> headerFaults() {
  // The base file is written once and copied into each mutated fixture, so every fault changes
  // only the bytes it names.
  const WrittenFile base = writeFile(baseSpec());
  std::vector<Fixture> out;
  out.push_back(mutated("bad-magic", "\"msid\" spelt \"Msid\"", base, setByte(base.bytes, 0, 'M'), Stage::kDatabase,
                        kBadMagic));
  FileSpec spec = baseSpec();
  // Versions 1.2.0 and 2.0.0 are refused here, while the well-formed list accepts 0.5.0 and 1.1.7.
  spec.version = Version{1, 2, 0};
  out.push_back(bad("version-1.2", "header version 1.2.0", spec, Stage::kDatabase, kBadVersion));
  spec.version = Version{2, 0, 0};
  out.push_back(bad("version-2.0", "header version 2.0.0", spec, Stage::kDatabase, kBadVersion));
  // The base has a single subband, so the slot where subband 1's offset would be is where the
  // offset list ends.
  out.push_back(mutated("ends-after-offsets", "the stream ends right after the subband offsets", base,
                        cut(base.bytes, base.subbandOffsetAt(1)), Stage::kDatabase, kShortRead));
  // The table position points at the marker's first byte, so + 1 changes only its second byte.
  out.push_back(mutated("bad-block-table-marker", "the block table starts FF AD", base,
                        setByte(base.bytes, base.subband(0).table + 1, 0xAD), Stage::kDatabase, kBadLayout));
  // An all-ones count is expected to fail as a short read rather than as a layout error, because
  // the table it implies runs past the stream.
  out.push_back(mutated("blocks-all-ones", "the block count is 0xFFFFFFFF", base,
                        setU32(base.bytes, base.subband(0).blockCountAt, 0xFFFFFFFF), Stage::kDatabase,
                        kShortRead));
  out.push_back(mutated("bands-all-ones", "the band count is 0xFFFFFFFF", base,
                        setU32(base.bytes, main_offset::kBands, 0xFFFFFFFF), Stage::kDatabase, kShortRead));
  // A band count of 0 is a layout error, not a short read.
  out.push_back(mutated("no-bands", "the band count is 0", base, setU32(base.bytes, main_offset::kBands, 0),
                        Stage::kDatabase, kBadLayout));
  // Block entries of 4 x bands + 16 bytes: 2^34 x 2^30 and 2^33 x 2^31 are
  // 2^64, a table of 0 bytes in 64-bit arithmetic.
  const struct {
    const char* name;
    const char* what;
    std::uint32_t bands;
    std::uint32_t blocks;
  } wraps[] = {{"block-table-wraps-2^34-x-2^30", "0xFFFFFFFC bands and 2^30 blocks", 0xFFFFFFFC, 1u << 30},
               {"block-table-wraps-2^33-x-2^31", "0x7FFFFFFC bands and 2^31 blocks", 0x7FFFFFFC, 1u << 31}};
  // The nested setU32 writes the band count first and then the block count into one copy; 4 x
  // 0xFFFFFFFC + 16 is exactly 2^34, and 4 x 0x7FFFFFFC + 16 is exactly 2^33.
  for (const auto& wrap : wraps) {
    out.push_back(mutated(wrap.name, wrap.what, base,
                          setU32(setU32(base.bytes, main_offset::kBands, wrap.bands), base.subband(0).blockCountAt,
                                 wrap.blocks),
                          Stage::kDatabase, kShortRead));
  }
  return out;
}

std::vector<Fixture> geometryFaults() {
  std::vector<Fixture> out;
  // Every case starts again from baseSpec, so each spec differs from the base in one field only.
  FileSpec spec = baseSpec();
  spec.width = 0;
  out.push_back(bad("grid-zero-width", "grid width 0", spec, Stage::kDatabase, kBadLayout));
  // Sizes of 2^31 - 1 and more do not reach Java as positive ints.
  spec = baseSpec();
  spec.height = 0;
  out.push_back(bad("grid-zero-height", "grid height 0", spec, Stage::kDatabase, kBadLayout));
  spec = baseSpec();
  spec.width = 0x7FFFFFFF;
  out.push_back(bad("grid-width-2^31-1", "grid width 2^31 - 1", spec, Stage::kDatabase, kBadLayout));
  spec = baseSpec();
  spec.height = 0x80000000u;
  out.push_back(bad("grid-height-2^31", "grid height 2^31", spec, Stage::kDatabase, kBadLayout));
  spec = baseSpec();
  spec.levels = 32;
  // The subband list is resized to the count for 32 levels, so the spec's slots agree with the
  // level count.
  spec.subbands.resize(numSubbands(32));
  out.push_back(bad("levels-32", "32 levels", spec, Stage::kDatabase, kBadLayout));
  struct SupportFault {
    const char* name;
    const char* what;
    Support support;
  };
  // Rects are inclusive (x0, y0, x1, y1): on the 16 x 8 grid x runs from 0 to 15, so x1 = 16 lies
  // outside it, and y1 = 4 below y0 = 5 leaves no rows. The second value is the level offset.
  const SupportFault supports[] = {
      {"level-offset-beyond-levels", "level offset 1 with 0 levels", {{0, 0, 15, 7}, 1}},
      {"level-offset-negative", "level offset -1", {{0, 0, 15, 7}, -1}},
      {"support-outside-grid", "support (0, 0, 16, 7) on a 16 x 8 grid", {{0, 0, 16, 7}, 0}},
      {"support-zero-height", "support (0, 5, 15, 4)", {{0, 5, 15, 4}, 0}},
  };
  for (const SupportFault& fault : supports) {
    spec = baseSpec();
    spec.support = fault.support;
    out.push_back(bad(fault.name, fault.what, spec, Stage::kDatabase, kBadLayout));
  }
  // Columns 4 to 7 belong to both blocks.
  out.push_back(bad("blocks-overlap", "blocks (0, 0, 7, 7) and (4, 0, 11, 7)",
                    withBlocks({sampleBlock({0, 0, 7, 7}, 1, 1), sampleBlock({4, 0, 11, 7}, 1, 2)}),
                    Stage::kDatabase, kBadLayout));
  // x0 = 15 lies past x1 = 8, and the block has no bands, so its geometry is the only fault.
  out.push_back(bad("block-inverted", "a block (15, 0, 8, 7) without bands",
                    withBlocks({sampleBlock({0, 0, 7, 7}, 1, 1), BlockSpec{{15, 0, 8, 7}, {}}}), Stage::kDatabase,
                    kBadLayout));
  spec = withBlocks({sampleBlock({0, 0, 7, 7}, 1, 1), sampleBlock({8, 0, 15, 7}, 1, 2),
                     sampleBlock({0, 8, 15, 15}, 1, 3)});
  // The height is raised to 16 so that the third block lies inside the grid; the first two blocks
  // split the columns at x = 8, which the third crosses.
  spec.height = 16;
  out.push_back(bad("block-spans-cells", "a block (0, 8, 15, 15) spanning the two columns the others cut", spec,
                    Stage::kDatabase, kBadLayout));
  return out;
}

std::vector<Fixture> bandFaults() {
  const WrittenFile base = writeFile(baseSpec());
  // The band is subband 0, block 0, band 0 of the base file.
  const WrittenBand& band = base.band(0, 0, 0);
  std::vector<Fixture> out;
  out.push_back(mutated("bad-band-marker", "the band header starts FF AB", base,
                        setByte(base.bytes, band.header + 1, 0xAB), Stage::kBlock, kBadLayout));
  BandSpec zeroWidth = sampleBand({0, 0, 7, 7}, 1);
  zeroWidth.writtenRecordWidth = 0;
  out.push_back(bad("record-width-0", "record width 0", withFirstBand(zeroWidth), Stage::kBlock, kBadLayout));
  BandSpec negativeHeight = sampleBand({0, 0, 7, 7}, 1);
  negativeHeight.writtenRecordHeight = -4;
  out.push_back(
      bad("record-height-negative", "record height -4", withFirstBand(negativeHeight), Stage::kBlock, kBadLayout));
  // An 8 x 8 block of 4 x 4 records has 4 records, whose 4-byte offsets sit at + 0, + 4, + 8 and +
  // 12; second is record 1's slot.
  const std::size_t second = band.recordOffsetsAt + 4;
  Bytes swapped = setU32(base.bytes, second, static_cast<std::uint32_t>(band.records[2].offset));
  swapped = setU32(swapped, second + 4, static_cast<std::uint32_t>(band.records[1].offset));
  out.push_back(mutated("record-offsets-decrease", "records 1 and 2 swap their offsets", base, swapped,
                        Stage::kBlock, kBadLayout));
  // + 12 is record 3's slot, the last one, and it is set one byte past the band's end.
  out.push_back(mutated("record-offset-past-band", "the last record starts after the band's end", base,
                        setU32(base.bytes, band.recordOffsetsAt + 12, static_cast<std::uint32_t>(band.end + 1)),
                        Stage::kBlock, kBadLayout));
  return out;
}

std::vector<Fixture> recordFaults() {
  std::vector<Fixture> out;
  // Only the written table is replaced; the band keeps its sample coefficients.
  auto withTable = [](const CodeTable& written) {
    BandSpec band = sampleBand({0, 0, 7, 7}, 1);
    band.writtenTable = written;
    return withFirstBand(band);
  };
  CodeTable overfull;
  // counts[i] counts the codes of i + 1 bits, so three one-bit codes need more than the two
  // one-bit patterns there are.
  overfull.counts[0] = 3;
  overfull.values = {1, 2, 3};
  out.push_back(bad("table-overfull", "three codes of one bit", withTable(overfull), Stage::kDecode, kBadCode));
  CodeTable tooMany;
  // 255 codes of 9 bits plus one of 10 bits make 256 codes.
  tooMany.counts[8] = 255;
  tooMany.counts[9] = 1;
  for (int v = 0; v < 256; ++v) tooMany.values.push_back(static_cast<std::uint8_t>(v));
  out.push_back(bad("table-256-codes", "256 codes", withTable(tooMany), Stage::kDecode, kBadCode));
  CodeTable deep;
  deep.counts[15] = 255;
  for (int v = 0; v < 255; ++v) deep.values.push_back(static_cast<std::uint8_t>(v + 1));
  out.push_back(bad("table-deep", "255 codes of 16 bits: more than 255 inner nodes", withTable(deep), Stage::kDecode,
                    kBadCode));
  out.push_back(bad("table-empty", "all 16 counts 0", withTable(CodeTable{}), Stage::kDecode, kBadCode));

  BandSpec truncated = sampleBand({0, 0, 7, 7}, 1);
  // The record is 8 x 8, so the band's 64 coefficients form a single record.
  truncated.recordWidth = 8;
  truncated.recordHeight = 8;
  // The first write produces the record's coded bytes, which are cut to 4 and then written as
  // given bytes in the second write, so the cut record sits in an otherwise normal file.
  truncated.recordBytes[0] = cut(writeFile(withFirstBand(truncated)).recordBuffer(0, 0, 0, 0), 4);
  out.push_back(bad("record-truncated", "a record of 64 coefficients cut to 2 data bytes", withFirstBand(truncated),
                    Stage::kDecode, kBadCode));

  // Symbol 0 has the all-ones code 11; 105 (0) takes an 8-bit field that runs
  // into the next record's marker, where the reader parks on 0xFF.
  const CodeTable parking{{1, 2}, {105, 181, 0}};
  out.push_back(bad("all-ones-symbol-0-over-marker", "a raw field reaching a marker, then only symbol 0",
                    withFirstBand(oneRecordBand(parking, {0xFF, 0xA3, 0x00})), Stage::kDecode, kBadCode));

  // One code, 0 -> symbol 1 (one zero): the byte 00 gives 8 of the record's
  // 64 zeros, and the next bit lies beyond the record's buffer.
  FileSpec oneByte = withFirstBand(oneRecordBand(codeTableForSymbols({1}), {0xFF}));
  // Keeping only the first block makes this record the file's last data, so the trailing bytes
  // come straight after it.
  oneByte.subbands[0]->blocks.resize(1);
  oneByte.trailing[0] = 0xA3;
  oneByte.trailing[1] = 0x00;
  out.push_back(bad("record-one-byte", "a record of the byte FF, the file's last two bytes A3 00 after it", oneByte,
                    Stage::kDecode, kBadCode));
  FileSpec noMarker = withFirstBand(oneRecordBand(codeTableForSymbols({1}), {0xFF, 0xA4, 0x00}));
  // Both statuses named in the description depend on how the record is read; the fixture expects
  // 8021.
  out.push_back(bad("record-marker-a4", "a record starting FF A4 (decoding a region: 8021; a whole record: 8106)",
                    noMarker, Stage::kDecode, kBadRecordMarker));
  return out;
}

}  // namespace

// Each value comes from a linear congruential step with unsigned arithmetic that wraps mod 2^32,
// so one seed always gives the same sequence; seed 0 starts the state at 1.
std::vector<std::int32_t> sampleCoefficients(std::size_t count, std::uint32_t seed) {
  std::vector<std::int32_t> out;
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    // pick lies in 0 to 15: 8 of 16 give 0, 5 give a value in -73 to 75, 2 a value in -255 to 255,
    // and 1 a value in -32767 to 32767.
    const std::uint32_t pick = (x >> 16) % 16;
    if (pick < 8) {
      out.push_back(0);
    } else if (pick < 13) {
      out.push_back(static_cast<std::int32_t>((x >> 8) % 149) - 73);
    } else if (pick < 15) {
      out.push_back(static_cast<std::int32_t>((x >> 4) % 511) - 255);
    } else {
      out.push_back(static_cast<std::int32_t>((x >> 3) % 65535) - 32767);
    }
  }
  return out;
}

FileSpec baseSpec() {
  FileSpec spec;
  spec.width = 16;
  spec.height = 8;
  // One band in 8 x 8 cells over the whole grid, seeded from 1.
  spec.subbands.push_back(sampleGrid({0, 0, 15, 7}, 8, 1, 1));
  return spec;
}

std::vector<Fixture> wellFormedFixtures() {
  // spec is reused between pushes, so each later fixture keeps the fields that the earlier ones
  // set unless it resets them.
  std::vector<Fixture> out;
  out.push_back(good("base", "one band, two 8 x 8 blocks of 4 x 4 records", baseSpec()));
  FileSpec spec = baseSpec();
  spec.version = Version{0, 5, 0};
  out.push_back(good("version-0.5", "header version 0.5.0", spec));
  spec.version = Version{1, 1, 7};
  out.push_back(good("version-1.1.7", "header version 1.1.7 without a support", spec));

  spec = baseSpec();
  spec.support = Support{{2, 1, 12, 6}, 0};
  spec.metadata = classicalBlock({classicalUint32("IMAGE::WIDTH", 11)});
  spec.dataMarker = true;
  out.push_back(good("all-header-blocks", "FF D0, FF D2 and FF D3; version 1.1.0; dithered metadata", spec));
  // Only the metadata changes; the support and the data marker from the previous fixture stay.
  spec.metadata = classicalBlock({noDitherRecord()});
  out.push_back(good("no-dither", "metadata with IMAGE::NO_DITHER", spec));

  spec = baseSpec();
  spec.metadata = classicalBlock({});
  spec.support = Support{{0, 0, 15, 7}, 0};
  // headerBlocks fixes the order of the header blocks, and std::nullopt leaves a block's own
  // content to the writer.
  spec.headerBlocks = std::vector<HeaderBlock>{{HeaderBlock::kSupport, std::nullopt, {}},
                                               {HeaderBlock::kMetadataOffset, std::nullopt, {}}};
  out.push_back(good("support-before-metadata-offset",
                     "FF D2 before FF D0: the metadata offset is not read, the last subband ends 2 bytes "
                     "before the end of the stream",
                     spec));
  // The metadata and support set above are kept while the block order changes.
  spec.headerBlocks = std::vector<HeaderBlock>{{HeaderBlock::kRaw, std::nullopt, {0xFF, 0xE5, 0, 0, 0, 0}},
                                               {HeaderBlock::kMetadataOffset, std::nullopt, {}}};
  out.push_back(good("unknown-marker-first", "an unknown marker FF E5 ends the header", spec));
  spec.headerBlocks = std::vector<HeaderBlock>{{HeaderBlock::kDataMarker, std::nullopt, {}},
                                               {HeaderBlock::kMetadataOffset, std::nullopt, {}}};
  out.push_back(good("metadata-offset-after-data-marker", "FF D0 after FF D3 is not read", spec));

  spec = baseSpec();
  spec.bands = 3;
  spec.levels = 1;
  spec.width = 64;
  spec.height = 32;
  // With 1 level there are 4 subbands, the low-pass band then three details: subband 1 is absent,
  // subband 2 has no blocks, and subband 3's grid covers only x 16 to 31.
  spec.subbands = {sampleGrid({0, 0, 31, 15}, 16, 3, 10), std::nullopt, SubbandSpec{9, 200, {}},
                   sampleGrid({16, 0, 31, 15}, 8, 3, 40)};
  spec.subbands[0]->blocks[0].bands[1].reset();  // a band absent from a block
  spec.subbands[0]->blocks[1].bands.clear();     // the last block without bands
  spec.subbands[3]->blocks[0].bands.clear();     // blocks without bands before one with data
  spec.subbands[3]->blocks[2].bands.clear();
  spec.subbands[3]->ditherX = 17;
  spec.subbands[3]->ditherY = 250;
  // Records 0 and 3 of that band are written empty.
  spec.subbands[3]->blocks[1].bands[2]->emptyRecords = {0, 3};
  out.push_back(good("three-bands",
                     "3 bands, levels 1: subband 1 absent, subband 2 without blocks, subband 3's grid starting "
                     "at x = 16, a band absent, blocks without bands first, between and last, empty "
                     "records, dither offsets",
                     spec));
  return out;
}

std::vector<Fixture> hostileFixtures() {
  std::vector<Fixture> out;
  // The hostile lists are joined in a fixed order, each built afresh.
  for (auto part : {headerFaults, geometryFaults, bandFaults, recordFaults}) {
    for (Fixture& f : part()) out.push_back(std::move(f));
  }
  return out;
}

Fixture fixture(const std::string& name) {
  for (auto list : {wellFormedFixtures, hostileFixtures}) {
    for (Fixture& f : list()) {
      // The list is a temporary rebuilt on each call, so the match can be moved out of it; when a
      // name appears in both lists, the well-formed one is returned.
      if (f.name == name) return std::move(f);
    }
  }
  // An unknown name throws instead of returning an empty fixture.
  throw std::out_of_range("no fixture " + name);
}

ClassicalRecord colourTableRecord(std::uint32_t bands, const std::vector<std::uint16_t>& values, bool wide) {
  ClassicalRecord record;
  record.key = "IMAGE::INPUT_LUT";
  record.type = wide ? kClassicalUint16 : kClassicalUint8;
  // dims are bands by entries per band; integer division drops any remainder of values.size() /
  // bands. For example, 3 bands and 6 values give {3, 2}.
  record.dims = {static_cast<std::int32_t>(bands), static_cast<std::int32_t>(values.size() / bands)};
  record.count = static_cast<std::int32_t>(values.size());
  for (const std::uint16_t v : values) {
    // Wide values are stored high byte first, so count stays the number of values while the byte
    // count doubles.
    if (wide) record.values.push_back(static_cast<std::uint8_t>(v >> 8));
    record.values.push_back(static_cast<std::uint8_t>(v));
  }
  return record;
}

Bytes wrappingBlockTableFile() {
  // Hand-built so that the counts stay as written: 4 magic bytes and 3 version bytes, then five
  // 32-bit fields, end at 27, and the two marker bytes bring the block table to 29.
  Bytes out{'m', 's', 'i', 'd', 1, 1, 0};
  putU32(out, 0xFFFFFFFC);  // bands
  putU32(out, 0);           // levels
  putU32(out, 8);           // width
  putU32(out, 8);           // height
  putU32(out, 29);          // the subband's block table
  putBytes(out, {0xFF, 0xD1});
  putBytes(out, {0xFF, 0xAC, 0, 0});
  // The block count sits at 33; 2^34-byte entries times 2^30 blocks is 2^64, and the file is
  // zero-padded to 64 bytes.
  putU32(out, 1u << 30);    // blocks
  out.resize(64, 0);
  return out;
}

Bytes wrappingBlockTableComposite() {
  mg3test::FileWriter writer;
  // The same wrapping file is added twice under numbers 1 and 2 into one composite.
  writer.addMG2(1, wrappingBlockTableFile());
  writer.addMG2(2, wrappingBlockTableFile());
  return writer.bytes();
}

}  // namespace mg2test
