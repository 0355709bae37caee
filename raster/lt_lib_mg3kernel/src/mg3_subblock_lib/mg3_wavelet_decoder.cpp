/*
 * Produces a window's samples strip by strip from a 5/3 wavelet pipe. create builds the pipe first
 * and only then the decoder, which takes the pipe over. setOutputFormat and setStripHeight must
 * come before startDecode, which sizes the strip buffer. getStrip then pulls one pipe row per
 * strip row, clamps each band's row to [min, max] and writes it band-interleaved into that buffer.
 * m_nextRow, the window-relative count of rows handed out, links each strip to the one before it.
 */
#include "mg3_wavelet_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "mg3_subblock_decode.h"

namespace Rastrel {

PipelinedWaveletDecoder::PipelinedWaveletDecoder(const LTIRect& window, lt_uint16 bands,
                                                 std::unique_ptr<MG3WaveletPipe> pipe)
    : m_window(window), m_bands(bands), m_pipe(std::move(pipe)), m_rows(bands) {}

LT_STATUS PipelinedWaveletDecoder::create(const LTIRect& window, lt_uint32 levels, lt_uint32 height,
                                          lt_uint32 width, lt_uint16 bands, lt_int32 decodeLevel,
                                          lt_uint32 imageLevels, MG3SubbandRowSource& source,
                                          std::unique_ptr<PipelinedWaveletDecoder>& out) {
  // out is cleared first, so every failure path leaves it null.
  out.reset();
  std::unique_ptr<MG3WaveletPipe> pipe;
  const LT_STATUS sts =
      MG3WaveletPipe::create(window, levels, width, height, bands, decodeLevel, imageLevels, source, pipe);
  if (!LT_SUCCESS(sts)) return sts;
  try {
    // The pipe stays owned by a unique_ptr throughout, so a bad_alloc here (from the decoder or
    // its per-band row vector) still frees it.
    out.reset(new PipelinedWaveletDecoder(window, bands, std::move(pipe)));
  } catch (const std::bad_alloc&) {
    return LT_STS_MG3_OutOfMemory;
  }
  return LT_STS_Success;
}

void PipelinedWaveletDecoder::setOutputFormat(lt_int32 minimum, lt_int32 maximum, lt_int32 dataTypeCode) {
  m_min = minimum;
  m_max = maximum;
  m_dataType = dataTypeCode;
}

// Codes 5 and 6 take 1 byte and 7 and 8 take 2. Any other code gives 0, which getStrip turns into
// LT_STS_MG3_CannotStore.
lt_uint32 mg3StripBytesPerSample(lt_int32 dataTypeCode) {
  switch (dataTypeCode) {
    case 5:
    case 6: return 1;
    case 7:
    case 8: return 2;
    default: return 0;
  }
}

lt_uint32 PipelinedWaveletDecoder::getBytesPerSample() const { return mg3StripBytesPerSample(m_dataType); }

LT_STATUS PipelinedWaveletDecoder::startDecode() {
  // Sized in 64 bits, e.g. strip height 64, width 1000, 3 bands, 16-bit samples: 64 x 1000 x 3 x 2
  // = 384000 bytes. An unsupported type counts as 1 byte here, so sizing succeeds and getStrip
  // refuses it later.
  const lt_uint64 bytes = lt_uint64{m_stripHeight} * static_cast<lt_uint64>(m_window.getWidth()) * m_bands *
                          std::max<lt_uint32>(getBytesPerSample(), 1);
  if (m_stripHeight == 0 || bytes > MG3_MAX_BUFFER_BYTES) return LT_STS_MG3_OutOfMemory;
  // The buffer is reallocated only when the size changes. The old one is released and m_stripBytes
  // zeroed first, so a failed allocation leaves no stale size behind.
  if (bytes != m_stripBytes) {
    m_strip.reset();
    m_stripBytes = 0;
    m_strip.reset(new (std::nothrow) lt_uint8[static_cast<std::size_t>(bytes)]);
    if (!m_strip) return LT_STS_MG3_OutOfMemory;
    m_stripBytes = static_cast<std::size_t>(bytes);
  }
  return LT_STS_Success;
}

template <class T>
void PipelinedWaveletDecoder::store(const lt_int32* const* rows, lt_uint32 row) {
  const std::size_t width = static_cast<std::size_t>(m_window.getWidth());
  // Strip row `row` starts width x bands samples per row in. Band b of column i sits at i x bands
  // + b, so with 3 bands, column 2 of band 1 is at offset 7 within the row.
  T* out = reinterpret_cast<T*>(m_strip.get()) + std::size_t{row} * width * m_bands;
  for (lt_uint16 b = 0; b < m_bands; ++b) {
    const lt_int32* src = rows[b];
    T* dst = out + b;
    for (std::size_t i = 0; i < width; ++i, dst += m_bands) {
      // Clamping before the narrowing cast keeps out-of-range values from wrapping in the 8- or
      // 16-bit sample.
      const lt_int32 v = std::min(std::max(src[i], m_min), m_max);
      *dst = static_cast<T>(v);
    }
  }
}

LT_STATUS PipelinedWaveletDecoder::getStrip(const LTIRect& strip, const lt_uint8*& buffer) {
  const lt_uint32 bps = getBytesPerSample();
  if (bps == 0) return LT_STS_MG3_CannotStore;
  // A strip must span exactly the window's columns and begin at the next undelivered row. It must
  // end inside the window and fit the strip height, and startDecode must already have allocated
  // the buffer.
  if (strip.uLeft.x != m_window.uLeft.x || strip.lRight.x != m_window.lRight.x || strip.isEmpty() ||
      strip.uLeft.y != m_window.uLeft.y + static_cast<lt_int32>(m_nextRow) || strip.lRight.y > m_window.lRight.y ||
      static_cast<lt_uint32>(strip.getHeight()) > m_stripHeight || !m_strip)
    return LT_STS_MG3_NotFound;
  const lt_uint32 rows = static_cast<lt_uint32>(strip.getHeight());
  for (lt_uint32 j = 0; j < rows; ++j) {
    // The pipe is asked for rows strictly in sequence. On failure m_nextRow stays at the failing
    // row, and the rows already stored for this strip are not handed out.
    const LT_STATUS sts = m_pipe->getRow(m_nextRow, m_rows.data());
    if (!LT_SUCCESS(sts)) return sts;
    if (bps == 1)
      store<lt_uint8>(m_rows.data(), j);
    else
      store<lt_uint16>(m_rows.data(), j);
    ++m_nextRow;
  }
  // buffer is set only on success.
  buffer = m_strip.get();
  return LT_STS_Success;
}

}  // namespace Rastrel
