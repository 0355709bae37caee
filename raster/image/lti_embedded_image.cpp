#include "lti_embedded_image.h"

#include "lti_type_dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Rastrel {

LTIGrowableBuffer::~LTIGrowableBuffer() { std::free(m_data); }

bool LTIGrowableBuffer::resize(uint32_t bytes) {
  m_size = bytes;
  if (bytes <= m_capacity) {
    m_reallocated = false;
    return m_data != nullptr;
  }
  m_reallocated = true;
  void* grown = std::realloc(m_data, bytes);
  if (grown == nullptr) {
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
    return false;
  }
  m_data = static_cast<uint8_t*>(grown);
  m_capacity = bytes;
  return true;
}

void LTIGrowableBuffer::fill(uint8_t value) {
  if (m_data != nullptr) std::memset(m_data, value, m_size);
}

LTIBandBufferSet::LTIBandBufferSet(const LTIPixel& pixelProps)
    : m_numBands(pixelProps.getNumBands()) {
  throwOnExhaustedMemory([&] {
    m_pixelProps = std::make_unique<LTIPixel>(pixelProps);
    for (uint16_t b = 0; b < m_numBands; ++b) m_buffers.push_back(std::make_unique<LTIGrowableBuffer>());
    m_bandData.assign(m_numBands, nullptr);
    return 0;
  });
}

bool LTIBandBufferSet::reserve(uint32_t numPixels) {
  bool allPresent = true;
  m_reallocated = false;
  for (uint16_t b = 0; b < m_numBands; ++b) {
    const uint64_t bytes = uint64_t{numPixels} * m_pixelProps->getSample(b).getNumBytes();
    const bool present = bytes <= std::numeric_limits<uint32_t>::max() &&
                         m_buffers[b]->resize(static_cast<uint32_t>(bytes));
    m_reallocated = m_reallocated || m_buffers[b]->wasReallocated();
    m_bandData[b] = m_buffers[b]->getData();
    allPresent = allPresent && present;
  }
  return allPresent;
}

void LTIBandBufferSet::fill(uint8_t value) {
  for (auto& buffer : m_buffers) buffer->fill(value);
}

// ---------------------------------------------------------------------------

namespace {

bool supportedDataType(LTIDataType type) {
  return type == LTI_DATATYPE_UINT8 || type == LTI_DATATYPE_SINT8 || type == LTI_DATATYPE_UINT16 ||
         type == LTI_DATATYPE_SINT16 || type == LTI_DATATYPE_FLOAT32;
}

bool supportedColorSpace(LTIColorSpace space, uint16_t bands) {
  return (space == LTI_COLORSPACE_RGB && bands == 3) || (space == LTI_COLORSPACE_CMYK && bands == 4) ||
         (space == LTI_COLORSPACE_GRAYSCALE && bands == 1) || space == LTI_COLORSPACE_MULTISPECTRAL;
}

std::unique_ptr<LTIPixel> copyPixel(const LTIPixel* pixel) {
  return pixel != nullptr ? throwOnExhaustedMemory([&] { return std::make_unique<LTIPixel>(*pixel); }) : nullptr;
}

// Whether two pixel descriptions lay out their samples alike.
bool sameSampleSizes(const LTIPixel& a, const LTIPixel& b) {
  if (a.getNumBands() != b.getNumBands()) return false;
  for (uint16_t i = 0; i < a.getNumBands(); ++i)
    if (a.getSample(i).getNumBytes() != b.getSample(i).getNumBytes()) return false;
  return true;
}

}  // namespace

LTIEmbeddedImage::LTIEmbeddedImage(LTIImageStage* child, uint32_t canvasWidth, uint32_t canvasHeight, double xPos,
                                   double yPos, const LTIPixel* backgroundPixel, const LTIPixel* transparentPixel,
                                   bool takeOwnership)
    : LTIImageFilter(child, takeOwnership),
      m_canvasWidth(canvasWidth),
      m_canvasHeight(canvasHeight),
      m_xPos(xPos),
      m_yPos(yPos),
      m_backgroundPixel(copyPixel(backgroundPixel)),
      m_transparentPixel(copyPixel(transparentPixel)) {
  answerSizesFromOwnDimensions();
  if (child == nullptr || child->getGeoCoord() == nullptr) return;
  // The canvas's upper-left lies xPos and yPos child pixels before the child's.
  const LTIGeoCoord& geo = *child->getGeoCoord();
  try {
    m_embeddedGeoCoord = std::make_unique<LTIGeoCoord>(geo);
  } catch (const std::bad_alloc&) {
    return;
  } catch (const LTUtilException&) {
    return;
  }
  m_embeddedGeoCoord->setX(geo.getX() - geo.getXRes() * m_xPos);
  m_embeddedGeoCoord->setY(geo.getY() - geo.getYRes() * m_yPos);
}

