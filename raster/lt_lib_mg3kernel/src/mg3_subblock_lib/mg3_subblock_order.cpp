/*
 * Maps the linear positions of an image's subblocks to subbands and subblocks in two orders:
 * subband order, which walks each non-empty subband's subblocks in index order, and pipe order,
 * which interleaves subblock rows of the wavelet levels. An iterator is made by create, then needs
 * init, then reset, before advance moves it; either iterator ends itself when it runs out.
 * OrderingPipe builds per-subband row and column tables once, computes a position with index, and
 * inverts it in getOrderPosition through a cached run of consecutive positions, the next row of a
 * half, a binary search or the tail of partial rows.
 */
#include "mg3_subblock_order.h"

#include <algorithm>
#include <new>

#include "lt_assert.h"
#include "mg3_alloc.h"
#include "mg3_image_info.h"

namespace Rastrel {

namespace {

// For example ceilDiv(10, 4) is 3.
lt_uint64 ceilDiv(lt_uint64 a, lt_uint64 b) { return (a + b - 1) / b; }
lt_uint64 ceilHalf(lt_uint64 a) { return (a + 1) / 2; }

}  // namespace

// Any other kind gives nullptr.
MG3SubblockIter* MG3SubblockIter::create(lt_uint32 kind) {
  switch (kind) {
    case kOrderPipe: return mg3New<PipeSubblockIter>();
    case kOrderSubband: return mg3New<SBCPSubblockIter<0>>();
    default: return nullptr;
  }
}

// --- Subband order -----------------------------------------------------------------------

SBCPSubblockIter<0>::SBCPSubblockIter() {
  m_desc.set_subband(0);
  m_desc.set_subblock(0);
}

bool SBCPSubblockIter<0>::init(const MG3ImageInfo& info) {
  m_info = &info;
  // Capped at 255 so that every subband number fits the eight-bit subband stored in the
  // descriptor.
  m_numSubbands = static_cast<lt_uint8>(std::min<lt_uint32>(info.getNumSubbands(), 255));
  return true;
}

void SBCPSubblockIter<0>::enterSubband(lt_uint32 subband) {
  while (subband < m_numSubbands && m_info->getNumSubblocks(subband) == 0) ++subband;
  if (subband >= m_numSubbands) {
    setEnd();
    return;
  }
  m_desc.set_subband(static_cast<lt_uint8>(subband));
  m_desc.set_subblock(0);
}

void SBCPSubblockIter<0>::reset() {
  LT_ASSERT(isInit());
  if (!isInit()) return;
  m_desc = MG3PlaneDesc(0, 0, 0, 0);
  enterSubband(0);
}

// Walks subband by subband. Example: at subblock 3 of a 5-subblock subband with count 4, left is 2
// and rest becomes 2, so it lands on subblock 2 of the next non-empty subband, provided that one
// has at least 3 subblocks.
void SBCPSubblockIter<0>::advance(lt_uint64 count) {
  LT_ASSERT(isInit());
  LT_ASSERT(!end());
  if (!isInit() || end()) return;
  lt_uint32 subband = m_desc.subband();
  lt_uint64 subblock = m_desc.subblock();
  lt_uint64 rest = count;
  for (;;) {
    const lt_uint64 left = m_info->getNumSubblocks(subband) - subblock;
    if (rest < left) {
      m_desc.set_subblock(static_cast<lt_uint32>(subblock + rest));
      return;
    }
    rest -= left;
    enterSubband(subband + 1);
    if (end()) return;
    subband = m_desc.subband();
    subblock = 0;
  }
}

// --- Pipe order ------------------------------------------------------------------------------

bool OrderingPipe::isGeometrySupported(lt_uint16 subblockSize, lt_uint8 levels, lt_uint32, lt_uint32 width) {
  // Subblock sizes of 2 or less are rejected.
  if (subblockSize <= 2) return false;
  // The rows of the deepest level lag 3 x (2^(levels - 1) - 1) rows behind.
  if (levels > 1 && (levels > 31 || 3 * ((lt_uint64{1} << (levels - 1)) - 1) >= (lt_uint64{1} << 31))) return false;
  lt_uint64 b = width;
  // Every level needs a width of at least 2 before halving: width 5 passes 3 levels (5, 3, 2),
  // width 3 fails (3, 2, 1).
  for (lt_uint32 n = levels; n >= 1; --n) {
    if (b < 2) return false;
    b = ceilHalf(b);
  }
  return true;
}

OrderingPipe::OrderingPipe(lt_uint16 subblockSize, lt_uint8 levels, lt_uint32 height, lt_uint32 width)
    : Ordering(subblockSize, levels, height, width) {}

OrderingPipe* OrderingPipe::create(lt_uint16 subblockSize, lt_uint8 levels, lt_uint32 height, lt_uint32 width) {
  if (!isGeometrySupported(subblockSize, levels, height, width)) return nullptr;
  // When this reports a failure, creation answers nullptr as if memory had run out.
  if (MG3AllocSeam::nextFails()) return nullptr;
  try {
    std::unique_ptr<OrderingPipe> ordering(new OrderingPipe(subblockSize, levels, height, width));
    ordering->buildTables();
    return ordering.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Level n owns subbands 4n-3 to 4n and level 1 is the deepest, with subband 0 beside it.
// m_fullRows counts subblock rows holding bs coefficient rows, m_levelCols the subblock columns of
// a level, m_total every position in full rows, and m_tail prefix sums over subbands whose last
// subblock row is partial.
void OrderingPipe::buildTables() {
  const lt_uint64 bs = m_bs;
  const lt_uint32 levels = m_levels;
  const std::size_t count = 4 * std::size_t{levels} + 1;
  m_rows.assign(count, 0);
  m_cols.assign(count, 0);
  m_fullRows.assign(count, 0);
  m_levelCols.assign(levels + 1, 0);
  m_tail.assign(count + 1, 0);
  // Without levels, positions run in raster order over ceil(height / bs) by ceil(width / bs)
  // subblocks.
  if (levels == 0) {
    m_cols[0] = ceilDiv(m_width, bs);
    m_rows[0] = m_height;
    m_total = ceilDiv(m_height, bs) * m_cols[0];
    return;
  }
  lt_uint64 a = m_height;
  lt_uint64 b = m_width;
  for (lt_uint32 n = levels; n >= 1; --n) {
    // Example with a = 7, b = 9, bs = 4: rows 4, 4, 3, 3 and subblock columns 2, 1, 2, 1 for the
    // four subbands.
    m_rows[4 * n - 3] = m_rows[4 * n - 2] = ceilHalf(a);
    m_rows[4 * n - 1] = m_rows[4 * n] = a / 2;
    m_cols[4 * n - 3] = m_cols[4 * n - 1] = ceilDiv(ceilHalf(b), bs);
    m_cols[4 * n - 2] = m_cols[4 * n] = ceilDiv(b / 2, bs);
    for (lt_uint32 s = 4 * n - 3; s <= 4 * n; ++s) {
      m_fullRows[s] = m_rows[s] / bs;
      m_levelCols[n] += m_cols[s];
    }
    a = ceilHalf(a);
    b = ceilHalf(b);
  }
  // Subband 0 has the shape of subband 1.
  m_rows[0] = m_rows[1];
  m_cols[0] = m_cols[1];
  m_fullRows[0] = m_fullRows[1];
  m_levelCols[1] += m_cols[0];
  for (std::size_t s = 0; s < count; ++s) {
    m_total += m_fullRows[s] * m_cols[s];
    m_tail[s + 1] = m_tail[s] + (m_rows[s] % bs != 0 ? m_cols[s] : 0);
  }
  // A half is one full subblock row of subbands 4n-3 and 4n-2 (subband 0 joining at level 1) or of
  // 4n-1 and 4n, whose positions form one run of `width` columns; halves with no rows or columns
  // are dropped.
  for (lt_uint32 n = 1; n <= levels; ++n) {
    Half first;
    first.firstSubband = n == 1 ? 0 : 4 * n - 3;
    first.lastSubband = 4 * n - 2;
    Half second;
    second.firstSubband = 4 * n - 1;
    second.lastSubband = 4 * n;
    for (Half* half : {&first, &second}) {
      half->rows = m_fullRows[half->lastSubband];
      for (lt_uint32 s = half->firstSubband; s <= half->lastSubband; ++s) half->width += m_cols[s];
      if (half->rows > 0 && half->width > 0) m_halves.push_back(*half);
    }
  }
}

lt_uint32 OrderingPipe::getOrderIndex(lt_uint8 subband, lt_uint16 row, lt_uint16 col) const {
  return static_cast<lt_uint32>(index(subband, row, col));
}

lt_uint64 OrderingPipe::index(lt_uint32 s, lt_uint64 r, lt_uint64 c) const {
  const lt_uint64 bs = m_bs;
  const lt_uint32 levels = m_levels;
  if (levels == 0) return r * m_cols[0] + c;
  // Positions in partial last rows follow all full rows, subband after subband.
  if (r >= m_fullRows[s]) return m_total + m_tail[s] + c;
  // i is the level and k the place within it, 0 for subband 0; subband 6 gives i = 2 and k = 2.
  const lt_uint32 i = s == 0 ? 1 : (s + 3) / 4;
  const lt_uint32 k = s - 4 * (i - 1);
  lt_uint64 idx = r * m_levelCols[i] + c;
  if (i == 1 && k >= 1) idx += m_cols[0];
  if (k >= 2) idx += m_cols[4 * i - 3];
  if (k >= 3) idx += m_cols[4 * i - 2];
  if (k == 4) idx += m_cols[4 * i - 1];
  // t is the last coefficient row this subblock row needs; the second half waits one more row when
  // the subband above it has that row.
  lt_uint64 t = (r + 1) * bs - 1;
  if (k >= 3 && t + 1 < m_rows[s - 2]) t = t + 1;
  // Rows of the finer levels complete before this row.
  lt_uint64 u = t;
  for (lt_uint32 j = i + 1; j <= levels; ++j) {
    // Example with bs = 4 and t = 3: a finer level has u = 9 rows done, so 2 of its subblock rows
    // come first; at a subblock boundary its second half is not yet complete and is taken back
    // out.
    u = std::min(2 * u + 3, m_rows[4 * j - 3]);
    idx += (u / bs) * m_levelCols[j];
    if (u % bs == 0 && (u < m_rows[4 * j - 3] || m_rows[4 * j - 1] < m_rows[4 * j - 3])) {
      idx -= m_cols[4 * j - 1] + m_cols[4 * j];
    }
  }
  // Rows of the coarser levels this row completes before it.
  u = t;
  for (lt_uint32 j = i - 1; j >= 1; --j) {
    if (u < 3) break;
    u = (u - 3) / 2;
    idx += ((u + 1) / bs) * m_levelCols[j];
    if ((u + 1) % bs == 0) idx -= m_cols[4 * j - 1] + m_cols[4 * j];
  }
  return idx;
}

bool OrderingPipe::nextRun(lt_uint64 p) {
  for (Half& half : m_halves) {
    // Only the start of a half's next unvisited row matches; that half's cursor then moves on.
    if (half.cursor < half.rows && runStart(half, half.cursor) == p) {
      m_run = {true, p, p + half.width, half.firstSubband, half.lastSubband, half.cursor};
      ++half.cursor;
      return true;
    }
  }
  return false;
}

// Run starts grow with the row, so each half is binary searched; every cursor is left after the
// row found so that nextRun can continue sequentially.
bool OrderingPipe::searchRun(lt_uint64 p) {
  m_run.valid = false;
  for (Half& half : m_halves) {
    // The last row whose run starts at or before p.
    lt_uint64 lo = 0;
    lt_uint64 hi = half.rows;
    while (lo < hi) {
      const lt_uint64 mid = lo + (hi - lo) / 2;
      if (runStart(half, mid) <= p) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    half.cursor = lo;
    if (lo == 0) continue;
    const lt_uint64 begin = runStart(half, lo - 1);
    if (p < begin + half.width) m_run = {true, begin, begin + half.width, half.firstSubband, half.lastSubband, lo - 1};
  }
  return m_run.valid;
}

bool OrderingPipe::tailRun(lt_uint64 p) {
  // The first subband whose tail prefix exceeds q holds p, in its single partial row.
  const lt_uint64 q = p - m_total;
  const std::size_t count = m_cols.size();
  for (std::size_t s = 0; s < count; ++s) {
    if (m_tail[s + 1] > q) {
      const lt_uint64 begin = m_total + m_tail[s];
      m_run = {true, begin, begin + m_cols[s], static_cast<lt_uint32>(s), static_cast<lt_uint32>(s), m_fullRows[s]};
      return true;
    }
  }
  return false;
}

void OrderingPipe::answer(lt_uint64 p, lt_uint8& subband, lt_uint16& row, lt_uint16& col) const {
  lt_uint64 offset = p - m_run.begin;
  lt_uint32 s = m_run.firstSubband;
  while (s < m_run.lastSubband && offset >= m_cols[s]) offset -= m_cols[s++];
  subband = static_cast<lt_uint8>(s);
  row = static_cast<lt_uint16>(m_run.row);
  col = static_cast<lt_uint16>(offset);
}

bool OrderingPipe::getOrderPosition(lt_uint32 position, lt_uint8& subband, lt_uint16& row, lt_uint16& col) {
  const lt_uint64 p = position;
  if (p >= getNumPositions()) return false;
  if (m_levels == 0) {
    subband = 0;
    row = static_cast<lt_uint16>(p / m_cols[0]);
    col = static_cast<lt_uint16>(p % m_cols[0]);
    return true;
  }
  const bool inRun = m_run.valid && m_run.begin <= p && p < m_run.end;
  if (!inRun) {
    bool found = false;
    if (p >= m_total) {
      found = tailRun(p);
    } else {
      // A position right after the last run is the next row of one of the
      // halves; anything else is searched for.
      found = (m_run.valid && p == m_run.end && m_run.end <= m_total && nextRun(p)) || searchRun(p);
    }
    if (!found) return false;
  }
  answer(p, subband, row, col);
  return true;
}

bool PipeSubblockIter::init(const MG3ImageInfo& info) {
  m_ordering.reset();
  m_outOfMemory = false;
  m_info = &info;
  // Pipe order is defined only for the 5/3 HV wavelet.
  if (static_cast<lt_uint32>(info.getWavelet()) != MG3_WAVELET_5_3_HV) return false;
  if (info.getNumLevels() > MG3_MAX_LEVELS) return false;
  m_ordering.reset(OrderingPipe::create(info.getSubblockSize(), info.getNumLevels(), info.getHeight(),
                                        info.getWidth()));
  // Set only when a supported geometry failed to build, telling exhausted memory apart from an
  // unsupported image.
  m_outOfMemory = m_ordering == nullptr && OrderingPipe::isGeometrySupported(info.getSubblockSize(), info.getNumLevels(),
                                                                               info.getHeight(), info.getWidth());
  // A table that disagrees with the image's subblock count is dropped and init fails.
  if (m_ordering != nullptr && m_ordering->getNumPositions() != info.getTotalNumSubblocks()) m_ordering.reset();
  return m_ordering != nullptr;
}

void PipeSubblockIter::reset() {
  LT_ASSERT(isInit());
  if (!isInit()) return;
  m_position = 0;
  m_desc = MG3PlaneDesc(0, 0, 0, 0);
  advance(0);
}

void PipeSubblockIter::advance(lt_uint64 count) {
  LT_ASSERT(isInit());
  LT_ASSERT(!end());
  if (!isInit() || end()) return;
  const lt_uint64 total = m_info->getTotalNumSubblocks();
  // Moving to or past the last position ends the iterator, written so that m_position + count
  // cannot overflow.
  if (m_position >= total || count >= total - m_position) {
    m_position = total;
    setEnd();
    return;
  }
  m_position += count;
  lt_uint8 subband = 0;
  lt_uint16 row = 0;
  lt_uint16 col = 0;
  // A position that does not map into the image's subbands ends the iteration rather than giving a
  // bad descriptor.
  if (!m_ordering->getOrderPosition(static_cast<lt_uint32>(m_position), subband, row, col) ||
      subband >= m_info->getNumSubbands() || row >= m_info->getSubbandRows(subband) ||
      col >= m_info->getSubbandCols(subband)) {
    setEnd();
    return;
  }
  m_desc.set_subband(subband);
  m_desc.set_subblock(m_info->getSubblockIndex(subband, row, col));
}

}  // namespace Rastrel
