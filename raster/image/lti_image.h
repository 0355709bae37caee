// The root of the image classes: size, pixel properties, special pixels,
// magnification range, geo-coordinate, name and metadata of one image.
#pragma once

#include "lti_foundation.h"
#include "lti_geo_coord.h"
#include "lti_metadata_record.h"
#include "lti_pixel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Rastrel {

class LTIImage {
public:
  LTIImage();
  LTIImage(const LTIImage&) = delete;
  LTIImage& operator=(const LTIImage&) = delete;
  virtual ~LTIImage();

  virtual LT_STATUS initialize();
  // 2020 for a magnification that is not finite or not > 0 and for a size
  // beyond 2^31 - 1; the outputs are written only on success.
  virtual LT_STATUS getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const;
  virtual int64_t getFileSize() const = 0;
  virtual LT_STATUS getDimAtMagFloor(double dim, double mag, double& result) const;
  virtual LT_STATUS getDimAtMagCeil(double dim, double mag, double& result) const;

  uint32_t getWidth() const { return m_width; }
  uint32_t getHeight() const { return m_height; }
  const LTIPixel* getPixelProps() const { return m_pixelProps.get(); }
  uint16_t getNumBands() const { return m_pixelProps ? m_pixelProps->getNumBands() : 0; }
  LTIColorSpace getColorSpace() const;
  LTIDataType getDataType() const;
  const LTIPixel* getDefaultDataPixel() const { return m_defaultDataPixel.get(); }
  const LTIPixel* getTransparentDataPixel() const { return m_transparentDataPixel.get(); }
  const LTIPixel* getDynamicRangeMin() const { return m_dynamicRangeMin.get(); }
  const LTIPixel* getDynamicRangeMax() const { return m_dynamicRangeMax.get(); }
  const LTIPixelLookupTable* getPixelLookupTable() const { return m_lookupTable.get(); }
  double getMinMagnification() const { return m_minMag; }
  double getMaxMagnification() const { return m_maxMag; }
  const LTIGeoCoord* getGeoCoord() const { return m_geoCoord.get(); }
  bool isGeoCoordImplicit() const { return m_geoCoordImplicit; }
  const char* getName() const { return m_hasName ? m_name.c_str() : nullptr; }
  const LTIMetadataDatabase& getMetadata() const { return *m_metadata; }
  LTIMetadataDatabase& getWritableMetadata() { return *m_metadata; }
  bool getRowSampling() const { return m_rowSampling; }
  void setRowSampling(bool rowSampling) { m_rowSampling = rowSampling; }

  LT_STATUS setPixelProps(const LTIPixel& pixel);
  LT_STATUS setDimensions(uint32_t width, uint32_t height);
  LT_STATUS setDefaultDataPixel(const LTIPixel* pixel);
  LT_STATUS setTransparentDataPixel(const LTIPixel* pixel);
  LT_STATUS setPixelLookupTable(const LTIPixelLookupTable* table);
  LT_STATUS setGeoCoord(const LTIGeoCoord& geo);
  LT_STATUS setDefaultGeoCoord();
  LT_STATUS setDynamicRange(const LTIPixel& dmin, const LTIPixel& dmax);
  LT_STATUS setDefaultDynamicRange();
  LT_STATUS setMagnificationRange(double minMag, double maxMag);
  LT_STATUS setName(const char* name);

  // 2020 for a magnification that is not finite, not > 0 or outside
  // [getMinMagnification(), getMaxMagnification()]; 0 otherwise.
  LT_STATUS checkMagnification(double mag) const;
  // 2020 unless both sizes lie in 1 .. 2^31 - 1 (what Java's int holds).
  static LT_STATUS checkDims(uint64_t width, uint64_t height);
  // The largest magnification 2^k, k at most `maxUp`, at which an image of
  // this size keeps both sizes within 2^31 - 1 (1 when even that does not).
  static double fittingMaxMagnification(uint32_t width, uint32_t height, int maxUp = 20);

  LT_STATUS copyProperties(const LTIImage& other);
  LT_STATUS getPrecisionFromMetadata(LTIDataType dataType, uint8_t& bits) const;
  uint8_t getMetadataPrecision(LTIDataType dataType) const;
  bool isFullDynamicRange() const;
  // A new pixel owned by the caller.
  LTIPixel* createBackgroundPixel() const;
  void getGeoPosition(int32_t position, double& x, double& y) const;
  uint64_t getUncompressedSize() const;
  LT_STATUS writeImageMetadata();
  LT_STATUS writeDynamicRangeMetadata();

private:
  template <typename T> LT_STATUS replaceCopy(std::unique_ptr<T>& field, const T* source);
  std::unique_ptr<LTIGeoCoord> makeDefaultGeoCoord() const;
  // Bits per sample from the metadata; false when neither rule applies.
  LT_STATUS precisionFromRecords(LTIDataType dataType, uint8_t& bits, bool& found) const;

  uint32_t m_width = 0;
  uint32_t m_height = 0;
  std::unique_ptr<LTIPixel> m_pixelProps;
  std::unique_ptr<LTIPixel> m_defaultDataPixel;
  std::unique_ptr<LTIPixel> m_transparentDataPixel;
  std::unique_ptr<LTIPixel> m_dynamicRangeMin;
  std::unique_ptr<LTIPixel> m_dynamicRangeMax;
  double m_minMag = 1.0;
  double m_maxMag = 1.0;
  std::unique_ptr<LTIGeoCoord> m_geoCoord;
  std::unique_ptr<LTIMetadataDatabase> m_metadata;
  std::unique_ptr<LTIPixelLookupTable> m_lookupTable;
  std::string m_name;
  bool m_hasName = false;
  bool m_rowSampling = true;
  bool m_geoCoordImplicit = false;
};

}  // namespace Rastrel
