/*
 * Builds generation-2 files from a FileSpec and reports where every piece landed, with ground
 * truth, so tests can read the bytes back or alter them at known places. writeFile runs a
 * FileLayout through fixed steps. It codes every band, lays out header blocks, then places block
 * tables, band data and metadata in the chosen order by computing positions only. It then sets
 * each subband, band and record end by the end rules and refuses layouts whose records those ends
 * cut short. Last it writes the bytes, checking at each piece that the write position equals the
 * planned one. The primitives and header-piece functions give the byte forms those steps use.
 */
#include "mg2_test_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mg2test {

// ---------------------------------------------------------------------------
// Primitives

void putF32(Bytes& out, float value) {
  // The float's bit pattern is copied with memcpy and written as putU32 writes any 32-bit value.
  static_assert(sizeof(float) == sizeof(std::uint32_t), "IEEE 754 single expected");
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  putU32(out, bits);
}

Bytes setU32(Bytes bytes, std::size_t offset, std::uint32_t value) {
  return setUnsigned(std::move(bytes), offset, 4, value);
}

Bytes setI32(Bytes bytes, std::size_t offset, std::int32_t value) {
  // The cast keeps the two's-complement bits, so -1 is stored as 0xFFFFFFFF.
  return setU32(std::move(bytes), offset, static_cast<std::uint32_t>(value));
}

// Digits pair high then low, and whitespace is skipped even inside a pair. For example, "ff 0A"
// and "f f0a" both give 0xFF 0x0A.
Bytes fromHex(const std::string& text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') continue;
    const int value = digit(c);
    if (value < 0) throw std::invalid_argument(std::string("not a hex digit: ") + c);
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + value));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

// ---------------------------------------------------------------------------
// Geometry

std::vector<Rect> gridRects(const Rect& area, std::int32_t cellWidth, std::int32_t cellHeight) {
  // Corners are inclusive. Cells run in raster order from the area's top-left, and the last column
  // and row are clipped to the area. Example: x 0..9 with width 4 gives 0-3, 4-7, 8-9. An area
  // with x1 < x0 or y1 < y0 gives no cells. The 64-bit loop keeps x + cellWidth from overflowing
  // near the int32 limit.
  if (cellWidth <= 0 || cellHeight <= 0) throw std::invalid_argument("grid cells must be positive");
  std::vector<Rect> cells;
  for (std::int64_t y = area.y0; y <= area.y1; y += cellHeight) {
    for (std::int64_t x = area.x0; x <= area.x1; x += cellWidth) {
      cells.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                       static_cast<std::int32_t>(std::min<std::int64_t>(x + cellWidth - 1, area.x1)),
                       static_cast<std::int32_t>(std::min<std::int64_t>(y + cellHeight - 1, area.y1))});
    }
  }
  return cells;
}

std::vector<Rect> recordRects(const Rect& block, std::int32_t recordWidth, std::int32_t recordHeight) {
  return gridRects(block, recordWidth, recordHeight);
}

// ---------------------------------------------------------------------------
// Header pieces

void putMainHeaderFields(Bytes& out, const MainHeaderFields& fields) {
  // The subband offsets follow with one u32 each, so placeHeader starts its blocks 4 bytes per
  // subband after them.
  putBytes(out, {'m', 's', 'i', 'd'});
  putU8(out, fields.version.major);
  putU8(out, fields.version.minor);
  putU8(out, fields.version.revision);
  putU32(out, fields.bands);
  putU32(out, fields.levels);
  putU32(out, fields.width);
  putU32(out, fields.height);
  for (std::uint32_t offset : fields.subbandOffsets) putU32(out, offset);
}

void putMetadataOffsetBlock(Bytes& out, std::uint32_t metadataOffset) {
  // 6 bytes in all, with the offset 2 bytes in; placeHeader counts the same.
  putBytes(out, {0xFF, 0xD0});
  putU32(out, metadataOffset);
}

void putSupportBlock(Bytes& out, const Rect& support, std::int32_t levelOffset) {
  // 22 bytes: marker and five int32.
  putBytes(out, {0xFF, 0xD2});
  putI32(out, support.x0);
  putI32(out, support.y0);
  putI32(out, support.x1);
  putI32(out, support.y1);
  putI32(out, levelOffset);
}

void putDataMarker(Bytes& out) { putBytes(out, {0xFF, 0xD3}); }

