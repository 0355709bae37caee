/*
 * Shows a child image scaled by xScale and yScale at any magnification in its range. initialize
 * scales the child's dimensions, resolution, rotation and magnification range. For each read,
 * chooseChildRead picks the power-of-two child magnification nearest the requested one within the
 * child's range, and the factors from output pixels to child pixels. decodeBegin then chooses a
 * mode: pass-through copies child strips unchanged, two-strip and one-strip resample from held
 * child strips, and row-by-row reads only the child rows each output row needs. decodeRows maps
 * columns once, holds the rows and lets writeRow copy or resample them, and decodeEnd frees the
 * strips and ends any open child read.
 */
#include "lti_multires_filter.h"

#include "lti_type_dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Rastrel {

// A child strip held in memory: its scene and a window over storage that
// keeps the size of the largest strip it has held.
class LTIMultiResFilter::StripBuffer {
public:
  // The storage size is fixed at construction; a larger scene makes setScene fail, so holdScene
  // allocates a new buffer.
  StripBuffer(const LTIPixel& pixelProps, uint32_t numCols, uint32_t numRows)
      : m_storage(pixelProps, numCols, numRows, nullptr) {}

  // Lays the window over the scene's columns and rows; false when they do
  // not fit the storage.
  bool setScene(const LTIScene& scene) {
    const int32_t cols = scene.getNumCols();
    const int32_t rows = scene.getNumRows();
    if (cols <= 0 || rows <= 0 || uint32_t(cols) > m_storage.getWindowNumCols() ||
        uint32_t(rows) > m_storage.getWindowNumRows())
      return false;
    // The view covers exactly the scene's columns and rows at the storage's top-left, so numCols
    // and numRows report the scene's size and not the storage's.
    m_view = std::make_unique<LTISceneBuffer>(m_storage, 0, 0, uint32_t(cols), uint32_t(rows));
    m_scene = scene;
    return true;
  }

  const LTIScene& scene() const { return m_scene; }
  LTISceneBuffer& buffer() { return *m_view; }
  int32_t numCols() const { return int32_t(m_view->getWindowNumCols()); }
  int32_t numRows() const { return int32_t(m_view->getWindowNumRows()); }
  LTIRect wholeRect() const { return LTIRect(0, 0, numCols() - 1, numRows() - 1); }

private:
  LTIScene m_scene;
  LTISceneBuffer m_storage;
  std::unique_ptr<LTISceneBuffer> m_view;
};

namespace {

// Rejects zero, negatives, infinities and NaN.
bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

template <typename T> void gather(uint8_t* out, const uint8_t* in, const int32_t* map, int32_t count) {
  T* o = reinterpret_cast<T*>(out);
  const T* s = reinterpret_cast<const T*>(in);
  // map holds sample indexes into the row, not byte offsets.
  for (int32_t i = 0; i < count; ++i) o[i] = s[map[i]];
}

// out[i] = in[map[i]] for samples of the given width.
void gatherSamples(uint8_t* out, const uint8_t* in, const int32_t* map, int32_t count, uint32_t bytes) {
  switch (bytes) {
    case 1: gather<uint8_t>(out, in, map, count); break;
    case 2: gather<uint16_t>(out, in, map, count); break;
    case 4: gather<uint32_t>(out, in, map, count); break;
    case 8: gather<uint64_t>(out, in, map, count); break;
    default:
      // Widths other than 1, 2, 4 and 8 bytes are copied sample by sample with memcpy.
      for (int32_t i = 0; i < count; ++i) std::memcpy(out + size_t(i) * bytes, in + size_t(map[i]) * bytes, bytes);
  }
}

// Makes (or reuses) a strip buffer fitting the scene; 8 when memory runs out.
template <typename StripBufferT>
LT_STATUS holdScene(std::unique_ptr<StripBufferT>& target, const LTIPixel& pixelProps, const LTIScene& scene,
                    uint32_t rows) {
  if (target && target->setScene(scene)) return LT_STS_Success;
  const int32_t cols = scene.getNumCols();
  if (cols <= 0 || scene.getNumRows() <= 0) return LT_STS_MultiResSceneMapping;
  const LT_STATUS status = statusOfStep([&] {
    // The new storage has the scene's columns and at least rows rows. For example, child strips of
    // 64 rows give 64-row storage even for a first scene of 20 rows, so later strips up to 64 rows
    // reuse it.
    target = std::make_unique<StripBufferT>(pixelProps, uint32_t(cols), std::max(rows, uint32_t(scene.getNumRows())));
    return LT_STS_Success;
  });
  if (status != LT_STS_Success) {
    // A failed allocation drops the old buffer too, so no stale strip survives.
    target.reset();
    return status;
  }
  return target->setScene(scene) ? LT_STS_Success : LT_STS_MultiResSceneMapping;
}

}  // namespace

