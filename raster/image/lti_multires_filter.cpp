#include "lti_multires_filter.h"

#include "lti_type_dispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace Rastrel {

// A child strip held in memory: its scene and a window over storage that
// keeps the size of the largest strip it has held.
class LTIMultiResFilter::StripBuffer {
public:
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

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

// Makes (or reuses) a strip buffer fitting the scene; 8 when memory runs out.
template <typename StripBufferT>
LT_STATUS holdScene(std::unique_ptr<StripBufferT>& target, const LTIPixel& pixelProps, const LTIScene& scene,
                    uint32_t rows) {
  if (target && target->setScene(scene)) return LT_STS_Success;
  const int32_t cols = scene.getNumCols();
  if (cols <= 0 || scene.getNumRows() <= 0) return LT_STS_MultiResSceneMapping;
  const LT_STATUS status = statusOfStep([&] {
    target = std::make_unique<StripBufferT>(pixelProps, uint32_t(cols), std::max(rows, uint32_t(scene.getNumRows())));
    return LT_STS_Success;
  });
  if (status != LT_STS_Success) {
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
  answerSizesFromOwnDimensions();
}

LTIMultiResFilter::LTIMultiResFilter(LTIImageStage* child, double scale, double minMag, double maxMag,
                                     bool takeOwnership)
    : LTIImageFilter(child, takeOwnership), m_minMag(minMag), m_maxMag(maxMag), m_xScale(scale), m_yScale(scale) {
  answerSizesFromOwnDimensions();
}

LTIMultiResFilter::~LTIMultiResFilter() = default;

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
  m_resampler.reset(createResampler(getDataType(), kind));
  return m_resampler ? LT_STS_Success : LT_STS_FilterStageUnavailable;
}

LT_STATUS LTIMultiResFilter::initialize() {
  LT_STATUS status = LTIImageFilter::initialize();
  if (status != LT_STS_Success) return status;
  if (!positiveFinite(m_xScale) || !positiveFinite(m_yScale)) return LT_STS_Unsupported;
  const LTIImageStage& child = *getPreviousStage();
  status = copyProperties(child);
  if (status != LT_STS_Success) return status;
  const double width = std::ceil(child.getWidth() * m_xScale);
  const double height = std::ceil(child.getHeight() * m_yScale);
  if (width > std::numeric_limits<uint32_t>::max() || height > std::numeric_limits<uint32_t>::max())
    return LT_STS_Unsupported;
  status = setDimensions(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (status != LT_STS_Success) return status;
  LTIGeoCoord geo = *getGeoCoord();
  geo.setXRes(geo.getXRes() / m_xScale);
  geo.setXRot(geo.getXRot() / m_xScale);
  geo.setYRes(geo.getYRes() / m_yScale);
  geo.setYRot(geo.getYRot() / m_yScale);
  status = setGeoCoord(geo);
  if (status != LT_STS_Success) return status;
  const double s = std::sqrt(m_xScale * m_yScale);
  status = setMagnificationRange(std::min(child.getMinMagnification() * s, m_minMag),
                                 std::max(child.getMaxMagnification() * s, m_maxMag));
  if (status != LT_STS_Success) return status;
  return setResampler(1);
}

bool LTIMultiResFilter::mapSceneToChild(const LTIScene& scene, int32_t& mode, double& xFactor, double& yFactor,
                                        LTIScene& childScene) const {
  if (!hasPreviousStage() || !scene.isWellFormed()) return false;
  const LTIImageStage& child = *getPreviousStage();
  const double cMin = child.getMinMagnification();
  const double cMax = child.getMaxMagnification();
  const double mx = scene.getMag() * m_xScale;
  const double my = scene.getMag() * m_yScale;
  // The power of two cm with m / cm in [0.75, 1.5), kept inside the child's range.
  int exponent = 0;
  const double fraction = std::frexp(std::sqrt(mx * my), &exponent);
  if (fraction < 0.75) --exponent;
  double cm = std::ldexp(1.0, exponent);
  if (cm > cMax)
    cm = cMax;
  else if (cm < cMin)
    cm = cMin;
  xFactor = cm / mx;
  yFactor = cm / my;
  if (cMax == cMin && xFactor * yFactor > 16 && child.getRowSampling())
    mode = RowByRow;
  else if (std::fabs(xFactor - 1) < 1 / scene.getWidth() && std::fabs(yFactor - 1) < 1 / scene.getHeight())
    mode = PassThrough;
  else
    mode = TwoStrips;
  const LTIScene unclipped(scene.getX() * xFactor, scene.getY() * yFactor, scene.getWidth() * xFactor,
                           scene.getHeight() * yFactor, cm);
  if (!unclipped.isWellFormed()) return false;
  LTINavigator navigator(child, unclipped);
  if (!navigator.clipToImage()) return false;
  if (mode == PassThrough && navigator.getScene() != unclipped) mode = TwoStrips;
  childScene = navigator.getScene();
  return true;
}

int64_t LTIMultiResFilter::getSceneCost(const LTIScene& scene) const {
  int32_t mode = 0;
  double xf = 0, yf = 0;
  LTIScene childScene;
  return mapSceneToChild(scene, mode, xf, yf, childScene) ? getPreviousStage()->getSceneCost(childScene) : 0;
}

bool LTIMultiResFilter::clipScene(const LTIScene& scene, LTIScene& clipped) const {
  int32_t mode = 0;
  double xf = 0, yf = 0;
  LTIScene childScene;
  return mapSceneToChild(scene, mode, xf, yf, childScene) && getPreviousStage()->clipScene(childScene, clipped);
}

// The one-row child scene of the next output row.
LTIScene LTIMultiResFilter::rowScene() const {
  return LTIScene(m_childScene.getX(), m_childY, m_childScene.getWidth(), 1.0, m_childScene.getMag());
}

void LTIMultiResFilter::releaseStrips() {
  m_stripBuffer0.reset();
  m_stripBuffer1.reset();
}

void LTIMultiResFilter::noteStripsHeld() {
  m_mostStripsHeld = std::max(m_mostStripsHeld, int32_t(m_stripBuffer0 != nullptr) + int32_t(m_stripBuffer1 != nullptr));
}

LT_STATUS LTIMultiResFilter::decodeBegin(const LTIScene& scene) {
  int32_t mode = 0;
  if (!mapSceneToChild(scene, mode, m_xFactor, m_yFactor, m_childScene)) return LT_STS_MultiResSceneMapping;
  m_mode = mode;
  m_childY = m_childScene.getY();
  releaseStrips();
  m_childStrip = 0;
  m_stripCount = 0;
  if (!m_resampler) return LT_STS_FilterStageUnavailable;
  LTIImageStage& child = *getPreviousStage();
  switch (m_mode) {
    case PassThrough: {
      const LT_STATUS status = child.readBegin(m_childScene);
      m_childReadOpen = status == LT_STS_Success;
      return status;
    }
    case RowByRow: {
      LTIScene read;
      if (!m_resampler->getClippedSourceScene(child, rowScene(), read)) return LT_STS_MultiResSceneMapping;
      const uint32_t rows = uint32_t(m_resampler->getMaxOffset() - m_resampler->getMinOffset() + 2);
      const LT_STATUS status = holdScene(m_stripBuffer0, *child.getPixelProps(), read, rows);
      noteStripsHeld();
      return status;
    }
    default: return beginTwoStripRead();
  }
}

// Begins the child read of the widened scene and holds its first two
// strips; a read of a single strip switches to one-strip resampling. On a
// failure the child's read is ended again.
LT_STATUS LTIMultiResFilter::beginTwoStripRead() {
  LTIImageStage& child = *getPreviousStage();
  LTIScene widened;
  if (!m_resampler->getClippedSourceScene(child, m_childScene, widened)) return LT_STS_MultiResSceneMapping;
  LT_STATUS status = child.readBegin(widened);
  if (status != LT_STS_Success) return status;
  m_childReadOpen = true;
  const uint32_t numStrips = child.getNumStrips();
  if (numStrips == 0) status = LT_STS_MultiResSceneMapping;
  if (status == LT_STS_Success) status = fetchStrip(m_stripBuffer0);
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
  const LTIScene scene = child.getStripScene(uint32_t(m_childStrip++));
  const LT_STATUS status = holdScene(target, *child.getPixelProps(), scene, child.getStripHeight());
  noteStripsHeld();
  if (status != LT_STS_Success) return status;
  return child.readStrip(target->buffer(), scene);
}

LT_STATUS LTIMultiResFilter::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  ++m_stripCount;
  switch (m_mode) {
    case PassThrough: {
      LTIImageStage& child = *getPreviousStage();
      if (m_childStrip < 0 || uint32_t(m_childStrip) >= child.getNumStrips()) return LT_STS_MultiResSceneMapping;
      return child.readStrip(buffer, child.getStripScene(uint32_t(m_childStrip++)));
    }
    case RowByRow: return decodeRowByRow(buffer, stripScene);
    case OneStrip: return decodeOneStrip(buffer, stripScene);
    default: return decodeTwoStrips(buffer, stripScene);
  }
}

LT_STATUS LTIMultiResFilter::decodeRowByRow(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  LTIImageStage& child = *getPreviousStage();
  const int32_t rows = stripScene.getNumRows();
  const int32_t cols = stripScene.getNumCols();
  for (int32_t i = 0; i < rows; ++i) {
    LTIScene read;
    if (!m_resampler->getClippedSourceScene(child, rowScene(), read)) return LT_STS_MultiResSceneMapping;
    LT_STATUS status = holdScene(m_stripBuffer0, *child.getPixelProps(), read, 1);
    if (status == LT_STS_Success) status = child.read(read, m_stripBuffer0->buffer());
    if (status != LT_STS_Success) return status;
    m_resampler->resample(buffer, LTIRect(0, i, cols - 1, i), m_stripBuffer0->buffer(), m_stripBuffer0->wholeRect(),
                          static_cast<float>(m_childScene.getX() - read.getX()), static_cast<float>(m_childY - read.getY()),
                          static_cast<float>(m_xFactor), static_cast<float>(m_yFactor));
    m_childY += m_yFactor;
  }
  return LT_STS_Success;
}

LT_STATUS LTIMultiResFilter::decodeOneStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  if (!m_stripBuffer0) return LT_STS_MultiResSceneMapping;
  const int32_t rows = stripScene.getNumRows();
  const LTIScene& held = m_stripBuffer0->scene();
  m_resampler->resample(buffer, LTIRect(0, 0, stripScene.getNumCols() - 1, rows - 1), m_stripBuffer0->buffer(),
                        m_stripBuffer0->wholeRect(), static_cast<float>(m_childScene.getX() - held.getX()),
                        static_cast<float>(m_childY - held.getY()), static_cast<float>(m_xFactor),
                        static_cast<float>(m_yFactor));
  m_childY += rows * m_yFactor;
  return LT_STS_Success;
}

