// Glue between the georeferencing code and GDAL and libgeotiff. Their
// headers clash, so each lives in translation units of its own; this header
// names neither's types.
#pragma once

#include "lt_locale_guard.h"
#include "lt_locks.h"
#include "lti_foundation.h"
#include "lti_tiff_directory.h"

#include <string>

namespace Rastrel {

// Holds gdalMutex for its life and keeps GDAL's messages off standard error
// (the library runs inside a JVM); with numericC the calling thread's
// numeric locale is "C" meanwhile. status() is 3100 when the locale could
// not be switched.
class LTIGdalSession {
public:
  explicit LTIGdalSession(bool numericC);
  ~LTIGdalSession();
  LTIGdalSession(const LTIGdalSession&) = delete;
  LTIGdalSession& operator=(const LTIGdalSession&) = delete;
  LT_STATUS status() const { return m_status; }

private:
  LTUtilMutexLocker m_lock;
  LTUtilLocaleGuard m_locale;
  LT_STATUS m_status = LT_STS_Success;
};

// Copies a text GDAL allocated into a malloc'd one and frees GDAL's (null
// gives null). status becomes 8 when the copy cannot be made.
char* takeGdalText(char* gdalText, LT_STATUS& status);

namespace GeoTIFFLibrary {

// The conversions between the GeoTIFF tags of a directory and WKT, through
// libgeotiff over the directory. The caller holds an LTIGdalSession.
// 1 when the key block is unsound or no definition results; 8 for memory.
LT_STATUS directoryToWKT(LTITIFFDirectory& directory, char*& wkt);
LT_STATUS wktToDirectory(const char* wkt, LTITIFFDirectory& directory);

// A key handle over the directory (libgeotiff's GTIF*), null when the key
// block is unsound or cannot be parsed; freed with freeHandle.
void* newHandle(LTITIFFDirectory& directory);
void freeHandle(void* handle);

// libgeotiff's names of a key and of a SHORT key's value. Take gdalMutex.
std::string keyName(lt_uint16 id);
std::string valueName(lt_uint16 id, int value);

}  // namespace GeoTIFFLibrary

}  // namespace Rastrel
