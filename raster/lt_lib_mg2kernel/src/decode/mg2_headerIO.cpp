/*
 * Reads and writes the format's header records through big-endian readers and writers wrapped
 * around the caller's stream, starting at the stream's current position, so callers seek first.
 * The main header reads its fixed fields, then a subband offset table sized from the level count,
 * then the optional metadata, support and data blocks, and only then checks the geometry as a
 * whole. Block and band headers start with a two-byte marker that readMarker checks. Band headers
 * compare their file-given counts with the bytes the caller says remain before allocating. The
 * free functions give the sizes and positions that the block-table layout implies.
 */
#include "mg2_headerIO.h"

#include <limits>

#include "lt_assert.h"
#include "lt_checked_size.h"
#include "lti_io_big_endian.h"

namespace Rastrel {
namespace {

// Compared byte by byte against the first four bytes of the main header.
constexpr lt_uint8 kMagic[4] = {'m', 's', 'i', 'd'};
// Every marker is this byte followed by one of the code bytes below.
constexpr lt_uint8 kMarkerByte = 0xFF;
constexpr lt_uint8 kMetadataMarker = 0xD0;
constexpr lt_uint8 kSupportMarker = 0xD2;
constexpr lt_uint8 kDataMarker = 0xD3;
constexpr lt_uint8 kBlockTableMarker = 0xAC;
constexpr lt_uint8 kBandMarker = 0xAA;
constexpr lt_uint32 kHuffmanCounts = 16;
// Marker, counts, bin width, record width and height of a band header.
constexpr lt_uint64 kBandHeaderFixedBytes = 2 + kHuffmanCounts + 4 + 4 + 4;

// Used as an exclusive bound, so width and height stay below the largest positive 32-bit value.
constexpr lt_int32 kMaxCoordinate = std::numeric_limits<lt_int32>::max();

// A chain of reads joined with && reports one status, so a short read gives the same result
// whichever read in the chain failed.
LT_STATUS readOk(bool ok) { return ok ? LT_STS_Success : LT_STS_MG2_ShortRead; }
LT_STATUS writeOk(bool ok) { return ok ? LT_STS_Success : LT_STS_MG2_ShortWrite; }

// Both bytes are consumed on a wrong marker as well, so the stream has moved two bytes whichever
// status comes back.
LT_STATUS readMarker(LTIOBigEndianReader& in, lt_uint8 expected) {
  lt_uint8 marker[2];
  if (!in.readBytes(marker, 2)) return LT_STS_MG2_ShortRead;
  return marker[0] == kMarkerByte && marker[1] == expected ? LT_STS_Success : LT_STS_MG2_BadMarker;
}

bool writeMarker(LTIOBigEndianWriter& out, lt_uint8 code) {
  const lt_uint8 marker[2] = {kMarkerByte, code};
  return out.writeBytes(marker, 2);
}

// Values are left, top, right, bottom; on a short read the rectangle is left untouched.
bool readRect(LTIOBigEndianReader& in, LTIRect& rect) {
  lt_int32 values[4];
  if (!in.readSint32Array(values, 4)) return false;
  rect = LTIRect(values[0], values[1], values[2], values[3]);
  return true;
}

bool writeRect(LTIOBigEndianWriter& out, const LTIRect& rect) {
  return out.writeSint32(rect.uLeft.x) && out.writeSint32(rect.uLeft.y) && out.writeSint32(rect.lRight.x) &&
         out.writeSint32(rect.lRight.y);
}

bool writeUint32s(LTIOBigEndianWriter& out, const std::vector<lt_uint32>& values) {
  for (const lt_uint32 value : values) {
    if (!out.writeUint32(value)) return false;
  }
  return true;
}

// Grid length at a level of 0 or more: ((length - 1) >> level) + 1.
lt_uint64 gridLengthAt(lt_uint32 length, lt_int32 level) { return ((lt_uint64{length} - 1) >> level) + 1; }

}  // namespace

// --- Main header ---------------------------------------------------------------

MG2MainHeader::MG2MainHeader() = default;

// The level limit is checked before the offset table is sized. The support defaults to the whole
// image, so 1000 x 800 gives (0, 0, 999, 799).
MG2MainHeader::MG2MainHeader(lt_uint32 bands, lt_uint32 levels, lt_uint32 width, lt_uint32 height)
    : m_numBands(bands), m_numLevels(levels), m_width(width), m_height(height) {
  if (levels > kMG2MaxLevels) throw LTUtilException(LT_STS_MG2_BadMarker);
  // Three subbands per level plus one; 2 levels give 7 offsets.
  m_numSubbands = mg2NumSubbands(levels);
  m_subbandOffsets.assign(m_numSubbands, 0);
  m_support = LTIRect(0, 0, static_cast<lt_int32>(width - 1), static_cast<lt_int32>(height - 1));
}

// An out-of-range subband reads as 0, the same as an absent offset.
lt_uint32 MG2MainHeader::getSubbandOffset(lt_uint32 subband) const {
  return subband < m_numSubbands ? m_subbandOffsets[subband] : 0;
}

void MG2MainHeader::setSubbandOffset(lt_uint32 subband, lt_uint32 offset) {
  LT_ASSERT(subband < m_numSubbands);
  // The bounds check keeps an out-of-range index from writing even where the assertion does not
  // stop execution.
  if (subband < m_numSubbands) m_subbandOffsets[subband] = offset;
}

void MG2MainHeader::setSupport(const LTIRect& support, lt_int32 levelOffset) {
  // Setting this makes write emit the support block.
  m_hasSupport = true;
  m_support = support;
  m_levelOffset = levelOffset;
  m_version[0] = 1;
  m_version[1] = 1;
  m_version[2] = 0;
}

LT_STATUS MG2MainHeader::read(LTIOStreamInf& stream) {
  LTIOBigEndianReader in(stream);
  lt_uint8 magic[4];
  if (!in.readBytes(magic, 4)) return LT_STS_MG2_ShortRead;
  // Fields are filled as they are read, so a failing read leaves a partly filled header.
  for (int i = 0; i < 4; ++i) {
    if (magic[i] != kMagic[i]) return LT_STS_MG2_NotMrSID;
  }
  if (!in.readBytes(m_version, 3)) return LT_STS_MG2_ShortRead;
  // The version is checked before any count is read, so a newer file fails on its version rather
  // than on its geometry.
  LT_STATUS status = mg2CheckVersion(m_version);
  if (!LT_SUCCESS(status)) return status;
  if (!in.readUint32(m_numBands) || !in.readUint32(m_numLevels)) return LT_STS_MG2_ShortRead;
  // The level count sizes the offset table: refuse it before allocating.
  if (m_numLevels > kMG2MaxLevels) return LT_STS_MG2_BadMarker;
  m_numSubbands = mg2NumSubbands(m_numLevels);
  // At most 31 levels means at most 94 offsets, so this allocation stays small whatever the file
  // holds.
  m_subbandOffsets.assign(m_numSubbands, 0);
  if (!in.readUint32(m_width) || !in.readUint32(m_height)) return LT_STS_MG2_ShortRead;
  if (!in.readUint32Array(m_subbandOffsets.data(), m_numSubbands)) return LT_STS_MG2_ShortRead;
  status = readOptionalBlocks(stream);
  if (!LT_SUCCESS(status)) return status;
  // Geometry is checked last because the support and level offset come from the optional blocks.
  return checkGeometry();
}

// The optional blocks come in the order 0xFF 0xD0, 0xFF 0xD2, 0xFF 0xD3;
// a marker that is not the next one expected ends the header.
LT_STATUS MG2MainHeader::readOptionalBlocks(LTIOStreamInf& stream) {
  LTIOBigEndianReader in(stream);
  lt_uint8 marker[2];
  if (!in.readBytes(marker, 2)) return LT_STS_MG2_ShortRead;
  const auto is = [&marker](lt_uint8 code) { return marker[0] == kMarkerByte && marker[1] == code; };
  // Reset so that a header read again without a metadata block does not keep an earlier offset.
  m_metadataOffset = 0;
  if (is(kMetadataMarker)) {
    // After each optional block the next two bytes are read into marker, so each test below looks
    // at the bytes following the last block read.
    if (!in.readUint32(m_metadataOffset) || !in.readBytes(marker, 2)) return LT_STS_MG2_ShortRead;
  }
  m_hasSupport = is(kSupportMarker);
  if (m_hasSupport) {
    if (!readRect(in, m_support) || !in.readSint32(m_levelOffset) || !in.readBytes(marker, 2)) {
      return LT_STS_MG2_ShortRead;
    }
  } else {
    // Without a support block the whole grid at level 0 is used, e.g. 640 x 480 gives (0, 0, 639,
    // 479).
    m_support = LTIRect(0, 0, static_cast<lt_int32>(m_width - 1), static_cast<lt_int32>(m_height - 1));
    m_levelOffset = 0;
  }
  m_dataPosition = 0;
  if (is(kDataMarker)) {
    const lt_int64 position = stream.tell();
    // A negative position means the stream cannot report where it is.
    if (position < 0) return LT_STS_MG2_StreamFailed;
    // Only the low 32 bits are kept: a position of 5,000,000,000 is stored as 705,032,704.
    m_dataPosition = static_cast<lt_uint32>(position);
  }
  return LT_STS_Success;
}

LT_STATUS MG2MainHeader::checkGeometry() const {
  if (m_numBands == 0) return LT_STS_MG2_BadMarker;
  if (m_width == 0 || m_height == 0) return LT_STS_MG2_BadMarker;
  // Sizes of 2^31 - 1 and more do not reach Java as positive ints.
  if (m_width >= static_cast<lt_uint32>(kMaxCoordinate) || m_height >= static_cast<lt_uint32>(kMaxCoordinate)) {
    return LT_STS_MG2_BadMarker;
  }
  // The level offset may equal the level count itself, so 0 .. levels inclusive is accepted.
  if (m_levelOffset < 0 || static_cast<lt_uint32>(m_levelOffset) > m_numLevels) return LT_STS_MG2_BadMarker;
  if (m_support.isEmpty() || m_support.uLeft.x < 0 || m_support.uLeft.y < 0) return LT_STS_MG2_BadMarker;
  // The support's lower-right corner must fall inside the grid at the level offset: width 1000 at
  // offset 2 gives ((999 >> 2) + 1) = 250, so lRight.x may be at most 249.
  if (static_cast<lt_uint64>(m_support.lRight.x) >= gridLengthAt(m_width, m_levelOffset) ||
      static_cast<lt_uint64>(m_support.lRight.y) >= gridLengthAt(m_height, m_levelOffset)) {
    return LT_STS_MG2_BadMarker;
  }
  return LT_STS_Success;
}

LT_STATUS MG2MainHeader::write(LTIOStreamInf& stream) const {
  LTIOBigEndianWriter out(stream);
  bool ok = out.writeBytes(kMagic, 4) && out.writeBytes(m_version, 3) && out.writeUint32(m_numBands) &&
            out.writeUint32(m_numLevels) && out.writeUint32(m_width) && out.writeUint32(m_height) &&
            writeUint32s(out, m_subbandOffsets);
  // A metadata offset of 0 means none, so it is never written.
  if (ok && m_metadataOffset != 0) ok = writeMarker(out, kMetadataMarker) && out.writeUint32(m_metadataOffset);
  if (ok && m_hasSupport) {
    ok = writeMarker(out, kSupportMarker) && writeRect(out, m_support) && out.writeSint32(m_levelOffset);
  }
  return writeOk(ok);
}

// --- Block table header ----------------------------------------------------------

MG2BlockHeader::MG2BlockHeader(lt_uint32 numBlocks, lt_uint8 ditherX, lt_uint8 ditherY)
    : m_numBlocks(numBlocks), m_dither{ditherX, ditherY} {}

LT_STATUS MG2BlockHeader::read(LTIOStreamInf& stream) {
  LTIOBigEndianReader in(stream);
  const LT_STATUS status = readMarker(in, kBlockTableMarker);
  if (!LT_SUCCESS(status)) return status;
  // Marker, two dither bytes (x then y) and the count make 8 bytes, which is the 8 added in
  // mg2BlockEntryOffset.
  return readOk(in.readBytes(m_dither, 2) && in.readUint32(m_numBlocks));
}

LT_STATUS MG2BlockHeader::write(LTIOStreamInf& stream) const {
  LTIOBigEndianWriter out(stream);
  return writeOk(writeMarker(out, kBlockTableMarker) && out.writeBytes(m_dither, 2) && out.writeUint32(m_numBlocks));
}

// --- Block entry -------------------------------------------------------------------

MG2BlockEntry::MG2BlockEntry(lt_uint32 numBands, const LTIRect& rect)
    : m_numBands(numBands), m_rect(rect), m_dataOffsets(numBands, 0) {}

void MG2BlockEntry::setDataOffset(lt_uint32 band, lt_uint32 offset) {
  LT_ASSERT(band < m_numBands);
  // Same bounds check as setSubbandOffset.
  if (band < m_numBands) m_dataOffsets[band] = offset;
}

lt_uint32 MG2BlockEntry::getDataOffset(lt_uint32 band) const {
  return band < m_numBands ? m_dataOffsets[band] : 0;
}

lt_uint32 MG2BlockEntry::getDataStart() const {
  // Returns the first non-zero offset in band order, not the smallest: offsets {0, 500, 300} give
  // 500.
  for (const lt_uint32 offset : m_dataOffsets) {
    if (offset != 0) return offset;
  }
  return 0;
}

lt_uint32 MG2BlockEntry::getNextDataOffset(lt_uint32 band) const {
  // For offsets {100, 0, 300}, band 0 gives 300 and band 2 gives 0.
  for (lt_uint32 b = band + 1; b < m_numBands; ++b) {
    if (m_dataOffsets[b] != 0) return m_dataOffsets[b];
  }
  return 0;
}

LT_STATUS MG2BlockEntry::read(LTIOStreamInf& stream) {
  LTIOBigEndianReader in(stream);
  // The number of offsets comes from the constructor's band count; the entry is 4 bytes per band
  // plus 16 for the rectangle, as mg2BlockEntrySize counts.
  return readOk(in.readUint32Array(m_dataOffsets.data(), m_numBands) && readRect(in, m_rect));
}

LT_STATUS MG2BlockEntry::write(LTIOStreamInf& stream) const {
  LTIOBigEndianWriter out(stream);
  return writeOk(writeUint32s(out, m_dataOffsets) && writeRect(out, m_rect));
}

// --- Band header ---------------------------------------------------------------------

MG2BandHeader::MG2BandHeader(const LTIPoint& blockSize, const LTIPoint& recordSize, float binWidth)
    : m_recordSize{recordSize.x, recordSize.y}, m_binWidth(binWidth) {
  if (recordSize.x <= 0 || recordSize.y <= 0) throw LTUtilException(LT_STS_MG2_BadMarker);
  m_recordOffsets.assign(static_cast<std::size_t>(mg2NumRecords(blockSize, recordSize)), 0);
}

lt_uint32 MG2BandHeader::getRecordOffset(lt_uint32 record) const {
  return record < m_recordOffsets.size() ? m_recordOffsets[record] : 0;
}

void MG2BandHeader::setRecordOffset(lt_uint32 record, lt_uint32 offset) {
  LT_ASSERT(record < m_recordOffsets.size());
  if (record < m_recordOffsets.size()) m_recordOffsets[record] = offset;
}

void MG2BandHeader::setHuffmanTables(const lt_uint8* counts, const lt_uint8* values) {
  // values must hold as many bytes as the counts add up to, at most 16 x 255 = 4080.
  lt_uint32 total = 0;
  for (lt_uint32 k = 0; k < kHuffmanCounts; ++k) {
    m_counts[k] = counts[k];
    total += counts[k];
  }
  m_values.assign(values, values + total);
}

LT_STATUS MG2BandHeader::read(LTIOStreamInf& stream, const LTIPoint& blockSize, lt_uint64 bytesLeft) {
  LTIOBigEndianReader in(stream);
  LT_STATUS status = readMarker(in, kBandMarker);
  if (!LT_SUCCESS(status)) return status;
  if (!in.readBytes(m_counts, kHuffmanCounts)) return LT_STS_MG2_ShortRead;
  lt_uint64 numValues = 0;
  for (const lt_uint8 count : m_counts) numValues += count;
  // The fixed 30 bytes plus the values are checked before anything is allocated: counts adding up
  // to 12 need 42 bytes left.
  if (!(LTCheckedSize(kBandHeaderFixedBytes) + numValues).within(bytesLeft)) return LT_STS_MG2_ShortRead;
  m_values.assign(static_cast<std::size_t>(numValues), 0);
  if (!in.readBytes(m_values.data(), static_cast<lt_uint32>(numValues))) return LT_STS_MG2_ShortRead;
  if (!in.readFloat32(m_binWidth) || !in.readSint32Array(m_recordSize, 2)) return LT_STS_MG2_ShortRead;
  // Checked before the record count is derived, so the division never sees a zero or negative
  // size.
  if (m_recordSize[0] <= 0 || m_recordSize[1] <= 0) return LT_STS_MG2_BadMarker;
  const lt_uint64 numRecords = mg2NumRecords(blockSize, LTIPoint(m_recordSize[0], m_recordSize[1]));
  const LTCheckedSize tableBytes = LTCheckedSize(numRecords) * 4 + kBandHeaderFixedBytes + numValues;
  // A 64 x 64 block with 32 x 32 records has 4 records, so with 12 values the header needs 16 + 42
  // = 58 bytes. The cap keeps the count within the 32-bit reads.
  if (numRecords > 0xFFFFFFFFull || !tableBytes.within(bytesLeft)) return LT_STS_MG2_ShortRead;
  m_recordOffsets.assign(static_cast<std::size_t>(numRecords), 0);
  return readOk(in.readUint32Array(m_recordOffsets.data(), static_cast<lt_uint32>(numRecords)));
}

LT_STATUS MG2BandHeader::write(LTIOStreamInf& stream) const {
  LT_ASSERT(m_binWidth > 0.0f);
  LTIOBigEndianWriter out(stream);
  // No record count is written: a reader derives it from the block size and record size.
  return writeOk(writeMarker(out, kBandMarker) && out.writeBytes(m_counts, kHuffmanCounts) &&
                 out.writeBytes(m_values.data(), static_cast<lt_uint32>(m_values.size())) &&
                 out.writeFloat32(m_binWidth) && out.writeSint32(m_recordSize[0]) &&
                 out.writeSint32(m_recordSize[1]) && writeUint32s(out, m_recordOffsets));
}

// --- Free functions ---------------------------------------------------------------------

lt_uint64 mg2NumRecords(const LTIPoint& blockSize, const LTIPoint& recordSize) {
  // Any size not above 0 gives 0 instead of a division by zero or by a negative value.
  if (blockSize.x <= 0 || blockSize.y <= 0 || recordSize.x <= 0 || recordSize.y <= 0) return 0;
  // Computed in 64 bits so a + b - 1 cannot overflow; 100 over 32 gives 4.
  const auto ceilDiv = [](lt_int32 a, lt_int32 b) { return (lt_uint64(a) + lt_uint64(b) - 1) / lt_uint64(b); };
  return ceilDiv(blockSize.x, recordSize.x) * ceilDiv(blockSize.y, recordSize.y);
}

// 3 bands give 4 x 3 + 16 = 28 bytes.
lt_uint64 mg2BlockEntrySize(lt_uint32 bands) { return 4 * lt_uint64{bands} + 16; }

// The 8 bytes skip the block table header; 3 bands and i = 2 give 28 x 2 + 8 = 64.
lt_uint64 mg2BlockEntryOffset(lt_uint32 bands, lt_uint32 i) { return mg2BlockEntrySize(bands) * i + 8; }

lt_uint32 mg2NumSubbands(lt_uint32 levels) { return 3 * levels + 1; }

LT_STATUS mg2CheckVersion(const lt_uint8* version) {
  // Major 0 and versions 1.0 and 1.1 pass whatever the third byte holds; 1.2 and 2.0 fail.
  if (version[0] > 1 || (version[0] == 1 && version[1] > 1)) return LT_STS_MG2_VersionTooNew;
  return LT_STS_Success;
}

LT_STATUS mg2CheckVersion(const MG2MainHeader& header) { return mg2CheckVersion(header.getVersion()); }

LT_STATUS mg2ReserveBlockTable(lt_uint32 bands, lt_uint32 blocks, LTIOStreamInf& stream) {
  static const std::vector<lt_uint8> kFill(4096, 0xFF);
  lt_uint64 left = mg2BlockEntrySize(bands) * blocks;
  // Writes in chunks of up to 4096 bytes: 3 bands and 1000 blocks make 28,000 bytes, six full
  // chunks and then 3,424.
  while (left > 0) {
    const lt_uint32 chunk = static_cast<lt_uint32>(left < kFill.size() ? left : kFill.size());
    if (stream.write(kFill.data(), chunk) != chunk) return LT_STS_MG2_ShortRead;
    left -= chunk;
  }
  return LT_STS_Success;
}

}  // namespace Rastrel