LTIMultiResFilter::LTIMultiResFilter(LTIImageStage* child, bool takeOwnership)
    : LTIImageFilter(child, takeOwnership),
      m_minMag(child != nullptr ? getDefaultMinMag(*child) : 1.0),
      m_maxMag(512.0) {
  // Without a scale argument, the minimum magnification comes from the child and the maximum is
  // 512.
  answerSizesFromOwnDimensions();
}

LTIMultiResFilter::LTIMultiResFilter(LTIImageStage* child, double scale, double minMag, double maxMag,
                                     bool takeOwnership)
    : LTIImageFilter(child, takeOwnership), m_minMag(minMag), m_maxMag(maxMag), m_xScale(scale), m_yScale(scale) {
  answerSizesFromOwnDimensions();
}

LTIMultiResFilter::~LTIMultiResFilter() = default;

// Halves the smaller dimension, rounding up, until it is at most 64, halving the magnification
// each time. For 1000 by 600: 600 goes to 300, 150, 75 and 38, giving 0.0625. The 64-bit sum keeps
// c + 1 from overflowing.
double LTIMultiResFilter::getDefaultMinMag(const LTIImage& image) {
  uint32_t c = std::min(image.getWidth(), image.getHeight());
  double m = 1.0;
  while (c > 64) {
    c = static_cast<uint32_t>((uint64_t{c} + 1) / 2);
    m *= 0.5;
  }
  return m;
}

void LTIMultiResFilter::setScale(double xScale, double yScale) {
  m_xScale = xScale;
  m_yScale = yScale;
}

LT_STATUS LTIMultiResFilter::setResampler(int32_t kind) {
  // A null resampler also destroys the old one, so decodeBegin then refuses reads with
  // LT_STS_FilterStageUnavailable.
  m_resampler.reset(createResampler(getDataType(), kind));
  return m_resampler ? LT_STS_Success : LT_STS_FilterStageUnavailable;
}

