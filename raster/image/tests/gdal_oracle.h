// GDAL as the tests' reference: the WKT GDAL itself makes, and its own
// comparison. GDAL headers only (never libgeotiff's).
#pragma once

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <memory>
#include <string>

// GDAL's GeoTIFF writer and reader over memory, exported by libgdal but
// declared in no installed header.
extern "C" {
CPLErr GTIFMemBufFromWkt(const char* wkt, const double* geoTransform, int gcpCount, const GDAL_GCP* gcps,
                         int* size, unsigned char** buffer);
CPLErr GTIFWktFromMemBuf(int size, unsigned char* buffer, char** wkt, double* geoTransform, int* gcpCount,
                         GDAL_GCP** gcps);
}

namespace Rastrel::GdalOracle {

struct ReferenceDeleter {
  void operator()(void* h) const { OSRDestroySpatialReference(static_cast<OGRSpatialReferenceH>(h)); }
};
using Reference = std::unique_ptr<void, ReferenceDeleter>;

inline OGRSpatialReferenceH h(const Reference& r) { return static_cast<OGRSpatialReferenceH>(r.get()); }

inline Reference fromWKT(const char* wkt) { return Reference(wkt ? OSRNewSpatialReference(wkt) : nullptr); }

inline Reference fromEPSG(int code) {
  Reference r(OSRNewSpatialReference(nullptr));
  if (OSRImportFromEPSG(h(r), code) != OGRERR_NONE) return nullptr;
  return r;
}

inline std::string wktOf(const Reference& r) {
  char* text = nullptr;
  if (r == nullptr || OSRExportToWkt(h(r), &text) != OGRERR_NONE) return {};
  std::string result = text;
  CPLFree(text);
  return result;
}

inline bool same(const char* wkt, const Reference& reference) {
  const Reference r = fromWKT(wkt);
  return r != nullptr && reference != nullptr && OSRIsSame(h(r), h(reference)) != 0;
}

}  // namespace Rastrel::GdalOracle
