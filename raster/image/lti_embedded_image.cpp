/*
 * Places a child image stage at a pixel offset on a larger canvas. LTIGrowableBuffer and
 * LTIBandBufferSet give per-band scratch memory that only grows. LTIEmbeddedImage, a filter,
 * answers the canvas size and a geo-coordinate moved back by the offset. For each strip it paints
 * the background, then the child's overlapping pixels, either directly or merged through the
 * scratch memory with the transparent pixel. initialize must run before decoding. decodeBegin
 * records the scene's overlap with the child, decodeStrip keeps one child read open across
 * consecutive strips (tracked by an open flag, next row and strip index), and decodeEnd closes any
 * read left open.
 */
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

// m_size always takes the request. A request within capacity keeps the memory and reports whether
// any exists, so resize(0) on a buffer never grown answers false. A larger request reallocates to
// exactly that size, and a failed realloc frees the old block and leaves the buffer empty.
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
    // Makes one empty buffer per band; the band pointers stay null until reserve.
    for (uint16_t b = 0; b < m_numBands; ++b) m_buffers.push_back(std::make_unique<LTIGrowableBuffer>());
    m_bandData.assign(m_numBands, nullptr);
    return 0;
  });
}

// Each band needs numPixels x its sample bytes, worked out in 64 bits. For example, 2^30 pixels of
// 4-byte samples give 2^32 bytes, past uint32, so that band counts as absent and its buffer is
// left unchanged. Every band is tried even after one fails. Band pointers are refreshed from the
// buffers (null after a failed growth), and the flag records whether any band reallocated.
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

// RGB, CMYK and grayscale need fixed band counts; multispectral takes any count.
bool supportedColorSpace(LTIColorSpace space, uint16_t bands) {
  return (space == LTI_COLORSPACE_RGB && bands == 3) || (space == LTI_COLORSPACE_CMYK && bands == 4) ||
         (space == LTI_COLORSPACE_GRAYSCALE && bands == 1) || space == LTI_COLORSPACE_MULTISPECTRAL;
}

std::unique_ptr<LTIPixel> copyPixel(const LTIPixel* pixel) {
  return pixel != nullptr ? throwOnExhaustedMemory([&] { return std::make_unique<LTIPixel>(*pixel); }) : nullptr;
}

// Whether two pixel descriptions lay out their samples alike.
bool sameSampleSizes(const LTIPixel& a, const LTIPixel& b) {
  // Only band counts and bytes per sample are compared, not data types.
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
  // Remembered so initialize can tell a child without georeferencing apart from a failed copy.
  m_childWithoutGeoCoord = child != nullptr && child->getGeoCoord() == nullptr;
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
  // The canvas origin moves back by the offset in child pixel units. x 1000, x resolution 2 and
  // xPos 10 give 980; y 5000, y resolution -1 and yPos 20 give 5020.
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
  // A child that had no geo-coordinate when the canvas was made cannot be
  // placed; otherwise a missing canvas geo-coordinate means memory ran out.
  if (!m_embeddedGeoCoord) return m_childWithoutGeoCoord ? LT_STS_Unsupported : LT_STS_OutOfMemory;
  // Properties are copied from the child first, then the size and geo-coordinate are overridden
  // with the canvas's. The default pixel is set before setFillBackground so that background
  // filling finds it.
  status = copyProperties(child);
  if (status == LT_STS_Success) status = setDimensions(m_canvasWidth, m_canvasHeight);
  if (status == LT_STS_Success) status = setGeoCoord(*m_embeddedGeoCoord);
  if (status == LT_STS_Success) status = setDefaultDataPixel(m_backgroundPixel.get());
  if (status == LT_STS_Success) status = setTransparentDataPixel(m_transparentPixel.get());
  if (status == LT_STS_Success) status = setFillBackground(m_backgroundPixel != nullptr);
  // Band buffers are made here only when none were supplied earlier.
  if (status == LT_STS_Success && m_bandBuffers == nullptr) status = setBandBuffers(nullptr);
  return status;
}

