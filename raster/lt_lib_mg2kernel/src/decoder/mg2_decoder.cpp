#include "mg2_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lti_scene_buffer.h"
#include "mg2_dbInfo.h"

namespace Rastrel {
namespace {

// Adds the time the step takes to `total`.
template <class Step>
auto timed(double& total, Step&& step) -> decltype(step()) {
  struct Add {
    double& total;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Add() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
  } add{total};
  return step();
}

template <class Step>
LT_STATUS guarded(Step&& step) noexcept {
  return mg2GuardEntry(LT_STS_MG2_DecoderException, std::forward<Step>(step));
}

// The output conventions of one sample type.
template <class T>
struct Output {
  static constexpr double kMax = std::numeric_limits<T>::max();
  static T store(double v) { return static_cast<T>(v); }  // truncation toward zero
};
template <>
struct Output<float> {
  static constexpr double kMax = 3.4028234663852886e38;
  static float store(double v) { return static_cast<float>(v); }
};

// NaN becomes 0; then below lo gives lo, not below hi gives hi.
double clampSample(double v, double hi) {
  if (std::isnan(v)) v = 0.0;
  if (v < 0.0) return 0.0;
  return v >= hi ? hi : v;
}

struct Colour {
  float c0, c1, c2;
};

Colour colourMatrix(float p0, float p1, float p2) {
  return {static_cast<float>((double(p1) * 0.9452160596847534 + double(p0)) + double(p2) * 0.6327160596847534),
          static_cast<float>((double(p1) * -0.28935185074806213 + double(p0)) + double(p2) * -0.6018518805503845),
          static_cast<float>((double(p1) * -1.0995370149612427 + double(p0)) + double(p2) * 1.7129629850387573)};
}

// Walks the rows and columns of a strip and hands every pixel's input values
// to `pixel`, which writes the output bands at the given offset.
template <class T, class Pixel>
void forEachPixel(LTISceneBuffer& buffer, lt_uint32 numOut, lt_uint32 rows, lt_uint32 cols, Pixel&& pixel) {
  T* out[4] = {};
  for (lt_uint32 b = 0; b < numOut; ++b) out[b] = static_cast<T*>(buffer.getWindowBandData(static_cast<uint16_t>(b)));
  const std::size_t rowInc = buffer.getTotalNumCols();
  std::size_t in = 0;
  for (lt_uint32 r = 0; r < rows; ++r) {
    const std::size_t at = r * rowInc;
    for (lt_uint32 c = 0; c < cols; ++c, ++in) pixel(out, at + c, in);
  }
}

template <class T>
void writeOneBand(LTISceneBuffer& buffer, const float* const* p, lt_uint32 rows, lt_uint32 cols) {
  const double m = Output<T>::kMax;
  forEachPixel<T>(buffer, 1, rows, cols, [&](T** out, std::size_t at, std::size_t in) {
    out[0][at] = Output<T>::store(clampSample(double(p[0][in]) + 0.5, m));
  });
}

template <class T>
void writeThreeBands(LTISceneBuffer& buffer, const float* const* p, lt_uint32 rows, lt_uint32 cols) {
  const double m = Output<T>::kMax;
  forEachPixel<T>(buffer, 3, rows, cols, [&](T** out, std::size_t at, std::size_t in) {
    const Colour c = colourMatrix(p[0][in], p[1][in], p[2][in]);
    out[0][at] = Output<T>::store(clampSample(double(c.c0) + 0.5, m));
    out[1][at] = Output<T>::store(clampSample(double(c.c1) + 0.5, m));
    out[2][at] = Output<T>::store(clampSample(double(c.c2) + 0.5, m));
  });
}

#if defined(__SSE2__)
// Two pixels' output value of one band from their colour value in double
// precision: rounded to single precision, 0.5 added in double precision,
// NaN and values below 0 giving 0, values from 255 on 255, then truncated;
// as clampSample and the 8-bit store do it one at a time.
__m128i eightBitPair(__m128d colour) {
  const __m128d v = _mm_add_pd(_mm_cvtps_pd(_mm_cvtpd_ps(colour)), _mm_set1_pd(0.5));
  // max answers its second operand when the first is NaN.
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, _mm_setzero_pd()), _mm_set1_pd(255.0)));
}

