/*
 * Implements the two MSP tables. The full table stores each subblock's first coded plane in an
 * entry taken from a block list, reached through a per-subband pointer array or hash map that is
 * built on the first addMSP for that subband. The partial table builds a row table for each
 * subband and keeps, for each row, its first entry plus a column bitmap. Its findMSP then lets the
 * caller's plane reader scan forward from that entry, or from the reader's cached last stop, to
 * the target subblock. Both tables report a miss as success with found false.
 */
#include "mg3_msp_table.h"

#include <new>

#include "lt_assert.h"
#include "mg3_alloc.h"
#include "mg3_image_info.h"
#include "mg3_plane_reader.h"

namespace Rastrel {

namespace {

// (component, plane) of a at or before b's.
bool atOrBefore(lt_uint16 component, lt_uint8 plane, const MG3PlaneDesc& b) {
  // Example: for a target at component 1, plane 3, an entry at (1, 2) or (0, 7) qualifies, but one
  // at (1, 4) or (2, 0) does not.
  return component < b.component() || (component == b.component() && plane <= b.plane());
}

}  // namespace

LT_STATUS MG3MSPTable::hasMSP(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found) {
  MG3PlaneDesc desc;
  lt_int64 dataOffset = 0;
  lt_int64 lengthOffset = 0;
  return findMSP(target, reader, found, desc, dataOffset, lengthOffset);
}

bool isMoreSignificant(const MG3PlaneDesc& a, const MG3PlaneDesc& b) {
  LT_ASSERT(a.subband() == b.subband());
  // Only subblock numbers are compared, so equal subblocks give true; the assert requires both to
  // be in one subband.
  return a.subblock() <= b.subblock();
}

// --- Full table ----------------------------------------------------------------------------

MG3FullMSPTable::MSPBlockList::~MSPBlockList() {
  // Walks the chain from the newest block and frees each one; every entry dies with its block, so
  // no slot may be used after the list is gone.
  while (m_front != nullptr) {
    Block* next = m_front->next;
    delete m_front;
    m_front = next;
  }
}

MG3FullMSPTable::Entry* MG3FullMSPTable::MSPBlockList::take() {
  // A new block is pushed to the front when there is none or the front one is full, so the 1025th
  // take allocates a second block. Blocks never move, so handed-out pointers stay valid.
  if (m_front == nullptr || m_front->used == Block::kCapacity) {
    Block* block = mg3New<Block>();
    if (block == nullptr) return nullptr;
    block->next = m_front;
    m_front = block;
    ++m_numBlocks;
  }
  return &m_front->entries[m_front->used++];
}

MG3FullMSPTable::MG3FullMSPTable(const MG3ImageInfo& info, lt_uint8 numSubbands, const lt_uint32* subblocksPerSubband,
                                 lt_uint16 numBands, lt_uint8 planesPerBand, lt_uint64 denseLimit)
    : MG3MSPTable(info),
      m_numSubbands(numSubbands),
      m_subblocksPerSubband(subblocksPerSubband),
      m_numBands(numBands),
      m_planesPerBand(planesPerBand),
      m_denseLimit(denseLimit) {}

MG3FullMSPTable* MG3FullMSPTable::create(const MG3ImageInfo& info, lt_uint8 numSubbands,
                                         const lt_uint32* subblocksPerSubband, lt_uint16 numBands,
                                         lt_uint8 planesPerBand, lt_uint64 denseLimit) {
  auto* table =
      mg3New<MG3FullMSPTable>(info, numSubbands, subblocksPerSubband, numBands, planesPerBand, denseLimit);
  if (table == nullptr) return nullptr;
  // The constructor leaves m_blocks null while addMSP and getMemoryUsage rely on it, so the list
  // is made here; if that fails, the half-built table is deleted.
  table->m_blocks = mg3New<MSPBlockList>();
  if (table->m_blocks == nullptr) {
    delete table;
    return nullptr;
  }
  return table;
}

MG3FullMSPTable::~MG3FullMSPTable() {
  if (m_table != nullptr) {
    for (lt_uint32 s = 0; s < m_numSubbands; ++s) {
      delete[] m_table[s].dense;
      delete m_table[s].sparse;
    }
    delete[] m_table;
  }
  delete m_blocks;
}

LT_STATUS MG3FullMSPTable::slotsOf(lt_uint8 subband, bool create, SubbandSlots*& slots) {
  slots = nullptr;
  // Returns success with null slots when the subband is out of range, or when nothing exists yet
  // and create is false, so callers must test slots and not only the status.
  if (subband >= m_numSubbands) return LT_STS_Success;
  if (m_table == nullptr) {
    if (!create) return LT_STS_Success;
    m_table = mg3NewArray<SubbandSlots>(m_numSubbands);
    if (m_table == nullptr) return LT_STS_MG3_OutOfMemory;
  }
  SubbandSlots& s = m_table[subband];
  if (s.dense == nullptr && s.sparse == nullptr) {
    if (!create) return LT_STS_Success;
    const lt_uint32 count = m_subblocksPerSubband[subband];
    // Example: with denseLimit 4096, a subband of 100 subblocks gets a 100-slot pointer array,
    // while one of 10000 subblocks gets a hash map keyed by subblock number.
    if (count <= m_denseLimit) {
      s.dense = mg3NewArray<Entry*>(count);
      if (s.dense == nullptr) return LT_STS_MG3_OutOfMemory;
    } else {
      s.sparse = mg3New<std::unordered_map<lt_uint32, Entry*>>();
      if (s.sparse == nullptr) return LT_STS_MG3_OutOfMemory;
    }
  }
  slots = &s;
  return LT_STS_Success;
}

MG3FullMSPTable::Entry* MG3FullMSPTable::lookup(const MG3PlaneDesc& desc) const {
  if (m_table == nullptr || desc.subband() >= m_numSubbands) return nullptr;
  if (desc.subblock() >= m_subblocksPerSubband[desc.subband()]) return nullptr;
  const SubbandSlots& s = m_table[desc.subband()];
  if (s.dense != nullptr) return s.dense[desc.subblock()];
  if (s.sparse != nullptr) {
    const auto it = s.sparse->find(desc.subblock());
    return it == s.sparse->end() ? nullptr : it->second;
  }
  return nullptr;
}

LT_STATUS MG3FullMSPTable::addMSP(const MG3PlaneDesc& desc, const MG3MSPEntry& entry) {
  if (desc.subband() >= m_numSubbands || desc.subblock() >= m_subblocksPerSubband[desc.subband()])
    return LT_STS_MG3_NotFound;
  SubbandSlots* slots = nullptr;
  const LT_STATUS status = slotsOf(desc.subband(), true, slots);
  if (status != LT_STS_Success) return status;
  // The first entry of a subblock stays.
  if (lookup(desc) != nullptr) return LT_STS_Success;
  Entry* e = m_blocks->take();
  if (e == nullptr) return LT_STS_MG3_OutOfMemory;
  *e = Entry{entry.getDataOffset(), entry.getLengthOffset(), desc.component(), desc.plane()};
  if (slots->dense != nullptr) {
    slots->dense[desc.subblock()] = e;
  } else {
    // emplace can throw std::bad_alloc, which is turned into the same OutOfMemory status as the
    // other allocation failures.
    try {
      if (MG3AllocSeam::nextFails()) return LT_STS_MG3_OutOfMemory;
      slots->sparse->emplace(desc.subblock(), e);
    } catch (const std::bad_alloc&) {
      return LT_STS_MG3_OutOfMemory;
    }
  }
  ++m_numEntries;
  return LT_STS_Success;
}

LT_STATUS MG3FullMSPTable::findMSP(const MG3PlaneDesc& target, MG3FilePlaneReader&, bool& found,
                                   MG3PlaneDesc& mspDesc, lt_int64& dataOffset, lt_int64& lengthOffset) {
  found = false;
  // All outputs are reset first, so a miss reports found false, zero offsets and a 0,0,0,0
  // description.
  mspDesc = MG3PlaneDesc(0, 0, 0, 0);
  dataOffset = 0;
  lengthOffset = 0;
  const Entry* e = lookup(target);
  // The stored entry answers directly, so the reader is not used. The result takes subband and
  // subblock from the target, and component and plane from the entry.
  if (e != nullptr && atOrBefore(e->component, e->plane, target)) {
    mspDesc = MG3PlaneDesc(target.subband(), target.subblock(), e->component, e->plane);
    dataOffset = e->dataOffset;
    lengthOffset = e->lengthOffset;
    found = true;
  }
  return LT_STS_Success;
}

lt_uint64 MG3FullMSPTable::getMemoryUsage() const {
  // Whole blocks are counted even when only partly used: 1500 entries count as two blocks.
  lt_uint64 bytes = sizeof(*this) + sizeof(MSPBlockList) + m_blocks->getNumBlocks() * sizeof(MSPBlockList::Block);
  if (m_table != nullptr) {
    bytes += lt_uint64{m_numSubbands} * sizeof(SubbandSlots);
    for (lt_uint32 s = 0; s < m_numSubbands; ++s) {
      if (m_table[s].dense != nullptr) bytes += lt_uint64{m_subblocksPerSubband[s]} * sizeof(Entry*);
      // A node and a bucket per element is a fair estimate of a hash map.
      if (m_table[s].sparse != nullptr)
        bytes += m_table[s].sparse->size() * (sizeof(void*) * 3 + sizeof(Entry*) + 8);
    }
  }
  return bytes;
}

// --- Partial table ---------------------------------------------------------------------------

MG3PartialMSPTable* MG3PartialMSPTable::create(const MG3ImageInfo& info) {
  // The unique_ptr frees the table on every early null return; release hands it to the caller only
  // once all parts exist.
  std::unique_ptr<MG3PartialMSPTable> table(mg3New<MG3PartialMSPTable>(info));
  if (!table) return nullptr;
  table->m_subbands.reset(mg3New<SubbandSet>());
  if (!table->m_subbands) return nullptr;
  // numSubbands is one byte, so counts above 255 are clamped; subbands past that get no table, and
  // addMSP returns NotFound for them.
  const lt_uint32 count = info.getNumSubbands() > 255 ? 255 : info.getNumSubbands();
  table->m_subbands->numSubbands = static_cast<lt_uint8>(count);
  table->m_subbands->tables.reset(mg3NewArray<std::unique_ptr<RowTable>>(count));
  if (!table->m_subbands->tables) return nullptr;
  table->m_memory = sizeof(MG3PartialMSPTable) + sizeof(SubbandSet) + count * sizeof(void*);
  return table.release();
}

MG3PartialMSPTable::~MG3PartialMSPTable() = default;

LT_STATUS MG3PartialMSPTable::addMSP(const MG3PlaneDesc& desc, const MG3MSPEntry& entry) {
  const lt_uint8 subband = desc.subband();
  if (subband >= m_subbands->numSubbands || desc.subblock() >= m_info->getNumSubblocks(subband))
    return LT_STS_MG3_NotFound;
  std::unique_ptr<RowTable>& table = m_subbands->tables[subband];
  if (!table) {
    // A subband's row table and its array of row pointers are made when its first subblock is
    // added, and m_memory grows to match.
    const lt_uint32 rows = m_info->getSubbandRows(subband);
    table.reset(mg3New<RowTable>());
    if (!table) return LT_STS_MG3_OutOfMemory;
    table->subband = subband;
    table->numRows = static_cast<lt_uint16>(rows);
    table->rows.reset(mg3NewArray<std::unique_ptr<RowEntry>>(rows));
    if (!table->rows) {
      table.reset();
      return LT_STS_MG3_OutOfMemory;
    }
    m_memory += sizeof(RowTable) + lt_uint64{rows} * sizeof(void*);
  }
  lt_uint32 row = 0;
  lt_uint32 col = 0;
  m_info->getSubblockRowCol(subband, desc.subblock(), row, col);
  std::unique_ptr<RowEntry>& e = table->rows[row];
  // The first subblock listed in a row becomes the row's entry, with its offsets, column and
  // plane; later subblocks of the row only set their bit.
  if (!e) {
    // One bit per column, rounded up to whole bytes: 10 columns need 2 bytes.
    const lt_uint32 bitmapBytes = (m_info->getSubbandCols(subband) + 7) / 8;
    std::unique_ptr<RowEntry> created(mg3New<RowEntry>());
    if (!created) return LT_STS_MG3_OutOfMemory;
    created->bitmap.reset(mg3NewArray<lt_uint8>(bitmapBytes));
    if (!created->bitmap) return LT_STS_MG3_OutOfMemory;
    created->dataOffset = entry.getDataOffset();
    created->lengthOffset = entry.getLengthOffset();
    created->col = static_cast<lt_uint16>(col);
    created->component = desc.component();
    created->plane = desc.plane();
    e = std::move(created);
    m_memory += sizeof(RowEntry) + bitmapBytes;
  }
  // Example: column 9 sets bit 1 of byte 1. Adding the same subblock again sets the same bit, so a
  // duplicate changes nothing.
  e->bitmap[col / 8] = static_cast<lt_uint8>(e->bitmap[col / 8] | (1u << (col % 8)));
  return LT_STS_Success;
}

LT_STATUS MG3PartialMSPTable::findMSP(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found,
                                      MG3PlaneDesc& mspDesc, lt_int64& dataOffset, lt_int64& lengthOffset) {
  found = false;
  dataOffset = 0;
  lengthOffset = 0;
  // Each reader gets its own FindCache on its first search and keeps it through setFindCache, so
  // scans by different readers do not disturb each other.
  if (reader.getFindCache() == nullptr) {
    auto* cache = mg3New<FindCache>();
    if (cache == nullptr) return LT_STS_MG3_OutOfMemory;
    cache->info = m_info;
    reader.setFindCache(cache);
  }
  FindCache& cache = *reader.getFindCache();
  const lt_uint8 subband = target.subband();
  if (subband >= m_subbands->numSubbands || target.subblock() >= m_info->getNumSubblocks(subband))
    return LT_STS_Success;
  const RowTable* table = m_subbands->tables[subband].get();
  if (table == nullptr) return LT_STS_Success;
  lt_uint32 row = 0;
  lt_uint32 col = 0;
  m_info->getSubblockRowCol(subband, target.subblock(), row, col);
  const RowEntry* e = table->rows[row].get();
  // A missing row entry or a clear column bit means the subblock has no data, which gives success
  // with found false.
  if (e == nullptr || !e->hasColumn(col)) return LT_STS_Success;
  // The row entry is the row's first listed subblock, the leftmost in pipe
  // order; a file cannot list one further right first.
  LT_ASSERT(col >= e->col);
  if (col < e->col) return LT_STS_Success;
  found = true;
  MG3PlaneDesc m(subband, m_info->getSubblockIndex(subband, row, e->col), e->component, e->plane);
  lt_int64 mData = e->dataOffset;
  lt_int64 mLength = e->lengthOffset;
  // A cached stop in the same subband and row, at or left of the target column, is a nearer place
  // to start: with the row entry at column 0, the cache at 5 and the target at 8, the scan resumes
  // from 5.
  if (cache.valid && cache.desc.subband() == subband && cache.row == row && cache.col <= col) {
    m = cache.desc;
    mData = cache.dataOffset;
    mLength = cache.lengthOffset;
  }
  LT_ASSERT(isMoreSignificant(m, target));
  if (m.subblock() != target.subblock()) {
    MG3PlaneDesc better;
    lt_int64 betterLength = 0;
    lt_int64 betterData = 0;
    // The reader scans the index forward from the start's plane record and data toward the target
    // subblock, and reports where it stopped in better; zero length and data offsets mean it found
    // nothing.
    const LT_STATUS status = reader.findPlanes(m, mLength, mData, target.subblock(), better, betterLength, betterData);
    if (status != LT_STS_Success) {
      found = false;
      return status;
    }
    if (betterLength == 0 && betterData == 0) {
      found = false;
    } else {
      lt_uint32 betterRow = 0;
      lt_uint32 betterCol = 0;
      m_info->getSubblockRowCol(subband, better.subblock(), betterRow, betterCol);
      // The cache takes whatever subblock the scan reached, even one short of the target, so the
      // next search in this row can start there.
      cache.valid = true;
      cache.desc = better;
      cache.row = static_cast<lt_uint16>(betterRow);
      cache.col = static_cast<lt_uint16>(betterCol);
      cache.lengthOffset = betterLength;
      cache.dataOffset = betterData;
      // The scan result counts only if it is the target subblock and its plane is at or before the
      // target's.
      if (better.subblock() == target.subblock() && atOrBefore(better.component(), better.plane(), target)) {
        m = better;
        mLength = betterLength;
        mData = betterData;
      } else {
        found = false;
      }
    }
  }
  // Outputs are written only when found; on a miss mspDesc keeps whatever the caller passed,
  // unlike the full table, which resets it.
  if (found) {
    LT_ASSERT(mData != 0 && mLength != 0);
    mspDesc = m;
    dataOffset = mData;
    lengthOffset = mLength;
  }
  return LT_STS_Success;
}

lt_uint64 MG3PartialMSPTable::getMemoryUsage() const { return m_memory; }

}  // namespace Rastrel