// A supplied set is borrowed, and any owned set is deleted. Passing null keeps an owned set or
// builds one from the pixel properties, which requires initialize to have set them. A borrowed set
// is then replaced, not deleted.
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
  // Turning filling on without a background pixel copies the default pixel, or else creates a
  // background pixel and makes it the default. Turning filling off keeps the pixel.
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

// Offsets scale with magnification and are rounded: xPos 12 at magnification 0.25 gives 3.
int32_t LTIEmbeddedImage::getChildColOffset(double mag) const { return roundToInt(m_xPos * mag); }
int32_t LTIEmbeddedImage::getChildRowOffset(double mag) const { return roundToInt(m_yPos * mag); }

// Gives the child's half-open rectangle in canvas pixels at mag, which must be finite and
// positive. A 100 x 60 child with xPos 12 and yPos 8 at magnification 0.5, answering 50 x 30,
// spans columns 6 to 56 and rows 4 to 34.
bool LTIEmbeddedImage::childCanvasSpan(double mag, Span& span) const {
  if (!hasPreviousStage() || !std::isfinite(mag) || !(mag > 0)) return false;
  const LTIImageStage& child = *getPreviousStage();
  uint32_t width = 0, height = 0;
  if (child.getDimsAtMag(mag, width, height) != LT_STS_Success) return false;
  // A reader may answer a magnification between its own with the size of
  // the nearest one it has; the child never covers more than its own
  // extent at the magnification.
  const int64_t cols = std::min<int64_t>(width, saturatingCast<int64_t>(std::ceil(child.getWidth() * mag)));
  const int64_t rows = std::min<int64_t>(height, saturatingCast<int64_t>(std::ceil(child.getHeight() * mag)));
  span.x0 = getChildColOffset(mag);
  span.y0 = getChildRowOffset(mag);
  span.x1 = span.x0 + cols;
  span.y1 = span.y0 + rows;
  return !span.empty();
}

// Gives the scene's overlap with the child, in child pixels. With the span above, a scene of
// columns 0 to 40 and rows 0 to 20 gives columns 0 to 34 and rows 0 to 16. No overlap answers
// false.
bool LTIEmbeddedImage::childSpanOf(const LTIScene& scene, Span& span) const {
  Span child;
  if (!scene.isWellFormed() || !childCanvasSpan(scene.getMag(), child)) return false;
  const int64_t col = scene.getUpperLeftCol();
  const int64_t row = scene.getUpperLeftRow();
  span.x0 = std::max(col, child.x0) - child.x0;
  span.y0 = std::max(row, child.y0) - child.y0;
  span.x1 = std::min(col + scene.getNumCols(), child.x1) - child.x0;
  span.y1 = std::min(row + scene.getNumRows(), child.y1) - child.y0;
  return !span.empty();
}

namespace {

// Turns a half-open span into a scene's upper-left corner and counts.
LTIScene sceneOf(int64_t x0, int64_t y0, int64_t x1, int64_t y1, double mag) {
  return LTIScene(double(x0), double(y0), double(x1 - x0), double(y1 - y0), mag);
}

}  // namespace

bool LTIEmbeddedImage::mapSceneToChild(const LTIScene& scene, LTIScene& childScene) const {
  Span span;
  if (!childSpanOf(scene, span)) return false;
  childScene = sceneOf(span.x0, span.y0, span.x1, span.y1, scene.getMag());
  return true;
}

int64_t LTIEmbeddedImage::getChildEndRow(double mag) const {
  Span span;
  return childCanvasSpan(mag, span) ? span.y1 : getChildRowOffset(mag);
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
  // A scene that misses the child still begins successfully; its strips get only the background
  // fill, if any.
  m_sceneIntersects = childSpanOf(m_scene, m_childSpan);
  if (!m_sceneIntersects) return LT_STS_Success;
  m_childScene = sceneOf(m_childSpan.x0, m_childSpan.y0, m_childSpan.x1, m_childSpan.y1, scene.getMag());
  // A zero strip height is refused only when the child is to be read.
  if (getStripHeight() == 0) return LT_STS_Unsupported;
  return LT_STS_Success;
}

