// A plain reader of the generation-2 layout, for checking what the writer
// wrote: it follows the file from its header the way the layout describes.

#include "layout_check.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace mg2test {

// Reads big-endian and throws out_of_range when the four bytes would pass the end.
std::uint32_t u32At(const Bytes& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::out_of_range("u32 beyond the file");
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// Reinterprets the same four bytes as two's complement.
std::int32_t i32At(const Bytes& bytes, std::size_t at) { return static_cast<std::int32_t>(u32At(bytes, at)); }

// Decodes `count` coefficients of a record buffer bit by bit; a record
// without data gives zeros. Throws when the bits run out.
std::vector<std::int32_t> decode(const Bytes& buffer, std::size_t usable, const CodeTable& table,
                                 std::size_t count) {
  // EXPECT, not ASSERT: a wrong header is reported and decoding still goes on.
  EXPECT_EQ(buffer.at(0), 0xFF);
  EXPECT_EQ(buffer.at(1), 0xA3);
  if (buffer.at(2) == 0xFF && buffer.at(3) != 0) return std::vector<std::int32_t>(count, 0);
  // Lets each decoded bit string be looked up as a (length, bits) pair.
  std::map<std::pair<int, std::uint32_t>, std::uint8_t> bySize;
  for (const Code& code : canonicalCodes(table)) bySize[{code.length, code.bits}] = code.symbol;
  std::size_t at = 2;
  int bit = 0;
  // Hands out bits most significant first and throws once the next byte is at or past `usable`.
  // After a whole FF byte it skips one more byte, the 00 the writer stuffs there.
  auto take = [&]() -> std::uint32_t {
    if (at >= usable) throw std::out_of_range("bits run out");
    const std::uint32_t value = (buffer[at] >> (7 - bit)) & 1u;
    if (++bit == 8) {
      bit = 0;
      at += buffer[at] == 0xFF ? 2 : 1;
    }
    return value;
  };
  std::vector<Symbol> symbols;
  // A zero run may take the total past count; the overshoot is reported after the loop, not
  // thrown.
  while (coefficientsOf(symbols).size() < count) {
    std::uint32_t code = 0;
    int length = 0;
    // Grows the code one bit at a time until it matches; length 0 never matches a real code. More
    // than 16 bits throws runtime_error.
    while (bySize.count({length, code}) == 0) {
      if (++length > 16) throw std::runtime_error("no such code");
      code = (code << 1) | take();
    }
    Symbol s{bySize[{length, code}], 0};
    // fieldBits gives the width of the symbol's extra field, read most significant bit first, e.g.
    // 8 bits after 101.
    for (int i = 0; i < fieldBits(s.value); ++i) s.field = static_cast<std::uint16_t>((s.field << 1) | take());
    symbols.push_back(s);
  }
  std::vector<std::int32_t> values = coefficientsOf(symbols);
  EXPECT_EQ(values.size(), count) << "a run overshoots the record";
  return values;
}

// Follows the file from its header the way the layout describes and checks
// every place, end and record of the written file.
void checkAgainstLayout(const WrittenFile& file, std::uint32_t bands) {
  const Bytes& b = file.bytes;
  // Every file starts with these four magic bytes.
  ASSERT_EQ(toHex(Bytes(b.begin(), b.begin() + 4)), "6D 73 69 64");
  EXPECT_EQ(u32At(b, main_offset::kBands), bands);
  const std::uint32_t levels = u32At(b, main_offset::kLevels);
  ASSERT_EQ(file.subbands.size(), numSubbands(levels));
  std::vector<std::uint32_t> offsets;
  for (std::size_t s = 0; s < file.subbands.size(); ++s) offsets.push_back(u32At(b, file.subbandOffsetAt(s)));
  // A file without a metadata offset must also have metadataAt 0, since both sides compare as 0.
  const std::uint32_t metadataOffset = file.metadataOffsetAt ? u32At(b, *file.metadataOffsetAt) : 0;
  EXPECT_EQ(metadataOffset, file.metadataAt);

  for (std::size_t s = 0; s < offsets.size(); ++s) {
    // A subband offset of 0 means the subband is absent.
    if (offsets[s] == 0) {
      EXPECT_FALSE(file.subbands[s]);
      continue;
    }
    const WrittenSubband& subband = file.subband(s);
    ASSERT_EQ(offsets[s], subband.table);
    // Block table: FF AC, the two dither bytes, a u32 block count, then one entry per block.
    EXPECT_EQ(b.at(offsets[s]), 0xFF);
    EXPECT_EQ(b.at(offsets[s] + 1), 0xAC);
    EXPECT_EQ(b.at(offsets[s] + 2), subband.ditherX);
    EXPECT_EQ(b.at(offsets[s] + 3), subband.ditherY);
    const std::uint32_t numBlocks = u32At(b, offsets[s] + 4);
    ASSERT_EQ(numBlocks, subband.blocks.size());

    // Subband end: next present subband, else metadata, else length - 2.
    std::size_t subbandEnd = metadataOffset != 0 ? metadataOffset : b.size() - 2;
    for (std::size_t t = s + 1; t < offsets.size(); ++t) {
      if (offsets[t] != 0) {
        subbandEnd = offsets[t];
        break;
      }
    }
    EXPECT_EQ(subband.end, subbandEnd);

    std::vector<std::vector<std::uint32_t>> data(numBlocks);
    std::vector<std::uint32_t> dataStart(numBlocks + 1, 0);
    for (std::uint32_t k = 0; k < numBlocks; ++k) {
      // Each entry holds one u32 data offset per band, then four i32 for the rect: 4 * bands + 16
      // bytes. With 3 bands, entry k sits at table + 8 + 28k.
      const std::size_t entry = offsets[s] + 8 + k * (4 * bands + 16);
      for (std::uint32_t band = 0; band < bands; ++band) data[k].push_back(u32At(b, entry + 4 * band));
      // A block's data starts at its first band with a nonzero offset; a block without bands keeps
      // 0.
      for (std::uint32_t off : data[k]) {
        if (off != 0) {
          dataStart[k] = off;
          break;
        }
      }
      const WrittenBlock& block = subband.blocks[k];
      EXPECT_EQ(block.entryAt, entry);
      EXPECT_EQ(block.dataStart, dataStart[k]);
      EXPECT_EQ((Rect{i32At(b, entry + 4 * bands), i32At(b, entry + 4 * bands + 4),
                      i32At(b, entry + 4 * bands + 8), i32At(b, entry + 4 * bands + 12)}),
                block.rect);
    }
    // The slot past the last block is the subband end, so the band-end search below always stops
    // there.
    dataStart[numBlocks] = static_cast<std::uint32_t>(subbandEnd);

    for (std::uint32_t k = 0; k < numBlocks; ++k) {
      const WrittenBlock& block = subband.blocks[k];
      for (std::uint32_t band = 0; band < bands; ++band) {
        if (data[k][band] == 0) {
          EXPECT_FALSE(block.bands[band]);
          continue;
        }
        // Band end: next present band of the block, else the data start of
        // the next block that has data, else the subband end.
        std::size_t end = 0;
        // Both loops stop at the first nonzero value, so later zeros are never taken.
        for (std::uint32_t later = band + 1; later < bands && end == 0; ++later) end = data[k][later];
        for (std::uint32_t next = k + 1; next <= numBlocks && end == 0; ++next) end = dataStart[next];
        const WrittenBand& written = *block.bands[band];
        EXPECT_EQ(written.end, end);
        std::size_t at = data[k][band];
        EXPECT_EQ(written.header, at);
        // Band header: FF AA, 16 code counts, numCodes values, the f32 bin width, i32 record width
        // and height, then one u32 offset per record.
        EXPECT_EQ(b.at(at), 0xFF);
        EXPECT_EQ(b.at(at + 1), 0xAA);
        CodeTable table;
        std::copy(b.begin() + static_cast<std::ptrdiff_t>(at + 2), b.begin() + static_cast<std::ptrdiff_t>(at + 18),
                  table.counts.begin());
        at += 18;
        table.values.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                            b.begin() + static_cast<std::ptrdiff_t>(at + table.numCodes()));
        at += table.numCodes();
        EXPECT_EQ(table, written.table);
        Bytes binWidth;
        putF32(binWidth, written.binWidth);
        // Compares the bin width as its stored bit pattern rather than as a float.
        EXPECT_EQ(u32At(b, at), u32At(binWidth, 0));
        EXPECT_EQ(written.binWidthAt, at);
        const std::int32_t rw = i32At(b, at + 4);
        const std::int32_t rh = i32At(b, at + 8);
        at += 12;
        // recordRects splits the block rect into rw by rh records, and the count of offsets read
        // follows from it.
        const std::vector<Rect> rects = recordRects(block.rect, rw, rh);
        ASSERT_EQ(rects.size(), written.records.size());
        std::vector<std::uint32_t> recordOffsets;
        for (std::size_t r = 0; r < rects.size(); ++r) recordOffsets.push_back(u32At(b, at + 4 * r));
        // The band end closes the last record, so each size is the gap to the next offset.
        recordOffsets.push_back(static_cast<std::uint32_t>(end));
        for (std::size_t r = 0; r < rects.size(); ++r) {
          const WrittenRecord& record = written.records[r];
          EXPECT_EQ(record.rect, rects[r]);
          EXPECT_EQ(record.offset, recordOffsets[r]);
          const std::size_t size = recordOffsets[r + 1] - recordOffsets[r];
          EXPECT_EQ(record.size, size);
          const Bytes buffer = file.recordBuffer(s, k, band, r);
          ASSERT_EQ(buffer.size(), size + 2);
          // The handed bytes hold the record as written (all of it: its
          // size may be an upper bound, or 2 short at the end of a file
          // without trailing bytes), and its bits lie within it.
          ASSERT_LE(record.length, buffer.size());
          // A record holds one coefficient per pixel of its rect.
          const auto count = static_cast<std::size_t>(rects[r].width() * rects[r].height());
          EXPECT_EQ(decode(buffer, record.length, table, count), record.coefficients)
              << "subband " << s << " block " << k << " band " << band << " record " << r;
        }
      }
    }
  }
}