// Two floats (at any alignment) as doubles.
__m128d twoAsDouble(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Three bands into 8-bit samples, two pixels at a time.
template <>
void writeThreeBands<lt_uint8>(LTISceneBuffer& buffer, const float* const* p, lt_uint32 rows, lt_uint32 cols) {
  lt_uint8* out[3];
  for (uint16_t b = 0; b < 3; ++b) out[b] = static_cast<lt_uint8*>(buffer.getWindowBandData(b));
  const std::size_t rowInc = buffer.getTotalNumCols();
  const __m128d m1[3] = {_mm_set1_pd(0.9452160596847534), _mm_set1_pd(-0.28935185074806213),
                         _mm_set1_pd(-1.0995370149612427)};
  const __m128d m2[3] = {_mm_set1_pd(0.6327160596847534), _mm_set1_pd(-0.6018518805503845),
                         _mm_set1_pd(1.7129629850387573)};
  std::size_t in = 0;
  for (lt_uint32 r = 0; r < rows; ++r) {
    const std::size_t at = r * rowInc;
    lt_uint32 c = 0;
    for (; c + 2 <= cols; c += 2, in += 2) {
      const __m128d p0 = twoAsDouble(p[0] + in);
      const __m128d p1 = twoAsDouble(p[1] + in);
      const __m128d p2 = twoAsDouble(p[2] + in);
      for (int b = 0; b < 3; ++b) {
        const __m128d colour = _mm_add_pd(_mm_add_pd(_mm_mul_pd(p1, m1[b]), p0), _mm_mul_pd(p2, m2[b]));
        const __m128i pair = eightBitPair(colour);
        out[b][at + c] = static_cast<lt_uint8>(_mm_cvtsi128_si32(pair));
        out[b][at + c + 1] = static_cast<lt_uint8>(_mm_cvtsi128_si32(_mm_srli_si128(pair, 4)));
      }
    }
    for (; c < cols; ++c, ++in) {
      const Colour colour = colourMatrix(p[0][in], p[1][in], p[2][in]);
      out[0][at + c] = Output<lt_uint8>::store(clampSample(double(colour.c0) + 0.5, 255.0));
      out[1][at + c] = Output<lt_uint8>::store(clampSample(double(colour.c1) + 0.5, 255.0));
      out[2][at + c] = Output<lt_uint8>::store(clampSample(double(colour.c2) + 0.5, 255.0));
    }
  }
}
#endif

template <class T>
void writeFourBands(LTISceneBuffer& buffer, const float* const* p, lt_uint32 rows, lt_uint32 cols) {
  const double m = Output<T>::kMax;
  forEachPixel<T>(buffer, 4, rows, cols, [&](T** out, std::size_t at, std::size_t in) {
    const Colour c = colourMatrix(p[0][in], p[1][in], p[2][in]);
    const auto inverted = [m](float v) {
      const float x = static_cast<float>((m - double(v)) * 2.0);
      return static_cast<float>(clampSample(x, 2.0 * m));
    };
    const float a = inverted(c.c0), b = inverted(c.c1), cc = inverted(c.c2);
    const float k = std::min(a, std::min(b, cc));
    const float black = p[3][in];
    const float s = black >= 0.0f ? black : 0.0f;
    const float d = k <= s ? k : s;
    const float extracted = static_cast<float>(double(k) - double(d));
    out[0][at] = Output<T>::store(clampSample(double(a) + 0.5 - double(extracted), m));
    out[1][at] = Output<T>::store(clampSample(double(b) + 0.5 - double(extracted), m));
    out[2][at] = Output<T>::store(clampSample(double(cc) + 0.5 - double(extracted), m));
    out[3][at] = Output<T>::store(clampSample(double(extracted) + 0.5, m));
  });
}

template <class T>
void writeBands(LTISceneBuffer& buffer, const float* const* planes, lt_uint32 numBands, lt_uint32 rows,
                lt_uint32 cols) {
  if (numBands == 1) writeOneBand<T>(buffer, planes, rows, cols);
  if (numBands == 3) writeThreeBands<T>(buffer, planes, rows, cols);
  if (numBands == 4) writeFourBands<T>(buffer, planes, rows, cols);
}

}  // namespace

LT_STATUS mg2WritePixels(LTISceneBuffer& buffer, const float* const* planes, lt_uint32 numBands, lt_uint32 rows,
                         lt_uint32 cols) {
  if (numBands != 1 && numBands != 3 && numBands != 4) return LT_STS_MrSID_UnsupportedColorSpace;
  const LTIDataType type = buffer.getPixelProps().getDataType();
  if (type != LTI_DATATYPE_UINT8 && type != LTI_DATATYPE_UINT16 && type != LTI_DATATYPE_FLOAT32)
    return LT_STS_MrSID_UnsupportedDataType;
  if (numBands == 4 && type == LTI_DATATYPE_FLOAT32) return LT_STS_MG2_UnsupportedFloatBands;
  if (buffer.getNumBands() < numBands) return LT_STS_BandCountMismatch;
  if (buffer.getWindowNumRows() < rows || buffer.getWindowNumCols() < cols) return LT_STS_SceneBufferTooSmall;
  if (rows == 0 || cols == 0) return LT_STS_Success;
  for (lt_uint32 b = 0; b < numBands; ++b) {
    if (planes[b] == nullptr) return LT_STS_MG2_DecoderException;
  }
  switch (type) {
    case LTI_DATATYPE_UINT8: writeBands<lt_uint8>(buffer, planes, numBands, rows, cols); break;
    case LTI_DATATYPE_UINT16: writeBands<lt_uint16>(buffer, planes, numBands, rows, cols); break;
    default: writeBands<float>(buffer, planes, numBands, rows, cols); break;
  }
  return LT_STS_Success;
}

