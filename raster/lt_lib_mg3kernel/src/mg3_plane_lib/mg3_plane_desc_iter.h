#pragma once
// MG3PlaneDescIter: every plane of an image in file order - subblocks in the
// planeset's subblock order, within a subblock component 0 first, within a
// component plane 0 first. Skips are arithmetic, however far they go.

#include <memory>

#include "mg3_subblock_order.h"

namespace Rastrel {

class MG3PlaneDescIter {
 public:
  MG3PlaneDescIter() = default;
  virtual ~MG3PlaneDescIter() = default;
  MG3PlaneDescIter(const MG3PlaneDescIter&) = delete;
  MG3PlaneDescIter& operator=(const MG3PlaneDescIter&) = delete;

  // False when the order has no iterator or the iterator refuses the image.
  bool init(const MG3ImageInfo& info, lt_uint32 subblockOrder);
  // The status a failed init gives: 2012 for want of memory, else 2009.
  LT_STATUS getInitFailure() const { return m_outOfMemory ? LT_STS_MG3_OutOfMemory : LT_STS_MG3_NotFound; }
  void begin();
  bool end() const;
  const MG3PlaneDesc& current() const;
  void next();
  void skip(lt_uint64 count);

 private:
  std::unique_ptr<MG3SubblockIter> m_subblockIter;
  lt_uint16 m_numBands = 0;
  lt_uint8 m_numPlanes = 0;
  bool m_outOfMemory = false;
};

}  // namespace Rastrel