Bytes blockTableHead(std::uint32_t numBlocks, std::uint8_t ditherX, std::uint8_t ditherY) {
  // 8 bytes, with the block count 4 bytes in, as placeTable's blockCountAt records.
  Bytes out{0xFF, 0xAC, ditherX, ditherY};
  putU32(out, numBlocks);
  return out;
}

Bytes blockEntry(const std::vector<std::uint32_t>& dataOffsets, const Rect& rect) {
  Bytes out;
  // One offset per band of the file, then the inclusive rectangle; placeTable finds the rectangle
  // after 4 bytes per band.
  for (std::uint32_t offset : dataOffsets) putU32(out, offset);
  putI32(out, rect.x0);
  putI32(out, rect.y0);
  putI32(out, rect.x1);
  putI32(out, rect.y1);
  return out;
}

Bytes bandHeader(const CodeTable& table, float binWidth, std::int32_t recordWidth,
                 std::int32_t recordHeight, const std::vector<std::uint32_t>& recordOffsets) {
  // Marker, 16 counts, then the values. placeBand's valuesAt = header + 18 depends on this order.
  Bytes out{0xFF, 0xAA};
  putBytes(out, Bytes(table.counts.begin(), table.counts.end()));
  putBytes(out, table.values);
  putF32(out, binWidth);
  putI32(out, recordWidth);
  putI32(out, recordHeight);
  for (std::uint32_t offset : recordOffsets) putU32(out, offset);
  return out;
}

// ---------------------------------------------------------------------------
// Classical metadata

ClassicalRecord classicalUint8(const std::string& key, std::uint8_t value) {
  return {key, kClassicalUint8, {}, 1, {value}};
}

ClassicalRecord classicalUint32(const std::string& key, std::uint32_t value) {
  ClassicalRecord record{key, kClassicalUint32, {1}, 1, {}};
  putU32(record.values, value);
  return record;
}

ClassicalRecord classicalText(const std::string& key, const std::string& text) {
  ClassicalRecord record{key, kClassicalText, {1}, 1, Bytes(text.begin(), text.end())};
  record.values.push_back(0);
  return record;
}

ClassicalRecord noDitherRecord() { return classicalUint8("IMAGE::NO_DITHER", 0); }

Bytes classicalRecordBytes(const ClassicalRecord& record) {
  Bytes out;
  // Each record starts with an int32 0 and a NUL-terminated key. The number of dims is written
  // before the dims themselves.
  putI32(out, 0);
  putBytes(out, Bytes(record.key.begin(), record.key.end()));
  putU8(out, 0);
  putU32(out, record.type);
  putI32(out, record.count);
  putI32(out, static_cast<std::int32_t>(record.dims.size()));
  for (std::int32_t dim : record.dims) putI32(out, dim);
  putBytes(out, record.values);
  return out;
}

Bytes classicalBlock(const std::vector<ClassicalRecord>& records) {
  Bytes out;
  // Two zero u16, then the given records between an IMAGE::SOM and an IMAGE::EOM record.
  putU16(out, 0);
  putU16(out, 0);
  putBytes(out, classicalRecordBytes(classicalUint8("IMAGE::SOM", 0)));
  for (const ClassicalRecord& record : records) putBytes(out, classicalRecordBytes(record));
  putBytes(out, classicalRecordBytes(classicalUint8("IMAGE::EOM", 0)));
  return out;
}

// ---------------------------------------------------------------------------
// Writing a file

FileSpec singleBlockSpec(std::uint32_t width, std::uint32_t height, const BandSpec& band) {
  FileSpec spec;
  spec.width = width;
  spec.height = height;
  BlockSpec block;
  // Inclusive corners: a width of 16 covers columns 0..15.
  block.rect = {0, 0, static_cast<std::int32_t>(width) - 1, static_cast<std::int32_t>(height) - 1};
  block.bands.push_back(band);
  SubbandSpec subband;
  subband.blocks.push_back(block);
  spec.subbands.push_back(subband);
  return spec;
}

const WrittenSubband& WrittenFile::subband(std::size_t s) const {
  // Absent means beyond the list or listed without a value; both throw.
  if (s >= subbands.size() || !subbands[s]) throw std::out_of_range("subband absent");
  return *subbands[s];
}

