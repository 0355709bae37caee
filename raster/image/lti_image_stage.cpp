/*
 * Runs the strip-wise read. read checks the scene and buffer, then readBegin stores the full scene
 * and a strip marcher and calls decodeBegin. readStrips then cuts the buffer into one row window
 * per strip and passes each to readStrip, which decodes it and reports progress. readEnd calls
 * decodeEnd and drops the stored state. getNumStrips, getStripScene and getFullScene depend on
 * that state, so they are meaningful only between readBegin and a successful readEnd. Also holds
 * the reader defaults: scene cost in KiB, clipping through the navigator and world file loading.
 */
#include "lti_image_stage.h"

#include "lti_geo_coord.h"
#include "lti_type_dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Rastrel {

LTIStripMarcher::LTIStripMarcher(const LTIScene& scene, uint32_t stripHeight)
    : m_scene(scene),
      m_stripHeight(std::min<uint32_t>(std::max<uint32_t>(stripHeight, 1), std::numeric_limits<int32_t>::max())) {
  const uint64_t rows = static_cast<uint64_t>(std::max(scene.getNumRows(), 0));
  // Rounds up, and a negative row count counts as 0. For example, 100 rows with height 16 give
  // (100 + 15) / 16 = 7 strips.
  m_numStrips = static_cast<uint32_t>((rows + m_stripHeight - 1) / m_stripHeight);
}

LTIScene LTIStripMarcher::getStripScene(uint32_t index) const {
  const double y = m_scene.getUpperLeftY() + static_cast<double>(index) * m_stripHeight;
  // The last strip is cut to what remains. Scene y 0, height 100, index 6: y = 96, rows = min(16,
  // 4) = 4.
  const double rows = std::min<double>(m_stripHeight, m_scene.getUpperLeftY() + m_scene.getHeight() - y);
  return LTIScene(m_scene.getUpperLeftX(), y, m_scene.getWidth(), rows, m_scene.getMag());
}

// ---------------------------------------------------------------------------

LTIImageStage::~LTIImageStage() = default;

uint32_t LTIImageStage::getNumStrips() const {
  LT_ASSERT(m_stripMarcher != nullptr);
  // Outside a read there is no marcher, and 0 strips is reported.
  return m_stripMarcher ? m_stripMarcher->getNumStrips() : 0;
}

LTIScene LTIImageStage::getStripScene(uint32_t stripIndex) const {
  LT_ASSERT(m_stripMarcher != nullptr);
  return m_stripMarcher ? m_stripMarcher->getStripScene(stripIndex) : LTIScene();
}

const LTIScene& LTIImageStage::getFullScene() const {
  LT_ASSERT(m_fullScene != nullptr);
  // readStrips catches this exception type and turns it into its status code.
  if (!m_fullScene) throw LTUtilException(LT_STS_Failure);
  return *m_fullScene;
}

namespace {

// Values a scene must have before anything else looks at it.
LT_STATUS checkSceneValues(const LTIScene& scene) {
  // The magnification is checked before the scene shape, so a bad magnification is what the caller
  // hears even for a malformed scene.
  if (!std::isfinite(scene.getMag()) || !(scene.getMag() > 0)) return LT_STS_MagnificationOutOfRange;
  if (!scene.isWellFormed()) return LT_STS_SceneNotPlaceable;
  return LT_STS_Success;
}

}  // namespace

LT_STATUS LTIImageStage::checkSceneAndBuffer(const LTIScene& scene, const LTISceneBuffer& buffer) const {
  // The sizes are widened to 64 bits before comparing, so a window size above INT32_MAX is not
  // misread as negative.
  if (int64_t{buffer.getWindowNumCols()} < scene.getNumCols() ||
      int64_t{buffer.getWindowNumRows()} < scene.getNumRows())
    return LT_STS_SceneBufferTooSmall;
  // A stage without pixel properties cannot match any buffer.
  if (getPixelProps() == nullptr) return LT_STS_DataTypeMismatch;
  return getPixelProps()->checkCompatibility(buffer.getPixelProps());
}

LT_STATUS LTIImageStage::checkScene(const LTIScene& scene) const {
  LT_STATUS status = checkSceneValues(scene);
  if (status != LT_STS_Success) return status;
  // checkSceneValues has already ruled out non-finite magnifications; this adds the image's own
  // range.
  if (scene.getMag() < getMinMagnification() || scene.getMag() > getMaxMagnification())
    return LT_STS_MagnificationOutOfRange;
  LTINavigator navigator(*this, scene);
  if (!navigator.clipToImage()) return LT_STS_SceneNotPlaceable;
  // A clipped scene is refused only if it still differs from the wanted scene after both are
  // rounded, so differences that rounding removes do not count as clipping.
  if (navigator.getScene() != scene) {
    LTINavigator wanted(*this, scene);
    navigator.roundScene();
    wanted.roundScene();
    if (navigator.getScene() != wanted.getScene()) return LT_STS_SceneClipped;
  }
  return LT_STS_Success;
}

