/*
 * Reads an image stream into the database and serves block and record bytes from it on demand.
 * MG2FileDBInfo::read takes the main header and every subband's block header, checks that the
 * block tables fit the stream, then reads each distinct table once into an MG2FileBlockTable
 * shared by subbands at the same offset. MG2FileSubbandInfo loads a block by seeking to its entry
 * and creating a FileBand for each present band. FileBand gets record bytes through readData,
 * which keeps small records in a bounded queue and reads large ones into one reused buffer. Every
 * reader shares the stream position, so each read seeks first.
 */
#include "mg2_fileDBInfo.h"

#include <algorithm>
#include <limits>

#include "lt_assert.h"
#include "lt_checked_size.h"
#include "lti_io_stream_utils.h"

namespace Rastrel {
namespace {

// Stream reads take a 32-bit count, so larger requests are refused.
constexpr lt_uint64 kMaxRead = std::numeric_limits<lt_uint32>::max();

LT_STATUS seekTo(LTIOStreamInf& stream, lt_uint64 position) {
  // Positions past the signed 64-bit range cannot be passed to seek and count as a stream failure.
  if (position > static_cast<lt_uint64>(std::numeric_limits<lt_int64>::max())) return LT_STS_MG2_StreamFailed;
  return LT_SUCCESS(stream.seek(static_cast<lt_int64>(position), LTIO_SEEK_FROM_START)) ? LT_STS_Success
                                                                                         : LT_STS_MG2_StreamFailed;
}

// The next non-zero subband offset after s, else the metadata offset, else
// two bytes before the end of the stream.
lt_uint64 subbandEnd(const MG2MainHeader& header, lt_uint32 subband, lt_uint64 streamLength) {
  // Example: offsets {100, 0, 500} give 500 for subband 0. For subband 2 they give the metadata
  // offset, or the stream fallback when there is none.
  for (lt_uint32 s = subband + 1; s < header.getNumSubbands(); ++s) {
    if (header.getSubbandOffset(s) != 0) return header.getSubbandOffset(s);
  }
  if (header.getMetadataOffset() != 0) return header.getMetadataOffset();
  return streamLength >= 2 ? streamLength - 2 : 0;
}

}  // namespace

// --- Database over a stream -----------------------------------------------------------

MG2FileDBInfo::MG2FileDBInfo(LTIOStreamInf& stream, bool dithered, bool keepOpen, bool cacheBlocks)
    : MG2DBInfo(dithered, false), m_stream(&stream), m_keepOpen(keepOpen), m_cacheBlocks(cacheBlocks) {}

// Only a stream created by duplicate is owned, and only that one is deleted here.
MG2FileDBInfo::~MG2FileDBInfo() {
  if (m_ownsStream) delete m_stream;
}

LT_STATUS MG2FileDBInfo::openStream() {
  // An already open stream counts as success and is not reopened.
  if (m_stream->isOpen()) return LT_STS_Success;
  return LT_SUCCESS(m_stream->open()) ? LT_STS_Success : LT_STS_MG2_StreamFailed;
}

LT_STATUS MG2FileDBInfo::closeStream() {
  // With keepOpen the stream stays open for later block and record reads.
  if (m_keepOpen || !m_stream->isOpen()) return LT_STS_Success;
  return LT_SUCCESS(m_stream->close()) ? LT_STS_Success : LT_STS_MG2_StreamFailed;
}

LT_STATUS MG2FileDBInfo::read() {
  LT_STATUS status = openStream();
  if (!LT_SUCCESS(status)) return status;
  MG2MainHeader header;
  status = header.read(*m_stream);
  if (!LT_SUCCESS(status)) return status;
  m_metadataOffset = header.getMetadataOffset();
  m_dataPosition = header.getDataPosition();
  setHeader(header.getWidth(), header.getHeight(), header.getNumLevels(), header.getNumBands(),
            header.getVersion());
  // setHeader has just reset the support, so the header's support is applied after it.
  if (header.hasSupport()) setSupport(header.getSupport(), header.getLevelOffset());
  // Every size check below needs the length; a negative value means the stream could not report
  // it.
  const lt_int64 streamLength = LTIOStreamUtils::getStreamLength(*m_stream);
  if (streamLength < 0) return LT_STS_MG2_StreamFailed;
  // Every block header before anything is sized by a block count.
  std::vector<MG2BlockHeader> blockHeaders;
  status = readBlockHeaders(header, blockHeaders);
  if (!LT_SUCCESS(status)) return status;
  // Tables are checked against the stream length before any is read. A large block count therefore
  // cannot make the table reader below size its vectors past what the stream holds.
  status = checkTableSizes(header, blockHeaders, static_cast<lt_uint64>(streamLength));
  if (!LT_SUCCESS(status)) return status;
  BlockTables tables;
  for (lt_uint32 s = 0; s < header.getNumSubbands(); ++s) {
    // Any failure returns at once and skips closeStream, keeping the subbands set so far.
    status = readSubband(header, s, blockHeaders[s], static_cast<lt_uint64>(streamLength), tables);
    if (!LT_SUCCESS(status)) return status;
  }
  return closeStream();
}

// The header of every subband's table; a subband without a table keeps a
// header of no blocks.
LT_STATUS MG2FileDBInfo::readBlockHeaders(const MG2MainHeader& header, std::vector<MG2BlockHeader>& blockHeaders) {
  blockHeaders.assign(header.getNumSubbands(), MG2BlockHeader());
  for (lt_uint32 s = 0; s < header.getNumSubbands(); ++s) {
    const lt_uint32 offset = header.getSubbandOffset(s);
    if (offset == 0) continue;
    // Each header is read where its table starts; the table's entries are read later by
    // MG2FileBlockTable::read.
    LT_STATUS status = seekTo(*m_stream, offset);
    if (!LT_SUCCESS(status)) return status;
    status = blockHeaders[s].read(*m_stream);
    if (!LT_SUCCESS(status)) return status;
  }
  return LT_STS_Success;
}

// Each table lies in the stream, and the distinct tables (one per offset:
// subbands that name one offset share its table) together hold no more
// bytes than the stream: 8101 otherwise. Sizes that do not fit 64 bits fit
// no stream.
LT_STATUS MG2FileDBInfo::checkTableSizes(const MG2MainHeader& header, const std::vector<MG2BlockHeader>& blockHeaders,
                                         lt_uint64 streamLength) const {
  std::vector<std::pair<lt_uint32, lt_uint32>> tables;  // offset, blocks
  for (lt_uint32 s = 0; s < header.getNumSubbands(); ++s) {
    const lt_uint32 numBlocks = blockHeaders[s].getNumBlocks();
    // Subbands with no table or no blocks add nothing.
    if (header.getSubbandOffset(s) != 0 && numBlocks != 0) tables.emplace_back(header.getSubbandOffset(s), numBlocks);
  }
  std::sort(tables.begin(), tables.end());
  // Only pairs equal in both offset and count collapse. Two subbands naming one offset with
  // different counts are counted twice.
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  const lt_uint64 entrySize = mg2BlockEntrySize(getNumBands());
  LTCheckedSize total(0);
  for (const auto& [offset, numBlocks] : tables) {
    // Example: 3 blocks of entry size E at offset 1000 take 3E + 8 bytes. The table must fit
    // within the stream when it ends at 1000 + 3E + 8.
    const LTCheckedSize tableSize = LTCheckedSize(entrySize) * numBlocks + 8;
    if (!(tableSize + offset).within(streamLength)) return LT_STS_MG2_ShortRead;
    total += tableSize;
  }
  return total.within(streamLength) ? LT_STS_Success : LT_STS_MG2_ShortRead;
}

LT_STATUS MG2FileDBInfo::readSubband(const MG2MainHeader& header, lt_uint32 subband, const MG2BlockHeader& blockHeader,
                                     lt_uint64 streamLength, BlockTables& tables) {
  const lt_uint32 offset = header.getSubbandOffset(subband);
  // Leaves the slot null; setSubband succeeds for a fresh slot given null.
  if (offset == 0 || blockHeader.getNumBlocks() == 0) return setSubband(subband, nullptr);
  // operator[] inserts a null entry for a new offset, and the reference lets the branch below fill
  // it in place.
  std::shared_ptr<const MG2FileBlockTable>& table = tables[offset];
  if (table == nullptr) {
    auto read = std::make_shared<MG2FileBlockTable>();
    const LT_STATUS status = read->read(*m_stream, offset, blockHeader, getNumBands());
    if (!LT_SUCCESS(status)) {
      // The null entry is removed so the map holds only tables read in full.
      tables.erase(offset);
      return status;
    }
    table = std::move(read);
  }
  // A later subband at the same offset reuses the first subband's table; its own block header
  // still supplies its dither offsets.
  return setSubband(subband, new MG2FileSubbandInfo(subband, *this, *m_stream, blockHeader, table,
                                                    subbandEnd(header, subband, streamLength), streamLength,
                                                    m_cacheBlocks));
}

LT_STATUS MG2FileDBInfo::readMetadataOffset(LTIOStreamInf& stream, lt_uint32& offset) {
  MG2MainHeader header;
  const LT_STATUS status = header.read(stream);
  // On failure offset is 0, the same value that marks no metadata.
  offset = LT_SUCCESS(status) ? header.getMetadataOffset() : 0;
  return status;
}

lt_uint64 MG2FileDBInfo::getRecordBytesRead() const {
  lt_uint64 total = 0;
  for (lt_uint32 s = 0; s < getNumSubbands(); ++s) {
    // Absent subbands and subbands of other types add nothing.
    if (const auto* info = dynamic_cast<const MG2FileSubbandInfo*>(getSubband(s))) total += info->getBytesRead();
  }
  return total;
}

MG2DBInfo* MG2FileDBInfo::duplicate() {
  LTIOStreamInf* stream = m_stream->duplicate();
  if (stream == nullptr) return nullptr;
  auto copy = std::make_unique<MG2FileDBInfo>(*stream, isDithered(), m_keepOpen, m_cacheBlocks);
  // Set before read so that a failed read, which destroys copy, also deletes the duplicated
  // stream.
  copy->m_ownsStream = true;
  if (!LT_SUCCESS(copy->read())) return nullptr;
  return copy.release();
}

// --- Subband over a stream ----------------------------------------------------------------

LT_STATUS MG2FileBlockTable::read(LTIOStreamInf& stream, lt_uint32 offset, const MG2BlockHeader& header,
                                  lt_uint32 numBands) {
  const lt_uint32 numBlocks = header.getNumBlocks();
  m_offset = offset;
  m_dataStart.assign(numBlocks, 0);
  std::vector<LTIRect> rects(numBlocks);
  // The entries follow one another: one seek serves them all.
  LT_STATUS status = seekTo(stream, lt_uint64{offset} + mg2BlockEntryOffset(numBands, 0));
  if (!LT_SUCCESS(status)) return status;
  MG2BlockEntry entry(numBands);
  for (lt_uint32 k = 0; k < numBlocks; ++k) {
    status = entry.read(stream);
    if (!LT_SUCCESS(status)) return status;
    rects[k] = entry.getRect();
    m_dataStart[k] = entry.getDataStart();
  }
  // Walking backwards, each block gets the data start of the nearest later block that has one.
  // Starts {100, 0, 300} give {300, 300, kSubbandEnd}, and a start of 0 is passed over.
  m_nextDataStart.assign(numBlocks, kSubbandEnd);
  lt_uint32 next = kSubbandEnd;
  for (lt_uint32 k = numBlocks; k-- > 0;) {
    m_nextDataStart[k] = next;
    if (m_dataStart[k] != 0) next = m_dataStart[k];
  }
  // The table's status is the grid's, so readSubband refuses a table whose blocks do not form a
  // grid.
  return m_grid.build(numBlocks, rects.data(), numBands);
}

MG2FileSubbandInfo::MG2FileSubbandInfo(lt_uint32 index, MG2DBInfo& db, LTIOStreamInf& stream,
                                       const MG2BlockHeader& header, std::shared_ptr<const MG2FileBlockTable> table,
                                       lt_uint64 subbandEnd, lt_uint64 streamLength, bool cacheBlocks)
    : MG2SubbandInfo(index, db),
      m_stream(stream),
      m_table(std::move(table)),
      m_end(subbandEnd),
      m_streamLength(streamLength),
      m_cacheBlocks(cacheBlocks) {
  // The grid lives in the table: one control block for both.
  setGrid(header.getDitherX(), header.getDitherY(), std::shared_ptr<const MG2BlockGrid>(m_table, &m_table->getGrid()));
}

MG2FileSubbandInfo::~MG2FileSubbandInfo() = default;

lt_uint64 MG2FileSubbandInfo::getDataStart(lt_uint32 block) const {
  if (block < getNumBlocks()) return m_table->getDataStart(block);
  // Index numBlocks stands for one past the last block and answers the subband's end; larger
  // indexes answer 0.
  return block == getNumBlocks() ? m_end : 0;
}

lt_uint64 MG2FileSubbandInfo::getBlockEnd(lt_uint32 block) const {
  if (block >= getNumBlocks()) return 0;
  const lt_uint32 next = m_table->getNextDataStart(block);
  // kSubbandEnd means no later block has data, so the block runs to the end of the subband.
  return next != MG2FileBlockTable::kSubbandEnd ? next : m_end;
}

LT_STATUS MG2FileSubbandInfo::getBlock(lt_uint32 index, MG2Block*& block, bool& owned) {
  block = nullptr;
  owned = true;
  LT_ASSERT(index < getNumBlocks());
  // Checked again after the assert so that builds without assertions also refuse a bad index.
  if (index >= getNumBlocks()) return LT_STS_Failure;
  // The cache grows to one entry per block when the first block is loaded,
  // not at open: subbands that share a large table cost nothing until used.
  if (m_cacheBlocks && m_cache.empty()) m_cache.resize(getNumBlocks());
  // Cached blocks stay owned by the subband, and the caller must not delete them.
  if (m_cacheBlocks && m_cache[index] != nullptr) {
    block = m_cache[index].get();
    owned = false;
    return LT_STS_Success;
  }
  std::unique_ptr<MG2Block> loaded;
  const LT_STATUS status = loadBlock(index, loaded);
  if (LT_SUCCESS(status) && m_cacheBlocks) {
    m_cache[index] = std::move(loaded);
    block = m_cache[index].get();
    owned = false;
    return status;
  }
  // A failed load hands the block built so far to the caller.
  block = loaded.release();
  return status;
}

LT_STATUS MG2FileSubbandInfo::loadBlock(lt_uint32 index, std::unique_ptr<MG2Block>& block) {
  const lt_uint32 numBands = getDBInfo().getNumBands();
  // Entries have a fixed size, so the index alone locates an entry without reading the earlier
  // ones.
  LT_STATUS status = seekTo(m_stream, lt_uint64{m_table->getOffset()} + mg2BlockEntryOffset(numBands, index));
  if (!LT_SUCCESS(status)) return status;
  MG2BlockEntry entry(numBands);
  status = entry.read(m_stream);
  if (!LT_SUCCESS(status)) return status;
  block = std::make_unique<MG2Block>(numBands);
  block->setIndexAndRect(index, entry.getRect());
  const LTIPoint blockSize = entry.getRect().getDimensions();
  for (lt_uint32 b = 0; b < numBands; ++b) {
    const lt_uint32 offset = entry.getDataOffset(b);
    // Offset 0 marks an absent band, which stays null in the block.
    if (offset == 0) continue;
    const lt_uint32 next = entry.getNextDataOffset(b);
    // The band ends where the entry says the next band's data starts, or, with no next offset, at
    // the end of the block.
    auto band = std::make_unique<FileBand>(*this, next != 0 ? next : getBlockEnd(index));
    status = band->read(offset, m_stream, blockSize);
    // The block is already in the out parameter, so a failure hands back the bands read before it.
    if (!LT_SUCCESS(status)) return status;
    block->setBand(b, std::move(band));
  }
  return LT_STS_Success;
}

LT_STATUS MG2FileSubbandInfo::readData(lt_uint64 offset, lt_uint64 n, const lt_uint8*& data) {
  data = nullptr;
  // Checked in this order so that m_streamLength - offset never wraps.
  if (n > kMaxRead || offset > m_streamLength || n > m_streamLength - offset) return LT_STS_MG2_ShortRead;
  for (auto kept = m_keptRecords.rbegin(); kept != m_keptRecords.rend(); ++kept) {
    // Matches on both offset and size, since a read of another length at the same offset is a
    // different request.
    if (kept->offset != offset || kept->bytes.size() != n) continue;
    data = kept->bytes.data();
    return LT_STS_Success;
  }
  const LT_STATUS status = seekTo(m_stream, offset);
  if (!LT_SUCCESS(status)) return status;
  // Small reads are kept for reuse. Larger ones share m_buffer, which the next large read
  // overwrites.
  if (n <= kKeptRecordBytes / 8) {
    // The oldest kept records make room; none is in use once another is read.
    while (!m_keptRecords.empty() &&
           (m_keptRecords.size() == kKeptRecords || m_keptRecordBytes + n > kKeptRecordBytes)) {
      m_keptRecordBytes -= m_keptRecords.front().bytes.size();
      m_keptRecords.pop_front();
    }
    // On a short read the new record is dropped, and the records evicted to make room for it stay
    // gone.
    KeptRecord kept{offset, std::vector<lt_uint8>(static_cast<std::size_t>(n))};
    if (m_stream.read(kept.bytes.data(), static_cast<lt_uint32>(n)) != n) return LT_STS_MG2_ShortRead;
    m_bytesRead += n;
    m_keptRecordBytes += static_cast<std::size_t>(n);
    m_keptRecords.push_back(std::move(kept));
    data = m_keptRecords.back().bytes.data();
    return LT_STS_Success;
  }
  // The buffer only grows, so its size follows the largest record read so far.
  if (m_buffer.size() < n) m_buffer.resize(static_cast<std::size_t>(n));
  if (m_stream.read(m_buffer.data(), static_cast<lt_uint32>(n)) != n) return LT_STS_MG2_ShortRead;
  m_bytesRead += n;
  data = m_buffer.data();
  return LT_STS_Success;
}

}  // namespace Rastrel