const WrittenBand& WrittenFile::band(std::size_t s, std::size_t block, std::size_t b) const {
  // `at` makes a block index beyond the subband throw as well.
  const auto& bands = subband(s).blocks.at(block).bands;
  if (b >= bands.size() || !bands[b]) throw std::out_of_range("band absent");
  return *bands[b];
}

Bytes WrittenFile::recordBuffer(std::size_t s, std::size_t block, std::size_t b,
                                std::size_t record) const {
  const WrittenRecord& r = band(s, block, b).records.at(record);
  // A reader is handed a record's size + 2 bytes from its offset, i.e. the record and the
  // following marker. At the very end of the file the slice is cut short.
  const std::size_t stop = std::min(bytes.size(), r.offset + r.size + 2);
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(r.offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(stop));
}

namespace {

// A band coded but not yet placed: the records' bytes and ground truth.
struct CodedBand {
  const BandSpec* spec = nullptr;
  // `table` codes the records. `writtenTable` is what the band header stores, which may differ to
  // build a file whose header disagrees with its data.
  CodeTable table;
  CodeTable writtenTable;
  std::vector<Bytes> records;
  WrittenBand written;  // everything but the places
};

std::vector<std::int32_t> recordValues(const std::vector<std::int32_t>& block, std::int64_t blockWidth,
                                       const Rect& blockRect, const Rect& record) {
  std::vector<std::int32_t> values;
  for (std::int64_t y = record.y0; y <= record.y1; ++y) {
    for (std::int64_t x = record.x0; x <= record.x1; ++x) {
      // Coordinates are absolute, so the block's top-left is subtracted; values come out in raster
      // order, as symbolsFor expects.
      values.push_back(block[static_cast<std::size_t>((y - blockRect.y0) * blockWidth + (x - blockRect.x0))]);
    }
  }
  return values;
}

void storeRecordValues(std::vector<std::int32_t>& block, std::int64_t blockWidth, const Rect& blockRect,
                       const Rect& record, const std::vector<std::int32_t>& values) {
  std::size_t i = 0;
  for (std::int64_t y = record.y0; y <= record.y1; ++y) {
    for (std::int64_t x = record.x0; x <= record.x1; ++x) {
      block[static_cast<std::size_t>((y - blockRect.y0) * blockWidth + (x - blockRect.x0))] = values[i++];
    }
  }
}

CodedBand codeBand(const BandSpec& spec, const Rect& blockRect) {
  if (spec.recordWidth <= 0 || spec.recordHeight <= 0) {
    throw std::invalid_argument("record width and height must be positive");
  }
  if (blockRect.width() <= 0 || blockRect.height() <= 0) {
    throw std::invalid_argument("a block with bands must not be empty");
  }
  CodedBand coded;
  coded.spec = &spec;
  WrittenBand& band = coded.written;
  band.binWidth = spec.binWidth;
  band.recordWidth = spec.recordWidth;
  band.recordHeight = spec.recordHeight;
  const std::int64_t blockWidth = blockRect.width();
  const auto blockSize = static_cast<std::size_t>(blockWidth * blockRect.height());
  if (spec.coefficients.size() > blockSize) {
    throw std::invalid_argument("more coefficients than the block holds");
  }
  band.coefficients = spec.coefficients;
  // Coefficients not given are zeros, so a short list codes a block padded with zeros.
  band.coefficients.resize(blockSize, 0);

  const std::vector<Rect> rects = recordRects(blockRect, spec.recordWidth, spec.recordHeight);
  const std::size_t last = rects.size();
  auto checkIndex = [&](std::size_t r) {
    if (r >= last) throw std::invalid_argument("record index beyond the band's records");
  };
  // Every override must name a record of the grid, or it would silently do nothing.
  for (const auto& entry : spec.recordSymbols) checkIndex(entry.first);
  for (std::size_t r : spec.emptyRecords) checkIndex(r);
  for (const auto& entry : spec.recordBytes) checkIndex(entry.first);

  std::vector<std::vector<Symbol>> symbols(rects.size());
  Frequencies frequencies{};
  for (std::size_t r = 0; r < rects.size(); ++r) {
    WrittenRecord record;
    record.rect = rects[r];
    const auto count = static_cast<std::size_t>(rects[r].width() * rects[r].height());
    // Precedence for the content: empty, then given symbols, then the block's coefficients.
    if (spec.emptyRecords.count(r) != 0) {
      record.empty = true;
      record.coefficients.assign(count, 0);
    } else if (auto given = spec.recordSymbols.find(r); given != spec.recordSymbols.end()) {
      symbols[r] = given->second;
      record.coefficients = coefficientsOf(symbols[r]);
      // Given symbols may stand for fewer or more values than the record holds; the ground truth
      // is padded with zeros or cut to the record.
      record.coefficients.resize(count, 0);
    } else {
      record.coefficients = recordValues(band.coefficients, blockWidth, blockRect, rects[r]);
      symbols[r] = symbolsFor(record.coefficients, spec.encode);
    }
    // Written back so the band's coefficients are what the records stand for, after empty records
    // and given symbols have replaced parts.
    storeRecordValues(band.coefficients, blockWidth, blockRect, rects[r], record.coefficients);
    // One frequency array for the whole band, because a band header holds one table. Empty records
    // add nothing. Records later replaced by raw bytes still add their symbols.
    countSymbols(symbols[r], frequencies);
    band.records.push_back(std::move(record));
  }

  coded.table = spec.table ? *spec.table : codeTableFor(frequencies);
  // Records are always coded with `table`; only the band header gets `writtenTable`.
  coded.writtenTable = spec.writtenTable ? *spec.writtenTable : coded.table;
  band.table = coded.table;
  for (std::size_t r = 0; r < rects.size(); ++r) {
    // Precedence for the bytes: raw bytes, then the marker alone, then the coded record. Ground
    // truth stays what was set above even when raw bytes replace a record.
    if (auto given = spec.recordBytes.find(r); given != spec.recordBytes.end()) {
      coded.records.push_back(given->second);
    } else if (band.records[r].empty) {
      coded.records.push_back(emptyRecord());
    } else {
      coded.records.push_back(recordBytes(symbols[r], coded.table, spec.record));
    }
    // `length` is the bytes this layout writes. `size` is set later from the end rules and may
    // differ.
    band.records[r].length = coded.records.back().size();
  }
  return coded;
}

std::uint32_t position(std::size_t at) {
  // Every offset the format stores is 32 bits wide; anything placed beyond that cannot be named.
  if (at > 0xFFFFFFFFu) throw std::invalid_argument("file position beyond 32 bits");
  return static_cast<std::uint32_t>(at);
}

class FileLayout {
 public:
  explicit FileLayout(const FileSpec& spec) : m_spec(spec) {
    // All per-subband vectors take the file's full subband count. Subbands the spec leaves out are
    // then absent and written as offset 0.
    const std::uint32_t count = numSubbands(spec.levels);
    if (spec.subbands.size() > count) throw std::invalid_argument("more subbands than 3 x levels + 1");
    if (spec.arrangement.metadataFirst && !spec.metadata) {
      throw std::invalid_argument("metadataFirst needs a metadata block");
    }
    // A support block defaults the version to 1.1.0 and its absence to 1.0.1, unless a version is
    // given.
    m_file.version = spec.version ? *spec.version : (spec.support ? kVersion110 : kVersion101);
    m_file.subbands.resize(count);
    m_coded.resize(count);
    m_tableOwner.resize(count);
  }