LT_STATUS LTIEmbeddedImage::beginChildRead(const Span& rows) {
  const LT_STATUS status = getPreviousStage()->readBegin(sceneOf(rows.x0, rows.y0, rows.x1, rows.y1, m_scene.getMag()));
  // The rows are recorded even when readBegin fails, but only a success marks the read open.
  m_childReadOpen = status == LT_STS_Success;
  m_childRead = rows;
  m_childNextRow = rows.y0;
  m_childStrip = 0;
  return status;
}

LT_STATUS LTIEmbeddedImage::endChildRead() {
  // The read is marked closed first, so a failing readEnd is not tried again from decodeEnd.
  m_childReadOpen = false;
  return getPreviousStage()->readEnd();
}

// Each strip takes the child's pixels of its own rows and columns, so a
// canvas pixel shows the same child pixel whatever scene it is read in.
LT_STATUS LTIEmbeddedImage::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  if (m_fillBackground) {
    // The background goes in first, and child pixels are then written over it.
    const LT_STATUS status = fillWithDefaultDataPixel(stripScene, buffer);
    if (status != LT_STS_Success) return status;
  }
  // A strip at a different magnification from decodeBegin's gets the background only.
  if (!m_sceneIntersects || stripScene.getMag() != m_scene.getMag()) return LT_STS_Success;
  Span part;
  if (!childSpanOf(stripScene, part)) return LT_STS_Success;
  // The strip's overlap is narrowed to the child span recorded for the scene.
  part.x0 = std::max(part.x0, m_childSpan.x0);
  part.y0 = std::max(part.y0, m_childSpan.y0);
  part.x1 = std::min(part.x1, m_childSpan.x1);
  part.y1 = std::min(part.y1, m_childSpan.y1);
  if (part.empty()) return LT_STS_Success;
  return readChildRows(buffer, stripScene, part);
}

// Reads the child's pixels of one strip into their window of the buffer. The
// child is read in strips that line up with the canvas's: one read from the
// child's first row when that strip takes a whole child strip, otherwise one
// of the first strip's rows alone and another from the next strip boundary.
// A child strip that differs from the rows needed (a child keeping strips
// of its own) gives way to a read of exactly those rows.
LT_STATUS LTIEmbeddedImage::readChildRows(LTISceneBuffer& buffer, const LTIScene& stripScene, const Span& part) {
  const double mag = m_scene.getMag();
  // Finds where the child's part lands in the strip buffer: part.x0 0, child column offset 6 and
  // strip column 0 give xOffset 6.
  const int64_t xOffset = part.x0 + getChildColOffset(mag) - stripScene.getUpperLeftCol();
  const int64_t yOffset = part.y0 + getChildRowOffset(mag) - stripScene.getUpperLeftRow();
  const int64_t cols = part.x1 - part.x0;
  const int64_t rows = part.y1 - part.y0;
  if (xOffset < 0 || yOffset < 0 || xOffset + cols > buffer.getWindowNumCols() ||
      yOffset + rows > buffer.getWindowNumRows())
    return LT_STS_SceneBufferTooSmall;
  LTISceneBuffer target(buffer, uint32_t(xOffset), uint32_t(yOffset), uint32_t(cols), uint32_t(rows));
  LTIImageStage& child = *getPreviousStage();
  const uint32_t sh = getStripHeight();
  LT_STATUS status = LT_STS_Success;
  // An open read continues only when this part starts at its next row and spans the same columns.
  const bool inStep = m_childReadOpen && part.y0 == m_childNextRow && part.x0 == m_childRead.x0 &&
                      part.x1 == m_childRead.x1;
  if (!inStep) {
    if (m_childReadOpen && (status = endChildRead()) != LT_STS_Success) return status;
    Span read = part;
    // A full strip height of rows, or rows reaching the child's end, read through to the child's
    // last row. Otherwise only the part's rows are read, and the read restarts at the next
    // boundary once they are done. For example, a 16-row strip holds only 12 child rows when the
    // child starts at canvas row 4.
    if (rows == int64_t{sh} || part.y1 == m_childSpan.y1) read.y1 = m_childSpan.y1;
    if ((status = beginChildRead(read)) != LT_STS_Success) return status;
  }
  const LTIScene wanted = sceneOf(part.x0, part.y0, part.x1, part.y1, mag);
  // Past the child's last strip, a default-constructed scene stands in for the comparison below.
  const LTIScene childStrip =
      m_childStrip < child.getNumStrips() ? child.getStripScene(m_childStrip) : LTIScene();
  if (childStrip.getMag() != mag || childStrip.getUpperLeftCol() != wanted.getUpperLeftCol() ||
      childStrip.getUpperLeftRow() != wanted.getUpperLeftRow() ||
      childStrip.getNumCols() != wanted.getNumCols() || childStrip.getNumRows() != wanted.getNumRows()) {
    // On a mismatch the open read is ended and exactly the wanted rows are read on their own. The
    // next strip then finds no open read and begins a new one.
    if ((status = endChildRead()) != LT_STS_Success) return status;
    return readChildSceneInto(target, wanted);
  }
  // The child strip index advances before the read; m_childNextRow advances only after the read
  // succeeds.
  ++m_childStrip;
  status = readChildStripInto(target, childStrip, false);
  if (status != LT_STS_Success) return status;
  m_childNextRow = part.y1;
  // A read that still has rows left stays open for the next strip.
  if (part.y1 < m_childRead.y1) return LT_STS_Success;
  if ((status = endChildRead()) != LT_STS_Success) return status;
  // The child's first strip was read alone: its read goes on from the next
  // strip boundary.
  if (part.y1 < m_childSpan.y1) {
    Span rest = m_childSpan;
    rest.y0 = part.y1;
    return beginChildRead(rest);
  }
  return LT_STS_Success;
}

