/*
 * Implements the file-backed plane store and the client that reads through it. initialize fills
 * the per-subband subblock counts, builds a full or partial MSP table and has the reader walk the
 * plane index, which passes each entry back through addMSP. After that, hasMSP and readPlaneData
 * only look up the table and hand a subblock's offsets to the caller's reader. Each client owns
 * one reader and runs every lookup inside withOpenStream, which opens the client's stream for the
 * call only when it is closed and closes only what it opened.
 */
#include "mg3_plane_store.h"

#include <algorithm>

#include "lt_assert.h"
#include "mg3_alloc.h"
#include "mg3_image_info.h"

namespace Rastrel {

// The subband count is capped at 255 so it fits its 8-bit field. The band and plane counts size
// the entry array that readPlaneData resets.
MG3FilePlaneStore::MG3FilePlaneStore(const MG3ImageInfo& info, lt_int32 memoryModel)
    : MG3PlaneStore(info),
      m_numSubbands(static_cast<lt_uint8>(std::min<lt_uint32>(info.getNumSubbands(), 255))),
      m_numBands(info.getNumBands()),
      m_planesPerBand(info.getNumPlanes()),
      m_memoryModel(memoryModel) {}

MG3FilePlaneStore::~MG3FilePlaneStore() = default;

LT_STATUS MG3FilePlaneStore::initialize(MG3FilePlaneReader& reader) {
  // The subblock counts are made before the table because the full table is sized from them. A
  // null array is reported as out of memory.
  m_subblocksPerSubband.reset(mg3NewArray<lt_uint32>(m_numSubbands));
  if (!m_subblocksPerSubband) return LT_STS_MG3_OutOfMemory;
  for (lt_uint32 s = 0; s < m_numSubbands; ++s) m_subblocksPerSubband[s] = m_info->getNumSubblocks(s);
  const MG3PlanesetPacket& planeset = reader.getPlanesetPacket();
  if (m_memoryModel == kModelFull) {
    // A subband keeps a slot per subblock only while the plane data could
    // hold that many subblocks; an index cannot list more than its bytes.
    const lt_int64 body = planeset.getDataEnd() - planeset.getDataOffset();
    // A data end before the data offset gives a negative span, which is passed on as zero.
    m_table.reset(MG3FullMSPTable::create(*m_info, m_numSubbands, m_subblocksPerSubband.get(), m_numBands,
                                          m_planesPerBand, body > 0 ? static_cast<lt_uint64>(body) : 0));
  } else if (m_memoryModel == kModelPartial) {
    m_table.reset(MG3PartialMSPTable::create(*m_info));
  } else {
    return LT_STS_MG3_Unsupported;
  }
  if (!m_table) return LT_STS_MG3_OutOfMemory;
  // The stream is open only for the index read. It is closed even when the read fails, and a close
  // failure is returned only when the read succeeded.
  LT_STATUS status = reader.openStream();
  if (status != LT_STS_Success) return status;
  // readIndex receives this store as its recorder, so each index entry reaches the table through
  // addMSP.
  status = reader.readIndex(*this, planeset.getDataOffset());
  const LT_STATUS closed = reader.closeStream();
  return status != LT_STS_Success ? status : closed;
}

// Only the last recorded subblock is compared. Later planes are skipped only while they follow
// their subblock's first plane directly; a subblock seen again after another subblock reaches the
// table again.
LT_STATUS MG3FilePlaneStore::addMSP(const MG3PlaneDesc& desc, const MG3MSPEntry& entry) {
  // A later coded plane of the subblock just recorded.
  if (m_hasLast && desc.subband() == m_lastMSPAdded.subband() && desc.subblock() == m_lastMSPAdded.subblock())
    return LT_STS_Success;
  m_hasLast = true;
  m_lastMSPAdded = desc;
  return m_table->addMSP(desc, entry);
}

LT_STATUS MG3FilePlaneStore::hasMSP(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found) {
  found = false;
  // When initialize built no table, the answer is BadState with found left false.
  if (!m_table) return LT_STS_MG3_BadState;
  return m_table->hasMSP(target, reader, found);
}

LT_STATUS MG3FilePlaneStore::readPlaneData(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found,
                                           MG3PlaneData* planes) {
  found = false;
  const lt_uint32 count = lt_uint32{m_numBands} * m_planesPerBand;
  // Every entry is reset before the lookup, so a missing subblock or a failed lookup leaves the
  // caller's array empty.
  for (lt_uint32 i = 0; i < count; ++i) planes[i].reset();
  if (!m_table) return LT_STS_MG3_BadState;
  MG3PlaneDesc msp;
  lt_int64 dataOffset = 0;
  lt_int64 lengthOffset = 0;
  // findMSP yields the subblock's plane descriptor with its data and length offsets, which are
  // packed back into an entry for the reader.
  const LT_STATUS status = m_table->findMSP(target, reader, found, msp, dataOffset, lengthOffset);
  if (status != LT_STS_Success || !found) return status;
  return reader.readPlaneData(MG3MSPEntry(lengthOffset, dataOffset), msp, planes);
}

MG3FilePlaneStoreClient::MG3FilePlaneStoreClient(MG3FilePlaneStore& store, MG3FilePlaneReader* reader)
    : MG3PlaneStoreClient(store), m_fileStore(&store), m_reader(reader) {
  LT_ASSERT(reader);
}

template <class Step>
LT_STATUS MG3FilePlaneStoreClient::withOpenStream(Step&& step) {
  if (!m_reader) return LT_STS_MG3_BadState;
  // A stream that is already open stays open, so a caller that opened it through openStream can
  // run several lookups on one open stream.
  const bool wasOpen = m_reader->getStream()->isOpen();
  if (!wasOpen) {
    const LT_STATUS opened = m_reader->openStream();
    if (opened != LT_STS_Success) return opened;
  }
  const LT_STATUS status = mg3Guard(step);
  const LT_STATUS closed = wasOpen ? LT_STS_Success : m_reader->closeStream();
  // A failure of the step takes precedence over a failure to close.
  return status != LT_STS_Success ? status : closed;
}

bool MG3FilePlaneStoreClient::hasPlaneData(lt_uint8 subband, lt_uint32 firstSubblock, lt_uint32 lastSubblock) {
  if (lastSubblock < firstSubblock) return false;
  // Subblocks outside the subband's grid have no data: the range is cut to it.
  if (subband >= m_info->getNumSubbands()) return false;
  const lt_uint32 count = m_info->getNumSubblocks(subband);
  if (count == 0 || firstSubblock >= count) return false;
  lastSubblock = std::min(lastSubblock, count - 1);
  bool any = false;
  const LT_STATUS status = withOpenStream([&]() -> LT_STATUS {
    // The counter is 64-bit, so the loop still ends when lastSubblock is the largest 32-bit value.
    for (lt_uint64 s = firstSubblock; s <= lastSubblock; ++s) {
      bool found = false;
      const LT_STATUS looked = m_fileStore->hasMSP(MG3PlaneDesc(subband, static_cast<lt_uint32>(s)), *m_reader, found);
      // A failed lookup counts as a hit and ends the scan.
      if (looked != LT_STS_Success || found) {
        any = true;
        break;
      }
    }
    return LT_STS_Success;
  });
  // A failure to open or close the stream also gives true.
  return any || status != LT_STS_Success;
}

LT_STATUS MG3FilePlaneStoreClient::readPlaneData(lt_uint8 subband, lt_uint32 subblock, MG3PlaneData* planes) {
  // found is not passed back: a subblock without data returns success with every entry reset.
  if (planes == nullptr) return LT_STS_MG3_NotFound;
  return withOpenStream([&] {
    bool found = false;
    return m_fileStore->readPlaneData(MG3PlaneDesc(subband, subblock), *m_reader, found, planes);
  });
}

}  // namespace Rastrel
