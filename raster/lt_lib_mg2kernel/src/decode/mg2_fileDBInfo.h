#pragma once
// The database of a generation-2 image read from a byte stream: the headers
// are read once, blocks and bands are loaded from the stream when a walk
// reaches them, and records are read into a buffer shared by the subband.
//
// End positions the file does not store: a band ends at the next non-zero
// data offset of its block, else at the data start of the next block that
// has data, else at the end of the subband; a subband ends at the next
// non-zero subband offset, else at the metadata offset, else two bytes before
// the end of the stream.
//
// The file fixes where each piece lies, not their order: tables may come
// before or after the data, in any order, and several subbands may name one
// table. Opening reads every block header first and refuses tables that lie
// outside the stream or that, counted once per offset, hold more bytes than
// the stream; a table named by several subbands is read once and shared. So
// opening costs time and memory in proportion to the file.

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "mg2_dbInfo.h"
#include "mg2_headerIO.h"

namespace Rastrel {

class MG2FileBlockTable;

class MG2FileDBInfo : public MG2DBInfo {
 public:
  // The stream is borrowed. `keepOpen` leaves it open after every use;
  // `cacheBlocks` keeps every block loaded until the database goes.
  MG2FileDBInfo(LTIOStreamInf& stream, bool dithered, bool keepOpen, bool cacheBlocks);
  ~MG2FileDBInfo() override;

  // Reads the headers and block tables, once, from the stream's position
  // after opening it (its start). A failure leaves the stream open.
  LT_STATUS read();
  // The 0xFF 0xD0 value of the main header at the stream's position, or 0.
  static LT_STATUS readMetadataOffset(LTIOStreamInf& stream, lt_uint32& offset);

  MG2DBInfo* duplicate() override;
  LT_STATUS openStream() override;
  LT_STATUS closeStream() override;

  lt_uint32 getMetadataOffset() const { return m_metadataOffset; }
  // Record bytes read from the stream by all subbands.
  lt_uint64 getRecordBytesRead() const;
  lt_uint32 getDataPosition() const { return m_dataPosition; }
  LTIOStreamInf& getStream() const { return *m_stream; }

 private:
  using BlockTables = std::map<lt_uint32, std::shared_ptr<const MG2FileBlockTable>>;

  LT_STATUS readBlockHeaders(const MG2MainHeader& header, std::vector<MG2BlockHeader>& blockHeaders);
  LT_STATUS checkTableSizes(const MG2MainHeader& header, const std::vector<MG2BlockHeader>& blockHeaders,
                            lt_uint64 streamLength) const;
  LT_STATUS readSubband(const MG2MainHeader& header, lt_uint32 subband, const MG2BlockHeader& blockHeader,
                        lt_uint64 streamLength, BlockTables& tables);

  LTIOStreamInf* m_stream;
  bool m_ownsStream = false;
  bool m_keepOpen;
  bool m_cacheBlocks;
  lt_uint32 m_metadataOffset = 0;
  lt_uint32 m_dataPosition = 0;
};

// A block table read from the file: its block grid, and per block its data
// start and the data start of the next block that has data. Nothing changes
// it once read, so every subband that names its offset shares it.
class MG2FileBlockTable {
 public:
  // No next block with data: the last band of the block ends at the end of
  // whichever subband walks it.
  static constexpr lt_uint32 kSubbandEnd = 0;

  // Reads the entries after the header (already read) at the table's offset
  // and builds the grid.
  LT_STATUS read(LTIOStreamInf& stream, lt_uint32 offset, const MG2BlockHeader& header, lt_uint32 numBands);

  lt_uint32 getOffset() const { return m_offset; }
  const MG2BlockGrid& getGrid() const { return m_grid; }
  lt_uint32 getNumBlocks() const { return m_grid.getNumBlocks(); }
  // The first non-zero data offset of block k, 0 when it has no band.
  lt_uint32 getDataStart(lt_uint32 block) const { return m_dataStart[block]; }
  // The data start of the next block after k that has data, or kSubbandEnd.
  lt_uint32 getNextDataStart(lt_uint32 block) const { return m_nextDataStart[block]; }

