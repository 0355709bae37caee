#pragma once
// MG3GeorefData: the georeferencing record of one generation-3 image (a
// kind-3 metadata block): its position, z number and the transparent-data
// and default-data pixels it can carry.

#include "lti_io_stream.h"
#include "lti_pixel.h"

namespace Rastrel {

class MG3GeorefData {
 public:
  MG3GeorefData() = default;
  // Throw LTUtilException(8) when a pixel cannot be copied.
  MG3GeorefData(const MG3GeorefData& that);
  MG3GeorefData& operator=(const MG3GeorefData& that);
  ~MG3GeorefData();

  bool hasGeoData() const { return m_hasGeoData; }
  double getXUL() const { return m_xUL; }
  double getYUL() const { return m_yUL; }
  double getXLR() const { return m_xLR; }
  double getYLR() const { return m_yLR; }
  double getXRes() const { return m_xRes; }
  double getYRes() const { return m_yRes; }
  void getGeoData(double& xUL, double& yUL, double& xLR, double& yLR, double& xRes, double& yRes) const;
  void setGeoData(double xUL, double yUL, double xLR, double yLR, double xRes, double yRes);
  bool hasZNumber() const { return m_hasZNumber; }
  lt_uint32 getZNumber() const;
  void setZNumber(lt_uint32 zNumber);
  const LTIPixel* getTransparentDataPixel() const { return m_transparentDataPixel; }
  const LTIPixel* getDefaultDataPixel() const { return m_defaultDataPixel; }
  // Hold a copy (null: none); 2012 when the copy cannot be made.
  LT_STATUS setTransparentDataPixel(const LTIPixel* pixel);
  LT_STATUS setDefaultDataPixel(const LTIPixel* pixel);

  // Reads the record; a pixel takes the colour space the MG3 code maps to.
  LT_STATUS read(LTIOStreamInf& stream, lt_int32 colorSpaceCode);
  LT_STATUS write(LTIOStreamInf& stream) const;

 private:
  bool m_hasGeoData = false;
  double m_xUL = 0;
  double m_yUL = 0;
  double m_xLR = 0;
  double m_yLR = 0;
  double m_xRes = 0;
  double m_yRes = 0;
  LTIPixel* m_transparentDataPixel = nullptr;
  LTIPixel* m_defaultDataPixel = nullptr;
  bool m_hasZNumber = false;
  lt_uint32 m_zNumber = 0;
};

}  // namespace Rastrel