// Resamples from the two held child strips, moving down the child strip by
// strip as the output rows pass them.
LT_STATUS LTIMultiResFilter::decodeTwoStrips(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  if (!m_stripBuffer0 || !m_stripBuffer1) return LT_STS_MultiResSceneMapping;
  LTIImageStage& child = *getPreviousStage();
  const int32_t first = m_resampler->getMinOffset();
  const int32_t last = m_resampler->getMaxOffset();
  const int32_t childStripHeight = int32_t(child.getStripHeight());
  const int32_t numChildStrips = int32_t(child.getNumStrips());
  const int32_t rows = stripScene.getNumRows();
  const int32_t cols = stripScene.getNumCols();
  int32_t r = 0;
  while (r < rows) {
    const bool childDone = m_childStrip >= numChildStrips;
    const LTIScene& scene0 = m_stripBuffer0->scene();
    const LTIScene& scene1 = m_stripBuffer1->scene();
    double limit = scene1.getY() + scene1.getHeight();
    if (m_stripBuffer1->numRows() == childStripHeight && !childDone) limit -= last;
    LT_ASSERT(scene0.getNumRows() == childStripHeight);
    // Once the child is exhausted the strip is finished from the held rows.
    int64_t end = rows - 1;
    if (!childDone) {
      const double ahead = std::ceil((limit - m_childY) / m_yFactor);
      end = std::min<int64_t>(rows - 1, int64_t{r} + saturatingCast<int32_t>(ahead) - 1);
    }
    const bool wrote = end >= r;
    if (wrote) {
      const LTIRect source(0, 0, m_stripBuffer0->numCols() - 1, m_stripBuffer0->numRows() + m_stripBuffer1->numRows() - 1);
      m_resampler->resample(buffer, LTIRect(0, r, cols - 1, int32_t(end)), m_stripBuffer0->buffer(),
                            m_stripBuffer1->buffer(), source, static_cast<float>(m_childScene.getX() - scene0.getX()),
                            static_cast<float>(m_childY - scene0.getY()), static_cast<float>(m_xFactor),
                            static_cast<float>(m_yFactor));
      const int32_t done = int32_t(end) - r + 1;
      r += done;
      m_childY += done * m_yFactor;
    }
    bool fetched = false;
    if (scene1.getY() + first < m_childY && !childDone) {
      std::swap(m_stripBuffer0, m_stripBuffer1);
      const LT_STATUS status = fetchStrip(m_stripBuffer1);
      if (status != LT_STS_Success) return status;
      fetched = true;
    }
    if (!wrote && !fetched) return LT_STS_MultiResSceneMapping;
  }
  return LT_STS_Success;
}

LT_STATUS LTIMultiResFilter::decodeEnd() {
  releaseStrips();
  if (m_mode == RowByRow || !m_childReadOpen) return LT_STS_Success;
  m_childReadOpen = false;
  return getPreviousStage()->readEnd();
}

}  // namespace Rastrel
