#pragma once
// MSP tables: where the coded planes of each subblock begin - the position
// of the plane record and of the plane data of its first coded plane (its
// most significant plane, MSP) and that plane's component and plane number.
//
// MG3FullMSPTable keeps an entry for every subblock with data and answers in
// constant time. MG3PartialMSPTable keeps one entry and a column bitmap per
// row of subblocks and finds the other subblocks of a row by letting the
// asking client's plane reader scan the index forward (pipe order,
// data-first layout only).

#include <memory>
#include <unordered_map>

#include "mg3_plane_desc.h"

namespace Rastrel {

class MG3ImageInfo;
class MG3FilePlaneReader;

// Where the coded planes of one subblock begin.
class MG3MSPEntry {
 public:
  MG3MSPEntry(lt_int64 lengthOffset, lt_int64 dataOffset) : m_dataOffset(dataOffset), m_lengthOffset(lengthOffset) {}
  // The first coded plane's MSE value, or its bytes without MSE values.
  lt_int64 getDataOffset() const { return m_dataOffset; }
  // Its plane record.
  lt_int64 getLengthOffset() const { return m_lengthOffset; }

 private:
  lt_int64 m_dataOffset;
  lt_int64 m_lengthOffset;
};

// What an index read reports each subblock's MSP to.
class MG3MSPRecorder {
 public:
  virtual ~MG3MSPRecorder() = default;
  // Called for every coded plane, in index order; a non-zero status ends
  // the index read with it.
  virtual LT_STATUS addMSP(const MG3PlaneDesc& desc, const MG3MSPEntry& entry) = 0;
};

class MG3MSPTable {
 public:
  explicit MG3MSPTable(const MG3ImageInfo& info) : m_info(&info) {}
  virtual ~MG3MSPTable() = default;
  MG3MSPTable(const MG3MSPTable&) = delete;
  MG3MSPTable& operator=(const MG3MSPTable&) = delete;

  // Records the first coded plane of a subblock; a later one for the same
  // subblock changes nothing. 2012 when memory runs out.
  virtual LT_STATUS addMSP(const MG3PlaneDesc& desc, const MG3MSPEntry& entry) = 0;
  // The MSP of the target's subblock when it is at or before the target's
  // (component, plane); the target is normally a whole-subblock description.
  // Not finding is no failure: status 0, found false.
  virtual LT_STATUS findMSP(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found,
                            MG3PlaneDesc& mspDesc, lt_int64& dataOffset, lt_int64& lengthOffset) = 0;
  LT_STATUS hasMSP(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found);
  // Bytes the table holds, for the memory figures of the bench.
  virtual lt_uint64 getMemoryUsage() const = 0;

 protected:
  const MG3ImageInfo* m_info;
};

class MG3FullMSPTable : public MG3MSPTable {
 public:
  // `subblocksPerSubband` is lent by the caller and must outlive the table.
  // A subband keeps a slot per subblock only while it has no more subblocks
  // than `denseLimit` (the plane data's size); otherwise its entries are
  // kept by subblock number. Null when memory runs out.
  static MG3FullMSPTable* create(const MG3ImageInfo& info, lt_uint8 numSubbands, const lt_uint32* subblocksPerSubband,
                                 lt_uint16 numBands, lt_uint8 planesPerBand, lt_uint64 denseLimit);
  // Prefer create: it also makes the block list.
  MG3FullMSPTable(const MG3ImageInfo& info, lt_uint8 numSubbands, const lt_uint32* subblocksPerSubband,
                  lt_uint16 numBands, lt_uint8 planesPerBand, lt_uint64 denseLimit);
  ~MG3FullMSPTable() override;

  LT_STATUS addMSP(const MG3PlaneDesc& desc, const MG3MSPEntry& entry) override;
  LT_STATUS findMSP(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found, MG3PlaneDesc& mspDesc,
                    lt_int64& dataOffset, lt_int64& lengthOffset) override;
  lt_uint64 getMemoryUsage() const override;
  lt_uint32 getNumEntries() const { return m_numEntries; }