  WrittenFile write() {
    // The order matters: the header's length fixes where pieces start, and data must be placed
    // before setEnds can derive ends from header positions.
    codeBands();
    placeHeader();
    setUpSubbands();
    const Arrangement& arrangement = m_spec.arrangement;
    std::size_t at = m_file.headerEnd;
    if (arrangement.metadataFirst) {
      m_file.metadataAt = at;
      // 2 for the FF D1 marker before the metadata bytes.
      at += 2 + m_spec.metadata->size();
    }
    for (const Piece& piece : pieces()) at = piece.table ? placeTable(piece.subband, at) : placeData(piece.subband, at);
    if (m_spec.metadata && !arrangement.metadataFirst) {
      m_file.metadataAt = at;
      at += 2 + m_spec.metadata->size();
    } else if (arrangement.trailingBytes) {
      // The 2 trailing bytes are written only when metadata does not close the file.
      at += 2;
    }
    m_length = at;
    setEnds();
    checkReadable();
    writeBytes();
    return std::move(m_file);
  }

 private:
  struct Piece {
    bool table = false;  // the block table, else the data
    std::size_t subband = 0;
  };

  std::vector<HeaderBlock> headerBlocks() const {
    // An explicit list wins as given, which allows repeated, missing or raw blocks. Otherwise
    // blocks follow the spec's optional parts in a fixed order.
    if (m_spec.headerBlocks) return *m_spec.headerBlocks;
    std::vector<HeaderBlock> blocks;
    if (m_spec.metadata) blocks.push_back({HeaderBlock::kMetadataOffset, std::nullopt, {}});
    if (m_spec.support) blocks.push_back({HeaderBlock::kSupport, std::nullopt, {}});
    if (m_spec.dataMarker) blocks.push_back({HeaderBlock::kDataMarker, std::nullopt, {}});
    return blocks;
  }