// --- Band over a stream -----------------------------------------------------------------------

using namespace Rastrel;

FileBand::FileBand(MG2FileSubbandInfo& info, lt_uint64 bandEnd) : m_info(info), m_bandEnd(bandEnd) {}

LT_STATUS FileBand::read(lt_uint32 offset, LTIOStreamInf& stream, const LTIPoint& blockSize) {
  // Seeks here because the stream position is shared with every other reader.
  if (!LT_SUCCESS(stream.seek(offset, LTIO_SEEK_FROM_START))) return LT_STS_MG2_StreamFailed;
  const lt_uint64 length = m_info.getStreamLength();
  // The band data reader gets the block size and the bytes from the band to the stream end, which
  // is 0 when the band starts at or past that end.
  const LT_STATUS status = m_bandData.read(stream, blockSize, length > offset ? length - offset : 0);
  if (!LT_SUCCESS(status)) return status;
  return checkRecordOffsets(offset);
}

// Records follow the band header in order and end by the band's end.
LT_STATUS FileBand::checkRecordOffsets(lt_uint32 offset) const {
  if (m_bandEnd < offset) return LT_STS_MG2_BadMarker;
  // Offsets need only not decrease, so a record may be empty. A band at 200 with records {210,
  // 250} and end 300 passes with sizes 40 and 50; a record at 310 would fail.
  lt_uint32 previous = offset;
  for (lt_uint32 r = 0; r < m_bandData.getNumRecords(); ++r) {
    const lt_uint32 current = m_bandData.getRecordOffset(r);
    if (current < previous) return LT_STS_MG2_BadMarker;
    previous = current;
  }
  return previous > m_bandEnd ? LT_STS_MG2_BadMarker : LT_STS_Success;
}

lt_uint64 FileBand::getRecordSize(lt_uint32 record) const {
  const lt_uint32 numRecords = m_bandData.getNumRecords();
  if (record >= numRecords) return 0;
  // checkRecordOffsets ensured non-decreasing offsets that end by m_bandEnd, so this difference is
  // never negative.
  const lt_uint64 end = record + 1 < numRecords ? m_bandData.getRecordOffset(record + 1) : m_bandEnd;
  return end - m_bandData.getRecordOffset(record);
}

LT_STATUS FileBand::getRecord(lt_uint32 record, const lt_uint8*& data, lt_uint32& size) {
  data = nullptr;
  size = 0;
  if (record >= m_bandData.getNumRecords()) return LT_STS_Failure;
  // The record's bytes and the two after it: the decoder may look at them.
  const lt_uint64 bytes = getRecordSize(record) + 2;
  const LT_STATUS status = m_info.readData(m_bandData.getRecordOffset(record), bytes, data);
  // readData refuses more than kMaxRead bytes, so the size fits lt_uint32 whenever the read
  // succeeds.
  if (LT_SUCCESS(status)) size = static_cast<lt_uint32>(bytes);
  return status;
}