// --- Decoder ------------------------------------------------------------------------

MG2Decoder::MG2Decoder(MG2DBInfo& db, LTIInterruptCallback* interrupt) : m_interrupt(interrupt), m_db(db) {}

MG2Decoder::~MG2Decoder() = default;

LT_STATUS MG2Decoder::init() {
  dropTrees();
  return LT_STS_Success;
}

void MG2Decoder::dropTrees() {
  m_overlap.reset();
  m_next.reset();
  m_current.reset();
}

void MG2Decoder::startAfresh() {
  dropTrees();
  m_restart.clear();
  m_continuable = false;
  m_keptRows = false;
}

LT_STATUS MG2Decoder::decodeBegin(const LTIRect& scene, lt_int32 level, lt_uint32 stripHeight) {
  return guarded([&] {
    if (m_reading) {
      // The previous read was not ended: nothing of it is continued.
      m_reading = false;
      startAfresh();
      m_db.unlockIfEnabled();
    }
    m_failure = LT_STS_Success;
    m_continuation = false;
    const LT_STATUS status = m_db.lockIfEnabled();
    if (!LT_SUCCESS(status)) {
      startAfresh();
      return status;
    }
    m_reading = true;
    const lt_int32 previousLevel = m_level;
    const LTIRect previous = m_clipped;
    m_scene = scene;
    m_level = level;
    m_stripHeight = stripHeight;
    m_stripIndex = 0;
    computeStrips();
    m_continuation = m_continuable && continuesPrevious(previousLevel, previous);
    if (!m_continuation) startAfresh();
    m_continuable = false;
    m_keptRows = false;
    return LT_STS_Success;
  });
}

// Same level and columns, and the first row right below the previous read.
bool MG2Decoder::continuesPrevious(lt_int32 previousLevel, const LTIRect& previous) const {
  if (m_numStrips == 0 || previous.isEmpty() || previousLevel != m_level) return false;
  return m_clipped.uLeft.x == previous.uLeft.x && m_clipped.lRight.x == previous.lRight.x &&
         lt_int64{m_clipped.uLeft.y} == lt_int64{previous.lRight.y} + 1;
}

// The grid at the decoding level, the scene clipped to it, and the strips.
void MG2Decoder::computeStrips() {
  constexpr lt_int64 kMax = std::numeric_limits<lt_int32>::max();
  lt_int64 width = m_db.getWidth();
  lt_int64 height = m_db.getHeight();
  if (m_level < 0) {
    for (lt_int32 k = m_level; k < 0; ++k) {
      width = std::min(width * 2, kMax + 1);
      height = std::min(height * 2, kMax + 1);
    }
  } else {
    const int shift = std::min(m_level, 62);
    width = width == 0 ? 0 : ((width - 1) >> shift) + 1;
    height = height == 0 ? 0 : ((height - 1) >> shift) + 1;
  }
  m_clipped = LTIRect();
  m_numStrips = 0;
  m_gridBottom = -1;
  if (width <= 0 || height <= 0 || m_stripHeight == 0) return;
  const LTIRect grid(0, 0, static_cast<lt_int32>(std::min(width, kMax) - 1), static_cast<lt_int32>(std::min(height, kMax) - 1));
  m_gridBottom = grid.lRight.y;
  m_clipped = m_scene.intersection(grid);
  if (m_clipped.isEmpty()) return;
  m_numStrips = static_cast<lt_uint32>((lt_int64{m_clipped.getHeight()} + m_stripHeight - 1) / m_stripHeight);
}

LTIRect MG2Decoder::getStripRect(lt_uint32 k) const {
  if (k >= m_numStrips) return LTIRect();
  const lt_int64 top = lt_int64{m_clipped.uLeft.y} + lt_int64{k} * m_stripHeight;
  const lt_int64 bottom = std::min<lt_int64>(top + m_stripHeight - 1, m_clipped.lRight.y);
  return LTIRect(m_clipped.uLeft.x, static_cast<lt_int32>(top), m_clipped.lRight.x, static_cast<lt_int32>(bottom));
}

