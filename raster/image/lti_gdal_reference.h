// GDAL spatial references owned by the georeferencing code. GDAL's headers
// only: never include this beside libgeotiff's.
#pragma once

#include "lti_foundation.h"

#include <ogr_srs_api.h>

#include <memory>

namespace Rastrel {

struct LTIGdalReferenceDeleter {
  void operator()(void* h) const { OSRDestroySpatialReference(static_cast<OGRSpatialReferenceH>(h)); }
};
// Destroy it while the LTIGdalSession it was made in still holds the mutex.
using LTIGdalReference = std::unique_ptr<void, LTIGdalReferenceDeleter>;

inline OGRSpatialReferenceH gdalHandle(const LTIGdalReference& reference) {
  return static_cast<OGRSpatialReferenceH>(reference.get());
}

// The reference's WKT as a malloc'd text; null when GDAL makes none (status
// becomes 8 when the copy cannot be made).
char* exportGdalWKT(OGRSpatialReferenceH reference, LT_STATUS& status);

}  // namespace Rastrel
