#pragma once
// MG3SingleImageReader: the image reader of one generation-3 image of a
// container. It fills the image model from the image's header, metadata and
// georeferencing and hands its reads to a decoder tool it makes on the first
// decode. No exception leaves it.

#include <memory>

#include "lti_mrsid_image_reader_base.h"

namespace Rastrel {

class MG3FileSimpleContainer;
class MG3FileSimpleImageSource;
class MG3FileSimplePlaneSource;
class MG3FileSimpleDecoderTool;

class MG3SingleImageReader : public MrSIDImageReaderBase {
 public:
  // Neither the container nor the world-file stream is owned; the container
  // outlives the reader.
  MG3SingleImageReader(MG3FileSimpleContainer* container, lt_uint32 imageID, LTIOStreamInf* worldFileStream,
                       int32_t usageOption1, int32_t usageOption2);
  ~MG3SingleImageReader() override;

  // 50601: colour space unknown or not fitting the band count; 50602: a
  // data type the reader cannot serve; 8: memory exhausted.
  LT_STATUS initialize() override;
  LT_STATUS getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const override;
  int64_t getFileSize() const override { return -1; }
  LT_STATUS getDimAtMagFloor(double dim, double mag, double& result) const override;
  LT_STATUS getDimAtMagCeil(double dim, double mag, double& result) const override;
  LT_STATUS setStripHeight(uint32_t stripHeight) override;
  // The first creates the decoder tool: 50603 for a first usage option
  // other than 1 to 4 (nothing is created then).
  LT_STATUS decodeBegin(const LTIScene& scene) override;
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;
  LT_STATUS decodeEnd() override;
  uint8_t getNumLevels() const override;
  void getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const override;
  // The plane source's memory model (2 full, 3 partial) once the first
  // decode has made it; 0 before.
  lt_int32 getMemoryModel() const;

 private:
  LT_STATUS setUp();
  LT_STATUS createImageSource();
  LT_STATUS createDecoderTool();
  LT_STATUS readMetadataBlock();
  LT_STATUS setSpecialPixels(const LTIPixel& pixel);
  LT_STATUS setRange(const LTIPixel& pixel);
  LT_STATUS setGeoPosition();

  MG3FileSimpleContainer* m_container;
  lt_uint32 m_imageID;
  LTIOStreamInf* m_worldFileStream;
  std::unique_ptr<MG3FileSimpleImageSource> m_imageSource;
  std::unique_ptr<MG3FileSimplePlaneSource> m_planeSource;
  std::unique_ptr<MG3FileSimpleDecoderTool> m_decoderTool;
};

}  // namespace Rastrel