LT_STATUS LTIImageStage::read(const LTIScene& scene, LTISceneBuffer& buffer) {
  LT_STATUS status = checkSceneValues(scene);
  // The buffer is checked before readBegin, so no decoding starts for a buffer that is too small.
  if (status == LT_STS_Success) status = checkSceneAndBuffer(scene, buffer);
  if (status == LT_STS_Success) status = readBegin(scene);
  if (status != LT_STS_Success) return status;
  status = readStrips(buffer);
  if (status != LT_STS_Success) {
    // readEnd still runs to end the decode, but its own status is dropped.
    readEnd();  // the loop's failure is what the caller hears of
    return status;
  }
  return readEnd();
}

// Reads each strip into a window of the caller's buffer, in order.
LT_STATUS LTIImageStage::readStrips(LTISceneBuffer& buffer) {
  const uint32_t numStrips = getNumStrips();
  for (uint32_t i = 0; i < numStrips; ++i) {
    const LTIScene stripScene = getStripScene(i);
    // This is the strip's row within the full scene. Full y 10, strip 2 of height 16: y 42, offset
    // 32.
    const int32_t rowOffset = roundToInt(stripScene.getUpperLeftY() - getFullScene().getUpperLeftY());
    const int32_t numCols = stripScene.getNumCols();
    const int32_t numRows = stripScene.getNumRows();
    // An empty strip or one above the full scene has no window to read into.
    if (int64_t{numCols} * numRows <= 0 || rowOffset < 0) return LT_STS_EmptyStripWindow;
    try {
      // The window starts at column 0 and the strip's row offset within the caller's buffer.
      LTISceneBuffer window(buffer, 0, static_cast<uint32_t>(rowOffset), static_cast<uint32_t>(numCols),
                            static_cast<uint32_t>(numRows));
      const LT_STATUS status = readStrip(window, stripScene);
      if (status != LT_STS_Success) return status;
    } catch (const LTUtilException& e) {
      return e.getStatusCode();
    }
  }
  return LT_STS_Success;
}

LT_STATUS LTIImageStage::readBegin(const LTIScene& scene) {
  LT_STATUS status = checkScene(scene);
  if (status != LT_STS_Success) return status;
  try {
    m_fullScene = std::make_unique<LTIScene>(scene);
    // The strip height is taken once here, so changing it during a read does not affect the
    // current strip layout.
    m_stripMarcher = std::make_unique<LTIStripMarcher>(scene, getStripHeight());
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  // decodeBegin gets the stored copy, the same scene that getFullScene returns during the read.
  status = decodeBegin(*m_fullScene);
  if (status != LT_STS_Success) return status;
  // Reports 0 progress and gives the interrupt delegate its first chance to stop the read.
  return notifyDelegates(nullptr, false);
}

LT_STATUS LTIImageStage::readStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  LT_ASSERT(m_fullScene != nullptr);
  LT_ASSERT(int64_t{stripScene.getNumCols()} <= buffer.getWindowNumCols());
  LT_ASSERT(int64_t{stripScene.getNumRows()} <= buffer.getWindowNumRows());
  // Repeats the asserted checks so that builds without assertions still refuse a call outside a
  // read or a window too small for the strip.
  if (!m_fullScene) return LT_STS_Failure;
  if (!stripScene.isWellFormed() || int64_t{stripScene.getNumCols()} > buffer.getWindowNumCols() ||
      int64_t{stripScene.getNumRows()} > buffer.getWindowNumRows())
    return LT_STS_SceneBufferTooSmall;
  const LT_STATUS status = decodeStrip(buffer, stripScene);
  if (status != LT_STS_Success) return status;
  return notifyDelegates(&stripScene, false);
}

LT_STATUS LTIImageStage::readEnd() {
  LT_STATUS status = decodeEnd();
  // On any failure here the full scene and marcher are kept; they are released only when
  // everything succeeds.
  if (status != LT_STS_Success) return status;
  status = notifyDelegates(nullptr, true);
  if (status != LT_STS_Success) return status;
  m_fullScene.reset();
  m_stripMarcher.reset();
  return LT_STS_Success;
}

LT_STATUS LTIImageStage::notifyDelegates(const LTIScene* stripScene, bool done) {
  // The interrupt is checked before progress, and a non-success status from it aborts the read
  // step that called this.
  if (m_interrupt != nullptr) {
    const LT_STATUS status = m_interrupt->checkInterrupt();
    if (status != LT_STS_Success) return status;
  }
  if (m_progress == nullptr) return LT_STS_Success;
  double fraction = done ? 1.0 : 0.0;
  if (stripScene != nullptr && m_fullScene)
    fraction = (stripScene->getUpperLeftY() - m_fullScene->getUpperLeftY()) / m_fullScene->getHeight();
  return m_progress->reportProgress(static_cast<float>(fraction));
}

