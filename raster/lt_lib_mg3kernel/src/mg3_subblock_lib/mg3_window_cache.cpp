/*
 * Keeps one decoded window of rows per subband, so that the synthesis's row-by-row requests decode
 * each run of subblock rows only once. getRowRefs checks the subband's window. On a miss, fill
 * sizes the window's storage, has DecodeBase decode the rectangle into per-band planes, and runs
 * the inverse colour transform over them. The windows sit in m_windows, indexed by subband, and
 * their storage is reused from fill to fill.
 */
#include "mg3_window_cache.h"

#include <new>
#include <stdexcept>

#include "mg3_decode_base.h"
#include "mg3_image_info.h"
#include "mg3_subblock_decode.h"

namespace Rastrel {

SubbandWindowCache::SubbandWindowCache(const MG3ImageInfo& info, const ColorTransformDesc& color)
    : m_info(info),
      m_color(color),
      m_numBands(info.getNumBands()),
      m_subblockSize(info.getSubblockSize()),
      m_windows(info.getNumSubbands()) {}

LT_STATUS SubbandWindowCache::create(const MG3ImageInfo& info, std::unique_ptr<SubbandWindowCache>& out) {
  ColorTransformDesc color;
  // The colour transform description is read before anything is allocated, so a bad one fails
  // create at once.
  const LT_STATUS sts = ColorTransformDesc::create(info, color);
  if (!LT_SUCCESS(sts)) return sts;
  try {
    out.reset(new SubbandWindowCache(info, color));
  } catch (const std::bad_alloc&) {
    return LT_STS_MG3_OutOfMemory;
  }
  return LT_STS_Success;
}

LT_STATUS SubbandWindowCache::fill(DecodeBase& base, Window& w, lt_uint32 subband, lt_uint32 x0, lt_uint32 x1,
                                   lt_uint32 y0, lt_uint32 y1) {
  // Marked invalid up front, so any failure below forces a refill on the next request.
  w.valid = false;
  const lt_uint64 cols = lt_uint64{x1} - x0 + 1;
  const lt_uint64 rows = lt_uint64{y1} - y0 + 1;
  // Coordinates are inclusive: x0 = 0, x1 = 99, y0 = 32, y1 = 63 with 3 bands gives 100 x 32 x 3 =
  // 9600 samples.
  const lt_uint64 samples = cols * rows * m_numBands;
  if (samples * sizeof(lt_int32) > MG3_MAX_BUFFER_BYTES) return LT_STS_MG3_OutOfMemory;
  try {
    // Storage only grows. When it must, the old block is released first, so the old and new blocks
    // are not held at once.
    if (w.block.size() < samples) {
      w.block.clear();
      w.block.shrink_to_fit();
      w.block.resize(samples);
    }
    w.bands.resize(m_numBands);
  } catch (const std::bad_alloc&) {
    return LT_STS_MG3_OutOfMemory;
  }
  // Band b's plane starts b x cols x rows into the block and is row-major with cols per row. The
  // pointers are recomputed on every fill because the block may have moved.
  for (lt_uint16 b = 0; b < m_numBands; ++b) w.bands[b] = w.block.data() + b * cols * rows;
  w.x0 = x0;
  w.x1 = x1;
  w.y0 = y0;
  w.y1 = y1;
  LT_STATUS sts = base.decodeWindow(w.bands.data(), subband,
                                    LTIRect(static_cast<lt_int32>(x0), static_cast<lt_int32>(y0),
                                            static_cast<lt_int32>(x1), static_cast<lt_int32>(y1)));
  if (LT_SUCCESS(sts)) sts = m_color.apply(w.bands.data(), static_cast<std::size_t>(cols * rows));
  w.valid = LT_SUCCESS(sts);
  return sts;
}

LT_STATUS SubbandWindowCache::getRowRefs(DecodeBase& base, const lt_int32** refs, lt_uint32 subband, lt_uint32 row,
                                         lt_uint32 firstCol, lt_uint32 lastCol) {
  // at() throws std::out_of_range for a subband index at or past the subband count.
  Window& w = m_windows.at(subband);
  // A hit needs the same column range and the row inside the window; anything else refills.
  if (!w.valid || w.x0 != firstCol || w.x1 != lastCol || row < w.y0 || row > w.y1) {
    // The run is the aligned group of subblock-size rows holding `row`, cut at the subband's
    // height. With size 64 and height 150, row 130 loads rows 128 to 149.
    const lt_uint32 first = row - row % m_subblockSize;
    const lt_uint64 end = std::min<lt_uint64>(lt_uint64{first} + m_subblockSize, m_info.getSubbandHeight(subband));
    const LT_STATUS sts = fill(base, w, subband, firstCol, lastCol, first, static_cast<lt_uint32>(end - 1));
    if (!LT_SUCCESS(sts)) return sts;
  }
  const std::size_t cols = std::size_t{w.x1} - w.x0 + 1;
  // Each pointer addresses row - y0 of its band's plane and stays valid until this subband is
  // refilled.
  for (lt_uint16 b = 0; b < m_numBands; ++b) refs[b] = w.bands[b] + (row - w.y0) * cols;
  return LT_STS_Success;
}

}  // namespace Rastrel
