// A plain reader of the generation-2 layout, for checking what the writer
// wrote: it follows the file from its header the way the layout describes.

#include "layout_check.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace mg2test {

std::uint32_t u32At(const Bytes& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::out_of_range("u32 beyond the file");
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

std::int32_t i32At(const Bytes& bytes, std::size_t at) { return static_cast<std::int32_t>(u32At(bytes, at)); }

// Decodes `count` coefficients of a record buffer bit by bit; a record
// without data gives zeros. Throws when the bits run out.
std::vector<std::int32_t> decode(const Bytes& buffer, std::size_t usable, const CodeTable& table,
                                 std::size_t count) {
  EXPECT_EQ(buffer.at(0), 0xFF);
  EXPECT_EQ(buffer.at(1), 0xA3);
  if (buffer.at(2) == 0xFF && buffer.at(3) != 0) return std::vector<std::int32_t>(count, 0);
  std::map<std::pair<int, std::uint32_t>, std::uint8_t> bySize;
  for (const Code& code : canonicalCodes(table)) bySize[{code.length, code.bits}] = code.symbol;
  std::size_t at = 2;
  int bit = 0;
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
  while (coefficientsOf(symbols).size() < count) {
    std::uint32_t code = 0;
    int length = 0;
    while (bySize.count({length, code}) == 0) {
      if (++length > 16) throw std::runtime_error("no such code");
      code = (code << 1) | take();
    }
    Symbol s{bySize[{length, code}], 0};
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
  ASSERT_EQ(toHex(Bytes(b.begin(), b.begin() + 4)), "6D 73 69 64");
  EXPECT_EQ(u32At(b, main_offset::kBands), bands);
  const std::uint32_t levels = u32At(b, main_offset::kLevels);
  ASSERT_EQ(file.subbands.size(), numSubbands(levels));
  std::vector<std::uint32_t> offsets;
  for (std::size_t s = 0; s < file.subbands.size(); ++s) offsets.push_back(u32At(b, file.subbandOffsetAt(s)));
  const std::uint32_t metadataOffset = file.metadataOffsetAt ? u32At(b, *file.metadataOffsetAt) : 0;
  EXPECT_EQ(metadataOffset, file.metadataAt);

  for (std::size_t s = 0; s < offsets.size(); ++s) {
    if (offsets[s] == 0) {
      EXPECT_FALSE(file.subbands[s]);
      continue;
    }
    const WrittenSubband& subband = file.subband(s);
    ASSERT_EQ(offsets[s], subband.table);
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
      const std::size_t entry = offsets[s] + 8 + k * (4 * bands + 16);
      for (std::uint32_t band = 0; band < bands; ++band) data[k].push_back(u32At(b, entry + 4 * band));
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
        for (std::uint32_t later = band + 1; later < bands && end == 0; ++later) end = data[k][later];
        for (std::uint32_t next = k + 1; next <= numBlocks && end == 0; ++next) end = dataStart[next];
        const WrittenBand& written = *block.bands[band];
        EXPECT_EQ(written.end, end);
        std::size_t at = data[k][band];
        EXPECT_EQ(written.header, at);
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
        EXPECT_EQ(u32At(b, at), u32At(binWidth, 0));
        EXPECT_EQ(written.binWidthAt, at);
        const std::int32_t rw = i32At(b, at + 4);
        const std::int32_t rh = i32At(b, at + 8);
        at += 12;
        const std::vector<Rect> rects = recordRects(block.rect, rw, rh);
        ASSERT_EQ(rects.size(), written.records.size());
        std::vector<std::uint32_t> recordOffsets;
        for (std::size_t r = 0; r < rects.size(); ++r) recordOffsets.push_back(u32At(b, at + 4 * r));
        recordOffsets.push_back(static_cast<std::uint32_t>(end));
        for (std::size_t r = 0; r < rects.size(); ++r) {
          const WrittenRecord& record = written.records[r];
          EXPECT_EQ(record.rect, rects[r]);
          EXPECT_EQ(record.offset, recordOffsets[r]);
          const std::size_t size = recordOffsets[r + 1] - recordOffsets[r];
          EXPECT_EQ(record.size, size);
          const Bytes buffer = file.recordBuffer(s, k, band, r);
          ASSERT_EQ(buffer.size(), size + 2);
          const auto count = static_cast<std::size_t>(rects[r].width() * rects[r].height());
          EXPECT_EQ(decode(buffer, size, table, count), record.coefficients) << "subband " << s << " block " << k
                                                                             << " band " << band << " record " << r;
        }
      }
    }
  }
}

}  // namespace mg2test
