#pragma once
// The header records of a generation-2 MrSID file: the main header, a
// subband's block table header and block entries, and a band header. Each
// reads itself from a stream and writes itself back, all integers big-endian.
//
// Anything whose size the file gives is checked against the bytes the stream
// still holds before it is allocated, so a damaged count fails with 8101
// instead of asking for memory the file cannot fill.

#include <vector>

#include "lt_rect.h"
#include "lt_status.h"
#include "lti_io_stream.h"

namespace Rastrel {

// The deepest wavelet decomposition a file may declare.
constexpr lt_uint32 kMG2MaxLevels = 31;
// "Unknown": no limit from the stream's length.
constexpr lt_uint64 kMG2Unbounded = ~lt_uint64{0};

class MG2MainHeader {
 public:
  // Version 1.0.1, no bands, no subbands, no metadata, no support.
  MG2MainHeader();
  // A header to write, with zeroed subband offsets. More than 31 levels
  // throws LTUtilException(8106).
  MG2MainHeader(lt_uint32 bands, lt_uint32 levels, lt_uint32 width, lt_uint32 height);

  // Reads from the stream's current position: 8101 short, 8104 not "msid",
  // 8105 a version above 1.1, 8106 a geometry no image can have (no bands,
  // more than 31 levels, an empty or oversized grid, a support that is empty
  // or leaves the grid at its level, a level offset outside 0 .. levels).
  LT_STATUS read(LTIOStreamInf& stream);
  // 8102 on a short write. Writes 0xFF 0xD0 only with a metadata offset,
  // 0xFF 0xD2 only with a support, never 0xFF 0xD3.
  LT_STATUS write(LTIOStreamInf& stream) const;

  void setSubbandOffset(lt_uint32 subband, lt_uint32 offset);
  void setMetadataOffset(lt_uint32 offset) { m_metadataOffset = offset; }
  // Also switches the version to 1.1.0.
  void setSupport(const LTIRect& support, lt_int32 levelOffset);

  const lt_uint8* getVersion() const { return m_version; }
  lt_uint32 getNumBands() const { return m_numBands; }
  lt_uint32 getNumLevels() const { return m_numLevels; }
  lt_uint32 getWidth() const { return m_width; }
  lt_uint32 getHeight() const { return m_height; }
  lt_uint32 getNumSubbands() const { return m_numSubbands; }
  lt_uint32 getSubbandOffset(lt_uint32 subband) const;
  lt_uint32 getMetadataOffset() const { return m_metadataOffset; }
  bool hasSupport() const { return m_hasSupport; }
  const LTIRect& getSupport() const { return m_support; }
  lt_int32 getLevelOffset() const { return m_levelOffset; }
  // Low 32 bits of the position after 0xFF 0xD3; 0 without it.
  lt_uint32 getDataPosition() const { return m_dataPosition; }

 private:
  LT_STATUS readOptionalBlocks(LTIOStreamInf& stream);
  LT_STATUS checkGeometry() const;

  lt_uint8 m_version[3] = {1, 0, 1};
  lt_uint32 m_numBands = 0;
  lt_uint32 m_numLevels = 0;
  lt_uint32 m_width = 0;
  lt_uint32 m_height = 0;
  lt_uint32 m_numSubbands = 0;
  std::vector<lt_uint32> m_subbandOffsets;
  lt_uint32 m_metadataOffset = 0;
  bool m_hasSupport = false;
  LTIRect m_support;
  lt_int32 m_levelOffset = 0;
  lt_uint32 m_dataPosition = 0;
};

// The header of a subband's block table.
class MG2BlockHeader {
 public:
  MG2BlockHeader() = default;
  MG2BlockHeader(lt_uint32 numBlocks, lt_uint8 ditherX, lt_uint8 ditherY);

  // 8106 without 0xFF 0xAC, 8101 short.
  LT_STATUS read(LTIOStreamInf& stream);
  LT_STATUS write(LTIOStreamInf& stream) const;

  lt_uint32 getNumBlocks() const { return m_numBlocks; }
  lt_uint8 getDitherX() const { return m_dither[0]; }
  lt_uint8 getDitherY() const { return m_dither[1]; }