LTIEmbeddedImage::~LTIEmbeddedImage() {
  if (m_ownsBandBuffers) delete m_bandBuffers;
}

LT_STATUS LTIEmbeddedImage::initialize() {
  LT_STATUS status = LTIImageFilter::initialize();
  if (status != LT_STS_Success) return status;
  const LTIImageStage& child = *getPreviousStage();
  if (!supportedDataType(child.getDataType())) return LT_STS_EmbeddedDataType;
  if (!supportedColorSpace(child.getColorSpace(), child.getNumBands())) return LT_STS_EmbeddedColorSpace;
  for (const LTIPixel* pixel : {m_backgroundPixel.get(), m_transparentPixel.get()}) {
    if (pixel == nullptr) continue;
    status = child.getPixelProps()->checkCompatibility(*pixel);
    if (status != LT_STS_Success) return status;
  }
  if (!m_embeddedGeoCoord) return LT_STS_OutOfMemory;
  status = copyProperties(child);
  if (status == LT_STS_Success) status = setDimensions(m_canvasWidth, m_canvasHeight);
  if (status == LT_STS_Success) status = setGeoCoord(*m_embeddedGeoCoord);
  if (status == LT_STS_Success) status = setDefaultDataPixel(m_backgroundPixel.get());
  if (status == LT_STS_Success) status = setTransparentDataPixel(m_transparentPixel.get());
  if (status == LT_STS_Success) status = setFillBackground(m_backgroundPixel != nullptr);
  if (status == LT_STS_Success && m_bandBuffers == nullptr) status = setBandBuffers(nullptr);
  return status;
}

LT_STATUS LTIEmbeddedImage::setBandBuffers(LTIBandBufferSet* bandBuffers) {
  if (bandBuffers != nullptr) {
    if (m_ownsBandBuffers) delete m_bandBuffers;
    m_bandBuffers = bandBuffers;
    m_ownsBandBuffers = false;
    return LT_STS_Success;
  }
  if (m_bandBuffers != nullptr && m_ownsBandBuffers) return LT_STS_Success;
  if (getPixelProps() == nullptr) return LT_STS_Unsupported;
  const LT_STATUS status = statusOfStep([&] {
    m_bandBuffers = new LTIBandBufferSet(*getPixelProps());
    return LT_STS_Success;
  });
  if (status != LT_STS_Success) return status;
  m_ownsBandBuffers = true;
  return LT_STS_Success;
}

LT_STATUS LTIEmbeddedImage::setFillBackground(bool on) {
  if (on && !m_backgroundPixel) {
    if (getDefaultDataPixel() != nullptr) {
      m_backgroundPixel = copyPixel(getDefaultDataPixel());
    } else {
      try {
        m_backgroundPixel.reset(createBackgroundPixel());
      } catch (const LTUtilException& e) {
        return e.getStatusCode();
      }
      const LT_STATUS status = setDefaultDataPixel(m_backgroundPixel.get());
      if (status != LT_STS_Success) return status;
    }
  }
  m_fillBackground = on;
  return LT_STS_Success;
}

LT_STATUS LTIEmbeddedImage::setFuzzyTransparency(bool on) {
  m_fuzzyTransparency = on;
  return LT_STS_Success;
}

int32_t LTIEmbeddedImage::getChildColOffset(double mag) const { return roundToInt(m_xPos * mag); }
int32_t LTIEmbeddedImage::getChildRowOffset(double mag) const { return roundToInt(m_yPos * mag); }

bool LTIEmbeddedImage::mapSceneToChild(const LTIScene& scene, LTIScene& childScene) const {
  if (!hasPreviousStage() || !scene.isWellFormed()) return false;
  const double mag = scene.getMag();
  LTINavigator navigator(*getPreviousStage(),
                         LTIScene(scene.getX() - getChildColOffset(mag), scene.getY() - getChildRowOffset(mag),
                                  scene.getWidth(), scene.getHeight(), mag));
  if (!navigator.clipToImage()) return false;
  childScene = navigator.getScene();
  return true;
}