  bool present(std::size_t s) const { return s < m_spec.subbands.size() && m_spec.subbands[s].has_value(); }

  void codeBands() {
    for (std::size_t s = 0; s < m_spec.subbands.size(); ++s) {
      if (!m_spec.subbands[s]) continue;
      for (const BlockSpec& block : m_spec.subbands[s]->blocks) {
        if (block.bands.size() > m_spec.bands) throw std::invalid_argument("more bands than the file has");
        std::vector<std::optional<CodedBand>> bands(m_spec.bands);
        for (std::size_t b = 0; b < block.bands.size(); ++b) {
          if (block.bands[b]) bands[b] = codeBand(*block.bands[b], block.rect);
        }
        m_coded[s].push_back(std::move(bands));
      }
    }
  }

  void placeHeader() {
    std::size_t at = main_offset::kSubbandOffsets + 4 * m_coded.size();
    for (const HeaderBlock& block : headerBlocks()) {
      switch (block.kind) {
        case HeaderBlock::kMetadataOffset:
          // Only the first block of each kind is recorded, so a repeated block leaves the first's
          // place in the result.
          if (!m_file.metadataOffsetAt) m_file.metadataOffsetAt = at + 2;
          at += 6;
          break;
        case HeaderBlock::kSupport:
          if (!m_file.supportAt) m_file.supportAt = at + 2;
          at += 22;
          break;
        case HeaderBlock::kDataMarker:
          at += 2;
          // The data position is the byte after the FF D3 marker.
          if (!m_file.dataPosition) m_file.dataPosition = at;
          break;
        case HeaderBlock::kRaw:
          at += block.raw.size();
          break;
      }
    }
    m_file.headerEnd = at;
  }

  bool hasBands(std::size_t s) const {
    for (const auto& block : m_coded[s]) {
      for (const auto& band : block) {
        if (band) return true;
      }
    }
    return false;
  }

  // The written subbands without places, and which subband writes the table
  // each one names.
  void setUpSubbands() {
    std::vector<std::size_t> owners;  // subbands that write a table of no band
    for (std::size_t s = 0; s < m_coded.size(); ++s) {
      if (!present(s)) continue;
      const SubbandSpec& spec = *m_spec.subbands[s];
      WrittenSubband subband;
      subband.ditherX = spec.ditherX;
      subband.ditherY = spec.ditherY;
      for (std::size_t k = 0; k < spec.blocks.size(); ++k) {
        WrittenBlock block;
        block.rect = spec.blocks[k].rect;
        for (const auto& coded : m_coded[s][k]) {
          if (coded) {
            block.bands.push_back(coded->written);
          } else {
            block.bands.emplace_back();
          }
        }
        subband.blocks.push_back(std::move(block));
      }
      m_tableOwner[s] = s;
      // Only subbands without bands share. Their tables hold nothing but zero offsets, so two are
      // byte-identical when dither bytes and rectangles match. The first matching owner is taken.
      if (m_spec.arrangement.shareTables && !hasBands(s)) {
        for (std::size_t owner : owners) {
          if (sameTable(spec, *m_spec.subbands[owner])) {
            m_tableOwner[s] = owner;
            break;
          }
        }
        // Becomes an owner for later bandless subbands.
        if (m_tableOwner[s] == s) owners.push_back(s);
      }
      m_file.subbands[s] = std::move(subband);
    }
  }

  // Tables of no band are byte-identical with the same dither bytes and
  // rectangles.
  static bool sameTable(const SubbandSpec& a, const SubbandSpec& b) {
    if (a.ditherX != b.ditherX || a.ditherY != b.ditherY || a.blocks.size() != b.blocks.size()) return false;
    for (std::size_t k = 0; k < a.blocks.size(); ++k) {
      if (!(a.blocks[k].rect == b.blocks[k].rect)) return false;
    }
    return true;
  }

