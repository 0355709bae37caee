/*
 * Resamples pixel rows of scene buffers with a nearest-neighbour, bilinear or bicubic kernel.
 * createResampler builds a kernel-specific LTIResamplerImp. For each band and destination row, its
 * run loop picks the one, two or four source rows the kernel needs. It passes them to a typed
 * LTIRowResampler, which createRowResampler chooses from the sample data type. The kernel's row
 * offsets also drive expandScene, so a caller can size and clip the source scene before buffering
 * it and then call resample or resampleRect.
 */
#include "lti_resampler.h"

#include "lti_image.h"
#include "lti_type_dispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace Rastrel {

namespace {

// trunc(p) clamped into [0, length - 1]; NaN gives 0.
inline int32_t clampIndex(double k, int32_t length) {
  if (!(k > 0)) return 0;
  // The last valid index is the upper clamp; with length 5, k = 7.3 gives 4, and k = 2.9 gives 2.
  if (k >= length - 1) return length - 1;
  return static_cast<int32_t>(k);
}

// Cubic through b at t = 0 and c at t = 1. At t = 1 the bracketed terms sum to c - b, so the
// result is c. a and d only shape the curve between b and c.
template <typename W> inline W cubic(W a, W b, W c, W d, W t) {
  return b + t * ((c - a) + t * ((2 * a - 2 * b + c - d) + t * (-a + b - c + d)));
}

// One destination row per call; W is the precision of interpolated values.
template <typename T, typename W> class LTIRowResamplerImp : public LTIRowResampler {
public:
  // Bicubic results are clamped into this range before conversion, because the curve can overshoot
  // its four input samples.
  LTIRowResamplerImp(W clampMin, W clampMax) : m_clampMin(clampMin), m_clampMax(clampMax) {}

  void resampleRowNearest(float, int32_t count, void* dest, float start, float step, int32_t sourceLength,
                          const void* row) const override {
    T* out = static_cast<T*>(dest);
    const T* in = static_cast<const T*>(row);
    for (int32_t i = 0; i < count; ++i) {
      // The position is rebuilt from start and step for each sample instead of being accumulated.
      // With start 2.5 and step 0.5, sample 3 reads source index trunc(4.0) = 4.
      const double p = double{start} + double{step} * i;
      out[i] = in[clampIndex(std::trunc(p), sourceLength)];
    }
  }

  void resampleRowBilinear(float rowWeight, int32_t count, void* dest, float start, float step,
                           int32_t sourceLength, const void* row0, const void* row1) const override {
    T* out = static_cast<T*>(dest);
    const T* in0 = static_cast<const T*>(row0);
    const T* in1 = static_cast<const T*>(row1);
    const W w = static_cast<W>(rowWeight);
    for (int32_t i = 0; i < count; ++i) {
      const double p = double{start} + double{step} * i;
      const double k = std::trunc(p);
      // t is the fraction in [0, 1) towards the next column. Column b is clamped like a, so at the
      // last column both taps read the same sample.
      const W t = static_cast<W>(static_cast<float>(p - k));
      const int32_t a = clampIndex(k, sourceLength);
      const int32_t b = clampIndex(k + 1, sourceLength);
      const W h0 = static_cast<W>((1 - t) * static_cast<W>(in0[a]) + t * static_cast<W>(in0[b]));
      const W h1 = static_cast<W>((1 - t) * static_cast<W>(in1[a]) + t * static_cast<W>(in1[b]));
      // Weights the two horizontally interpolated rows vertically by the row fraction, e.g. w =
      // 0.25 takes three quarters of h0.
      out[i] = toSample((1 - w) * h0 + w * h1);
    }
  }

  void resampleRowBicubic(float rowWeight, int32_t count, void* dest, float start, float step,
                          int32_t sourceLength, const void* rowM1, const void* row0, const void* row1,
                          const void* row2) const override {
    T* out = static_cast<T*>(dest);
    const T* rows[4] = {static_cast<const T*>(rowM1), static_cast<const T*>(row0), static_cast<const T*>(row1),
                        static_cast<const T*>(row2)};
    const W w = static_cast<W>(rowWeight);
    for (int32_t i = 0; i < count; ++i) {
      const double p = double{start} + double{step} * i;
      const double k = std::trunc(p);
      const W t = static_cast<W>(static_cast<float>(p - k));
      int32_t idx[4];
      // The taps are columns k - 1 to k + 2, each clamped into the row, so edge columns repeat the
      // border sample.
      for (int32_t n = 0; n < 4; ++n) idx[n] = clampIndex(k - 1 + n, sourceLength);
      W q[4];
      for (int32_t r = 0; r < 4; ++r)
        q[r] = cubic<W>(static_cast<W>(rows[r][idx[0]]), static_cast<W>(rows[r][idx[1]]),
                        static_cast<W>(rows[r][idx[2]]), static_cast<W>(rows[r][idx[3]]), t);
      // Interpolates the four horizontal results across rows with the row fraction as t.
      W value = cubic<W>(q[0], q[1], q[2], q[3], w);
      value = std::max(m_clampMin, std::min(m_clampMax, value));
      out[i] = toSample(value);
    }
  }

private:
  // Integer samples take the value truncated toward zero, clamped to their
  // type first so that no conversion is undefined.
  static T toSample(W value) {
    if constexpr (std::numeric_limits<T>::is_integer)
      return saturatingCast<T>(value);
    else
      return static_cast<T>(value);
  }

  W m_clampMin;
  W m_clampMax;
};

// Integer types get their limits converted to W, e.g. 0 and 65535 for uint16; floating types use
// their own full range. Returns null when allocation fails.
template <typename T, typename W> LTIRowResampler* makeRowResampler() {
  W low;
  W high;
  if constexpr (std::numeric_limits<T>::is_integer) {
    low = static_cast<W>(std::numeric_limits<T>::lowest());
    high = static_cast<W>(std::numeric_limits<T>::max());
  } else {
    low = std::numeric_limits<T>::lowest();
    high = std::numeric_limits<T>::max();
  }
  return new (std::nothrow) LTIRowResamplerImp<T, W>(low, high);
}

// lRight is inclusive, so with 100 columns lRight.x may be at most 99. The widening to int64 lets
// the signed coordinates compare correctly against unsigned sizes.
bool rectInWindow(const LTIRect& rect, uint32_t cols, uint32_t rows) {
  return rect.uLeft.x >= 0 && rect.uLeft.y >= 0 && rect.uLeft.x <= rect.lRight.x && rect.uLeft.y <= rect.lRight.y &&
         int64_t{rect.lRight.x} < int64_t{cols} && int64_t{rect.lRight.y} < int64_t{rows};
}

// Every band's sample must have the resampler's data type; a pixel with no bands passes.
bool samplesOfType(const LTIPixel& pixel, LTIDataType type) {
  for (uint16_t b = 0; b < pixel.getNumBands(); ++b)
    if (pixel.getSample(b).getDataType() != type) return false;
  return true;
}

// The kernel of a resampler: which source rows a destination row needs and
// which row operation combines them.
template <int Kind, int First, int Last> class LTIResamplerImp : public LTIResampler {
public:
  // First and Last are the source row offsets the kernel reads around trunc(y): 0..0 for nearest,
  // 0..1 for bilinear, -1..2 for bicubic. They also become the base class's minOffset and
  // maxOffset.
  explicit LTIResamplerImp(LTIDataType dataType) : LTIResampler(First, Last, dataType), m_dataType(dataType) {}

  void resample(LTISceneBuffer& dest, const LTIRect& destRect, const LTISceneBuffer& src0,
                const LTISceneBuffer& src1, const LTIRect& srcRect, float startX, float startY, float stepX,
                float stepY) const override {
    const bool sameProps = dest.getPixelProps() == src0.getPixelProps() && dest.getPixelProps() == src1.getPixelProps();
    LT_ASSERT(sameProps);
    // Equal total column counts are required because row pointers from either buffer are used with
    // the same column indices.
    if (!sameProps || src0.getTotalNumCols() != src1.getTotalNumCols()) return;
    const uint32_t rows0 = src0.getWindowNumRows();
    const uint32_t cols = std::min(src0.getWindowNumCols(), src1.getWindowNumCols());
    // Rows of srcRect count across both windows stacked, and its width must fit the narrower
    // window.
    if (!rectInWindow(srcRect, cols, rows0 + src1.getWindowNumRows())) return;
    run(dest, destRect, srcRect, startX, startY, stepX, stepY, [&](uint16_t band, int32_t row) {
      const LTISceneBuffer& src = uint32_t(row) < rows0 ? src0 : src1;
      // Rows at or past rows0 come from buffer 1; with rows0 = 100, row 103 maps to buffer 1's row
      // 3.
      const uint32_t r = uint32_t(row) < rows0 ? uint32_t(row) : uint32_t(row) - rows0;
      return static_cast<const void*>(src.getWindowBandPosition(uint32_t(srcRect.uLeft.x), r, band));
    });
  }

  void resample(LTISceneBuffer& dest, const LTIRect& destRect, const LTISceneBuffer& src, const LTIRect& srcRect,
                float startX, float startY, float stepX, float stepY) const override {
    const bool sameProps = dest.getPixelProps() == src.getPixelProps();
    LT_ASSERT(sameProps);
    if (!sameProps || !rectInWindow(srcRect, src.getWindowNumCols(), src.getWindowNumRows())) return;
    run(dest, destRect, srcRect, startX, startY, stepX, stepY, [&](uint16_t band, int32_t row) {
      return static_cast<const void*>(src.getWindowBandPosition(uint32_t(srcRect.uLeft.x), uint32_t(row), band));
    });
  }

private:
  // Walks the destination rows of every band; rowAt gives a source row (a
  // row number already clamped into the source rectangle) at its left column.
  template <typename RowAt>
  void run(LTISceneBuffer& dest, const LTIRect& destRect, const LTIRect& srcRect, float startX, float startY,
           float stepX, float stepY, RowAt rowAt) const {
    const LTIRowResampler* worker = getRowResampler();
    if (worker == nullptr || !samplesOfType(dest.getPixelProps(), m_dataType)) return;
    if (!rectInWindow(destRect, dest.getWindowNumCols(), dest.getWindowNumRows())) return;
    const int32_t count = destRect.getWidth();
    const int32_t length = srcRect.getWidth();
    // rowAt returns pointers at srcRect's left column, so x positions are made relative to it.
    // With startX 10.5 and left column 8, the row starts at 2.5.
    const float rowStart = startX - static_cast<float>(srcRect.uLeft.x);
    for (uint16_t band = 0; band < dest.getNumBands(); ++band) {
      for (int32_t j = destRect.uLeft.y; j <= destRect.lRight.y; ++j) {
        // With startY 0.25, stepY 0.5 and the fourth destination row, y = 1.75, giving base row 1
        // and weight 0.75.
        const double y = double{startY} + double{stepY} * (j - destRect.uLeft.y);
        const double k = std::trunc(y);
        const float weight = static_cast<float>(y - k);
        const void* rows[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int32_t n = 0; n <= Last - First; ++n) {
          // Rows outside srcRect are clamped to its edges, so bicubic at the top row repeats that
          // row for offset -1.
          const double r = std::max<double>(srcRect.uLeft.y, std::min<double>(srcRect.lRight.y, k + First + n));
          // A NaN position fails r == r and falls back to the top row.
          rows[n] = rowAt(band, r == r ? static_cast<int32_t>(r) : srcRect.uLeft.y);
        }
        void* out = dest.getWindowBandPosition(uint32_t(destRect.uLeft.x), uint32_t(j), band);
        if constexpr (Kind == 1)
          worker->resampleRowNearest(weight, count, out, rowStart, stepX, length, rows[0]);
        else if constexpr (Kind == 2)
          worker->resampleRowBilinear(weight, count, out, rowStart, stepX, length, rows[0], rows[1]);
        else
          worker->resampleRowBicubic(weight, count, out, rowStart, stepX, length, rows[0], rows[1], rows[2], rows[3]);
      }
    }
  }

  LTIDataType m_dataType;
};

}  // namespace

