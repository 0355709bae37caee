/*
 * Supplies subband coefficients to the wavelet pipe by decoding subblocks on demand. Row requests
 * go through a SubbandWindowCache that is created on first use and fills its windows by calling
 * decodeWindow. decodeWindow walks the grid of subblocks that the window covers and hands each one
 * to decodeSubblock. decodeSubblock loads the subblock's plane views from the plane source into a
 * member vector and then writes zeros, decodes in place, or decodes into a scratch band and copies
 * the overlap. The plane views, scratch band and base pointers are members whose capacity carries
 * over from call to call.
 */
#include "mg3_decode_base.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "mg3_image_info.h"
#include "mg3_window_cache.h"

namespace Rastrel {

DecodeBase::DecodeBase(const MG3ImageInfo& info, MG3SubblockPlaneSource& planes, InterruptCheck interrupt)
    : m_info(info), m_planes(planes), m_interrupt(std::move(interrupt)) {}

DecodeBase::~DecodeBase() = default;

lt_uint16 DecodeBase::getSubblockSize() const { return m_info.getSubblockSize(); }

void DecodeBase::releaseWindowCache() { m_cache.reset(); }

LT_STATUS DecodeBase::getSubbandRow(const lt_int32** rows, lt_uint32 subband, lt_uint32 row, lt_uint32 firstCol,
                                    lt_uint32 lastCol) {
  if (subband >= m_info.getNumSubbands()) return LT_STS_Success;
  if (lastCol >= m_info.getSubbandWidth(subband) || row >= m_info.getSubbandHeight(subband) || firstCol > lastCol)
    return LT_STS_MG3_NotFound;
  // The cache is created on the first row request and again after releaseWindowCache; getRowRefs
  // receives this object so that it can decode windows.
  if (!m_cache) {
    const LT_STATUS sts = SubbandWindowCache::create(m_info, m_cache);
    if (!LT_SUCCESS(sts)) return sts;
  }
  return m_cache->getRowRefs(*this, rows, subband, row, firstCol, lastCol);
}

LT_STATUS DecodeBase::decodeWindow(lt_int32* const* buffers, lt_uint32 subband, const LTIRect& window) {
  // The corners are checked for negative values before the casts, so a negative coordinate never
  // becomes a large unsigned one.
  if (subband >= m_info.getNumSubbands() || window.isEmpty() || window.uLeft.x < 0 || window.uLeft.y < 0 ||
      static_cast<lt_uint32>(window.lRight.x) >= m_info.getSubbandWidth(subband) ||
      static_cast<lt_uint32>(window.lRight.y) >= m_info.getSubbandHeight(subband))
    return LT_STS_MG3_NotFound;
  // Dividing the corners by the subblock size gives the grid cells the window touches. With size
  // 64 and a window from x 100 to 300, that is columns 1 to 4; decodeSubblock clips each one to
  // the window.
  const lt_uint32 bs = m_info.getSubblockSize();
  const lt_uint32 firstCol = static_cast<lt_uint32>(window.uLeft.x) / bs;
  const lt_uint32 lastCol = static_cast<lt_uint32>(window.lRight.x) / bs;
  const lt_uint32 firstRow = static_cast<lt_uint32>(window.uLeft.y) / bs;
  const lt_uint32 lastRow = static_cast<lt_uint32>(window.lRight.y) / bs;
  for (lt_uint32 r = firstRow; r <= lastRow; ++r) {
    for (lt_uint32 c = firstCol; c <= lastCol; ++c) {
      const LT_STATUS sts = decodeSubblock(subband, m_info.getSubblockIndex(subband, r, c), buffers, window);
      // The first failing subblock ends the window, an interrupt included; the subblocks before it
      // are already written.
      if (!LT_SUCCESS(sts)) return sts;
    }
  }
  return LT_STS_Success;
}

namespace {

// Copies `part` (subband coordinates) of one band from a subblock decoded
// at `rect` with pitch rect's width into a window buffer; a null source
// writes zeros.
void copyPart(const lt_int32* subblock, const LTIRect& rect, lt_int32* window, const LTIRect& windowRect,
              const LTIRect& part) {
  // Source offsets are taken from the subblock's rect and destination offsets from the window's.
  // With a subblock at (128, 64) and a window at (100, 50), the part starting at (128, 64) lands
  // at column 28, row 14 of the window buffer.
  const std::size_t rw = static_cast<std::size_t>(rect.getWidth());
  const std::size_t pitch = static_cast<std::size_t>(windowRect.getWidth());
  const std::size_t sx = static_cast<std::size_t>(part.uLeft.x - rect.uLeft.x);
  const std::size_t sy = static_cast<std::size_t>(part.uLeft.y - rect.uLeft.y);
  const std::size_t dx = static_cast<std::size_t>(part.uLeft.x - windowRect.uLeft.x);
  const std::size_t dy = static_cast<std::size_t>(part.uLeft.y - windowRect.uLeft.y);
  const std::size_t pw = static_cast<std::size_t>(part.getWidth());
  const std::size_t ph = static_cast<std::size_t>(part.getHeight());
  for (std::size_t y = 0; y < ph; ++y) {
    lt_int32* dst = window + (dy + y) * pitch + dx;
    if (subblock == nullptr) {
      std::fill_n(dst, pw, 0);
    } else {
      const lt_int32* src = subblock + (sy + y) * rw + sx;
      std::copy(src, src + pw, dst);
    }
  }
}

}  // namespace

LT_STATUS DecodeBase::decodeSubblock(lt_uint32 subband, lt_uint32 index, lt_int32* const* buffers,
                                     const LTIRect& window) {
  LTIRect rect;
  m_info.getSubblockRect(subband, index, rect);
  const LTIRect part = rect.intersection(window);
  // Only the overlap with the window is written, so a subblock outside the window reads no planes.
  if (part.isEmpty()) return LT_STS_Success;
  const lt_uint16 bands = m_info.getNumBands();
  const std::size_t pitch = static_cast<std::size_t>(window.getWidth());
  const std::size_t rw = static_cast<std::size_t>(rect.getWidth());
  const std::size_t rh = static_cast<std::size_t>(rect.getHeight());
  try {
    // The byte count is checked in 64 bits before assign, so an excessive band count is refused
    // rather than allocated.
    if (lt_uint64{bands} * MG3_PLANES_PER_BAND * sizeof(MG3PlaneView) > MG3_MAX_BUFFER_BYTES)
      return LT_STS_MG3_OutOfMemory;
    // assign resets every view, so views left from the previous subblock never reach this one.
    m_planeViews.assign(std::size_t{bands} * MG3_PLANES_PER_BAND, MG3PlaneView{});
  } catch (const std::bad_alloc&) {
    return LT_STS_MG3_OutOfMemory;
  } catch (const std::length_error&) {
    return LT_STS_MG3_OutOfMemory;
  }
  // The views point at bytes owned by the plane source, valid only until its next call; every path
  // below uses them before returning.
  LT_STATUS sts = m_planes.readSubblockPlanes(static_cast<lt_uint8>(subband), index, m_planeViews.data());
  if (!LT_SUCCESS(sts)) return sts;
  try {
    // A subblock with no coded plane in any band only writes zeros into its part of each band
    // buffer.
    if (!SubblockDecode::hasCodedPlanes(m_planeViews.data(), bands)) {
      // All zeros: no decoder, no state, no scratch.
      for (lt_uint16 b = 0; b < bands; ++b) copyPart(nullptr, rect, buffers[b], window, part);
    } else if (part == rect) {
      // Wholly inside the window: decoded in place.
      m_bases.resize(bands);
      SubblockDecode decoder(SubblockInitInfo(m_info, static_cast<lt_uint8>(subband), index));
      // The offset is the subblock's top-left inside each band buffer. With the corners above and
      // a window 201 wide, it is 28 + 201 × 14 = 2842, and the decoder then writes with the
      // window's pitch.
      const std::size_t offset = static_cast<std::size_t>(rect.uLeft.x - window.uLeft.x) +
                                 pitch * static_cast<std::size_t>(rect.uLeft.y - window.uLeft.y);
      for (lt_uint16 b = 0; b < bands; ++b) m_bases[b] = buffers[b] + offset;
      decoder.decode(m_planeViews.data(), m_bases.data(), pitch);
    } else {
      // At the window's edge: each band decoded whole into one scratch
      // band, then its part copied.
      if (lt_uint64{rw} * rh * sizeof(lt_int32) > MG3_MAX_BUFFER_BYTES) return LT_STS_MG3_OutOfMemory;
      // One scratch band at the subblock's own size is reused for every band. Its pitch is the
      // subblock width rw, which is the pitch copyPart reads with.
      m_scratch.resize(rw * rh);
      SubblockDecode decoder(SubblockInitInfo(m_info, static_cast<lt_uint8>(subband), index));
      for (lt_uint16 b = 0; b < bands; ++b) {
        decoder.decodeBand(b, m_planeViews.data(), m_scratch.data(), rw);
        copyPart(m_scratch.data(), rect, buffers[b], window, part);
      }
    }
  } catch (const std::bad_alloc&) {
    return LT_STS_MG3_OutOfMemory;
  } catch (const std::length_error&) {
    return LT_STS_MG3_OutOfMemory;
  }
  // The interrupt check runs once per subblock, after its samples are written, and its failure
  // status is returned as it is.
  if (m_interrupt) {
    sts = m_interrupt();
    if (!LT_SUCCESS(sts)) return sts;
  }
  return LT_STS_Success;
}

}  // namespace Rastrel