LT_STATUS LTIMultiResFilter::initialize() {
  LT_STATUS status = LTIImageFilter::initialize();
  if (status != LT_STS_Success) return status;
  // Scales must be positive and finite before any size or resolution is divided by them.
  if (!positiveFinite(m_xScale) || !positiveFinite(m_yScale)) return LT_STS_Unsupported;
  const LTIImageStage& child = *getPreviousStage();
  status = copyProperties(child);
  if (status != LT_STS_Success) return status;
  // Sizes round up: a child 1001 pixels wide at scale 0.5 gives 501. Results beyond 32 bits are
  // refused.
  const double width = std::ceil(child.getWidth() * m_xScale);
  const double height = std::ceil(child.getHeight() * m_yScale);
  if (width > std::numeric_limits<uint32_t>::max() || height > std::numeric_limits<uint32_t>::max())
    return LT_STS_Unsupported;
  status = setDimensions(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (status != LT_STS_Success) return status;
  LTIGeoCoord geo = *getGeoCoord();
  // Each filter pixel covers 1/scale child pixels: child resolution 2 at scale 0.5 becomes 4. The
  // rotation terms scale the same way.
  geo.setXRes(geo.getXRes() / m_xScale);
  geo.setXRot(geo.getXRot() / m_xScale);
  geo.setYRes(geo.getYRes() / m_yScale);
  geo.setYRot(geo.getYRot() / m_yScale);
  status = setGeoCoord(geo);
  if (status != LT_STS_Success) return status;
  // The range follows the geometric mean of the two scales and is widened to take in the filter's
  // own limits. A child range [0.25, 1] at scale 0.5 becomes [min(0.125, minMag), max(0.5,
  // maxMag)].
  const double s = std::sqrt(m_xScale * m_yScale);
  status = setMagnificationRange(std::min(child.getMinMagnification() * s, m_minMag),
                                 std::max(child.getMaxMagnification() * s, m_maxMag));
  if (status != LT_STS_Success) return status;
  // A failure to make resampler kind 1 fails initialize.
  return setResampler(1);
}

bool LTIMultiResFilter::chooseChildRead(const LTIScene& scene, int32_t& mode, double& xFactor, double& yFactor,
                                        double& childMag) const {
  if (!hasPreviousStage() || !scene.isWellFormed()) return false;
  const LTIImageStage& child = *getPreviousStage();
  const double cMin = child.getMinMagnification();
  const double cMax = child.getMaxMagnification();
  const double mx = scene.getMag() * m_xScale;
  const double my = scene.getMag() * m_yScale;
  // The power of two cm with m / cm in [0.75, 1.5), kept inside the child's range.
  int exponent = 0;
  // Example with scale 1: magnification 0.3 is 0.6 x 2^-1, and 0.6 < 0.75 gives cm 0.25 and factor
  // 0.833. Magnification 0.4 is 0.8 x 2^-1, giving cm 0.5 and factor 1.25.
  const double fraction = std::frexp(std::sqrt(mx * my), &exponent);
  if (fraction < 0.75) --exponent;
  double cm = std::ldexp(1.0, exponent);
  // Clamping can leave the factors far from 1. A child with the single magnification 1 read at 0.2
  // gets factor 5 on each axis, product 25.
  if (cm > cMax)
    cm = cMax;
  else if (cm < cMin)
    cm = cMin;
  xFactor = cm / mx;
  yFactor = cm / my;
  childMag = cm;
  // That product above 16, on a child with one magnification that supports row sampling, selects
  // row-by-row reads instead of holding strips.
  if (cMax == cMin && xFactor * yFactor > 16 && child.getRowSampling())
    mode = RowByRow;
  else if (xFactor == 1.0 && yFactor == 1.0)
    // Only a child read on the filter's own grid passes its pixels through
    // whatever the scene: any other factor is resampled from every pixel's
    // own position.
    mode = PassThrough;
  else
    mode = TwoStrips;
  // The outputs are written even when this returns false, which happens for infinite or NaN
  // factors such as those of a zero magnification.
  return positiveFinite(xFactor) && positiveFinite(yFactor) && positiveFinite(cm);
}

bool LTIMultiResFilter::mapSceneToChild(const LTIScene& scene, int32_t& mode, double& xFactor, double& yFactor,
                                        LTIScene& childScene) const {
  double cm = 0;
  if (!chooseChildRead(scene, mode, xFactor, yFactor, cm)) return false;
  const LTIScene unclipped(scene.getX() * xFactor, scene.getY() * yFactor, scene.getWidth() * xFactor,
                           scene.getHeight() * yFactor, cm);
  if (!unclipped.isWellFormed()) return false;
  LTINavigator navigator(*getPreviousStage(), unclipped);
  // A scene that lies wholly outside the child cannot be mapped.
  if (!navigator.clipToImage()) return false;
  // A clipped child scene no longer matches the output pixel for pixel, so pass-through drops to
  // two-strip resampling.
  if (mode == PassThrough && navigator.getScene() != unclipped) mode = TwoStrips;
  childScene = navigator.getScene();
  return true;
}

int64_t LTIMultiResFilter::getSceneCost(const LTIScene& scene) const {
  int32_t mode = 0;
  double xf = 0, yf = 0;
  LTIScene childScene;
  // Costs the mapped child read; a scene that cannot be mapped costs 0.
  return mapSceneToChild(scene, mode, xf, yf, childScene) ? getPreviousStage()->getSceneCost(childScene) : 0;
}

bool LTIMultiResFilter::clipScene(const LTIScene& scene, LTIScene& clipped) const {
  int32_t mode = 0;
  double xf = 0, yf = 0;
  LTIScene childScene;
  // The clipped scene comes from the child, in the child's coordinates and magnification.
  return mapSceneToChild(scene, mode, xf, yf, childScene) && getPreviousStage()->clipScene(childScene, clipped);
}

namespace {

// The child column or row that output column or row i samples: floor(i x
// factor), from the index alone, kept inside [0, last].
int64_t childIndex(int64_t i, double factor, int64_t last) {
  const double p = std::floor(double(i) * factor);
  // Negative positions and NaN both go to 0. For example, i = 7 at factor 1.25 gives floor(8.75) =
  // 8.
  if (!(p > 0)) return 0;
  if (p >= double(last)) return last;
  return int64_t(p);
}

}  // namespace

void LTIMultiResFilter::releaseStrips() {
  m_stripBuffer0.reset();
  m_stripBuffer1.reset();
}

void LTIMultiResFilter::noteStripsHeld() {
  // Keeps the highest number of strip buffers (0 to 2) held at once during reads.
  m_mostStripsHeld = std::max(m_mostStripsHeld, int32_t(m_stripBuffer0 != nullptr) + int32_t(m_stripBuffer1 != nullptr));
}

LT_STATUS LTIMultiResFilter::decodeBegin(const LTIScene& scene) {
  // Output pixels past the child's edge repeat its edge: only a scene the
  // child could not be read for at all is refused.
  int32_t mode = 0;
  double cm = 0;
  // The factors are kept in members for the column and row mapping of every strip.
  if (!chooseChildRead(scene, mode, m_xFactor, m_yFactor, cm)) return LT_STS_MultiResSceneMapping;
  LTIScene mapped;
  int32_t mappedMode = mode;
  double xf = 0, yf = 0;
  // Pass-through survives only when the mapped child scene is unclipped; otherwise it becomes
  // two-strip, while row-by-row stays as chosen.
  if (mapSceneToChild(scene, mappedMode, xf, yf, mapped) && mappedMode == PassThrough)
    m_childScene = mapped;
  else
    mode = mode == PassThrough ? TwoStrips : mode;
  m_mode = mode;
  // Clears the previous read's strips, strip counter and column map, so mapColumns rebuilds the
  // map for this scene.
  releaseStrips();
  m_childStrip = 0;
  m_stripCount = 0;
  m_colMap.clear();
  if (!m_resampler) return LT_STS_FilterStageUnavailable;
  LTIImageStage& child = *getPreviousStage();
  if (m_mode == PassThrough) {
    // The flag records whether decodeEnd must end this child read.
    const LT_STATUS status = child.readBegin(m_childScene);
    m_childReadOpen = status == LT_STS_Success;
    return status;
  }
  uint32_t width = 0, height = 0;
  // The child's size at the chosen magnification bounds every child index below.
  if (child.getDimsAtMag(cm, width, height) != LT_STS_Success || width == 0 || height == 0)
    return LT_STS_MultiResSceneMapping;
  m_childWidth = width;
  m_childHeight = height;
  // Every child pixel the scene's output pixels sample, with the kernel's
  // margin.
  const int64_t col0 = scene.getUpperLeftCol(), row0 = scene.getUpperLeftRow();
  const int64_t first = m_resampler->getMinOffset(), last = m_resampler->getMaxOffset();
  // Example with kernel offsets -1 and 2: output columns 10 to 19 at factor 1.25 reach child
  // columns floor(12.5) - 1 = 11 through floor(23.75) + 2 = 25, clamped to the child's width.
  m_colLo = std::max<int64_t>(0, childIndex(col0, m_xFactor, m_childWidth - 1) + first);
  m_colHi = std::min<int64_t>(m_childWidth - 1,
                              childIndex(col0 + scene.getNumCols() - 1, m_xFactor, m_childWidth - 1) + last);
  m_rowLo = std::max<int64_t>(0, childIndex(row0, m_yFactor, m_childHeight - 1) + first);
  m_rowHi = std::min<int64_t>(m_childHeight - 1,
                              childIndex(row0 + scene.getNumRows() - 1, m_yFactor, m_childHeight - 1) + last);
  if (m_colHi < m_colLo || m_rowHi < m_rowLo) return LT_STS_MultiResSceneMapping;
  // The child read covers exactly these columns and rows at the chosen child magnification.
  m_childScene = LTIScene(double(m_colLo), double(m_rowLo), double(m_colHi - m_colLo + 1),
                          double(m_rowHi - m_rowLo + 1), cm);
  // Row by row: nothing is read before the rows are needed.
  return m_mode == RowByRow ? LT_STS_Success : beginTwoStripRead();
}

// Begins the child read of the rows and columns sampled and holds its first
// two strips; a read of a single strip switches to one-strip resampling. On a
// failure the child's read is ended again.
LT_STATUS LTIMultiResFilter::beginTwoStripRead() {
  LTIImageStage& child = *getPreviousStage();
  LT_STATUS status = child.readBegin(m_childScene);
  if (status != LT_STS_Success) return status;
  // Set as soon as the read is open, so the failure path below ends it.
  m_childReadOpen = true;
  const uint32_t numStrips = child.getNumStrips();
  if (numStrips == 0) status = LT_STS_MultiResSceneMapping;
  if (status == LT_STS_Success) status = fetchStrip(m_stripBuffer0);
  // A single strip holds every row, so only buffer 0 is used.
  if (status == LT_STS_Success && numStrips == 1) {
    m_mode = OneStrip;
    return LT_STS_Success;
  }
  if (status == LT_STS_Success) status = fetchStrip(m_stripBuffer1);
  if (status != LT_STS_Success) {
    releaseStrips();
    m_childReadOpen = false;
    child.readEnd();
  }
  return status;
}

// Reads the child's next strip into the buffer, reusing its memory.
LT_STATUS LTIMultiResFilter::fetchStrip(std::unique_ptr<StripBuffer>& target) {
  LTIImageStage& child = *getPreviousStage();
  if (m_childStrip < 0 || uint32_t(m_childStrip) >= child.getNumStrips()) return LT_STS_MultiResSceneMapping;
  // The counter advances before the buffer is made, so a failed fetch still consumes the strip.
  const LTIScene scene = child.getStripScene(uint32_t(m_childStrip++));
  // Storage is at least one child strip high, so the usually shorter last strip reuses it.
  const LT_STATUS status = holdScene(target, *child.getPixelProps(), scene, child.getStripHeight());
  noteStripsHeld();
  if (status != LT_STS_Success) return status;
  return child.readStrip(target->buffer(), scene);
}

LT_STATUS LTIMultiResFilter::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  ++m_stripCount;
  if (m_mode != PassThrough) return decodeRows(buffer, stripScene);
  LTIImageStage& child = *getPreviousStage();
  // In pass-through, output strip i is child strip i, and their sizes must match exactly before
  // the child writes straight into the caller's buffer.
  if (m_childStrip < 0 || uint32_t(m_childStrip) >= child.getNumStrips()) return LT_STS_MultiResSceneMapping;
  const LTIScene childStrip = child.getStripScene(uint32_t(m_childStrip++));
  if (childStrip.getNumCols() != stripScene.getNumCols() || childStrip.getNumRows() != stripScene.getNumRows())
    return LT_STS_MultiResSceneMapping;
  return child.readStrip(buffer, childStrip);
}