LTIRowResampler* createRowResampler(LTIDataType dataType) {
  switch (dataType) {
    case LTI_DATATYPE_UINT8: return makeRowResampler<uint8_t, float>();
    case LTI_DATATYPE_SINT8: return makeRowResampler<int8_t, float>();
    case LTI_DATATYPE_UINT16: return makeRowResampler<uint16_t, float>();
    case LTI_DATATYPE_SINT16: return makeRowResampler<int16_t, float>();
    // The 32-bit integer types interpolate in double because float cannot hold every 32-bit value
    // exactly.
    case LTI_DATATYPE_UINT32: return makeRowResampler<uint32_t, double>();
    case LTI_DATATYPE_SINT32: return makeRowResampler<int32_t, double>();
    case LTI_DATATYPE_FLOAT32: return makeRowResampler<float, float>();
    case LTI_DATATYPE_FLOAT64: return makeRowResampler<double, double>();
    default: return nullptr;
  }
}

LTIResampler* createResampler(LTIDataType dataType, int32_t kind) {
  try {
    switch (kind) {
      case 1: return new LTIResamplerImp<1, 0, 0>(dataType);
      case 2: return new LTIResamplerImp<2, 0, 1>(dataType);
      case 3: return new LTIResamplerImp<3, -1, 2>(dataType);
      default: return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

LTIResampler::LTIResampler(int32_t minOffset, int32_t maxOffset, LTIDataType dataType)
    : m_minOffset(minOffset), m_maxOffset(maxOffset), m_rowResampler(createRowResampler(dataType)) {}

LTIResampler::~LTIResampler() = default;

LTIScene LTIResampler::expandScene(const LTIScene& scene) const {
  // The scene is widened by the kernel offsets and snapped outward to whole pixels. For bicubic
  // with x = 10.4 and width 5, x0 = floor(9.4) = 9 and x1 = ceil(17.4) = 18, a width of 9. The
  // same offsets apply to both axes.
  const double x0 = std::floor(scene.getX() + m_minOffset);
  const double y0 = std::floor(scene.getY() + m_minOffset);
  const double x1 = std::ceil(scene.getX() + scene.getWidth() + m_maxOffset);
  const double y1 = std::ceil(scene.getY() + scene.getHeight() + m_maxOffset);
  return LTIScene(x0, y0, x1 - x0, y1 - y0, scene.getMag());
}

bool LTIResampler::getClippedSourceScene(const LTIImage& image, const LTIScene& scene, LTIScene& clipped) const {
  LTINavigator navigator(image, expandScene(scene));
  const bool notEmpty = navigator.clipToImage();
  clipped = navigator.getScene();
  return notEmpty;
}

LTIScene LTIResampler::getClippedSourceScene(const LTIImage& image, const LTIScene& scene) const {
  LTIScene clipped;
  const bool notEmpty = getClippedSourceScene(image, scene, clipped);
  // This overload asserts that the clipped scene is not empty, then returns it either way.
  LT_ASSERT(notEmpty);
  return clipped;
}

LTIFloatRect LTIResampler::getRelativeRect(const LTIScene& a, const LTIScene& b) {
  LTIFloatRect rect(static_cast<float>(a.getX()), static_cast<float>(a.getY()),
                    static_cast<float>(a.getX() + a.getWidth()), static_cast<float>(a.getY() + a.getHeight()));
  // With a at (12, 7) of size 4 x 3 and b at (10, 5), the result spans (2, 2) to (6, 5).
  rect -= LTIFloatPoint(static_cast<float>(b.getX()), static_cast<float>(b.getY()));
  return rect;
}

void LTIResampler::resampleRect(LTISceneBuffer& dest, const LTIRect& destRect, const LTISceneBuffer& src,
                                const LTIFloatRect& area) const {
  const LTIRect srcRect(0, 0, static_cast<int32_t>(src.getWindowNumCols()) - 1,
                        static_cast<int32_t>(src.getWindowNumRows()) - 1);
  // With an area 8 wide onto 4 destination columns, stepX is 2, and sampling starts at the area's
  // left edge.
  const float stepX = area.getWidth() / static_cast<float>(destRect.getWidth());
  const float stepY = area.getHeight() / static_cast<float>(destRect.getHeight());
  resample(dest, destRect, src, srcRect, area.uLeft.x, area.uLeft.y, stepX, stepY);
}

}  // namespace Rastrel