LT_STATUS LTIImageStage::fillWithDefaultDataPixel(const LTIScene& scene, LTISceneBuffer& buffer) const {
  const LTIPixel* pixel = getDefaultDataPixel();
  // With no default pixel, the buffer is left as it is and the call succeeds.
  return pixel != nullptr ? fillWithPixel(scene, buffer, *pixel) : LT_STS_Success;
}

LT_STATUS LTIImageStage::fillWithPixel(const LTIScene& scene, LTISceneBuffer& buffer, const LTIPixel& pixel) const {
  // The pixel must fit the buffer before anything is written; its colour
  // space does not matter for the fill.
  if (pixel.getDataType() != buffer.getPixelProps().getDataType()) return LT_STS_DataTypeMismatch;
  if (pixel.getNumBands() != buffer.getNumBands()) return LT_STS_BandCountMismatch;
  const int32_t width = scene.getNumCols();
  const int32_t height = scene.getNumRows();
  const LTISceneBuffer& bufferData = buffer;
  LT_ASSERT(width <= static_cast<int64_t>(bufferData.getWindowNumCols()));
  LT_ASSERT(height <= static_cast<int64_t>(bufferData.getWindowNumRows()));
  if (width < 0 || height < 0 || int64_t{width} > buffer.getWindowNumCols() ||
      int64_t{height} > buffer.getWindowNumRows())
    return LT_STS_SceneBufferTooSmall;
  // Bytes per sample follow from the data type; any other type is refused before anything is
  // written.
  uint32_t elementBytes = 0;
  switch (pixel.getDataType()) {
    case LTI_DATATYPE_UINT8: case LTI_DATATYPE_SINT8: elementBytes = 1; break;
    case LTI_DATATYPE_UINT16: case LTI_DATATYPE_SINT16: elementBytes = 2; break;
    case LTI_DATATYPE_UINT32: case LTI_DATATYPE_SINT32: case LTI_DATATYPE_FLOAT32: elementBytes = 4; break;
    case LTI_DATATYPE_FLOAT64: elementBytes = 8; break;
    default: LT_ASSERT(0); return LT_STS_UnsupportedDataType;
  }
  // Each band's sample is copied into every pixel of the window; the band counts were made equal
  // above.
  for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
    const void* value = pixel.getSampleValue(band);
    for (int32_t row = 0; row < height; ++row)
      for (int32_t col = 0; col < width; ++col)
        std::memcpy(buffer.getWindowBandPosition(static_cast<uint32_t>(col), static_cast<uint32_t>(row), band),
                    value, elementBytes);
  }
  return LT_STS_Success;
}

// ---------------------------------------------------------------------------

LT_STATUS LTIImageReader::setStripHeight(uint32_t stripHeight) {
  // The old height is kept when 0 is refused.
  if (stripHeight == 0) return LT_STS_Failure;
  m_stripHeight = stripHeight;
  return LT_STS_Success;
}

int64_t LTIImageReader::getSceneCost(const LTIScene& scene) const {
  // The cost is width × height × bytes per pixel in KiB. For example, 1000 × 1000 × 3 bytes =
  // 3,000,000 / 1024 = 2929. Without pixel properties it is 0.
  const int64_t width = saturatingCast<int64_t>(scene.getWidth());
  const int64_t height = saturatingCast<int64_t>(scene.getHeight());
  const int64_t bytesPerPixel = getPixelProps() != nullptr ? getPixelProps()->getNumBytesPerPixel() : 0;
  int64_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &bytes) || __builtin_mul_overflow(bytes, bytesPerPixel, &bytes))
    return std::numeric_limits<int64_t>::max() / 1024;
  return bytes / 1024;
}

bool LTIImageReader::clipScene(const LTIScene& scene, LTIScene& clipped) const {
  LTINavigator navigator(*this, scene);
  const bool ok = navigator.clipToImage();
  // The clipped scene is written even when clipping fails.
  clipped = navigator.getScene();
  return ok;
}

LT_STATUS LTIGeoImageReader::readWorldFile(const LTFileSpec* fileSpec, LTIOStreamInf* stream, bool& found) {
  found = false;
  if (!m_useWorldFile) return LT_STS_Success;
  // The world file is read into a copy of the current geo-coordinate, or a default one, so the
  // stage keeps its old coordinate unless reading succeeds.
  LTIGeoCoord geo = getGeoCoord() != nullptr ? *getGeoCoord() : LTIGeoCoord();
  LT_STATUS status = LT_STS_Success;
  // A stream takes precedence over a file spec; a stream that reads successfully always counts as
  // found.
  if (stream != nullptr) {
    status = geo.readWorldFile(*stream);
    if (status != LT_STS_Success) return status;
    found = true;
  } else if (fileSpec != nullptr) {
    status = geo.readWorldFile(*fileSpec, true, found);
    if (status != LT_STS_Success) return status;
  }
  // The geo-coordinate is set only when a world file was found; with neither source, the call
  // succeeds with found false.
  return found ? setGeoCoord(geo) : LT_STS_Success;
}

}  // namespace Rastrel
