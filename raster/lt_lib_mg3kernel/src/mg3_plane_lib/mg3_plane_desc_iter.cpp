/*
 * Walks plane addresses by driving a subblock iterator and stepping the component and plane fields
 * of the address it holds; current gives that address. init creates the subblock iterator and
 * records the band and plane counts. begin rewinds to component 0, plane 0 of the first subblock.
 * next and skip carry plane overflow into the component and component overflow into whole
 * subblocks.
 */
#include "mg3_plane_desc_iter.h"

#include "lt_assert.h"
#include "mg3_image_info.h"

namespace Rastrel {

namespace {
// This is what current gives when there is no subblock iterator: every field is unset, so is_valid
// is false.
const MG3PlaneDesc kUnset;
}

bool MG3PlaneDescIter::init(const MG3ImageInfo& info, lt_uint32 subblockOrder) {
  m_subblockIter.reset(MG3SubblockIter::create(subblockOrder));
  // A null iterator counts as want of memory only for the pipe and subband orders; any other order
  // gives the not-found status.
  m_outOfMemory = m_subblockIter == nullptr && (subblockOrder == MG3SubblockIter::kOrderPipe ||
                                                subblockOrder == MG3SubblockIter::kOrderSubband);
  if (m_subblockIter == nullptr || !m_subblockIter->init(info)) {
    if (m_subblockIter != nullptr) m_outOfMemory = m_subblockIter->initFailedForMemory();
    m_subblockIter.reset();
    return false;
  }
  m_numBands = info.getNumBands();
  m_numPlanes = info.getNumPlanes();
  // Zero bands or zero planes make init fail, but the iterator is kept.
  return m_numBands != 0 && m_numPlanes != 0;
}

void MG3PlaneDescIter::begin() {
  LT_ASSERT(m_subblockIter);
  if (!m_subblockIter) return;
  m_subblockIter->reset();
  if (m_subblockIter->end()) return;
  m_subblockIter->desc().set_component(0);
  m_subblockIter->desc().set_plane(0);
}

bool MG3PlaneDescIter::end() const { return !m_subblockIter || m_subblockIter->end(); }

const MG3PlaneDesc& MG3PlaneDescIter::current() const { return m_subblockIter ? m_subblockIter->current() : kUnset; }

void MG3PlaneDescIter::next() {
  if (end()) return;
  MG3PlaneDesc& d = m_subblockIter->desc();
  // With 2 bands and 3 planes, component 0 plane 2 moves to component 1 plane 0, and component 1
  // plane 2 moves to component 0 plane 0 of the next subblock.
  if (d.plane() + 1u < m_numPlanes) {
    d.set_plane(static_cast<lt_uint8>(d.plane() + 1));
    return;
  }
  lt_uint16 component = 0;
  if (d.component() + 1u < m_numBands) {
    component = static_cast<lt_uint16>(d.component() + 1);
  } else {
    m_subblockIter->advance(1);
  }
  if (m_subblockIter->end()) return;
  MG3PlaneDesc& moved = m_subblockIter->desc();
  moved.set_component(component);
  moved.set_plane(0);
}

void MG3PlaneDescIter::skip(lt_uint64 count) {
  if (end()) return;
  MG3PlaneDesc& d = m_subblockIter->desc();
  // 64-bit throughout: plane + count cannot carry past 2^64 because count is
  // split by the planes per band first.
  const lt_uint64 planes = m_numPlanes;
  const lt_uint64 bands = m_numBands;
  // With 3 planes and 2 bands, skipping 5 from component 1 plane 2 gives plane 4, that is plane 1
  // with a carry of 2. Component 1 then stays and one subblock is carried, so the walk lands on
  // component 1 plane 1 of the next subblock.
  const lt_uint64 plane = d.plane() + count % planes;
  const lt_uint64 newPlane = plane % planes;
  const lt_uint64 carry = count / planes + plane / planes;
  if (carry > 0) {
    const lt_uint64 component = d.component() + carry % bands;
    const lt_uint64 newComponent = component % bands;
    const lt_uint64 subblocks = carry / bands + component / bands;
    if (subblocks > 0) {
      m_subblockIter->advance(subblocks);
      if (m_subblockIter->end()) return;
    }
    m_subblockIter->desc().set_component(static_cast<lt_uint16>(newComponent));
  }
  m_subblockIter->desc().set_plane(static_cast<lt_uint8>(newPlane));
}

}  // namespace Rastrel
