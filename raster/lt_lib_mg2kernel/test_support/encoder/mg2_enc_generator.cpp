// Streaming generator of large generation-2 files for the memory benchmark:
// writes the file block band after block band from seeded coefficients and
// fills in the subband offsets and block entries at the end, so it never
// holds more than one block band.

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "mg2_test_encoder.h"

namespace mg2enc {

namespace {

// Seeded numbers per block band, so every piece is reproducible on its own.
class Random {
 public:
  // Mixes the seed with the three indices by multiplying each by its own constant and XOR-ing,
  // then advances once, so the same seed and the same (subband, block, band) triple always give
  // the same sequence; generatorSpec and generateFile rely on this to produce identical
  // coefficients.
  Random(std::uint32_t seed, std::uint64_t a, std::uint64_t b, std::uint64_t c)
      : m_state(seed ^ (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (c * 0x165667B19E3779F9ull)) {
    next();
  }
  double next() {  // uniform in (0, 1)
    // A multiply-add on 64-bit unsigned state, so overflow wraps modulo 2^64 by definition.
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the top 53 bits k of the state, so (k + 0.5) / 2^53 lies strictly between 0 and 1 and
    // never reaches 0, which matters because blockIndices takes the logarithm of these values.
    return (static_cast<double>(m_state >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  }

 private:
  std::uint64_t m_state;
};

class FileOut {
 public:
  explicit FileOut(const std::string& path) : m_out(path, std::ios::binary | std::ios::trunc) {
    if (!m_out) throw std::runtime_error("cannot create " + path);
  }
  // Offsets in the file are stored as 32-bit values, so any position past the 32-bit range stops
  // generation instead of being truncated.
  std::uint32_t position() {
    const auto at = static_cast<std::uint64_t>(m_out.tellp());
    if (at > 0xFFFFFFFFull) throw std::runtime_error("file beyond 4 GB");
    return static_cast<std::uint32_t>(at);
  }
  void write(const Bytes& bytes) {
    m_out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!m_out) throw std::runtime_error("write failed");
  }
  // Patches bytes at an earlier position and then restores the write position, so streaming
  // continues at the end of the file.
  void writeAt(std::uint32_t at, const Bytes& bytes) {
    const auto back = m_out.tellp();
    m_out.seekp(at);
    write(bytes);
    m_out.seekp(back);
  }
  // The size is read before closing, and a failed close (for example a final flush that fails)
  // still raises an error.
  std::uint64_t finish() {
    const auto size = static_cast<std::uint64_t>(m_out.tellp());
    m_out.close();
    if (!m_out) throw std::runtime_error("closing failed");
    return size;
  }

 private:
  std::ofstream m_out;
};

Bytes u32Bytes(std::uint32_t value) {
  Bytes out;
  mg2test::putU32(out, value);
  return out;
}

// The indices of one block band. The low-pass band: a smooth grey picture
// (band 0) with a faint colour (bands 1 and 2). Detail bands: zero runs of
// geometric length between small values.
std::vector<std::int32_t> blockIndices(const GeneratorOptions& o, const SubbandInfo& info, const Rect& r,
                                       std::size_t blockIndex, std::uint32_t band) {
  // One generator per (subband, block, band) makes each block band's values independent of the
  // order in which pieces are produced.
  Random random(o.seed, info.number, blockIndex, band);
  const float w = binWidthAtLevel0(o.binWidth, info.scale);
  std::vector<std::int32_t> out(static_cast<std::size_t>(r.width() * r.height()), 0);
  // The low-pass subband: a wave times gain^level, divided by the bin width and rounded to the
  // nearest index; with a wave of 0 in band 0, the index is lround(128 * gain^level / w).
  if (info.number == 0) {
    const double gain = std::pow(1.5133281569763917, static_cast<double>(info.level));
    for (std::int64_t y = r.y0; y <= r.y1; ++y) {
      for (std::int64_t x = r.x0; x <= r.x1; ++x) {
        const double wave = std::sin(0.05 * static_cast<double>(x) + band) * std::cos(0.03 * static_cast<double>(y));
        const double value = band == 0 ? 128.0 + 60.0 * wave : 15.0 * wave;
        out[static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0))] =
            static_cast<std::int32_t>(std::lround(value * gain / double{w}));
      }
    }
    return out;
  }
  // A share of zero or less leaves the block band all zeros; clamping the share to 0.999999 keeps
  // logKeep finite.
  if (o.nonZeroShare <= 0) return out;
  const double logKeep = std::log1p(-std::min(o.nonZeroShare, 0.999999));
  // Gaps are floor(log(u) / log(1 - p)), a geometric length; for p = 0.1, logKeep ≈ -0.105 and u =
  // 0.5 gives log 0.5 ≈ -0.693, a gap of 6 zeros.
  for (std::size_t i = static_cast<std::size_t>(std::log(random.next()) / logKeep); i < out.size();) {
    // Since next() < 1, the magnitude is truncated into 1..4, and the sign is chosen by a separate
    // draw.
    const auto magnitude = static_cast<std::int32_t>(1 + 4 * random.next());
    out[i] = random.next() < 0.5 ? -magnitude : magnitude;
    i += 1 + static_cast<std::size_t>(std::log(random.next()) / logKeep);
  }
  return out;
}

// Band header and records of one block band; answers the band's data offset.
std::uint32_t writeBand(FileOut& file, const GeneratorOptions& o, const std::vector<std::int32_t>& indices,
                        const Rect& block) {
  const std::vector<Rect> records = mg2test::recordRects(block, o.recordSize, o.recordSize);
  std::vector<std::vector<mg2test::Symbol>> symbols;
  mg2test::Frequencies frequencies{};
  // First pass: every record is turned into symbols and counted into one shared frequency table,
  // so the single code table covers all records before any of them is coded.
  for (const Rect& r : records) {
    std::vector<std::int32_t> values;
    values.reserve(static_cast<std::size_t>(r.width() * r.height()));
    for (std::int64_t y = r.y0; y <= r.y1; ++y) {
      const auto row = indices.begin() + static_cast<std::ptrdiff_t>((y - block.y0) * block.width() + (r.x0 - block.x0));
      values.insert(values.end(), row, row + static_cast<std::ptrdiff_t>(r.width()));
    }
    symbols.push_back(mg2test::symbolsFor(values));
    mg2test::countSymbols(symbols.back(), frequencies);
  }
  const mg2test::CodeTable table = mg2test::codeTableFor(frequencies);
  std::vector<Bytes> coded;
  for (const auto& s : symbols) coded.push_back(mg2test::recordBytes(s, table));

  // The record offsets follow from the header's own position plus its size, because the records
  // are written contiguously right after the header.
  const std::uint32_t header = file.position();
  std::vector<std::uint32_t> offsets;
  std::uint64_t at = header + mg2test::bandHeaderSize(table.numCodes(), records.size());
  for (const Bytes& record : coded) {
    offsets.push_back(static_cast<std::uint32_t>(at));
    at += record.size();
  }
  // Checked before anything is written, so an oversized band leaves no partial header.
  if (at > 0xFFFFFFFFull) throw std::runtime_error("file beyond 4 GB");
  file.write(mg2test::bandHeader(table, o.binWidth, o.recordSize, o.recordSize, offsets));
  for (const Bytes& record : coded) file.write(record);
  // The header position is what the block entry stores as this band's data offset.
  return header;
}

void checkOptions(const GeneratorOptions& o) {
  // Only one or three bands are accepted, and sizes are kept within the signed 32-bit range that
  // wholeSubband casts to.
  if (o.width == 0 || o.height == 0 || (o.bands != 1 && o.bands != 3) || o.blockSize <= 0 || o.recordSize <= 0 ||
      o.levels > 30 || o.width > 0x7FFFFFFFu || o.height > 0x7FFFFFFFu) {
    throw std::invalid_argument("generator options out of range");
  }
}

Rect wholeSubband(const SubbandInfo& info) {
  return {0, 0, static_cast<std::int32_t>(info.width - 1), static_cast<std::int32_t>(info.height - 1)};
}

Bytes metadataBlock() { return mg2test::classicalBlock({mg2test::noDitherRecord()}); }

}  // namespace

// Builds the same content as generateFile but keeps every coefficient in memory; subbands with a
// zero dimension become empty entries, so the indices still line up with the subband numbers.
mg2test::FileSpec generatorSpec(const GeneratorOptions& o) {
  checkOptions(o);
  const std::vector<SubbandInfo> layout = subbandLayout(o.width, o.height, o.levels);
  mg2test::FileSpec spec;
  spec.bands = o.bands;
  spec.levels = o.levels;
  spec.width = o.width;
  spec.height = o.height;
  for (const SubbandInfo& info : layout) {
    if (info.width == 0 || info.height == 0) {
      spec.subbands.emplace_back(std::nullopt);
      continue;
    }
    mg2test::SubbandSpec subband;
    const std::vector<Rect> blocks = mg2test::gridRects(wholeSubband(info), o.blockSize, o.blockSize);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      mg2test::BlockSpec block;
      block.rect = blocks[k];
      for (std::uint32_t b = 0; b < o.bands; ++b) {
        mg2test::BandSpec band;
        band.binWidth = o.binWidth;
        band.recordWidth = band.recordHeight = o.recordSize;
        band.coefficients = blockIndices(o, info, blocks[k], k, b);
        block.bands.emplace_back(std::move(band));
      }
      subband.blocks.push_back(std::move(block));
    }
    spec.subbands.emplace_back(std::move(subband));
  }
  spec.metadata = metadataBlock();
  return spec;
}

