/*
 * Small lookup and conversion helpers: band counts per color space, byte sizes and signedness per
 * sample type, window/level and min/max conversions, magnification levels, the SDK version and
 * metadata type names. Unknown enum values hit an assertion and yield 0, false or null instead of
 * an exception.
 */
#include "lti_utils.h"

#include "lti_foundation.h"

namespace Rastrel {

uint32_t LTIUtils::getColorSpaceBandCount(LTIColorSpace colorSpace) {
  switch (colorSpace) {
    case LTI_COLORSPACE_RGB: case LTI_COLORSPACE_YIQ: return 3;
    case LTI_COLORSPACE_RGBK: case LTI_COLORSPACE_CMYK: case LTI_COLORSPACE_YIQK: return 4;
    case LTI_COLORSPACE_GRAYSCALE: return 1;
    // Callers get 0 both for these spaces and for an unknown value; only the assertion tells them
    // apart.
    case LTI_COLORSPACE_PALETTE: case LTI_COLORSPACE_MULTISPECTRAL: return 0;
    default: LT_ASSERT(0); return 0;
  }
}

uint32_t LTIUtils::getNumBytes(LTIDataType dataType) {
  switch (dataType) {
    case LTI_DATATYPE_UINT8: case LTI_DATATYPE_SINT8: return 1;
    case LTI_DATATYPE_UINT16: case LTI_DATATYPE_SINT16: return 2;
    case LTI_DATATYPE_UINT32: case LTI_DATATYPE_SINT32: case LTI_DATATYPE_FLOAT32: return 4;
    case LTI_DATATYPE_FLOAT64: case LTI_DATATYPE_UINT64: case LTI_DATATYPE_SINT64:
    case LTI_DATATYPE_COMPLEX32: return 8;
    case LTI_DATATYPE_COMPLEX64: return 16;
    default: LT_ASSERT(0); return 0;
  }
}

static bool isKnownDataType(LTIDataType dataType) {
  // Relies on the data-type codes from UINT8 to COMPLEX64 forming one unbroken range.
  return dataType >= LTI_DATATYPE_UINT8 && dataType <= LTI_DATATYPE_COMPLEX64;
}

bool LTIUtils::isSignedDataType(LTIDataType dataType) {
  if (!isKnownDataType(dataType)) { LT_ASSERT(0); return false; }
  // Everything that is not an unsigned integer counts as signed, floating and complex types
  // included.
  return !(dataType == LTI_DATATYPE_UINT8 || dataType == LTI_DATATYPE_UINT16 ||
           dataType == LTI_DATATYPE_UINT32 || dataType == LTI_DATATYPE_UINT64);
}

bool LTIUtils::isIntegerDataType(LTIDataType dataType) {
  if (!isKnownDataType(dataType)) { LT_ASSERT(0); return false; }
  return !(dataType == LTI_DATATYPE_FLOAT32 || dataType == LTI_DATATYPE_FLOAT64 ||
           dataType == LTI_DATATYPE_COMPLEX32 || dataType == LTI_DATATYPE_COMPLEX64);
}

void LTIUtils::windowLevelToMinMax(double window, double level, double& dmin, double& dmax) {
  // E.g. window 256, level 127.5: dmin = (255 - 256 + 1) / 2 = 0 and dmax = 0 + 256 - 1 = 255.
  dmin = (2 * level - window + 1) / 2;
  dmax = dmin + window - 1;
}

void LTIUtils::minMaxToWindowLevel(double dmin, double dmax, double& window, double& level) {
  // Inverse of windowLevelToMinMax: min 0, max 255 gives window 256 and level 127.5.
  window = dmax - dmin + 1;
  level = (dmax + dmin) / 2;
}

// Both forward to the namespace-level functions of the same names.
int32_t LTIUtils::magToLevel(double magnification) { return Rastrel::magToLevel(magnification); }
double LTIUtils::levelToMag(int32_t level) { return Rastrel::levelToMag(level); }

static const char kBuildLabel[] = "Rastrel";

void LTIUtils::getSDKVersion(uint32_t& major, uint32_t& minor, uint32_t& revision,
                             uint32_t& build, const char*& buildLabel) {
  major = 6;
  minor = 0;
  revision = 7;
  build = 1408;
  buildLabel = kBuildLabel;
}

const char* LTIUtils::getSDKVersionString() { return "SDK Version 6.0.7.1408.Rastrel"; }

const char* getMetadataDataTypeName(LTIMetadataDataType type) {
  static const char* const names[] = {"UINT8",  "SINT8",  "UINT16",  "SINT16",  "UINT32", "SINT32",
                                      "UINT64", "SINT64", "FLOAT32", "FLOAT64", "ASCII"};
  if (type < LTI_METADATA_DATATYPE_UINT8 || type > LTI_METADATA_DATATYPE_ASCII) {
    LT_ASSERT(0);
    return nullptr;
  }
  // The table is indexed by type minus one, so the names must stay in the enum's order with ASCII
  // last.
  return names[type - 1];
}

}  // namespace Rastrel