int64_t LTIEmbeddedImage::getSceneCost(const LTIScene& scene) const {
  LTIScene childScene;
  return mapSceneToChild(scene, childScene) ? getPreviousStage()->getSceneCost(childScene) : 0;
}

bool LTIEmbeddedImage::clipScene(const LTIScene& scene, LTIScene& clipped) const {
  LTIScene childScene;
  return mapSceneToChild(scene, childScene) && getPreviousStage()->clipScene(childScene, clipped);
}

LT_STATUS LTIEmbeddedImage::decodeBegin(const LTIScene& scene) {
  m_scene = scene;
  m_firstStrip = 0;
  m_lastStrip = 0;
  m_sceneIntersects = mapSceneToChild(m_scene, m_childScene);
  if (!m_sceneIntersects) return LT_STS_Success;
  if (m_childScene.getNumRows() == 0 || m_childScene.getNumCols() == 0) {
    m_sceneIntersects = false;
    return LT_STS_Success;
  }
  const uint32_t sh = getStripHeight();
  if (sh == 0) return LT_STS_Unsupported;
  LT_ASSERT(sh / getPreviousStage()->getStripHeight() >= 1);
  // Rows of the scene's strip area where the child begins and ends.
  double start = getChildRowOffset(scene.getMag()) - m_scene.getY();
  double end = start + m_childScene.getHeight();
  if (start < 0) {
    start = 0;
    end = m_childScene.getHeight();
  }
  // A child beginning less than half a row before a strip boundary belongs
  // to the strip after it; one ending on a boundary, or less than half a
  // row after it, ends in the strip before.
  m_firstStrip = saturatingCast<int32_t>(start / sh);
  if (roundToInt(static_cast<double>(sh) * (m_firstStrip + 1.0) - start) == 0) ++m_firstStrip;
  m_lastStrip = saturatingCast<int32_t>(end / sh);
  if (roundToInt(end - static_cast<double>(sh) * m_lastStrip) == 0) {
    LT_ASSERT(m_lastStrip > 0);
    --m_lastStrip;
  }
  LT_ASSERT(m_firstStrip <= m_lastStrip);
  return LT_STS_Success;
}

LT_STATUS LTIEmbeddedImage::beginChildRead(const LTIScene& scene) {
  const LT_STATUS status = getPreviousStage()->readBegin(scene);
  m_childReadOpen = status == LT_STS_Success;
  return status;
}

LT_STATUS LTIEmbeddedImage::endChildRead() {
  m_childReadOpen = false;
  return getPreviousStage()->readEnd();
}

LT_STATUS LTIEmbeddedImage::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  if (m_fillBackground) {
    const LT_STATUS status = fillWithDefaultDataPixel(stripScene, buffer);
    if (status != LT_STS_Success) return status;
  }
  if (!m_sceneIntersects) return LT_STS_Success;
  const int32_t first = m_firstStrip--;
  const int32_t last = m_lastStrip--;
  if (first > 0 || last < 0) return LT_STS_Success;

  const double mag = stripScene.getMag();
  const LTIScene unclipped(stripScene.getX() - getChildColOffset(mag), stripScene.getY() - getChildRowOffset(mag),
                           stripScene.getWidth(), stripScene.getHeight(), mag);
  LTINavigator navigator(*getPreviousStage(), unclipped);
  const bool notEmpty = navigator.intersectScene(m_childScene);
  const LTIScene clipped = navigator.getScene();
  LT_ASSERT(notEmpty);
  LT_ASSERT(clipped.getNumRows() != 0);
  LT_ASSERT(clipped.getNumCols() != 0);
  LT_ASSERT(clipped.getNumCols() == m_childScene.getNumCols());
  if (!notEmpty || clipped.getNumRows() == 0 || clipped.getNumCols() == 0) return LT_STS_Success;

  const uint32_t sh = getStripHeight();
  LT_STATUS status = LT_STS_Success;
  if (first == 0) {
    status = beginChildRead(uint32_t(clipped.getNumRows()) == sh ? m_childScene : clipped);
    if (status != LT_STS_Success) return status;
  }
  status = readChildStrip(buffer, stripScene, unclipped, clipped);
  if (status != LT_STS_Success) return status;

  if (last == 0) return endChildRead();
  if (first == 0 && uint32_t(clipped.getNumRows()) < sh) {
    // Restart the child's read at this strip's lower boundary, so that its
    // strips line up with the canvas's from here on.
    status = endChildRead();
    if (status != LT_STS_Success) return status;
    return beginChildRead(LTIScene(m_childScene.getX(), m_childScene.getY() + clipped.getHeight(),
                                   m_childScene.getWidth(), m_childScene.getHeight() - clipped.getHeight(),
                                   m_childScene.getMag()));
  }
  return LT_STS_Success;
}