// The strip's output columns as child columns of the read.
LT_STATUS LTIMultiResFilter::mapColumns(const LTIScene& stripScene) {
  const int64_t col0 = stripScene.getUpperLeftCol();
  const size_t cols = size_t(std::max(0, stripScene.getNumCols()));
  // Strips of one read share their columns, so the map is built once and reused while the width
  // and first column are unchanged.
  if (m_colMap.size() == cols && m_mappedCol0 == col0) return LT_STS_Success;
  return statusOfStep([&] {
    m_colMap.resize(cols);
    for (size_t i = 0; i < cols; ++i) {
      const int64_t c = std::clamp(childIndex(col0 + int64_t(i), m_xFactor, m_childWidth - 1), m_colLo, m_colHi);
      // Indexes are relative to m_colLo, where the held strips start. With first column 10, factor
      // 1.25 and m_colLo 11, column 10 maps to child column 12, index 1.
      m_colMap[i] = int32_t(c - m_colLo);
    }
    m_mappedCol0 = col0;
    return LT_STS_Success;
  });
}

// Output row r of the strip is the child's row floor(r x factor) (with the
// kernel's rows around it), whichever scene the row is read in.
LT_STATUS LTIMultiResFilter::decodeRows(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  LT_STATUS status = mapColumns(stripScene);
  if (status != LT_STS_Success) return status;
  const int32_t rows = stripScene.getNumRows();
  const int64_t row0 = stripScene.getUpperLeftRow();
  // The window must hold every output row and every mapped column before any row is written.
  if (uint32_t(std::max(0, rows)) > buffer.getWindowNumRows() || m_colMap.size() > buffer.getWindowNumCols())
    return LT_STS_SceneBufferTooSmall;
  const int64_t first = m_resampler->getMinOffset(), last = m_resampler->getMaxOffset();
  for (int32_t j = 0; j < rows; ++j) {
    const int64_t childRow = std::clamp(childIndex(row0 + j, m_yFactor, m_childHeight - 1), m_rowLo, m_rowHi);
    // The kernel's rows around the sampled row, kept inside the rows of the read.
    status = holdRows(std::max(m_rowLo, childRow + first), std::min(m_rowHi, childRow + last));
    if (status != LT_STS_Success) return status;
    writeRow(buffer, j, row0 + j, childRow);
  }
  return LT_STS_Success;
}

