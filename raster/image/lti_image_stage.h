// Images that can be read: the strip-wise read protocol, the reader base
// classes and the factory interface of image stages.
#pragma once

#include "lti_foundation.h"
#include "lti_image.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"

#include <cstdint>
#include <memory>

namespace Rastrel {

// Receives progress fractions from 0 to 1 during a read. A non-success status from it is returned
// up through read, which stops the strip loop.
class LTIProgressCallback {
public:
  virtual ~LTIProgressCallback() = default;
  virtual LT_STATUS reportProgress(float fractionDone) = 0;
};

// Asked before each progress report; a non-success status stops the read the same way.
class LTIInterruptCallback {
public:
  virtual ~LTIInterruptCallback() = default;
  virtual LT_STATUS checkInterrupt() = 0;
};

// Cuts a scene into strips of whole rows.
class LTIStripMarcher {
public:
  LTIStripMarcher(const LTIScene& scene, uint32_t stripHeight);
  uint32_t getNumStrips() const { return m_numStrips; }
  uint32_t getStripHeight() const { return m_stripHeight; }
  LTIScene getStripScene(uint32_t index) const;

private:
  // A copy of the whole scene, so the marcher does not depend on the caller's scene staying alive.
  LTIScene m_scene;
  uint32_t m_stripHeight;
  uint32_t m_numStrips;
};

// Reading follows readBegin, then readStrip for each strip in order, then readEnd, and read drives
// all three. Subclasses supply the decode phases, the strip height, scene cost and clipping.
class LTIImageStage : public LTIImage {
public:
  LTIImageStage() = default;
  ~LTIImageStage() override;

  // The delegates are stored as raw pointers and are not deleted by the stage, so they must
  // outlive any read that uses them.
  virtual void setProgressDelegate(LTIProgressCallback* delegate) { m_progress = delegate; }
  virtual void setInterruptDelegate(LTIInterruptCallback* delegate) { m_interrupt = delegate; }
  virtual LT_STATUS readBegin(const LTIScene& scene);
  virtual LT_STATUS readEnd();
  virtual LT_STATUS readStrip(LTISceneBuffer& buffer, const LTIScene& stripScene);
  virtual uint32_t getStripHeight() const = 0;
  virtual LT_STATUS setStripHeight(uint32_t stripHeight) = 0;
  virtual int64_t getSceneCost(const LTIScene& scene) const = 0;
  virtual bool clipScene(const LTIScene& scene, LTIScene& clipped) const = 0;
  // Meaningful only during a read; outside one, 0 strips and an empty scene are returned.
  virtual uint32_t getNumStrips() const;
  virtual LTIScene getStripScene(uint32_t stripIndex) const;
  virtual LT_STATUS setDefaultDataPixel(const LTIPixel* pixel) { return LTIImage::setDefaultDataPixel(pixel); }
  virtual LT_STATUS setTransparentDataPixel(const LTIPixel* pixel) {
    return LTIImage::setTransparentDataPixel(pixel);
  }
  virtual LT_STATUS setGeoCoord(const LTIGeoCoord& geo) { return LTIImage::setGeoCoord(geo); }
  // Clears only this stage's metadata; filters also clear their previous stage's.
  virtual LT_STATUS removeAllMetadata() { return getWritableMetadata().removeAll(); }
  virtual LTIProgressCallback* getProgressDelegate() const { return m_progress; }
  virtual LTIInterruptCallback* getInterruptDelegate() const { return m_interrupt; }

  // Reads a scene into the buffer's window, strip by strip.
  LT_STATUS read(const LTIScene& scene, LTISceneBuffer& buffer);
  // Throws LTUtilException when called outside a read.
  const LTIScene& getFullScene() const;

  LT_STATUS fillWithDefaultDataPixel(const LTIScene& scene, LTISceneBuffer& buffer) const;
  LT_STATUS fillWithPixel(const LTIScene& scene, LTISceneBuffer& buffer, const LTIPixel& pixel) const;

  // What a concrete stage implements; only the read phases call them (and
  // stages that forward to an inner stage).
  virtual LT_STATUS decodeBegin(const LTIScene& scene) = 0;
  virtual LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) = 0;
  virtual LT_STATUS decodeEnd() = 0;

private:
  LT_STATUS checkSceneAndBuffer(const LTIScene& scene, const LTISceneBuffer& buffer) const;
  LT_STATUS checkScene(const LTIScene& scene) const;
  LT_STATUS readStrips(LTISceneBuffer& buffer);
  LT_STATUS notifyDelegates(const LTIScene* stripScene, bool done);

  // Set by readBegin and released by a readEnd that succeeds.
  std::unique_ptr<LTIStripMarcher> m_stripMarcher;
  std::unique_ptr<LTIScene> m_fullScene;
  LTIProgressCallback* m_progress = nullptr;
  LTIInterruptCallback* m_interrupt = nullptr;
};

class LTIImageReader : public LTIImageStage {
public:
  LTIImageReader() = default;

  uint32_t getStripHeight() const override { return m_stripHeight; }
  // A height of 0 is refused with 1 and the old height kept.
  LT_STATUS setStripHeight(uint32_t stripHeight) override;
  int64_t getSceneCost(const LTIScene& scene) const override;
  bool clipScene(const LTIScene& scene, LTIScene& clipped) const override;
  virtual int32_t getReaderHint() const { return 0; }

private:
  // Strips are 16 rows high until setStripHeight is called.
  uint32_t m_stripHeight = 16;
};

class LTIGeoImageReader : public LTIImageReader {
public:
  explicit LTIGeoImageReader(bool useWorldFile) : m_useWorldFile(useWorldFile) {}

  bool getUseWorldFile() const { return m_useWorldFile; }
  LT_STATUS readWorldFile(const LTFileSpec* fileSpec, LTIOStreamInf* stream, bool& found);
  LT_STATUS readWorldFile(const LTFileSpec* fileSpec, bool& found) { return readWorldFile(fileSpec, nullptr, found); }

private:
  // Fixed at construction; when false, readWorldFile does nothing and reports nothing found.
  bool m_useWorldFile;
};

class LTIImageStageManager {
public:
  LTIImageStageManager() = default;
  virtual ~LTIImageStageManager() = default;
  // Stages are created and released by index; the shown code does not check the index against
  // getNumImages.
  virtual LT_STATUS createImageStage(uint32_t index, LTIImageStage*& stage) = 0;
  virtual LT_STATUS releaseImageStage(uint32_t index, LTIImageStage* stage) = 0;
  uint32_t getNumImages() const { return m_numImages; }
  void setNumImages(uint32_t numImages) { m_numImages = numImages; }

private:
  uint32_t m_numImages = 0;
};

}  // namespace Rastrel