// Reads the child's part of the strip into its window of the buffer. The
// window is clipped to the strip: a child strip that reaches past it is read
// whole into scratch memory and only the part inside is merged.
LT_STATUS LTIEmbeddedImage::readChildStrip(LTISceneBuffer& buffer, const LTIScene& stripScene,
                                           const LTIScene& unclipped, const LTIScene& clipped) {
  const int64_t stripCols = stripScene.getNumCols();
  const int64_t stripRows = stripScene.getNumRows();
  const int64_t cols = clipped.getNumCols();
  const int64_t rows = clipped.getNumRows();
  int64_t xOffset = roundToInt(clipped.getX() - unclipped.getX());
  int64_t yOffset = roundToInt(clipped.getY() - unclipped.getY());
  if (xOffset + cols == stripCols + 1) --xOffset;
  if (yOffset + rows == stripRows + 1) --yOffset;
  xOffset = std::max<int64_t>(xOffset, 0);
  yOffset = std::max<int64_t>(yOffset, 0);
  const int64_t fitCols = std::max<int64_t>(0, std::min(cols, stripCols - xOffset));
  const int64_t fitRows = std::max<int64_t>(0, std::min(rows, stripRows - yOffset));
  if (fitCols == 0 || fitRows == 0) {
    LTISceneBuffer none(buffer, 0, 0, 0, 0);
    return readChildStripThroughScratch(none, 0, 0, clipped);
  }
  LTISceneBuffer target(buffer, static_cast<uint32_t>(xOffset), static_cast<uint32_t>(yOffset),
                        static_cast<uint32_t>(fitCols), static_cast<uint32_t>(fitRows));
  if (getTransparentDataPixel() == nullptr && fitCols == cols && fitRows == rows)
    return getPreviousStage()->readStrip(target, clipped);
  return readChildStripThroughScratch(target, static_cast<uint32_t>(fitCols), static_cast<uint32_t>(fitRows),
                                      clipped);
}

LT_STATUS LTIEmbeddedImage::readChildStripThroughScratch(LTISceneBuffer& target, uint32_t fitCols,
                                                         uint32_t fitRows, const LTIScene& clipped) {
  const uint64_t pixels = uint64_t(clipped.getNumCols()) * uint64_t(clipped.getNumRows());
  if (m_bandBuffers == nullptr || pixels > std::numeric_limits<uint32_t>::max() ||
      !m_bandBuffers->reserve(static_cast<uint32_t>(pixels)))
    return LT_STS_EmbeddedNoBuffer;
  if (!sameSampleSizes(m_bandBuffers->getPixelProps(), target.getPixelProps())) return LT_STS_DataTypeMismatch;
  m_bandBuffers->fill(0);
  LTISceneBuffer scratch(target.getPixelProps(), uint32_t(clipped.getNumCols()), uint32_t(clipped.getNumRows()),
                         m_bandBuffers->getBandData());
  const LT_STATUS status = getPreviousStage()->readStrip(scratch, clipped);
  if (status != LT_STS_Success || fitCols == 0 || fitRows == 0) return status;
  const LTISceneBuffer source(scratch, 0, 0, fitCols, fitRows);
  const double mergeMag = m_fuzzyTransparency && getTransparentDataPixel() != nullptr ? clipped.getMag() : -1.0;
  return target.mergeWindow(source, getTransparentDataPixel(), mergeMag);
}

LT_STATUS LTIEmbeddedImage::decodeEnd() {
  // A read interrupted between the child's first and last strips leaves the
  // child's read open.
  return m_childReadOpen ? endChildRead() : LT_STS_Success;
}

}  // namespace Rastrel