  std::vector<Piece> pieces() const {
    std::vector<std::size_t> subbands;
    for (std::size_t s = 0; s < m_coded.size(); ++s) {
      if (present(s)) subbands.push_back(s);
    }
    std::vector<Piece> out;
    auto table = [&](std::size_t s) {
      // A subband that shares another's table writes none of its own.
      if (m_tableOwner[s] == s) out.push_back({true, s});
    };
    auto data = [&](std::size_t s) { out.push_back({false, s}); };
    switch (m_spec.arrangement.order) {
      case Arrangement::Order::kTableThenData:
        for (std::size_t s : subbands) {
          table(s);
          data(s);
        }
        break;
      case Arrangement::Order::kDataThenTable:
        for (std::size_t s : subbands) {
          data(s);
          table(s);
        }
        break;
      case Arrangement::Order::kDataThenTables:
        for (std::size_t s : subbands) data(s);
        for (std::size_t s : subbands) table(s);
        break;
      case Arrangement::Order::kDataThenTablesReversed:
        for (std::size_t s : subbands) data(s);
        // Example with subbands 0 and 1: data 0, data 1, table 1, table 0.
        for (auto s = subbands.rbegin(); s != subbands.rend(); ++s) table(*s);
        break;
      case Arrangement::Order::kTablesThenData:
        for (std::size_t s : subbands) table(s);
        for (std::size_t s : subbands) data(s);
        break;
    }
    return out;
  }

  std::size_t tableSize(std::size_t s) const {
    return kBlockTableHeadSize + m_file.subbands[s]->blocks.size() * blockEntrySize(m_spec.bands);
  }

  // The table of `owner` at `at`, named by every subband that shares it.
  std::size_t placeTable(std::size_t owner, std::size_t at) {
    for (std::size_t s = 0; s < m_coded.size(); ++s) {
      if (!present(s) || m_tableOwner[s] != owner) continue;
      WrittenSubband& subband = *m_file.subbands[s];
      subband.table = at;
      subband.blockCountAt = at + 4;
      for (std::size_t k = 0; k < subband.blocks.size(); ++k) {
        WrittenBlock& block = subband.blocks[k];
        // The band offsets precede the rectangle in each entry, so rectAt lies 4 bytes per band of
        // the file past entryAt.
        block.entryAt = at + kBlockTableHeadSize + k * blockEntrySize(m_spec.bands);
        block.rectAt = block.entryAt + 4 * std::size_t{m_spec.bands};
      }
    }
    return at + tableSize(owner);
  }

  std::size_t placeData(std::size_t s, std::size_t at) {
    std::vector<WrittenBlock>& blocks = m_file.subbands[s]->blocks;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      for (std::size_t b = 0; b < blocks[k].bands.size(); ++b) {
        if (!blocks[k].bands[b]) continue;
        // dataStart stays 0 for a block with no band; setEnds passes over such blocks.
        if (blocks[k].dataStart == 0) blocks[k].dataStart = at;
        at = placeBand(*m_coded[s][k][b], *blocks[k].bands[b], at);
      }
    }
    return at;
  }

  static std::size_t placeBand(const CodedBand& coded, WrittenBand& band, std::size_t at) {
    // The offsets follow bandHeader's layout: marker 2, counts 16, values, bin width 4, record
    // width and height 8, then 4 bytes per record offset. The values are sized by writtenTable
    // because that is what writeBand writes.
    band.header = at;
    band.countsAt = at + 2;
    band.valuesAt = at + 18;
    band.binWidthAt = band.valuesAt + coded.writtenTable.values.size();
    band.recordWidthAt = band.binWidthAt + 4;
    band.recordOffsetsAt = band.recordWidthAt + 8;
    at = band.recordOffsetsAt + 4 * band.records.size();
    for (WrittenRecord& record : band.records) {
      record.offset = at;
      at += record.length;
    }
    return at;
  }