  struct Entry {
    lt_int64 dataOffset;
    lt_int64 lengthOffset;
    lt_uint16 component;
    lt_uint8 plane;
  };

  // Storage of the entries, 1024 to a block, the newest block first.
  class MSPBlockList {
   public:
    MSPBlockList() = default;
    ~MSPBlockList();
    MSPBlockList(const MSPBlockList&) = delete;
    MSPBlockList& operator=(const MSPBlockList&) = delete;
    // A free entry, or null when a new block cannot be allocated.
    Entry* take();
    lt_uint64 getNumBlocks() const { return m_numBlocks; }

    struct Block {
      static constexpr lt_uint32 kCapacity = 1024;
      Entry entries[kCapacity];
      lt_uint32 used = 0;
      Block* next = nullptr;
    };

   private:
    Block* m_front = nullptr;
    lt_uint64 m_numBlocks = 0;
  };

 private:

  struct SubbandSlots {
    Entry** dense = nullptr;
    std::unordered_map<lt_uint32, Entry*>* sparse = nullptr;
  };
  // The entry of a subblock, or null; `create` makes the subband's slots.
  LT_STATUS slotsOf(lt_uint8 subband, bool create, SubbandSlots*& slots);
  Entry* lookup(const MG3PlaneDesc& desc) const;

  lt_uint8 m_numSubbands;
  const lt_uint32* m_subblocksPerSubband;
  lt_uint16 m_numBands;
  lt_uint8 m_planesPerBand;
  lt_uint64 m_denseLimit;
  SubbandSlots* m_table = nullptr;
  lt_uint32 m_numEntries = 0;
  MSPBlockList* m_blocks = nullptr;
};

// True when a's subblock is not above b's (both of one subband).
bool isMoreSignificant(const MG3PlaneDesc& a, const MG3PlaneDesc& b);

class MG3PartialMSPTable : public MG3MSPTable {
 public:
  // Null when memory runs out.
  static MG3PartialMSPTable* create(const MG3ImageInfo& info);
  // Prefer create: it also makes the subband set.
  explicit MG3PartialMSPTable(const MG3ImageInfo& info) : MG3MSPTable(info) {}
  ~MG3PartialMSPTable() override;

  LT_STATUS addMSP(const MG3PlaneDesc& desc, const MG3MSPEntry& entry) override;
  LT_STATUS findMSP(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found, MG3PlaneDesc& mspDesc,
                    lt_int64& dataOffset, lt_int64& lengthOffset) override;
  lt_uint64 getMemoryUsage() const override;

  // The last subblock a reader's scan found; each reader owns one.
  struct FindCache {
    bool valid = false;
    const MG3ImageInfo* info = nullptr;
    MG3PlaneDesc desc;
    lt_uint16 row = 0;
    lt_uint16 col = 0;
    lt_int64 lengthOffset = 0;
    lt_int64 dataOffset = 0;
  };

  // The first subblock with data the index lists in a row, and a bit per
  // column whose subblock has data.
  struct RowEntry {
    lt_int64 dataOffset = 0;
    lt_int64 lengthOffset = 0;
    lt_uint16 col = 0;
    lt_uint16 component = 0;
    lt_uint8 plane = 0;
    std::unique_ptr<lt_uint8[]> bitmap;
    bool hasColumn(lt_uint32 c) const { return ((bitmap[c / 8] >> (c % 8)) & 1) != 0; }
  };

  struct RowTable {
    lt_uint8 subband = 0;
    lt_uint16 numRows = 0;
    std::unique_ptr<std::unique_ptr<RowEntry>[]> rows;
  };

  struct SubbandSet {
    lt_uint8 numSubbands = 0;
    std::unique_ptr<std::unique_ptr<RowTable>[]> tables;
  };

 private:

  std::unique_ptr<SubbandSet> m_subbands;
  lt_uint64 m_memory = 0;
};

}  // namespace Rastrel