LT_STATUS LTIEmbeddedImage::readChildSceneInto(LTISceneBuffer& target, const LTIScene& scene) {
  return readChildStripInto(target, scene, true);
}

// The child's pixels of the scene into the target window, of the same size:
// straight, or through scratch memory sized from the child's scene and
// merged with the transparent pixel. A whole read begins and ends the child's
// read itself; otherwise the scene is the child's next strip.
LT_STATUS LTIEmbeddedImage::readChildStripInto(LTISceneBuffer& target, const LTIScene& scene, bool whole) {
  LTIImageStage& child = *getPreviousStage();
  const LTIPixel* transparent = getTransparentDataPixel();
  if (transparent == nullptr) return whole ? child.read(scene, target) : child.readStrip(target, scene);
  // Scratch needs band buffers and a pixel count within uint32. Without them, or if reserving
  // fails, no merge is possible.
  const uint64_t pixels = uint64_t(scene.getNumCols()) * uint64_t(scene.getNumRows());
  if (m_bandBuffers == nullptr || pixels > std::numeric_limits<uint32_t>::max() ||
      !m_bandBuffers->reserve(static_cast<uint32_t>(pixels)))
    return LT_STS_EmbeddedNoBuffer;
  if (!sameSampleSizes(m_bandBuffers->getPixelProps(), target.getPixelProps())) return LT_STS_DataTypeMismatch;
  // Scratch is zeroed before the child writes into it.
  m_bandBuffers->fill(0);
  LTISceneBuffer scratch(target.getPixelProps(), uint32_t(scene.getNumCols()), uint32_t(scene.getNumRows()),
                         m_bandBuffers->getBandData());
  const LT_STATUS status = whole ? child.read(scene, scratch) : child.readStrip(scratch, scene);
  if (status != LT_STS_Success) return status;
  // -1 is passed when fuzzy transparency is off; otherwise the scene's magnification is passed.
  const double mergeMag = m_fuzzyTransparency ? scene.getMag() : -1.0;
  return target.mergeWindow(scratch, transparent, mergeMag);
}

LT_STATUS LTIEmbeddedImage::decodeEnd() {
  // A read interrupted between the child's first and last strips leaves the
  // child's read open.
  return m_childReadOpen ? endChildRead() : LT_STS_Success;
}

}  // namespace Rastrel
