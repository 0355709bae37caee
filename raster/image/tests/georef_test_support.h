// Helpers of the georeferencing tests.
#pragma once

#include "lti_foundation.h"
#include "lti_geotiff_metadata.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Rastrel {

// Sets (or, with null, unsets) the environment variable GDAL_DATA for the
// life of the object, GDAL's own source of the option.
class GdalDataOverride {
public:
  explicit GdalDataOverride(const char* value) {
    if (const char* earlier = std::getenv("GDAL_DATA")) m_earlier = earlier;
    if (value != nullptr) {
      setenv("GDAL_DATA", value, 1);
    } else {
      unsetenv("GDAL_DATA");
    }
  }
  ~GdalDataOverride() {
    if (m_earlier) {
      setenv("GDAL_DATA", m_earlier->c_str(), 1);
    } else {
      unsetenv("GDAL_DATA");
    }
  }
  GdalDataOverride(const GdalDataOverride&) = delete;
  GdalDataOverride& operator=(const GdalDataOverride&) = delete;

private:
  std::optional<std::string> m_earlier;
};

// A malloc'd text the library handed out.
using OwnedText = std::unique_ptr<char, decltype(&std::free)>;
inline OwnedText own(char* text) { return OwnedText(text, &std::free); }

// A GeoKeyDirectory tag of the given values (SHORT, or LONG when asked),
// with doubleCount values of 1.0 in GeoDoubleParams and the text in
// GeoAsciiParams when they are given.
inline void addKeyBlock(LTITIFFDirectory& directory, const std::vector<lt_uint16>& keyDirectory,
                        lt_uint32 doubleCount, const char* ascii, lt_uint16 type = TIFF_SHORT) {
  const std::vector<lt_uint32> longs(keyDirectory.begin(), keyDirectory.end());
  const void* values = type == TIFF_LONG ? static_cast<const void*>(longs.data()) : keyDirectory.data();
  directory.add(std::make_unique<LTITIFFEntry>(GEOTIFF_TAG_GEO_KEY_DIRECTORY, type,
                                               static_cast<lt_uint32>(keyDirectory.size()), values));
  if (doubleCount > 0) {
    const std::vector<double> doubles(doubleCount, 1.0);
    directory.add(std::make_unique<LTITIFFEntry>(GEOTIFF_TAG_GEO_DOUBLE_PARAMS, TIFF_DOUBLE, doubleCount, doubles.data()));
  }
  if (ascii != nullptr)
    directory.add(std::make_unique<LTITIFFEntry>(GEOTIFF_TAG_GEO_ASCII_PARAMS, TIFF_ASCII,
                                                 static_cast<lt_uint32>(std::strlen(ascii) + 1), ascii));
}

}  // namespace Rastrel