 private:
  lt_uint32 m_offset = 0;
  MG2BlockGrid m_grid;
  std::vector<lt_uint32> m_dataStart;
  std::vector<lt_uint32> m_nextDataStart;
};

class MG2FileSubbandInfo : public MG2SubbandInfo {
 public:
  // A subband over a block table read already (not null), which ends at
  // `subbandEnd`. `streamLength` bounds every read of the subband;
  // `cacheBlocks` keeps every block it loads.
  MG2FileSubbandInfo(lt_uint32 index, MG2DBInfo& db, LTIOStreamInf& stream, const MG2BlockHeader& header,
                     std::shared_ptr<const MG2FileBlockTable> table, lt_uint64 subbandEnd, lt_uint64 streamLength,
                     bool cacheBlocks);
  ~MG2FileSubbandInfo() override;

  LT_STATUS getBlock(lt_uint32 index, MG2Block*& block, bool& owned) override;
  // The n bytes at the offset. The last records read stay in memory, up to
  // kKeptRecords of them and kKeptRecordBytes bytes (a strip reads again the
  // records the previous strip began), the rest are read into the subband's
  // buffer, which grows to the largest read; 8101 when the stream does not
  // hold them.
  LT_STATUS readData(lt_uint64 offset, lt_uint64 n, const lt_uint8*& data);
  // Bytes read from the stream by readData since the subband was made.
  lt_uint64 getBytesRead() const { return m_bytesRead; }

  static constexpr std::size_t kKeptRecords = 256;
  static constexpr std::size_t kKeptRecordBytes = std::size_t{1} << 20;

  // Data start of block k (0 when it has no band); block N's is the subband end.
  lt_uint64 getDataStart(lt_uint32 block) const;
  // Where the last band of block k ends: the data start of the next block
  // that has data, else the subband end.
  lt_uint64 getBlockEnd(lt_uint32 block) const;
  lt_uint64 getSubbandEnd() const { return m_end; }
  lt_uint64 getStreamLength() const { return m_streamLength; }
  const MG2FileBlockTable& getTable() const { return *m_table; }

 private:
  LT_STATUS loadBlock(lt_uint32 index, std::unique_ptr<MG2Block>& block);

  LTIOStreamInf& m_stream;
  std::shared_ptr<const MG2FileBlockTable> m_table;
  lt_uint64 m_end;
  lt_uint64 m_streamLength;
  bool m_cacheBlocks;
  // One entry per block once the first block is loaded, when caching.
  std::vector<std::unique_ptr<MG2Block>> m_cache;
  std::vector<lt_uint8> m_buffer;
  // The records kept, oldest first.
  struct KeptRecord {
    lt_uint64 offset;
    std::vector<lt_uint8> bytes;
  };
  std::deque<KeptRecord> m_keptRecords;
  std::size_t m_keptRecordBytes = 0;
  lt_uint64 m_bytesRead = 0;
};

}  // namespace Rastrel

// One band of one block, read from the file.
class FileBand : public Rastrel::MG2Band {
 public:
  FileBand(Rastrel::MG2FileSubbandInfo& info, Rastrel::lt_uint64 bandEnd);

  // Reads the band header at the offset. 8106 when the band would end
  // before its offset or its records decrease or pass the band's end.
  Rastrel::LT_STATUS read(Rastrel::lt_uint32 offset, Rastrel::LTIOStreamInf& stream,
                          const Rastrel::LTIPoint& blockSize);

  bool getBandHint() const override { return false; }
  const Rastrel::lt_uint8* getHuffmanBits() const override { return m_bandData.getHuffmanCounts(); }
  const Rastrel::lt_uint8* getHuffmanValues() const override { return m_bandData.getHuffmanValues(); }
  float getBinWidth() const override { return m_bandData.getBinWidth(); }
  const Rastrel::lt_int32* getBandInfo() const override { return m_bandData.getRecordSize(); }
  Rastrel::lt_uint32 getNumRecords() const override { return m_bandData.getNumRecords(); }
  Rastrel::lt_uint64 getRecordSize(Rastrel::lt_uint32 record) const override;
  Rastrel::LT_STATUS getRecord(Rastrel::lt_uint32 record, const Rastrel::lt_uint8*& data,
                               Rastrel::lt_uint32& size) override;

  const Rastrel::MG2BandHeader& getBandHeader() const { return m_bandData; }
  Rastrel::lt_uint64 getBandEnd() const { return m_bandEnd; }

 private:
  Rastrel::LT_STATUS checkRecordOffsets(Rastrel::lt_uint32 offset) const;

  Rastrel::MG2BandHeader m_bandData;
  Rastrel::MG2FileSubbandInfo& m_info;
  Rastrel::lt_uint64 m_bandEnd;
};