LT_STATUS MG2Decoder::decodeStrip(LTISceneBuffer& buffer) {
  if (!LT_SUCCESS(m_failure)) return m_failure;
  const LT_STATUS status = guarded([&] {
    const LTIRect strip = getStripRect(m_stripIndex);
    if (strip.isEmpty()) {
      ++m_stripIndex;
      return LT_STS_Success;
    }
    LT_STATUS sts = m_db.openStream();
    if (!LT_SUCCESS(sts)) return sts;
    sts = timed(m_times.strips, [&] { return decodeSubbands(strip, buffer); });
    if (!LT_SUCCESS(sts)) {
      m_db.closeStream();
      return sts;
    }
    sts = m_db.closeStream();
    if (!LT_SUCCESS(sts)) return sts;
    ++m_stripIndex;
    return LT_STS_Success;
  });
  if (!LT_SUCCESS(status)) {
    // The trees and restart states may be half made: nothing of them is
    // trusted again.
    m_db.closeStream();
    startAfresh();
    m_failure = status;
  }
  return status;
}

void MG2Decoder::decodeLeaves(MG2Subband& tree) {
  timed(m_times.leaves, [&] { tree.decodeLeaves(m_db, m_level, m_restart, m_interrupt); });
  m_decodedCoefficients += tree.countLeafCoefficients();
}

// After the last strip of a read that ends above the grid's bottom: the leaf
// rows this strip shares with any strip starting on the next row, as the
// overlap with the rest of the grid gives them. A leaf's first row depends
// only on the strip's first row and its last row never decreases, so these
// are the rows a read continuing here would have carried over within one
// read. When they cannot be formed the next read starts afresh.
void MG2Decoder::keepRowsBelow(const LTIRect& strip) {
  m_keptRows = false;
  if (strip.lRight.y >= m_gridBottom) return;
  try {
    const LTIRect below(strip.uLeft.x, strip.lRight.y + 1, strip.lRight.x, m_gridBottom);
    const std::unique_ptr<MG2Subband> rest = MG2Subband::create(m_db, below, m_level);
    m_overlap = MG2Subband::makeOverlap(m_current.get(), rest.get(), nullptr);
    m_keptRows = true;
  } catch (const LTUtilException&) {
    m_overlap.reset();
  } catch (const std::bad_alloc&) {
    m_overlap.reset();
  }
}

LT_STATUS MG2Decoder::decodeSubbands(const LTIRect& strip, LTISceneBuffer& buffer) {
  m_current.reset();
  if (!m_next) {
    // The first strip of a read; a read continuing the previous one brings
    // that read's last rows, cut to this strip's tree.
    m_next = MG2Subband::create(m_db, strip, m_level);
    if (m_overlap) m_overlap = MG2Subband::makeOverlap(m_overlap.get(), m_next.get(), nullptr);
  }
  m_current = std::move(m_next);
  if (m_overlap) {
    std::unique_ptr<MG2Subband> remainder = MG2Subband::makeRemainder(m_current.get(), m_overlap.get(), nullptr);
    if (remainder) decodeLeaves(*remainder);
    m_current->joinCoefficients(m_overlap.get(), remainder.get());
    m_overlap.reset();
  } else {
    decodeLeaves(*m_current);
  }
  const LTIRect following = getStripRect(m_stripIndex + 1);
  if (!following.isEmpty()) {
    m_next = MG2Subband::create(m_db, following, m_level);
    m_overlap = MG2Subband::makeOverlap(m_current.get(), m_next.get(), nullptr);
  } else {
    keepRowsBelow(strip);
  }
  timed(m_times.synthesis, [&] { m_current->synthesize(m_interrupt, &m_scratch); });

  const lt_uint32 numBands = m_current->getNumPlanes();
  std::vector<const float*> planes(numBands);
  for (lt_uint32 b = 0; b < numBands; ++b) planes[b] = m_current->getPlane(b);
  return timed(m_times.output, [&] {
    return mg2WritePixels(buffer, planes.data(), numBands, static_cast<lt_uint32>(strip.getHeight()),
                          static_cast<lt_uint32>(strip.getWidth()));
  });
}

LT_STATUS MG2Decoder::decodeEnd() {
  return guarded([&] {
    const bool complete = m_reading && LT_SUCCESS(m_failure) && m_numStrips > 0 && m_stripIndex >= m_numStrips;
    m_current.reset();
    m_next.reset();
    if (complete && m_keptRows) {
      m_continuable = true;
    } else {
      startAfresh();
    }
    m_failure = LT_STS_Success;
    if (!m_reading) return LT_STS_Success;
    m_reading = false;
    return m_db.unlockIfEnabled();
  });
}

}  // namespace Rastrel
