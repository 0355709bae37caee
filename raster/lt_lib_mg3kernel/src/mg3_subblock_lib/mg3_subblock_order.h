#pragma once
// The orders in which a generation-3 image's subblocks are stored: the
// subband order (every subband's subblocks in index order, subband after
// subband) and the pipe order, which interleaves the subblock rows of the
// levels as a pipelined 5/3 synthesis needs them. MG3SubblockIter walks
// either; Ordering and OrderingPipe map pipe positions to subblocks and back.

#include <memory>
#include <vector>

#include "mg3_plane_desc.h"

namespace Rastrel {

class MG3ImageInfo;

class MG3SubblockIter {
 public:
  static constexpr lt_uint32 kOrderPipe = 1;
  static constexpr lt_uint32 kOrderSubband = 5;

  // Kind 1: pipe order, 5: subband order; any other kind: null.
  static MG3SubblockIter* create(lt_uint32 kind);

  virtual ~MG3SubblockIter() = default;
  MG3SubblockIter(const MG3SubblockIter&) = delete;
  MG3SubblockIter& operator=(const MG3SubblockIter&) = delete;

  // Binds the iterator to the image; false when the order cannot serve it.
  virtual bool init(const MG3ImageInfo& info) = 0;
  virtual bool isInit() const = 0;
  // Whether the last init failed for want of memory (not for the image).
  virtual bool initFailedForMemory() const { return false; }
  // The first subblock, component 0, plane 0 (at the end at once when the
  // image has no subblocks).
  virtual void reset() = 0;
  // `count` subblocks on; past the last the description is all unset. Does
  // nothing at the end.
  virtual void advance(lt_uint64 count) = 0;

  bool end() const { return !m_desc.is_valid(); }
  const MG3PlaneDesc& current() const { return m_desc; }
  // The description whose component and plane the plane iterator sets.
  MG3PlaneDesc& desc() { return m_desc; }

 protected:
  MG3SubblockIter() = default;
  void setEnd() { m_desc = MG3PlaneDesc(); }

  MG3PlaneDesc m_desc;
};

// Subband order. Subbands without subblocks (levels of width or height 1
// give them) are passed over.
template <int Variant>
class SBCPSubblockIter;

template <>
class SBCPSubblockIter<0> : public MG3SubblockIter {
 public:
  SBCPSubblockIter();
  bool init(const MG3ImageInfo& info) override;
  bool isInit() const override { return m_info != nullptr; }
  void reset() override;
  void advance(lt_uint64 count) override;

 private:
  // From subband `subband` on, the first with subblocks; the end otherwise.
  void enterSubband(lt_uint32 subband);

  const MG3ImageInfo* m_info = nullptr;
  lt_uint8 m_numSubbands = 0;
};

class Ordering {
 public:
  Ordering(lt_uint16 subblockSize, lt_uint8 levels, lt_uint32 height, lt_uint32 width)
      : m_bs(subblockSize), m_levels(levels), m_height(height), m_width(width) {}
  virtual ~Ordering() = default;
  Ordering(const Ordering&) = delete;
  Ordering& operator=(const Ordering&) = delete;

  virtual lt_uint32 getOrderIndex(lt_uint8 subband, lt_uint16 row, lt_uint16 col) const = 0;
  // The inverse of getOrderIndex; false for a position past the last subblock.
  virtual bool getOrderPosition(lt_uint32 position, lt_uint8& subband, lt_uint16& row, lt_uint16& col) = 0;

 protected:
  lt_uint16 m_bs;
  lt_uint8 m_levels;
  lt_uint32 m_height;
  lt_uint32 m_width;
};

class OrderingPipe : public Ordering {
 public:
  // Null when the geometry has no pipe order (subblock size below 3, a level
  // narrower than 2, a row lag of the deepest level over 31 bits) or memory
  // runs out.
  static OrderingPipe* create(lt_uint16 subblockSize, lt_uint8 levels, lt_uint32 height, lt_uint32 width);
  static bool isGeometrySupported(lt_uint16 subblockSize, lt_uint8 levels, lt_uint32 height, lt_uint32 width);

  lt_uint32 getOrderIndex(lt_uint8 subband, lt_uint16 row, lt_uint16 col) const override;
  bool getOrderPosition(lt_uint32 position, lt_uint8& subband, lt_uint16& row, lt_uint16& col) override;
  // Positions in all: complete rows and the incomplete last rows.
  lt_uint64 getNumPositions() const { return m_total + m_tail.back(); }

 private:
  OrderingPipe(lt_uint16 subblockSize, lt_uint8 levels, lt_uint32 height, lt_uint32 width);
  void buildTables();

  // The complete rows of a level are kept as two kinds of runs of
  // consecutive positions: row r of the level's first two subbands (with
  // subband 0 on level 1) and row r of its last two.
  struct Half {
    lt_uint32 firstSubband = 0;
    lt_uint32 lastSubband = 0;
    lt_uint64 rows = 0;    // complete subblock rows
    lt_uint64 width = 0;   // positions a run holds
    lt_uint64 cursor = 0;  // next row not yet passed by the last answer
  };
  struct Run {
    bool valid = false;
    lt_uint64 begin = 0;
    lt_uint64 end = 0;
    lt_uint32 firstSubband = 0;
    lt_uint32 lastSubband = 0;
    lt_uint64 row = 0;
  };

  lt_uint64 index(lt_uint32 s, lt_uint64 r, lt_uint64 c) const;
  lt_uint64 runStart(const Half& half, lt_uint64 row) const { return index(half.firstSubband, row, 0); }
  bool nextRun(lt_uint64 p);
  bool searchRun(lt_uint64 p);
  bool tailRun(lt_uint64 p);
  void answer(lt_uint64 p, lt_uint8& subband, lt_uint16& row, lt_uint16& col) const;

  std::vector<lt_uint64> m_rows;
  std::vector<lt_uint64> m_cols;
  std::vector<lt_uint64> m_fullRows;
  std::vector<lt_uint64> m_levelCols;
  std::vector<lt_uint64> m_tail;
  lt_uint64 m_total = 0;
  std::vector<Half> m_halves;
  Run m_run;
};

class PipeSubblockIter : public MG3SubblockIter {
 public:
  PipeSubblockIter() = default;
  ~PipeSubblockIter() override = default;
  // Only for the 5/3 wavelet and a geometry the pipe order serves.
  bool init(const MG3ImageInfo& info) override;
  bool isInit() const override { return m_ordering != nullptr; }
  bool initFailedForMemory() const override { return m_outOfMemory; }
  void reset() override;
  void advance(lt_uint64 count) override;

 private:
  bool m_outOfMemory = false;
  lt_uint64 m_position = 0;
  const MG3ImageInfo* m_info = nullptr;
  std::unique_ptr<OrderingPipe> m_ordering;
};

}  // namespace Rastrel
