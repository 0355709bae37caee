// Helpers of the georeferencing tests.
#pragma once

#include "lti_foundation.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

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

}  // namespace Rastrel
