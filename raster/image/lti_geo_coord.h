// Placement of an image on the ground, its metadata form and world files.
#pragma once

#include "lti_foundation.h"
#include "lti_metadata_record.h"

#include <string>

namespace Rastrel {

class LTIGeoCoord {
public:
  LTIGeoCoord() = default;
  LTIGeoCoord(double x, double y, double xRes, double yRes, double xRot, double yRot,
              const char* wkt = nullptr);
  LTIGeoCoord(const LTIGeoCoord& other) = default;
  LTIGeoCoord& operator=(const LTIGeoCoord& other) = default;
  ~LTIGeoCoord() = default;

  bool operator==(const LTIGeoCoord& other) const;
  bool operator!=(const LTIGeoCoord& other) const { return !(*this == other); }

  double getX() const { return m_x; }
  double getY() const { return m_y; }
  double getXRes() const { return m_xRes; }
  double getYRes() const { return m_yRes; }
  double getXRot() const { return m_xRot; }
  double getYRot() const { return m_yRot; }
  const char* getWKT() const { return m_hasWkt ? m_wkt.c_str() : nullptr; }
  void setX(double v) { m_x = v; }
  void setY(double v) { m_y = v; }
  void setXRes(double v) { m_xRes = v; }
  void setYRes(double v) { m_yRes = v; }
  void setXRot(double v) { m_xRot = v; }
  void setYRot(double v) { m_yRot = v; }
  void getValues(double& x, double& y, double& xRes, double& yRes, double& xRot, double& yRot) const;
  void setValues(double x, double y, double xRes, double yRes, double xRot, double yRot);
  void setWKT(const char* wkt);

  LT_STATUS pixelToGeo(double column, double row, double mag, double& x, double& y) const;
  LT_STATUS geoToPixel(double x, double y, double mag, double& column, double& row) const;

  LT_STATUS writeMetadata(LTIMetadataDatabase& database) const;
  LT_STATUS readMetadata(const LTIMetadataDatabase& database, bool& found);

  LT_STATUS readWorldFile(LTIOStreamInf& stream);
  LT_STATUS readWorldFile(const LTFileSpec& fileSpec, bool deriveName, bool& found);
  LT_STATUS writeWorldFile(const LTFileSpec& fileSpec, bool deriveName) const;
  // ext receives at most three characters and a NUL; 50010 without it.
  static LT_STATUS getWorldFileExtension(const LTFileSpec& fileSpec, char* ext);

  // The world file's text: six numbers, fixed with 15 decimals, one a line.
  std::string worldFileText() const;
  // Scans up to six numbers the way "%lf" does in the C locale; returns how
  // many were read.
  static int scanWorldFileNumbers(const char* text, double (&values)[6]);

private:
  double m_x = 0.0;
  double m_y = 0.0;
  double m_xRes = 1.0;
  double m_yRes = -1.0;
  double m_xRot = 0.0;
  double m_yRot = 0.0;
  std::string m_wkt;
  bool m_hasWkt = false;
};

}  // namespace Rastrel