// Makes child rows [first, last] available in the held strips: the next
// strips of the child read, or, row by row, a whole read of just those rows.
LT_STATUS LTIMultiResFilter::holdRows(int64_t first, int64_t last) {
  // Strips are fetched in order: the first row needed is never above them.
  LTIImageStage& child = *getPreviousStage();
  if (m_mode == RowByRow) {
    // Row-by-row reads a fresh scene of only the needed rows, at the child magnification, for
    // every output row.
    const LTIScene read(double(m_colLo), double(first), double(m_colHi - m_colLo + 1), double(last - first + 1),
                        m_childScene.getMag());
    // Storage gets the kernel's row span plus 2: offsets -1 and 2 give 5 rows, unless the scene
    // itself is taller.
    const uint32_t rows = uint32_t(m_resampler->getMaxOffset() - m_resampler->getMinOffset() + 2);
    LT_STATUS status = holdScene(m_stripBuffer0, *child.getPixelProps(), read, rows);
    noteStripsHeld();
    if (status == LT_STS_Success) status = child.read(read, m_stripBuffer0->buffer());
    return status;
  }
  if (!m_stripBuffer0) return LT_STS_MultiResSceneMapping;
  // One held strip already contains every row of the read.
  if (m_mode == OneStrip) return LT_STS_Success;
  if (!m_stripBuffer1) return LT_STS_MultiResSceneMapping;
  const int32_t numStrips = int32_t(child.getNumStrips());
  // Slides the pair down the read. With 64-row strips holding rows 0–63 and 64–127, a need for row
  // 130 swaps them and fetches rows 128–191 into the freed buffer. When the child has no strips
  // left the loop stops, and writeRow works with the last rows held.
  while (m_stripBuffer1->scene().getUpperLeftRow() + m_stripBuffer1->numRows() - 1 < last &&
         m_childStrip < numStrips) {
    std::swap(m_stripBuffer0, m_stripBuffer1);
    const LT_STATUS status = fetchStrip(m_stripBuffer1);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

// Writes output row r of the buffer's window from the held child rows.
void LTIMultiResFilter::writeRow(LTISceneBuffer& buffer, int32_t row, int64_t outRow, int64_t childRow) {
  StripBuffer& held0 = *m_stripBuffer0;
  // The second strip takes part only in two-strip mode; one-strip and row-by-row reads resample
  // from buffer 0 alone.
  StripBuffer* held1 = m_mode == TwoStrips ? m_stripBuffer1.get() : nullptr;
  const int64_t top0 = held0.scene().getUpperLeftRow();
  const int64_t end0 = top0 + held0.numRows();
  const int32_t cols = int32_t(m_colMap.size());
  if (m_resampler->getMinOffset() == 0 && m_resampler->getMaxOffset() == 0) {
    // Nearest neighbour: each sample copied from its own child position.
    const int64_t top1 = held1 != nullptr ? held1->scene().getUpperLeftRow() : end0;
    const int64_t end1 = held1 != nullptr ? top1 + held1->numRows() : end0;
    // The row is clamped into the held rows and taken from the second strip once it lies past the
    // first.
    const int64_t r = std::clamp<int64_t>(childRow, top0, end1 - 1);
    StripBuffer& source = r < end0 || held1 == nullptr ? held0 : *held1;
    const uint32_t sourceRow = uint32_t(r - (r < end0 || held1 == nullptr ? top0 : top1));
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
      const uint8_t* in = static_cast<const uint8_t*>(source.buffer().getWindowBandPosition(0, std::min<uint32_t>(sourceRow, source.numRows() - 1), band));
      uint8_t* out = static_cast<uint8_t*>(buffer.getWindowBandPosition(0, uint32_t(row), band));
      const uint32_t bytes = buffer.getPixelProps().getSample(band).getNumBytes();
      // Each band is gathered separately, with its own sample width.
      gatherSamples(out, in, m_colMap.data(), cols, bytes);
    }
    return;
  }
  // Other kernels interpolate around the same positions.
  const float startX = static_cast<float>(double(m_mappedCol0) * m_xFactor - double(m_colLo));
  const float startY = static_cast<float>(double(outRow) * m_yFactor - double(top0));
  const LTIRect dest(0, row, cols - 1, row);
  if (held1 != nullptr) {
    // The two strips form one source whose rows continue from the first into the second.
    const LTIRect source(0, 0, held0.numCols() - 1, held0.numRows() + held1->numRows() - 1);
    m_resampler->resample(buffer, dest, held0.buffer(), held1->buffer(), source, startX, startY,
                          static_cast<float>(m_xFactor), static_cast<float>(m_yFactor));
  } else {
    m_resampler->resample(buffer, dest, held0.buffer(), held0.wholeRect(), startX, startY,
                          static_cast<float>(m_xFactor), static_cast<float>(m_yFactor));
  }
}

LT_STATUS LTIMultiResFilter::decodeEnd() {
  releaseStrips();
  // Row-by-row reads are whole reads with nothing left open. Otherwise an open child read is ended
  // once and its flag cleared.
  if (m_mode == RowByRow || !m_childReadOpen) return LT_STS_Success;
  m_childReadOpen = false;
  return getPreviousStage()->readEnd();
}

}  // namespace Rastrel