// Rebuilds the file from its bytes alone, without the writer's bookkeeping. It throws out_of_range
// on reads past the end, and runtime_error on a missing marker or on record offsets that go
// backwards.
ParsedFile parseLayout(const Bytes& b, std::uint32_t bands) {
  auto need = [&](std::size_t at, std::size_t n) {
    if (at + n > b.size()) throw std::out_of_range("read beyond the file");
  };
  ParsedFile file;
  const std::uint32_t levels = u32At(b, main_offset::kLevels);
  std::vector<std::uint32_t> offsets;
  // The subband offsets start at kSubbandOffsets, one u32 each, in subband order.
  for (std::uint32_t s = 0; s < numSubbands(levels); ++s) offsets.push_back(u32At(b, main_offset::kSubbandOffsets + 4 * s));
  std::size_t at = main_offset::kSubbandOffsets + 4 * offsets.size();
  need(at, 2);
  // The metadata offset is recognised only when FF D0 comes right after the subband offsets;
  // otherwise it stays 0.
  if (b[at] == 0xFF && b[at + 1] == 0xD0) file.metadataOffset = u32At(b, at + 2);

  file.subbands.resize(offsets.size());
  for (std::size_t s = 0; s < offsets.size(); ++s) {
    if (offsets[s] == 0) continue;
    // Same rule as in checkAgainstLayout: the next present subband, else the metadata, else the
    // file length - 2.
    std::size_t subbandEnd = file.metadataOffset != 0 ? file.metadataOffset : b.size() - 2;
    for (std::size_t t = s + 1; t < offsets.size(); ++t) {
      if (offsets[t] != 0) {
        subbandEnd = offsets[t];
        break;
      }
    }
    ParsedSubband subband;
    subband.offset = offsets[s];
    need(offsets[s], 8);
    if (b[offsets[s]] != 0xFF || b[offsets[s] + 1] != 0xAC) throw std::runtime_error("no block table");
    subband.ditherX = b[offsets[s] + 2];
    subband.ditherY = b[offsets[s] + 3];
    const std::uint32_t numBlocks = u32At(b, offsets[s] + 4);
    std::vector<std::vector<std::uint32_t>> data(numBlocks);
    std::vector<std::uint32_t> dataStart(numBlocks + 1, 0);
    for (std::uint32_t k = 0; k < numBlocks; ++k) {
      const std::size_t entry = offsets[s] + 8 + k * (4 * std::size_t{bands} + 16);
      for (std::uint32_t band = 0; band < bands; ++band) {
        data[k].push_back(u32At(b, entry + 4 * band));
        // Keeps replacing dataStart until it holds the first nonzero band offset.
        if (dataStart[k] == 0) dataStart[k] = data[k].back();
      }
      const std::size_t r = entry + 4 * std::size_t{bands};
      subband.blocks.push_back({{i32At(b, r), i32At(b, r + 4), i32At(b, r + 8), i32At(b, r + 12)}, {}});
    }
    dataStart[numBlocks] = static_cast<std::uint32_t>(subbandEnd);
    for (std::uint32_t k = 0; k < numBlocks; ++k) {
      ParsedBlock& block = subband.blocks[k];
      for (std::uint32_t band = 0; band < bands; ++band) {
        if (data[k][band] == 0) {
          // An empty optional keeps bands indexed by band number.
          block.bands.emplace_back();
          continue;
        }
        std::size_t end = 0;
        for (std::uint32_t later = band + 1; later < bands && end == 0; ++later) end = data[k][later];
        for (std::uint32_t next = k + 1; next <= numBlocks && end == 0; ++next) end = dataStart[next];
        std::size_t h = data[k][band];
        // 18 bytes cover the FF AA marker and the 16 counts.
        need(h, 18);
        if (b[h] != 0xFF || b[h + 1] != 0xAA) throw std::runtime_error("no band header");
        ParsedBand parsed;
        std::copy(b.begin() + static_cast<std::ptrdiff_t>(h + 2), b.begin() + static_cast<std::ptrdiff_t>(h + 18),
                  parsed.table.counts.begin());
        h += 18;
        need(h, parsed.table.numCodes());
        parsed.table.values.assign(b.begin() + static_cast<std::ptrdiff_t>(h),
                                   b.begin() + static_cast<std::ptrdiff_t>(h + parsed.table.numCodes()));
        h += parsed.table.numCodes();
        // The bin width is kept as raw bits, so comparing two parses needs no float.
        parsed.binWidthBits = u32At(b, h);
        parsed.recordWidth = i32At(b, h + 4);
        parsed.recordHeight = i32At(b, h + 8);
        h += 12;
        const std::size_t count = recordRects(block.rect, parsed.recordWidth, parsed.recordHeight).size();
        std::vector<std::size_t> recordOffsets;
        for (std::size_t r = 0; r < count; ++r) recordOffsets.push_back(u32At(b, h + 4 * r));
        recordOffsets.push_back(end);
        for (std::size_t r = 0; r < count; ++r) {
          if (recordOffsets[r + 1] < recordOffsets[r]) throw std::runtime_error("a record ends before it starts");
          // Each record also takes the two bytes after its end, so a record ending at the subband
          // end needs the two bytes the file holds past it.
          need(recordOffsets[r + 1], 2);
          parsed.records.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(recordOffsets[r]),
                                      b.begin() + static_cast<std::ptrdiff_t>(recordOffsets[r + 1] + 2));
        }
        block.bands.push_back(std::move(parsed));
      }
    }
    file.subbands[s] = std::move(subband);
  }
  return file;
}