std::uint64_t generateFile(const std::string& path, const GeneratorOptions& o) {
  checkOptions(o);
  const std::vector<SubbandInfo> layout = subbandLayout(o.width, o.height, o.levels);
  FileOut file(path);
  mg2test::MainHeaderFields fields;
  fields.bands = o.bands;
  fields.levels = o.levels;
  fields.width = o.width;
  fields.height = o.height;
  fields.subbandOffsets.assign(layout.size(), 0);
  Bytes head;
  mg2test::putMainHeaderFields(head, fields);
  // The metadata offset field sits two bytes into the block appended next, after the main header
  // fields.
  const auto metadataOffsetAt = static_cast<std::uint32_t>(head.size() + 2);
  mg2test::putMetadataOffsetBlock(head, 0);  // filled in at the end
  file.write(head);

  for (const SubbandInfo& info : layout) {
    if (info.width == 0 || info.height == 0) continue;  // absent
    const std::vector<Rect> blocks = mg2test::gridRects(wholeSubband(info), o.blockSize, o.blockSize);
    // The block table's position is patched into this subband's slot in the main header; slots of
    // absent subbands stay zero.
    const std::uint32_t table = file.position();
    file.writeAt(static_cast<std::uint32_t>(mg2test::main_offset::kSubbandOffsets + 4 * info.number), u32Bytes(table));
    file.write(mg2test::blockTableHead(static_cast<std::uint32_t>(blocks.size()), 0, 0));
    // Zero bytes reserve room for every block entry, which is filled in once that block's data
    // offsets are known.
    file.write(Bytes(mg2test::blockEntrySize(o.bands) * blocks.size(), 0));
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      std::vector<std::uint32_t> dataOffsets;
      for (std::uint32_t b = 0; b < o.bands; ++b) {
        dataOffsets.push_back(writeBand(file, o, blockIndices(o, info, blocks[k], k, b), blocks[k]));
      }
      // Entry k sits after the table head at k times the entry size.
      file.writeAt(static_cast<std::uint32_t>(table + mg2test::kBlockTableHeadSize + mg2test::blockEntrySize(o.bands) * k),
                   mg2test::blockEntry(dataOffsets, blocks[k]));
    }
  }
  // The metadata goes last, so its offset is known only now and is patched back into the header.
  const std::uint32_t metadata = file.position();
  file.writeAt(metadataOffsetAt, u32Bytes(metadata));
  // The two bytes 0xFF 0xD1 come directly before the metadata block, which is identical to the one
  // generatorSpec uses.
  Bytes tail{0xFF, 0xD1};
  const Bytes block = metadataBlock();
  tail.insert(tail.end(), block.begin(), block.end());
  file.write(tail);
  return file.finish();
}

}  // namespace mg2enc