  // Subband, band and record ends by the layout's end rules.
  void setEnds() {
    for (std::size_t s = 0; s < m_coded.size(); ++s) {
      if (!present(s)) continue;
      WrittenSubband& subband = *m_file.subbands[s];
      std::optional<std::size_t> end;
      // The next present subband by index, not by place in the file, gives the end: its table
      // position.
      for (std::size_t t = s + 1; t < m_coded.size() && !end; ++t) {
        if (present(t)) end = m_file.subbands[t]->table;
      }
      // Without a later subband the end is the metadata's FF D1 if there is metadata, else 2 bytes
      // before the file's end.
      subband.end = end ? *end : (m_file.metadataAt != 0 ? m_file.metadataAt : m_length - 2);
      std::vector<WrittenBlock>& blocks = subband.blocks;
      for (std::size_t k = 0; k < blocks.size(); ++k) {
        for (std::size_t b = 0; b < blocks[k].bands.size(); ++b) {
          if (!blocks[k].bands[b]) continue;
          WrittenBand& band = *blocks[k].bands[b];
          band.end = 0;
          // A band ends at the next present band's header in the same block.
          for (std::size_t later = b + 1; later < blocks[k].bands.size() && band.end == 0; ++later) {
            if (blocks[k].bands[later]) band.end = blocks[k].bands[later]->header;
          }
          // Failing that it ends at the next block's first band; blocks with no band have
          // dataStart 0 and are skipped.
          for (std::size_t next = k + 1; next < blocks.size() && band.end == 0; ++next) {
            band.end = blocks[next].dataStart;
          }
          if (band.end == 0) band.end = subband.end;
          for (std::size_t r = 0; r < band.records.size(); ++r) {
            // Each record runs to the next record's offset, the last one to the band's end. A band
            // end before an offset gives size 0.
            const std::size_t stop = r + 1 < band.records.size() ? band.records[r + 1].offset : band.end;
            // A band end before its last record is refused by checkReadable.
            band.records[r].size = stop >= band.records[r].offset ? stop - band.records[r].offset : 0;
          }
        }
      }
    }
  }

  // The reader is handed a record's size + 2 bytes from its offset: they
  // must hold the whole record, and a record of the marker alone the marker
  // after it too.
  void checkReadable() const {
    for (std::size_t s = 0; s < m_coded.size(); ++s) {
      if (!present(s)) continue;
      for (std::size_t k = 0; k < m_file.subbands[s]->blocks.size(); ++k) {
        const WrittenBlock& block = m_file.subbands[s]->blocks[k];
        for (std::size_t b = 0; b < block.bands.size(); ++b) {
          if (!block.bands[b]) continue;
          const WrittenBand& band = *block.bands[b];
          // A band always has a record, since codeBand refuses an empty block and gridRects then
          // yields at least one cell. Example: a marker-only last record at 500 needs 504, so the
          // band must end at 502 or later.
          const WrittenRecord& last = band.records.back();
          const std::size_t needed = last.offset + last.length + (last.length <= 2 ? 2 : 0);
          if (band.end < last.offset || band.end + 2 < needed) {
            throw std::invalid_argument("arrangement: by the end rules band " + std::to_string(b) + " of block " +
                                        std::to_string(k) + " of subband " + std::to_string(s) + " ends at " +
                                        std::to_string(band.end) + ", but its last record needs " +
                                        std::to_string(needed) + " - 2");
          }
        }
      }
    }
    // The reader reads a marker after FF D0 and FF D2 (and after the subband
    // offsets when no block follows them).
    if (m_length == m_file.headerEnd) {
      const std::vector<HeaderBlock> blocks = headerBlocks();
      if (blocks.empty() || blocks.back().kind == HeaderBlock::kMetadataOffset ||
          blocks.back().kind == HeaderBlock::kSupport) {
        throw std::invalid_argument("arrangement: the file would end where the reader reads a header marker");
      }
    }
  }