// Parses both files and requires the same subbands, blocks, band headers and record contents,
// wherever each record is placed. Records are compared by bytes up to the canonical length and by
// their decoded coefficients.
void expectSameContent(const WrittenFile& canonical, const WrittenFile& arranged, std::uint32_t bands) {
  const ParsedFile want = parseLayout(canonical.bytes, bands);
  const ParsedFile got = parseLayout(arranged.bytes, bands);
  ASSERT_EQ(got.subbands.size(), want.subbands.size());
  for (std::size_t s = 0; s < want.subbands.size(); ++s) {
    ASSERT_EQ(got.subbands[s].has_value(), want.subbands[s].has_value()) << "subband " << s;
    if (!want.subbands[s]) continue;
    const ParsedSubband& w = *want.subbands[s];
    const ParsedSubband& g = *got.subbands[s];
    EXPECT_EQ(g.ditherX, w.ditherX);
    EXPECT_EQ(g.ditherY, w.ditherY);
    ASSERT_EQ(g.blocks.size(), w.blocks.size());
    for (std::size_t k = 0; k < w.blocks.size(); ++k) {
      EXPECT_EQ(g.blocks[k].rect, w.blocks[k].rect);
      for (std::size_t band = 0; band < bands; ++band) {
        const auto& wb = w.blocks[k].bands[band];
        const auto& gb = g.blocks[k].bands[band];
        ASSERT_EQ(gb.has_value(), wb.has_value()) << "subband " << s << " block " << k << " band " << band;
        if (!wb) continue;
        EXPECT_EQ(gb->table, wb->table);
        EXPECT_EQ(gb->binWidthBits, wb->binWidthBits);
        EXPECT_EQ(gb->recordWidth, wb->recordWidth);
        EXPECT_EQ(gb->recordHeight, wb->recordHeight);
        ASSERT_EQ(gb->records.size(), wb->records.size());
        const WrittenBand& truth = canonical.band(s, k, band);
        for (std::size_t r = 0; r < wb->records.size(); ++r) {
          SCOPED_TRACE("subband " + std::to_string(s) + " block " + std::to_string(k) + " band " +
                       std::to_string(band) + " record " + std::to_string(r));
          // In the canonical layout a record's size is its length.
          const Bytes record = cut(wb->records[r], wb->records[r].size() - 2);
          const Bytes& handed = gb->records[r];
          // When the record is at most 2 bytes, 2 more are required, so that decode's reads of
          // bytes 2 and 3 stay within the buffer.
          ASSERT_GE(handed.size(), record.size() + (record.size() <= 2 ? 2 : 0));
          EXPECT_EQ(toHex(cut(handed, record.size())), toHex(record));
          const auto count = truth.records[r].coefficients.size();
          // The arranged bytes must decode within the canonical length to the coefficients the
          // writer recorded.
          EXPECT_EQ(decode(handed, record.size(), gb->table, count), truth.records[r].coefficients);
        }
      }
    }
  }
}

}  // namespace mg2test