 private:
  lt_uint32 m_numBlocks = 0;
  lt_uint8 m_dither[2] = {0, 0};
};

// One block of a block table: a data offset per band and the block's
// rectangle in the subband's coordinates.
class MG2BlockEntry {
 public:
  explicit MG2BlockEntry(lt_uint32 numBands, const LTIRect& rect = LTIRect());

  LT_STATUS read(LTIOStreamInf& stream);
  LT_STATUS write(LTIOStreamInf& stream) const;

  void setDataOffset(lt_uint32 band, lt_uint32 offset);
  lt_uint32 getNumBands() const { return m_numBands; }
  lt_uint32 getDataOffset(lt_uint32 band) const;
  const LTIRect& getRect() const { return m_rect; }
  void setRect(const LTIRect& rect) { m_rect = rect; }
  // The first non-zero data offset, 0 when the block holds no band.
  lt_uint32 getDataStart() const;
  // The first non-zero data offset of a band after the given one, or 0.
  lt_uint32 getNextDataOffset(lt_uint32 band) const;

 private:
  lt_uint32 m_numBands;
  LTIRect m_rect;
  std::vector<lt_uint32> m_dataOffsets;
};

// The header of one band of one block: its code table, bin width, record
// size and record offsets.
class MG2BandHeader {
 public:
  MG2BandHeader() = default;
  // A header to write; record offsets zeroed. Record sizes not above 0
  // throw LTUtilException(8106).
  MG2BandHeader(const LTIPoint& blockSize, const LTIPoint& recordSize, float binWidth);

  // Reads from the stream's current position for a block of the given size;
  // `bytesLeft` is what the stream holds from there. 8101 short or larger
  // than the bytes left, 8106 without 0xFF 0xAA or with a record width or
  // height not above 0.
  LT_STATUS read(LTIOStreamInf& stream, const LTIPoint& blockSize, lt_uint64 bytesLeft = kMG2Unbounded);
  LT_STATUS write(LTIOStreamInf& stream) const;

  lt_uint32 getNumRecords() const { return static_cast<lt_uint32>(m_recordOffsets.size()); }
  lt_uint32 getRecordOffset(lt_uint32 record) const;
  void setRecordOffset(lt_uint32 record, lt_uint32 offset);
  // The 16 counts and as many values as they add up to.
  void setHuffmanTables(const lt_uint8* counts, const lt_uint8* values);

  lt_int32 getRecordWidth() const { return m_recordSize[0]; }
  lt_int32 getRecordHeight() const { return m_recordSize[1]; }
  // Record width, then height.
  const lt_int32* getRecordSize() const { return m_recordSize; }
  float getBinWidth() const { return m_binWidth; }
  const lt_uint8* getHuffmanCounts() const { return m_counts; }
  const lt_uint8* getHuffmanValues() const { return m_values.data(); }
  lt_uint32 getNumHuffmanValues() const { return static_cast<lt_uint32>(m_values.size()); }

 private:
  lt_int32 m_recordSize[2] = {0, 0};
  float m_binWidth = 0.0f;
  std::vector<lt_uint32> m_recordOffsets;
  lt_uint8 m_counts[16] = {};
  std::vector<lt_uint8> m_values;
};

// Records of a block: ceil(width / record width) x ceil(height / record
// height); 0 when any size is not above 0.
lt_uint64 mg2NumRecords(const LTIPoint& blockSize, const LTIPoint& recordSize);
// Position of block entry i from the start of its block table.
lt_uint64 mg2BlockEntryOffset(lt_uint32 bands, lt_uint32 i);
// Bytes of one block entry.
lt_uint64 mg2BlockEntrySize(lt_uint32 bands);
lt_uint32 mg2NumSubbands(lt_uint32 levels);
// 8105 for a major version above 1 or version 1 with a minor above 1.
LT_STATUS mg2CheckVersion(const MG2MainHeader& header);
LT_STATUS mg2CheckVersion(const lt_uint8* version);
// Writes the table's entries as 0xFF bytes to be filled in later; 8101 short.
LT_STATUS mg2ReserveBlockTable(lt_uint32 bands, lt_uint32 blocks, LTIOStreamInf& stream);

}  // namespace Rastrel
