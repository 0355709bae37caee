// Places a stage (the child) at a fractional position inside a larger canvas:
// reads of the canvas give the child's pixels where the scene meets the
// child, and the background elsewhere. Also the reusable per-band scratch
// memory into which a child strip is read before it is merged.
#pragma once

#include "lti_image_filter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Rastrel {

// C-heap memory that grows and never shrinks.
class LTIGrowableBuffer {
public:
  LTIGrowableBuffer() = default;
  ~LTIGrowableBuffer();
  LTIGrowableBuffer(const LTIGrowableBuffer&) = delete;
  LTIGrowableBuffer& operator=(const LTIGrowableBuffer&) = delete;

  // Makes n bytes usable; false when there is no memory (the old memory is
  // then released).
  bool resize(uint32_t bytes);
  void fill(uint8_t value);
  uint8_t* getData() const { return m_data; }
  uint32_t getSize() const { return m_size; }
  bool wasReallocated() const { return m_reallocated; }

private:
  uint32_t m_capacity = 0;
  uint32_t m_size = 0;
  uint8_t* m_data = nullptr;
  bool m_reallocated = false;
};

class LTIBandBufferSet {
public:
  // Throws LTUtilException(8) when memory runs out.
  explicit LTIBandBufferSet(const LTIPixel& pixelProps);
  LTIBandBufferSet(const LTIBandBufferSet&) = delete;
  LTIBandBufferSet& operator=(const LTIBandBufferSet&) = delete;

  // Sizes every band for the number of pixels; true when every band has
  // memory. Sizes beyond 32 bits give false.
  bool reserve(uint32_t numPixels);
  void fill(uint8_t value);
  void** getBandData() { return m_bandData.data(); }
  void* getBandBuffer(uint16_t band) const { return band < m_numBands ? m_bandData[band] : nullptr; }
  bool wasReallocated() const { return m_reallocated; }
  const LTIPixel& getPixelProps() const { return *m_pixelProps; }

private:
  std::vector<std::unique_ptr<LTIGrowableBuffer>> m_buffers;
  std::unique_ptr<LTIPixel> m_pixelProps;
  uint16_t m_numBands;
  std::vector<void*> m_bandData;
  bool m_reallocated = false;
};

class LTIEmbeddedImage : public LTIImageFilter {
public:
  // Positions are those of the child's upper-left pixel in canvas pixels at
  // magnification 1; they may be fractional or negative. Pixels are copied.
  LTIEmbeddedImage(LTIImageStage* child, uint32_t canvasWidth, uint32_t canvasHeight, double xPos, double yPos,
                   const LTIPixel* backgroundPixel, const LTIPixel* transparentPixel, bool takeOwnership);
  ~LTIEmbeddedImage() override;

  LT_STATUS initialize() override;
  int64_t getSceneCost(const LTIScene& scene) const override;
  bool clipScene(const LTIScene& scene, LTIScene& clipped) const override;

  // A shared set is used and not owned; null makes (or keeps) an own set.
  LT_STATUS setBandBuffers(LTIBandBufferSet* bandBuffers);
  LT_STATUS setFillBackground(bool on);
  bool getFillBackground() const { return m_fillBackground; }
  LT_STATUS setFuzzyTransparency(bool on);
  bool getFuzzyTransparency() const { return m_fuzzyTransparency; }

  // The scene's pixels that the child covers, in the child's pixels (whole
  // rows and columns); false when there are none. A canvas pixel belongs to
  // the child by one rule whatever the scene: its column less the column
  // offset lies in [0, child columns at the magnification), the same for
  // rows, the child's columns at a magnification being its own at it but at
  // most ceil(width x magnification).
  bool mapSceneToChild(const LTIScene& scene, LTIScene& childScene) const;
  int32_t getChildColOffset(double mag) const;
  int32_t getChildRowOffset(double mag) const;
  // One past the last canvas row the child covers at the magnification
  // (the canvas row offset where it covers none).
  int64_t getChildEndRow(double mag) const;

  LT_STATUS decodeBegin(const LTIScene& scene) override;
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;
  LT_STATUS decodeEnd() override;

private:
  // Child pixels [x0, x1) x [y0, y1).
  struct Span {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
  };
  // The child's pixels at the magnification, as canvas pixels.
  bool childCanvasSpan(double mag, Span& span) const;
  // The child pixels of the scene's whole columns and rows.
  bool childSpanOf(const LTIScene& scene, Span& span) const;
  LT_STATUS beginChildRead(const Span& rows);
  LT_STATUS endChildRead();
  LT_STATUS readChildRows(LTISceneBuffer& buffer, const LTIScene& stripScene, const Span& part);
  LT_STATUS readChildSceneInto(LTISceneBuffer& target, const LTIScene& scene);
  LT_STATUS readChildStripInto(LTISceneBuffer& target, const LTIScene& scene, bool whole);

  std::unique_ptr<LTIGeoCoord> m_embeddedGeoCoord;
  bool m_childWithoutGeoCoord = false;
  uint32_t m_canvasWidth;
  uint32_t m_canvasHeight;
  double m_xPos;
  double m_yPos;
  LTIScene m_scene;
  LTIScene m_childScene;
  bool m_sceneIntersects = false;
  Span m_childSpan;             // the child pixels of the read in progress
  bool m_childReadOpen = false;
  Span m_childRead;             // the rows of the open child read
  int64_t m_childNextRow = 0;   // its next strip's first row
  uint32_t m_childStrip = 0;    // and that strip's index
  std::unique_ptr<LTIPixel> m_backgroundPixel;
  std::unique_ptr<LTIPixel> m_transparentPixel;
  LTIBandBufferSet* m_bandBuffers = nullptr;
  bool m_ownsBandBuffers = false;
  bool m_fillBackground = false;
  bool m_fuzzyTransparency = false;
};

}  // namespace Rastrel
