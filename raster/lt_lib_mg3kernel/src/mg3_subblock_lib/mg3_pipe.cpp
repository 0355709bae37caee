/*
 * Runs the inverse wavelet as a chain of segments, one per stage. create builds the chain from the
 * output level (index 0) to the coarsest. Each segment's column range is the low-pass columns of
 * the finer one. getRow pulls a row from segment 0, which pulls low-pass rows from its coarser
 * neighbour on demand. A segment caches vertically updated even rows and interleaved high-pass
 * rows in two tagged slots each. It makes an odd row by the vertical predict and then lifts the
 * row horizontally. Below full resolution, the pipe adds the next stage's correction subband to
 * each row.
 */
#include "mg3_pipe.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "mg3_subblock_decode.h"

namespace Rastrel {

namespace {

// Narrows through unsigned types, so overflow wraps modulo 2^32: 2^31 becomes -2^31.
inline lt_int32 wrap32(lt_int64 v) { return static_cast<lt_int32>(static_cast<lt_uint32>(static_cast<lt_uint64>(v))); }

// Stage s reads subbands 4s-3 to 4s (correction, HL, LH, HH): stage 1 reads 1 to 4 and stage 2
// reads 5 to 8. Subband 0 is the base band.
constexpr lt_uint32 correctionOf(lt_uint32 stage) { return 4 * stage - 3; }
constexpr lt_uint32 hlOf(lt_uint32 stage) { return 4 * stage - 2; }
constexpr lt_uint32 lhOf(lt_uint32 stage) { return 4 * stage - 1; }
constexpr lt_uint32 hhOf(lt_uint32 stage) { return 4 * stage; }

}  // namespace

PipeSeg::PipeSeg(lt_uint32 stage, lt_uint32 width, lt_uint32 height, lt_int32 x0, lt_int32 x1, lt_uint16 bands,
                 bool hasData, PipeSeg* coarser, MG3SubbandRowSource& source)
    : m_stage(stage),
      m_width(width),
      m_height(height),
      m_x0(x0),
      m_bands(bands),
      m_hasData(hasData),
      m_coarser(coarser),
      m_source(source) {
  const lt_int64 w = width;
  // The buffer starts at an odd column one or two left of x0 and ends at an odd column one or two
  // right of x1. For example, x0 = 4 or 5 gives start 3, and x1 = 6 gives end 7.
  lt_int64 start = lt_int64{x0} - 1 - (x0 & 1);
  lt_int64 end = lt_int64{x1} + (x1 & 1) + 1;
  if (start < 0) start = -1;
  // Clamped margins stay odd: start -1 mirrors column 1, and W = 10 gives end 11.
  if (end >= w) end = w + ((w - 1) & 1);
  m_start = static_cast<lt_int32>(start);
  m_end = static_cast<lt_int32>(end);
  m_bufsize = static_cast<std::size_t>(end - start + 1);
  m_inFirst = std::max<lt_int32>(m_start, 0);
  m_inLast = static_cast<lt_int32>(std::min<lt_int64>(end, w - 1));
  // Even columns 2i inside the level give i from ceil(inFirst/2) to floor(inLast/2). For W = 10
  // over the whole width this is 0 to 4, and the odd columns 2i+1 give i from 0 to 4.
  m_lowFirst = (m_inFirst + 1) / 2;
  m_lowLast = m_inLast / 2;
  // A level one sample wide has no high-pass column: its sample is its own
  // low-pass sample.
  m_highFirst = m_inFirst / 2;
  m_highLast = m_width > 1 ? (m_inLast - 1) / 2 : m_highFirst - 1;
  // Checked before any allocation; create turns the throw into a status.
  if (lt_uint64{m_bufsize} * bands * sizeof(lt_int32) > MG3_MAX_BUFFER_BYTES) throw std::bad_alloc();
  const std::size_t block = m_bufsize * bands;
  for (Slot& s : m_even) s.data.assign(block, 0);
  for (Slot& s : m_high) s.data.assign(block, 0);
  m_out.assign(block, 0);
  m_refs.assign(bands, nullptr);
  m_refs2.assign(bands, nullptr);
}

// Returns the slot already tagged with the row. Otherwise it takes the slot with the smaller tag,
// which is the older row because rows rise, or an empty slot tagged -1. `fresh` asks the caller to
// fill it.
PipeSeg::Slot& PipeSeg::pick(Slot* slots, lt_int64 tag, bool& fresh) {
  fresh = false;
  if (slots[0].tag == tag) return slots[0];
  if (slots[1].tag == tag) return slots[1];
  fresh = true;
  Slot& s = slots[0].tag <= slots[1].tag ? slots[0] : slots[1];
  s.tag = tag;
  return s;
}

LT_STATUS PipeSeg::fetch(lt_uint32 subband, lt_uint32 row, lt_int32 first, lt_int32 last, const lt_int32** refs) {
  return m_source.getSubbandRow(refs, subband, row, static_cast<lt_uint32>(first), static_cast<lt_uint32>(last));
}

// Puts each band's values at the buffer's low-pass (even) or high-pass
// (odd) columns of a row block; `add` adds them to what is there, a null
// source writes zeros.
void PipeSeg::scatter(lt_int32* dst, const lt_int32* const* src, bool lowColumns, bool add) const {
  const lt_int32 count = lowColumns ? m_lowLast - m_lowFirst + 1 : m_highLast - m_highFirst + 1;
  // Because start is odd, low columns land at odd buffer offsets and high columns at even ones;
  // the source's element i is the i-th requested column.
  const lt_int32 pos = lowColumns ? 2 * m_lowFirst - m_start : 2 * m_highFirst + 1 - m_start;
  for (lt_uint16 b = 0; b < m_bands; ++b) {
    lt_int32* d = dst + b * m_bufsize + pos;
    for (lt_int32 i = 0; i < count; ++i) {
      const lt_int32 v = src != nullptr ? src[b][i] : 0;
      d[2 * i] = add ? wrap32(lt_int64{d[2 * i]} + v) : v;
    }
  }
}

// Even row 2a before lifting: low-pass input plus correction at the even
// columns, HL at the odd columns.
LT_STATUS PipeSeg::lowInterleaved(lt_uint32 a, lt_int32* dst) {
  // The coarser segment's row is already synthesised, with its x0 set to this segment's lowFirst.
  LT_STATUS sts = m_coarser ? m_coarser->getRow(a, m_refs.data()) : fetch(0, a, m_lowFirst, m_lowLast, m_refs.data());
  if (!LT_SUCCESS(sts)) return sts;
  scatter(dst, m_refs.data(), true, false);
  // With no data, details and corrections count as zero.
  if (!m_hasData) {
    scatter(dst, nullptr, false, false);
    return LT_STS_Success;
  }
  sts = fetch(correctionOf(m_stage), a, m_lowFirst, m_lowLast, m_refs2.data());
  if (!LT_SUCCESS(sts)) return sts;
  scatter(dst, m_refs2.data(), true, true);
  if (!hasHighColumns()) return LT_STS_Success;
  sts = fetch(hlOf(m_stage), a, m_highFirst, m_highLast, m_refs2.data());
  if (!LT_SUCCESS(sts)) return sts;
  scatter(dst, m_refs2.data(), false, false);
  return LT_STS_Success;
}

// High-pass row a (odd row 2a + 1) interleaved: LH at the even columns, HH at
// the odd ones.
LT_STATUS PipeSeg::highRow(lt_uint32 a, const lt_int32*& out) {
  bool fresh = false;
  Slot& slot = pick(m_high, a, fresh);
  out = slot.data.data();
  if (!fresh) return LT_STS_Success;
  if (!m_hasData) {
    std::fill(slot.data.begin(), slot.data.end(), 0);
    return LT_STS_Success;
  }
  LT_STATUS sts = fetch(lhOf(m_stage), a, m_lowFirst, m_lowLast, m_refs.data());
  // HH is fetched only when the level has high columns.
  if (LT_SUCCESS(sts) && hasHighColumns()) sts = fetch(hhOf(m_stage), a, m_highFirst, m_highLast, m_refs2.data());
  if (!LT_SUCCESS(sts)) {
    // Untagged, so a failed slot is never served as a cached row.
    slot.tag = -1;
    return sts;
  }
  scatter(slot.data.data(), m_refs.data(), true, false);
  if (hasHighColumns()) scatter(slot.data.data(), m_refs2.data(), false, false);
  return LT_STS_Success;
}

// Even row 2a after the vertical update, its high-pass neighbours mirrored
// at the top (row -1 is row 1) and at the bottom of an odd height.
LT_STATUS PipeSeg::evenRow(lt_uint32 a, const lt_int32*& out) {
  bool fresh = false;
  Slot& slot = pick(m_even, a, fresh);
  out = slot.data.data();
  if (!fresh) return LT_STS_Success;
  LT_STATUS sts = lowInterleaved(a, slot.data.data());
  // A single-row level has no high rows, so its even row passes unchanged.
  if (LT_SUCCESS(sts) && m_height > 1) {
    const lt_int32* above = nullptr;
    const lt_int32* below = nullptr;
    // At an odd height the last even row has no high row below it, so it mirrors to the one above.
    // For example, H = 5 and a = 2 use high row 1 on both sides, and a = 0 uses high row 0 twice.
    const lt_uint32 last = lt_uint64{2} * a + 1 < m_height ? a : a - 1;
    sts = highRow(a == 0 ? 0 : a - 1, above);
    if (LT_SUCCESS(sts)) sts = highRow(last, below);
    if (LT_SUCCESS(sts)) {
      for (lt_uint16 b = 0; b < m_bands; ++b) {
        const std::size_t o = b * m_bufsize;
        // Only columns inside the level are lifted here; horizontal fills the margins later.
        for (lt_int32 p = m_inFirst - m_start; p <= m_inLast - m_start; ++p)
          slot.data[o + p] = wrap32(slot.data[o + p] - mg3Rhe4(lt_int64{above[o + p]} + below[o + p]));
      }
    }
  }
  // Untagged, so a failed slot is never served as a cached row.
  if (!LT_SUCCESS(sts)) slot.tag = -1;
  return sts;
}

LT_STATUS PipeSeg::getRow(lt_uint32 r, const lt_int32** rows) {
  // A repeated row is served from m_out. The tag is cleared before work starts, so a failure
  // leaves no stale match.
  if (static_cast<lt_int64>(r) != m_outRow) {
    m_outRow = -1;
    const lt_int32 p0 = m_inFirst - m_start;
    const lt_int32 p1 = m_inLast - m_start;
    const lt_int32* even = nullptr;
    LT_STATUS sts = evenRow(r / 2, even);
    if (!LT_SUCCESS(sts)) return sts;
    if (r % 2 == 0) {
      for (lt_uint16 b = 0; b < m_bands; ++b) {
        const std::size_t o = b * m_bufsize;
        std::copy(even + o + p0, even + o + p1 + 1, m_out.data() + o + p0);
      }
    } else {
      const lt_uint32 a = r / 2;
      const lt_int32* next = even;
      const lt_int32* high = nullptr;
      // When row 2a+2 lies past the bottom (even height, for example H = 4 and r = 3), the even
      // row 2a is mirrored. Fetching a+1 evicts the smaller tag, so the pointer to row a stays
      // valid.
      if (lt_uint64{2} * a + 2 < m_height) sts = evenRow(a + 1, next);
      if (LT_SUCCESS(sts)) sts = highRow(a, high);
      if (!LT_SUCCESS(sts)) return sts;
      for (lt_uint16 b = 0; b < m_bands; ++b) {
        const std::size_t o = b * m_bufsize;
        for (lt_int32 p = p0; p <= p1; ++p)
          m_out[o + p] = wrap32(high[o + p] + mg3Rhe2(lt_int64{even[o + p]} + next[o + p]));
      }
    }
    // A row of one sample is its own low-pass sample: no horizontal pass.
    if (hasHighColumns())
      for (lt_uint16 b = 0; b < m_bands; ++b) horizontal(m_out.data() + b * m_bufsize);
    m_outRow = r;
  }
  // The output pointer starts at column x0, not at the buffer's margin.
  for (lt_uint16 b = 0; b < m_bands; ++b) rows[b] = m_out.data() + b * m_bufsize + (m_x0 - m_start);
  return LT_STS_Success;
}

// Horizontal lifting of one row of the buffer: margins mirrored from inside
// the level, then update of the even columns and predict of the odd ones.
void PipeSeg::horizontal(lt_int32* row) const {
  const std::size_t n = m_bufsize;
  // Margin column -1 (index 0) takes column 1 (index 2).
  if (m_start < 0) row[0] = row[2];
  const lt_int64 rightCount = lt_int64{m_end} - (lt_int64{m_width} - 1);
  // Column W+t takes column W-2-t: W = 10 and end 11 copy column 8 to 10 and column 7 to 11.
  for (lt_int64 t = 0; t < rightCount; ++t) row[n - rightCount + t] = row[n - rightCount - 2 - t];
  // Odd indices are even columns, so each is updated from its high neighbours. The odd column to
  // its left is then predicted from two updated evens. The last index is a margin and is left as
  // it is.
  row[1] = wrap32(row[1] - mg3Rhe4(lt_int64{row[0]} + row[2]));
  for (std::size_t p = 3; p + 1 < n; p += 2) {
    row[p] = wrap32(row[p] - mg3Rhe4(lt_int64{row[p - 1]} + row[p + 1]));
    row[p - 1] = wrap32(row[p - 1] + mg3Rhe2(lt_int64{row[p - 2]} + row[p]));
  }
}

MG3WaveletPipe::MG3WaveletPipe(const LTIRect& window, lt_uint16 bands, lt_uint32 levels, bool correction,
                               MG3SubbandRowSource& source)
    : m_window(window),
      m_bands(bands),
      m_levels(levels),
      m_correction(correction),
      m_source(source),
      m_rows(std::size_t{bands} * static_cast<std::size_t>(window.getWidth())),
      m_refs(bands) {}

LT_STATUS MG3WaveletPipe::create(const LTIRect& window, lt_uint32 levels, lt_uint32 width, lt_uint32 height,
                                 lt_uint16 bands, lt_int32 decodeLevel, lt_uint32 imageLevels,
                                 MG3SubbandRowSource& source, std::unique_ptr<MG3WaveletPipe>& out) {
  out.reset();
  // No bands, or more than 255 levels, is refused.
  if (bands == 0 || levels > 255) return LT_STS_MG3_NotFound;
  if (window.isEmpty() || window.uLeft.x < 0 || window.uLeft.y < 0 ||
      static_cast<lt_uint32>(window.lRight.x) >= width || static_cast<lt_uint32>(window.lRight.y) >= height)
    return LT_STS_MG3_NotFound;
  (void)decodeLevel;
  // The pipe's own row is bounded before any allocation.
  if (lt_uint64{bands} * static_cast<lt_uint64>(window.getWidth()) * sizeof(lt_int32) > MG3_MAX_BUFFER_BYTES)
    return LT_STS_MG3_OutOfMemory;
  try {
    std::unique_ptr<MG3WaveletPipe> pipe(
        new MG3WaveletPipe(window, bands, levels, levels < imageLevels, source));
    lt_int32 x0 = window.uLeft.x;
    lt_int32 x1 = window.lRight.x;
    lt_uint32 h = height;
    lt_uint32 w = width;
    for (lt_uint32 k = 0; k < levels; ++k) {
      const lt_uint32 stage = levels - k;
      // Stages past imageLevels only enlarge: they read no subbands and use zero details.
      pipe->m_segs.emplace_back(new PipeSeg(stage, w, h, x0, x1, bands, stage <= imageLevels, nullptr, source));
      x0 = pipe->m_segs.back()->lowFirst();
      x1 = pipe->m_segs.back()->lowLast();
      // Level sizes are halved rounding up: a width of 10 gives 5, then 3, then 2.
      w = w - w / 2;
      h = h - h / 2;
    }
    // Linked after all segments exist; the coarsest keeps null and reads subband 0.
    for (lt_uint32 k = 0; k + 1 < levels; ++k) pipe->m_segs[k]->setCoarser(pipe->m_segs[k + 1].get());
    out = std::move(pipe);
  } catch (const std::bad_alloc&) {
    return LT_STS_MG3_OutOfMemory;
  } catch (const std::length_error&) {
    return LT_STS_MG3_OutOfMemory;
  }
  return LT_STS_Success;
}

LT_STATUS MG3WaveletPipe::getRow(lt_uint32 r, const lt_int32** rows) {
  const lt_uint32 y = static_cast<lt_uint32>(m_window.uLeft.y) + r;
  const lt_uint32 x0 = static_cast<lt_uint32>(m_window.uLeft.x);
  const lt_uint32 x1 = static_cast<lt_uint32>(m_window.lRight.x);
  // With no stages, the base band is the output.
  LT_STATUS sts = m_levels == 0 ? m_source.getSubbandRow(rows, 0, y, x0, x1) : m_segs[0]->getRow(y, rows);
  if (!LT_SUCCESS(sts) || !m_correction) return sts;
  // Below full resolution the correction of the stage that would follow is
  // part of the level's low-pass image.
  const std::size_t n = static_cast<std::size_t>(m_window.getWidth());
  // Copied into the pipe's own buffer, so the cached row of segment 0 (or the source's row) stays
  // as it was and a repeated request does not add the correction twice.
  for (lt_uint16 b = 0; b < m_bands; ++b) std::copy(rows[b], rows[b] + n, m_rows.data() + b * n);
  // Subband 4 x levels + 1 is the correction of stage levels + 1.
  sts = m_source.getSubbandRow(m_refs.data(), 4 * m_levels + 1, y, x0, x1);
  if (!LT_SUCCESS(sts)) return sts;
  for (lt_uint16 b = 0; b < m_bands; ++b) {
    lt_int32* d = m_rows.data() + b * n;
    for (std::size_t i = 0; i < n; ++i) d[i] = wrap32(lt_int64{d[i]} + m_refs[b][i]);
    rows[b] = d;
  }
  return LT_STS_Success;
}

}  // namespace Rastrel