  void writeBytes() {
    Bytes& out = m_file.bytes;
    MainHeaderFields fields;
    fields.version = m_file.version;
    fields.bands = m_spec.bands;
    fields.levels = m_spec.levels;
    fields.width = m_spec.width;
    fields.height = m_spec.height;
    // Absent subbands are written as offset 0; shared ones name their owner's table.
    for (const auto& subband : m_file.subbands) fields.subbandOffsets.push_back(subband ? position(subband->table) : 0);
    putMainHeaderFields(out, fields);
    writeHeaderBlocks(out);
    auto metadata = [&] {
      // Metadata is preceded by FF D1, matching the 2 bytes counted in write.
      expectAt(out, m_file.metadataAt);
      putBytes(out, {0xFF, 0xD1});
      putBytes(out, *m_spec.metadata);
    };
    if (m_spec.arrangement.metadataFirst) metadata();
    for (const Piece& piece : pieces()) {
      if (piece.table) {
        writeTable(out, piece.subband);
      } else {
        writeData(out, piece.subband);
      }
    }
    if (m_spec.metadata && !m_spec.arrangement.metadataFirst) {
      metadata();
    } else if (m_spec.arrangement.trailingBytes) {
      putBytes(out, {m_spec.trailing[0], m_spec.trailing[1]});
    }
    // A final length check catches any difference between what was counted and what was written.
    expectAt(out, m_length);
  }

  static void expectAt(const Bytes& out, std::size_t at) {
    if (out.size() != at) throw std::logic_error("mg2 test writer: a piece is not where it was placed");
  }

  void writeHeaderBlocks(Bytes& out) const {
    // An explicit support block without a support spec writes a zero rectangle and level offset.
    const Support support = m_spec.support ? *m_spec.support : Support{{0, 0, 0, 0}, 0};
    for (const HeaderBlock& block : headerBlocks()) {
      switch (block.kind) {
        case HeaderBlock::kMetadataOffset:
          // An explicit metadata offset writes that value; otherwise the planned metadata place is
          // written, which is 0 when there is none.
          putMetadataOffsetBlock(out, block.metadataOffset ? *block.metadataOffset : position(m_file.metadataAt));
          break;
        case HeaderBlock::kSupport:
          putSupportBlock(out, support.rect, support.levelOffset);
          break;
        case HeaderBlock::kDataMarker:
          putDataMarker(out);
          break;
        case HeaderBlock::kRaw:
          putBytes(out, block.raw);
          break;
      }
    }
  }

  void writeTable(Bytes& out, std::size_t s) const {
    const WrittenSubband& subband = *m_file.subbands[s];
    expectAt(out, subband.table);
    putBytes(out, blockTableHead(static_cast<std::uint32_t>(subband.blocks.size()), subband.ditherX,
                                 subband.ditherY));
    for (const WrittenBlock& block : subband.blocks) {
      std::vector<std::uint32_t> offsets;
      // `bands` has one entry per band of the file, because codeBands sized it so. Each entry
      // therefore matches blockEntrySize.
      for (const auto& band : block.bands) offsets.push_back(band ? position(band->header) : 0);
      putBytes(out, blockEntry(offsets, block.rect));
    }
  }

  void writeData(Bytes& out, std::size_t s) const {
    const WrittenSubband& subband = *m_file.subbands[s];
    for (std::size_t k = 0; k < subband.blocks.size(); ++k) {
      for (std::size_t b = 0; b < subband.blocks[k].bands.size(); ++b) {
        if (m_coded[s][k][b]) writeBand(out, *m_coded[s][k][b], *subband.blocks[k].bands[b]);
      }
    }
  }

  static void writeBand(Bytes& out, const CodedBand& coded, const WrittenBand& band) {
    expectAt(out, band.header);
    std::vector<std::uint32_t> offsets;
    for (const WrittenRecord& record : band.records) offsets.push_back(position(record.offset));
    const BandSpec& spec = *coded.spec;
    // The written record width and height may differ from those used to split the block. The
    // records stay laid out by the real grid.
    putBytes(out, bandHeader(coded.writtenTable, spec.binWidth,
                             spec.writtenRecordWidth.value_or(spec.recordWidth),
                             spec.writtenRecordHeight.value_or(spec.recordHeight), offsets));
    for (const Bytes& record : coded.records) putBytes(out, record);
  }

  // Held by reference, and each CodedBand points into it, so the spec must outlive the layout;
  // writeFile keeps it alive for the one call.
  const FileSpec& m_spec;
  WrittenFile m_file;
  std::size_t m_length = 0;  // the file's length
  // Per subband, per block, per band of the file.
  std::vector<std::vector<std::vector<std::optional<CodedBand>>>> m_coded;
  // Per present subband: the subband whose table it names (itself unless shared).
  std::vector<std::size_t> m_tableOwner;
};

}  // namespace

WrittenFile writeFile(const FileSpec& spec) { return FileLayout(spec).write(); }

}  // namespace mg2test
