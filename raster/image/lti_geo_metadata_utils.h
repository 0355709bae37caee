// The spatial-reference services: GDAL's configuration checks and small WKT
// services. Every use of GDAL holds gdalMutex with the calling thread's
// numeric locale at "C", so numbers are read and written with points
// whatever locale the process runs in. Texts handed out are malloc'd; the
// caller frees them.
#pragma once

#include "lt_locks.h"
#include "lti_foundation.h"
#include "lti_metadata_record.h"

#include <cstdio>

namespace Rastrel {

class LTIGeoMetadataUtils {
public:
  static LTUtilMutex* getMutex();

  // 51306 unless GDAL's option GDAL_DATA names an existing directory.
  static LT_STATUS checkGdalData();
  // checkGdalData, then 51307 unless the option PROJSO names an existing file.
  static LT_STATUS checkProjSO();

  // A WKT from any definition GDAL accepts that names no file or URL to
  // open; 51304 when none results.
  static LT_STATUS wktFromUserInput(const char* definition, char*& wkt);
  // 0 for a valid WKT, else 51312.
  static LT_STATUS validateWKT(const char* wkt);
  // GDAL's messages on validating the WKT (null when it said nothing).
  static LT_STATUS explainWKT(const char* wkt, char*& explanation);
  static bool isSameWKT(const char* first, const char* second);
  // The EPSG code of the WKT's root when GDAL's import of that code gives
  // the same system; -1 otherwise. 51312 for a text that is not WKT.
  static LT_STATUS getEPSGCode(const char* wkt, lt_int32& code);
  // The WKT with one line per nested node, indented by nesting depth.
  static LT_STATUS printWKT(const char* wkt, LTIOStreamInf& stream);
  static LT_STATUS printWKT(const char* wkt, std::FILE* stream);
  // Removes GeoTIFF key records, the EPSG records and the IMG projection records.
  static LT_STATUS removeGeoMetadata(LTIMetadataDatabase& metadata);
};

}  // namespace Rastrel
