#pragma once
// An image source stands for one generation-3 image of a container: its
// header packet, its own copy of the image information and its
// georeferencing, and the mapping of rectangles and sizes to resolution
// levels in the coordinates of the image's virtual image.

#include "mg3_container.h"
#include "mg3_georef_data.h"

namespace Rastrel {

class MG3ImageSource {
 public:
  MG3ImageSource(MG3Container* container, lt_uint32 imageID) : m_container(container), m_imageID(imageID) {}
  MG3ImageSource(const MG3ImageSource&) = delete;
  MG3ImageSource& operator=(const MG3ImageSource&) = delete;
  virtual ~MG3ImageSource();

  // Once (2010 on a second call). Nothing throws out of it.
  virtual LT_STATUS initialize();
  virtual LT_STATUS mapRectToLevel(const LTIRect& rect, lt_int8 level, LTIRect& out) const;
  virtual LT_STATUS getDimsAtLevel(lt_int8 level, lt_uint32& width, lt_uint32& height) const;

  const MG3ImageInfo* getImageInfo() const { return m_imageInfo; }
  const MG3HeaderPacket* getHeaderPacket() const { return m_headerPacket; }
  MG3Container* getContainer() const { return m_container; }
  MG3Version getVersion() const { return m_container->getVersion(); }
  lt_uint32 getImageID() const { return m_imageID; }
  lt_uint32 getWidth() const { return m_width; }
  lt_uint32 getHeight() const { return m_height; }
  lt_uint8 getNumLevels() const;
  lt_uint16 getNumBands() const { return m_imageInfo->getNumBands(); }
  lt_uint32 getBytesPerSample() const { return m_imageInfo->getBytesPerSample(); }
  bool hasVirtualSupport() const;

  bool hasGeoData() const { return m_georef->hasGeoData(); }
  double getXRes() const { return m_georef->getXRes(); }
  double getYRes() const { return m_georef->getYRes(); }
  double getXUL() const { return m_georef->getXUL(); }
  double getYUL() const { return m_georef->getYUL(); }
  double getXLR() const { return m_georef->getXLR(); }
  double getYLR() const { return m_georef->getYLR(); }
  const LTIPixel* getTransparentDataPixel() const { return m_georef->getTransparentDataPixel(); }
  const LTIPixel* getDefaultDataPixel() const { return m_georef->getDefaultDataPixel(); }

 protected:
  bool isInitialized() const { return m_initialized; }

 private:
  LT_STATUS initializeSteps();

  MG3Container* m_container;
  bool m_initialized = false;
  lt_uint32 m_imageID;
  MG3ImageInfo* m_imageInfo = nullptr;
  const MG3HeaderPacket* m_headerPacket = nullptr;
  lt_uint32 m_width = 0;
  lt_uint32 m_height = 0;
  MG3GeorefData* m_georef = nullptr;
};

class MG3FileSimpleImageSource : public MG3ImageSource {
 public:
  MG3FileSimpleImageSource(MG3FileSimpleContainer* container, lt_uint32 imageID)
      : MG3ImageSource(container, imageID), m_fileContainer(container) {}
  ~MG3FileSimpleImageSource() override = default;

  // Opens the container's stream around the initialisation; a failed open
  // leaves the source untouched, so a later call tries again.
  LT_STATUS initialize() override;
  MG3FileSimpleContainer* getFileContainer() const { return m_fileContainer; }
  lt_int64 getFileSize() const { return m_fileContainer->getFileSize(); }

 private:
  MG3FileSimpleContainer* m_fileContainer;
};

}  // namespace Rastrel
